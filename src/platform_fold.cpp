// Letter case as case-insensitive file systems fold it (exFAT's up-case
// table, NTFS's, APFS's): each character of the Basic Multilingual Plane
// that has a single upper-case form is taken as that form, the rest as they
// are. Names are UTF-8; a byte that starts no valid character stands for
// itself.
#include <cstddef>
#include <cstdint>

#include "platform_system.h"

namespace {

// Characters first, first + stride, ... (count of them) each have their
// upper-case form delta code points away. ASCII is done apart.
struct CaseRun {
    // The lowest code point of the run, and the key that UpperCase searches by. With stride 2, the
    // code points skipped between members are not part of the run.
    uint16_t first;
    uint16_t count;
    // Signed and wider than 16 bits, because shifts go both ways and some are large: 0x025c goes
    // up by 42319 to 0xa7ab, 0xab70 down by 38864 to 0x13a0.
    int32_t delta;
    // 1 for neighbouring characters, 2 where capitals and small letters alternate: the run at
    // 0x0101 takes 0x0101 to 0x0100 and 0x0103 to 0x0102, and passes over the capitals between
    // them.
    uint8_t stride;
};

// Must stay sorted by first, with no run reaching into the next, since UpperCase looks at a single
// run for each character. Several characters may share one capital: 0x01c5 and 0x01c6 both become
// 0x01c4, and 0x03c2 and 0x03c3 both become 0x03a3.
constexpr CaseRun kCaseRuns[] = {
    {0x00b5, 1, 743, 1},   {0x00e0, 23, -32, 1},    {0x00f8, 7, -32, 1},    {0x00ff, 1, 121, 1},
    {0x0101, 24, -1, 2},   {0x0131, 1, -232, 1},    {0x0133, 3, -1, 2},     {0x013a, 8, -1, 2},
    {0x014b, 23, -1, 2},   {0x017a, 3, -1, 2},      {0x017f, 1, -300, 1},   {0x0180, 1, 195, 1},
    {0x0183, 2, -1, 2},    {0x0188, 1, -1, 1},      {0x018c, 1, -1, 1},     {0x0192, 1, -1, 1},
    {0x0195, 1, 97, 1},    {0x0199, 1, -1, 1},      {0x019a, 1, 163, 1},    {0x019e, 1, 130, 1},
    {0x01a1, 3, -1, 2},    {0x01a8, 1, -1, 1},      {0x01ad, 1, -1, 1},     {0x01b0, 1, -1, 1},
    {0x01b4, 2, -1, 2},    {0x01b9, 1, -1, 1},      {0x01bd, 1, -1, 1},     {0x01bf, 1, 56, 1},
    {0x01c5, 1, -1, 1},    {0x01c6, 1, -2, 1},      {0x01c8, 1, -1, 1},     {0x01c9, 1, -2, 1},
    {0x01cb, 1, -1, 1},    {0x01cc, 1, -2, 1},      {0x01ce, 8, -1, 2},     {0x01dd, 1, -79, 1},
    {0x01df, 9, -1, 2},    {0x01f2, 1, -1, 1},      {0x01f3, 1, -2, 1},     {0x01f5, 1, -1, 1},
    {0x01f9, 20, -1, 2},   {0x0223, 9, -1, 2},      {0x023c, 1, -1, 1},     {0x023f, 2, 10815, 1},
    {0x0242, 1, -1, 1},    {0x0247, 5, -1, 2},      {0x0250, 1, 10783, 1},  {0x0251, 1, 10780, 1},
    {0x0252, 1, 10782, 1}, {0x0253, 1, -210, 1},    {0x0254, 1, -206, 1},   {0x0256, 2, -205, 1},
    {0x0259, 1, -202, 1},  {0x025b, 1, -203, 1},    {0x025c, 1, 42319, 1},  {0x0260, 1, -205, 1},
    {0x0261, 1, 42315, 1}, {0x0263, 1, -207, 1},    {0x0265, 1, 42280, 1},  {0x0266, 1, 42308, 1},
    {0x0268, 1, -209, 1},  {0x0269, 1, -211, 1},    {0x026a, 1, 42308, 1},  {0x026b, 1, 10743, 1},
    {0x026c, 1, 42305, 1}, {0x026f, 1, -211, 1},    {0x0271, 1, 10749, 1},  {0x0272, 1, -213, 1},
    {0x0275, 1, -214, 1},  {0x027d, 1, 10727, 1},   {0x0280, 1, -218, 1},   {0x0282, 1, 42307, 1},
    {0x0283, 1, -218, 1},  {0x0287, 1, 42282, 1},   {0x0288, 1, -218, 1},   {0x0289, 1, -69, 1},
    {0x028a, 2, -217, 1},  {0x028c, 1, -71, 1},     {0x0292, 1, -219, 1},   {0x029d, 1, 42261, 1},
    {0x029e, 1, 42258, 1}, {0x0345, 1, 84, 1},      {0x0371, 2, -1, 2},     {0x0377, 1, -1, 1},
    {0x037b, 3, 130, 1},   {0x03ac, 1, -38, 1},     {0x03ad, 3, -37, 1},    {0x03b1, 17, -32, 1},
    {0x03c2, 1, -31, 1},   {0x03c3, 9, -32, 1},     {0x03cc, 1, -64, 1},    {0x03cd, 2, -63, 1},
    {0x03d0, 1, -62, 1},   {0x03d1, 1, -57, 1},     {0x03d5, 1, -47, 1},    {0x03d6, 1, -54, 1},
    {0x03d7, 1, -8, 1},    {0x03d9, 12, -1, 2},     {0x03f0, 1, -86, 1},    {0x03f1, 1, -80, 1},
    {0x03f2, 1, 7, 1},     {0x03f3, 1, -116, 1},    {0x03f5, 1, -96, 1},    {0x03f8, 1, -1, 1},
    {0x03fb, 1, -1, 1},    {0x0430, 32, -32, 1},    {0x0450, 16, -80, 1},   {0x0461, 17, -1, 2},
    {0x048b, 27, -1, 2},   {0x04c2, 7, -1, 2},      {0x04cf, 1, -15, 1},    {0x04d1, 48, -1, 2},
    {0x0561, 38, -48, 1},  {0x10d0, 43, 3008, 1},   {0x10fd, 3, 3008, 1},   {0x13f8, 6, -8, 1},
    {0x1c80, 1, -6254, 1}, {0x1c81, 1, -6253, 1},   {0x1c82, 1, -6244, 1},  {0x1c83, 2, -6242, 1},
    {0x1c85, 1, -6243, 1}, {0x1c86, 1, -6236, 1},   {0x1c87, 1, -6181, 1},  {0x1c88, 1, 35266, 1},
    {0x1d79, 1, 35332, 1}, {0x1d7d, 1, 3814, 1},    {0x1d8e, 1, 35384, 1},  {0x1e01, 75, -1, 2},
    {0x1e9b, 1, -59, 1},   {0x1ea1, 48, -1, 2},     {0x1f00, 8, 8, 1},      {0x1f10, 6, 8, 1},
    {0x1f20, 8, 8, 1},     {0x1f30, 8, 8, 1},       {0x1f40, 6, 8, 1},      {0x1f51, 4, 8, 2},
    {0x1f60, 8, 8, 1},     {0x1f70, 2, 74, 1},      {0x1f72, 4, 86, 1},     {0x1f76, 2, 100, 1},
    {0x1f78, 2, 128, 1},   {0x1f7a, 2, 112, 1},     {0x1f7c, 2, 126, 1},    {0x1fb0, 2, 8, 1},
    {0x1fbe, 1, -7205, 1}, {0x1fd0, 2, 8, 1},       {0x1fe0, 2, 8, 1},      {0x1fe5, 1, 7, 1},
    {0x214e, 1, -28, 1},   {0x2170, 16, -16, 1},    {0x2184, 1, -1, 1},     {0x24d0, 26, -26, 1},
    {0x2c30, 48, -48, 1},  {0x2c61, 1, -1, 1},      {0x2c65, 1, -10795, 1}, {0x2c66, 1, -10792, 1},
    {0x2c68, 3, -1, 2},    {0x2c73, 1, -1, 1},      {0x2c76, 1, -1, 1},     {0x2c81, 50, -1, 2},
    {0x2cec, 2, -1, 2},    {0x2cf3, 1, -1, 1},      {0x2d00, 38, -7264, 1}, {0x2d27, 1, -7264, 1},
    {0x2d2d, 1, -7264, 1}, {0xa641, 23, -1, 2},     {0xa681, 14, -1, 2},    {0xa723, 7, -1, 2},
    {0xa733, 31, -1, 2},   {0xa77a, 2, -1, 2},      {0xa77f, 5, -1, 2},     {0xa78c, 1, -1, 1},
    {0xa791, 2, -1, 2},    {0xa794, 1, 48, 1},      {0xa797, 10, -1, 2},    {0xa7b5, 8, -1, 2},
    {0xa7c8, 2, -1, 2},    {0xa7d1, 1, -1, 1},      {0xa7d7, 2, -1, 2},     {0xa7f6, 1, -1, 1},
    {0xab53, 1, -928, 1},  {0xab70, 80, -38864, 1}, {0xff41, 26, -32, 1},
};

// The next character of s (n bytes left, n > 0) and how many bytes it took.
uint32_t NextCharacter(const unsigned char* s, std::size_t n, std::size_t* used) {
    const unsigned char c = s[0];
    // The lead byte tells how many continuation bytes follow. A continuation byte in lead
    // position, and 0xc0 or 0xc1, which could only start an overlong form, get 0.
    std::size_t more = c >= 0xf0 && c < 0xf8 ? 3 : c >= 0xe0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : 0;
    // Bytes from 0xf8 up also pass the test for 0xe0 above and would otherwise count as three-byte
    // leads.
    if (c >= 0xf8) more = 0;
    uint32_t code = more == 3 ? c & 0x07u : more == 2 ? c & 0x0fu : c & 0x1fu;
    // ASCII leaves here too, as does a sequence that the end of the name cuts short, so the loop
    // below never reads past n.
    if (more == 0 || more >= n) {
        *used = 1;
        return c >= 0x80 ? 0x110000u + c : c;  // a stray byte: never equal to a character
    }
    for (std::size_t i = 1; i <= more; ++i) {
        // Only the lead byte is given up, so what follows is read afresh: 0xc3 0x41 yields a stray
        // 0xc3, then 'A'.
        if ((s[i] & 0xc0) != 0x80) {
            *used = 1;
            return 0x110000u + c;
        }
        // Each continuation byte adds six bits: 0xc3 0xa9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xe9.
        code = code << 6 | (s[i] & 0x3fu);
    }
    *used = more + 1;
    return code;
}

uint32_t UpperCase(uint32_t code) {
    if (code < 0x80) return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code;
    // The table's first is 16 bits wide; higher characters, and the stray bytes numbered from
    // 0x110000, stay as they are.
    if (code > 0xffff) return code;
    // The runs are in order of first: a binary search for the last that
    // starts at or before code.
    std::size_t lo = 0;
    std::size_t hi = sizeof kCaseRuns / sizeof kCaseRuns[0];
    // Run hi, where there is one, starts after code. Run lo starts at or before it, except that
    // run 0 is never tested here.
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (kCaseRuns[mid].first <= code)
            lo = mid;
        else
            hi = mid;
    }
    const CaseRun& run = kCaseRuns[lo];
    // Catches codes below the first run, 0x80 to 0xb4.
    if (code < run.first) return code;
    const uint32_t step = code - run.first;
    // Leaves out the skipped characters and those past the run's end. 0x0104 is 3 steps from
    // 0x0101, no multiple of 2, and stays; 0x00f7 is step 23 of a run of 23 and stays too.
    if (step % run.stride != 0 || step / run.stride >= run.count) return code;
    return static_cast<uint32_t>(static_cast<int32_t>(code) + run.delta);
}

}  // namespace

// Compares character by character without building folded copies, and needs no NUL at the end of
// either name. Nothing is normalized: an accented letter written as one character differs from the
// same letter followed by a combining accent.
bool NamesFoldEqual(const char* a, std::size_t a_bytes, const char* b, std::size_t b_bytes) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests in NextCharacter.
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // Each name has its own position, as equal characters can differ in length: 0x017f takes two
    // bytes and folds to 'S', just as the single byte 's' does.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a_bytes && j < b_bytes) {
        std::size_t used_a = 0;
        std::size_t used_b = 0;
        if (UpperCase(NextCharacter(x + i, a_bytes - i, &used_a)) !=
            UpperCase(NextCharacter(y + j, b_bytes - j, &used_b)))
            return false;
        i += used_a;
        j += used_b;
    }
    // Both must be used up, so a name that is only the beginning of the other is not equal; two
    // empty names are.
    return i == a_bytes && j == b_bytes;
}
