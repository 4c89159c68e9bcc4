// Demos through the real binary: the walk points a demo's header at its
// level's MAPnn slot, two bytes in place, and the warnings after the walk say
// what it cannot mend. Each case compares the whole standard output and the
// output file.
#include <climits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Every expected output in both tests starts with the banner and this text, so the names here must
// match the files the tests use: conv.map, in.wad and out.wad. Lines end in CR LF on every system.
const char kStart[] =
    "loading map file:  conv.map\r\ncopying:  in.wad to out.wad\r\nconverting...\r\n";

// Both tests share this one map file, so changing a pair can alter several cases. The odd pairs
// are deliberate: E1M1, E3M1 and E2M2 compete for MAP01, E1M4 and E2M1 for MAP04, FOO is no slot
// at all, MAP35 and MAP40 lie past DOOM 2's 32 maps, and E4M6 to E4M9 have no pair. The second
// section renames a lump to a demo name.
const char kMap[] =
    "[level1 x\r\nE1M1 MAP01\r\nE2M3 MAP12\r\nE1M9 FOO\r\nE1M8 MAP08\r\nE3M1 MAP01\r\nE2M2 MAP01\r\n"
    "E1M4 MAP04\r\nE2M1 MAP04\r\nE1M5 MAP40\r\nE1M6 MAP35\r\n"
    "[demo1 x\r\nDEMOX DEMO3\r\n";

// The game a demo's header sets up, beyond its level.
struct Game {
    // Counted from 0, as the header stores it. It selects which things spawn: 2 needs flag bit 2
    // on a thing, while 3 and 4 need bit 4. Demo ignores it for the old layout, where the first
    // byte is the skill.
    int skill = 2;
    // Sets the second player's byte, which makes the things flagged 16 spawn as well.
    bool two_players = false;
    // Stored at offset 7 of the v1.9 layout. The old layout has no such byte, so it has no effect
    // there.
    bool nomonsters = false;
};

// A demo: its header, one tic (forward), the end marker. first is the
// version byte of a v1.4-v1.9 header, or the skill of an older one.
Bytes Demo(int first, int episode, int map, Game game = {}) {
    // These two bytes are what the tool edits. One byte precedes them in the old layout and two in
    // the newer one, which is why the expected edits use offset 1 for first bytes up to 4 and
    // offset 2 for the rest. The casts are needed because braces refuse a narrowing int.
    const Bytes level{static_cast<char>(episode), static_cast<char>(map)};
    // The length is passed because the text holds zero bytes, which would otherwise end it early.
    const Bytes players = game.two_players ? Bytes("\1\1\0\0", 4) : Bytes("\1\0\0\0", 4);
    // Old: skill, episode, map, four players. Else the v1.9 layout, player 0 the console player.
    const Bytes header =
        first <= 4 ? Bytes(1, static_cast<char>(first)) + level + players
                   : Bytes{static_cast<char>(first), static_cast<char>(game.skill)} + level +
                         Bytes{0, 0, 0, static_cast<char>(game.nomonsters), 0} + players;
    // The tic takes four bytes and the marker 0x80 one. A newer header is 13 bytes, so the demo is
    // 18; an old header is 7, so the demo is 12. The cases for short demos cut at 12 and 6, one
    // byte less than each header needs.
    return header + Bytes("\x19\0\0\0\x80", 5);
}

// Version byte 109 with the default game: skill 2, one player, monsters on.
Bytes V19(int episode, int map) { return Demo(109, episode, map); }

// The walk prints this for a demo that has a slot, even when its header already names that slot. A
// demo that is left alone gets no such line. The demo's name appears in its own letter case, after
// any rename by the map file.
std::string DemoLine(const char* demo, const char* level, const char* slot) {
    return std::string("converting...   ") + demo + ": " + level + " --> " + slot + "\r\n";
}

