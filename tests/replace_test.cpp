// The output appears under its name only when complete, and no other file is
// ever touched: what users do every day (a pager quit early, a run killed, a
// refused input over an earlier conversion, the output named as the IWAD or as
// the input by another spelling), through the real binary.
#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const char kLoaded[] = "loading map file:  conv.map\r\n";
const char kSameFile[] = "\r\nError:  Output file is same as input file\r\n";
const Bytes kOldOutput = "an earlier conversion";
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
        WriteFile(dir / "conv.map", "A B\r\n");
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
        const Bytes as_made = row.check == std::string("in.wad") ? wad : iwad;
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

}  // namespace
