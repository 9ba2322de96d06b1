// Laid-out text drawn through the renderer's text models and the back end on
// the software device, with an orthographic view of frame units, read back
// from the screen.
#include "tests/engine/gr/dx9/dx9res_fixture.h"

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frametext.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grtrans.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/font_writer.h"

namespace {

constexpr u32 W = 32, H = 24;
constexpr u32 FONT_FILE = 0x600;

class FrameTextDraw : public Dx9ResDevice {
protected:
    void SetUp() override {
        Dx9ResDevice::SetUp();
        g_dx9Callbacks = m_saved;
        // The archive is the process's default one, set outside the device's
        // context.
        m_path = m_dir.Path("Vx.dat");
        PropContextSet(nullptr);
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        PropContextSet(m_prop);
        // An 8-pixel font of the test writer's bitmap letters.
        const fontw::Bytes file = fontw::RangeFile(0x21, 0x7F, 8);
        HFile out = FileOpenById(FONT_FILE, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        ASSERT_TRUE(FileWrite(out, file.data(), (u32)file.size()));
        FileClose(out);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(FONT_FILE, name);
        const char16_t *names[1] = {name};
        const FrameCharRange range = {0x21, 0x7E};
        IFrameFontClearRegistrations();
        FrameRegisterFont(0, 0, 0, 0, {8, 8}, 1, names, &range);
        FrameRegisterTextStyle(0, 0, 0, 0xFFFFFFFF, u"Body");
        m_font.color = 0xFFFFFFFF;
        FrameGetFont(0, &m_font.font, &m_font.height, nullptr);
        // One frame unit per pixel, y upwards from the lower left corner.
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, (float)W, (float)H}, 1.0f);
    }
    void TearDown() override {
        GrDeviceFlush(m_device);
        GrFontRelease(m_font.font);
        IFrameFontClearRegistrations();
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        PropContextSet(nullptr);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
        PropContextSet(m_prop);
        Dx9ResDevice::TearDown();
    }

    // Lays the text out, draws its models and reads the frame back: '#' for
    // a lit pixel, '.' for the black background.
    std::string Draw(const std::u16string &text, const MathRect &rect, u32 align) {
        FrameModelList models(FRAME_MODEL_LIST_GROWTH);
        IFrameTextLayout(m_font, 1.0f, text.c_str(), (u32)text.size(), rect, align, 0, 0, nullptr, &models);
        GrModelsSetFrustum(models.Count(), models.m_data);
        const u32 clear = 0xFF000000;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrDeviceDrawModels(m_device, models.Count(), models.m_data, 0);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        for (HGrModel model : models)
            GrModelRelease(model);
        std::vector<u32> pixels(W * H);
        const u32 size[2] = {W, H};
        EXPECT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        std::string picture;
        for (u32 y = 0; y < H; ++y) {
            for (u32 x = 0; x < W; ++x) {
                const u32 p = pixels[y * W + x];
                const u32 sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                picture += sum < 0x40 ? '.' : sum > 0x240 ? '#' : '+';
            }
            picture += '\n';
        }
        return picture;
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    FrameTextFont m_font = {};
};

TEST_F(FrameTextDraw, WrappedLinesLandOnTheirSnappedRectangles) {
    // "HI LIT" in a box 20 units wide, right-aligned: the blank breaks the
    // line and is swallowed; lines are 8 high, 2 apart, from the top edge at
    // 22 (screen row 2); each glyph has one blank row above it. The colour
    // comes from the style.
    const std::string picture = Draw(u"HI LIT", {2, 2, 22, 22}, FRAME_TEXT_RIGHT);
    const char *expected = "................................\n"
                           "................................\n"
                           "................................\n"
                           ".............#...#.###..........\n"
                           ".............#...#..#...........\n"
                           ".............#...#..#...........\n"
                           ".............#####..#...........\n"
                           ".............#...#..#...........\n"
                           ".............#...#..#...........\n"
                           ".............#...#.###..........\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           ".......#.....###.#####..........\n"
                           ".......#......#....#............\n"
                           ".......#......#....#............\n"
                           ".......#......#....#............\n"
                           ".......#......#....#............\n"
                           ".......#......#....#............\n"
                           ".......#####.###...#............\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n";
    EXPECT_EQ(picture, expected) << picture;
}

} // namespace
