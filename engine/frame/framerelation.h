// Frame tree relations: parent, children in sibling and depth order, the
// code and name tables, popups, overlays and layers.
#pragma once

#include "base/rtl/types.h"

struct Frame;
struct FrameRelation;

struct FrameRelationKeyCode {
    FrameRelation *m_parent = nullptr; // none for the root
    i32 m_code = 0;
};

// Relation part of a frame.
struct FrameRelation {
    FrameRelationKeyCode m_keyCode;
};

// Enters the frame under its parent (null for the root) with its code and name.
void IFrameRelationConstruct(Frame *frame, Frame *parent, i32 code, const char16_t *name);
// The class chain is complete: popups and overlays are registered.
void IFrameRelationOnClassesReady(Frame *frame);
void IFrameRelationTeardown(Frame *frame);
// The frame's parent, or null for the root.
Frame *IFrameGetParent(const Frame *frame);
