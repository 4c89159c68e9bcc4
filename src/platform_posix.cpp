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

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform.h"
#include "platform_system.h"

// A PWAD's offsets are 32-bit, but an input may be any size, and its copy
// must not stop at 2 GiB.
static_assert(sizeof(off_t) == 8, "build with 64-bit file offsets (_FILE_OFFSET_BITS=64)");

namespace {

int Fd(const DiskFile* file) { return static_cast<int>(file->handle); }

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

bool WriteAt(DiskFile* file, const void* buf, std::size_t n, int64_t offset) {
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
        if (CloneWholeFile(in, size, out)) {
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
        if (key >= 0) DrainLine(raw, key);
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
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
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

PathKind KindOfPath(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return PathKind::kNone;
    return S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

bool IsOpenFile(const char* path, const DiskFile* file) {
    struct stat named;
    struct stat open;
    return stat(path, &named) == 0 && fstat(Fd(file), &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

namespace {

// The directory part of a name ("." for none) and the name in it.
std::string DirOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name path's symbolic links lead to, hop by hop, into *out; a link that
// leads nowhere included, as a file written through it is made there. False
// when the links cannot be followed (a loop, an unreadable link).
bool FollowLinks(const char* path, std::string* out) {
    std::string name = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = name;
            return true;
        }
        char target[PATH_MAX];
        ssize_t n = readlink(name.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
        std::string next(target, static_cast<std::size_t>(n));
        name = next[0] == '/' ? next : DirOf(name) + "/" + next;
    }
    return false;
}

bool FoldedEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + ('a' - 'A'));
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + ('a' - 'A'));
        if (x != y) return false;
    }
    return true;
}

// Where path's entry lies: its directory, resolved, and its name there.
bool Locate(const char* path, std::string* dir, std::string* name) {
    std::string followed;
    if (!FollowLinks(path, &followed)) return false;
    char* resolved = realpath(DirOf(followed).c_str(), nullptr);
    if (!resolved) return false;
    *dir = resolved;
    std::free(resolved);
    *name = BaseOf(followed);
    return true;
}

}  // namespace

bool SameEntry(const char* a, const char* b) {
    std::string dir_a, name_a, dir_b, name_b;
    if (!Locate(a, &dir_a, &name_a) || !Locate(b, &dir_b, &name_b)) return false;
    if (!FoldedEqual(name_a, name_b) || name_a.empty() || name_a == "." || name_a == "..")
        return false;
    if (dir_a == dir_b) return true;
    struct stat sa;
    struct stat sb;
    return stat(dir_a.c_str(), &sa) == 0 && stat(dir_b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// The output being written: the temporary file's name, kept where the
// signal handler below can read it, and what it will replace.
char g_temp_name[PATH_MAX];
volatile std::sig_atomic_t g_temp_made = 0;
struct Replacement {
    std::string target;  // the output's name, its links followed
    bool replaces;       // target exists: its permissions and owner are kept
    mode_t mode;
    uid_t owner;
    gid_t group;
};
Replacement g_replacement;
struct sigaction g_previous[std::size(kEndSignals)];

extern "C" void RemoveTempAndReraise(int sig) {
    if (g_temp_made) unlink(g_temp_name);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Holds off the signals that end a run while the temporary file is made or
// renamed, so the handler never sees half of either; *before is the mask to
// put back with ReleaseEndSignals.
void HoldEndSignals(sigset_t* before) {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kEndSignals) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, before);
}

void ReleaseEndSignals(const sigset_t* before) { pthread_sigmask(SIG_SETMASK, before, nullptr); }

// A signal ignored when the run started (nohup's SIGHUP) stays ignored.
void WatchEndSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveTempAndReraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        sigaction(kEndSignals[i], nullptr, &g_previous[i]);
        if (g_previous[i].sa_handler != SIG_IGN) sigaction(kEndSignals[i], &action, nullptr);
    }
}

