#include "name_map.h"

#include "name_index.h"
#include "platform.h"

#include <cstdio>
#include <cstring>

MappingStruct ChgWord[kTableSlots];
MappingStruct ChgDir[kTableSlots];

namespace {

constexpr int kCtrlZ = 0x1a;  // DOS end of text

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads map-file tokens: white-space separated, at most 8 characters, the
// rest of a longer run being the next token. Ctrl-Z ends the text. A NUL
// byte ends it too and marks the file as no text: a name can hold no NUL, and
// one would cut a token short or leave it empty, and an empty first name is
// the table's end mark.
struct TokenReader {
    DiskFile* file;
    bool ended = false;
    bool failed = false;
    bool holds_nul = false;
    unsigned char chunk[4096] = {};
    std::ptrdiff_t used = 0;
    std::ptrdiff_t filled = 0;

    int Next() {
        if (ended) return EOF;
        if (used == filled) {
            filled = ReadNext(file, chunk, sizeof chunk);
            used = 0;
            if (filled <= 0) {
                failed = filled < 0;
                filled = 0;
                ended = true;
                return EOF;
            }
        }
        int c = chunk[used++];
        if (c == kCtrlZ || c == '\0') {
            if (c == '\0') holds_nul = true;
            ended = true;
            return EOF;
        }
        return c;
    }

    // True when a token was read into out.
    bool Read(char out[kNameSize + 1]) {
        int c = Next();
        while (c != EOF && IsBlank(c)) c = Next();
        if (c == EOF) return false;
        int n = 0;
        for (;;) {
            out[n++] = static_cast<char>(c);
            if (n == kNameSize) break;
            c = Next();
            if (c == EOF || IsBlank(c)) break;
        }
        // Clear the whole rest: a shorter token must not keep the tail of a
        // longer one, which would otherwise sit in the tables after its NUL.
        for (int k = n; k <= kNameSize; ++k) out[k] = '\0';
        return true;
    }
};

// The first name of the first mapping pair the reader has not reached, or
// "" when only section headers or a lone token are left. Looks past the end
// of what is loaded only to name it: a NUL there leaves the load as it was.
// False when a read failed, as the warning it names would then be missing.
bool FirstPairLeft(TokenReader* reader, char name[kNameSize + 1]) {
    TokenReader past = *reader;
    char partner[kNameSize + 1];
    while (past.Read(name) && past.Read(partner))
        if (name[0] != '[') return true;
    name[0] = '\0';
    return !past.failed;
}

}  // namespace

int ClassifySection(const char* token) {
    static const char* const kWordSections[] = {"[textur1", "[floor1"};
    static const char* const kDirSections[] = {"[level1", "[patch1", "[music1", "[sound1",
                                               "[demo1"};
    for (const char* s : kWordSections)
        if (NamesEqual(token, s)) return 0;
    for (const char* s : kDirSections)
        if (NamesEqual(token, s)) return 1;
    return -1;
}

int LoadMapfile(const char* filename) {
    DiskFile file;
    bool opened = OpenDiskFile(filename, FileMode::kRead, &file);
    int first = opened ? PeekFirstByte(&file) : -1;
    if (first < 0) {
        if (opened) CloseDiskFile(&file);
        // Opened but unreadable is neither of the two the line names.
        if (first == -2)
            PrintFileError(filename);
        else
            std::printf("\r\nError:  Cannot open %s or empty file\r\n", filename);
        return 1;
    }
    std::printf("loading map file:  %s\r\n", filename);

    std::memset(ChgWord, 0, sizeof ChgWord);
    std::memset(ChgDir, 0, sizeof ChgDir);
    MappingStruct* tables[2] = {ChgWord, ChgDir};
    int counts[2] = {0, 0};
    int DirType = 0;

    TokenReader reader{&file};
    char Text1[kNameSize + 1];
    char Text2[kNameSize + 1];
    while (!reader.ended && counts[0] < kMaxPairs && counts[1] < kMaxPairs) {
        if (!reader.Read(Text1) || !reader.Read(Text2)) break;
        if (Text1[0] == '[') {
            int section = ClassifySection(Text1);
            if (section >= 0) DirType = section;
            continue;
        }
        MappingStruct& pair = tables[DirType][counts[DirType]++];
        std::memcpy(pair.wad1, Text1, sizeof Text1);
        for (int i = 0; i <= kNameSize; ++i) pair.wad2[i] = FoldAscii(Text2[i]);
    }
    // A full table stops the loading; a pair after it is lost without a
    // word otherwise, and a texture it would have renamed stops the engine.
    char left_out[kNameSize + 1] = "";
    if ((counts[0] == kMaxPairs || counts[1] == kMaxPairs) && !reader.failed &&
        !FirstPairLeft(&reader, left_out))
        reader.failed = true;
    if (reader.failed) PrintFileError(filename);  // before the close, whose result is not told
    CloseDiskFile(&file);
    if (reader.failed || reader.holds_nul) {
        std::memset(ChgWord, 0, sizeof ChgWord);
        std::memset(ChgDir, 0, sizeof ChgDir);
    }
    // The slot after each table's last pair is already the empty terminator:
    // the tables were cleared and no more than 499 pairs go into 500 slots.
    BuildIndex(ChgWord, &ChgWordIndex);
    BuildIndex(ChgDir, &ChgDirIndex);
    if (reader.failed) return 1;
    if (reader.holds_nul) {
        std::printf("\r\nError:  Map file %s is not text: it holds a NUL byte\r\n", filename);
        return 1;
    }
    if (left_out[0] != '\0')
        std::printf(
            "\r\nWarning: map file %s fills the %s table (499 pairs, the most it holds): "
            "%s and every pair after it are not read\r\n",
            filename, counts[0] == kMaxPairs ? "texture and flat" : "lump name", left_out);
    return 0;
}

const MappingStruct* FindName(const MappingStruct* table, const char* name) {
    for (; table->wad1[0] != '\0'; ++table)
        if (NamesEqual(name, table->wad1)) return table;
    return nullptr;
}
