// Preloaded into an engine that has no frame dump of its own (Woof): each
// texture upload of SDL_UpdateTexture, the whole frame the engine shows, is
// appended to the file named by LUMPORT_FRAMES, rows of 32-bit pixels, and
// its width and height to that name with ".size" after it. The test compares
// frames as dsda-doom's -viddump gives them. Plain code, no SDL headers: the
// two calls are declared as SDL 2 declares them.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using UpdateTexture = int (*)(void*, const void*, const void*, int);
using QueryTexture = int (*)(void*, uint32_t*, int*, int*, int*);

}  // namespace

extern "C" int SDL_UpdateTexture(void* texture, const void* rect, const void* pixels, int pitch) {
    static auto next = reinterpret_cast<UpdateTexture>(dlsym(RTLD_NEXT, "SDL_UpdateTexture"));
    static auto query = reinterpret_cast<QueryTexture>(dlsym(RTLD_NEXT, "SDL_QueryTexture"));
    const char* path = std::getenv("LUMPORT_FRAMES");
    int w = 0;
    int h = 0;
    uint32_t format = 0;
    int access = 0;
    if (path && !rect && pixels && query && query(texture, &format, &access, &w, &h) == 0 &&
        w > 0 && h > 0 && pitch >= w * 4) {
        if (FILE* f = std::fopen(path, "ab")) {
            const auto* row = static_cast<const unsigned char*>(pixels);
            for (int y = 0; y < h; ++y) std::fwrite(row + static_cast<long>(y) * pitch, 4, w, f);
            std::fclose(f);
        }
        if (FILE* f = std::fopen((std::string(path) + ".size").c_str(), "w")) {
            std::fprintf(f, "%d %d\n", w, h);
            std::fclose(f);
        }
    }
    return next ? next(texture, rect, pixels, pitch) : -1;
}
