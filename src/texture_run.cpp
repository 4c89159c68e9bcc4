#include "texture_run.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "texture_rules.h"
#include "wad_append.h"
#include "texture_merge.h"
#include "texture_sources.h"
#include "texture_warning.h"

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

// The flat markers the ranges rename, by the rule that picks them.
const char* MarkerName(const void* context, int32_t entry, const char* field) {
    return RenamedMarker(*static_cast<const FlatRanges*>(context), entry, field);
}

// Appends the merged TEXTURE1 and PNAMES, in place of the PWAD's own, and a
// TEXTURE2 of no textures in place of any it had, as the merged TEXTURE1
// holds both lists. The empty TEXTURE2 is there even when the input had
// none: a TEXTURE2 of a file loaded earlier would otherwise be read through
// the merged PNAMES and draw its textures from the wrong patches.
int AppendMerge(const Sources& s, const Merge& m, DiskFile* out) {
    const TextureFile& p = s.pwad;
    static const unsigned char kNoTextures[4] = {};
    const NewLump lumps[] = {
        {"TEXTURE1", m.texture1, m.texture1_size, p.last[kTexture1], p.last[kPnames]},
        {"TEXTURE2", kNoTextures, sizeof kNoTextures, -1, p.last[kPnames]},
        {"PNAMES", m.pnames, m.pnames_size, p.last[kPnames], p.last[kPnames]},
    };
    const char* const drop[] = {"TEXTURE2"};
    EntryRenames renames;
    if (s.flats.renames) renames = EntryRenames{MarkerName, &s.flats};
    return AppendLumps(p.dir, out, s.output, lumps, 3, drop, 1, renames, "the merged textures");
}

// Without a merge: the marker renames, made in the converted directory
// itself, each block's renamed entries written in one span.
int RenameInPlace(const Sources& s, DiskFile* out) {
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
        const char* name = RenamedMarker(s.flats, i, raw.name);
        if (!name) return 0;
        directory& e = block[i % kEntriesPerBlock];
        std::memset(e.name, 0, kNameSize);
        std::memcpy(e.name, name, strnlen(name, kNameSize));
        if (first < 0) first = i;
        last = i;
        return 0;
    });
    if (status == 0 && !flush()) status = 2;
    if (status == 2) std::printf("\r\nError:  Cannot write %s\r\n", s.output);
    return status == 0 ? 0 : 1;
}

}  // namespace

int FinishTextures(const WadDirectory& dir, const OwnTextures& own, const char* output,
                   const char* iwad, DiskFile* iwad_file) {
    if (!iwad) {
        WarnOwnTextures(own, output);
        return 0;
    }
    Sources s;
    Merge m;
    Check c;
    c.s = &s;
    TextureList merged;
    int status = ReadSources(&s, dir, output, iwad, iwad_file);
    if (status == 0) status = WantCheckedLumps(&s);
    if (status == 0) status = FindSourceLumps(&s);
    const bool merging = status == 0 && s.pwad.HasAny();
    if (status == 0)
        std::printf("%s textures with:  %s\r\n", merging ? "merging" : "checking", iwad);
    if (status == 0 && merging) {
        status = MergeTextures(s, &m);
        if (status == 0) status = CheckMerged(m, &merged, &c);
    } else if (status == 0) {
        c.list = s.iwad.records;
        c.names = s.iwad.names;
        c.name_count = s.iwad.name_count;
    }
    if (status == 0 && !IndexRecords(c.list, &c.index)) status = 1;
    if (status == 0) status = CheckEngineNames(&c);
    if (status == 0 && c.fatal > 0) {
        std::printf("\r\nError:  %s would stop a DOOM 2 engine with %s: %ld fatal finding%s%s\r\n",
                    output, iwad, static_cast<long>(c.fatal), Plural(c.fatal),
                    merging ? "; its textures are left as converted" : "");
        status = 1;
    }
    if (status == 0 && merging) status = AppendMerge(s, m, dir.file);
    if (status == 0 && !merging && s.flats.renames) status = RenameInPlace(s, dir.file);
    if (status == 0 && c.needs_merge > 0)
        std::printf(
            "checking...  %s needs -merge or a source port with %s: -file alone stops the engine, "
            "%ld warning%s\r\n",
            output, iwad, static_cast<long>(c.warnings), Plural(c.warnings));
    else if (status == 0)
        std::printf(
            "checking...  %s works with %s: every name the engine looks up is found, %ld warning%s\r\n",
            output, iwad, static_cast<long>(c.warnings), Plural(c.warnings));
    FreeTextureList(&merged);
    FreeKeyTable(&c.index);
    FreeMerge(&m);
    FreeSources(&s);
    return status;
}
