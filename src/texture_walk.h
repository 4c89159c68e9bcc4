#pragma once
// Walks of the converted file's level lumps for the -t checks: each SIDEDEFS
// and SECTORS lump with the level it belongs to, and a lump's records a
// block at a time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "name_fold.h"
#include "platform.h"
#include "pwad_layout.h"
#include "texture_sources.h"
#include "wad_directory.h"

// The level a lump belongs to: the entry before its run of level lumps.
constexpr std::size_t kLevelSize = 24;  // a name, or "entry" and a number

// Calls visit(i, raw, level) for each SIDEDEFS and SECTORS entry of dir,
// level naming the level it belongs to. Returns 0, 1 after printing a failed
// read, or the first other status visit returns.
template <typename Visit>
int ForEachLevelLumpChecked(const WadDirectory& dir, Visit visit) {
    char field[kNameSize];  // the last entry that is no level lump, as read
    bool met = false;       // such an entry came before this one
    return ForEachEntryTold(dir, 0, dir.count, [&](int32_t i, const directory& raw) {
        bool sides = FieldIs(raw.name, "SIDEDEFS");
        if (sides || FieldIs(raw.name, "SECTORS")) {
            char level[kLevelSize];
            if (met)
                TakeName(field, level);
            else
                std::snprintf(level, kLevelSize, "entry %ld", static_cast<long>(i));
            if (int status = visit(raw, sides, level)) return status;
        }
        if (!IsLevelLump(raw.name)) {
            std::memcpy(field, raw.name, kNameSize);
            met = true;
        }
        return 0;
    });
}

// Calls visit(record) for each whole record of the lump raw names, read a
// block at a time. Returns 0, or 1 after printing a failed read or when
// visit returns false.
template <typename Visit>
int ForEachRecord(const Sources& s, const directory& raw, int64_t record, Visit visit) {
    int64_t start = ReadLe32(raw.start);
    int64_t count = ReadLe32(raw.length) / record;
    static unsigned char block[kBlockBytes];
    const int64_t per_block = int64_t{kBlockBytes} / record;
    for (int64_t done = 0; done < count; done += per_block) {
        int64_t n = count - done < per_block ? count - done : per_block;
        if (!ReadAt(s.pwad.dir.file, block, static_cast<std::size_t>(n * record),
                    start + done * record)) {
            PrintFileError(s.output);
            return 1;
        }
        for (int64_t i = 0; i < n; ++i)
            if (!visit(block + i * record)) return 1;
    }
    return 0;
}
