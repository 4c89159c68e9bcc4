// The platform layer on Windows: the console's input records for the key,
// HANDLEs for files. Names arrive as UTF-8 (the manifest makes that the
// process's code page) and go to the wide-character calls, which take long
// paths where the manifest and the system allow them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "platform_system.h"
#include "platform_win.h"

std::vector<wchar_t> WideName(const char* path) {
    for (UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        int n = MultiByteToWideChar(page, flags, path, -1, nullptr, 0);
        if (n <= 0) continue;
        std::vector<wchar_t> wide(static_cast<std::size_t>(n));
        if (MultiByteToWideChar(page, flags, path, -1, wide.data(), n) == n) return wide;
    }
    return {};
}

bool Noted(BOOL ok, FileCall call) {
    if (!ok) NoteFailure(call, static_cast<int>(GetLastError()));
    return ok != 0;
}

namespace {

// One ReadFile or WriteFile moves a DWORD of bytes at most.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

OVERLAPPED At(int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return at;
}

// Reads up to n bytes at offset; the bytes read, 0 at the end, -1 on failure.
std::ptrdiff_t ReadSomeAt(HANDLE h, void* buf, std::size_t n, int64_t offset) {
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(n < kMaxTransfer ? n : kMaxTransfer);
    if (!ReadFile(h, buf, want, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<std::ptrdiff_t>(got);
}

// Writes all n bytes at offset; false, with the failure noted, when that
// cannot be done.
bool WriteAllAt(HANDLE h, const char* p, std::size_t n, int64_t offset) {
    while (n > 0) {
        OVERLAPPED at = At(offset);
        DWORD done = 0;
        DWORD want = static_cast<DWORD>(n < kMaxTransfer ? n : kMaxTransfer);
        if (!WriteFile(h, p, want, &done, &at)) {
            NoteFailure(FileCall::kWrite, static_cast<int>(GetLastError()));
            return false;
        }
        if (done == 0) {
            NoteFailure(FileCall::kWrite, kEndedEarly);
            return false;
        }
        p += done;
        n -= done;
        offset += done;
    }
    return true;
}

// Reads onward from the handle's own position; a pipe whose writer has gone
// is at its end.
std::ptrdiff_t ReadOnward(HANDLE h, void* buf, std::size_t n) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(n < kMaxTransfer ? n : kMaxTransfer);
    if (ReadFile(h, buf, want, &got, nullptr)) return static_cast<std::ptrdiff_t>(got);
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    NoteFailure(FileCall::kRead, static_cast<int>(error));
    return -1;
}

// The console's input mode while the key is awaited, for the handler below.
HANDLE g_console_in = INVALID_HANDLE_VALUE;
DWORD g_saved_mode = 0;
volatile LONG g_mode_changed = 0;

// Ctrl-C is a key while the answer is awaited. With processed input off a
// console hands it over as one; a console that raises it as an event anyway
// (Wine's on a Unix terminal) gets it put back into the input as the key.
// Ctrl-Break and a closed console window still end the process; the console
// must not be left without line input and echo.
BOOL WINAPI RestoreOnEnd(DWORD event) {
    if (!InterlockedCompareExchange(&g_mode_changed, 0, 0)) return FALSE;
    if (event == CTRL_C_EVENT) {
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = 'C';
        key.Event.KeyEvent.uChar.UnicodeChar = 3;
        key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
        DWORD written = 0;
        if (WriteConsoleInputW(g_console_in, &key, 1, &written) && written == 1) return TRUE;
    }
    SetConsoleMode(g_console_in, g_saved_mode);
    return FALSE;  // and on to the default handler, which ends the process
}

bool IsModifierOnly(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

// The byte the key would have sent first on a terminal: the character in
// ASCII, the lead byte of its UTF-8 form, or ESC for a key without a
// character (an arrow, a function key).
int FirstByteOf(wchar_t c) {
    unsigned u = c;
    if (u == 0) return 0x1b;
    if (u < 0x80) return static_cast<int>(u);
    if (u < 0x800) return static_cast<int>(0xc0 | (u >> 6));
    if (u >= 0xd800 && u < 0xdc00) return 0xf0;  // the first half of a pair: four bytes
    return static_cast<int>(0xe0 | (u >> 12));
}

// Takes whatever the key brought and was typed with it (the second half of
// a surrogate pair, the characters an input method sends, the rest of a word
// and its Enter) up to an Enter or a pause of 0.3 s, then discards whatever
// else the console holds.
void DrainLine(HANDLE in, bool line_ended) {
    while (!line_ended && WaitForSingleObject(in, 300) == WAIT_OBJECT_0) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) break;
        line_ended = record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
                     record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN;
    }
    FlushConsoleInputBuffer(in);
}

// One key from the console: the first key press that is not a lone modifier.
int ReadConsoleKey(HANDLE in) {
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got)) return -1;
        if (got != 1 || record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (!key.bKeyDown || IsModifierOnly(key.wVirtualKeyCode)) continue;
        int first = FirstByteOf(key.uChar.UnicodeChar);
        DrainLine(in, key.wVirtualKeyCode == VK_RETURN);
        return first;
    }
}

