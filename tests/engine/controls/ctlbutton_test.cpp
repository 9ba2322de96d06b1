// The button control: radio groups, check boxes, the mouse, the keys that
// click (and those that must not), the accelerator, plain text against a
// pending decode, flashing and measuring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/event/eventcontext.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"

namespace ctlbutton_test {

namespace {

std::vector<std::string> s_log;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId >= CTL_NOTIFY_FIRST)
            s_log.push_back(std::to_string(n.childCode) + ":" + std::to_string(n.notifyId));
    }
    return 0;
}

// A skin above the button: answers the glyph query and takes over drawing
// the glyph and the text, recording how the button asks for them.
struct SkinLog {
    u32 textColorWord = 0xFFFFFFFF;
    float textRect[4] = {};
    u32 textAlign = 0;
    float glyphRect[4] = {};
};
SkinLog s_skin;

int SkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == CTLBTN_MSG_QUERY_GLYPH) {
        *(CtlBtnGlyph *)out = {10, 12, 3};
        return 1;
    }
    if (hdr.msgId == FRAME_MSG_PREPAINT && ((const FrameMsgPrepaint *)msg)->element == 1) {
        for (int i = 0; i < 4; ++i)
            s_skin.glyphRect[i] = ((const FrameMsgPrepaint *)msg)->rect[i];
        return 0; // drawn its own way
    }
    if (hdr.msgId == CTLBTN_MSG_DRAW_TEXT) {
        const FrameTextMsg &text = *(const FrameTextMsg *)msg;
        s_skin.textColorWord = text.color;
        for (int i = 0; i < 4; ++i)
            s_skin.textRect[i] = text.rect[i];
        s_skin.textAlign = text.alignFlags;
        return 1; // drawn its own way
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class CtlButton : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        s_log.clear();
        s_skin = SkinLog();
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    }
    FrameId Button(i32 code, u32 styles, const char16_t *text = nullptr) {
        FrameId f = FrameCreate(m_parent, styles, code, CtlBtnProc, nullptr, nullptr);
        if (text)
            CtlBtnSetText(f, text);
        return f;
    }
    void Send(FrameId f, u32 msgId, void *msg) { IFrameSendMessage(IFrameFromId(f), msgId, msg, nullptr); }
    void Mouse(FrameId f, u32 msgId, u32 over, u32 buttons = 0) {
        FrameMsgMouse mouse = {0, 0, 1, 1, over, buttons, 0};
        Send(f, msgId, &mouse);
    }
    // Keys through the frame system's key dispatch.
    void Down(u32 key, u32 modifiers, u32 repeat) {
        EventKey ev = {key, repeat, modifiers};
        IEventContextDispatch(m_context, EVENT_KEY_DOWN, sizeof(ev), &ev, false, true);
    }
    void Up(u32 key, u32 modifiers) {
        EventKey ev = {key, 0, modifiers};
        IEventContextDispatch(m_context, EVENT_KEY_UP, sizeof(ev), &ev, false, true);
    }
    static u32 Checked(FrameId f) { return CtlQueryValue72(f); }
    static u32 Pushed(FrameId f) { return CtlQueryValue73(f); }
    // The button's key registrations as "key/flags", flags without the
    // registered bit.
    static std::vector<std::string> Registrations(FrameId f) {
        std::vector<std::string> regs;
        const auto &list = IFrameFromId(f)->key.m_registerList;
        for (FrameKeyRegistration *r = list.Head(); r; r = list.Next(r))
            regs.push_back(std::to_string(r->key) + "/" + std::to_string(r->flags & ~FRAME_KEY_REGISTERED));
        return regs;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> log = s_log;
        s_log.clear();
        return log;
    }
    FrameId m_parent = 0;
};

using Log = std::vector<std::string>;

