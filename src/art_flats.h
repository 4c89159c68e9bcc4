#pragma once
// -a with -t: the flats the input's sectors use that the DOOM 2 IWAD lacks or
// holds with other bytes, carried from DOOM 1's IWAD as if the input had
// brought them, an animated flat with its whole cycle in DOOM 1's order. They
// go between FF_START and F_END at the end of the output: the IWAD's F_START
// stays the last one, so the range -file sees runs on to the carried flats,
// and -merge and the source ports read the section as a PWAD's own. -t's
// check then judges them as any flat of the input's.
#include <cstdint>

#include "name_table.h"
#include "platform.h"
#include "wad_directory.h"

struct FlatCarry {
    WadDirectory doom1_dir{};    // DOOM 1's IWAD
    int32_t* entries = nullptr;  // DOOM 1 entries to carry, in its directory's order
    int32_t count = 0;
    int32_t room = 0;
    int32_t cycles = 0;  // the animation cycles among them
    int64_t bytes = 0;
};

// Before the walk: reads the input's SECTORS through pwad (the copy's checked
// directory, names as the input has them), the flats of DOOM 1's IWAD, of the
// DOOM 2 IWAD and the input's own (by the names the walk gives them), decides
// what to carry and takes the pairs of every carried name out of the map
// file's flat renames. Returns 0, or 1 after printing why.
int PlanFlatCarry(const WadDirectory& pwad, const char* art, DiskFile* art_file, const char* iwad,
                  DiskFile* iwad_file, FlatCarry* plan);

// After the walk: appends the carried flats between their markers to out
// (its directory now *dir) and reads the new directory into *dir. Prints the
// heading of the carried art when header, and one line of what was carried.
// Returns 0, or 1 after printing why.
int CarryFlats(FlatCarry* plan, WadDirectory* dir, const char* input, const char* output,
               const char* art, const char* iwad, bool header);

void FreeFlatCarry(FlatCarry* plan);
