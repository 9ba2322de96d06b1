// Stand-ins of the game frame and the root's key procedure (see
// uigame_standin.h).
#include "vx/ui/uigame_standin.h"

namespace {
u32 s_live;
}

int UiGameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        ++s_live;
    else if (hdr.msgId == FRAME_MSG_DESTROY)
        --s_live;
    return FrameCallBaseProc(hdr, msg, out);
}

int UiRootKeyProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

u32 UiGameStandinGetLiveCount() {
    return s_live;
}
