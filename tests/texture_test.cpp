// -t: the merge of a PWAD's own texture lists with an IWAD's, the check of
// every name a DOOM 2 engine looks up, and the warning without -t, through
// the real binary on small hand-made WADs.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "wad_reader.h"

namespace {

struct Patch {
    int x, y, number;
};

Bytes TexRecord(const Bytes& name, int width, int height, const std::vector<Patch>& patches) {
    Bytes r = Name8(name) + Le32(0) + Le16(width) + Le16(height) + Le32(0) +
              Le16(static_cast<int>(patches.size()));
    for (const Patch& p : patches) r += Le16(p.x) + Le16(p.y) + Le16(p.number) + Le16(1) + Le16(0);
    return r;
}

Bytes TextureLump(const std::vector<Bytes>& records) {
    Bytes offsets;
    Bytes body;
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

// DOOM 2's switch textures (SW1 and SW2 of each pair), from the game's own
// texture list: the engine test proves the engine needs them.
const std::vector<Bytes>& SwitchTextures() {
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

// A tiny DOOM 2-like IWAD: texture 0, the 80 switch textures, the skies,
// STARTAN3 and the BFALL cycle; four patches; two flats.
// PNAMES: 0 WALLP, 1 SKYP, 2 STARTP, 3 BFALLP.
std::vector<Bytes> IwadRecords(const char* leave_out = "") {
    std::vector<Bytes> t = {TexRecord("AASHITTY", 64, 64, {{0, 0, 0}})};
    for (const Bytes& sw : SwitchTextures())
        if (sw != leave_out) t.push_back(TexRecord(sw, 64, 128, {{0, 0, 0}}));
    for (const char* sky : {"SKY1", "SKY2", "SKY3"})
        t.push_back(TexRecord(sky, 256, 128, {{0, 0, 1}}));
    t.push_back(TexRecord("STARTAN3", 64, 128, {{0, 0, 2}}));
    for (const char* f : {"BFALL1", "BFALL2", "BFALL3", "BFALL4"})
        t.push_back(TexRecord(f, 64, 128, {{0, 0, 3}}));
    return t;
}

Bytes Iwad(const char* leave_out = "") {
    return WithType(BuildPwad({{"TEXTURE1", TextureLump(IwadRecords(leave_out))},
                               {"PNAMES", PnamesLump({"WALLP", "SKYP", "STARTP", "BFALLP"})},
                               {"WALLP", "p"},
                               {"SKYP", "p"},
                               {"STARTP", "p"},
                               {"BFALLP", "p"},
                               {"F_START", ""},
                               {"FLAT1", Bytes(4096, 'f')},
                               {"F_SKY1", Bytes(4096, 's')},
                               {"F_END", ""}}),
                    "IWAD");
}
constexpr int kIwadTextures = 1 + 80 + 3 + 1 + 4;
constexpr int kIwadNames = 4;

// A level whose sidedefs use names, then the lumps given.
Bytes Pwad(const std::vector<Bytes>& textures, const std::vector<LumpSpec>& more,
           const Bytes& floor = "FLAT1") {
    Bytes sides;
    for (const Bytes& t : textures) sides += SideDefRecord("-", "-", t);
    std::vector<LumpSpec> lumps = {
        {"MAP01", ""}, {"SIDEDEFS", sides}, {"SECTORS", SectorRecord(floor, "F_SKY1")}};
    lumps.insert(lumps.end(), more.begin(), more.end());
    return BuildPwad(lumps);
}

using wad_reader::Entry;
using wad_reader::I16;
using wad_reader::I32;
using wad_reader::NameAt;

// A WAD read back: every entry in order.
struct Wad {
    std::vector<Entry> entries;
    Bytes data;
    Bytes Lump(const Bytes& name) const {
        for (auto e = entries.rbegin(); e != entries.rend(); ++e)
            if (e->name == name)
                return data.substr(static_cast<size_t>(e->start), static_cast<size_t>(e->length));
        return "";
    }
};

Wad ReadWad(const Bytes& data) {
    Wad w{{}, data};
    EXPECT_TRUE(wad_reader::ReadDirectory(data, &w.entries)) << "a directory outside the file";
    return w;
}

struct Texture {
    Bytes name;
    int width;
    std::vector<int> patches;
    Bytes raw;
};
std::vector<Texture> Textures(const Bytes& lump) {
    std::vector<Texture> out;
    for (int64_t i = 0; i < I32(lump, 0); ++i) {
        size_t at = static_cast<size_t>(I32(lump, static_cast<size_t>(4 + 4 * i)));
        Texture t{NameAt(lump, at), I16(lump, at + 12), {}, ""};
        int n = I16(lump, at + 20);
        for (int k = 0; k < n; ++k)
            t.patches.push_back(I16(lump, at + 22 + 10 * static_cast<size_t>(k) + 4));
        t.raw = lump.substr(at, 22 + 10 * static_cast<size_t>(n));
        out.push_back(t);
    }
    return out;
}
std::vector<Bytes> Pnames(const Bytes& lump) {
    std::vector<Bytes> out;
    for (int64_t i = 0; i < I32(lump, 0); ++i)
        out.push_back(NameAt(lump, static_cast<size_t>(4 + 8 * i)));
    return out;
}

class TextureTest : public ::testing::Test {
  protected:
    // Converts wad without -t into plain.wad and with -t iwad.wad into out.wad.
    RunResult Run(const Bytes& wad, const Bytes& iwad = Iwad()) {
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "iwad.wad", iwad);
        WriteFile(dir / "conv.map", "NOTHING ATALL\r\n");
        std::remove((dir / "plain.wad").c_str());
        std::remove((dir / "out.wad").c_str());
        plain = RunTool(dir.path(), {"in.wad", "plain.wad", "conv.map"});
        RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map", "-t", "iwad.wad"});
        converted = ReadFile(dir / "plain.wad");
        output = ReadFile(dir / "out.wad");
        return r;
    }
    // What the merge must never change: the converted bytes after the
    // header, and every entry but TEXTURE1, TEXTURE2 and PNAMES.
    void ExpectConvertedKept() {
        ASSERT_GE(output.size(), converted.size());
        EXPECT_EQ(converted.substr(12), output.substr(12, converted.size() - 12));
        Wad before = ReadWad(converted);
        Wad after = ReadWad(output);
        std::vector<Entry> kept;
        for (const Entry& e : before.entries)
            if (e.name != "TEXTURE1" && e.name != "TEXTURE2" && e.name != "PNAMES")
                kept.push_back(e);
        std::vector<Entry> now;
        for (const Entry& e : after.entries)
            if (e.name != "TEXTURE1" && e.name != "PNAMES") now.push_back(e);
        ASSERT_EQ(kept.size(), now.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].name, now[i].name);
            EXPECT_EQ(kept[i].start, now[i].start);
            EXPECT_EQ(kept[i].length, now[i].length);
        }
    }
    std::vector<Texture> Merged() { return Textures(ReadWad(output).Lump("TEXTURE1")); }
    std::vector<Bytes> MergedNames() { return Pnames(ReadWad(output).Lump("PNAMES")); }
    TempDir dir;
    RunResult plain;
    Bytes converted, output;
};

