#pragma once
// Helpers for tests that run the real lumport binary on real files.
#include <climits>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using Bytes = std::string;  // file contents, any bytes

// A fresh directory under the system temp dir, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void WriteFile(const std::string& path, const Bytes& data);
Bytes ReadFile(const std::string& path);
bool Exists(const std::string& path);

// What a run left under path: its bytes, or kNoFile when there is no file.
extern const Bytes kNoFile;
Bytes ReadOutput(const std::string& path);

// The names in directory dir of temporary files lumport makes for an output
// (".NAME.lumport-XXXXXX"), one per line: "" when none was left behind.
std::string TempFilesIn(const std::string& dir);

struct RunResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;   // the signal that killed it, or 0
    Bytes out;        // everything written to standard output
};

// How the tool is started. Root reads and writes files whatever their
// permission bits say; kPermissionsApply takes that power away from the tool
// (it gives up CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH), so a file without
// read or write permission is refused to root as to anyone.
// kAsAnotherUser runs it as user and group 1000, a plain user (POSIX, when
// run as root), for what only a file's or folder's owner may do.
enum class Access { kAsIs, kPermissionsApply, kAsAnotherUser };

// True when kPermissionsApply can be had here (it cannot for a root that may
// not drop capabilities); a test that needs it skips otherwise.
bool PermissionsCanApply();

// Runs lumport with args in cwd. Standard input is the given bytes through a
// pipe (closed after them). When LUMPORT_TEST_WRAPPER is set, its words are
// the command that runs the binary (valgrind and its options, say); when
// LUMPORT_TEST_BIN is set, it is the binary run instead of this build's.
RunResult RunTool(const std::string& cwd, const std::vector<std::string>& args,
                  const Bytes& input = "", Access access = Access::kAsIs);

// Puts name=value into the environment the tool is started with (an unset
// value: takes name out), and puts it back as it was afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// True when the tool under test is lumport.exe (LUMPORT_TEST_BIN), started
// through Wine: its folder lists take ';' and it knows no XDG folders.
bool TestsWindowsTool();

// Runs lumport as RunTool does (inheriting no descriptor but the three
// standard ones), reads its standard output until the text until appears
// (or it ends), and then, when signal is 0, closes the pipe, as a pager that
// quits early does; else sends the tool that signal. Waits for it to end.
RunResult RunToolUntil(const std::string& cwd, const std::vector<std::string>& args,
                       const Bytes& input, const Bytes& until, int signal);

struct PtyResult : RunResult {
    bool mode_restored = false;  // canonical mode and echo on again afterwards
    Bytes left_unread;           // what the tool left in the terminal's input
};

// Runs lumport on a pseudo-terminal, waits for the overwrite question, and
// types keys once the tool has taken the terminal out of canonical mode; or,
// when signal is not 0, sends the tool that signal at that moment instead.
PtyResult RunToolOnPty(const std::string& cwd, const std::vector<std::string>& args,
                       const Bytes& keys, int signal = 0);

// Little-endian encoders and PWAD building blocks.
Bytes Le16(int v);
Bytes Le32(int64_t v);
Bytes Name8(const Bytes& name);  // NUL-padded or cut to 8 bytes
Bytes SideDefRecord(const Bytes& tex1, const Bytes& tex2, const Bytes& tex3, int sector = 0);
Bytes SectorRecord(const Bytes& floort, const Bytes& ceilt, int light = 160);
Bytes ThingRecord(int type, int x = 0, int y = 0);

struct LumpSpec {
    Bytes name;
    Bytes data;
};

// A PWAD with the lumps in order after the header and the directory at the end.
Bytes BuildPwad(const std::vector<LumpSpec>& lumps);

// Offset of directory entry n's name field, and of lump n's data, in a file
// made by BuildPwad.
size_t EntryNameOffset(const Bytes& wad, int n);
size_t LumpOffset(const Bytes& wad, int n);

// Overwrites bytes of a copy at an offset.
Bytes Patched(Bytes data, size_t offset, const Bytes& with);

// BuildPwad's file with directory entry n's start and length set to the
// values given (kAsBuilt: left as built); n < 0 leaves every entry as built.
constexpr int64_t kAsBuilt = INT64_MIN;
Bytes BuildPwadWithEntry(const std::vector<LumpSpec>& lumps, int n, int64_t start, int64_t length);

// What a conversion of a BuildPwad file must write: the file with the
// entries renamed (entry, new name) and bytes of lumps replaced (lump,
// offset in it, new bytes).
Bytes Converted(const Bytes& wad, const std::vector<std::pair<int, const char*>>& renamed,
                const std::vector<std::tuple<int, size_t, Bytes>>& edits = {});

// Writes wad as in.wad in dir and runs lumport in.wad out.wad conv.map
// (and -s when shotguns), with no out.wad there beforehand.
RunResult ConvertInDir(const TempDir& dir, const Bytes& wad, bool shotguns);

// The console line of a texture or flat rename (redrawn in place), and of a
// directory entry rename.
std::string Progress(const char* from, const char* to);
std::string DirLine(const char* from, const char* to);

// The banner every run prints first.
extern const char kBanner[];

// The cause the tool gives for a file that does not exist (in a folder that
// does not exist either, when in_missing_folder), in the system's words:
// strerror's, or FormatMessage's for lumport.exe (as Wine words it).
std::string MissingFileReason(bool in_missing_folder = false);
