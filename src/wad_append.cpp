#include "wad_append.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "name_fold.h"
#include "name_table.h"
#include "pwad_layout.h"

namespace {

struct Layout {
    const WadDirectory* dir;
    const NewLump* lumps;
    int count;
    const uint64_t* drop;  // the keys of the names left out
    int drop_count;
    EntryRenames renames;
    // Owned by AppendLumps, which frees it once the directory is written.
    int64_t* at;  // per lump: where its bytes go
};

bool Dropped(const Layout& l, int32_t entry, const char* field) {
    if (l.renames.name_of && l.renames.name_of(l.renames.context, entry, field) == kLeaveOut)
        return true;
    if (l.drop_count == 0) return false;
    const uint64_t key = FoldedKey(field);
    for (int k = 0; k < l.drop_count; ++k)
        if (key == l.drop[k]) return true;
    return false;
}

void PointAt(directory* e, int64_t at, int64_t size) {
    // AppendLumps has checked that the file stays below 2 GiB.
    WriteLe32(e->start, static_cast<int32_t>(at));
    WriteLe32(e->length, static_cast<int32_t>(size));
}

// Fills the rest of the field with zeros; a name of the full 8 characters has no terminator.
void PutName(directory* e, const char* name) {
    std::memset(e->name, 0, kNameSize);
    std::memcpy(e->name, name, strnlen(name, kNameSize));
}

// The new directory's entries, counted without writing it: one pass over
// dir when entries are dropped, none otherwise. Returns false when a block
// cannot be read (not printed).
bool CountEntries(const Layout& l, int64_t* entries) {
    int64_t n = l.dir->count;
    for (int k = 0; k < l.count; ++k)
        n += l.lumps[k].replaces < 0 && l.lumps[k].before >= 0 && l.lumps[k].before <= l.dir->count;
    if ((l.drop_count > 0 || l.renames.name_of) &&
        ForEachEntry(*l.dir, 0, [&](int32_t i, const directory& raw) {
            n -= Dropped(l, i, raw.name);
            return 0;
        }) == kEntriesUnread)
        return false;
    *entries = n;
    return true;
}

// The new directory, written from dir_at on a block at a time as dir is
// read. Returns 0, 1 when a write failed, or kEntriesUnread.
int WriteDirectory(const Layout& l, DiskFile* out, int64_t dir_at) {
    static directory block[kEntriesPerBlock];
    int32_t used = 0;
    int64_t at = dir_at;
    auto put = [&](const directory& e) {
        block[used++] = e;
        if (used < kEntriesPerBlock) return true;
        used = 0;
        bool written = WriteAt(out, block, sizeof block, at);
        at += int64_t{sizeof block};
        return written;
    };
    auto put_new = [&](int32_t before) {
        for (int k = 0; k < l.count; ++k) {
            const NewLump& lump = l.lumps[k];
            if (lump.replaces >= 0 || lump.before != before) continue;
            directory e;
            std::memset(&e, 0, sizeof e);
            PutName(&e, lump.name);
            PointAt(&e, l.at[k], lump.size);
            if (!put(e)) return false;
        }
        return true;
    };
    int status = ForEachEntry(*l.dir, 0, [&](int32_t i, const directory& raw) {
        if (!put_new(i)) return 1;
        if (Dropped(l, i, raw.name)) return 0;
        directory e = raw;
        for (int k = 0; k < l.count; ++k)
            if (l.lumps[k].replaces == i) PointAt(&e, l.at[k], l.lumps[k].size);
        if (l.renames.name_of)
            if (const char* name = l.renames.name_of(l.renames.context, i, raw.name))
                PutName(&e, name);
        return put(e) ? 0 : 1;
    });
    if (status == 0 && !put_new(l.dir->count)) status = 1;
    if (status == 0 && used > 0 &&
        !WriteAt(out, block, static_cast<std::size_t>(used) * sizeof(directory), at))
        status = 1;
    return status;
}

const char* NameFromTable(const void* context, int32_t entry, const char*) {
    const EntryNameTable& t = *static_cast<const EntryNameTable*>(context);
    const char* name = nullptr;
    for (int k = 0; k < t.count; ++k)
        if (t.items[k].entry == entry) name = t.items[k].name;  // the last given wins
    return name;
}

// AppendLumps once its arrays are had: at (count) and drop_keys
// (drop_count), which the caller frees on every path.
int AppendInto(const WadDirectory& dir, DiskFile* out, const char* output, const NewLump* lumps,
               int count, const char* const* drop, int drop_count, EntryRenames renames,
               const char* for_what, int64_t* at, uint64_t* drop_keys) {
    const int64_t size = dir.size;
    int64_t dir_at = size;
    for (int k = 0; k < count; ++k) {
        at[k] = dir_at;
        dir_at += lumps[k].size;
    }
    for (int k = 0; k < drop_count; ++k) drop_keys[k] = KeyOf(drop[k]);
    Layout layout{&dir, lumps, count, drop_keys, drop_count, renames, at};
    int64_t entries = 0;
    if (!CountEntries(layout, &entries)) {
        PrintCannotRead(dir);
        return 1;
    }
    if (dir_at + entries * int64_t{sizeof(directory)} > INT32_MAX) {
        std::printf("\r\nError:  %s would pass 2 GiB with %s: a PWAD's offsets stop there\r\n",
                    output, for_what);
        return 1;
    }
    wad_header converted;
    if (!ReadAt(out, &converted, sizeof converted, 0)) {
        PrintFileError(output);
        return 1;
    }
    wad_header merged = converted;
    WriteLe32(merged.num_entries, static_cast<int32_t>(entries));
    WriteLe32(merged.dir_start, static_cast<int32_t>(dir_at));
    bool written = true;
    for (int k = 0; k < count && written; ++k)
        written = WriteAt(out, lumps[k].bytes, static_cast<std::size_t>(lumps[k].size), at[k]);
    int status = written ? WriteDirectory(layout, out, dir_at) : 1;
    // The header last, once what it points at is on the disk: until then the
    // file reads as converted, also after a power loss.
    if (status == 0 && !(SyncDiskFile(out) && WriteAt(out, &merged, sizeof merged, 0))) status = 1;
    if (status == 0) return 0;
    // Told before the clean-up, which may fail too.
    if (status == kEntriesUnread)
        PrintCannotRead(dir);
    else
        PrintFileError(output);
    (void)WriteAt(out, &converted, sizeof converted, 0);
    (void)TruncateDiskFile(out, size);
    return 1;
}

}  // namespace

// Keeps only the pointer: the table must outlive the AppendLumps call that uses the result.
EntryRenames RenamesFrom(const EntryNameTable* table) { return EntryRenames{NameFromTable, table}; }

int AppendLumps(const WadDirectory& dir, DiskFile* out, const char* output, const NewLump* lumps,
                int count, const char* const* drop, int drop_count, EntryRenames renames,
                const char* for_what) {
    int64_t* at = static_cast<int64_t*>(CheckedArray(count, sizeof *at));
    uint64_t* drop_keys = static_cast<uint64_t*>(CheckedArray(drop_count, sizeof *drop_keys));
    const int status = at && drop_keys ? AppendInto(dir, out, output, lumps, count, drop,
                                                    drop_count, renames, for_what, at, drop_keys)
                                       : 1;
    std::free(at);
    std::free(drop_keys);
    return status;
}
