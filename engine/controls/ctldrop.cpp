/*
 * Shows one selected item in a box and opens the full set as a popup list in a child frame.
 * CtlDropListProc receives the frame's messages and passes them to the On... helpers, which share
 * one CtlDropListProp kept in the frame's param slot. Each item goes out for decoding under a tag
 * and can be drawn, measured and sorted once its text comes back. Keys, typing and mouse clicks
 * change the selection through Choose, whose notification lets the parent destroy the frame, so
 * the code tests the frame again before it goes on using the state. The public wrappers mainly
 * pack their arguments into messages.
 */
#include "engine/controls/ctldrop.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/controls/ctllist.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"

namespace {

constexpr u32 ITEM_GROWTH = 8;
constexpr u32 TEXT_GROWTH = 128;
// Offered to the list as the available height when OnLayout measures it; the list is then placed
// with the height it answers, not with this one.
constexpr float DEFAULT_LIST_HEIGHT = 2000.0f;
// Margin on the right that keeps the drawn text away from the square OnPrepaint paints there.
constexpr float RIGHT_INSET = 16.0f;
// The list is a popup child, and its position comes from the drop list's own OnLayout.
constexpr u32 DROP_LIST_STYLES = FRAME_STYLE_EPHEMERAL | FRAME_STYLE_POPUP | FRAME_STYLE_PARENT_LAYOUT;
constexpr u32 COLOR_MATERIAL_FLAGS = 992;
constexpr u32 COLOR_OPEN = 0xFF8080FF;
constexpr u32 COLOR_CLOSED = 0xFF404040;
constexpr u32 COLOR_BACKGROUND = 0xFF202020;
constexpr u32 COLOR_LIST_BACKGROUND = 0xFF000000;
constexpr u32 DROP_LEFT_BUTTON = 0;
// Sort always goes on with the smaller part, at most half of the range, so few ranges wait at
// once: 1000 items shrink 499, 249, 124, 61, 30, 14, 6, 2, 0, which is nine waiting ranges at
// worst.
constexpr u32 SORT_STACK = 32;
constexpr u32 UNDECODED = 0xFFFFFFFF;

// One entry. `text` holds the coded text with its terminator and, once decoded, the decoded text
// with its own behind it. A coded text of 5 characters takes places 0 to 5, so the decoded one
// starts at offset 6.
struct CtlDropListItem {
    u32 decodeTag = 0;
    // An offset and not a pointer, because appending to `text` may move its buffer.
    u32 offset = UNDECODED; // where the decoded text starts in `text`
    u32 data = 0;
    CArray<char16_t> text{TEXT_GROWTH};
    int selectable = 1;

