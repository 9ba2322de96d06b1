// Stand-in of the item client: a short table of item records set by tests.
#include "vx/item/itemcli_standin.h"

#include "base/rtl/array.h"

namespace {

// Keeps test records in a plain array searched from the front, where setting a known id overwrites
// its record in place.
struct Entry {
    u32 itemId;
    ItemData data;
};
CArray<Entry> s_items;

const Entry *Find(u32 itemId) {
    for (const Entry &e : s_items)
        if (e.itemId == itemId)
            return &e;
    return nullptr;
}

} // namespace

u32 ItemCliValidate(u32 itemId) {
    // Id 0 counts as no item even when a record was set under it.
    return itemId && Find(itemId) ? 1 : 0;
}

const ItemData *ItemCliGetData(u32 itemId) {
    const Entry *e = Find(itemId);
    if (!e)
        AssertFail("ptr", __FILE__, __LINE__);
    // Points into the array itself, so it holds only until records are added or cleared.
    return &e->data;
}

void ItemStandinSet(u32 itemId, const ItemData &data) {
    for (Entry &e : s_items)
        if (e.itemId == itemId) {
            e.data = data;
            return;
        }
    ArrayAdd(s_items, Entry{itemId, data});
}

void ItemCliReset() {
    ItemStandinReset();
}

void ItemStandinReset() {
    ArrayClear(s_items);
}
