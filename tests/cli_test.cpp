// The run as a user sees it: arguments, refusals, the overwrite question,
// the copy and the checks on the input, all through the real binary.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Each test puts small files in a temporary directory, runs the converter there through RunTool or
// RunToolOnPty, and compares the exit status, the console text and the files left behind. The
// expected text is joined from the constants below in the order the tool prints it, so a missing
// or extra piece also shows at which stage a run stopped. The fixture sets up fresh inputs for
// each test, but the cases looped over inside one test share a directory. Such loops therefore
// remove or rewrite out.wad before a run that could find one, since a leftover would bring up the
// overwrite question.
const char kUsage[] =
    "Usage:  LUMPORT <doom1.wad> <doom2.wad> {file.map} {-s} {-t iwad} {-u} {-a iwad}\r\n\n"
    "        doom1.wad ...input DOOM1 pwad file to be converted\r\n"
    "        doom2.wad ...output pwad file for use with DOOM2\r\n"
    "         file.map ...optional custom texture mapfile (default LUMPORT.MAP)\r\n"
    "               -s ...option to convert Shotguns to Super Shotguns\r\n"
    "          -t iwad ...option to merge the textures with a DOOM2 iwad (read, never written)\r\n"
    "               -u ...option to add a UMAPINFO lump for source ports\r\n"
    "          -a iwad ...option to carry a DOOM1 iwad's art and music (read, never written)\r\n\n";
// Expected straight after the banner, without kLoaded: this refusal comes before the map file is
// read.
const char kSameFile[] = "\r\nError:  Output file is same as input file\r\n";
// Printed once the default map file has loaded. Whether an expected text contains it tells if a
// refusal comes before or after that step.
const char kLoaded[] = "loading map file:  LUMPORT.MAP\r\n";
// Two messages in one constant. An input that is no pwad is refused between them, so that test
// spells out the first line itself; a damaged directory is reported after both.
const char kCopied[] = "copying:  in.wad to out.wad\r\nconverting...\r\n";
// Has no line end of its own: the accepted key, if any, and two line ends follow on the same line.
const char kQuestion[] = "\r\nWarning: out.wad already exists, Overwrite (y/n)?";

// A small level whose Shotgun shows whether -s was taken. A DOOM 2 name:
// no map file here gives the level a slot, which would add a warning.
Bytes SmallPwad() {
    // THINGS is lump 1 and the Shotgun (type 2001) its second record; the -s test computes its
    // patch offset from both positions.
    return BuildPwad({{"MAP01", ""},
                      {"THINGS", ThingRecord(1) + ThingRecord(2001)},
                      {"SIDEDEFS", SideDefRecord("STARTAN3", "-", "-")},
                      {"SECTORS", SectorRecord("FLOOR4_8", "CEIL3_5")}});
}

// GoogleTest builds a new fixture object for each test, so files and changes never carry over from
// one test to the next.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tool's message puts an empty map file together with one it cannot open, so this one
        // holds a blank and a line end, but no word that could start a pair.
        WriteFile(dir / "LUMPORT.MAP", " \r\n");  // loads, maps nothing
        WriteFile(dir / "in.wad", input);
    }
    TempDir dir;
    Bytes input = SmallPwad();
};

TEST_F(CliTest, WrongArgumentCountPrintsUsage) {
    // Switches are taken out before names are counted: the last case has three arguments but only
    // one name, while the five-name case exceeds the three names allowed.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"in.wad"}, {"in.wad", "out.wad", "x.map", "four", "five"}, {"-s", "in.wad", "-S"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        RunResult r = RunTool(dir.path(), args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(kBanner) + kUsage, r.out);
        EXPECT_FALSE(Exists(dir / "out.wad"));
    }
}

