/*
 * Maps 64-bit keys to non-negative numbers in two parallel arrays, probing linearly from a hashed
 * slot. InitKeyTable and PutKey both get their arrays through Rehash, and PutKey keeps at least
 * half the slots empty, which is what ends every probe. Keys are not removed singly, so an empty
 * slot proves a key absent.
 */
#include "name_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

void* CheckedAlloc(std::size_t bytes) {
    // malloc(0) may return null, which would pass for a failure.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (!p) std::printf("\r\nError:  out of memory (cannot allocate %zu bytes)\r\n", bytes);
    return p;
}

void* CheckedArray(int64_t count, std::size_t size) {
    const uint64_t most = static_cast<uint64_t>(SIZE_MAX);
    // Dividing the limit keeps the test itself from wrapping; a size of 0 must skip the division.
    if (count < 0 || (size != 0 && static_cast<uint64_t>(count) > most / size)) {
        std::printf("\r\nError:  out of memory (cannot allocate %lld items of %zu bytes)\r\n",
                    static_cast<long long>(count), size);
        return nullptr;
    }
    return CheckedAlloc(static_cast<std::size_t>(count) * size);
}

bool GrowArray(void** items, int32_t* room, int32_t first, std::size_t size) {
    const int32_t more = *room ? 2 * *room : first;
    // The result stays out of *items until checked, since a failed realloc leaves the old block
    // allocated.
    void* p = std::realloc(*items, static_cast<std::size_t>(more) * size);
    if (!p) {
        std::printf("\r\nError:  out of memory (cannot allocate %zu bytes)\r\n",
                    static_cast<std::size_t>(more) * size);
        return false;
    }
    *items = p;
    *room = more;
    return true;
}

namespace {

std::size_t SlotFor(uint64_t key, std::size_t mask) {
    // The mask works as a remainder only while the slot count is a power of two.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

bool Rehash(KeyTable* table, std::size_t slots) {
    uint64_t* keys =
        static_cast<uint64_t*>(CheckedArray(static_cast<int64_t>(slots), sizeof(uint64_t)));
    int32_t* values =
        static_cast<int32_t*>(CheckedArray(static_cast<int64_t>(slots), sizeof(int32_t)));
    // The old arrays are still untouched here, so a failed growth loses no keys.
    if (!keys || !values) {
        std::free(keys);
        std::free(values);
        return false;
    }
    for (std::size_t s = 0; s < slots; ++s) values[s] = -1;
    // A fresh table has null values and mask 0, so there is nothing to move.
    for (std::size_t s = 0; table->values && s <= table->mask; ++s) {
        if (table->values[s] < 0) continue;
        // Stored keys are distinct, so only a free slot is sought.
        std::size_t t = SlotFor(table->keys[s], slots - 1);
        while (values[t] >= 0) t = (t + 1) & (slots - 1);
        keys[t] = table->keys[s];
        values[t] = table->values[s];
    }
    std::free(table->keys);
    std::free(table->values);
    table->keys = keys;
    table->values = values;
    table->mask = slots - 1;
    return true;
}

}  // namespace

bool InitKeyTable(KeyTable* table, std::size_t n) {
    *table = KeyTable{};
    // For n = 9 the slots double once, to 32.
    std::size_t slots = 16;
    while (slots < 2 * n) slots *= 2;
    return Rehash(table, slots);
}

void FreeKeyTable(KeyTable* table) {
    std::free(table->keys);
    std::free(table->values);
    *table = KeyTable{};
}

int32_t FindKey(const KeyTable& table, uint64_t key) {
    if (!table.values) return -1;
    for (std::size_t s = SlotFor(key, table.mask);; s = (s + 1) & table.mask) {
        if (table.values[s] < 0) return -1;
        if (table.keys[s] == key) return table.values[s];
    }
}

bool PutKey(KeyTable* table, uint64_t key, int32_t value, bool keep_first) {
    // With 16 slots the ninth key gives 18 > 16 and doubles them first. This precedes the search,
    // so replacing an existing key can also grow the table.
    if (2 * (table->used + 1) > table->mask + 1 && !Rehash(table, 2 * (table->mask + 1)))
        return false;
    std::size_t s = SlotFor(key, table->mask);
    for (; table->values[s] >= 0; s = (s + 1) & table->mask) {
        if (table->keys[s] != key) continue;
        if (!keep_first) table->values[s] = value;
        return true;
    }
    table->keys[s] = key;
    // A negative value would leave the slot looking empty.
    table->values[s] = value;
    ++table->used;
    return true;
}
