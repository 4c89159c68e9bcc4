#include "texture_limits.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "platform.h"
#include "pwad_layout.h"
#include "wad_directory.h"

namespace {

// Chocolate Doom reads these numbers as signed 16 bits: one past it is
// negative. DOOM 1 does the same (measured on the DOOM 1 input).
constexpr int32_t kSignedMax = 32767;
constexpr int32_t kNone = 0xFFFF;  // a linedef's missing side

enum Kind { kSidedefs, kLinedefs, kSegs, kKinds };
constexpr const char* kKindNames[kKinds] = {"sidedefs", "linedefs", "segs"};

struct Level {
    char name[kNameSize + 1] = "";
    bool past[kKinds] = {};
    int64_t counts[kKinds] = {};
};

// Calls visit(record) for each whole record of size bytes in the lump e
// names. Returns 0, or 1 after printing a failed read.
template <typename Visit>
int ForEachRecordOf(const Sources& s, const WadEntry& e, int32_t size, Visit visit) {
    static unsigned char block[kBlockBytes];
    const int64_t per_block = int64_t{kBlockBytes} / size;
    const int64_t count = e.length / size;
    for (int64_t done = 0; done < count; done += per_block) {
        const int64_t n = count - done < per_block ? count - done : per_block;
        if (e.start < 0 || !ReadAt(s.pwad.dir.file, block, static_cast<std::size_t>(n * size),
                                   e.start + done * size)) {
            PrintFileError(s.output);
            return 1;
        }
        for (int64_t i = 0; i < n; ++i) visit(block + i * size);
    }
    return 0;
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
    if (n == 0) return;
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
                return ForEachRecordOf(s, e, 14, [&](const unsigned char* r) {
                    for (int off : {10, 12}) {
                        const int32_t side = static_cast<uint16_t>(ReadLe16(r + off));
                        level.past[kSidedefs] |= side > kSignedMax && side != kNone;
                    }
                });
            }
            if (FieldIs(raw.name, "SEGS")) {
                level.counts[kSegs] = e.length / 12;
                return ForEachRecordOf(s, e, 12, [&](const unsigned char* r) {
                    level.past[kLinedefs] |= static_cast<uint16_t>(ReadLe16(r + 6)) > kSignedMax;
                });
            }
            if (FieldIs(raw.name, "SSECTORS"))
                return ForEachRecordOf(s, e, 4, [&](const unsigned char* r) {
                    const int32_t count = static_cast<uint16_t>(ReadLe16(r));
                    const int32_t first = static_cast<uint16_t>(ReadLe16(r + 2));
                    level.past[kSegs] |= count > 0 && first + count - 1 > kSignedMax;
                });
            return 0;
        });
    if (status == 0 && in_level) Report(c, level);
    return status;
}
