// The character delete dialog: the player types the character's name again
// before Delete works, so that no character goes by a slip of the mouse.
// It only reports the confirmed name; the select screen sends the request.
// Created as a modal child of the select screen with a pointer to the
// address of the character's name as create parameter; the dialog keeps its
// own copy of the name. Children and notifications are those of the
// name-confirm dialogs (vx/ui/char/uiconfirmname.h).
#pragma once

#include "engine/frame/framemsg.h"

// Texts of the dialog.
enum : u32 {
    UI_CH_DELETE_TEXT_PROMPT = 469, // the name as literal parameter
    UI_CH_DELETE_TEXT_DELETE = 448,
    UI_CH_DELETE_TEXT_CANCEL = 24,
};
// The dialog's text style.
constexpr u32 UI_CH_DELETE_TEXT_STYLE = 8;

int UiChDeleteProc(const FrameMsgHdr &hdr, void *msg, void *out);
