// Stand-in of the options dialog (see dlgoptions_standin.h).
#include "vx/ui/dialog/dlgoptions_standin.h"

#include "vx/ui/account/act_standin.h"

int DlgOptionsProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "Options");
}
