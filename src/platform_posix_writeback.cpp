// The output's writeback on btrfs. Each stretch that the walk edits in a
// cloned file holds a reservation of metadata space until it is written back
// (256 KiB each: the 256 MiB bench megawad's 36 levels make 178, 45 MiB of a
// 1 GiB image's 51). When those leave little unreserved, the transaction
// that gives the output its name first writes the stretches back itself,
// one after another, and waits: 10 ms. So once the walk's stretches would
// leave less than an eighth of the space that was left when it began, the
// writeback of the oldest is started, as many as free a quarter of the
// space: 0.8 ms where all of them took 2.5, and early enough that it has
// ended when the name is given (0.05 ms). Started only just before the
// name, it sometimes had not, and the name waited 10 ms all the same.
//
// A stretch left unwritten keeps its reservation until the flusher writes
// it or the file is deleted; but a file deleted while a writeback is under
// way is let go only at the file system's next commit, and its stretches
// with it. So if the name would still find less than an eighth left, a run
// that began with half the space or more writes back enough of the oldest
// stretches, and one that began with less (a conversion made and deleted
// just before, in a benchmark's loop) all of them. With space enough (a
// large file system) nothing is started: it would only cost.
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__) && !defined(LUMPORT_PORTABLE_POSIX)
#include <linux/btrfs.h>  // BTRFS_IOC_FS_INFO
#include <linux/magic.h>  // BTRFS_SUPER_MAGIC
#include <sys/ioctl.h>
#include <sys/vfs.h>
#define LUMPORT_BTRFS_WRITEBACK 1
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform.h"
#include "platform_posix.h"

namespace {

// The metadata space of a btrfs file system.
struct MetadataSpace {
    uint64_t total = 0;     // 0: not btrfs, or its figures could not be read
    uint64_t left = 0;      // neither used nor reserved
    uint64_t per_edit = 0;  // what one edited stretch reserves: 16 tree nodes
};

// Where the stretches lie: after some of the lumps edited, how many
// stretches the clone had and the end of the lumps edited until then. Past
// kMarks, every other mark is dropped and marks are taken half as often.
constexpr std::size_t kMarks = 64;

struct EditMarks {
    bool started = false;
    MetadataSpace before;  // when the first lump was edited
    int64_t stretches[kMarks];
    int64_t end[kMarks];
    std::size_t count = 0;
    int64_t every = 1;  // lumps per mark
    int64_t since = 0;  // lumps since the last mark
    int64_t end_so_far = 0;
    int64_t freed = 0;      // stretches whose writeback was started during the walk
    int64_t freed_end = 0;  // the end of the lumps they lie in
};

EditMarks g_marks;

#if defined(LUMPORT_BTRFS_WRITEBACK)
// A number from a file of /sys, or 0.
uint64_t SysNumber(const std::string& path) {
    char text[32] = {};
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 ? std::strtoull(text, nullptr, 10) : 0;
}

// The metadata space of the file system that fd is on, from its /sys figures.
MetadataSpace ReadMetadataSpace(int fd) {
    MetadataSpace m;
    struct statfs fs;
    struct btrfs_ioctl_fs_info_args info {};
    if (fstatfs(fd, &fs) != 0 || fs.f_type != BTRFS_SUPER_MAGIC ||
        ioctl(fd, BTRFS_IOC_FS_INFO, &info) != 0)
        return m;
    char uuid[40];
    const unsigned char* u = info.fsid;
    std::snprintf(uuid, sizeof uuid,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0],
                  u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13],
                  u[14], u[15]);
    const std::string at = std::string("/sys/fs/btrfs/") + uuid + "/allocation/metadata/";
    uint64_t taken = 0;
    for (const char* part :
         {"bytes_used", "bytes_may_use", "bytes_reserved", "bytes_pinned", "bytes_readonly"})
        taken += SysNumber(at + part);
    m.total = SysNumber(at + "total_bytes");
    m.left = taken < m.total ? m.total - taken : 0;
    m.per_edit = uint64_t{info.nodesize} * 16;
    return m;
}
#else
MetadataSpace ReadMetadataSpace(int) { return MetadataSpace{}; }
#endif

// The first mark after which the clone had at least wanted stretches, or
// kMarks when there is none.
std::size_t MarkReaching(int64_t wanted) {
    const EditMarks& m = g_marks;
    std::size_t i = 0;
    while (i < m.count && m.stretches[i] < wanted) ++i;
    return i < m.count ? i : kMarks;
}

// Starts the writeback of [from, to) of the file (to 0: its end).
void WriteBack(int fd, int64_t from, int64_t to) {
    if (to > 0 && to <= from) return;
#if defined(LUMPORT_BTRFS_WRITEBACK)
    (void)sync_file_range(fd, from, to > 0 ? to - from : 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)from, (void)to;
#endif
}

}  // namespace

void LumpEdited(DiskFile* file, int64_t offset, int64_t bytes) {
    EditMarks& m = g_marks;
    const int64_t stretches = CloneStretches();
    if (stretches < 0) return;  // no clone: the copy wrote every page
    if (!m.started) {
        m.started = true;
        m.before = ReadMetadataSpace(Fd(file));
    }
    if (m.before.total == 0) return;
    m.end_so_far = std::max(m.end_so_far, offset + bytes);
    if (++m.since < m.every) return;
    m.since = 0;
    if (m.count == kMarks) {
        for (std::size_t i = 0; i < kMarks / 2; ++i) {
            m.stretches[i] = m.stretches[2 * i + 1];
            m.end[i] = m.end[2 * i + 1];
        }
        m.count = kMarks / 2;
        m.every *= 2;
    }
    m.stretches[m.count] = stretches;
    m.end[m.count] = m.end_so_far;
    ++m.count;
    // The writeback of the oldest stretches, a quarter of the space's worth,
    // once those not written back would leave less than an eighth.
    const MetadataSpace& b = m.before;
    if (b.per_edit == 0 || b.left < b.total / 2 ||
        static_cast<uint64_t>(stretches - m.freed) * b.per_edit + b.total / 8 <= b.left)
        return;
    const std::size_t i = MarkReaching(m.freed + static_cast<int64_t>(b.total / 4 / b.per_edit));
    const int64_t end = i < kMarks ? m.end[i] : m.end_so_far;
    WriteBack(Fd(file), m.freed_end, end);
    m.freed = i < kMarks ? m.stretches[i] : stretches;
    m.freed_end = end;
}

void ForgetEditMarks() { g_marks = EditMarks{}; }

void StartWriteback(int fd) {
    const MetadataSpace m = ReadMetadataSpace(fd);
    if (m.total == 0 || m.per_edit == 0 || m.left >= m.total / 8) return;
    const EditMarks& marks = g_marks;
    int64_t end = 0;
    if (marks.before.left >= marks.before.total / 2) {
        const std::size_t i = MarkReaching(
            marks.freed + static_cast<int64_t>((m.total / 4 - m.left) / m.per_edit) + 1);
        if (i < kMarks) end = marks.end[i];
    }
    WriteBack(fd, marks.freed_end, end);
}
