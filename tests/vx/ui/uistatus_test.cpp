// The connection light's thresholds and tooltip, the download picture's
// linger, and the countdown.
#include <gtest/gtest.h>

#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frametimer.h"
#include "engine/text/text.h"
#include "tests/support/frame_fixture.h"
#include "tests/vx/ui/coded_dump.h"
#include "tests/vx/ui/download_feed.h"
#include "tests/vx/ui/ui_object.h"
#include "vx/download/dlfront.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/uicountdown.h"
#include "vx/ui/uistatus.h"

namespace {

// Fixture for one DnStat icon: downloads come from the feed, pings are written straight into the
// account state, and the widget is enabled only between SetUp and TearDown.
class StatusIcon : public FrameFixture {
protected:
    void SetUp() override {
        // The archive opens before the frame fixture starts and closes after it has stopped, so
        // TearDown mirrors this order.
        download_feed::OpenArchive(m_dir);
        FrameFixture::SetUp();
        download_feed::Reset();
        // The server address is cleared here and not in TearDown, so one set by a test lasts until
        // the next SetUp.
        MissionRedirectTestSetGameServer(nullptr);
        SetPings({});
        DnStatSetEnabled(1);
    }
    void TearDown() override {
        // Disabling can end a tracking, which the feed counts, so it comes before the feed is shut
        // down.
        DnStatSetEnabled(0);
        SetPings({});
        download_feed::Done();
        FrameFixture::TearDown();
        download_feed::CloseArchive(m_dir);
    }
    // Newest ping first. Slots left at zero do not count as pings: {249, 900} is expected to
    // average 574, not a sum spread over the whole history. The list may hold at most
    // GC_PING_HISTORY entries.
    static void SetPings(std::initializer_list<u32> pings) {
        GcAccountState *account = GcGetAccountState();
        for (u32 i = 0; i < GC_PING_HISTORY; ++i)
            account->ping[i] = 0;
        u32 i = 0;
        for (u32 p : pings)
            account->ping[i++] = p;
    }
    // m_stat follows the icon created last and is of use only while that frame lives.
    FrameId Create() {
        const FrameId f = FrameCreate(0, 0, 77, DnStatProc, nullptr, nullptr);
        m_stat = UiTestObject<DnStat>(f, DnStatProc);
        return f;
    }
    // The tooltip's coded text as the frame holds it.
    static std::string Tip(FrameId f) {
        // Gives an empty string when the frame has no tip.
        const FrameTip *tip = IFrameFromId(f)->tip.m_tip;
        return tip && tip->proc ? coded_dump::Dump((const char16_t *)tip->createParam) : "";
    }
    // Reaches this one frame directly and leaves the frame timers alone; the ping test moves those
    // with IFrameAdvanceTimers.
    static void Tick(FrameId f, float seconds) {
        FrameMsgTick t = {seconds, seconds};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TICK, &t, nullptr);
    }
    DnStat *m_stat = nullptr;
    file_test::TempDir m_dir;
};

TEST_F(StatusIcon, LightThresholds) {
    const FrameId f = Create();
    ASSERT_NE(m_stat, nullptr);
    EXPECT_EQ(m_stat->m_light, (u32)DNSTAT_LIGHT_NONE);
    // The newest ping (n1) picks the light, not the average (n2): {249, 900} averages 574, which
    // would be yellow, yet stays green. Yellow begins at exactly 250 and red at exactly 750. A
    // null pingPart means that no ping line may appear.
    const struct {
        std::initializer_list<u32> pings;
        u32 light;
        const char *pingPart;
    } cases[] = {
        {{100}, DNSTAT_LIGHT_GREEN, "47339{n1:100 n2:100}"},
        {{249, 900}, DNSTAT_LIGHT_GREEN, "47339{n1:249 n2:574}"},
        {{250}, DNSTAT_LIGHT_YELLOW, "47339{n1:250 n2:250}"},
        {{749}, DNSTAT_LIGHT_YELLOW, "47339{n1:749 n2:749}"},
        {{750}, DNSTAT_LIGHT_RED, "47339{n1:750 n2:750}"},
        {{}, DNSTAT_LIGHT_NONE, nullptr},
    };
    for (const auto &c : cases) {
        SetPings(c.pings);
        IFrameAdvanceTimers(1.0f); // the widget reads the pings once a second
        EXPECT_EQ(m_stat->m_light, c.light) << "newest " << (c.pings.size() ? *c.pings.begin() : 0);
        const std::string tip = Tip(f);
        if (c.pingPart)
            EXPECT_NE(tip.find(c.pingPart), std::string::npos) << tip;
        else
            EXPECT_EQ(tip.find("47339"), std::string::npos) << "no ping line without pings: " << tip;
    }
    FrameDestroy(f);
}

