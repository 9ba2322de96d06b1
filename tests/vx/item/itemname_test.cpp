// The item name composer: code lists built from {kind, value8, value10,
// flags} words, the composed name and description compared as text ids and
// parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "tests/vx/ui/coded_dump.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemname.h"
#include "vx/item/itemtype.h"

namespace item_name_test {

constexpr u32 BASE = 9000; // the base name's text id
constexpr u32 END = ITEM_CODE_GROUP_END;

u32 W(u32 kind, u32 value8 = 0, u32 value10 = 0, u32 flags = 0) {
    return ItemCodeMake(kind, value8, value10, flags);
}
// A word with an 18-bit value.
u32 W18(u32 kind, u32 value18, u32 flags = 0) {
    return ItemCodeMake(kind, value18 & 0xFF, value18 >> 8, flags);
}
// A signed 10-bit value.
u32 S10(i32 v) {
    return (u32)v & 0x3FF;
}
// An upgrade attribute word: item attribute index, suffix or prefix.
u32 Upgrade(u32 attribute, bool suffix, bool inscription = false) {
    return W18(595, attribute << 1 | (suffix ? 1 : 0) | (inscription ? 0x20000 : 0));
}

struct Composed {
    std::string full, single, description;
};

class ItemNameTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        ItemTypeTableFill();
    }
    void TearDown() override {
        TextBufferReleaseAll();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    Composed Compose(const std::vector<u32> &codes, u32 type = 0, u32 request = 0, u32 dataFlags = 0, u32 count = 1,
                     u32 value = 0, u32 price = 0, u32 level = 0) {
        const char16_t *full = nullptr, *single = nullptr, *description = nullptr;
        const char16_t *result = m_composer.Compose(TextEncodeId(BASE), count, type, level, request, dataFlags, value,
                                                    price, (u32)codes.size(), codes.data(), &full, &single,
                                                    &description);
        EXPECT_EQ(result, full);
        return {coded_dump::Dump(full), coded_dump::Dump(single), coded_dump::Dump(description)};
    }
    PropContext *m_context = nullptr;
    CItemName m_composer;
};

struct Row {
    const char *family;
    std::vector<u32> codes;
    u32 type, request, dataFlags;
    const char *name;        // the single name
    const char *description;
};