const Bytes kOwnPatch = "MYP";
std::vector<LumpSpec> OwnTextures(const std::vector<Bytes>& records,
                                  const std::vector<Bytes>& names = {"MYP"}) {
    return {{"TEXTURE1", TextureLump(records)}, {"PNAMES", PnamesLump(names)}, {"MYP", "art"}};
}

TEST_F(TextureTest, NewTextureOnOwnPatchIsAppendedAndItsPatchNumbered) {
    RunResult r = Run(Pwad({"NEWTEX"}, OwnTextures({TexRecord("AASTINKY", 64, 64, {{0, 0, 0}}),
                                                    TexRecord("NEWTEX", 64, 128, {{0, 0, 0}})})));
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_EQ(
        plain.out.substr(0, plain.out.find("\r\nWarning: ")) +
            "merging textures with:  iwad.wad\r\n"
            "merging...   89 from the IWAD: 2 added, 0 redefined, 0 kept from the IWAD, 0 dropped\r\n"
            "merging...   4 patch names from the IWAD, 1 added\r\n"
            "checking...  out.wad works with iwad.wad: every name the engine looks up is found, 0 warnings\r\n",
        Bytes(r.out).replace(r.out.find("out.wad\r\nconverting"), 7, "plain.wad"));
    ExpectConvertedKept();
    std::vector<Texture> t = Merged();
    std::vector<Bytes> iwad = IwadRecords();
    ASSERT_EQ(static_cast<size_t>(kIwadTextures + 2), t.size());
    for (int i = 0; i < kIwadTextures; ++i)
        EXPECT_EQ(iwad[static_cast<size_t>(i)], t[static_cast<size_t>(i)].raw);
    EXPECT_EQ("AASTINKY", t[kIwadTextures].name);
    EXPECT_EQ("NEWTEX", t[kIwadTextures + 1].name);
    EXPECT_EQ(std::vector<int>{kIwadNames}, t[kIwadTextures + 1].patches);
    EXPECT_EQ((std::vector<Bytes>{"WALLP", "SKYP", "STARTP", "BFALLP", "MYP"}), MergedNames());
}

