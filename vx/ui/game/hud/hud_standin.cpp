// Stand-ins of the heads-up display's controls (see hud_standin.h).
#include "vx/ui/game/hud/hud_standin.h"

#include "engine/frame/framedispatch.h"
#include "base/rtl/calltrace.h"
#include "engine/frame/framemouse.h"
#include "vx/ui/uistandin.h"

namespace {

// The portrait's size.
constexpr float DOLL_SIZE = 32.0f;

} // namespace

// Answers the measure message itself and leaves the rest to the panel procedure.
int GmAgentDollProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_MEASURE) {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        // The record is const, but its size member refers to the caller's result, so the two
        // floats can be written through it.
        measure.size[0] = DOLL_SIZE;
        measure.size[1] = DOLL_SIZE;
        // Returning here keeps the measure message from the panel procedure, so the fixed size
        // stands.
        return 1;
    }
    return UiStandinPanelProc(hdr, msg, out, "GmAgentDoll");
}

// A box labelled with the frame's name; the mouse passes through to the
// world around it.
#define GM_HUD_STANDIN(proc, name)                                      \
    int proc(const FrameMsgHdr &hdr, void *msg, void *out) {            \
        return UiStandinPanelProc(hdr, msg, out, name);                 \
    }

// Each line expands to a complete function definition, so it takes no semicolon. The names must
// match the declarations in the header.
GM_HUD_STANDIN(GmHudCompassProc, "Compass")
GM_HUD_STANDIN(GmHudClockProc, "StClock")
GM_HUD_STANDIN(GmHudDistrictProc, "District")
GM_HUD_STANDIN(GmHudDownloadStatusProc, "DnStat")
GM_HUD_STANDIN(GmHudObserveAutoProc, "ObserveAuto")
GM_HUD_STANDIN(GmHudObservedPartiesProc, "ObservedPartiesHud")
GM_HUD_STANDIN(GmHudTradeButtonProc, "BtnTrade")
GM_HUD_STANDIN(GmHudPerfProc, "Perf")

#undef GM_HUD_STANDIN

int GmHudOverlayProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Creation is not finished here: after the mouse flags are set, the message still goes on to
    // the panel procedure below.
    if (hdr.msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    return UiStandinPanelProc(hdr, msg, out, "Overlay");
}

int GmHudPartySpawnedProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "PartySpawned");
}

// The view is not used; the cast keeps the compiler from warning about it.
void GmMatchCreate(FrameId view) {
    (void)view;
    CallTraceNote("GmMatchCreate");
}
