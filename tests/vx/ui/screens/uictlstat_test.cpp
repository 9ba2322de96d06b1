// The stat control, the titled panel, the plus button and the interface
// label, on the skins' art: the number texts, the insets, measuring and
// layout, and a picture of a small character window built from them.
#include <climits>
#include <string>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framenc.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"
#include "tests/vx/ui/download_feed.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictlstat.h"

namespace {

using ui_screen::H;
using ui_screen::ScreenFixture;
using ui_screen::W;

class UiCtlStat : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        download_feed::Reset();
    }
    void TearDown() override {
        download_feed::Done();
        ScreenFixture::TearDown();
    }
    // A frame at {x, y} of size {w, h} in its parent (y up).
    static FrameId Create(FrameId parent, u32 styles, FrameProc proc, const void *param, const MathRect &r,
                          i32 code = 1) {
        const FrameId f = FrameCreate(parent, styles, code, proc, (void *)param, nullptr);
        FrameSetRectEx(f, {r.x0, r.y0}, {r.x1, r.y1}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return f;
    }
    static MathRect Insets(FrameId f) {
        MathRect r;
        FrameGetClientInsets(&r, f);
        return r;
    }
    static bool Decoded(FrameId f) {
        CArray<char16_t> decoded;
        CtlTextGetDecodedText(f, &decoded);
        return decoded.Count() > 1 && decoded.m_data[0];
    }
    static std::u16string CodedOf(FrameId text) {
        CArray<char16_t> coded;
        FrameSendMessage(text, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.m_data) : std::u16string();
    }
    static MathVec2 Measure(FrameId f, float w = 400, float h = 100) {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, f, {w, h});
        return size;
    }
    FrameId Stat(FrameId parent, const char16_t *name, const char16_t *value, const MathRect &r, i32 code) {
        const FrameId f = Create(parent, 0, UiCtlStatProc, nullptr, r, code);
        CtlTextSetText(FrameGetChild(f, UICTLSTAT_CHILD_NAME), name);
        CtlTextSetText(FrameGetChild(f, UICTLSTAT_CHILD_VALUE), value);
        return f;
    }
};

// Message 72: text 4 with the number from zero up, text 5 with the
// magnitude below zero (the lowest value too).
TEST_F(UiCtlStat, ValueMessageChoosesTheTextBySign) {
    const FrameId f = Create(0, 0, UiCtlStatProc, nullptr, {10, 10, 200, 24});
    const FrameId value = FrameGetChild(f, UICTLSTAT_CHILD_VALUE);
    ASSERT_NE(value, 0u);
    struct Case {
        i32 value;
        u32 textId;
        u32 shown;
    } cases[] = {{-5, 5, 5}, {0, 4, 0}, {1, 4, 1}, {-1, 5, 1}, {INT_MAX, 4, 2147483647u}, {INT_MIN, 5, 2147483648u}};
    for (const Case &c : cases) {
        FrameSendMessage(f, UICTLSTAT_MSG_SET_VALUE, (void *)(unsigned_ptr)(u32)c.value, nullptr);
        const std::u16string expected = TextEncodeIdParams(c.textId, TEXT_PARAM_NUM1, c.shown, 0);
        EXPECT_EQ(CodedOf(value), expected) << c.value;
    }
    FrameDestroy(f);
}

TEST_F(UiCtlStat, NameAndTextMessagesReachTheirChildren) {
    const FrameId f = Create(0, 0, UiCtlStatProc, nullptr, {10, 10, 200, 24});
    const std::u16string name = TextEncodeId(1200), text = TextEncodeId(1201);
    FrameSendMessage(f, UICTLSTAT_MSG_SET_NAME, (void *)name.c_str(), nullptr);
    FrameSendMessage(f, UICTLSTAT_MSG_SET_TEXT, (void *)text.c_str(), nullptr);
    EXPECT_EQ(CodedOf(FrameGetChild(f, UICTLSTAT_CHILD_NAME)), name);
    EXPECT_EQ(CodedOf(FrameGetChild(f, UICTLSTAT_CHILD_VALUE)), text);
    u32 color = 0;
    FrameSendMessage(FrameGetChild(f, UICTLSTAT_CHILD_NAME), CTLTEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFFFFEAB8u);
    FrameSendMessage(FrameGetChild(f, UICTLSTAT_CHILD_VALUE), CTLTEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFFF0F0F0u);
    FrameDestroy(f);
}

TEST_F(UiCtlStat, MissingTextsAreRefused) {
    const FrameId f = Create(0, 0, UiCtlStatProc, nullptr, {10, 10, 200, 24});
    EXPECT_DEATH(FrameSendMessage(f, UICTLSTAT_MSG_SET_NAME, nullptr, nullptr), "codedName");
    EXPECT_DEATH(FrameSendMessage(f, UICTLSTAT_MSG_SET_TEXT, nullptr, nullptr), "codedText");
    FrameDestroy(f);
}

// The insets each class answers (left, bottom, right, top): the value box
// keeps the panel's sides and top but sits 2 lower.
TEST_F(UiCtlStat, Insets) {
    const FrameId stat = Create(0, 0, UiCtlStatProc, nullptr, {10, 10, 200, 24});
    CtlExpectRect(Insets(stat), {0, 2, 0, 2});
    const MathRect panel = UiCtlPanelArtOf(0).margins;
    CtlExpectRect(Insets(FrameGetChild(stat, UICTLSTAT_CHILD_VALUE)), {panel.x0, panel.y0 - 2, panel.x1, panel.y1});
    const FrameId titled = Create(0, 0, CtlTextProc, nullptr, {10, 60, 200, 100}, 2);
    FrameSubclass(titled, UiCtlTitledPanelProc, 0);
    CtlExpectRect(Insets(titled), {0, 0, 0, 20});
    FrameDestroy(stat);
    FrameDestroy(titled);
}

