#pragma once
// The map file, the two name tables it fills, and the in-place name patch
// that every rename goes through.
#include <cstdio>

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
    kOwnLine,   // directory entries: one line each
    kProgress,  // textures and flats: redrawn on one console line
};

// Looks buf up in table; on a hit rewrites the 8-byte field that lies `back`
// bytes before the file position with the new name and its NUL fill, moves on
// `forward` bytes to the end of the record, updates buf and prints the rename.
// Returns 0, or 1 when the field could not be written.
int PatchName(std::FILE* wad, char buf[9], const MappingStruct* table, long back, long forward,
              PatchMessage message);
