// Character shadows (see avshadow.h).
#include "vx/agentview/avshadow.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/map/environment/env.h"
#include "engine/map/map.h"
#include "engine/map/mapoverlay.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avview.h"
#include "vx/pref/pref.h"

namespace {

constexpr u32 QUALITY_DEFAULT = 2;
// Render targets among the device's capabilities.
constexpr u32 CAPS_RENDER_TARGET = 0x80000;
// The sun's height is held between these, so its sine stays at 0.64 or more and AvShadowInit can
// divide by it. At 40 degrees a shadow reaches 1.19 times the model's height.
constexpr float SUN_ANGLE_MIN = 0.69813174f; // 40 degrees
constexpr float SUN_ANGLE_MAX = 1.4835298f;  // 85 degrees
constexpr u32 FILE_BLOB = 9087;
constexpr u32 BLOB_TEXTURE_FLAGS = 0x20;
constexpr u32 OVERLAY_LAYER_FLAGS = MAP_OVERLAY_LAYER_BLEND | MAP_OVERLAY_LAYER_ADD;
constexpr u32 SCRATCH_SIZE = 256;
constexpr float COPY_HALF = 1.0f / 1024.0f;
constexpr u32 COPY_MATERIAL_FLAGS = 0x100;
constexpr float FOG_START = 1.0f / 1024.0f, FOG_END = 1.0009766f;
// The border around the scratch picture: 0.01015625 of 256 texels is 2.6 texels on each side.
constexpr float VIEWPORT_MARGIN = 0.01015625f;
constexpr float SUN_DISTANCE = 12500.0f;
constexpr float ORTHO_DEPTH = 25000.0f;
constexpr u32 MODEL_UPDATE_FLAGS = 6;

// Silhouette size: caps, margin, and the frames a shrinking silhouette
// keeps its size.
constexpr float SILHOUETTE_SIZE_MAX = 150.0f;
constexpr float SILHOUETTE_HEIGHT_MAX = 200.0f;
// Slack added on growth only: a reach of 40 gives a size of 50, and the overlay does not grow
// again until the reach passes 50.
constexpr float SIZE_MARGIN = 10.0f;
constexpr u32 SHRINK_FRAMES = 500;
constexpr float BLOB_SCALE = 0.75f;
// Distance fade: full up to FADE_NEAR, none at the shadow limit.
constexpr float FADE_NEAR = 1000.0f;
// With the limit at 1500, a shadow 1250 away shows at (1500 - 1250) / 500 = 0.5.
constexpr float SHADOW_DISTANCE_MAX = 1500.0f, SHADOW_DISTANCE_MAX_BEST = 2500.0f;
// The proximity cross-fade: out in 0.25 s, in in 0.25 s.
constexpr float TRANSITION_RATE = 4.0f;
// Keeps the key of a shadow lying exactly at the sort point above the 0 of an always-detailed one.
constexpr float SORT_BIAS = 0.0001f;
constexpr float DARKNESS_MAX = 0.75f;

// A set of equal render targets; count is how many shadows can hold one of them at once.
struct Group {
    u32 count, width, height;
};
const Group GROUPS_2[] = {{1, 128, 128}};
const Group GROUPS_3[] = {{9, 128, 128}};
const Group GROUPS_4[] = {{32, 256, 256}};
constexpr u32 MAX_GROUPS = 1;

// One model's shadow, drawn with a render target from the pool (textureIndex of 0 or more) or with
// the shared blob texture (-1). The overlay survives a change between the two; its texture and
// shape are replaced.
class CShadow : public CRefObject {
public:
    ~CShadow() override;

