#pragma once
// The map rules an input brings itself: its own UMAPINFO, translated to the
// names the conversion gives its levels and lumps, and its DEHACKED's level
// names, texts and pars, which -u restates.
#include <cstddef>
#include <cstdint>

#include "level_dehacked.h"
#include "level_umapinfo_text.h"
#include "level_warnings.h"
#include "pwad_layout.h"
#include "wad_directory.h"
#include "wad_find.h"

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

// The input's own UMAPINFO, read and translated.
struct OwnLump {
    int32_t entry;  // -1 when none
    unsigned char* data;
    UmapinfoDoc doc;
    bool usable;   // read and parsed
    long changes;  // names translated, entries and keys left out
};

// Reads and translates the input's own UMAPINFO (named name, "" for none;
// found by found in dir) into own; what cannot be read is reported and
// leaves own unusable. add: -u, for the message. Returns 0, or 1 after
// printing a failed read or no memory.
int ReadOwnLump(const WadDirectory& dir, const LumpFinder& found, const LevelNotes& notes,
                const char* name, bool add, const char* input, OwnLump* own);
void FreeOwnLump(OwnLump* own);

// True when the input's own entry for slot decides where that level leads.
bool OwnLeads(const OwnLump& own, int slot);

// Reads the input's last DEHACKED into deh (cleared when it has none or
// cannot be read); reports a lump it cannot read whole. Returns 0, or 1
// after printing a failed read.
int ReadOwnDehacked(const WadDirectory& dir, const LumpFinder& found, const char* input,
                    DehackedLevels* deh);

// The last entry of a name asked of f, or -1.
int32_t LastFound(const LumpFinder& f, const char* name);

// Copies a name of up to 8 characters into out, NUL-filled.
void CopyName(char out[kNameSize + 1], const char* name);

// The name the map file gives a lump, or its own.
const char* Renamed(const MappingStruct* table, const char* name);
