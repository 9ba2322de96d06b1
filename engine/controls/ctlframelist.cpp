/*
 * Implements a list container whose items are its child frames, and a second window procedure that
 * adds a single selection on top of it. Callers go through the wrappers at the end, which pack
 * their arguments into a message; CtlFrameListProc, or CtlFrameListSelectProc in front of it, does
 * the work. The sibling order of the children is the item order, so sorting and moving rewrite
 * that order and then invalidate the layout, and the next layout message places the items. The
 * selection procedure reacts before it hands a removal, hiding or clearing to the base, because
 * dropping a selection needs the item's frame to exist still.
 */
#include "engine/controls/ctlframelist.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"

namespace {

// Items are placed and sized by the list.
constexpr u32 ITEM_STYLES = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE;
constexpr u32 ITEM_ARRAY_RESERVE = 50;

// The state of one list: its own frame and the three optional handlers. A null handler selects the
// built-in behaviour: stacking for layout, summed heights for measuring, and no ordering at all
// for sorting.
struct CtlFrameList {
    FrameId m_frameId;
    CtlFrameListLayoutHandler m_layoutHandler;
    CtlFrameListMeasureHandler m_measureHandler;
    CtlFrameListSortHandler m_sortHandler;
};

// *hdr.param holds a CtlFrameList here but a CtlFrameListSelection in the selection procedure, so
// the cast is right only for the header passed to CtlFrameListProc.
CtlFrameList *ListOf(const FrameMsgHdr &hdr) {
    CtlFrameList *ptr = (CtlFrameList *)*hdr.param;
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return ptr;
}

FrameId First(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0);
}
FrameId Last(FrameId list) {
    return FrameGetRelative(list, FRAME_RELATION_LAST_CHILD, 0);
}
FrameId Next(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_NEXT_SIBLING, item);
}
FrameId Prev(FrameId list, FrameId item) {
    return FrameGetRelative(list, FRAME_RELATION_PREV_SIBLING, item);
}

// For callers that need the item to exist: a code without a child raises an assertion. Queries for
// which a missing item is a normal answer call FrameGetChild directly.
FrameId ItemOf(FrameId list, i32 code) {
    FrameId itemId = FrameGetChild(list, code);
    if (!itemId)
        AssertFail("itemFrameId", __FILE__, __LINE__);
    return itemId;
}

FrameId ItemOfSibling(FrameId listId, i32 code) {
    FrameId siblingId = FrameGetChild(listId, code);
    if (!siblingId)
        AssertFail("siblingFrameId", __FILE__, __LINE__);
    return siblingId;
}

// Appends to the array without emptying it, so callers pass a fresh one. The children come in
// sibling order, which is the order in which layout stacks them.
void Items(FrameId list, bool includeHidden, CArray<FrameId> *items) {
    ArrayReserve(*items, ITEM_ARRAY_RESERVE);
    for (FrameId item = First(list); item; item = Next(list, item)) {
        if (includeHidden || FrameIsShown(item))
            ArrayAdd(*items, item);
    }
}

// Moves one item to its place among its neighbours.
void Replace(const CtlFrameList &list, FrameId x) {
    FrameId listId = list.m_frameId;
    FrameId n = Next(listId, x);
    if (n && list.m_sortHandler(x, n)) {
        // Walks on past every neighbour that x belongs after, then moves x once. With 10, x=40,
        // 20, 30, 50 the walk passes 20 and 30, stops at 50 and puts x after 30. It stops at the
        // first neighbour that is in order, so the other items must already be sorted.
        for (FrameId after = Next(listId, n); after && list.m_sortHandler(x, after); after = Next(listId, after))
            n = after;
        FrameSetSiblingOrder(x, FRAME_SIBLING_AFTER, n);
        FrameInvalidateLayout(listId);
        return;
    }
    // Reached only when x need not move forward. The handler's arguments are swapped here: p must
    // belong after x. An equal neighbour yields 0 in both directions, so x never jumps over its
    // equals.
    FrameId p = Prev(listId, x);
    if (p && list.m_sortHandler(p, x)) {
        for (FrameId before = Prev(listId, p); before && list.m_sortHandler(before, x); before = Prev(listId, before))
            p = before;
        FrameSetSiblingOrder(x, FRAME_SIBLING_BEFORE, p);
        FrameInvalidateLayout(listId);
    }
}

