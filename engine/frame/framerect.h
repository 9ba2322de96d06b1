// Frame rectangles, anchoring and the frame coordinate system.
//
// Every frame carries a placement (how it is anchored inside its parent's
// client area) and three absolute rectangles derived from it: the frame
// rectangle, the client rectangle (less the client insets) and the visible
// rectangle (where its children may show). Setters only change the placement
// and queue the frame; one layout pass per drawn frame works the queue off.
// Frame units are floats, x grows to the right and y upward from the
// bottom-left corner of the window; one screen pixel is FrameGetPixelSize
// units.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Anchor flags, the low bits of a placement's first word.
enum : u32 {
    FRAME_ANCHOR_FORM = 0x1,   // position from the frame's form, or the parent's client origin
    FRAME_ANCHOR_LEFT = 0x2,   // x distances from the parent's left client edge
    FRAME_ANCHOR_BOTTOM = 0x4, // y distances from the parent's bottom client edge
    FRAME_ANCHOR_RIGHT = 0x8,  // x distances from the parent's right client edge
    FRAME_ANCHOR_TOP = 0x10,   // y distances from the parent's top client edge
};

// The five words of a placement: anchor flags and two distances per axis.
struct FramePlacement {
    u32 flags;
    float x1, y1, x2, y2;
};

// Largest minimum or maximum extent a frame keeps; larger requests are clamped.
constexpr u32 FRAME_SIZE_LIMIT_MAX = 0xFFFF;

// Two rectangles or points are equal when no coordinate differs by 0.1 or more.
constexpr float FRAME_RECT_TOLERANCE = 0.1f;

// The rect part of a frame.
struct FrameRectPart {
    CLink m_layoutLink;         // entry in the layout queue
    FramePlacement m_placement; // relative to the parent's client area
    MathRect m_clientRect;      // frame rectangle less the client insets (absolute)
    MathRect m_visibleRect;     // where the children may show (absolute)
    MathRect m_frameRect;       // the whole frame (absolute)
    u16 m_maxSize[2];           // non-client sizing limit; 0 = none
    u16 m_minSize[2];           // 0 = the form's minimum applies
    // Whole-unit offset added to every child's position. 32 bits, so pages
    // taller than a 16-bit range still scroll to the right content.
    i32 m_scrollOffset[2];
};

// --- Placement geometry (no frame needed) ---------------------------------------------

// The rectangle a placement gives inside a parent client area of `parentSize`,
// relative to the parent's client origin; an inverted extent collapses onto
// the right (top) edge.
MathRect IFramePlacementGetRect(const FramePlacement &placement, const MathVec2 &parentSize);
// The placement that anchors the rectangle {pos, size} (relative to the
// parent's client origin) by `flags`.
FramePlacement IFramePlacementFromRect(u32 flags, const MathVec2 &pos, const MathVec2 &size,
                                       const MathVec2 &parentSize);
// Changes one extent of a placement, keeping its anchoring: a negative extent
// is taken as 1, a stretched axis does not change, a centred one keeps its
// centre.
void IFramePlacementSetWidth(FramePlacement *placement, float width);
void IFramePlacementSetHeight(FramePlacement *placement, float height);

bool IFrameRectsEqual(const MathRect &a, const MathRect &b);
bool IFrameSizesEqual(const MathRect &a, const MathRect &b);
// A rectangle whose right or top edge lies before its left or bottom edge
// gets its left or bottom edge moved onto it.
void IFrameRectCollapse(MathRect *rect);

// The screen in frame units and the pixel size for a window client size in
// pixels and the UI scale factor of the current size class.
void IFrameComputeScreenSize(u32 width, u32 height, float uiScale, MathVec2 *screen, float *pixel);

// Grid snapping with a given pixel size.
float IFrameSnapValue(float value, float pixel);
// x0, y0 rounded down and x1, y1 rounded up to the grid.
MathRect IFrameSnapRectOutward(const MathRect &rect, float pixel);

// --- Frame coordinate system ------------------------------------------------------------

void FrameGetScreenSize(MathVec2 *out);
float FrameGetPixelSize();
// ceil(v / p - 0.01) x p: values a hair past a grid line stay on it.
float FrameSnapToPixel(float value);
void FrameSnapRectToPixels(MathRect *out, const MathRect &rect);

// Forgets the screen, window and queue state when the frame system stops.
void IFrameRectShutdown();

// Whether the window has a drawable size, and the one device clear a resize
// asks of the next drawn frame (read and reset by the render pass).
bool IFrameIsWindowDrawable();
// Start-up: the window already has a size (drawable) or not yet.
void IFrameSetWindowDrawable(bool drawable);
bool IFrameTakeClearRequest();

// --- Frames ------------------------------------------------------------------------------

struct Frame;
struct EventHdr;