// The merge's cases: what the merged list holds afterwards.
struct MergeCase {
    const char* what;
    std::vector<Bytes> records;  // the PWAD's TEXTURE1
    std::vector<Bytes> pnames;   // its PNAMES
    std::vector<Bytes> used;     // sidedef textures
    int status;
    std::vector<const char*> lines;  // each must be printed
    Bytes at_startan3;               // the record at STARTAN3's place ("" = the IWAD's)
    std::vector<Bytes> added;        // names after the IWAD's, in order
};

const std::vector<MergeCase> kMergeCases = {
    {"same shape, name in other case: the IWAD's stays",
     {TexRecord("startan3", 64, 128, {{0, 0, 0}})},
     {"startp"},
     {"STARTAN3"},
     0,
     {"0 added, 0 redefined, 1 kept from the IWAD, 0 dropped",
      "patch names from the IWAD, 0 added\r\n"},
     "",
     {}},
    {"redefined on the PWAD's own art: at the IWAD's place",
     {TexRecord("STARTAN3", 128, 128, {{0, 0, 0}})},
     {"MYP"},
     {"STARTAN3"},
     0,
     {"redefined STARTAN3: it is built from the input's own patches",
      "0 added, 1 redefined, 0 kept"},
     TexRecord("STARTAN3", 128, 128, {{0, 0, kIwadNames}}),
     {}},
    {"redefined on stock patches only: the IWAD's stays",
     {TexRecord("STARTAN3", 128, 128, {{0, 0, 0}})},
     {"WALLP"},
     {"STARTAN3"},
     0,
     {"0 added, 0 redefined, 1 kept from the IWAD"},
     "",
     {}},
    {"patch found nowhere, texture used: fatal",
     {TexRecord("GONE", 64, 128, {{0, 0, 0}})},
     {"NOPATCH"},
     {"GONE"},
     1,
     {"dropped GONE: patch NOPATCH is in neither file",
      "R_TextureNumForName: GONE not found (MAP01, 1 sidedef)",
      "\r\nError:  out.wad would stop a DOOM 2 engine with iwad.wad: 1 fatal finding; its textures are left as "
      "converted\r\n"},
     "",
     {}},
    {"patch found nowhere, texture unused: dropped",
     {TexRecord("GONE", 64, 128, {{0, 0, 0}}), TexRecord("NEWTEX", 64, 128, {{0, 0, 1}})},
     {"NOPATCH", "MYP"},
     {"NEWTEX"},
     0,
     {"dropped GONE", "1 added, 0 redefined, 0 kept from the IWAD, 1 dropped"},
     "",
     {"NEWTEX"}},
    {"cycle the IWAD lacks, whole: arrives in order",
     {TexRecord("BLODGR1", 64, 128, {{0, 0, 0}}), TexRecord("BLODGR2", 64, 128, {{0, 0, 0}}),
      TexRecord("BLODGR3", 64, 128, {{0, 0, 0}}), TexRecord("BLODGR4", 64, 128, {{0, 0, 0}})},
     {"MYP"},
     {"BLODGR1"},
     0,
     {"4 added"},
     "",
     {"BLODGR1", "BLODGR2", "BLODGR3", "BLODGR4"}},
    {"cycle with a frame that cannot be built: none of it arrives",
     {TexRecord("BLODGR1", 64, 128, {{0, 0, 0}}), TexRecord("BLODGR2", 64, 128, {{0, 0, 1}}),
      TexRecord("BLODGR3", 64, 128, {{0, 0, 0}}), TexRecord("BLODGR4", 64, 128, {{0, 0, 0}}),
      TexRecord("NEWTEX", 64, 128, {{0, 0, 0}})},
     {"MYP", "NOPATCH"},
     {"NEWTEX"},
     0,
     {"dropped BLODGR1: its animation cycle BLODGR1 to BLODGR4 cannot arrive whole", "1 added",
      "4 dropped"},
     "",
     {"NEWTEX"}},
    {"repeated name: the first wins",
     {TexRecord("NEWTEX", 64, 128, {{0, 0, 0}}), TexRecord("newtex", 128, 128, {{0, 0, 0}})},
     {"MYP"},
     {"NEWTEX"},
     0,
     {"1 added"},
     "",
     {"NEWTEX"}},
    {"patch number past PNAMES: a warning, kept past the merged one",
     {TexRecord("NEWTEX", 64, 128, {{0, 0, 0}, {0, 0, 7}})},
     {"MYP"},
     {"NEWTEX"},
     0,
     {"warning: texture NEWTEX has patch number ", ", past PNAMES' 5 names", "1 warning\r\n"},
     "",
     {"NEWTEX"}},
};

