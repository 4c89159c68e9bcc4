/*
 * Judges the file that -a names and opens it only for use as a source. OpenArtIwad compares its
 * path with the input's and the output's before opening it, then lets NotDoom1 look at its type
 * and level markers. NotDoom1 hands back a reason, an empty string when the failure is already
 * printed, or nullptr to accept. On a refusal the file is closed again.
 */
#include "art_iwad.h"

#include <cstdio>
#include <cstring>

#include "texture_iwad.h"
#include "wad_directory.h"
#include "wad_find.h"

namespace {

// What keeps an opened file from being a DOOM 1 IWAD, or nullptr; "" after
// printing the damage or a failed read itself.
const char* NotDoom1(DiskFile* file, const char* art) {
    WadDirectory dir{};
    static const char* const kNamesAsked[] = {"MAP01", "E1M1"};
    int32_t last[2];
    if (OpenIwadDirectory(file, art, &dir) != 0 || FindLastEntries(dir, kNamesAsked, 2, last) != 0)
        return "";
    char type[4] = {};
    if (!ReadAt(file, type, sizeof type, 0)) {
        PrintFileError(art);
        return "";
    }
    if (std::memcmp(type, "IWAD", 4) != 0) return "is a PWAD, not the game's IWAD";
    // MAP01 is tested before E1M1, so an IWAD that holds both is refused as DOOM 2's.
    if (last[0] >= 0) return "is DOOM 2's (MAP01), not DOOM 1's";
    if (last[1] < 0) return "has no E1M1: it is not DOOM 1's";
    return nullptr;
}

}  // namespace

int OpenArtIwad(const char* art, const char* input, const char* output, DiskFile* file) {
    if (NamesOneFile(art, input)) {
        std::printf("\r\nError:  IWAD %s is the input file: -a takes the DOOM 1 IWAD\r\n", art);
        return 1;
    }
    if (NamesOneFile(art, output)) {
        std::printf(
            "\r\nError:  IWAD %s is the output file: -a reads the IWAD and never writes it\r\n",
            art);
        return 1;
    }
    if (OpenIwadFile(art, file) != 0) return 1;
    const char* why = NotDoom1(file, art);
    if (!why) return 0;
    CloseDiskFile(file);
    if (*why) std::printf("\r\nError:  IWAD %s %s: -a takes the DOOM 1 IWAD\r\n", art, why);
    return 1;
}
