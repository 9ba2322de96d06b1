// Item tooltips: which texts each kind shows in which line, the stack
// line, the texts fetched again when the item changes, and the measured
// size: wrapped at 400, the gap under the name only above a description,
// the stack line a font line below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctltextml.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "tests/support/item_records.h"
#include "tests/vx/ui/coded_dump.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemname.h"
#include "vx/item/itemquery.h"
#include "vx/ui/game/gmtipitem.h"

namespace gm_tip_item_test {

using ui_skin::UiSkinFixture;

constexpr u32 SWORD = 600, SHIELD = 601, ARROWS = 602;
constexpr u32 NAME_SWORD = 9000, NAME_SHIELD = 9001, NAME_ARROWS = 9002;

class GmTipItem : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        Item(SWORD, NAME_SWORD, 1);
        Item(SHIELD, NAME_SHIELD, 1);
        Item(ARROWS, NAME_ARROWS, 25);
    }
    void TearDown() override {
        item_test::Reset();
        UiSkinFixture::TearDown();
    }
    static void Item(u32 id, u32 name, u32 quantity) {
        item_test::Set(id, ItemData{1000 + id, 2, 0, 0, 10, 0});
        item_test::Detail(id, quantity, TextEncodeId(name));
    }
    static std::string Line(FrameId tip, i32 code) {
        CArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(tip, code), &coded);
        std::u16string text(coded.m_data, coded.Count());
        return coded_dump::Dump(text.substr(0, text.find(u'\0')).c_str());
    }
    // The name and description the item client gives for these arguments.
    static std::pair<std::string, std::string> Texts(u32 item, u32 flags, u32 count) {
        const char16_t *name = nullptr, *description = nullptr;
        ItemCliGetTexts(item, flags, count, 0, &name, &description);
        return {coded_dump::Dump(name ? name : TextEncodeId(1)),
                coded_dump::Dump(description ? description : TextEncodeId(1))};
    }
    // A decoded text for a line: the line waits for a text the tests' string
    // files hold, which then arrives.
    static void Show(FrameId line, const char16_t *text) {
        CtlTextMlSetCodedText(line, TextEncodeId(3));
        Arrive(line, 0, text);
    }
    static MathVec2 Measure(FrameId f, float width, float height = 2000) {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, f, {width, height});
        return size;
    }
    static MathVec2 MeasureClient(FrameId tip, float width) {
        const MathRect insets = Insets(tip);
        const MathVec2 size = Measure(tip, width + insets.x0 + insets.x1);
        return {size.x - insets.x0 - insets.x1, size.y - insets.y0 - insets.y1};
    }
};

// Each kind puts its texts in its lines; only the element tooltip ignores
// its item changing.
TEST_F(GmTipItem, LinesOfEachKind) {
    const GmTipItemElementParam element = {0};
    const GmTipItemParam item = {SWORD, ITEM_NAME_REQ_COUNT};
    const GmTipItemParamParam counted = {ARROWS, ITEM_NAME_REQ_COUNT, 7};
    const GmTipItemPairParam pair = {SWORD, SHIELD, 0};
    const auto sword = Texts(SWORD, ITEM_NAME_REQ_COUNT, 0);
    const auto sevenArrows = Texts(ARROWS, ITEM_NAME_REQ_COUNT, 7);
    const auto plainSword = Texts(SWORD, 0, 0), plainShield = Texts(SHIELD, 0, 0);
    EXPECT_NE(sevenArrows.first, Texts(ARROWS, ITEM_NAME_REQ_COUNT, 0).first) << "the count shows in the name";
    const GmTipItemParam pvp = {1, 0};
    const char16_t *pvpName = nullptr, *pvpDescription = nullptr;
    ItemCliGetPvpItemName(1, 0, &pvpName, &pvpDescription);
    const std::string pvpLines[2] = {coded_dump::Dump(pvpName ? pvpName : TextEncodeId(1)),
                                     coded_dump::Dump(pvpDescription ? pvpDescription : TextEncodeId(1))};
    struct Case {
        const char *what;
        FrameProc proc;
        const void *param;
        std::vector<std::pair<i32, std::string>> lines;
    } cases[] = {
        {"element", GmTipItemElementProc, &element,
         {{GM_TIP_ITEM_CHILD_NAME, coded_dump::Dump(ItemCliGetElementText(0))},
          {GM_TIP_ITEM_CHILD_DESCRIPTION, "2457"}}},
        {"item", GmTipItemProc, &item,
         {{GM_TIP_ITEM_CHILD_NAME, sword.first}, {GM_TIP_ITEM_CHILD_DESCRIPTION, sword.second}}},
        {"count parameter", GmTipItemParamProc, &counted,
         {{GM_TIP_ITEM_CHILD_NAME, sevenArrows.first}, {GM_TIP_ITEM_CHILD_DESCRIPTION, sevenArrows.second}}},
        {"PvP item", GmTipItemPvpProc, &pvp,
         {{GM_TIP_ITEM_CHILD_NAME, pvpLines[0]}, {GM_TIP_ITEM_CHILD_DESCRIPTION, pvpLines[1]}}},
        {"pair", GmTipItemPairProc, &pair,
         {{GM_TIP_ITEM_CHILD_NAME, plainSword.first},
          {GM_TIP_ITEM_CHILD_DESCRIPTION, plainSword.second},
          {GM_TIP_ITEM_CHILD_SECOND_NAME, plainShield.first},
          {GM_TIP_ITEM_CHILD_SECOND, plainShield.second}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId tip = FrameCreate(0, 0, 1, c.proc, (void *)c.param, nullptr);
        ASSERT_TRUE(tip);
        for (const auto &[code, text] : c.lines)
            EXPECT_EQ(Line(tip, code), text) << "line " << code;
        EXPECT_EQ(FrameGetFontHeight(FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME)),
                  FrameGetFontHeight(FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESCRIPTION)));
        FrameDestroy(tip);
    }
}

