// Pixel programs (ps_1_1) on the device: every instruction and modifier, the
// co-issued pairs, the [-1, 1] range, projected tex, and what follows a
// program (fog, the alpha test, blending); then full-screen passes of the
// kinds the post-processing draws. Each sheet is drawn with the eight-wide
// pixel path and with the plain one, against the same golden picture, so
// the two agree bit for bit.
#include "scene.h"

#include "platform/d3d9/d3d9_pshader.h"
#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_vshader.h"

#include <cstring>
#include <vector>

namespace pixel_program_test {

namespace {

constexpr UINT CELL = 16;

// Shader-model-1 tokens of a pixel program.
enum : uint32_t { R = D3D9_PSR_TEMP, V = D3D9_PSR_INPUT, C = D3D9_PSR_CONST, T = D3D9_PSR_TEXTURE };
constexpr DWORD RGB = 0x7, ALPHA = 0x8, ALL = 0xF;
constexpr DWORD SAT = 1u << 20, X2 = 1u << 24, X4 = 2u << 24, D2 = 15u << 24;
constexpr DWORD Reg(uint32_t type, uint32_t reg) {
    return 0x80000000u | ((type & 7u) << 28) | reg;
}
constexpr DWORD Dst(uint32_t type, uint32_t reg, DWORD mask = ALL, DWORD modifiers = 0) {
    return Reg(type, reg) | mask << 16 | modifiers;
}
constexpr DWORD Src(uint32_t type, uint32_t reg, DWORD modifier = D3D9_PSM_NONE, bool alpha = false) {
    return Reg(type, reg) | (alpha ? 0xFFu : 0xE4u) << 16 | modifier << 24;
}
constexpr DWORD Alpha(uint32_t type, uint32_t reg, DWORD modifier = D3D9_PSM_NONE) {
    return Src(type, reg, modifier, true);
}
constexpr DWORD CO = D3D9_PS_COISSUE;
typedef std::vector<DWORD> Piece;
const Piece TEX0 = {D3D9_PSO_TEX, Dst(T, 0)};
const Piece TEX1 = {D3D9_PSO_TEX, Dst(T, 1)};

DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Inputs of the instruction sheet. t0: 4 x 4 texels, red growing to the
// right, green downwards, blue falling to the right, alpha growing
// downwards, read bilinearly; t1: a 2 x 2 checker of yellow and half-
// transparent violet, point sampled. Diffuse and specular differ at each
// corner; the specular alpha (the fog factor of pre-transformed vertices)
// falls from the top to the bottom.
uint32_t Texel0(uint32_t c, uint32_t r) {
    return (0x30 + 0x40 * r) << 24 | (0x20 + 0x48 * c) << 16 | (0x20 + 0x48 * r) << 8 | (0xE0 - 0x40 * c);
}
constexpr uint32_t T1_A = 0xFFE0D040, T1_B = 0x806020C0;
constexpr DWORD CORNER_DIFFUSE[4] = {0xFFFF4020, 0x8020FF40, 0x404080FF, 0xC0FFFFFF};
constexpr DWORD CORNER_SPECULAR[4] = {0xFF000000, 0xFF0000FF, 0x00FF0000, 0x0000FF00};

// Constants: c0 grey one half; c1 (0.75, 0.25, 0.5, 1), as _bx2 the
// direction (0.5, -0.5, 0, 1); c2 white; c3 (4, -4, 2, 0.5), read as
// (1, -1, 1, 0.5); c4 (0.25, 0.5, 0.75, 0.6).
constexpr float CONSTANTS[5][4] = {
    {0.5f, 0.5f, 0.5f, 0.5f}, {0.75f, 0.25f, 0.5f, 1.0f}, {1, 1, 1, 1}, {4, -4, 2, 0.5f}, {0.25f, 0.5f, 0.75f, 0.6f},
};

struct ProjTlVertex {
    float x, y, z, rhw;
    DWORD diffuse;
    float s, t, q;
};
constexpr DWORD PROJ_TL_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);

// The paths drawn: the plain one, and the block form running its decoded
// plan or interpreting the code.
enum class ProgramPath { PLAIN, WIDE_PLANNED, WIDE_INTERPRETED };

class PixelPrograms : public conformance::Scene, public testing::WithParamInterface<ProgramPath> {
protected:
    void SetUp() override {
        D3d9RasterSetWidePixels(GetParam() != ProgramPath::PLAIN);
        D3d9PShaderSetPlanned(GetParam() != ProgramPath::WIDE_INTERPRETED);
        D3d9RasterSetThreadCount(4);
    }
    void TearDown() override {
        if (m_device) {
            m_device->SetPixelShader(nullptr);
            for (DWORD s = 0; s < 8; ++s)
                m_device->SetTexture(s, nullptr);
        }
        for (IDirect3DTexture9 *t : m_textures)
            if (t)
                t->Release();
        m_textures.clear();
        D3d9RasterSetWidePixels(true);
        D3d9PShaderSetPlanned(true);
        D3d9RasterSetThreadCount(0);
        Scene::TearDown();
    }
    IDirect3DTexture9 *Keep(IDirect3DTexture9 *texture) {
        m_textures.push_back(texture);
        return texture;
    }

