/*
 * Drives the frame list control through its calls and messages and checks the order, lookup,
 * layout, notifications and selection of its items. The fixture builds a parent frame; the tests
 * hang lists under it and fill them with items whose control code decides their size and sort
 * position. ItemProc and ParentProc append to one shared log as messages reach them, so an
 * expected log also fixes the order between item and parent. The log is static, so it has to be
 * emptied before the step under test.
 */
#include "engine/controls/ctlframelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ctl_fixture.h"

namespace ctlframelist_test {

namespace {

// Item procedure: measures 100 x (10 x code) and logs the selection
// messages it gets.
std::vector<std::string> s_log;

int ItemProc(const FrameMsgHdr &hdr, void *msg, void *) {
    // Without a frame id there is no control code to look up.
    if (!hdr.frameId)
        return 0;
    i32 code = FrameGetControlCode(hdr.frameId);
    switch (hdr.msgId) {
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        // Both sizes grow with the code, so a measured total shows which items took part: code 3
        // gives 60 by 30, code 1 gives 20 by 10.
        m->size[0] = 20.0f * (float)code;
        m->size[1] = 10.0f * (float)code;
        return 0;
    }
    case CTL_FRAMELIST_ITEM_MSG_SELECTED:
        s_log.push_back("item " + std::to_string(code) + " selected");
        return 0;
    case CTL_FRAMELIST_ITEM_MSG_DESELECTED:
        s_log.push_back("item " + std::to_string(code) + " deselected");
        return 0;
    default:
        return 0;
    }
}

// The list's parent: logs the notifications it gets.
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *) {
    // Other messages carry other payloads, so the cast below holds only for a notification.
    if (hdr.msgId != FRAME_MSG_NOTIFY)
        return 0;
    const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
    if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
        // For a forwarded item notification param1 is a pointer to a record with the item's code
        // and the id and parameter the item sent. For the two selection notifications below,
        // param1 is the item code itself.
        const CtlFrameListItemNotify &item = *(const CtlFrameListItemNotify *)n.param1;
        s_log.push_back("notify item " + std::to_string(item.code) + " " + std::to_string(item.notifyId) + " " +
                        std::to_string(item.param1));
    } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
        s_log.push_back("selected " + std::to_string(n.param1));
    } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
        s_log.push_back("deselected " + std::to_string(n.param1));
    }
    return 0;
}

// A sort handler returns nonzero when a belongs after b. For codes 3 and 5 this gives 1, so 5
// comes first; equal codes give 0 and keep their order.
int ByCodeDescending(FrameId a, FrameId b) {
    return FrameGetControlCode(a) < FrameGetControlCode(b);
}

// Orders by code / 10, so codes 11 and 12 are equal.
int ByTens(FrameId a, FrameId b) {
    return FrameGetControlCode(a) / 10 > FrameGetControlCode(b) / 10;
}

// Holds the parent frame whose procedure writes the log; lists made by List() notify it.
class CtlFrameListTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // Entries from an earlier test would otherwise still be in the static log.
        s_log.clear();
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
    }
    // Makes a list of 300 by 200 under the logging parent. The layout test relies on the width of
    // 300 for its item rectangles.
    FrameId List(FrameProc proc, u32 styles = 0) {
        FrameId list = FrameCreate(m_parent, styles, 5, proc, nullptr, nullptr);
        FrameSetRect(list, {0, 0}, {300, 200});
        return list;
    }
    // Reads the order from the frame tree itself, first child and then sibling by sibling until id
    // 0, so hidden items are included and the list's own queries are not involved.
    std::vector<i32> Order(FrameId list) {
        std::vector<i32> codes;
        for (FrameId f = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); f;
             f = FrameGetRelative(list, FRAME_RELATION_NEXT_SIBLING, f))
            codes.push_back(FrameGetControlCode(f));
        return codes;
    }
    FrameId m_parent = 0;
};

