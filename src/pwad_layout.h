#pragma once
// PWAD records exactly as they lie on disk. Integers inside them are decoded
// with the little-endian helpers below, never by casting a buffer, so the
// tool is right on any host.
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct wad_header {  // the first 12 bytes of the file
    char type[4];    // "PWAD"; only the first byte is checked
    unsigned char num_entries[4];
    unsigned char dir_start[4];
};

struct directory {  // one directory entry
    unsigned char start[4];
    unsigned char length[4];
    char name[8];  // NUL-padded; no NUL when 8 long
};

struct SideDef {  // one SIDEDEFS record
    unsigned char xoff[2], yoff[2];
    char tex1[8], tex2[8], tex3[8];
    unsigned char sector[2];
};

struct Sector {  // one SECTORS record
    unsigned char floorh[2], ceilh[2];
    char floort[8], ceilt[8];
    unsigned char light[2], special[2], tag[2];
};

struct Thing {  // one THINGS record
    unsigned char xpos[2], ypos[2], angle[2];
    unsigned char type[2];
    unsigned char when[2];
};

template <typename R, std::size_t N>  // true when R mirrors N bytes on disk
constexpr bool kIsDiskRecord = sizeof(R) == N&& std::is_trivially_copyable_v<R>;

static_assert(kIsDiskRecord<wad_header, 12> && offsetof(wad_header, num_entries) == 4 &&
              offsetof(wad_header, dir_start) == 8);
static_assert(kIsDiskRecord<directory, 16> && offsetof(directory, length) == 4 &&
              offsetof(directory, name) == 8);
static_assert(kIsDiskRecord<SideDef, 30> && offsetof(SideDef, tex1) == 4 &&
              offsetof(SideDef, tex2) == 12 && offsetof(SideDef, tex3) == 20);
static_assert(kIsDiskRecord<Sector, 26> && offsetof(Sector, floort) == 4 &&
              offsetof(Sector, ceilt) == 12);
static_assert(kIsDiskRecord<Thing, 10> && offsetof(Thing, type) == 6);

// The lumps that make up a level, in the entries after its marker; the
// first entry of another name ends the level.
inline constexpr const char* kLevelLumps[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                              "SEGS",   "SSECTORS", "NODES",    "SECTORS",
                                              "REJECT", "BLOCKMAP", "BEHAVIOR"};

constexpr int kNameSize = 8;  // a name field on disk
constexpr int16_t kShotgun = 2001;
constexpr int16_t kSuperShotgun = 82;

inline int16_t ReadLe16(const unsigned char* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
inline int32_t ReadLe32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}
inline void WriteLe16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xff);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void WriteLe16(unsigned char* p, int16_t v) { WriteLe16(p, static_cast<uint16_t>(v)); }
inline void WriteLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}
inline void WriteLe32(unsigned char* p, int32_t v) { WriteLe32(p, static_cast<uint32_t>(v)); }
// Any other integer type must be narrowed by the caller, where it knows the
// value fits: no silent truncation here.
template <typename T>
void WriteLe16(unsigned char*, T) = delete;
template <typename T>
void WriteLe32(unsigned char*, T) = delete;