// A null option means no -gameversion value plays the demo, and switches the advice to dsda-doom.
// past_map09 is for the oldest layout on a high slot: the demo with first byte 3 sent to MAP12
// sets it, the one with first byte 2 on MAP01 does not.
std::string Refused(const char* demo, const char* release, int first, const char* option,
                    bool past_map09 = false) {
    // Each warning begins with its own line break, so warnings can be joined in any number and
    // still stand apart by a blank line.
    return std::string("\r\nWarning: demo ") + demo + " is a DOOM " + release +
           " demo (first byte " + std::to_string(first) +
           "), which a DOOM 2 v1.9 engine refuses (Demo is from a different game version): " +
           (option ? std::string("Chocolate Doom plays it with -gameversion ") + option
                   : std::string("dsda-doom plays it; no -gameversion of Chocolate Doom does")) +
           (past_map09 ? "; dsda-doom refuses it on MAP10 and later (Unrecognised demo format.)"
                       : "") +
           "\r\n";
}

// The start of a warning about a demo pointed at a level this PWAD holds.
std::string Plays(const char* demo, const char* level, const char* slot) {
    // Ends in a comma and a space, because the caller appends the clause that says what goes
    // wrong.
    return std::string("\r\nWarning: demo ") + demo + " plays " + level + " --> " + slot + ", ";
}

// Expected only for v1.9 demos, and only when a Lost Soul spawns under the demo's own skill,
// player count and nomonsters setting.
std::string LostSouls(const char* demo, const char* level, const char* slot) {
    return Plays(demo, level, slot) +
           "whose Lost Souls a DOOM 1 with four episodes moves otherwise: a demo recorded there goes out of sync in DOOM 2 if a charging one hits a floor or ceiling, unless played with -gameversion ultimate (Chocolate Doom) or -complevel 3 (dsda-doom, Woof)\r\n";
}

// Expected only with -s, and only when a converted Shotgun spawns in the game the demo's header
// sets up.
std::string SuperShotguns(const char* demo, const char* level, const char* slot) {
    return Plays(demo, level, slot) +
           "whose Shotguns -s made Super Shotguns: in DOOM 2 it goes out of sync once the player picks one up; converted without -s it stays in sync\r\n";
}

// plays is the slot DOOM 2 picks from the map number alone, ignoring the episode: E4M6 gives
// MAP06. with_u stays null when -u would not help, as when the PWAD lacks the level; E4M6 held by
// the PWAD without a pair gets MAP33.
std::string NoSlot(const char* demo, const char* level, const char* plays,
                   const char* with_u = nullptr) {
    return std::string("\r\nWarning: demo ") + demo + " plays " + level +
           ", which got no MAPnn slot: in DOOM 2 it plays " + plays + " instead; give " + level +
           " a slot with a map-file pair" +
           (with_u ? std::string(", or convert with -u, which gives it ") + with_u : "") + "\r\n";
}

// level is built from the raw header bytes, so it can be a name such as E1M12 or E0M0. The slot
// again follows the map number, with a map of 0 loading MAP01.
std::string NoLevel(const char* demo, const char* level, const char* plays) {
    return std::string("\r\nWarning: demo ") + demo + " plays " + level +
           ", which is no DOOM 1 level: left as it is; a DOOM 2 engine loads " + plays +
           " for it\r\n";
}

// Only for a slot that no level of the PWAD takes. When another level sits there, as E2M1 does on
// MAP04, the warning names that level instead.
std::string NotHeld(const char* demo, const char* level, const char* slot) {
    return std::string("\r\nWarning: demo ") + demo + " plays " + level + " --> " + slot +
           ", which this PWAD does not hold: in DOOM 2 it plays the IWAD's " + slot +
           ", out of sync\r\n";
}

// length is that of the whole lump, which may be 0. Such a demo gets no walk line and no edit.
std::string TooShort(const char* demo, int length) {
    return std::string("\r\nWarning: demo ") + demo + " is too short for its header (" +
           std::to_string(length) + " bytes): left as it is\r\n";
}

