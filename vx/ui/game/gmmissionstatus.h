// The mission status at the top of the heads-up display ("MissionStatus"):
// up to three status lines over the match's score box. Line 1 carries the
// party's redirect message or, for a member of a locked party, the name of
// the leader; line 2 the waiting message of the tournament the party is in
// line for; line 3 the game clock. A line shows its text, a clock (a
// countdown, a count up or the game clock) and up to three buttons. The
// score box shows only while neither line 1 nor line 2 does.
//
// The game view makes the HUD frame a placement container and adds the
// panel (GmMissionStatusProc) as its item.
//
// Server data reaches the panel through the mission and party clients; a
// line record with clock seconds but no timer is logged once and ignored.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Messages of the party formation and automated tournament windows: a
// mission chosen from a line ({extra}), the tournament window asked for
// ({extra}), the question whether that window is busy (u32 out, 0 when
// nobody answers) and its answer (0 or 1 as the value).
enum : u32 {
    UI_MSG_MISSION_CHOSEN = 0x100000A2,
    UI_MSG_QUERY_AUTO_TOURN_BUSY = 0x10000186,
    UI_MSG_AUTO_TOURN_BUSY = 0x10000188,
};

// The panel's children by control code.
enum : i32 {
    GM_MISSION_STATUS_SCORE = 0,
    GM_MISSION_STATUS_REDIRECT = 1,
    GM_MISSION_STATUS_WAIT = 2,
    GM_MISSION_STATUS_CLOCK = 3,
};
// A line's children by control code.
enum : i32 {
    GM_MISSION_LINE_BUTTON_CHOOSE = 0,
    GM_MISSION_LINE_BUTTON_LEAVE = 1,
    GM_MISSION_LINE_BUTTON_TOURN = 2,
    GM_MISSION_LINE_CLOCK = 3,
    GM_MISSION_LINE_TEXT = 4,
};
// Line flags.
enum : u32 {
    GM_MISSION_LINE_RED = 0x01,        // with GM_MISSION_LINE_TIP: a red panel
    GM_MISSION_LINE_CHOOSE = 0x02,     // button 0
    GM_MISSION_LINE_FLASH = 0x04,      // button 0 flashes (the countdown's last 30 s)
    GM_MISSION_LINE_LEAVE = 0x08,      // button 1
    GM_MISSION_LINE_TIP = 0x10,        // drawn as a tooltip panel
    GM_MISSION_LINE_LEADER = 0x20,     // the leader's line
    GM_MISSION_LINE_TOURN = 0x40,      // button 2
};
// Timer types.
enum : u32 {
    TIMER_TYPE_NONE = 0,
    TIMER_TYPE_COUNTDOWN = 1,
    TIMER_TYPE_COUNT_UP = 2,
    TIMER_TYPE_GAME_CLOCK = 3,
    TIMER_TYPES = 4,
};
enum : u32 {
    GM_MISSION_STATUS_MSG_LEADER = 70, // panel: the party's lock (value)
    GM_MISSION_LINE_MSG_SET = 70,      // line: const GmMissionLineRecord *
    // Tests: a line's state as a GmMissionLineState out.
    GM_MISSION_LINE_MSG_GET_STATE = 0x7FFFFF50,
};
// A countdown's button 0 flashes from this many seconds on.
constexpr u32 GM_MISSION_LINE_FLASH_SECONDS = 30;
// How often a line's clock is brought up to date, seconds.
constexpr float GM_MISSION_LINE_CLOCK_PERIOD = 0.25f;

struct GmMissionLineRecord {
    u32 clockSeconds; // a countdown's start
    u32 zero;
    u32 flags;
    const char16_t *text; // coded, or null
    u32 timerType;
    u32 extra; // passed on by button 0 and button 2
};
struct GmMissionLineState {
    u32 flags;
    u32 timerType;
    u32 seconds; // the whole seconds shown
    u32 extra;
};

int GmMissionStatusProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmMissionStatusLineProc(const FrameMsgHdr &hdr, void *msg, void *out);
