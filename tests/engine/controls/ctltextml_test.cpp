// The markup text control: decodes arriving, the parent's filter, the link
// list, link pieces made at layout and their clicks, and measuring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctltextml.h"
#include "engine/gr/grbuild.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"

namespace ctltextml_test {

namespace {

// ParentProc appends to this log in arrival order, so tests can compare the order of notifications
// as well as their content. It is global and outlives a test, hence the clear in SetUp.
std::vector<std::string> g_log;
// The parent's filter: replaces the decoded text when set.
const char16_t *g_filterText = nullptr;

// Keeps the low byte of each UTF-16 unit, which is exact for the ASCII texts used here but not for
// others. The text must be non-null and zero-terminated.
std::string Narrow(const char16_t *text) {
    std::string out;
    for (; *text; ++text)
        out.push_back((char)*text);
    return out;
}

// Turns the control's notifications into log lines. What the parameters hold depends on the
// notification: param1 is a pointer for the link list but a number for a clicked link or a
// finished decode, and the filter passes its text array through param2.
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId != FRAME_MSG_NOTIFY)
        return 0;
    const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
    switch (n.notifyId) {
    case CTLTEXT_ML_NOTIFY_LINK_LIST: {
        const CtlTextMlLinkListNotify &list = *(const CtlTextMlLinkListNotify *)n.param1;
        std::string line = "links";
        for (u32 i = 0; i < list.count; ++i)
            line += " " + std::to_string(list.links[i].anchorId) + ":" + Narrow(list.links[i].text);
        g_log.push_back(line);
        break;
    }
    case CTLTEXT_ML_NOTIFY_LINK:
        g_log.push_back("link " + std::to_string(n.param1));
        break;
    case CTLTEXT_ML_NOTIFY_FILTER: {
        CArray<char16_t> &text = *(CArray<char16_t> *)n.param2;
        g_log.push_back("filter " + Narrow(text.m_data));
        // The array is edited in place, which is how the control gets the replacement. It must
        // stay zero-terminated, so the length plus one is added: "<b>changed" has 10 characters
        // and 11 units go in. With no replacement set, the text passes through as it came.
        if (g_filterText) {
            ArrayTruncate(text, 0);
            ArrayAddRange(text, g_filterText, (u32)std::char_traits<char16_t>::length(g_filterText) + 1);
        }
        break;
    }
    case CTLTEXT_ML_NOTIFY_DECODED:
        g_log.push_back("decoded " + std::to_string(n.param1));
        break;
    default:
        break;
    }
    return 0;
}

class CtlTextMlTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_log.clear();
        g_filterText = nullptr;
        // The download callback does nothing, so the string file is never delivered and a
        // control's text stays pending until the test calls Arrive.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        // Held as a member because Markup hands the control a pointer into it and tests compare
        // the coded text against it later.
        m_coded = TextEncodeId(5);
    }
    FrameId Markup(u32 styles = 0) {
        FrameId f = FrameCreate(m_parent, styles, 3, CtlTextMlProc, (void *)m_coded.c_str(), nullptr);
        FrameSetRect(f, {0, 0}, {400, 200});
        return f;
    }
    // Plays the part of the text system: delivers a finished decode straight to the control,
    // without any string file.
    void Arrive(FrameId f, const char16_t *text) {
        FrameMsgTextReady ready = {0, text};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    // The control returns its text with the terminator, which is cut off here. The array must
    // therefore hold at least one unit, even when no text has arrived yet.
    std::u16string Decoded(FrameId f) {
        CArray<char16_t> text;
        CtlTextMlGetDecodedText(f, &text);
        return std::u16string(text.m_data, text.Count() - 1);
    }
    FrameId m_parent = 0;
    std::u16string m_coded;
};

