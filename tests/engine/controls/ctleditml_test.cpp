// The multi-line edit box: the ranges a paint works out for scrolling, the
// scroll bar's page and range, line keys with the remembered x, and a notes
// text of more lines than one layout takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctleditml.h"
#include "engine/controls/ctlscroll.h"
#include "tests/support/ctl_fixture.h"

namespace ctleditml_test {

namespace {

std::vector<u32> g_notified;
std::vector<std::u16string> g_drawn;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX)
        g_notified.push_back(((const FrameMsgNotify *)msg)->notifyId);
    return FrameCallBaseProc(hdr, msg, out);
}

struct Request {
    u32 element;
    MathRect rect;
};
std::vector<Request> g_requests;

// A skin that keeps the drawn text and the look requests and draws nothing
// itself.
int SkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint *p = (const FrameMsgPrepaint *)msg;
        g_requests.push_back({p->element, {p->rect[0], p->rect[1], p->rect[2], p->rect[3]}});
        return 0;
    }
    case CTL_EDIT_MSG_DRAW_TEXT: {
        const FrameTextMsg *text = (const FrameTextMsg *)msg;
        g_drawn.emplace_back(text->text, text->count);
        return 0;
    }
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

std::pair<u32, u32> P(const CtlEditRange &r) {
    return {r.min, r.max};
}

