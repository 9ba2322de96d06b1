// The download splash: its texts and the connecting animation's timing, and
// whole runs against the file client's stand-in on the manual clock.
#include "tests/vx/download/download_fixture.h"

#include "base/rtl/str.h"
#include "tests/support/scoped_env.h"
#include "vx/const/const.h"

using namespace download_test;

namespace {

std::string StatusText(u32 phase, u32 bytes, u32 rate) {
    char text[256];
    DownloadSplashStatusText(phase, bytes, rate, text, sizeof(text));
    return text;
}

std::string FilesText(u32 left) {
    char text[256];
    DownloadSplashFilesText(left, text, sizeof(text));
    return text;
}

// Kilobytes below 1,024,000 bytes, megabytes with a tenth from there; the
// rate rounds to whole kilobytes at 512 bytes.
TEST(DownloadSplashText, ProgressTextsFollowTheThresholds) {
    struct Row {
        u32 phase, bytes, rate;
        const char *text;
    } rows[] = {
        {0, 0, 0, "Connecting to Tollmere"},
        {2, 0, 511, "Downloading 0KB (0KB/sec)"},
        {2, 5000, 512, "Downloading 4KB (1KB/sec)"},
        {2, 1023999, 0, "Downloading 999KB (0KB/sec)"},
        {2, 1024000, 2048, "Downloading 1.0MB (2KB/sec)"},
        {2, 2150400, 0, "Downloading 2.1MB (0KB/sec)"},
        {3, 0, 0, "Decompressing"},
        {4, 0, 0, "Loading"},
        {5, 0, 0, "Download failed!"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(StatusText(row.phase, row.bytes, row.rate), row.text) << row.bytes;
    EXPECT_EQ(FilesText((u32)-1), "");
    EXPECT_EQ(FilesText(1), "1 file remaining");
    EXPECT_EQ(FilesText(0), "0 files remaining");
    EXPECT_EQ(FilesText(2), "2 files remaining");
}

// The bar jumps 32 steps at once, then slows down, and is full at 45,168 ms.
TEST(DownloadSplashAnimation, BarTimingFollowsTheGrowingSteps) {
    EXPECT_EQ(DownloadSplashAnimationPosition(0), 0u);
    EXPECT_EQ(DownloadSplashAnimationPosition(1), 33u);
    EXPECT_EQ(DownloadSplashAnimationPosition(45167), 4095u);
    EXPECT_EQ(DownloadSplashAnimationPosition(45168), 4096u);
    EXPECT_EQ(DownloadSplashAnimationPosition(100000), 4096u);
    u32 last = 0;
    u32 firstSecond = DownloadSplashAnimationPosition(1000);
    u32 lastSecond = 4096 - DownloadSplashAnimationPosition(44168);
    EXPECT_GT(firstSecond, lastSecond * 4); // slows down
    for (u32 t = 0; t <= 46000; t += 7) {
        u32 p = DownloadSplashAnimationPosition(t);
        EXPECT_GE(p, last);
        last = p;
    }
}

class SplashTest : public DownloadWorld {};

// A current program: no program request, the first manifest at priority 2,
// and the run ends once its task is complete.
TEST_F(SplashTest, CurrentProgramGoesStraightToTheFirstDataFiles) {
    FileCliStandinSetProgramFileId(ConstManifestGetBuild());
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 0, 0);
    FileCliStandinSetTaskState(FILECLI_STATE_COMPLETE);
    EXPECT_EQ(DownloadRunSplash(0, 0, 0, 0), 1u);
    EXPECT_EQ(Calls(2), 0u);
    ASSERT_EQ(Calls(1), 1u);
    FileCliStandinCall call = FileCliStandinCallGet(0);
    u32 count = 0;
    ConstManifestGet(0, &count);
    EXPECT_EQ(call.count, count);
    EXPECT_EQ(call.b, 2u);
    EXPECT_NE(DownloadSplashTestGetWindow(), nullptr); // stays until the initialiser closes it
    DownloadCloseSplash();
    EXPECT_EQ(DownloadSplashTestGetWindow(), nullptr);
}

// No server: the failure screen (answered at once without a display) and 0.
TEST_F(SplashTest, NoServerEndsTheRun) {
    Feed(FILECLI_STATE_CONNECT_FAILURE, 0, 0, 0, 0);
    EXPECT_EQ(DownloadRunSplash(0, 0, 0, 0), 0u);
    EXPECT_EQ(DownloadSplashTestGetWindow(), nullptr);
}

// The progress splash's texts come from the status: the bytes since the
// splash started tracking and the files still to store.
TEST_F(SplashTest, ProgressScreenShowsTheStatus) {
    FileCliStandinSetProgramFileId(ConstManifestGetBuild());
    FileCliStandinSetTaskState(FILECLI_STATE_COMPLETE);
    Feed(FILECLI_STATE_CONNECTED, 2, 1, 5, 1500000);
    EXPECT_EQ(DownloadRunSplash(0, 0, 0, 0), 1u);
    const char *status = DownloadSplashTestGetText(3);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(std::string(status), "Downloading 0KB (0KB/sec)");
    EXPECT_EQ(std::string(DownloadSplashTestGetText(4)), "4 files remaining");
}

// The update splash (asked for by the installation check) runs the
// connecting animation for at least 750 ms plus the logo's 500 ms, fetches
// the program image, and a program image that cannot be applied (here none
// was stored) ends the run on the install failure screen.
TEST_F(SplashTest, UpdateSplashFetchesTheProgramAndStopsWhenItCannotBeApplied) {
    ScopedEnv prefix("VX_INSTALL_PREFIX", dir.Host("prefix"));
    FileCliStandinSetProgramFileId(ConstManifestGetBuild());
    FileCliStandinSetTaskState(FILECLI_STATE_COMPLETE);
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 0, 0);
    EXPECT_EQ(DownloadRunSplash(1, 0, 0, 0), 0u);
    EXPECT_GE(PlatformSleptMs(), 1250u);
    EXPECT_EQ(Calls(2), 1u); // the program image was requested
    EXPECT_EQ(Calls(1), 0u); // and no data files
    EXPECT_EQ(DownloadSplashTestGetWindow(), nullptr);
}

} // namespace
