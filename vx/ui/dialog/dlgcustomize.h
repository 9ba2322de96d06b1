// The interface customisation page of the options dialog: show or hide the
// game view's windows with check boxes, and move and resize them on screen
// through the placement frames laid over them while the page is shown.
// Defaults puts every window back to its default placement, undo to where it
// was when the page was opened.
#pragma once

#include "engine/frame/framemsg.h"

enum : i32 {
    DLGCUSTOMIZE_CHILD_DEFAULTS = 0,
    DLGCUSTOMIZE_CHILD_UNDO = 1,
    DLGCUSTOMIZE_CHILD_TEXT_A = 2,
    DLGCUSTOMIZE_CHILD_TEXT_B = 3,
    DLGCUSTOMIZE_CHILD_HEADING = 4,
    DLGCUSTOMIZE_CHILD_WINDOWS = 5, // view over DlgCustomizeListProc
};

enum : u32 {
    DLGCUSTOMIZE_TEXT_DEFAULTS = 41930,
    DLGCUSTOMIZE_TEXT_UNDO = 41982,
    DLGCUSTOMIZE_TEXT_A = 758,
    DLGCUSTOMIZE_TEXT_B = 760,
    DLGCUSTOMIZE_TEXT_HEADING = 38704,
};

constexpr float DLGCUSTOMIZE_COLUMN_WIDTH = 210.0f;
constexpr float DLGCUSTOMIZE_BUTTON_MIN_WIDTH = 140.0f;

int DlgCustomizeProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The window list: one check box per window that has one, its control code
// the window's preference. Create parameter: the UiCustomizeQuery answered.
int DlgCustomizeListProc(const FrameMsgHdr &hdr, void *msg, void *out);