// An empty value box is measured 23 wide; the stat control measures the two
// children side by side with 5 between them, and lays the value out at the
// right and the name at the left, both centred vertically.
TEST_F(UiCtlStat, MeasureAndLayout) {
    // The frame's measure adds the panel's sides to the class's answer.
    const FrameId empty = Create(0, 0, UiCtlStatValueProc, nullptr, {0, 0, 10, 10});
    const MathRect sides = Insets(empty);
    EXPECT_FLOAT_EQ(Measure(empty).x, UICTLSTAT_VALUE_MIN_WIDTH + sides.x0 + sides.x1);
    const FrameId wide = Create(0, 0, UiCtlStatValueProc, nullptr, {0, 0, 10, 10}, 2);
    CtlTextSetText(wide, u"123456789");
    EXPECT_GT(Measure(wide).x, UICTLSTAT_VALUE_MIN_WIDTH + sides.x0 + sides.x1) << "only a floor";

    const FrameId f = Stat(0, u"Strength", u"12", {20, 40, 220, 30}, 3);
    const FrameId name = FrameGetChild(f, UICTLSTAT_CHILD_NAME), value = FrameGetChild(f, UICTLSTAT_CHILD_VALUE);
    Frame(0);
    const MathVec2 nameSize = Measure(name), valueSize = Measure(value);
    ASSERT_GT(nameSize.x, 0.0f);
    const MathVec2 size = Measure(f);
    EXPECT_FLOAT_EQ(size.x, nameSize.x + valueSize.x + UICTLSTAT_GAP);
    EXPECT_FLOAT_EQ(size.y, std::max(nameSize.y, valueSize.y) + 4) << "the control's insets above and below";

    Frame(0);
    const MathRect stat = CtlFrameRect(f), n = CtlFrameRect(name), v = CtlFrameRect(value);
    EXPECT_FLOAT_EQ(v.x1, stat.x1) << "value at the right edge";
    EXPECT_FLOAT_EQ(n.x0, stat.x0) << "name at the left edge";
    EXPECT_LE(n.x1, v.x0);
    EXPECT_NEAR((v.y0 + v.y1) / 2, (stat.y0 + stat.y1) / 2, 0.51f);
    EXPECT_NEAR((n.y0 + n.y1) / 2, (stat.y0 + stat.y1) / 2, 0.51f);
    FrameDestroy(f);
    FrameDestroy(empty);
    FrameDestroy(wide);
}

// The plus button shows "+" and is 16 wider than a button of the same skin
// with that text.
TEST_F(UiCtlStat, PlusButton) {
    const FrameId plus = Create(0, 0, UiCtlPlusBtnProc, nullptr, {0, 0, 10, 10});
    const FrameId plain = Create(0, CTLBTN_STYLE_PUSHLIKE, UiCtlBtnProc, nullptr, {0, 0, 10, 10}, 2);
    FrameSetClassFlags(plain, UiCtlBtnProc, UICTLBTN_CLASS_COMPACT, 0);
    CtlBtnSetText(plain, u"+");
    SettleUntil([&] {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, plus, {400, 100});
        return size.x > 16 + Measure(plain).x - 1;
    });
    const MathVec2 base = Measure(plain);
    ASSERT_GT(base.x, 0.0f);
    EXPECT_FLOAT_EQ(Measure(plus).x, base.x + 16);
    EXPECT_FLOAT_EQ(Measure(plus).y, base.y);
    FrameDestroy(plus);
    FrameDestroy(plain);
}

TEST_F(UiCtlStat, InterfaceLabelUsesTheControlsTextStyle) {
    const FrameId label = Create(0, 0, UiCtlInterfaceTextProc, nullptr, {0, 0, 100, 20});
    EXPECT_EQ(FrameGetTextStyleIndex(label), 3u);
    FrameDestroy(label);
}

// A small character window: a titled panel holding stat rows, a plus button
// beside one of them and an interface label.
TEST_F(UiCtlStat, Golden) {
    // The band over a window's own background.
    const FrameId window = Create(0, 0, CtlTextProc, nullptr, {96, 56, 288, 248}, 30);
    FrameSubclass(window, UiCtlPanelProc, 0);
    const FrameId panel = Create(window, 0, CtlTextProc, nullptr, {4, 4, 280, 220});
    FrameSubclass(panel, UiCtlTitledPanelProc, 0);
    FrameSetTitle(panel, TextEncodeIdParams(8, TEXT_PARAM_STR1, u"Attributes", 0));
    const char16_t *names[4] = {u"Strength", u"Tactics", u"Energy", u"Armor"};
    const char16_t *values[4] = {u"12", u"9", u"", u"160"};
    for (i32 i = 0; i < 4; ++i)
        Stat(panel, names[i], values[i], {10, 140.0f - 32 * i, 200, 26}, 10 + i);
    Create(panel, 0, UiCtlPlusBtnProc, nullptr, {216, 140, 28, 26}, 20);
    const FrameId label = Create(panel, 0, UiCtlInterfaceTextProc, nullptr, {10, 10, 240, 20}, 21);
    CtlTextSetText(label, u"Points left: 4");
    const FrameId negative = FrameGetChild(FrameGetChild(panel, 12), UICTLSTAT_CHILD_VALUE);
    FrameSendMessage(FrameGetChild(panel, 12), UICTLSTAT_MSG_SET_VALUE, (void *)(unsigned_ptr)(u32)-3, nullptr);
    SettleUntil([&] { return Decoded(negative) && std::u16string(FrameGetTitle(panel)) == u"Attributes"; });
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("stat_controls", picture));
    FrameDestroy(window);
}

} // namespace
