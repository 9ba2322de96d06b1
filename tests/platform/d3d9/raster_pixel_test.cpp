// Per-pixel pipeline of the software rasteriser: depth, stencil, alpha test,
// blending, colour write mask and fog, each on one pixel.
#include "tests/platform/d3d9/raster_test_util.h"

#include <gtest/gtest.h>

namespace {

// Each test builds a small canvas with known colour, depth and stencil contents, takes a render
// state for it, changes the fields under test, draws, and reads the pixel back. DrawPixel serves
// nearly all of them, covering one pixel at a chosen depth, colour, fog factor and winding, so a
// result depends on the pipeline stage and not on coverage. The state is built from a canvas, so a
// new canvas gets a new state, which also drops earlier settings. Expected values are exact
// integers that include the rounding, so a change of rounding in the rasteriser shows up here.
constexpr uint32_t D24_HALF = 8388608;  // 0.5 in 24 bits, rounded

// Draws a triangle whose only pixel on a 1x1 canvas is (0, 0).
void DrawPixel(RasterCanvas &canvas, const D3d9RasterState &st, float z, uint32_t argb, float fog = 1.0f,
               bool ccw = false) {
    // Pixel centres lie on integer coordinates, so the corner at (0, 0) hits the pixel's centre
    // and the top-left rule keeps it. The other pixels the triangle covers, (1, 0) and (0, 1),
    // fall off the canvas. Equal z at all three corners keeps the depth constant.
    std::vector<D3d9RasterVertex> v = {RasterVertex(0, 0, z, 1, argb), RasterVertex(2, 0, z, 1, argb),
                                       RasterVertex(0, 2, z, 1, argb)};
    for (auto &x : v)
        x.v.fog = fog;
    // The given order is clockwise on the screen, where y runs down; exchanging the last two
    // corners reverses the winding and leaves the covered pixel the same.
    if (ccw)
        std::swap(v[1], v[2]);
    RasterDraw(canvas, st, D3DPT_TRIANGLELIST, v);
}

// One row of the truth table that the depth test and the alpha test share. The incoming value is
// the left operand, so LESS passes when the new value is below the stored depth or the alpha
// reference.
struct CompareCase {
    uint32_t func;
    bool below, equal, above;  // result for a value below, equal to and above the reference
};
const CompareCase COMPARES[] = {
    {D3DCMP_NEVER, false, false, false},       {D3DCMP_LESS, true, false, false},
    {D3DCMP_EQUAL, false, true, false},        {D3DCMP_LESSEQUAL, true, true, false},
    {D3DCMP_GREATER, false, false, true},      {D3DCMP_NOTEQUAL, true, false, true},
    {D3DCMP_GREATEREQUAL, false, true, true},  {D3DCMP_ALWAYS, true, true, true},
};

TEST(D3d9RasterPixel, DepthFunctionsAndWrites) {
    const float Z[3] = {0.25f, 0.5f, 0.75f};
    // The Z values scaled by 16777215 and rounded to nearest: 0.25 gives 4194303.75, stored as
    // 4194304, and 0.75 gives 12582911.25, stored as 12582911.
    const uint32_t ZQ[3] = {4194304, D24_HALF, 12582911};
    for (const CompareCase &c : COMPARES) {
        const bool expected[3] = {c.below, c.equal, c.above};
        for (int k = 0; k < 3; ++k) {
            for (bool write : {false, true}) {
                // A D24S8 word holds depth in the upper 24 bits and stencil in the low 8. The 0x5A
                // pattern is there to show that a depth write leaves the stencil bits alone.
                RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_D24S8, 0, D24_HALF << 8 | 0x5A);
                D3d9RasterState st = RasterState(canvas);
                st.zFunc = c.func;
                st.zWriteEnable = write;
                DrawPixel(canvas, st, Z[k], 0xFF123456);
                EXPECT_EQ(canvas.At(0, 0), expected[k] ? 0xFF123456u : 0u) << c.func << " " << k;
                // A new depth is stored only if the test passes and writes are on. For k = 1 the
                // old and new depths are equal, so only the outer two values can tell a write from
                // no write.
                EXPECT_EQ(canvas.DepthAt(0, 0), expected[k] && write ? ZQ[k] : D24_HALF) << c.func << " " << k;
                EXPECT_EQ(canvas.StencilAt(0, 0), 0x5Au);
            }
        }
    }
    // With z disabled every pixel passes and depth stays.
    RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_D24S8, 0, 0);
    D3d9RasterState st = RasterState(canvas);
    // The stored depth is 0 and the draw comes in at 0.75, which the default comparison would
    // reject, as the 16-bit case below shows. The colour can therefore only appear if the test is
    // skipped.
    st.zEnable = false;
    DrawPixel(canvas, st, 0.75f, 0xFF123456);
    EXPECT_EQ(canvas.At(0, 0), 0xFF123456u);
    EXPECT_EQ(canvas.DepthAt(0, 0), 0u);

    // 16-bit depth.
    RasterCanvas d16(1, 1, D3D9_RASTER_DEPTH_D16);
    st = RasterState(d16);
    DrawPixel(d16, st, 0.5f, 0xFF123456);
    // 0.5 * 65535 is 32767.5, which rounds up to 32768.
    EXPECT_EQ(d16.depth16[0], 32768u);
    DrawPixel(d16, st, 0.75f, 0xFF654321);
    // The second draw is farther away, so the first colour has to survive.
    EXPECT_EQ(d16.At(0, 0), 0xFF123456u);
}

