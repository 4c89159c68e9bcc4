#pragma once
// The names a DOOM 2 engine looks up while it starts and loads levels, and
// the check that each is found in the textures and lumps it will have: the
// switch list, the animation cycles, the skies, every sidedef texture and
// sector flat, every texture's patches.
#include <cstdint>

#include "level_doom1.h"
#include "name_table.h"
#include "texture_doom1.h"
#include "texture_sources.h"

struct Cycle {
    const char* first;
    const char* last;
};

// The 40 switch pairs P_InitSwitchList looks up in DOOM 2 mode (SW1 and SW2 each).
inline constexpr const char* kSwitches[] = {
    "BRCOM", "BRN1",  "BRN2",  "BRNGN", "BROWN", "COMM",  "COMP",  "DIRT",  "EXIT",  "GRAY",
    "GRAY1", "METAL", "PIPE",  "SLAD",  "STARG", "STON1", "STON2", "STONE", "STRTN", "BLUE",
    "CMT",   "GARG",  "GSTON", "HOT",   "LION",  "SATYR", "SKIN",  "VINE",  "WOOD",  "PANEL",
    "ROCK",  "MET2",  "WDMET", "BRIK",  "MOD1",  "ZIM",   "STON6", "TEK",   "MARB",  "SKULL"};

inline constexpr const char* kSkies[] = {"SKY1", "SKY2", "SKY3"};  // G_InitNew, by map number
inline constexpr const char kSkyFlat[] = "F_SKY1";                 // G_DoLoadLevel
// P_InitPicAnims: a cycle is every list entry from first to last.
inline constexpr Cycle kWallCycles[] = {
    {"BLODGR1", "BLODGR4"},   {"SLADRIP1", "SLADRIP3"}, {"BLODRIP1", "BLODRIP4"},
    {"FIREWALA", "FIREWALL"}, {"GSTFONT1", "GSTFONT3"}, {"FIRELAV3", "FIRELAVA"},
    {"FIREMAG1", "FIREMAG3"}, {"FIREBLU1", "FIREBLU2"}, {"ROCKRED1", "ROCKRED3"},
    {"BFALL1", "BFALL4"},     {"SFALL1", "SFALL4"},     {"WFALL1", "WFALL4"},
    {"DBRAIN1", "DBRAIN4"}};
// P_InitPicAnims: the flat cycles, over the flat numbers from first to last.
inline constexpr Cycle kFlatCycles[] = {
    {"NUKAGE1", "NUKAGE3"}, {"FWATER1", "FWATER4"}, {"SWATER1", "SWATER4"},
    {"LAVA1", "LAVA4"},     {"BLOOD1", "BLOOD3"},   {"RROCK05", "RROCK08"},
    {"SLIME01", "SLIME04"}, {"SLIME05", "SLIME08"}, {"SLIME09", "SLIME12"}};
// The engines a verdict names: Chocolate Doom (vanilla-faithful) loading the
// PWAD with -file and with -merge, two source ports, and Crispy Doom (built
// on Chocolate Doom, limit-raising, and loading a PWAD's flats and sprites
// itself).
enum Engine : int { kChocolateFile, kChocolateMerge, kDsdaDoom, kWoof, kCrispy, kEngines };
inline constexpr int kChocolate = 1 << kChocolateFile | 1 << kChocolateMerge;
inline constexpr int kPorts = 1 << kDsdaDoom | 1 << kWoof;
inline constexpr const char* kEngineNames[kEngines] = {
    "Chocolate Doom -file", "Chocolate Doom -merge", "dsda-doom", "Woof", "Crispy Doom"};

// What the stages around the check share with it.
struct CheckNotes {
    LoneArt lone;                // NoteLoneArt's, before the walk
    bool umapinfo = false;       // -u names each level's sky by its episode
    LevelSkies skies;            // where the input's levels meet DOOM 2's skies
    bool* sky4_moved = nullptr;  // set by the check: the input's SKY4 patch is SKY3's now
};

// The check of one converted file against its IWAD.
struct Check {
    const Sources* s;
    CheckNotes* notes;
    Records list;       // the texture list the engine will use
    KeyTable index;     // its first record of each name
    const char* names;  // the PNAMES it will use
    int32_t name_count;
    int64_t fatal = 0;
    int64_t warnings = 0;
    int64_t needs_merge = 0;  // warnings about what only -merge or a source port loads
    // Per engine, the first thing a warning says goes wrong in it ("" none).
    char engine_how[kEngines][kEngineLineSize] = {};
    // PWAD entries the output gives another name (the sky patches moved to
    // where DOOM 2's sky textures take them), by entry.
    struct Rename {
        int32_t entry;
        char name[kNameSize + 1];
    } renames[4] = {};
    int rename_count = 0;
};

// The name PWAD entry i (named field) takes in the output: the flat
// marker renames and c's own, or nullptr to keep its own.
const char* RenamedEntry(const Check& c, int32_t i, const char* field);

// The patch name k of record r through c's PNAMES, or "" when its number is
// past it.
void PatchName(const Check& c, const TextureRecord& r, int32_t k, char out[kNameSize + 1]);

// Whether lump (a number, IWAD first) is the PWAD's own and no flat of the
// section the merge keeps: a patch of the input's own.
bool IsOwnPatchLump(const Check& c, int32_t lump);

// Notes how (once per engine, the first cause kept) each engine in the mask
// engines fails to play the file as made.
void NoteEngines(Check* c, int engines, const char* how);

// The checks CheckEngineNames runs before the levels': the flat markers
// and sprites the output renames; every patch of every texture (false when
// out of memory or a directory cannot be read, printed); the names the
// engine looks up at start-up.
void CheckRanges(Check* c);
bool CheckPatches(Check* c);
void CheckStartupNames(Check* c);

inline const char* Plural(int64_t n) { return n == 1 ? "" : "s"; }
