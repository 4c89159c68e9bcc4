#pragma once
// What -t reads from the two files before it merges or checks: each file's
// directory and texture lumps, and the engine's one directory over both.
#include <cstdint>

#include "name_table.h"
#include "platform.h"
#include "texture_lumps.h"
#include "texture_ranges.h"
#include "wad_directory.h"
#include "wad_find.h"

enum TextureLump { kTexture1, kTexture2, kPnames, kTextureLumpKinds };

extern const char* const kTextureLumpNames[kTextureLumpKinds];

// One list of records in list order: a file's TEXTURE1 then its TEXTURE2.
struct Records {
    TextureRecord* items = nullptr;
    int32_t count = 0;
};

// One file's texture lumps, the last of each name.
struct TextureFile {
    WadDirectory dir{};
    int32_t last[kTextureLumpKinds] = {-1, -1, -1};  // entry of each lump, or -1
    unsigned char* lumps[kTextureLumpKinds] = {};
    int32_t lengths[kTextureLumpKinds] = {};
    TextureList lists[2];         // TEXTURE1, TEXTURE2
    Records records;              // both lists, joined
    const char* names = nullptr;  // PNAMES entries, 8 bytes each
    int32_t name_count = 0;
    // The count the input's PNAMES gives, more than it holds when its tail
    // is missing (no texture may use a name there); the IWAD's must hold it.
    int32_t claimed_names = 0;

    bool Has(TextureLump lump) const { return last[lump] >= 0; }
    bool HasAny() const { return Has(kTexture1) || Has(kTexture2) || Has(kPnames); }
};

// What PeekTextureFile returns for lumps whose contents are damaged.
constexpr int kTexturesDamaged = 2;

// Reads the texture lumps of the file whose checked directory (the check
// before the walk has found its texture lumps inside the file) is dir into
// f: for a look before the merge, which tells damaged contents itself.
// Returns 0; kTexturesDamaged, printing nothing, when their contents are
// damaged; or 1 after printing why a lump could not be read (a failed read,
// memory).
int PeekTextureFile(const WadDirectory& dir, TextureFile* f);
void FreeTextureFile(TextureFile* f);

struct Sources {
    const char* output;
    const char* iwad_path;
    DiskFile* iwad_file;
    TextureFile iwad;
    TextureFile pwad;
    // The names the merge and the check look up (every PNAMES name of both
    // files, and those WantLump adds), IWAD then PWAD numbering, each to the
    // last lump of the name.
    LumpFinder lumps;
    FlatRanges flats;  // with the marker renames the output will carry
    MarkerFaults markers;
    SpriteVerdict sprites;
    int32_t header_count = 0;  // the converted file's entry count as its header gives it
};

// Reads what the merge and the check need from the IWAD (iwad_file, opened
// and judged before the output was made) and from the converted file
// (converted: its checked directory): the directories, texture lumps and
// markers. Then names may be added to s->lumps until FindSourceLumps.
// Returns 0, or 1 after printing what is wrong.
int ReadSources(Sources* s, const WadDirectory& converted, const char* output,
                const char* iwad_path, DiskFile* iwad_file);
// Finds the lumps of every name asked for, in one pass over each directory,
// and reads the flat and sprite ranges. Returns 0, or 1 after printing why not.
int FindSourceLumps(Sources* s);
void FreeSources(Sources* s);

// Where the engine finds a lump of that name (one asked for before
// FindSourceLumps): its number, or -1.
inline int32_t FindLump(const Sources& s, uint64_t key) {
    return static_cast<int32_t>(FoundLump(s.lumps, key));
}
inline bool IsPwadLump(const Sources& s, int32_t number) { return number >= s.iwad.dir.count; }

// The directory entry of lump number (IWAD first) into *e, and the file it
// is in into *file. False when it cannot be read (printed).
bool LumpEntry(const Sources& s, int32_t number, directory* e, DiskFile** file);

// The last PWAD lump (by number, IWAD first) named by key that lies outside
// the PWAD's own flat section, or -1: the one a source port takes for a
// patch where a flat has the name too. -2 when the directory cannot be read
// (printed).
int32_t LastLumpOutsideFlats(const Sources& s, uint64_t key);

// The PWAD's last entry of that name into *e; false when it has none or its
// directory cannot be read (*failed then set, printed).
bool LastPwadEntry(const Sources& s, const char* name, WadEntry* e, bool* failed);
constexpr int64_t kPwadLumpMax = 1 << 20;  // a SWITCHES, ANIMATED or DEHACKED read whole
// The PWAD's lump at e, read whole (at most kPwadLumpMax bytes) and NUL-ended,
// or nullptr (with *failed set when a read failed, printed). Freed with free.
unsigned char* ReadPwadLump(const Sources& s, const WadEntry& e, int64_t* size, bool* failed);
// The PWAD's last lump of that name, read whole, or nullptr (*failed as above).
unsigned char* ReadLastPwadLump(const Sources& s, const char* name, int64_t* size, bool* failed);

// Reads and parses the texture lumps of a file whose directory dir is
// checked, then lets them go: 0, or 1 after printing what is damaged (an
// empty TEXTURE1 or PNAMES is damage: a game's lists are never empty).
int CheckTextureLumps(const WadDirectory& dir);

// Joins two lists into r; false when out of memory.
bool JoinLists(const TextureList& a, const TextureList& b, Records* r);

// The first record of each name (the engine's R_CheckTextureNumForName).
bool IndexRecords(const Records& r, KeyTable* index);

// The folded name of patch k of r through names, or 0 with *in_range false.
uint64_t PatchKey(const TextureRecord& r, int32_t k, const char* names, int32_t count,
                  bool* in_range);
