#pragma once
// The names a PWAD's DEHACKED lumps give the engine to look up in place of
// the game's own: a "Text" block renaming a sky, a switch texture, the end of
// an animation cycle, the sky flat or a sprite, and a BEX [SPRITES] line.
// Each rename to a name nothing defines is told with what every engine does,
// as docs/engine-rules.md measures it.
#include "texture_rules.h"

// Asks s for the lumps the renames name (the new names, for the flats among
// them). Returns 0, or 1 after printing why not.
int WantDehackedLumps(Sources* s);

// Checks every rename of every DEHACKED lump of c's PWAD, printing each
// finding, counting it and noting the engines it affects. Returns 0, or 1
// when a lump cannot be read (printed).
int CheckDehacked(Check* c);
