/*
 * Runs a panel with an explanation and a button whose click opens the log-in retry frame as a
 * third child. UiReauthProc passes the create, notify and layout messages to the handlers here.
 * The button is disabled just before the retry frame is created and enabled again when that frame
 * notifies that it was closed. Layout ends here; the other messages go on to the base proc.
 */
#include "vx/ui/uireauth.h"

#include "base/os/win32/exe/exeheap.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/uierror.h"

namespace {

constexpr u32 BUTTON_STYLES = 0x324000;
constexpr u32 LABEL_STYLES = 0x24000;
// The retry frame reports the player closed it without logging in.
constexpr u32 RETRY_NOTIFY_CLOSED = UI_ERROR_NOTIFY_CLOSED;
constexpr u32 BUTTON_NOTIFY_CLICK = CTLBTN_NOTIFY_CLICKED;

void OnCreate(const FrameMsgHdr &hdr) {
    if (!hdr.param || *hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    // The panel owns this block, which holds its own frame id, through the parameter slot; the
    // destroy message frees it.
    FrameId *object = (FrameId *)MEM_ALLOC(sizeof(FrameId), 0);
    *object = hdr.frameId;
    *hdr.param = (unsigned_ptr)object;
    FrameCreate(hdr.frameId, BUTTON_STYLES, UI_REAUTH_BUTTON, UiCtlBtnProc,
                (void *)TextEncodeId(UI_REAUTH_TEXT_BUTTON), nullptr);
    FrameCreate(hdr.frameId, LABEL_STYLES, UI_REAUTH_LABEL, CtlTextProc, (void *)TextEncodeId(UI_REAUTH_TEXT_LABEL),
                nullptr);
}

void OnNotify(const FrameMsgHdr &hdr, const FrameMsgNotify &n) {
    const FrameId button = FrameGetChild(hdr.frameId, UI_REAUTH_BUTTON);
    if (n.childCode == UI_REAUTH_BUTTON && n.notifyId == BUTTON_NOTIFY_CLICK) {
        if (button)
            FrameEnable(button, 0);
        UiLoginRetryFrameCreate(hdr.frameId, UI_REAUTH_RETRY);
    } else if (n.childCode == UI_REAUTH_RETRY && n.notifyId == RETRY_NOTIFY_CLOSED) {
        if (button)
            FrameEnable(button, 1);
    }
}

// All positions are shares of the client area. At 800 by 400 the label starts at (100, 180) and
// measures 600 by 200.
void OnLayout(const FrameMsgHdr &hdr, const FrameMsgLayout &l) {
    const float w = l.clientWidth, h = l.clientHeight;
    if (const FrameId label = FrameGetChild(hdr.frameId, UI_REAUTH_LABEL))
        FrameSetRect(label, {0.125f * w, 0.45f * h}, {0.75f * w, 0.5f * h});
    if (const FrameId button = FrameGetChild(hdr.frameId, UI_REAUTH_BUTTON)) {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, button, {w, h});
        // The measured size is centred across the width: a button 200 wide in a client area 800
        // wide starts at 300.
        FrameSetRect(button, {(w - size.x) / 2, 0.25f * h}, size);
    }
}

} // namespace

int UiReauthProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        if (hdr.param && *hdr.param) {
            MEM_FREE((void *)*hdr.param);
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(hdr, *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT:
        OnLayout(hdr, *(const FrameMsgLayout *)msg);
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
