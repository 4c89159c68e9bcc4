#pragma once
// Without -t: a DOOM 2 engine takes a PWAD's own texture lumps in place of its
// own, so a DOOM 1 PWAD that brings them hides every DOOM 2 texture.
#include <cstdint>

#include "name_fold.h"

// The texture lumps the walk met, by the names it left.
struct OwnTextures {
    bool has[3] = {};  // TEXTURE1, TEXTURE2, PNAMES
};

// Called by the walk for each entry with the FoldedKey of its name: the walk
// already reads every entry, so the warning needs no reading of its own.
inline void NoteOwnTexture(OwnTextures* own, uint64_t key) {
    constexpr uint64_t kKeys[3] = {KeyOf("TEXTURE1"), KeyOf("TEXTURE2"), KeyOf("PNAMES")};
    for (int k = 0; k < 3; ++k) own->has[k] = own->has[k] || key == kKeys[k];
}

// Warns when the converted file has a TEXTURE1, TEXTURE2 or PNAMES lump.
// output is its name as typed.
void WarnOwnTextures(const OwnTextures& own, const char* output);
