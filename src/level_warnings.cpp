#include "level_warnings.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "name_fold.h"
#include "platform.h"
#include "pwad_layout.h"

namespace {

// Where a name like E1M1-E4M9 (any letter case) goes in LevelNotes, or -1.
int LevelSlot(const char* name) {
    if (std::strlen(name) != 4 || (name[0] != 'E' && name[0] != 'e') ||
        (name[2] != 'M' && name[2] != 'm'))
        return -1;
    if (name[1] < '1' || name[1] > '4' || name[3] < '1' || name[3] > '9') return -1;
    return (name[1] - '1') * 9 + (name[3] - '1');
}

// The level whose intermission name a name like WILV00-WILV38 is, or -1.
int PicSlot(const char* name) {
    char head[5] = {};
    std::memcpy(head, name, std::strlen(name) == 6 ? 4 : 0);
    if (!NamesEqual(head, "WILV")) return -1;
    if (name[4] < '0' || name[4] > '3' || name[5] < '0' || name[5] > '8') return -1;
    return (name[4] - '0') * 9 + (name[5] - '0');
}

// The DOOM 1 levels whose boss deaths do something (A_BossDeath), and what.
// DOOM 2 runs that code only for its own MAP07 monsters (Mancubi, tag 666;
// Arachnotrons, tag 667), so on any slot these endings are lost.
struct BossEnding {
    const char* level;
    int16_t boss;      // the thing type whose last death triggers it
    bool needs_666;    // it acts on sectors tagged 666: without one, nothing is lost
    const char* lost;  // what a DOOM 2 engine leaves undone
};

constexpr int16_t kBaronOfHell = 3003;
constexpr int16_t kCyberdemon = 16;
constexpr int16_t kSpiderMastermind = 7;
constexpr int16_t kBossTag = 666;

constexpr BossEnding kBossEndings[] = {
    {"E1M8", kBaronOfHell, true,
     "the floor tagged 666 does not lower when the last Baron of Hell dies"},
    {"E2M8", kCyberdemon, false, "the level does not end when the last Cyberdemon dies"},
    {"E3M8", kSpiderMastermind, false,
     "the level does not end when the last Spider Mastermind dies"},
    {"E4M6", kCyberdemon, true, "the door tagged 666 does not open when the last Cyberdemon dies"},
    {"E4M8", kSpiderMastermind, true,
     "the floor tagged 666 does not lower when the last Spider Mastermind dies"},
};

struct Span {
    int32_t start;
    int32_t length;
};

// The level's first THINGS and SECTORS lumps, by the names the walk left.
// A lump not found keeps a length of 0. Returns 0, or 1 after printing a
// failed read.
int FindLevelLumps(const WadDirectory& dir, int32_t marker, Span* things, Span* sectors) {
    bool have_things = false;
    bool have_sectors = false;
    int status = ForEachLevelLump(dir, marker, [&](int32_t, const WadEntry& e) {
        Span span{e.start, e.length};
        if (!have_things && NamesEqual(e.name, "THINGS")) {
            *things = span;
            have_things = true;
        } else if (!have_sectors && NamesEqual(e.name, "SECTORS")) {
            *sectors = span;
            have_sectors = true;
        }
        return have_things && have_sectors ? 1 : 0;
    });
    if (status != kEntriesUnread) return 0;
    PrintCannotRead(dir);
    return 1;
}

// Sets *holds when some whole record of the lump holds value in its 16-bit
// field at offset field. A lump not wholly inside the file is not read:
// nothing it seems to hold counts. Stops at the first match. Returns 0, or 1
// after printing a failed read.
template <typename R>
int AnyRecordHolds(const WadDirectory& dir, Span lump, std::size_t field, int16_t value,
                   bool* holds) {
    *holds = false;
    int64_t count = lump.length > 0 ? lump.length / static_cast<int64_t>(sizeof(R)) : 0;
    int64_t end = int64_t{lump.start} + count * static_cast<int64_t>(sizeof(R));
    if (count == 0 || lump.start < 0 || end > dir.size) return 0;
    // A few levels' worth of records, read in small blocks: the warnings
    // need no more memory than the walk.
    constexpr int64_t kRecords = 256;
    unsigned char block[kRecords * sizeof(R)];
    for (int64_t done = 0; done < count;) {
        int64_t records = count - done < kRecords ? count - done : kRecords;
        std::size_t bytes = static_cast<std::size_t>(records) * sizeof(R);
        if (!ReadAt(dir.file, block, bytes,
                    int64_t{lump.start} + done * static_cast<int64_t>(sizeof(R)))) {
            PrintCannotRead(dir);
            return 1;
        }
        for (std::size_t r = 0; r < bytes && !*holds; r += sizeof(R))
            *holds = ReadLe16(block + r + field) == value;
        if (*holds) return 0;
        done += records;
    }
    return 0;
}

const BossEnding* BossEndingOf(const char* level) {
    for (const BossEnding& ending : kBossEndings)
        if (NamesEqual(level, ending.level)) return &ending;
    return nullptr;
}

int WarnLevel(const LevelNotes::Level& level, const WadDirectory& dir) {
    if (NamesEqual(level.old_name, level.new_name)) {
        std::printf(
            "\r\nWarning: level %s keeps its DOOM 1 name, which DOOM 2 never loads: "
            "give it a MAPnn slot with a map-file pair\r\n",
            level.old_name);
        return 0;
    }
    const BossEnding* ending = BossEndingOf(level.old_name);
    if (!ending) return 0;
    Span things{0, 0};
    Span sectors{0, 0};
    bool boss = false;
    bool tagged = !ending->needs_666;
    if (FindLevelLumps(dir, level.entry, &things, &sectors) != 0 ||
        AnyRecordHolds<Thing>(dir, things, offsetof(Thing, type), ending->boss, &boss) != 0 ||
        (boss && !tagged &&
         AnyRecordHolds<Sector>(dir, sectors, offsetof(Sector, tag), kBossTag, &tagged) != 0))
        return 1;
    if (!boss || !tagged) return 0;
    std::printf("\r\nWarning: level %s --> %s: in DOOM 2 %s%s\r\n", level.old_name, level.new_name,
                ending->lost, level.in_umapinfo ? "; with -u, UMAPINFO source ports run it" : "");
    return 0;
}

}  // namespace

