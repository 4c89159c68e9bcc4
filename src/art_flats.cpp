#include "art_flats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "art_textures.h"
#include "name_fold.h"
#include "name_index.h"
#include "name_map.h"
#include "pwad_layout.h"
#include "texture_known.h"
#include "texture_rules.h"
#include "wad_append.h"

namespace {

// The flats of one file, by the lumps with data between a start and an end
// marker: each name's last entry, and the order they come in.
struct Flats {
    KeyTable entry;  // name -> its last entry
    KeyTable order;  // name -> its place in DOOM 1's list of flats (DOOM 1 only)
    int32_t* entries = nullptr;
    int32_t count = 0;
    int32_t room = 0;
};

void FreeFlats(Flats* f) {
    FreeKeyTable(&f->entry);
    FreeKeyTable(&f->order);
    std::free(f->entries);
}

// Reads the flats of dir; for the input (input set), by the names the walk
// gives them, and FF_START/FF_END mark them too. Returns 0, or 1 after
// printing a failed read or memory.
int ReadFlats(const WadDirectory& dir, bool input, Flats* f) {
    if (!InitKeyTable(&f->entry, 256) || !InitKeyTable(&f->order, 256)) return 1;
    return ForEachFlatEntry(dir, input, [&](int32_t i, const directory& raw, const char* field) {
        if (ReadLe32(raw.length) <= 0) return 0;
        const uint64_t k = FoldedKey(field);
        if (f->count == f->room && !GrowArray(&f->entries, &f->room, 256)) return 1;
        if (!PutKey(&f->order, k, f->count, false) || !PutKey(&f->entry, k, i, false)) return 1;
        f->entries[f->count++] = i;
        return 0;
    });
}

struct FlatPlanner {
    WadDirectory d2_dir{};
    Flats d1, d2, own;
    KeyTable used;     // the names the input's sectors hold
    KeyTable differs;  // name -> 1 when DOOM 1's flat draws otherwise, 0 when not
};

// Whether DOOM 1's flat of key is one the DOOM 2 IWAD lacks or holds with
// other bytes. Returns 0, or 1 after printing a failed read.
int FlatDiffers(FlatPlanner* p, const FlatCarry& plan, uint64_t key, bool* differs) {
    const int32_t known = FindKey(p->differs, key);
    if (known >= 0) {
        *differs = known == 1;
        return 0;
    }
    const int32_t a = FindKey(p->d1.entry, key);
    const int32_t b = FindKey(p->d2.entry, key);
    *differs = b < 0;
    if (b >= 0) {
        unsigned char* x = nullptr;
        unsigned char* y = nullptr;
        int32_t nx = 0;
        int32_t ny = 0;
        int status = ReadLump(plan.doom1_dir, a, &x, &nx);
        if (status == 0) status = ReadLump(p->d2_dir, b, &y, &ny);
        *differs = nx != ny || (nx > 0 && std::memcmp(x, y, static_cast<std::size_t>(nx)) != 0);
        std::free(x);
        std::free(y);
        if (status != 0) return 1;
    }
    return PutKey(&p->differs, key, *differs ? 1 : 0, false) ? 0 : 1;
}

// The name of DOOM 1's flat at place k of its list.
uint64_t KeyAt(const FlatPlanner& p, const FlatCarry& plan, int32_t k, WadEntry* e) {
    if (ReadEntry(plan.doom1_dir, p.d1.entries[k], e) != 0) return 0;
    return KeyOf(e->name);
}

}  // namespace

