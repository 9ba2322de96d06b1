// The eight- and sixteen-wide texture cascades against the plain one. Random cascades of
// up to four stages (every operation but bump mapping, every argument with
// its modifiers, results in current or temp, several coordinate sets) over
// mipmapped textures of several formats and sizes, power of two or not,
// under every addressing mode and filter, a level-of-detail bias and a
// most detailed level:
// - block by block, D3d9CascadeShadeBlock against D3d9CascadeShadeQuad on
//   each of its two quads, with footprints from magnified to far minified,
//   quads of different levels side by side, far-out and NaN coordinates;
//   and the sixteen-wide D3d9CascadeShadeBlock16 against it on each half;
// - whole scenes drawn through the device with the wide path and with the
//   plain one, compared pixel for pixel, with and without fog, the alpha
//   test, blending, depth and stencil.
// Pixel programs take the same two checks: random valid ps_1_1 programs
// reading those textures, block by block (D3d9PShadeBlock against
// D3d9PShadeQuad) and in whole scenes.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_cascade.h"
#include "platform/d3d9/d3d9_pshader.h"
#include "platform/d3d9/d3d9_vshader.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/win32/user32.h"
#include "tests/platform/d3d9/d3d9_test_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace raster_wide_cascade_test {

namespace {

constexpr UINT W = 128, H = 96;

LRESULT CascadeWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(w, m, wp, lp);
}

uint32_t Next(uint32_t *seed) {
    *seed = *seed * 1664525u + 1013904223u;
    return *seed >> 8;
}
float Uniform(uint32_t *seed, float lo, float hi) {
    return lo + (hi - lo) * (float)(Next(seed) & 0xFFFF) / 65535.0f;
}
DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// The textures the cascades read: {width, height, levels, format}. Sizes
// with and without powers of two, full and partial chains, levels of up to
// 64 texels four, eight and sixteen a row (which the sixteen-wide lookups
// read from registers), and a texture of one colour (which the wide form
// reads as a constant).
struct TextureShape {
    UINT width, height, levels;
    D3DFORMAT format;
    bool solid;
};
const TextureShape TEXTURES[] = {
    {32, 16, 6, D3DFMT_A8R8G8B8, false}, {24, 20, 3, D3DFMT_A8R8G8B8, false}, {16, 16, 5, D3DFMT_R5G6B5, false},
    {12, 8, 2, D3DFMT_A4R4G4B4, false},  {16, 8, 3, D3DFMT_DXT1, false},      {8, 8, 4, D3DFMT_DXT5, false},
    {4, 4, 3, D3DFMT_A8R8G8B8, true},    {1, 1, 1, D3DFMT_X8R8G8B8, false},    {16, 4, 3, D3DFMT_A8R8G8B8, false},
};
constexpr int TEXTURE_COUNT = sizeof(TEXTURES) / sizeof(TEXTURES[0]);

const DWORD OPS[] = {D3DTOP_SELECTARG1,
                     D3DTOP_SELECTARG2,
                     D3DTOP_MODULATE,
                     D3DTOP_MODULATE2X,
                     D3DTOP_MODULATE4X,
                     D3DTOP_ADD,
                     D3DTOP_ADDSIGNED,
                     D3DTOP_ADDSIGNED2X,
                     D3DTOP_SUBTRACT,
                     D3DTOP_ADDSMOOTH,
                     D3DTOP_BLENDDIFFUSEALPHA,
                     D3DTOP_BLENDTEXTUREALPHA,
                     D3DTOP_BLENDFACTORALPHA,
                     D3DTOP_BLENDTEXTUREALPHAPM,
                     D3DTOP_BLENDCURRENTALPHA,
                     D3DTOP_PREMODULATE,
                     D3DTOP_MODULATEALPHA_ADDCOLOR,
                     D3DTOP_MODULATECOLOR_ADDALPHA,
                     D3DTOP_MODULATEINVALPHA_ADDCOLOR,
                     D3DTOP_MODULATEINVCOLOR_ADDALPHA,
                     D3DTOP_DOTPRODUCT3,
                     D3DTOP_MULTIPLYADD,
                     D3DTOP_LERP};
constexpr uint32_t OP_COUNT = sizeof(OPS) / sizeof(OPS[0]);

// An argument: any register, now and then complemented or alpha-replicated.
DWORD RandomArg(uint32_t *seed) {
    const uint32_t r = Next(seed);
    DWORD arg = r % 7;
    if (r >> 3 & 1)
        arg |= r >> 4 & 1 ? D3DTA_COMPLEMENT : D3DTA_ALPHAREPLICATE;
    if ((r >> 5) % 7 == 0)
        arg |= D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE;
    return arg;
}

// Random stage and sampler states for `stages` stages (the next one
// disabled) and the textures they bind.
struct CascadeStates {
    DWORD tss[D3D9_STAGE_COUNT][D3D9_STAGE_STATE_COUNT];
    DWORD samp[D3D9_SAMPLER_COUNT][D3D9_SAMPLER_STATE_COUNT];
    int texture[D3D9_CASCADE_STAGES]; // index into the fixture's textures, -1: none
    DWORD factor, specular;