    // Makes and binds a program of the pieces (version and end added).
    void Use(const std::vector<Piece> &pieces) {
        std::vector<DWORD> tokens = {D3D9_PS_VERSION_1_1};
        for (const Piece &piece : pieces)
            tokens.insert(tokens.end(), piece.begin(), piece.end());
        tokens.push_back(0x0000FFFF);
        IDirect3DPixelShader9 *shader = nullptr;
        ASSERT_EQ(m_device->CreatePixelShader(tokens.data(), &shader), D3D_OK);
        EXPECT_EQ(m_device->SetPixelShader(shader), D3D_OK);
        shader->Release();  // the device holds it while bound
    }

    // The whole of cell i, diffuse and specular per corner, both texture
    // sets running 0..1.
    void CellQuad(UINT i) {
        Cell(i);
        const float ox = float(CellX(i)), oy = float(CellY(i)), s = float(CELL);
        conformance::TlVertex v[4] = {
            {ox, oy, 0.5f, 1, CORNER_DIFFUSE[0], CORNER_SPECULAR[0], 0, 0, 0, 0},
            {ox + s, oy, 0.5f, 1, CORNER_DIFFUSE[1], CORNER_SPECULAR[1], 1, 0, 1, 0},
            {ox, oy + s, 0.5f, 1, CORNER_DIFFUSE[2], CORNER_SPECULAR[2], 0, 1, 0, 1},
            {ox + s, oy + s, 0.5f, 1, CORNER_DIFFUSE[3], CORNER_SPECULAR[3], 1, 1, 1, 1},
        };
        EXPECT_EQ(m_device->SetFVF(conformance::TL_FVF), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
    }

    void InstructionInputs() {
        std::vector<uint32_t> t0(16);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                t0[r * 4 + c] = Texel0(c, r);
        m_device->SetTexture(0, Keep(MakeArgbTexture(4, 4, t0)));
        m_device->SetTexture(1, Keep(MakeArgbTexture(2, 2, {T1_A, T1_B, T1_B, T1_A})));
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        // The stages' own operations play no part under a program.
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
        EXPECT_EQ(m_device->SetPixelShaderConstantF(0, CONSTANTS[0], 5), D3D_OK);
    }

    std::vector<IDirect3DTexture9 *> m_textures;
};

// Sheet pixel_instructions, 8 x 4 cells of 16 pixels over a dark grey
// clear, each cell one program on the inputs above:
//   row 0: mov v0; mov v1; tex t0; add t0 t1; sub t0 t1 (negative parts
//          black); mul t0 v0; mad t0 v0 c0... (t0 * v0 + t1 / 2 through a
//          second step); lrp c4.a t0 t1
//   row 1: dp3 t0_bx2 c1_bx2 (a light from the upper right); cnd on t0.a
//          (t1 where t0.a > 0.5, the diffuse colour above); texcoord t1
//          shown (u red, v green, alpha 1); nop then mov t1; def c7 (0.2,
//          0.6, 0.9, 1); -t0 + c2 (the complement by negation); 1-t0;
//          t0_bias + c0
//   row 2: t0_bx2 * c0 + c0 (t0 back again, through bx2); t0.a; mul_x2 t0
//          v0; mul_x4; mul_d2; t0 - t1 then _x4_sat; co-issue mul .rgb t0
//          v0 + mov .a t1.a; co-issue where .rgb reads r0.a before the .a
//          half writes it (the grey of c0 across, alpha of c2)
//   row 3: c3 * t0 (c3 read as (1, -1, 1, 0.5)); r1 = t0 + t1 clamped at
//          1, then r1 - t1; r1 = t0 - t1 (kept negative), then r1 + t1 =
//          t0; mov v0 then .a from t0.a (alpha only); projected tex (s,
//          t, q) = (0, 0, 1) left to (3, 3, 3) right, t0 squeezed to the
//          left; fog after the program (specular alpha from 1 at the top
//          to 0 at the bottom, blue fog); alpha test (t0.a > 0x80: the
//          lower half); blending (t0 over the grey by t0.a)
TEST_P(PixelPrograms, EachInstructionAndModifier) {
    Open(8, 4, CELL);
    InstructionInputs();
    for (UINT i = 0; i < 32; ++i) {
        Cell(i);
        ClearCell(i, 0xFF303030);
    }
    const std::vector<Piece> cases[] = {
        // row 0
        {{D3D9_VSO_MOV, Dst(R, 0), Src(V, 0)}},
        {{D3D9_VSO_MOV, Dst(R, 0), Src(V, 1)}},
        {TEX0, {D3D9_VSO_MOV, Dst(R, 0), Src(T, 0)}},
        {TEX0, TEX1, {D3D9_VSO_ADD, Dst(R, 0), Src(T, 0), Src(T, 1)}},
        {TEX0, TEX1, {D3D9_VSO_SUB, Dst(R, 0), Src(T, 0), Src(T, 1)}},
        {TEX0, {D3D9_VSO_MUL, Dst(R, 0), Src(T, 0), Src(V, 0)}},
        {TEX0, TEX1, {D3D9_VSO_MUL, Dst(R, 1), Src(T, 1), Src(C, 0)}, {D3D9_VSO_MAD, Dst(R, 0), Src(T, 0), Src(V, 0), Src(R, 1)}},
        {TEX0, TEX1, {D3D9_PSO_LRP, Dst(R, 0), Alpha(C, 4), Src(T, 0), Src(T, 1)}},
        // row 1
        {TEX0, {D3D9_VSO_DP3, Dst(R, 0), Src(T, 0, D3D9_PSM_BX2), Src(C, 1, D3D9_PSM_BX2)}},
        {TEX0, TEX1, {D3D9_VSO_MOV, Dst(R, 0), Src(T, 0)}, {D3D9_PSO_CND, Dst(R, 0), Alpha(R, 0), Src(T, 1), Src(V, 0)}},
        {{D3D9_PSO_TEXCOORD, Dst(T, 1)}, {D3D9_VSO_MOV, Dst(R, 0), Src(T, 1)}},
        {TEX1, {D3D9_VSO_NOP}, {D3D9_VSO_MOV, Dst(R, 0), Src(T, 1)}},
        {{D3D9_VSO_DEF, Dst(C, 7), Bits(0.2f), Bits(0.6f), Bits(0.9f), Bits(1.0f)}, {D3D9_VSO_MOV, Dst(R, 0), Src(C, 7)}},
        {TEX0, {D3D9_VSO_ADD, Dst(R, 0), Src(T, 0, D3D9_PSM_NEGATE), Src(C, 2)}},
        {TEX0, {D3D9_VSO_MOV, Dst(R, 0), Src(T, 0, D3D9_PSM_COMPLEMENT)}},
        {TEX0, {D3D9_VSO_ADD, Dst(R, 0), Src(T, 0, D3D9_PSM_BIAS), Src(C, 0)}},
        // row 2
        {TEX0, {D3D9_VSO_MAD, Dst(R, 0), Src(T, 0, D3D9_PSM_BX2), Src(C, 0), Src(C, 0)}},
        {TEX0, {D3D9_VSO_MOV, Dst(R, 0), Alpha(T, 0)}},
        {TEX0, {D3D9_VSO_MUL, Dst(R, 0, ALL, X2), Src(T, 0), Src(V, 0)}},
        {TEX0, {D3D9_VSO_MUL, Dst(R, 0, ALL, X4), Src(T, 0), Src(V, 0)}},
        {TEX0, {D3D9_VSO_MUL, Dst(R, 0, ALL, D2), Src(T, 0), Src(V, 0)}},
        {TEX0, TEX1, {D3D9_VSO_SUB, Dst(R, 0, ALL, X4 | SAT), Src(T, 0), Src(T, 1)}},
        {TEX0, TEX1, {D3D9_VSO_MUL, Dst(R, 0, RGB), Src(T, 0), Src(V, 0)}, {D3D9_VSO_MOV | CO, Dst(R, 0, ALPHA), Alpha(T, 1)}},
        {{D3D9_VSO_MOV, Dst(R, 0), Src(C, 0)}, {D3D9_VSO_MOV, Dst(R, 0, ALPHA), Src(C, 2)}, {D3D9_VSO_MOV | CO, Dst(R, 0, RGB), Alpha(R, 0)}},
        // row 3
        {TEX0, {D3D9_VSO_MUL, Dst(R, 0), Src(C, 3), Src(T, 0)}},
        {TEX0, TEX1, {D3D9_VSO_ADD, Dst(R, 1), Src(T, 0), Src(T, 1)}, {D3D9_VSO_SUB, Dst(R, 0), Src(R, 1), Src(T, 1)}},
        {TEX0, TEX1, {D3D9_VSO_SUB, Dst(R, 1), Src(T, 0), Src(T, 1)}, {D3D9_VSO_ADD, Dst(R, 0), Src(R, 1), Src(T, 1)}},
        {TEX0, {D3D9_VSO_MOV, Dst(R, 0), Src(V, 0)}, {D3D9_VSO_MOV, Dst(R, 0, ALPHA), Src(T, 0)}},
    };
    for (UINT i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        Use(cases[i]);
        CellQuad(i);
    }
    const UINT projected = 28, fogged = 29, tested = 30, blended = 31;

    // Projected tex: stage 0 divides by q.
    Use({TEX0, {D3D9_VSO_MOV, Dst(R, 0), Src(T, 0)}});
    Cell(projected);
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    {
        const float ox = float(CellX(projected)), oy = float(CellY(projected)), s = float(CELL);
        ProjTlVertex q[4] = {
            {ox, oy, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1},
            {ox + s, oy, 0.5f, 1, 0xFFFFFFFF, 3, 0, 3},
            {ox, oy + s, 0.5f, 1, 0xFFFFFFFF, 0, 1, 1},
            {ox + s, oy + s, 0.5f, 1, 0xFFFFFFFF, 3, 3, 3},
        };
        EXPECT_EQ(m_device->SetFVF(PROJ_TL_FVF), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(q[0])), D3D_OK);
    }
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);

