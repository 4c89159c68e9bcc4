/*
 * Checks raw texture and patch name lumps and turns them into lists that point into the lump's own
 * bytes, so the caller must keep those bytes as long as the lists are in use. Both parsers return
 * null on success, or else the tail of a sentence that follows a lump's name. Counts and offsets
 * are checked before anything is read through them.
 */
#include "texture_lumps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "name_fold.h"

const char* ParseTextures(const unsigned char* data, int32_t length, TextureList* list, char* why,
                          std::size_t why_size) {
    *list = TextureList{};
    if (length < 4) return " is too short to hold its texture count";
    int32_t count = ReadLe32(data);
    if (count < 0) return " has a negative texture count";
    if (count > kMaxTextures) return kHoldsTooMany;
    // Three textures need 4 + 12 = 16 bytes before the loop may read their offsets.
    if (4 + 4 * int64_t{count} > length) return "'s texture offsets run past the lump";
    list->records = static_cast<TextureRecord*>(CheckedArray(count, sizeof(TextureRecord)));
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
    // Frees the array alone, not the lump its records point into; after the reset a second call
    // frees null, which does nothing.
    std::free(list->records);
    *list = TextureList{};
}

const char* ParsePatchNames(const unsigned char* data, int32_t length, const char** names,
                            int32_t* count, int32_t* claimed) {
    *names = nullptr;
    *count = 0;
    if (length < 4) return " is too short to hold its name count";
    int32_t n = ReadLe32(data);
    if (n < 0) return " has a negative name count";
    if (claimed) *claimed = n;
    // Without claimed, too high a count is an error; with it, n is cut to the whole names held.
    // With 8-byte names, 30 bytes that claim 5 give 26 / 8 = 3, while claimed keeps 5.
    if (4 + int64_t{kPatchNameSize} * n > length) {
        if (!claimed) return "'s names run past the lump";
        n = (length - 4) / kPatchNameSize;
    }
    *names = reinterpret_cast<const char*>(data + 4);
    *count = n;
    return nullptr;
}
