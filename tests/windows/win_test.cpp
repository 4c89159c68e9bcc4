// Where Windows behaves otherwise than POSIX, through the real lumport.exe:
// the read-only, hidden and system attributes, a named pipe and NUL as the input, NUL and a
// folder as the output, and names of one file spelt the Windows ways.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

const char kLoaded[] = "loading map file:  conv.map\r\n";
const char kAnsweredYes[] = "\r\nWarning: out.wad already exists, Overwrite (y/n)?y\r\n\r\n";
const Bytes kOldOutput = "the old output";

class WindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(dir / "conv.map", "A B\r\n");
        WriteFile(dir / "in.wad", wad);
    }
    bool MakeReadOnly(const std::string& name) {
        return SetFileAttributesA((dir / name).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
    }
    TempDir dir;
    const Bytes wad = BuildPwad({{"SIDEDEFS", SideDefRecord("A", "-", "-")}});
    const Bytes converted = Patched(wad, LumpOffset(wad, 0) + 4, Name8("B"));
};

TEST_F(WindowsTest, ReadOnlyOutputIsRefusedAndKept) {
    WriteFile(dir / "out.wad", kOldOutput);
    ASSERT_TRUE(MakeReadOnly("out.wad"));
    RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map"}, "y");
    EXPECT_EQ(1, r.status);
    // With the system's words for the cause: "Access is denied" (Wine: "Access denied").
    const std::string start =
        std::string(kBanner) + kLoaded + kAnsweredYes + "\r\nError:  Cannot create out.wad: Access ";
    EXPECT_EQ(0u, r.out.rfind(start, 0)) << r.out;
    EXPECT_EQ(r.out.size() - 2, r.out.find("denied\r\n", start.size()) + 6) << r.out;
    EXPECT_EQ(kOldOutput, ReadFile(dir / "out.wad"));
    EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
}

// Once the user said yes, a hidden or system output is replaced all the same,
// and the new file keeps those attributes.
TEST_F(WindowsTest, HiddenOrSystemOutputIsReplacedAfterYes) {
    const DWORD kinds[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    for (DWORD kind : kinds) {
        SCOPED_TRACE(kind);
        WriteFile(dir / "out.wad", kOldOutput);
        ASSERT_TRUE(SetFileAttributesA((dir / "out.wad").c_str(), kind));
        RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map"}, "y");
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ(converted, ReadFile(dir / "out.wad"));
        EXPECT_EQ(kind, GetFileAttributesA((dir / "out.wad").c_str()) & kind) << "attributes kept";
        EXPECT_EQ("", TempFilesIn(dir.path()));
        ASSERT_TRUE(SetFileAttributesA((dir / "out.wad").c_str(), FILE_ATTRIBUTE_NORMAL));
        ASSERT_TRUE(DeleteFileA((dir / "out.wad").c_str()));
    }
}

TEST_F(WindowsTest, ReadOnlyInputIsConverted) {
    RunResult writable = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map"});
    ASSERT_EQ(0, writable.status);
    ASSERT_EQ(converted, ReadFile(dir / "out.wad"));
    ASSERT_TRUE(DeleteFileA((dir / "out.wad").c_str()));
    ASSERT_TRUE(MakeReadOnly("in.wad"));
    RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(writable.out, r.out);
    EXPECT_EQ(converted, ReadFile(dir / "out.wad"));
}

// A named pipe is read from end to end like a POSIX pipe: the copy has no
// size to go by and the first byte is peeked, not lost.
TEST_F(WindowsTest, NamedPipeAsInput) {
    const std::string pipe = "\\\\.\\pipe\\lumport-test-" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     1, 65536, 65536, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, server);
    std::thread writer([&] {
        // Written in two pieces, so the tool sees a stream, not one block.
        BOOL connected =
            ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
        DWORD done = 0;
        std::size_t half = wad.size() / 2;
        if (connected) {
            WriteFile(server, wad.data(), static_cast<DWORD>(half), &done, nullptr);
            Sleep(50);
            WriteFile(server, wad.data() + half, static_cast<DWORD>(wad.size() - half), &done,
                      nullptr);
            FlushFileBuffers(server);
        }
        CloseHandle(server);
    });
    RunResult r = RunTool(dir.path(), {pipe, "out.wad", "conv.map"});
    writer.join();
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(converted, ReadFile(dir / "out.wad"));
    ASSERT_TRUE(DeleteFileA((dir / "out.wad").c_str()));
    RunResult from_file = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map"});
    Bytes want_out = from_file.out;
    const Bytes copying = "copying:  in.wad";
    want_out.replace(want_out.find(copying), copying.size(), "copying:  " + pipe);
    EXPECT_EQ(want_out, r.out);
}

TEST_F(WindowsTest, NulAsInputIsNoPwad) {
    RunResult r = RunTool(dir.path(), {"NUL", "out.wad", "conv.map"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::string(kBanner) + kLoaded + "copying:  NUL to out.wad\r\n" +
                  "\r\nError:  Input NUL is not a pwad file\r\n",
              r.out);
    EXPECT_FALSE(Exists(dir / "out.wad"));
    EXPECT_EQ("", TempFilesIn(dir.path()));
}

// A device or a folder is no file to replace: one line, no question. A
// device's name is one in every folder, with any extension.
TEST_F(WindowsTest, OutputThatIsNoFileIsRefused) {
    ASSERT_TRUE(CreateDirectoryA((dir / "folder").c_str(), nullptr));
    for (const char* output : {"NUL", "folder", "CON", "con.wad", "CONOUT$", "aux.txt", "COM1"}) {
        SCOPED_TRACE(output);
        RunResult r = RunTool(dir.path(), {"in.wad", output, "conv.map"}, "y");
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(kBanner) + kLoaded + "\r\nError:  Output " + output +
                      " is not a regular file\r\n",
                  r.out);
        EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
    }
}

// The same file under the names Windows gives it: backslashes, a drive
// letter, a dot folder, any case.
TEST_F(WindowsTest, RefusesAnOutputThatIsTheInputByAnyWindowsName) {
    std::string full = std::filesystem::path(dir / "in.wad").make_preferred().string();
    ASSERT_TRUE(CreateDirectoryA((dir / "sub").c_str(), nullptr));
    const std::vector<std::vector<std::string>> cases = {{"in.wad", ".\\IN.WAD"},
                                                         {"in.wad", "sub\\..\\in.wad"},
                                                         {full, "in.wad"},
                                                         {"in.wad", "In.Wad"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        RunResult r = RunTool(dir.path(), args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(std::string(kBanner) + "\r\nError:  Output file is same as input file\r\n",
                  r.out);
        EXPECT_EQ(wad, ReadFile(dir / "in.wad"));
    }
}

}  // namespace
