// Conformance sheets of the rasteriser's rules: blending, colour write
// masks, depth, stencil and alpha test per pixel; culling, fill and shade
// modes, clipping, lines and points, the fill rule, sub-pixel positions and
// perspective-correct interpolation per primitive. Each sheet is one golden
// picture; besides the exact comparison, key pixels of every cell are
// checked against values worked out by hand from Direct3D 9's formulas.
#include "scene.h"

#include "platform/d3d9/d3d9_raster.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace raster_test {

namespace {

using conformance::TlVertex;

// A sheet with the fixed-function stages reduced to the diffuse colour and
// lighting off, so that the colour reaching the per-pixel stages is the
// vertex colour.
class RasterSheet : public conformance::Scene {
protected:
    void Begin(UINT columns, UINT rows, UINT cell) {
        Open(columns, rows, cell);
        if (HasFatalFailure())
            return;
        RS(D3DRS_LIGHTING, FALSE);
        EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
        EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
    }
    void FullViewport() {
        D3DVIEWPORT9 vp{0, 0, m_width, m_height, 0.0f, 1.0f};
        EXPECT_EQ(m_device->SetViewport(&vp), D3D_OK);
    }
    void RS(D3DRENDERSTATETYPE state, DWORD value) { EXPECT_EQ(m_device->SetRenderState(state, value), D3D_OK); }
    static DWORD Bits(float f) {
        DWORD d;
        std::memcpy(&d, &f, sizeof d);
        return d;
    }
    // A pre-transformed vertex at sheet position (x, y).
    static TlVertex V(float x, float y, DWORD diffuse, float z = 0.5f, float rhw = 1.0f, float u = 0.0f,
                      float v = 0.0f) {
        return TlVertex{x, y, z, rhw, diffuse, 0, u, v, u, v};
    }
    void Draw(D3DPRIMITIVETYPE type, UINT count, const std::vector<TlVertex> &v) {
        EXPECT_EQ(m_device->SetFVF(conformance::TL_FVF), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(type, count, v.data(), sizeof(TlVertex)), D3D_OK);
    }
    // Ends the scene, compares the golden picture and returns the frame.
    golden::Image Finish(const char *name) {
        ExpectGolden(name);
        return Frame();
    }
    // Pixel (x, y) of cell i of a frame.
    DWORD Px(const golden::Image &image, UINT cell, int x, int y) const {
        const size_t px = CellX(cell) + x, py = CellY(cell) + y;
        if (px >= image.width || py >= image.height)
            return 0xDEADBEEF;
        return image.argb[py * image.width + px];
    }
};

// --- Blending ------------------------------------------------------------------

// Destination, source and blend factor of the blend sheet. The source alpha
// 0xC0 keeps SRCALPHA and INVSRCALPHA apart, the destination alpha 0x60
// makes SRCALPHASAT pick 1 - Ad (0x9F) over As.
constexpr DWORD BLEND_DST = 0x60C08040;
constexpr DWORD BLEND_SRC = 0xC040A0F0;
constexpr DWORD BLEND_FACTOR = 0x30609030;

struct BlendCase {
    DWORD src, dest, op;
    DWORD expect; // channel by channel: op(S * srcFactor, D * destFactor), products rounded /255
};

// Each source factor over dest ZERO: S * f (the BOTH factors also set the
// destination factor, so D shows through there).
const BlendCase BLEND_SOURCE[] = {
    {D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x00000000},
    {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xC040A0F0},
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x911064E2},  // 0x40*0x40/255 = 0x10
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x2F303C0E},
    {D3DBLEND_SRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x913078B5},  // 0x40*0xC0/255 = 0x30
    {D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x2F10283B},
    {D3DBLEND_DESTALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x48183C5A},
    {D3DBLEND_INVDESTALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x78286496},
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x4830503C},
    {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x781050B4},
    {D3DBLEND_SRCALPHASAT, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xC0286496},  // (f, f, f, 1), f = min(As, 1 - Ad)
    {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xA95F98C5}, // S*As + D*(1 - As)
    {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x77A1886B}, // S*(1 - As) + D*As
    {D3DBLEND_BLENDFACTOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x24185A2D},
    {D3DBLEND_INVBLENDFACTOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x9C2846C3},
};

// Each destination factor under source ZERO: D * f.
const BlendCase BLEND_DEST[] = {
    {D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x00000000},
    {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x60C08040},
    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 0x4830503C},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 0x18903004},
    {D3DBLEND_ZERO, D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, 0x48916030},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x182F2010},
    {D3DBLEND_ZERO, D3DBLEND_DESTALPHA, D3DBLENDOP_ADD, 0x24483018},
    {D3DBLEND_ZERO, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD, 0x3C785028},
    {D3DBLEND_ZERO, D3DBLEND_DESTCOLOR, D3DBLENDOP_ADD, 0x24914010},
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD, 0x3C2F4030},
    {D3DBLEND_ZERO, D3DBLEND_SRCALPHASAT, D3DBLENDOP_ADD, 0x60785028},
    {D3DBLEND_ZERO, D3DBLEND_BLENDFACTOR, D3DBLENDOP_ADD, 0x1248480C},
    {D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD, 0x4E783834},
};

// Every operation with two factor pairs; MIN and MAX ignore the factors.
const BlendCase BLEND_OPS[] = {
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xD86FC0FF}, // blue 0xF0 + 0x10 saturates
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_SUBTRACT, 0xA81180E0},
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_REVSUBTRACT, 0x00000000}, // clamps at 0
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_MIN, 0x60408040},
    {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_MAX, 0xC0C0A0F0},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xF1F0F8F5},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0x31000075},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x00900800},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_MIN, 0x60408040},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_MAX, 0xC0C0A0F0},
};

// Separate alpha blending: colour by the first triple, alpha by the second
// (alpha values only; colour channels are the SRCALPHA/INVSRCALPHA mix
// 0x5F98C5, or S for ONE/ZERO, or D*S for DESTCOLOR/ZERO).
struct SeparateCase {
    DWORD src, dest, op;
    bool separate;
    DWORD srcAlpha, destAlpha, opAlpha;
    DWORD expect;
};
const SeparateCase BLEND_SEPARATE[] = {
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_ADD,
     0xA95F98C5}, // off: alpha follows the colour factors
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD,
     0xC05F98C5},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD,
     0x605F98C5},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX,
     0xC05F98C5},
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true, D3DBLEND_ONE, D3DBLEND_ONE,
     D3DBLENDOP_REVSUBTRACT, 0x005F98C5},
    {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, true, D3DBLEND_DESTALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
     0x6040A0F0}, // 0xC0*0x60/255 + 0x60*0x3F/255 = 0x48 + 0x18
    {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, true, D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD,
     0x7740A0F0}, // the BOTH factor sets the alpha destination factor too
    {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, true, D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, D3DBLENDOP_ADD,
     0xFF30503C}, // SRCALPHASAT is 1 for alpha: 0xC0 + 0x60 saturates
};

