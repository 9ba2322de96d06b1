// The name-confirm dialogs' shared handler and measure (see uiconfirmname.h).
#include "vx/ui/char/uiconfirmname.h"

#include "base/rtl/mathutil.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "net/gamelib/gmname.h"

namespace {
namespace confirm_name {

// Names are at most this long; a longer entry can never match.
constexpr u32 TYPED_CHARS = 64;

// Measures one child for the given width, with 0 passed as the height. A missing child measures 0
// by 0, so callers need no check of their own.
MathVec2 Size(FrameId dialog, i32 code, float width) {
    MathVec2 size = {0, 0};
    if (const FrameId child = FrameGetChild(dialog, code))
        FrameMeasure(&size, child, MathVec2{width, 0});
    return size;
}

// The width of each button: the wider of the two, at least the minimum.
float ButtonWidth(FrameId dialog, float width) {
    const float a = Size(dialog, UI_CONFIRM_NAME_CHILD_CONFIRM, width).x;
    const float b = Size(dialog, UI_CONFIRM_NAME_CHILD_CANCEL, width).x;
    return MathMax(UI_CONFIRM_NAME_BUTTON_MIN_WIDTH, MathMax(a, b));
}

} // namespace confirm_name
} // namespace


// Only the typed text is normalised; the stored name is compared as it stands and so must already
// be in normalised form.
bool UiConfirmNameMatches(char16_t *typed, const char16_t *name) {
    if (GmNameNormalize(typed) != NAME_RESULT_OK)
        return false;
    return !StrCmp(typed, name);
}

bool UiConfirmNameOnNotify(FrameId dialog, const char16_t *name, const FrameMsgNotify &notify) {
    switch (notify.childCode) {
    case UI_CONFIRM_NAME_CHILD_EDIT: {
        if (notify.notifyId != CTL_EDIT_NOTIFY_CHANGED)
            return false;
        // Starts empty and stays so when the edit is missing or its text is too long, which leaves
        // the confirm button disabled.
        char16_t typed[confirm_name::TYPED_CHARS + 1] = {};
        const FrameId edit = FrameGetChild(dialog, UI_CONFIRM_NAME_CHILD_EDIT);
        // The length is checked first so that an overlong entry is refused outright rather than
        // compared by its first 64 characters.
        if (edit && CtlEditGetTextLength(edit) <= confirm_name::TYPED_CHARS)
            CtlEditGetText(edit, confirm_name::TYPED_CHARS + 1, typed);
        const bool match = typed[0] && UiConfirmNameMatches(typed, name);
        if (const FrameId confirm = FrameGetChild(dialog, UI_CONFIRM_NAME_CHILD_CONFIRM))
            FrameEnable(confirm, match ? 1 : 0);
        return true;
    }
    case UI_CONFIRM_NAME_CHILD_CONFIRM:
        if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
            return false;
        // The parent is told first, while the dialog still exists, since the notification is sent
        // from the dialog's id. It receives the caller's name pointer itself, so a parent that
        // needs the name later should copy it.
        FrameNotifyParent(dialog, UI_CONFIRM_NAME_NOTIFY_CONFIRMED, (unsigned_ptr)name, 0);
        FrameDestroy(dialog);
        return true;
    case UI_CONFIRM_NAME_CHILD_CANCEL:
        if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
            return false;
        FrameNotifyParent(dialog, UI_CONFIRM_NAME_NOTIFY_CANCELLED, 0, 0);
        FrameDestroy(dialog);
        return true;
    default:
        return false;
    }
}

MathVec2 UiConfirmNameMeasure(FrameId dialog, float availWidth) {
    const MathVec2 label = confirm_name::Size(dialog, UI_CONFIRM_NAME_CHILD_LABEL, availWidth);
    const MathVec2 edit = confirm_name::Size(dialog, UI_CONFIRM_NAME_CHILD_EDIT, availWidth);
    const float button = confirm_name::ButtonWidth(dialog, availWidth);
    const float buttonHeight = MathMax(confirm_name::Size(dialog, UI_CONFIRM_NAME_CHILD_CONFIRM, availWidth).y,
                                       confirm_name::Size(dialog, UI_CONFIRM_NAME_CHILD_CANCEL, availWidth).y);
    // With both buttons at the minimum, the row needs 2 * 120 + 8 = 248, which wins over a
    // narrower label or edit.
    const float width = MathMax(MathMax(label.x, edit.x), 2 * button + UI_CONFIRM_NAME_ROW_GAP);
    // Three rows have two gaps: heights of 20, 24 and 30 give 74 + 16 = 90.
    const float height = label.y + edit.y + buttonHeight + 2 * UI_CONFIRM_NAME_ROW_GAP;
    return MathVec2{width, height};
}

// Y runs upward from the bottom, so rows are placed downward from clientHeight. In a height of 90
// with rows of 20, 24 and 30, the label sits at 70, the edit at 38 and the buttons at 0 with their
// tops at 30, which leaves 8 between rows. The loops rely on the child codes being consecutive.
void UiConfirmNameLayout(FrameId dialog, float clientWidth, float clientHeight) {
    float top = clientHeight;
    for (i32 code = UI_CONFIRM_NAME_CHILD_LABEL; code <= UI_CONFIRM_NAME_CHILD_EDIT; ++code) {
        const FrameId child = FrameGetChild(dialog, code);
        // A missing child takes neither a row nor a gap here.
        if (!child)
            continue;
        const MathVec2 size = confirm_name::Size(dialog, code, clientWidth);
        top -= size.y;
        FrameSetRect(child, MathVec2{0, top}, MathVec2{clientWidth, size.y});
        top -= UI_CONFIRM_NAME_ROW_GAP;
    }
    // The two buttons side by side at the bottom, centred, equally wide.
    const float button = confirm_name::ButtonWidth(dialog, clientWidth);
    const float row = 2 * button + UI_CONFIRM_NAME_ROW_GAP;
    // A client width of 300 and a row of 248 start at 26. When the row is wider than the client
    // area it starts at 0 and runs over on the right.
    float left = MathMax(0.0f, (clientWidth - row) / 2);
    for (i32 code = UI_CONFIRM_NAME_CHILD_CONFIRM; code <= UI_CONFIRM_NAME_CHILD_CANCEL; ++code) {
        if (const FrameId child = FrameGetChild(dialog, code))
            FrameSetRect(child, MathVec2{left, 0}, MathVec2{button, confirm_name::Size(dialog, code, clientWidth).y});
        // Advances even when the confirm button is missing, so the cancel button keeps its place.
        left += button + UI_CONFIRM_NAME_ROW_GAP;
    }
}
