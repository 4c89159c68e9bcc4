// Preloaded into the tool by io_error_test: makes a read or a write fail with
// EIO as a failing disk would. LUMPORT_FAIL_WRITE is "N:BYTES": the Nth
// pwrite whose buffer holds BYTES fails, whatever thread makes it; choosing
// writes by their bytes (the new name of a rename) leaves the copy and the
// directory alone on every system. LUMPORT_FAIL_READ_AT is an offset: every
// pread that starts there fails (the copy's reads start at block bounds).
// Every other call goes through.
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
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

ssize_t Forward(const char* name, int fd, const void* buf, size_t n, off_t offset) {
    if (ShouldFail(buf, n)) {
        errno = EIO;
        return -1;
    }
    auto real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, name));
    return real(fd, buf, n, offset);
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
    auto real = reinterpret_cast<PreadFn>(dlsym(RTLD_NEXT, name));
    return real(fd, buf, n, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
    return ForwardRead("pread", fd, buf, n, offset);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off_t offset) {
    return ForwardRead("pread64", fd, buf, n, offset);
}
