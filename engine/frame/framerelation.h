// Frame tree relations: parent, children in sibling and depth order, the
// code and name tables, popups, overlays and layers.
//
// Every frame's relation part links it into its parent's two child lists:
// the sibling list (creation order unless moved) and the depth list
// (drawing order: ascending layer, later insertions above earlier ones of
// the same layer). Two tables find a frame by {parent, control code} and by
// {parent, name hash}; two sets hold the popups (in stacking order, the
// last one active) and the overlays, which stay in the tree but are drawn
// and hit-tested as top-level trees of their own.
//
// An iteration marker is a relation part that belongs to no frame: a walk
// whose visits may destroy or reorder children links one next to the current
// child and steps it (IFrameStepMarker). Every look-up skips markers.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

struct Frame;
struct FrameRelation;

// Relations of FrameGetRelative: children of the frame in sibling or depth
// order, the second group relative to a reference child.
enum : u32 {
    FRAME_RELATION_DEPTH_FIRST = 0,   // bottom-most child in depth order
    FRAME_RELATION_FIRST_CHILD = 1,   // first child in sibling order
    FRAME_RELATION_DEPTH_NEXT = 2,    // next above the reference in depth order
    FRAME_RELATION_LAST_CHILD = 3,    // last child in sibling order
    FRAME_RELATION_DEPTH_PREV = 4,    // next below the reference in depth order
    FRAME_RELATION_NEXT_SIBLING = 5,  // after the reference in sibling order
    FRAME_RELATION_PREV_SIBLING = 6,  // before the reference in sibling order
    FRAME_RELATION_DEPTH_LAST = 7,    // top-most child in depth order
    FRAME_RELATIONS = 8,
};

// Orders of FrameSetSiblingOrder.
enum : u32 {
    FRAME_SIBLING_AFTER = 0,  // right after the sibling; first without one
    FRAME_SIBLING_BEFORE = 1, // right before the sibling; last without one
};

// Control codes of the root's two special children.
constexpr i32 FRAME_CODE_TOOLTIP = -1;
constexpr i32 FRAME_CODE_DRAG_IMAGE = -2;

struct FrameRelationKeyCode {
    FrameRelation *m_parent = nullptr; // none for the root and for markers
    i32 m_code = 0;
};

struct FrameRelationKeyName {
    FrameRelation *m_parent = nullptr;
    u32 m_hash = 0; // case-insensitive hash of the name; 0 without one
};

// Relation part of a frame, or an iteration marker.
struct FrameRelation {
    FrameRelation();
    ~FrameRelation();
    FrameRelation(const FrameRelation &) = delete;
    FrameRelation &operator=(const FrameRelation &) = delete;

    FrameRelation *GetParent() const { return m_keyCode.m_parent; }
    // Markers have no parent; the root is never in a list, so in a list
    // this tells markers from frames.
    bool IsMarker() const { return !m_keyCode.m_parent; }

    FrameRelationKeyCode m_keyCode;
    FrameRelationKeyName m_keyName;
    CList<FrameRelation> m_childList;
    CList<FrameRelation> m_depthList;
    i32 m_layer = 0;
    CLink m_childLink;
    CLink m_depthLink;
    CHashLink m_codeLink;
    CHashLink m_nameLink;
};

// --- Public operations (0 for a parent means the root) -------------------------

// The earliest created child of the parent with the code, or 0.
FrameId FrameGetChild(FrameId parentId, i32 code);
// The parent (the root's id for a top-level frame); 0 for the root.
FrameId FrameGetParent(FrameId frameId);
// A child of the frame by relation (FRAME_RELATION_*), or 0. The relations
// NEXT/PREV and DEPTH_NEXT/DEPTH_PREV need a reference child of the frame.
FrameId FrameGetRelative(FrameId frameId, u32 relation, FrameId referenceId);
// Whether the other frame is the frame itself or lies below it.
bool FrameIsDescendant(FrameId frameId, FrameId otherId);
// Moves the frame within its parent's sibling order (FRAME_SIBLING_*); the
// depth order is unchanged. Any other order does nothing.
void FrameSetSiblingOrder(FrameId frameId, u32 order, FrameId siblingId);
// Sets the frame's drawing layer among its siblings; a new value puts it
// above every sibling of its new layer.
void FrameSetLayer(FrameId frameId, i32 layer);

// --- Inside the frame system ---------------------------------------------------

// Enters the frame under its parent (null for the root) with its code and name.
void IFrameRelationConstruct(Frame *frame, Frame *parent, i32 code, const char16_t *name);
// The class chain is complete: popups and overlays are registered, and a new
// popup becomes the active one.
void IFrameRelationOnClassesReady(Frame *frame);
// The frame leaves the popup or overlay set (its children are gone); when it
// was the active popup, the popup below it becomes active.
void IFrameRelationUnregister(Frame *frame);
// The frame leaves both tables and its parent's lists.
void IFrameRelationTeardown(Frame *frame);

// The root frame; asserts that it exists.
Frame *FrameGetRoot();
// The frame's parent, or null for the root.
Frame *IFrameGetParent(const Frame *frame);
Frame *IFrameGetChild(const Frame *parent, i32 code);
// The frame entered in the name table under {parent, name hash}, or null.
Frame *IFrameFindByName(const Frame *parent, u32 nameHash);
Frame *IFrameGetRelative(const Frame *frame, u32 relation, const Frame *reference);
// The child next above the reference in depth order, and whether its layer
// differs from the reference's.
Frame *IFrameNextInDepth(const Frame *frame, const Frame *reference, bool *layerChanged);
// Appends the popups (bottom to top) or the overlays (registration order).
void IFrameCollectPopups(CArray<Frame *> &frames);
void IFrameCollectOverlays(CArray<Frame *> &frames);
// Steps a marker to the related child of the parent and returns that child,
// or null at the end. Relations FIRST_CHILD, LAST_CHILD, DEPTH_FIRST and
// DEPTH_LAST start over; the others go on from the marker. A walk of
// FIRST_CHILD and then NEXT_SIBLING visits every child once even when
// visited children are destroyed or moved.
Frame *IFrameStepMarker(Frame *parent, u32 relation, FrameRelation *marker);
// Makes the popup that holds the frame the active one; with none, the active
// popup is told it is no longer active and nothing moves.
void IFrameActivate(Frame *frame);
i32 IFrameGetLayer(const Frame *frame);
