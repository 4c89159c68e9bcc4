// The platform layer's names and output on Windows: which names reach one
// file (volume and file id), and the output, written into a temporary file
// that the system removes should the process end, and that takes the
// output's name only when complete.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "platform_system.h"
#include "platform_win.h"

namespace {

// What names one file: the volume and the file's number on it. FileIdInfo
// gives the 128-bit number, the one ReFS keeps unique; where the system or
// the file system cannot give it, the 64-bit index of older Windows.
struct FileIdentity {
    ULONGLONG volume;
    unsigned char id[16];
};

bool IdentityOf(HANDLE h, FileIdentity* out) {
    *out = FileIdentity{};
    FILE_ID_INFO id_info;
    if (GetFileInformationByHandleEx(h, FileIdInfo, &id_info, sizeof id_info)) {
        out->volume = id_info.VolumeSerialNumber;
        static_assert(sizeof out->id == sizeof id_info.FileId);
        std::memcpy(out->id, &id_info.FileId, sizeof out->id);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    out->volume = info.dwVolumeSerialNumber;
    std::memcpy(out->id, &info.nFileIndexLow, sizeof info.nFileIndexLow);
    std::memcpy(out->id + 4, &info.nFileIndexHigh, sizeof info.nFileIndexHigh);
    return true;
}

}  // namespace

namespace {

// The identity of the file a name leads to, links followed. No access asked
// for, so a file that is open elsewhere is still seen.
bool IdentityOfName(const char* path, FileIdentity* identity) {
    std::vector<wchar_t> name = WideName(path);
    if (name.empty()) return false;
    HANDLE h = CreateFileW(name.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool known = IdentityOf(h, identity);
    CloseHandle(h);
    return known;
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && std::memcmp(a.id, b.id, sizeof a.id) == 0;
}

}  // namespace

bool SameFile(const char* a, const char* b) {
    // The file each name leads to, links followed: same volume, same number.
    FileIdentity identity[2];
    return IdentityOfName(a, &identity[0]) && IdentityOfName(b, &identity[1]) &&
           SameIdentity(identity[0], identity[1]);
}

namespace {

// True when the last part of path is one of the names Windows keeps for a
// device in every folder, with or without an extension: CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9 (and the superscript digits), CONIN$, CONOUT$.
bool IsDeviceName(const std::vector<wchar_t>& path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size() && path[i] != L'\0'; ++i)
        if (path[i] == L'\\' || path[i] == L'/' || path[i] == L':') start = i + 1;
    std::wstring stem;
    for (std::size_t i = start; i < path.size() && path[i] != L'\0' && path[i] != L'.'; ++i)
        stem += path[i] >= L'a' && path[i] <= L'z' ? static_cast<wchar_t>(path[i] - 32) : path[i];
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();  // "CON .wad" too
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (stem == device) return true;
    if (stem.size() != 4 || (stem.compare(0, 3, L"COM") != 0 && stem.compare(0, 3, L"LPT") != 0))
        return false;
    const wchar_t digit = stem[3];
    return (digit >= L'1' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
           digit == L'\u00b3';
}

}  // namespace

PathKind KindOfPath(const char* path) {
    std::vector<wchar_t> name = WideName(path);
    if (name.empty()) return PathKind::kNone;
    if (IsDeviceName(name)) return PathKind::kOther;
    DWORD attributes = GetFileAttributesW(name.data());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kNone;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kOther;
    // A device (NUL, CON) or a pipe, asked without any access.
    HANDLE h = CreateFileW(name.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PathKind::kNone;
    DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_DISK ? PathKind::kRegular : PathKind::kOther;
}

bool IsOpenFile(const char* path, const DiskFile* file) {
    FileIdentity named;
    FileIdentity open;
    return IdentityOfName(path, &named) && IdentityOf(Handle(file), &open) &&
           SameIdentity(named, open);
}

namespace {

// Where the name of an entry starts in a full name: after the last separator.
std::size_t NameAt(const std::wstring& full) {
    std::size_t cut = full.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? 0 : cut + 1;
}

// The full name of path, "." and ".." taken out, from the drive or share on.
// Nothing is opened: a pipe's one connection must stay the reader's.
bool FullName(const char* path, std::wstring* full) {
    std::vector<wchar_t> name = WideName(path);
    if (name.empty()) return false;
    std::vector<wchar_t> buf(32768);
    DWORD n = GetFullPathNameW(name.data(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0 || n >= buf.size()) return false;
    full->assign(buf.data(), n);
    return true;
}

// The name the links of the existing file name leads to.
bool FinalName(const wchar_t* name, std::wstring* final_name) {
    HANDLE h = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<wchar_t> buf(32768);
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= buf.size()) return false;
    final_name->assign(buf.data(), n);
    return true;
}

}  // namespace

bool SameEntry(const char* a, const char* b) {
    // Windows' own file systems ignore case, so the whole names compare so;
    // a link is SameFile's to see.
    std::wstring x, y;
    return FullName(a, &x) && FullName(b, &y) &&
           CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(),
                                static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

namespace {

// The output being written: the temporary file and what it will replace.
struct Replacement {
    std::wstring temp;
    std::wstring target;
    bool replaces;
    DWORD kept_attributes;  // the replaced file's hidden and system attributes
    bool pending_delete;    // the system removes temp when the process ends
};
Replacement g_replacement;

// Keeps why the output cannot be made, for "Cannot create NAME: REASON".
bool Refused(DWORD error) {
    NoteFailure(FileCall::kWrite, static_cast<int>(error));
    return false;
}

bool SetPendingDelete(HANDLE h, bool pending) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) !=
           0;
}

}  // namespace

bool CreateOutput(const char* path, DiskFile* file) {
    Replacement r{};
    std::vector<wchar_t> name = WideName(path);
    if (name.empty()) return Refused(ERROR_NO_UNICODE_TRANSLATION);
    DWORD attributes = GetFileAttributesW(name.data());
    r.replaces = attributes != INVALID_FILE_ATTRIBUTES;
    if (r.replaces)
        r.kept_attributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // Windows refuses to replace a read-only file; Wine run by root would
    // replace it, as root may write any Unix file. Asked here, so both agree.
    if (r.replaces && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return Refused(ERROR_ACCESS_DENIED);
    // A link is replaced where it leads.
    if (!r.replaces)
        r.target.assign(name.data());
    else if (!FinalName(name.data(), &r.target))
        return Refused(GetLastError());
    const std::size_t name_at = NameAt(r.target);
    if (name_at == r.target.size()) return Refused(ERROR_INVALID_NAME);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    uint64_t seed = static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32);
    static const wchar_t kDigits[] =
        L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring suffix;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            suffix += kDigits[(seed >> 33) % 62];
        }
        r.temp =
            r.target.substr(0, name_at) + L"." + r.target.substr(name_at) + L".lumport-" + suffix;
        // No sharing of writes: only this run writes the temporary file.
        HANDLE h = CreateFileW(r.temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return Refused(GetLastError());
        }
        // Removed by the system should the process end before FinishOutput,
        // Ctrl-C and a kill included.
        r.pending_delete = SetPendingDelete(h, true);
        g_replacement = r;
        *file = DiskFile{reinterpret_cast<intptr_t>(h), true, -1};
        return true;
    }
    return Refused(ERROR_FILE_EXISTS);
}

