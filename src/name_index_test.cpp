// The hash index against the plain table scan it stands in for.
#include "name_index.h"
#include "name_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The index must find exactly the pair the table scan finds, for names as they
// lie in 8-byte fields: cut at the first NUL, folded, whole, first match.
TEST(NameIndexTest, FindsWhatTheScanFinds) {
    MappingStruct table[] = {
        {"startan1", "FIRST"}, {"STARTAN1", "SECOND"}, {"ST", "PREFIX"}, {"\xe9t\xe9", "HIGH"},
        {"ABCDEFGH", "EIGHT"}, {"a[z`{@", "EDGES"},    {"ST", "AGAIN"},  {"", ""}};
    NameIndex index;
    BuildIndex(table, &index);
    struct FieldCase {
        const char* name;
        char field[kNameSize];  // as on disk, bytes after a NUL included
    };
    const FieldCase cases[] = {
        {"exact", {'S', 'T', 'A', 'R', 'T', 'A', 'N', '1'}},
        {"mixed case", {'s', 'T', 'a', 'R', 't', 'A', 'n', '1'}},
        {"shorter", {'S', 'T', 'A', 'R', 'T', 'A', 'N'}},
        {"prefix of a pair", {'S'}},
        {"junk after the NUL", {'S', 'T', '\0', 'X', 'Y', 'Z', '1', '2'}},
        {"eight, no NUL", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
        {"seven of eight", {'A', 'B', 'C', 'D', 'E', 'F', 'G'}},
        {"high bytes match as they are", {'\xe9', 'T', '\xe9'}},
        {"high bytes are not folded", {'\xc9', 't', '\xc9'}},
        {"only a-z fold", {'A', '[', 'Z', '@', '[', '@'}},
        {"the same, as written", {'a', '[', 'z', '`', '{', '@'}},
        {"empty", {}},
        {"empty with junk", {'\0', 'S', 'T'}},
        {"not in the table", {'N', 'O', 'N', 'E'}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        char name[kNameSize + 1];
        TakeName(c.field, name);
        EXPECT_EQ(FindName(table, name), FindField(index, c.field));
    }
}

// A field holding name, NUL-filled, with tail written over its last bytes.
struct Field {
    char bytes[kNameSize] = {};
};

Field MakeField(const char* name, const char* tail = "") {
    Field f;
    std::memcpy(f.bytes, name, std::min(std::strlen(name), std::size_t{kNameSize}));
    std::size_t n = std::strlen(tail);
    std::memcpy(f.bytes + kNameSize - n, tail, n);
    return f;
}

std::size_t MemoSlot(const Field& f) {
    uint64_t raw;
    std::memcpy(&raw, f.bytes, sizeof raw);
    return static_cast<std::size_t>((raw * 0x9E3779B97F4A7C15ull) >> (64 - NameMemo::kBits));
}

// The memo must answer what the index answers, also for a slot two fields
// share, for fields alike up to their NUL, and once the index is built again
// over another table.
TEST(NameIndexTest, MemoAnswersWhatTheIndexAnswers) {
    MappingStruct first[] = {{"STARTAN1", "ONE"}, {"ST", "TWO"}, {"", ""}};
    MappingStruct second[] = {{"ST", "THREE"}, {"NUKAGE1", "FOUR"}, {"", ""}};
    NameIndex index;
    BuildIndex(first, &index);
    static NameMemo memo;
    ReadyMemo(index, &memo);

    // A field that shares STARTAN1's slot, found by trying names in turn.
    Field hit = MakeField("startan1");
    Field rival;
    for (int i = 0;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "R%d", i);
        rival = MakeField(name);
        if (MemoSlot(rival) == MemoSlot(hit)) break;
    }
    const Field fields[] = {hit,
                            rival,
                            hit,
                            MakeField("ST"),
                            MakeField("ST", "X"),
                            MakeField("ST", "X"),
                            MakeField("NUKAGE1"),
                            MakeField(""),
                            MakeField("", "ST"),
                            rival,
                            hit};
    for (const MappingStruct* table : {first, second}) {
        SCOPED_TRACE(table == first ? "first table" : "built again over the second");
        if (table == second) {
            BuildIndex(second, &index);
            ReadyMemo(index, &memo);
        }
        for (const Field& f : fields) {
            char name[kNameSize + 1];
            TakeName(f.bytes, name);
            SCOPED_TRACE(name);
            EXPECT_EQ(FindField(index, f.bytes), FindFieldMemo(index, f.bytes, &memo));
            EXPECT_EQ(FindName(table, name), FindFieldMemo(index, f.bytes, &memo));
        }
    }
}

}  // namespace
