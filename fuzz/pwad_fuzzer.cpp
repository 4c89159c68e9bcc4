// A whole run of the tool on any input file, with fixed pairs and -s: the
// input stays as it was, the output keeps its size, and every byte that
// changed lies in a field the tool may edit (a v1.9 demo's episode and map
// among them, set only to its level's slot). A damaged input is refused with
// status 1 and leaves no output; a sound one converts with status 0. No
// temporary file is left.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver.h"
#include "fuzz_support.h"

namespace {

struct Pair {
    const char* from;
    const char* to;
};

// Short names, so that the fuzzer reaches them quickly, and chains that
// must not chain.
constexpr Pair kWordPairs[] = {
    {"A", "B"}, {"b", "C"}, {"STARTAN3", "LONGNAME"}, {"-", "X"}, {"F", "FLAT1"}};
constexpr Pair kDirPairs[] = {{"E1M1", "MAP01"}, {"S", "SIDEDEFS"},      {"C", "SECTORS"},
                              {"T", "THINGS"},   {"D_E1M1", "D_RUNNIN"}, {"sidedefs", "SIDEDEFS"},
                              {"E1M8", "MAP08"},  // a boss level, for the warnings
                              {"E2M3", "MAP12"},  // a demo's level off episode 1
                              {"X", "DEMO2"}};

std::string g_in;
std::string g_out;
std::string g_map;

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

template <std::size_t N>
const char* Lookup(const Pair (&pairs)[N], const std::string& name) {
    for (const Pair& p : pairs)
        if (SameName(name, p.from)) return p.to;
    return nullptr;
}

std::string Upper(const char* s) {
    std::string u;
    for (; *s; ++s) u += Fold(*s);
    return u;
}

int64_t Le32(const std::string& b, std::size_t at) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
                 static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
                 static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
    return static_cast<int32_t>(v);
}

std::string NameAt(const std::string& b, std::size_t at) {
    std::string n = b.substr(at, 8);
    return n.substr(0, n.find('\0'));
}

std::string Name8(const std::string& name) {
    std::string b = name;
    b.resize(8, '\0');
    return b;
}

enum class Field { kNone, kDirName, kWordName, kThingType, kDemoLevel };

struct FieldAt {
    std::size_t offset;
    std::size_t length;
    Field kind;
};

// Where the tool may write in a file, as found by reading the input
// independently of the tool.
struct Layout {
    bool sound = true;            // the tool must convert it with status 0
    std::vector<FieldAt> fields;  // every field it may edit
    std::vector<Field> field;     // per byte: the kind of a field covering it
    std::vector<int> cover;       // per byte: how many editable fields cover it
};

void Mark(Layout& layout, std::size_t at, std::size_t len, Field kind) {
    layout.fields.push_back({at, len, kind});
    for (std::size_t i = at; i < at + len; ++i) {
        layout.field[i] = kind;
        ++layout.cover[i];
    }
}

Layout Survey(const std::string& wad) {
    Layout layout;
    const int64_t size = static_cast<int64_t>(wad.size());
    layout.field.assign(wad.size(), Field::kNone);
    layout.cover.assign(wad.size(), 0);
    if (size < 12) {
        layout.sound = false;
        return layout;
    }
    const int64_t entries = Le32(wad, 4);
    const int64_t dir = Le32(wad, 8);
    if (entries <= 0) return layout;
    const int64_t dir_end = dir + 16 * entries;
    if (dir < 12 || dir_end > size) {
        layout.sound = false;
        return layout;
    }
    for (int64_t i = 0; i < entries; ++i) {
        const std::size_t e = static_cast<std::size_t>(dir + 16 * i);
        Mark(layout, e + 8, 8, Field::kDirName);
        std::string name = NameAt(wad, e + 8);
        if (const char* to = Lookup(kDirPairs, name)) name = to;
        int64_t record = 0;
        if (SameName(name, "SIDEDEFS")) record = 30;
        if (SameName(name, "SECTORS")) record = 26;
        if (SameName(name, "THINGS")) record = 10;
        // A demo must lie in the file whole, a byte at a time.
        for (const char* demo :
             {"DEMO1", "DEMO2", "DEMO3", "DEMO4", "DEMO5", "DEMO6", "DEMO7", "DEMO8", "DEMO9"})
            if (SameName(name, demo)) record = 1;
        const int64_t start = Le32(wad, e);
        const int64_t length = Le32(wad, e + 4);
        // Any of the lump outside the file (a part record past the end, a
        // negative length) is damage, whole records or none.
        if (record && (length < 0 || (length > 0 && (start < 0 || start + length > size)))) {
            layout.sound = false;
            continue;
        }
        const int64_t count = record ? length / record : 0;
        if (count <= 0) continue;
        const int64_t end = start + count * record;
        if (start < 12 || end > size || (start < dir_end && end > dir)) {
            layout.sound = false;
            continue;
        }
        for (int64_t r = start; r < end; r += record) {
            const std::size_t at = static_cast<std::size_t>(r);
            if (record == 30)
                for (std::size_t f : {4u, 12u, 20u}) Mark(layout, at + f, 8, Field::kWordName);
            if (record == 26)
                for (std::size_t f : {4u, 12u}) Mark(layout, at + f, 8, Field::kWordName);
            if (record == 10) Mark(layout, at + 6, 2, Field::kThingType);
        }
        // A known version's header: its episode and map, at bytes 2-3 of
        // v1.4-v1.9's 13 bytes or 1-2 of an older demo's 7.
        const unsigned first =
            record == 1 ? static_cast<unsigned char>(wad[static_cast<std::size_t>(start)]) : 255;
        if (first >= 104 && first <= 109 && count >= 13)
            Mark(layout, static_cast<std::size_t>(start) + 2, 2, Field::kDemoLevel);
        if (first <= 4 && count >= 7)
            Mark(layout, static_cast<std::size_t>(start) + 1, 2, Field::kDemoLevel);
    }
    return layout;
}

