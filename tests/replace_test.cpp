// The output appears under its name only when complete, and no other file is
// ever touched: what users do every day (a pager quit early, a run killed, a
// refused input over an earlier conversion, the output named as the IWAD or as
// the input by another spelling), through the real binary.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const char kLoaded[] = "loading map file:  conv.map\r\n";
const char kSameFile[] = "\r\nError:  Output file is same as input file\r\n";
const Bytes kOldOutput = "an earlier conversion";
const Bytes kMap = "A B\r\n";
constexpr int kLevels = 16;
constexpr int kSides = 4000;

// A PWAD whose conversion prints far more than a pipe holds (a 38-byte line
// for each of its 64,000 walls): a reader that stops reading or goes away
// meets the tool in the middle of its walk.
Bytes ManyRenames() {
    Bytes sides;
    for (int i = 0; i < kSides; ++i) sides += SideDefRecord("A", "-", "-");
    std::vector<LumpSpec> lumps;
    for (int level = 1; level <= kLevels; ++level) {
        lumps.push_back({"MAP" + std::string(level < 10 ? "0" : "") + std::to_string(level), ""});
        lumps.push_back({"SIDEDEFS", sides});
    }
    return BuildPwad(lumps);
}

// What the conversion of ManyRenames writes: every wall's A renamed to B.
Bytes Renamed(const Bytes& wad) {
    Bytes want = wad;
    for (int level = 0; level < kLevels; ++level)
        for (int side = 0; side < kSides; ++side)
            want.replace(LumpOffset(wad, 2 * level + 1) + 30 * side + 4, 8, Name8("B"));
    return want;
}

// Enough of a DOOM 2 IWAD for -t to take it: one texture of one patch.
Bytes Iwad() {
    const Bytes texture = Name8("WALL") + Le32(0) + Le16(64) + Le16(64) + Le32(0) + Le16(1) +
                          Le16(0) + Le16(0) + Le16(0) + Le16(1) + Le16(0);
    return Patched(BuildPwad({{"MAP01", ""},
                              {"TEXTURE1", Le32(1) + Le32(8) + texture},
                              {"PNAMES", Le32(1) + Name8("WALLP")},
                              {"WALLP", "p"}}),
                   0, "IWAD");
}

class ReplaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(dir / "conv.map", kMap);
        WriteFile(dir / "LUMPORT.MAP", kMap);
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "notes.wad", "notes, not a WAD");
        WriteFile(dir / "doom2.wad", iwad);
    }
    // Every file as the test made it, but the one named, which must hold
    // want; and no temporary file left.
    void ExpectFiles(const std::string& name, const Bytes& want) {
        EXPECT_EQ(want, ReadOutput(dir / name)) << name;
        if (name != "in.wad") {
            EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
        }
        if (name != "doom2.wad") {
            EXPECT_EQ(iwad, ReadFile(dir / "doom2.wad"));
        }
        EXPECT_EQ("", TempFilesIn(dir.path()));
    }
    TempDir dir;
    const Bytes wad = ManyRenames();
    const Bytes iwad = Iwad();
};

// Each row: what the user does, how the run ends, the status, and what the
// file the run could harm holds afterwards (kNoFile: absent).
struct Row {
    const char* what;
    std::vector<std::string> args;
    bool old_output;    // out.wad holds kOldOutput beforehand; "y" answers
    Bytes until;        // read standard output until this, then...
    int signal;         // ...send this, or with 0 close the pipe; "" reads all
    int status;         // -1: ended by the signal
    const char* check;  // the file the run could harm
    enum { kOld, kConverted, kAsMade, kAbsent } holds;
    std::string printed;  // after the banner, when the whole output is read
};

