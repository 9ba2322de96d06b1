// The list control's layout, drawing and input: where rows are painted for
// each anchoring, the scroll bar's page and thumb moves, the wheel, the hit
// test, keys and the mouse, and a 200-row list driven by a script whose
// notifications are compared with the expected trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

#include "base/rtl/handle.h"
#include "engine/event/event.h"
#include "tests/engine/controls/ctllist_fixture.h"

namespace {

using namespace ctl_list_test;

constexpr u32 KEY_PAGE_DOWN = 26;
constexpr u32 KEY_PAGE_UP = 27;
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_UP = 31;

std::vector<std::string> V(std::initializer_list<const char *> lines) {
    return std::vector<std::string>(lines.begin(), lines.end());
}

class CtlListDraw : public CtlListFixture {
protected:
    // Where each row's column-0 field was drawn, from the owner-draw lines.
    static std::map<u32, std::pair<float, float>> Drawn() {
        std::map<u32, std::pair<float, float>> rows;
        for (const std::string &line : Take(&g_trace)) {
            int column = 0, row = 0;
            float x = 0, y = 0;
            if (sscanf(line.c_str(), "draw %d,%d at %g,%g", &column, &row, &x, &y) == 4 && column == 0)
                rows[(u32)row] = {x, y};
        }
        return rows;
    }
    static FrameId Bar(FrameId list) { return FrameGetChild(list, CTL_LIST_CHILD_SCROLL); }
    static i32 BarPos(FrameId list) {
        i32 pos = -1;
        FrameSendMessage(Bar(list), CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
        return pos;
    }
    static void BarNotify(FrameId list, u32 notifyId, i32 param = 0) {
        FrameMsgNotify n = {Bar(list), CTL_LIST_CHILD_SCROLL, notifyId, (unsigned_ptr)(u32)param, 0};
        Send(list, FRAME_MSG_NOTIFY, &n);
    }
    static float Reserve(FrameId list) { return 12 + 0.25f * FrameGetFontHeight(list); }
};

TEST_F(CtlListDraw, RowsArePaintedFromTheAnchoredEdge) {
    g_metrics = {nullptr, 2, 3, 4, 5, 1, 0}; // borders left, bottom, right, top; row spacing 1
    struct Row {
        u32 row;
        float y;
    };
    struct Case {
        u32 styles;
        u32 firstDrawn, endDrawn; // data rows drawn
        std::vector<Row> rows;
        i32 barPos;
    } cases[] = {
        // Content height 92: eight rows of 10 with spacing 1 fit.
        {0, 0, 8, {{0, 85}, {1, 74}, {7, 8}}, 0},
        {CTL_LIST_STYLE_SCROLL_ON_LEFT, 0, 8, {{0, 85}, {1, 74}}, 0},
        // From the bottom edge up; the bar's position counts from the other end.
        {CTL_LIST_STYLE_ORIGIN_BOTTOM, 0, 8, {{0, 3}, {1, 14}, {7, 80}}, 12},
        // The header on top, the first data row right under it without spacing.
        {CTL_LIST_STYLE_HEADER, 1, 8, {{0, 85}, {1, 75}, {2, 64}, {7, 9}}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.styles);
        CtlListItem header[1] = {};
        CtlListCreate create = {1, nullptr, header};
        FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW | c.styles, &create);
        AddRows(list, 20);
        Select(list, 3);
        Take(&g_requests);
        Render();
        const std::map<u32, std::pair<float, float>> drawn = Drawn();
        // Fields start after the bar's reserve when it is on the left, snapped to whole pixels.
        const float x = std::round(2 + ((c.styles & CTL_LIST_STYLE_SCROLL_ON_LEFT) ? Reserve(list) : 0));
        for (const Row &r : c.rows) {
            ASSERT_TRUE(drawn.count(r.row)) << r.row;
            EXPECT_FLOAT_EQ(drawn.at(r.row).first, x) << r.row;
            EXPECT_FLOAT_EQ(drawn.at(r.row).second, r.y) << r.row;
        }
        std::vector<u32> rows, expected;
        for (const auto &entry : drawn)
            rows.push_back(entry.first);
        if (c.styles & CTL_LIST_STYLE_HEADER)
            expected.push_back(0);
        for (u32 r = c.firstDrawn; r < c.endDrawn; ++r)
            expected.push_back(r);
        EXPECT_EQ(rows, expected);
        EXPECT_TRUE(FrameIsShown(Bar(list)));
        EXPECT_EQ(BarPos(list), c.barPos);
        // The highlight is asked for over the selected row's full width.
        const float y3 = (c.styles & CTL_LIST_STYLE_ORIGIN_BOTTOM) ? 36 : (c.styles & CTL_LIST_STYLE_HEADER) ? 53 : 52;
        const float width = 200 - 6 - Reserve(list);
        EXPECT_EQ(Take(&g_requests), V({Line("highlight %g,%g,%g,%g layer 4", x, y3, x + width, y3 + 10).c_str()}));
        FrameDestroy(list);
        Take(&g_trace);
    }
}

TEST_F(CtlListDraw, ScrollBarShowsOnlyWhenRowsDoNotFit) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    AddRows(list, 10); // ten rows of 10 fill the 100 units exactly
    Render();
    EXPECT_FALSE(FrameIsShown(Bar(list)));
    Add(list);
    Render();
    EXPECT_TRUE(FrameIsShown(Bar(list)));
    // The bar's range runs over the data rows; removing rows hides it again.
    EXPECT_EQ(CtlScrollGetRange(Bar(list)).max, 10);
    Delete(list, 0);
    Render();
    EXPECT_FALSE(FrameIsShown(Bar(list)));
    FrameSendMessage(list, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_EQ(CtlScrollGetRange(Bar(list)).max, 0);
    FrameId always = List(CTL_LIST_STYLE_OWNER_DRAW | CTL_LIST_STYLE_SCROLL_ALWAYS);
    Add(always);
    Render();
    EXPECT_TRUE(FrameIsShown(Bar(always)));
    // An empty list paints nothing and hits nothing.
    FrameId empty = List(CTL_LIST_STYLE_OWNER_DRAW);
    Render();
    EXPECT_EQ(Hit(empty, 5, 95).row, CTL_LIST_INDEX_NULL);
}

TEST_F(CtlListDraw, PageMovesAreTheDrawnRowsLessOne) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    AddRows(list, 200);
    Render(); // ten rows drawn
    struct Step {
        u32 key; // sent to the scroll bar, which reports to the list
        u32 top;
    } steps[] = {
        {KEY_PAGE_DOWN, 9}, {KEY_PAGE_DOWN, 18}, {KEY_PAGE_UP, 9}, {KEY_DOWN, 10}, {KEY_UP, 9}, {KEY_PAGE_UP, 0},
        {KEY_PAGE_UP, 0},
    };
    for (const Step &s : steps) {
        Key(Bar(list), s.key);
        EXPECT_EQ(Top(list), s.top) << s.key;
        EXPECT_EQ(BarPos(list), (i32)s.top);
        Render();
    }
    // The thumb names the top row; past the end it is clamped.
    BarNotify(list, CTL_SCROLL_NOTIFY_POSITION, 120);
    EXPECT_EQ(Top(list), 120u);
    BarNotify(list, CTL_SCROLL_NOTIFY_POSITION, 500);
    EXPECT_EQ(Top(list), 190u);
}

