#pragma once
// With -t, before the walk renames a single name: a texture or flat name the
// engine will find as it is keeps it. The map file's pairs stand in for DOOM
// 1's own textures and flats, which a DOOM 2 IWAD may lack; where the IWAD
// named by -t has the name, or the input brings the flat itself, the pair
// would swap the real picture for a look-alike.
#include <cstdint>

#include "platform.h"
#include "wad_directory.h"

// Reads the texture names of the IWAD's TEXTURE1 and TEXTURE2 and the flats
// between its F_START and F_END (iwad_file, opened and judged before the
// output was made; iwad its name as typed), and the flats between the
// input's own flat markers (pwad, the copy's checked directory, by the
// names the walk will give them), and takes every pair whose DOOM 1 name is
// one of them out of the texture renames. Prints one line of how many names
// keep theirs, when any do. Returns 0, or 1 after printing why not.
int KeepKnownNames(const WadDirectory& pwad, DiskFile* iwad_file, const char* iwad);
