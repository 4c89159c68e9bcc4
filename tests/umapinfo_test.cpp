// -u through the real binary: the UMAPINFO lump's text for small and whole
// inputs, what the append leaves as converted, and when no lump is added.
// Each case compares the whole standard output, and the output file with
// the conversion made without -u.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const char kStart[] =
    "loading map file:  conv.map\r\ncopying:  in.wad to out.wad\r\nconverting...\r\n";

int64_t I32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

struct Entry {
    int64_t start, length;
    Bytes name;  // the whole 8-byte field
};

std::vector<Entry> Directory(const Bytes& wad) {
    std::vector<Entry> out;
    for (int64_t i = 0; i < I32(wad, 4); ++i) {
        size_t e = static_cast<size_t>(I32(wad, 8) + 16 * i);
        out.push_back({I32(wad, e), I32(wad, e + 4), wad.substr(e + 8, 8)});
    }
    return out;
}

// Checks out (made with -u) against plain (the same input without -u): the
// header's type and every byte after the header as converted; then the
// lump at plain's end; then a directory of plain's entries, those named in
// renamed (converted name, slot) renamed, and UMAPINFO last. Returns the
// lump's text.
std::string AppendedText(const Bytes& plain, const Bytes& out,
                         const std::vector<std::pair<Bytes, Bytes>>& renamed = {}) {
    EXPECT_GT(out.size(), plain.size());
    if (out.size() <= plain.size()) return "";
    EXPECT_EQ(plain.substr(0, 4), out.substr(0, 4));
    EXPECT_EQ(plain.substr(12), out.substr(12, plain.size() - 12));
    std::vector<Entry> before = Directory(plain);
    std::vector<Entry> after = Directory(out);
    EXPECT_EQ(before.size() + 1, after.size());
    if (after.size() != before.size() + 1) return "";
    for (size_t i = 0; i < before.size(); ++i) {
        Bytes name = before[i].name;
        for (const auto& [from, to] : renamed)
            if (name == Name8(from)) name = Name8(to);
        EXPECT_EQ(name, after[i].name) << "entry " << i;
        EXPECT_EQ(before[i].start, after[i].start) << "entry " << i;
        EXPECT_EQ(before[i].length, after[i].length) << "entry " << i;
    }
    const Entry& lump = after.back();
    EXPECT_EQ(Name8("UMAPINFO"), lump.name);
    EXPECT_EQ(static_cast<int64_t>(plain.size()), lump.start);
    // The new directory follows the lump and ends the file.
    EXPECT_EQ(lump.start + lump.length, I32(out, 8));
    EXPECT_EQ(I32(out, 8) + 16 * static_cast<int64_t>(after.size()),
              static_cast<int64_t>(out.size()));
    return out.substr(static_cast<size_t>(lump.start), static_cast<size_t>(lump.length));
}

class UmapinfoTest : public ::testing::Test {
  protected:
    // Converts in.wad with map into plain.wad, and with the switches into
    // out.wad.
    RunResult Run(const Bytes& wad, const std::vector<std::string>& switches,
                  const Bytes& map = "") {
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "conv.map",
                  map.empty() ? ReadFile(LUMPORT_SOURCE_DIR "/LUMPORT.MAP") : map);
        std::remove((dir / "plain.wad").c_str());
        std::remove((dir / "out.wad").c_str());
        plain_run = RunTool(dir.path(), {"in.wad", "plain.wad", "conv.map"});
        std::vector<std::string> args = {"in.wad", "out.wad", "conv.map"};
        args.insert(args.end(), switches.begin(), switches.end());
        RunResult r = RunTool(dir.path(), args);
        plain = ReadFile(dir / "plain.wad");
        out = ReadFile(dir / "out.wad");
        EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
        return r;
    }
    // The plain run's standard output, as the run writing out.wad prints it.
    std::string PlainOut() const {
        std::string s = plain_run.out;
        return s.replace(s.find("plain.wad"), 9, "out.wad");
    }
    TempDir dir;
    RunResult plain_run;
    Bytes plain, out;
};

std::vector<LumpSpec> Markers(const std::vector<const char*>& names) {
    std::vector<LumpSpec> lumps;
    for (const char* n : names) lumps.push_back({n, ""});
    return lumps;
}