TEST_F(CtlListDraw, BottomAnchoredListsScrollTheOtherWay) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW | CTL_LIST_STYLE_ORIGIN_BOTTOM);
    AddRows(list, 200);
    Render();
    EXPECT_EQ(BarPos(list), 190);
    BarNotify(list, CTL_SCROLL_NOTIFY_POSITION, 50); // top = rows - drawn rows - position
    EXPECT_EQ(Top(list), 140u);
    EXPECT_EQ(BarPos(list), 50);
    Render();
    Wheel(list, 120); // up the screen: further rows
    EXPECT_EQ(Top(list), 141u);
    Wheel(list, -120);
    Wheel(list, -120);
    EXPECT_EQ(Top(list), 139u);
    Render();
    Key(Bar(list), KEY_PAGE_DOWN); // the bar's next page is toward row 0
    EXPECT_EQ(Top(list), 130u);

    FrameId plain = List(CTL_LIST_STYLE_OWNER_DRAW);
    AddRows(plain, 200);
    Wheel(plain, -120);
    Wheel(plain, -120);
    Wheel(plain, 120);
    EXPECT_EQ(Top(plain), 1u);
    Wheel(plain, 120);
    Wheel(plain, 120);
    EXPECT_EQ(Top(plain), 0u);
}

TEST_F(CtlListDraw, HitTestFindsTheFieldUnderAPoint) {
    g_metrics = {nullptr, 2, 3, 4, 5, 1, 0};
    const float widths[1] = {0.5f};
    CtlListCreate create = {2, widths, nullptr};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, &create);
    for (int i = 0; i < 20; ++i)
        Add(list, 2);
    EXPECT_EQ(Hit(list, 5, 90).row, CTL_LIST_INDEX_NULL); // nothing drawn yet
    Render();
    const float half = (200 - 6 - Reserve(list)) / 2;
    struct Case {
        float x, y;
        u32 column, row;
    } cases[] = {
        {5, 90, 0, 0},
        {5, 85.5f, 0, 0},
        {5, 84.5f, 0, 1}, // the spacing above a row belongs to it
        {5, 74, 0, 1},
        {2 + half + 1, 90, 1, 0},
        {2 + half - 0.5f, 90, 0, 0},
        {1, 90, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL},  // the left border
        {5, 96, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL},  // above the first row
        {5, 2, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL},   // below the last drawn row
        {2 + 2 * half, 90, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL},
    };
    for (const Case &c : cases) {
        const CtlListHitTest hit = Hit(list, c.x, c.y);
        EXPECT_EQ(hit.row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(hit.column, c.column) << c.x << "," << c.y;
    }
    // Scrolled, the same point names a later row.
    FrameSendMessage(list, CTL_LIST_MSG_SET_TOP, (void *)(unsigned_ptr)5, nullptr);
    EXPECT_EQ(Hit(list, 5, 90).row, CTL_LIST_INDEX_NULL); // until the next paint
    Render();
    EXPECT_EQ(Hit(list, 5, 90).row, 5u);
}

