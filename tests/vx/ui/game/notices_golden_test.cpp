// Pictures of the game view with each of the HUD's notices shown: a hint
// with its picture, a person's speech box and an unlock blurb of an item. The
// texts sample the font's glyph pages, so these run in a process of their
// own (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/mathutil.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/support/game_channel.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assetpack.h"
#include "vx/account/cli/accountcli.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/uiplacement.h"

namespace notices_golden_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7, OUTPOST = 0;
constexpr u32 PLAYER = 4, AGENT = 10, SPEAKER = 30, ITEM_UNLOCK = 2;
// The game's text of one literal run.
constexpr u32 TEXT_LITERAL = 8;
// Units of the game view kept around a notice in its picture.
constexpr float MARGIN = 24;

// Sets up a player on a map with the game view on screen. Each test then triggers one notice, by a
// server message or a UI broadcast, and compares a cropped picture of it with a stored one.
class NoticesGolden : public ui_screen::ScreenFixture {
protected:
    NoticesGolden() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        // The argument is parsed before PrefInitialize, so it is already in place when the
        // preferences start.
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        // Reset once more after the base set-up, so the map and player id set below go into an
        // empty mission state.
        MissionStateReset();
        m_server.Open(false);
        MissionStateSetMap(MAP_ID, OUTPOST);
        MissionStateSetPlayerId(PLAYER);
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        // A fatal failure in SetUp skips the test body, but TearDown still runs, which is why
        // TearDown checks m_view before destroying it.
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
    }
    void TearDown() override {
        // The view goes first, while the character state, the channel and the screen it was built
        // on are still there.
        if (m_view)
            FrameDestroy(m_view);
        CharCliLeaveGame();
        m_server.Close();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    // The notice shown, its texts and art arrived, faded in; the picture.
    void ExpectPicture(const char *name) {
        // An active frame of 0 means that no notice is up yet. The crop below needs a real frame,
        // so nothing is measured before one appears.
        SettleUntil([] { return UiFrameQueueTestGetActive() != 0; });
        FrameUntilTexturesArrive();
        // Fifteen steps of 100 carry the notice past its fade-in, so the picture does not depend
        // on a moment halfway through. The second wait covers textures first asked for during
        // these steps.
        for (u32 i = 0; i < 15; ++i)
            Frame(100);
        FrameUntilTexturesArrive();
        golden::Image picture;
        // A step of 0 takes the picture without moving any animation on.
        Frame(0, &picture);
        // The notice and what lies around it, in the picture's pixels.
        MathRect r;
        FrameGetFrameRect(&r, UiFrameQueueTestGetActive());
        MathVec2 screen;
        FrameGetScreenSize(&screen);
        // Converts from frame units to pixels, since the picture need not have the same size as
        // the screen in units.
        const float sx = (float)picture.width / screen.x, sy = (float)picture.height / screen.y;
        // Clamped before it is used as an index: a notice at x 10 less the margin of 24 gives -14,
        // which has no valid value as a u32, and the right edge must not pass the picture's width.
        const u32 x0 = (u32)MathMax((r.x0 - MARGIN) * sx, 0), x1 = (u32)MathMin((r.x1 + MARGIN) * sx, picture.width);
        // Frame coordinates grow upward, picture rows grow downward. On a screen 600 high at scale
        // 1, a notice from y 400 to 500 gives top 600 - 524 = 76 and bottom 600 - 376 = 224, so
        // the crop is 148 rows high.
        const u32 top = (u32)MathMax((screen.y - (r.y1 + MARGIN)) * sy, 0);
        const u32 bottom = (u32)MathMin((screen.y - (r.y0 - MARGIN)) * sy, picture.height);
        golden::Image notice;
        notice.width = x1 - x0;
        notice.height = bottom - top;
        // Copies row by row, stepping through the source by the full picture's width, so the
        // result is packed with no gap between rows.
        for (u32 y = top; y < bottom; ++y)
            for (u32 x = x0; x < x1; ++x)
                notice.argb.push_back(picture.argb[y * picture.width + x]);
        EXPECT_TRUE(golden::Match(name, notice));
    }

    FrameId m_view = 0;
    GameChannelDouble m_server;
};

TEST_F(NoticesGolden, AHintWithItsPicture) {
    // Exactly one message must be handled. The assertion ends the test here if not, instead of
    // going on to wait for a notice that was never asked for.
    ASSERT_EQ(m_server.Receive(GameWire()
                                   .U16(122)
                                   .U32(1)
                                   .Text(TextEncodeId(assetpack::NOTICES_TEXT_HINT_PICTURE))
                                   .U32(20)
                                   .U32(assetpack::NOTICES_HINT_PICTURE_FILE)
                                   .U32(0)),
              1u);
    ExpectPicture("notices_hint");
}

TEST_F(NoticesGolden, APersonsSpeechBox) {
    // Two texts travel in this message, the speaker's name and the speech, both as encoded ids
    // that are resolved before the picture is taken.
    ASSERT_EQ(m_server.Receive(GameWire()
                                   .U16(159)
                                   .U32(SPEAKER)
                                   .Text(TextEncodeId(assetpack::NOTICES_TEXT_SPEAKER))
                                   .U8(1)
                                   .Text(TextEncodeId(assetpack::NOTICES_TEXT_SPEECH))),
              1u);
    ExpectPicture("notices_speech");
}

TEST_F(NoticesGolden, AnUnlockBlurbOfAnItem) {
    // Kept in a local variable because the unlock record below holds a bare pointer to its
    // characters, which must stay valid during the broadcast.
    const std::u16string description = TextEncodeIdParams(
        TEXT_LITERAL, TEXT_PARAM_STR1, u"A light bow strung for shooting across open water.", 0u);
    AccountUiPvpUnlock item = {ITEM_UNLOCK, description.c_str(), 0, assetpack::NOTICES_HINT_PICTURE_FILE};
    // This notice is raised by a UI message to the frames directly, so the test needs no server
    // message.
    FrameBroadcast(UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED, &item, nullptr);
    ExpectPicture("notices_unlock_blurb");
}

} // namespace notices_golden_test
