#include "texture_lumps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "name_index.h"
#include "name_map.h"

int ReadWadDirectory(DiskFile* file, const char* path, const char* role, int64_t size,
                     WadDirectory* dir) {
    *dir = WadDirectory{file, path, role, size, 0, nullptr};
    const bool is_iwad = std::strcmp(role, "IWAD") == 0;
    wad_header header;
    if (size < int64_t{sizeof header} || !ReadAt(file, &header, sizeof header, 0) ||
        (is_iwad && std::memcmp(header.type, "IWAD", 4) != 0 &&
         std::memcmp(header.type, "PWAD", 4) != 0)) {
        std::printf("\r\nError:  %s %s is not an IWAD or PWAD file\r\n", role, path);
        return 1;
    }
    int32_t count = ReadLe32(header.num_entries);
    int64_t start = ReadLe32(header.dir_start);
    // The conversion reads a negative count of the input as no entries.
    if (count < 0 && !is_iwad) count = 0;
    if (count < 0) {
        std::printf("\r\nError:  %s %s is damaged: its directory has a negative entry count\r\n",
                    role, path);
        return 1;
    }
    if (count > 0 && (start < int64_t{sizeof header} ||
                      start + int64_t{count} * int64_t{sizeof(directory)} > size)) {
        std::printf("\r\nError:  %s %s is damaged: its directory lies outside the file\r\n", role,
                    path);
        return 1;
    }
    std::size_t bytes = static_cast<std::size_t>(count) * sizeof(directory);
    dir->entries = static_cast<directory*>(CheckedAlloc(bytes));
    if (!dir->entries) return 1;
    if (count > 0 && !ReadAt(file, dir->entries, bytes, start)) {
        std::printf("\r\nError:  Cannot read %s\r\n", path);
        FreeWadDirectory(dir);
        return 1;
    }
    dir->count = count;
    return 0;
}

void FreeWadDirectory(WadDirectory* dir) {
    std::free(dir->entries);
    dir->entries = nullptr;
    dir->count = 0;
}

int32_t LastEntry(const WadDirectory& dir, const char* name) {
    char field[kNameSize] = {};
    std::memcpy(field, name, strnlen(name, kNameSize));
    uint64_t key = FoldedKey(field);
    for (int32_t i = dir.count - 1; i >= 0; --i)
        if (FoldedKey(dir.entries[i].name) == key) return i;
    return -1;
}

int ReadLump(const WadDirectory& dir, int32_t entry, unsigned char** data, int32_t* length) {
    const directory& e = dir.entries[entry];
    char name[kNameSize + 1];
    TakeName(e.name, name);
    int64_t start = ReadLe32(e.start);
    int32_t size = ReadLe32(e.length);
    *data = nullptr;
    *length = 0;
    if (size < 0 || (size > 0 && (start < 0 || start + size > dir.size))) {
        std::printf("\r\nError:  %s %s is damaged: lump %s (entry %ld) lies outside the file\r\n",
                    dir.role, dir.path, name, static_cast<long>(entry));
        return 1;
    }
    if (size == 0) return 0;
    *data = static_cast<unsigned char*>(CheckedAlloc(static_cast<std::size_t>(size)));
    if (!*data) return 1;
    if (!ReadAt(dir.file, *data, static_cast<std::size_t>(size), start)) {
        std::printf("\r\nError:  Cannot read %s\r\n", dir.path);
        std::free(*data);
        *data = nullptr;
        return 1;
    }
    *length = size;
    return 0;
}

const char* ParseTextures(const unsigned char* data, int32_t length, TextureList* list, char* why,
                          std::size_t why_size) {
    *list = TextureList{};
    if (length < 4) return " is too short to hold its texture count";
    int32_t count = ReadLe32(data);
    if (count < 0) return " has a negative texture count";
    if (4 + 4 * int64_t{count} > length) return "'s texture offsets run past the lump";
    list->records = static_cast<TextureRecord*>(
        CheckedAlloc(static_cast<std::size_t>(count) * sizeof(TextureRecord)));
    if (!list->records) return "";  // the out-of-memory line is printed
    for (int32_t i = 0; i < count; ++i) {
        int64_t at = ReadLe32(data + 4 + 4 * int64_t{i});
        const char* damage = nullptr;
        int32_t patches = 0;
        if (at < 0 || at + int64_t{sizeof(maptexture)} > length) {
            damage = "lies outside the lump";
        } else {
            patches = ReadLe16(data + at + offsetof(maptexture, patchcount));
            if (patches < 0)
                damage = "has a negative patch count";
            else if (at + int64_t{sizeof(maptexture)} +
                         int64_t{patches} * int64_t{sizeof(mappatch)} >
                     length)
                damage = "has patches that run past the lump";
        }
        if (damage) {
            std::snprintf(why, why_size, "'s texture %ld %s", static_cast<long>(i), damage);
            FreeTextureList(list);
            return why;
        }
        list->records[i] = TextureRecord{
            data + at, static_cast<int32_t>(sizeof(maptexture)) + patches * 10, patches};
    }
    list->count = count;
    return nullptr;
}

void FreeTextureList(TextureList* list) {
    std::free(list->records);
    *list = TextureList{};
}

const char* ParsePatchNames(const unsigned char* data, int32_t length, const char** names,
                            int32_t* count) {
    *names = nullptr;
    *count = 0;
    if (length < 4) return " is too short to hold its name count";
    int32_t n = ReadLe32(data);
    if (n < 0) return " has a negative name count";
    if (4 + int64_t{kPatchNameSize} * n > length) return "'s names run past the lump";
    *names = reinterpret_cast<const char*>(data + 4);
    *count = n;
    return nullptr;
}
