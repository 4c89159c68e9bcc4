/*
 * Loads the texture lumps of an IWAD and a converted PWAD and looks up names over both as one
 * numbered directory. ReadSources comes first: it finds each file's texture lumps, parses them and
 * asks the lump finder for both files' patch names. More names may be asked for until
 * FindSourceLumps resolves them and fills in the flat, marker and sprite results. Both work on one
 * Sources, which FreeSources releases. CheckTextureLumps and PeekTextureFile run the same find and
 * read steps on a single file.
 */
#include "texture_sources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"

// Indexed by TextureLump, as are last, lumps and lengths, so the order here must follow the enum.
const char* const kTextureLumpNames[kTextureLumpKinds] = {"TEXTURE1", "TEXTURE2", "PNAMES"};

namespace {

// Reads the file's TEXTURE1, TEXTURE2 and PNAMES (the last of each name).
// Returns 0, or 1 after printing what is wrong; without report, damaged
// contents return kTexturesDamaged, printing nothing.
int ReadTextureLumps(TextureFile* f, bool report = true) {
    for (int k = 0; k < kTextureLumpKinds; ++k) {
        if (f->last[k] < 0) continue;
        if (ReadLump(f->dir, f->last[k], &f->lumps[k], &f->lengths[k]) != 0) return 1;
        const char* damage = nullptr;
        char why[96];
        const bool input = std::strcmp(f->dir.role, "IWAD") != 0;
        if (k == kPnames)
            damage = ParsePatchNames(f->lumps[k], f->lengths[k], &f->names, &f->name_count,
                                     input ? &f->claimed_names : nullptr);
        else
            damage = ParseTextures(f->lumps[k], f->lengths[k], &f->lists[k], why, sizeof why);
        // Tested before report, so a quiet read returns 1 here and not kTexturesDamaged.
        if (damage && *damage == '\0') return 1;  // out of memory, told
        if (damage && !report) return kTexturesDamaged;
        if (damage) {
            std::printf("\r\nError:  %s %s is damaged: %s%s\r\n", f->dir.role, f->dir.path,
                        kTextureLumpNames[k], damage);
            return 1;
        }
    }
    // Added in 64 bits and checked before JoinLists, which adds the same two counts in 32 bits.
    if (int64_t{f->lists[kTexture1].count} + f->lists[kTexture2].count > kMaxTextures) {
        if (!report) return kTexturesDamaged;
        std::printf("\r\nError:  %s %s is damaged: TEXTURE1 and TEXTURE2 together%s\r\n",
                    f->dir.role, f->dir.path, kHoldTooMany);
        return 1;
    }
    if (!JoinLists(f->lists[kTexture1], f->lists[kTexture2], &f->records)) return 1;
    // A name the count claims but the lump lacks, used by a record: damage.
    for (int32_t i = 0; f->claimed_names > f->name_count && i < f->records.count; ++i) {
        // With 10 names held and 12 claimed, a record using patch 10 or 11 is damage. Patch 9 has
        // its name, and patch 12 is beyond even the claim, so this loop lets both pass.
        const TextureRecord& r = f->records.items[i];
        for (int32_t k = 0; k < r.patches; ++k) {
            const int32_t p = PatchOf(r, k);
            if (p < f->name_count || p >= f->claimed_names) continue;
            if (!report) return kTexturesDamaged;
            std::printf("\r\nError:  %s %s is damaged: PNAMES's names run past the lump\r\n",
                        f->dir.role, f->dir.path);
            return 1;
        }
    }
    return 0;
}

// Finds the file's texture lumps, in one pass over its directory.
int FindTextureLumps(TextureFile* f) {
    return FindLastEntries(f->dir, kTextureLumpNames, kTextureLumpKinds, f->last);
}

// Every PNAMES name of the file, asked for in finder.
bool WantPatchNames(const TextureFile& f, LumpFinder* finder) {
    for (int32_t i = 0; i < f.name_count; ++i)
        if (!WantLump(finder, FoldedKey(f.names + int64_t{i} * kPatchNameSize))) return false;
    return true;
}

}  // namespace

// The joined records are byte copies of the lists' records, so only their array is freed here. The
// pointers are not cleared: call this once per file.
void FreeTextureFile(TextureFile* f) {
    for (TextureList& list : f->lists) FreeTextureList(&list);
    for (unsigned char* lump : f->lumps) std::free(lump);
    std::free(f->records.items);
}

