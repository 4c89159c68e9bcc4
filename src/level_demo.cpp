#include "level_demo.h"

#include <cstdio>
#include <cstring>

#include "level_warnings.h"
#include "name_fold.h"
#include "name_index.h"
#include "platform.h"
#include "pwad_layout.h"
#include "wad_directory.h"

namespace {

constexpr unsigned char kVersion19 = 109;
constexpr int16_t kLostSoul = 3006;

// The demos a DOOM 2 v1.9 engine refuses ("Demo is from a different game
// version"), and the Chocolate Doom -gameversion that plays each, if any.
struct OldVersion {
    unsigned char first, last;  // the first byte
    const char* release;
    const char* option;
};

// The ranges must not overlap, as the first match wins. The row starting at 0 also marks the
// headers without a version byte: Judge tests first == 0 to choose the layout, so no other row may
// start there.
constexpr OldVersion kOldVersions[] = {
    {0, 4, "v1.2 or older", "1.2"},  // the first byte is the skill
    {104, 104, "v1.4", nullptr},    {105, 105, "v1.5", nullptr}, {106, 106, "v1.666", "1.666"},
    {107, 107, "v1.7", "1.7"},      {108, 108, "v1.8", "1.8"},
};

// Null covers both 109 and a byte in no range, such as 50 or 110; Judge compares with kVersion19
// to tell the two apart.
const OldVersion* OldVersionOf(unsigned char version) {
    for (const OldVersion& old : kOldVersions)
        if (version >= old.first && version <= old.last) return &old;
    return nullptr;
}

// The fields both header layouts hold, read by Header's offsets; returns the
// episode, which only names the level.
template <typename Header>
unsigned ReadCommonFields(const unsigned char* bytes, DemoNotes::Demo* demo) {
    demo->skill = bytes[offsetof(Header, skill)];
    demo->map = bytes[offsetof(Header, map)];
    demo->netgame = bytes[offsetof(Header, playeringame) + 1] != 0;
    return bytes[offsetof(Header, episode)];
}

// Decides what a header read into bytes (the first min(length, 13) bytes of
// the lump) is, and for a known version, its game, level and slot.
void Judge(const unsigned char* bytes, int32_t length, DemoNotes::Demo* demo) {
    demo->version = length > 0 ? bytes[0] : 0;
    const OldVersion* old = length > 0 ? OldVersionOf(bytes[0]) : nullptr;
    demo->old_layout = old && old->first == 0;
    int32_t needs = demo->old_layout ? int32_t{sizeof(OldDemoHeader)} : int32_t{sizeof(DemoHeader)};
    if (length <= 0 || ((old || bytes[0] == kVersion19) && length < needs)) {
        demo->kind = DemoKind::kTooShort;
        return;
    }
    if (!old && bytes[0] != kVersion19) {
        demo->kind = DemoKind::kUnknown;
        return;
    }
    const unsigned episode = demo->old_layout ? ReadCommonFields<OldDemoHeader>(bytes, demo)
                                              : ReadCommonFields<DemoHeader>(bytes, demo);
    if (!demo->old_layout) demo->nomonsters = bytes[offsetof(DemoHeader, nomonsters)] != 0;
    // Byte values up to 255 still make a name of at most 8 characters.
    std::snprintf(demo->level, sizeof demo->level, "E%uM%u", episode, unsigned{demo->map});
    const MappingStruct* pair = FindField(ChgDirIndex, demo->level);
    demo->kind = pair && MapSlot(pair->wad2) ? DemoKind::kSlot : DemoKind::kNoSlot;
    if (demo->kind == DemoKind::kSlot) std::memcpy(demo->slot, pair->wad2, sizeof demo->slot);
}

// Writes episode 1 and the slot's map into the header of a kSlot demo (only
// when they differ) and prints the progress line. Returns 0, or 1 when the
// header could not be read or written.
int PointAtSlot(DiskFile* wad, const DemoNotes::Demo& demo) {
    // The vanilla engines read the header's bytes in order; the oldest has
    // no version byte in front.
    const std::size_t episode =
        demo.old_layout ? offsetof(OldDemoHeader, episode) : offsetof(DemoHeader, episode);
    // The map byte follows the episode byte in both layouts, so one two-byte access serves both.
    // For a demo starting at 1000 it covers 1002 and 1003 with the v1.9 layout, 1001 and 1002 with
    // the old one.
    const int64_t at = int64_t{demo.start} + static_cast<int64_t>(episode);
    unsigned char have[2];
    if (!ReadAt(wad, have, sizeof have, at)) return 1;
    // DOOM 2 ignores the episode; 1 is what its own demos hold.
    const unsigned char want[2] = {1, static_cast<unsigned char>(MapSlot(demo.slot))};
    // A header that already holds the wanted bytes is not written, yet its progress line is still
    // printed.
    if (std::memcmp(have, want, sizeof want) != 0 && !WriteAt(wad, want, sizeof want, at)) return 1;
    std::printf("converting...   %s: %s --> %s\r\n", demo.name, demo.level, demo.slot);
    return 0;
}

void WarnVersion(const DemoNotes::Demo& demo) {
    const OldVersion* old = OldVersionOf(demo.version);
    if (!old) return;
    // dsda-doom takes a first byte of 0-4 for a skill only while the map
    // byte is below 10 (measured: "Unrecognised demo format." on MAP10 on).
    const bool refused_by_dsda =
        demo.old_layout && demo.kind == DemoKind::kSlot && MapSlot(demo.slot) >= 10;
    if (old->option)
        std::printf(
            "\r\nWarning: demo %s is a DOOM %s demo (first byte %u), which a DOOM 2 v1.9 engine refuses (Demo is from a different game version): Chocolate Doom plays it with -gameversion %s%s\r\n",
            demo.name, old->release, unsigned{demo.version}, old->option,
            refused_by_dsda
                ? "; dsda-doom refuses it on MAP10 and later (Unrecognised demo format.)"
                : "");
    else
        std::printf(
            "\r\nWarning: demo %s is a DOOM %s demo (first byte %u), which a DOOM 2 v1.9 engine refuses (Demo is from a different game version): dsda-doom plays it; no -gameversion of Chocolate Doom does\r\n",
            demo.name, old->release, unsigned{demo.version});
}

// The monsters a DOOM 1 game never spawns from a level's things and DOOM 2
// does (measured in Chocolate Doom, Crispy Doom, dsda-doom and Woof).
struct Doom2Monster {
    int16_t type;
    const char* plural;
};

constexpr Doom2Monster kDoom2Monsters[] = {
    {64, "Arch-viles"},   {65, "Chaingunners"}, {66, "Revenants"},       {67, "Mancubi"},
    {68, "Arachnotrons"}, {69, "Hell Knights"}, {71, "Pain Elementals"}, {84, "Wolfenstein SS"},
};

void WarnDoom2Monsters(const DemoNotes::Demo& demo, const LevelNotes::Level& level,
                       const SpawnRule& spawns, const WadDirectory& dir) {
    const Doom2Monster* found[sizeof kDoom2Monsters / sizeof kDoom2Monsters[0]];
    int count = 0;
    for (const Doom2Monster& m : kDoom2Monsters)
        if (!WarningReadFailed() && LevelSpawnsThing(level, m.type, true, spawns, dir))
            found[count++] = &m;
    if (count == 0 || WarningReadFailed()) return;
    std::printf("\r\nWarning: demo %s plays %s --> %s, whose ", demo.name, demo.level, demo.slot);
    for (int i = 0; i < count; ++i)
        std::printf("%s%s", i == 0 ? "" : i + 1 == count ? " and " : ", ", found[i]->plural);
    std::printf(" a DOOM 1 game never spawns and DOOM 2 does: in DOOM 2 it goes out of sync\r\n");
}

// The slot's words for a slot past MAP32: which engines play it.
void WarnPast32(const DemoNotes::Demo& demo) {
    const unsigned slot = static_cast<unsigned>(MapSlot(demo.slot));
    if (slot <= 32) return;
    std::printf("\r\nWarning: demo %s plays %s --> %s, a slot past DOOM 2's 32%s: ", demo.name,
                demo.level, demo.slot, demo.umapinfo_slot ? " that -u gives for source ports" : "");
    if (slot <= unsigned{kChocolateLastSlot})
        std::printf("Chocolate Doom, Crispy Doom, dsda-doom and Woof play it there\r\n");
    else
        std::printf(
            "Crispy Doom, dsda-doom and Woof play it there; Chocolate Doom stops before its first tic (Bad music number %u)\r\n",
            slot + 32);
}

// The warnings for a demo pointed at a slot whose level this PWAD holds.
void WarnLevelPlayed(const DemoNotes::Demo& demo, const LevelNotes& levels,
                     const LevelNotes::Level& level, const DemoRun& run, const WadDirectory& dir) {
    WarnPast32(demo);
    const LevelNotes::Level& loaded = LevelOnSlot(levels, level);
    if (&loaded != &level)
        std::printf(
            "\r\nWarning: demo %s plays %s --> %s, where engines load %s, the last level on that slot: in DOOM 2 it plays %s, out of sync\r\n",
            demo.name, demo.level, demo.slot, loaded.old_name, loaded.old_name);
    const SpawnRule spawns = SpawnRuleOf(demo.skill, demo.netgame, demo.nomonsters);
    if (run.shotguns && LevelSpawnsThing(level, kSuperShotgun, false, spawns, dir))
        std::printf(
            "\r\nWarning: demo %s plays %s --> %s, whose Shotguns -s made Super Shotguns: in DOOM 2 it goes out of sync once the player picks one up; converted without -s it stays in sync\r\n",
            demo.name, demo.level, demo.slot);
    // The Ultimate Doom and Final Doom bounce a charging Lost Soul off
    // floors and ceilings; DOOM 2 v1.9 does not. Demos before v1.9 are
    // older than the bounce.
    if (demo.version == kVersion19 && !(run.iwad && IsFinalDoomIwad(run.iwad)) &&
        LevelSpawnsThing(level, kLostSoul, true, spawns, dir))
        std::printf(
            "\r\nWarning: demo %s plays %s --> %s, whose Lost Souls a DOOM 1 with four episodes moves otherwise: a demo recorded there goes out of sync in DOOM 2 if a charging one hits a floor or ceiling, unless played with -gameversion ultimate (Chocolate Doom) or -complevel 3 (dsda-doom, Woof)\r\n",
            demo.name, demo.level, demo.slot);
    WarnDoom2Monsters(demo, level, spawns, dir);
    if (const char* boss = LostBossEnding(level, dir)) {
        if (!run.umapinfo)
            std::printf(
                "\r\nWarning: demo %s plays %s --> %s, whose boss ending DOOM 2 does not run: it goes out of sync once the last %s dies; with -u, UMAPINFO source ports run it\r\n",
                demo.name, demo.level, demo.slot, boss);
        else
            std::printf(
                "\r\nWarning: demo %s plays %s --> %s, whose boss ending only UMAPINFO source ports such as dsda-doom and Woof run: in Chocolate Doom and Crispy Doom, which read no UMAPINFO, it goes out of sync once the last %s dies\r\n",
                demo.name, demo.level, demo.slot, boss);
    }
}

// The level a demo of a level the PWAD lacks meets on its slot: another of
// the PWAD's that the map file put there, or nullptr for the IWAD's.
const LevelNotes::Level* LevelOnSlotName(const LevelNotes& levels, const char* slot) {
    const LevelNotes::Level* last = nullptr;
    for (const LevelNotes::Level& other : levels.levels)
        if (other.entry >= 0 && NamesEqual(other.new_name, slot) &&
            (!last || other.entry > last->entry))
            last = &other;
    return last;
}

// The slot -u would give a level of the PWAD that got none, or 0.
int UmapinfoSlotOf(const LevelNotes& levels, const char* level_name) {
    const LevelNotes::Level* level = FindNotedLevel(levels, level_name);
    // PlanUmapinfo's rule: E4M6-E4M9 under their DOOM 1 names.
    if (!level || !NamesEqual(level->old_name, level->new_name) || level->old_name[1] != '4' ||
        level->old_name[3] < '6')
        return 0;
    char slot[kNameSize + 1];
    std::snprintf(slot, sizeof slot, "MAP%02d", 27 + (level->old_name[3] - '0'));
    return LevelOnSlotName(levels, slot) ? 0 : MapSlot(slot);
}

void WarnDemo(const DemoNotes::Demo& demo, int number, const LevelNotes& levels, const DemoRun& run,
              const WadDirectory& dir) {
    switch (demo.kind) {
        case DemoKind::kTooShort:
            std::printf(
                "\r\nWarning: demo %s is too short for its header (%ld bytes): left as it is\r\n",
                demo.name, static_cast<long>(demo.length));
            break;
        case DemoKind::kUnknown:
            std::printf(
                "\r\nWarning: demo %s has version byte %u, which lumport does not know: left as it is\r\n",
                demo.name, unsigned{demo.version});
            break;
        case DemoKind::kNoSlot: {
            WarnVersion(demo);
            // The engine takes a map below 1 as 1.
            const unsigned plays = demo.map < 1 ? 1u : unsigned{demo.map};
            if (!IsDoom1LevelName(demo.level)) {
                // DOOM 1 engines disagree on what such a header loads
                // (Chocolate Doom E0M3 as E4M3, dsda-doom as E1M3): no
                // level to give a slot.
                std::printf(
                    "\r\nWarning: demo %s plays %s, which is no DOOM 1 level: left as it is; a DOOM 2 engine loads MAP%02u for it\r\n",
                    demo.name, demo.level, plays);
                break;
            }
            const int u_slot = run.umapinfo ? 0 : UmapinfoSlotOf(levels, demo.level);
            std::printf(
                "\r\nWarning: demo %s plays %s, which got no MAPnn slot: in DOOM 2 it plays MAP%02u instead; give %s a slot with a map-file pair",
                demo.name, demo.level, plays, demo.level);
            if (u_slot) std::printf(", or convert with -u, which gives it MAP%02d", u_slot);
            std::printf("\r\n");
            break;
        }
        case DemoKind::kSlot:
            WarnVersion(demo);
            if (const LevelNotes::Level* level = FindNotedLevel(levels, demo.level))
                WarnLevelPlayed(demo, levels, *level, run, dir);
            else if (const LevelNotes::Level* other = LevelOnSlotName(levels, demo.slot))
                std::printf(
                    "\r\nWarning: demo %s plays %s --> %s, which this PWAD does not hold: in DOOM 2 it plays %s, which the map file puts on %s, out of sync\r\n",
                    demo.name, demo.level, demo.slot, other->old_name, demo.slot);
            else
                std::printf(
                    "\r\nWarning: demo %s plays %s --> %s, which this PWAD does not hold: in DOOM 2 it plays the IWAD's %s, out of sync\r\n",
                    demo.name, demo.level, demo.slot, demo.slot);
            break;
    }
    if (number == 4 && !WarningReadFailed())
        std::printf(
            "\r\nWarning: demo %s is never played by the DOOM 2 title loops of Chocolate Doom and Woof, which play DEMO1 to DEMO3 only; Crispy Doom's and dsda-doom's, and Chocolate Doom's with -gameversion ultimate, play DEMO4 too\r\n",
            demo.name);
}

}  // namespace

