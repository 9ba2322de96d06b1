// The game server's item messages as wire bytes, for the tests that feed
// them through the in-memory game channel: the client's real decoder and
// handlers read them. A summary is the nine fields every item record starts
// from; details add the quantity, the coded base name and the code list.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/support/game_channel.h"

namespace item_msg {

// The nine summary fields, as the server sends them.
struct Summary {
    u32 item;
    u32 fileId = 0;
    u32 type = 0;
    u32 variant = 0;
    u32 dyeColor = 0;
    u32 formulaPlusOne = 0;
    u32 formulaLevel = 0;
    u32 dataFlags = 0;
    u32 value = 0;
};

// Details: the detail value, the quantity, the base name (a coded text) and
// the code list (at most 64 words, sent as they stand).
struct Details {
    u32 detailValue = 0;
    u32 quantity = 1;
    std::u16string baseName;
    std::vector<u32> codes;
};

inline void PutSummary(GameWire &wire, const Summary &s) {
    wire.U32(s.item).U32(s.fileId).U8(s.type).U8(s.variant).U16(s.dyeColor).U16(s.formulaPlusOne)
        .U8(s.formulaLevel).U32(s.dataFlags).U32(s.value);
}

inline void PutDetails(GameWire &wire, const Details &d) {
    wire.U32(d.detailValue).U32(d.quantity).Text(d.baseName).U8((u32)d.codes.size());
    for (u32 code : d.codes)
        wire.U32(code);
}

// 354 (a summary; 355 replaces a held record).
inline GameWire SummaryMsg(const Summary &s, u32 id = 354) {
    GameWire wire;
    wire.U16(id);
    PutSummary(wire, s);
    return wire;
}

// 356: the details of a held item.
inline GameWire DetailsMsg(u32 item, const Details &d) {
    GameWire wire;
    wire.U16(356).U32(item);
    PutDetails(wire, d);
    return wire;
}

// 357 (358 replaces a held record): a summary and its details at once.
inline GameWire ItemMsg(const Summary &s, const Details &d, u32 id = 357) {
    GameWire wire;
    wire.U16(id);
    PutSummary(wire, s);
    PutDetails(wire, d);
    return wire;
}

// A message of integer fields; `widths` gives each field's bytes (1, 2, 4).
inline GameWire Ints(u32 id, std::initializer_list<u32> widths, std::initializer_list<u32> values) {
    GameWire wire;
    wire.U16(id);
    auto width = widths.begin();
    for (u32 value : values) {
        const u32 bytes = width == widths.end() ? 4 : *width++;
        if (bytes == 1)
            wire.U8(value);
        else if (bytes == 2)
            wire.U16(value);
        else
            wire.U32(value);
    }
    return wire;
}

// The inventory and bag messages the server builds a player's things with.
inline GameWire InventoryCreate(u32 inventory, u32 other = 0) {
    return Ints(327, {2, 1}, {inventory, other});
}
inline GameWire BagAdd(u32 inventory, u32 type, u32 bagSlot, u32 bag, u32 slotCount, u32 item = 0) {
    return Ints(322, {2, 1, 1, 2, 1, 4}, {inventory, type, bagSlot, bag, slotCount, item});
}
inline GameWire Place(u32 inventory, u32 item, u32 bag, u32 slot) {
    return Ints(321, {2, 4, 2, 1}, {inventory, item, bag, slot});
}

} // namespace item_msg
