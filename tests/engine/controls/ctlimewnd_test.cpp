// The candidate and reading windows, driven with the records an edit box
// forwards to them. The parts answer fixed sizes so the window's own
// arithmetic shows.
#include "engine/controls/ctlimewnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "tests/support/ctl_fixture.h"

namespace {

// A part over its default procedure that measures {W, H} whatever it holds.
template <FrameProc Base, int W, int H>
int FixedProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = Base;
        return 0;
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure &m = *(FrameMsgMeasure *)msg;
        m.size[0] = (float)W;
        m.size[1] = (float)H;
        return 0;
    }
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

// The candidate window with fixed-size parts: rows 30 x 10, page text 20,
// buttons 8, scroll bar 12 wide.
int FixedCandProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlImeCandProc;
        return 0;
    case CTL_IMECAND_MSG_QUERY_PARTS: {
        CtlImeCandParts &parts = *(CtlImeCandParts *)out;
        parts.rowProc = FixedProc<CtlImeCandRowProc, 30, 10>;
        parts.textProc = FixedProc<CtlTextProc, 20, 10>;
        parts.nextProc = FixedProc<CtlImeCandNextProc, 8, 10>;
        parts.prevProc = FixedProc<CtlImeCandPrevProc, 8, 10>;
        parts.scrollProc = FixedProc<CtlScrollProc, 12, 10>;
        return 0;
    }
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

// A candidate record over a page of strings.
struct CandRecord {
    std::u16string block;
    FrameMsgImeList msg = {};

    CandRecord(u32 vertical, u32 total, u32 firstNumber, u32 selected, u32 pageStart, u32 pageSize,
               const std::vector<std::u16string> &page) {
        for (const std::u16string &s : page) {
            block += s;
            block.push_back(0);
        }
        u32 words[8] = {vertical, total, firstNumber, selected, pageStart, pageSize, (u32)page.size(),
                        (u32)(block.size() * 2)};
        for (u32 i = 0; i < 8; ++i)
            msg.header[i] = words[i];
        msg.data = block.data();
    }
};

std::vector<std::u16string> Page(u32 first, u32 count) {
    std::vector<std::u16string> page;
    for (u32 i = 0; i < count; ++i)
        page.push_back(u"c" + std::u16string(1, (char16_t)(u'a' + (first + i) % 26)));
    return page;
}

// What Page(0, n) holds at i, as UTF-8.
std::string PageString(u32 i) {
    return std::string("c") + (char)('a' + i % 26);
}

std::string Utf8(const CArray<char16_t> &text) {
    std::string s;
    for (u32 i = 0; i < text.Count() && text.m_data[i]; ++i)
        s.push_back((char)text.m_data[i]);
    return s;
}

class CtlImeWnd : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        m_parent = FrameCreate(0, 0, 1, SizedFrameProc, &m_parentSize, nullptr);
        m_cand = FrameCreate(m_parent, 0, 1, FixedCandProc, nullptr, nullptr);
    }
    FrameId Child(i32 code) const { return FrameGetChild(m_cand, code); }
    FrameId Row(u32 row) const { return Child(CHILD_CANDIDATE_FIRST + (i32)row); }
    void Set(CandRecord &rec) { FrameSendMessage(m_cand, CTL_IMECAND_MSG_SET_CANDIDATES, &rec.msg, nullptr); }
    std::string RowText(u32 row) {
        CArray<char16_t> text;
        CtlTextSelectableGetText(Row(row), &text);
        return Utf8(text);
    }
    i32 RowNumber(u32 row) {
        CtlTextSelectableNumber n = {};
        FrameSendMessage(Row(row), CTL_TEXTSEL_MSG_GET_NUMBER, nullptr, &n);
        return n.number;
    }
    std::string PageText() {
        CArray<char16_t> text;
        FrameSendMessage(Child(CTL_IMECAND_CHILD_PAGE_TEXT), CTLTEXT_MSG_GET_DECODED_TEXT, nullptr, &text);
        return Utf8(text);
    }
    // The input-method operations asked of the device so far: {op, arg2}.
    std::vector<std::pair<u32, u32>> Operations() {
        std::vector<std::pair<u32, u32>> ops;
        for (const GrRecordingBackend::Record *r : m_backend->OfType(DDI_CMD_WINDOW))
            ops.push_back({r->As<DdiCmdWindow>().operation, r->As<DdiCmdWindow>().arg2});
        return ops;
    }
    void Layout(float w, float h) {
        FrameSetRect(m_parent, {0, 0}, {500, 500});
        FrameSetRect(m_cand, {0, 0}, {w, h});
        IFrameLayoutPass();
    }
    SizedFrame m_parentSize;
    FrameId m_parent = 0;
    FrameId m_cand = 0;
};