    bool Decoded() const { return offset != UNDECODED; }
    const char16_t *Shown() const { return Decoded() ? text.m_data + offset : nullptr; }
};

// State of one drop list, allocated in OnCreate and freed on FRAME_MSG_DESTROY.
struct CtlDropListProp {
    // Owned pointers: AddItem allocates the items and FreeItems destroys them. Sorting moves just
    // the pointers, so an item keeps its address while its index changes.
    CArray<CtlDropListItem *> items{ITEM_GROWTH};
    // Not terminated; typeAheadCount says how many characters are in use.
    char16_t typeAhead[CTL_DROPLIST_TYPE_AHEAD_MAX];
    u32 typeAheadCount = 0;
    float listHeight = DEFAULT_LIST_HEIGHT;
    float listWidth = 0; // 0: the box's width
    // The null index or a valid index into `items`. Painting indexes with it unchecked, so
    // whatever removes or reorders items has to correct it too.
    i32 selection = CTL_DROPLIST_INDEX_NULL;
    CtlDropListSortFunc sortFunc = nullptr;
};

// One counter for every drop list: each text request takes the next tag, so
// the result of an item's earlier request never lands on a later one.
u32 s_decodeTag = 0;

// The frame's param slot holds the CtlDropListProp pointer. It is empty before OnCreate and after
// destruction, and a call in either state asserts.
CtlDropListProp *DropOf(const FrameMsgHdr &hdr) {
    CtlDropListProp *prop = hdr.param ? (CtlDropListProp *)*hdr.param : nullptr;
    if (!prop)
        AssertFail("prop", __FILE__, __LINE__);
    return prop;
}

// The list child exists exactly while the drop list is open, so this lookup doubles as the open
// test; there is no separate flag to keep in step. 0 means closed.
FrameId List(FrameId frameId) {
    return FrameGetChild(frameId, CTL_DROPLIST_CHILD_LIST);
}

// Asks for the decoded form of the item's coded text. The answer arrives as FRAME_MSG_TEXT_READY
// carrying the tag, so the tag is stored before the request goes out. An item that was decoded
// before must first be cut back to its coded part, as OnLanguageChanged does.
void Decode(FrameId frameId, CtlDropListItem *item) {
    item->decodeTag = ++s_decodeTag;
    FrameDecodeText(frameId, item->text.m_data, item->decodeTag);
}

void AddItem(FrameId frameId, CtlDropListProp *prop, const char16_t *codedText, u32 data, int selectable) {
    CtlDropListItem *item = new (MEM_ALLOC(sizeof(CtlDropListItem), 0)) CtlDropListItem();
    // The + 1 copies the terminator too, so the coded text stays a complete string when the
    // decoded one is appended behind it.
    ArrayAddRange(item->text, codedText, StrLen(codedText) + 1);
    item->data = data;
    item->selectable = selectable;
    // The item joins the array before its text is requested, because OnTextReady finds it by
    // searching the array for the tag.
    ArrayAdd(prop->items, item);
    Decode(frameId, item);
}

// Items were built with placement new in MEM_ALLOC memory, so the destructor runs by hand before
// MEM_FREE. The caller has to reset the selection, which would otherwise index an empty array.
void FreeItems(CtlDropListProp *prop) {
    for (CtlDropListItem *item : prop->items) {
        item->~CtlDropListItem();
        MEM_FREE(item);
    }
    ArrayTruncate(prop->items, 0);
}

// Whether a orders before b; items without decoded text order nowhere.
bool Before(const CtlDropListProp &prop, const CtlDropListItem *a, const CtlDropListItem *b) {
    // Shown() is null for these, so the sort function must not see them. OnTextReady sorts again
    // as texts arrive, which brings late items to their places.
    if (!a->Decoded() || !b->Decoded())
        return false;
    return prop.sortFunc(a->Shown(), a->data, b->Shown(), b->data) != 0;
}

// Quicksort with the middle item as pivot and an explicit stack: the larger
// part waits on the stack while the smaller one is sorted, so the stack never
// holds more ranges than the bits of the count. The selection moves with its
// item.
void Sort(CtlDropListProp *prop) {
    CtlDropListItem **items = prop->items.m_data;
    const u32 count = prop->items.Count();
    // Remembered by address, since the index means nothing once the pointers have moved.
    CtlDropListItem *selected = prop->selection >= 0 && (u32)prop->selection < count ? items[prop->selection] : nullptr;
    struct Range {
        u32 lo, hi;
    } stack[SORT_STACK];
    u32 pending = 0;
    // Ranges are half open, so an empty or one-item drop list ends at once.
    u32 lo = 0, hi = count;
    for (;;) {
        while (hi - lo > 1) {
            // The pivot is parked at lo during the pass. For c, a, b the pivot is a, giving a, c,
            // b; nothing orders before it, so the range of c and b waits. There the pivot is b,
            // the two change places, and the result is a, b, c.
            const u32 mid = lo + (hi - lo) / 2;
            CtlDropListItem *pivot = items[mid];
            items[mid] = items[lo];
            items[lo] = pivot;
            u32 store = lo;
            // After each step the items from lo + 1 to store order before the pivot, and those
            // from store + 1 to i do not.
            for (u32 i = lo + 1; i < hi; ++i) {
                if (Before(*prop, items[i], pivot)) {
                    ++store;
                    CtlDropListItem *swap = items[store];
                    items[store] = items[i];
                    items[i] = swap;
                }
            }
            // Items[store] is the last one ordering before the pivot, or the pivot itself when
            // none does. The exchange puts the pivot in its final place, so neither remaining
            // range includes it.
            items[lo] = items[store];
            items[store] = pivot;
            if (pending >= SORT_STACK)
                AssertFail("pending < SORT_STACK", __FILE__, __LINE__);
            if (store - lo > hi - store - 1) {
                stack[pending++] = {lo, store};
                lo = store + 1;
            } else {
                stack[pending++] = {store + 1, hi};
                hi = store;
            }
        }
        if (!pending)
            break;
        --pending;
        lo = stack[pending].lo;
        hi = stack[pending].hi;
    }
    if (selected) {
        for (u32 i = 0; i < count; ++i)
            if (items[i] == selected)
                prop->selection = (i32)i;
    }
}

// For changes to the items: the measured width depends on every decoded text, so the size is
// invalidated along with the content. A mere change of selection needs just the content cleared.
void DropRedraw(FrameId frameId) {
    FrameClearContent(frameId);
    FrameInvalidateSize(frameId);
}

// Moves the highlight of an opened list and does nothing when closed. It leaves prop->selection
// alone, and OnNotify acts on the list's clicks, not on highlight changes, so this does not lead
// back into Choose.
void SelectRow(FrameId frameId, i32 index) {
    if (FrameId list = List(frameId))
        FrameSendMessage(list, CTL_LIST_MSG_SET_SELECTION,
                         (void *)(unsigned_ptr)(index < 0 ? CTL_LIST_INDEX_NULL : (u32)index), nullptr);
}

// The user chose an index: it becomes the selection and the parent hears of
// it when it changed. False when the drop list went meanwhile.
bool Choose(FrameId frameId, CtlDropListProp *prop, i32 index) {
    // Still true, so that clicking the row already selected closes the list like any other click.
    if (index == prop->selection)
        return true;
    prop->selection = index;
    FrameClearContent(frameId);
    FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_SELECT, (unsigned_ptr)(u32)index, 0);
    // The parent may have destroyed the drop list during the notification, and prop with it. After
    // false a caller must touch neither.
    return FrameIsValid(frameId);
}

