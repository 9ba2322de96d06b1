// The text control: coded and plain text, decodes arriving, overtaken and
// redone on a language change, colour and font flags, and measuring.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/text/text.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/engine/frame/frame_font_fixture.h"
#include "tests/support/ctl_fixture.h"
#include "tools/strfile/strfile.h"

namespace {

// One notification as the parent received it. The fields are copied out of the message, so a test
// can inspect them after the handler has returned.
struct Notified {
    FrameId child;
    u32 notifyId;
    unsigned_ptr param1;
};
// Global because ParentProc is a plain function with no access to the fixture. SetUp clears it, so
// each test counts its notifications from zero.
std::vector<Notified> g_notified;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify *n = (const FrameMsgNotify *)msg;
        if (n->notifyId >= CTL_NOTIFY_FIRST) // the control's own, not the frame system's
            g_notified.push_back({n->childId, n->notifyId, n->param1});
    }
    return 0;
}

// The array's count includes the terminator, so "Five" comes as five elements and becomes four
// characters. An array with no elements fails the expectation but still yields an empty string,
// because the count is tested before 1 is subtracted from it.
std::u16string ToString(const CArray<char16_t> &text) {
    EXPECT_TRUE(text.Count() && text.Top() == 0) << "not terminated";
    return std::u16string(text.m_data, text.Count() ? text.Count() - 1 : 0);
}

class CtlText : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_notified.clear();
        // A string file that never comes: decodes of text ids stay pending
        // until a test delivers their result.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        // The one string file of the current language. The last test in this file writes its
        // strings under this same id, 0x700, to let the waiting decode finish.
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    }
    // Creates a label with child code 2 under m_parent, so its notifications reach ParentProc. The
    // coded text travels as the creation parameter, and null makes a label without text.
    FrameId Label(const char16_t *coded, u32 styles = 0) {
        return FrameCreate(m_parent, styles, 2, CtlTextProc, (void *)coded, nullptr);
    }
    std::u16string Coded(FrameId f) {
        CArray<char16_t> text{16};
        FrameSendMessage(f, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return ToString(text);
    }
    std::u16string Decoded(FrameId f) {
        CArray<char16_t> text{16};
        CtlTextGetDecodedText(f, &text);
        return ToString(text);
    }
    // A decode result as the frame system delivers it.
    void Arrive(FrameId f, u32 tag, const char16_t *text) {
        // The message goes straight to the label and bypasses the text system, so a test chooses
        // the tag, the text and the moment, including arrivals that are late or unasked for.
        FrameMsgTextReady ready = {tag, text};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    void ChangeLanguage(u32 flag) {
        // The flag also becomes the tag of the decode that the change starts: after
        // ChangeLanguage(1) the label accepts an arrival tagged 1 and refuses one tagged
        // CTLTEXT_DECODE_TAG.
        FrameMsgLanguageChanged change = {0, flag};
        IFrameBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    }
    // Whether the text layer was cleared since the last call.
    bool TextLayerCleared(FrameId f) {
        // A reference into the frame, so the assignment below resets the bits of every layer, not
        // just the text layer's. Tests call this once before the step they examine, to discard
        // what creation or earlier setters left behind.
        u32 &invalid = IFrameFromId(f)->content.invalidLayers;
        bool cleared = (invalid & (1u << FRAME_LAYER_TEXT)) != 0;
        invalid = 0;
        return cleared;
    }
    MathVec2 Measure(FrameId f, float w, float h) {
        // Starts at -1 so that a measure message nobody answers can't pass for a size of zero. The
        // message carries the address of x, through which the result comes back.
        MathVec2 size = {-1, -1};
        FrameMsgMeasure msg = {w, h, &size.x};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MEASURE, &msg, nullptr);
        return size;
    }
    FrameId m_parent = 0;
};

TEST_F(CtlText, CodedTextShowsOnceDecoded) {
    const std::u16string coded = TextEncodeId(5);
    FrameId f = Label(coded.c_str());
    EXPECT_TRUE(FrameHasClass(f, CtlDefProc));
    EXPECT_EQ(Coded(f), coded);
    EXPECT_EQ(Decoded(f), u""); // nothing until the decode arrives
    TextLayerCleared(f);
    Arrive(f, CTLTEXT_DECODE_TAG, u"Five");
    EXPECT_EQ(Decoded(f), u"Five");
    EXPECT_EQ(Coded(f), coded);
    EXPECT_TRUE(TextLayerCleared(f));
    // An assertion rather than an expectation, because the lines below index the first element.
    ASSERT_EQ(g_notified.size(), 1u);
    EXPECT_EQ(g_notified[0].child, f);
    EXPECT_EQ(g_notified[0].notifyId, CTLTEXT_NOTIFY_DECODED);
    EXPECT_EQ(g_notified[0].param1, CTLTEXT_DECODE_TAG);

    // New coded text returns to waiting for its decode.
    const std::u16string six = TextEncodeId(6);
    CtlSetText(f, six.c_str());
    EXPECT_EQ(Coded(f), six);
    EXPECT_EQ(Decoded(f), u"");
    // The text deliberately doesn't match id 6: the label shows whatever arrives under the awaited
    // tag and has no means here to compare it with the coded id.
    Arrive(f, CTLTEXT_DECODE_TAG, u"Two");
    EXPECT_EQ(Decoded(f), u"Two");
}

