#include "texture_merge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "name_index.h"
#include "name_map.h"
#include "pwad_layout.h"
#include "texture_lumps.h"

namespace {

constexpr int32_t kMaxPatchNumber = 32767;  // a mappatch holds a signed 16-bit number

// The 40 switch pairs P_InitSwitchList looks up in DOOM 2 mode (SW1 and SW2 each).
constexpr const char* kSwitches[] = {
    "BRCOM", "BRN1",  "BRN2",  "BRNGN", "BROWN", "COMM",  "COMP",  "DIRT",  "EXIT",  "GRAY",
    "GRAY1", "METAL", "PIPE",  "SLAD",  "STARG", "STON1", "STON2", "STONE", "STRTN", "BLUE",
    "CMT",   "GARG",  "GSTON", "HOT",   "LION",  "SATYR", "SKIN",  "VINE",  "WOOD",  "PANEL",
    "ROCK",  "MET2",  "WDMET", "BRIK",  "MOD1",  "ZIM",   "STON6", "TEK",   "MARB",  "SKULL"};

struct Cycle {
    const char* first;
    const char* last;
};

// P_InitPicAnims: a cycle is every list entry from first to last.
constexpr Cycle kWallCycles[] = {
    {"BLODGR1", "BLODGR4"},   {"SLADRIP1", "SLADRIP3"}, {"BLODRIP1", "BLODRIP4"},
    {"FIREWALA", "FIREWALL"}, {"GSTFONT1", "GSTFONT3"}, {"FIRELAV3", "FIRELAVA"},
    {"FIREMAG1", "FIREMAG3"}, {"FIREBLU1", "FIREBLU2"}, {"ROCKRED1", "ROCKRED3"},
    {"BFALL1", "BFALL4"},     {"SFALL1", "SFALL4"},     {"WFALL1", "WFALL4"},
    {"DBRAIN1", "DBRAIN4"}};
constexpr Cycle kFlatCycles[] = {
    {"NUKAGE1", "NUKAGE3"}, {"FWATER1", "FWATER4"}, {"SWATER1", "SWATER4"},
    {"LAVA1", "LAVA4"},     {"BLOOD1", "BLOOD3"},   {"RROCK05", "RROCK08"},
    {"SLIME01", "SLIME04"}, {"SLIME05", "SLIME08"}, {"SLIME09", "SLIME12"}};

constexpr const char* kSkies[] = {"SKY1", "SKY2", "SKY3"};  // G_InitNew, by map number
constexpr const char kSkyFlat[] = "F_SKY1";                 // G_DoLoadLevel

uint64_t KeyOf(const char* name) {
    char field[kNameSize] = {};
    std::memcpy(field, name, strnlen(name, kNameSize));
    return FoldedKey(field);
}

bool FieldIs(const char* field, const char* name) { return FoldedKey(field) == KeyOf(name); }

const char* Plural(int64_t n) { return n == 1 ? "" : "s"; }

// Everything read from the two files, freed together.
struct Sources {
    const char* input;
    const char* output;
    const char* iwad_path;
    DiskFile iwad_file;
    bool iwad_open = false;
    WadDirectory iwad{};
    WadDirectory pwad{};
    unsigned char* lumps[6] = {};  // IWAD TEXTURE1, TEXTURE2, PNAMES, then the PWAD's
    int32_t lengths[6] = {};
    TextureList lists[4];       // IWAD TEXTURE1, TEXTURE2, PWAD TEXTURE1, TEXTURE2
    const char* names[2] = {};  // IWAD, PWAD PNAMES entries
    int32_t name_counts[2] = {};
    bool pwad_has[3] = {};  // TEXTURE1, TEXTURE2, PNAMES
    int32_t pwad_last[3] = {-1, -1, -1};
    KeyTable lump_index;  // every lump name, IWAD then PWAD numbering, to the last of the name
    int64_t first_flat = -1;
    int64_t last_flat = -1;
};

constexpr const char* kTextureLumps[] = {"TEXTURE1", "TEXTURE2", "PNAMES"};

void FreeSources(Sources* s) {
    for (TextureList& list : s->lists) FreeTextureList(&list);
    for (unsigned char* lump : s->lumps) std::free(lump);
    FreeKeyTable(&s->lump_index);
    FreeWadDirectory(&s->iwad);
    FreeWadDirectory(&s->pwad);
    if (s->iwad_open) CloseDiskFile(&s->iwad_file);
}

// Reads one file's TEXTURE1, TEXTURE2 and PNAMES (the last of each name)
// into slots first.. of s. Returns 0, or 1 after printing what is wrong.
int ReadTextureLumps(Sources* s, const WadDirectory& dir, int first) {
    for (int k = 0; k < 3; ++k) {
        int32_t entry = LastEntry(dir, kTextureLumps[k]);
        if (entry < 0) continue;
        if (ReadLump(dir, entry, &s->lumps[first + k], &s->lengths[first + k]) != 0) return 1;
        const char* damage = nullptr;
        char why[96];
        if (k < 2)
            damage = ParseTextures(s->lumps[first + k], s->lengths[first + k],
                                   &s->lists[first / 3 * 2 + k], why, sizeof why);
        else
            damage = ParsePatchNames(s->lumps[first + k], s->lengths[first + k],
                                     &s->names[first / 3], &s->name_counts[first / 3]);
        if (damage && *damage == '\0') return 1;
        if (damage) {
            std::printf("\r\nError:  %s %s is damaged: %s%s\r\n", dir.role, dir.path,
                        kTextureLumps[k], damage);
            return 1;
        }
    }
    return 0;
}

// Opens the IWAD and reads what the merge and the check need: both
// directories, the texture lumps and the lump names. Returns 0 or 1.
int ReadSources(Sources* s, DiskFile* out, int64_t size) {
    if (!OpenDiskFile(s->iwad_path, FileMode::kRead, &s->iwad_file)) {
        std::printf("\r\nError:  Cannot open %s\r\n", s->iwad_path);
        return 1;
    }
    s->iwad_open = true;
    int64_t iwad_size = 0;
    if (!DiskFileSize(&s->iwad_file, &iwad_size)) {
        std::printf("\r\nError:  Cannot read %s\r\n", s->iwad_path);
        return 1;
    }
    if (ReadWadDirectory(&s->iwad_file, s->iwad_path, "IWAD", iwad_size, &s->iwad) != 0) return 1;
    if (ReadWadDirectory(out, s->input, "Input", size, &s->pwad) != 0) return 1;
    if (ReadTextureLumps(s, s->iwad, 0) != 0) return 1;
    for (int k : {0, 2}) {
        if (!s->lumps[k]) {
            std::printf("\r\nError:  IWAD %s has no %s lump\r\n", s->iwad_path, kTextureLumps[k]);
            return 1;
        }
    }
    for (int k = 0; k < 3; ++k) {
        s->pwad_last[k] = LastEntry(s->pwad, kTextureLumps[k]);
        s->pwad_has[k] = s->pwad_last[k] >= 0;
    }
    if ((s->pwad_has[0] || s->pwad_has[1]) && !s->pwad_has[2]) {
        std::printf(
            "\r\nError:  Input %s has TEXTURE lumps but no PNAMES: its patch numbers name no patches\r\n",
            s->input);
        return 1;
    }
    if (ReadTextureLumps(s, s->pwad, 3) != 0) return 1;

    // The engine's one directory: the IWAD's entries, then the PWAD's.
    if (!InitKeyTable(&s->lump_index, static_cast<std::size_t>(s->iwad.count) +
                                          static_cast<std::size_t>(s->pwad.count)))
        return 1;
    const WadDirectory* dirs[] = {&s->iwad, &s->pwad};
    int64_t number = 0;
    for (const WadDirectory* dir : dirs) {
        for (int32_t i = 0; i < dir->count; ++i, ++number) {
            const char* name = dir->entries[i].name;
            if (!PutKey(&s->lump_index, FoldedKey(name), static_cast<int32_t>(number), false))
                return 1;
            if (FieldIs(name, "F_START")) s->first_flat = number + 1;
            if (FieldIs(name, "F_END")) s->last_flat = number - 1;
        }
    }
    return 0;
}

// Where the engine finds a lump of that name: its number, or -1.
int32_t FindLump(const Sources& s, uint64_t key) { return FindKey(s.lump_index, key); }
bool IsPwadLump(const Sources& s, int32_t number) { return number >= s.iwad.count; }

// One list of records in list order: a file's TEXTURE1 then its TEXTURE2.
struct Records {
    TextureRecord* items = nullptr;
    int32_t count = 0;
};

bool JoinLists(const TextureList& a, const TextureList& b, Records* r) {
    r->count = a.count + b.count;
    r->items = static_cast<TextureRecord*>(
        CheckedAlloc(static_cast<std::size_t>(r->count) * sizeof(TextureRecord)));
    if (!r->items) return false;
    if (a.count)
        std::memcpy(r->items, a.records, static_cast<std::size_t>(a.count) * sizeof(TextureRecord));
    if (b.count)
        std::memcpy(r->items + a.count, b.records,
                    static_cast<std::size_t>(b.count) * sizeof(TextureRecord));
    return true;
}

// The first record of each name (the engine's R_CheckTextureNumForName).
bool IndexRecords(const Records& r, KeyTable* index) {
    if (!InitKeyTable(index, static_cast<std::size_t>(r.count))) return false;
    for (int32_t i = 0; i < r.count; ++i)
        if (!PutKey(index, RecordKey(r.items[i]), i, true)) return false;
    return true;
}

// The folded name of patch k of r through names, or 0 with *in_range false.
uint64_t PatchKey(const TextureRecord& r, int32_t k, const char* names, int32_t count,
                  bool* in_range) {
    int32_t number = PatchOf(r, k);
    *in_range = number >= 0 && number < count;
    return *in_range ? FoldedKey(names + int64_t{number} * kPatchNameSize) : 0;
}

// The same texture as the engine builds it: size and every patch, by name and place.
bool SameShape(const TextureRecord& a, const char* a_names, int32_t a_count, const TextureRecord& b,
               const char* b_names, int32_t b_count) {
    constexpr std::size_t kSize = offsetof(maptexture, width);
    if (std::memcmp(a.bytes + kSize, b.bytes + kSize, 4) != 0 || a.patches != b.patches)
        return false;
    for (int32_t k = 0; k < a.patches; ++k) {
        const unsigned char* pa = PatchField(a.bytes, k);
        const unsigned char* pb = PatchField(b.bytes, k);
        bool ina = false;
        bool inb = false;
        uint64_t ka = PatchKey(a, k, a_names, a_count, &ina);
        uint64_t kb = PatchKey(b, k, b_names, b_count, &inb);
        if (std::memcmp(pa, pb, 4) != 0 || !ina || !inb || ka != kb) return false;
    }
    return true;
}

enum class Fate : unsigned char { kRepeated, kAdded, kRedefined, kKept, kDropped };

struct Merge {
    Records iwad;
    Records pwad;
    KeyTable iwad_index;
    KeyTable pwad_index;
    Fate* fates = nullptr;         // per PWAD record
    int32_t* replaced = nullptr;   // per IWAD record: the PWAD record taking its place, or -1
    int32_t* patch_map = nullptr;  // per PWAD PNAMES entry: its merged number, or -1
    KeyTable name_index;           // merged PNAMES
    int32_t name_count = 0;        // merged PNAMES
    int32_t* new_names = nullptr;  // PWAD PNAMES entries appended, in order
    int64_t counts[5] = {};        // per Fate
    unsigned char* texture1 = nullptr;
    int64_t texture1_size = 0;
    unsigned char* pnames = nullptr;
    int64_t pnames_size = 0;
};

void FreeMerge(Merge* m) {
    std::free(m->iwad.items);
    std::free(m->pwad.items);
    FreeKeyTable(&m->iwad_index);
    FreeKeyTable(&m->pwad_index);
    FreeKeyTable(&m->name_index);
    std::free(m->fates);
    std::free(m->replaced);
    std::free(m->patch_map);
    std::free(m->new_names);
    std::free(m->texture1);
    std::free(m->pnames);
}

void PrintName(const char* field) {
    char name[kNameSize + 1];
    TakeName(field, name);
    std::printf("%s", name);
}

// What becomes of each PWAD record, before any byte is written: the first
// of a name counts; a name the IWAD has keeps the IWAD's record unless the
// PWAD's is built from the PWAD's own art; a record with a patch that is no
// lump anywhere cannot be built; a cycle the IWAD lacks arrives whole or not at all.
void DecideFates(const Sources& s, Merge* m) {
    const char* pn = s.names[1];
    const int32_t pn_count = s.name_counts[1];
    for (int32_t i = 0; i < m->pwad.count; ++i) {
        const TextureRecord& r = m->pwad.items[i];
        const char* name = reinterpret_cast<const char*>(r.bytes);
        Fate fate = Fate::kAdded;
        const char* missing = nullptr;
        bool own_art = false;
        for (int32_t k = 0; k < r.patches; ++k) {
            bool in_range = false;
            uint64_t key = PatchKey(r, k, pn, pn_count, &in_range);
            if (!in_range) continue;  // undefined in the engine; the check warns
            int32_t lump = FindLump(s, key);
            if (lump < 0 && !missing) missing = pn + int64_t{PatchOf(r, k)} * kPatchNameSize;
            if (lump >= 0 && IsPwadLump(s, lump)) own_art = true;
        }
        int32_t at = FindKey(m->iwad_index, RecordKey(r));
        if (FindKey(m->pwad_index, RecordKey(r)) != i) {
            fate = Fate::kRepeated;
        } else if (at >= 0) {
            fate = Fate::kKept;
            if (own_art && !missing &&
                !SameShape(r, pn, pn_count, m->iwad.items[at], s.names[0], s.name_counts[0]))
                fate = Fate::kRedefined;
        } else if (missing) {
            fate = Fate::kDropped;
            std::printf("merging...   dropped ");
            PrintName(name);
            std::printf(": patch ");
            PrintName(missing);
            std::printf(" is in neither file\r\n");
        }
        m->fates[i] = fate;
    }
    for (const Cycle& c : kWallCycles) {
        int32_t first = FindKey(m->pwad_index, KeyOf(c.first));
        if (first < 0 || FindKey(m->iwad_index, KeyOf(c.first)) >= 0) continue;
        int32_t last = FindKey(m->pwad_index, KeyOf(c.last));
        bool whole = last > first;
        for (int32_t i = first; whole && i <= last; ++i) whole = m->fates[i] == Fate::kAdded;
        if (whole) continue;
        for (int32_t i = first; i <= (last > first ? last : first); ++i) {
            if (m->fates[i] != Fate::kAdded) continue;
            m->fates[i] = Fate::kDropped;
            std::printf("merging...   dropped ");
            PrintName(reinterpret_cast<const char*>(m->pwad.items[i].bytes));
            std::printf(": its animation cycle %s to %s cannot arrive whole\r\n", c.first, c.last);
        }
    }
    for (int32_t i = 0; i < m->pwad.count; ++i) {
        ++m->counts[static_cast<int>(m->fates[i])];
        if (m->fates[i] == Fate::kRedefined) {
            m->replaced[FindKey(m->iwad_index, RecordKey(m->pwad.items[i]))] = i;
            std::printf("merging...   redefined ");
            PrintName(reinterpret_cast<const char*>(m->pwad.items[i].bytes));
            std::printf(": it is built from the input's own patches\r\n");
        }
    }
}

// Gives every patch the PWAD's records bring along its number in the merged
// PNAMES: the IWAD's where it has the name, else a new one at the end.
int NumberPatches(const Sources& s, Merge* m) {
    const int32_t pn_count = s.name_counts[1];
    m->name_count = s.name_counts[0];
    if (!InitKeyTable(&m->name_index, static_cast<std::size_t>(m->name_count) + 64)) return 1;
    for (int32_t i = 0; i < m->name_count; ++i)
        if (!PutKey(&m->name_index, FoldedKey(s.names[0] + int64_t{i} * kPatchNameSize), i, true))
            return 1;
    int32_t added = 0;
    for (int32_t i = 0; i < m->pwad.count; ++i) {
        if (m->fates[i] != Fate::kAdded && m->fates[i] != Fate::kRedefined) continue;
        const TextureRecord& r = m->pwad.items[i];
        for (int32_t k = 0; k < r.patches; ++k) {
            int32_t p = PatchOf(r, k);
            if (p < 0 || p >= pn_count || m->patch_map[p] >= 0) continue;
            uint64_t key = FoldedKey(s.names[1] + int64_t{p} * kPatchNameSize);
            int32_t number = FindKey(m->name_index, key);
            if (number < 0) {
                number = m->name_count++;
                if (!PutKey(&m->name_index, key, number, true)) return 1;
                m->new_names[added++] = p;
            }
            m->patch_map[p] = number;
        }
    }
    if (m->name_count > kMaxPatchNumber) {
        std::printf(
            "\r\nError:  The merged PNAMES would hold %ld names, more than a texture's patch numbers reach\r\n",
            static_cast<long>(m->name_count));
        return 1;
    }
    return 0;
}

// Lays out the merged TEXTURE1 and PNAMES in memory.
int BuildLumps(const Sources& s, Merge* m) {
    int64_t count = m->iwad.count + m->counts[static_cast<int>(Fate::kAdded)];
    int64_t size = 4 + 4 * count;
    for (int32_t i = 0; i < m->iwad.count; ++i)
        size += m->replaced[i] >= 0 ? m->pwad.items[m->replaced[i]].size : m->iwad.items[i].size;
    for (int32_t i = 0; i < m->pwad.count; ++i)
        if (m->fates[i] == Fate::kAdded) size += m->pwad.items[i].size;
    int64_t names_size = 4 + int64_t{m->name_count} * kPatchNameSize;
    if (size + names_size > INT32_MAX) {
        std::printf("\r\nError:  The merged TEXTURE1 and PNAMES would not fit in a PWAD\r\n");
        return 1;
    }
    m->texture1 = static_cast<unsigned char*>(CheckedAlloc(static_cast<std::size_t>(size)));
    m->pnames = static_cast<unsigned char*>(CheckedAlloc(static_cast<std::size_t>(names_size)));
    if (!m->texture1 || !m->pnames) return 1;
    m->texture1_size = size;
    m->pnames_size = names_size;

    WriteLe32(m->texture1, static_cast<int32_t>(count));
    int64_t at = 4 + 4 * count;
    int64_t n = 0;
    auto put = [&](const TextureRecord& r, bool remap) {
        WriteLe32(m->texture1 + 4 + 4 * n++, static_cast<int32_t>(at));
        std::memcpy(m->texture1 + at, r.bytes, static_cast<std::size_t>(r.size));
        for (int32_t k = 0; remap && k < r.patches; ++k) {
            int32_t p = PatchOf(r, k);
            // A number past the input's PNAMES stays past the merged one.
            int32_t number = p >= 0 && p < s.name_counts[1] ? m->patch_map[p] : kMaxPatchNumber;
            WriteLe16(PatchField(m->texture1 + at, k) + offsetof(mappatch, patch), static_cast<int16_t>(number));
        }
        at += r.size;
    };
    for (int32_t i = 0; i < m->iwad.count; ++i) {
        if (m->replaced[i] >= 0)
            put(m->pwad.items[m->replaced[i]], true);
        else
            put(m->iwad.items[i], false);
    }
    for (int32_t i = 0; i < m->pwad.count; ++i)
        if (m->fates[i] == Fate::kAdded) put(m->pwad.items[i], true);

    WriteLe32(m->pnames, m->name_count);
    std::memcpy(m->pnames + 4, s.names[0],
                static_cast<std::size_t>(s.name_counts[0]) * kPatchNameSize);
    for (int32_t i = s.name_counts[0]; i < m->name_count; ++i)
        std::memcpy(m->pnames + 4 + int64_t{i} * kPatchNameSize,
                    s.names[1] + int64_t{m->new_names[i - s.name_counts[0]]} * kPatchNameSize,
                    kPatchNameSize);
    return 0;
}

int MergeTextures(const Sources& s, Merge* m) {
    if (!JoinLists(s.lists[0], s.lists[1], &m->iwad) ||
        !JoinLists(s.lists[2], s.lists[3], &m->pwad))
        return 1;
    if (!IndexRecords(m->iwad, &m->iwad_index) || !IndexRecords(m->pwad, &m->pwad_index)) return 1;
    m->fates =
        static_cast<Fate*>(CheckedAlloc(static_cast<std::size_t>(m->pwad.count) * sizeof(Fate)));
    m->replaced = static_cast<int32_t*>(
        CheckedAlloc(static_cast<std::size_t>(m->iwad.count) * sizeof(int32_t)));
    m->patch_map = static_cast<int32_t*>(
        CheckedAlloc(static_cast<std::size_t>(s.name_counts[1]) * sizeof(int32_t)));
    m->new_names = static_cast<int32_t*>(
        CheckedAlloc(static_cast<std::size_t>(s.name_counts[1]) * sizeof(int32_t)));
    if (!m->fates || !m->replaced || !m->patch_map || !m->new_names) return 1;
    for (int32_t i = 0; i < m->iwad.count; ++i) m->replaced[i] = -1;
    for (int32_t i = 0; i < s.name_counts[1]; ++i) m->patch_map[i] = -1;
    DecideFates(s, m);
    if (NumberPatches(s, m) != 0 || BuildLumps(s, m) != 0) return 1;
    std::printf(
        "merging...   %ld from the IWAD: %ld added, %ld redefined, %ld kept from the IWAD, %ld dropped\r\n",
        static_cast<long>(m->iwad.count),
        static_cast<long>(m->counts[static_cast<int>(Fate::kAdded)]),
        static_cast<long>(m->counts[static_cast<int>(Fate::kRedefined)]),
        static_cast<long>(m->counts[static_cast<int>(Fate::kKept)]),
        static_cast<long>(m->counts[static_cast<int>(Fate::kDropped)]));
    std::printf("merging...   %ld patch names from the IWAD, %ld added\r\n",
                static_cast<long>(s.name_counts[0]),
                static_cast<long>(m->name_count - s.name_counts[0]));
    return 0;
}

// --- the check ---------------------------------------------------------

struct Check {
    const Sources* s;
    Records list;       // the texture list the engine will use
    KeyTable index;     // its first record of each name
    const char* names;  // the PNAMES it will use
    int32_t name_count;
    int64_t fatal = 0;
    int64_t warnings = 0;
};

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

// Names missing from one lump, each counted once per record field.
struct Missing {
    KeyTable index;
    struct Entry {
        char name[kNameSize + 1];
        int64_t count;
        bool fatal;
    }* entries = nullptr;
    int32_t count = 0;
    int32_t room = 0;
};

bool NoteMissing(Missing* m, const char* field, bool fatal) {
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
        m->entries[at].fatal = fatal;
        if (!PutKey(&m->index, key, at, true)) return false;
    }
    ++m->entries[at].count;
    return true;
}