    // Half the silhouette's width and its height above the position, both with slack. The
    // overlay's rectangle and the sun camera's frame are both derived from them and so stay
    // matched.
    float size = 0;
    float height = 0;
    // Largest values seen since the last size change; TrackSize shrinks to them.
    float maxSize = 0, maxHeight = 0;
    u32 frames = 0;
    // The alpha counts only while the rate is not 0. A positive rate fades out, a negative one
    // fades in.
    float transitionAlpha = 1;
    float transitionRate = 0;
    HMapOverlay overlay = nullptr;
    MathVec3 position = {};
    float sortKey = 0;
    // Set when the shadow may go between blob and texture, whose shapes differ; the next sizing
    // then starts afresh.
    bool resize = false;
    // The pool group the texture came from, -1 for the blob. It must not change before
    // ReturnTexture has run, which uses it to find the free list.
    i32 group = -1;
    i32 textureIndex = -1;
    // The group the shadow is moving to. -1 means either the blob or no move at all;
    // m_inProximityTransition tells them apart during the fade-out.
    i32 targetGroup = -1;
    // True only in the fade-out half. Opacity clears it, which is the sign for
    // AvShadowUpdateTransitions to swap the textures.
    bool m_inProximityTransition = false;
    bool alwaysDetailed = false;
    // False for models too large for a silhouette and after AvShadowShutdown; such a shadow has no
    // claim on the pool.
    bool registered = false;
};

// The free lists are kept per group, but the numbers in them index m_texture, which holds the
// textures of all groups.
struct ShadowManager {
    const Group *groups = nullptr;
    u32 groupCount = 0;
    CArray<u32> m_freeIndices[MAX_GROUPS];
    // Textures promised to shadows that are still fading out. AvShadowCreate takes one only if
    // more are free than promised: with 2 free and 2 arriving, a new shadow gets the blob.
    u32 arriving[MAX_GROUPS] = {};
    CArray<HGrTexture> m_texture;
};

struct State {
    ShadowManager manager;
    // Plain pointers, not references: a shadow's destructor takes it out of this list and of the
    // transition list.
    CArray<CShadow *> registered;
    CArray<CShadow *> s_transitionArray;
    // A copy made by Sort and good only right after it. A destroyed shadow is not removed from
    // here, so a reader has to sort first.
    CArray<CShadow *> sorted;
    // Work list shared by creation and drawing, refilled for each model.
    CArray<HGrModel> models;
    HGrTexture blob = nullptr;
    HGrTexture scratch = nullptr;
    HGrModel copyQuad = nullptr;
    // A sun straight overhead until AvShadowInit reads the angle.
    float sunCos = 0, sunSin = 1, sunCot = 0;
    u32 quality = QUALITY_DEFAULT;
    bool initialised = false;
};
State s_state;

// Without a device or render targets there is neither pool nor scratch target, and shadows use the
// blob at any quality.
bool DetailedPossible() {
    return GrDeviceIsCreated() && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_RENDER_TARGET);
}

// The texture groups of a quality on this device.
void GroupsOf(u32 quality, const Group **groups, u32 *count) {
    *groups = nullptr;
    *count = 0;
    if (!DetailedPossible())
        return;
    switch (quality) {
    case 0:
    case 1: break;
    case 2: *groups = GROUPS_2, *count = arrsize(GROUPS_2); break;
    case 3: *groups = GROUPS_3, *count = arrsize(GROUPS_3); break;
    case 4: *groups = GROUPS_4, *count = arrsize(GROUPS_4); break;
    default: AssertFail("No valid case for switch variable 'value'", __FILE__, __LINE__);
    }
    ASSERT(*count <= MAX_GROUPS);
}

void BuildPool() {
    ShadowManager &m = s_state.manager;
    GroupsOf(s_state.quality, &m.groups, &m.groupCount);
    for (u32 g = 0; g < m.groupCount; ++g) {
        m.arriving[g] = 0;
        for (u32 i = 0; i < m.groups[g].count; ++i) {
            // The index the texture is about to get, so Count() has to be read before the texture
            // is added.
            ArrayAdd(m.m_freeIndices[g], m.m_texture.Count());
            ArrayAdd(m.m_texture, GrTextureCreateRenderTarget({m.groups[g].width, m.groups[g].height}, false));
        }
    }
}

// The shadows are not told. Their indices must be returned or cleared beforehand, or they would
// point into an emptied array.
void ReleasePool() {
    ShadowManager &m = s_state.manager;
    for (u32 i = 0; i < m.m_texture.Count(); ++i)
        HandleReleaseSafe(m.m_texture[i]);
    ArrayClear(m.m_texture);
    for (u32 g = 0; g < MAX_GROUPS; ++g) {
        ArrayClear(m.m_freeIndices[g]);
        m.arriving[g] = 0;
    }
    m.groups = nullptr;
    m.groupCount = 0;
}

