/*
 * Builds a small IWAD in memory from the bottom up: texture records are joined into a TEXTURE1
 * lump, patch names into PNAMES, and both go with placeholder lumps through BuildPwad. Patches
 * refer to PNAMES by position, so the numbers in IwadRecords and the name list in Iwad must change
 * together. The switch texture names come from a data file in the source tree, which has to be
 * readable when the tests run.
 */
#include "iwad_fixture.h"

#include <sstream>
#include <utility>

Bytes TexRecord(const Bytes& name, int width, int height, const std::vector<Patch>& patches) {
    // A record is 22 bytes plus 10 for each patch, so one patch makes 32.
    Bytes r = Name8(name) + Le32(0) + Le16(width) + Le16(height) + Le32(0) +
              Le16(static_cast<int>(patches.size()));
    for (const Patch& p : patches) r += Le16(p.x) + Le16(p.y) + Le16(p.number) + Le16(1) + Le16(0);
    return r;
}

Bytes TextureLump(const std::vector<Bytes>& records) {
    Bytes offsets;
    Bytes body;
    // Offsets count from the start of the lump, past the count and the offset table: two 32-byte
    // records get 12 and 44.
    const size_t first = 4 + 4 * records.size();
    for (const Bytes& r : records) {
        offsets += Le32(static_cast<int64_t>(first + body.size()));
        body += r;
    }
    return Le32(static_cast<int64_t>(records.size())) + offsets + body;
}

Bytes PnamesLump(const std::vector<Bytes>& names) {
    Bytes b = Le32(static_cast<int64_t>(names.size()));
    for (const Bytes& n : names) b += Name8(n);
    return b;
}

Bytes WithType(Bytes wad, const char* type) { return Patched(std::move(wad), 0, type); }

const std::vector<Bytes>& SwitchTextures() {
    // Read on the first call and kept, so the returned reference stays good for later callers.
    static const std::vector<Bytes> names = [] {
        std::vector<Bytes> out;
        std::istringstream lines(ReadFile(LUMPORT_SOURCE_DIR "/tests/data/doom2-textures.tsv"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("SW1", 0) == 0 || line.rfind("SW2", 0) == 0)
                out.push_back(line.substr(0, line.find('\t')));
        return out;
    }();
    return names;
}

std::vector<Bytes> IwadRecords(const char* leave_out) {
    std::vector<Bytes> t = {TexRecord("AASHITTY", 64, 64, {{0, 0, 0}})};
    // Only switch textures are checked against leave_out; naming a sky or STARTAN3 removes
    // nothing.
    for (const Bytes& sw : SwitchTextures())
        if (sw != leave_out) t.push_back(TexRecord(sw, 64, 128, {{0, 0, 0}}));
    for (const char* sky : {"SKY1", "SKY2", "SKY3"})
        t.push_back(TexRecord(sky, 256, 128, {{0, 0, 1}}));
    t.push_back(TexRecord("STARTAN3", 64, 128, {{0, 0, 2}}));
    for (const char* f : {"BFALL1", "BFALL2", "BFALL3", "BFALL4"})
        t.push_back(TexRecord(f, 64, 128, {{0, 0, 3}}));
    return t;
}

Bytes Iwad(const char* leave_out, const std::vector<Bytes>& more,
           const std::vector<LumpSpec>& extra) {
    std::vector<Bytes> records = IwadRecords(leave_out);
    // Appended last, so the built-in textures keep their indices.
    records.insert(records.end(), more.begin(), more.end());
    std::vector<LumpSpec> lumps = {{"MAP01", ""},
                                   {"TEXTURE1", TextureLump(records)},
                                   {"PNAMES", PnamesLump({"WALLP", "SKYP", "STARTP", "BFALLP"})},
                                   {"WALLP", "p"},
                                   {"SKYP", "p"},
                                   {"STARTP", "p"},
                                   {"BFALLP", "p"}};
    // Added before S_START, so extra lumps lie outside the sprite and flat markers and start at
    // directory entry 7.
    lumps.insert(lumps.end(), extra.begin(), extra.end());
    for (const LumpSpec& l : std::vector<LumpSpec>{{"S_START", ""},
                                                   {"TROOA0", "t"},
                                                   {"PISGA0", "p"},
                                                   {"S_END", ""},
                                                   {"F_START", ""},
                                                   {"FLAT1", Bytes(4096, 'f')},
                                                   {"F_SKY1", Bytes(4096, 's')},
                                                   {"F_END", ""}})
        lumps.push_back(l);
    return WithType(BuildPwad(lumps), "IWAD");
}
