// Hostile inputs through the real binary: every one is refused with its
// message and status 1, or converted as a sound file would be, and neither
// the input nor an output that existed before is ever changed by a refusal.
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "iwad_fixture.h"
#include "support.h"

namespace {

const char kLoaded[] = "loading map file:  conv.map\r\n";
const char kCopied[] = "copying:  in.wad to out.wad\r\nconverting...\r\n";
const char kAnsweredYes[] = "\r\nWarning: out.wad already exists, Overwrite (y/n)?y\r\n\r\n";
const Bytes kOldOutput = "the old output";

std::string Damaged(const std::string& what) {
    return "\r\nError:  Input in.wad is damaged: " + what + "\r\n";
}

class HostileTest : public ::testing::Test {
  protected:
    // Writes the files, runs the tool on them and checks that the input is
    // as it was. The map file renames texture A to B.
    RunResult Run(const Bytes& wad, const std::vector<std::string>& extra = {},
                  const Bytes& keys = "") {
        WriteFile(dir / "in.wad", wad);
        std::vector<std::string> args = {"in.wad", "out.wad", "conv.map"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult r = RunTool(dir.path(), args, keys);
        EXPECT_EQ(wad, ReadFile(dir / "in.wad")) << "the input was changed";
        EXPECT_EQ("", TempFilesIn(dir.path()));
        return r;
    }
    void SetUp() override { WriteFile(dir / "conv.map", "A B\r\n"); }
    TempDir dir;
};

// Headers and directories that cannot be trusted are refused before any
// edit, and no output is made; an empty or negative entry count
// means there is nothing to read, whatever the directory's offset.
TEST_F(HostileTest, HeadersAndDirectories) {
    struct Case {
        std::string name;
        Bytes wad;
        std::string error;  // empty: converted, status 0
    };
    std::vector<Case> cases;
    const Bytes header = Bytes("PWAD\1\0\0\0\x0c\0\0\0", 12);
    for (size_t n = 2; n <= 10; ++n)  // 0, 1 and 11 bytes: cli_test
        cases.push_back({std::to_string(n) + "-byte header", header.substr(0, n),
                         Damaged("its directory lies outside the file")});
    const int64_t edges[] = {INT32_MIN, -1, INT32_MAX};
    for (int64_t entries : edges)
        for (int64_t start : edges)
            cases.push_back(
                {"num_entries " + std::to_string(entries) + ", dir_start " + std::to_string(start),
                 "PWAD" + Le32(entries) + Le32(start) + Bytes(32, 'x'),
                 entries > 0 ? Damaged("its directory lies outside the file") : ""});
    for (int64_t start : {INT32_MIN, -1})
        cases.push_back({"one entry at dir_start " + std::to_string(start),
                         "PWAD" + Le32(1) + Le32(start) + Bytes(16, 'x'),
                         Damaged("its directory lies outside the file")});
    for (int64_t start : {0, 4, 11})  // a rename here would rewrite the header
        cases.push_back({"directory at " + std::to_string(start) + " overlaps the header",
                         "PWAD" + Le32(1) + Le32(start) + Bytes(16, 'A'),
                         Damaged("its directory overlaps the header")});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink((dir / "out.wad").c_str());
        RunResult r = Run(c.wad, {"-s"});
        EXPECT_EQ(c.error.empty() ? 0 : 1, r.status);
        EXPECT_EQ(std::string(kBanner) + kLoaded + kCopied + c.error, r.out);
        EXPECT_EQ(c.error.empty() ? c.wad : kNoFile, ReadOutput(dir / "out.wad"));
    }
}

// The directory right after the header is sound and converted.
TEST_F(HostileTest, DirectoryRightAfterTheHeader) {
    const Bytes wad = "PWAD" + Le32(1) + Le32(12) + Le32(28) + Le32(30) + Name8("SIDEDEFS") +
                      SideDefRecord("A", "-", "-");
    RunResult r = Run(wad);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + kCopied + Progress("A", "B") + "\r\n", r.out);
    EXPECT_EQ(Patched(wad, 28 + 4, Name8("B")), ReadFile(dir / "out.wad"));
}

