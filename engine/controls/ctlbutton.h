// The button control: push button, check box and radio button in one
// procedure. It shows a coded text (decoded into the current language and
// decoded again when the language changes) with an optional image from a
// frame image list or a check glyph, follows the left button while it is
// pressed, clicks on release (or on press), on a registered key or on
// request, keeps radio groups exclusive, can flash its text and registers
// an accelerator key from an underscore in its text. Skins draw their own
// art above it; its own look is a plain coloured background and the text.
//
// Chain: CtlBtnProc over CtlDefProc. Creation parameter: a pointer to the
// coded text, or null.
#pragma once

#include "base/rtl/types.h"
#include "engine/controls/ctlbase.h"
#include "engine/frame/frameimagelist.h"

// Style bits of the frame's style word.
enum : u32 {
    CTLBTN_STYLE_CANCEL = 0x2000,         // Esc clicks it (priority registration)
    CTLBTN_STYLE_DEFAULT = 0x4000,        // Enter and keypad Enter (priority) and Space click it
    CTLBTN_STYLE_CHECK = 0x8000,          // check box: a click toggles the checked state
    CTLBTN_STYLE_CLICK_ON_PRESS = 0x10000, // clicks when the left button goes down
    CTLBTN_STYLE_PUSHLIKE = 0x20000,      // check box or radio button without the glyph
    CTLBTN_STYLE_RADIO = 0x40000,         // radio button
    CTLBTN_STYLE_GROUP = 0x80000,         // first button of a radio group
    CTLBTN_STYLE_WIDTH_MASK = 0x300000,   // minimum width: 1.0, 3.0, 4.5 or 6.0 times the height
    CTLBTN_STYLE_ENTER_SPACE = 0x400000,  // Enter, keypad Enter and Space click it (plain registrations)
};

// Messages (input; output).
enum : u32 {
    CTLBTN_MSG_CLICK = CTL_MSG_FIRST,  // -; - (nothing while the button is pushed)
    CTLBTN_MSG_SET_CHECKED = 71,       // 0 or 1 as the value; - (no notification)
    CTLBTN_MSG_GET_CHECKED = 72,       // -; u32
    CTLBTN_MSG_GET_PUSHED = 73,        // -; u32
    CTLBTN_MSG_SET_IMAGE_INDEX = 74,   // u32 index as the value; -
    CTLBTN_MSG_SET_IMAGE_LIST = 75,    // HFrameImageList or null; - (the button holds a duplicate)
    CTLBTN_MSG_SET_CODED_TEXT = 76,    // const char16_t *coded text; -
    CTLBTN_MSG_FLASH = 77,             // const float *period in seconds, or null to stop; -
    CTLBTN_MSG_SET_TEXT = 78,          // const char16_t *plain text; -
    CTLBTN_MSG_DRAW_TEXT = 79,         // const FrameTextMsg *; - (sent to itself, so a skin can draw the text)
    CTLBTN_MSG_QUERY_GLYPH = 80,       // -; CtlBtnGlyph (zeroed by the sender; a skin answers)
};

// Notifications to the parent.
enum : u32 {
    CTLBTN_NOTIFY_CLICKED = CTL_NOTIFY_FIRST, // 6
    CTLBTN_NOTIFY_CHECKED = 7,
    CTLBTN_NOTIFY_UNCHECKED = 8,
};

// Engine keys the button registers.
enum : u32 {
    CTLBTN_KEY_ESCAPE = 9,
    CTLBTN_KEY_ENTER = 20,
    CTLBTN_KEY_SPACE = 21,
    CTLBTN_KEY_KEYPAD_ENTER = 105,
};

// Bit 0 of the colour word of CTLBTN_MSG_DRAW_TEXT: the flash phase hides the
// text.
constexpr u32 CTLBTN_DRAW_TEXT_HIDDEN = 0x1;

// Answer of CTLBTN_MSG_QUERY_GLYPH.
struct CtlBtnGlyph {
    float height;
    float width;
    float gap; // between the glyph and the text
};

int CtlBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);

void CtlBtnSetCodedText(FrameId frameId, const char16_t *codedText);
void CtlBtnSetText(FrameId frameId, const char16_t *text);

// The accelerator key of a decoded text: the character after the first '_',
// upper-cased, when it is a digit or an ASCII letter (engine keys 48 to 57
// and 65 to 90); 0 for none.
u32 CtlBtnAcceleratorKey(const char16_t *text);
