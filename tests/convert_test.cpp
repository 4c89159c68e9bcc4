// Conversions through the real binary: which fields change, into what, and
// what the console shows while they do.
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const char kStart[] =
    "loading map file:  conv.map\r\ncopying:  in.wad to out.wad\r\nconverting...\r\n";

class ConvertTest : public ::testing::Test {
  protected:
    RunResult Convert(const Bytes& wad, const Bytes& map, bool shotguns = false) {
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "conv.map", map);
        std::vector<std::string> args = {"in.wad", "out.wad", "conv.map"};
        if (shotguns) args.push_back("-s");
        RunResult r = RunTool(dir.path(), args);
        EXPECT_EQ(wad, ReadFile(dir / "in.wad")) << "the input was changed";
        return r;
    }
    Bytes Output() { return ReadFile(dir / "out.wad"); }
    TempDir dir;
};

TEST_F(ConvertTest, RenamesLumpsTexturesAndFlats) {
    const Bytes wad = BuildPwad({
        {"E1M1", ""},
        {"THINGS", ThingRecord(2001)},
        {"SIDEDEFS", SideDefRecord("STARTAN1", "STARTAN1", "STARTAN1") +
                         SideDefRecord("COMPUTE2", "-", "FLOOR4_1")},
        {"SECTORS", SectorRecord("FLOOR4_1", "CEIL3_5")},
        {"D_E1M1", "MUS\x1a"},
    });
    const Bytes map =
        "[level1 ]\r\nE1M1 MAP01\r\nd_e1m1 d_runnin\r\n"
        "[textur1 ]\r\nSTARTAN1 STARTAN3\r\ncompute2 compsta1\r\n"
        "[floor1 ]\r\nFLOOR4_1 FLAT1\r\n";
    RunResult r = Convert(wad, map);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string(kBanner) + kStart + DirLine("E1M1", "MAP01") +
                  Progress("STARTAN1", "STARTAN3") + Progress("STARTAN1", "STARTAN3") +
                  Progress("STARTAN1", "STARTAN3") + Progress("compute2", "COMPSTA1") +
                  Progress("FLOOR4_1", "FLAT1") + "\r\n" + Progress("FLOOR4_1", "FLAT1") + "\r\n" +
                  DirLine("d_e1m1", "D_RUNNIN"),
              r.out);
    const size_t sides = LumpOffset(wad, 2);
    const size_t sectors = LumpOffset(wad, 3);
    Bytes want = Patched(wad, EntryNameOffset(wad, 0), Name8("MAP01"));
    want = Patched(want, EntryNameOffset(wad, 4), Name8("D_RUNNIN"));
    for (size_t field : {4, 12, 20}) want = Patched(want, sides + field, Name8("STARTAN3"));
    want = Patched(want, sides + 30 + 4, Name8("COMPSTA1"));
    want = Patched(want, sides + 30 + 20, Name8("FLAT1"));
    want = Patched(want, sectors + 4, Name8("FLAT1"));
    EXPECT_EQ(want, Output());
}

TEST_F(ConvertTest, FirstMatchWinsAndRenamesDoNotChain) {
    const Bytes wad = BuildPwad({{"SIDEDEFS", SideDefRecord("A", "b", "A")}});
    RunResult r = Convert(wad, "A B\r\nB C\r\nA Z\r\n");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string(kBanner) + kStart + Progress("A", "B") + Progress("B", "C") +
                  Progress("A", "B") + "\r\n",
              r.out);
    const size_t sides = LumpOffset(wad, 0);
    Bytes want = Patched(wad, sides + 4, Name8("B"));
    want = Patched(want, sides + 12, Name8("C"));
    want = Patched(want, sides + 20, Name8("B"));
    EXPECT_EQ(want, Output());
}