// Removes the temporary file (when it still has its name) and puts the
// signals back as they were.
void ForgetTemp() {
    sigset_t before;
    HoldEndSignals(&before);
    if (g_temp_made) unlink(g_temp_name);
    g_temp_made = 0;
    ReleaseEndSignals(&before);
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        sigaction(kEndSignals[i], &g_previous[i], nullptr);
}

// Cuts a long name on a UTF-8 character boundary, so the temporary file's
// name stays within a directory entry's 255 bytes.
std::string Shortened(const std::string& name) {
    constexpr std::size_t kMaxKept = 200;
    if (name.size() <= kMaxKept) return name;
    std::size_t cut = kMaxKept;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
    return name.substr(0, cut);
}

}  // namespace

bool CreateOutput(const char* path, DiskFile* file) {
    Replacement r{};
    if (!FollowLinks(path, &r.target)) return false;
    const std::string base = BaseOf(r.target);
    if (base.empty() || base == "." || base == "..") return false;
    struct stat old;
    struct stat named;
    r.replaces = lstat(r.target.c_str(), &old) == 0;
    // The name must reach the file found by following it: the text of a
    // /proc/self/fd link may name another (a deleted file, another mount).
    bool reaches = stat(path, &named) == 0;
    if (reaches != r.replaces) return false;
    if (r.replaces) {
        // Replacing a file this process may not write would get round its
        // permissions, as writing into it would not.
        if (!S_ISREG(old.st_mode) || named.st_dev != old.st_dev || named.st_ino != old.st_ino ||
            faccessat(AT_FDCWD, r.target.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
        r.mode = old.st_mode & 0777;
        r.owner = old.st_uid;
        r.group = old.st_gid;
    } else {
        mode_t mask = umask(0);  // read it: there is no other call for that
        umask(mask);
        r.mode = 0666 & ~mask;
    }
    const std::string temp = DirOf(r.target) + "/." + Shortened(base) + ".lumport-XXXXXX";
    if (temp.size() >= sizeof g_temp_name) return false;
    sigset_t before;
    HoldEndSignals(&before);
    std::memcpy(g_temp_name, temp.c_str(), temp.size() + 1);
    int fd = mkstemp(g_temp_name);  // O_EXCL, mode 0600
    if (fd >= 0) {
        g_temp_made = 1;
        WatchEndSignals();
    }
    ReleaseEndSignals(&before);
    if (fd < 0) return false;
    (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    g_replacement = r;
    *file = DiskFile{fd, true, -1};
    return true;
}

FinishResult FinishOutput(DiskFile* file) {
    const Replacement& r = g_replacement;
    int fd = Fd(file);
    struct stat now;
    if (r.replaces && fstat(fd, &now) == 0 && (now.st_uid != r.owner || now.st_gid != r.group)) {
        // The owner and group too where this process may give them (root
        // may; a user, a group of its own), else they stay this process's.
        // Before fchmod, as fchown may clear mode bits.
        bool given = fchown(fd, r.owner, r.group) == 0 ||
                     fchown(fd, static_cast<uid_t>(-1), r.group) == 0;
        (void)given;
    }
    bool kept = fchmod(fd, r.mode) == 0;
    if (!kept) NoteFailure(FileCall::kWrite, errno);
    // A file that replaces another is on the disk before the rename, so a
    // power loss leaves the old file or the new one, not an empty one.
    if (kept && r.replaces) kept = SyncDiskFile(file);
    if (close(fd) != 0 && kept) {
        NoteFailure(FileCall::kWrite, errno);
        kept = false;
    }
    if (!kept) {
        ForgetTemp();
        return FinishResult::kCannotWrite;
    }
    sigset_t before;
    HoldEndSignals(&before);
    bool renamed = rename(g_temp_name, r.target.c_str()) == 0;
    if (renamed) g_temp_made = 0;
    ReleaseEndSignals(&before);
    ForgetTemp();
    return renamed ? FinishResult::kDone : FinishResult::kCannotCreate;
}

void AbandonOutput(DiskFile* file) {
    close(Fd(file));
    ForgetTemp();
}
