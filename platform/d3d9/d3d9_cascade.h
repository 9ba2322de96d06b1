// Fixed-function texture cascade of the software Direct3D 9 device.
//
// Colours each pixel from its varyings through texture stages 0..7 as
// Direct3D 9 does: each stage samples its texture (D3DTTFF_PROJECTED
// honoured), runs its colour and
// alpha operations on the arguments (diffuse, current, texture, texture
// factor, specular, temp, with the complement and alpha-replicate
// modifiers) and writes current or temp (D3DTSS_RESULTARG). The first stage
// whose colour operation is DISABLE ends the cascade; a stage whose alpha
// operation is DISABLE passes current alpha on. With SPECULARENABLE the
// specular colour is added to the result at the end. Fog, alpha test and
// blending follow in the rasteriser.
//
// Stage i reads texture-coordinate varying i: the vertex stage has already
// resolved D3DTSS_TEXCOORDINDEX and the texture transform (the fixed-function
// vertex stage writes each stage's coordinate to its own set, vertex shaders
// write oTi).
//
// Current starts as the diffuse colour; temp starts as 0. A stage that
// reads its texture with no texture bound reads opaque white.
//
// BUMPENVMAP and BUMPENVMAPLUMINANCE: the stage's texture holds (du, dv) in
// red and green (V8U8 as signed values / 127, at least -1; other formats as
// their 0..1 values) and, for
// the luminance variant, the luminance in blue; the next stage's coordinates
// are offset by [du dv] x BUMPENVMAT and, for the luminance variant, its
// texture colour is scaled by clamp(L * LSCALE + LOFFSET, 0, 1). The bump
// stage's colour result is current unchanged; its alpha operation runs as
// usual. A bump stage without a texture perturbs nothing.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_sampler.h"

constexpr uint32_t D3D9_CASCADE_STAGES = 8;

struct D3d9CascadeStage {
    uint32_t colorOp, colorArg0, colorArg1, colorArg2;  // D3DTOP, D3DTA
    uint32_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    uint32_t resultArg;          // D3DTA_CURRENT or D3DTA_TEMP
    uint32_t texCoordIndex;      // varying set the stage reads: the stage number
    uint32_t transformFlags;     // D3DTSS_TEXTURETRANSFORMFLAGS
    float bumpMat[4];            // BUMPENVMAT00, 01, 10, 11
    float bumpLScale, bumpLOffset;
    float constant[4];           // D3DTSS_CONSTANT as {r, g, b, a}
    bool hasTexture;
    D3d9SampleView view;         // valid when hasTexture
    D3d9SamplerState sampler;
};

// How the eight-wide colouring (D3d9CascadeShadeBlock) reads a stage's
// texture, worked out once per draw.
enum : uint8_t {
    D3D9_CASCADE_WIDE_WHITE,     // no texture bound: opaque white
    D3D9_CASCADE_WIDE_UNUSED,    // bound but not read by the stage
    D3D9_CASCADE_WIDE_CONSTANT,  // every texel it can read is `constant`
    D3D9_CASCADE_WIDE_LOOKUP,    // one level of detail for the draw: `lookup`
    D3D9_CASCADE_WIDE_QUAD_LOD,  // the level of detail of each quad
};

struct D3d9CascadeWideStage {
    uint8_t texture;     // D3D9_CASCADE_WIDE_*
    float constant[4];   // CONSTANT: the colour
    D3d9SampleLookup lookup;  // LOOKUP: the lookup of every pixel
    // QUAD_LOD: the lookups of the ranges of a footprint's squared length
    // (the rho^2 of D3d9SampleLod) between the points where the lookup
    // changes. Range i holds rho^2 in (hi[i - 1], lo[i]) (hi[-1] = 0, lo of
    // the last +infinity); lo[i]..hi[i] is a margin around point i where,
    // as in a range marked exact, the level of detail is computed.
    uint32_t points;     // 0: always computed
    double lo[D3D9_SAMPLE_MAX_LEVELS], hi[D3D9_SAMPLE_MAX_LEVELS];
    bool exact[D3D9_SAMPLE_MAX_LEVELS + 1];
    D3d9SampleLookup rangeLookup[D3D9_SAMPLE_MAX_LEVELS + 1];
};

// Fills every lane of `out` (out[channel][lane]) with what a stage reads when
// it samples no texture (its constant colour, else opaque white) and returns
// true; returns false, leaving `out` alone, when it samples its texture.
template <int LANES>
inline bool D3d9CascadeWideFill(const D3d9CascadeWideStage &ws, float out[4][LANES]) {
    static constexpr float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float *value = WHITE;
    switch (ws.texture) {
    case D3D9_CASCADE_WIDE_LOOKUP:
    case D3D9_CASCADE_WIDE_QUAD_LOD: return false;
    case D3D9_CASCADE_WIDE_CONSTANT: value = ws.constant; break;
    default: break;
    }
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < LANES; ++i)
            out[c][i] = value[c];
    return true;
}

struct D3d9CascadeWide {
    bool enabled;        // the cascade takes the wide form: no bump
                         // mapping, no projected or cube lookups
    bool readsSpecular;  // added at the end or named by an argument
    uint32_t varyings;   // D3D9_RASTER_VARY_* it reads: the colours and the
                         // coordinates of the textures it samples
    D3d9CascadeWideStage stage[D3D9_CASCADE_STAGES];
};

