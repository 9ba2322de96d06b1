// Stand-ins of the heads-up display's controls (see hud_standin.h).
#include "vx/ui/game/hud/hud_standin.h"

#include "vx/ui/uistandin.h"

namespace {

// The portrait's size.
constexpr float DOLL_SIZE = 32.0f;

} // namespace

int GmAgentDollProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_MEASURE) {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = DOLL_SIZE;
        measure.size[1] = DOLL_SIZE;
        return 1;
    }
    return UiStandinPanelProc(hdr, msg, out, "GmAgentDoll");
}