int ReadByte(HANDLE in) {
    unsigned char c = 0;
    DWORD got = 0;
    return ReadFile(in, &c, 1, &got, nullptr) && got == 1 ? c : -1;
}

// Opens an existing file for reading, shared as a POSIX open would be, so
// an editor or engine holding the file open does not stop the run. Returns
// INVALID_HANDLE_VALUE after noting why it failed.
HANDLE OpenForReading(const char* path, DWORD flags) {
    std::vector<wchar_t> name = WideName(path);
    if (name.empty()) {
        NoteFailure(FileCall::kRead, ERROR_NO_UNICODE_TRANSLATION);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = CreateFileW(name.data(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) NoteFailure(FileCall::kRead, static_cast<int>(GetLastError()));
    return h;
}

}  // namespace

bool OpenDiskFile(const char* path, FileMode, DiskFile* file) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open.
    HANDLE h = OpenForReading(path, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    *file = DiskFile{reinterpret_cast<intptr_t>(h), GetFileType(h) == FILE_TYPE_DISK, -1};
    return true;
}

OpenResult OpenRegularFile(const char* path, DiskFile* file) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open, so it is told apart
    // from a missing file; opening a pipe's name does not wait.
    HANDLE h = OpenForReading(path, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return OpenResult::kCannotOpen;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return OpenResult::kNotRegular;
    }
    *file = DiskFile{reinterpret_cast<intptr_t>(h), true, -1};
    return OpenResult::kOpened;
}

bool CloseDiskFile(DiskFile* file) {
    return Noted(CloseHandle(Handle(file)), FileCall::kWrite);  // a written file's is looked at
}

bool SyncDiskFile(DiskFile* file) {
    return Noted(FlushFileBuffers(Handle(file)), FileCall::kWrite);
}

std::ptrdiff_t SystemReadOnward(DiskFile* file, void* buf, std::size_t n) {
    return ReadOnward(Handle(file), buf, n);
}

int SystemFirstByte(DiskFile* file) {
    // A read at an offset moves a Windows file's position too; put it back,
    // so reading onward still starts where it was.
    unsigned char c = 0;
    LARGE_INTEGER here{};
    LARGE_INTEGER zero{};
    if (!Noted(SetFilePointerEx(Handle(file), zero, &here, FILE_CURRENT), FileCall::kRead))
        return -2;
    std::ptrdiff_t got = ReadSomeAt(Handle(file), &c, 1, 0);
    if (got < 0) NoteFailure(FileCall::kRead, static_cast<int>(GetLastError()));
    if (!Noted(SetFilePointerEx(Handle(file), here, nullptr, FILE_BEGIN), FileCall::kRead))
        return -2;
    return got == 1 ? c : got == 0 ? -1 : -2;
}