// Everything the cascade reads during a draw; filled before the draw and
// only read while it runs (the rasteriser's callback runs on many threads).
struct D3d9Cascade {
    uint32_t stageCount;          // stages before the first disabled one
    D3d9CascadeStage stage[D3D9_CASCADE_STAGES];
    float textureFactor[4];       // D3DRS_TEXTUREFACTOR as {r, g, b, a}
    bool specularEnable;
    bool anyTexture;              // some stage up to stageCount samples
    D3d9CascadeWide wide;         // the eight-wide form's plan
};

// Fills the cascade from device states: stageStates and samplerStates
// indexed as the device keeps them ([stage][D3DTSS_*], [sampler][D3DSAMP_*]),
// the bound textures of stages 0..7 (null allowed) and the two render states.
void D3d9CascadeSetup(D3d9Cascade *cascade, const DWORD stageStates[][D3D9_STAGE_STATE_COUNT],
                      const DWORD samplerStates[][D3D9_SAMPLER_STATE_COUNT],
                      IDirect3DBaseTexture9 *const textures[D3D9_CASCADE_STAGES], DWORD textureFactor,
                      DWORD specularEnable);

// The varyings (D3D9_RASTER_VARY_*) the cascade reads: diffuse always,
// specular when added or named by an argument, the coordinate sets of the
// stages that sample a texture.
uint32_t D3d9CascadeVaryingMask(const D3d9Cascade &cascade);

// One pixel: varyings and the texture-coordinate derivatives of each set
// (texDdx/texDdy as in D3d9RasterQuad). out: {r, g, b, a} in 0..1.
void D3d9CascadePixel(const D3d9Cascade &cascade, const D3d9RasterVaryings &varyings,
                      const float texDdx[8][4], const float texDdy[8][4], float out[4]);

// The rasteriser's colouring callback (D3d9RasterShadeFn); user is the
// D3d9Cascade.
void D3d9CascadeShadeQuad(void *user, const D3d9RasterQuad &quad, uint32_t argb[4]);

// The rasteriser's fast colouring for this cascade when D3d9CascadeShadeQuad
// computes exactly what it describes (one simple stage, a texture read at
// one level without a level of detail); else fast->enabled is false, and
// fast->block is D3d9CascadeShadeBlock when the cascade takes the wide form.
void D3d9CascadeFastShade(const D3d9Cascade &cascade, D3d9RasterFastShade *fast);

// The rasteriser's eight-wide colouring (D3d9RasterBlockShadeFn) of a
// cascade whose wide.enabled is set; user is the D3d9Cascade. Gives the
// same words as D3d9CascadeShadeQuad on each of the block's quads, doing
// the same operations in the same order eight pixels at a time; lanes it
// cannot take (texture coordinates far out or not finite) go through
// D3d9CascadeShadeQuad. AVX2 code: call it only where the processor has it.
void D3d9CascadeShadeBlock(const void *user, const D3d9RasterBlock &block, uint32_t argb[8]);

// The sixteen-wide form of D3d9CascadeShadeBlock (D3d9RasterBlock16ShadeFn):
// the same words as D3d9CascadeShadeBlock gives for each half of the block.
// AVX-512 code (F, BW, VL, DQ): call it only where the processor has it.
void D3d9CascadeShadeBlock16(const void *user, const D3d9RasterBlock16 &block, uint32_t argb[16]);

// A stage's texture colours at a quad's covered pixels (out[pixel]), read as
// the cascade reads them: the quad's lookup, or per pixel when projected or a
// cube; opaque white without a texture. For the pixel programs' tex.
void D3d9CascadeSampleQuad(const D3d9CascadeStage &stage, const D3d9RasterQuad &quad, float out[4][4]);

// Stage s's texture colours at a block's lanes (out[channel][lane]), read as
// D3d9CascadeShadeBlock reads them, for a cascade whose wide.enabled is set.
// Returns the lanes it took; the others' quads go through
// D3d9CascadeSampleQuad. AVX2 code: call it only where the processor has it.
uint32_t D3d9CascadeSampleBlock(const D3d9Cascade &cascade, uint32_t s, const D3d9RasterBlock &block,
                                float out[4][8]);

// D3d9CascadeSampleBlock on a sixteen-lane block at once: at the lanes of
// each quad with covered pixels the colours it gives for that half
// (out[channel][lane]); returns the lanes it took. AVX-512 code (F, BW, VL,
// DQ): call it only where the processor has it.
uint32_t D3d9CascadeSampleBlock16(const D3d9Cascade &cascade, uint32_t s, const D3d9RasterBlock16 &block,
                                  float out[4][16]);

// The block's quad h (0 or 1) as the quad callback takes it: the lanes'
// varyings named in `varyings` (the others 0) and their texture-coordinate
// derivatives.
void D3d9CascadeBlockQuad(const D3d9RasterBlock &block, uint32_t varyings, int h, D3d9RasterQuad *quad);

// Half h (0 or 1) of a sixteen-lane block as the eight-wide forms take it:
// the lanes' varyings named in `varyings` (the others left as they were).
void D3d9CascadeHalfBlock(const D3d9RasterBlock16 &block, uint32_t varyings, int h, D3d9RasterBlock *half);

// {r, g, b, a} in 0..1 to ARGB 8888 (clamped, rounded to nearest), and back.
uint32_t D3d9CascadePackArgb(const float c[4]);
void D3d9CascadeUnpackArgb(uint32_t argb, float c[4]);
