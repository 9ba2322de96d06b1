// Stand-in of the character creation screen (see charcreate_standin.h).
#include "vx/ui/game/charcreate/charcreate_standin.h"

#include "vx/ui/uistandin.h"

int CharCreateProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "CharCreate");
}
