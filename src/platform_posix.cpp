// The platform layer on POSIX systems (Linux, and with LUMPORT_PORTABLE_POSIX
// the BSDs and macOS): termios for the key, file descriptors for files.
#include <fcntl.h>
#include <pthread.h>
#if defined(__linux__) && !defined(LUMPORT_PORTABLE_POSIX)
#include <linux/fs.h>     // FICLONE
#include <linux/magic.h>  // XFS_SUPER_MAGIC
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform.h"
#include "platform_posix.h"
#include "platform_system.h"

// A PWAD's offsets are 32-bit, but an input may be any size, and its copy
// must not stop at 2 GiB.
static_assert(sizeof(off_t) == 8, "build with 64-bit file offsets (_FILE_OFFSET_BITS=64)");

namespace {

struct termios g_saved_mode;
volatile std::sig_atomic_t g_mode_changed = 0;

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

// Takes what was typed with the key (the tail of an escape sequence or of a
// multi-byte character, the rest of a word and its Enter) up to a line end or
// a pause of 0.3 s, then discards whatever else the terminal holds.
void DrainLine(struct termios mode, int key) {
    bool line_ended = key == '\n' || key == '\r';
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 3;
    if (!line_ended && tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0) {
        unsigned char scratch[64];
        while (!line_ended) {
            ssize_t n = read(STDIN_FILENO, scratch, sizeof scratch);
            if (n <= 0) break;
            line_ended = std::memchr(scratch, '\n', static_cast<std::size_t>(n)) ||
                         std::memchr(scratch, '\r', static_cast<std::size_t>(n));
        }
    }
    tcflush(STDIN_FILENO, TCIFLUSH);
}

// Repeats pread or pwrite until all n bytes have moved; false, with the
// failure noted as call's, on an error or at the end of the file.
template <typename Transfer, typename Byte>
bool TransferAll(Transfer transfer, FileCall call, int fd, Byte* p, std::size_t n, off_t offset) {
    while (n > 0) {
        ssize_t done = transfer(fd, p, n, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            NoteFailure(call, done < 0 ? errno : kEndedEarly);
            return false;
        }
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

// Copies in, by pread from *in_pos or onward from its reading position when
// it is no regular file, onto out at *out_pos, to in's end.
CopyResult CopyThroughBuffer(DiskFile* in, off_t* in_pos, DiskFile* out, off_t* out_pos) {
    char block[kBlockBytes];
    for (;;) {
        ssize_t got = in->regular ? pread(Fd(in), block, sizeof block, *in_pos)
                                  : ReadNext(in, block, sizeof block);
        if (got < 0 && errno == EINTR && in->regular) continue;
        if (got < 0) {
            if (in->regular) NoteFailure(FileCall::kRead, errno);  // ReadNext has noted its own
            return CopyResult::kReadFailed;
        }
        if (got == 0) return CopyResult::kDone;
        if (!TransferAll(pwrite, FileCall::kWrite, Fd(out), block, static_cast<std::size_t>(got),
                         *out_pos))
            return CopyResult::kWriteFailed;
        *in_pos += got;
        *out_pos += got;
    }
}

// After a whole-file clone the input stays open beside it: a new file's
// pages are not in memory, the input's mostly are (just written or read),
// and reading the clone's from the disk took most of a btrfs conversion's
// edits (2 of 4 ms for 36 levels). The written pages are kept as at most
// kWrittenRanges ranges; past that the two nearest merge, which only sends
// more reads to the clone.
constexpr int64_t kSourcePage = 4096;
constexpr std::size_t kWrittenRanges = 16;

struct CloneSource {
    int fd = -1;  // the input's, a duplicate; -1 when there is none
    int clone_fd = -1;
    int64_t size = 0;                    // the input's when cloned
    int64_t written[kWrittenRanges][2];  // pages [from, to), in order, apart
    std::size_t ranges = 0;
    int64_t stretches = 0;  // writes that touched no page written before
};

CloneSource g_source;
pthread_mutex_t g_source_lock = PTHREAD_MUTEX_INITIALIZER;  // the tasks write at once

void KeepCloneSource(const DiskFile* in, int64_t size, const DiskFile* out) {
    ForgetCloneSource();
    g_source.fd = fcntl(Fd(in), F_DUPFD_CLOEXEC, 0);
    g_source.clone_fd = Fd(out);
    g_source.size = size;
}

// Notes the pages of [offset, offset + n) of fd as written, if it is the clone.
void NoteWritten(int fd, int64_t offset, std::size_t n) {
    if (g_source.fd < 0 || fd != g_source.clone_fd || n == 0) return;
    int64_t from = offset / kSourcePage;
    int64_t to = (offset + static_cast<int64_t>(n) + kSourcePage - 1) / kSourcePage;
    pthread_mutex_lock(&g_source_lock);
    int64_t(&w)[kWrittenRanges][2] = g_source.written;
    std::size_t count = g_source.ranges;
    // The ranges that touch [from, to) become one, in the place of the first.
    std::size_t first = 0;
    while (first < count && w[first][1] < from) ++first;
    std::size_t last = first;
    while (last < count && w[last][0] <= to) ++last;
    if (first == last) ++g_source.stretches;
    if (first < last) {
        from = std::min(from, w[first][0]);
        to = std::max(to, w[last - 1][1]);
    } else if (count == kWrittenRanges) {
        // Full: the new range joins its nearer neighbour.
        std::size_t near = first;
        if (first == count || (first > 0 && from - w[first - 1][1] < w[first][0] - to))
            near = first - 1;
        from = std::min(from, w[near][0]);
        to = std::max(to, w[near][1]);
        first = near;
        last = near + 1;
    }
    std::memmove(&w[first + 1], &w[last], (count - last) * sizeof w[0]);
    w[first][0] = from;
    w[first][1] = to;
    g_source.ranges = count - (last - first) + 1;
    pthread_mutex_unlock(&g_source_lock);
}

// How many bytes from offset (up to n) lie in pages of one kind, and
// whether those were written since the clone.
std::size_t SamePages(int64_t offset, std::size_t n, bool* written) {
    const int64_t page = offset / kSourcePage;
    int64_t end = offset + static_cast<int64_t>(n);
    pthread_mutex_lock(&g_source_lock);
    *written = false;
    for (std::size_t i = 0; i < g_source.ranges; ++i) {
        const int64_t* r = g_source.written[i];
        if (r[1] <= page) continue;
        if (r[0] <= page) {
            *written = true;
            end = std::min(end, r[1] * kSourcePage);
        } else {
            end = std::min(end, r[0] * kSourcePage);
        }
        break;
    }
    pthread_mutex_unlock(&g_source_lock);
    if (offset >= g_source.size)
        *written = true;  // past what was cloned
    else if (!*written)
        end = std::min(end, g_source.size);
    return static_cast<std::size_t>(end - offset);
}

#if defined(__linux__) && !defined(LUMPORT_PORTABLE_POSIX)
// Makes out share all of in's blocks (btrfs, XFS, and other file systems
// that can): the whole copy is then one call that moves no data, and the
// in-place edits later copy only the blocks they touch. Returns false, with
// nothing done, where the file system cannot (ext4, two file systems).
bool CloneWholeFile(DiskFile* in, off_t size, DiskFile* out) {
    if (size <= 0 || ioctl(Fd(out), FICLONE, Fd(in)) != 0) return false;
    struct stat st;
    return fstat(Fd(out), &st) == 0 && st.st_size == size;
}

// Reserves out's space in one go, which spares the file system a
// reservation per page as a byte copy goes (a quarter less time on ext4).
// Not in front of a clone: there it only costs the allocation and its
// undoing. KEEP_SIZE: the size grows with what is written.
bool Reserve(DiskFile* out, off_t size) {
    return size > 0 && fallocate(Fd(out), FALLOC_FL_KEEP_SIZE, 0, size) == 0;
}

// Lets the kernel copy from offset 0 of both files. Moves the positions on
// by what it copied; stops at the first refusal (another file system, say),
// after which the buffer copy carries on from there.
void CopyInKernel(DiskFile* in, off_t* in_pos, DiskFile* out, off_t* out_pos) {
    constexpr std::size_t kKernelChunk = std::size_t{1} << 30;
    for (;;) {
        ssize_t n = copy_file_range(Fd(in), in_pos, Fd(out), out_pos, kKernelChunk, 0);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        return;
    }
}
#else
bool CloneWholeFile(DiskFile*, off_t, DiskFile*) { return false; }
bool Reserve(DiskFile*, off_t) { return false; }
void CopyInKernel(DiskFile*, off_t*, DiskFile*, off_t*) {}
#endif

}  // namespace

std::size_t EndSignals(int (&out)[kMaxEndSignals]) {
    static const int kNamed[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT,
                                 SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE,
                                 SIGALRM, SIGTERM, SIGXCPU, SIGPROF, SIGVTALRM, SIGSYS};
    std::size_t n = 0;
    for (int sig : kNamed) out[n++] = sig;
#if defined(SIGSTKFLT)  // Linux's own, where they are not other names of the above
    out[n++] = SIGSTKFLT;
#endif
#if defined(SIGPOLL)
    out[n++] = SIGPOLL;
#endif
#if defined(SIGPWR)
    out[n++] = SIGPWR;
#endif
#if defined(SIGLOST) && (!defined(SIGPWR) || SIGLOST != SIGPWR)
    out[n++] = SIGLOST;
#endif
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && n < kMaxEndSignals; ++sig) out[n++] = sig;
#endif
    return n;
}

bool OpenDiskFile(const char* path, FileMode, DiskFile* file) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        NoteFailure(FileCall::kRead, errno);
        return false;
    }
    struct stat st;
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || S_ISDIR(st.st_mode)) {
        NoteFailure(FileCall::kRead, stated ? EISDIR : errno);
        close(fd);
        return false;
    }
    *file = DiskFile{fd, S_ISREG(st.st_mode), -1};
    return true;
}

