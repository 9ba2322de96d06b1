// The drag-model and 3-D model controls.
#include "engine/controls/ctlmodel.h"

#include <cstdarg>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frame.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grtrans.h"
#include "engine/model/model.h"

namespace {

// Bit 5 of the paint mask. The model is added while layer 5 is being painted, although it goes
// into layer 4.
constexpr u32 DRAGMODEL_PAINT_LAYERS = 0x20;
constexpr u32 MODEL_PART_GROWTH = 64;
constexpr u32 MODEL_NAME_CHARS = 260;
constexpr u32 LIGHT_TYPE_DIRECTIONAL = 0;
constexpr u32 CLEAR_DEPTH = 2;

// --- Drag model ----------------------------------------------------------------------------

HGrModel *DragModelSlot(const FrameMsgHdr &hdr) {
    // The frame's parameter holds the address of a heap cell made at create, and that cell holds
    // the handle. Returning the cell rather than the handle lets callers replace it. The check
    // fails before create and after destroy.
    if (!hdr.param || !*hdr.param)
        AssertFail("prop", __FILE__, __LINE__);
    return (HGrModel *)*hdr.param;
}

// The cell owns one reference. The old handle is released and the new one duplicated, so the
// caller keeps its own reference and must still release it. A null model leaves the cell empty.
void DragModelSet(const FrameMsgHdr &hdr, HGrModel model) {
    HGrModel *slot = DragModelSlot(hdr);
    if (*slot)
        HandleRelease(*slot);
    *slot = model ? (HGrModel)HandleDuplicate(model) : nullptr;
    // The content may still show the previous model, so it is cleared and the next paint adds
    // whatever the cell now holds.
    FrameClearContent(hdr.frameId);
}

// --- 3-D model -------------------------------------------------------------------------------

class Ctl3dModel : public CtlInstance {
public:
    ~Ctl3dModel() override {
        ReleaseLight();
        if (m_model)
            HandleRelease(m_model);
    }

    // Draw runs only through this subscription. The create parameter is ignored; camera, light and
    // model come later by message.
    void OnCreate(void *) { FrameSubscribe(m_frameId, FRAME_MSG_CACHE_DRAW); }

    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case FRAME_MSG_CACHE_DRAW:
            Draw(*(const FrameMsgCacheDraw *)msg);
            break;
        case FRAME_MSG_LAYOUT: {
            const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
            // The layout gets the whole client area, starting at 0, 0. It is the same m_layout
            // that Ctl3dModelProc measures.
            MathRect rect = {0, 0, layout.clientWidth, layout.clientHeight};
            CLayoutArrange(&m_layout, &rect);
            break;
        }
        default:
            break;
        }
    }

    // The control's own messages. Eye and target are copied out of the record and nothing is
    // redrawn here; the next Draw reads the new values.
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case CTL_3DMODEL_MSG_SET_EYE:
            m_eye = *(const MathVec3 *)msg;
            break;
        case CTL_3DMODEL_MSG_SET_TARGET:
            m_target = *(const MathVec3 *)msg;
            break;
        case CTL_3DMODEL_MSG_SET_LIGHT:
            SetLight(*(const Ctl3dModelLight *)msg);
            break;
        case CTL_3DMODEL_MSG_SET_MODEL:
            SetModel(*(const char16_t *const *)msg);
            break;
        case CTL_3DMODEL_MSG_PLAY: {
            const Ctl3dModelPlayRecord &play = *(const Ctl3dModelPlayRecord *)msg;
            // A play request that comes before a model exists is dropped, not remembered, so
            // owners must set the model first.
            if (m_model)
                ModelPlaySequenceById(m_model, play.sequenceId, play.flags);
            break;
        }
        default:
            break;
        }
    }

