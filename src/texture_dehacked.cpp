#include "texture_dehacked.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "name_index.h"
#include "name_table.h"
#include "texture_ranges.h"
#include "wad_directory.h"

namespace {

// A name of a DEHACKED rename: what the engine would look up, or "" when
// longer than a lump name.
struct Rename {
    char old_name[kNameSize + 1];
    char new_name[kNameSize + 1];
    bool bex;  // a [SPRITES] line, which only Boom's readers take
};

// Copies n bytes of text as a name, or "" when n is past a lump name's size.
void TakeText(const char* text, int64_t n, char out[kNameSize + 1]) {
    out[0] = '\0';
    if (n <= 0 || n > kNameSize) return;
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = '\0';
}

// Calls visit(rename) for each rename of one DEHACKED lump's text, in order:
// "Text old_size new_size" then the two strings, back to back, and, in a
// [SPRITES] section (up to a blank line or another section), "OLD = NEW".
template <typename Visit>
void ForEachRenameIn(const char* text, int64_t size, Visit visit) {
    bool in_sprites = false;
    for (int64_t at = 0; at < size;) {
        const char* line = text + at;
        const char* end =
            static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(size - at)));
        const int64_t next = end ? end - text + 1 : size;
        long old_size = 0;
        long new_size = 0;
        char word[5] = "";
        // The line alone: a scan of the lump would run on into the next.
        char one[64] = "";
        std::memcpy(one, line, static_cast<std::size_t>(next - at < 63 ? next - at : 63));
        std::size_t length = std::strlen(one);
        while (length > 0 && std::isspace(static_cast<unsigned char>(one[length - 1])))
            one[--length] = '\0';
        if (std::sscanf(one, "%4s %ld %ld", word, &old_size, &new_size) == 3 &&
            NamesEqual(word, "Text") && old_size > 0 && new_size > 0 &&
            next + old_size + new_size <= size) {
            Rename r{};
            TakeText(text + next, old_size, r.old_name);
            TakeText(text + next + old_size, new_size, r.new_name);
            if (r.old_name[0] && r.new_name[0]) visit(r);
            at = next + old_size + new_size;
            in_sprites = false;
            continue;
        }
        if (one[0] == '[') {
            in_sprites = NamesEqual(one, "[SPRITES]");
        } else if (length == 0) {
            in_sprites = false;
        } else if (in_sprites && one[0] != '#') {
            Rename r{};
            r.bex = true;
            char old_name[16] = "";
            char new_name[16] = "";
            if (std::sscanf(one, " %15[^ =] = %15s", old_name, new_name) == 2) {
                TakeText(old_name, static_cast<int64_t>(std::strlen(old_name)), r.old_name);
                TakeText(new_name, static_cast<int64_t>(std::strlen(new_name)), r.new_name);
                if (r.old_name[0] && r.new_name[0]) visit(r);
            }
        }
        at = next;
    }
}

// Calls visit(rename) for the renames of every DEHACKED lump of the PWAD, in
// order: Crispy Doom loads each (measured: a sky renamed in the first of two
// is looked up). Returns 0, or 1 when a lump cannot be read (printed).
template <typename Visit>
int ForEachRename(const Sources& s, Visit visit) {
    int status = 0;
    int read =
        ForEachEntryTold(s.pwad.dir, 0, s.pwad.dir.count, [&](int32_t, const directory& raw) {
            if (!FieldIs(raw.name, "DEHACKED") || status != 0) return 0;
            bool failed = false;
            int64_t size = 0;
            unsigned char* lump = ReadPwadLump(s, DecodeEntry(raw), &size, &failed);
            if (lump) ForEachRenameIn(reinterpret_cast<const char*>(lump), size, visit);
            std::free(lump);
            status = failed ? 1 : 0;
            return 0;
        });
    return read != 0 ? 1 : status;
}

bool HasTexture(const Check& c, const char* name) { return FindKey(c.index, KeyOf(name)) >= 0; }