TEST_F(CliTest, HelpAndVersionAskedAloneAnswerWithStatusZero) {
    // The version line stands without the banner. LUMPORT_VERSION has to be a string literal,
    // because the compiler joins it to the text on either side.
    const struct {
        const char* arg;
        std::string out;
    } cases[] = {
        {"--help", std::string(kBanner) + kUsage},
        {"-h", std::string(kBanner) + kUsage},
        {"--version", "lumport " LUMPORT_VERSION "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        RunResult r = RunTool(dir.path(), {c.arg});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(c.out, r.out);
    }
    // Beside file names they are names like any other: here the map file's.
    RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "--version"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) + "\r\nError:  Cannot open --version or empty file\r\n", r.out);
    EXPECT_FALSE(Exists(dir / "out.wad"));
}

TEST_F(CliTest, FullMapTableIsSaid) {
    // SmallPwad's wall is STARTAN3; the pair for it comes after a full table,
    // so it is not applied, as before, but said.
    auto pairs = [](const char* prefix, int n) {
        // pairs("T", 2) gives "T0 N0", "T1 N1", each with a line end. None of these names occur in
        // SmallPwad, so filling a table changes nothing in the output.
        std::string text;
        for (int i = 0; i < n; ++i) {
            // Appended piece by piece: GCC 12's Release build warns falsely
            // on a literal plus a temporary string.
            const std::string number = std::to_string(i);
            text.append(prefix).append(number).append(" N").append(number).append("\r\n");
        }
        return text;
    };
    // The warning appears only when a whole pair follows a full table; a header or a lone word is
    // not enough. In the lump-name case the pair after the header belongs to the other, still
    // empty table, yet it is dropped too: reading stops at the first pair after either table
    // fills.
    const struct {
        const char* name;
        std::string map;
        std::string warning;  // "" when none
    } cases[] = {
        {"texture table, a header between", pairs("T", 499) + "[textur1 ]\r\nSTARTAN3 STARTAN1\r\n",
         "the texture and flat table (499 pairs, the most it holds): STARTAN3"},
        {"lump-name table", "[level1 ]\r\n" + pairs("L", 499) + "[textur1 ] STARTAN3 STARTAN1",
         "the lump name table (499 pairs, the most it holds): STARTAN3"},
        {"full at the end of the file", pairs("T", 499), ""},
        {"only a header after it", pairs("T", 499) + "[textur1 ]\r\n", ""},
        {"a lone word after it", pairs("T", 499) + "STARTAN3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "full.map", c.map);
        unlink((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "full.map"});
        std::string said = c.warning.empty() ? ""
                                             : "\r\nWarning: map file full.map fills " + c.warning +
                                                   " and every pair after it are not read\r\n";
        EXPECT_EQ(0, r.status);
        // The two line ends after kCopied come from the SIDEDEFS and SECTORS lumps: each closes
        // its progress line even when nothing in it was renamed.
        EXPECT_EQ(
            std::string(kBanner) + "loading map file:  full.map\r\n" + said + kCopied + "\r\n\r\n",
            r.out);
        EXPECT_EQ(input, ReadFile(dir / "out.wad"));
    }
}

TEST_F(CliTest, ZipInputIsSaidAndNoOutputMade) {
    // Three ways a ZIP can begin: a local file header with its name, the 22-byte end record of an
    // empty archive, and the split-archive marker before a local header. Lengths are given
    // explicitly so that the byte count does not depend on a terminator.
    const Bytes zips[] = {Bytes("PK\3\4", 4) + Bytes(26, '\0') + "e1m1.wad",
                          Bytes("PK\5\6", 4) + Bytes(18, '\0'), Bytes("PK\7\x08PK\3\4", 8)};
    // Stops before "copying:", so the archive must be recognised before the copy starts.
    const std::string said = std::string(kBanner) + kLoaded;
    const std::string error =
        "\r\nError:  Input lev.zip is a ZIP archive: unpack the WAD from it first\r\n";
    for (const Bytes& zip : zips) {
        SCOPED_TRACE(zip.substr(0, 4));
        WriteFile(dir / "lev.zip", zip);
        unlink((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), {"lev.zip", "out.wad"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(said + error, r.out);
        EXPECT_FALSE(Exists(dir / "out.wad"));

        // With an output already there the question still comes first. Even after a "y" the
        // refusal must leave the old file whole, so the answer alone may not truncate it.
        WriteFile(dir / "out.wad", "old");
        r = RunTool(dir.path(), {"lev.zip", "out.wad"}, "y");
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(said + kQuestion + "y\r\n\r\n" + error, r.out);
        EXPECT_EQ("old", ReadFile(dir / "out.wad"));
        EXPECT_EQ(zip, ReadFile(dir / "lev.zip"));
    }
    // Too short for a signature, or another one: a P-file as before.
    WriteFile(dir / "lev.zip", Bytes("PK\3", 3));
    unlink((dir / "out.wad").c_str());
    RunResult r = RunTool(dir.path(), {"lev.zip", "out.wad"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(said + "copying:  lev.zip to out.wad\r\nconverting...\r\n" +
                  "\r\nError:  Input lev.zip is damaged: its directory lies outside the file\r\n",
              r.out);
    EXPECT_EQ(kNoFile, ReadOutput(dir / "out.wad"));
}

TEST_F(CliTest, ShotgunSwitchIsTakenAnywhereInAnyCase) {
    const std::vector<std::vector<std::string>> cases = {
        {"-s", "in.wad", "out.wad"},
        {"in.wad", "-S", "out.wad"},
        {"in.wad", "out.wad", "-s"},
        {"-s", "in.wad", "out.wad", "LUMPORT.MAP", "-S"},
    };
    // Skips the first 10-byte thing, then x, y and angle (6 bytes) of the second to reach its
    // type. Lump data starts at 12 and MAP01 is empty, so bytes 28 and 29 change from 2001 to 82,
    // the Super Shotgun, and nothing else may differ.
    const Bytes converted = Patched(input, LumpOffset(input, 1) + 10 + 6, Le16(82));
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        unlink((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), args);
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(
            std::string(kBanner) + kLoaded + kCopied + "converting...   1 Shotguns\r\n\r\n\r\n",
            r.out);
        EXPECT_EQ(converted, ReadFile(dir / "out.wad"));
    }
}

// An unknown switch is not rejected as such: it counts as the third name, and the run fails
// because no such map file exists, before any output is made.
TEST_F(CliTest, ArgumentStartingWithDashIsAMapFileName) {
    RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "-x"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) + "\r\nError:  Cannot open -x or empty file\r\n", r.out);
    EXPECT_FALSE(Exists(dir / "out.wad"));
}

TEST_F(CliTest, WithoutPairsTheOutputIsAnExactCopy) {
    RunResult r = RunTool(dir.path(), {"in.wad", "out.wad"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + kCopied + "\r\n\r\n", r.out);
    EXPECT_EQ(input, ReadFile(dir / "out.wad"));
    EXPECT_EQ(input, ReadFile(dir / "in.wad"));
}

TEST_F(CliTest, RefusesAnOutputThatIsTheInput) {
    // The hard link shares no name with in.wad, so only comparing the files themselves can catch
    // it.
    ASSERT_EQ(0, link((dir / "in.wad").c_str(), (dir / "hard.wad").c_str()));
    // The target is relative to the directory of the link, not to that of the test process.
    ASSERT_EQ(0, symlink("in.wad", (dir / "soft.wad").c_str()));
    // Has to exist, or the system could not resolve sub/../in.wad to the input.
    ASSERT_EQ(0, mkdir((dir / "sub").c_str(), 0755));
    // IN.WAD is never created, so on a case-sensitive file system this case is refused only if
    // names are also compared without regard to case.
    const std::vector<std::vector<std::string>> cases = {
        {"in.wad", "in.wad"},       {"in.wad", "IN.WAD"},   {"in.wad", "./in.wad"},
        {"in.wad", "hard.wad"},     {"soft.wad", "in.wad"}, {"in.wad", "sub/../in.wad"},
        {"in.wad", dir / "in.wad"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        RunResult r = RunTool(dir.path(), args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(kBanner) + kSameFile, r.out);
        EXPECT_EQ(input, ReadFile(dir / "in.wad"));
    }
}

// Only the first key decides. Each case also checks that the terminal mode is put back and no
// typed byte is left over, on refusals as well as on a yes.
TEST_F(CliTest, OverwriteQuestionOnATerminal) {
    struct KeyCase {
        const char* name;
        Bytes keys;
        const char* echo;
        bool overwrites;
    };
    // Arrow up sends three bytes, and all of them must be consumed though the first already means
    // no. After Ctrl-C the question's line is still closed and the status is 1, so it ends like
    // any other refusal.
    const KeyCase cases[] = {
        {"y", "y", "y", true},
        {"Y", "Y", "Y", true},
        {"n", "n", "n", false},
        {"Enter", "\r", "", false},
        {"arrow up", "\x1b[A", "", false},
        {"Ctrl-C", "\x03", "", false},
        {"Escape", "\x1b", "", false},
        // The rest of a typed word and its Enter go with the key, not to the
        // shell afterwards.
        {"yes Enter", "yes\r", "y", true},
        {"no Enter", "no\r", "n", false},
    };
    const Bytes old_output = "old contents";
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because a yes replaces it with the converted input.
        WriteFile(dir / "out.wad", old_output);
        PtyResult r = RunToolOnPty(dir.path(), {"in.wad", "out.wad"}, c.keys);
        std::string asked = std::string(kBanner) + kLoaded + kQuestion + c.echo + "\r\n\r\n";
        EXPECT_TRUE(r.mode_restored);
        EXPECT_EQ("", r.left_unread);
        if (c.overwrites) {
            EXPECT_EQ(0, r.status);
            EXPECT_EQ(asked + kCopied + "\r\n\r\n", r.out);
            EXPECT_EQ(input, ReadFile(dir / "out.wad"));
        } else {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(asked, r.out);
            EXPECT_EQ(old_output, ReadFile(dir / "out.wad"));
        }
    }
}

TEST_F(CliTest, OverwriteQuestionFromAPipe) {
    WriteFile(dir / "out.wad", "old");
    // End of input without an answer counts as no.
    RunResult no_answer = RunTool(dir.path(), {"in.wad", "out.wad"}, "");
    EXPECT_EQ(1, no_answer.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + kQuestion + "\r\n\r\n", no_answer.out);
    EXPECT_EQ("old", ReadFile(dir / "out.wad"));

    // A pipe has no terminal to echo the key, so the "y" expected after the question is printed by
    // the tool itself.
    RunResult yes = RunTool(dir.path(), {"in.wad", "out.wad"}, "y\n");
    EXPECT_EQ(0, yes.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + kQuestion + "y\r\n\r\n" + kCopied + "\r\n\r\n",
              yes.out);
    EXPECT_EQ(input, ReadFile(dir / "out.wad"));
}

TEST_F(CliTest, MissingInputIsReportedAfterTheMapFile) {
    RunResult r = RunTool(dir.path(), {"none.wad", "out.wad"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + "\r\nError:  Cannot open none.wad\r\n", r.out);
    EXPECT_FALSE(Exists(dir / "out.wad"));
}

// On Linux a directory can be opened for reading, so a successful open is not proof of a usable
// input. It must be reported as one that cannot be opened, and the existing output must survive
// the "y".
TEST_F(CliTest, InputThatIsADirectoryCannotBeOpened) {
    ASSERT_EQ(0, mkdir((dir / "folder").c_str(), 0755));
    WriteFile(dir / "out.wad", "old");
    RunResult r = RunTool(dir.path(), {"folder", "out.wad"}, "y");
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded +
                  "\r\nWarning: out.wad already exists, Overwrite (y/n)?y\r\n\r\n"
                  "\r\nError:  Cannot open folder\r\n",
              r.out);
    EXPECT_EQ("old", ReadFile(dir / "out.wad"));
}

TEST_F(CliTest, OutputThatCannotBeCreated) {
    // A directory is no file to replace: refused before the question.
    ASSERT_EQ(0, mkdir((dir / "out.wad").c_str(), 0755));
    // The "Y" is on offer but must go unused: the expected text has no question in it.
    RunResult as_dir = RunTool(dir.path(), {"in.wad", "out.wad"}, "Y");
    EXPECT_EQ(1, as_dir.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + "\r\nError:  Output out.wad is not a regular file\r\n",
              as_dir.out);

    RunResult no_dir = RunTool(dir.path(), {"in.wad", "no/such/out.wad"});
    EXPECT_EQ(1, no_dir.status);
    // The system's words for the cause follow: Linux's "No such file or
    // directory", Wine's "Path not found".
    const std::string start = std::string(kBanner) + kLoaded + "\r\nError:  Cannot create no/such/out.wad: ";
    // With position 0, rfind can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(0u, no_dir.out.rfind(start, 0)) << no_dir.out;
    // The 2 is the closing line end, so at least one character of cause must stand before it.
    EXPECT_GT(no_dir.out.size(), start.size() + 2);
    // The first line end after the prefix must be the last two bytes of the output: the cause fits
    // on one line and nothing follows it.
    EXPECT_EQ(no_dir.out.size() - 2, no_dir.out.find("\r\n", start.size())) << no_dir.out;
}

TEST_F(CliTest, InputThatIsNoPwadLeavesNoOutput) {
    const Bytes cases[] = {"", "IWAD\0\0\0\0\0\0\0\0", "x"};
    for (const Bytes& bad : cases) {
        SCOPED_TRACE(bad);
        WriteFile(dir / "bad.wad", bad);
        unlink((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), {"bad.wad", "out.wad"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(kBanner) + kLoaded + "copying:  bad.wad to out.wad\r\n" +
                      "\r\nError:  Input bad.wad is not a pwad file\r\n",
                  r.out);
        EXPECT_EQ(kNoFile, ReadOutput(dir / "out.wad"));
        // The name out.wad being absent is not enough; no temporary file may stay behind either.
        EXPECT_EQ("", TempFilesIn(dir.path()));
    }
}

TEST_F(CliTest, DamagedDirectoryLeavesNoOutput) {
    struct DamageCase {
        const char* name;
        Bytes wad;
    };
    // Announces one 16-byte entry at offset 12, right after the header, so a whole file needs at
    // least 28 bytes.
    const Bytes header_of_one = "PWAD" + Le32(1) + Le32(12);
    // Fifteen bytes after the header make 27, one short of the entry. The last three cases do have
    // all 28 bytes, so only the header's numbers are at fault: a negative start, and values where
    // 0x7fffffff * 16 or 0x7fffffff + 16 would overflow 32 bits.
    const DamageCase cases[] = {
        {"1-byte header", "P"},
        {"11-byte header", Bytes("PWAD\1\0\0\0\x0c\0\0", 11)},
        {"directory past the end", header_of_one + Bytes(15, 'x')},
        {"negative dir_start", "PWAD" + Le32(1) + Le32(-4) + Bytes(16, 'x')},
        {"huge num_entries", "PWAD" + Le32(0x7fffffff) + Le32(12) + Bytes(16, 'x')},
        {"dir_start at INT32_MAX", "PWAD" + Le32(1) + Le32(0x7fffffff) + Bytes(16, 'x')},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "in.wad", c.wad);
        unlink((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), {"in.wad", "out.wad"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(
            std::string(kBanner) + kLoaded + kCopied +
                "\r\nError:  Input in.wad is damaged: its directory lies outside the file\r\n",
            r.out);
        EXPECT_EQ(kNoFile, ReadOutput(dir / "out.wad"));
    }
}

// A count of zero or less means there are no entries, so the start offset is not judged, though -1
// and 99999 both lie outside these 12-byte files. The run succeeds with an exact copy, and with no
// lumps to visit even -s prints no Shotgun count.
TEST_F(CliTest, NoDirectoryToRead) {
    const Bytes cases[] = {"PWAD" + Le32(0) + Le32(-1), "PWAD" + Le32(-5) + Le32(99999)};
    for (const Bytes& wad : cases) {
        WriteFile(dir / "in.wad", wad);
        unlink((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "-s"});
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(std::string(kBanner) + kLoaded + kCopied, r.out);
        EXPECT_EQ(wad, ReadFile(dir / "out.wad"));
    }
}

}  // namespace
