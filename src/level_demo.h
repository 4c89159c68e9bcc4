#pragma once
// DOOM 1 demos in a converted PWAD. A demo's header names the level it was
// recorded on, episode and map; a DOOM 2 engine loads MAP<map> and ignores the
// episode. The walk points each v1.9 demo at the slot its level got, two bytes
// in place; what it cannot mend is told after the walk, like the level
// warnings.
#include <cstddef>
#include <cstdint>

#include "level_warnings.h"
#include "platform.h"
#include "pwad_layout.h"
#include "wad_directory.h"

// The header of a v1.9 demo (version byte 109), the one a DOOM 2 v1.9 engine
// plays. Versions 104-108 share its layout; a demo older than v1.4 has no
// version byte and a 7-byte header: skill, episode, map, playeringame[4].
struct DemoHeader {
    unsigned char version;
    unsigned char skill;
    unsigned char episode;
    unsigned char map;
    unsigned char deathmatch, respawn, fast, nomonsters, consoleplayer;
    unsigned char playeringame[4];
};
static_assert(kIsDiskRecord<DemoHeader, 13> && offsetof(DemoHeader, episode) == 2 &&
              offsetof(DemoHeader, map) == 3);

// What the walk made of a demo's header.
enum class DemoKind {
    kTooShort,    // shorter than its header: left alone
    kOldVersion,  // v1.0-v1.2 (no version byte) or v1.4-v1.8: left alone
    kUnknown,     // a version byte lumport does not know: left alone
    kNoSlot,      // v1.9, its level got no MAPnn pair: left alone
    kSlot,        // v1.9, pointed at its level's MAPnn
};

// The DEMO1-DEMO4 lumps the walk met, one record each: a name met twice keeps
// its last lump, the one an engine plays.
struct DemoNotes {
    struct Demo {
        int32_t entry;             // its directory entry; -1 when not met
        char name[kNameSize + 1];  // as the directory spells it after the walk
        DemoKind kind;
        int32_t length;
        unsigned char version;      // the first byte
        unsigned char map;          // the header's map, for kNoSlot
        char level[kNameSize + 1];  // "E<episode>M<map>", for kNoSlot and kSlot
        char slot[kNameSize + 1];   // the level's MAPnn, for kSlot
    };
    Demo demos[4];
};

// 1-4 for the names DEMO1-DEMO4 (any letter case), by their FoldedKey; else 0.
int DemoNumber(uint64_t key);

// No demo met yet.
void ClearDemoNotes(DemoNotes* notes);

// Called by the walk for a lump named DEMO1-DEMO4 (number from DemoNumber):
// reads its header, and when it is a v1.9 demo whose level the map file's
// pairs put on a MAPnn slot, writes episode 1 and map nn in place (only bytes
// that differ) and prints the progress line. A lump shorter than its header is
// never written. The walk has checked that the lump lies inside the file.
// Returns 0, or 1 when the header could not be read or written back.
int ConvertDemo(DiskFile* wad, int32_t entry, int number, const char* name, int32_t start,
                int32_t length, DemoNotes* notes);

// Prints the warnings for the demos noted, in directory order: a level with
// no slot, a level this PWAD does not hold, -s with Super Shotguns in the
// level (read as WarnLevels reads it), another version, a short lump, and
// DEMO4, which DOOM 2's title loop never plays. Returns 0, or 1 after
// printing a failed read.
int WarnDemos(const DemoNotes& demos, const LevelNotes& levels, bool shotguns,
              const WadDirectory& dir);
