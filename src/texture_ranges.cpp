#include "texture_ranges.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "name_fold.h"
#include "name_table.h"

namespace {

// A read of a directory that failed while the ranges were read: told once,
// when the reading ends.
struct Reading {
    const LumpNames* failed = nullptr;
    bool Told() const {
        if (failed) PrintCannotRead(*failed->dir);
        return failed != nullptr;
    }
};

// Calls visit(i, entry) for f's entries [from, end) in order. Returns the
// first non-zero status visit returns, or 0; a failed read stops it, noted in
// rd, with kEntriesUnread.
template <typename Visit>
int ForEachName(Reading* rd, const LumpNames& f, int64_t from, int64_t end, Visit visit) {
    if (from < 0) from = 0;
    if (end > f.count) end = f.count;
    if (from >= end || rd->failed) return 0;
    if (!f.dir) {
        for (int64_t i = from; i < end; ++i)
            if (int status = visit(static_cast<int32_t>(i), f.entries[i])) return status;
        return 0;
    }
    int status = ForEachEntry(*f.dir, static_cast<int32_t>(from), static_cast<int32_t>(end), visit);
    if (status == kEntriesUnread) rd->failed = &f;
    return status;
}

// The engine's one directory: the IWAD's entries, then the PWAD's. Calls
// visit(n, entry) for lumps [from, end) by number.
template <typename Visit>
int ForEachJoined(Reading* rd, const LumpNames& iwad, const LumpNames& pwad, int64_t from,
                  int64_t end, Visit visit) {
    int status = ForEachName(rd, iwad, from, end,
                             [&](int32_t i, const directory& e) { return visit(int64_t{i}, e); });
    if (status != 0) return status;
    return ForEachName(rd, pwad, from - iwad.count, end - iwad.count,
                       [&](int32_t i, const directory& e) { return visit(iwad.count + i, e); });
}

constexpr int kFound = 1;  // a visit's status that ends a search

// The last entry of the file named name, as a lump number, or -1.
int64_t LastOf(Reading* rd, const LumpNames& f, int64_t base, uint64_t key) {
    int64_t last = -1;
    ForEachName(rd, f, 0, f.count, [&](int32_t i, const directory& e) {
        if (FoldedKey(e.name) == key) last = base + i;
        return 0;
    });
    return last;
}

// The first entry from i on named a or b, or -1 (a section as -merge finds it).
int32_t FirstOf(Reading* rd, const LumpNames& f, int32_t from, uint64_t a, uint64_t b) {
    int32_t first = -1;
    ForEachName(rd, f, from, f.count, [&](int32_t i, const directory& e) {
        uint64_t k = FoldedKey(e.name);
        if (k != a && k != b) return 0;
        first = i;
        return kFound;
    });
    return first;
}

struct Section {
    int32_t first = -1;  // entries inside the markers, by index in the file
    int32_t last = -2;
};

// Chocolate Doom's -merge takes the first start marker of the first spelling,
// else of the second (measured: SS_START, S_START, frames, S_END, SS_END
// plays as the frames alone), to the first end marker of either after it.
Section FindSection(Reading* rd, const LumpNames& f, const char* start, const char* start2,
                    const char* end, const char* end2) {
    Section s;
    int32_t a = FirstOf(rd, f, 0, KeyOf(start), KeyOf(start));
    if (a < 0) a = FirstOf(rd, f, 0, KeyOf(start2), KeyOf(start2));
    if (a < 0) return s;
    int32_t b = FirstOf(rd, f, a + 1, KeyOf(end), KeyOf(end2));
    if (b < 0) return s;
    s.first = a + 1;
    s.last = b - 1;
    return s;
}

}  // namespace