TEST(D3d9RasterPixel, DepthBias) {
    // Constant bias: 0.5 - 0.25 passes LESS against 0.3.
    RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_D24S8, 0, (uint32_t)(0.3 * 16777215) << 8);
    D3d9RasterState st = RasterState(canvas);
    st.zFunc = D3DCMP_LESS;
    DrawPixel(canvas, st, 0.5f, 0xFF000001);
    // The stored depth is 5033164 (0.3 in 24 bits, truncated) and the unbiased 0.5 is 8388608, so
    // LESS fails.
    EXPECT_EQ(canvas.At(0, 0), 0u);
    st.depthBias = -0.25f;
    DrawPixel(canvas, st, 0.5f, 0xFF000001);
    EXPECT_EQ(canvas.At(0, 0), 0xFF000001u);
    // The biased depth is what gets stored, not only what gets compared: 0.25 becomes 4194304.
    EXPECT_EQ(canvas.DepthAt(0, 0), 4194304u);

    // Slope-scaled bias: z rises by 1/16 per pixel along x, so a slope scale
    // of 2 adds 0.125 everywhere.
    RasterCanvas slope(8, 8);
    // Starting from a fresh state also clears the -0.25 bias left from above, which would
    // otherwise shift the slope results.
    st = RasterState(slope);
    st.zFunc = D3DCMP_ALWAYS;
    st.slopeScaleDepthBias = 2.0f;
    RasterDraw(slope, st, D3DPT_TRIANGLELIST,
               {RasterVertex(0, 0, 0.0f), RasterVertex(8, 0, 0.5f), RasterVertex(0, 8, 0.0f)});
    // z is 0 at this corner, so the slope term alone remains: 0.125 * 16777215 is 2097151.875,
    // rounded to 2097152.
    EXPECT_EQ(slope.DepthAt(0, 0), 2097152u);
    // Four pixels along, z is 4/16 = 0.25 and the bias brings it to 0.375. The tolerance of one
    // step allows for rounding in the interpolation.
    EXPECT_NEAR((double)slope.DepthAt(4, 0), 0.375 * 16777215.0, 1.0);
    // Results are clamped to 0..1.
    st.depthBias = 5.0f;
    // The slope scale is still 2, so the corner comes to 0 + 0.125 + 5 before clamping. ALWAYS
    // lets it replace the depth of the previous draw.
    RasterDraw(slope, st, D3DPT_TRIANGLELIST,
               {RasterVertex(0, 0, 0.0f), RasterVertex(8, 0, 0.5f), RasterVertex(0, 8, 0.0f)});
    EXPECT_EQ(slope.DepthAt(0, 0), 0xFFFFFFu);
}

