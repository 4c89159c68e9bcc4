#include "texture_run.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "texture_levels.h"
#include "texture_limits.h"
#include "texture_lookups.h"
#include "texture_merge.h"
#include "texture_merge_room.h"
#include "texture_rules.h"
#include "texture_sources.h"
#include "texture_warning.h"
#include "wad_append.h"

namespace {

// Points the check at the merged lumps, parsed back so that it sees the very
// bytes that will be written. Returns 0, or 1 after printing why not.
int CheckMerged(const Merge& m, TextureList* merged, Check* c) {
    char why[96];
    const char* damage =
        ParseTextures(m.texture1, static_cast<int32_t>(m.texture1_size), merged, why, sizeof why);
    if (damage) {
        if (*damage != '\0')
            std::printf("\r\nError:  The merged TEXTURE1 does not read back: TEXTURE1%s\r\n",
                        damage);
        return 1;
    }
    c->list.items = merged->records;
    c->list.count = merged->count;
    c->names = reinterpret_cast<const char*>(m.pnames + 4);
    c->name_count = m.name_count;
    return 0;
}

// The entries the check renames (flat markers, sky patches); with a merge,
// also every TEXTURE1 and PNAMES before the last, which the engines never
// read: a reader that takes the first (DeuTex) would find it in front of the
// merged one.
struct OutputNames {
    const Check* c;
    const TextureFile* pwad;
    bool merging;
};
const char* OutputName(const void* context, int32_t entry, const char* field) {
    const OutputNames& o = *static_cast<const OutputNames*>(context);
    if (o.merging && ((FieldIs(field, "PNAMES") && entry != o.pwad->last[kPnames]) ||
                      (FieldIs(field, "TEXTURE1") && entry != o.pwad->last[kTexture1])))
        return kLeaveOut;
    return RenamedEntry(*o.c, entry, field);
}

// The TEXTURE2 the merge writes: one record, a copy of the merged list's
// first. The merged TEXTURE1 holds both lists, but a TEXTURE2 is there even
// when the input had none: a TEXTURE2 of a file loaded earlier would
// otherwise be read through the merged PNAMES and draw its textures from the
// wrong patches. The copy is never drawn (texture 0 means none, and the
// engines find the first of a name), and DeuTex, which cannot read a list of
// no textures, reads it.
struct Texture2 {
    unsigned char* bytes = nullptr;
    int64_t size = 0;
};

bool BuildTexture2(const TextureList& merged, Texture2* t) {
    const TextureRecord& first = merged.records[0];
    t->size = 8 + int64_t{first.size};
    t->bytes = static_cast<unsigned char*>(CheckedAlloc(static_cast<std::size_t>(t->size)));
    if (!t->bytes) return false;
    WriteLe32(t->bytes, 1);
    WriteLe32(t->bytes + 4, 8);
    std::memcpy(t->bytes + 8, first.bytes, static_cast<std::size_t>(first.size));
    return true;
}

// Chocolate Doom refuses a PWAD of more entries, under -file and -merge alike.
constexpr int64_t kChocolateMaxEntries = 4046;

// The entries the output will hold (the merge's directory, and -u's lump),
// checked against Chocolate Doom's limit. Returns 0, or 1 after printing a
// failed read.
int CheckEntryCount(const Sources& s, bool merging, int extra_entries, Check* c) {
    int64_t entries = s.pwad.dir.count + int64_t{extra_entries};
    if (merging) {
        // The merge drops every TEXTURE2 and adds its own, and TEXTURE1 and PNAMES where missing.
        entries += 1 + !s.pwad.Has(kTexture1) + !s.pwad.Has(kPnames);
        int status =
            ForEachEntryTold(s.pwad.dir, 0, s.pwad.dir.count, [&](int32_t i, const directory& e) {
                entries -= FieldIs(e.name, "TEXTURE2");
                entries -= FieldIs(e.name, "PNAMES") && i != s.pwad.last[kPnames];
                entries -= FieldIs(e.name, "TEXTURE1") && i != s.pwad.last[kTexture1];
                return 0;
            });
        if (status != 0) return 1;
    }
    if (entries <= kChocolateMaxEntries) return 0;
    // A vanilla limit the source ports lift: the merge is worth writing.
    std::printf(
        "checking...  warning: %s would hold %lld entries, more than Chocolate Doom's %lld: it "
        "stops (Vanilla limit for lumps in a WAD is 4046), with -merge too; dsda-doom and Woof load "
        "it\r\n",
        s.output, static_cast<long long>(entries), static_cast<long long>(kChocolateMaxEntries));
    NoteEngines(c, kChocolate, "stops (Vanilla limit for lumps in a WAD is 4046)");
    ++c->warnings;
    return 0;
}

// The last line when an engine does not play the file as made, and -file's
// stop is not the only thing wrong: the engines that play it, then each
// group of engines that fail in the same way, and how.
void PrintEngineVerdict(const Check& c, const char* output, const char* iwad) {
    std::printf("checking...  %s works with %s in ", output, iwad);
    // Both Chocolate Doom loads failing alike are named as one engine.
    auto names = [&](int mask) {
        const char* shown[kEngines];
        int n = 0;
        for (int e = 0; e < kEngines; ++e) {
            if (!(mask & (1 << e))) continue;
            if ((mask & kChocolate) == kChocolate && e == kChocolateMerge) continue;
            shown[n++] = (mask & kChocolate) == kChocolate && e == kChocolateFile ? "Chocolate Doom"
                                                                                  : kEngineNames[e];
        }
        for (int i = 0; i < n; ++i)
            std::printf("%s%s", i == 0 ? "" : i + 1 == n ? " and " : ", ", shown[i]);
    };
    int works = 0;
    for (int e = 0; e < kEngines; ++e) works |= c.engine_how[e][0] ? 0 : 1 << e;
    names(works);
    int done = works;
    for (int e = 0; e < kEngines; ++e) {
        if (done & (1 << e)) continue;
        int group = 0;
        for (int f = e; f < kEngines; ++f)
            if (!(done & (1 << f)) && std::strcmp(c.engine_how[e], c.engine_how[f]) == 0)
                group |= 1 << f;
        std::printf("; ");
        names(group);
        std::printf(": %s", c.engine_how[e]);
        done |= group;
    }
    std::printf(", %ld warning%s\r\n", static_cast<long>(c.warnings), Plural(c.warnings));
}

int AppendMerge(const Sources& s, const Merge& m, const Texture2& t2, const Check& c,
                DiskFile* out) {
    const TextureFile& p = s.pwad;
    const NewLump lumps[] = {
        {"TEXTURE1", m.texture1, m.texture1_size, p.last[kTexture1], p.last[kPnames]},
        {"TEXTURE2", t2.bytes, t2.size, -1, p.last[kPnames]},
        {"PNAMES", m.pnames, m.pnames_size, p.last[kPnames], p.last[kPnames]},
    };
    const char* const drop[] = {"TEXTURE2"};
    const OutputNames names{&c, &p, true};
    return AppendLumps(p.dir, out, s.output, lumps, 3, drop, 1, EntryRenames{OutputName, &names},
                       "the merged textures");
}

// Without a merge: the marker renames, made in the converted directory
// itself, each block's renamed entries written in one span.
int RenameInPlace(const Sources& s, const Check& c, DiskFile* out) {
    const WadDirectory& dir = s.pwad.dir;
    directory block[kEntriesPerBlock];
    int32_t first = -1;  // the block's first and last renamed entries
    int32_t last = -1;
    auto flush = [&]() {
        if (first < 0) return true;
        const int32_t at = first - first % kEntriesPerBlock;
        bool written = WriteAt(out, &block[first - at],
                               static_cast<std::size_t>(last - first + 1) * sizeof(directory),
                               EntryOffset(dir, first));
        first = last = -1;
        return written;
    };
    int status = ForEachEntryTold(dir, 0, dir.count, [&](int32_t i, const directory& raw) {
        if (i % kEntriesPerBlock == 0 && !flush()) return 2;
        block[i % kEntriesPerBlock] = raw;
        const char* name = RenamedEntry(c, i, raw.name);
        if (!name) return 0;
        directory& e = block[i % kEntriesPerBlock];
        std::memset(e.name, 0, kNameSize);
        std::memcpy(e.name, name, strnlen(name, kNameSize));
        if (first < 0) first = i;
        last = i;
        return 0;
    });
    if (status == 0 && !flush()) status = 2;
    if (status == 2) PrintFileError(s.output);
    return status == 0 ? 0 : 1;
}

}  // namespace

