// The drop list: its keys open or closed, where the opened list goes, the
// type-ahead search, sorting and the notifications the parent hears. The
// texts of the items are delivered by the tests, as the text system would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/controls/ctldrop.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctllistdraw.h"
#include "engine/frame/frametimer.h"
#include "engine/text/text.h"
#include "tests/support/ctl_fixture.h"

namespace ctldrop_test {

namespace {

std::vector<std::string> g_trace;

int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify *n = (const FrameMsgNotify *)msg;
        switch (n->notifyId) {
        case CTL_DROPLIST_NOTIFY_SELECT:
            g_trace.push_back("select " + std::to_string((i32)(u32)n->param1));
            break;
        case CTL_DROPLIST_NOTIFY_CLOSED:
            g_trace.push_back("closed");
            break;
        case CTL_DROPLIST_NOTIFY_OPENED:
            g_trace.push_back("opened");
            break;
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The skin's answer to the list query, and the opened list's size.
CtlDropListQueryList g_query;
MathVec2 g_listSize = {0, 60};
MathVec2 g_listAvailable;

// The opened list as the skin supplies it: it measures g_listSize and
// records the size it was offered.
int ListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDropListListProc;
        return 0;
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        g_listAvailable = {m->availWidth, m->availHeight};
        m->size[0] = g_listSize.x;
        m->size[1] = g_listSize.y;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The selected texts the drop list asks to draw, and the last one's rectangle.
std::vector<std::u16string> g_drawn;
std::vector<float> g_drawnRect;

int SkinProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDropListProc;
        return 0;
    case CTL_DROPLIST_MSG_QUERY_LIST:
        *(CtlDropListQueryList *)out = g_query;
        return 0;
    case CTL_DROPLIST_MSG_DRAW_TEXT: {
        const FrameTextMsg *text = (const FrameTextMsg *)msg;
        g_drawn.emplace_back(text->text);
        g_drawnRect.assign(text->rect, text->rect + 4);
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int ByText(const char16_t *a, u32, const char16_t *b, u32) {
    return StrCmpI(a, b) < 0;
}

class CtlDrop : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_trace.clear();
        g_query = {ListProc, 0, 0, 0, 0};
        g_listSize = {0, 60};
        // A string file that never comes: the tests deliver the texts.
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        const u32 files[1] = {0x700};
        TextSetLanguageFiles(TextGetLanguage(), 1, files);
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }

    // A drop list at {x, y} of size 200 x 20 holding the texts, each
    // delivered at once when `decoded`.
    FrameId Drop(std::vector<std::u16string> texts, u32 styles = 0, MathVec2 pos = {100, 300}, bool decoded = true) {
        FrameId f = FrameCreate(m_parent, styles, 2, SkinProc, nullptr, nullptr);
        FrameSetRect(f, pos, {200, 20});
        for (u32 i = 0; i < texts.size(); ++i) {
            CtlDropListAddItem(f, TextEncodeId(10 + i), 100 + i);
            if (decoded)
                Arrive(f, i, texts[i].c_str());
        }
        return f;
    }
    static void Arrive(FrameId f, u32 index, const char16_t *text) {
        FrameMsgTextReady ready = {ICtlDropListGetDecodeTag(f, index), text};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    static void Key(FrameId f, u32 key) {
        FrameMsgKey msg = {key, 0, 0};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    static void Char(FrameId f, char16_t ch) {
        FrameMsgChar msg = {ch, 0, 0};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_CHAR, &msg, nullptr);
    }
    static std::u16string Text(FrameId f, u32 index) {
        char16_t text[64];
        CtlDropListGetItemText(f, index, 64, text);
        return text;
    }
    static std::vector<std::u16string> Texts(FrameId f) {
        std::vector<std::u16string> texts;
        for (u32 i = 0; i < CtlDropListGetCount(f); ++i)
            texts.push_back(Text(f, i));
        return texts;
    }
    static u32 ListSelection(FrameId f) {
        u32 row = 0;
        FrameSendMessage(FrameGetChild(f, CTL_DROPLIST_CHILD_LIST), CTL_LIST_MSG_GET_SELECTION, nullptr, &row);
        return row;
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(g_trace);
        return taken;
    }

    FrameId m_parent = 0;
};

TEST_F(CtlDrop, KeysWalkTheOpenListAndOpenTheClosedOne) {
    struct Case {
        u32 items;
        i32 start;
        bool open;
        u32 key;
        i32 selection;
        bool openAfter;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        // Closed: Down and Right open (no selection change); the others do nothing.
        {3, 1, false, CTL_DROPLIST_KEY_DOWN, 1, true, {"opened"}},
        {3, 1, false, CTL_DROPLIST_KEY_RIGHT, 1, true, {"opened"}},
        {0, -1, false, CTL_DROPLIST_KEY_DOWN, -1, true, {"opened"}},
        {3, 1, false, CTL_DROPLIST_KEY_UP, 1, false, {}},
        {3, 1, false, CTL_DROPLIST_KEY_LEFT, 1, false, {}},
        {3, 1, false, CTL_DROPLIST_KEY_ESCAPE, 1, false, {}},
        {3, 1, false, CTL_DROPLIST_KEY_ENTER, 1, false, {}},
        // Open: next and previous, stopping at the ends.
        {3, 1, true, CTL_DROPLIST_KEY_DOWN, 2, true, {"select 2"}},
        {3, 2, true, CTL_DROPLIST_KEY_RIGHT, 2, true, {}},
        {3, -1, true, CTL_DROPLIST_KEY_DOWN, 0, true, {"select 0"}},
        {3, 1, true, CTL_DROPLIST_KEY_UP, 0, true, {"select 0"}},
        {3, 0, true, CTL_DROPLIST_KEY_LEFT, 0, true, {}},
        {3, -1, true, CTL_DROPLIST_KEY_UP, 2, true, {"select 2"}},
        {0, -1, true, CTL_DROPLIST_KEY_DOWN, -1, true, {}},
        {0, -1, true, CTL_DROPLIST_KEY_UP, -1, true, {}},
        // Open: Escape, Enter and keypad Enter close.
        {3, 1, true, CTL_DROPLIST_KEY_ESCAPE, 1, false, {"closed"}},
        {3, 1, true, CTL_DROPLIST_KEY_ENTER, 1, false, {"closed"}},
        {3, 1, true, CTL_DROPLIST_KEY_PAD_ENTER, 1, false, {"closed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "items " << c.items << " start " << c.start << " open " << c.open
                                        << " key " << c.key);
        FrameId f = Drop(std::vector<std::u16string>(c.items, u"item"));
        if (c.start >= 0)
            CtlDropListSelect(f, c.start);
        if (c.open)
            CtlDropListOpen(f);
        Take();
        Key(f, c.key);
        EXPECT_EQ(CtlDropListGetSelection(f), c.selection);
        EXPECT_EQ(CtlDropListIsOpen(f), c.openAfter);
        EXPECT_EQ(Take(), c.trace);
        if (c.openAfter && c.selection >= 0) {
            EXPECT_EQ(ListSelection(f), (u32)c.selection) << "the opened list shows the selection";
        }
        FrameDestroy(f);
    }
}

TEST_F(CtlDrop, SelectingByMessageRaisesNothingAndMinusOneMeansTheLast) {
    FrameId empty = Drop({});
    CtlDropListSelect(empty, -1);
    EXPECT_EQ(CtlDropListGetSelection(empty), -1);
    FrameId f = Drop({u"a", u"b", u"c"});
    EXPECT_EQ(CtlDropListGetSelection(f), -1) << "items added by message select nothing";
    CtlDropListSelect(f, -1);
    EXPECT_EQ(CtlDropListGetSelection(f), 2);
    CtlDropListOpen(f);
    CtlDropListSelect(f, 0);
    EXPECT_EQ(ListSelection(f), 0u);
    EXPECT_EQ(Take(), std::vector<std::string>{}) << "neither the selection nor an opening by message is told";
    CtlDropListSetItemData(f, (u32)-1, 7);
    EXPECT_EQ(CtlDropListGetItemData(f, 2), 7u);
    EXPECT_EQ(CtlDropListGetItemData(f, 1), 101u);
}

TEST_F(CtlDrop, CreateParameterGivesSelectedItemsAndClearEmptiesThem) {
    std::u16string texts = TextEncodeId(20);
    texts.push_back(0);
    texts += TextEncodeId(21);
    texts.push_back(0);
    texts.push_back(0);
    FrameId f = FrameCreate(m_parent, 0, 3, CtlDropListProc, (void *)texts.c_str(), nullptr);
    EXPECT_EQ(CtlDropListGetCount(f), 2u);
    EXPECT_EQ(CtlDropListGetSelection(f), 0);
    EXPECT_EQ(Text(f, 1), u"") << "not decoded yet";
    Arrive(f, 1, u"Second");
    EXPECT_EQ(Text(f, 1), u"Second");
    char16_t small[4];
    CtlDropListGetItemText(f, 1, 4, small);
    EXPECT_EQ(std::u16string(small), u"Sec");
    CtlDropListOpen(f);
    FrameSendMessage(f, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_FALSE(CtlDropListIsOpen(f));
    EXPECT_EQ(CtlDropListGetCount(f), 0u);
    EXPECT_EQ(CtlDropListGetSelection(f), -1);
}

TEST_F(CtlDrop, OpenListHangsBelowTheBoxOrGoesAboveWhenItWouldLeaveTheScreen) {
    g_query = {ListProc, 4, 10, 2, -3};
    struct Case {
        float boxY;
        MathRect list; // absolute
    };
    // The box is 200 x 20 at x 100; the list is measured 60 high and
    // 200 - dx + dw wide at x 100 + dx.
    const Case cases[] = {
        {300, {104, 300 - 60 + 2, 104 + 206, 300 + 2}}, // below: bottom edge less the height plus dyBelow
        {62, {104, 62 - 60 + 2, 104 + 206, 62 + 2}},    // just fits below
        {50, {104, 50 + 20 - 3, 104 + 206, 50 + 20 - 3 + 60}}, // above: top edge plus dyAbove
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.boxY);
        FrameId f = Drop({u"one", u"two"}, 0, {100, c.boxY});
        CtlDropListSetListHeight(f, 150);
        CtlDropListOpen(f);
        IFrameLayoutPass();
        CtlExpectRect(CtlFrameRect(FrameGetChild(f, CTL_DROPLIST_CHILD_LIST)), c.list);
        EXPECT_FLOAT_EQ(g_listAvailable.x, 200);
        EXPECT_FLOAT_EQ(g_listAvailable.y, 150) << "the list height is offered";
        FrameDestroy(f);
    }
}

// A list width of its own makes the opened list that wide (measured at that
// width, still placed by the skin's horizontal offset), narrower or wider
// than the box; none, or a width of 0 or less, follows the box. A width set
// while the list is open moves it at the next layout.
TEST_F(CtlDrop, ListWidthOfItsOwnOrTheBoxs) {
    g_query = {ListProc, 4, 10, 2, -3};
    struct Case {
        float width;
        float shown;     // the list's width
        float available; // the width it is measured at
    };
    const Case cases[] = {
        {0, 200 - 4 + 10, 200}, {320, 320, 320}, {80, 80, 80}, {-5, 200 - 4 + 10, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        FrameId f = Drop({u"one", u"two"}, 0, {100, 300});
        CtlDropListSetListHeight(f, 150);
        CtlDropListOpen(f);
        IFrameLayoutPass();
        CtlDropListSetListWidth(f, c.width);
        IFrameLayoutPass();
        CtlExpectRect(CtlFrameRect(FrameGetChild(f, CTL_DROPLIST_CHILD_LIST)), {104, 242, 104 + c.shown, 302});
        EXPECT_FLOAT_EQ(g_listAvailable.x, c.available);
        // Kept for the next opening.
        CtlDropListClose(f);
        CtlDropListOpen(f);
        IFrameLayoutPass();
        CtlExpectRect(CtlFrameRect(FrameGetChild(f, CTL_DROPLIST_CHILD_LIST)), {104, 242, 104 + c.shown, 302});
        FrameDestroy(f);
    }
}

// The default list decodes its rows' texts itself: rows whose texts have
// not come take no room, and the open list grows to hold every row when
// they arrive, up to the list height it is offered; the chosen item's row
// is selected.
TEST_F(CtlDrop, TheDefaultListGrowsToItsRowsAsTheirTextsArrive) {
    g_query = {};
    FrameId f = Drop({u"Bahasa", u"Breton", u"Deutsch", u"English"});
    CtlDropListSelect(f, 1);
    CtlDropListOpen(f);
    IFrameLayoutPass();
    const FrameId list = FrameGetChild(f, CTL_DROPLIST_CHILD_LIST);
    ASSERT_NE(list, 0u);
    auto height = [list] {
        const MathRect r = CtlFrameRect(list);
        return r.y1 - r.y0;
    };
    const float empty = height();
    const char16_t *const texts[] = {u"Bahasa", u"Breton", u"Deutsch", u"English"};
    for (u32 row = 0; row < 4; ++row) {
        FrameMsgTextReady ready = {ICtlListGetDecodeTag(list, 0, row), texts[row]};
        IFrameSendMessage(IFrameFromId(list), FRAME_MSG_TEXT_READY, &ready, nullptr);
    }
    IFrameLayoutPass();
    const float full = height();
    const float rect[4] = {0, 0, 200, 1000};
    const float line =
        FrameMeasureText(list, u"Bahasa", 6, rect, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr).y;
    EXPECT_LT(empty, line) << "rows without their texts take no room";
    EXPECT_GE(full, 4 * line) << "four rows of text";
    EXPECT_EQ(ListSelection(f), 1u);
    // Offered room for two rows and a bit: two rows.
    CtlDropListSetListHeight(f, 2.2f * line);
    IFrameLayoutPass();
    EXPECT_GE(height(), 2 * line);
    EXPECT_LE(height(), 2.2f * line);
}

TEST_F(CtlDrop, TypeAheadTakesCharactersWithinASecondIgnoringCaseAndNonCharacterKeys) {
    FrameId f = Drop({u"Bahasa", u"brezhoneg", u"Breton", u"Rumantsch"}, CTL_STYLE_FOCUSABLE);
    Char(f, u'b');
    EXPECT_EQ(CtlDropListGetSelection(f), -1) << "a closed list takes no characters";
    CtlDropListOpen(f);
    EXPECT_TRUE(FrameHasFocus(f));
    Char(f, u'B');
    EXPECT_EQ(CtlDropListGetSelection(f), 0);
    // Shift, Ctrl, Alt and F1 are keys, not characters: they leave the search alone.
    for (u32 key : {2u, 1u, 0u, 32u})
        Key(f, key);
    Char(f, 0x1B);
    Char(f, u'R');
    EXPECT_EQ(CtlDropListGetSelection(f), 1);
    EXPECT_EQ(ListSelection(f), 1u);
    IFrameAdvanceTimers(0.5f);
    Char(f, u'e');
    Char(f, u't');
    EXPECT_EQ(CtlDropListGetSelection(f), 2) << "the second restarted the timer";
    IFrameAdvanceTimers(1.01f);
    Char(f, u'r');
    EXPECT_EQ(CtlDropListGetSelection(f), 3) << "after a pause the search starts afresh";
    Char(f, u'x');
    EXPECT_EQ(CtlDropListGetSelection(f), 3) << "no match keeps the selection";
    EXPECT_EQ(Take(), (std::vector<std::string>{"select 0", "select 1", "select 2", "select 3"}));
    EXPECT_TRUE(CtlDropListIsOpen(f));
    FrameSetFocus(0);
    EXPECT_FALSE(CtlDropListIsOpen(f)) << "losing the focus closes the list";
}

TEST_F(CtlDrop, SortingMovesTheSelectionWithItsItem) {
    FrameId f = Drop({u"Français", u"Deutsch", u"English"}, 0, {100, 300}, false);
    const u32 englishTag = ICtlDropListGetDecodeTag(f, 2);
    Arrive(f, 0, u"Français");
    Arrive(f, 1, u"Deutsch");
    CtlDropListSelect(f, 0);
    CtlDropListSetSortFunc(f, ByText);
    // English is not decoded yet and orders nowhere; the decoded ones are sorted.
    std::vector<std::u16string> decoded;
    for (const std::u16string &text : Texts(f))
        if (!text.empty())
            decoded.push_back(text);
    EXPECT_EQ(decoded, (std::vector<std::u16string>{u"Deutsch", u"Français"}));
    EXPECT_EQ(Text(f, (u32)CtlDropListGetSelection(f)), u"Français");
    EXPECT_EQ(CtlDropListGetItemData(f, (u32)CtlDropListGetSelection(f)), 100u);
    FrameMsgTextReady ready = {englishTag, u"English"};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &ready, nullptr);
    EXPECT_EQ(Texts(f), (std::vector<std::u16string>{u"Deutsch", u"English", u"Français"}));
    EXPECT_EQ(CtlDropListGetSelection(f), 2);
    EXPECT_EQ(CtlDropListGetItemData(f, 2), 100u);
    EXPECT_EQ(Take(), std::vector<std::string>{}) << "a sort chooses nothing for the user";
}

TEST_F(CtlDrop, SortOrdersManyItems) {
    // Enough items, in an order hard for a middle pivot, to use the range stack.
    std::vector<std::u16string> texts;
    for (u32 i = 0; i < 300; ++i) {
        const u32 v = (i * 7919u) % 1000u;
        char16_t text[8] = {u'0', u'0', u'0', 0};
        text[0] = (char16_t)(u'0' + v / 100);
        text[1] = (char16_t)(u'0' + v / 10 % 10);
        text[2] = (char16_t)(u'0' + v % 10);
        texts.push_back(text);
    }
    FrameId f = Drop(texts);
    CtlDropListSelect(f, 123);
    const std::u16string selected = Text(f, 123);
    CtlDropListSetSortFunc(f, ByText);
    std::vector<std::u16string> sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Texts(f), sorted);
    EXPECT_EQ(Text(f, (u32)CtlDropListGetSelection(f)), selected);
}

TEST_F(CtlDrop, DragSelectsRowsAndReleaseOverARowChoosesItAndCloses) {
    g_listSize = {0, 0}; // the list's own measure: rows of the font's height
    g_query = {nullptr, 0, 0, 0, 0};
    FrameId f = Drop({u"one", u"two", u"three"}, 0, {100, 300});
    FrameMsgMouse press = {0, 0, 10, 10, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    ASSERT_TRUE(CtlDropListIsOpen(f));
    IFrameLayoutPass();
    FrameContentUpdate(1 / 60.0f); // the list lays its rows out as it paints
    FrameId list = FrameGetChild(f, CTL_DROPLIST_CHILD_LIST);
    const MathRect listRect = CtlFrameRect(list);
    ASSERT_GT(listRect.y1 - listRect.y0, 0);
    // A release on the box itself hits no row: the list stays open.
    FrameMsgMouse release = {0, 0, 10, 10, 1, 0, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_UP, &release, nullptr);
    EXPECT_TRUE(CtlDropListIsOpen(f));
    // Dragging with the button held shows the row under the mouse, quietly.
    const MathRect box = CtlFrameRect(f);
    const float rowHeight = (listRect.y1 - listRect.y0) / 3;
    FrameMsgMouse drag = {0, 0, listRect.x0 - box.x0 + 5, listRect.y1 - box.y0 - rowHeight * 1.5f, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_MOVE, &drag, nullptr);
    EXPECT_EQ(ListSelection(f), 1u);
    EXPECT_EQ(CtlDropListGetSelection(f), -1);
    // A release just inside the list's bottom edge: its last row.
    release.x = listRect.x0 - box.x0 + 5;
    release.y = listRect.y0 - box.y0 + 1;
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_UP, &release, nullptr);
    EXPECT_FALSE(CtlDropListIsOpen(f));
    EXPECT_EQ(Take(), (std::vector<std::string>{"opened", "select 2", "closed"}));
}

TEST_F(CtlDrop, AClickOrRightClickReportedByTheListChoosesAndCloses) {
    struct Case {
        u32 notifyId;
        u32 row;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {CTL_LIST_NOTIFY_CLICK, 2, {"select 2", "closed"}},
        {CTL_LIST_NOTIFY_RIGHT_CLICK, 0, {"select 0", "closed"}},
        {CTL_LIST_NOTIFY_CLICK, 1, {"closed"}}, // the selected row: closes without a choice
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        FrameId f = Drop({u"one", u"two", u"three"});
        CtlDropListSelect(f, 1);
        CtlDropListOpen(f);
        Take();
        CtlListClick click = {c.row, 0, 5, 5};
        FrameNotifyParent(FrameGetChild(f, CTL_DROPLIST_CHILD_LIST), c.notifyId, (unsigned_ptr)&click, 0);
        EXPECT_FALSE(CtlDropListIsOpen(f));
        EXPECT_EQ(CtlDropListGetSelection(f), (i32)c.row);
        EXPECT_EQ(Take(), c.trace);
        FrameDestroy(f);
    }
}

TEST_F(CtlDrop, PaintDrawsTheSelectedTextOnceDecodedAndALanguageChangeDecodesAgain) {
    FrameId f = Drop({u"Deutsch", u"English"}, 0, {100, 300}, false);
    Arrive(f, 1, u"English");
    CtlDropListSelect(f, 0);
    FrameMsgPaint paint = {FRAME_LAYERS_ALL, 200, 20, {0, 0, 200, 20}, {0, 0, 184, 20}};
    g_drawn.clear();
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_PAINT, &paint, nullptr);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{}) << "nothing while the selected text is not decoded";
    CtlDropListSelect(f, 1);
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_PAINT, &paint, nullptr);
    EXPECT_EQ(g_drawn, std::vector<std::u16string>{u"English"});
    // The text layer is in client space: the client rectangle's size, not
    // the frame's, so the text stays inside the box's insets.
    EXPECT_EQ(g_drawnRect, (std::vector<float>{0, 0, 184, 20}));

    const u32 before = ICtlDropListGetDecodeTag(f, 1);
    FrameMsgLanguageChanged change = {1, 0};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_LANGUAGE_CHANGED, &change, nullptr);
    EXPECT_NE(ICtlDropListGetDecodeTag(f, 1), before);
    EXPECT_EQ(Text(f, 1), u"") << "the old language's text is gone";
    Arrive(f, 1, u"Anglais");
    EXPECT_EQ(Text(f, 1), u"Anglais");
    // A late result for the old request lands nowhere.
    FrameMsgTextReady late = {before, u"English"};
    IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TEXT_READY, &late, nullptr);
    EXPECT_EQ(Texts(f), (std::vector<std::u16string>{u"", u"Anglais"}));
}

} // namespace

} // namespace ctldrop_test
