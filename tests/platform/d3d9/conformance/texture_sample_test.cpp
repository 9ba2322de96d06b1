// Sampling: filters and mip selection, addressing modes, texture-coordinate
// generation and transforms, projected coordinates and cube maps.
//
// Pixel centres lie on integer coordinates, so pixel x of a quad running
// from 0 to n with u from u0 to u1 samples u0 + (u1 - u0) * x / n.
#include "scene.h"

#include "platform/d3d9/d3d9_raster.h"

#include <cstring>

namespace texture_sample_test {

namespace {

DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, Y = 0xFFFFFF00;

class TextureSampling : public conformance::Scene {
protected:
    void TearDown() override {
        if (m_device)
            for (DWORD s = 0; s < 8; ++s)
                m_device->SetTexture(s, nullptr);
        for (IDirect3DBaseTexture9 *t : m_textures)
            t->Release();
        m_textures.clear();
        D3d9RasterSetThreadCount(0);
        Scene::TearDown();
    }
    void Samp(DWORD type, DWORD value, DWORD sampler = 0) {
        EXPECT_EQ(m_device->SetSamplerState(sampler, D3DSAMPLERSTATETYPE(type), value), D3D_OK);
    }
    void Tss(DWORD type, DWORD value, DWORD stage = 0) {
        EXPECT_EQ(m_device->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value), D3D_OK);
    }
    // Stage 0 shows its texture's colour and alpha.
    void ShowTexture(IDirect3DBaseTexture9 *texture) {
        Tss(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Tss(D3DTSS_COLORARG1, D3DTA_TEXTURE);
        Tss(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        Tss(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        EXPECT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    }
    // Sampler 0 back to Direct3D's defaults.
    void DefaultSampler() {
        Samp(D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        Samp(D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        Samp(D3DSAMP_BORDERCOLOR, 0);
        Samp(D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        Samp(D3DSAMP_MINFILTER, D3DTEXF_POINT);
        Samp(D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        Samp(D3DSAMP_MIPMAPLODBIAS, 0);
        Samp(D3DSAMP_MAXMIPLEVEL, 0);
        Samp(D3DSAMP_MAXANISOTROPY, 1);
    }
    IDirect3DTexture9 *Keep(IDirect3DTexture9 *t) {
        if (t)
            m_textures.push_back(t);
        return t;
    }
    // A 16 x 16 texture of five levels, each one flat colour: red, green,
    // blue, white, yellow.
    IDirect3DTexture9 *LevelColours() {
        IDirect3DTexture9 *t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(16, 16, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        if (!t)
            return nullptr;
        const uint32_t colours[5] = {R, G, B, W, Y};
        for (UINT level = 0; level < 5; ++level) {
            D3DLOCKED_RECT r;
            EXPECT_EQ(t->LockRect(level, &r, nullptr, 0), D3D_OK);
            const UINT edge = 16 >> level;
            for (UINT y = 0; y < edge; ++y)
                for (UINT x = 0; x < edge; ++x)
                    static_cast<uint32_t *>(static_cast<void *>(static_cast<uint8_t *>(r.pBits) + y * r.Pitch))[x] =
                        colours[level];
            t->UnlockRect(level);
        }
        return Keep(t);
    }
    // Pre-transformed quad of cell i with its own texture coordinates.
    void QuadUv(UINT i, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        const float ox = float(CellX(i)), oy = float(CellY(i));
        conformance::TlVertex v[4] = {
            {ox + x0, oy + y0, 0.5f, 1, 0xFFFFFFFF, 0, u0, v0, u0, v0},
            {ox + x1, oy + y0, 0.5f, 1, 0xFFFFFFFF, 0, u1, v0, u1, v0},
            {ox + x0, oy + y1, 0.5f, 1, 0xFFFFFFFF, 0, u0, v1, u0, v1},
            {ox + x1, oy + y1, 0.5f, 1, 0xFFFFFFFF, 0, u1, v1, u1, v1},
        };
        EXPECT_EQ(m_device->SetFVF(conformance::TL_FVF), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
    }
    uint32_t At(const golden::Image &image, UINT cell, UINT x, UINT y) const {
        return image.argb[size_t(CellY(cell) + y) * m_width + CellX(cell) + x];
    }
    std::vector<IDirect3DBaseTexture9 *> m_textures;
};

// Sheet texture_filter, 4 x 4 cells of 16 pixels.
//  0 point magnification of the 2 x 2 texture (red, green / blue, white):
//    pixel x reads texel x / 8
//  1 linear magnification: pixel x reads texel coordinate x / 8 - 0.5, so
//    pixels 4 and 12 hit texel centres, pixel 8 lies halfway (0x80), and the
//    edges blend with the wrapped neighbour
//  2 anisotropic minification and magnification: the same as linear
//  3 mip filter none, 4 x 4 quad of the level-coloured texture (lod 2): level 0
//  4 mip filter point, 4 x 4 quad (lod 2): level 2, blue
//  5 mip filter point, 6 x 6 quad (lod log2(16 / 6) = 1.415): level 1, green
//  6 mip filter linear, 6 x 6 quad: levels 1 and 2 blended by 0.415:
//    green 255 * 0.585 = 149.2 -> 0x95, blue 105.8 -> 0x6A
//  7 LOD bias +1 on an 8 x 8 quad (lod 1): level 2, blue
//  8 LOD bias -1 on a 4 x 4 quad (lod 2): level 1, green
//  9 MAXMIPLEVEL 3 on a 16 x 16 quad (lod 0): the most detailed level is 3, white
// 10 SetLOD(2) on a 16 x 16 quad: level 2, blue
// 11 point minification without mips, 4 x 4 quad of a 16 x 16 texture whose
//    texel (x, y) has red 16 x and green 16 y: pixel x reads texel 4 x
// 12 a perspective-tilted quad (top edge 6..10 at w = 4, bottom 0..16 at w = 1)
//    of a texture with red 16 u and green 16 v, point sampled: row y reads
//    v = t / (0.25 + 0.75 t), t = y / 16, so pixel (8, 8) reads texel (8, 12)
//    where an affine mapping would read row 8
// 13 the same quad over the level-coloured texture, linear filters, mip point:
//    magnified level 0 red at the bottom, minified level 2 blue at the top
//    (lod log2(16 / 4.75) = 1.75)
// 14 the same with mip linear
TEST_F(TextureSampling, FiltersAndMipSelection) {
    Open(4, 4, 16);
    D3d9RasterSetThreadCount(2);
    IDirect3DTexture9 *quad = Keep(MakeArgbTexture(2, 2, {R, G, B, W}));
    IDirect3DTexture9 *levels = LevelColours();
    std::vector<uint32_t> ramp(256);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ramp[y * 16 + x] = 0xFF000000 | (16 * x) << 16 | (16 * y) << 8;
    IDirect3DTexture9 *rampTexture = Keep(MakeArgbTexture(16, 16, ramp));
    for (UINT i = 0; i < 16; ++i)
        ClearCell(i, 0xFF202020);

    struct Case {
        IDirect3DTexture9 *texture;
        float size;
        DWORD mag, min, mip;
        float bias;
        DWORD maxMip;
    };
    const Case cases[] = {
        {quad, 16, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, 0, 0},
        {quad, 16, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE, 0, 0},
        {quad, 16, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_NONE, 0, 0},
        {levels, 4, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, 0, 0},
        {levels, 4, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, 0, 0},
        {levels, 6, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, 0, 0},
        {levels, 6, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_LINEAR, 0, 0},
        {levels, 8, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, 1, 0},
        {levels, 4, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, -1, 0},
        {levels, 16, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, 0, 3},
    };
    for (UINT i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        Cell(i);
        DefaultSampler();
        Samp(D3DSAMP_MAGFILTER, c.mag);
        Samp(D3DSAMP_MINFILTER, c.min);
        Samp(D3DSAMP_MIPFILTER, c.mip);
        Samp(D3DSAMP_MIPMAPLODBIAS, FloatBits(c.bias));
        Samp(D3DSAMP_MAXMIPLEVEL, c.maxMip);
        Samp(D3DSAMP_MAXANISOTROPY, 8);
        ShowTexture(c.texture);
        QuadUv(i, 0, 0, c.size, c.size, 0, 0, 1, 1);
    }

    // 10: SetLOD on a second level-coloured texture.
    IDirect3DTexture9 *lodTexture = LevelColours();
    EXPECT_EQ(lodTexture->SetLOD(2), 0u);
    Cell(10);
    DefaultSampler();
    Samp(D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    ShowTexture(lodTexture);
    QuadUv(10, 0, 0, 16, 16, 0, 0, 1, 1);

    // 11: minification without mips.
    Cell(11);
    DefaultSampler();
    ShowTexture(rampTexture);
    QuadUv(11, 0, 0, 4, 4, 0, 0, 1, 1);

    // 12..14: the tilted quad.
    auto tilted = [&](UINT i) {
        const float ox = float(CellX(i)), oy = float(CellY(i));
        // rhw 0.25 at the far (top) edge; texture coordinates are divided by
        // w in perspective.
        conformance::TlVertex v[4] = {
            {ox + 6, oy + 0, 0.5f, 0.25f, 0xFFFFFFFF, 0, 0, 0, 0, 0},
            {ox + 10, oy + 0, 0.5f, 0.25f, 0xFFFFFFFF, 0, 1, 0, 1, 0},
            {ox + 0, oy + 16, 0.5f, 1.0f, 0xFFFFFFFF, 0, 0, 1, 0, 1},
            {ox + 16, oy + 16, 0.5f, 1.0f, 0xFFFFFFFF, 0, 1, 1, 1, 1},
        };
        EXPECT_EQ(m_device->SetFVF(conformance::TL_FVF), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
    };
    Cell(12);
    DefaultSampler();
    ShowTexture(rampTexture);
    tilted(12);
    Cell(13);
    DefaultSampler();
    Samp(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Samp(D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Samp(D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    ShowTexture(levels);
    tilted(13);
    Cell(14);
    Samp(D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    tilted(14);

    ExpectGolden("texture_filter");
    const golden::Image frame = Frame();
    // 0: point.
    EXPECT_EQ(At(frame, 0, 7, 7), R);
    EXPECT_EQ(At(frame, 0, 8, 7), G);
    EXPECT_EQ(At(frame, 0, 7, 8), B);
    EXPECT_EQ(At(frame, 0, 8, 8), W);
    // 1: linear.
    EXPECT_EQ(At(frame, 1, 4, 4), R);
    EXPECT_EQ(At(frame, 1, 12, 4), G);
    EXPECT_EQ(At(frame, 1, 4, 12), B);
    EXPECT_EQ(At(frame, 1, 12, 12), W);
    EXPECT_EQ(At(frame, 1, 8, 4), 0xFF808000u);
    EXPECT_EQ(At(frame, 1, 4, 8), 0xFF800080u);
    EXPECT_EQ(At(frame, 1, 0, 4), 0xFF808000u); // halfway to the wrapped texel 1
    // 2: anisotropic reads as linear.
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
            EXPECT_EQ(At(frame, 2, x, y), At(frame, 1, x, y)) << x << "," << y;
    const uint32_t mipWant[] = {R, B, G, 0xFF00956A, B, G, W, B};
    for (UINT i = 3; i <= 10; ++i) {
        EXPECT_EQ(At(frame, i, 1, 1), mipWant[i - 3]) << "cell " << i;
        EXPECT_EQ(At(frame, i, 3, 3), mipWant[i - 3]) << "cell " << i;
    }
    EXPECT_EQ(At(frame, 3, 4, 4), 0xFF202020u);
    // 11: texel (4x, 4y).
    EXPECT_EQ(At(frame, 11, 1, 2), 0xFF408000u);
    EXPECT_EQ(At(frame, 11, 3, 0), 0xFFC00000u);
    // 12: perspective-correct rows.
    EXPECT_EQ(At(frame, 12, 8, 8), 0xFF80C000u);
    // v at row 4: t = 0.25, v = 0.25 / 0.4375 = 0.571 -> texel row 9.
    EXPECT_EQ(At(frame, 12, 8, 4), 0xFF809000u);
    EXPECT_EQ(At(frame, 12, 0, 4), 0xFF202020u); // outside the tilted quad
    EXPECT_EQ(At(frame, 13, 8, 15), R);
    EXPECT_EQ(At(frame, 13, 8, 1), B);
}

// Sheet texture_address, 4 x 2 cells of 16 pixels: the 2 x 2 texture (red,
// green / blue, white) point sampled over u, v from -1 to 3, so pixel 2j + 1
// reads texel coordinate j - 1.5, texel index j - 2 for j = 0..7. The modes:
//  0 wrap            1 mirror        2 clamp           3 border (0x80FF00FF)
//  4 mirror once     5 u wrap, v clamp  6 u mirror, v border  7 u border, v mirror once
// with the texel each index -2..5 reads (B: the border colour):
//   wrap        0 1 0 1 0 1 0 1
//   mirror      1 0 0 1 1 0 0 1
//   clamp       0 0 0 1 1 1 1 1
//   border      B B 0 1 B B B B
//   mirror once 1 0 0 1 1 1 1 1
TEST_F(TextureSampling, AddressingModesPerAxis) {
    Open(4, 2, 16);
    D3d9RasterSetThreadCount(1);
    IDirect3DTexture9 *texture = Keep(MakeArgbTexture(2, 2, {R, G, B, W}));
    const char *wrap = "01010101", *mirror = "10011001", *clamp = "00011111", *border = "BB01BBBB",
               *once = "10011111";
    struct Case {
        DWORD u, v;
        const char *uTexels, *vTexels;
    };
    const Case cases[] = {
        {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP, wrap, wrap},
        {D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR, mirror, mirror},
        {D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, clamp, clamp},
        {D3DTADDRESS_BORDER, D3DTADDRESS_BORDER, border, border},
        {D3DTADDRESS_MIRRORONCE, D3DTADDRESS_MIRRORONCE, once, once},
        {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, wrap, clamp},
        {D3DTADDRESS_MIRROR, D3DTADDRESS_BORDER, mirror, border},
        {D3DTADDRESS_BORDER, D3DTADDRESS_MIRRORONCE, border, once},
    };
    constexpr uint32_t BORDER = 0x80FF00FF;
    for (UINT i = 0; i < std::size(cases); ++i) {
        Cell(i);
        ClearCell(i, 0xFF202020);
        DefaultSampler();
        Samp(D3DSAMP_ADDRESSU, cases[i].u);
        Samp(D3DSAMP_ADDRESSV, cases[i].v);
        Samp(D3DSAMP_BORDERCOLOR, BORDER);
        ShowTexture(texture);
        QuadUv(i, 0, 0, 16, 16, -1, -1, 3, 3);
    }
    ExpectGolden("texture_address");
    const golden::Image frame = Frame();
    const uint32_t texels[2][2] = {{R, G}, {B, W}};
    for (UINT i = 0; i < std::size(cases); ++i)
        for (UINT j = 0; j < 8; ++j)
            for (UINT k = 0; k < 8; ++k) {
                const char u = cases[i].uTexels[j], v = cases[i].vTexels[k];
                const uint32_t want = (u == 'B' || v == 'B') ? BORDER : texels[v - '0'][u - '0'];
                EXPECT_EQ(At(frame, i, 2 * j + 1, 2 * k + 1), want) << "cell " << i << " u " << j << " v " << k;
            }
}

// Untransformed vertex with a normal and two texture sets.
struct NormalVertex {
    float x, y, z;
    float nx, ny, nz;
    float u0, v0, u1, v1;
};
constexpr DWORD NORMAL_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;

// Untransformed vertex with a three-component texture set.
struct ProjVertex {
    float x, y, z;
    float s, t, q;
};
constexpr DWORD PROJ_FVF = D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);

struct ProjTlVertex {
    float x, y, z, rhw;
    float s, t, q;
};
constexpr DWORD PROJ_TL_FVF = D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);

// Sheet texture_coords, 4 x 2 cells of 16 pixels, untransformed quads from
// (-1, 1) to (1, -1) under identity matrices (pixel x at clip x / 8 - 1),
// lighting off, over a 4 x 4 texture whose texel (c, r) has red 0x50 c and
// green 0x50 r (blue 0x20), point sampled:
//  0 set 0 passed through: pixel (x, y) reads texel (x / 4, y / 4)
//  1 TEXCOORDINDEX 1: set 1 holds u mirrored (1 - u): texel (3 - x / 4, y / 4)
//  2 camera-space position through a COUNT2 transform u = X + 1, v = 1 - Y:
//    u = x / 8 wraps twice: texel (x / 2 % 4, y / 2 % 4)
//  3 camera-space normal (0.3, 0.6, -1): texel (1, 2) everywhere
//  4 camera-space reflection vector of normal (0.6, 0, -0.8), non-local viewer
//    (eye vector (0, 0, -1)): R = 2 (N.E) N - E = (0.96, 0, -0.28): texel (3, 0)
//  5 COUNT2 transform of set 0 swapping u and v and adding 0.25 to u:
//    texel ((y / 4 + 1) % 4, x / 4)
//  6 COUNT3 | PROJECTED: (s, t, q) = (0, 0, 1) on the left edge, (3, 0, 3) top
//    right, t = v q: u = 3 a / (1 + 2 a) for a = x / 16, so pixels 1, 3, 5, 9
//    read columns 0, 1, 2, 3 where the undivided s would give 0, 2, 3, 6
//  7 the same coordinates on pre-transformed vertices
TEST_F(TextureSampling, CoordinateGenerationTransformsAndProjection) {
    Open(4, 2, 16);
    D3d9RasterSetThreadCount(4);
    std::vector<uint32_t> grid(16);
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            grid[r * 4 + c] = 0xFF000020 | (0x50 * c) << 16 | (0x50 * r) << 8;
    IDirect3DTexture9 *texture = Keep(MakeArgbTexture(4, 4, grid));
    auto texel = [](uint32_t c, uint32_t r) { return 0xFF000020 | (0x50 * (c % 4)) << 16 | (0x50 * (r % 4)) << 8; };
    EXPECT_EQ(m_device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    EXPECT_EQ(m_device->SetRenderState(D3DRS_LOCALVIEWER, FALSE), D3D_OK);
    EXPECT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ShowTexture(texture);

    auto normalQuad = [&](float nx, float ny, float nz) {
        NormalVertex v[4] = {
            {-1, 1, 0.5f, nx, ny, nz, 0, 0, 1, 0},
            {1, 1, 0.5f, nx, ny, nz, 1, 0, 0, 0},
            {-1, -1, 0.5f, nx, ny, nz, 0, 1, 1, 1},
            {1, -1, 0.5f, nx, ny, nz, 1, 1, 0, 1},
        };
        EXPECT_EQ(m_device->SetFVF(NORMAL_FVF), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
    };
    auto textureMatrix = [&](float m00, float m01, float m10, float m11, float m20, float m21, float m30,
                             float m31) {
        D3DMATRIX m{};
        m.m[0][0] = m00, m.m[0][1] = m01, m.m[1][0] = m10, m.m[1][1] = m11;
        m.m[2][0] = m20, m.m[2][1] = m21, m.m[3][0] = m30, m.m[3][1] = m31;
        m.m[2][2] = m.m[3][3] = 1;
        EXPECT_EQ(m_device->SetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    };
    struct Case {
        DWORD index, flags;
        float n[3];
    };
    const Case cases[] = {
        {0, D3DTTFF_DISABLE, {0, 0, -1}},
        {1, D3DTTFF_DISABLE, {0, 0, -1}},
        {D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT2, {0, 0, -1}},
        {D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_DISABLE, {0.3f, 0.6f, -1}},
        {D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_DISABLE, {0.6f, 0, -0.8f}},
        {0, D3DTTFF_COUNT2, {0, 0, -1}},
    };
    for (UINT i = 0; i < std::size(cases); ++i) {
        Cell(i);
        ClearCell(i, 0xFF202020);
        Tss(D3DTSS_TEXCOORDINDEX, cases[i].index);
        Tss(D3DTSS_TEXTURETRANSFORMFLAGS, cases[i].flags);
        if (i == 2)
            textureMatrix(1, 0, 0, -1, 0, 0, 1, 1);
        if (i == 5)
            textureMatrix(0, 1, 1, 0, 0.25f, 0, 0, 0);
        normalQuad(cases[i].n[0], cases[i].n[1], cases[i].n[2]);
    }

    // 6: projected, untransformed.
    Cell(6);
    ClearCell(6, 0xFF202020);
    Tss(D3DTSS_TEXCOORDINDEX, 0);
    Tss(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    textureMatrix(1, 0, 0, 1, 0, 0, 0, 0);
    ProjVertex p[4] = {
        {-1, 1, 0.5f, 0, 0, 1},
        {1, 1, 0.5f, 3, 0, 3},
        {-1, -1, 0.5f, 0, 1, 1},
        {1, -1, 0.5f, 3, 3, 3},
    };
    EXPECT_EQ(m_device->SetFVF(PROJ_FVF), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, p, sizeof(p[0])), D3D_OK);

    // 7: projected, pre-transformed.
    Cell(7);
    ClearCell(7, 0xFF202020);
    const float ox = float(CellX(7)), oy = float(CellY(7));
    ProjTlVertex q[4] = {
        {ox, oy, 0.5f, 1, 0, 0, 1},
        {ox + 16, oy, 0.5f, 1, 3, 0, 3},
        {ox, oy + 16, 0.5f, 1, 0, 1, 1},
        {ox + 16, oy + 16, 0.5f, 1, 3, 3, 3},
    };
    EXPECT_EQ(m_device->SetFVF(PROJ_TL_FVF), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    Tss(D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);

    ExpectGolden("texture_coords");
    const golden::Image frame = Frame();
    for (UINT y = 1; y < 16; y += 2)
        for (UINT x = 1; x < 16; x += 2) {
            EXPECT_EQ(At(frame, 0, x, y), texel(x / 4, y / 4)) << x << "," << y;
            EXPECT_EQ(At(frame, 1, x, y), texel(3 - x / 4, y / 4)) << x << "," << y;
            EXPECT_EQ(At(frame, 2, x, y), texel(x / 2, y / 2)) << x << "," << y;
            EXPECT_EQ(At(frame, 3, x, y), texel(1, 2)) << x << "," << y;
            EXPECT_EQ(At(frame, 4, x, y), texel(3, 0)) << x << "," << y;
            EXPECT_EQ(At(frame, 5, x, y), texel(y / 4 + 1, x / 4)) << x << "," << y;
        }
    const UINT columns[][2] = {{1, 0}, {3, 1}, {5, 2}, {9, 3}};
    for (const auto &c : columns) {
        EXPECT_EQ(At(frame, 6, c[0], 1), texel(c[1], 0)) << c[0];
        EXPECT_EQ(At(frame, 7, c[0], 1), texel(c[1], 0)) << c[0];
    }
}

struct CubeVertex {
    float x, y, z, rhw;
    float dx, dy, dz;
};
constexpr DWORD CUBE_FVF = D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);

// Sheet texture_cube, 6 x 1 cells of 8 pixels, one per face in
// D3DCUBEMAP_FACES order (+X, -X, +Y, -Y, +Z, -Z). Each face of the 2 x 2
// cube map has its own colour (+X red, -X cyan, +Y green, -Y magenta, +Z
// blue, -Z yellow) at brightness 0xFF, 0xC0 / 0x80, 0x40 for face texels
// (0, 0), (1, 0) / (0, 1), (1, 1). Each cell sweeps the direction over its
// face so that face coordinates s, t run from 0.05 to 0.95 left to right and
// top to bottom (Direct3D's face orientation: +X s = -z t = -y; -X s = z
// t = -y; +Y s = x t = z; -Y s = x t = -z; +Z s = x t = -y; -Z s = -x t = -y),
// so every cell shows its face upright: bright top left, dark bottom right.
TEST_F(TextureSampling, CubeFacesByDirection) {
    Open(6, 1, 8);
    IDirect3DCubeTexture9 *cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    m_textures.push_back(cube);
    const uint32_t faceBits[6] = {0x010000, 0x000101, 0x000100, 0x010001, 0x000001, 0x010100};
    const uint32_t bright[4] = {0xFF, 0xC0, 0x80, 0x40};
    for (UINT f = 0; f < 6; ++f) {
        D3DLOCKED_RECT r;
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &r, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < 2; ++y)
            for (UINT x = 0; x < 2; ++x) {
                const uint32_t v = 0xFF000000 | faceBits[f] * bright[y * 2 + x];
                std::memcpy(static_cast<uint8_t *>(r.pBits) + y * r.Pitch + x * 4, &v, 4);
            }
        cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
    }
    ShowTexture(cube);
    // Direction at face coordinates (a, b) in -0.9..0.9 (s = (a + 1) / 2,
    // t = (b + 1) / 2) of each face.
    auto dir = [](UINT face, float a, float b, float out[3]) {
        switch (face) {
        case 0: out[0] = 1, out[1] = -b, out[2] = -a; break;
        case 1: out[0] = -1, out[1] = -b, out[2] = a; break;
        case 2: out[0] = a, out[1] = 1, out[2] = b; break;
        case 3: out[0] = a, out[1] = -1, out[2] = -b; break;
        case 4: out[0] = a, out[1] = -b, out[2] = 1; break;
        default: out[0] = -a, out[1] = -b, out[2] = -1; break;
        }
    };
    for (UINT f = 0; f < 6; ++f) {
        Cell(f);
        ClearCell(f, 0xFF202020);
        const float ox = float(CellX(f)), oy = float(CellY(f));
        CubeVertex v[4];
        const float corner[4][2] = {{-0.9f, -0.9f}, {0.9f, -0.9f}, {-0.9f, 0.9f}, {0.9f, 0.9f}};
        for (int k = 0; k < 4; ++k) {
            v[k] = {ox + (k & 1 ? 8.0f : 0.0f), oy + (k & 2 ? 8.0f : 0.0f), 0.5f, 1, 0, 0, 0};
            float d[3];
            dir(f, corner[k][0], corner[k][1], d);
            v[k].dx = d[0], v[k].dy = d[1], v[k].dz = d[2];
        }
        EXPECT_EQ(m_device->SetFVF(CUBE_FVF), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
    }
    ExpectGolden("texture_cube");
    const golden::Image frame = Frame();
    for (UINT f = 0; f < 6; ++f) {
        EXPECT_EQ(At(frame, f, 1, 1), 0xFF000000 | faceBits[f] * 0xFF) << "face " << f;
        EXPECT_EQ(At(frame, f, 6, 1), 0xFF000000 | faceBits[f] * 0xC0) << "face " << f;
        EXPECT_EQ(At(frame, f, 1, 6), 0xFF000000 | faceBits[f] * 0x80) << "face " << f;
        EXPECT_EQ(At(frame, f, 6, 6), 0xFF000000 | faceBits[f] * 0x40) << "face " << f;
    }
}

} // namespace

} // namespace texture_sample_test
