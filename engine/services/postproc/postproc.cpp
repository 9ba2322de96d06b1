// Post-processing render targets, pass models and the passes themselves.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/services/postproc/postproc.h"
#include "engine/services/postproc/postprocint.h"

// Zero width and height make the first IPostProcUpdateTargets skip its unchanged-size shortcut.
// wanted holds one bit per target index, and with no bit set no target is made.
PostProcRenderTargets s_renderTargets = {0, 0, 0, {}, 0xFFFFFFFF, 0};
// Null stands for the back buffer. IPostProcBindTarget skips a bind when this already matches, so
// a bind that does not update it would leave later passes drawing into the wrong target.
HGrTexture s_activeRenderTarget;
u32 s_constantIndex[10];

namespace {

constexpr u32 GRID_SIDE = 40;
constexpr u32 GRID_VERTICES = GRID_SIDE * GRID_SIDE;
constexpr u32 GRID_INDICES = (GRID_SIDE - 1) * (GRID_SIDE - 1) * 6;
constexpr u32 PASS_SLOTS = 13;
constexpr u32 PASS_MATERIAL_FLAGS = 0x3E0;

// The unit quad: (0,0), (1,0), (0,1), (1,1).
const float s_quadVertices[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
const u16 s_quadIndices[6] = {0, 1, 2, 2, 1, 3};

// One cached pass model with the inputs it was built from. A request whose data pointer, geometry
// choice and textures match gets the same model back. Textures are compared by handle, not by
// content.
struct PassSlot {
    const u8 *data;
    HGrModel model;
    u32 useGrid;
    HGrTexture texture[2];
};

struct PassCache {
    HGrGeoset quad;
    HGrGeoset grid;
    PassSlot slot[PASS_SLOTS];
};

PassCache s_passes;
HGrModel s_fallbackQuad;

// The 40 x 40 grid over the unit square, two triangles a cell.
HGrGeoset MakeGrid() {
    // Neither array is freed here: the two adopt flags hand both to the geoset.
    float(*vertices)[3] = (float(*)[3])MEM_ALLOC(sizeof(float) * 3 * GRID_VERTICES, 0);
    u16 *indices = (u16 *)MEM_ALLOC(sizeof(u16) * GRID_INDICES, 0);
    for (u32 i = 0; i < GRID_SIDE; ++i) {
        for (u32 j = 0; j < GRID_SIDE; ++j) {
            float *v = vertices[i * GRID_SIDE + j];
            // Dividing by 39, not 40, puts the last column and row exactly at 1, so the grid
            // covers the same square as the quad.
            v[0] = (float)j / (float)(GRID_SIDE - 1);
            v[1] = (float)i / (float)(GRID_SIDE - 1);
            v[2] = 0;
        }
    }
    u16 *out = indices;
    for (u32 i = 0; i + 1 < GRID_SIDE; ++i) {
        for (u32 j = 0; j + 1 < GRID_SIDE; ++j) {
            // Index of the cell's first corner. For i = 1, j = 2 it is 42, giving triangles 42,
            // 43, 82 and 82, 43, 83. The largest index is 1599, well within u16.
            const u16 v = (u16)(i * GRID_SIDE + j);
            *out++ = v;
            *out++ = (u16)(v + 1);
            *out++ = (u16)(v + GRID_SIDE);
            *out++ = (u16)(v + GRID_SIDE);
            *out++ = (u16)(v + 1);
            *out++ = (u16)(v + GRID_SIDE + 1);
        }
    }
    return GrGeosetCreate(GRID_VERTICES, GR_FVF_POSITION, vertices, GRID_INDICES, indices,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

// Identity world, view and projection while a full-screen model takes its
// transforms; the caller's come back after.
void PushIdentityTransforms() {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
}

void PopTransforms() {
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

HGrTexture Target(u32 index) {
    return index == POSTPROC_TARGET_BACK ? nullptr : s_renderTargets.target[index];
}

// Flushes, binds each made target in the order 3, 4, 1, 2 and flushes again;
// the result is the last flush's (true when no target is made).
bool TestTargets() {
    static const u32 order[4] = {3, 4, 1, 2};
    bool ok = true;
    for (u32 index : order) {
        HGrTexture target = s_renderTargets.target[index];
        if (!target)
            continue;
        // Work already queued goes to the target bound before. The second flush then runs with the
        // new target bound, and its result is the verdict on that target.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, target, false);
        // Recorded by hand because this path bypasses IPostProcBindTarget, whose closing call
        // below must see that a target is bound in order to restore the back buffer.
        s_activeRenderTarget = target;
        ok = GrDeviceFlush(nullptr);
        if (!ok)
            break;
    }
    IPostProcBindTarget(nullptr, true);
    return ok;
}

} // namespace

// --- Render targets -----------------------------------------------------------------

void IPostProcBindTarget(HGrTexture target, bool depth) {
    if (target == s_activeRenderTarget)
        return;
    // Queued draws belong to the old target, so they must go out before the switch.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, target, !target || depth);
    s_activeRenderTarget = target;
}

void IPostProcTargetDims(u32 index, u32 *width, u32 *height) {
    // The shift rounds down, as in IPostProcUpdateTargets: a 1023 wide back buffer gives a 255
    // wide bloom target.
    if (index == POSTPROC_TARGET_BLOOM || index == POSTPROC_TARGET_BLOOM_B) {
        *width = s_renderTargets.width >> 2;
        *height = s_renderTargets.height >> 2;
    } else {
        *width = s_renderTargets.width;
        *height = s_renderTargets.height;
    }
}

void IPostProcReleaseTargets() {
    // Unbinding comes first, so that neither the device nor s_activeRenderTarget keeps a handle
    // released below.
    if (s_activeRenderTarget)
        IPostProcBindTarget(nullptr, true);
    for (u32 i = 0; i < POSTPROC_TARGETS; ++i) {
        if (s_renderTargets.target[i]) {
            GrTextureRelease(s_renderTargets.target[i]);
            s_renderTargets.target[i] = nullptr;
        }
    }
    // A zero size fails the shortcut test in IPostProcUpdateTargets, so the next update makes the
    // targets again.
    s_renderTargets.width = s_renderTargets.height = 0;
}

bool IPostProcUpdateTargets() {
    PostProcRenderTargets &t = s_renderTargets;
    // A failed test is final for this function: it sets the flag below and does not clear it, and
    // releasing the targets leaves it set too.
    if (t.failed)
        return false;
    const u32 resets = GrDeviceGetResetCount(nullptr);
    const u32 width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const u32 height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    if (width == t.width && height == t.height && width && height) {
        if (resets == t.resetCount)
            return true;
        // The device was reset but the size is the same, so the existing targets are only tested
        // again. If they fail, control falls through to the resize below.
        if (TestTargets()) {
            t.resetCount = resets;
            return true;
        }
    }
    t.width = width;
    t.height = height;
    t.resetCount = resets;
    // A quarter target needs at least one texel each way.
    if (width < 4 || height < 4)
        return false;
    for (u32 pass = 0; pass < 2; ++pass) {
        // Full-size targets first, then the quarter ones.
        static const u32 full[2] = {3, 4}, quarter[2] = {1, 2};
        const u32 *indices = pass ? quarter : full;
        const ImgDims dims = pass ? ImgDims{width >> 2, height >> 2} : ImgDims{width, height};
        for (u32 k = 0; k < 2; ++k) {
            const u32 index = indices[k];
            // With wanted = 14 (binary 1110), targets 1, 2 and 3 are made and 4 is skipped.
            if (!(t.wanted & (1u << index)))
                continue;
            // Resizing keeps the handle, so pass slots that cached this texture still match after
            // a size change.
            if (t.target[index])
                GrTextureResizeRenderTarget(t.target[index], dims);
            else
                t.target[index] = GrTextureCreateRenderTarget(dims, false);
        }
    }
    if (TestTargets()) {
        GrDeviceApplyMode(nullptr);
        // Read again after GrDeviceApplyMode, so that a reset counted during that call does not
        // cause another round of tests next frame.
        t.resetCount = GrDeviceGetResetCount(nullptr);
        return true;
    }
    LogMsg(1, "Post-processing targets of %ux%u cannot be drawn into: passes off.", width, height);
    t.failed = 1;
    IPostProcReleaseTargets();
    t.wanted = 0;
    return false;
}

HGrTexture PostProcGetMaterial(u32 index) {
    return index < POSTPROC_TARGETS ? s_renderTargets.target[index] : nullptr;
}

// --- Passes ---------------------------------------------------------------------------

HGrModel IPostProcGetPassModel(u32 slot, EPostProcPassMaterial material, u32 textureCount, const HGrTexture *textures,
                               bool useGrid) {
    // At least one texture is required because textures[0] is read unconditionally below. Two is
    // the limit because a slot remembers two.
    if (!textureCount)
        AssertFail("texCount", __FILE__, __LINE__);
    ASSERT(slot < PASS_SLOTS && textureCount <= 2);
    // Both geosets are made on first use and shared by all slots until IPostProcReleasePasses.
    if (!s_passes.quad)
        s_passes.quad = GrGeosetCreate(4, GR_FVF_POSITION, s_quadVertices, 6, s_quadIndices, 0);
    if (useGrid && !s_passes.grid)
        s_passes.grid = MakeGrid();
    u32 bytes;
    // The data pointer identifies the material in the slot comparison; the bytes themselves are
    // not compared.
    const u8 *data = PostProcPassMaterialData(material, &bytes);
    PassSlot &s = s_passes.slot[slot];
    if (s.model && s.data == data && s.useGrid == (u32)useGrid && s.texture[0] == textures[0] &&
        (textureCount < 2 || s.texture[1] == textures[1]))
        return s.model;
    HGrMaterial pass = GrMaterialCreateFromData(bytes, data, textureCount, textures, 0, nullptr, PASS_MATERIAL_FLAGS);
    HGrGeoset geoset = useGrid ? s_passes.grid : s_passes.quad;
    // An existing model is kept and only what differs is swapped, so its transform and frustum are
    // set just once, at creation.
    if (s.model) {
        GrModelSetMaterial(s.model, pass);
        if (s.useGrid != (u32)useGrid)
            GrModelSetSubmodelGeoset(s.model, 0, geoset);
    } else {
        const void *geometry = geoset;
        s.model = GrModelCreate(1, &geometry, &pass, nullptr, nullptr);
        PushIdentityTransforms();
        GrModelSetWorldTransform(s.model, 0);
        GrModelSetFrustum(s.model);
        PopTransforms();
    }
    // Drops this function's own reference; the cached model goes on being drawn with the material,
    // so it must hold one itself.
    GrMaterialRelease(pass);
    s.data = data;
    s.useGrid = useGrid;
    s.texture[0] = textures[0];
    s.texture[1] = textureCount > 1 ? textures[1] : nullptr;
    return s.model;
}

void IPostProcSetConstant(u32 constant, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, s_constantIndex[constant], value);
}

void IPostProcRunPass(u32 slot, EPostProcPassMaterial material, u32 textureCount, const u32 *sources, u32 dest,
                      bool useGrid) {
    // sources[1] is read only for a two-texture pass, so a one-element array is enough otherwise.
    HGrTexture textures[2] = {Target(sources[0]), textureCount > 1 ? Target(sources[1]) : nullptr};
    HGrModel model = IPostProcGetPassModel(slot, material, textureCount, textures, useGrid);
    IPostProcBindTarget(Target(dest), dest == POSTPROC_TARGET_BACK);
    GrDeviceDrawModels(nullptr, 1, &model, GR_DRAW_REUSE_NEAREST);
    // IPostProcBindTarget flushes only when the target changes, so without this a following pass
    // into the same target would find this draw still queued.
    GrDeviceFlush(nullptr);
}

void IPostProcCopyBackBuffer(u32 dest) {
    u32 w, h;
    // Only the full-size targets pass this check; the quarter-size bloom targets do not.
    IPostProcTargetDims(dest, &w, &h);
    if (!(w == s_renderTargets.width && h == s_renderTargets.height))
        AssertFail("s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)", __FILE__, __LINE__);
    // Draws still queued would otherwise be missing from the copy.
    GrDeviceFlush(nullptr);
    GrDeviceCopyToTexture(nullptr, s_renderTargets.target[dest]);
}

void IPostProcAppendFallbackQuad(CArray<HGrModel> *models, float amount, u32 addSmooth) {
    if (!s_fallbackQuad) {
        HGrTexture white = GrBuildColorTexture(0xFFFFFFFF);
        const u32 op = GR_TEXOP_MODULATE_2X, flags = 26;
        HGrMaterial material = GrMaterialCreate(1, &white, &op, &flags, nullptr, nullptr, PASS_MATERIAL_FLAGS, 15);
        s_fallbackQuad = GrBuildQuad({0, 0, 1, 1}, 1.0f, 1, material);
        PushIdentityTransforms();
        // The quad spans 0 to 1, so an orthographic projection over that square replaces the
        // identity one before the frustum is taken.
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, 1, 1}, 1.0f);
        GrModelSetFrustum(s_fallbackQuad);
        GrModelSetWorldTransform(s_fallbackQuad, 0);
        PopTransforms();
        GrTextureRelease(white);
        GrMaterialRelease(material);
    }
    // Amount 0 gives 128, which the doubling texture operation turns into roughly 1. Amount 1
    // gives floor(63.75 + 128) = 191, or 159 with addSmooth.
    const float k = addSmooth ? 0.125f : 0.25f;
    float grey = std::floor(amount * k * 255.0f + 128.0f);
    // Capped because a value above 255 would spill into the neighbouring channel when packed
    // below.
    const u32 g = grey > 255.0f ? 255u : (u32)grey;
    GrModelSetColor(s_fallbackQuad, g << 24 | g << 16 | g << 8 | g);
    // The same model is appended on every call and stays owned here, so the colour of the latest
    // call applies wherever it is listed.
    ArrayAdd(*models, s_fallbackQuad);
}

void IPostProcReleasePasses() {
    for (PassSlot &s : s_passes.slot) {
        if (s.model)
            GrModelRelease(s.model);
        // Emptying the slot makes the next request build a new model instead of matching the
        // released one.
        s = PassSlot{};
    }
    if (s_passes.quad)
        GrGeosetRelease(s_passes.quad);
    if (s_passes.grid)
        GrGeosetRelease(s_passes.grid);
    s_passes.quad = s_passes.grid = nullptr;
    if (s_fallbackQuad)
        GrModelRelease(s_fallbackQuad);
    s_fallbackQuad = nullptr;
}