// The blend sheet, 8 x 9 cells of 8 pixels. Every cell is cleared to
// BLEND_DST and gets a BLEND_SRC quad over [2, 8) x [2, 8), so its top and
// left two pixel rows keep the destination.
//   cells  0-14: source factors ZERO .. INVBLENDFACTOR (BLEND_SOURCE)
//   cells 16-28: destination factors (BLEND_DEST)
//   cells 32-41: the five operations with ONE/INVSRCALPHA, then SRCALPHA/ONE
//   cells 42-49: separate alpha blending (BLEND_SEPARATE)
//   cells 56-71: colour write masks 0 .. 15 without blending
TEST_F(RasterSheet, BlendFactorsOperationsAndWriteMasks) {
    Begin(8, 9, 8);
    if (HasFatalFailure())
        return;
    RS(D3DRS_ZENABLE, FALSE);
    RS(D3DRS_BLENDFACTOR, BLEND_FACTOR);
    std::vector<std::pair<UINT, DWORD>> expect;
    auto draw = [&](UINT cell, DWORD src, DWORD dest, DWORD op, DWORD expected) {
        Cell(cell); // clears are limited to the viewport
        ClearCell(cell, BLEND_DST);
        RS(D3DRS_ALPHABLENDENABLE, TRUE);
        RS(D3DRS_SRCBLEND, src);
        RS(D3DRS_DESTBLEND, dest);
        RS(D3DRS_BLENDOP, op);
        Quad(cell, 2, 2, 8, 8, 0.5f, BLEND_SRC);
        expect.push_back({cell, expected});
    };
    for (UINT i = 0; i < std::size(BLEND_SOURCE); ++i)
        draw(i, BLEND_SOURCE[i].src, BLEND_SOURCE[i].dest, BLEND_SOURCE[i].op, BLEND_SOURCE[i].expect);
    for (UINT i = 0; i < std::size(BLEND_DEST); ++i)
        draw(16 + i, BLEND_DEST[i].src, BLEND_DEST[i].dest, BLEND_DEST[i].op, BLEND_DEST[i].expect);
    for (UINT i = 0; i < std::size(BLEND_OPS); ++i)
        draw(32 + i, BLEND_OPS[i].src, BLEND_OPS[i].dest, BLEND_OPS[i].op, BLEND_OPS[i].expect);
    for (UINT i = 0; i < std::size(BLEND_SEPARATE); ++i) {
        const SeparateCase &c = BLEND_SEPARATE[i];
        RS(D3DRS_SEPARATEALPHABLENDENABLE, c.separate);
        RS(D3DRS_SRCBLENDALPHA, c.srcAlpha);
        RS(D3DRS_DESTBLENDALPHA, c.destAlpha);
        RS(D3DRS_BLENDOPALPHA, c.opAlpha);
        draw(42 + i, c.src, c.dest, c.op, c.expect);
    }
    RS(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
    RS(D3DRS_ALPHABLENDENABLE, FALSE);
    for (UINT mask = 0; mask < 16; ++mask) {
        const UINT cell = 56 + mask;
        Cell(cell); // clears are limited to the viewport
        ClearCell(cell, BLEND_DST);
        RS(D3DRS_COLORWRITEENABLE, mask);
        Quad(cell, 2, 2, 8, 8, 0.5f, BLEND_SRC);
        // Bit 1 red, 2 green, 4 blue, 8 alpha.
        const DWORD bits = (mask & 1 ? 0x00FF0000 : 0) | (mask & 2 ? 0x0000FF00 : 0) | (mask & 4 ? 0x000000FF : 0) |
                           (mask & 8 ? 0xFF000000 : 0);
        expect.push_back({cell, (BLEND_SRC & bits) | (BLEND_DST & ~bits)});
    }
    RS(D3DRS_COLORWRITEENABLE, 0xF);

    const golden::Image image = Finish("raster_blend");
    for (const auto &[cell, want] : expect) {
        EXPECT_EQ(Px(image, cell, 5, 5), want) << "cell " << cell;
        EXPECT_EQ(Px(image, cell, 2, 7), want) << "cell " << cell;
        EXPECT_EQ(Px(image, cell, 1, 5), BLEND_DST) << "cell " << cell;
        EXPECT_EQ(Px(image, cell, 5, 1), BLEND_DST) << "cell " << cell;
    }
}

// --- Depth ---------------------------------------------------------------------

// Which of the probe depths 0.25, 0.5, 0.75 pass each compare function
// against a stored 0.5 (bit 0: 0.25, bit 1: 0.5, bit 2: 0.75).
const struct {
    DWORD func;
    unsigned pass;
} DEPTH_FUNCS[] = {
    {D3DCMP_NEVER, 0},   {D3DCMP_LESS, 1},     {D3DCMP_EQUAL, 2},        {D3DCMP_LESSEQUAL, 3},
    {D3DCMP_GREATER, 4}, {D3DCMP_NOTEQUAL, 5}, {D3DCMP_GREATEREQUAL, 6}, {D3DCMP_ALWAYS, 7},
};
constexpr DWORD DEPTH_REF = 0xFF404040;
constexpr DWORD DEPTH_PROBE[3] = {0xFFE03030, 0xFF30E030, 0xFF3030E0};

// The depth sheet, 8 x 4 cells of 16 pixels. Every cell first gets a grey
// quad at depth 0.5 (written with ALWAYS).
//   row 0 (D24S8) and row 1 (D16): the compare functions NEVER .. ALWAYS;
//     columns [0, 5) get a red probe at 0.25, [5, 11) green at 0.5,
//     [11, 16) blue at 0.75, over rows [4, 16).
//   row 2: z writes and bias. A red strip [0, 8) is drawn, then a green
//     probe over the whole cell [4, 16) rows:
//     16 writes off: strip at 0.25, probe at 0.5 LESSEQUAL covers all
//     17 writes on: the same, probe kept off the strip
//     18 z test off: strip at 0.75 drawn over the grey, writes nothing;
//        probe at 0.6 GREATER covers all (0.75 written would stop it)
//     19 probe at 0.5 LESS fails, 20 with bias -1/64 passes, 21 probe at
//        0.49 with bias +1/64 fails, 22 probe at 0.49 with bias -1/64 passes
//        (strips not drawn from 19 on)
//   row 3: slope-scale bias. A probe sloping in x, z = 0.25 + (2x + 1)/64 at
//     pixel x (1/32 per pixel), LESS against the stored 0.5 passes while
//     (2x + 1)/64 + bias < 1/4: 24 no bias x <= 7; 25 slope scale 4
//     (bias 1/8) x <= 3; 26 slope scale -4 x <= 11; 27 slope scale 2 and
//     bias 1/32 x <= 4; 28 slope scale 4 with the cell on D16 x <= 3.
class RasterDepthSheet : public RasterSheet {
protected:
    void Reference(UINT cell) {
        Cell(cell);
        RS(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        RS(D3DRS_ZWRITEENABLE, TRUE);
        Quad(cell, 0, 0, 16, 16, 0.5f, DEPTH_REF);
    }
    void Slope(UINT cell) {
        const float x0 = float(CellX(cell)), y0 = float(CellY(cell));
        const float z0 = 0.25f + 0.5f / 32.0f, z1 = z0 + 0.5f; // 1/32 per pixel over 16 pixels
        Draw(D3DPT_TRIANGLESTRIP, 2,
             {V(x0, y0 + 4, 0xFF30E030, z0), V(x0 + 16, y0 + 4, 0xFF30E030, z1), V(x0, y0 + 16, 0xFF30E030, z0),
              V(x0 + 16, y0 + 16, 0xFF30E030, z1)});
    }
};

TEST_F(RasterDepthSheet, CompareFunctionsWritesAndBias) {
    Begin(8, 4, 16);
    if (HasFatalFailure())
        return;
    IDirect3DSurface9 *d24 = nullptr, *d16 = nullptr;
    ASSERT_EQ(m_device->GetDepthStencilSurface(&d24), D3D_OK);
    ASSERT_EQ(m_device->CreateDepthStencilSurface(m_width, m_height, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &d16,
                                                  nullptr),
              D3D_OK);
    auto compareRow = [&](UINT row) {
        for (UINT i = 0; i < 8; ++i) {
            const UINT cell = row * 8 + i;
            Reference(cell);
            RS(D3DRS_ZFUNC, DEPTH_FUNCS[i].func);
            Quad(cell, 0, 4, 5, 16, 0.25f, DEPTH_PROBE[0]);
            Quad(cell, 5, 4, 11, 16, 0.5f, DEPTH_PROBE[1]);
            Quad(cell, 11, 4, 16, 16, 0.75f, DEPTH_PROBE[2]);
        }
    };
    compareRow(0);
    ASSERT_EQ(m_device->SetDepthStencilSurface(d16), D3D_OK);
    FullViewport();
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    compareRow(1);
    ASSERT_EQ(m_device->SetDepthStencilSurface(d24), D3D_OK);

    // Row 2: writes and constant bias.
    const DWORD probe = 0xFF30E030, strip = 0xFFE03030;
    for (UINT cell = 16; cell < 23; ++cell)
        Reference(cell);
    Cell(16);
    RS(D3DRS_ZFUNC, D3DCMP_LESS);
    RS(D3DRS_ZWRITEENABLE, FALSE);
    Quad(16, 0, 0, 8, 16, 0.25f, strip);
    RS(D3DRS_ZWRITEENABLE, TRUE);
    RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Quad(16, 0, 4, 16, 16, 0.5f, probe);
    Cell(17);
    RS(D3DRS_ZFUNC, D3DCMP_LESS);
    Quad(17, 0, 0, 8, 16, 0.25f, strip);
    RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    Quad(17, 0, 4, 16, 16, 0.5f, probe);
    Cell(18);
    RS(D3DRS_ZENABLE, FALSE);
    Quad(18, 0, 0, 8, 16, 0.75f, strip);
    RS(D3DRS_ZENABLE, TRUE);
    RS(D3DRS_ZFUNC, D3DCMP_GREATER);
    Quad(18, 0, 4, 16, 16, 0.6f, probe);
    const struct {
        float z, bias;
    } BIAS[] = {{0.5f, 0.0f}, {0.5f, -1.0f / 64}, {0.49f, 1.0f / 64}, {0.49f, -1.0f / 64}};
    for (UINT i = 0; i < 4; ++i) {
        Cell(19 + i);
        RS(D3DRS_ZFUNC, D3DCMP_LESS);
        RS(D3DRS_DEPTHBIAS, Bits(BIAS[i].bias));
        Quad(19 + i, 0, 4, 16, 16, BIAS[i].z, probe);
    }
    RS(D3DRS_DEPTHBIAS, 0);

    // Row 3: slope-scale bias.
    const struct {
        float slope, bias;
    } SLOPE[] = {{0, 0}, {4, 0}, {-4, 0}, {2, 1.0f / 32}, {4, 0}};
    for (UINT i = 0; i < 5; ++i) {
        const UINT cell = 24 + i;
        if (i == 4) {
            ASSERT_EQ(m_device->SetDepthStencilSurface(d16), D3D_OK);
        }
        Reference(cell);
        RS(D3DRS_ZFUNC, D3DCMP_LESS);
        RS(D3DRS_SLOPESCALEDEPTHBIAS, Bits(SLOPE[i].slope));
        RS(D3DRS_DEPTHBIAS, Bits(SLOPE[i].bias));
        Slope(cell);
        RS(D3DRS_SLOPESCALEDEPTHBIAS, 0);
        RS(D3DRS_DEPTHBIAS, 0);
    }
    ASSERT_EQ(m_device->SetDepthStencilSurface(d24), D3D_OK);
    d16->Release();
    d24->Release();

    const golden::Image image = Finish("raster_depth");
    for (UINT row = 0; row < 2; ++row) {
        for (UINT i = 0; i < 8; ++i) {
            const UINT cell = row * 8 + i;
            const int column[3] = {2, 8, 13};
            for (int k = 0; k < 3; ++k) {
                const DWORD want = DEPTH_FUNCS[i].pass & (1u << k) ? DEPTH_PROBE[k] : DEPTH_REF;
                EXPECT_EQ(Px(image, cell, column[k], 10), want) << "cell " << cell << " probe " << k;
            }
            EXPECT_EQ(Px(image, cell, 8, 2), DEPTH_REF);
        }
    }
    EXPECT_EQ(Px(image, 16, 3, 10), probe); // the strip left the depth at 0.5
    EXPECT_EQ(Px(image, 16, 3, 2), strip);
    EXPECT_EQ(Px(image, 17, 3, 10), strip); // the strip wrote 0.25
    EXPECT_EQ(Px(image, 17, 12, 10), probe);
    EXPECT_EQ(Px(image, 18, 3, 2), strip);
    EXPECT_EQ(Px(image, 18, 3, 10), probe);
    EXPECT_EQ(Px(image, 19, 8, 10), DEPTH_REF);
    EXPECT_EQ(Px(image, 20, 8, 10), probe);
    EXPECT_EQ(Px(image, 21, 8, 10), DEPTH_REF);
    EXPECT_EQ(Px(image, 22, 8, 10), probe);
    const int lastPass[5] = {7, 3, 11, 4, 3};
    for (UINT i = 0; i < 5; ++i) {
        EXPECT_EQ(Px(image, 24 + i, lastPass[i], 10), probe) << "cell " << 24 + i;
        EXPECT_EQ(Px(image, 24 + i, lastPass[i] + 1, 10), DEPTH_REF) << "cell " << 24 + i;
        EXPECT_EQ(Px(image, 24 + i, 0, 15), probe) << "cell " << 24 + i;
    }
}

// --- Stencil -------------------------------------------------------------------

constexpr DWORD STENCIL_PASS_COLOUR = 0xFF20C040;

// The stencil sheet, 8 x 6 cells of 12 pixels. Test draws colour whole
// cells green where they pass; afterwards the bottom half of every cell
// shows its stencil value as grey (one pass per stencil bit, each adding
// the bit's value where that bit is set).
//   row 0: compare functions NEVER .. ALWAYS on stencil 0x80 with refs
//     0x7F [0, 4), 0x80 [4, 8), 0x81 [8, 12); pass INVERT (0x7F), fail ZERO.
//   rows 1-3: the operations KEEP, ZERO, REPLACE, INCRSAT, DECRSAT, INVERT,
//     INCR, DECR (columns) on the stencil-fail (row 1), depth-fail (row 2)
//     and pass (row 3) outcome; ref 0xC3; start values 0x00 [0, 4),
//     0x5A [4, 8), 0xFF [8, 12).
//   row 4: read and write masks on stencil 0x3F (STENCIL_MASKS).
//   row 5: two-sided stencil on 0x80: a clockwise quad over [0, 8) and a
//     counter-clockwise one over [4, 12), clockwise ops INCR on pass,
//     counter-clockwise DECR; 40 two-sided, 41 one-sided (both INCR),
//     42 counter-clockwise func NEVER failing with ZERO, 43 culling the
//     counter-clockwise quad.
struct StencilOpCase {
    DWORD op;
    DWORD after[3]; // of 0x00, 0x5A, 0xFF
};
const StencilOpCase STENCIL_OPS[] = {
    {D3DSTENCILOP_KEEP, {0x00, 0x5A, 0xFF}},    {D3DSTENCILOP_ZERO, {0x00, 0x00, 0x00}},
    {D3DSTENCILOP_REPLACE, {0xC3, 0xC3, 0xC3}}, {D3DSTENCILOP_INCRSAT, {0x01, 0x5B, 0xFF}},
    {D3DSTENCILOP_DECRSAT, {0x00, 0x59, 0xFE}}, {D3DSTENCILOP_INVERT, {0xFF, 0xA5, 0x00}},
    {D3DSTENCILOP_INCR, {0x01, 0x5B, 0x00}},    {D3DSTENCILOP_DECR, {0xFF, 0x59, 0xFE}},
};
const struct {
    DWORD func, ref, mask, writeMask, pass, fail;
    DWORD after;
} STENCIL_MASKS[] = {
    {D3DCMP_EQUAL, 0x0F, 0x0F, 0xFF, D3DSTENCILOP_INCR, D3DSTENCILOP_DECR, 0x40},   // 0x0F == 0x3F & 0x0F
    {D3DCMP_EQUAL, 0x0F, 0xFF, 0xFF, D3DSTENCILOP_INCR, D3DSTENCILOP_DECR, 0x3E},   // 0x0F != 0x3F
    {D3DCMP_ALWAYS, 0xC0, 0xFF, 0xF0, D3DSTENCILOP_REPLACE, D3DSTENCILOP_KEEP, 0xCF}, // high nibble of ref
    {D3DCMP_ALWAYS, 0x00, 0xFF, 0x0F, D3DSTENCILOP_INVERT, D3DSTENCILOP_KEEP, 0x30},
    {D3DCMP_ALWAYS, 0x00, 0xFF, 0x01, D3DSTENCILOP_INCR, D3DSTENCILOP_KEEP, 0x3E},  // 0x40 masked to bit 0
    {D3DCMP_LESS, 0x10, 0xF0, 0xFF, D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP, 0x00},    // 0x10 < 0x30
    {D3DCMP_GREATER, 0x4F, 0x0F, 0xFF, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE, 0x4F}, // 0x0F > 0x0F fails
};

class RasterStencilSheet : public RasterSheet {
protected:
    void SetStencil(UINT cell, DWORD value, int x0 = 0, int x1 = 12) {
        const D3DRECT r{LONG(CellX(cell) + x0), LONG(CellY(cell)), LONG(CellX(cell) + x1), LONG(CellY(cell) + 12)};
        EXPECT_EQ(m_device->Clear(1, &r, D3DCLEAR_STENCIL | D3DCLEAR_ZBUFFER, 0, 1.0f, value), D3D_OK);
    }
    void Ops(DWORD func, DWORD fail, DWORD zfail, DWORD pass) {
        RS(D3DRS_STENCILFUNC, func);
        RS(D3DRS_STENCILFAIL, fail);
        RS(D3DRS_STENCILZFAIL, zfail);
        RS(D3DRS_STENCILPASS, pass);
    }
    // Draws the stencil values into the bottom halves of all cells.
    void ShowStencil() {
        FullViewport();
        RS(D3DRS_CULLMODE, D3DCULL_NONE);
        RS(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
        RS(D3DRS_ZENABLE, FALSE);
        RS(D3DRS_STENCILENABLE, TRUE);
        RS(D3DRS_STENCILWRITEMASK, 0xFF);
        Ops(D3DCMP_EQUAL, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP);
        RS(D3DRS_ALPHABLENDENABLE, TRUE);
        RS(D3DRS_SRCBLEND, D3DBLEND_ONE);
        RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
        for (UINT i = 0; i < m_columns * m_rows; ++i) {
            const D3DRECT r{LONG(CellX(i)), LONG(CellY(i) + 6), LONG(CellX(i) + 12), LONG(CellY(i) + 12)};
            EXPECT_EQ(m_device->Clear(1, &r, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
        }
        for (DWORD bit = 1; bit < 0x100; bit <<= 1) {
            RS(D3DRS_STENCILMASK, bit);
            RS(D3DRS_STENCILREF, bit);
            std::vector<TlVertex> v;
            for (UINT i = 0; i < m_columns * m_rows; ++i) {
                const float x = float(CellX(i)), y = float(CellY(i));
                const DWORD c = 0xFF000000 | bit * 0x010101;
                for (const TlVertex &t : {V(x, y + 6, c), V(x + 12, y + 6, c), V(x, y + 12, c), V(x + 12, y + 6, c),
                                          V(x + 12, y + 12, c), V(x, y + 12, c)})
                    v.push_back(t);
            }
            Draw(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v);
        }
    }
    // Quads of both windings over columns [x0, x1) of a cell.
    void Cw(UINT cell, float x0, float x1) { Quad(cell, x0, 0, x1, 12, 0.5f, STENCIL_PASS_COLOUR); }
    void Ccw(UINT cell, float x0, float x1) {
        const float ox = float(CellX(cell)), oy = float(CellY(cell));
        const DWORD c = STENCIL_PASS_COLOUR;
        Draw(D3DPT_TRIANGLELIST, 2,
             {V(ox + x0, oy, c), V(ox + x0, oy + 12, c), V(ox + x1, oy, c), V(ox + x1, oy, c), V(ox + x0, oy + 12, c),
              V(ox + x1, oy + 12, c)});
    }
};

TEST_F(RasterStencilSheet, FunctionsOperationsMasksAndTwoSides) {
    Begin(8, 6, 12);
    if (HasFatalFailure())
        return;
    RS(D3DRS_STENCILENABLE, TRUE);
    RS(D3DRS_ZFUNC, D3DCMP_LESS);
    RS(D3DRS_ZWRITEENABLE, FALSE);
    const DWORD funcs[8] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                            D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
    for (UINT i = 0; i < 8; ++i) {
        Cell(i);
        SetStencil(i, 0x80);
        Ops(funcs[i], D3DSTENCILOP_ZERO, D3DSTENCILOP_ZERO, D3DSTENCILOP_INVERT);
        const DWORD refs[3] = {0x7F, 0x80, 0x81};
        const float x[4] = {0, 4, 8, 12};
        for (int k = 0; k < 3; ++k) {
            RS(D3DRS_STENCILREF, refs[k]);
            Cw(i, x[k], x[k + 1]);
        }
    }
    RS(D3DRS_STENCILREF, 0xC3);
    for (UINT outcome = 0; outcome < 3; ++outcome) {
        for (UINT i = 0; i < 8; ++i) {
            const UINT cell = 8 + outcome * 8 + i;
            Cell(cell);
            SetStencil(cell, 0x00, 0, 4);
            SetStencil(cell, 0x5A, 4, 8);
            SetStencil(cell, 0xFF, 8, 12);
            // The outcomes not under test would invert, or zero where the
            // operation under test is INVERT.
            const DWORD op = STENCIL_OPS[i].op;
            const DWORD other = op == D3DSTENCILOP_INVERT ? D3DSTENCILOP_ZERO : D3DSTENCILOP_INVERT;
            Ops(outcome == 0 ? D3DCMP_NEVER : D3DCMP_ALWAYS, outcome == 0 ? op : other, outcome == 1 ? op : other,
                outcome == 2 ? op : other);
            // Depth was cleared to 1: LESS fails at 1 and passes at 0.5.
            Quad(cell, 0, 0, 12, 12, outcome == 1 ? 1.0f : 0.5f, STENCIL_PASS_COLOUR);
        }
    }
    for (UINT i = 0; i < std::size(STENCIL_MASKS); ++i) {
        const UINT cell = 32 + i;
        Cell(cell);
        SetStencil(cell, 0x3F);
        RS(D3DRS_STENCILREF, STENCIL_MASKS[i].ref);
        RS(D3DRS_STENCILMASK, STENCIL_MASKS[i].mask);
        RS(D3DRS_STENCILWRITEMASK, STENCIL_MASKS[i].writeMask);
        Ops(STENCIL_MASKS[i].func, STENCIL_MASKS[i].fail, D3DSTENCILOP_KEEP, STENCIL_MASKS[i].pass);
        Cw(cell, 0, 12);
    }
    RS(D3DRS_STENCILMASK, 0xFF);
    RS(D3DRS_STENCILWRITEMASK, 0xFF);
    RS(D3DRS_CULLMODE, D3DCULL_NONE);
    for (UINT i = 0; i < 4; ++i) {
        const UINT cell = 40 + i;
        Cell(cell);
        SetStencil(cell, 0x80);
        RS(D3DRS_TWOSIDEDSTENCILMODE, i != 1);
        RS(D3DRS_CULLMODE, i == 3 ? D3DCULL_CCW : D3DCULL_NONE);
        Ops(D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INCR);
        RS(D3DRS_CCW_STENCILFUNC, i == 2 ? D3DCMP_NEVER : D3DCMP_ALWAYS);
        RS(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_ZERO);
        RS(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP);
        RS(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
        Cw(cell, 0, 8);
        Ccw(cell, 4, 12);
    }
    ShowStencil();

    const golden::Image image = Finish("raster_stencil");
    auto stencil = [&](UINT cell, int x) { return Px(image, cell, x, 9) & 0xFF; };
    auto passed = [&](UINT cell, int x) { return Px(image, cell, x, 3) == STENCIL_PASS_COLOUR; };
    const bool FUNC_PASS[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}; // ref 0x7F, 0x80, 0x81 vs 0x80
    const int column[3] = {2, 6, 10};
    for (UINT i = 0; i < 8; ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(stencil(i, column[k]), FUNC_PASS[i][k] ? 0x7Fu : 0x00u) << "func cell " << i << " ref " << k;
            EXPECT_EQ(passed(i, column[k]), FUNC_PASS[i][k]) << "func cell " << i << " ref " << k;
        }
    }
    for (UINT outcome = 0; outcome < 3; ++outcome) {
        for (UINT i = 0; i < 8; ++i) {
            const UINT cell = 8 + outcome * 8 + i;
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(stencil(cell, column[k]), STENCIL_OPS[i].after[k]) << "outcome " << outcome << " op " << i;
                EXPECT_EQ(passed(cell, column[k]), outcome == 2) << "outcome " << outcome << " op " << i;
            }
        }
    }
    for (UINT i = 0; i < std::size(STENCIL_MASKS); ++i)
        EXPECT_EQ(stencil(32 + i, 6), STENCIL_MASKS[i].after) << "mask case " << i;
    const DWORD twoSided[4][3] = {{0x81, 0x80, 0x7F}, {0x81, 0x82, 0x81}, {0x81, 0x00, 0x00}, {0x81, 0x81, 0x80}};
    for (UINT i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(stencil(40 + i, column[k]), twoSided[i][k]) << "two-sided cell " << i << " column " << k;
    }
    EXPECT_FALSE(passed(42, 10)); // the failing counter-clockwise quad wrote no colour
    EXPECT_TRUE(passed(41, 10));
}

// --- Alpha test ----------------------------------------------------------------

// The alpha test sheet, 8 x 3 cells of 12 pixels: the functions NEVER ..
// ALWAYS in columns; three strips of 4 pixels per cell with alphas just
// below, at and above the reference: row 0 ref 0x80 (0x7F, 0x80, 0x81),
// row 1 ref 0x00 (0x00, 0x01, 0xFF), row 2 ref 0xFF (0x00, 0xFE, 0xFF).
// Passing strips are orange with their alpha; the rest keeps the clear
// colour.
TEST_F(RasterSheet, AlphaTestFunctionsAtTheEdges) {
    Begin(8, 3, 12);
    if (HasFatalFailure())
        return;
    const DWORD clear = 0xFF202060;
    const DWORD refs[3] = {0x80, 0x00, 0xFF};
    const DWORD alphas[3][3] = {{0x7F, 0x80, 0x81}, {0x00, 0x01, 0xFF}, {0x00, 0xFE, 0xFF}};
    RS(D3DRS_ZENABLE, FALSE);
    RS(D3DRS_ALPHATESTENABLE, TRUE);
    for (UINT row = 0; row < 3; ++row) {
        RS(D3DRS_ALPHAREF, refs[row]);
        for (UINT i = 0; i < 8; ++i) {
            const UINT cell = row * 8 + i;
            Cell(cell);
            ClearCell(cell, clear);
            RS(D3DRS_ALPHAFUNC, DEPTH_FUNCS[i].func);
            for (int k = 0; k < 3; ++k)
                Quad(cell, float(4 * k), 0, float(4 * k + 4), 12, 0.5f, alphas[row][k] << 24 | 0xFF8000);
        }
    }
    const golden::Image image = Finish("raster_alpha_test");
    for (UINT row = 0; row < 3; ++row) {
        for (UINT i = 0; i < 8; ++i) {
            for (int k = 0; k < 3; ++k) {
                const DWORD a = alphas[row][k], ref = refs[row];
                bool pass = false;
                switch (DEPTH_FUNCS[i].func) {
                case D3DCMP_NEVER: pass = false; break;
                case D3DCMP_LESS: pass = a < ref; break;
                case D3DCMP_EQUAL: pass = a == ref; break;
                case D3DCMP_LESSEQUAL: pass = a <= ref; break;
                case D3DCMP_GREATER: pass = a > ref; break;
                case D3DCMP_NOTEQUAL: pass = a != ref; break;
                case D3DCMP_GREATEREQUAL: pass = a >= ref; break;
                default: pass = true; break;
                }
                EXPECT_EQ(Px(image, row * 8 + i, 4 * k + 1, 6), pass ? (a << 24 | 0xFF8000) : clear)
                    << "ref " << ref << " func " << DEPTH_FUNCS[i].func << " alpha " << a;
            }
        }
    }
}

// --- Culling, fill and shade modes ---------------------------------------------

// The cull/fill/shade sheet, 8 x 1 cells of 16 pixels.
//   0-2 cull NONE, CW, CCW: a clockwise triangle (2,2) (7,2) (2,13) on the
//     left, a counter-clockwise one (9,2) (9,13) (14,2) on the right.
//   3-5 fill SOLID, WIREFRAME, POINT of the triangle (2,2) (13,2) (2,13).
//   6 flat, 7 Gouraud shading of (0,0) red, (16,0) green, (0,16) blue.
//   Row 1: flat shading of a strip (0,0) red, (16,0) green, (0,16) blue,
//   (16,16) white: the second triangle (v1, v3, v2) takes v1's green (8);
//   and the same strip Gouraud (9); a flat wireframe of cell 4's triangle
//   with red, green and blue vertices: every edge red (10); a flat fan
//   from the white hub (0,0) to red (16,0), green (16,16), blue (0,16):
//   triangle i takes vertex i + 1, red above the diagonal, green below (11).
TEST_F(RasterSheet, CullingFillModesAndShading) {
    Begin(8, 2, 16);
    if (HasFatalFailure())
        return;
    RS(D3DRS_ZENABLE, FALSE);
    const DWORD cw = 0xFFE0A020, ccw = 0xFF20A0E0;
    const DWORD culls[3] = {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW};
    for (UINT i = 0; i < 3; ++i) {
        Cell(i);
        RS(D3DRS_CULLMODE, culls[i]);
        const float x = float(CellX(i)), y = float(CellY(i));
        Draw(D3DPT_TRIANGLELIST, 2,
             {V(x + 2, y + 2, cw), V(x + 7, y + 2, cw), V(x + 2, y + 13, cw), V(x + 9, y + 2, ccw),
              V(x + 9, y + 13, ccw), V(x + 14, y + 2, ccw)});
    }
    RS(D3DRS_CULLMODE, D3DCULL_CCW);
    const DWORD fills[3] = {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT};
    const DWORD white = 0xFFFFFFFF;
    for (UINT i = 0; i < 3; ++i) {
        const UINT cell = 3 + i;
        Cell(cell);
        RS(D3DRS_FILLMODE, fills[i]);
        const float x = float(CellX(cell)), y = float(CellY(cell));
        Draw(D3DPT_TRIANGLELIST, 1, {V(x + 2, y + 2, white), V(x + 13, y + 2, white), V(x + 2, y + 13, white)});
    }
    RS(D3DRS_FILLMODE, D3DFILL_SOLID);
    for (UINT i = 0; i < 2; ++i) {
        const UINT cell = 6 + i;
        Cell(cell);
        RS(D3DRS_SHADEMODE, i == 0 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
        const float x = float(CellX(cell)), y = float(CellY(cell));
        Draw(D3DPT_TRIANGLELIST, 1, {V(x, y, 0xFFFF0000), V(x + 16, y, 0xFF00FF00), V(x, y + 16, 0xFF0000FF)});
    }
    for (UINT i = 0; i < 2; ++i) {
        const UINT cell = 8 + i;
        Cell(cell);
        RS(D3DRS_SHADEMODE, i == 0 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
        const float x = float(CellX(cell)), y = float(CellY(cell));
        Draw(D3DPT_TRIANGLESTRIP, 2,
             {V(x, y, 0xFFFF0000), V(x + 16, y, 0xFF00FF00), V(x, y + 16, 0xFF0000FF), V(x + 16, y + 16, white)});
    }
    Cell(10);
    RS(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    RS(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    {
        const float x = float(CellX(10)), y = float(CellY(10));
        Draw(D3DPT_TRIANGLELIST, 1,
             {V(x + 2, y + 2, 0xFFFF0000), V(x + 13, y + 2, 0xFF00FF00), V(x + 2, y + 13, 0xFF0000FF)});
    }
    RS(D3DRS_FILLMODE, D3DFILL_SOLID);
    Cell(11);
    {
        const float x = float(CellX(11)), y = float(CellY(11));
        Draw(D3DPT_TRIANGLEFAN, 2,
             {V(x, y, white), V(x + 16, y, 0xFFFF0000), V(x + 16, y + 16, 0xFF00FF00), V(x, y + 16, 0xFF0000FF)});
    }
    RS(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);

    const golden::Image image = Finish("raster_cull_fill");
    // Culling: which triangle shows.
    EXPECT_EQ(Px(image, 0, 3, 4), cw);
    EXPECT_EQ(Px(image, 0, 10, 4), ccw);
    EXPECT_EQ(Px(image, 1, 3, 4), 0u);
    EXPECT_EQ(Px(image, 1, 10, 4), ccw);
    EXPECT_EQ(Px(image, 2, 3, 4), cw);
    EXPECT_EQ(Px(image, 2, 10, 4), 0u);
    // Solid: top-left rule at the corners; (13,2) and (2,13) lie on the
    // right and bottom edges.
    EXPECT_EQ(Px(image, 3, 2, 2), white);
    EXPECT_EQ(Px(image, 3, 12, 2), white);
    EXPECT_EQ(Px(image, 3, 13, 2), 0u);
    EXPECT_EQ(Px(image, 3, 2, 13), 0u);
    EXPECT_EQ(Px(image, 3, 5, 5), white);
    // Wireframe: the three edges, each with its first pixel and without its
    // last: top row x 2..12, the diagonal (13,2)..(3,12), the left column
    // y 13..3; the inside stays empty.
    for (int x = 2; x <= 12; ++x)
        EXPECT_EQ(Px(image, 4, x, 2), white) << x;
    for (int k = 0; k <= 10; ++k)
        EXPECT_EQ(Px(image, 4, 13 - k, 2 + k), white) << k;
    for (int y = 3; y <= 13; ++y)
        EXPECT_EQ(Px(image, 4, 2, y), white) << y;
    EXPECT_EQ(Px(image, 4, 2, 14), 0u);
    EXPECT_EQ(Px(image, 4, 5, 5), 0u);
    // Point fill: the three vertices only.
    EXPECT_EQ(Px(image, 5, 2, 2), white);
    EXPECT_EQ(Px(image, 5, 13, 2), white);
    EXPECT_EQ(Px(image, 5, 2, 13), white);
    EXPECT_EQ(Px(image, 5, 3, 2), 0u);
    EXPECT_EQ(Px(image, 5, 5, 5), 0u);
    // Flat: the first vertex's red everywhere. Gouraud at (4,2): weights
    // 0.625, 0.25, 0.125 give 159.4, 63.75, 31.9.
    EXPECT_EQ(Px(image, 6, 4, 2), 0xFFFF0000u);
    EXPECT_EQ(Px(image, 6, 1, 13), 0xFFFF0000u);
    EXPECT_EQ(Px(image, 7, 4, 2), 0xFF9F4020u);
    EXPECT_EQ(Px(image, 7, 0, 0), 0xFFFF0000u);
    // The strip: red above the diagonal, green (v1) below it when flat.
    EXPECT_EQ(Px(image, 8, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(Px(image, 8, 12, 12), 0xFF00FF00u);
    // Gouraud at (13,12), second triangle v1 (16,0), v3 (16,16), v2 (0,16):
    // weights 0.25, 0.5625, 0.1875 give (143.4, 207.2, 191.25).
    EXPECT_EQ(Px(image, 9, 13, 12), 0xFF8FCFBFu);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(Px(image, 10, x, y), Px(image, 4, x, y) ? 0xFFFF0000u : 0u) << x << "," << y;
    EXPECT_EQ(Px(image, 11, 12, 3), 0xFFFF0000u);
    EXPECT_EQ(Px(image, 11, 15, 0), 0xFFFF0000u);
    EXPECT_EQ(Px(image, 11, 3, 12), 0xFF00FF00u);
    EXPECT_EQ(Px(image, 11, 0, 15), 0xFF00FF00u);
}

// --- Clipping ------------------------------------------------------------------

struct XyzVertex {
    float x, y, z;
    DWORD diffuse;
};
constexpr DWORD XYZ_FVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Left-handed perspective projection, 90 degrees, aspect 1, z from 1 to 10.
D3DMATRIX Perspective() {
    D3DMATRIX m{};
    const float zn = 1.0f, zf = 10.0f, q = zf / (zf - zn);
    m._11 = 1.0f;
    m._22 = 1.0f;
    m._33 = q;
    m._34 = 1.0f;
    m._43 = -q * zn;
    return m;
}

// The clipping sheet, 4 x 2 cells of 16 pixels; transformed draws with
// world and view identity.
//   0 near and far planes: identity projection, a quad over the cell with
//     z = x + 0.5 (x in -1..1): only -0.5 <= x <= 0.5 is kept, pixel
//     columns 4..11.
//   1 partly behind the eye: perspective projection, the triangle
//     (-1,-1,2) (1,-1,2) (0,-1,-5) on the floor y = -1; clipped at the near
//     plane z = 1 it is the trapezoid (4,12) (12,12) (14.86,16) (1.14,16).
//     Front vertices red and green, the one behind the eye blue.
//   2 a triangle wholly behind the eye: nothing.
//   3 guard band: identity projection, the triangle (-5000,-5000)
//     (15000,-5000) (-5000,15000) covering the cell, red rising with x and
//     green with y from 0 at -5000 to 1 at 15000: 0x40 both in the cell.
//   4 a pre-transformed triangle reaching 100000 pixels off the screen,
//     cut to the cell.
//   5 viewport: an 8x8 viewport at (4,4) in the cell, a quad over -2..2:
//     pixels [4, 12) only.
//   6 scissor: rectangle (2,5)-(10,13) of the cell over a cell-sized quad.
//   7 flat shading of cell 1's triangle with the blue vertex behind the
//     eye first: the clipped trapezoid is all blue.
//   8 a flat line from blue (0,-1,-5) behind the eye to red (0.5,-1,2):
//     clipped to (11.43,16)..(10,12), rows 13..15 in blue.
//   9 cell 1's triangle in wireframe: its three edges clipped, without
//     the inner edges of the clipped polygon: (4..11, 12), (12,12)
//     (13,13) (13,14) (14,15), (3,13) (3,14) (2,15).
//   10 the same in point fill: only the two vertices in front, (4,12) and
//     (12,12).
//   11 empty.
TEST_F(RasterSheet, ClipsAtPlanesGuardBandViewportAndScissor) {
    Begin(4, 3, 16);
    if (HasFatalFailure())
        return;
    RS(D3DRS_ZENABLE, FALSE);
    RS(D3DRS_CULLMODE, D3DCULL_NONE);
    const D3DMATRIX id = Identity(), persp = Perspective();
    EXPECT_EQ(m_device->SetTransform(D3DTS_WORLD, &id), D3D_OK);
    EXPECT_EQ(m_device->SetTransform(D3DTS_VIEW, &id), D3D_OK);
    EXPECT_EQ(m_device->SetTransform(D3DTS_PROJECTION, &id), D3D_OK);
    EXPECT_EQ(m_device->SetFVF(XYZ_FVF), D3D_OK);
    auto draw = [&](D3DPRIMITIVETYPE type, UINT count, const std::vector<XyzVertex> &v) {
        EXPECT_EQ(m_device->SetFVF(XYZ_FVF), D3D_OK);
        EXPECT_EQ(m_device->DrawPrimitiveUP(type, count, v.data(), sizeof(XyzVertex)), D3D_OK);
    };
    const DWORD c = 0xFFE0E040;
    Cell(0);
    draw(D3DPT_TRIANGLESTRIP, 2, {{-1, 1, -0.5f, c}, {1, 1, 1.5f, c}, {-1, -1, -0.5f, c}, {1, -1, 1.5f, c}});
    EXPECT_EQ(m_device->SetTransform(D3DTS_PROJECTION, &persp), D3D_OK);
    Cell(1);
    draw(D3DPT_TRIANGLELIST, 1, {{-1, -1, 2, 0xFFFF0000}, {1, -1, 2, 0xFF00FF00}, {0, -1, -5, 0xFF0000FF}});
    Cell(2);
    draw(D3DPT_TRIANGLELIST, 1, {{-1, -1, -2, c}, {1, -1, -2, c}, {0, 1, -5, c}});
    EXPECT_EQ(m_device->SetTransform(D3DTS_PROJECTION, &id), D3D_OK);
    Cell(3);
    draw(D3DPT_TRIANGLELIST, 1,
         {{-5000, -5000, 0.5f, 0xFF000000}, {15000, -5000, 0.5f, 0xFFFF0000}, {-5000, 15000, 0.5f, 0xFF00FF00}});
    Cell(4);
    {
        const float x = float(CellX(4)), y = float(CellY(4));
        Draw(D3DPT_TRIANGLELIST, 1, {V(x - 100000, y - 100000, c), V(x + 100000, y - 100000, c), V(x, y + 100000, c)});
    }
    D3DVIEWPORT9 vp{CellX(5) + 4, CellY(5) + 4, 8, 8, 0.0f, 1.0f};
    EXPECT_EQ(m_device->SetViewport(&vp), D3D_OK);
    draw(D3DPT_TRIANGLESTRIP, 2, {{-2, 2, 0.5f, c}, {2, 2, 0.5f, c}, {-2, -2, 0.5f, c}, {2, -2, 0.5f, c}});
    Cell(6);
    const RECT scissor{LONG(CellX(6) + 2), LONG(CellY(6) + 5), LONG(CellX(6) + 10), LONG(CellY(6) + 13)};
    EXPECT_EQ(m_device->SetScissorRect(&scissor), D3D_OK);
    RS(D3DRS_SCISSORTESTENABLE, TRUE);
    Quad(6, 0, 0, 16, 16, 0.5f, c);
    RS(D3DRS_SCISSORTESTENABLE, FALSE);
    EXPECT_EQ(m_device->SetTransform(D3DTS_PROJECTION, &persp), D3D_OK);
    RS(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    Cell(7);
    draw(D3DPT_TRIANGLELIST, 1, {{0, -1, -5, 0xFF0000FF}, {-1, -1, 2, 0xFFFF0000}, {1, -1, 2, 0xFF00FF00}});
    Cell(8);
    draw(D3DPT_LINELIST, 1, {{0, -1, -5, 0xFF0000FF}, {0.5f, -1, 2, 0xFFFF0000}});
    RS(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    for (UINT cell = 9; cell < 11; ++cell) {
        Cell(cell);
        RS(D3DRS_FILLMODE, cell == 9 ? D3DFILL_WIREFRAME : D3DFILL_POINT);
        draw(D3DPT_TRIANGLELIST, 1, {{-1, -1, 2, c}, {1, -1, 2, c}, {0, -1, -5, c}});
    }
    RS(D3DRS_FILLMODE, D3DFILL_SOLID);

    const golden::Image image = Finish("raster_clip");
    for (int y : {0, 8, 15}) {
        EXPECT_EQ(Px(image, 0, 3, y), 0u);
        EXPECT_EQ(Px(image, 0, 4, y), c);
        EXPECT_EQ(Px(image, 0, 11, y), c);
        EXPECT_EQ(Px(image, 0, 12, y), 0u);
    }
    // The trapezoid: row 12 spans 4..11, row 15 spans 2..14 (edges at
    // 1.86 and 14.14); nothing above row 12.
    EXPECT_EQ(Px(image, 1, 8, 11), 0u);
    EXPECT_NE(Px(image, 1, 4, 12), 0u);
    EXPECT_NE(Px(image, 1, 11, 12), 0u);
    EXPECT_EQ(Px(image, 1, 3, 12), 0u);
    EXPECT_EQ(Px(image, 1, 12, 12), 0u);
    EXPECT_EQ(Px(image, 1, 1, 15), 0u);
    EXPECT_NE(Px(image, 1, 2, 15), 0u);
    EXPECT_NE(Px(image, 1, 14, 15), 0u);
    EXPECT_EQ(Px(image, 1, 15, 15), 0u);
    // Perspective-correct colour at (6,13): the eye ray meets the floor at
    // (-0.4, -1, 1.6), weights red 0.6714, green 0.2714, blue 0.0571.
    EXPECT_EQ(Px(image, 1, 6, 13), 0xFFAB450Fu);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(Px(image, 2, x, y), 0u) << x << "," << y;
    for (int y : {0, 15})
        for (int x : {0, 15}) {
            EXPECT_EQ(Px(image, 3, x, y), 0xFF404000u);
            EXPECT_EQ(Px(image, 4, x, y), c);
        }
    EXPECT_EQ(Px(image, 5, 3, 3), 0u);
    EXPECT_EQ(Px(image, 5, 4, 4), c);
    EXPECT_EQ(Px(image, 5, 11, 11), c);
    EXPECT_EQ(Px(image, 5, 12, 12), 0u);
    EXPECT_EQ(Px(image, 6, 1, 8), 0u);
    EXPECT_EQ(Px(image, 6, 2, 5), c);
    EXPECT_EQ(Px(image, 6, 9, 12), c);
    EXPECT_EQ(Px(image, 6, 10, 12), 0u);
    EXPECT_EQ(Px(image, 6, 5, 4), 0u);
    EXPECT_EQ(Px(image, 6, 5, 13), 0u);
    int blue = 0, other = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const DWORD p = Px(image, 7, x, y);
            blue += p == 0xFF0000FF;
            other += p != 0 && p != 0xFF0000FF;
        }
    EXPECT_EQ(blue, 8 + 9 + 11 + 13); // rows 12..15 of the trapezoid: 4..11, 4..12, 3..13, 2..14
    EXPECT_EQ(other, 0);
    // The line: columns floor(x + 0.5) of x = 11.43 - 0.357 (16 - y).
    blue = other = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const DWORD p = Px(image, 8, x, y);
            blue += p == 0xFF0000FF;
            other += p != 0 && p != 0xFF0000FF;
        }
    EXPECT_EQ(blue, 3);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(Px(image, 8, 11, 15), 0xFF0000FFu);
    EXPECT_EQ(Px(image, 8, 11, 14), 0xFF0000FFu);
    EXPECT_EQ(Px(image, 8, 10, 13), 0xFF0000FFu);
    const int OUTLINE[][2] = {{4, 12}, {5, 12}, {6, 12}, {7, 12}, {8, 12}, {9, 12}, {10, 12}, {11, 12},
                              {12, 12}, {13, 13}, {13, 14}, {14, 15}, {3, 13}, {3, 14}, {2, 15}};
    const int CORNERS[][2] = {{4, 12}, {12, 12}};
    for (UINT cell = 9; cell < 11; ++cell) {
        std::vector<DWORD> want(256, 0);
        if (cell == 9) {
            for (const auto &p : OUTLINE)
                want[p[1] * 16 + p[0]] = c;
        } else {
            for (const auto &p : CORNERS)
                want[p[1] * 16 + p[0]] = c;
        }
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(Px(image, cell, x, y), want[y * 16 + x]) << "cell " << cell << " " << x << "," << y;
    }
    // Nothing leaked into the unused cell.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(Px(image, 11, x, y), 0u) << x << "," << y;
}

// --- Lines and points -------------------------------------------------------------

// The line sheet, 8 x 2 cells of 16 pixels, drawn additively (ONE, ONE) in
// 0x40 grey so that a pixel drawn twice would show 0x80.
//   0-7 a line list of one line from the centre (8,8) in each octant, to
//     (8,8) + (6,2), (2,6), (-2,6), (-6,2), (-6,-2), (-2,-6), (2,-6), (6,-2):
//     six pixels each, the first drawn, the last not.
//   8 a closed line strip around the square (3,3) (12,3) (12,12) (3,12)
//     (3,3): every corner once, 36 pixels.
//   9 a closed convex strip through all eight directions, (5,1) (11,2)
//     (14,5) (13,11) (10,14) (4,13) (1,10) (2,4) (5,1): 36 pixels, none
//     twice.
//   10 points at (2,2), (4.5,4.5), (6.49,6.51), (9.5,9.5), (12,13): pixels
//     (2,2), (4,4), (6,7), (9,9), (12,13).
//   11 a Gouraud line from (1,8) red to (15,8) blue: pixel 1 pure red.
TEST_F(RasterSheet, LinesInEveryOctantAndPoints) {
    Begin(8, 2, 16);
    if (HasFatalFailure())
        return;
    RS(D3DRS_ZENABLE, FALSE);
    RS(D3DRS_ALPHABLENDENABLE, TRUE);
    RS(D3DRS_SRCBLEND, D3DBLEND_ONE);
    RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const DWORD g = 0xFF404040;
    const int OCTANT[8][2] = {{6, 2}, {2, 6}, {-2, 6}, {-6, 2}, {-6, -2}, {-2, -6}, {2, -6}, {6, -2}};
    for (UINT i = 0; i < 8; ++i) {
        Cell(i);
        const float x = float(CellX(i)) + 8, y = float(CellY(i)) + 8;
        Draw(D3DPT_LINELIST, 1, {V(x, y, g), V(x + OCTANT[i][0], y + OCTANT[i][1], g)});
    }
    auto at = [&](UINT cell, float x, float y, DWORD colour = 0xFF404040) {
        return V(float(CellX(cell)) + x, float(CellY(cell)) + y, colour);
    };
    Cell(8);
    Draw(D3DPT_LINESTRIP, 4, {at(8, 3, 3), at(8, 12, 3), at(8, 12, 12), at(8, 3, 12), at(8, 3, 3)});
    Cell(9);
    Draw(D3DPT_LINESTRIP, 8,
         {at(9, 5, 1), at(9, 11, 2), at(9, 14, 5), at(9, 13, 11), at(9, 10, 14), at(9, 4, 13), at(9, 1, 10),
          at(9, 2, 4), at(9, 5, 1)});
    Cell(10);
    Draw(D3DPT_POINTLIST, 5,
         {at(10, 2, 2), at(10, 4.5f, 4.5f), at(10, 6.49f, 6.51f), at(10, 9.5f, 9.5f), at(10, 12, 13)});
    RS(D3DRS_ALPHABLENDENABLE, FALSE);
    Cell(11);
    Draw(D3DPT_LINELIST, 1, {at(11, 1, 8, 0xFFFF0000), at(11, 15, 8, 0xFF0000FF)});

    const golden::Image image = Finish("raster_lines");
    auto count = [&](UINT cell, DWORD value) {
        int n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                n += Px(image, cell, x, y) == value;
        return n;
    };
    for (UINT i = 0; i < 8; ++i) {
        EXPECT_EQ(Px(image, i, 8, 8), g) << "octant " << i;
        EXPECT_EQ(Px(image, i, 8 + OCTANT[i][0], 8 + OCTANT[i][1]), 0u) << "octant " << i;
        EXPECT_EQ(count(i, g), 6) << "octant " << i;
        EXPECT_EQ(count(i, 0), 250) << "octant " << i;
    }
    // x-major (6,2): rows floor(8 + (x - 8)/3 + 0.5).
    const int XMAJOR[6][2] = {{8, 8}, {9, 8}, {10, 9}, {11, 9}, {12, 9}, {13, 10}};
    for (const auto &p : XMAJOR)
        EXPECT_EQ(Px(image, 0, p[0], p[1]), g) << p[0] << "," << p[1];
    // y-major (2,6) alike with the axes swapped.
    const int YMAJOR[6][2] = {{8, 8}, {8, 9}, {9, 10}, {9, 11}, {9, 12}, {10, 13}};
    for (const auto &p : YMAJOR)
        EXPECT_EQ(Px(image, 1, p[0], p[1]), g) << p[0] << "," << p[1];
    // Towards -x (-6,-2): columns 3..8.
    const int BACK[6][2] = {{8, 8}, {7, 8}, {6, 7}, {5, 7}, {4, 7}, {3, 6}};
    for (const auto &p : BACK)
        EXPECT_EQ(Px(image, 4, p[0], p[1]), g) << p[0] << "," << p[1];
    EXPECT_EQ(count(8, g), 36);
    EXPECT_EQ(count(8, 0), 256 - 36);
    for (int c : {3, 12}) {
        EXPECT_EQ(Px(image, 8, c, 3), g);
        EXPECT_EQ(Px(image, 8, c, 12), g);
    }
    // Six pixels per long side, three per diagonal; every vertex once.
    EXPECT_EQ(count(9, g), 36);
    EXPECT_EQ(count(9, 0), 256 - 36);
    const int OCTAGON[][2] = {{5, 1}, {8, 2}, {11, 2}, {13, 4}, {14, 5}, {14, 8}, {13, 9}, {13, 11},
                              {11, 13}, {10, 14}, {7, 14}, {6, 13}, {4, 13}, {2, 11}, {1, 10}, {1, 8},
                              {2, 7}, {2, 4}, {4, 2}};
    for (const auto &p : OCTAGON)
        EXPECT_EQ(Px(image, 9, p[0], p[1]), g) << p[0] << "," << p[1];
    const int POINTS[5][2] = {{2, 2}, {4, 4}, {6, 7}, {9, 9}, {12, 13}};
    for (const auto &p : POINTS)
        EXPECT_EQ(Px(image, 10, p[0], p[1]), g) << p[0] << "," << p[1];
    EXPECT_EQ(count(10, g), 5);
    EXPECT_EQ(Px(image, 11, 1, 8), 0xFFFF0000u);
    EXPECT_EQ(Px(image, 11, 4, 8), 0xFFC80037u); // 3/14 of the way: 200.4, 54.6
    EXPECT_EQ(Px(image, 11, 15, 8), 0u);
}

// --- Pre-transformed triangles: fill rule, sub-pixel positions, perspective ----

// The fill sheet, 4 x 2 cells of 32 pixels.
//   0 a fan of 16 triangles from (16.3, 15.7) to points on the cell's
//     border, additive (ONE, ONE) in turning colours (0x60 red, green or
//     blue): every pixel exactly once.
//   1 sub-pixel edges (SUBPIXEL): quads whose edges fall on, just beside
//     and between pixel centres; positions snap to 1/256 pixel.
//   2 perspective: a quad over the cell with 1/w = 1 on the left and 0.25
//     on the right, red and the texture coordinate u running 0 to 1; the
//     texture (16 texels, point sampled) gives green 16 * texel.
//   3 the same quad with 1/w = 1 everywhere: linear.
//   Row 1: one draw of a jittered 16 x 4 grid of 8-pixel squares over the
//     whole row (a quarter of the squares wound counter-clockwise),
//     additive like cell 0: every pixel exactly once across shared edges,
//     windings and tile borders.
// Drawn with one rasteriser thread and with several: the same picture.
const struct {
    float x0, x1;
    int first, last; // pixel columns covered
} SUBPIXEL[] = {
    {2.0f, 6.0f, 2, 5},     // on centres: left edge in, right edge out
    {8.5f, 12.5f, 9, 12},   // between centres
    {14.001f, 18.0f, 14, 17}, // snaps back onto the centre 14
    {20.004f, 23.996f, 21, 23}, // 1/256 inside both centres
    {25.5f, 26.5f, 26, 26},
    {28.2f, 28.8f, 0, -1},  // covers no centre: nothing
};

class RasterFillSheet : public RasterSheet, public testing::WithParamInterface<uint32_t> {
protected:
    void TearDown() override {
        RasterSheet::TearDown();
        D3d9RasterSetThreadCount(0);
    }
};

TEST_P(RasterFillSheet, SharedEdgesSubPixelsAndPerspective) {
    D3d9RasterSetThreadCount(GetParam());
    Begin(4, 2, 32);
    if (HasFatalFailure())
        return;
    RS(D3DRS_ZENABLE, FALSE);
    RS(D3DRS_CULLMODE, D3DCULL_NONE);
    RS(D3DRS_ALPHABLENDENABLE, TRUE);
    RS(D3DRS_SRCBLEND, D3DBLEND_ONE);
    RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // Triangles add one of these; a pixel drawn twice would hold a sum.
    const DWORD ADD[3] = {0xFF600000, 0xFF006000, 0xFF000060};
    auto once = [&](DWORD c) { return c == ADD[0] || c == ADD[1] || c == ADD[2]; };
    // Cell 0: the fan, as a list of triangles in turning colours.
    {
        Cell(0);
        std::vector<TlVertex> v;
        auto border = [](int k, float *x, float *y) {
            const int e = k % 16, side = e / 4, t = (e % 4) * 8; // clockwise round the border
            *x = side == 0 ? float(t) : side == 1 ? 32.0f : side == 2 ? float(32 - t) : 0.0f;
            *y = side == 0 ? 0.0f : side == 1 ? float(t) : side == 2 ? 32.0f : float(32 - t);
        };
        for (int k = 0; k < 16; ++k) {
            float x0, y0, x1, y1;
            border(k, &x0, &y0);
            border(k + 1, &x1, &y1);
            for (const TlVertex &t : {V(16.3f, 15.7f, ADD[k % 3]), V(x0, y0, ADD[k % 3]), V(x1, y1, ADD[k % 3])})
                v.push_back(t);
        }
        Draw(D3DPT_TRIANGLELIST, 16, v);
    }
    // Row 1: the jittered grid, one draw over 128 x 32 pixels.
    {
        FullViewport();
        const int cols = 16, rows = 4;
        auto at = [&](int i, int j) {
            float x = float(i * 8), y = float(32 + j * 8);
            if (i > 0 && i < cols && j > 0 && j < rows) {
                x += float((i * 7 + j * 3) % 11 - 5) * 0.37f;
                y += float((i * 5 + j * 9) % 13 - 6) * 0.29f;
            }
            return V(x, y, 0);
        };
        std::vector<TlVertex> v;
        for (int j = 0; j < rows; ++j) {
            for (int i = 0; i < cols; ++i) {
                const TlVertex a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
                if ((i + j) & 1) {
                    for (const TlVertex &t : {a, b, d, a, d, c})
                        v.push_back(t);
                } else {
                    for (const TlVertex &t : {a, b, c, b, d, c})
                        v.push_back(t);
                }
                for (size_t k = v.size() - 6; k < v.size(); ++k)
                    v[k].diffuse = ADD[(k / 3) % 3];
                if ((i * 3 + j) % 4 == 0) { // some squares counter-clockwise
                    std::swap(v[v.size() - 5], v[v.size() - 4]);
                    std::swap(v[v.size() - 2], v[v.size() - 1]);
                }
            }
        }
        Draw(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v);
    }
    RS(D3DRS_ALPHABLENDENABLE, FALSE);
    // Cell 1: sub-pixel quads, rows in the same pattern.
    Cell(1);
    const DWORD w = 0xFFFFFFFF;
    for (const auto &q : SUBPIXEL) {
        Quad(1, q.x0, 2, q.x1, 6, 0.5f, w);       // x edges
        Quad(1, 2, q.x0, 6, q.x1, 0.5f, w);       // y edges, same values
    }
    // Cells 2 and 3: perspective against linear.
    std::vector<uint32_t> texels(16);
    for (uint32_t i = 0; i < 16; ++i)
        texels[i] = 0xFF000000 | (i * 16) << 8;
    IDirect3DTexture9 *texture = MakeArgbTexture(16, 1, texels);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    EXPECT_EQ(m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    EXPECT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), D3D_OK);
    for (UINT cell = 2; cell < 4; ++cell) {
        Cell(cell);
        const float x = float(CellX(cell)), y = float(CellY(cell)), q = cell == 2 ? 0.25f : 1.0f;
        Draw(D3DPT_TRIANGLESTRIP, 2,
             {V(x, y, 0xFF000000, 0.5f, 1.0f, 0, 0), V(x + 32, y, 0xFFFF0000, 0.5f, q, 1, 0),
              V(x, y + 32, 0xFF000000, 0.5f, 1.0f, 0, 1), V(x + 32, y + 32, 0xFFFF0000, 0.5f, q, 1, 1)});
    }
    EXPECT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
    texture->Release();

    const golden::Image image = Finish("raster_fill");
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_TRUE(once(Px(image, 0, x, y))) << "fan pixel " << x << "," << y;
    for (UINT cell = 4; cell < 8; ++cell)
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_TRUE(once(Px(image, cell, x, y))) << "grid cell " << cell << " pixel " << x << "," << y;
    for (const auto &q : SUBPIXEL) {
        const int lo = int(q.x0) - 1, hi = int(q.x1) + 1;
        for (int p = lo; p <= hi; ++p) {
            const DWORD want = p >= q.first && p <= q.last ? w : 0;
            EXPECT_EQ(Px(image, 1, p, 4), want) << "x edges " << q.x0 << ".." << q.x1 << " column " << p;
            EXPECT_EQ(Px(image, 1, 4, p), want) << "y edges " << q.x0 << ".." << q.x1 << " row " << p;
        }
    }
    // Perspective: at s = x / 32 of the way, value = 0.25 s / (1 - 0.75 s)
    // for red and u; texel floor(16 u).
    const struct {
        int x;
        DWORD perspective, linear;
    } SPAN[] = {
        {3, 0xFF060000, 0xFF181000},  // s 3/32: 0.0252 -> red 6.4, u * 16 0.40; linear 23.9, 1.5
        {9, 0xFF171000, 0xFF484000},  // s 9/32: 0.0891 -> 22.7, 1.43; linear 71.7, 4.5
        {17, 0xFF383000, 0xFF878000}, // s 17/32: 0.2208 -> 56.3, 3.53; linear 135.5 (135.47), 8.5
        {23, 0xFF636000, 0xFFB7B000}, // s 23/32: 0.3898 -> 99.4, 6.24; linear 183.3, 11.5
        {31, 0xFFE2E000, 0xFFF7F000}, // s 31/32: 0.8857 -> 225.9, 14.17; linear 247.0, 15.5
    };
    for (const auto &p : SPAN) {
        EXPECT_EQ(Px(image, 2, p.x, 10), p.perspective) << "perspective x " << p.x;
        EXPECT_EQ(Px(image, 3, p.x, 10), p.linear) << "linear x " << p.x;
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, RasterFillSheet, testing::Values(1u, 4u));

} // namespace

} // namespace raster_test
