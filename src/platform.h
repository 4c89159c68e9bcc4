#pragma once
// The one owner of the terminal and the file system: every file the tool
// opens, reads, writes or copies goes through here, and so do its questions
// about paths. Everything above it decides; this only does. One source file
// per system (platform_posix.cpp, platform_win.cpp), picked by
// the build, beside platform.cpp, which both share.
#include <cstddef>
#include <cstdint>

// An open file: a plain value, so opening one allocates nothing.
struct DiskFile {
    intptr_t handle;  // the system's own: a file descriptor, a Windows HANDLE
    bool regular;     // a regular file: positioned reads and kernel copies work
    int peeked;       // a byte taken from a pipe by PeekFirstByte, or -1
};

// The size of one block read or written at a time: it stays in the
// processor's cache, and a megawad costs a few hundred system calls.
constexpr std::size_t kBlockBytes = 64 * 1024;

enum class FileMode {
    kRead,  // an existing file, read only; a directory does not open
};

// Opens path as typed into *file; false when that cannot be done.
bool OpenDiskFile(const char* path, FileMode mode, DiskFile* file);

enum class OpenResult { kOpened, kCannotOpen, kNotRegular };

// Opens an existing regular file read only into *file. Anything else (a
// directory, a device, a pipe) is refused without waiting for it: opening a
// FIFO that no one writes would otherwise block for good.
OpenResult OpenRegularFile(const char* path, DiskFile* file);

// Closes file. False when the system reports that written bytes could not be
// kept.
bool CloseDiskFile(DiskFile* file);

// Reads up to n bytes onward from the file's reading position, which starts
// at its beginning: for files read from end to end (the map file, a pipe).
// Returns the bytes read, 0 at the end of the file, -1 on a failed read.
std::ptrdiff_t ReadNext(DiskFile* file, void* buf, std::size_t n);

// The file's first byte, without taking it from what CopyWholeFile copies or
// ReadNext reads; -1 when the file is empty, -2 when reading failed.
int PeekFirstByte(DiskFile* file);

// Reads or writes n bytes at offset; true when all n bytes were moved. A whole
// block of records is one call, not a seek and a read per field.
bool ReadAt(DiskFile* file, void* buf, std::size_t n, int64_t offset);
bool WriteAt(DiskFile* file, const void* buf, std::size_t n, int64_t offset);

// ReadAt for a reader that writes back whole pages. Where file is a clone
// that CopyWholeFile made, the pages no write has touched since come from
// the file it was made of, whose pages are in memory when a new clone's are
// not; the bytes are the same.
bool ReadClonedAt(DiskFile* file, void* buf, std::size_t n, int64_t offset);

// The file's size in bytes; false when the system cannot say.
bool DiskFileSize(DiskFile* file, int64_t* size);

// Cuts the file back to size bytes, so that a merge that could not be
// written whole leaves the converted file as it was; false on failure.
bool TruncateDiskFile(DiskFile* file, int64_t size);

// Puts what was written to file on the disk itself (fdatasync,
// FlushFileBuffers), so that a later write cannot reach the disk before it;
// false when the system reports it could not.
bool SyncDiskFile(DiskFile* file);

enum class CopyResult { kDone, kReadFailed, kWriteFailed };

// Copies in, from its beginning (a pipe: from what has not been read yet, the
// peeked byte included) to its end, onto out from offset 0, and sets *copied
// to the bytes copied. out is a file just created (CreateOutput's), so it
// holds nothing yet.
// Where the system can, the copy is made without the bytes passing through
// this process, and on file systems that share blocks between files the
// output then shares the input's.
CopyResult CopyWholeFile(DiskFile* in, DiskFile* out, int64_t* copied);

// The most tasks RunTasks runs at once.
constexpr int kMaxTasks = 4;

// Runs task(context, i) for each i below count (at most kMaxTasks), each on a
// thread of its own, the calling thread taking i = 0, and returns when all
// have finished. A task whose thread cannot be started runs on the calling
// thread afterwards: all run, whatever the system allows.
void RunTasks(void (*task)(void* context, int i), void* context, int count);

// How many tasks editing file at once pay: kMaxTasks, or 1 where threads
// reading and writing one file wait for each other (XFS: its reads wait for
// its writes, and on shared blocks threads took 40 % longer than one).
int TasksFor(const DiskFile* file);

// Reads one keystroke without waiting for Enter, with the terminal's own echo
// off; the caller echoes. An escape sequence or a multi-byte character counts
// as one key: its first byte is returned. What is typed with it, up to a line
// end or a pause of 0.3 s, is taken too, and the rest of the terminal's input
// then discarded (tcflush, FlushConsoleInputBuffer), so that typing "yes" and
// Enter leaves nothing for the shell afterwards. The terminal's mode is restored on every
// path, also when a signal ends the process while it waits. When standard
// input is not a terminal, one byte is read. Returns -1 at end of input.
int ReadKeystroke();

// True when a file system entry of that name exists (of any kind).
bool PathExists(const char* path);

