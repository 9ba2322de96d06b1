// Stand-ins of the game's floating windows (see gmwindow_standin.h).
#include "vx/ui/game/window/gmwindow_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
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
        const char16_t *name = *(const char16_t **)msg;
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
