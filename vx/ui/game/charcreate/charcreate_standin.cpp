// Stand-in of the character creation screen (see charcreate_standin.h).
#include "vx/ui/game/charcreate/charcreate_standin.h"

#include "vx/ui/account/act_standin.h"

int CharCreateProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "CharCreate");
}