TEST_F(CtlButton, RadioGroupWalkStopsAtGroupStarts) {
    // A (group), B, C, D (group), E; then a label and a radio button behind it.
    FrameId a = Button(1, CTLBTN_STYLE_RADIO | CTLBTN_STYLE_GROUP);
    FrameId b = Button(2, CTLBTN_STYLE_RADIO);
    FrameId c = Button(3, CTLBTN_STYLE_RADIO);
    FrameId d = Button(4, CTLBTN_STYLE_RADIO | CTLBTN_STYLE_GROUP);
    FrameId e = Button(5, CTLBTN_STYLE_RADIO);
    SizedFrame label;
    CreateSized(m_parent, &label, 6);
    FrameId g = Button(7, CTLBTN_STYLE_RADIO);
    const FrameId all[] = {a, b, c, d, e, g};
    auto states = [&] {
        std::string s;
        for (FrameId f : all)
            s += Checked(f) ? '1' : '0';
        return s;
    };
    for (FrameId f : all)
        CtlSendValue71(f, 1);
    EXPECT_EQ(Take(), Log{}) << "setting the state notifies nothing";

    FrameSendMessage(c, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(states(), "001111");
    EXPECT_EQ(Take(), Log{"3:6"}) << "a checked radio button only reports the click";

    CtlSendValue71(c, 0);
    FrameSendMessage(c, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Take(), (Log{"3:7", "3:6"}));

    FrameSendMessage(d, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(states(), "001101") << "D unchecks E only; the walk ends at a frame that is no button";
    FrameSendMessage(a, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(states(), "100101") << "A unchecks C, up to D";
}

TEST_F(CtlButton, CheckBoxTogglesAndDisabledButtonsDoNothing) {
    FrameId box = Button(2, CTLBTN_STYLE_CHECK);
    FrameSendMessage(box, CTLBTN_MSG_CLICK, nullptr, nullptr);
    FrameSendMessage(box, CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(Take(), (Log{"2:7", "2:6", "2:8", "2:6"}));
    EXPECT_EQ(Checked(box), 0u);

    FrameEnable(box, 0);
    FrameSendMessage(box, CTLBTN_MSG_CLICK, nullptr, nullptr);
    Mouse(box, FRAME_MSG_MOUSE_DOWN, 1, 1);
    EXPECT_EQ(Pushed(box), 0u);
    Mouse(box, FRAME_MSG_MOUSE_MOVE, 1, 1);
    EXPECT_EQ(Pushed(box), 0u);
    Mouse(box, FRAME_MSG_MOUSE_UP, 1);
    EXPECT_EQ(Take(), Log{});
    EXPECT_EQ(Checked(box), 0u);
}

TEST_F(CtlButton, MouseClicksOnlyWhenReleasedOverIt) {
    FrameId btn = Button(2, 0);
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 1, 1);
    EXPECT_EQ(Pushed(btn), 1u);
    FrameSendMessage(btn, CTLBTN_MSG_CLICK, nullptr, nullptr); // held: the request is ignored
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, 0, 1);
    EXPECT_EQ(Pushed(btn), 0u);
    Mouse(btn, FRAME_MSG_MOUSE_UP, 0);
    EXPECT_EQ(Take(), Log{}) << "released off the button";

    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 1, 1);
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, 0, 1);
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, 1, 1);
    EXPECT_EQ(Pushed(btn), 1u) << "dragged back on";
    Mouse(btn, FRAME_MSG_MOUSE_UP, 1);
    EXPECT_EQ(Pushed(btn), 0u);
    EXPECT_EQ(Take(), Log{"2:6"});

    FrameId onPress = Button(3, CTLBTN_STYLE_CLICK_ON_PRESS);
    Mouse(onPress, FRAME_MSG_MOUSE_DOWN, 1, 1);
    EXPECT_EQ(Take(), Log{"3:6"});
    Mouse(onPress, FRAME_MSG_MOUSE_UP, 1);
    EXPECT_EQ(Take(), Log{});
}

