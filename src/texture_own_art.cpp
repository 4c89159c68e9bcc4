#include "texture_own_art.h"

#include <cstdio>
#include <cstring>

#include "name_table.h"
#include "name_index.h"
#include "name_map.h"
#include "name_fold.h"
#include "texture_lumps.h"
#include "texture_sources.h"

namespace {

// Takes every pair for name out of ChgWord; the pair the map gave it, or
// nullptr when it had none.
bool DropPairs(const char* name, char wad2[kNameSize + 1]) {
    int kept = 0;
    bool dropped = false;
    for (int i = 0; ChgWord[i].wad1[0] != '\0'; ++i) {
        if (NamesEqual(ChgWord[i].wad1, name)) {
            if (!dropped) std::memcpy(wad2, ChgWord[i].wad2, kNameSize + 1);
            dropped = true;
            continue;
        }
        ChgWord[kept++] = ChgWord[i];
    }
    for (int i = kept; i < kTableSlots && ChgWord[i].wad1[0] != '\0'; ++i) ChgWord[i] = {};
    return dropped;
}

}  // namespace

int KeepOwnArt(const WadDirectory& dir) {
    if (ChgWord[0].wad1[0] == '\0') return 0;  // no texture renames to leave out
    TextureFile f;
    LumpFinder patches;  // the patches of the textures the map renames, among the input's lumps
    KeyTable seen;       // texture names met, the first of each counting
    // Nothing to judge without lists and patch names, or with damaged ones:
    // the merge tells that. A read that failed is told here.
    int peeked = PeekTextureFile(dir, &f);
    if (peeked != 0 || !f.Has(kPnames) || f.records.count == 0) {
        FreeTextureFile(&f);
        return peeked == 1 ? 1 : 0;
    }
    // Each record the engine uses (the first of its name) that the map
    // renames, once to ask for its patches and once to judge it.
    auto for_each_renamed = [&](auto visit) {
        FreeKeyTable(&seen);
        if (!InitKeyTable(&seen, 64)) return 1;
        for (int32_t i = 0; i < f.records.count; ++i) {
            const TextureRecord& r = f.records.items[i];
            if (FindKey(seen, RecordKey(r)) >= 0) continue;  // the engine uses the first
            if (!PutKey(&seen, RecordKey(r), i, true)) return 1;
            // Only a name the map renames needs its patches looked at.
            if (!FindField(ChgWordIndex, reinterpret_cast<const char*>(r.bytes))) continue;
            if (!visit(r)) return 1;
        }
        return 0;
    };
    auto patch_key = [&](const TextureRecord& r, int32_t k, uint64_t* key) {
        int32_t p = PatchOf(r, k);
        if (p < 0 || p >= f.name_count) return false;
        *key = FoldedKey(f.names + int64_t{p} * kPatchNameSize);
        return true;
    };
    int status = InitLumpFinder(&patches, 64) ? 0 : 1;
    if (status == 0)
        status = for_each_renamed([&](const TextureRecord& r) {
            uint64_t key = 0;
            for (int32_t k = 0; k < r.patches; ++k)
                if (patch_key(r, k, &key) && !WantLump(&patches, key)) return false;
            return true;
        });
    if (status == 0) status = FindLumps(&patches, f.dir, 0);
    bool changed = false;
    if (status == 0)
        status = for_each_renamed([&](const TextureRecord& r) {
            bool own = false;
            uint64_t key = 0;
            for (int32_t k = 0; !own && k < r.patches; ++k)
                own = patch_key(r, k, &key) && FoundLump(patches, key) >= 0;
            char name[kNameSize + 1];
            TakeName(reinterpret_cast<const char*>(r.bytes), name);
            char wad2[kNameSize + 1];
            if (!own || !DropPairs(name, wad2)) return true;
            changed = true;
            std::printf(
                "converting...   %s keeps its name, not %s: the input draws it on its own "
                "patches\r\n",
                name, wad2);
            return true;
        });
    if (changed) BuildIndex(ChgWord, &ChgWordIndex);
    FreeLumpFinder(&patches);
    FreeKeyTable(&seen);
    FreeTextureFile(&f);
    return status;
}