bool ReadFlatRanges(const LumpNames& iwad, const LumpNames& pwad, FlatRanges* r) {
    *r = FlatRanges{};
    Reading rd;
    const uint64_t f_start = KeyOf("F_START");
    const uint64_t f_end = KeyOf("F_END");
    const uint64_t ff_end = KeyOf("FF_END");
    int64_t pwad_f_end = LastOf(&rd, pwad, 0, f_end);
    r->pwad_f_end = static_cast<int32_t>(pwad_f_end);
    ForEachName(&rd, pwad, 0, pwad.count, [&](int32_t i, const directory& e) {
        uint64_t k = FoldedKey(e.name);
        if (k == f_start) r->renames |= kRenameStart;
        if (k == ff_end && i > pwad_f_end) r->renames |= kRenameEnd;
        return 0;
    });
    int64_t first = LastOf(&rd, iwad, 0, f_start);
    int64_t last = LastOf(&rd, iwad, 0, f_end);
    r->iwad_first = first + 1;
    r->iwad_last = last > first && first >= 0 ? last - 1 : -2;
    ForEachName(&rd, iwad, r->iwad_first, r->iwad_last + 1, [&](int32_t, const directory& e) {
        r->iwad_flats += ReadLe32(e.length) > 0;
        return 0;
    });
    // The PWAD's markers as the renames leave them.
    ForEachName(&rd, pwad, 0, pwad.count, [&](int32_t i, const directory& e) {
        const char* name = RenamedMarker(*r, i, e.name);
        uint64_t k = name ? KeyOf(name) : FoldedKey(e.name);
        if (k == f_start) first = int64_t{iwad.count} + i;
        if (k == f_end) last = int64_t{iwad.count} + i;
        return 0;
    });
    r->first = first < 0 ? -1 : first + 1;
    r->last = last < 0 ? -2 : last - 1;
    // -merge looks for the PWAD's section by either spelling of each marker.
    int32_t a = -1;
    ForEachName(&rd, pwad, 0, pwad.count, [&](int32_t i, const directory& e) {
        const char* name = RenamedMarker(*r, i, e.name);
        uint64_t k = name ? KeyOf(name) : FoldedKey(e.name);
        if (k != f_start && k != KeyOf("FF_START")) return 0;
        a = i;
        return kFound;
    });
    if (a >= 0)
        ForEachName(&rd, pwad, a + 1, pwad.count, [&](int32_t i, const directory& e) {
            const char* name = RenamedMarker(*r, i, e.name);
            uint64_t k = name ? KeyOf(name) : FoldedKey(e.name);
            if (k != f_end && k != ff_end) return 0;
            r->merge_first = int64_t{iwad.count} + a + 1;
            r->merge_last = int64_t{iwad.count} + i - 1;
            return kFound;
        });
    // The sections after it, walked as -merge walks the first: a start
    // marker, then the first end marker.
    int32_t open = -1;
    if (r->merge_last >= r->merge_first - 1 && r->merge_first >= 0)
        ForEachName(&rd, pwad, static_cast<int32_t>(r->merge_last - iwad.count + 2), pwad.count,
                    [&](int32_t i, const directory& e) {
                        const char* name = RenamedMarker(*r, i, e.name);
                        uint64_t k = name ? KeyOf(name) : FoldedKey(e.name);
                        if (open < 0 && (k == f_start || k == KeyOf("FF_START"))) open = i;
                        if (open >= 0 && (k == f_end || k == ff_end)) {
                            if (r->later_sections++ == 0)
                                r->later_first = int64_t{iwad.count} + open + 1;
                            r->later_last = int64_t{iwad.count} + i - 1;
                            open = -1;
                        }
                        return 0;
                    });
    return !rd.Told();
}

const char* RenamedMarker(const FlatRanges& r, int32_t i, const char* field) {
    uint64_t k = FoldedKey(field);
    if ((r.renames & kRenameStart) && k == KeyOf("F_START")) return "FF_START";
    // Only an FF_END with no F_END after it: the range then reaches it.
    if ((r.renames & kRenameEnd) && k == KeyOf("FF_END"))
        return i > r.pwad_f_end ? "F_END" : nullptr;
    return nullptr;
}

