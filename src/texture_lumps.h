#pragma once
// The texture lumps (TEXTURE1, TEXTURE2, PNAMES) as they lie on disk, parsed
// with every count and offset checked against the lump before it is used.
#include <cstddef>
#include <cstdint>

#include "name_fold.h"
#include "name_table.h"
#include "pwad_layout.h"

struct maptexture {  // one texture record of TEXTURE1/TEXTURE2, its patches follow
    char name[8];
    unsigned char masked[4];
    unsigned char width[2], height[2];
    unsigned char columndirectory[4];  // unused by the engine
    unsigned char patchcount[2];
};

struct mappatch {  // one patch of a texture record
    unsigned char originx[2], originy[2];
    unsigned char patch[2];  // a number into PNAMES
    unsigned char stepdir[2], colormap[2];
};

static_assert(kIsDiskRecord<maptexture, 22> && offsetof(maptexture, width) == 12 &&
              offsetof(maptexture, patchcount) == 20);
static_assert(kIsDiskRecord<mappatch, 10> && offsetof(mappatch, patch) == 4);

constexpr int32_t kPatchNameSize = 8;  // one PNAMES entry

// One texture record inside a TEXTURE lump's bytes.
struct TextureRecord {
    const unsigned char* bytes;  // the maptexture, its patches after it
    int32_t size;                // 22 + 10 per patch
    int32_t patches;
};

inline uint64_t RecordKey(const TextureRecord& r) {
    return FoldedKey(reinterpret_cast<const char*>(r.bytes));
}
// Patch k (0 or more) of the record at bytes.
template <typename Byte>
Byte* PatchField(Byte* bytes, int32_t k) {
    return bytes + sizeof(maptexture) + static_cast<std::size_t>(k) * sizeof(mappatch);
}
inline int32_t PatchOf(const TextureRecord& r, int32_t k) {
    return ReadLe16(PatchField(r.bytes, k) + offsetof(mappatch, patch));
}

// A sidedef holds a texture's number in 16 signed bits: the engine cannot
// number more textures than this, in TEXTURE1 and TEXTURE2 together.
constexpr int32_t kMaxTextures = 32767;
inline constexpr char kHoldsTooMany[] =
    " holds more textures than a sidedef's texture number reaches (32767)";
inline constexpr char kHoldTooMany[] =
    " hold more textures than a sidedef's texture number reaches (32767)";

struct TextureList {
    TextureRecord* records = nullptr;
    int32_t count = 0;
};

// Parses a TEXTURE1/TEXTURE2 lump. Returns nullptr, or what is damaged, to
// follow the lump's name ("'s texture 3 lies outside the lump", written into
// why), or "" when memory ran out (the message is printed).
const char* ParseTextures(const unsigned char* data, int32_t length, TextureList* list, char* why,
                          std::size_t why_size);
void FreeTextureList(TextureList* list);

// Parses a PNAMES lump: *count names of 8 bytes from *names on. Returns
// nullptr, or what is damaged, to follow the lump's name. With claimed, a
// count past the lump's end is no damage: *count is then the names it
// holds and *claimed the count it gives (else *claimed is *count).
const char* ParsePatchNames(const unsigned char* data, int32_t length, const char** names,
                            int32_t* count, int32_t* claimed = nullptr);