TEST_F(CtlListDraw, ClicksAreRaisedOnlyForAReleaseOverTheSelectedRow) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    AddRows(list, 5); // rows at y 90, 80, ... 50
    Render();
    Mouse(list, FRAME_MSG_MOUSE_DOWN, 0, 1, 20, 85); // row 1
    Mouse(list, FRAME_MSG_MOUSE_UP, 0, 0, 30, 86);
    Mouse(list, FRAME_MSG_MOUSE_DOWN, 0, 1, 20, 85);
    Mouse(list, FRAME_MSG_MOUSE_UP, 0, 0, 20, 95); // dragged off to row 0
    Mouse(list, FRAME_MSG_MOUSE_UP, 0, 0, 20, 20); // empty space
    Mouse(list, FRAME_MSG_MOUSE_DOWN, 2, 4, 20, 75); // right button on row 2
    Mouse(list, FRAME_MSG_MOUSE_UP, 2, 0, 20, 75);
    Mouse(list, FRAME_MSG_MOUSE_UP, 1, 0, 20, 75); // middle: nothing
    Mouse(list, FRAME_MSG_MOUSE_DOWN, 0, 1, 20, 75, 1); // double click
    Mouse(list, FRAME_MSG_MOUSE_DOWN, 0, 3, 20, 65); // a second button held: no press
    EXPECT_EQ(Notes(), V({"select 1", "press 0,1 value 100 offset 20,5 size 50x10", "click 1 at 30,86",
                          "select 1", "press 0,1 value 100 offset 20,5 size 50x10", "select 2", "right-click 2 at 20,75",
                          "select 2", "double-click 0,2", "select 3"}));

    // Without selection nothing is selected, while presses still notify.
    FrameId fixed = List(CTL_LIST_STYLE_OWNER_DRAW | CTL_LIST_STYLE_NO_SELECTION);
    FrameSetPosition(fixed, {300, 0});
    AddRows(fixed, 3);
    Render();
    Take(&g_trace);
    Mouse(fixed, FRAME_MSG_MOUSE_DOWN, 0, 1, 20, 85, 1);
    Mouse(fixed, FRAME_MSG_MOUSE_DOWN, 0, 1, 20, 85);
    Mouse(fixed, FRAME_MSG_MOUSE_UP, 0, 0, 20, 85);
    Key(fixed, KEY_DOWN);
    EXPECT_EQ(Selection(fixed), CTL_LIST_INDEX_NULL);
    EXPECT_EQ(Notes(), V({"double-click 0,1", "press 0,1 value 100 offset 20,5 size 50x10"}));
}

