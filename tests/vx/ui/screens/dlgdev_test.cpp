// The developer sound and text dialogs: who may open them, the sound
// dialog's sliders, texts and the distance model it hands to the sound
// system, the text styles' descriptions, and a picture of the text dialog.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/sound/sound.h"
#include "engine/sound/sndint.h"
#include "tests/support/snd_test_device.h"
#include "engine/text/text.h"
#include "tests/vx/ui/download_feed.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/dialog/dlgdev.h"

namespace {

using ui_screen::H;
using ui_screen::ScreenFixture;
using ui_screen::W;

// Drives the developer sound and text dialogs as children of one full-size view and compares what
// they show with literal texts, device settings and pictures. Slider moves are simulated by
// notifying the dialog, which then rewrites its texts and passes the distance model on to a
// recording device. The sound dialog's numbers outlive its frame, so the fixture resets them
// around each test. Game-master rights are granted in the setup, and the test of refusal takes
// them away first.
std::string Narrow(const char16_t *text) {
    std::string s;
    // A null pointer gives an empty string. Each character is cut to one byte, so only ASCII text
    // compares correctly.
    for (; text && *text; ++text)
        s += (char)*text;
    return s;
}

class DevDialogs : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        download_feed::Reset();
        ParamReset();
        PrefTestReset();
        // The argument is parsed after the parameters are reset and before the preferences start,
        // so that it is in place when PrefInitialize runs.
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateSetGameMaster(1);
        SoundTestReset();
        // Without this, slider values moved in one test would be the starting values of the next,
        // and SoundDialogStarts would depend on the order of the tests.
        DlgDevSoundReset();
        m_view = FrameCreate(0, 0, 6, CtlTextProc, nullptr, u"GmView");
        FrameSetRectEx(m_view, {0, 0}, {(float)W, (float)H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    void TearDown() override {
        // Tests leave dialogs open under the view, so it is destroyed before the rights, numbers
        // and preferences behind them are reset.
        FrameDestroy(m_view);
        MissionStateSetGameMaster(0);
        DlgDevSoundReset();
        download_feed::Done();
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }
    // The literal a text child shows, read from its coded text.
    static std::u16string Shown(FrameId dialog, i32 code) {
        CArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(dialog, code), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        // No coded text gives an empty string, which differs from any encoded literal, so a
        // missing answer fails the comparison.
        return coded.Count() ? std::u16string(coded.m_data) : std::u16string();
    }
    static std::u16string Literal(const char16_t *text) {
        // Expected texts are encoded the way the dialog's are, so the coded forms can be compared
        // directly without waiting for anything to be decoded.
        return TextEncodeIdParams(DLG_DEV_TEXT_LITERAL, TEXT_PARAM_STR1, text, 0);
    }
    static i32 SliderValue(FrameId dialog, i32 code) {
        // A starting value that no test expects, so a message that goes unanswered shows up as a
        // mismatch.
        i32 value = -99999;
        FrameSendMessage(FrameGetChild(dialog, code), CTL_SLIDER_MSG_GET_VALUE, nullptr, &value);
        return value;
    }
    // The player moving a slider: the slider's change notification.
    static void Move(FrameId dialog, i32 code, i32 value) {
        // Only the notification is sent; the helper does not set the slider itself. The cast
        // through u32 keeps a negative value to 32 bits: -1200 travels as 0xFFFFFB50, and the
        // dialog has to read it back as signed.
        FrameNotifyParent(FrameGetChild(dialog, code), CTL_SLIDER_NOTIFY_CHANGE, (unsigned_ptr)(u32)value, 0);
    }
    FrameId m_view = 0;
};

// Without game-master rights a build that is not a developer build opens
// neither dialog; with them the command toggles the one sound dialog.
TEST_F(DevDialogs, OnlyForGameMastersOutsideDeveloperBuilds) {
#ifdef VX_DEVELOPER_BUILD
    GTEST_SKIP() << "a developer build opens them for everybody";
#endif
    MissionStateSetGameMaster(0);
    EXPECT_FALSE(DlgDevAllowed());
    // A refused command returns 0, and the child lookups below check that no frame was left behind
    // either.
    EXPECT_EQ(DlgDevToggleSound(m_view), 0u);
    EXPECT_EQ(DlgDevOpenText(m_view), 0u);
    EXPECT_EQ(FrameGetChild(m_view, DLG_DEV_VIEW_SOUND), 0u);
    EXPECT_EQ(FrameGetChild(m_view, DLG_DEV_VIEW_TEXT), 0u);

    MissionStateSetGameMaster(1);
    const FrameId sound = DlgDevToggleSound(m_view);
    ASSERT_NE(sound, 0u);
    EXPECT_EQ(FrameGetChild(m_view, DLG_DEV_VIEW_SOUND), sound);
    EXPECT_TRUE(FrameTestStyles(sound, 0x20));
    // Zero is returned for closing as well as for refusal, so the frame's validity is checked next
    // to tell that it really went.
    EXPECT_EQ(DlgDevToggleSound(m_view), 0u) << "the command closes the open one";
    EXPECT_FALSE(FrameIsValid(sound));
    EXPECT_NE(DlgDevToggleSound(m_view), 0u) << "and opens a new one after";

    const FrameId text = DlgDevOpenText(m_view);
    ASSERT_NE(text, 0u);
    // Unlike the sound command, opening again keeps the dialog and returns the same frame.
    EXPECT_EQ(DlgDevOpenText(m_view), text) << "one text dialog";
}

TEST_F(DevDialogs, OneSoundDialogAtATime) {
    const FrameId sound = DlgDevToggleSound(m_view);
    ASSERT_NE(sound, 0u);
    // The frame is created directly because the toggle would close the open dialog instead of
    // making a second. The pattern is a regular expression, hence the escaped plus signs, and the
    // death happens in a child process, so this one's dialog is unaffected.
    EXPECT_DEATH(FrameCreate(m_view, 0, 30, DlgDevSoundProc, nullptr, nullptr), "!s_instance\\+\\+");
}

// The sliders start at the dialog's numbers and their texts show them; the
// category rows are named in order and start at 0.
TEST_F(DevDialogs, SoundDialogStarts) {
    const FrameId d = DlgDevToggleSound(m_view);
    ASSERT_NE(d, 0u);
    // Each row pairs a slider with the child that shows its value. Category controls come in
    // threes, name, slider and value, so category i starts at FIRST + 3 * i: offsets 67 and 68 are
    // the slider and value of category 22.
    struct Row {
        i32 slider;
        i32 value;
        i32 text;
        const char16_t *shown;
    } rows[] = {
        {DLG_DEV_SOUND_ROLLOFF, 100, DLG_DEV_SOUND_ROLLOFF_VALUE, u"1.00"},
        {DLG_DEV_SOUND_MIN, 30, DLG_DEV_SOUND_MIN_VALUE, u"30%"},
        {DLG_DEV_SOUND_MAX, 1200, DLG_DEV_SOUND_MAX_VALUE, u"1200%"},
        {DLG_DEV_SOUND_DEFAULT, 90, DLG_DEV_SOUND_DEFAULT_VALUE, u"90'"},
        {DLG_DEV_SOUND_CATEGORY_FIRST + 1, 0, DLG_DEV_SOUND_CATEGORY_FIRST + 2, u"0"},
        {DLG_DEV_SOUND_CATEGORY_FIRST + 67, 0, DLG_DEV_SOUND_CATEGORY_FIRST + 68, u"0"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(SliderValue(d, r.slider), r.value) << r.slider;
        EXPECT_EQ(Shown(d, r.text), Literal(r.shown)) << r.slider;
    }
    EXPECT_EQ(Shown(d, DLG_DEV_SOUND_ROLLOFF_NAME), Literal(u"FallOff"));
    EXPECT_EQ(Shown(d, DLG_DEV_SOUND_DEFAULT_NAME), Literal(u"DefDist"));
    // The derived distances are the default distance times the two percentages: 90 * 30% = 27 and
    // 90 * 1200% = 1080.
    EXPECT_EQ(Shown(d, DLG_DEV_SOUND_DERIVED_MIN), Literal(u"DefMinDist: 27.00'"));
    EXPECT_EQ(Shown(d, DLG_DEV_SOUND_DERIVED_MAX), Literal(u"DefMaxDist: 1080.00'"));
    EXPECT_EQ(Shown(d, DLG_DEV_SOUND_CATEGORY_FIRST), Literal(u"default"));
    EXPECT_EQ(Shown(d, DLG_DEV_SOUND_CATEGORY_FIRST + 3 * 17), Literal(u"feet"));
    EXPECT_EQ(Shown(d, DLG_DEV_SOUND_CATEGORY_FIRST + 3 * 22), Literal(u"speech"));
    // The control codes run without gaps from 0, and the first code past the count must be unused.
    for (i32 code = 0; code < (i32)DLG_DEV_SOUND_CONTROLS; ++code)
        EXPECT_NE(FrameGetChild(d, code), 0u) << code;
    EXPECT_EQ(FrameGetChild(d, DLG_DEV_SOUND_CONTROLS), 0u);
}

// Each move of a distance-model slider updates its text and both derived
// distances and hands the whole model to the sound system; a category
// slider changes only its own row.
TEST_F(DevDialogs, SoundSlidersSetTheDistanceModel) {
    // The device is declared before the session so that it is destroyed after it.
    SndTestDevice device;
    SndTestSession session(&device);
    const FrameId d = DlgDevToggleSound(m_view);
    ASSERT_NE(d, 0u);
    // The steps build on each other: every row's expected settings include the moves before it, so
    // rows cannot be reordered alone. The last row has default 7, minimum 45% and maximum 1%,
    // giving 3.15 and 0.07; the default range handed over is 7 * 12 = 84. The maximum may fall
    // below the minimum without being clamped.
    struct Step {
        i32 slider;
        i32 value;
        i32 text;
        const char16_t *shown;
        const char16_t *derivedMin;
        const char16_t *derivedMax;
        float sound[4]; // rolloff, minimum scale, maximum scale, default range
    } steps[] = {
        {DLG_DEV_SOUND_DEFAULT, 100, DLG_DEV_SOUND_DEFAULT_VALUE, u"100'", u"DefMinDist: 30.00'",
         u"DefMaxDist: 1200.00'", {1.0f, 0.3f, 12.0f, 1200.0f}},
        {DLG_DEV_SOUND_ROLLOFF, 250, DLG_DEV_SOUND_ROLLOFF_VALUE, u"2.50", u"DefMinDist: 30.00'",
         u"DefMaxDist: 1200.00'", {2.5f, 0.3f, 12.0f, 1200.0f}},
        {DLG_DEV_SOUND_MIN, 45, DLG_DEV_SOUND_MIN_VALUE, u"45%", u"DefMinDist: 45.00'", u"DefMaxDist: 1200.00'",
         {2.5f, 0.45f, 12.0f, 1200.0f}},
        {DLG_DEV_SOUND_MAX, 1, DLG_DEV_SOUND_MAX_VALUE, u"1%", u"DefMinDist: 45.00'", u"DefMaxDist: 1.00'",
         {2.5f, 0.45f, 0.01f, 1200.0f}},
        {DLG_DEV_SOUND_DEFAULT, 7, DLG_DEV_SOUND_DEFAULT_VALUE, u"7'", u"DefMinDist: 3.15'", u"DefMaxDist: 0.07'",
         {2.5f, 0.45f, 0.01f, 84.0f}},
    };
    for (const Step &s : steps) {
        Move(d, s.slider, s.value);
        EXPECT_EQ(Shown(d, s.text), Literal(s.shown)) << s.slider << " " << s.value;
        EXPECT_EQ(Shown(d, DLG_DEV_SOUND_DERIVED_MIN), Literal(s.derivedMin)) << s.slider << " " << s.value;
        EXPECT_EQ(Shown(d, DLG_DEV_SOUND_DERIVED_MAX), Literal(s.derivedMax)) << s.slider << " " << s.value;
        // The device the sound system runs on was handed the model.
        for (u32 i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(device.m_settings[i], s.sound[i]) << s.slider << " " << i;
        // The audible range is the maximum scale times the default range: 12 * 1200 = 14400 in the
        // first step, 0.01 * 84 = 0.84 in the last.
        const float audible = s.sound[2] * s.sound[3];
        EXPECT_FLOAT_EQ(SoundGetAudibleRangeSq(), audible * audible);
    }
    // Counted after the steps, so that any further hand-over caused by the category move below
    // would show.
    const size_t handed = device.Count("Set3dSettings");
    const i32 woosh = DLG_DEV_SOUND_CATEGORY_FIRST + 3 * 12;
    Move(d, woosh + 1, -1200);
    EXPECT_EQ(Shown(d, woosh + 2), Literal(u"-1200"));
    EXPECT_EQ(DlgDevSoundCategoryValue(12), -1200);
    EXPECT_EQ(device.Count("Set3dSettings"), handed) << "the distance model is left alone";
    EXPECT_EQ(Shown(d, DLG_DEV_SOUND_DEFAULT_VALUE), Literal(u"7'"));

    // The numbers outlive the dialog: a new one starts where this one ended.
    DlgDevToggleSound(m_view);
    // The toggle before this one closed the dialog, so this one creates a new frame whose sliders
    // must be filled from the kept numbers.
    const FrameId again = DlgDevToggleSound(m_view);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(SliderValue(again, DLG_DEV_SOUND_DEFAULT), 7);
    EXPECT_EQ(SliderValue(again, woosh + 1), -1200);
}

TEST_F(DevDialogs, EffectNames) {
    // Names follow the bits from the lowest up: 0x42 is 0x02, Hotkey, and 0x40, Shadow Soft. Bits
    // beyond the nine named ones add a question mark after the known names, and zero is written
    // without a prefix or a list.
    struct Case {
        u32 effects;
        const char *text;
    } cases[] = {
        {0x0, "    * Effects: 0"},
        {0x42, "    * Effects: 0x42 (Hotkey, Shadow Soft)"},
        {0x100, "    * Effects: 0x100 (Underline)"},
        {0x1FF, "    * Effects: 0x1ff (Bold, Hotkey, Inverse, Outline, Shadow, Shadow Inverse, Shadow Soft, "
                "Strikeout, Underline)"},
        {0x201, "    * Effects: 0x201 (Bold, ?)"},
        {0x80000000, "    * Effects: 0x80000000 (?)"},
    };
    for (const Case &c : cases) {
        CArray<char16_t> out;
        DlgDevTextEffects(c.effects, &out);
        EXPECT_EQ(Narrow(out.m_data), c.text) << std::hex << c.effects;
    }
}

TEST_F(DevDialogs, TextStyleDescriptions) {
    // The texts stop at the height, which is appended in the loop. Style 13 has no name but still
    // reports its font and colour. A colour with a zero red byte is not padded to six digits:
    // 0x0A20 is (0, 10, 32).
    struct Case {
        u32 style;
        std::string text;
    } cases[] = {
        {0, "    * Style: BODY (0)\n    * Font: BODY (0)\n    * Effects: 0\n"
            "    * Color (RGB): 0xF0F0F0 (240, 240, 240)\n    * Height: "},
        {3, "    * Style: CONTROL (3)\n    * Font: BODY (0)\n    * Effects: 0x42 (Hotkey, Shadow Soft)\n"
            "    * Color (RGB): 0xFFEAB8 (255, 234, 184)\n    * Height: "},
        {9, "    * Style: BANNER_SUB (9)\n    * Font: BANNER_SUB (6)\n    * Effects: 0x10 (Shadow)\n"
            "    * Color (RGB): 0xEBD7A0 (235, 215, 160)\n    * Height: "},
        {13, "    * Style: ? (13)\n    * Font: HEADER_1 (3)\n    * Effects: 0\n"
             "    * Color (RGB): 0x0A20 (0, 10, 32)\n    * Height: "},
    };
    for (const Case &c : cases) {
        CArray<char16_t> out;
        DlgDevTextStyleDescription(c.style, &out);
        char expectedHeight[32];
        // The height is asked of the frame system rather than written into the table, so the
        // expected text follows the loaded fonts. One decimal and a blank line end each
        // description.
        std::snprintf(expectedHeight, sizeof(expectedHeight), "%.1f\n\n", (double)FrameGetStyleFontHeight((i32)c.style));
        EXPECT_EQ(Narrow(out.m_data), c.text + expectedHeight) << c.style;
    }
    // Guards the comparisons above, which would also agree if both sides reported a height of
    // zero.
    EXPECT_GT(FrameGetStyleFontHeight(0), 0.0f);
}

// The text dialog lists each style's sample and description, then the
// markup colours, and is as large as its view.
TEST_F(DevDialogs, TextDialogGolden) {
    const FrameId d = DlgDevOpenText(m_view);
    ASSERT_NE(d, 0u);
    const FrameId view = FrameGetChild(d, 0);
    const FrameId list = CtlViewGetPage(view);
    ASSERT_NE(list, 0u);
    u32 items = 0;
    for (FrameId c = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(list, FRAME_RELATION_NEXT_SIBLING, c))
        ++items;
    // Every style contributes two items, its sample and its description, and every markup colour
    // one.
    EXPECT_EQ(items, 2 * DLG_DEV_TEXT_STYLES + DLG_DEV_MARKUP_COLORS);
    const FrameId lastMarkup = CtlFrameListGetItemFrameId(list, (i32)(items - 1));
    // The last item must be a markup text, since it is asked below for its decoded text with that
    // control's own message.
    ASSERT_TRUE(FrameHasClass(lastMarkup, CtlTextMlProc));
    FrameSetRectEx(d, {30, 20}, {420, 320}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // Text is decoded some time after the dialog opens. A count above 1 with a first character
    // that is not zero means there is more than a terminator.
    SettleUntil([&] {
        CArray<char16_t> decoded;
        CtlTextGetDecodedText(CtlFrameListGetItemFrameId(list, 0), &decoded);
        return decoded.Count() > 1 && decoded.m_data[0];
    });
    CArray<char16_t> shown;
    FrameSendMessage(lastMarkup, CTLTEXT_ML_MSG_GET_DECODED_TEXT, nullptr, &shown);
    EXPECT_EQ(Narrow(shown.m_data), "<c=@Warning>@Warning</c>");
    MathVec2 dialogSize = {0, 0}, viewSize = {0, 0};
    // Both are measured with the same available size, so any margin the dialog added around its
    // view would show as a difference.
    FrameMeasure(&dialogSize, d, {300, 200});
    FrameMeasure(&viewSize, view, {300, 200});
    EXPECT_FLOAT_EQ(dialogSize.x, viewSize.x);
    EXPECT_FLOAT_EQ(dialogSize.y, viewSize.y);
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("dev_text_dialog", picture));

    // The end of the list: the last style and the markup colours.
    MathRect last;
    CtlFrameListGetItemRect(list, (i32)(items - 1), &last);
    CtlViewScrollToRect(view, last);
    // One frame is drawn and dropped after the scroll, and the next one is compared.
    Frame(0);
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("dev_text_dialog_colors", picture));
}

} // namespace
