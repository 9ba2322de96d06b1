// Composite data for tests: loads a data file, written by the composite data
// writer, whose records are items of the first item type, each with its
// whole-model file.
#pragma once

#include <initializer_list>
#include <utility>

#include "tools/compositewrite/compositewrite.h"
#include "vx/composite/compositedata.h"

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
