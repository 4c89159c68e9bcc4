// The texture-lump reader, the merge and the check of -t on any IWAD and any
// input. The input's first two bytes (little-endian) give the IWAD's length;
// the IWAD's bytes follow, then the input PWAD's. Each case is converted
// twice, without and with -t. With -t the status is 0 or 1 with an error line
// exactly when 1; a refusal leaves no output and no temporary file; a merge
// keeps every converted byte after the header and
// every directory entry but TEXTURE1, TEXTURE2 and PNAMES with its offset and
// size, and puts the last TEXTURE1, PNAMES and one TEXTURE2 past the
// converted bytes, the TEXTURE2 of one record: a copy of TEXTURE1's first. An
// entry's name changes only from F_START to FF_START or FF_END to F_END. No
// file may be left open.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver.h"
#include "fuzz_support.h"
#include "wad_reader.h"

namespace {

std::string g_in, g_iwad, g_plain, g_out, g_map;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The same entry, or the flat marker -t renames into it.
bool SameOrRenamed(const wad_reader::Entry& was, const wad_reader::Entry& is) {
    const std::string folded = Upper(was.name);
    return was.field == is.field ||
           (folded == "F_START" && is.field == std::string("FF_START", 8)) ||
           (folded == "FF_END" && is.field == std::string("F_END\0\0\0", 8));
}

struct Run {
    int status;
    std::string printed;
};

Run Lumport(const std::string& out, bool with_iwad) {
    unlink(out.c_str());  // so that no question is asked
    std::string args[] = {"lumport", g_in, out, g_map, "-t", g_iwad};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), nullptr};
    const int free_fd = LowestFreeFd();
    CapturedStdout capture;
    capture.Begin();
    const int status = RunLumport(with_iwad ? 6 : 4, argv);
    Run r{status, capture.End()};
    if (LowestFreeFd() != free_fd) Fail("a file was left open");
    if (status != 0 && status != 1) Fail("status neither 0 nor 1");
    if ((status == 1) != (r.printed.find("\r\nError:  ") != std::string::npos))
        Fail("status and error line disagree", r.printed);
    return r;
}

