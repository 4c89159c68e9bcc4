#pragma once
// -u: a UMAPINFO lump, the map rules that source ports read (dsda-doom,
// Woof, PrBoom+, GZDoom, Eternity ...), so a converted DOOM 1 episode plays
// in them as DOOM 1 played it: its order and secret levels, its endings and
// boss deaths, its skies, and an entry in the new-game menu. docs/umapinfo.md
// gives the lump's syntax and every rule it sets.
#include <cstddef>
#include <cstdint>

#include "level_warnings.h"
#include "platform.h"
#include "pwad_layout.h"
#include "wad_directory.h"

// Finds a lump that already sets map rules (UMAPINFO, MAPINFO or ZMAPINFO)
// in dir, by the names the walk left: copies the first one's name into name
// and returns true.
bool FindOwnMapinfo(const WadDirectory& dir, char name[kNameSize + 1]);

// Decides, before the warnings, which levels the lump will hold. DOOM 2 has
// no slot for E4M6-E4M9, but UMAPINFO ports load MAP33 and above: each of
// them that the walk left under its DOOM 1 name takes MAP33-MAP36 (E4M6
// MAP33 ... E4M9 MAP36) unless a noted level already has that name, which
// sets its new_name and umapinfo_slot. Then every level on a slot
// MAP01-MAP99 is marked in_umapinfo.
void PlanUmapinfo(LevelNotes* notes);

// Room for the text of any input: 36 levels of at most 512 bytes each.
constexpr std::size_t kUmapinfoMax = 36 * 512;

// What the engine will find that DOOM 1's episodes use and a DOOM 2 IWAD
// may lack: the sky texture SKY4, the end pictures VICTORY2 and ENDPIC, and
// the bunny scroll's PFUB1 and PFUB2.
struct EngineLumps {
    bool sky4;
    bool victory2;
    bool endpic;
    bool bunny;
};

// Writes the lump's text for the levels noted into text (kUmapinfoMax bytes)
// and returns its length: an entry for each level marked in_umapinfo.
std::size_t FormatUmapinfo(const LevelNotes& notes, const EngineLumps& lumps, char* text);

// The entries FinishUmapinfo will add to the directory: 1 for its lump, or 0.
int UmapinfoEntries(const LevelNotes& notes, const char* own);

// The -u stage, after the texture stage: appends the UMAPINFO lump and a new
// directory (the slots PlanUmapinfo gave in it) after out's bytes with
// AppendLumps, so the bytes before stay as they were. With own
// (a lump FindOwnMapinfo found) it only warns. input, output and iwad (-t,
// or nullptr) are the names as typed; iwad_file is that IWAD, opened and
// judged before the output was made. Returns 0, or 1 after printing why; on
// a failed write the output is cut back to what it was.
int FinishUmapinfo(DiskFile* out, const LevelNotes& notes, const char* own, const char* input,
                   const char* output, const char* iwad, DiskFile* iwad_file);