int CheckTextureLumps(const WadDirectory& dir) {
    TextureFile f;
    f.dir = dir;
    int status = FindTextureLumps(&f);
    if (status == 0) status = ReadTextureLumps(&f);
    for (int k = 0; status == 0 && k < kTextureLumpKinds; ++k) {
        // lists has no slot for PNAMES, so that lump is judged by its name count. An empty
        // TEXTURE2 passes.
        bool empty = k == kPnames ? f.name_count == 0 : f.lists[k].count == 0;
        if (k != kTexture2 && f.Has(static_cast<TextureLump>(k)) && empty) {
            std::printf("\r\nError:  %s %s is damaged: %s holds no %s\r\n", dir.role, dir.path,
                        kTextureLumpNames[k], k == kPnames ? "names" : "textures");
            status = 1;
        }
    }
    FreeTextureFile(&f);
    return status;
}

// Nothing is freed on failure: whatever was read before it stays in f, for the caller to release
// with FreeTextureFile.
int PeekTextureFile(const WadDirectory& dir, TextureFile* f) {
    f->dir = dir;
    if (FindTextureLumps(f) != 0) return 1;
    return ReadTextureLumps(f, false);
}

int ReadSources(Sources* s, const WadDirectory& converted, const char* output,
                const char* iwad_path, DiskFile* iwad_file) {
    s->output = output;
    s->iwad_path = iwad_path;
    s->iwad_file = iwad_file;
    if (OpenIwadDirectory(s->iwad_file, iwad_path, &s->iwad.dir) != 0 ||
        FindTextureLumps(&s->iwad) != 0)
        return 1;
    s->pwad.dir = converted;
    // The PWAD's lumps are only located at this point. Their contents wait until the IWAD's have
    // been read and the PWAD is known to have PNAMES beside its TEXTURE lumps.
    if (FindTextureLumps(&s->pwad) != 0 || ReadTextureLumps(&s->iwad) != 0) return 1;
    for (TextureLump k : {kTexture1, kPnames}) {
        if (!s->iwad.lumps[k]) {
            std::printf("\r\nError:  IWAD %s has no %s lump\r\n", iwad_path, kTextureLumpNames[k]);
            return 1;
        }
    }
    if ((s->pwad.Has(kTexture1) || s->pwad.Has(kTexture2)) && !s->pwad.Has(kPnames)) {
        std::printf(
            "\r\nError:  Input %s has TEXTURE lumps but no PNAMES: its patch numbers name no patches\r\n",
            converted.path);
        return 1;
    }
    if (ReadTextureLumps(&s->pwad) != 0) return 1;
    // Room for every patch name of both files plus 64 more that callers may ask for before
    // FindSourceLumps.
    return InitLumpFinder(&s->lumps, static_cast<std::size_t>(s->iwad.name_count) +
                                         static_cast<std::size_t>(s->pwad.name_count) + 64) &&
                   WantPatchNames(s->iwad, &s->lumps) && WantPatchNames(s->pwad, &s->lumps)
               ? 0
               : 1;
}

int FindSourceLumps(Sources* s) {
    // The engine's one directory: the IWAD's entries, then the PWAD's.
    if (FindLumps(&s->lumps, s->iwad.dir, 0) != 0 ||
        FindLumps(&s->lumps, s->pwad.dir, s->iwad.dir.count) != 0)
        return 1;
    const LumpNames iwad{nullptr, s->iwad.dir.count, &s->iwad.dir};
    const LumpNames pwad{nullptr, s->pwad.dir.count, &s->pwad.dir};
    // The order matters: the marker check needs the flat ranges, and JudgeSprites below needs the
    // stray_s_end that the marker check finds.
    if (!ReadFlatRanges(iwad, pwad, &s->flats) || !FindMarkerFaults(s->flats, pwad, &s->markers))
        return 1;
    wad_header header;
    if (!ReadAt(s->pwad.dir.file, &header, sizeof header, 0)) {
        PrintCannotRead(s->pwad.dir);
        return 1;
    }
    s->header_count = ReadLe32(header.num_entries);
    return JudgeSprites(iwad, pwad, s->markers.stray_s_end, &s->sprites) ? 0 : 1;
}

// The IWAD's DiskFile is not closed here.
void FreeSources(Sources* s) {
    FreeTextureFile(&s->iwad);
    FreeTextureFile(&s->pwad);
    FreeLumpFinder(&s->lumps);
}