// Follows DEMO4's other warnings and comes before those of the next demo. It appears even when the
// demo is too short to read, since it depends on the name alone.
const char kDemo4[] =
    "\r\nWarning: demo DEMO4 is never played by the DOOM 2 title loops of Chocolate Doom and Woof, which play DEMO1 to DEMO3 only; Crispy Doom's and dsda-doom's, and Chocolate Doom's with -gameversion ultimate, play DEMO4 too\r\n";

// A placed thing: its type and flags (7: every skill, 16: multiplayer only).
struct Placed {
    // Left implicit so that a list can mix bare types with pairs: in {69, {64, 4}} the first thing
    // spawns at every skill and the second only at skill 3 and above.
    Placed(int type, int when = 7) : type(type), when(when) {}  // NOLINT: ints read as things
    int type;
    // Bits 1, 2 and 4 choose the skills and 16 keeps the thing out of a one-player game, so 7 | 16
    // means every skill, but only with a second player.
    int when;
};

// A level: its marker and a THINGS lump of the things.
std::vector<LumpSpec> Level(const char* name, const std::vector<Placed>& things = {}) {
    // With no things this stays empty, but the THINGS lump is still made. A level therefore always
    // takes two directory entries, and the entry numbers in the cases count on that.
    Bytes records;
    for (const Placed& t : things) {
        Bytes record = ThingRecord(t.type);
        // A record is 10 bytes with the type at offset 6 and the flags in the last two, so the
        // first 8 are kept and the flags replaced. The second thing's type is thus at 10 + 6 = 16,
        // an offset the -s cases edit.
        records += record.substr(0, 8) + Le16(t.when);
    }
    return {{name, ""}, {"THINGS", records}};
}

// A level with a SECTORS lump of one sector with the tag.
std::vector<LumpSpec> Level(const char* name, const std::vector<Placed>& things, int tag) {
    // This form makes three entries, so lumps placed after such a level move up by one more than
    // after the plain form.
    std::vector<LumpSpec> level = Level(name, things);
    // A sector record is 26 bytes and ends with the tag, so 24 bytes are kept and the two of the
    // tag are set.
    level.push_back({"SECTORS", SectorRecord("FLOOR4_8", "CEIL3_5").substr(0, 24) + Le16(tag)});
    return level;
}