// Covers three ways to reach an order: inserting with a handler set, setting a handler on a filled
// list, and sorting again after manual moves. Codes that share their tens digit show whether equal
// items keep their relative order.
TEST_F(CtlFrameListTest, SortedInsertAndSortAreStable) {
    struct Case {
        CtlFrameListSortHandler sort;
        std::vector<i32> added;
        std::vector<i32> order;
    } cases[] = {
        {ByCodeDescending, {3, 1, 4, 2, 5}, {5, 4, 3, 2, 1}},
        {ByCodeDescending, {1, 2, 3}, {3, 2, 1}},
        {ByTens, {21, 11, 31, 12, 22, 13}, {11, 12, 13, 21, 22, 31}},
    };
    for (const Case &c : cases) {
        FrameId list = List(CtlFrameListProc);
        CtlFrameListSetSortHandler(list, c.sort);
        for (i32 code : c.added)
            EXPECT_NE(CtlFrameListAddItem(list, 0, code, ItemProc, nullptr), 0u);
        EXPECT_EQ(Order(list), c.order);
        FrameDestroy(list);
    }
    // Items added unsorted, then sorted by setting the handler: stable.
    FrameId list = List(CtlFrameListProc);
    // With no handler set the items stay as added. Setting ByTens then sorts at once, and 22 stays
    // ahead of 21 because it was added first.
    for (i32 code : {22, 11, 31, 21, 12, 32})
        CtlFrameListAddItem(list, 0, code, ItemProc, nullptr);
    CtlFrameListSetSortHandler(list, ByTens);
    EXPECT_EQ(Order(list), (std::vector<i32>{11, 12, 22, 21, 31, 32}));
    // Moving and re-placing one item.
    CtlFrameListMoveItem(list, 31, CTL_FRAMELIST_REL_FIRST, 0);
    // The moves ignore the sort handler. After 31 goes first the order is 31 11 12 22 21 32; this
    // move gives 31 12 22 21 32 11, and the next one puts 22 in front.
    CtlFrameListMoveItem(list, 11, CTL_FRAMELIST_REL_AFTER, 32);
    CtlFrameListMoveItem(list, 22, CTL_FRAMELIST_REL_BEFORE, 31);
    EXPECT_EQ(Order(list), (std::vector<i32>{22, 31, 12, 21, 32, 11}));
    // The item code travels in the pointer argument itself. Only 31 moves: it passes 12 and 21,
    // whose tens are lower, and stops before 32, which is equal. The misplaced 22 and 11 stay
    // where they are.
    FrameSendMessage(list, CTL_FRAMELIST_MSG_RESORT_ITEM, (void *)(unsigned_ptr)31, nullptr);
    EXPECT_EQ(Order(list), (std::vector<i32>{22, 12, 21, 31, 32, 11}));
    // A full sort starts from the current order, so 12 now precedes 11, the reverse of the first
    // sort.
    CtlFrameListSort(list);
    EXPECT_EQ(Order(list), (std::vector<i32>{12, 11, 22, 21, 31, 32}));
}

// Items 1 and 4 are hidden, so the first and last items differ from the first and last shown ones.
// A hidden item still works as the reference: the shown item after 1 is 2.
TEST_F(CtlFrameListTest, ItemQueries) {
    FrameId list = List(CtlFrameListProc);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
    for (i32 code : {1, 2, 3, 4})
        CtlFrameListAddItem(list, code == 1 || code == 4 ? (u32)FRAME_STYLE_HIDDEN : 0u, code, ItemProc, nullptr);
    EXPECT_FALSE(CtlFrameListIsEmpty(list));
    struct Case {
        bool shown;
        u32 relation;
        i32 sibling;
        i32 code;
    } cases[] = {
        {false, CTL_FRAMELIST_REL_FIRST, 0, 1}, {true, CTL_FRAMELIST_REL_FIRST, 0, 2},
        {false, CTL_FRAMELIST_REL_LAST, 0, 4},  {true, CTL_FRAMELIST_REL_LAST, 0, 3},
        {false, CTL_FRAMELIST_REL_AFTER, 3, 4}, {true, CTL_FRAMELIST_REL_AFTER, 3, 0},
        {false, CTL_FRAMELIST_REL_BEFORE, 2, 1}, {true, CTL_FRAMELIST_REL_BEFORE, 2, 0},
        {true, CTL_FRAMELIST_REL_AFTER, 1, 2},
    };
    for (const Case &c : cases) {
        // Starting from 99 tells a query that writes nothing apart from one that answers 0, which
        // stands for no item.
        FrameId itemId = 99;
        i32 code = 99;
        if (c.shown)
            CtlFrameListGetShownItem(list, c.relation, c.sibling, &itemId, &code);
        else
            CtlFrameListGetItem(list, c.relation, c.sibling, &itemId, &code);
        EXPECT_EQ(code, c.code) << c.shown << " " << c.relation << " " << c.sibling;
        EXPECT_EQ(itemId, c.code ? CtlFrameListGetItemFrameId(list, c.code) : 0u);
    }
    EXPECT_EQ(CtlFrameListGetItemFrameId(list, 9), 0u);
    EXPECT_FALSE(CtlFrameListIsItemShown(list, 1));
    EXPECT_TRUE(CtlFrameListIsItemShown(list, 2));
    FrameSendMessage(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, (void *)(unsigned_ptr)2, nullptr);
    EXPECT_EQ(Order(list), (std::vector<i32>{1, 3, 4}));
    FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
}

