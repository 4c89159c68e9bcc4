/*
 * Decides which DOOM 1 textures, skies and patches the output needs, and later writes them into
 * it. PlanTextureCarry gathers the names the input's sidedefs use, compares both IWADs' lists
 * through a Planner and leaves its choices in a TextureCarry, together with DOOM 1's lists, since
 * the chosen names and records point into them. CarryTextures then lays out a new TEXTURE1 and
 * PNAMES, appends them with the patches and reads the directory again. The plan has to live until
 * that is done, and FreeTextureCarry ends it.
 */
#include "art_textures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "level_doom1.h"
#include "name_fold.h"
#include "name_index.h"
#include "name_map.h"
#include "texture_lumps.h"
#include "texture_rules.h"
#include "wad_append.h"
#include "wad_find.h"

namespace {

// One IWAD's lists and the lumps of the patch names asked of it.
struct Side {
    WadDirectory dir{};
    TextureFile f;
    KeyTable index;  // first record of each name
    LumpFinder lumps;
};

void FreeSide(Side* s) {
    FreeTextureFile(&s->f);
    FreeKeyTable(&s->index);
    FreeLumpFinder(&s->lumps);
}

int OpenSide(DiskFile* file, const char* path, Side* s) {
    if (OpenIwadDirectory(file, path, &s->dir) != 0) return 1;
    // With the record count at zero the index comes out empty, so each lookup by name in this side
    // misses. A result of 1 is a failed read and stops the run instead.
    const int peeked = PeekTextureFile(s->dir, &s->f);
    if (peeked == 1) return 1;
    if (peeked != 0) s->f.records.count = 0;  // damaged lists: nothing to carry from them
    // The finder starts with no names. WantLump has to ask for each name and FindLumps has to run
    // before FoundLump can answer for this side.
    return IndexRecords(s->f.records, &s->index) && InitLumpFinder(&s->lumps, 1024) ? 0 : 1;
}

// The range flag is dropped because callers look at the key alone: 0 means the patch has no usable
// name.
uint64_t PatchKeyOf(const TextureFile& f, const TextureRecord& r, int32_t k) {
    bool in_range = false;
    return PatchKey(r, k, f.names, f.name_count, &in_range);
}

// The same size and patches, by name and place, in both lists.
bool SameShape(const TextureFile& a, const TextureRecord& ra, const TextureFile& b,
               const TextureRecord& rb) {
    // The four bytes from width on are the width and the height. The record's name is left out, as
    // callers have already matched the two records by name.
    constexpr std::size_t kSize = offsetof(maptexture, width);
    if (std::memcmp(ra.bytes + kSize, rb.bytes + kSize, 4) != 0 || ra.patches != rb.patches)
        return false;
    // The first four bytes of a patch field are its two offsets. The patch number after them can't
    // be compared directly, because each IWAD numbers its own PNAMES, so both numbers are turned
    // into name keys. A patch without a usable name makes the shapes differ, even when both sides
    // have the same fault.
    for (int32_t k = 0; k < ra.patches; ++k)
        if (std::memcmp(PatchField(ra.bytes, k), PatchField(rb.bytes, k), 4) != 0 ||
            PatchKeyOf(a, ra, k) != PatchKeyOf(b, rb, k) || PatchKeyOf(a, ra, k) == 0)
            return false;
    return true;
}

// The working state of one planning run. The tables are filled in stages: own_names and the
// finders must be complete before Take or DrawsOtherwise is called, since both read a missing key
// as "the input has none".
struct Planner {
    TextureCarry* plan;
    Side d1, d2;
    LumpFinder own;      // the input's lumps of DOOM 1's patch names
    KeyTable own_names;  // the input's own texture names
    KeyTable differs;    // patch key -> 1 when DOOM 1 draws it otherwise, 0 when not
    KeyTable carried;    // DOOM 1 record numbers taken
};

// Whether DOOM 1's patch of key draws otherwise than the DOOM 2 IWAD's
// lump of that name (or that IWAD lacks one). Returns 0, or 1 after
// printing a failed read.
int PatchDiffers(Planner* p, uint64_t key, bool* differs) {
    // Answers are remembered, as many textures share a patch and a comparison reads two whole
    // lumps. FindKey is negative on a miss, so a stored 0 still counts as an answer.
    const int32_t known = FindKey(p->differs, key);
    if (known >= 0) {
        *differs = known == 1;
        return 0;
    }
    // A lump missing from DOOM 2 gives true whatever DOOM 1 has; one missing from DOOM 1 alone
    // gives false, as there is nothing to carry.
    const int64_t a = FoundLump(p->d1.lumps, key);
    const int64_t b = FoundLump(p->d2.lumps, key);
    *differs = b < 0;
    if (a >= 0 && b >= 0) {
        unsigned char* x = nullptr;
        unsigned char* y = nullptr;
        int32_t nx = 0;
        int32_t ny = 0;
        // Lengths are compared first, and two empty lumps are equal without memcmp being given
        // their pointers. The status is looked at only after both buffers are freed, so a failed
        // read neither leaks them nor gets its half-made answer stored.
        int status = ReadLump(p->d1.dir, static_cast<int32_t>(a), &x, &nx);
        if (status == 0) status = ReadLump(p->d2.dir, static_cast<int32_t>(b), &y, &ny);
        *differs = nx != ny || (nx > 0 && std::memcmp(x, y, static_cast<std::size_t>(nx)) != 0);
        std::free(x);
        std::free(y);
        if (status != 0) return 1;
    }
    return PutKey(&p->differs, key, *differs ? 1 : 0, false) ? 0 : 1;
}

// Takes DOOM 1 record i under name, with the patches it needs: those the
// input lacks that the DOOM 2 IWAD lacks or draws otherwise, and every one
// when that IWAD's record of the name is another (the merge then sees the
// input's own art). Returns 0, or 1 after printing why not.
int Take(Planner* p, int32_t i, const char* name, int sky = 0) {
    TextureCarry* plan = p->plan;
    // The sky number fills the upper half of the key and the record number plus one the lower.
    // Record 5 as a wall texture is 6, and as episode 2's sky it is 2 * 2^32 + 6, so one record
    // can be carried once under each name, while a repeated request returns at once.
    const uint64_t id = (static_cast<uint64_t>(sky) << 32) + static_cast<uint64_t>(i) + 1;
    if (FindKey(p->carried, id) >= 0) return 0;
    if (!PutKey(&p->carried, id, 1, true)) return 1;
    // Both arrays share one room. Each grows from the same old value, and plan->room moves only
    // when both have grown, so it never claims more than the shorter one holds.
    if (plan->count == plan->room) {
        int32_t room = plan->room;
        if (!GrowArray(&plan->records, &room, 64)) return 1;
        int32_t names_room = plan->room;
        if (!GrowArray(&plan->names, &names_room, 64)) return 1;
        plan->room = room;
    }
    plan->records[plan->count] = i;
    // Only the pointer is kept. It leads into DOOM 1's record bytes or to a name in kCarriedSkies,
    // so those must outlive the plan.
    plan->names[plan->count] = name;
    ++plan->count;
    const TextureRecord& r = p->d1.f.records.items[i];
    const int32_t other = FindKey(p->d2.index, RecordKey(r));
    const bool redefined =
        other >= 0 && !SameShape(p->d1.f, r, p->d2.f, p->d2.f.records.items[other]);
    // A patch is passed over when DOOM 1 has no lump for it or the input brings its own. Of the
    // rest, those already planned are skipped before sky_patches is touched, so that table holds
    // only the patches a sky was the first to need, and CarryTextures can count their bytes apart.
    for (int32_t k = 0; k < r.patches; ++k) {
        const uint64_t key = PatchKeyOf(p->d1.f, r, k);
        const int64_t source = key ? FoundLump(p->d1.lumps, key) : -1;
        if (source < 0 || FoundLump(p->own, key) >= 0) continue;
        bool differs = redefined;
        if (!differs && PatchDiffers(p, key, &differs) != 0) return 1;
        if (!differs || FindKey(plan->patches, key) >= 0) continue;
        if (!PutKey(&plan->patches, key, static_cast<int32_t>(source), true)) return 1;
        if (sky && !PutKey(&plan->sky_patches, key, 1, true)) return 1;
    }
    return 0;
}

// Whether DOOM 1 draws record i otherwise than the DOOM 2 IWAD.
int DrawsOtherwise(Planner* p, int32_t i, bool* otherwise) {
    // The records are compared first, because that needs no reading of lumps. Patches are looked
    // at only when the shapes agree, up to the first that differs, and those the input brings are
    // skipped because they would be drawn from the input either way.
    const TextureRecord& r = p->d1.f.records.items[i];
    const int32_t other = FindKey(p->d2.index, RecordKey(r));
    *otherwise = other < 0 || !SameShape(p->d1.f, r, p->d2.f, p->d2.f.records.items[other]);
    for (int32_t k = 0; !*otherwise && k < r.patches; ++k) {
        const uint64_t key = PatchKeyOf(p->d1.f, r, k);
        if (key && FoundLump(p->own, key) < 0 && PatchDiffers(p, key, otherwise) != 0) return 1;
    }
    return 0;
}

// The partners a carried texture brings: a switch's other state, an
// animation's whole range in DOOM 1's list.
int TakePartners(Planner* p, int32_t i) {
    const TextureRecord& r = p->d1.f.records.items[i];
    char name[kNameSize + 1];
    TakeName(reinterpret_cast<const char*>(r.bytes), name);
    // The bit 0x20 folds the two letters to lower case. The third character is then swapped, so
    // SW1BRCOM asks for SW2BRCOM. The partner is taken without asking whether DOOM 2 draws it
    // otherwise, unless the input defines that name.
    if ((name[0] | 0x20) == 's' && (name[1] | 0x20) == 'w' && (name[2] == '1' || name[2] == '2')) {
        char partner[kNameSize + 1];
        std::memcpy(partner, name, sizeof partner);
        partner[2] = name[2] == '1' ? '2' : '1';
        const int32_t j = FindKey(p->d1.index, KeyOf(partner));
        if (j >= 0 && FindKey(p->own_names, KeyOf(partner)) < 0 &&
            Take(p, j, reinterpret_cast<const char*>(p->d1.f.records.items[j].bytes)) != 0)
            return 1;
    }
    // The range runs by record number. With a cycle at records 10 to 12 and i at 11, records 10
    // and 12 are added and 11 returns at once from Take, as it is already carried. Names the input
    // defines are left out one by one.
    for (const Cycle& c : kWallCycles) {
        const int32_t first = FindKey(p->d1.index, KeyOf(c.first));
        const int32_t last = FindKey(p->d1.index, KeyOf(c.last));
        if (first < 0 || last < first || i < first || i > last) continue;
        for (int32_t j = first; j <= last; ++j)
            if (FindKey(p->own_names, RecordKey(p->d1.f.records.items[j])) < 0 &&
                Take(p, j, reinterpret_cast<const char*>(p->d1.f.records.items[j].bytes)) != 0)
                return 1;
    }
    return 0;
}

// The input's own records of names its sidedefs use (the first of each
// name) drawn on patches that neither the input nor the DOOM 2 IWAD has:
// DOOM 1's patches of those names complete them, as the input's own would,
// and the name keeps it (into keep). Returns 0, or 1 when out of memory.
int CompleteOwn(Planner* p, const TextureFile& own, const KeyTable& used, KeyTable* keep) {
    TextureCarry* plan = p->plan;
    for (int32_t i = 0; i < own.records.count; ++i) {
        const TextureRecord& r = own.records.items[i];
        const uint64_t name = RecordKey(r);
        if (FindKey(p->own_names, name) != i || FindKey(used, name) < 0) continue;
        bool complete = true;
        int32_t from_doom1 = 0;
        // This first pass only judges, so that a texture is completed whole or not at all. With
        // one patch in the input, one only in DOOM 1 and one nowhere, complete ends false and
        // nothing is taken. A patch without a usable name is passed over and does not count
        // against the texture.
        for (int32_t k = 0; complete && k < r.patches; ++k) {
            const uint64_t key = PatchKeyOf(own, r, k);
            if (key == 0 || FoundLump(p->own, key) >= 0 || FoundLump(p->d2.lumps, key) >= 0)
                continue;
            complete = FoundLump(p->d1.lumps, key) >= 0;
            from_doom1 += complete;
        }
        // A count of zero means the texture already has what it needs from the input or DOOM 2, so
        // its name is not kept on DOOM 1's account.
        if (!complete || from_doom1 == 0) continue;
        // The second pass takes what the first one found. Patches already planned for a carried
        // texture or sky are skipped, so own_patches never shares a key with sky_patches.
        for (int32_t k = 0; k < r.patches; ++k) {
            const uint64_t key = PatchKeyOf(own, r, k);
            if (key == 0 || FoundLump(p->own, key) >= 0 || FoundLump(p->d2.lumps, key) >= 0 ||
                FindKey(plan->patches, key) >= 0)
                continue;
            if (!PutKey(&plan->patches, key, static_cast<int32_t>(FoundLump(p->d1.lumps, key)),
                        true) ||
                !PutKey(&plan->own_patches, key, 1, true))
                return 1;
        }
        // This counts textures, not patches: one whose patches were all planned earlier is still
        // counted.
        ++plan->completed;
        if (!PutKey(keep, name, 1, true)) return 1;
    }
    return 0;
}

// True for a DOOM 1 level's marker name, ExMy; its episode in *episode.
bool IsDoom1Level(const char* field, int* episode) {
    // Takes E1M1 to E4M9 in either case and nothing longer, so episode - 1 is an index from 0 to
    // 3. The episode is set only when the answer is true.
    char name[kNameSize + 1];
    TakeName(field, name);
    if (std::strlen(name) != 4 || (name[0] | 0x20) != 'e' || (name[2] | 0x20) != 'm' ||
        name[1] < '1' || name[1] > '4' || name[3] < '1' || name[3] > '9')
        return false;
    *episode = name[1] - '0';
    return true;
}

}  // namespace

