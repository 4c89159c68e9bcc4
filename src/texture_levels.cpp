// -t's check of the converted levels: every sidedef texture and sector flat
// looked up as the engine does at level load, after the start-up checks.
#include "texture_levels.h"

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

// Notes for engines that they miss flat and draw a placeholder.
void NoteFlatMissed(Check* c, int engines, const char* flat) {
    char how[kEngineLineSize];
    std::snprintf(how, sizeof how, "R_FlatNumForName: %s not found, a placeholder drawn", flat);
    NoteEngines(c, engines, how);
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
            NoteFlatMissed(c, kPorts | 1 << kCrispy, e.name);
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
            NoteFlatMissed(c, kPorts, e.name);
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
            NoteFlatMissed(c, 1 << kCrispy, e.name);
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

int CheckEngineNames(Check* c) {
    CheckRanges(c);
    if (!CheckPatches(c)) return 1;
    CheckStartupNames(c);
    return CheckLevels(c);
}