TEST_F(ConvertTest, DispatchFollowsTheRenamedName) {
    const Bytes record = SideDefRecord("A", "-", "-");
    const Bytes wad = BuildPwad({{"SIDEDEFS", record},
                                 {"BLOB", record},
                                 {"THINGS", ThingRecord(2001)},
                                 {"STUFF", ThingRecord(2001)}});
    RunResult r = Convert(wad,
                          "A B\r\n[level1 x\r\nsidedefs OLDSIDES\r\nBLOB SIDEDEFS\r\n"
                          "THINGS NOTHINGS\r\nSTUFF THINGS\r\n",
                          true);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string(kBanner) + kStart + DirLine("sidedefs", "OLDSIDES") +
                  DirLine("BLOB", "SIDEDEFS") + Progress("A", "B") + "\r\n" +
                  DirLine("THINGS", "NOTHINGS") + DirLine("STUFF", "THINGS") +
                  "converting...   1 Shotguns\r\n",
              r.out);
    Bytes want = Patched(wad, EntryNameOffset(wad, 0), Name8("OLDSIDES"));
    want = Patched(want, EntryNameOffset(wad, 1), Name8("SIDEDEFS"));
    want = Patched(want, LumpOffset(wad, 1) + 4, Name8("B"));
    want = Patched(want, EntryNameOffset(wad, 2), Name8("NOTHINGS"));
    want = Patched(want, EntryNameOffset(wad, 3), Name8("THINGS"));
    want = Patched(want, LumpOffset(wad, 3) + 6, Le16(82));
    EXPECT_EQ(want, Output());
}

TEST_F(ConvertTest, EightCharacterNamesAndBytesAfterANul) {
    const Bytes wad = BuildPwad({
        {"LONGLUMP", ""},
        {"SIDEDEFS", SideDefRecord("LONGNAME", Bytes("AB\0ZZZZZ", 8), Bytes("XY\0QQQQQ", 8))},
        {Bytes("SECTORS\0", 8), SectorRecord(Bytes("F\0garbag", 8), "LONGNAMEX")},
    });
    RunResult r = Convert(wad, "LONGNAME SHORT AB CDEFGHIJ F G\r\n[level1 x\r\nlonglump L2\r\n");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string(kBanner) + kStart + DirLine("longlump", "L2") +
                  Progress("LONGNAME", "SHORT") + Progress("AB", "CDEFGHIJ") + "\r\n" +
                  Progress("F", "G") + Progress("LONGNAME", "SHORT") + "\r\n",
              r.out);
    const size_t sides = LumpOffset(wad, 1);
    const size_t sectors = LumpOffset(wad, 2);
    Bytes want = Patched(wad, EntryNameOffset(wad, 0), Name8("L2"));
    want = Patched(want, sides + 4, Name8("SHORT"));
    want = Patched(want, sides + 12, "CDEFGHIJ");
    want = Patched(want, sectors + 4, Name8("G"));
    want = Patched(want, sectors + 12, Name8("SHORT"));
    EXPECT_EQ(want, Output());
}

TEST_F(ConvertTest, TrailingPartialRecordIsLeftAlone) {
    const Bytes record = SideDefRecord("A", "A", "A");
    const Bytes tails[] = {Bytes("A"), record.substr(0, 29)};  // 61 and 89 bytes
    for (const Bytes& tail : tails) {
        SCOPED_TRACE(tail.size());
        const Bytes wad = BuildPwad({{"SIDEDEFS", record + record + tail},
                                     {"SECTORS", SectorRecord("A", "A") + Bytes(25, 'A')}});
        unlink((dir / "out.wad").c_str());
        RunResult r = Convert(wad, "A B");
        EXPECT_EQ(0, r.status);
        std::string six;
        for (int i = 0; i < 6; ++i) six += Progress("A", "B");
        EXPECT_EQ(std::string(kBanner) + kStart + six + "\r\n" + Progress("A", "B") +
                      Progress("A", "B") + "\r\n",
                  r.out);
        Bytes want = wad;
        for (size_t at : {0, 30})
            for (size_t field : {4, 12, 20})
                want = Patched(want, LumpOffset(wad, 0) + at + field, Name8("B"));
        for (size_t field : {4, 12}) want = Patched(want, LumpOffset(wad, 1) + field, Name8("B"));
        EXPECT_EQ(want, Output());
    }
}

TEST_F(ConvertTest, LumpsWithoutWholeRecordsStillCloseTheirLines) {
    const Bytes wad =
        BuildPwad({{"SIDEDEFS", ""}, {"SECTORS", Bytes(25, 'A')}, {"THINGS", "123456789"}});
    RunResult r = Convert(wad, "A B", true);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string(kBanner) + kStart + "\r\n\r\nconverting...   0 Shotguns\r\n", r.out);
    EXPECT_EQ(wad, Output());
}

