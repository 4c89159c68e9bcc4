// -t: the merge of a PWAD's own texture lists with an IWAD's, the check of
// every name a DOOM 2 engine looks up, and the warning without -t, through
// the real binary on small hand-made WADs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iwad_fixture.h"
#include "support.h"
#include "wad_reader.h"

namespace {

// A level whose sidedefs use names, then the lumps given.
Bytes Pwad(const std::vector<Bytes>& textures, const std::vector<LumpSpec>& more,
           const Bytes& floor = "FLAT1") {
    // One sidedef record goes in per name, back to back, with the name in the third of its three
    // texture places and "-" in the other two. Four names such as STARTAN3, NOPE, nope and "-"
    // make a SIDEDEFS lump of four records, so the counts in the tool's messages can be worked out
    // from this list.
    Bytes sides;
    for (const Bytes& t : textures) sides += SideDefRecord("-", "-", t);
    // The level takes directory entries 0 to 2, so the first lump a test adds is entry 3. The
    // tables of expected renames count on this: in F_START, MYFLAT, F_END the start marker is
    // entry 3 and the end marker entry 5. A lump added to the level here would shift those
    // numbers.
    std::vector<LumpSpec> lumps = {
        {"MAP01", ""}, {"SIDEDEFS", sides}, {"SECTORS", SectorRecord(floor, "F_SKY1")}};
    // The added lumps keep their order and follow the level directly, because the marker and
    // texture list cases depend on which lump comes before which.
    lumps.insert(lumps.end(), more.begin(), more.end());
    return BuildPwad(lumps);
}

using wad_reader::Entry;
using wad_reader::I16;
using wad_reader::I32;
using wad_reader::NameAt;

// A WAD read back: every entry in order.
struct Wad {
    // Directory order, with repeated names kept as separate entries, so tests can compare
    // positions and count duplicates.
    std::vector<Entry> entries;
    // The whole file, header included: an entry's start is an offset from the file's first byte
    // and can be used on this string as it stands.
    Bytes data;
    // Searches from the end of the directory, so of several lumps with one name the last is
    // returned, which is also the one the engine takes. The name is compared exactly, case
    // included, and the bytes come back as a copy.
    Bytes Lump(const Bytes& name) const {
        for (auto e = entries.rbegin(); e != entries.rend(); ++e)
            if (e->name == name)
                return data.substr(static_cast<size_t>(e->start), static_cast<size_t>(e->length));
        // A missing lump and an empty one look the same to the caller. A test that must tell them
        // apart has to look through the entries instead.
        return "";
    }
};

// Reads a whole WAD image into entries and bytes. A directory that cannot be read marks the test
// as failed but does not stop it, so the caller goes on with whatever entries were filled in by
// then.
Wad ReadWad(const Bytes& data) {
    // The bytes are copied into the result, so a Wad stays usable after the string it was read
    // from is gone, as in the calls that pass the result of ReadFile directly.
    Wad w{{}, data};
    EXPECT_TRUE(wad_reader::ReadDirectory(data, &w.entries)) << "a directory outside the file";
    return w;
}

// One record of a TEXTURE1 or TEXTURE2 lump, both taken apart and as raw bytes: the parts serve
// checks on names and patch numbers, the raw bytes serve checks that a record was carried over
// unchanged.
struct Texture {
    Bytes name;
    int width;
    // Numbers into the PNAMES lump that belongs to the same list, in the order the record gives
    // them. They mean nothing next to another PNAMES: the same patch can be 0 in the input and 4
    // after the merge.
    std::vector<int> patches;
    // The record from its name to the end of its last patch. Two records with equal raw bytes
    // agree in name, size, patch places and patch numbers.
    Bytes raw;
};
// Follows the lump's own offset table rather than assuming the records lie one after another. The
// count stands at byte 0 and the offsets from byte 4 on, each measured from the start of the lump.
// It is meant for lumps the tool or the helpers wrote: the offsets and counts are used as found.
std::vector<Texture> Textures(const Bytes& lump) {
    std::vector<Texture> out;
    for (int64_t i = 0; i < I32(lump, 0); ++i) {
        // The offset of record i is the four-byte number at 4 + 4 * i. In a lump of two textures
        // the offsets stand at bytes 4 and 8, and the first record can begin at byte 12.
        size_t at = static_cast<size_t>(I32(lump, static_cast<size_t>(4 + 4 * i)));
        Texture t{NameAt(lump, at), I16(lump, at + 12), {}, ""};
        // The patch count closes the 22-byte head of the record, and the patch entries follow it
        // directly, so this number also decides how long the record is.
        int n = I16(lump, at + 20);
        // Patch k starts at 22 + 10 * k, and its PNAMES number comes after two 16-bit offsets,
        // hence the further 4. The second patch's number is thus at byte 36 of the record.
        for (int k = 0; k < n; ++k)
            t.patches.push_back(I16(lump, at + 22 + 10 * static_cast<size_t>(k) + 4));
        // The length follows from the patch count: 32 bytes for one patch, 42 for two. The slice
        // stops at the record's own end, so the bytes of the next record cannot slip into a
        // comparison.
        t.raw = lump.substr(at, 22 + 10 * static_cast<size_t>(n));
        out.push_back(t);
    }
    return out;
}
// Reads the names in number order, so that the position in the result is the patch number a
// texture record uses. The names are 8 bytes each after a 4-byte count, which puts name 2 at byte
// 20.
std::vector<Bytes> Pnames(const Bytes& lump) {
    std::vector<Bytes> out;
    for (int64_t i = 0; i < I32(lump, 0); ++i)
        out.push_back(NameAt(lump, static_cast<size_t>(4 + 8 * i)));
    return out;
}

// A level with lumps after it, run with -t: what -t prints and does.
struct RangeCase {
    // Names the case in a failure message through SCOPED_TRACE.
    const char* what;
    std::vector<LumpSpec> lumps;  // after the level
    // The floor flat of the level's one sector. With FLAT1, a flat the IWAD has, the floor adds no
    // finding; with MYFLAT the tool must decide whether the engine would find the input's own
    // flat.
    Bytes floor;
    // The exit status, which also picks the check on the output: with 0 the file is compared byte
    // for byte, with anything else there must be no file.
    int status;
    Bytes report;                                // from "checking textures with:" on
    std::vector<std::pair<int, Bytes>> renamed;  // entry, its new name
};

// The fixture gives each test a folder of its own and one route through the tool. Run converts the
// same input without and with -t and leaves both results in the members; the helpers below it read
// those members, so they make sense only after a call of Run and describe the latest one.
class TextureTest : public ::testing::Test {
  protected:
    // Runs each case on a level whose floor is c.floor, its lumps after it:
    // the status, the lines from head on, and the output as the plain
    // conversion with the renamed entries.
    void ExpectRangeCases(const std::vector<RangeCase>& cases, const Bytes& head) {
        // The cases share one folder. They don't disturb each other because Run writes its inputs
        // afresh and removes the earlier outputs before it starts the tool.
        for (const RangeCase& c : cases) {
            SCOPED_TRACE(c.what);
            // The wall texture STARTAN3 is one the IWAD defines, so the findings of a case come
            // from its floor and its added lumps and not from the walls.
            RunResult r = Run(Pwad({"STARTAN3"}, c.lumps, c.floor));
            EXPECT_EQ(c.status, r.status);
            size_t at = r.out.find(head);
            // Without the head line there is no place to cut from: substr at npos would throw. The
            // assertion leaves this helper at once, so the cases after a failing one are not run.
            ASSERT_NE(Bytes::npos, at) << r.out;
            // Compares everything from the head line to the end of the output, so a line too many,
            // a missing one or a changed order fails the case as surely as a wrong word.
            EXPECT_EQ(c.report, r.out.substr(at));
            // Starts from the conversion without -t, which makes the renames the one difference
            // allowed: whatever else -t changed in the file would show up in the comparison.
            Bytes expected = converted;
            // A name field is 8 bytes wide whatever the name's length, so a padded name is written
            // over the old one and the file keeps its size. The offsets of the later entries
            // therefore still hold when a case renames several markers.
            for (const auto& [entry, name] : c.renamed)
                expected.replace(EntryNameOffset(expected, entry), 8, Name8(name));
            // A fatal verdict must leave nothing behind, so the expected value becomes the mark
            // for an absent file. Otherwise the file must equal the plain conversion with its
            // renamed entries, including its header and directory.
            EXPECT_EQ(c.status == 0 ? expected : kNoFile, output);
        }
    }
    // Converts wad without -t into plain.wad and with -t iwad.wad into out.wad.
    RunResult Run(const Bytes& wad, const Bytes& iwad = Iwad()) {
        // The inputs are written on each call, since a test may call this once per case with
        // different WADs under the same names.
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "iwad.wad", iwad);
        // A map file with one pair whose names the test levels do not use: the conversion has a
        // valid map to read but leaves the textures as they are, so what differs between the two
        // outputs is the work of -t.
        WriteFile(dir / "conv.map", "NOTHING ATALL\r\n");
        // Both outputs go first. A file left by an earlier case could otherwise be taken for the
        // result of this run, above all where the tool is expected to refuse and write nothing.
        std::remove((dir / "plain.wad").c_str());
        std::remove((dir / "out.wad").c_str());
        // The run without -t is kept in a member and not checked here: its text and its file are
        // the yardstick for the second run, whose result is returned.
        plain = RunTool(dir.path(), {"in.wad", "plain.wad", "conv.map"});
        RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map", "-t", "iwad.wad"});
        converted = ReadFile(dir / "plain.wad");
        // Here an absent file is an expected result: tests of refused runs compare this member
        // with kNoFile.
        output = ReadOutput(dir / "out.wad");
        return r;
    }
    // What the merge must never change: the converted bytes after the
    // header, and every entry but TEXTURE1, TEXTURE2 and PNAMES; and the one
    // TEXTURE2 it leaves, of one record: a copy of the merged TEXTURE1's first.
    void ExpectConvertedKept() {
        // Checked first, since the next line takes a slice as long as the converted file. The
        // merge appends its new lumps and a new directory, so the output may be longer than the
        // conversion but not shorter.
        ASSERT_GE(output.size(), converted.size());
        // The first 12 bytes are the header, whose entry count and directory offset have to change
        // when a new directory is written. From byte 12 on, the old bytes must all still be there,
        // the conversion's own directory among them.
        EXPECT_EQ(converted.substr(12), output.substr(12, converted.size() - 12));
        Wad before = ReadWad(converted);
        Wad after = ReadWad(output);
        std::vector<Entry> kept;
        // The three lumps the merge rewrites are left out on both sides. What remains can then be
        // compared entry by entry, even if the merge added a list lump and so shifted the
        // positions in the directory.
        for (const Entry& e : before.entries)
            if (e.name != "TEXTURE1" && e.name != "TEXTURE2" && e.name != "PNAMES")
                kept.push_back(e);
        std::vector<Entry> now;
        int texture2 = 0;
        for (const Entry& e : after.entries) {
            if (e.name == "TEXTURE2") {
                ++texture2;
                const Bytes lump =
                    after.data.substr(static_cast<size_t>(e.start), static_cast<size_t>(e.length));
                // The lump is cut out through this entry and not by name, so that the check
                // applies to the very TEXTURE2 being counted.
                std::vector<Texture> copy = Textures(lump);
                ASSERT_EQ(1u, copy.size()) << "TEXTURE2 of one record";
                // The exact bytes of a list of one: a count of 1, then the offset 8, because the
                // record follows directly after the 4-byte count and the one 4-byte offset, then
                // the record itself, taken from the front of the merged TEXTURE1.
                EXPECT_EQ(Le32(1) + Le32(8) + Merged().front().raw, lump);
            }
            if (e.name != "TEXTURE1" && e.name != "TEXTURE2" && e.name != "PNAMES")
                now.push_back(e);
        }
        // Exactly one must be there whatever the input had: none, as in most of the merge cases,
        // or one of its own that the merge took in.
        EXPECT_EQ(1, texture2);
        // The loop below indexes both lists with one counter, so unequal lengths have to end the
        // helper here.
        ASSERT_EQ(kept.size(), now.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].name, now[i].name);
            // Start and length are compared as well as the name: a kept entry must still point at
            // the same bytes, not merely at a lump of the same name.
            EXPECT_EQ(kept[i].start, now[i].start);
            EXPECT_EQ(kept[i].length, now[i].length);
        }
    }
    // Reads the output again on each call, so it reflects the latest Run. Lump takes the last
    // TEXTURE1, and if the output has none the list is read from an empty string.
    std::vector<Texture> Merged() { return Textures(ReadWad(output).Lump("TEXTURE1")); }
    std::vector<Bytes> MergedNames() { return Pnames(ReadWad(output).Lump("PNAMES")); }
    TempDir dir;
    // The result of the run without -t. Its text supplies the lines both runs have in common.
    RunResult plain;
    // The files of the two runs: converted without -t, output with it, or kNoFile when that run
    // wrote none.
    Bytes converted, output;
};

const Bytes kOwnPatch = "MYP";
// Builds the lumps of an input with its own textures. The patch numbers in the records count
// within the names given here, so with the default list patch 0 is MYP. The MYP picture is added
// in any case; a name such as WALLP or NOPATCH has to come from the IWAD or is found nowhere.
std::vector<LumpSpec> OwnTextures(const std::vector<Bytes>& records,
                                  const std::vector<Bytes>& names = {"MYP"}) {
    return {{"TEXTURE1", TextureLump(records)}, {"PNAMES", PnamesLump(names)}, {"MYP", kArt}};
}

TEST_F(TextureTest, NewTextureOnOwnPatchIsAppendedAndItsPatchNumbered) {
    // Both records draw patch 0, which is MYP in the input's list. The IWAD has neither texture,
    // so both must be added, though only NEWTEX stands on a wall.
    RunResult r = Run(Pwad({"NEWTEX"}, OwnTextures({TexRecord("AASTINKY", 64, 64, {{0, 0, 0}}),
                                                    TexRecord("NEWTEX", 64, 128, {{0, 0, 0}})})));
    ASSERT_EQ(0, r.status) << r.out;
    // The expected text is put together from the plain run: its lines up to the warning about own
    // texture lists, which only a run without -t prints, then the lines of the merge. The other
    // side is a copy of the real output in which the file name of the copying step is changed to
    // plain.wad, because that is the one place where the shared lines differ.
    EXPECT_EQ(
        plain.out.substr(0, plain.out.find("\r\nWarning: ")) +
            "merging textures with:  iwad.wad\r\n"
            "merging...   the IWAD's 89 textures: 0 redefined by the input, the rest as they are\r\n"
            "merging...   the input's 2 textures: 2 added, 0 redefined, 0 the IWAD's already, 0 "
            "repeated, 0 dropped\r\n"
            "merging...   4 patch names from the IWAD, 1 added\r\n"
            "checking...  out.wad works with iwad.wad: every name the engine looks up is found, 0 warnings\r\n",
        Bytes(r.out).replace(r.out.find("out.wad\r\nconverting"), 7, "plain.wad"));
    ExpectConvertedKept();
    std::vector<Texture> t = Merged();
    std::vector<Bytes> iwad = IwadRecords();
    // Checked before the fixed positions below are read: 89 textures of the IWAD and 2 of the
    // input make 91.
    ASSERT_EQ(static_cast<size_t>(kIwadTextures + 2), t.size());
    // The IWAD's records must be the same bytes at the same places. That works because its patch
    // names stay at the front of the merged PNAMES, so the numbers inside its records need no
    // change.
    for (int i = 0; i < kIwadTextures; ++i)
        EXPECT_EQ(iwad[static_cast<size_t>(i)], t[static_cast<size_t>(i)].raw);
    EXPECT_EQ("AASTINKY", t[kIwadTextures].name);
    EXPECT_EQ("NEWTEX", t[kIwadTextures + 1].name);
    // The input's patch 0 has become 4: the IWAD's four names hold numbers 0 to 3 and MYP is the
    // next one. Had the record been copied with its old number it would draw WALLP.
    EXPECT_EQ(std::vector<int>{kIwadNames}, t[kIwadTextures + 1].patches);
    // The merged names are the IWAD's in their old order with the new one behind them, the order
    // on which the renumbering above rests.
    EXPECT_EQ((std::vector<Bytes>{"WALLP", "SKYP", "STARTP", "BFALLP", "MYP"}), MergedNames());
}

