// Demos through the real binary: the walk points a v1.9 demo's header at its
// level's MAPnn slot, two bytes in place, and the warnings after the walk say
// what it leaves alone. Each case compares the whole standard output and the
// output file.
#include <climits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const char kStart[] =
    "loading map file:  conv.map\r\ncopying:  in.wad to out.wad\r\nconverting...\r\n";

const char kMap[] =
    "[level1 x\r\nE1M1 MAP01\r\nE2M3 MAP12\r\nE1M9 FOO\r\n[demo1 x\r\nDEMOX DEMO3\r\n";

// A demo: its header, one tic (forward), the end marker. first is the
// version byte of a v1.4-v1.9 header, or the skill of an older one.
Bytes Demo(int first, int episode, int map) {
    const Bytes level{static_cast<char>(episode), static_cast<char>(map)};
    // Old: skill, episode, map, four players. Else the v1.9 layout, skill 2, player 0 alone.
    const Bytes header =
        first <= 4 ? Bytes(1, static_cast<char>(first)) + level + Bytes("\1\0\0\0", 4)
                   : Bytes{static_cast<char>(first), 2} + level + Bytes("\0\0\0\0\0\1\0\0\0", 9);
    return header + Bytes("\x19\0\0\0\x80", 5);
}

Bytes V19(int episode, int map) { return Demo(109, episode, map); }

std::string DemoLine(const char* demo, const char* level, const char* slot) {
    return std::string("converting...   ") + demo + ": " + level + " --> " + slot + "\r\n";
}

std::string Refused(const char* demo, const char* release, int first, const char* option) {
    return std::string("\r\nWarning: demo ") + demo + " is a DOOM " + release +
           " demo (first byte " + std::to_string(first) +
           "), which a DOOM 2 v1.9 engine refuses (Demo is from a different game version): left as it is; " +
           (option ? std::string("Chocolate Doom plays it with -gameversion ") + option
                   : std::string("no -gameversion of Chocolate Doom plays it")) +
           "\r\n";
}

std::string NoSlot(const char* demo, const char* level, const char* plays) {
    return std::string("\r\nWarning: demo ") + demo + " plays " + level +
           ", which got no MAPnn slot: in DOOM 2 it plays " + plays + " instead; give " + level +
           " a slot with a map-file pair\r\n";
}

std::string NotHeld(const char* demo, const char* level, const char* slot) {
    return std::string("\r\nWarning: demo ") + demo + " plays " + level + " --> " + slot +
           ", which this PWAD does not hold: in DOOM 2 it plays the IWAD's " + slot +
           ", out of sync\r\n";
}

std::string TooShort(const char* demo, int length) {
    return std::string("\r\nWarning: demo ") + demo + " is too short for its header (" +
           std::to_string(length) + " bytes): left as it is\r\n";
}

const char kDemo4[] =
    "\r\nWarning: demo DEMO4 is never played by DOOM 2's title loop, which plays DEMO1 to DEMO3 only\r\n";

// A level: its marker and a THINGS lump of the types.
std::vector<LumpSpec> Level(const char* name, const std::vector<int>& types = {}) {
    Bytes things;
    for (int type : types) things += ThingRecord(type);
    return {{name, ""}, {"THINGS", things}};
}

