#pragma once
// With -t: a patch lump the input brings alone, with no list of its own, of
// a DOOM 1 texture that the map file still renames on the input's walls
// (a new COMP03_1 with COMPTILE on the walls, which the default map makes
// COMPSTA1, where the IWAD lacks COMPTILE). The walls then show the pair's
// texture and the new art is drawn on none of them: the check tells it.
// Where the IWAD has the texture, or -a carries DOOM 1's record, the name is
// kept and nothing is lost.
#include "texture_doom1.h"
#include "texture_rules.h"
#include "wad_directory.h"

// Before the walk, after every stage that takes pairs out of the renames:
// reads the input's SIDEDEFS through pwad (the copy's checked directory).
// Returns 0, or 1 after printing why not.
int NoteLoneArt(const WadDirectory& pwad, LoneArt* lone);

// Asks s for the patch lumps of the textures noted. Returns 0, or 1 when out
// of memory.
int WantLoneArtLumps(Sources* s, const LoneArt& lone);

// Tells each noted texture that the list the engine uses lacks and one of
// whose DOOM 1 patches the input brings as a lump of its own.
void CheckLoneArt(Check* c, const LoneArt& lone);
