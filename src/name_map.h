#pragma once
// The map file, the two name tables it fills, the index every rename looks
// its name up through, and the rename messages.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct MappingStruct {
    char wad1[9];  // DOOM 1 name as written in the map file
    char wad2[9];  // DOOM 2 name, upper-cased at load
};

constexpr int kMaxPairs = 499;               // pairs one table holds
constexpr int kTableSlots = kMaxPairs + 1;   // plus the empty terminator

// Texture and flat names ("[textur1", "[floor1" and pairs before any header).
extern MappingStruct ChgWord[kTableSlots];
// Lump names ("[level1", "[patch1", "[music1", "[sound1", "[demo1").
extern MappingStruct ChgDir[kTableSlots];

// Fills both tables from the map file. Prints the loading line, or the error
// when the file cannot be opened, is empty or cannot be read. 0 on success.
int LoadMapfile(const char* filename);

// Which table a section header token selects: 0 ChgWord, 1 ChgDir, -1 none.
int ClassifySection(const char* token);

// Whole-name comparison that folds ASCII letters only.
bool NamesEqual(const char* a, const char* b);

// Copies an 8-byte name field into buf up to its first NUL; the rest of buf,
// and always its ninth byte, becomes NUL.
void TakeName(const char* field, char buf[9]);

// The first pair in table order whose wad1 equals name, or nullptr.
const MappingStruct* FindName(const MappingStruct* table, const char* name);

enum class PatchMessage {
    kOwnLine,   // directory entries: "converting...   %8s --> %-8s\r\n"
    kProgress,  // textures and flats: "\rconverting...   %8s --> %-8s", redrawn on one line
};

constexpr std::size_t kRenameMessageSize = 40;   // room for either message
constexpr std::size_t kProgressMessageSize = 38;  // "\rconverting...   " + 8 + " --> " + 8

// Writes the message for a rename by pair into out, the same bytes std::printf
// gives for the message's format with the pair's wad1 and new name, and
// returns its length. Formatting by hand: a megawad has a quarter of a million
// renames, and one printf each cost more than the rest of the conversion.
std::size_t FormatRename(char* out, const MappingStruct& pair, PatchMessage message);

// A hash index over one table: finds the pair FindName finds, the first in
// table order, in a probe or two instead of a scan of up to 499 names. The
// converters look up every texture and flat field, millions in a megawad.
struct NameIndex {
    static constexpr int kSlots = 2048;        // a power of two, four times kMaxPairs: short probes
    static constexpr int kFilterBits = 32768;  // about 1 in 60 names not in the table gets past it
    const MappingStruct* table;
    uint64_t filter[kFilterBits / 64];  // one bit per hash of a wad1: most names stop here
    uint64_t key[kSlots];               // FoldedKey of a wad1; 0 marks an empty slot
    int16_t pair[kSlots];               // its position in table
    char field[kTableSlots][8];         // each pair's new name as a field holds it, NUL-filled
    char progress[kTableSlots][kProgressMessageSize];  // each pair's kProgress message
};

// Indexes over ChgWord and ChgDir, built by LoadMapfile with the tables.
extern NameIndex ChgWordIndex;
extern NameIndex ChgDirIndex;

// The name in an 8-byte field, up to its first NUL, as one number (first
// byte lowest, on any host); 0 for an empty name.
inline uint64_t FieldName(const char field[8]) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    uint64_t x;
    std::memcpy(&x, field, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    // The high bit of the first NUL byte: keep only the bytes before it (all
    // eight when there is none, as the mask is then all ones; no branch, since
    // whether a name fills its field is anyone's guess).
    uint64_t nul = (x - kOnes) & ~x & (kOnes * 0x80);
    return x & (((nul & (~nul + 1)) >> 7) - 1);
}

// A FieldName with ASCII letters upper-cased: two fields give the same number
// exactly when NamesEqual finds their names equal.
inline uint64_t FoldName(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = kOnes * 0x80;
    // Each byte from 'a' to 'z' (and no high byte) loses its 0x20 bit.
    uint64_t low7 = x & ~kHigh;
    uint64_t from_a = low7 + kOnes * (0x80 - 'a');
    uint64_t past_z = low7 + kOnes * (0x80 - 'z' - 1);
    return x - (((from_a & ~past_z & ~x) & kHigh) >> 2);
}

inline uint64_t FoldedKey(const char field[8]) { return FoldName(FieldName(field)); }

// Indexes the pairs of table, up to its empty terminator.
void BuildIndex(const MappingStruct* table, NameIndex* index);

// Where a name goes in an index: its hash, the filter bit and the first slot
// to probe (the top 15 and 11 bits of the hash). The hash is of the name with
// the 0x20 bit of every byte cleared, which folds letters and a few other
// characters alike: names that NamesEqual finds equal hash alike, and the
// filter can turn most names away before they are folded at all.
inline uint64_t HashOfName(uint64_t name) { return (name & ~(0x2020202020202020ull)) * 0x9E3779B97F4A7C15ull; }
inline std::size_t FilterBitOf(uint64_t hash) { return static_cast<std::size_t>(hash >> 49); }
inline std::size_t SlotOf(uint64_t hash) { return static_cast<std::size_t>(hash >> 53); }

// FindName through an index, for an 8-byte field (a 9-byte buffer will do).
// Inline: the converters call it for every name field.
inline const MappingStruct* FindField(const NameIndex& index, const char field[8]) {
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

// Every rename goes through here. Looks the name in an 8-byte field up through
// index; on a hit rewrites all 8 bytes of the field, in the caller's copy of
// the record, with the pair's new name and its NUL fill and returns the pair
// (the caller writes the record back and reports the rename), else leaves the
// field alone and returns nullptr.
inline const MappingStruct* PatchName(char field[8], const NameIndex& index) {
    const MappingStruct* pair = FindField(index, field);
    if (pair) std::memcpy(field, index.field[pair - index.table], 8);
    return pair;
}