// A stable bottom-up merge sort over the sibling order.
void SortAll(const CtlFrameList &list) {
    if (!list.m_sortHandler)
        AssertFail("m_sortHandler", __FILE__, __LINE__);
    FrameId listId = list.m_frameId;
    bool moved = false;
    // Each pass merges neighbouring runs of `width` items in place, and the next pass doubles the
    // width. Five items take three passes: width 1 leaves two pairs and a single, width 2 leaves a
    // run of four and a single, and width 4 merges those two.
    for (u32 width = 1;; width *= 2) {
        u32 pairs = 0;
        bool unpaired = false;
        FrameId a = First(listId);
        while (a) {
            // b: the start of the second run; c: the item after it (or 0).
            FrameId b = a;
            // Stepping `width` siblings from a finds the second run. Reaching the end first means
            // that a's run has no partner in this pass; it is already sorted and stays as it is.
            for (u32 i = 0; i < width && b; ++i)
                b = Next(listId, b);
            if (!b) {
                unpaired = pairs > 0;
                break;
            }
            FrameId c = b;
            for (u32 i = 0; i < width && c; ++i)
                c = Next(listId, c);
            ++pairs;
            // The merge ends when either run is used up: a reaches b when the first run is done, b
            // reaches c when the second is. Merging 2, 5 with 1, 3 moves 1 before 2, steps a to 5,
            // moves 3 before 5 and ends with 1, 2, 3, 5.
            while (a != b && b != c) {
                if (list.m_sortHandler(a, b)) {
                    // The successor has to be read before the move, since afterwards b's next
                    // sibling is a and the rest of the second run would be lost.
                    FrameId after = Next(listId, b);
                    FrameSetSiblingOrder(b, FRAME_SIBLING_BEFORE, a);
                    moved = true;
                    b = after;
                } else {
                    a = Next(listId, a);
                }
            }
            a = c;
        }
        // Done once one pair of runs covered every item; a run left without
        // a partner still needs a further pass.
        if (pairs == 0 || (pairs == 1 && !unpaired))
            break;
    }
    if (moved)
        FrameInvalidateLayout(listId);
}

// Answers both item queries. The sibling code matters only for AFTER and BEFORE, where that
// sibling must exist; FIRST and LAST ignore it.
void Related(FrameId listId, const CtlFrameListGetItemMsg &msg, bool shownOnly) {
    FrameId itemId = 0;
    bool forward = true;
    switch (msg.relation) {
    case CTL_FRAMELIST_REL_AFTER:
        itemId = Next(listId, ItemOfSibling(listId, msg.siblingCode));
        break;
    case CTL_FRAMELIST_REL_BEFORE:
        itemId = Prev(listId, ItemOfSibling(listId, msg.siblingCode));
        forward = false;
        break;
    case CTL_FRAMELIST_REL_FIRST:
        itemId = First(listId);
        break;
    case CTL_FRAMELIST_REL_LAST:
        itemId = Last(listId);
        forward = false;
        break;
    default:
        ASSERT_NO_VALID_CASE(msg.relation);
    }
    // Hidden items are skipped in the direction of the query: onward from FIRST and AFTER,
    // backward from LAST and BEFORE. Running off the end leaves 0.
    while (shownOnly && itemId && !FrameIsShown(itemId))
        itemId = forward ? Next(listId, itemId) : Prev(listId, itemId);
    if (msg.frameId)
        *msg.frameId = itemId;
    // The code is 0 when nothing was found, which an item with control code 0 would give as well.
    // A caller that has to tell the two apart needs the frame id.
    if (msg.code)
        *msg.code = itemId ? FrameGetControlCode(itemId) : 0;
}

} // namespace

int CtlFrameListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        *hdr.param = (unsigned_ptr) new CtlFrameList{hdr.frameId, nullptr, nullptr, nullptr};
        return 1;
    case FRAME_MSG_DESTROY:
        delete ListOf(hdr);
        *hdr.param = 0;
        return 0;
    case FRAME_MSG_LAYOUT: {
        const CtlFrameList &list = *ListOf(hdr);
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        CArray<FrameId> items;
        Items(hdr.frameId, hdr.styles & CTL_FRAMELIST_STYLE_INCLUDE_HIDDEN, &items);
        // A layout handler takes over completely: it must place every item itself, as the default
        // stacking below is skipped.
        if (list.m_layoutHandler) {
            list.m_layoutHandler(items, layout);
            return 0;
        }
        // Stacks downward from the top edge, with y growing upward and each item positioned by its
        // lower edge. In a client height of 100, items 30 and 20 high get y 70 and 50. Items that
        // do not fit end up at negative y; nothing is shrunk.
        float y = layout.clientHeight;
        for (FrameId item : items) {
            MathVec2 size;
            // Only the measured height is used; each item is given the full client width whatever
            // width it reports.
            FrameMeasure(&size, item, MathVec2{layout.clientWidth, 0});
            y -= size.y;
            FrameSetRect(item, MathVec2{0, y}, MathVec2{layout.clientWidth, size.y});
        }
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const CtlFrameList &list = *ListOf(hdr);
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        CArray<FrameId> items;
        Items(hdr.frameId, hdr.styles & CTL_FRAMELIST_STYLE_INCLUDE_HIDDEN, &items);
        // As with layout, a measure handler replaces the default and has to fill in measure.size
        // itself.
        if (list.m_measureHandler) {
            list.m_measureHandler(items, measure);
            return 0;
        }
        float width = 0, height = 0;
        for (FrameId item : items) {
            MathVec2 size;
            FrameMeasure(&size, item, MathVec2{measure.availWidth, 0});
            width = size.x > width ? size.x : width;
            height += size.y;
        }
        // The widest item counts only with the FIT_WIDTH style; otherwise the list claims the
        // whole available width. The height is the sum of the item heights in either case.
        if (!(hdr.styles & CTL_FRAMELIST_STYLE_FIT_WIDTH))
            width = measure.availWidth;
        measure.size[0] = width;
        measure.size[1] = height;
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        // Notifications below FRAME_NOTIFY_EX end here and are not forwarded to the list's parent.
        if (notify.notifyId < FRAME_NOTIFY_EX)
            return 0;
        // The record lives on the stack, so the parent may use the pointer only during the
        // notification and must copy what it wants to keep.
        CtlFrameListItemNotify item = {notify.childId, notify.childCode, notify.notifyId, notify.param1,
                                       notify.param2};
        return FrameNotifyParent(hdr.frameId, CTL_FRAMELIST_NOTIFY_ITEM, (unsigned_ptr)&item, 0);
    }
    case CTL_FRAMELIST_MSG_CLEAR:
        FrameDestroyChildren(hdr.frameId);
        return 0;
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
        const CtlFrameList &list = *ListOf(hdr);
        const CtlFrameListAddItemMsg &add = *(const CtlFrameListAddItemMsg *)msg;
        // ITEM_STYLES is added whatever the caller asks for, since the list positions and sizes
        // the items.
        FrameId itemId = FrameCreate(hdr.frameId, add.styles | ITEM_STYLES, add.code, add.proc, add.param, nullptr);
        if (list.m_sortHandler) {
            if (!itemId)
                AssertFail("itemFrameId", __FILE__, __LINE__);
            // Both ends are tried before any walk. With 10, 20, 30 in the list, 5 goes straight
            // before the first and 40 straight after the last; 25 needs Replace. The new frame is
            // already a child here and may be an end itself, hence the comparisons with itemId.
            FrameId first = First(hdr.frameId);
            FrameId last = Last(hdr.frameId);
            // An item equal to the first one is not put before it: it goes
            // to its place by the re-placing walk, so equal items keep the
            // order they were added in.
            if (!first || first == itemId || !list.m_sortHandler(first, itemId)) {
                if (!last || last == itemId || list.m_sortHandler(last, itemId)) {
                    Replace(list, itemId);
                } else {
                    FrameSetSiblingOrder(itemId, FRAME_SIBLING_AFTER, last);
                    FrameInvalidateLayout(hdr.frameId);
                }
            } else {
                FrameSetSiblingOrder(itemId, FRAME_SIBLING_BEFORE, first);
                FrameInvalidateLayout(hdr.frameId);
            }
        }
        if (out)
            *(FrameId *)out = itemId;
        return 0;
    }
    case CTL_FRAMELIST_MSG_REMOVE_ITEM:
        // For this and the other messages with a single argument, the control code travels in the
        // msg pointer itself, not behind it. The cast back to i32 restores negative codes too.
        FrameDestroy(ItemOf(hdr.frameId, (i32)(unsigned_ptr)msg));
        return 0;
    case CTL_FRAMELIST_MSG_GET_ITEM:
    case CTL_FRAMELIST_MSG_GET_SHOWN_ITEM:
        Related(hdr.frameId, *(const CtlFrameListGetItemMsg *)msg, hdr.msgId == CTL_FRAMELIST_MSG_GET_SHOWN_ITEM);
        return 0;
    // Unlike the messages that go through ItemOf, an unknown code is a valid question here and
    // gives 0.
    case CTL_FRAMELIST_MSG_GET_ITEM_FRAME:
        if (!out)
            AssertFail("itemFrameId", __FILE__, __LINE__);
        *(FrameId *)out = FrameGetChild(hdr.frameId, (i32)(unsigned_ptr)msg);
        return 0;
    case CTL_FRAMELIST_MSG_GET_ITEM_RECT: {
        if (!out)
            AssertFail("itemRect", __FILE__, __LINE__);
        FrameId itemId = ItemOf(hdr.frameId, (i32)(unsigned_ptr)msg);
        MathVec2 pos, size, parentSize;
        u32 anchors;
        FrameGetRects(itemId, &pos, &size, &parentSize, &anchors);
        MathVec2 root;
        // The item's position is relative to the list; it is converted to the coordinates of frame
        // 0, while the size is taken as it is. A converted position of (10, 20) and a size of 30
        // by 5 give the rectangle 10, 20, 40, 25.
        FrameConvertPoint(&root, hdr.frameId, pos, 0);
        *(MathRect *)out = MathRect{root.x, root.y, root.x + size.x, root.y + size.y};
        return 0;
    }
    // Hidden items count: a list whose items are all hidden is not empty.
    case CTL_FRAMELIST_MSG_IS_EMPTY:
        if (!out)
            AssertFail("isEmpty", __FILE__, __LINE__);
        *(int *)out = First(hdr.frameId) == 0;
        return 0;
    case CTL_FRAMELIST_MSG_IS_ITEM_SHOWN:
        if (!out)
            AssertFail("isShown", __FILE__, __LINE__);
        *(int *)out = FrameIsShown(ItemOf(hdr.frameId, (i32)(unsigned_ptr)msg));
        return 0;
    // The move ignores the sort handler, so in a sorted list the item may stand out of order until
    // the next sort or re-sort.
    case CTL_FRAMELIST_MSG_MOVE_ITEM: {
        const CtlFrameListMoveItemMsg &move = *(const CtlFrameListMoveItemMsg *)msg;
        FrameId itemId = ItemOf(hdr.frameId, move.code);
        switch (move.relation) {
        case CTL_FRAMELIST_REL_AFTER:
            FrameSetSiblingOrder(itemId, FRAME_SIBLING_AFTER, ItemOfSibling(hdr.frameId, move.siblingCode));
            break;
        case CTL_FRAMELIST_REL_BEFORE:
            FrameSetSiblingOrder(itemId, FRAME_SIBLING_BEFORE, ItemOfSibling(hdr.frameId, move.siblingCode));
            break;
        case CTL_FRAMELIST_REL_FIRST:
            // The ends are expressed with sibling 0: after nothing is the front, before nothing is
            // the back. The relation names therefore look reversed here.
            FrameSetSiblingOrder(itemId, FRAME_SIBLING_AFTER, 0);
            break;
        case CTL_FRAMELIST_REL_LAST:
            FrameSetSiblingOrder(itemId, FRAME_SIBLING_BEFORE, 0);
            break;
        default:
            ASSERT_NO_VALID_CASE(msg.relation);
        }
        FrameInvalidateLayout(hdr.frameId);
        return 0;
    }
    case CTL_FRAMELIST_MSG_SORT: {
        const CtlFrameList &list = *ListOf(hdr);
        // Without a handler the request does nothing; SortAll itself asserts that there is one.
        if (list.m_sortHandler)
            SortAll(list);
        return 0;
    }
    // For an item whose sort key changed. Only this item is moved, so if several keys changed the
    // whole list has to be sorted instead.
    case CTL_FRAMELIST_MSG_RESORT_ITEM: {
        const CtlFrameList &list = *ListOf(hdr);
        FrameId itemId = ItemOf(hdr.frameId, (i32)(unsigned_ptr)msg);
        if (list.m_sortHandler)
            Replace(list, itemId);
        return 0;
    }
    case CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER: {
        CtlFrameList &list = *ListOf(hdr);
        CtlFrameListLayoutHandler handler = (CtlFrameListLayoutHandler)msg;
        // The handler is passed as the msg pointer; null brings back the default stacking. Setting
        // the same handler again causes no new layout.
        if (handler != list.m_layoutHandler) {
            list.m_layoutHandler = handler;
            FrameInvalidateLayout(hdr.frameId);
        }
        return 0;
    }
    case CTL_FRAMELIST_MSG_SET_MEASURE_HANDLER: {
        CtlFrameList &list = *ListOf(hdr);
        CtlFrameListMeasureHandler handler = (CtlFrameListMeasureHandler)msg;
        if (handler != list.m_measureHandler) {
            list.m_measureHandler = handler;
            // This invalidates the size, not the layout, because the handler affects only what the
            // list reports as its own measure.
            FrameInvalidateSize(hdr.frameId);
        }
        return 0;
    }
    case CTL_FRAMELIST_MSG_SET_SORT_HANDLER: {
        CtlFrameList &list = *ListOf(hdr);
        CtlFrameListSortHandler handler = (CtlFrameListSortHandler)msg;
        if (handler != list.m_sortHandler) {
            list.m_sortHandler = handler;
            // A new handler reorders the existing items at once, and SortAll invalidates the
            // layout if anything moved. Removing the handler leaves the items in their present
            // order.
            if (handler)
                SortAll(list);
        }
        return 0;
    }
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        const CtlFrameListShowItemMsg &show = *(const CtlFrameListShowItemMsg *)msg;
        FrameId itemId = FrameGetChild(hdr.frameId, show.code);
        if (!itemId)
            AssertFail("itemFrameId", __FILE__, __LINE__);
        bool was = FrameIsShown(itemId);
        FrameShow(itemId, show.show);
        // With INCLUDE_HIDDEN a hidden item keeps its place, so showing or hiding changes neither
        // size nor layout. Otherwise both are invalidated, but only when the shown state really
        // changed.
        if (!(hdr.styles & CTL_FRAMELIST_STYLE_INCLUDE_HIDDEN) && was != FrameIsShown(itemId)) {
            FrameInvalidateSize(hdr.frameId);
            FrameInvalidateLayout(hdr.frameId);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// --- Selection class ---------------------------------------------------------------------

namespace {

CtlFrameListSelection *SelectionOf(const FrameMsgHdr &hdr) {
    CtlFrameListSelection *ptr = (CtlFrameListSelection *)*hdr.param;
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return ptr;
}

// Ends the selection, telling first the item and then the list's parent. The item's frame must
// still exist, so this has to run before the item is destroyed.
void Drop(CtlFrameListSelection *sel) {
    if (!sel->selected)
        return;
    // Cleared before any message goes out, so a handler that asks meanwhile sees no selection and
    // a nested Drop returns at once. The old code stays in sel->code and means nothing while
    // selected is 0.
    sel->selected = 0;
    FrameId itemId = FrameGetChild(sel->frameId, sel->code);
    if (!itemId)
        AssertFail("itemFrameId", __FILE__, __LINE__);
    FrameSendMessage(itemId, CTL_FRAMELIST_ITEM_MSG_DESELECTED, nullptr, nullptr);
    // The code goes through u32, so a negative one arrives zero-extended; the parent has to cast
    // it back to i32.
    FrameNotifyParent(sel->frameId, CTL_FRAMELIST_NOTIFY_DESELECTED, (unsigned_ptr)(u32)sel->code, 0);
}

// Selecting the selected code again sends nothing. Going from item 3 to item 5 gives, in order:
// DESELECTED to item 3, the parent's DESELECTED with 3, SELECTED to item 5, the parent's SELECTED
// with 5. The new item must exist and be shown, or an assertion is raised.
void Select(CtlFrameListSelection *sel, i32 code) {
    if (sel->selected && sel->code == code)
        return;
    Drop(sel);
    sel->selected = 1;
    sel->code = code;
    FrameId itemId = FrameGetChild(sel->frameId, code);
    if (!itemId)
        AssertFail("itemFrameId", __FILE__, __LINE__);
    if (!FrameIsShown(itemId))
        AssertFail("FrameIsShown(itemFrameId)", __FILE__, __LINE__);
    FrameSendMessage(itemId, CTL_FRAMELIST_ITEM_MSG_SELECTED, nullptr, nullptr);
    FrameNotifyParent(sel->frameId, CTL_FRAMELIST_NOTIFY_SELECTED, (unsigned_ptr)(u32)code, 0);
}

// The selected item is going: a shown neighbour takes the selection, or
// nothing does.
void MoveAway(CtlFrameListSelection *sel, u32 styles) {
    if (!sel->selected)
        return;
    if (styles & CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR) {
        FrameId listId = sel->frameId;
        FrameId itemId = FrameGetChild(listId, sel->code);
        FrameId other = 0;
        // Following items are tried first, then preceding ones, the nearest shown one winning.
        // With A, B, C and B going, C is selected, or A if C is hidden. The search starts beside
        // the item, so the one that is going cannot be chosen although it may still be shown.
        for (FrameId n = itemId ? Next(listId, itemId) : 0; n && !other; n = Next(listId, n))
            other = FrameIsShown(n) ? n : 0;
        for (FrameId p = itemId && !other ? Prev(listId, itemId) : 0; p && !other; p = Prev(listId, p))
            other = FrameIsShown(p) ? p : 0;
        if (other) {
            Select(sel, FrameGetControlCode(other));
            return;
        }
    }
    // Reached without the neighbour style or when no other item is shown.
    Drop(sel);
}

} // namespace

int CtlFrameListSelectProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    // Names the list procedure as the base, which is where FrameCallBaseProc takes the messages
    // passed on below.
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlFrameListProc;
        return 0;
    case FRAME_MSG_CREATE:
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        *hdr.param = (unsigned_ptr) new CtlFrameListSelection{hdr.frameId, 0, 0};
        return 1;
    case FRAME_MSG_DESTROY:
        delete SelectionOf(hdr);
        *hdr.param = 0;
        return 0;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        CtlFrameListSelection *sel = SelectionOf(hdr);
        // The item's requests to select or drop itself are consumed here. An item in a selection
        // list therefore cannot use these two ids for notifications of its own, as they never
        // reach the list's parent.
        if (notify.notifyId == CTL_FRAMELIST_ITEM_NOTIFY_SELECT) {
            Select(sel, notify.childCode);
            return 0;
        }
        if (notify.notifyId == CTL_FRAMELIST_ITEM_NOTIFY_DROP) {
            // A drop request from an item that is not selected is ignored. One from the selected
            // item may pass the selection to a neighbour, depending on the style.
            if (sel->selected && sel->code == notify.childCode)
                MoveAway(sel, hdr.styles);
            return 0;
        }
        // Covers a selected item destroyed without a REMOVE_ITEM message. After REMOVE_ITEM the
        // selection has already moved or ended, so this test no longer matches and nothing is sent
        // twice.
        if (notify.notifyId == FRAME_NOTIFY_DESTROYING && sel->selected && sel->code == notify.childCode)
            MoveAway(sel, hdr.styles);
        return FrameCallBaseProc(hdr, msg, out);
    }
    case CTL_FRAMELIST_MSG_CLEAR:
        // Dropping comes first because Drop asserts that the selected item still exists. No
        // neighbour is tried, since every item is going.
        Drop(SelectionOf(hdr));
        return FrameCallBaseProc(hdr, msg, out);
    case CTL_FRAMELIST_MSG_ADD_ITEM: {
        // The base runs first, as the item has to exist before it can be selected.
        int result = FrameCallBaseProc(hdr, msg, out);
        FrameId first = First(hdr.frameId);
        // First equal to last means exactly one child, so hidden items count against it. The shown
        // test keeps Select's assertion from being raised by an item created hidden.
        if ((hdr.styles & CTL_FRAMELIST_STYLE_SELECT_FIRST) && first && first == Last(hdr.frameId) &&
            FrameIsShown(first))
            Select(SelectionOf(hdr), FrameGetControlCode(first));
        return result;
    }
    case CTL_FRAMELIST_MSG_REMOVE_ITEM: {
        CtlFrameListSelection *sel = SelectionOf(hdr);
        // Must precede the base call: the neighbours are found from the item's place among its
        // siblings, which is lost once it is destroyed.
        if (sel->selected && sel->code == (i32)(unsigned_ptr)msg)
            MoveAway(sel, hdr.styles);
        return FrameCallBaseProc(hdr, msg, out);
    }
    case CTL_FRAMELIST_MSG_SHOW_ITEM: {
        const CtlFrameListShowItemMsg &show = *(const CtlFrameListShowItemMsg *)msg;
        CtlFrameListSelection *sel = SelectionOf(hdr);
        // Only hiding the selected item matters; showing an item never selects it.
        if (!show.show && sel->selected && sel->code == show.code)
            MoveAway(sel, hdr.styles);
        return FrameCallBaseProc(hdr, msg, out);
    }
    case CTL_FRAMELIST_MSG_CLEAR_SELECTION:
        Drop(SelectionOf(hdr));
        return 0;
    case CTL_FRAMELIST_MSG_GET_SELECTION: {
        if (!out)
            AssertFail("selection", __FILE__, __LINE__);
        const CtlFrameListSelection *sel = SelectionOf(hdr);
        CtlFrameListSelection *result = (CtlFrameListSelection *)out;
        // Copies just the flag and the code, so the frame id in the caller's record is left alone.
        // The code may be left over from an earlier selection when selected is 0.
        result->selected = sel->selected;
        result->code = sel->code;
        return 0;
    }
    case CTL_FRAMELIST_MSG_SELECT:
        Select(SelectionOf(hdr), (i32)(unsigned_ptr)msg);
        return 0;
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