TEST_F(CtlButton, FocusedButtonClicksOnlyOnItsKeysAndNeverOnARepeat) {
    FrameId btn = Button(2, CTL_STYLE_FOCUSABLE, u"_Delete");
    FrameSetFocus(btn);
    struct Case {
        u32 key;
        u32 modifiers;
        u32 repeat;
        bool clicks;
    } cases[] = {
        {CTL_KEY_TAB, 0, 0, false},
        {CTL_KEY_TAB, FRAME_MODIFIER_SHIFT, 0, false},
        {CTLBTN_KEY_ESCAPE, 0, 0, false}, // not a cancel button
        {65, 0, 0, false},                // A
        {CTLBTN_KEY_ENTER, 0, 0, true},
        {CTLBTN_KEY_KEYPAD_ENTER, 0, 0, true},
        {CTLBTN_KEY_SPACE, 0, 0, true},
        {CTLBTN_KEY_SPACE, 0, EVENT_REPEAT, false},
        {68, 0, 0, true},               // D, the accelerator
        {68, FRAME_MODIFIER_ALT, 0, true},
    };
    for (const Case &c : cases) {
        if (c.repeat) { // a repeat follows a press of the held key
            Down(c.key, c.modifiers, 0);
            Take();
        }
        Down(c.key, c.modifiers, c.repeat);
        Up(c.key, c.modifiers);
        FrameSetFocus(btn);
        EXPECT_EQ(Take(), c.clicks ? Log{"2:6"} : Log{}) << "key " << c.key << " modifiers " << c.modifiers;
    }
}

TEST_F(CtlButton, StyleKeysAndAcceleratorAreRegistered) {
    FrameId cancel = Button(2, CTLBTN_STYLE_CANCEL);
    EXPECT_EQ(Registrations(cancel), Log{"9/1"});
    FrameId def = Button(3, CTLBTN_STYLE_DEFAULT, u"_Save");
    EXPECT_EQ(Registrations(def), (Log{"20/1", "105/1", "21/0", "83/0", "83/3"}));
    FrameId plain = Button(4, CTLBTN_STYLE_ENTER_SPACE);
    EXPECT_EQ(Registrations(plain), (Log{"20/0", "105/0", "21/0"}));

    // A new text replaces the accelerator; Escape reaches the cancel button
    // without the focus.
    CtlBtnSetText(def, u"_Open");
    EXPECT_EQ(Registrations(def), (Log{"20/1", "105/1", "21/0", "79/0", "79/3"}));
    CtlBtnSetText(def, u"Nothing");
    EXPECT_EQ(Registrations(def), (Log{"20/1", "105/1", "21/0"}));
    Down(CTLBTN_KEY_ESCAPE, 0, 0);
    Up(CTLBTN_KEY_ESCAPE, 0);
    EXPECT_EQ(Take(), Log{"2:6"});
}