const char* RenamedMarker(const FlatRanges& r, const LumpNames& pwad, int32_t i) {
    return RenamedMarker(r, i, pwad.entries[i].name);
}

FlatPlace PlaceOfFlat(const FlatRanges& r, int64_t lump) {
    if (lump >= r.first && lump <= r.last) return FlatPlace::kFile;
    if ((lump >= r.iwad_first && lump <= r.iwad_last) ||
        (lump >= r.merge_first && lump <= r.merge_last))
        return FlatPlace::kMergeOnly;
    return FlatPlace::kNowhere;
}

bool FindMarkerFaults(const FlatRanges& r, const LumpNames& pwad, MarkerFaults* f) {
    *f = MarkerFaults{};
    Reading rd;
    enum { kNormal, kFlats, kSprites } section = kNormal;
    bool level_seen = false;  // the previous entry, a level's first lump's marker
    char previous[kNameSize + 1] = "";
    ForEachName(&rd, pwad, 0, pwad.count, [&](int32_t i, const directory& e) {
        const char* renamed = RenamedMarker(r, i, e.name);
        uint64_t k = renamed ? KeyOf(renamed) : FoldedKey(e.name);
        if (f->open >= 0 && !f->level[0] && !level_seen && FieldIs(e.name, "THINGS"))
            std::memcpy(f->level, previous, sizeof previous);
        level_seen = IsLevelLump(e.name);
        // As the output names it: a marker the merge renames may head a level too.
        TakeName(renamed ? renamed : e.name, previous);
        if (section == kNormal) {
            if (k == KeyOf("F_START") || k == KeyOf("FF_START")) section = kFlats;
            if (k == KeyOf("S_START") || k == KeyOf("SS_START")) section = kSprites;
            if (k == KeyOf("S_END")) f->stray_s_end = true;
            if (k == KeyOf("F_END")) f->kept_f_end = i;
            if (section != kNormal) {
                f->open = i;
                f->level[0] = '\0';
                TakeName(renamed ? renamed : e.name, f->marker);
            }
        } else if (section == kFlats ? k == KeyOf("F_END") || k == KeyOf("FF_END")
                                     : k == KeyOf("S_END") || k == KeyOf("SS_END")) {
            f->sprite_sections += section == kSprites;
            section = kNormal;
            f->open = -1;
        } else if (!f->nested[0] &&
                   (section == kFlats ? k == KeyOf("S_START") || k == KeyOf("SS_START") ||
                                            k == KeyOf("S_END") || k == KeyOf("SS_END")
                                      : k == KeyOf("F_START") || k == KeyOf("FF_START") ||
                                            k == KeyOf("F_END") || k == KeyOf("FF_END"))) {
            TakeName(renamed ? renamed : e.name, f->nested);
            f->nested_in_sprites = section == kSprites;
        }
        return 0;
    });
    f->open_sprites = section == kSprites;
    if (f->open < 0) f->level[0] = '\0';
    return !rd.Told();
}

// --- sprites -------------------------------------------------------------