// One row per family of code kinds; attribute 0 is named by text 1300, 1 by
// 1301, damage type 2 by 2003, dye colour 1 by 2157.
TEST_F(ItemNameTest, KindFamilies) {
    const Row rows[] = {
        {"requirement, then a modifier line carrying it", {W(1, 9, 0), W(528, 15, 0, END)}, 0, 0, 0, "9000",
         "2436{c1:2372 n1:15} + 2472{c1:(2473{c1:1300 n1:9})}"},
        {"coloured requirement line", {W(1, 9, 0), W(528, 15, 0, END)}, 0, 0x201, 0, "2367{c1:9000}",
         "2364{c1:(2436{c1:2372 n1:15})} + 2369{c1:(2472{c1:(2473{c1:1300 n1:9})})}"},
        {"signed modifier, negative", {W(527, 0, S10(-5), END)}, 0, 0, 0, "9000", "2430{c1:2372 n1:5}"},
        {"damage range with the item's requirement", {W(633, 9, 0), W(634, 7, 15, END)}, 0, 0, 0, "9000",
         "2440{c1:2382 n1:7 n2:15} + 2472{c1:(2473{c1:1300 n1:9})}"},
        {"damage type as prefix, typed damage line",
         {Upgrade(2, false), W(587, 0, 2, END), W(634, 3, 9, END)}, 0, 0, 0, "2352{c1:9000 c2:2003}",
         "2441{c1:2382 c2:2003 n1:3 n2:9}"},
        {"suffix attribute, then a modifier naming the suffix", {Upgrade(2, true), W(577, 3, 1, END)}, 0, 0, 0,
         "2355{c1:9000 c2:1301}", "2436{c1:1301 n1:1} + 2472{c1:2497{n1:3}}"},
        {"prefix attribute: the modifier names no suffix", {Upgrade(2, false), W(577, 3, 1, END)}, 0, 0, 0, "9000",
         "2436{c1:1301 n1:1} + 2472{c1:2497{n1:3}}"},
        {"upgrades left out with the word after each",
         {Upgrade(2, true), W(577, 3, 1), W(528, 15, 0, END)}, 0, 0x100, 0, "9000", "2436{c1:2372 n1:15}"},
        {"only the last kind-556 word", {W(556, 0, 2), W(556, 0, 4, END)}, 0, 0, 0, "9000", "2436{c1:2071 n1:4}"},
        {"triple on a weapon type", {W(620, 4, 0, END)}, 0, 0, 0, "9000",
         "2436{c1:2383 n1:12} + 2472{c1:51815} + 2 + 2436{c1:2383 n1:8} + 2472{c1:51816} + 2 + "
         "2436{c1:2383 n1:4} + 2472{c1:51817}"},
        {"triple on type 7: one line", {W(620, 4, 0, END)}, 7, 0, 0, "9000", "2436{c1:2383 n1:12}"},
        {"upgrade target type", {W(603, 0, 2, END)}, 0, 0, 0, "9000", "37404{c1:37285}"},
        {"dye colour names the suffix", {W(589, 0, 1, END)}, 0, 0, 0, "2356{c1:9000 c2:8{c1:2157}}",
         "2442{c1:2378 c2:2157}"},
        {"kind and slaying suffix",
         {W(8, 0, 3), Upgrade(2, true), W(546, 0, 10, END)}, 0, 0, 0, "2355{c1:9000 c2:2404}",
         "2436{c1:2382 n1:10} + 2472{c1:2479{c1:2035}}"},
        {"conditions joined with the separator", {W(3), W(4), W(523, 6, 0, END)}, 0, 0, 0, "9000",
         "2430{c1:2383 n1:6} + 2472{c1:(2477 + 2475 + 2480)}"},
        {"type 17 shows header and usage, no code lines", {W(528, 15, 0, END)}, 17, 0x60, 0, "9000",
         "2461 + 2 + 2462"},
        {"header lines of the data flags", {}, 1, 0, 0x800000 | 0x200000, "9000", "2453 + 2 + 2452"},
        {"hidden words and terminators are skipped",
         {W(528, 15, 0, ITEM_CODE_HIDDEN), ITEM_CODE_TERMINATOR, W(528, 16, 0, END)}, 0, 0, 0, "9000",
         "2436{c1:2372 n1:16}"},
        {"inscription names an upgrade", {Upgrade(0, false, true), W(528, 1, 0, END)}, 8, 0, 0, "56261{c1:2500}",
         "2436{c1:2372 n1:1}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.family);
        const Composed c = Compose(row.codes, row.type, row.request, row.dataFlags);
        EXPECT_EQ(c.single, row.name);
        EXPECT_EQ(c.description, row.description);
    }
}

// Values of the server that lie outside a compiled-in table: the word gives no
// text and nothing else changes.
TEST_F(ItemNameTest, OutOfRangeValuesSkipTheWord) {
    const std::vector<u32> rows[] = {
        {W(1, 9, 51)},                     // attribute
        {W(8, 0, 12)},                     // creature kind
        {W(589, 0, 14)},                   // dye colour
        {W18(632, ITEM_DESCRIPTIONS)},     // description row
        {W(603, 0, 46)},                   // item type: the "none" row
        {W(603, 0, 1023)},
        {Upgrade(ITEM_ATTRIBUTES, true)},  // item attribute
        {W18(638, CONST_SKILLS)},          // skill
        {W(645, 0, 10)},                   // condition
        {W(629, 14, 3)},                   // damage type
        {W(587, 0, 15)},                   // damage type
        {W(611, 0, 13)},                   // tool
        {W(11, 0, 30)},                    // type text
    };
    for (const std::vector<u32> &bad : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << bad[0]);
        std::vector<u32> codes = bad;
        codes.push_back(W(528, 15, 0, END));
        const Composed c = Compose(codes, 8);
        EXPECT_EQ(c.single, "9000");
        EXPECT_EQ(c.description, "2436{c1:2372 n1:15}");
    }
}

