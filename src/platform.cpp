// The platform layer's own logic, the same on every system: a byte peeked
// from a pipe is kept until the next read onward, the last failure is kept
// until it is told, and the folders DOOM engines search for an IWAD are
// visited, names tried in the letter cases the engines try.
#include "platform.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform_system.h"

namespace {

// The code's 32 bits above a bit set for a write: one word, so that a
// task's failure is never read half written.
std::atomic<uint64_t> g_failure{0};

}  // namespace

void NoteFailure(FileCall call, int code) {
    g_failure.store(uint64_t{static_cast<uint32_t>(code)} << 1 |
                    (call == FileCall::kWrite ? 1u : 0u));
}

const char* FailureReason() {
    static char text[256];
    const uint64_t failure = g_failure.load();
    const int code = static_cast<int>(static_cast<uint32_t>(failure >> 1));
    const bool write = (failure & 1) != 0;
    if (code == kOthersFileInStickyFolder)
        std::snprintf(text, sizeof text, "%s",
                      "it is another user's file in a sticky folder, which only they may replace");
    else if (code == kMountedFile)
        std::snprintf(text, sizeof text, "%s",
                      "it is mounted on its own (a bind mount), which no rename may replace");
    else if (code != kEndedEarly)
        SystemReasonText(code, text, sizeof text);
    else
        std::snprintf(text, sizeof text, "%s",
                      write ? "nothing was written" : "the file ends early");
    return text;
}

void PrintFileError(const char* name) {
    const bool write = (g_failure.load() & 1) != 0;
    std::printf("\r\nError:  Cannot %s %s: %s\r\n", write ? "write" : "read", name,
                FailureReason());
}

std::ptrdiff_t ReadNext(DiskFile* file, void* buf, std::size_t n) {
    if (n == 0) return 0;
    if (file->peeked >= 0) {
        *static_cast<unsigned char*>(buf) = static_cast<unsigned char>(file->peeked);
        file->peeked = -1;
        return 1;
    }
    return SystemReadOnward(file, buf, n);
}

int PeekFirstByte(DiskFile* file) {
    if (file->regular) return SystemFirstByte(file);
    if (file->peeked < 0) {
        unsigned char c = 0;
        std::ptrdiff_t got = SystemReadOnward(file, &c, 1);
        if (got != 1) return got == 0 ? -1 : -2;
        file->peeked = c;
    }
    return file->peeked;
}

bool NamesOneFile(const char* a, const char* b) {
    return NamesFoldEqual(a, std::strlen(a), b, std::strlen(b)) || SameEntry(a, b) ||
           (PathExists(a) && PathExists(b) && SameFile(a, b));
}

bool IsBareFileName(const char* name) {
    return name[0] != '\0' && !std::strpbrk(name, kFolderSeparators) &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

const char* FileNamePart(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (std::strchr(kFolderSeparators, *p)) name = p + 1;
    return name;
}

bool ExistsInEngineCase(char* path) {
    if (PathExists(path)) return true;
    char* name = path + (FileNamePart(path) - path);
    const std::size_t n = std::strlen(name);
    if (n == 0) return false;
    char typed[kMaxPathBytes];
    std::memcpy(typed, name, n + 1);
    auto lower = [](char* p) {
        for (; *p; ++p)
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    };
    auto upper = [](char* p) {
        for (; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    };
    // doom2.wad, DOOM2.WAD, DOOM2.wad, Doom2.wad: Chocolate Doom's order.
    lower(name);
    if (PathExists(path)) return true;
    upper(name);
    if (PathExists(path)) return true;
    char* dot = std::strrchr(name, '.');
    if (dot && dot > name) {
        lower(dot + 1);
        if (PathExists(path)) return true;
    }
    if (n > 1) {
        lower(name + 1);
        if (PathExists(path)) return true;
    }
    std::memcpy(name, typed, n + 1);
    return false;
}

namespace {

// Calls visit(context, folder) for each non-empty folder of list, whose
// folders are separated by separator, with suffix appended to each, until
// one call returns true; returns whether one did. A folder too long for a
// path the tool makes is passed over.
bool VisitFolderList(const char* list, char separator, const char* suffix,
                     bool (*visit)(void* context, const char* folder), void* context) {
    char folder[kMaxPathBytes];
    const std::size_t suffix_bytes = std::strlen(suffix);
    for (const char* p = list;;) {
        const char* end = std::strchr(p, separator);
        if (!end) end = p + std::strlen(p);
        const std::size_t n = static_cast<std::size_t>(end - p);
        if (n > 0 && n + suffix_bytes < sizeof folder) {
            std::memcpy(folder, p, n);
            std::memcpy(folder + n, suffix, suffix_bytes + 1);
            if (visit(context, folder)) return true;
        }
        if (*end == '\0') return false;
        p = end + 1;
    }
}

// $HOME, or "" when it is not set; the folders under it then start at the root.
const char* Home() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

}  // namespace

bool ForEachIwadFolder(bool (*visit)(void* context, const char* folder), void* context) {
    const char* dir = std::getenv("DOOMWADDIR");
    if (dir && dir[0] != '\0' && visit(context, dir)) return true;
    const char* path = std::getenv("DOOMWADPATH");
    if (path && VisitFolderList(path, kPathListSeparator, "", visit, context)) return true;
    if (!kSearchesXdgFolders) return false;

    const char* data_home = std::getenv("XDG_DATA_HOME");
    char home_share[kMaxPathBytes];
    if (!data_home || data_home[0] == '\0') {
        int made = std::snprintf(home_share, sizeof home_share, "%s/.local/share", Home());
        data_home =
            made > 0 && static_cast<std::size_t>(made) < sizeof home_share ? home_share : "";
    }
    // Its one folder, taken as a list that has no separator.
    if (VisitFolderList(data_home, '\0', "/games/doom", visit, context)) return true;
    const char* data_dirs = std::getenv("XDG_DATA_DIRS");
    if (!data_dirs || data_dirs[0] == '\0') data_dirs = "/usr/local/share:/usr/share";
    // Each suffix through every folder of the list before the next suffix,
    // as Chocolate Doom runs them (/usr/share/games/doom before
    // /usr/local/share/doom).
    for (const char* suffix : {"/games/doom", "/doom", "/games/doom3bfg/base/wads"})
        if (VisitFolderList(data_dirs, kPathListSeparator, suffix, visit, context)) return true;
    if (!kSearchesSteamFolders) return false;

    char steam[kMaxPathBytes];
    int made = std::snprintf(steam, sizeof steam, "%s/.steam/root/steamapps/common", Home());
    if (made <= 0 || static_cast<std::size_t>(made) >= sizeof steam) return false;
    for (const char* suffix :
         {"/Doom 2/base", "/Doom 2/finaldoombase", "/Master Levels of Doom/doom2",
          "/Ultimate Doom/base", "/Final Doom/base", "/DOOM 3 BFG Edition/base/wads"})
        if (VisitFolderList(steam, '\0', suffix, visit, context)) return true;
    return false;
}
