// The animated selection border.
#include "vx/ui/controls/uictlanimsel.h"

#include <cmath>

#include "base/rtl/handle.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "vx/ui/uiart.h"

namespace {

// Draws a textured border around a frame and makes the texture run along it. The frame procedure
// builds a ring model in a unit square when the frame is created, shifts its texture on each timer
// tick and scales it to the frame's size on each paint. The ring's state hangs on the frame's
// class parameter from create to destroy, and the other messages do nothing of their own without
// it. The two query functions at the end find that same state through the frame's class list.
constexpr u32 TEXTURE_FLAGS = 0x20;
constexpr u32 TIMER_FRAME = 0;
// About 60 ticks a second.
constexpr float TIMER_SECONDS = 0.01666f;
constexpr u32 TEX_OP = 4;
constexpr u32 TEX_FLAGS = 0x31A;
constexpr u32 TEX_FLAGS_SECOND = 0x31A | 0x800;
constexpr u32 BLEND_FLAGS = 0x1E0;

// Owned by the frame: allocated on create and deleted on destroy together with its model
// reference. The offset stays at or above 0 and below 1, and the speed is in texture widths per
// second.
struct AnimSelection {
    FrameId m_frameId;
    float m_offset;
    float m_speed;
    HGrModel m_model;
};

AnimSelection *SelectionOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (AnimSelection *)*hdr.param : nullptr;
}

// Builds two rings of the same shape in one model. The first takes its v range from 0.5 to 1 and
// the second from 0 to 0.5, so each shows its own half of the texture.
HGrModel BuildRing(float thickness) {
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(UICTLANIMSEL_TEXTURE_FILE), TEXTURE_FLAGS);
    HGrGeoset geosets[2];
    HGrMaterial materials[2];
    const float v[2][2] = {{0.5f, 1.0f}, {0.0f, 0.5f}};
    const u32 flags[2] = {TEX_FLAGS, TEX_FLAGS_SECOND};
    for (u32 i = 0; i < 2; ++i) {
        FrameModelVertex vertices[UICTLANIMSEL_VERTICES];
        UiCtlAnimSelectionBuildRing(thickness, v[i][0], v[i][1], vertices);
        geosets[i] = GrGeosetCreate(UICTLANIMSEL_VERTICES, FRAME_MODEL_FVF, vertices, UICTLANIMSEL_INDICES,
                                    UICTLANIMSEL_RING_INDICES, 0);
        materials[i] = GrMaterialCreate(1, &texture, &TEX_OP, &flags[i], nullptr, nullptr, BLEND_FLAGS, 0);
    }
    const void *geometry[2] = {geosets[0], geosets[1]};
    HGrModel model = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    // The model is used long after these local references are dropped, so it has to hold its own.
    // The returned model is the one reference the caller must release.
    for (u32 i = 0; i < 2; ++i) {
        HandleRelease(geosets[i]);
        if (materials[i])
            GrMaterialRelease(materials[i]);
    }
    if (texture)
        GrTextureRelease(texture);
    return model;
}

} // namespace

// Two triangles for each side, in the order top, right, bottom, left, all wound the same way.
// Vertices 0 to 4 are the outer corners and 5 to 9 the inner ones.
const u16 UICTLANIMSEL_RING_INDICES[UICTLANIMSEL_INDICES] = {
    0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3,
};

