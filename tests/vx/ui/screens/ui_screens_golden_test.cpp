// Golden frames of the error frame, the reconnect countdown, the
// network-wait dialog and the loading screen with progress, drawn on the
// software device from the asset pack's art and texts.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/map/map.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/download/dlfront.h"
#include "tests/vx/ui/download_feed.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/loading/ldframe.h"
#include "vx/ui/uierror.h"

namespace {

using ui_screen::H;
using ui_screen::ScreenFixture;
using ui_screen::W;

class ScreenGolden : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        MissionRedirectTestSetGameServer(nullptr);
        MapDestroy();
        IMapResetPrefs();
        download_feed::Reset();
    }
    void TearDown() override {
        MissionRedirectTestSetGameServer(nullptr);
        download_feed::Done();
        ScreenFixture::TearDown();
    }
    static bool Decoded(FrameId text) {
        if (!text)
            return false;
        CArray<char16_t> decoded;
        if (FrameHasClass(text, CtlTextMlProc) || FrameHasClass(text, CtlViewProc))
            FrameSendMessage(text, CTLTEXT_ML_MSG_GET_DECODED_TEXT, nullptr, &decoded);
        else
            CtlTextGetDecodedText(text, &decoded);
        return decoded.Count() > 1 && decoded.m_data[0];
    }
    // The picture once a modal window's backdrop has darkened fully, so that
    // it does not hang on how much frame time the settling took; the
    // screens' own clocks (the countdown) do not move meanwhile.
    void Shoot(golden::Image *picture) {
        Frame(300, nullptr, false);
        Frame(0, picture);
    }
    static FrameId MessageText(FrameId box) {
        return CtlViewGetPage(FrameGetChild(box, DLG_MSG_CHILD_TEXT));
    }
};

ExeSockAddr Address(u8 d, u16 port) {
    ExeSockAddr addr = {};
    addr.family = EXE_ADDR_FAMILY_INET;
    addr.port = (u16)((port >> 8) | (port << 8));
    const u8 bytes[4] = {127, 0, 0, d};
    memcpy(&addr.address, bytes, 4);
    return addr;
}

TEST_F(ScreenGolden, ErrorFrameOfSuspendedLogin) {
    GcLoginRecord login = {};
    login.error = 45;
    login.resultValues[0] = 3600;
    login.resultValues[1] = 0; // a reason without a text of its own
    login.address = Address(3, 6112);
    const FrameId f = UiErrorFrameCreate(0, 7, GC_EVENT_LOGIN, &login);
    ASSERT_TRUE(FrameIsValid(f));
    const FrameId text = MessageText(FrameGetChild(f, 0));
    SettleUntil([&] { return Decoded(text); });
    golden::Image picture;
    Shoot(&picture);
    EXPECT_TRUE(golden::Match("error_suspended", picture));
    FrameDestroy(f);
}

TEST_F(ScreenGolden, ReconnectCountdown) {
    UiReconnectCreate create = {1, TextEncodeIdParams(8, TEXT_PARAM_STR1,
                                                      u"The connection to the game was lost. Rejoin it?", 0)};
    const FrameId dlg = FrameCreate(0, 0, 6, UiReconnectDlgProc, &create, nullptr);
    ASSERT_TRUE(FrameIsValid(dlg));
    FrameSetRectEx(dlg, {(W - 360) / 2.0f, (H - 170) / 2.0f}, MathVec2{360, 170}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const FrameId timer = FrameGetChild(dlg, UI_RECONNECT_TIMER);
    SettleUntil([&] { return Decoded(timer) && Decoded(CtlViewGetPage(FrameGetChild(dlg, UI_RECONNECT_MESSAGE))); });
    golden::Image picture;
    Shoot(&picture);
    EXPECT_TRUE(golden::Match("reconnect_countdown", picture));
    FrameDestroy(dlg);
}

TEST_F(ScreenGolden, NetworkWaitDialog) {
    const FrameId wait = FrameCreate(0, 0, 8, DlgNetCancelProc, nullptr, nullptr);
    ASSERT_TRUE(FrameIsValid(wait));
    Center(wait);
    SettleUntil([&] { return Decoded(MessageText(wait)); });
    EXPECT_FALSE(FrameIsShown(wait));
    for (int i = 0; i < 4 && !FrameIsShown(wait); ++i)
        Frame(1000);
    EXPECT_TRUE(FrameIsShown(wait));
    Center(wait);
    golden::Image picture;
    Shoot(&picture);
    EXPECT_TRUE(golden::Match("network_wait", picture));
    FrameDestroy(wait);
}

TEST_F(ScreenGolden, LoadingScreenWithProgress) {
    const ExeSockAddr server = Address(5, 6112);
    MissionRedirectTestSetGameServer(&server);
    // 23 of 40 files fetched and stored, the last 800 kB in about 10 s: 1.8 MB
    // at about 80 kB/s, 17 files left. The screen reads the status at most every
    // 100 ms of the program's clock, which the test steps.
    using download_feed::Feed;
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 40, 0);
    LdFrameCreate create = {2, 0, 0}; // a map of loading-picture kind 1
    const FrameId f = FrameCreate(0, 0x80, 0, LdFrameProc, &create, nullptr);
    ASSERT_TRUE(FrameIsValid(f));
    Feed(FILECLI_STATE_CONNECTED, 10, 10, 40, 1843200 - 819200);
    Pass(200);
    Pass(10000);
    Feed(FILECLI_STATE_CONNECTED, 23, 23, 40, 1843200);
    Pass(200);
    Frame(200);
    SettleUntil([&] {
        return Decoded(FrameGetChild(f, LD_CHILD_PHASE)) && Decoded(FrameGetChild(f, LD_CHILD_FILES)) &&
               Decoded(FrameGetChild(f, LD_CHILD_MISSION)) && Decoded(FrameGetChild(f, LD_CHILD_SERVER));
    });
    golden::Image picture;
    Shoot(&picture);
    EXPECT_TRUE(golden::Match("loading_progress", picture));
    FrameDestroy(f);
}

} // namespace
