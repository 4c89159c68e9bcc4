#include "level_umapinfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "level_umapinfo_text.h"
#include "name_fold.h"
#include "name_map.h"
#include "name_table.h"
#include "texture_lumps.h"
#include "wad_append.h"
#include "wad_find.h"

namespace {

constexpr int kEpisodes = 4;
constexpr int kMapsPerEpisode = 9;
constexpr int kSecretMap = 9;
constexpr int kLastMap = 8;  // the boss level, which ends the episode

int LevelIndex(int episode, int map) { return (episode - 1) * kMapsPerEpisode + (map - 1); }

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

constexpr Episode kEpisodeFacts[kEpisodes] = {
    {"M_EPI1", "Knee-Deep in the Dead", "k", "SKY1", 4, "FLOOR4_8"},
    {"M_EPI2", "The Shores of Hell", "t", "SKY2", 6, "SFLR6_1"},
    {"M_EPI3", "Inferno", "i", "SKY3", 7, "MFLR8_4"},
    {"M_EPI4", "Thy Flesh Consumed", "t", "SKY4", 3, "MFLR8_3"},
};

// DOOM 1's par times in seconds (pars, g_game.c); episode 4 has none, and
// DOOM 1 shows no par there.
constexpr int kPars[3][kMapsPerEpisode] = {
    {30, 75, 120, 90, 165, 180, 180, 30, 165},
    {90, 90, 90, 120, 90, 360, 240, 30, 170},
    {90, 45, 90, 150, 90, 90, 165, 30, 135},
};

// The music of episode 4's levels (spmus, s_sound.c): episodes 1-3 play D_ExMy.
constexpr const char* kE4Music[kMapsPerEpisode] = {"D_E3M4", "D_E3M2", "D_E3M3", "D_E1M5", "D_E2M7",
                                                   "D_E2M4", "D_E2M6", "D_E2M5", "D_E1M9"};

// DOOM 2's music, which every DOOM 2 IWAD has: what -u may name without -t.
constexpr const char* kDoom2Music[] = {
    "D_RUNNIN", "D_STALKS", "D_COUNTD", "D_BETWEE", "D_DOOM",   "D_THE_DA", "D_SHAWN",
    "D_DDTBLU", "D_IN_CIT", "D_DEAD",   "D_STLKS2", "D_THEDA2", "D_DOOM2",  "D_DDTBL2",
    "D_RUNNI2", "D_DEAD2",  "D_STLKS3", "D_ROMERO", "D_SHAWN2", "D_MESSAG", "D_COUNT2",
    "D_DDTBL3", "D_AMPIE",  "D_THEDA3", "D_ADRIAN", "D_MESSG2", "D_ROMER2", "D_TENSE",
    "D_SHAWN3", "D_OPENIN", "D_EVIL",   "D_ULTIMA", "D_READ_M", "D_DM2TTL", "D_DM2INT"};

// What the bunny scroll draws and plays (F_BunnyScroll): a port stops when
// one is missing.
constexpr const char* kBunnyLumps[] = {"PFUB1", "PFUB2", "END0", "END1", "END2",
                                       "END3",  "END4",  "END5", "END6", "D_BUNNY"};

// Copies a name of up to 8 characters into out, NUL-filled.
void CopyName(char out[kNameSize + 1], const char* name) {
    const std::size_t n = strnlen(name, kNameSize);
    std::memcpy(out, name, n);
    std::memset(out + n, 0, kNameSize + 1 - n);
}

// The name the map file gives a lump, or its own.
const char* Renamed(const MappingStruct* table, const char* name) {
    const MappingStruct* pair = FindName(table, name);
    return pair ? pair->wad2 : name;
}

// Where a DOOM 2 engine finds no SKY4 (DOOM 2's IWAD has none): SKY3, the
// sky of MAP28-MAP32 where episode 4 lands, and the texture the default map
// gives walls painted with SKY4.
constexpr const char kSky4Fallback[] = "SKY3";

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

constexpr BossAction kBossActions[] = {
    {1, 8, "BaronOfHell", 23, 666},      {2, 8, "Cyberdemon", 11, 0},
    {3, 8, "SpiderMastermind", 11, 0},   {4, 6, "Cyberdemon", 112, 666},
    {4, 8, "SpiderMastermind", 23, 666},
};

// The DOOM 2 slots after which G_WorldDone shows a text screen (F_StartFinale);
// MAP15 and MAP31 after their secret exit, the others after either exit.
constexpr int kTextSlots[] = {6, 11, 15, 20, 30, 31};

// The slot of each DOOM 1 level that takes part, 0 for the others.
void SlotsOf(const LevelNotes& notes, int slots[kEpisodes * kMapsPerEpisode]) {
    for (int i = 0; i < kEpisodes * kMapsPerEpisode; ++i)
        slots[i] = notes.levels[i].in_umapinfo ? MapSlot(notes.levels[i].new_name) : 0;
}

// The slot the normal exit of ExMy leads to, DOOM 1's order with the levels
// the input lacks left out; 0 when the episode ends there.
int NextSlot(const int* slots, int episode, int map) {
    if (map == kLastMap) return 0;
    int from = map == kSecretMap ? kEpisodeFacts[episode - 1].after_secret : map + 1;
    for (int m = from; m <= kLastMap; ++m)
        if (int slot = slots[LevelIndex(episode, m)]) return slot;
    return 0;
}

struct Text {
    char* at;
    std::size_t used;
};

void Add(Text* t, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(t->at + t->used, kUmapinfoMax - t->used, format, args);
    va_end(args);
    if (n > 0) t->used += static_cast<std::size_t>(n);
    if (t->used >= kUmapinfoMax) t->used = kUmapinfoMax - 1;  // cannot happen: each level fits
}

// Adds a string's bytes up to size as one UMAPINFO string: a double quote
// becomes a single one and a backslash a slash, as the ports' strings end at
// the one and escape with the other; other control bytes become blanks.
void AddQuoted(Text* t, const char* s, std::size_t size) {
    Add(t, "\"");
    for (std::size_t i = 0; i < size && t->used + 2 < kUmapinfoMax; ++i) {
        char c = s[i];
        if (c == '"') c = '\'';
        if (c == '\\') c = '/';
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        t->at[t->used++] = c;
    }
    t->at[t->used] = '\0';
    Add(t, "\"");
}

// intertext as DOOM 1 types it: a string a line, the text's last LFs dropped.
void AddText(Text* t, const char* text) {
    std::size_t size = std::strlen(text);
    while (size && text[size - 1] == '\n') --size;
    Add(t, "    intertext = ");
    for (std::size_t from = 0;;) {
        const char* lf = static_cast<const char*>(std::memchr(text + from, '\n', size - from));
        std::size_t end = lf ? static_cast<std::size_t>(lf - text) : size;
        AddQuoted(t, text + from, end - from);
        if (!lf) break;
        Add(t, ", ");
        from = end + 1;
    }
    Add(t, "\n");
}

void AddLevel(Text* t, const LevelNotes& notes, const int* slots, int episode, int map,
              bool first_episode, const EngineLumps& lumps, const DehackedLevels& deh) {
    const int index = LevelIndex(episode, map);
    const int slot = slots[index];
    const Episode& facts = kEpisodeFacts[episode - 1];
    Add(t, "MAP MAP%02d\n{\n", slot);
    // The automap shows the DOOM 1 name, or the input's DEHACKED one, alone;
    // the intermission shows the input's own level-name picture, else that name.
    Add(t, "    label = clear\n    levelname = ");
    if (deh.level_name[index][0])
        AddQuoted(t, deh.level_name[index], std::strlen(deh.level_name[index]));
    else
        Add(t, "\"E%dM%d\"", episode, map);
    Add(t, "\n");
    const char* pic = notes.levels[index].pic_name;
    if (pic[0]) Add(t, "    levelpic = \"%s\"\n", pic);
    Add(t, "    skytexture = \"%s\"\n", episode == 4 && !lumps.sky4 ? kSky4Fallback : facts.sky);
    if (lumps.music[index][0]) Add(t, "    music = \"%s\"\n", lumps.music[index]);
    // WI_Start: episodes 1-3 draw their map behind the tally and "Entering".
    if (episode <= 3 && lumps.wimap[episode - 1][0])
        Add(t, "    exitpic = \"%s\"\n    enterpic = \"%s\"\n", lumps.wimap[episode - 1],
            lumps.wimap[episode - 1]);
    const int par = deh.par[index] >= 0 ? deh.par[index]
                    : episode <= 3      ? kPars[episode - 1][map - 1]
                                        : -1;
    if (par >= 0) Add(t, "    partime = %d\n", par);
    const int next = NextSlot(slots, episode, map);
    if (next) {
        // G_DoCompleted: a secret exit anywhere in the episode leads to ExM9.
        const int secret = slots[LevelIndex(episode, kSecretMap)];
        Add(t, "    next = \"MAP%02d\"\n    nextsecret = \"MAP%02d\"\n", next,
            secret ? secret : next);
        for (int text_slot : kTextSlots)
            if (slot == text_slot) Add(t, "    intertext = clear\n    intertextsecret = clear\n");
    } else {
        // DOOM 1 types the episode's text, then shows its picture. An
        // explicit intertext also keeps a text slot (MAP06 ...) from
        // showing DOOM 2's story and going on to the next slot.
        AddText(t, deh.episode_text[episode - 1][0] ? deh.episode_text[episode - 1]
                                                    : kDoom1EpisodeTexts[episode - 1]);
        Add(t, "    interbackdrop = \"%s\"\n", Renamed(ChgWord, facts.backdrop));
        // An end picture ends the game in DOOM 2 mode too; "endgame = true"
        // does not there (dsda-doom goes on to the next slot, Woof plays the
        // level again). F_Drawer's pictures: E1 CREDIT, E2 VICTORY2, E3 the
        // bunny scroll (PFUB1, PFUB2, END0-END6, D_BUNNY), E4 ENDPIC. Every
        // DOOM 2 IWAD has CREDIT; the others only where the PWAD or IWAD
        // brings them all.
        if (episode == 3 && lumps.bunny)
            Add(t, "    endbunny = true\n");
        else
            Add(t, "    endpic = \"%s\"\n",
                episode == 2 && lumps.victory2 ? "VICTORY2"
                : episode == 4 && lumps.endpic ? "ENDPIC"
                                               : "CREDIT");
        // DOOM 1 goes from the boss level to the episode's end, no tally.
        if (map == kLastMap) Add(t, "    nointermission = true\n");
    }
    for (const BossAction& b : kBossActions)
        if (b.episode == episode && b.map == map)
            Add(t, "    bossaction = %s, %d, %d\n", b.thing, b.special, b.tag);
    // The episode starts on its first level the input has.
    int first = 1;
    while (!slots[LevelIndex(episode, first)]) ++first;
    if (first == map) {
        if (first_episode) Add(t, "    episode = clear\n");
        Add(t, "    episode = \"%s\", \"%s\", \"%s\"\n", facts.patch, facts.name, facts.key);
    }
    Add(t, "}\n\n");
}

// The last entry of a name asked of f, or -1.
int32_t Last(const LumpFinder& f, const char* name) {
    return static_cast<int32_t>(FoundLump(f, KeyOf(name)));
}

// Copies into out the music DOOM 1 plays on the level of index, under the
// map file's name.
void MusicOf(int index, char out[kNameSize + 1]) {
    char doom1[32];  // room for any int, which GCC's format check asks
    if (index < 27)
        std::snprintf(doom1, sizeof doom1, "D_E%dM%d", index / 9 + 1, index % 9 + 1);
    else
        std::snprintf(doom1, sizeof doom1, "%s", kE4Music[index - 27]);
    CopyName(out, Renamed(ChgDir, doom1));
}

// Copies into out the intermission map of episode (1-3), under the map
// file's name.
void WimapOf(int episode, char out[kNameSize + 1]) {
    char doom1[32];  // room for any int, which GCC's format check asks
    std::snprintf(doom1, sizeof doom1, "WIMAP%d", episode - 1);
    CopyName(out, Renamed(ChgDir, doom1));
}

// Asks f for every lump the stage looks up: what the text depends on, the
// input's own UMAPINFO (own, or "") and DEHACKED, and each noted level's
// marker under the name it has in the directory. False when out of memory.
bool WantStageLumps(LumpFinder* f, const LevelNotes& notes, const char* own) {
    bool ok = InitLumpFinder(f, 96);
    for (const char* name : {"TEXTURE1", "TEXTURE2", "VICTORY2", "ENDPIC", "DEHACKED"})
        ok = ok && WantLump(f, KeyOf(name));
    for (const char* name : kBunnyLumps) ok = ok && WantLump(f, KeyOf(name));
    char name[kNameSize + 1];
    for (int e = 1; e <= 3; ++e) {
        WimapOf(e, name);
        ok = ok && WantLump(f, KeyOf(name));
    }
    for (int i = 0; i < kEpisodes * kMapsPerEpisode; ++i) {
        MusicOf(i, name);
        ok = ok && WantLump(f, KeyOf(name));
    }
    if (own[0]) ok = ok && WantLump(f, KeyOf(own));
    for (const LevelNotes::Level& level : notes.levels)
        if (level.entry >= 0)
            ok = ok && WantLump(f, KeyOf(level.umapinfo_slot ? level.old_name : level.new_name));
    return ok;
}

// Sets *found when dir's TEXTURE1 or TEXTURE2 (last found by f) has a
// texture SKY4. A list the texture stage has parsed cannot be damaged here;
// one it has not (no -t) counts only as far as it parses. Returns 0, or 1
// after printing a failed read.
int FindSky4(const WadDirectory& dir, const LumpFinder& f, bool* found) {
    for (const char* lump : {"TEXTURE1", "TEXTURE2"}) {
        int32_t entry = Last(f, lump);
        unsigned char* data = nullptr;
        int32_t length = 0;
        if (*found || entry < 0) continue;
        if (ReadLump(dir, entry, &data, &length) != 0) return 1;
        TextureList list;
        char why[96];
        if (!ParseTextures(data, length, &list, why, sizeof why)) {
            for (int32_t i = 0; i < list.count && !*found; ++i)
                *found = FieldIs(reinterpret_cast<const char*>(list.records[i].bytes), "SKY4");
            FreeTextureList(&list);
        }
        std::free(data);
    }
    return 0;
}

// What the engine will find, from the output (whose lumps out_found holds)
// and, with -t, the IWAD: the texture list it uses is the output's when it
// has one (after -t the merged one, which holds the IWAD's), else the
// IWAD's. iwad_file is the IWAD that was judged before the output was made,
// or nullptr; the texture stage has read it already, so it fails here only
// by a change on disk. Returns 0, or 1 after printing why.
int FindEngineLumps(const WadDirectory& out, const LumpFinder& out_found, const LevelNotes& notes,
                    const char* iwad, DiskFile* iwad_file, EngineLumps* found) {
    *found = EngineLumps{};
    WadDirectory iwad_dir{};
    LumpFinder iwad_found;
    int64_t size = 0;
    int status = WantStageLumps(&iwad_found, notes, "") ? 0 : 1;
    if (status == 0 && iwad_file && !DiskFileSize(iwad_file, &size)) {
        PrintFileError(iwad);
        status = 1;
    }
    if (iwad_file && status == 0 &&
        (OpenWadDirectory(iwad_file, iwad, iwad, WadRole::kIwad, size, &iwad_dir) != 0 ||
         FindLumps(&iwad_found, iwad_dir, 0) != 0))
        status = 1;
    const bool own_lists = Last(out_found, "TEXTURE1") >= 0 || Last(out_found, "TEXTURE2") >= 0;
    if (status == 0 && (own_lists || iwad_file))
        status = own_lists ? FindSky4(out, out_found, &found->sky4)
                           : FindSky4(iwad_dir, iwad_found, &found->sky4);
    auto has = [&](const char* name) {
        return Last(out_found, name) >= 0 || (iwad_file && Last(iwad_found, name) >= 0);
    };
    found->victory2 = has("VICTORY2");
    found->endpic = has("ENDPIC");
    found->bunny = true;
    for (const char* lump : kBunnyLumps) found->bunny = found->bunny && has(lump);
    for (int e = 1; e <= 3; ++e) {
        WimapOf(e, found->wimap[e - 1]);
        if (Last(out_found, found->wimap[e - 1]) < 0) found->wimap[e - 1][0] = '\0';
    }
    for (int i = 0; i < kEpisodes * kMapsPerEpisode; ++i) {
        MusicOf(i, found->music[i]);
        bool known = has(found->music[i]);
        for (const char* doom2 : kDoom2Music)
            known = known || (!iwad_file && NamesEqual(found->music[i], doom2));
        if (!known) found->music[i][0] = '\0';
    }
    FreeLumpFinder(&iwad_found);
    return status;
}

// True for a DOOM 1 map name ExMy, which a DOOM 2 game refuses as a map.
bool IsDoom1Map(const char* at, uint32_t size) {
    return size == 4 && (at[0] | 0x20) == 'e' && at[1] >= '0' && at[1] <= '9' &&
           (at[2] | 0x20) == 'm' && at[3] >= '0' && at[3] <= '9';
}

// Where a map name of the input's UMAPINFO is now: its level's new name, or
// the map file's level pair; the name itself when neither renames it.
void TranslateMap(const LevelNotes& notes, const char* at, uint32_t size, char out[kNameSize + 1]) {
    std::memset(out, 0, kNameSize + 1);
    if (size > kNameSize) return;
    char name[kNameSize + 1] = {};
    std::memcpy(name, at, size);
    const LevelNotes::Level* level = FindNotedLevel(notes, name);
    const char* to = level && level->entry >= 0 ? level->new_name : Renamed(ChgDir, name);
    if (!NamesEqual(to, name)) CopyName(out, to);
}

// Gives a lump or texture name the name the map file gives it; true when it did.
bool RenameValue(const MappingStruct* table, UmapinfoValue* v) {
    if (v->size == 0 || v->size > kNameSize) return false;
    char name[kNameSize + 1] = {};
    std::memcpy(name, v->at, v->size);
    const MappingStruct* pair = FindName(table, name);
    if (!pair) return false;
    CopyName(v->renamed, pair->wad2);
    return true;
}

// The input's own UMAPINFO, read and translated.
struct OwnLump {
    int32_t entry;  // -1 when none
    unsigned char* data;
    UmapinfoDoc doc;
    bool usable;   // read and parsed
    long changes;  // names translated, entries and keys left out
};

// Translates doc's map names through the level pairs and its lump and
// texture names through the map file; a DOOM 1 map name left is reported,
// and its entry or key left out. Returns the names changed.
long TranslateDoc(UmapinfoDoc* doc, const LevelNotes& notes, const char* input, const char* lump) {
    static const char* const kLumpKeys[] = {"levelpic", "exitpic", "enterpic",
                                            "endpic",   "music",   "intermusic"};
    static const char* const kTextureKeys[] = {"skytexture", "interbackdrop"};
    long changes = 0;
    for (int32_t i = 0; i < doc->entry_count; ++i) {
        UmapinfoEntry& e = doc->entries[i];
        TranslateMap(notes, e.map.at, e.map.size, e.map.renamed);
        changes += e.map.renamed[0] != '\0';
        const char* at;
        uint32_t size;
        ValueText(e.map, &at, &size);
        if (IsDoom1Map(at, size)) {
            std::printf(
                "\r\nWarning: %s's %s names map %.*s, which keeps its DOOM 1 name: its entry "
                "is left out\r\n",
                input, lump, static_cast<int>(e.map.size), e.map.at);
            e.dropped = true;
            ++changes;
            continue;
        }
        for (int32_t k = 0; k < e.count; ++k) {
            UmapinfoKey& key = doc->keys[e.first + k];
            for (int32_t v = 0; v < key.count; ++v) {
                UmapinfoValue& value = doc->values[key.first + v];
                if (KeyIs(key, "next") || KeyIs(key, "nextsecret")) {
                    TranslateMap(notes, value.at, value.size, value.renamed);
                    changes += value.renamed[0] != '\0';
                    const char* to;
                    uint32_t to_size;
                    ValueText(value, &to, &to_size);
                    if (IsDoom1Map(to, to_size)) {
                        std::printf(
                            "\r\nWarning: %s's %s sends %.*s's %.*s to %.*s, which keeps its "
                            "DOOM 1 name: that key is left out\r\n",
                            input, lump, static_cast<int>(e.map.size), e.map.at,
                            static_cast<int>(key.size), key.name, static_cast<int>(value.size),
                            value.at);
                        key.dropped = true;
                        ++changes;
                    }
                    continue;
                }
                for (const char* name : kLumpKeys)
                    if (KeyIs(key, name)) changes += RenameValue(ChgDir, &value);
                for (const char* name : kTextureKeys)
                    if (KeyIs(key, name)) changes += RenameValue(ChgWord, &value);
            }
        }
    }
    return changes;
}

// True when the lump of entry lies inside the file and is at most max bytes.
bool Readable(const WadEntry& e, const WadDirectory& dir, std::size_t max) {
    return e.length >= 0 && static_cast<std::size_t>(e.length) <= max &&
           (e.length == 0 || (e.start >= 0 && int64_t{e.start} + e.length <= dir.size));
}

// Reads and translates the input's own UMAPINFO (named name, "" for none)
// into own; what cannot be read is reported and leaves own unusable.
// Returns 0, or 1 after printing a failed read or no memory.
int ReadOwnLump(const WadDirectory& dir, const LumpFinder& found, const LevelNotes& notes,
                const char* name, bool add, const char* input, OwnLump* own) {
    *own = OwnLump{-1, nullptr, {}, false, 0};
    if (!name[0]) return 0;
    own->entry = Last(found, name);
    if (own->entry < 0) return 0;
    const char* why = nullptr;
    int line = 0;
    int32_t length = 0;
    WadEntry e;
    if (ReadEntry(dir, own->entry, &e) != 0) return 1;
    if (!Readable(e, dir, kUmapinfoInputMax)) {
        why = "is damaged or larger than 1 MiB";
    } else {
        if (ReadLump(dir, own->entry, &own->data, &length) != 0) return 1;
        line = ParseUmapinfo(reinterpret_cast<const char*>(own->data),
                             static_cast<std::size_t>(length), &own->doc);
        if (line < 0) return 1;
    }
    if (why || line > 0) {
        char where[48];
        std::snprintf(where, sizeof where, "cannot be read from line %d", line);
        std::printf(
            "\r\nWarning: %s's %s lump %s: it is kept as it is%s, and source ports may "
            "refuse it\r\n",
            input, name, why ? why : where, add ? ", -u adds no UMAPINFO" : "");
        return 0;
    }
    own->usable = true;
    own->changes = TranslateDoc(&own->doc, notes, input, name);
    return 0;
}

void FreeOwnLump(OwnLump* own) {
    FreeUmapinfo(&own->doc);
    std::free(own->data);
    own->data = nullptr;
}

// Reads the input's last DEHACKED into deh (cleared when it has none or
// cannot be read); reports a lump it cannot read whole. Returns 0, or 1
// after printing a failed read.
int ReadOwnDehacked(const WadDirectory& dir, const LumpFinder& found, const char* input,
                    DehackedLevels* deh) {
    ClearDehackedLevels(deh);
    const int32_t entry = Last(found, "DEHACKED");
    if (entry < 0) return 0;
    WadEntry e;
    if (ReadEntry(dir, entry, &e) != 0) return 1;
    if (!Readable(e, dir, kDehackedMax)) {
        std::printf(
            "\r\nWarning: %s's DEHACKED lump is damaged or larger than 1 MiB: -u takes no "
            "names, texts or pars from it\r\n",
            input);
        return 0;
    }
    unsigned char* data = nullptr;
    int32_t length = 0;
    if (ReadLump(dir, entry, &data, &length) != 0) return 1;
    const bool read = ReadDehackedLevels(data, static_cast<std::size_t>(length), deh);
    std::free(data);
    if (!read) return 1;
    if (deh->damaged > 0)
        std::printf(
            "\r\nWarning: %s's DEHACKED lump has %d line%s -u cannot read: it takes the "
            "names, texts and pars of the others\r\n",
            input, deh->damaged, deh->damaged == 1 ? "" : "s");
    return 0;
}

// The secret exits DOOM 1 knows (51 S1, 124 W1) and Boom's G1 198, with the
// exits that take their place. DOOM 1 ends the episode on either exit of
// its boss level, and no UMAPINFO key ends the game on a secret exit in
// Woof, so a level that ends an episode gets exits only.
constexpr int16_t kSecretExits[][2] = {{51, 11}, {124, 52}, {198, 197}};
constexpr int32_t kLineSize = 14;  // a LINEDEFS record
constexpr int32_t kSpecialAt = 6;  // its special, little-endian

// Reads the LINEDEFS of the level whose marker is entry and makes its secret
// exits exits. Returns the lines changed (0: *data freed), or -1 after
// printing a failed read.
int ExitsOnly(const WadDirectory& dir, int32_t marker, int32_t* lines_entry, unsigned char** data,
              int32_t* length) {
    *data = nullptr;
    *lines_entry = -1;
    WadEntry lines{};
    constexpr int kFound = 1 << 29;
    const int status = ForEachLevelLump(dir, marker, [&](int32_t i, const WadEntry& e) {
        if (!FieldIs(e.name, "LINEDEFS")) return 0;
        *lines_entry = i;
        lines = e;
        return kFound;
    });
    if (status == kEntriesUnread) {
        PrintCannotRead(dir);
        return -1;
    }
    if (*lines_entry < 0 || !Readable(lines, dir, INT32_MAX)) return 0;
    if (ReadLump(dir, *lines_entry, data, length) != 0) return -1;
    int changed = 0;
    for (int32_t at = 0; at + kLineSize <= *length; at += kLineSize) {
        unsigned char* special = *data + at + kSpecialAt;
        const int16_t value = static_cast<int16_t>(special[0] | special[1] << 8);
        for (const auto& pair : kSecretExits) {
            if (value != pair[0]) continue;
            special[0] = static_cast<unsigned char>(pair[1] & 0xff);
            special[1] = static_cast<unsigned char>(pair[1] >> 8);
            ++changed;
        }
    }
    if (changed == 0) {
        std::free(*data);
        *data = nullptr;
    }
    return changed;
}

// True when the input's own entry for slot decides where that level leads.
bool OwnLeads(const OwnLump& own, int slot) {
    for (int32_t i = 0; own.usable && i < own.doc.entry_count; ++i) {
        const UmapinfoEntry& e = own.doc.entries[i];
        const char* at;
        uint32_t size;
        ValueText(e.map, &at, &size);
        char name[kNameSize + 1] = {};
        if (e.dropped || size > kNameSize) continue;
        std::memcpy(name, at, size);
        if (MapSlot(name) != slot) continue;
        for (int32_t k = 0; k < e.count; ++k)
            for (const char* lead : {"next", "endpic", "endbunny", "endgame", "endcast"})
                if (!own.doc.keys[e.first + k].dropped && KeyIs(own.doc.keys[e.first + k], lead))
                    return true;
    }
    return false;
}

}  // namespace

