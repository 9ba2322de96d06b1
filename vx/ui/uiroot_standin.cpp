// Stand-in of the interface root's services and the authentication dialog.
#include "vx/ui/uiroot_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/frame.h"

namespace {

// 0 can stand for "nothing opened" because it equals URL_ID_NONE, which UiOpenUrlId asserts
// against.
u32 s_lastUrlId;
u32 s_authDialogs;

} // namespace

void UiOpenUrlId(u32 urlId) {
    ASSERT(urlId != URL_ID_NONE);
    ASSERT(urlId < URL_IDS);
    s_lastUrlId = urlId;
}

// Territories 5 and 6 share one name. Numbers outside the table, -1 among them, get the default
// id.
u32 UiTerritoryGetName(i32 territory) {
    switch (territory) {
    case -2:
        return 2575;
    case 0:
        return 2576;
    case 1:
        return 2580;
    case 2:
        return 2578;
    case 3:
        return 2581;
    case 4:
        return 2579;
    case 5:
    case 6:
        return 2577;
    default:
        return 100298;
    }
}

int ActDlgAuthProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Only the creation is counted; this message too goes on to the base proc.
    if (hdr.msgId == FRAME_MSG_CREATE)
        ++s_authDialogs;
    return FrameCallBaseProc(hdr, msg, out);
}

u32 UiRootStandinLastUrlId() {
    return s_lastUrlId;
}

u32 UiRootStandinAuthDialogs() {
    return s_authDialogs;
}

// Clears both records together, so a test can start from a known state.
void UiRootStandinReset() {
    s_lastUrlId = 0;
    s_authDialogs = 0;
}