void SetUp() {
    const std::string& dir = ScratchDir();
    g_in = dir + "/in.wad";
    g_iwad = dir + "/iwad.wad";
    g_plain = dir + "/plain.wad";
    g_out = dir + "/out.wad";
    g_map = dir + "/fuzz.map";
    const std::string map = "[textur1 ]\r\nA B\r\n[level1 ]\r\nE1M1 MAP01\r\nT TEXTURE1\r\n";
    WriteWhole(g_map, reinterpret_cast<const uint8_t*>(map.data()), map.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (g_map.empty()) SetUp();
    if (size < 2) return 0;
    std::size_t iwad_size = static_cast<std::size_t>(data[0] | data[1] << 8);
    if (iwad_size > size - 2) iwad_size = size - 2;
    WriteWhole(g_iwad, data + 2, iwad_size);
    WriteWhole(g_in, data + 2 + iwad_size, size - 2 - iwad_size);
    const std::string in(reinterpret_cast<const char*>(data + 2 + iwad_size), size - 2 - iwad_size);

    const Run plain = Lumport(g_plain, false);
    const Run merged = Lumport(g_out, true);
    bool exists = false;
    if (ReadWhole(g_in, &exists) != in) Fail("the input was changed");
    const std::string converted = ReadWhole(g_plain, &exists);
    if (exists != (plain.status == 0)) Fail("a plain output its status does not call for");
    const std::string out = ReadWhole(g_out, &exists);
    if (exists != (merged.status == 0))
        Fail("an output its status does not call for", merged.printed);
    if (TempFileLeftIn(ScratchDir())) Fail("a temporary file was left");
    if (merged.status == 1) return 0;
    if (plain.status == 1) Fail("a refused conversion went on with -t", merged.printed);
    const std::size_t n = converted.size();
    if (out.size() < n) Fail("the output is shorter than the conversion");
    std::vector<wad_reader::Entry> before, after;
    if (out.size() == n) {
        // No merge: at most the flat markers renamed where they stand.
        if (!wad_reader::ReadDirectory(converted, &before) ||
            !wad_reader::ReadDirectory(out, &after) || before.size() != after.size())
            Fail("the directory changed with no merge written");
        std::string restored = out;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!SameOrRenamed(before[i], after[i])) Fail("an entry was renamed", before[i].name);
            restored.replace(wad_reader::EntryNameOffset(out, static_cast<int>(i)), 8,
                             before[i].field);
        }
        if (restored != converted) Fail("a byte changed with no merge written");
        return 0;
    }
    if (out.compare(12, n - 12, converted, 12, n - 12) != 0)
        Fail("a converted byte after the header changed");
    if (!wad_reader::ReadDirectory(converted, &before) || !wad_reader::ReadDirectory(out, &after))
        Fail("a directory lies outside the file");
    std::vector<const wad_reader::Entry*> kept, now;
    for (const wad_reader::Entry& e : before) {
        const std::string folded = Upper(e.name);
        if (folded != "TEXTURE1" && folded != "TEXTURE2" && folded != "PNAMES") kept.push_back(&e);
    }
    const wad_reader::Entry* texture1 = nullptr;
    const wad_reader::Entry* texture2 = nullptr;
    const wad_reader::Entry* pnames = nullptr;
    for (const wad_reader::Entry& e : after) {
        const std::string folded = Upper(e.name);
        if (folded == "TEXTURE2" && texture2) Fail("two TEXTURE2 entries");
        if (folded == "TEXTURE2") texture2 = &e;
        if (folded == "TEXTURE1") texture1 = &e;
        if (folded == "PNAMES") pnames = &e;
        if (folded != "TEXTURE1" && folded != "TEXTURE2" && folded != "PNAMES") now.push_back(&e);
    }
    if (kept.size() != now.size()) Fail("the merge changed the other entries' count");
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (kept[i]->start != now[i]->start || kept[i]->length != now[i]->length ||
            !SameOrRenamed(*kept[i], *now[i]))
            Fail("the merge changed an entry", kept[i]->name);
    if (!texture1 || !pnames || texture1->start < static_cast<int64_t>(n) ||
        pnames->start < static_cast<int64_t>(n) ||
        texture1->start + texture1->length > static_cast<int64_t>(out.size()) ||
        pnames->start + pnames->length > static_cast<int64_t>(out.size()))
        Fail("the merged TEXTURE1 or PNAMES is not past the converted bytes");
    // TEXTURE1's first record, as the merge laid it out.
    const std::string t1 = out.substr(static_cast<std::size_t>(texture1->start),
                                      static_cast<std::size_t>(texture1->length));
    if (t1.size() < 8 || wad_reader::I32(t1, 0) < 1) Fail("the merged TEXTURE1 holds no record");
    const std::size_t first = static_cast<std::size_t>(wad_reader::I32(t1, 4));
    if (first + 22 > t1.size()) Fail("the merged TEXTURE1's first record lies outside it");
    const std::size_t record = 22 + 10 * static_cast<std::size_t>(wad_reader::I16(t1, first + 20));
    if (first + record > t1.size()) Fail("the merged TEXTURE1's first record lies outside it");
    const std::string one = std::string("\1\0\0\0\x08\0\0\0", 8) + t1.substr(first, record);
    if (!texture2 || texture2->length != static_cast<int64_t>(one.size()) ||
        texture2->start < static_cast<int64_t>(n) ||
        texture2->start + texture2->length > static_cast<int64_t>(out.size()) ||
        out.compare(static_cast<std::size_t>(texture2->start), one.size(), one) != 0)
        Fail("the merge has no TEXTURE2 of TEXTURE1's first record past the converted bytes");
    return 0;
}
