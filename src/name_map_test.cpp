// The map-file reader: tokens, sections, limits, as the tables come out.
#include "name_map.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Stops at the first empty wad1, as FindName does, so the tests see just the pairs a lookup can
// reach. A pair lying behind a premature terminator would show up as missing.
Pairs TableOf(const MappingStruct* table) {
    Pairs pairs;
    for (; table->wad1[0] != '\0'; ++table) pairs.emplace_back(table->wad1, table->wad2);
    return pairs;
}

// One map text with the two tables and the console warning it must give. Leaving full empty means
// that no warning may be printed at all.
struct LoadCase {
    const char* name;
    Bytes text;
    Pairs word;
    Pairs dir;
    const char* full = "";  // the full table's words and the first name left out, if any
};

// Numbers run from 0, so with n at 600 the pairs T0 to T498 fill the table and T499 is the first
// one left out, the name the warning must give.
std::string ManyPairs(int n, const char* prefix) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += std::string(prefix) + std::to_string(i) + " NEW" + std::to_string(i) + "\r\n";
    return text;
}

// Must number and spell its names as ManyPairs does. NEW is in capitals because the new names are
// upper-cased at load and the tables are compared byte for byte.
Pairs NumberedPairs(int n, const char* prefix) {
    Pairs pairs;
    for (int i = 0; i < n; ++i)
        pairs.emplace_back(std::string(prefix) + std::to_string(i), "NEW" + std::to_string(i));
    return pairs;
}

