// The blurb box: the character client's blurb lines (short notices the
// server sends) as a bulleted list in a tooltip panel, shown for 21
// seconds. It is the one item of the game view's "Blurb" frame queue, which
// decides when it may show; a line that starts a new blurb clears the
// earlier ones. A double click or its close box dismisses it at once.
#pragma once

#include "engine/frame/framemsg.h"

// The box's children and a line's.
enum : i32 {
    GM_BLURB_CHILD_LIST = 0,
    GM_BLURB_LINE_CHILD_TEXT = 0,
    GM_BLURB_LINE_CHILD_BULLET = 1,
};
// Line flags from the server.
enum : u32 {
    GM_BLURB_LINE_HEADING = 0x1,
    GM_BLURB_LINE_NEW_BLURB = 0x2,
};
// The box's own flags: the next line starts a new blurb; a sound is due
// when the box next shows.
enum : u32 {
    GM_BLURB_FLAG_NEW_BLURB = 0x1,
    GM_BLURB_FLAG_SOUND = 0x2,
};
// A line's own message: its bullet shown (value 1) or hidden (0).
constexpr u32 GM_BLURB_LINE_MSG_BULLET = 70;
// The box's timers: shown, then faded out.
constexpr u32 GM_BLURB_TIMER_SHOWN = 0, GM_BLURB_TIMER_FADED = 1;
constexpr float GM_BLURB_SHOWN_SECONDS = 21.0f;
constexpr float GM_BLURB_FADE_SECONDS = 1.0f;
// The sound of a box that shows with new lines.
constexpr u32 GM_BLURB_SOUND_FILE = 144773;
// The widest the list is laid out.
constexpr float GM_BLURB_WIDTH_MAX = 500.0f;
// The most lines one box holds; beyond, the oldest goes.
constexpr u32 GM_BLURB_LINES_MAX = 64;

// The box, the item procedure of the "Blurb" queue (no create parameter).
int GmBlurbProc(const FrameMsgHdr &hdr, void *msg, void *out);
// One line of the list; its create parameter is a GmBlurbLine.
int GmBlurbLineProc(const FrameMsgHdr &hdr, void *msg, void *out);
struct GmBlurbLine {
    const char16_t *text; // coded
    u32 flags;            // GM_BLURB_LINE_*
};

