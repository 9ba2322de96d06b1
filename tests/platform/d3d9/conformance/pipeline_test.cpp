// Conformance sheets of the vertex side of the draw pipeline: vertex fog,
// user clip planes, fixed-function transform and lighting with vertex
// blending, and vs_1_1 programs up to a skinned bone palette. Cells are 16 x
// 16 pixels; clip-space x = -1..1 spans a cell's pixels 0..16, so a vertex at
// clip (k / 8 - 1) lies on the centre of pixel column k (pixel centres are on
// integers), and a pixel that holds a vertex shows that vertex's colour.
#include "scene.h"

#include "platform/d3d9/d3d9_raster.h"
#include "platform/d3d9/d3d9_vshader.h"

#include <cmath>
#include <functional>

namespace pipeline_test {

namespace {

constexpr UINT CELL = 16;

// Untransformed vertex with a normal and two colours.
struct NVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD diffuse, specular;
};
constexpr DWORD NVERTEX_FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

// A draw's colour byte for a value in 0..1, as the device rounds it.
uint32_t Byte(float v) {
    return v <= 0.0f ? 0u : v >= 1.0f ? 255u : uint32_t(v * 255.0f + 0.5f);
}
// Colour c seen through fog colour g with factor byte f.
uint32_t Fog(uint32_t c, uint32_t g, uint32_t f) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8)
        out |= ((((c >> s) & 0xFF) * f + ((g >> s) & 0xFF) * (255 - f) + 127) / 255) << s;
    return out;
}

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1;
    return m;
}

// Shader-model-1 parameter tokens.
DWORD Dst(uint32_t type, uint32_t reg, uint32_t mask = 0xF) {
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | reg | (mask << 16);
}
DWORD Src(uint32_t type, uint32_t reg, uint32_t swizzle = 0xE4, bool neg = false, bool relative = false) {
    return 0x80000000u | ((type & 7u) << 28) | ((type & 0x18u) << 8) | reg | (swizzle << 16) |
           (neg ? 0x01000000u : 0u) | (relative ? 0x2000u : 0u);
}
constexpr uint32_t XXXX = 0x00, YYYY = 0x55, ZZZZ = 0xAA, WWWW = 0xFF, YXZW = 0xE1;
DWORD R(uint32_t n, uint32_t mask = 0xF) { return Dst(D3D9_VSR_TEMP, n, mask); }
DWORD SR(uint32_t n, uint32_t swizzle = 0xE4, bool neg = false) { return Src(D3D9_VSR_TEMP, n, swizzle, neg); }
DWORD SV(uint32_t n, uint32_t swizzle = 0xE4, bool neg = false) { return Src(D3D9_VSR_INPUT, n, swizzle, neg); }
DWORD SC(uint32_t n, uint32_t swizzle = 0xE4, bool neg = false) { return Src(D3D9_VSR_CONST, n, swizzle, neg); }
DWORD OPOS(uint32_t mask = 0xF) { return Dst(D3D9_VSR_RASTOUT, 0, mask); }
DWORD OFOG() { return Dst(D3D9_VSR_RASTOUT, 1, 1); }
DWORD OD0(uint32_t mask = 0xF) { return Dst(D3D9_VSR_ATTROUT, 0, mask); }

struct Program {
    std::vector<DWORD> t{D3D9_VS_VERSION_1_1};
    Program &Dcl(uint32_t usage, uint32_t index, uint32_t reg) {
        t.insert(t.end(), {D3D9_VSO_DCL, 0x80000000u | usage | (index << 16), Dst(D3D9_VSR_INPUT, reg)});
        return *this;
    }
    Program &Op(uint16_t opcode, std::initializer_list<DWORD> params) {
        t.push_back(opcode);
        t.insert(t.end(), params);
        return *this;
    }
    std::vector<DWORD> End() const {
        std::vector<DWORD> r = t;
        r.push_back(D3D9_VS_END_TOKEN);
        return r;
    }
};

// Every sheet is drawn with one rasteriser thread and with several; both
// must give the golden picture bit for bit.
class PipelineSheet : public conformance::Scene, public testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override { D3d9RasterSetThreadCount(GetParam()); }

    void TearDown() override {
        for (IDirect3DVertexShader9 *s : m_shaders)
            s->Release();
        D3d9RasterSetThreadCount(0);
        Scene::TearDown();
    }

    // Starts a cell: viewport, cleared to clearColor, the fixed-function
    // transforms back to identity, culling off.
    void Begin(UINT i, D3DCOLOR clearColor = 0xFF000000) {
        Cell(i);
        ClearCell(i, clearColor);
        const D3DMATRIX id = Identity();
        m_device->SetTransform(D3DTS_WORLD, &id);
        m_device->SetTransform(D3DTS_VIEW, &id);
        m_device->SetTransform(D3DTS_PROJECTION, &id);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    // An n x n grid of quads over clip x, y = -1..1 (a little wider with
    // margin), vertex (i, j) made by make(x, y) with x, y its clip position;
    // drawn indexed from user memory with the current state and fvf.
    template <class V>
    void Grid(UINT n, DWORD fvf, const std::function<V(float x, float y)> &make, float margin = 0.0f) {
        std::vector<V> v;
        for (UINT j = 0; j <= n; ++j) {
            for (UINT i = 0; i <= n; ++i) {
                const float x = (-1.0f - margin) + (2.0f + 2 * margin) * float(i) / float(n);
                const float y = (1.0f + margin) - (2.0f + 2 * margin) * float(j) / float(n);
                v.push_back(make(x, y));
            }
        }
        std::vector<uint16_t> idx;
        for (UINT j = 0; j < n; ++j) {
            for (UINT i = 0; i < n; ++i) {
                const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                               d = uint16_t(c + 1);
                idx.insert(idx.end(), {a, b, c, b, d, c});
            }
        }
        EXPECT_EQ(m_device->SetFVF(fvf), D3D_OK);
        EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), UINT(idx.size() / 3),
                                                   idx.data(), D3DFMT_INDEX16, v.data(), sizeof(V)),
                  D3D_OK);
    }

    IDirect3DVertexShader9 *Shader(const Program &p) {
        IDirect3DVertexShader9 *s = nullptr;
        const std::vector<DWORD> tokens = p.End();
        EXPECT_EQ(m_device->CreateVertexShader(tokens.data(), &s), D3D_OK);
        if (s)
            m_shaders.push_back(s);
        return s;
    }

    // Pixel (x, y) of cell i, ARGB.
    static uint32_t At(const golden::Image &image, UINT columns, UINT i, UINT x, UINT y) {
        return image.argb[size_t((i / columns) * CELL + y) * image.width + (i % columns) * CELL + x];
    }

    std::vector<IDirect3DVertexShader9 *> m_shaders;
};