TEST_F(CtlTextMlTest, TextArrivesThroughTheFilter) {
    FrameId f = Markup();
    CArray<char16_t> coded;
    CtlTextMlGetCodedText(f, &coded);
    EXPECT_EQ(std::u16string(coded.m_data, coded.Count()), m_coded + u'\0');
    EXPECT_EQ(Decoded(f), u"");
    // Starts at -1 so that the zeros below prove the measure wrote a result for a control still
    // without text.
    MathVec2 size = {-1, -1};
    FrameMeasure(&size, f, {400, 0});
    EXPECT_EQ(size.x, 0);
    EXPECT_EQ(size.y, 0);

    // The filter has to be switched on; the link list test leaves it off and sees no "filter" line
    // in its log.
    CtlTextMlSetFilter(f, 1);
    g_filterText = u"<b>changed";
    Arrive(f, u"original");
    // The filter sees the text before the decode is reported, so whoever reacts to "decoded"
    // already reads the replaced text.
    EXPECT_EQ(g_log, (std::vector<std::string>{"filter original", "decoded 0"}));
    EXPECT_EQ(Decoded(f), u"<b>changed");
    CtlTextMlGetCodedText(f, &coded);
    EXPECT_EQ(std::u16string(coded.m_data, coded.Count()), m_coded + u'\0');
    // A result nobody waits for any more is dropped.
    Arrive(f, u"stale");
    EXPECT_EQ(Decoded(f), u"<b>changed");
}

TEST_F(CtlTextMlTest, LinkListStyleReportsLinks) {
    FrameId f = Markup(CTLTEXT_ML_STYLE_LINK_LIST);
    Arrive(f, u"a<a=3>go</a>b<a=5 text=x>two<b>more</a>");
    // Markup inside a link splits it: link 5 is reported twice, as "two" and "more", under the
    // same id. The text=x parameter does not appear in the list.
    EXPECT_EQ(g_log, (std::vector<std::string>{"decoded 0", "links 3:go 5:two 5:more"}));
}

TEST_F(CtlTextMlTest, LinkPiecesAreMadeAtLayoutAndReportClicks) {
    FrameId f = Markup();
    Arrive(f, u"see <a=7 text=param>the link</a> and <a=8>another</a>");
    // Link pieces are made by the layout, so the link texts and the child looked up below need
    // this pass first.
    IFrameLayoutPass();
    char16_t buffer[32];
    CtlTextMlGetLinkText(f, 7, buffer, 32);
    EXPECT_EQ(std::u16string(buffer), u"the link");
    CtlTextMlGetLinkParamText(f, 7, buffer, 32);
    EXPECT_EQ(std::u16string(buffer), u"param");
    // The buffer size counts the terminator: 4 units leave room for "ano" and the closing zero.
    CtlTextMlGetLinkText(f, 8, buffer, 4);
    EXPECT_EQ(std::u16string(buffer), u"ano");
    // No link has id 9. The buffer still holds "ano" from the call before, so an empty result
    // shows that it was overwritten.
    CtlTextMlGetLinkText(f, 9, buffer, 32);
    EXPECT_EQ(std::u16string(buffer), u"");
    FrameId piece = FrameGetChild(f, CTLTEXT_ML_CODE_LINK);
    ASSERT_NE(piece, 0u);
    u32 color = 0;
    FrameSendMessage(piece, CTL_TEXTBTN_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, 0xFF64BEEBu);
    // Drops the "decoded 0" line that Arrive caused, leaving just the click.
    g_log.clear();
    FrameSendMessage(piece, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"link 7"}));
    // Laying out again rebuilds the pieces.
    FrameInvalidateLayout(f);
    IFrameLayoutPass();
    CtlTextMlGetLinkText(f, 7, buffer, 32);
    EXPECT_EQ(std::u16string(buffer), u"the link");
}

TEST_F(CtlTextMlTest, MeasuresItsText) {
    FrameId f = Markup();
    Arrive(f, u"line one<br>line two<p>after a paragraph");
    MathVec2 one = {-1, -1}, all = {-1, -1};
    FrameId g = Markup();
    Arrive(g, u"line one");
    // Both controls are measured with the same available width of 400, so the single line serves
    // as the baseline for the longer text.
    FrameMeasure(&one, g, {400, 0});
    FrameMeasure(&all, f, {400, 0});
    EXPECT_GT(one.x, 0);
    EXPECT_GT(one.y, 0);
    // Two breaks of one line and a paragraph of two: four line heights more.
    float line = FrameGetFontHeight(f);
    EXPECT_FLOAT_EQ(all.y, one.y + 3 * line);
}