TEST_F(TextureTest, MergeCases) {
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(c.what);
        RunResult r = Run(Pwad(c.used, {{"TEXTURE1", TextureLump(c.records)},
                                        {"PNAMES", PnamesLump(c.pnames)},
                                        {"MYP", "art"},
                                        {"STARTP", "art"}}));
        EXPECT_EQ(c.status, r.status) << r.out;
        for (const char* line : c.lines)
            EXPECT_NE(Bytes::npos, r.out.find(line)) << line << "\n" << r.out;
        if (c.status != 0) {
            EXPECT_EQ(converted, output) << "a refused merge must leave the converted file";
            continue;
        }
        ExpectConvertedKept();
        std::vector<Texture> t = Merged();
        std::vector<Bytes> iwad = IwadRecords();
        ASSERT_GE(t.size(), static_cast<size_t>(kIwadTextures));
        for (size_t i = 0; i < iwad.size(); ++i) {
            Bytes want =
                t[i].name == "STARTAN3" && !c.at_startan3.empty() ? c.at_startan3 : iwad[i];
            EXPECT_EQ(want, t[i].raw) << t[i].name;
        }
        std::vector<Bytes> added;
        for (size_t i = iwad.size(); i < t.size(); ++i) added.push_back(t[i].name);
        EXPECT_EQ(c.added, added);
    }
}

TEST_F(TextureTest, Texture2AloneBecomesTheOneTexture1) {
    RunResult r = Run(
        Pwad({"NEWTEX"}, {{"TEXTURE2", TextureLump({TexRecord("NEWTEX", 64, 128, {{0, 0, 0}})})},
                          {"PNAMES", PnamesLump({"MYP"})},
                          {"MYP", "art"}}));
    ASSERT_EQ(0, r.status) << r.out;
    ExpectConvertedKept();
    std::vector<Bytes> names;
    for (const Entry& e : ReadWad(output).entries) names.push_back(e.name);
    EXPECT_EQ((std::vector<Bytes>{"MAP01", "SIDEDEFS", "SECTORS", "TEXTURE1", "PNAMES", "MYP"}),
              names)
        << "TEXTURE2 goes, TEXTURE1 comes in before PNAMES";
    EXPECT_EQ("NEWTEX", Merged().back().name);
    EXPECT_EQ(std::vector<int>{kIwadNames}, Merged().back().patches);
}