// The merge's cases: what the merged list holds afterwards.
struct MergeCase {
    const char* what;
    // The patch numbers in these records count within the case's own pnames, not within the merged
    // list.
    std::vector<Bytes> records;  // the PWAD's TEXTURE1
    std::vector<Bytes> pnames;   // its PNAMES
    // The textures on the walls. Whether a texture that cannot be built is fatal or merely dropped
    // depends on its being listed here.
    std::vector<Bytes> used;     // sidedef textures
    // With any status but 0 the check ends at the printed lines and the absent file, so the two
    // fields on the merged list are not looked at.
    int status;
    // Looked for one by one, anywhere in the output: their order and the lines between them are
    // not checked.
    std::vector<const char*> lines;  // each must be printed
    Bytes at_startan3;               // the record at STARTAN3's place ("" = the IWAD's)
    // Compared as a whole, so an empty list says that the merge added nothing.
    std::vector<Bytes> added;        // names after the IWAD's, in order
};

// Two numbers recur here. A record's patch 0 that names MYP must read 4 after the merge, as the
// IWAD's names take 0 to 3; the case redefined on own art expects just that. And a patch number
// past the input's PNAMES, 7 with one name, must not turn into a valid number of the longer merged
// list: it becomes 32767, which is reported against 5 names, the IWAD's 4 and MYP.
const std::vector<MergeCase> kMergeCases = {
    {"same shape, name in other case: the IWAD's stays",
     {TexRecord("startan3", 64, 128, {{0, 0, 0}})},
     {"startp"},
     {"STARTAN3"},
     0,
     {"the input's 1 texture: 0 added, 0 redefined, 1 the IWAD's already, 0 repeated, 0 dropped",
      "patch names from the IWAD, 0 added\r\n"},
     "",
     {}},
    {"redefined on the PWAD's own art: at the IWAD's place",
     {TexRecord("STARTAN3", 128, 128, {{0, 0, 0}})},
     {"MYP"},
     {"STARTAN3"},
     0,
     {"redefined STARTAN3: it is built from the input's own patches",
      "the IWAD's 89 textures: 1 redefined by the input",
      "0 added, 1 redefined, 0 the IWAD's already"},
     TexRecord("STARTAN3", 128, 128, {{0, 0, kIwadNames}}),
     {}},
    {"redefined on stock patches only: the IWAD's stays",
     {TexRecord("STARTAN3", 128, 128, {{0, 0, 0}})},
     {"WALLP"},
     {"STARTAN3"},
     0,
     {"kept the IWAD's STARTAN3: the input redefines it on stock patches only\r\n",
      "0 added, 0 redefined, 1 the IWAD's already"},
     "",
     {}},
    {"patch found nowhere, texture used: fatal",
     {TexRecord("GONE", 64, 128, {{0, 0, 0}})},
     {"NOPATCH"},
     {"GONE"},
     1,
     {"dropped GONE: patch NOPATCH is in neither file",
      "R_TextureNumForName: GONE not found (MAP01, 1 sidedef)",
      "\r\nError:  out.wad would stop a DOOM 2 engine with iwad.wad: 1 fatal finding\r\n"},
     "",
     {}},
    {"patch found nowhere, texture unused: dropped",
     {TexRecord("GONE", 64, 128, {{0, 0, 0}}), TexRecord("NEWTEX", 64, 128, {{0, 0, 1}})},
     {"NOPATCH", "MYP"},
     {"NEWTEX"},
     0,
     {"dropped GONE",
      "the input's 2 textures: 1 added, 0 redefined, 0 the IWAD's already, 0 repeated, 1 dropped"},
     "",
     {"NEWTEX"}},
    {"cycle the IWAD lacks, whole: arrives in order",
     {TexRecord("BLODGR1", 64, 128, {{0, 0, 0}}), TexRecord("BLODGR2", 64, 128, {{0, 0, 0}}),
      TexRecord("BLODGR3", 64, 128, {{0, 0, 0}}), TexRecord("BLODGR4", 64, 128, {{0, 0, 0}})},
     {"MYP"},
     {"BLODGR1"},
     0,
     {"4 added"},
     "",
     {"BLODGR1", "BLODGR2", "BLODGR3", "BLODGR4"}},
    {"cycle with a frame that cannot be built: none of it arrives",
     {TexRecord("BLODGR1", 64, 128, {{0, 0, 0}}), TexRecord("BLODGR2", 64, 128, {{0, 0, 1}}),
      TexRecord("BLODGR3", 64, 128, {{0, 0, 0}}), TexRecord("BLODGR4", 64, 128, {{0, 0, 0}}),
      TexRecord("NEWTEX", 64, 128, {{0, 0, 0}})},
     {"MYP", "NOPATCH"},
     {"NEWTEX"},
     0,
     {"dropped BLODGR1: its animation cycle BLODGR1 to BLODGR4 cannot arrive whole", "1 added",
      "4 dropped"},
     "",
     {"NEWTEX"}},
    {"repeated name: the first wins",
     {TexRecord("NEWTEX", 64, 128, {{0, 0, 0}}), TexRecord("newtex", 128, 128, {{0, 0, 0}})},
     {"MYP"},
     {"NEWTEX"},
     0,
     {"1 added"},
     "",
     {"NEWTEX"}},
    {"patch number past PNAMES: fatal, kept past the merged one",
     {TexRecord("NEWTEX", 64, 128, {{0, 0, 0}, {0, 0, 7}})},
     {"MYP"},
     {"NEWTEX"},
     1,
     {"checking...  texture NEWTEX has patch number 32767, past PNAMES' 5 names: Chocolate Doom "
      "and dsda-doom read what lies beyond (a stop, a crash or garbage), Woof leaves it out "
      "(R_InitTextures: Missing patch 32767 in texture NEWTEX), Crispy Doom says it misses a "
      "patch or crashes\r\n",
      "1 fatal finding"},
     "",
     {"NEWTEX"}},
};

TEST_F(TextureTest, MergeCases) {
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(c.what);
        // MYP and STARTP are in the input of every case. In the first one the input thus brings
        // its own picture under one of the IWAD's patch names, and the IWAD's record must stay all
        // the same, since the texture has the same shape and the same patch.
        RunResult r = Run(Pwad(c.used, {{"TEXTURE1", TextureLump(c.records)},
                                        {"PNAMES", PnamesLump(c.pnames)},
                                        {"MYP", kArt},
                                        {"STARTP", kArt}}));
        EXPECT_EQ(c.status, r.status) << r.out;
        for (const char* line : c.lines)
            EXPECT_NE(Bytes::npos, r.out.find(line)) << line << "\n" << r.out;
        // A refused merge has no list to examine, so the case ends after the check that no file
        // was left.
        if (c.status != 0) {
            EXPECT_EQ(kNoFile, output) << "a refused merge must leave no output";
            continue;
        }
        ExpectConvertedKept();
        std::vector<Texture> t = Merged();
        std::vector<Bytes> iwad = IwadRecords();
        // The loop below reads the merged list at each of the IWAD's positions, so a shorter list
        // has to stop the test here.
        ASSERT_GE(t.size(), static_cast<size_t>(kIwadTextures));
        for (size_t i = 0; i < iwad.size(); ++i) {
            // STARTAN3 is the one texture a case may redefine, and then its new record must stand
            // at the old place. At the other positions the IWAD's bytes are expected, so a
            // redefinition that was appended, or that moved its neighbours, fails.
            Bytes want =
                t[i].name == "STARTAN3" && !c.at_startan3.empty() ? c.at_startan3 : iwad[i];
            EXPECT_EQ(want, t[i].raw) << t[i].name;
        }
        std::vector<Bytes> added;
        // What lies behind the IWAD's textures is what the merge added. Comparing the names in
        // order also shows that a cycle such as BLODGR1 to BLODGR4 arrives in sequence, which
        // matters because an animation runs through the textures from its first to its last.
        for (size_t i = iwad.size(); i < t.size(); ++i) added.push_back(t[i].name);
        EXPECT_EQ(c.added, added);
    }
}

TEST_F(TextureTest, Texture2AloneBecomesTheOneTexture1) {
    // The input has a TEXTURE2 and no TEXTURE1, so the merged list cannot simply take the place of
    // an existing lump: an entry has to be put into the directory.
    RunResult r = Run(
        Pwad({"NEWTEX"}, {{"TEXTURE2", TextureLump({TexRecord("NEWTEX", 64, 128, {{0, 0, 0}})})},
                          {"PNAMES", PnamesLump({"MYP"})},
                          {"MYP", kArt}}));
    ASSERT_EQ(0, r.status) << r.out;
    ExpectConvertedKept();
    std::vector<Bytes> names;
    // The order is part of the result: the new TEXTURE1 stands before TEXTURE2, both stand before
    // PNAMES, and the level's three lumps are still together at the front.
    for (const Entry& e : ReadWad(output).entries) names.push_back(e.name);
    EXPECT_EQ((std::vector<Bytes>{"MAP01", "SIDEDEFS", "SECTORS", "TEXTURE1", "TEXTURE2", "PNAMES",
                                  "MYP"}),
              names)
        << "TEXTURE2 becomes one of no textures, TEXTURE1 comes in before it and PNAMES";
    // The added texture is the last record, and its patch has the first number after the IWAD's
    // names, just as if it had come from a TEXTURE1.
    EXPECT_EQ("NEWTEX", Merged().back().name);
    EXPECT_EQ(std::vector<int>{kIwadNames}, Merged().back().patches);
}