// Ten lines of five characters, 10 high every 12: three fit in 34.
TEST(CtlEditMlRanges, WorkedValues) {
    std::vector<CtlEditMlLine> lines;
    for (u32 i = 0; i < 10; ++i)
        lines.push_back({i * 5, 5, -12.0f * i - 10, -12.0f * i});
    using R = std::pair<u32, u32>;
    const struct {
        const char *name;
        u32 displayedMin;
        i32 request;
        u32 caret;
        u32 first, last;
        R displayed, lineUp, lineDown, pageUp, pageDown, caretLine, current, above, below;
    } cases[] = {
        {"the top", 0, -1, 0, 0, 2, {0, 15}, {0, 15}, {5, 20}, {0, 15}, {15, 30}, {0, 5}, {0, 5}, {0, 5}, {5, 10}},
        {"the middle, caret shown", 22, -1, 27, 4, 6, {20, 35}, {15, 30}, {25, 40}, {5, 20}, {35, 50}, {20, 35},
         {25, 30}, {20, 24}, {30, 35}},
        {"a request past the last first line", 0, 9, 0, 7, 9, {35, 50}, {30, 45}, {35, 50}, {20, 35}, {35, 50},
         {0, 5}, {45, 50}, {40, 44}, {45, 50}},
        {"a request wins over the shown range", 49, 2, 12, 2, 4, {10, 25}, {5, 20}, {15, 30}, {0, 10}, {25, 40},
         {5, 20}, {10, 15}, {5, 9}, {15, 20}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CtlEditMlRanges r;
        CtlEditMlComputeRanges(lines.data(), 10, 50, 34, c.displayedMin, c.request, c.caret, &r);
        EXPECT_FALSE(r.fits);
        EXPECT_EQ(r.lastFirstLine, 7u);
        EXPECT_EQ(r.firstLine, c.first);
        EXPECT_EQ(r.lastLine, c.last);
        EXPECT_EQ(P(r.displayed), c.displayed);
        EXPECT_EQ(P(r.lineUp), c.lineUp);
        EXPECT_EQ(P(r.lineDown), c.lineDown);
        EXPECT_EQ(P(r.pageUp), c.pageUp);
        EXPECT_EQ(P(r.pageDown), c.pageDown);
        EXPECT_EQ(P(r.caretLine), c.caretLine);
        EXPECT_EQ(P(r.currentLine), c.current);
        EXPECT_EQ(P(r.lineAbove), c.above);
        EXPECT_EQ(P(r.lineBelow), c.below);
    }
    // Lines that fit: every range is the whole text.
    CtlEditMlRanges r;
    CtlEditMlComputeRanges(lines.data(), 3, 15, 34, 10, 2, 7, &r);
    EXPECT_TRUE(r.fits);
    EXPECT_EQ(r.firstLine, 0u);
    EXPECT_EQ(r.lastLine, 2u);
    for (const CtlEditRange &range : {r.displayed, r.lineUp, r.lineDown, r.pageUp, r.pageDown, r.caretLine})
        EXPECT_EQ(P(range), R(0, 15));
    EXPECT_EQ(P(r.currentLine), R(5, 10));
}

// Lines of one character (empty lines of a notes text) can be scrolled onto.
TEST(CtlEditMlRanges, OneCharacterLinesAreReached) {
    std::vector<CtlEditMlLine> lines;
    for (u32 i = 0; i < 6; ++i)
        lines.push_back({i, 1, -12.0f * i - 10, -12.0f * i});
    CtlEditMlRanges r;
    CtlEditMlComputeRanges(lines.data(), 6, 6, 22, 3, -1, 0, &r);
    ASSERT_EQ(r.firstLine, 3u);
    CtlEditMlComputeRanges(lines.data(), 6, 6, 22, r.lineUp.min, -1, 0, &r);
    EXPECT_EQ(r.firstLine, 2u);
    CtlEditMlComputeRanges(lines.data(), 6, 6, 22, r.lineDown.min, -1, 0, &r);
    EXPECT_EQ(r.firstLine, 3u);
}

class CtlEditMl : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_notified.clear();
        g_drawn.clear();
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
    // A box `lines` lines high.
    FrameId Box(u32 styles, float width, u32 lines) {
        FrameId f = FrameCreate(m_parent, styles | CTL_EDIT_STYLE_MULTILINE, ++m_code, CtlEditProc, nullptr, nullptr);
        FrameSubclass(f, SkinProc, 0);
        m_line = FrameGetFontHeight(f) + 2 * FrameGetPixelSize();
        m_size = {width, m_line * (float)lines - 2 * FrameGetPixelSize()};
        FrameSetRect(f, {0, 0}, m_size);
        IFrameLayoutPass();
        return f;
    }
    // A paint of the whole box, its client rectangle `inset` inside each edge.
    void Paint(FrameId f, float inset = 0) {
        g_drawn.clear();
        g_requests.clear();
        FrameMsgPaint paint = {0x3FF, m_size.x, m_size.y, {0, 0, m_size.x, m_size.y},
                               {inset, inset, m_size.x - inset, m_size.y - inset}};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_PAINT, &paint, nullptr);
    }
    static void Key(FrameId f, u32 key, u32 modifiers = 0) {
        FrameMsgKey k = {key, 0, modifiers};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_KEY_DOWN, &k, nullptr);
    }
    static CCtlEditMultiLine *Edit(FrameId f) { return static_cast<CCtlEditMultiLine *>(CtlEditGet(f)); }
    static u32 Caret(FrameId f) { return Edit(f)->m_cursorIndex; }
    static FrameId Bar(FrameId f) { return FrameGetChild(f, CTL_EDIT_CHILD_SCROLL); }
    static u32 BarPage(FrameId f) {
        u32 page = 0;
        FrameSendMessage(Bar(f), CTL_SCROLL_MSG_GET_PAGE, nullptr, &page);
        return page;
    }
    static CtlScrollRange BarRange(FrameId f) {
        CtlScrollRange range = {-1, -1};
        FrameSendMessage(Bar(f), CTL_SCROLL_MSG_GET_RANGE, nullptr, &range);
        return range;
    }
    static i32 BarPos(FrameId f) {
        i32 pos = -1;
        FrameSendMessage(Bar(f), CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        return pos;
    }
    static void BarNotify(FrameId f, u32 notifyId, unsigned_ptr value = 0) {
        FrameMsgNotify n = {Bar(f), CTL_EDIT_CHILD_SCROLL, notifyId, value, 0};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_NOTIFY, &n, nullptr);
    }

    FrameId m_parent = 0;
    i32 m_code = 10;
    float m_line = 0;
    MathVec2 m_size = {0, 0};
};