// Fog sheet, 4 x 2 cells; red quads through blue fog (D3DRS_FOGCOLOR
// 0x0000FF), lighting off:
//   0 fog enabled with vertex mode NONE and no specular: factor 1, no fog
//   1 LINEAR, start 0, end 1, camera depth 0.2 (left) .. 0.8 (right)
//   2 EXP, density 2, same depths
//   3 EXP2, density 2, same depths
//   4 LINEAR range fog (start 0, end 1.5) at depth 0.5: rings around the
//     centre, where the distance is smallest
//   5 pre-transformed: specular alpha 0xFF at the top to 0x00 at the bottom
//   6 vs_1_1 program: oFog = 0.5 - 0.5 y, fogged towards the top
//   7 EXP at density 100 with a table mode set: all fog colour (the table
//     mode is not used; the vertex mode decides)
TEST_P(PipelineSheet, Fog) {
    Open(4, 2, CELL);
    const DWORD red = 0xFFFF0000, blue = 0x0000FF;
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGCOLOR, blue);
    m_device->SetRenderState(D3DRS_FOGSTART, D3D9FloatToDword(0.0f));
    m_device->SetRenderState(D3DRS_FOGEND, D3D9FloatToDword(1.0f));
    auto depthRamp = [&](float x, float y) {
        return NVertex{x, y, 0.5f + 0.3f * x, 0, 0, -1, red, 0};
    };
    struct Mode {
        DWORD mode;
        float density;
    };
    const Mode modes[4] = {{D3DFOG_NONE, 1}, {D3DFOG_LINEAR, 1}, {D3DFOG_EXP, 2}, {D3DFOG_EXP2, 2}};
    for (UINT i = 0; i < 4; ++i) {
        Begin(i);
        m_device->SetRenderState(D3DRS_FOGVERTEXMODE, modes[i].mode);
        m_device->SetRenderState(D3DRS_FOGDENSITY, D3D9FloatToDword(modes[i].density));
        Grid<NVertex>(8, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE, depthRamp);
    }
    Begin(4);
    m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    m_device->SetRenderState(D3DRS_FOGEND, D3D9FloatToDword(1.5f));
    m_device->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
    Grid<NVertex>(8, NVERTEX_FVF, [&](float x, float y) { return NVertex{x, y, 0.5f, 0, 0, -1, red, 0}; });
    m_device->SetRenderState(D3DRS_RANGEFOGENABLE, FALSE);
    m_device->SetRenderState(D3DRS_FOGEND, D3D9FloatToDword(1.0f));

    Begin(5);
    {
        const float ox = float(CellX(5)), oy = float(CellY(5));
        conformance::TlVertex v[4] = {
            {ox, oy, 0.5f, 1, red, 0xFF000000, 0, 0, 0, 0},
            {ox + 16, oy, 0.5f, 1, red, 0xFF000000, 0, 0, 0, 0},
            {ox, oy + 16, 0.5f, 1, red, 0x00000000, 0, 0, 0, 0},
            {ox + 16, oy + 16, 0.5f, 1, red, 0x00000000, 0, 0, 0, 0},
        };
        m_device->SetFVF(conformance::TL_FVF);
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(v[0])), D3D_OK);
    }

    Begin(6);
    Program p;
    p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_COLOR, 0, 1);
    p.Op(D3D9_VSO_MOV, {OPOS(), SV(0)});
    p.Op(D3D9_VSO_MOV, {OD0(), SV(1)});
    p.Op(D3D9_VSO_MAD, {OFOG(), SV(0, YYYY, true), SC(0, XXXX), SC(0, XXXX)});
    const float half[4] = {0.5f, 0, 0, 0};
    m_device->SetVertexShaderConstantF(0, half, 1);
    m_device->SetVertexShader(Shader(p));
    Grid<NVertex>(1, NVERTEX_FVF, [&](float x, float y) { return NVertex{x, y, 0.5f, 0, 0, -1, red, 0}; });
    m_device->SetVertexShader(nullptr);

    Begin(7);
    m_device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_EXP);
    m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    m_device->SetRenderState(D3DRS_FOGDENSITY, D3D9FloatToDword(100.0f));
    Grid<NVertex>(8, NVERTEX_FVF, depthRamp);

    const golden::Image frame = Frame();
    ASSERT_EQ(frame.argb.size(), size_t(64 * 32));
    auto rgb = [&](UINT cell, UINT x, UINT y) { return At(frame, 4, cell, x, y) & 0xFFFFFF; };
    EXPECT_EQ(rgb(0, 8, 8), 0xFF0000u);
    // Pixel column 6 holds the vertices at clip x = -0.25: depth 0.425.
    const float z = 0.5f - 0.3f * 0.25f;
    EXPECT_EQ(rgb(1, 6, 4), Fog(0xFF0000, blue, Byte(1 - z)));
    EXPECT_EQ(rgb(2, 6, 4), Fog(0xFF0000, blue, Byte(std::exp(-2 * z))));
    EXPECT_EQ(rgb(3, 6, 4), Fog(0xFF0000, blue, Byte(std::exp(-4 * z * z))));
    // Range fog on the centre vertex: distance 0.5, factor 2/3; on the corner
    // vertex (clip -1, 1) distance 1.5, all fog.
    EXPECT_EQ(rgb(4, 8, 8), Fog(0xFF0000, blue, Byte(1 - 0.5f / 1.5f)));
    EXPECT_EQ(rgb(4, 0, 0), 0x0000FFu);
    // Specular alpha at row 4: 1 - 4/16.
    EXPECT_EQ(rgb(5, 3, 4), Fog(0xFF0000, blue, Byte(0.75f)));
    // Row 8 lies at clip y 0: oFog 0.5.
    EXPECT_EQ(rgb(6, 3, 8), Fog(0xFF0000, blue, Byte(0.5f)));
    EXPECT_EQ(rgb(7, 8, 8), 0x0000FFu);
    ExpectGolden("pipeline_fog");
}

