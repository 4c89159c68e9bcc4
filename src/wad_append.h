#pragma once
// Adds lumps to a converted PWAD without moving a byte of it: the new lumps
// and a new directory go after its end, and the header, written last, points
// at them. Until then the file reads as converted; a failed write cuts it back.
#include <cstdint>

#include "platform.h"
#include "wad_directory.h"

struct NewLump {
    const char* name;  // up to 8 characters; unused when it takes an entry's place
    const unsigned char* bytes;
    int64_t size;
    int32_t replaces;  // the entry whose place and name it takes, or -1 for a new entry
    int32_t before;    // a new entry goes before this one; the entry count puts it last
};

// What name_of returns for an entry the new directory leaves out.
inline constexpr char kLeaveOut[] = "";

// The names kept entries take in the new directory: name_of(context, i,
// field) is entry i's new name (up to 8 characters), nullptr to keep field,
// its own, or kLeaveOut to leave the entry out. Asked for each entry in
// order (when counting and when writing), so a rule costs nothing per entry
// beyond itself.

struct EntryRenames {
    const char* (*name_of)(const void* context, int32_t entry, const char* field) = nullptr;
    const void* context = nullptr;
};

// A kept entry given another name in the new directory.
struct EntryName {
    int32_t entry;
    const char* name;  // up to 8 characters
};

// The renames of a handful of entries, from a table of count of them.
struct EntryNameTable {
    const EntryName* items;
    int count;
};
EntryRenames RenamesFrom(const EntryNameTable* table);

// Appends count lumps to out, whose directory dir ends at dir.size bytes,
// and writes the new directory: dir's entries in order, leaving out every
// entry named one of the drop_count names in drop, with each new lump in its
// place and each entry under the name renames gives it. The new directory is
// written as dir is read, a block at a time; its size is known before a byte
// is written. The appended bytes reach the disk before the header that
// points at them is written. for_what names the lumps in the message when the
// file would outgrow a PWAD's offsets; output is the file's name as typed.
// Returns 0, or 1 after printing why not, the file left as it was.
int AppendLumps(const WadDirectory& dir, DiskFile* out, const char* output, const NewLump* lumps,
                int count, const char* const* drop, int drop_count, EntryRenames renames,
                const char* for_what);
