#pragma once
// -t's check of the converted levels, and the whole check in order.
#include "texture_rules.h"

// Asks s for the lumps the check looks up beyond the PNAMES names: the flat
// cycles' ends, the sky flat and every sector flat of the converted file.
// Returns 0, or 1 after printing why not.
int WantCheckedLumps(Sources* s);

// Runs every check on c (its list, index and names set), printing each
// finding and counting them; the flat and sprite rules are those of
// docs/engine-rules.md. Returns 0, or 1 when a lump cannot be read.
int CheckEngineNames(Check* c);
