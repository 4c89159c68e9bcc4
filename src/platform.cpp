// The platform layer's own logic, the same on every system: a byte peeked
// from a pipe is kept until the next read onward, the last failure is kept
// until it is told, and the folders of DOOMWADDIR and DOOMWADPATH are
// visited.
#include "platform.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool VisitDoomwadFolders(char separator, bool (*visit)(void* context, const char* folder),
                         void* context) {
    const char* dir = std::getenv("DOOMWADDIR");
    if (dir && dir[0] != '\0' && visit(context, dir)) return true;
    const char* path = std::getenv("DOOMWADPATH");
    return path && VisitFolderList(path, separator, "", visit, context);
}