// Takes every pair for a name in names out of the texture renames.
void DropRenamePairs(const KeyTable& names) {
    // Closes the gaps in place. kept never passes i, so a pair is not overwritten before it has
    // been read. PlanFlatCarry calls this as well, so names may hold flat names.
    int kept = 0;
    bool changed = false;
    for (int i = 0; ChgWord[i].wad1[0] != '\0'; ++i) {
        if (FindKey(names, KeyOf(ChgWord[i].wad1)) >= 0) {
            changed = true;
            continue;
        }
        ChgWord[kept++] = ChgWord[i];
    }
    // The table ends at its first empty name, so the old copies left behind the kept pairs must be
    // cleared. With A, B, C and B dropped, C moves to slot 1 and slot 2 is emptied.
    for (int i = kept; i < kTableSlots && ChgWord[i].wad1[0] != '\0'; ++i) ChgWord[i] = {};
    // The pairs have moved, so the index over the table has to be built again.
    if (changed) BuildIndex(ChgWord, &ChgWordIndex);
}

// Each stage runs only while status is 0, and after the two sides are opened all paths reach the
// frees at the end. The last stage changes the rename table, so it affects only renaming done
// afterwards. The plan may hold memory even when this returns 1, and FreeTextureCarry releases it.
int PlanTextureCarry(const WadDirectory& pwad, const char* art, DiskFile* art_file,
                     const char* iwad, DiskFile* iwad_file, bool umapinfo, TextureCarry* plan) {
    static Planner p;
    p = Planner{};
    p.plan = plan;
    plan->planned = true;
    KeyTable used;
    TextureFile own;
    bool episodes[kEpisodes] = {};
    int status = OpenSide(art_file, art, &p.d1);
    if (status == 0) status = OpenSide(iwad_file, iwad, &p.d2);
    if (status == 0 && !(InitKeyTable(&used, 1024) && InitKeyTable(&p.own_names, 64) &&
                         InitKeyTable(&p.differs, 1024) && InitKeyTable(&p.carried, 256) &&
                         InitKeyTable(&plan->patches, 256) && InitKeyTable(&plan->sky_patches, 8) &&
                         InitKeyTable(&plan->own_patches, 64) && InitLumpFinder(&p.own, 1024)))
        status = 1;
    // The input's own lists win: a name it defines is never carried.
    const int peeked = status == 0 ? PeekTextureFile(pwad, &own) : 0;
    // Only 1 is a failed read. Any other nonzero result leaves the input without lists to go by:
    // no name counts as its own and CompleteOwn is not run.
    if (peeked == 1) status = 1;
    for (int32_t i = 0; status == 0 && peeked == 0 && i < own.records.count; ++i)
        if (!PutKey(&p.own_names, RecordKey(own.records.items[i]), i, true)) status = 1;
    // Every name a sidedef of the input holds, and the episodes it has levels of.
    if (status == 0)
        status = ForEachEntryTold(pwad, 0, pwad.count, [&](int32_t i, const directory& raw) {
            int episode = 0;
            if (IsDoom1Level(raw.name, &episode)) episodes[episode - 1] = true;
            if (!FieldIs(raw.name, "SIDEDEFS")) return 0;
            unsigned char* data = nullptr;
            int32_t length = 0;
            if (ReadLump(pwad, i, &data, &length) != 0) return 1;
            bool ok = true;
            // Only whole sidedefs are read. A lump of 70 bytes gives two of 30 bytes each, and the
            // last 10 are left alone.
            for (int32_t at = 0; ok && at + int32_t{sizeof(SideDef)} <= length;
                 at += int32_t{sizeof(SideDef)}) {
                const SideDef* s = reinterpret_cast<const SideDef*>(data + at);
                for (const char* field : {s->tex1, s->tex2, s->tex3})
                    ok = ok && PutKey(&used, FoldedKey(field), 1, true);
            }
            std::free(data);
            return ok ? 0 : 1;
        });
    // DOOM 1's patch names serve the carried textures, the input's own serve CompleteOwn, and each
    // is looked for in all three files. All names must be asked for before the FindLumps calls
    // below.
    for (const TextureFile* f : {&p.d1.f, &own})
        for (int32_t i = 0; status == 0 && i < f->name_count; ++i) {
            const uint64_t key = FoldedKey(f->names + int64_t{i} * kPatchNameSize);
            if (!WantLump(&p.d1.lumps, key) || !WantLump(&p.d2.lumps, key) ||
                !WantLump(&p.own, key))
                status = 1;
        }
    if (status == 0) status = FindLumps(&p.d1.lumps, p.d1.dir, 0);
    if (status == 0) status = FindLumps(&p.d2.lumps, p.d2.dir, 0);
    if (status == 0) status = FindLumps(&p.own, pwad, 0);
    // The first record of each name is the one the engine draws.
    for (int32_t i = 0; status == 0 && i < p.d1.f.records.count; ++i) {
        const TextureRecord& r = p.d1.f.records.items[i];
        const uint64_t key = RecordKey(r);
        if (FindKey(p.d1.index, key) != i || FindKey(used, key) < 0 ||
            FindKey(p.own_names, key) >= 0)
            continue;
        bool otherwise = false;
        status = DrawsOtherwise(&p, i, &otherwise);
        if (status == 0 && otherwise) status = Take(&p, i, reinterpret_cast<const char*>(r.bytes));
        if (status == 0 && otherwise) status = TakePartners(&p, i);
    }
    // Skies are taken after all other textures, so they form the tail of the plan. The keep loop
    // stops at this mark, and CarryTextures finds the tail again from the skies count.
    const int32_t skies_from = plan->count;
    for (int e = 1; status == 0 && umapinfo && e <= kEpisodes; ++e) {
        const int32_t i = FindKey(p.d1.index, KeyOf(kEpisodeFacts[e - 1].sky));
        if (!episodes[e - 1] || i < 0) continue;
        // A sky is taken under its new name whether or not DOOM 2 has the same picture. Passing
        // the episode, which is never 0, gives it a key of its own in Take and marks its patches
        // as a sky's.
        status = Take(&p, i, kCarriedSkies[e - 1], e);
        plan->skies += status == 0;
    }
    // Names carried as they are must lose their rename pairs, or the sidedefs would be turned to
    // another texture and the carried one left unused. Skies are not entered, as they go out under
    // other names.
    KeyTable keep;
    if (status == 0 && !InitKeyTable(&keep, static_cast<std::size_t>(plan->count) + 64)) status = 1;
    for (int32_t k = 0; status == 0 && k < skies_from; ++k)
        if (!PutKey(&keep, KeyOf(plan->names[k]), 1, true)) status = 1;
    if (status == 0 && peeked == 0) status = CompleteOwn(&p, own, used, &keep);
    if (status == 0) DropRenamePairs(keep);
    FreeKeyTable(&keep);
    // The lists change owner here. Blanking p.d1.f keeps FreeSide from freeing the records and
    // names that the plan still points to.
    plan->doom1 = p.d1.f;  // kept for the write
    plan->doom1_dir = p.d1.dir;
    p.d1.f = TextureFile{};
    FreeSide(&p.d1);
    FreeSide(&p.d2);
    FreeLumpFinder(&p.own);
    FreeKeyTable(&p.own_names);
    FreeKeyTable(&p.differs);
    FreeKeyTable(&p.carried);
    FreeKeyTable(&used);
    FreeTextureFile(&own);
    return status;
}