TEST_F(ItemNameTest, NamesForCountsAndFlags) {
    // A quantity of 1 with the counted request still uses the counted form.
    EXPECT_EQ(Compose({}, 0, 0x400).full, "2357{n1:1 c1:9000}");
    Composed stack = Compose({}, 0, 0, 0, 25);
    EXPECT_EQ(stack.full, "2357{n1:25 c1:9000}");
    EXPECT_EQ(stack.single, "9000");
    // Type 20 counts its value.
    EXPECT_EQ(Compose({}, 20, 0, 0, 1, 300).full, "2357{n1:300 c1:9000}");
    // Data flag 0x10 without 0x10000000: no suffix, and the name in 2371.
    Composed plain = Compose({Upgrade(2, true), W(577, 3, 1, END)}, 0, 0x1, 0x10);
    EXPECT_EQ(plain.single, "2371{c1:9000}");
    // With 0x10000000 too, a line of class 2 takes class 7, and the name the same colour.
    Composed pvp = Compose({W(528, 15, 0, END)}, 0, 0x1, 0x10 | 0x10000000);
    EXPECT_EQ(pvp.single, "65820{c1:9000}");
    EXPECT_EQ(pvp.description, "65820{c1:(2436{c1:2372 n1:15})}");
    // Value and price lines, and the price mark on the name.
    Composed priced = Compose({}, 0, 0x88, ITEM_DATA_FLAG_VALUE_SHOWN, 2, 250, 1500);
    EXPECT_EQ(priced.description, "2442{c1:2393 c2:2498{n1:500}} + 2 + 2442{c1:71728 c2:(2501{n1:1 n2:500})}");
    EXPECT_EQ(priced.full, "2357{n1:2 c1:9000} + 71729");
    // No base name: no names, the description still composed.
    const char16_t *full = u"x", *description = nullptr;
    const u32 code = W(528, 15, 0, END);
    m_composer.Compose(u"", 1, 0, 0, 0, 0, 0, 0, 1, &code, &full, nullptr, &description);
    EXPECT_EQ(full, nullptr);
    EXPECT_EQ(coded_dump::Dump(description), "2436{c1:2372 n1:15}");
    // A ranged value at a level, and without one.
    EXPECT_EQ(Compose({W(573, 10, 30, END)}, 0, 0, 0, 1, 0, 0, 10).description,
              "2438{c1:2372 n1:20} + 2472{c1:51163}");
    EXPECT_EQ(Compose({W(573, 10, 30, END)}).description, "2440{c1:2372 n1:10 n2:30} + 2472{c1:51163}");
}

TEST_F(ItemNameTest, GoldAndElements) {
    struct {
        u32 amount, flag;
        const char *text;
    } rows[] = {{1000, 0, "2499{n1:1}"}, {1000, 1, "2499{n1:1}"}, {999, 0, "2498{n1:999}"},
                {0, 0, "2498{n1:0}"},    {1500, 1, "2500{n1:1 n2:500}"}, {1500, 0, "2501{n1:1 n2:500}"}};
    for (const auto &row : rows)
        EXPECT_EQ(coded_dump::Dump(ItemCliFormatGold(row.amount, row.flag)), row.text) << row.amount;
    EXPECT_EQ(ItemCliGetElementText(ITEM_ELEMENTS), nullptr);
    EXPECT_NE(ItemCliGetElementText(0), nullptr);
}

} // namespace item_name_test
