#include "lump_convert.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver_platform.h"
#include "name_index.h"
#include "pwad_layout.h"

namespace {

// Records are read, edited and written back a block at a time, rather than
// a few system calls per edited field. An edit never reaches past its own
// record, so editing a block at once gives the bytes record-by-record edits
// give. The buffers are fixed: the converters run one at a time, and their
// memory stays the same whatever the input.

// Rename messages are collected and printed a block at a time.
struct Messages {
    char text[kBlockBytes];
    std::size_t used = 0;
};

Messages g_messages;
unsigned char g_block[kBlockBytes];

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
constexpr std::size_t kBlockPages = kBlockBytes / kPageBytes + 1;  // a block need not start on a page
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
bool WriteDirty(DiskFile* wad, const unsigned char* block, std::size_t bytes, int64_t offset, const Dirty& d) {
    for (uint32_t pages = d.pages; pages != 0;) {
        int first = std::countr_zero(pages);
        int end = first + std::countr_one(pages >> first);
        pages &= end < 32 ? ~((uint32_t{1} << end) - 1) : 0;
        std::size_t from = static_cast<std::size_t>(first) * kPageBytes;
        std::size_t to = std::min(static_cast<std::size_t>(end) * kPageBytes - d.lead, bytes);
        from = from > d.lead ? from - d.lead : 0;
        if (!WriteAt(wad, block + from, to - from, offset + static_cast<int64_t>(from))) return false;
    }
    return true;
}

// Walks the records of a lump in blocks: reads each block, lets edit change
// it (edit reports the bytes it changed) and writes back what changed.
// Returns 0, or 1 when a block could not be read or written.
template <typename R, typename Edit>
int EditRecords(DiskFile* wad, int32_t start, int32_t entries, Edit edit) {
    constexpr std::size_t kBlockRecords = kBlockBytes / sizeof(R);
    unsigned char* block = g_block;
    int status = 0;
    for (int32_t done = 0; done < entries;) {
        std::size_t records = std::min(static_cast<std::size_t>(entries - done), kBlockRecords);
        std::size_t bytes = records * sizeof(R);
        int64_t offset = int64_t{start} + int64_t{done} * static_cast<int64_t>(sizeof(R));
        if (!ReadAt(wad, block, bytes, offset)) {
            status = 1;
            break;
        }
        Dirty dirty;
        dirty.lead = static_cast<std::size_t>(offset % kPageBytes);
        for (std::size_t r = 0; r < bytes; r += sizeof(R)) edit(block + r, r, dirty);
        if (dirty.pages != 0 && !WriteDirty(wad, block, bytes, offset, dirty)) {
            status = 1;
            break;
        }
        done += static_cast<int32_t>(records);
    }
    return status;
}

// Renames the name fields of every record through ChgWord, each field looked
// up with its own value as read, then ends the lump's progress line. The
// fields are template arguments, so each record's lookups are unrolled.
template <typename R, std::size_t... kFields>
int ConvertNames(DiskFile* wad, int32_t start, int32_t entries) {
    Messages* messages = &g_messages;
    int status = EditRecords<R>(wad, start, entries, [&](unsigned char* record, std::size_t at, Dirty& dirty) {
        auto rename = [&](std::size_t field) {
            const MappingStruct* pair = PatchName(reinterpret_cast<char*>(record + field), ChgWordIndex);
            if (!pair) return;
            MarkDirty(dirty, at + field, kNameSize);
            AddMessage(*messages, static_cast<std::size_t>(pair - ChgWordIndex.table));
        };
        (rename(kFields), ...);
    });
    FlushMessages(*messages);
    std::printf("\r\n");
    return status;
}

}  // namespace

int ConvertSideDefs(DiskFile* wad, int32_t start, int32_t entries) {
    return ConvertNames<SideDef, offsetof(SideDef, tex1), offsetof(SideDef, tex2), offsetof(SideDef, tex3)>(
        wad, start, entries);
}

int ConvertSectors(DiskFile* wad, int32_t start, int32_t entries) {
    return ConvertNames<Sector, offsetof(Sector, floort), offsetof(Sector, ceilt)>(wad, start, entries);
}

int ConvertThings(DiskFile* wad, int32_t start, int32_t entries) {
    constexpr std::size_t kType = offsetof(Thing, type);
    long s = 0;
    int status = EditRecords<Thing>(wad, start, entries, [&](unsigned char* ThingI, std::size_t at, Dirty& dirty) {
        if (ReadLe16(ThingI + kType) != kShotgun) return;
        ThingI[kType] = kSuperShotgun & 0xff;
        ThingI[kType + 1] = kSuperShotgun >> 8;
        MarkDirty(dirty, at + kType, 2);
        ++s;
    });
    std::printf("converting...   %ld Shotguns\r\n", s);
    return status;
}
