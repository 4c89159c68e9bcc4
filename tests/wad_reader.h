#pragma once
// The tests' one reader of WAD files: a directory read back from the bytes,
// for the binary's tests and the fuzz targets alike. Header-only and plain
// C++, so that both can take it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wad_reader {

inline int64_t I32(const std::string& b, std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return static_cast<int32_t>(v);
}

inline int I16(const std::string& b, std::size_t at) {
    return static_cast<int16_t>(static_cast<unsigned char>(b[at]) |
                                static_cast<unsigned char>(b[at + 1]) << 8);
}

// The name in the 8-byte field at at, up to its first NUL.
inline std::string NameAt(const std::string& b, std::size_t at) {
    std::string n = b.substr(at, 8);
    return n.substr(0, n.find('\0'));
}

struct Entry {
    int64_t start, length;
    std::string field;  // the whole 8-byte name field
    std::string name;   // up to its first NUL
};

// The directory as the header gives it; false when it is not all in the
// file (a count of 0 or less is no entries).
inline bool ReadDirectory(const std::string& wad, std::vector<Entry>* out) {
    out->clear();
    if (wad.size() < 12) return false;
    int64_t count = I32(wad, 4);
    int64_t at = I32(wad, 8);
    if (count <= 0) return true;
    if (at < 12 || at + 16 * count > static_cast<int64_t>(wad.size())) return false;
    for (int64_t i = 0; i < count; ++i) {
        std::size_t e = static_cast<std::size_t>(at + 16 * i);
        out->push_back({I32(wad, e), I32(wad, e + 4), wad.substr(e + 8, 8), NameAt(wad, e + 8)});
    }
    return true;
}

// Where entry n's name field and its lump's data lie.
inline std::size_t EntryNameOffset(const std::string& wad, int n) {
    return static_cast<std::size_t>(I32(wad, 8) + 16 * int64_t{n} + 8);
}
inline std::size_t LumpOffset(const std::string& wad, int n) {
    return static_cast<std::size_t>(
        I32(wad, static_cast<std::size_t>(I32(wad, 8) + 16 * int64_t{n})));
}

}  // namespace wad_reader