// Room for a path the tool makes itself (the installed map file, an IWAD
// found in a folder), its NUL included.
constexpr std::size_t kMaxPathBytes = 4096;

// Puts into out (size bytes) the name of the map file installed with the
// tool: on Windows LUMPORT.MAP beside lumport.exe; elsewhere
// share/lumport/LUMPORT.MAP under the prefix the binary is installed in
// (PREFIX/bin/lumport), or under the configured prefix when the system
// cannot say where the binary is. False when there is no such name (a
// binary outside PREFIX/bin, as in a build tree); whether the file exists
// is not asked.
bool InstalledMapfile(char* out, std::size_t size);

// True when name names a file by itself, with no folder part.
bool IsBareFileName(const char* name);

// The part of path after its last folder separator (all of it if none).
const char* FileNamePart(const char* path);

// True when path (a kMaxPathBytes buffer) names an existing entry as it is,
// or with its file name in one of the other letter cases DOOM engines try:
// all lower case, all upper case, upper case with a lower-case extension,
// and a capital first letter; path is then left as the name found.
bool ExistsInEngineCase(char* path);

// The folders DOOM engines search for an IWAD named without a folder, in
// Chocolate Doom's order after the current directory: DOOMWADDIR, each
// entry of DOOMWADPATH (separated by ':', on Windows ';'), then on POSIX
// systems $XDG_DATA_HOME/games/doom (default ~/.local/share/games/doom);
// games/doom in each folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), then doom in each, then
// games/doom3bfg/base/wads in each; then, but on macOS, Steam's install
// folders under ~/.steam/root/steamapps/common. Calls visit(context, folder)
// for each, in order, until it returns true; returns whether one did.
bool ForEachIwadFolder(bool (*visit)(void* context, const char* folder), void* context);

// True when both names reach the same existing file (links, other spellings).
bool SameFile(const char* a, const char* b);

// True when two names as typed reach one file: the same name with letter
// case folded, one directory entry by two spellings (SameEntry), or one
// existing file by links. Tells the input, the output, the map file and the
// IWAD apart.
bool NamesOneFile(const char* a, const char* b);

enum class PathKind { kNone, kRegular, kOther };

// What path leads to, links followed: nothing that can be seen, a regular
// file, or anything else (a directory, a device, a FIFO). Nothing is opened.
PathKind KindOfPath(const char* path);

// True when path reaches the file open as file: the same device and inode
// (Windows: volume and file id), so /dev/fd/N and /proc/self/fd/N name the
// file this process has open as N.
bool IsOpenFile(const char* path, const DiskFile* file);

// True when a and b, links followed, are one name in one directory, the
// names compared with letter case folded as such file systems fold it
// (NamesFoldEqual): on a case-insensitive file
// system whose driver gives each spelling an inode of its own (exFAT through
// FUSE), that is the one sign that two spellings are one file.
bool SameEntry(const char* a, const char* b);

// The output is written into a temporary file and appears under its name
// only when complete: CreateOutput makes, beside the file the name leads to
// (links followed), a new file named .NAME.lumport-XXXXXX that only its
// owner may read, and opens it into *file for reading and writing. The
// name's own file is not opened. False, with nothing made, when the file
// cannot be replaced: its directory takes no new file, it is no regular
// file, or its permissions do not let this process write it. Until
// FinishOutput or AbandonOutput, a signal that ends the process removes the
// temporary file first.
bool CreateOutput(const char* path, DiskFile* file);

enum class FinishResult {
    kDone,
    kCannotWrite,   // the written bytes could not be kept
    kCannotCreate,  // the temporary file could not take the output's name
};

// Gives the temporary file the permission bits of the file it replaces (a
// new one: what the umask allows), puts a replacing file on the disk first,
// closes it and renames it over the output. The temporary file is gone on
// every path.
FinishResult FinishOutput(DiskFile* file);

// Tells that the walk is done with [offset, offset + bytes) of the output
// file. On btrfs the writeback of the edits made first may then start, so
// that it has ended when the output takes its name.
void LumpEdited(DiskFile* file, int64_t offset, int64_t bytes);

// Closes file and removes the temporary file; the output stays as it was.
void AbandonOutput(DiskFile* file);

// Makes a closed standard output (a pager quit early, a closed terminal)
// lose the messages, not end the run: the conversion goes on to its end.
void IgnoreClosedStdout();

// The last failed read or write (or open, sync, close) of a file through
// this layer, kept for the whole process rather than per thread, so that a
// failure in one of RunTasks' tasks is told by the thread that reports it.
// Prints "\r\nError:  Cannot read NAME: REASON\r\n", or "write" for a failed
// write, with name as typed and the system's own words for the cause
// (strerror, FormatMessage): "Cannot write out.wad: No space left on device".
// Called right after the failed call, before any clean-up that may fail too.
void PrintFileError(const char* name);

// The system's words for why the last failed call failed, as above.
const char* FailureReason();

// Makes standard output pass "\r\n" through unchanged, as the tool's messages
// are exact bytes. Called once before anything is printed.
void UseBinaryStdout();
