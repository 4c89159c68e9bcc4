#pragma once
// -a with -t: the textures the input's levels use that the DOOM 2 IWAD lacks
// or draws otherwise, and each episode's sky, carried from DOOM 1's IWAD as
// if the input had brought them: DOOM 1's records go into the input's
// TEXTURE1 and their patches into its PNAMES and lumps, before the merge of
// -t, which then treats them as the input's own. A carried name keeps its
// name: the map file's pairs for it no longer apply.
#include <cstdint>

#include "name_table.h"
#include "platform.h"
#include "texture_sources.h"
#include "wad_directory.h"

struct TextureCarry {
    TextureFile doom1;             // DOOM 1's lists
    WadDirectory doom1_dir{};      // DOOM 1's IWAD
    int32_t* records = nullptr;    // DOOM 1 record numbers to carry
    const char** names = nullptr;  // the name each takes: its own, or a sky's new name
    int32_t count = 0;
    int32_t room = 0;
    int skies = 0;          // of count, the skies
    KeyTable patches;       // patch keys to carry -> DOOM 1 entry
    KeyTable sky_patches;   // of those, the ones only skies brought
    KeyTable own_patches;   // of those, the ones only the input's own records need
    int32_t completed = 0;  // the input's own textures those complete
    bool planned = false;
};

// Before the walk: reads the input's SIDEDEFS through pwad (the copy's
// checked directory, names as the input has them), DOOM 1's and the DOOM 2
// IWAD's lists, and decides what to carry; takes the pairs of every carried
// name out of the map file's texture renames. umapinfo (-u) asks for the
// skies, which only its skytexture shows. Returns 0, or 1 after printing why.
int PlanTextureCarry(const WadDirectory& pwad, const char* art, DiskFile* art_file,
                     const char* iwad, DiskFile* iwad_file, bool umapinfo, TextureCarry* plan);

// After the walk: appends to out (its directory now *dir) the input's
// TEXTURE1 with the carried records, its PNAMES with their patch names, and
// the patches the input lacks, and reads the new directory into *dir. Prints
// one line a kind. Returns 0, or 1 after printing why.
int CarryTextures(TextureCarry* plan, WadDirectory* dir, const char* input, const char* output,
                  const char* art, const char* iwad);

void FreeTextureCarry(TextureCarry* plan);

// Takes every pair for a name in names out of the texture and flat renames.
void DropRenamePairs(const KeyTable& names);
