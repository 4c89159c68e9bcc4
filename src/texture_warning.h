#pragma once
// Without -t: a DOOM 2 engine takes a PWAD's own texture lumps in place of its
// own, so a DOOM 1 PWAD that brings them hides every DOOM 2 texture.
#include "wad_directory.h"

// Warns when the converted file (its checked directory) has a TEXTURE1,
// TEXTURE2 or PNAMES lump. Returns 0.
int WarnOwnTextures(const WadDirectory& dir, const char* output);
