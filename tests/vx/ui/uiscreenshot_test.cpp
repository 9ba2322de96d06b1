// Screenshots: the file numbering with its reuse past 999, a picture of a
// headless frame saved as JPEG and decoded back, the bitmap fall-back (the
// "bmp" switch, and a JPEG that cannot be written), the failure report in
// the chat, and the two steps restoring what they change.
#include "base/os/win32/install/ininstall.h"
#include "base/rtl/str.h"
#include "engine/map/map.h"
#include "engine/model/modelswitch.h"
#include "engine/text/text.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "engine/gr/grimage/grimage.h"
#include "tests/engine/frame/frame_content_fixture.h"
#include "tests/support/chat_posts.h"
#include "tests/support/scoped_env.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avshadow.h"
#include "vx/param/param.h"
#include "vx/ui/uiscreenshot.h"

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace uiscreenshot_test {

namespace {

// Each UTF-16 unit is cut down to one char, so only ASCII text comes through unchanged.
// Backslashes become slashes, so the result can go straight to std::filesystem; the same swap
// happens to chat text read through LastChat.
std::string Narrow(const char16_t *text) {
    std::string out;
    for (; *text; ++text)
        out += *text == u'\\' ? '/' : (char)*text;
    return out;
}

// The "Screens" folder of the user data folder, as a host path.
std::string ScreensFolder() {
    char16_t userData[PATH_MAX_CHARS];
    InInstallGetUserDataPath(userData, PATH_MAX_CHARS);
    return Narrow(userData) + "/Screens";
}

// The next screenshot's file name, "" when there is none.
std::string NextName() {
    char16_t path[PATH_MAX_CHARS];
    // A zero return means no path was made, and the buffer is then left unread.
    if (!UiScreenshotMakePath(PATH_MAX_CHARS, path))
        return "";
    return Narrow(PathGetFileName(path));
}

// The content does not matter, only that a regular file exists. An ofstream makes no parent
// folders and fails silently here, so the folder must exist before the call.
void Touch(const std::string &path) {
    std::ofstream(path) << "x";
}

class UiScreenshotPathTest : public testing::Test {
protected:
    // m_docs has to stay declared ahead of m_env: members are initialised in declaration order,
    // and m_env takes its value from m_docs.host.
    file_test::TempDir m_docs;
    ScopedEnv m_env{"XDG_DOCUMENTS_DIR", m_docs.host};
};

TEST_F(UiScreenshotPathTest, NumbersFollowTheHighestAndPast999TakeTheLowestFree) {
    // `files` become regular files and `folders` become directories, both directly inside the
    // "Screens" folder, before the name in `next` is expected.
    struct Row {
        const char *what;
        std::vector<std::string> files, folders;
        std::string next;
    };
    // With 7 and 3 in use the answer is 8, not the gap at 1. Once 999 is in use there is no higher
    // three-digit number, so the search starts from the bottom: 999 and 3 taken gives 1, and 999,
    // 1 and 3 taken gives 2. A fourth digit, another prefix or a four-letter extension keeps a
    // name out of the count.
    const Row rows[] = {
        {"empty", {}, {}, "vx001.jpg"},
        {"after the highest, any extension", {"vx007.jpg", "vx003.bmp"}, {}, "vx008.jpg"},
        {"other extensions count", {"vx002.jpg", "vx041.png"}, {}, "vx042.jpg"},
        {"past 999: the lowest free", {"vx999.jpg", "vx003.jpg"}, {}, "vx001.jpg"},
        {"past 999: 1 used, 2 free", {"vx999.jpg", "vx001.jpg", "vx003.bmp"}, {}, "vx002.jpg"},
        {"names that do not match", {"vx1234.jpg", "ax500.jpg", "vx600.jpeg", "notes.txt"}, {}, "vx001.jpg"},
        {"folders do not count", {"vx004.jpg"}, {"vx700.jpg"}, "vx005.jpg"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one temporary folder, so a vx999.jpg left by an earlier row would change
        // the next answer. remove_all accepts a path that does not exist, which covers the first
        // row.
        std::filesystem::remove_all(ScreensFolder());
        std::filesystem::create_directories(ScreensFolder());
        for (const std::string &name : row.files)
            Touch(ScreensFolder() + "/" + name);
        for (const std::string &name : row.folders)
            std::filesystem::create_directory(ScreensFolder() + "/" + name);
        EXPECT_EQ(NextName(), row.next);
    }
}

TEST_F(UiScreenshotPathTest, TheFolderIsMadeAndEveryNumberInUseGivesNone) {
    // Nothing exists yet: the user data folder and "Screens" are made.
    EXPECT_EQ(NextName(), "vx001.jpg");
    EXPECT_TRUE(std::filesystem::is_directory(ScreensFolder()));

    char name[16];
    // The names run from vx001.jpg to vx999.jpg, nine characters and a terminator, which fit the
    // 16-byte buffer.
    for (u32 i = 1; i <= 999; ++i) {
        std::snprintf(name, sizeof(name), "vx%03u.jpg", i);
        Touch(ScreensFolder() + "/" + name);
    }
    EXPECT_EQ(NextName(), "");
    // Freeing a number in the middle shows that the whole range is searched: 999 is still the
    // highest in use, and 512 is now the lowest free.
    std::filesystem::remove(ScreensFolder() + "/vx512.jpg");
    EXPECT_EQ(NextName(), "vx512.jpg");

    // A path that does not fit the caller's buffer is no path.
    char16_t small[8];
    // Number 512 is still free at this point, so the zero comes from the buffer and not from a
    // full folder. "vx512.jpg" alone has nine characters, more than the eight units offered.
    EXPECT_EQ(UiScreenshotMakePath(arrsize(small), small), 0u);

    // A file where the folder should be.
    std::filesystem::remove_all(ScreensFolder());
    // The folder has to be removed first, as the file takes over its exact name; the directory can
    // then be neither found nor created.
    Touch(ScreensFolder());
    EXPECT_EQ(NextName(), "");
}

// --- The two steps on a headless frame ---------------------------------------------

struct DecodeError {
    // Must stay the first member: the error callback receives a pointer to `mgr` and casts it to
    // DecodeError to reach `jump`.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Decodes a JPEG file with libjpeg into packed RGB; false when it is rejected.
bool DecodeJpeg(const file_test::Bytes &data, std::vector<u8> *rgb, u32 *width, u32 *height) {
    jpeg_decompress_struct cinfo;
    DecodeError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // libjpeg does not expect error_exit to return, and its default version ends the process.
    // Jumping back to the setjmp below turns a bad file into a plain false.
    err.mgr.error_exit = [](j_common_ptr info) { longjmp(((DecodeError *)info->err)->jump, 1); };
    // Keeps libjpeg's messages out of the test output.
    err.mgr.output_message = [](j_common_ptr) {};
    // The jump target must be set before the first libjpeg call that can fail. setjmp gives 0 on
    // the way in and 1 when the callback jumps back, which is where the decoder's memory is
    // released.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    // The source reads from the caller's buffer without copying it, so `data` must outlive the
    // decoding. An empty buffer is an error to libjpeg and ends in false.
    jpeg_mem_src(&cinfo, data.data(), (unsigned long)data.size());
    jpeg_read_header(&cinfo, TRUE);
    // Belongs between the header and the start: reading the header sets the default output colour
    // space, and starting the decoder fixes it.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *width = cinfo.output_width;
    *height = cinfo.output_height;
    // Rows are packed without padding, three bytes a pixel, so a 64 x 48 picture takes 9216 bytes.
    rgb->assign((size_t)*width * *height * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline moves on with each line read, so the target row is worked out afresh on
        // every turn.
        JSAMPROW row = rgb->data() + (size_t)cinfo.output_scanline * *width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Valid because the loop has consumed every scanline; finishing earlier would raise a libjpeg
    // error.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The seam between the two colours lies at x = 32, a multiple of both 8 and 16, so it falls on a
// JPEG block edge.
constexpr u32 W = 64, H = 48;
constexpr u32 LEFT_COLOR = 0xFFD02020, RIGHT_COLOR = 0xFF2040C0;

// Whether the pixel's RGB is within `tolerance` of the colour on each channel.
bool Near(const u8 *rgb, u32 color, int tolerance) {
    // The colour is 0xAARRGGBB and its alpha is ignored. 0xFFD02020 gives 208, 32, 32, so with a
    // tolerance of 12 a red value from 196 to 220 passes.
    const int expected[3] = {(int)((color >> 16) & 0xFF), (int)((color >> 8) & 0xFF), (int)(color & 0xFF)};
    for (int c = 0; c < 3; ++c)
        if (std::abs(rgb[c] - expected[c]) > tolerance)
            return false;
    return true;
}

// Runs the two screenshot steps around a frame drawn on the software device. SetUp brings the
// window to W x H, resets the shared settings that the steps change, and paints one colour on each
// half; the tests then prepare, draw, take and end the frame, in that order.
class UiScreenshotFrameTest : public FrameContentFixture {
protected:
    UiScreenshotFrameTest() : FrameContentFixture(FRAME_FIXTURE_SOFTWARE, W, H) {}

    void SetUp() override {
        FrameContentFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so it has to be checked
        // before m_device is used.
        if (HasFatalFailure())
            return;
        // The headless window's client area takes the whole size, and the
        // frames hear of it.
        WindowControlSetScreenSize((int)W * 2, (int)H * 2);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, W);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, H);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        MathVec2 screen, expected;
        float pixel;
        // The expected size comes from the frame code's own calculation, as frame units depend on
        // the interface scale and need not equal pixels.
        IFrameComputeScreenSize(W, H, FrameGetUiScale(), &expected, &pixel);
        // The new size reaches the frames through passes. The limit of eight makes a lost resize
        // fail at the check below instead of looping forever.
        for (u32 i = 0; i < 8; ++i) {
            FrameGetScreenSize(&screen);
            if (screen.x == expected.x && screen.y == expected.y)
                break;
            Pass(0);
        }
        ASSERT_EQ(screen.x, expected.x) << "the window's size never reached the frames";
        // These settings outlive a single test, so each one starts from a known state. The first
        // test relies on it: shadows must return to 2, and the apply count must read 1 and then 2.
        MapDestroy();
        IMapResetPrefs();
        ManagerResetHideCounter();
        AvShadowSetQuality(2);
        IModelResetSwitches();
        m_chat.Start();
        ParamSetFlag(PARAM_FLAG_BMP, 0);
        // Two colours side by side over the whole screen.
        m_left = SolidArt(LEFT_COLOR, "left.tga");
        m_right = SolidArt(RIGHT_COLOR, "right.tga");
        m_ownBackground = true;
        // The callback hands out the c_str() of m_left and m_right on every paint, so the paths
        // are members and not locals. The two rectangles meet at half the width, leaving no gap
        // for the background.
        m_onPaint = [this](FrameId id, const FrameMsgPaint &p) {
            const float left[4] = {0, 0, p.width / 2, p.height}, right[4] = {p.width / 2, 0, p.width, p.height};
            FrameAddArt(id, left, m_left.c_str(), {8, 8}, {0, 0}, {8, 8}, GR_TEXOP_BLEND, 0, 1, nullptr);
            FrameAddArt(id, right, m_right.c_str(), {8, 8}, {0, 0}, {8, 8}, GR_TEXOP_BLEND, 0, 1, nullptr);
        };
        Create(0, 0, {0, 0, screen.x, screen.y});
    }
    void TearDown() override {
        // A test that stops early on an ASSERT can leave the switch on, so it is cleared here as
        // well.
        ParamSetFlag(PARAM_FLAG_BMP, 0);
        m_chat.Stop();
        FrameContentFixture::TearDown();
    }

    // An 8 x 8 art file of one colour.
    std::u16string SolidArt(u32 color, const char *name) {
        const ImgDims dims = {8, 8};
        // One level is allocated, so bits[0] holds all 64 pixels. The buffer is freed here once
        // the file is written, and the caller gets just the path.
        void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        for (u32 i = 0; i < 64; ++i)
            ((u32 *)bits[0])[i] = color;
        std::u16string path = m_art.Path(name);
        // EXPECT is used because an ASSERT cannot appear in a function that returns a value.
        EXPECT_EQ(GrImageSaveToFile(path.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, dims, 1), 1u);
        GrImageFree(bits);
        return path;
    }

    // The frame drawn between the two steps, as the game draws it.
    void DrawFrame() {
        Draw();
        // Opaque black differs clearly from both colours, so a half that was not painted fails the
        // colour checks.
        const u32 black = 0xFF000000;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &black);
        FrameCacheRender(1 / 60.0f);
        ASSERT_TRUE(GrDeviceFlush(m_device));
    }
    // The order matters: the raised detail and hidden interface must be in place before the frame
    // is drawn, and the picture is taken after the flush but before the frame ends.
    void Screenshot(u32 keepInterface) {
        UiScreenshotPrepare(keepInterface);
        DrawFrame();
        UiScreenshotTake();
        GrDeviceEndFrame(m_device);
    }
    // The chat line last posted, decoded to its parameter text.
    static std::string LastChat(u32 *channel) {
        const ChatPosts::Post last = ChatPosts::Last();
        *channel = last.channel;
        return Narrow(last.text.c_str());
    }

    ChatPosts m_chat;
    file_test::TempDir m_docs;
    ScopedEnv m_env{"XDG_DOCUMENTS_DIR", m_docs.host};
    file_test::TempDir m_art;
    std::u16string m_left, m_right;
};

TEST_F(UiScreenshotFrameTest, TheFrameIsSavedAsAJpegThatDecodesBackAndEverythingIsRestored) {
    // The two modes get different values, 2 and 1, so a restore that mixed them up would show.
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL, 2);
    GrDeviceSetMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL, 1);
    MapSetPref(MAP_PREF_REFLECTIONS, 0);

    // First step: detail up, interface away; a second key press changes nothing.
    UiScreenshotPrepare(0);
    // Preparing again, with either argument, must not hide the interface twice or apply the
    // settings twice. The checks after the picture also show that the raised values were not saved
    // over the original ones.
    for (u32 keep : {0u, 1u}) {
        UiScreenshotPrepare(keep);
        EXPECT_TRUE(UiScreenshotIsPrepared());
        // Hiding counts downwards, so a counter of -1 reads as 1 after the sign change.
        EXPECT_EQ((u32)-ManagerGetHideCounter(), 1u);
        EXPECT_EQ(IModelGetSuppressImpostorsCount(), 1);
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 3u);
        EXPECT_EQ(MapGetPref(MAP_PREF_TERRAIN_QUALITY), 3u);
        EXPECT_EQ(AvPrefsGet(AV_PREF_SHADOWS), 3u);
        // Texture detail runs the other way: its raised value is 0, where the map and shadow
        // settings go to 3.
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL), 0u);
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL), 0u);
        EXPECT_EQ(IMapGetPrefsApplyCount(), 1u);
    }
    DrawFrame();
    UiScreenshotTake();
    GrDeviceEndFrame(m_device);

    EXPECT_FALSE(UiScreenshotIsPrepared());
    EXPECT_EQ((u32)-ManagerGetHideCounter(), 0u);
    EXPECT_EQ(IModelGetSuppressImpostorsCount(), 0);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 0u);
    EXPECT_EQ(MapGetPref(MAP_PREF_TERRAIN_QUALITY), 2u);
    EXPECT_EQ(AvPrefsGet(AV_PREF_SHADOWS), 2u);
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_DETAIL), 2u);
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_DETAIL), 1u);
    // One apply for raising the settings and one for restoring them.
    EXPECT_EQ(IMapGetPrefsApplyCount(), 2u);

    const std::string file = ScreensFolder() + "/vx001.jpg";
    std::vector<u8> rgb;
    u32 width = 0, height = 0;
    // The pixel checks index into `rgb`, so a failed decode or a wrong size must stop the test
    // here.
    ASSERT_TRUE(DecodeJpeg(file_test::ReadHost(file), &rgb, &width, &height)) << file;
    ASSERT_EQ(width, W);
    ASSERT_EQ(height, H);
    // Away from the seam, each half keeps its colour within the JPEG's loss.
    for (u32 y : {4u, H / 2, H - 5}) {
        // Rows 4, 24 and 43 are sampled at columns 8 and 55, far from the seam at 32. For y = 4
        // the first index is (4 * 64 + 8) * 3 = 792.
        EXPECT_TRUE(Near(&rgb[((size_t)y * W + 8) * 3], LEFT_COLOR, 12)) << y;
        EXPECT_TRUE(Near(&rgb[((size_t)y * W + W - 9) * 3], RIGHT_COLOR, 12)) << y;
    }
    u32 channel = 0;
    EXPECT_EQ(ChatPosts::Count(), 1u);
    EXPECT_NE(LastChat(&channel).find("vx001.jpg"), std::string::npos);
    EXPECT_EQ(channel, UI_SCREENSHOT_CHAT_CHANNEL);

    // The next one takes the next number.
    Screenshot(1);
    // vx001.jpg is on disk by now, so the highest number is 1. This also shows that the steps can
    // be run again after a completed picture.
    EXPECT_TRUE(std::filesystem::exists(ScreensFolder() + "/vx002.jpg"));
}

