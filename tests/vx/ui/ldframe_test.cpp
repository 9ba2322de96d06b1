// The loading screen: its texts, the throttling of its status, the frame
// cap and download tracking it holds while it exists, and the background by
// map kind.
#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "base/rtl/calltrace.h"
#include "base/rtl/clock.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/map/map.h"
#include "platform/control/platform_control.h"
#include "tests/support/frame_fixture.h"
#include "tests/vx/ui/coded_dump.h"
#include "tests/vx/ui/download_feed.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avshadow.h"
#include "vx/const/const.h"
#include "vx/download/dlfront.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/ui/loading/ldframe.h"

using coded_dump::Dump;

namespace {

TEST(LoadingTexts, PhaseTextsAndPictures) {
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    const struct {
        u32 phase, bytes, rate;
        const char *text;
    } cases[] = {
        {DOWNLOAD_PHASE_CONNECTING, 0, 0, "680"},
        {DOWNLOAD_PHASE_DOWNLOADING, 1023999, 511, "681{n1:999 n2:0}"},
        {DOWNLOAD_PHASE_DOWNLOADING, 1023999, 512, "681{n1:999 n2:1}"},
        {DOWNLOAD_PHASE_DOWNLOADING, 1024000, 20480, "682{n1:1 n2:0 n3:20}"},
        {DOWNLOAD_PHASE_DOWNLOADING, 5 * 1024000 + 3 * 102400 + 5, 0, "682{n1:5 n2:3 n3:0}"},
        {DOWNLOAD_PHASE_DOWNLOADING, 0, 0xFFFFFFFF, "681{n1:0 n2:4194304}"},
        {DOWNLOAD_PHASE_STORING, 7, 7, "683"},
        {DOWNLOAD_PHASE_DONE, 0, 0, "684"},
        {DOWNLOAD_PHASE_FAILED, 0, 0, "685"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Dump(LdPhaseText(c.phase, c.bytes, c.rate)), c.text) << c.phase << " " << c.bytes;
    TextBufferReleaseAll();
    PropContextSet(nullptr);
    PropContextDestroy(context);

    const struct {
        u32 kind, file;
    } pictures[] = {{0, 134761}, {1, 134767}, {8, 164522}, {17, 283969}, {26, 369352}, {27, 134761}, {0xFFFFFFFF, 134761}};
    for (const auto &p : pictures)
        EXPECT_EQ(LdPictureFile(p.kind), p.file) << "kind " << p.kind;
}

class LoadingScreen : public FrameFixture {
protected:
    void SetUp() override {
        download_feed::OpenArchive(m_dir);
        FrameFixture::SetUp();
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        download_feed::Reset();
        MissionRedirectTestSetGameServer(nullptr);
        MapDestroy();
        IMapResetPrefs();
        ManagerResetHideCounter();
        AvShadowSetQuality(2);
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_CAP, 144);
    }
    void TearDown() override {
        download_feed::Done();
        MissionRedirectTestSetGameServer(nullptr);
        FrameFixture::TearDown();
        download_feed::CloseArchive(m_dir);
    }
    FrameId Create(u32 mapId = 10, u32 sameMap = 0, u32 waiting = 1) {
        LdFrameCreate create = {mapId, sameMap, waiting};
        return FrameCreate(0, 0x80, 0, LdFrameProc, &create, nullptr);
    }
    static void Tick(FrameId f) {
        FrameMsgTick t = {0.016f, 0.016f};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TICK, &t, nullptr);
    }
    static std::string Coded(FrameId text) {
        CArray<char16_t> coded;
        FrameSendMessage(text, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return coded.Count() ? Dump(coded.m_data) : "";
    }
    static u32 Percent(FrameId f) {
        u32 value = 0;
        FrameSendMessage(FrameGetChild(f, LD_CHILD_PROGRESS), CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &value);
        return value;
    }

    file_test::TempDir m_dir;
};

TEST_F(LoadingScreen, HoldsFrameCapAndTracking) {
    const FrameId f = Create(10, 0, 1);
    ASSERT_TRUE(FrameIsValid(f));
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_CAP), LD_FRAME_CAP);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_CAP), LD_FRAME_CAP);
    using download_feed::Calls;
    EXPECT_EQ(Calls("DownloadCancelAll"), 1u);
    EXPECT_EQ(Calls("DownloadRequestManifests"), 1u);
    EXPECT_EQ(Calls("DownloadTrackStart"), 1u);
    EXPECT_EQ(ITrackIsLoadingScreenActive(), 1u);
    EXPECT_EQ(Coded(FrameGetChild(f, LD_CHILD_PHASE)), "680");
    EXPECT_EQ(Coded(FrameGetChild(f, LD_CHILD_MISSION)), std::to_string(ConstMissionGetClientData(10)->nameText));
    FrameDestroy(f);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_CAP), 144u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_CAP), 144u);
    EXPECT_EQ(ITrackIsLoadingScreenActive(), 0u);
    EXPECT_EQ(Calls("DownloadTrackEnd"), 1u);
    // A second screen after the first is gone is fine.
    FrameDestroy(Create());
}