int ReadOwnRules(const WadDirectory& dir, int32_t umapinfo, OwnRules* own) {
    own->readable = false;
    WadEntry entry{};
    if (umapinfo >= 0 && ReadEntry(dir, umapinfo, &entry) != 0) return 1;
    if (umapinfo < 0 || !Readable(entry, dir, kUmapinfoInputMax)) return 0;
    unsigned char* data = nullptr;
    int32_t length = 0;
    if (ReadLump(dir, umapinfo, &data, &length) != 0) return 1;
    UmapinfoDoc doc;
    const int line =
        ParseUmapinfo(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length), &doc);
    FreeUmapinfo(&doc);
    std::free(data);
    if (line < 0) return 1;
    own->readable = line == 0;
    return 0;
}

void PlanUmapinfo(LevelNotes* notes) {
    for (int map = 6; map <= 9; ++map) {
        LevelNotes::Level& level = notes->levels[LevelIndex(4, map)];
        if (level.entry < 0 || !NamesEqual(level.old_name, level.new_name)) continue;
        char slot[kNameSize + 1];
        std::snprintf(slot, sizeof slot, "MAP%02d", 27 + map);
        bool taken = false;
        for (const LevelNotes::Level& other : notes->levels)
            taken = taken || (other.entry >= 0 && NamesEqual(other.new_name, slot));
        if (taken) continue;
        std::memcpy(level.new_name, slot, sizeof slot);
        level.umapinfo_slot = true;
    }
    for (LevelNotes::Level& level : notes->levels)
        level.in_umapinfo = level.entry >= 0 && MapSlot(level.new_name) > 0;
}

