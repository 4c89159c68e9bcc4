#include "lump_convert.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "name_index.h"
#include "platform.h"
#include "pwad_layout.h"

namespace {

// Records are read, edited and written back a block at a time, rather than
// a few system calls per edited field. An edit never reaches past its own
// record, so editing a block at once gives the bytes record-by-record edits
// give, and blocks can be edited in any order, or at once. The buffers are
// fixed: the converters run one at a time, and their memory stays the same
// whatever the input.

// Rename messages are collected and printed a block at a time.
struct Messages {
    char text[kBlockBytes];
    std::size_t used = 0;
};

Messages g_messages;

void FlushMessages(Messages& m) {
    if (m.used > 0) std::fwrite(m.text, 1, m.used, stdout);
    m.used = 0;
}

// Adds the progress message of pair, made when the index was built.
void AddMessage(Messages& m, std::size_t pair) {
    if (m.used + kProgressMessageSize > sizeof m.text) FlushMessages(m);
    std::memcpy(m.text + m.used, ChgWordIndex.progress[pair], kProgressMessageSize);
    m.used += kProgressMessageSize;
}

// The file system's pages that edits touched in a block, one bit each from
// the page the block starts in. Only those are written back: on btrfs and
// XFS the output shares the input's blocks, and writing a page, even with
// its own bytes, gives the output a copy of it.
constexpr int64_t kPageBytes = 4096;
constexpr std::size_t kBlockPages =
    kBlockBytes / kPageBytes + 1;  // a block need not start on a page
static_assert(kBlockPages <= 32);

struct Dirty {
    std::size_t lead = 0;  // the block's offset within its first page
    uint32_t pages = 0;
};

void MarkDirty(Dirty& d, std::size_t offset, std::size_t size) {
    std::size_t first = (d.lead + offset) / kPageBytes;
    std::size_t last = (d.lead + offset + size - 1) / kPageBytes;
    d.pages |= (uint32_t{2} << last) - (uint32_t{1} << first);
}

// Writes back each run of touched pages of block, which holds bytes bytes
// from offset; false when a write fails.
bool WriteDirty(DiskFile* wad, const unsigned char* block, std::size_t bytes, int64_t offset,
                const Dirty& d) {
    for (uint32_t pages = d.pages; pages != 0;) {
        int first = std::countr_zero(pages);
        int end = first + std::countr_one(pages >> first);
        pages &= end < 32 ? ~((uint32_t{1} << end) - 1) : 0;
        std::size_t from = static_cast<std::size_t>(first) * kPageBytes;
        std::size_t to = std::min(static_cast<std::size_t>(end) * kPageBytes - d.lead, bytes);
        from = from > d.lead ? from - d.lead : 0;
        if (!WriteAt(wad, block + from, to - from, offset + static_cast<int64_t>(from)))
            return false;
    }
    return true;
}

// Walks records [from, to) of the lump at start in blocks: reads each block
// into block, lets edit change it (edit reports the bytes it changed), writes
// back what changed and then calls written(), so that the caller keeps only
// what reached the file. Returns 0, or 1 when a block could not be read or
// written.
template <typename R, typename Edit, typename Written>
int EditRecords(DiskFile* wad, int32_t start, int32_t from, int32_t to, unsigned char* block,
                Edit edit, Written written) {
    constexpr std::size_t kBlockRecords = kBlockBytes / sizeof(R);
    for (int32_t done = from; done < to;) {
        std::size_t records = std::min(static_cast<std::size_t>(to - done), kBlockRecords);
        std::size_t bytes = records * sizeof(R);
        int64_t offset = int64_t{start} + int64_t{done} * static_cast<int64_t>(sizeof(R));
        if (!ReadAt(wad, block, bytes, offset)) return 1;
        Dirty dirty;
        dirty.lead = static_cast<std::size_t>(offset % kPageBytes);
        for (std::size_t r = 0; r < bytes; r += sizeof(R)) edit(block + r, r, dirty);
        if (dirty.pages != 0 && !WriteDirty(wad, block, bytes, offset, dirty)) return 1;
        written();
        done += static_cast<int32_t>(records);
    }
    return 0;
}

// EditRecords for records no other task edits beside them: each block is
// whole pages, read with ReadClonedAt and written back a whole touched page
// at a time, for a write of part of a page that is not in memory makes the
// system read the rest from the disk first, a page at a time. A record
// that runs into the block's last page ends the block there; that page
// starts the next block and is read again, as written.
template <typename R, typename Edit, typename Written>
int EditPages(DiskFile* wad, int32_t start, int32_t from, int32_t to, unsigned char* block,
              Edit edit, Written written) {
    constexpr int64_t kSize = static_cast<int64_t>(sizeof(R));
    static_assert(kBlockBytes % kPageBytes == 0);
    int64_t file_size = 0;
    if (!DiskFileSize(wad, &file_size))
        return EditRecords<R>(wad, start, from, to, block, edit, written);
    int64_t at = int64_t{start} + int64_t{from} * kSize;
    const int64_t end = int64_t{start} + int64_t{to} * kSize;
    while (at < end) {
        const int64_t page = at / kPageBytes * kPageBytes;
        const int64_t records_end =
            std::min(end, at + (page + static_cast<int64_t>(kBlockBytes) - at) / kSize * kSize);
        // The pages the records lie in, as far as the file goes.
        const int64_t read_end =
            std::max(records_end,
                     std::min(file_size, (records_end + kPageBytes - 1) / kPageBytes * kPageBytes));
        const std::size_t bytes = static_cast<std::size_t>(read_end - page);
        if (!ReadClonedAt(wad, block, bytes, page)) return 1;
        Dirty dirty;
        for (int64_t r = at - page; r < records_end - page; r += kSize)
            edit(block + r, static_cast<std::size_t>(r), dirty);
        if (dirty.pages != 0 && !WriteDirty(wad, block, bytes, page, dirty)) return 1;
        written();
        at = records_end;
    }
    return 0;
}

// The lookups cost as much as the copy on a megawad of many names, so a
// lump's blocks are shared out over up to kMaxTasks threads, a round of
// consecutive blocks at a time. Each task keeps the positions of the pairs it
// renamed by, in field order, and the messages are printed from them in block
// order afterwards: standard output is what one thread would print.
constexpr int32_t kTaskBlocks = 8;     // at most, per task and round
constexpr int32_t kMinTaskBlocks = 4;  // at least: a thread costs about what a few blocks do
constexpr std::size_t kMaxBlockRenames = kBlockBytes / kNameSize;  // fields do not overlap

struct Task {
    unsigned char block[kBlockBytes];
    int16_t renames[kTaskBlocks * kMaxBlockRenames];
    std::size_t count;  // renames recorded, of blocks written and the block being edited
    std::size_t kept;   // renames of the blocks written: the messages that are printed
    int status;
    NameMemo memo;  // one per thread: it changes with every lookup it cannot answer
};

Task g_tasks[kMaxTasks];

// One round of a lump: task i edits records [first + i * per, first + (i + 1) * per) below end.
struct Round {
    DiskFile* wad;
    int32_t start;
    int32_t first;
    int32_t per;
    int32_t end;
    bool alone;  // one task: its pages are its own
};

template <typename R, std::size_t... kFields>
void RenameTask(void* context, int i) {
    const Round& round = *static_cast<const Round*>(context);
    Task& task = g_tasks[i];
    task.count = 0;
    task.kept = 0;
    ReadyMemo(ChgWordIndex, &task.memo);
    int32_t from = round.first + i * round.per;
    int32_t to = std::min(round.end, from + round.per);
    auto edit = [&](unsigned char* record, std::size_t at, Dirty& dirty) {
        // The fields are template arguments, so each record's lookups are unrolled.
        auto rename = [&](std::size_t field) {
            const MappingStruct* pair =
                PatchName(reinterpret_cast<char*>(record + field), ChgWordIndex, &task.memo);
            if (!pair) return;
            MarkDirty(dirty, at + field, kNameSize);
            task.renames[task.count++] = static_cast<int16_t>(pair - ChgWordIndex.table);
        };
        (rename(kFields), ...);
    };
    auto written = [&] { task.kept = task.count; };
    task.status = round.alone
                      ? EditPages<R>(round.wad, round.start, from, to, task.block, edit, written)
                      : EditRecords<R>(round.wad, round.start, from, to, task.block, edit, written);
}

// Renames the name fields of every record through ChgWord, each field looked
// up with its own value as read, then ends the lump's progress line.
template <typename R, std::size_t... kFields>
int ConvertNames(DiskFile* wad, int32_t start, int32_t entries) {
    constexpr int32_t kBlockRecords = static_cast<int32_t>(kBlockBytes / sizeof(R));
    Messages& messages = g_messages;
    int32_t max_tasks = TasksFor(wad);
    // No task gets more than kTaskBlocks, the room of its rename list.
    int32_t round_records = max_tasks * kTaskBlocks * kBlockRecords;
    int status = 0;
    for (int32_t first = 0; first < entries && status == 0;
         first += std::min(round_records, entries - first)) {
        int32_t records = std::min(round_records, entries - first);
        int32_t blocks = (records + kBlockRecords - 1) / kBlockRecords;
        int32_t tasks = std::clamp(blocks / kMinTaskBlocks, int32_t{1}, max_tasks);
        int32_t per_task = (blocks + tasks - 1) / tasks;
        Round round{wad, start, first, per_task * kBlockRecords, first + records, tasks == 1};
        RunTasks(RenameTask<R, kFields...>, &round, static_cast<int>(tasks));
        // A failed block ends the messages where one thread would have
        // stopped, with the last block written: what is printed is on disk
        // up to there (the other tasks of its round may have edited theirs).
        for (int i = 0; i < tasks && status == 0; ++i) {
            const Task& task = g_tasks[i];
            for (std::size_t k = 0; k < task.kept; ++k)
                AddMessage(messages, static_cast<std::size_t>(task.renames[k]));
            status = task.status;
        }
    }
    FlushMessages(messages);
    std::printf("\r\n");
    if (status == 0) LumpEdited(wad, start, int64_t{entries} * static_cast<int64_t>(sizeof(R)));
    return status;
}

}  // namespace