OpenResult OpenRegularFile(const char* path, DiskFile* file) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        NoteFailure(FileCall::kRead, errno);
        return OpenResult::kCannotOpen;
    }
    struct stat st;
    OpenResult result = fstat(fd, &st) != 0    ? OpenResult::kCannotOpen
                        : !S_ISREG(st.st_mode) ? OpenResult::kNotRegular
                                               : OpenResult::kOpened;
    // Reads block again, as everywhere else.
    int flags = fcntl(fd, F_GETFL);
    if (result == OpenResult::kOpened &&
        (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0))
        result = OpenResult::kCannotOpen;
    if (result == OpenResult::kCannotOpen) NoteFailure(FileCall::kRead, errno);
    if (result != OpenResult::kOpened) {
        close(fd);
        return result;
    }
    *file = DiskFile{fd, true, -1};
    return result;
}

bool CloseDiskFile(DiskFile* file) {
    if (close(Fd(file)) == 0) return true;
    NoteFailure(FileCall::kWrite, errno);  // only a written file's close is looked at
    return false;
}

bool SyncDiskFile(DiskFile* file) {
#if defined(__linux__)
    auto sync = fdatasync;  // the data and the size, not the times
#else
    auto sync = fsync;
#endif
    for (;;) {
        if (sync(Fd(file)) == 0) return true;
        if (errno != EINTR) break;
    }
    NoteFailure(FileCall::kWrite, errno);
    return false;
}

