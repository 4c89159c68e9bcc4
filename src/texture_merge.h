#pragma once
// The merge in memory: the PWAD's texture records and patch names folded into
// the IWAD's lists as a DOOM 2 engine would need them, before a byte is
// written.
#include <cstdint>

#include "name_table.h"
#include "texture_sources.h"

enum class Fate : unsigned char { kRepeated, kAdded, kRedefined, kKept, kDropped };

struct Merge {
    KeyTable iwad_index;
    KeyTable pwad_index;
    Fate* fates = nullptr;         // per PWAD record
    int32_t* replaced = nullptr;   // per IWAD record: the PWAD record taking its place, or -1
    int32_t* patch_map = nullptr;  // per PWAD PNAMES entry: its merged number, or -1
    KeyTable name_index;           // merged PNAMES
    int32_t name_count = 0;        // merged PNAMES
    int32_t* new_names = nullptr;  // PWAD PNAMES entries appended, in order
    int64_t counts[5] = {};        // per Fate
    unsigned char* texture1 = nullptr;
    int64_t texture1_size = 0;
    unsigned char* pnames = nullptr;
    int64_t pnames_size = 0;
};

// Decides each PWAD record's fate, prints what was dropped and redefined and
// the totals, and lays out the merged TEXTURE1 and PNAMES. Returns 0, or 1
// after printing why not.
int MergeTextures(const Sources& s, Merge* m);
void FreeMerge(Merge* m);
