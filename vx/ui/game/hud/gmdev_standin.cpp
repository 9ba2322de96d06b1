// Stand-ins of the developer windows (see gmdev_standin.h).
#include "vx/ui/game/hud/gmdev_standin.h"

#include "vx/ui/uistandin.h"

int GmDevSoundProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "DevSound");
}

int GmDevTextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "DevText");
}