TEST_F(CtlEditMl, ScrollBarFollowsTheLines) {
    FrameId f = Box(0, 300, 4);
    CtlEditSetText(f, u"one\ntwo\nthree");
    Paint(f);
    EXPECT_EQ(BarPage(f), 3u);
    EXPECT_EQ(BarRange(f).max, 2);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"one\ntwo\nthree"});

    CtlEditSetText(f, u"a\nb\nc\nd\ne\nf\ng");
    Paint(f);
    EXPECT_EQ(BarPage(f), 1u);
    EXPECT_EQ(BarRange(f).max, 3); // the last first line of seven lines, four shown
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"a\nb\nc\nd\n"});
    // The wheel, the bar's steps, pages and positions.
    FrameMsgMouse wheel = {(u32)-120, 0, 0, 0, 1, 0, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_WHEEL, &wheel, nullptr);
    Paint(f);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"b\nc\nd\ne\n"});
    EXPECT_EQ(BarPos(f), 1);
    BarNotify(f, CTL_SCROLL_NOTIFY_PAGE_NEXT);
    Paint(f);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"d\ne\nf\ng"});
    BarNotify(f, CTL_SCROLL_NOTIFY_LINE_PREV);
    Paint(f);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"c\nd\ne\nf\n"});
    BarNotify(f, CTL_SCROLL_NOTIFY_POSITION, 0);
    Paint(f);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"a\nb\nc\nd\n"});
    EXPECT_EQ(BarPos(f), 0);
    // A new text shows its beginning with the caret at 0.
    BarNotify(f, CTL_SCROLL_NOTIFY_PAGE_NEXT);
    CtlEditSetText(f, u"1\n2\n3\n4\n5\n6");
    Paint(f);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"1\n2\n3\n4\n"});
    EXPECT_EQ(Caret(f), 0u);
}

// Text, lines, caret and the scroll bar's edge keep to the client
// rectangle: a box inset by its margins lays out in the client's size.
TEST_F(CtlEditMl, LayoutKeepsToTheClientRectangle) {
    constexpr float INSET = 4;
    FrameId f = Box(0, 300, 3);
    m_size.y += 2 * INSET; // three lines inside the insets
    FrameSetRect(f, {0, 0}, m_size);
    IFrameLayoutPass();
    const MathVec2 client = {m_size.x - 2 * INSET, m_size.y - 2 * INSET};
    CtlEditSetText(f, u"a\nb\nc\nd\ne");
    CtlEditSetSelection(f, 0, 0);
    Paint(f, INSET);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"a\nb\nc\n"}) << "three lines fit the client's height";
    EXPECT_EQ(BarRange(f).max, 2);
    MathVec2 bar;
    FrameMeasure(&bar, Bar(f), client);
    const CCtlEditMultiLine *edit = Edit(f);
    EXPECT_FLOAT_EQ(edit->m_textRect[0], 0);
    EXPECT_FLOAT_EQ(edit->m_textRect[2], client.x - bar.x - 0.25f * FrameGetFontHeight(f))
        << "the text stops a gap short of the bar at the client's right edge";
    EXPECT_FLOAT_EQ(edit->m_textRect[3], client.y);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].element, (u32)CTL_EDIT_ELEMENT_CARET);
    EXPECT_FLOAT_EQ(g_requests[0].rect.y1, client.y) << "the first line at the client's top";
}

TEST_F(CtlEditMl, LineKeysKeepTheRememberedX) {
    FrameId f = Box(0, 300, 6);
    CtlEditSetText(f, u"abc\nabcde\nij");
    Paint(f);
    const struct {
        u32 key, modifiers;
        u32 caret;
    } steps[] = {
        {CTL_EDIT_KEY_END, 0, 3},  // before the line's break; the x is the line's width
        {CTL_EDIT_KEY_DOWN, 0, 9},
        {CTL_EDIT_KEY_DOWN, 0, 12},
        {CTL_EDIT_KEY_DOWN, 0, 12}, // the last line: within it
        {CTL_EDIT_KEY_HOME, 0, 10}, // x 0
        {CTL_EDIT_KEY_UP, 0, 4},
        {CTL_EDIT_KEY_UP, 0, 0},
        {CTL_EDIT_KEY_UP, 0, 0},
        {CTL_EDIT_KEY_RIGHT, 0, 1}, // the x follows the caret at the next paint
        {CTL_EDIT_KEY_DOWN, 0, 5},
        {CTL_EDIT_KEY_END, FRAME_MODIFIER_CTRL, 12},
        {CTL_EDIT_KEY_HOME, FRAME_MODIFIER_CTRL, 0},
    };
    for (const auto &s : steps) {
        Key(f, s.key, s.modifiers);
        EXPECT_EQ(Caret(f), s.caret) << "key " << s.key;
        Paint(f);
    }
    // Enter types a line feed and raises Enter; without line feeds it only raises it.
    Key(f, CTL_EDIT_KEY_ENTER);
    FrameId single = Box(CTL_EDIT_STYLE_NO_NEWLINE, 300, 3);
    Key(single, CTL_EDIT_KEY_ENTER);
    char16_t text[32];
    CtlEditGetText(f, 32, text);
    EXPECT_EQ(std::u16string(text), u"\nabc\nabcde\nij");
    CtlEditGetText(single, 32, text);
    EXPECT_EQ(std::u16string(text), u"");
    EXPECT_EQ(g_notified, (std::vector<u32>{CTL_EDIT_NOTIFY_CHANGED, CTL_EDIT_NOTIFY_ENTER, CTL_EDIT_NOTIFY_ENTER}));
}

