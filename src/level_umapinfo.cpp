#include "level_umapinfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "wad_append.h"
#include "wad_find.h"
#include "name_fold.h"
#include "texture_lumps.h"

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
struct Episode {
    const char* patch;
    const char* name;
    const char* key;
    const char* sky;
    int after_secret;
};

constexpr Episode kEpisodeFacts[kEpisodes] = {
    {"M_EPI1", "Knee-Deep in the Dead", "k", "SKY1", 4},
    {"M_EPI2", "The Shores of Hell", "t", "SKY2", 6},
    {"M_EPI3", "Inferno", "i", "SKY3", 7},
    {"M_EPI4", "Thy Flesh Consumed", "t", "SKY4", 3},
};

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

void AddLevel(Text* t, const LevelNotes& notes, const int* slots, int episode, int map,
              bool first_episode, const EngineLumps& lumps) {
    const int slot = slots[LevelIndex(episode, map)];
    const Episode& facts = kEpisodeFacts[episode - 1];
    Add(t, "MAP MAP%02d\n{\n", slot);
    // The automap shows the DOOM 1 name alone; the intermission shows the
    // input's own level-name picture, else that name.
    Add(t, "    label = clear\n    levelname = \"E%dM%d\"\n", episode, map);
    const char* pic = notes.levels[LevelIndex(episode, map)].pic_name;
    if (pic[0]) Add(t, "    levelpic = \"%s\"\n", pic);
    Add(t, "    skytexture = \"%s\"\n", episode == 4 && !lumps.sky4 ? kSky4Fallback : facts.sky);
    const int next = NextSlot(slots, episode, map);
    if (next) {
        // G_DoCompleted: a secret exit anywhere in the episode leads to ExM9.
        const int secret = slots[LevelIndex(episode, kSecretMap)];
        Add(t, "    next = \"MAP%02d\"\n    nextsecret = \"MAP%02d\"\n", next,
            secret ? secret : next);
        for (int text_slot : kTextSlots)
            if (slot == text_slot) Add(t, "    intertext = clear\n    intertextsecret = clear\n");
    } else {
        // An end picture ends the game in DOOM 2 mode too; "endgame = true"
        // does not there (dsda-doom goes on to the next slot, Woof plays the
        // level again). F_Drawer's pictures: E1 CREDIT, E2 VICTORY2, E3 the
        // bunny scroll (PFUB1, PFUB2), E4 ENDPIC. Every DOOM 2 IWAD has
        // CREDIT; the others only where the PWAD or IWAD brings them.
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

// The lumps FindEngineLumps looks for, in the output and in the IWAD.
enum EngineLump { kTexture1, kTexture2, kVictory2, kEndpic, kPfub1, kPfub2, kEngineLumps };
constexpr const char* kEngineLumpNames[kEngineLumps] = {"TEXTURE1", "TEXTURE2", "VICTORY2",
                                                        "ENDPIC",   "PFUB1",    "PFUB2"};

// Sets *found when dir's TEXTURE1 or TEXTURE2 (at the entries in last) has a
// texture SKY4. A list the texture stage has parsed cannot be damaged here;
// one it has not (no -t) counts only as far as it parses. Returns 0, or 1
// after printing a failed read.
int FindSky4(const WadDirectory& dir, const int32_t* last, bool* found) {
    for (EngineLump lump : {kTexture1, kTexture2}) {
        int32_t entry = last[lump];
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

// What the engine will find, from the output (its lumps of kEngineLumpNames
// at the entries in out_last) and, with -t, the IWAD: the texture list it
// uses is the output's when it has one (after -t the merged one, which holds
// the IWAD's), else the IWAD's. iwad_file is the IWAD that was judged before
// the output was made, or nullptr; the texture stage has read it already, so
// it fails here only by a change on disk. Returns 0, or 1 after printing why.
int FindEngineLumps(const WadDirectory& out, const int32_t* out_last, const char* iwad,
                    DiskFile* iwad_file, EngineLumps* found) {
    *found = EngineLumps{};
    WadDirectory iwad_dir{};
    int32_t iwad_last[kEngineLumps];
    for (int32_t& entry : iwad_last) entry = -1;
    int64_t size = 0;
    int status = 0;
    if (iwad_file && !DiskFileSize(iwad_file, &size)) {
        std::printf("\r\nError:  Cannot read %s\r\n", iwad);
        status = 1;
    }
    if (iwad_file && status == 0 &&
        (OpenWadDirectory(iwad_file, iwad, iwad, WadRole::kIwad, size, &iwad_dir) != 0 ||
         FindLastEntries(iwad_dir, kEngineLumpNames, kEngineLumps, iwad_last) != 0))
        status = 1;
    const bool own_lists = out_last[kTexture1] >= 0 || out_last[kTexture2] >= 0;
    if (status == 0 && (own_lists || iwad_file))
        status = own_lists ? FindSky4(out, out_last, &found->sky4)
                           : FindSky4(iwad_dir, iwad_last, &found->sky4);
    auto has = [&](EngineLump lump) { return out_last[lump] >= 0 || iwad_last[lump] >= 0; };
    found->victory2 = has(kVictory2);
    found->endpic = has(kEndpic);
    found->bunny = has(kPfub1) && has(kPfub2);
    return status;
}

}  // namespace

bool FindOwnMapinfo(const WadDirectory& dir, char name[kNameSize + 1]) {
    name[0] = '\0';
    // A block that cannot be read finds nothing; the -u stage reads the
    // directory again and tells it.
    return ForEachEntry(dir, 0, [&](int32_t, const directory& raw) {
               for (const char* rules : {"UMAPINFO", "MAPINFO", "ZMAPINFO"}) {
                   if (!FieldIs(raw.name, rules)) continue;
                   TakeName(raw.name, name);
                   return 1;
               }
               return 0;
           }) == 1;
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

std::size_t FormatUmapinfo(const LevelNotes& notes, const EngineLumps& lumps, char* text) {
    int slots[kEpisodes * kMapsPerEpisode];
    SlotsOf(notes, slots);
    Text t{text, 0};
    text[0] = '\0';
    bool first_episode = true;
    for (int episode = 1; episode <= kEpisodes; ++episode) {
        bool any = false;
        for (int map = 1; map <= kMapsPerEpisode; ++map) {
            if (!slots[LevelIndex(episode, map)]) continue;
            AddLevel(&t, notes, slots, episode, map, first_episode, lumps);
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

int UmapinfoEntries(const LevelNotes& notes, const char* own) {
    long episodes = 0;
    return !own && CountSlots(notes, &episodes) > 0 ? 1 : 0;
}

int FinishUmapinfo(DiskFile* out, const LevelNotes& notes, const char* own, const char* input,
                   const char* output, const char* iwad, DiskFile* iwad_file) {
    if (own) {
        std::printf(
            "\r\nWarning: %s has its own %s lump: -u adds no UMAPINFO, so source ports keep the "
            "rules it sets\r\n",
            input, own);
        return 0;
    }
    long episodes = 0;
    const long levels = CountSlots(notes, &episodes);
    if (levels == 0) {
        std::printf("\r\nWarning: %s has no DOOM 1 level on a MAPnn slot: -u adds no UMAPINFO\r\n",
                    input);
        return 0;
    }
    int64_t size = 0;
    if (!DiskFileSize(out, &size)) {
        std::printf("\r\nError:  Cannot read %s\r\n", output);
        return 1;
    }
    // The directory as it is now: after -t, the merge's. One pass finds the
    // lumps the text depends on and the levels -u gives a slot.
    WadDirectory dir;
    const char* names[kEngineLumps + 4];
    for (int k = 0; k < kEngineLumps; ++k) names[k] = kEngineLumpNames[k];
    const LevelNotes::Level* slotted[4];  // E4M6-E4M9
    int asked = kEngineLumps;
    for (const LevelNotes::Level& level : notes.levels) {
        if (!level.umapinfo_slot || asked == kEngineLumps + 4) continue;
        slotted[asked - kEngineLumps] = &level;
        names[asked++] = level.old_name;
    }
    static_assert(kEngineLumps + 4 <= kFindAtOnce);
    int32_t last[kEngineLumps + 4];
    if (OpenWadDirectory(out, input, output, WadRole::kInput, size, &dir) != 0 ||
        FindLastEntries(dir, names, asked, last) != 0)
        return 1;
    EngineLumps lumps;
    if (FindEngineLumps(dir, last, iwad, iwad ? iwad_file : nullptr, &lumps) != 0) return 1;
    static unsigned char text[kUmapinfoMax];
    const std::size_t text_size = FormatUmapinfo(notes, lumps, reinterpret_cast<char*>(text));
    // The slots -u gives live in the new directory only: the converted
    // directory keeps the DOOM 1 names. The engine loads a level's last marker.
    EntryName renamed[4];
    int renamed_count = 0;
    for (int k = kEngineLumps; k < asked; ++k)
        if (last[k] >= 0) renamed[renamed_count++] = {last[k], slotted[k - kEngineLumps]->new_name};
    const NewLump lump{"UMAPINFO", text, static_cast<int64_t>(text_size), -1, dir.count};
    const EntryNameTable table{renamed, renamed_count};
    const int status = AppendLumps(dir, out, output, &lump, 1, nullptr, 0, RenamesFrom(&table),
                                   "the UMAPINFO lump");
    if (status != 0) return 1;
    std::printf("writing UMAPINFO:  %ld level%s in %ld episode%s, as DOOM 1 plays them\r\n", levels,
                levels == 1 ? "" : "s", episodes, episodes == 1 ? "" : "s");
    for (const LevelNotes::Level& level : notes.levels)
        if (level.umapinfo_slot)
            std::printf("writing...   %8s --> %-8s\r\n", level.old_name, level.new_name);
    return 0;
}
