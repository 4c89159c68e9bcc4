#include "texture_warning.h"

#include <cstdio>

#include "names.h"
#include "texture_sources.h"

int WarnOwnTextures(const WadDirectory& dir, const char* output) {
    bool has[kTextureLumpKinds] = {};
    // A block that cannot be read leaves what the others showed.
    (void)ForEachEntry(dir, 0, [&](int32_t, const directory& e) {
        for (int k = 0; k < kTextureLumpKinds; ++k)
            has[k] = has[k] || FieldIs(e.name, kTextureLumpNames[k]);
        return 0;
    });
    int found = has[0] + has[1] + has[2];
    if (found == 0) return 0;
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
    return 0;
}