int ConvertSideDefs(DiskFile* wad, int32_t start, int32_t entries) {
    return ConvertNames<SideDef, offsetof(SideDef, tex1), offsetof(SideDef, tex2),
                        offsetof(SideDef, tex3)>(wad, start, entries);
}

int ConvertSectors(DiskFile* wad, int32_t start, int32_t entries) {
    return ConvertNames<Sector, offsetof(Sector, floort), offsetof(Sector, ceilt)>(wad, start,
                                                                                   entries);
}

int ConvertThings(DiskFile* wad, int32_t start, int32_t entries) {
    constexpr std::size_t kType = offsetof(Thing, type);
    long s = 0;       // Shotguns of the blocks written: the count printed
    long edited = 0;  // and of the block being edited
    int status = EditPages<Thing>(
        wad, start, 0, entries, g_tasks[0].block,
        [&](unsigned char* ThingI, std::size_t at, Dirty& dirty) {
            if (ReadLe16(ThingI + kType) != kShotgun) return;
            ThingI[kType] = kSuperShotgun & 0xff;
            ThingI[kType + 1] = kSuperShotgun >> 8;
            MarkDirty(dirty, at + kType, 2);
            ++edited;
        },
        [&] { s = edited; });
    std::printf("converting...   %ld Shotguns\r\n", s);
    if (status == 0) LumpEdited(wad, start, int64_t{entries} * static_cast<int64_t>(sizeof(Thing)));
    return status;
}
