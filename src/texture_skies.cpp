#include "texture_skies.h"

#include <cstdio>
#include <cstring>

#include "name_fold.h"
#include "name_table.h"

namespace {

constexpr const char* kSkyMaps[] = {"MAP01 to MAP11", "MAP12 to MAP20", "MAP21 to MAP32"};

// The input's levels of episode n + 1 on slots of another sky draw that
// sky there, but where -u's skytexture names theirs (measured: dsda-doom and
// Woof draw it then).
void WarnOtherSlots(Check* c, int n) {
    const int first = c->notes->skies.other_first[n];
    const int last = c->notes->skies.other_last[n];
    if (first == 0) return;
    char slots[32];
    if (first == last)
        std::snprintf(slots, sizeof slots, "MAP%02d", first);
    else
        std::snprintf(slots, sizeof slots, "MAP%02d to MAP%02d", first, last);
    std::printf(
        "checking...  warning: %s's levels of episode %d on %s draw the slot's sky there, not "
        "its own %s patch%s\r\n",
        c->s->output, n + 1, slots, kSkyPatches[n],
        c->notes->umapinfo ? ", in Chocolate Doom and Crispy Doom, which read no UMAPINFO; "
                             "dsda-doom and Woof draw it by -u's skytexture"
                           : ": -u's skytexture would have dsda-doom and Woof draw it");
    ++c->warnings;
}

}  // namespace

int WantSkyLumps(Sources* s) {
    for (const char* sky : kSkyPatches)
        if (!WantLump(&s->lumps, KeyOf(sky))) return 1;
    return 0;
}

// DOOM 1's sky swap is a new SKY1..SKY4 patch alone; DOOM 2 draws its skies
// from other patches (RSKY1..RSKY3). The input's patch is moved to the name
// the sky texture draws where that texture has one patch, no texture of the
// input's the engine uses draws the patch as it is (a sky -a carries under a
// name of its own does), and the input does not bring that name itself; else
// told.
void CheckSkyPatches(Check* c) {
    const Sources& s = *c->s;
    bool drawn[4] = {};
    auto note_sky_patches = [&](const TextureRecord& r) {
        for (int32_t k = 0; k < r.patches; ++k) {
            char patch[kNameSize + 1];
            PatchName(*c, r, k, patch);
            for (int m = 0; m < 4; ++m) drawn[m] |= NamesEqual(patch, kSkyPatches[m]);
        }
    };
    KeyTable iwad;
    const bool indexed = IndexRecords(s.iwad.records, &iwad);
    for (int32_t i = 0; indexed && i < c->list.count; ++i) {
        const TextureRecord& r = c->list.items[i];
        if (FindKey(c->index, RecordKey(r)) != i || FindKey(iwad, RecordKey(r)) >= 0) continue;
        note_sky_patches(r);
    }
    if (indexed) FreeKeyTable(&iwad);
    for (int n = 0; n < kDoom2Skies; ++n) {
        const int32_t t = FindKey(c->index, KeyOf(kSkyPatches[n]));
        if (t < 0) continue;  // told as a missing sky
        const TextureRecord& r = c->list.items[t];
        note_sky_patches(r);
        const int32_t own = FindLump(s, KeyOf(kSkyPatches[n]));
        if (drawn[n] || !IsOwnPatchLump(*c, own) || r.patches != 1) continue;
        char patch[kNameSize + 1];
        PatchName(*c, r, 0, patch);
        if (!patch[0] || IsPwadLump(s, FindLump(s, FoldedKey(patch)))) continue;
        Check::Rename& rn = c->renames[c->rename_count++];
        rn.entry = own - s.iwad.dir.count;
        std::memcpy(rn.name, patch, sizeof rn.name);
        drawn[n] = true;
        std::printf(
            "checking...  %s's own %s patch renamed %s: DOOM 2's %s texture draws %s, on %s\r\n",
            s.output, kSkyPatches[n], patch, kSkyPatches[n], patch, kSkyMaps[n]);
        WarnOtherSlots(c, n);
    }
    // Episode 4's levels land where DOOM 2 draws SKY3 (MAP28-MAP32, -u's
    // MAP33-MAP36), and -u names SKY3 for them where the engine has no SKY4.
    // Where no other level of the input's draws SKY3 and it brings no SKY3
    // of its own, its SKY4 takes SKY3's patch, and -u names SKY3 for them.
    const int32_t own4 = FindLump(s, KeyOf(kSkyPatches[3]));
    const int32_t sky3 = FindKey(c->index, KeyOf(kSkyPatches[2]));
    char patch[kNameSize + 1] = {};
    if (!drawn[3] && IsOwnPatchLump(*c, own4) && c->notes->skies.sky3_episode4 && sky3 >= 0 &&
        c->list.items[sky3].patches == 1 && !IsPwadLump(s, FindLump(s, KeyOf(kSkyPatches[2]))))
        PatchName(*c, c->list.items[sky3], 0, patch);
    if (patch[0] && !IsPwadLump(s, FindLump(s, FoldedKey(patch)))) {
        Check::Rename& rn = c->renames[c->rename_count++];
        rn.entry = own4 - s.iwad.dir.count;
        std::memcpy(rn.name, patch, sizeof rn.name);
        drawn[3] = true;
        if (c->notes->sky4_moved) *c->notes->sky4_moved = true;
        std::printf(
            "checking...  %s's own SKY4 patch renamed %s: DOOM 2's SKY3 texture draws %s, on "
            "MAP21 to MAP32, where its levels are all of episode 4%s\r\n",
            s.output, patch, patch,
            c->notes->umapinfo ? "; -u's skytexture names SKY3 for them" : "");
    }
    // Else -u's skytexture names SKY4 where the engine has it: a SKY4 drawn
    // from the patch of that name shows the input's there, in the ports only.
    const int32_t sky4 = FindKey(c->index, KeyOf(kSkyPatches[3]));
    for (int32_t k = 0; !drawn[3] && c->notes->umapinfo && c->notes->skies.episode4 && sky4 >= 0 &&
                        k < c->list.items[sky4].patches && IsOwnPatchLump(*c, own4);
         ++k) {
        PatchName(*c, c->list.items[sky4], k, patch);
        if (!NamesEqual(patch, kSkyPatches[3])) continue;
        drawn[3] = true;
        std::printf(
            "checking...  warning: %s's own SKY4 patch is drawn by SKY4, which -u's skytexture "
            "names on episode 4's levels: dsda-doom and Woof show it there; Chocolate Doom and "
            "Crispy Doom read no UMAPINFO and show SKY3\r\n",
            s.output);
        ++c->warnings;
    }
    for (int m = 0; m < 4; ++m) {
        if (drawn[m] || !IsOwnPatchLump(*c, FindLump(s, KeyOf(kSkyPatches[m])))) continue;
        std::printf(
            "checking...  warning: %s's own %s patch is drawn by no sky of DOOM 2 (SKY1, SKY2 and "
            "SKY3, on MAP01 to MAP11, MAP12 to MAP20 and MAP21 to MAP32): its levels show the "
            "IWAD's sky\r\n",
            s.output, kSkyPatches[m]);
        ++c->warnings;
    }
}
