#pragma once
// What a conversion cannot carry over into DOOM 2, told after the walk: a
// level that keeps its DOOM 1 name (DOOM 2 engines look levels up as MAPnn
// only), and a DOOM 1 boss ending that no DOOM 2 slot runs.
#include <cstdint>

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
};

// Every level not met yet.
void ClearLevelNotes(LevelNotes* notes);

// Called by the walk for each directory entry with its name before and after
// the rename; keeps only entries named like a DOOM 1 level or its
// intermission name WILVxy (x = episode - 1, y = map - 1).
void NoteLevel(LevelNotes* notes, int32_t entry, const char* old_name, const char* new_name);

// Prints a warning for each level noted that keeps its DOOM 1 name, and for
// each whose boss ending DOOM 2 does not run, in directory order. Reads the
// converted file's directory and only those THINGS and SECTORS lumps that lie
// wholly inside the file; a lump that does not gives no warning. A boss
// ending of a level that -u writes an entry for adds that the port runs it.
// Returns 0, or 1 after printing a failed read: a warning left out for it
// would tell the user all is well.
int WarnLevels(const LevelNotes& notes, const WadDirectory& dir);

// Calls visit on each record of notes whose directory entry was met, in
// directory order, until visit returns non-zero; returns that, or 0.
// Records are few and unordered, so each round takes the one that comes next.
template <typename Note, int N, typename Visit>
int ForEachInEntryOrder(const Note (&notes)[N], Visit visit) {
    for (int32_t after = -1;;) {
        const Note* next = nullptr;
        for (const Note& note : notes)
            if (note.entry > after && (!next || note.entry < next->entry)) next = &note;
        if (!next) return 0;
        if (int status = visit(*next)) return status;
        after = next->entry;
    }
}

// The slot number of a DOOM 2 level name MAP01-MAP99 (any letter case), else 0.
int MapSlot(const char* name);

// The level noted under a DOOM 1 name (any letter case), or nullptr when the
// walk did not meet it.
const LevelNotes::Level* FindNotedLevel(const LevelNotes& notes, const char* old_name);

// Sets *holds when the level's first THINGS lump holds a thing of the type,
// read as WarnLevels reads it. Returns 0, or 1 after printing a failed read.
int LevelHoldsThing(const LevelNotes::Level& level, int16_t type, const WadDirectory& dir,
                    bool* holds);