namespace {

// Both buffers belong to the caller, which frees them even when Lay fails halfway.
struct Layout {
    unsigned char* texture1 = nullptr;
    int64_t texture1_size = 0;
    unsigned char* pnames = nullptr;
    int64_t pnames_size = 0;
};

// The input's TEXTURE1 with the carried records after its own, and its
// PNAMES with the carried patch names after its own. False when out of
// memory (printed).
bool Lay(const TextureCarry& plan, const TextureFile& own, Layout* l) {
    const TextureFile& d1 = plan.doom1;
    KeyTable numbers;  // patch key -> number in the new PNAMES
    int32_t name_count = own.name_count;
    if (!InitKeyTable(&numbers, static_cast<std::size_t>(own.name_count) + 256)) return false;
    bool ok = true;
    // A name that stands twice in the input's PNAMES keeps its first number.
    for (int32_t i = 0; ok && i < own.name_count; ++i)
        ok = PutKey(&numbers, FoldedKey(own.names + int64_t{i} * kPatchNameSize), i, true);
    // Room for every carried patch name, new or not.
    int64_t carried_names = 0;
    int64_t carried_bytes = 0;
    for (int32_t k = 0; k < plan.count; ++k) {
        carried_names += d1.records.items[plan.records[k]].patches;
        carried_bytes += d1.records.items[plan.records[k]].size;
    }
    const TextureList& own1 = own.lists[kTexture1];
    int64_t own_bytes = 0;
    for (int32_t i = 0; i < own1.count; ++i) own_bytes += own1.records[i].size;
    const int64_t records = int64_t{own1.count} + plan.count;
    // TEXTURE1 is a count, one offset for each record, then the records. Two records of 32 and 42
    // bytes take 4 + 8 + 74 = 86 bytes, the first at offset 12 and the second at 44.
    l->texture1_size = 4 + 4 * records + own_bytes + carried_bytes;
    l->texture1 =
        ok ? static_cast<unsigned char*>(CheckedAlloc(static_cast<std::size_t>(l->texture1_size)))
           : nullptr;
    l->pnames = ok ? static_cast<unsigned char*>(CheckedAlloc(static_cast<std::size_t>(
                         4 + (int64_t{own.name_count} + carried_names) * kPatchNameSize)))
                   : nullptr;
    if (!l->texture1 || !l->pnames) {
        FreeKeyTable(&numbers);
        return false;
    }
    // The input's names keep their places at the front, so the patch numbers in its own records
    // stay right and those records can be copied unchanged.
    if (own.name_count)
        std::memcpy(l->pnames + 4, own.names,
                    static_cast<std::size_t>(own.name_count) * kPatchNameSize);
    WriteLe32(l->texture1, static_cast<int32_t>(records));
    int64_t at = 4 + 4 * records;
    int32_t n = 0;
    for (int32_t i = 0; i < own1.count; ++i, ++n) {
        WriteLe32(l->texture1 + 4 + 4 * n, static_cast<int32_t>(at));
        std::memcpy(l->texture1 + at, own1.records[i].bytes,
                    static_cast<std::size_t>(own1.records[i].size));
        at += own1.records[i].size;
    }
    for (int32_t k = 0; ok && k < plan.count; ++k, ++n) {
        const TextureRecord& r = d1.records.items[plan.records[k]];
        unsigned char* out = l->texture1 + at;
        WriteLe32(l->texture1 + 4 + 4 * n, static_cast<int32_t>(at));
        std::memcpy(out, r.bytes, static_cast<std::size_t>(r.size));
        // The name is written anew because a sky goes out under another one. Clearing all eight
        // bytes first leaves no tail of a longer old name, and strnlen is needed because a full
        // eight-character name has no terminator.
        std::memset(out, 0, kNameSize);
        std::memcpy(out, plan.names[k], strnlen(plan.names[k], kNameSize));
        for (int32_t p = 0; ok && p < r.patches; ++p) {
            const int32_t number = PatchOf(r, p);
            if (number < 0 || number >= d1.name_count) continue;  // the check tells it
            const char* name = d1.names + int64_t{number} * kPatchNameSize;
            // DOOM 1's patch number means nothing in the new PNAMES, so it is replaced through the
            // name. If the input has 3 names and this one is new, it becomes number 3 and
            // name_count 4; entering it in numbers lets later records find that same 3.
            int32_t mapped = FindKey(numbers, FoldedKey(name));
            if (mapped < 0) {
                mapped = name_count++;
                std::memcpy(l->pnames + 4 + int64_t{mapped} * kPatchNameSize, name, kPatchNameSize);
                ok = PutKey(&numbers, FoldedKey(name), mapped, true);
            }
            WriteLe16(PatchField(out, p) + offsetof(mappatch, patch), static_cast<int16_t>(mapped));
        }
        at += r.size;
    }
    WriteLe32(l->pnames, name_count);
    // The buffer was sized as if each patch reference brought a new name, so the size to write
    // comes from the names really placed.
    l->pnames_size = 4 + int64_t{name_count} * kPatchNameSize;
    FreeKeyTable(&numbers);
    return ok;
}

}  // namespace

