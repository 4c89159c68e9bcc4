/*
 * Brings the textures of a converted PWAD together with an IWAD's. With no IWAD it only hands the
 * PWAD's own textures to WarnOwnTextures; with one it merges the two when the PWAD has texture
 * lumps, and otherwise checks against the IWAD's lists alone. The Check borrows its records and
 * names from the merge or the sources, so those are freed after its last use. A status runs
 * through the steps, and the first failure skips the rest down to the clean-up. The merged lumps
 * are appended only once the engine check has found nothing fatal.
 */
#include "textures.h"

#include <cstdio>
#include <cstdlib>

#include "engine_rules.h"
#include "lump_append.h"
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
    // Any non-null result fails the check; an empty text only means that no message is printed
    // here.
    if (damage) {
        if (*damage != '\0')
            std::printf("\r\nError:  The merged TEXTURE1 does not read back: TEXTURE1%s\r\n",
                        damage);
        return 1;
    }
    // Borrowed from merged, which must stay alive as long as c is used.
    c->list.items = merged->records;
    c->list.count = merged->count;
    // The names start after PNAMES's 4-byte count.
    c->names = reinterpret_cast<const char*>(m.pnames + 4);
    c->name_count = m.name_count;
    return 0;
}

// Appends the merged TEXTURE1 and PNAMES, in place of the PWAD's own; its
// TEXTURE2 goes, as the merged TEXTURE1 holds both lists.
int AppendMerge(const Sources& s, const Merge& m, DiskFile* out) {
    const TextureFile& p = s.pwad;
    // The fourth value is the entry a lump replaces, the fifth the entry it goes before if it
    // replaces none: a PWAD without TEXTURE1 gets it just before its PNAMES.
    const NewLump lumps[] = {
        {"TEXTURE1", m.texture1, m.texture1_size, p.last[kTexture1], p.last[kPnames]},
        {"PNAMES", m.pnames, m.pnames_size, p.last[kPnames], p.last[kPnames]},
    };
    const char* const drop[] = {"TEXTURE2"};
    return AppendLumps(p.dir, out, s.output, lumps, 2, drop, 1, "the merged textures");
}

}  // namespace

int FinishTextures(const WadDirectory& dir, const OwnTextures& own, const char* output,
                   const char* iwad) {
    if (!iwad) {
        WarnOwnTextures(own, output);
        return 0;
    }
    Sources s;
    Merge m;
    Check c;
    c.s = &s;
    TextureList merged;
    int status = ReadSources(&s, dir, output, iwad);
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
    // Stops before AppendMerge, so a fatal finding leaves the output without the merged lumps.
    if (status == 0 && c.fatal > 0) {
        std::printf("\r\nError:  %s would stop a DOOM 2 engine with %s: %ld fatal finding%s%s\r\n",
                    output, iwad, static_cast<long>(c.fatal), Plural(c.fatal),
                    merging ? "; its textures are left as converted" : "");
        status = 1;
    }
    if (status == 0 && merging) status = AppendMerge(s, m, dir.file);
    if (status == 0)
        std::printf(
            "checking...  %s works with %s: every name the engine looks up is found, %ld warning%s\r\n",
            output, iwad, static_cast<long>(c.warnings), Plural(c.warnings));
    FreeTextureList(&merged);
    FreeKeyTable(&c.index);
    FreeMerge(&m);
    FreeSources(&s);
    return status;
}
