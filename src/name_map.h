#pragma once
// The map file, the two name tables it fills, and the rename messages.
#include <cstddef>

#include "pwad_layout.h"

struct MappingStruct {
    char wad1[kNameSize + 1];  // DOOM 1 name as written in the map file
    char wad2[kNameSize + 1];  // DOOM 2 name, upper-cased at load
};

constexpr int kMaxPairs = 499;              // pairs one table holds
constexpr int kTableSlots = kMaxPairs + 1;  // plus the empty terminator

// Texture and flat names ("[textur1", "[floor1" and pairs before any header).
extern MappingStruct ChgWord[kTableSlots];
// Lump names ("[level1", "[patch1", "[music1", "[sound1", "[demo1").
extern MappingStruct ChgDir[kTableSlots];

// Fills both tables, and their indexes, from the map file. Prints the loading line, or the error
// when the file cannot be opened, is empty or cannot be read. 0 on success.
int LoadMapfile(const char* filename);

// Which table a section header token selects: 0 ChgWord, 1 ChgDir, -1 none.
int ClassifySection(const char* token);

// Whole-name comparison that folds ASCII letters only.
bool NamesEqual(const char* a, const char* b);

// Copies an 8-byte name field into buf up to its first NUL; the rest of buf,
// and always its ninth byte, becomes NUL.
void TakeName(const char* field, char buf[kNameSize + 1]);

// The first pair in table order whose wad1 equals name, or nullptr.
const MappingStruct* FindName(const MappingStruct* table, const char* name);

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
