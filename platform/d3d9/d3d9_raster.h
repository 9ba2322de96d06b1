// Rasteriser of the software Direct3D 9 device.
//
// Takes vertices in clip space (x, y, z, w) or already transformed to the
// screen (x, y, z, 1/w: the XYZRHW form), each with the varyings of the
// vertex stage, and draws point, line and triangle primitives into a 32-bit
// ARGB colour target and an optional depth-stencil target. Every per-pixel
// rule follows Direct3D 9: pixel centres lie on integer coordinates, the
// top-left fill rule decides pixels on edges, varyings are interpolated in
// perspective, depth linearly in screen space.
//
// Triangles and lines are clipped against the near plane (z = 0), the far
// plane (z = w), w > 0, the enabled user clip planes and a guard band of
// 8192 pixels around the viewport; the rest of the screen clipping is done
// per pixel against the viewport and the scissor rectangle. In wireframe
// and point fill a clipped triangle draws its own edges, clipped, and its
// surviving vertices, never edges or corners made by clipping. Pre-transformed
// primitives are not clipped; one with a vertex more than 2^20 pixels off
// the origin, or not finite, is dropped. Triangle positions snap to 1/256
// of a pixel.
//
// Lines are one pixel wide and follow a major-axis form of the diamond-exit
// rule: a line that is longer along x than along y (ties count as x) draws
// the columns i with x0 - 0.5 < i < x1 - 0.5 (mirrored when it runs towards
// -x), each at row floor(y(i) + 0.5); y-major lines alike with the axes
// swapped. So a line between two pixel centres draws its first pixel and not
// its last, and a line strip draws each shared vertex once. A point covers
// the one pixel (ceil(x - 0.5), ceil(y - 0.5)).
//
// Pixels are coloured through a callback per 2x2 quad, then fogged, alpha
// tested, depth and stencil tested, blended and written under the colour
// write mask, in Direct3D's order. Work is split into 64x64 tiles run on a
// small pool of worker threads; each pixel belongs to one tile and every
// tile takes the primitives in submission order, so the output is the same
// bit for bit whatever the number of threads. Draws may also be queued and
// drawn together (D3d9RasterQueue): a frame of many small draws then shares
// out every tile at once instead of the few each draw covers.
//
// Numeric state values (compare functions, stencil operations, blend
// factors and operations, cull, shade and fill modes, primitive types) are
// the D3DCMPFUNC, D3DSTENCILOP, D3DBLEND, D3DBLENDOP, D3DCULL, D3DSHADEMODE,
// D3DFILLMODE and D3DPRIMITIVETYPE values of Direct3D 9.
#pragma once

#include <cstdint>

// --- Vertices and varyings ---------------------------------------------------

// Varyings of one vertex or one pixel. Colours are {r, g, b, a} in 0..1
// (clamped by the rasteriser before use); fog is the fog factor, 1 = no fog,
// 0 = all fog colour.
struct D3d9RasterVaryings {
    float diffuse[4];
    float specular[4];
    float tex[8][4];
    float fog;
};

// Bits of D3d9RasterState::varyingMask: which varyings are interpolated.
// Varyings not named are left undefined in the quads given to the callback.
enum : uint32_t {
    D3D9_RASTER_VARY_DIFFUSE = 0x1,
    D3D9_RASTER_VARY_SPECULAR = 0x2,
    D3D9_RASTER_VARY_TEX0 = 0x4,  // texture set i is D3D9_RASTER_VARY_TEX0 << i
    D3D9_RASTER_VARY_FOG = 0x400,
    D3D9_RASTER_VARY_ALL = 0x7FF,
};
constexpr uint32_t D3d9RasterVaryTex(unsigned set) { return D3D9_RASTER_VARY_TEX0 << set; }

// pos: clip-space (x, y, z, w), or for pre-transformed vertices the screen
// position (x, y) in pixels, z in 0..1 (viewport depth range not applied)
// and 1/w.
struct D3d9RasterVertex {
    float pos[4];
    D3d9RasterVaryings v;
};

// --- Pixel colouring ---------------------------------------------------------

// One 2x2 block of pixels handed to the colouring callback. Pixel 0 is at
// (x, y), 1 at (x + 1, y), 2 at (x, y + 1), 3 at (x + 1, y + 1); x and y are
// even. Varyings are given for all four pixels, also the uncovered ones
// (extrapolated from the primitive's planes), so that the derivatives hold
// everywhere. texDdx/texDdy are the screen-space derivatives of each
// texture coordinate (pixel 1 minus pixel 0, and pixel 2 minus pixel 0),
// used for mip selection.
struct D3d9RasterQuad {
    int32_t x, y;
    uint32_t mask;       // bit i: pixel i is covered and will be written
    bool frontFacing;    // clockwise on the screen (the winding that
                         // D3DCULL_CCW keeps); always true for lines and points
    D3d9RasterVaryings pixel[4];
    float texDdx[8][4];
    float texDdy[8][4];
};