// Clip-plane sheet, 4 x 2 cells; white quads wider than the cell, cells
// cleared to dark grey, CLIPPLANEENABLE bit 0 (and 1):
//   0 fixed function, world plane x + y >= 0: the lower-left half goes
//   1 fixed function, world plane x >= 0.3 with a view moving the scene 0.5
//     to the left: columns from clip x -0.2 (pixel 7) on remain
//   2 fixed function, two world planes x >= -0.6 and y <= 0.6 under a
//     perspective projection (camera 2 units back): a corner remains
//   3 as 2 with the enable mask only naming plane 1
//   4 program, clip-space plane x <= 0.1 (pixels 0..8)
//   5 program, planes x >= -0.5 and x + y <= 0.25 together
//   6 pre-transformed quad with planes enabled: not clipped
//   7 D3DRS_CLIPPING off: planes ignored
TEST_P(PipelineSheet, ClipPlanes) {
    Open(4, 2, CELL);
    const DWORD grey = 0xFF202020, white = 0xFFFFFFFF;
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    auto quad = [&](float x, float y) { return NVertex{x, y, 0.5f, 0, 0, -1, white, 0}; };

    Begin(0, grey);
    const float diagonal[4] = {1, 1, 0, 0};
    ASSERT_EQ(m_device->SetClipPlane(0, diagonal), D3D_OK);
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    Grid<NVertex>(1, NVERTEX_FVF, quad, 0.5f);

    Begin(1, grey);
    D3DMATRIX view = Identity();
    view.m[3][0] = -0.5f;
    m_device->SetTransform(D3DTS_VIEW, &view);
    const float right[4] = {1, 0, 0, -0.3f};
    ASSERT_EQ(m_device->SetClipPlane(0, right), D3D_OK);
    Grid<NVertex>(1, NVERTEX_FVF, quad, 0.5f);

    // Perspective: camera at z = -2 looking down +z, 90 degree field of
    // view, near 1, far 10; the quad at world z 0 fills clip x, y = -1..1
    // when spanning world -2..2.
    const float n = 1, f = 10;
    D3DMATRIX projection{};
    projection.m[0][0] = projection.m[1][1] = 1;
    projection.m[2][2] = f / (f - n);
    projection.m[2][3] = 1;
    projection.m[3][2] = -n * f / (f - n);
    D3DMATRIX back = Identity();
    back.m[3][2] = 2;
    const float left[4] = {1, 0, 0, 0.6f}, top[4] = {0, -1, 0, 0.6f};
    for (UINT i = 2; i <= 3; ++i) {
        Begin(i, grey);
        m_device->SetTransform(D3DTS_VIEW, &back);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);
        ASSERT_EQ(m_device->SetClipPlane(0, left), D3D_OK);
        ASSERT_EQ(m_device->SetClipPlane(1, top), D3D_OK);
        m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, i == 2 ? 3 : 2);
        Grid<NVertex>(1, NVERTEX_FVF, [&](float x, float y) { return NVertex{2 * x, 2 * y, 0, 0, 0, -1, white, 0}; },
                      0.25f);
    }

    Program p;
    p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_COLOR, 0, 1);
    p.Op(D3D9_VSO_MOV, {OPOS(), SV(0)});
    p.Op(D3D9_VSO_MOV, {OD0(), SV(1)});
    IDirect3DVertexShader9 *pass = Shader(p);
    Begin(4, grey);
    const float clipRight[4] = {-1, 0, 0, 0.1f};
    ASSERT_EQ(m_device->SetClipPlane(0, clipRight), D3D_OK);
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    m_device->SetVertexShader(pass);
    Grid<NVertex>(1, NVERTEX_FVF, quad, 0.5f);
    Begin(5, grey);
    const float clipLeft[4] = {1, 0, 0, 0.5f}, clipDiagonal[4] = {-1, -1, 0, 0.25f};
    ASSERT_EQ(m_device->SetClipPlane(0, clipLeft), D3D_OK);
    ASSERT_EQ(m_device->SetClipPlane(1, clipDiagonal), D3D_OK);
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0 | D3DCLIPPLANE1);
    Grid<NVertex>(1, NVERTEX_FVF, quad, 0.5f);
    m_device->SetVertexShader(nullptr);

    Begin(6, grey);
    Quad(6, 0, 0, 16, 16, 0.5f, white);
    Begin(7, grey);
    m_device->SetRenderState(D3DRS_CLIPPING, FALSE);
    const float none[4] = {-1, 0, 0, -5};
    ASSERT_EQ(m_device->SetClipPlane(0, none), D3D_OK);
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    Grid<NVertex>(1, NVERTEX_FVF, quad, 0.5f);
    m_device->SetRenderState(D3DRS_CLIPPING, TRUE);
    m_device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);

    const golden::Image frame = Frame();
    ASSERT_EQ(frame.argb.size(), size_t(64 * 32));
    auto lit = [&](UINT cell, UINT x, UINT y) { return (At(frame, 4, cell, x, y) & 0xFFFFFF) == 0xFFFFFF; };
    // Cell 0: pixel (x, y) is at clip (x/8 - 1, 1 - y/8): kept when x > y.
    EXPECT_TRUE(lit(0, 9, 6));
    EXPECT_FALSE(lit(0, 6, 9));
    // Cell 1: kept from screen x 6.4 on.
    EXPECT_FALSE(lit(1, 6, 8));
    EXPECT_TRUE(lit(1, 7, 8));
    // Cell 2: world x >= -0.6 at depth 2 is clip x >= -0.3: pixel 6 on;
    // world y <= 0.6 is clip y <= 0.3: row 6 on.
    EXPECT_FALSE(lit(2, 5, 10));
    EXPECT_TRUE(lit(2, 6, 10));
    EXPECT_FALSE(lit(2, 10, 5));
    EXPECT_TRUE(lit(2, 10, 6));
    EXPECT_TRUE(lit(3, 2, 10));
    EXPECT_FALSE(lit(3, 10, 5));
    // Cell 4: up to screen x 8.8.
    EXPECT_TRUE(lit(4, 8, 3));
    EXPECT_FALSE(lit(4, 9, 3));
    EXPECT_TRUE(lit(6, 15, 15));
    EXPECT_TRUE(lit(7, 15, 15));
    ExpectGolden("pipeline_clip");
}

