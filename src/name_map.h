#pragma once
// The map file and the two name tables it fills.
#include "name_fold.h"
#include "pwad_layout.h"

// Texture and flat names ("[textur1", "[floor1" and pairs before any header).
extern MappingStruct ChgWord[kTableSlots];
// Lump names ("[level1", "[patch1", "[music1", "[sound1", "[demo1").
extern MappingStruct ChgDir[kTableSlots];

// Fills both tables, and their indexes, from the map file. Prints the loading line, or the error
// when the file cannot be opened, is empty or cannot be read. 0 on success.
int LoadMapfile(const char* filename);

// Which table a section header token selects: 0 ChgWord, 1 ChgDir, -1 none.
int ClassifySection(const char* token);

// The first pair in table order whose wad1 equals name, or nullptr.
const MappingStruct* FindName(const MappingStruct* table, const char* name);