int CarryTextures(TextureCarry* plan, WadDirectory* dir, const char* input, const char* output,
                  const char* art, const char* iwad) {
    // A plan without textures can still hold patches that complete the input's own, so both must
    // be empty to leave the file alone.
    if (plan->count == 0 && plan->patches.used == 0) return 0;
    TextureFile own;
    const int peeked = PeekTextureFile(*dir, &own);
    if (peeked != 0) {
        // Damaged lists of the input's own: the merge tells it, nothing is carried.
        FreeTextureFile(&own);
        return peeked == 1 ? 1 : 0;
    }
    Layout l;
    int status = Lay(*plan, own, &l) ? 0 : 1;
    // The patches, read from DOOM 1's IWAD.
    const int64_t patches = static_cast<int64_t>(plan->patches.used);
    // Two more places than patches, for the TEXTURE1 and PNAMES lumps that go in front.
    NewLump* lumps =
        status == 0 ? static_cast<NewLump*>(CheckedArray(patches + 2, sizeof(NewLump))) : nullptr;
    char(*names)[kNameSize + 1] =
        lumps ? static_cast<char(*)[kNameSize + 1]>(CheckedArray(patches, kNameSize + 1)) : nullptr;
    if (status == 0 && (!lumps || (patches > 0 && !names))) status = 1;
    int count = 0;
    int64_t patch_bytes = 0;
    int64_t sky_bytes = 0;
    int64_t own_bytes = 0;
    if (status == 0) {
        lumps[count++] = {"TEXTURE1", l.texture1, l.texture1_size, own.last[kTexture1], dir->count};
        lumps[count++] = {"PNAMES", l.pnames, l.pnames_size, own.last[kPnames], dir->count};
    }
    // This walks the hash table's slots, where a negative value is an empty one, so patches are
    // written in slot order and not in that of any list.
    for (std::size_t s = 0; status == 0 && s <= plan->patches.mask; ++s) {
        if (plan->patches.values[s] < 0) continue;
        WadEntry e;
        unsigned char* data = nullptr;
        int32_t length = 0;
        status = ReadEntry(plan->doom1_dir, plan->patches.values[s], &e);
        if (status == 0)
            status = ReadLump(plan->doom1_dir, plan->patches.values[s], &data, &length);
        if (status != 0) break;
        // The two lists have fixed names, so the first patch, at lump 2, uses names[0]. The lump
        // only points to this text, which therefore stays allocated until AppendLumps is done.
        char* name = names[count - 2];
        std::memcpy(name, e.name, kNameSize + 1);
        lumps[count] = {name, data, length, -1, dir->count};
        ++count;
        // Each patch's length goes into just one of three sums, so the printed lines don't count
        // it twice.
        const uint64_t key = FoldedKey(e.name);
        (FindKey(plan->sky_patches, key) >= 0   ? sky_bytes
         : FindKey(plan->own_patches, key) >= 0 ? own_bytes
                                                : patch_bytes) += length;
    }
    if (status == 0)
        status = AppendLumps(*dir, dir->file, output, lumps, count, nullptr, 0, {},
                             "the carried textures");
    // Freeing starts at 2 because the first two lumps are Lay's buffers, which are freed below.
    for (int k = 2; k < count; ++k) std::free(const_cast<unsigned char*>(lumps[k].bytes));
    std::free(lumps);
    std::free(names);
    std::free(l.texture1);
    std::free(l.pnames);
    FreeTextureFile(&own);
    // The append leaves *dir describing the file as it was, so it is read again for the steps that
    // follow.
    if (status == 0) status = ReopenWadDirectory(dir, input, output);
    if (status != 0) return 1;
    int64_t record_bytes = 0;
    int64_t sky_records = 0;
    // The last plan->skies records are the skies. With 10 planned and 2 skies, places 8 and 9
    // count as sky bytes.
    for (int32_t k = 0; k < plan->count; ++k)
        (k >= plan->count - plan->skies ? sky_records : record_bytes) +=
            plan->doom1.records.items[plan->records[k]].size;
    std::printf("carrying art from:  %s\r\n", art);
    const long textures = plan->count - plan->skies;
    const long sky_patches = static_cast<long>(plan->sky_patches.used);
    const long own_patches = static_cast<long>(plan->own_patches.used);
    // Patches taken for skies and for the input's own textures are subtracted, as they have their
    // own lines: of 30 patches with 4 and 6 such, this line tells 20.
    if (textures > 0)
        std::printf(
            "carrying...   %ld texture%s that %s lacks or draws otherwise, %lld patch%s, %lld "
            "bytes\r\n",
            textures, Plural(textures), iwad,
            static_cast<long long>(patches - sky_patches - own_patches),
            patches - sky_patches - own_patches == 1 ? "" : "es",
            static_cast<long long>(record_bytes + patch_bytes));
    if (plan->completed > 0)
        std::printf(
            "carrying...   DOOM 1's patches of %ld of the input's own textures that neither file "
            "has, %ld patch%s, %lld bytes\r\n",
            static_cast<long>(plan->completed), own_patches, own_patches == 1 ? "" : "es",
            static_cast<long long>(own_bytes));
    if (plan->skies > 0)
        std::printf("carrying...   %d episode sk%s as %s-%s, %ld patch%s, %lld bytes\r\n",
                    plan->skies, plan->skies == 1 ? "y" : "ies", kCarriedSkies[0],
                    kCarriedSkies[kEpisodes - 1], sky_patches, sky_patches == 1 ? "" : "es",
                    static_cast<long long>(sky_records + sky_bytes));
    return 0;
}

// Frees the array of name pointers but not the names, which lie in DOOM 1's records or in
// kCarriedSkies.
void FreeTextureCarry(TextureCarry* plan) {
    FreeTextureFile(&plan->doom1);
    std::free(plan->records);
    std::free(plan->names);
    FreeKeyTable(&plan->patches);
    FreeKeyTable(&plan->sky_patches);
    FreeKeyTable(&plan->own_patches);
}
