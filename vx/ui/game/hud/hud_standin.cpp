// Stand-ins of the heads-up display's controls (see hud_standin.h).
#include "vx/ui/game/hud/hud_standin.h"

#include "engine/frame/framedispatch.h"
#include "base/rtl/calltrace.h"
#include "engine/frame/framemouse.h"
#include "vx/ui/uistandin.h"

namespace {

// The portrait's size.
constexpr float DOLL_SIZE = 32.0f;

u32 s_mapNameShown;
u32 s_labelsShown;
u32 s_lastLabelColour;

} // namespace

int GmAgentDollProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_MEASURE) {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = DOLL_SIZE;
        measure.size[1] = DOLL_SIZE;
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

GM_HUD_STANDIN(GmHudBundleProc, "Bundle")
GM_HUD_STANDIN(GmHudCompassProc, "Compass")
GM_HUD_STANDIN(GmHudDamageMonitorProc, "DamageMonitor")
GM_HUD_STANDIN(GmHudClockProc, "StClock")
GM_HUD_STANDIN(GmHudEffectsProc, "Effects")
GM_HUD_STANDIN(GmHudDistrictProc, "District")
GM_HUD_STANDIN(GmHudDownloadStatusProc, "DnStat")
GM_HUD_STANDIN(GmHudLevelProgressProc, "LevelProgress")
GM_HUD_STANDIN(GmHudMissionProgressProc, "MissionProgress")
GM_HUD_STANDIN(GmHudMissionStatusProc, "MissionStatus")
GM_HUD_STANDIN(GmHudObserveAutoProc, "ObserveAuto")
GM_HUD_STANDIN(GmHudObservedPartiesProc, "ObservedPartiesHud")
GM_HUD_STANDIN(GmHudBlurbProc, "Blurb")
GM_HUD_STANDIN(GmHudNotifyTextProc, "NotifyText")
GM_HUD_STANDIN(GmHudSkillMonitorProc, "SkillMonitor")
GM_HUD_STANDIN(GmHudSkillUpkeepProc, "SkillUpkeep")
GM_HUD_STANDIN(GmHudSkillWarmupProc, "SkillWarmup")
GM_HUD_STANDIN(GmHudStartMenuBarProc, "StartMenuBar")
GM_HUD_STANDIN(GmHudTradeButtonProc, "BtnTrade")
GM_HUD_STANDIN(GmHudWeaponBarProc, "WeaponBar")
GM_HUD_STANDIN(GmHudPerfProc, "Perf")

#undef GM_HUD_STANDIN

int GmHudLetterboxProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    return FrameCallBaseProc(hdr, msg, out);
}

int GmHudOverlayProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    return UiStandinPanelProc(hdr, msg, out, "Overlay");
}

int GmHudPartySpawnedProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiStandinPanelProc(hdr, msg, out, "PartySpawned");
}

void GmLabelShowMapName(FrameId view) {
    (void)view;
    ++s_mapNameShown;
    CallTraceNote("GmLabelShowMapName");
}

void GmMatchCreate(FrameId view) {
    (void)view;
    CallTraceNote("GmMatchCreate");
}

u32 GmLabelGetMapNameShown() {
    return s_mapNameShown;
}

void GmLabelShow(FrameId parent, i32 code, const GmLabel &label) {
    (void)parent;
    (void)code;
    ++s_labelsShown;
    s_lastLabelColour = label.colour;
    CallTraceNote("GmLabelShow");
}

u32 GmLabelGetShown() {
    return s_labelsShown;
}

u32 GmLabelGetLastColour() {
    return s_lastLabelColour;
}
