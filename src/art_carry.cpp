/*
 * Art and music of a DOOM 1 IWAD are carried into a converted WAD in two steps. PlanCarry has
 * WishFor list the lumps wanted, then keeps those which the DOOM 1 IWAD holds, the output lacks
 * and the DOOM 2 IWAD does not already hold with the same bytes. It also notes in LevelNotes which
 * names are now carried. CarryArt must follow with that plan: it reads the chosen lumps through
 * the directory kept in it, appends them to the output and prints what was carried.
 */
#include "art_carry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "level_doom1.h"
#include "level_umapinfo_own.h"
#include "name_fold.h"
#include "name_map.h"
#include "wad_append.h"
#include "wad_find.h"

namespace {

// A lump to carry, before the files are looked at.
struct Wish {
    char source[kNameSize + 1];  // DOOM 1's name
    char name[kNameSize + 1];    // the output's
    char stock[kNameSize + 1];   // the name a DOOM 2 IWAD shows its own under
    CarryKind kind;
    int level;  // the level whose name picture it is, or -1
};

// The list is fixed in size and a wish past kMaxCarried is dropped without a message. A plan takes
// at most one item from each wish, so it cannot outgrow the arrays of kMaxCarried either.
struct Wishes {
    Wish items[kMaxCarried];
    int count = 0;
    void Add(const char* source, const char* name, CarryKind kind, int level = -1,
             const char* stock = nullptr) {
        if (count == kMaxCarried) return;
        Wish& w = items[count++];
        CopyName(w.source, source);
        CopyName(w.name, name);
        CopyName(w.stock, stock ? stock : name);
        w.kind = kind;
        w.level = level;
    }
};

// A format with one number, such as WIMAP%d, leaves b unused, which printf allows.
void Format(char out[kNameSize + 1], const char* format, int a, int b = 0) {
    char name[32];  // room for any int, which GCC's format check asks
    std::snprintf(name, sizeof name, format, a, b);
    CopyName(out, name);
}

// The song DOOM 1 plays on the level of index (S_Start).
void SongOf(int index, char out[kNameSize + 1]) {
    // Index 12 gives D_E2M4: 12 / 9 + 1 is 2 and 12 % 9 + 1 is 4. From index 27 on the fourth
    // episode's table is used, starting at its element 0.
    if (index < 27)
        Format(out, "D_E%dM%d", index / 9 + 1, index % 9 + 1);
    else
        CopyName(out, kE4Music[index - 27]);
}

// What the levels and screens of the conversion use, in the order claims
// are settled: a name claimed twice keeps its first lump.
void WishFor(const LevelNotes& notes, bool umapinfo, Wishes* w) {
    char source[kNameSize + 1];
    bool episodes[kEpisodes] = {};
    bool any = false;
    const int levels = kEpisodes * kMapsPerEpisode;
    // The song under the map file's name, which -u's music key names.
    for (int i = 0; umapinfo && i < levels; ++i) {
        // A negative entry marks a level to pass over; the loops below make the same test.
        if (notes.levels[i].entry < 0) continue;
        SongOf(i, source);
        w->Add(source, Renamed(ChgDir, source), kCarrySongs);
    }
    // The song under the slot's DOOM 2 name, which every engine plays.
    for (int i = 0; i < levels; ++i) {
        const LevelNotes::Level& level = notes.levels[i];
        if (level.entry < 0) continue;
        any = true;
        // One level in UMAPINFO is enough to mark its whole episode, and the screens at the end of
        // this function are wished for by that mark.
        episodes[i / kMapsPerEpisode] = episodes[i / kMapsPerEpisode] || level.in_umapinfo;
        const int slot = MapSlot(level.new_name);
        SongOf(i, source);
        // The range test keeps the index inside the 32 songs: slot 1 takes element 0, slot 32
        // element 31. A level with any other slot gets no song here.
        if (slot >= 1 && slot <= 32) w->Add(source, kDoom2Music[slot - 1], kCarrySongs);
    }
    if (!any) return;
    // The tally's and the text screen's music, which the map file renames.
    for (const char* song : {"D_INTER", "D_VICTOR"})
        w->Add(song, Renamed(ChgDir, song), kCarrySongs);
    for (int i = 0; i < levels; ++i) {
        const LevelNotes::Level& level = notes.levels[i];
        // A level that already has a picture name keeps it. The lump's digits count from 0, so
        // index 10 asks for WILV11, the second level of the second episode.
        if (level.entry < 0 || level.pic_name[0]) continue;
        Format(source, "WILV%d%d", i / kMapsPerEpisode, i % kMapsPerEpisode);
        w->Add(source, Renamed(ChgDir, source), kCarryLevelPics, i);
    }
    if (!umapinfo) return;
    // The screens only -u's keys show.
    for (int e = 1; e <= kEpisodes; ++e) {
        if (!episodes[e - 1]) continue;
        if (e <= 3) {
            Format(source, "WIMAP%d", e - 1);
            w->Add(source, Renamed(ChgDir, source), kCarryInterMaps);
        }
        // The Ultimate Doom's pictures a DOOM 2 IWAD shows its own under the
        // same name: carried under names of their own.
        if (e == 1) w->Add("CREDIT", kCarriedCredit, kCarryEndPics, -1, "CREDIT");
        if (e == 4) w->Add("INTERPIC", kCarriedInterpic, kCarryInterPics, -1, "INTERPIC");
        if (e == 2) w->Add("VICTORY2", Renamed(ChgDir, "VICTORY2"), kCarryEndPics);
        // The list mixes pictures with music, and a first letter D is what marks a song.
        if (e == 3)
            for (const char* lump : kBunnyLumps)
                w->Add(lump, Renamed(ChgDir, lump), lump[0] == 'D' ? kCarrySongs : kCarryEndPics);
        if (e == 4) w->Add("ENDPIC", Renamed(ChgDir, "ENDPIC"), kCarryEndPics);
        const char* patch = kEpisodeFacts[e - 1].patch;
        w->Add(patch, Renamed(ChgDir, patch), kCarryMenuPics);
    }
}

// True when two lumps hold the same bytes. Returns 0, or 1 after printing
// a failed read.
int SameBytes(const WadDirectory& a, int32_t ea, const WadDirectory& b, int32_t eb, bool* same) {
    // Both pointers start null so that they can be freed on every path, also when the first read
    // fails and the second is not tried. Two empty lumps count as the same without a call to
    // memcmp.
    unsigned char* x = nullptr;
    unsigned char* y = nullptr;
    int32_t nx = 0;
    int32_t ny = 0;
    int status = ReadLump(a, ea, &x, &nx);
    if (status == 0) status = ReadLump(b, eb, &y, &ny);
    *same = status == 0 && nx == ny && (nx == 0 || std::memcmp(x, y, static_cast<size_t>(nx)) == 0);
    std::free(x);
    std::free(y);
    return status;
}

// The rows are indexed by CarryKind, so they must stand in the order of its values; column 0 is
// for a count of one.
const char* const kKindNames[kCarryKinds][2] = {
    {"song", "songs"},
    {"level-name picture", "level-name pictures"},
    {"intermission map", "intermission maps"},
    {"intermission picture", "intermission pictures"},
    {"end picture", "end pictures"},
    {"episode menu picture", "episode menu pictures"},
};

}  // namespace