// The stack line: whole stacks and the stack size when there is at least
// one, else only the stack size.
TEST_F(GmTipItem, StackLine) {
    struct Case {
        u32 quantity;
        u32 stackSize;
        std::string line;
    } cases[] = {
        {25, 250, "1061{c1:" + coded_dump::Dump(ItemCliGetName(ARROWS, 0, 0)) + " n1:250}"},
        {500, 250, "1060{c1:" + coded_dump::Dump(ItemCliGetName(ARROWS, 0, 250)) + " n1:2 n2:250}"},
        {250, 250, "1060{c1:" + coded_dump::Dump(ItemCliGetName(ARROWS, 0, 250)) + " n1:1 n2:250}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quantity);
        Item(ARROWS, NAME_ARROWS, c.quantity);
        const GmTipItemStackParam param = {ARROWS, c.stackSize, 0};
        const FrameId tip = FrameCreate(0, 0, 1, GmTipItemStackProc, (void *)&param, nullptr);
        EXPECT_EQ(Line(tip, GM_TIP_ITEM_CHILD_SECOND), c.line);
        FrameDestroy(tip);
    }
}

// When the item's data change the open tooltip reads its texts again; a
// change of another item leaves it alone. The pair follows both items.
TEST_F(GmTipItem, TextsFollowTheItem) {
    const GmTipItemParam item = {SWORD, 0};
    const GmTipItemPairParam pair = {ARROWS, SHIELD, 0};
    const FrameId single = FrameCreate(0, 0, 1, GmTipItemProc, (void *)&item, nullptr);
    const FrameId both = FrameCreate(0, 0, 2, GmTipItemPairProc, (void *)&pair, nullptr);
    EXPECT_EQ(Line(single, GM_TIP_ITEM_CHILD_NAME), "9000");

    // The name changes in the item client without telling anyone yet.
    Item(SWORD, 9100, 1);
    EXPECT_EQ(Line(single, GM_TIP_ITEM_CHILD_NAME), "9000");
    u32 words[1] = {ARROWS};
    FrameBroadcast(UI_MSG_ITEM_CHANGED, words, nullptr);
    EXPECT_EQ(Line(single, GM_TIP_ITEM_CHILD_NAME), "9000") << "another item";

    words[0] = SWORD;
    FrameBroadcast(UI_MSG_ITEM_CHANGED, words, nullptr);
    EXPECT_EQ(Line(single, GM_TIP_ITEM_CHILD_NAME), "9100");
    EXPECT_EQ(Line(both, GM_TIP_ITEM_CHILD_SECOND_NAME), "9001");

    Item(SHIELD, 9101, 1);
    words[0] = SHIELD;
    FrameBroadcast(UI_MSG_ITEM_CHANGED, words, nullptr);
    EXPECT_EQ(Line(both, GM_TIP_ITEM_CHILD_SECOND_NAME), "9101") << "the pair's second item";
    FrameDestroy(both);
    FrameDestroy(single);
}

// The mouse may rest on an item whose details are still on their way: the
// lines stay empty and fill when the item's change message comes.
TEST_F(GmTipItem, ItemDetailsArriveLater) {
    constexpr u32 LATE = 650;
    item_test::Set(LATE, ItemData{1650, 2, 0, 0, 10, 0});
    const GmTipItemParam item = {LATE, 0};
    const GmTipItemStackParam stack = {LATE, 250, 0};
    const FrameId tip = FrameCreate(0, 0, 1, GmTipItemProc, (void *)&item, nullptr);
    const FrameId stackTip = FrameCreate(0, 0, 2, GmTipItemStackProc, (void *)&stack, nullptr);
    for (const FrameId f : {tip, stackTip})
        EXPECT_EQ(Line(f, GM_TIP_ITEM_CHILD_NAME), "1");
    EXPECT_EQ(Line(stackTip, GM_TIP_ITEM_CHILD_SECOND), "1");
    item_test::Detail(LATE, 500, TextEncodeId(9050));
    u32 words[1] = {LATE};
    FrameBroadcast(UI_MSG_ITEM_CHANGED, words, nullptr);
    EXPECT_EQ(Line(tip, GM_TIP_ITEM_CHILD_NAME), "9050");
    EXPECT_EQ(Line(stackTip, GM_TIP_ITEM_CHILD_SECOND),
              "1060{c1:" + coded_dump::Dump(ItemCliGetName(LATE, 0, 250)) + " n1:2 n2:250}");
    FrameDestroy(stackTip);
    FrameDestroy(tip);
}

// A long description wraps at 400 however wide the room; the name sits 5
// above a description and nothing below it when the description is empty;
// the pair's blocks are half a font line apart, the stack line a whole
// line below.
TEST_F(GmTipItem, MeasuredSizes) {
    std::u16string words;
    for (u32 i = 0; i < 150; ++i)
        words += u"word ";
    const GmTipItemParam item = {SWORD, 0};
    const FrameId tip = FrameCreate(0, 0, 1, GmTipItemProc, (void *)&item, nullptr);
    const FrameId name = FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME);
    const FrameId description = FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESCRIPTION);
    Show(name, u"Sword");
    Show(description, words.c_str());
    const float nameHeight = Measure(name, 400).y;
    const float line = FrameGetFontHeight(name);
    const float wrappedHeight = Measure(description, 400).y;
    ASSERT_GT(nameHeight, 0);
    ASSERT_GT(wrappedHeight, 3 * nameHeight) << "the description wraps";
    for (const float room : {900.0f, 400.0f}) {
        SCOPED_TRACE(room);
        const MathVec2 size = MeasureClient(tip, room);
        EXPECT_LE(size.x, GM_TIP_ITEM_MAX_WIDTH + 0.5f);
        EXPECT_GT(size.x, GM_TIP_ITEM_MAX_WIDTH - 40) << "the lines fill up to 400";
        EXPECT_FLOAT_EQ(size.y, nameHeight + GM_TIP_ITEM_SPACING + wrappedHeight);
    }
    const MathVec2 narrow = MeasureClient(tip, 150);
    EXPECT_LE(narrow.x, 150.5f) << "less room than 400 is the limit";

    Show(description, u"");
    EXPECT_FLOAT_EQ(MeasureClient(tip, 900).y, nameHeight) << "no gap under the name";
    FrameDestroy(tip);

    const GmTipItemPairParam pairParam = {SWORD, SHIELD, 0};
    const FrameId pair = FrameCreate(0, 0, 1, GmTipItemPairProc, (void *)&pairParam, nullptr);
    for (const i32 code : {GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND_NAME,
                           GM_TIP_ITEM_CHILD_SECOND})
        Show(FrameGetChild(pair, code), u"Text");
    EXPECT_FLOAT_EQ(MeasureClient(pair, 900).y, 4 * nameHeight + 2 * GM_TIP_ITEM_SPACING + line / 2);
    FrameDestroy(pair);

    const GmTipItemStackParam stackParam = {ARROWS, 250, 0};
    const FrameId stack = FrameCreate(0, 0, 1, GmTipItemStackProc, (void *)&stackParam, nullptr);
    for (const i32 code : {GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_DESCRIPTION, GM_TIP_ITEM_CHILD_SECOND})
        Show(FrameGetChild(stack, code), u"Text");
    EXPECT_FLOAT_EQ(MeasureClient(stack, 900).y, 3 * nameHeight + GM_TIP_ITEM_SPACING + line);
    FrameDestroy(stack);
}

