#pragma once
// A tiny DOOM 2-like IWAD for -t, and the texture lumps it is made of: for
// the tests of the merge and of failing reads alike.
#include <string>
#include <vector>

#include "support.h"

struct Patch {
    int x, y, number;
};

Bytes TexRecord(const Bytes& name, int width, int height, const std::vector<Patch>& patches);
Bytes TextureLump(const std::vector<Bytes>& records);
Bytes PnamesLump(const std::vector<Bytes>& names);

// A picture 256 wide and one pixel high, as wide as any texture of the
// tests, so that its patch covers every column: the header, 256 column
// offsets, every one at the same post.
inline const Bytes kArt = [] {
    Bytes art = Le16(256) + Le16(1) + Le16(0) + Le16(0);
    for (int x = 0; x < 256; ++x) art += Le32(8 + 4 * 256);
    return art + Bytes("\0\1\0\x50\0\xff", 6);
}();

// The file with its first four bytes (the type) replaced.
Bytes WithType(Bytes wad, const char* type);

// DOOM 2's switch textures (SW1 and SW2 of each pair), from the game's own
// texture list: the engine test proves the engine needs them.
const std::vector<Bytes>& SwitchTextures();

// The IWAD's textures: texture 0, the 80 switch textures, the skies,
// STARTAN3 and the BFALL cycle, without the one named leave_out.
std::vector<Bytes> IwadRecords(const char* leave_out = "");

// The IWAD: those textures and more; four patches; two flats.
// PNAMES: 0 WALLP, 1 SKYP, 2 STARTP, 3 BFALLP. extra: lumps after the patches.
Bytes Iwad(const char* leave_out = "", const std::vector<Bytes>& more = {},
           const std::vector<LumpSpec>& extra = {});
constexpr int kIwadTextures = 1 + 80 + 3 + 1 + 4;
constexpr int kIwadNames = 4;
