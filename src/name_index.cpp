/*
 * Builds the hash index over a name table and keeps the memo that answers repeated lookups in step
 * with it. BuildIndex stamps each build with a new generation, and ReadyMemo compares that stamp
 * to drop answers from another build. A memo miss goes through FindAndRemember to the index, and
 * the answer, found or not, replaces whatever held the slot.
 */
#include "name_index.h"

NameIndex ChgWordIndex;
NameIndex ChgDirIndex;

namespace {

constexpr std::size_t kSlotMask = NameIndex::kSlots - 1;

}  // namespace

void BuildIndex(const MappingStruct* table, NameIndex* index) {
    static_assert(NameIndex::kSlots == 1 << 11 && NameIndex::kSlots > kMaxPairs);
    static_assert(NameIndex::kFilterBits == 1 << 15);
    index->table = table;
    std::memset(index->filter, 0, sizeof index->filter);
    std::memset(index->key, 0, sizeof index->key);
    // Counting starts at 1, so a fresh memo, whose generation is 0, never passes for one that
    // matches a built index.
    static uint64_t generations = 0;
    index->generation = ++generations;
    for (int16_t i = 0; table[i].wad1[0] != '\0'; ++i) {
        char buf[kNameSize + 1];
        TakeName(table[i].wad2, buf);
        std::memcpy(index->field[i], buf, kNameSize);
        FormatRename(index->progress[i], table[i], PatchMessage::kProgress);
        uint64_t key = FoldedKey(table[i].wad1);
        uint64_t hash = HashOfName(key);
        std::size_t bit = FilterBitOf(hash);
        index->filter[bit / 64] |= uint64_t{1} << (bit % 64);
        // Probing steps to the next slot and wraps at the end; it stops because at most 499 pairs
        // go into 2048 slots, which leaves empty ones.
        std::size_t s = SlotOf(hash);
        while (index->key[s] != 0 && index->key[s] != key) s = (s + 1) & kSlotMask;
        if (index->key[s] == 0) {  // a later pair with the same name is never found
            index->key[s] = key;
            index->pair[s] = i;
        }
    }
}

void ReadyMemo(const NameIndex& index, NameMemo* memo) {
    if (memo->generation == index.generation) return;
    // All zero is right from the start: an empty name is never renamed.
    std::memset(memo->key, 0, sizeof memo->key);
    std::memset(memo->pair, 0, sizeof memo->pair);
    memo->generation = index.generation;
}

const MappingStruct* FindAndRemember(const NameIndex& index, const char field[kNameSize],
                                     uint64_t raw, std::size_t slot, NameMemo* memo) {
    const MappingStruct* pair = FindField(index, field);
    memo->key[slot] = raw;
    memo->pair[slot] = static_cast<int16_t>(pair ? pair - index.table + 1 : 0);
    return pair;
}
