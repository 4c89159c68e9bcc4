#pragma once
// A WAD's header and directory. The one place that checks the header, decodes
// entries and reads them: a block of entries at a time, so a directory of a
// million entries costs a few hundred system calls and the walk's memory stays
// the same whatever the input.
#include <cstddef>
#include <cstdint>

#include "name_fold.h"
#include "platform.h"
#include "pwad_layout.h"

enum class WadRole {
    kInput,  // the converted copy of the input: a negative count is no entries
    kIwad,   // -t's IWAD: its type must be IWAD or PWAD, a negative count is damage
};

struct WadDirectory {
    DiskFile* file;
    const char* path;       // the name its damage is told by, as typed
    const char* read_name;  // the name of the file read, for a failed read
    const char* role;       // "Input" or "IWAD", for messages
    int64_t size;           // of the file
    int64_t start;          // of the directory
    int32_t count;
};

// Reads and checks the header of file (size bytes) under role's rules: the
// directory must lie inside the file, clear of the header. Returns 0 with
// *dir filled, or 1 after printing why not.
int OpenWadDirectory(DiskFile* file, const char* path, const char* read_name, WadRole role,
                     int64_t size, WadDirectory* dir);

// One directory entry, decoded.
struct WadEntry {
    int32_t start;
    int32_t length;
    char name[kNameSize + 1];  // as the file holds it
};

inline WadEntry DecodeEntry(const directory& raw) {
    WadEntry e;
    e.start = ReadLe32(raw.start);
    e.length = ReadLe32(raw.length);
    TakeName(raw.name, e.name);
    return e;
}

inline int64_t EntryOffset(const WadDirectory& dir, int32_t i) {
    return dir.start + int64_t{i} * int64_t{sizeof(directory)};
}

// What ForEachEntry returns when a block of entries could not be read;
// nothing is printed (PrintCannotRead tells it).
constexpr int kEntriesUnread = -1;

// Tells the last failed read of dir's file, with its cause.
void PrintCannotRead(const WadDirectory& dir);

constexpr int32_t kEntriesPerBlock = static_cast<int32_t>(kBlockBytes / sizeof(directory));

// Reads entries [first, first + n) into out (n at most kEntriesPerBlock).
bool ReadEntries(const WadDirectory& dir, int32_t first, int32_t n, directory* out);

// Reads and decodes one entry. Returns 0, or 1 after PrintCannotRead.
int ReadEntry(const WadDirectory& dir, int32_t entry, WadEntry* e);

// Calls visit(i, raw) for each entry from from up to end (not included), in
// order, with its bytes as read (visit may change its copy). Returns the
// first non-zero status visit returns, kEntriesUnread, or 0.
template <typename Visit>
int ForEachEntry(const WadDirectory& dir, int32_t from, int32_t end, Visit visit) {
    directory block[kEntriesPerBlock];
    if (end > dir.count) end = dir.count;
    for (int32_t first = from < 0 ? 0 : from; first < end; first += kEntriesPerBlock) {
        int32_t n = end - first < kEntriesPerBlock ? end - first : kEntriesPerBlock;
        if (!ReadEntries(dir, first, n, block)) return kEntriesUnread;
        for (int32_t k = 0; k < n; ++k)
            if (int status = visit(first + k, block[k])) return status;
    }
    return 0;
}

// Every entry from from on.
template <typename Visit>
int ForEachEntry(const WadDirectory& dir, int32_t from, Visit visit) {
    return ForEachEntry(dir, from, dir.count, visit);
}

// ForEachEntry, with a block that cannot be read told by PrintCannotRead
// and returned as 1.
template <typename Visit>
int ForEachEntryTold(const WadDirectory& dir, int32_t from, int32_t end, Visit visit) {
    int status = ForEachEntry(dir, from, end, visit);
    if (status != kEntriesUnread) return status;
    PrintCannotRead(dir);
    return 1;
}

// True when field names one of the lumps a level is made of.
bool IsLevelLump(const char* field);

// Calls visit(i, entry) for each entry of the run of level lumps after the
// marker at entry marker; the first entry of another name ends the run.
// Returns the first non-zero status visit returns, kEntriesUnread, or 0.
template <typename Visit>
int ForEachLevelLump(const WadDirectory& dir, int32_t marker, Visit visit) {
    constexpr int kRunEnded = 1 << 30;
    int status = ForEachEntry(dir, marker + 1, [&](int32_t i, const directory& raw) {
        return IsLevelLump(raw.name) ? visit(i, DecodeEntry(raw)) : kRunEnded;
    });
    return status == kRunEnded ? 0 : status;
}

// No work holds a whole directory in memory: a directory of millions of
// entries is read a block at a time, as often as the work needs, and what
// the work keeps of it is a few positions and the names it looks up (see
// wad_find.h).

// True when a lump read whole cannot be read from a file of size bytes: a
// negative length, or bytes outside the file. ReadLump's damage, which the
// check before the walk looks for too.
inline bool LumpOutsideFile(int32_t start, int32_t length, int64_t size) {
    return length < 0 || (length > 0 && (start < 0 || int64_t{start} + length > size));
}

// Reads the header and directory of the IWAD file (named path) whole, under
// an IWAD's rules. Returns 0 with *dir filled, or 1 after printing why not.
int OpenIwadDirectory(DiskFile* file, const char* path, WadDirectory* dir);

// Reads dir's header and directory again, as an input's, after lumps were
// appended to its file (which moved the directory). Returns 0, or 1 after
// printing why not.
int ReopenWadDirectory(WadDirectory* dir, const char* input, const char* output);

// True when the lump of e lies inside dir's file and is at most max bytes.
inline bool LumpReadable(const WadEntry& e, const WadDirectory& dir, std::size_t max) {
    return !LumpOutsideFile(e.start, e.length, dir.size) &&
           static_cast<std::size_t>(e.length) <= max;
}

// Reads entry's lump whole into a buffer of its own (nullptr and *length 0
// for an empty lump). Prints why not and returns 1.
int ReadLump(const WadDirectory& dir, int32_t entry, unsigned char** data, int32_t* length);
