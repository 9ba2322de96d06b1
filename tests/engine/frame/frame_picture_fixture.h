// Frames drawn on the software device at a window size of the test's choice
// and read back as pictures for the golden-frame harness: the test archive
// holding font range files (Latin letters, and synthetic boxes for the East
// Asian ranges), fonts and text styles registered for the UI, art files of
// our own in a temporary folder, and per-frame paint hooks.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/frame/frame.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grimage/grimage.h"
#include "platform/control/window_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/engine/frame/frame_content_fixture.h"
#include "tests/engine/frame/frame_font_fixture.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/font_writer.h"

namespace frame_picture_test {

// Text styles of the pictures.
enum : u32 {
    STYLE_BODY = 0,  // 12-pixel font, light grey
    STYLE_TITLE = 1, // 18-pixel font, gold
    STYLE_DARK = 2,  // 12-pixel font, near black
};

// The border art: 32 x 32 with 8-pixel corners and edges.
constexpr u32 BORDER_DIM = 32;
constexpr float BORDER_MARGIN = 8;

class FramePictureFixture : public FrameContentFixture {
protected:
    FramePictureFixture(u32 width, u32 height)
        : FrameContentFixture(FRAME_FIXTURE_SOFTWARE, width, height), m_width(width), m_height(height) {}

