#pragma once
// Converters for the level lumps the tool edits. Each takes the output file,
// the lump's offset and its whole-record count, and changes only the name or
// type fields of those records, in place; a trailing partial record is never
// read. A count of 0 or less visits nothing but still prints the closing
// line. They return 0, or 1 when records could not be read or written back
// (the caller reports it).
#include <cstdint>

#include "platform.h"

int ConvertSideDefs(DiskFile* wad, int32_t start, int32_t entries);
int ConvertSectors(DiskFile* wad, int32_t start, int32_t entries);
int ConvertThings(DiskFile* wad, int32_t start, int32_t entries);
