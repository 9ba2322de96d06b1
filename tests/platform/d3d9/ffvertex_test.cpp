/*
 * Checks the fixed-function vertex stage of the Direct3D 9 layer: given a render state and raw
 * vertex bytes, it compares position, colours, fog and texture coordinates with values worked out
 * by hand. The usual path is to change the state in a Fixture, pack one vertex with VertexBytes,
 * call Process and compare the result through ExpectNear4. Process builds a new pipeline from the
 * state on each call, so a test can alter one setting and run the same vertex again. Settings
 * carry over between such calls, so the order of the steps inside a test matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/d3d9/d3d9_ffvertex.h"

namespace {

// Fills the matrix row by row: value i goes to row i / 4, column i % 4, so value 12 lands at
// m[3][0]. Pass exactly 16 values; the matrix isn't cleared first, and the index isn't checked.
D3DMATRIX Matrix(std::initializer_list<float> rows) {
    D3DMATRIX m;
    int i = 0;
    for (float f : rows)
        m.m[i / 4][i % 4] = f, ++i;
    return m;
}

// Vertices are row vectors multiplied from the left, so the offsets sit in the last row.
D3DMATRIX Translate(float x, float y, float z) {
    return Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
}

D3DCOLORVALUE Cv(float r, float g, float b, float a = 1.0f) {
    return {r, g, b, a};
}

// Vertex bytes built field by field.
struct VertexBytes {
    std::vector<uint8_t> b;
    VertexBytes &F(std::initializer_list<float> fs) {
        for (float f : fs)
            Put(&f);
        return *this;
    }
    VertexBytes &U(uint32_t u) {
        Put(&u);
        return *this;
    }
    // Appends one 4-byte field in the machine's own byte order. The resize comes first because it
    // may move the storage; data() is read only afterwards.
    void Put(const void *field) {
        b.resize(b.size() + 4);
        std::memcpy(b.data() + b.size() - 4, field, 4);
    }
};

struct Fixture {
    D3d9FfState st;
    Fixture() { D3d9FfStateInit(&st); }
    // Runs a single vertex and uses its byte count as the stride. Rebuilding the pipeline here is
    // what makes edits to st, or to a light returned by AddLight, take effect on the next call.
    D3d9RasterVertex Process(uint32_t fvf, const VertexBytes &v) {
        D3d9FfPipeline pipe;
        D3d9FfPipelineBuild(st, &pipe);
        D3d9RasterVertex out;
        // Catches a hand-packed vertex that doesn't match its format before the numbers are
        // compared. The checks are EXPECT because gtest's ASSERT macros can't be used in a
        // function that returns a value.
        EXPECT_EQ(v.b.size(), D3d9FfVertexSize(fvf));
        EXPECT_TRUE(D3d9FfProcess(pipe, fvf, v.b.data(), uint32_t(v.b.size()), 1, &out));
        return out;
    }
    // Appends a light to the state and returns a reference to it, so the caller fills in the rest
    // in place. The defaults give a constant attenuation of 1, meaning no loss with distance, and
    // a range that covers the short distances used here.
    D3DLIGHT9 &AddLight(uint32_t type) {
        D3DLIGHT9 &l = st.lights[st.lightCount++];
        // Clears the slot so that colours and attenuation terms a test doesn't set contribute
        // nothing. It must precede the defaults below, which it would otherwise wipe.
        std::memset(&l, 0, sizeof(l));
        l.Type = D3DLIGHTTYPE(type);
        l.Range = 1000.0f;
        l.Attenuation0 = 1.0f;
        return l;
    }
};

// Compares as many floats as want holds, so got must have at least that many. An eps of 0 demands
// exact equality; tests pass it where the arithmetic should introduce no rounding difference.
void ExpectNear4(const float *got, std::initializer_list<float> want, const char *what,
                 float eps = 1e-5f) {
    int i = 0;
    for (float w : want) {
        EXPECT_NEAR(got[i], w, eps) << what << " [" << i << "]";
        ++i;
    }
}

TEST(FfVertex, VertexSizesAndUnreadableFormats) {
    struct SCase {
        uint32_t fvf;
        uint32_t size;
    };
    // Sizes are sums of the fields: XYZRHW is 16 bytes, a diffuse colour 4 and a default texture
    // set two floats, giving 16 + 4 + 8 = 28. With LASTBETA_UBYTE4 the last weight is replaced by
    // packed indices of the same 4 bytes, so XYZB2 with a normal is 12 + 8 + 12 = 32. An expected
    // size of 0 means the format is refused.
    const SCase cases[] = {
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, 40},
        {D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL, 32},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_PSIZE, 24},
        {D3DFVF_XYZ | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE1(1) |
             D3DFVF_TEXCOORDSIZE4(2),
         12 + 12 + 4 + 16},
        {D3DFVF_XYZW, 16},
        {0, 0},
        {D3DFVF_NORMAL, 0},
        {D3DFVF_XYZ | 0x900, 0},
        {D3DFVF_XYZ | D3DFVF_LASTBETA_UBYTE4, 0},
        {D3DFVF_XYZB1 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR, 0},
    };
    for (const SCase &sc : cases)
        EXPECT_EQ(sc.size, D3d9FfVertexSize(sc.fvf)) << std::hex << sc.fvf;
    D3d9FfState st;
    D3d9FfStateInit(&st);
    D3d9FfPipeline pipe;
    D3d9FfPipelineBuild(st, &pipe);
    float v[4] = {};
    D3d9RasterVertex out;
    // A stride of 8 can't hold the 12-byte position, so the call must fail, as must a format with
    // no position. A count of 0 succeeds even with a null output pointer.
    EXPECT_FALSE(D3d9FfProcess(pipe, D3DFVF_XYZ, v, 8, 1, &out));
    EXPECT_FALSE(D3d9FfProcess(pipe, 0, v, 16, 1, &out));
    EXPECT_TRUE(D3d9FfProcess(pipe, D3DFVF_XYZ, v, 16, 0, nullptr));
}

TEST(FfVertex, TransformsThroughWorldViewProjection) {
    Fixture f;
    // With lighting off the vertex colour reaches the output directly, which lets the test check
    // the unpacking of the colour.
    f.st.lighting = false;
    f.st.world[0] = Translate(1, 2, 3);
    f.st.view = Matrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1});
    // A perspective projection: w = z, z' = z - 1.
    f.st.projection = Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0});
    D3d9RasterVertex o = f.Process(D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                   VertexBytes().F({1, 1, 1}).U(0x80FF4000u));
    // world: (2, 3, 4); view: (4, 6, 9); projection: (4, 6, 8, 9).
    ExpectNear4(o.pos, {4, 6, 8, 9}, "pos", 0);
    // The packed colour is ARGB from the high byte down: 0x80 is alpha 128, 0xFF red, 0x40 green
    // 64 and 0x00 blue.
    ExpectNear4(o.v.diffuse, {1, 64 / 255.0f, 0, 128 / 255.0f}, "diffuse", 0);
    ExpectNear4(o.v.specular, {0, 0, 0, 0}, "specular", 0);
    EXPECT_EQ(1.0f, o.v.fog);
    // No colour at all: white diffuse.
    o = f.Process(D3DFVF_XYZ, VertexBytes().F({0, 0, 0}));
    ExpectNear4(o.v.diffuse, {1, 1, 1, 1}, "default diffuse", 0);
}

TEST(FfVertex, PretransformedVerticesPassThrough) {
    Fixture f;
    f.st.world[0] = Translate(100, 100, 100);  // ignored
    // Diffuse is packed before specular. 0xFF0000FF is opaque blue; 0x4000FF00 is green with alpha
    // 64, the value expected again as fog.
    D3d9RasterVertex o = f.Process(
        D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1,
        VertexBytes().F({10.5f, 20.5f, 0.25f, 0.5f}).U(0xFF0000FFu).U(0x4000FF00u).F({0.75f, 0.125f}));
    ExpectNear4(o.pos, {10.5f, 20.5f, 0.25f, 0.5f}, "pos", 0);
    ExpectNear4(o.v.diffuse, {0, 0, 1, 1}, "diffuse", 0);
    ExpectNear4(o.v.specular, {0, 1, 0, 64 / 255.0f}, "specular", 0);
    EXPECT_EQ(64 / 255.0f, o.v.fog);  // the fog factor rides in the specular alpha
    ExpectNear4(o.v.tex[0], {0.75f, 0.125f, 0, 1}, "tex0", 0);
    // A stage whose set the vertex lacks reads as (0, 0, 0, 1), not as leftover data.
    ExpectNear4(o.v.tex[1], {0, 0, 0, 1}, "tex1 absent", 0);
}

// Pre-transformed vertices: each stage's set by its coordinate index (its
// low word; the generation flags above it do not apply), the sets' sizes
// filled out to (x, 0, 0, 1), colours exactly byte / 255, and the fields
// the draw does not name left as they were.
TEST(FfVertex, PretransformedSetsColoursAndUnnamedFields) {
    Fixture f;
    const uint32_t fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE1(0) |
                         D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE3(2);
    // Stage 3 asks for set 7, which the format lacks. Stage 4 carries a generation flag with 1 in
    // its low word, so for pre-transformed vertices it must read set 1 just as stage 2 does.
    const uint32_t INDEX[5] = {2, 0, 1, 7, D3DTSS_TCI_CAMERASPACEPOSITION | 1};
    for (uint32_t t = 0; t < 5; ++t)
        f.st.texCoordIndex[t] = INDEX[t];
    // Every byte value in every channel, one vertex each.
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 256; ++i) {
        // Each channel runs through all 256 byte values once, in a different order, so swapped
        // channels show up. For i = 0 the colour is alpha 0, red 255, green 0x5A = 90, blue 0.
        const uint32_t argb = i << 24 | (255 - i) << 16 | (i ^ 0x5A) << 8 | ((i * 7) & 0xFF);
        VertexBytes v;
        // The eight trailing floats split by set size: set 0 is 0.5, set 1 is 1 to 4, set 2 is 5
        // to 7.
        v.F({(float)i, 2.5f, 0.25f, 0.5f}).U(argb).F({0.5f, 1, 2, 3, 4, 5, 6, 7});
        bytes.insert(bytes.end(), v.b.begin(), v.b.end());
    }
    // 16 for the position, 4 for the colour and 4 + 16 + 12 for the sets make 52 bytes per vertex.
    const uint32_t stride = D3d9FfVertexSize(fvf);
    ASSERT_EQ(bytes.size(), 256u * stride);
    D3d9FfPipeline pipe;
    D3d9FfPipelineBuild(f.st, &pipe);
    // A marker that no expected result uses for fog or stages 5 to 7, so any write to those fields
    // is noticed.
    const float KEPT = 42.0f;
    std::vector<D3d9RasterVertex> out(256);
    for (D3d9RasterVertex &o : out) {
        o.v.fog = KEPT;
        for (float *set : {o.v.tex[5], o.v.tex[6], o.v.tex[7]})
            set[0] = set[1] = set[2] = set[3] = KEPT;
    }
    // Names diffuse and stages 0 to 4 only. Fog and the later stages are left out on purpose,
    // since the loop below checks that they keep the marker.
    uint32_t varyings = D3D9_RASTER_VARY_DIFFUSE;
    for (uint32_t t = 0; t < 5; ++t)
        varyings |= D3d9RasterVaryTex(t);
    // ASSERT stops the test here on failure, which spares the loop below from reporting mismatches
    // for 256 vertices that were never filled in.
    ASSERT_TRUE(D3d9FfProcess(pipe, fvf, bytes.data(), stride, 256, out.data(), varyings));
    for (uint32_t i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const D3d9RasterVertex &o = out[i];
        ExpectNear4(o.pos, {(float)i, 2.5f, 0.25f, 0.5f}, "pos", 0);
        ExpectNear4(o.v.diffuse,
                    {(float)(255 - i) / 255.0f, (float)(i ^ 0x5A) / 255.0f, (float)((i * 7) & 0xFF) / 255.0f,
                     (float)i / 255.0f},
                    "diffuse", 0);
        ExpectNear4(o.v.specular, {0, 0, 0, 0}, "no specular", 0);
        ExpectNear4(o.v.tex[0], {5, 6, 7, 1}, "stage 0 from set 2", 0);
        ExpectNear4(o.v.tex[1], {0.5f, 0, 0, 1}, "stage 1 from set 0", 0);
        ExpectNear4(o.v.tex[2], {1, 2, 3, 4}, "stage 2 from set 1", 0);
        ExpectNear4(o.v.tex[3], {0, 0, 0, 1}, "stage 3 from an absent set", 0);
        ExpectNear4(o.v.tex[4], {1, 2, 3, 4}, "stage 4 from set 1", 0);
        ExpectNear4(o.v.tex[5], {KEPT, KEPT, KEPT, KEPT}, "stage 5 not named", 0);
        EXPECT_EQ(KEPT, o.v.fog) << "fog not named";
    }
    // Named, without a specular colour: no fog.
    D3d9RasterVertex o = out[0];
    // The copy starts with fog at 42 and diffuse already computed. Asking for fog alone must
    // replace the 42 with 1 and leave the diffuse as it was.
    ASSERT_TRUE(D3d9FfProcess(pipe, fvf, bytes.data(), stride, 1, &o, D3D9_RASTER_VARY_FOG));
    EXPECT_EQ(1.0f, o.v.fog);
    ExpectNear4(o.v.diffuse, {1, 90 / 255.0f, 0, 0}, "diffuse of the first vertex", 0);
}

// One vertex at the view-space origin region, normal towards the camera
// (0, 0, -1), white material unless a case changes it.
TEST(FfVertex, LightTypesAgainstHandComputedValues) {
    const float s2 = std::sqrt(0.5f);
    // One light setup and the share of its diffuse colour that should arrive. An att1 of 0 selects
    // constant attenuation instead of linear.
    struct LCase {
        const char *name;
        uint32_t type;
        float pos[3], dir[3];
        float att1, range, theta, phi, falloff;
        float vertexX;      // vertex at (x, 0, 0)
        float want;         // diffuse factor on the light's colour
    };
    // Spot at (0, 0, -2) pointing +z, theta 60 degrees, phi 90: a vertex at
    // x = 1.5 has distance 2.5 and rho = N.L = 0.8.
    const float pi = 3.14159265358979f;
    // Theta and phi are full cone angles, so the falloff compares rho with the cosines of their
    // halves, 30 and 45 degrees.
    const float c30 = std::cos(pi / 6), c45 = std::cos(pi / 4);
    // A direction is the way the light travels, so +z strikes the normal (0, 0, -1) head-on; {0,
    // -1, 1} also shows that directions needn't have unit length. Linear attenuation at distance 2
    // gives 1 / 2. In the penumbra the cone factor is (0.8 - 0.7071) / (0.8660 - 0.7071), about
    // 0.585, and times N.L = 0.8 that is about 0.468. At x = 3 rho is 2 / sqrt 13, about 0.555,
    // below cos 45, so nothing arrives.
    const LCase cases[] = {
        {"directional head-on", D3DLIGHT_DIRECTIONAL, {}, {0, 0, 1}, 0, 0, 0, 0, 0, 0, 1.0f},
        {"directional at 45", D3DLIGHT_DIRECTIONAL, {}, {0, -1, 1}, 0, 0, 0, 0, 0, 0, s2},
        {"directional from behind", D3DLIGHT_DIRECTIONAL, {}, {0, 0, -1}, 0, 0, 0, 0, 0, 0, 0},
        {"point, linear attenuation", D3DLIGHT_POINT, {0, 0, -2}, {}, 1, 100, 0, 0, 0, 0, 0.5f},
        {"point out of range", D3DLIGHT_POINT, {0, 0, -2}, {}, 0, 1.5f, 0, 0, 0, 0, 0},
        {"spot centre", D3DLIGHT_SPOT, {0, 0, -2}, {0, 0, 1}, 0, 100, pi / 3, pi / 2, 1, 0, 1},
        {"spot penumbra", D3DLIGHT_SPOT, {0, 0, -2}, {0, 0, 1}, 0, 100, pi / 3, pi / 2, 1, 1.5f,
         0.8f * (0.8f - c45) / (c30 - c45)},
        {"spot penumbra falloff 2", D3DLIGHT_SPOT, {0, 0, -2}, {0, 0, 1}, 0, 100, pi / 3, pi / 2, 2,
         1.5f, 0.8f * std::pow((0.8f - c45) / (c30 - c45), 2.0f)},
        {"spot outside", D3DLIGHT_SPOT, {0, 0, -2}, {0, 0, 1}, 0, 100, pi / 3, pi / 2, 1, 3, 0},
    };
    for (const LCase &lc : cases) {
        SCOPED_TRACE(lc.name);
        Fixture f;
        f.st.material.Diffuse = Cv(0.5f, 1, 0.25f, 0.75f);
        f.st.material.Ambient = Cv(1, 1, 1);
        // The vertex format has no colour, so the diffuse reflectance is taken from the material
        // explicitly.
        f.st.diffuseSource = D3DMCS_MATERIAL;
        D3DLIGHT9 &l = f.AddLight(lc.type);
        l.Diffuse = Cv(1, 0.5f, 1);
        l.Position = {lc.pos[0], lc.pos[1], lc.pos[2]};
        l.Direction = {lc.dir[0], lc.dir[1], lc.dir[2]};
        // Directional lights have no position to measure from, so they keep the defaults set by
        // AddLight.
        if (lc.type != D3DLIGHT_DIRECTIONAL) {
            l.Attenuation0 = lc.att1 ? 0 : 1;
            l.Attenuation1 = lc.att1;
            l.Range = lc.range;
            l.Theta = lc.theta, l.Phi = lc.phi, l.Falloff = lc.falloff;
        }
        D3d9RasterVertex o = f.Process(D3DFVF_XYZ | D3DFVF_NORMAL,
                                       VertexBytes().F({lc.vertexX, 0, 0, 0, 0, -1}));
        // Light colour times material gives red 1 * 0.5, green 0.5 * 1 and blue 1 * 0.25, each
        // scaled by want. Alpha is the material's 0.75 and isn't scaled by the light, even when
        // want is 0.
        ExpectNear4(o.v.diffuse, {0.5f * lc.want, 0.5f * lc.want, 0.25f * lc.want, 0.75f}, "diffuse");
        ExpectNear4(o.v.specular, {0, 0, 0, 0}, "specular off");
    }
}

TEST(FfVertex, AmbientEmissiveSpecularAndClamp) {
    Fixture f;
    f.st.ambient = 0xFF336699u;  // 0.2, 0.4, 0.6
    f.st.material.Ambient = Cv(0.5f, 0.5f, 1);
    f.st.material.Emissive = Cv(0.1f, 0, 0);
    f.st.material.Diffuse = Cv(1, 1, 1, 1);
    f.st.material.Specular = Cv(1, 0.5f, 0.25f, 1);
    f.st.material.Power = 2;
    f.st.specularEnable = true;
    D3DLIGHT9 &l = f.AddLight(D3DLIGHT_DIRECTIONAL);
    l.Direction = {0, 0, 1};
    l.Ambient = Cv(0.2f, 0.2f, 0.2f);
    l.Diffuse = Cv(0, 0, 0.5f);
    l.Specular = Cv(1, 1, 1);
    // Vertex straight ahead of the camera at z = 5: N, L and H coincide.
    D3d9RasterVertex o = f.Process(D3DFVF_XYZ | D3DFVF_NORMAL, VertexBytes().F({0, 0, 5, 0, 0, -1}));
    // diffuse = Me + Ga*Ma + La*Ma + Ld*Md; blue clamps at 1.
    ExpectNear4(o.v.diffuse, {0.1f + 0.2f * 0.5f + 0.1f, 0.4f * 0.5f + 0.1f, 1, 1}, "diffuse");
    ExpectNear4(o.v.specular, {1, 0.5f, 0.25f, 0}, "specular");

    // Light 45 degrees off: H is halfway between (0, 0, -1) and L, so
    // N.H = cos(22.5 degrees), squared by the power.
    l.Direction = {0, -1, 1};
    o = f.Process(D3DFVF_XYZ | D3DFVF_NORMAL, VertexBytes().F({0, 0, 5, 0, 0, -1}));
    float nh = std::cos(3.14159265f / 8);
    // cos(22.5 degrees) squared is about 0.854, scaled by the material's specular colour.
    ExpectNear4(o.v.specular, {nh * nh, 0.5f * nh * nh, 0.25f * nh * nh, 0}, "specular 45");

    // Without a local viewer the eye direction is (0, 0, -1) wherever the
    // vertex lies; with it, a vertex off to the side sees a different H.
    l.Direction = {0, 0, 1};
    // From (5, 0, 5) the eye lies 45 degrees off the normal while L stays on it, so H is 22.5
    // degrees away and red drops to about 0.854. The bound of 0.99 only has to tell that apart
    // from the 1 expected without a local viewer.
    o = f.Process(D3DFVF_XYZ | D3DFVF_NORMAL, VertexBytes().F({5, 0, 5, 0, 0, -1}));
    EXPECT_LT(o.v.specular[0], 0.99f);
    f.st.localViewer = false;
    o = f.Process(D3DFVF_XYZ | D3DFVF_NORMAL, VertexBytes().F({5, 0, 5, 0, 0, -1}));
    EXPECT_NEAR(1.0f, o.v.specular[0], 1e-6f);

    f.st.specularEnable = false;
    o = f.Process(D3DFVF_XYZ | D3DFVF_NORMAL, VertexBytes().F({0, 0, 5, 0, 0, -1}));
    ExpectNear4(o.v.specular, {0, 0, 0, 0}, "specular disabled");
}

TEST(FfVertex, MaterialSources) {
    // Says which source feeds the diffuse and emissive terms, and the lit diffuse that should
    // result.
    struct MCase {
        const char *name;
        bool colorVertex;
        uint32_t diffuseSource, emissiveSource;
        uint32_t fvf;
        float want[4];
    };
    // Light: directional head-on, white diffuse; material diffuse 0.5 grey,
    // emissive 0. Vertex diffuse 0x80FF0000 (red, alpha 128), specular
    // 0x400000FF (blue).
    const float a128 = 128 / 255.0f, a64 = 64 / 255.0f;
    const uint32_t both = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
    const uint32_t none = D3DFVF_XYZ | D3DFVF_NORMAL;
    // Alpha follows the diffuse source: 128 from colour 1, 64 from colour 2, 0.5 from the
    // material. In the last case the blue of colour 2 is added as emissive, so blue is 0.5 + 1
    // clamped to 1 while alpha stays the material's 0.5.
    const MCase cases[] = {
        {"diffuse from colour 1", true, D3DMCS_COLOR1, D3DMCS_MATERIAL, both, {1, 0, 0, a128}},
        {"diffuse from colour 2", true, D3DMCS_COLOR2, D3DMCS_MATERIAL, both, {0, 0, 1, a64}},
        {"colour vertex off", false, D3DMCS_COLOR1, D3DMCS_MATERIAL, both, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"colour absent falls back", true, D3DMCS_COLOR1, D3DMCS_MATERIAL, none, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"emissive from colour 2", true, D3DMCS_MATERIAL, D3DMCS_COLOR2, both, {0.5f, 0.5f, 1, 0.5f}},
    };
    for (const MCase &mc : cases) {
        SCOPED_TRACE(mc.name);
        Fixture f;
        f.st.material.Diffuse = Cv(0.5f, 0.5f, 0.5f, 0.5f);
        f.st.colorVertex = mc.colorVertex;
        f.st.diffuseSource = mc.diffuseSource;
        f.st.emissiveSource = mc.emissiveSource;
        D3DLIGHT9 &l = f.AddLight(D3DLIGHT_DIRECTIONAL);
        l.Direction = {0, 0, 1};
        l.Diffuse = Cv(1, 1, 1);
        VertexBytes v;
        v.F({0, 0, 5, 0, 0, -1});
        // The table uses either both colours or neither, so testing the diffuse bit is enough to
        // decide on packing the two.
        if (mc.fvf & D3DFVF_DIFFUSE)
            v.U(0x80FF0000u).U(0x400000FFu);
        D3d9RasterVertex o = f.Process(mc.fvf, v);
        ExpectNear4(o.v.diffuse, {mc.want[0], mc.want[1], mc.want[2], mc.want[3]}, "diffuse");
    }
}

TEST(FfVertex, NormalsFollowTheInverseTransposeAndNormalizeOnRequest) {
    Fixture f;
    f.st.material.Diffuse = Cv(1, 1, 1);
    f.st.diffuseSource = D3DMCS_MATERIAL;
    D3DLIGHT9 &l = f.AddLight(D3DLIGHT_DIRECTIONAL);
    l.Direction = {0, 0, 1};
    l.Diffuse = Cv(1, 1, 1);
    // World scales z by 4: the normal's length becomes 1/4, and so does the
    // light until normalisation is asked for.
    f.st.world[0] = Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    VertexBytes v;
    v.F({0, 0, 1, 0, 0, -1});
    // Multiplying the normal by the world matrix itself would give it length 4; the inverse
    // transpose gives (0, 0, -1/4), hence 0.25.
    EXPECT_NEAR(0.25f, f.Process(D3DFVF_XYZ | D3DFVF_NORMAL, v).v.diffuse[0], 1e-6f);
    f.st.normalizeNormals = true;
    EXPECT_NEAR(1.0f, f.Process(D3DFVF_XYZ | D3DFVF_NORMAL, v).v.diffuse[0], 1e-6f);
    // A shear: z' = z + x. The plane z = c becomes z' - x' = c, so a normal
    // (0, 0, -1) must become (1, 0, -1)/sqrt 2, and a light along +z gives
    // N.L = 1/sqrt 2.
    f.st.world[0] = Matrix({1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // normalizeNormals is still on from the step above and is needed here: the unnormalised (1, 0,
    // -1) dotted with (0, 0, -1) would give 1 instead of 0.707.
    EXPECT_NEAR(std::sqrt(0.5f), f.Process(D3DFVF_XYZ | D3DFVF_NORMAL, v).v.diffuse[0], 1e-6f);
}

TEST(FfVertex, TextureCoordinatesAndTransforms) {
    // Settings for stage 0 and the coordinates it should output; stage 1 keeps its defaults as a
    // control.
    struct TCase {
        const char *name;
        uint32_t texCoordIndex;
        uint32_t flags;
        D3DMATRIX m;
        float want[4];
    };
    const D3DMATRIX id = Translate(0, 0, 0);
    // Vertex at (1, 2, 3) (identity world and view), normal (0, 0, -1),
    // set 0 = (0.25, 0.5), set 1 = (1, 2, 3).
    const TCase cases[] = {
        {"set 0", 0, D3DTTFF_DISABLE, id, {0.25f, 0.5f, 0, 1}},
        {"set 1 in stage 0", 1, D3DTTFF_DISABLE, id, {1, 2, 3, 1}},
        {"absent set", 5, D3DTTFF_DISABLE, id, {0, 0, 0, 1}},
        // Two components take row 2 as translation.
        {"2-D translate", 0, D3DTTFF_COUNT2,
         Matrix({2, 0, 0, 0, 0, 2, 0, 0, 0.5f, 0.25f, 0, 0, 9, 9, 9, 9}),
         {1.0f, 1.25f, 0, 1}},
        // Projected: three outputs, the third the divisor.
        {"projected", 1, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED,
         Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1, 0}),
         {1, 2, 2.5f, 1}},
        {"camera-space position", D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_DISABLE, id, {1, 2, 3, 1}},
        {"camera-space position, translated", D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3,
         Translate(10, 20, 30), {11, 22, 33, 1}},
        {"camera-space normal", D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_DISABLE, id, {0, 0, -1, 1}},
        // Eye direction from (1, 2, 3) towards the origin, reflected about
        // (0, 0, -1): x and y keep their sign, z flips.
        {"reflection", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_DISABLE, id,
         {1 / std::sqrt(14.0f), 2 / std::sqrt(14.0f), -3 / std::sqrt(14.0f), 1}},
    };
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.name);
        Fixture f;
        // Camera-space normals and reflections must be generated even though lighting is off.
        f.st.lighting = false;
        f.st.texCoordIndex[0] = tc.texCoordIndex;
        f.st.textureTransformFlags[0] = tc.flags;
        f.st.texture[0] = tc.m;
        // Set 0 keeps the default two floats and set 1 has three, so the vertex is 3 + 3 + 2 + 3 =
        // 11 floats.
        uint32_t fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1);
        D3d9RasterVertex o =
            f.Process(fvf, VertexBytes().F({1, 2, 3, 0, 0, -1, 0.25f, 0.5f, 1, 2, 3}));
        ExpectNear4(o.v.tex[0], {tc.want[0], tc.want[1], tc.want[2], tc.want[3]}, "tex0");
        // Stage 1 reads set 1 by default, untouched by stage 0's transform.
        ExpectNear4(o.v.tex[1], {1, 2, 3, 1}, "tex1");
    }
}

TEST(FfVertex, VertexBlendingAndFog) {
    Fixture f;
    f.st.lighting = false;
    f.st.world[0] = Translate(10, 0, 0);
    f.st.world[1] = Translate(0, 20, 0);
    f.st.vertexBlend = D3DVBF_1WEIGHTS;
    // One weight blends two matrices: world 0 gets the stored 0.25 and world 1 the remaining 0.75.
    // That makes x = 2.75 + 0.75 = 3.5 and y = 0.25 + 15.75 = 16.
    D3d9RasterVertex o = f.Process(D3DFVF_XYZB1, VertexBytes().F({1, 1, 1, 0.25f}));
    ExpectNear4(o.pos, {0.25f * 11 + 0.75f * 1, 0.25f * 1 + 0.75f * 21, 1, 1}, "blended");
    // Indexed: the packed indices pick world matrices 1 and 0.
    f.st.indexedVertexBlend = true;
    // The lowest byte of the packed word belongs to the first weight, so 0x0001 gives matrix 1 the
    // 0.25 and matrix 0 the rest. The result becomes x = 8.5 and y = 6, different from the
    // unindexed blend.
    o = f.Process(D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4, VertexBytes().F({1, 1, 1, 0.25f}).U(0x0001u));
    ExpectNear4(o.pos, {0.25f * 1 + 0.75f * 11, 0.25f * 21 + 0.75f * 1, 1, 1}, "indexed");
    // Blending is switched off and world 0 set back to identity so that the fog vertices below are
    // already in view space.
    f.st.vertexBlend = D3DVBF_DISABLE;
    f.st.indexedVertexBlend = false;
    f.st.world[0] = Translate(0, 0, 0);

    struct FCase {
        uint32_t mode;
        bool range;
        float want;
    };
    // Vertex at view-space (3, 0, 4): depth 4, distance 5.
    const FCase cases[] = {
        {D3DFOG_LINEAR, false, 0.6f},
        {D3DFOG_LINEAR, true, 0.5f},
        {D3DFOG_EXP, false, std::exp(-0.4f)},
        {D3DFOG_EXP2, false, std::exp(-0.16f)},
    };
    for (const FCase &fc : cases) {
        SCOPED_TRACE(fc.mode);
        f.st.fogEnable = true;
        f.st.fogVertexMode = fc.mode;
        f.st.rangeFogEnable = fc.range;
        f.st.fogStart = 0;
        f.st.fogEnd = 10;
        f.st.fogDensity = 0.1f;
        o = f.Process(D3DFVF_XYZ, VertexBytes().F({3, 0, 4}));
        EXPECT_NEAR(fc.want, o.v.fog, 1e-6f);
    }
    // No per-pixel fog: a table mode leaves the vertex mode in charge.
    f.st.fogTableMode = D3DFOG_LINEAR;
    // The loop's last case left EXP2 selected, so that value is expected again; the linear formula
    // would have given 0.6.
    o = f.Process(D3DFVF_XYZ, VertexBytes().F({3, 0, 4}));
    EXPECT_NEAR(std::exp(-0.16f), o.v.fog, 1e-6f);
    f.st.fogTableMode = D3DFOG_NONE;
    // Vertex mode NONE: the specular alpha (0x40), or 1 without a specular.
    f.st.fogVertexMode = D3DFOG_NONE;
    // Depth is still 4, yet only the specular alpha of 64 decides the fog here.
    o = f.Process(D3DFVF_XYZ | D3DFVF_SPECULAR, VertexBytes().F({3, 0, 4}).U(0x40FFFFFFu));
    EXPECT_NEAR(64.0f / 255.0f, o.v.fog, 1e-6f);
    o = f.Process(D3DFVF_XYZ, VertexBytes().F({3, 0, 4}));
    EXPECT_EQ(1.0f, o.v.fog);
    // Past the end, linear fog clamps at full fog.
    f.st.fogVertexMode = D3DFOG_LINEAR;
    f.st.rangeFogEnable = false;
    // At depth 40 the formula gives (10 - 40) / 10 = -3, which must come out as 0.
    o = f.Process(D3DFVF_XYZ, VertexBytes().F({0, 0, 40}));
    EXPECT_EQ(0.0f, o.v.fog);
}

}  // namespace