int FinishTextures(const WadDirectory& dir, const OwnTextures& own, const char* output,
                   const char* iwad, DiskFile* iwad_file, int extra_entries, int far_slot,
                   CheckNotes* notes) {
    if (!iwad) {
        WarnOwnTextures(own, output);
        return 0;
    }
    Sources s;
    Merge m;
    Check c;
    c.s = &s;
    c.notes = notes;
    TextureList merged;
    Texture2 texture2;
    int status = ReadSources(&s, dir, output, iwad, iwad_file);
    if (status == 0) status = WantCheckedLumps(&s);
    if (status == 0) status = WantLookupLumps(&s, notes->lone);
    if (status == 0) status = FindSourceLumps(&s);
    const bool merging = status == 0 && s.pwad.HasAny();
    if (status == 0)
        std::printf("%s textures with:  %s\r\n", merging ? "merging" : "checking", iwad);
    if (status == 0 && merging) {
        status = MergeTextures(s, &m);
        if (status == 0) status = CheckMerged(m, &merged, &c);
        if (status == 0 && !BuildTexture2(merged, &texture2)) status = 1;
    } else if (status == 0) {
        c.list = s.iwad.records;
        c.names = s.iwad.names;
        c.name_count = s.iwad.name_count;
    }
    if (status == 0 && !IndexRecords(c.list, &c.index)) status = 1;
    if (status == 0) CheckHeader(&c);
    if (status == 0) status = CheckEngineNames(&c);
    if (status == 0) status = CheckLookups(&c);
    if (status == 0) status = CheckLevelLimits(&c);
    if (status == 0) status = CheckMergeRoom(&c);
    if (status == 0 && far_slot > 0) {
        // Chocolate Doom plays slot n with music number 32 + n, and 67 is its
        // last: the level warning has told it, the verdict names it.
        char how[kEngineLineSize];
        std::snprintf(how, sizeof how, "stops on MAP%02d (Bad music number %d)", far_slot,
                      far_slot + 32);
        NoteEngines(&c, kChocolate, how);
    }
    if (status == 0) status = CheckEntryCount(s, merging, extra_entries, &c);
    int affected = 0;
    for (int e = 0; e < kEngines; ++e) affected |= c.engine_how[e][0] ? 1 << e : 0;
    if (status == 0 && affected == (1 << kEngines) - 1) {
        // Warnings that leave no engine playing it as made, together.
        std::printf(
            "checking...  %s plays as made in none of Chocolate Doom, dsda-doom, Woof and Crispy "
            "Doom\r\n",
            output);
        ++c.fatal;
    }
    if (status == 0 && c.fatal > 0) {
        std::printf("\r\nError:  %s would stop a DOOM 2 engine with %s: %ld fatal finding%s\r\n",
                    output, iwad, static_cast<long>(c.fatal), Plural(c.fatal));
        status = 1;
    }
    if (status == 0 && merging) status = AppendMerge(s, m, texture2, c, dir.file);
    if (status == 0 && !merging && (s.flats.renames || c.rename_count > 0))
        status = RenameInPlace(s, c, dir.file);
    if (status == 0 && affected != 0 && (affected != 1 << kChocolateFile || c.needs_merge == 0))
        PrintEngineVerdict(c, output, iwad);
    else if (status == 0 && c.needs_merge > 0)
        std::printf(
            "checking...  %s needs -merge or a source port with %s: -file alone stops the engine, "
            "%ld warning%s\r\n",
            output, iwad, static_cast<long>(c.warnings), Plural(c.warnings));
    else if (status == 0)
        std::printf(
            "checking...  %s works with %s: every name the engine looks up is found, %ld warning%s\r\n",
            output, iwad, static_cast<long>(c.warnings), Plural(c.warnings));
    std::free(texture2.bytes);
    FreeTextureList(&merged);
    FreeKeyTable(&c.index);
    FreeMerge(&m);
    FreeSources(&s);
    return status;
}