    void Randomise(uint32_t *seed, uint32_t stages, uint32_t sets) {
        std::memset(tss, 0, sizeof(tss));
        std::memset(samp, 0, sizeof(samp));
        factor = Next(seed) * 2654435761u;
        specular = Next(seed) & 1;
        for (uint32_t s = 0; s < D3D9_CASCADE_STAGES; ++s) {
            DWORD *t = tss[s];
            const uint32_t r = Next(seed);
            t[D3DTSS_COLOROP] = s < stages ? OPS[r % OP_COUNT] : D3DTOP_DISABLE;
            t[D3DTSS_ALPHAOP] = r >> 5 & 7 ? OPS[(r >> 8) % OP_COUNT] : D3DTOP_DISABLE;
            t[D3DTSS_COLORARG0] = RandomArg(seed);
            t[D3DTSS_COLORARG1] = RandomArg(seed);
            t[D3DTSS_COLORARG2] = RandomArg(seed);
            t[D3DTSS_ALPHAARG0] = RandomArg(seed);
            t[D3DTSS_ALPHAARG1] = RandomArg(seed);
            t[D3DTSS_ALPHAARG2] = RandomArg(seed);
            // Reading the texture is the common case.
            if (r >> 13 & 1)
                t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            t[D3DTSS_RESULTARG] = (r >> 14) % 5 == 0 ? D3DTA_TEMP : D3DTA_CURRENT;
            t[D3DTSS_TEXCOORDINDEX] = (r >> 17) % sets;
            t[D3DTSS_CONSTANT] = Next(seed) * 2246822519u;
            const uint32_t pick = Next(seed);
            texture[s] = pick % 9 == 0 ? -1 : (int)((pick >> 4) % TEXTURE_COUNT);
            DWORD *m = samp[s];
            const uint32_t q = Next(seed);
            m[D3DSAMP_ADDRESSU] = 1 + q % 5;
            m[D3DSAMP_ADDRESSV] = 1 + (q >> 3) % 5;
            m[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
            m[D3DSAMP_BORDERCOLOR] = Next(seed) * 2654435761u;
            m[D3DSAMP_MAGFILTER] = q >> 6 & 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            m[D3DSAMP_MINFILTER] = q >> 7 & 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            m[D3DSAMP_MIPFILTER] = (q >> 8) % 3;  // none, point, linear
            m[D3DSAMP_MIPMAPLODBIAS] = Bits(q >> 10 & 1 ? Uniform(seed, -1.5f, 1.5f) : 0.0f);
            m[D3DSAMP_MAXMIPLEVEL] = (q >> 11) % 4 == 0 ? 1 : 0;
        }
        // Stage 0's colour comes from its texture more often than not, as materials have it.
        if (stages && texture[0] < 0)
            texture[0] = 0;
    }
};

class RasterWideCascade : public testing::Test {
protected:
    void SetUp() override {
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = CascadeWindowProc;
            wc.lpszClassName = u"TestD3d9RasterWideCascade";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestD3d9RasterWideCascade", u"", WS_POPUP, 0, 0, W, H, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS p = D3d9TestWindowedParams(m_window, W, H);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device),
                  D3D_OK);
        for (int t = 0; t < TEXTURE_COUNT; ++t) {
            const TextureShape &shape = TEXTURES[t];
            ASSERT_EQ(m_device->CreateTexture(shape.width, shape.height, shape.levels, 0, shape.format, D3DPOOL_MANAGED,
                                              &m_textures[t], nullptr),
                      D3D_OK);
            const bool blocks = shape.format == D3DFMT_DXT1 || shape.format == D3DFMT_DXT5;
            uint32_t seed = 77 + (uint32_t)t;
            for (UINT l = 0; l < shape.levels; ++l) {
                D3DLOCKED_RECT locked;
                ASSERT_EQ(m_textures[t]->LockRect(l, &locked, nullptr, 0), D3D_OK);
                const UINT h = std::max(1u, shape.height >> l);
                const UINT w = std::max(1u, shape.width >> l);
                const UINT rows = blocks ? (h + 3) / 4 : h;
                const UINT bytes = blocks ? (w + 3) / 4 * (shape.format == D3DFMT_DXT1 ? 8 : 16)
                                          : w * (shape.format == D3DFMT_A8R8G8B8 || shape.format == D3DFMT_X8R8G8B8 ? 4 : 2);
                for (UINT y = 0; y < rows; ++y) {
                    uint8_t *row = static_cast<uint8_t *>(locked.pBits) + (size_t)y * locked.Pitch;
                    for (UINT x = 0; x < bytes; ++x)
                        row[x] = shape.solid ? (uint8_t)(0x5A + 0x31 * (x & 3)) : (uint8_t)(Next(&seed) * 2654435761u >> 24);
                }
                m_textures[t]->UnlockRect(l);
            }
        }
    }