namespace {

// The DOOM 2 sprite names, in the engine's order (info.c's sprnames).
constexpr const char kSpriteNames[][5] = {
    "TROO", "SHTG", "PUNG", "PISG", "PISF", "SHTF", "SHT2", "CHGG", "CHGF", "MISG", "MISF", "SAWG",
    "PLSG", "PLSF", "BFGG", "BFGF", "BLUD", "PUFF", "BAL1", "BAL2", "PLSS", "PLSE", "MISL", "BFS1",
    "BFE1", "BFE2", "TFOG", "IFOG", "PLAY", "POSS", "SPOS", "VILE", "FIRE", "FATB", "FBXP", "SKEL",
    "MANF", "FATT", "CPOS", "SARG", "HEAD", "BAL7", "BOSS", "BOS2", "SKUL", "SPID", "BSPI", "APLS",
    "APBX", "CYBR", "PAIN", "SSWV", "KEEN", "BBRN", "BOSF", "ARM1", "ARM2", "BAR1", "BEXP", "FCAN",
    "BON1", "BON2", "BKEY", "RKEY", "YKEY", "BSKU", "RSKU", "YSKU", "STIM", "MEDI", "SOUL", "PINV",
    "PSTR", "PINS", "MEGA", "SUIT", "PMAP", "PVIS", "CLIP", "AMMO", "ROCK", "BROK", "CELL", "CELP",
    "SHEL", "SBOX", "BPAK", "BFUG", "MGUN", "CSAW", "LAUN", "PLAS", "SHOT", "SGN2", "COLU", "SMT2",
    "GOR1", "POL2", "POL5", "POL4", "POL3", "POL1", "POL6", "GOR2", "GOR3", "GOR4", "GOR5", "SMIT",
    "COL1", "COL2", "COL3", "COL4", "CAND", "CBRA", "COL6", "TRE1", "TRE2", "ELEC", "CEYE", "FSKU",
    "COL5", "TBLU", "TGRN", "TRED", "SMBT", "SMGT", "SMRT", "HDB1", "HDB2", "HDB3", "HDB4", "HDB5",
    "HDB6", "POB1", "POB2", "BRS1", "TLMP", "TLP2"};
constexpr int kSprites = sizeof kSpriteNames / sizeof kSpriteNames[0];
static_assert(kSprites == 138);
constexpr unsigned kMaxFrames = 29;  // R_InstallSpriteLump's limit
constexpr unsigned kRotations = 8;

// The first four letters of a name, as a key.
uint64_t SpriteKey(const char* field) {
    char four[kNameSize] = {};
    std::memcpy(four, field, strnlen(field, 4));
    return FoldedKey(four);
}

// One sprite's frames as R_InstallSpriteLump fills them in, and the first
// thing that stops the engine on it ("" none).
struct SpriteFrames {
    signed char rotate[kMaxFrames];   // -1 none yet, 0 one lump for all, 1 per rotation
    unsigned char given[kMaxFrames];  // a bit per rotation given
    int maxframe;
    char stop[kEngineLineSize];
};

struct SpriteTable {
    KeyTable names;  // sprite key -> its place in kSpriteNames
    SpriteFrames frames[kSprites];
    int numframes[kSprites];
};

// The engine's char arithmetic: a frame or rotation character less a base,
// taken as unsigned, so a byte below the base is a huge number.
unsigned Offset(char c, char base) {
    return static_cast<unsigned>(static_cast<signed char>(c) - base);
}

void Install(SpriteFrames* s, const char* sprite, char frame_char, char rotation_char,
             int64_t lump) {
    if (s->stop[0]) return;
    unsigned frame = Offset(frame_char, 'A');
    unsigned rotation = Offset(rotation_char, '0');
    if (frame >= kMaxFrames || rotation > kRotations) {
        std::snprintf(s->stop, sizeof s->stop,
                      "R_InstallSpriteLump: Bad frame characters in lump %lld",
                      static_cast<long long>(lump));
        return;
    }
    if (static_cast<int>(frame) > s->maxframe) s->maxframe = static_cast<int>(frame);
    const char letter = static_cast<char>('A' + frame);
    if (rotation == 0) {
        if (s->rotate[frame] == 0)
            std::snprintf(s->stop, sizeof s->stop,
                          "R_InitSprites: Sprite %.4s frame %c has multip rot=0 lump", sprite,
                          letter);
        else if (s->rotate[frame] == 1)
            std::snprintf(s->stop, sizeof s->stop,
                          "R_InitSprites: Sprite %.4s frame %c has rotations and a rot=0 lump",
                          sprite, letter);
        s->rotate[frame] = 0;
        s->given[frame] = 0xff;
        return;
    }
    if (s->rotate[frame] == 0) {
        std::snprintf(s->stop, sizeof s->stop,
                      "R_InitSprites: Sprite %.4s frame %c has rotations and a rot=0 lump", sprite,
                      letter);
        return;
    }
    s->rotate[frame] = 1;
    unsigned bit = 1u << (rotation - 1);
    if (s->given[frame] & bit) {
        std::snprintf(s->stop, sizeof s->stop,
                      "R_InitSprites: Sprite %.4s : %c : %c has two lumps mapped to it", sprite,
                      letter, static_cast<char>('0' + rotation));
        return;
    }
    s->given[frame] = static_cast<unsigned char>(s->given[frame] | bit);
}

bool InitTable(SpriteTable* t) {
    if (!InitKeyTable(&t->names, kSprites)) return false;
    for (int i = 0; i < kSprites; ++i)
        if (!PutKey(&t->names, SpriteKey(kSpriteNames[i]), i, true)) return false;
    return true;
}

// R_InitSpriteDefs over the lumps for_each gives: for_each(install) calls
// install(name, number) for each, in order. Each sprite's numframes, and the
// engine's first stop into stop ("" when it starts).
template <typename Lumps>
void InitSprites(SpriteTable* t, Lumps for_each, char stop[kEngineLineSize]) {
    for (SpriteFrames& s : t->frames) {
        std::memset(s.rotate, -1, sizeof s.rotate);
        std::memset(s.given, 0, sizeof s.given);
        s.maxframe = -1;
        s.stop[0] = '\0';
    }
    for_each([&](const char* name, int64_t number) {
        int sprite = FindKey(t->names, SpriteKey(name));
        if (sprite < 0) return;
        SpriteFrames* s = &t->frames[sprite];
        Install(s, kSpriteNames[sprite], name[4], name[5], number);
        if (name[4] != '\0' && name[5] != '\0' && name[6] != '\0')
            Install(s, kSpriteNames[sprite], name[6], name[7], number);
    });
    stop[0] = '\0';
    for (int i = 0; i < kSprites; ++i) {
        SpriteFrames& s = t->frames[i];
        t->numframes[i] = s.maxframe + 1;
        for (int f = 0; !s.stop[0] && f <= s.maxframe; ++f) {
            const char letter = static_cast<char>('A' + f);
            if (s.rotate[f] == -1)
                std::snprintf(s.stop, sizeof s.stop,
                              "R_InitSprites: No patches found for %.4s frame %c", kSpriteNames[i],
                              letter);
            else if (s.rotate[f] == 1 && s.given[f] != 0xff)
                std::snprintf(s.stop, sizeof s.stop,
                              "R_InitSprites: Sprite %.4s frame %c is missing rotations",
                              kSpriteNames[i], letter);
        }
        if (s.stop[0] && !stop[0]) std::memcpy(stop, s.stop, kEngineLineSize);
    }
}

// After a start: the first sprite left with fewer frames than the IWAD's.
void CompareFrames(const SpriteTable& t, const int* iwad_frames, char stop[kEngineLineSize]) {
    for (int i = 0; !stop[0] && i < kSprites; ++i) {
        if (t.numframes[i] >= iwad_frames[i]) continue;
        std::snprintf(stop, kEngineLineSize,
                      "R_ProjectSprite: invalid sprite frame (%.4s: %d of the IWAD's %d frames)",
                      kSpriteNames[i], t.numframes[i], iwad_frames[i]);
    }
}

// Chocolate Doom's -merge: each sprite frame's rotations from the IWAD's
// section, each replaced by the PWAD's section where it gives that
// rotation; a lump no rotation uses any more is left out.
struct MergeFrames {
    KeyTable index;                          // name and frame letter -> slot
    int64_t (*slots)[kRotations] = nullptr;  // per frame: the lump number of each rotation
    int32_t used = 0;
    int32_t room = 0;
};

bool ValidSpriteLumpName(const char* n) {
    return n[0] && n[1] && n[2] && n[3] && n[4] && n[5] && !(n[6] && !n[7]);
}

// The slot of name's frame; -1 when out of memory, or, with add false, when it has none.
int32_t FrameSlot(MergeFrames* m, const char* name, char frame, bool add) {
    char field[kNameSize] = {};
    std::memcpy(field, name, 4);
    field[4] = frame;
    // The four letters in any case, the frame letter as given.
    uint64_t key =
        (FoldedKey(field) & 0xffffffffull) | (uint64_t{static_cast<unsigned char>(frame)} << 32);
    int32_t at = FindKey(m->index, key);
    if (at >= 0 || !add) return at;
    if (m->used == m->room && !GrowArray(&m->slots, &m->room, 64)) return -1;
    at = m->used++;
    for (int64_t& lump : m->slots[at]) lump = -1;
    return PutKey(&m->index, key, at, true) ? at : -1;
}

bool AddFrame(MergeFrames* m, const char* name, char frame, char angle, int64_t lump) {
    int32_t at = FrameSlot(m, name, frame, true);
    if (at < 0) return false;
    unsigned a = Offset(angle, '0');
    for (unsigned r = 0; r < kRotations; ++r)
        if (a == 0 || a == r + 1) m->slots[at][r] = lump;
    return true;
}

bool FrameUses(MergeFrames* m, const char* name, char frame, char angle, int64_t lump) {
    unsigned a = Offset(angle, '0');
    if (a > kRotations) return true;  // the engine would index past its table: kept
    int32_t at = FrameSlot(m, name, frame, false);
    if (at < 0) return true;
    for (unsigned r = 0; r < kRotations; ++r)
        if ((a == 0 || a == r + 1) && m->slots[at][r] == lump) return true;
    return false;
}

bool Needed(MergeFrames* m, const char* n, int64_t lump) {
    if (!ValidSpriteLumpName(n)) return true;
    return FrameUses(m, n, n[4], n[5], lump) || (n[6] && FrameUses(m, n, n[6], n[7], lump));
}

}  // namespace

