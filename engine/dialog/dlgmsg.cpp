/*
 * Builds a modal message box from its style bits and answers the frame messages that drive it.
 * Creation makes the icon, text view, buttons and check box; a second step, once the dialog
 * exists, lets a skin subclass them. Measuring and layout run the same arrangement code, so the
 * size asked for and the placing follow the same rules. Child notifications are translated into
 * the dialog's own and sent to the parent, usually followed by the dialog's destruction. The icon
 * list is shared static state, held until the quit event.
 */
#include "engine/dialog/dlgmsg.h"

#include "base/rtl/handle.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/gr/grmaterial.h"

namespace {

// Any one of these bits creates the icon child and widens the measuring width; which image it
// shows is settled separately in SetSharedIcon.
constexpr u32 ICON_STYLES = DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_ICON_1 | DLG_MSG_STYLE_ICON_2;
constexpr u32 TWO_CHOICES = DLG_MSG_STYLE_BTN_FIRST | DLG_MSG_STYLE_BTN_SECOND;
constexpr u32 CHILD_STYLES = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE; // 0x300
constexpr u32 BUTTON_STYLES = CHILD_STYLES | CTLBTN_STYLE_PUSHLIKE | 0x200000;  // 4.5 times as wide as high
constexpr u32 TEXT_VIEW_STYLES = CHILD_STYLES | CTL_VIEW_STYLE_SCROLL_ON_RIGHT;

// The buttons in the order they line up from the right.
const i32 BUTTON_ORDER[4] = {DLG_MSG_CHILD_BTN_2, DLG_MSG_CHILD_BTN_5, DLG_MSG_CHILD_BTN_4, DLG_MSG_CHILD_BTN_6};

// Owned duplicate, or null before DlgMsgSetImageList and after quit; while null, a new icon child
// gets no shared image.
HFrameImageList s_iconList = nullptr;

void OnQuit(const EventHdr *, const void *) {
    if (s_iconList)
        HandleRelease(s_iconList);
    // Cleared after the release so that a later dialog skips the shared icon and a later
    // DlgMsgSetImageList does not release the handle twice.
    s_iconList = nullptr;
}

bool IsTwoChoice(u32 styles) {
    // Both bits are required: one alone does not match and falls through to the single-button
    // case.
    return (styles & TWO_CHOICES) == TWO_CHOICES;
}

void CreateButton(FrameId dialogId, i32 code, u32 keyStyles) {
    FrameCreate(dialogId, BUTTON_STYLES | keyStyles, code, CtlBtnProc, nullptr, nullptr);
}

// Picks the button set by precedence: accept with cancel comes first, then two choices, then a
// single button. In each case one button gets the default style and one the cancel style, possibly
// the same one. For example, first, second and cancel together create children 6, 4 and 2, with 6
// as default and 2 as cancel.
void CreateButtons(FrameId dialogId, u32 styles) {
    if ((styles & DLG_MSG_STYLE_BTN_ACCEPT) && (styles & DLG_MSG_STYLE_BTN_CANCEL)) {
        CreateButton(dialogId, DLG_MSG_CHILD_BTN_5, CTLBTN_STYLE_DEFAULT);
        CreateButton(dialogId, DLG_MSG_CHILD_BTN_2, CTLBTN_STYLE_CANCEL);
    } else if (IsTwoChoice(styles)) {
        CreateButton(dialogId, DLG_MSG_CHILD_BTN_6, CTLBTN_STYLE_DEFAULT);
        if (styles & DLG_MSG_STYLE_BTN_CANCEL) {
            CreateButton(dialogId, DLG_MSG_CHILD_BTN_4, 0);
            CreateButton(dialogId, DLG_MSG_CHILD_BTN_2, CTLBTN_STYLE_CANCEL);
        } else {
            // Without a separate cancel button the second choice takes the cancel style, so the
            // parent receives DLG_MSG_NOTIFY_BTN_4 for it.
            CreateButton(dialogId, DLG_MSG_CHILD_BTN_4, CTLBTN_STYLE_CANCEL);
        }
    } else {
        // Also reached when no button bit is set, so the dialog has at least child 2 to close it
        // with.
        const i32 code = (styles & DLG_MSG_STYLE_BTN_ACCEPT) ? DLG_MSG_CHILD_BTN_5 : DLG_MSG_CHILD_BTN_2;
        CreateButton(dialogId, code, CTLBTN_STYLE_DEFAULT | CTLBTN_STYLE_CANCEL);
    }
}

// The chosen image of the shared list, as the icon's material.
void SetSharedIcon(FrameId iconId, u32 styles) {
    // Several icon bits may be set: image 2 wins over 0, and 0 over 1. ICON_0 with ICON_1
    // therefore gives index 0.
    const u32 index = (styles & DLG_MSG_STYLE_ICON_2) ? 2 : (styles & DLG_MSG_STYLE_ICON_0) ? 0 : 1;
    MathVec2 texDims = {0, 0};
    MathVec2 texPos = {0, 0};
    HGrMaterial material = FrameImageListGetImage(s_iconList, index, &texDims, &texPos);
    CtlImgSetImage(iconId, material, texDims, texPos, FrameImageListGetDims(s_iconList));
    // Gives back this function's reference, only after the image control has received the
    // material.
    if (material)
        GrMaterialRelease(material);
}

void OnCreate(const FrameMsgHdr &hdr, const DlgMsgCreate *create) {
    const FrameId dialogId = hdr.frameId;
    const u32 styles = hdr.styles;
    FrameId iconId = 0;
    if (styles & ICON_STYLES)
        iconId = FrameCreate(dialogId, CHILD_STYLES, DLG_MSG_CHILD_ICON, CtlImgProc, nullptr, nullptr);
    // The view is told to create a markup text control as its page, with no extra styles. The spec
    // is a local, so it is valid only while the view is being created.
    CtlViewPageSpec page = {0, CtlTextMlProc, nullptr};
    const FrameId textId = FrameCreate(dialogId, TEXT_VIEW_STYLES, DLG_MSG_CHILD_TEXT, CtlViewProc, &page, nullptr);
    CreateButtons(dialogId, styles);
    if (styles & DLG_MSG_STYLE_BTN_CHECK)
        FrameCreate(dialogId, CHILD_STYLES | CTLBTN_STYLE_CHECK, DLG_MSG_CHILD_CHECK, CtlBtnProc, nullptr, nullptr);
    // Sent to the view's id: the view passes messages it does not know on to its page, which is
    // the text control.
    if (create && create->codedText && textId)
        CtlTextMlSetCodedText(textId, create->codedText);
    if (s_iconList && iconId)
        SetSharedIcon(iconId, styles);
}

void OnCreated(FrameId dialogId) {
    // Null procedures are the default, so a dialog whose skin query goes unanswered keeps its
    // plain controls.
    DlgMsgSkin skin = {nullptr, nullptr};
    FrameSendMessage(dialogId, DLG_MSG_MSG_QUERY_SKIN, nullptr, &skin);
    // The query runs other procedures, which may destroy the dialog; its children must not be
    // looked up after that.
    if (!FrameIsValid(dialogId))
        return;
    if (skin.buttonProc) {
        // The range 2 to 6 includes child 3, so the check box gets the button procedure too. Codes
        // that this dialog's styles did not create are skipped.
        for (i32 code = DLG_MSG_CHILD_BTN_2; code <= DLG_MSG_CHILD_BTN_6; ++code) {
            if (FrameId child = FrameGetChild(dialogId, code))
                FrameSubclass(child, skin.buttonProc, 0);
        }
    }
    if (skin.textProc) {
        if (FrameId textId = FrameGetChild(dialogId, DLG_MSG_CHILD_TEXT))
            FrameSubclass(textId, skin.textProc, 0);
    }
}

// The user chose: tell the parent, then close unless told to stay open (or
// the parent already destroyed the dialog).
void Choose(FrameId dialogId, u32 styles, u32 result, unsigned_ptr param1) {
    FrameNotifyParent(dialogId, result, param1, 0);
    if (FrameIsValid(dialogId) && !(styles & DLG_MSG_STYLE_KEEP_OPEN))
        FrameDestroy(dialogId);
}

// Filters what the children report: a button counts only when clicked, and the text only when a
// link is followed. Both go through Choose and may close the dialog, while a check box change is
// just passed on.
void OnNotify(FrameId dialogId, u32 styles, const FrameMsgNotify &notify) {
    switch (notify.childCode) {
    case DLG_MSG_CHILD_BTN_2:
    case DLG_MSG_CHILD_BTN_4:
    case DLG_MSG_CHILD_BTN_5:
    case DLG_MSG_CHILD_BTN_6: {
        if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        const u32 result = notify.childCode == DLG_MSG_CHILD_BTN_2   ? DLG_MSG_NOTIFY_BTN_2
                           : notify.childCode == DLG_MSG_CHILD_BTN_4 ? DLG_MSG_NOTIFY_BTN_4
                           : notify.childCode == DLG_MSG_CHILD_BTN_5 ? DLG_MSG_NOTIFY_BTN_5
                                                                     : DLG_MSG_NOTIFY_BTN_6;
        Choose(dialogId, styles, result, 0);
        return;
    }
    case DLG_MSG_CHILD_TEXT:
        // The link's own first parameter is handed on, so the parent can tell which link was
        // chosen.
        if (notify.notifyId == CTLTEXT_ML_NOTIFY_LINK)
            Choose(dialogId, styles, DLG_MSG_NOTIFY_LINK, notify.param1);
        return;
    case DLG_MSG_CHILD_CHECK:
        if (notify.notifyId == CTLBTN_NOTIFY_CHECKED || notify.notifyId == CTLBTN_NOTIFY_UNCHECKED)
            FrameNotifyParent(dialogId, DLG_MSG_NOTIFY_CHECK, notify.notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0, 0);
        return;
    }
}

void AssertCheckStyle(FrameId dialogId) {
    if (!FrameTestStyles(dialogId, DLG_MSG_STYLE_BTN_CHECK))
        AssertFail("FrameTestStyles(frameId, DLG_MSG_STYLE_BTN_CHECK)", __FILE__, __LINE__);
}

// Captions for children this dialog lacks are ignored, so a caller may set them without checking
// the styles. The check box uses this path too, being the same button control.
void SetCaption(FrameId dialogId, i32 code, const char16_t *codedText) {
    const FrameId child = FrameGetChild(dialogId, code);
    if (!child)
        return;
    CtlBtnSetCodedText(child, codedText);
    FrameClearContent(dialogId);
}

// One pass of the dialog's arrangement in the margins: with `occupied`
// null the children are placed (layout); otherwise only measured, and what
// each group takes is collected there: {buttons, icon, check box, text}.
struct Occupied {
    // The groups are kept apart because OnMeasure combines them differently: icon and text stand
    // side by side, while the check box and the button row are stacked below them.
    MathVec2 buttons = {0, 0};
    MathVec2 icon = {0, 0};
    MathVec2 check = {0, 0};
    MathVec2 text = {0, 0};
};

void Place(FrameId childId, u32 flags, MathRect *margins, MathVec2 *occupied, FrameMarginsParams *params) {
    if (occupied)
        FramePlaceOccupy(childId, flags, margins, occupied, params);
    else
        FramePlace(childId, flags, margins, params);
}

// Gaps go through here so that both passes shrink the margins alike; when measuring, the amount is
// also charged to the given group.
void Take(float amount, u32 edge, MathRect *margins, MathVec2 *occupied) {
    if (occupied)
        FrameMarginsConsume(amount, edge, margins, occupied);
    else
        FrameMarginsAdjust(amount, edge, margins);
}

// Each step takes its share from the margins left by the one before: button row, icon, check box,
// then text. The order therefore decides the geometry, and the text must come last because it gets
// the remainder. `margins` is a copy, so the caller's rectangle is unchanged.
void Arrange(FrameId dialogId, MathRect margins, Occupied *occupied) {
    // Buttons line up from the right along the bottom edge; the row takes
    // its tallest button's height off the bottom of everything else.
    MathRect row = margins;
    float rowHeight = 0;
    for (i32 code : BUTTON_ORDER) {
        const FrameId button = FrameGetChild(dialogId, code);
        if (!button)
            continue;
        FrameMarginsParams params = {FrameMarginsParams::INPUT_MIN_WIDTH, DLG_MSG_BUTTON_MIN_WIDTH, 0, 0, 0, 0, 0};
        Place(button, FrameMargins::BOTTOM | FrameMargins::RIGHT | FrameMargins::CONSUME_H, &row,
              occupied ? &occupied->buttons : nullptr, &params);
        // Buttons share one row, so heights of 24 and 28 take 28 off the bottom, not 52.
        rowHeight = MathMax(rowHeight, params.outHeight);
    }
    // Adjusted directly and not through Take, because placing the buttons has already charged
    // their size to the buttons group.
    FrameMarginsAdjust(rowHeight, FrameMargins::BOTTOM, &margins);

    const FrameId icon = FrameGetChild(dialogId, DLG_MSG_CHILD_ICON);
    if (icon) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT,
                                     DLG_MSG_ICON_SIZE, DLG_MSG_ICON_SIZE, 0, 0, 0, 0};
        MathVec2 *iconOccupied = occupied ? &occupied->icon : nullptr;
        Place(icon, FrameMargins::TOP | FrameMargins::LEFT | FrameMargins::CONSUME_H, &margins, iconOccupied,
              &params);
        // Charged to the icon group, so with the 56 wide icon the text starts 66 from the left.
        Take(DLG_MSG_ICON_GAP, FrameMargins::LEFT, &margins, iconOccupied);
    }

    MathVec2 *checkOccupied = occupied ? &occupied->check : nullptr;
    const FrameId check = FrameGetChild(dialogId, DLG_MSG_CHILD_CHECK);
    if (check) {
        // Works upwards from the button row: a gap of 10, the check box, then 16 before the text.
        Take(DLG_MSG_CHECK_GAP, FrameMargins::BOTTOM, &margins, checkOccupied);
        Place(check, FrameMargins::BOTTOM | FrameMargins::LEFT | FrameMargins::CONSUME_V, &margins, checkOccupied,
              nullptr);
        Take(DLG_MSG_TEXT_GAP_CHECK, FrameMargins::BOTTOM, &margins, checkOccupied);
    } else {
        // Charged to the check group even though there is no check box, so OnMeasure finds these
        // 14 in occupied.check.y.
        Take(DLG_MSG_TEXT_GAP, FrameMargins::BOTTOM, &margins, checkOccupied);
    }

    MathVec2 *textOccupied = occupied ? &occupied->text : nullptr;
    Take(DLG_MSG_TOP_GAP, FrameMargins::TOP, &margins, textOccupied);
    if (icon)
        Take(DLG_MSG_ICON_RIGHT_GAP, FrameMargins::RIGHT, &margins, textOccupied);
    const FrameId text = FrameGetChild(dialogId, DLG_MSG_CHILD_TEXT);
    if (!text)
        return;
    // Measured, the text asks for its size; laid out, the view takes all
    // that is left, so that text the markup lays out a little taller than it
    // measured scrolls only when it does not fit the dialog.
    FrameMarginsParams fill = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT,
                               margins.x1 - margins.x0, margins.y1 - margins.y0, 0, 0, 0, 0};
    Place(text, FrameMargins::TOP | FrameMargins::LEFT | FrameMargins::CONSUME_V, &margins, textOccupied,
          occupied ? nullptr : &fill);
}