TEST_F(CtlListDraw, HoverAndDragNameTheFieldUnderTheMouse) {
    const float widths[1] = {0.5f};
    CtlListCreate create = {2, widths, nullptr};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, &create);
    Add(list, 2);
    Add(list, 2);
    Render();
    Mouse(list, FRAME_MSG_MOUSE_MOVE, 0, 0, 10, 95);
    Mouse(list, FRAME_MSG_MOUSE_MOVE, 0, 0, 12, 95); // same field
    Mouse(list, FRAME_MSG_MOUSE_MOVE, 0, 0, 150, 85);
    Mouse(list, FRAME_MSG_MOUSE_MOVE, 0, 1, 10, 95); // a button held: no change
    Send(list, FRAME_MSG_MOUSE_HOVER, (void *)(unsigned_ptr)0); // the mouse left
    FrameMsgDrag drag = {150, 83, 1, nullptr, 0, 0, 0};
    Send(list, FRAME_MSG_DRAG_OVER, &drag);
    drag.y = 20;
    Send(list, FRAME_MSG_DROP, &drag);
    EXPECT_EQ(Notes(), V({"enter 0,0", "leave 0,0", "enter 1,1", "leave 1,1", "drag 15 row 1 value 100 offset 150,3",
                          "drag 14 row -1 value 0 offset 0,0"}));
}

TEST_F(CtlListDraw, KeysReportOnlyAChangedSelection) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    Add(list, 1, nullptr, CTL_LIST_FIELD_NOT_SELECTABLE);
    AddRows(list, 2);
    Add(list, 1, nullptr, CTL_LIST_FIELD_NOT_SELECTABLE);
    Render();
    struct Step {
        u32 key;
        u32 selection;
    } steps[] = {
        {KEY_UP, 2},     // from none: the last selectable row
        {KEY_DOWN, 2},   // nothing selectable after it
        {30, 2},         // Right is Down: still nothing
        {29, 1},         // Left is Up
        {KEY_UP, 1},     // row 0 cannot be selected
        {5, 1},          // any other key
        {KEY_DOWN, 2},
    };
    for (const Step &s : steps) {
        Key(list, s.key);
        EXPECT_EQ(Selection(list), s.selection) << s.key;
    }
    EXPECT_EQ(Notes(), V({"select 2", "select 1", "select 2"}));
}

TEST_F(CtlListDraw, MeasureStacksRowsUpToTheAvailableHeight) {
    g_metrics = {nullptr, 2, 3, 4, 5, 1, 6};
    const float widths[1] = {0.5f};
    CtlListCreate create = {2, widths, nullptr};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW, &create);
    for (int i = 0; i < 5; ++i)
        Add(list, 2);
    struct Case {
        MathVec2 available, size;
    } cases[] = {
        // Rows of 10 and 11 (the top row has no spacing): 10 + 4 x 11 = 54,
        // plus the borders; two fields of 50, the gap and the borders across.
        {{200, 200}, {112, 62}},
        {{100, 39}, {112, 29}}, // 10 + 11 of 31 available
    };
    for (const Case &c : cases) {
        float size[2] = {-1, -1};
        FrameMsgMeasure measure = {c.available.x, c.available.y, size};
        Send(list, FRAME_MSG_MEASURE, &measure);
        EXPECT_FLOAT_EQ(size[0], c.size.x);
        EXPECT_FLOAT_EQ(size[1], c.size.y);
    }
}

TEST_F(CtlListDraw, UndecodedTextIsAThinPlaceholderThenRoutedByItsState) {
    FrameId list = List(0);
    const std::u16string five = TextEncodeId(5);
    for (u32 flags : {0u, (u32)CTL_LIST_FIELD_NOT_SELECTABLE, 0u})
        Add(list, 1, five.c_str(), flags);
    // Three undecoded rows measure 3 units each.
    float size[2] = {-1, -1};
    FrameMsgMeasure measure = {200, 100, size};
    Send(list, FRAME_MSG_MEASURE, &measure);
    EXPECT_FLOAT_EQ(size[0], 0);
    EXPECT_FLOAT_EQ(size[1], 9);
    Render();
    EXPECT_EQ(Take(&g_requests), V({})); // placeholders only
    const FrameContent &content = IFrameFromId(list)->content;
    ASSERT_GT(content.layerCount, (u32)FRAME_LAYER_TEXT);
    EXPECT_GT(content.layers[FRAME_LAYER_TEXT].models.Count(), 0u);

    Arrive(list, 0, 0, u"Zero");
    Arrive(list, 0, 1, u"One");
    Arrive(list, 0, 2, u"Two");
    Select(list, 2);
    Render();
    std::vector<std::string> texts;
    for (const std::string &line : Take(&g_requests))
        if (line.rfind("text ", 0) == 0)
            texts.push_back(line);
    EXPECT_EQ(texts, V({"text 89 Zero", "text 90 One", "text 91 Two"}));
}