    // Fog after the program: the specular alpha of pre-transformed vertices.
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0x000000FF);
    CellQuad(fogged);
    m_device->SetRenderState(D3DRS_FOGENABLE, FALSE);

    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    CellQuad(tested);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    CellQuad(blended);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    ExpectGolden("pixel_instructions");
    // The cells of one value, worked out by hand: def c7 (0.2, 0.6, 0.9, 1)
    // -> bytes 51.5, 153.5, 230 rounded down as the device packs them
    // (v * 255 + 0.5, truncated); the co-issued grey 0.5 -> 128; above the
    // alpha test's cut the clear colour stays.
    const golden::Image frame = Frame();
    auto at = [&](UINT cell, UINT x, UINT y) { return frame.argb[size_t(CellY(cell) + y) * m_width + CellX(cell) + x]; };
    EXPECT_EQ(at(12, 8, 8), 0xFF3399E6u);
    EXPECT_EQ(at(23, 8, 8), 0xFF808080u);
    EXPECT_EQ(at(tested, 8, 1), 0xFF303030u);
}

INSTANTIATE_TEST_SUITE_P(WideAndPlain, PixelPrograms,
                         testing::Values(ProgramPath::WIDE_PLANNED, ProgramPath::WIDE_INTERPRETED, ProgramPath::PLAIN),
                         [](const testing::TestParamInfo<ProgramPath> &info) {
                             return info.param == ProgramPath::PLAIN              ? "Plain"
                                    : info.param == ProgramPath::WIDE_PLANNED ? "WidePlanned"
                                                                              : "WideInterpreted";
                         });

} // namespace

} // namespace pixel_program_test
