#pragma once
// Where a DOOM 2 engine finds flats and sprites: between markers, in its one
// directory of the IWAD's lumps followed by the PWAD's. The rules are the
// engine's own, measured (docs/engine-rules.md): the last F_START and the
// last F_END bound the flats -file sees, the last S_START and S_END the
// sprites; Chocolate Doom's -merge folds the PWAD's own sections into the
// IWAD's. Reads names only, a block of entries at a time, so it is cheap and
// safe on any directory: what it keeps is a few positions.
#include <cstddef>
#include <cstdint>

#include "pwad_layout.h"
#include "wad_directory.h"

// One file's directory entries: count of them in memory at entries, or, with
// dir set, read from that file's directory as they are needed.
struct LumpNames {
    const directory* entries;
    int32_t count;
    const WadDirectory* dir = nullptr;
};

// The PWAD marker renames that let its flats work with -file alone.
enum FlatRename : int {
    kRenameStart = 1,  // every F_START becomes FF_START: the IWAD's stays the last
    kRenameEnd = 2,    // an FF_END after the last F_END becomes F_END: the range reaches it
};

struct FlatRanges {
    int renames = 0;           // FlatRename bits
    int64_t first = -1;        // -file's flats, by lump number, after the renames
    int64_t last = -2;         // (empty when last < first)
    int64_t merge_first = -1;  // the PWAD's own section -merge takes, or empty
    int64_t merge_last = -2;
    int64_t iwad_first = -1;  // the IWAD's own section
    int64_t iwad_last = -2;
    int64_t iwad_flats = 0;   // lumps with data in the IWAD's section
    int32_t pwad_f_end = -1;  // the PWAD's last F_END as it comes, or -1
    // The PWAD's flat sections after the one -merge takes: how many, and the
    // lumps from the first one's first flat to the last one's last.
    int32_t later_sections = 0;
    int64_t later_first = -1;
    int64_t later_last = -2;
};

// Decides the renames and the ranges they give. False when a directory
// cannot be read (printed).
bool ReadFlatRanges(const LumpNames& iwad, const LumpNames& pwad, FlatRanges* r);

// The name the PWAD entry at index i, named field, takes with r's renames,
// or nullptr to keep its own.
const char* RenamedMarker(const FlatRanges& r, int32_t i, const char* field);
// The same for an entry of a PWAD whose entries are in memory.
const char* RenamedMarker(const FlatRanges& r, const LumpNames& pwad, int32_t i);

enum class FlatPlace { kFile, kMergeOnly, kNowhere };
// Where lump (by number, IWAD first) serves as a flat: with -file, only with
// -merge, or in neither.
FlatPlace PlaceOfFlat(const FlatRanges& r, int64_t lump);

// The PWAD's markers as Chocolate Doom's -merge walks them (after r's
// renames): a start marker opens a section that only an end marker of its
// kind (either spelling) closes, and every lump in a section is taken as a
// flat or a sprite. The source ports read sections alike.
struct MarkerFaults {
    int32_t open = -1;                // the entry of a start marker no end marker follows, or -1
    bool open_sprites = false;        // it is S_START or SS_START
    char marker[kNameSize + 1] = "";  // its name, as renamed
    char level[kNameSize + 1] = "";   // the first level marker after it, or ""
    bool stray_s_end = false;         // an S_END outside every section: -merge keeps it as a lump
    // The first sprite marker inside a flat section of the PWAD's own, or
    // flat marker inside a sprite section (nested_in_sprites), as renamed.
    char nested[kNameSize + 1] = "";
    bool nested_in_sprites = false;
    int32_t sprite_sections = 0;  // sprite sections of the PWAD's own, closed
    int32_t kept_f_end = -1;      // the last F_END outside every section, which -merge keeps, or -1
};
// False when the directory cannot be read (printed).
bool FindMarkerFaults(const FlatRanges& r, const LumpNames& pwad, MarkerFaults* f);

constexpr std::size_t kEngineLineSize = 128;

// What the engine makes of the sprites: its first stop with -file and with
// -merge, each "" when it runs.
struct SpriteVerdict {
    char file[kEngineLineSize];
    char merge[kEngineLineSize];
    bool file_ignores_own;  // the PWAD's own section lies outside -file's range
};

// Plays R_InitSprites over both directories, as -file and as -merge give
// them. A sprite left with fewer frames than the IWAD's own counts as the
// R_ProjectSprite stop it leads to once drawn (the player's weapon is drawn
// at once). With stray_s_end, -merge keeps the PWAD's S_END as a lump and
// its range is -file's. False when out of memory or a directory cannot be
// read (printed).
bool JudgeSprites(const LumpNames& iwad, const LumpNames& pwad, bool stray_s_end, SpriteVerdict* v);

// Whether the first four letters of name are one of the game's 138 sprite
// names (in any letter case).
bool IsSpriteName(const char* name);