// Lumps the tool would edit whose offsets, lengths or records cannot be
// trusted: outside the file, over the header, over the directory.
TEST_F(HostileTest, LumpsThatWouldBeEdited) {
    struct Case {
        const char* name;
        Bytes lump;
        int64_t start;       // kAsBuilt: where BuildPwad put it
        int64_t length;      // kAsBuilt: its real length
        std::string result;  // the error, or what a sound run prints after kCopied
    };
    const Bytes sides = SideDefRecord("A", "A", "A");
    const Bytes sectors = SectorRecord("A", "A");
    const Bytes things = ThingRecord(2001);
    // Header 12, lump 1 at 12, the directory of 2 entries after it.
    auto dir_start = [](const Bytes& lump) { return static_cast<int64_t>(12 + lump.size()); };
    auto size = [&](const Bytes& lump) { return dir_start(lump) + 32; };
    auto outside = [](const char* name) {
        return Damaged(std::string("lump ") + name + " (entry 1) lies outside the file");
    };
    auto over = [](const char* name, const char* what) {
        return Damaged(std::string("lump ") + name + " (entry 1) overlaps the " + what);
    };
    const Case cases[] = {
        {"SIDEDEFS", sides, kAsBuilt, INT32_MIN, outside("SIDEDEFS")},
        {"SECTORS", sectors, kAsBuilt, -1, outside("SECTORS")},
        {"THINGS", things, kAsBuilt, -1, outside("THINGS")},
        {"SIDEDEFS", sides, kAsBuilt, 29, "\r\n"},  // inside, no whole record: nothing to do
        {"DEMO1", Bytes(13, '\0'), kAsBuilt, -729, outside("DEMO1")},
        {"SIDEDEFS", sides, INT32_MIN, 30, outside("SIDEDEFS")},
        {"THINGS", things, -1, 10, outside("THINGS")},
        {"SECTORS", sectors, INT32_MAX, 26, outside("SECTORS")},
        {"SIDEDEFS", sides, kAsBuilt, INT32_MAX, outside("SIDEDEFS")},
        {"THINGS", things, size(things) - 9, 10, outside("THINGS")},
        {"SECTORS", sectors, dir_start(sectors) + 16, INT32_MAX, outside("SECTORS")},
        {"SIDEDEFS", sides, 0, 30, over("SIDEDEFS", "header")},
        {"THINGS", things, 2, 10, over("THINGS", "header")},
        {"SECTORS", sectors, 11, 26, over("SECTORS", "header")},
        {"THINGS", things, dir_start(things) - 6, 10, over("THINGS", "directory")},
        {"SIDEDEFS", sides, dir_start(sides), 30, over("SIDEDEFS", "directory")},
    };
    for (const Case& c : cases) {
        const std::string trace = std::string(c.name) + " start " + std::to_string(c.start) +
                                  " length " + std::to_string(c.length);
        SCOPED_TRACE(trace);
        const Bytes wad = BuildPwadWithEntry({{"MAP01", ""}, {c.name, c.lump}}, 1, c.start, c.length);
        unlink((dir / "out.wad").c_str());
        RunResult r = Run(wad, {"-s"});
        const bool refused = c.result.rfind("\r\nError:", 0) == 0;
        EXPECT_EQ(refused ? 1 : 0, r.status);
        EXPECT_EQ(std::string(kBanner) + kLoaded + kCopied + c.result, r.out);
        EXPECT_EQ(refused ? kNoFile : wad, ReadOutput(dir / "out.wad"));
    }
}

