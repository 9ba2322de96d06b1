// The key-bindings page: an action list, the keys bound to the selected
// action, and a capture field that takes the next key pressed. Every edit is
// handed to the preferences at once; undo returns to the table of the moment
// the page was opened.
#include "vx/ui/dialog/dlgkey.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctllist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/controls/uictllist.h"

namespace {

constexpr u32 CAPTION_COLOR = 0xFFFFEAB8;
constexpr u32 HEADER_TEXT_STYLE = 8;
constexpr u32 ACTION_ROW_STYLES = 0x4000;
constexpr float RIGHT_COLUMN_MIN_WIDTH = 162.0f;
constexpr float BUTTON_WIDTH = 130.0f;
// These two heights are counted in lines of the page's font and don't depend on the text shown, so
// the layout stays put when another key or action is chosen. With a 16 unit line they come to 40
// and 72.
constexpr float CAPTURED_USE_LINES = 2.5f;
constexpr float DESCRIPTION_LINES = 4.5f;
// Engine keys the capture field treats specially.
constexpr u32 KEY_ESCAPE = 9;
constexpr u32 KEY_BACKSPACE = 18;
constexpr u32 KEY_ENTER = 20;
constexpr u32 KEY_TAB = 22;
constexpr u32 KEY_F1 = 32, KEY_F12 = 43;
// Key registration flags of the capture field: Escape before its global
// meaning, F1 to F12 whatever the modifiers.
constexpr u32 ESCAPE_KEY_FLAGS = 0x1;
constexpr u32 FUNCTION_KEY_FLAGS = 0x4;
// The capture field's decodes of key names, told apart from the edit's own.
constexpr u32 KEY_NAME_TAG = DLGKEY_KEY_NAME_TAG;

// Counts the open pages. The tables below are shared by the whole file, so a second page would
// overwrite the edits of the first; creation and destruction assert that there is just one.
i32 s_keyInstance;
// The working copy, indexed by engine key, with the action the key triggers as its value. A key
// that holds its own number is bound to no action: removing key 50 stores 50 in entry 50. A key
// has one action, but an action may have several keys.
u32 s_keys[CONST_ENGINE_KEYS];
// Set when the page is created and left alone by the edits, so undo can also take back a reset to
// the defaults.
u32 s_keysAtOpen[CONST_ENGINE_KEYS];
// The key that the assign button would bind. DLGKEY_NO_KEY lies above the range of keys, so the
// test against CONST_ENGINE_KEYS also tells whether there is one.
u32 s_currKey = DLGKEY_NO_KEY;

bool DiffersFromDefaults() {
    return memcmp(s_keys, ConstKeyGetDefaultBindings(), sizeof(s_keys)) != 0;
}

bool DiffersFromOpen() {
    return memcmp(s_keys, s_keysAtOpen, sizeof(s_keys)) != 0;
}

FrameId Child(FrameId page, i32 code) {
    return FrameGetChild(page, code);
}

// The child is a view and the list is the page inside it. Selection queries and sort messages have
// to go to the list, not to the child.
FrameId ActionList(FrameId page) {
    return CtlViewGetPage(Child(page, DLGKEY_CHILD_ACTIONS));
}

// Needs a selected row and asserts otherwise, so KeyOnCreate selects the first action before it
// calls anything that ends up here. The row's code is the action itself.
u32 SelectedAction(FrameId page) {
    i32 action = 0;
    const int actionSelected = CtlFrameListGetSelection(ActionList(page), &action);
    if (!actionSelected)
        AssertFail("actionSelected", __FILE__, __LINE__);
    return (u32)action;
}

FrameId CreateText(FrameId page, i32 code, u32 styles, const char16_t *coded, const u32 *color) {
    const FrameId f = FrameCreate(page, styles, code, CtlTextProc, (void *)coded, nullptr);
    if (color)
        CtlTextSetColor(f, color);
    return f;
}

FrameId CreateButton(FrameId page, i32 code, u32 styles, u32 textId) {
    const FrameId f = FrameCreate(page, styles, code, UiCtlBtnProc, (void *)TextEncodeId(textId), nullptr);
    return f;
}

void AddKeyRow(FrameId page, u32 key) {
    CtlListItem item = {};
    item.fieldMask = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_TEXT;
    // The row carries its key number, because its position in the list says nothing about the key.
    // KeyOnRemove reads it back from here.
    item.value = key;
    item.index = CTL_LIST_INDEX_NULL;
    item.text = (char16_t *)ConstKeyGetName(key);
    FrameSendMessage(Child(page, DLGKEY_CHILD_KEYS), CTL_LIST_MSG_ADD_ROW, &item, nullptr);
}

// The key list shows every key bound to the selected action.
void FillKeyList(FrameId page) {
    // Clearing the list drops the row that the remove button would act on, so the button is off
    // until a row is selected again.
    FrameEnable(Child(page, DLGKEY_CHILD_REMOVE), 0);
    FrameSendMessage(Child(page, DLGKEY_CHILD_KEYS), CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    const u32 action = SelectedAction(page);
    for (u32 key = 0; key < CONST_ENGINE_KEYS; ++key) {
        if (s_keys[key] == action)
            AddKeyRow(page, key);
    }
}

// The captured key and what it does now; with `buttons` also whether the
// table differs from the defaults and from the table at opening.
void Refresh(FrameId page, u32 captured, bool buttons) {
    s_currKey = captured;
    if (buttons) {
        FrameEnable(Child(page, DLGKEY_CHILD_DEFAULTS), DiffersFromDefaults());
        FrameEnable(Child(page, DLGKEY_CHILD_UNDO), DiffersFromOpen());
    }
    const bool haveKey = captured < CONST_ENGINE_KEYS;
    // Assign is offered for a real key that doesn't already trigger the selected action. That
    // keeps KeyOnAssign from listing a key twice. The range test comes first because it guards the
    // table lookup.
    FrameEnable(Child(page, DLGKEY_CHILD_ASSIGN),
                haveKey && captured != CONST_KEY_UNBOUND && s_keys[captured] != SelectedAction(page));
    const char16_t *use;
    if (!haveKey)
        use = TextEncodeId(DLGKEY_TEXT_NONE);
    else if (s_keys[captured] == captured)
        use = TextEncodeIdParams(DLGKEY_TEXT_KEY_DOES, TEXT_PARAM_CODED1, TextEncodeId(DLGKEY_TEXT_KEY_ITSELF), 0);
    else
        use = TextEncodeIdParams(DLGKEY_TEXT_KEY_DOES, TEXT_PARAM_CODED1, ConstKeyGetName(s_keys[captured]), 0);
    CtlTextSetCodedText(Child(page, DLGKEY_CHILD_CAPTURED_USE), use);
}

// After an edit: the buttons follow and the preferences get the table.
void Commit(FrameId page) {
    Refresh(page, s_currKey, true);
    PrefSetKeys(CONST_ENGINE_KEYS, s_keys);
}

// Orders the rows by their shown names. A name can arrive after its row was added, which is why
// KeyOnNotify sorts a row again when its text is ready.
int SortActions(FrameId a, FrameId b) {
    return CtlTextSelectableSortAfter(a, b) ? 1 : 0;
}

void KeyOnCreate(FrameId page) {
    if (s_keyInstance++)
        AssertFail("!s_keyInstance++", __FILE__, __LINE__);
    s_currKey = DLGKEY_NO_KEY;
    const u32 *keys = PrefGetKeys();
    ASSERT(keys);
    memcpy(s_keys, keys, sizeof(s_keys));
    // Both copies start out equal, so there is nothing to undo yet and the undo button is created
    // disabled below.
    memcpy(s_keysAtOpen, keys, sizeof(s_keysAtOpen));

    const u32 captionColor = CAPTION_COLOR;
    const FrameId header = CreateText(page, DLGKEY_CHILD_HEADER, 0x100, TextEncodeId(DLGKEY_TEXT_HEADER), nullptr);
    FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    CreateText(page, DLGKEY_CHILD_ACTION_CAPTION, 0x100, TextEncodeId(DLGKEY_TEXT_ACTIONS), &captionColor);

    const CtlViewPageSpec content = {0, CtlFrameListSelectProc, nullptr};
    const FrameId view = FrameCreate(page, 0x20000, DLGKEY_CHILD_ACTIONS, UiCtlViewProc, (void *)&content, nullptr);
    FrameSubclass(view, UiCtlPanelProc, 0);
    const FrameId actions = CtlViewGetPage(view);
    CtlFrameListSetSortHandler(actions, SortActions);
    // The action number doubles as the row's code. The selection query and the list's
    // notifications hand it back, so no separate table from rows to actions is needed.
    for (u32 action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action) {
        const char16_t *name = ConstKeyGetName(action);
        CtlFrameListAddItem(actions, ACTION_ROW_STYLES, (i32)action, UiCtlTextRowProc, (void *)name);
    }

    CreateText(page, DLGKEY_CHILD_DESCRIPTION, 0x40100, nullptr, nullptr);
    FrameCreate(page, 0x100, DLGKEY_CHILD_CAPTURE, DlgKeyCaptureProc, nullptr, nullptr);
    CreateText(page, DLGKEY_CHILD_CAPTURE_CAPTION, 0x100, TextEncodeId(DLGKEY_TEXT_CAPTURE), &captionColor);
    CreateText(page, DLGKEY_CHILD_CAPTURED_USE, 0x40100, nullptr, &captionColor);
    CreateText(page, DLGKEY_CHILD_KEYS_CAPTION, 0x100, TextEncodeId(DLGKEY_TEXT_KEYS), &captionColor);
    const FrameId keyList = FrameCreate(page, 0, DLGKEY_CHILD_KEYS, UiCtlListProc, nullptr, nullptr);
    FrameSubclass(keyList, UiCtlPanelProc, 0);
    CreateButton(page, DLGKEY_CHILD_ASSIGN, 0x224102, DLGKEY_TEXT_ASSIGN);
    CreateButton(page, DLGKEY_CHILD_REMOVE, 0x220102, DLGKEY_TEXT_REMOVE);
    CreateButton(page, DLGKEY_CHILD_DEFAULTS, 0x220100, DLGKEY_TEXT_DEFAULTS);
    FrameEnable(CreateButton(page, DLGKEY_CHILD_UNDO, 0x220100, DLGKEY_TEXT_UNDO), 0);

    // The selection has to stand before FillKeyList and Refresh, which both ask for the selected
    // action.
    CtlFrameListSelect(actions, (i32)CONST_KEY_FIRST);
    CtlTextSetCodedText(Child(page, DLGKEY_CHILD_DESCRIPTION), ConstKeyGetInfo(CONST_KEY_FIRST));
    FillKeyList(page);
    Refresh(page, DLGKEY_NO_KEY, false);
    // Refresh was told to leave these buttons alone, so defaults is set here: the player's stored
    // table may already differ from the defaults at opening.
    FrameEnable(Child(page, DLGKEY_CHILD_DEFAULTS), DiffersFromDefaults());
}

void KeyOnAssign(FrameId page) {
    if (!(s_currKey < CONST_ENGINE_KEYS))
        AssertFail("s_currKey < arrsize(s_keys)", __FILE__, __LINE__);
    // Overwrites what the key did before, so binding a key here takes it away from its former
    // action.
    s_keys[s_currKey] = SelectedAction(page);
    // One row is enough, without refilling the list: Assign is disabled while the key already
    // belongs to this action.
    AddKeyRow(page, s_currKey);
    // The field is emptied together with the captured key. Refresh then disables the assign button
    // until another key is captured.
    CtlEditSetText(Child(page, DLGKEY_CHILD_CAPTURE), u"");
    Refresh(page, DLGKEY_NO_KEY, false);
}

void KeyOnRemove(FrameId page) {
    const FrameId keyList = Child(page, DLGKEY_CHILD_KEYS);
    CtlListItem item = {};
    // Preset to the null index so that an unanswered query or an empty selection is caught by the
    // check below.
    item.index = CTL_LIST_INDEX_NULL;
    FrameSendMessage(keyList, CTL_LIST_MSG_GET_SELECTION, nullptr, &item.index);
    if (item.index == CTL_LIST_INDEX_NULL)
        AssertFail("item.index != CTL_LIST_INDEX_NULL", __FILE__, __LINE__);
    // The index found above picks the row, and its stored key number comes back in `item.value`.
    // This has to happen before the row is deleted.
    item.fieldMask = CtlListItem::FIELD_VALUE;
    FrameSendMessage(keyList, CTL_LIST_MSG_GET_FIELD, &item, nullptr);
    if (!(item.value < CONST_ENGINE_KEYS))
        AssertFail("(unsigned)item.param < arrsize(s_keys)", __FILE__, __LINE__);
    // A key's own number marks it as unbound.
    s_keys[item.value] = item.value;
    FrameSendMessage(keyList, CTL_LIST_MSG_DELETE_ROW, (void *)(unsigned_ptr)item.index, nullptr);
    // The captured key is kept. It may be the very key just removed, and then both its described
    // use and the assign button change.
    Refresh(page, s_currKey, false);
}

// The lists and the capture field are dealt with first and return, since they leave the table as
// it is. What remains are button clicks, and those that edit the table fall through to Commit at
// the end.
void KeyOnNotify(FrameId page, const FrameMsgNotify &n) {
    switch (n.childCode) {
    case DLGKEY_CHILD_ACTIONS:
        if (n.notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
            CtlTextSetCodedText(Child(page, DLGKEY_CHILD_DESCRIPTION), ConstKeyGetInfo((u32)n.param1));
            FillKeyList(page);
            // The captured key survives a change of action, so one can press a key first and
            // choose the action afterwards. The assign button is judged anew for the new action.
            Refresh(page, s_currKey, false);
        } else if (n.notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
            // A row's name arrived: it takes its place in the sorted list.
            const CtlFrameListItemNotify &item = *(const CtlFrameListItemNotify *)n.param1;
            if (item.notifyId == CTL_TEXTSEL_NOTIFY_TEXT_READY && item.param1 == 0)
                FrameSendMessage(ActionList(page), CTL_FRAMELIST_MSG_RESORT_ITEM, (void *)(unsigned_ptr)(u32)item.code,
                                 nullptr);
        }
        return;
    case DLGKEY_CHILD_KEYS:
        // The null index means that nothing is selected, and then there is nothing to remove.
        if (n.notifyId == CTL_LIST_NOTIFY_SELECT)
            FrameEnable(Child(page, DLGKEY_CHILD_REMOVE), (u32)n.param1 != CTL_LIST_INDEX_NULL);
        return;
    case DLGKEY_CHILD_CAPTURE:
        if (n.notifyId == DLGKEY_NOTIFY_CAPTURED)
            Refresh(page, (u32)n.param1, true);
        return;
    }
    if (n.notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    switch (n.childCode) {
    case DLGKEY_CHILD_ASSIGN:
        KeyOnAssign(page);
        break;
    case DLGKEY_CHILD_REMOVE:
        KeyOnRemove(page);
        break;
    case DLGKEY_CHILD_DEFAULTS:
        // The whole table is replaced, so the key list is filled afresh rather than patched row by
        // row as for a single key.
        memcpy(s_keys, ConstKeyGetDefaultBindings(), sizeof(s_keys));
        FillKeyList(page);
        Refresh(page, s_currKey, false);
        break;
    case DLGKEY_CHILD_UNDO:
        memcpy(s_keys, s_keysAtOpen, sizeof(s_keys));
        FillKeyList(page);
        Refresh(page, s_currKey, false);
        break;
    default:
        // A click from another child leaves without storing anything.
        return;
    }
    Commit(page);
}

// The callers here give a width and read back the height needed at that width, such as that of a
// caption that wraps.
MathVec2 Measure(FrameId f, float width, float height = 0) {
    MathVec2 size;
    FrameMeasure(&size, f, {width, height});
    return size;
}

// Positions count from the lower left corner. On a small page the space left for a list can come
// out negative, so sizes are held at zero.
void Place(FrameId f, float x, float y, float w, float h) {
    FrameSetRectEx(f, {x, y}, {MathMax(w, 0.0f), MathMax(h, 0.0f)}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Header across the top; a right column for the keys, the capture field and
// the buttons; the action list and its description on the left. y grows
// upwards.
void KeyOnLayout(FrameId page, float width, float height) {
    const float line = FrameGetFontHeight(page);
    const float half = line / 2;
    const FrameId header = Child(page, DLGKEY_CHILD_HEADER);
    const float headerHeight = Measure(header, width).y;
    Place(header, 0, height - headerHeight, width, headerHeight);
    // Upper edge for both columns, half a line below the header.
    const float top = height - headerHeight - half;

    float column = RIGHT_COLUMN_MIN_WIDTH;
    for (i32 code : {DLGKEY_CHILD_KEYS_CAPTION, DLGKEY_CHILD_CAPTURE_CAPTION, DLGKEY_CHILD_CAPTURED_USE}) {
        MathVec2 size;
        FrameMeasureUnconstrained(&size, Child(page, code));
        column = MathMax(column, size.x);
    }
    // The column is as wide as its widest text, at least 162 and at most half the page. The cap
    // comes last and wins: with a widest text of 200, a page 600 wide gives 200, while one 300
    // wide gives 150, less than the minimum.
    column = MathMin(column, width / 2);
    const float right = width - column;

    const FrameId keysCaption = Child(page, DLGKEY_CHILD_KEYS_CAPTION);
    const float keysCaptionHeight = Measure(keysCaption, column).y;
    Place(keysCaption, right, top - keysCaptionHeight, column, keysCaptionHeight);

    // Buttons bottom-up: undo, defaults, remove, assign.
    float y = 0;
    // Centres the buttons in the column: a column of 200 leaves 35 on each side.
    const float buttonX = right + (column - BUTTON_WIDTH) / 2;
    // `y` is the lower edge of the next item and climbs with each one placed, so the order of this
    // list is the order on screen from the bottom up.
    for (i32 code : {DLGKEY_CHILD_UNDO, DLGKEY_CHILD_DEFAULTS, DLGKEY_CHILD_REMOVE, DLGKEY_CHILD_ASSIGN}) {
        const FrameId button = Child(page, code);
        const float h = Measure(button, BUTTON_WIDTH).y;
        Place(button, buttonX, y, BUTTON_WIDTH, h);
        y += h;
    }
    y += half;
    const float useHeight = CAPTURED_USE_LINES * line;
    Place(Child(page, DLGKEY_CHILD_CAPTURED_USE), right, y, column, useHeight);
    y += useHeight;
    const FrameId capture = Child(page, DLGKEY_CHILD_CAPTURE);
    const float captureHeight = Measure(capture, column).y;
    Place(capture, right, y, column, captureHeight);
    y += captureHeight;
    const FrameId captureCaption = Child(page, DLGKEY_CHILD_CAPTURE_CAPTION);
    const float captureCaptionHeight = Measure(captureCaption, column).y;
    Place(captureCaption, right, y, column, captureCaptionHeight);
    y += captureCaptionHeight + half;
    // The key list comes last in this column because it takes what remains between the capture
    // caption and its own caption.
    Place(Child(page, DLGKEY_CHILD_KEYS), right, y, column, top - keysCaptionHeight - y);

    const float leftWidth = right - half;
    const FrameId actionsCaption = Child(page, DLGKEY_CHILD_ACTION_CAPTION);
    const float actionsCaptionHeight = Measure(actionsCaption, leftWidth).y;
    Place(actionsCaption, 0, top - actionsCaptionHeight, leftWidth, actionsCaptionHeight);
    const float descriptionHeight = DESCRIPTION_LINES * line;
    Place(Child(page, DLGKEY_CHILD_DESCRIPTION), 0, 0, leftWidth, descriptionHeight);
    // On the left the description has a fixed height at the bottom, and the action list takes the
    // rest up to its caption.
    const float listBottom = descriptionHeight + half;
    Place(Child(page, DLGKEY_CHILD_ACTIONS), 0, listBottom, leftWidth, top - actionsCaptionHeight - listBottom);
}

// Whether the capture field shows a key name now.
bool ShowsKey(FrameId field) {
    return CtlEditGetTextLength(field) != 0;
}

// The name comes back as FRAME_MSG_TEXT_READY with the tag. The page is told the key number
// directly and doesn't depend on the name.
void Capture(FrameId field, u32 key) {
    FrameDecodeText(field, ConstKeyGetName(key), KEY_NAME_TAG);
    FrameNotifyParent(field, DLGKEY_NOTIFY_CAPTURED, key, 0);
}

} // namespace

int DlgKeyProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        KeyOnCreate(hdr.frameId);
        break;
    case FRAME_MSG_DESTROY:
        // The count must return to zero, which lets the page be opened again.
        if (--s_keyInstance)
            AssertFail("!--s_keyInstance", __FILE__, __LINE__);
        break;
    case FRAME_MSG_NOTIFY:
        KeyOnNotify(hdr.frameId, *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        KeyOnLayout(hdr.frameId, l.clientWidth, l.clientHeight);
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int DlgKeyCaptureProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlEditProc;
        return 0;
    case FRAME_MSG_CHAR:
        // Typed characters never reach the edit: the field shows key names.
        return 1;
    case FRAME_MSG_KEY_DOWN: {
        const u32 key = ((const FrameMsgKey *)msg)->key;
        // Keys that can't be bound are swallowed, so they neither change the capture nor reach the
        // edit.
        if (key == CONST_KEY_UNBOUND || key >= CONST_ENGINE_KEYS)
            return 1;
        // With an empty field these keys are captured like others. Once a key is shown they go on
        // to the base instead, so Escape pressed on an empty field is captured, and pressed again
        // after its name has appeared does what it usually does.
        if ((key == KEY_ESCAPE || key == KEY_ENTER || key == KEY_TAB) && ShowsKey(f))
            break; // its usual meaning
        // Backspace clears a shown key. On an empty field it falls through and is captured itself,
        // so it can be bound as well.
        if (key == KEY_BACKSPACE && ShowsKey(f)) {
            CtlEditSetText(f, u"");
            // Tells the page that nothing is captured, which disables the assign button and resets
            // the text about the key's use.
            FrameNotifyParent(f, DLGKEY_NOTIFY_CAPTURED, DLGKEY_NO_KEY, 0);
            return 1;
        }
        Capture(f, key);
        return 1;
    }
    case FRAME_MSG_FOCUS:
        // These keys are claimed just while the field has the focus. Each registration is undone
        // with the same key and flags, so the two branches have to be changed together.
        if (FrameMsgValue(msg)) {
            FrameRegisterKey(f, KEY_ESCAPE, ESCAPE_KEY_FLAGS);
            for (u32 key = KEY_F1; key <= KEY_F12; ++key)
                FrameRegisterKey(f, key, FUNCTION_KEY_FLAGS);
        } else {
            FrameUnregisterKey(f, KEY_ESCAPE, ESCAPE_KEY_FLAGS);
            for (u32 key = KEY_F1; key <= KEY_F12; ++key)
                FrameUnregisterKey(f, key, FUNCTION_KEY_FLAGS);
        }
        break;
    case FRAME_MSG_TEXT_READY: {
        const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
        // Decodes with another tag belong to the edit control and go on to the base.
        if (ready.tag != KEY_NAME_TAG)
            break;
        // Sets the text directly, as typed characters are blocked above.
        CtlEditSetText(f, ready.text);
        return 1;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