// Sends the query to the drop list itself so a skin above it can name a list procedure and
// offsets. The answer is zeroed first: without a skin the list uses CtlDropListListProc and sits
// flush with the box.
void QueryList(FrameId frameId, CtlDropListQueryList *query) {
    *query = {};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_QUERY_LIST, nullptr, query);
}

// Creates the list and fills it from the items. The caller makes sure it is closed, and sends
// CTL_DROPLIST_NOTIFY_OPENED if it wants the parent told; opening by message does not.
void Open(FrameId frameId, CtlDropListProp *prop, u32 styles) {
    if (List(frameId))
        AssertFail("!FrameGetChild(frameId, CTL_LIST)", __FILE__, __LINE__);
    CtlDropListQueryList query;
    QueryList(frameId, &query);
    FrameId list = FrameCreate(frameId, DROP_LIST_STYLES, CTL_DROPLIST_CHILD_LIST,
                               query.proc ? query.proc : CtlDropListListProc, nullptr, nullptr);
    if (!list)
        return;
    // Added here and not inside CtlDropListListProc, so the highlight follows the mouse even when
    // a skin supplies its own list procedure.
    FrameSubclass(list, CtlDropListHoverProc, 0);
    // Rows go in in item order, which is what lets a row number from the list serve as an item
    // index in Choose.
    for (const CtlDropListItem *item : prop->items) {
        CtlListItem row = {};
        row.fieldMask = CtlListItem::FIELD_FLAGS | CtlListItem::FIELD_TEXT;
        // The start of the buffer is the coded text, not the decoded one, so a row can be added
        // before its item has been decoded.
        row.text = item->text.m_data;
        if (styles & CTL_DROPLIST_STYLE_SINGLE_LINE)
            row.flags |= CTL_LIST_FIELD_TEXT_FLAG;
        if (!item->selectable)
            row.flags |= CTL_LIST_FIELD_NOT_SELECTABLE;
        FrameSendMessage(list, CTL_LIST_MSG_ADD_ROW, &row, nullptr);
    }
    if (prop->selection != CTL_DROPLIST_INDEX_NULL)
        SelectRow(frameId, prop->selection);
    // Typed characters are wanted only while the list is open; OnNotify unregisters them when the
    // list is destroyed.
    if (styles & CTL_STYLE_FOCUSABLE)
        FrameRegisterChars(frameId, 1);
}

// Just destroys the list. The rest of closing happens in OnNotify on FRAME_NOTIFY_DESTROYING,
// which tells the parent, so the drop list itself may be gone on return. The selection stays as it
// is.
void Close(FrameId frameId) {
    if (FrameId list = List(frameId))
        FrameDestroy(list);
}

