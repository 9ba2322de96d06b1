#include "engine/frame/framerelation.h"

#include "engine/frame/frameint.h"

void IFrameRelationConstruct(Frame *frame, Frame *parent, i32 code, const char16_t *) {
    frame->relation.m_keyCode.m_parent = parent ? &parent->relation : nullptr;
    frame->relation.m_keyCode.m_code = code;
}

void IFrameRelationOnClassesReady(Frame *) {}

void IFrameRelationTeardown(Frame *frame) {
    frame->relation.m_keyCode.m_parent = nullptr;
}

Frame *IFrameGetParent(const Frame *frame) {
    FrameRelation *parent = frame->relation.m_keyCode.m_parent;
    return parent ? Frame::FromRelation(parent) : nullptr;
}