// Computes the colour of the quad's pixels as ARGB 8888 words (the texture
// cascade and the specular add; fog, alpha test and blending follow in the
// rasteriser). Called from worker threads, several at once: it must only
// read shared data. Colours of uncovered pixels are ignored.
typedef void (*D3d9RasterShadeFn)(void *user, const D3d9RasterQuad &quad, uint32_t argb[4]);

// A colouring simple enough for the rasteriser to run itself, eight pixels
// at a time where the processor has AVX2, in place of the callback: one
// texture stage whose colour and alpha operations each select or multiply
// two of the clamped diffuse colour, a texture colour and a constant, then
// clamped, plus the clamped specular colour when asked, packed as
// D3d9CascadePackArgb does. The texture, when read, has power-of-two sides,
// wraps on both axes and is read at one level with point or bilinear
// filtering, as the sampler does (texel centres on half-integers). The
// caller fills it only when its callback computes exactly this; pixels the
// fast form cannot take (coordinates far out, or not finite) go through the
// callback.
enum : uint8_t {
    D3D9_RASTER_FAST_SELECT1 = 0,  // operations
    D3D9_RASTER_FAST_SELECT2 = 1,
    D3D9_RASTER_FAST_MODULATE = 2,
    D3D9_RASTER_FAST_DIFFUSE = 0,  // arguments
    D3D9_RASTER_FAST_TEXTURE = 1,
    D3D9_RASTER_FAST_FACTOR = 2,
};

// Eight pixels handed to a wide colouring (D3d9RasterFastShade::block): a
// 4 x 2 block, lane j at (x + (j & 3), y + (j >> 2)), so lanes 0, 1, 4, 5
// and 2, 3, 6, 7 are pixels 0..3 of two quads side by side. As in a quad,
// every lane holds its varyings (uncovered ones extrapolated), each computed
// as the quad path computes it; only those the colouring asks for
// (D3d9RasterFastShade::blockVaryings) are given, the others are undefined.
struct D3d9RasterBlock {
    int32_t x, y;
    uint32_t mask;     // bit j: lane j is covered and will be written
    bool frontFacing;
    alignas(32) float vary[sizeof(D3d9RasterVaryings) / sizeof(float)][8];  // float f of lane j: vary[f][j]
};

// Computes the colours of a block's covered lanes as ARGB 8888 words, as
// the quad callback would for each of its two quads. Called from worker
// threads, several at once, only where the processor has AVX2.
typedef void (*D3d9RasterBlockShadeFn)(const void *user, const D3d9RasterBlock &block, uint32_t argb[8]);

// Sixteen pixels handed to a sixteen-wide colouring: two blocks side by
// side, lane j of the 4 x 2 block at x in lane j and of the one at x + 4 in
// lane 8 + j; otherwise as D3d9RasterBlock.
struct D3d9RasterBlock16 {
    int32_t x, y;
    uint32_t mask;     // bit j: lane j is covered and will be written
    bool frontFacing;
    alignas(64) float vary[sizeof(D3d9RasterVaryings) / sizeof(float)][16];  // float f of lane j: vary[f][j]
};

// Computes the colours of a sixteen-lane block's covered lanes, as the
// eight-wide colouring would for each of its halves. Called from worker
// threads, several at once, only where the processor has AVX-512.
typedef void (*D3d9RasterBlock16ShadeFn)(const void *user, const D3d9RasterBlock16 &block, uint32_t argb[16]);

struct D3d9RasterFastShade {
    // A wide form of the callback for draws whose colouring is not the
    // simple stage below (enabled false); null: none.
    D3d9RasterBlockShadeFn block;
    // Its sixteen-wide form, taken with blockUser where the processor has
    // AVX-512; null: the sixteen-wide path hands each half to block.
    D3d9RasterBlock16ShadeFn block16;
    const void *blockUser;
    uint32_t blockVaryings;  // D3D9_RASTER_VARY_* the wide colouring reads
    uint64_t blockUnread;    // bit f: float f of D3d9RasterVaryings, among
                             // blockVaryings, that the wide colouring never
                             // reads (the block holds 0 there)

    bool enabled;
    uint8_t colorOp, alphaOp;                // D3D9_RASTER_FAST_SELECT1 ...
    uint8_t color1, color2, alpha1, alpha2;  // D3D9_RASTER_FAST_DIFFUSE ...
    bool specular;                           // adds the specular colour
    float factor[4];                         // the constant, {r, g, b, a}
    uint32_t texSet;                         // texture-coordinate set of the texture
    const uint32_t *texels;                  // ARGB 8888; null: opaque white
    uint32_t width, height, pitch;           // pitch in texels
    bool linear;                             // bilinear, else nearest texel
};