const char kE1m1Alone[] =
    "MAP MAP01\n"
    "{\n"
    "    label = clear\n"
    "    levelname = \"E1M1\"\n"
    "    skytexture = \"SKY1\"\n"
    "    endpic = \"CREDIT\"\n"
    "    episode = clear\n"
    "    episode = \"M_EPI1\", \"Knee-Deep in the Dead\", \"k\"\n"
    "}\n\n";

// Episode 1 whole, each level with its intermission name: DOOM 1's order,
// the secret level from every level but the boss level, MAP06's DOOM 2 text
// screen cleared, E1M8's boss death and end.
const char kEpisode1[] =
    R"(MAP MAP01
{
    label = clear
    levelname = "E1M1"
    levelpic = "CWILV00"
    skytexture = "SKY1"
    next = "MAP02"
    nextsecret = "MAP09"
    episode = clear
    episode = "M_EPI1", "Knee-Deep in the Dead", "k"
}

MAP MAP02
{
    label = clear
    levelname = "E1M2"
    levelpic = "CWILV01"
    skytexture = "SKY1"
    next = "MAP03"
    nextsecret = "MAP09"
}

MAP MAP03
{
    label = clear
    levelname = "E1M3"
    levelpic = "CWILV02"
    skytexture = "SKY1"
    next = "MAP04"
    nextsecret = "MAP09"
}

MAP MAP04
{
    label = clear
    levelname = "E1M4"
    levelpic = "CWILV03"
    skytexture = "SKY1"
    next = "MAP05"
    nextsecret = "MAP09"
}

MAP MAP05
{
    label = clear
    levelname = "E1M5"
    levelpic = "CWILV04"
    skytexture = "SKY1"
    next = "MAP06"
    nextsecret = "MAP09"
}

MAP MAP06
{
    label = clear
    levelname = "E1M6"
    levelpic = "CWILV05"
    skytexture = "SKY1"
    next = "MAP07"
    nextsecret = "MAP09"
    intertext = clear
    intertextsecret = clear
}

MAP MAP07
{
    label = clear
    levelname = "E1M7"
    levelpic = "CWILV06"
    skytexture = "SKY1"
    next = "MAP08"
    nextsecret = "MAP09"
}

MAP MAP08
{
    label = clear
    levelname = "E1M8"
    levelpic = "CWILV07"
    skytexture = "SKY1"
    endpic = "CREDIT"
    nointermission = true
    bossaction = BaronOfHell, 23, 666
}

MAP MAP09
{
    label = clear
    levelname = "E1M9"
    levelpic = "CWILV08"
    skytexture = "SKY1"
    next = "MAP04"
    nextsecret = "MAP09"
}

)";

// "E<e>M<m>". Formatted, not concatenated: GCC 12's Release build warns
// falsely (-Wrestrict) on a literal plus a temporary string here.
std::string LevelName(int e, int m) {
    char name[16];
    std::snprintf(name, sizeof name, "E%dM%d", e, m);
    return name;
}

