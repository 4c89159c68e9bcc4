#pragma once
// An input's DEHACKED lump, read for what -u can carry over into UMAPINFO:
// the level names, the episode texts, their backdrops, the par times and the
// level music it replaces. Text DeHackEd ("Text" blocks, matched against
// DOOM 1's own strings, flat names and music names) and BEX ([STRINGS]
// HUSTR_ExMy, ExTEXT and BGFLATEx, [PARS] par lines, [MUSIC]). Only read:
// nothing in it is run, and a line it does not understand is counted and
// skipped.
#include <cstddef>

// DOOM 1's level names (HUSTR_E1M1 ... HUSTR_E4M9) and episode texts
// (E1TEXT ... E4TEXT), byte for byte, by level index (episode - 1) * 9 +
// (map - 1) and by episode - 1.
extern const char* const kDoom1LevelNames[36];
extern const char* const kDoom1EpisodeTexts[4];

// The longest lump read; a longer one is not read at all.
constexpr std::size_t kDehackedMax = 1 << 20;
// The longest level name and episode text kept; longer ones are damaged.
constexpr std::size_t kDehackedNameMax = 127;
constexpr std::size_t kDehackedTextMax = 4095;
// The longest line; a longer one is damaged.
constexpr std::size_t kDehackedLineMax = 4096;

// The longest music name kept, without its "D_": a lump name has 8 bytes.
constexpr std::size_t kDehackedMusicMax = 6;

struct DehackedLevels {
    char level_name[36][kDehackedNameMax + 1];   // "" when the lump sets none
    char episode_text[4][kDehackedTextMax + 1];  // "" when the lump sets none
    char backdrop[4][8 + 1];                     // the episode text's flat; "" when unset
    // The song played for DOOM 1's music e1m1 ... e3m9 (by level index),
    // without "D_", as the lump spells it; "" when the lump renames none.
    char music[27][kDehackedMusicMax + 1];
    int par[36];  // seconds; -1 when the lump sets none
    int damaged;  // lines skipped as unreadable
};

void ClearDehackedLevels(DehackedLevels* out);

// Reads size bytes of DEHACKED text into out (cleared first). CR LF counts
// as LF. Returns false when the lump is larger than kDehackedMax, or there is
// no memory for its copy: then out stays cleared.
bool ReadDehackedLevels(const unsigned char* text, std::size_t size, DehackedLevels* out);
