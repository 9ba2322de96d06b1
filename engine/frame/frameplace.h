// Placement of children: the margins tools and the layout items.
//
// A window lays its children out in FRAME_MSG_LAYOUT and reports its size in
// FRAME_MSG_MEASURE with one sequence of calls on a shrinking margins
// rectangle (the part of the client area not yet used): FramePlace moves each
// child, FramePlaceOccupy only adds it to an occupied size. Layout items are
// the declarative alternative: rules that place one child against the owner's
// client area or an earlier placed child, run after each layout of the owner
// and when it is measured.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Placement flags of FramePlace and FramePlaceOccupy, and the edge flags of
// FrameMarginsAdjust.
struct FrameMargins {
    enum : u32 {
        BOTTOM = 0x1,
        CENTER = 0x2, // centred on any axis without another position flag
        LEFT = 0x4,
        RIGHT = 0x8,
        TOP = 0x10,
        FILL_H = 0x20,    // the whole margins width, from x0
        FILL_V = 0x40,    // the whole margins height, from y0
        CONSUME_H = 0x80, // remove the used width from the margins afterwards
        CONSUME_V = 0x100,
        EDGE_FLAGS = BOTTOM | LEFT | RIGHT | TOP,
    };
};

// Optional inputs and outputs of the placement calls.
struct FrameMarginsParams {
    enum : u32 {
        INPUT_WIDTH = 0x1,     // exact width
        INPUT_MAX_WIDTH = 0x2, // measured width, at most the given one
        INPUT_MIN_WIDTH = 0x4, // measured width, at least the given one
        INPUT_HEIGHT = 0x8,
        INPUT_MAX_HEIGHT = 0x10,
        INPUT_MIN_HEIGHT = 0x20,
        INPUT_ILLEGAL_BIT_FIRST = 0x40,
    };
    u32 inputMask;
    float width; // in, per inputMask
    float height;
    float outX; // position given to the child (parent client coordinates)
    float outY;
    float outWidth; // size given to the child
    float outHeight;
};

// Layout item flags.
enum : u32 {
    FRAME_LAYOUT_ABOVE = 0x1,
    FRAME_LAYOUT_RIGHT_OF = 0x2,
    FRAME_LAYOUT_LEFT_OF = 0x4,
    FRAME_LAYOUT_BELOW = 0x8,
    FRAME_LAYOUT_BESIDE_GROUP = 0x10, // beside the sibling anchor's whole row or column group
    FRAME_LAYOUT_SPACED = 0x20,       // one line height of text style 0 between child and sibling
    FRAME_LAYOUT_ALIGN_BOTTOM = 0x40,
    FRAME_LAYOUT_ALIGN_CENTER = 0x80,
    FRAME_LAYOUT_ALIGN_LEFT = 0x100,
    FRAME_LAYOUT_ALIGN_RIGHT = 0x200,
    FRAME_LAYOUT_ALIGN_TOP = 0x400,
    FRAME_LAYOUT_OWNER = 0x800, // placed in the owner's client area, not against a sibling
    FRAME_LAYOUT_FILL_W = 0x10000,
    FRAME_LAYOUT_FILL_H = 0x20000,
    FRAME_LAYOUT_NO_MEASURE_H = 0x40000,
    FRAME_LAYOUT_NO_MEASURE_W = 0x80000,
    FRAME_LAYOUT_SAME_SIZE = 0x100000,
    FRAME_LAYOUT_MAX_SIBLING = 0x200000,
    FRAME_LAYOUT_MIN_SIBLING = 0x400000,
    FRAME_LAYOUT_MAX_SIZE = 0x800000,
    FRAME_LAYOUT_MIN_SIZE = 0x1000000,
    FRAME_LAYOUT_OFFSET = 0x2000000,
    FRAME_LAYOUT_SKIP_HIDDEN = 0x4000000,
};

constexpr u32 FRAME_LAYOUT_ANCHOR_REGIONS = 9;

// The state of one run over a frame's layout items: the available size, the
// nine anchor regions (index 3 x row + column; rows bottom, middle, top;
// columns centre, left, right) and every placed item.
struct FrameLayoutState {
    MathVec2 size;
    MathRect regions[FRAME_LAYOUT_ANCHOR_REGIONS];
    u32 regionItems[FRAME_LAYOUT_ANCHOR_REGIONS]; // items placed in each region
    CArray<u32> anchorFlags;
    CArray<i32> codes;
    CArray<MathRect> rects;
    float lineHeight; // one line of text style 0
};