// Keeps the order given. A lump's place in the result is the entry number that renamed and edits
// refer to, so inserting a lump into a case shifts every number after it.
std::vector<LumpSpec> Join(std::vector<std::vector<LumpSpec>> parts) {
    std::vector<LumpSpec> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Thing types as the THINGS lump stores them. With -s the cases expect type 2001 to become 82, the
// Super Shotgun.
constexpr int kShotgun = 2001, kImp = 3001, kLostSoul = 3006, kBaron = 3003;
// The episode becomes 1 as well as the map changing, so E2M3's bytes 2, 3 turn into 1, 12.
const Bytes kToSlot12("\x01\x0c", 2);  // episode 1, map 12: E2M3 on MAP12
// Needed for E3M1, whose bytes 3, 1 must change. E1M1 on MAP01 holds these bytes already and so
// lists no edit.
const Bytes kToSlot1("\x01\x01", 2);

// One row of the table. The rows fill the fields by position, so a new field belongs at the end
// with a default, or every row must change.
struct Case {
    std::string name;
    std::vector<LumpSpec> lumps;
    // Counted over the whole directory: in a PWAD of DEMO2 followed by E2M3, the level's marker is
    // entry 1.
    std::vector<std::pair<int, const char*>> renamed;   // entry, new name
    // Everything the tool may change inside lumps. The rest of the input must come through as it
    // was, so an edit missing here fails the case just as a wrong one does.
    std::vector<std::tuple<int, size_t, Bytes>> edits;  // lump, offset in it, new bytes
    // Lines follow directory order, so a demo placed before its level is printed before it, and
    // one placed after it follows.
    std::string walk;                                   // what the walk prints
    // Warnings about levels come first, then those about demos. For a damaged input this holds the
    // error text instead.
    std::string warnings;                               // printed after it
    // Runs the case with -s, which also adds a count of Shotguns after each level's line, even
    // when the count is 0.
    bool shotguns = false;
    // Left at -1, no directory entry is altered.
    int entry = -1;  // a directory entry whose start and length are set as below
    // The damaged cases use INT32_MAX to put the lump past the end of the file and 0 to put it
    // over the WAD header.
    int64_t start = kAsBuilt;
    // Both 1000, which runs past the end of these small files, and -13 are expected to be reported
    // as lying outside the file.
    int64_t length = kAsBuilt;
    // A value other than 0 also changes what the output file is compared with.
    int status = 0;
};

// Runs the tool once per row and checks its status, its text and both files. The checks are the
// kind that let the test go on, so one failing row does not hide the others.
TEST(DemoTest, HeadersPointedAtTheSlotAndWarnings) {
    const std::string e2m3 = DirLine("E2M3", "MAP12");
    // Names entry 0, so a damaged case must keep DEMO2 as its first lump.
    const std::string damaged = "\r\nError:  Input in.wad is damaged: lump DEMO2 (entry 0) ";
    // To trace one row, take -s with a Shotgun in the level. DEMO2 is entry 0, E2M3 entry 1 and
    // its THINGS entry 2. The header's bytes at 2 become 1, 12, the marker becomes MAP12, and the
    // Shotgun, being the second record, has its type at 16 changed to 82.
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
             NoLevel("DEMO3", "E1M12", "MAP12")},
        {"headers naming no DOOM 1 level: a map of 0 plays MAP01",
         {{"DEMO1", V19(1, 0)}, {"DEMO2", V19(0, 0)}, {"DEMO3", V19(5, 1)}},
         {},
         {},
         "",
         NoLevel("DEMO1", "E1M0", "MAP01") + NoLevel("DEMO2", "E0M0", "MAP01") +
             NoLevel("DEMO3", "E5M1", "MAP01")},
        {"E4M6 in the PWAD with no slot: -u gives it one, unless MAP33 is taken",
         Join({Level("E4M6"), Level("E4M7"), Level("E1M1"),
               {{"DEMO1", V19(4, 6)}, {"DEMO2", V19(4, 7)}}}),
         {{4, "MAP01"}},
         {},
         DirLine("E1M1", "MAP01"),
         "\r\nWarning: level E4M6 keeps its DOOM 1 name, which DOOM 2 never loads: give it a MAPnn slot with a map-file pair\r\n"
         "\r\nWarning: level E4M7 keeps its DOOM 1 name, which DOOM 2 never loads: give it a MAPnn slot with a map-file pair\r\n" +
             NoSlot("DEMO1", "E4M6", "MAP06", "MAP33") +
             NoSlot("DEMO2", "E4M7", "MAP07", "MAP34")},
        {"a level the PWAD lacks, its slot another level's: that level plays",
         Join({Level("E2M1"), {{"DEMO1", V19(1, 4)}}}),
         {{0, "MAP04"}},
         {{2, 2, Bytes("\x01\x04", 2)}},
         DirLine("E2M1", "MAP04") + DemoLine("DEMO1", "E1M4", "MAP04"),
         "\r\nWarning: demo DEMO1 plays E1M4 --> MAP04, which this PWAD does not hold: in DOOM 2 it plays E2M1, which the map file puts on MAP04, out of sync\r\n"},
        {"slots past MAP32 from the map file: MAP35 plays in Chocolate Doom, MAP40 does not",
         Join({Level("E1M6"), Level("E1M5"), {{"DEMO1", V19(1, 6)}, {"DEMO2", V19(1, 5)}}}),
         {{0, "MAP35"}, {2, "MAP40"}},
         {{4, 2, Bytes("\x01\x23", 2)}, {5, 2, Bytes("\x01\x28", 2)}},
         DirLine("E1M6", "MAP35") + DirLine("E1M5", "MAP40") + DemoLine("DEMO1", "E1M6", "MAP35") +
             DemoLine("DEMO2", "E1M5", "MAP40"),
         "\r\nWarning: level E1M5 --> MAP40: Chocolate Doom stops on that slot (Bad music number 72); Crispy Doom, dsda-doom and Woof play it\r\n" +
             Plays("DEMO1", "E1M6", "MAP35") +
             "a slot past DOOM 2's 32: Chocolate Doom, Crispy Doom, dsda-doom and Woof play it there\r\n" +
             Plays("DEMO2", "E1M5", "MAP40") +
             "a slot past DOOM 2's 32: Crispy Doom, dsda-doom and Woof play it there; Chocolate Doom stops before its first tic (Bad music number 72)\r\n"},
        {"monsters a DOOM 1 game never spawns, where the demo's game spawns them",
         Join({Level("E1M1", {69, 66, {64, 4}, {65, 7 | 16}}), {{"DEMO1", V19(1, 1)}},
               {{"DEMO2", Demo(109, 1, 1, {4})}},
               {{"DEMO3", Demo(109, 1, 1, {2, false, true})}}}),
         {{0, "MAP01"}},
         {},
         DirLine("E1M1", "MAP01") + DemoLine("DEMO1", "E1M1", "MAP01") +
             DemoLine("DEMO2", "E1M1", "MAP01") + DemoLine("DEMO3", "E1M1", "MAP01"),
         Plays("DEMO1", "E1M1", "MAP01") +
             "whose Revenants and Hell Knights a DOOM 1 game never spawns and DOOM 2 does: in DOOM 2 it goes out of sync\r\n" +
             Plays("DEMO2", "E1M1", "MAP01") +
             "whose Arch-viles, Revenants and Hell Knights a DOOM 1 game never spawns and DOOM 2 does: in DOOM 2 it goes out of sync\r\n"},
        {"DEMO5-DEMO9 pointed too, and no title loop warning for them",
         Join({Level("E2M3"), {{"DEMO5", V19(2, 3)}, {"demo9", V19(2, 3)}, {"DEMO0", V19(2, 3)}}}),
         {{0, "MAP12"}},
         {{2, 2, kToSlot12}, {3, 2, kToSlot12}},
         e2m3 + DemoLine("DEMO5", "E2M3", "MAP12") + DemoLine("demo9", "E2M3", "MAP12"),
         ""},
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
         SuperShotguns("DEMO2", "E2M3", "MAP12"),
         true},
        {"-s, the Shotgun in another level",
         Join({{{"DEMO2", V19(2, 3)}}, Level("E2M3", {kImp}), Level("E1M1", {kShotgun})}),
         {{1, "MAP12"}, {3, "MAP01"}},
         {{0, 2, kToSlot12}, {4, 6, Le16(82)}},
         DemoLine("DEMO2", "E2M3", "MAP12") + e2m3 + "converting...   0 Shotguns\r\n" +
             DirLine("E1M1", "MAP01") + "converting...   1 Shotguns\r\n",
         "",
         true},
        {"other versions pointed at the slot too; an unknown one left alone",
         Join({{{"DEMO1", Demo(106, 2, 3)}, {"DEMO2", Demo(107, 2, 3)}, {"DEMO3", Demo(111, 2, 3)}},
               Level("E2M3")}),
         {{3, "MAP12"}},
         {{0, 2, kToSlot12}, {1, 2, kToSlot12}},
         DemoLine("DEMO1", "E2M3", "MAP12") + DemoLine("DEMO2", "E2M3", "MAP12") + e2m3,
         Refused("DEMO1", "v1.666", 106, "1.666") + Refused("DEMO2", "v1.7", 107, "1.7") +
             "\r\nWarning: demo DEMO3 has version byte 111, which lumport does not know: left as it is\r\n"},
        {"the oldest versions: before v1.4 (bytes 1-2), v1.4 and v1.8; one with no slot",
         Join({{{"DEMO1", Demo(3, 2, 3)}, {"DEMO2", Demo(104, 2, 3)}, {"DEMO3", Demo(108, 2, 3)},
                {"DEMO4", Demo(105, 4, 6)}},
               Level("E2M3")}),
         {{4, "MAP12"}},
         {{0, 1, kToSlot12}, {1, 2, kToSlot12}, {2, 2, kToSlot12}},
         DemoLine("DEMO1", "E2M3", "MAP12") + DemoLine("DEMO2", "E2M3", "MAP12") +
             DemoLine("DEMO3", "E2M3", "MAP12") + e2m3,
         Refused("DEMO1", "v1.2 or older", 3, "1.2", true) + Refused("DEMO2", "v1.4", 104, nullptr) +
             Refused("DEMO3", "v1.8", 108, "1.8") + Refused("DEMO4", "v1.5", 105, nullptr) +
             NoSlot("DEMO4", "E4M6", "MAP06") + kDemo4},
        {"Lost Souls on the level: warned once per demo",
         Join({Level("E1M1", {kLostSoul, kImp, kLostSoul}), {{"DEMO1", V19(1, 1)}}}),
         {{0, "MAP01"}},
         {},
         DirLine("E1M1", "MAP01") + DemoLine("DEMO1", "E1M1", "MAP01"),
         LostSouls("DEMO1", "E1M1", "MAP01")},
        {"Lost Souls only where they spawn: the demo's skill, a second player",
         Join({Level("E1M1", {{kLostSoul, 4}, {kLostSoul, 7 | 16}}),
               {{"DEMO1", V19(1, 1)},
                {"DEMO2", Demo(109, 1, 1, {3})},
                {"DEMO3", Demo(109, 1, 1, {2, true})}}}),
         {{0, "MAP01"}},
         {},
         DirLine("E1M1", "MAP01") + DemoLine("DEMO1", "E1M1", "MAP01") +
             DemoLine("DEMO2", "E1M1", "MAP01") + DemoLine("DEMO3", "E1M1", "MAP01"),
         LostSouls("DEMO2", "E1M1", "MAP01") + LostSouls("DEMO3", "E1M1", "MAP01")},
        {"no Lost Soul warning with nomonsters, nor for versions older than v1.9",
         Join({Level("E1M1", {kLostSoul}),
               {{"DEMO1", Demo(109, 1, 1, {2, false, true})},
                {"DEMO2", Demo(108, 1, 1)},
                {"DEMO3", Demo(2, 1, 1)}}}),
         {{0, "MAP01"}},
         {},
         DirLine("E1M1", "MAP01") + DemoLine("DEMO1", "E1M1", "MAP01") +
             DemoLine("DEMO2", "E1M1", "MAP01") + DemoLine("DEMO3", "E1M1", "MAP01"),
         Refused("DEMO2", "v1.8", 108, "1.8") + Refused("DEMO3", "v1.2 or older", 2, "1.2")},
        {"-s: Super Shotguns only where they spawn",
         Join({Level("E2M3", {{kShotgun, 7 | 16}, {kShotgun, 4}}),
               {{"DEMO1", V19(2, 3)},
                {"DEMO2", Demo(109, 2, 3, {2, true})},
                {"DEMO3", Demo(109, 2, 3, {4})}}}),
         {{0, "MAP12"}},
         {{1, 6, Le16(82)}, {1, 16, Le16(82)}, {2, 2, kToSlot12}, {3, 2, kToSlot12},
          {4, 2, kToSlot12}},
         e2m3 + "converting...   2 Shotguns\r\n" + DemoLine("DEMO1", "E2M3", "MAP12") +
             DemoLine("DEMO2", "E2M3", "MAP12") + DemoLine("DEMO3", "E2M3", "MAP12"),
         SuperShotguns("DEMO2", "E2M3", "MAP12") + SuperShotguns("DEMO3", "E2M3", "MAP12"),
         true},
        {"-s: a skill past 4 plays as Nightmare",
         Join({Level("E2M3", {{kShotgun, 3}}), {{"DEMO1", Demo(109, 2, 3, {5})}}}),
         {{0, "MAP12"}},
         {{1, 6, Le16(82)}, {2, 2, kToSlot12}},
         e2m3 + "converting...   1 Shotguns\r\n" + DemoLine("DEMO1", "E2M3", "MAP12"),
         "",
         true},
        {"-s: Nightmare past 4 still spawns what Hard spawns",
         Join({Level("E2M3", {{kShotgun, 4}}), {{"DEMO1", Demo(109, 2, 3, {7})}}}),
         {{0, "MAP12"}},
         {{1, 6, Le16(82)}, {2, 2, kToSlot12}},
         e2m3 + "converting...   1 Shotguns\r\n" + DemoLine("DEMO1", "E2M3", "MAP12"),
         SuperShotguns("DEMO1", "E2M3", "MAP12"),
         true},
        {"a boss ending DOOM 2 does not run, without -u",
         Join({Level("E1M8", {kBaron}, 666), {{"DEMO1", V19(1, 8)}}}),
         {{0, "MAP08"}},
         {},
         DirLine("E1M8", "MAP08") + "\r\n" + DemoLine("DEMO1", "E1M8", "MAP08"),
         "\r\nWarning: level E1M8 --> MAP08: in DOOM 2 the floor tagged 666 does not lower when the last Baron of Hell dies\r\n" +
             Plays("DEMO1", "E1M8", "MAP08") +
             "whose boss ending DOOM 2 does not run: it goes out of sync once the last Baron of Hell dies; with -u, UMAPINFO source ports run it\r\n"},
        {"two levels on one slot: engines load the last",
         Join({Level("E1M1"), Level("E3M1"), {{"DEMO1", V19(1, 1)}, {"DEMO2", V19(3, 1)}}}),
         {{0, "MAP01"}, {2, "MAP01"}},
         {{5, 2, kToSlot1}},
         DirLine("E1M1", "MAP01") + DirLine("E3M1", "MAP01") + DemoLine("DEMO1", "E1M1", "MAP01") +
             DemoLine("DEMO2", "E3M1", "MAP01"),
         "\r\nWarning: MAP01 holds E1M1 and E3M1: engines load the last\r\n" +
             Plays("DEMO1", "E1M1", "MAP01") +
             "where engines load E3M1, the last level on that slot: in DOOM 2 it plays E3M1, out of sync\r\n"},
        {"three levels on one slot, named in directory order",
         Join({Level("E3M1"), Level("E1M1"), Level("e2m2")}),
         {{0, "MAP01"}, {2, "MAP01"}, {4, "MAP01"}},
         {},
         DirLine("E3M1", "MAP01") + DirLine("E1M1", "MAP01") + DirLine("E2M2", "MAP01"),
         "\r\nWarning: MAP01 holds E3M1, E1M1 and e2m2: engines load the last\r\n"},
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
        {"a demo of a negative length: outside the file",
         {{"DEMO2", V19(2, 3)}},
         {},
         {},
         "",
         damaged + "lies outside the file\r\n",
         false,
         0,
         kAsBuilt,
         -13,
         1},
    };

    TempDir dir;
    // Written once, as no row changes it; the loop replaces only the WAD.
    WriteFile(dir / "conv.map", kMap);
    for (const Case& c : cases) {
        // Adds the row's name to any failure below, which would otherwise show only the line in
        // the loop.
        SCOPED_TRACE(c.name);
        // Keeps the exact input bytes, because both the expected output and the check of the input
        // are derived from them.
        const Bytes wad = BuildPwadWithEntry(c.lumps, c.entry, c.start, c.length);
        RunResult r = ConvertInDir(dir, wad, c.shotguns);
        EXPECT_EQ(c.status, r.status);
        // Comparing the whole text catches a warning that should not be there, or one out of
        // order, as well as a missing one.
        EXPECT_EQ(std::string(kBanner) + kStart + c.walk + c.warnings, r.out);
        // The expected file is derived from the input by the listed changes alone. All rows share
        // the directory, so an output left over from an earlier row must not be there when a
        // refused one is checked.
        EXPECT_EQ(c.status == 0 ? Converted(wad, c.renamed, c.edits) : kNoFile,
                  ReadOutput(dir / "out.wad"));
        // The input must stay untouched whether the conversion succeeds or is refused.
        EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
    }
}

