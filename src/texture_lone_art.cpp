/*
 * Finds patch lumps of the input whose DOOM 1 texture the map file renames on the walls, so that
 * their art goes undrawn. The three steps share LoneArt, whose used flags are indexed by row of
 * kDoom1Textures: NoteLoneArt sets them from the SIDEDEFS, WantLoneArtLumps asks for the patches
 * of the flagged rows, and CheckLoneArt looks those patches up and prints the warnings. They have
 * to run in that order.
 */
#include "texture_lone_art.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "name_index.h"
#include "name_map.h"
#include "pwad_layout.h"

namespace {

// FindField for a name, through a buffer of a whole field.
const MappingStruct* PairOf(const char* name) {
    // A shorter name comes out padded with NULs to the whole field, and the extra byte ends a name
    // that fills it.
    char field[kNameSize + 1] = {};
    std::memcpy(field, name, strnlen(name, kNameSize));
    return FindField(ChgWordIndex, field);
}

// Calls visit(patch) for each patch name of DOOM 1 texture t, until it
// returns false; false then.
template <typename Visit>
bool ForEachDoom1Patch(int t, Visit visit) {
    const char* at = kDoom1Textures[t].patches;
    // The list holds names parted by spaces: from "AB CD" n is 2, then at steps over AB and the
    // space to CD. A run longer than kNameSize would be visited in pieces.
    while (*at) {
        char name[kNameSize + 1] = {};
        std::size_t n = 0;
        while (at[n] && at[n] != ' ' && n < kNameSize) ++n;
        std::memcpy(name, at, n);
        at += n;
        while (*at == ' ') ++at;
        if (!visit(name)) return false;
    }
    return true;
}

}  // namespace

int NoteLoneArt(const WadDirectory& pwad, LoneArt* lone) {
    *lone = LoneArt{};
    if (ChgWord[0].wad1[0] == '\0') return 0;  // nothing renamed
    KeyTable renamed;                          // texture key -> its row of kDoom1Textures
    int status = InitKeyTable(&renamed, 64) ? 0 : 1;
    for (int t = 0; status == 0 && t < kDoom1TextureCount; ++t)
        if (PairOf(kDoom1Textures[t].name) &&
            !PutKey(&renamed, KeyOf(kDoom1Textures[t].name), t, true))
            status = 1;
    // With no DOOM 1 texture renamed no flag could be set, so the walk is skipped.
    if (status == 0 && renamed.used > 0)
        status = ForEachEntryTold(pwad, 0, pwad.count, [&](int32_t i, const directory& raw) {
            if (!FieldIs(raw.name, "SIDEDEFS")) return 0;
            unsigned char* data = nullptr;
            int32_t length = 0;
            if (ReadLump(pwad, i, &data, &length) != 0) return 1;
            // A whole SideDef must fit before it is read, so a partial record at the end is
            // ignored.
            for (int32_t at = 0; at + int32_t{sizeof(SideDef)} <= length;
                 at += int32_t{sizeof(SideDef)}) {
                const SideDef* s = reinterpret_cast<const SideDef*>(data + at);
                for (const char* field : {s->tex1, s->tex2, s->tex3}) {
                    const int32_t t = FindKey(renamed, FoldedKey(field));
                    if (t >= 0) lone->used[t] = true;
                }
            }
            std::free(data);
            return 0;
        });
    FreeKeyTable(&renamed);
    return status;
}

int WantLoneArtLumps(Sources* s, const LoneArt& lone) {
    for (int t = 0; t < kDoom1TextureCount; ++t)
        if (lone.used[t] && !ForEachDoom1Patch(t, [&](const char* patch) {
                return WantLump(&s->lumps, KeyOf(patch));
            }))
            return 1;
    return 0;
}

void CheckLoneArt(Check* c, const LoneArt& lone) {
    for (int t = 0; t < kDoom1TextureCount; ++t) {
        const char* name = kDoom1Textures[t].name;
        const MappingStruct* pair = PairOf(name);
        // A record of the list the engine uses is judged by its own patches.
        if (!lone.used[t] || !pair || FindKey(c->index, KeyOf(name)) >= 0) continue;
        ForEachDoom1Patch(t, [&](const char* patch) {
            if (!IsOwnPatchLump(*c, FindLump(*c->s, KeyOf(patch)))) return true;
            std::printf(
                "checking...  warning: %s's own patch %s is drawn by %s, which the map file renames "
                "to %s on the walls: that art is drawn on none of them\r\n",
                c->s->output, patch, name, pair->wad2);
            ++c->warnings;
            // Ends the walk over the patches: a texture is told once, however many of its patches
            // the input brings.
            return false;
        });
    }
}
