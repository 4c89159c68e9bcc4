#pragma once
// UMAPINFO text as entries and keys: read from an input's own lump so its
// names can be translated, merged with the entries -u writes (the input's
// keys win), and written out again.
#include <cstddef>
#include <cstdint>

#include "pwad_layout.h"

// The largest input UMAPINFO read; a larger one is kept as it is.
constexpr std::size_t kUmapinfoInputMax = 1 << 20;

struct UmapinfoValue {
    const char* at;  // its text in the lump; a string's without the quotes
    uint32_t size;
    bool quoted;
    char renamed[kNameSize + 1];  // when not "", written in place of the text
};

struct UmapinfoKey {
    const char* name;
    uint32_t size;
    int32_t first;  // its first value in values
    int32_t count;
    bool dropped;  // left out when written
};

struct UmapinfoEntry {
    UmapinfoValue map;  // the name after MAP
    int32_t first;      // its first key in keys
    int32_t count;
    bool dropped;
};

struct UmapinfoDoc {
    UmapinfoEntry* entries;
    UmapinfoValue* values;
    UmapinfoKey* keys;
    int32_t entry_count, value_count, key_count;
    std::size_t text_size;  // of the lump read
};

// Reads size bytes of UMAPINFO text into doc; the doc points into text,
// which must outlive it. Returns 0; -1 when out of memory (told); else the
// line number, from 1, where the text stops making sense (doc then empty).
int ParseUmapinfo(const char* text, std::size_t size, UmapinfoDoc* doc);
void FreeUmapinfo(UmapinfoDoc* doc);

// A value's text as written: its renamed name or its own, without quotes.
void ValueText(const UmapinfoValue& v, const char** at, uint32_t* size);

// True when the key's name is name (any letter case).
bool KeyIs(const UmapinfoKey& key, const char* name);

// Bytes FormatUmapinfoDocs may write for in and own (either may be nullptr).
std::size_t UmapinfoTextBound(const UmapinfoDoc* in, const UmapinfoDoc* own);

// Writes in's entries that are not dropped, in order, each merged with own's
// entry for the same map: own's keys the input's entry does not set are
// added after its own (next, endpic, endbunny, endgame and endcast count as
// one key, as each decides where the level leads; where in's decides it for
// a level own ends, own's intertext, interbackdrop and nointermission go
// too). Then own's entries that
// in lacks. When in sets any episode key, own's are all left out: the
// menu is the input's. Returns the length written to text.
std::size_t FormatUmapinfoDocs(const UmapinfoDoc* in, const UmapinfoDoc* own, char* text);
