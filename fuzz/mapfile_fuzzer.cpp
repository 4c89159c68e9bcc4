// The map-file reader on any bytes: it must end with tables and indexes that
// every lookup can trust, or refuse the file with an error line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "name_index.h"
#include "name_map.h"

namespace {

std::string g_path;

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Checks one table and returns its pair count.
int CheckTable(const MappingStruct* table, const char* which, const std::string& text,
               const std::string& folded) {
    int count = 0;
    while (count < kTableSlots && table[count].wad1[0] != '\0') ++count;
    if (count > kMaxPairs) Fail("more than 499 pairs", which);
    static const MappingStruct kEmpty{};
    for (int i = count; i < kTableSlots; ++i)
        if (std::memcmp(&table[i], &kEmpty, sizeof kEmpty) != 0)
            Fail("a slot at or after the end mark is not empty", which);
    for (int i = 0; i < count; ++i) {
        const MappingStruct& pair = table[i];
        for (const char* name : {pair.wad1, pair.wad2}) {
            std::size_t len = strnlen(name, 9);
            if (len == 0 || len > 8) Fail("a name is empty or longer than 8", which);
            for (std::size_t k = len; k < 9; ++k)
                if (name[k] != '\0') Fail("bytes after a name's end", which);
            for (std::size_t k = 0; k < len; ++k)
                if (IsBlank(static_cast<unsigned char>(name[k])) || name[k] == 0x1a)
                    Fail("a blank or Ctrl-Z inside a name", which);
        }
        if (pair.wad1[0] == '[') Fail("a section header stored as a pair", which);
        for (const char* c = pair.wad2; *c; ++c)
            if (*c >= 'a' && *c <= 'z') Fail("a DOOM 2 name is not upper-cased", pair.wad2);
        // Both names are words of the file, the DOOM 2 one folded.
        if (text.find(pair.wad1) == std::string::npos)
            Fail("a DOOM 1 name not in the file", pair.wad1);
        if (folded.find(pair.wad2) == std::string::npos)
            Fail("a DOOM 2 name not in the file", pair.wad2);
    }
    return count;
}

// The converters look names up through the table's hash index: for any
// 8-byte field it must find the pair that FindName finds (the first in table
// order, names whole and case-blind), and a rename must write that pair's new
// name NUL-filled.
void CheckIndexField(const MappingStruct* table, const NameIndex& index, const char field[8]) {
    char name[9];
    TakeName(field, name);
    const MappingStruct* want = name[0] != '\0' ? FindName(table, name) : nullptr;
    const MappingStruct* got = FindField(index, field);
    if (got != want) Fail("the index and FindName disagree on a name", name);
    char renamed[8];
    std::memcpy(renamed, field, sizeof renamed);
    if (PatchName(renamed, index) != want) Fail("PatchName found another pair", name);
    char expected[9];
    TakeName(want ? want->wad2 : field, expected);
    if (want ? std::memcmp(renamed, expected, 8) != 0 : std::memcmp(renamed, field, 8) != 0)
        Fail("PatchName wrote the wrong bytes", name);
}

void CheckIndex(const MappingStruct* table, const NameIndex& index, const std::string& text) {
    for (int i = 0; table[i].wad1[0] != '\0'; ++i) {
        char field[8] = {};
        std::memcpy(field, table[i].wad1, strnlen(table[i].wad1, 8));
        CheckIndexField(table, index, field);
        for (char& c : field)  // the same name in the other letter case
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
        CheckIndexField(table, index, field);
    }
    // Fields cut from the file itself: names near the table's, unpadded ones.
    for (std::size_t at = 0; at + 8 <= text.size() && at < 8 * 64; at += 8)
        CheckIndexField(table, index, text.data() + at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Made on the first input: with -fork the parent runs none, and it ends
    // without removing what it made.
    if (g_path.empty()) g_path = ScratchDir() + "/fuzz.map";
    WriteWhole(g_path, data, size);
    const int free_fd = LowestFreeFd();
    static MappingStruct before[kTableSlots];
    std::memcpy(before, ChgWord, sizeof before);

    CapturedStdout out;
    out.Begin();
    int status = LoadMapfile(g_path.c_str());
    std::string printed = out.End();

    if (LowestFreeFd() != free_fd) Fail("the map file was left open");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t end_of_text = text.find('\x1a');
    const bool nul_in_text = text.substr(0, end_of_text).find('\0') != std::string::npos;
    if (status == 1) {
        if (printed.find("\r\nError:  ") == std::string::npos)
            Fail("status 1 without an error line", printed);
        if (size == 0) {
            if (std::memcmp(before, ChgWord, sizeof before) != 0)
                Fail("a refused empty file changed the tables");
            return 0;
        }
        if (!nul_in_text) Fail("a readable text without NUL was refused", printed);
        static const MappingStruct kCleared[kTableSlots] = {};
        if (std::memcmp(ChgWord, kCleared, sizeof kCleared) != 0 ||
            std::memcmp(ChgDir, kCleared, sizeof kCleared) != 0)
            Fail("a refused file left pairs in the tables");
        return 0;
    }
    if (status != 0) Fail("status neither 0 nor 1");
    if (size == 0) Fail("an empty file was accepted");
    const std::string loaded = "loading map file:  " + g_path + "\r\n";
    if (printed.compare(0, loaded.size(), loaded) != 0)
        Fail("unexpected output on success", printed);
    const std::string warned = printed.substr(loaded.size());

    std::string folded = text;
    for (char& c : folded) c = Fold(c);
    int words = CheckTable(ChgWord, "texture table", text, folded);
    int dirs = CheckTable(ChgDir, "lump table", text, folded);
    // After the loading line only the warning of a full table, naming that
    // table and a word of the file.
    if (!warned.empty()) {
        const std::string head = "\r\nWarning: map file " + g_path + " fills the ";
        const std::string tail = " and every pair after it are not read\r\n";
        const char* table = words == kMaxPairs ? "texture and flat" : "lump name";
        const std::string said = head + table + " table (499 pairs, the most it holds): ";
        if ((words < kMaxPairs && dirs < kMaxPairs) || warned.compare(0, said.size(), said) != 0 ||
            warned.size() <= said.size() + tail.size() ||
            warned.compare(warned.size() - tail.size(), tail.size(), tail) != 0)
            Fail("unexpected output on success", printed);
        const std::string name =
            warned.substr(said.size(), warned.size() - said.size() - tail.size());
        if (name.size() > 8 || text.find(name) == std::string::npos || name[0] == '[')
            Fail("the full-table warning names no unread word of the file", name);
    }
    CheckIndex(ChgWord, ChgWordIndex, text);
    CheckIndex(ChgDir, ChgDirIndex, text);
    // Reading stops early only when a table is full; otherwise a NUL in the
    // text must have been seen and refused.
    if (nul_in_text && words < kMaxPairs && dirs < kMaxPairs)
        Fail("a NUL byte in the text was accepted");
    return 0;
}