TEST(D3d9RasterPixel, StencilOperations) {
    // The 255 and 0 rows separate the saturating operations, which stop at the ends of the 8-bit
    // range, from INCR and DECR, which wrap around.
    const struct {
        uint32_t op, before, after;
    } OPS[] = {
        {D3DSTENCILOP_KEEP, 5, 5},     {D3DSTENCILOP_ZERO, 5, 0},      {D3DSTENCILOP_REPLACE, 5, 9},
        {D3DSTENCILOP_INCRSAT, 5, 6},  {D3DSTENCILOP_INCRSAT, 255, 255}, {D3DSTENCILOP_DECRSAT, 5, 4},
        {D3DSTENCILOP_DECRSAT, 0, 0},  {D3DSTENCILOP_INVERT, 5, 250},  {D3DSTENCILOP_INCR, 5, 6},
        {D3DSTENCILOP_INCR, 255, 0},   {D3DSTENCILOP_DECR, 5, 4},      {D3DSTENCILOP_DECR, 0, 255},
    };
    for (const auto &c : OPS) {
        RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_D24S8, 0, D24_HALF << 8 | c.before);
        D3d9RasterState st = RasterState(canvas);
        // With the depth test off there is no depth failure, so the pass operation is the one that
        // runs.
        st.zEnable = false;
        st.stencilEnable = true;
        st.stencilRef = 9;
        st.stencil.passOp = c.op;
        DrawPixel(canvas, st, 0.25f, 0xFF000001);
        EXPECT_EQ(canvas.StencilAt(0, 0), c.after) << "op " << c.op << " from " << c.before;
        // Depth shares its word with the stencil value, so this catches a stencil write that
        // spills into the upper 24 bits.
        EXPECT_EQ(canvas.DepthAt(0, 0), D24_HALF);
    }
}

TEST(D3d9RasterPixel, StencilOutcomesMasksAndTwoSides) {
    // fail -> REPLACE (9), depth fail -> ZERO, pass -> INCR, from 5.
    const struct {
        uint32_t func;
        float z;
        uint32_t stencil;
        bool drawn;
    } CASES[] = {
        {D3DCMP_NEVER, 0.25f, 9, false},
        {D3DCMP_ALWAYS, 0.75f, 0, false},
        {D3DCMP_ALWAYS, 0.25f, 6, true},
    };
    for (const auto &c : CASES) {
        RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_D24S8, 0, D24_HALF << 8 | 5);
        D3d9RasterState st = RasterState(canvas);
        st.stencilEnable = true;
        st.stencilRef = 9;
        // The order is compare function, stencil fail, depth fail, pass. The NEVER row uses a
        // depth that would pass, so its 9 comes from the stencil failure alone; the 0.75 row
        // passes the stencil test and then fails against the stored 0.5.
        st.stencil = {c.func, D3DSTENCILOP_REPLACE, D3DSTENCILOP_ZERO, D3DSTENCILOP_INCR};
        DrawPixel(canvas, st, c.z, 0xFF000001);
        EXPECT_EQ(canvas.StencilAt(0, 0), c.stencil) << c.func << " " << c.z;
        EXPECT_EQ(canvas.At(0, 0) != 0, c.drawn);
        EXPECT_EQ(canvas.DepthAt(0, 0), c.drawn ? 4194304u : D24_HALF);
    }

    // The compare reads ref & mask against stencil & mask; writes keep the
    // bits outside the write mask.
    RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_D24S8, 0, D24_HALF << 8 | 0x5A);
    D3d9RasterState st = RasterState(canvas);
    st.zEnable = false;
    st.stencilEnable = true;
    st.stencilRef = 0x1A;
    st.stencilMask = 0x0F;
    st.stencilWriteMask = 0x0F;
    st.stencil = {D3DCMP_EQUAL, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_INVERT};
    DrawPixel(canvas, st, 0.5f, 0xFF000001);
    // Reference 0x1A and stored 0x5A differ, but both are 0x0A under the mask, so EQUAL passes.
    // Inverting 0x5A gives 0xA5, of which only the low 5 is written; the high 5 stays, giving
    // 0x55.
    EXPECT_EQ(canvas.StencilAt(0, 0), 0x55u);
    EXPECT_EQ(canvas.At(0, 0), 0xFF000001u);

    // Two-sided: counter-clockwise triangles take the second set of operations.
    for (bool ccw : {false, true}) {
        for (bool twoSided : {false, true}) {
            RasterCanvas c2(1, 1, D3D9_RASTER_DEPTH_D24S8, 0, D24_HALF << 8 | 5);
            D3d9RasterState s2 = RasterState(c2);
            s2.zEnable = false;
            s2.stencilEnable = true;
            s2.twoSidedStencil = twoSided;
            s2.stencilRef = 9;
            s2.stencil.passOp = D3DSTENCILOP_INCR;
            s2.stencilCcw.passOp = D3DSTENCILOP_REPLACE;
            DrawPixel(c2, s2, 0.5f, 0xFF000001, 1.0f, ccw);
            // Only a counter-clockwise triangle with two-sided mode on replaces the value with the
            // reference 9. The other three combinations increment 5 to 6, so the second set must
            // be ignored while the mode is off.
            EXPECT_EQ(c2.StencilAt(0, 0), ccw && twoSided ? 9u : 6u) << ccw << twoSided;
        }
    }
}

