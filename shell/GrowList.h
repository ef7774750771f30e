// A list of 32-bit values (sids, type numbers), and the registry of the
// long-lived lists that a game reset empties.
#pragma once
#include <cstdint>

class GrowList {
public:
    int32_t* items = nullptr;
    int capacity = 0;
    int count = 0;

    explicit GrowList(int capacity = 0);
    ~GrowList();
    GrowList(const GrowList&) = delete;
    GrowList& operator=(const GrowList&) = delete;

    // Appends within the capacity: 0 and nothing when the list is full.
    int add(int32_t value);
    // As add, refusing a value already present.
    int addUnique(int32_t value);
    // Appends, growing the storage when the list is full.
    int append(int32_t value);
    // Makes room for at least n values (never shrinks).
    void reserve(int n);

    int find(int32_t value) const;  // index or -1
    bool contains(int32_t value) const { return find(value) >= 0; }
    // Removes the first occurrence, keeping the order; 1 when found.
    int remove(int32_t value);
    void removeAt(int index);
    void clear() { count = 0; }

    int size() const { return count; }
    int32_t operator[](int i) const { return items[i]; }
    int32_t* begin() { return items; }
    int32_t* end() { return items + count; }
    const int32_t* begin() const { return items; }
    const int32_t* end() const { return items + count; }
};

enum { MAX_REGISTERED_LISTS = 20 };

// Puts the list into the first free slot (nothing when all 20 are taken).
void registerList(GrowList* list);
void unregisterList(GrowList* list);
// Sets the count of every registered list to 0; the storage stays.
void clearRegisteredLists();

// A list that registers itself for as long as it lives.
class RegisteredGrowList : public GrowList {
public:
    explicit RegisteredGrowList(int capacity = 0) : GrowList(capacity) { registerList(this); }
    ~RegisteredGrowList() { unregisterList(this); }
};