TEST_F(CtlImeWnd, JapaneseListOfNineThenTwelve) {
    // Vertical, the first candidate selected: nine numbered rows and the scroll bar.
    CandRecord nine(1, 9, 1, 0, 0, 9, Page(0, 9));
    Set(nine);
    for (u32 row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(FrameIsShown(Row(row)), row < 9);
        if (row < 9) {
            EXPECT_EQ(RowNumber(row), (i32)row + 1);
            EXPECT_EQ(RowText(row), PageString(row));
        }
    }
    EXPECT_EQ(CtlQueryValue74(Row(0)), 1u); // selected
    EXPECT_TRUE(FrameIsShown(Child(CTL_IMECAND_CHILD_SCROLL)));
    EXPECT_FALSE(FrameIsShown(Child(CTL_IMECAND_CHILD_NEXT)));
    EXPECT_FALSE(FrameIsShown(Child(CTL_IMECAND_CHILD_PAGE_TEXT)));
    CtlScrollRange range = CtlScrollGetRange(Child(CTL_IMECAND_CHILD_SCROLL));
    EXPECT_EQ(range.max, 8);
    EXPECT_EQ(CtlQueryValue72(Child(CTL_IMECAND_CHILD_SCROLL)), 9u);

    // Twelve on one page: only ten rows exist, the tenth numbered 0; the
    // selection moves to the fourth.
    CandRecord twelve(1, 12, 1, 3, 0, 12, Page(0, 12));
    Set(twelve);
    for (u32 row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(FrameIsShown(Row(row)));
        EXPECT_TRUE(FrameIsEnabled(Row(row)));
        EXPECT_EQ(RowNumber(row), (i32)(row + 1) % 10);
        EXPECT_EQ(RowText(row), PageString(row));
        EXPECT_EQ(CtlQueryValue74(Row(row)), row == 3 ? 1u : 0u);
    }
}

TEST_F(CtlImeWnd, HorizontalPageControls) {
    struct Case {
        u32 total, selected, pageStart, pageSize, curPageSize;
        const char *pageText;
        bool buttons, nextEnabled, prevEnabled;
    } cases[] = {
        // No selection: page of pages, no buttons.
        {40, 0xFFFFFFFF, 9, 9, 9, "2/5", false, false, false},
        // A selection: its number of the total, and the buttons by the page's place.
        {40, 10, 9, 9, 9, "11/40", true, true, true},
        {40, 1, 0, 9, 9, "2/40", true, true, false},
        {40, 37, 36, 9, 4, "38/40", true, false, true},
        // A page size of 0 is taken as 1 rather than dividing by it.
        {3, 0xFFFFFFFF, 2, 0, 0, "3/3", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pageText);
        CandRecord rec(0, c.total, 1, c.selected, c.pageStart, c.pageSize, Page(c.pageStart, c.curPageSize));
        Set(rec);
        EXPECT_EQ(PageText(), c.pageText);
        EXPECT_TRUE(FrameIsShown(Child(CTL_IMECAND_CHILD_PAGE_TEXT)));
        EXPECT_FALSE(FrameIsShown(Child(CTL_IMECAND_CHILD_SCROLL)));
        EXPECT_EQ(FrameIsShown(Child(CTL_IMECAND_CHILD_NEXT)), c.buttons);
        EXPECT_EQ(FrameIsShown(Child(CTL_IMECAND_CHILD_PREV)), c.buttons);
        if (c.buttons) {
            EXPECT_EQ(FrameIsEnabled(Child(CTL_IMECAND_CHILD_NEXT)), c.nextEnabled);
            EXPECT_EQ(FrameIsEnabled(Child(CTL_IMECAND_CHILD_PREV)), c.prevEnabled);
        }
        // Rows are selectable exactly while a candidate is selected.
        EXPECT_EQ(FrameIsShown(Row(0)), c.pageSize != 0);
        if (c.pageSize) {
            EXPECT_EQ(CtlQueryValue73(Row(0)), c.selected != 0xFFFFFFFF ? 1u : 0u);
        }
    }
}