TEST_F(CtlText, PlainTextIsNeverDecoded) {
    FrameId f = Label(nullptr);
    EXPECT_EQ(Coded(f), u"");
    EXPECT_EQ(Decoded(f), u"");
    TextLayerCleared(f);
    // Plain text is readable at once through both getters: it serves as its own coded form and
    // needs no arrival before it can be shown.
    CtlTextSetText(f, u"Plain");
    EXPECT_TRUE(TextLayerCleared(f));
    EXPECT_EQ(Coded(f), u"Plain");
    EXPECT_EQ(Decoded(f), u"Plain");
    // A language change keeps it.
    ChangeLanguage(0);
    EXPECT_EQ(Decoded(f), u"Plain");
    EXPECT_TRUE(g_notified.empty());
}

TEST_F(CtlText, PlainTextCancelsAPendingDecode) {
    FrameId f = Label(TextEncodeId(5));
    // Creation alone has started a decode. This count proves that one really is outstanding when
    // the plain text replaces it, without which the late arrival below would test nothing.
    EXPECT_EQ(IFrameTextPendingDecodes(), 1u);
    CtlTextSetText(f, u"Plain");
    // The decode started at creation comes in late: it must not land.
    Arrive(f, CTLTEXT_DECODE_TAG, u"Five");
    EXPECT_EQ(Decoded(f), u"Plain");
    EXPECT_EQ(Coded(f), u"Plain");
    EXPECT_TRUE(g_notified.empty());
    // Coded text set afterwards is decoded again.
    CtlTextSetCodedText(f, TextEncodeId(6));
    // This arrival carries the same tag as the one refused above, so the tag alone can't decide.
    // What differs is that the label is waiting for a decode again.
    Arrive(f, CTLTEXT_DECODE_TAG, u"Six");
    EXPECT_EQ(Decoded(f), u"Six");
    EXPECT_EQ(g_notified.size(), 1u);
}

TEST_F(CtlText, LanguageChangeDecodesAgain) {
    const std::u16string coded = TextEncodeId(5);
    FrameId f = Label(coded.c_str());
    Arrive(f, CTLTEXT_DECODE_TAG, u"Five");
    // The old translation goes at once, before the new one is there, while the coded text stays
    // because it is the source for decoding again.
    ChangeLanguage(1);
    EXPECT_EQ(Decoded(f), u"");
    EXPECT_EQ(Coded(f), coded);
    // Only the decode of the new language counts; it carries the flag word.
    Arrive(f, CTLTEXT_DECODE_TAG, u"Stale");
    EXPECT_EQ(Decoded(f), u"");
    Arrive(f, 1, u"Fünf");
    EXPECT_EQ(Decoded(f), u"Fünf");
    EXPECT_EQ(Coded(f), coded);
    // Two, for "Five" and "Fünf". The stale arrival in between must not have been reported to the
    // parent either.
    ASSERT_EQ(g_notified.size(), 2u);
    EXPECT_EQ(g_notified[1].param1, 1u);
    // Arrivals with nothing awaited are ignored.
    Arrive(f, 1, u"Again");
    EXPECT_EQ(Decoded(f), u"Fünf");
    // A label without text stays empty.
    FrameId empty = Label(nullptr);
    ChangeLanguage(0);
    EXPECT_EQ(Coded(empty), u"");
    EXPECT_EQ(Decoded(empty), u"");
}

TEST_F(CtlText, ColourAndFontFlagsClearOnlyOnChange) {
    FrameId f = Label(nullptr);
    CtlTextSetText(f, u"Plain");
    u32 color = 0;
    FrameSendMessage(f, CTLTEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0u);
    // The rows run in order on one label, each starting from the state the previous row left.
    // "same colour" expects no clearing just because the row before it has already set 0xFF102030.
    struct Case {
        const char *name;
        bool isColor;
        u32 value;
        bool cleared;
    } cases[] = {
        {"new colour", true, 0xFF102030, true},
        {"same colour", true, 0xFF102030, false},
        {"new font flags", false, 0x8, true},
        {"same font flags", false, 0x8, false},
        {"colour back to the style's", true, 0, true},
    };
    // Discards the invalidation caused by setting the text above, which would otherwise be counted
    // for the first row.
    TextLayerCleared(f);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        if (k.isColor)
            CtlTextSetColor(f, &k.value);
        else
            CtlSendMsg75(f, k.value);
        EXPECT_EQ(TextLayerCleared(f), k.cleared);
    }
    FrameSendMessage(f, CTLTEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0u);
}

