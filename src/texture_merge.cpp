#include "texture_merge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "name_fold.h"
#include "name_index.h"
#include "pwad_layout.h"
#include "texture_rules.h"

namespace {

constexpr int32_t kMaxPatchNumber = 32767;  // a mappatch holds a signed 16-bit number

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

void PrintName(const char* field) {
    char name[kNameSize + 1];
    TakeName(field, name);
    std::printf("%s", name);
}

// The fate of PWAD record i by itself: the first of a name counts; a name
// the IWAD has keeps the IWAD's record unless the PWAD's is built from the
// PWAD's own art; a record with a patch that is no lump anywhere cannot be built.
Fate FateOf(const Sources& s, const Merge& m, int32_t i) {
    const char* pn = s.pwad.names;
    const int32_t pn_count = s.pwad.name_count;
    const TextureRecord& r = s.pwad.records.items[i];
    // Before any patch is walked: a list of one record's name repeated costs
    // one walk, not one per copy.
    if (FindKey(m.pwad_index, RecordKey(r)) != i) return Fate::kRepeated;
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
    int32_t at = FindKey(m.iwad_index, RecordKey(r));
    if (at >= 0) {
        if (SameShape(r, pn, pn_count, s.iwad.records.items[at], s.iwad.names, s.iwad.name_count))
            return Fate::kKept;
        if (own_art && !missing) return Fate::kRedefined;
        // The IWAD's definition wins: said by name, as walls drawn otherwise
        // in the author's game look otherwise now.
        std::printf("merging...   kept the IWAD's ");
        PrintName(reinterpret_cast<const char*>(r.bytes));
        if (missing) {
            std::printf(": the input's record uses patch ");
            PrintName(missing);
            std::printf(", which neither file has\r\n");
        } else {
            std::printf(": the input redefines it on stock patches only");
            // Then the walls the map file renames show the other name.
            if (const MappingStruct* pair =
                    FindField(ChgWordIndex, reinterpret_cast<const char*>(r.bytes)))
                std::printf("; the map file renames its walls to %s, which they show", pair->wad2);
            std::printf("\r\n");
        }
        return Fate::kKept;
    }
    if (!missing) return Fate::kAdded;
    std::printf("merging...   dropped ");
    PrintName(reinterpret_cast<const char*>(r.bytes));
    std::printf(": patch ");
    PrintName(missing);
    std::printf(" is in neither file\r\n");
    return Fate::kDropped;
}

// A cycle the IWAD lacks arrives whole or not at all.
void DropBrokenCycles(const Sources& s, Merge* m) {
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
            PrintName(reinterpret_cast<const char*>(s.pwad.records.items[i].bytes));
            std::printf(": its animation cycle %s to %s cannot arrive whole\r\n", c.first, c.last);
        }
    }
}

// What becomes of each PWAD record, before any byte is written, and which
// IWAD record each redefinition takes the place of.
void DecideFates(const Sources& s, Merge* m) {
    for (int32_t i = 0; i < s.pwad.records.count; ++i) m->fates[i] = FateOf(s, *m, i);
    DropBrokenCycles(s, m);
    for (int32_t i = 0; i < s.pwad.records.count; ++i) {
        ++m->counts[static_cast<int>(m->fates[i])];
        if (m->fates[i] == Fate::kRedefined) {
            m->replaced[FindKey(m->iwad_index, RecordKey(s.pwad.records.items[i]))] = i;
            std::printf("merging...   redefined ");
            PrintName(reinterpret_cast<const char*>(s.pwad.records.items[i].bytes));
            std::printf(": it is built from the input's own patches\r\n");
        }
    }
}

