#include "texture_lookups.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "name_index.h"
#include "name_map.h"
#include "name_table.h"
#include "platform.h"
#include "pwad_layout.h"
#include "texture_dehacked.h"
#include "texture_lone_art.h"
#include "texture_lumps.h"
#include "texture_skies.h"
#include "texture_walk.h"
#include "wad_directory.h"

namespace {

bool HasTexture(const Check& c, const char* name) { return FindKey(c.index, KeyOf(name)) >= 0; }

// A name of up to 9 bytes, NUL-ended or not, as a C string.
void TakeField(const unsigned char* field, char out[kNameSize + 1]) {
    TakeName(reinterpret_cast<const char*>(field), out);
}

// A texture of no width or height on a wall: measured, dsda-doom and Woof
// crash on the first of no width they draw, Woof on one of no height;
// Chocolate Doom and Crispy Doom play on. Returns false when a lump cannot be
// read (printed).
bool CheckTextureSizes(Check* c) {
    for (int32_t i = 0; i < c->list.count; ++i) {
        const unsigned char* r = c->list.items[i].bytes;
        const int32_t width = ReadLe16(r + offsetof(maptexture, width));
        const int32_t height = ReadLe16(r + offsetof(maptexture, height));
        if (width > 0 && height > 0) continue;
        char name[kNameSize + 1];
        TakeName(reinterpret_cast<const char*>(r), name);
        bool drawn = false;  // on a wall of the file's levels: only that crashes, measured
        const uint64_t key = FoldedKey(name);
        if (ForEachLevelLumpChecked(c->s->pwad.dir, [&](const directory& raw, bool sides,
                                                        const char*) {
                if (!sides) return 0;
                return ForEachRecord(
                    *c->s, raw, int64_t{sizeof(SideDef)}, [&](const unsigned char* rec) {
                        for (std::size_t off : {offsetof(SideDef, tex1), offsetof(SideDef, tex2),
                                                offsetof(SideDef, tex3)})
                            drawn =
                                drawn || FoldedKey(reinterpret_cast<const char*>(rec + off)) == key;
                        return true;
                    });
            }) != 0)
            return false;
        if (!drawn) continue;
        const int engines = width <= 0 ? (1 << kDsdaDoom | 1 << kWoof) : 1 << kWoof;
        std::printf(
            "checking...  warning: texture %s is %ld by %ld: %s where it is drawn (Segmentation "
            "fault); %s play on\r\n",
            name, static_cast<long>(width), static_cast<long>(height),
            width <= 0 ? "dsda-doom and Woof crash" : "Woof crashes",
            width <= 0 ? "Chocolate Doom and Crispy Doom"
                       : "Chocolate Doom, dsda-doom and Crispy Doom");
        char how[kEngineLineSize];
        std::snprintf(how, sizeof how, "crashes where %s (%ld by %ld) is drawn", name,
                      static_cast<long>(width), static_cast<long>(height));
        NoteEngines(c, engines, how);
        ++c->warnings;
    }
    return true;
}

// The columns of a texture of the input's that no patch covers: Chocolate
// Doom and Crispy Doom say so at start-up (R_GenerateLookup: column without
// a patch) and draw what lies in memory there; the source ports play on.
// The IWAD's own records are the game's. Returns false when a lump cannot be
// read (printed).
bool CheckColumns(Check* c) {
    const Sources& s = *c->s;
    KeyTable iwad;
    if (!IndexRecords(s.iwad.records, &iwad)) return false;
    bool ok = true;
    for (int32_t i = 0; ok && i < c->list.count; ++i) {
        const TextureRecord& r = c->list.items[i];
        const int32_t at = FindKey(iwad, RecordKey(r));
        if (FindKey(c->index, RecordKey(r)) != i) continue;  // never drawn
        if (at >= 0 && s.iwad.records.items[at].size == r.size &&
            std::memcmp(s.iwad.records.items[at].bytes, r.bytes,
                        static_cast<std::size_t>(r.size)) == 0)
            continue;
        const int32_t width = ReadLe16(r.bytes + offsetof(maptexture, width));
        if (width <= 0 || width > 4096) continue;
        static bool covered[4096];
        std::memset(covered, 0, static_cast<std::size_t>(width));
        bool judged = true;
        for (int32_t k = 0; ok && judged && k < r.patches; ++k) {
            bool in_range = false;
            const uint64_t key = PatchKey(r, k, c->names, c->name_count, &in_range);
            int32_t lump = FindLump(s, key);
            // A flat of the patch's name: every engine but -file draws the picture.
            if (lump >= s.flats.merge_first && lump <= s.flats.merge_last)
                lump = LastLumpOutsideFlats(s, key);
            if (lump == -2) return false;
            directory e;
            DiskFile* file = nullptr;
            unsigned char head[2];
            judged = in_range && lump >= 0;
            if (judged && !LumpEntry(s, lump, &e, &file)) ok = false;  // printed
            judged = ok && judged && ReadLe32(e.length) >= 2;
            if (judged && !ReadAt(file, head, 2, ReadLe32(e.start))) {
                PrintFileError(IsPwadLump(s, lump) ? s.output : s.iwad_path);
                ok = false;
            }
            const int32_t x0 = ReadLe16(PatchField(r.bytes, k));
            for (int32_t x = x0 < 0 ? 0 : x0; ok && judged && x < x0 + ReadLe16(head) && x < width;
                 ++x)
                covered[x] = true;
        }
        if (!ok) break;
        int32_t first = 0;
        while (first < width && covered[first]) ++first;
        if (!judged || first == width) continue;  // a patch fault is told on its own
        int32_t last = first;
        while (last + 1 < width && !covered[last + 1]) ++last;
        char name[kNameSize + 1];
        TakeName(reinterpret_cast<const char*>(r.bytes), name);
        std::printf(
            "checking...  warning: texture %s has columns no patch covers (%ld to %ld of %ld): "
            "Chocolate Doom and Crispy Doom say so (R_GenerateLookup: column without a patch (%s)) and "
            "draw what lies in memory there; dsda-doom and Woof play on\r\n",
            name, static_cast<long>(first), static_cast<long>(last), static_cast<long>(width),
            name);
        char how[kEngineLineSize];
        std::snprintf(how, sizeof how, "R_GenerateLookup: column without a patch (%s)", name);
        NoteEngines(c, kChocolate | 1 << kCrispy, how);
        ++c->warnings;
    }
    FreeKeyTable(&iwad);
    return ok;
}

// A patch the input brings of a texture whose walls the map file renames is
// drawn on none of them. The name could be kept with the texture's record
// from the input's own list (KeepOwnArt does that before the walk) or from a
// DOOM 1 IWAD; with neither at hand the loss is told.
void CheckRenamedArt(Check* c) {
    if (ChgWord[0].wad1[0] == '\0') return;
    KeyTable seen;
    if (!InitKeyTable(&seen, 16)) return;
    for (int32_t i = 0; i < c->list.count; ++i) {
        const TextureRecord& r = c->list.items[i];
        if (FindKey(c->index, RecordKey(r)) != i || FindKey(seen, RecordKey(r)) >= 0) continue;
        const MappingStruct* pair = FindField(ChgWordIndex, reinterpret_cast<const char*>(r.bytes));
        if (!pair) continue;
        for (int32_t k = 0; k < r.patches; ++k) {
            char patch[kNameSize + 1];
            PatchName(*c, r, k, patch);
            if (!patch[0] || !IsOwnPatchLump(*c, FindLump(*c->s, FoldedKey(patch)))) continue;
            char name[kNameSize + 1];
            TakeName(reinterpret_cast<const char*>(r.bytes), name);
            std::printf(
                "checking...  warning: %s's own patch %s is drawn by %s, which the map file renames "
                "to %s on the walls: that art is drawn on none of them\r\n",
                c->s->output, patch, name, pair->wad2);
            ++c->warnings;
            if (!PutKey(&seen, RecordKey(r), i, true)) i = c->list.count;
            break;
        }
    }
    FreeKeyTable(&seen);
}

// Boom's SWITCHES: 20-byte records (off and on texture, 9 bytes each, an
// episode) up to one of episode 0. In DOOM 2 every episode counts.
int CheckSwitches(Check* c) {
    bool failed = false;
    int64_t size = 0;
    unsigned char* lump = ReadLastPwadLump(*c->s, "SWITCHES", &size, &failed);
    for (int64_t at = 0; lump && at + 20 <= size && ReadLe16(lump + at + 18) != 0; at += 20) {
        for (int side = 0; side < 2; ++side) {
            char name[kNameSize + 1];
            TakeField(lump + at + 9 * side, name);
            if (HasTexture(*c, name)) continue;
            std::printf(
                "checking...  warning: SWITCHES names %s, which no texture list defines: dsda-doom "
                "and Woof say so (P_InitSwitchList: unknown texture %s), Crispy Doom too, and all "
                "play on; Chocolate Doom does not read SWITCHES\r\n",
                name, name);
            ++c->warnings;
        }
    }
    std::free(lump);
    return failed ? 1 : 0;
}

// A flat cycle of Boom's ANIMATED (record at r), over the flat numbers from
// its first to its last, as the ports and Crispy Doom number them: the
// IWAD's flats, then the PWAD's. Measured: a last flat nothing defines stops
// Woof (P_InitPicAnims: bad cycle), dsda-doom and Crispy Doom say so and
// play on; a last before the first stops dsda-doom and Woof, Crispy Doom
// says so and plays on; from the IWAD's flat to one of the PWAD's, all play,
// each animating every flat between them. Chocolate Doom reads no ANIMATED.
void CheckAnimatedFlats(Check* c, const unsigned char* r) {
    char last[kNameSize + 1];
    char first[kNameSize + 1];
    TakeField(r + 1, last);
    TakeField(r + 10, first);
    const int32_t from = FindLump(*c->s, FoldedKey(first));
    if (from < 0) return;  // the engines pass over the cycle
    const int32_t to = FindLump(*c->s, FoldedKey(last));
    char how[kEngineLineSize];
    if (to < 0) {
        std::printf(
            "checking...  warning: ANIMATED's flat cycle %s to %s ends on a flat nothing defines: "
            "Woof stops (P_InitPicAnims: bad cycle from %s to %s); dsda-doom and Crispy Doom say "
            "so (R_FlatNumForName: %s not found) and play on; Chocolate Doom does not read "
            "ANIMATED\r\n",
            first, last, first, last, last);
        std::snprintf(how, sizeof how, "stops (P_InitPicAnims: bad cycle from %s to %s)", first,
                      last);
        NoteEngines(c, 1 << kWoof, how);
        std::snprintf(how, sizeof how, "R_FlatNumForName: %s not found (ANIMATED's cycle)", last);
        NoteEngines(c, 1 << kDsdaDoom | 1 << kCrispy, how);
    } else if (to < from + 1) {
        std::printf(
            "checking...  warning: ANIMATED's flat cycle %s to %s ends before it starts among the "
            "flats: dsda-doom and Woof stop (P_InitPicAnims: bad cycle from %s to %s); Crispy Doom "
            "says so and plays on; Chocolate Doom does not read ANIMATED\r\n",
            first, last, first, last);
        std::snprintf(how, sizeof how, "stops (P_InitPicAnims: bad cycle from %s to %s)", first,
                      last);
        NoteEngines(c, kPorts, how);
    } else if (!IsPwadLump(*c->s, from) && IsPwadLump(*c->s, to)) {
        std::printf(
            "checking...  warning: ANIMATED's flat cycle %s to %s runs from the IWAD's %s to "
            "%s's own %s: dsda-doom, Woof and Crispy Doom animate every flat between them as its "
            "frames; Chocolate Doom does not read ANIMATED\r\n",
            first, last, first, c->s->output, last);
        std::snprintf(how, sizeof how, "animates every flat from the IWAD's %s to its own %s",
                      first, last);
        NoteEngines(c, kPorts | 1 << kCrispy, how);
    } else {
        return;
    }
    ++c->warnings;
}

// Boom's ANIMATED: 23-byte records (1 for a wall texture, 0 for a flat, the
// last name and the first, 9 bytes each, a speed) up to a type of 255. A wall
// cycle whose first texture is defined needs its last.
int CheckAnimated(Check* c) {
    bool failed = false;
    int64_t size = 0;
    unsigned char* lump = ReadLastPwadLump(*c->s, "ANIMATED", &size, &failed);
    for (int64_t at = 0; lump && at + 23 <= size && lump[at] != 0xFF; at += 23) {
        if (lump[at] == 0) CheckAnimatedFlats(c, lump + at);
        if (lump[at] != 1) continue;
        char last[kNameSize + 1];
        char first[kNameSize + 1];
        TakeField(lump + at + 1, last);
        TakeField(lump + at + 10, first);
        if (!HasTexture(*c, first)) continue;
        const int32_t from = FindKey(c->index, KeyOf(first));
        const int32_t to = FindKey(c->index, KeyOf(last));
        if (to >= from + 1) continue;
        if (to >= 0) {
            // Measured: dsda-doom and Woof stop, Crispy Doom says so and plays, Chocolate
            // Doom plays.
            std::printf(
                "checking...  warning: ANIMATED's cycle %s to %s ends before it starts in the "
                "texture list: dsda-doom and Woof stop (P_InitPicAnims: bad cycle from %s to %s); "
                "Crispy Doom says so and plays on; Chocolate Doom does not read ANIMATED\r\n",
                first, last, first, last);
            char how[kEngineLineSize];
            std::snprintf(how, sizeof how, "stops (P_InitPicAnims: bad cycle from %s to %s)", first,
                          last);
            NoteEngines(c, 1 << kDsdaDoom | 1 << kWoof, how);
            ++c->warnings;
            continue;
        }
        std::printf(
            "checking...  warning: ANIMATED's cycle %s to %s ends on a texture no list defines: "
            "dsda-doom and Woof stop (R_TextureNumForName: %s not found); Crispy Doom says so and "
            "plays on without the cycle; Chocolate Doom does not read ANIMATED\r\n",
            first, last, last);
        char how[kEngineLineSize];
        std::snprintf(how, sizeof how, "stops (R_TextureNumForName: %s not found)", last);
        NoteEngines(c, 1 << kDsdaDoom | 1 << kWoof, how);
        std::snprintf(how, sizeof how, "R_TextureNumForName: %s not found, the cycle left out",
                      last);
        NoteEngines(c, 1 << kCrispy, how);
        ++c->warnings;
    }
    std::free(lump);
    return failed ? 1 : 0;
}

// A level inside a marked section of the PWAD's own (the section closed
// after it): measured, dsda-doom and Woof play the IWAD's level (dsda-doom's
// frames are the IWAD's alone); Chocolate Doom (-file and -merge) and Crispy
// Doom play a level in flats, -merge and Crispy Doom one in sprites (S_START
// or SS_START, S_END or SS_END; -file is told by the sprite rules). A warning.
void WarnLevelInSection(Check* c, const char* level, bool sprites) {
    std::printf(
        "checking...  warning: %s's level %s lies inside a %s section of its own: dsda-doom and "
        "Woof take its lumps as %ss and play the IWAD's %s; %s\r\n",
        c->s->output, level, sprites ? "sprite" : "flat", sprites ? "sprite" : "flat", level,
        sprites ? "Chocolate Doom -merge and Crispy Doom load the level"
                : "Chocolate Doom and Crispy Doom play it");
    char how[kEngineLineSize];
    std::snprintf(how, sizeof how, "plays the IWAD's %s (the level inside a %s section)", level,
                  sprites ? "sprite" : "flat");
    // What else is told of the ports drawing this level (a flat not found,
    // a crash where a texture is drawn) is moot: they load another level.
    // A stop at start-up still comes first.
    for (int e : {kDsdaDoom, kWoof})
        if (std::strncmp(c->engine_how[e], "stops", 5) != 0) c->engine_how[e][0] = '\0';
    NoteEngines(c, kPorts, how);
    ++c->warnings;
}

// A sprite marker inside the PWAD's own flat section: -merge and Crispy Doom
// read the section as flats, markers and frames alike (measured: F_START,
// S_START, the imp's A frames, S_END, F_END crash Chocolate Doom with -file
// and -merge, stop Crispy Doom with R_ProjectSprite: invalid sprite frame;
// dsda-doom and Woof play it). A flat marker inside a sprite section
// (S_START, F_START, the frames, F_END, S_END): -file crashes, -merge and
// Crispy Doom hang at start-up; dsda-doom and Woof play it. Fatal.
int CheckNestedMarkers(Check* c) {
    bool in_flats = false;
    char last[kNameSize + 1] = "";          // the last entry that is no level lump
    char level[kNameSize + 1] = "";         // the first level inside a flat section
    bool closed = false;                    // that section ends
    char sprite_level[kNameSize + 1] = "";  // the first level inside a sprite section
    bool sprite_closed = false;             // that section ends
    bool any_start = false;                 // a flat start marker met
    bool stray_end = false;                 // a flat end marker before any start, a lump before it
    bool last_was_level = false;            // the entry before is a level lump
    bool in_sprites = false;
    int32_t sprite_sections = 0;
    int status =
        ForEachEntryTold(c->s->pwad.dir, 0, c->s->pwad.dir.count, [&](int32_t, const directory& e) {
            const bool start = FieldIs(e.name, "F_START") || FieldIs(e.name, "FF_START");
            const bool end = FieldIs(e.name, "F_END") || FieldIs(e.name, "FF_END");
            // Measured with a flat before it; right after a level, not.
            stray_end = stray_end || (end && !any_start && !last_was_level);
            last_was_level = IsLevelLump(e.name);

            any_start = any_start || start;
            if (!in_flats && (FieldIs(e.name, "S_START") || FieldIs(e.name, "SS_START")))
                in_sprites = true;
            if (in_sprites && (FieldIs(e.name, "S_END") || FieldIs(e.name, "SS_END"))) {
                in_sprites = false;
                ++sprite_sections;
                sprite_closed = sprite_closed || sprite_level[0] != '\0';
            }
            if (start) in_flats = true;
            if (end && in_flats) {
                in_flats = false;
                closed = closed || level[0] != '\0';
            }
            if (IsLevelLump(e.name) && in_flats && !level[0])
                std::memcpy(level, last, sizeof level);
            if (IsLevelLump(e.name) && in_sprites && !in_flats && !sprite_level[0])
                std::memcpy(sprite_level, last, sizeof sprite_level);
            if (!IsLevelLump(e.name)) TakeName(e.name, last);
            return 0;
        });
    if (status != 0) return status;
    if (stray_end && any_start) {
        // Measured (the flats out of a section before it, used or not): -merge
        // and Crispy Doom miss the section's flats; -file and the ports play.
        // After the section (F_START..F_END, then the stray flats) all play.
        std::printf(
            "checking...  warning: %s's first flat section follows flats before an F_END with no "
            "start: Chocolate Doom -merge and Crispy Doom find none of that section's flats "
            "(-merge stops or crashes, Crispy Doom draws a placeholder)\r\n",
            c->s->output);
        NoteEngines(c, 1 << kChocolateMerge,
                    "stops or crashes (an F_END with no start before a flat section)");
        NoteEngines(c, 1 << kCrispy, "R_FlatNumForName: the flat section's flats not found");
        ++c->warnings;
    }
    if (sprite_sections > 1) {
        // Measured (S_START..SS_END, then S_START..S_END): -merge and Crispy Doom
        // stop; the ports play.
        std::printf(
            "checking...  warning: %s has %ld sprite sections of its own: Chocolate Doom -merge "
            "and Crispy Doom stop (R_ProjectSprite: invalid sprite frame); dsda-doom and Woof "
            "take them all\r\n",
            c->s->output, static_cast<long>(sprite_sections));
        NoteEngines(c, 1 << kChocolateMerge | 1 << kCrispy,
                    "stops (R_ProjectSprite: invalid sprite frame)");
        ++c->warnings;
    }
    // An open section's lost level is told with the markers (CheckMarkers).
    if (level[0] && closed) WarnLevelInSection(c, level, false);
    if (sprite_level[0] && sprite_closed) WarnLevelInSection(c, sprite_level, true);
    const MarkerFaults& f = c->s->markers;
    if (!f.nested[0]) return 0;
    if (f.nested_in_sprites)
        std::printf(
            "checking...  %s's %s lies inside its own sprite section: Chocolate Doom -file "
            "crashes; -merge and Crispy Doom take it for a sprite and hang at start-up; dsda-doom "
            "and Woof play it\r\n",
            c->s->output, f.nested);
    else
        std::printf(
            "checking...  %s's %s lies inside its own flat section: -merge and Crispy Doom take "
            "its sprites as flats; Chocolate Doom crashes, with -merge too; Crispy Doom stops "
            "(R_ProjectSprite: invalid sprite frame); dsda-doom and Woof play it\r\n",
            c->s->output, f.nested);
    ++c->fatal;
    return 0;
}

}  // namespace