// The level a lump belongs to: the entry before its run of level lumps.
constexpr std::size_t kLevelSize = 24;  // a name, or "entry" and a number

void LevelOf(const WadDirectory& dir, int32_t entry, char level[kLevelSize]) {
    for (int32_t i = entry - 1; i >= 0; --i) {
        bool level_lump = false;
        for (const char* name : kLevelLumps)
            level_lump = level_lump || FieldIs(dir.entries[i].name, name);
        if (level_lump) continue;
        TakeName(dir.entries[i].name, level);
        return;
    }
    std::snprintf(level, kLevelSize, "entry %ld", static_cast<long>(entry));
}

// Every sidedef texture and sector flat of one lump, looked up as the engine
// does at level load. Returns 0, or 1 when the lump cannot be read.
int CheckLevelLump(Check* c, int32_t entry, bool sides) {
    const WadDirectory& dir = c->s->pwad;
    const int64_t record = sides ? int64_t{sizeof(SideDef)} : int64_t{sizeof(Sector)};
    int64_t start = ReadLe32(dir.entries[entry].start);
    int64_t count = ReadLe32(dir.entries[entry].length) / record;
    if (count <= 0) return 0;
    Missing missing;
    if (!InitKeyTable(&missing.index, 16)) return 1;
    static unsigned char block[kBlockBytes];
    const int64_t per_block = int64_t{kBlockBytes} / record;
    int status = 0;
    for (int64_t done = 0; done < count && status == 0; done += per_block) {
        int64_t n = count - done < per_block ? count - done : per_block;
        if (!ReadAt(dir.file, block, static_cast<std::size_t>(n * record), start + done * record)) {
            std::printf("\r\nError:  Cannot read %s\r\n", c->s->output);
            status = 1;
            break;
        }
        for (int64_t i = 0; i < n && status == 0; ++i) {
            const unsigned char* rec = block + i * record;
            if (sides) {
                for (std::size_t off :
                     {offsetof(SideDef, tex1), offsetof(SideDef, tex2), offsetof(SideDef, tex3)}) {
                    const char* field = reinterpret_cast<const char*>(rec + off);
                    if (field[0] == '-' || FindKey(c->index, FoldedKey(field)) >= 0) continue;
                    if (!NoteMissing(&missing, field, true)) status = 1;
                }
            } else {
                for (std::size_t off : {offsetof(Sector, floort), offsetof(Sector, ceilt)}) {
                    const char* field = reinterpret_cast<const char*>(rec + off);
                    int32_t lump = FindLump(*c->s, FoldedKey(field));
                    if (lump >= 0 && lump >= c->s->first_flat && lump <= c->s->last_flat) continue;
                    if (!NoteMissing(&missing, field, lump < 0)) status = 1;
                }
            }
        }
    }
    char level[kLevelSize];
    LevelOf(dir, entry, level);
    for (int32_t i = 0; status == 0 && i < missing.count; ++i) {
        const Missing::Entry& e = missing.entries[i];
        const char* what = sides ? "sidedef" : "sector";
        if (e.fatal) {
            std::printf("checking...  %s: %s not found (%s, %ld %s%s)\r\n",
                        sides ? "R_TextureNumForName" : "R_FlatNumForName", e.name, level,
                        static_cast<long>(e.count), what, Plural(e.count));
            ++c->fatal;
        } else {
            std::printf(
                "checking...  warning: flat %s (%s, %ld %s%s) lies outside F_START..F_END: a vanilla "
                "engine cannot number it (Chocolate Doom's -merge can)\r\n",
                e.name, level, static_cast<long>(e.count), what, Plural(e.count));
            ++c->warnings;
        }
    }
    FreeKeyTable(&missing.index);
    std::free(missing.entries);
    return status;
}

