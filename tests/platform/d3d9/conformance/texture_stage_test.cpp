// Texture stages: every texture operation on colour and alpha, the
// arguments and their modifiers, the temporary register, cascades over all
// eight stages, bump mapping, and what the one- and two-stage adapters allow.
//
// The inputs are flat colours so that each cell is one value, checked at its
// centre against a value worked out from the operation's formula on 8-bit
// inputs (x / 255), clamped to 0..1 and rounded to nearest.
#include "scene.h"

#include "platform/d3d9/d3d9_raster.h"

#include <cstring>

namespace texture_stage_test {

namespace {

// Texture T, diffuse D and texture factor F of the operation sheet.
constexpr D3DCOLOR OPS_T = 0x604090C0;
constexpr D3DCOLOR OPS_D = 0xA03070E0;
constexpr D3DCOLOR OPS_F = 0x40FF0080;

DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

class TextureStages : public conformance::Scene {
protected:
    // Direct3D's initial stage states: stage 0 modulates the texture with
    // current and selects texture alpha, the others are disabled.
    void DefaultStages() {
        for (DWORD s = 0; s < 8; ++s) {
            SetStage(s, D3DTSS_COLOROP, s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
            SetStage(s, D3DTSS_ALPHAOP, s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
            SetStage(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            SetStage(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
            SetStage(s, D3DTSS_COLORARG0, D3DTA_CURRENT);
            SetStage(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            SetStage(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            SetStage(s, D3DTSS_ALPHAARG0, D3DTA_CURRENT);
            SetStage(s, D3DTSS_RESULTARG, D3DTA_CURRENT);
            SetStage(s, D3DTSS_CONSTANT, 0);
            EXPECT_EQ(m_device->SetTexture(s, nullptr), D3D_OK);
        }
        EXPECT_EQ(m_device->SetRenderState(D3DRS_SPECULARENABLE, FALSE), D3D_OK);
    }
    void SetStage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
        EXPECT_EQ(m_device->SetTextureStageState(stage, type, value), D3D_OK);
    }
    void Color(DWORD stage, DWORD op, DWORD arg1, DWORD arg2, DWORD arg0 = D3DTA_CURRENT) {
        SetStage(stage, D3DTSS_COLOROP, op);
        SetStage(stage, D3DTSS_COLORARG1, arg1);
        SetStage(stage, D3DTSS_COLORARG2, arg2);
        SetStage(stage, D3DTSS_COLORARG0, arg0);
    }
    void Alpha(DWORD stage, DWORD op, DWORD arg1, DWORD arg2, DWORD arg0 = D3DTA_CURRENT) {
        SetStage(stage, D3DTSS_ALPHAOP, op);
        SetStage(stage, D3DTSS_ALPHAARG1, arg1);
        SetStage(stage, D3DTSS_ALPHAARG2, arg2);
        SetStage(stage, D3DTSS_ALPHAARG0, arg0);
    }
    // A texture of one colour, kept until the test ends.
    IDirect3DTexture9 *Solid(D3DCOLOR c) {
        m_textures.push_back(MakeArgbTexture(2, 2, {c, c, c, c}));
        return m_textures.back();
    }
    IDirect3DTexture9 *Texels(UINT w, UINT h, const std::vector<uint32_t> &argb) {
        m_textures.push_back(MakeArgbTexture(w, h, argb));
        return m_textures.back();
    }
    void TearDown() override {
        if (m_device)
            for (DWORD s = 0; s < 8; ++s)
                m_device->SetTexture(s, nullptr);
        for (IDirect3DTexture9 *t : m_textures)
            if (t)
                t->Release();
        m_textures.clear();
        D3d9RasterSetThreadCount(0);
        Scene::TearDown();
    }
    uint32_t At(const golden::Image &image, UINT cell, UINT x, UINT y) const {
        return image.argb[size_t(CellY(cell) + y) * m_width + CellX(cell) + x];
    }

    std::vector<IDirect3DTexture9 *> m_textures;
};

struct OpCase {
    DWORD op;
    bool alphaToo; // the operation also runs on alpha (else alpha selects T)
    uint32_t want;
};

// Sheet texture_ops, 8 x 3 cells of 8 pixels, one operation each, arg1 = T
// (0x604090C0), arg2 = D (0xA03070E0), arg0 = F (0x40FF0080), the same on
// colour and alpha, in D3DTOP order from DISABLE to LERP (bump operations
// are on texture_bump). Stage 0 DISABLE leaves the diffuse colour. The
// colour-only operations (the *_ADDCOLOR / *_ADDALPHA four) select T's
// alpha. PREMODULATE, which this device does not report in TextureOpCaps,
// selects arg1. DOTPRODUCT3 also writes its result to alpha.
TEST_F(TextureStages, EachOperationOnColourAndAlpha) {
    // Expected values, per channel c (alpha with the alpha inputs):
    //   MODULATE  r: 0x40 * 0x30 / 255 = 12.05 -> 0x0C; a: 0x60 * 0xA0 / 255 = 60.2 -> 0x3C
    //   ADD       g: 0x90 + 0x70 = 256 -> 0xFF; r: 0x40 + 0x30 = 0x70
    //   SUBTRACT  g: 0x90 - 0x70 = 0x20; b: 0xC0 - 0xE0 < 0 -> 0
    //   ADDSMOOTH r: 64 + 48 - 64 * 48 / 255 = 99.95 -> 0x64
    //   BLENDTEXTUREALPHA r: 64 * 96 / 255 + 48 * 159 / 255 = 54.02 -> 0x36
    //   BLENDTEXTUREALPHAPM r: 64 + 48 * 159 / 255 = 93.9 -> 0x5E
    //   MODULATEALPHA_ADDCOLOR r: 64 + 96 * 48 / 255 = 82.07 -> 0x52
    //   MODULATECOLOR_ADDALPHA r: 64 * 48 / 255 + 96 = 108.05 -> 0x6C
    //   MODULATEINVCOLOR_ADDALPHA r: (255 - 64) * 48 / 255 + 96 = 131.95 -> 0x84
    //   DOTPRODUCT3: 4 * ((64 - 127.5)(48 - 127.5) + (144 - 127.5)(112 - 127.5)
    //                + (192 - 127.5)(224 - 127.5)) / 255^2 = 0.6777 -> 0xAD everywhere
    //   MULTIPLYADD r: 255 + ... -> 0xFF; b: 128 + 192 * 224 / 255 > 255 -> 0xFF; g: 0 + 144 * 112 / 255 = 63.2 -> 0x3F
    //   LERP r: 1 * 64 + 0 * 48 = 0x40; b: 128 * 192 / 255 + 127 * 224 / 255 = 207.9 -> 0xD0
    const OpCase cases[] = {
        {D3DTOP_DISABLE, true, 0xA03070E0},
        {D3DTOP_SELECTARG1, true, 0x604090C0},
        {D3DTOP_SELECTARG2, true, 0xA03070E0},
        {D3DTOP_MODULATE, true, 0x3C0C3FA9},
        {D3DTOP_MODULATE2X, true, 0x78187EFF},
        {D3DTOP_MODULATE4X, true, 0xF130FDFF},
        {D3DTOP_ADD, true, 0xFF70FFFF},
        {D3DTOP_ADDSIGNED, true, 0x810081FF}, // alpha 96 + 160 - 127.5 = 128.5 rounds up
        {D3DTOP_ADDSIGNED2X, true, 0xFF00FFFF},
        {D3DTOP_SUBTRACT, true, 0x00102000},
        {D3DTOP_ADDSMOOTH, true, 0xC464C1F7},
        {D3DTOP_BLENDDIFFUSEALPHA, true, 0x783A84CC},
        {D3DTOP_BLENDTEXTUREALPHA, true, 0x88367CD4},
        {D3DTOP_BLENDFACTORALPHA, true, 0x903478D8},
        {D3DTOP_BLENDTEXTUREALPHAPM, true, 0xC45ED6FF},
        {D3DTOP_BLENDCURRENTALPHA, true, 0x783A84CC}, // current is the diffuse colour at stage 0
        {D3DTOP_PREMODULATE, true, 0x604090C0},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, false, 0x6052BAFF},
        {D3DTOP_MODULATECOLOR_ADDALPHA, false, 0x606C9FFF},
        {D3DTOP_MODULATEINVALPHA_ADDCOLOR, false, 0x605ED6FF},
        {D3DTOP_MODULATEINVCOLOR_ADDALPHA, false, 0x60849197},
        {D3DTOP_DOTPRODUCT3, true, 0xADADADAD},
        {D3DTOP_MULTIPLYADD, true, 0x7CFF3FFF},
        {D3DTOP_LERP, true, 0x904070D0},
    };
    Open(8, 3, 8);
    D3d9RasterSetThreadCount(1);
    DefaultStages();
    ASSERT_EQ(m_device->SetTexture(0, Solid(OPS_T)), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_TEXTUREFACTOR, OPS_F), D3D_OK);
    for (UINT i = 0; i < std::size(cases); ++i) {
        Cell(i);
        ClearCell(i, 0xFF202020);
        Color(0, cases[i].op, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR);
        if (cases[i].alphaToo)
            Alpha(0, cases[i].op, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR);
        else
            Alpha(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        Quad(i, 1, 1, 7, 7, 0.5f, OPS_D);
    }
    ExpectGolden("texture_ops");
    const golden::Image frame = Frame();
    for (UINT i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(At(frame, i, 4, 4), cases[i].want) << "operation " << cases[i].op;
        EXPECT_EQ(At(frame, i, 0, 0), 0xFF202020u);
    }
}

// Sheet texture_args, 6 x 3 cells of 8 pixels:
//  0 DIFFUSE            1 CURRENT at stage 0 (diffuse)   2 TEXTURE       3 TFACTOR
//  4 SPECULAR           5 TEMP before any write (0)      6 CONSTANT      7 TEXTURE | COMPLEMENT
//  8 TEXTURE | ALPHAREPLICATE   9 TEXTURE | ALPHAREPLICATE | COMPLEMENT
// 10 complemented alpha argument   11 RESULTARG TEMP: stage 0 writes T to temp,
//    stage 1 keeps current (diffuse), stage 2 modulates temp with current
// 12 alpha DISABLE after an enabled colour: current (diffuse) alpha passes on
// 13 SPECULARENABLE adds the specular colour after the last stage
// 14 eight stages, each its own texture: stage s adds bit s (red always, green
//    for even s, blue for odd s), so every stage shows in the sum 0xFF55AA
// 15 a disabled stage ends the cascade: stage 2's ADD after a disabled stage 1 is not run
// 16 arg0 of MULTIPLYADD from temp, written by stage 0
// 17 a chain of eight ADDSIGNED stages with per-stage constants
// Cells select arg1 on colour and alpha unless said otherwise.
TEST_F(TextureStages, ArgumentsModifiersTempAndCascades) {
    constexpr D3DCOLOR T = 0x604090C0, D = 0xA03070E0, F = 0x40FF0080, S = 0x50E01060, K = 0x90206040;
    Open(6, 3, 8);
    D3d9RasterSetThreadCount(4);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_TEXTUREFACTOR, F), D3D_OK);
    IDirect3DTexture9 *t = Solid(T);
    struct Select {
        DWORD arg;
        uint32_t want;
    };
    const Select selects[] = {
        {D3DTA_DIFFUSE, D},
        {D3DTA_CURRENT, D},
        {D3DTA_TEXTURE, T},
        {D3DTA_TFACTOR, F},
        {D3DTA_SPECULAR, S},
        {D3DTA_TEMP, 0x00000000},
        {D3DTA_CONSTANT, K},
        {D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0x9FBF6F3F},
        {D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0x60606060},
        {D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT, 0x9F9F9F9F},
    };
    for (UINT i = 0; i < std::size(selects); ++i) {
        Cell(i);
        ClearCell(i, 0xFF202020);
        DefaultStages();
        ASSERT_EQ(m_device->SetTexture(0, t), D3D_OK);
        SetStage(0, D3DTSS_CONSTANT, K);
        Color(0, D3DTOP_SELECTARG1, selects[i].arg, D3DTA_DIFFUSE);
        Alpha(0, D3DTOP_SELECTARG1, selects[i].arg, D3DTA_DIFFUSE);
        Quad(i, 1, 1, 7, 7, 0.5f, D, S);
    }

    // 10: colour selects T, alpha selects the complement of T's alpha.
    Cell(10);
    ClearCell(10, 0xFF202020);
    DefaultStages();
    ASSERT_EQ(m_device->SetTexture(0, t), D3D_OK);
    Color(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Alpha(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE);
    Quad(10, 1, 1, 7, 7, 0.5f, D, S);

    // 11: T to temp; current stays D; temp x current = T x D (0x3C0C3FA9 as
    // on the operation sheet).
    Cell(11);
    ClearCell(11, 0xFF202020);
    DefaultStages();
    ASSERT_EQ(m_device->SetTexture(0, t), D3D_OK);
    Color(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Alpha(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    SetStage(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    Color(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE);
    Alpha(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE);
    Color(2, D3DTOP_MODULATE, D3DTA_TEMP, D3DTA_CURRENT);
    Alpha(2, D3DTOP_MODULATE, D3DTA_TEMP, D3DTA_CURRENT);
    Quad(11, 1, 1, 7, 7, 0.5f, D, S);

    // 12: colour T, alpha disabled: diffuse alpha.
    Cell(12);
    ClearCell(12, 0xFF202020);
    DefaultStages();
    ASSERT_EQ(m_device->SetTexture(0, t), D3D_OK);
    Color(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Alpha(0, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Quad(12, 1, 1, 7, 7, 0.5f, D, S);

    // 13: T + specular colour, alpha T's: r 0x40 + 0xE0 -> 0xFF,
    // g 0x90 + 0x10 = 0xA0, b 0xC0 + 0x60 -> 0xFF.
    Cell(13);
    ClearCell(13, 0xFF202020);
    DefaultStages();
    ASSERT_EQ(m_device->SetTexture(0, t), D3D_OK);
    Color(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Alpha(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_SPECULARENABLE, TRUE), D3D_OK);
    Quad(13, 1, 1, 7, 7, 0.5f, D, S);

    // 14: eight stages, eight textures.
    Cell(14);
    ClearCell(14, 0xFF202020);
    DefaultStages();
    for (DWORD s = 0; s < 8; ++s) {
        const uint32_t bit = 1u << s;
        ASSERT_EQ(m_device->SetTexture(s, Solid(0xFF000000 | bit << 16 | (s % 2 ? bit : bit << 8))), D3D_OK);
        Color(s, s ? D3DTOP_ADD : D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        Alpha(s, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    }
    Quad(14, 1, 1, 7, 7, 0.5f, D, S);

    // 15: stage 0 selects T, stage 1 is disabled, stage 2 would add F.
    Cell(15);
    ClearCell(15, 0xFF202020);
    DefaultStages();
    ASSERT_EQ(m_device->SetTexture(0, t), D3D_OK);
    Color(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Alpha(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Color(2, D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_CURRENT);
    Alpha(2, D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_CURRENT);
    Quad(15, 1, 1, 7, 7, 0.5f, D, S);

    // 16: stage 0 writes F to temp; stage 1: temp + T x D. r: 1 -> 0xFF;
    // g: 0 + 144 * 112 / 255 = 63.2 -> 0x3F; b: 0x80 + 169.4 -> 0xFF;
    // alpha: 64 + 96 * 160 / 255 = 124.2 -> 0x7C.
    Cell(16);
    ClearCell(16, 0xFF202020);
    DefaultStages();
    ASSERT_EQ(m_device->SetTexture(1, t), D3D_OK);
    Color(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    Alpha(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    SetStage(0, D3DTSS_RESULTARG, D3DTA_TEMP);
    Color(1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TEMP);
    Alpha(1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TEMP);
    Quad(16, 1, 1, 7, 7, 0.5f, D, S);

    // 17: current = D, then stage s adds its constant - 0.5, constants
    // 0x80 + s + 1 on red, 0x7E on green, 0x80 on blue and alpha (each adds
    // its value - 127.5): red 48 + (1.5 + 2.5 + ... + 8.5) = 88 -> 0x58,
    // green 112 - 8 * 1.5 = 100 -> 0x64, blue 224 + 8 * 0.5 = 0xE4,
    // alpha 160 + 4 = 0xA4.
    Cell(17);
    ClearCell(17, 0xFF202020);
    DefaultStages();
    for (DWORD s = 0; s < 8; ++s) {
        SetStage(s, D3DTSS_CONSTANT, 0x80807E80 + ((s + 1) << 16));
        Color(s, D3DTOP_ADDSIGNED, D3DTA_CONSTANT, D3DTA_CURRENT);
        Alpha(s, D3DTOP_ADDSIGNED, D3DTA_CONSTANT, D3DTA_CURRENT);
    }
    Quad(17, 1, 1, 7, 7, 0.5f, D, S);

    ExpectGolden("texture_args");
    const golden::Image frame = Frame();
    for (UINT i = 0; i < std::size(selects); ++i)
        EXPECT_EQ(At(frame, i, 4, 4), selects[i].want) << "cell " << i;
    EXPECT_EQ(At(frame, 10, 4, 4), 0x9F4090C0u);
    EXPECT_EQ(At(frame, 11, 4, 4), 0x3C0C3FA9u);
    EXPECT_EQ(At(frame, 12, 4, 4), 0xA04090C0u);
    EXPECT_EQ(At(frame, 13, 4, 4), 0x60FFA0FFu);
    EXPECT_EQ(At(frame, 14, 4, 4), 0xFFFF55AAu);
    EXPECT_EQ(At(frame, 15, 4, 4), T);
    EXPECT_EQ(At(frame, 16, 4, 4), 0x7CFF3FFFu);
    EXPECT_EQ(At(frame, 17, 4, 4), 0xA45864E4u);
}

// Sheet texture_bump, 4 x 1 cells of 8 pixels: stage 0 bump-maps a V8U8
// texture, stage 1 selects an 8 x 1 ramp whose texel i has red 0x20 * i.
// Pixel x of the quad (centre on the integer x) samples stage 1 at
// u = x / 8 + du, i.e. texel floor(x + 8 du).
//  0 BUMPENVMAP, u = +64 (64 / 127), matrix 00 = 0.5: du = 0.252 -> texel x + 2
//  1 BUMPENVMAP, v = -64, matrix 10 = -0.5 (du from dv): du = 0.252 -> texel x + 2
//  2 BUMPENVMAPLUMINANCE, no offset; luminance of V8U8 reads 1, scale 0.5,
//    offset 0: stage 1's colour halved
//  3 BUMPENVMAP with identity matrix 0: no offset
// The bump stage passes current colour on; its alpha operation selects diffuse
// alpha.
TEST_F(TextureStages, BumpMappingOffsetsTheNextStage) {
    Open(4, 1, 8);
    std::vector<uint32_t> ramp;
    for (uint32_t i = 0; i < 8; ++i)
        ramp.push_back(0xFF000000 | (0x20 * i) << 16 | 0x4000);
    IDirect3DTexture9 *rampTexture = Texels(8, 1, ramp);
    auto bumpTexture = [&](int8_t du, int8_t dv) {
        IDirect3DTexture9 *bump = nullptr;
        EXPECT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump, nullptr), D3D_OK);
        D3DLOCKED_RECT r;
        EXPECT_EQ(bump->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                int8_t *p = reinterpret_cast<int8_t *>(static_cast<uint8_t *>(r.pBits) + y * r.Pitch) + x * 2;
                p[0] = du;
                p[1] = dv;
            }
        bump->UnlockRect(0);
        m_textures.push_back(bump);
        return bump;
    };
    struct Case {
        DWORD op;
        int8_t du, dv;
        float m00, m01, m10, m11, lscale;
    };
    const Case cases[] = {
        {D3DTOP_BUMPENVMAP, 64, 0, 0.5f, 0, 0, 0, 0},
        {D3DTOP_BUMPENVMAP, 0, -64, 0, 0, -0.5f, 0, 0},
        {D3DTOP_BUMPENVMAPLUMINANCE, 0, 0, 0, 0, 0, 0, 0.5f},
        {D3DTOP_BUMPENVMAP, 100, 100, 0, 0, 0, 0, 0},
    };
    DefaultStages();
    for (UINT i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        Cell(i);
        ClearCell(i, 0xFF202020);
        ASSERT_EQ(m_device->SetTexture(0, bumpTexture(c.du, c.dv)), D3D_OK);
        ASSERT_EQ(m_device->SetTexture(1, rampTexture), D3D_OK);
        Color(0, c.op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        Alpha(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE);
        SetStage(0, D3DTSS_BUMPENVMAT00, FloatBits(c.m00));
        SetStage(0, D3DTSS_BUMPENVMAT01, FloatBits(c.m01));
        SetStage(0, D3DTSS_BUMPENVMAT10, FloatBits(c.m10));
        SetStage(0, D3DTSS_BUMPENVMAT11, FloatBits(c.m11));
        SetStage(0, D3DTSS_BUMPENVLSCALE, FloatBits(c.lscale));
        SetStage(0, D3DTSS_BUMPENVLOFFSET, FloatBits(0.0f));
        Color(1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
        Alpha(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
        Quad(i, 0, 0, 8, 8, 0.5f, 0x80FFFFFF);
    }
    ExpectGolden("texture_bump");
    const golden::Image frame = Frame();
    // Texel n of the ramp, wrapped.
    auto texel = [](uint32_t n) { return 0x80004000u | (0x20 * (n % 8)) << 16; };
    for (UINT x : {0u, 3u, 7u}) {
        EXPECT_EQ(At(frame, 0, x, 4), texel(x + 2)) << x;
        EXPECT_EQ(At(frame, 1, x, 4), texel(x + 2)) << x;
        EXPECT_EQ(At(frame, 2, x, 4), 0x80002000u | ((0x20 * x + 1) / 2) << 16) << x;
        EXPECT_EQ(At(frame, 3, x, 4), texel(x)) << x;
    }
}

// What adapters with fewer stages accept: ValidateDevice counts the stages
// up to the first disabled one against MaxTextureBlendStages and the bound
// textures against MaxSimultaneousTextures.
TEST_F(TextureStages, StageCountOfTheOneAndTwoStageAdapters) {
    struct Case {
        D3d9Profile profile;
        DWORD stages;
        HRESULT want;
    };
    const Case cases[] = {
        {D3D9_PROFILE_DEFAULT, 8, D3D_OK},          {D3D9_PROFILE_TWO_STAGES, 2, D3D_OK},
        {D3D9_PROFILE_TWO_STAGES, 3, D3DERR_TOOMANYOPERATIONS}, {D3D9_PROFILE_ONE_STAGE, 1, D3D_OK},
        {D3D9_PROFILE_ONE_STAGE, 2, D3DERR_TOOMANYOPERATIONS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << c.profile << " stages " << c.stages);
        Open(1, 1, 8);
        D3d9ControlSetProfile(c.profile);
        // The profile applies to devices created afterwards: make a second one.
        IDirect3DDevice9 *device = nullptr;
        D3DPRESENT_PARAMETERS p = D3d9TestWindowedParams(m_window, 8, 8);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        D3DCAPS9 caps;
        ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
        for (DWORD s = 0; s < c.stages; ++s)
            ASSERT_EQ(device->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        DWORD passes = 99;
        EXPECT_EQ(device->ValidateDevice(&passes), c.want);
        EXPECT_EQ(passes, c.want == D3D_OK ? 1u : 0u);
        EXPECT_EQ(c.stages <= caps.MaxTextureBlendStages, c.want == D3D_OK);
        EXPECT_EQ(device->Release(), 0u);
        TearDown();
        m_device = nullptr;
        m_d3d = nullptr;
        m_window = nullptr;
        m_target = nullptr;
        m_inScene = false;
    }
}

} // namespace

} // namespace texture_stage_test
