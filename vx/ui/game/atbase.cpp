// Texts over agents: projection, placement and the avoid pass.
#include "vx/ui/game/atbase.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framemouse.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtrans.h"
#include "vx/ui/game/atname.h"
#include "vx/agentview/agentview.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewinput.h"

namespace {

// Heights over the agent's head where a text's anchor sits (world z grows
// downward).
constexpr float HEAD_CLEARANCE = 12.0f;
// Added to z when neither height flag is set, so the anchor then sits 2 units from the agent's
// position in the direction of growing z.
constexpr float FEET_LIFT = 2.0f;
// The camera's far plane and up direction (world z grows downward).
constexpr float AT_VIEW_FAR = 40000.0f;
const MathVec3 AT_VIEW_UP = {0, 0, -1.0f};
// Room around a measured text.
constexpr float MEASURE_PAD = 3.0f;
// The view's edges a text keeps away from.
constexpr float VIEW_EDGE = 1.0f;

// All avoiding texts in the order they were made.
AtAvoid *s_allHead;
AtAvoid *s_allTail;
u32 s_avoidCount;
// The two sorted-list heads used in turn, one per frame.
AtAvoid *s_sortedHeads[2];
// Index of the list that belongs to the latest update; AtAvoidUpdate flips it between 0 and 1.
u32 s_sortedIndex;
// Makes a repeated AtInit return without touching the lists. AtShutdown leaves it set; the lists
// are empty by then, because each destructor unlinks its text.
bool s_initialized;
// The boxes behind texts: black, see-through (the darker one less so),
// made at the first paint and given back at the shut-down.
constexpr u32 BOX_COLOURS[2] = {0x40000000, 0x80000000};
constexpr u32 BOX_MATERIAL_FLAGS = 0x3E0;
HGrMaterial s_backgroundMaterial[2];

// A text does not record which of the two lists holds it. Without a predecessor it must be the
// head of one of them, so both heads are compared. That lets AtAvoidUpdate take a text out of the
// previous list while the current one is being built.
void SortUnlink(AtAvoid *text) {
    if (!text->m_sorted)
        return;
    if (text->m_sortPrev)
        text->m_sortPrev->m_sortNext = text->m_sortNext;
    else
        for (AtAvoid *&head : s_sortedHeads)
            if (head == text)
                head = text->m_sortNext;
    if (text->m_sortNext)
        text->m_sortNext->m_sortPrev = text->m_sortPrev;
    text->m_sortPrev = text->m_sortNext = nullptr;
    text->m_sorted = false;
}

float Centre(const AtAvoid *text) {
    return (text->m_rect.y0 + text->m_rect.y1) / 2;
}

// Into the current sorted list before the first text whose centre is
// greater: equal centres keep the order of insertion.
void SortInsert(AtAvoid *text) {
    // The same link fields serve both lists, so a text can be in only one at a time and has to
    // leave the old one before it is linked here. Its m_rect must already be placed, since the
    // centre is computed from it.
    SortUnlink(text);
    AtAvoid *&head = s_sortedHeads[s_sortedIndex];
    AtAvoid *prev = nullptr;
    AtAvoid *next = head;
    while (next && Centre(next) <= Centre(text)) {
        prev = next;
        next = next->m_sortNext;
    }
    text->m_sortPrev = prev;
    text->m_sortNext = next;
    if (prev)
        prev->m_sortNext = text;
    else
        head = text;
    if (next)
        next->m_sortPrev = text;
    text->m_sorted = true;
}

// Each text, lowest first, moves up above every lower one it overlaps; a
// move means looking at the lower ones again. Texts only move up, so the
// walk ends.
void Resolve(AtAvoid *head) {
    // Up is growing y. With a lower box at y 0 to 10 and a text at 6 to 16, the move is 10 - 6 = 4
    // and the text ends at 10 to 20. The lowest text has no predecessor and stays where it was
    // placed. The list is not sorted again after a move.
    for (AtAvoid *text = head; text; text = text->m_sortNext) {
        for (AtAvoid *lower = text->m_sortPrev; lower;) {
            if (AtRectsOverlap(lower->m_rect, text->m_rect)) {
                text->MoveUp(lower->m_rect.y1 - text->m_rect.y0);
                lower = text->m_sortPrev;
            } else {
                lower = lower->m_sortPrev;
            }
        }
        // The frame is positioned once per text, after its last move.
        text->ApplyPosition();
    }
}

} // namespace