TEST_F(CtlImeWnd, MeasureAndLayout) {
    // With their own insets a row measures 32 x 12 and a page button 16.
    struct Case {
        const char *name;
        u32 vertical, selected, rows;
        MathVec2 size;
    } cases[] = {
        // Horizontal, no selection: 3 rows of 32 + gap 6 + page text 20.
        {"horizontal", 0, 0xFFFFFFFF, 3, {122, 12}},
        // Horizontal with a selection: + ">" 16, + gap 2 and "<" 16.
        {"horizontal selected", 0, 0, 3, {156, 12}},
        // Vertical with a selection: at least 60 wide, rows stacked, + bar 12.
        {"vertical", 1, 0, 3, {72, 36}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CandRecord rec(c.vertical, 20, 1, c.selected, 0, c.rows, Page(0, c.rows));
        Set(rec);
        float size[2] = {};
        FrameMsgMeasure measure = {500, 100, size};
        IFrameSendMessage(IFrameFromId(m_cand), FRAME_MSG_MEASURE, &measure, nullptr);
        EXPECT_FLOAT_EQ(size[0], c.size.x);
        EXPECT_FLOAT_EQ(size[1], c.size.y);
    }
    // Laid out at 156 x 12 with a selection: the page text, ">" and "<" from
    // the right edge, then the rows from the left.
    CandRecord rec(0, 20, 1, 0, 0, 3, Page(0, 3));
    Set(rec);
    Layout(156, 12);
    CtlExpectRect(CtlFrameRect(Child(CTL_IMECAND_CHILD_PAGE_TEXT)), {136, 0, 156, 12});
    CtlExpectRect(CtlFrameRect(Child(CTL_IMECAND_CHILD_NEXT)), {114, 0, 130, 12});
    CtlExpectRect(CtlFrameRect(Child(CTL_IMECAND_CHILD_PREV)), {98, 0, 114, 12});
    CtlExpectRect(CtlFrameRect(Row(0)), {0, 0, 32, 12});
    CtlExpectRect(CtlFrameRect(Row(2)), {64, 0, 96, 12});
    // Narrower than its parts: rows never pass what is left (40).
    Layout(100, 12);
    CtlExpectRect(CtlFrameRect(Child(CTL_IMECAND_CHILD_PREV)), {42, 0, 58, 12});
    CtlExpectRect(CtlFrameRect(Row(1)), {32, 0, 40, 12});
    // Vertical: rows stacked in the width left of the bar.
    CandRecord vertical(1, 20, 1, 0, 0, 3, Page(0, 3));
    Set(vertical);
    Layout(72, 36);
    CtlExpectRect(CtlFrameRect(Child(CTL_IMECAND_CHILD_SCROLL)), {60, 0, 72, 36});
    CtlExpectRect(CtlFrameRect(Row(1)), {0, 12, 60, 24});
}

TEST_F(CtlImeWnd, ClicksBecomeOperations) {
    // Clicking the second row of a page starting at 18 selects candidate 19
    // and closes the list.
    CandRecord rec(1, 40, 1, 18, 18, 9, Page(18, 9));
    Set(rec);
    m_backend->Clear();
    FrameMsgMouse press = {0, 0, 1, 1, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(Row(1)), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    EXPECT_EQ(Operations(), (std::vector<std::pair<u32, u32>>{{3, 19}, {2, 0}}));

    // The scroll bar's requests move the page: a line, a page (its page - 1), a position.
    struct Case {
        u32 notify;
        unsigned_ptr param;
        u32 page;
    } cases[] = {
        {CTL_SCROLL_NOTIFY_LINE_NEXT, 0, 19},
        {CTL_SCROLL_NOTIFY_LINE_PREV, 0, 17},
        {CTL_SCROLL_NOTIFY_PAGE_NEXT, 0, 26},
        {CTL_SCROLL_NOTIFY_PAGE_PREV, 0, 10},
        {CTL_SCROLL_NOTIFY_POSITION, 25, 25},
        {CTL_SCROLL_NOTIFY_POSITION, 200, 31}, // the bar keeps its position inside range and page
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notify);
        m_backend->Clear();
        FrameNotifyParent(Child(CTL_IMECAND_CHILD_SCROLL), c.notify, c.param, 0);
        EXPECT_EQ(Operations(), (std::vector<std::pair<u32, u32>>{{4, c.page}}));
    }
}

TEST_F(CtlImeWnd, PageStringsStopAtTheBlockEnd) {
    // The page claims four candidates; the block ends inside the second one
    // without a terminator.
    CandRecord rec(0, 4, 1, 0xFFFFFFFF, 0, 4, {u"ab", u"cdef"});
    rec.msg.header[CTL_IMECAND_WORD_CUR_PAGE_SIZE] = 4;
    rec.msg.header[CTL_IMECAND_WORD_DATA_BYTES] = 5 * 2; // "ab\0cd"
    Set(rec);
    EXPECT_EQ(RowText(0), "ab");
    EXPECT_EQ(RowText(1), "cd");
    EXPECT_EQ(RowText(2), "");
    EXPECT_EQ(RowText(3), "");

    CArray<char16_t> out;
    const char16_t block[] = {u'x', 0, u'y', u'z'};
    const char16_t *at = CtlImeNextString(block, block + 4, &out);
    EXPECT_EQ(Utf8(out), "x");
    at = CtlImeNextString(at, block + 4, &out);
    EXPECT_EQ(Utf8(out), "yz");
    EXPECT_EQ(at, block + 4);
    EXPECT_EQ(CtlImeNextString(at, block + 4, &out), nullptr);
    EXPECT_EQ(Utf8(out), "");
}

// --- Reading window -------------------------------------------------------------------

struct ReadingRecord {
    std::u16string block;
    FrameMsgImeComposition msg = {};
    ReadingRecord(u32 horizontal, u32 selected, const std::vector<std::u16string> &strings) {
        for (const std::u16string &s : strings) {
            block += s;
            block.push_back(0);
        }
        u32 words[4] = {horizontal, (u32)strings.size(), selected, (u32)(block.size() * 2)};
        for (u32 i = 0; i < 4; ++i)
            msg.header[i] = words[i];
        msg.data = block.data();
    }
};

// The reading window over a class that records the strings it is asked to draw.
std::vector<std::string> s_drawn;
int RecordingReadingProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = CtlImeReadingProc;
        return 0;
    }
    if (hdr.msgId == CTL_IMEREADING_MSG_DRAW_TEXT) {
        const FrameTextMsg &t = *(const FrameTextMsg *)msg;
        std::string s;
        for (const char16_t *p = t.text; *p; ++p)
            s.push_back((char)*p);
        s_drawn.push_back(s + "@" + std::to_string((int)t.rect[0]) + "," + std::to_string((int)t.rect[1]));
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class CtlImeReading : public CtlImeWnd {
protected:
    void SetUp() override {
        CtlImeWnd::SetUp();
        IFrameFontClearRegistrations();
        FrameRegisterTextStyle(0, 0, 0, 0xFFF0F0F0, u"Body");
    }
    void TearDown() override {
        CtlImeWnd::TearDown();
        IFrameFontClearRegistrations();
    }
    MathVec2 Content(FrameId f) {
        float size[2] = {};
        FrameMsgMeasure measure = {0, 0, size};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MEASURE, &measure, nullptr);
        return {size[0], size[1]};
    }
    MathVec2 TextSize(FrameId f, const char16_t *text) {
        const float rect[4] = {0, 0, 1000, 1000};
        return FrameMeasureText(f, text, 0xFFFFFFFF, rect, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0,
                                nullptr);
    }
};

