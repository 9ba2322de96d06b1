// Props per frame: choosing the props of the main view and of the water
// reflection from the camera, creating their models on first use,
// advancing their animation, fading props that hide the camera's target and
// handing their renderer models to the map.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/map/mapvis.h"
#include "engine/services/postproc/postproc.h"
#include "engine/map/props/props.h"

using IProps::Prop;

// Collects the props near the camera into a main and a reflection list, then animates one list per
// call and hands over its renderer models. PropsUpdate has to run first: it fills both lists and
// the view vector that PropsQueueModels and the fading depend on. The main pass also records which
// renderer models belong to each prop, so that UpdateOpacity can test them against the line from
// camera to target. Both passes share a frame number per prop, so a prop in both lists advances
// once per frame.
const float PROPS_RATE_TABLE[7] = {1.0f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};

namespace {

// Props lower than this (model units above their base) never fade.
constexpr float PROPS_FADE_MIN_EXTENT = 36.0f;
constexpr float PROPS_FADE_MIN_OPACITY = 0.2f;
// Rates are per unit of dt: fading from 1 to 0.2 takes 0.4, and returning to 1 at the faster rate
// takes 0.2.
constexpr float PROPS_FADE_OUT_RATE = 2.0f;
constexpr float PROPS_FADE_IN_RATE = 4.0f;
constexpr float PROPS_FADE_DELAY = 1.5f;
constexpr float PROPS_FADE_RETURN_DELAY = 0.5f;

u32 AnimateMain(Props *props, float dt, u32 frame, CArray<HGrModel> *models, CArray<HGrModel> *extra) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    ++props->frameStamp;
    ArrayClear(props->grModels);
    // The prop at list position i uses rate (frame + i) % 7, so neighbours run slightly out of
    // step. In frame 10 the first prop gets 1.05 and the next 1.02. A prop that keeps its position
    // meets all seven rates in seven frames, an average of 1.03.
    u32 k = frame % 7;
    for (Prop *prop : props->listMain) {
        if (!prop->model)
            PropCreateModel(props, prop);
        // ModelUpdate appends to grModels, so the counts before and after give the prop's range:
        // 12 before and 15 after mean index 12 and count 3. An index stays valid when the array
        // grows, a pointer might not.
        prop->grIndex = props->grModels.Count();
        // A prop already advanced in this frame, for instance by the reflection pass, is updated
        // with a step of 0.
        const float step = prop->lastFrame == frame ? 0.0f : dt * PROPS_RATE_TABLE[k];
        ModelUpdate(prop->model, step, &props->grModels, 0);
        prop->grCount = props->grModels.Count() - prop->grIndex;
        prop->lastFrame = frame;
        prop->renderStamp = props->frameStamp;
        // Must follow the range assignments above, because the occlusion test reads grIndex and
        // grCount.
        Props::UpdateOpacity(props, dt, prop);
        ArrayAddRange(*models, props->grModels.m_data + prop->grIndex, prop->grCount);
        if (extra && (prop->flags & PROP_FLAG_POST_PROC))
            ArrayAddRange(*extra, props->grModels.m_data + prop->grIndex, prop->grCount);
        k = (k + 1) % 7;
    }
    return props->listMain.Count();
}

// Appends straight to the caller's list and leaves grModels and the opacity alone, so the ranges
// recorded by the main pass stay intact. The rate table is not applied here.
u32 AnimateSecond(Props *props, float dt, u32 frame, CArray<HGrModel> *models) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    for (Prop *prop : props->listSecond) {
        if (!prop->model)
            PropCreateModel(props, prop);
        ModelUpdate(prop->model, prop->lastFrame == frame ? 0.0f : dt, models, MODEL_RENDER_KEEP_DETAIL);
        prop->lastFrame = frame;
    }
    return props->listSecond.Count();
}

} // namespace

void PropsUpdate(Props *props, const MathVec3 &camera, const MathVec3 &target, float farDistance) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    props->cameraPosition = camera;
    MathVec3Sub(&props->viewVector, target, camera);
    props->viewLength = sqrtf(MathVec3LengthSq(props->viewVector));
    // A camera standing on its target has no view direction: the last one
    // stays, and the occlusion test is skipped while the length is 0.
    if (props->viewLength > 0) {
        const float inv = 1.0f / props->viewLength;
        props->viewDirection = {props->viewVector.x * inv, props->viewVector.y * inv, props->viewVector.z * inv};
    }
    CPartition &partition = props->partition;
    // Rounded up so that a partly covered tile is included: a distance of 3000 at 1/1024 tile per
    // unit is 2.93 and becomes 3. Set before QueryNear, which takes no range argument.
    partition.m_viewRange = (u32)ceilf(MathMin(props->viewDist, farDistance) * partition.m_tileScale);
    ArrayClear(props->listMain);
    ArrayClear(props->listSecond);
    const u32 *window0 = MapVisGetLevel(MAP_VIS_NORMAL, partition.m_visMipShift, nullptr);
    const u32 *window1 = MapVisGetLevel(MAP_VIS_REFLECT, partition.m_visMipShift, nullptr);
    partition.QueryNear({camera.x, camera.y}, window0, window1);
    // A new stamp makes the marks of earlier updates stale without clearing them.
    const u32 stamp = ++partition.m_queryStamp;
    for (IPartition::Cell *cell : partition.m_results) {
        for (IPartition::Tag *tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            Prop *prop = (Prop *)tag->m_object;
            // A prop can be tagged in several cells; the stamp lets it into the list once. Each
            // list has its own stamp, so a prop can still enter both.
            if ((cell->m_visFlags & 1) && prop->entry.m_queryStamp != stamp) {
                prop->entry.m_queryStamp = stamp;
                ArrayAdd(props->listMain, prop);
            }
            if ((cell->m_visFlags & 2) && prop->entry.m_queryStamp2 != stamp) {
                prop->entry.m_queryStamp2 = stamp;
                ArrayAdd(props->listSecond, prop);
            }
        }
    }
    // These props join both lists whatever the camera position and visibility flags.
    if (props->alwaysList.Count()) {
        ArrayAddRange(props->listMain, props->alwaysList.m_data, props->alwaysList.Count());
        ArrayAddRange(props->listSecond, props->alwaysList.m_data, props->alwaysList.Count());
    }
}

