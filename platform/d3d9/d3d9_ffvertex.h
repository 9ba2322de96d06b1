// Fixed-function vertex processing of the software device: flexible-format
// vertices are transformed, lit, given texture coordinates and fog, and come
// out as the rasteriser's vertices.
//
// Conventions are Direct3D 9's: matrices are 4 x 4, row-major, applied to row
// vectors (translation in row 3); lighting happens in camera space; the
// clip-space position is position × world × view × projection. Vertex colours
// are D3DCOLOR words (ARGB) turned into {r, g, b, a} in 0..1. Lit colours are
// clamped to 0..1 as Direct3D does before interpolation.
//
// Lighting (D3DRS_LIGHTING on, vertex not pre-transformed):
//   diffuse  = Me + Ga × Ma + Σ att × spot × (La × Ma + Ld × Md × max(N·L, 0))
//   specular = Σ att × spot × Ls × Ms × (N·H)^P, only where N·L > 0 and N·H > 0
// with Md, Ms, Ma, Me from the material or, under D3DRS_COLORVERTEX, from the
// vertex colour the material-source state names (when the vertex has it);
// diffuse alpha is Md's alpha; specular alpha is 0, or the vertex's specular
// alpha when Ms is the vertex's specular colour under SPECULARENABLE. The
// specular output is black when D3DRS_SPECULARENABLE is off. H uses the
// local viewer (vertex-to-camera direction) under D3DRS_LOCALVIEWER, else
// (0, 0, -1). att = 1 / (a0 + a1 d + a2 d²) for point and spot lights, 0 past
// their range; spot = 1 inside theta/2, 0 outside phi/2, else
// ((rho − cos(phi/2)) / (cos(theta/2) − cos(phi/2)))^falloff.
// Lighting off: the vertex colours pass through, white diffuse and black
// specular when absent.
//
// Normals go through the inverse transpose of world × view and are made unit
// length only under D3DRS_NORMALIZENORMALS. Vertex blending weights the
// results of world matrices 0..3 (the last weight is 1 minus the others);
// indexed blending takes the indices from the last beta, indices past 3
// use matrix 0 (only four world matrices are kept).
// Vertex fog (D3DRS_FOGENABLE with a vertex mode) uses the camera-space z, or
// the distance under D3DRS_RANGEFOGENABLE: LINEAR (end - d) / (end - start),
// EXP e^(-density d), EXP2 e^(-(density d)^2), clamped to 0..1. Per-pixel
// (table) fog is not offered, so the table mode is ignored and the vertex
// mode applies whatever it is. With vertex mode NONE the factor is the
// vertex's specular alpha, 1 without one.
// Texture coordinates: D3DTSS_TEXCOORDINDEX's set (passthrough) or the
// camera-space normal, position or reflection vector; with a transform count
// the coordinate, widened with 1 after its last component, is multiplied by
// the stage's texture matrix and the first count components are kept (the
// rest read 0, and 1 in w).
//
// Pre-transformed vertices (D3DFVF_XYZRHW) keep (x, y, z, rhw), are never lit,
// and take their fog factor from the specular alpha.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_raster.h"

constexpr uint32_t D3D9_FF_MAX_LIGHTS = 8;

// The fixed-function state the device keeps. Matrices are D3DMATRIX values.
struct D3d9FfState {
    D3DMATRIX world[4];           // D3DTS_WORLDMATRIX(0..3)
    D3DMATRIX view;               // D3DTS_VIEW
    D3DMATRIX projection;         // D3DTS_PROJECTION
    D3DMATRIX texture[8];         // D3DTS_TEXTURE0..7
    D3DLIGHT9 lights[D3D9_FF_MAX_LIGHTS];  // the enabled lights, in index order
    uint32_t lightCount;
    D3DMATERIAL9 material;
    uint32_t ambient;             // D3DRS_AMBIENT, ARGB
    bool lighting;                // D3DRS_LIGHTING
    bool colorVertex;             // D3DRS_COLORVERTEX
    uint32_t diffuseSource;       // D3DRS_DIFFUSEMATERIALSOURCE
    uint32_t specularSource;      // D3DRS_SPECULARMATERIALSOURCE
    uint32_t ambientSource;       // D3DRS_AMBIENTMATERIALSOURCE
    uint32_t emissiveSource;      // D3DRS_EMISSIVEMATERIALSOURCE
    bool specularEnable;          // D3DRS_SPECULARENABLE
    bool normalizeNormals;        // D3DRS_NORMALIZENORMALS
    bool localViewer;             // D3DRS_LOCALVIEWER
    uint32_t vertexBlend;         // D3DRS_VERTEXBLEND: 0 off, 1..3 weights, 256 no weights
    bool indexedVertexBlend;      // D3DRS_INDEXEDVERTEXBLENDENABLE
    bool fogEnable;               // D3DRS_FOGENABLE
    uint32_t fogVertexMode;       // D3DRS_FOGVERTEXMODE
    uint32_t fogTableMode;        // D3DRS_FOGTABLEMODE: kept, not used (no per-pixel fog)
    float fogStart, fogEnd, fogDensity;
    bool rangeFogEnable;          // D3DRS_RANGEFOGENABLE
    uint32_t texCoordIndex[8];    // D3DTSS_TEXCOORDINDEX
    uint32_t textureTransformFlags[8];  // D3DTSS_TEXTURETRANSFORMFLAGS
};

// Direct3D's defaults: identity matrices, no lights, zero material, ambient
// 0, lighting on, colour vertex on, sources COLOR1 / COLOR2 / MATERIAL /
// MATERIAL, specular off, normalisation off, local viewer on, no blending,
// fog off (modes NONE, start 0, end 1, density 1), stage i reads set i, no
// texture transforms.
void D3d9FfStateInit(D3d9FfState *state);

// Per-draw values derived from a state (combined matrices, lights in camera
// space); build it once and use it for every vertex batch of the draw.
struct D3d9FfPipeline {
    D3d9FfState state;
    D3DMATRIX worldView[4];       // world(n) × view
    D3DMATRIX worldViewProj[4];
    float normalMatrix[4][9];     // inverse transpose of worldView's 3 × 3, row-major
    float lightPos[D3D9_FF_MAX_LIGHTS][3];  // camera space
    float lightDir[D3D9_FF_MAX_LIGHTS][3];  // camera space, normalised, the way the light travels
    float globalAmbient[4];
};

void D3d9FfPipelineBuild(const D3d9FfState &state, D3d9FfPipeline *pipe);

// Bytes per vertex of an FVF, 0 for a format this device cannot read
// (no position, bad position bits, more than 8 texture sets).
uint32_t D3d9FfVertexSize(uint32_t fvf);

// Processes count vertices of format fvf read from data with stride bytes
// between vertices, writing out[0 .. count): the position, both colours,
// and of the fog factor and the texture sets those named in varyings
// (D3D9_RASTER_VARY_* bits; a draw passes those its rasteriser reads, and
// the others keep what they held). Returns false (writing nothing) when the
// format is not readable or stride is below the vertex size.
bool D3d9FfProcess(const D3d9FfPipeline &pipe, uint32_t fvf, const void *data, uint32_t stride,
                   uint32_t count, D3d9RasterVertex *out, uint32_t varyings = D3D9_RASTER_VARY_ALL);
