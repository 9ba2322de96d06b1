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
int GmHudCompassProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudClockProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudDistrictProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudDownloadStatusProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudObserveAutoProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudObservedPartiesProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmHudTradeButtonProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The colour flash over the whole game view (its child 9): a labelled box
// that lets the mouse through while it fades.
int GmHudOverlayProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The performance readout the -perf switch adds (child 7).
int GmHudPerfProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The spawned observer party frames, until built.
int GmHudPartySpawnedProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The match display over the game view, until it is built: it notes its
// call in the call trace.
void GmMatchCreate(FrameId view);
