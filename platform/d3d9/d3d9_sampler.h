// Texture sampling of the software Direct3D 9 device.
//
// Reads a texture through a view of its decoded ARGB 8888 levels (one mip
// chain, or six for a cube map in D3DCUBEMAP_FACES order) with the sampler
// states of a stage: addressing (wrap, mirror, clamp, border, mirror once),
// point or linear magnification and minification (anisotropic is treated as
// linear), and point, linear or no mip filtering. Texel centres lie on
// half-integer texel coordinates, so u = 0.5 / width hits the centre of
// texel 0. Colours come out as {r, g, b, a} in 0..1, the order of the
// rasteriser's varyings.
//
// Mip selection: lod = log2 of the longer of the two screen-space footprints
// (the derivatives in texels of level 0) plus D3DSAMP_MIPMAPLODBIAS. lod <= 0
// magnifies (MAGFILTER), above minifies (MINFILTER). The most detailed level
// used is max(texture LOD (SetLOD), D3DSAMP_MAXMIPLEVEL), clamped to the
// chain. MIPFILTER none samples that level; point takes the nearest level
// (round(lod)); linear blends the two levels around lod.
//
// Everything here only reads its inputs and may run on many threads at once.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

constexpr uint32_t D3D9_SAMPLE_MAX_LEVELS = 13;
constexpr uint32_t D3D9_SAMPLE_MAX_FACES = 6;

// One decoded level: width x height texels, `pitch` texels between rows.
struct D3d9SampleLevel {
    uint32_t width, height;
    uint32_t pitch;
    const uint32_t *texels;  // ARGB 8888
};

struct D3d9SampleView {
    uint32_t faces;    // 1 for a 2D texture, 6 for a cube map
    uint32_t levels;   // levels in each chain, 1..D3D9_SAMPLE_MAX_LEVELS
    uint32_t lod;      // most detailed level in use (SetLOD)
    bool signedUV;     // V8U8: red and green hold u + 128 and v + 128
    D3d9SampleLevel level[D3D9_SAMPLE_MAX_FACES][D3D9_SAMPLE_MAX_LEVELS];
};

struct D3d9SamplerState {
    uint32_t addressU, addressV, addressW;  // D3DTEXTUREADDRESS
    uint32_t borderColor;                   // ARGB
    uint32_t magFilter, minFilter, mipFilter; // D3DTEXTUREFILTERTYPE
    float mipLodBias;
    uint32_t maxMipLevel;
};

// Direct3D's defaults: wrap, border 0, point / point / none, bias 0, level 0.
void D3d9SamplerStateInit(D3d9SamplerState *state);
// From a sampler's D3DSAMP_* values as the device keeps them (float states
// as their bits), indexed by D3DSAMPLERSTATETYPE.
void D3d9SamplerStateFromValues(D3d9SamplerState *state, const DWORD values[D3D9_SAMPLER_STATE_COUNT]);

// The view of a texture of this device (2D or cube; decodes levels that
// changed). False for null, foreign or other kinds of texture, or when a
// level cannot be decoded. The texel pointers stay valid until the texture
// changes.
bool D3d9SampleViewFromTexture(IDirect3DBaseTexture9 *texture, D3d9SampleView *view);

// Level of detail of a footprint: derivatives in normalised coordinates,
// scaled by the size of level 0; the bias is added. Not clamped.
float D3d9SampleLod(const D3d9SampleView &view, const D3d9SamplerState &state, float dudx, float dvdx,
                    float dudy, float dvdy);

// Whether the level of detail changes what a sample reads: false when
// magnification and minification filter alike and only one level can be
// read, so callers may skip computing it.
bool D3d9SampleNeedsLod(const D3d9SampleView &view, const D3d9SamplerState &state);

// Samples face 0 of the view at (u, v) with the footprint's derivatives.
void D3d9Sample2D(const D3d9SampleView &view, const D3d9SamplerState &state, float u, float v, float dudx,
                  float dvdx, float dudy, float dvdy, float out[4]);
// Samples one face at a given level of detail (what D3d9Sample2D does after
// computing it).
void D3d9SampleFaceLod(const D3d9SampleView &view, const D3d9SamplerState &state, uint32_t face, float u,
                       float v, float lod, float out[4]);

// A lookup resolved for one face and level of detail: the level it reads,
// and for linear mip filtering between two levels the second one and its
// weight. Resolving once and sampling many times reads the same texels as
// D3d9SampleFaceLod at each point. first is null when the face or the chain
// does not exist (opaque black).
struct D3d9SampleLookup {
    const D3d9SampleLevel *first;
    const D3d9SampleLevel *second;  // null: first only
    float frac;                     // weight of second
    bool linear;                    // bilinear, else nearest texel
};
void D3d9SampleResolve(const D3d9SampleView &view, const D3d9SamplerState &state, uint32_t face, float lod,
                       D3d9SampleLookup *out);
void D3d9SampleResolved(const D3d9SampleLookup &lookup, const D3d9SamplerState &state, float u, float v,
                        float out[4]);
// D3d9SampleResolved at up to four points (a quad's pixels): out[i] for each
// bit i of mask, the others left as they are.
void D3d9SampleResolvedQuad(const D3d9SampleLookup &lookup, const D3d9SamplerState &state, const float u[4],
                            const float v[4], uint32_t mask, float out[4][4]);

// Cube face of a direction and the face coordinates s, t in 0..1 (Direct3D's
// orientation: +X s = -z t = -y; -X s = z t = -y; +Y s = x t = z; -Y s = x
// t = -z; +Z s = x t = -y; -Z s = -x t = -y). Ties go to x, then y. A zero
// direction gives +X at its centre.
uint32_t D3d9CubeFace(const float dir[3], float *s, float *t);
// Samples a cube view along dir; ddx and ddy are the direction's screen-space
// derivatives, used for the level of detail. Faces are clamped at their
// edges (no filtering across faces).
void D3d9SampleCube(const D3d9SampleView &view, const D3d9SamplerState &state, const float dir[3],
                    const float ddx[3], const float ddy[3], float out[4]);

// Applies D3DTTFF_PROJECTED: divides the coordinate by its last component:
// component count - 1 for D3DTTFF_COUNT2..4, the fourth (w) otherwise (the
// vertex-shader case). A divisor of 0 leaves the coordinate unchanged.
void D3d9SampleProject(uint32_t transformFlags, float coord[4]);