// Valid codes run from base to base + AT_CODE_RANGE - 1. On failure the output is not written, so
// the caller must check the result.
bool AtChildCode(i32 base, u32 id, i32 *code) {
    if (id >= AT_CODE_RANGE) {
        LOG_MSG_ONCE(2, "Texts over agents: agent id %u is beyond the child codes of kind 0x%x; no text over it",
                     id, (u32)base);
        return false;
    }
    *code = base + (i32)id;
    return true;
}

// Replaces a world point by its clip-space coordinates. The camera comes from a broadcast whose
// receiver fills the locals through the query's pointers. If nobody answers, eye keeps its
// infinite start value and the function returns false with the point unchanged.
bool AtViewPoint(MathVec3 *point) {
    MathVec3 eye = {INFINITY, INFINITY, INFINITY}, lookAt = {0, 0, 0};
    float fov = 0;
    GmCameraQuery query = {&eye, &fov, &lookAt};
    FrameBroadcast(UI_MSG_CAMERA_QUERY, &query, nullptr);
    // Written as a negated comparison so that a NaN field of view is rejected along with zero and
    // negative ones.
    if (!std::isfinite(eye.x) || !(fov > 0))
        return false;
    // The camera matrices are needed for one point only; the pushes here and the pops below leave
    // the device's transforms as they were. The early return above comes before the pushes, so it
    // has nothing to pop.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveDevice(GR_TRANSFORM_PROJECTION, fov, AT_VIEW_FAR, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, AT_VIEW_UP);
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, point);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, false, 1, point);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    return true;
}

// The comparisons are strict, so boxes that merely touch do not overlap. Resolve depends on this:
// it moves a text until its lower edge meets the upper edge of the other.
bool AtRectsOverlap(const MathRect &a, const MathRect &b) {
    return MathMax(a.x0, b.x0) < MathMin(a.x1, b.x1) && MathMax(a.y0, b.y0) < MathMin(a.y1, b.y1);
}

// Divides by depth and accepts -1 to 1 on both axes, edges included. Clip (2, -1, 4) gives (0.5,
// -0.25); (5, 0, 4) gives x = 1.25 and is refused. Points at or behind the eye are refused before
// the division. The output is written only on success.
bool AtProjectClip(const MathVec3 &clip, MathVec2 *normalized) {
    if (clip.z < 0 || clip.z == 0)
        return false;
    const float x = clip.x / clip.z;
    const float y = clip.y / clip.z;
    if (x < -1 || x > 1 || y < -1 || y > 1)
        return false;
    *normalized = {x, y};
    return true;
}

void AtPlaceRect(const MathVec2 &anchor, const MathVec2 &offset, const MathVec2 &size, float viewWidth,
                 MathRect *rect) {
    const float cx = anchor.x + offset.x;
    const float cy = anchor.y + offset.y;
    rect->x0 = cx - size.x / 2;
    rect->x1 = cx + size.x / 2;
    rect->y0 = cy - size.y / 2;
    rect->y1 = cy + size.y / 2;
    // Only x is kept inside the view. A box from -10 to 30 is shifted by 11 to 1 to 41. The right
    // edge is tested first, so a text wider than the view is aligned to the right edge.
    float dx = 0;
    if (rect->x1 > viewWidth - VIEW_EDGE)
        dx = viewWidth - VIEW_EDGE - rect->x1;
    else if (rect->x0 < VIEW_EDGE)
        dx = VIEW_EDGE - rect->x0;
    rect->x0 += dx;
    rect->x1 += dx;
}

AtBase::AtBase(u32 agent, FrameId frame) : m_agent(agent), m_frame(frame) {}

AtBase::~AtBase() = default;

// The hidden flag remembers the last state, so FrameShow is called only on a change. While hidden,
// the anchor keeps its last value.
void AtBase::SetProjected(bool visible, const MathVec2 &normalized) {
    if (!visible) {
        if (!(m_flags & AT_FLAG_HIDDEN) && m_frame)
            FrameShow(m_frame, 0);
        m_flags |= AT_FLAG_HIDDEN;
        return;
    }
    if (m_flags & AT_FLAG_HIDDEN) {
        m_flags &= ~AT_FLAG_HIDDEN;
        if (m_frame)
            FrameShow(m_frame, 1);
    }
    if (m_frame)
        FrameMapNormalizedPoint(&m_anchor, FrameGetParent(m_frame), normalized);
}

