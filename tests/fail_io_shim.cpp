// Preloaded into the tool by io_error_test: makes a read or a write fail as a
// failing or full disk would. Three settings, each read from the environment:
//
// LUMPORT_FAIL_WRITE is "N:BYTES": the Nth pwrite whose buffer holds BYTES
// fails with EIO, whatever thread makes it; choosing writes by their bytes
// (the new name of a rename) leaves the copy and the directory alone on every
// system. LUMPORT_FAIL_READ_AT is an offset: every pread that starts there
// fails with EIO (the copy's reads start at block bounds).
//
// LUMPORT_FAIL_CALL is "CLASS:N" or "CLASS:N:ERRNO": the Nth call of the
// class fails, with EIO or the errno given. The classes: read (pread, read),
// write (pwrite, write, copy_file_range, fdatasync, fsync, and close of a
// file open for writing). Standard input, output and error are left alone,
// and so is every program but lumport itself (valgrind's launcher, which a
// test wrapper starts first, gets the shim too).
// LUMPORT_COUNT_CALLS names a file that gets each class's count at exit, as
// "read R\nwrite W\n", so a test can fail every call in turn.
//
// Every other call goes through.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);

std::atomic<long> g_seen{0};

bool ShouldFail(const void* buf, size_t n) {
    const char* setting = std::getenv("LUMPORT_FAIL_WRITE");
    if (!setting) return false;
    char* rest = nullptr;
    long nth = std::strtol(setting, &rest, 10);
    if (*rest != ':' || memmem(buf, n, rest + 1, strlen(rest + 1)) == nullptr) return false;
    return g_seen.fetch_add(1) + 1 == nth;
}

enum CallClass { kReadCall, kWriteCall, kClasses };
const char* const kClassNames[kClasses] = {"read", "write"};
std::atomic<long> g_calls[kClasses];

// Writes the counts at exit, when asked to.
struct CountReport {
    ~CountReport() {
        const char* path = std::getenv("LUMPORT_COUNT_CALLS");
        if (!path) return;
        if (FILE* f = std::fopen(path, "w")) {
            for (int c = 0; c < kClasses; ++c)
                std::fprintf(f, "%s %ld\n", kClassNames[c], g_calls[c].load());
            std::fclose(f);
        }
    }
} g_report;

// Counts a call of the class on fd; true, with errno set, when it is the one
// LUMPORT_FAIL_CALL names.
bool FailsCall(CallClass c, int fd) {
    static const bool tool = strncmp(program_invocation_short_name, "lumport", 7) == 0;
    if (fd <= STDERR_FILENO || !tool) return false;
    long n = g_calls[c].fetch_add(1) + 1;
    const char* setting = std::getenv("LUMPORT_FAIL_CALL");
    if (!setting) return false;
    size_t name = strlen(kClassNames[c]);
    if (strncmp(setting, kClassNames[c], name) != 0 || setting[name] != ':') return false;
    char* rest = nullptr;
    long nth = std::strtol(setting + name + 1, &rest, 10);
    if (nth != n) return false;
    errno = *rest == ':' ? static_cast<int>(std::strtol(rest + 1, nullptr, 10)) : EIO;
    return true;
}

template <typename Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

ssize_t Forward(const char* name, int fd, const void* buf, size_t n, off_t offset) {
    if (ShouldFail(buf, n)) {
        errno = EIO;
        return -1;
    }
    if (FailsCall(kWriteCall, fd)) return -1;
    return Real<PwriteFn>(name)(fd, buf, n, offset);
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
    return Forward("pwrite", fd, buf, n, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
    return Forward("pwrite64", fd, buf, n, offset);
}

namespace {

ssize_t ForwardRead(const char* name, int fd, void* buf, size_t n, off_t offset) {
    const char* at = std::getenv("LUMPORT_FAIL_READ_AT");
    if (at && std::strtoll(at, nullptr, 10) == static_cast<long long>(offset)) {
        errno = EIO;
        return -1;
    }
    if (FailsCall(kReadCall, fd)) return -1;
    return Real<PreadFn>(name)(fd, buf, n, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
    return ForwardRead("pread", fd, buf, n, offset);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t offset) {
    return ForwardRead("pread64", fd, buf, n, offset);
}

extern "C" ssize_t read(int fd, void* buf, size_t n) {
    if (FailsCall(kReadCall, fd)) return -1;
    return Real<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, n);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    if (FailsCall(kWriteCall, fd)) return -1;
    return Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n);
}

extern "C" ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at, size_t n,
                                   unsigned flags) {
    if (FailsCall(kWriteCall, out)) return -1;
    return Real<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned)>("copy_file_range")(
        in, in_at, out, out_at, n, flags);
}

extern "C" int fdatasync(int fd) {
    if (FailsCall(kWriteCall, fd)) return -1;
    return Real<int (*)(int)>("fdatasync")(fd);
}

extern "C" int fsync(int fd) {
    if (FailsCall(kWriteCall, fd)) return -1;
    return Real<int (*)(int)>("fsync")(fd);
}

// A close that fails has still closed the file, as Linux does.
extern "C" int close(int fd) {
    int mode = fcntl(fd, F_GETFL);
    bool written = mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
    int result = Real<int (*)(int)>("close")(fd);
    if (result == 0 && written && FailsCall(kWriteCall, fd)) return -1;
    return result;
}
