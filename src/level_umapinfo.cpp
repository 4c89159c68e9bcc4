#include "level_umapinfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "level_doom1.h"
#include "level_umapinfo_own.h"
#include "level_umapinfo_text.h"
#include "name_fold.h"
#include "name_map.h"
#include "name_table.h"
#include "texture_lumps.h"
#include "wad_append.h"
#include "wad_find.h"

namespace {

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
// is escaped (the ports show \" as "), a backslash becomes a slash, as the
// ports take it for an escape; other control bytes become blanks.
void AddQuoted(Text* t, const char* s, std::size_t size) {
    Add(t, "\"");
    for (std::size_t i = 0; i < size && t->used + 3 < kUmapinfoMax; ++i) {
        char c = s[i];
        if (c == '"') t->at[t->used++] = '\\';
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
    Add(t, "    skytexture = \"%s\"\n",
        lumps.carried_sky[episode - 1]                        ? kCarriedSkies[episode - 1]
        : episode == 4 && (!lumps.sky4 || notes.sky4_as_sky3) ? kSky4Fallback
                                                              : facts.sky);
    if (lumps.music[index][0]) Add(t, "    music = \"%s\"\n", lumps.music[index]);
    // WI_Start: episodes 1-3 draw their map behind the tally and "Entering".
    // Episode 4 draws INTERPIC, which -a carries under another name.
    if (episode <= 3 && lumps.wimap[episode - 1][0])
        Add(t, "    exitpic = \"%s\"\n    enterpic = \"%s\"\n", lumps.wimap[episode - 1],
            lumps.wimap[episode - 1]);
    else if (episode == 4 && notes.carried_interpic)
        Add(t, "    exitpic = \"%s\"\n    enterpic = \"%s\"\n", kCarriedInterpic, kCarriedInterpic);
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
        const char* backdrop = deh.backdrop[episode - 1];
        Add(t, "    interbackdrop = \"%s\"\n",
            Renamed(ChgWord, backdrop[0] ? backdrop : facts.backdrop));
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
                : notes.carried_credit         ? kCarriedCredit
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

// Copies into out the music DOOM 1 plays on the level of index, as the
// input's DEHACKED renames its song, under the map file's name.
void MusicOf(int index, const DehackedLevels& deh, char out[kNameSize + 1]) {
    char doom1[32];  // room for any int, which GCC's format check asks
    if (index < 27)
        std::snprintf(doom1, sizeof doom1, "D_E%dM%d", index / 9 + 1, index % 9 + 1);
    else
        std::snprintf(doom1, sizeof doom1, "%s", kE4Music[index - 27]);
    const int song = LevelIndex(doom1[3] - '0', doom1[5] - '0');
    if (deh.music[song][0]) {
        std::snprintf(doom1, sizeof doom1, "D_%s", deh.music[song]);
        for (char* c = doom1; *c; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    }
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
bool WantStageLumps(LumpFinder* f, const LevelNotes& notes, const char* own,
                    const DehackedLevels& deh) {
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
        MusicOf(i, deh, name);
        ok = ok && WantLump(f, KeyOf(name));
    }
    if (own[0]) ok = ok && WantLump(f, KeyOf(own));
    for (const LevelNotes::Level& level : notes.levels)
        if (level.entry >= 0)
            ok = ok && WantLump(f, KeyOf(level.umapinfo_slot ? level.old_name : level.new_name));
    return ok;
}

// Sets found->sky4 when dir's TEXTURE1 or TEXTURE2 (last found by f) has a
// texture SKY4, and carried_sky for each sky -a carried there. A list the
// texture stage has parsed cannot be damaged here; one it has not (no -t)
// counts only as far as it parses. Returns 0, or 1 after printing a failed
// read.
int FindSkies(const WadDirectory& dir, const LumpFinder& f, EngineLumps* found) {
    for (const char* lump : {"TEXTURE1", "TEXTURE2"}) {
        int32_t entry = LastFound(f, lump);
        unsigned char* data = nullptr;
        int32_t length = 0;
        if (entry < 0) continue;
        if (ReadLump(dir, entry, &data, &length) != 0) return 1;
        TextureList list;
        char why[96];
        if (!ParseTextures(data, length, &list, why, sizeof why)) {
            for (int32_t i = 0; i < list.count; ++i) {
                const char* name = reinterpret_cast<const char*>(list.records[i].bytes);
                found->sky4 = found->sky4 || FieldIs(name, "SKY4");
                for (int e = 0; e < kEpisodes; ++e)
                    found->carried_sky[e] =
                        found->carried_sky[e] || FieldIs(name, kCarriedSkies[e]);
            }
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
                    const DehackedLevels& deh, const char* iwad, DiskFile* iwad_file,
                    EngineLumps* found) {
    *found = EngineLumps{};
    WadDirectory iwad_dir{};
    LumpFinder iwad_found;
    int status = WantStageLumps(&iwad_found, notes, "", deh) ? 0 : 1;
    if (iwad_file && status == 0 &&
        (OpenIwadDirectory(iwad_file, iwad, &iwad_dir) != 0 ||
         FindLumps(&iwad_found, iwad_dir, 0) != 0))
        status = 1;
    const bool own_lists =
        LastFound(out_found, "TEXTURE1") >= 0 || LastFound(out_found, "TEXTURE2") >= 0;
    if (status == 0 && (own_lists || iwad_file))
        status =
            own_lists ? FindSkies(out, out_found, found) : FindSkies(iwad_dir, iwad_found, found);
    auto has = [&](const char* name) {
        return LastFound(out_found, name) >= 0 || (iwad_file && LastFound(iwad_found, name) >= 0);
    };
    found->victory2 = has("VICTORY2");
    found->endpic = has("ENDPIC");
    found->bunny = true;
    for (const char* lump : kBunnyLumps) found->bunny = found->bunny && has(lump);
    for (int e = 1; e <= 3; ++e) {
        WimapOf(e, found->wimap[e - 1]);
        if (LastFound(out_found, found->wimap[e - 1]) < 0) found->wimap[e - 1][0] = '\0';
    }
    for (int i = 0; i < kEpisodes * kMapsPerEpisode; ++i) {
        MusicOf(i, deh, found->music[i]);
        bool known = has(found->music[i]);
        for (const char* doom2 : kDoom2Music)
            known = known || (!iwad_file && NamesEqual(found->music[i], doom2));
        if (!known) found->music[i][0] = '\0';
    }
    FreeLumpFinder(&iwad_found);
    return status;
}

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
    if (*lines_entry < 0 || !LumpReadable(lines, dir, INT32_MAX)) return 0;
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

}  // namespace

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
    static DehackedLevels deh;
    ClearDehackedLevels(&deh);
    if (!WantStageLumps(&found, notes, own.umapinfo, deh) ||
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
    if (write_own) {
        status = ReadOwnDehacked(dir, found, input, &deh);
        // The songs the DEHACKED plays in place of DOOM 1's are looked up too.
        bool wanted = status == 0;
        for (int i = 0; wanted && i < kEpisodes * kMapsPerEpisode; ++i) {
            char song[kNameSize + 1];
            MusicOf(i, deh, song);
            wanted = WantLump(&found, KeyOf(song));
        }
        if (status == 0 && (!wanted || FindLumps(&found, dir, 0) != 0)) status = 1;
        if (status == 0)
            status =
                FindEngineLumps(dir, found, notes, deh, iwad, iwad ? iwad_file : nullptr, &lumps);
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
        const int32_t marker =
            LastFound(found, level.umapinfo_slot ? level.old_name : level.new_name);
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
        int32_t entry = level.umapinfo_slot ? LastFound(found, level.old_name) : -1;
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