// The row of the opened list under a point of the drop list's client area.
u32 RowAt(FrameId frameId, FrameId list, float x, float y) {
    MathVec2 point;
    FrameConvertPoint(&point, frameId, {x, y}, list);
    // The row starts as the null index, so a point outside the rows reports no row.
    CtlListHitTest hit = {point.x, point.y, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
    FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    return hit.row;
}

void AddSolid(FrameId frameId, const float rect[4], u32 color, u32 layer, HGrModel *model) {
    HGrMaterial material = GrBuildColorMaterialEx(color, COLOR_MATERIAL_FLAGS, 0);
    FrameAddTexture(frameId, rect, material, {1, 1}, {0, 0}, layer, model);
    GrMaterialRelease(material);
}

// Splits the box into a square at the right end, as wide as the box is high, and the remainder.
// For a box of 120 by 20 the split is at 100. The square's colour shows whether the list is open,
// so opening and closing must clear the content.
void OnPrepaint(const FrameMsgHdr &hdr, const FrameMsgPrepaint &prepaint) {
    const float height = prepaint.rect[3] - prepaint.rect[1];
    const float split = prepaint.rect[2] - height;
    const float square[4] = {split, prepaint.rect[1], prepaint.rect[2], prepaint.rect[3]};
    const float rest[4] = {prepaint.rect[0], prepaint.rect[1], split, prepaint.rect[3]};
    AddSolid(hdr.frameId, square, List(hdr.frameId) ? COLOR_OPEN : COLOR_CLOSED, prepaint.layer, nullptr);
    AddSolid(hdr.frameId, rest, COLOR_BACKGROUND, prepaint.layer, prepaint.model);
}

// As wide as the widest decoded text and one font height tall, so the box need not resize when the
// selection changes. The font height is also the least width: with height 12 and texts 40 and 95
// wide the answer is 95 by 12, and with no decoded text 12 by 12.
void OnMeasure(const FrameMsgHdr &hdr, const CtlDropListProp &prop, const FrameMsgMeasure &measure) {
    const float fontHeight = FrameGetFontHeight(hdr.frameId);
    float width = fontHeight;
    const float rect[4] = {0, 0, measure.availWidth, measure.availHeight};
    for (const CtlDropListItem *item : prop.items) {
        if (!item->Decoded())
            continue;
        const char16_t *text = item->Shown();
        const MathVec2 size =
            FrameMeasureText(hdr.frameId, text, StrLen(text), rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
        width = MathMax(width, size.x);
    }
    measure.size[0] = width;
    measure.size[1] = fontHeight;
}

// Places the opened list under the box, or above it when there is no room. It runs on the layout
// that OnNotify requests once the list has been created.
void OnLayout(const FrameMsgHdr &hdr, const CtlDropListProp &prop, const FrameMsgLayout &layout) {
    const FrameId list = List(hdr.frameId);
    if (!list)
        return;
    const MathRect rect = {layout.frameRect[0], layout.frameRect[1], layout.frameRect[2], layout.frameRect[3]};
    if (!MathRectIsValid(rect))
        AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
    CtlDropListQueryList query;
    QueryList(hdr.frameId, &query);
    // A list width of its own replaces the box's width and the skin's width
    // offset; the skin's horizontal offset still places it.
    const bool ownWidth = prop.listWidth > 0;
    const float width = ownWidth ? prop.listWidth : rect.x1 - rect.x0;
    MathVec2 size;
    // The list needs its height before it can be placed, since its origin is the lower edge.
    FrameMeasure(&size, list, {width, prop.listHeight});
    const float h = size.y;
    // Y grows upwards. A box from 0 to 20 with a list 100 high puts the list at -100 plus dyBelow,
    // its top against the box's bottom.
    MathVec2 pos = {rect.x0 + query.dx, rect.y0 - h + query.dyBelow};
    MathVec2 root;
    FrameConvertPoint(&root, hdr.frameId, pos, 0);
    // A negative root position means the list would run off the bottom, so it goes on top of the
    // box instead, at 20 plus dyAbove in the same example.
    if (root.y < 0)
        pos.y = rect.y1 + query.dyAbove;
    // Taking dx off the width keeps the right edge in line with the box: a 120 wide box with dx 4
    // and dw 0 gives a list 116 wide starting at 4. A positive dw then moves the right edge
    // outwards.
    FrameSetRect(list, pos, {ownWidth ? width : width - query.dx + query.dw, h});
}

// Stores a decoded text in the item that asked for it. An answer to an outdated request matches no
// tag and is dropped.
void OnTextReady(const FrameMsgHdr &hdr, CtlDropListProp *prop, const FrameMsgTextReady &ready) {
    for (CtlDropListItem *item : prop->items) {
        if (item->decodeTag != ready.tag)
            continue;
        if (item->Decoded())
            AssertFail("ptr->offset == (unsigned)-1", __FILE__, __LINE__);
        // Taken before the append: the current end of the buffer is where the decoded text will
        // start. A null answer is stored as an empty text, which still counts as decoded.
        item->offset = item->text.Count();
        const char16_t *text = ready.text ? ready.text : u"";
        ArrayAddRange(item->text, text, StrLen(text) + 1);
        break;
    }
    if (prop->sortFunc)
        Sort(prop);
    DropRedraw(hdr.frameId);
}

// Requests every text again in the new language. Cutting the buffer at the offset leaves the coded
// text with its terminator, and the offset is reset before the request because OnTextReady asserts
// that the item is undecoded.
void OnLanguageChanged(const FrameMsgHdr &hdr, CtlDropListProp *prop) {
    for (CtlDropListItem *item : prop->items) {
        if (!item->text.Count())
            continue;
        if (item->Decoded())
            ArrayTruncate(item->text, item->offset);
        item->offset = UNDECODED;
        Decode(hdr.frameId, item);
    }
}

// Searches the items by the typed characters; the search starts afresh a
// second after the last one.
void TypeAhead(FrameId frameId, CtlDropListProp *prop, char16_t ch) {
    // When the buffer is full, further characters are dropped, but the search still runs and the
    // timer starts again.
    if (prop->typeAheadCount < CTL_DROPLIST_TYPE_AHEAD_MAX)
        prop->typeAhead[prop->typeAheadCount++] = ch;
    char16_t typed[CTL_DROPLIST_TYPE_AHEAD_MAX + 1];
    StrCopy(typed, prop->typeAhead, prop->typeAheadCount + 1);
    i32 index = prop->selection;
    const u32 count = prop->items.Count();
    // Takes the first item, in list order, whose text begins with the typed characters, ignoring
    // case. Typing b and then e within a second looks for "be", not for an item starting with e.
    // Undecoded items read as empty, and no match leaves the selection alone.
    for (u32 i = 0; i < count; ++i) {
        char16_t text[CTL_DROPLIST_TYPE_AHEAD_MAX + 1];
        CtlDropListGetItemText(frameId, i, arrsize(text), text);
        if (!StrCmpI(text, typed, prop->typeAheadCount)) {
            index = (i32)i;
            break;
        }
    }
    // Set before Choose, after which the frame may no longer exist.
    FrameSetTimer(frameId, CTL_DROPLIST_TIMER_TYPE_AHEAD, 1.0f);
    if (index != prop->selection) {
        if (!Choose(frameId, prop, index))
            return;
        SelectRow(frameId, index);
    }
}

// A key of the drop list; false when it was not consumed.
bool OnKeyDown(const FrameMsgHdr &hdr, CtlDropListProp *prop, const FrameMsgKey &key) {
    const FrameId frameId = hdr.frameId;
    const bool open = List(frameId) != 0;
    const i32 count = (i32)prop->items.Count();
    i32 index = prop->selection;
    switch (key.key) {
    case CTL_DROPLIST_KEY_ESCAPE:
    case CTL_DROPLIST_KEY_ENTER:
    case CTL_DROPLIST_KEY_PAD_ENTER:
        // With the list closed these keys are passed on, so they can still serve other controls.
        if (!open)
            return false;
        Close(frameId);
        return true;
    // The first press only opens the list; further presses move the selection.
    case CTL_DROPLIST_KEY_DOWN:
    case CTL_DROPLIST_KEY_RIGHT:
        if (!open) {
            Open(frameId, prop, hdr.styles);
            FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
            return true;
        }
        // Without a selection, down starts at the first item and up at the last. The ends do not
        // wrap: with 5 items and 4 selected, down stays at 4. The key is consumed even then.
        if (index == CTL_DROPLIST_INDEX_NULL)
            index = count ? 0 : CTL_DROPLIST_INDEX_NULL;
        else if (index + 1 < count)
            ++index;
        break;
    case CTL_DROPLIST_KEY_LEFT:
    case CTL_DROPLIST_KEY_UP:
        if (!open)
            return false;
        if (index == CTL_DROPLIST_INDEX_NULL)
            index = count ? count - 1 : CTL_DROPLIST_INDEX_NULL;
        else if (index > 0)
            --index;
        break;
    default:
        // Typed characters arrive as FRAME_MSG_CHAR; other keys pass on.
        return false;
    }
    // Arrow keys choose at once and notify the parent for each step, so Esc afterwards closes the
    // list but does not bring back the earlier selection.
    if (index != prop->selection && Choose(frameId, prop, index))
        SelectRow(frameId, index);
    return true;
}

// Supports both click, then click, and press, drag, release. A press toggles the list; moving with
// the button held shifts the highlight; a release over a row chooses it. A release elsewhere, such
// as on the box after the opening press, leaves the list open.
void OnMouse(const FrameMsgHdr &hdr, CtlDropListProp *prop, const FrameMsgMouse &mouse) {
    const FrameId frameId = hdr.frameId;
    const FrameId list = List(frameId);
    switch (hdr.msgId) {
    case FRAME_MSG_MOUSE_DOWN:
        if (mouse.button != DROP_LEFT_BUTTON)
            return;
        if (list) {
            Close(frameId);
        } else {
            Open(frameId, prop, hdr.styles);
            FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_OPENED, 0, 0);
        }
        return;
    case FRAME_MSG_MOUSE_MOVE:
        // Only the list's highlight moves here; prop->selection and the parent wait for the
        // release.
        if (list && (mouse.buttons & (1u << DROP_LEFT_BUTTON))) {
            const u32 row = RowAt(frameId, list, mouse.x, mouse.y);
            if (row != CTL_LIST_INDEX_NULL)
                FrameSendMessage(list, CTL_LIST_MSG_SET_SELECTION, (void *)(unsigned_ptr)row, nullptr);
        }
        return;
    case FRAME_MSG_MOUSE_UP:
        if (list && mouse.button == DROP_LEFT_BUTTON) {
            const u32 row = RowAt(frameId, list, mouse.x, mouse.y);
            // Choose comes first, and Close follows only while the frame still exists.
            if (row != CTL_LIST_INDEX_NULL && Choose(frameId, prop, (i32)row))
                Close(frameId);
        }
        return;
    }
}

// Handles what the list child reports. Opening and closing are tracked here and not in Open and
// Close, so the list's end is handled the same way however it came about.
void OnNotify(const FrameMsgHdr &hdr, CtlDropListProp *prop, const FrameMsgNotify &notify) {
    const FrameId frameId = hdr.frameId;
    if (notify.childCode != CTL_DROPLIST_CHILD_LIST)
        return;
    switch (notify.notifyId) {
    case FRAME_NOTIFY_CREATED:
        FrameClearContent(frameId);
        FrameInvalidateLayout(frameId);
        return;
    case FRAME_NOTIFY_DESTROYING:
        if (hdr.styles & CTL_STYLE_FOCUSABLE)
            FrameUnregisterChars(frameId);
        // Cleared before the parent is notified, since prop may be gone afterwards.
        prop->typeAheadCount = 0;
        FrameNotifyParent(frameId, CTL_DROPLIST_NOTIFY_CLOSED, 0, 0);
        if (!FrameIsValid(frameId))
            return;
        FrameClearContent(frameId);
        FrameInvalidateLayout(frameId);
        return;
    case CTL_LIST_NOTIFY_CLICK:
    case CTL_LIST_NOTIFY_RIGHT_CLICK: {
        const CtlListClick *click = (const CtlListClick *)notify.param1;
        // The row comes from the list, so it is checked against the items before it is used as an
        // index.
        if (!click || click->row == CTL_LIST_INDEX_NULL || click->row >= prop->items.Count())
            return;
        if (Choose(frameId, prop, (i32)click->row))
            Close(frameId);
        return;
    }
    }
}

void OnCreate(const FrameMsgHdr &hdr, const void *msg) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    // The state goes into the slot before any item is added, so that DropOf finds it should a
    // decoded text come back during AddItem.
    CtlDropListProp *prop = new (MEM_ALLOC(sizeof(CtlDropListProp), 0)) CtlDropListProp();
    *hdr.param = (unsigned_ptr)prop;
    // The create parameter: coded texts one after the other, ended by an
    // empty one. Each item's data is its position in that list.
    const char16_t *texts = msg ? *(const char16_t *const *)msg : nullptr;
    for (u32 n = 0; texts && *texts; ++n) {
        AddItem(hdr.frameId, prop, texts, n, 1);
        // Steps over the text and its terminator: after a text of 2 characters the next one starts
        // 3 further on.
        texts += StrLen(texts) + 1;
    }
    // The first item is selected without a notification. Items added later leave the selection
    // alone, so a drop list created empty shows nothing until something is chosen.
    prop->selection = prop->items.Count() ? 0 : CTL_DROPLIST_INDEX_NULL;
    FrameSubscribe(hdr.frameId, FRAME_MSG_LANGUAGE_CHANGED);
}

