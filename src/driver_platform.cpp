#include "driver_platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct termios g_saved_mode;
volatile std::sig_atomic_t g_mode_changed = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

// A signal while the key is awaited must not leave the shell in raw mode.
extern "C" void RestoreAndReraise(int sig) {
    if (g_mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int ReadByte() {
    unsigned char c = 0;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

// Reads whatever else the key sent (the tail of an escape sequence or of a
// multi-byte character), waiting at most a tenth of a second for each byte.
void DrainPending(struct termios mode) {
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return;
    unsigned char scratch[64];
    while (read(STDIN_FILENO, scratch, sizeof scratch) > 0) {
    }
}

// The size of a regular file, or -1 for anything else.
off_t RegularFileSize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

// Drops whatever space a file holds past its end (its size stays).
void ReleaseSpacePastEnd(int fd) {
    off_t size = RegularFileSize(fd);
    if (size >= 0) (void)ftruncate(fd, size);
}

// Repeats pread or pwrite until all n bytes have moved; false on an error or
// at the end of the file.
template <typename Transfer, typename Byte>
bool TransferAll(Transfer transfer, int fd, Byte* p, std::size_t n, off_t offset) {
    while (n > 0) {
        ssize_t done = transfer(fd, p, n, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

// Copies from *in_pos to the end of in_fd onto out_fd at *out_pos, moving
// both on. Returns 0, 1 when reading failed, 2 when writing failed.
int CopyThroughBuffer(int in_fd, off_t* in_pos, int out_fd, off_t* out_pos) {
    char block[64 * 1024];
    for (;;) {
        ssize_t got = pread(in_fd, block, sizeof block, *in_pos);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return 1;
        if (got == 0) return 0;
        if (!TransferAll(pwrite, out_fd, block, static_cast<std::size_t>(got), *out_pos)) return 2;
        *in_pos += got;
        *out_pos += got;
    }
}

}  // namespace

int ReadKeystroke() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return ReadByte();

    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    struct sigaction previous[std::size(kEndSignals)];
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &action, &previous[i]);

    struct termios raw = g_saved_mode;
    // ISIG off as well: Ctrl-C is a refusing key here, not a kill that would
    // leave the terminal raw.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    int key = -1;
    // Marked before the change, so a signal arriving just as the mode goes
    // raw still restores it; restoring an unchanged mode is harmless.
    g_mode_changed = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        key = ReadByte();
        if (key == 0x1b || key >= 0x80) DrainPending(raw);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        g_mode_changed = 0;
    } else {
        g_mode_changed = 0;
        key = ReadByte();
    }

    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &previous[i], nullptr);
    return key;
}

bool PathExists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;  // a dangling link is an entry too
}

bool SameFile(const char* a, const char* b) {
    // The file each name leads to, links followed: same device and inode.
    struct stat sa;
    struct stat sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int CopyFileRest(std::FILE* in, std::FILE* out, int64_t* copied) {
    int in_fd = fileno(in);
    int out_fd = fileno(out);
    off_t in_pos = ftello(in);  // the stream's position, whatever it has buffered
    off_t out_pos = ftello(out);
    off_t in_size = RegularFileSize(in_fd);
    if (in_pos < 0 || out_pos < 0 || in_size < 0 || RegularFileSize(out_fd) < 0) return -1;
    off_t start = in_pos;
    // Reserving the output's space in one go spares the file system a
    // reservation per page as the copy goes (a quarter less time on ext4).
    // KEEP_SIZE: the size grows with what is written, as without it; when
    // the reservation or the copy fails, the unused space is given back.
    bool reserved = in_size > in_pos &&
                    fallocate(out_fd, FALLOC_FL_KEEP_SIZE, out_pos, in_size - in_pos) == 0;
    if (!reserved) ReleaseSpacePastEnd(out_fd);
    constexpr std::size_t kKernelChunk = std::size_t{1} << 30;
    for (;;) {
        ssize_t n = copy_file_range(in_fd, &in_pos, out_fd, &out_pos, kKernelChunk, 0);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
    }
    // On through a buffer from wherever the kernel stopped: that finds the
    // true end of a file whose size says less, copies where the kernel will
    // not (another file system), and tells a failed read from a failed write.
    int status = CopyThroughBuffer(in_fd, &in_pos, out_fd, &out_pos);
    if (status != 0 && reserved) ReleaseSpacePastEnd(out_fd);
    *copied += static_cast<int64_t>(in_pos - start);
    return status;
}

bool ReadAt(std::FILE* stream, void* buf, std::size_t n, int64_t offset) {
    return TransferAll(pread, fileno(stream), static_cast<char*>(buf), n, static_cast<off_t>(offset));
}

bool WriteAt(std::FILE* stream, const void* buf, std::size_t n, int64_t offset) {
    return TransferAll(pwrite, fileno(stream), static_cast<const char*>(buf), n, static_cast<off_t>(offset));
}