int PlanCarry(const WadDirectory& out, LevelNotes* notes, const char* art, DiskFile* art_file,
              const char* iwad, DiskFile* iwad_file, bool umapinfo, CarryPlan* plan) {
    plan->count = 0;
    // Static storage keeps the large array off the stack but outlives the call, hence the count is
    // reset before each use.
    static Wishes w;
    w.count = 0;
    WishFor(*notes, umapinfo, &w);
    if (OpenIwadDirectory(art_file, art, &plan->art) != 0) return 1;
    WadDirectory doom2{};
    if (iwad_file && OpenIwadDirectory(iwad_file, iwad, &doom2) != 0) return 1;
    LumpFinder sources;
    LumpFinder outputs;  // the output's names, then the DOOM 2 IWAD's
    LumpFinder stock;
    bool ok = InitLumpFinder(&sources, 256) && InitLumpFinder(&outputs, 256) &&
              InitLumpFinder(&stock, 256);
    // The output is searched for both names of a wish, the DOOM 2 IWAD only for the stock one.
    for (int k = 0; ok && k < w.count; ++k)
        ok = WantLump(&sources, KeyOf(w.items[k].source)) &&
             WantLump(&outputs, KeyOf(w.items[k].name)) &&
             WantLump(&outputs, KeyOf(w.items[k].stock)) &&
             WantLump(&stock, KeyOf(w.items[k].stock));
    int status = ok ? 0 : 1;
    if (status == 0) status = FindLumps(&sources, plan->art, 0);
    if (status == 0) status = FindLumps(&outputs, out, 0);
    if (status == 0 && iwad_file) status = FindLumps(&stock, doom2, 0);
    for (int k = 0; status == 0 && k < w.count; ++k) {
        const Wish& wish = w.items[k];
        const int32_t source = LastFound(sources, wish.source);
        // The input's own lump wins, also one under the stock name.
        if (source < 0 || LastFound(outputs, wish.name) >= 0 || LastFound(outputs, wish.stock) >= 0)
            continue;
        // Only wishes that made it into the plan claim a name. One skipped for a missing source,
        // or for bytes equal to the stock lump's, leaves the name free for a later wish.
        bool claimed = false;
        for (int c = 0; c < plan->count && !claimed; ++c)
            claimed = NamesEqual(plan->items[c].name, wish.name);
        if (claimed) continue;
        const int32_t in_stock = iwad_file ? LastFound(stock, wish.stock) : -1;
        bool same = false;
        // Equal bytes mean the DOOM 2 IWAD already shows this lump, so a copy would add nothing.
        // Without that IWAD nothing is compared and the lump is carried.
        if (in_stock >= 0) status = SameBytes(plan->art, source, doom2, in_stock, &same);
        if (status != 0 || same) continue;
        WadEntry e;
        status = ReadEntry(plan->art, source, &e);
        if (status != 0) break;
        CarryItem& item = plan->items[plan->count++];
        CopyName(item.name, wish.name);
        item.source = source;
        item.length = e.length;
        item.kind = wish.kind;
        // The level learns its picture's name only here, once the lump is sure to be in the plan.
        if (wish.level >= 0) CopyName(notes->levels[wish.level].pic_name, wish.name);
        notes->carried_credit = notes->carried_credit || NamesEqual(wish.name, kCarriedCredit);
        notes->carried_interpic =
            notes->carried_interpic || NamesEqual(wish.name, kCarriedInterpic);
    }
    FreeLumpFinder(&sources);
    FreeLumpFinder(&outputs);
    FreeLumpFinder(&stock);
    return status;
}

