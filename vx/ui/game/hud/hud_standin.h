// Stand-ins of the heads-up display's controls until the display is built:
// each is a labelled panel that notes in the call trace what it is asked
// (vx/ui/uistandin.h).
#pragma once

#include "engine/frame/frame.h"

// The agent doll control: a small portrait of a player's character. Its
// messages: the player id, a pointer to an ARGB colour and an option word.
constexpr u32 GM_AGENT_DOLL_MSG_COLOUR = 71;
constexpr u32 GM_AGENT_DOLL_MSG_OPTIONS = 73;
constexpr u32 GM_AGENT_DOLL_MSG_PLAYER = 74;
int GmAgentDollProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The frames of the heads-up display the game view builds (vx/ui/game/gmview.h),
// one procedure per frame name: each is a labelled box that notes what it
// is sent, until the display's own frames replace them.
int GmHudBundleProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudCompassProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudDamageMonitorProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudClockProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudEffectsProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudDistrictProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudDownloadStatusProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudLevelProgressProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudMissionProgressProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudMissionStatusProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudObserveAutoProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudObservedPartiesProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudBlurbProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudNotifyTextProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudSkillMonitorProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudSkillUpkeepProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudSkillWarmupProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudStartMenuBarProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudTradeButtonProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudWeaponBarProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The cinematic letterbox: an empty frame that lets the mouse through.
int GmHudLetterboxProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The colour flash over the whole game view (its child 9): a labelled box
// that lets the mouse through while it fades.
int GmHudOverlayProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The performance readout the -perf switch adds (child 7).
int GmHudPerfProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The spawned observer party frames, until built.
int GmHudPartySpawnedProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The map-name label over the game view and the match display, until they
// are built: each notes its call in the call trace and counts it.
void GmLabelShowMapName(FrameId view);
// A label over the game view with a text and a second line (coded texts,
// null when empty), the style flag, its seconds (4 when not positive) and
// its colour (ARGB). The stand-in notes the call and keeps the last one.
struct GmLabel {
    const char16_t *text;
    const char16_t *subText;
    u32 subTextStyle;
    float seconds;
    u32 colour;
};
void GmLabelShow(FrameId parent, i32 code, const GmLabel &label);
u32 GmLabelGetShown();
u32 GmLabelGetLastColour();
void GmMatchCreate(FrameId view);
u32 GmLabelGetMapNameShown();
