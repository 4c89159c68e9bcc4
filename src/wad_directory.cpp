/*
 * Turns the header of an open WAD into a WadDirectory and reads entries and lumps through it.
 * OpenWadDirectory has to succeed first: the reading functions take their offsets from the start,
 * and their bounds from the size, that it stores. Entries come from the disk at each call, so
 * nothing of the directory is cached here. Failures are printed where they are found and returned
 * as 1, except in ReadEntries, which only returns false.
 */
#include "wad_directory.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "name_table.h"

namespace {

void PrintDamage(const WadDirectory& dir, const char* how) {
    std::printf("\r\nError:  %s %s is damaged: %s\r\n", dir.role, dir.path, how);
}

}  // namespace

int OpenWadDirectory(DiskFile* file, const char* path, const char* read_name, WadRole role,
                     int64_t size, WadDirectory* dir) {
    // Filled before any check because the error messages below take role, path and read_name from
    // it; start and count stay 0 if a check fails.
    const bool is_iwad = role == WadRole::kIwad;
    *dir = WadDirectory{file, path, read_name, is_iwad ? "IWAD" : "Input", size, 0, 0};
    wad_header header;
    constexpr int64_t kHeaderSize = sizeof header;
    bool has_header = size >= kHeaderSize;
    if (has_header && !ReadAt(file, &header, sizeof header, 0)) {
        PrintCannotRead(*dir);
        return 1;
    }
    if (is_iwad && (!has_header || (std::memcmp(header.type, "IWAD", 4) != 0 &&
                                    std::memcmp(header.type, "PWAD", 4) != 0))) {
        std::printf("\r\nError:  %s %s is not an IWAD or PWAD file\r\n", dir->role, path);
        return 1;
    }
    int32_t count = has_header ? ReadLe32(header.num_entries) : 0;
    int64_t start = has_header ? ReadLe32(header.dir_start) : 0;
    if (count < 0 && is_iwad) {
        PrintDamage(*dir, "its directory has a negative entry count");
        return 1;
    }
    // The conversion reads a negative count of the input as no entries.
    if (count < 0) count = 0;
    // Worked out in 64 bits: 200,000,000 entries of 16 bytes make 3,200,000,000, more than an
    // int32_t holds.
    int64_t end = start + int64_t{count} * int64_t{sizeof(directory)};
    // With no entries, start is not looked at, so an empty directory may give any position.
    if (!has_header || (count > 0 && (start < 0 || end > size))) {
        PrintDamage(*dir, "its directory lies outside the file");
        return 1;
    }
    // Renaming the first entries would rewrite the header's own fields.
    if (count > 0 && start < kHeaderSize) {
        PrintDamage(*dir, "its directory overlaps the header");
        return 1;
    }
    dir->start = start;
    dir->count = count;
    return 0;
}

void PrintCannotRead(const WadDirectory& dir) { PrintFileError(dir.read_name); }

// Neither first nor n is compared with dir.count; callers keep the range inside the directory.
bool ReadEntries(const WadDirectory& dir, int32_t first, int32_t n, directory* out) {
    return ReadAt(dir.file, out, static_cast<std::size_t>(n) * sizeof(directory),
                  EntryOffset(dir, first));
}

bool IsLevelLump(const char* field) {
    // Keys made once: asked for every entry of the check's passes.
    static constexpr auto kKeys = [] {
        std::array<uint64_t, std::size(kLevelLumps)> keys{};
        for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = KeyOf(kLevelLumps[i]);
        return keys;
    }();
    // The name is folded once, then each comparison is of two integers.
    const uint64_t key = FoldedKey(field);
    for (uint64_t lump : kKeys)
        if (key == lump) return true;
    return false;
}

int ReadEntry(const WadDirectory& dir, int32_t entry, WadEntry* e) {
    directory raw;
    if (!ReadEntries(dir, entry, 1, &raw)) {
        PrintCannotRead(dir);
        return 1;
    }
    *e = DecodeEntry(raw);
    return 0;
}

// On success the caller owns *data and releases it with std::free; on failure it is nullptr and
// *length is 0.
int ReadLump(const WadDirectory& dir, int32_t entry, unsigned char** data, int32_t* length) {
    *data = nullptr;
    *length = 0;
    WadEntry e;
    if (ReadEntry(dir, entry, &e) != 0) return 1;
    // Must come before the allocation: a negative length cast to size_t would ask for an enormous
    // buffer.
    if (LumpOutsideFile(e.start, e.length, dir.size)) {
        char how[64];
        std::snprintf(how, sizeof how, "lump %s (entry %ld) lies outside the file", e.name,
                      static_cast<long>(entry));
        PrintDamage(dir, how);
        return 1;
    }
    if (e.length == 0) return 0;
    *data = static_cast<unsigned char*>(CheckedAlloc(static_cast<std::size_t>(e.length)));
    if (!*data) return 1;
    if (!ReadAt(dir.file, *data, static_cast<std::size_t>(e.length), e.start)) {
        PrintCannotRead(dir);
        std::free(*data);
        *data = nullptr;
        return 1;
    }
    *length = e.length;
    return 0;
}

int OpenIwadDirectory(DiskFile* file, const char* path, WadDirectory* dir) {
    int64_t size = 0;
    if (!DiskFileSize(file, &size)) {
        PrintFileError(path);
        return 1;
    }
    return OpenWadDirectory(file, path, path, WadRole::kIwad, size, dir) != 0 ? 1 : 0;
}

int ReopenWadDirectory(WadDirectory* dir, const char* input, const char* output) {
    // Measured afresh, since appended lumps made the file longer than the old dir->size.
    int64_t size = 0;
    if (!DiskFileSize(dir->file, &size)) {
        PrintFileError(output);
        return 1;
    }
    DiskFile* file = dir->file;
    return OpenWadDirectory(file, input, output, WadRole::kInput, size, dir) != 0 ? 1 : 0;
}