std::size_t FormatUmapinfo(const LevelNotes& notes, const EngineLumps& lumps,
                           const DehackedLevels& deh, char* text) {
    int slots[kEpisodes * kMapsPerEpisode];
    SlotsOf(notes, slots);
    Text t{text, 0};
    text[0] = '\0';
    bool first_episode = true;
    for (int episode = 1; episode <= kEpisodes; ++episode) {
        bool any = false;
        for (int map = 1; map <= kMapsPerEpisode; ++map) {
            if (!slots[LevelIndex(episode, map)]) continue;
            AddLevel(&t, notes, slots, episode, map, first_episode, lumps, deh);
            any = true;
        }
        first_episode = first_episode && !any;
    }
    return t.used;
}

namespace {

// The levels the lump will name, and the episodes they come from.
long CountSlots(const LevelNotes& notes, long* episodes) {
    int slots[kEpisodes * kMapsPerEpisode];
    SlotsOf(notes, slots);
    long levels = 0;
    for (int episode = 1; episode <= kEpisodes; ++episode) {
        long before = levels;
        for (int map = 1; map <= kMapsPerEpisode; ++map)
            levels += slots[LevelIndex(episode, map)] > 0;
        *episodes += levels > before;
    }
    return levels;
}

}  // namespace

int UmapinfoEntries(const LevelNotes& notes, const OwnRules& own, bool add) {
    // An input's own UMAPINFO keeps its entry, and a LINEDEFS takes its
    // level's place.
    long episodes = 0;
    return add && !own.umapinfo[0] && CountSlots(notes, &episodes) > 0 ? 1 : 0;
}