    void TearDown() override {
        D3d9RasterSetWidePixels(true);
        D3d9RasterSetSixteenWide(true);
        D3d9PShaderSetPlanned(true);
        if (m_device) {
            for (DWORD s = 0; s < D3D9_CASCADE_STAGES; ++s)
                m_device->SetTexture(s, nullptr);
            m_device->SetRenderTarget(0, nullptr);
            for (IDirect3DTexture9 *t : m_textures)
                if (t)
                    t->Release();
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
        if (m_window)
            DestroyWindow(m_window);
    }

    IDirect3DBaseTexture9 *Texture(int index) const { return index < 0 ? nullptr : m_textures[index]; }

    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
    IDirect3DTexture9 *m_textures[TEXTURE_COUNT] = {};
};

// --- Block by block ---------------------------------------------------------------

// A block's varyings: colours around 0..1 (a little beyond, to be clamped),
// texture coordinates on a plane per set whose slope goes from a fraction
// of a texel to many texels a pixel, bent a little per lane (as perspective
// does) so that the two quads' footprints differ.
void RandomBlock(uint32_t *seed, D3d9RasterBlock *block) {
    std::memset(block, 0, sizeof(*block));
    block->x = 2 * (int32_t)(Next(seed) % 50);
    block->y = 2 * (int32_t)(Next(seed) % 50);
    block->mask = Next(seed) % 4 == 0 ? Next(seed) & 0xFF : 0xFF;
    if (!block->mask)
        block->mask = 1u << (Next(seed) % 8);
    block->frontFacing = Next(seed) & 1;
    for (int f = 0; f < 8; ++f)
        for (int j = 0; j < 8; ++j)
            block->vary[f][j] = Uniform(seed, -0.1f, 1.1f);
    for (int set = 0; set < 8; ++set) {
        const float scale = std::ldexp(1.0f, (int)(Next(seed) % 12) - 8);  // 1/256 .. 8 a pixel
        for (int c = 0; c < 4; ++c) {
            const float base = Uniform(seed, -4.0f, 4.0f), dx = Uniform(seed, -1.0f, 1.0f) * scale,
                        dy = Uniform(seed, -1.0f, 1.0f) * scale, bend = Uniform(seed, -0.3f, 0.3f) * scale;
            for (int j = 0; j < 8; ++j) {
                const float x = (float)(j & 3), y = (float)(j >> 2);
                block->vary[8 + 4 * set + c][j] = base + dx * x + dy * y + bend * x * x;
            }
        }
    }
    // Far-out and not finite coordinates now and then.
    const uint32_t r = Next(seed);
    if (r % 13 == 0)
        block->vary[8 + 4 * ((r >> 4) % 8)][(r >> 9) % 8] += 3e9f;
    if (r % 17 == 0)
        block->vary[9 + 4 * ((r >> 4) % 8)][(r >> 9) % 8] = __builtin_nanf("");
}

TEST_F(RasterWideCascade, BlocksColourAsTheirQuads) {
    D3d9RasterSetWidePixels(true);
    if (!D3d9RasterWidePixels())
        GTEST_SKIP() << "the processor has no AVX2: the wide cascade never runs";
    uint32_t seed = 4242;
    for (int round = 0; round < 400; ++round) {
        CascadeStates states;
        states.Randomise(&seed, 1 + round % 4, 1 + round % 3);
        IDirect3DBaseTexture9 *textures[D3D9_CASCADE_STAGES];
        for (uint32_t s = 0; s < D3D9_CASCADE_STAGES; ++s)
            textures[s] = Texture(states.texture[s]);
        D3d9Cascade cascade;
        D3d9CascadeSetup(&cascade, states.tss, states.samp, textures, states.factor, states.specular);
        ASSERT_TRUE(cascade.wide.enabled) << "round " << round;
        for (int b = 0; b < 40; ++b) {
            D3d9RasterBlock block;
            RandomBlock(&seed, &block);
            uint32_t wide[8];
            D3d9CascadeShadeBlock(&cascade, block, wide);
            for (int h = 0; h < 2; ++h) {
                D3d9RasterQuad quad;
                quad.x = block.x + 2 * h;
                quad.y = block.y;
                quad.frontFacing = block.frontFacing;
                quad.mask = 0;
                const int lanes[4] = {2 * h, 2 * h + 1, 2 * h + 4, 2 * h + 5};
                for (int i = 0; i < 4; ++i) {
                    quad.mask |= (block.mask >> lanes[i] & 1u) << i;
                    float *v = reinterpret_cast<float *>(&quad.pixel[i]);
                    for (size_t f = 0; f < sizeof(D3d9RasterVaryings) / sizeof(float); ++f)
                        v[f] = block.vary[f][lanes[i]];
                }
                for (int t = 0; t < 32; ++t) {
                    quad.texDdx[t / 4][t % 4] = block.vary[8 + t][lanes[1]] - block.vary[8 + t][lanes[0]];
                    quad.texDdy[t / 4][t % 4] = block.vary[8 + t][lanes[2]] - block.vary[8 + t][lanes[0]];
                }
                uint32_t plain[4];
                D3d9CascadeShadeQuad(&cascade, quad, plain);
                for (int i = 0; i < 4; ++i) {
                    if (quad.mask >> i & 1) {
                        ASSERT_EQ(wide[lanes[i]], plain[i])
                            << "round " << round << ", block " << b << ", lane " << lanes[i];
                    }
                }
            }
        }
    }
}

// A sixteen-lane block: its varyings as RandomBlock's, on one plane per set
// over all sixteen lanes (so that quads share lookups) or on planes of their
// own for each half, with far-out and NaN coordinates now and then.
void RandomBlock16(uint32_t *seed, D3d9RasterBlock16 *block) {
    std::memset(block, 0, sizeof(*block));
    block->x = 4 * (int32_t)(Next(seed) % 25);
    block->y = 2 * (int32_t)(Next(seed) % 50);
    block->mask = Next(seed) % 4 == 0 ? Next(seed) & 0xFFFF : 0xFFFF;
    if (!block->mask)
        block->mask = 1u << (Next(seed) % 16);
    block->frontFacing = Next(seed) & 1;
    for (int f = 0; f < 8; ++f)
        for (int j = 0; j < 16; ++j)
            block->vary[f][j] = Uniform(seed, -0.1f, 1.1f);
    const bool onePlane = Next(seed) % 3 != 0;
    for (int set = 0; set < 8; ++set) {
        for (int c = 0; c < 4; ++c) {
            float base = 0, dx = 0, dy = 0, bend = 0;
            for (int j = 0; j < 16; ++j) {
                if (j == 0 || (j == 8 && !onePlane)) {
                    const float scale = std::ldexp(1.0f, (int)(Next(seed) % 12) - 8);  // 1/256 .. 8 a pixel
                    base = Uniform(seed, -4.0f, 4.0f);
                    dx = Uniform(seed, -1.0f, 1.0f) * scale;
                    dy = Uniform(seed, -1.0f, 1.0f) * scale;
                    bend = Uniform(seed, -0.3f, 0.3f) * scale;
                }
                const float x = (float)((j & 3) + 4 * (j >> 3)), y = (float)(j >> 2 & 1);
                block->vary[8 + 4 * set + c][j] = base + dx * x + dy * y + bend * x * x;
            }
        }
    }
    const uint32_t r = Next(seed);
    if (r % 13 == 0)
        block->vary[8 + 4 * ((r >> 4) % 8)][(r >> 9) % 16] += 3e9f;
    if (r % 17 == 0)
        block->vary[9 + 4 * ((r >> 4) % 8)][(r >> 9) % 16] = __builtin_nanf("");
}

TEST_F(RasterWideCascade, SixteenLaneBlocksColourAsTheirHalves) {
    D3d9RasterSetWidePixels(true);
    D3d9RasterSetSixteenWide(true);
    if (!D3d9RasterSixteenWide())
        GTEST_SKIP() << "the processor has no AVX-512: the sixteen-wide cascade never runs";
    uint32_t seed = 1616;
    for (int round = 0; round < 400; ++round) {
        CascadeStates states;
        states.Randomise(&seed, 1 + round % 4, 1 + round % 3);
        IDirect3DBaseTexture9 *textures[D3D9_CASCADE_STAGES];
        for (uint32_t s = 0; s < D3D9_CASCADE_STAGES; ++s)
            textures[s] = Texture(states.texture[s]);
        D3d9Cascade cascade;
        D3d9CascadeSetup(&cascade, states.tss, states.samp, textures, states.factor, states.specular);
        ASSERT_TRUE(cascade.wide.enabled) << "round " << round;
        for (int b = 0; b < 40; ++b) {
            D3d9RasterBlock16 block;
            RandomBlock16(&seed, &block);
            uint32_t wide[16];
            D3d9CascadeShadeBlock16(&cascade, block, wide);
            for (int h = 0; h < 2; ++h) {
                D3d9RasterBlock half;
                std::memset(&half, 0, sizeof(half));
                half.x = block.x + 4 * h;
                half.y = block.y;
                half.mask = block.mask >> (8 * h) & 0xFF;
                if (!half.mask)
                    continue;  // the eight-wide form takes covered blocks only
                half.frontFacing = block.frontFacing;
                for (size_t f = 0; f < sizeof(D3d9RasterVaryings) / sizeof(float); ++f)
                    std::memcpy(half.vary[f], block.vary[f] + 8 * h, sizeof(half.vary[f]));
                uint32_t eight[8];
                D3d9CascadeShadeBlock(&cascade, half, eight);
                for (int j = 0; j < 8; ++j) {
                    if (half.mask >> j & 1) {
                        ASSERT_EQ(wide[8 * h + j], eight[j])
                            << "round " << round << ", block " << b << ", lane " << 8 * h + j;
                    }
                }
            }
        }
    }
}

// Cascades the wide form leaves to the plain path, draw by draw.
TEST_F(RasterWideCascade, LeavesBumpMappingAndProjectionToThePlainPath) {
    CascadeStates states;
    uint32_t seed = 5;
    states.Randomise(&seed, 2, 1);
    states.tss[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
    states.tss[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    states.tss[1][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    states.texture[0] = states.texture[1] = 0;
    IDirect3DBaseTexture9 *textures[D3D9_CASCADE_STAGES] = {Texture(0), Texture(0)};
    struct Case {
        const char *what;
        uint32_t stage, state;
        DWORD value;
        bool wide;
    } const cases[] = {
        {"both stages read their texture", 0, D3DTSS_COLOROP, D3DTOP_MODULATE, true},
        {"bump mapping", 0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP, false},
        {"luminance bump mapping", 0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAPLUMINANCE, false},
        {"a projected lookup", 1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, false},
    };
    for (const Case &c : cases) {
        CascadeStates changed = states;
        changed.tss[c.stage][c.state] = c.value;
        D3d9Cascade cascade;
        D3d9CascadeSetup(&cascade, changed.tss, changed.samp, textures, changed.factor, changed.specular);
        EXPECT_EQ(cascade.wide.enabled, c.wide) << c.what;
        D3d9RasterFastShade fast;
        D3d9CascadeFastShade(cascade, &fast);
        EXPECT_EQ(fast.block != nullptr, c.wide) << c.what;
        EXPECT_EQ(fast.block16 != nullptr, c.wide) << c.what;
    }
}

// --- Whole scenes ------------------------------------------------------------------

struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float tex[3][2];
};
constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3;

std::vector<DWORD> RandomProgram(uint32_t *seed);

class RasterWideCascadeScene : public RasterWideCascade {
protected:
    // Draws the scene of `seed` into a fresh target and returns its pixels:
    // random cascades, or with `programs` random pixel programs over the
    // same textures.
    std::vector<uint32_t> Draw(uint32_t seed, bool programs = false) {
        std::vector<uint32_t> pixels;
        IDirect3DSurface9 *target = nullptr;
        EXPECT_EQ(m_device->CreateRenderTarget(W, H, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
                  D3D_OK);
        if (!target)
            return pixels;
        IDirect3DDevice9 *d = m_device;
        EXPECT_EQ(d->SetRenderTarget(0, target), D3D_OK);
        EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x80406080, 1.0f, 0),
                  D3D_OK);
        EXPECT_EQ(d->BeginScene(), D3D_OK);
        d->SetFVF(FVF);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        for (int draw = 0; draw < (programs ? 16 : 24); ++draw) {
            if (programs)
                ProgramDraw(&seed);
            else
                CascadeDraw(&seed, draw);
            const uint32_t r = Next(&seed);
            d->SetRenderState(D3DRS_ZENABLE, r & 3 ? D3DZB_TRUE : D3DZB_FALSE);
            d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, r >> 2 & 1);
            // The output side's states the wide path also takes: fog (the
            // specular alpha of these vertices), the alpha test, stencil.
            const uint32_t o = Next(&seed);
            d->SetRenderState(D3DRS_FOGENABLE, o & 1);
            d->SetRenderState(D3DRS_FOGCOLOR, Next(&seed) * 2654435761u);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, o >> 1 & 1);
            d->SetRenderState(D3DRS_ALPHAFUNC, 1 + (o >> 2) % 8);
            d->SetRenderState(D3DRS_ALPHAREF, o >> 5 & 0xFF);
            d->SetRenderState(D3DRS_STENCILENABLE, (o >> 13) % 4 == 0);
            d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
            // Large triangles, in perspective now and then, with coordinates
            // spread so that footprints run from magnified to far minified.
            const bool perspective = r >> 3 & 1;
            const float spread = (r >> 4) % 3 == 0 ? 2.0f : (r >> 4) % 3 == 1 ? 8.0f : 40.0f;
            Vertex v[6];
            for (Vertex &p : v) {
                p.x = Uniform(&seed, -30.0f, W + 30.0f);
                p.y = Uniform(&seed, -30.0f, H + 30.0f);
                p.z = Uniform(&seed, 0.0f, 1.0f);
                p.rhw = perspective ? Uniform(&seed, 0.05f, 3.0f) : 1.0f;
                p.diffuse = Next(&seed) * 2654435761u;
                p.specular = Next(&seed) * 2246822519u;
                for (auto &t : p.tex) {
                    t[0] = Uniform(&seed, -spread, spread);
                    t[1] = Uniform(&seed, -spread, spread);
                }
            }
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), D3D_OK);
        }
        d->SetPixelShader(nullptr);
        EXPECT_EQ(d->EndScene(), D3D_OK);
        IDirect3DSurface9 *copy = nullptr;
        EXPECT_EQ(d->CreateOffscreenPlainSurface(W, H, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        if (copy && d->GetRenderTargetData(target, copy) == D3D_OK) {
            D3DLOCKED_RECT locked;
            if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                pixels.resize((size_t)W * H);
                for (UINT y = 0; y < H; ++y)
                    std::memcpy(&pixels[(size_t)y * W], static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch,
                                W * 4);
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        d->SetRenderTarget(0, nullptr);
        target->Release();
        return pixels;
    }

    // A draw's random cascade states and textures.
    void CascadeDraw(uint32_t *seed, int draw) {
        IDirect3DDevice9 *d = m_device;
        CascadeStates states;
        states.Randomise(seed, 1 + draw % 4, 3);
        for (DWORD s = 0; s < D3D9_CASCADE_STAGES; ++s) {
            d->SetTexture(s, Texture(states.texture[s]));
            for (DWORD t = 1; t < D3D9_STAGE_STATE_COUNT; ++t)
                if (t != D3DTSS_TEXTURETRANSFORMFLAGS)
                    d->SetTextureStageState(s, (D3DTEXTURESTAGESTATETYPE)t, states.tss[s][t]);
            for (DWORD t = 1; t < D3D9_SAMPLER_STATE_COUNT; ++t)
                d->SetSamplerState(s, (D3DSAMPLERSTATETYPE)t, states.samp[s][t]);
        }
        d->SetRenderState(D3DRS_TEXTUREFACTOR, states.factor);
        d->SetRenderState(D3DRS_SPECULARENABLE, states.specular);
    }

    // A draw's random pixel program, its constants, textures and samplers,
    // now and then a projected stage (which takes the plain path).
    void ProgramDraw(uint32_t *seed) {
        IDirect3DDevice9 *d = m_device;
        CascadeStates states;
        states.Randomise(seed, 4, 3);
        for (DWORD s = 0; s < D3D9_CASCADE_STAGES; ++s) {
            d->SetTexture(s, Texture(states.texture[s]));
            for (DWORD t = 1; t < D3D9_SAMPLER_STATE_COUNT; ++t)
                d->SetSamplerState(s, (D3DSAMPLERSTATETYPE)t, states.samp[s][t]);
            d->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS,
                                    Next(seed) % 6 == 0 ? D3DTTFF_COUNT2 | D3DTTFF_PROJECTED : 0);
        }
        const std::vector<DWORD> tokens = RandomProgram(seed);
        IDirect3DPixelShader9 *shader = nullptr;
        EXPECT_EQ(d->CreatePixelShader(tokens.data(), &shader), D3D_OK);
        d->SetPixelShader(shader);
        if (shader)
            shader->Release();  // the device holds it while bound
        float constants[8][4];
        for (auto &c : constants)
            for (float &v : c)
                v = Uniform(seed, -1.5f, 1.5f);
        d->SetPixelShaderConstantF(0, constants[0], 8);
    }

    // Scenes 1..scenes (of pixel programs, or of the cascade) drawn with the
    // plain path and with each wide form the processor has (eight-wide, and
    // sixteen-wide with AVX-512) give the same pixels.
    void ExpectEveryFormDrawsAsThePlainPath(uint32_t scenes, bool programs) {
        D3d9RasterSetSixteenWide(true);
        // Eight- and sixteen-wide; pixel programs each through their
        // decoded plan and interpreted.
        const int widths = D3d9RasterSixteenWide() ? 2 : 1;
        const int forms = programs ? 2 * widths : widths;
        for (uint32_t seed = 1; seed <= scenes; ++seed) {
            SCOPED_TRACE(testing::Message() << "scene " << seed);
            D3d9RasterSetWidePixels(false);
            const std::vector<uint32_t> plain = Draw(seed, programs);
            D3d9RasterSetWidePixels(true);
            ASSERT_EQ(plain.size(), (size_t)W * H);
            size_t drawn = 0;
            for (size_t i = 0; i < plain.size(); ++i)
                drawn += plain[i] != 0x80406080;
            EXPECT_GT(drawn, plain.size() / 2) << "the scene should cover most of the target";
            for (int form = 0; form < forms; ++form) {
                SCOPED_TRACE(form % widths ? "sixteen-wide" : "eight-wide");
                SCOPED_TRACE(form / widths ? "interpreted" : "planned");
                D3d9RasterSetSixteenWide(form % widths == 1);
                D3d9PShaderSetPlanned(form / widths == 0);
                const std::vector<uint32_t> wide = Draw(seed, programs);
                ASSERT_EQ(wide.size(), plain.size());
                for (size_t i = 0; i < plain.size(); ++i)
                    ASSERT_EQ(wide[i], plain[i]) << "pixel " << i % W << ", " << i / W;
            }
            D3d9RasterSetSixteenWide(true);
            D3d9PShaderSetPlanned(true);
        }
    }
};

