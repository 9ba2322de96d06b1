/*
 * Runs an edit box that suggests completions from a popup list. CtlEditAutoCompleteProc receives
 * the frame's messages, hands the ones it cares about to the CCtlEditAutoComplete object kept in
 * the frame's param slot, and lets most of them continue to the edit box's own procedure. The
 * object owns the candidate entries, while the list frame exists only when open and is looked up
 * by child code each time instead of being stored. An entry's code ties it to its list item, so
 * changes to the set can be mirrored into an open list. m_typedText remembers the text of the last
 * change, which decides whether to complete and what Up and Down restore.
 */
#include "engine/controls/ctlautocomplete.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frame.h"

namespace {

constexpr u32 LIST_STYLES =
    FRAME_STYLE_EPHEMERAL | FRAME_STYLE_POPUP | FRAME_STYLE_PARENT_LAYOUT | CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
constexpr float DEFAULT_MAX_HEIGHT = 100.0f;
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_UP = 31;
constexpr u32 TEXT_READY_TAG = 0;

// The param slot holds the object's address from FRAME_MSG_CREATE until FRAME_MSG_DESTROY clears
// it, so a message handled outside that span trips the assertion.
CCtlEditAutoComplete *AutoCompleteOf(const FrameMsgHdr &hdr) {
    CCtlEditAutoComplete *ptr = hdr.param ? (CCtlEditAutoComplete *)*hdr.param : nullptr;
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return ptr;
}

// Defaults are filled in before the message is sent, so a class above that doesn't answer, or
// changes only some fields, still leaves a usable description.
void Query(FrameId frameId, CtlEditAutoCompleteQueryList *query) {
    *query = {CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, DEFAULT_MAX_HEIGHT};
    FrameSendMessage(frameId, CTL_EDITAUTOCOMPLETE_MSG_QUERY_LIST, nullptr, query);
}

// Leaves the array with its terminator counted, so callers take Count() - 1 as the text length; an
// empty box gives a count of 1.
void GetText(FrameId frameId, CArray<char16_t> *text) {
    const u32 length = CtlEditGetTextLength(frameId);
    ArraySetCount(*text, length + 1);
    CtlEditGetText(frameId, length + 1, text->m_data);
    (*text)[length] = 0;
}

// Whether an item's shown text starts with `typed`, ignoring case; an item
// whose text is not ready never matches.
bool Matches(const CArray<char16_t> &itemText, const CArray<char16_t> &typed) {
    if (!itemText.Count() || !itemText[0])
        return false;
    // Compares only as many characters as were typed: with "ca" typed, "Cable" matches on its
    // first two characters and "Cobalt" does not.
    return !StrCmpI(itemText.m_data, typed.m_data, typed.Count() - 1);
}

int SortAfter(FrameId a, FrameId b) {
    return CtlTextSelectableSortAfter(a, b) ? 1 : 0;
}

void SetBoxText(FrameId frameId, FrameId itemId) {
    CArray<char16_t> text{64};
    CtlTextSelectableGetText(itemId, &text);
    CtlEditSetText(frameId, text.Count() ? text.m_data : u"");
}

} // namespace

CCtlEditAutoComplete::CCtlEditAutoComplete(FrameId frameId) : m_frameId(frameId) {
    // Starts as a lone terminator rather than an empty array, because OnTextChanged subtracts 1
    // from the count and Walk hands the data out as a string.
    ArrayAdd(m_typedText, (char16_t)0);
    m_entries.HashSetSlotCount(8);
}

CCtlEditAutoComplete::~CCtlEditAutoComplete() {
    // Relies on a deleted entry leaving the table by itself; otherwise Head() would return the
    // same entry again.
    while (CtlAutoCompleteEntry *entry = m_entries.Head())
        delete entry;
}

