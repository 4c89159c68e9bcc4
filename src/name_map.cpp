#include "name_map.h"

#include <cstring>

MappingStruct ChgWord[kTableSlots];
MappingStruct ChgDir[kTableSlots];
NameIndex ChgWordIndex;
NameIndex ChgDirIndex;

namespace {

constexpr int kCtrlZ = 0x1a;  // DOS end of text

char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads map-file tokens: white-space separated, at most 8 characters, the
// rest of a longer run being the next token. Ctrl-Z ends the text.
struct TokenReader {
    std::FILE* file;
    bool ended = false;
    bool failed = false;

    int Next() {
        if (ended) return EOF;
        int c = std::getc(file);
        if (c == EOF || c == kCtrlZ) {
            if (c == EOF && std::ferror(file)) failed = true;
            ended = true;
            return EOF;
        }
        return c;
    }

    // True when a token was read into out.
    bool Read(char out[9]) {
        int c = Next();
        while (c != EOF && IsBlank(c)) c = Next();
        if (c == EOF) return false;
        int n = 0;
        for (;;) {
            out[n++] = static_cast<char>(c);
            if (n == 8) break;
            c = Next();
            if (c == EOF || IsBlank(c)) break;
        }
        out[n] = '\0';
        return true;
    }
};

}  // namespace

bool NamesEqual(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
        if (*a == '\0') return true;
    }
}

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

void TakeName(const char* field, char buf[9]) {
    int i = 0;
    for (; i < 8 && field[i] != '\0'; ++i) buf[i] = field[i];
    for (; i < 9; ++i) buf[i] = '\0';
}

int LoadMapfile(const char* filename) {
    std::FILE* file = std::fopen(filename, "rb");
    int first = file ? std::getc(file) : EOF;
    if (first == EOF) {
        if (file) std::fclose(file);
        std::printf("\r\nError:  Cannot open %s or empty file\r\n", filename);
        return 1;
    }
    std::ungetc(first, file);
    std::printf("loading map file:  %s\r\n", filename);

    std::memset(ChgWord, 0, sizeof ChgWord);
    std::memset(ChgDir, 0, sizeof ChgDir);
    MappingStruct* tables[2] = {ChgWord, ChgDir};
    int counts[2] = {0, 0};
    int DirType = 0;

    TokenReader reader{file};
    char Text1[9];
    char Text2[9];
    while (!reader.ended && counts[0] < kMaxPairs && counts[1] < kMaxPairs) {
        if (!reader.Read(Text1) || !reader.Read(Text2)) break;
        if (Text1[0] == '[') {
            int section = ClassifySection(Text1);
            if (section >= 0) DirType = section;
            continue;
        }
        MappingStruct& pair = tables[DirType][counts[DirType]++];
        std::memcpy(pair.wad1, Text1, sizeof Text1);
        for (int i = 0; i < 9; ++i) pair.wad2[i] = FoldAscii(Text2[i]);
    }
    std::fclose(file);
    if (reader.failed) {
        std::memset(ChgWord, 0, sizeof ChgWord);
        std::memset(ChgDir, 0, sizeof ChgDir);
    }
    // The slot after each table's last pair is already the empty terminator:
    // the tables were cleared and no more than 499 pairs go into 500 slots.
    BuildIndex(ChgWord, &ChgWordIndex);
    BuildIndex(ChgDir, &ChgDirIndex);
    if (reader.failed) {
        std::printf("\r\nError:  Cannot read %s\r\n", filename);
        return 1;
    }
    return 0;
}

const MappingStruct* FindName(const MappingStruct* table, const char* name) {
    for (; table->wad1[0] != '\0'; ++table)
        if (NamesEqual(name, table->wad1)) return table;
    return nullptr;
}

uint64_t FoldedKey(const char field[8]) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = kOnes * 0x80;
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i) x |= uint64_t{static_cast<unsigned char>(field[i])} << (8 * i);
    // The high bit of the first NUL byte: keep only the bytes before it.
    uint64_t nul = (x - kOnes) & ~x & kHigh;
    if (nul != 0) x &= ((nul & (~nul + 1)) >> 7) - 1;
    // Each byte from 'a' to 'z' (and no high byte) loses its 0x20 bit.
    uint64_t low7 = x & ~kHigh;
    uint64_t from_a = low7 + kOnes * (0x80 - 'a');
    uint64_t past_z = low7 + kOnes * (0x80 - 'z' - 1);
    return x - (((from_a & ~past_z & ~x) & kHigh) >> 2);
}

namespace {

constexpr std::size_t kSlotMask = NameIndex::kSlots - 1;

std::size_t SlotOf(uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 53) & kSlotMask;  // top 11 bits
}

}  // namespace

void BuildIndex(const MappingStruct* table, NameIndex* index) {
    static_assert(NameIndex::kSlots == 1 << 11 && NameIndex::kSlots > kMaxPairs);
    index->table = table;
    std::memset(index->key, 0, sizeof index->key);
    for (int16_t i = 0; table[i].wad1[0] != '\0'; ++i) {
        uint64_t key = FoldedKey(table[i].wad1);
        std::size_t s = SlotOf(key);
        while (index->key[s] != 0 && index->key[s] != key) s = (s + 1) & kSlotMask;
        if (index->key[s] == 0) {  // a later pair with the same name is never found
            index->key[s] = key;
            index->pair[s] = i;
        }
    }
}

const MappingStruct* FindField(const NameIndex& index, const char field[8]) {
    uint64_t key = FoldedKey(field);
    if (key == 0) return nullptr;
    for (std::size_t s = SlotOf(key);; s = (s + 1) & kSlotMask) {
        if (index.key[s] == key) return &index.table[index.pair[s]];
        if (index.key[s] == 0) return nullptr;
    }
}

int PatchName(std::FILE* wad, char buf[9], const NameIndex& index, long back, long forward,
              PatchMessage message) {
    const MappingStruct* pair = FindField(index, buf);
    if (!pair) return 0;
    TakeName(pair->wad2, buf);
    if (std::fseek(wad, -back, SEEK_CUR) != 0 || std::fwrite(buf, 1, 8, wad) != 8) return 1;
    if (forward != 0 && std::fseek(wad, forward, SEEK_CUR) != 0) return 1;
    if (message == PatchMessage::kOwnLine)
        std::printf("converting...   %8s --> %-8s\r\n", pair->wad1, buf);
    else
        std::printf("\rconverting...   %8s --> %-8s", pair->wad1, buf);
    return 0;
}