TEST_F(CtlTextMlTest, ListItemsGetTheBulletAndAnIndent) {
    // The bullet is set without naming a control, so it is shared state and is taken back at the
    // end of the test. The last two pairs are the default size, 8 by 8, and the offset, 1 right
    // and 2 down.
    CtlTextMlSetBulletMaterial(GrBuildColorMaterialEx(0xFFFFFFFF, 992, 0), {16, 16}, {0, 0}, {8, 8}, {1, -2});
    FrameId f = Markup();
    Arrive(f, u"<li>one</li><li size=(4,6)>two");
    IFrameLayoutPass();
    float line = FrameGetFontHeight(f);
    std::vector<MathVec2> pos, size;
    for (FrameId child = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, child)) {
        MathVec2 p, s, parent;
        u32 anchors;
        FrameGetRects(child, &p, &s, &parent, &anchors);
        pos.push_back(p);
        size.push_back(s);
    }
    // The bullets are the only child frames; the items' text makes none. They come in item order,
    // so index 0 belongs to "one".
    ASSERT_EQ(pos.size(), 2u);
    // Left of the item's indent: left - width - line / 2 + 3 lines + offset.
    EXPECT_FLOAT_EQ(pos[0].x, -8 - line / 2 + 3 * line + 1);
    EXPECT_FLOAT_EQ(pos[0].y, 200 - 8 - 2);
    EXPECT_EQ(size[0].x, 8);
    // The second item's own size=(4,6) replaces the default 8 by 8. If the line height were 12,
    // its x would be -4 - 6 + 36 + 1 = 27, against 23 for the first.
    EXPECT_FLOAT_EQ(pos[1].x, -4 - line / 2 + 3 * line + 1);
    EXPECT_EQ(size[1].y, 6);
    EXPECT_LT(pos[1].y, pos[0].y);
    CtlTextMlSetBulletMaterial(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
}

TEST_F(CtlTextMlTest, PlayerTextCannotOpenTags) {
    using Words = std::u16string;
    // The coded text goes in and the guarded text is expected out. In the first case text id 5
    // appears as 0x105, parameter 7 as 0x107, and the unit 1 ends the literal; the quote tag goes
    // directly before the escaped '<'.
    struct Case {
        const char *name;
        Words coded;
        Words guarded;
    } cases[] = {
        // A literal parameter: its escaped '<' is quoted.
        {"literal", TextEncodeIdParams(5, 7u, u"<b>x", 0u),
         Words{0x105, 0x107} + u"<quote=1>\\<b>x" + Words{1}},
        // An escaped backslash before it stays as it is.
        {"backslash", TextEncodeIdParams(5, 8u, u"\\<", 0u),
         Words{0x105, 0x108} + u"\\\\<quote=1>\\<" + Words{1}},
        // Text ids and numbers that look like characters are not literal.
        {"numbers", TextEncodeIdParams(0x3C, 1u, 0x5Cu, 0u), TextEncodeIdParams(0x3C, 1u, 0x5Cu, 0u)},
        {"nested", TextEncodeIdParams(5, 10u, TextEncodeIdParams(6, 9u, u"a<", 0u), 0u),
         Words{0x105, 0x10A, 0x106, 0x109} + u"a<quote=1>\\<" + Words{1, 1}},
        {"joined", TextConcatIdParams(TextEncodeIdParams(5, 7u, u"<", 0u), 6, 7u, u"<", 0u),
         Words{0x105, 0x107} + u"<quote=1>\\<" + Words{1, 2, 0x106, 0x107} + u"<quote=1>\\<" + Words{1}},
        // Text the walk does not understand is passed on unchanged.
        {"broken", Words{0x105, 0x107, u'\\', u'<'}, Words{0x105, 0x107, u'\\', u'<'}},
        {"empty", Words{}, Words{}},
    };
    for (const Case &c : cases) {
        CArray<char16_t> out;
        CtlTextMlGuardLiterals(c.coded.c_str(), &out);
        // The result is terminated even for empty input. This has to be an ASSERT, since the next
        // line subtracts one from the count.
        ASSERT_TRUE(out.Count() && out.Top() == 0) << c.name;
        EXPECT_EQ(Words(out.m_data, out.Count() - 1), c.guarded) << c.name;
    }
}

} // namespace

} // namespace ctltextml_test