// Does nothing if the target exists, so a change between two detailed qualities can call it again.
void CreateScratch() {
    if (s_state.scratch || !DetailedPossible())
        return;
    s_state.scratch = GrTextureCreateRenderTarget({SCRATCH_SIZE, SCRATCH_SIZE}, false);
    GrDevicePreloadTextures(nullptr, 1, &s_state.scratch);
    const u32 op = GR_TEXOP_LOAD, flags = 0;
    HGrMaterial material =
        GrMaterialCreate(1, &s_state.scratch, &op, &flags, nullptr, nullptr, COPY_MATERIAL_FLAGS, 0);
    s_state.copyQuad = GrBuildQuad({-COPY_HALF, -COPY_HALF, COPY_HALF, COPY_HALF}, COPY_HALF, 1, material);
    HandleRelease(material);
    // Identity transforms: the quad fills the target.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-COPY_HALF, -COPY_HALF, COPY_HALF, COPY_HALF}, 2 * COPY_HALF);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // The quad takes its transform and frustum here, while the matrices are pushed, so
    // RenderSilhouette can draw it without setting any.
    GrModelSetWorldTransform(s_state.copyQuad, 0);
    GrModelSetFrustum(s_state.copyQuad);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void ReleaseScratch() {
    s_state.copyQuad = (HGrModel)HandleReleaseSafe(s_state.copyQuad);
    s_state.scratch = (HGrTexture)HandleReleaseSafe(s_state.scratch);
}

HGrTexture TextureOf(const CShadow *s) {
    return s->textureIndex >= 0 ? s_state.manager.m_texture[(u32)s->textureIndex] : s_state.blob;
}

// Takes the texture at the end of the group's free list, or the blob for -1. The old texture must
// have been returned before, since textureIndex is overwritten; an empty free list fails the
// assertion.
void TakeTexture(CShadow *s, i32 group) {
    ShadowManager &m = s_state.manager;
    s->group = group;
    if (group < 0) {
        s->textureIndex = -1;
        return;
    }
    if (!((u32)group < m.groupCount))
        AssertFail("group < m_freeIndices.Count()", __FILE__, __LINE__);
    CArray<u32> &free = m.m_freeIndices[group];
    if (!free.Count())
        AssertFail("m_freeIndices[group].Count()", __FILE__, __LINE__);
    s->textureIndex = (i32)free[free.Count() - 1];
    ArraySetCount(free, free.Count() - 1);
}

// Leaves group as it was, so that ReassignNow can still compare it with the new one.
void ReturnTexture(CShadow *s) {
    if (s->textureIndex < 0)
        return;
    ShadowManager &m = s_state.manager;
    if (!((u32)s->textureIndex < m.m_texture.Count()))
        AssertFail("index < m_texture.Count()", __FILE__, __LINE__);
    if (!(s->group >= 0 && (u32)s->group < m.groupCount))
        AssertFail("group < m_freeIndices.Count()", __FILE__, __LINE__);
    ArrayAdd(m.m_freeIndices[s->group], (u32)s->textureIndex);
    s->textureIndex = -1;
}

void RemoveFrom(CArray<CShadow *> *array, CShadow *s) {
    for (u32 i = 0; i < array->Count(); ++i)
        if ((*array)[i] == s) {
            ArrayRemoveOrdered(*array, i);
            return;
        }
}

// Leaves a proximity transition before it completes.
void AbandonTransition(CShadow *s) {
    // A move to the blob promised nothing, so only a target of 0 or more gives a promise back.
    if (s->targetGroup >= 0) {
        ASSERT(s_state.manager.arriving[s->targetGroup]);
        --s_state.manager.arriving[s->targetGroup];
    }
    s->targetGroup = -1;
    s->m_inProximityTransition = false;
}

// Has to run before ReleasePool sets the arriving counts to 0, as each abandoned move into a group
// lowers its count and asserts that it is not 0 already.
void DropTransitions() {
    for (u32 i = 0; i < s_state.s_transitionArray.Count(); ++i)
        AbandonTransition(s_state.s_transitionArray[i]);
    ArrayClear(s_state.s_transitionArray);
}

void SetOverlayTexture(CShadow *s) {
    if (s->overlay)
        MapOverlaySetLayerTexture(s->overlay, 0, TextureOf(s));
}

void SizeBlob(CShadow *s, HModel model) {
    float reference, maximum, minimum;
    ModelGetAxisBounds(model, 1, &reference, &maximum, &minimum);
    // A bound of 40 at scale 1 gives a radius of 30; the cap is reached from 200 on.
    const float radius = MathMin(ModelGetScale(model) * reference * BLOB_SCALE, SILHOUETTE_SIZE_MAX);
    if (s->overlay) {
        MapOverlaySetRadius(s->overlay, radius);
    } else if (s_state.blob) {
        const u32 flags = OVERLAY_LAYER_FLAGS;
        s->overlay = MapOverlayCreateCentered(radius, 1, &s_state.blob, &flags);
    }
}

// Follows the silhouette's size with some slack, shrinking it after a while
// to the largest size seen meanwhile.
void TrackSize(CShadow *s, u32 count, const HGrModel *models) {
    float h, zRange[2];
    GrBoundOfModels(count, models, {s->position.x, s->position.y}, &h, zRange);
    h = MathMin(h, SILHOUETTE_SIZE_MAX);
    // z grows downwards, so the model's top is its smallest z and the height is the position's z
    // less that.
    const float v = MathMin(s->position.z - zRange[0], SILHOUETTE_HEIGHT_MAX);
    // With both sizes at 0 the growth tests below pass for any real extent, so the rectangle is
    // made anew at once.
    if (s->resize) {
        s->size = s->height = 0;
        s->resize = false;
    }
    bool changed = false;
    if (h > s->size) {
        s->size = h + SIZE_MARGIN;
        changed = true;
    }
    if (v > s->height) {
        s->height = v + SIZE_MARGIN;
        changed = true;
    }
    // While the model fits, frames are counted and the largest reach is noted. On the 500th such
    // frame the sizes drop to that reach, without slack.
    if (!changed) {
        s->maxSize = MathMax(s->maxSize, h);
        s->maxHeight = MathMax(s->maxHeight, v);
        if (++s->frames < SHRINK_FRAMES)
            return;
        s->size = s->maxSize;
        s->height = s->maxHeight;
    }
    s->maxSize = s->maxHeight = 0;
    s->frames = 0;
    // The shadow falls towards +x. With size 50, height 100 and the sun at 45 degrees (cotangent
    // 1), the rectangle runs from -50 to 150 in x and from -50 to 50 in y.
    const MathRect rect = {-s->size, -s->size, s->size + s->height * s_state.sunCot, s->size};
    if (s->overlay) {
        MapOverlaySetRect(s->overlay, rect);
    } else if (s->textureIndex >= 0 && rect.x1 > rect.x0 && rect.y1 > rect.y0) {
        const u32 flags = OVERLAY_LAYER_FLAGS;
        const HGrTexture texture = TextureOf(s);
        s->overlay = MapOverlayCreate(rect, 1, &texture, &flags);
    }
}

void CenterOverlay(CShadow *s, u32 layer) {
    if (!s->overlay)
        return;
    // The picture already holds the model's facing and the sun's direction, so the overlay itself
    // is not turned.
    const float unturned[2] = {0, 1};
    MapOverlaySetCenter(s->overlay, {s->position.x, s->position.y, layer, 0}, unturned);
}

// The opacity of this frame (0 when the shadow is not shown), with the
// cross-fade advanced.
float Opacity(CShadow *s, float seconds, float distance) {
    float fade = 1;
    if (distance > FADE_NEAR) {
        const float far = AvShadowGetDistanceMax();
        fade = MathMax((far - distance) / (far - FADE_NEAR), 0.0f);
    }
    // At a rate of 4 a frame of 0.05 s takes the alpha from 1 to 0.8. The smaller of distance fade
    // and cross-fade counts, not their product.
    if (s->transitionRate != 0) {
        s->transitionAlpha = MathMin(MathMax(s->transitionAlpha - s->transitionRate * seconds, 0.0f), 1.0f);
        fade = MathMin(fade, s->transitionAlpha);
        // At either end the rate becomes 0 and the alpha no longer counts. After the fade-out of a
        // move, AvShadowUpdateTransitions therefore has to swap the textures before the next call
        // here, or the old picture would show again at full strength.
        if (s->transitionAlpha == 0 || s->transitionAlpha == 1)
            s->transitionRate = 0;
    }
    if (s->transitionRate == 0)
        s->m_inProximityTransition = false;
    return fade;
}

// The overlay takes the sun's shadow colour at the frame's opacity. Applied
// once the frame has made the overlay, if it did: an overlay made for a model
// whose textures came late, or for a new blob, shows at its opacity from its
// first frame.
void Tint(CShadow *s, float fade) {
    if (!s->overlay)
        return;
    EnvLightWords light;
    MapGetSunParams(0, &light);
    const u32 c2 = light.lightColor;
    // The weights add up to 1, so white gives 255. White light at intensity 0.5 with a second
    // intensity of 0 makes a darkness of 0.5.
    const float luma = 0.212671f * (float)((c2 >> 16) & 0xFF) + 0.71516f * (float)((c2 >> 8) & 0xFF) +
                       0.072169f * (float)(c2 & 0xFF);
    const float darkness = MathMin(1.0f - luma * light.lightIntensity / 255.0f + light.secondIntensity, DARKNESS_MAX);
    const u32 c1 = light.secondColor;
    u8 colour[4];
    for (u32 i = 0; i < 3; ++i) {
        const float c = (float)((c1 >> (8 * i)) & 0xFF);
        // A colour byte of 128 at darkness 0.5 gives 255 - 64 = 191 at full fade and 0 at none.
        // Very bright light can make the darkness negative; the clamp then holds the value at 255.
        const float value = MathMin(MathMax(std::round(fade * (255.0f - darkness * c)), 0.0f), 255.0f);
        colour[i] = (u8)value;
    }
    // The opacity is carried by the three colour bytes, so the fourth stays full.
    colour[3] = 255;
    MapOverlaySetColor(s->overlay, colour);
}

// Draws the model flat, as the sun sees it, into the scratch target and
// copies that into the shadow's texture.
void RenderSilhouette(CShadow *s, HModel model, u32 layer, float seconds, float speed) {
    // Matched by the pop at the end, which runs even when nothing is drawn.
    GrDevicePushFog(nullptr);
    const u32 white = 0xFFFFFFFF;
    GrDeviceSetFog(nullptr, &white, FOG_START, FOG_END);
    ArrayClear(s_state.models);
    // This also steps the model's time, so it is done whether or not there is an overlay yet.
    ModelUpdate(model, seconds * speed, &s_state.models, MODEL_UPDATE_FLAGS);
    // Centred once the tracking has made the overlay, if it did this frame.
    TrackSize(s, s_state.models.Count(), s_state.models.m_data);
    CenterOverlay(s, layer);
    if (s->overlay && s_state.scratch && s_state.models.Count()) {
        // Half the view's width across the sun's rays, matched to the overlay's rectangle. At 45
        // degrees with size 50 and height 100, g is 35.4 + 35.4 = 70.7; the rectangle, 200 wide on
        // the ground, measures 200 * 0.707 = 141.4 across the rays, which is twice g.
        const float g = s->size * s_state.sunSin + s->height / 2 * s_state.sunCos;
        const MathVec3 &p = s->position;
        // Aimed at half the height: the ray through that point meets the ground at height / 2
        // times the cotangent, the middle of the overlay's rectangle in x.
        const MathVec3 target = {p.x, p.y, p.z - s->height / 2};
        const MathVec3 eye = {p.x - s_state.sunCos * SUN_DISTANCE, p.y, target.z - s_state.sunSin * SUN_DISTANCE};
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-g, -s->size, g, s->size}, ORTHO_DEPTH);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 1, 0});
        GrModelsSetFrustum(s_state.models.Count(), s_state.models.m_data);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);

        const u32 clear = 0;
        GrDeviceSetRenderTarget(nullptr, s_state.scratch, true);
        GrDeviceSetViewport(nullptr, {VIEWPORT_MARGIN, VIEWPORT_MARGIN, 1 - VIEWPORT_MARGIN, 1 - VIEWPORT_MARGIN});
        GrDeviceClear(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrDeviceDrawModels(nullptr, s_state.models.Count(), s_state.models.m_data, 0);
        // The models have to reach the scratch target before the copy sets another one.
        GrDeviceFlush(nullptr);
        // The target is found through the overlay, so SetOverlayTexture must follow a change of
        // textureIndex, or the picture would go into a texture the shadow no longer holds.
        HGrTexture texture = MapOverlayGetLayerTexture(s->overlay, 0);
        GrDeviceSetRenderTarget(nullptr, texture, false);
        GrDeviceSetViewport(nullptr, {0, 0, 1, 1});
        GrDeviceDrawModels(nullptr, 1, &s_state.copyQuad, 0);
        GrDeviceFlush(nullptr);
        HandleReleaseSafe(texture);
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
    }
    GrDevicePopFog(nullptr);
}

