// Tooltips. The tip part of the frame under the mouse is the active one;
// while it has a procedure its tooltip frame exists under the root with
// code -1, placed by the record's edges against the owner's frame rectangle.
#include "engine/frame/frametip.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/frame/frameint.h"

namespace {

FrameTipPart *s_active;

u8 *BytesOf(FrameTip *tip) {
    return (u8 *)(tip + 1);
}

FrameTip *NewRecord(u32 capacity, const FrameTip *placementFrom) {
    FrameTip *tip = (FrameTip *)MEM_ALLOC(sizeof(FrameTip) + capacity, 0);
    memset(tip, 0, sizeof(FrameTip));
    tip->capacity = capacity;
    if (placementFrom) {
        tip->ownerEdges = placementFrom->ownerEdges;
        tip->tipEdges = placementFrom->tipEdges;
        tip->offset[0] = placementFrom->offset[0];
        tip->offset[1] = placementFrom->offset[1];
    } else {
        tip->ownerEdges = FRAME_TIP_OWNER_EDGES_DEFAULT;
        tip->tipEdges = FRAME_TIP_TIP_EDGES_DEFAULT;
    }
    return tip;
}

Frame *TooltipFrame() {
    Frame *root = FrameGetRoot();
    return root ? IFrameGetChild(root, FRAME_CODE_TOOLTIP) : nullptr;
}

void DestroyTooltip() {
    if (Frame *frame = TooltipFrame())
        IFrameDestroy(frame);
}

// The coordinate of one axis picked by two edge bits: the low side, the
// high side or the middle.
float Anchor(u32 edges, u32 lowBit, u32 highBit, float low, float high) {
    if (edges & lowBit)
        return low;
    if (edges & highBit)
        return high;
    return (low + high) / 2;
}

// Where the side of a tooltip of `extent` picked by the edge bits goes so
// that it sits on `anchor`.
float Place(u32 edges, u32 lowBit, u32 highBit, float anchor, float extent) {
    if (edges & lowBit)
        return anchor;
    if (edges & highBit)
        return anchor - extent;
    return anchor - extent / 2;
}

void PlaceTooltip(FrameTipPart *part, FrameId frameId);

// Shows the tooltip of the active part. Handlers of the new frame may
// destroy it, the owner or the owner's record; each is checked again after
// they ran.
void ShowActive() {
    FrameTipPart *part = s_active;
    if (!part || !part->m_tip || !part->m_tip->proc)
        return;
    Frame *owner = Frame::FromTip(part);
    FrameId ownerId = IFrameGetId(owner);
    // A tooltip frame left from elsewhere would share the code.
    DestroyTooltip();
    if (!FrameIdIsValid(ownerId) || s_active != part || !part->m_tip || !part->m_tip->proc)
        return;
    FrameTip *tip = part->m_tip;
    Frame *frame =
        IFrameCreate(FrameGetRoot(), tip->styles | FRAME_STYLE_POPUP, FRAME_CODE_TOOLTIP, tip->proc, tip->createParam, nullptr);
    if (!frame)
        return;
    FrameId frameId = IFrameGetId(frame);
    FrameSetMouseFlags(frameId, 0, ~0u);
    if (!FrameIdIsValid(ownerId) || !FrameIdIsValid(frameId))
        return;

    PlaceTooltip(part, frameId);
}

// Measures the tooltip frame and places it against its owner by the tip's
// edges and offset.
void PlaceTooltip(FrameTipPart *part, FrameId frameId) {
    FrameId ownerId = IFrameGetId(Frame::FromTip(part));
    MathVec2 size;
    FrameMeasure(&size, frameId, {0, 0});
    if (!FrameIdIsValid(ownerId) || !FrameIdIsValid(frameId) || !part->m_tip)
        return;
    FrameTip *tip = part->m_tip;

    MathRect ownerRect;
    FrameGetFrameRect(&ownerRect, ownerId);
    float x = Anchor(tip->ownerEdges, FRAME_TIP_EDGE_X0, FRAME_TIP_EDGE_X1, ownerRect.x0, ownerRect.x1);
    float y = Anchor(tip->ownerEdges, FRAME_TIP_EDGE_Y0, FRAME_TIP_EDGE_Y1, ownerRect.y0, ownerRect.y1);
    x = Place(tip->tipEdges, FRAME_TIP_EDGE_X0, FRAME_TIP_EDGE_X1, x, size.x) + tip->offset[0];
    y = Place(tip->tipEdges, FRAME_TIP_EDGE_Y0, FRAME_TIP_EDGE_Y1, y, size.y) + tip->offset[1];

    // The owner's rectangle is absolute; the tooltip is placed from the
    // root's client origin, with the size it was placed by.
    MathRect rootClient;
    FrameGetClientRect(&rootClient, IFrameGetId(FrameGetRoot()));
    FrameSetRect(frameId, {x - rootClient.x0, y - rootClient.y0}, size);
}

FrameTipPart *PartOf(FrameId frameId) {
    ASSERT(frameId);
    return &IFrameFromId(frameId)->tip;
}

} // namespace

