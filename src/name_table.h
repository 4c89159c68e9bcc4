#pragma once
// A table from folded names to numbers, and the allocation it and the texture
// code share.
#include <cstddef>
#include <cstdint>

// Memory for the tables and lumps that grow with the input; prints the
// tool's out-of-memory line and returns nullptr when there is none.
void* CheckedAlloc(std::size_t bytes);

// Memory for count items of size bytes each: the product checked, so that a
// hostile count cannot wrap it on a 32-bit host. A count below 0, or one whose
// bytes the host cannot address, is refused as out of memory.
void* CheckedArray(int64_t count, std::size_t size);

// Makes room for more in a growing array of *room items: twice the room, or
// first items while it has none. False after printing the out-of-memory line,
// with the array and *room as they were.
bool GrowArray(void** items, int32_t* room, int32_t first, std::size_t size);

template <typename T>
bool GrowArray(T** items, int32_t* room, int32_t first) {
    void* p = *items;
    if (!GrowArray(&p, room, first, sizeof **items)) return false;
    *items = static_cast<T*>(p);
    return true;
}

// Folded names to numbers, by open addressing. A name is the FoldedKey of
// its field, so two names the engine finds equal are one key.
struct KeyTable {
    uint64_t* keys = nullptr;
    int32_t* values = nullptr;  // -1 marks an empty slot
    std::size_t mask = 0;       // slots - 1, a power of two less one
    std::size_t used = 0;
};

// Room for about n keys before the table grows; false when out of memory.
bool InitKeyTable(KeyTable* table, std::size_t n);
void FreeKeyTable(KeyTable* table);
// The value of key, or -1.
int32_t FindKey(const KeyTable& table, uint64_t key);
// Sets key's value; keep_first leaves an existing key alone (the first of a
// name wins) where otherwise the new value replaces it (the last wins).
// False when out of memory.
bool PutKey(KeyTable* table, uint64_t key, int32_t value, bool keep_first);
