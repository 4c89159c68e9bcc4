#include "texture_limits.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "platform.h"
#include "pwad_layout.h"
#include "texture_walk.h"
#include "wad_directory.h"

namespace {

// Chocolate Doom reads these numbers as signed 16 bits: one past it is
// negative. DOOM 1 does the same (measured on the DOOM 1 input).
constexpr int32_t kSignedMax = 32767;
constexpr int32_t kNone = 0xFFFF;  // a linedef's missing side

enum Kind { kSidedefs, kLinedefs, kSegs, kKinds };
constexpr const char* kKindNames[kKinds] = {"sidedefs", "linedefs", "segs"};

// Chocolate Doom stops a save past vanilla's buffer (Savegame buffer
// overrun); Crispy Doom and the source ports have no such limit.
constexpr int64_t kSaveLimit = 0x2c000;
constexpr int64_t kSaveStart = 52 + 280;  // the header, padded, and the one player
constexpr int64_t kMobjBytes = 154;
// The sector specials whose thinkers P_SpawnSpecials starts and a save
// holds, by the size of their record: the glow (28 bytes); the light flash
// and the strobes (36); the doors (40).
constexpr int kThinkerBytes[] = {28, 36, 40};
constexpr struct {
    int special;
    int size;  // into kThinkerBytes
} kSpecialThinkers[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {8, 0}, {10, 2}, {12, 1}, {13, 1}, {14, 2}};
// The things' skill bits: skills 1 and 2, skill 3, skills 4 and 5 (the classes).
constexpr int kSkillBits[] = {1, 2, 4};

struct Level {
    char name[kNameSize + 1] = "";
    bool past[kKinds] = {};
    int64_t counts[kKinds] = {};
    // What a save at the level's start holds.
    int64_t sectors = 0;
    int64_t lines = 0;
    int64_t sides = 0;         // the linedefs' sides that name a sidedef
    int64_t players = 0;       // player 1 starts: each spawns a thing
    int64_t things[3] = {};    // spawned in single play, per kSkillBits
    int64_t thinkers[3] = {};  // the specials' thinkers, per kThinkerBytes
};

// One record of a save: a class byte, padding to 4 bytes, its bytes.
int64_t SaveRecord(int64_t at, int64_t bytes) {
    at += 1;
    return (at + 3) / 4 * 4 + bytes;
}

// Where n records of those bytes from at end: after the first, each ends
// where the padding of the next starts alike, so each takes the same room.
int64_t SaveRecords(int64_t at, int64_t n, int64_t bytes) {
    if (n <= 0) return at;
    at = SaveRecord(at, bytes);
    return at + (n - 1) * (SaveRecord(at, bytes) - at);
}

// The bytes of a game saved at the level's start at skill class k, as
// G_DoSaveGame writes them (measured to the byte on E1M1).
int64_t SaveBytes(const Level& l, int k) {
    int64_t at = kSaveStart + l.sectors * 14 + l.lines * 6 + l.sides * 10;
    at = SaveRecords(at, l.players + l.things[k], kMobjBytes) + 1;  // and the end of the things
    for (int b = 0; b < 3; ++b) at = SaveRecords(at, l.thinkers[b], kThinkerBytes[b]);
    return at + 2;  // the end of the specials, the end of the file
}

void ReportSave(Check* c, const Level& l) {
    int64_t least = -1;
    int skills[5];
    int over = 0;
    for (int skill = 1; skill <= 5; ++skill) {
        const int64_t bytes = SaveBytes(l, skill < 3 ? 0 : skill == 3 ? 1 : 2);
        if (bytes <= kSaveLimit) continue;
        if (least < 0 || bytes < least) least = bytes;
        skills[over++] = skill;
    }
    if (over == 0) return;
    char which[32] = "at every skill";
    if (over < 5) {
        std::snprintf(which, sizeof which, "at skill%s ", over == 1 ? "" : "s");
        for (int i = 0; i < over; ++i) {
            std::size_t used = std::strlen(which);
            std::snprintf(which + used, sizeof which - used, "%s%d",
                          i == 0          ? ""
                          : i + 1 == over ? " and "
                                          : ", ",
                          skills[i]);
        }
    }
    std::printf(
        "checking...  warning: Chocolate Doom stops when a game on %s is saved (Savegame buffer "
        "overrun): a save at its start takes %lld bytes or more (%s), past the 180,224 of "
        "DOOM's save buffer (DOOM 1 the same): play it in a limit-removing port (dsda-doom, Woof "
        "and Crispy Doom save it)\r\n",
        l.name, static_cast<long long>(least), which);
    char how[kEngineLineSize];
    std::snprintf(how, sizeof how, "stops when a game on %s is saved%s%s (Savegame buffer overrun)",
                  l.name, over < 5 ? " " : "", over < 5 ? which : "");
    NoteEngines(c, kChocolate, how);
    ++c->warnings;
}

// ForEachRecord for visits that read every record: a lump that starts
// before the file does is a failed read.
template <typename Visit>
int ForEachRecordOf(const Sources& s, const directory& raw, int64_t size, Visit visit) {
    if (ReadLe32(raw.start) < 0 && ReadLe32(raw.length) >= size) {
        PrintFileError(s.output);
        return 1;
    }
    return ForEachRecord(s, raw, size, [&](const unsigned char* r) {
        visit(r);
        return true;
    });
}

void Report(Check* c, const Level& l) {
    char what[96] = "";
    char how[kEngineLineSize];
    int n = 0;
    for (int k = 0; k < kKinds; ++k) {
        if (!l.past[k]) continue;
        std::size_t used = std::strlen(what);
        std::snprintf(what + used, sizeof what - used, "%s%s (%lld)", n++ ? ", " : "",
                      kKindNames[k], static_cast<long long>(l.counts[k]));
    }
    if (n == 0) {
        ReportSave(c, l);
        return;
    }
    // Measured: 65,535 sidedefs, linedefs or segs numbered past 32,767 crash it,
    // with -file and -merge, and DOOM 1 on the input; one seg past it plays.
    std::printf(
        "checking...  warning: Chocolate Doom reads the numbers of %s signed, and it numbers %s "
        "past 32,767: a crash or garbage (DOOM 1 the same): play it in a limit-removing port "
        "(dsda-doom, Woof and Crispy Doom play it)\r\n",
        l.name, what);
    std::snprintf(how, sizeof how, "crashes or draws garbage on %s (%.64s past 32,767)", l.name,
                  what);
    NoteEngines(c, kChocolate, how);
    ++c->warnings;
    ReportSave(c, l);
}

}  // namespace