// The registered shadows by distance to the point, the always-detailed one
// first.
void Sort(const MathVec3 &point) {
    const u32 count = s_state.registered.Count();
    if (!count)
        AssertFail("count != 0", __FILE__, __LINE__);
    ArrayAssign(s_state.sorted, s_state.registered.m_data, count);
    for (u32 i = 0; i < count; ++i) {
        CShadow *s = s_state.sorted[i];
        MathVec3 d;
        MathVec3Sub(&d, s->position, point);
        s->sortKey = s->alwaysDetailed ? 0 : MathVec3LengthSq(d) + SORT_BIAS;
    }
    for (u32 i = 1; i < count; ++i) {
        CShadow *s = s_state.sorted[i];
        u32 j = i;
        // Strictly greater, so shadows at equal distance keep their registration order and do not
        // trade textures from call to call.
        for (; j > 0 && s_state.sorted[j - 1]->sortKey > s->sortKey; --j)
            s_state.sorted[j] = s_state.sorted[j - 1];
        s_state.sorted[j] = s;
    }
}

// The old texture stays in use during the fade-out; here a place in the new group is only
// promised.
void StartTransition(CShadow *s, i32 group) {
    if (s->m_inProximityTransition)
        AssertFail("m_inProximityTransition == false", __FILE__, __LINE__);
    ArrayAdd(s_state.s_transitionArray, s);
    s->targetGroup = group;
    if (group >= 0)
        ++s_state.manager.arriving[group];
    s->transitionAlpha = 1;
    s->transitionRate = TRANSITION_RATE;
    s->m_inProximityTransition = true;
}

