// Stand-ins of the key-bindings and customisation pages.
#include "vx/ui/dialog/dlgoptpages_standin.h"

#include "engine/frame/frame.h"

int DlgKeyProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

int DlgCustomizeProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}