int DemoNumber(uint64_t key) {
    constexpr uint64_t kKeys[DemoNotes::kDemos] = {KeyOf("DEMO1"), KeyOf("DEMO2"), KeyOf("DEMO3"),
                                                   KeyOf("DEMO4"), KeyOf("DEMO5"), KeyOf("DEMO6"),
                                                   KeyOf("DEMO7"), KeyOf("DEMO8"), KeyOf("DEMO9")};
    for (int n = 0; n < DemoNotes::kDemos; ++n)
        if (key == kKeys[n]) return n + 1;
    return 0;
}

// Only entry is reset; ConvertDemo replaces the whole record when it meets the demo.
void ClearDemoNotes(DemoNotes* notes) {
    for (DemoNotes::Demo& demo : notes->demos) demo.entry = -1;
}

int ConvertDemo(DiskFile* wad, int32_t entry, int number, const char* name, int32_t start,
                int32_t length, DemoNotes* notes) {
    DemoNotes::Demo& demo = notes->demos[number - 1];
    // A second DEMO1 overwrites the record of the first, whose header has by then been converted
    // in the file as well.
    demo = DemoNotes::Demo{};  // names NUL-filled: a lookup reads all 8 bytes
    demo.entry = entry;
    std::strncpy(demo.name, name, kNameSize);
    demo.name[kNameSize] = '\0';
    demo.start = start;
    demo.length = length;
    unsigned char header[sizeof(DemoHeader)];
    // Reads at most 13 bytes and never past the lump: a length of 7 reads 7, a negative one reads
    // nothing and is judged too short.
    std::size_t got = length < int32_t{sizeof header}
                          ? static_cast<std::size_t>(length > 0 ? length : 0)
                          : sizeof header;
    if (got > 0 && !ReadAt(wad, header, got, start)) return 1;
    Judge(header, length, &demo);
    // A demo left alone is not a failure: it returns 0 and its kind is told later by WarnDemos.
    return demo.kind == DemoKind::kSlot ? PointAtSlot(wad, demo) : 0;
}