    void SetUp() override {
        FrameContentFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The window system's screen leaves room for the window's frame, so
        // that its client area gets the whole size; the frame system hears
        // of the size from the window.
        WindowControlSetScreenSize((int)m_width * 2, (int)m_height * 2);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, m_width);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, m_height);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        MathVec2 screen, expected;
        float pixel;
        IFrameComputeScreenSize(m_width, m_height, FrameGetUiScale(), &expected, &pixel);
        for (u32 i = 0; i < 8; ++i) {
            FrameGetScreenSize(&screen);
            if (screen.x == expected.x && screen.y == expected.y)
                break;
            Pass(0);
        }
        ASSERT_EQ(screen.x, expected.x) << "the window's size never reached the frames";
        ASSERT_EQ(screen.y, expected.y);
        // The archive is the process's default one, set outside the context.
        Leave();
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        Enter();
        IFrameFontClearRegistrations();
        RegisterFont(0, 12, 0x800);
        RegisterFont(1, 18, 0x810);
        FrameRegisterTextStyle(STYLE_BODY, 0, 0, 0xFFE0E0E0, u"Body");
        FrameRegisterTextStyle(STYLE_TITLE, 1, 0, 0xFFFFD070, u"Title");
        FrameRegisterTextStyle(STYLE_DARK, 0, 0, 0xFF181818, u"Dark");
        WriteBorderArt();
        m_ownBackground = true; // frames draw only what their paint hooks add
        m_onPaint = [this](FrameId id, const FrameMsgPaint &paint) {
            auto it = m_painters.find(id);
            if (it != m_painters.end())
                it->second(id, paint);
        };
    }
    void TearDown() override {
        m_painters.clear();
        FrameContentFixture::TearDown(); // empties the art cache too
        IFrameFontClearRegistrations();
        ArchiveSetDefault(nullptr);
        if (m_archive)
            ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    // One font id on the test files of its pixel height, every test range
    // in a file of its own.
    void RegisterFont(u32 fontId, u32 height, u32 firstFile) {
        std::vector<std::u16string> names;
        std::vector<FrameCharRange> ranges;
        for (u32 r = 0; r < std::size(frame_font_test::TEST_RANGES); ++r) {
            const frame_font_test::TestRange range = frame_font_test::TEST_RANGES[r];
            const fontw::Bytes bytes = fontw::RangeFile(range.first, range.last + 1, height);
            HFile out = FileOpenById(firstFile + r, FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(out, nullptr);
            ASSERT_TRUE(FileWrite(out, bytes.data(), (u32)bytes.size()));
            FileClose(out);
            names.push_back(frame_font_test::ArchiveName(firstFile + r));
            ranges.push_back({range.first, range.last});
        }
        std::vector<const char16_t *> pointers;
        for (const std::u16string &name : names)
            pointers.push_back(name.c_str());
        FrameRegisterFont(0, 0, fontId, 0, {height + 2, height}, (u32)names.size(), pointers.data(), ranges.data());
    }

    // A dark outline, a gold band and a brown inner line around a
    // translucent blue middle; a pale diamond in each corner.
    void WriteBorderArt() {
        const ImgDims dims = {BORDER_DIM, BORDER_DIM};
        void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        for (u32 y = 0; y < BORDER_DIM; ++y) {
            for (u32 x = 0; x < BORDER_DIM; ++x) {
                const u32 d = std::min(std::min(x, y), std::min(BORDER_DIM - 1 - x, BORDER_DIM - 1 - y));
                const u32 cx = x < 8 ? x : BORDER_DIM - 1 - x, cy = y < 8 ? y : BORDER_DIM - 1 - y;
                const bool corner = cx < 8 && cy < 8;
                const u32 diamond = (cx > 4 ? cx - 4 : 4 - cx) + (cy > 4 ? cy - 4 : 4 - cy);
                u32 c = d == 0 ? 0xFF101018 : d <= 2 ? 0xFFC8A050 : d == 3 ? 0xFF604020 : 0xE0203048;
                if (corner && diamond <= 1)
                    c = 0xFFFFE0A0;
                ((u32 *)bits[0])[y * BORDER_DIM + x] = c;
            }
        }
        m_border = m_dir.Path("border.tga");
        ASSERT_EQ(GrImageSaveToFile(m_border.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, dims, 1), 1u);
        GrImageFree(bits);
    }

    // A frame under the parent (0: the root) with its upper left corner
    // `left` and `top` units from the parent's client area's upper left.
    FrameId Place(FrameId parent, u32 styles, float left, float top, float width, float height) {
        MathRect client;
        if (parent) {
            IFrameLayoutPass(); // the parent's rectangles
            FrameGetClientRect(&client, parent);
        } else {
            MathVec2 screen;
            FrameGetScreenSize(&screen);
            client = {0, 0, screen.x, screen.y};
        }
        const float clientHeight = client.y1 - client.y0;
        return Create(parent, styles, {left, clientHeight - top - height, left + width, clientHeight - top});
    }

    // The frame's paint hook (replaces an earlier one).
    void Paint(FrameId frame, std::function<void(FrameId, const FrameMsgPaint &)> painter) {
        m_painters[frame] = std::move(painter);
    }

    // Content a paint hook adds: art of our own, blended by its alpha, so
    // that translucent parts and fading frames show what lies below.
    void Fill(FrameId frame, const float rect[4], u32 color, u32 layer) {
        const std::u16string &art = SolidArt(color);
        FrameAddArt(frame, rect, art.c_str(), {8, 8}, {0, 0}, {8, 8}, GR_TEXOP_BLEND, 0, layer, nullptr);
    }
    void Border(FrameId frame, const float rect[4], u32 layer) const {
        const float margins[4] = {BORDER_MARGIN, BORDER_MARGIN, BORDER_MARGIN, BORDER_MARGIN};
        FrameAddArtStretched(frame, rect, margins, m_border.c_str(), {BORDER_DIM, BORDER_DIM}, GR_TEXOP_BLEND, 0,
                             layer, nullptr);
    }
    // An 8 x 8 art file of one colour, written on first use.
    const std::u16string &SolidArt(u32 color) {
        auto it = m_solid.find(color);
        if (it != m_solid.end())
            return it->second;
        const ImgDims dims = {8, 8};
        void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        for (u32 i = 0; i < 64; ++i)
            ((u32 *)bits[0])[i] = color;
        char name[32];
        std::snprintf(name, sizeof name, "solid%08X.tga", color);
        std::u16string path = m_dir.Path(name);
        EXPECT_EQ(GrImageSaveToFile(path.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, dims, 1), 1u);
        GrImageFree(bits);
        return m_solid[color] = path;
    }
    static void Text(FrameId frame, const std::u16string &text, const float rect[4], u32 align, u32 style) {
        FrameAddText(frame, text.c_str(), (u32)text.size(), rect, align, (i32)style, 0, 0, nullptr, nullptr,
                     FRAME_LAYER_TEXT);
    }

    // The screen as it is now, read back from the device.
    golden::Image Screen() {
        EXPECT_TRUE(GrDeviceFlush(m_device));
        golden::Image image;
        image.width = m_width;
        image.height = m_height;
        image.argb.resize((size_t)m_width * m_height);
        const u32 size[2] = {m_width, m_height};
        EXPECT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, image.argb.data()));
        return image;
    }

    // One drawn frame `seconds` after the last: layout and content passes
    // and the render cache over the clear colour, read back.
    golden::Image Picture(float seconds, u32 clearColor) {
        Draw(seconds);
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clearColor);
        FrameCacheRender(seconds);
        golden::Image image = Screen();
        GrDeviceEndFrame(m_device);
        return image;
    }

    u32 m_width;
    u32 m_height;
    file_test::TempDir m_dir;
    std::u16string m_path;
    std::u16string m_border;
    HArchive m_archive = nullptr;
    std::map<FrameId, std::function<void(FrameId, const FrameMsgPaint &)>> m_painters;
    std::map<u32, std::u16string> m_solid;
};

} // namespace frame_picture_test
