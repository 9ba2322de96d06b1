// Text in frames: text styles along the frame tree, text in content layers
// in the frame's style, measuring, and coded text decoded for a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/framefont.h"
#include "engine/frame/frametext.h"
#include "engine/text/text.h"
#include "tests/engine/frame/frame_content_fixture.h"
#include "tests/engine/frame/frame_font_fixture.h"

namespace {

using frame_font_test::ArchiveName;
using frame_font_test::TEST_FONT_HEIGHT;

// The string file of text ids 0 to 1023: id 5 is "Five", id 6 "Six", the
// others empty.
constexpr u32 STRING_FILE = 0x700;

std::vector<u8> StringFile() {
    std::vector<u8> bytes;
    for (u32 id = 0; id < TEXT_STRINGS_PER_FILE; ++id) {
        const std::u16string text = id == 5 ? u"Five" : id == 6 ? u"Six" : u"";
        const u32 size = 6 + 2 * (u32)text.size();
        const u8 header[6] = {(u8)size, (u8)(size >> 8), 0, 0, 16, 0};
        bytes.insert(bytes.end(), header, header + 6);
        for (char16_t c : text) {
            bytes.push_back((u8)c);
            bytes.push_back((u8)(c >> 8));
        }
    }
    return bytes;
}

class FrameTextFrames : public FrameContentFixture {
protected:
    void SetUp() override {
        FrameContentFixture::SetUp();
        s_self = this;
        // The archive is the process's default one, set outside the context.
        Leave();
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        Enter();
        IFrameFontClearRegistrations();
        for (u32 id = 0; id < 8; ++id)
            RegisterFont(id, TEST_FONT_HEIGHT[id]);
        FrameRegisterTextStyle(0, 0, 0, 0xFFF0F0F0, u"Body");
        FrameRegisterTextStyle(7, 3, 0x40, 0xFFFFF5DF, u"Header1");
        FrameRegisterTextStyle(8, 4, 0x40, 0xFFFFEAB8, u"Header2");
    }
    void TearDown() override {
        FrameContentFixture::TearDown();
        IFrameFontClearRegistrations();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
        s_self = nullptr;
    }

    void RegisterFont(u32 fontId, u32 height) {
        const u32 file = 0x680 + fontId;
        HFile out = FileOpenById(file, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        const fontw::Bytes bytes = fontw::RangeFile(0x21, 0x7F, height);
        ASSERT_TRUE(FileWrite(out, bytes.data(), (u32)bytes.size()));
        FileClose(out);
        const std::u16string name = ArchiveName(file);
        const char16_t *names[1] = {name.c_str()};
        const FrameCharRange range = {0x21, 0x7E};
        FrameRegisterFont(0, 0, fontId, 0, {height + 2, height}, 1, names, &range);
    }

    // A frame of the content fixture with this test's class on top.
    FrameId Text(FrameId parent, const MathRect &rect) {
        FrameId frame = Create(parent, 0, rect);
        FrameSubclass(frame, Proc, 0);
        return frame;
    }

    struct Ready {
        FrameId frame;
        u32 tag;
        std::u16string text;
    };
    std::vector<Ready> m_ready;
    std::vector<FrameId> m_styleChanges;

private:
    static int Proc(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case FRAME_MSG_TEXT_STYLE:
            s_self->m_styleChanges.push_back(hdr.frameId);
            return 0;
        case FRAME_MSG_TEXT_READY: {
            const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
            s_self->m_ready.push_back({hdr.frameId, ready.tag, ready.text});
            return 0;
        }
        default:
            return FrameCallBaseProc(hdr, msg, out);
        }
    }