TEST_F(RasterWideCascadeScene, DrawsTheSamePixelsAsThePlainPath) {
    D3d9RasterSetWidePixels(true);
    if (!D3d9RasterWidePixels())
        GTEST_SKIP() << "the processor has no AVX2: only the plain path runs";
    ExpectEveryFormDrawsAsThePlainPath(10, false);
}

// --- Pixel programs ------------------------------------------------------------------

// A random ps_1_1 program that the validator takes: defs, texture
// instructions on stages 0..3 (tex or texcoord), then up to eight slots of
// every instruction with random modifiers, masks and co-issued pairs,
// ending with a full write of r0. Retries until one parses.
std::vector<DWORD> RandomProgram(uint32_t *seed) {
    auto reg = [](uint32_t type, uint32_t n) { return 0x80000000u | (type & 7u) << 28 | n; };
    static const uint16_t ARITHMETIC[] = {D3D9_VSO_MOV, D3D9_VSO_ADD, D3D9_VSO_SUB, D3D9_VSO_MUL,
                                          D3D9_VSO_MAD, D3D9_PSO_LRP, D3D9_VSO_DP3, D3D9_PSO_CND};
    static const int SOURCES[] = {1, 2, 2, 2, 3, 3, 2, 3};
    static const DWORD SHIFTS[] = {0, 0, 0, 1, 2, 15};
    for (;;) {
        std::vector<DWORD> p = {D3D9_PS_VERSION_1_1};
        for (uint32_t c = 0; c < 8; ++c)
            if (Next(seed) % 4 == 0)
                p.insert(p.end(), {D3D9_VSO_DEF, reg(D3D9_PSR_CONST, c) | 0xF0000u, Bits(Uniform(seed, -1.5f, 1.5f)),
                                   Bits(Uniform(seed, -1.5f, 1.5f)), Bits(Uniform(seed, 0.0f, 1.0f)),
                                   Bits(Uniform(seed, -1.0f, 1.0f))});
        std::vector<DWORD> readable = {reg(D3D9_PSR_INPUT, 0), reg(D3D9_PSR_INPUT, 1)};
        for (uint32_t c = 0; c < 8; ++c)
            readable.push_back(reg(D3D9_PSR_CONST, c));
        for (uint32_t t = 0; t < 4; ++t) {
            const uint32_t r = Next(seed) % 5;
            if (r == 0)
                continue;
            p.insert(p.end(), {DWORD(r == 1 ? D3D9_PSO_TEXCOORD : D3D9_PSO_TEX), reg(D3D9_PSR_TEXTURE, t) | 0xF0000u});
            readable.push_back(reg(D3D9_PSR_TEXTURE, t));
        }
        auto source = [&] {
            const uint32_t r = Next(seed);
            DWORD s = readable[r % readable.size()] | (r >> 8 & 1 ? 0xFFu : 0xE4u) << 16;
            if (r >> 9 & 1)
                s |= DWORD((r >> 10) % 7) << 24;
            return s;
        };
        const uint32_t slots = 1 + Next(seed) % 7;
        bool r1Written = false;
        for (uint32_t i = 0; i < slots; ++i) {
            const uint32_t r = Next(seed);
            const uint32_t op = r % 8;
            const bool pair = (r >> 3) % 4 == 0;
            const uint32_t dstReg = r >> 5 & 1;
            const DWORD mods = ((r >> 6) % 3 == 0 ? 1u << 20 : 0u) | SHIFTS[(r >> 8) % 6] << 24;
            auto emit = [&](uint32_t opcode, DWORD mask, bool coissue) {
                // cnd reads r0.a: not before r0 is written.
                const uint32_t index = ARITHMETIC[opcode] == D3D9_PSO_CND && i == 0 ? 0 : opcode;
                p.push_back(ARITHMETIC[index] | (coissue ? D3D9_PS_COISSUE : 0u));
                p.push_back(reg(D3D9_PSR_TEMP, dstReg) | mask << 16 | mods);
                for (int k = 0; k < SOURCES[index]; ++k)
                    p.push_back(k == 0 && ARITHMETIC[index] == D3D9_PSO_CND ? reg(D3D9_PSR_TEMP, 0) | 0xFF0000u
                                                                            : source());
            };
            emit(op, pair ? 0x7 : 0xF, false);
            if (pair)
                emit(Next(seed) % 8, 0x8, true);
            if (dstReg == 0 && !pair) {
                readable.push_back(reg(D3D9_PSR_TEMP, 0));
            } else if (dstReg == 1 && !pair && !r1Written) {
                r1Written = true;
                readable.push_back(reg(D3D9_PSR_TEMP, 1));
            }
        }
        p.push_back(D3D9_VSO_MOV);
        p.push_back(reg(D3D9_PSR_TEMP, 0) | 0xF0000u);
        p.push_back(source());
        p.push_back(D3D9_VS_END_TOKEN);
        D3d9PShader check;
        if (D3d9PShaderParse(p.data(), (uint32_t)p.size(), &check) == D3D_OK)
            return p;
    }
}

