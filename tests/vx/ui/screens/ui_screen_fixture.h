// Screens of the interface on the software device, over a test archive that
// the synthetic asset pack fills: art by file id, the sample
// font for every font id and text style, and string files made from the
// pack's texts. Frames are drawn as the client draws them and read back for
// comparison with reviewed golden pictures.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "engine/frame/framecache.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frametick.h"
#include "engine/frame/frametimer.h"
#include "engine/gr/grtex.h"
#include "engine/text/text.h"
#include "engine/text/textint.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/platform/d3d9/conformance/golden.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/sample_font.h"
#include "tests/vx/ui/download_feed.h"
#include "tests/support/assetpack_cache.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/strfile/strfile.h"

namespace ui_screen {

constexpr u32 W = 480, H = 360;
constexpr u32 FONT_HEIGHT = 12;
constexpr u32 FONT_RANGE_COUNT = 2;
constexpr u32 FONT_FILES[FONT_RANGE_COUNT] = {0x600, 0x602};
constexpr FrameCharRange FONT_RANGES[FONT_RANGE_COUNT] = {{0x21, 0x7E}, {0xA0, 0xFF}};

class ScreenFixture : public FrameFixture {
protected:
    // A screen of the usual size, or of its own for screens laid out for
    // more room.
    explicit ScreenFixture(u32 width = W, u32 height = H)
        : FrameFixture(FRAME_FIXTURE_SOFTWARE, width, height), m_screenW(width), m_screenH(height) {}

    void SetUp() override {
        // The client's own archive, opened as the program opens it, so that
        // the download front end's tracking works on it too.
        m_path = m_dir.Path("Vx.dat");
        ASSERT_TRUE(assetpack_cache::CopyArchive(m_dir.Host("Vx.dat")));
        download_feed::OpenArchive(m_dir);
        FrameFixture::SetUp();
        IFrameSetScreenSize(m_screenW, m_screenH);
        StoreFont();
        // The pack's English string files serve the current language.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        u32 files[assetpack::STRING_FILES_PER_LANGUAGE];
        for (u32 i = 0; i < assetpack::STRING_FILES_PER_LANGUAGE; ++i)
            files[i] = assetpack::STRING_FILE_ID_BASE + i;
        TextSetLanguageFiles(TextGetLanguage(), assetpack::STRING_FILES_PER_LANGUAGE, files);
    }
    void TearDown() override {
        IFrameSetScreenSize(1024, 768);
        FrameFixture::TearDown();
        IFrameFontClearRegistrations();
        PropContextSet(nullptr);
        download_feed::CloseArchive(m_dir);
    }

    // A string file of the texts' block holding only these texts (texts of
    // the pack in the same block are gone).
    static void WriteStringFile(u32 block, const std::map<u32, std::u16string> &texts) {
        strfile::FileBuilder file;
        for (const auto &[id, text] : texts) {
            ASSERT_EQ(id / TEXT_STRINGS_PER_FILE, block) << id;
            file.Set(id % TEXT_STRINGS_PER_FILE, {text, strfile::Kind::Plain});
        }
        ASSERT_TRUE(strfile::WriteToArchive(nullptr, assetpack::STRING_FILE_ID_BASE + block, file.Build()));
    }

    // The sample font at 12 pixels for every font id; every text style
    // light grey on it, style 8 white.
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
        for (u32 id = 0; id < 32; ++id)
            FrameRegisterFont(0, 0, id, 0, {FONT_HEIGHT + 2, FONT_HEIGHT}, FONT_RANGE_COUNT, pointers, FONT_RANGES);
        for (u32 style = 0; style < 32; ++style)
            FrameRegisterTextStyle(style, 0, 0, style == 8 ? 0xFFFFFFFF : 0xFFE0E0E0, nullptr);
    }

    // Frames until `done` holds and no string file is on its way (string
    // files are read on the file system's threads, so how many frames that
    // takes is the machine's business), then a few more for the layout the
    // last texts asked for. The event contexts do not run meanwhile: their
    // ticks would move the screens' clocks by however long the reading took.
    void SettleUntil(const std::function<bool()> &done) {
        const auto settled = [&] { return done() && !StringFilesOnTheirWay(); };
        for (u32 i = 0; i < 5000 && !settled(); ++i) {
            TextUpdate(100);
            TextBufferReleaseAll();
            Frame(0);
            if (!settled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(done()) << "the screen's texts never arrived";
        EXPECT_FALSE(StringFilesOnTheirWay()) << "string files still being read";
        for (u32 i = 0; i < 4; ++i) {
            TextUpdate(100);
            Frame(0);
        }
    }

    // Frames at 0 seconds until two in a row paint with no texture being
    // read. Art asks for its texture at its first paint, and whether the
    // read ends on the asking thread or on the file system's is the
    // machine's business; the first quiet frame paints what was asked for
    // before. Nothing moves meanwhile: the picture that follows depends on
    // which textures have arrived alone. The clock only ends a wait that
    // would never end.
    void FrameUntilTexturesArrive() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        for (u32 quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < giveUp;) {
            Frame(0);
            quiet = IGrTextureFileGetPendingCount() == 0 ? quiet + 1 : 0;
            if (quiet < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(IGrTextureFileGetPendingCount(), 0u) << "textures still being read";
    }

    // Whether a string file the texts wait for is still to be read: not yet
    // asked for, or open with its read under way. A file the archive lacks
    // is asked for and never opened; its decodes wait for a download that
    // no test here sends, so they count as settled.
    static bool StringFilesOnTheirWay() {
        TextCache &cache = TextGetContext()->cache;
        for (TextFileEntry *file = cache.loadingList.Head(); file; file = cache.loadingList.Next(file)) {
            if (!file->requested || file->file)
                return true;
        }
        return false;
    }

    // One frame of the client's loop: a tick of `ms`, layout, content, the
    // render cache over a dark screen; the picture read back when asked.
    // With `tick` false the time reaches only the drawing (fades and
    // backdrops), not the frames' own clocks.
    void Frame(u32 ms, golden::Image *picture = nullptr, bool tick = true) {
        if (ms && tick) {
            int stop = 0;
            EventHdr hdr = {0, 0, sizeof(ms), &stop, nullptr};
            FrameOnTick(&hdr, &ms);
            IFrameAdvanceTimers((float)ms / 1000.0f);
        }
        const float seconds = (float)ms / 1000.0f;
        IFrameLayoutPass();
        FrameContentUpdate(seconds);
        const u32 dark = 0xFF202830;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &dark);
        FrameCacheRender(seconds);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        if (picture) {
            picture->width = m_screenW;
            picture->height = m_screenH;
            picture->argb.assign(m_screenW * m_screenH, 0);
            const u32 size[2] = {m_screenW, m_screenH};
            EXPECT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, picture->argb.data()));
        }
        GrDeviceEndFrame(m_device);
    }

    // A frame over the whole screen, in the frames' units: a screen from
    // 792 x 536 pixels with a diagonal below 1280 shows the interface a
    // tenth smaller, so it holds more units than pixels.
    static void FillScreen(FrameId f) {
        MathVec2 screen = {0, 0};
        FrameGetScreenSize(&screen);
        FrameSetRectEx(f, {0, 0}, screen, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }

    // A frame in the middle of the screen at the size it asks for.
    static void Center(FrameId f) {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, f, {(float)W, (float)H});
        FrameSetRectEx(f, {((float)W - size.x) / 2, ((float)H - size.y) / 2}, size,
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    u32 m_screenW;
    u32 m_screenH;
};

} // namespace ui_screen
