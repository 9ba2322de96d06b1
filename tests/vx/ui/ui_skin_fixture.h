// Frames for the interface's skins: the frame system on the software device
// over a data archive that holds the asset pack's skin art and the sample
// font, so skinned controls can be drawn, measured and pictured.
//
//   class MySkins : public UiSkinFixture {};
//   TEST_F(MySkins, Something) { FrameId f = Create(0, UiCtlBtnProc, u"OK"); ... }
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/rtl/file.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/framecache.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frametick.h"
#include "engine/frame/frametimer.h"
#include "engine/text/text.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/ctl_fixture.h"
#include "tests/support/sample_font.h"
#include "tests/support/assetpack_cache.h"
#include "tools/assetpack/assetpack_archive.h"
#include "vx/composite/compositetexture.h"

namespace ui_skin {

constexpr u32 W = 480, H = 360;
constexpr u32 FONT_HEIGHT = 12;
constexpr u32 FONT_RANGE_COUNT = 2;
constexpr u32 FONT_FILES[FONT_RANGE_COUNT] = {0x600, 0x602};
constexpr FrameCharRange FONT_RANGES[FONT_RANGE_COUNT] = {{0x21, 0x7E}, {0xA0, 0xFF}};

class UiSkinFixture : public FrameFixture {
protected:
    // The usual screen, or one of its own for what is laid out for more room.
    explicit UiSkinFixture(u32 width = W, u32 height = H)
        : FrameFixture(FRAME_FIXTURE_SOFTWARE, width, height), m_screenW(width), m_screenH(height) {}

    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        ASSERT_TRUE(assetpack_cache::CopyArchive(m_dir.Host("Vx.dat")));
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        FrameFixture::SetUp();
        IFrameSetScreenSize(m_screenW, m_screenH);
        StoreFont();
        // Coded texts wait for string files that never come; tests hand
        // their decoded texts over with Arrive.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
    }
    // A decoded text arriving at a frame for one of its decodes.
    static void Arrive(FrameId f, u32 tag, const char16_t *text) {
        FrameMsgTextReady ready = {tag, text};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    void TearDown() override {
        IFrameSetScreenSize(1024, 768);
        FrameFixture::TearDown();
        // Emblem textures the interface painted stay cached until the
        // composites let them go; their files are this test's archive's.
        CompositeTextureCacheFlush();
        IFrameFontClearRegistrations();
        PropContextSet(nullptr);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    // The sample font at 12 pixels for every font id; text styles 0 to 31
    // white.
    void StoreFont() {
        char16_t names[FONT_RANGE_COUNT][ARCHIVE_FILE_NAME_CHARS];
        const char16_t *pointers[FONT_RANGE_COUNT];
        for (u32 r = 0; r < FONT_RANGE_COUNT; ++r) {
            const fontw::Bytes file =
                fontw::SampleRangeFile(FONT_RANGES[r].first, FONT_RANGES[r].last + 1, FONT_HEIGHT);
            ASSERT_FALSE(file.empty());
            HFile out = FileOpenById(FONT_FILES[r], FILE_OPEN_WRITE, nullptr);
            ASSERT_NE(out, nullptr);
            ASSERT_TRUE(FileWrite(out, file.data(), (u32)file.size()));
            FileClose(out);
            FormatArchiveFileId(FONT_FILES[r], names[r]);
            pointers[r] = names[r];
        }
        IFrameFontClearRegistrations();
        for (u32 id = 0; id < 8; ++id)
            FrameRegisterFont(0, 0, id, 0, {FONT_HEIGHT + 2, FONT_HEIGHT}, FONT_RANGE_COUNT, pointers, FONT_RANGES);
        for (u32 style = 0; style < 32; ++style)
            FrameRegisterTextStyle(style, 0, 0, 0xFFFFFFFF, u"Body");
    }

    // A frame of the root at {x, y} of size {w, h} (screen units, y up).
    FrameId Create(FrameId parent, u32 styles, FrameProc proc, const void *param, const MathRect &r,
                   i32 code = 1) {
        FrameId f = FrameCreate(parent, styles, code, proc, (void *)param, nullptr);
        FrameSetRectEx(f, {r.x0, r.y0}, {r.x1, r.y1}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return f;
    }

    // Lets posted work run and draws a frame.
    void Settle() {
        Pass(0);
        Frame();
        Pass(0);
        Frame();
    }
    // One drawn frame over a dark screen; the picture read back when asked.
    void Frame(golden::Image *picture = nullptr) {
        IFrameLayoutPass();
        FrameContentUpdate(0);
        const u32 dark = 0xFF202830;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &dark);
        FrameCacheRender(0);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        if (picture) {
            picture->width = W;
            picture->height = H;
            picture->argb.assign(W * H, 0);
            const u32 size[2] = {W, H};
            EXPECT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, picture->argb.data()));
        }
        GrDeviceEndFrame(m_device);
    }
    void Mouse(u32 eventId, u32 button, float x, float y, u32 buttons) {
        FrameTestRaiseMouse(eventId, button, x / W, y / H, buttons);
    }
    void MoveTo(FrameId f) {
        MathRect r = CtlFrameRect(f);
        Mouse(EVENT_MOUSE_MOVE, 0, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0);
    }

    // The client insets a frame answers (left, bottom, right, top).
    // The models a layer of the frame holds now.
    static u32 LayerModels(FrameId f, u32 layer) {
        CArray<HGrModel> batch;
        FrameContentGatherLayer(IFrameFromId(f), layer, &batch);
        return batch.Count();
    }
    static MathRect Insets(FrameId f) {
        MathRect r;
        FrameGetClientInsets(&r, f);
        return r;
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    u32 m_screenW, m_screenH;
};

} // namespace ui_skin
