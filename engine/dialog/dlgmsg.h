// The message dialog: the engine's modal message box. A popup that shows an
// optional icon, a marked-up text in a scrolling view, an optional check box
// and one to four buttons chosen by its style, lays them out itself and
// reports the user's choice to its parent as a notification, closing itself
// unless told to stay open. The caller sets every caption; the icons come
// from one image list shared by all message dialogs. The game's message
// boxes subclass it.
//
// Chain: DlgMsgProc over CtlDefDlgProc; the dialog is always modal and a
// popup. Creation parameter: a DlgMsgCreate, or null.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framemsg.h"

// Style bits.
enum : u32 {
    DLG_MSG_STYLE_BTN_CANCEL = 0x1000,  // a separate cancel button (child 2)
    DLG_MSG_STYLE_BTN_CHECK = 0x2000,   // a check box (child 3)
    DLG_MSG_STYLE_BTN_SECOND = 0x4000,  // with BTN_FIRST: a two-choice dialog
    DLG_MSG_STYLE_BTN_ACCEPT = 0x8000,  // an accept button (child 5)
    DLG_MSG_STYLE_BTN_FIRST = 0x10000,  // with BTN_SECOND: a two-choice dialog
    DLG_MSG_STYLE_ICON_2 = 0x20000,     // icon: image 2 of the shared list
    DLG_MSG_STYLE_ICON_1 = 0x40000,     // icon: image 1 (unless ICON_0 or ICON_2)
    DLG_MSG_STYLE_ICON_0 = 0x80000,     // icon: image 0 (unless ICON_2)
    DLG_MSG_STYLE_KEEP_OPEN = 0x100000, // a choice does not destroy the dialog
    DLG_MSG_STYLE_WIDE = 0x400000,      // base width 560 instead of 360
};

// Children by control code.
enum : i32 {
    DLG_MSG_CHILD_ICON = 0,   // image control
    DLG_MSG_CHILD_TEXT = 1,   // view of a markup text control
    DLG_MSG_CHILD_BTN_2 = 2,  // cancel, or the only button
    DLG_MSG_CHILD_CHECK = 3,  // check box
    DLG_MSG_CHILD_BTN_4 = 4,  // second choice
    DLG_MSG_CHILD_BTN_5 = 5,  // accept
    DLG_MSG_CHILD_BTN_6 = 6,  // first choice
};

// Messages (input; output).
enum : u32 {
    DLG_MSG_MSG_QUERY_SKIN = 70,      // -; DlgMsgSkin (sent to itself once created; a skin answers)
    DLG_MSG_MSG_GET_CHECKED = 71,     // -; u32 (BTN_CHECK dialogs only)
    DLG_MSG_MSG_SET_TEXT = 72,        // const char16_t *coded text; -
    DLG_MSG_MSG_SET_CAPTION_2 = 73,   // const char16_t *coded text; -
    DLG_MSG_MSG_SET_CHECKED = 74,     // 0 or 1 as the value; - (BTN_CHECK dialogs only)
    DLG_MSG_MSG_SET_CAPTION_3 = 75,   // const char16_t *coded text; -
    DLG_MSG_MSG_SET_CAPTION_4 = 76,   // const char16_t *coded text; -
    DLG_MSG_MSG_SET_CAPTION_5 = 77,   // const char16_t *coded text; -
    DLG_MSG_MSG_SET_CAPTION_6 = 78,   // const char16_t *coded text; -
    DLG_MSG_MSG_SET_ICON = 79,        // const CtlImgImage *; -
};

// Notifications to the parent: the user's choice.
enum : u32 {
    DLG_MSG_NOTIFY_LINK = 6,    // a link in the text was clicked; first parameter the anchor id
    DLG_MSG_NOTIFY_BTN_2 = 7,
    DLG_MSG_NOTIFY_CHECK = 8,   // first parameter 1 (checked) or 0; the dialog stays
    DLG_MSG_NOTIFY_BTN_4 = 9,
    DLG_MSG_NOTIFY_BTN_5 = 10,
    DLG_MSG_NOTIFY_BTN_6 = 11,
};

// Layout constants.
constexpr float DLG_MSG_BUTTON_MIN_WIDTH = 120;
constexpr float DLG_MSG_ICON_SIZE = 56;
constexpr float DLG_MSG_ICON_GAP = 10;          // right of the icon
constexpr float DLG_MSG_CHECK_GAP = 10;         // below the check box
constexpr float DLG_MSG_TEXT_GAP_CHECK = 16;    // between the text and the check box
constexpr float DLG_MSG_TEXT_GAP = 14;          // between the text and the buttons without a check box
constexpr float DLG_MSG_TOP_GAP = 10;
constexpr float DLG_MSG_ICON_RIGHT_GAP = 20;    // right of the text with an icon
constexpr float DLG_MSG_BASE_WIDTH = 360;
constexpr float DLG_MSG_WIDE_WIDTH = 560;
constexpr float DLG_MSG_ICON_EXTRA_WIDTH = 40;
constexpr float DLG_MSG_MIN_WIDTH = 330;
constexpr float DLG_MSG_MIN_HEIGHT = 130;

// Answer of DLG_MSG_MSG_QUERY_SKIN: procedures to push on the buttons and on
// the text view (null: none).
struct DlgMsgSkin {
    FrameProc buttonProc;
    FrameProc textProc;
};

struct DlgMsgCreate {
    const char16_t *codedText; // or null
};

int DlgMsgProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The icons of every message dialog: holds a duplicate of the list (the
// previous one is released) until the event context quits.
void DlgMsgSetImageList(HFrameImageList imageList);