    static inline FrameTextFrames *s_self = nullptr;
    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

TEST_F(FrameTextFrames, StylesAreInheritedAtCreationAndSetWithAMessage) {
    const float pixel = FrameGetPixelSize();
    FrameId parent = Text(0, {0, 0, 400, 300});
    EXPECT_EQ(FrameGetTextStyleIndex(parent), 0u) << "the root's style";
    FrameSetTextStyle(parent, 7);
    EXPECT_EQ(m_styleChanges, std::vector<FrameId>{parent});
    EXPECT_EQ(FrameGetFontHeight(parent), TEST_FONT_HEIGHT[3] * pixel);

    FrameId child = Text(parent, {10, 10, 100, 100});
    EXPECT_EQ(FrameGetTextStyleIndex(child), 7u);
    FrameSetTextStyle(parent, 8);
    EXPECT_EQ(FrameGetTextStyleIndex(child), 7u) << "a later change of the parent stays there";
    EXPECT_EQ(FrameGetFontHeight(child), TEST_FONT_HEIGHT[3] * pixel);
    EXPECT_EQ(FrameGetFontHeight(parent), TEST_FONT_HEIGHT[4] * pixel);
    EXPECT_EQ(m_styleChanges.size(), 2u);
}

TEST_F(FrameTextFrames, TextGoesIntoContentLayersInTheFramesStyle) {
    FrameId frame = Text(0, {0, 0, 400, 300});
    FrameSetTextStyle(frame, 7);
    const float pixel = FrameGetPixelSize();
    const float lineHeight = TEST_FONT_HEIGHT[3] * pixel;
    // Three words in a box two words wide: two lines.
    const float width = FrameMeasureText(frame, u"Hello Hello", 100, (const float[4]){0, 0, 1e4f, 1e4f}, 0,
                                         FRAME_TEXT_STYLE_DEFAULT, 0, nullptr)
                            .x;
    const float box[4] = {0, 0, width + pixel, 200};
    FrameModelList mine(FRAME_MODEL_LIST_GROWTH);
    m_onPaint = [&](FrameId id, const FrameMsgPaint &) {
        FrameTextMsg msg = {u"Hello Hello Hello", 0xFFFFFFFF, {box[0], box[1], box[2], box[3]}, 0, 0, 0, nullptr,
                            nullptr};
        FrameAddTextEx(id, &msg);
        FrameAddText(id, u"Hi\nHi", 100, box, 0, 0, 0, 0, nullptr, &mine, 5);
    };
    Draw();
    m_onPaint = nullptr;
    // The layer took the two models it was given.
    EXPECT_EQ(Layer(frame, FRAME_LAYER_TEXT).size(), 2u);
    // The caller's list holds its own handles; the layer holds duplicates.
    const std::vector<HGrModel> five = Layer(frame, 5);
    ASSERT_EQ(mine.Count(), 2u);
    ASSERT_EQ(five.size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_NE(five[i], mine[i]);
        EXPECT_EQ(IGrModelFromHandle(five[i]), IGrModelFromHandle(mine[i]));
        GrModelRelease(mine[i]);
    }
    EXPECT_NE(IGrModelFromHandle(five[0]), nullptr);

    // Laid out in the frame's style: lines of the style's font, the style's
    // own style index giving another height.
    CArray<FrameTextLine> lines;
    FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
    FrameBuildText(frame, u"Hello Hello Hello", 100, box, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params, nullptr);
    ASSERT_EQ(lines.Count(), 2u);
    EXPECT_EQ(lines[0].rect[3] - lines[0].rect[1], lineHeight);
    EXPECT_EQ(FrameMeasureText(frame, u"Hi", 100, box, 0, 8, 0, nullptr).y, TEST_FONT_HEIGHT[4] * pixel);
    EXPECT_EQ(FrameMeasureText(frame, u"", 100, box, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr).x, 0.0f);
}

TEST_F(FrameTextFrames, ASizedTextTakesItsFontAndItsHeight) {
    FrameId frame = Text(0, {0, 0, 400, 300});
    const float box[4] = {0, 0, 1e4f, 1e4f};
    // Font 3 at its own height measures as style 7 (font 3) does; twice the
    // height doubles the line and the width.
    const float pixel = FrameGetPixelSize();
    const MathVec2 own = FrameMeasureText(frame, u"Hello", 100, box, 0, 7, 0, nullptr);
    const MathVec2 same = FrameMeasureTextSized(frame, u"Hello", 100, box, 0, {3, 0, TEST_FONT_HEIGHT[3] * pixel});
    EXPECT_EQ(same.x, own.x);
    EXPECT_EQ(same.y, own.y);
    const MathVec2 twice =
        FrameMeasureTextSized(frame, u"Hello", 100, box, 0, {3, 0, 2 * TEST_FONT_HEIGHT[3] * pixel});
    EXPECT_EQ(twice.y, 2 * own.y);
    EXPECT_NEAR(twice.x, 2 * own.x, 2 * pixel);

    m_onPaint = [&](FrameId id, const FrameMsgPaint &) {
        FrameAddTextSized(id, u"Hi\nHi", 100, box, 0, {3, 0, 40}, 0, 5);
    };
    Draw();
    m_onPaint = nullptr;
    EXPECT_EQ(Layer(frame, 5).size(), 2u) << "one model a line";
}

TEST_F(FrameTextFrames, OnlyTheLatestDecodeOfAFrameAndTagArrives) {
    TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
    const u32 files[1] = {STRING_FILE};
    TextSetLanguageFiles(TextGetLanguage(), 1, files);
    FrameId frame = Text(0, {0, 0, 100, 100});
    FrameId other = Text(0, {0, 0, 100, 100});
    EXPECT_DEATH(FrameDecodeText(frame, nullptr, 1), "string");

    // The string file is not there yet, so every decode waits.
    // Two decodes with tag 1 before any result: only the second one counts.
    FrameDecodeText(frame, TextEncodeId(5), 1);
    FrameDecodeText(frame, TextEncodeId(6), 1);
    FrameDecodeText(frame, TextEncodeId(5), 2);
    // Another frame's decode with the same tag is its own, and goes with it.
    FrameDecodeText(other, TextEncodeId(5), 1);
    EXPECT_EQ(IFrameTextPendingDecodes(), 3u);
    FrameDestroy(other);
    EXPECT_EQ(IFrameTextPendingDecodes(), 2u);
    EXPECT_TRUE(m_ready.empty());

    // The file arrives; updates of no time poll it at every one and never
    // give up on it, however slow the file system's threads are.
    const std::vector<u8> file = StringFile();
    HFile out = FileOpenById(STRING_FILE, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(FileWrite(out, file.data(), (u32)file.size()));
    FileClose(out);
    for (u32 i = 0; i < 20000 && m_ready.size() < 2; ++i) {
        TextUpdate(0);
        TextBufferReleaseAll();
        if (m_ready.size() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m_ready.size(), 2u);
    std::sort(m_ready.begin(), m_ready.end(), [](const Ready &a, const Ready &b) { return a.tag < b.tag; });
    EXPECT_EQ(m_ready[0].frame, frame);
    EXPECT_EQ(m_ready[0].tag, 1u);
    EXPECT_EQ(m_ready[0].text, u"Six");
    EXPECT_EQ(m_ready[1].frame, frame);
    EXPECT_EQ(m_ready[1].tag, 2u);
    EXPECT_EQ(m_ready[1].text, u"Five");
    EXPECT_EQ(IFrameTextPendingDecodes(), 0u);
    // With the strings at hand a decode arrives inside the call.
    FrameDecodeText(frame, TextEncodeId(5), 3);
    ASSERT_EQ(m_ready.size(), 3u);
    EXPECT_EQ(m_ready[2].text, u"Five");
}

} // namespace
