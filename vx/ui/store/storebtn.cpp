// The store's previous and next buttons (see storebtn.h).
#include "vx/ui/store/storebtn.h"

#include "engine/frame/framedispatch.h"
#include "engine/frame/frameclass.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"

namespace {

// The labels' texts: "Back" and "Next".
constexpr u32 TEXT_BACK = 27;
constexpr u32 TEXT_NEXT = 28;
// The bit of the emphasised art the screens' own next buttons set.
constexpr u32 STYLE_EMPHASIS = 0x4000;

// A skinned push button with its background art and its own label, the
// next button emphasised as the way on.
int StepButtonProc(const FrameMsgHdr &hdr, void *msg, void *out, u32 textId, u32 styles) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        // The skinned button takes its create parameter for its label; the
        // owner's parameter (a screen's own record) is no text.
        FrameMsgQueryBase &query = *(FrameMsgQueryBase *)msg;
        *query.styles |= styles;
        *query.baseProc = UiCtlBtnProc;
        *query.baseCreateParam = (void *)TextEncodeId(textId);
        return 0;
    }
    case FRAME_MSG_CREATE:
    case FRAME_MSG_DESTROY:
        return 0;
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

} // namespace

int StoreBtnPrevProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return StepButtonProc(hdr, msg, out, TEXT_BACK, UICTLBTN_STYLE_ART);
}

int StoreBtnNextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return StepButtonProc(hdr, msg, out, TEXT_NEXT, UICTLBTN_STYLE_ART | STYLE_EMPHASIS);
}