TEST_F(StatusIcon, TooltipAmountsAndServer) {
    const ExeSockAddr server = {EXE_ADDR_FAMILY_INET, 0, 0x0100007F, {}};
    MissionRedirectTestSetGameServer(&server);
    using download_feed::Feed;
    // The amount is what arrived since tracking last began.
    Feed(FILECLI_STATE_COMPLETE, 0, 0, 0, 1023999);
    const FrameId f = Create();
    // The frame-rate line leads (its number is the renderer's counter).
    const std::string first = Tip(f);
    // With start position 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(first.rfind("47357{n1:", 0), 0u) << first;
    EXPECT_NE(first.find("} + 2 + 2 + 47338{l1:\"127.0.0.1\"} + 2 + 2 + 8{c1:47336{n1:999}}"), std::string::npos)
        << first;
    FrameDestroy(f);
    // 1023999 / 1024 is cut to 999 and uses text 47336; one byte more makes exactly 1000, where
    // the tooltip changes to 47337 with 1 and 0.
    Feed(FILECLI_STATE_COMPLETE, 0, 0, 0, 1024000);
    const FrameId g = Create();
    const std::string tip = Tip(g);
    EXPECT_NE(tip.find("8{c1:(47337{n1:1 n2:0})}"), std::string::npos) << tip;
    FrameDestroy(g);
}

// An icon destroyed while it tracks a download (the screen that holds it
// closes) ends the tracking: the archive commits again, and the next icon
// starts tracking anew.
TEST_F(StatusIcon, DestroyedWhileTrackingEndsTheTracking) {
    using download_feed::Calls;
    using download_feed::Feed;
    const u32 ids[] = {77};
    DownloadRequestFiles(1, ids, 0);
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 1, 1000);
    const FrameId f = Create();
    Tick(f, 0.1f);
    ASSERT_EQ(Calls("DownloadTrackStart"), 1u);
    FrameDestroy(f);
    EXPECT_EQ(Calls("DownloadTrackEnd"), 1u);
    const FrameId g = Create();
    Tick(g, 0.1f);
    // The count runs on from SetUp, so 2 means one start for each icon.
    EXPECT_EQ(Calls("DownloadTrackStart"), 2u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(g, 0)));
    FrameDestroy(g);
}

TEST_F(StatusIcon, DownloadPictureLingersThreeSeconds) {
    using download_feed::Calls;
    using download_feed::Feed;
    const FrameId f = Create();
    const FrameId picture = FrameGetChild(f, 0);
    EXPECT_FALSE(FrameIsShown(picture));

    // A download starts: tracking starts and the picture shows.
    const u32 ids[] = {77};
    DownloadRequestFiles(1, ids, 0);
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 1, 1000);
    Tick(f, 0.1f);
    EXPECT_TRUE(FrameIsShown(picture));
    EXPECT_EQ(Calls("DownloadTrackStart"), 1u);

    // Requests end, the amount changes once more, then stays.
    Feed(FILECLI_STATE_COMPLETE, 1, 1, 1, 5000);
    // This tick sees the amount change to 5000, so the linger is counted from here: five ticks of
    // 0.5 make 2.5 s, a sixth makes 3.0 s and still shows, and 0.25 more hides it. These steps are
    // exact in binary, so no rounding blurs the limit.
    Tick(f, 0.5f);
    EXPECT_TRUE(FrameIsShown(picture));
    for (int i = 0; i < 5; ++i)
        Tick(f, 0.5f);
    EXPECT_TRUE(FrameIsShown(picture)) << "2.5 s after the last change";
    Tick(f, 0.5f);
    EXPECT_TRUE(FrameIsShown(picture)) << "3.0 s after the last change";
    Tick(f, 0.25f);
    EXPECT_FALSE(FrameIsShown(picture));
    EXPECT_EQ(Calls("DownloadTrackEnd"), 1u);
    EXPECT_EQ(DownloadIsActive(), 0u);

    // While downloads are requested the picture stays, changes or not.
    DownloadRequestFiles(1, ids, 0);
    // The amount stays at 5000, so through these ten seconds only the pending request keeps the
    // picture up.
    Feed(FILECLI_STATE_CONNECTED, 1, 1, 2, 5000);
    for (int i = 0; i < 20; ++i)
        Tick(f, 0.5f);
    EXPECT_TRUE(FrameIsShown(picture));
    // Disabling the widget ends the tracking it started.
    DnStatSetEnabled(0);
    // One end came from the linger running out, the second from disabling; the frame still exists
    // here.
    EXPECT_EQ(Calls("DownloadTrackEnd"), 2u);
    FrameDestroy(f);
}

TEST(Countdown, AdvanceAndText) {
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    Countdown c;
    c.Set(0);
    // Written directly to get a fraction: 0.5 - 1 = -0.5, whose floor is -1. The later -0.25 gives
    // -0.75, still -1, so nothing is reported as changed. The text shows the size without the
    // sign.
    c.value = 0.5f;
    u32 changed = 0;
    c.Advance(-1.0f, &changed);
    EXPECT_EQ(changed, 1u) << "floor 0 to -1";
    EXPECT_EQ(c.GetSeconds(), -1);
    EXPECT_EQ(coded_dump::Dump(c.GetText()), "1130{l1:\"00\" l2:\"01\"}");
    c.Advance(-0.25f, &changed);
    EXPECT_EQ(changed, 0u);
    c.Set(125);
    EXPECT_EQ(coded_dump::Dump(c.GetText()), "1130{l1:\"02\" l2:\"05\"}");
    TextBufferReleaseAll();
    // The context is unset before it is destroyed, so the current context never points at a dead
    // one.
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

} // namespace
