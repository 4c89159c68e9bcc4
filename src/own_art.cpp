#include "own_art.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "key_table.h"
#include "name_index.h"
#include "name_map.h"
#include "names.h"
#include "texture_lumps.h"

namespace {

constexpr const char* kLists[] = {"TEXTURE1", "TEXTURE2"};

struct Lists {
    WadDirectory dir{};
    unsigned char* lumps[3] = {};  // TEXTURE1, TEXTURE2, PNAMES
    int32_t lengths[3] = {};
    TextureList lists[2];
    const char* names = nullptr;
    int32_t name_count = 0;
    KeyTable lumps_by_name;  // every entry of the input
    KeyTable seen;           // texture names met, the first of each counting
};

void FreeLists(Lists* l) {
    for (TextureList& list : l->lists) FreeTextureList(&list);
    for (unsigned char* lump : l->lumps) std::free(lump);
    FreeKeyTable(&l->lumps_by_name);
    FreeKeyTable(&l->seen);
    FreeEntries(&l->dir);
}

// Reads the lists; false when there are none to judge (or they are damaged:
// the merge says so).
bool ReadLists(Lists* l, const WadDirectory& dir) {
    l->dir = dir;
    l->dir.entries = nullptr;
    if (LoadEntries(&l->dir) != 0) return false;
    int32_t pnames = LastEntry(l->dir, "PNAMES");
    if (pnames < 0 || ReadLump(l->dir, pnames, &l->lumps[2], &l->lengths[2]) != 0 ||
        ParsePatchNames(l->lumps[2], l->lengths[2], &l->names, &l->name_count))
        return false;
    bool any = false;
    for (int k = 0; k < 2; ++k) {
        int32_t entry = LastEntry(l->dir, kLists[k]);
        if (entry < 0) continue;
        char why[96];
        if (ReadLump(l->dir, entry, &l->lumps[k], &l->lengths[k]) != 0 ||
            ParseTextures(l->lumps[k], l->lengths[k], &l->lists[k], why, sizeof why))
            return false;
        any = true;
    }
    return any;
}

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
    Lists l;
    int status = 0;
    if (!ReadLists(&l, dir)) {
        FreeLists(&l);
        return 0;
    }
    bool changed = false;
    if (!InitKeyTable(&l.lumps_by_name, static_cast<std::size_t>(l.dir.count)) ||
        !InitKeyTable(&l.seen, 64))
        status = 1;
    for (int32_t i = 0; status == 0 && i < l.dir.count; ++i)
        if (!PutKey(&l.lumps_by_name, FoldedKey(l.dir.entries[i].name), i, true)) status = 1;
    for (const TextureList& list : l.lists) {
        for (int32_t i = 0; status == 0 && i < list.count; ++i) {
            const TextureRecord& r = list.records[i];
            if (FindKey(l.seen, RecordKey(r)) >= 0) continue;  // the engine uses the first
            if (!PutKey(&l.seen, RecordKey(r), i, true)) {
                status = 1;
                break;
            }
            // Only a name the map renames needs its patches looked at.
            if (!FindField(ChgWordIndex, reinterpret_cast<const char*>(r.bytes))) continue;
            bool own = false;
            for (int32_t k = 0; !own && k < r.patches; ++k) {
                int32_t p = PatchOf(r, k);
                own =
                    p >= 0 && p < l.name_count &&
                    FindKey(l.lumps_by_name, FoldedKey(l.names + int64_t{p} * kPatchNameSize)) >= 0;
            }
            char name[kNameSize + 1];
            TakeName(reinterpret_cast<const char*>(r.bytes), name);
            char wad2[kNameSize + 1];
            if (!own || !DropPairs(name, wad2)) continue;
            changed = true;
            std::printf(
                "converting...   %s keeps its name, not %s: the input draws it on its own "
                "patches\r\n",
                name, wad2);
        }
    }
    if (changed) BuildIndex(ChgWord, &ChgWordIndex);
    FreeLists(&l);
    return status;
}
