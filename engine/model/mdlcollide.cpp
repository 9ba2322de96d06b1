// Collision queries on an instance's collision layers: heights, distances
// and the triangles under a point, in world space.
#include <cmath>
#include <cstring>

#include "base/rtl/initorder.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeoquery.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlint.h"

namespace {

// Casts start this far above the point, along +z (z grows downwards).
constexpr float CAST_HEIGHT = 12000.0f;

// Scratch of the geoset query, reused by every call (one thread).
struct Scratch {
    // Filled with the corners of the collected triangles, in order, so that the indices can simply
    // count up.
    CArray<MathVec3> points;
    CArray<u16> indices;
};
Scratch s_scratch VX_INIT_PRIORITY(VX_INIT_ENGINE);

// The geoset queries take no matrix argument; the model's placement reaches them through this
// current world transform. It must therefore be loaded before each query, and it stays loaded
// afterwards.
void LoadWorld(const CModel *model) {
    GrMatrix world;
    IModelWorldMatrix(model->m_position, model->m_forward, model->m_up, model->m_scale,
                      (model->m_flags & MODEL_FLAG_ORIENTED) != 0, &world);
    GrTransformLoad(GR_TRANSFORM_WORLD, world);
}

// Copies the representation rather than converting the value: 1.0f gives 0x3F800000. The checksum
// thus reacts to the smallest change of a coordinate.
u32 Bits(float f) {
    u32 bits;
    memcpy(&bits, &f, 4);
    return bits;
}

} // namespace

// Layers count from 1. The cast distance is turned back into a world z: for a point at z -100 the
// cast starts at -12100, and a hit at distance 12050 gives height -50. When there is no hit,
// *height is left as it was.
u32 ModelQueryCollisionHeight(HModel model, const MathVec3 &point, u32 layer, float radius, float *height) {
    CModel *object = IModelFind(model);
    if (!height)
        AssertFail("height", __FILE__, __LINE__);
    if (!layer)
        AssertFail("layer", __FILE__, __LINE__);
    if (layer > object->m_geom->m_collisionCount)
        return 0;
    LoadWorld(object);
    const MathVec3 origin = {point.x, point.y, point.z - CAST_HEIGHT};
    float distance = INFINITY;
    if (!GrGeosetIntersectCylinder(object->m_geom->m_collisionGeosets[layer - 1], origin, {0, 0, 1}, radius,
                                   &distance))
        return 0;
    *height = origin.z + distance;
    return 1;
}

// Tries the layers in index order and stops at the first one hit, without comparing distances
// between layers. The layer is reported counting from 1, so 0 can mean that nothing was hit.
u32 ModelQueryCollisionDist(HModel model, const MathVec3 &start, const MathVec3 &end, float radius, float *distance,
                            u32 *layer) {
    CModel *object = IModelFind(model);
    if (!distance)
        AssertFail("dist", __FILE__, __LINE__);
    if (!layer)
        AssertFail("layer", __FILE__, __LINE__);
    LoadWorld(object);
    MathVec3 direction = {end.x - start.x, end.y - start.y, end.z - start.z};
    const float length = sqrtf(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Scales to unit length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). When start and end
    // coincide there is no direction to cast along; the division is skipped and the loop below
    // never runs.
    if (length > 0)
        direction = {direction.x / length, direction.y / length, direction.z / length};
    for (u32 i = 0; i < object->m_geom->m_collisionCount && length > 0; ++i) {
        if (GrGeosetIntersectCylinder(object->m_geom->m_collisionGeosets[i], start, direction, radius, distance)) {
            *layer = i + 1;
            return 1;
        }
    }
    *layer = 0;
    return 0;
}

// *geoset and *checksum are inputs as well as outputs: the caller passes back the values of the
// previous call, and *geoset must be null or a handle this function may release. The geoset is
// rebuilt only when the triangles under the point differ.
u32 ModelQueryCollisionGeoset(HModel model, const MathVec3 &point, u32 layer, float radius, HGrGeoset *geoset,
                              u32 *checksum, u32 *geosetChanged) {
    CModel *object = IModelFind(model);
    if (!geoset)
        AssertFail("geoset", __FILE__, __LINE__);
    if (!checksum)
        AssertFail("checksum", __FILE__, __LINE__);
    if (!geosetChanged)
        AssertFail("geosetChanged", __FILE__, __LINE__);
    if (!layer)
        AssertFail("layer", __FILE__, __LINE__);
    CArray<MathVec3> &points = s_scratch.points;
    // Emptied first, so that a layer the model lacks leaves no points from an earlier call.
    ArrayTruncate(points, 0);
    // The layer comes from the map's path data: a layer the model does not
    // have meets nothing, as in the height query.
    if (layer - 1 < object->m_geom->m_collisionCount) {
        LoadWorld(object);
        const MathVec3 origin = {point.x, point.y, point.z - CAST_HEIGHT};
        GrGeosetCollectTriangles(object->m_geom->m_collisionGeosets[layer - 1], origin, {0, 0, 1}, radius,
                                 &points);
    }
    u32 changed = 1;
    // Indices are 16 bits wide, so a larger set is dropped whole, just like an empty one. Both
    // cases report a change, even if the caller held no geoset before.
    if (!points.m_count || points.m_count > 0xFFFF) {
        *checksum = 0;
        if (*geoset)
            HandleRelease(*geoset);
        *geoset = nullptr;
    } else {
        // Done before the checksum, so a model that has moved counts as changed even when the same
        // triangles are found. It uses the world transform loaded above.
        GrTransformPoints(GR_TRANSFORM_WORLD, false, points.m_count, points.m_data);
        // The sum starts from the count and is shifted before each point is mixed in, so order
        // matters. A lone point (1, 0, 0) gives 0x10 ^ 0x3F800000 = 0x3F800010.
        u32 sum = points.m_count;
        for (const MathVec3 &p : points)
            sum = (sum << 4) ^ Bits(p.x) ^ Bits(p.y) ^ Bits(p.z);
        // A matching sum is not enough: without a geoset to keep, one has to be built.
        if (sum == *checksum && *geoset) {
            changed = 0;
        } else {
            if (*geoset)
                HandleRelease(*geoset);
            ArraySetCount(s_scratch.indices, points.m_count);
            for (u32 i = 0; i < points.m_count; ++i)
                s_scratch.indices[i] = (u16)i;
            *geoset = GrGeosetCreate(points.m_count, GR_FVF_POSITION, points.m_data, points.m_count,
                                     s_scratch.indices.m_data, 0);
            *checksum = sum;
        }
    }
    *geosetChanged = changed;
    return changed;
}
