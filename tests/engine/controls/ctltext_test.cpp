// The text control: coded and plain text, decodes arriving, overtaken and
// redone on a language change, colour and font flags, and measuring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"

namespace {

struct Notified {
    FrameId child;
    u32 notifyId;
    unsigned_ptr param1;
};
std::vector<Notified> g_notified;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify *n = (const FrameMsgNotify *)msg;
        if (n->notifyId >= CTL_NOTIFY_FIRST) // the control's own, not the frame system's
            g_notified.push_back({n->childId, n->notifyId, n->param1});
    }
    return 0;
}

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
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    }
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
        FrameMsgTextReady ready = {tag, text};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    void ChangeLanguage(u32 flag) {
        FrameMsgLanguageChanged change = {0, flag};
        IFrameBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    }
    // Whether the text layer was cleared since the last call.
    bool TextLayerCleared(FrameId f) {
        u32 &invalid = IFrameFromId(f)->content.invalidLayers;
        bool cleared = (invalid & (1u << FRAME_LAYER_TEXT)) != 0;
        invalid = 0;
        return cleared;
    }
    MathVec2 Measure(FrameId f, float w, float h) {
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
    ASSERT_EQ(g_notified.size(), 1u);
    EXPECT_EQ(g_notified[0].child, f);
    EXPECT_EQ(g_notified[0].notifyId, CTLTEXT_NOTIFY_DECODED);
    EXPECT_EQ(g_notified[0].param1, CTLTEXT_DECODE_TAG);

    // New coded text returns to waiting for its decode.
    const std::u16string six = TextEncodeId(6);
    CtlSetText(f, six.c_str());
    EXPECT_EQ(Coded(f), six);
    EXPECT_EQ(Decoded(f), u"");
    Arrive(f, CTLTEXT_DECODE_TAG, u"Two");
    EXPECT_EQ(Decoded(f), u"Two");
}

TEST_F(CtlText, PlainTextIsNeverDecoded) {
    FrameId f = Label(nullptr);
    EXPECT_EQ(Coded(f), u"");
    EXPECT_EQ(Decoded(f), u"");
    TextLayerCleared(f);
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
    EXPECT_EQ(IFrameTextPendingDecodes(), 1u);
    CtlTextSetText(f, u"Plain");
    // The decode started at creation comes in late: it must not land.
    Arrive(f, CTLTEXT_DECODE_TAG, u"Five");
    EXPECT_EQ(Decoded(f), u"Plain");
    EXPECT_EQ(Coded(f), u"Plain");
    EXPECT_TRUE(g_notified.empty());
    // Coded text set afterwards is decoded again.
    CtlTextSetCodedText(f, TextEncodeId(6));
    Arrive(f, CTLTEXT_DECODE_TAG, u"Six");
    EXPECT_EQ(Decoded(f), u"Six");
    EXPECT_EQ(g_notified.size(), 1u);
}

TEST_F(CtlText, LanguageChangeDecodesAgain) {
    const std::u16string coded = TextEncodeId(5);
    FrameId f = Label(coded.c_str());
    Arrive(f, CTLTEXT_DECODE_TAG, u"Five");
    ChangeLanguage(1);
    EXPECT_EQ(Decoded(f), u"");
    EXPECT_EQ(Coded(f), coded);
    // Only the decode of the new language counts; it carries the flag word.
    Arrive(f, CTLTEXT_DECODE_TAG, u"Stale");
    EXPECT_EQ(Decoded(f), u"");
    Arrive(f, 1, u"Fünf");
    EXPECT_EQ(Decoded(f), u"Fünf");
    EXPECT_EQ(Coded(f), coded);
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

TEST_F(CtlText, ModelColourOnlyOnModelLabels) {
    FrameId model = Label(nullptr, CTLTEXT_STYLE_MODEL);
    const u32 red = 0xFFFF0000;
    FrameSendMessage(model, CTLTEXT_MSG_SET_MODEL_COLOR, (void *)&red, nullptr);
    FrameId plain = Label(nullptr);
    EXPECT_DEATH(FrameSendMessage(plain, CTLTEXT_MSG_SET_MODEL_COLOR, (void *)&red, nullptr),
                 "FrameTestStyles\\(hdr.frameId, CTLTEXT_STYLE_MODEL\\)");
}

TEST_F(CtlText, MissingArgumentsAreFatal) {
    FrameId f = Label(nullptr);
    EXPECT_DEATH(FrameSendMessage(f, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, nullptr), "codedText");
    EXPECT_DEATH(FrameSendMessage(f, CTLTEXT_MSG_GET_COLOR, nullptr, nullptr), "color");
    EXPECT_DEATH(CtlTextGetDecodedText(f, nullptr), "decodedText");
    EXPECT_DEATH(CtlTextSetCodedText(f, nullptr), "codedText");
    EXPECT_DEATH(CtlTextSetText(f, nullptr), "text");
}

} // namespace