// Lumps are edited a block of records at a time: renames and Shotguns on
// both sides of every block edge, in lumps of several blocks, come out as
// record-by-record edits would make them.
TEST_F(ConvertTest, LumpsOfManyBlocks) {
    auto renamed = [](int r) {
        return r % 7 == 0 || (r >= 2180 && r < 2190) || (r >= 4365 && r < 4372);
    };
    Bytes sides;
    for (int r = 0; r < 5000; ++r) {
        Bytes names[3] = {"-", "-", "STARTAN1"};
        if (renamed(r)) names[r % 3] = r % 2 ? "ashwall" : "ASHWALL";
        sides += SideDefRecord(names[0], names[1], names[2]);
    }
    auto shotgun = [](int r) {
        return r % 11 == 0 || (r >= 6550 && r < 6556) || (r >= 13100 && r < 13110);
    };
    Bytes things;
    for (int r = 0; r < 15000; ++r)
        things += ThingRecord(shotgun(r) ? 2001 : 3004, r % 100, r / 100);
    const Bytes wad = BuildPwad({{"SIDEDEFS", sides + "ASHWA"}, {"THINGS", things}});
    RunResult r = Convert(wad, "AshWall ASHWALL2\r\n", true);
    EXPECT_EQ(0, r.status);
    std::string want_out = std::string(kBanner) + kStart;
    Bytes want = wad;
    for (int i = 0; i < 5000; ++i) {
        if (!renamed(i)) continue;
        want_out += Progress("AshWall", "ASHWALL2");
        want = Patched(
            want,
            LumpOffset(wad, 0) + 30 * static_cast<size_t>(i) + 4 + 8 * static_cast<size_t>(i % 3),
            "ASHWALL2");
    }
    int shotguns = 0;
    for (int i = 0; i < 15000; ++i) {
        if (!shotgun(i)) continue;
        ++shotguns;
        want = Patched(want, LumpOffset(wad, 1) + 10 * static_cast<size_t>(i) + 6, Le16(82));
    }
    want_out += "\r\nconverting...   " + std::to_string(shotguns) + " Shotguns\r\n";
    EXPECT_EQ(want_out, r.out);
    EXPECT_EQ(want, Output());
}

// A lump of many blocks is edited on several threads, a round of blocks at a
// time: with every field renamed, by pairs that change from field to field,
// the messages must still come in record and field order and every field
// must get its own new name, across blocks, tasks and rounds.
TEST_F(ConvertTest, LumpsSplitOverThreads) {
    constexpr int kSides = 100000;   // 46 blocks: more than one round of four tasks
    constexpr int kSectors = 40000;  // 16 blocks
    auto old_name = [](int n) { return Bytes("TEX") + static_cast<char>('A' + n % 5); };
    auto new_name = [](int n) { return Bytes("NEW") + static_cast<char>('A' + n % 5); };
    Bytes sides, sectors;
    for (int r = 0; r < kSides; ++r)
        sides += SideDefRecord(old_name(3 * r), old_name(3 * r + 1), old_name(3 * r + 2));
    for (int r = 0; r < kSectors; ++r)
        sectors += SectorRecord(old_name(2 * r + 1), old_name(2 * r));
    const Bytes wad = BuildPwad({{"SIDEDEFS", sides}, {"SECTORS", sectors}});
    Bytes map = "[textur1 ]\r\n";
    for (int n = 0; n < 5; ++n) map += old_name(n) + " " + new_name(n) + "\r\n";
    RunResult r = Convert(wad, map);
    EXPECT_EQ(0, r.status);
    std::string want_out = std::string(kBanner) + kStart;
    Bytes want = wad;
    for (int i = 0; i < 3 * kSides; ++i) {
        want_out += Progress(old_name(i).c_str(), new_name(i).c_str());
        want.replace(LumpOffset(wad, 0) + 30 * static_cast<size_t>(i / 3) + 4 +
                         8 * static_cast<size_t>(i % 3),
                     8, Name8(new_name(i)));
    }
    want_out += "\r\n";
    for (int i = 0; i < 2 * kSectors; ++i) {
        int n = i % 2 == 0 ? i + 1 : i - 1;  // floor first, and it holds the odd name
        want_out += Progress(old_name(n).c_str(), new_name(n).c_str());
        want.replace(LumpOffset(wad, 1) + 26 * static_cast<size_t>(i / 2) + 4 +
                         8 * static_cast<size_t>(i % 2),
                     8, Name8(new_name(n)));
    }
    want_out += "\r\n";
    EXPECT_TRUE(want_out == r.out)
        << "standard output differs (" << r.out.size() << " bytes, want " << want_out.size() << ")";
    EXPECT_TRUE(want == Output()) << "output file differs";
}

