// The game's look of text entry: the single-line and auto-completing edits,
// the edit box behaviour both share (field art, caret, selection, input
// language indicator, caps-lock notice and input-method windows), and the
// input method's candidate and reading windows.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/frame/framemsg.h"

// Input-method languages the indicator knows.
enum : u32 {
    UICTLEDIT_IME_LANG_CHT = 2,
    UICTLEDIT_IME_LANG_CHS = 3,
};
constexpr u32 UICTLEDIT_NO_IMAGE = 0xFFFFFFFF;
// The text id of the caps-lock notice.
constexpr u32 UICTLEDIT_TEXT_CAPS_LOCK = 42;

int UiCtlEditProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlEditAutoCompleteProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlAutoCompleteViewProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlEditBoxProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The edit with a label at its left: {edit frame styles, label coded text}.
struct UiCtlLabeledEditCreate {
    u32 editStyles;
    const char16_t *codedLabel;
};
enum : u32 {
    UICTLLABELEDIT_MSG_QUERY_LABEL_SIZE = 82, // MathVec2 out: the label's measured size
    UICTLLABELEDIT_MSG_LABEL_COLOR = 83,      // passed to the label as its colour message
};
enum : i32 {
    UICTLLABELEDIT_CHILD_EDIT = 0,
    UICTLLABELEDIT_CHILD_LABEL = 1,
};
int UiCtlLabeledEditProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The label's measured size of a labelled edit (message 82).
MathVec2 UiCtlQuerySize(FrameId frameId);

int UiCtlImeCandProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandNextProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandPrevProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandListProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandLabelProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeReadingProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The field art of an edit box.
u32 UiCtlEditFieldArt(bool focused, bool readOnly);
// The input-language image for language `lang` and state word `state`, or
// UICTLEDIT_NO_IMAGE. A state with a mode in its high half belongs to the
// Chinese input methods only.
u32 UiCtlEditImeImage(u32 lang, u32 state);
