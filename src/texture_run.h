#pragma once
// What a DOOM 2 engine makes of the converted PWAD's textures. A PWAD's
// TEXTURE1/TEXTURE2/PNAMES replace the IWAD's whole in the engine, so a DOOM 1
// PWAD's own list hides every DOOM 2 texture. With -t the tool merges the
// PWAD's lists into the IWAD's, checks every name the engine will look up and
// appends the merged lumps and a new directory to the converted file.
#include <cstdint>

#include "texture_rules.h"
#include "texture_warning.h"
#include "wad_directory.h"

// Called once the walk has converted the file whose checked directory is
// dir. Without an iwad it only warns when the PWAD brings texture lumps of
// its own (own, noted by the walk). With one, it merges, checks and appends;
// an error or a fatal finding returns 1, and the driver then keeps the
// output from appearing. output and
// iwad are the names as typed; iwad_file is the IWAD, opened and judged
// before the output was made; extra_entries, the entries a later step (-u)
// adds to the directory; far_slot, the first slot past MAP35 a level of the
// output takes (-u's MAP36, or the map file's), 0 for none; notes, what the
// stages before tell the check, and it tells the later ones. Returns 0, or 1
// after printing why.
int FinishTextures(const WadDirectory& dir, const OwnTextures& own, const char* output,
                   const char* iwad, DiskFile* iwad_file, int extra_entries, int far_slot,
                   CheckNotes* notes);
