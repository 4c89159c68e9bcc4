#include "texture_rules.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "pwad_layout.h"
#include "texture_walk.h"
#include "wad_directory.h"

namespace {

constexpr int32_t kFlatSize = 64 * 64;

void Fatal(Check* c, const char* what, const char* name, const char* where) {
    std::printf("checking...  %s: %s not found (%s)\r\n", what, name, where);
    ++c->fatal;
}

int32_t TextureNumber(const Check& c, const char* name) { return FindKey(c.index, KeyOf(name)); }

// A cycle whose first frame is present needs its last, at least one place
// after it, or the engine stops at start-up; lookup names the engine's call
// that would fail. True when the cycle's ends are sound.
bool CycleEndsAreSound(Check* c, const Cycle& cy, int32_t first, int32_t last, const char* lookup) {
    if (last < 0) {
        char where[48];
        std::snprintf(where, sizeof where, "animation cycle %s to %s", cy.first, cy.last);
        Fatal(c, lookup, cy.last, where);
        return false;
    }
    if (last < first + 1) {
        std::printf("checking...  P_InitPicAnims: bad cycle from %s to %s\r\n", cy.first, cy.last);
        ++c->fatal;
        return false;
    }
    return true;
}

// What a patch lump is to the engines that draw it, judged once per lump.
enum class Picture : unsigned char { kPicture, kFlat, kEmpty, kNotPicture, kUnreadable };

constexpr int32_t kMaxPictureSide = 16384;  // what a source port takes for a picture

// The source ports' test of a patch (and, where it fails, what Woof says):
// a header of sane size, and every column offset past the column table and
// inside the lump. A flat is a lump between flat markers of its own file.
Picture JudgePicture(const Check& c, int32_t lump) {
    const FlatRanges& r = c.s->flats;
    if ((lump >= r.iwad_first && lump <= r.iwad_last) ||
        (lump >= r.merge_first && lump <= r.merge_last))
        return Picture::kFlat;
    DiskFile* file = nullptr;
    directory e;
    if (!LumpEntry(*c.s, lump, &e, &file)) return Picture::kUnreadable;
    const int64_t size = ReadLe32(e.length);
    if (size <= 0) return Picture::kEmpty;
    const WadDirectory& dir = IsPwadLump(*c.s, lump) ? c.s->pwad.dir : c.s->iwad.dir;
    const int64_t start = ReadLe32(e.start);
    // Bytes past the end of the file make no picture; a read that fails is
    // told, not taken for one.
    auto read = [&](unsigned char* to, int64_t n, int64_t from) {
        if (start < 0 || start + from + n > dir.size) return Picture::kNotPicture;
        if (ReadAt(file, to, static_cast<std::size_t>(n), start + from)) return Picture::kPicture;
        PrintCannotRead(dir);
        return Picture::kUnreadable;
    };
    static unsigned char head[8 + 4 * kMaxPictureSide];
    if (size < 13) return Picture::kNotPicture;
    if (Picture p = read(head, 8, 0); p != Picture::kPicture) return p;
    const int32_t width = ReadLe16(head);
    const int32_t height = ReadLe16(head + 2);
    if (width <= 0 || width > kMaxPictureSide || height <= 0 || height > kMaxPictureSide ||
        width >= size / 4)
        return Picture::kNotPicture;
    const int64_t table = 8 + 4 * int64_t{width};
    if (table > size) return Picture::kNotPicture;
    if (Picture p = read(head + 8, table - 8, 8); p != Picture::kPicture) return p;
    for (int32_t x = 0; x < width; ++x) {
        const int64_t at = static_cast<uint32_t>(ReadLe32(head + 8 + 4 * x));
        if (at < table || at >= size) return Picture::kNotPicture;
    }
    return Picture::kPicture;
}

// Whether the engines' drawing of patch k of r needs judging: a lump of the
// PWAD's, or a name only the PWAD's records brought in. The IWAD's own
// textures on its own patches are the game's.
bool Judged(const Check& c, const TextureRecord& r, int32_t k, int32_t lump) {
    return IsPwadLump(*c.s, lump) || PatchOf(r, k) >= c.s->iwad.name_count;
}

void PrintPictureFault(Picture p, const char* texture, int32_t k, int32_t number, const char* patch,
                       int64_t size) {
    if (p == Picture::kFlat)
        std::printf(
            "checking...  texture %s's patch %s is a flat, between flat markers: dsda-doom stops "
            "(R_InitTextures: Missing patch %ld in texture %s), Woof leaves it out, Chocolate Doom "
            "draws the flat's bytes as a picture, Crispy Doom crashes\r\n",
            texture, patch, static_cast<long>(number), texture);
    else if (p == Picture::kEmpty)
        std::printf(
            "checking...  texture %s's patch %s is an empty lump, not a picture: Woof crashes "
            "(Segmentation fault), Chocolate Doom, dsda-doom and Crispy Doom draw no picture "
            "there\r\n",
            texture, patch);
    else
        std::printf(
            "checking...  texture %s's patch %s is not a picture (%lld bytes): Woof leaves it out "
            "(R_GenerateLookup: Texture %s patch num %ld (%s) is not valid), Chocolate Doom draws "
            "its bytes as a picture, Crispy Doom crashes\r\n",
            texture, patch, static_cast<long long>(size), texture, static_cast<long>(k), patch);
}

// A picture and, after it, a flat of one name: every engine starts and plays.
// The ports take patches outside the flat sections, and -merge moves the
// PWAD's flats into the IWAD's section, before the picture; -file takes the
// last lump of the name, the flat.
void PrintFlatAndPatch(Check* c, const char* texture, const char* patch) {
    std::printf(
        "checking...  warning: texture %s's patch %s is a picture and, after it, a flat of that "
        "name: Chocolate Doom -file draws the flat's bytes as the patch; -merge, dsda-doom, Woof "
        "and Crispy Doom draw the picture\r\n",
        texture, patch);
    NoteEngines(c, 1 << kChocolateFile, "draws a flat's bytes as a patch");
    ++c->warnings;
}

// Every patch of every texture: a number inside PNAMES, a lump found, and,
// where the PWAD brings it, a picture. Returns false when out of memory or
// a directory cannot be read (printed).
bool CheckPatches(Check* c) {
    KeyTable seen;  // lump number -> its Picture, for the lumps judged
    if (!InitKeyTable(&seen, 64)) return false;
    bool ok = true;
    for (int32_t i = 0; ok && i < c->list.count; ++i) {
        const TextureRecord& r = c->list.items[i];
        char name[kNameSize + 1];
        TakeName(reinterpret_cast<const char*>(r.bytes), name);
        for (int32_t k = 0; k < r.patches; ++k) {
            bool in_range = false;
            uint64_t key = PatchKey(r, k, c->names, c->name_count, &in_range);
            if (!in_range) {
                std::printf(
                    "checking...  texture %s has patch number %d, past PNAMES' %ld names: Chocolate "
                    "Doom and dsda-doom read what lies beyond (a stop, a crash or garbage), Woof "
                    "leaves it out (R_InitTextures: Missing patch %d in texture %s), Crispy Doom "
                    "says it misses a patch or crashes\r\n",
                    name, PatchOf(r, k), static_cast<long>(c->name_count), PatchOf(r, k), name);
                ++c->fatal;
                break;
            }
            char patch[kNameSize + 1];
            TakeName(c->names + int64_t{PatchOf(r, k)} * kPatchNameSize, patch);
            int32_t lump = FindLump(*c->s, key);
            if (lump < 0) {
                std::printf(
                    "checking...  R_InitTextures: Missing patch in texture %s (patch %s)\r\n", name,
                    patch);
                ++c->fatal;
                break;
            }
            if (!Judged(*c, r, k, lump)) continue;
            int32_t judged = FindKey(seen, uint64_t{static_cast<uint32_t>(lump)});
            if (judged < 0) {
                judged = static_cast<int32_t>(JudgePicture(*c, lump));
                ok = PutKey(&seen, uint64_t{static_cast<uint32_t>(lump)}, judged, true);
            }
            Picture p = static_cast<Picture>(judged);
            if (p == Picture::kFlat && IsPwadLump(*c->s, lump)) {
                // The source ports take a patch outside the flat sections;
                // Chocolate Doom the last lump of the name, the flat.
                int32_t other = LastLumpOutsideFlats(*c->s, key);
                if (other == -2) return false;
                if (other >= 0 && JudgePicture(*c, other) == Picture::kPicture) {
                    PrintFlatAndPatch(c, name, patch);
                    continue;
                }
            }
            if (p == Picture::kPicture) continue;
            DiskFile* file = nullptr;
            directory e;
            ok = ok && p != Picture::kUnreadable && LumpEntry(*c->s, lump, &e, &file);
            if (!ok) break;
            PrintPictureFault(p, name, k, PatchOf(r, k), patch, ReadLe32(e.length));
            ++c->fatal;
            break;
        }
    }
    FreeKeyTable(&seen);
    return ok;
}

// The common start of a cycle's two names: what its own frames share.
std::size_t CommonPrefix(const char* a, const char* b) {
    std::size_t n = 0;
    while (a[n] && a[n] == b[n]) ++n;
    return n;
}

void CheckStartupNames(Check* c) {
    for (const char* sw : kSwitches) {
        for (const char* prefix : {"SW1", "SW2"}) {
            char name[kNameSize + 1];
            std::snprintf(name, sizeof name, "%s%s", prefix, sw);
            if (TextureNumber(*c, name) < 0) Fatal(c, "R_TextureNumForName", name, "switch list");
        }
    }
    for (const Cycle& cy : kWallCycles) {
        int32_t first = TextureNumber(*c, cy.first);
        if (first < 0) continue;
        int32_t last = TextureNumber(*c, cy.last);
        if (CycleEndsAreSound(c, cy, first, last, "R_TextureNumForName")) {
            std::size_t common = CommonPrefix(cy.first, cy.last);
            for (int32_t i = first + 1; i < last; ++i) {
                char name[kNameSize + 1];
                TakeName(reinterpret_cast<const char*>(c->list.items[i].bytes), name);
                if (std::strncmp(name, cy.first, common) == 0) continue;
                std::printf(
                    "checking...  warning: %s lies inside the animation cycle %s to %s and is drawn as "
                    "one of its frames\r\n",
                    name, cy.first, cy.last);
                ++c->warnings;
            }
        }
    }
    for (const Cycle& cy : kFlatCycles) {
        int32_t first = FindLump(*c->s, KeyOf(cy.first));
        int32_t last = FindLump(*c->s, KeyOf(cy.last));
        if (first < 0 || !CycleEndsAreSound(c, cy, first, last, "R_FlatNumForName")) continue;
        // The frames are the lumps from first to last by number: with the
        // ends in two files, everything between them in both.
        if (!IsPwadLump(*c->s, first) && IsPwadLump(*c->s, last)) {
            std::printf(
                "checking...  flat cycle %s to %s runs from the IWAD's %s to %s's own %s: every "
                "engine animates the %ld lumps from one to the other as its frames\r\n",
                cy.first, cy.last, cy.first, c->s->output, cy.last,
                static_cast<long>(last - first + 1));
            ++c->fatal;
        }
    }
    for (const char* sky : kSkies)
        if (TextureNumber(*c, sky) < 0) Fatal(c, "R_TextureNumForName", sky, "sky");
    if (FindLump(*c->s, KeyOf(kSkyFlat)) < 0) Fatal(c, "R_FlatNumForName", kSkyFlat, "sky");
}

// A section left open takes every lump after it, as -merge and the source
// ports read markers; measured on a PWAD whose level follows the marker.
void CheckMarkers(Check* c) {
    const Sources& s = *c->s;
    const MarkerFaults& f = s.markers;
    if (f.open < 0) return;
    const char* marker = f.marker;
    const char* level = f.level;
    char lost[kEngineLineSize];
    if (level[0])
        std::snprintf(lost, sizeof lost, "the level %s left out, the IWAD's played", level);
    else
        std::snprintf(lost, sizeof lost, "every lump after %s left out", marker);
    if (f.open_sprites) {
        std::printf(
            "checking...  %s's %s has no S_END or SS_END after it: it makes every lump after it a "
            "sprite; Chocolate Doom -file stops; -merge, dsda-doom, Woof and Crispy Doom: %s\r\n",
            s.output, marker, lost);
        ++c->fatal;  // no engine is left that plays the file as made
        return;
    }
    std::printf(
        "checking...  warning: %s's %s has no F_END or FF_END after it: it makes every lump "
        "after it a flat; Chocolate Doom -file takes it; -merge and Crispy Doom: %s; dsda-doom stops "
        "(R_InitTextures: Missing patch); Woof stops (W_GetNumForName: S_START not "
        "found!)\r\n",
        s.output, marker, lost);
    NoteEngines(c, 1 << kChocolateMerge | 1 << kCrispy, lost);
    NoteEngines(c, 1 << kDsdaDoom, "stops (R_InitTextures: Missing patch)");
    NoteEngines(c, 1 << kWoof, "stops (W_GetNumForName: S_START not found!)");
    ++c->warnings;
}

// The flat markers the output renames, and the sprites: each cause once.
void CheckRanges(Check* c) {
    const Sources& s = *c->s;
    if (s.flats.renames & kRenameStart)
        std::printf(
            "checking...  %s's own F_START..F_END would hide the IWAD's %ld flats: renamed to "
            "FF_START..F_END\r\n",
            s.output, static_cast<long>(s.flats.iwad_flats));
    else if (s.flats.renames & kRenameEnd)
        std::printf(
            "checking...  %s's own flats end at FF_END, past the IWAD's F_END: renamed to "
            "F_END\r\n",
            s.output);
    CheckMarkers(c);
    // An open sprite section is told above: -file then finds no sprites at all.
    if (s.markers.open >= 0 && s.markers.open_sprites) return;
    // A marker nested in a section is fatal on its own (CheckLookups): what
    // -file and -merge would make of the sprites is beside the point.
    if (s.markers.nested[0]) return;
    const SpriteVerdict& v = s.sprites;
    // With more than one section of its own, -merge and Crispy Doom stop
    // (told by CheckLookups): only the ports load them.
    const char* loaders = s.markers.sprite_sections > 1
                              ? "dsda-doom and Woof"
                              : "Chocolate Doom's -merge, source ports and Crispy Doom";
    if (v.file_ignores_own && !v.file[0]) {
        std::printf(
            "checking...  warning: -file ignores %s's own sprites between SS_START and SS_END and "
            "draws the IWAD's; %s load them\r\n",
            s.output, loaders);
        NoteEngines(c, 1 << kChocolateFile, "draws the IWAD's sprites in place of its own");
        ++c->warnings;
    }
    if (v.file[0] && !v.merge[0]) {
        std::printf(
            "checking...  warning: -file stops at %s: %s's own sprites take the IWAD's place; %s "
            "load them\r\n",
            v.file, s.output, loaders);
        char how[kEngineLineSize];
        std::snprintf(how, sizeof how, "stops (%.100s)", v.file);
        NoteEngines(c, 1 << kChocolateFile, how);
        ++c->warnings;
        ++c->needs_merge;
    } else if (v.file[0]) {
        if (std::strcmp(v.file, v.merge) == 0)
            std::printf("checking...  %s (with -merge too)\r\n", v.file);
        else
            std::printf("checking...  %s (with -merge: %s)\r\n", v.file, v.merge);
        ++c->fatal;
    }
}

// Names missing from one lump, each counted once per record field.
struct Missing {
    KeyTable index;
    enum Kind : unsigned char {
        kNotFound,
        kMergeOnly,
        kNowhere,
        kNoOwnSection,
        kLaterSection,
        kNotFlatSize,
        kFound
    };
    struct Entry {
        char name[kNameSize + 1];
        int64_t count;
        Kind kind;
        int64_t size;  // of the lump found
    }* entries = nullptr;
    int32_t count = 0;
    int32_t room = 0;
};

bool NoteMissing(Missing* m, const char* field, Missing::Kind kind, int64_t size = 0) {
    uint64_t key = FoldedKey(field);
    int32_t at = FindKey(m->index, key);
    if (at < 0) {
        if (m->count == m->room && !GrowArray(&m->entries, &m->room, 16)) return false;
        at = m->count++;
        TakeName(field, m->entries[at].name);
        m->entries[at].count = 0;
        m->entries[at].kind = kind;
        m->entries[at].size = size;
        if (!PutKey(&m->index, key, at, true)) return false;
    }
    ++m->entries[at].count;
    return true;
}

constexpr std::size_t kFlatFields[] = {offsetof(Sector, floort), offsetof(Sector, ceilt)};

// What a flat found inside -file's range is to the other engines: the
// source ports take flats from each file's own sections, and every engine
// draws 4096 bytes of it. Sets *size; false when its entry cannot be read.
bool JudgeFlat(const Sources& s, int32_t lump, Missing::Kind* kind, int64_t* size) {
    directory e;
    DiskFile* file = nullptr;
    if (!LumpEntry(s, lump, &e, &file)) return false;
    *size = ReadLe32(e.length);
    const FlatRanges& r = s.flats;
    if (IsPwadLump(s, lump) && lump >= r.later_first && lump <= r.later_last)
        *kind = Missing::kLaterSection;
    else if (IsPwadLump(s, lump) && !(lump >= r.merge_first && lump <= r.merge_last))
        *kind = Missing::kNoOwnSection;
    // A longer flat's first 4096 bytes are a whole flat, drawn as one in
    // every engine; the sky is drawn in the sky flat's place.
    else if (*size >= kFlatSize || FieldIs(e.name, kSkyFlat))
        *kind = Missing::kFound;
    else
        *kind = Missing::kNotFlatSize;
    return true;
}

// Whether the PWAD's entry after lump is a flat end marker (either spelling):
// an empty flat there crashes Woof, in the first section or a later one
// (measured; one before another flat does not). False when the directory
// cannot be read (printed).
bool EndsItsSection(const Sources& s, int32_t lump, bool* ends) {
    *ends = false;
    if (!IsPwadLump(s, lump) || lump + 1 - s.iwad.dir.count >= s.pwad.dir.count) return true;
    directory e;
    DiskFile* file = nullptr;
    if (!LumpEntry(s, lump + 1, &e, &file)) return false;
    *ends = FieldIs(e.name, "F_END") || FieldIs(e.name, "FF_END");
    return true;
}

// Every sidedef texture and sector flat of one lump, looked up as the engine
// does at level load. Returns 0, or 1 when the lump cannot be read.
int CheckLevelLump(Check* c, const directory& raw, bool sides, const char* level) {
    const int64_t record = sides ? int64_t{sizeof(SideDef)} : int64_t{sizeof(Sector)};
    if (ReadLe32(raw.length) / record <= 0) return 0;
    Missing missing;
    KeyTable found;  // flats judged sound
    if (!InitKeyTable(&missing.index, 16)) return 1;
    if (!InitKeyTable(&found, 16)) {
        FreeKeyTable(&missing.index);
        return 1;
    }
    int status = ForEachRecord(*c->s, raw, record, [&](const unsigned char* rec) {
        if (sides) {
            for (std::size_t off :
                 {offsetof(SideDef, tex1), offsetof(SideDef, tex2), offsetof(SideDef, tex3)}) {
                const char* field = reinterpret_cast<const char*>(rec + off);
                if (field[0] == '-' || FindKey(c->index, FoldedKey(field)) >= 0) continue;
                if (!NoteMissing(&missing, field, Missing::kNotFound)) return false;
            }
            return true;
        }
        for (std::size_t off : kFlatFields) {
            const char* field = reinterpret_cast<const char*>(rec + off);
            int32_t lump = FindLump(*c->s, FoldedKey(field));
            FlatPlace place = lump < 0 ? FlatPlace::kNowhere : PlaceOfFlat(c->s->flats, lump);
            Missing::Kind kind = lump < 0                         ? Missing::kNotFound
                                 : place == FlatPlace::kMergeOnly ? Missing::kMergeOnly
                                                                  : Missing::kNowhere;
            int64_t size = 0;
            if (place == FlatPlace::kFile) {
                // Each flat judged once: its entry is read from the disk.
                uint64_t key = FoldedKey(field);
                int32_t judged = FindKey(found, key);
                if (judged >= 0) continue;
                if (FindKey(missing.index, key) < 0) {
                    if (!JudgeFlat(*c->s, lump, &kind, &size)) return false;
                    if (kind == Missing::kFound) {
                        if (!PutKey(&found, key, 1, true)) return false;
                        continue;
                    }
                }
            }
            if (!NoteMissing(&missing, field, kind, size)) return false;
        }
        return true;
    });
    for (int32_t i = 0; status == 0 && i < missing.count; ++i) {
        const Missing::Entry& e = missing.entries[i];
        const char* what = sides ? "sidedef" : "sector";
        if (e.kind == Missing::kNotFound) {
            std::printf("checking...  %s: %s not found (%s, %ld %s%s)\r\n",
                        sides ? "R_TextureNumForName" : "R_FlatNumForName", e.name, level,
                        static_cast<long>(e.count), what, Plural(e.count));
            ++c->fatal;
        } else if (e.kind == Missing::kNowhere) {
            // Found by name, numbered past the flats: the engine reads beyond them.
            std::printf(
                "checking...  flat %s (%s, %ld %s%s) lies outside every F_START..F_END: the engine "
                "stops on it (W_CacheLumpNum: ... >= numlumps, or a crash), with -merge too\r\n",
                e.name, level, static_cast<long>(e.count), what, Plural(e.count));
            ++c->fatal;
        } else if (e.kind == Missing::kNoOwnSection &&
                   FindLump(*c->s, FoldedKey(e.name)) - c->s->iwad.dir.count >
                       c->s->markers.kept_f_end) {
            // Measured (flats out of a section, a section after them, no F_END
            // kept after them): -file's range reaches them; -merge's ends at
            // the IWAD's F_END, and it crashes; Crispy Doom and the ports miss them.
            std::printf(
                "checking...  warning: flat %s (%s, %ld %s%s) lies in no F_START..F_END of %s's "
                "own, and no F_END that -merge keeps comes after it: Chocolate Doom -file takes it; "
                "Chocolate Doom -merge crashes; Crispy Doom, dsda-doom and Woof do not find it "
                "(R_FlatNumForName: %s not found) and draw a placeholder\r\n",
                e.name, level, static_cast<long>(e.count), what, Plural(e.count), c->s->output,
                e.name);
            char how[kEngineLineSize];
            std::snprintf(how, sizeof how, "R_FlatNumForName: %s not found, a placeholder drawn",
                          e.name);
            NoteEngines(c, kPorts | 1 << kCrispy, how);
            NoteEngines(c, 1 << kChocolateMerge, "crashes (a flat out of its flat sections)");
            ++c->warnings;
        } else if (e.kind == Missing::kNoOwnSection) {
            // The source ports take flats from each file's own sections.
            std::printf(
                "checking...  warning: flat %s (%s, %ld %s%s) lies in no F_START..F_END of %s's "
                "own: Chocolate Doom and Crispy Doom take it, dsda-doom and Woof do not "
                "(R_FlatNumForName: %s not found) and draw a placeholder\r\n",
                e.name, level, static_cast<long>(e.count), what, Plural(e.count), c->s->output,
                e.name);
            char how[kEngineLineSize];
            std::snprintf(how, sizeof how, "R_FlatNumForName: %s not found, a placeholder drawn",
                          e.name);
            NoteEngines(c, kPorts, how);
            ++c->warnings;
        } else if (e.kind == Missing::kLaterSection) {
            // Measured: the ports take every section; Crispy Doom the first alone;
            // -merge takes the first and keeps the others' markers as lumps.
            std::printf(
                "checking...  warning: flat %s (%s, %ld %s%s) lies in a later flat section of %s's "
                "own: Chocolate Doom -file, dsda-doom and Woof take it; Chocolate Doom -merge "
                "crashes; Crispy Doom does not find it (R_FlatNumForName: %s not found) and draws a "
                "placeholder\r\n",
                e.name, level, static_cast<long>(e.count), what, Plural(e.count), c->s->output,
                e.name);
            char how[kEngineLineSize];
            std::snprintf(how, sizeof how, "R_FlatNumForName: %s not found, a placeholder drawn",
                          e.name);
            NoteEngines(c, 1 << kCrispy, how);
            NoteEngines(c, 1 << kChocolateMerge, "crashes (a flat of a later flat section)");
            bool last = false;
            if (e.size == 0 && !EndsItsSection(*c->s, FindLump(*c->s, FoldedKey(e.name)), &last))
                status = 1;
            if (last) NoteEngines(c, 1 << kWoof, "crashes (Segmentation fault)");
            ++c->warnings;
        } else if (e.kind == Missing::kNotFlatSize) {
            bool woof = false;
            if (e.size == 0 && !EndsItsSection(*c->s, FindLump(*c->s, FoldedKey(e.name)), &woof))
                status = 1;
            std::printf(
                "checking...  warning: flat %s (%s, %ld %s%s) is %lld bytes, not 4096: Chocolate "
                "Doom draws what lies past its end on those floors%s\r\n",
                e.name, level, static_cast<long>(e.count), what, Plural(e.count),
                static_cast<long long>(e.size), woof ? "; Woof crashes" : "");
            char how[kEngineLineSize];
            std::snprintf(how, sizeof how, "draws noise on the floors of %s", e.name);
            NoteEngines(c, kChocolate, how);
            if (woof) NoteEngines(c, 1 << kWoof, "crashes (Segmentation fault)");
            ++c->warnings;
        } else {
            NoteEngines(c, 1 << kChocolateFile, "stops (W_CacheLumpNum: ... >= numlumps)");
            std::printf(
                "checking...  warning: flat %s (%s, %ld %s%s) lies outside the F_START..F_END that "
                "-file reads, so -file stops on it; Chocolate Doom's -merge and source ports take "
                "it\r\n",
                e.name, level, static_cast<long>(e.count), what, Plural(e.count));
            ++c->warnings;
            ++c->needs_merge;
        }
    }
    FreeKeyTable(&found);
    FreeKeyTable(&missing.index);
    std::free(missing.entries);
    return status;
}

int CheckLevels(Check* c) {
    return ForEachLevelLumpChecked(c->s->pwad.dir,
                                   [&](const directory& raw, bool sides, const char* level) {
                                       return CheckLevelLump(c, raw, sides, level);
                                   });
}

}  // namespace

