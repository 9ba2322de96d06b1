// Stand-in of the full-screen world map (see worldmap_standin.h).
#include "vx/ui/game/map/worldmap_standin.h"

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "vx/ui/uistandin.h"

namespace {

// Keeps the world of the latest creation for the getter, and shows or hides the panel on the open
// message. Each message then goes on to the panel procedure.
u32 s_world;

} // namespace

int GmMapWorldProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The create parameter is the world number itself, carried in a pointer's value.
        s_world = msg ? (u32)(unsigned_ptr) * (void *const *)msg : 0;
        break;
    case GM_MAP_WORLD_MSG_OPEN: {
        const bool open = (unsigned_ptr)msg != 0;
        FrameShow(hdr.frameId, open);
        if (!open)
            FrameNotifyParent(hdr.frameId, GM_MAP_WORLD_NOTIFY_CLOSED, 0, 0);
        break;
    }
    default:
        break;
    }
    return UiStandinPanelProc(hdr, msg, out, "GmMapWorld");
}

u32 GmMapWorldGetWorld() {
    return s_world;
}