int CheckLevels(Check* c) {
    const WadDirectory& dir = c->s->pwad;
    for (int32_t i = 0; i < dir.count; ++i) {
        bool sides = FieldIs(dir.entries[i].name, "SIDEDEFS");
        if ((sides || FieldIs(dir.entries[i].name, "SECTORS")) && CheckLevelLump(c, i, sides) != 0)
            return 1;
    }
    return 0;
}

// --- writing -------------------------------------------------------------

// Appends the merged lumps and a new directory after the converted bytes and
// points the header at them; on a failed write cuts the file back.
int AppendMerge(const Sources& s, const Merge& m, DiskFile* out, int64_t size) {
    const WadDirectory& dir = s.pwad;
    int64_t texture1_at = size;
    int64_t pnames_at = texture1_at + m.texture1_size;
    int64_t dir_at = pnames_at + m.pnames_size;
    int64_t entries = 0;
    for (int32_t i = 0; i < dir.count; ++i) entries += !FieldIs(dir.entries[i].name, "TEXTURE2");
    if (!s.pwad_has[0]) ++entries;
    if (dir_at + entries * int64_t{sizeof(directory)} > INT32_MAX) {
        std::printf(
            "\r\nError:  %s would pass 2 GiB with the merged textures: a PWAD's offsets stop there\r\n",
            s.output);
        return 1;
    }
    directory* out_dir = static_cast<directory*>(
        CheckedAlloc(static_cast<std::size_t>(entries) * sizeof(directory)));
    if (!out_dir) return 1;
    int64_t n = 0;
    for (int32_t i = 0; i < dir.count; ++i) {
        if (FieldIs(dir.entries[i].name, "TEXTURE2")) continue;
        if (i == s.pwad_last[2] && !s.pwad_has[0]) {
            directory& t = out_dir[n++];
            std::memset(&t, 0, sizeof t);
            std::memcpy(t.name, "TEXTURE1", kNameSize);
            WriteLe32(t.start, static_cast<int32_t>(texture1_at));
            WriteLe32(t.length, static_cast<int32_t>(m.texture1_size));
        }
        directory& e = out_dir[n++];
        e = dir.entries[i];
        if (i == s.pwad_last[0]) {
            WriteLe32(e.start, static_cast<int32_t>(texture1_at));
            WriteLe32(e.length, static_cast<int32_t>(m.texture1_size));
        }
        if (i == s.pwad_last[2]) {
            WriteLe32(e.start, static_cast<int32_t>(pnames_at));
            WriteLe32(e.length, static_cast<int32_t>(m.pnames_size));
        }
    }
    wad_header converted;
    if (!ReadAt(out, &converted, sizeof converted, 0)) {
        std::free(out_dir);
        std::printf("\r\nError:  Cannot read %s\r\n", s.output);
        return 1;
    }
    wad_header merged = converted;
    WriteLe32(merged.num_entries, static_cast<int32_t>(entries));
    WriteLe32(merged.dir_start, static_cast<int32_t>(dir_at));
    // The header last: until it is written the file reads as converted.
    bool written =
        WriteAt(out, m.texture1, static_cast<std::size_t>(m.texture1_size), texture1_at) &&
        WriteAt(out, m.pnames, static_cast<std::size_t>(m.pnames_size), pnames_at) &&
        WriteAt(out, out_dir, static_cast<std::size_t>(entries) * sizeof(directory), dir_at) &&
        WriteAt(out, &merged, sizeof merged, 0);
    std::free(out_dir);
    if (!written) {
        (void)WriteAt(out, &converted, sizeof converted, 0);
        (void)TruncateDiskFile(out, size);
        std::printf("\r\nError:  Cannot write %s\r\n", s.output);
        return 1;
    }
    return 0;
}