TEST_F(ReplaceTest, WhatUsersDo) {
    const std::string question = "\r\nWarning: out.wad already exists, Overwrite (y/n)?y\r\n\r\n";
    const Row rows[] = {
        {"| less, then q: the pager quits after the first line",
         {"in.wad", "out.wad", "conv.map"}, false, "\n", 0, 0, "out.wad", Row::kConverted, ""},
        {"| head over an earlier conversion",
         {"in.wad", "out.wad", "conv.map"}, true, "\n", 0, 0, "out.wad", Row::kConverted, ""},
        {"killed during the walk", {"in.wad", "out.wad", "conv.map"}, true, "\rconverting...",
         SIGKILL, -1, "out.wad", Row::kOld, ""},
        {"killed before any output existed", {"in.wad", "out.wad", "conv.map"}, false,
         "\rconverting...", SIGKILL, -1, "out.wad", Row::kAbsent, ""},
        {"ended by SIGTERM during the walk", {"in.wad", "out.wad", "conv.map"}, true,
         "\rconverting...", SIGTERM, -1, "out.wad", Row::kOld, ""},
        {"echo y | lumport notes.wad out.wad: a refused input",
         {"notes.wad", "out.wad", "conv.map"}, true, "", 0, 1, "out.wad", Row::kOld,
         std::string(kLoaded) + question + "copying:  notes.wad to out.wad\r\n" +
             "\r\nError:  Input notes.wad is not a pwad file\r\n"},
        {"a refused input, no output before", {"notes.wad", "out.wad", "conv.map"}, false, "", 0, 1,
         "out.wad", Row::kAbsent,
         std::string(kLoaded) + "copying:  notes.wad to out.wad\r\n" +
             "\r\nError:  Input notes.wad is not a pwad file\r\n"},
        {"echo y | lumport in.wad doom2.wad: the output is the IWAD",
         {"in.wad", "doom2.wad", "conv.map"}, false, "", 0, 1, "doom2.wad", Row::kAsMade,
         std::string(kLoaded) +
             "\r\nError:  Output doom2.wad is a game's IWAD: lumport never replaces one\r\n"},
        {"the output as the input under another letter case", {"in.wad", "./IN.WAD", "conv.map"},
         false, "", 0, 1, "in.wad", Row::kAsMade, kSameFile},
        {"the output as the IWAD under another letter case",
         {"in.wad", "./DOOM2.WAD", "conv.map", "-t", "doom2.wad"}, false, "", 0, 1, "doom2.wad",
         Row::kAsMade,
         std::string(kLoaded) +
             "\r\nError:  IWAD doom2.wad is the output file: -t reads the IWAD and never writes it\r\n"},
        {"the output is a directory", {"in.wad", ".", "conv.map"}, false, "", 0, 1, "in.wad",
         Row::kAsMade, std::string(kLoaded) + "\r\nError:  Output . is not a regular file\r\n"},
        {"echo y | lumport in.wad conv.map conv.map: the output is the map file",
         {"in.wad", "conv.map", "conv.map"}, false, "", 0, 1, "conv.map", Row::kAsMade,
         "\r\nError:  Output conv.map is the map file: lumport reads it and never writes it\r\n"},
        {"lumport in.wad lumport.map, ./LUMPORT.MAP the map read", {"in.wad", "lumport.map"},
         false, "", 0, 1, "LUMPORT.MAP", Row::kAsMade,
         "\r\nError:  Output lumport.map is the map file: lumport reads it and never writes it\r\n"},
    };
    const Bytes converted = Renamed(wad);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        unlink((dir / "out.wad").c_str());
        if (row.old_output) WriteFile(dir / "out.wad", kOldOutput);
        RunResult r = RunToolUntil(dir.path(), row.args, row.old_output ? "y" : "", row.until,
                                   row.signal);
        EXPECT_EQ(row.status, r.status);
        EXPECT_EQ(row.status == -1 ? row.signal : 0, r.signal);
        if (row.until.empty()) {
            EXPECT_EQ(std::string(kBanner) + row.printed, r.out);
        }
        if (row.signal == SIGKILL) {
            // Nothing runs on SIGKILL: the temporary file may stay, under a
            // name that says what it is, and the user removes it.
            const std::string left = TempFilesIn(dir.path());
            if (!left.empty()) {
                EXPECT_EQ(0u, left.rfind(".out.wad.lumport-", 0)) << left;
                EXPECT_EQ(std::string(".out.wad.lumport-XXXXXX\n").size(), left.size()) << left;
                unlink((dir / left.substr(0, left.size() - 1)).c_str());
            }
        }
        const std::string check = row.check;
        const Bytes as_made = check == "in.wad" ? wad : check == "doom2.wad" ? iwad : kMap;
        const Bytes want[] = {kOldOutput, converted, as_made, kNoFile};
        ExpectFiles(row.check, want[row.holds]);
    }
}

