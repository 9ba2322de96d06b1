/*
 * Runs the software texture sampler on tiny in-memory textures and compares the colours with
 * values worked out by hand. The red channel tells texels and mip levels apart, so the sampled red
 * shows which texel or level was read and with what weight. Most tests fill a D3d9SampleView
 * directly and call the sampling functions with a state from States; one builds views from
 * textures created through the resource code. A view points at texels it does not hold, so the
 * texels must live as long as the view is sampled. The last test compares the four-point lookup
 * with the single-point one, bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/d3d9/d3d9_resource.h"
#include "platform/d3d9/d3d9_sampler.h"

namespace {

// ARGB texel with the given red and alpha, other channels 0.
constexpr uint32_t Red(uint32_t r, uint32_t a = 255) { return a << 24 | r << 16; }

// The view's level pointers lead into texels of the same object, so a copied Chain would still
// sample the original's texels. Tests therefore fill one in place through MakeChain.
struct Chain {
    D3d9SampleView view;
    uint32_t texels[D3D9_SAMPLE_MAX_LEVELS][64];
};

// A 2D chain: level l is (size >> l) square, every texel of level l red = reds[l],
// unless level 0 texels are given.
void MakeChain(Chain *c, uint32_t size, uint32_t levels, const uint32_t *reds, const uint32_t *level0 = nullptr) {
    // Clears the fields the loop below does not set, such as lod and signedUV, so the chain starts
    // at level 0 with unsigned channels.
    std::memset(c, 0, sizeof(*c));
    c->view.faces = 1;
    c->view.levels = levels;
    for (uint32_t l = 0; l < levels; ++l) {
        // The side halves at each level: size 4 with 3 levels gives 4, 2 and 1. A further level
        // would have side 0, and a size above 8 would overrun the 64 texels kept for a level.
        uint32_t n = size >> l;
        for (uint32_t i = 0; i < n * n; ++i)
            c->texels[l][i] = (l == 0 && level0) ? level0[i] : Red(reds[l]);
        // The third number is the row stride in texels, equal to the width here because the rows
        // are packed.
        c->view.level[0][l] = {n, n, n, c->texels[l]};
    }
}

// Brings a channel from 0..1 back to the byte scale of Red(), so expected values can be written as
// texel bytes.
float Red255(const float c[4]) { return c[0] * 255.0f; }

// Both axes share one address mode. Fields not assigned here, such as the LOD bias and the maximum
// mip level, keep what D3d9SamplerStateInit gives them. The border red of 77 occurs in no test
// texel, so a border read cannot be mistaken for a texel.
D3d9SamplerState States(uint32_t address, uint32_t mag, uint32_t min, uint32_t mip) {
    D3d9SamplerState s;
    D3d9SamplerStateInit(&s);
    s.addressU = s.addressV = address;
    s.magFilter = mag;
    s.minFilter = min;
    s.mipFilter = mip;
    s.borderColor = Red(77);
    return s;
}

// 2x2: red 0 | 100 on the top row, 200 | 40 below.
const uint32_t QUAD[4] = {Red(0), Red(100), Red(200), Red(40)};

// A coordinate times the width of 2 gives the texel position, and linear filtering first takes off
// half a texel. So u 0.375 becomes 0.75 - 0.5 = 0.25, a quarter of the way from red 0 to 100,
// which is 25. With border addressing u 0 becomes -0.5, half border and half texel 0: 77 / 2 =
// 38.5.
TEST(Sampler, PointAndLinearAddressing) {
    Chain c;
    const uint32_t reds[1] = {0};
    MakeChain(&c, 2, 1, reds, QUAD);
    struct Case {
        uint32_t address, filter;
        float u, v;
        float red;
    } cases[] = {
        {D3DTADDRESS_WRAP, D3DTEXF_POINT, 0.25f, 0.25f, 0},
        {D3DTADDRESS_WRAP, D3DTEXF_POINT, 0.75f, 0.25f, 100},
        {D3DTADDRESS_WRAP, D3DTEXF_POINT, 0.25f, 0.75f, 200},
        {D3DTADDRESS_WRAP, D3DTEXF_POINT, 0.5f, 0.5f, 40},  // the texel whose corner it is
        {D3DTADDRESS_WRAP, D3DTEXF_POINT, 1.25f, 0.25f, 0},
        {D3DTADDRESS_WRAP, D3DTEXF_POINT, -0.25f, 0.25f, 100},
        {D3DTADDRESS_CLAMP, D3DTEXF_POINT, 1.25f, 0.25f, 100},
        {D3DTADDRESS_CLAMP, D3DTEXF_POINT, -3.0f, 0.25f, 0},
        {D3DTADDRESS_MIRROR, D3DTEXF_POINT, 1.25f, 0.25f, 100},
        {D3DTADDRESS_MIRROR, D3DTEXF_POINT, 1.75f, 0.25f, 0},
        {D3DTADDRESS_MIRROR, D3DTEXF_POINT, -0.25f, 0.25f, 0},
        {D3DTADDRESS_BORDER, D3DTEXF_POINT, -0.25f, 0.25f, 77},
        {D3DTADDRESS_BORDER, D3DTEXF_POINT, 0.75f, 0.25f, 100},
        {D3DTADDRESS_MIRRORONCE, D3DTEXF_POINT, -0.25f, 0.25f, 0},
        {D3DTADDRESS_MIRRORONCE, D3DTEXF_POINT, -0.75f, 0.25f, 100},
        {D3DTADDRESS_MIRRORONCE, D3DTEXF_POINT, 5.0f, 0.25f, 100},
        // Linear: texel centres are exact, the middle averages all four.
        {D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0.25f, 0.25f, 0},
        {D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0.75f, 0.75f, 40},
        {D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0.5f, 0.5f, 85},
        {D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0.5f, 0.25f, 50},
        {D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0.375f, 0.25f, 25},
        // At the edge wrap blends with the opposite texel, clamp does not.
        {D3DTADDRESS_WRAP, D3DTEXF_LINEAR, 0.0f, 0.25f, 50},
        {D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 0.0f, 0.25f, 0},
        {D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, 1.0f, 0.25f, 100},
        {D3DTADDRESS_BORDER, D3DTEXF_LINEAR, 0.0f, 0.25f, 38.5f},
        {D3DTADDRESS_WRAP, D3DTEXF_ANISOTROPIC, 0.5f, 0.5f, 85},
    };
    for (const Case &k : cases) {
        // The same filter serves magnification and minification, so these cases do not depend on
        // which of the two the footprint selects.
        D3d9SamplerState s = States(k.address, k.filter, k.filter, D3DTEXF_NONE);
        float out[4];
        // Steps of 0.5 across a texture 2 texels wide are one texel per pixel, a level of detail
        // of 0.
        D3d9Sample2D(c.view, s, k.u, k.v, 0.5f, 0, 0, 0.5f, out);
        EXPECT_NEAR(Red255(out), k.red, 1e-3) << "address " << k.address << " filter " << k.filter << " u " << k.u
                                               << " v " << k.v;
        // The four texels and the border are all opaque, so alpha must stay 1 in every address
        // mode. Blending in a transparent or unset texel would lower it.
        EXPECT_NEAR(out[3], 1.0f, 1e-6);
    }
}

// The level of detail is log2 of the longer footprint in texels plus the bias. Point mip filtering
// rounds it and linear blends the two nearest levels: 2.828 texels give 1.5, halfway between reds
// 20 and 30, so 25. The larger of maxMip and lod is the finest level allowed, and the last level
// of the chain is the coarsest.
TEST(Sampler, MipSelection) {
    Chain c;
    const uint32_t reds[3] = {10, 20, 30};
    MakeChain(&c, 4, 3, reds);
    struct Case {
        uint32_t mip;
        float dudx, dvdy;  // in texels of level 0
        float bias;
        uint32_t maxMip, lod;
        float red;
    } cases[] = {
        {D3DTEXF_POINT, 1, 1, 0, 0, 0, 10},
        {D3DTEXF_POINT, 2, 1, 0, 0, 0, 20},
        {D3DTEXF_POINT, 1, 4, 0, 0, 0, 30},      // the longer footprint decides
        {D3DTEXF_POINT, 64, 1, 0, 0, 0, 30},     // clamped to the last level
        {D3DTEXF_POINT, 1.3f, 1, 0, 0, 0, 10},   // lod 0.38 rounds to 0
        {D3DTEXF_POINT, 1.5f, 1, 0, 0, 0, 20},   // lod 0.58 rounds to 1
        {D3DTEXF_POINT, 1, 1, 1.0f, 0, 0, 20},   // bias
        {D3DTEXF_POINT, 4, 1, -1.0f, 0, 0, 20},
        {D3DTEXF_POINT, 2, 1, -1.0f, 0, 0, 10},  // biased to magnification
        {D3DTEXF_POINT, 1.3f, 1, 0, 1, 0, 20},   // MAXMIPLEVEL
        {D3DTEXF_POINT, 1, 1, 0, 1, 2, 30},      // SetLOD above MAXMIPLEVEL
        {D3DTEXF_POINT, 1, 1, 0, 9, 0, 30},      // beyond the chain: the last level
        {D3DTEXF_NONE, 4, 4, 0, 0, 0, 10},
        {D3DTEXF_NONE, 4, 4, 0, 1, 0, 20},
        {D3DTEXF_LINEAR, 2.8284271f, 1, 0, 0, 0, 25},  // lod 1.5
        {D3DTEXF_LINEAR, 1.4142135f, 1, 0, 0, 0, 15},  // lod 0.5
        {D3DTEXF_LINEAR, 1.4142135f, 1, 0, 1, 0, 20},  // lod 0.5 below the base level
        {D3DTEXF_LINEAR, 8, 8, 0, 0, 0, 30},
        {D3DTEXF_LINEAR, 0, 0, 0, 0, 0, 10},           // no footprint: magnify
    };
    for (const Case &k : cases) {
        D3d9SamplerState s = States(D3DTADDRESS_WRAP, D3DTEXF_POINT, D3DTEXF_POINT, k.mip);
        s.mipLodBias = k.bias;
        s.maxMipLevel = k.maxMip;
        // The view is reused by all cases, so its lod is set each time. The last case leaves it at
        // 0 for the check after the loop.
        c.view.lod = k.lod;
        float out[4];
        // The table counts in texels of level 0, which is 4 wide, while the sampler takes steps in
        // texture coordinates: 2 texels become 0.5.
        D3d9Sample2D(c.view, s, 0.3f, 0.6f, k.dudx / 4, 0, 0, k.dvdy / 4, out);
        EXPECT_NEAR(Red255(out), k.red, 1e-3) << "mip " << k.mip << " dudx " << k.dudx << " dvdy " << k.dvdy
                                               << " bias " << k.bias << " max " << k.maxMip << " lod " << k.lod;
    }
    D3d9SamplerState s = States(D3DTADDRESS_WRAP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT);
    // One footprint vector is 0.5 * 4 = 2 texels long and the other 0.25 * 4 = 1. The longer one
    // decides, and log2(2) is 1.
    EXPECT_FLOAT_EQ(D3d9SampleLod(c.view, s, 0, 0.5f, 0.25f, 0), 1.0f);
}

// A step of 0.25 covers half a texel, which magnifies, so linear filtering averages all four
// texels to 85. A step of 2 covers 4 texels, which minifies, so point filtering returns the texel
// at the centre corner, 40.
TEST(Sampler, MagnifyAndMinifyFilters) {
    Chain c;
    const uint32_t reds[1] = {0};
    MakeChain(&c, 2, 1, reds, QUAD);
    float out[4];
    // Linear magnification, point minification: the footprint picks.
    D3d9SamplerState s = States(D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_NONE);
    D3d9Sample2D(c.view, s, 0.5f, 0.5f, 0.25f, 0, 0, 0.25f, out);
    EXPECT_NEAR(Red255(out), 85, 1e-3);
    D3d9Sample2D(c.view, s, 0.5f, 0.5f, 2.0f, 0, 0, 2.0f, out);
    EXPECT_NEAR(Red255(out), 40, 1e-3);
}

// The bad values go into the coordinates and the derivatives alike, so both the texel addressing
// and the choice of mip level must cope with them.
TEST(Sampler, HostileCoordinatesStayInside) {
    Chain c;
    const uint32_t reds[3] = {10, 20, 30};
    MakeChain(&c, 4, 3, reds);
    const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
    for (uint32_t address : {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}) {
        D3d9SamplerState s = States(address, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR);
        for (float f : bad) {
            float out[4];
            D3d9Sample2D(c.view, s, f, f, f, f, f, f, out);
            // A NaN result fails too, since each comparison with NaN is false.
            for (float x : out)
                EXPECT_TRUE(x >= 0.0f && x <= 1.0f) << address << " " << f;
        }
    }
}

// The largest component picks the face, and the other two are divided by its size and mapped from
// -1..1 to 0..1. For (1, 0.5, 0.25) on +X, s = (1 - 0.25) / 2 = 0.375 and t = (1 - 0.5) / 2 =
// 0.25. A zero or NaN direction has no largest component and gives the centre of +X.
TEST(Sampler, CubeFaceSelection) {
    struct Case {
        float dir[3];
        uint32_t face;
        float s, t;
    } cases[] = {
        {{1, 0.5f, 0.25f}, D3DCUBEMAP_FACE_POSITIVE_X, 0.375f, 0.25f},
        {{-1, 0.5f, 0.25f}, D3DCUBEMAP_FACE_NEGATIVE_X, 0.625f, 0.25f},
        {{0.5f, 2, 0.25f}, D3DCUBEMAP_FACE_POSITIVE_Y, 0.625f, 0.5625f},
        {{0.5f, -2, 0.25f}, D3DCUBEMAP_FACE_NEGATIVE_Y, 0.625f, 0.4375f},
        {{0.5f, 0.25f, 1}, D3DCUBEMAP_FACE_POSITIVE_Z, 0.75f, 0.375f},
        {{0.5f, 0.25f, -1}, D3DCUBEMAP_FACE_NEGATIVE_Z, 0.25f, 0.375f},
        {{1, 1, 1}, D3DCUBEMAP_FACE_POSITIVE_X, 0.0f, 0.0f},  // ties go to x
        {{0, -1, 1}, D3DCUBEMAP_FACE_NEGATIVE_Y, 0.5f, 0.0f}, // then y
        {{0, 0, 0}, D3DCUBEMAP_FACE_POSITIVE_X, 0.5f, 0.5f},
        {{NAN, NAN, NAN}, D3DCUBEMAP_FACE_POSITIVE_X, 0.5f, 0.5f},
    };
    for (const Case &k : cases) {
        float s, t;
        EXPECT_EQ(D3d9CubeFace(k.dir, &s, &t), k.face) << k.dir[0] << " " << k.dir[1] << " " << k.dir[2];
        EXPECT_FLOAT_EQ(s, k.s);
        EXPECT_FLOAT_EQ(t, k.t);
    }
}

TEST(Sampler, CubeSamplesItsFace) {
    D3d9SampleView view;
    std::memset(&view, 0, sizeof(view));
    view.faces = 6;
    view.levels = 1;
    // 2x2 faces; face f has red 10 * (f + 1) with its top-left texel at +5.
    uint32_t texels[6][4];
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t i = 0; i < 4; ++i)
            texels[f][i] = Red(10 * (f + 1) + (i == 0 ? 5 : 0));
        view.level[f][0] = {2, 2, 2, texels[f]};
    }
    D3d9SamplerState s = States(D3DTADDRESS_WRAP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    const float zero[3] = {0, 0, 0};
    float out[4];
    // This lands on face 3 at s 0.55, t 0.45, the top-right texel, so the red is 10 * 4 = 40
    // without the extra 5.
    const float negY[3] = {0.1f, -1, 0.1f};
    D3d9SampleCube(view, s, negY, zero, zero, out);
    EXPECT_NEAR(Red255(out), 40, 1e-3);
    const float posXCorner[3] = {1, 0.5f, 0.5f};  // s = 0.25, t = 0.25: top-left
    D3d9SampleCube(view, s, posXCorner, zero, zero, out);
    EXPECT_NEAR(Red255(out), 15, 1e-3);
    // Linear at the face edge clamps within the face instead of wrapping.
    s.magFilter = s.minFilter = D3DTEXF_LINEAR;
    const float edge[3] = {1, -1, 1};  // +X: s = 0, t = 1 -> the corner texel only
    // The state still asks for wrap. Wrapping here would mix in the top-left texel of 15 and give
    // 11.25 instead of 10.
    D3d9SampleCube(view, s, edge, zero, zero, out);
    EXPECT_NEAR(Red255(out), 10, 1e-3);
}

// With the projected flag the last counted component divides those before it and itself stays:
// COUNT3 turns (2, 4, 8) into (0.25, 0.5, 8). Without a count the divisor is the fourth component.
// A divisor of 0 leaves the coordinates as they were.
TEST(Sampler, ProjectedCoordinates) {
    struct Case {
        uint32_t flags;
        float in[4], out[4];
    } cases[] = {
        {D3DTTFF_DISABLE, {2, 4, 6, 2}, {2, 4, 6, 2}},
        {D3DTTFF_COUNT4, {2, 4, 6, 2}, {2, 4, 6, 2}},
        {D3DTTFF_PROJECTED, {2, 4, 6, 2}, {1, 2, 3, 2}},
        {D3DTTFF_PROJECTED | D3DTTFF_COUNT4, {2, 4, 6, 2}, {1, 2, 3, 2}},
        {D3DTTFF_PROJECTED | D3DTTFF_COUNT3, {2, 4, 8, 3}, {0.25f, 0.5f, 8, 3}},
        {D3DTTFF_PROJECTED | D3DTTFF_COUNT2, {2, 4, 8, 3}, {0.5f, 4, 8, 3}},
        {D3DTTFF_PROJECTED, {2, 4, 6, 0}, {2, 4, 6, 0}},
    };
    for (const Case &k : cases) {
        // D3d9SampleProject writes its result over its input, hence the copy.
        float c[4] = {k.in[0], k.in[1], k.in[2], k.in[3]};
        D3d9SampleProject(k.flags, c);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(c[i], k.out[i]) << "flags " << k.flags << " component " << i;
    }
}

TEST(Sampler, StatesFromDeviceValues) {
    DWORD values[D3D9_SAMPLER_STATE_COUNT] = {};
    values[D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
    values[D3DSAMP_ADDRESSV] = D3DTADDRESS_MIRROR;
    values[D3DSAMP_MINFILTER] = D3DTEXF_ANISOTROPIC;
    values[D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
    float bias = -0.5f;
    // The device stores this state as the bits of a float inside a DWORD. A plain assignment would
    // convert the number and lose the -0.5.
    std::memcpy(&values[D3DSAMP_MIPMAPLODBIAS], &bias, 4);
    values[D3DSAMP_MAXMIPLEVEL] = 3;
    D3d9SamplerState s;
    D3d9SamplerStateFromValues(&s, values);
    EXPECT_EQ(s.addressU, (uint32_t)D3DTADDRESS_CLAMP);
    EXPECT_EQ(s.addressV, (uint32_t)D3DTADDRESS_MIRROR);
    EXPECT_EQ(s.minFilter, (uint32_t)D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(s.mipFilter, (uint32_t)D3DTEXF_LINEAR);
    EXPECT_FLOAT_EQ(s.mipLodBias, -0.5f);
    EXPECT_EQ(s.maxMipLevel, 3u);
}

// Views of real textures of the device: decoded levels, SetLOD, V8U8, cubes.
TEST(Sampler, ViewsOfDeviceTextures) {
    // No real device stands behind this pointer. Its address serves as a key, so nothing may read
    // through it.
    int deviceKey = 0;
    D3d9Device *device = reinterpret_cast<D3d9Device *>(&deviceKey);
    IDirect3DTexture9 *texture = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateTexture(device, 2, 2, 2, 0, D3DFMT_L8, D3DPOOL_MANAGED, &texture));
    for (UINT level = 0; level < 2; ++level) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(D3D_OK, texture->LockRect(level, &locked, nullptr, 0));
        u32 n = 2 >> level;
        // Rows are placed by Pitch, which may exceed their width. L8 holds one byte per texel, so
        // n texels are n bytes.
        for (u32 y = 0; y < n; ++y)
            std::memset((u8 *)locked.pBits + y * locked.Pitch, level ? 0x90 : 0x30, n);
        ASSERT_EQ(D3D_OK, texture->UnlockRect(level));
    }
    D3d9SampleView view;
    ASSERT_TRUE(D3d9SampleViewFromTexture(texture, &view));
    EXPECT_EQ(view.faces, 1u);
    EXPECT_EQ(view.levels, 2u);
    EXPECT_FALSE(view.signedUV);
    D3d9SamplerState s = States(D3DTADDRESS_WRAP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT);
    float out[4];
    D3d9Sample2D(view, s, 0.25f, 0.25f, 0.5f, 0, 0, 0.5f, out);
    EXPECT_NEAR(out[1] * 255, 0x30, 1e-3);
    // The footprint stays one texel, which alone would pick level 0. The view built again after
    // SetLOD(1) must start at level 1 and return 0x90.
    texture->SetLOD(1);
    ASSERT_TRUE(D3d9SampleViewFromTexture(texture, &view));
    D3d9Sample2D(view, s, 0.25f, 0.25f, 0.5f, 0, 0, 0.5f, out);
    EXPECT_NEAR(out[1] * 255, 0x90, 1e-3);
    texture->Release();

    IDirect3DTexture9 *bump = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateTexture(device, 1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &bump));
    ASSERT_TRUE(D3d9SampleViewFromTexture(bump, &view));
    EXPECT_TRUE(view.signedUV);
    bump->Release();

    IDirect3DCubeTexture9 *cube = nullptr;
    ASSERT_EQ(D3D_OK, D3d9CreateCubeTexture(device, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube));
    ASSERT_TRUE(D3d9SampleViewFromTexture(cube, &view));
    EXPECT_EQ(view.faces, 6u);
    EXPECT_EQ(view.level[5][0].width, 2u);
    cube->Release();

    EXPECT_FALSE(D3d9SampleViewFromTexture(nullptr, &view));
    // Comes after the last Release, while the key's address is still in scope.
    D3d9ResourceForgetDevice(device);
}

} // namespace

namespace {

// The four-point sampling of a quad reads exactly what sampling each point
// alone reads, on its fast path (one level, wrap, power-of-two sides) and
// off it, also for coordinates far outside the texture or not finite.
TEST(Sampler, QuadSamplesMatchSinglePoints) {
    uint32_t texels[8 * 4];
    uint32_t seed = 5;
    for (uint32_t &t : texels)
        t = seed = seed * 1664525u + 1013904223u;
    D3d9SampleView view;
    std::memset(&view, 0, sizeof(view));
    view.faces = 1;
    view.levels = 1;
    const float coords[] = {0.0f,  0.3f,   -0.7f, 1.0f,     2.49f,  -3.125f,        1e9f,
                            -1e9f, 1e-30f, 0.5f,  INFINITY, -INFINITY, std::nanf("")};
    const size_t n = sizeof(coords) / sizeof(coords[0]);
    for (uint32_t width : {8u, 6u}) { // 6: off the power-of-two path
        // The stride stays 8 at width 6, so the last two texels of each row are outside the
        // texture and the lookup must step rows by the stride, not the width.
        view.level[0][0] = {width, 4, 8, texels};
        for (uint32_t address : {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}) {
            for (uint32_t filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
                D3d9SamplerState state = States(address, filter, filter, D3DTEXF_NONE);
                D3d9SampleLookup lookup;
                // One resolved lookup feeds both the quad and the single calls, so a mismatch can
                // come only from their addressing or filtering.
                D3d9SampleResolve(view, state, 0, 0.0f, &lookup);
                for (size_t i = 0; i < n; ++i) {
                    // The offsets give the four points different coordinates, and as i runs
                    // through the list each point meets every value, ordinary ones next to
                    // infinite ones and NaN.
                    const float u[4] = {coords[i], coords[(i + 3) % n], coords[(i + 5) % n], coords[(i + 7) % n]};
                    const float v[4] = {coords[(i + 1) % n], coords[(i + 2) % n], coords[(i + 11) % n], coords[i]};
                    for (uint32_t mask : {0xFu, 0x5u}) {
                        float quad[4][4];
                        // Fills the result with a huge float pattern, so a covered point that is
                        // never written cannot pass for a colour.
                        std::memset(quad, 0x7F, sizeof(quad));
                        D3d9SampleResolvedQuad(lookup, state, u, v, mask, quad);
                        for (uint32_t p = 0; p < 4; ++p) {
                            if (!(mask & (1u << p)))
                                continue;
                            float one[4];
                            D3d9SampleResolved(lookup, state, u[p], v[p], one);
                            // Compares bits rather than values, so even a difference in the last
                            // place or in the sign of zero fails.
                            EXPECT_EQ(std::memcmp(one, quad[p], sizeof(one)), 0)
                                << "width " << width << " address " << address << " filter " << filter << " point "
                                << u[p] << "," << v[p];
                        }
                    }
                }
            }
        }
    }
}

} // namespace
