#pragma once
// DOOM 1's sky swap: a new SKY1..SKY4 patch lump alone. DOOM 2 builds its
// skies from other patches (RSKY1..RSKY3), so the input's patch is moved to
// where DOOM 2's sky texture takes it, or its loss is told.
#include "texture_rules.h"

inline constexpr const char* kSkyPatches[] = {"SKY1", "SKY2", "SKY3",
                                              "SKY4"};  // DOOM 1's, by episode
inline constexpr int kDoom2Skies = 3;                   // G_InitNew's SKY1..SKY3

// Asks s for the DOOM 1 sky patches. Returns 0, or 1 when out of memory.
int WantSkyLumps(Sources* s);

// Moves each of the input's own sky patches that it can (into c's renames),
// and tells each move and each patch no sky draws.
void CheckSkyPatches(Check* c);