// The always-detailed shadow came: the groups are handed out again at once.
void ReassignNow(const MathVec3 &point) {
    // Moves under way go first, because targetGroup is used below for plain bookkeeping and must
    // not stand for a promise.
    DropTransitions();
    Sort(point);
    const ShadowManager &m = s_state.manager;
    const u32 count = s_state.sorted.Count();
    // Each shadow's new group, kept in targetGroup while the textures move.
    u32 next = 0;
    // The first in the order fill the groups. With one texture and three shadows, the first gets
    // group 0 and the other two get -1.
    for (u32 g = 0; g < m.groupCount; ++g)
        for (u32 k = 0; k < m.groups[g].count && next < count; ++k)
            s_state.sorted[next++]->targetGroup = (i32)g;
    for (; next < count; ++next)
        s_state.sorted[next]->targetGroup = -1;
    // Textures that change hands are all returned before one is taken; otherwise the free list
    // could be empty when a nearer shadow asks.
    for (u32 i = 0; i < count; ++i) {
        CShadow *s = s_state.sorted[i];
        if (s->group == s->targetGroup)
            continue;
        // Only a change between blob and texture needs a new shape; between two groups the
        // silhouette's size still holds.
        if (s->group < 0 || s->targetGroup < 0)
            s->resize = true;
        ReturnTexture(s);
    }
    for (u32 i = 0; i < count; ++i) {
        CShadow *s = s_state.sorted[i];
        if (s->group != s->targetGroup || (s->group >= 0 && s->textureIndex < 0)) {
            TakeTexture(s, s->targetGroup);
            SetOverlayTexture(s);
        }
        s->targetGroup = -1;
    }
}