// Without -t: the engine will take the PWAD's texture lumps in place of its own.
int WarnOwnTextures(DiskFile* out, int64_t size, const char* output) {
    wad_header header;
    if (size < int64_t{sizeof header} || !ReadAt(out, &header, sizeof header, 0)) return 0;
    int32_t count = ReadLe32(header.num_entries);
    int64_t start = ReadLe32(header.dir_start);
    bool has[3] = {};
    static directory block[kBlockBytes / sizeof(directory)];
    constexpr int32_t kPerBlock = static_cast<int32_t>(sizeof block / sizeof block[0]);
    for (int32_t done = 0; done < count; done += kPerBlock) {
        int32_t n = count - done < kPerBlock ? count - done : kPerBlock;
        if (!ReadAt(out, block, static_cast<std::size_t>(n) * sizeof(directory),
                    start + int64_t{done} * 16))
            break;
        for (int32_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) has[k] = has[k] || FieldIs(block[i].name, kTextureLumps[k]);
    }
    int found = has[0] + has[1] + has[2];
    if (found == 0) return 0;
    std::printf("\r\nWarning: %s has its own ", output);
    int shown = 0;
    for (int k = 0; k < 3; ++k) {
        if (!has[k]) continue;
        ++shown;
        std::printf("%s%s", kTextureLumps[k],
                    shown == found       ? ""
                    : shown + 1 == found ? " and "
                                         : ", ");
    }
    std::printf(
        ": a DOOM 2 engine will use %s in place of its own textures. Convert with -t and the DOOM 2 "
        "IWAD (-t doom2.wad) to merge them.\r\n",
        found == 1 ? "it" : "them");
    return 0;
}

}  // namespace

