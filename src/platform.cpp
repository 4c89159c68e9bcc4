// The platform layer's own logic, the same on every system: a byte peeked
// from a pipe is kept until the next read onward.
#include "platform.h"

#include "platform_system.h"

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
