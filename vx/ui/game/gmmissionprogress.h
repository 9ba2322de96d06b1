// The mission progress display of the heads-up display ("MissionProgress"):
// one entry per progress meter the mission client holds, each a bar in the
// meter's colours with, while the bars run across, the meter's name above
// it, and the meter's description as its tooltip. Entries fade in as meters
// come and fade out before they go; they stack away from the screen edges
// nearest the display. Between the server's updates a bar moves on by the
// meter's rate; on the map MISSION_PROGRESS_EASED_MAP it eases towards each
// new value instead.
//
// A meter without a name is server data the display cannot show: logged
// once and left out.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

enum : i32 {
    GM_MISSION_PROGRESS_ENTRY_BAR = 0,
    GM_MISSION_PROGRESS_ENTRY_TEXT = 1,
    GM_MISSION_PROGRESS_BAR_CONTROL = 0,
};
enum : u32 {
    // An entry's or a bar's orientation (below) as the value.
    GM_MISSION_PROGRESS_MSG_ORIENTATION = 70,
    // Tests: a bar's state as a GmMissionProgressBarState out.
    GM_MISSION_PROGRESS_MSG_GET_BAR = 0x7FFFFF40,
};
enum : u32 {
    MISSION_PROGRESS_HORIZONTAL = 0,
    MISSION_PROGRESS_VERTICAL = 1,
    MISSION_PROGRESS_ORIENTATIONS = 2,
};
// The map whose bars ease towards each value.
constexpr u32 MISSION_PROGRESS_EASED_MAP = 467;
// The bars' range: units of 1/2048 of their length.
constexpr u32 MISSION_PROGRESS_RANGE = 2048;
constexpr float MISSION_PROGRESS_FADE_IN = 0.2f, MISSION_PROGRESS_FADE_OUT = 0.4f;
// The bars' least length and their thickness.
constexpr float MISSION_PROGRESS_BAR_LENGTH = 150.0f, MISSION_PROGRESS_BAR_THICKNESS = 16.0f;

struct GmMissionProgressBarState {
    u32 orientation;
    float value; // the eased value, fraction
    float target;
    float velocity;
};

int GmMissionProgressProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmMissionProgressEntryProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmMissionProgressBarProc(const FrameMsgHdr &hdr, void *msg, void *out);

// One step of the eased bar's critically damped follow of its target over
// `seconds` (smoothing time 0.5 s).
void GmMissionProgressEase(float *value, float *velocity, float target, float seconds);