TEST_F(UmapinfoTest, LumpText) {
    std::vector<LumpSpec> episode1;
    std::string episode1_walk;
    for (int m = 1; m <= 9; ++m) {
        const std::string level = LevelName(1, m);
        const std::string pic = "WILV0" + std::to_string(m - 1);
        const std::string slot = "MAP0" + std::to_string(m);
        episode1.push_back({level, ""});
        episode1.push_back({pic, "pic"});
        episode1_walk +=
            DirLine(level.c_str(), slot.c_str()) + DirLine(pic.c_str(), ("C" + pic).c_str());
    }
    // Every DOOM 1 level, with the end pictures of episodes 2 and 3.
    std::vector<LumpSpec> all;
    for (int e = 1; e <= 4; ++e)
        for (int m = 1; m <= 9; ++m)
            all.push_back({LevelName(e, m), ""});
    for (const char* pic : {"VICTORY2", "PFUB1", "PFUB2"}) all.push_back({pic, "pic"});
    struct Case {
        const char* name;
        std::vector<LumpSpec> lumps;
        std::vector<std::pair<Bytes, Bytes>> renamed;  // by -u, in the new directory
        Bytes text;
        std::string report;  // after the plain run's output
    };
    const std::vector<Case> cases = {
        {"one level",
         Markers({"E1M1"}),
         {},
         kE1m1Alone,
         "writing UMAPINFO:  1 level in 1 episode, as DOOM 1 plays them\r\n"},
        {"one episode",
         episode1,
         {},
         kEpisode1,
         "writing UMAPINFO:  9 levels in 1 episode, as DOOM 1 plays them\r\n"},
        {"four episodes",
         all,
         {{"E4M6", "MAP33"}, {"E4M7", "MAP34"}, {"E4M8", "MAP35"}, {"E4M9", "MAP36"}},
         ReadFile(LUMPORT_SOURCE_DIR "/tests/data/umapinfo/four-episodes.txt"),
         "writing UMAPINFO:  36 levels in 4 episodes, as DOOM 1 plays them\r\n" +
             std::string("writing...       E4M6 --> MAP33   \r\n"
                         "writing...       E4M7 --> MAP34   \r\n"
                         "writing...       E4M8 --> MAP35   \r\n"
                         "writing...       E4M9 --> MAP36   \r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(BuildPwad(c.lumps), {"-u"});
        EXPECT_EQ(0, r.status);
        // With -u the E4M6-E4M9 slots replace their "never loads" warnings.
        std::string plain_out = PlainOut();
        for (const auto& [level, slot] : c.renamed) {
            const std::string kept = "\r\nWarning: level " + level +
                                     " keeps its DOOM 1 name, which DOOM 2 never loads: give it a "
                                     "MAPnn slot with a map-file pair\r\n";
            ASSERT_NE(std::string::npos, plain_out.find(kept));
            plain_out.erase(plain_out.find(kept), kept.size());
        }
        EXPECT_EQ(plain_out + c.report, r.out);
        EXPECT_EQ(c.text, AppendedText(plain, out, c.renamed));
    }
    // The walk's own lines, once: the cases above compare against them.
    RunResult r = Run(BuildPwad(episode1), {});
    EXPECT_EQ(std::string(kBanner) + kStart + episode1_walk, r.out);
}

TEST_F(UmapinfoTest, SwitchStandsAnywhereInAnyCaseWithS) {
    const Bytes wad = BuildPwad({{"E1M1", ""}, {"THINGS", ThingRecord(2001)}});
    const std::pair<std::vector<std::string>, int> runs[] = {
        {{"-U", "in.wad", "out.wad", "conv.map"}, 2001},
        {{"in.wad", "-u", "out.wad", "-s", "conv.map", "-u"}, 82}};
    for (const auto& [args, thing] : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "conv.map", ReadFile(LUMPORT_SOURCE_DIR "/LUMPORT.MAP"));
        std::remove((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), args);
        EXPECT_EQ(0, r.status);
        EXPECT_NE(std::string::npos, r.out.find("writing UMAPINFO:  1 level in 1 episode"))
            << r.out;
        const Bytes result = ReadFile(dir / "out.wad");
        EXPECT_EQ(Directory(result).back().name, Name8("UMAPINFO"));
        // -s turns the Shotgun as ever, and only -s.
        EXPECT_EQ(Le16(thing), result.substr(LumpOffset(wad, 1) + 6, 2));
    }
}

TEST_F(UmapinfoTest, NoLumpAdded) {
    // With one, E4M6 takes no MAP33 either: it is warned about as without -u.
    struct Case {
        const char* name;
        std::vector<LumpSpec> lumps;
        Bytes map;            // empty: the bundled one
        std::string warning;  // after what the run without -u prints
    };
    const std::vector<Case> cases = {
        {"its own UMAPINFO", Markers({"E1M1", "UMAPINFO"}), "",
         "\r\nWarning: in.wad has its own UMAPINFO lump: -u adds no UMAPINFO, so source ports keep "
         "the rules it sets\r\n"},
        {"its own MAPINFO, in any case", Markers({"mapinfo", "E1M1"}), "",
         "\r\nWarning: in.wad has its own mapinfo lump: -u adds no UMAPINFO, so source ports keep "
         "the rules it sets\r\n"},
        {"its own ZMAPINFO", Markers({"E4M6", "ZMAPINFO", "UMAPINFO"}), "",
         "\r\nWarning: in.wad has its own ZMAPINFO lump: -u adds no UMAPINFO, so source "
         "ports keep the rules it sets\r\n"},
        {"a lump the map renames to UMAPINFO", Markers({"E1M1", "MYINFO"}),
         "[level1 x\r\nE1M1 MAP01\r\nMYINFO UMAPINFO\r\n",
         "\r\nWarning: in.wad has its own UMAPINFO lump: -u adds no UMAPINFO, so source ports keep "
         "the rules it sets\r\n"},
        {"no level on a MAPnn slot", Markers({"MAP01", "E1M1"}), "[level1 x\r\nE2M2 MAP11\r\n",
         "\r\nWarning: in.wad has no DOOM 1 level on a MAPnn slot: -u adds no UMAPINFO\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(BuildPwad(c.lumps), {"-u"}, c.map);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(PlainOut() + c.warning, r.out);
        EXPECT_EQ(plain, out);
    }
}

TEST_F(UmapinfoTest, SlotsForE4M6ToE4M9OnlyWhereFree) {
    // The map puts E1M1 on MAP34: E4M7 keeps its name there, the others move.
    RunResult r = Run(BuildPwad(Markers({"E1M1", "E4M6", "E4M7", "E4M8", "E4M9"})), {"-u"},
                      "[level1 x\r\nE1M1 MAP34\r\n");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string(kBanner) + kStart + DirLine("E1M1", "MAP34") +
                  "\r\nWarning: level E4M7 keeps its DOOM 1 name, which DOOM 2 never loads: give "
                  "it a MAPnn slot with a map-file pair\r\n"
                  "writing UMAPINFO:  4 levels in 2 episodes, as DOOM 1 plays them\r\n"
                  "writing...       E4M6 --> MAP33   \r\n"
                  "writing...       E4M8 --> MAP35   \r\n"
                  "writing...       E4M9 --> MAP36   \r\n",
              r.out);
    const std::string text =
        AppendedText(plain, out, {{"E4M6", "MAP33"}, {"E4M8", "MAP35"}, {"E4M9", "MAP36"}});
    // E4M6 goes on to E4M8 past the missing E4M7; after the secret level
    // E4M3-E4M5 are missing, so E4M9 goes on to E4M6.
    EXPECT_NE(std::string::npos,
              text.find("MAP MAP33\n{\n    label = clear\n    levelname = \"E4M6\"\n"
                        "    skytexture = \"SKY3\"\n    next = \"MAP35\"\n"
                        "    nextsecret = \"MAP36\"\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("levelname = \"E4M9\"\n    skytexture = \"SKY3\"\n"
                                           "    next = \"MAP33\"\n"))
        << text;
}

TEST_F(UmapinfoTest, BossWarningsSayThePortRunsIt) {
    Bytes sectors = Patched(SectorRecord("F1", "C1"), 24, Le16(666));
    RunResult r = Run(BuildPwad({{"E1M8", ""},
                                 {"THINGS", ThingRecord(3003)},
                                 {"SECTORS", sectors},
                                 {"E4M6", ""},
                                 {"THINGS", ThingRecord(16)},
                                 {"SECTORS", sectors}}),
                      {"-u"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(
        std::string(kBanner) + kStart + DirLine("E1M8", "MAP08") + "\r\n" + "\r\n" +
            "\r\nWarning: level E1M8 --> MAP08: in DOOM 2 the floor tagged 666 does not lower "
            "when the last Baron of Hell dies; with -u, UMAPINFO source ports run it\r\n"
            "\r\nWarning: level E4M6 --> MAP33: in DOOM 2 the door tagged 666 does not open "
            "when the last Cyberdemon dies; with -u, UMAPINFO source ports run it\r\n"
            "writing UMAPINFO:  2 levels in 2 episodes, as DOOM 1 plays them\r\n"
            "writing...       E4M6 --> MAP33   \r\n",
        r.out);
    const std::string text = AppendedText(plain, out, {{"E4M6", "MAP33"}});
    EXPECT_NE(std::string::npos, text.find("    bossaction = BaronOfHell, 23, 666\n")) << text;
    EXPECT_NE(std::string::npos, text.find("    bossaction = Cyberdemon, 112, 666\n")) << text;

    // A level on no MAPnn slot has no entry: its warning stays as without -u.
    r = Run(BuildPwad({{"E1M8", ""}, {"THINGS", ThingRecord(3003)}, {"SECTORS", sectors}}), {"-u"},
            "[level1 x\r\nE1M8 BOSS1\r\n");
    EXPECT_EQ(
        std::string(kBanner) + kStart + DirLine("E1M8", "BOSS1") + "\r\n" +
            "\r\nWarning: level E1M8 --> BOSS1: in DOOM 2 the floor tagged 666 does not lower "
            "when the last Baron of Hell dies\r\n"
            "\r\nWarning: in.wad has no DOOM 1 level on a MAPnn slot: -u adds no UMAPINFO\r\n",
        r.out);
    EXPECT_EQ(plain, out);
}

}  // namespace