// Mark and sweep: texts found in the block stamp their entry with a new generation number, then
// entries still carrying an older one are dropped. A null block skips the first loop and so
// empties the set. A block of 7 characters holding "ab", an empty text and "cd" moves the cursor
// from 0 to 3, 4 and 7, and yields two entries.
void CCtlEditAutoComplete::MergeCandidates(const char16_t *texts, u32 chars, EntryHook added, EntryHook removed,
                                           void *user) {
    const int mark = m_generation + 1;
    // Each text ends at its terminator or at the block's end, whichever
    // comes first: a block whose last text lacks its terminator is never
    // read past.
    const char16_t *cursor = texts;
    const char16_t *end = texts ? texts + chars : nullptr;
    CArray<char16_t> text{64};
    while (cursor && cursor < end) {
        u32 length = 0;
        while (cursor + length < end && cursor[length])
            ++length;
        const char16_t *start = cursor;
        cursor += length + 1;
        if (!length)
            continue;
        ArrayAssign(text, start, length);
        ArrayAdd(text, (char16_t)0);
        CtlAutoCompleteEntry *entry = m_entries.HashFind(
            StrHashI(text.m_data), [&](const CtlAutoCompleteEntry *e) { return !StrCmpI(e->text.m_data, text.m_data); });
        // Also catches a repeat within the same block, which finds the entry just added. The
        // lookup ignores case, so a kept entry retains its old spelling and its code even if the
        // block now spells it differently.
        if (entry) {
            entry->mark = mark;
            continue;
        }
        entry = new CtlAutoCompleteEntry;
        ArrayAssign(entry->text, text.m_data, text.Count());
        // Codes only count up and are not handed out again when an entry leaves, so a new entry
        // doesn't take over the code of one removed earlier.
        entry->code = m_nextCode++;
        entry->mark = mark;
        m_entries.HashAdd(entry, StrHashI(entry->text.m_data));
        if (added)
            added(this, entry, user);
    }
    for (CtlAutoCompleteEntry *entry = m_entries.Head(); entry;) {
        // The successor is fetched first because the entry may be deleted below.
        CtlAutoCompleteEntry *next = m_entries.Next(entry);
        if (entry->mark != mark) {
            // The hook runs before the delete, since it needs the entry's code to find the list
            // item.
            if (removed)
                removed(this, entry, user);
            delete entry;
        }
        entry = next;
    }
    m_generation = mark;
}

namespace {

struct ListHooks {
    FrameId list;
    FrameProc itemProc;
};

void AddListItem(CCtlEditAutoComplete *, CtlAutoCompleteEntry *entry, void *user) {
    const ListHooks &hooks = *(const ListHooks *)user;
    // With no list open there is nothing to mirror; OpenList later builds its items from the whole
    // entry set.
    if (hooks.list)
        CtlFrameListAddItem(hooks.list, CTL_EDITAUTOCOMPLETE_ITEM_STYLES, (i32)entry->code, hooks.itemProc,
                            (void *)entry->text.m_data);
}

void RemoveListItem(CCtlEditAutoComplete *, CtlAutoCompleteEntry *entry, void *user) {
    const ListHooks &hooks = *(const ListHooks *)user;
    if (hooks.list)
        CtlSendMsg72Arg(hooks.list, entry->code);
}

} // namespace

void CCtlEditAutoComplete::SetCandidates(const CtlEditAutoCompleteCandidates &msg) {
    CtlEditAutoCompleteQueryList query;
    Query(m_frameId, &query);
    ListHooks hooks = {FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST), query.itemProc};
    MergeCandidates(msg.texts, msg.chars, AddListItem, RemoveListItem, &hooks);
}

void CCtlEditAutoComplete::OpenList() {
    if (FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST))
        AssertFail("!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)", __FILE__, __LINE__);
    CtlEditAutoCompleteQueryList query;
    Query(m_frameId, &query);
    CtlViewPageSpec page = {0, CtlFrameListSelectProc, nullptr};
    const FrameId list = FrameCreate(m_frameId, LIST_STYLES, CHILD_CANDIDATE_LIST, query.listProc, &page, nullptr);
    if (!list)
        return;
    FrameSetLayer(list, -1);
    for (CtlAutoCompleteEntry *entry = m_entries.Head(); entry; entry = m_entries.Next(entry))
        CtlFrameListAddItem(list, CTL_EDITAUTOCOMPLETE_ITEM_STYLES, (i32)entry->code, query.itemProc,
                            (void *)entry->text.m_data);
    CtlFrameListSetSortHandler(list, SortAfter);
}

void CCtlEditAutoComplete::DestroyList() {
    if (FrameId list = FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST))
        FrameDestroy(list);
}

// Puts the list under the box, or over it when there is no room. Y grows upward here: a box from y
// 200 to 220 with a 60 high list and zero offsets places the list at 140.
void CCtlEditAutoComplete::PlaceList(const FrameMsgLayout &layout) {
    const FrameId list = FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST);
    if (!list)
        return;
    CtlEditAutoCompleteQueryList query;
    Query(m_frameId, &query);
    const float x0 = layout.frameRect[0];
    const float y0 = layout.frameRect[1];
    const float boxWidth = layout.frameRect[2] - layout.frameRect[0];
    const float boxHeight = layout.frameRect[3] - layout.frameRect[1];
    // Subtracting dx keeps the right edge independent of it: that edge lands at the box's right
    // edge plus dw. For a box 100 wide, dx 4 and dw -4 give a width of 92, ending 4 short of the
    // box. The clamp keeps a narrow box from giving a negative width.
    const float width = MathMax(0.0f, boxWidth - query.dx + query.dw);
    MathVec2 size;
    FrameMeasure(&size, list, {width, query.maxHeight});
    const float h = size.y;
    MathVec2 pos = {x0 + query.dx, y0 + query.dyBelow - h};
    MathVec2 root;
    FrameConvertPoint(&root, m_frameId, pos, 0);
    // The test is made in root coordinates because the box may sit inside other frames. A bottom
    // edge below zero would be cut off, so the list moves to the box's top edge plus dyAbove.
    if (root.y < 0)
        pos.y = y0 + boxHeight + query.dyAbove;
    FrameSetRect(list, pos, {width, h});
}