// Placement setters: each queues the frame for layout.
void FrameSetRectEx(FrameId frameId, const MathVec2 &pos, const MathVec2 &size, u32 anchorFlags);
void FrameSetRect(FrameId frameId, const MathVec2 &pos, const MathVec2 &size);
void FrameSetPosition(FrameId frameId, const MathVec2 &pos);
void FrameSetWidth(FrameId frameId, float width);
void FrameSetHeight(FrameId frameId, float height);
void FrameSetSize(FrameId frameId, const MathVec2 &size);
void FrameSetPlacement(FrameId frameId, const FramePlacement &placement);
void FrameGetPosition(FrameId frameId, FramePlacement *position);
// Sizes as two 32-bit integers; each is clamped to 0..FRAME_SIZE_LIMIT_MAX.
void FrameSetMinSize(FrameId frameId, const i32 size[2]);
void FrameSetMaxSize(FrameId frameId, const i32 size[2]);
void FrameGetMaxSize(FrameId frameId, u32 size[2]);
// Rounded to whole units; the frame clips its children from then on.
void FrameSetScrollOffset(FrameId frameId, const MathVec2 &offset);
void FrameGetScrollOffset(FrameId frameId, i32 offset[2]);
// Forces FRAME_MSG_LAYOUT on the next pass.
void FrameInvalidateLayout(FrameId frameId);
// The frame's content size changed.
void FrameInvalidateSize(FrameId frameId);

// Desired frame size for an available size (0 or less: unbounded).
void FrameMeasure(MathVec2 *out, FrameId frameId, const MathVec2 &available);
void FrameMeasureUnconstrained(MathVec2 *out, FrameId frameId);

// Frame rectangle position relative to the parent's client origin, its size,
// the parent's client size and the anchor flags; frame 0 is the root.
void FrameGetRects(FrameId frameId, MathVec2 *pos, MathVec2 *size, MathVec2 *parentSize, u32 *anchorFlags);
void FrameGetVisibleRect(MathRect *out, FrameId frameId);
// Absolute frame and client rectangles.
void FrameGetFrameRect(MathRect *out, FrameId frameId);
void FrameGetClientRect(MathRect *out, FrameId frameId);
// {left, bottom, right, top} insets answered now by the frame's classes.
void FrameGetClientInsets(MathRect *out, FrameId frameId);
// Own minimum per extent, else the form's.
void FrameGetMinSize(u32 out[2], FrameId frameId);
// point + source client origin - destination client origin (0 = root).
void FrameConvertPoint(MathVec2 *out, FrameId srcFrameId, const MathVec2 &point, FrameId dstFrameId);
// A point in -1..1 to the client area, relative to the client origin.
void FrameMapNormalizedPoint(MathVec2 *out, FrameId frameId, const MathVec2 &point);
// Perspective projection for the frame's 3-D content, set now.
void FrameSetProjection(FrameId frameId, float fov, float zFar, u32 perspectiveType);
// UI size class -1..2: rescales and re-places everything.
void FrameSetUiSize(int sizeClass);

// Handler of EVENT_WINDOW_SIZE.
void FrameOnWindowSize(const EventHdr *hdr, const void *data);

// --- Engine-internal ---------------------------------------------------------------------

void IFrameQueueLayout(Frame *frame, bool pending);
// Works off the layout queue, frames queued meanwhile included.
void IFrameLayoutPass();
// Clears every frame's placed state and queues the whole tree, parents first.
void IFramePlaceAll();
// Screen size and pixel size from a window client size in pixels.
void IFrameSetScreenSize(u32 width, u32 height);
// The layout rectangle of a frame (absolute) and applying it.
void IFrameComputeRect(Frame *frame, MathRect *out);
void IFrameApplyRect(Frame *frame, const MathRect &rect);
// The parent's visible rectangle snapped outward, or the screen for popups,
// overlays and the root.
void IFrameGetClipRect(MathRect *out, Frame *frame);
// Mouse points: frame units to the client area, client to -1..1.
void IFrameClientPointFromScreen(MathVec2 *out, Frame *frame, const MathVec2 &screenPoint);
void IFrameNormalizedPointFromClient(MathVec2 *out, Frame *frame, const MathVec2 &clientPoint);
// Non-client moves and sizing: placement anchored LEFT and TOP from the
// parent's top-left corner (y downward), and the current such offset.
void IFrameSetPlacementFromTopLeft(Frame *frame, const MathVec2 &offset, const MathVec2 &size);
void IFrameGetOffsetFromTopLeft(MathVec2 *out, Frame *frame);
// Projection and view for drawing a frame's own content (its visible
// rectangle snapped outward, client origin) or the frame inside its parent
// (its clip rectangle, the parent's client origin).
void IFrameSetContentTransform(Frame *frame);
void IFrameSetParentTransform(Frame *frame);

// Rect part hooks of the frame's life: constructed queued; once its classes
// are pushed and when it goes, a parent sized or laid out by it is told.
void IFrameRectConstruct(Frame *frame);
void IFrameRectOnClassesReady(Frame *frame);
void IFrameRectTeardown(Frame *frame);
