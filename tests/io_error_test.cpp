// Reads and writes that fail, through a preloaded shim (fail_io_shim.cpp): a
// write half-way through a lump that several threads convert at once, where
// what the tool printed stops with the last whole block written, a
// directory that cannot be read, neither leaving an output, and every read
// and every write of whole runs failing in turn.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iwad_fixture.h"
#include "support.h"
#include "wad_reader.h"

namespace {

// Counts the occurrences of what in text.
size_t Count(const Bytes& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != Bytes::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Runs the tool with the shim preloaded and the fault named by fault=value.
RunResult RunFaulty(const TempDir& dir, const char* fault, const std::string& value,
                    const std::vector<std::string>& args = {"in.wad", "out.wad", "conv.map"},
                    const Bytes& keys = "") {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizer runtime would insist on coming first.
    ScopedEnv asan_order("ASAN_OPTIONS",
                         std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    ScopedEnv preload("LD_PRELOAD", FAIL_IO_SHIM);
    ScopedEnv fail(fault, value);
    return RunTool(dir.path(), args, keys);
}

// True when dir holds a temporary file of the output's.
bool TempFileLeft(const TempDir& dir) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir.path(), ec))
        if (e.path().filename().string().rfind(".out.wad.lumport-", 0) == 0) return true;
    return false;
}

TEST(IoErrorTest, MessagesStopWithTheLastBlockWritten) {
    // 40 blocks of sidedefs, every one renamed: each block is one write, and
    // the first round shares 32 of them over four tasks.
    constexpr size_t kBlockRecords = 65536 / 30;
    constexpr size_t kRecords = 40 * kBlockRecords;
    Bytes sides;
    for (size_t i = 0; i < kRecords; ++i) sides += SideDefRecord("OLDNAME", "-", "-");
    const Bytes wad = BuildPwad({{"MAP01", ""}, {"SIDEDEFS", sides}});

    // Each failing write in turn: the first block any task writes, a later
    // block of some task, one of the second round.
    for (int nth : {1, 2, 5, 33}) {
        SCOPED_TRACE("write " + std::to_string(nth) + " fails");
        TempDir dir;
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "conv.map", "[textur1]\nOLDNAME NEWNAME1\n");
        RunResult r = RunFaulty(dir, "LUMPORT_FAIL_WRITE", std::to_string(nth) + ":NEWNAME1");
        EXPECT_EQ(1, r.status);
        const std::string error =
            "\r\nError:  Cannot write out.wad: " + std::string(strerror(EIO)) + "\r\n";
        ASSERT_GE(r.out.size(), error.size());
        EXPECT_EQ(error, r.out.substr(r.out.size() - error.size()));
        const size_t printed = Count(r.out, Progress("OLDNAME", "NEWNAME1"));
        EXPECT_EQ(0u, printed % kBlockRecords) << "whole blocks only";
        ASSERT_LT(printed, kRecords);

        // The output never appears, so a half-converted file is never seen.
        EXPECT_EQ(kNoFile, ReadOutput(dir / "out.wad"));
        EXPECT_EQ("", TempFilesIn(dir.path()));
    }
}

// A directory that cannot be read is a read error, and no output is made.
TEST(IoErrorTest, UnreadableDirectoryIsTold) {
    const Bytes wad = BuildPwad({{"MAP01", ""}, {"SIDEDEFS", SideDefRecord("OLDNAME", "-", "-")}});
    TempDir dir;
    WriteFile(dir / "in.wad", wad);
    WriteFile(dir / "conv.map", "[textur1]\nOLDNAME NEWNAME1\n");
    const size_t directory = wad_reader::I32(wad, 8);
    RunResult r = RunFaulty(dir, "LUMPORT_FAIL_READ_AT", std::to_string(directory));
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) +
                  "loading map file:  conv.map\r\ncopying:  in.wad to out.wad\r\nconverting...\r\n"
                  "\r\nError:  Cannot read out.wad: " +
                  strerror(EIO) + "\r\n",
              r.out);
    EXPECT_EQ(kNoFile, ReadOutput(dir / "out.wad"));
}

