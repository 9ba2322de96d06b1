// A program folder of its own with an open data archive, the file client
// without tasks and the manual clock, for the front end, the splash and the
// archive windows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/control/platform_control.h"
#include "platform/control/sysinfo_control.h"
#include "platform/control/window_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "vx/download/dlarchive.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfront.h"
#include "vx/download/dlsplash.h"
#include "vx/main/client.h"

namespace download_test {

class DownloadWorld : public testing::Test {
protected:
    void SetUp() override {
        WindowControlReset();
        FileCliDestroy();
        ClientInstallSetup();
        PlatformProgramPathSet(dir.Host("Vx").c_str());
        PlatformClockManual(100000, 0);
        PlatformSleepManual(true);
        DownloadEnable(1);
        ASSERT_EQ(DownloadArchiveOpen(1), 1u);
        // Nothing requested: a status with every file done clears what an
        // earlier test left.
        Feed(FILECLI_STATE_COMPLETE, 0, 0, 0, 0);
        DownloadTrackStart(0, 0);
        GetStatus();
        DownloadTestSetProgress(FILECLI_STATE_LOOKUP, nullptr);
    }
    void TearDown() override {
        DownloadSplashDestroy();
        FileCliDestroy();
        DownloadArchiveShutdown();
        DownloadEnable(0);
        PlatformSleepManual(false);
        PlatformClockLive();
        DownloadTestSetProgress(FILECLI_STATE_LOOKUP, nullptr);
        PlatformProgramPathSet(nullptr);
        file_test::WaitClosed(dir.Path("Vx.dat"));
    }

    // Feeds the front end a file-client state and progress.
    static void Feed(EFileCliState state, u32 download, u32 bloat, u32 total, u32 bytes, u32 waiting = 0,
                     u32 currentBytes = 0, u32 currentSize = 0, u32 skipped = 0) {
        FileCliProgress p = {currentBytes, currentSize, download, skipped, bloat, total, bytes, waiting};
        DownloadTestSetProgress(state, &p);
    }
    struct Status {
        u32 word, percent, phase, bytes, rate, filesLeft;
    };
    static Status GetStatus() {
        Status s;
        DownloadGetStatus(&s.word, &s.percent, &s.phase, &s.bytes, &s.rate, &s.filesLeft);
        return s;
    }
    // The file client's tasks, in its order.
    static std::vector<FileCliTestTask> Tasks() {
        FileCliTestTask tasks[64];
        u32 count = std::min(FileCliTestGetTasks(tasks, 64), 64u);
        return std::vector<FileCliTestTask>(tasks, tasks + count);
    }

    file_test::TempDir dir;
};

} // namespace download_test
