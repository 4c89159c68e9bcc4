#include "level_umapinfo_own.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "name_map.h"
#include "name_table.h"

void CopyName(char out[kNameSize + 1], const char* name) {
    const std::size_t n = strnlen(name, kNameSize);
    std::memcpy(out, name, n);
    std::memset(out + n, 0, kNameSize + 1 - n);
}

// The name the map file gives a lump, or its own.
const char* Renamed(const MappingStruct* table, const char* name) {
    const MappingStruct* pair = FindName(table, name);
    return pair ? pair->wad2 : name;
}

int32_t LastFound(const LumpFinder& f, const char* name) {
    return static_cast<int32_t>(FoundLump(f, KeyOf(name)));
}

namespace {

// True for a DOOM 1 map name ExMy, which a DOOM 2 game refuses as a map.
bool IsDoom1Map(const char* at, uint32_t size) {
    return size == 4 && (at[0] | 0x20) == 'e' && at[1] >= '0' && at[1] <= '9' &&
           (at[2] | 0x20) == 'm' && at[3] >= '0' && at[3] <= '9';
}

// Where a map name of the input's UMAPINFO is now: its level's new name, or
// the map file's level pair; the name itself when neither renames it.
void TranslateMap(const LevelNotes& notes, const char* at, uint32_t size, char out[kNameSize + 1]) {
    std::memset(out, 0, kNameSize + 1);
    if (size > kNameSize) return;
    char name[kNameSize + 1] = {};
    std::memcpy(name, at, size);
    const LevelNotes::Level* level = FindNotedLevel(notes, name);
    const char* to = level && level->entry >= 0 ? level->new_name : Renamed(ChgDir, name);
    if (!NamesEqual(to, name)) CopyName(out, to);
}

// Gives a lump or texture name the name the map file gives it; true when it did.
bool RenameValue(const MappingStruct* table, UmapinfoValue* v) {
    if (v->size == 0 || v->size > kNameSize) return false;
    char name[kNameSize + 1] = {};
    std::memcpy(name, v->at, v->size);
    const MappingStruct* pair = FindName(table, name);
    if (!pair) return false;
    CopyName(v->renamed, pair->wad2);
    return true;
}

// Translates doc's map names through the level pairs and its lump and
// texture names through the map file; a DOOM 1 map name left is reported,
// and its entry or key left out. Returns the names changed.
long TranslateDoc(UmapinfoDoc* doc, const LevelNotes& notes, const char* input, const char* lump) {
    static const char* const kLumpKeys[] = {"levelpic", "exitpic", "enterpic",
                                            "endpic",   "music",   "intermusic"};
    static const char* const kTextureKeys[] = {"skytexture", "interbackdrop"};
    long changes = 0;
    for (int32_t i = 0; i < doc->entry_count; ++i) {
        UmapinfoEntry& e = doc->entries[i];
        TranslateMap(notes, e.map.at, e.map.size, e.map.renamed);
        changes += e.map.renamed[0] != '\0';
        const char* at;
        uint32_t size;
        ValueText(e.map, &at, &size);
        if (IsDoom1Map(at, size)) {
            std::printf(
                "\r\nWarning: %s's %s names map %.*s, which keeps its DOOM 1 name: its entry "
                "is left out\r\n",
                input, lump, static_cast<int>(e.map.size), e.map.at);
            e.dropped = true;
            ++changes;
            continue;
        }
        for (int32_t k = 0; k < e.count; ++k) {
            UmapinfoKey& key = doc->keys[e.first + k];
            for (int32_t v = 0; v < key.count; ++v) {
                UmapinfoValue& value = doc->values[key.first + v];
                if (KeyIs(key, "next") || KeyIs(key, "nextsecret")) {
                    TranslateMap(notes, value.at, value.size, value.renamed);
                    changes += value.renamed[0] != '\0';
                    const char* to;
                    uint32_t to_size;
                    ValueText(value, &to, &to_size);
                    if (IsDoom1Map(to, to_size)) {
                        std::printf(
                            "\r\nWarning: %s's %s sends %.*s's %.*s to %.*s, which keeps its "
                            "DOOM 1 name: that key is left out\r\n",
                            input, lump, static_cast<int>(e.map.size), e.map.at,
                            static_cast<int>(key.size), key.name, static_cast<int>(value.size),
                            value.at);
                        key.dropped = true;
                        ++changes;
                    }
                    continue;
                }
                for (const char* name : kLumpKeys)
                    if (KeyIs(key, name)) changes += RenameValue(ChgDir, &value);
                for (const char* name : kTextureKeys)
                    if (KeyIs(key, name)) changes += RenameValue(ChgWord, &value);
            }
        }
    }
    return changes;
}

}  // namespace

