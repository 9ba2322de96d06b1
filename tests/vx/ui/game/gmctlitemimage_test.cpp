// The item image control: the stack digits (large server quantities
// included), the key-hint glyphs, the plate tints, the parts each layer
// holds when painted, the tooltip it attaches, and the waiting image that
// covers an icon whose file has not arrived and fades once it does.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"
#include "engine/frame/frametimer.h"
#include "engine/frame/frametip.h"
#include "tests/support/item_records.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/item/itemcli.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmctlitemimage.h"
#include "vx/ui/game/gmtipitem.h"
#include "vx/ui/uiicon.h"

namespace gm_ctl_item_image_test {

using ui_skin::UiSkinFixture;

constexpr u32 ARROWS = 700;
constexpr u32 ARROWS_FILE = 0x7100; // not in the archive until a test writes it

std::vector<u32> Digits(u32 count) {
    u32 digits[4] = {99, 99, 99, 99};
    const u32 n = GmCtlItemImageStackDigits(count, digits);
    EXPECT_LE(n, 4u);
    return std::vector<u32>(digits, digits + n);
}

TEST(GmCtlItemImageParts, StackDigits) {
    const struct {
        u32 count;
        std::vector<u32> digits;
    } cases[] = {
        {0, {}},          {1, {}},           {2, {2}},          {9, {9}},
        {10, {1, 0}},     {12, {1, 2}},      {100, {1, 0, 0}},  {250, {2, 5, 0}},
        {1000, {1, 0, 0, 0}}, {9999, {9, 9, 9, 9}},
        // Server quantities are 16 bits: beyond four digits the image shows 9999.
        {10000, {9, 9, 9, 9}}, {65535, {9, 9, 9, 9}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Digits(c.count), c.digits) << c.count;
}

TEST(GmCtlItemImageParts, KeyGlyphsAndPlateTints) {
    const struct {
        u32 character;
        i32 glyph;
    } glyphs[] = {{'1', 0}, {'9', 8},  {'0', 9},  {'_', 9},  {32, 10}, {43, 21},
                  {96, 0},  {104, 8}, {'A', -1}, {44, -1}, {105, -1}, {0, -1}};
    for (const auto &g : glyphs)
        EXPECT_EQ(GmCtlItemImageKeyGlyph(g.character), g.glyph) << g.character;
    const struct {
        u32 flags;
        u32 color;
    } tints[] = {
        {0, 0xFFFFFFFF},          {0x10, 0xFF00FF00},        {0x10 | 0x10000000, 0xFFED1C24},
        {0x400000, 0xFFAF78FF},   {0x20000, 0xFFFFD232},     {0x10 | 0x400000 | 0x20000, 0xFF00FF00},
        {0x400000 | 0x20000, 0xFFAF78FF}, {0x10000000, 0xFFFFFFFF},
    };
    for (const auto &t : tints)
        EXPECT_EQ(GmCtlItemImagePlateColor(t.flags), t.color) << std::hex << t.flags;
}

class GmCtlItemImage : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        // The plates read the rarity preference.
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        Arrows(250);
    }
    void TearDown() override {
        UiIconShutdown();
        item_test::Reset();
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }
    static void Arrows(u32 quantity) {
        item_test::Set(ARROWS, ItemData{ARROWS_FILE, 2, 0, 0, 10, 0});
        item_test::Detail(ARROWS, quantity, TextEncodeId(9000));
    }
    FrameId Image(u32 styles, u32 item = ARROWS) {
        const GmCtlItemImageCreate create = {styles, 0, item, GM_CTL_ITEM_TYPE_ITEM};
        return Create(0, 0, GmCtlItemImageProc, &create, {40, 40, 52, 64});
    }
    static FrameId Waiting(FrameId image) {
        const FrameId child = FrameGetChild(image, 0);
        return child && FrameHasClass(child, GmCtlItemImageWaitProc) ? child : 0;
    }
    static void StoreIconFile() {
        HFile out = FileOpenById(ARROWS_FILE, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        const u8 bytes[16] = {};
        ASSERT_TRUE(FileWrite(out, bytes, sizeof(bytes)));
        FileClose(out);
    }
    static FrameId Tooltip() { return FrameGetChild(0, FRAME_CODE_TOOLTIP); }
    static void Activate(FrameId owner) { IFrameSetActiveTip(owner ? &IFrameFromId(owner)->tip : nullptr); }
};

// What each layer holds: the plate, icon and frame always with an item;
// a digit per shown place of the count; the glyph and the marks.
TEST_F(GmCtlItemImage, PaintedParts) {
    struct Case {
        const char *what;
        u32 quantity;
        u32 styles;
        u32 key;
        u32 plate, icon, frame, marks, digits;
    } cases[] = {
        {"stack of 250", 250, GM_CTL_ITEM_STYLE_STACK, 0, 1, 1, 1, 0, 3},
        {"stack of 1", 1, GM_CTL_ITEM_STYLE_STACK, 0, 1, 1, 1, 0, 0},
        {"stack of 12", 12, GM_CTL_ITEM_STYLE_STACK, 0, 1, 1, 1, 0, 2},
        {"server quantity beyond four digits", 40000, GM_CTL_ITEM_STYLE_STACK, 0, 1, 1, 1, 0, 4},
        {"count not shown", 250, 0, 0, 1, 1, 1, 0, 0},
        {"key hint 0", 1, 0, '0', 1, 1, 1, 1, 0},
        {"key without a glyph", 1, 0, 'A', 1, 1, 1, 0, 0},
        {"both marks: one", 1, GM_CTL_ITEM_STYLE_MARK_A | GM_CTL_ITEM_STYLE_MARK_B, 0, 1, 1, 1, 1, 0},
        {"no plate", 1, GM_CTL_ITEM_STYLE_NO_PLATE, 0, 0, 1, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Arrows(c.quantity);
        const FrameId image = Image(c.styles);
        if (c.key)
            FrameSendMessage(image, GM_CTL_ITEM_MSG_SET_KEY, (void *)(unsigned_ptr)c.key, nullptr);
        Settle();
        EXPECT_EQ(LayerModels(image, GM_CTL_ITEM_LAYER_PLATE), c.plate);
        EXPECT_EQ(LayerModels(image, GM_CTL_ITEM_LAYER_ICON), c.icon);
        EXPECT_EQ(LayerModels(image, GM_CTL_ITEM_LAYER_FRAME), c.frame);
        EXPECT_EQ(LayerModels(image, GM_CTL_ITEM_LAYER_MARKS), c.marks);
        EXPECT_EQ(LayerModels(image, GM_CTL_ITEM_LAYER_DIGITS), c.digits);
        u32 count = 0;
        FrameSendMessage(image, GM_CTL_ITEM_MSG_GET_COUNT, nullptr, &count);
        EXPECT_EQ(count, c.quantity);
        FrameDestroy(image);
    }
    // An empty control shows only its plate and frame.
    const FrameId empty = Image(GM_CTL_ITEM_STYLE_STACK, 0);
    Settle();
    EXPECT_EQ(LayerModels(empty, GM_CTL_ITEM_LAYER_PLATE), 1u);
    EXPECT_EQ(LayerModels(empty, GM_CTL_ITEM_LAYER_FRAME), 1u);
    EXPECT_EQ(LayerModels(empty, GM_CTL_ITEM_LAYER_ICON), 0u);
    FrameDestroy(empty);
}

// The override replaces the quantity in the count and the tooltip.
TEST_F(GmCtlItemImage, CountOverrideAndTooltip) {
    const FrameId image = Image(GM_CTL_ITEM_STYLE_STACK);
    const GmCtlItemImageItem item = {0, ARROWS, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMessage(image, GM_CTL_ITEM_MSG_SET_ITEM, (void *)&item, nullptr);
    Activate(image);
    ASSERT_TRUE(Tooltip());
    EXPECT_TRUE(FrameHasClass(Tooltip(), GmTipItemProc));
    EXPECT_TRUE(FrameTestStyles(Tooltip(), GM_TIP_ITEM_STYLE_LEVEL));
    Activate(0);

    FrameSendMessage(image, GM_CTL_ITEM_MSG_SET_COUNT, (void *)(unsigned_ptr)12, nullptr);
    Settle();
    EXPECT_EQ(LayerModels(image, GM_CTL_ITEM_LAYER_DIGITS), 2u);
    u32 count = 0;
    FrameSendMessage(image, GM_CTL_ITEM_MSG_GET_COUNT, nullptr, &count);
    EXPECT_EQ(count, 12u);
    Activate(image);
    ASSERT_TRUE(Tooltip());
    EXPECT_TRUE(FrameHasClass(Tooltip(), GmTipItemParamProc)) << "the tooltip names the count shown";
    Activate(0);

    // Emptied: no tooltip.
    const GmCtlItemImageItem none = {0, 0, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMessage(image, GM_CTL_ITEM_MSG_SET_ITEM, (void *)&none, nullptr);
    Activate(image);
    EXPECT_FALSE(Tooltip());
    Activate(0);
    FrameDestroy(image);

    // The no-tooltip styles attach none.
    for (const u32 styles : {GM_CTL_ITEM_STYLE_NO_TIP, GM_CTL_ITEM_STYLE_DIM}) {
        const FrameId quiet = Image(styles, 0);
        FrameSendMessage(quiet, GM_CTL_ITEM_MSG_SET_ITEM, (void *)&item, nullptr);
        EXPECT_FALSE(FrameHasTip(quiet)) << styles;
        FrameDestroy(quiet);
    }
}

// The waiting image covers the control from the first paint while the
// icon's file is missing, looks for it every 0.1 s, and once the file is
// there fades out within 0.75 s and is gone.
TEST_F(GmCtlItemImage, WaitingImageUntilTheFileArrives) {
    const FrameId image = Image(0);
    Settle();
    const FrameId waiting = Waiting(image);
    ASSERT_TRUE(waiting);
    for (int i = 0; i < 5; ++i)
        IFrameAdvanceTimers(GM_CTL_ITEM_WAIT_CHECK_SECONDS);
    EXPECT_EQ(Waiting(image), waiting) << "still waiting";
    EXPECT_FLOAT_EQ(FrameGetOpacity(waiting), 1.0f);

    StoreIconFile();
    IFrameAdvanceTimers(GM_CTL_ITEM_WAIT_CHECK_SECONDS);
    FrameContentUpdate(0.5f);
    ASSERT_EQ(Waiting(image), waiting) << "fading";
    EXPECT_LT(FrameGetOpacity(waiting), 0.5f);
    EXPECT_GT(FrameGetOpacity(waiting), 0.0f);
    FrameContentUpdate(0.3f);
    FrameContentUpdate(0); // a fade that ends destroys its frame at the next pass
    EXPECT_FALSE(Waiting(image)) << "gone after the fade";
    Settle();
    EXPECT_FALSE(Waiting(image)) << "a later paint finds the file";
    FrameDestroy(image);
}

// Setting another item drops the waiting image at once.
TEST_F(GmCtlItemImage, NewItemDropsTheWaitingImage) {
    const FrameId image = Image(0);
    Settle();
    ASSERT_TRUE(Waiting(image));
    const GmCtlItemImageItem none = {0, 0, GM_CTL_ITEM_TYPE_ITEM};
    FrameSendMessage(image, GM_CTL_ITEM_MSG_SET_ITEM, (void *)&none, nullptr);
    EXPECT_FALSE(Waiting(image));
    Settle();
    EXPECT_FALSE(Waiting(image)) << "nothing to wait for without an item";
    FrameDestroy(image);
}

} // namespace gm_ctl_item_image_test
