#include "texture_merge_room.h"

#include <cstdio>

#include "name_fold.h"
#include "name_table.h"
#include "wad_directory.h"

namespace {

enum Marker { kFStart, kFfStart, kFEnd, kFfEnd, kSStart, kSsStart, kSEnd, kSsEnd, kMarkers };
constexpr const char* kMarkerNames[kMarkers] = {"F_START", "FF_START", "F_END", "FF_END",
                                                "S_START", "SS_START", "S_END", "SS_END"};

int MarkerOf(uint64_t key) {
    for (int m = 0; m < kMarkers; ++m)
        if (key == KeyOf(kMarkerNames[m])) return m;
    return -1;
}

// One list -merge takes from the PWAD (its SetupList): from the first start
// marker (the second spelling only when the first is nowhere) to the first
// end marker found the same way, wherever it lies; none unless it follows.
struct List {
    int32_t first = 0;  // entries inside, by index
    int32_t count = 0;
};

List ListOf(const int32_t* at, Marker start, Marker start2, Marker end, Marker end2) {
    const int32_t a = at[start] >= 0 ? at[start] : at[start2];
    const int32_t b = at[end] >= 0 ? at[end] : at[end2];
    List l;
    if (a >= 0 && b > a) l = List{a + 1, b - a - 1};
    return l;
}

// The key the output's entry i, named field, has.
uint64_t OutputKey(const Check& c, int32_t i, const char* field) {
    const char* renamed = RenamedEntry(c, i, field);
    return renamed ? KeyOf(renamed) : FoldedKey(field);
}

}  // namespace

// Chocolate Doom's DoMerge (w_merge.c) allots as many entries as the files
// hold. It keeps the IWAD's, less each flat the PWAD's flat list names and
// each sprite lump no frame uses any more; puts both lists in the IWAD's
// sections; and walks the PWAD, where a start marker opens a section that
// the first end marker of either spelling closes, each lump of a section
// left out. A list that runs past the end marker closing the walk's section
// (FF_START, flats, FF_END, more lumps, then an F_END) is merged twice: as
// flats and as lumps. Measured: one entry past the room crashes -merge and
// Crispy Doom (corrupted size vs. prev_size), or, with one lump more in the
// file, hangs them; none past it plays. The PWAD's sprites are counted as
// new ones: frames that replace the IWAD's make fewer entries.
int CheckMergeRoom(Check* c) {
    const Sources& s = *c->s;
    int32_t at[kMarkers];
    for (int32_t& a : at) a = -1;
    int64_t left_out = 0;  // PWAD entries the walk leaves out
    int32_t second_s_start = -1;
    int32_t sprite_sections = 0;  // as the walk closes them
    enum { kNormal, kFlats, kSprites } section = kNormal;
    int status =
        ForEachEntryTold(s.pwad.dir, 0, s.pwad.dir.count, [&](int32_t i, const directory& e) {
            const int m = MarkerOf(OutputKey(*c, i, e.name));
            if (m == kSStart && at[m] >= 0 && second_s_start < 0) second_s_start = i;
            if (m >= 0 && at[m] < 0) at[m] = i;
            if (section == kNormal) {
                if (m == kFStart || m == kFfStart) section = kFlats;
                if (m == kSStart || m == kSsStart) section = kSprites;
                left_out += section != kNormal;
                return 0;
            }
            ++left_out;
            if (section == kFlats ? m == kFEnd || m == kFfEnd : m == kSEnd || m == kSsEnd) {
                sprite_sections += section == kSprites;
                section = kNormal;
            }
            return 0;
        });
    if (status != 0) return status;
    const List flats = ListOf(at, kFStart, kFfStart, kFEnd, kFfEnd);
    const List sprites = ListOf(at, kSStart, kSsStart, kSEnd, kSsEnd);
    // A second S_START in the sprite list lands inside the IWAD's section,
    // the last S_START: the sprite range starts after it, the IWAD's frames
    // before it lost (measured: S_START, the level, S_START, the imp's A
    // frames, SS_END crash -merge and stop Crispy Doom; with SS_START inside,
    // both play). Two sections the walk closes are told with the sprite rules.
    if (sprite_sections < 2 && second_s_start >= sprites.first &&
        second_s_start < sprites.first + sprites.count) {
        std::printf(
            "checking...  warning: %s's sprite list, as Chocolate Doom's -merge finds it (S_START "
            "to the first %s), holds a second S_START, which the merge puts inside the IWAD's "
            "sprite section as the last S_START: the engine's sprites then start after it, and "
            "Chocolate Doom -merge and Crispy Doom stop or crash (R_ProjectSprite: invalid sprite "
            "frame)\r\n",
            s.output, at[kSEnd] >= 0 ? "S_END" : "SS_END");
        NoteEngines(c, 1 << kChocolateMerge | 1 << kCrispy,
                    "stops or crashes (a second S_START in its sprite list)");
        ++c->warnings;
    }
    int64_t over = int64_t{flats.count} + sprites.count - left_out;
    if (flats.count == 0 || over <= 0) return 0;
    // The IWAD's flats that the PWAD's list names are left out.
    KeyTable names;
    if (!InitKeyTable(&names, static_cast<std::size_t>(flats.count))) return 1;
    status = ForEachEntryTold(s.pwad.dir, flats.first, flats.first + flats.count,
                              [&](int32_t i, const directory& e) {
                                  return PutKey(&names, OutputKey(*c, i, e.name), 1, true) ? 0 : 1;
                              });
    bool in_flats = false;
    if (status == 0)
        status =
            ForEachEntryTold(s.iwad.dir, 0, s.iwad.dir.count, [&](int32_t, const directory& e) {
                if (!in_flats) {
                    in_flats = FieldIs(e.name, "F_START");
                    return 0;
                }
                if (FieldIs(e.name, "F_END")) return 1 << 30;  // the walk leaves the section
                over -= FindKey(names, FoldedKey(e.name)) >= 0;
                return 0;
            });
    FreeKeyTable(&names);
    if (status != 0 && status != 1 << 30) return status;
    if (over <= 0) return 0;
    std::printf(
        "checking...  warning: %s's flat list, as Chocolate Doom's -merge finds it (%s to the "
        "first %s), runs past the end marker that closes its section: the lumps after that "
        "marker are merged as flats and as lumps, %lld entr%s more than -merge makes room for: "
        "Chocolate Doom -merge and Crispy Doom write past their directory's end (a crash, "
        "corrupted size vs. prev_size, or a hang)\r\n",
        s.output, at[kFStart] >= 0 ? "F_START" : "FF_START", at[kFEnd] >= 0 ? "F_END" : "FF_END",
        static_cast<long long>(over), over == 1 ? "y" : "ies");
    NoteEngines(c, 1 << kChocolateMerge | 1 << kCrispy,
                "crashes or hangs (its merged directory overflows)");
    ++c->warnings;
    return 0;
}
