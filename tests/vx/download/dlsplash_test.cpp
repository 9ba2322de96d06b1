// The download splash: its texts and the connecting animation's timing
// (whole runs against the test peer are in dlstart_threads_test.cpp).
#include "tests/vx/download/download_fixture.h"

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

} // namespace