// The texture lumps -t and -u read whole are judged with the lumps the walk
// edits, before any byte is edited: the last of each name, by the name the
// walk gives it (and with -t also by the name it had: the own-art check reads
// them before the walk). A lump no switch reads is not judged. A refused run
// leaves no output.
TEST_F(HostileTest, TextureLumpsTheSwitchesRead) {
    WriteFile(dir / "iwad.wad", Iwad());
    const Bytes sides = SideDefRecord("A", "A", "A");
    const Bytes lumps = "[patch1 x\r\nBLOB TEXTURE1\r\n[patch1 x\r\nTEXTURE2 TEXTUREX\r\n";
    struct Case {
        const char* what;
        const char* name;  // entry 2, which lies outside the file
        const char* later;  // a sound entry 3 of that name, or nullptr
        std::vector<std::string> options;
        const char* judged_as;  // the name in the message; nullptr: not read, converted
    };
    const Case cases[] = {
        {"no switch reads TEXTURE1", "TEXTURE1", nullptr, {}, nullptr},
        {"-u reads TEXTURE1", "TEXTURE1", nullptr, {"-u"}, "TEXTURE1"},
        {"-u reads TEXTURE2", "TEXTURE2", nullptr, {"-u"}, nullptr},  // renamed away
        {"-u reads no PNAMES", "PNAMES", nullptr, {"-u"}, nullptr},
        {"-u, a later TEXTURE1 is the one read", "TEXTURE1", "TEXTURE1", {"-u"}, nullptr},
        {"-u, judged by the name the walk gives", "BLOB", nullptr, {"-u"}, "TEXTURE1"},
        {"-t reads TEXTURE1", "TEXTURE1", nullptr, {"-t", "iwad.wad"}, "TEXTURE1"},
        {"-t reads PNAMES", "PNAMES", nullptr, {"-t", "iwad.wad"}, "PNAMES"},
        {"-t reads TEXTURE2 before the walk", "TEXTURE2", nullptr, {"-t", "iwad.wad"}, "TEXTURE2"},
    };
    WriteFile(dir / "conv.map", "A B\r\n[level1 x\r\nE1M1 MAP01\r\n" + lumps);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LumpSpec> entries = {{"E1M1", ""}, {"SIDEDEFS", sides}, {c.name, Le32(0)}};
        if (c.later) entries.push_back({c.later, Le32(0)});
        const Bytes wad = BuildPwadWithEntry(entries, 2, 1 << 20, 4);
        unlink((dir / "out.wad").c_str());
        RunResult r = Run(wad, c.options);
        if (c.judged_as) {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(std::string(kBanner) + kLoaded + kCopied +
                          Damaged(std::string("lump ") + c.judged_as +
                                  " (entry 2) lies outside the file"),
                      r.out);
            EXPECT_FALSE(Exists(dir / "out.wad"));
        } else {
            EXPECT_EQ(0, r.status) << r.out;
            EXPECT_EQ(Bytes::npos, r.out.find("Error:")) << r.out;
        }
    }
}

// A lump whose length claims a part record running past the end of the
// file lies outside it, whole records before that or not: damage, no output.
TEST_F(HostileTest, PartialRecordPastTheEndWithWholeRecordsBefore) {
    const Bytes records = SideDefRecord("A", "-", "A") + SideDefRecord("-", "A", "-");
    const int64_t data = 12 + 32;
    const Bytes wad = "PWAD" + Le32(2) + Le32(12) + Le32(data) + Le32(0) + Name8("MAP01") +
                      Le32(data) + Le32(60 + 29) + Name8("SIDEDEFS") + records + Bytes(10, 'A');
    RunResult r = Run(wad);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + kCopied +
                  Damaged("lump SIDEDEFS (entry 1) lies outside the file"),
              r.out);
    EXPECT_EQ(kNoFile, ReadOutput(dir / "out.wad"));
}

