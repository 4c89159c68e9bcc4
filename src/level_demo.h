#pragma once
// DOOM 1 demos in a converted PWAD. A demo's header names the level it was
// recorded on, episode and map; a DOOM 2 engine loads MAP<map> and ignores the
// episode. The walk points each demo of a known version at the slot its level
// got, two bytes in place; what it cannot mend is told after the walk, like
// the level warnings.
#include <cstddef>
#include <cstdint>

#include "level_warnings.h"
#include "platform.h"
#include "pwad_layout.h"
#include "wad_directory.h"

// The header of a v1.9 demo (version byte 109), the one a DOOM 2 v1.9 engine
// plays. Versions 104-108 share its layout.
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

// The header of a demo older than v1.4: no version byte, no options.
struct OldDemoHeader {
    unsigned char skill;
    unsigned char episode;
    unsigned char map;
    unsigned char playeringame[4];
};
static_assert(kIsDiskRecord<OldDemoHeader, 7> && offsetof(OldDemoHeader, episode) == 1 &&
              offsetof(OldDemoHeader, map) == 2);

// What the walk made of a demo's header.
enum class DemoKind {
    kTooShort,  // shorter than its header: left alone
    kUnknown,   // a version byte lumport does not know: left alone
    kNoSlot,    // its level got no MAPnn slot: left alone
    kSlot,      // pointed at its level's MAPnn
};

// The DEMO1-DEMO9 lumps the walk met, one record each: a name met twice keeps
// its last lump, the one an engine plays. The title loops play DEMO1-DEMO4;
// -playdemo plays any of them.
struct DemoNotes {
    struct Demo {
        int32_t entry;             // its directory entry; -1 when not met
        char name[kNameSize + 1];  // as the directory spells it after the walk
        DemoKind kind;
        int32_t start;
        int32_t length;
        unsigned char version;  // the first byte
        bool old_layout;        // the 7-byte header of a demo before v1.4
        unsigned char skill;
        bool netgame;               // a second player in the game: multiplayer things spawn
        bool nomonsters;            // no monster spawns
        unsigned char map;          // the header's map, for kNoSlot
        char level[kNameSize + 1];  // "E<episode>M<map>", for kNoSlot and kSlot
        char slot[kNameSize + 1];   // the level's MAPnn, for kSlot
        bool umapinfo_slot;         // the slot is one -u gave (MAP33-MAP36)
    };
    static constexpr int kDemos = 9;
    Demo demos[kDemos];
};

// 1-9 for the names DEMO1-DEMO9 (any letter case), by their FoldedKey; else 0.
int DemoNumber(uint64_t key);

// No demo met yet.
void ClearDemoNotes(DemoNotes* notes);

// Called by the walk for a lump named DEMO1-DEMO9 (number from DemoNumber):
// reads its header, and when it is a demo of a known version whose level the
// map file's pairs put on a MAPnn slot, writes episode 1 and map nn in place
// (only bytes that differ) and prints the progress line. A lump shorter than
// its header is never written. The walk has checked that the lump lies
// inside the file. Returns 0, or 1 when the header could not be read or
// written back.
int ConvertDemo(DiskFile* wad, int32_t entry, int number, const char* name, int32_t start,
                int32_t length, DemoNotes* notes);

// After PlanUmapinfo: points each demo whose level got no slot from the map
// file but MAP33-MAP36 from -u at that slot, as ConvertDemo does, in
// directory order. Returns 0, or 1 when a header could not be written back.
int PointDemosAtUmapinfoSlots(DiskFile* wad, const LevelNotes& levels, DemoNotes* notes);

// What the run was asked for that decides how a demo plays.
struct DemoRun {
    bool shotguns;     // -s
    bool umapinfo;     // -u
    const char* iwad;  // -t, or nullptr
};

// True when the IWAD's file name is Final Doom's (tnt.wad, plutonia.wad, any
// letter case), by which Chocolate Doom and dsda-doom tell it: they then
// bounce Lost Souls as The Ultimate Doom does.
bool IsFinalDoomIwad(const char* path);

// Prints the warnings for the demos noted, in directory order, each once:
// another version, a level with no slot, a header naming no DOOM 1 level,
// one this PWAD does not hold, a slot past MAP32, a slot another level
// takes later, Super Shotguns -s put where the demo's game spawns them,
// Lost Souls, monsters only DOOM 2 spawns, a boss ending, a short lump, and
// DEMO4, which some title loops never play.
// Returns 0, or 1 once a warning's read has failed (WarningReadFailed).
int WarnDemos(const DemoNotes& demos, const LevelNotes& levels, const DemoRun& run,
              const WadDirectory& dir);