// Fixed-function lighting sheet, 4 x 2 cells; an 8 x 8 grid facing the
// camera, normals bent outwards like a dome, n = normalize(x, y, -1.5),
// unless said otherwise; material diffuse (0.5, 0.25, 1), lights white:
//   0 directional light along +z: brightest in the middle
//   1 point light at (0.5, 0.5, -0.5), attenuation 0.5 + 1 d, range 2
//   2 spot light at (0, 0, -1) along +z, theta 30 degrees, phi 60, falloff 1
//   3 directional light with specular (power 8, material specular white,
//     SPECULARENABLE): a highlight
//   4 diffuse from the vertex colour (COLOR1 source): a red to green ramp
//   5 ambient (0.25) with ambient from the vertex colour (white in the top
//     half, orange below), plus emissive (0, 0, 0.25), no lights
//   6 two lights: red directional from the left, green point on the right
//   7 vertex blending: world 0 identity, world 1 a shift up by 0.5; the
//     weight of world 0 falls from 1 at the left to 0 at the right: a slant
TEST_P(PipelineSheet, Lighting) {
    Open(4, 2, CELL);
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    material.Specular = {1, 1, 1, 1};
    material.Power = 8;
    m_device->SetMaterial(&material);
    m_device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    auto dome = [](float x, float y) {
        const float len = std::sqrt(x * x + y * y + 2.25f);
        return NVertex{x, y, 0.5f, x / len, y / len, -1.5f / len, 0xFFFFFFFF, 0};
    };
    auto light = [](D3DLIGHTTYPE type) {
        D3DLIGHT9 l{};
        l.Type = type;
        l.Diffuse = {1, 1, 1, 1};
        l.Specular = {1, 1, 1, 1};
        l.Range = 100;
        l.Attenuation0 = 1;
        return l;
    };
    auto only = [&](const std::vector<D3DLIGHT9> &lights) {
        for (DWORD i = 0; i < 2; ++i)
            m_device->LightEnable(i, FALSE);
        for (DWORD i = 0; i < lights.size(); ++i) {
            m_device->SetLight(i, &lights[i]);
            m_device->LightEnable(i, TRUE);
        }
    };

    D3DLIGHT9 directional = light(D3DLIGHT_DIRECTIONAL);
    directional.Direction = {0, 0, 1};
    Begin(0);
    only({directional});
    Grid<NVertex>(8, NVERTEX_FVF, dome);

    Begin(1);
    D3DLIGHT9 point = light(D3DLIGHT_POINT);
    point.Position = {0.5f, 0.5f, -0.5f};
    point.Attenuation0 = 0.5f;
    point.Attenuation1 = 1;
    point.Range = 2;
    only({point});
    Grid<NVertex>(8, NVERTEX_FVF, dome);

    Begin(2);
    D3DLIGHT9 spot = light(D3DLIGHT_SPOT);
    spot.Position = {0, 0, -1};
    spot.Direction = {0, 0, 1};
    spot.Theta = 3.14159265f / 6;
    spot.Phi = 3.14159265f / 3;
    spot.Falloff = 1;
    only({spot});
    Grid<NVertex>(8, NVERTEX_FVF, dome);

    Begin(3);
    only({directional});
    m_device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    Grid<NVertex>(8, NVERTEX_FVF, dome);
    m_device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);

    Begin(4);
    m_device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    Grid<NVertex>(8, NVERTEX_FVF, [&](float x, float y) {
        NVertex v = dome(x, y);
        const uint32_t r = Byte(0.5f - 0.5f * x);
        v.diffuse = 0xFF000000 | r << 16 | (255 - r) << 8;
        return v;
    });

    Begin(5);
    only({});
    material.Emissive = {0, 0, 0.25f, 0};
    m_device->SetMaterial(&material);
    m_device->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    m_device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
    Grid<NVertex>(8, NVERTEX_FVF, [&](float x, float y) {
        NVertex v = dome(x, y);
        v.diffuse = y > 0 ? 0xFFFFFFFF : 0xFFFF8000;
        return v;
    });
    m_device->SetRenderState(D3DRS_AMBIENT, 0);
    m_device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    material.Emissive = {0, 0, 0, 0};
    material.Diffuse = {1, 1, 1, 1};
    m_device->SetMaterial(&material);
    m_device->SetRenderState(D3DRS_COLORVERTEX, FALSE);

    Begin(6);
    D3DLIGHT9 fromLeft = light(D3DLIGHT_DIRECTIONAL);
    fromLeft.Diffuse = {1, 0, 0, 1};
    fromLeft.Direction = {1, 0, 0.5f};
    D3DLIGHT9 onRight = light(D3DLIGHT_POINT);
    onRight.Diffuse = {0, 1, 0, 1};
    onRight.Position = {1, 0, -0.25f};
    onRight.Attenuation0 = 0;
    onRight.Attenuation2 = 2;
    only({fromLeft, onRight});
    Grid<NVertex>(8, NVERTEX_FVF, dome);

    Begin(7);
    only({directional});
    D3DMATRIX up = Identity();
    up.m[3][1] = 0.5f;
    m_device->SetTransform(D3DTS_WORLDMATRIX(1), &up);
    m_device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    struct BVertex {
        float x, y, z, weight;
        float nx, ny, nz;
    };
    Grid<BVertex>(4, D3DFVF_XYZB1 | D3DFVF_NORMAL, [&](float x, float y) {
        return BVertex{x, 0.5f * y - 0.25f, 0.5f, 0.5f - 0.5f * x, 0, 0, -1};
    });
    m_device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    const D3DMATRIX id = Identity();
    m_device->SetTransform(D3DTS_WORLDMATRIX(1), &id);

    const golden::Image frame = Frame();
    ASSERT_EQ(frame.argb.size(), size_t(64 * 32));
    auto rgb = [&](UINT cell, UINT x, UINT y) { return At(frame, 4, cell, x, y) & 0xFFFFFF; };
    auto color = [](float r, float g, float b) { return Byte(r) << 16 | Byte(g) << 8 | Byte(b); };
    // Centre vertex: normal (0, 0, -1).
    EXPECT_EQ(rgb(0, 8, 8), color(0.5f, 0.25f, 1.0f));
    // Corner vertex (clip -1, 1): N.L = 1.5 / sqrt(4.25).
    const float cornerDot = 1.5f / std::sqrt(4.25f);
    EXPECT_EQ(rgb(0, 0, 0), color(0.5f * cornerDot, 0.25f * cornerDot, cornerDot));
    // Point light 1 in front of the vertex at (0.5, 0.5): attenuation
    // 1 / (0.5 + 1); N.L with the normal (0.5, 0.5, -1.5) / sqrt(2.75):
    // 1.5 / sqrt(2.75).
    const float pointDot = 1.5f / std::sqrt(2.75f) / 1.5f;
    EXPECT_EQ(rgb(1, 12, 4), color(0.5f * pointDot, 0.25f * pointDot, pointDot));
    // Spot: the centre lies inside theta; the vertex (0.75, 1), 40 degrees
    // off the axis, is outside phi / 2 = 30 degrees: unlit.
    EXPECT_EQ(rgb(2, 8, 8), color(0.5f, 0.25f, 1.0f));
    EXPECT_EQ(rgb(2, 14, 0), 0u);
    // Specular at the centre: N.H = 1, white added: saturated.
    EXPECT_EQ(rgb(3, 8, 8), 0xFFFFFFu);
    // Vertex colour at clip x 0: red 0x80, green 0x7F, times N.L = 1.
    EXPECT_EQ(rgb(4, 8, 8), 0x807F00u);
    // Ambient 0.25 x white vertex colour + emissive blue 0.25: 0x404080.
    EXPECT_EQ(rgb(5, 8, 4), 0x404080u);
    ExpectGolden("pipeline_lighting");
}