// The thickness is a fraction of the unit square, not pixels: 0.1 on a frame of 200 by 100 gives
// sides 20 wide and a top and bottom 10 high. It must stay below 0.5, or the inner square closes
// up.
void UiCtlAnimSelectionBuildRing(float t, float vOuter, float vInner,
                                 FrameModelVertex vertices[UICTLANIMSEL_VERTICES]) {
    // Frame units run upward: the top edge is y = 1.
    const float outer[5][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
    const float inner[5][2] = {{t, 1 - t}, {1 - t, 1 - t}, {1 - t, t}, {t, t}, {t, 1 - t}};
    // The fifth corner repeats the first position with u = 1 instead of 0. Without it the left
    // side would run back from 0.75 to 0 rather than on to 1.
    for (u32 i = 0; i < 5; ++i) {
        const float u = 0.25f * (float)i;
        vertices[i] = {outer[i][0], outer[i][1], 0, u, vOuter};
        vertices[5 + i] = {inner[i][0], inner[i][1], 0, u, vInner};
    }
}

float UiCtlAnimSelectionAdvance(float offset, float speed, float elapsed) {
    // Offset 0.9, speed 0.5 and 0.4 seconds give 1.1, which wraps to 0.1. fmod keeps the sign, so
    // a negative sum fails the test below and restarts at 0.
    float next = std::fmod(offset + speed * elapsed, 1.0f);
    // Written as a negated range test because every comparison with NaN is false; testing for out
    // of range directly would let it through.
    if (!(next >= 0.0f && next < 1.0f))
        next = 0.0f; // a time that was no number, or a rounding to 1
    return next;
}

int UiCtlAnimSelectionProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        if (SelectionOf(hdr))
            AssertFail("!obj", __FILE__, __LINE__);
        const bool thin = hdr.styles & UICTLANIMSEL_STYLE_THIN;
        AnimSelection *sel = new AnimSelection{f, 0.0f, thin ? UICTLANIMSEL_SPEED_THIN : UICTLANIMSEL_SPEED,
                                               BuildRing(thin ? UICTLANIMSEL_THICKNESS_THIN : UICTLANIMSEL_THICKNESS)};
        *hdr.param = (unsigned_ptr)sel;
        FrameSetTimer(f, TIMER_FRAME, TIMER_SECONDS);
        break;
    }
    case FRAME_MSG_DESTROY:
        // Clearing the parameter after the delete makes SelectionOf return null for any later
        // message.
        if (AnimSelection *sel = SelectionOf(hdr)) {
            if (sel->m_model)
                HandleRelease(sel->m_model);
            delete sel;
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_TIMER: {
        AnimSelection *sel = SelectionOf(hdr);
        if (!sel)
            break;
        // Set again on every tick, which keeps the motion going for as long as the state exists.
        FrameSetTimer(f, TIMER_FRAME, TIMER_SECONDS);
        // Uses the time the message reports rather than the nominal interval, so late ticks do not
        // slow the motion.
        sel->m_offset = UiCtlAnimSelectionAdvance(sel->m_offset, sel->m_speed, ((const FrameMsgTimer *)msg)->seconds);
        if (sel->m_model) {
            // The push and pop leave the shared texture transform as it was for other drawing.
            GrTransformPush(GR_TRANSFORM_TEXTURE);
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-sel->m_offset, 0, 0});
            GrModelSetTextureTransform(sel->m_model, 0);
            GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        }
        FrameClearContent(f);
        return 0;
    }
    case FRAME_MSG_PAINT: {
        AnimSelection *sel = SelectionOf(hdr);
        if (!sel || !sel->m_model)
            break;
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // The scale is taken from each paint, so a resized frame needs no new geometry.
        GrTransformScale(GR_TRANSFORM_WORLD, {p.width, p.height, 1});
        GrModelSetWorldTransform(sel->m_model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameAddModels(f, 1, &sel->m_model, UICTLANIMSEL_LAYER);
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

namespace {

// A frame can have several classes, so both the procedure and a parameter that is set must match.
// The frame asked about must carry a live border.
const AnimSelection *Find(FrameId frameId) {
    for (const FrameClass &c : IFrameFromId(frameId)->msg.m_classes)
        if (c.proc == UiCtlAnimSelectionProc && c.param)
            return (const AnimSelection *)c.param;
    AssertFail("UiCtlAnimSelectionProc", __FILE__, __LINE__);
    return nullptr;
}

} // namespace

float IUiCtlAnimSelectionGetOffset(FrameId frameId) {
    return Find(frameId)->m_offset;
}

float IUiCtlAnimSelectionGetSpeed(FrameId frameId) {
    return Find(frameId)->m_speed;
}
