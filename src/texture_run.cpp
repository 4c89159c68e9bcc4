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

// The flat markers the ranges rename, as entries and names; false when out
// of memory.
bool MarkerRenames(const Sources& s, EntryName** renames, int* count) {
    const LumpNames pwad{s.pwad.dir.entries, s.pwad.dir.count};
    *count = 0;
    *renames = nullptr;
    if (!s.flats.renames) return true;
    int n = 0;
    for (int32_t i = 0; i < pwad.count; ++i) n += RenamedMarker(s.flats, pwad, i) != nullptr;
    *renames = static_cast<EntryName*>(CheckedArray(n, sizeof **renames));
    if (!*renames) return false;
    for (int32_t i = 0; i < pwad.count; ++i)
        if (const char* name = RenamedMarker(s.flats, pwad, i)) (*renames)[(*count)++] = {i, name};
    return true;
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
    EntryName* renames = nullptr;
    int rename_count = 0;
    if (!MarkerRenames(s, &renames, &rename_count)) return 1;
    int status = AppendLumps(p.dir, out, s.output, lumps, 3, drop, 1, renames, rename_count,
                             "the merged textures");
    std::free(renames);
    return status;
}

// Without a merge: the marker renames, made in the converted directory itself.
int RenameInPlace(const Sources& s, DiskFile* out) {
    EntryName* renames = nullptr;
    int count = 0;
    if (!MarkerRenames(s, &renames, &count)) return 1;
    int status = 0;
    for (int k = 0; k < count && status == 0; ++k) {
        char field[kNameSize] = {};
        std::memcpy(field, renames[k].name, strnlen(renames[k].name, kNameSize));
        if (!WriteAt(
                out, field, kNameSize,
                EntryOffset(s.pwad.dir, renames[k].entry) + int64_t{offsetof(directory, name)})) {
            std::printf("\r\nError:  Cannot write %s\r\n", s.output);
            status = 1;
        }
    }
    std::free(renames);
    return status;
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
        std::printf("\r\nError:  %s would stop a DOOM 2 engine with %s: %ld fatal finding%s\r\n",
                    output, iwad, static_cast<long>(c.fatal), Plural(c.fatal));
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
