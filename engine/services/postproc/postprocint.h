// What the effect state (postprocmanager) and the render targets and passes
// (postproc) share inside the module.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmodel.h"
#include "engine/services/postproc/postproc.h"
#include "engine/services/postproc/postprocpasses.h"

// Render targets: 0 the back buffer (never made), 1 and 2 quarter size, 3
// (the scene) and 4 full size.
constexpr u32 POSTPROC_TARGETS = 5;
constexpr u32 POSTPROC_TARGET_BACK = 0;
constexpr u32 POSTPROC_TARGET_BLOOM = 1;
constexpr u32 POSTPROC_TARGET_BLOOM_B = 2;
// The targets PostProcInitialize asks for: 1, 2 and 3.
constexpr u32 POSTPROC_WANTED_TARGETS = 14;

struct PostProcRenderTargets {
    u32 failed;
    u32 width, height;
    HGrTexture target[POSTPROC_TARGETS];
    u32 resetCount;
    u32 wanted;
};
extern PostProcRenderTargets s_renderTargets;
extern HGrTexture s_activeRenderTarget;
// Renderer indices of the ten constants, in g_postProcConstantNames order.
extern u32 s_constantIndex[10];

// Capability bits of the device metric GR_METRIC_CAPS read here.
enum : u32 {
    POSTPROC_CAPS_PIXEL_SHADERS = 0x8000,
    POSTPROC_CAPS_VERTEX_SHADERS = 0x800000,
    POSTPROC_CAPS_RENDER_TARGET = 0x80000,
    POSTPROC_CAPS_ANY_TEXTURE_SIZE = 0x4000,
    POSTPROC_CAPS_MUST_BE_CLEAR = 0x200,
};
constexpr u32 POSTPROC_MIN_VIDEO_MEMORY = 0x2000000;

// Target updates: makes or resizes the wanted targets for the back buffer
// and tests them; false when the passes cannot run this frame.
bool IPostProcUpdateTargets();
// Releases every target and forgets the size.
void IPostProcReleaseTargets();
// Binds a target (none: the back buffer) when it is not bound already,
// flushing first; depth with the back buffer or when asked.
void IPostProcBindTarget(HGrTexture target, bool depth);
// The size of target `index` (the back buffer's for 0).
void IPostProcTargetDims(u32 index, u32 *width, u32 *height);

// Pass models. A pass is drawn with its material on the quad or the grid,
// from source targets into a destination.
HGrModel IPostProcGetPassModel(u32 slot, EPostProcPassMaterial material, u32 textureCount, const HGrTexture *textures,
                               bool useGrid);
void IPostProcSetConstant(u32 constant, float x, float y, float z, float w);
void IPostProcRunPass(u32 slot, EPostProcPassMaterial material, u32 textureCount, const u32 *sources, u32 dest,
                      bool useGrid);
// Flushes and copies the back buffer into target `dest` (of the same size).
void IPostProcCopyBackBuffer(u32 dest);
// Appends the grey fallback quad for bloom amount `amount` to `models`.
void IPostProcAppendFallbackQuad(CArray<HGrModel> *models, float amount, u32 addSmooth);
// Releases the pass models, geosets and the fallback quad.
void IPostProcReleasePasses();
