// The platform layer's names and output on POSIX systems: which names reach
// one file, and the output, written into a temporary file that takes the
// output's name only when complete.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(LUMPORT_PORTABLE_POSIX)
#include <sys/vfs.h>
#include <sys/xattr.h>
#define LUMPORT_LINUX_FILES 1
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform.h"
#include "platform_posix.h"
#include "platform_system.h"

bool SameFile(const char* a, const char* b) {
    // The file each name leads to, links followed: same device and inode.
    struct stat sa;
    struct stat sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

PathKind KindOfPath(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return PathKind::kNone;
    return S_ISREG(st.st_mode) ? PathKind::kRegular : PathKind::kOther;
}

bool IsOpenFile(const char* path, const DiskFile* file) {
    struct stat named;
    struct stat open;
    return stat(path, &named) == 0 && fstat(Fd(file), &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

std::string DirOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
            if (n >= 0) errno = ENAMETOOLONG;
            return false;
        }
        std::string next(target, static_cast<std::size_t>(n));
        name = next[0] == '/' ? next : DirOf(name) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

namespace {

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
    if (!NamesFoldEqual(name_a.data(), name_a.size(), name_b.data(), name_b.size()) ||
        name_a.empty() || name_a == "." || name_a == "..")
        return false;
    if (dir_a == dir_b) return true;
    struct stat sa;
    struct stat sb;
    return stat(dir_a.c_str(), &sa) == 0 && stat(dir_b.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// The output being written. The temporary file's folder and name are kept
// where the signal handler below can read them.
struct Output {
    std::string target;  // the output's name, its links followed
    std::string base;    // its name in its folder
    int dir_fd;          // the output's folder
    int temp_dir_fd;     // the temporary file's: the same, or TMPDIR's for copy_over
    bool replaces;       // target exists: its permissions, owner, ACL and xattrs are kept
    bool copy_over;      // target cannot be renamed over: the result is copied into it
    bool unnamed;        // the temporary file has no name (O_TMPFILE) until FinishOutput
    bool staged;         // the folder is on FUSE: the work is done in TMPDIR, then copied there
    mode_t mode;
    uid_t owner;
    gid_t group;
};
Output g_output;
char g_temp_base[NAME_MAX + 1];
volatile int g_temp_dir_fd = -1;
volatile std::sig_atomic_t g_temp_made = 0;
int g_watched[kMaxEndSignals];
std::size_t g_watched_count = 0;
bool g_watching = false;
struct sigaction g_previous[kMaxEndSignals];
struct sigaction g_previous_xfsz;

extern "C" void RemoveTempAndReraise(int sig) {
    if (g_temp_made) unlinkat(g_temp_dir_fd, g_temp_base, 0);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Holds off the signals that end a run while the temporary file is named,
// renamed or copied over the output, so the handler never sees half of
// either; *before is the mask to put back with ReleaseEndSignals.
void HoldEndSignals(sigset_t* before) {
    int signals[kMaxEndSignals];
    const std::size_t count = EndSignals(signals);
    sigset_t held;
    sigemptyset(&held);
    for (std::size_t i = 0; i < count; ++i) sigaddset(&held, signals[i]);
    pthread_sigmask(SIG_BLOCK, &held, before);
}

void ReleaseEndSignals(const sigset_t* before) { pthread_sigmask(SIG_SETMASK, before, nullptr); }

// Only a signal left at its default, which would end the run, is watched:
// one ignored when the run started (nohup's SIGHUP) stays ignored, and one
// that a program around the conversion handles itself (a fuzzer's timer)
// stays its own. SIGXFSZ is ignored, so that a write past the file-size limit fails and
// is told with its cause ("File too large").
void WatchEndSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveTempAndReraise;
    sigemptyset(&action.sa_mask);
    g_watched_count = EndSignals(g_watched);
    for (std::size_t i = 0; i < g_watched_count; ++i) {
        sigaction(g_watched[i], nullptr, &g_previous[i]);
        if (g_previous[i].sa_handler == SIG_DFL) sigaction(g_watched[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &g_previous_xfsz);
    g_watching = true;
}

// Removes the temporary file (when it still has its name), closes the
// folders and puts the signals back as they were.
void ForgetTemp() {
    sigset_t before;
    HoldEndSignals(&before);
    if (g_temp_made) unlinkat(g_temp_dir_fd, g_temp_base, 0);
    g_temp_made = 0;
    ReleaseEndSignals(&before);
    if (g_watching) {
        for (std::size_t i = 0; i < g_watched_count; ++i)
            sigaction(g_watched[i], &g_previous[i], nullptr);
        sigaction(SIGXFSZ, &g_previous_xfsz, nullptr);
        g_watching = false;
    }
    if (g_output.temp_dir_fd >= 0 && g_output.temp_dir_fd != g_output.dir_fd)
        close(g_output.temp_dir_fd);
    if (g_output.dir_fd >= 0) close(g_output.dir_fd);
    g_output.dir_fd = g_output.temp_dir_fd = -1;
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

// Opens a folder only to name files in it: no right to read it is needed.
int OpenFolder(const std::string& dir) {
#if defined(O_PATH)
    return open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

// Gives the temporary file a new name .BASE.lumport-XXXXXX in folder,
// either by creating it (fd < 0: returns the new descriptor) or by linking
// the unnamed file fd there (returns fd); -1 with errno set on failure. The
// name is relative to the folder, so a path near PATH_MAX still fits.
int NameTemp(int folder, const std::string& base, mode_t mode, int fd) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t seed = static_cast<uint64_t>(std::time(nullptr)) ^
                           (static_cast<uint64_t>(getpid()) << 32) ^
                           reinterpret_cast<uintptr_t>(&seed);
    // Appended piece by piece: GCC 12's -Wrestrict misreads "." + a temporary
    // string at -O3.
    std::string stem(1, '.');
    stem += Shortened(base);
    stem += ".lumport-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            name += kDigits[(seed >> 33) % 62];
        }
        sigset_t before;
        HoldEndSignals(&before);
        std::memcpy(g_temp_base, name.c_str(), name.size() + 1);
        g_temp_dir_fd = folder;
        int made = -1;
        if (fd < 0) {
            made = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        } else {
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
            made = linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? fd : -1;
        }
        const int error = errno;
        if (made >= 0) g_temp_made = 1;
        ReleaseEndSignals(&before);
        if (made >= 0) return made;
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// A new file for the output in folder: unnamed where the system can make
// one and give it a name later (O_TMPFILE, linked through /proc/self/fd),
// which leaves nothing behind whatever ends the process; else named.
int MakeTemp(Output* o, int folder) {
#if defined(LUMPORT_LINUX_FILES) && defined(O_TMPFILE)
    if (access("/proc/self/fd", X_OK) == 0) {
        int fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, o->replaces ? 0600 : 0666);
        if (fd >= 0) {
            o->unnamed = true;
            return fd;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    }
#endif
    return NameTemp(folder, o->base, o->replaces ? 0600 : 0666, -1);
}

// Why a file that exists cannot be renamed over, or 0: another user's file
// in a sticky folder that is not this user's either, or a file that is a
// mount point of its own (a bind-mounted file).
int RenameBlocked(int dir_fd, const std::string& base, const struct stat& old) {
    struct stat dir;
    if (fstat(dir_fd, &dir) != 0) return 0;
    const uid_t me = geteuid();
    if ((dir.st_mode & S_ISVTX) && me != 0 && dir.st_uid != me && old.st_uid != me)
        return kOthersFileInStickyFolder;
    if (dir.st_dev != old.st_dev) return kMountedFile;
#if defined(LUMPORT_LINUX_FILES) && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx sx;
    if (statx(dir_fd, base.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return kMountedFile;
#else
    (void)base;
#endif
    return 0;
}

// A FUSE driver may get a file wrong while it is being written: through
// fusefat, the copy's last cluster read back stale and short, and an edit
// written there landed elsewhere. A file written once from start to end,
// as cp writes one, came out right. So on FUSE the conversion is made in
// TMPDIR and only its finished bytes are written into the folder.
bool OnFuse(int dir_fd) {
#if defined(LUMPORT_LINUX_FILES)
    constexpr long kFuseMagic = 0x65735546;  // FUSE_SUPER_MAGIC
    struct statfs fs;
    return fstatfs(dir_fd, &fs) == 0 && static_cast<long>(fs.f_type) == kFuseMagic;
#else
    (void)dir_fd;
    return false;
#endif
}

bool Refuse(int code) {
    NoteFailure(FileCall::kWrite, code);
    ForgetTemp();
    return false;
}

}  // namespace

bool CreateOutput(const char* path, DiskFile* file) {
    g_output = Output{};
    Output& o = g_output;
    o.dir_fd = o.temp_dir_fd = -1;
    if (!FollowLinks(path, &o.target)) return Refuse(errno);
    o.base = BaseOf(o.target);
    if (o.base.empty() || o.base == "." || o.base == "..") return Refuse(EISDIR);
    o.dir_fd = o.temp_dir_fd = OpenFolder(DirOf(o.target));
    if (o.dir_fd < 0) return Refuse(errno);
    struct stat old;
    struct stat named;
    o.replaces = fstatat(o.dir_fd, o.base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    // A name the folder cannot hold (too long, say) is refused now, not
    // after the work.
    if (!o.replaces && errno != ENOENT) return Refuse(errno);
    // The name must reach the file found by following it: the text of a
    // /proc/self/fd link may name another (a deleted file, another mount).
    const bool reaches = stat(path, &named) == 0;
    if (reaches != o.replaces) return Refuse(reaches ? EEXIST : ENOENT);
    if (o.replaces) {
        if (!S_ISREG(old.st_mode)) return Refuse(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
        if (named.st_dev != old.st_dev || named.st_ino != old.st_ino) return Refuse(ENOENT);
        // Replacing a file this process may not write would get round its
        // permissions, as writing into it would not.
        const bool writable = faccessat(o.dir_fd, o.base.c_str(), W_OK, AT_EACCESS) == 0;
        const int denied = errno;
        const int blocked = RenameBlocked(o.dir_fd, o.base, old);
        if (!writable) return Refuse(blocked ? blocked : denied);
        o.copy_over = blocked != 0;
        o.mode = old.st_mode & 07777;
        o.owner = old.st_uid;
        o.group = old.st_gid;
    }
    o.staged = OnFuse(o.dir_fd);
    WatchEndSignals();
    int fd = o.staged ? -1 : MakeTemp(&o, o.dir_fd);
    if (fd < 0 && (o.copy_over || o.staged)) {
        // A bind-mounted file's folder may take no new file, and a FUSE
        // folder's file may read back wrong: the result is made in TMPDIR
        // and copied over it, or into the folder, at the end.
        const char* tmp = std::getenv("TMPDIR");
        o.temp_dir_fd = OpenFolder(tmp && tmp[0] == '/' ? tmp : "/tmp");
        if (o.temp_dir_fd >= 0) fd = MakeTemp(&o, o.temp_dir_fd);
    }
    if (fd < 0) return Refuse(errno);
    *file = DiskFile{fd, true, -1};
    return true;
}

namespace {

#if defined(LUMPORT_LINUX_FILES)
// Copies every extended attribute of the file at path onto fd: the ACL
// (system.posix_acl_access), user.* and the rest. One this process may not
// set in a namespace only the system keeps (security.*, trusted.*) is left
// to the file system; any other failure fails the copy.
bool CopyAttributes(const char* path, int fd) {
    std::string names;
    ssize_t n = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        n = listxattr(path, nullptr, 0);
        if (n <= 0) break;
        names.resize(static_cast<std::size_t>(n));
        n = listxattr(path, names.data(), names.size());
        if (n >= 0 || errno != ERANGE) break;
    }
    if (n < 0) {
        if (errno == ENOTSUP) return true;  // no attributes on this file system
        NoteFailure(FileCall::kWrite, errno);
        return false;
    }
    names.resize(static_cast<std::size_t>(n));
    std::string value;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
        const char* name = names.c_str() + at;
        ssize_t size = getxattr(path, name, nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = getxattr(path, name, value.data(), value.size());
        }
        if (size < 0 && errno == ENODATA) continue;  // removed meanwhile
        if (size >= 0 && fsetxattr(fd, name, value.data(), static_cast<std::size_t>(size), 0) == 0)
            continue;
        const bool system_kept =
            std::strncmp(name, "security.", 9) == 0 || std::strncmp(name, "trusted.", 8) == 0;
        if (system_kept && (errno == EPERM || errno == EACCES || errno == ENOTSUP)) continue;
        NoteFailure(FileCall::kWrite, errno);
        return false;
    }
    return true;
}
#else
bool CopyAttributes(const char*, int) { return true; }
#endif

// Gives the temporary file what the file it replaces has: owner and group
// where this process may (root may; a user, a group of its own), the
// permission bits, then the ACL and the other extended attributes. A
// permission step the file system cannot take (ENOTSUP, ENOSYS: FAT through
// FUSE) is passed over, as cp does.
bool KeepMetadata(const Output& o, int fd) {
    struct stat now;
    if (fstat(fd, &now) == 0 && (now.st_uid != o.owner || now.st_gid != o.group)) {
        // Before fchmod, as fchown may clear mode bits.
        bool given =
            fchown(fd, o.owner, o.group) == 0 || fchown(fd, static_cast<uid_t>(-1), o.group) == 0;
        (void)given;
    }
    if (fchmod(fd, o.mode) != 0 && errno != ENOTSUP && errno != ENOSYS) {
        NoteFailure(FileCall::kWrite, errno);
        return false;
    }
    return CopyAttributes(o.target.c_str(), fd);
}

// Copies the finished temporary file into the output itself, which keeps
// its inode and so all it had; with the signals held, so only a SIGKILL or
// a power loss can cut it short.
bool CopyOver(const Output& o, DiskFile* temp) {
    int out = openat(o.dir_fd, o.base.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        NoteFailure(FileCall::kWrite, errno);
        return false;
    }
    DiskFile target{out, true, -1};
    sigset_t before;
    HoldEndSignals(&before);
    int64_t copied = 0;
    bool done = CopyWholeFile(temp, &target, &copied) == CopyResult::kDone &&
                TruncateDiskFile(&target, copied) && SyncDiskFile(&target);
    done = CloseDiskFile(&target) && done;
    ReleaseEndSignals(&before);
    return done;
}

// Copies the finished conversion made in TMPDIR into a new temporary file
// in the output's folder, written once from start to end; closes staged.
// Returns the new file's descriptor, or -1 with the failure noted. From
// then on the temporary file is that one, in the output's folder.
int CopyStaged(Output* o, DiskFile* staged) {
    sigset_t before;
    HoldEndSignals(&before);
    // Its name, if it has one, goes now: the signal handler can remove one
    // temporary file, and from here on that is the one in the folder.
    if (g_temp_made) unlinkat(g_temp_dir_fd, g_temp_base, 0);
    g_temp_made = 0;
    ReleaseEndSignals(&before);
    if (o->temp_dir_fd >= 0 && o->temp_dir_fd != o->dir_fd) close(o->temp_dir_fd);
    o->temp_dir_fd = o->dir_fd;
    o->unnamed = false;
    int out = NameTemp(o->dir_fd, o->base, o->replaces ? 0600 : 0666, -1);
    if (out < 0) {
        NoteFailure(FileCall::kWrite, errno);
        close(Fd(staged));
        return -1;
    }
    DiskFile target{out, true, -1};
    int64_t copied = 0;
    const bool done = CopyWholeFile(staged, &target, &copied) == CopyResult::kDone;
    close(Fd(staged));
    if (done) return out;
    close(out);
    return -1;
}

}  // namespace

FinishResult FinishOutput(DiskFile* file) {
    ForgetCloneSource();
    Output& o = g_output;
    int fd = Fd(file);
    bool kept = true;
    if (o.copy_over) {
        kept = CopyOver(o, file);
        close(fd);
        ForgetEditMarks();
        ForgetTemp();
        return kept ? FinishResult::kDone : FinishResult::kCannotWrite;
    }
    if (o.staged) {
        ForgetEditMarks();
        fd = CopyStaged(&o, file);
        if (fd < 0) {
            ForgetTemp();
            return FinishResult::kCannotWrite;
        }
    }
    if (o.replaces) kept = KeepMetadata(o, fd);
    // A file that replaces another is on the disk before the rename, so a
    // power loss leaves the old file or the new one, not an empty one.
    DiskFile named{fd, true, -1};  // the staged file's copy, or file itself
    if (kept && o.replaces) kept = SyncDiskFile(&named);
    if (kept && !o.replaces) StartWriteback(fd);
    ForgetEditMarks();
    bool linked = false;
    if (kept && o.unnamed && !o.replaces) {
        // A new output: its name given straight, no temporary name at all.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        linked = linkat(AT_FDCWD, self, o.dir_fd, o.base.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (!linked && errno != EEXIST) {
            NoteFailure(FileCall::kWrite, errno);
            close(fd);
            ForgetTemp();
            return FinishResult::kCannotCreate;
        }
    }
    // Made meanwhile by another run, or replaced: through a temporary name.
    if (kept && o.unnamed && !linked && NameTemp(o.dir_fd, o.base, 0, fd) < 0) {
        NoteFailure(FileCall::kWrite, errno);
        close(fd);
        ForgetTemp();
        return FinishResult::kCannotCreate;
    }
    if (close(fd) != 0 && kept) {
        NoteFailure(FileCall::kWrite, errno);
        kept = false;
    }
    if (!kept) {
        if (linked) unlinkat(o.dir_fd, o.base.c_str(), 0);  // this run's own new file
        ForgetTemp();
        return FinishResult::kCannotWrite;
    }
    if (linked) {
        ForgetTemp();
        return FinishResult::kDone;
    }
    sigset_t before;
    HoldEndSignals(&before);
    bool renamed = renameat(o.temp_dir_fd, g_temp_base, o.dir_fd, o.base.c_str()) == 0;
    if (renamed) g_temp_made = 0;
    if (!renamed) NoteFailure(FileCall::kWrite, errno);
    ReleaseEndSignals(&before);
    ForgetTemp();
    return renamed ? FinishResult::kDone : FinishResult::kCannotCreate;
}

void AbandonOutput(DiskFile* file) {
    ForgetCloneSource();
    ForgetEditMarks();
    close(Fd(file));
    ForgetTemp();
}
