/*
 * Finds the last entry of each wanted name without holding a directory in memory. A LumpFinder
 * goes through a fixed order: InitLumpFinder, WantLump for each name, FindLumps for each
 * directory, FoundLump, then FreeLumpFinder. FindLastEntries does the same for a few names in one
 * directory with arrays on the stack.
 */
#include "wad_find.h"

#include <cstdio>
#include <cstdlib>

#include "name_fold.h"

bool InitLumpFinder(LumpFinder* f, std::size_t n) {
    *f = LumpFinder{};
    return InitKeyTable(&f->slots, n);
}

void FreeLumpFinder(LumpFinder* f) {
    FreeKeyTable(&f->slots);
    std::free(f->last);
    *f = LumpFinder{};
}

bool WantLump(LumpFinder* f, uint64_t key) {
    // A name asked for twice keeps its one slot.
    if (FindKey(f->slots, key) >= 0) return true;
    if (f->count == f->room) {
        int32_t room = f->room ? 2 * f->room : 16;
        // Goes to p first, so that on failure f->last still holds the old array for
        // FreeLumpFinder.
        void* p = std::realloc(f->last, static_cast<std::size_t>(room) * sizeof *f->last);
        if (!p) {
            std::printf("\r\nError:  out of memory (cannot allocate %zu bytes)\r\n",
                        static_cast<std::size_t>(room) * sizeof *f->last);
            return false;
        }
        f->last = static_cast<int64_t*>(p);
        f->room = room;
    }
    f->last[f->count] = -1;
    if (!PutKey(&f->slots, key, f->count, true)) return false;
    // Counted only once the key is stored, so a failed PutKey leaves the slot free.
    ++f->count;
    return true;
}

int FindLumps(LumpFinder* f, const WadDirectory& dir, int64_t base) {
    if (f->count == 0) return 0;
    return ForEachEntryTold(dir, 0, dir.count, [&](int32_t i, const directory& raw) {
        int32_t slot = FindKey(f->slots, FoldedKey(raw.name));
        // Later entries overwrite earlier ones. After a first directory of 2000 entries, entry 5
        // of a second one passed with base 2000 gives 2005 and hides the first's.
        if (slot >= 0) f->last[slot] = base + i;
        return 0;
    });
}

int64_t FoundLump(const LumpFinder& f, uint64_t key) {
    int32_t slot = FindKey(f.slots, key);
    return slot < 0 ? -1 : f.last[slot];
}

int FindLastEntries(const WadDirectory& dir, const char* const* names, int n, int32_t* last) {
    uint64_t keys[kFindAtOnce];
    // Names beyond the limit are not looked up, and their places in last are not written.
    if (n > kFindAtOnce) n = kFindAtOnce;
    for (int k = 0; k < n; ++k) {
        keys[k] = KeyOf(names[k]);
        last[k] = -1;
    }
    return ForEachEntryTold(dir, 0, dir.count, [&](int32_t i, const directory& raw) {
        uint64_t key = FoldedKey(raw.name);
        for (int k = 0; k < n; ++k)
            if (key == keys[k]) last[k] = i;
        return 0;
    });
}
