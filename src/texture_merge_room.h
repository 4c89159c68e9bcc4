#pragma once
// The room Chocolate Doom's -merge makes for the directory it merges: no
// more entries than the files loaded hold. Crispy Doom merges every file so.
#include "texture_rules.h"

// Warns when the converted file's sections, as -merge finds and walks them,
// give it more entries than that room. Returns 0, or 1 when a directory
// cannot be read or memory runs out (printed).
int CheckMergeRoom(Check* c);