std::ptrdiff_t SystemReadOnward(DiskFile* file, void* buf, std::size_t n) {
    for (;;) {
        ssize_t got = read(Fd(file), buf, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) NoteFailure(FileCall::kRead, errno);
        return got;
    }
}

int SystemFirstByte(DiskFile* file) {
    unsigned char c = 0;
    for (;;) {
        ssize_t got = pread(Fd(file), &c, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) NoteFailure(FileCall::kRead, errno);
        return got == 1 ? c : got == 0 ? -1 : -2;
    }
}

bool ReadAt(DiskFile* file, void* buf, std::size_t n, int64_t offset) {
    return TransferAll(pread, FileCall::kRead, Fd(file), static_cast<char*>(buf), n,
                       static_cast<off_t>(offset));
}

int64_t CloneStretches() {
    if (g_source.fd < 0) return -1;
    pthread_mutex_lock(&g_source_lock);
    int64_t stretches = g_source.stretches;
    pthread_mutex_unlock(&g_source_lock);
    return stretches;
}

void ForgetCloneSource() {
    if (g_source.fd >= 0) close(g_source.fd);
    g_source = CloneSource{};
}

bool ReadClonedAt(DiskFile* file, void* buf, std::size_t n, int64_t offset) {
    if (g_source.fd < 0 || Fd(file) != g_source.clone_fd) return ReadAt(file, buf, n, offset);
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        bool written = false;
        std::size_t piece = SamePages(offset, n, &written);
        // A source that fails or has changed its size only costs the read
        // from the clone.
        if ((written || !TransferAll(pread, FileCall::kRead, g_source.fd, p, piece,
                                     static_cast<off_t>(offset))) &&
            !ReadAt(file, p, piece, offset))
            return false;
        p += piece;
        n -= piece;
        offset += static_cast<int64_t>(piece);
    }
    return true;
}