// Filters the open list, or opens one, and then completes the text. Without focus, neither happens
// and only the remembered text is updated.
void CCtlEditAutoComplete::OnTextChanged() {
    const FrameId frameId = m_frameId;
    CArray<char16_t> typed{64};
    GetText(frameId, &typed);
    const u32 typedLength = typed.Count() - 1;
    const bool empty = typedLength == 0;
    if (empty && !FrameTestStyles(frameId, CTL_EDITAUTOCOMPLETE_STYLE_SHOW_ALL)) {
        DestroyList();
    } else if (FrameHasFocus(frameId)) {
        FrameId list = FrameGetChild(frameId, CHILD_CANDIDATE_LIST);
        if (list) {
            CArray<char16_t> itemText{64};
            FrameId item = 0;
            i32 code = 0;
            CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
            while (item) {
                CtlTextSelectableGetText(item, &itemText);
                // An item whose text isn't ready is left as it is; OnItemNotify decides on it when
                // the text arrives.
                if (itemText.Count() && itemText[0])
                    CtlFrameListShowItem(list, code, Matches(itemText, typed));
                CtlFrameListGetItem(list, CTL_FRAMELIST_REL_AFTER, code, &item, &code);
            }
        } else {
            OpenList();
            list = FrameGetChild(frameId, CHILD_CANDIDATE_LIST);
        }
        // Only growth triggers completion. If "ca" was completed to "Cable", deleting the selected
        // tail brings back "ca", which is no longer than the remembered 2 characters, so the
        // completion isn't forced on the user again.
        if (list && typedLength > m_typedText.Count() - 1) {
            // The user added characters: complete them with the first
            // candidate shown, the completion selected.
            FrameId first = 0;
            i32 code = 0;
            CtlFrameListGetShownItem(list, CTL_FRAMELIST_REL_FIRST, 0, &first, &code);
            if (first) {
                CArray<char16_t> completion{64};
                CtlTextSelectableGetText(first, &completion);
                const u32 length = completion.Count() ? StrLen(completion.m_data) : 0;
                if (length >= typedLength) {
                    CtlEditSetText(frameId, completion.m_data);
                    // With "ca" typed and "Cable" found, this selects from 5 back to 2, so the
                    // next key typed replaces "ble".
                    CtlEditSetSelection(frameId, length, typedLength);
                }
            }
        } else if (list) {
            CtlFrameListClearSelection(list);
        }
    }
    // Stores the text as read on entry, not the completed one, so the next length comparison is
    // against what the user entered.
    ArrayAssign(m_typedText, typed.m_data, typed.Count());
}

void CCtlEditAutoComplete::OnItemNotify(const CtlFrameListItemNotify &notify) {
    const FrameId frameId = m_frameId;
    const FrameId list = FrameGetChild(frameId, CHILD_CANDIDATE_LIST);
    if (!list)
        return;
    switch (notify.notifyId) {
    case CTL_TEXTSEL_NOTIFY_ACTIVATE: {
        // The text is read from the item before DestroyList takes the item away with its list.
        SetBoxText(frameId, notify.itemId);
        CtlEditSetSelection(frameId, CtlEditGetTextLength(frameId), 0);
        DestroyList();
        return;
    }
    case CTL_TEXTSEL_NOTIFY_TEXT_READY: {
        if (notify.param1 != TEXT_READY_TAG)
            return;
        // An item can't be sorted or matched properly until its text is known, so both are done
        // now, for this item alone.
        FrameSendMessage(list, CTL_FRAMELIST_MSG_RESORT_ITEM, (void *)(unsigned_ptr)(u32)notify.code, nullptr);
        CArray<char16_t> typed{64};
        GetText(frameId, &typed);
        CArray<char16_t> itemText{64};
        CtlTextSelectableGetText(notify.itemId, &itemText);
        CtlFrameListShowItem(list, notify.code, Matches(itemText, typed));
        return;
    }
    }
}