// A negative entry count reads as no entries in the conversion; no engine
// reads it so.
void CheckHeader(Check* c) {
    if (c->s->header_count >= 0) return;
    std::printf(
        "checking...  %s's header gives a negative entry count (%ld): Chocolate Doom stops (Failed "
        "to allocate array for lumps from new file), dsda-doom stops (Z_Malloc: Failure trying to "
        "allocate), Woof stops (Error reading lump directory), Crispy Doom stops as Chocolate Doom does\r\n",
        c->s->output, static_cast<long>(c->s->header_count));
    ++c->fatal;
}

int CheckLevelLimits(Check* c) {
    const Sources& s = *c->s;
    Level level;
    bool in_level = false;
    char last[kNameSize + 1] = "";  // the last entry that is no level lump
    int status =
        ForEachEntryTold(s.pwad.dir, 0, s.pwad.dir.count, [&](int32_t, const directory& raw) {
            if (!IsLevelLump(raw.name)) {
                if (in_level) Report(c, level);
                in_level = false;
                TakeName(raw.name, last);
                return 0;
            }
            if (!in_level) {
                level = Level{};
                std::memcpy(level.name, last, sizeof last);
                in_level = true;
            }
            const WadEntry e = DecodeEntry(raw);
            if (FieldIs(raw.name, "SIDEDEFS")) level.counts[kSidedefs] = e.length / 30;
            if (FieldIs(raw.name, "LINEDEFS")) {
                level.counts[kLinedefs] = e.length / 14;
                level.lines = e.length / 14;
                return ForEachRecordOf(s, raw, 14, [&](const unsigned char* r) {
                    for (int off : {10, 12}) {
                        const int32_t side = static_cast<uint16_t>(ReadLe16(r + off));
                        level.past[kSidedefs] |= side > kSignedMax && side != kNone;
                        level.sides += side != kNone;
                    }
                });
            }
            if (FieldIs(raw.name, "SECTORS")) {
                level.sectors = e.length / 26;
                return ForEachRecordOf(s, raw, 26, [&](const unsigned char* r) {
                    const int special = static_cast<int16_t>(ReadLe16(r + 22));
                    for (const auto& t : kSpecialThinkers)
                        if (t.special == special) ++level.thinkers[t.size];
                });
            }
            if (FieldIs(raw.name, "THINGS"))
                return ForEachRecordOf(s, raw, 10, [&](const unsigned char* r) {
                    // P_SpawnMapThing: player 1's starts each spawn one; the
                    // other players' and deathmatch starts none; the rest by
                    // the single-play and skill bits.
                    const int type = static_cast<int16_t>(ReadLe16(r + 6));
                    const int options = static_cast<int16_t>(ReadLe16(r + 8));
                    if (type == 1) ++level.players;
                    if (type <= 4 || type == 11 || (options & 16)) return;
                    for (int k = 0; k < 3; ++k) level.things[k] += (options & kSkillBits[k]) != 0;
                });
            if (FieldIs(raw.name, "SEGS")) {
                level.counts[kSegs] = e.length / 12;
                return ForEachRecordOf(s, raw, 12, [&](const unsigned char* r) {
                    level.past[kLinedefs] |= static_cast<uint16_t>(ReadLe16(r + 6)) > kSignedMax;
                });
            }
            if (FieldIs(raw.name, "SSECTORS"))
                return ForEachRecordOf(s, raw, 4, [&](const unsigned char* r) {
                    const int32_t count = static_cast<uint16_t>(ReadLe16(r));
                    const int32_t first = static_cast<uint16_t>(ReadLe16(r + 2));
                    level.past[kSegs] |= count > 0 && first + count - 1 > kSignedMax;
                });
            return 0;
        });
    if (status == 0 && in_level) Report(c, level);
    return status;
}
