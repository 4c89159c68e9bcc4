// -a: DOOM 1's IWAD judged before the output is made, and its music, pictures
// and textures carried into the output as if the input had brought them,
// through the real binary on small hand-made WADs.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iwad_fixture.h"
#include "support.h"
#include "wad_reader.h"

namespace {

using wad_reader::Entry;
using wad_reader::I32;
using wad_reader::NameAt;

Bytes LastLump(const Bytes& wad, const Bytes& name) {
    std::vector<Entry> entries;
    EXPECT_TRUE(wad_reader::ReadDirectory(wad, &entries));
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        if (e->name == name)
            return wad.substr(static_cast<size_t>(e->start), static_cast<size_t>(e->length));
    return kNoFile;
}

std::vector<Bytes> TextureNames(const Bytes& lump) {
    std::vector<Bytes> out;
    for (int64_t i = 0; i < I32(lump, 0); ++i)
        out.push_back(NameAt(lump, static_cast<size_t>(I32(lump, static_cast<size_t>(4 + 4 * i)))));
    return out;
}

const Bytes kSong = "MUS\x1a doom one's E1M1";
const Bytes kInter = "MUS\x1a doom one's tally";
const Bytes kPic = "doom one's E1M1 name";
// A picture of one pixel, another than kArt's.
const Bytes kSky = Le16(1) + Le16(1) + Le16(0) + Le16(0) + Le32(12) + Bytes("\0\1\0\x51\0\xff", 6);

// DOOM 1's IWAD: E1M1, its song and name picture, the tally and text music,
// a texture D1TEX on its own patch, a switch pair and the sky, and flats:
// FLAT1 as the DOOM 2 IWAD has it, the others not in it.
Bytes Doom1Iwad() {
    return WithType(
        BuildPwad({{"E1M1", ""},
                   {"TEXTURE1", TextureLump({TexRecord("AASTINKY", 64, 64, {{0, 0, 0}}),
                                             TexRecord("D1TEX", 64, 128, {{0, 0, 0}}),
                                             TexRecord("SW1D1", 64, 128, {{0, 0, 0}}),
                                             TexRecord("SW2D1", 64, 128, {{0, 0, 0}}),
                                             TexRecord("SKY1", 256, 128, {{0, 0, 1}})})},
                   {"PNAMES", PnamesLump({"D1P", "D1SKYP"})},
                   {"D1P", kArt},
                   {"D1SKYP", kSky},
                   {"D_E1M1", kSong},
                   {"D_INTER", kInter},
                   {"D_VICTOR", "MUS\x1a text"},
                   {"WILV00", kPic},
                   {"CREDIT", "doom one's credits"},
                   {"INTERPIC", "doom one's episode 4 tally"},
                   {"F_START", ""},
                   {"FLAT1", Bytes(4096, 'f')},
                   {"FLAT5", Bytes(4096, '5')},
                   {"NUKAGE1", Bytes(4096, '1')},
                   {"NUKAGE2", Bytes(4096, '2')},
                   {"NUKAGE3", Bytes(4096, '3')},
                   {"F_SKY1", Bytes(4096, 'x')},
                   {"UNUSED", Bytes(4096, 'u')},
                   {"F_END", ""}}),
        "IWAD");
}

// An input of E1M1 whose walls use D1TEX and SW1D1 and STARTAN3.
Bytes Input(const std::vector<LumpSpec>& more = {}) {
    std::vector<LumpSpec> lumps = {{"E1M1", ""},
                                   {"SIDEDEFS", SideDefRecord("D1TEX", "SW1D1", "STARTAN3")},
                                   {"SECTORS", SectorRecord("FLAT1", "F_SKY1")}};
    lumps.insert(lumps.end(), more.begin(), more.end());
    return BuildPwad(lumps);
}

const char kMap[] =
    "[level1 ]\r\nE1M1 MAP01\r\nE4M1 MAP28\r\n[music1 ]\r\nD_E1M1 D_RUNNIN\r\nD_INTER D_DM2INT\r\n"
    "D_VICTOR D_READ_M\r\n[patch1 ]\r\nWILV00 CWILV00\r\n[textur1 ]\r\nD1TEX STARTAN3\r\n"
    "SW1D1 SW1BRCOM\r\nFLAT5 FLAT1\r\n";

class ArtTest : public ::testing::Test {
  protected:
    RunResult Run(const std::vector<std::string>& switches, const Bytes& input = Input()) {
        WriteFile(dir / "in.wad", input);
        WriteFile(dir / "d1.wad", Doom1Iwad());
        WriteFile(dir / "d2.wad", Iwad());
        WriteFile(dir / "conv.map", kMap);
        std::remove((dir / "out.wad").c_str());
        std::vector<std::string> args = {"in.wad", "out.wad", "conv.map"};
        args.insert(args.end(), switches.begin(), switches.end());
        RunResult r = RunTool(dir.path(), args);
        output = ReadOutput(dir / "out.wad");
        return r;
    }
    TempDir dir;
    Bytes output;
};

// What is no DOOM 1 IWAD is refused before the output is made, in one line.
TEST_F(ArtTest, RefusesWhatIsNoDoom1Iwad) {
    struct Case {
        const char* label;
        std::vector<std::string> switches;
        Bytes error;
    } cases[] = {
        {"DOOM 2's IWAD",
         {"-a", "d2.wad"},
         "\r\nError:  IWAD d2.wad is DOOM 2's (MAP01), not DOOM 1's: -a takes the DOOM 1 IWAD\r\n"},
        {"a PWAD",
         {"-a", "in.wad2"},
         "\r\nError:  IWAD in.wad2 is a PWAD, not the game's IWAD: -a takes the DOOM 1 IWAD\r\n"},
        {"no E1M1",
         {"-a", "none.wad"},
         "\r\nError:  IWAD none.wad has no E1M1: it is not DOOM 1's: -a takes the DOOM 1 IWAD\r\n"},
        {"the input",
         {"-A", "./in.wad"},
         "\r\nError:  IWAD ./in.wad is the input file: -a takes the DOOM 1 IWAD\r\n"},
        {"the output",
         {"-a", "out.wad"},
         "\r\nError:  IWAD out.wad is the output file: -a reads the IWAD and never writes it\r\n"},
        {"missing",
         {"-a", "gone.wad"},
         "\r\nError:  Cannot open gone.wad: " + MissingFileReason() + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(dir / "in.wad2", Input());
        WriteFile(dir / "none.wad", WithType(BuildPwad({{"E2M1", ""}}), "IWAD"));
        RunResult r = Run(c.switches);
        EXPECT_EQ(1, r.status);
        ASSERT_GE(r.out.size(), c.error.size());
        EXPECT_EQ(c.error, r.out.substr(r.out.size() - c.error.size())) << r.out;
        EXPECT_EQ(Bytes::npos, r.out.find("copying")) << r.out;
        if (std::string(c.label) != "the output") {
            EXPECT_EQ(kNoFile, output);
        }
    }
    RunResult r = Run({"-a"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(Bytes::npos, r.out.find("Usage:")) << r.out;
}

// Without -t: the songs and the level-name picture, under the map file's
// names, the input's own lumps winning; the map file's texture pairs apply.
// Everything before the appended lumps is the plain conversion's.
TEST_F(ArtTest, CarriesSongsAndPicturesWithoutT) {
    RunResult plain = Run({});
    ASSERT_EQ(0, plain.status) << plain.out;
    const Bytes converted = output;
    RunResult r = Run({"-a", "d1.wad"});
    ASSERT_EQ(0, r.status) << r.out;
    const size_t at = r.out.find("carrying art from:");
    ASSERT_NE(Bytes::npos, at) << r.out;
    EXPECT_EQ(
        "carrying art from:  d1.wad\r\n"
        "carrying...   3 songs, " +
            std::to_string(kSong.size() + kInter.size() + 9) +
            " bytes\r\n"
            "carrying...   1 level-name picture, " +
            std::to_string(kPic.size()) +
            " bytes\r\n"
            "carrying...   no textures: -a carries DOOM 1's textures, flats and skies only with -t, which "
            "names the DOOM 2 IWAD they go with; the map file's pairs stand in for them\r\n"
            "carrying...   out.wad holds art and music of d1.wad: for your own play, not for "
            "sharing\r\n",
        r.out.substr(at));
    ASSERT_GT(output.size(), converted.size());
    EXPECT_EQ(converted.substr(12), output.substr(12, converted.size() - 12));
    EXPECT_EQ(kSong, LastLump(output, "D_RUNNIN"));
    EXPECT_EQ(kInter, LastLump(output, "D_DM2INT"));
    EXPECT_EQ(kPic, LastLump(output, "CWILV00"));
    EXPECT_EQ(SideDefRecord("STARTAN3", "SW1BRCOM", "STARTAN3"), LastLump(output, "SIDEDEFS"));

    // The input's own song and picture win over DOOM 1's.
    r = Run({"-a", "d1.wad"}, Input({{"D_E1M1", "own song"}, {"WILV00", "own pic"}}));
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(Bytes::npos, r.out.find("carrying...   2 songs,")) << r.out;
    EXPECT_EQ(Bytes::npos, r.out.find("level-name picture")) << r.out;
    EXPECT_EQ("own song", LastLump(output, "D_RUNNIN"));
    EXPECT_EQ("own pic", LastLump(output, "CWILV00"));
}

// With -t: the textures the level uses that the DOOM 2 IWAD lacks keep
// their names and arrive with their patches and a switch's other state,
// merged; with -u the sky too, under a new name -u's skytexture names.
TEST_F(ArtTest, CarriesTexturesAndTheSkyWithT) {
    RunResult r = Run({"-t", "d2.wad", "-a", "d1.wad", "-u"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(
        Bytes::npos,
        r.out.find("carrying art from:  d1.wad\r\n"
                   "carrying...   3 textures that d2.wad lacks or draws otherwise, 1 patch, " +
                   std::to_string(3 * 32 + kArt.size()) +
                   " bytes\r\n"
                   "carrying...   1 episode sky as D1SKY1-D1SKY4, 1 patch, " +
                   std::to_string(32 + kSky.size()) + " bytes\r\n"))
        << r.out;
    EXPECT_EQ(Bytes::npos, r.out.find("D1TEX -->")) << r.out;
    EXPECT_NE(Bytes::npos, r.out.find("works with d2.wad")) << r.out;
    EXPECT_EQ(SideDefRecord("D1TEX", "SW1D1", "STARTAN3"), LastLump(output, "SIDEDEFS"));
    const std::vector<Bytes> names = TextureNames(LastLump(output, "TEXTURE1"));
    for (const char* name : {"D1TEX", "SW1D1", "SW2D1", "D1SKY1", "STARTAN3"})
        EXPECT_NE(names.end(), std::find(names.begin(), names.end(), Bytes(name))) << name;
    EXPECT_EQ(kArt, LastLump(output, "D1P"));
    EXPECT_EQ(kSky, LastLump(output, "D1SKYP"));
    const Bytes umapinfo = LastLump(output, "UMAPINFO");
    EXPECT_NE(Bytes::npos, umapinfo.find("skytexture = \"D1SKY1\"")) << umapinfo;
    EXPECT_NE(Bytes::npos, umapinfo.find("levelpic = \"CWILV00\"")) << umapinfo;
    EXPECT_NE(Bytes::npos, umapinfo.find("music = \"D_RUNNIN\"")) << umapinfo;

    // Without -u, no sky: the last line says what DOOM 2 engines draw.
    r = Run({"-t", "d2.wad", "-a", "d1.wad"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_EQ(Bytes::npos, r.out.find("episode sk")) << r.out;
    EXPECT_NE(Bytes::npos,
              r.out.find("carrying...   no skies: without -u, DOOM 2 engines draw the slot's own "
                         "sky (SKY1 on MAP01-MAP11, SKY2 on MAP12-MAP20, SKY3 from MAP21 on)\r\n"))
        << r.out;
}

// The input's own record of a name its walls use, on a patch neither the
// input nor the DOOM 2 IWAD has: DOOM 1's patch of that name completes it,
// and the name keeps it; the input's record, not DOOM 1's, is merged.
TEST_F(ArtTest, CompletesTheInputsOwnTexturesWithDoom1Patches) {
    const Bytes own = TexRecord("D1TEX", 64, 72, {{0, 0, 0}});
    RunResult r =
        Run({"-t", "d2.wad", "-a", "d1.wad"},
            BuildPwad({{"E1M1", ""},
                       {"SIDEDEFS", SideDefRecord("D1TEX", "-", "STARTAN3")},
                       {"SECTORS", SectorRecord("FLAT1", "F_SKY1")},
                       {"TEXTURE1", TextureLump({TexRecord("AASTINKY", 64, 64, {{0, 0, 0}}), own})},
                       {"PNAMES", PnamesLump({"D1P"})}}));
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(Bytes::npos,
              r.out.find("carrying...   DOOM 1's patches of 1 of the input's own textures that "
                         "neither file has, 1 patch, " +
                         std::to_string(kArt.size()) + " bytes\r\n"))
        << r.out;
    EXPECT_EQ(Bytes::npos, r.out.find("dropped D1TEX")) << r.out;
    const size_t heading = r.out.find("carrying art from:");
    EXPECT_EQ(Bytes::npos, r.out.find("carrying art from:", heading + 1)) << "one heading";
    EXPECT_EQ(Bytes::npos, r.out.find("textures that d2.wad lacks")) << r.out;
    EXPECT_EQ(SideDefRecord("D1TEX", "-", "STARTAN3"), LastLump(output, "SIDEDEFS"));
    EXPECT_EQ(kArt, LastLump(output, "D1P"));
    const Bytes merged = LastLump(output, "TEXTURE1");
    EXPECT_NE(Bytes::npos, merged.find(own.substr(0, 16))) << "the input's 64x72 record";
}

// With -t: the flats the sectors use that the DOOM 2 IWAD lacks or holds
// otherwise arrive between FF_START and F_END, an animated one with its
// whole cycle in DOOM 1's order, and keep their names; the same bytes, the
// sky's flat and unused flats stay home; a cycle the input brings a flat of
// is the input's. The check judges the output as made.
TEST_F(ArtTest, CarriesTheFlatsTheDoom2IwadDrawsOtherwiseWithT) {
    const Bytes sectors = SectorRecord("FLAT1", "F_SKY1") + SectorRecord("FLAT5", "NUKAGE2");
    const Bytes level = SideDefRecord("D1TEX", "-", "STARTAN3");
    RunResult r = Run({"-t", "d2.wad", "-a", "d1.wad"},
                      BuildPwad({{"E1M1", ""}, {"SIDEDEFS", level}, {"SECTORS", sectors}}));
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(Bytes::npos, r.out.find("carrying...   4 flats that d2.wad lacks or draws otherwise "
                                      "(1 animation cycle whole), 16384 bytes\r\n"))
        << r.out;
    EXPECT_EQ(Bytes::npos, r.out.find("FLAT5 -->")) << r.out;
    EXPECT_NE(Bytes::npos, r.out.find("works with d2.wad: every name")) << r.out;
    EXPECT_EQ(sectors, LastLump(output, "SECTORS"));
    std::vector<Entry> entries;
    ASSERT_TRUE(wad_reader::ReadDirectory(output, &entries));
    std::vector<Bytes> names;
    for (const Entry& e : entries) names.push_back(e.name);
    const auto start = std::find(names.begin(), names.end(), Bytes("FF_START"));
    ASSERT_NE(names.end(), start);
    EXPECT_EQ((std::vector<Bytes>{"FF_START", "FLAT5", "NUKAGE1", "NUKAGE2", "NUKAGE3", "F_END"}),
              std::vector<Bytes>(start, std::min(start + 6, names.end())));
    EXPECT_EQ(Bytes(4096, '2'), LastLump(output, "NUKAGE2"));

    // The input's own cycle, between its own markers: none of it travels,
    // and FLAT5 joins the input's section, whose F_START becomes FF_START.
    r = Run({"-t", "d2.wad", "-a", "d1.wad"}, BuildPwad({{"E1M1", ""},
                                                         {"SIDEDEFS", level},
                                                         {"SECTORS", sectors},
                                                         {"F_START", ""},
                                                         {"NUKAGE1", Bytes(4096, 'o')},
                                                         {"NUKAGE2", Bytes(4096, 'o')},
                                                         {"NUKAGE3", Bytes(4096, 'o')},
                                                         {"F_END", ""}}));
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(Bytes::npos, r.out.find("carrying...   1 flat that d2.wad lacks or draws otherwise "
                                      "(0 animation cycles whole), 4096 bytes\r\n"))
        << r.out;
    EXPECT_NE(Bytes::npos, r.out.find("works with d2.wad: every name")) << r.out;
    EXPECT_EQ(Bytes(4096, 'o'), LastLump(output, "NUKAGE2"));
    entries.clear();
    ASSERT_TRUE(wad_reader::ReadDirectory(output, &entries));
    names.clear();
    for (const Entry& e : entries) names.push_back(e.name);
    const auto own = std::find(names.begin(), names.end(), Bytes("FF_START"));
    ASSERT_NE(names.end(), own);
    EXPECT_EQ((std::vector<Bytes>{"FF_START", "NUKAGE1", "NUKAGE2", "NUKAGE3", "FLAT5", "F_END"}),
              std::vector<Bytes>(own, std::min(own + 6, names.end())));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), Bytes("F_END")));

    // Without -t the map file's pair stands in, and no flat travels.
    r = Run({"-a", "d1.wad"}, BuildPwad({{"E1M1", ""}, {"SIDEDEFS", level}, {"SECTORS", sectors}}));
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_EQ(kNoFile, LastLump(output, "FLAT5"));
    EXPECT_EQ(SectorRecord("FLAT1", "F_SKY1") + SectorRecord("FLAT1", "NUKAGE2"),
              LastLump(output, "SECTORS"));
}

// With -u: CREDIT (episode 1's end) and INTERPIC (episode 4's tally) travel
// under names of their own, as a DOOM 2 IWAD shows its own under DOOM 1's,
// and the keys name them; the input's own, or the DOOM 2 IWAD's with the
// same bytes, keep the stock names.
TEST_F(ArtTest, CarriesTheCreditAndEpisode4TallyScreensUnderNewNames) {
    const Bytes e4 = BuildPwad({{"E1M1", ""},
                                {"SIDEDEFS", SideDefRecord("STARTAN3", "-", "STARTAN3")},
                                {"E4M1", ""},
                                {"SIDEDEFS", SideDefRecord("STARTAN3", "-", "STARTAN3")}});
    RunResult r = Run({"-a", "d1.wad", "-u"}, e4);
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(Bytes::npos, r.out.find("carrying...   1 intermission picture, 26 bytes\r\n"))
        << r.out;
    EXPECT_EQ("doom one's credits", LastLump(output, "D1CREDIT"));
    EXPECT_EQ("doom one's episode 4 tally", LastLump(output, "D1INTPIC"));
    Bytes umapinfo = LastLump(output, "UMAPINFO");
    EXPECT_NE(Bytes::npos, umapinfo.find("endpic = \"D1CREDIT\"")) << umapinfo;
    EXPECT_NE(Bytes::npos, umapinfo.find("exitpic = \"D1INTPIC\"\n    enterpic = \"D1INTPIC\"\n"))
        << umapinfo;

    // The input's own CREDIT and a DOOM 2 IWAD with DOOM 1's INTERPIC.
    WriteFile(dir / "d2x.wad", Iwad("", {}, {{"INTERPIC", "doom one's episode 4 tally"}}));
    r = Run({"-t", "d2x.wad", "-a", "d1.wad", "-u"},
            BuildPwad({{"E1M1", ""},
                       {"SIDEDEFS", SideDefRecord("STARTAN3", "-", "STARTAN3")},
                       {"CREDIT", "own credits"},
                       {"E4M1", ""},
                       {"SIDEDEFS", SideDefRecord("STARTAN3", "-", "STARTAN3")}}));
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_EQ(kNoFile, LastLump(output, "D1CREDIT"));
    umapinfo = LastLump(output, "UMAPINFO");
    EXPECT_NE(Bytes::npos, umapinfo.find("endpic = \"CREDIT\"")) << umapinfo;
    EXPECT_EQ(Bytes::npos, umapinfo.find("exitpic")) << umapinfo;
    EXPECT_EQ(kNoFile, LastLump(output, "D1INTPIC"));
    EXPECT_EQ(Bytes::npos, r.out.find("intermission picture")) << r.out;
}

}  // namespace

// A lone patch of a DOOM 1 texture the walls use (COMP03_1 of COMPTILE)
// where the DOOM 2 IWAD lacks that texture: -a carries DOOM 1's record,
// which then draws the input's patch, and the walls keep the name; with a
// DOOM 1 IWAD that lacks the texture too, the loss is told.
TEST_F(ArtTest, CarriesTheRecordALonePatchBelongsTo) {
    WriteFile(dir / "in.wad", BuildPwad({{"E1M1", ""},
                                         {"SIDEDEFS", SideDefRecord("-", "-", "COMPTILE")},
                                         {"SECTORS", SectorRecord("FLAT1", "F_SKY1")},
                                         {"COMP03_1", kArt}}));
    WriteFile(dir / "d2.wad", Iwad());
    WriteFile(dir / "comp.map", "[level1 ]\r\nE1M1 MAP01\r\n[textur1 ]\r\nCOMPTILE STARTAN3\r\n");
    WriteFile(
        dir / "d1.wad",
        WithType(BuildPwad({{"E1M1", ""},
                            {"TEXTURE1", TextureLump({TexRecord("AASTINKY", 64, 64, {{0, 0, 0}}),
                                                      TexRecord("COMPTILE", 128, 128,
                                                                {{0, 0, 0}, {64, 0, 1}})})},
                            {"PNAMES", PnamesLump({"COMP03_1", "COMP03_6"})},
                            {"COMP03_1", kSky},
                            {"COMP03_6", kSky}}),
                 "IWAD"));
    WriteFile(dir / "d1-bare.wad", Doom1Iwad());
    const Bytes lost =
        "checking...  warning: out.wad's own patch COMP03_1 is drawn by COMPTILE, which the map "
        "file renames to STARTAN3 on the walls: that art is drawn on none of them\r\n";
    RunResult r =
        RunTool(dir.path(), {"in.wad", "out.wad", "comp.map", "-t", "d2.wad", "-a", "d1.wad"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_EQ(Bytes::npos, r.out.find(lost)) << r.out;
    EXPECT_NE(Bytes::npos, r.out.find("works with d2.wad")) << r.out;
    Bytes out = ReadOutput(dir / "out.wad");
    EXPECT_EQ(SideDefRecord("-", "-", "COMPTILE"), LastLump(out, "SIDEDEFS"));
    const std::vector<Bytes> names = TextureNames(LastLump(out, "TEXTURE1"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), Bytes("COMPTILE")));
    EXPECT_EQ(kArt, LastLump(out, "COMP03_1"));  // the input's, not DOOM 1's
    EXPECT_EQ(kSky, LastLump(out, "COMP03_6"));

    std::remove((dir / "out.wad").c_str());
    r = RunTool(dir.path(), {"in.wad", "out.wad", "comp.map", "-t", "d2.wad", "-a", "d1-bare.wad"});
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_NE(Bytes::npos, r.out.find(lost)) << r.out;
    out = ReadOutput(dir / "out.wad");
    EXPECT_EQ(SideDefRecord("-", "-", "STARTAN3"), LastLump(out, "SIDEDEFS"));
}