// Gives every patch the PWAD's records bring along its number in the merged
// PNAMES: the IWAD's where it has the name, else a new one at the end.
int NumberPatches(const Sources& s, Merge* m) {
    const int32_t pn_count = s.pwad.name_count;
    m->name_count = s.iwad.name_count;
    if (!InitKeyTable(&m->name_index, static_cast<std::size_t>(m->name_count) + 64)) return 1;
    for (int32_t i = 0; i < m->name_count; ++i)
        if (!PutKey(&m->name_index, FoldedKey(s.iwad.names + int64_t{i} * kPatchNameSize), i, true))
            return 1;
    int32_t added = 0;
    for (int32_t i = 0; i < s.pwad.records.count; ++i) {
        if (m->fates[i] != Fate::kAdded && m->fates[i] != Fate::kRedefined) continue;
        const TextureRecord& r = s.pwad.records.items[i];
        for (int32_t k = 0; k < r.patches; ++k) {
            int32_t p = PatchOf(r, k);
            if (p < 0 || p >= pn_count || m->patch_map[p] >= 0) continue;
            uint64_t key = FoldedKey(s.pwad.names + int64_t{p} * kPatchNameSize);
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
    int64_t count = s.iwad.records.count + m->counts[static_cast<int>(Fate::kAdded)];
    int64_t size = 4 + 4 * count;
    for (int32_t i = 0; i < s.iwad.records.count; ++i)
        size += m->replaced[i] >= 0 ? s.pwad.records.items[m->replaced[i]].size
                                    : s.iwad.records.items[i].size;
    for (int32_t i = 0; i < s.pwad.records.count; ++i)
        if (m->fates[i] == Fate::kAdded) size += s.pwad.records.items[i].size;
    int64_t names_size = 4 + int64_t{m->name_count} * kPatchNameSize;
    // TEXTURE2's one record counts too: the engine numbers both lists.
    if (count + 1 > kMaxTextures) {
        std::printf(
            "\r\nError:  The merged TEXTURE1 would hold %lld textures, more than a sidedef's "
            "texture number reaches (32767)\r\n",
            static_cast<long long>(count));
        return 1;
    }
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
            int32_t number = p >= 0 && p < s.pwad.name_count ? m->patch_map[p] : kMaxPatchNumber;
            WriteLe16(PatchField(m->texture1 + at, k) + offsetof(mappatch, patch),
                      static_cast<int16_t>(number));
        }
        at += r.size;
    };
    for (int32_t i = 0; i < s.iwad.records.count; ++i) {
        if (m->replaced[i] >= 0)
            put(s.pwad.records.items[m->replaced[i]], true);
        else
            put(s.iwad.records.items[i], false);
    }
    for (int32_t i = 0; i < s.pwad.records.count; ++i)
        if (m->fates[i] == Fate::kAdded) put(s.pwad.records.items[i], true);

    WriteLe32(m->pnames, m->name_count);
    std::memcpy(m->pnames + 4, s.iwad.names,
                static_cast<std::size_t>(s.iwad.name_count) * kPatchNameSize);
    for (int32_t i = s.iwad.name_count; i < m->name_count; ++i)
        std::memcpy(m->pnames + 4 + int64_t{i} * kPatchNameSize,
                    s.pwad.names + int64_t{m->new_names[i - s.iwad.name_count]} * kPatchNameSize,
                    kPatchNameSize);
    return 0;
}

}  // namespace

int MergeTextures(const Sources& s, Merge* m) {
    if (!IndexRecords(s.iwad.records, &m->iwad_index) ||
        !IndexRecords(s.pwad.records, &m->pwad_index))
        return 1;
    m->fates = static_cast<Fate*>(CheckedArray(s.pwad.records.count, sizeof(Fate)));
    m->replaced = static_cast<int32_t*>(CheckedArray(s.iwad.records.count, sizeof(int32_t)));
    m->patch_map = static_cast<int32_t*>(CheckedArray(s.pwad.name_count, sizeof(int32_t)));
    m->new_names = static_cast<int32_t*>(CheckedArray(s.pwad.name_count, sizeof(int32_t)));
    if (!m->fates || !m->replaced || !m->patch_map || !m->new_names) return 1;
    for (int32_t i = 0; i < s.iwad.records.count; ++i) m->replaced[i] = -1;
    for (int32_t i = 0; i < s.pwad.name_count; ++i) m->patch_map[i] = -1;
    DecideFates(s, m);
    if (NumberPatches(s, m) != 0 || BuildLumps(s, m) != 0) return 1;
    // Each count says whose records it counts: the IWAD's, or the input's.
    auto count = [&](Fate f) { return static_cast<long>(m->counts[static_cast<int>(f)]); };
    std::printf(
        "merging...   the IWAD's %ld texture%s: %ld redefined by the input, the rest as they are\r\n",
        static_cast<long>(s.iwad.records.count), Plural(s.iwad.records.count),
        count(Fate::kRedefined));
    std::printf(
        "merging...   the input's %ld texture%s: %ld added, %ld redefined, %ld the IWAD's already, "
        "%ld repeated, %ld dropped\r\n",
        static_cast<long>(s.pwad.records.count), Plural(s.pwad.records.count), count(Fate::kAdded),
        count(Fate::kRedefined), count(Fate::kKept), count(Fate::kRepeated), count(Fate::kDropped));
    std::printf("merging...   %ld patch names from the IWAD, %ld added\r\n",
                static_cast<long>(s.iwad.name_count),
                static_cast<long>(m->name_count - s.iwad.name_count));
    return 0;
}

void FreeMerge(Merge* m) {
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
