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

// What a run writing out.wad with conv.map prints right after the banner, CR LF included.
// Whole-output comparisons put it between kBanner and the first DirLine, so it fits runs whose
// output is out.wad; PlainOut covers the baseline run.
const char kStart[] =
    "loading map file:  conv.map\r\ncopying:  in.wad to out.wad\r\nconverting...\r\n";

// Reads a little-endian 32-bit value, highest byte first: 78 56 34 12 gives 0x12345678. The cast
// to unsigned char keeps a byte such as 0xFF from spreading its sign bits over the bytes already
// read. The result is signed, so FF FF FF FF gives -1, and it is widened to 64 bits so that sums
// of offsets and lengths do not overflow. There is no bounds check: four bytes must exist at the
// offset.
int64_t I32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

// A directory entry as stored. The name keeps its padding, so it has to be compared with a Name8
// value and not with a bare string.
struct Entry {
    int64_t start, length;
    Bytes name;  // the whole 8-byte field
};

// Follows the WAD header: the entry count is at byte 4 and the directory's offset at byte 8. The
// wad must hold the 12-byte header and the directory it points to. A count of zero gives an empty
// vector, on which back() must not be called.
std::vector<Entry> Directory(const Bytes& wad) {
    std::vector<Entry> out;
    for (int64_t i = 0; i < I32(wad, 4); ++i) {
        // Entries are 16 bytes: start, length, then the name at 8. With a directory at offset 100,
        // entry 2 begins at 132 and its name at 140.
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
    // EXPECT records a failure but carries on, so this return is what keeps the substr calls below
    // within out.
    if (out.size() <= plain.size()) return "";
    // Bytes 4 to 11, the count and the directory offset, are left out of the comparison, because
    // an append has to change both.
    EXPECT_EQ(plain.substr(0, 4), out.substr(0, 4));
    // Covers plain's old directory as well: it stays in the file as dead bytes, and the header
    // points past it to the new one.
    EXPECT_EQ(plain.substr(12), out.substr(12, plain.size() - 12));
    std::vector<Entry> before = Directory(plain);
    std::vector<Entry> after = Directory(out);
    EXPECT_EQ(before.size() + 1, after.size());
    // Without equal counts the loop would index past the end of after, or pair up the wrong
    // entries.
    if (after.size() != before.size() + 1) return "";
    for (size_t i = 0; i < before.size(); ++i) {
        Bytes name = before[i].name;
        // Both sides are compared as padded 8-byte fields. The search does not stop at a match, so
        // a new name in the list must not also stand as a later pair's old name, or it would be
        // renamed twice.
        for (const auto& [from, to] : renamed)
            if (name == Name8(from)) name = Name8(to);
        EXPECT_EQ(name, after[i].name) << "entry " << i;
        // A rename touches the name field alone: the entry still points at the same bytes as in
        // the plain conversion. A test where -u rewrites another lump, as with LINEDEFS below,
        // therefore cannot use this helper.
        EXPECT_EQ(before[i].start, after[i].start) << "entry " << i;
        EXPECT_EQ(before[i].length, after[i].length) << "entry " << i;
    }
    const Entry& lump = after.back();
    EXPECT_EQ(Name8("UMAPINFO"), lump.name);
    // The lump begins exactly where the plain file ended, with no padding between.
    EXPECT_EQ(static_cast<int64_t>(plain.size()), lump.start);
    // The new directory follows the lump and ends the file.
    EXPECT_EQ(lump.start + lump.length, I32(out, 8));
    EXPECT_EQ(I32(out, 8) + 16 * static_cast<int64_t>(after.size()),
              static_cast<int64_t>(out.size()));
    return out.substr(static_cast<size_t>(lump.start), static_cast<size_t>(lump.length));
}

// Holds a baseline and a result for the same input, so that a test states just what the switches
// add. Run has to come first: it fills plain_run, plain and out, and PlainOut reads what it left.
// A second Run in the same test overwrites all three.
class UmapinfoTest : public ::testing::Test {
  protected:
    // Converts in.wad with map into plain.wad, and with the switches into
    // out.wad.
    RunResult Run(const Bytes& wad, const std::vector<std::string>& switches,
                  const Bytes& map = "") {
        WriteFile(dir / "in.wad", wad);
        // An empty map stands for the bundled LUMPORT.MAP, so a test cannot ask for an empty map
        // file this way.
        WriteFile(dir / "conv.map",
                  map.empty() ? ReadFile(LUMPORT_SOURCE_DIR "/LUMPORT.MAP") : map);
        // The directory is shared by the cases of a test. Without the removal, a run that wrote
        // nothing could be judged by the file of the case before it.
        std::remove((dir / "plain.wad").c_str());
        std::remove((dir / "out.wad").c_str());
        // The baseline gets no switches at all, so whatever differs between plain and out comes
        // from the switches.
        plain_run = RunTool(dir.path(), {"in.wad", "plain.wad", "conv.map"});
        std::vector<std::string> args = {"in.wad", "out.wad", "conv.map"};
        args.insert(args.end(), switches.begin(), switches.end());
        RunResult r = RunTool(dir.path(), args);
        plain = ReadFile(dir / "plain.wad");
        out = ReadFile(dir / "out.wad");
        // Neither run may change its input. A failure here also means that plain and out may not
        // come from the same bytes.
        EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
        return r;
    }
    // The plain run's standard output, as the run writing out.wad prints it.
    std::string PlainOut() const {
        std::string s = plain_run.out;
        // Swaps the first mention of the name, 9 being the length of "plain.wad". The name must be
        // there: if the run printed none, find gives npos and replace throws.
        return s.replace(s.find("plain.wad"), 9, "out.wad");
    }
    // GoogleTest builds a new fixture for each TEST_F, so files carry over between the cases of
    // one test but not between tests.
    TempDir dir;
    RunResult plain_run;
    Bytes plain, out;
};

// Empty lumps carrying just a name, which is enough for tests about level names and slots, where
// no map data is looked at.
std::vector<LumpSpec> Markers(const std::vector<const char*>& names) {
    std::vector<LumpSpec> lumps;
    for (const char* n : names) lumps.push_back({n, ""});
    return lumps;
}

Bytes Expected(const char* name) {
    return ReadFile(std::string(LUMPORT_SOURCE_DIR "/tests/data/umapinfo/") + name);
}

// "E<e>M<m>". Formatted, not concatenated: GCC 12's Release build warns
// falsely (-Wrestrict) on a literal plus a temporary string here.
std::string LevelName(int e, int m) {
    // Room for the single-digit episodes and maps used here: "E4M9" takes 5 bytes with its
    // terminator.
    char name[16];
    std::snprintf(name, sizeof name, "E%dM%d", e, m);
    return name;
}

// Compares the lump's text whole with files under tests/data, for inputs of 1, 9 and 36 levels.
// The other tests look for fragments of the text, so a change in layout or key order shows up here
// first.
TEST_F(UmapinfoTest, LumpText) {
    std::vector<LumpSpec> episode1;
    std::string episode1_walk;
    for (int m = 1; m <= 9; ++m) {
        const std::string level = LevelName(1, m);
        // Picture numbers run one behind the map numbers: E1M1 goes with WILV00 and E1M9 with
        // WILV08.
        const std::string pic = "WILV0" + std::to_string(m - 1);
        const std::string slot = "MAP0" + std::to_string(m);
        episode1.push_back({level, ""});
        episode1.push_back({pic, "pic"});
        // In the walk a level is listed with its slot, and its picture with a C put in front: E1M3
        // becomes MAP03 and WILV02 becomes CWILV02.
        episode1_walk +=
            DirLine(level.c_str(), slot.c_str()) + DirLine(pic.c_str(), ("C" + pic).c_str());
    }
    // Every DOOM 1 level, with the end pictures of episodes 2 and 3.
    std::vector<LumpSpec> all;
    // Makes 4 x 9 = 36 markers, the count the third case expects in its report line.
    for (int e = 1; e <= 4; ++e)
        for (int m = 1; m <= 9; ++m) all.push_back({LevelName(e, m), ""});
    for (const char* pic : {"VICTORY2", "PFUB1", "PFUB2"}) all.push_back({pic, "pic"});
    struct Case {
        const char* name;
        std::vector<LumpSpec> lumps;
        std::vector<std::pair<Bytes, Bytes>> renamed;  // by -u, in the new directory
        Bytes text;
        std::string report;  // after the plain run's output
    };
    // The report follows the tool's order: warnings, then the summary line, then one line per
    // level that -u itself moved. The first two cases move none, as the map file already places
    // episode 1.
    const std::vector<Case> cases = {
        {"one level",
         Markers({"E1M1"}),
         {},
         Expected("one-level.txt"),
         "writing UMAPINFO:  1 level in 1 episode, as DOOM 1 plays them\r\n"},
        {"one episode",
         episode1,
         {},
         Expected("episode1.txt"),
         "writing UMAPINFO:  9 levels in 1 episode, as DOOM 1 plays them\r\n"},
        {"four episodes",
         all,
         {{"E4M6", "MAP33"}, {"E4M7", "MAP34"}, {"E4M8", "MAP35"}, {"E4M9", "MAP36"}},
         Expected("four-episodes.txt"),
         "\r\nWarning: level E4M9 --> MAP36: Chocolate Doom stops on that slot (Bad music number "
         "68); Crispy Doom, dsda-doom and Woof play it\r\n"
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
        // Takes the four warnings out of the baseline one by one, leaving the part of the output
        // that both runs share.
        for (const auto& [level, slot] : c.renamed) {
            const std::string kept = "\r\nWarning: level " + level +
                                     " keeps its DOOM 1 name, which DOOM 2 never loads: give it a "
                                     "MAPnn slot with a map-file pair\r\n";
            // ASSERT and not EXPECT: erase throws when given npos, so the test has to stop here if
            // the warning is missing.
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

// Calls RunTool directly, because the fixture's Run puts the switches after the three file names,
// and here their place is what is tested.
TEST_F(UmapinfoTest, SwitchStandsAnywhereInAnyCaseWithS) {
    const Bytes wad = BuildPwad({{"E1M1", ""}, {"THINGS", ThingRecord(2001)}});
    // The number is the thing type expected in out.wad: 2001 stays as it is under -U alone and
    // becomes 82 once -s is given. The second run also repeats -u, which must do no more than one
    // does.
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

// Where -u cannot do its work it warns, still exits with 0 and leaves the same file as a run
// without it.
TEST_F(UmapinfoTest, NoLumpAdded) {
    struct Case {
        const char* name;
        std::vector<LumpSpec> lumps;
        Bytes map;            // empty: the bundled one
        std::string warning;  // after what the run without -u prints
    };
    const std::vector<Case> cases = {
        {"its own UMAPINFO, unreadable",
         {{"E1M1", ""}, {"UMAPINFO", "MAP E1M1\n{\n  next =\n}\n"}},
         "",
         "\r\nWarning: in.wad's UMAPINFO lump cannot be read from line 4: it is kept as it is, -u "
         "adds no UMAPINFO, and source ports may refuse it\r\n"},
        // E4M6 takes no MAP33 then: it is warned about as without -u.
        {"its own UMAPINFO, unreadable, and E4M6",
         {{"E4M6", ""}, {"UMAPINFO", "MAP MAP33 { next = }"}},
         "",
         "\r\nWarning: in.wad's UMAPINFO lump cannot be read from line 1: it is kept as it is, -u "
         "adds no UMAPINFO, and source ports may refuse it\r\n"},
        {"no level on a MAPnn slot", Markers({"MAP01", "E1M1"}), "[level1 x\r\nE2M2 MAP11\r\n",
         "\r\nWarning: in.wad has no DOOM 1 level on a MAPnn slot: -u adds no UMAPINFO\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(BuildPwad(c.lumps), {"-u"}, c.map);
        EXPECT_EQ(0, r.status);
        // The run without -u tells the unreadable lump too, without -u's part.
        std::string plain_out = PlainOut();
        const std::string own = "\r\nWarning: in.wad's";
        // Cuts from the warning to the end of the output, not just the warning, so it depends on
        // the plain run printing nothing of interest after it. The full -u wording is then added
        // back from the case.
        if (plain_out.find(own) != std::string::npos) plain_out.erase(plain_out.find(own));
        EXPECT_EQ(plain_out + c.warning, r.out);
        // The whole file, header and directory included. In the E4M6 case this also shows that the
        // level was not renamed.
        EXPECT_EQ(plain, out);
    }
}

// The last entry named name in wad, as (index, bytes).
std::pair<int, Bytes> Lump(const Bytes& wad, const char* name) {
    std::vector<Entry> dir = Directory(wad);
    // The index is unsigned, so it is tested before it is lowered: three entries are visited as 2,
    // 1, 0, and an empty directory not at all.
    for (size_t i = dir.size(); i-- > 0;)
        if (dir[i].name == Name8(name))
            return {static_cast<int>(i), wad.substr(static_cast<size_t>(dir[i].start),
                                                    static_cast<size_t>(dir[i].length))};
    // An empty lump also gives empty bytes; the index -1 is what tells a missing one apart.
    return {-1, ""};
}

TEST_F(UmapinfoTest, OwnUmapinfoTranslated) {
    // Without -u the input's own lump is translated in its place, and what
    // keeps a DOOM 1 name is left out; with -u lumport's keys are merged in.
    const Bytes own =
        "// the input's\r\nMAP E1M1\r\n{\r\n  levelname = \"Mine\"\r\n  next = \"E1M2\"\r\n"
        "  levelpic = \"WILV00\" /* a picture */\r\n}\r\nmap e4m7 { levelname = \"Lost\" }\r\n"
        "MAP E1M2 { nextsecret = \"E4M7\" endpic = \"VICTORY2\" }\r\n";
    // The lump sits at index 2, between the levels, so that a translated lump moved to the end
    // would be noticed. E4M7 has no slot in the bundled map, which makes it the name that cannot
    // be translated without -u.
    const Bytes wad = BuildPwad({{"E1M1", ""}, {"E1M2", ""}, {"umapinfo", own}, {"E4M7", ""}});
    // Two different losses: a whole entry when the map itself has no slot, and a single key when
    // just its target has none. E1M2's endpic, in the same entry as the lost key, must survive.
    const std::string warnings =
        "\r\nWarning: in.wad's umapinfo names map e4m7, which keeps its DOOM 1 name: its entry is "
        "left out\r\n"
        "\r\nWarning: in.wad's umapinfo sends E1M2's nextsecret to E4M7, which keeps its DOOM 1 "
        "name: that key is left out\r\n";
    RunResult r = Run(wad, {});
    EXPECT_EQ(0, r.status);
    const std::string walk = std::string(kBanner) + kStart + DirLine("E1M1", "MAP01") +
                             DirLine("E1M2", "MAP02") +
                             "\r\nWarning: level E4M7 keeps its DOOM 1 name, which DOOM 2 never "
                             "loads: give it a MAPnn slot with a map-file pair\r\n";
    EXPECT_EQ(walk + warnings + "writing UMAPINFO:  in.wad's own, its names on their new slots\r\n",
              r.out);
    const auto [at, text] = Lump(out, "umapinfo");
    EXPECT_EQ(2, at);  // in its own place, under its own name
    // The lump is written anew, not patched: comments, CR LF and the one-line layout are gone,
    // while keys keep their order. WILV00 becomes CWILV00 although the input holds no such
    // picture, and VICTORY2 keeps its name.
    EXPECT_EQ(
        "MAP MAP01\n{\n    levelname = \"Mine\"\n    next = \"MAP02\"\n    levelpic = \"CWILV00\"\n}\n\n"
        "MAP MAP02\n{\n    endpic = \"VICTORY2\"\n}\n\n",
        text);
    // The translated lump takes over the entry of the old one, so the directory does not grow.
    EXPECT_EQ(Directory(wad).size(), Directory(out).size());

    // With -u: E4M7 takes MAP34, so every name translates; the input's keys
    // win, lumport's others follow.
    r = Run(wad, {"-u"});
    EXPECT_EQ(0, r.status);
    const auto [at_u, merged] = Lump(out, "umapinfo");
    EXPECT_EQ(2, at_u);
    EXPECT_EQ(std::string::npos, r.out.find("Warning: in.wad's umapinfo")) << r.out;
    // The three levels are E1M1, E1M2 and E4M7, the last counted now that it has a slot.
    EXPECT_NE(std::string::npos,
              r.out.find("writing UMAPINFO:  3 levels in 2 episodes, as DOOM 1 plays them\r\n"
                         "writing UMAPINFO:  in.wad's own, its names on their new slots, its keys "
                         "first\r\n"))
        << r.out;
    // The fragments run across the seam between the two sources: the input's keys in their own
    // order, then "label = clear" as the first of the added ones.
    for (
        const char* want :
        {"MAP MAP01\n{\n    levelname = \"Mine\"\n    next = \"MAP02\"\n    levelpic = "
         "\"CWILV00\"\n    label = clear\n    skytexture = \"SKY1\"\n",
         "MAP MAP34\n{\n    levelname = \"Lost\"\n    label = clear\n",
         "MAP MAP02\n{\n    nextsecret = \"MAP34\"\n    endpic = \"VICTORY2\"\n    label = clear\n"})
        EXPECT_NE(std::string::npos, merged.find(want)) << want << "\n" << merged;
    // A key set by the input must not appear a second time with lumport's value: MAP01 is already
    // called "Mine", so a levelname of E1M1 would override or contradict it.
    for (const char* lost : {"levelname = \"E1M1\"", "next = \"MAP03\""})
        EXPECT_EQ(std::string::npos, merged.find(lost)) << lost << "\n" << merged;
    // The input's ending wins over lumport's, and so its text and no-tally
    // go too.
    const std::string map02 = merged.substr(merged.find("MAP MAP02"));
    for (const char* lost : {"CREDIT", "intertext", "interbackdrop"})
        EXPECT_EQ(std::string::npos, map02.find(lost)) << lost << map02;
}

// A MAPINFO lump is not merged as an own UMAPINFO is: it draws a warning, in the input's spelling
// of its name, and the lump added is the same as without it. The level name "x" given there must
// not turn up in the text.
TEST_F(UmapinfoTest, MapinfoWarnedAndUmapinfoWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"ZMAPINFO", "dsda-doom and Woof never"},
        {"mapinfo", "dsda-doom only when started with -mapinfo, Woof never"},
    };
    for (const auto& [lump, readers] : cases) {
        SCOPED_TRACE(lump);
        RunResult r = Run(BuildPwad({{"E1M1", ""}, {lump, "map E1M1 \"x\" {}"}}), {"-u"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(PlainOut() + "\r\nWarning: in.wad has its own " + lump +
                      " lump: ZDoom-family ports (GZDoom, Zandronum) read it, " + readers +
                      "; -u writes UMAPINFO for the ports that read that\r\n"
                      "writing UMAPINFO:  1 level in 1 episode, as DOOM 1 plays them\r\n",
                  r.out);
        EXPECT_EQ(Expected("one-level.txt"), AppendedText(plain, out));
    }
}

// What an episode's last level gets as its ending: the bunny, a picture, or text with a picture,
// depending on which levels and lumps the input holds.
TEST_F(UmapinfoTest, EndingsThatEnd) {
    // Three 14-byte linedef records, with the line type at byte 6. Types 124 and 51 are the walked
    // and the switched secret exit; 46 is a door opened by gunfire, there to show that other types
    // are left alone.
    Bytes lines = Patched(Bytes(14, '\0'), 6, Le16(124)) + Patched(Bytes(14, '\0'), 6, Le16(51)) +
                  Patched(Bytes(14, '\0'), 6, Le16(46));
    Bytes bunny_set;
    std::vector<LumpSpec> bunny = {{"E3M8", ""}};
    for (const char* lump :
         {"PFUB1", "PFUB2", "END0", "END1", "END2", "END3", "END4", "END5", "END6", "D_BUNNY"})
        bunny.push_back({lump, "x"});
    // Drops the last element, so D_BUNNY has to stay at the end of the list above.
    std::vector<LumpSpec> partial(bunny.begin(), bunny.end() - 1);  // no D_BUNNY
    struct Case {
        const char* name;
        std::vector<LumpSpec> lumps;
        std::vector<const char*> want;  // in the lump's text
    };
    // The first two cases differ by one lump: without D_BUNNY the ending must be the CREDIT
    // picture and not a bunny scene that lacks its music. In the third, E1M6 is the last level of
    // its episode present, so it carries the episode's closing text although it is no E1M8.
    const std::vector<Case> cases = {
        {"the whole bunny set", bunny, {"    interbackdrop = \"MFLR8_4\"\n    endbunny = true\n"}},
        {"a partial bunny set",
         partial,
         {"    interbackdrop = \"MFLR8_4\"\n    endpic = \"CREDIT\"\n"}},
        {"an episode ending on MAP06",
         Markers({"E1M5", "E1M6"}),
         {"MAP MAP06\n{\n    label = clear\n    levelname = \"E1M6\"\n    skytexture = \"SKY1\"\n"
          "    music = \"D_THE_DA\"\n    partime = 180\n    intertext = \"Once you beat the big "
          "badasses and\", ",
          "\"sequel, Inferno!\"\n    interbackdrop = \"FLOOR4_8\"\n    endpic = \"CREDIT\"\n}\n"}},
        {"E4's music, no par, the input's own WIMAP0 for episode 1",
         {{"E4M1", ""}, {"E1M1", ""}, {"WIMAP0", "x"}, {"D_E3M4", "x"}},
         {"levelname = \"E4M1\"\n    skytexture = \"SKY3\"\n    music = \"D_DDTBL3\"\n",
          "    music = \"D_RUNNIN\"\n    exitpic = \"WIMAP0\"\n    enterpic = \"WIMAP0\"\n"
          "    partime = 30\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run(BuildPwad(c.lumps), {"-u"});
        EXPECT_EQ(0, r.status);
        const std::string text = AppendedText(plain, out);
        for (const char* want : c.want)
            EXPECT_NE(std::string::npos, text.find(want)) << want << text;
    }

    // A level that ends an episode ends it on its secret exits too: they
    // become exits, in a LINEDEFS lump of its own in the new directory.
    RunResult r = Run(BuildPwad({{"E1M3", ""}, {"LINEDEFS", lines}}), {"-u"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(PlainOut() +
                  "writing UMAPINFO:  1 level in 1 episode, as DOOM 1 plays them\r\n"
                  "writing LINEDEFS:  MAP03: its secret exits end the episode too\r\n",
              r.out);
    // AppendedText does not fit here, since the LINEDEFS entry now points at a new lump. The old
    // bytes are compared by hand, and the old LINEDEFS is still among them.
    EXPECT_EQ(plain.substr(12), out.substr(12, plain.size() - 12));
    const auto [at, edited] = Lump(out, "LINEDEFS");
    EXPECT_EQ(1, at);
    // The second record begins at 14, so its type is at 20. 124 becomes 52, the walked normal
    // exit, and 51 becomes 11, the switched one; the 46 at byte 34 stays.
    EXPECT_EQ(Patched(Patched(lines, 6, Le16(52)), 20, Le16(11)), edited);
    // One more entry, for UMAPINFO: the edited LINEDEFS reuses its own entry at index 1, where the
    // level expects it.
    EXPECT_EQ(Directory(plain).size() + 1, Directory(out).size());
}

// Reads names, ending texts, pars, backdrops and songs out of a DEHACKED lump, in both the BEX
// sections and the older Text blocks. Lines that cannot be read are counted in one warning and do
// not stop the others from being used.
TEST_F(UmapinfoTest, DehackedNamesTextsAndPars) {
    const std::string e1text =
        "Once you beat the big badasses and\nclean out the moon base you're "
        "supposed\nto win, aren't you? Aren't you? Where's\nyour fat reward "
        "and ticket home? What\nthe hell is this? It's not supposed to\nend "
        "this way!\n\nIt stinks like rotten meat, but looks\nlike the lost "
        "Deimos base.  Looks like\nyou're stuck on The Shores of Hell.\nThe "
        "only way out is through.\n\nTo continue the DOOM experience, "
        "play\nThe Shores of Hell and its amazing\nsequel, Inferno!\n";
    std::string crlf_text;
    // The Text block below gives its length as e1text.size(), counted with bare line feeds, while
    // the lump holds CR LF. The block matches only if the reader leaves the carriage returns out
    // of its count.
    for (char ch : e1text) crlf_text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    struct Case {
        const char* name;
        Bytes dehacked;
        std::vector<const char*> want;  // in the lump's text
        std::string warning;
    };
    // A Text block's numbers are the lengths of the old and new strings, which follow with nothing
    // between: in "Text 12 9", "E1M1: Hangar" is 12 characters and "The Start" 9. In the song case
    // "Text 4 4" turns e1m1 into e1m3, so E1M1 gets D_COUNTD. The last case has three bad lines:
    // one without "=", a par without numbers, and a Text block longer than the lump. The good par
    // between them still counts.
    const std::vector<Case> cases = {
        {"BEX strings and pars",
         "[STRINGS]\nHUSTR_E1M1 = C4M1: Maintenance Area\nE1TEXT = Line one\\nLine two\n"
         "[PARS]\npar 1 1 99\npar 8 45\n",
         {"levelname = \"C4M1: Maintenance Area\"\n", "    partime = 99\n",
          "    intertext = \"Line one\", \"Line two\"\n    interbackdrop"},
         ""},
        {"Text blocks, CR LF, comments",
         "Patch File for DeHackEd v3.0\r\n# a comment\r\nText 12 9\r\nE1M1: HangarThe Start\r\n"
         "Thing 1 (Player)\r\nHit points = 200\r\nText " +
             std::to_string(e1text.size()) + " 5\r\n" + crlf_text + "Hello\r\n",
         {"levelname = \"The Start\"\n", "    intertext = \"Hello\"\n"},
         ""},
        {"continued lines, quotes escaped",
         "[STRINGS]\n# names\nHUSTR_E1M8 = The \\\n   \"Anomaly\"\n",
         {"levelname = \"The \\\"Anomaly\\\"\"\n"},
         ""},
        {"pars with comments, then a block that ends the section",
         "[PARS]\n# seconds\npar  1 1   30  # 00:30 - a run\npar  1 8   60# 01:00\n"
         "par  9  150  # 02:30\nCheat 0\nChange music = idmus\n",
         {"levelname = \"E1M1\"\n    skytexture = \"SKY1\"\n    music = \"D_RUNNIN\"\n"
          "    partime = 30\n",
          "    partime = 60\n"},
         ""},
        {"backdrops: BEX BGFLATE1, a Text block of a flat name",
         "[STRINGS]\nBGFLATE1 = AQF051\nText 7 6\nSFLR6_1AQF054\n",
         {"    interbackdrop = \"AQF051\"\n"},
         ""},
        {"a Text block renaming a song, BEX [MUSIC]",
         "Patch File for DeHackEd v3.0\nText 4 4\ne1m1e1m3\n[MUSIC]\nE1M8 = e1m2\nE1M2 = TOOLONGNAME\n",
         {"levelname = \"E1M1\"\n    skytexture = \"SKY1\"\n    music = \"D_COUNTD\"\n",
          "levelname = \"E1M8\"\n    skytexture = \"SKY1\"\n    music = \"D_STALKS\"\n"},
         "\r\nWarning: in.wad's DEHACKED lump has 1 line -u cannot read: it takes the names, texts "
         "and pars of the others\r\n"},
        {"damaged lines",
         "[STRINGS]\nHUSTR_E1M1 no value\n[PARS]\npar x y\npar 1 1 45\nText 99999 1\n",
         {"levelname = \"E1M1\"\n", "    partime = 45\n"},
         "\r\nWarning: in.wad's DEHACKED lump has 3 lines -u cannot read: it takes the names, texts "
         "and pars of the others\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // E1M8 is there to end the episode: the closing text and backdrop that several cases
        // change are written in its entry, not in E1M1's.
        RunResult r =
            Run(BuildPwad({{"E1M1", ""}, {"E1M8", ""}, {"DEHACKED", c.dehacked}}), {"-u"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(PlainOut() + c.warning +
                      "writing UMAPINFO:  2 levels in 1 episode, as DOOM 1 plays them\r\n",
                  r.out);
        const std::string text = AppendedText(plain, out);
        for (const char* want : c.want)
            EXPECT_NE(std::string::npos, text.find(want)) << want << text;
    }
}

// E4M6 to E4M9 have one fixed slot each, MAP33 to MAP36. A level whose slot is taken is not moved
// to another free one, and the rest do not shift up.
TEST_F(UmapinfoTest, SlotsForE4M6ToE4M9OnlyWhereFree) {
    // The map puts E1M1 on MAP34: E4M7 keeps its name there, the others move.
    RunResult r = Run(BuildPwad(Markers({"E1M1", "E4M6", "E4M7", "E4M8", "E4M9"})), {"-u"},
                      "[level1 x\r\nE1M1 MAP34\r\n");
    EXPECT_EQ(0, r.status);
    // The 4 levels are E1M1, E4M6, E4M8 and E4M9. E4M7 has no slot and is not counted, and its
    // "never loads" warning remains while those of the moved levels are gone.
    EXPECT_EQ(std::string(kBanner) + kStart + DirLine("E1M1", "MAP34") +
                  "\r\nWarning: level E4M7 keeps its DOOM 1 name, which DOOM 2 never loads: give "
                  "it a MAPnn slot with a map-file pair\r\n"
                  "\r\nWarning: level E4M9 --> MAP36: Chocolate Doom stops on that slot (Bad "
                  "music number 68); Crispy Doom, dsda-doom and Woof play it\r\n"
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

// With -u the boss warnings still say what DOOM 2 itself does not do, and add that UMAPINFO ports
// do it. That promise holds for a level with an entry, so the second run checks that it is not
// made without one.
TEST_F(UmapinfoTest, BossWarningsSayThePortRunsIt) {
    // The tag is the last 16-bit field of a 26-byte sector record, at byte 24. 666 is the tag
    // DOOM's boss deaths act on.
    Bytes sectors = Patched(SectorRecord("F1", "C1"), 24, Le16(666));
    // Thing 3003 is the Baron of Hell and 16 the Cyberdemon. E4M6 gets its slot from -u, so its
    // warning must name MAP33 although the map file has no such pair.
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
    // The action gives the monster, the line type to run and the tag: 23 lowers a floor, 112 opens
    // a door fast.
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
    // With its one level on BOSS1 there is nothing to describe, so -u must leave the file exactly
    // as converted.
    EXPECT_EQ(plain, out);
}

}  // namespace
