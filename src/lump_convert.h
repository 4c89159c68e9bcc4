#pragma once
// Converters for the level lumps the tool edits. Each takes the output file,
// the lump's offset and its whole-record count, and rewrites single fields in
// place. A count of 0 or less visits nothing but still prints the closing
// line. They return 0, or 1 when a record could not be read or a field not
// written (the caller reports it).
#include <cstdint>
#include <cstdio>

int ConvertSideDefs(std::FILE* wad, int32_t start, int32_t entries);
int ConvertSectors(std::FILE* wad, int32_t start, int32_t entries);
int ConvertThings(std::FILE* wad, int32_t start, int32_t entries);