// The first label still waits for its decode and takes no room at all. A single-line label without
// text keeps the height of one line, so a layout around it doesn't collapse.
TEST_F(CtlText, EmptyLabelMeasures) {
    FrameId f = Label(TextEncodeId(5));
    MathVec2 size = Measure(f, 100, 50);
    EXPECT_FLOAT_EQ(size.x, 0);
    EXPECT_FLOAT_EQ(size.y, 0);
    FrameId line = Label(nullptr, CTLTEXT_STYLE_SINGLE_LINE);
    size = Measure(line, 100, 50);
    EXPECT_FLOAT_EQ(size.x, 0);
    EXPECT_FLOAT_EQ(size.y, FrameGetFontHeight(line));
}

TEST_F(CtlText, MouseFallsThrough) {
    FrameId f = Label(TextEncodeId(5));
    EXPECT_EQ(FrameSetMouseFlags(f, 0, 0), 0u); // accepts no kind of mouse input
    // The counterpart to the check above: an ordinary frame returns a nonzero value from the same
    // call, so zero is a property of the label and not what the call returns for any frame.
    EXPECT_NE(FrameSetMouseFlags(m_parent, 0, 0), 0u);
}

TEST_F(CtlText, ModelColourOnlyOnModelLabels) {
    FrameId model = Label(nullptr, CTLTEXT_STYLE_MODEL);
    const u32 red = 0xFFFF0000;
    FrameSendMessage(model, CTLTEXT_MSG_SET_MODEL_COLOR, (void *)&red, nullptr);
    FrameId plain = Label(nullptr);
    // The pattern is a regular expression matched against the failed condition's text, hence the
    // escaped parentheses. The dying call runs in a child process, so the frames of this test stay
    // intact.
    EXPECT_DEATH(FrameSendMessage(plain, CTLTEXT_MSG_SET_MODEL_COLOR, (void *)&red, nullptr),
                 "FrameTestStyles\\(hdr.frameId, CTLTEXT_STYLE_MODEL\\)");
}

// Each pattern names the missing argument. Null is accepted as the creation parameter, as
// Label(nullptr) shows, but the setters refuse it: clearing a text needs an empty string.
TEST_F(CtlText, MissingArgumentsAreFatal) {
    FrameId f = Label(nullptr);
    EXPECT_DEATH(FrameSendMessage(f, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, nullptr), "codedText");
    EXPECT_DEATH(FrameSendMessage(f, CTLTEXT_MSG_GET_COLOR, nullptr, nullptr), "color");
    EXPECT_DEATH(CtlTextGetDecodedText(f, nullptr), "decodedText");
    EXPECT_DEATH(CtlTextSetCodedText(f, nullptr), "codedText");
    EXPECT_DEATH(CtlTextSetText(f, nullptr), "text");
}

} // namespace