CShadow *ShadowOf(HShadow shadow) {
    CShadow *s = static_cast<CShadow *>(HandleFind(shadow, 0));
    ASSERT(s);
    return s;
}

CShadow::~CShadow() {
    if (m_refCount)
        AssertFail("!m_refCount", __FILE__, __LINE__);
    overlay = (HMapOverlay)HandleReleaseSafe(overlay);
    for (u32 i = 0; i < s_state.s_transitionArray.Count(); ++i)
        if (s_state.s_transitionArray[i] == this) {
            // A shadow can be destroyed in the middle of a move. Its promise has to go too, or a
            // texture would stay held back from new shadows.
            AbandonTransition(this);
            ArrayRemoveOrdered(s_state.s_transitionArray, i);
            break;
        }
    // False after AvShadowShutdown, so a shadow that outlives the pool returns nothing to it.
    if (registered) {
        ReturnTexture(this);
        RemoveFrom(&s_state.registered, this);
    }
}

} // namespace

void AvShadowInit() {
    EnvLightWords light;
    MapGetSunParams(1, &light);
    // Read once: the direction and length of the shadows stay as they are until the next init,
    // while Tint reads the light's colours anew each time.
    const float angle = MathMin(MathMax(light.sunAngle, SUN_ANGLE_MIN), SUN_ANGLE_MAX);
    s_state.sunCos = std::cos(angle);
    s_state.sunSin = std::sin(angle);
    s_state.sunCot = s_state.sunCos / s_state.sunSin;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(FILE_BLOB, name);
    s_state.blob = GrTextureCreateFromFile(name, BLOB_TEXTURE_FLAGS);
    if (s_state.quality >= 2)
        CreateScratch();
    BuildPool();
    s_state.initialised = true;
}

