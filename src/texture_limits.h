#pragma once
// The vanilla limits of a level: linedefs hold sidedef and vertex numbers,
// segs linedef and vertex numbers, subsectors seg numbers, each in 16 bits
// that Chocolate Doom reads signed; and a save of it must fit DOOM's buffer.
#include "texture_rules.h"

// Tells a header whose entry count is negative, fatal.
void CheckHeader(Check* c);

// Warns for each level of the converted file whose numbers pass 32,767 where
// Chocolate Doom reads them signed, or whose save at its start passes the
// buffer at some skill. Returns 0, or 1 when a lump cannot be read.
int CheckLevelLimits(Check* c);
