#pragma once
// A hash index over one name table: finds the pair FindName finds, the first
// in table order, in a probe or two instead of a scan of up to 499 names. The
// converters look up every texture and flat field, millions in a megawad.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "name_fold.h"
#include "pwad_layout.h"

struct NameIndex {
    static constexpr int kSlots = 2048;        // a power of two, four times kMaxPairs: short probes
    static constexpr int kFilterBits = 32768;  // about 1 in 60 names not in the table gets past it
    const MappingStruct* table;
    uint64_t filter[kFilterBits / 64];   // one bit per hash of a wad1: most names stop here
    uint64_t key[kSlots];                // FoldedKey of a wad1; 0 marks an empty slot
    int16_t pair[kSlots];                // its position in table
    char field[kTableSlots][kNameSize];  // each pair's new name as a field holds it, NUL-filled
    char progress[kTableSlots][kProgressMessageSize];  // each pair's kProgress message
    uint64_t generation;  // a number no other BuildIndex in this process gave, for NameMemo
};

// The indexes over ChgWord and ChgDir, built by LoadMapfile with the tables.
extern NameIndex ChgWordIndex;
extern NameIndex ChgDirIndex;

// Indexes the pairs of table, up to its empty terminator.
void BuildIndex(const MappingStruct* table, NameIndex* index);

// Where a name goes in an index: its hash, the filter bit and the first slot
// to probe (the top 15 and 11 bits of the hash). The hash is of the name with
// the 0x20 bit of every byte cleared, which folds letters and a few other
// characters alike: names that NamesEqual finds equal hash alike, and the
// filter can turn most names away before they are folded at all.
inline uint64_t HashOfName(uint64_t name) {
    return (name & ~(0x2020202020202020ull)) * 0x9E3779B97F4A7C15ull;
}
inline std::size_t FilterBitOf(uint64_t hash) { return static_cast<std::size_t>(hash >> 49); }
inline std::size_t SlotOf(uint64_t hash) { return static_cast<std::size_t>(hash >> 53); }

// FindName through an index, for an 8-byte field (a 9-byte buffer will do).
// Inline: the converters call it for every name field.
inline const MappingStruct* FindField(const NameIndex& index, const char field[kNameSize]) {
    uint64_t name = FieldName(field);
    uint64_t hash = HashOfName(name);
    std::size_t bit = FilterBitOf(hash);
    if (((index.filter[bit / 64] >> (bit % 64)) & 1) == 0 || name == 0) return nullptr;
    uint64_t key = FoldName(name);
    for (std::size_t s = SlotOf(hash);; s = (s + 1) % NameIndex::kSlots) {
        if (index.key[s] == key) return &index.table[index.pair[s]];
        if (index.key[s] == 0) return nullptr;
    }
}

// What FindField gave for the fields one converter looked up lately, by
// their raw 8 bytes: a megawad's fields hold a few thousand names at most, so
// nearly every lookup is one multiply and one compare. Bytes after a NUL are
// part of the key, which makes it exact: the same 8 bytes, the same answer.
// One per thread that looks names up; it forgets everything when used with
// another index, or the same one built again.
struct NameMemo {
    static constexpr int kBits = 14;
    uint64_t generation = 0;  // of the index the entries are for; 0 for none
    uint64_t key[1 << kBits];
    int16_t pair[1 << kBits];  // the pair's position plus 1; 0 for none
};

// Makes memo ready for lookups in index: empties it unless it already
// holds that index's answers. Called before a run of FindFieldMemo.
void ReadyMemo(const NameIndex& index, NameMemo* memo);

// Looks a field up in FindField and remembers the answer in slot of memo.
const MappingStruct* FindAndRemember(const NameIndex& index, const char field[kNameSize],
                                     uint64_t raw, std::size_t slot, NameMemo* memo);

// FindField, answered from memo (made ready for index) when the field's
// bytes were looked up lately.
inline const MappingStruct* FindFieldMemo(const NameIndex& index, const char field[kNameSize],
                                          NameMemo* memo) {
    uint64_t raw;
    std::memcpy(&raw, field, sizeof raw);
    std::size_t slot =
        static_cast<std::size_t>((raw * 0x9E3779B97F4A7C15ull) >> (64 - NameMemo::kBits));
    if (memo->key[slot] != raw) return FindAndRemember(index, field, raw, slot, memo);
    int pair = memo->pair[slot];
    return pair == 0 ? nullptr : &index.table[pair - 1];
}

// Every rename goes through here. Looks the name in an 8-byte field up through
// index (and memo, when given one made ready for it); on a hit rewrites all 8 bytes of the
// field, in the caller's copy of the record, with the pair's new name and its
// NUL fill and returns the pair (the caller writes the record back and
// reports the rename), else leaves the field alone and returns nullptr.
inline const MappingStruct* PatchName(char field[kNameSize], const NameIndex& index,
                                      NameMemo* memo = nullptr) {
    const MappingStruct* pair = memo ? FindFieldMemo(index, field, memo) : FindField(index, field);
    if (pair) std::memcpy(field, index.field[pair - index.table], kNameSize);
    return pair;
}
