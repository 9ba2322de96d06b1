// The interface customisation page and its window list.
#include "vx/ui/dialog/dlgcustomize.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frame.h"
#include "engine/frame/framenc.h"
#include "engine/frame/frameplace.h"
#include "engine/text/text.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictlplace.h"

namespace {

// Runs the page that edits window placements, and the check box list inside it. On creation the
// page broadcasts a query for the windows, builds the list from the answer, saves each window's
// record and adds a placement frame per window to the query's container. The parts do not call
// each other on an edit: they write to the preference store, and UI_MSG_PREF_WINDOW_CHANGED makes
// the page refresh its buttons and the list its boxes. Destroying the page broadcasts the end of
// customising and frees its data.
constexpr u32 HEADING_TEXT_STYLE = 8;
constexpr u32 CHECKBOX_STYLES = 0x8300;
constexpr u32 PLACE_FRAME_STYLES = 0x1; // hidden until the page is shown
constexpr u32 ENTRY_GROWTH = 9;
// Placement flags of the page's layout (FrameMargins).
constexpr u32 PLACE_HEADING = 0x130;
constexpr u32 PLACE_TEXT = 0x114;
constexpr u32 PLACE_BUTTON = 0x112;
constexpr u32 PLACE_VIEW = 0x60;
constexpr u32 PLACE_ROW = FrameMargins::TOP | FrameMargins::FILL_H | FrameMargins::CONSUME_V;

// Undo writes saved back to pref, and AnyChanged compares the two, so saved must not change after
// creation.
struct CustomizeEntry {
    i32 code;
    u32 pref;
    PrefWindow saved; // the window's record when the page was created
};

// State of one page: allocated in OnCreate, held in the frame's parameter slot and deleted on
// FRAME_MSG_DESTROY.
struct CustomizePage {
    i32 m_firstPlaceCode = -1;
    CArray<CustomizeEntry> m_windows{ENTRY_GROWTH};
    FrameId m_frameId = 0;
};

// For messages that arrive between create and destroy. The destroy case reads the slot itself,
// because it accepts an empty one.
CustomizePage *Get(const FrameMsgHdr &hdr) {
    CustomizePage *page = (CustomizePage *)*hdr.param;
    ASSERT(page);
    return page;
}

FrameId CreateButton(FrameId page, i32 code, u32 textId) {
    return FrameCreate(page, 0x20100, code, UiCtlBtnProc, (void *)TextEncodeId(textId), nullptr);
}

// Tells whether the defaults button has anything to do; with no windows listed the answer is
// false.
bool AnyNotDefault(const CustomizePage *page) {
    for (u32 i = 0; i < page->m_windows.Count(); ++i) {
        if (!PrefIsWindowDefault(page->m_windows.m_data[i].pref))
            return true;
    }
    return false;
}

// Compares the present records with the saved ones instead of tracking edits, so moving a window
// away and exactly back turns undo off again.
bool AnyChanged(const CustomizePage *page) {
    for (u32 i = 0; i < page->m_windows.Count(); ++i) {
        const CustomizeEntry &entry = page->m_windows.m_data[i];
        PrefWindow now;
        PrefGetWindow(entry.pref, &now);
        if (!PrefWindowEqual(&now, &entry.saved))
            return true;
    }
    return false;
}

// Keeps changes to windows outside the page's list from recomputing the buttons, whose state
// cannot depend on them.
bool OwnsPref(const CustomizePage *page, u32 pref) {
    for (u32 i = 0; i < page->m_windows.Count(); ++i) {
        if (page->m_windows.m_data[i].pref == pref)
            return true;
    }
    return false;
}

void OnCreate(const FrameMsgHdr &hdr) {
    const FrameId f = hdr.frameId;
    CustomizePage *page = new CustomizePage;
    page->m_frameId = f;
    *hdr.param = (unsigned_ptr)page;

    // Zeroed so that an unanswered query has a count of 0 and the loops over it do nothing.
    UiCustomizeQuery query = {};
    FrameBroadcast(UI_MSG_CUSTOMIZE_QUERY, nullptr, &query);

    CreateButton(f, DLGCUSTOMIZE_CHILD_DEFAULTS, DLGCUSTOMIZE_TEXT_DEFAULTS);
    // Undo starts disabled, as nothing can differ yet from the records about to be saved.
    FrameEnable(CreateButton(f, DLGCUSTOMIZE_CHILD_UNDO, DLGCUSTOMIZE_TEXT_UNDO), 0);
    FrameCreate(f, 0x100, DLGCUSTOMIZE_CHILD_TEXT_A, CtlTextProc, (void *)TextEncodeId(DLGCUSTOMIZE_TEXT_A), nullptr);
    FrameCreate(f, 0x100, DLGCUSTOMIZE_CHILD_TEXT_B, CtlTextProc, (void *)TextEncodeId(DLGCUSTOMIZE_TEXT_B), nullptr);
    const FrameId heading = FrameCreate(f, 0x100, DLGCUSTOMIZE_CHILD_HEADING, CtlTextProc,
                                        (void *)TextEncodeId(DLGCUSTOMIZE_TEXT_HEADING), nullptr);
    FrameSetTextStyle(heading, HEADING_TEXT_STYLE);
    // The list receives a pointer to the local query, so it has to read it before this function
    // returns. ListCreate copies what it needs and keeps no pointer.
    const CtlViewPageSpec content = {0, DlgCustomizeListProc, &query};
    const FrameId view =
        FrameCreate(f, 0x20000, DLGCUSTOMIZE_CHILD_WINDOWS, UiCtlViewProc, (void *)&content, nullptr);
    FrameSubclass(view, UiCtlPanelProc, 0);

    page->m_firstPlaceCode = query.firstPlaceCode;
    // All records are saved before the first placement frame exists, so they hold the state from
    // before any edit on this page.
    for (u32 i = 0; i < query.count; ++i) {
        CustomizeEntry entry = {query.codes[i], query.prefs[i], {}};
        PrefGetWindow(entry.pref, &entry.saved);
        ArrayAdd(page->m_windows, entry);
    }
    // Codes run on from the first one: if that is 200, the third window's placement frame gets
    // 202.
    for (u32 i = 0; i < query.count; ++i) {
        UiCtlPlaceCreate create = {query.codes[i], query.prefs[i]};
        FrameCreate(query.container, PLACE_FRAME_STYLES, page->m_firstPlaceCode + (i32)i, UiCtlPlaceProc, &create,
                    nullptr);
    }
    // Has to follow the loop that fills m_windows, which AnyNotDefault walks.
    FrameEnable(FrameGetChild(f, DLGCUSTOMIZE_CHILD_DEFAULTS), AnyNotDefault(page));
    FrameSubscribe(f, UI_MSG_PREF_WINDOW_CHANGED);
}

// Neither button alters the saved records, so undo can still bring back the opening state after
// defaults was pressed.
void OnNotify(CustomizePage *page, const FrameMsgNotify &n) {
    if (n.notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    const FrameId f = page->m_frameId;
    if (n.childCode == DLGCUSTOMIZE_CHILD_UNDO) {
        for (u32 i = 0; i < page->m_windows.Count(); ++i)
            PrefSetWindow(page->m_windows.m_data[i].pref, &page->m_windows.m_data[i].saved);
        // Every record has just been set to its saved copy, so nothing is left to undo.
        FrameEnable(FrameGetChild(f, DLGCUSTOMIZE_CHILD_UNDO), 0);
    } else if (n.childCode == DLGCUSTOMIZE_CHILD_DEFAULTS) {
        for (u32 i = page->m_windows.Count(); i-- > 0;)
            PrefResetWindow(page->m_windows.m_data[i].pref);
        FrameEnable(FrameGetChild(f, DLGCUSTOMIZE_CHILD_DEFAULTS), 0);
    }
}

// Heading across the top; a right column with the two texts and the buttons;
// the window list fills the rest.
void OnLayout(FrameId f, float width, float height) {
    if (width == 0 || height == 0)
        return;
    const float line = FrameGetFontHeight(f);
    const float half = line / 2;
    MathRect margins = {0, 0, width, height};
    FramePlace(FrameGetChild(f, DLGCUSTOMIZE_CHILD_HEADING), PLACE_HEADING, &margins, nullptr);
    FrameMarginsAdjust(half, FrameMargins::TOP, &margins);

    // With a width of 600 the column starts at 390. A page narrower than 210 clamps it to the left
    // margin, which leaves the window list no width.
    const float columnLeft = MathMax(width - DLGCUSTOMIZE_COLUMN_WIDTH, margins.x0);
    MathRect column = {columnLeft, margins.y0, margins.x1, margins.y1};
    FrameMarginsAdjust(half, FrameMargins::LEFT, &column);
    for (i32 code : {DLGCUSTOMIZE_CHILD_TEXT_A, DLGCUSTOMIZE_CHILD_TEXT_B}) {
        FramePlace(FrameGetChild(f, code), PLACE_TEXT, &column, nullptr);
        FrameMarginsAdjust(line, FrameMargins::TOP, &column);
    }
    for (i32 code : {DLGCUSTOMIZE_CHILD_DEFAULTS, DLGCUSTOMIZE_CHILD_UNDO}) {
        FrameMarginsParams params = {};
        params.inputMask = FrameMarginsParams::INPUT_MIN_WIDTH;
        params.width = DLGCUSTOMIZE_BUTTON_MIN_WIDTH;
        FramePlace(FrameGetChild(f, code), PLACE_BUTTON, &column, &params);
    }

    // The list ends at the column's edge before that was inset, so both sides give up half a line:
    // at width 600 and a line of 16 the gap runs from 382 to 398.
    MathRect rest = {margins.x0, margins.y0, columnLeft, margins.y1};
    FrameMarginsAdjust(half, FrameMargins::RIGHT, &rest);
    FramePlace(FrameGetChild(f, DLGCUSTOMIZE_CHILD_WINDOWS), PLACE_VIEW, &rest, nullptr);
}

// --- The window list ---------------------------------------------------------------------

void ListCreate(FrameId list, const UiCustomizeQuery *query) {
    ASSERT(query);
    for (u32 i = 0; i < query->count; ++i) {
        const FrameId window = query->container ? FrameGetChild(query->container, query->codes[i]) : 0;
        if (!window || (query->flags[i] & UI_CUSTOMIZE_NO_CHECKBOX))
            continue;
        // With the preference as control code, a click names its preference and a change message
        // finds its box without a lookup table. Two windows with one preference would collide,
        // hence the assert.
        const i32 childCode = (i32)query->prefs[i];
        if (FrameGetChild(list, childCode))
            AssertFail("!FrameGetChild(frameId, childCode)", __FILE__, __LINE__);
        const FrameId box = FrameCreate(list, CHECKBOX_STYLES, childCode, UiCtlBtnProc, nullptr, nullptr);
        const char16_t *title = FrameGetTitle(window);
        if (title && *title)
            CtlBtnSetText(box, title);
        FrameSendMessage(box, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)PrefIsWindowOpen(query->prefs[i]),
                         nullptr);
    }
    FrameSubscribe(list, UI_MSG_PREF_WINDOW_CHANGED);
}

} // namespace

int DlgCustomizeProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        // The broadcast goes out while the page's data still exists, and the cleared slot keeps a
        // later message from reaching freed memory.
        if (CustomizePage *page = (CustomizePage *)*hdr.param) {
            FrameBroadcast(UI_MSG_CUSTOMIZE_END, nullptr, nullptr);
            delete page;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(Get(hdr), *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        OnLayout(hdr.frameId, l.clientWidth, l.clientHeight);
        break;
    }
    case UI_MSG_PREF_WINDOW_CHANGED: {
        const CustomizePage *page = Get(hdr);
        if (!OwnsPref(page, ((const UiMsgPrefWindowChanged *)msg)->pref))
            return 0;
        // Both buttons are recomputed from the store, since one change can affect either: a window
        // moved back to its default may now differ from its saved record.
        FrameEnable(FrameGetChild(hdr.frameId, DLGCUSTOMIZE_CHILD_DEFAULTS), AnyNotDefault(page));
        FrameEnable(FrameGetChild(hdr.frameId, DLGCUSTOMIZE_CHILD_UNDO), AnyChanged(page));
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int DlgCustomizeListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The message holds a pointer to the create parameter, hence the double indirection.
        // Without a message, ListCreate gets null and asserts.
        ListCreate(f, msg ? *(const UiCustomizeQuery *const *)msg : nullptr);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // The child code is the preference itself, so the click goes straight to the store.
        if (n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
            PrefSetWindowOpen((u32)n.childCode, n.notifyId == CTLBTN_NOTIFY_CHECKED);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        // All boxes share these margins; PLACE_ROW takes each row's height off them, so the next
        // box lands below.
        MathRect margins = {0, 0, l.clientWidth, l.clientHeight};
        for (FrameId box = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); box;
             box = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, box))
            FramePlace(box, PLACE_ROW, &margins, nullptr);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &m = *(const FrameMsgMeasure *)msg;
        // The widest box sets the width and the heights add up: boxes of 80 by 20 and 120 by 20
        // ask for 120 by 40. An empty list asks for nothing.
        float width = 0, height = 0;
        for (FrameId box = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); box;
             box = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, box)) {
            MathVec2 size;
            FrameMeasure(&size, box, {m.availWidth, 0});
            width = MathMax(width, size.x);
            height += size.y;
        }
        m.size[0] = width;
        m.size[1] = height;
        return 1;
    }
    case UI_MSG_PREF_WINDOW_CHANGED: {
        const UiMsgPrefWindowChanged &changed = *(const UiMsgPrefWindowChanged *)msg;
        // A window that was given no check box has no child under this code and is passed over.
        if (const FrameId box = FrameGetChild(f, (i32)changed.pref))
            FrameSendMessage(box, CTLBTN_MSG_SET_CHECKED,
                             (void *)(unsigned_ptr)(changed.window->flags & PREF_WINDOW_OPEN), nullptr);
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