// The layout puts the name at the top, the description 5 below it.
TEST_F(GmTipItem, LayoutFromTheTop) {
    const GmTipItemParam item = {SWORD, 0};
    const FrameId tip = Create(0, 0, GmTipItemProc, &item, {20, 20, 300, 120});
    const FrameId name = FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME);
    const FrameId description = FrameGetChild(tip, GM_TIP_ITEM_CHILD_DESCRIPTION);
    Show(name, u"Sword");
    Show(description, u"Sharp");
    Settle();
    const MathRect tipRect = CtlFrameRect(tip), nameRect = CtlFrameRect(name), lower = CtlFrameRect(description);
    const MathRect insets = Insets(tip);
    EXPECT_FLOAT_EQ(nameRect.y1, tipRect.y1 - insets.y1) << "the name at the top of the client area";
    EXPECT_FLOAT_EQ(lower.y1, nameRect.y0 - GM_TIP_ITEM_SPACING);
    EXPECT_FLOAT_EQ(nameRect.x0, tipRect.x0 + insets.x0);
    FrameDestroy(tip);
}

// Described at its carrier's level, an item that lies in no inventory (the
// tests' items lie nowhere) has no carrier: it shows at level 0.
TEST_F(GmTipItem, ItemInNoInventoryAtTheCarriersLevel) {
    const GmTipItemParam item = {SWORD, ITEM_NAME_REQ_COUNT};
    ASSERT_EQ(ItemCliGetItemInventoryId(SWORD), 0u);
    const FrameId tip = FrameCreate(0, GM_TIP_ITEM_STYLE_LEVEL, 1, GmTipItemProc, (void *)&item, nullptr);
    ASSERT_TRUE(tip);
    EXPECT_EQ(Line(tip, GM_TIP_ITEM_CHILD_NAME), Texts(SWORD, ITEM_NAME_REQ_COUNT, 0).first);
    FrameDestroy(tip);
}

} // namespace gm_tip_item_test
