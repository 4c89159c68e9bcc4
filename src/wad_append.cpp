#include "wad_append.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "name_table.h"
#include "name_fold.h"
#include "pwad_layout.h"

namespace {

struct Layout {
    const WadDirectory* dir;
    const NewLump* lumps;
    int count;
    const char* const* drop;
    int drop_count;
    const EntryName* renames;
    int rename_count;
    int64_t* at;  // per lump: where its bytes go
};

bool Dropped(const Layout& l, int32_t i) {
    for (int k = 0; k < l.drop_count; ++k)
        if (FieldIs(l.dir->entries[i].name, l.drop[k])) return true;
    return false;
}

void PointAt(directory* e, int64_t at, int64_t size) {
    // AppendLumps has checked that the file stays below 2 GiB.
    WriteLe32(e->start, static_cast<int32_t>(at));
    WriteLe32(e->length, static_cast<int32_t>(size));
}

// Fills out (nullptr: counts only) with the new directory; returns its entries.
int64_t LayOut(const Layout& l, directory* out) {
    int64_t n = 0;
    auto put_new = [&](int32_t before) {
        for (int k = 0; k < l.count; ++k) {
            const NewLump& lump = l.lumps[k];
            if (lump.replaces >= 0 || lump.before != before) continue;
            if (out) {
                directory& e = out[n];
                std::memset(&e, 0, sizeof e);
                std::memcpy(e.name, lump.name, strnlen(lump.name, kNameSize));
                PointAt(&e, l.at[k], lump.size);
            }
            ++n;
        }
    };
    for (int32_t i = 0; i < l.dir->count; ++i) {
        put_new(i);
        if (Dropped(l, i)) continue;
        if (out) {
            out[n] = l.dir->entries[i];
            for (int k = 0; k < l.count; ++k)
                if (l.lumps[k].replaces == i) PointAt(&out[n], l.at[k], l.lumps[k].size);
            for (int k = 0; k < l.rename_count; ++k) {
                if (l.renames[k].entry != i) continue;
                std::memset(out[n].name, 0, kNameSize);
                std::memcpy(out[n].name, l.renames[k].name, strnlen(l.renames[k].name, kNameSize));
            }
        }
        ++n;
    }
    put_new(l.dir->count);
    return n;
}

}  // namespace

int AppendLumps(const WadDirectory& dir, DiskFile* out, const char* output, const NewLump* lumps,
                int count, const char* const* drop, int drop_count, const EntryName* renames,
                int rename_count, const char* for_what) {
    const int64_t size = dir.size;
    int64_t* at = static_cast<int64_t*>(CheckedArray(count, sizeof *at));
    if (!at) return 1;
    int64_t dir_at = size;
    for (int k = 0; k < count; ++k) {
        at[k] = dir_at;
        dir_at += lumps[k].size;
    }
    Layout layout{&dir, lumps, count, drop, drop_count, renames, rename_count, at};
    int64_t entries = LayOut(layout, nullptr);
    if (dir_at + entries * int64_t{sizeof(directory)} > INT32_MAX) {
        std::free(at);
        std::printf("\r\nError:  %s would pass 2 GiB with %s: a PWAD's offsets stop there\r\n",
                    output, for_what);
        return 1;
    }
    directory* out_dir = static_cast<directory*>(CheckedArray(entries, sizeof(directory)));
    wad_header converted;
    bool read = out_dir && ReadAt(out, &converted, sizeof converted, 0);
    if (!read) {
        if (out_dir) PrintFileError(output);
        std::free(out_dir);
        std::free(at);
        return 1;
    }
    LayOut(layout, out_dir);
    wad_header merged = converted;
    WriteLe32(merged.num_entries, static_cast<int32_t>(entries));
    WriteLe32(merged.dir_start, static_cast<int32_t>(dir_at));
    bool written = true;
    for (int k = 0; k < count && written; ++k)
        written = WriteAt(out, lumps[k].bytes, static_cast<std::size_t>(lumps[k].size), at[k]);
    // The header last, once what it points at is on the disk: until then the
    // file reads as converted, also after a power loss.
    written =
        written &&
        WriteAt(out, out_dir, static_cast<std::size_t>(entries) * sizeof(directory), dir_at) &&
        SyncDiskFile(out) && WriteAt(out, &merged, sizeof merged, 0);
    std::free(out_dir);
    std::free(at);
    if (!written) {
        PrintFileError(output);  // before the clean-up, which may fail too
        (void)WriteAt(out, &converted, sizeof converted, 0);
        (void)TruncateDiskFile(out, size);
        return 1;
    }
    return 0;
}
