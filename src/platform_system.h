#pragma once
// What each system's platform file gives platform.cpp, which holds
// the part of the platform layer that is the same everywhere. For the
// platform files only.
#include <cstddef>

struct DiskFile;  // platform.h's; declared here so this header stands below it

// Reads up to n bytes onward from the file's own position, leaving aside any
// peeked byte: the bytes read, 0 at the end, -1 on a failed read.
std::ptrdiff_t SystemReadOnward(DiskFile* file, void* buf, std::size_t n);

// The first byte of a regular file, read so that reading onward still starts
// where it did: -1 when the file is empty, -2 when reading failed.
int SystemFirstByte(DiskFile* file);

// What failed, for PrintFileError.
enum class FileCall { kRead, kWrite };

// Keeps the failure of a call for PrintFileError: code is the system's own
// (errno, GetLastError()), or kEndedEarly when a file ended before the bytes
// asked for.
constexpr int kEndedEarly = 0;
// Why an existing output cannot be replaced, as NoteFailure codes of this
// layer's own: another user's file in a sticky folder that is not this
// user's (only they may rename over it), a file mounted on its own.
constexpr int kOthersFileInStickyFolder = -1;
constexpr int kMountedFile = -2;
void NoteFailure(FileCall call, int code);

// The system's words for code (not kEndedEarly), without a closing full stop
// or line end, into text (size bytes, NUL-terminated).
void SystemReasonText(int code, char* text, std::size_t size);

// One task of RunTasks, as a thread of its own is handed it.
struct TaskStart {
    void (*task)(void* context, int i);
    void* context;
    int i;
};

// The characters that part a path into folders, for IsBareFileName.
extern const char kFolderSeparators[];

// The character that parts a list of folders in DOOMWADPATH and
// XDG_DATA_DIRS (':', on Windows ';'), and whether the system's DOOM engines
// look for an IWAD in XDG's data folders and in Steam's install folders.
extern const char kPathListSeparator;
extern const bool kSearchesXdgFolders;
extern const bool kSearchesSteamFolders;

// True when names a and b (UTF-8, a_bytes and b_bytes long) are one name to
// a file system that ignores letter case: every letter of the Basic
// Multilingual Plane with one upper-case form folded, not ASCII alone.
bool NamesFoldEqual(const char* a, std::size_t a_bytes, const char* b, std::size_t b_bytes);