// Every converter reads the output as the edits before it left it: a lump
// listed twice is converted twice, and a lump lying over the directory can
// rename an entry that the walk then dispatches by its new name.
TEST_F(ConvertTest, ConvertersSeeEarlierEdits) {
    {
        SCOPED_TRACE("the same lump twice");
        Bytes wad = BuildPwad({{"SIDEDEFS", SideDefRecord("A", "-", "-")}, {"SIDEDEFS", ""}});
        wad = Patched(wad, EntryNameOffset(wad, 1) - 8, Le32(12) + Le32(30));
        RunResult r = Convert(wad, "A B\r\nB C\r\n");
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(std::string(kBanner) + kStart + Progress("A", "B") + "\r\n" + Progress("B", "C") +
                      "\r\n",
                  r.out);
        EXPECT_EQ(Patched(wad, 12 + 4, Name8("C")), Output());
    }
    {
        SCOPED_TRACE("a lump over the directory");
        // The directory lies at 12: one record from 24 covers the end of entry
        // 0's name, entry 1 whole (its name is the record's tex2) and 10 bytes
        // after the directory. A texture rename there would rewrite entry 1
        // (into SECTORS, through the texture table), so the input is refused
        // before any edit, and no output is made.
        Bytes wad = BuildPwad({{"SIDEDEFS", ""}, {"ABCDEFGH", ""}}) + Bytes(10, '\0');
        wad = Patched(wad, EntryNameOffset(wad, 0) - 8, Le32(24) + Le32(30));
        unlink((dir / "out.wad").c_str());
        RunResult r = Convert(wad, "ABCDEFGH SECTORS\r\n");
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(
            std::string(kBanner) + kStart +
                "\r\nError:  Input in.wad is damaged: lump SIDEDEFS (entry 0) overlaps the directory\r\n",
            r.out);
        EXPECT_EQ(kNoFile, ReadOutput(dir / "out.wad"));
    }
}

// An input that is no regular file (a pipe here) is read from end to end,
// the peeked first byte included, and converted the same as the file it holds.
TEST_F(ConvertTest, InputFromAPipe) {
    const Bytes wad = BuildPwad({{"E1M1", ""},
                                 {"THINGS", ThingRecord(2001)},
                                 {"SIDEDEFS", SideDefRecord("A", "-", "A")},
                                 {"SECTORS", SectorRecord("A", "F")}});
    const Bytes map = "A B\r\n[level1 x\r\nE1M1 MAP01\r\n";
    RunResult from_file = Convert(wad, map, true);
    const Bytes want = Output();
    unlink((dir / "out.wad").c_str());
    RunResult r = RunTool(dir.path(), {"/dev/stdin", "out.wad", "conv.map", "-s"}, wad);
    EXPECT_EQ(0, r.status);
    Bytes want_out = from_file.out;
    const Bytes copying = "copying:  in.wad";
    want_out.replace(want_out.find(copying), copying.size(), "copying:  /dev/stdin");
    EXPECT_EQ(want_out, r.out);
    EXPECT_EQ(want, Output());
}

TEST_F(ConvertTest, ShotgunsBecomeSuperShotgunsOnlyWithTheSwitch) {
    const Bytes wad = BuildPwad({
        {"MAP01", ""},
        {"THINGS",
         ThingRecord(2001, 5, 6) + ThingRecord(82) + ThingRecord(3001) + ThingRecord(2001, -7, 8)},
        {"SIDEDEFS", SideDefRecord("A", "-", "-")},
        {"MAP02", ""},
        {"THINGS", ThingRecord(1) + ThingRecord(2001)},
        {"SIDEDEFS", SideDefRecord("-", "A", "-")},
        {"MAP03", ""},
        {"THINGS", ThingRecord(1)},
    });
    const size_t first = LumpOffset(wad, 1);
    const size_t second = LumpOffset(wad, 4);
    Bytes converted = Patched(wad, first + 6, Le16(82));
    converted = Patched(converted, first + 30 + 6, Le16(82));
    converted = Patched(converted, second + 10 + 6, Le16(82));

    RunResult with = Convert(wad, "X Y", true);
    EXPECT_EQ(0, with.status);
    EXPECT_EQ(std::string(kBanner) + kStart + "converting...   2 Shotguns\r\n\r\n" +
                  "converting...   1 Shotguns\r\n\r\nconverting...   0 Shotguns\r\n",
              with.out);
    EXPECT_EQ(converted, Output());

    ASSERT_EQ(0, unlink((dir / "out.wad").c_str()));
    RunResult without = Convert(wad, "X Y");
    EXPECT_EQ(0, without.status);
    EXPECT_EQ(std::string(kBanner) + kStart + "\r\n\r\n", without.out);
    EXPECT_EQ(wad, Output());
}

