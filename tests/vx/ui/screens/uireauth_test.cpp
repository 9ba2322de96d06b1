// The re-authentication panel and the map picture on the software device,
// with the asset pack's art and texts: the retry frame opens once and the
// button waits for it, the panel's layout, which picture a map shows and
// how it is fetched, and golden pictures of both.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/calltrace.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "tests/support/ctl_fixture.h"
#include "tests/vx/ui/download_feed.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/const/const.h"
#include "vx/download/dlclient.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uimappicture.h"
#include "vx/ui/uireauth.h"

namespace {

using ui_screen::H;
using ui_screen::ScreenFixture;
using ui_screen::W;

class Reauth : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        download_feed::Reset();
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
    }
    void TearDown() override {
        download_feed::Done();
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }
    FrameId Place(FrameId f, const MathRect &r) {
        FrameSetRectEx(f, {r.x0, r.y0}, {r.x1, r.y1}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return f;
    }
    static u32 ChildrenWithCode(FrameId parent, i32 code) {
        u32 n = 0;
        for (FrameId c = FrameGetRelative(parent, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(parent, FRAME_RELATION_NEXT_SIBLING, c))
            n += FrameGetControlCode(c) == code;
        return n;
    }
    static bool Decoded(FrameId text) {
        CArray<char16_t> decoded;
        CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() > 1 && decoded.m_data[0];
    }
    // The colour at a point of the picture (x right, y up, as frames are
    // placed).
    static u32 Pixel(const golden::Image &p, float x, float y) {
        return p.argb[(u32)(H - 1 - (u32)y) * W + (u32)x] | 0xFF000000;
    }
    // A map whose row names a picture, and one whose row names none.
    static u32 MapWithPicture(bool picture) {
        for (u32 map = 1; map < CONST_MAPS; ++map)
            if ((ConstMissionGetClientData(map)->fileId != 0) == picture)
                return map;
        return CONST_MAP_NONE;
    }
};

// The button opens the retry frame and stays disabled while it is open, so
// a second press opens nothing; the frame closed by the player (6) gives the
// button back, a finished log-in (7) leaves the service to the window.
TEST_F(Reauth, ButtonOpensOneRetryFrameAndWaitsForIt) {
    struct Case {
        u32 dialogNotify; // what the log-in dialog inside the retry frame says
        bool enabledAfter;
    } cases[] = {{7, true}, {6, false}};
    for (const Case &c : cases) {
        const FrameId panel = Place(FrameCreate(0, 0, 1, UiReauthProc, nullptr, nullptr), {40, 40, 400, 280});
        const FrameId button = FrameGetChild(panel, UI_REAUTH_BUTTON);
        ASSERT_TRUE(FrameHasClass(button, UiCtlBtnProc));
        ASSERT_TRUE(FrameHasClass(FrameGetChild(panel, UI_REAUTH_LABEL), CtlTextProc));
        EXPECT_EQ(FrameGetChild(panel, UI_REAUTH_RETRY), 0u);

        FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
        const FrameId retry = FrameGetChild(panel, UI_REAUTH_RETRY);
        ASSERT_NE(retry, 0u);
        EXPECT_TRUE(FrameHasClass(retry, UiLoginRetryProc));
        EXPECT_FALSE(FrameIsEnabled(button));
        FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
        const MathRect r = CtlFrameRect(button);
        Frame(0);
        const float x = (r.x0 + r.x1) / 2 / W, y = (r.y0 + r.y1) / 2 / H;
        FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, x, y, 0);
        FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, x, y, 1);
        FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, x, y, 0);
        EXPECT_EQ(ChildrenWithCode(panel, UI_REAUTH_RETRY), 1u) << "a disabled button opens no second frame";

        FrameNotifyParent(FrameGetChild(retry, 0), c.dialogNotify, 0, 0);
        EXPECT_FALSE(FrameIsValid(retry)) << "the retry frame closes itself";
        EXPECT_EQ(FrameIsEnabled(button), c.enabledAfter) << c.dialogNotify;
        FrameDestroy(panel);
    }
}

TEST_F(Reauth, Layout) {
    const FrameId panel = Place(FrameCreate(0, 0, 1, UiReauthProc, nullptr, nullptr), {40, 20, 400, 320});
    Frame(0);
    const MathRect p = CtlFrameRect(panel), label = CtlFrameRect(FrameGetChild(panel, UI_REAUTH_LABEL));
    const FrameId button = FrameGetChild(panel, UI_REAUTH_BUTTON);
    const MathRect b = CtlFrameRect(button);
    CtlExpectRect({label.x0 - p.x0, label.y0 - p.y0, label.x1 - p.x0, label.y1 - p.y0},
                  {0.125f * 400, 0.45f * 320, 0.875f * 400, 0.95f * 320});
    MathVec2 size = {0, 0};
    FrameMeasure(&size, button, {400, 320});
    ASSERT_GT(size.x, 0.0f);
    CtlExpectRect({b.x0 - p.x0, b.y0 - p.y0, b.x1 - p.x0, b.y1 - p.y0},
                  {(400 - size.x) / 2, 0.25f * 320, (400 + size.x) / 2, 0.25f * 320 + size.y});
    FrameDestroy(panel);
}

