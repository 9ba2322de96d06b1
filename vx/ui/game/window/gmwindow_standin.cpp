// Stand-ins of the game's floating windows (see gmwindow_standin.h).
#include "vx/ui/game/window/gmwindow_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/uistandin.h"

namespace {

constexpr u32 NAME_CHARS = 64;

struct FloatingDialog {
    char16_t name[NAME_CHARS];
};

} // namespace

int GmFloatingDialogProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    FloatingDialog *dialog = hdr.param ? (FloatingDialog *)*hdr.param : nullptr;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // A row of the game view's dialogs is labelled with the row's name
        // (its create parameter is the window's own); another window with
        // its create parameter.
        const i32 code = FrameGetControlCode(hdr.frameId);
        const char16_t *name = code >= CONTROL_FLOATING_DIALOG_FIRST && code <= CONTROL_FLOATING_DIALOG_LAST
                                   ? GmViewGetFloatingDialogs()[code - CONTROL_FLOATING_DIALOG_FIRST].name
                                   : *(const char16_t **)msg;
        if (!name)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        dialog = new FloatingDialog();
        StrCopy(dialog->name, name, NAME_CHARS);
        *hdr.param = (unsigned_ptr)dialog;
        break;
    }
    case FRAME_MSG_DESTROY:
        *hdr.param = 0;
        delete dialog;
        dialog = nullptr;
        break;
    default:
        break;
    }
    return UiStandinPanelProcLabel(hdr, msg, out, "GmFloatingDialog", dialog ? dialog->name : u"GmFloatingDialog");
}

int GmPartyFrameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Closed (FrameClose): the game view hears 6 as well as the frames'
    // own close notification.
    if (hdr.msgId == FRAME_MSG_CLOSE_QUERY)
        FrameNotifyParent(hdr.frameId, GM_PARTY_NOTIFY_CLOSED, 0, 0);
    return UiStandinPanelProc(hdr, msg, out, "Party");
}

int ObRedirectDlgProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "ObRedirectDlg");
}
