/*
 * Compares and copies names that end at a NUL or after eight bytes, and lays out the rename
 * message by hand. FormatRename measures both names before writing, so the padding brings each to
 * exactly kNameSize columns.
 */
#include "name_fold.h"

namespace {

std::size_t NameLength(const char* name) {
    std::size_t n = 0;
    while (n < kNameSize && name[n] != '\0') ++n;
    return n;
}

}  // namespace

// Both strings must end in a NUL, as no count bounds the loop. Testing *a alone is enough, since
// the two bytes are equal by then.
bool NamesEqual(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
        if (*a == '\0') return true;
    }
}

void TakeName(const char* field, char buf[kNameSize + 1]) {
    int i = 0;
    for (; i < kNameSize && field[i] != '\0'; ++i) buf[i] = field[i];
    for (; i <= kNameSize; ++i) buf[i] = '\0';
}

// Writes no closing NUL, so callers need the returned length: 38 for kProgress, 39 for kOwnLine.
std::size_t FormatRename(char* out, const MappingStruct& pair, PatchMessage message) {
    static const char kLead[] = "converting...   ";
    char* p = out;
    if (message == PatchMessage::kProgress) *p++ = '\r';
    std::memcpy(p, kLead, sizeof kLead - 1);
    p += sizeof kLead - 1;
    std::size_t old_length = NameLength(pair.wad1);  // %8s: right-aligned
    std::memset(p, ' ', kNameSize - old_length);
    std::memcpy(p + kNameSize - old_length, pair.wad1, old_length);
    p += kNameSize;
    std::memcpy(p, " --> ", 5);
    p += 5;
    std::size_t new_length = NameLength(pair.wad2);  // %-8s: left-aligned
    std::memcpy(p, pair.wad2, new_length);
    std::memset(p + new_length, ' ', kNameSize - new_length);
    p += kNameSize;
    if (message == PatchMessage::kOwnLine) {
        *p++ = '\r';
        *p++ = '\n';
    }
    return static_cast<std::size_t>(p - out);
}