// A lump the tool would edit lying outside the file is refused before any
// edit, and no output is made. Whether a lump would be edited goes
// by its new name and, for THINGS, by -s; one the tool does not edit, or whose
// lump lies inside the file, is no reason to refuse, and the rest converts.
TEST_F(ConvertTest, DamagedLumpLeavesNoOutput) {
    struct DamageCase {
        const char* name;
        Bytes entry_name;
        int64_t start;
        int64_t length;
        Bytes extra_pairs;  // after E1M1 MAP01 in [level1
        bool shotguns;
        const char* judged_as;      // the name in the message; nullptr: converted
        const char* renamed_to;     // converted: entry 2's new name, or nullptr
        const char* entry_printed;  // converted: what entry 2 prints
    };
    const Bytes blob = "BLOB SIDEDEFS\r\n";
    const Bytes gone = "SIDEDEFS GONE\r\n";
    const DamageCase cases[] = {
        {"start past the end", "SIDEDEFS", 5000, 30, "", false, "SIDEDEFS", nullptr, ""},
        {"records run past the end", "SECTORS", 12, 26 * 50, "", false, "SECTORS", nullptr, ""},
        {"negative start", "SIDEDEFS", -30, 60, "", false, "SIDEDEFS", nullptr, ""},
        {"start plus length overflows", "SECTORS", 0x7fffff00, 0x7fffffff, "", false, "SECTORS",
         nullptr, ""},
        {"judged by the renamed name", "BLOB", 5000, 30, blob, false, "SIDEDEFS", nullptr, ""},
        {"renamed away is not judged", "SIDEDEFS", 5000, 30, gone, false, nullptr, "GONE",
         "converting...   SIDEDEFS --> GONE    \r\n"},
        {"things with -s", "THINGS", 5000, 10, "", true, "THINGS", nullptr, ""},
        {"things without -s are not judged", "THINGS", 5000, 10, "", false, nullptr, nullptr, ""},
        // 70 + 29 is past the end of the 87-byte file, though no whole
        // record lies there: the lump is outside the file all the same.
        {"partial record past the end", "SIDEDEFS", 70, 29, "", false, "SIDEDEFS", nullptr, ""},
        {"negative length", "SIDEDEFS", 12, -30, "", false, "SIDEDEFS", nullptr, ""},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes wad =
            BuildPwad({{"E1M1", ""}, {"SECTORS", SectorRecord("A", "A")}, {c.entry_name, "x"}});
        wad = Patched(wad, EntryNameOffset(wad, 2) - 8, Le32(c.start) + Le32(c.length));
        unlink((dir / "out.wad").c_str());
        RunResult r =
            Convert(wad, "A B\r\n[level1 x\r\nE1M1 MAP01\r\n" + c.extra_pairs, c.shotguns);
        if (c.judged_as) {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(std::string(kBanner) + kStart + "\r\nError:  Input in.wad is damaged: lump " +
                          c.judged_as + " (entry 2) lies outside the file\r\n",
                      r.out);
            EXPECT_EQ(kNoFile, ReadOutput(dir / "out.wad"));
        } else {
            EXPECT_EQ(0, r.status);
            EXPECT_EQ(std::string(kBanner) + kStart + DirLine("E1M1", "MAP01") +
                          Progress("A", "B") + Progress("A", "B") + "\r\n" + c.entry_printed,
                      r.out);
            Bytes want = Patched(wad, EntryNameOffset(wad, 0), Name8("MAP01"));
            want = Patched(want, LumpOffset(wad, 1) + 4, Name8("B") + Name8("B"));
            if (c.renamed_to) want = Patched(want, EntryNameOffset(wad, 2), Name8(c.renamed_to));
            EXPECT_EQ(want, Output());
        }
    }
}

}  // namespace
