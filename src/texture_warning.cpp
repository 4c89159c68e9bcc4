/*
 * Prints one warning naming the texture lumps the walk noted in the converted file, or nothing
 * when it noted none.
 */
#include "texture_warning.h"

#include <cstdio>

#include "texture_sources.h"

void WarnOwnTextures(const OwnTextures& own, const char* output) {
    const bool* has = own.has;
    // Counted first, because the separators and the closing pronoun depend on the total: three
    // give "TEXTURE1, TEXTURE2 and PNAMES".
    int found = has[0] + has[1] + has[2];
    if (found == 0) return;
    std::printf("\r\nWarning: %s has its own ", output);
    int shown = 0;
    for (int k = 0; k < 3; ++k) {
        if (!has[k]) continue;
        ++shown;
        std::printf("%s%s", kTextureLumpNames[k],
                    shown == found       ? ""
                    : shown + 1 == found ? " and "
                                         : ", ");
    }
    std::printf(
        ": a DOOM 2 engine will use %s in place of its own textures. Convert with -t and the DOOM 2 "
        "IWAD (-t doom2.wad) to merge them.\r\n",
        found == 1 ? "it" : "them");
}
