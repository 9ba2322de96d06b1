// Stand-in of the store root (see storeroot_standin.h).
#include "vx/store/storeroot_standin.h"

#include "engine/frame/framedispatch.h"
#include "vx/ui/account/act_standin.h"

int StoreRootProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "Store-Base");
}

void StoreRootStandinClose(FrameId store) {
    FrameNotifyParent(store, 6, 0, 0);
}