int PlanFlatCarry(const WadDirectory& pwad, const char* art, DiskFile* art_file, const char* iwad,
                  DiskFile* iwad_file, FlatCarry* plan) {
    static FlatPlanner p;
    p = FlatPlanner{};
    int status = 0;
    if (OpenIwadDirectory(art_file, art, &plan->doom1_dir) != 0 ||
        OpenIwadDirectory(iwad_file, iwad, &p.d2_dir) != 0)
        return 1;
    if (!InitKeyTable(&p.used, 256) || !InitKeyTable(&p.differs, 256)) status = 1;
    if (status == 0) status = ReadFlats(plan->doom1_dir, false, &p.d1);
    if (status == 0) status = ReadFlats(p.d2_dir, false, &p.d2);
    if (status == 0) status = ReadFlats(pwad, true, &p.own);
    // Every flat name a sector of the input holds; the sky's is never drawn.
    if (status == 0)
        status = ForEachEntryTold(pwad, 0, pwad.count, [&](int32_t i, const directory& raw) {
            if (!FieldIs(raw.name, "SECTORS")) return 0;
            unsigned char* data = nullptr;
            int32_t length = 0;
            if (ReadLump(pwad, i, &data, &length) != 0) return 1;
            bool ok = true;
            for (int32_t at = 0; ok && at + int32_t{sizeof(Sector)} <= length;
                 at += int32_t{sizeof(Sector)}) {
                const Sector* s = reinterpret_cast<const Sector*>(data + at);
                for (const char* field : {s->floort, s->ceilt})
                    ok = ok &&
                         (FieldIs(field, "F_SKY1") || PutKey(&p.used, FoldedKey(field), 1, true));
            }
            std::free(data);
            return ok ? 0 : 1;
        });
    // take: DOOM 1 list place -> 1 when carried.
    KeyTable take;
    KeyTable names;  // the carried names, whose pairs no longer apply
    if (status == 0 && !(InitKeyTable(&take, 64) && InitKeyTable(&names, 64))) status = 1;
    // A cycle goes whole, in DOOM 1's order, when a sector uses one of its
    // flats and one of them draws otherwise; a cycle the input brings a flat
    // of is the input's to draw. Its flats are then settled: in_cycle.
    KeyTable in_cycle;
    if (status == 0 && !InitKeyTable(&in_cycle, 64)) status = 1;
    for (const Cycle& cy : kFlatCycles) {
        const int32_t first = FindKey(p.d1.order, KeyOf(cy.first));
        const int32_t last = FindKey(p.d1.order, KeyOf(cy.last));
        if (status != 0 || first < 0 || last < first) continue;
        bool used = false;
        bool own = false;
        bool otherwise = false;
        for (int32_t k = first; status == 0 && k <= last; ++k) {
            WadEntry e;
            const uint64_t key = KeyAt(p, *plan, k, &e);
            if (key == 0 || !PutKey(&in_cycle, key, 1, true)) status = 1;
            used = used || FindKey(p.used, key) >= 0;
            own = own || FindKey(p.own.entry, key) >= 0;
        }
        if (status != 0 || !used || own) continue;
        for (int32_t k = first; status == 0 && !otherwise && k <= last; ++k) {
            WadEntry e;
            status = FlatDiffers(&p, *plan, KeyAt(p, *plan, k, &e), &otherwise);
        }
        for (int32_t k = first; status == 0 && otherwise && k <= last; ++k)
            if (!PutKey(&take, static_cast<uint64_t>(k) + 1, 1, true)) status = 1;
        plan->cycles += status == 0 && otherwise;
    }
    // Every other flat a sector uses that the input does not bring.
    for (int32_t k = 0; status == 0 && k < p.d1.count; ++k) {
        WadEntry e;
        const uint64_t key = KeyAt(p, *plan, k, &e);
        if (key == 0) {
            status = 1;
            break;
        }
        if (FindKey(p.d1.order, key) != k || FindKey(p.used, key) < 0 ||
            FindKey(in_cycle, key) >= 0 || FindKey(p.own.entry, key) >= 0)
            continue;
        bool otherwise = false;
        status = FlatDiffers(&p, *plan, key, &otherwise);
        if (status == 0 && otherwise && !PutKey(&take, static_cast<uint64_t>(k) + 1, 1, true))
            status = 1;
    }
    for (int32_t k = 0; status == 0 && k < p.d1.count; ++k) {
        if (FindKey(take, static_cast<uint64_t>(k) + 1) < 0) continue;
        WadEntry e;
        const uint64_t key = KeyAt(p, *plan, k, &e);
        if (plan->count == plan->room && !GrowArray(&plan->entries, &plan->room, 64)) status = 1;
        if (status != 0 || !PutKey(&names, key, 1, true)) {
            status = 1;
            break;
        }
        plan->entries[plan->count++] = p.d1.entries[k];
        plan->bytes += e.length;
    }
    if (status == 0) DropRenamePairs(names);
    FreeKeyTable(&take);
    FreeKeyTable(&names);
    FreeKeyTable(&in_cycle);
    FreeFlats(&p.d1);
    FreeFlats(&p.d2);
    FreeFlats(&p.own);
    FreeKeyTable(&p.used);
    FreeKeyTable(&p.differs);
    return status;
}