// Map files that are no text, or text no real map file looks like.
TEST_F(HostileTest, MapFileContents) {
    struct Case {
        const char* name;
        Bytes map;
        std::string error;  // empty: loads
        bool renames_a;     // when it loads: whether texture A becomes B
        std::string full = "";  // the warning of a full table, if any
    };
    const std::string not_text =
        "\r\nError:  Map file conv.map is not text: it holds a NUL byte\r\n";
    Bytes high;
    for (int c = 0x80; c <= 0xff; ++c) high += static_cast<char>(c);
    const Case cases[] = {
        {"NUL as a whole first name", Bytes("\0 X\r\nA B\r\n", 9), not_text, false},
        {"NUL inside a name", Bytes("A\0C B\r\n", 7), not_text, false},
        {"NUL as a new name", Bytes("A \0\r\n", 5), not_text, false},
        {"NUL after pairs that loaded", Bytes("A B\r\nC D\r\n\0", 11), not_text, false},
        {"NUL after Ctrl-Z is past the text", Bytes("A B\r\n\x1a\0", 7), "", true},
        {"every byte from 0x80 to 0xff", high + " " + high + "\r\nA B\r\n", "", true},
        {"a 1 MiB line of blanks", Bytes(1 << 19, ' ') + Bytes(1 << 19, '\t') + "A B", "", true},
        // 12,500 eight-letter words fill the table; A B is never read.
        {"a 100,000-character word", Bytes(100000, 'Q') + " A B\r\n", "", false,
         "\r\nWarning: map file conv.map fills the texture and flat table (499 pairs, the most "
         "it holds): QQQQQQQQ and every pair after it are not read\r\n"},
    };
    const Bytes wad = BuildPwad({{"SIDEDEFS", SideDefRecord("A", "-", "-")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "conv.map", c.map);
        WriteFile(dir / "out.wad", kOldOutput);
        RunResult r = Run(wad, {}, "y");
        if (!c.error.empty()) {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(std::string(kBanner) + kLoaded + c.error, r.out);
            EXPECT_EQ(kOldOutput, ReadFile(dir / "out.wad"));
        } else {
            EXPECT_EQ(0, r.status);
            EXPECT_EQ(std::string(kBanner) + kLoaded + c.full + kAnsweredYes + kCopied +
                          (c.renames_a ? Progress("A", "B") : "") + "\r\n",
                      r.out);
            EXPECT_EQ(c.renames_a ? Patched(wad, LumpOffset(wad, 0) + 4, Name8("B")) : wad,
                      ReadFile(dir / "out.wad"));
        }
    }
}

// Files the tool may not read or write. Root could read and write them
// anyway; the tool is run without that power.
TEST_F(HostileTest, FilesWithoutPermission) {
    if (!PermissionsCanApply())
        GTEST_SKIP() << "root here cannot give up its power over file permissions";
    struct Case {
        const char* name;
        const char* path;  // what loses permissions
        mode_t mode;
        std::vector<std::string> args;
        std::string printed;  // after the banner
    };
    const Case cases[] = {
        {"unreadable input",
         "in.wad",
         0200,
         {"in.wad", "out.wad", "conv.map"},
         std::string(kLoaded) + kAnsweredYes + "\r\nError:  Cannot open in.wad\r\n"},
        {"unreadable map file",
         "conv.map",
         0200,
         {"in.wad", "out.wad", "conv.map"},
         "\r\nError:  Cannot open conv.map or empty file\r\n"},
        {"output that may not be written",
         "out.wad",
         0444,
         {"in.wad", "out.wad", "conv.map"},
         std::string(kLoaded) + kAnsweredYes + "\r\nError:  Cannot create out.wad: Permission denied\r\n"},
        {"output folder that may not be written",
         "ro",
         0555,
         {"in.wad", "ro/out.wad", "conv.map"},
         std::string(kLoaded) + "\r\nError:  Cannot create ro/out.wad: Permission denied\r\n"},
    };
    const Bytes wad = BuildPwad({{"SIDEDEFS", SideDefRecord("A", "-", "-")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, mkdir((dir / "ro").c_str(), 0755));
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "out.wad", kOldOutput);
        ASSERT_EQ(0, chmod((dir / c.path).c_str(), c.mode));
        RunResult r = RunTool(dir.path(), c.args, "y", Access::kPermissionsApply);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(kBanner) + c.printed, r.out);
        ASSERT_EQ(0, chmod((dir / c.path).c_str(), 0755));
        EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
        EXPECT_EQ(kOldOutput, ReadFile(dir / "out.wad"));
        EXPECT_FALSE(Exists(dir / "ro/out.wad"));
        ASSERT_EQ(0, rmdir((dir / "ro").c_str()));
    }
}

TEST_F(HostileTest, OddFilesAsInputOrMapFile) {
    const Bytes wad = BuildPwad({{"SIDEDEFS", SideDefRecord("A", "-", "-")}});
    WriteFile(dir / "in.wad", wad);

    ASSERT_EQ(0, mkdir((dir / "folder.map").c_str(), 0755));
    WriteFile(dir / "out.wad", kOldOutput);
    RunResult map_dir = RunTool(dir.path(), {"in.wad", "out.wad", "folder.map"}, "y");
    EXPECT_EQ(1, map_dir.status);
    EXPECT_EQ(std::string(kBanner) + "\r\nError:  Cannot open folder.map or empty file\r\n",
              map_dir.out);
    EXPECT_EQ(kOldOutput, ReadFile(dir / "out.wad"));

    // An empty input is no PWAD; the output is created, empty.
    unlink((dir / "out.wad").c_str());
    RunResult null_in = RunTool(dir.path(), {"/dev/null", "out.wad", "conv.map"});
    EXPECT_EQ(1, null_in.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + "copying:  /dev/null to out.wad\r\n" +
                  "\r\nError:  Input /dev/null is not a pwad file\r\n",
              null_in.out);
    EXPECT_EQ("", ReadFile(dir / "out.wad"));
    EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
}