// The PWAD's own flats and sprites as the engine ranges them: its markers
// renamed where that lets -file find every flat, the cause said once, and
// one of three verdicts: works, needs -merge or a source port (status 0, the
// last line says so), or fatal (status 1, no output).
TEST_F(TextureTest, OwnFlatsAndSpritesGetTheEnginesVerdict) {
    // 4096 bytes are one whole flat of 64 by 64 pixels, so its size gives rise to no finding.
    const Bytes flat(4096, 'm');
    // The first line of the part under test. The lines before it belong to the conversion and are
    // not compared.
    const Bytes head = "checking textures with:  iwad.wad\r\n";
    // The verdict for an output every engine plays as it is. Cases that expect renamed markers end
    // with it as well, since a rename that solves the problem is not counted as a warning.
    const Bytes works =
        "checking...  out.wad works with iwad.wad: every name the engine looks up is found, 0 "
        "warnings\r\n";
    // The verdict between the other two: the engine stops with -file alone, but there is a way to
    // play the output. The file is written and the status is 0.
    const Bytes needs =
        "checking...  out.wad needs -merge or a source port with iwad.wad: -file alone stops the "
        "engine, 1 warning\r\n";
    // Begins with a line break of its own, so in the output a blank line separates the error from
    // the findings before it.
    const Bytes fatal =
        "\r\nError:  out.wad would stop a DOOM 2 engine with iwad.wad: 1 fatal finding\r\n";
    // Kept in one place because two cases expect it: an open flat section alone, which still
    // leaves an engine that plays the output, and the same together with ignored sprites, which
    // leaves none.
    const Bytes open_ff =
        "checking...  warning: out.wad's FF_START has no F_END or FF_END after it: it makes every "
        "lump after it a flat; Chocolate Doom -file takes it; -merge and Crispy Doom: every lump after FF_START "
        "left out; dsda-doom stops (R_InitTextures: Missing patch); Woof stops (W_GetNumForName: "
        "S_START not found!)\r\n";
    // Entry numbers in the rename lists start at 3, after the level: in F_END, FF_START, MYFLAT,
    // FF_END the last marker is entry 6. A sprite lump's name is four letters of sprite, a frame
    // letter and a rotation, where 0 stands for all directions. TROOA0 thus fills frame A of TROO
    // by itself, PISGA1 only one of its directions, and TROOC0 leaves frames A and B without a
    // picture. Cases that differ in a single lump stand side by side to mark the border between
    // two verdicts.
    const std::vector<RangeCase> cases = {
        {"own F_START..F_END: renamed to FF_START",
         {{"F_START", ""}, {"MYFLAT", flat}, {"F_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n" +
             works,
         {{3, "FF_START"}}},
        {"own F_START and FF_END: both renamed",
         {{"f_start", ""}, {"MYFLAT", flat}, {"FF_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n" +
             works,
         {{3, "FF_START"}, {5, "F_END"}}},
        {"own FF_START..FF_END: FF_END renamed",
         {{"FF_START", ""}, {"MYFLAT", flat}, {"FF_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own flats end at FF_END, past the IWAD's F_END: renamed to "
             "F_END\r\n" +
             works,
         {{5, "F_END"}}},
        {"own FF_START..F_END: nothing to rename",
         {{"FF_START", ""}, {"MYFLAT", flat}, {"F_END", ""}},
         "MYFLAT",
         0,
         head + works,
         {}},
        {"a bare flat: fatal with -file and -merge",
         {{"MYFLAT", flat}},
         "MYFLAT",
         1,
         head +
             "checking...  flat MYFLAT (MAP01, 1 sector) lies outside every F_START..F_END: the "
             "engine stops on it (W_CacheLumpNum: ... >= numlumps, or a crash), with -merge "
             "too\r\n" +
             fatal,
         {}},
        {"an FF_END past the last F_END: renamed",
         {{"F_END", ""}, {"FF_START", ""}, {"MYFLAT", flat}, {"FF_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own flats end at FF_END, past the IWAD's F_END: renamed to "
             "F_END\r\n" +
             works,
         {{6, "F_END"}}},
        {"own frames of one sprite: -merge or a source port",
         {{"S_START", ""}, {"TROOA0", "mine"}, {"S_END", ""}},
         "FLAT1",
         0,
         head +
             "checking...  warning: -file stops at R_ProjectSprite: invalid sprite frame (PISG: 0 "
             "of the IWAD's 1 frames): out.wad's own sprites take the IWAD's place; Chocolate "
             "Doom's -merge, source ports and Crispy Doom load them\r\n" +
             needs,
         {}},
        {"own frames besides the IWAD's: two lumps for one frame",
         {{"SS_START", ""}, {"TROOA0", "mine"}, {"S_END", ""}},
         "FLAT1",
         0,
         head +
             "checking...  warning: -file stops at R_InitSprites: Sprite TROO frame A has multip "
             "rot=0 lump: out.wad's own sprites take the IWAD's place; Chocolate Doom's -merge, "
             "source ports and Crispy Doom load them\r\n" +
             needs,
         {}},
        {"a frame past a gap: fatal with -merge too",
         {{"S_START", ""}, {"TROOC0", "mine"}, {"S_END", ""}},
         "FLAT1",
         1,
         head +
             "checking...  R_InitSprites: No patches found for TROO frame A (with -merge: "
             "R_InitSprites: No patches found for TROO frame B)\r\n" +
             fatal,
         {}},
        {"rotations missing from a frame: fatal",
         {{"S_START", ""}, {"TROOA0", "mine"}, {"PISGA1", "mine"}, {"S_END", ""}},
         "FLAT1",
         1,
         head +
             "checking...  R_InitSprites: Sprite PISG frame A is missing rotations (with -merge: "
             "R_InitSprites: Sprite PISG frame A has rotations and a rot=0 lump)\r\n" +
             fatal,
         {}},
        {"own sprites between SS_START and SS_END: -file ignores them",
         {{"SS_START", ""}, {"TROOA0", "mine"}, {"SS_END", ""}},
         "FLAT1",
         0,
         head +
             "checking...  warning: -file ignores out.wad's own sprites between SS_START and "
             "SS_END and draws the IWAD's; Chocolate Doom's -merge, source ports and Crispy Doom load them\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom -merge, dsda-doom, "
             "Woof and Crispy Doom; Chocolate Doom -file: draws the IWAD's sprites in place of its own, 1 "
             "warning\r\n",
         {}},
        {"an S_END with no S_START: -merge keeps it, and stops as -file does",
         {{"TROOA0", "mine"}, {"S_END", ""}},
         "FLAT1",
         1,
         head +
             "checking...  R_InitSprites: Sprite TROO frame A has multip rot=0 lump (with -merge "
             "too)\r\n" +
             fatal,
         {}},
        {"an S_START inside the sprite section: -merge takes the lumps after it alone",
         {{"S_START", ""}, {"S_START", ""}, {"TROOA0", "mine"}, {"S_END", ""}},
         "FLAT1",
         1,
         head +
             "checking...  R_ProjectSprite: invalid sprite frame (PISG: 0 of the IWAD's 1 frames) "
             "(with -merge too)\r\n"
             "checking...  warning: out.wad's sprite list, as Chocolate Doom's -merge finds it "
             "(S_START to the first S_END), holds a second S_START, which the merge puts inside the "
             "IWAD's sprite section as the last S_START: the engine's sprites then start after it, "
             "and Chocolate Doom -merge and Crispy Doom stop or crash (R_ProjectSprite: invalid "
             "sprite frame)\r\n" +
             fatal,
         {}},
        {"two sprite sections of its own: the -file warning names only the ports as loading them",
         {{"S_START", ""},
          {"TROOA0", "mine"},
          {"SS_END", ""},
          {"S_START", ""},
          {"TROOA0", "mine"},
          {"S_END", ""}},
         "FLAT1",
         0,
         head +
             "checking...  warning: -file stops at R_ProjectSprite: invalid sprite frame (PISG: 0 "
             "of the IWAD's 1 frames): out.wad's own sprites take the IWAD's place; dsda-doom and "
             "Woof load them\r\n"
             "checking...  warning: out.wad has 2 sprite sections of its own: Chocolate Doom "
             "-merge and Crispy Doom stop (R_ProjectSprite: invalid sprite frame); dsda-doom and "
             "Woof take them all\r\n"
             "checking...  out.wad works with iwad.wad in dsda-doom and Woof; Chocolate Doom -file: "
             "stops (R_ProjectSprite: invalid sprite frame (PISG: 0 of the IWAD's 1 frames)); "
             "Chocolate Doom -merge and Crispy Doom: stops (R_ProjectSprite: invalid sprite frame), "
             "2 warnings\r\n",
         {}},
        {"an SS_START before an S_START: -merge's section is the S_START's",
         {{"SS_START", ""}, {"S_START", ""}, {"TROOA0", "mine"}, {"S_END", ""}, {"SS_END", ""}},
         "FLAT1",
         0,
         head +
             "checking...  warning: -file stops at R_ProjectSprite: invalid sprite frame (PISG: 0 "
             "of the IWAD's 1 frames): out.wad's own sprites take the IWAD's place; Chocolate "
             "Doom's -merge, source ports and Crispy Doom load them\r\n" +
             needs,
         {}},
        {"a sprite section inside a flat section: fatal, no sprite warning before it",
         {{"F_START", ""}, {"S_START", ""}, {"TROOA0", "mine"}, {"S_END", ""}, {"F_END", ""}},
         "FLAT1",
         1,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n"
             "checking...  out.wad's S_START lies inside its own flat section: -merge and Crispy "
             "Doom take its sprites as flats; Chocolate Doom crashes, with -merge too; Crispy Doom "
             "stops (R_ProjectSprite: invalid sprite frame); dsda-doom and Woof play it\r\n" +
             fatal,
         {}},
        {"a flat section inside a sprite section: fatal",
         {{"S_START", ""}, {"F_START", ""}, {"TROOA0", "mine"}, {"F_END", ""}, {"S_END", ""}},
         "FLAT1",
         1,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n"
             "checking...  out.wad's FF_START lies inside its own sprite section: Chocolate Doom "
             "-file crashes; -merge and Crispy Doom take it for a sprite and hang at start-up; "
             "dsda-doom and Woof play it\r\n" +
             fatal,
         {}},
        {"an S_START with no end after the level: fatal, every lump after it lost",
         {{"S_START", ""}, {"MYLUMP", "x"}},
         "FLAT1",
         1,
         head +
             "checking...  out.wad's S_START has no S_END or SS_END after it: it makes every lump "
             "after it a sprite; Chocolate Doom -file stops; -merge, dsda-doom, Woof and Crispy Doom: every "
             "lump after S_START left out\r\n" +
             fatal,
         {}},
        {"an FF_START with no end: a warning for -merge and the source ports",
         {{"FF_START", ""}, {"MYFLAT", flat}},
         "FLAT1",
         0,
         head + open_ff +
             "checking...  out.wad works with iwad.wad in Chocolate Doom -file; Chocolate Doom "
             "-merge and Crispy Doom: every lump after FF_START left out; dsda-doom: stops (R_InitTextures: Missing "
             "patch); Woof: stops (W_GetNumForName: S_START not found!), 1 warning\r\n",
         {}},
        {"warnings that leave no engine: fatal together",
         {{"SS_START", ""}, {"TROOA0", "mine"}, {"SS_END", ""}, {"FF_START", ""}, {"MYFLAT", flat}},
         "FLAT1",
         1,
         head + open_ff +
             "checking...  warning: -file ignores out.wad's own sprites between SS_START and "
             "SS_END and draws the IWAD's; Chocolate Doom's -merge, source ports and Crispy Doom load them\r\n"
             "checking...  out.wad plays as made in none of Chocolate Doom, dsda-doom, Woof and Crispy Doom\r\n" +
             fatal,
         {}},
        {"flats before an F_END with no start: the source ports miss them",
         {{"MYFLAT", flat}, {"F_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  warning: flat MYFLAT (MAP01, 1 sector) lies in no F_START..F_END of "
             "out.wad's own: Chocolate Doom and Crispy Doom take it, dsda-doom and Woof do not (R_FlatNumForName: "
             "MYFLAT not found) and draw a placeholder\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom and Crispy Doom; dsda-doom and Woof: "
             "R_FlatNumForName: MYFLAT not found, a placeholder drawn, 1 warning\r\n",
         {}},
        // -merge's list runs from FF_START to the F_END, its walk's section
        // ends at FF_END: the lumps between are merged twice.
        {"a flat section closed by FF_END, two lumps before an F_END: -merge overflows",
         {{"F_START", ""},
          {"MYFLAT", flat},
          {"FF_END", ""},
          {"MYLUMP1", "x"},
          {"MYLUMP2", "x"},
          {"F_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n"
             "checking...  warning: out.wad's flat list, as Chocolate Doom's -merge finds it "
             "(FF_START to the first F_END), runs past the end marker that closes its section: the "
             "lumps after that marker are merged as flats and as lumps, 1 entry more than -merge "
             "makes room for: Chocolate Doom -merge and Crispy Doom write past their directory's "
             "end (a crash, corrupted size vs. prev_size, or a hang)\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom -file, dsda-doom and Woof; "
             "Chocolate Doom -merge and Crispy Doom: crashes or hangs (its merged directory "
             "overflows), 1 warning\r\n",
         {{3, "FF_START"}}},
        {"the same with one lump: -merge's room holds it",
         {{"F_START", ""}, {"MYFLAT", flat}, {"FF_END", ""}, {"MYLUMP1", "x"}, {"F_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n" +
             works,
         {{3, "FF_START"}}},
        {"the same with two, one an IWAD flat's name, which the merge leaves out of the IWAD's",
         {{"F_START", ""},
          {"MYFLAT", flat},
          {"FF_END", ""},
          {"MYLUMP1", "x"},
          {"FLAT1", flat},
          {"F_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n" +
             works,
         {{3, "FF_START"}}},
        {"an empty flat last in a later section of three: Woof crashes",
         {{"F_START", ""},
          {"MYFLAT", flat},
          {"F_END", ""},
          {"F_START", ""},
          {"EMPTY", ""},
          {"F_END", ""},
          {"F_START", ""},
          {"MYFLAT3", flat},
          {"F_END", ""}},
         "EMPTY",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n"
             "checking...  warning: flat EMPTY (MAP01, 1 sector) lies in a later flat section of "
             "out.wad's own: Chocolate Doom -file, dsda-doom and Woof take it; Chocolate Doom -merge "
             "crashes; Crispy Doom does not find it (R_FlatNumForName: EMPTY not found) and draws a "
             "placeholder\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom -file and dsda-doom; "
             "Chocolate Doom -merge: crashes (a flat of a later flat section); Woof: crashes "
             "(Segmentation fault); Crispy Doom: R_FlatNumForName: EMPTY not found, a placeholder "
             "drawn, 1 warning\r\n",
         {{3, "FF_START"}, {6, "FF_START"}, {9, "FF_START"}}},
        {"a level inside a sprite section of its own: Woof plays the IWAD's",
         {{"S_START", ""}, {"MAP02", ""}, {"THINGS", ""}, {"SS_END", ""}},
         "FLAT1",
         0,
         head +
             "checking...  warning: -file stops at R_InitSprites: the last S_START comes after the "
             "last S_END (a crash or another stop): out.wad's own sprites take the IWAD's place; "
             "Chocolate Doom's -merge, source ports and Crispy Doom load them\r\n"
             "checking...  warning: out.wad's level MAP02 lies inside a sprite section of its own: "
             "dsda-doom and Woof take its lumps as sprites and play the IWAD's MAP02; Chocolate Doom "
             "-merge and Crispy Doom load the level\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom -merge and Crispy Doom; "
             "Chocolate Doom -file: stops (R_InitSprites: the last S_START comes after the last S_END "
             "(a crash or another stop)); dsda-doom and Woof: plays the IWAD's MAP02 (the level "
             "inside a sprite section), 2 warnings\r\n",
         {}},
        {"a second S_START in -merge's sprite list: fatal, as an S_START past the last S_END",
         {{"S_START", ""},
          {"MAP02", ""},
          {"THINGS", ""},
          {"S_START", ""},
          {"TROOA0", "mine"},
          {"SS_END", ""}},
         "FLAT1",
         1,
         head +
             "checking...  R_InitSprites: the last S_START comes after the last S_END (a crash or "
             "another stop) (with -merge: R_ProjectSprite: invalid sprite frame (PISG: 0 of the "
             "IWAD's 1 frames))\r\n"
             "checking...  warning: out.wad's level MAP02 lies inside a sprite section of its own: "
             "dsda-doom and Woof take its lumps as sprites and play the IWAD's MAP02; Chocolate Doom "
             "-merge and Crispy Doom load the level\r\n"
             "checking...  warning: out.wad's sprite list, as Chocolate Doom's -merge finds it "
             "(S_START to the first SS_END), holds a second S_START, which the merge puts inside the "
             "IWAD's sprite section as the last S_START: the engine's sprites then start after it, "
             "and Chocolate Doom -merge and Crispy Doom stop or crash (R_ProjectSprite: invalid "
             "sprite frame)\r\n" +
             fatal,
         {}},
        {"a flat with no markers before a flat section: only -file finds it",
         {{"MYFLAT", flat}, {"F_START", ""}, {"MYFLAT2", flat}, {"F_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n"
             "checking...  warning: flat MYFLAT (MAP01, 1 sector) lies in no F_START..F_END of "
             "out.wad's own, and no F_END that -merge keeps comes after it: Chocolate Doom -file "
             "takes it; Chocolate Doom -merge crashes; Crispy Doom, dsda-doom and Woof do not find "
             "it (R_FlatNumForName: MYFLAT not found) and draw a placeholder\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom -file; Chocolate Doom "
             "-merge: crashes (a flat out of its flat sections); dsda-doom, Woof and Crispy Doom: "
             "R_FlatNumForName: MYFLAT not found, a placeholder drawn, 1 warning\r\n",
         {{4, "FF_START"}}},
        {"a flat of 1000 bytes: Chocolate Doom draws noise",
         {{"F_START", ""}, {"MYFLAT", flat.substr(0, 1000)}, {"F_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n"
             "checking...  warning: flat MYFLAT (MAP01, 1 sector) is 1000 bytes, not 4096: "
             "Chocolate Doom draws what lies past its end on those floors\r\n"
             "checking...  out.wad works with iwad.wad in dsda-doom, Woof and Crispy Doom; Chocolate Doom: "
             "draws noise on the floors of MYFLAT, 1 warning\r\n",
         {{3, "FF_START"}}},
    };
    // Cases with status 0 are also compared as files, so a marker that was renamed without being
    // listed in the table fails here even if the text is right.
    ExpectRangeCases(cases, head);
}

// The lumps beyond textures and ranges that rename or add names the engine
// looks up, the DOOM 1 sky swap, texture sizes and a level's record numbers:
// each told with what every engine does (docs/engine-rules.md).
TEST_F(TextureTest, LookupsSkiesAndLimitsGetTheEnginesVerdict) {
    const Bytes head = "checking textures with:  iwad.wad\r\n";
    // Builds the good verdict for a number of warnings, with the plural for every number but 1: 0
    // warnings, 1 warning, 2 warnings. Warnings that leave all engines playing still end in this
    // line.
    auto works = [](int warnings) {
        return "checking...  out.wad works with iwad.wad: every name the engine looks up is found, " +
               std::to_string(warnings) + (warnings == 1 ? " warning\r\n" : " warnings\r\n");
    };
    // Pads a name with zero bytes to the 9-byte field of the SWITCHES and ANIMATED lumps: SW1NO
    // gets four. The name may have 9 letters at most, since the subtraction is unsigned and would
    // wrap round for a longer one.
    auto name9 = [](const Bytes& n) { return n + Bytes(9 - n.size(), '\0'); };
    // One switch pair takes 20 bytes: two 9-byte names and a 16-bit number. The 20 zero bytes
    // after it form a further record whose number is 0, and that ends the list.
    const Bytes switches = name9("SW1NO") + name9("SW2NO") + Le16(1) + Bytes(20, '\0');
    // An entry holds a type byte, 1 for textures and 0 for flats, then the last name of the cycle
    // before its first, then a four-byte number; the byte 0xff ends the list. Because the end
    // comes first, the cycle here runs from STARTAN3 to NOTEX, which is how the warning words it.
    const Bytes animated = Bytes("\1", 1) + name9("NOTEX") + name9("STARTAN3") + Le32(8) + "\xff";
    // Seven 16-bit fields, the last two being the linedef's sidedefs. The value -25536 is stored
    // as the same bits as 40000, so an engine that reads the field unsigned sees sidedef 40000,
    // and one that reads it signed sees a negative number. The -1 in the last field means there is
    // no second side.
    const Bytes linedef = Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le16(-25536) + Le16(-1);
    // Makes n linedefs with sidedef 0 in front and none behind. The size of a saved game grows
    // with the number of such lines, so n brings it to either side of the engine's limit.
    auto one_sided = [](int n) {
        Bytes lines;
        for (int i = 0; i < n; ++i)
            lines += Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le16(-1);
        return lines;
    };
    // Warnings here do not stop the conversion: the status is 0 throughout, and the file must
    // still equal the plain conversion apart from the listed renames. Entry 3 is the first lump
    // after the level, so a lone SKY1 patch is expected back under the name SKYP at that place.
    // Where an engine is affected, the last line has to name it together with what it does.
    const std::vector<RangeCase> cases = {
        {"a SKY1 patch alone moves to the patch DOOM 2's SKY1 draws",
         {{"SKY1", kArt}},
         "FLAT1",
         0,
         head +
             "checking...  out.wad's own SKY1 patch renamed SKYP: DOOM 2's SKY1 texture draws SKYP, "
             "on MAP01 to MAP11\r\n" +
             works(0),
         {{3, "SKYP"}}},
        {"a SKY4 patch no DOOM 2 sky draws is told",
         {{"SKY4", kArt}},
         "FLAT1",
         0,
         head +
             "checking...  warning: out.wad's own SKY4 patch is drawn by no sky of DOOM 2 (SKY1, "
             "SKY2 and SKY3, on MAP01 to MAP11, MAP12 to MAP20 and MAP21 to MAP32): its levels show "
             "the IWAD's sky\r\n" +
             works(1),
         {}},
        {"SWITCHES naming a texture no list defines",
         {{"SWITCHES", switches}},
         "FLAT1",
         0,
         head +
             "checking...  warning: SWITCHES names SW1NO, which no texture list defines: dsda-doom "
             "and Woof say so (P_InitSwitchList: unknown texture SW1NO), Crispy Doom too, and all "
             "play on; Chocolate Doom does not read SWITCHES\r\n"
             "checking...  warning: SWITCHES names SW2NO, which no texture list defines: dsda-doom "
             "and Woof say so (P_InitSwitchList: unknown texture SW2NO), Crispy Doom too, and all "
             "play on; Chocolate Doom does not read SWITCHES\r\n" +
             works(2),
         {}},
        {"an ANIMATED cycle ending on a texture no list defines",
         {{"ANIMATED", animated}},
         "FLAT1",
         0,
         head +
             "checking...  warning: ANIMATED's cycle STARTAN3 to NOTEX ends on a texture no list "
             "defines: dsda-doom and Woof stop (R_TextureNumForName: NOTEX not found); Crispy Doom "
             "says so and plays on without the cycle; Chocolate Doom does not read ANIMATED\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom; dsda-doom and Woof: stops "
             "(R_TextureNumForName: NOTEX not found); Crispy Doom: R_TextureNumForName: NOTEX not "
             "found, the cycle left out, 1 warning\r\n",
         {}},
        {"an ANIMATED cycle ending before its start",
         {{"ANIMATED", Bytes("\1", 1) + name9("STARTAN3") + name9("BFALL2") + Le32(8) + "\xff"}},
         "FLAT1",
         0,
         head +
             "checking...  warning: ANIMATED's cycle BFALL2 to STARTAN3 ends before it starts in the "
             "texture list: dsda-doom and Woof stop (P_InitPicAnims: bad cycle from BFALL2 to "
             "STARTAN3); Crispy Doom says so and plays on; Chocolate Doom does not read ANIMATED\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom and Crispy Doom; dsda-doom "
             "and Woof: stops (P_InitPicAnims: bad cycle from BFALL2 to STARTAN3), 1 warning\r\n",
         {}},
        {"a DEHACKED renaming the sky to a texture no list defines",
         {{"DEHACKED", "Patch File for DeHackEd v3.0\n\nText 4 4\nSKY1NOSK\n"}},
         "FLAT1",
         0,
         head +
             "checking...  warning: DEHACKED renames the sky SKY1 to NOSK, which no texture list "
             "defines: Crispy Doom says so (R_TextureNumForName: NOSK not found) and draws another "
             "sky, Chocolate Doom with -dehlump stops on it; dsda-doom and Woof play on\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom, dsda-doom and Woof; Crispy "
             "Doom: R_TextureNumForName: NOSK not found, another sky drawn, 1 warning\r\n",
         {}},
        {"an ANIMATED flat cycle ending on a flat nothing defines",
         {{"ANIMATED", Bytes("\0", 1) + name9("NOFLAT") + name9("FLAT1") + Le32(8) + "\xff"}},
         "FLAT1",
         0,
         head +
             "checking...  warning: ANIMATED's flat cycle FLAT1 to NOFLAT ends on a flat nothing "
             "defines: Woof stops (P_InitPicAnims: bad cycle from FLAT1 to NOFLAT); dsda-doom and "
             "Crispy Doom say so (R_FlatNumForName: NOFLAT not found) and play on; Chocolate Doom "
             "does not read ANIMATED\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom; dsda-doom and Crispy "
             "Doom: R_FlatNumForName: NOFLAT not found (ANIMATED's cycle); Woof: stops "
             "(P_InitPicAnims: bad cycle from FLAT1 to NOFLAT), 1 warning\r\n",
         {}},
        {"an ANIMATED flat cycle ending before its start, and one from an unknown flat",
         {{"ANIMATED", Bytes("\0", 1) + name9("FLAT1") + name9("F_SKY1") + Le32(8) + "\0" +
                           name9("FLAT1") + name9("NOFLAT") + Le32(8) + "\xff"}},
         "FLAT1",
         0,
         head +
             "checking...  warning: ANIMATED's flat cycle F_SKY1 to FLAT1 ends before it starts "
             "among the flats: dsda-doom and Woof stop (P_InitPicAnims: bad cycle from F_SKY1 to "
             "FLAT1); Crispy Doom says so and plays on; Chocolate Doom does not read ANIMATED\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom and Crispy Doom; dsda-doom "
             "and Woof: stops (P_InitPicAnims: bad cycle from F_SKY1 to FLAT1), 1 warning\r\n",
         {}},
        {"an ANIMATED flat cycle from the IWAD's flat to the input's own",
         {{"F_START", ""},
          {"MYFLAT", Bytes(4096, 'm')},
          {"F_END", ""},
          {"ANIMATED", Bytes("\0", 1) + name9("MYFLAT") + name9("FLAT1") + Le32(8) + "\xff"}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n"
             "checking...  warning: ANIMATED's flat cycle FLAT1 to MYFLAT runs from the IWAD's "
             "FLAT1 to out.wad's own MYFLAT: dsda-doom, Woof and Crispy Doom animate every flat "
             "between them as its frames; Chocolate Doom does not read ANIMATED\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom; dsda-doom, Woof and "
             "Crispy Doom: animates every flat from the IWAD's FLAT1 to its own MYFLAT, 1 "
             "warning\r\n",
         {{3, "FF_START"}}},
        {"DEHACKED renaming a sprite, a switch, a cycle's end and the sky flat to nothing",
         {{"DEHACKED",
           "Patch File for DeHackEd v3.0\n\nText 4 4\nPISGNOSP\nText 8 4\nSW1BRCOMNOSW\n"
           "Text 6 5\nBFALL4NOBF4\nText 6 5\nF_SKY1NOSKY\nText 4 4\nTROOPISG\n\n[SPRITES]\n"
           "TROO = NOTR\n"}},
         "FLAT1",
         0,
         head +
             "checking...  warning: DEHACKED renames the sprite PISG to NOSP, which no lump draws: "
             "dsda-doom, Woof, Crispy Doom and Chocolate Doom with -dehlump stop or crash once a "
             "thing drawn with it is in view; Chocolate Doom reads no DEHACKED lump without "
             "-dehlump\r\n"
             "checking...  warning: DEHACKED renames the switch texture SW1BRCOM to NOSW, which "
             "nothing defines: Crispy Doom says so (P_InitSwitchList: could not add NOSW) and "
             "plays on, that switch left out; Chocolate Doom with -dehlump stops "
             "(R_TextureNumForName: NOSW not found), and reads no DEHACKED lump without it; "
             "dsda-doom and Woof do not take the rename\r\n"
             "checking...  warning: DEHACKED renames the cycle's last texture BFALL4 to NOBF4, "
             "which nothing defines: Crispy Doom says so (R_TextureNumForName: NOBF4 not found) "
             "and plays on without the cycle BFALL1 to BFALL4; Chocolate Doom with -dehlump stops "
             "(R_TextureNumForName: NOBF4 not found), and reads no DEHACKED lump without it; "
             "dsda-doom and Woof do not take the rename\r\n"
             "checking...  warning: DEHACKED renames the sky flat F_SKY1 to NOSKY, which nothing "
             "defines: Crispy Doom says so (R_FlatNumForName: NOSKY not found) and plays on; "
             "Chocolate Doom with -dehlump stops (R_FlatNumForName: NOSKY not found), and reads "
             "no DEHACKED lump without it; dsda-doom and Woof do not take the rename\r\n"
             "checking...  warning: DEHACKED's [SPRITES] renames the sprite TROO to NOTR, which no "
             "lump draws: dsda-doom and Woof stop or crash once a thing drawn with it is in view; "
             "Crispy Doom and Chocolate Doom with -dehlump do not take [SPRITES]; Chocolate Doom "
             "reads no DEHACKED lump without -dehlump\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom; dsda-doom, Woof and "
             "Crispy Doom: stops or crashes where NOSP (DEHACKED's PISG) is drawn, 5 warnings\r\n",
         {}},
        {"DEHACKED renames spelt in lower case: only Boom's readers take them",
         {{"DEHACKED",
           "Patch File for DeHackEd v3.0\n\nText 4 4\npisgNOSP\nText 8 4\nsw1brcomNOSW\nText 4 4\n"
           "TROOpisg\n"}},
         "FLAT1",
         0,
         head +
             "checking...  warning: DEHACKED renames the sprite pisg to NOSP, which no lump draws: "
             "dsda-doom and Woof stop or crash once a thing drawn with it is in view; Crispy Doom "
             "and Chocolate Doom with -dehlump play on; Chocolate Doom reads no DEHACKED lump "
             "without -dehlump\r\n"
             "checking...  warning: DEHACKED renames the sprite TROO to pisg, which no lump draws: "
             "dsda-doom and Woof stop or crash once a thing drawn with it is in view; Crispy Doom "
             "and Chocolate Doom with -dehlump play on; Chocolate Doom reads no DEHACKED lump "
             "without -dehlump\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom and Crispy Doom; "
             "dsda-doom and Woof: stops or crashes where NOSP (DEHACKED's pisg) is drawn, 2 "
             "warnings\r\n",
         {}},
        {"a linedef numbering a sidedef past 32,767",
         {{"LINEDEFS", linedef}},
         "FLAT1",
         0,
         head +
             "checking...  warning: Chocolate Doom reads the numbers of MAP01 signed, and it numbers "
             "sidedefs (1) past 32,767: a crash or garbage (DOOM 1 the same): play it in a "
             "limit-removing port (dsda-doom, Woof and Crispy Doom play it)\r\n"
             "checking...  out.wad works with iwad.wad in dsda-doom, Woof and Crispy Doom; Chocolate "
             "Doom: crashes or draws garbage on MAP01 (sidedefs (1) past 32,767), 1 warning\r\n",
         {}},
        // A save holds 332 bytes of header and player, 14 per sector, 16 per
        // one-sided linedef, 158 for a first thing and 3 of end marks: 11,242
        // linedefs fill 180,221 bytes of DOOM's 180,224, one more 180,237.
        {"a save at its start past DOOM's buffer",
         {{"LINEDEFS", one_sided(11243)}},
         "FLAT1",
         0,
         head +
             "checking...  warning: Chocolate Doom stops when a game on MAP01 is saved (Savegame "
             "buffer overrun): a save at its start takes 180237 bytes or more (at every skill), "
             "past the 180,224 of DOOM's save buffer (DOOM 1 the same): play it in a limit-removing "
             "port (dsda-doom, Woof and Crispy Doom save it)\r\n"
             "checking...  out.wad works with iwad.wad in dsda-doom, Woof and Crispy Doom; Chocolate "
             "Doom: stops when a game on MAP01 is saved (Savegame buffer overrun), 1 warning\r\n",
         {}},
        {"a save at its start that fits DOOM's buffer",
         {{"LINEDEFS", one_sided(11242)}},
         "FLAT1",
         0,
         head + works(0),
         {}},
        {"a thing of skills 4 and 5 alone takes a save past the buffer",
         {{"LINEDEFS", one_sided(11242)},
          {"THINGS", Le16(0) + Le16(0) + Le16(0) + Le16(3004) + Le16(4)}},
         "FLAT1",
         0,
         head +
             "checking...  warning: Chocolate Doom stops when a game on MAP01 is saved (Savegame "
             "buffer overrun): a save at its start takes 180377 bytes or more (at skills 4 and 5), "
             "past the 180,224 of DOOM's save buffer (DOOM 1 the same): play it in a limit-removing "
             "port (dsda-doom, Woof and Crispy Doom save it)\r\n"
             "checking...  out.wad works with iwad.wad in dsda-doom, Woof and Crispy Doom; Chocolate "
             "Doom: stops when a game on MAP01 is saved at skills 4 and 5 (Savegame buffer overrun), 1 warning\r\n",
         {}},
        {"a flat of 8192 bytes: its first 4096 are a whole flat",
         {{"F_START", ""}, {"MYFLAT", Bytes(8192, 'm')}, {"F_END", ""}},
         "MYFLAT",
         0,
         head +
             "checking...  out.wad's own F_START..F_END would hide the IWAD's 2 flats: renamed to "
             "FF_START..F_END\r\n" +
             works(0),
         {{3, "FF_START"}}},
    };
    // The cases go through the same comparison as the marker cases, so nothing may be printed
    // after the verdict.
    ExpectRangeCases(cases, head);
}

// Findings in the input's own texture lists: each line as printed, and the
// last line's verdict.
struct ListCase {
    const char* what;
    // The names on the walls. A texture of width 0 is reported when a wall uses it and passed over
    // when none does, so two cases differ in this field alone.
    std::vector<Bytes> sides;
    // Complete lists of lumps instead of bare records, because some cases need a damaged PNAMES or
    // a flat section behind the pictures.
    std::vector<LumpSpec> lumps;
    std::vector<Bytes> lines;  // each printed whole, in this order
};

TEST_F(TextureTest, OwnListFindingsNameTheEngines) {
    const Bytes gap = "NEWTEX";
    // The numbers in the messages follow from the records. A patch placed at column 200 of a
    // texture 256 wide leaves columns 0 to 199 empty. A PNAMES that begins with the count 17 and
    // goes on for 8 bytes holds one name, which is enough here because the texture uses patch 0
    // alone.
    const std::vector<ListCase> cases = {
        {"a texture of width 0",
         {"NEWTEX"},
         OwnTextures({TexRecord("NEWTEX", 0, 64, {{0, 0, 0}})}),
         {"checking...  warning: texture NEWTEX is 0 by 64: dsda-doom and Woof crash where it is "
          "drawn (Segmentation fault); Chocolate Doom and Crispy Doom play on\r\n",
          "checking...  out.wad works with iwad.wad in Chocolate Doom and Crispy Doom; dsda-doom and "
          "Woof: crashes where NEWTEX (0 by 64) is drawn, 1 warning\r\n"}},
        {"a texture of width 0 no wall draws: every engine plays",
         {"STARTAN3"},
         OwnTextures({TexRecord("NEWTEX", 0, 64, {{0, 0, 0}})}),
         {"checking...  out.wad works with iwad.wad: every name the engine looks up is found, 0 "
          "warnings\r\n"}},
        {"a texture of height 0",
         {"NEWTEX"},
         OwnTextures({TexRecord("NEWTEX", 64, 0, {{0, 0, 0}})}),
         {"checking...  warning: texture NEWTEX is 64 by 0: Woof crashes where it is drawn "
          "(Segmentation fault); Chocolate Doom, dsda-doom and Crispy Doom play on\r\n",
          "checking...  out.wad works with iwad.wad in Chocolate Doom, dsda-doom and Crispy Doom; "
          "Woof: crashes where NEWTEX (64 by 0) is drawn, 1 warning\r\n"}},
        {"columns no patch covers",
         {"NEWTEX"},
         OwnTextures({TexRecord("NEWTEX", 256, 64, {{200, 0, 0}})}),
         {"checking...  warning: texture NEWTEX has columns no patch covers (0 to 199 of 256): "
          "Chocolate Doom and Crispy Doom say so (R_GenerateLookup: column without a patch "
          "(NEWTEX)) and draw what lies in memory there; dsda-doom and Woof play on\r\n",
          "checking...  out.wad works with iwad.wad in dsda-doom and Woof; Chocolate Doom and Crispy "
          "Doom: R_GenerateLookup: column without a patch (NEWTEX), 1 warning\r\n"}},
        {"a PNAMES count past the lump, the tail unused",
         {"NEWTEX"},
         {{"TEXTURE1", TextureLump({TexRecord("NEWTEX", 64, 64, {{0, 0, 0}})})},
          {"PNAMES", Le32(17) + Name8("MYP")},
          {"MYP", kArt}},
         {"checking...  warning: out.wad's PNAMES gives 17 names and holds 1: no texture uses the "
          "rest, and the merged PNAMES takes the 1 it holds\r\n",
          "checking...  out.wad works with iwad.wad: every name the engine looks up is found, 1 "
          "warning\r\n"}},
        {"a picture and a flat of its name after it",
         {"NEWTEX"},
         [] {
             // The texture and its picture come first, so that the picture MYP is already in the
             // directory when the flat of that name is added.
             std::vector<LumpSpec> l = OwnTextures({TexRecord("NEWTEX", 64, 64, {{0, 0, 0}})});
             // The flat section has to follow the picture: the finding is about an engine that
             // looks a patch up by its last lump of that name and so gets 4096 bytes of flat. With
             // the flat in front, the picture would be the last.
             l.insert(l.end(), {{"F_START", ""}, {"MYP", Bytes(4096, 'm')}, {"F_END", ""}});
             return l;
         }(),
         {"checking...  warning: texture NEWTEX's patch MYP is a picture and, after it, a flat of "
          "that name: Chocolate Doom -file draws the flat's bytes as the patch; -merge, dsda-doom, "
          "Woof and Crispy Doom draw the picture\r\n",
          "checking...  out.wad works with iwad.wad in Chocolate Doom -merge, dsda-doom, Woof and "
          "Crispy Doom; Chocolate Doom -file: draws a flat's bytes as a patch, 1 warning\r\n"}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = Run(Pwad(c.sides, c.lumps));
        EXPECT_EQ(0, r.status) << r.out;
        // The place in the output up to which the expected lines have been found. The next search
        // starts there, which is what makes the order of the lines count.
        size_t at = 0;
        for (const Bytes& line : c.lines) {
            size_t found = r.out.find(line, at);
            EXPECT_NE(Bytes::npos, found) << line << "\nin\n" << r.out;
            // When a line is missing the place stays where it was, so the remaining lines are
            // still searched for and reported on their own.
            if (found != Bytes::npos) at = found + line.size();
        }
        // After the last match the whole output must be used up. Text behind the verdict fails the
        // case, while lines between the conversion's text and the expected ones would not.
        EXPECT_EQ(r.out.size(), at) << "the verdict is the last line";
    }
}

// A PNAMES (or TEXTURE1) before the last is left out of the merged output:
// the engines read the last, a reader that takes the first finds the merge.
TEST_F(TextureTest, EarlierTextureListsLeaveTheMergedOutput) {
    // These lists stand before the real ones in the directory. Their texture draws a patch that
    // neither file has, so if they were read the merge would report or number DECOY.
    std::vector<LumpSpec> lumps = {
        {"PNAMES", PnamesLump({"DECOY"})},
        {"TEXTURE1", TextureLump({TexRecord("DECOY", 64, 64, {{0, 0, 0}})})}};
    for (const LumpSpec& l : OwnTextures({TexRecord("NEWTEX", 64, 64, {{0, 0, 0}})}))
        lumps.push_back(l);
    // The wall uses NEWTEX, which only the later list defines, so a merge that took the first
    // TEXTURE1 would end in a fatal finding.
    RunResult r = Run(Pwad({"NEWTEX"}, lumps));
    ASSERT_EQ(0, r.status) << r.out;
    int pnames = 0, texture1 = 0;
    for (const Entry& e : ReadWad(output).entries) {
        // Adds 1 for a match and 0 otherwise, so the sum is the number of lumps of that name in
        // the output.
        pnames += e.name == "PNAMES";
        texture1 += e.name == "TEXTURE1";
    }
    EXPECT_EQ(1, pnames);
    EXPECT_EQ(1, texture1);
    // DECOY is missing from the names and MYP has the place right after the IWAD's four, so the
    // earlier PNAMES took no part in the numbering.
    EXPECT_EQ((std::vector<Bytes>{"WALLP", "SKYP", "STARTP", "BFALLP", "MYP"}), MergedNames());
    EXPECT_EQ("NEWTEX", Merged().back().name);
}

// A texture the input draws on its own patches keeps its name with -t: the
// map's pair for it is left out, and the report names it. Without -t the
// pair applies as before.
TEST_F(TextureTest, OwnArtKeepsItsNameWithT) {
    // Patch 0 is the input's own MYP and patch 1 is WALLP, which the input names but does not
    // bring. That is the one difference that counts between OWNTEX and STOCKTEX: the same map pair
    // is skipped for the first and applied to the second.
    const Bytes wad =
        Pwad({"OWNTEX", "STOCKTEX"}, OwnTextures({TexRecord("AASTINKY", 64, 64, {{0, 0, 0}}),
                                                  TexRecord("OWNTEX", 64, 128, {{0, 0, 0}}),
                                                  TexRecord("STOCKTEX", 64, 128, {{0, 0, 1}})},
                                                 {"MYP", "WALLP"}));
    WriteFile(dir / "in.wad", wad);
    WriteFile(dir / "iwad.wad", Iwad());
    // The test has its own map file, with a pair for both textures, and therefore starts the tool
    // itself instead of going through Run.
    WriteFile(dir / "own.map", "OWNTEX STARTAN3\r\nSTOCKTEX STARTAN3\r\n");
    RunResult plain = RunTool(dir.path(), {"in.wad", "plain.wad", "own.map"});
    RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "own.map", "-t", "iwad.wad"});
    ASSERT_EQ(0, plain.status) << plain.out;
    ASSERT_EQ(0, r.status) << r.out;
    // The search text includes the heading line, so the notice has to come directly after it.
    EXPECT_NE(
        Bytes::npos,
        r.out.find("converting...\r\nconverting...   OWNTEX keeps its name, not STARTAN3: the "
                   "input draws it on its own patches\r\n"))
        << r.out;
    EXPECT_EQ(Bytes::npos, r.out.find("STOCKTEX keeps")) << r.out;
    const Bytes sides = ReadWad(ReadFile(dir / "out.wad")).Lump("SIDEDEFS");
    // On the first sidedef the name survives, on the second it becomes STARTAN3. Both records are
    // compared whole, so the other fields must be untouched too.
    EXPECT_EQ(SideDefRecord("-", "-", "OWNTEX") + SideDefRecord("-", "-", "STARTAN3"), sides);
    // The same input without -t has both walls renamed, which shows that the pair for OWNTEX was
    // valid and that it is -t that leaves it out.
    EXPECT_EQ(SideDefRecord("-", "-", "STARTAN3") + SideDefRecord("-", "-", "STARTAN3"),
              ReadWad(ReadFile(dir / "plain.wad")).Lump("SIDEDEFS"));
}

// With -t, a map-file pair applies only where the engine would not find the
// name as it is: a texture or flat of the IWAD, or a flat the input brings
// between its own markers, keeps its name, with no rename line, and one line
// a reason counts them. Without -t every pair applies.
TEST_F(TextureTest, NamesTheEngineFindsKeepThemWithT) {
    // Built by hand because the names have to stand in different texture places of two sidedefs,
    // one of them in lower case, and because the sector uses a flat that the input brings between
    // its own markers.
    const Bytes wad = BuildPwad(
        {{"MAP01", ""},
         {"SIDEDEFS", SideDefRecord("bfall1", "-", "NOPE") + SideDefRecord("-", "SW1BRCOM", "-")},
         {"SECTORS", SectorRecord("FLAT1", "MYFLAT")},
         {"FF_START", ""},
         {"MYFLAT", Bytes(4096, 'm')},
         {"FF_END", ""}});
    WriteFile(dir / "in.wad", wad);
    WriteFile(dir / "iwad.wad", Iwad());
    // BFALL1 has two pairs, and one pair is written in lower case. The kept names are BFALL1,
    // SW1BRCOM and FLAT1 from the IWAD, which makes the 3 in the report although BFALL1 is listed
    // twice, and MYFLAT from the input, which makes the 1.
    WriteFile(dir / "known.map",
              "BFALL1 STARTAN3\r\nNOPE STARTAN3\r\nsw1brcom STARTAN3\r\nFLAT1 F_SKY1\r\n"
              "MYFLAT FLAT1\r\nBFALL1 BFALL2\r\n");
    RunResult plain = RunTool(dir.path(), {"in.wad", "plain.wad", "known.map"});
    RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "known.map", "-t", "iwad.wad"});
    ASSERT_EQ(0, plain.status) << plain.out;
    ASSERT_EQ(0, r.status) << r.out;
    // The two counting lines must follow the heading directly, one for each reason a name is kept.
    EXPECT_NE(Bytes::npos,
              r.out.find("converting...\r\nconverting...   3 texture and flat names the map "
                         "renames kept: iwad.wad has them\r\nconverting...   1 flat name the "
                         "map renames kept: the input brings it\r\n"))
        << r.out;
    // Only NOPE is renamed, in the one line its sidedef prints.
    EXPECT_NE(Bytes::npos, r.out.find("NOPE")) << r.out;
    // The kept names may not show up in the output at all: they are counted in the two lines above
    // and not listed, and no rename line may mention them.
    for (const char* kept : {"BFALL1", "SW1BRCOM", "FLAT1 ", "MYFLAT"})
        EXPECT_EQ(Bytes::npos, r.out.find(kept)) << kept << "\n" << r.out;
    const Wad out = ReadWad(ReadFile(dir / "out.wad"));
    // The kept name is still bfall1 in small letters: keeping a name means leaving its bytes
    // alone, not writing it back in the IWAD's spelling.
    EXPECT_EQ(SideDefRecord("bfall1", "-", "STARTAN3") + SideDefRecord("-", "SW1BRCOM", "-"),
              out.Lump("SIDEDEFS"));
    EXPECT_EQ(SectorRecord("FLAT1", "MYFLAT"), out.Lump("SECTORS"));
    const Wad before = ReadWad(ReadFile(dir / "plain.wad"));
    // Without -t the first of the two pairs for BFALL1 decides, giving STARTAN3 and not BFALL2,
    // and upper and lower case match each other in the map as well as in the level.
    EXPECT_EQ(SideDefRecord("STARTAN3", "-", "STARTAN3") + SideDefRecord("-", "STARTAN3", "-"),
              before.Lump("SIDEDEFS"));
    // A name is replaced once: MYFLAT becomes FLAT1 and is not carried on to F_SKY1 by the pair
    // for FLAT1.
    EXPECT_EQ(SectorRecord("F_SKY1", "FLAT1"), before.Lump("SECTORS"));
}

TEST_F(TextureTest, MergedOutputCarriesTheRenamedMarkers) {
    // The input needs both kinds of change at once, a marker to rename and lists to merge, so the
    // rename has to appear in the new directory the merge writes.
    RunResult r = Run(Pwad({"NEWTEX"},
                           {{"F_START", ""},
                            {"MYFLAT", Bytes(4096, 'm')},
                            {"F_END", ""},
                            {"TEXTURE1", TextureLump({TexRecord("AASTINKY", 64, 64, {{0, 0, 0}}),
                                                      TexRecord("NEWTEX", 64, 128, {{0, 0, 0}})})},
                            {"PNAMES", PnamesLump({"MYP"})},
                            {"MYP", kArt}},
                           "MYFLAT"));
    ASSERT_EQ(0, r.status) << r.out;
    // The old directory is still among the copied bytes, with F_START in it. The rename therefore
    // may not be made there when a new directory replaces it.
    EXPECT_EQ(converted.substr(12), output.substr(12, converted.size() - 12))
        << "the converted directory stays as it was";
    std::vector<Bytes> names;
    for (const Entry& e : ReadWad(output).entries) names.push_back(e.name);
    // FF_START shows the rename, and the TEXTURE2 that the input did not have stands between
    // TEXTURE1 and PNAMES. The remaining entries follow the input's order.
    EXPECT_EQ((std::vector<Bytes>{"MAP01", "SIDEDEFS", "SECTORS", "FF_START", "MYFLAT", "F_END",
                                  "TEXTURE1", "TEXTURE2", "PNAMES", "MYP"}),
              names);
}

// Without texture lumps of its own, -t only checks; each fatal finding is
// printed in the engine's words, and no output is made.
struct CheckCase {
    const char* what;
    // Given per case, since one of them needs an IWAD that lacks a texture the engine looks up by
    // itself.
    Bytes iwad;
    std::vector<Bytes> used;
    Bytes floor;
    // Each must be contained in the output; the closing error line is the same for the cases and
    // is checked separately.
    std::vector<const char*> lines;
};

TEST_F(TextureTest, CheckOnlyFindings) {
    // NOPE and nope are the same name to the engine, so they are one finding with 2 sidedefs,
    // while "-" means no texture and is not looked up. The switch case uses sound walls and
    // floors: SW2SKULL is missing from the IWAD and is wanted by the engine's switch list, so the
    // finding does not need a level that uses it.
    const std::vector<CheckCase> cases = {
        {"unconverted texture",
         Iwad(),
         {"STARTAN3", "NOPE", "nope", "-"},
         "FLAT1",
         {"checking...  R_TextureNumForName: NOPE not found (MAP01, 2 sidedefs)\r\n"}},
        {"missing flat",
         Iwad(),
         {"STARTAN3"},
         "NOFLAT",
         {"checking...  R_FlatNumForName: NOFLAT not found (MAP01, 1 sector)\r\n"}},
        {"switch missing from the IWAD",
         Iwad("SW2SKULL"),
         {"STARTAN3"},
         "FLAT1",
         {"checking...  R_TextureNumForName: SW2SKULL not found (switch list)\r\n"}},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // No lumps are added, so there is nothing to merge and the lists checked are the IWAD's
        // alone.
        RunResult r = Run(Pwad(c.used, {}, c.floor), c.iwad);
        EXPECT_EQ(1, r.status) << r.out;
        for (const char* line : c.lines) EXPECT_NE(Bytes::npos, r.out.find(line)) << r.out;
        // The count of 1 shows that the case's finding is the only fatal one, and that the two
        // spellings of NOPE were not counted separately.
        EXPECT_NE(
            Bytes::npos,
            r.out.find(
                "\r\nError:  out.wad would stop a DOOM 2 engine with iwad.wad: 1 fatal finding\r\n"))
            << r.out;
        EXPECT_EQ(kNoFile, output);
    }
}

// Damaged or missing IWADs and damaged texture lumps: a clear error naming
// the file, status 1, and no output, whether the IWAD (its texture lumps
// included) is refused before the copy or the damage is found after it.
struct DamageCase {
    const char* what;
    Bytes iwad;
    std::vector<LumpSpec> pwad_lumps;
    // Must be the very end of the output: nothing may be printed after the error.
    const char* error;
    // Left out for damage in the input's own lists, which comes to light after the copying step
    // has been announced.
    bool before_output = false;  // the IWAD is refused before the copy
};

// The smallest IWAD that gets as far as its texture list: it has a MAP01 and a usable PNAMES, so
// whatever the tool complains about comes from the TEXTURE1 passed in.
Bytes IwadWithTexture1(const Bytes& texture1) {
    return WithType(BuildPwad({{"MAP01", ""},
                               {"TEXTURE1", texture1},
                               {"PNAMES", PnamesLump({"WALLP"})},
                               {"WALLP", "p"}}),
                    "IWAD");
}

TEST_F(TextureTest, DamagedInputsAreRefused) {
    // A sound list of one texture, to be spoilt by overwriting single fields. Its count is at byte
    // 0, the offset of its record at byte 4, and the record starts at byte 8, which puts the patch
    // count at 8 + 20.
    const Bytes good = TextureLump({TexRecord("A", 64, 64, {{0, 0, 0}})});
    // The patches at bytes 4 and 8 of a whole file hit the entry count and the directory offset in
    // its header. A texture count of 9 with 4 bytes of offsets behind it runs past the lump. The
    // limit on textures is tried one beyond 32767 in two ways: 32768 in one list, and 16384 in
    // each of two, where neither list is too long by itself.
    const std::vector<DamageCase> cases = {
        {"not a WAD",
         "JUNKJUNKJUNKJUNK",
         {},
         "\r\nError:  IWAD iwad.wad is not an IWAD or PWAD file\r\n",
         true},
        {"directory outside",
         Patched(Iwad(), 8, Le32(1 << 30)),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: its directory lies outside the file\r\n",
         true},
        {"negative entry count",
         Patched(Iwad(), 4, Le32(-1)),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: its directory has a negative entry count\r\n",
         true},
        {"no TEXTURE1",
         WithType(BuildPwad({{"MAP01", ""}, {"PNAMES", PnamesLump({})}}), "IWAD"),
         {},
         "\r\nError:  IWAD iwad.wad has no TEXTURE1 lump\r\n",
         true},
        {"negative texture count",
         IwadWithTexture1(Le32(-5)),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1 has a negative texture count\r\n",
         true},
        {"offsets past the lump",
         IwadWithTexture1(Le32(9) + Le32(8)),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1's texture offsets run past the lump\r\n",
         true},
        {"record outside the lump",
         IwadWithTexture1(Patched(good, 4, Le32(4000))),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1's texture 0 lies outside the lump\r\n",
         true},
        {"patch count past the lump",
         IwadWithTexture1(Patched(good, 8 + 20, Le16(40))),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1's texture 0 has patches that run past the lump\r\n",
         true},
        {"negative patch count",
         IwadWithTexture1(Patched(good, 8 + 20, Le16(-1))),
         {},
         "\r\nError:  IWAD iwad.wad is damaged: TEXTURE1's texture 0 has a negative patch count\r\n",
         true},
        {"input TEXTURE1 damaged",
         Iwad(),
         {{"TEXTURE1", Patched(good, 4, Le32(-3))}, {"PNAMES", PnamesLump({"MYP"})}},
         "\r\nError:  Input in.wad is damaged: TEXTURE1's texture 0 lies outside the lump\r\n"},
        {"input PNAMES damaged",
         Iwad(),
         {{"TEXTURE1", good}, {"PNAMES", Le32(100)}},
         "\r\nError:  Input in.wad is damaged: PNAMES's names run past the lump\r\n"},
        {"more textures than a sidedef numbers",
         Iwad(),
         {{"TEXTURE1", Le32(32768) + Bytes(4 * 32768, '\0')}, {"PNAMES", PnamesLump({"MYP"})}},
         "\r\nError:  Input in.wad is damaged: TEXTURE1 holds more textures than a sidedef's "
         "texture number reaches (32767)\r\n"},
        {"TEXTURE1 and TEXTURE2 together past what a sidedef numbers",
         Iwad(),
         {{"TEXTURE1", TextureLump(std::vector<Bytes>(16384, TexRecord("A", 64, 64, {})))},
          {"TEXTURE2", TextureLump(std::vector<Bytes>(16384, TexRecord("A", 64, 64, {})))},
          {"PNAMES", PnamesLump({"MYP"})}},
         "\r\nError:  Input in.wad is damaged: TEXTURE1 and TEXTURE2 together hold more textures "
         "than a sidedef's texture number reaches (32767)\r\n"},
        {"input without PNAMES",
         Iwad(),
         {{"TEXTURE1", good}},
         "\r\nError:  Input in.wad has TEXTURE lumps but no PNAMES: its patch numbers name no patches\r\n"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = Run(Pwad({"STARTAN3"}, c.pwad_lumps), c.iwad);
        EXPECT_EQ(1, r.status);
        // The lengths are compared first, because the position is an unsigned difference and would
        // wrap round if the output were shorter than the error.
        EXPECT_TRUE(
            r.out.size() >= std::string(c.error).size() &&
            r.out.compare(r.out.size() - std::string(c.error).size(), Bytes::npos, c.error) == 0)
            << r.out;
        // The copying line tells when the damage was noticed: it must be missing if the IWAD was
        // refused beforehand and present if the fault lay in the input's lists.
        EXPECT_EQ(!c.before_output, r.out.find("copying:") != Bytes::npos);
        EXPECT_EQ(kNoFile, output);
    }
    // A missing IWAD needs a file name that is not there, which Run cannot give, so the tool is
    // started directly, with an output name that the cases above did not use.
    WriteFile(dir / "in.wad", Pwad({"STARTAN3"}, {}));
    RunResult r = RunTool(dir.path(), {"in.wad", "out2.wad", "conv.map", "-t", "missing.wad"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(Bytes::npos,
              r.out.find("\r\nError:  Cannot open missing.wad: " + MissingFileReason() + "\r\n"))
        << r.out;
    EXPECT_FALSE(Exists(dir / "out2.wad"));
}

// Whatever -t names is judged before the output is asked about, created or
// truncated: one line, status 1, no output, the named file as it was.
TEST_F(TextureTest, IwadIsJudgedBeforeTheOutputIsMade) {
    const Bytes pwad = Pwad({"STARTAN3"}, {});
    WriteFile(dir / "in.wad", pwad);
    WriteFile(dir / "conv.map", "NOTHING ATALL\r\n");
    // A complete IWAD in which the four type letters alone are changed, so the type is the only
    // ground for refusing it.
    WriteFile(dir / "pwad.wad", Iwad().replace(0, 4, "PWAD"));
    // Holds E1M1 and no MAP01, the mark by which the tool tells the other game's IWAD. The next
    // file has no level at all and has to get a different message.
    WriteFile(dir / "doom1.wad", WithType(BuildPwad({{"E1M1", ""}, {"TEXTURE1", ""}}), "IWAD"));
    WriteFile(dir / "nomaps.wad", WithType(BuildPwad({{"TEXTURE1", ""}}), "IWAD"));
    WriteFile(dir / "nopnames.wad", WithType(BuildPwad({{"MAP01", ""}, {"TEXTURE1", ""}}), "IWAD"));
    const Bytes iwad = Iwad();
    // A directory entry is 16 bytes, its start and length before the name, so 8 bytes before the
    // name is the start field. Entry 2 is PNAMES, which now points far beyond the end of the file.
    WriteFile(dir / "outside.wad", Patched(iwad, EntryNameOffset(iwad, 2) - 8, Le32(1 << 30)));
    // Texture lumps that are there but empty or damaged: refused as early.
    const Bytes texture1 = TextureLump({TexRecord("A", 64, 64, {{0, 0, 0}})});
    const Bytes pnames = PnamesLump({"WALLP"});
    // Makes an IWAD that passes the tests on type and level, so the two lists handed in decide the
    // outcome.
    auto lists = [](const Bytes& t1, const Bytes& names) {
        return WithType(BuildPwad({{"MAP01", ""}, {"TEXTURE1", t1}, {"PNAMES", names}}), "IWAD");
    };
    // For each list there is an empty lump and a lump with a count of 0: the first cannot hold its
    // count, the second can but names nothing, and the two must be told apart. The last file
    // claims 3 names and holds none.
    WriteFile(dir / "t1empty.wad", lists("", pnames));
    WriteFile(dir / "t1none.wad", lists(TextureLump({}), pnames));
    WriteFile(dir / "pnempty.wad", lists(texture1, ""));
    WriteFile(dir / "pnnone.wad", lists(texture1, PnamesLump({})));
    WriteFile(dir / "pnshort.wad", lists(texture1, Le32(3)));
    // An output that exists already. The tool would normally ask before replacing it, so its
    // survival shows that the IWAD was refused before that question.
    WriteFile(dir / "old.wad", "old bytes");
    // Nothing writes to this pipe, and a plain open for reading would wait for a writer, so the
    // tool has to look at the kind of file first or the test would hang.
    ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
    ASSERT_EQ(0, mkdir((dir / "folder").c_str(), 0700));
    // Two names for one file: comparing the paths would not show that the IWAD is the input.
    ASSERT_EQ(0, link((dir / "in.wad").c_str(), (dir / "hard.wad").c_str()));
    // Kept in a variable, as is the next message, because the table stores plain pointers to the
    // text and the strings have to outlive the loop over it.
    const std::string missing = "Cannot open missing.wad: " + MissingFileReason();
    // With the Windows build the file system finds in.wad under the name typed, so the message
    // repeats the capitals. Otherwise the tool finds the lower-case file by trying other spellings
    // and names what it found.
    const std::string in_upper = std::string("IWAD ") + (TestsWindowsTool() ? "IN.WAD" : "in.wad") +
                                 " is the input file: -t takes the DOOM 2 IWAD";
    // The output is part of each case because some refusals depend on the pair: pwad.wad is
    // refused as the output when it is both, and as a PWAD when the output is another file. Two
    // spellings of one path and a name differing in case are there to show that the comparison is
    // not one of plain text.
    const struct {
        const char* iwad;
        const char* output;
        const char* error;
    } cases[] = {
        {"in.wad", "out.wad", "IWAD in.wad is the input file: -t takes the DOOM 2 IWAD"},
        // Found as in.wad, as the engines find it where names have a case;
        // a name that finds nothing is still told apart by its letters alone.
        {"IN.WAD", "out.wad", in_upper.c_str()},
        {"OUT.WAD", "out.wad",
         "IWAD OUT.WAD is the output file: -t reads the IWAD and never writes it"},
        {"hard.wad", "out.wad", "IWAD hard.wad is the input file: -t takes the DOOM 2 IWAD"},
        {"out.wad", "out.wad",
         "IWAD out.wad is the output file: -t reads the IWAD and never writes it"},
        {"pwad.wad", "pwad.wad",
         "IWAD pwad.wad is the output file: -t reads the IWAD and never writes it"},
        {"./pwad.wad", "pwad.wad",
         "IWAD ./pwad.wad is the output file: -t reads the IWAD and never writes it"},
        {"pwad.wad", "out.wad", "IWAD pwad.wad is a PWAD, not the game's IWAD"},
        {"doom1.wad", "out.wad", "IWAD doom1.wad is DOOM 1's (E1M1 and no MAP01), not DOOM 2's"},
        {"nomaps.wad", "out.wad", "IWAD nomaps.wad has no MAP01: it is not DOOM 2's"},
        {"nopnames.wad", "out.wad", "IWAD nopnames.wad has no PNAMES lump"},
        {"outside.wad", "out.wad",
         "IWAD outside.wad is damaged: lump PNAMES (entry 2) lies outside the file"},
        {"fifo", "out.wad", "IWAD fifo is not a regular file"},
        {"folder", "out.wad", "IWAD folder is not a regular file"},
        {"missing.wad", "out.wad", missing.c_str()},
        {"t1empty.wad", "old.wad",
         "IWAD t1empty.wad is damaged: TEXTURE1 is too short to hold its texture count"},
        {"t1none.wad", "old.wad", "IWAD t1none.wad is damaged: TEXTURE1 holds no textures"},
        {"pnempty.wad", "old.wad",
         "IWAD pnempty.wad is damaged: PNAMES is too short to hold its name count"},
        {"pnnone.wad", "old.wad", "IWAD pnnone.wad is damaged: PNAMES holds no names"},
        {"pnshort.wad", "old.wad", "IWAD pnshort.wad is damaged: PNAMES's names run past the lump"},
    };
    // Taken before the loop, since this file is named as the output in some cases and would be the
    // first to suffer if the tool opened its output too early.
    const Bytes before = ReadFile(dir / "pwad.wad");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iwad);
        // Only out.wad is cleared. The files pwad.wad and old.wad must still be there, as they
        // serve as outputs that exist already.
        std::remove((dir / "out.wad").c_str());
        // The input "y" is the answer to the question whether to replace a file. If the tool did
        // ask, it would be told yes and would overwrite old.wad or pwad.wad, and the checks below
        // would notice.
        RunResult r = RunTool(dir.path(), {"in.wad", c.output, "conv.map", "-t", c.iwad}, "y");
        EXPECT_EQ(1, r.status);
        // The whole output is compared, so there can be no question, no copying line and no second
        // error between the map file's line and the message.
        EXPECT_EQ(
            std::string(kBanner) + "loading map file:  conv.map\r\n\r\nError:  " + c.error + "\r\n",
            r.out);
        EXPECT_FALSE(Exists(dir / "out.wad"));
        EXPECT_EQ(before, ReadFile(dir / "pwad.wad"));
        EXPECT_EQ(pwad, ReadFile(dir / "in.wad"));
        EXPECT_EQ("old bytes", ReadFile(dir / "old.wad")) << "asked about, or replaced";
    }
}

TEST_F(TextureTest, SwitchStandsAnywhereInAnyCase) {
    WriteFile(dir / "in.wad", Pwad({"STARTAN3"}, {}));
    WriteFile(dir / "iwad.wad", Iwad());
    WriteFile(dir / "conv.map", "NOTHING ATALL\r\n");
    // The switch with its file stands at the front, between the other names and at the end, once
    // as a capital and also next to -s: the three file names must be recognised by their order
    // after the switches are taken out.
    const std::vector<std::vector<std::string>> cases = {
        {"-t", "iwad.wad", "in.wad", "out.wad", "conv.map"},
        {"in.wad", "-T", "iwad.wad", "out.wad", "conv.map", "-s"},
        {"in.wad", "out.wad", "-s", "conv.map", "-t", "iwad.wad"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        std::remove((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), args);
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_NE(Bytes::npos, r.out.find("checking textures with:  iwad.wad\r\n")) << r.out;
    }
    // Here -t is the last word and has no file after it. That must lead to the usage text and not
    // to a conversion without an IWAD.
    RunResult r = RunTool(dir.path(), {"in.wad", "out3.wad", "conv.map", "-t"});
    EXPECT_EQ(1, r.status);
    EXPECT_NE(Bytes::npos, r.out.find("Usage:  LUMPORT")) << r.out;
    EXPECT_FALSE(Exists(dir / "out3.wad"));
}

TEST_F(TextureTest, BareIwadNameIsFoundWhereEnginesLook) {
    WriteFile(dir / "in.wad", Pwad({"STARTAN3"}, {}));
    WriteFile(dir / "conv.map", "NOTHING ATALL\r\n");
    const Bytes iwad = Iwad();
    // Parents come before their children in this list, because mkdir makes one level at a time and
    // fails if the folder above is missing.
    for (const char* at : {"waddir",
                           "path",
                           "home",
                           "data1",
                           "data2",
                           "h",
                           "waddir/sub",
                           "home/games",
                           "home/games/doom",
                           "data2/games",
                           "data2/games/doom",
                           "h/.local",
                           "h/.local/share",
                           "h/.local/share/games",
                           "h/.local/share/games/doom",
                           "data1/doom",
                           "data2/doom",
                           "file",
                           "h/.steam",
                           "h/.steam/root",
                           "h/.steam/root/steamapps",
                           "h/.steam/root/steamapps/common",
                           "h/.steam/root/steamapps/common/Doom 2",
                           "h/.steam/root/steamapps/common/Doom 2/base"})
        ASSERT_EQ(0, mkdir((dir / at).c_str(), 0755));
    // The same IWAD is put at each place, so the contents cannot tell which one was used; the path
    // the tool prints has to. Names such as both.wad, xdg.wad and order.wad exist in more than one
    // folder to show which folder comes first, the others in one spelling or place only.
    for (const char* at : {"waddir/both.wad",
                           "path/both.wad",
                           "waddir/sub/both.wad",
                           "here.wad",
                           "waddir/here.wad",
                           "home/games/doom/xdg.wad",
                           "data2/games/doom/xdg.wad",
                           "data2/games/doom/data.wad",
                           "h/.local/share/games/doom/home.wad",
                           "path/UPPER.WAD",
                           "waddir/lower.wad",
                           "path/MiXeD.wad",
                           "path/Capital.wad",
                           "path/BASE.wad",
                           "HERE2.WAD",
                           "file/ENTRY.WAD",
                           "data1/doom/order.wad",
                           "data2/games/doom/order.wad",
                           "data2/doom/doomdir.wad",
                           "h/.steam/root/steamapps/common/Doom 2/base/steam.wad"})
        WriteFile(dir / at, iwad);
    // The lists of folders in the environment are split at a semicolon on Windows, where a colon
    // belongs to the drive, and at a colon elsewhere.
    const std::string sep = TestsWindowsTool() ? ";" : ":";
    struct FindCase {
        const char* what;
        // Variables set for this case, on top of the cleared ones.
        std::vector<std::pair<const char*, std::string>> env;
        const char* name;   // -t's
        // The path as the tool must print it: with the folder it was found in and the spelling the
        // file has on disk, not the one typed.
        std::string found;  // "" when none is
        // Set for cases that rest on a file system where case matters or on folders that are
        // searched on POSIX systems alone.
        bool posix_only;
    };
    // A folder that does not exist, none, stands in front in two of the lists: the search must
    // pass over it. The cases on spelling go in pairs, those found showing the spellings that are
    // tried and MiXeD.wad, asked for as mixed.wad, one that is not.
    const FindCase cases[] = {
        {"DOOMWADDIR before DOOMWADPATH",
         {{"DOOMWADDIR", dir / "waddir"}, {"DOOMWADPATH", dir / "path"}},
         "both.wad",
         dir / "waddir/both.wad",
         false},
        {"each folder of DOOMWADPATH, a separator at its end too",
         {{"DOOMWADPATH", dir / "none" + sep + dir / "path" + "/"}},
         "both.wad",
         dir / "path/both.wad",
         false},
        {"the name as typed first",
         {{"DOOMWADDIR", dir / "waddir"}},
         "here.wad",
         "here.wad",
         false},
        {"a name with a folder is not searched for",
         {{"DOOMWADDIR", dir / "waddir"}},
         "sub/both.wad",
         "",
         false},
        {"found nowhere", {{"DOOMWADDIR", dir / "waddir"}}, "none.wad", "", false},
        {"a lower-case name finds the upper-case file",
         {{"DOOMWADPATH", dir / "path"}},
         "upper.wad",
         dir / "path/UPPER.WAD",
         true},
        {"an upper-case name finds the lower-case file",
         {{"DOOMWADDIR", dir / "waddir"}},
         "LOWER.WAD",
         dir / "waddir/lower.wad",
         true},
        {"a capital first letter is a case the engines try",
         {{"DOOMWADPATH", dir / "path"}},
         "CAPITAL.WAD",
         dir / "path/Capital.wad",
         true},
        {"and an upper-case name with a lower-case extension",
         {{"DOOMWADPATH", dir / "path"}},
         "base.wad",
         dir / "path/BASE.wad",
         true},
        {"other mixed cases are not, as the engines do not find them",
         {{"DOOMWADPATH", dir / "path"}},
         "mixed.wad",
         "",
         true},
        {"a name with a folder, its file name in another case",
         {{"DOOMWADDIR", dir / "path"}},
         "waddir/sub/BOTH.WAD",
         "waddir/sub/both.wad",
         true},
        {"the current directory's name in another case",
         {{"DOOMWADDIR", dir / "waddir"}},
         "here2.wad",
         "HERE2.WAD",
         true},
        {"a DOOMWADPATH entry that is the file itself, in any case",
         {{"DOOMWADPATH", dir / "none" + sep + dir / "file/ENTRY.WAD"}},
         "entry.wad",
         dir / "file/ENTRY.WAD",
         false},
        {"a file entry of another name is no folder to look in",
         {{"DOOMWADPATH", dir / "file/ENTRY.WAD"}},
         "other.wad",
         "",
         false},
        {"XDG_DATA_HOME before XDG_DATA_DIRS",
         {{"XDG_DATA_HOME", dir / "home"}, {"XDG_DATA_DIRS", dir / "data1" + sep + dir / "data2"}},
         "xdg.wad",
         dir / "home/games/doom/xdg.wad",
         true},
        {"each of XDG_DATA_DIRS",
         {{"XDG_DATA_HOME", dir / "home"}, {"XDG_DATA_DIRS", dir / "data1" + sep + dir / "data2"}},
         "data.wad",
         dir / "data2/games/doom/data.wad",
         true},
        {"the doom folder of XDG_DATA_DIRS",
         {{"XDG_DATA_HOME", dir / "home"}, {"XDG_DATA_DIRS", dir / "data1" + sep + dir / "data2"}},
         "doomdir.wad",
         dir / "data2/doom/doomdir.wad",
         true},
        {"every games/doom of XDG_DATA_DIRS before any doom",
         {{"XDG_DATA_HOME", dir / "home"}, {"XDG_DATA_DIRS", dir / "data1" + sep + dir / "data2"}},
         "order.wad",
         dir / "data2/games/doom/order.wad",
         true},
        {"Steam's install folders last",
         {{"HOME", dir / "h"}},
         "steam.wad",
         dir / "h/.steam/root/steamapps/common/Doom 2/base/steam.wad",
         true},
        {"~/.local/share without XDG_DATA_HOME",
         {{"HOME", dir / "h"}},
         "home.wad",
         dir / "h/.local/share/games/doom/home.wad",
         true},
    };
    for (const FindCase& c : cases) {
        if (c.posix_only && TestsWindowsTool()) continue;  // no XDG folders on Windows
        SCOPED_TRACE(c.what);
        // Only the folders a case names: none of the machine's own.
        ScopedEnv waddir("DOOMWADDIR", nullptr), wadpath("DOOMWADPATH", nullptr),
            data_home("XDG_DATA_HOME", nullptr), data_dirs("XDG_DATA_DIRS", dir / "data1");
        // Declared after the cleared variables, so it is destroyed before them at the end of each
        // round: first the case's values are taken back, then the machine's own return. In the
        // other order a cleared value would be left behind for later tests.
        std::vector<std::unique_ptr<ScopedEnv>> set;
        for (const auto& [name, value] : c.env)
            set.push_back(std::make_unique<ScopedEnv>(name, value));
        // A file from the case before would make the check for an absent output fail, or have the
        // tool ask about replacing it.
        std::remove((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map", "-t", c.name});
        // When nothing is found the error gives the name as typed and no folder of the search. The
        // reason takes the folder in the name into account, because the Windows build words a
        // missing folder and a missing file differently.
        if (c.found.empty()) {
            EXPECT_EQ(1, r.status);
            EXPECT_EQ(std::string(kBanner) +
                          "loading map file:  conv.map\r\n\r\nError:  Cannot open " + c.name +
                          ": " + MissingFileReason(std::strchr(c.name, '/') != nullptr) + "\r\n",
                      r.out);
            EXPECT_FALSE(Exists(dir / "out.wad"));
            continue;
        }
        EXPECT_EQ(0, r.status) << r.out;
        size_t from = r.out.find("checking textures with:");
        ASSERT_NE(Bytes::npos, from) << r.out;
        // The path must appear in both lines, so the verdict speaks of the file that was read.
        // With 0 warnings and nothing after it, this also shows that the IWAD was opened and
        // understood.
        EXPECT_EQ("checking textures with:  " + c.found + "\r\nchecking...  out.wad works with " +
                      c.found + ": every name the engine looks up is found, 0 warnings\r\n",
                  r.out.substr(from));
    }
}

TEST_F(TextureTest, WarnsWithoutTheSwitch) {
    // The names are listed in capitals even where the input writes pnames, they are joined with
    // commas and a last "and", and a single lump is followed by "it" in place of "them". Empty
    // lumps count too: their being there is enough.
    const std::vector<std::pair<std::vector<LumpSpec>, const char*>> cases = {
        {{{"TEXTURE1", TextureLump({})}, {"PNAMES", PnamesLump({})}},
         "TEXTURE1 and PNAMES: a DOOM 2 engine will use them"},
        {{{"TEXTURE1", ""}, {"TEXTURE2", ""}, {"pnames", ""}},
         "TEXTURE1, TEXTURE2 and PNAMES: a DOOM 2 engine will use them"},
        {{{"PNAMES", ""}}, "PNAMES: a DOOM 2 engine will use it"},
    };
    for (const auto& [lumps, words] : cases) {
        SCOPED_TRACE(words);
        const Bytes wad = Pwad({"STARTAN3"}, lumps);
        WriteFile(dir / "in.wad", wad);
        WriteFile(dir / "conv.map", "NOTHING ATALL\r\n");
        std::remove((dir / "out.wad").c_str());
        RunResult r = RunTool(dir.path(), {"in.wad", "out.wad", "conv.map"});
        EXPECT_EQ(0, r.status);
        const Bytes tail =
            std::string("\r\nWarning: out.wad has its own ") + words +
            " in place of its own textures. Convert with -t and the DOOM 2 IWAD (-t doom2.wad) to "
            "merge them.\r\n";
        // The next line subtracts the two lengths, which are unsigned, so a shorter output has to
        // end the test here.
        ASSERT_GE(r.out.size(), tail.size());
        EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
        // A warning is all that happens: the conversion has added no lump and removed none.
        EXPECT_EQ(wad.size(), ReadFile(dir / "out.wad").size());
    }
}

// -t and -u together: -u's lump and directory follow the merge, which stays
// byte for byte; episode 4's sky is SKY4 where the list the engine will use
// has it (the merged one, or the IWAD's when the PWAD has none), else SKY3.
TEST_F(TextureTest, WithUmapinfo) {
    // Drawn on patch 0 of the input's own list, which is MYP. The IWAD's SKY4 in the second case
    // uses patch 1, the sky picture SKYP.
    const Bytes sky4 = TexRecord("SKY4", 256, 128, {{0, 0, 0}});
    struct Case {
        const char* name;
        std::vector<LumpSpec> lumps;
        Bytes iwad;
        // The sky expected in UMAPINFO. It depends on the list the engine ends up with, so the
        // cases put SKY4 in neither file, in the IWAD and in the input.
        const char* sky;
    };
    const std::vector<Case> cases = {
        {"the IWAD's list, without SKY4", {}, Iwad(), "SKY3"},
        {"the IWAD's list, with SKY4",
         {},
         Iwad("", {TexRecord("SKY4", 256, 128, {{0, 0, 1}})}),
         "SKY4"},
        {"the merged list, with the PWAD's SKY4",
         OwnTextures({TexRecord("AASTINKY", 64, 64, {{0, 0, 0}}), sky4}), Iwad(), "SKY4"},
    };
    // Sends the input's only level, E4M1, to MAP28, so -u has one level of episode 4 to describe.
    WriteFile(dir / "conv.map", "[level1 x\r\nE4M1 MAP28\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LumpSpec> lumps = {{"E4M1", ""},
                                       {"SIDEDEFS", SideDefRecord("-", "-", "STARTAN3")},
                                       {"SECTORS", SectorRecord("FLAT1", "F_SKY1")}};
        lumps.insert(lumps.end(), c.lumps.begin(), c.lumps.end());
        WriteFile(dir / "in.wad", BuildPwad(lumps));
        WriteFile(dir / "iwad.wad", c.iwad);
        std::remove((dir / "t.wad").c_str());
        std::remove((dir / "tu.wad").c_str());
        // The same input is converted twice, without and with -u, and the first result is the
        // measure for the second. In the second run -u stands between the file names, which must
        // not change their meaning.
        RunResult t = RunTool(dir.path(), {"in.wad", "t.wad", "conv.map", "-t", "iwad.wad"});
        RunResult tu =
            RunTool(dir.path(), {"in.wad", "tu.wad", "-u", "conv.map", "-t", "iwad.wad"});
        ASSERT_EQ(0, t.status) << t.out;
        ASSERT_EQ(0, tu.status) << tu.out;
        // The output's name is the one difference between the shared lines. It occurs in two
        // places: the first is replaced at its first occurrence, the second is found by the word
        // after it, since by then the first one reads tu.wad.
        std::string t_out = t.out;
        t_out.replace(t_out.find("t.wad"), 5, "tu.wad");
        t_out.replace(t_out.find("t.wad works"), 5, "tu.wad");
        EXPECT_EQ(t_out + "writing UMAPINFO:  1 level in 1 episode, as DOOM 1 plays them\r\n",
                  tu.out);
        const Bytes merged = ReadFile(dir / "t.wad");
        const Bytes both = ReadFile(dir / "tu.wad");
        // The file with -u must be longer by its lump and a new directory. The slice below relies
        // on that.
        ASSERT_GT(both.size(), merged.size());
        // The whole merged file is contained in the other one, apart from the 12 bytes of header,
        // which have to point at the new directory.
        EXPECT_EQ(merged.substr(12), both.substr(12, merged.size() - 12));
        Wad before = ReadWad(merged);
        Wad after = ReadWad(both);
        // One entry more and no other change in number. Checked first because the loop reads both
        // lists with the same index.
        ASSERT_EQ(before.entries.size() + 1, after.entries.size());
        for (size_t i = 0; i < before.entries.size(); ++i) {
            EXPECT_EQ(before.entries[i].name, after.entries[i].name);
            EXPECT_EQ(before.entries[i].start, after.entries[i].start);
            EXPECT_EQ(before.entries[i].length, after.entries[i].length);
        }
        EXPECT_EQ("UMAPINFO", after.entries.back().name);
        // The new lump begins exactly where the merged file ended, behind its directory, so it
        // overwrites none of the merge's bytes.
        EXPECT_EQ(static_cast<int64_t>(merged.size()), after.entries.back().start);
        EXPECT_NE(Bytes::npos,
                  after.Lump("UMAPINFO").find(std::string("    skytexture = \"") + c.sky + "\"\n"))
            << after.Lump("UMAPINFO");
    }
}

// The input's own art where DOOM 2 draws other names: a lone patch of a DOOM
// 1 texture the map file renames on its walls, which the IWAD lacks, is told
// (only where the walls use it); a SKY4 patch takes SKY3's patch where only
// episode 4's levels draw SKY3, and -u then names SKY3 for them, also where
// the IWAD has a SKY4 (drawn from a stock patch); with episode 3 too it is
// told; a level of the sky's episode on a slot of another sky is told. What
// -a and the engines do: tests/engine/own_art_engine_test.py.
TEST_F(TextureTest, LonePatchesAndSkiesOfTheInputsOwn) {
    struct Case {
        const char* what;
        std::vector<LumpSpec> lumps;
        // The contents of the map file, written anew for each case, since the findings depend on
        // which walls are renamed and on the slots the levels go to.
        const char* map;
        Bytes iwad;
        bool umapinfo;
        Bytes report;  // from "checking textures with:" to the verdict
        std::vector<std::pair<int, Bytes>> renamed;
        // A null pointer means that UMAPINFO is not looked at, either because -u is not given or
        // because the case is about the printed lines alone.
        const char* sky;  // episode 4's skytexture with -u
    };
    const Bytes head = "checking textures with:  iwad.wad\r\n";
    auto works = [](int warnings) {
        return "checking...  out.wad works with iwad.wad: every name the engine looks up is found, " +
               std::to_string(warnings) + (warnings == 1 ? " warning\r\n" : " warnings\r\n");
    };
    // A level is three lumps, so a patch after one level is entry 3 and a patch after two is entry
    // 6, which are the numbers in the rename lists.
    auto level = [](const char* name, const char* wall) {
        return std::vector<LumpSpec>{{name, ""},
                                     {"SIDEDEFS", SideDefRecord("-", "-", wall)},
                                     {"SECTORS", SectorRecord("FLAT1", "F_SKY1")}};
    };
    // Takes the first list by value and extends that copy, so calls can be nested to put two
    // levels and a patch together.
    auto join = [](std::vector<LumpSpec> a, const std::vector<LumpSpec>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Used for the cases with episodes 3 and 4. A pair for a level the input lacks changes
    // nothing, so one map serves inputs with either level or both.
    const char* const e4 = "COMPTILE STARTAN3\r\n[level1 x\r\nE3M1 MAP19\r\nE4M1 MAP28\r\n";
    // Puts levels of episode 2 on MAP10 and MAP11, where the engine draws SKY1 because SKY2 begins
    // at MAP12. That mismatch is what the warning is about.
    const char* const e2 = "[level1 x\r\nE2M1 MAP10\r\nE2M2 MAP11\r\n";
    const Bytes sky2 =
        "checking...  out.wad's own SKY2 patch renamed SKYP: DOOM 2's SKY2 texture draws SKYP, on "
        "MAP12 to MAP20\r\n";
    // Has no line break at the end, because with -u the same sentence goes on to say which sky
    // UMAPINFO names.
    const Bytes moved =
        "checking...  out.wad's own SKY4 patch renamed SKYP: DOOM 2's SKY3 texture draws SKYP, on "
        "MAP21 to MAP32, where its levels are all of episode 4";
    // Neighbouring cases change one condition. COMP03_1 is reported when COMPTILE is on a wall,
    // while COMP03_7 with COMPTILE on no wall and COMP03_2, which no renamed texture draws, are
    // not. A lone SKY4 is moved for episode 4 alone but only reported once E3M1 is there too, or
    // once a SKY3 of the input has taken the place. For the renamed skies the slot decides: MAP10
    // looks up SKY1 and not SKY2, MAP19 the reverse.
    const std::vector<Case> cases = {
        {"a lone COMP03_1, COMPTILE on the walls",
         join(level("MAP01", "COMPTILE"), {{"COMP03_1", kArt}}),
         "COMPTILE STARTAN3\r\n",
         Iwad(),
         false,
         head +
             "checking...  warning: out.wad's own patch COMP03_1 is drawn by COMPTILE, which the "
             "map file renames to STARTAN3 on the walls: that art is drawn on none of them\r\n" +
             works(1),
         {},
         nullptr},
        {"a lone COMP03_7, COMPTILE on no wall",
         join(level("MAP01", "STARTAN3"), {{"COMP03_7", kArt}}),
         "COMPTILE STARTAN3\r\n",
         Iwad(),
         false,
         head + works(0),
         {},
         nullptr},
        {"a lone patch of no renamed texture",
         join(level("MAP01", "COMPTILE"), {{"COMP03_2", kArt}}),
         "COMPTILE STARTAN3\r\n",
         Iwad(),
         false,
         head + works(0),
         {},
         nullptr},
        {"SKY4 alone, episode 4 alone",
         join(level("E4M1", "STARTAN3"), {{"SKY4", kArt}}),
         e4,
         Iwad(),
         false,
         head + moved + "\r\n" + works(0),
         {{3, "SKYP"}},
         nullptr},
        {"SKY4 alone, episode 4 alone, -u",
         join(level("E4M1", "STARTAN3"), {{"SKY4", kArt}}),
         e4,
         Iwad(),
         true,
         head + moved + "; -u's skytexture names SKY3 for them\r\n" + works(0),
         {{3, "SKYP"}},
         "SKY3"},
        {"SKY4 alone, episode 4 alone, -u, an IWAD with SKY4",
         join(level("E4M1", "STARTAN3"), {{"SKY4", kArt}}),
         e4,
         Iwad("", {TexRecord("SKY4", 256, 128, {{0, 0, 1}})}),
         true,
         head + moved + "; -u's skytexture names SKY3 for them\r\n" + works(0),
         {{3, "SKYP"}},
         "SKY3"},
        {"SKY4 alone, episodes 3 and 4, -u",
         join(join(level("E4M1", "STARTAN3"), level("E3M1", "STARTAN3")), {{"SKY4", kArt}}),
         e4,
         Iwad(),
         true,
         head +
             "checking...  warning: out.wad's own SKY4 patch is drawn by no sky of DOOM 2 (SKY1, "
             "SKY2 and SKY3, on MAP01 to MAP11, MAP12 to MAP20 and MAP21 to MAP32): its levels "
             "show the IWAD's sky\r\n" +
             works(1),
         {},
         "SKY3"},
        {"SKY2 alone, E2M1 on MAP10, where DOOM 2 draws SKY1",
         join(level("E2M1", "STARTAN3"), {{"SKY2", kArt}}),
         e2,
         Iwad(),
         false,
         head + sky2 +
             "checking...  warning: out.wad's levels of episode 2 on MAP10 draw the slot's sky "
             "there, not its own SKY2 patch: -u's skytexture would have dsda-doom and Woof draw "
             "it\r\n" +
             works(1),
         {{3, "SKYP"}},
         nullptr},
        {"SKY2 alone, E2M1 and E2M2 on MAP10 and MAP11, -u",
         join(join(level("E2M1", "STARTAN3"), level("E2M2", "STARTAN3")), {{"SKY2", kArt}}),
         e2,
         Iwad(),
         true,
         head + sky2 +
             "checking...  warning: out.wad's levels of episode 2 on MAP10 to MAP11 draw the "
             "slot's sky there, not its own SKY2 patch, in Chocolate Doom and Crispy Doom, which "
             "read no UMAPINFO; dsda-doom and Woof draw it by -u's skytexture\r\n" +
             works(1),
         {{6, "SKYP"}},
         nullptr},
        // DOOM 2 looks SKY1 up on MAP01 to MAP11, SKY2 on MAP12 to MAP20 and
        // SKY3 on every slot: a rename of a sky no level's slot looks up
        // names no engine.
        {"DEHACKED renaming SKY1 and SKY2 to nothing, E2M1 on MAP10",
         join(level("E2M1", "STARTAN3"),
              {{"DEHACKED",
                "Patch File for DeHackEd v3.0\n\nText 4 4\nSKY1NOSK\nText 4 4\nSKY2NOSK\n"}}),
         e2,
         Iwad(),
         false,
         head +
             "checking...  warning: DEHACKED renames the sky SKY1 to NOSK, which no texture list "
             "defines: Crispy Doom says so (R_TextureNumForName: NOSK not found) and draws another "
             "sky, Chocolate Doom with -dehlump stops on it; dsda-doom and Woof play on\r\n"
             "checking...  warning: DEHACKED renames the sky SKY2 to NOSK, which no texture list "
             "defines: only on MAP12 to MAP20, where none of out.wad's levels lands, Crispy Doom "
             "draws another sky and Chocolate Doom with -dehlump stops\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom, dsda-doom and Woof; Crispy "
             "Doom: R_TextureNumForName: NOSK not found, another sky drawn, 2 warnings\r\n",
         {},
         nullptr},
        {"DEHACKED renaming SKY1 to nothing, E3M1 on MAP19; SKY3, looked up on every slot",
         join(level("E3M1", "STARTAN3"),
              {{"DEHACKED",
                "Patch File for DeHackEd v3.0\n\nText 4 4\nSKY1NOSK\nText 4 3\nSKY3SKY\n"}}),
         e4,
         Iwad(),
         false,
         head +
             "checking...  warning: DEHACKED renames the sky SKY1 to NOSK, which no texture list "
             "defines: only on MAP01 to MAP11, where none of out.wad's levels lands, Crispy Doom "
             "draws another sky and Chocolate Doom with -dehlump stops\r\n"
             "checking...  warning: DEHACKED renames the sky SKY3 to SKY, which no texture list "
             "defines: Crispy Doom says so (R_TextureNumForName: SKY not found) and draws another "
             "sky, Chocolate Doom with -dehlump stops on it; dsda-doom and Woof play on\r\n"
             "checking...  out.wad works with iwad.wad in Chocolate Doom, dsda-doom and Woof; Crispy "
             "Doom: R_TextureNumForName: SKY not found, another sky drawn, 2 warnings\r\n",
         {},
         nullptr},
        {"SKY4 and SKY3, episode 4 alone",
         join(level("E4M1", "STARTAN3"), {{"SKY3", kArt}, {"SKY4", kArt}}),
         e4,
         Iwad(),
         false,
         head +
             "checking...  out.wad's own SKY3 patch renamed SKYP: DOOM 2's SKY3 texture draws "
             "SKYP, on MAP21 to MAP32\r\n"
             "checking...  warning: out.wad's own SKY4 patch is drawn by no sky of DOOM 2 (SKY1, "
             "SKY2 and SKY3, on MAP01 to MAP11, MAP12 to MAP20 and MAP21 to MAP32): its levels "
             "show the IWAD's sky\r\n" +
             works(1),
         {{3, "SKYP"}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "in.wad", BuildPwad(c.lumps));
        WriteFile(dir / "iwad.wad", c.iwad);
        WriteFile(dir / "own.map", c.map);
        std::remove((dir / "out.wad").c_str());
        std::vector<std::string> args = {"in.wad", "out.wad", "own.map", "-t", "iwad.wad"};
        if (c.umapinfo) args.push_back("-u");
        RunResult r = RunTool(dir.path(), args);
        ASSERT_EQ(0, r.status) << r.out;
        const size_t at = r.out.find(head);
        ASSERT_NE(Bytes::npos, at) << r.out;
        // The end of the verdict line, found as the first line break after its words. What -u
        // prints after the verdict is left out of the comparison in this way.
        const size_t end = r.out.find("\r\n", r.out.find("works with", at));
        // The 2 takes the verdict's own line break into the compared text.
        EXPECT_EQ(c.report, r.out.substr(at, end + 2 - at));
        const Wad out = ReadWad(ReadFile(dir / "out.wad"));
        // The names are read from the finished file, since the report could announce a rename that
        // was not carried out.
        for (const auto& [entry, name] : c.renamed) EXPECT_EQ(name, out.entries[entry].name);
        if (c.sky) {
            // The search text runs from the map's heading to the sky line, so the sky is checked
            // for MAP28, the slot of E4M1, and not for just any level in the lump.
            EXPECT_NE(Bytes::npos,
                      out.Lump("UMAPINFO")
                          .find("MAP MAP28\n{\n    label = clear\n    levelname = \"E4M1\"\n"
                                "    skytexture = \"" +
                                std::string(c.sky) + "\"\n"))
                << out.Lump("UMAPINFO");
        }
    }
}

}  // namespace

// Directories of several blocks of entries, which -t and -u read and write a
// block at a time: the renamed markers, the dropped and added TEXTURE2, the
// slot -u gives E4M6 and the appended UMAPINFO each land at their entry,
// also where one block ends and the next begins (4,096 entries a block).
// A level on a slot past MAP35 (E4M9 on -u's MAP36, or a map file's MAP40)
// stops Chocolate Doom, whose music numbers end there: -t's verdict names it
// after the level warning. Without a slot past MAP35 the verdict is works.
TEST_F(TextureTest, VerdictNamesSlotsPastChocolateDooms) {
    WriteFile(dir / "iwad.wad", Iwad());
    // Sends a level past MAP35 by the map file itself, with no help from -u. The second file has
    // the section's heading and no pairs, so a new slot for E4M9 can come from -u alone.
    WriteFile(dir / "far.map", "[level1 x\r\nE1M1 MAP40\r\n");
    WriteFile(dir / "none.map", "[level1 x\r\n");
    struct Case {
        const char* level;
        const char* map;
        bool umapinfo;
        const char* verdict;
    };
    // The music number in the message is the slot's number plus 32: 68 for MAP36 and 72 for MAP40.
    // The first and the last case differ in -u alone: without it E4M9 is given no slot, and the
    // verdict is the good one.
    const Case cases[] = {
        {"E4M9", "none.map", true,
         "works with iwad.wad in dsda-doom, Woof and Crispy Doom; Chocolate Doom: stops on MAP36 "
         "(Bad music number 68)"},
        {"E1M1", "far.map", false,
         "works with iwad.wad in dsda-doom, Woof and Crispy Doom; Chocolate Doom: stops on MAP40 "
         "(Bad music number 72)"},
        {"E4M9", "none.map", false, "works with iwad.wad: every name the engine looks up is found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.map + (c.umapinfo ? " -u" : ""));
        WriteFile(dir / "in.wad", BuildPwad({{c.level, ""},
                                             {"SIDEDEFS", SideDefRecord("-", "-", "STARTAN3")},
                                             {"SECTORS", SectorRecord("FLAT1", "F_SKY1")}}));
        std::remove((dir / "out.wad").c_str());
        std::vector<std::string> args = {"in.wad", "out.wad", c.map, "-t", "iwad.wad"};
        if (c.umapinfo) args.push_back("-u");
        RunResult r = RunTool(dir.path(), args);
        ASSERT_EQ(0, r.status) << r.out;
        // The text searched for stops before the number of warnings, so the case does not depend
        // on what else is counted.
        EXPECT_NE(Bytes::npos, r.out.find("checking...  out.wad " + std::string(c.verdict)))
            << r.out;
    }
}

TEST_F(TextureTest, DirectoriesOfManyBlocks) {
    struct Case {
        const char* what;
        // The entries that matter and their numbers in the input's directory; the rest are empty
        // lumps with running names.
        std::vector<std::pair<int, Bytes>> at;  // entries named otherwise than L00000...
        // Whether the input has its own lists. If so, the tool writes a merged directory, and the
        // expected entries lose one TEXTURE2 and gain another.
        bool merges;
    };
    // The numbers gather round the block borders: 4095 is the last entry of the first block and
    // 4096 the first of the second, 8191 and 8192 the same one block later. The FF_END at 100 lies
    // before the last F_END at 4095 and must stay, those behind it become F_END. Of the two E4M6
    // levels the later one, at 8193, gets the slot.
    const std::vector<std::pair<int, Bytes>> markers = {
        {100, "FF_END"},   {4094, "F_START"}, {4095, "F_END"},  {4096, "FF_END"},
        {4097, "f_start"}, {8190, "FF_END"},  {8191, "FF_END"}, {8192, "FF_END"},
        {9500, "FF_END"},  {3000, "E4M6"},    {8193, "E4M6"}};
    // The dropped TEXTURE2 at 2000 and the new one before PNAMES at 5001 shift the entries between
    // them by one: the FF_END at 4096 opens the input's second block and becomes entry 4095, the
    // last of the output's first. From PNAMES on the numbers agree again.
    std::vector<std::pair<int, Bytes>> with_textures = markers;
    with_textures.insert(with_textures.end(),
                         {{2000, "TEXTURE2"}, {5000, "TEXTURE1"}, {5001, "PNAMES"}, {5002, "MYP"}});
    const std::vector<Case> cases = {
        {"markers renamed in place", markers, false},
        {"markers renamed in the merge's directory", with_textures, true}};
    // Gives E1M1 its slot and says nothing of E4M6, so that one is placed by -u.
    WriteFile(dir / "conv.map", "[level1 x\r\nE1M1 MAP01\r\n");
    WriteFile(dir / "iwad.wad", Iwad());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LumpSpec> lumps = {{"E1M1", ""},
                                       {"SIDEDEFS", SideDefRecord("-", "-", "STARTAN3")},
                                       {"SECTORS", SectorRecord("FLAT1", "F_SKY1")}};
        // With the three lumps of the level this makes 10,000 entries: two full blocks of 4,096
        // and a third of 1,808, so the tool also has to deal with a last block that is not full.
        for (int i = 3; i < 10000; ++i) {
            // Room for an L, five digits and the closing zero, and with up to 9999 the names stay
            // at six letters, within the 8 bytes of a name field.
            char name[9];
            std::snprintf(name, sizeof name, "L%05d", i);
            lumps.push_back({name, ""});
        }
        for (const auto& [i, name] : c.at) {
            // Replaces a placeholder instead of inserting an entry, so the numbers in the tables
            // remain the positions in the file.
            lumps[static_cast<size_t>(i)].name = name;
            // The texture lumps need real contents, since -t reads them: one texture on patch 0,
            // an empty TEXTURE2, one patch name and its picture. The markers and the two E4M6
            // entries stay empty.
            if (name == "TEXTURE1")
                lumps[static_cast<size_t>(i)].data =
                    TextureLump({TexRecord("AASTINKY", 64, 64, {{0, 0, 0}})});
            else if (name == "TEXTURE2")
                lumps[static_cast<size_t>(i)].data = TextureLump({});
            else if (name == "PNAMES")
                lumps[static_cast<size_t>(i)].data = PnamesLump({"MYP"});
            else if (name == "MYP")
                lumps[static_cast<size_t>(i)].data = kArt;
        }
        WriteFile(dir / "in.wad", BuildPwad(lumps));
        std::remove((dir / "out.wad").c_str());
        RunResult r =
            RunTool(dir.path(), {"in.wad", "out.wad", "conv.map", "-t", "iwad.wad", "-u"});
        ASSERT_EQ(0, r.status) << r.out;

        // The input's entries after the walk, with the renames -t and -u make.
        Wad in = ReadWad(ReadFile(dir / "in.wad"));
        // The expected directory is worked out from the input by applying the renames one entry at
        // a time. It doesn't rely on blocks, so a slip at a block border in the tool shows up as a
        // difference.
        std::vector<Entry> expected;
        for (size_t i = 0; i < in.entries.size(); ++i) {
            Entry x = in.entries[i];
            if (x.name == "E1M1") x.name = "MAP01";
            if (x.name == "F_START" || x.name == "f_start") x.name = "FF_START";
            // The bound is the last F_END, entry 4095: an end marker behind it closes a section
            // the engine would not see, one before it does no harm and keeps its name.
            if (x.name == "FF_END" && i > 4095) x.name = "F_END";
            if (i == 8193) x.name = "MAP33";  // the last E4M6
            // The input's own TEXTURE2 disappears without a replacement at this place; the new one
            // is put in where PNAMES comes up.
            if (c.merges && x.name == "TEXTURE2") continue;
            // Goes in ahead of PNAMES, which is added right after. The numbers in this entry are
            // fillers, as only the names of the rewritten lumps are compared.
            if (c.merges && x.name == "PNAMES") expected.push_back({0, 4, "", "TEXTURE2"});
            expected.push_back(x);
        }
        // The lump of -u comes last, behind the merge's changes.
        expected.push_back({0, 0, "", "UMAPINFO"});
        Wad out = ReadWad(ReadFile(dir / "out.wad"));
        // The loop indexes both directories, so a missing or an extra entry has to stop the test
        // before it.
        ASSERT_EQ(expected.size(), out.entries.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // Adds the entry's number to a failure message, which shows whether a fault lies at a
            // block border.
            SCOPED_TRACE(i);
            const Bytes& name = expected[i].name;
            EXPECT_EQ(name, out.entries[i].name);
            // These lumps are written by the tool, and their places and lengths are not worked out
            // here, so the comparison stops at the name.
            if (name == "TEXTURE1" || name == "TEXTURE2" || name == "PNAMES" || name == "UMAPINFO")
                continue;
            // The remaining entries must point at the input's bytes: the conversion changes names
            // in place and appends what is new, so no old lump moves.
            EXPECT_EQ(expected[i].start, out.entries[i].start);
            EXPECT_EQ(expected[i].length, out.entries[i].length);
        }
    }
}