TEST_F(Reauth, PanelGolden) {
    const FrameId panel = Place(FrameCreate(0, 0, 1, UiReauthProc, nullptr, nullptr), {60, 60, 360, 240});
    FrameSubclass(panel, UiCtlPanelProc, 0);
    SettleUntil([&] { return Decoded(FrameGetChild(panel, UI_REAUTH_LABEL)); });
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("reauth_panel", picture));
    FrameDestroy(panel);
}

TEST_F(Reauth, MapPictureFiles) {
    EXPECT_EQ(UiMapPictureFile(0), UI_MAPPICTURE_FILE_DEFAULT);
    const u32 with = MapWithPicture(true), without = MapWithPicture(false);
    ASSERT_NE(with, CONST_MAP_NONE);
    ASSERT_NE(without, CONST_MAP_NONE);
    EXPECT_EQ(UiMapPictureFile(with), ConstMissionGetClientData(with)->fileId);
    EXPECT_EQ(UiMapPictureFile(without), 0u);
}

// A picture file is asked for at once, alone and with high priority; a map
// without a picture or without a map asks for nothing.
TEST_F(Reauth, MapPictureFetchesItsFile) {
    struct Case {
        u32 map;
        u32 tasks;
    } cases[] = {{0, 1}, {MapWithPicture(true), 1}, {MapWithPicture(false), 0}, {CONST_MAP_NONE, 0}};
    for (const Case &c : cases) {
        FileCliDestroy();
        const FrameId f = FrameCreate(0, 0, 1, UiMapPictureProc, (void *)&c.map, nullptr);
        FileCliTestTask tasks[4];
        ASSERT_EQ(FileCliTestGetTasks(tasks, 4), c.tasks) << c.map;
        if (c.tasks) {
            EXPECT_EQ(tasks[0].priority, 2u) << "high priority";
            EXPECT_EQ(tasks[0].baseIdCount, 1u);
        }
        FrameDestroy(f);
    }
}

TEST_F(Reauth, MapPictureIsSquareAndTakesNoMouse) {
    const u32 map = CONST_MAP_NONE;
    const FrameId f = FrameCreate(0, 0, 1, UiMapPictureProc, (void *)&map, nullptr);
    const MathVec2 offers[][2] = {{{300, 200}, {200, 200}}, {{120, 400}, {120, 120}}, {{64, 64}, {64, 64}}};
    for (const auto &o : offers) {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, f, o[0]);
        EXPECT_FLOAT_EQ(size.x, o[1].x);
        EXPECT_FLOAT_EQ(size.y, o[1].y);
    }
    EXPECT_EQ(FrameSetMouseFlags(f, 0, 0), 0u);
    FrameDestroy(f);
}

// Four pictures: map 0's own, a map whose row has no picture (magenta), a
// map picture made with no map (empty until message 70: its caption and
// panel only, the caption otherwise lying under the picture), and message
// 70 with an id beyond the table (logged, nothing shown) on a picture with
// neither panel nor caption.
TEST_F(Reauth, MapPictureGolden) {
    const u32 none = CONST_MAP_NONE, zero = 0, without = MapWithPicture(false);
    const FrameId a = FrameCreate(0, 0, 1, UiMapPictureProc, (void *)&zero, nullptr);
    const FrameId b = FrameCreate(0, 0, 2, UiMapPictureProc, (void *)&none, nullptr);
    FrameSendMessage(b, MAPPICTURE_MSG_SET_MAP, (void *)(unsigned_ptr)without, nullptr);
    const u32 bare = UI_MAPPICTURE_STYLE_NO_PANEL | UI_MAPPICTURE_STYLE_NO_CAPTION;
    const FrameId c = FrameCreate(0, 0, 3, UiMapPictureProc, (void *)&none, nullptr);
    const FrameId d = FrameCreate(0, bare, 4, UiMapPictureProc, (void *)&none, nullptr);
    FrameSendMessage(d, MAPPICTURE_MSG_SET_MAP, (void *)(unsigned_ptr)(CONST_MAPS + 5), nullptr);
    EXPECT_EQ(FrameGetChild(d, UI_MAPPICTURE_CAPTION), 0u);
    Place(a, {16, 190, 150, 150});
    Place(b, {176, 190, 150, 150});
    Place(c, {16, 20, 150, 150});
    Place(d, {176, 20, 150, 150});
    SettleUntil([&] { return Decoded(FrameGetChild(c, UI_MAPPICTURE_CAPTION)); });
    for (u32 i = 0; i < 50; ++i) // the default picture is read on the file system's threads
        Frame(10);
    golden::Image picture;
    Frame(0, &picture);
    // Magenta under the panel's light overlay.
    const u32 missing = Pixel(picture, 176 + 75, 190 + 75);
    EXPECT_GE(missing >> 16 & 0xFF, 0xF0u) << std::hex << missing;
    EXPECT_LE(missing >> 8 & 0xFF, 0x40u) << std::hex << missing;
    EXPECT_GE(missing & 0xFF, 0xF0u) << std::hex << missing;
    EXPECT_EQ(Pixel(picture, 176 + 75, 20 + 75), 0xFF202830u) << "a map beyond the table: nothing drawn";
    EXPECT_TRUE(golden::Match("map_pictures", picture));
    for (FrameId f : {a, b, c, d})
        FrameDestroy(f);
}

} // namespace