bool LumpEntry(const Sources& s, int32_t number, directory* e, DiskFile** file) {
    const bool own = IsPwadLump(s, number);
    const WadDirectory& dir = own ? s.pwad.dir : s.iwad.dir;
    *file = dir.file;
    // Turns the joint number back into the file's own entry: with 2000 IWAD entries, lump 2005 is
    // read as PWAD entry 5.
    if (ReadEntries(dir, own ? number - s.iwad.dir.count : number, 1, e)) return true;
    PrintCannotRead(dir);
    return false;
}

int32_t LastLumpOutsideFlats(const Sources& s, uint64_t key) {
    int32_t found = -1;
    const int64_t base = s.iwad.dir.count;
    int status =
        ForEachEntryTold(s.pwad.dir, 0, s.pwad.dir.count, [&](int32_t i, const directory& e) {
            const int64_t lump = base + i;
            // Both ends of the merged flat range count as inside. A later match overwrites an
            // earlier one, so the last stands.
            if (FoldedKey(e.name) == key &&
                !(lump >= s.flats.merge_first && lump <= s.flats.merge_last))
                found = static_cast<int32_t>(lump);
            return 0;
        });
    // A failed read drops any match already found, since a later entry might have replaced it.
    return status == 0 ? found : -2;
}

bool JoinLists(const TextureList& a, const TextureList& b, Records* r) {
    r->count = a.count + b.count;
    // A null array counts as out of memory even when both lists are empty.
    r->items = static_cast<TextureRecord*>(CheckedArray(r->count, sizeof(TextureRecord)));
    if (!r->items) return false;
    // An empty list is skipped because memcpy must not be given a null pointer, even for zero
    // bytes.
    if (a.count)
        std::memcpy(r->items, a.records, static_cast<std::size_t>(a.count) * sizeof(TextureRecord));
    if (b.count)
        std::memcpy(r->items + a.count, b.records,
                    static_cast<std::size_t>(b.count) * sizeof(TextureRecord));
    return true;
}

// Maps each name to a position in r.items. In a joined list TEXTURE1's records go in before
// TEXTURE2's.
bool IndexRecords(const Records& r, KeyTable* index) {
    if (!InitKeyTable(index, static_cast<std::size_t>(r.count))) return false;
    for (int32_t i = 0; i < r.count; ++i)
        if (!PutKey(index, RecordKey(r.items[i]), i, true)) return false;
    return true;
}

// Callers should test in_range and not the returned key. With 10 names, patch number 3 reads the 8
// bytes at offset 24, while -1 and 10 are out of range.
uint64_t PatchKey(const TextureRecord& r, int32_t k, const char* names, int32_t count,
                  bool* in_range) {
    int32_t number = PatchOf(r, k);
    *in_range = number >= 0 && number < count;
    return *in_range ? FoldedKey(names + int64_t{number} * kPatchNameSize) : 0;
}

// On a failed read *e may already hold an earlier match, so it is only good when this returns
// true.
bool LastPwadEntry(const Sources& s, const char* name, WadEntry* e, bool* failed) {
    bool found = false;
    int status =
        ForEachEntryTold(s.pwad.dir, 0, s.pwad.dir.count, [&](int32_t, const directory& raw) {
            if (FieldIs(raw.name, name)) {
                *e = DecodeEntry(raw);
                found = true;
            }
            return 0;
        });
    *failed = status != 0;
    return found && !*failed;
}

unsigned char* ReadPwadLump(const Sources& s, const WadEntry& e, int64_t* size, bool* failed) {
    *size = e.length < kPwadLumpMax ? e.length : kPwadLumpMax;
    // The clamped size is what must fit in the file. An empty or out-of-file lump returns nullptr
    // with *failed untouched, so the caller sets it beforehand.
    if (*size <= 0 || e.start < 0 || e.start + *size > s.pwad.dir.size) return nullptr;
    // The extra byte holds the closing NUL, which *size does not count.
    auto* bytes = static_cast<unsigned char*>(CheckedAlloc(static_cast<std::size_t>(*size) + 1));
    *failed = !bytes;
    if (bytes && !ReadAt(s.pwad.dir.file, bytes, static_cast<std::size_t>(*size), e.start)) {
        PrintFileError(s.output);
        std::free(bytes);
        *failed = true;
        return nullptr;
    }
    if (bytes) bytes[*size] = 0;
    return bytes;
}

unsigned char* ReadLastPwadLump(const Sources& s, const char* name, int64_t* size, bool* failed) {
    WadEntry e;
    // LastPwadEntry sets *failed on every path, so ReadPwadLump starts with it false.
    if (!LastPwadEntry(s, name, &e, failed)) return nullptr;
    return ReadPwadLump(s, e, size, failed);
}