TEST(NameMapTest, LoadsTablesFromMapFiles) {
    // The header cases turn on the 8-character token limit. "[textur1]" has nine characters, so it
    // splits into "[textur1" and "]", which serves as the header's partner, and the next pair is A
    // B. "[floor1]" has exactly eight and stays whole: it matches no section, takes A as its
    // partner, and B C becomes the pair while D is left alone. The "x" after many headers is there
    // just to be that partner.
    const LoadCase cases[] = {
        {"pairs before any header go to textures",
         "STARTAN1 STARTAN3\r\nfloor4_1 flat1\r\n",
         {{"STARTAN1", "STARTAN3"}, {"floor4_1", "FLAT1"}},
         {}},
        {"sections switch tables, headers in any case",
         "[LEVEL1 ]\r\nE1M1 MAP01\r\n[Textur1 ]\r\nA B\r\n[music1 x\r\nd_e1m1 d_runnin\r\n",
         {{"A", "B"}},
         {{"E1M1", "MAP01"}, {"d_e1m1", "D_RUNNIN"}}},
        {"every section name",
         "[patch1 x P1 Q1 [sound1 x S1 T1 [demo1 x D1 E1 [floor1 x F1 G1",
         {{"F1", "G1"}},
         {{"P1", "Q1"}, {"S1", "T1"}, {"D1", "E1"}}},
        {"[textur1] splits off its bracket",
         "[level1 x\r\n[textur1]\r\nA B\r\nC D\r\n",
         {{"A", "B"}, {"C", "D"}},
         {}},
        {"[floor1] is one unknown token and shifts the pairs",
         "[level1 x\r\n[floor1]\r\nA B\r\nC D\r\n",
         {},
         {{"B", "C"}}},
        {"[demo1] keeps its bracket too", "[demo1]\r\nA B\r\nC D\r\n", {{"B", "C"}}, {}},
        {"an unknown header keeps the table",
         "[level1 x A B [other y C D",
         {},
         {{"A", "B"}, {"C", "D"}}},
        {"a header alone on its line takes the next token",
         "[level1\r\nE1M1 MAP01\r\nE1M2 MAP02\r\n",
         {},
         {{"MAP01", "E1M2"}}},
        {"two headers in a row form one pair", "[level1 [textur1 A B", {}, {{"A", "B"}}},
        {"runs longer than 8 split", "ABCDEFGHIJK XY\r\n", {{"ABCDEFGH", "IJK"}}, {}},
        {"exactly 8 and 9 characters",
         "ABCDEFGH 12345678 ABCDEFGHI J",
         {{"ABCDEFGH", "12345678"}, {"ABCDEFGH", "I"}},
         {}},
        {"all blanks separate tokens",
         "A\tB\vC\fD\rE F\n",
         {{"A", "B"}, {"C", "D"}, {"E", "F"}},
         {}},
        {"a pair may span lines", "A\r\n\r\nB C\r\nD", {{"A", "B"}, {"C", "D"}}, {}},
        {"Ctrl-Z ends the text",
         "A B\r\n\x1a"
         "C D\r\n",
         {{"A", "B"}},
         {}},
        {"Ctrl-Z inside a token ends it",
         "A BB\x1a"
         "CC D",
         {{"A", "BB"}},
         {}},
        {"an odd last token is ignored", "A B C", {{"A", "B"}}, {}},
        {"only blanks", " \r\n\t\r\n", {}, {}},
        {"Ctrl-Z first",
         "\x1a"
         "A B",
         {},
         {}},
        {"high bytes are ordinary and never folded",
         "\xe9t\xe9 \xe9t\xe9x",
         {{"\xe9t\xe9", "\xe9T\xe9X"}},
         {}},
        {"600 pairs keep 499 and stop reading",
         ManyPairs(600, "T") + "[level1 x E1M1 MAP01",
         NumberedPairs(499, "T"),
         {},
         "texture and flat table (499 pairs, the most it holds): T499"},
        {"a full lump table stops the texture table too",
         "[level1 x " + ManyPairs(499, "L") + "[textur1 x A B",
         {},
         NumberedPairs(499, "L"),
         "lump name table (499 pairs, the most it holds): A"},
        {"499 pairs and nothing after them", ManyPairs(499, "T"), NumberedPairs(499, "T"), {}},
    };
    // The tables are globals, so each case loads over what the one before it left. Pairs that
    // survived from an earlier load would show up as extra or wrong entries in the comparisons
    // below.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "test.map", c.text);
        testing::internal::CaptureStdout();
        ASSERT_EQ(0, LoadMapfile((dir / "test.map").c_str()));
        // The whole output is compared, not searched, so a case without full also proves that no
        // warning came out. That is the point of the case with exactly 499 pairs: the table is
        // full, but nothing was lost.
        std::string said = "loading map file:  " + (dir / "test.map") + "\r\n";
        if (*c.full)
            said += "\r\nWarning: map file " + (dir / "test.map") + " fills the " + c.full +
                    " and every pair after it are not read\r\n";
        EXPECT_EQ(said, testing::internal::GetCapturedStdout());
        // Old names must keep the case of the map file while new names come out in capitals:
        // "floor4_1 flat1" loads as floor4_1 and FLAT1.
        EXPECT_EQ(c.word, TableOf(ChgWord));
        EXPECT_EQ(c.dir, TableOf(ChgDir));
    }
}

// A file that fails at its first byte must leave the tables of the last good load alone, because
// LoadMapfile returns before it clears them. Failures later in the file do empty the tables and
// are not tried here.
TEST(NameMapTest, RefusesMissingEmptyAndUnreadableFiles) {
    TempDir dir;
    WriteFile(dir / "empty.map", "");
    WriteFile(dir / "good.map", "A B");
    // The last name is the directory itself. It must get the same line as a missing or empty file,
    // not the PrintFileError output that LoadMapfile gives when PeekFirstByte returns -2.
    const std::string names[] = {dir / "missing.map", dir / "empty.map", dir.path()};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(0, LoadMapfile((dir / "good.map").c_str()));  // tables not cleared by a failure
        // Capturing starts after the good load, so its loading line stays out of the text compared
        // below.
        testing::internal::CaptureStdout();
        EXPECT_EQ(1, LoadMapfile(name.c_str()));
        EXPECT_EQ("\r\nError:  Cannot open " + name + " or empty file\r\n",
                  testing::internal::GetCapturedStdout());
        EXPECT_EQ((Pairs{{"A", "B"}}), TableOf(ChgWord));
    }
}

