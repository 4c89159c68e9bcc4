#pragma once
// What a conversion cannot carry over into DOOM 2, told after the walk: a
// level that keeps its DOOM 1 name (DOOM 2 engines look levels up as MAPnn
// only), and a DOOM 1 boss ending that no DOOM 2 slot runs.
#include <cstdint>

#include "level_doom1.h"
#include "pwad_layout.h"
#include "wad_directory.h"

// The DOOM 1 levels the walk met: one record per name E1M1-E4M9, so the
// memory is the same whatever the input. A name met twice keeps its last
// marker, the one an engine loads.
struct LevelNotes {
    struct Level {
        int32_t entry;                 // the marker's directory entry; -1 when not met
        char old_name[kNameSize + 1];  // as the input spells it
        char new_name[kNameSize + 1];  // after the walk's rename (the old name when none)
        char pic_name[kNameSize + 1];  // its WILVxy lump after the walk's rename; "" when none
        bool umapinfo_slot;            // -u gave it new_name (E4M6-E4M9, see level_umapinfo.h)
        bool in_umapinfo;              // -u writes an entry for it
    };
    Level levels[4 * 9];
    bool carried_credit;    // -a carried DOOM 1's CREDIT as kCarriedCredit
    bool carried_interpic;  // and its INTERPIC as kCarriedInterpic
    bool sky4_as_sky3;  // -t moved the input's SKY4 patch to SKY3's: -u names SKY3 for episode 4
};

// Every level not met yet, and no warning's read failed (a new run).
void ClearLevelNotes(LevelNotes* notes);

// Called by the walk for each directory entry with its name before and after
// the rename; keeps only entries named like a DOOM 1 level or its
// intermission name WILVxy (x = episode - 1, y = map - 1).
void NoteLevel(LevelNotes* notes, int32_t entry, const char* old_name, const char* new_name);

// Prints a warning for each level noted that keeps its DOOM 1 name, for
// each whose boss ending DOOM 2 does not run, and for each MAPnn slot that
// two or more of them take (at the last of them), in directory order. Reads the
// converted file's directory and only those THINGS and SECTORS lumps that lie
// wholly inside the file; a lump that does not gives no warning. A boss
// ending of a level that -u writes an entry for adds that the port runs it.
// Returns 0, or 1 once a warning's read has failed (WarningReadFailed).
int WarnLevels(const LevelNotes& notes, const WadDirectory& dir);

// True once a read the warnings need (here and in level_demo) has failed:
// the first is told where it fails, and no warning is printed after it, as
// a warning left out would say all is well. The queries below then find
// nothing.
bool WarningReadFailed();

// Calls visit on each record of notes whose directory entry was met, in
// directory order. Records are few and unordered, so each round takes the
// one that comes next.
template <typename Note, int N, typename Visit>
void ForEachInEntryOrder(const Note (&notes)[N], Visit visit) {
    for (int32_t after = -1;;) {
        const Note* next = nullptr;
        for (const Note& note : notes)
            if (note.entry > after && (!next || note.entry < next->entry)) next = &note;
        if (!next) return;
        visit(*next);
        after = next->entry;
    }
}

// The last slot Chocolate Doom plays: it plays slot n with DOOM 2's music
// number 32 + n and stops on one past its last, 67 ("Bad music number 68"),
// music off or not (measured).
constexpr int kChocolateLastSlot = 35;

// The slot number of a DOOM 2 level name MAP01-MAP99 (any letter case), else 0.
int MapSlot(const char* name);

// The first slot past kChocolateLastSlot that a level in notes takes (by
// -u or the map file), 0 for none.
int FirstSlotPastChocolate(const LevelNotes& notes);

// Notes in *skies where the levels noted meet DOOM 2's skies; with umapinfo
// (-u) episode 3's levels draw SKY3 too, by its skytexture.
void NoteLevelSkies(const LevelNotes& notes, bool umapinfo, LevelSkies* skies);

// The level noted under a DOOM 1 name (any letter case), or nullptr when the
// walk did not meet it.
const LevelNotes::Level* FindNotedLevel(const LevelNotes& notes, const char* old_name);

// True for a DOOM 1 level name E1M1-E4M9 (any letter case).
bool IsDoom1LevelName(const char* name);

// Which placed things a game spawns (P_SpawnMapThing): those whose flags
// hold the skill's bit, and the multiplayer-only ones (flag 16) only in a
// netgame; with nomonsters, no monster.
struct SpawnRule {
    uint16_t skill_bit;  // 1 for skills 1-2, 2 for 3, 4 for 4-5; 7 when any skill
    bool netgame;
    bool nomonsters;
};

// The rule of a game at a header's skill byte (0-4; a larger one is played
// as 4, Nightmare, measured in Chocolate Doom, Crispy Doom, dsda-doom and Woof).
SpawnRule SpawnRuleOf(unsigned skill, bool netgame, bool nomonsters);

// True when the level's first THINGS lump holds a thing of the type that
// the rule spawns (monster tells whether nomonsters keeps it out); read as
// WarnLevels reads it.
bool LevelSpawnsThing(const LevelNotes::Level& level, int16_t type, bool monster,
                      const SpawnRule& rule, const WadDirectory& dir);

// The boss whose last death ends the level in DOOM 1 in a way no DOOM 2
// slot runs ("Baron of Hell", ...), judged as WarnLevels judges it; nullptr
// when the level has no such ending.
const char* LostBossEnding(const LevelNotes::Level& level, const WadDirectory& dir);

// The level loaded from the slot the level got: the last noted level of
// that MAPnn name in directory order (the one every engine's lookup
// finds), or the level itself when it shares the slot with none.
const LevelNotes::Level& LevelOnSlot(const LevelNotes& notes, const LevelNotes::Level& level);
