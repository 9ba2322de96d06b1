// Stand-in of the character-select page (see uichar_standin.h).
#include "vx/ui/char/uichar_standin.h"

#include "vx/ui/account/act_standin.h"

int UiCharSelectProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "UiCharSelect");
}
