// The name-confirm dialogs: a label, an edit box and two buttons, where the
// first button works only once the player has typed the stored name again.
// Deleting a character and dismissing a mercenary both ask for it; the two
// dialogs share the notification handler and the measure below and differ
// only in their texts and in what their parent does with the answer.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children of a name-confirm dialog, by control code.
enum : i32 {
    UI_CONFIRM_NAME_CHILD_LABEL = 0,
    UI_CONFIRM_NAME_CHILD_EDIT = 1,
    UI_CONFIRM_NAME_CHILD_CONFIRM = 2,
    UI_CONFIRM_NAME_CHILD_CANCEL = 3,
};

// Notifications of a name-confirm dialog to its parent.
enum : u32 {
    UI_CONFIRM_NAME_NOTIFY_CONFIRMED = 6, // first parameter: the stored name
    UI_CONFIRM_NAME_NOTIFY_CANCELLED = 7,
};

// The least width of each of the two buttons.
constexpr float UI_CONFIRM_NAME_BUTTON_MIN_WIDTH = 120;
// The gap between the stacked rows.
constexpr float UI_CONFIRM_NAME_ROW_GAP = 8;

// Handles a notification of the dialog `dialog` whose stored name is `name`:
// a change of the edit enables the confirm button exactly when the typed
// text, normalised as names are, equals the name; the confirm button tells
// the parent the name and the cancel button tells it the cancel, each then
// destroying the dialog. Returns whether the notification was the
// dialog's own.
bool UiConfirmNameOnNotify(FrameId dialog, const char16_t *name, const FrameMsgNotify &notify);
// Whether the text equals the name once normalised (a name of fewer than
// two letters never does). The text is normalised in place.
bool UiConfirmNameMatches(char16_t *typed, const char16_t *name);
// The dialog's content size for the available width: the label and the
// edit stacked over the row of the two buttons.
MathVec2 UiConfirmNameMeasure(FrameId dialog, float availWidth);
// Places the children in the client area.
void UiConfirmNameLayout(FrameId dialog, float clientWidth, float clientHeight);