bool SameFour(const char* a, const char* b) {
    for (int i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Whether a lump of either file is named for the sprite: its first four
// letters. -1 when a directory cannot be read (printed).
int HasSpriteLumps(const Sources& s, const char* sprite) {
    bool found = false;
    for (const WadDirectory* dir : {&s.iwad.dir, &s.pwad.dir}) {
        if (ForEachEntryTold(*dir, 0, dir->count,
                             [&](int32_t, const directory& raw) {
                                 char name[kNameSize + 1];
                                 TakeName(raw.name, name);
                                 found =
                                     found || (std::strlen(name) >= 6 && SameFour(name, sprite));
                                 return found ? 1 : 0;
                             }) == 1 &&
            !found)
            return -1;
        if (found) return 1;
    }
    return 0;
}

// Chocolate Doom takes a PWAD's DEHACKED only with -dehlump, through the
// reader Crispy Doom has: measured with -dehlump, it stops where a Text
// rename is looked up and not found, and takes the renames Crispy Doom takes.
constexpr char kWithoutDehlump[] = "Chocolate Doom reads no DEHACKED lump without -dehlump";

// A sprite renamed to a name no lump has: measured (the pistol's PISG, drawn
// at once, and an imp's TROO with an imp in view), dsda-doom crashes or stops
// (R_ProjectSprite: Missing spriteframes), Woof stops (R_DrawPSprite or
// R_ProjectSprite: invalid frame 0 for sprite X), and Crispy Doom and
// Chocolate Doom with -dehlump (R_ProjectSprite: invalid sprite frame), once
// a thing drawn with it is in view. Boom's readers match the old name in any
// case and find frames only for an upper-case new name; the other reader
// takes only the old name as the game spells it, finds frames for either,
// and takes no [SPRITES] line.
void WarnSprite(Check* c, const Rename& r, bool crispy) {
    if (r.bex)
        std::printf(
            "checking...  warning: DEHACKED's [SPRITES] renames the sprite %s to %s, which no "
            "lump draws: dsda-doom and Woof stop or crash once a thing drawn with it is in view; "
            "Crispy Doom and Chocolate Doom with -dehlump do not take [SPRITES]; %s\r\n",
            r.old_name, r.new_name, kWithoutDehlump);
    else
        std::printf(
            "checking...  warning: DEHACKED renames the sprite %s to %s, which no lump draws: "
            "%s stop or crash once a thing drawn with it is in view; %s%s\r\n",
            r.old_name, r.new_name,
            crispy ? "dsda-doom, Woof, Crispy Doom and Chocolate Doom with -dehlump"
                   : "dsda-doom and Woof",
            crispy ? "" : "Crispy Doom and Chocolate Doom with -dehlump play on; ",
            kWithoutDehlump);
    char how[kEngineLineSize];
    std::snprintf(how, sizeof how, "stops or crashes where %s (DEHACKED's %s) is drawn", r.new_name,
                  r.old_name);
    NoteEngines(c, kPorts | (crispy ? 1 << kCrispy : 0), how);
    ++c->warnings;
}

bool HasLowerCase(const char* name) {
    for (const char* p = name; *p; ++p)
        if (std::islower(static_cast<unsigned char>(*p))) return true;
    return false;
}

// A name Chocolate Doom and Crispy Doom look up through DEHACKED's strings
// renamed to one nothing defines (Boom's readers take no texture or flat name
// from a Text block). Measured in Crispy Doom, which loads the lump: a switch
// texture (P_InitSwitchList: could not add, played on), the end of a cycle
// (R_TextureNumForName or R_FlatNumForName: not found, the cycle left out),
// the sky flat (R_FlatNumForName: not found); dsda-doom and Woof play on.
// Chocolate Doom with -dehlump stops on each at the lookup (chocolate names
// it), a cycle's even where no level draws the cycle.
void WarnLookedUp(Check* c, const Rename& r, const char* what, const char* crispy,
                  const char* chocolate, bool note_crispy) {
    std::printf(
        "checking...  warning: DEHACKED renames %s %s to %s, which nothing defines: Crispy Doom "
        "%s; Chocolate Doom with -dehlump stops (%s: %s not found), and reads no DEHACKED lump "
        "without it; dsda-doom and Woof do not take the rename\r\n",
        what, r.old_name, r.new_name, crispy, chocolate, r.new_name);
    if (note_crispy) {
        char how[kEngineLineSize];
        std::snprintf(how, sizeof how, "%s: %s not found (DEHACKED's %s)", chocolate, r.new_name,
                      r.old_name);
        NoteEngines(c, 1 << kCrispy, how);
    }
    ++c->warnings;
}

bool IsSwitchTexture(const char* name) {
    for (const char* sw : kSwitches)
        for (const char* prefix : {"SW1", "SW2"}) {
            char full[kNameSize + 1];
            std::snprintf(full, sizeof full, "%s%s", prefix, sw);
            if (NamesEqual(full, name)) return true;
        }
    return false;
}

// One rename: 0, or 1 when a directory cannot be read (printed).
int CheckRename(Check* c, const Rename& r) {
    const Sources& s = *c->s;
    const bool sprite_sized = std::strlen(r.old_name) == 4 && std::strlen(r.new_name) == 4;
    if (r.bex || (sprite_sized && IsSpriteName(r.old_name))) {
        if (!IsSpriteName(r.old_name)) return 0;
        const int has = HasSpriteLumps(s, r.new_name);
        if (has < 0) return 1;
        const bool crispy = !r.bex && !HasLowerCase(r.old_name) && has == 0;
        if (has == 0 || HasLowerCase(r.new_name)) WarnSprite(c, r, crispy);
        return 0;
    }
    // Measured with levels on MAP01, MAP14 and MAP33: SKY1 and SKY2 are looked
    // up only on their own slots, SKY3 on every one.
    constexpr const char* kSlots[] = {"MAP01 to MAP11", "MAP12 to MAP20"};
    for (int n = 0; n < static_cast<int>(sizeof kSkies / sizeof kSkies[0]); ++n) {
        const char* sky = kSkies[n];
        if (!NamesEqual(r.old_name, sky) || HasTexture(*c, r.new_name)) continue;
        if (!c->notes->skies.looked_up[n]) {
            std::printf(
                "checking...  warning: DEHACKED renames the sky %s to %s, which no texture list "
                "defines: only on %s, where none of %s's levels lands, Crispy Doom draws another "
                "sky and Chocolate Doom with -dehlump stops\r\n",
                sky, r.new_name, kSlots[n], s.output);
            ++c->warnings;
            continue;
        }
        std::printf(
            "checking...  warning: DEHACKED renames the sky %s to %s, which no texture list "
            "defines: Crispy Doom says so (R_TextureNumForName: %s not found) and draws "
            "another sky, Chocolate Doom with -dehlump stops on it; dsda-doom and Woof play "
            "on\r\n",
            sky, r.new_name, r.new_name);
        char how[kEngineLineSize];
        std::snprintf(how, sizeof how, "R_TextureNumForName: %s not found, another sky drawn",
                      r.new_name);
        NoteEngines(c, 1 << kCrispy, how);
        ++c->warnings;
    }
    // Crispy Doom replaces a string only as the game spells it (measured with
    // a sprite: "pisg" is not taken), and Boom's readers take no texture or
    // flat name.
    if (HasLowerCase(r.old_name)) return 0;
    char says[kEngineLineSize + 64];
    if (IsSwitchTexture(r.old_name) && !HasTexture(*c, r.new_name)) {
        std::snprintf(says, sizeof says,
                      "says so (P_InitSwitchList: could not add %s) and plays on, that switch "
                      "left out",
                      r.new_name);
        WarnLookedUp(c, r, "the switch texture", says, "R_TextureNumForName", false);
    }
    for (const Cycle& cy : kWallCycles) {
        if (!NamesEqual(r.old_name, cy.last) || !HasTexture(*c, cy.first) ||
            HasTexture(*c, r.new_name))
            continue;
        std::snprintf(says, sizeof says,
                      "says so (R_TextureNumForName: %s not found) and plays on without the cycle "
                      "%s to %s",
                      r.new_name, cy.first, cy.last);
        WarnLookedUp(c, r, "the cycle's last texture", says, "R_TextureNumForName", true);
    }
    for (const Cycle& cy : kFlatCycles) {
        if (!NamesEqual(r.old_name, cy.last) || FindLump(s, KeyOf(cy.first)) < 0 ||
            FindLump(s, FoldedKey(r.new_name)) >= 0)
            continue;
        std::snprintf(says, sizeof says,
                      "says so (R_FlatNumForName: %s not found) and plays on without the cycle "
                      "%s to %s",
                      r.new_name, cy.first, cy.last);
        WarnLookedUp(c, r, "the cycle's last flat", says, "R_FlatNumForName", true);
    }
    if (NamesEqual(r.old_name, kSkyFlat) && FindLump(s, FoldedKey(r.new_name)) < 0) {
        std::snprintf(says, sizeof says, "says so (R_FlatNumForName: %s not found) and plays on",
                      r.new_name);
        WarnLookedUp(c, r, "the sky flat", says, "R_FlatNumForName", true);
    }
    return 0;
}

}  // namespace

int WantDehackedLumps(Sources* s) {
    bool ok = true;
    int status = ForEachRename(
        *s, [&](const Rename& r) { ok = ok && WantLump(&s->lumps, FoldedKey(r.new_name)); });
    return status != 0 || !ok ? 1 : 0;
}

int CheckDehacked(Check* c) {
    int failed = 0;
    int status = ForEachRename(*c->s, [&](const Rename& r) {
        if (failed == 0) failed = CheckRename(c, r);
    });
    return status != 0 ? 1 : failed;
}