TEST(D3d9RasterPixel, AlphaTest) {
    const uint32_t ALPHAS[3] = {127, 128, 129};
    for (const CompareCase &c : COMPARES) {
        const bool expected[3] = {c.below, c.equal, c.above};
        for (int k = 0; k < 3; ++k) {
            RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_D24S8, 0, 0xFFFFFF05);
            D3d9RasterState st = RasterState(canvas);
            st.alphaTestEnable = true;
            st.alphaFunc = c.func;
            st.alphaRef = 128;
            st.stencilEnable = true;
            // The increment marks whether the pixel reached the stencil stage: 5 becomes 6 only if
            // the alpha test let it through.
            st.stencil.passOp = D3DSTENCILOP_INCR;
            DrawPixel(canvas, st, 0.5f, ALPHAS[k] << 24 | 0x00ABCDEF);
            EXPECT_EQ(canvas.At(0, 0), expected[k] ? (ALPHAS[k] << 24 | 0x00ABCDEF) : 0u) << c.func << " " << k;
            // A pixel the alpha test rejects touches neither depth nor stencil.
            EXPECT_EQ(canvas.StencilAt(0, 0), expected[k] ? 6u : 5u);
            EXPECT_EQ(canvas.DepthAt(0, 0), expected[k] ? D24_HALF : 0xFFFFFFu);
        }
    }
}

TEST(D3d9RasterPixel, BlendFactorsAndOperations) {
    // Source 0x80FF4000 over destination 0x40204080; each channel is
    // round(s * sf / 255) op round(d * df / 255), saturated.
    const struct {
        const char *name;
        uint32_t src, dest, op;
        uint32_t expected;
    } CASES[] = {
        {"one zero", D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x80FF4000},
        {"zero one", D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x40204080},
        {"alpha blend", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x60904040},
        {"modulate", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x20201000},
        {"additive, saturated", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xC0FF8080},
        {"subtract, clamped", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0x40DF0000},
        {"reverse subtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x00000080},
        {"min ignores factors", D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MIN, 0x40204000},
        {"max ignores factors", D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MAX, 0x80FF4080},
        {"blend factor", D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD, 0x40FF4000},
        {"source colour", D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 0x60FF4080},
        {"destination alpha", D3DBLEND_INVDESTALPHA, D3DBLEND_DESTALPHA, D3DBLENDOP_ADD, 0x70C74020},
        {"saturated source alpha", D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xC0A06080},
        {"both inverse source alpha", D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0x608F4040},
    };
    // Worked for "alpha blend", factors 128 and 127: red is 255 * 128 / 255 = 128 plus 32 * 127 /
    // 255 rounded to 16, giving 144 = 0x90; alpha is 64 + 32 = 96 = 0x60. BOTHINVSRCALPHA sets
    // both factors, 127 for the source and 128 for the destination, overriding the ZERO in its
    // row: red is 127 + 16 = 0x8F.
    for (const auto &c : CASES) {
        RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_NONE, 0x40204080);
        D3d9RasterState st = RasterState(canvas);
        st.blendEnable = true;
        st.srcBlend = c.src;
        st.destBlend = c.dest;
        st.blendOp = c.op;
        st.blendFactor = 0x00FF00FF;
        DrawPixel(canvas, st, 0.5f, 0x80FF4000);
        EXPECT_EQ(canvas.At(0, 0), c.expected) << c.name;
    }
    // Separate alpha: colour from the source, alpha kept from the destination.
    RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_NONE, 0x40204080);
    D3d9RasterState st = RasterState(canvas);
    st.blendEnable = true;
    st.separateAlphaBlend = true;
    st.srcBlendAlpha = D3DBLEND_ZERO;
    st.destBlendAlpha = D3DBLEND_ONE;
    DrawPixel(canvas, st, 0.5f, 0x80FF4000);
    // The colour factors are left at their defaults, which pass the source through. Without the
    // separate factors, alpha would be the source's 0x80 instead of the kept 0x40.
    EXPECT_EQ(canvas.At(0, 0), 0x40FF4000u);
}

