// The UMAPINFO reader of an input's own lump on any bytes: what it reads it
// writes as text that reads back as the same entries, and writing that
// again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "level_umapinfo_text.h"

namespace {

std::string Format(const UmapinfoDoc& doc) {
    std::string text(UmapinfoTextBound(&doc, nullptr), '\0');
    text.resize(FormatUmapinfoDocs(&doc, nullptr, text.data()));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    UmapinfoDoc doc;
    int line = ParseUmapinfo(reinterpret_cast<const char*>(data), size, &doc);
    if (line < 0) Fail("out of memory");
    if (line > 0) {
        if (doc.entry_count != 0) Fail("a refused lump kept entries");
        FreeUmapinfo(&doc);
        return 0;
    }
    const std::string once = Format(doc);
    UmapinfoDoc again;
    if (ParseUmapinfo(once.data(), once.size(), &again) != 0)
        Fail("written text does not read", once);
    if (again.entry_count != doc.entry_count || again.key_count != doc.key_count ||
        again.value_count != doc.value_count)
        Fail("written text reads as other entries", once);
    if (Format(again) != once) Fail("writing twice differs", once);
    // Merged with itself, every key of the second is the first's.
    std::string merged(UmapinfoTextBound(&doc, &again), '\0');
    merged.resize(FormatUmapinfoDocs(&doc, &again, merged.data()));
    if (merged != once) Fail("a merge with itself adds keys", merged);
    FreeUmapinfo(&again);
    FreeUmapinfo(&doc);
    return 0;
}