TEST(NameMapTest, ClassifiesSectionHeaders) {
    // Headers match as whole tokens in any case, so a closing bracket is enough to make one
    // unknown: "[floor1" selects table 0, but "[floor1]" gives -1.
    const std::pair<const char*, int> cases[] = {{"[textur1", 0}, {"[FLOOR1", 0},   {"[Level1", 1},
                                                 {"[patch1", 1},  {"[MUSIC1", 1},   {"[sound1", 1},
                                                 {"[demo1", 1},   {"[floor1]", -1}, {"[demo1]", -1},
                                                 {"[level", -1},  {"[textur2", -1}};
    for (const auto& [token, want] : cases) {
        SCOPED_TRACE(token);
        EXPECT_EQ(want, ClassifySection(token));
    }
}

TEST(NameMapTest, LookupIsWholeNameCaseInsensitiveFirstMatch) {
    // The first two names are equal once folded, so finding FIRST proves that table order decides.
    // ST is a prefix of both and must neither match STARTAN nor be found by S.
    MappingStruct table[] = {{"startan1", "FIRST"},
                             {"STARTAN1", "SECOND"},
                             {"ST", "PREFIX"},
                             {"\xe9", "HIGH"},
                             {"", ""}};
    struct FindCase {
        const char* name;
        const char* want;  // wad2 of the pair found, or nullptr
    };
    // STARTAN10 has nine characters and must miss: FindName compares the full string and does not
    // cut it to eight. The bytes \xe9 and \xc9 differ by 0x20, just as 'a' and 'A' do, yet must
    // stay different because folding stops at ASCII letters.
    const FindCase cases[] = {{"STARTAN1", "FIRST"},  {"StArTaN1", "FIRST"}, {"STARTAN", nullptr},
                              {"STARTAN10", nullptr}, {"S", nullptr},        {"st", "PREFIX"},
                              {"\xe9", "HIGH"},       {"\xc9", nullptr}};
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MappingStruct* found = FindName(table, c.name);
        // When a pair is expected but none is found, "(none)" stands in for wad2, so the check
        // fails with a readable text instead of following a null pointer.
        if (c.want == nullptr)
            EXPECT_EQ(nullptr, found);
        else
            EXPECT_STREQ(c.want, found ? found->wad2 : "(none)");
    }
}

// The hand-made messages must be the bytes printf made of the two formats.
TEST(NameMapTest, FormatsRenamesAsPrintfDid) {
    // The pairs cover both ends of the padding: A and B need seven spaces each, while startan1 and
    // STARTAN3 fill their columns and need none. The high-byte pair shows that width is counted in
    // bytes.
    const MappingStruct pairs[] = {
        {"A", "B"},        {"startan1", "STARTAN3"},    {"e1m1", "MAP01"},
        {"ABCDEFGH", "X"}, {"\xe9t\xe9", "\xe9T\xe9X"}, {"D_E1M1", "D_RUNNIN"}};
    for (const MappingStruct& pair : pairs) {
        SCOPED_TRACE(pair.wad1);
        char want[64];
        // Forty bytes hold the longer message, 39 bytes, because FormatRename adds no NUL. The
        // strings below are therefore built from a pointer and a length.
        char got[kRenameMessageSize];
        int n = std::snprintf(want, sizeof want, "\rconverting...   %8s --> %-8s", pair.wad1,
                              pair.wad2);
        EXPECT_EQ(std::string(want, static_cast<std::size_t>(n)),
                  std::string(got, FormatRename(got, pair, PatchMessage::kProgress)));
        // The index stores progress messages in rows of this fixed size, so the length must be 38
        // for every pair, however short its names.
        EXPECT_EQ(kProgressMessageSize, static_cast<std::size_t>(n));
        n = std::snprintf(want, sizeof want, "converting...   %8s --> %-8s\r\n", pair.wad1,
                          pair.wad2);
        EXPECT_EQ(std::string(want, static_cast<std::size_t>(n)),
                  std::string(got, FormatRename(got, pair, PatchMessage::kOwnLine)));
    }
}

}  // namespace