// --- Wrappers ------------------------------------------------------------------------------

FrameId CtlFrameListAddItem(FrameId frameId, u32 styles, i32 code, FrameProc proc, void *param) {
    CtlFrameListAddItemMsg msg = {styles, code, proc, param};
    // Set to 0 beforehand so that the caller gets 0 if nothing answers the message; the other
    // wrappers with a result start from a default in the same way.
    FrameId itemId = 0;
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_ADD_ITEM, &msg, &itemId);
    return itemId;
}

// Either output pointer may be null when the caller does not want that part.
void CtlFrameListGetItem(FrameId frameId, u32 relation, i32 code, FrameId *itemId, i32 *itemCode) {
    CtlFrameListGetItemMsg msg = {relation, code, itemId, itemCode};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_ITEM, &msg, nullptr);
}

void CtlFrameListGetShownItem(FrameId frameId, u32 relation, i32 code, FrameId *itemId, i32 *itemCode) {
    CtlFrameListGetItemMsg msg = {relation, code, itemId, itemCode};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_SHOWN_ITEM, &msg, nullptr);
}

FrameId CtlFrameListGetItemFrameId(FrameId frameId, i32 code) {
    FrameId itemId = 0;
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_ITEM_FRAME, (void *)(unsigned_ptr)code, &itemId);
    return itemId;
}