// An agent that is gone, a missing camera and a point outside the view all end the same way: the
// text is hidden and false is returned. The agent is validated before its position and height are
// read.
bool AtBase::Project() {
    if (!AvValidate(m_agent)) {
        SetProjected(false, {0, 0});
        return false;
    }
    MathVec3 point;
    AvGetPosition(&point, m_agent);
    const float height = AvGetHeight(m_agent);
    // With height 80 the anchor rises by 80 + 12 = 92 above the head, or by 60 + 12 = 72 at three
    // quarters. If both flags are set, the first one wins.
    if (m_flags & AT_FLAG_ABOVE_HEAD)
        point.z -= height + HEAD_CLEARANCE;
    else if (m_flags & AT_FLAG_THREE_QUARTERS)
        point.z -= height * 0.75f + HEAD_CLEARANCE;
    else
        point.z += FEET_LIFT;
    if (!AtViewPoint(&point)) {
        SetProjected(false, {0, 0});
        return false;
    }
    MathVec2 normalized = {0, 0};
    const bool visible = AtProjectClip(point, &normalized);
    SetProjected(visible, normalized);
    return visible;
}

// m_rect covers only the centred line, and the overlap tests use it; m_position and m_size cover
// the whole frame. With y0 = 100, a line height of 20 and 12 below, the frame starts at y 88 and
// is 32 high.
void AtBase::Place(const MathVec2 &size, float below, float viewWidth) {
    AtPlaceRect(m_anchor, m_offset, size, viewWidth, &m_rect);
    m_position = {m_rect.x0, m_rect.y0 - below};
    m_size = {size.x, size.y + below};
}

// Box and frame position move by the same amount, which keeps the part below the line attached to
// it.
void AtBase::MoveUp(float dy) {
    m_rect.y0 += dy;
    m_rect.y1 += dy;
    m_position.y += dy;
}

// Only the frame's position is rounded to whole units; m_rect keeps its fractions for the overlap
// tests.
void AtBase::ApplyPosition() {
    if (m_frame)
        FrameSetRect(m_frame, {std::round(m_position.x), std::round(m_position.y)}, m_size);
}

float AtBase::ViewWidth() const {
    if (!m_frame)
        return 0;
    MathVec2 pos, size, parentSize;
    u32 anchor;
    FrameGetRects(m_frame, &pos, &size, &parentSize, &anchor);
    return parentSize.x;
}

bool AtBase::UpdatePlacement() {
    if (!Project())
        return false;
    // Child 0 (the name or the text) stays centred on the anchor; the rest
    // of the frame extends below it.
    const FrameId line = FrameGetChild(m_frame, 0);
    MathVec2 size;
    FrameMeasureUnconstrained(&size, line ? line : m_frame);
    size = {size.x + MEASURE_PAD, size.y + MEASURE_PAD};
    float below = 0;
    if (line) {
        MathVec2 whole;
        FrameMeasureUnconstrained(&whole, m_frame);
        // The pad is in both heights and cancels out: a whole frame of 30 and a line of 12 give 33
        // - 15 = 18.
        below = (whole.y + MEASURE_PAD) - size.y;
    }
    Place(size, below, ViewWidth());
    return true;
}

// New texts go to the end of the list, and AtAvoidUpdate walks it from the front, so of two texts
// with equal centres the older one stays lower. The text enters a sorted list at the next update.
AtAvoid::AtAvoid(u32 agent, FrameId frame) : AtBase(agent, frame) {
    m_allPrev = s_allTail;
    if (s_allTail)
        s_allTail->m_allNext = this;
    else
        s_allHead = this;
    s_allTail = this;
    ++s_avoidCount;
}

// The text may still be in a sorted list from the last update, so it has to leave that one as well
// as the list of all texts.
AtAvoid::~AtAvoid() {
    ASSERT(s_avoidCount);
    --s_avoidCount;
    SortUnlink(this);
    if (m_allPrev)
        m_allPrev->m_allNext = m_allNext;
    else
        s_allHead = m_allNext;
    if (m_allNext)
        m_allNext->m_allPrev = m_allPrev;
    else
        s_allTail = m_allPrev;
}

