// Stand-ins of the windows the game view's UI messages open (see
// gmviewmsg_standin.h).
#include "vx/ui/game/hud/gmviewmsg_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/framedispatch.h"
#include "vx/ui/uistandin.h"

namespace {

// Gives each window procedure a body that forwards its message to the shared panel procedure under
// a label of its own. The promotion procedure also copies the kind out of its create record first,
// and the getter hands back that last value, 0 until a promotion window is made.
u32 s_lastPromotionKind;

} // namespace

int GmPromotionProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        // The message holds a pointer to the create parameter, hence the double dereference; the
        // assert tests that inner pointer.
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
