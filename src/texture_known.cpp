#include "texture_known.h"

#include <cstdio>

#include "name_fold.h"
#include "name_index.h"
#include "name_map.h"
#include "name_table.h"
#include "texture_rules.h"
#include "texture_sources.h"

namespace {

enum Holder : int32_t { kIwadHas = 1, kInputHas = 2 };

// Notes in keep who has a name a pair renames; false when out of memory.
bool Note(KeyTable* keep, const char* field, Holder holder) {
    if (!FindField(ChgWordIndex, field)) return true;
    const uint64_t key = FoldedKey(field);
    const int32_t had = FindKey(*keep, key);
    return PutKey(keep, key, had < 0 ? holder : had | holder, false);
}

// The flats of dir, by the entries between a start and an end marker (for an
// input, by the names the walk gives them: rename is the lump-name index).
// Returns 0, or 1 after printing a failed read or memory.
int NoteFlats(const WadDirectory& dir, bool input, KeyTable* keep) {
    return ForEachFlatEntry(dir, input, [&](int32_t, const directory&, const char* field) {
        return Note(keep, field, input ? kInputHas : kIwadHas) ? 0 : 1;
    });
}

}  // namespace

int KeepKnownNames(const WadDirectory& pwad, DiskFile* iwad_file, const char* iwad) {
    if (ChgWord[0].wad1[0] == '\0') return 0;  // nothing to keep
    WadDirectory dir{};
    if (OpenIwadDirectory(iwad_file, iwad, &dir) != 0) return 1;
    TextureFile f;
    KeyTable keep;
    // The IWAD was judged when it was opened; lists damaged since then are
    // the merge's to tell.
    const int peeked = PeekTextureFile(dir, &f);
    int status = peeked != 1 && InitKeyTable(&keep, 64) ? 0 : 1;
    if (peeked != 0) f.records.count = 0;
    for (int32_t i = 0; status == 0 && i < f.records.count; ++i)
        if (!Note(&keep, reinterpret_cast<const char*>(f.records.items[i].bytes), kIwadHas))
            status = 1;
    if (status == 0) status = NoteFlats(dir, false, &keep);
    if (status == 0) status = NoteFlats(pwad, true, &keep);
    long by_iwad = 0;
    long by_input = 0;
    if (status == 0) {
        int kept = 0;
        for (int i = 0; ChgWord[i].wad1[0] != '\0'; ++i) {
            const int32_t holder = FindKey(keep, KeyOf(ChgWord[i].wad1));
            if (holder < 0) {
                ChgWord[kept++] = ChgWord[i];
                continue;
            }
            // Counted once a name, by its first pair.
            if (FindField(ChgWordIndex, ChgWord[i].wad1) == &ChgWord[i]) {
                if (holder & kIwadHas)
                    ++by_iwad;
                else
                    ++by_input;
            }
        }
        for (int i = kept; i < kTableSlots && ChgWord[i].wad1[0] != '\0'; ++i) ChgWord[i] = {};
        if (by_iwad + by_input > 0) BuildIndex(ChgWord, &ChgWordIndex);
    }
    if (by_iwad > 0)
        std::printf(
            "converting...   %ld texture and flat name%s the map renames kept: %s has %s\r\n",
            by_iwad, Plural(by_iwad), iwad, by_iwad == 1 ? "it" : "them");
    if (by_input > 0)
        std::printf("converting...   %ld flat name%s the map renames kept: the input brings %s\r\n",
                    by_input, Plural(by_input), by_input == 1 ? "it" : "them");
    FreeKeyTable(&keep);
    FreeTextureFile(&f);
    return status;
}
