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
#include "texture_lumps.h"
#include "texture_walk.h"
#include "wad_directory.h"

namespace {

constexpr const char* kSkyPatches[] = {"SKY1", "SKY2", "SKY3", "SKY4"};  // DOOM 1's, by episode
constexpr const char* kSkyMaps[] = {"MAP01 to MAP11", "MAP12 to MAP20", "MAP21 to MAP32"};
constexpr int kDoom2Skies = 3;               // G_InitNew's SKY1..SKY3
constexpr int64_t kLookupLumpMax = 1 << 20;  // a SWITCHES, ANIMATED or DEHACKED read whole

// The PWAD's last entry of that name into *e; false when it has none or its
// directory cannot be read (*failed then set, printed).
bool LastEntry(const Sources& s, const char* name, WadEntry* e, bool* failed) {
    bool found = false;
    int status =
        ForEachEntryTold(s.pwad.dir, 0, s.pwad.dir.count, [&](int32_t, const directory& raw) {
            if (FieldIs(raw.name, name)) {
                *e = DecodeEntry(raw);
                found = true;
            }
            return 0;
        });
    *failed = status != 0;
    return found && !*failed;
}

// The PWAD's lump at e, read whole (at most kLookupLumpMax bytes), or nullptr
// (with *failed set when a read failed, printed).
unsigned char* ReadEntryLump(const Sources& s, const WadEntry& e, int64_t* size, bool* failed) {
    *size = e.length < kLookupLumpMax ? e.length : kLookupLumpMax;
    if (*size <= 0 || e.start < 0 || e.start + *size > s.pwad.dir.size) return nullptr;
    auto* bytes = static_cast<unsigned char*>(CheckedAlloc(static_cast<std::size_t>(*size) + 1));
    *failed = !bytes;
    if (bytes && !ReadAt(s.pwad.dir.file, bytes, static_cast<std::size_t>(*size), e.start)) {
        PrintFileError(s.output);
        std::free(bytes);
        *failed = true;
        return nullptr;
    }
    if (bytes) bytes[*size] = 0;
    return bytes;
}

// The PWAD's last lump of that name, read whole, or nullptr (*failed as above).
unsigned char* ReadLastLump(const Sources& s, const char* name, int64_t* size, bool* failed) {
    WadEntry e;
    if (!LastEntry(s, name, &e, failed)) return nullptr;
    return ReadEntryLump(s, e, size, failed);
}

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

// The patch name k of record r, or "" when its number is past PNAMES.
void PatchName(const Check& c, const TextureRecord& r, int32_t k, char out[kNameSize + 1]) {
    const int32_t p = PatchOf(r, k);
    out[0] = '\0';
    if (p >= 0 && p < c.name_count) TakeName(c.names + int64_t{p} * kPatchNameSize, out);
}

bool IsOwnPatchLump(const Check& c, int32_t lump) {
    const FlatRanges& r = c.s->flats;
    return lump >= 0 && IsPwadLump(*c.s, lump) && !(lump >= r.merge_first && lump <= r.merge_last);
}

// DOOM 1's sky swap is a new SKY1..SKY4 patch alone; DOOM 2 draws its skies
// from other patches (RSKY1..RSKY3). The input's patch is moved to the name
// the sky texture draws where that texture has one patch, no texture of the
// input's the engine uses draws the patch as it is (a sky -a carries under a
// name of its own does), and the input does not bring that name itself; else
// told.
void CheckSkyPatches(Check* c) {
    const Sources& s = *c->s;
    bool drawn[4] = {};
    auto note_sky_patches = [&](const TextureRecord& r) {
        for (int32_t k = 0; k < r.patches; ++k) {
            char patch[kNameSize + 1];
            PatchName(*c, r, k, patch);
            for (int m = 0; m < 4; ++m) drawn[m] |= NamesEqual(patch, kSkyPatches[m]);
        }
    };
    KeyTable iwad;
    const bool indexed = IndexRecords(s.iwad.records, &iwad);
    for (int32_t i = 0; indexed && i < c->list.count; ++i) {
        const TextureRecord& r = c->list.items[i];
        if (FindKey(c->index, RecordKey(r)) != i || FindKey(iwad, RecordKey(r)) >= 0) continue;
        note_sky_patches(r);
    }
    if (indexed) FreeKeyTable(&iwad);
    for (int n = 0; n < kDoom2Skies; ++n) {
        const int32_t t = FindKey(c->index, KeyOf(kSkyPatches[n]));
        if (t < 0) continue;  // told as a missing sky
        const TextureRecord& r = c->list.items[t];
        note_sky_patches(r);
        const int32_t own = FindLump(s, KeyOf(kSkyPatches[n]));
        if (drawn[n] || !IsOwnPatchLump(*c, own) || r.patches != 1) continue;
        char patch[kNameSize + 1];
        PatchName(*c, r, 0, patch);
        if (!patch[0] || IsPwadLump(s, FindLump(s, FoldedKey(patch)))) continue;
        Check::Rename& rn = c->renames[c->rename_count++];
        rn.entry = own - s.iwad.dir.count;
        std::memcpy(rn.name, patch, sizeof rn.name);
        drawn[n] = true;
        std::printf(
            "checking...  %s's own %s patch renamed %s: DOOM 2's %s texture draws %s, on %s\r\n",
            s.output, kSkyPatches[n], patch, kSkyPatches[n], patch, kSkyMaps[n]);
    }
    for (int m = 0; m < 4; ++m) {
        if (drawn[m] || !IsOwnPatchLump(*c, FindLump(s, KeyOf(kSkyPatches[m])))) continue;
        std::printf(
            "checking...  warning: %s's own %s patch is drawn by no sky of DOOM 2 (SKY1, SKY2 and "
            "SKY3, on MAP01 to MAP11, MAP12 to MAP20 and MAP21 to MAP32): its levels show the "
            "IWAD's sky\r\n",
            s.output, kSkyPatches[m]);
        ++c->warnings;
    }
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
    unsigned char* lump = ReadLastLump(*c->s, "SWITCHES", &size, &failed);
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

// Boom's ANIMATED: 23-byte records (1 for a wall texture, the last name and
// the first, 9 bytes each, a speed) up to a type of 255. A wall cycle whose
// first texture is defined needs its last.
int CheckAnimated(Check* c) {
    bool failed = false;
    int64_t size = 0;
    unsigned char* lump = ReadLastLump(*c->s, "ANIMATED", &size, &failed);
    for (int64_t at = 0; lump && at + 23 <= size && lump[at] != 0xFF; at += 23) {
        if (lump[at] != 1) continue;  // flats: not measured, left alone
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

// A DEHACKED "Text" block replacing a sky's name: the engine then looks the
// new name up as the sky texture.
// Crispy Doom loads every DEHACKED lump of the PWAD, in order (measured: a
// sky renamed in the first of two is looked up).
int CheckDehackedLump(Check* c, const WadEntry& e);

int CheckDehackedSkies(Check* c) {
    int status = 0;
    int read = ForEachEntryTold(c->s->pwad.dir, 0, c->s->pwad.dir.count,
                                [&](int32_t, const directory& raw) {
                                    if (FieldIs(raw.name, "DEHACKED") && status == 0)
                                        status = CheckDehackedLump(c, DecodeEntry(raw));
                                    return 0;
                                });
    return read != 0 ? 1 : status;
}

int CheckDehackedLump(Check* c, const WadEntry& e) {
    bool failed = false;
    int64_t size = 0;
    unsigned char* lump = ReadEntryLump(*c->s, e, &size, &failed);
    const char* text = reinterpret_cast<const char*>(lump);
    for (int64_t at = 0; lump && at < size;) {
        const char* line = text + at;
        const char* end =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(size - at)));
        const int64_t next = end ? end - text + 1 : size;
        long old_size = 0;
        long new_size = 0;
        char word[5] = "";
        // The line alone: a scan of the lump would run on into the next.
        char one[64] = "";
        std::memcpy(one, line, static_cast<std::size_t>(next - at < 63 ? next - at : 63));
        if (std::sscanf(one, "%4s %ld %ld", word, &old_size, &new_size) == 3 &&
            NamesEqual(word, "Text") && old_size > 0 && new_size > 0 &&
            next + old_size + new_size <= size) {
            char old_name[kNameSize + 1] = "";
            char new_name[kNameSize + 1] = "";
            if (old_size <= kNameSize && new_size <= kNameSize) {
                std::memcpy(old_name, text + next, static_cast<std::size_t>(old_size));
                std::memcpy(new_name, text + next + old_size, static_cast<std::size_t>(new_size));
            }
            for (int n = 0; n < kDoom2Skies; ++n) {
                if (!NamesEqual(old_name, kSkyPatches[n]) || HasTexture(*c, new_name)) continue;
                std::printf(
                    "checking...  warning: DEHACKED renames the sky %s to %s, which no texture list "
                    "defines: Crispy Doom says so (R_TextureNumForName: %s not found) and draws "
                    "another sky, Chocolate Doom with -dehlump stops on it; dsda-doom and Woof play "
                    "on\r\n",
                    kSkyPatches[n], new_name, new_name);
                char how[kEngineLineSize];
                std::snprintf(how, sizeof how,
                              "R_TextureNumForName: %s not found, another sky drawn", new_name);
                NoteEngines(c, 1 << kCrispy, how);
                ++c->warnings;
            }
            at = next + old_size + new_size;
            continue;
        }
        at = next;
    }
    std::free(lump);
    return failed ? 1 : 0;
}

// A level inside a flat section of the PWAD's own (the section closed after
// it): measured, Woof takes its lumps as flats and plays the IWAD's level;
// Chocolate Doom (-file and -merge) and Crispy Doom play it. A warning.
void WarnLevelInFlats(Check* c, const char* level) {
    std::printf(
        "checking...  warning: %s's level %s lies inside a flat section of its own: Woof takes "
        "its lumps as flats and plays the IWAD's %s; Chocolate Doom and Crispy Doom play it\r\n",
        c->s->output, level, level);
    char how[kEngineLineSize];
    std::snprintf(how, sizeof how, "plays the IWAD's %s (the level inside a flat section)", level);
    NoteEngines(c, 1 << kWoof, how);
    ++c->warnings;
}

// Measured (S_START before the level, its own sprites in SS_START..SS_END
// after it; found by the oddity hunt): Woof plays the IWAD's level; -merge
// and Crispy Doom put the level's lumps among the sprites, where they are
// found, and play it; -file is told by the sprite rules.
void WarnLevelInSprites(Check* c, const char* level) {
    std::printf(
        "checking...  warning: %s's level %s lies inside a sprite section of its own: Woof takes "
        "its lumps as sprites and plays the IWAD's %s; Chocolate Doom -merge and Crispy Doom find "
        "it among the merged sprites\r\n",
        c->s->output, level, level);
    char how[kEngineLineSize];
    std::snprintf(how, sizeof how, "plays the IWAD's %s (the level inside a sprite section)",
                  level);
    NoteEngines(c, 1 << kWoof, how);
    ++c->warnings;
}

// A sprite marker inside the PWAD's own flat section: -merge and Crispy Doom
// read the section as flats, markers and frames alike (measured: F_START,
// S_START, the imp's A frames, S_END, F_END crash Chocolate Doom with -file
// and -merge, stop Crispy Doom with R_ProjectSprite: invalid sprite frame;
// dsda-doom and Woof play it). Fatal.
int CheckNestedMarkers(Check* c) {
    bool in_flats = false;
    char marker[kNameSize + 1] = "";
    char last[kNameSize + 1] = "";   // the last entry that is no level lump
    char level[kNameSize + 1] = "";  // the first level inside a flat section
    bool closed = false;             // that section ends
    bool any_start = false;          // a flat start marker met
    bool stray_end = false;          // a flat end marker before any start, a lump before it
    bool last_was_level = false;     // the entry before is a level lump
    bool in_sprites = false;
    int32_t sprite_sections = 0;
    char sprite_level[kNameSize + 1] = "";  // the first level inside a sprite section
    bool sprite_closed = false;             // that section ends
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
            if (IsLevelLump(e.name) && in_sprites && !sprite_level[0])
                std::memcpy(sprite_level, last, sizeof sprite_level);
            if (start) in_flats = true;
            if (end && in_flats) {
                in_flats = false;
                closed = closed || level[0] != '\0';
            }
            if (in_flats && !marker[0] &&
                (FieldIs(e.name, "S_START") || FieldIs(e.name, "SS_START") ||
                 FieldIs(e.name, "S_END") || FieldIs(e.name, "SS_END")))
                TakeName(e.name, marker);
            if (IsLevelLump(e.name) && in_flats && !level[0])
                std::memcpy(level, last, sizeof level);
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
    if (level[0] && closed) WarnLevelInFlats(c, level);
    if (sprite_level[0] && sprite_closed) WarnLevelInSprites(c, sprite_level);
    if (!marker[0]) return 0;
    std::printf(
        "checking...  %s's %s lies inside its own flat section: -merge and Crispy Doom take its "
        "sprites as flats; Chocolate Doom crashes, with -merge too; Crispy Doom stops "
        "(R_ProjectSprite: invalid sprite frame); dsda-doom and Woof play it\r\n",
        c->s->output, marker);
    ++c->fatal;
    return 0;
}

}  // namespace

int WantLookupLumps(Sources* s) {
    for (const char* sky : kSkyPatches)
        if (!WantLump(&s->lumps, KeyOf(sky))) return 1;
    return 0;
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
    if (CheckSwitches(c) || CheckAnimated(c) || CheckDehackedSkies(c) || CheckNestedMarkers(c))
        return 1;
    return 0;
}
