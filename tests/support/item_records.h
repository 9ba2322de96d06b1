// Items for the tests of the item client's readers: records made through
// the real item table, in the calling thread's property context (given an
// item context and a text context, for the composed names, when it has
// none, as the default context of a test program has not).
#pragma once

#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "vx/item/itemcli.h"

namespace item_test {

inline ItemCliContext *Context() {
    if (!PropContextGetSlot(PROP_SLOT_ITEM))
        PropContextSetSlot(PROP_SLOT_ITEM, ItemCliContextCreate());
    if (!PropContextGetSlot(PROP_SLOT_TEXT))
        PropContextSetSlot(PROP_SLOT_TEXT, TextContextCreate());
    return ItemCliGetContext();
}

// A summary of the item with these data (the file id as the server sends it
// for a file already at hand).
inline void Set(u32 itemId, const ItemData &data) {
    ItemCliContext *context = Context();
    u32 existed;
    context->itemTable.SetSummary(context, itemId, data.fileId, data.type, data.variant, data.dyeColor, 0, 0,
                                  data.dataFlags, data.value, &existed);
}

inline void Reset() {
    ItemCliReset();
}

} // namespace item_test
