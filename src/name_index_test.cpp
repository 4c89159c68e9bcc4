// The hash index against the plain table scan it stands in for.
#include "name_index.h"

#include <gtest/gtest.h>

namespace {

// The index must find exactly the pair the table scan finds, for names as they
// lie in 8-byte fields: cut at the first NUL, folded, whole, first match.
TEST(NameIndexTest, FindsWhatTheScanFinds) {
    MappingStruct table[] = {{"startan1", "FIRST"}, {"STARTAN1", "SECOND"}, {"ST", "PREFIX"},
                             {"\xe9t\xe9", "HIGH"}, {"ABCDEFGH", "EIGHT"}, {"a[z`{@", "EDGES"},
                             {"ST", "AGAIN"},      {"", ""}};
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

}  // namespace