TEST_F(CtlListDraw, SelectingScrollsTheRowIntoViewUnderTheHeader) {
    CtlListItem header[1] = {};
    CtlListCreate create = {1, nullptr, header};
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW | CTL_LIST_STYLE_HEADER, &create);
    AddRows(list, 50); // the header and nine data rows are drawn
    struct Case {
        u32 top, select, topAfter;
    } cases[] = {
        {10, 5, 4},   // above: it becomes the first data row
        {10, 15, 10}, // drawn: no scroll
        {10, 30, 21}, // below: it becomes the last drawn row
        {21, 21, 20}, // the row hidden under the header is above
    };
    for (const Case &c : cases) {
        FrameSendMessage(list, CTL_LIST_MSG_SET_TOP, (void *)(unsigned_ptr)c.top, nullptr);
        Render();
        Take(&g_trace);
        Select(list, c.select);
        EXPECT_EQ(Top(list), c.topAfter) << c.select;
        Render();
        const std::map<u32, std::pair<float, float>> drawn = Drawn();
        EXPECT_TRUE(drawn.count(0));
        EXPECT_TRUE(drawn.count(c.select)) << c.select;
    }
}

TEST_F(CtlListDraw, OwnColoursDrawDirectlyAndImagesWhileTheyFit) {
    FrameId list = List(0, nullptr, {40, 100});
    const std::u16string five = TextEncodeId(5);
    u32 images[3] = {0, 1, 2};
    CtlListItem item = {};
    item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_COLORS | CtlListItem::FIELD_IMAGES;
    item.text = (char16_t *)five.c_str();
    item.color = 0xFFFF0000;
    item.images = images;
    item.imageCount = 3;
    FrameSendMessage(list, CTL_LIST_MSG_ADD_ROW, &item, nullptr);
    Arrive(list, 0, 0, u"Red");
    HFrameImageList icons = FrameImageListCreate(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {16, 16}, 4);
    FrameSendMessage(list, CTL_LIST_MSG_SET_IMAGE_LIST, icons, nullptr);
    for (int i = 0; i < 3; ++i)
        FrameImageListAllocIndex(icons);
    HandleRelease(icons); // the list keeps its own
    Render();
    EXPECT_EQ(Take(&g_requests), V({})); // its own colours: no text message
    const FrameModelList &layer = IFrameFromId(list)->content.layers[FRAME_LAYER_TEXT].models;
    const u32 withImages = layer.Count();
    FrameSendMessage(list, CTL_LIST_MSG_SET_IMAGE_LIST, nullptr, nullptr);
    Render();
    // Of three images of the font height, two fit the 40 units across.
    ASSERT_GT(FrameGetFontHeight(list), 40 / 3.0f);
    ASSERT_LE(FrameGetFontHeight(list), 20);
    EXPECT_EQ(withImages - layer.Count(), 2u);
    // Dropping the colours from the mask routes the text through the messages again.
    CtlListItem set = {};
    set.fieldMask = CtlListItem::FIELD_VALUE;
    FrameSendMessage(list, CTL_LIST_MSG_SET_FIELD, &set, nullptr);
    Render();
    EXPECT_EQ(Take(&g_requests), V({"text 89 Red"}));
}

