// The flat and sprite range reader of -t on any two directories. The first
// byte gives how many 8-byte names make the IWAD's directory; the PWAD's
// takes the rest. Each lump is one byte long. The reader must decide the
// same on the same names, rename only F_START (to FF_START) and FF_END (to
// F_END), leave the IWAD's F_START the last one once it renames, put every
// flat of -file's range between the markers it found, and give each engine
// stop as a whole line that starts with the engine's function, or none. A
// section it calls open starts at a start marker that no end marker of its
// kind follows, the level it names after it is a name of the directory, and
// a stray S_END makes -merge stop as -file does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "texture_ranges.h"
#include "name_index.h"

namespace {

std::vector<directory> Entries(const uint8_t* data, std::size_t count) {
    std::vector<directory> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::memset(&out[i], 0, sizeof out[i]);
        std::memcpy(out[i].name, data + 8 * i, 8);
        out[i].length[0] = 1;
    }
    return out;
}

uint64_t Key(const char* name) {
    char field[8] = {};
    std::memcpy(field, name, std::strlen(name));
    return FoldedKey(field);
}

void CheckLine(const char* line, const char* what) {
    const void* end = std::memchr(line, '\0', kEngineLineSize);
    if (!end) Fail("an engine line is not ended", what);
    if (line[0] && std::strncmp(line, "R_", 2) != 0) Fail("an engine line is no engine call", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t names = (size - 1) / 8;
    const std::size_t iwad_count = data[0] < names ? data[0] : names;
    std::vector<directory> iwad = Entries(data + 1, iwad_count);
    std::vector<directory> pwad = Entries(data + 1 + 8 * iwad_count, names - iwad_count);
    const LumpNames i{iwad.data(), static_cast<int32_t>(iwad.size())};
    const LumpNames p{pwad.data(), static_cast<int32_t>(pwad.size())};

    FlatRanges r, again;
    ReadFlatRanges(i, p, &r);
    ReadFlatRanges(i, p, &again);
    if (r.renames != again.renames || r.first != again.first || r.last != again.last ||
        r.merge_first != again.merge_first || r.merge_last != again.merge_last ||
        r.iwad_flats != again.iwad_flats)
        Fail("two readings of the flats differ");
    std::vector<uint64_t> after;  // the joined directory's names after the renames
    for (const directory& e : iwad) after.push_back(FoldedKey(e.name));
    for (int32_t k = 0; k < p.count; ++k) {
        const char* to = RenamedMarker(r, p, k);
        uint64_t from = FoldedKey(pwad[static_cast<std::size_t>(k)].name);
        if (to && !((from == Key("F_START") && std::strcmp(to, "FF_START") == 0) ||
                    (from == Key("FF_END") && std::strcmp(to, "F_END") == 0)))
            Fail("a rename of another name", to);
        after.push_back(to ? Key(to) : from);
    }
    int64_t last_start = -1, last_end = -1;
    for (std::size_t k = 0; k < after.size(); ++k) {
        if (after[k] == Key("F_START")) last_start = static_cast<int64_t>(k);
        if (after[k] == Key("F_END")) last_end = static_cast<int64_t>(k);
    }
    if ((r.renames & kRenameStart) && last_start >= static_cast<int64_t>(iwad.size()))
        Fail("the last F_START is still the PWAD's");
    if (r.first != (last_start < 0 ? -1 : last_start + 1) ||
        r.last != (last_end < 0 ? -2 : last_end - 1))
        Fail("-file's flats are not those between the last markers");
    for (int64_t n = 0; n < static_cast<int64_t>(after.size()); ++n)
        if ((n >= r.first && n <= r.last) != (PlaceOfFlat(r, n) == FlatPlace::kFile))
            Fail("a flat's place disagrees with the range");

    MarkerFaults f, f2;
    if (!FindMarkerFaults(r, p, &f) || !FindMarkerFaults(r, p, &f2))
        Fail("a directory in memory failed");
    if (f.open != f2.open || f.open_sprites != f2.open_sprites || f.stray_s_end != f2.stray_s_end ||
        std::strcmp(f.marker, f2.marker) != 0 || std::strcmp(f.level, f2.level) != 0)
        Fail("two readings of the markers differ");
    if (f.open >= 0) {
        const std::size_t at = iwad.size() + static_cast<std::size_t>(f.open);
        const uint64_t k = after[at];
        const bool sprites = k == Key("S_START") || k == Key("SS_START");
        if (!sprites && k != Key("F_START") && k != Key("FF_START"))
            Fail("an open section at no start marker", f.marker);
        if (sprites != f.open_sprites) Fail("an open section of the other kind");
        if (Key(f.marker) != k) Fail("the open marker's name is not the entry's");
        for (std::size_t n = at + 1; n < after.size(); ++n)
            if (sprites ? after[n] == Key("S_END") || after[n] == Key("SS_END")
                        : after[n] == Key("F_END") || after[n] == Key("FF_END"))
                Fail("a section called open is closed");
    } else if (f.level[0]) {
        Fail("a level named after no open section");
    }
    if (f.level[0]) {
        bool named = false;
        for (std::size_t n = iwad.size(); n < after.size(); ++n)
            named = named || after[n] == Key(f.level);
        if (!named) Fail("the level after an open section is no entry", f.level);
    }
    bool any_s_end = false;
    for (std::size_t n = iwad.size(); n < after.size(); ++n)
        any_s_end = any_s_end || after[n] == Key("S_END");
    if (f.stray_s_end && !any_s_end) Fail("a stray S_END where there is none");

    SpriteVerdict v, v2;
    if (!JudgeSprites(i, p, f.stray_s_end, &v) || !JudgeSprites(i, p, f.stray_s_end, &v2))
        Fail("out of memory");
    CheckLine(v.file, "-file");
    CheckLine(v.merge, "-merge");
    if (std::strcmp(v.file, v2.file) != 0 || std::strcmp(v.merge, v2.merge) != 0 ||
        v.file_ignores_own != v2.file_ignores_own)
        Fail("two readings of the sprites differ");
    if (f.stray_s_end && std::strcmp(v.file, v.merge) != 0)
        Fail("-merge keeps a stray S_END yet stops otherwise than -file");
    return 0;
}