TEST_F(UiScreenshotFrameTest, TheBmpSwitchOrAFailedJpegGivesABitmapUnderTheSameNumber) {
    struct Row {
        const char *what;
        bool bmpSwitch;
        bool blockJpeg; // a folder named as the JPEG file: the JPEG cannot be written
        std::string bitmap;
    };
    // The order matters: the first row leaves vx001.bmp behind, which is why the second gets
    // number 2.
    const Row rows[] = {
        {"the bmp switch", true, false, "vx001.bmp"},
        {"a failed JPEG write", false, true, "vx002.bmp"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ParamSetFlag(PARAM_FLAG_BMP, row.bmpSwitch);
        // The first five characters of "vx002.bmp" are the prefix and number, giving "vx002.jpg".
        const std::string jpeg = ScreensFolder() + "/" + row.bitmap.substr(0, 5) + ".jpg";
        // Folders do not count in the numbering, so this one blocks the JPEG without moving the
        // number on to 3.
        if (row.blockJpeg)
            std::filesystem::create_directories(jpeg);
        Screenshot(1);
        // Holds for both rows: the first has nothing under that name, the second has a folder.
        EXPECT_EQ(std::filesystem::is_regular_file(jpeg), false);
        const file_test::Bytes bytes = file_test::ReadHost(ScreensFolder() + "/" + row.bitmap);
        void **bits = nullptr;
        u32 format = 0;
        ImgDims dims = {};
        ASSERT_EQ(GrImageLoadFromMemory((u32)bytes.size(), bytes.data(), &bits, nullptr, &format, &dims, nullptr), 1u);
        EXPECT_EQ(dims.x, W);
        EXPECT_EQ(dims.y, H);
        std::vector<u32> argb((size_t)W * H);
        void *argbBits[1] = {argb.data()};
        // The loader reports the format it found, so the pixels are converted to ARGB before they
        // are compared.
        GrImageBlt(argbBits, nullptr, GR_FORMAT_ARGB8888, bits, nullptr, format, dims, 1, 0);
        GrImageFree(bits);
        // Lossless: the exact colours, top row first.
        EXPECT_EQ(argb[0] | 0xFF000000, LEFT_COLOR);
        // Setting the alpha bits on the result leaves only red, green and blue to compare. Index W
        // - 1 is 63, the last pixel of the top row.
        EXPECT_EQ(argb[W - 1] | 0xFF000000, RIGHT_COLOR);
        u32 channel = 0;
        EXPECT_NE(LastChat(&channel).find(row.bitmap), std::string::npos);
    }
}

TEST_F(UiScreenshotFrameTest, NoFolderReportsTheFailureInTheChatAndStillRestores) {
    char16_t userData[PATH_MAX_CHARS];
    InInstallGetUserDataPath(userData, PATH_MAX_CHARS);
    // Touch makes no parent folders, so the user data folder must exist before the blocking file
    // can be placed in it.
    std::filesystem::create_directories(Narrow(userData));
    Touch(ScreensFolder()); // a file where the folder should be

    // Called with 0 so that the interface really is hidden; the checks below then show that a
    // failed save brings it back too.
    Screenshot(0);
    u32 channel = 0;
    std::string chat = LastChat(&channel);
    EXPECT_EQ(ChatPosts::Count(), 1u);
    EXPECT_EQ(chat, Narrow(TextEncodeId(UI_SCREENSHOT_TEXT_FAILED)));
    EXPECT_EQ(channel, UI_SCREENSHOT_CHAT_CHANNEL);
    EXPECT_FALSE(UiScreenshotIsPrepared());
    EXPECT_EQ((u32)-ManagerGetHideCounter(), 0u);
    EXPECT_EQ(IModelGetSuppressImpostorsCount(), 0);
}

} // namespace

} // namespace uiscreenshot_test
