#include "texture_iwad.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "name_fold.h"
#include "wad_directory.h"

namespace {

bool SameAs(const char* a, const char* b) {
    return NamesEqual(a, b) || (PathExists(a) && PathExists(b) && SameFile(a, b));
}

// The first of the texture lumps -t reads (the last of each name) that
// does not lie inside the file, or -1: judged here, before the output is
// made, like the rest of the IWAD.
int32_t TextureLumpOutside(const WadDirectory& dir) {
    int32_t outside = -1;
    for (const char* lump : {"TEXTURE1", "TEXTURE2", "PNAMES"}) {
        int32_t i = LastEntry(dir, lump);
        if (i >= 0 && (outside < 0 || i < outside) &&
            LumpOutsideFile(ReadLe32(dir.entries[i].start), ReadLe32(dir.entries[i].length),
                            dir.size))
            outside = i;
    }
    return outside;
}

// What keeps an opened file from being a DOOM 2 IWAD, or nullptr; prints
// the lines OpenWadDirectory and a failed read give themselves and then
// returns "".
const char* NotDoom2(DiskFile* file, const char* iwad) {
    int64_t size = 0;
    if (!DiskFileSize(file, &size)) {
        PrintFileError(iwad);
        return "";
    }
    WadDirectory dir{};
    if (OpenWadDirectory(file, iwad, iwad, WadRole::kIwad, size, &dir) != 0 ||
        LoadEntries(&dir) != 0)
        return "";
    char type[4] = {};
    const char* why = nullptr;
    int32_t outside = -1;
    if (!ReadAt(file, type, sizeof type, 0)) {
        PrintFileError(iwad);
        why = "";
    } else if (std::memcmp(type, "IWAD", 4) != 0)
        why = "is a PWAD, not the game's IWAD";
    else if (LastEntry(dir, "MAP01") < 0)
        why = LastEntry(dir, "E1M1") >= 0 ? "is DOOM 1's (E1M1 and no MAP01), not DOOM 2's"
                                          : "has no MAP01: it is not DOOM 2's";
    else if (LastEntry(dir, "TEXTURE1") < 0)
        why = "has no TEXTURE1 lump";
    else if (LastEntry(dir, "PNAMES") < 0)
        why = "has no PNAMES lump";
    else if ((outside = TextureLumpOutside(dir)) >= 0) {
        char name[kNameSize + 1];
        TakeName(dir.entries[outside].name, name);
        std::printf("\r\nError:  IWAD %s is damaged: lump %s (entry %ld) lies outside the file\r\n",
                    iwad, name, static_cast<long>(outside));
        why = "";
    }
    FreeEntries(&dir);
    return why;
}

}  // namespace

int OpenIwad(const char* iwad, const char* input, const char* output, DiskFile* file) {
    if (SameAs(iwad, input)) {
        std::printf("\r\nError:  IWAD %s is the input file: -t takes the DOOM 2 IWAD\r\n", iwad);
        return 1;
    }
    if (SameAs(iwad, output)) {
        std::printf(
            "\r\nError:  IWAD %s is the output file: -t reads the IWAD and never writes it\r\n",
            iwad);
        return 1;
    }
    switch (OpenRegularFile(iwad, file)) {
        case OpenResult::kCannotOpen:
            std::printf("\r\nError:  Cannot open %s: %s\r\n", iwad, FailureReason());
            return 1;
        case OpenResult::kNotRegular:
            std::printf("\r\nError:  IWAD %s is not a regular file\r\n", iwad);
            return 1;
        case OpenResult::kOpened:
            break;
    }
    const char* why = NotDoom2(file, iwad);
    if (!why) return 0;
    CloseDiskFile(file);
    if (*why) std::printf("\r\nError:  IWAD %s %s\r\n", iwad, why);
    return 1;
}