u32 PropsQueueModels(Props *props, u32 second, float dt, u32 frame, CArray<HGrModel> *models,
                     CArray<HGrModel> *extra) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    // Blit slot 5 of flag-0x40 props follows the post-processing picture of
    // the scene, which is made anew when the targets are.
    const HGrTexture material = PostProcGetMaterial(POSTPROC_TARGET_SCENE);
    // The texture is passed on only when the handle changes. Array slots may be null and models
    // may not exist yet, so both are checked.
    if (material != props->postMaterial) {
        props->postMaterial = material;
        for (Prop *prop : props->propArray)
            if (prop && prop->model && (prop->flags & PROP_FLAG_POST_PROC))
                ModelSetTexture(prop->model, 5, material);
    }
    return second ? AnimateSecond(props, dt, frame, models) : AnimateMain(props, dt, frame, models, extra);
}

// Tests whether the prop stands between camera and target, then moves its opacity and delay one
// step. The delay works both ways: an opaque prop must hide the target for up to 1.5 before it
// starts to fade, and a faded one must be clear for 0.5 before it starts to return.
void Props::UpdateOpacity(Props *props, float dt, Prop *prop) {
    bool occluding = false;
    const IProps::ModelData *data = prop->modelData;
    if (!props->fadeDisabled && !(data->flags & PROPS_MODEL_GEOMETRY_0X40) && data->extentMax > PROPS_FADE_MIN_EXTENT &&
        props->viewLength > 0) {
        const MathVec3 &u = props->viewDirection;
        const float lengthSq = MathVec3LengthSq(u);
        // The direction should have length 1. The negated range test also catches NaN, and a bad
        // direction is logged and treated as not occluding.
        if (!(lengthSq >= 0.8f && lengthSq <= 1.2f)) {
            const MathVec3 &p = props->cameraPosition;
            LogMsg(2, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", (double)u.x, (double)u.y, (double)u.z,
                   (double)p.x, (double)p.y, (double)p.z, (double)props->viewLength);
        } else {
            const MathCircle circle = {prop->position.x, prop->position.y, data->radius};
            float t0, t1;
            // A flat circle test comes first so that the ray test against each renderer model runs
            // only for props near the line of sight. The values t0 and t1 are not used afterwards.
            if (MathRayCircleIntersect(circle, {props->cameraPosition.x, props->cameraPosition.y},
                                       {props->viewVector.x, props->viewVector.y}, &t0, &t1)) {
                for (u32 i = 0; i < prop->grCount && !occluding; ++i) {
                    // Set again for each model because the call receives its address; it starts as
                    // the distance to the target.
                    float distance = props->viewLength;
                    occluding = GrModelIntersectRay(props->grModels[prop->grIndex + i], props->cameraPosition,
                                                    props->viewDirection, 0, &distance, 0);
                }
            }
        }
    }
    float o = prop->opacity, d = prop->fadeDelay;
    if (occluding) {
        if (d > 0)
            d = MathMax(d - dt, 0.0f);
        else
            o = MathMax(o - PROPS_FADE_OUT_RATE * dt, PROPS_FADE_MIN_OPACITY);
    } else if (d < PROPS_FADE_RETURN_DELAY) {
        // The delay is at 0 after a fade and has to climb back to 0.5 before the opacity rises.
        d = MathMin(d + dt, PROPS_FADE_RETURN_DELAY);
    } else {
        o += PROPS_FADE_IN_RATE * dt;
        // Reaching full opacity restores the long delay. A short occlusion that ends with the
        // delay still at 0.5 or more therefore leaves no trace.
        if (o >= 1.0f) {
            o = 1.0f;
            d = PROPS_FADE_DELAY;
        }
    }
    prop->fadeDelay = d;
    // The model is told only about changes. Opacity goes over as a byte value: 0.2 becomes 51 and
    // 1 becomes 255.
    if (o != prop->opacity) {
        prop->opacity = o;
        ModelSetOpacity(prop->model, (u32)lroundf(o * 255.0f));
    }
}
