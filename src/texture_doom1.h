#pragma once
// The patches DOOM 1 draws each of its wall textures from that DOOM 2 lacks
// (the names a map file renames for a DOOM 2 IWAD). A PWAD that brings one of
// these patch lumps alone, with no list of its own, meant that texture to
// show it; where the walls are renamed, the art is drawn on none of them.
// From the DOOM 1 IWAD's lists (each patch once, in the record's order);
// AASTINKY, texture 0, is never drawn and left out.

struct Doom1Texture {
    const char* name;
    const char* patches;  // patch names, one blank between each
};

inline constexpr Doom1Texture kDoom1Textures[] = {
    {"ASHWALL", "W104_1"},
    {"BLODGR1", "TP5_1"},
    {"BLODGR2", "TP5_2"},
    {"BLODGR3", "TP5_3"},
    {"BLODGR4", "TP5_4"},
    {"BRNBIGC", "W113_1"},
    {"BRNBIGL", "W113_2"},
    {"BRNBIGR", "W113_3"},
    {"BRNPOIS2", "WALL62_1 PS20A0"},
    {"BROVINE", "WALL02_2 WALL02_1 W107_1"},
    {"BROWNWEL", "WALL03_4 WALL03_3"},
    {"CEMPOIS", "WALL52_1 PS20A0"},
    {"COMP2", "COMP02_7 COMP02_6 COMP02_5 COMP02_4 COMP02_3 COMP02_2 COMP02_8 COMP02_1 STEP08"},
    {"COMPOHSO", "WALL21_1 WALL21_3 WALL21_5"},
    {"COMPTILE", "COMP03_1 COMP03_6 COMP03_7"},
    {"COMPUTE1", "W33_8 COMP01_5 COMP01_6 COMP1B_4 COMP01_1 COMP1C_6"},
    {"COMPUTE2", "COMP02_2 COMP02_3 COMP02_1 COMP02_7"},
    {"COMPUTE3", "SW11_4 SW11_5 COMP02_1 COMP02_2 STEP08"},
    {"DOORHI", "DOOR2_3"},
    {"GRAYDANG", "W33_7 PS15A0"},
    {"ICKDOOR1", "WALL00_1 WALL00_2 WALL70_3"},
    {"ICKWALL6", "W32_4 WALL70_2"},
    {"LITE2", "WALL02_2 FLAMP"},
    {"LITE4", "WLITA0 WLITC0 T14_5"},
    {"LITE96", "WALL62_1 FLAMP"},
    {"LITEBLU2", "W13_A"},
    {"LITEBLU3", "W13_8"},
    {"LITEMET", "WALL03_7 FLAMP"},
    {"LITERED", "W15_6"},
    {"LITESTON", "W28_8 W28_5 FLAMP"},
    {"MIDVINE1", "W106_1"},
    {"MIDVINE2", "W107_1"},
    {"NUKESLAD", "WALL57_1"},
    {"PLANET1", "AG128_1 TSCRN2 TSCRN3 TSCRN4 TSCRN5 TSCRN6 TSCRN8"},
    {"REDWALL1", "W15_5 W15_4"},
    {"SKINBORD", "HELL6_1 HELL8_3"},
    {"SKINTEK1", "W109_1 W109_2"},
    {"SKINTEK2", "W110_1"},
    {"SKULWAL3", "WALL76_1"},
    {"SKULWALL", "WALL79_1"},
    {"SKY4", "SKY4"},
    {"SLADRIP1", "WALL57_2"},
    {"SLADRIP2", "WALL57_3"},
    {"SLADRIP3", "WALL57_4"},
    {"SP_DUDE3", "WALL51_1"},
    {"SP_DUDE6", "W108_1"},
    {"SP_ROCK2", "WALL63_2"},
    {"STARTAN1", "SW12_4 SW12_5"},
    {"STONGARG", "W28_7 W28_6 SW2_3"},
    {"STONPOIS", "WALL01_1 WALL01_2 WALL01_3 WALL01_4 PS20A0 W33_8"},
    {"TEKWALL2", "WALL24_1"},
    {"TEKWALL3", "W17_1"},
    {"TEKWALL5", "WALL24_1"},
    {"WOODSKUL", "WALL40_1 SW2_2"},
};
inline constexpr int kDoom1TextureCount = sizeof kDoom1Textures / sizeof kDoom1Textures[0];

// The DOOM 1 textures (of kDoom1Textures) whose pairs still apply and that
// the input's walls use, noted before the walk renames them.
struct LoneArt {
    bool used[kDoom1TextureCount] = {};
};
