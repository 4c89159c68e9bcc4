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

}  // namespace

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

namespace {

// The common start of a cycle's two names: what its own frames share.
std::size_t CommonPrefix(const char* a, const char* b) {
    std::size_t n = 0;
    while (a[n] && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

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

namespace {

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

}  // namespace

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