TEST_F(LoadingScreen, StatusTextsThrottled) {
    using download_feed::Feed;
    // Twelve files to fetch, none yet: the screen tracks from here.
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 12, 0);
    const FrameId f = Create(10, 0, 0);
    const FrameId phase = FrameGetChild(f, LD_CHILD_PHASE);
    const FrameId files = FrameGetChild(f, LD_CHILD_FILES);
    // Each pass of the stepped clock ticks the frames too; Tick makes sure
    // one tick saw the time reached.
    Feed(FILECLI_STATE_CONNECTED, 3, 0, 12, 512000);
    Pass(1000);
    Tick(f);
    EXPECT_EQ(Coded(phase), "681{n1:500 n2:0}") << "no rate from a single reading";
    EXPECT_EQ(Coded(files), "686{n1:12}");
    const u32 first = Percent(f);
    EXPECT_LT(first, 100u);

    // A change within 100 ms of the last update waits.
    Feed(FILECLI_STATE_CONNECTED, 8, 6, 12, 2048000);
    Pass(60);
    Tick(f);
    EXPECT_EQ(Coded(phase), "681{n1:500 n2:0}");
    EXPECT_EQ(Percent(f), first);
    Pass(40);
    Tick(f);
    EXPECT_EQ(Coded(files), "686{n1:6}");
    EXPECT_EQ(Coded(phase).rfind("682{n1:2 n2:0 n3:", 0), 0u) << Coded(phase);
    EXPECT_GT(Percent(f), first);
    EXPECT_LT(Percent(f), 100u);

    // Everything fetched, files still being stored.
    Feed(FILECLI_STATE_CONNECTED, 12, 10, 12, 2048000);
    Pass(500);
    Tick(f);
    EXPECT_EQ(Coded(phase), "683");
    EXPECT_EQ(Coded(files), "686{n1:2}");

    // While the client waits for the table, files left are unknown: the
    // text clears.
    Feed(FILECLI_STATE_CONNECTED, 12, 11, 12, 2048000, 1);
    Pass(500);
    Tick(f);
    EXPECT_EQ(Coded(files), "1");

    // Done: the bar is full.
    Feed(FILECLI_STATE_COMPLETE, 12, 12, 12, 2048000);
    Pass(500);
    Tick(f);
    EXPECT_EQ(Coded(phase), "684");
    EXPECT_EQ(Percent(f), 100u);

    // The server's address shows once the mission client knows it.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(f, LD_CHILD_SERVER)));
    ExeSockAddr server = {EXE_ADDR_FAMILY_INET, 0, 0x0500007F, {}};
    MissionRedirectTestSetGameServer(&server);
    Tick(f);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(f, LD_CHILD_SERVER)));
    CArray<char16_t> text;
    CtlTextGetDecodedText(FrameGetChild(f, LD_CHILD_SERVER), &text);
    EXPECT_EQ(std::u16string(text.m_data), u"127.0.0.5");

    // Fading: the status is no longer read, and the frame goes at the end.
    FrameSendMessage(f, LD_MSG_FADE_OUT, nullptr, nullptr);
    Feed(FILECLI_STATE_CONNECT_FAILURE, 0, 0, 12, 0);
    Pass(500);
    Tick(f);
    EXPECT_EQ(Coded(phase), "684");
    FrameDestroy(f);
}

TEST_F(LoadingScreen, SnapshotOnlyOfTheSameLoadedMap) {
    ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
    CArray<char> trace;
    auto renders = [&] {
        CallTraceGet(&trace);
        u32 n = 0;
        // Whole names only: the map's preparation and drawing steps begin
        // with the same word.
        for (const char *at = trace.m_data; at && (at = strstr(at, "MapRender ")); ++at)
            n += at == trace.m_data || at[-1] == ' ';
        return n;
    };
    CallTraceEnable(true);
    // The recording device has no snapshot capability: the picture of the kind.
    FrameDestroy(Create(10, 1, 0));
    EXPECT_EQ(renders(), 0u);
    const u32 caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps | LD_CAPS_SNAPSHOT);
    if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & LD_CAPS_SNAPSHOT)) {
        CallTraceEnable(false);
        GTEST_SKIP() << "the device's capabilities are fixed";
    }
    FrameDestroy(Create(LD_MAP_NO_SNAPSHOT, 1, 0));
    EXPECT_EQ(renders(), 0u) << "never for this map";
    FrameDestroy(Create(10, 0, 0));
    EXPECT_EQ(renders(), 0u) << "another map";
    CallTraceEnable(true);
    FrameDestroy(Create(10, 1, 0));
    EXPECT_EQ(renders(), 1u);
    CallTraceEnable(false);
    // The screen's own steps, without what the map's modules note inside
    // MapRender.
    std::string steps;
    for (const char *at = trace.m_data; at && *at;) {
        const char *end = strchr(at, ' ');
        const std::string name(at, end ? end - at : strlen(at));
        for (const char *own : {"AvHideViews", "MapRender", "ModelSuppressImpostors", "AvShowViews", "DownloadCancelAll"})
            if (name == own)
                steps += name + " ";
        at = end ? end + 1 : nullptr;
    }
    EXPECT_EQ(steps.rfind("AvHideViews MapRender ModelSuppressImpostors ModelSuppressImpostors AvShowViews DownloadCancelAll", 0), 0u)
        << "agents hidden while the map is drawn, before the screen asks for downloads: " << trace.m_data;
    EXPECT_EQ((u32)-ManagerGetHideCounter(), 0u) << "and shown again";
    MapDestroy();
}

// In the modes that batch requests (every mode after the start), the
// screen's manifest lists go out before it starts tracking: a low-priority
// list sent while the loading screen tracks would be a programming error.
TEST_F(LoadingScreen, ManifestListsGoOutBeforeTrackingInEveryMode) {
    for (u32 mode : {1u, 3u, 4u}) {
        FileCliDestroy();
        DownloadSetMode(mode);
        const FrameId f = Create(10, 0, 0);
        FileCliTestTask tasks[4];
        const u32 count = FileCliTestGetTasks(tasks, 4);
        ASSERT_EQ(count, 2u) << "mode " << mode;
        EXPECT_EQ(tasks[0].priority, 1u) << "list 1";
        EXPECT_EQ(tasks[1].priority, 0u) << "list 2, low priority";
        Pass(200);
        Tick(f);
        FrameDestroy(f);
    }
    DownloadSetMode(0);
}

} // namespace