void OnControlMessage(const FrameMsgHdr &hdr, CtlDropListProp *prop, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case CTL_DROPLIST_MSG_ADD_ITEM:
    case CTL_DROPLIST_MSG_ADD_UNSELECTABLE: {
        const CtlDropListAddItemMsg *add = (const CtlDropListAddItemMsg *)msg;
        ASSERT(add && add->codedText);
        AddItem(frameId, prop, add->codedText, add->data, hdr.msgId == CTL_DROPLIST_MSG_ADD_ITEM);
        return;
    }
    case CTL_DROPLIST_MSG_CLEAR:
        // The list closes while the items still exist, as its rows refer to them by index. Closing
        // notifies the parent, hence the test before prop is used again.
        Close(frameId);
        if (!FrameIsValid(frameId))
            return;
        FreeItems(prop);
        prop->selection = CTL_DROPLIST_INDEX_NULL;
        DropRedraw(frameId);
        return;
    case CTL_DROPLIST_MSG_CLOSE:
        Close(frameId);
        return;
    case CTL_DROPLIST_MSG_GET_COUNT:
        ASSERT(out);
        *(u32 *)out = prop->items.Count();
        return;
    case CTL_DROPLIST_MSG_GET_SELECTION:
        ASSERT(out);
        *(i32 *)out = prop->selection;
        return;
    case CTL_DROPLIST_MSG_GET_ITEM_TEXT: {
        const CtlDropListGetTextMsg *get = (const CtlDropListGetTextMsg *)msg;
        ASSERT(get);
        if (!(get->index < prop->items.Count()))
            AssertFail("msg->index < prop->items.Count()", __FILE__, __LINE__);
        const CtlDropListItem *item = prop->items[get->index];
        // An item still waiting for its decoded text reads as an empty string.
        StrCopy(get->buffer, item->Decoded() ? item->Shown() : u"", get->chars);
        return;
    }
    case CTL_DROPLIST_MSG_GET_ITEM_DATA: {
        const CtlDropListIndexMsg *get = (const CtlDropListIndexMsg *)msg;
        ASSERT(get && out);
        if (!(get->index < prop->items.Count()))
            AssertFail("msg->index < prop->items.Count()", __FILE__, __LINE__);
        *(u32 *)out = prop->items[get->index]->data;
        return;
    }
    case CTL_DROPLIST_MSG_OPEN:
        if (List(frameId))
            return;
        Open(frameId, prop, hdr.styles);
        if (hdr.styles & CTL_STYLE_FOCUSABLE)
            FrameSetFocus(frameId);
        return;
    case CTL_DROPLIST_MSG_SET_LIST_HEIGHT:
        ASSERT(msg);
        prop->listHeight = *(const float *)msg;
        // A closed list needs nothing now; the next opening triggers a layout that reads the new
        // value.
        if (List(frameId))
            FrameInvalidateLayout(frameId);
        return;
    case CTL_DROPLIST_MSG_SET_LIST_WIDTH:
        ASSERT(msg);
        prop->listWidth = *(const float *)msg;
        if (List(frameId))
            FrameInvalidateLayout(frameId);
        return;
    // Selection by the program: unlike Choose it sends no notification to the parent.
    case CTL_DROPLIST_MSG_SELECT: {
        i32 index = (i32)FrameMsgValue(msg);
        // The null index stands for the last item: 4 of 5. On an empty drop list the subtraction
        // gives -1, which passes the check below as no selection. This message therefore cannot
        // deselect while there are items.
        if (index == CTL_DROPLIST_INDEX_NULL)
            index = (i32)prop->items.Count() - 1;
        if (!(index == CTL_DROPLIST_INDEX_NULL || (u32)index < prop->items.Count()))
            AssertFail("selection == (unsigned)-1 || selection < prop->items.Count()", __FILE__, __LINE__);
        if (index == prop->selection)
            return;
        prop->selection = index;
        FrameClearContent(frameId);
        SelectRow(frameId, index);
        return;
    }
    case CTL_DROPLIST_MSG_SET_SORT_FUNC: {
        // The message pointer is the function itself, not a pointer to it. Null ends the sorting
        // but leaves the items in their present order.
        CtlDropListSortFunc func = (CtlDropListSortFunc)msg;
        if (func == prop->sortFunc)
            return;
        prop->sortFunc = func;
        if (func) {
            Sort(prop);
            DropRedraw(frameId);
        }
        return;
    }
    case CTL_DROPLIST_MSG_SET_ITEM_DATA: {
        const CtlDropListSetDataMsg *set = (const CtlDropListSetDataMsg *)msg;
        ASSERT(set);
        if (!(set->index == (u32)-1 || set->index < prop->items.Count()))
            AssertFail("msg.index == (unsigned)-1 || msg.index < prop->items.Count()", __FILE__, __LINE__);
        if (!prop->items.Count())
            return;
        // An index of -1 addresses the last item, handy right after adding one to an unsorted drop
        // list.
        const u32 index = set->index == (u32)-1 ? prop->items.Count() - 1 : set->index;
        prop->items[index]->data = set->data;
        return;
    }
    // The drop list's own answer to the text message it sends while painting; a skin above can
    // take the message and draw the text differently.
    case CTL_DROPLIST_MSG_DRAW_TEXT:
        FrameAddTextEx(frameId, (const FrameTextMsg *)msg);
        return;
    }
}

} // namespace

int CtlDropListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msg);
        break;
    // Frees the items, then the state, and empties the slot, so that control messages arriving
    // later fail the param test in the default branch and go to the base procedure.
    case FRAME_MSG_DESTROY: {
        CtlDropListProp *prop = DropOf(hdr);
        FreeItems(prop);
        prop->~CtlDropListProp();
        MEM_FREE(prop);
        *hdr.param = 0;
        break;
    }
    case FRAME_MSG_QUERY_MARGINS: {
        float *insets = (float *)out;
        if (insets) {
            insets[0] = insets[1] = insets[3] = 0;
            insets[2] = RIGHT_INSET;
        }
        break;
    }
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &prepaint = *(const FrameMsgPrepaint *)msg;
        // Element 0 is drawn completely here, so the base procedure does not get it.
        if (prepaint.element == 0) {
            OnPrepaint(hdr, prepaint);
            return 0;
        }
        break;
    }
    case FRAME_MSG_PAINT: {
        const CtlDropListProp *prop = DropOf(hdr);
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        const i32 selection = prop->selection;
        // Until the selected item's text has been decoded the box stays blank; OnTextReady clears
        // the content and so brings about the next paint.
        if (selection != CTL_DROPLIST_INDEX_NULL && prop->items[selection]->Decoded()) {
            // The text layer is in client space: inside any insets a skin answers.
            const float rect[4] = {0, 0, paint.clientRect[2] - paint.clientRect[0],
                                   paint.clientRect[3] - paint.clientRect[1]};
            FrameSendTextMessage(frameId, CTL_DROPLIST_MSG_DRAW_TEXT, prop->items[selection]->Shown(), 0xFFFFFFFF,
                                 rect, 0, 0, 0, nullptr, nullptr);
        }
        break;
    }
    case FRAME_MSG_MEASURE:
        OnMeasure(hdr, *DropOf(hdr), *(const FrameMsgMeasure *)msg);
        break;
    case FRAME_MSG_LAYOUT:
        OnLayout(hdr, *DropOf(hdr), *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_TEXT_READY:
        OnTextReady(hdr, DropOf(hdr), *(const FrameMsgTextReady *)msg);
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        OnLanguageChanged(hdr, DropOf(hdr));
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameClearContent(frameId);
        break;
    case FRAME_MSG_KEY_DOWN:
        if (OnKeyDown(hdr, DropOf(hdr), *(const FrameMsgKey *)msg))
            return 0;
        break;
    case FRAME_MSG_CHAR: {
        // Type-ahead takes printable characters only, whatever key made them.
        const FrameMsgChar &typed = *(const FrameMsgChar *)msg;
        // The same conditions under which Open registers for characters. 0x20 is the space, the
        // first printable character, and 0x7F is the delete control character.
        if ((hdr.styles & CTL_STYLE_FOCUSABLE) && List(frameId) && typed.ch >= 0x20 && typed.ch != 0x7F) {
            TypeAhead(frameId, DropOf(hdr), typed.ch);
            return 0;
        }
        break;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer *)msg)->code == CTL_DROPLIST_TIMER_TYPE_AHEAD)
            DropOf(hdr)->typeAheadCount = 0;
        break;
    case FRAME_MSG_MOUSE_DOWN:
    case FRAME_MSG_MOUSE_MOVE:
    case FRAME_MSG_MOUSE_UP:
        OnMouse(hdr, DropOf(hdr), *(const FrameMsgMouse *)msg);
        // The handler may have notified the parent, which may have destroyed the frame; the base
        // procedure must not run on it then.
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(hdr, DropOf(hdr), *(const FrameMsgNotify *)msg);
        if (!FrameIsValid(frameId))
            return 0;
        break;
    case FRAME_MSG_FOCUS:
        if (!FrameMsgValue(msg))
            Close(frameId);
        if (!FrameIsValid(frameId))
            return 0;
        FrameClearContent(frameId);
        break;
    case FRAME_MSG_SHOW:
        if (!FrameMsgValue(msg))
            Close(frameId);
        break;
    default:
        // The param test lets control messages sent before creation or after destruction fall
        // through, where DropOf would assert.
        if (hdr.msgId >= CTL_DROPLIST_MSG_ADD_ITEM && hdr.msgId <= CTL_DROPLIST_MSG_SET_LIST_WIDTH && hdr.param &&
            *hdr.param) {
            OnControlMessage(hdr, DropOf(hdr), msg, out);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The opened list's look when no skin names another procedure: CtlListProc with a plain
// background.
int CtlDropListListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlListProc;
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &prepaint = *(const FrameMsgPrepaint *)msg;
        if (prepaint.element == 0) {
            AddSolid(hdr.frameId, prepaint.rect, COLOR_LIST_BACKGROUND, prepaint.layer, prepaint.model);
            return 0;
        }
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Sits above the list procedure and makes the highlight follow the mouse while no button is down;
// with the left button held, OnMouse does this instead. The drop list's selection does not change,
// so an arrow key continues from the selected item, not from the hovered one.
int CtlDropListHoverProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_MOUSE_MOVE) {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (!mouse.buttons) {
            CtlListHitTest hit = {mouse.x, mouse.y, CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL};
            FrameSendMessage(hdr.frameId, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            if (hit.row != CTL_LIST_INDEX_NULL)
                FrameSendMessage(hdr.frameId, CTL_LIST_MSG_SET_SELECTION, (void *)(unsigned_ptr)hit.row, nullptr);
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// --- Wrappers -------------------------------------------------------------------------------

void CtlDropListAddItem(FrameId frameId, const char16_t *codedText, u32 data) {
    if (!codedText)
        AssertFail("text", __FILE__, __LINE__);
    CtlDropListAddItemMsg msg = {codedText, data};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_ADD_ITEM, &msg, nullptr);
}

void CtlDropListAddUnselectable(FrameId frameId, const char16_t *codedText, u32 data) {
    if (!codedText)
        AssertFail("text", __FILE__, __LINE__);
    CtlDropListAddItemMsg msg = {codedText, data};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_ADD_UNSELECTABLE, &msg, nullptr);
}

void CtlDropListClose(FrameId frameId) {
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
}

u32 CtlDropListGetCount(FrameId frameId) {
    // Stays 0 if the frame does not answer the message.
    u32 count = 0;
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_COUNT, nullptr, &count);
    return count;
}