// vs_1_1 sheet, 4 x 2 cells, programs on clip-space grids (v0 position,
// v1 colour, v2 normal):
//   0 m4x4 through c0..c3 (a rotation by 30 degrees and scale 0.75) and
//     mov oD0, v1: a tilted colour ramp
//   1 m4x3 for xyz (shift right by 0.25), mov oPos.w; m3x3 of the normal
//     by a swap of x and z, shown as a colour
//   2 dp3 lighting: max(dp3(n, l), 0) x colour, with dp4 for oPos.x
//   3 rsq and rcp: red and green 0.25 rsq(|p|^2 - 0.4375) (rsq takes the
//     absolute value), blue rcp(4)
//   4 slt, min and max: red where x < y, green min(x, y) and blue max(x, y)
//     (as 0.5 v + 0.5)
//   5 mad with swizzles, write masks and negation: red = 0.5 + 0.5 y,
//     green = 0.5 - 0.5 x, blue 1 kept from a mov, alpha = -x (clamped at
//     the vertices: transparent on the right half)
//   6 two-bone skinning: a vertical bar, bone 0 (c20..c22) fixed, bone 1
//     (c23..c25) rotated 60 degrees about the bar's base, blended by weights
//     rising from 0 at the bottom to 1 at the top; indices (0, 3) from
//     UBYTE4, a0.x relative addressing through mov a0.x, v.x then m4x3 with
//     c[a0.x + 20]
//   7 the generated-program skinning: XYZB1 | LASTBETA_D3DCOLOR fed by
//     SetFVF, index byte 0 (bottom half) or 1 (top half) scaled by 768 into
//     a0.x, bones at c53 (identity) and c56 (shift right by 0.5)
TEST_P(PipelineSheet, VertexPrograms) {
    Open(4, 2, CELL);
    auto ramp = [](float x, float y) {
        return NVertex{x, y, 0.5f, x, y, -1, 0xFF000000 | Byte(0.5f + 0.5f * x) << 16 | Byte(0.5f - 0.5f * y) << 8,
                       0};
    };
    auto base = [](Program &p) -> Program & {
        return p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_COLOR, 0, 1).Dcl(D3D9_VS_USAGE_NORMAL, 0, 2);
    };
    auto constants = [&](UINT reg, std::initializer_list<float> values) {
        std::vector<float> v(values);
        m_device->SetVertexShaderConstantF(reg, v.data(), UINT(v.size() / 4));
    };
    // The frame's alpha is the programs' diffuse alpha.
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // c10 = (0, 1, 0.5, 0.25): literals.
    constants(10, {0, 1, 0.5f, 0.25f});

    {
        Begin(0);
        Program p;
        base(p).Op(D3D9_VSO_M4x4, {OPOS(), SV(0), SC(0)}).Op(D3D9_VSO_MOV, {OD0(), SV(1)});
        const float c = 0.75f * std::cos(0.5235988f), s = 0.75f * std::sin(0.5235988f);
        constants(0, {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        m_device->SetVertexShader(Shader(p));
        Grid<NVertex>(4, NVERTEX_FVF, ramp);
    }
    {
        Begin(1);
        Program p;
        base(p)
            .Op(D3D9_VSO_M4x3, {OPOS(7), SV(0), SC(0)})
            .Op(D3D9_VSO_MOV, {OPOS(8), SC(10, YYYY)})
            .Op(D3D9_VSO_M3x3, {R(0, 7), SV(2), SC(4)})
            .Op(D3D9_VSO_MAD, {OD0(7), SR(0), SC(10, ZZZZ), SC(10, ZZZZ)});
        constants(0, {1, 0, 0, 0.25f, 0, 1, 0, 0, 0, 0, 1, 0});
        constants(4, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0});
        m_device->SetVertexShader(Shader(p));
        Grid<NVertex>(4, NVERTEX_FVF, ramp);
    }
    {
        Begin(2);
        Program p;
        base(p)
            .Op(D3D9_VSO_DP4, {OPOS(1), SV(0), SC(0)})
            .Op(D3D9_VSO_MOV, {OPOS(0xE), SV(0)})
            .Op(D3D9_VSO_DP3, {R(0, 1), SV(2), SC(4)})
            .Op(D3D9_VSO_MAX, {R(0, 1), SR(0, XXXX), SC(10, XXXX)})
            .Op(D3D9_VSO_MUL, {OD0(), SR(0, XXXX), SC(5)});
        constants(0, {1, 0, 0, 0});
        const float k = 1 / std::sqrt(3.0f);
        constants(4, {k, k, -k, 0, 1, 0.75f, 0.25f, 1});
        m_device->SetVertexShader(Shader(p));
        Grid<NVertex>(8, NVERTEX_FVF, ramp);
    }
    {
        Begin(3);
        Program p;
        base(p)
            .Op(D3D9_VSO_MOV, {OPOS(), SV(0)})
            .Op(D3D9_VSO_DP3, {R(0, 1), SV(0), SV(0)})
            .Op(D3D9_VSO_SUB, {R(0, 1), SR(0, XXXX), SC(10, ZZZZ)}) // |p|^2 - 0.5 (z = 0.5: 0.25)
            .Op(D3D9_VSO_ADD, {R(0, 1), SR(0, XXXX), SC(11, XXXX)})  // + 0.0625
            .Op(D3D9_VSO_RSQ, {R(0, 2), SR(0, XXXX)})
            .Op(D3D9_VSO_MUL, {OD0(3), SR(0, YYYY), SC(10, WWWW)})
            .Op(D3D9_VSO_RCP, {OD0(4), SC(11, YYYY)})
            .Op(D3D9_VSO_MOV, {OD0(8), SC(10, YYYY)});
        constants(11, {0.0625f, 4, 0, 0});
        m_device->SetVertexShader(Shader(p));
        Grid<NVertex>(8, NVERTEX_FVF, ramp);
    }
    {
        Begin(4);
        Program p;
        base(p)
            .Op(D3D9_VSO_MOV, {OPOS(), SV(0)})
            .Op(D3D9_VSO_SLT, {OD0(1), SV(0, XXXX), SV(0, YYYY)})
            .Op(D3D9_VSO_MIN, {R(0, 1), SV(0, XXXX), SV(0, YYYY)})
            .Op(D3D9_VSO_MAX, {R(0, 2), SV(0, XXXX), SV(0, YYYY)})
            .Op(D3D9_VSO_MAD, {OD0(6), SR(0, 0x10), SC(10, ZZZZ), SC(10, ZZZZ)}) // .xxyx: y = min, z = max
            .Op(D3D9_VSO_MOV, {OD0(8), SC(10, YYYY)});
        m_device->SetVertexShader(Shader(p));
        Grid<NVertex>(8, NVERTEX_FVF, ramp);
    }
    {
        Begin(5);
        Program p;
        base(p)
            .Op(D3D9_VSO_MOV, {OPOS(), SV(0)})
            .Op(D3D9_VSO_MOV, {OD0(), SC(10, 0x55)})                                    // all 1
            .Op(D3D9_VSO_MAD, {OD0(3), SV(0, YXZW), SC(12), SC(12, ZZZZ)})              // (y, x) x (0.5, -0.5) + 0.5
            .Op(D3D9_VSO_MAD, {OD0(8), SV(0, XXXX, true), SC(10, YYYY), SC(10, XXXX)}); // alpha -x
        constants(12, {0.5f, -0.5f, 0.5f, 0});
        m_device->SetVertexShader(Shader(p));
        Grid<NVertex>(4, NVERTEX_FVF, ramp);
    }
    {
        Begin(6);
        Program p;
        p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0)
            .Dcl(D3D9_VS_USAGE_BLENDINDICES, 0, 1)
            .Dcl(D3D9_VS_USAGE_BLENDWEIGHT, 0, 2)
            .Dcl(D3D9_VS_USAGE_COLOR, 0, 3);
        p.Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ADDR, 0, 1), SV(1, XXXX)})
            .Op(D3D9_VSO_M4x3, {R(0, 7), SV(0), Src(D3D9_VSR_CONST, 20, 0xE4, false, true)})
            .Op(D3D9_VSO_MUL, {R(0, 7), SR(0), SV(2, XXXX)})
            .Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ADDR, 0, 1), SV(1, YYYY)})
            .Op(D3D9_VSO_M4x3, {R(1, 7), SV(0), Src(D3D9_VSR_CONST, 20, 0xE4, false, true)})
            .Op(D3D9_VSO_MAD, {R(0, 7), SR(1), SV(2, YYYY), SR(0)})
            .Op(D3D9_VSO_MOV, {R(0, 8), SC(10, YYYY)})
            .Op(D3D9_VSO_M4x4, {OPOS(), SR(0), SC(0)})
            .Op(D3D9_VSO_MOV, {OD0(), SV(3)});
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
            {0, 16, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
            {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
            D3DDECL_END(),
        };
        IDirect3DVertexDeclaration9 *decl = nullptr;
        ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &decl), D3D_OK);
        // Bar from (0, -0.75) to (0, 0.75), half-width 0.125; bone 1 turns
        // about (0, -0.75).
        const float c = 0.5f, s = 0.8660254f, py = -0.75f;
        constants(0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        // Rows of 3 x 4 transforms: bone 0 identity; bone 1 rotation about
        // (0, py): x' = c x + s (y - py), y' = -s x + c (y - py) + py.
        constants(20, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c, s, 0, -s * py, -s, c, 0, py - c * py, 0, 0, 1, 0});
        struct SVertex {
            float x, y, z;
            uint8_t index[4];
            float w0, w1;
            DWORD color;
        };
        std::vector<SVertex> v;
        std::vector<uint16_t> idx;
        const UINT rows = 6;
        for (UINT j = 0; j <= rows; ++j) {
            const float t = float(j) / rows, y = py + 1.5f * t;
            const DWORD color = 0xFF000000 | Byte(1 - t) << 16 | Byte(t) << 8;
            v.push_back({-0.125f, y, 0.5f, {0, 3, 0, 0}, 1 - t, t, color});
            v.push_back({0.125f, y, 0.5f, {0, 3, 0, 0}, 1 - t, t, color});
            if (j < rows) {
                const uint16_t a = uint16_t(2 * j);
                idx.insert(idx.end(), {a, uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 3),
                                       uint16_t(a + 2)});
            }
        }
        m_device->SetVertexShader(Shader(p));
        m_device->SetVertexDeclaration(decl);
        EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), UINT(idx.size() / 3),
                                                   idx.data(), D3DFMT_INDEX16, v.data(), sizeof(SVertex)),
                  D3D_OK);
        m_device->SetVertexDeclaration(nullptr);
        decl->Release();
    }
    {
        Begin(7);
        Program p;
        p.Dcl(D3D9_VS_USAGE_POSITION, 0, 0).Dcl(D3D9_VS_USAGE_BLENDINDICES, 0, 1).Dcl(D3D9_VS_USAGE_COLOR, 0, 5);
        p.Op(D3D9_VSO_MUL, {R(0, 1), SV(1, ZZZZ), SC(13, XXXX)})
            .Op(D3D9_VSO_MOV, {Dst(D3D9_VSR_ADDR, 0, 1), SR(0, XXXX)})
            .Op(D3D9_VSO_M4x3, {R(1, 7), SV(0), Src(D3D9_VSR_CONST, 53, 0xE4, false, true)})
            .Op(D3D9_VSO_MOV, {R(1, 8), SC(10, YYYY)})
            .Op(D3D9_VSO_M4x4, {OPOS(), SR(1), SC(0)})
            .Op(D3D9_VSO_MOV, {OD0(), SV(5)});
        constants(13, {768, 0, 0, 0});
        constants(53, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0});
        struct GVertex {
            float x, y, z;
            DWORD index; // D3DCOLOR: the index byte is blue
            DWORD color;
        };
        m_device->SetVertexShader(Shader(p));
        Grid<GVertex>(4, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR | D3DFVF_DIFFUSE, [&](float x, float y) {
            return GVertex{0.5f * x - 0.5f, y, 0.5f, y > 0 ? 1u : 0u, y > 0 ? 0xFFFFFF00u : 0xFF00FFFFu};
        });
    }
    m_device->SetVertexShader(nullptr);

    const golden::Image frame = Frame();
    ASSERT_EQ(frame.argb.size(), size_t(64 * 32));
    auto rgb = [&](UINT cell, UINT x, UINT y) { return At(frame, 4, cell, x, y) & 0xFFFFFF; };
    // Cell 0: the centre vertex stays at the centre: colour (0x80, 0x80, 0).
    EXPECT_EQ(rgb(0, 8, 8), 0x808000u);
    // Cell 1: shifted right by 2 pixels; the normal (x, y, -1) swapped to
    // (-1, y, x) and mapped by 0.5 v + 0.5: at the source vertex (0, 0)
    // (pixel 10, 8) red 0, green 0x80, blue 0x80.
    EXPECT_EQ(rgb(1, 10, 8), 0x008080u);
    // Cell 2: centre normal (0, 0, -1): dp3 = 1/sqrt(3); colour
    // (1, 0.75, 0.25) times that.
    const float k = 1 / std::sqrt(3.0f);
    EXPECT_EQ(rgb(2, 8, 8), Byte(k) << 16 | Byte(0.75f * k) << 8 | Byte(0.25f * k));
    // Colours are clamped at the vertices, then interpolated: pixel (13, 8)
    // lies halfway between the vertices at x 0.5 (red 1.5 k) and 0.75 (red
    // 1.75 k > 1, clamped to 1).
    EXPECT_EQ(rgb(2, 13, 8) >> 16, Byte(0.5f * (1.5f * k + 1.0f)));
    // Cell 3 at the centre: |p|^2 = 0.25 - 0.5 + 0.0625 < 0: rsq of the
    // absolute value 0.1875 is 2.3094, times 0.25: 0.577; blue rcp(4).
    const uint32_t r = Byte(0.25f / std::sqrt(0.1875f));
    EXPECT_EQ(rgb(3, 8, 8), r << 16 | r << 8 | Byte(0.25f));
    // Cell 4: vertex (clip -0.5, 0.5) (pixel 4, 4): x < y: red; min -0.5
    // gives green 0.25, max 0.5 blue 0.75.
    EXPECT_EQ(rgb(4, 4, 4), 0xFF0000u | Byte(0.25f) << 8 | Byte(0.75f));
    EXPECT_EQ(rgb(4, 12, 12) >> 16, 0u);
    // Cell 5: vertex (0.5, 0.5) (pixel 12, 4): red 0.75, green 0.25, blue 1.
    EXPECT_EQ(rgb(5, 12, 4), Byte(0.75f) << 16 | Byte(0.25f) << 8 | 0xFFu);
    // Alpha -x, clamped at each vertex: 0.5 at x = -0.5, 0 from x = 0 on.
    EXPECT_EQ(At(frame, 4, 5, 4, 4) >> 24, 0x80u);
    EXPECT_EQ(At(frame, 4, 5, 12, 4) >> 24, 0u);
    // Cell 6: the base of the bar stays at rows 14 (y -0.75), untouched;
    // the top is turned towards +x: nothing drawn at the top of the centre.
    EXPECT_NE(rgb(6, 8, 13), 0u);
    EXPECT_EQ(rgb(6, 8, 2), 0u);
    // Cell 7: bottom half left of the centre, top half moved right by 4.
    EXPECT_EQ(rgb(7, 2, 12), 0x00FFFFu);
    EXPECT_EQ(rgb(7, 2, 4), 0u);
    EXPECT_EQ(rgb(7, 6, 4), 0xFFFF00u);
    ExpectGolden("pipeline_vs");
}

INSTANTIATE_TEST_SUITE_P(Threads, PipelineSheet, testing::Values(1u, 4u));

} // namespace

} // namespace pipeline_test