void AvShadowShutdown() {
    DropTransitions();
    // Shadows still held by views lose their textures and their place.
    for (u32 i = 0; i < s_state.registered.Count(); ++i) {
        CShadow *s = s_state.registered[i];
        // Keeps the destructor from returning a texture to a pool that is gone.
        s->registered = false;
        s->textureIndex = -1;
        s->group = -1;
    }
    ArrayClear(s_state.registered);
    ArrayClear(s_state.sorted);
    ArrayClear(s_state.models);
    ReleasePool();
    s_state.blob = (HGrTexture)HandleReleaseSafe(s_state.blob);
    ReleaseScratch();
    s_state.initialised = false;
}

void AvShadowSetQuality(u32 quality) {
    if (!(quality <= AV_SHADOW_QUALITY_MAX))
        AssertFail("No valid case for switch variable 'value'", __FILE__, __LINE__);
    if (quality == s_state.quality)
        return;
    const Group *oldGroups = nullptr, *newGroups = nullptr;
    u32 oldCount = 0, newCount = 0;
    GroupsOf(s_state.quality, &oldGroups, &oldCount);
    GroupsOf(quality, &newGroups, &newCount);
    s_state.quality = quality;
    // Before the init the quality is only stored; AvShadowInit then builds what it needs.
    if (!s_state.initialised)
        return;
    if (quality < 2)
        ReleaseScratch();
    else
        CreateScratch();
    // Qualities 0 and 1 both have no groups, so a change between them leaves the shadows alone.
    if (!DetailedPossible() || oldGroups == newGroups)
        return;
    // Textures go back while the old groups still stand, and moves are dropped while their counts
    // do; only then is the pool replaced. The registered shadows stay on the blob until the next
    // reassignment.
    for (u32 i = 0; i < s_state.registered.Count(); ++i) {
        CShadow *s = s_state.registered[i];
        ReturnTexture(s);
        s->group = -1;
        s->resize = true;
        SetOverlayTexture(s);
    }
    DropTransitions();
    ReleasePool();
    BuildPool();
}

float AvShadowGetDistanceMax() {
    // Once the preferences are initialised, their value decides here, not the stored quality.
    const u32 quality = PrefIsInitialized() ? PrefGetEnum(PREF_ENUM_SHADOW_QUALITY) : s_state.quality;
    return quality == AV_SHADOW_QUALITY_MAX ? SHADOW_DISTANCE_MAX_BEST : SHADOW_DISTANCE_MAX;
}

u32 AvShadowGetQuality() {
    return s_state.quality;
}

HShadow AvShadowCreate(HModel model, const MathVec3 &position, bool alwaysDetailed) {
    ASSERT(model);
    CShadow *s = new CShadow();
    s->position = position;
    s->alwaysDetailed = alwaysDetailed;
    float reference, maximum, minimum;
    ModelGetAxisBounds(model, 0, &reference, &maximum, &minimum);
    const float scale = ModelGetScale(model);
    // A model that reaches either cap keeps the blob for good: it is not registered, and only
    // registered shadows are handed textures later.
    const bool tooLarge = scale * reference >= SILHOUETTE_SIZE_MAX || scale * (maximum - minimum) >= SILHOUETTE_HEIGHT_MAX;
    if (!tooLarge) {
        const ShadowManager &m = s_state.manager;
        for (u32 g = 0; g < m.groupCount; ++g)
            if (m.m_freeIndices[g].Count() > m.arriving[g]) {
                TakeTexture(s, (i32)g);
                break;
            }
        s->registered = true;
        ArrayAdd(s_state.registered, s);
    }
    if (s->textureIndex < 0) {
        SizeBlob(s, model);
    } else {
        ArrayClear(s_state.models);
        // Zero seconds: the models are collected for their bounds without moving time on.
        ModelUpdate(model, 0, &s_state.models, MODEL_UPDATE_FLAGS);
        TrackSize(s, s_state.models.Count(), s_state.models.m_data);
    }
    HShadow handle = (HShadow)HandleCreate(s, "HShadow", 0, nullptr, nullptr);
    // The new shadow sorts to the front and can take a texture from one farther away. An
    // unregistered one is left out, as it takes no part in the sorting.
    if (alwaysDetailed && s->registered)
        ReassignNow(position);
    return handle;
}

