// The DEHACKED reader of -u on any bytes: it reads only, within its bounds,
// and finds the same whether the lines end in LF or CR LF.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "level_dehacked.h"

namespace {

void CheckField(const char* field, std::size_t max, const char* what) {
    if (std::memchr(field, '\0', max + 1) == nullptr) Fail("a field is not ended", what);
}

void Check(const DehackedLevels& levels) {
    for (const auto& name : levels.level_name) CheckField(name, kDehackedNameMax, "level name");
    for (const auto& text : levels.episode_text) CheckField(text, kDehackedTextMax, "episode text");
    for (int par : levels.par)
        if (par < -1 || par >= 10000000) Fail("a par out of range", std::to_string(par));
    if (levels.damaged < 0) Fail("a negative count of damaged lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static DehackedLevels lf, crlf;
    if (!ReadDehackedLevels(data, size, &lf)) Fail("a small lump was not read");
    Check(lf);
    // The same lump with every LF made CR LF: CRs do not count.
    std::vector<unsigned char> with_cr;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') with_cr.push_back('\r');
        with_cr.push_back(data[i]);
    }
    if (!ReadDehackedLevels(with_cr.data(), with_cr.size(), &crlf))
        Fail("a small lump was not read");
    if (std::memcmp(&lf, &crlf, sizeof lf) != 0) Fail("CR LF reads otherwise than LF");
    return 0;
}
