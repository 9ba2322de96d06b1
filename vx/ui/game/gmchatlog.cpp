// The chat log (see gmchatlog.h).
#include "vx/ui/game/gmchatlog.h"

int GmChatLogProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    (void)hdr;
    (void)msg;
    (void)out;
    return 0;
}
