// Stand-ins of the windows the game view's UI messages open (see
// gmviewmsg_standin.h).
#include "vx/ui/game/hud/gmviewmsg_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/framedispatch.h"
#include "vx/ui/uistandin.h"

namespace {

u32 s_lastPromotionKind;
// The bag and slot the split dialog moves to.
u32 s_splitTarget[2];

} // namespace

int GmPromotionProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        const GmPromotionCreate *create = *(const GmPromotionCreate *const *)msg;
        if (!create)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        s_lastPromotionKind = create->kind;
    }
    return UiStandinPanelProc(hdr, msg, out, "Promotion");
}

u32 GmPromotionGetLastKind() {
    return s_lastPromotionKind;
}

int GmSplitProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The target of a move: told with message 71, asked with message 70.
    constexpr u32 MSG_GET_TARGET = 70, MSG_SET_TARGET = 71;
    if (hdr.msgId == MSG_SET_TARGET && msg) {
        s_splitTarget[0] = ((const u32 *)msg)[0];
        s_splitTarget[1] = ((const u32 *)msg)[1];
    } else if (hdr.msgId == MSG_GET_TARGET && out) {
        ((u32 *)out)[0] = s_splitTarget[0];
        ((u32 *)out)[1] = s_splitTarget[1];
        return 1;
    }
    return UiStandinPanelProc(hdr, msg, out, "DlgSplit");
}

int GmSalvageBoxProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "SalvageBox");
}

int GmBookProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "Book");
}

int GmCompletionProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "Completion");
}

int CreditsProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "Credits");
}

int GmRedirectProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "DlgRedirect");
}
