// The warnings after the walk, through the real binary: a level left with
// its DOOM 1 name, and a DOOM 1 boss ending that its DOOM 2 slot does not
// run. Each case compares the whole standard output and the output file.
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Each case expects this right after the banner, the failing ones too: a damaged lump is met only
// once conversion has begun, so its error line comes after "converting...".
const char kStart[] =
    "loading map file:  conv.map\r\ncopying:  in.wad to out.wad\r\nconverting...\r\n";

// Records are joined in the order given with nothing between them, so the place of a type in the
// list is its place in the lump, and an empty list gives an empty lump.
Bytes Things(const std::vector<int>& types) {
    Bytes lump;
    for (int type : types) lump += ThingRecord(type);
    return lump;
}

// One sector with flats no map renames, tagged tag.
Bytes Sector(int tag) { return Patched(SectorRecord("F1", "C1"), 24, Le16(tag)); }

// A level: its marker, THINGS holding types and one SECTORS record per tag.
std::vector<LumpSpec> Level(const char* name, const std::vector<int>& types,
                            const std::vector<int>& tags) {
    // The order of the three lumps is relied on by the cases: the marker is entry 0, THINGS entry
    // 1 and SECTORS entry 2, and a second level joined behind the first has its marker at entry 3.
    Bytes sectors;
    for (int tag : tags) sectors += Sector(tag);
    return {{name, ""}, {"THINGS", Things(types)}, {"SECTORS", sectors}};
}

