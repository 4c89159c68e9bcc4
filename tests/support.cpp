// The parts of the test helpers that every system shares: files, PWADs,
// the expected lines. Starting the tool lives in support_posix.cpp and
// tests/windows/support_win.cpp.
#include "support.h"

#include "wad_reader.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

const char kBanner[] =
    "\r\n*** DOOM1 to DOOM2 pwad converter v1.01 - the lumport project ***\r\n\n";

// Binary mode keeps \r\n as given. A failure is recorded but does not stop the test.
void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened reads as empty; ReadOutput tells absent from empty.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The link itself is examined, not its target, so a dangling symlink counts as existing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

const Bytes kNoFile = "(no file)";

Bytes ReadOutput(const std::string& path) { return Exists(path) ? ReadFile(path) : kNoFile; }

// One name per line, in no set order; a directory that cannot be read also gives an empty string.
std::string TempFilesIn(const std::string& dir) {
    std::string names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == '.' && name.find(".lumport-") != std::string::npos) names += name + "\n";
    }
    return names;
}

// Keeps the low 16 bits, so negative values come out in two's complement: -8 becomes F8 FF.
Bytes Le16(int v) {
    Bytes b(2, '\0');
    b[0] = static_cast<char>(v & 0xff);
    b[1] = static_cast<char>((v >> 8) & 0xff);
    return b;
}

Bytes Le32(int64_t v) {
    Bytes b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
    return b;
}

// Longer names are cut and shorter ones padded with zeros; a name of exactly 8 has no terminator.
Bytes Name8(const Bytes& name) {
    Bytes b = name.substr(0, 8);
    b.resize(8, '\0');
    return b;
}

// 30 bytes, with the textures at offsets 4, 12 and 20 and the sector at 28; tests patch records by
// these offsets.
Bytes SideDefRecord(const Bytes& tex1, const Bytes& tex2, const Bytes& tex3, int sector) {
    return Le16(16) + Le16(-8) + Name8(tex1) + Name8(tex2) + Name8(tex3) + Le16(sector);
}

// 26 bytes: the flats at 4 and 12, the light at 20, then two more 16-bit fields at 22 and 24.
Bytes SectorRecord(const Bytes& floort, const Bytes& ceilt, int light) {
    return Le16(0) + Le16(128) + Name8(floort) + Name8(ceilt) + Le16(light) + Le16(9) + Le16(3);
}

Bytes ThingRecord(int type, int x, int y) {
    return Le16(x) + Le16(y) + Le16(90) + Le16(type) + Le16(7);
}

Bytes BuildPwad(const std::vector<LumpSpec>& lumps) {
    Bytes data;
    Bytes dir;
    for (const LumpSpec& lump : lumps) {
        // The offset is taken before the data is appended, so an empty lump shares its start with
        // the next one: MAP01 and a 30-byte SIDEDEFS both start at 12, and the directory at 42.
        dir += Le32(static_cast<int64_t>(12 + data.size())) +
               Le32(static_cast<int64_t>(lump.data.size())) + Name8(lump.name);
        data += lump.data;
    }
    return "PWAD" + Le32(static_cast<int64_t>(lumps.size())) +
           Le32(static_cast<int64_t>(12 + data.size())) + data + dir;
}

size_t EntryNameOffset(const Bytes& wad, int n) { return wad_reader::EntryNameOffset(wad, n); }

size_t LumpOffset(const Bytes& wad, int n) { return wad_reader::LumpOffset(wad, n); }

// The length stays the same as long as the new bytes fit before the end; an offset past the end
// throws.
Bytes Patched(Bytes data, size_t offset, const Bytes& with) {
    data.replace(offset, with.size(), with);
    return data;
}

Bytes BuildPwadWithEntry(const std::vector<LumpSpec>& lumps, int n, int64_t start, int64_t length) {
    Bytes wad = BuildPwad(lumps);
    if (n >= 0) {
        // An entry is start, length, name, so it begins 8 bytes before its name. Only the
        // directory changes; the lump data stays where BuildPwad put it.
        const size_t entry = EntryNameOffset(wad, n) - 8;
        if (start != kAsBuilt) wad = Patched(wad, entry, Le32(start));
        if (length != kAsBuilt) wad = Patched(wad, entry + 4, Le32(length));
    }
    return wad;
}

Bytes Converted(const Bytes& wad, const std::vector<std::pair<int, const char*>>& renamed,
                const std::vector<std::tuple<int, size_t, Bytes>>& edits) {
    Bytes want = wad;
    // Positions are looked up in the untouched wad, so no edit can disturb where a later one
    // lands.
    for (const auto& [entry, name] : renamed) want = Patched(want, EntryNameOffset(wad, entry), Name8(name));
    for (const auto& [lump, offset, bytes] : edits) want = Patched(want, LumpOffset(wad, lump) + offset, bytes);
    return want;
}

RunResult ConvertInDir(const TempDir& dir, const Bytes& wad, bool shotguns) {
    WriteFile(dir / "in.wad", wad);
    // With an old output left there, the tool would ask whether to overwrite it. The caller must
    // already have written conv.map.
    std::remove((dir / "out.wad").c_str());
    std::vector<std::string> args = {"in.wad", "out.wad", "conv.map"};
    if (shotguns) args.push_back("-s");
    return RunTool(dir.path(), args);
}

// Starts with \r and has no newline, so successive lines overwrite each other on a terminal; names
// of up to 8 characters give 38 bytes.
std::string Progress(const char* from, const char* to) {
    char line[64];
    std::snprintf(line, sizeof line, "\rconverting...   %8s --> %-8s", from, to);
    return line;
}

std::string DirLine(const char* from, const char* to) {
    char line[64];
    std::snprintf(line, sizeof line, "converting...   %8s --> %-8s\r\n", from, to);
    return line;
}
