// Screen labels: a large centred title with a second line under it that
// fades in, stays and fades out. The game view shows the map's name with
// one when the player arrives; server notices and the cinematic's captions
// ask for others. One label shows at a time: a new one fades out the rest.
//
// Every label lives in one list sorted by frame id, from its creation to
// its destruction. Everything runs on the client's event thread.
#pragma once

#include "engine/frame/framemsg.h"

// A label as its callers ask for it: the texts are coded (null or empty
// for none); `emphasis` nonzero draws a non-empty sub-text in the larger
// text style; `seconds` is how long it stays before it fades (4 when not
// positive); `colour` is ARGB for both texts (alpha 0: the text styles'
// own colours).
struct GmLabel {
    const char16_t *text;
    const char16_t *subText;
    u32 emphasis;
    float seconds;
    u32 colour;
};

// The children of a label frame.
enum : i32 {
    GM_LABEL_CHILD_TEXT = 0,
    GM_LABEL_CHILD_SUB_TEXT = 1,
};
// The label's timers: the text fades in, then the sub-text, then the whole
// label fades out and goes.
enum : u32 {
    GM_LABEL_TIMER_TEXT = 0,
    GM_LABEL_TIMER_SUB_TEXT = 1,
    GM_LABEL_TIMER_FADE_OUT = 2,
};
// How a label of GmLabelShow fades, and how long the cleared ones take to go.
constexpr float GM_LABEL_FADE_SECONDS = 2.0f;
constexpr float GM_LABEL_DEFAULT_SECONDS = 4.0f;
constexpr float GM_LABEL_CLEAR_SECONDS = 1.0f;
// The sub-text shows this long after the text begins to fade in.
constexpr float GM_LABEL_SUB_TEXT_DELAY = 1.0f;
// The gap between text and sub-text.
constexpr float GM_LABEL_GAP = 12.0f;
// The text styles: the title's, and the sub-text's plain and emphasised.
constexpr u32 GM_LABEL_TEXT_STYLE = 10;
constexpr u32 GM_LABEL_SUB_TEXT_STYLE = 9;
constexpr u32 GM_LABEL_SUB_TEXT_STYLE_EMPHASIS = 8;

// The map-name label: it waits this long, stays, and fades this long.
constexpr float GM_LABEL_MAP_NAME_DELAY = 3.0f;
constexpr float GM_LABEL_MAP_NAME_SECONDS = 6.0f;
// The map that never names itself.
constexpr u32 GM_LABEL_MAP_UNNAMED = 646;

// Fades every label out and shows a new one as a child of `parent` with
// the code, at once.
void GmLabelShow(FrameId parent, i32 code, const GmLabel &label);
// Fades every label out and names the current map over `parent` (the game
// view): the map's name from the mission table with a sub-text telling its
// kind, for an outpost, or any map of the display types that always show
// one. Nothing for other maps, and for a map the table does not hold.
void GmLabelShowMapName(FrameId parent);
// Every label fades out over a second and goes.
void GmLabelClear();

// The label frame's procedure; its create parameter is a GmLabelRecord.
int GmLabelProc(const FrameMsgHdr &hdr, void *msg, void *out);
struct GmLabelRecord {
    const char16_t *text;
    const char16_t *subText;
    u32 subTextStyle;
    u32 colour;
    float delay;          // seconds before the text fades in
    float fadeOutSeconds; // seconds from then until the label fades out
    float fadeSeconds;    // each fade's length
};
// The times a label frame keeps in its class slot, in whole seconds (the
// nearest, at most 0xFFFF): the fade-out time in the upper 16 bits, the
// fade time in the lower.
u32 GmLabelPackTimes(float fadeOutSeconds, float fadeSeconds);

// --- Tests only ----------------------------------------------------------------------
// The labels that exist, oldest first (by frame id).
u32 GmLabelTestCount();
FrameId GmLabelTestGet(u32 index);
