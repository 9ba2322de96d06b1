// The text control: the engine's static label. It shows one coded text in
// the frame's text style with its own font flags and colour, decodes it into
// the current language (the result arrives later as FRAME_MSG_TEXT_READY),
// decodes it again when the language changes, reports its content size to
// layout and lets mouse input fall through to what lies below. Plain text
// set with CTLTEXT_MSG_SET_TEXT is shown as it stands and never decoded.
//
// With CTLTEXT_STYLE_MODEL the label keeps the text models it drew so that
// their colour can change without laying the text out again.
//
// Chain: CtlTextProc over CtlDefProc. Creation parameter: a pointer to the
// coded text, or null.
#pragma once

#include "base/rtl/array.h"
#include "engine/controls/ctlbase.h"

// Style bits of the frame's style word.
enum : u32 {
    CTLTEXT_STYLE_CENTER_H = 0x4000,     // FRAME_TEXT_CENTER
    CTLTEXT_STYLE_RIGHT = 0x8000,        // FRAME_TEXT_RIGHT
    CTLTEXT_STYLE_BOTTOM = 0x10000,      // FRAME_TEXT_BOTTOM
    CTLTEXT_STYLE_CENTER_V = 0x20000,    // FRAME_TEXT_VCENTER
    CTLTEXT_STYLE_SINGLE_LINE = 0x80000, // FRAME_TEXT_SINGLE_LINE; empty, still one line high
    CTLTEXT_STYLE_MODEL = 0x100000,      // keep the drawn text models
};

// Messages (input; output).
enum : u32 {
    CTLTEXT_MSG_GET_CODED_TEXT = CTL_MSG_FIRST, // -; CArray<char16_t>, terminated
    CTLTEXT_MSG_GET_COLOR = 71,                 // -; u32 ARGB
    CTLTEXT_MSG_GET_DECODED_TEXT = 72,          // -; CArray<char16_t>, terminated (empty while decoding)
    CTLTEXT_MSG_SET_MODEL_COLOR = 73,           // const u32 *ARGB; - (CTLTEXT_STYLE_MODEL only)
    CTLTEXT_MSG_SET_COLOR = 74,                 // const u32 *ARGB (alpha 0: the style's colour); -
    CTLTEXT_MSG_SET_FONT_FLAGS = 75,            // u32 font flags as the value; -
    CTLTEXT_MSG_SET_CODED_TEXT = 76,            // const char16_t *coded text; -
    CTLTEXT_MSG_SET_TEXT = 77,                  // const char16_t *plain text; -
};

// Notification: a decoded text arrived (param1: the decode's tag).
constexpr u32 CTLTEXT_NOTIFY_DECODED = CTL_NOTIFY_FIRST;

// The tag of the label's own decodes (a language change decodes with the
// broadcast's flag word instead).
constexpr u32 CTLTEXT_DECODE_TAG = 0;

int CtlTextProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Empties the array, terminates it and asks for the decoded text.
void CtlTextGetDecodedText(FrameId frameId, CArray<char16_t> *decodedText);
void CtlTextSetColor(FrameId frameId, const u32 *color);
void CtlTextSetCodedText(FrameId frameId, const char16_t *codedText);
void CtlTextSetText(FrameId frameId, const char16_t *text);
