#pragma once
// -a: DOOM 1's own music and pictures that the converted levels and screens
// use, carried from DOOM 1's IWAD into the output as if the input had
// brought them: each under the name the map file gives it (the name the
// walk would have given the input's own), a level's song also under its
// slot's DOOM 2 name, so that vanilla engines play it. The input's own lumps
// always win; with -t, a lump the DOOM 2 IWAD holds with the same bytes is
// not carried. docs/doom1-art.md tells what is carried and what is not.
#include <cstdint>

#include "level_warnings.h"
#include "platform.h"
#include "pwad_layout.h"
#include "wad_directory.h"

enum CarryKind {
    kCarrySongs,
    kCarryLevelPics,
    kCarryInterMaps,
    kCarryInterPics,
    kCarryEndPics,
    kCarryMenuPics,
    kCarryKinds
};

struct CarryItem {
    char name[kNameSize + 1];  // in the output
    int32_t source;            // the entry of DOOM 1's IWAD it is read from
    int32_t length;
    CarryKind kind;
};

constexpr int kMaxCarried = 192;

struct CarryPlan {
    WadDirectory art{};  // DOOM 1's IWAD
    CarryItem items[kMaxCarried];
    int count = 0;
};

// Decides what to carry for the levels noted (after the walk and -u's
// plan; sets the pic_name of each level whose name picture is carried),
// from DOOM 1's IWAD (art_file, judged before the output was made) into the
// converted file whose directory is out; iwad_file is -t's IWAD or nullptr;
// umapinfo says -u, which alone uses the screens' pictures. Returns 0, or 1
// after printing why not.
int PlanCarry(const WadDirectory& out, LevelNotes* notes, const char* art, DiskFile* art_file,
              const char* iwad, DiskFile* iwad_file, bool umapinfo, CarryPlan* plan);

// Appends the planned lumps to out (its directory as it is now, after the
// texture stage) and prints one line a kind, after the heading when header
// (no texture was carried, which prints its own), and the lines that say
// what -t and -u would add (textures, iwad; skies, umapinfo), and whose the
// art is. Returns 0, or 1 after printing why not, the file as it was.
int CarryArt(const CarryPlan& plan, DiskFile* out, const char* input, const char* output,
             const char* art, bool header, bool textures, bool skies);