TEST_F(CtlImeReading, Measures) {
    FrameId reading = FrameCreate(m_parent, 0, 2, CtlImeReadingProc, nullptr, nullptr);
    const float font = FrameGetFontHeight(reading);
    const MathVec2 a = TextSize(reading, u"a");
    ASSERT_GT(font, 0);
    ASSERT_GT(a.y, 0);
    // A vertical window with one string is as tall as four lines and 6.
    ReadingRecord one(0, 0, {u"a"});
    FrameSendMessage(reading, CTL_IMEREADING_MSG_SET_STRINGS, &one.msg, nullptr);
    MathVec2 size = Content(reading);
    EXPECT_FLOAT_EQ(size.x, a.x > font ? a.x : font);
    EXPECT_FLOAT_EQ(size.y, a.y + 3 * font + 6);
    // Five strings: no padding lines, 2 between each.
    ReadingRecord five(0, 0, {u"a", u"a", u"a", u"a", u"a"});
    FrameSendMessage(reading, CTL_IMEREADING_MSG_SET_STRINGS, &five.msg, nullptr);
    EXPECT_FLOAT_EQ(Content(reading).y, 5 * a.y + 8);
    // Horizontal: 3 between each string, the tallest string or one font height.
    ReadingRecord across(1, 0, {u"a", u"a", u"a"});
    FrameSendMessage(reading, CTL_IMEREADING_MSG_SET_STRINGS, &across.msg, nullptr);
    size = Content(reading);
    EXPECT_FLOAT_EQ(size.x, 3 * a.x + 6);
    EXPECT_FLOAT_EQ(size.y, a.y > font ? a.y : font);
    // Margins.
    MathRect insets = {};
    EXPECT_EQ(IFrameSendMessage(IFrameFromId(reading), FRAME_MSG_QUERY_MARGINS, nullptr, &insets), 1);
    CtlExpectRect(insets, {3, 2, 3, 2});
}

TEST_F(CtlImeReading, KeepsTwentyStringsAndDrawsThem) {
    s_drawn.clear();
    FrameId reading = FrameCreate(m_parent, 0, 2, RecordingReadingProc, nullptr, nullptr);
    FrameSetRect(reading, {0, 0}, {100, 300});
    std::vector<std::u16string> many;
    for (u32 i = 0; i < 25; ++i)
        many.push_back(std::u16string(1, (char16_t)(u'A' + i)));
    ReadingRecord rec(1, 0, many);
    FrameSendMessage(reading, CTL_IMEREADING_MSG_SET_STRINGS, &rec.msg, nullptr);
    FrameSetRect(m_parent, {0, 0}, {500, 500});
    IFrameLayoutPass();
    FrameContentUpdate(1 / 60.0f);
    ASSERT_EQ(s_drawn.size(), 20u);
    EXPECT_EQ(s_drawn.front(), "A@0,0");
    EXPECT_EQ(s_drawn.back().substr(0, 2), "T@");
    // Each string starts 3 after the last one's right end.
    const float a = TextSize(reading, u"A").x;
    EXPECT_EQ(s_drawn[1], "B@" + std::to_string((int)(a + 3)) + ",0");
}

} // namespace
