// Texts over agents: everything the game view draws over the heads of agents
// (names, party icons, speech bubbles, rising numbers) is a small frame, a
// child of the game view, whose object derives from `AtBase`. The base
// projects its agent onto the screen every frame, centres the frame on that
// point plus an offset, keeps it inside the view horizontally and hides it
// while the agent is off screen or gone. Names, party icons and speech
// bubbles are also `AtAvoid` texts: once a frame the avoid pass sorts them by
// height on screen and pushes them apart so that none overlap.
//
// Rectangles are in the game view's units, y growing upward (x0 left,
// y0 bottom, x1 right, y1 top).
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Flags of a text.
constexpr u32 AT_FLAG_BACKGROUND = 0x1;      // draw the translucent box behind the text
constexpr u32 AT_FLAG_DARK = 0x2;            // the darker box
constexpr u32 AT_FLAG_HIDDEN = 0x4;          // not projected this frame
constexpr u32 AT_FLAG_SHORTEN = 0x8;         // speech bubbles: shorten long texts
constexpr u32 AT_FLAG_MOUSE = 0x10;          // clicks select the agent
constexpr u32 AT_FLAG_ABOVE_HEAD = 0x20;     // anchor above the head
constexpr u32 AT_FLAG_THREE_QUARTERS = 0x40; // anchor at three quarters of the height
constexpr u32 AT_FLAG_CLASS = 0x80;          // names: highlighted; speech bubbles: a display time was given

// Child codes of the texts among the game view's children: the kind's base
// plus the agent id (floaters: plus a number from the creating message).
constexpr i32 AT_CODE_FLOAT = 0x1000000;
constexpr i32 AT_CODE_MONOLOG = 0x2000000;
constexpr i32 AT_CODE_NAME = 0x3000000;
constexpr i32 AT_CODE_PARTY = 0x4000000;
constexpr u32 AT_CODE_RANGE = 0x1000000;

// The child code of the text of kind `base` (one of AT_CODE_*) for `id` in
// *code. An id that does not fit the kind's range (a server's agent id of
// AT_CODE_RANGE or more) would collide with another kind's codes: false, the
// text is not made, and a line is logged.
bool AtChildCode(i32 base, u32 id, i32 *code);

// A world point through the game view's camera (asked of the game view):
// x, y and the depth in z, as AtProjectClip takes them; false without a
// camera.
bool AtViewPoint(MathVec3 *point);

// Whether two rectangles overlap: both their x and their y intervals share
// more than an edge.
bool AtRectsOverlap(const MathRect &a, const MathRect &b);

// Where a projected point lies: `clip` is the point after the view and
// projection transforms (x, y and the depth in z). False when it lies behind
// the eye or outside the screen; otherwise the point in -1..1 in *normalized.
bool AtProjectClip(const MathVec3 &clip, MathVec2 *normalized);

// The rectangle of a text of `size` centred on anchor + offset, moved inside
// a view `viewWidth` wide horizontally (its right edge at most at width - 1,
// else its left edge at least at 1); vertical edges are not clamped.
void AtPlaceRect(const MathVec2 &anchor, const MathVec2 &offset, const MathVec2 &size, float viewWidth,
                 MathRect *rect);

class AtBase {
public:
    AtBase(u32 agent, FrameId frame);
    virtual ~AtBase();
    AtBase(const AtBase &) = delete;
    AtBase &operator=(const AtBase &) = delete;

    // Projects the agent, sizes the rectangle from the frame's measure and
    // places it; false (the text hidden) when the agent is off screen or gone.
    virtual bool UpdatePlacement();

    // The agent's head (or feet) point through the game view's camera, as
    // the anchor; false and hidden when the agent
    // has no view or the point is off screen.
    bool Project();
    // Sets the anchor from a point in -1..1 of the game view (shows the
    // frame again when it was hidden), or with `visible` false hides the
    // text (flag AT_FLAG_HIDDEN).
    void SetProjected(bool visible, const MathVec2 &normalized);
    // The rectangle and position from the anchor for a frame of `size` in a
    // view `viewWidth` wide; the position lies `below` units under the
    // rectangle's bottom (the part of the frame that extends under the
    // centred line).
    void Place(const MathVec2 &size, float below, float viewWidth);
    // Moves the rectangle and the position up by `dy`.
    void MoveUp(float dy);
    // The frame to its position (in whole units, so that its text falls on
    // whole pixels) and size.
    void ApplyPosition();

    // The game view's width, from the frame's parent.
    float ViewWidth() const;

    u32 m_agent;
    MathVec2 m_position = {0, 0};
    MathRect m_rect = {0, 0, 0, 0};
    MathVec2 m_anchor = {0, 0};
    u32 m_flags = 0;
    FrameId m_frame;
    MathVec2 m_offset = {0, 0};
    float m_scale = 1.0f;
    // The frame's size at the last placement.
    MathVec2 m_size = {0, 0};
    u32 m_kind = 2;
    u32 m_spare = 0;
};

// A text taking part in overlap avoidance. It joins the set of avoiding
// texts when made and leaves it when destroyed.
class AtAvoid : public AtBase {
public:
    AtAvoid(u32 agent, FrameId frame);
    ~AtAvoid() override;

    // Links in the set of all avoiding texts (in the order they were made)
    // and in the frame's sorted list.
    AtAvoid *m_allPrev = nullptr;
    AtAvoid *m_allNext = nullptr;
    AtAvoid *m_sortPrev = nullptr;
    AtAvoid *m_sortNext = nullptr;
    bool m_sorted = false;
};

// Module start-up and shut-down (the game view's). AtShutdown destroys every
// avoiding text still there.
void AtInit();
void AtShutdown();
// The per-frame pass after the camera's update: every avoiding text is
// placed, the shown ones sorted by the vertical centre of their rectangles
// (equal centres keep the order they were made in) and pushed up, lowest
// first, until none overlaps one below it.
void AtAvoidUpdate();

// The number of avoiding texts alive.
u32 AtAvoidGetCount();

// The procedure every text's frame procedure passes the rest to: the box
// behind the text (flag AT_FLAG_BACKGROUND, darker with AT_FLAG_DARK); with
// AT_FLAG_MOUSE a click selects the agent and hovering names it, without it
// the mouse passes through to the game view; the text object is deleted with
// its frame. The object sits in the class's parameter slot.
int AtBaseProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Adds the box behind a text over `rect` of the frame (the background
// layer), the darker one with `dark`.
void AtBaseAddBox(FrameId frame, const float rect[4], bool dark);
inline AtBase *AtGetText(const FrameMsgHdr &hdr) {
    return hdr.param ? (AtBase *)*hdr.param : nullptr;
}

// UI message the texts raise with the agent under the mouse (its id as the
// value, 0 when the mouse left the text). A click on an agent's text selects
// it with the game view's selection request (UI_MSG_GAME_SELECT_AGENT,
// gmviewinput.h), as a click in the world does; with the modifier held it
// counts as a double click.
constexpr u32 UI_MSG_AT_AGENT_HOVER = 0x10000185;
// The avoiding texts sorted by the last pass, lowest first.
AtAvoid *AtAvoidGetSorted();