int CarryFlats(FlatCarry* plan, WadDirectory* dir, const char* input, const char* output,
               const char* art, const char* iwad, bool header) {
    if (plan->count == 0) return 0;
    // Into the input's own last flat section, before its end marker, where
    // it has one: the flats are then judged and renamed as its own, and one
    // PWAD section is what the check reads. Else a section of their own.
    int32_t close = -1;
    bool open = false;
    int status = ForEachEntryTold(*dir, 0, dir->count, [&](int32_t i, const directory& raw) {
        const uint64_t k = FoldedKey(raw.name);
        if (k == KeyOf("F_START") || k == KeyOf("FF_START")) open = true;
        if ((k == KeyOf("F_END") || k == KeyOf("FF_END")) && open) {
            open = false;
            close = i;
        }
        return 0;
    });
    if (status != 0) return 1;
    const bool markers = close < 0;
    const int32_t before = markers ? dir->count : close;
    const int64_t count = int64_t{plan->count} + 2;
    NewLump* lumps = static_cast<NewLump*>(CheckedArray(count, sizeof(NewLump)));
    char(*names)[kNameSize + 1] =
        lumps ? static_cast<char(*)[kNameSize + 1]>(CheckedArray(count, kNameSize + 1)) : nullptr;
    if (!lumps || !names) status = 1;
    static const unsigned char kMarker[1] = {};
    int32_t n = 0;
    if (status == 0 && markers) lumps[n++] = {"FF_START", kMarker, 0, -1, before};
    for (int32_t k = 0; status == 0 && k < plan->count; ++k) {
        WadEntry e;
        unsigned char* data = nullptr;
        int32_t length = 0;
        status = ReadEntry(plan->doom1_dir, plan->entries[k], &e);
        if (status == 0) status = ReadLump(plan->doom1_dir, plan->entries[k], &data, &length);
        if (status != 0) break;
        std::memcpy(names[n], e.name, kNameSize + 1);
        lumps[n] = {names[n], data, length, -1, before};
        ++n;
    }
    const int32_t read = n;
    if (status == 0 && markers) lumps[n++] = {"F_END", kMarker, 0, -1, before};
    if (status == 0)
        status =
            AppendLumps(*dir, dir->file, output, lumps, n, nullptr, 0, {}, "the carried flats");
    for (int32_t k = markers ? 1 : 0; k < read; ++k)
        std::free(const_cast<unsigned char*>(lumps[k].bytes));
    std::free(lumps);
    std::free(names);
    if (status == 0) status = ReopenWadDirectory(dir, input, output);
    if (status != 0) return 1;
    if (header) std::printf("carrying art from:  %s\r\n", art);
    std::printf(
        "carrying...   %ld flat%s that %s lacks or draws otherwise (%ld animation cycle%s "
        "whole), %lld bytes\r\n",
        static_cast<long>(plan->count), Plural(plan->count), iwad, static_cast<long>(plan->cycles),
        Plural(plan->cycles), static_cast<long long>(plan->bytes));
    return 0;
}

void FreeFlatCarry(FlatCarry* plan) {
    std::free(plan->entries);
    *plan = FlatCarry{};
}