// A level with everything a run reads and writes: renamed entries, sidedef
// textures and sector flats, a Shotgun and a Baron of Hell (E1M8's boss
// warning reads THINGS and SECTORS), a v1.9 demo of it, texture lumps of its
// own, one texture drawn on its own patch (the own-art check), and a flat of
// its own between F_START and F_END (-t's flat ranges).
Bytes FaultPwad(const std::vector<LumpSpec>& more) {
    std::vector<LumpSpec> lumps = {
        {"E1M8", ""},
        {"THINGS", ThingRecord(2001) + ThingRecord(3003)},
        {"SIDEDEFS", SideDefRecord("OLDWALL", "OWNWALL", "-")},
        {"SECTORS", Patched(SectorRecord("OLDFLAT", "OLDFLAT"), 24, Le16(666))},
        {"DEMO1", Bytes{109, 2, 1, 8} + Bytes(9, '\0') + Bytes("\x19\0\0\0\x80", 5)},
        {"TEXTURE1", TextureLump({TexRecord("OWNWALL", 64, 64, {{0, 0, 0}}),
                                  TexRecord("STARTAN3", 64, 64, {{0, 0, 1}})})},
        {"PNAMES", PnamesLump({"OWNP", "STARTP"})},
        {"OWNP", kArt},
        {"F_START", ""},
        {"OWNFLAT", Bytes(4096, 'o')},
        {"F_END", ""},
    };
    lumps.insert(lumps.end(), more.begin(), more.end());
    return BuildPwad(lumps);
}

// The calls of each class (read, write) a run makes, as the shim counts them.
struct CallCounts {
    long reads = 0;
    long writes = 0;
};

CallCounts CountCalls(const TempDir& dir, const std::vector<std::string>& args, const Bytes& keys) {
    const std::string counts = dir / "counts";
    ScopedEnv count("LUMPORT_COUNT_CALLS", counts);
    RunResult r = RunFaulty(dir, "LUMPORT_FAIL_CALL", "none:0", args, keys);
    EXPECT_EQ(0, r.status) << r.out;
    CallCounts c;
    std::istringstream in(ReadFile(counts));
    std::string name;
    in >> name >> c.reads >> name >> c.writes;
    return c;
}

// What one class of injected failures came to.
struct Outcome {
    long injected = 0;
    long failed = 0;  // status 1, one error line with the cause
    long passed = 0;  // status 0, and the very output and messages of a sound run
};