// A PWAD big enough to fill a small file system.
Bytes BigPwad() {
    Bytes sides;
    for (int i = 0; i < 8000; ++i) sides += SideDefRecord("A", "-", "-");  // 240,000 bytes
    return BuildPwad({{"E1M1", ""}, {"SIDEDEFS", sides}});
}

// A device is no file to replace: refused with one line, before the question.
TEST_F(HostileTest, OutputThatIsADevice) {
    const Bytes wad = BigPwad();
    WriteFile(dir / "in.wad", wad);
    RunResult full = RunTool(dir.path(), {"in.wad", "/dev/full", "conv.map"}, "y");
    EXPECT_EQ(1, full.status);
    EXPECT_EQ(
        std::string(kBanner) + kLoaded + "\r\nError:  Output /dev/full is not a regular file\r\n",
        full.out);
    EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
}

// Unmounts the small file system again, also when a check fails.
struct SmallFileSystem {
    std::string path;
    bool mounted = false;
    explicit SmallFileSystem(const std::string& at) : path(at) {
        // A mount namespace of this test process's own: the mount cannot
        // outlive it, whatever happens.
        if (mkdir(path.c_str(), 0755) != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        mounted = mount("lumport-test", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
};

TEST_F(HostileTest, OutputOnAFullFileSystem) {
    SmallFileSystem fs(dir / "small");
    if (!fs.mounted) GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (needs root)";
    const Bytes wad = BigPwad();
    WriteFile(dir / "in.wad", wad);
    WriteFile(dir / "small/out.wad", kOldOutput);
    RunResult r = RunTool(dir.path(), {"in.wad", "small/out.wad", "conv.map", "-s"}, "y");
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded +
                  "\r\nWarning: small/out.wad already exists, Overwrite (y/n)?y\r\n\r\n" +
                  "copying:  in.wad to small/out.wad\r\n\r\nError:  Cannot write small/out.wad: " +
                  "No space left on device\r\n",
              r.out);
    EXPECT_EQ(kOldOutput, ReadFile(dir / "small/out.wad"));
    EXPECT_EQ("", TempFilesIn(dir / "small"));
    EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
}

// -u on a file system with room for the conversion and not for the lump: the
// error, and no output.
TEST_F(HostileTest, UmapinfoOnAFullFileSystem) {
    SmallFileSystem fs(dir / "small");
    if (!fs.mounted) GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (needs root)";
    // The whole 64 KiB less 16 bytes: the lump's 200 bytes do not fit.
    const Bytes wad = BuildPwad({{"E1M1", ""}, {"DATA", Bytes(64 * 1024 - 16 - 12 - 2 * 16, 'd')}});
    ASSERT_EQ(64u * 1024 - 16, wad.size());
    WriteFile(dir / "in.wad", wad);
    WriteFile(dir / "conv.map", "[level1 x\r\nE1M1 MAP01\r\n");
    RunResult r = RunTool(dir.path(), {"in.wad", "small/out.wad", "conv.map", "-u"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + "copying:  in.wad to small/out.wad\r\n" +
                  "converting...\r\n" + DirLine("E1M1", "MAP01") +
                  "\r\nError:  Cannot write small/out.wad: No space left on device\r\n",
              r.out);
    EXPECT_EQ(kNoFile, ReadOutput(dir / "small/out.wad"));
    EXPECT_EQ("", TempFilesIn(dir / "small"));
    EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
}

// A signal that ends the tool while it waits for the answer leaves the
// terminal as it found it, and nothing written.
TEST_F(HostileTest, QuestionInterruptedBySignal) {
    const Bytes wad = BuildPwad({{"SIDEDEFS", SideDefRecord("A", "-", "-")}});
    WriteFile(dir / "in.wad", wad);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        WriteFile(dir / "out.wad", kOldOutput);
        PtyResult r = RunToolOnPty(dir.path(), {"in.wad", "out.wad", "conv.map"}, "", sig);
        EXPECT_EQ(sig, r.signal);
        EXPECT_TRUE(r.mode_restored);
        EXPECT_EQ("", r.left_unread);
        EXPECT_EQ(std::string(kBanner) + kLoaded +
                      "\r\nWarning: out.wad already exists, Overwrite (y/n)?",
                  r.out);
        EXPECT_EQ(kOldOutput, ReadFile(dir / "out.wad"));
        EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
    }
}

}  // namespace