bool WriteAt(DiskFile* file, const void* buf, std::size_t n, int64_t offset) {
    NoteWritten(Fd(file), offset, n);
    return TransferAll(pwrite, FileCall::kWrite, Fd(file), static_cast<const char*>(buf), n,
                       static_cast<off_t>(offset));
}

bool DiskFileSize(DiskFile* file, int64_t* size) {
    struct stat st;
    if (fstat(Fd(file), &st) != 0) {
        NoteFailure(FileCall::kRead, errno);
        return false;
    }
    *size = static_cast<int64_t>(st.st_size);
    return true;
}

bool TruncateDiskFile(DiskFile* file, int64_t size) {
    if (Fd(file) == g_source.clone_fd) ForgetCloneSource();
    for (;;) {
        if (ftruncate(Fd(file), static_cast<off_t>(size)) == 0) return true;
        if (errno != EINTR) break;
    }
    NoteFailure(FileCall::kWrite, errno);
    return false;
}

CopyResult CopyWholeFile(DiskFile* in, DiskFile* out, int64_t* copied) {
    off_t in_pos = 0;
    off_t out_pos = 0;
    if (in->regular && out->regular) {
        struct stat st;
        off_t size = fstat(Fd(in), &st) == 0 ? st.st_size : 0;
        bool reserved = false;
        const bool cloned = CloneWholeFile(in, size, out);
        if (cloned) {
            in_pos = out_pos = size;
        } else {
            reserved = Reserve(out, size);
            CopyInKernel(in, &in_pos, out, &out_pos);
        }
        // On through a buffer from wherever the clone or the kernel stopped:
        // that finds the true end of a file whose size says less, copies
        // where the kernel will not, and tells a failed read from a failed
        // write.
        CopyResult result = CopyThroughBuffer(in, &in_pos, out, &out_pos);
        // A failed copy gives back the space reserved past what was written;
        // ftruncate itself, so the failure told stays the copy's.
        if (result != CopyResult::kDone && reserved && ftruncate(Fd(out), out_pos) != 0) {
            // Only the reservation stays: the copy's failure is what is told.
        }
        if (result == CopyResult::kDone && cloned && in_pos == size) KeepCloneSource(in, size, out);
        *copied = static_cast<int64_t>(in_pos);
        return result;
    }
    CopyResult result = CopyThroughBuffer(in, &in_pos, out, &out_pos);
    *copied = static_cast<int64_t>(in_pos);
    return result;
}