void CtlFrameListGetItemRect(FrameId frameId, i32 code, MathRect *rect) {
    if (!rect)
        AssertFail("itemRect", __FILE__, __LINE__);
    *rect = MathRect{0, 0, 0, 0};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_ITEM_RECT, (void *)(unsigned_ptr)code, rect);
}

int CtlFrameListIsEmpty(FrameId frameId) {
    int empty = 0;
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_IS_EMPTY, nullptr, &empty);
    return empty;
}

int CtlFrameListIsItemShown(FrameId frameId, i32 code) {
    int shown = 0;
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_IS_ITEM_SHOWN, (void *)(unsigned_ptr)code, &shown);
    return shown;
}

// siblingCode is read only for the AFTER and BEFORE relations; for FIRST and LAST it can be
// anything.
void CtlFrameListMoveItem(FrameId frameId, i32 code, u32 relation, i32 siblingCode) {
    CtlFrameListMoveItemMsg msg = {code, relation, siblingCode};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_MOVE_ITEM, &msg, nullptr);
}

void CtlFrameListSort(FrameId frameId) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SORT, nullptr, nullptr);
}

void CtlFrameListSetMeasureHandler(FrameId frameId, CtlFrameListMeasureHandler handler) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SET_MEASURE_HANDLER, (void *)handler, nullptr);
}

void CtlFrameListSetSortHandler(FrameId frameId, CtlFrameListSortHandler handler) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SET_SORT_HANDLER, (void *)handler, nullptr);
}

void CtlFrameListShowItem(FrameId frameId, i32 code, int show) {
    CtlFrameListShowItemMsg msg = {code, show};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SHOW_ITEM, &msg, nullptr);
}

void CtlFrameListClearSelection(FrameId frameId) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_CLEAR_SELECTION, nullptr, nullptr);
}

// Returns whether an item is selected; selectedCode is meaningful only then. A list without the
// selection class ignores the message, so the prepared record gives 0 and code 0.
int CtlFrameListGetSelection(FrameId frameId, i32 *selectedCode) {
    if (!selectedCode)
        AssertFail("selectedCode", __FILE__, __LINE__);
    CtlFrameListSelection selection = {frameId, 0, 0};
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &selection);
    *selectedCode = selection.code;
    return (int)selection.selected;
}

// Works only on a list with the selection class; the plain list ignores the message.
void CtlFrameListSelect(FrameId frameId, i32 code) {
    FrameSendMessage(frameId, CTL_FRAMELIST_MSG_SELECT, (void *)(unsigned_ptr)code, nullptr);
}