int FinishTextures(DiskFile* out, int64_t size, const char* input, const char* output,
                   const char* iwad) {
    if (!iwad) return WarnOwnTextures(out, size, output);
    Sources s;
    s.input = input;
    s.output = output;
    s.iwad_path = iwad;
    Merge m;
    Check c;
    c.s = &s;
    int status = ReadSources(&s, out, size);
    const bool merging = status == 0 && (s.pwad_has[0] || s.pwad_has[1] || s.pwad_has[2]);
    if (status == 0)
        std::printf("%s textures with:  %s\r\n", merging ? "merging" : "checking", iwad);
    if (status == 0 && merging) {
        status = MergeTextures(s, &m);
        if (status == 0) {
            char why[96];
            TextureList merged;
            // Parsed back, so the check sees the very bytes that will be written.
            if (ParseTextures(m.texture1, static_cast<int32_t>(m.texture1_size), &merged, why,
                              sizeof why)) {
                status = 1;
            } else {
                c.list.items = merged.records;
                c.list.count = merged.count;
                c.names = reinterpret_cast<const char*>(m.pnames + 4);
                c.name_count = m.name_count;
            }
        }
    } else if (status == 0) {
        if (JoinLists(s.lists[0], s.lists[1], &c.list)) {
            c.names = s.names[0];
            c.name_count = s.name_counts[0];
        } else {
            status = 1;
        }
    }
    if (status == 0 && !IndexRecords(c.list, &c.index)) status = 1;
    if (status == 0) {
        CheckPatches(&c);
        CheckStartupNames(&c);
        status = CheckLevels(&c);
    }
    if (status == 0 && c.fatal > 0) {
        std::printf("\r\nError:  %s would stop a DOOM 2 engine with %s: %ld fatal finding%s%s\r\n",
                    output, iwad, static_cast<long>(c.fatal), Plural(c.fatal),
                    merging ? "; its textures are left as converted" : "");
        status = 1;
    }
    if (status == 0 && merging) status = AppendMerge(s, m, out, size);
    if (status == 0)
        std::printf(
            "checking...  %s works with %s: every name the engine looks up is found, %ld warning%s\r\n",
            output, iwad, static_cast<long>(c.warnings), Plural(c.warnings));
    std::free(c.list.items);
    FreeKeyTable(&c.index);
    FreeMerge(&m);
    FreeSources(&s);
    return status;
}