// Reads and translates the input's own UMAPINFO (named name, "" for none)
// into own; what cannot be read is reported and leaves own unusable.
// Returns 0, or 1 after printing a failed read or no memory.
int ReadOwnLump(const WadDirectory& dir, const LumpFinder& found, const LevelNotes& notes,
                const char* name, bool add, const char* input, OwnLump* own) {
    *own = OwnLump{-1, nullptr, {}, false, 0};
    if (!name[0]) return 0;
    own->entry = LastFound(found, name);
    if (own->entry < 0) return 0;
    const char* why = nullptr;
    int line = 0;
    int32_t length = 0;
    WadEntry e;
    if (ReadEntry(dir, own->entry, &e) != 0) return 1;
    if (!LumpReadable(e, dir, kUmapinfoInputMax)) {
        why = "is damaged or larger than 1 MiB";
    } else {
        if (ReadLump(dir, own->entry, &own->data, &length) != 0) return 1;
        line = ParseUmapinfo(reinterpret_cast<const char*>(own->data),
                             static_cast<std::size_t>(length), &own->doc);
        if (line < 0) return 1;
    }
    if (why || line > 0) {
        char where[48];
        std::snprintf(where, sizeof where, "cannot be read from line %d", line);
        std::printf(
            "\r\nWarning: %s's %s lump %s: it is kept as it is%s, and source ports may "
            "refuse it\r\n",
            input, name, why ? why : where, add ? ", -u adds no UMAPINFO" : "");
        return 0;
    }
    own->usable = true;
    own->changes = TranslateDoc(&own->doc, notes, input, name);
    return 0;
}

void FreeOwnLump(OwnLump* own) {
    FreeUmapinfo(&own->doc);
    std::free(own->data);
    own->data = nullptr;
}

// Reads the input's last DEHACKED into deh (cleared when it has none or
// cannot be read); reports a lump it cannot read whole. Returns 0, or 1
// after printing a failed read.
int ReadOwnDehacked(const WadDirectory& dir, const LumpFinder& found, const char* input,
                    DehackedLevels* deh) {
    ClearDehackedLevels(deh);
    const int32_t entry = LastFound(found, "DEHACKED");
    if (entry < 0) return 0;
    WadEntry e;
    if (ReadEntry(dir, entry, &e) != 0) return 1;
    if (!LumpReadable(e, dir, kDehackedMax)) {
        std::printf(
            "\r\nWarning: %s's DEHACKED lump is damaged or larger than 1 MiB: -u takes no "
            "names, texts or pars from it\r\n",
            input);
        return 0;
    }
    unsigned char* data = nullptr;
    int32_t length = 0;
    if (ReadLump(dir, entry, &data, &length) != 0) return 1;
    const bool read = ReadDehackedLevels(data, static_cast<std::size_t>(length), deh);
    std::free(data);
    if (!read) return 1;
    if (deh->damaged > 0)
        std::printf(
            "\r\nWarning: %s's DEHACKED lump has %d line%s -u cannot read: it takes the "
            "names, texts and pars of the others\r\n",
            input, deh->damaged, deh->damaged == 1 ? "" : "s");
    return 0;
}

// True when the input's own entry for slot decides where that level leads.
bool OwnLeads(const OwnLump& own, int slot) {
    for (int32_t i = 0; own.usable && i < own.doc.entry_count; ++i) {
        const UmapinfoEntry& e = own.doc.entries[i];
        const char* at;
        uint32_t size;
        ValueText(e.map, &at, &size);
        char name[kNameSize + 1] = {};
        if (e.dropped || size > kNameSize) continue;
        std::memcpy(name, at, size);
        if (MapSlot(name) != slot) continue;
        for (int32_t k = 0; k < e.count; ++k)
            for (const char* lead : {"next", "endpic", "endbunny", "endgame", "endcast"})
                if (!own.doc.keys[e.first + k].dropped && KeyIs(own.doc.keys[e.first + k], lead))
                    return true;
    }
    return false;
}

int ReadOwnRules(const WadDirectory& dir, int32_t umapinfo, OwnRules* own) {
    own->readable = false;
    WadEntry entry{};
    if (umapinfo >= 0 && ReadEntry(dir, umapinfo, &entry) != 0) return 1;
    if (umapinfo < 0 || !LumpReadable(entry, dir, kUmapinfoInputMax)) return 0;
    unsigned char* data = nullptr;
    int32_t length = 0;
    if (ReadLump(dir, umapinfo, &data, &length) != 0) return 1;
    UmapinfoDoc doc;
    const int line =
        ParseUmapinfo(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length), &doc);
    FreeUmapinfo(&doc);
    std::free(data);
    if (line < 0) return 1;
    own->readable = line == 0;
    return 0;
}
