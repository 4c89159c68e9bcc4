#include "texture_rules.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "pwad_layout.h"
#include "wad_directory.h"

namespace {

// The 40 switch pairs P_InitSwitchList looks up in DOOM 2 mode (SW1 and SW2 each).
constexpr const char* kSwitches[] = {
    "BRCOM", "BRN1",  "BRN2",  "BRNGN", "BROWN", "COMM",  "COMP",  "DIRT",  "EXIT",  "GRAY",
    "GRAY1", "METAL", "PIPE",  "SLAD",  "STARG", "STON1", "STON2", "STONE", "STRTN", "BLUE",
    "CMT",   "GARG",  "GSTON", "HOT",   "LION",  "SATYR", "SKIN",  "VINE",  "WOOD",  "PANEL",
    "ROCK",  "MET2",  "WDMET", "BRIK",  "MOD1",  "ZIM",   "STON6", "TEK",   "MARB",  "SKULL"};

constexpr Cycle kFlatCycles[] = {
    {"NUKAGE1", "NUKAGE3"}, {"FWATER1", "FWATER4"}, {"SWATER1", "SWATER4"},
    {"LAVA1", "LAVA4"},     {"BLOOD1", "BLOOD3"},   {"RROCK05", "RROCK08"},
    {"SLIME01", "SLIME04"}, {"SLIME05", "SLIME08"}, {"SLIME09", "SLIME12"}};

constexpr const char* kSkies[] = {"SKY1", "SKY2", "SKY3"};  // G_InitNew, by map number
constexpr const char kSkyFlat[] = "F_SKY1";                 // G_DoLoadLevel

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

void CheckPatches(Check* c) {
    for (int32_t i = 0; i < c->list.count; ++i) {
        const TextureRecord& r = c->list.items[i];
        char name[kNameSize + 1];
        TakeName(reinterpret_cast<const char*>(r.bytes), name);
        bool warned = false;
        for (int32_t k = 0; k < r.patches; ++k) {
            bool in_range = false;
            uint64_t key = PatchKey(r, k, c->names, c->name_count, &in_range);
            if (!in_range) {
                if (!warned)
                    std::printf(
                        "checking...  warning: texture %s has patch number %d, past PNAMES' %ld names: "
                        "the engine reads what lies beyond\r\n",
                        name, PatchOf(r, k), static_cast<long>(c->name_count));
                c->warnings += !warned;
                warned = true;
            } else if (FindLump(*c->s, key) < 0) {
                char patch[kNameSize + 1];
                TakeName(c->names + int64_t{PatchOf(r, k)} * kPatchNameSize, patch);
                std::printf(
                    "checking...  R_InitTextures: Missing patch in texture %s (patch %s)\r\n", name,
                    patch);
                ++c->fatal;
                break;
            }
        }
    }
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
        if (first >= 0)
            CycleEndsAreSound(c, cy, first, FindLump(*c->s, KeyOf(cy.last)), "R_FlatNumForName");
    }
    for (const char* sky : kSkies)
        if (TextureNumber(*c, sky) < 0) Fatal(c, "R_TextureNumForName", sky, "sky");
    if (FindLump(*c->s, KeyOf(kSkyFlat)) < 0) Fatal(c, "R_FlatNumForName", kSkyFlat, "sky");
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
    const SpriteVerdict& v = s.sprites;
    if (v.file[0] && !v.merge[0]) {
        std::printf(
            "checking...  warning: -file stops at %s: %s's own sprites take the IWAD's place; "
            "Chocolate Doom's -merge and source ports load them\r\n",
            v.file, s.output);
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
    enum Kind : unsigned char { kNotFound, kMergeOnly, kNowhere };
    struct Entry {
        char name[kNameSize + 1];
        int64_t count;
        Kind kind;
    }* entries = nullptr;
    int32_t count = 0;
    int32_t room = 0;
};

bool NoteMissing(Missing* m, const char* field, Missing::Kind kind) {
    uint64_t key = FoldedKey(field);
    int32_t at = FindKey(m->index, key);
    if (at < 0) {
        if (m->count == m->room) {
            int32_t room = m->room ? 2 * m->room : 16;
            void* p =
                std::realloc(m->entries, static_cast<std::size_t>(room) * sizeof(Missing::Entry));
            if (!p) {
                std::printf("\r\nError:  out of memory (cannot allocate %zu bytes)\r\n",
                            static_cast<std::size_t>(room) * sizeof(Missing::Entry));
                return false;
            }
            m->entries = static_cast<Missing::Entry*>(p);
            m->room = room;
        }
        at = m->count++;
        TakeName(field, m->entries[at].name);
        m->entries[at].count = 0;
        m->entries[at].kind = kind;
        if (!PutKey(&m->index, key, at, true)) return false;
    }
    ++m->entries[at].count;
    return true;
}

// The level a lump belongs to: the entry before its run of level lumps.
constexpr std::size_t kLevelSize = 24;  // a name, or "entry" and a number

// Calls visit(i, raw, level) for each SIDEDEFS and SECTORS entry of dir,
// level naming the level it belongs to. Returns 0, 1 after printing a failed
// read, or the first other status visit returns.
template <typename Visit>
int ForEachLevelLumpChecked(const WadDirectory& dir, Visit visit) {
    char field[kNameSize];  // the last entry that is no level lump, as read
    bool met = false;       // such an entry came before this one
    return ForEachEntryTold(dir, 0, dir.count, [&](int32_t i, const directory& raw) {
        bool sides = FieldIs(raw.name, "SIDEDEFS");
        if (sides || FieldIs(raw.name, "SECTORS")) {
            char level[kLevelSize];
            if (met)
                TakeName(field, level);
            else
                std::snprintf(level, kLevelSize, "entry %ld", static_cast<long>(i));
            if (int status = visit(raw, sides, level)) return status;
        }
        if (!IsLevelLump(raw.name)) {
            std::memcpy(field, raw.name, kNameSize);
            met = true;
        }
        return 0;
    });
}

// Calls visit(record) for each whole record of the lump raw names, read a
// block at a time. Returns 0, or 1 after printing a failed read or when
// visit returns false.
template <typename Visit>
int ForEachRecord(const Sources& s, const directory& raw, int64_t record, Visit visit) {
    int64_t start = ReadLe32(raw.start);
    int64_t count = ReadLe32(raw.length) / record;
    static unsigned char block[kBlockBytes];
    const int64_t per_block = int64_t{kBlockBytes} / record;
    for (int64_t done = 0; done < count; done += per_block) {
        int64_t n = count - done < per_block ? count - done : per_block;
        if (!ReadAt(s.pwad.dir.file, block, static_cast<std::size_t>(n * record),
                    start + done * record)) {
            std::printf("\r\nError:  Cannot read %s\r\n", s.output);
            return 1;
        }
        for (int64_t i = 0; i < n; ++i)
            if (!visit(block + i * record)) return 1;
    }
    return 0;
}

constexpr std::size_t kFlatFields[] = {offsetof(Sector, floort), offsetof(Sector, ceilt)};

// Every sidedef texture and sector flat of one lump, looked up as the engine
// does at level load. Returns 0, or 1 when the lump cannot be read.
int CheckLevelLump(Check* c, const directory& raw, bool sides, const char* level) {
    const int64_t record = sides ? int64_t{sizeof(SideDef)} : int64_t{sizeof(Sector)};
    if (ReadLe32(raw.length) / record <= 0) return 0;
    Missing missing;
    if (!InitKeyTable(&missing.index, 16)) return 1;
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
            if (place == FlatPlace::kFile) continue;
            Missing::Kind kind = lump < 0                         ? Missing::kNotFound
                                 : place == FlatPlace::kMergeOnly ? Missing::kMergeOnly
                                                                  : Missing::kNowhere;
            if (!NoteMissing(&missing, field, kind)) return false;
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
        } else {
            std::printf(
                "checking...  warning: flat %s (%s, %ld %s%s) lies outside the F_START..F_END that "
                "-file reads, so -file stops on it; Chocolate Doom's -merge and source ports take "
                "it\r\n",
                e.name, level, static_cast<long>(e.count), what, Plural(e.count));
            ++c->warnings;
            ++c->needs_merge;
        }
    }
    FreeKeyTable(&missing.index);
    std::free(missing.entries);
    return status;
}

int CheckLevels(Check* c) {
    return ForEachLevelLumpChecked(
        c->s->pwad.dir, [&](const directory& raw, bool sides, const char* level) {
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
    CheckPatches(c);
    CheckStartupNames(c);
    return CheckLevels(c);
}