private:
    // Both handles go back to null, so the call can be repeated and Draw sees that there is no
    // light. The light is released before the zone it was created in.
    void ReleaseLight() {
        if (m_light)
            HandleRelease(m_light);
        m_light = nullptr;
        // The zone was made for this light alone.
        if (m_lightZone)
            HandleRelease(m_lightZone);
        m_lightZone = nullptr;
    }

    void SetLight(const Ctl3dModelLight &light) {
        ReleaseLight();
        // Only two zero intensities leave the control without a light, and then Draw shows
        // nothing. With 0 and 0.5 the light is still made.
        if (light.firstIntensity == 0 && light.secondIntensity == 0)
            return;
        m_lightZone = GrLightZoneCreate(0);
        m_light = GrLightCreateInZone(m_lightZone, LIGHT_TYPE_DIRECTIONAL, light.firstColor,
                                      light.firstIntensity);
        GrLightSetDirection(m_light, light.direction, false);
        GrLightSetSecondColor(m_light, light.secondColor, light.secondIntensity);
        // The light stays off between drawings. Draw turns it on just around its own models, so
        // that it does not light anything else.
        GrLightDisable(m_light);
    }

    void SetModel(const char16_t *fileName) {
        if (m_model)
            HandleRelease(m_model);
        m_model = nullptr;
        // Each new model must have its own first part placed, so the flag falls together with the
        // old model.
        m_placed = false;
        ArrayTruncate(m_parts, 0);
        if (!fileName)
            return;
        const MathVec3 origin = {0, 0, 0};
        m_model = ModelCreateEx(fileName, &origin, CTL_3DMODEL_CREATE_FLAGS, 0);
        if (!m_model)
            return;
        // A step of 0 seconds collects the parts that exist already without advancing the
        // animation.
        ModelUpdate(m_model, 0, &m_parts, 0);
        Place();
    }

    // The first part takes the identity world transform; a model whose file
    // is still coming has no parts yet and is placed at a later drawing.
    void Place() {
        if (m_placed || !m_parts.Count())
            return;
        // The world transform must be the identity before the next call, which is given no matrix
        // of its own.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(m_parts[0], 0);
        m_placed = true;
    }

    void Draw(const FrameMsgCacheDraw &draw) {
        // The difference serves only to test that eye and target differ, since equal points give
        // no viewing direction. A new control has both at 0, 0, 0 and so draws nothing.
        const MathVec3 view = {m_target.x - m_eye.x, m_target.y - m_eye.y, m_target.z - m_eye.z};
        if (!m_model || !m_light || (view.x == 0 && view.y == 0 && view.z == 0))
            return;
        // The list is emptied first so that it holds just the parts of this update.
        ArrayTruncate(m_parts, 0);
        ModelUpdate(m_model, draw.seconds, &m_parts, 0);
        // This is the last early return. All of them come before the pushes below, which keeps
        // pushes and pops balanced.
        if (!m_parts.Count())
            return;
        Place();

        const u32 count = m_parts.Count();
        const HGrModel *parts = m_parts.m_data;
        // The projection and view in use are saved here and popped at the end, so the control's
        // camera does not leak into later drawing.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        // Up is negative z, so a model has to be built with its top toward -z to stand upright.
        GrTransformLookAt(GR_TRANSFORM_VIEW, m_eye, m_target, {0, 0, -1});
        FrameSetProjection(m_frameId, CTL_3DMODEL_FOV, CTL_3DMODEL_FAR, 0);
        GrModelsSetFrustum(count, parts);
        // The parts are tied to the control's own zone, the one m_light was created in.
        GrModelsSetLightZone(count, parts, m_lightZone);
        const u32 depth = 0;
        // Only depth is cleared. What was drawn earlier stays visible around the model, but its
        // depth cannot hide the model.
        GrDeviceClear(nullptr, CLEAR_DEPTH, &depth);
        GrLightEnable(m_light);
        // Fog is saved, switched off for these models and restored after the draw call.
        GrDevicePushFog(nullptr);
        const u32 noFog = 0;
        GrDeviceSetFog(nullptr, &noFog, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
        GrDeviceDrawModels(nullptr, count, parts, 0);
        GrLightDisable(m_light);
        GrDevicePopFog(nullptr);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
    }

    MathVec3 m_eye = {0, 0, 0};
    MathVec3 m_target = {0, 0, 0};
    HGrLight m_light = nullptr;
    // Made and released together with m_light, so either both are set or neither is.
    HGrLightZone m_lightZone = nullptr;
    HModel m_model = nullptr;
    // True once the first part of the current model has its world transform.
    bool m_placed = false;
    // Refilled from m_model at each update; code outside an update should not rely on old entries.
    CArray<HGrModel> m_parts{MODEL_PART_GROWTH};
};

} // namespace

// --- Drag model ------------------------------------------------------------------------------

int CtlDragModelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The cell is allocated zeroed, so the first DragModelSet finds no old handle to release.
        if (!hdr.param)
            AssertFail("prop", __FILE__, __LINE__);
        *hdr.param = (unsigned_ptr)MEM_ALLOC(sizeof(HGrModel), MEM_FLAG_ZERO);
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
        // The message points at the create parameter, which is itself null or a pointer to a
        // handle. Null leaves the control empty.
        if (const HGrModel *model = *(const HGrModel *const *)msg)
            DragModelSet(hdr, *model);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (hdr.param && *hdr.param) {
            HGrModel *slot = (HGrModel *)*hdr.param;
            // The handle is released before the cell that stores it is freed.
            if (*slot)
                HandleRelease(*slot);
            MEM_FREE(slot);
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        HGrModel *slot = DragModelSlot(hdr);
        if ((paint.layers & DRAGMODEL_PAINT_LAYERS) && *slot)
            FrameAddModels(hdr.frameId, 1, slot, CTL_DRAGMODEL_LAYER);
        break;
    }
    case CTL_DRAGMODEL_MSG_SET_MODEL: {
        const HGrModel *model = (const HGrModel *)msg;
        // A null record and a record holding a null handle both empty the control.
        DragModelSet(hdr, model ? *model : nullptr);
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

void CtlDragModelSetModel(FrameId frameId, HGrModel model) {
    // The parameter's address is enough, because the handler duplicates the handle while the
    // message is being handled.
    FrameSendMessage(frameId, CTL_DRAGMODEL_MSG_SET_MODEL, &model, nullptr);
}

// --- 3-D model --------------------------------------------------------------------------------

int Ctl3dModelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        return 0;
    case FRAME_MSG_MEASURE: {
        // The base answers first; a layout that needs room answers instead.
        const int result = FrameCallBaseProc(hdr, msg, out);
        // Without an instance there is no layout to ask, and the base's answer stands.
        if (hdr.param && *hdr.param) {
            FrameMsgMeasure *measure = (FrameMsgMeasure *)msg;
            CtlInstance *self = CtlInstance::Get(hdr);
            const MathVec2 size =
                CLayoutMeasure(&self->m_layout, {measure->availWidth, measure->availHeight});
            // One non-zero side replaces both sides of the base's answer: a layout size of 0 by 40
            // also sets the width to 0.
            if (size.x != 0 || size.y != 0) {
                measure->size[0] = size.x;
                measure->size[1] = size.y;
            }
        }
        return result;
    }
    default:
        return CtlInstanceProc<Ctl3dModel>(hdr, msg, out);
    }
}

void Ctl3dModelSetEye(FrameId frameId, const MathVec3 &eye) {
    MathVec3 record = eye;
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_EYE, &record, nullptr);
}

void Ctl3dModelSetTarget(FrameId frameId, const MathVec3 &target) {
    MathVec3 record = target;
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_TARGET, &record, nullptr);
}

void Ctl3dModelSetLight(FrameId frameId, const MathVec3 &direction, const u8 *firstColor,
                        const u8 *secondColor, float firstIntensity, float secondIntensity) {
    ASSERT(firstColor && secondColor);
    Ctl3dModelLight record = {};
    // Exactly three bytes are read from each colour.
    for (u32 i = 0; i < 3; ++i) {
        record.firstColor[i] = firstColor[i];
        record.secondColor[i] = secondColor[i];
    }
    record.firstIntensity = firstIntensity;
    record.secondIntensity = secondIntensity;
    record.direction = direction;
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_LIGHT, &record, nullptr);
}

void Ctl3dModelSetModel(FrameId frameId, const char16_t *format, ...) {
    ASSERT(format);
    char16_t name[MODEL_NAME_CHARS];
    va_list args;
    va_start(args, format);
    StrVPrintf(name, MODEL_NAME_CHARS, format, args);
    va_end(args);
    // The message carries the address of a string pointer, hence this extra variable. The text
    // lives in this function's buffer, so it is valid only during the call.
    const char16_t *record = name;
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_MODEL, &record, nullptr);
}

void Ctl3dModelPlay(FrameId frameId, u32 flags, u32 sequenceId) {
    // The initialiser follows the field order of the record, flags first.
    Ctl3dModelPlayRecord record = {flags, sequenceId};
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_PLAY, &record, nullptr);
}
