// The purchase offer panel: which offer row applies to an account, the
// texts for a product and for the server's offer flags (first match wins),
// the panel's size, and the panel itself (texts, clicks).
#include "vx/ui/char/uichpurchase.h"

#include <map>
#include <string>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framefont.h"
#include "tests/vx/ui/account/dialog_parent.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/net/cli/gclogin.h"

namespace ui_skin {
namespace {

std::map<u32, u32> g_values;
u32 Value(u32 key) {
    auto it = g_values.find(key);
    return it == g_values.end() ? 0 : it->second;
}

// Each row's conditions alone: the first row that applies wins.
TEST(UiChPurchaseRules, FirstApplyingRowWins) {
    const UiChOfferMinimum minimums[] = {{5, 3}, {135, 1}};
    struct Case {
        UiChOfferRow row;
        u64 flags, flags2;
        std::map<u32, u32> values;
        bool applies;
    } cases[] = {
        {{1, 0x6, 0, 0, 0, 0, nullptr, 0}, 0x2, 0, {}, true},
        {{1, 0x6, 0, 0, 0, 0, nullptr, 0}, 0x1, 0, {}, false},
        {{1, 0, 0x10, 0, 0, 0, nullptr, 0}, 0, 0x10, {}, true},
        {{1, 0, 0x10, 0, 0, 0, nullptr, 0}, 0x10, 0, {}, false},
        // Exclusion: the account must lack at least one bit of the mask.
        {{1, 0, 0, 0x3, 0, 0, nullptr, 0}, 0x1, 0, {}, true},
        {{1, 0, 0, 0x3, 0, 0, nullptr, 0}, 0x3, 0, {}, false},
        {{1, 0, 0, 0, 0x3, 0, nullptr, 0}, 0, 0x7, {}, false},
        {{1, 0, 0, 0, 0x3, 0, nullptr, 0}, 0, 0x4, {}, true},
        {{1, 0, 0, 0, 0, 9, nullptr, 0}, 0, 0, {{9, 1}}, true},
        {{1, 0, 0, 0, 0, 9, nullptr, 0}, 0, 0, {}, false},
        // A met minimum rules the row out; keys above 134 are never tried.
        {{1, 0, 0, 0, 0, 0, minimums, 2}, 0, 0, {{5, 2}, {135, 9}}, true},
        {{1, 0, 0, 0, 0, 0, minimums, 2}, 0, 0, {{5, 3}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        g_values = c.values;
        const UiChOfferAccount account = {c.flags, c.flags2, Value};
        const UiChOfferRow rows[] = {c.row, {42, 0, 0, 0, 0, 0, nullptr, 0}};
        EXPECT_EQ(UiChPurchaseChooseStore(rows, 2, account), c.applies ? 1u : 42u);
        EXPECT_EQ(UiChPurchaseChooseStore(rows, 1, account), c.applies ? 1u : UI_CH_PURCHASE_STORE_NONE);
    }
    // The compiled-in table: an account that has everything and every slot
    // gets no offer.
    u32 count = 0;
    const UiChOfferRow *table = UiChPurchaseOfferTable(&count);
    g_values = {{1, 100}};
    EXPECT_EQ(UiChPurchaseChooseStore(table, count, {~0ull, ~0ull, Value}), UI_CH_PURCHASE_STORE_NONE);
    g_values.clear();
    EXPECT_NE(UiChPurchaseChooseStore(table, count, {0, 0, Value}), UI_CH_PURCHASE_STORE_NONE);
}

TEST(UiChPurchaseRules, TextsForProductsAndFlags) {
    struct Store {
        u32 index;
        UiChPurchaseTexts texts;
    } stores[] = {
        {7, {81805, 81806, 0, false}}, {17, {82399, 0, 0, false}},   {19, {82394, 0, 82397, false}},
        {51, {82393, 0, 82396, false}}, {65, {88927, 0, 88925, false}}, {87, {82397, 0, 94065, true}},
        {94, {97696, 0, 0, false}},     {100, {33141, 0, 0, false}},   {3, {33141, 0, 0, false}},
    };
    for (const Store &s : stores) {
        const UiChPurchaseTexts t = UiChPurchaseStoreTexts(s.index);
        EXPECT_EQ(t.line1, s.texts.line1) << s.index;
        EXPECT_EQ(t.line1Name, s.texts.line1Name) << s.index;
        EXPECT_EQ(t.line2, s.texts.line2) << s.index;
        EXPECT_EQ(t.swapStyles, s.texts.swapStyles) << s.index;
    }
    struct Flags {
        u32 flags;
        u64 flags2;
        u32 line1, line2; // 0, 0: unchanged
    } flags[] = {
        {0x4 | 0x20, 0, 78771, 78769},
        {0x20 | 0x8, 0, 90032, 1},
        {0x8, 0, 88095, 1},
        {0x40000, 0, 97696, 1},
        {0x100 | 0x80, 0, 92305, 1},
        {0x100 | 0x80, 0x20000, 92301, 1}, // the earlier 0x100 row wants the second flag absent
        {0x100, 0x20000, 92305, 1},
        {0x80000, 0, 97847, 1},
        {0x200, 0, 93070, 1},
        {0x800, 0, 94065, 88094},
        {0x1000, 0, 1, 88094},
        {0x2000, 0, 88093, 88094},
        {0x8000, 0, 94707, 94706},
        {0x20000, 0, 96311, 1},
        {0x1, 0, 0, 0},
        {0, 0, 0, 0},
    };
    for (const Flags &f : flags) {
        UiChPurchaseTexts t = {7, 7, 7, false};
        const bool changed = UiChPurchaseFlagTexts(f.flags, f.flags2, &t);
        EXPECT_EQ(changed, f.line1 != 0) << std::hex << f.flags;
        EXPECT_EQ(t.line1, changed ? f.line1 : 7u) << std::hex << f.flags;
        EXPECT_EQ(t.line2, changed ? f.line2 : 7u) << std::hex << f.flags;
    }
}

// Size: wide offers 244, the flag-0x4 art, else the square less twice the
// product picture's inset (0x800, 0x1000 and 0x2000 stand for products).
TEST(UiChPurchaseRules, SizeAndBanner) {
    constexpr u32 NONE = 0xFFFFFFFF;
    struct Case {
        u32 flags, store;
        float width;
    } cases[] = {
        {NONE, 100, 216}, {NONE, 87, 244}, {NONE, 56, 160},   {0x20, 56, 244}, {0x20000, 87, 244},
        {0x4, 56, UI_CH_PURCHASE_FLAG4_WIDTH},   {0x800, 56, 244}, {0x2000, 100, 160}, {0x4000, 90, 244},
        {0, 100, 216},
    };
    for (const Case &c : cases) {
        const MathVec2 size = UiChPurchaseSizeOf(c.flags, c.store);
        EXPECT_EQ(size.x, c.width) << std::hex << c.flags << " " << std::dec << c.store;
        EXPECT_EQ(size.y, c.flags == 0x4 ? UI_CH_PURCHASE_FLAG4_HEIGHT : UI_CH_PURCHASE_SIZE);
    }
    // Every banner is one of the pictures; groups have their own, distinct
    // from the products'.
    std::vector<u32> groups;
    for (u32 f : {0x4u, 0x20u, 0x8u, 0x40u, 0x40000u, 0x100u, 0x80u, 0x80000u, 0x200u, 0x4000u, 0x8000u, 0x10000u,
                  0x20000u})
        groups.push_back(UiChPurchaseBanner(f, 0, 100));
    for (size_t i = 0; i < groups.size(); ++i)
        for (size_t j = i + 1; j < groups.size(); ++j)
            EXPECT_NE(groups[i], groups[j]);
    for (u32 store = 0; store < 120; ++store) {
        EXPECT_LT(UiChPurchaseBanner(0, 0, store), UI_CH_PURCHASE_BANNERS);
        EXPECT_EQ(std::count(groups.begin(), groups.end(), UiChPurchaseBanner(0, 0, store)), 0) << store;
    }
    EXPECT_EQ(UiChPurchaseBanner(0x800 | 0x4000, 0, 100), UiChPurchaseBanner(0, 0, 87));
}

class UiChPurchasePanel : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        m_parent = dialog_parent::Create();
    }
    void TearDown() override {
        GcGetAccountState()->flags1 = GcGetAccountState()->flags2 = 0;
        ArrayClear(GcGetAccountState()->values);
        UiSkinFixture::TearDown();
    }
    std::u16string Coded(i32 code) {
        CArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(m_panel, code), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.m_data) : u"";
    }
    FrameId m_parent = 0, m_panel = 0;
};

TEST_F(UiChPurchasePanel, TextsFollowTheOfferAndClicksGoUp) {
    // An account that has every product and slot: no offer row, the
    // general text.
    GcGetAccountState()->flags1 = GcGetAccountState()->flags2 = ~0ull;
    GcAccountValue slots = {1, 100};
    ArrayAdd(GcGetAccountState()->values, slots);
    m_panel = FrameCreate(m_parent, 0, 9, UiChPurchaseProc, nullptr, nullptr);
    ASSERT_TRUE(m_panel);
    EXPECT_EQ(Coded(UI_CH_PURCHASE_CHILD_LINE1), std::u16string(TextEncodeId(33141)));
    EXPECT_EQ(Coded(UI_CH_PURCHASE_CHILD_LINE2), u"");
    MathVec2 size;
    FrameMeasure(&size, m_panel, MathVec2{1000, 1000});
    EXPECT_EQ(size.x, 216);
    EXPECT_EQ(size.y, 256);
    // Unknown flags leave the texts; known ones choose them, and the size.
    FrameSendMessage(m_panel, UI_CH_PURCHASE_MSG_SET_OFFER, (void *)(unsigned_ptr)0x1, nullptr);
    EXPECT_EQ(Coded(UI_CH_PURCHASE_CHILD_LINE1), std::u16string(TextEncodeId(33141)));
    FrameSendMessage(m_panel, UI_CH_PURCHASE_MSG_SET_OFFER, (void *)(unsigned_ptr)0x800, nullptr);
    EXPECT_EQ(Coded(UI_CH_PURCHASE_CHILD_LINE1), std::u16string(TextEncodeId(94065)));
    EXPECT_EQ(Coded(UI_CH_PURCHASE_CHILD_LINE2), std::u16string(TextEncodeId(88094)));
    FrameMeasure(&size, m_panel, MathVec2{1000, 1000});
    EXPECT_EQ(size.x, 244);
    // The button and a left click on the panel both ask the parent.
    FrameSendMessage(FrameGetChild(m_panel, UI_CH_PURCHASE_CHILD_BUTTON), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(dialog_parent::Ids(), (std::vector<u32>{UI_CH_PURCHASE_NOTIFY_CLICKED}));
    FrameMsgMouse mouse = {0, 0, 10, 10, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(m_panel), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    mouse.button = 1;
    IFrameSendMessage(IFrameFromId(m_panel), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    EXPECT_EQ(dialog_parent::Ids(), (std::vector<u32>{UI_CH_PURCHASE_NOTIFY_CLICKED, UI_CH_PURCHASE_NOTIFY_CLICKED}));
}

} // namespace
} // namespace ui_skin
