// The network-wait and countdown dialogs.
#include "vx/ui/dialog/dlgnetwait.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictldlg.h"

// Runs two dialogs on top of the common message box: each procedure names UiCtlMsgBoxProc as its
// base, adds its own styles and lets a frame timer do the work. The wait dialog's one timer makes
// it visible and gives it the focus. The countdown keeps a copy of its question in the frame's
// parameter and the seconds left in the timer code, so a tick carries the state for the next one.
// DlgTimeoutStart sets the first tick and needs a frame that is already created.
int DlgNetCancelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.styles |= DLG_NET_CANCEL_STYLES;
        *q.baseProc = UiCtlMsgBoxProc;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The message box makes its children first.
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameSendMessage(hdr.frameId, DLG_MSG_MSG_SET_CAPTION_2, (void *)TextEncodeId(DLG_TEXT_CANCEL), nullptr);
        FrameSendMessage(hdr.frameId, DLG_MSG_MSG_SET_TEXT, (void *)TextEncodeId(DLG_TEXT_NET_WAIT), nullptr);
        FrameSetTimer(hdr.frameId, 0, DLG_NET_CANCEL_DELAY);
        FrameSubclass(hdr.frameId, UiCtlDlgProc, 0);
        return result;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer *)msg)->code != 0)
            AssertFail("((FrameMsgTimer const *)msg)->code == 0", __FILE__, __LINE__);
        FrameShow(hdr.frameId, 1);
        FrameSetFocus(hdr.frameId);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

namespace {

// Lives in *hdr.param from create to destroy and owns its question.
struct TimeoutDlg {
    char16_t *question; // coded text, or null
};

} // namespace

int DlgTimeoutProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.styles |= DLG_TIMEOUT_STYLES;
        *q.baseProc = UiCtlMsgBoxProc;
        // The question is shown with the seconds left, by the timer.
        *q.baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        TimeoutDlg *dlg = new TimeoutDlg{};
        const char16_t *question = *(const char16_t **)msg;
        if (question) {
            // Copies the text with its terminator (+ 1), because each later tick encodes it again
            // and must not depend on the creator's buffer.
            const u32 words = TextCodedLength(question) + 1;
            dlg->question = new char16_t[words];
            MemCopy(dlg->question, question, words * sizeof(char16_t));
        }
        *hdr.param = (unsigned_ptr)dlg;
        break;
    }
    case FRAME_MSG_TIMER: {
        TimeoutDlg *dlg = (TimeoutDlg *)*hdr.param;
        ASSERT(dlg);
        const FrameMsgTimer &timer = *(const FrameMsgTimer *)msg;
        // A late timer takes off every whole second that passed, never more
        // than is left.
        const u32 passed = (u32)std::lround(std::fmax(0.0f, timer.seconds));
        // The cap keeps the unsigned subtraction from wrapping: code 10 after 1.0 s leaves 9, code
        // 2 after 3.2 s leaves 0. The first tick is set without delay, so it normally takes off
        // nothing and shows the full count.
        const u32 left = timer.code - (passed < timer.code ? passed : timer.code);
        const char16_t *text =
            dlg->question ? TextEncodeIdParams(DLG_TEXT_TIMEOUT, TEXT_PARAM_CODED1, dlg->question, TEXT_PARAM_NUM1, left, 0)
                          : TextEncodeIdParams(DLG_TEXT_TIMEOUT, TEXT_PARAM_NUM1, left, 0);
        FrameSendMessage(hdr.frameId, DLG_MSG_MSG_SET_TEXT, (void *)text, nullptr);
        if (!left) {
            // The parent may destroy the dialog while it handles the notification, so the id is
            // copied first and tested before the destroy. Returning here also keeps the base
            // procedure away from a frame that may be gone.
            const FrameId frameId = hdr.frameId;
            FrameNotifyParent(frameId, DLG_MSG_NOTIFY_BTN_4, 0, 0);
            if (FrameIsValid(frameId) && !FrameIsDestroying(frameId))
                FrameDestroy(frameId);
            return 0;
        }
        // The remainder becomes the next timer's code; nothing else stores it.
        FrameSetTimer(hdr.frameId, left, 1.0f);
        break;
    }
    case FRAME_MSG_DESTROY: {
        // The base goes first, so the record still exists while it handles the message.
        const int result = FrameCallBaseProc(hdr, msg, out);
        if (TimeoutDlg *dlg = (TimeoutDlg *)*hdr.param) {
            delete[] dlg->question;
            delete dlg;
            *hdr.param = 0;
        }
        return result;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The timer code is the count itself; 0 seconds makes the first tick answer the question at once.
void DlgTimeoutStart(FrameId frameId, u32 seconds) {
    FrameSetTimer(frameId, seconds, 0);
}
