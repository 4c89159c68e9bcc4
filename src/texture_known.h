#pragma once
// With -t, before the walk renames a single name: a texture or flat name the
// engine will find as it is keeps it. The map file's pairs stand in for DOOM
// 1's own textures and flats, which a DOOM 2 IWAD may lack; where the IWAD
// named by -t has the name, or the input brings the flat itself, the pair
// would swap the real picture for a look-alike.
#include <cstdint>

#include "name_fold.h"
#include "name_index.h"
#include "name_map.h"
#include "platform.h"
#include "wad_directory.h"

// Calls visit(i, raw, field) for each entry of dir between a flat start and
// end marker, field its name: for an input (input true) the name the walk
// gives it, its FF_START and FF_END counting too. Returns what
// ForEachEntryTold returns: 0, or visit's first non-zero status.
template <typename Visit>
int ForEachFlatEntry(const WadDirectory& dir, bool input, Visit visit) {
    bool inside = false;
    return ForEachEntryTold(dir, 0, dir.count, [&](int32_t i, const directory& raw) {
        const char* field = raw.name;
        if (input)
            if (const MappingStruct* pair = FindField(ChgDirIndex, raw.name)) field = pair->wad2;
        const uint64_t k = FoldedKey(field);
        if (k == KeyOf("F_START") || (input && k == KeyOf("FF_START")))
            inside = true;
        else if (k == KeyOf("F_END") || (input && k == KeyOf("FF_END")))
            inside = false;
        else if (inside)
            return visit(i, raw, field);
        return 0;
    });
}

// Reads the texture names of the IWAD's TEXTURE1 and TEXTURE2 and the flats
// between its F_START and F_END (iwad_file, opened and judged before the
// output was made; iwad its name as typed), and the flats between the
// input's own flat markers (pwad, the copy's checked directory, by the
// names the walk will give them), and takes every pair whose DOOM 1 name is
// one of them out of the texture renames. Prints one line of how many names
// keep theirs, when any do. Returns 0, or 1 after printing why not.
int KeepKnownNames(const WadDirectory& pwad, DiskFile* iwad_file, const char* iwad);