TEST(CtlBtnAcceleratorKey, CharacterAfterTheFirstUnderscore) {
    struct Case {
        const char16_t *text;
        u32 key;
    } cases[] = {
        {u"_Save", 'S'}, {u"Sa_ve", 'V'}, {u"_7 items", '7'}, {u"a_b_c", 'B'},
        {u"_.", 0},      {u"end_", 0},    {u"_\u00e9t\u00e9", 0}, {u"none", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CtlBtnAcceleratorKey(c.text), c.key) << (int)c.key;
}

TEST_F(CtlButton, DecodesPlainTextAndLanguageChanges) {
    // A string file that never comes: decodes stay pending until the test
    // delivers their result.
    TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
    const u32 files[1] = {0x700};
    TextSetLanguageFiles(TextGetLanguage(), 1, files);
    FrameId btn = Button(2, 0);
    CtlBtnSetCodedText(btn, TextEncodeId(6));
    CtlBtnSetText(btn, u"_Plain");
    FrameMsgTextReady stale = {0, u"_Stale"};
    Send(btn, FRAME_MSG_TEXT_READY, &stale);
    EXPECT_EQ(Registrations(btn), (Log{"80/0", "80/3"}));

    // A decode that is awaited lands and brings its accelerator.
    CtlBtnSetCodedText(btn, TextEncodeId(6));
    EXPECT_EQ(Registrations(btn), Log{}) << "new text drops the old accelerator";
    FrameMsgTextReady ready = {0, u"_Go"};
    Send(btn, FRAME_MSG_TEXT_READY, &ready);
    EXPECT_EQ(Registrations(btn), (Log{"71/0", "71/3"}));

    // A language change decodes the coded text again with the broadcast's
    // flag word; plain text stays as it is.
    FrameId plain = Button(3, 0, u"_Plain");
    FrameMsgLanguageChanged change = {1, 5};
    IFrameBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    EXPECT_EQ(Registrations(btn), Log{});
    EXPECT_EQ(Registrations(plain), (Log{"80/0", "80/3"}));
    FrameMsgTextReady old = {0, u"_Old"};
    Send(btn, FRAME_MSG_TEXT_READY, &old);
    EXPECT_EQ(Registrations(btn), Log{}) << "only the new decode's result is taken";
    FrameMsgTextReady translated = {5, u"_Los"};
    Send(btn, FRAME_MSG_TEXT_READY, &translated);
    EXPECT_EQ(Registrations(btn), (Log{"76/0", "76/3"}));
}

TEST_F(CtlButton, FlashHidesTheTextEveryOtherPeriod) {
    FrameId btn = Button(2, 0, u"Alert");
    FrameSubclass(btn, SkinProc, 0);
    FrameMsgPaint paint = {1u << FRAME_LAYER_TEXT, 100, 20, {0, 0, 100, 20}, {0, 0, 100, 20}};
    auto phase = [&] {
        s_skin.textColorWord = 0xFFFFFFFF;
        Send(btn, FRAME_MSG_PAINT, &paint);
        return s_skin.textColorWord;
    };
    EXPECT_EQ(phase(), 0u);
    float period = 0.5f;
    FrameSendMessage(btn, CTLBTN_MSG_FLASH, &period, nullptr);
    EXPECT_EQ(phase(), CTLBTN_DRAW_TEXT_HIDDEN);
    float faster = 0.1f; // changes only the stored period
    FrameSendMessage(btn, CTLBTN_MSG_FLASH, &faster, nullptr);
    EXPECT_EQ(phase(), CTLBTN_DRAW_TEXT_HIDDEN);
    IFrameAdvanceTimers(0.2f);
    EXPECT_EQ(phase(), CTLBTN_DRAW_TEXT_HIDDEN) << "the running timer keeps its period";
    IFrameAdvanceTimers(0.3f);
    EXPECT_EQ(phase(), 0u);
    IFrameAdvanceTimers(0.1f);
    EXPECT_EQ(phase(), CTLBTN_DRAW_TEXT_HIDDEN) << "then runs at the new one";
    FrameSendMessage(btn, CTLBTN_MSG_FLASH, nullptr, nullptr);
    EXPECT_EQ(phase(), 0u) << "a stopped flash shows the text";
    IFrameAdvanceTimers(1.0f);
    EXPECT_EQ(phase(), 0u);
    // Centred beside no glyph.
    EXPECT_EQ(s_skin.textAlign, FRAME_TEXT_VCENTER | FRAME_TEXT_CENTER);
    EXPECT_EQ(s_skin.textRect[0], 0.0f);
}

TEST_F(CtlButton, MeasureAddsTheGlyphAndTheMinimumWidth) {
    auto measure = [&](FrameId f) {
        MathVec2 size = {-1, -1};
        FrameMsgMeasure m = {1000, 1000, &size.x};
        Send(f, FRAME_MSG_MEASURE, &m);
        return size;
    };
    const float line = FrameGetFontHeight(m_parent);
    // No text: a square of the font height, widened by the width factor.
    struct Case {
        u32 styles;
        float width;
    } cases[] = {
        {0, line}, {0x100000, 3 * line}, {0x200000, 4.5f * line}, {0x300000, 6 * line},
    };
    for (const Case &c : cases) {
        MathVec2 size = measure(Button(2, c.styles));
        EXPECT_FLOAT_EQ(size.x, c.width) << c.styles;
        EXPECT_FLOAT_EQ(size.y, line);
    }
    // A check box adds the glyph and its gap and is at least the glyph high;
    // its text starts after them.
    FrameId box = Button(3, CTLBTN_STYLE_CHECK);
    FrameSubclass(box, SkinProc, 0);
    MathVec2 size = measure(box);
    EXPECT_FLOAT_EQ(size.x, line + 12 + 3);
    EXPECT_FLOAT_EQ(size.y, MathMax(line, 10.0f));
    CtlBtnSetText(box, u"Remember");
    FrameMsgPaint paint = {1u << FRAME_LAYER_TEXT, 100, 20, {0, 0, 100, 20}, {0, 0, 100, 20}};
    Send(box, FRAME_MSG_PAINT, &paint);
    EXPECT_EQ(s_skin.textRect[0], 15.0f);
    EXPECT_EQ(s_skin.textAlign, FRAME_TEXT_VCENTER);
    // A push-like one has no glyph.
    FrameId pushlike = Button(4, CTLBTN_STYLE_CHECK | CTLBTN_STYLE_PUSHLIKE);
    FrameSubclass(pushlike, SkinProc, 0);
    EXPECT_FLOAT_EQ(measure(pushlike).x, line);
}

TEST_F(CtlButton, GlyphAndTextFitTheClientAreaInsideTheMargins) {
    // A 100 x 20 frame whose margins leave a client area of 92 x 12 from {4, 4}:
    // the glyph and text layers are drawn from the client area's corner.
    struct Case {
        u32 styles;
        float textRect[4];
        float glyphRect[4];
    } cases[] = {
        {0, {0, 0, 92, 12}, {}},
        {CTLBTN_STYLE_CHECK, {15, 0, 92, 12}, {0, 1, 12, 11}},
    };
    for (const Case &c : cases) {
        FrameId btn = Button(2, c.styles, u"Go");
        FrameSubclass(btn, SkinProc, 0);
        s_skin = SkinLog();
        FrameMsgPaint paint = {(1u << FRAME_LAYER_TEXT) | (1u << 4), 100, 20, {0, 0, 100, 20}, {4, 4, 96, 16}};
        Send(btn, FRAME_MSG_PAINT, &paint);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s_skin.textRect[i], c.textRect[i]) << c.styles << " text " << i;
            EXPECT_EQ(s_skin.glyphRect[i], c.glyphRect[i]) << c.styles << " glyph " << i;
        }
        FrameDestroy(btn);
    }
}