std::vector<LumpSpec> Join(std::vector<std::vector<LumpSpec>> parts) {
    std::vector<LumpSpec> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

constexpr int kShotgun = 2001, kImp = 3001;
const Bytes kToSlot12("\x01\x0c", 2);  // episode 1, map 12: E2M3 on MAP12

struct Case {
    std::string name;
    std::vector<LumpSpec> lumps;
    std::vector<std::pair<int, const char*>> renamed;   // entry, new name
    std::vector<std::tuple<int, size_t, Bytes>> edits;  // lump, offset in it, new bytes
    std::string walk;                                   // what the walk prints
    std::string warnings;                               // printed after it
    bool shotguns = false;
    int entry = -1;  // a directory entry whose start and length are set as below
    int64_t start = kAsBuilt;
    int64_t length = kAsBuilt;
    int status = 0;
};

TEST(DemoTest, HeadersPointedAtTheSlotAndWarnings) {
    const std::string e2m3 = DirLine("E2M3", "MAP12");
    const std::string damaged = "\r\nError:  Input in.wad is damaged: lump DEMO2 (entry 0) ";
    const std::vector<Case> cases = {
        {"v1.9 E2M3 with its level: episode 1, map 12",
         Join({{{"DEMO2", V19(2, 3)}}, Level("E2M3", {kImp})}),
         {{1, "MAP12"}},
         {{0, 2, kToSlot12}},
         DemoLine("DEMO2", "E2M3", "MAP12") + e2m3,
         ""},
        {"E1M1 on MAP01: the line, nothing to change",
         Join({Level("E1M1"), {{"DEMO1", V19(1, 1)}}}),
         {{0, "MAP01"}},
         {},
         DirLine("E1M1", "MAP01") + DemoLine("DEMO1", "E1M1", "MAP01"),
         ""},
        {"levels without a slot: no pair, a pair to no MAPnn, no DOOM 1 level",
         {{"DEMO1", V19(4, 6)}, {"DEMO2", V19(1, 9)}, {"DEMO3", V19(1, 12)}, {"E1M9", ""}},
         {{3, "FOO"}},
         {},
         DirLine("E1M9", "FOO"),
         NoSlot("DEMO1", "E4M6", "MAP06") + NoSlot("DEMO2", "E1M9", "MAP09") +
             NoSlot("DEMO3", "E1M12", "MAP12")},
        {"a map of 0 plays MAP01",
         {{"DEMO1", V19(1, 0)}},
         {},
         {},
         "",
         NoSlot("DEMO1", "E1M0", "MAP01")},
        {"a slot but no level in the PWAD: edited, and the IWAD's level plays",
         {{"DEMO2", V19(2, 3)}},
         {},
         {{0, 2, kToSlot12}},
         DemoLine("DEMO2", "E2M3", "MAP12"),
         NotHeld("DEMO2", "E2M3", "MAP12")},
        {"-s with a Shotgun in the level",
         Join({{{"DEMO2", V19(2, 3)}}, Level("E2M3", {kImp, kShotgun})}),
         {{1, "MAP12"}},
         {{0, 2, kToSlot12}, {2, 16, Le16(82)}},
         DemoLine("DEMO2", "E2M3", "MAP12") + e2m3 + "converting...   1 Shotguns\r\n",
         "\r\nWarning: demo DEMO2 plays E2M3 --> MAP12, whose Shotguns -s made Super Shotguns: in DOOM 2 it goes out of sync once the player picks one up\r\n",
         true},
        {"-s, the Shotgun in another level",
         Join({{{"DEMO2", V19(2, 3)}}, Level("E2M3", {kImp}), Level("E1M1", {kShotgun})}),
         {{1, "MAP12"}, {3, "MAP01"}},
         {{0, 2, kToSlot12}, {4, 6, Le16(82)}},
         DemoLine("DEMO2", "E2M3", "MAP12") + e2m3 + "converting...   0 Shotguns\r\n" +
             DirLine("E1M1", "MAP01") + "converting...   1 Shotguns\r\n",
         "",
         true},
        {"other versions are left as they are",
         {{"DEMO1", Demo(106, 2, 3)}, {"DEMO2", Demo(107, 2, 3)}, {"DEMO3", Demo(111, 2, 3)}},
         {},
         {},
         "",
         Refused("DEMO1", "v1.666", 106, "1.666") + Refused("DEMO2", "v1.7", 107, "1.7") +
             "\r\nWarning: demo DEMO3 has version byte 111, which lumport does not know: left as it is\r\n"},
        {"the oldest versions, v1.4 and v1.8",
         {{"DEMO1", Demo(3, 2, 3)}, {"DEMO2", Demo(104, 2, 3)}, {"DEMO3", Demo(108, 2, 3)}},
         {},
         {},
         "",
         Refused("DEMO1", "v1.2 or older", 3, "1.2") + Refused("DEMO2", "v1.4", 104, nullptr) +
             Refused("DEMO3", "v1.8", 108, "1.8")},
        {"too short for the header: never written",
         {{"DEMO1", V19(2, 3).substr(0, 12)}, {"DEMO2", Demo(0, 2, 3).substr(0, 6)}, {"DEMO3", ""}},
         {},
         {},
         "",
         TooShort("DEMO1", 12) + TooShort("DEMO2", 6) + TooShort("DEMO3", 0)},
        {"DEMO4: edited, and never played by the title loop",
         Join({{{"DEMO4", V19(2, 3)}}, Level("E2M3")}),
         {{1, "MAP12"}},
         {{0, 2, kToSlot12}},
         DemoLine("DEMO4", "E2M3", "MAP12") + e2m3,
         kDemo4},
        {"DEMO4 too short: both warnings",
         {{"DEMO4", "m"}},
         {},
         {},
         "",
         TooShort("DEMO4", 1) + kDemo4},
        {"names in any letter case, and by the map file's rename",
         Join({{{"demo2", V19(2, 3)}, {"DEMOX", V19(2, 3)}}, Level("E2M3")}),
         {{1, "DEMO3"}, {2, "MAP12"}},
         {{0, 2, kToSlot12}, {1, 2, kToSlot12}},
         DemoLine("demo2", "E2M3", "MAP12") + DirLine("DEMOX", "DEMO3") +
             DemoLine("DEMO3", "E2M3", "MAP12") + e2m3,
         ""},
        {"two DEMO2: both edited, the last one warned about",
         {{"DEMO2", V19(2, 3)}, {"DEMO2", V19(4, 6)}},
         {},
         {{0, 2, kToSlot12}},
         DemoLine("DEMO2", "E2M3", "MAP12"),
         NoSlot("DEMO2", "E4M6", "MAP06")},
        // Damaged lumps: the input is refused and the output left an exact copy.
        {"a demo outside the file",
         {{"DEMO2", V19(2, 3)}},
         {},
         {},
         "",
         damaged + "lies outside the file\r\n",
         false,
         0,
         INT32_MAX,
         kAsBuilt,
         1},
        {"a demo running past the end of the file",
         {{"DEMO2", V19(2, 3)}},
         {},
         {},
         "",
         damaged + "lies outside the file\r\n",
         false,
         0,
         kAsBuilt,
         1000,
         1},
        {"a demo over the header",
         {{"DEMO2", V19(2, 3)}},
         {},
         {},
         "",
         damaged + "overlaps the header\r\n",
         false,
         0,
         0,
         kAsBuilt,
         1},
        {"a demo of a negative length: too short",
         {{"DEMO2", V19(2, 3)}},
         {},
         {},
         "",
         TooShort("DEMO2", -13),
         false,
         0,
         kAsBuilt,
         -13},
    };

    TempDir dir;
    WriteFile(dir / "conv.map", kMap);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes wad = BuildPwadWithEntry(c.lumps, c.entry, c.start, c.length);
        RunResult r = ConvertInDir(dir, wad, c.shotguns);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(std::string(kBanner) + kStart + c.walk + c.warnings, r.out);
        EXPECT_EQ(c.status == 0 ? Converted(wad, c.renamed, c.edits) : kNoFile,
                  ReadOutput(dir / "out.wad"));
        EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
    }
}

}  // namespace