// Item 2 is hidden, so the height is 10 + 30 = 40, or 60 when hidden items count. The width is the
// 300 offered, or with FIT_WIDTH the widest item's 60 rather than a sum.
TEST_F(CtlFrameListTest, DefaultLayoutStacksFromTheTopAndMeasureSums) {
    for (u32 styles : {0u, (u32)CTL_FRAMELIST_STYLE_FIT_WIDTH, (u32)CTL_FRAMELIST_STYLE_INCLUDE_HIDDEN}) {
        FrameId list = List(CtlFrameListProc, styles);
        for (i32 code : {1, 2, 3})
            CtlFrameListAddItem(list, code == 2 ? (u32)FRAME_STYLE_HIDDEN : 0u, code, ItemProc, nullptr);
        MathVec2 size;
        FrameMeasure(&size, list, MathVec2{300, 0});
        bool hidden = styles & CTL_FRAMELIST_STYLE_INCLUDE_HIDDEN;
        EXPECT_EQ(size.x, styles & CTL_FRAMELIST_STYLE_FIT_WIDTH ? 60 : 300) << styles;
        EXPECT_EQ(size.y, hidden ? 60 : 40) << styles;
        IFrameLayoutPass();
        MathRect listRect = CtlFrameRect(list);
        MathRect third = CtlFrameRect(CtlFrameListGetItemFrameId(list, 3));
        // Item 1 (10 high) at the top, item 3 (30 high) below it (and below
        // the hidden item 2 when hidden items take part).
        CtlExpectRect(CtlFrameRect(CtlFrameListGetItemFrameId(list, 1)),
                      {listRect.x0, listRect.y1 - 10, listRect.x0 + 300, listRect.y1});
        // Frame y grows upwards, so stacking from the top subtracts from y1: item 3 starts 10
        // below the top, or 30 below when the hidden item 2 keeps its 20.
        float thirdTop = listRect.y1 - (hidden ? 30 : 10);
        CtlExpectRect(third, {listRect.x0, thirdTop - 30, listRect.x0 + 300, thirdTop});
        MathRect itemRect;
        CtlFrameListGetItemRect(list, 3, &itemRect);
        CtlExpectRect(itemRect, third);
        FrameDestroy(list);
    }
}

TEST_F(CtlFrameListTest, ItemNotificationsAreForwardedAndFrameOnesDropped) {
    FrameId list = List(CtlFrameListProc);
    FrameId item = CtlFrameListAddItem(list, 0, 7, ItemProc, nullptr);
    FrameNotifyParent(item, 9, 42, 0);
    // Frame notifications of items (a size change here) are not forwarded.
    FrameSetRect(item, {0, 0}, {5, 5});
    // The pass runs before the log is compared, so a notification caused by the new size would
    // show up as an extra entry.
    IFrameLayoutPass();
    EXPECT_EQ(s_log, (std::vector<std::string>{"notify item 7 9 42"}));
}