// --- State -------------------------------------------------------------------

struct D3d9RasterStencilOps {
    uint32_t func;     // D3DCMPFUNC
    uint32_t failOp;   // D3DSTENCILOP of each outcome
    uint32_t zfailOp;
    uint32_t passOp;
};

struct D3d9RasterState {
    // Viewport in pixels and its depth range (D3DVIEWPORT9).
    uint32_t viewportX, viewportY, viewportWidth, viewportHeight;
    float minZ, maxZ;

    uint32_t cullMode;    // D3DCULL: 1 none, 2 clockwise, 3 counter-clockwise
    uint32_t fillMode;    // D3DFILLMODE; only solid (3) fills, point (1) and
                          // wireframe (2) draw the vertices / edges
    uint32_t shadeMode;   // D3DSHADEMODE: 1 flat (colours of the primitive's
                          // first vertex, also when clipping cut it away;
                          // wireframe edges take their triangle's)

    bool zEnable;
    bool zWriteEnable;
    uint32_t zFunc;                  // D3DCMPFUNC
    float depthBias;                 // D3DRS_DEPTHBIAS, added to depth
    float slopeScaleDepthBias;       // times max(|dz/dx|, |dz/dy|)

    bool stencilEnable;
    bool twoSidedStencil;            // ccw ops for counter-clockwise triangles
    D3d9RasterStencilOps stencil;
    D3d9RasterStencilOps stencilCcw;
    uint32_t stencilRef, stencilMask, stencilWriteMask;

    bool alphaTestEnable;
    uint32_t alphaFunc;              // D3DCMPFUNC
    uint32_t alphaRef;               // 0..255

    bool blendEnable;
    uint32_t srcBlend, destBlend;    // D3DBLEND
    uint32_t blendOp;                // D3DBLENDOP
    bool separateAlphaBlend;         // D3DRS_SEPARATEALPHABLENDENABLE
    uint32_t srcBlendAlpha, destBlendAlpha, blendOpAlpha;
    uint32_t blendFactor;            // ARGB, for D3DBLEND_BLENDFACTOR

    uint32_t colorWriteMask;         // D3DCOLORWRITEENABLE bits: 1 red,
                                     // 2 green, 4 blue, 8 alpha

    bool fogEnable;                  // blend with fogColor by the fog varying
    uint32_t fogColor;               // ARGB; alpha unused

    bool scissorEnable;
    int32_t scissorLeft, scissorTop, scissorRight, scissorBottom;  // right, bottom exclusive

    uint32_t clipPlaneMask;          // bit i: clipPlanes[i] is used
    float clipPlanes[6][4];          // clip space: keeps dot(plane, pos) >= 0

    uint32_t varyingMask;            // D3D9_RASTER_VARY_*
    D3d9RasterShadeFn shade;         // null: the diffuse colour
    void *shadeUser;
    D3d9RasterFastShade fast;        // what shade computes, when simple enough
};

// Default state: viewport 0, 0, 0, 0 (set it), depth 0..1, cull
// counter-clockwise, solid, Gouraud, z test LESSEQUAL with writes, stencil
// off with ALWAYS/KEEP and masks 0xFFFFFFFF, alpha test off (ALWAYS),
// blending off (ONE, ZERO, ADD), all channels written, no fog, no scissor,
// no clip planes, every varying, no callback, no fast colouring.
void D3d9RasterStateInit(D3d9RasterState *state);

// --- Targets -----------------------------------------------------------------

enum : uint32_t {
    D3D9_RASTER_DEPTH_NONE = 0,
    D3D9_RASTER_DEPTH_D24S8 = 1,   // 32-bit words: depth in bits 8..31, stencil in 0..7
    D3D9_RASTER_DEPTH_D16 = 2,     // 16-bit words: depth, no stencil
};

struct D3d9RasterTarget {
    uint32_t *color;          // ARGB 8888 pixels
    int32_t colorPitch;       // bytes per row
    uint32_t width, height;   // of both targets
    void *depth;              // null: no depth-stencil target
    int32_t depthPitch;       // bytes per row
    uint32_t depthFormat;     // D3D9_RASTER_DEPTH_*
    bool colorNoAlpha;        // the colour target keeps no alpha (X8R8G8B8):
                              // blending reads the destination alpha as 1
};

// --- Drawing -----------------------------------------------------------------

struct D3d9RasterStats {
    uint64_t primitives;      // primitives submitted
    uint64_t primitivesDrawn; // left after clipping and culling
    uint64_t pixelsShaded;    // covered pixels given to the callback
    uint64_t pixelsWritten;   // pixels that passed every test
};