TEST_F(TextureTest, NewFlatIsAWarning) {
    RunResult r = Run(Pwad({"STARTAN3"}, {{"MYFLAT", Bytes(4096, 'm')}}, "MYFLAT"));
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(Bytes::npos, r.out.find("checking textures with:  iwad.wad\r\n"));
    EXPECT_NE(
        Bytes::npos,
        r.out.find(
            "checking...  warning: flat MYFLAT (MAP01, 1 sector) lies outside F_START..F_END"));
    EXPECT_EQ(converted, output) << "a PWAD without texture lumps gets no new bytes";
}

// Without texture lumps of its own, -t only checks; each fatal finding is
// printed in the engine's words and the output stays as converted.
struct CheckCase {
    const char* what;
    Bytes iwad;
    std::vector<Bytes> used;
    Bytes floor;
    std::vector<const char*> lines;
};

TEST_F(TextureTest, CheckOnlyFindings) {
    const std::vector<CheckCase> cases = {
        {"unconverted texture",
         Iwad(),
         {"STARTAN3", "NOPE", "nope", "-"},
         "FLAT1",
         {"checking...  R_TextureNumForName: NOPE not found (MAP01, 2 sidedefs)\r\n"}},
        {"missing flat",
         Iwad(),
         {"STARTAN3"},
         "NOFLAT",
         {"checking...  R_FlatNumForName: NOFLAT not found (MAP01, 1 sector)\r\n"}},
        {"switch missing from the IWAD",
         Iwad("SW2SKULL"),
         {"STARTAN3"},
         "FLAT1",
         {"checking...  R_TextureNumForName: SW2SKULL not found (switch list)\r\n"}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = Run(Pwad(c.used, {}, c.floor), c.iwad);
        EXPECT_EQ(1, r.status) << r.out;
        for (const char* line : c.lines) EXPECT_NE(Bytes::npos, r.out.find(line)) << r.out;
        EXPECT_NE(
            Bytes::npos,
            r.out.find(
                "\r\nError:  out.wad would stop a DOOM 2 engine with iwad.wad: 1 fatal finding\r\n"))
            << r.out;
        EXPECT_EQ(converted, output);
    }
}

// Damaged or missing IWADs and damaged texture lumps: a clear error naming
// the file, status 1, the output as converted.
struct DamageCase {
    const char* what;
    Bytes iwad;
    std::vector<LumpSpec> pwad_lumps;
    const char* error;
};

Bytes IwadWithTexture1(const Bytes& texture1) {
    return WithType(
        BuildPwad({{"TEXTURE1", texture1}, {"PNAMES", PnamesLump({"WALLP"})}, {"WALLP", "p"}}),
        "IWAD");
}

TEST_F(TextureTest, DamagedInputsAreRefused) {
    const Bytes good = TextureLump({TexRecord("A", 64, 64, {{0, 0, 0}})});
    const std::vector<DamageCase> cases = {
        {"not a WAD",
         "JUNKJUNKJUNKJUNK",
         {},
         "\r\nError:  IWAD iwad.wad is not an IWAD or PWAD file\r\n"},
        {"directory outside",
         Patched(Iwad(), 8, Le32(1 << 30)),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: its directory lies outside the file\r\n"},
        {"negative entry count",
         Patched(Iwad(), 4, Le32(-1)),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: its directory has a negative entry count\r\n"},
        {"no TEXTURE1",
         WithType(BuildPwad({{"PNAMES", PnamesLump({})}}), "IWAD"),
         {},
         "\r\nError:  IWAD iwad.wad has no TEXTURE1 lump\r\n"},
        {"negative texture count",
         IwadWithTexture1(Le32(-5)),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1 has a negative texture count\r\n"},
        {"offsets past the lump",
         IwadWithTexture1(Le32(9) + Le32(8)),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1's texture offsets run past the lump\r\n"},
        {"record outside the lump",
         IwadWithTexture1(Patched(good, 4, Le32(4000))),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1's texture 0 lies outside the lump\r\n"},
        {"patch count past the lump",
         IwadWithTexture1(Patched(good, 8 + 20, Le16(40))),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1's texture 0 has patches that run past the lump\r\n"},
        {"negative patch count",
         IwadWithTexture1(Patched(good, 8 + 20, Le16(-1))),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1's texture 0 has a negative patch count\r\n"},
        {"input TEXTURE1 damaged",
         Iwad(),
         {{"TEXTURE1", Patched(good, 4, Le32(-3))}, {"PNAMES", PnamesLump({"MYP"})}},
         "\r\nError:  Input in.wad is damaged: TEXTURE1's texture 0 lies outside the lump\r\n"},
        {"input PNAMES damaged",
         Iwad(),
         {{"TEXTURE1", good}, {"PNAMES", Le32(100)}},
         "\r\nError:  Input in.wad is damaged: PNAMES's names run past the lump\r\n"},
        {"input without PNAMES",
         Iwad(),
         {{"TEXTURE1", good}},
         "\r\nError:  Input in.wad has TEXTURE lumps but no PNAMES: its patch numbers name no patches\r\n"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = Run(Pwad({"STARTAN3"}, c.pwad_lumps), c.iwad);
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(
            r.out.size() >= std::string(c.error).size() &&
            r.out.compare(r.out.size() - std::string(c.error).size(), Bytes::npos, c.error) == 0)
            << r.out;
        EXPECT_EQ(converted, output);
    }
    WriteFile(dir / "in.wad", Pwad({"STARTAN3"}, {}));
    RunResult r = RunTool(dir.path(), {"in.wad", "out2.wad", "conv.map", "-t", "missing.wad"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(Bytes::npos, r.out.find("\r\nError:  Cannot open missing.wad\r\n")) << r.out;
}

TEST_F(TextureTest, SwitchStandsAnywhereInAnyCase) {
    WriteFile(dir / "in.wad", Pwad({"STARTAN3"}, {}));
    WriteFile(dir / "iwad.wad", Iwad());
    WriteFile(dir / "conv.map", "NOTHING ATALL\r\n");
    const std::vector<std::vector<std::string>> cases = {
        {"-t", "iwad.wad", "in.wad", "out.wad", "conv.map"},
        {"in.wad", "-T", "iwad.wad", "out.wad", "conv.map", "-s"},
        {"in.wad", "out.wad", "-s", "conv.map", "-t", "iwad.wad"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        std::remove((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), args);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_NE(Bytes::npos, r.out.find("checking textures with:  iwad.wad\r\n")) << r.out;
    }
    RunResult r = RunTool(dir.path(), {"in.wad", "out3.wad", "conv.map", "-t"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(Bytes::npos, r.out.find("Usage:  LUMPORT")) << r.out;
    EXPECT_FALSE(Exists(dir / "out3.wad"));
}

TEST_F(TextureTest, WarnsWithoutTheSwitch) {
    const std::vector<std::pair<std::vector<LumpSpec>, const char*>> cases = {
        {{{"TEXTURE1", TextureLump({})}, {"PNAMES", PnamesLump({})}},
         "TEXTURE1 and PNAMES: a DOOM 2 engine will use them"},
        {{{"TEXTURE1", ""}, {"TEXTURE2", ""}, {"pnames", ""}},
         "TEXTURE1, TEXTURE2 and PNAMES: a DOOM 2 engine will use them"},
        {{{"PNAMES", ""}}, "PNAMES: a DOOM 2 engine will use it"},
    };
    for (const auto& [lumps, words] : cases) {
        SCOPED_TRACE(words);
        const Bytes wad = Pwad({"STARTAN3"}, lumps);
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "conv.map", "NOTHING ATALL\r\n");
        std::remove((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map"});
        EXPECT_EQ(0, r.status);
        const Bytes tail =
            std::string("\r\nWarning: out.wad has its own ") + words +
            " in place of its own textures. Convert with -t and the DOOM 2 IWAD (-t doom2.wad) to "
            "merge them.\r\n";
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
        EXPECT_EQ(wad.size(), ReadFile(dir / "out.wad").size());
    }
}

}  // namespace
