// The scene viewer's reference scene, shared with its benchmark: a floor of
// checker tiles with layered materials rising into fog, translucent discs
// blended over it and lit-looking boxes of three layers, a few hundred models
// in all. Made through the builders, materials and models of the renderer.
#pragma once

#include <cmath>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/gr/img/imgfmt.h"

// How a model looks, for drawing the same triangles elsewhere: the colour
// its checker is tinted with, whether it blends (by the colour's alpha), and
// the colour a third layer adds (0: no such layer).
struct SceneviewLook {
    u32 tint;
    bool blend;
    bool checker;
    u32 added;
};

struct SceneviewScene {
    std::vector<void *> handles; // released last to first
    std::vector<HGrModel> models;
    std::vector<SceneviewLook> looks; // one per model
};

// The fog of the scene; the frame is cleared to its colour.
constexpr u32 SCENEVIEW_FOG_COLOR = 0xFF8090A0;
constexpr float SCENEVIEW_FOG_START = 10;
constexpr float SCENEVIEW_FOG_END = 34;

namespace sceneview {

inline HGrTexture Checker(SceneviewScene *scene, u32 a, u32 b) {
    u32 texels[8 * 8];
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = (((x / 2) ^ (y / 2)) & 1) ? b : a;
    const void *bits = texels;
    HGrTexture texture = GrTextureCreate(&bits, GR_FORMAT_ARGB8888, {8, 8}, 1, 0);
    scene->handles.push_back(texture);
    return texture;
}

inline HGrTexture Solid(SceneviewScene *scene, u32 color) {
    HGrTexture texture = GrBuildColorTexture(color);
    scene->handles.push_back(texture);
    return texture;
}

inline HGrMaterial Material(SceneviewScene *scene, u32 count, const HGrTexture *textures, const u32 *ops,
                            u32 sortOrder) {
    HGrMaterial material = GrMaterialCreate(count, textures, ops, nullptr, nullptr, nullptr, 0, sortOrder);
    scene->handles.push_back(material);
    return material;
}

inline void Add(SceneviewScene *scene, HGrModel model, const MathVec3 &at, float turn, const SceneviewLook &look) {
    if (!model)
        return;
    scene->looks.push_back(look);
    scene->handles.push_back(model);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    if (turn != 0)
        GrTransformRotate(GR_TRANSFORM_WORLD, turn, {0.6f, 0.8f, 0});
    GrModelSetWorldTransform(model, 0);
    GrModelSetFrustum(model);
    scene->models.push_back(model);
}

} // namespace sceneview

// Builds the scene for the current view and projection (a camera at the
// origin looking down +z).
inline void SceneviewBuild(SceneviewScene *scene) {
    using namespace sceneview;
    HGrTexture checker = Checker(scene, 0xFFFFFFFF, 0xFF606060);
    const u32 tint[4] = {0xFF3060A0, 0xFF80A040, 0xFFC04030, 0xFFE0C050};
    HGrMaterial tiles[4];
    for (u32 i = 0; i < 4; ++i) {
        const HGrTexture layers[2] = {checker, Solid(scene, tint[i])};
        const u32 ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
        tiles[i] = Material(scene, 2, layers, ops, GR_SORT_OPAQUE);
    }
    const HGrTexture boxLayers[3] = {checker, Solid(scene, 0xFFB0B0FF), Solid(scene, 0xFF201000)};
    const u32 boxOps[3] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE, GR_TEXOP_ADD};
    HGrMaterial boxes = Material(scene, 3, boxLayers, boxOps, GR_SORT_OPAQUE);
    HGrMaterial glass[2];
    for (u32 i = 0; i < 2; ++i) {
        const HGrTexture layer = Solid(scene, i ? 0x8040C0FF : 0x80FF8040);
        const u32 op = GR_TEXOP_BLEND;
        glass[i] = Material(scene, 1, &layer, &op, GR_SORT_TRANSLUCENT);
    }

    // A floor of 16 x 12 tiles sloping away into the fog.
    for (int row = 0; row < 12; ++row)
        for (int col = -8; col < 8; ++col)
            Add(scene, GrBuildQuad({0, 0, 1.8f, 1.8f}, 0, 1, tiles[(row + col) & 3]),
                {2.0f * (float)col + 0.5f * (float)(row & 1), -4.0f + 0.7f * (float)row, 6.0f + 2.4f * (float)row},
                0, {tint[(row + col) & 3], false, true, 0});
    // Boxes in rows above the floor, turned a little each.
    for (int i = 0; i < 40; ++i) {
        HGrGeoset box = GrBuildBox({-0.4f, -0.4f, -0.4f}, {0.4f, 0.4f, 0.4f});
        scene->handles.push_back(box);
        const void *geometry = box;
        Add(scene, GrModelCreate(1, &geometry, &boxes, nullptr, nullptr),
            {-7.0f + 1.6f * (float)(i % 10), -1.5f + 0.9f * (float)(i / 10), 7.0f + 3.0f * (float)(i / 10)},
            0.3f * (float)i, {0xFFB0B0FF, false, true, 0xFF201000});
    }
    // Translucent discs in front.
    for (int i = 0; i < 40; ++i)
        Add(scene, GrBuildDiscModel({0, 0, 0}, 0.5f, 12, 0, glass[i & 1]),
            {-6.0f + 1.4f * (float)(i % 10), 0.8f + 0.8f * (float)(i / 10), 5.0f + 1.5f * (float)(i / 10)}, 0,
            {(i & 1) ? 0x8040C0FFu : 0x80FF8040u, true, false, 0});
    GrTransformIdentity(GR_TRANSFORM_WORLD);
}

// The view the scene is made for, and its fog, on the device.
inline void SceneviewSetView(HGrDevice device) {
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    const float aspect = (float)GrDeviceGetMetric(device, GR_METRIC_WIDTH) /
                         (float)GrDeviceGetMetric(device, GR_METRIC_HEIGHT);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000.0f, aspect, GR_PERSPECTIVE_HORIZONTAL);
    const u32 fog = SCENEVIEW_FOG_COLOR;
    GrDeviceSetFog(device, &fog, SCENEVIEW_FOG_START, SCENEVIEW_FOG_END);
}

inline void SceneviewRelease(SceneviewScene *scene) {
    for (auto it = scene->handles.rbegin(); it != scene->handles.rend(); ++it)
        HandleRelease(*it);
    scene->handles.clear();
    scene->models.clear();
    scene->looks.clear();
    GrTransformIdentity(GR_TRANSFORM_WORLD);
}
