// Two text controls that react to the mouse. The text button is a piece of
// text that behaves like a button: it changes colour under the mouse and
// reports a click (the markup text control makes its links of them). The
// selectable text is a row of text that can be selected and activated, with
// an optional number drawn before it and a highlight behind it. Both take
// coded text (decoded in the background, and again on a language change) or
// literal text, which is shown as it stands.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/controls/ctlbase.h"

// --- Text button -------------------------------------------------------------------------

enum : u32 {
    CTL_TEXTBTN_STYLE_ON_PRESS = 0x2000,    // the click is reported on the press
    CTL_TEXTBTN_STYLE_KEEP_MODELS = 0x4000, // the text's models are kept for recolouring
};

enum : u32 {
    CTL_TEXTBTN_MSG_CLICK = 70,
    CTL_TEXTBTN_MSG_GET_COLOR = 71,
    CTL_TEXTBTN_MSG_GET_HOVER_COLOR = 72,
    CTL_TEXTBTN_MSG_GET_TEXT = 73,
    CTL_TEXTBTN_MSG_GET_TEXT_LENGTH = 74,
    CTL_TEXTBTN_MSG_SET_COLOR = 75,
    CTL_TEXTBTN_MSG_SET_FONT_FLAGS = 76,
    CTL_TEXTBTN_MSG_SET_HOVER_COLOR = 77,
    CTL_TEXTBTN_MSG_SET_MODEL_COLOR = 78,
    CTL_TEXTBTN_MSG_SET_CODED_TEXT = 79,
    CTL_TEXTBTN_MSG_SET_LITERAL_TEXT = 80,
};

enum : u32 {
    CTL_TEXTBTN_NOTIFY_CLICK = 6,      // 0, or the double-click flag of a press
    CTL_TEXTBTN_NOTIFY_HOVER = 7,      // 1 entered, 0 left
    CTL_TEXTBTN_NOTIFY_TEXT_READY = 8, // the decode tag
};

// Message 73.
struct CtlTextBtnGetTextMsg {
    char16_t *buffer;
    u32 capacity;
};

// Message 80.
struct CtlTextBtnLiteralMsg {
    const char16_t *text;
    u32 maxChars;
};

int CtlTextBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);

void CtlTextBtnGetText(FrameId frameId, char16_t *text, u32 capacity);
void CtlTextBtnSetFontFlags(FrameId frameId, u32 fontFlags);
void CtlTextBtnSetCodedText(FrameId frameId, const char16_t *codedText);
void CtlTextBtnSetLiteralText(FrameId frameId, const char16_t *text, u32 maxChars);
void CtlTextBtnColorModels(FrameId frameId, u32 color);

// --- Selectable text ------------------------------------------------------------------------

enum : u32 {
    CTL_TEXTSEL_STYLE_ON_RELEASE = 0x2000,   // activates on a release over it
    CTL_TEXTSEL_STYLE_FONT_HEIGHT = 0x4000,  // text flag 0x10; an empty control measures one font height
    CTL_TEXTSEL_STYLE_HOVER_SELECT = 0x8000, // asks for selection when the mouse moves over it
};

enum : u32 {
    CTL_TEXTSEL_MSG_DESELECT = 70,
    CTL_TEXTSEL_MSG_SELECT = 71,
    CTL_TEXTSEL_MSG_GET_NUMBER = 72,
    CTL_TEXTSEL_MSG_GET_SELECTABLE = 73,
    CTL_TEXTSEL_MSG_GET_SELECTED = 74,
    CTL_TEXTSEL_MSG_GET_TEXT = 75,
    CTL_TEXTSEL_MSG_SET_NUMBER = 76,
    CTL_TEXTSEL_MSG_SET_SELECTABLE = 77,
    CTL_TEXTSEL_MSG_SET_CODED_TEXT = 78,
    CTL_TEXTSEL_MSG_SET_LITERAL_TEXT = 79,
    CTL_TEXTSEL_MSG_TEXT = 80,
    CTL_TEXTSEL_MSG_NUMBER_TEXT = 81,
    CTL_TEXTSEL_MSG_BACKGROUND = 82,
};

enum : u32 {
    CTL_TEXTSEL_NOTIFY_LOST = 6,
    CTL_TEXTSEL_NOTIFY_SELECT = 7,
    CTL_TEXTSEL_NOTIFY_ACTIVATE = 8,   // the mouse message record
    CTL_TEXTSEL_NOTIFY_TEXT_READY = 9, // the decode tag
};

// Messages 72 and 76.
struct CtlTextSelectableNumber {
    i32 number; // -1: none
    float width;
};

int CtlTextSelectableProc(const FrameMsgHdr &hdr, void *msg, void *out);

void CtlTextSelectableGetText(FrameId frameId, CArray<char16_t> *unencodedText);
void CtlTextSelectableSetNumber(FrameId frameId, i32 number, float width);

// Sends message 74 with an output word and returns it (the selected flag of
// a selectable text).
u32 CtlQueryValue74(FrameId frameId);

// Natural order: 1 when a orders after b, -1 before, 0 equal. Runs of digits
// compare by their decimal value where the text around them is equal.
int CtlTextSelectableCompare(const char16_t *str1, const char16_t *str2);
// Whether the first selectable text's shown text orders after the second's.
bool CtlTextSelectableSortAfter(FrameId first, FrameId second);