// These move the file's position as well (Windows does that for a read at an
// offset); the tool never mixes them with ReadNext on one file.
bool ReadAt(DiskFile* file, void* buf, std::size_t n, int64_t offset) {
    char* p = static_cast<char*>(buf);
    for (std::size_t done = 0; done < n;) {
        std::ptrdiff_t got =
            ReadSomeAt(Handle(file), p + done, n - done, offset + static_cast<int64_t>(done));
        if (got <= 0) {
            NoteFailure(FileCall::kRead, got < 0 ? static_cast<int>(GetLastError()) : kEndedEarly);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void LumpEdited(DiskFile*, int64_t, int64_t) {}

bool ReadClonedAt(DiskFile* file, void* buf, std::size_t n, int64_t offset) {
    return ReadAt(file, buf, n, offset);
}

bool WriteAt(DiskFile* file, const void* buf, std::size_t n, int64_t offset) {
    return WriteAllAt(Handle(file), static_cast<const char*>(buf), n, offset);
}

// Windows has no call that copies between two open files in the kernel; a
// block loop through the cache is what CopyFile does underneath as well.
bool DiskFileSize(DiskFile* file, int64_t* size) {
    LARGE_INTEGER n;
    if (!Noted(GetFileSizeEx(Handle(file), &n), FileCall::kRead)) return false;
    *size = static_cast<int64_t>(n.QuadPart);
    return true;
}

bool TruncateDiskFile(DiskFile* file, int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return Noted(SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof end),
                 FileCall::kWrite);
}

CopyResult CopyWholeFile(DiskFile* in, DiskFile* out, int64_t* copied) {
    static char block[kBlockBytes];  // the tool copies one file at a time
    int64_t pos = 0;
    *copied = 0;
    for (;;) {
        std::ptrdiff_t got = in->regular ? ReadSomeAt(Handle(in), block, sizeof block, pos)
                                         : ReadNext(in, block, sizeof block);
        if (got < 0) {
            // ReadNext has noted its own.
            if (in->regular) NoteFailure(FileCall::kRead, static_cast<int>(GetLastError()));
            return CopyResult::kReadFailed;
        }
        if (got == 0) return CopyResult::kDone;
        if (!WriteAllAt(Handle(out), block, static_cast<std::size_t>(got), pos))
            return CopyResult::kWriteFailed;
        pos += got;
        *copied = pos;
    }
}

namespace {

DWORD WINAPI RunTaskThread(LPVOID start) {
    const TaskStart* s = static_cast<const TaskStart*>(start);
    s->task(s->context, s->i);
    return 0;
}

}  // namespace

void RunTasks(void (*task)(void* context, int i), void* context, int count) {
    HANDLE threads[kMaxTasks] = {};
    TaskStart starts[kMaxTasks];
    for (int i = 1; i < count && i < kMaxTasks; ++i) {
        starts[i] = TaskStart{task, context, i};
        threads[i] = CreateThread(nullptr, 0, RunTaskThread, &starts[i], 0, nullptr);
    }
    if (count > 0) task(context, 0);
    for (int i = 1; i < count && i < kMaxTasks; ++i) {
        if (threads[i]) {
            WaitForSingleObject(threads[i], INFINITE);
            CloseHandle(threads[i]);
        } else {
            task(context, i);
        }
    }
}

// One: the tool's handles are synchronous, and Windows runs the reads and
// writes of one such handle one at a time, so threads would only wait.
int TasksFor(const DiskFile*) { return 1; }

int ReadKeystroke() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
    if (!GetConsoleMode(in, &mode)) return ReadByte(in);  // a pipe, a file, NUL

    g_console_in = in;
    g_saved_mode = mode;
    // Processed input off as well: Ctrl-C is a refusing key here, not an
    // interrupt. Virtual-terminal input off, so an arrow is one record and no
    // escape sequence.
    DWORD raw = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                           ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    SetConsoleCtrlHandler(RestoreOnEnd, TRUE);
    // Marked before the change, so Ctrl-Break just as the mode changes still
    // restores it; restoring an unchanged mode is harmless.
    InterlockedExchange(&g_mode_changed, 1);
    int key = -1;
    if (SetConsoleMode(in, raw)) {
        key = ReadConsoleKey(in);
        SetConsoleMode(in, mode);
        InterlockedExchange(&g_mode_changed, 0);
    } else {
        InterlockedExchange(&g_mode_changed, 0);
        key = ReadConsoleKey(in);
    }
    SetConsoleCtrlHandler(RestoreOnEnd, FALSE);
    return key;
}

bool PathExists(const char* path) {
    std::vector<wchar_t> name = WideName(path);
    // A link's own attributes: a dangling link is an entry too.
    return !name.empty() && GetFileAttributesW(name.data()) != INVALID_FILE_ATTRIBUTES;
}

void SystemReasonText(int code, char* text, std::size_t size) {
    // In the system's words, as UTF-8 like every name the tool prints.
    wchar_t wide[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, wide, static_cast<DWORD>(std::size(wide)),
                             nullptr);
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ' ||
                     wide[n - 1] == L'.'))
        --n;
    int bytes = n > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), text,
                                            static_cast<int>(size) - 1, nullptr, nullptr)
                      : 0;
    if (bytes > 0)
        text[bytes] = '\0';
    else
        std::snprintf(text, size, "system error %lu", static_cast<unsigned long>(code));
}

bool InstalledMapfile(char* out, std::size_t size) {
    // Beside lumport.exe, where the ZIP puts it.
    std::vector<wchar_t> exe(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return false;
        if (n < exe.size()) break;
        if (exe.size() >= 32768) return false;  // the longest path Windows has
        exe.resize(exe.size() * 2);
    }
    std::wstring folder(exe.data());
    std::size_t slash = folder.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    std::wstring map = folder.substr(0, slash + 1) + L"LUMPORT.MAP";
    int n = WideCharToMultiByte(CP_UTF8, 0, map.c_str(), -1, out, static_cast<int>(size), nullptr,
                                nullptr);
    return n > 0;
}

extern const char kFolderSeparators[] = "/\\:";  // and a drive's colon

// The registry's and Steam's installs, which Chocolate Doom also reads on
// Windows, are not looked for.
extern const char kPathListSeparator = ';';
extern const bool kSearchesXdgFolders = false;
extern const bool kSearchesSteamFolders = false;

void UseBinaryStdout() {
    // Text mode would turn every "\r\n" the tool prints into "\r\r\n".
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

// Nothing to do: Windows sends no signal for a closed pipe, and a write to
// one fails, which the messages ignore.
void IgnoreClosedStdout() {}