int WantCheckedLumps(Sources* s) {
    LumpFinder* f = &s->lumps;
    for (const Cycle& cy : kFlatCycles)
        if (!WantLump(f, KeyOf(cy.first)) || !WantLump(f, KeyOf(cy.last))) return 1;
    if (!WantLump(f, KeyOf(kSkyFlat))) return 1;
    return ForEachLevelLumpChecked(s->pwad.dir, [&](const directory& raw, bool sides, const char*) {
        if (sides) return 0;
        return ForEachRecord(*s, raw, int64_t{sizeof(Sector)}, [&](const unsigned char* rec) {
            for (std::size_t off : kFlatFields)
                if (!WantLump(f, FoldedKey(reinterpret_cast<const char*>(rec + off)))) return false;
            return true;
        });
    });
}

const char* RenamedEntry(const Check& c, int32_t i, const char* field) {
    for (int k = 0; k < c.rename_count; ++k)
        if (c.renames[k].entry == i) return c.renames[k].name;
    return RenamedMarker(c.s->flats, i, field);
}

void PatchName(const Check& c, const TextureRecord& r, int32_t k, char out[kNameSize + 1]) {
    const int32_t p = PatchOf(r, k);
    out[0] = '\0';
    if (p >= 0 && p < c.name_count) TakeName(c.names + int64_t{p} * kPatchNameSize, out);
}

bool IsOwnPatchLump(const Check& c, int32_t lump) {
    const FlatRanges& r = c.s->flats;
    return lump >= 0 && IsPwadLump(*c.s, lump) && !(lump >= r.merge_first && lump <= r.merge_last);
}

void NoteEngines(Check* c, int engines, const char* how) {
    for (int e = 0; e < kEngines; ++e)
        if ((engines & (1 << e)) && !c->engine_how[e][0])
            std::snprintf(c->engine_how[e], kEngineLineSize, "%s", how);
}

int CheckEngineNames(Check* c) {
    CheckRanges(c);
    if (!CheckPatches(c)) return 1;
    CheckStartupNames(c);
    return CheckLevels(c);
}