int PointDemosAtUmapinfoSlots(DiskFile* wad, const LevelNotes& levels, DemoNotes* notes) {
    int status = 0;
    ForEachInEntryOrder(notes->demos, [&](const DemoNotes::Demo& noted) {
        // The callback gets a const record, so its position in the array leads back to the
        // writable one.
        DemoNotes::Demo& demo = notes->demos[&noted - notes->demos];
        const LevelNotes::Level* level = FindNotedLevel(levels, demo.level);
        // The loop cannot be left early, so a failed write is remembered in status and turns the
        // remaining calls into no-ops.
        if (status != 0 || demo.kind != DemoKind::kNoSlot || !level || !level->umapinfo_slot)
            return;
        // The slot must be filled in before PointAtSlot, which takes the map byte from it. A demo
        // of E4M6 moved to MAP33 gets episode 1 and map 33.
        std::memcpy(demo.slot, level->new_name, sizeof demo.slot);
        demo.kind = DemoKind::kSlot;
        demo.umapinfo_slot = true;
        status = PointAtSlot(wad, demo);
    });
    return status;
}

// Compares only what follows the last slash or backslash, so wads/TNT.WAD matches and
// wads/my-tnt.wad does not. The path must not be null; WarnLevelPlayed checks that first.
bool IsFinalDoomIwad(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return NamesEqual(base, "tnt.wad") || NamesEqual(base, "plutonia.wad");
}

int WarnDemos(const DemoNotes& demos, const LevelNotes& levels, const DemoRun& run,
              const WadDirectory& dir) {
    ForEachInEntryOrder(demos.demos, [&](const DemoNotes::Demo& demo) {
        // Once a read has failed, later demos are passed over, and the return value below reports
        // the failure.
        if (!WarningReadFailed())
            WarnDemo(demo, static_cast<int>(&demo - demos.demos) + 1, levels, run, dir);
    });
    return WarningReadFailed() ? 1 : 0;
}