// -u gives E4M6-E4M9 the slots MAP33-MAP36 after the walk; their demos are
// pointed there then, and a boss ending's demo warning names the engines
// that run it and those that do not. The bytes before the appended UMAPINFO stay the input's but for the
// header's edit, the renames and the header's directory fields.
TEST(DemoTest, UmapinfoSlots) {
    // The entries are DEMO4 at 0, DEMO1 at 1, E4M6 at 2 with its THINGS at 3, and E1M8 at 4 with
    // two lumps after it. DEMO4 comes first on purpose: its line must still be printed after
    // DEMO1's.
    const Bytes wad = BuildPwad(Join({{{"DEMO4", V19(4, 6)}, {"DEMO1", V19(1, 8)}},
                                      Level("E4M6", {kLostSoul}), Level("E1M8", {kBaron}, 666)}));
    TempDir dir;
    WriteFile(dir / "conv.map", kMap);
    // This test starts the tool directly to pass -u, so it has to write the input itself.
    WriteFile(dir / "in.wad", wad);
    RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map", "-u"});
    EXPECT_EQ(0, r.status);
    // DEMO1 has its slot from the map file and is printed during the walk, while DEMO4 must wait
    // until E4M6 has been given MAP33. The warnings return to directory order, so all of DEMO4's
    // come before DEMO1's.
    EXPECT_EQ(std::string(kBanner) + kStart + DemoLine("DEMO1", "E1M8", "MAP08") +
                  DirLine("E1M8", "MAP08") + "\r\n" + DemoLine("DEMO4", "E4M6", "MAP33") +
                  "\r\nWarning: level E1M8 --> MAP08: in DOOM 2 the floor tagged 666 does not "
                  "lower when the last Baron of Hell dies; with -u, UMAPINFO source ports run it\r\n" +
                  Plays("DEMO4", "E4M6", "MAP33") +
                  "a slot past DOOM 2's 32 that -u gives for source ports: Chocolate Doom, Crispy Doom, dsda-doom and Woof play it there\r\n" +
                  LostSouls("DEMO4", "E4M6", "MAP33") + kDemo4 +
                  Plays("DEMO1", "E1M8", "MAP08") +
                  "whose boss ending only UMAPINFO source ports such as dsda-doom and Woof run: in Chocolate Doom and Crispy Doom, which read no UMAPINFO, it goes out of sync once the last Baron of Hell dies\r\n" +
                  "writing UMAPINFO:  2 levels in 2 episodes, as DOOM 1 plays them\r\n"
                  "writing...       E4M6 --> MAP33   \r\n",
              r.out);
    // 0x21 is 33, the new map number for DEMO4. DEMO1 already reads 1, 8 and needs no edit. Only
    // E1M8's rename is expected within these bytes; E4M6's move to MAP33 is checked through the
    // printed lines.
    const Bytes want = Converted(wad, {{4, "MAP08"}}, {{0, 2, Bytes("\x01\x21", 2)}});
    const Bytes out = ReadFile(dir / "out.wad");
    // Stops the test here if nothing was appended, because the substr below would throw on an
    // output shorter than 12 bytes.
    ASSERT_GT(out.size(), want.size());
    // The first 12 bytes are the WAD header, whose lump count and directory offset change when a
    // lump is added. The comparison ends where the input did, so the content of UMAPINFO is not
    // looked at.
    EXPECT_EQ(want.substr(12), out.substr(12, want.size() - 12));
}

}  // namespace
