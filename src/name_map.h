#pragma once
// The map file, the two name tables it fills, and the in-place name patch
// that every rename goes through.
#include <cstdint>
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

// A hash index over one table: finds the pair FindName finds, the first in
// table order, in a probe or two instead of a scan of up to 499 names. The
// converters look up every texture and flat field, millions in a megawad.
struct NameIndex {
    static constexpr int kSlots = 2048;  // a power of two, four times kMaxPairs: short probes
    const MappingStruct* table;
    uint64_t key[kSlots];  // FoldedKey of a wad1; 0 marks an empty slot
    int16_t pair[kSlots];  // its position in table
};

// Indexes over ChgWord and ChgDir, built by LoadMapfile with the tables.
extern NameIndex ChgWordIndex;
extern NameIndex ChgDirIndex;

// The name in an 8-byte field, up to its first NUL and with ASCII letters
// upper-cased, as one number: two fields give the same number exactly when
// NamesEqual finds their names equal. 0 for an empty name.
uint64_t FoldedKey(const char field[8]);

// Indexes the pairs of table, up to its empty terminator.
void BuildIndex(const MappingStruct* table, NameIndex* index);

// FindName through an index, for an 8-byte field (a 9-byte buffer will do).
const MappingStruct* FindField(const NameIndex& index, const char field[8]);

enum class PatchMessage {
    kOwnLine,   // directory entries: one line each
    kProgress,  // textures and flats: redrawn on one console line
};

// Looks buf up in the index's table; on a hit rewrites the 8-byte field that lies `back`
// bytes before the file position with the new name and its NUL fill, moves on
// `forward` bytes to the end of the record, updates buf and prints the rename.
// Returns 0, or 1 when the field could not be written.
int PatchName(std::FILE* wad, char buf[9], const NameIndex& index, long back, long forward,
              PatchMessage message);
