// Composite data for tests: loads a data file, written by the composite data
// writer, whose records are items of the first item type, each with its
// whole-model file; and makes a current player composite wearing items.
#pragma once

#include <initializer_list>
#include <utility>

#include "tools/compositewrite/compositewrite.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositedata.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"

// Loads items as (composite id, model file) pairs; none empties the tables.
inline void CompositeTestLoadItems(std::initializer_list<std::pair<unsigned, uint32_t>> items) {
    CwData data;
    for (const auto &[id, file] : items) {
        CwRecord record;
        record.flags = CwFlags(COMPOSITE_TYPE_FIRST_ITEM, 0);
        record.files[COMPOSITE_SLOT_ITEM_MODEL] = file;
        CwSetRecord(&data, id, record);
    }
    const std::vector<uint8_t> bytes = CwWrite(data);
    CompositeDataLoadBytes(bytes.data(), (u32)bytes.size());
}

// Item ids of the items CompositeTestSetCurrent dresses the composite in.
constexpr u32 COMPOSITE_TEST_FIRST_ITEM = 700;

// A summary's item: composite id, colour word, colour byte.
struct CompositeTestWorn {
    u32 id, colorWord, colorByte;
};

// Makes a new player composite of the appearance word the current one,
// wearing dyed composite items (ids COMPOSITE_TEST_FIRST_ITEM on) in the
// slots a summary reads, in its order. Without composite assets the
// composite is a placeholder, which still wears what it is given.
inline void CompositeTestSetCurrent(u32 appearance, std::initializer_list<CompositeTestWorn> worn = {}) {
    HComposite composite = CompositePlayerCreate(0, 0, appearance, {0, 0, 0}, nullptr, nullptr);
    const u32 slots[COMPOSITE_SUMMARY_ITEMS] = {4, 2, 6, 3, 5};
    u32 n = 0;
    for (const CompositeTestWorn &item : worn) {
        const u32 itemId = COMPOSITE_TEST_FIRST_ITEM + n;
        item_test::Set(itemId, ItemData{item.id, 0, (u8)item.colorByte, (u16)item.colorWord, 0,
                                        ITEM_FLAG_COMPOSITE | COMPOSITE_ITEM_FLAG_DYED});
        CompositeSetSlotItem(composite, slots[n++], itemId, 0);
    }
    CompositeSetCurrent(composite);
    HandleRelease(composite);
}
