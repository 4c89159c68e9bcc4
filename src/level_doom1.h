#pragma once
// DOOM 1's own rules, as its engine holds them in code: the episodes and
// their menu, skies and texts, the par times, the music of each level, the
// boss deaths, the secret exits, and the DOOM 2 slots a text screen follows.
// The UMAPINFO lump -u writes restates them for DOOM 2 ports.
#include <cstdint>

constexpr int kEpisodes = 4;
constexpr int kMapsPerEpisode = 9;
constexpr int kSecretMap = 9;
constexpr int kLastMap = 8;  // the boss level, which ends the episode

inline int LevelIndex(int episode, int map) { return (episode - 1) * kMapsPerEpisode + (map - 1); }

// Where an input's levels meet DOOM 2's skies, which follow the slot (SKY1 to
// MAP11, SKY2 to MAP20, SKY3 after): what -t needs to say where the input's
// own sky patch is drawn.
struct LevelSkies {
    bool episode4 = false;       // a level of episode 4 is on a slot
    bool sky3_episode4 = false;  // the levels that draw SKY3 are all of episode 4, and one is
    int other_first[3] = {};     // of episode n's levels (n 1-3), the first and the last slot
    int other_last[3] = {};      // whose sky is not SKYn; 0 for none
    // Whether a level of the input's looks SKYn (n 1-3) up on its slot: SKY1
    // on MAP01-MAP11, SKY2 on MAP12-MAP20, SKY3 on every one (G_DoLoadLevel
    // looks it up first); all, where no level has a slot.
    bool looked_up[3] = {true, true, true};
};

// What DOOM 1 shows and does per episode. The menu's patches, names and
// keys are DOOM 1's own; a PWAD that brings M_EPIx shows its own picture,
// and a port without the patch prints the name. After ExM9, G_DoCompleted
// (g_game.c) goes on to the map given here.
// F_StartFinale (f_finale.c) types the episode's text on backdrop.
struct Episode {
    const char* patch;
    const char* name;
    const char* key;
    const char* sky;
    int after_secret;
    const char* backdrop;
};

inline constexpr Episode kEpisodeFacts[kEpisodes] = {
    {"M_EPI1", "Knee-Deep in the Dead", "k", "SKY1", 4, "FLOOR4_8"},
    {"M_EPI2", "The Shores of Hell", "t", "SKY2", 6, "SFLR6_1"},
    {"M_EPI3", "Inferno", "i", "SKY3", 7, "MFLR8_4"},
    {"M_EPI4", "Thy Flesh Consumed", "t", "SKY4", 3, "MFLR8_3"},
};

// DOOM 1's par times in seconds (pars, g_game.c); episode 4 has none, and
// DOOM 1 shows no par there.
inline constexpr int kPars[3][kMapsPerEpisode] = {
    {30, 75, 120, 90, 165, 180, 180, 30, 165},
    {90, 90, 90, 120, 90, 360, 240, 30, 170},
    {90, 45, 90, 150, 90, 90, 165, 30, 135},
};

// The music of episode 4's levels (spmus, s_sound.c): episodes 1-3 play D_ExMy.
inline constexpr const char* kE4Music[kMapsPerEpisode] = {
    "D_E3M4", "D_E3M2", "D_E3M3", "D_E1M5", "D_E2M7", "D_E2M4", "D_E2M6", "D_E2M5", "D_E1M9"};

// DOOM 2's music, which every DOOM 2 IWAD has: what -u may name without -t.
inline constexpr const char* kDoom2Music[] = {
    "D_RUNNIN", "D_STALKS", "D_COUNTD", "D_BETWEE", "D_DOOM",   "D_THE_DA", "D_SHAWN",
    "D_DDTBLU", "D_IN_CIT", "D_DEAD",   "D_STLKS2", "D_THEDA2", "D_DOOM2",  "D_DDTBL2",
    "D_RUNNI2", "D_DEAD2",  "D_STLKS3", "D_ROMERO", "D_SHAWN2", "D_MESSAG", "D_COUNT2",
    "D_DDTBL3", "D_AMPIE",  "D_THEDA3", "D_ADRIAN", "D_MESSG2", "D_ROMER2", "D_TENSE",
    "D_SHAWN3", "D_OPENIN", "D_EVIL",   "D_ULTIMA", "D_READ_M", "D_DM2TTL", "D_DM2INT"};

// What the bunny scroll draws and plays (F_BunnyScroll): a port stops when
// one is missing.
inline constexpr const char* kBunnyLumps[] = {"PFUB1", "PFUB2", "END0", "END1", "END2",
                                              "END3",  "END4",  "END5", "END6", "D_BUNNY"};

// Where a DOOM 2 engine finds no SKY4 (DOOM 2's IWAD has none): SKY3, the
// sky of MAP28-MAP32 where episode 4 lands, and the texture the default map
// gives walls painted with SKY4.
inline constexpr const char kSky4Fallback[] = "SKY3";

// DOOM 1's boss deaths, A_BossDeath in p_enemy.c: when the last of the
// thing type dies on that level, E1M8 and E4M8 run EV_DoFloor(lowerFloorToLowest)
// on tag 666, E4M6 EV_DoDoor(blazeOpen) on tag 666, E2M8 and E3M8
// G_ExitLevel. The ports run a bossaction's special as a switch's (in
// dsda-doom and Woof the walk-over 38 and 52 do nothing there, measured), so
// these are the switch specials of P_UseSpecialLine (p_switch.c) that call
// the same functions: 23 S1 EV_DoFloor(lowerFloorToLowest), 112 S1
// EV_DoDoor(blazeOpen), 11 S1 G_ExitLevel. An exit takes tag 0.
struct BossAction {
    int episode;
    int map;
    const char* thing;
    int special;
    int tag;
};

inline constexpr BossAction kBossActions[] = {
    {1, 8, "BaronOfHell", 23, 666},      {2, 8, "Cyberdemon", 11, 0},
    {3, 8, "SpiderMastermind", 11, 0},   {4, 6, "Cyberdemon", 112, 666},
    {4, 8, "SpiderMastermind", 23, 666},
};

// The DOOM 2 slots after which G_WorldDone shows a text screen (F_StartFinale);
// MAP15 and MAP31 after their secret exit, the others after either exit.
inline constexpr int kTextSlots[] = {6, 11, 15, 20, 30, 31};

// The secret exits DOOM 1 knows (51 S1, 124 W1) and Boom's G1 198, with the
// exits that take their place. DOOM 1 ends the episode on either exit of
// its boss level, and no UMAPINFO key ends the game on a secret exit in
// Woof, so a level that ends an episode gets exits only.
inline constexpr int16_t kSecretExits[][2] = {{51, 11}, {124, 52}, {198, 197}};

// The names -a gives DOOM 1's skies (SKY1-SKY4) in the output: names no
// IWAD's list holds, so that neither game's own sky is redrawn, and -u's
// skytexture names them.
inline constexpr const char* kCarriedSkies[kEpisodes] = {"D1SKY1", "D1SKY2", "D1SKY3", "D1SKY4"};

// The names -a gives DOOM 1's CREDIT (episode 1's end picture in The
// Ultimate Doom) and INTERPIC (episode 4's intermission background): every
// DOOM 2 IWAD shows its own under those names (CREDIT in the title loop,
// INTERPIC behind each tally), and -u's endpic, exitpic and enterpic name them.
inline constexpr char kCarriedCredit[] = "D1CREDIT";
inline constexpr char kCarriedInterpic[] = "D1INTPIC";