TEST_F(CtlListDraw, TheParentMayDestroyTheListFromANotification) {
    const std::vector<std::string> onDelete(5, "destroying on 7"); // the destruction's own deletions too
    struct Case {
        u32 notifyId;
        std::function<void(FrameId)> act;
        std::vector<std::string> trace;
    } cases[] = {
        {CTL_LIST_NOTIFY_SELECT, [](FrameId l) { Mouse(l, FRAME_MSG_MOUSE_DOWN, 0, 1, 20, 85); }, {"destroying on 17", "deleted 3", "deleted 2", "deleted 1", "deleted 0"}},
        {CTL_LIST_NOTIFY_SELECT,
         [](FrameId l) {
             Select(l, 2);
             Delete(l, 2);
         },
         {"deleted 2", "destroying on 17", "deleted 2", "deleted 1", "deleted 0"}},
        {CTL_LIST_NOTIFY_ROW_DELETED, [](FrameId l) { Delete(l, 1); }, onDelete},
        {CTL_LIST_NOTIFY_ROW_DELETED, [](FrameId l) { FrameSendMessage(l, CTL_LIST_MSG_CLEAR, nullptr, nullptr); },
         onDelete},
        {CTL_LIST_NOTIFY_FIELD_LEAVE,
         [](FrameId l) {
             Mouse(l, FRAME_MSG_MOUSE_MOVE, 0, 0, 20, 95);
             Mouse(l, FRAME_MSG_MOUSE_MOVE, 0, 0, 20, 85);
         },
         {"enter 0,0", "destroying on 19", "deleted 3", "deleted 2", "deleted 1", "deleted 0"}},
    };
    for (const Case &c : cases) {
        FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
        AddRows(list, 4);
        Render();
        Take(&g_trace);
        g_destroyOn = c.notifyId;
        c.act(list);
        EXPECT_FALSE(FrameIsValid(list));
        EXPECT_EQ(Notes(), c.trace); // and nothing from the list after it went
        g_destroyOn = 0;
    }
}

// The mouse through the frame system: the list takes the right button and
// the wheel besides the left button and hovering.
TEST_F(CtlListDraw, MouseEventsReachTheList) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    AddRows(list, 20);
    Render();
    Take(&g_trace);
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    auto raise = [&](u32 eventId, u32 button, float x, float y, u32 buttons) {
        FrameTestRaiseMouse(eventId, button, x / screen.x, y / screen.y, buttons);
    };
    raise(EVENT_MOUSE_MOVE, 0, 20, 85, 0);
    raise(EVENT_MOUSE_DOWN, 0, 20, 85, 1);
    raise(EVENT_MOUSE_UP, 0, 20, 85, 0);
    raise(EVENT_MOUSE_DOWN, 2, 20, 75, 4);
    raise(EVENT_MOUSE_UP, 2, 20, 75, 0);
    raise(EVENT_MOUSE_WHEEL, (u32)-120, 20, 75, 0);
    EXPECT_EQ(Notes(), V({"enter 0,1", "select 1", "press 0,1 value 100 offset 20,5 size 50x10", "click 1 at 20,85",
                          "select 2", "right-click 2 at 20,75"}));
    EXPECT_EQ(Top(list), 1u);
}

// A 200-row list driven by keys, wheel, the scroll bar and the mouse.
TEST_F(CtlListDraw, TwoHundredRowsScrolledByKeysAndWheel) {
    FrameId list = List(CTL_LIST_STYLE_OWNER_DRAW);
    AddRows(list, 200);
    Render();
    auto step = [&](const char *what) {
        Render();
        g_trace.push_back(Line("%s: top %u", what, Top(list)));
    };
    for (int i = 0; i < 11; ++i)
        Key(list, KEY_DOWN);
    step("down x11");
    for (int i = 0; i < 3; ++i)
        Wheel(list, -120);
    step("wheel down x3");
    Wheel(list, 120);
    step("wheel up");
    for (int i = 0; i < 9; ++i)
        Key(list, KEY_UP);
    step("up x9");
    Key(Bar(list), KEY_PAGE_DOWN);
    step("page down");
    Key(Bar(list), KEY_PAGE_UP);
    step("page up");
    BarNotify(list, CTL_SCROLL_NOTIFY_POSITION, 150);
    step("thumb 150");
    Key(list, KEY_DOWN);
    step("down");
    Mouse(list, FRAME_MSG_MOUSE_DOWN, 0, 1, 50, 55); // the fifth drawn row
    Mouse(list, FRAME_MSG_MOUSE_UP, 0, 0, 50, 55);
    Key(list, 5);
    step("click");
    EXPECT_EQ(Notes(),
              V({"select 0", "select 1", "select 2", "select 3", "select 4", "select 5", "select 6", "select 7",
                 "select 8", "select 9", "select 10", "down x11: top 1", "wheel down x3: top 4", "wheel up: top 3",
                 "select 9", "select 8", "select 7", "select 6", "select 5", "select 4", "select 3", "select 2",
                 "select 1", "up x9: top 2", "page down: top 11", "page up: top 2", "thumb 150: top 150",
                 "select 2", "down: top 2", "select 6", "press 0,6 value 600 offset 50,5 size 50x10",
                 "click 6 at 50,55", "click: top 2"}));
}

} // namespace