namespace {

extern "C" void* RunTaskThread(void* start) {
    const TaskStart* s = static_cast<const TaskStart*>(start);
    s->task(s->context, s->i);
    return nullptr;
}

}  // namespace

void RunTasks(void (*task)(void* context, int i), void* context, int count) {
    pthread_t threads[kMaxTasks];
    TaskStart starts[kMaxTasks];
    bool started[kMaxTasks] = {};
    for (int i = 1; i < count && i < kMaxTasks; ++i) {
        starts[i] = TaskStart{task, context, i};
        started[i] = pthread_create(&threads[i], nullptr, RunTaskThread, &starts[i]) == 0;
    }
    if (count > 0) task(context, 0);
    for (int i = 1; i < count && i < kMaxTasks; ++i) {
        if (started[i])
            pthread_join(threads[i], nullptr);
        else
            task(context, i);
    }
}

int TasksFor(const DiskFile* file) {
#if defined(__linux__) && !defined(LUMPORT_PORTABLE_POSIX)
    struct statfs fs;
    if (fstatfs(Fd(file), &fs) == 0 && fs.f_type == XFS_SUPER_MAGIC) return 1;
#else
    (void)file;
#endif
    return kMaxTasks;
}

int ReadKeystroke() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return ReadByte();

    struct sigaction action {};
    action.sa_handler = RestoreAndReraise;
    sigemptyset(&action.sa_mask);
    int signals[kMaxEndSignals];
    const std::size_t count = EndSignals(signals);
    struct sigaction previous[kMaxEndSignals];
    // A signal ignored (SIGPIPE, nohup's SIGHUP) stays ignored.
    for (std::size_t i = 0; i < count; ++i) {
        sigaction(signals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN) sigaction(signals[i], &action, nullptr);
    }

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
        if (key >= 0) DrainLine(raw, key);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
        g_mode_changed = 0;
    } else {
        g_mode_changed = 0;
        key = ReadByte();
    }

    for (std::size_t i = 0; i < count; ++i) sigaction(signals[i], &previous[i], nullptr);
    return key;
}

bool PathExists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;  // a dangling link is an entry too
}

bool InstalledMapfile(char* out, std::size_t size) {
    // The binary's own place first, so an installed tree found under any
    // prefix (cmake --install --prefix, DESTDIR, a package) reads its own
    // map; the configured name only where the system cannot say (no /proc).
    char exe[kMaxPathBytes];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    int made = 0;
    if (n <= 0) {
        made = std::snprintf(out, size, "%s", LUMPORT_INSTALLED_MAP);
    } else {
        exe[n] = '\0';
        char* slash = std::strrchr(exe, '/');
        if (!slash) return false;
        *slash = '\0';  // exe is now the binary's folder
        const char bindir[] = LUMPORT_INSTALL_BINDIR;
        const std::size_t folder = std::strlen(exe);
        const std::size_t tail = sizeof bindir;  // with the '/' in front
        if (bindir[0] == '/' || folder < tail || exe[folder - tail] != '/' ||
            std::strcmp(exe + folder - tail + 1, bindir) != 0)
            return false;
        exe[folder - tail] = '\0';  // and now the prefix
        made = std::snprintf(out, size, "%s/%s/lumport/LUMPORT.MAP", exe, LUMPORT_INSTALL_DATADIR);
    }
    return made > 0 && static_cast<std::size_t>(made) < size;
}

extern const char kFolderSeparators[] = "/";

extern const char kPathListSeparator = ':';
extern const bool kSearchesXdgFolders = true;
#ifdef __APPLE__
extern const bool kSearchesSteamFolders = false;  // as Chocolate Doom, which has none there
#else
extern const bool kSearchesSteamFolders = true;
#endif

void UseBinaryStdout() {}

void SystemReasonText(int code, char* text, std::size_t size) {
    std::snprintf(text, size, "%s", std::strerror(code));
}

void IgnoreClosedStdout() { std::signal(SIGPIPE, SIG_IGN); }
