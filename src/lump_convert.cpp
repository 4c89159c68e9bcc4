#include "lump_convert.h"

#include <algorithm>
#include <cstddef>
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

// The bytes of a block that edits touched: [first, end), empty when first >= end.
struct Dirty {
    std::size_t first = SIZE_MAX;
    std::size_t end = 0;
};

void MarkDirty(Dirty& d, std::size_t offset, std::size_t size) {
    d.first = std::min(d.first, offset);
    d.end = std::max(d.end, offset + size);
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
        for (std::size_t r = 0; r < bytes; r += sizeof(R)) edit(block + r, r, dirty);
        if (dirty.first < dirty.end &&
            !WriteAt(wad, block + dirty.first, dirty.end - dirty.first, offset + static_cast<int64_t>(dirty.first))) {
            status = 1;
            break;
        }
        done += static_cast<int32_t>(records);
    }
    return status;
}

// Renames the name fields of every record through ChgWord, each field looked
// up with its own value as read, then ends the lump's progress line.
template <typename R, std::size_t N>
int ConvertNames(DiskFile* wad, int32_t start, int32_t entries, const std::size_t (&fields)[N]) {
    Messages* messages = &g_messages;
    int status = EditRecords<R>(wad, start, entries, [&](unsigned char* record, std::size_t at, Dirty& dirty) {
        for (std::size_t field : fields) {
            const MappingStruct* pair = PatchName(reinterpret_cast<char*>(record + field), ChgWordIndex);
            if (!pair) continue;
            MarkDirty(dirty, at + field, kNameSize);
            AddMessage(*messages, static_cast<std::size_t>(pair - ChgWordIndex.table));
        }
    });
    FlushMessages(*messages);
    std::printf("\r\n");
    return status;
}

constexpr std::size_t kSideDefFields[] = {offsetof(SideDef, tex1), offsetof(SideDef, tex2),
                                          offsetof(SideDef, tex3)};
constexpr std::size_t kSectorFields[] = {offsetof(Sector, floort), offsetof(Sector, ceilt)};

}  // namespace

int ConvertSideDefs(DiskFile* wad, int32_t start, int32_t entries) {
    return ConvertNames<SideDef>(wad, start, entries, kSideDefFields);
}

int ConvertSectors(DiskFile* wad, int32_t start, int32_t entries) {
    return ConvertNames<Sector>(wad, start, entries, kSectorFields);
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