// Labels with a real font: measuring and drawing decoded text.
namespace {

class CtlTextFonts : public CtlText {
protected:
    void SetUp() override {
        CtlText::SetUp();
        Leave();
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The font file below is written by id and therefore needs a default archive, so this must
        // come before FileOpenById.
        ArchiveSetDefault(m_archive);
        Enter();
        IFrameFontClearRegistrations();
        const u32 file = 0x680, height = 12;
        HFile out = FileOpenById(file, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(out, nullptr);
        const fontw::Bytes bytes = fontw::RangeFile(0x21, 0x7F, height);
        ASSERT_TRUE(FileWrite(out, bytes.data(), (u32)bytes.size()));
        FileClose(out);
        // Registration takes names, not ids, so the id just written is turned into its archive
        // name. The file is closed before that name is used.
        const std::u16string name = frame_font_test::ArchiveName(file);
        const char16_t *names[1] = {name.c_str()};
        const FrameCharRange range = {0x21, 0x7E};
        FrameRegisterFont(0, 0, 0, 0, {height + 2, height}, 1, names, &range);
        FrameRegisterTextStyle(0, 0, 0, 0xFFF0F0F0, u"Body");
    }
    void TearDown() override {
        // The base fixture is torn down first, then the font registrations are dropped. The
        // default archive is unset before the archive is closed, so the default doesn't refer to a
        // closed one. The wait comes last, before m_dir is destroyed along with the fixture.
        CtlText::TearDown();
        IFrameFontClearRegistrations();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }
    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

TEST_F(CtlTextFonts, MeasuresDecodedText) {
    FrameId line = Label(nullptr, CTLTEXT_STYLE_SINGLE_LINE);
    const float lineHeight = FrameGetFontHeight(line);
    // With a line height of zero the comparisons below would hold without proving anything.
    ASSERT_GT(lineHeight, 0);
    MathVec2 size = Measure(line, 400, 100);
    EXPECT_FLOAT_EQ(size.x, 0);
    EXPECT_FLOAT_EQ(size.y, lineHeight); // empty, still one line high

    CtlTextSetText(line, u"Hello");
    MathVec2 plain = Measure(line, 400, 100);
    EXPECT_GT(plain.x, 0);
    EXPECT_FLOAT_EQ(plain.y, lineHeight);
    // Coded text measures nothing until its decode arrives, then the same.
    FrameId coded = Label(TextEncodeId(5), CTLTEXT_STYLE_SINGLE_LINE);
    EXPECT_FLOAT_EQ(Measure(coded, 400, 100).x, 0);
    Arrive(coded, CTLTEXT_DECODE_TAG, u"Hello");
    EXPECT_FLOAT_EQ(Measure(coded, 400, 100).x, plain.x);
    // Wrapped in a narrow label, two words take two lines.
    FrameId wrapped = Label(nullptr);
    CtlTextSetText(wrapped, u"Hello Hello");
    // One and a half words wide: the first "Hello" fits and the second doesn't. The widest line is
    // then a single word, so the measured width equals that of "Hello" alone.
    MathVec2 two = Measure(wrapped, plain.x * 1.5f, 100);
    EXPECT_FLOAT_EQ(two.x, plain.x);
    EXPECT_GT(two.y, lineHeight * 1.5f);
}

TEST_F(CtlTextFonts, DrawsIntoTheTextLayer) {
    FrameSetRect(m_parent, {0, 0}, {400, 300});
    for (u32 styles : {0u, (u32)CTLTEXT_STYLE_MODEL}) {
        SCOPED_TRACE(styles);
        FrameId f = Label(nullptr, styles);
        FrameSetRect(f, {0, 0}, {200, 40});
        IFrameLayoutPass();
        FrameContentUpdate(1 / 60.0f);
        // A reference, so the checks after the second update see the new state, whereas layers
        // below is a copy of the count from before the text was set.
        const FrameContent &content = IFrameFromId(f)->content;
        const u32 layers = content.layerCount;
        // An empty label may have no text layer yet or one without models. The count is tested
        // first so that a layer that doesn't exist isn't indexed.
        EXPECT_TRUE(layers <= FRAME_LAYER_TEXT || content.layers[FRAME_LAYER_TEXT].models.Count() == 0);
        CtlTextSetText(f, u"Hello");
        IFrameLayoutPass();
        FrameContentUpdate(1 / 60.0f);
        ASSERT_GT(content.layerCount, FRAME_LAYER_TEXT);
        EXPECT_GT(content.layers[FRAME_LAYER_TEXT].models.Count(), 0u);
        if (styles & CTLTEXT_STYLE_MODEL) {
            const u32 red = 0xFFFF0000;
            FrameSendMessage(f, CTLTEXT_MSG_SET_MODEL_COLOR, (void *)&red, nullptr);
        }
        // Removes the label so that the next style starts with an otherwise empty parent.
        FrameDestroy(f);
    }
}

// A string file that comes long after the label asked for its text (a slow
// first download): the text reaches the label when the file arrives.
TEST_F(CtlTextFonts, CodedTextFromASlowStringFileShowsOnceTheFileArrives) {
    FrameId f = Label(TextEncodeId(5));
    // Each step passes 1000 ms of text time without sleeping, so the loop covers four times
    // TEXT_FILE_WAIT_MS. The decode must outlast that wait instead of being given up or finished
    // with an empty text.
    for (u32 i = 0; i < 4 * TEXT_FILE_WAIT_MS / 1000; ++i) {
        TextUpdate(1000);
        TextBufferReleaseAll();
    }
    EXPECT_EQ(Decoded(f), u"");
    EXPECT_TRUE(g_notified.empty()) << "nothing was decoded yet";

    strfile::FileBuilder file;
    file.Set(5, {u"Five", strfile::Kind::Packed});
    ASSERT_TRUE(strfile::WriteToArchive(nullptr, 0x700, file.Build()));
    // Frames until the file system's threads have read it (the cache asks
    // again after waits that double, at most TEXT_RETRY_MAX_MS).
    for (u32 i = 0; i < 20000 && Decoded(f).empty(); ++i) {
        TextUpdate(100);
        TextBufferReleaseAll();
        if (Decoded(f).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Decoded(f), u"Five");
    // Exactly one, however often the file was asked for before it could be read.
    ASSERT_EQ(g_notified.size(), 1u);
    EXPECT_EQ(g_notified[0].notifyId, CTLTEXT_NOTIFY_DECODED);
}

} // namespace
