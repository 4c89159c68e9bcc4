#pragma once
// -u: a UMAPINFO lump, the map rules that source ports read (dsda-doom,
// Woof, PrBoom+, GZDoom, Eternity ...), so a converted DOOM 1 episode plays
// in them as DOOM 1 played it: its order and secret levels, its endings and
// boss deaths, its skies, and an entry in the new-game menu. docs/umapinfo.md
// gives the lump's syntax and every rule it sets.
#include <cstddef>
#include <cstdint>

#include "level_dehacked.h"
#include "level_warnings.h"
#include "platform.h"
#include "pwad_layout.h"
#include "wad_directory.h"

// The lumps of the input that set map rules already, by the names the walk
// left, as spelt there: its last UMAPINFO (the one ports read), and its first
// MAPINFO or ZMAPINFO. "" when it has none.
struct OwnRules {
    char umapinfo[kNameSize + 1];
    char mapinfo[kNameSize + 1];
    bool readable;  // the UMAPINFO reads as UMAPINFO text, so -u can merge with it
};

// Tells in own->readable whether the input's own UMAPINFO, at entry umapinfo
// (-1: none), reads as UMAPINFO text. own->umapinfo and own->mapinfo hold
// the names the walk found: the last UMAPINFO and the first MAPINFO or
// ZMAPINFO by the names it gave. Returns 0, or 1 after printing a failed read.
int ReadOwnRules(const WadDirectory& dir, int32_t umapinfo, OwnRules* own);

// Decides, before the warnings, which levels the lump will hold (not called
// when the input's own UMAPINFO cannot be read: -u then adds nothing). DOOM 2 has
// no slot for E4M6-E4M9, but UMAPINFO ports load MAP33 and above: each of
// them that the walk left under its DOOM 1 name takes MAP33-MAP36 (E4M6
// MAP33 ... E4M9 MAP36) unless a noted level already has that name, which
// sets its new_name and umapinfo_slot. Then every level on a slot
// MAP01-MAP99 is marked in_umapinfo.
void PlanUmapinfo(LevelNotes* notes);

// Room for the text of any input: 36 levels of at most 1 KiB each, and the
// episode texts of the levels that end an episode (two at most in each: its
// last and ExM9) as long as a DEHACKED lump may make them, each line quoted.
constexpr std::size_t kUmapinfoMax = 36 * 1024 + 8 * (4 * (kDehackedTextMax + 1) + 64);

// What the engine will find that DOOM 1's episodes use and a DOOM 2 IWAD
// may lack: the sky texture SKY4, the end pictures VICTORY2 and ENDPIC, the
// whole bunny scroll (PFUB1, PFUB2, END0-END6 and its music D_BUNNY), the
// intermission maps WIMAP0-WIMAP2, and per level the music DOOM 1 plays
// there under the name the map file gives it ("" when the engine lacks it).
struct EngineLumps {
    bool sky4;
    bool victory2;
    bool endpic;
    bool bunny;
    char wimap[3][kNameSize + 1];  // "" when the output lacks it
    char music[36][kNameSize + 1];
};

// Writes the lump's text for the levels noted into text (kUmapinfoMax bytes)
// and returns its length: an entry for each level marked in_umapinfo, with
// the names, episode texts and pars of the input's DEHACKED (deh).
std::size_t FormatUmapinfo(const LevelNotes& notes, const EngineLumps& lumps,
                           const DehackedLevels& deh, char* text);

// The entries FinishUmapinfo will add to the directory: 1 for a lump of
// lumport's where the input has none (add: -u), else 0.
int UmapinfoEntries(const LevelNotes& notes, const OwnRules& own, bool add);

// The UMAPINFO stage, after the texture stage, with -u (add) or when the
// input has its own UMAPINFO: appends the lump and a new directory (the
// slots PlanUmapinfo gave in it) after out's bytes with AppendLumps, so the
// bytes before stay as they were. The input's own UMAPINFO is translated
// (its map names through the level pairs) and, with add, merged with
// lumport's entries; it keeps its place in the directory. input, output and
// iwad (-t, or nullptr) are the names as typed; iwad_file is that IWAD,
// opened and judged before the output was made. Returns 0, or 1 after
// printing why; on a failed write the output is cut back to what it was.
int FinishUmapinfo(DiskFile* out, const LevelNotes& notes, const OwnRules& own, bool add,
                   const char* input, const char* output, const char* iwad, DiskFile* iwad_file);