void AtInit() {
    ASSERT(!s_avoidCount);
    if (s_initialized)
        return;
    s_initialized = true;
    s_allHead = s_allTail = nullptr;
    s_sortedHeads[0] = s_sortedHeads[1] = nullptr;
    s_sortedIndex = 0;
}

void AtShutdown() {
    // The destructor moves s_allHead on to the next text, which is what ends this loop.
    while (s_allHead)
        delete s_allHead;
    AtPartyReleaseIcons();
    for (HGrMaterial &material : s_backgroundMaterial) {
        if (material)
            GrMaterialRelease(material);
        // Cleared so that AtBaseAddBox would build the material again rather than use a released
        // one.
        material = nullptr;
    }
}

// If the material cannot be built, no box is added and the next paint tries again.
void AtBaseAddBox(FrameId frame, const float rect[4], bool dark) {
    HGrMaterial &material = s_backgroundMaterial[dark ? 1 : 0];
    if (!material)
        material = GrBuildColorMaterialEx(BOX_COLOURS[dark ? 1 : 0], BOX_MATERIAL_FLAGS, 0);
    if (material)
        FrameAddTexture(frame, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, FRAME_LAYER_BACKGROUND, nullptr);
}

// One pass per frame: switch to the other list, project and place each text, insert the visible
// ones by height, then push overlapping ones apart and position their frames.
void AtAvoidUpdate() {
    CallTraceNote("AtAvoidUpdate");
    s_sortedIndex ^= 1;
    // The list switched to is empty because the previous update took every text out of it, either
    // into the other list or out of both. Skipping a text in the loop below would break this.
    ASSERT(!s_sortedHeads[s_sortedIndex]);
    for (AtAvoid *text = s_allHead; text; text = text->m_allNext) {
        if (!text->UpdatePlacement() || (text->m_flags & AT_FLAG_HIDDEN))
            SortUnlink(text);
        else
            SortInsert(text);
    }
    Resolve(s_sortedHeads[s_sortedIndex]);
}

u32 AtAvoidGetCount() {
    return s_avoidCount;
}

// The lowest text of the last update, with the others behind it through m_sortNext. The order is
// that of the centres before Resolve moved anything.
AtAvoid *AtAvoidGetSorted() {
    return s_sortedHeads[s_sortedIndex];
}

int AtBaseProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    AtBase *text = AtGetText(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (text && (text->m_flags & AT_FLAG_MOUSE) && mouse.button == 0 && AvValidate(text->m_agent)) {
            UiMsgGameSelect click = {UiMsgGameSelect::FLAG_DUE_TO_CLICK, text->m_agent};
            if (mouse.modifiers & 1)
                click.flags |= UiMsgGameSelect::FLAG_DBL_CLICK;
            FrameBroadcast(UI_MSG_GAME_SELECT_AGENT, &click, nullptr);
        }
        // The press is consumed even when no selection was broadcast; the base procedure does not
        // see it.
        return 1;
    }
    case FRAME_MSG_MOUSE_HOVER:
        // The agent under the mouse while it is over the text, none when it
        // leaves (also when the agent's view went meanwhile).
        if (text && (text->m_flags & AT_FLAG_MOUSE)) {
            if (!FrameMsgValue(msg))
                FrameBroadcast(UI_MSG_AT_AGENT_HOVER, nullptr, nullptr);
            else if (AvValidate(text->m_agent))
                FrameBroadcast(UI_MSG_AT_AGENT_HOVER, (void *)(unsigned_ptr)text->m_agent, nullptr);
        }
        break;
    case FRAME_MSG_HIT_TEST_CLIENT:
        // A text that does not react to the mouse lets it through to the
        // game view under it.
        if (!text || !(text->m_flags & AT_FLAG_MOUSE)) {
            *((const FrameMsgHitTest *)msg)->result = FRAME_HIT_NONE;
            return 1;
        }
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        // The box is added only when this paint includes the background layer, and before the base
        // procedure runs.
        if (text && (text->m_flags & AT_FLAG_BACKGROUND) && (paint.layers & (1u << FRAME_LAYER_BACKGROUND)))
            AtBaseAddBox(hdr.frameId, paint.frameRect, text->m_flags & AT_FLAG_DARK);
        break;
    }
    case FRAME_MSG_DESTROY:
        // The frame's slot is cleared before the object is deleted, so that the base procedure
        // called below does not find a dangling pointer there. Nothing after the delete may use
        // text.
        if (hdr.param)
            *hdr.param = 0;
        delete text;
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