FinishResult FinishOutput(DiskFile* file) {
    Replacement& r = g_replacement;
    HANDLE h = Handle(file);
    // A file that replaces another is on the disk before the rename.
    bool kept = !r.replaces || Noted(FlushFileBuffers(h), FileCall::kWrite);
    kept = kept && (!r.pending_delete || SetPendingDelete(h, false));
    kept = Noted(CloseHandle(h), FileCall::kWrite) && kept;
    if (!kept) {
        DeleteFileW(r.temp.c_str());
        return FinishResult::kCannotWrite;
    }
    // The user said yes to a hidden or system output: the new one stays so.
    // ReplaceFileW keeps the replaced file's security too; a new output, or
    // one ReplaceFileW cannot take, is moved.
    if (r.kept_attributes) SetFileAttributesW(r.temp.c_str(), r.kept_attributes);
    bool renamed = r.replaces && ReplaceFileW(r.target.c_str(), r.temp.c_str(), nullptr,
                                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    renamed =
        renamed || MoveFileExW(r.temp.c_str(), r.target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!renamed) {
        NoteFailure(FileCall::kWrite, static_cast<int>(GetLastError()));
        DeleteFileW(r.temp.c_str());
    }
    return renamed ? FinishResult::kDone : FinishResult::kCannotCreate;
}

void AbandonOutput(DiskFile* file) {
    CloseHandle(Handle(file));
    DeleteFileW(g_replacement.temp.c_str());  // when the system did not already
}
