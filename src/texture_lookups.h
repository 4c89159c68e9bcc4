#pragma once
// The checks of -t beyond the names the engine looks up at start-up and level
// load: the lumps that rename or add such names (Boom's SWITCHES and
// ANIMATED, the DEHACKED renames of texture_dehacked.h), the input's own sky and
// patch art and where DOOM 2 draws it, texture sizes, and the vanilla limits
// of a level's record numbers. Each finding says what every engine does, as
// docs/engine-rules.md measures it.
#include "texture_rules.h"

// Asks s for the lumps these checks look up: the DOOM 1 sky patches, the
// DOOM 1 patches of the textures in lone, the names Boom's ANIMATED gives
// and those DEHACKED renames to. Returns 0, or 1 after printing why not.
int WantLookupLumps(Sources* s, const LoneArt& lone);

// Runs the checks on c (its list, index and names set), printing each
// finding, counting it and noting the engines it affects; a sky patch to be
// moved goes into c's renames. Returns 0, or 1 when a lump cannot be read.
int CheckLookups(Check* c);
