#pragma once
// With -t, before the walk renames a single name: the input's textures that
// it draws on patches of its own keep their names. A map-file pair would
// otherwise turn every wall of the author's own COMPTILE into the stock
// COMPSTA1, and the merge would then keep a definition no wall uses.
#include <cstdint>

#include "wad_directory.h"

// Reads the input's TEXTURE1, TEXTURE2 and PNAMES through dir (the copy's
// checked directory), and takes every pair whose DOOM 1 name is such a
// texture out of the texture renames, naming each. Damaged or missing
// texture lumps are left to the merge to report. Returns 0, or 1 after
// printing why not (a failed read, memory).
int KeepOwnArt(const WadDirectory& dir);