int CarryArt(const CarryPlan& plan, DiskFile* out, const char* input, const char* output,
             const char* art, bool header, bool textures, bool skies) {
    int64_t size = 0;
    if (!DiskFileSize(out, &size)) {
        PrintFileError(output);
        return 1;
    }
    WadDirectory dir;
    if (OpenWadDirectory(out, input, output, WadRole::kInput, size, &dir) != 0) return 1;
    static NewLump lumps[kMaxCarried];
    int status = 0;
    int read = 0;
    for (; status == 0 && read < plan.count; ++read) {
        const CarryItem& item = plan.items[read];
        unsigned char* data = nullptr;
        int32_t length = 0;
        status = ReadLump(plan.art, item.source, &data, &length);
        lumps[read] = {item.name, data, length, -1, dir.count};
    }
    if (status == 0 && plan.count > 0)
        status =
            AppendLumps(dir, out, output, lumps, plan.count, nullptr, 0, {}, "the carried art");
    // The loop counts a failed read too: if the third fails, read is 3 and its pointer, null
    // unless ReadLump set it, is freed with the two before it.
    for (int k = 0; k < read; ++k) std::free(const_cast<unsigned char*>(lumps[k].bytes));
    // Nothing is reported until the append has succeeded. An empty plan skips the append and still
    // prints the notes below.
    if (status != 0) return 1;
    if (header) std::printf("carrying art from:  %s\r\n", art);
    // Lengths are summed in a long long, as several 32-bit lengths together may exceed 32 bits. A
    // kind with no lump gets no line.
    for (int kind = 0; kind < kCarryKinds; ++kind) {
        long count = 0;
        long long bytes = 0;
        for (int k = 0; k < plan.count; ++k) {
            if (plan.items[k].kind != kind) continue;
            ++count;
            bytes += plan.items[k].length;
        }
        if (count > 0)
            std::printf("carrying...   %ld %s, %lld bytes\r\n", count,
                        kKindNames[kind][count == 1 ? 0 : 1], bytes);
    }
    // At most one of the two notes appears: the one about skies needs textures to be carried.
    if (!textures)
        std::printf(
            "carrying...   no textures: -a carries DOOM 1's textures, flats and skies only with -t, "
            "which names the DOOM 2 IWAD they go with; the map file's pairs stand in for them\r\n");
    else if (!skies)
        std::printf(
            "carrying...   no skies: without -u, DOOM 2 engines draw the slot's own sky (SKY1 on "
            "MAP01-MAP11, SKY2 on MAP12-MAP20, SKY3 from MAP21 on)\r\n");
    std::printf(
        "carrying...   %s holds art and music of %s: for your own play, not for "
        "sharing\r\n",
        output, art);
    return 0;
}
