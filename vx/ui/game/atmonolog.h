// Speech bubbles over agents: what an agent says, shown in a bubble picture
// stretched around the text with a tail pointing down at the agent. The
// decoded text is prepared for show (links reduced to their visible part,
// paragraph tags removed, the chat filter applied, long texts shortened);
// the bubble stays for the given time or for one that grows with the text's
// length, then fades out over a second. Bubbles are avoiding texts.
#pragma once

#include "base/rtl/array.h"
#include "vx/ui/game/atbase.h"

// The bubble art's archive file id.
constexpr u32 AT_MONOLOG_BUBBLE_FILE = 144538;
// A shortened text: longer than AT_MONOLOG_SHORTEN_ABOVE characters keeps
// its first AT_MONOLOG_SHORTEN_KEEP and gains "...".
constexpr u32 AT_MONOLOG_SHORTEN_ABOVE = 31;
constexpr u32 AT_MONOLOG_SHORTEN_KEEP = 28;
// Seconds of the bubble's fade-out.
constexpr float AT_MONOLOG_FADE_SECONDS = 1.0f;

// The chat filter a bubble's text goes through: rewrites the `count`
// characters of `text` in place for the filter `level` and returns the new
// count, never more than `count`. Without one the text is shown unfiltered.
typedef u32 (*AtChatFilter)(char16_t *text, u32 count, u32 level);
void AtMonologSetChatFilter(AtChatFilter filter);

// The text of a bubble from the decoded `text` of `count` characters:
// links "[name;data]" (both parts non-empty) become "[name]" (the scan for
// links stops at the first bracket that starts no such link), paragraph tags
// "<p>" go, the chat filter of `level` applies, and with `shorten` a text
// longer than AT_MONOLOG_SHORTEN_ABOVE characters is cut and gets "...".
// The result is never longer than the text.
void AtMonologPrepare(const char16_t *text, u32 count, bool shorten, u32 level, CArray<char16_t> *out);

// Where the bubble's tail lies, from the left edge of the text rectangle
// x0..x1: above the anchor (`anchorX`, relative to the frame's left edge,
// limited to 0..frameWidth), at least 4 units in from the left edge and 12
// from the right.
float AtMonologTailX(float anchorX, float frameWidth, float x0, float x1);

// The bubble's 6 x 4 grid of vertices (x, y, u, v), rows from the top, for
// the text rectangle (x0, y0 bottom, x1, y1 top) and the tail at `tail`.
struct AtBubbleVertex {
    float x, y, u, v;
};
constexpr u32 AT_BUBBLE_COLUMNS = 6;
constexpr u32 AT_BUBBLE_ROWS = 4;
void AtMonologBubbleGrid(const MathRect &rect, float tail, AtBubbleVertex vertices[AT_BUBBLE_COLUMNS * AT_BUBBLE_ROWS]);

class AtMonolog : public AtAvoid {
public:
    // A bubble over `agent`; `displayMs` 0 shows it for a time by its text's
    // length; `shorten` cuts long texts.
    AtMonolog(u32 agent, FrameId frame, u32 displayMs, bool shorten);

    // The text decoded: kept as the original, prepared with the player's
    // filter level, the display time started (when none was given), shown.
    void OnDecoded(const char16_t *text, u32 count, u32 level);
    // The chat filter level changed: the text again from the original.
    void OnFilterLevel(u32 level);
    // Hidden until its text is there.
    bool UpdatePlacement() override;

    bool m_decoded = false;

    // Seconds the bubble stays before its fade (the display time given, or
    // the one started when the text came).
    float m_displaySeconds = 0;
    CArray<char16_t> m_text{128};
    CArray<char16_t> m_original{128};
};

// The create record of a speech bubble frame.
struct AtMonologCreate {
    u32 agent;
    const char16_t *text; // coded text
    u32 displayMs;        // 0: by the text's length
    u32 shorten;
};
// The bubble frame's procedure (create parameter: AtMonologCreate).
int AtMonologProc(const FrameMsgHdr &hdr, void *msg, void *out);