// One rule of a frame's layout part.
class CFrameLayoutItem {
public:
    CFrameLayoutItem(i32 childCode, u32 flags, i32 siblingKey);
    virtual ~CFrameLayoutItem() = default;
    // Raises `size` to what this item needs beside its sibling (measuring).
    virtual void MeasureContribution(const FrameLayoutState &state, MathVec2 *size) const;
    // Places the item's child; with `placing` off only the state grows.
    virtual void Place(FrameLayoutState *state, u32 ownerId, bool placing);
    virtual bool IsItemOf(i32 childCode) const;

    i32 m_childCode;
    u32 m_flags;
    i32 m_siblingKey; // -1: the item placed just before; else a placed child code
    MathVec2 m_first; // explicit size, minimum size or offset per flags
    MathVec2 m_second; // maximum size with both MAX_SIZE and MIN_SIZE
    i32 m_placedIndex; // this item's entry in the state of the current run; -1 none
};

// The layout part of a frame: its layout items, owned by it.
struct FrameLayoutPart {
    CArray<CFrameLayoutItem *> m_items{64};
};

// --- Margins tools -------------------------------------------------------------------------

// BOTTOM: y0 = min(y0 + amount, y1); LEFT: x0 = min(x0 + amount, x1); RIGHT:
// x1 = max(x1 - amount, x0); TOP: y1 = max(y1 - amount, y0).
void FrameMarginsAdjust(float amount, u32 edgeFlags, MathRect *margins);
// FrameMarginsAdjust, then adds how far each axis's edges moved together to
// the occupied size.
void FrameMarginsConsume(float amount, u32 edgeFlags, MathRect *margins, MathVec2 *occupied);

// The placement computation for a child of measured size `measured` (only
// read where the size is not fixed by flags or params): fills {x, y, w, h}
// and consumes the margins per flags.
void IFramePlaceCompute(u32 flags, MathRect *margins, FrameMarginsParams *params, const MathVec2 &measured,
                        MathRect *placed);
// Whether IFramePlaceCompute needs a measured size for these flags.
bool IFramePlaceNeedsMeasure(u32 flags, const FrameMarginsParams *params);

// Anchor region index of layout item flags.
u32 IFrameLayoutRegionIndex(u32 anchorFlags);
// A fresh state for a client size.
void IFrameLayoutStateInit(FrameLayoutState *state, const MathVec2 &size, float lineHeight);
// Records a placed item and grows its anchor region; returns its index.
u32 IFrameLayoutStateAdd(FrameLayoutState *state, u32 anchorFlags, i32 code, const MathRect &rect);
// The measured size of a finished state: largest row and column needs.
MathVec2 IFrameLayoutStateNeeds(const FrameLayoutState &state);

// --- Frames ------------------------------------------------------------------------------

struct Frame;

// Places a child against the margins (anchored LEFT and BOTTOM) and consumes
// them per flags; `params` may be null.
void FramePlace(FrameId frameId, u32 flags, MathRect *margins, FrameMarginsParams *params);
// The same computation without moving the child; adds its size to
// `occupied` (summed along a consumed axis, the largest otherwise).
void FramePlaceOccupy(FrameId frameId, u32 flags, MathRect *margins, MathVec2 *occupied, FrameMarginsParams *params);
// Appends a layout item (the frame's first gets FRAME_LAYOUT_OWNER) and
// queues the frame for measuring and layout.
void FrameAddLayoutItem(FrameId frameId, i32 childCode, u32 flags, i32 siblingKey);
// The same with the two pairs that the flags MAX_SIZE, MIN_SIZE and OFFSET
// read, or an explicit size.
void FrameAddLayoutItemEx(FrameId frameId, i32 childCode, u32 flags, i32 siblingKey, const MathVec2 &first,
                          const MathVec2 &second);

// Engine-internal: runs the layout items in a client size after the frame is
// laid out, and measures them for an available size.
void IFrameLayoutRunItems(Frame *frame, const MathVec2 &clientSize);
MathVec2 IFrameLayoutMeasureItems(Frame *frame, const MathVec2 &available);

// Layout part hooks of the frame's life.
void IFrameLayoutConstruct(Frame *frame);
void IFrameLayoutTeardown(Frame *frame);
