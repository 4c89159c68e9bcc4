#include "texture_iwad.h"

#include <cstdio>
#include <cstring>

#include "texture_sources.h"
#include "wad_directory.h"
#include "wad_find.h"

namespace {

void PrintIsOutput(const char* iwad) {
    std::printf("\r\nError:  IWAD %s is the output file: -t reads the IWAD and never writes it\r\n",
                iwad);
}

// What keeps an opened file from being a DOOM 2 IWAD, or nullptr; prints
// the lines OpenWadDirectory, the texture lumps' check and a failed read
// give themselves and then returns "".
const char* NotDoom2(DiskFile* file, const char* iwad) {
    WadDirectory dir{};
    enum { kMap01, kE1m1, kTexture1, kPnames, kNames };
    static const char* const kNamesAsked[kNames] = {"MAP01", "E1M1", "TEXTURE1", "PNAMES"};
    int32_t last[kNames];
    if (OpenIwadDirectory(file, iwad, &dir) != 0 ||
        FindLastEntries(dir, kNamesAsked, kNames, last) != 0)
        return "";
    char type[4] = {};
    if (!ReadAt(file, type, sizeof type, 0)) {
        PrintFileError(iwad);
        return "";
    }
    if (std::memcmp(type, "IWAD", 4) != 0) return "is a PWAD, not the game's IWAD";
    if (last[kMap01] < 0)
        return last[kE1m1] >= 0 ? "is DOOM 1's (E1M1 and no MAP01), not DOOM 2's"
                                : "has no MAP01: it is not DOOM 2's";
    if (last[kTexture1] < 0) return "has no TEXTURE1 lump";
    if (last[kPnames] < 0) return "has no PNAMES lump";
    if (CheckTextureLumps(dir) != 0) return "";  // the damage, or a failed read, is printed
    return nullptr;
}

struct IwadSearch {
    const char* name;
    std::string* found;
};

// The folder's entry of the name, in a letter case the engines try; or the
// folder itself when it is a path to a file of that name, as a DOOMWADPATH
// entry may be in Chocolate Doom.
bool HoldsIwad(void* context, const char* folder) {
    IwadSearch* search = static_cast<IwadSearch*>(context);
    char path[kMaxPathBytes];
    const std::size_t n = std::strlen(folder);
    if (!IsBareFileName(folder) && NamesEqual(FileNamePart(folder), search->name)) {
        std::memcpy(path, folder, n + 1);
        if (ExistsInEngineCase(path)) {
            *search->found = path;
            return true;
        }
    }
    const bool ends_in_separator = folder[n - 1] == '/' || folder[n - 1] == '\\';
    const int made = std::snprintf(path, sizeof path, "%s%s%s", folder,
                                   ends_in_separator ? "" : "/", search->name);
    if (made <= 0 || static_cast<std::size_t>(made) >= sizeof path || !ExistsInEngineCase(path))
        return false;
    *search->found = path;
    return true;
}

}  // namespace

const char* FindIwad(const char* iwad, std::string* found) {
    char path[kMaxPathBytes];
    if (std::strlen(iwad) < sizeof path) {
        std::strcpy(path, iwad);
        if (ExistsInEngineCase(path)) {
            *found = path;
            return found->c_str();
        }
    }
    if (!IsBareFileName(iwad)) return iwad;
    IwadSearch search{iwad, found};
    return ForEachIwadFolder(HoldsIwad, &search) ? found->c_str() : iwad;
}

int OpenIwadFile(const char* name, DiskFile* file) {
    switch (OpenRegularFile(name, file)) {
        case OpenResult::kCannotOpen:
            std::printf("\r\nError:  Cannot open %s: %s\r\n", name, FailureReason());
            return 1;
        case OpenResult::kNotRegular:
            std::printf("\r\nError:  IWAD %s is not a regular file\r\n", name);
            return 1;
        case OpenResult::kOpened:
            break;
    }
    return 0;
}

int OpenIwad(const char* iwad, const char* input, const char* output, DiskFile* file) {
    if (NamesOneFile(iwad, input)) {
        std::printf("\r\nError:  IWAD %s is the input file: -t takes the DOOM 2 IWAD\r\n", iwad);
        return 1;
    }
    if (NamesOneFile(iwad, output)) {
        PrintIsOutput(iwad);
        return 1;
    }
    if (OpenIwadFile(iwad, file) != 0) return 1;
    const char* why = NotDoom2(file, iwad);
    if (!why) return 0;
    CloseDiskFile(file);
    if (*why) std::printf("\r\nError:  IWAD %s %s\r\n", iwad, why);
    return 1;
}

int RefuseIwadAsOutput(const char* iwad, const DiskFile* file, const char* output) {
    if (!IsOpenFile(output, file)) return 0;
    PrintIsOutput(iwad);
    return 1;
}
