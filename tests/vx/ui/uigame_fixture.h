// The interface started on the synthetic asset pack with its root and game
// frame, as the client starts it: the stand-ins of the mission client and
// the screens behind the game frame, the call trace on.
#pragma once

#include <string>

#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "engine/map/map.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/sound.h"
#include "platform/control/platform_control.h"
#include "platform/control/sysinfo_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/vx/ui/ui_fixture.h"
#include "tests/support/assetpack_cache.h"
#include "tools/assetpack/assetpack_archive.h"
#include "vx/composite/composite.h"
#include "vx/download/dlarchive.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfront.h"
#include "vx/main/client.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/ui.h"
#include "vx/ui/uigame.h"

class UiGameWorld : public UiWorld {
protected:
    void SetUp() override {
        // The program's folder holds the archive, opened by the download
        // front end as the client opens it (the loading screen tracks the
        // downloads in it); the file client has nothing to do.
        ClientInstallSetup();
        FileCliDestroy();
        m_path = m_dir.Path("Vx.dat");
        ASSERT_TRUE(assetpack_cache::CopyArchive(m_dir.Host("Vx.dat")));
        PlatformProgramPathSet(m_dir.Host("Vx").c_str());
        DownloadEnable(1);
        ASSERT_EQ(DownloadArchiveOpen(1), 1u);
        FileCliProgress done = {};
        DownloadTestSetProgress(FILECLI_STATE_COMPLETE, &done);
        MissionStateReset();
        MapDestroy();
        IMapResetPrefs();
        UiGameTestSetSummary(0, nullptr);
        UiWorld::SetUp();
        PrefSetFlag(PREF_FLAG_WINDOWED, 1);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, 640);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, 480);
        // The window fills the screen (borderless by default): a 640x480
        // screen, as no case here depends on the size and a frame's cost
        // grows with its pixels (the default headless screen has 13 times
        // as many).
        WindowControlSetScreenSize(640, 480);
        CallTraceEnable(true);
    }
    void TearDown() override {
        Enter();
        if (m_started)
            UiShutdown();
        // What the client's shut-down lets go of after the interface: the
        // agents, the current composite, the models (those preloaded, kept
        // unused or still being read) and the sounds hold files of the
        // archive, which could not close while any of them were left.
        AgentClearAll(1);
        CompositeReleaseAll();
        ModelShutdown();
        SoundShutdown();
        CallTraceEnable(false);
        MissionStateReset();
        UiWorld::TearDown();
        DownloadSetMode(0);
        FileCliDestroy();
        DownloadArchiveShutdown();
        DownloadEnable(0);
        DownloadTestSetProgress(FILECLI_STATE_LOOKUP, nullptr);
        PlatformProgramPathSet(nullptr);
        file_test::WaitClosed(m_path);
    }

    // The interface with the log-in record `info`; the game frame in m_game.
    void Start(const ClientLoginInfo &info = {}) {
        ASSERT_EQ(UiStartup(&info), 1u);
        m_started = true;
        UiCreateRoot();
        m_root = UiTestGetRoot();
        ASSERT_NE(m_root, 0u);
        m_game = FrameGetChild(m_root, UI_ROOT_CHILD_GAME);
        ASSERT_NE(m_game, 0u);
    }

    // The child of the game frame with the code, 0 when absent or going.
    FrameId Child(i32 code) const {
        const FrameId child = FrameGetChild(m_game, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    // The codes of the game frame's children, lowest first.
    std::string Children() const {
        std::string codes;
        for (i32 code = 0; code < CONTROL_GAME_CHILDREN; ++code)
            if (Child(code))
                codes += (codes.empty() ? "" : " ") + std::to_string(code);
        return codes;
    }
    // The call trace since the last call, and a fresh start.
    static std::string Trace() {
        CArray<char> trace;
        CallTraceGet(&trace);
        CallTraceEnable(false);
        CallTraceEnable(true);
        return trace.Count() ? std::string(trace.m_data) : std::string();
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    bool m_started = false;
    FrameId m_root = 0;
    FrameId m_game = 0;
};