// Draws may come from several threads; they run one at a time. The colouring
// callback must not draw. Draws primitiveCount primitives of type primitiveType (D3DPRIMITIVETYPE:
// 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 triangle
// strip, 6 triangle fan). Without indices the primitives take the vertices
// in order; with indices, vertex k of the primitive stream is
// vertices[indices[k] + indexOffset]. A primitive that reads past
// vertexCount (or below 0) is skipped. Returns when the targets are written.
// stats, when given, is added to.
void D3d9RasterDraw(const D3d9RasterState &state, const D3d9RasterTarget &target,
                    uint32_t primitiveType, uint32_t primitiveCount, bool pretransformed,
                    const D3d9RasterVertex *vertices, uint32_t vertexCount,
                    const uint16_t *indices, int32_t indexOffset, D3d9RasterStats *stats);

// Queues a draw with the arguments of D3d9RasterDraw: its primitives are
// clipped, set up and binned now (vertices and indices are not read after
// it returns), its pixels written at the next D3d9RasterFlush, together with
// every draw queued before it, each tile taking the draws in the order they
// came, so the pixels are those of drawing them one by one (once enough
// are queued, the rasteriser's workers may start on them while the caller
// goes on queueing; a later batch waits for an earlier one). Queued draws
// share one target: a draw into another, and D3d9RasterDraw, flush the
// queue first; so does a full queue. The state is copied, but what it
// points to (the colouring's data, textures) and the targets' memory must
// stay as they are until the draw is written: written(writtenUser) is
// called then, or before this returns when the draw leaves nothing to draw.
// It runs with the rasteriser's lock held and must not draw or flush.
void D3d9RasterQueue(const D3d9RasterState &state, const D3d9RasterTarget &target, uint32_t primitiveType,
                     uint32_t primitiveCount, bool pretransformed, const D3d9RasterVertex *vertices,
                     uint32_t vertexCount, const uint16_t *indices, int32_t indexOffset,
                     void (*written)(void *user), void *writtenUser);

// A clear of part of a target, queued among draws: the rectangle
// [x0, x1) x [y0, y1), cut to the target, gets colorWord in the colour
// target when color is set, and when depth is set its depth-stencil words
// become (word & depthKeep) | depthSet (D24S8) or depthSet (D16).
struct D3d9RasterClear {
    int32_t x0, y0, x1, y1;
    bool color;
    uint32_t colorWord;
    bool depth;
    uint32_t depthKeep, depthSet;
};

// The depth-stencil words of a clear of depth (to z in 0..1) and/or
// stencil (to stencilValue): D24S8 words become (word & *keep) | *set, D16
// words *set. False when the format has none of what is cleared.
bool D3d9RasterDepthClearWords(uint32_t depthFormat, bool depth, float z, bool stencil, uint32_t stencilValue,
                               uint32_t *keep, uint32_t *set);

// Queues a clear of the target after the draws queued before it, as
// D3d9RasterQueue queues a draw (a clear into another target flushes
// first); it is done tile by tile with them, so that the tiles' pixels are
// in the cache when their draws come.
void D3d9RasterQueueClear(const D3d9RasterTarget &target, const D3d9RasterClear &clear);

// Writes the pixels of every queued draw; returns at once when none is
// queued. Call it before anything reads the targets of queued draws or
// changes or frees memory they read.
void D3d9RasterFlush();

// Runs fn(user, i) for every i < count on the rasteriser's worker threads
// and the caller, and returns when all have run; for the work that prepares
// a large draw (the vertex stage). Calls run in any order, several at once;
// fn must not draw. Runs and draws take turns.
void D3d9RasterParallelFor(uint32_t count, void (*fn)(void *user, uint32_t i), void *user);

// Worker threads used by D3d9RasterDraw, including the calling thread;
// 0 (the default) means one per core, at most 16. Changing it writes the
// queued draws first; call it between draws.
void D3d9RasterSetThreadCount(uint32_t count);
uint32_t D3d9RasterGetThreadCount();

// Whether draws may use the eight-wide pixel path (on by default; it runs
// only where the processor has AVX2) or always take the plain one. Both
// give the same pixels bit for bit; tests compare them. Call between draws.
void D3d9RasterSetWidePixels(bool allowed);
// Whether the eight-wide path runs: allowed and the processor has AVX2.
bool D3d9RasterWidePixels();
// Whether draws may take the wide path's sixteen-wide form where the
// processor has AVX-512 (on by default), or keep to the eight-wide one. Both give the plain path's pixels bit for
// bit; tests compare them. Call between draws.
void D3d9RasterSetSixteenWide(bool allowed);
// Whether the sixteen-wide form runs: allowed, the wide path runs and the
// processor has AVX-512 (F, BW, VL, DQ).
bool D3d9RasterSixteenWide();