void ClearLevelNotes(LevelNotes* notes) {
    for (LevelNotes::Level& level : notes->levels) {
        level.entry = -1;
        level.pic_name[0] = '\0';
        level.umapinfo_slot = false;
        level.in_umapinfo = false;
    }
}

void NoteLevel(LevelNotes* notes, int32_t entry, const char* old_name, const char* new_name) {
    int slot = LevelSlot(old_name);
    if (int pic = PicSlot(old_name); pic >= 0) {
        std::strncpy(notes->levels[pic].pic_name, new_name, kNameSize);
        notes->levels[pic].pic_name[kNameSize] = '\0';
    }
    if (slot < 0) return;
    LevelNotes::Level& level = notes->levels[slot];
    level.entry = entry;
    std::strncpy(level.old_name, old_name, kNameSize);
    std::strncpy(level.new_name, new_name, kNameSize);
    level.old_name[kNameSize] = level.new_name[kNameSize] = '\0';
}

int WarnLevels(const LevelNotes& notes, const WadDirectory& dir) {
    return ForEachInEntryOrder(
        notes.levels, [&](const LevelNotes::Level& level) { return WarnLevel(level, dir); });
}

int MapSlot(const char* name) {
    if (std::strlen(name) != 5) return 0;
    const char prefix[] = {name[0], name[1], name[2], '\0'};
    if (!NamesEqual(prefix, "MAP")) return 0;
    if (name[3] < '0' || name[3] > '9' || name[4] < '0' || name[4] > '9') return 0;
    return (name[3] - '0') * 10 + (name[4] - '0');
}

const LevelNotes::Level* FindNotedLevel(const LevelNotes& notes, const char* old_name) {
    int slot = LevelSlot(old_name);
    if (slot < 0 || notes.levels[slot].entry < 0) return nullptr;
    return &notes.levels[slot];
}

int LevelHoldsThing(const LevelNotes::Level& level, int16_t type, const WadDirectory& dir,
                    bool* holds) {
    Span things{0, 0};
    Span sectors{0, 0};
    *holds = false;
    if (FindLevelLumps(dir, level.entry, &things, &sectors) != 0) return 1;
    return AnyRecordHolds<Thing>(dir, things, offsetof(Thing, type), type, holds);
}