// Each block of the pair through the eight-wide form, and the pair through
// the sixteen-wide one where the stage has it and the processor runs it,
// give the words of the quad path on every covered lane.
void ExpectBlockFormsColourAsQuads(D3d9PStage &stage, const D3d9RasterBlock pair[2]) {
    uint32_t wide[2][8], wide16[16];
    for (int h = 0; h < 2; ++h)
        if (pair[h].mask)  // the rasteriser hands the eight-wide form no empty block
            D3d9PShadeBlock(&stage, pair[h], wide[h]);
    const bool sixteen = stage.plan16 && D3d9RasterSixteenWide();
    if (sixteen) {
        // The pair as the rasteriser's sixteen-wide path hands it over.
        static D3d9RasterBlock16 joined;
        joined.x = pair[0].x;
        joined.y = pair[0].y;
        joined.mask = pair[0].mask | pair[1].mask << 8;
        joined.frontFacing = pair[0].frontFacing;
        for (size_t f = 0; f < sizeof(D3d9RasterVaryings) / sizeof(float); ++f)
            for (int h = 0; h < 2; ++h)
                std::memcpy(joined.vary[f] + 8 * h, pair[h].vary[f], sizeof(pair[h].vary[f]));
        D3d9PShadeBlock16(&stage, joined, wide16);
    }
    for (int h = 0; h < 2; ++h) {
        for (int q = 0; q < 2; ++q) {
            D3d9RasterQuad quad;
            D3d9CascadeBlockQuad(pair[h], D3D9_RASTER_VARY_ALL, q, &quad);
            uint32_t plain[4];
            D3d9PShadeQuad(&stage, quad, plain);
            const int lanes[4] = {2 * q, 2 * q + 1, 2 * q + 4, 2 * q + 5};
            for (int i = 0; i < 4; ++i) {
                if (!(quad.mask >> i & 1))
                    continue;
                ASSERT_EQ(wide[h][lanes[i]], plain[i]) << "eight-wide, block " << h << ", lane " << lanes[i];
                if (sixteen) {
                    ASSERT_EQ(wide16[8 * h + lanes[i]], plain[i]) << "sixteen-wide, block " << h << ", lane " << lanes[i];
                }
            }
        }
    }
}

