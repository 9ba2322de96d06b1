// The download splash: its texts and the connecting animation's timing, and
// whole runs against the file client's stand-in on the manual clock.
#include "tests/vx/download/download_fixture.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crypt/cpted25519.h"
#include "base/os/win32/ospatch.h"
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

// A program image from the server (a newer program id) goes to the
// self-update only when it carries a valid signature: an unsigned one is
// refused, nothing is written beside the program, and the start goes on to
// the first data files; a signed one is written beside the program and
// started (here a small script that notes that it ran).
TEST_F(SplashTest, ProgramImageIsAppliedOnlyWhenSigned) {
    const u32 newer = ConstManifestGetBuild() + 1;
    auto store = [&](const std::string &bytes) {
        HFile file = FileOpenById(newer, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        FileClose(file);
    };
    auto readHost = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string program = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\nexit 0\n";
    std::ofstream(dir.Host("Vx"), std::ios::binary) << program;
    chmod(dir.Host("Vx").c_str(), 0755);
    const u8 seed[32] = {7, 1, 7, 1};
    u8 key[32];
    Ed25519PublicKey(key, seed);
    OsPatchSetPublicKey(key);
    FileCliStandinSetProgramFileId(newer);
    FileCliStandinSetTaskState(FILECLI_STATE_COMPLETE);
    Feed(FILECLI_STATE_CONNECTED, 0, 0, 0, 0);

    store(program + std::string(OSPATCH_TRAILER_BYTES, 'z'));
    EXPECT_EQ(DownloadRunSplash(0, 0, 0, 0), 1u);
    EXPECT_EQ(Calls(2), 1u);
    EXPECT_EQ(Calls(1), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.Host("Vx.tmp")));
    DownloadSplashDestroy();

    CArray<u8> image;
    OsPatchSignImage(&image, program.data(), (u32)program.size(), seed);
    std::string signedImage((const char *)image.m_data, image.Count());
    store(signedImage);
    // The hand-over ends the process: it runs in a child of its own (which
    // runs this test in a folder of its own), and the child checks what was
    // written and started.
    EXPECT_EXIT(
        {
            u32 result = DownloadRunSplash(0, 0, 0, 0);
            bool written = readHost(dir.Host("Vx.tmp")) == signedImage;
            for (int waited = 0; waited < 600000 && !std::filesystem::exists(dir.Host("ran.txt")); waited += 10)
                usleep(10000);
            bool ran = std::filesystem::exists(dir.Host("ran.txt"));
            fprintf(stderr, "result %u written %d ran %d\n", result, written, ran);
            _exit(result == 0 && written && ran ? 0 : 1);
        },
        testing::ExitedWithCode(0), "result 0 written 1 ran 1");
    OsPatchSetPublicKey(nullptr);
}

} // namespace
