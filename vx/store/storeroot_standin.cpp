// Stand-in of the store root (see storeroot_standin.h).
#include "vx/store/storeroot_standin.h"

#include "engine/frame/framedispatch.h"
#include "vx/ui/uistandin.h"

int StoreRootProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "Store-Base");
}

void StoreRootStandinClose(FrameId store) {
    FrameNotifyParent(store, 6, 0, 0);
}