// Moves the selection among shown items and copies the chosen text into the box. With nothing
// selected, Down starts at the first shown item and Up at the last, so after stepping off an end
// the next key enters the list again.
void CCtlEditAutoComplete::Walk(bool forward) {
    const FrameId frameId = m_frameId;
    const FrameId list = FrameGetChild(frameId, CHILD_CANDIDATE_LIST);
    if (!list)
        return;
    i32 code = 0;
    FrameId item = 0;
    i32 itemCode = 0;
    if (CtlFrameListGetSelection(list, &code)) {
        CtlFrameListGetShownItem(list, forward ? CTL_FRAMELIST_REL_AFTER : CTL_FRAMELIST_REL_BEFORE, code, &item,
                                 &itemCode);
        if (!item) {
            // Past either end: back to exactly what the user typed.
            CtlFrameListClearSelection(list);
            CtlEditSetText(frameId, m_typedText.m_data);
            return;
        }
    } else {
        CtlFrameListGetShownItem(list, forward ? CTL_FRAMELIST_REL_FIRST : CTL_FRAMELIST_REL_LAST, 0, &item,
                                 &itemCode);
        if (!item)
            return;
    }
    CtlFrameListSelect(list, itemCode);
    SetBoxText(frameId, item);
    // Keep the chosen item in view: its rectangle in the page's client
    // coordinates.
    MathRect rect;
    CtlFrameListGetItemRect(list, itemCode, &rect);
    const FrameId page = CtlViewGetPage(list);
    if (!page)
        return;
    MathVec2 origin;
    // Converting the page's origin the same way gives the offset to remove: with an origin at y
    // 30, an item from 90 to 104 becomes 60 to 74.
    FrameConvertPoint(&origin, page, {0, 0}, 0);
    rect.x0 -= origin.x;
    rect.x1 -= origin.x;
    rect.y0 -= origin.y;
    rect.y1 -= origin.y;
    CtlViewScrollToRect(list, rect);
}

int CtlEditAutoCompleteProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frameId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlEditProc;
        return 0;
    case FRAME_MSG_CREATE:
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        *hdr.param = (unsigned_ptr) new CCtlEditAutoComplete(frameId);
        break;
    case FRAME_MSG_DESTROY:
        delete AutoCompleteOf(hdr);
        *hdr.param = 0;
        break;
    case FRAME_MSG_KEY_DOWN: {
        const u32 key = ((const FrameMsgKey *)msg)->key;
        if (key == KEY_DOWN || key == KEY_UP) {
            // The key counts as handled even with no list open, in which case Walk does nothing,
            // so the edit box never receives these two keys.
            AutoCompleteOf(hdr)->Walk(key == KEY_DOWN);
            return 0;
        }
        break;
    }
    case FRAME_MSG_FOCUS: {
        CCtlEditAutoComplete *ac = AutoCompleteOf(hdr);
        if (!FrameMsgValue(msg))
            ac->DestroyList();
        else if ((hdr.styles & CTL_EDITAUTOCOMPLETE_STYLE_SHOW_ALL) &&
                 !FrameGetChild(frameId, CCtlEditAutoComplete::CHILD_CANDIDATE_LIST))
            ac->OpenList();
        // Opening or destroying the list can run other frames' code; if the box itself is gone
        // afterwards, the message must not go on to the base procedure.
        if (!FrameIsValid(frameId))
            return 0;
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (notify.childCode == CCtlEditAutoComplete::CHILD_CANDIDATE_LIST &&
            notify.notifyId == CTL_FRAMELIST_NOTIFY_ITEM && notify.param1) {
            AutoCompleteOf(hdr)->OnItemNotify(*(const CtlFrameListItemNotify *)notify.param1);
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_NOTIFY_SELF: {
        // The box's own change: filter and complete, then let it go on to
        // the parent (the answer stays unhandled).
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            AutoCompleteOf(hdr)->OnTextChanged();
            if (!FrameIsValid(frameId))
                return 0;
        }
        break;
    }
    case FRAME_MSG_LAYOUT:
        AutoCompleteOf(hdr)->PlaceList(*(const FrameMsgLayout *)msg);
        break;
    case CTL_EDITAUTOCOMPLETE_MSG_SET_CANDIDATES:
        ASSERT(msg);
        AutoCompleteOf(hdr)->SetCandidates(*(const CtlEditAutoCompleteCandidates *)msg);
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The entries store their own copies of the texts, so the caller's block needs to last only for
// this call.
void CtlEditAutoCompleteSetCandidates(FrameId frameId, const char16_t *texts, u32 chars) {
    CtlEditAutoCompleteCandidates msg = {texts, 0, chars};
    FrameSendMessage(frameId, CTL_EDITAUTOCOMPLETE_MSG_SET_CANDIDATES, &msg, nullptr);
}
