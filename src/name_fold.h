#pragma once
// Names as the engine compares them: an 8-byte field up to its first NUL,
// ASCII letters folded. Below both the map loader and the name index, which
// share these, and the rename message every rename prints.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pwad_layout.h"

struct MappingStruct {
    char wad1[kNameSize + 1];  // DOOM 1 name as written in the map file
    char wad2[kNameSize + 1];  // DOOM 2 name, upper-cased at load
};

constexpr int kMaxPairs = 499;              // pairs one table holds
constexpr int kTableSlots = kMaxPairs + 1;  // plus the empty terminator

// An ASCII letter upper-cased; every other byte as it is.
inline char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whole-name comparison that folds ASCII letters only.
bool NamesEqual(const char* a, const char* b);

// Copies an 8-byte name field into buf up to its first NUL; the rest of buf,
// and always its ninth byte, becomes NUL.
void TakeName(const char* field, char buf[kNameSize + 1]);

// The name in an 8-byte field, up to its first NUL, as one number (first
// byte lowest, on any host); 0 for an empty name.
inline uint64_t FieldName(const char field[kNameSize]) {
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
constexpr uint64_t FoldName(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = kOnes * 0x80;
    // Each byte from 'a' to 'z' (and no high byte) loses its 0x20 bit.
    uint64_t low7 = x & ~kHigh;
    uint64_t from_a = low7 + kOnes * (0x80 - 'a');
    uint64_t past_z = low7 + kOnes * (0x80 - 'z' - 1);
    return x - (((from_a & ~past_z & ~x) & kHigh) >> 2);
}

inline uint64_t FoldedKey(const char field[kNameSize]) { return FoldName(FieldName(field)); }

// The FoldedKey of a name given as a C string of up to 8 characters; a
// constant for a literal, so tables of names can be tables of keys.
constexpr uint64_t KeyOf(const char* name) {
    uint64_t x = 0;
    for (int i = 0; i < kNameSize && name[i] != '\0'; ++i)
        x |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return FoldName(x);
}

// True when the name in field is name, as the engine compares them.
inline bool FieldIs(const char* field, const char* name) { return FoldedKey(field) == KeyOf(name); }

enum class PatchMessage {
    kOwnLine,   // directory entries: "converting...   %8s --> %-8s\r\n"
    kProgress,  // textures and flats: "\rconverting...   %8s --> %-8s", redrawn on one line
};

constexpr std::size_t kRenameMessageSize = 40;  // room for either message
constexpr std::size_t kProgressMessageSize =
    1 + 16 + kNameSize + 5 + kNameSize;  // "\rconverting...   %8s --> %-8s"

// Writes the message for a rename by pair into out, the same bytes std::printf
// gives for the message's format with the pair's wad1 and new name, and
// returns its length. Formatting by hand: a megawad has a quarter of a million
// renames, and one printf each cost more than the rest of the conversion.
std::size_t FormatRename(char* out, const MappingStruct& pair, PatchMessage message);