// The names of the files the tool itself has open: the IWAD opens first (3),
// then the input (4; 3 without -t). Caught however they are spelt, before any
// question, and the file is left as it was.
TEST_F(ReplaceTest, DescriptorSpellings) {
    const std::string iwad_is_output =
        "\r\nError:  IWAD doom2.wad is the output file: -t reads the IWAD and never writes it\r\n";
    const struct {
        std::vector<std::string> args;
        const char* check;
        std::string printed;  // after the banner and the map file's line
    } rows[] = {
        {{"in.wad", "/dev/fd/3", "conv.map"}, "in.wad", kSameFile},
        {{"in.wad", "/proc/self/fd/3", "conv.map"}, "in.wad", kSameFile},
        {{"in.wad", "/dev/fd/3", "conv.map", "-t", "doom2.wad"}, "doom2.wad", iwad_is_output},
        {{"in.wad", "/proc/self/fd/3", "conv.map", "-t", "doom2.wad"}, "doom2.wad", iwad_is_output},
        {{"in.wad", "/dev/fd/4", "conv.map", "-t", "doom2.wad"}, "in.wad", kSameFile},
        {{"in.wad", "/proc/self/fd/4", "conv.map", "-t", "doom2.wad"}, "in.wad", kSameFile},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[1] + (row.args.size() > 3 ? " -t" : ""));
        RunResult r = RunToolUntil(dir.path(), row.args, "y", "", 0);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(kBanner) + kLoaded + row.printed, r.out);
        ExpectFiles(row.check, row.check == std::string("in.wad") ? wad : iwad);
    }
}