int FinishUmapinfo(DiskFile* out, const LevelNotes& notes, const OwnRules& own, bool add,
                   const char* input, const char* output, const char* iwad, DiskFile* iwad_file) {
    const bool asked = add;  // -u, for the message
    int slots[kEpisodes * kMapsPerEpisode];
    SlotsOf(notes, slots);
    // An own UMAPINFO that cannot be read leaves -u nothing to merge with:
    // ReadOwnLump tells it.
    add = add && (!own.umapinfo[0] || own.readable);
    long episodes = 0;
    const long levels = add ? CountSlots(notes, &episodes) : 0;
    // dsda-doom reads a MAPINFO (as Hexen's) when started with -mapinfo,
    // never a ZMAPINFO; Woof neither (measured).
    if (add && own.mapinfo[0])
        std::printf(
            "\r\nWarning: %s has its own %s lump: ZDoom-family ports (GZDoom, Zandronum) "
            "read it, %s; -u writes UMAPINFO for the ports that read that\r\n",
            input, own.mapinfo,
            FieldIs(own.mapinfo, "MAPINFO") ? "dsda-doom only when started with -mapinfo, "
                                              "Woof never"
                                            : "dsda-doom and Woof never");
    if (add && levels == 0)
        std::printf("\r\nWarning: %s has no DOOM 1 level on a MAPnn slot: -u adds no UMAPINFO\r\n",
                    input);
    const bool write_own = add && levels > 0;
    if (!write_own && !own.umapinfo[0]) return 0;
    int64_t size = 0;
    if (!DiskFileSize(out, &size)) {
        PrintFileError(output);
        return 1;
    }
    // The directory as it is now: after -t, the merge's. One pass finds the
    // lumps the stage reads or the text depends on, and the levels' markers.
    WadDirectory dir;
    LumpFinder found;
    if (!WantStageLumps(&found, notes, own.umapinfo) ||
        OpenWadDirectory(out, input, output, WadRole::kInput, size, &dir) != 0 ||
        FindLumps(&found, dir, 0) != 0) {
        FreeLumpFinder(&found);
        return 1;
    }
    OwnLump in;
    int status = ReadOwnLump(dir, found, notes, own.umapinfo, asked, input, &in);
    // Nothing to write: no lump of lumport's, and the input's kept as it is.
    const bool nothing = !(write_own && (in.entry < 0 || in.usable)) && in.changes == 0;
    if (status != 0 || nothing) {
        FreeOwnLump(&in);
        FreeLumpFinder(&found);
        return status;
    }
    UmapinfoDoc mine{};
    static unsigned char text[kUmapinfoMax];
    std::size_t text_size = 0;
    EngineLumps lumps{};
    static DehackedLevels deh;
    if (write_own) {
        status = ReadOwnDehacked(dir, found, input, &deh);
        if (status == 0)
            status = FindEngineLumps(dir, found, notes, iwad, iwad ? iwad_file : nullptr, &lumps);
        if (status == 0)
            text_size = FormatUmapinfo(notes, lumps, deh, reinterpret_cast<char*>(text));
    }
    // The input's lump translated, with lumport's entries merged in.
    char* merged = nullptr;
    if (status == 0 && in.usable) {
        if (write_own && ParseUmapinfo(reinterpret_cast<const char*>(text), text_size, &mine) != 0)
            status = 1;
        merged = status == 0 ? static_cast<char*>(CheckedAlloc(
                                   UmapinfoTextBound(&in.doc, write_own ? &mine : nullptr)))
                             : nullptr;
        if (merged) text_size = FormatUmapinfoDocs(&in.doc, write_own ? &mine : nullptr, merged);
        if (!merged) status = 1;
    }
    // The lumps to write: UMAPINFO, in the input's place when it has one,
    // and the LINEDEFS of each level that ends an episode.
    NewLump lumps_out[1 + kEpisodes * kMapsPerEpisode];
    int lump_count = 0;
    const unsigned char* bytes = merged ? reinterpret_cast<unsigned char*>(merged) : text;
    lumps_out[lump_count++] = {"UMAPINFO", bytes, static_cast<int64_t>(text_size), in.entry,
                               dir.count};
    const char* ended[kEpisodes * kMapsPerEpisode];
    int ended_count = 0;
    for (int i = 0; status == 0 && write_own && i < kEpisodes * kMapsPerEpisode; ++i) {
        const LevelNotes::Level& level = notes.levels[i];
        if (!slots[i] || NextSlot(slots, i / kMapsPerEpisode + 1, i % kMapsPerEpisode + 1) != 0 ||
            OwnLeads(in, slots[i]))
            continue;
        const int32_t marker = Last(found, level.umapinfo_slot ? level.old_name : level.new_name);
        int32_t entry = -1;
        unsigned char* data = nullptr;
        int32_t length = 0;
        const int changed = marker >= 0 ? ExitsOnly(dir, marker, &entry, &data, &length) : 0;
        if (changed < 0) status = 1;
        if (changed <= 0) continue;
        lumps_out[lump_count++] = {"LINEDEFS", data, length, entry, -1};
        ended[ended_count++] = level.new_name;
    }
    // The slots -u gives live in the new directory only: the converted
    // directory keeps the DOOM 1 names. The engine loads a level's last marker.
    EntryName renamed[4];  // E4M6-E4M9
    int renamed_count = 0;
    for (const LevelNotes::Level& level : notes.levels) {
        int32_t entry = level.umapinfo_slot ? Last(found, level.old_name) : -1;
        if (entry >= 0 && renamed_count < 4) renamed[renamed_count++] = {entry, level.new_name};
    }
    const EntryNameTable table{renamed, renamed_count};
    if (status == 0)
        status = AppendLumps(dir, out, output, lumps_out, lump_count, nullptr, 0,
                             RenamesFrom(&table), "the UMAPINFO lump");
    for (int k = 1; k < lump_count; ++k) std::free(const_cast<unsigned char*>(lumps_out[k].bytes));
    std::free(merged);
    FreeUmapinfo(&mine);
    FreeOwnLump(&in);
    FreeLumpFinder(&found);
    if (status != 0) return 1;
    if (write_own)
        std::printf("writing UMAPINFO:  %ld level%s in %ld episode%s, as DOOM 1 plays them\r\n",
                    levels, levels == 1 ? "" : "s", episodes, episodes == 1 ? "" : "s");
    if (in.entry >= 0)
        std::printf("writing UMAPINFO:  %s's own, its names on their new slots%s\r\n", input,
                    write_own ? ", its keys first" : "");
    for (const LevelNotes::Level& level : notes.levels)
        if (level.umapinfo_slot)
            std::printf("writing...   %8s --> %-8s\r\n", level.old_name, level.new_name);
    for (int k = 0; k < ended_count; ++k)
        std::printf("writing LINEDEFS:  %s: its secret exits end the episode too\r\n", ended[k]);
    return 0;
}