TEST(D3d9RasterPixel, TargetsWithoutAlphaBlendWithDestinationAlphaOne) {
    // An X8R8G8B8 target's unused byte may hold anything (here 0x20); its
    // destination alpha is 1 all the same, so DESTALPHA keeps the colour,
    // INVDESTALPHA drops it and SRCALPHASAT is min(As, 0) = 0.
    const struct {
        uint32_t src, dest, expected;
    } CASES[] = {
        {D3DBLEND_ZERO, D3DBLEND_DESTALPHA, 0x00204080},
        {D3DBLEND_ZERO, D3DBLEND_INVDESTALPHA, 0x00000000},
        {D3DBLEND_SRCALPHASAT, D3DBLEND_ONE, 0x00204080},
    };
    for (const auto &c : CASES) {
        RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_NONE, 0x20204080);
        D3d9RasterState st = RasterState(canvas);
        st.blendEnable = true;
        st.srcBlend = c.src;
        st.destBlend = c.dest;
        // Leaves out the alpha bit, so the unused byte is not written.
        st.colorWriteMask = 0x7;
        D3d9RasterTarget t = canvas.Target();
        // The flag belongs to the target description, not the render state, so the test changes
        // its own copy and calls D3d9RasterDraw directly instead of going through DrawPixel. If
        // the 0x20 byte were read as alpha, the DESTALPHA row would give 0x040810 instead of
        // 0x204080.
        t.colorNoAlpha = true;
        std::vector<D3d9RasterVertex> v = {RasterVertex(0, 0, 0.5f, 1, 0x80FF4000),
                                           RasterVertex(2, 0, 0.5f, 1, 0x80FF4000),
                                           RasterVertex(0, 2, 0.5f, 1, 0x80FF4000)};
        D3d9RasterDraw(st, t, D3DPT_TRIANGLELIST, 1, true, v.data(), 3, nullptr, 0, nullptr);
        EXPECT_EQ(canvas.At(0, 0) & 0xFFFFFF, c.expected) << c.src << " " << c.dest;
    }
}

TEST(D3d9RasterPixel, ColourWriteMask) {
    // Mask bit 1 is red, 2 green, 4 blue and 8 alpha, which is not the byte order of the ARGB
    // value: 0x1 | 0x4 takes BB and DD from the source and keeps 11 and 33.
    const struct {
        uint32_t mask, expected;
    } CASES[] = {
        {0xF, 0xAABBCCDD}, {0x1 | 0x4, 0x11BB33DD}, {0x8, 0xAA223344}, {0x2, 0x1122CC44}, {0x0, 0x11223344},
    };
    for (const auto &c : CASES) {
        RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_NONE, 0x11223344);
        D3d9RasterState st = RasterState(canvas);
        st.colorWriteMask = c.mask;
        DrawPixel(canvas, st, 0.5f, 0xAABBCCDD);
        EXPECT_EQ(canvas.At(0, 0), c.expected) << c.mask;
    }
}

TEST(D3d9RasterPixel, FogBlendsTowardsTheFogColour) {
    // colour = (c * f + fog * (255 - f) + 127) / 255 with f = round(factor * 255);
    // alpha stays. Fog applies before blending.
    const struct {
        bool enabled;
        float factor;
        uint32_t expected;
    } CASES[] = {
        {true, 0.25f, 0xFF3219BF},
        {true, 1.0f, 0xFFC86400},
        {true, 0.0f, 0xFF0000FF},
        {false, 0.25f, 0xFFC86400},
    };
    // For factor 0.25, f is 64: red is (200 * 64 + 127) / 255 = 50 = 0x32, and blue is (255 * 191
    // + 127) / 255 = 191 = 0xBF, both truncated. The fog colour's top byte is 0, so an alpha of FF
    // shows that fog leaves alpha out.
    for (const auto &c : CASES) {
        RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_NONE);
        D3d9RasterState st = RasterState(canvas);
        st.fogEnable = c.enabled;
        st.fogColor = 0x000000FF;
        DrawPixel(canvas, st, 0.5f, 0xFFC86400, c.factor);
        EXPECT_EQ(canvas.At(0, 0), c.expected) << c.enabled << " " << c.factor;
    }
    // Fog before blending: a fully fogged half-transparent pixel blends the fog colour.
    RasterCanvas canvas(1, 1, D3D9_RASTER_DEPTH_NONE, 0xFF000000);
    D3d9RasterState st = RasterState(canvas);
    st.fogEnable = true;
    st.fogColor = 0x00FFFFFF;
    st.blendEnable = true;
    st.srcBlend = D3DBLEND_SRCALPHA;
    st.destBlend = D3DBLEND_INVSRCALPHA;
    DrawPixel(canvas, st, 0.5f, 0x80000000, 0.0f);
    // Fog turns the black source white and keeps its alpha of 0x80; blending over black then gives
    // 128 = 0x80 per colour channel, and alpha 64 + 127 = 191 = 0xBF. Fog applied after blending
    // would give full white instead.
    EXPECT_EQ(canvas.At(0, 0), 0xBF808080u);
}

}  // namespace