// Every read, and every write, of a run fails in turn: each run either fails
// with one error line that says which file, reading or writing, and why, and
// the output as it was (none, or the old file one row replaces after "y"),
// or succeeds with the output and the messages of a run without failures,
// and never leaves a temporary file. Reads
// fail with EIO, writes with ENOSPC, a full disk. The input and the IWAD are
// never changed. Under a wrapper (valgrind), a run costs a second: two of
// the runs, and every twelfth call of each, are failed there, still both
// ends of each class.
TEST(IoErrorTest, EveryReadAndWriteFailingInTurn) {
    const std::string map =
        "[textur1 x\r\nOLDWALL BFALL1\r\nOWNWALL STARTAN3\r\n[floor1 x\r\n"
        "OLDFLAT FLAT1\r\n[level1 x\r\nE1M8 MAP08\r\nDEMO1 DEMO2\r\n";
    // The texture table filled (3 + 496 pairs), and the pair its warning
    // names far enough past them to need reads of its own.
    std::string full_map = map + "[textur1 x\r\n";
    for (int i = 0; i < 496; ++i) {
        char pair[16];  // formatted: GCC 12 warns falsely on a literal plus a temporary string
        std::snprintf(pair, sizeof pair, "T%d U\r\n", i);
        full_map += pair;
    }
    full_map += std::string(10000, ' ') + "LEFTOUT X\r\n";
    const std::vector<std::string> plain = {"in.wad", "out.wad", "conv.map", "-s"};
    const std::vector<std::string> all = {"in.wad", "out.wad",  "conv.map", "-s",
                                          "-t",     "iwad.wad", "-u"};
    const Bytes old_output = "the old output";
    const struct {
        const char* what;
        Bytes wad;
        std::vector<std::string> args;
        const std::string& map;
        bool replaces;  // an old out.wad is there, and the question is answered "y"
        bool wrapped;   // run under a wrapper too
    } cases[] = {
        {"plain -s", FaultPwad({}), plain, map, false, true},
        {"plain -s, a full map file", FaultPwad({}), plain, full_map, false, false},
        {"-s -t -u, replacing an old output", FaultPwad({}), all, map, true, true},
        {"-s -t -u, its own MAPINFO", FaultPwad({{"MAPINFO", "map MAP08 \"x\"\n"}}), all, map,
         false, false},
    };
    const bool wrapped = std::getenv("LUMPORT_TEST_WRAPPER") != nullptr;
    const Bytes iwad = Iwad();
    for (const auto& c : cases) {
        if (wrapped && !c.wrapped) continue;
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "in.wad", c.wad);
        WriteFile(dir / "iwad.wad", iwad);
        WriteFile(dir / "conv.map", c.map);
        const Bytes keys = c.replaces ? "y" : "";
        // Before each run: the old output, or none.
        auto reset = [&] {
            std::remove((dir / "out.wad").c_str());
            if (c.replaces) WriteFile(dir / "out.wad", old_output);
        };
        reset();
        RunResult sound = RunTool(dir.path(), c.args, keys);
        ASSERT_EQ(0, sound.status) << sound.out;
        const Bytes converted = ReadFile(dir / "out.wad");
        reset();
        const CallCounts counts = CountCalls(dir, c.args, keys);
        reset();
        ASSERT_GT(counts.reads, 5);
        ASSERT_GT(counts.writes, 2);

        for (bool writes : {false, true}) {
            const long calls = writes ? counts.writes : counts.reads;
            // The one error line that may end the run: the file, the call, the cause.
            std::vector<std::string> errors;
            for (const char* file : {"in.wad", "out.wad", "iwad.wad", "conv.map"})
                errors.push_back(std::string("\r\nError:  Cannot read ") + file + ": " +
                                 strerror(EIO) + "\r\n");
            if (writes)
                errors = {std::string("\r\nError:  Cannot write out.wad: ") + strerror(ENOSPC) +
                          "\r\n"};
            auto ends_with_error = [&](const Bytes& out) {
                for (const std::string& e : errors)
                    if (out.size() >= e.size() &&
                        out.compare(out.size() - e.size(), e.size(), e) == 0)
                        return true;
                return false;
            };
            Outcome o;
            for (long n = 1; n <= calls; ++n) {
                if (wrapped && n % 12 != 1 && n != calls) continue;
                SCOPED_TRACE(std::string(writes ? "write " : "read ") + std::to_string(n));
                const std::string fault =
                    writes ? "write:" + std::to_string(n) + ":" + std::to_string(ENOSPC)
                           : "read:" + std::to_string(n);
                RunResult r = RunFaulty(dir, "LUMPORT_FAIL_CALL", fault, c.args, keys);
                ++o.injected;
                if (r.status == 0) {
                    ++o.passed;
                    EXPECT_EQ(sound.out, r.out);
                    EXPECT_TRUE(converted == ReadFile(dir / "out.wad"))
                        << "not a sound run's output";
                } else {
                    ++o.failed;
                    EXPECT_EQ(1, r.status) << r.out;
                    EXPECT_EQ(1u, Count(r.out, "Error:")) << r.out;
                    EXPECT_TRUE(ends_with_error(r.out)) << r.out;
                    if (c.replaces)
                        EXPECT_EQ(old_output, ReadFile(dir / "out.wad"));
                    else
                        EXPECT_FALSE(Exists(dir / "out.wad"));
                }
                EXPECT_FALSE(TempFileLeft(dir));
                EXPECT_TRUE(c.wad == ReadFile(dir / "in.wad")) << "the input changed";
                EXPECT_TRUE(iwad == ReadFile(dir / "iwad.wad")) << "the IWAD changed";
                reset();
            }
            std::cout << c.what << ", " << (writes ? "writes" : "reads") << ": " << o.injected
                      << " failed in turn, " << o.failed << " exit 1 with the cause, " << o.passed
                      << " exit 0 with the sound output\n";
        }
    }
}

}  // namespace