TEST_F(RasterWideCascade, PixelProgramBlocksColourAsTheirQuads) {
    D3d9RasterSetWidePixels(true);
    if (!D3d9RasterWidePixels())
        GTEST_SKIP() << "the processor has no AVX2: the wide pixel programs never run";
    uint32_t seed = 4949;
    static D3d9PStage stage;  // large
    const float constants[8][4] = {{0.5f, -0.25f, 1.0f, 0.125f}, {2, -3, 0.75f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.4f},
                                   {-1, 1, -0.5f, 0.9f},       {0, 0, 0, 0},         {1, 1, 1, 1},
                                   {0.33f, 0.66f, 0.99f, 0.5f}, {-0.7f, 0.2f, 0.6f, -0.1f}};
    uint32_t wideRounds = 0;
    for (int round = 0; round < 300; ++round) {
        CascadeStates states;
        states.Randomise(&seed, 4, 1);
        for (DWORD s = 0; s < D3D9_CASCADE_STAGES; ++s)
            states.tss[s][D3DTSS_TEXTURETRANSFORMFLAGS] = 0;
        IDirect3DBaseTexture9 *textures[D3D9_CASCADE_STAGES];
        for (uint32_t s = 0; s < D3D9_CASCADE_STAGES; ++s)
            textures[s] = Texture(states.texture[s]);
        // The first rounds run edge cases: cnd on exactly one half (c6.a),
        // and texcoord of far-out and NaN coordinates.
        const DWORD R0 = 0x800F0000u, C6 = 0x80E40000u | 2u << 28 | 6u, R0A = 0x80FF0000u, V0 = 0x80E40000u | 1u << 28;
        const DWORD T1 = 0x80E40000u | 3u << 28 | 1u;
        const std::vector<DWORD> edges[] = {
            {D3D9_PS_VERSION_1_1, D3D9_VSO_MOV, R0, C6, D3D9_PSO_CND, R0, R0A, V0, C6, D3D9_VS_END_TOKEN},
            {D3D9_PS_VERSION_1_1, D3D9_PSO_TEXCOORD, 0x800F0000u | 3u << 28 | 1u, D3D9_VSO_MAD, R0, T1, V0, T1,
             D3D9_VS_END_TOKEN},
        };
        const int edgeCount = sizeof(edges) / sizeof(edges[0]);
        const std::vector<DWORD> tokens = round < edgeCount ? edges[round] : RandomProgram(&seed);
        D3d9PShader program;
        ASSERT_EQ(D3d9PShaderParse(tokens.data(), (uint32_t)tokens.size(), &program), D3D_OK) << "round " << round;
        // The same blocks through the decoded plan and the interpreted code.
        const uint32_t blockSeed = seed;
        for (bool planned : {true, false}) {
            SCOPED_TRACE(planned ? "planned" : "interpreted");
            D3d9PShaderSetPlanned(planned);
            D3d9PStageSetup(&stage, program, constants, states.tss, states.samp, textures);
            ASSERT_TRUE(stage.wide) << "round " << round;
            ASSERT_EQ(stage.planCount > 0, planned) << "round " << round;
            ASSERT_EQ(stage.plan16, planned) << "round " << round;
            wideRounds += planned;
            seed = blockSeed;
            for (int b = 0; b < 20; b += 2) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", blocks " << b << " and " << b + 1);
                D3d9RasterBlock pair[2];
                RandomBlock(&seed, &pair[0]);
                RandomBlock(&seed, &pair[1]);
                if (b % 6 == 4)
                    pair[b / 2 % 2].mask = 0;  // one block of the pair empty
                ExpectBlockFormsColourAsQuads(stage, pair);
                if (HasFatalFailure())
                    return;
            }
        }
    }
    EXPECT_EQ(wideRounds, 300u);
}

