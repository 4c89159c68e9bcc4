#include "level_warnings.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "level_doom1.h"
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
    int16_t boss;  // the thing type whose last death triggers it
    const char* boss_name;
    bool needs_666;    // it acts on sectors tagged 666: without one, nothing is lost
    const char* lost;  // what a DOOM 2 engine leaves undone
};

constexpr int16_t kBaronOfHell = 3003;
constexpr int16_t kCyberdemon = 16;
constexpr int16_t kSpiderMastermind = 7;
constexpr int16_t kBossTag = 666;

constexpr BossEnding kBossEndings[] = {
    {"E1M8", kBaronOfHell, "Baron of Hell", true,
     "the floor tagged 666 does not lower when the last Baron of Hell dies"},
    {"E2M8", kCyberdemon, "Cyberdemon", false,
     "the level does not end when the last Cyberdemon dies"},
    {"E3M8", kSpiderMastermind, "Spider Mastermind", false,
     "the level does not end when the last Spider Mastermind dies"},
    {"E4M6", kCyberdemon, "Cyberdemon", true,
     "the door tagged 666 does not open when the last Cyberdemon dies"},
    {"E4M8", kSpiderMastermind, "Spider Mastermind", true,
     "the floor tagged 666 does not lower when the last Spider Mastermind dies"},
};

struct Span {
    int32_t start;
    int32_t length;
};

bool g_read_failed = false;  // WarningReadFailed

// Tells a failed read of the warnings, the first only.
void NoteReadFailed(const WadDirectory& dir) {
    if (!g_read_failed) PrintCannotRead(dir);
    g_read_failed = true;
}

// The level's first THINGS and SECTORS lumps, by the names the walk left.
// A lump not found keeps a length of 0.
void FindLevelLumps(const WadDirectory& dir, int32_t marker, Span* things, Span* sectors) {
    bool have_things = false;
    bool have_sectors = false;
    if (g_read_failed) return;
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
    if (status == kEntriesUnread) NoteReadFailed(dir);
}

// True when match holds for some whole record of the lump (its bytes). A
// lump not wholly inside the file is not read: nothing it seems to hold
// counts. Stops at the first match; a failed read is noted.
template <typename R, typename Match>
bool AnyRecordMatches(const WadDirectory& dir, Span lump, Match match) {
    int64_t count = lump.length > 0 ? lump.length / static_cast<int64_t>(sizeof(R)) : 0;
    int64_t end = int64_t{lump.start} + count * static_cast<int64_t>(sizeof(R));
    if (g_read_failed || count == 0 || lump.start < 0 || end > dir.size) return false;
    // A few levels' worth of records, read in small blocks: the warnings
    // need no more memory than the walk.
    constexpr int64_t kRecords = 256;
    unsigned char block[kRecords * sizeof(R)];
    for (int64_t done = 0; done < count;) {
        int64_t records = count - done < kRecords ? count - done : kRecords;
        std::size_t bytes = static_cast<std::size_t>(records) * sizeof(R);
        if (!ReadAt(dir.file, block, bytes,
                    int64_t{lump.start} + done * static_cast<int64_t>(sizeof(R)))) {
            NoteReadFailed(dir);
            return false;
        }
        for (std::size_t r = 0; r < bytes; r += sizeof(R))
            if (match(block + r)) return true;
        done += records;
    }
    return false;
}

// True when some whole record of the lump holds value in its 16-bit field
// at offset field.
template <typename R>
bool AnyRecordHolds(const WadDirectory& dir, Span lump, std::size_t field, int16_t value) {
    return AnyRecordMatches<R>(
        dir, lump, [&](const unsigned char* r) { return ReadLe16(r + field) == value; });
}

const BossEnding* BossEndingOf(const char* level) {
    for (const BossEnding& ending : kBossEndings)
        if (NamesEqual(level, ending.level)) return &ending;
    return nullptr;
}

// The boss ending of the level that no DOOM 2 slot runs, or nullptr.
const BossEnding* LostEnding(const LevelNotes::Level& level, const WadDirectory& dir) {
    const BossEnding* ending = BossEndingOf(level.old_name);
    if (!ending) return nullptr;
    Span things{0, 0};
    Span sectors{0, 0};
    FindLevelLumps(dir, level.entry, &things, &sectors);
    if (!AnyRecordHolds<Thing>(dir, things, offsetof(Thing, type), ending->boss)) return nullptr;
    if (ending->needs_666 && !AnyRecordHolds<Sector>(dir, sectors, offsetof(Sector, tag), kBossTag))
        return nullptr;
    return ending;
}

bool SameSlot(const LevelNotes::Level& a, const LevelNotes::Level& b) {
    return a.entry >= 0 && b.entry >= 0 && MapSlot(a.new_name) > 0 &&
           NamesEqual(a.new_name, b.new_name);
}

// At the last of two or more levels on one MAPnn slot: names them all, in
// directory order.
void WarnSharedSlot(const LevelNotes& notes, const LevelNotes::Level& level) {
    if (&LevelOnSlot(notes, level) != &level) return;
    int sharing = 0;
    for (const LevelNotes::Level& other : notes.levels) sharing += SameSlot(level, other);
    if (sharing < 2) return;
    std::printf("\r\nWarning: %s holds ", level.new_name);
    int told = 0;
    ForEachInEntryOrder(notes.levels, [&](const LevelNotes::Level& other) {
        if (!SameSlot(level, other)) return;
        ++told;
        std::printf("%s%s", told == 1 ? "" : told == sharing ? " and " : ", ", other.old_name);
    });
    std::printf(": engines load the last\r\n");
}

