// Reads and writes that fail, through an EIO from a preloaded pread or pwrite
// (fail_io_shim.cpp): a write half-way through a lump that several threads
// convert at once, where what the tool printed stops with the last whole
// block written, and a directory that cannot be read; neither leaves an
// output.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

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
RunResult RunFaulty(const TempDir& dir, const char* fault, const std::string& value) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizer runtime would insist on coming first.
    ScopedEnv asan_order("ASAN_OPTIONS",
                         std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    ScopedEnv preload("LD_PRELOAD", FAIL_IO_SHIM);
    ScopedEnv fail(fault, value);
    return RunTool(dir.path(), {"in.wad", "out.wad", "conv.map"});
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
        const std::string error = "\r\nError:  Cannot write out.wad\r\n";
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
                  "\r\nError:  Cannot read out.wad\r\n",
              r.out);
    EXPECT_EQ(kNoFile, ReadOutput(dir / "out.wad"));
}

}  // namespace