// Magnified and slightly minified lookups of one level under the addressing
// modes and filters the block form reads in code of their own: blocks whose
// texels lie close together (read a row at a time), across the edges where
// clamping and wrapping pick the texels, in every direction. A second
// stage of the same states reads a texture of the same size, or of
// another, mostly at the first one's coordinates (whose texel indices and
// weights the sixteen-wide form then takes from the first lookup).
TEST_F(RasterWideCascade, PixelProgramLookupsOfOneLevelColourAsTheirQuads) {
    D3d9RasterSetWidePixels(true);
    if (!D3d9RasterWidePixels())
        GTEST_SKIP() << "the processor has no AVX2: the wide pixel programs never run";
    static D3d9PStage stage;  // large
    const float constants[8][4] = {{0.25f, 0.5f, 0.75f, 0.375f}};
    const DWORD T0 = 0x80E40000u | 3u << 28, T1 = T0 | 1u, C0 = 0x80E40000u | 2u << 28;
    // tex t0; tex t1; lrp r0, c0, t0, t1
    const std::vector<DWORD> tokens = {D3D9_PS_VERSION_1_1, D3D9_PSO_TEX, 0x800F0000u | 3u << 28, D3D9_PSO_TEX,
                                       0x800F0000u | 3u << 28 | 1u, D3D9_PSO_LRP, 0x800F0000u, C0, T0, T1,
                                       D3D9_VS_END_TOKEN};
    D3d9PShader program;
    ASSERT_EQ(D3d9PShaderParse(tokens.data(), (uint32_t)tokens.size(), &program), D3D_OK);
    const struct {
        DWORD address, filter;
        uint8_t kind;
    } modes[] = {
        {D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3D9_PS_TEX_CLAMP_LINEAR},
        {D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3D9_PS_TEX_WRAP_LINEAR},
        {D3DTADDRESS_CLAMP, D3DTEXF_POINT, D3D9_PS_TEX_CLAMP_POINT},
        {D3DTADDRESS_WRAP, D3DTEXF_POINT, D3D9_PS_TEX_WRAP_POINT},
        {D3DTADDRESS_MIRROR, D3DTEXF_LINEAR, D3D9_PS_TEX_LOOKUP},
    };
    uint32_t seed = 4950;
    for (const auto &mode : modes) {
        for (int texture : {0, 1}) {  // 32 x 16 and 24 x 20 texels
            SCOPED_TRACE(testing::Message() << "address " << mode.address << ", filter " << mode.filter
                                            << ", texture " << texture);
            CascadeStates states;
            states.Randomise(&seed, 4, 1);
            for (DWORD s = 0; s < D3D9_CASCADE_STAGES; ++s) {
                states.tss[s][D3DTSS_TEXTURETRANSFORMFLAGS] = 0;
                states.tss[s][D3DTSS_TEXCOORDINDEX] = s;
            }
            for (DWORD s = 0; s < 2; ++s) {
                DWORD *m = states.samp[s];
                m[D3DSAMP_ADDRESSU] = m[D3DSAMP_ADDRESSV] = mode.address;
                m[D3DSAMP_MAGFILTER] = m[D3DSAMP_MINFILTER] = mode.filter;
                m[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
                m[D3DSAMP_MAXMIPLEVEL] = 0;
            }
            for (int b = 0; b < 800; ++b) {
                // The first half through the decoded plan, the rest
                // interpreted; the second stage's texture of the same size
                // in the first quarter of each, then of the other.
                if (b % 200 == 0) {
                    IDirect3DBaseTexture9 *textures[D3D9_CASCADE_STAGES] = {
                        Texture(texture), Texture(b % 400 == 0 ? texture : 1 - texture)};
                    D3d9PShaderSetPlanned(b < 400);
                    D3d9PStageSetup(&stage, program, constants, states.tss, states.samp, textures);
                    ASSERT_TRUE(stage.wide);
                    ASSERT_EQ(stage.wideTex[0], mode.kind);
                    ASSERT_EQ(stage.wideTex[1], mode.kind);
                    ASSERT_EQ(stage.planCount > 0, b < 400);
                    if (b < 400 && mode.kind != D3D9_PS_TEX_LOOKUP) {
                        ASSERT_TRUE(stage.plan[0].axesKept);
                        ASSERT_EQ(stage.plan[1].axesFrom, 0);
                    }
                }
                SCOPED_TRACE(testing::Message() << "blocks " << b);
                // Two blocks side by side, as the sixteen-wide form takes them.
                D3d9RasterBlock pair[2];
                std::memset(pair, 0, sizeof(pair));
                for (int h = 0; h < 2; ++h)
                    pair[h].mask = b % 5 == 0 ? (Next(&seed) & 0xFF) | 1u : 0xFFu;
                // From a tenth of a texel to two texels a pixel, near and
                // across the texture's edges.
                for (int c = 0; c < 2; ++c) {
                    const float side = c ? 16.0f : 32.0f;
                    const float base = Uniform(&seed, -0.15f, 1.15f);
                    const float dx = Uniform(&seed, -2.0f, 2.0f) / side, dy = Uniform(&seed, -2.0f, 2.0f) / side;
                    for (int h = 0; h < 2; ++h)
                        for (int j = 0; j < 8; ++j)
                            pair[h].vary[8 + c][j] = base + dx * (float)(4 * h + (j & 3)) + dy * (float)(j >> 2);
                }
                // Set 1: set 0's coordinates, every third pair shifted.
                const float shift = b % 3 == 1 ? Uniform(&seed, -0.2f, 0.2f) : 0.0f;
                for (int h = 0; h < 2; ++h)
                    for (int c = 0; c < 2; ++c)
                        for (int j = 0; j < 8; ++j)
                            pair[h].vary[12 + c][j] = pair[h].vary[8 + c][j] + shift;
                ExpectBlockFormsColourAsQuads(stage, pair);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// A stage the wide lookups do not take (projected, or a cube) sends the
// draw to the plain path; stages the program does not sample do not.
TEST_F(RasterWideCascade, PixelProgramsLeaveProjectionToThePlainPath) {
    const DWORD texBoth[] = {D3D9_PS_VERSION_1_1, D3D9_PSO_TEX, 0x80000000u | 3u << 28 | 0xF0000u, D3D9_PSO_TEXCOORD,
                             0x80000000u | 3u << 28 | 0xF0000u | 1u, D3D9_VSO_ADD, 0x800F0000u,
                             0x80E40000u | 3u << 28, 0x80E40000u | 3u << 28 | 1u, D3D9_VS_END_TOKEN};
    D3d9PShader program;
    ASSERT_EQ(D3d9PShaderParse(texBoth, sizeof(texBoth) / 4, &program), D3D_OK);
    CascadeStates states;
    uint32_t seed = 3;
    states.Randomise(&seed, 2, 1);
    IDirect3DBaseTexture9 *textures[D3D9_CASCADE_STAGES] = {Texture(0), Texture(0)};
    static D3d9PStage stage;
    const float constants[8][4] = {};
    struct Case {
        const char *what;
        uint32_t stage;
        DWORD flags;
        bool wide;
    } const cases[] = {
        {"no projection", 0, 0, true},
        {"the sampled stage projected", 0, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, false},
        {"texcoord's stage projected", 1, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, true},
    };
    for (const Case &c : cases) {
        CascadeStates changed = states;
        for (DWORD s = 0; s < D3D9_CASCADE_STAGES; ++s)
            changed.tss[s][D3DTSS_TEXTURETRANSFORMFLAGS] = 0;
        changed.tss[c.stage][D3DTSS_TEXTURETRANSFORMFLAGS] = c.flags;
        D3d9PStageSetup(&stage, program, constants, changed.tss, changed.samp, textures);
        EXPECT_EQ(stage.wide, c.wide) << c.what;
        D3d9RasterFastShade fast;
        D3d9PStageFastShade(stage, &fast);
        EXPECT_EQ(fast.block != nullptr, c.wide) << c.what;
    }
}

TEST_F(RasterWideCascadeScene, PixelProgramsDrawTheSamePixelsAsThePlainPath) {
    D3d9RasterSetWidePixels(true);
    if (!D3d9RasterWidePixels())
        GTEST_SKIP() << "the processor has no AVX2: only the plain path runs";
    ExpectEveryFormDrawsAsThePlainPath(8, true);
}

}  // namespace

} // namespace raster_wide_cascade_test