void IFrameTipConstruct(Frame *frame) {
    ASSERT(frame);
    frame->tip.m_tip = nullptr;
}

void IFrameTipReleaseTies(Frame *frame) {
    ASSERT(frame);
    FrameTipPart *part = &frame->tip;
    if (s_active == part) {
        s_active = nullptr;
        DestroyTooltip();
    }
    if (part->m_tip) {
        MEM_FREE(part->m_tip);
        part->m_tip = nullptr;
    }
}

void FrameSetTip(FrameId frameId, u32 styles, FrameProc frameProc, void *createParam, u32 createBytes) {
    ASSERT(frameId);
    ASSERT(frameProc);
    ASSERT(!createBytes || createParam);
    FrameTipPart *part = PartOf(frameId);
    FrameTip *tip = part->m_tip;
    if (!tip || tip->capacity < createBytes) {
        FrameTip *grown = NewRecord(createBytes, tip);
        // The bytes are copied before the old record goes: the caller may
        // pass the record's own copy.
        if (createBytes)
            memcpy(BytesOf(grown), createParam, createBytes);
        if (tip)
            MEM_FREE(tip);
        tip = grown;
        part->m_tip = tip;
    } else if (createBytes) {
        memmove(BytesOf(tip), createParam, createBytes);
    }
    tip->styles = styles;
    tip->proc = frameProc;
    tip->createBytes = createBytes;
    tip->createParam = createBytes ? BytesOf(tip) : createParam;
    if (s_active == part)
        ShowActive();
}

void FrameSetTipPlacement(FrameId frameId, u32 ownerEdges, u32 tipEdges, const float offset[2]) {
    ASSERT(offset);
    FrameTipPart *part = PartOf(frameId);
    if (!part->m_tip) {
        part->m_tip = NewRecord(0, nullptr);
        part->m_tip->ownerEdges = 0;
        part->m_tip->tipEdges = 0;
    }
    FrameTip *tip = part->m_tip;
    tip->ownerEdges = ownerEdges;
    tip->tipEdges = tipEdges;
    tip->offset[0] = offset[0];
    tip->offset[1] = offset[1];
    if (s_active == part)
        ShowActive();
}

void FrameClearTip(FrameId frameId) {
    FrameTipPart *part = PartOf(frameId);
    if (FrameTip *tip = part->m_tip) {
        tip->styles = 0;
        tip->proc = nullptr;
        tip->createParam = nullptr;
        tip->createBytes = 0;
    }
    if (s_active == part)
        DestroyTooltip();
}

void FrameTipUpdatePlacement(FrameId tipFrameId) {
    Frame *shown = TooltipFrame();
    if (!shown || IFrameGetId(shown) != tipFrameId || !s_active)
        return;
    PlaceTooltip(s_active, tipFrameId);
}

bool FrameHasTip(FrameId frameId) {
    FrameTipPart *part = PartOf(frameId);
    return part->m_tip && part->m_tip->proc;
}

void IFrameSetActiveTip(FrameTipPart *part) {
    if (part == s_active)
        return;
    Frame *shown = TooltipFrame();
    if (shown && part) {
        Frame *frame = Frame::FromTip(part);
        if (frame == shown || FrameIsDescendant(IFrameGetId(shown), IFrameGetId(frame)))
            return;
    }
    DestroyTooltip();
    s_active = part;
    if (!part)
        return;
    if (!FrameIdIsValid(IFrameGetId(Frame::FromTip(part))))
        AssertFail("CMsg::Validate(id)", __FILE__, __LINE__);
    ShowActive();
}

FrameTipPart *IFrameGetActiveTip() {
    return s_active;
}

bool IFrameIsTipFrame(const Frame *frame) {
    ASSERT(frame);
    Frame *root = FrameGetRoot();
    return root && frame != root && IFrameGetParent(frame) == root && frame->msg.m_code == FRAME_CODE_TOOLTIP;
}