// Call once a frame for the shadow, since it advances the fade. When drawn comes back true, the
// model was also stepped by seconds * speed here; on the other paths it was not updated.
void AvShadowUpdate(HShadow shadow, HModel model, const MathVec3 &position, u32 layer, float seconds, float speed,
                    float distance, bool *drawn) {
    CShadow *s = ShadowOf(shadow);
    *drawn = false;
    s->position = position;
    // Advanced before the early return, so a cross-fade goes on even while the shadow is too far
    // away to be shown.
    const float fade = Opacity(s, seconds, distance);
    if (fade == 0) {
        Tint(s, 0);
        return;
    }
    if (s->textureIndex >= 0) {
        RenderSilhouette(s, model, layer, seconds, speed);
        *drawn = true;
    } else {
        if (s->resize) {
            SizeBlob(s, model);
            s->resize = false;
        }
        CenterOverlay(s, layer);
    }
    Tint(s, fade);
}

void AvShadowFadeOut(HShadow shadow, float seconds) {
    CShadow *s = ShadowOf(shadow);
    s->transitionAlpha = 1;
    // 2 seconds give a rate of 0.5. A time of 0 or less gives a rate of 0, which Opacity takes as
    // no fade at all.
    s->transitionRate = seconds > 0 ? 1 / seconds : 0;
}

void AvShadowReassign(u32 agentId) {
    // One batch at a time: new moves wait until the last ones have swapped. The first test is
    // needed because Sort asserts that there is a shadow.
    if (!s_state.registered.Count() || s_state.s_transitionArray.Count())
        return;
    const CAgentView *view = agentId ? ManagerFindAgent(agentId) : nullptr;
    // Without an agent or its view, distances are measured from the origin.
    Sort(view ? view->m_position : MathVec3{0, 0, 0});
    const ShadowManager &m = s_state.manager;
    const u32 count = s_state.sorted.Count();
    u32 next = 0;
    for (u32 g = 0; g < m.groupCount; ++g)
        for (u32 k = 0; k < m.groups[g].count && next < count; ++k, ++next) {
            CShadow *s = s_state.sorted[next];
            // With a single texture held by A, once B is nearer B starts a move to group 0 and A
            // one to -1; both fade out before the texture changes hands.
            if (s->group != (i32)g)
                StartTransition(s, (i32)g);
        }
    for (; next < count; ++next) {
        CShadow *s = s_state.sorted[next];
        if (s->group != -1)
            StartTransition(s, -1);
    }
}

void AvShadowUpdateTransitions() {
    CArray<CShadow *> &transitions = s_state.s_transitionArray;
    // The moves in the list were started by one AvShadowReassign call at the same rate, so the
    // first stands for the whole batch.
    if (!transitions.Count() || transitions[0]->m_inProximityTransition)
        return;
    // Two passes, because a taker can stand before the giver in the list. In the case of A and B
    // above, B comes first and would find the free list empty if A had not returned its texture
    // yet.
    for (u32 i = 0; i < transitions.Count(); ++i) {
        ReturnTexture(transitions[i]);
        transitions[i]->resize = true;
    }
    for (u32 i = 0; i < transitions.Count(); ++i) {
        CShadow *s = transitions[i];
        const i32 group = s->targetGroup;
        if (group >= 0) {
            ASSERT(s_state.manager.arriving[group]);
            // The promise ends here, as the texture itself is taken next.
            --s_state.manager.arriving[group];
        }
        TakeTexture(s, group);
        s->targetGroup = -1;
        // Starts the fade-in: the negative rate makes Opacity raise the alpha from 0 to 1 in 0.25
        // s, now with the new texture.
        s->transitionAlpha = 0;
        s->transitionRate = -TRANSITION_RATE;
        s->m_inProximityTransition = false;
        SetOverlayTexture(s);
    }
    ArrayClear(transitions);
}

void AvShadowGetInfo(HShadow shadow, AvShadowInfo *out) {
    const CShadow *s = ShadowOf(shadow);
    *out = {s->group,           s->textureIndex,          s->targetGroup, s->transitionAlpha, s->transitionRate,
            s->size,            s->height,                s->registered,  s->m_inProximityTransition,
            s->overlay};
}

u32 AvShadowGetPoolCount() {
    return s_state.manager.m_texture.Count();
}

// No reference is added: the pool still owns the texture, and a change of quality can release it.
HGrTexture AvShadowGetPoolTexture(u32 index) {
    ASSERT(index < s_state.manager.m_texture.Count());
    return s_state.manager.m_texture[index];
}