// A file's permission bits, owner, group and every extended attribute (the
// ACL is system.posix_acl_access), in a form to compare.
std::string Metadata(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "(no file)";
    char head[64];
    std::snprintf(head, sizeof head, "mode %04o owner %u:%u", st.st_mode & 07777,
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
    std::string names(4096, '\0');
    ssize_t n = listxattr(path.c_str(), names.data(), names.size());
    std::vector<std::string> lines;
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
        std::string value(4096, '\0');
        ssize_t v = getxattr(path.c_str(), &names[at], value.data(), value.size());
        value.resize(v > 0 ? static_cast<std::size_t>(v) : 0);
        std::string hex;
        for (unsigned char c : value) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        lines.push_back(std::string(&names[at]) + "=" + hex);
    }
    std::sort(lines.begin(), lines.end());
    std::string m = head;
    for (const std::string& line : lines) m += "\n" + line;
    return m;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// What the replaced or new output keeps or gets besides its bytes, and the
// outputs no rename can replace, decided before the work. Each row: what the
// user has, the output named, how the tool runs, and what it must print
// (after the banner, the map file's line and the answered question) or, for
// a conversion, where the file must end up like which other file.
TEST_F(ReplaceTest, WhatTheOutputKeeps) {
    if (geteuid() != 0) GTEST_SKIP() << "owners, ACLs and mounts are set up as root";
    const std::string d = dir.path();
    ASSERT_EQ(0, chmod(d.c_str(), 0755));  // the other user reads the input from here
    const Bytes converted = Renamed(wad);
    struct Row {
        const char* what;
        std::function<void()> setup;  // makes the output (and what it is compared with)
        std::string output;           // as named, from dir
        Access access;
        std::string printed;  // an error after the question; "" for a conversion
        std::string like;     // converted: the output's metadata equals this file's ("": as before)
        bool same_inode;      // converted into the file itself, not renamed over it
    };
    const std::string sticky_reason =
        "it is another user's file in a sticky folder, which only they may replace";
    const Row rows[] = {
#if !defined(LUMPORT_PORTABLE_POSIX)  // Linux's own calls keep these
        {"a replaced file keeps its bits, owner, group, ACL and xattrs",
         [&] {
             WriteFile(dir / "out.wad", kOldOutput);
             ASSERT_EQ(0, chmod((dir / "out.wad").c_str(), 0640));
             ASSERT_EQ(0, chown((dir / "out.wad").c_str(), 1000, 1000));
             ASSERT_EQ(0, Shell("setfacl -m u:nobody:rw " + d + "/out.wad"));
             ASSERT_EQ(0, setxattr((dir / "out.wad").c_str(), "user.note", "kept", 4, 0));
         },
         "out.wad", Access::kAsIs, "", "", false},
#endif
        {"a new file in a folder with a default ACL gets what a new file gets there",
         [&] {
             ASSERT_EQ(0, mkdir((dir / "acl").c_str(), 0755));
             ASSERT_EQ(0, Shell("setfacl -d -m u:nobody:rw,g::r " + d + "/acl"));
             int fd = open((dir / "acl/made.wad").c_str(), O_CREAT | O_WRONLY, 0666);
             ASSERT_LE(0, fd);
             close(fd);
         },
         "acl/out.wad", Access::kAsIs, "", "acl/made.wad", false},
        {"another user's file that may be written, in a sticky folder: written over",
         [&] {
             ASSERT_EQ(0, mkdir((dir / "sticky").c_str(), 01777));
             ASSERT_EQ(0, chmod((dir / "sticky").c_str(), 01777));
             WriteFile(dir / "sticky/out.wad", kOldOutput);
             ASSERT_EQ(0, chmod((dir / "sticky/out.wad").c_str(), 0666));
             ASSERT_EQ(0, chown((dir / "sticky/out.wad").c_str(), 65534, 65534));
         },
         "sticky/out.wad", Access::kAsAnotherUser, "", "", true},
        {"another user's read-only file in a sticky folder: refused before the work",
         [&] {
             ASSERT_EQ(0, mkdir((dir / "sticky").c_str(), 01777));
             ASSERT_EQ(0, chmod((dir / "sticky").c_str(), 01777));
             WriteFile(dir / "sticky/out.wad", kOldOutput);
             ASSERT_EQ(0, chown((dir / "sticky/out.wad").c_str(), 65534, 65534));
         },
         "sticky/out.wad", Access::kAsAnotherUser,
         "\r\nError:  Cannot create sticky/out.wad: " + sticky_reason + "\r\n", "", false},
#if !defined(LUMPORT_PORTABLE_POSIX)  // a bind mount is seen with statx
        {"a bind-mounted file (a container's -v file): written over",
         [&] {
             WriteFile(dir / "host.wad", kOldOutput);
             WriteFile(dir / "out.wad", "");
             ASSERT_EQ(0, Shell("mount --bind " + d + "/host.wad " + d + "/out.wad"));
         },
         "out.wad", Access::kAsIs, "", "", true},
        {"a read-only bind mount: refused before the work",
         [&] {
             WriteFile(dir / "host.wad", kOldOutput);
             WriteFile(dir / "out.wad", "");
             ASSERT_EQ(0, Shell("mount --bind " + d + "/host.wad " + d + "/out.wad && mount -o "
                                "remount,ro,bind " + d + "/out.wad"));
         },
         "out.wad", Access::kAsIs,
         "\r\nError:  Cannot create out.wad: it is mounted on its own (a bind mount), which no "
         "rename may replace\r\n",
         "", false},
#endif
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.setup();
        const std::string out = d + "/" + row.output;
        const std::string before = Metadata(out);
        const ino_t inode = InodeOf(out);
        const bool existed = inode != 0;
        RunResult r = RunTool(d, {"in.wad", row.output, "conv.map"}, "y", row.access);
        const std::string question = "\r\nWarning: " + row.output +
                                     " already exists, Overwrite (y/n)?y\r\n\r\n";
        const std::string asked = std::string(kBanner) + kLoaded + (existed ? question : "");
        if (row.printed.empty()) {
            EXPECT_EQ(0, r.status) << r.out;
            EXPECT_EQ(0u, r.out.rfind(asked + "copying:  in.wad to " + row.output + "\r\n", 0))
                << r.out;
            EXPECT_EQ(converted, ReadOutput(out));
            EXPECT_EQ(row.like.empty() ? before : Metadata(d + "/" + row.like), Metadata(out));
            if (row.same_inode) {
                EXPECT_EQ(inode, InodeOf(out));
            }
        } else {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(asked + row.printed, r.out);
            EXPECT_EQ(kOldOutput, ReadOutput(out));
        }
        const std::string folder = out.substr(0, out.rfind('/'));
        EXPECT_EQ("", TempFilesIn(folder));
        Shell("umount " + d + "/out.wad 2>/dev/null");
        Shell("rm -rf " + d + "/out.wad " + d + "/host.wad " + d + "/acl " + d + "/sticky");
    }
}

// A file-size limit (ulimit -f) is told with its cause, and the old output
// stays; an output behind a loop of links or of a name too long says so; a
// 4,090-byte output path, which cp writes, is written.
TEST_F(ReplaceTest, LimitsOfTheSystem) {
    WriteFile(dir / "out.wad", kOldOutput);
    struct rlimit old_limit {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
    struct rlimit limit = old_limit;
    limit.rlim_cur = 1 << 20;  // the conversion is 1.9 MB; the children inherit it
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map"}, "y");
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old_limit));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded +
                  "\r\nWarning: out.wad already exists, Overwrite (y/n)?y\r\n\r\n" +
                  "copying:  in.wad to out.wad\r\n\r\nError:  Cannot write out.wad: File too large\r\n",
              r.out);
    ExpectFiles("out.wad", kOldOutput);

    // An output that cannot be made says why, in the system's words.
    ASSERT_EQ(0, symlink("loop.wad", (dir / "loop.wad").c_str()));
    const std::string too_long(300, 'x');
    const struct {
        std::string output;
        std::string printed;  // after the banner and the map file's line
    } refused[] = {
        {"loop.wad", "\r\nWarning: loop.wad already exists, Overwrite (y/n)?y\r\n\r\n"
                     "\r\nError:  Cannot create loop.wad: Too many levels of symbolic links\r\n"},
        {too_long, "\r\nError:  Cannot create " + too_long + ": File name too long\r\n"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.output.substr(0, 20));
        RunResult made = RunTool(dir.path(), {"in.wad", row.output, "conv.map"}, "y");
        EXPECT_EQ(1, made.status);
        EXPECT_EQ(std::string(kBanner) + kLoaded + row.printed, made.out);
        EXPECT_EQ("", TempFilesIn(dir.path()));
    }

    // Folders of 200 bytes, then a name of 8: 4,090 bytes from dir, made
    // from there, as the whole name from / would pass PATH_MAX.
    char here[4096];
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    std::string path;
    while (path.size() + 201 + 8 < 4090) {
        path += std::string(200, 'f') + "/";
        ASSERT_EQ(0, mkdir(path.c_str(), 0755)) << path.size();
    }
    path += std::string(4090 - 8 - 1 - path.size(), 'n') + "/";
    ASSERT_EQ(0, mkdir(path.c_str(), 0755));
    path += "long.wad";
    ASSERT_EQ(4090u, path.size());
    RunResult long_path = RunTool(dir.path(), {"in.wad", path, "conv.map"});
    EXPECT_EQ(0, long_path.status) << long_path.out.substr(long_path.out.size() - 200);
    EXPECT_EQ(Renamed(wad), ReadOutput(path));
    EXPECT_EQ("", TempFilesIn(path.substr(0, path.rfind('/'))));
    ASSERT_EQ(0, chdir(here));
}

}  // namespace