TEST_F(CtlEditMl, SelectionAndCaretOnTheShownLines) {
    FrameId f = Box(0, 300, 2);
    CtlEditSetText(f, u"abc\nabcde\nij");
    BarNotify(f, CTL_SCROLL_NOTIFY_POSITION, 1);
    CtlEditSetSelection(f, 1, 11); // from the first line to the last
    Paint(f);
    auto width = [f](const char16_t *text) {
        const float rect[4] = {0, 0, 1e9f, 100};
        return FrameMeasureText(f, text, 0xFFFFFFFF, rect, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                                nullptr)
            .x;
    };
    // Lines 1 and 2 shown: the selection's part on each, the top line at the
    // box's top; no caret beside a selection.
    std::vector<Request> sel;
    for (const Request &r : g_requests) {
        EXPECT_NE(r.element, (u32)CTL_EDIT_ELEMENT_CARET);
        if (r.element == CTL_EDIT_ELEMENT_SELECTION)
            sel.push_back(r);
    }
    ASSERT_EQ(sel.size(), 2u);
    EXPECT_FLOAT_EQ(sel[0].rect.x0, 0);
    EXPECT_FLOAT_EQ(sel[0].rect.y1, m_size.y);
    EXPECT_FLOAT_EQ(sel[1].rect.x0, 0);
    EXPECT_FLOAT_EQ(sel[1].rect.x1, width(u"i"));
    EXPECT_FLOAT_EQ(sel[0].rect.y0 - sel[1].rect.y0, m_line);
    // The caret on the second shown line, two units wide.
    CtlEditSetSelection(f, 12, 12);
    Paint(f);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].element, (u32)CTL_EDIT_ELEMENT_CARET);
    EXPECT_FLOAT_EQ(g_requests[0].rect.x0, width(u"ij") - 1);
    EXPECT_FLOAT_EQ(g_requests[0].rect.x1, width(u"ij") + 1);
    EXPECT_FLOAT_EQ(g_requests[0].rect.y1, m_size.y - m_line);
}

TEST_F(CtlEditMl, NotesPastTheThousandthLineAreShownAndReached) {
    FrameId f = Box(0, 400, 10);
    std::u16string notes;
    for (int i = 0; i < 1500; ++i) {
        for (char c : "note " + std::to_string(i))
            notes.push_back((char16_t)c);
        notes.push_back(u'\n');
    }
    notes += u"end";
    CtlEditSetText(f, notes.c_str());
    Paint(f);
    EXPECT_EQ(BarRange(f).max, 1501 - 10);
    // Ctrl+End: the caret at the end and its lines in view.
    Key(f, CTL_EDIT_KEY_END, FRAME_MODIFIER_CTRL);
    Paint(f);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].substr(0, 9), u"note 1491");
    EXPECT_EQ(g_drawn[0].substr(g_drawn[0].size() - 13), u"note 1499\nend");
    EXPECT_EQ(BarPos(f), 1491);
    // The bar's position goes straight to a line far past the thousandth.
    BarNotify(f, CTL_SCROLL_NOTIFY_POSITION, 1200);
    Paint(f);
    EXPECT_EQ(g_drawn[0].substr(0, 10), u"note 1200\n");
    // Typing at the end goes on there.
    Key(f, CTL_EDIT_KEY_END, FRAME_MODIFIER_CTRL);
    FrameMsgChar ch = {u'!', 0, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_CHAR, &ch, nullptr);
    Paint(f);
    EXPECT_EQ(g_drawn[0].substr(g_drawn[0].size() - 5), u"\nend!");
}

} // namespace

} // namespace ctleditml_test
