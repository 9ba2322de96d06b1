// The map's altitude and intersection queries against props: a prop's
// bounding cylinder, its drawn renderer models, and the collision layers of
// the props of the last main view.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/props/props.h"

using IProps::Prop;

// The result is zeroed before the prop is looked at, so a prop without a model gives altitude 0
// and returns 0. An index out of range is a caller's error and asserts.
u32 PropsQueryAltitude(const Props *props, u32 propIndex, u32 layer, const MathVec3 &point, float radius,
                       float *altitude) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (!altitude)
        AssertFail("altitude", __FILE__, __LINE__);
    *altitude = 0;
    if (propIndex >= props->propArray.Count())
        AssertFail("propIndex < props->propArray.Count()", __FILE__, __LINE__);
    const Prop *prop = props->propArray[propIndex];
    if (!prop || !prop->model)
        return 0;
    // The caller counts layers from 0 and the model query is given one more: layer 0 is passed as
    // 1.
    return ModelQueryCollisionHeight(prop->model, point, layer + 1, radius, altitude);
}

// `dist` goes in as the length of the ray and is overwritten on a hit; on a miss it keeps its
// value.
u32 PropsIntersectBounds(const Props *props, u32 propIndex, const MathVec3 &start, const MathVec3 &direction,
                         float *dist) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (propIndex >= props->propArray.Count())
        AssertFail("propIndex < props->propArray.Count()", __FILE__, __LINE__);
    if (!dist)
        AssertFail("dist", __FILE__, __LINE__);
    if (*dist < 0.1f)
        return 0;
    const Prop *prop = props->propArray[propIndex];
    if (!prop)
        return 0;
    // Radius and extents stay 0 until the first model of this file has been created, so before
    // that the cylinder has no size.
    const IProps::ModelData *data = prop->modelData;
    // World z grows downwards: the top lies at the smaller z.
    const float top = prop->position.z - prop->scale * data->extentMax;
    const float bottom = prop->position.z - prop->scale * data->extentMin;
    // Scaling by the length makes t0 and t1 fractions of the ray, which the heights below use
    // directly.
    const MathVec3 v = {direction.x * *dist, direction.y * *dist, direction.z * *dist};
    const MathCircle circle = {prop->position.x, prop->position.y, data->radius * prop->scale};
    float t0, t1;
    if (!MathRayCircleIntersect(circle, {start.x, start.y}, {v.x, v.y}, &t0, &t1))
        return 0;
    const float z0 = start.z + t0 * v.z, z1 = start.z + t1 * v.z;
    // A miss needs both crossings on the same side. With position z -100, scale 2 and extents 0 to
    // 30, top is -160 and bottom -100: crossings at -200 and -170 miss, while -170 and -120 hit.
    if ((z0 <= top && z1 <= top) || (z0 >= bottom && z1 >= bottom))
        return 0;
    float length = (t0 * v.x) * (t0 * v.x) + (t0 * v.y) * (t0 * v.y);
    MathFastSqrt(&length);
    *dist = length;
    return 1;
}

u32 PropsIntersectModels(const Props *props, u32 propIndex, const MathVec3 &start, const MathVec3 &direction,
                         float *dist) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (propIndex >= props->propArray.Count())
        AssertFail("propIndex < props->propArray.Count()", __FILE__, __LINE__);
    if (!dist)
        AssertFail("dist", __FILE__, __LINE__);
    const Prop *prop = props->propArray[propIndex];
    // grIndex and grCount describe a range of grModels that belongs to one frame. If the stamp
    // differs, the range is out of date and may name another prop's models.
    if (!prop || !prop->model || !prop->grCount || prop->renderStamp != props->frameStamp)
        return 0;
    if (prop->grIndex + prop->grCount > props->grModels.Count())
        AssertFail("prop->grIndex + prop->grCount <= props->grModels.Count()", __FILE__, __LINE__);
    u32 hit = 0;
    // There is no early exit: each model of the prop is tested, and all of them work on the same
    // `dist`.
    for (u32 i = 0; i < prop->grCount; ++i)
        hit |= GrModelIntersectRay(props->grModels[prop->grIndex + i], start, direction, 0, dist, 0) ? 1u : 0u;
    return hit;
}

u32 PropsIntersectCollision(const Props *props, const MathVec3 &start, const MathVec3 &end, float *dist,
                            u32 *propIndex, u32 *propLayer) {
    if (!props)
        AssertFail("props", __FILE__, __LINE__);
    if (!propIndex)
        AssertFail("propIndex", __FILE__, __LINE__);
    if (!propLayer)
        AssertFail("propLayer", __FILE__, __LINE__);
    *propIndex = 0;
    *propLayer = 0;
    u32 hit = 0;
    // Just the main view's list is searched, so a prop outside it cannot be hit.
    for (const Prop *prop : props->listMain) {
        if (!prop->model)
            continue;
        u32 layer = 0;
        // A later hit overwrites index and layer, so they belong to the last prop that reported
        // one. After a miss both are 0, which is also a valid index, so the return value must be
        // checked.
        if (ModelQueryCollisionDist(prop->model, start, end, 0.0f, dist, &layer)) {
            hit = 1;
            *propIndex = prop->index;
            *propLayer = layer;
        }
    }
    return hit;
}