bool IsSpriteName(const char* name) {
    for (const char* sprite : kSpriteNames)
        if (SpriteKey(name) == SpriteKey(sprite)) return true;
    return false;
}

bool JudgeSprites(const LumpNames& iwad, const LumpNames& pwad, bool stray_s_end,
                  SpriteVerdict* v) {
    v->file[0] = '\0';
    v->merge[0] = '\0';
    v->file_ignores_own = false;
    Reading rd;
    SpriteTable* t = static_cast<SpriteTable*>(CheckedAlloc(sizeof(SpriteTable)));
    if (!t) return false;
    std::memset(static_cast<void*>(t), 0, sizeof *t);  // an empty KeyTable is all zeros
    bool ok = InitTable(t);
    int iwad_frames[kSprites] = {};
    MergeFrames m;
    Section own_iwad = FindSection(&rd, iwad, "S_START", "S_START", "S_END", "S_END");
    Section own_pwad = FindSection(&rd, pwad, "S_START", "SS_START", "S_END", "SS_END");
    // An S_START inside that section: -merge keeps it among the sprites,
    // where it is the directory's last S_START, so R_InitSprites takes only
    // the lumps after it (measured: S_START, S_START, the imp's A frames,
    // S_END crashes -merge, and Crispy Doom stops).
    int32_t inner = -1;
    ForEachName(&rd, pwad, own_pwad.first < 0 ? 0 : own_pwad.first, own_pwad.last + 1,
                [&](int32_t i, const directory& e) {
                    if (FieldIs(e.name, "S_START")) inner = i;
                    return 0;
                });
    const bool inner_start = inner >= 0;
    // The IWAD's section, then the PWAD's: what -merge folds together.
    auto both_sections = [&](auto visit) {
        int status = ForEachName(&rd, iwad, own_iwad.first, own_iwad.last + 1,
                                 [&](int32_t i, const directory& e) { return visit(e.name, i); });
        if (status == 0)
            status = ForEachName(&rd, pwad, own_pwad.first, own_pwad.last + 1,
                                 [&](int32_t i, const directory& e) {
                                     return visit(e.name, int64_t{iwad.count} + i);
                                 });
        return status;
    };
    if (ok) {
        // What the IWAD alone gives: the frames the game's things are drawn with.
        char ignored[kEngineLineSize];
        InitSprites(
            t,
            [&](auto install) {
                ForEachName(&rd, iwad, own_iwad.first, own_iwad.last + 1,
                            [&](int32_t i, const directory& e) {
                                install(e.name, i);
                                return 0;
                            });
            },
            ignored);
        std::memcpy(iwad_frames, t->numframes, sizeof iwad_frames);

        // -file: every lump between the last S_START and the last S_END.
        int64_t first = LastOf(&rd, pwad, iwad.count, KeyOf("S_START"));
        if (first < 0) first = LastOf(&rd, iwad, 0, KeyOf("S_START"));
        int64_t last = LastOf(&rd, pwad, iwad.count, KeyOf("S_END"));
        if (last < 0) last = LastOf(&rd, iwad, 0, KeyOf("S_END"));
        int64_t n = first >= 0 && last > first ? last - first - 1 : 0;
        InitSprites(
            t,
            [&](auto install) {
                ForEachJoined(&rd, iwad, pwad, first + 1, first + 1 + n,
                              [&](int64_t number, const directory& e) {
                                  install(e.name, number);
                                  return 0;
                              });
            },
            v->file);
        CompareFrames(*t, iwad_frames, v->file);
        // The engine's range then runs backwards, and it goes wrong in ways
        // that depend on its memory (measured: a crash, or R_TextureNumForName:
        // SW2BRCOM not found after an open S_START and a section of its own).
        if (first >= 0 && last >= 0 && last < first)
            std::snprintf(v->file, kEngineLineSize,
                          "R_InitSprites: the last S_START comes after the last S_END (a crash or "
                          "another stop)");
        const int64_t own = int64_t{iwad.count} + own_pwad.first;
        v->file_ignores_own = own_pwad.last >= own_pwad.first && !(own > first && own < last);

        // -merge: the IWAD's section with the PWAD's folded in. Only the
        // frames of the game's sprites are kept track of: R_InitSprites
        // passes over any other lump, kept or not, so the table stays as
        // small as the sprite list whatever the sections hold.
        ok = InitKeyTable(&m.index, 64);
        if (ok)
            ok = both_sections([&](const char* name, int64_t number) {
                     if (!ValidSpriteLumpName(name) || FindKey(t->names, SpriteKey(name)) < 0)
                         return 0;
                     bool added = AddFrame(&m, name, name[4], name[5], number) &&
                                  (!name[6] || AddFrame(&m, name, name[6], name[7], number));
                     return added ? 0 : 1;
                 }) == 0;
        if (ok) {
            InitSprites(
                t,
                [&](auto install) {
                    if (inner_start)
                        ForEachName(&rd, pwad, inner + 1, own_pwad.last + 1,
                                    [&](int32_t i, const directory& e) {
                                        install(e.name, int64_t{iwad.count} + i);
                                        return 0;
                                    });
                    else
                        both_sections([&](const char* name, int64_t number) {
                            if (Needed(&m, name, number)) install(name, number);
                            return 0;
                        });
                },
                v->merge);
            CompareFrames(*t, iwad_frames, v->merge);
        }
        if (stray_s_end) std::memcpy(v->merge, v->file, sizeof v->merge);
    }
    std::free(m.slots);
    FreeKeyTable(&m.index);
    FreeKeyTable(&t->names);
    std::free(t);
    return !rd.Told() && ok;
}