int WantLookupLumps(Sources* s, const LoneArt& lone) {
    if (WantSkyLumps(s) != 0 || WantLoneArtLumps(s, lone) != 0) return 1;
    bool failed = false;
    int64_t size = 0;
    unsigned char* lump = ReadLastPwadLump(*s, "ANIMATED", &size, &failed);
    bool ok = true;
    for (int64_t at = 0; ok && lump && at + 23 <= size && lump[at] != 0xFF; at += 23) {
        char name[kNameSize + 1];
        for (int64_t field : {1, 10}) {
            TakeField(lump + at + field, name);
            ok = ok && WantLump(&s->lumps, FoldedKey(name));
        }
    }
    std::free(lump);
    if (failed || !ok) return 1;
    return WantDehackedLumps(s);
}

int CheckLookups(Check* c) {
    const TextureFile& p = c->s->pwad;
    if (p.claimed_names > p.name_count) {
        // Measured: the input plays in DOOM 1, and the merge of what the lump
        // holds in every engine.
        std::printf(
            "checking...  warning: %s's PNAMES gives %ld names and holds %ld: no texture uses the "
            "rest, and the merged PNAMES takes the %ld it holds\r\n",
            c->s->output, static_cast<long>(p.claimed_names), static_cast<long>(p.name_count),
            static_cast<long>(p.name_count));
        ++c->warnings;
    }
    if (!CheckTextureSizes(c) || !CheckColumns(c)) return 1;
    CheckSkyPatches(c);
    CheckRenamedArt(c);
    CheckLoneArt(c, c->notes->lone);
    if (CheckSwitches(c) || CheckAnimated(c) || CheckDehacked(c) || CheckNestedMarkers(c)) return 1;
    return 0;
}