void WarnLevel(const LevelNotes& notes, const LevelNotes::Level& level, const WadDirectory& dir) {
    if (NamesEqual(level.old_name, level.new_name)) {
        std::printf(
            "\r\nWarning: level %s keeps its DOOM 1 name, which DOOM 2 never loads: "
            "give it a MAPnn slot with a map-file pair\r\n",
            level.old_name);
        return;
    }
    const BossEnding* ending = LostEnding(level, dir);
    if (g_read_failed) return;
    if (ending)
        std::printf("\r\nWarning: level %s --> %s: in DOOM 2 %s%s\r\n", level.old_name,
                    level.new_name, ending->lost,
                    level.in_umapinfo ? "; with -u, UMAPINFO source ports run it" : "");
    if (const int slot = MapSlot(level.new_name); slot > kChocolateLastSlot)
        std::printf(
            "\r\nWarning: level %s --> %s: Chocolate Doom stops on that slot (Bad music number %d); Crispy Doom, dsda-doom and Woof play it\r\n",
            level.old_name, level.new_name, slot + 32);
    WarnSharedSlot(notes, level);
}

}  // namespace

void ClearLevelNotes(LevelNotes* notes) {
    g_read_failed = false;
    notes->carried_credit = false;
    notes->carried_interpic = false;
    notes->sky4_as_sky3 = false;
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
    ForEachInEntryOrder(notes.levels, [&](const LevelNotes::Level& level) {
        if (!g_read_failed) WarnLevel(notes, level, dir);
    });
    return g_read_failed ? 1 : 0;
}

bool WarningReadFailed() { return g_read_failed; }

bool IsDoom1LevelName(const char* name) { return LevelSlot(name) >= 0; }

int MapSlot(const char* name) {
    if (std::strlen(name) != 5) return 0;
    const char prefix[] = {name[0], name[1], name[2], '\0'};
    if (!NamesEqual(prefix, "MAP")) return 0;
    if (name[3] < '0' || name[3] > '9' || name[4] < '0' || name[4] > '9') return 0;
    return (name[3] - '0') * 10 + (name[4] - '0');
}

int FirstSlotPastChocolate(const LevelNotes& notes) {
    int first = 0;
    for (const LevelNotes::Level& level : notes.levels) {
        const int slot = level.entry >= 0 ? MapSlot(level.new_name) : 0;
        if (slot > kChocolateLastSlot && (first == 0 || slot < first)) first = slot;
    }
    return first;
}

void NoteLevelSkies(const LevelNotes& notes, bool umapinfo, LevelSkies* skies) {
    *skies = LevelSkies{};
    bool others = false;  // a level of another episode draws SKY3, or one of episode 4 does not
    bool slotted = false;
    for (int i = 0; i < kEpisodes * kMapsPerEpisode; ++i) {
        const LevelNotes::Level& level = notes.levels[i];
        const int slot = level.entry >= 0 ? MapSlot(level.new_name) : 0;
        if (slot == 0) continue;  // not played
        const int episode = i / kMapsPerEpisode + 1;
        const int sky = slot <= 11 ? 1 : slot <= 20 ? 2 : 3;  // G_InitNew
        if (!slotted) skies->looked_up[0] = skies->looked_up[1] = false;
        slotted = true;
        skies->looked_up[sky - 1] = true;
        if (episode == 4) skies->episode4 = true;
        if (episode == 4 ? sky != 3 : sky == 3 || (umapinfo && episode == 3)) others = true;
        if (episode == 4 || sky == episode) continue;
        int& first = skies->other_first[episode - 1];
        int& last = skies->other_last[episode - 1];
        if (first == 0 || slot < first) first = slot;
        if (slot > last) last = slot;
    }
    skies->sky3_episode4 = skies->episode4 && !others;
}

const LevelNotes::Level* FindNotedLevel(const LevelNotes& notes, const char* old_name) {
    int slot = LevelSlot(old_name);
    if (slot < 0 || notes.levels[slot].entry < 0) return nullptr;
    return &notes.levels[slot];
}

SpawnRule SpawnRuleOf(unsigned skill, bool netgame, bool nomonsters) {
    // sk_baby and sk_easy share bit 1, sk_hard and sk_nightmare bit 4;
    // G_InitNew plays a skill past sk_nightmare as sk_nightmare.
    constexpr uint16_t kSkillBits[] = {1, 1, 2, 4, 4};
    return {kSkillBits[skill < 4 ? skill : 4], netgame, nomonsters};
}

bool LevelSpawnsThing(const LevelNotes::Level& level, int16_t type, bool monster,
                      const SpawnRule& rule, const WadDirectory& dir) {
    constexpr int kMultiplayerOnly = 16;
    if (monster && rule.nomonsters) return false;
    Span things{0, 0};
    Span sectors{0, 0};
    FindLevelLumps(dir, level.entry, &things, &sectors);
    return AnyRecordMatches<Thing>(dir, things, [&](const unsigned char* r) {
        int when = ReadLe16(r + offsetof(Thing, when));
        return ReadLe16(r + offsetof(Thing, type)) == type && (when & rule.skill_bit) != 0 &&
               (rule.netgame || (when & kMultiplayerOnly) == 0);
    });
}

const char* LostBossEnding(const LevelNotes::Level& level, const WadDirectory& dir) {
    const BossEnding* ending = LostEnding(level, dir);
    return ending ? ending->boss_name : nullptr;
}

const LevelNotes::Level& LevelOnSlot(const LevelNotes& notes, const LevelNotes::Level& level) {
    const LevelNotes::Level* last = &level;
    for (const LevelNotes::Level& other : notes.levels)
        if (SameSlot(level, other) && other.entry > last->entry) last = &other;
    return *last;
}