i32 CtlDropListGetSelection(FrameId frameId) {
    i32 selection = CTL_DROPLIST_INDEX_NULL;
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_SELECTION, nullptr, &selection);
    return selection;
}

void CtlDropListGetItemText(FrameId frameId, u32 index, u32 chars, char16_t *buffer) {
    CtlDropListGetTextMsg msg = {index, chars, buffer};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_ITEM_TEXT, &msg, nullptr);
}

u32 CtlDropListGetItemData(FrameId frameId, u32 index) {
    CtlDropListIndexMsg msg = {index};
    u32 data = 0;
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_ITEM_DATA, &msg, &data);
    return data;
}

bool CtlDropListIsOpen(FrameId frameId) {
    if (!frameId)
        AssertFail("frameId", __FILE__, __LINE__);
    return List(frameId) != 0;
}

void CtlDropListOpen(FrameId frameId) {
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_OPEN, nullptr, nullptr);
}

void CtlDropListSetListHeight(FrameId frameId, float height) {
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SET_LIST_HEIGHT, &height, nullptr);
}

void CtlDropListSetListWidth(FrameId frameId, float width) {
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SET_LIST_WIDTH, &width, nullptr);
}

void CtlDropListSelect(FrameId frameId, i32 index) {
    // The cast through u32 keeps a negative index to 32 bits instead of spreading its sign over a
    // wider pointer; the receiver turns it back into i32.
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SELECT, (void *)(unsigned_ptr)(u32)index, nullptr);
}

void CtlDropListSetSortFunc(FrameId frameId, CtlDropListSortFunc func) {
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SET_SORT_FUNC, (void *)func, nullptr);
}

void CtlDropListSetItemData(FrameId frameId, u32 index, u32 data) {
    CtlDropListSetDataMsg msg = {index, data};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SET_ITEM_DATA, &msg, nullptr);
}

// Reads the tag straight from the frame's class chain, without a message. The entry is found by
// its procedure, because other classes on the same frame have param slots of their own. The tag
// changes with each language change, as every item is then requested anew.
u32 ICtlDropListGetDecodeTag(FrameId frameId, u32 index) {
    Frame *frame = IFrameFromId(frameId);
    ASSERT(frame);
    for (const FrameClass &cls : frame->msg.m_classes) {
        if (cls.proc != CtlDropListProc || !cls.param)
            continue;
        const CtlDropListProp *prop = (const CtlDropListProp *)cls.param;
        ASSERT(index < prop->items.Count());
        return prop->items[index]->decodeTag;
    }
    AssertFail("drop list", __FILE__, __LINE__);
    return 0;
}