// Runs the arrangement in a trial rectangle and sums what the groups took. The trial width is 360
// or 560, plus 40 with an icon; it bounds the arrangement and is not the answer, so a short text
// can yield a narrower dialog, down to the minimum.
void OnMeasure(FrameId dialogId, u32 styles, FrameMsgMeasure *measure) {
    float width = (styles & DLG_MSG_STYLE_WIDE) ? DLG_MSG_WIDE_WIDTH : DLG_MSG_BASE_WIDTH;
    if (styles & ICON_STYLES)
        width += DLG_MSG_ICON_EXTRA_WIDTH;
    Occupied occupied;
    Arrange(dialogId, MathRect{0, 0, width, MathMax(measure->availHeight, 0.0f)}, &occupied);
    const float w = MathMax(MathMax(occupied.buttons.x, occupied.check.x), occupied.icon.x + occupied.text.x);
    // Icon 56, text 80, check group 14 and buttons 30 give 80 + 14 + 30 = 124, which the minimum
    // then raises to 130.
    const float h = MathMax(occupied.icon.y, occupied.text.y) + occupied.check.y + occupied.buttons.y;
    measure->size[0] = MathMax(w, DLG_MSG_MIN_WIDTH);
    measure->size[1] = MathMax(h, DLG_MSG_MIN_HEIGHT);
}

} // namespace