template <std::size_t N>
bool IsNewName(const Pair (&pairs)[N], const std::string& field) {
    for (const Pair& p : pairs)
        if (field == Name8(Upper(p.to))) return true;
    return false;
}

void CheckChanges(const std::string& in, const std::string& out, const Layout& layout) {
    for (std::size_t i = 0; i < in.size(); ++i)
        if (in[i] != out[i] && layout.field[i] == Field::kNone)
            Fail("a byte changed outside every editable field", "offset " + std::to_string(i));
    // A field that no other field overlaps holds its old value or a new one.
    for (const FieldAt& f : layout.fields) {
        bool alone = true;
        for (std::size_t k = f.offset; k < f.offset + f.length; ++k)
            alone = alone && layout.cover[k] == 1;
        const std::string was = in.substr(f.offset, f.length);
        const std::string now = out.substr(f.offset, f.length);
        if (!alone || was == now) continue;
        const std::string where = "offset " + std::to_string(f.offset);
        if (f.kind == Field::kThingType &&
            !(was == std::string("\xd1\x07", 2) && now == std::string("\x52\0", 2)))
            Fail("a thing type changed other than 2001 to 82", where);
        if (f.kind == Field::kDirName && !IsNewName(kDirPairs, now))
            Fail("a lump got a name of no pair", where);
        if (f.kind == Field::kWordName && !IsNewName(kWordPairs, now))
            Fail("a texture got a name of no pair", where);
        if (f.kind == Field::kDemoLevel) {
            const std::string level = "E" + std::to_string(static_cast<unsigned char>(was[0])) +
                                      "M" + std::to_string(static_cast<unsigned char>(was[1]));
            const char* slot = Lookup(kDirPairs, level);
            if (!slot || now != std::string{1, static_cast<char>(std::stoi(slot + 3))})
                Fail("a demo was pointed at no slot of its level", where);
        }
    }
}

// On the first input, not in LLVMFuzzerInitialize: with -fork the parent
// runs no input, and it ends without removing what it made.
void SetUp() {
    const std::string& dir = ScratchDir();
    g_in = dir + "/in.wad";
    g_out = dir + "/out.wad";
    g_map = dir + "/fuzz.map";
    std::string map = "[textur1 ]\r\n";
    for (const Pair& p : kWordPairs) map += std::string(p.from) + " " + p.to + "\r\n";
    map += "[level1 ]\r\n";
    for (const Pair& p : kDirPairs) map += std::string(p.from) + " " + p.to + "\r\n";
    WriteWhole(g_map, reinterpret_cast<const uint8_t*>(map.data()), map.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (g_map.empty()) SetUp();
    const std::string in(reinterpret_cast<const char*>(data), size);
    WriteWhole(g_in, data, size);
    unlink(g_out.c_str());  // so that no question is asked
    const int free_fd = LowestFreeFd();

    std::string args[] = {"lumport", g_in, g_out, g_map, "-s"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(),
                    args[3].data(), args[4].data(), nullptr};
    CapturedStdout capture;
    capture.Begin();
    const int status = RunLumport(5, argv);
    const std::string printed = capture.End();

    if (LowestFreeFd() != free_fd) Fail("a file was left open");
    if (status != 0 && status != 1) Fail("status neither 0 nor 1");
    const bool said_error = printed.find("\r\nError:  ") != std::string::npos;
    if ((status == 1) != said_error) Fail("status and error line disagree", printed);
    bool exists = false;
    if (ReadWhole(g_in, &exists) != in) Fail("the input was changed");
    const std::string out = ReadWhole(g_out, &exists);
    if (exists != (status == 0)) Fail("an output that its status does not call for", printed);
    if (TempFileLeftIn(ScratchDir())) Fail("a temporary file was left");

    if (size == 0 || data[0] != 'P') {
        if (status != 1 || printed.find("is not a pwad file") == std::string::npos)
            Fail("a non-PWAD was not refused", printed);
        return 0;
    }
    const Layout layout = Survey(in);
    if (!layout.sound) {
        if (status != 1 || printed.find("is damaged") == std::string::npos)
            Fail("a damaged input was not refused", printed);
        return 0;
    }
    if (out.size() != in.size()) Fail("the output's size differs from the input's");
    if (status != 0) Fail("a sound input was refused", printed);
    CheckChanges(in, out, layout);
    return 0;
}
