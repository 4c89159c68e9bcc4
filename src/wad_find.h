#pragma once
// The last entry of each of a set of names (the engine's W_CheckNumForName),
// found in one pass over one directory or several: the memory is that of the
// names asked for, whatever the size of the directories.
#include <cstddef>
#include <cstdint>

#include "name_table.h"
#include "wad_directory.h"

struct LumpFinder {
    KeyTable slots;           // a name's key -> its place in last
    int64_t* last = nullptr;  // per name: the number of its last entry, or -1
    int32_t count = 0;
    int32_t room = 0;
};

// Room for about n names before the finder grows; false when out of memory.
bool InitLumpFinder(LumpFinder* f, std::size_t n);
void FreeLumpFinder(LumpFinder* f);

// Asks for the name whose FoldedKey is key; false when out of memory.
bool WantLump(LumpFinder* f, uint64_t key);

// Passes over dir once, numbering its entries from base on: each name asked
// for takes the number of its last entry there. Directories passed one after
// the other act as the engine's one directory. Returns 0, or 1 after printing
// a failed read.
int FindLumps(LumpFinder* f, const WadDirectory& dir, int64_t base);

// The number of the last entry found of a name asked for, or -1.
int64_t FoundLump(const LumpFinder& f, uint64_t key);

constexpr int kFindAtOnce = 16;

// The last entry of each of the n names (at most kFindAtOnce) in dir, into
// last (-1 for a name it lacks): one pass. Returns 0, or 1 after printing why
// not.
int FindLastEntries(const WadDirectory& dir, const char* const* names, int n, int32_t* last);
