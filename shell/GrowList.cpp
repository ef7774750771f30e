/*
 * Keeps 32-bit values in one heap block that only reserve() can move, so pointers from begin()
 * must not be held across growth. The registry stores bare pointers in a fixed table and owns
 * nothing, so a registered list must be taken out before it is destroyed.
 */
#include "shell/GrowList.h"

#include <cstring>

#include "shell/memalloc.h"
#include "shell/trace.h"

GrowList::GrowList(int initialCapacity)
{
    if (initialCapacity > 0)
        reserve(initialCapacity);
}

GrowList::~GrowList() { memFree(items); }

void GrowList::reserve(int n)
{
    if (n <= capacity)
        return;
    auto* grown = (int32_t*)memRealloc(items, (size_t)n * sizeof(int32_t));
    QM_ASSERT(grown != nullptr);
    // On failure items and capacity keep their values, so append() then finds the list still full
    // and answers 0.
    if (!grown)
        return;
    items = grown;
    capacity = n;
}

int GrowList::add(int32_t value)
{
    if (count >= capacity)
        return 0;
    items[count++] = value;
    return 1;
}

int GrowList::addUnique(int32_t value)
{
    if (find(value) >= 0)
        return 0;
    return add(value);
}

int GrowList::append(int32_t value)
{
    // Capacity runs 0, 8, 16, 32, so repeated appends seldom reallocate.
    if (count >= capacity)
        reserve(capacity < 8 ? 8 : capacity * 2);
    return add(value);
}

int GrowList::find(int32_t value) const
{
    for (int i = 0; i < count; ++i)
        if (items[i] == value)
            return i;
    return -1;
}

int GrowList::remove(int32_t value)
{
    int i = find(value);
    if (i < 0)
        return 0;
    removeAt(i);
    return 1;
}

void GrowList::removeAt(int index)
{
    if (index < 0 || index >= count)
        return;
    // Closes the gap in order; removing the last item moves zero bytes.
    memmove(items + index, items + index + 1, (size_t)(count - index - 1) * sizeof(int32_t));
    count -= 1;
}

namespace {
GrowList* registered[MAX_REGISTERED_LISTS];
}

void registerList(GrowList* list)
{
    for (GrowList*& slot : registered)
        if (!slot) {
            slot = list;
            return;
        }
}

void unregisterList(GrowList* list)
{
    for (GrowList*& slot : registered)
        if (slot == list) {
            slot = nullptr;
            return;
        }
}

void clearRegisteredLists()
{
    for (GrowList* list : registered)
        if (list)
            list->count = 0;
}