// Handles the dialog's part of a message and then, in every case, passes it on to the base
// procedure, whose result is returned.
int DlgMsgProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId dialogId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        *query->baseProc = CtlDefDlgProc;
        *query->styles |= FRAME_STYLE_MODAL | FRAME_STYLE_POPUP;
        break;
    }
    case FRAME_MSG_CREATE:
        // The message points at the creation parameter, which is itself a pointer, hence the
        // double indirection; either may be null.
        OnCreate(hdr, msg ? *(const DlgMsgCreate *const *)msg : nullptr);
        break;
    case FRAME_MSG_CREATED:
        OnCreated(dialogId);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(dialogId, hdr.styles, *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        Arrange(dialogId, MathRect{0, 0, MathMax(layout.clientWidth, 0.0f), MathMax(layout.clientHeight, 0.0f)},
                nullptr);
        break;
    }
    case FRAME_MSG_MEASURE:
        OnMeasure(dialogId, hdr.styles, (FrameMsgMeasure *)msg);
        break;

    case DLG_MSG_MSG_GET_CHECKED:
        if (!out)
            AssertFail("isChecked", __FILE__, __LINE__);
        // Message numbers belong to the receiving class: the dialog's 71 becomes the check box's
        // 72 here, and the dialog's 74 becomes its 71 when setting.
        AssertCheckStyle(dialogId);
        *(u32 *)out = CtlQueryValue72(FrameGetChild(dialogId, DLG_MSG_CHILD_CHECK));
        break;
    case DLG_MSG_MSG_SET_TEXT:
        if (const FrameId textId = FrameGetChild(dialogId, DLG_MSG_CHILD_TEXT))
            CtlTextMlSetCodedText(textId, (const char16_t *)msg);
        FrameClearContent(dialogId);
        break;
    case DLG_MSG_MSG_SET_CAPTION_2:
        SetCaption(dialogId, DLG_MSG_CHILD_BTN_2, (const char16_t *)msg);
        break;
    case DLG_MSG_MSG_SET_CHECKED:
        AssertCheckStyle(dialogId);
        CtlSendValue71(FrameGetChild(dialogId, DLG_MSG_CHILD_CHECK), FrameMsgValue(msg));
        break;
    case DLG_MSG_MSG_SET_CAPTION_3:
        SetCaption(dialogId, DLG_MSG_CHILD_CHECK, (const char16_t *)msg);
        break;
    case DLG_MSG_MSG_SET_CAPTION_4:
        SetCaption(dialogId, DLG_MSG_CHILD_BTN_4, (const char16_t *)msg);
        break;
    case DLG_MSG_MSG_SET_CAPTION_5:
        SetCaption(dialogId, DLG_MSG_CHILD_BTN_5, (const char16_t *)msg);
        break;
    case DLG_MSG_MSG_SET_CAPTION_6:
        SetCaption(dialogId, DLG_MSG_CHILD_BTN_6, (const char16_t *)msg);
        break;
    case DLG_MSG_MSG_SET_ICON:
        // Only dialogs created with an icon style have this child; for others the image is
        // dropped.
        if (const FrameId iconId = FrameGetChild(dialogId, DLG_MSG_CHILD_ICON))
            FrameSendMessage(iconId, CTLIMG_MSG_SET_IMAGE, msg, nullptr);
        FrameClearContent(dialogId);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Only dialogs created afterwards pick up the new list, since the shared image is set once, at
// creation.
void DlgMsgSetImageList(HFrameImageList imageList) {
    if (!imageList)
        AssertFail("imageList", __FILE__, __LINE__);
    // Duplicated before the old list is released, so passing the list already held is harmless.
    HFrameImageList held = (HFrameImageList)HandleDuplicate(imageList);
    if (s_iconList)
        HandleRelease(s_iconList);
    s_iconList = held;
    // The same handler can be registered more than once, so the earlier registration is removed
    // first; repeated calls in one context leave a single OnQuit.
    EventClearHandler(EVENT_QUIT, OnQuit);
    EventSetHandler(EVENT_QUIT, OnQuit, 0);
}