// Item 2 is selected and item 3 hidden, so the next shown neighbour is 4. The neighbour style acts
// when the selected item is hidden, removed or dropped; an explicit clear leaves nothing selected,
// and dropping an unselected item changes nothing.
TEST_F(CtlFrameListTest, SelectionMovesToANeighbourOrIsDropped) {
    struct Case {
        u32 styles;
        const char *action;
        std::vector<std::string> log;
    } cases[] = {
        {CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR, "hide",
         {"item 2 deselected", "deselected 2", "item 4 selected", "selected 4"}},
        {CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR, "remove",
         {"item 2 deselected", "deselected 2", "item 4 selected", "selected 4"}},
        {CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR, "drop",
         {"item 2 deselected", "deselected 2", "item 4 selected", "selected 4"}},
        {0, "hide", {"item 2 deselected", "deselected 2"}},
        {0, "remove", {"item 2 deselected", "deselected 2"}},
        {CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR, "drop other", {}},
        {CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR, "clear", {"item 2 deselected", "deselected 2"}},
    };
    for (const Case &c : cases) {
        FrameId list = List(CtlFrameListProc, c.styles);
        FrameSubclass(list, CtlFrameListSelectProc, 0);
        for (i32 code : {1, 2, 3, 4})
            CtlFrameListAddItem(list, code == 3 ? (u32)FRAME_STYLE_HIDDEN : 0u, code, ItemProc, nullptr);
        // Selects the way an item does, by notifying its parent, where the last part of the test
        // calls CtlFrameListSelect.
        FrameNotifyParent(CtlFrameListGetItemFrameId(list, 2), CTL_FRAMELIST_ITEM_NOTIFY_SELECT, 0, 0);
        i32 code = 0;
        EXPECT_EQ(CtlFrameListGetSelection(list, &code), 1);
        EXPECT_EQ(code, 2);
        // Drops the entries of the selection just made, so only the action's own remain.
        s_log.clear();
        std::string action = c.action;
        if (action == "hide")
            CtlFrameListShowItem(list, 2, 0);
        else if (action == "remove")
            FrameSendMessage(list, CTL_FRAMELIST_MSG_REMOVE_ITEM, (void *)(unsigned_ptr)2, nullptr);
        else if (action == "drop")
            FrameNotifyParent(CtlFrameListGetItemFrameId(list, 2), CTL_FRAMELIST_ITEM_NOTIFY_DROP, 0, 0);
        else if (action == "drop other")
            FrameNotifyParent(CtlFrameListGetItemFrameId(list, 1), CTL_FRAMELIST_ITEM_NOTIFY_DROP, 0, 0);
        else
            CtlFrameListClearSelection(list);
        // The old item and then the parent hear of the deselection before the new item is told
        // that it is selected.
        EXPECT_EQ(s_log, c.log) << c.action;
        FrameDestroy(list);
    }
    // The last shown item hands the selection back to the previous one.
    FrameId list = List(CtlFrameListProc, CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR);
    FrameSubclass(list, CtlFrameListSelectProc, 0);
    for (i32 code : {1, 2})
        CtlFrameListAddItem(list, 0, code, ItemProc, nullptr);
    CtlFrameListSelect(list, 2);
    s_log.clear();
    CtlFrameListShowItem(list, 2, 0);
    EXPECT_EQ(s_log, (std::vector<std::string>{"item 2 deselected", "deselected 2", "item 1 selected", "selected 1"}));
}

TEST_F(CtlFrameListTest, SelectFirstSelectsOnlyTheFirstItem) {
    FrameId list = List(CtlFrameListProc, CTL_FRAMELIST_STYLE_SELECT_FIRST);
    // The select procedure has to be in place before the first add, because here the add itself
    // makes the selection.
    FrameSubclass(list, CtlFrameListSelectProc, 0);
    CtlFrameListAddItem(list, 0, 1, ItemProc, nullptr);
    CtlFrameListAddItem(list, 0, 2, ItemProc, nullptr);
    EXPECT_EQ(s_log, (std::vector<std::string>{"item 1 selected", "selected 1"}));
    // Selecting the selected item again does nothing.
    CtlFrameListSelect(list, 1);
    EXPECT_EQ(s_log.size(), 2u);
}

} // namespace

} // namespace ctlframelist_test