// Entry numbers in a case count through the joined list, not within one part: a lone marker put
// before a level moves that level's marker from entry 0 to entry 1.
std::vector<LumpSpec> Join(std::vector<std::vector<LumpSpec>> parts) {
    std::vector<LumpSpec> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The imp is the monster that is no boss: it fills THINGS where a record is needed that must not
// cause a warning by itself.
constexpr int kBaron = 3003, kCyberdemon = 16, kSpider = 7, kImp = 3001;

// The table fills this by position, so a new field belongs at the end with a default; put anywhere
// else, it would shift the values of the rows below.
struct Case {
    std::string name;
    std::vector<LumpSpec> lumps;
    Bytes map;                                         // empty: the bundled LUMPORT.MAP
    // The first number is an index into lumps. A case that ends with an error leaves this empty,
    // since it expects no output file at all.
    std::vector<std::pair<int, const char*>> renamed;  // entry, new name: the output's only changes
    std::string walk;                                  // what the walk prints
    // For a case with a nonzero status this holds the error line instead, as that is what follows
    // the walk's output there.
    std::string warnings;                              // printed after it
    bool shotguns = false;
    // The default is no valid index, and the cases with an undamaged directory keep it. The
    // damaged ones use 1 for THINGS or 2 for SECTORS.
    int entry = -1;  // a directory entry whose start and length are set as below
    // INT32_MAX with a length of 10 ends at 2147483657, which no longer fits in 32 bits, so that
    // row also catches a bounds check whose sum wraps round to a small or negative end.
    int64_t start = kAsBuilt;
    int64_t length = kAsBuilt;
    int status = 0;
};

TEST(WarningTest, LevelsThatDoom2CannotReachOrFinish) {
    // Rows with an empty map depend on the pairs in this file: E1M1 to MAP01, E1M8 to MAP08, E1M9
    // to MAP09, E2M8 to MAP17 and E3M8 to MAP26. Changing one of them there means changing the
    // rows here.
    const Bytes default_map = ReadFile(LUMPORT_SOURCE_DIR "/LUMPORT.MAP");
    const std::string sectors = "\r\n";  // a SECTORS lump that renames nothing
    // Expected only with -s, and between the level's line and the SECTORS line, because THINGS
    // stands between those two lumps in the directory.
    const std::string no_shotguns = "converting...   0 Shotguns\r\n";
    const std::string e1m8 = DirLine("E1M8", "MAP08") + sectors;
    // Shared by the level that has no pair and the one whose pair maps e4m6 to E4M6: a rename that
    // ends in the same DOOM 1 name still leaves the level out of reach.
    const std::string kept_e4m6 =
        "\r\nWarning: level E4M6 keeps its DOOM 1 name, which DOOM 2 never loads: "
        "give it a MAPnn slot with a map-file pair\r\n";
    const std::string barons_e1m8 =
        "\r\nWarning: level E1M8 --> MAP08: in DOOM 2 the floor tagged 666 does not lower "
        "when the last Baron of Hell dies\r\n";
    // A Baron first, and more records than one read takes: the records
    // inside the file alone would show him.
    std::vector<int> baron_and_imps(300, kImp);
    baron_and_imps[0] = kBaron;
    // 300 records of 10 bytes make 3000 bytes, and the row using them claims 10 * 1000. The whole
    // file is little more than 3000 bytes, so the lump runs past its end wherever it starts,
    // though the Baron's own record lies inside.
    const std::vector<LumpSpec> many_things = Level("E1M8", baron_and_imps, {666});
    // A boss warning needs the boss in THINGS and, where a floor or door is to move, a sector
    // tagged 666 as well: on E1M8 a Baron with tags 0 and 666 warns, with 0 and 667 he does not.
    // E2M8 and E3M8 simply end, so their rows warn without the tag. Rows with empty warnings are
    // the counterparts that must stay silent. In the partial-record row THINGS is 18 bytes, one
    // whole record and 8 bytes that already include the Baron's type, which must not count.
    const std::vector<Case> cases = {
        {"a level given a slot loses nothing",
         Level("E1M1", {kBaron, kCyberdemon}, {666}),
         "",
         {{0, "MAP01"}},
         DirLine("E1M1", "MAP01") + sectors,
         ""},
        {"E4M6 left unmapped: only that it is never loaded",
         Level("E4M6", {kCyberdemon}, {666}),
         "",
         {},
         sectors,
         kept_e4m6},
        {"E1M8 with Barons and a floor tagged 666",
         Level("E1M8", {kImp, kBaron}, {0, 666}),
         "",
         {{0, "MAP08"}},
         e1m8,
         barons_e1m8},
        {"E1M8 without a sector tagged 666",
         Level("E1M8", {kBaron}, {0, 667}),
         "",
         {{0, "MAP08"}},
         e1m8,
         ""},
        {"E1M8 without Barons",
         Level("E1M8", {kImp, kCyberdemon, kSpider}, {666}),
         "",
         {{0, "MAP08"}},
         e1m8,
         ""},
        {"E2M8 with a Cyberdemon, no tag needed",
         Level("E2M8", {kCyberdemon}, {0}),
         "",
         {{0, "MAP17"}},
         DirLine("E2M8", "MAP17") + sectors,
         "\r\nWarning: level E2M8 --> MAP17: in DOOM 2 the level does not end when the last Cyberdemon dies\r\n"},
        {"E2M8 with a Spider Mastermind instead",
         Level("E2M8", {kSpider}, {666}),
         "",
         {{0, "MAP17"}},
         DirLine("E2M8", "MAP17") + sectors,
         ""},
        {"E3M8 with a Spider Mastermind",
         Level("E3M8", {kBaron, kSpider}, {}),
         "",
         {{0, "MAP26"}},
         DirLine("E3M8", "MAP26") + sectors,
         "\r\nWarning: level E3M8 --> MAP26: in DOOM 2 the level does not end when the last Spider Mastermind "
         "dies\r\n"},
        {"E4M6 given a slot, with a Cyberdemon and a door tagged 666",
         Level("E4M6", {kCyberdemon}, {666}),
         "[level1 x\r\nE4M6 MAP31\r\n",
         {{0, "MAP31"}},
         DirLine("E4M6", "MAP31") + sectors,
         "\r\nWarning: level E4M6 --> MAP31: in DOOM 2 the door tagged 666 does not open when the last Cyberdemon "
         "dies\r\n"},
        {"E4M8 given a slot, with a Spider Mastermind and a floor tagged 666",
         Level("E4M8", {kSpider}, {666}),
         "[level1 x\r\nE4M8 MAP30\r\n",
         {{0, "MAP30"}},
         DirLine("E4M8", "MAP30") + sectors,
         "\r\nWarning: level E4M8 --> MAP30: in DOOM 2 the floor tagged 666 does not lower when the last Spider "
         "Mastermind dies\r\n"},
        {"E1M8 on MAP07, which runs Mancubus and Arachnotron deaths only",
         Level("E1M8", {kBaron}, {666}),
         "[level1 x\r\nE1M8 MAP07\r\n",
         {{0, "MAP07"}},
         DirLine("E1M8", "MAP07") + sectors,
         "\r\nWarning: level E1M8 --> MAP07: in DOOM 2 the floor tagged 666 does not lower when the last Baron of "
         "Hell dies\r\n"},
        {"a pair that keeps the name",
         Level("E4M6", {}, {}),
         "[level1 x\r\ne4m6 E4M6\r\n",
         {{0, "E4M6"}},
         DirLine("e4m6", "E4M6") + sectors,
         kept_e4m6},
        {"any letter case, named as the file spells it",
         {{"e4m9", ""}},
         "",
         {},
         "",
         "\r\nWarning: level e4m9 keeps its DOOM 1 name, which DOOM 2 never loads: "
         "give it a MAPnn slot with a map-file pair\r\n"},
        {"names not like a DOOM 1 level",
         {{"E5M1", ""}, {"E1M0", ""}, {"E0M1", ""}, {"E1M10", ""}, {"E1X1", ""}, {"MAP33", ""}},
         "",
         {},
         "",
         ""},
        {"warnings in directory order, after the walk",
         Join({{{"E4M9", ""}}, Level("E1M8", {kBaron}, {666}), {{"E4M7", ""}}}),
         "",
         {{1, "MAP08"}},
         e1m8,
         "\r\nWarning: level E4M9 keeps its DOOM 1 name, which DOOM 2 never loads: "
         "give it a MAPnn slot with a map-file pair\r\n" +
             barons_e1m8 +
             "\r\nWarning: level E4M7 keeps its DOOM 1 name, which DOOM 2 never loads: "
             "give it a MAPnn slot with a map-file pair\r\n"},
        {"a lump after a lump of no level is not the level's",
         {{"E1M8", ""}, {"SECTORS", Sector(666)}, {"DEHACKED", "x"}, {"THINGS", Things({kBaron})}},
         "",
         {{0, "MAP08"}},
         e1m8,
         ""},
        {"the next level's THINGS is not this level's",
         {{"E1M8", ""}, {"SECTORS", Sector(666)}, {"E1M9", ""}, {"THINGS", Things({kBaron})}},
         "",
         {{0, "MAP08"}, {2, "MAP09"}},
         e1m8 + DirLine("E1M9", "MAP09"),
         ""},
        {"the last of two E1M8 is the one an engine loads",
         Join({Level("E1M8", {kBaron}, {666}), Level("E1M8", {kImp}, {666})}),
         "",
         {{0, "MAP08"}, {3, "MAP08"}},
         e1m8 + e1m8,
         ""},
        {"with -s the bosses count the same",
         Level("E1M8", {kBaron}, {666}),
         "",
         {{0, "MAP08"}},
         DirLine("E1M8", "MAP08") + no_shotguns + sectors,
         barons_e1m8,
         true},
        // Damaged lumps: what the walk edits is refused as before; what only
        // the warning reads is read only when it lies wholly inside the file.
        {"THINGS outside the file, without -s",
         Level("E1M8", {kBaron}, {666}),
         "",
         {{0, "MAP08"}},
         e1m8,
         "",
         false,
         1,
         INT32_MAX,
         10},
        {"THINGS at a negative offset, without -s",
         Level("E1M8", {kBaron}, {666}),
         "",
         {{0, "MAP08"}},
         e1m8,
         "",
         false,
         1,
         -1,
         10},
        {"THINGS running past the end of the file, without -s: skipped whole",
         many_things,
         "",
         {{0, "MAP08"}},
         e1m8,
         "",
         false,
         1,
         kAsBuilt,
         10 * 1000},
        {"THINGS of a negative length",
         Level("E1M8", {kBaron}, {666}),
         "",
         {{0, "MAP08"}},
         e1m8,
         "",
         false,
         1,
         kAsBuilt,
         -10},
        {"a Baron's type in a trailing partial record",
         {{"E1M8", ""},
          {"THINGS", Things({kImp}) + ThingRecord(kBaron).substr(0, 8)},
          {"SECTORS", Sector(666)}},
         "",
         {{0, "MAP08"}},
         e1m8,
         ""},
        {"THINGS outside the file, with -s",
         Level("E1M8", {kBaron}, {666}),
         "",
         {},
         "",
         "\r\nError:  Input in.wad is damaged: lump THINGS (entry 1) lies outside the file\r\n",
         true,
         1,
         INT32_MAX,
         10,
         1},
        {"SECTORS outside the file",
         Level("E1M8", {kBaron}, {666}),
         "",
         {},
         "",
         "\r\nError:  Input in.wad is damaged: lump SECTORS (entry 2) lies outside the file\r\n",
         false,
         2,
         kAsBuilt,
         26 * 1000,
         1},
    };

    // One folder serves all the cases. The rows that expect no output file come after rows that
    // wrote one, so they hold only if the earlier out.wad is gone by the time they run.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The damaged entry is part of the expected output too: Converted starts from these same
        // bytes, so a bad start or length has to be copied through unchanged.
        const Bytes wad = BuildPwadWithEntry(c.lumps, c.entry, c.start, c.length);
        // Written anew for each case, or a row would run with the map of the row before it.
        WriteFile(dir / "conv.map", c.map.empty() ? default_map : c.map);
        RunResult r = ConvertInDir(dir, wad, c.shotguns);
        EXPECT_EQ(c.status, r.status);
        // The whole text is compared, so a warning too many, a missing one or a wrong order fails
        // as surely as wrong wording.
        EXPECT_EQ(std::string(kBanner) + kStart + c.walk + c.warnings, r.out);
        EXPECT_EQ(c.status == 0 ? Converted(wad, c.renamed) : kNoFile, ReadOutput(dir / "out.wad"));
        EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
    }
}

}  // namespace