// The engine's own look, drawn by the frame system's repaint: a background
// quad, the glyph (here the default element answer) and the text.
TEST_F(CtlButton, DrawsItsDefaultLook) {
    FrameSetRect(m_parent, {0, 0}, {400, 300});
    FrameId box = Button(2, CTLBTN_STYLE_CHECK, u"Remember me");
    FrameSetRect(box, {10, 10}, {200, 30});
    IFrameLayoutPass();
    FrameContentUpdate(1 / 60.0f);
    const FrameContent &content = IFrameFromId(box)->content;
    ASSERT_GT(content.layerCount, FRAME_LAYER_TEXT);
    EXPECT_EQ(content.layers[FRAME_LAYER_BACKGROUND].models.Count(), 1u);
    EXPECT_EQ(content.layers[4].models.Count(), 1u);
    EXPECT_GT(content.layers[FRAME_LAYER_TEXT].models.Count(), 0u);
    // Hidden by a flash, the text layer is drawn empty.
    float period = 1;
    FrameSendMessage(box, CTLBTN_MSG_FLASH, &period, nullptr);
    FrameContentUpdate(1 / 60.0f);
    EXPECT_EQ(content.layers[FRAME_LAYER_TEXT].models.Count(), 0u);
}

} // namespace

} // namespace ctlbutton_test
