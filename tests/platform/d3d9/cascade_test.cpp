/*
 * Feeds hand-built stage states and varyings through the Direct3D 9 fixed-function texture cascade
 * and compares the resulting colours with values worked out by hand. States arrays go through
 * D3d9CascadeSetup, which turns them into a D3d9Cascade, and D3d9CascadePixel or
 * D3d9CascadeShadeQuad then evaluates that for a pixel or a quad. Tests often patch the cascade's
 * fields between those two steps, for instance to attach a texture view. Such patches must follow
 * the setup call, and in tests with several runs they carry over from one run to the next.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d9/d3d9_cascade.h"

namespace cascade_test {

namespace {

// Float-valued stage states such as the bump matrix travel through Direct3D's DWORD state arrays
// as raw bit patterns. Copying the bytes keeps the pattern, where a cast would turn -0.25f into an
// integer.
DWORD Bits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Device-like state arrays with Direct3D's defaults for the states the
// cascade reads.
struct States {
    DWORD tss[D3D9_STAGE_COUNT][D3D9_STAGE_STATE_COUNT];
    DWORD samp[D3D9_SAMPLER_COUNT][D3D9_SAMPLER_STATE_COUNT];
    // Clears both arrays first, then writes only the defaults that are not zero. The bump matrix,
    // transform flags and mip filter therefore start at zero, which means no projection and no
    // mipmapping until a test asks for them.
    States() {
        std::memset(tss, 0, sizeof(tss));
        std::memset(samp, 0, sizeof(samp));
        for (uint32_t s = 0; s < D3D9_STAGE_COUNT; ++s) {
            // Only stage 0 starts enabled. A disabled colour op ends the cascade, so a test gets
            // exactly as many stages as it turns on in an unbroken run from stage 0.
            tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
            tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
            tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
            tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
            tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
            tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
            tss[s][D3DTSS_COLORARG0] = D3DTA_CURRENT;
            tss[s][D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
            tss[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
            tss[s][D3DTSS_TEXCOORDINDEX] = s;
        }
        for (uint32_t s = 0; s < D3D9_SAMPLER_COUNT; ++s) {
            samp[s][D3DSAMP_ADDRESSU] = samp[s][D3DSAMP_ADDRESSV] = samp[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
            // Point filtering makes a lookup return one texel unblended, so texture tests can
            // expect the stored red values themselves.
            samp[s][D3DSAMP_MAGFILTER] = samp[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        }
    }
    // Sets both ops and their first two arguments only. COLORARG0, ALPHAARG0 and RESULTARG keep
    // their previous values, so tests of three-argument ops or the temp register set those
    // separately.
    void Stage(uint32_t s, uint32_t cop, DWORD c1, DWORD c2, uint32_t aop, DWORD a1, DWORD a2) {
        tss[s][D3DTSS_COLOROP] = cop;
        tss[s][D3DTSS_COLORARG1] = c1;
        tss[s][D3DTSS_COLORARG2] = c2;
        tss[s][D3DTSS_ALPHAOP] = aop;
        tss[s][D3DTSS_ALPHAARG1] = a1;
        tss[s][D3DTSS_ALPHAARG2] = a2;
    }
};

// Fixed inputs: texture factor T, diffuse D, specular S, constant C.
const float T[4] = {0.8f, 0.4f, 0.2f, 0.6f};
// Its alpha of 0.5 differs from the factor's 0.6 and the specular colour's 0.2, so a result shows
// which source supplied the alpha.
const float D[4] = {0.5f, 0.25f, 1.0f, 0.5f};
const float S[4] = {0.25f, 0.5f, 0.75f, 0.2f};
const float C[4] = {0.1f, 0.2f, 0.3f, 0.4f};

// Varyings and screen-space derivatives for one pixel. Clearing the whole object by memset works
// only while its members stay plain data, and it must come before the copies or it would wipe
// them. Texture coordinates and derivatives stay zero until a test fills them in.
struct Pixel {
    D3d9RasterVaryings v;
    float ddx[8][4], ddy[8][4];
    Pixel() {
        std::memset(this, 0, sizeof(*this));
        std::memcpy(v.diffuse, D, sizeof(D));
        std::memcpy(v.specular, S, sizeof(S));
        v.fog = 1.0f;
    }
};

// Runs setup with no textures and a zero factor, then writes the factor and stage constants
// directly as floats. This avoids 8-bit rounding: 0.1 * 255 is 25.5, which no colour byte can
// hold. Setup fills textureFactor itself, so the copies have to come after it, and a test wanting
// other values must overwrite them after this call.
void SetupCascade(D3d9Cascade *cascade, const States &st, bool specular = false) {
    IDirect3DBaseTexture9 *none[D3D9_CASCADE_STAGES] = {};
    D3d9CascadeSetup(cascade, st.tss, st.samp, none, 0, specular);
    std::memcpy(cascade->textureFactor, T, sizeof(T));
    for (uint32_t s = 0; s < D3D9_CASCADE_STAGES; ++s)
        std::memcpy(cascade->stage[s].constant, C, sizeof(C));
}

void RunPixel(const D3d9Cascade &cascade, const Pixel &p, float out[4]) {
    D3d9CascadePixel(cascade, p.v, p.ddx, p.ddy, out);
}

TEST(Cascade, ColourOperations) {
    struct Case {
        uint32_t op;
        float rgb[3];
    } cases[] = {
        {D3DTOP_SELECTARG1, {0.8f, 0.4f, 0.2f}},
        {D3DTOP_SELECTARG2, {0.5f, 0.25f, 1.0f}},
        {D3DTOP_MODULATE, {0.4f, 0.1f, 0.2f}},
        {D3DTOP_MODULATE2X, {0.8f, 0.2f, 0.4f}},
        {D3DTOP_MODULATE4X, {1.0f, 0.4f, 0.8f}},
        {D3DTOP_ADD, {1.0f, 0.65f, 1.0f}},
        {D3DTOP_ADDSIGNED, {0.8f, 0.15f, 0.7f}},
        {D3DTOP_ADDSIGNED2X, {1.0f, 0.3f, 1.0f}},
        {D3DTOP_SUBTRACT, {0.3f, 0.15f, 0.0f}},
        {D3DTOP_ADDSMOOTH, {0.9f, 0.55f, 1.0f}},
        {D3DTOP_BLENDDIFFUSEALPHA, {0.65f, 0.325f, 0.6f}},
        {D3DTOP_BLENDTEXTUREALPHA, {0.8f, 0.4f, 0.2f}},  // unbound texture: alpha 1
        {D3DTOP_BLENDFACTORALPHA, {0.68f, 0.34f, 0.52f}},
        {D3DTOP_BLENDTEXTUREALPHAPM, {0.8f, 0.4f, 0.2f}},
        {D3DTOP_BLENDCURRENTALPHA, {0.65f, 0.325f, 0.6f}},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, {1.0f, 0.55f, 0.8f}},
        {D3DTOP_MODULATECOLOR_ADDALPHA, {1.0f, 0.7f, 0.8f}},
        {D3DTOP_MODULATEINVALPHA_ADDCOLOR, {1.0f, 0.5f, 0.6f}},
        {D3DTOP_MODULATEINVCOLOR_ADDALPHA, {0.7f, 0.75f, 1.0f}},
        {D3DTOP_MULTIPLYADD, {0.65f, 0.6f, 0.95f}},
        {D3DTOP_LERP, {0.575f, 0.325f, 0.4f}},
    };
    for (const Case &k : cases) {
        States st;
        // Alpha selects the diffuse 0.5 while colour runs the op under test, so the alpha check
        // below catches a colour op that leaks into the alpha channel.
        st.Stage(0, k.op, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TFACTOR, D3DTA_DIFFUSE);
        st.tss[0][D3DTSS_COLORARG0] = D3DTA_SPECULAR;
        D3d9Cascade cascade;
        SetupCascade(&cascade, st);
        float out[4];
        RunPixel(cascade, Pixel(), out);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], k.rgb[i], 1e-5) << "op " << k.op << " channel " << i;
        EXPECT_NEAR(out[3], 0.5f, 1e-6) << "op " << k.op;
    }
}

TEST(Cascade, AlphaOperations) {
    struct Case {
        uint32_t op;
        float a;
    } cases[] = {
        {D3DTOP_SELECTARG1, 0.6f}, {D3DTOP_MODULATE, 0.3f},         {D3DTOP_ADD, 1.0f},
        {D3DTOP_SUBTRACT, 0.1f},   {D3DTOP_ADDSIGNED, 0.6f},        {D3DTOP_BLENDFACTORALPHA, 0.56f},
        {D3DTOP_LERP, 0.52f},      {D3DTOP_DISABLE, 0.5f},  // passes current alpha on
    };
    for (const Case &k : cases) {
        States st;
        // The mirror of the colour test: colour just selects T, so red must stay 0.8 whatever the
        // alpha op does.
        st.Stage(0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, k.op, D3DTA_TFACTOR, D3DTA_DIFFUSE);
        st.tss[0][D3DTSS_ALPHAARG0] = D3DTA_SPECULAR;
        D3d9Cascade cascade;
        SetupCascade(&cascade, st);
        float out[4];
        RunPixel(cascade, Pixel(), out);
        EXPECT_NEAR(out[3], k.a, 1e-5) << "op " << k.op;
        EXPECT_NEAR(out[0], 0.8f, 1e-6) << "op " << k.op;
    }
}

TEST(Cascade, DotProductGoesToEveryChannel) {
    States st;
    // The alpha op selects the factor's 0.6, yet 0.5 is expected in alpha too, because DOTPRODUCT3
    // writes its result to all four channels and overrides the alpha op.
    st.Stage(0, D3DTOP_DOTPRODUCT3, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    D3d9Cascade cascade;
    SetupCascade(&cascade, st);
    const float n[4] = {1.0f, 0.5f, 0.5f, 0.6f};
    std::memcpy(cascade.textureFactor, n, sizeof(n));
    Pixel p;
    // Both vectors are stored biased by 0.5. Only red is off centre, so the result is 4 * (1.0 -
    // 0.5) * (0.75 - 0.5) = 0.5.
    const float l[4] = {0.75f, 0.5f, 0.5f, 0.5f};
    std::memcpy(p.v.diffuse, l, sizeof(l));
    float out[4];
    RunPixel(cascade, p, out);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], 0.5f, 1e-6) << i;
}

TEST(Cascade, ArgumentsAndModifiers) {
    struct Case {
        // A source selector, optionally combined with modifier bits. With both modifiers on T,
        // alpha 0.6 is spread to every channel and inverted to 0.4.
        DWORD arg;
        float rgba[4];
    } cases[] = {
        {D3DTA_DIFFUSE, {0.5f, 0.25f, 1.0f, 0.5f}},
        {D3DTA_CURRENT, {0.5f, 0.25f, 1.0f, 0.5f}},  // stage 0: the diffuse colour
        {D3DTA_TEXTURE, {1, 1, 1, 1}},               // unbound texture: opaque white
        {D3DTA_TFACTOR, {0.8f, 0.4f, 0.2f, 0.6f}},
        {D3DTA_SPECULAR, {0.25f, 0.5f, 0.75f, 0.2f}},
        {D3DTA_TEMP, {0, 0, 0, 0}},
        {D3DTA_CONSTANT, {0.1f, 0.2f, 0.3f, 0.4f}},
        {D3DTA_TFACTOR | D3DTA_COMPLEMENT, {0.2f, 0.6f, 0.8f, 0.4f}},
        {D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, {0.6f, 0.6f, 0.6f, 0.6f}},
        {D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE | D3DTA_COMPLEMENT, {0.4f, 0.4f, 0.4f, 0.4f}},
        {D3DTA_SPECULAR | D3DTA_COMPLEMENT, {0.75f, 0.5f, 0.25f, 0.8f}},
    };
    for (const Case &k : cases) {
        States st;
        // The same argument feeds colour and alpha, so one expected RGBA value covers both paths.
        st.Stage(0, D3DTOP_SELECTARG1, k.arg, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, k.arg, D3DTA_DIFFUSE);
        D3d9Cascade cascade;
        SetupCascade(&cascade, st);
        float out[4];
        RunPixel(cascade, Pixel(), out);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], k.rgba[i], 1e-6) << "arg " << k.arg << " channel " << i;
    }
}

TEST(Cascade, StagesTempAndEnd) {
    States st;
    // Stage 0 writes T * D to temp; current stays diffuse.
    st.Stage(0, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    st.tss[0][D3DTSS_RESULTARG] = D3DTA_TEMP;
    // Stage 1: current + temp.
    st.Stage(1, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEMP, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEMP);
    // Stage 2 ends the cascade; stage 3 would select the factor.
    st.Stage(3, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_CURRENT);
    D3d9Cascade cascade;
    SetupCascade(&cascade, st);
    // Stage 2 was never set up and keeps its disabled default, so the count stops at 2 although
    // stage 3 is enabled. If stage 3 ran, red would come out as T's 0.8.
    EXPECT_EQ(cascade.stageCount, 2u);
    float out[4];
    RunPixel(cascade, Pixel(), out);
    // Temp holds T * D = (0.4, 0.1, 0.2, 0.3). Adding the untouched diffuse gives (0.9, 0.35, 1.2,
    // 0.8), with blue clamped to 1.
    const float expect[4] = {0.9f, 0.35f, 1.0f, 0.8f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], expect[i], 1e-6) << i;

    // With every stage disabled the diffuse colour comes out; the specular
    // colour is added when enabled.
    States off;
    off.tss[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    SetupCascade(&cascade, off, true);
    EXPECT_EQ(cascade.stageCount, 0u);
    RunPixel(cascade, Pixel(), out);
    // Diffuse plus specular in RGB only: blue would be 1.75 and is clamped, while alpha stays at
    // the diffuse 0.5 instead of becoming 0.7.
    const float lit[4] = {0.75f, 0.75f, 1.0f, 0.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], lit[i], 1e-6) << i;
}

TEST(Cascade, SetupReadsDeviceStates) {
    States st;
    st.tss[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACENORMAL | 3;  // the vertex stage's business
    st.tss[0][D3DTSS_COLORARG2] = D3DTA_SPECULAR;
    st.tss[0][D3DTSS_BUMPENVMAT01] = Bits(-0.25f);
    st.tss[0][D3DTSS_BUMPENVLSCALE] = Bits(2.0f);
    st.tss[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_PROJECTED;
    st.samp[0][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
    IDirect3DBaseTexture9 *none[D3D9_CASCADE_STAGES] = {};
    D3d9Cascade cascade;
    // Calls the setup directly because SetupCascade would overwrite the factor. The packed value
    // is ARGB, 0x80FF4000 being alpha 128, red 255, green 64 and blue 0, and it must come out in
    // RGBA order.
    D3d9CascadeSetup(&cascade, st.tss, st.samp, none, 0x80FF4000, FALSE);
    ASSERT_EQ(cascade.stageCount, 1u);
    const D3d9CascadeStage &s0 = cascade.stage[0];
    // The stage's own index, not the 3 stored in the state's low bits.
    EXPECT_EQ(s0.texCoordIndex, 0u);
    EXPECT_FLOAT_EQ(s0.bumpMat[1], -0.25f);
    EXPECT_FLOAT_EQ(s0.bumpLScale, 2.0f);
    EXPECT_EQ(s0.transformFlags, (uint32_t)D3DTTFF_PROJECTED);
    EXPECT_EQ(s0.sampler.addressU, (uint32_t)D3DTADDRESS_CLAMP);
    EXPECT_FALSE(s0.hasTexture);
    EXPECT_FALSE(cascade.anyTexture);
    EXPECT_FLOAT_EQ(cascade.textureFactor[0], 1.0f);
    EXPECT_FLOAT_EQ(cascade.textureFactor[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(cascade.textureFactor[3], 128.0f / 255.0f);
    // The default COLORARG1 is the texture, but with none bound no coordinate set is requested.
    // Diffuse is in the mask although no argument names it, since at stage 0 current stands for
    // the diffuse colour.
    EXPECT_EQ(D3d9CascadeVaryingMask(cascade), (uint32_t)(D3D9_RASTER_VARY_DIFFUSE | D3D9_RASTER_VARY_SPECULAR));
    // The mask follows the cascade's present fields, so no new setup is needed: the texture adds
    // coordinate set 0, and dropping the specular argument removes that varying.
    cascade.stage[0].hasTexture = true;
    cascade.stage[0].colorArg2 = D3DTA_CURRENT;
    EXPECT_EQ(D3d9CascadeVaryingMask(cascade), (uint32_t)(D3D9_RASTER_VARY_DIFFUSE | D3d9RasterVaryTex(0)));
}

// 2x2 texture: red 0 | 100 above, 200 | 40 below, all opaque.
struct Tex2x2 {
    // Rows run top-down, so the texel centres (0.25, 0.25), (0.75, 0.25), (0.25, 0.75) and (0.75,
    // 0.75) read red 0, 100, 200 and 40.
    uint32_t texels[4] = {0xFF000000, 0xFF640000, 0xFFC80000, 0xFF280000};
    // Fills the stage's view by hand instead of going through a Direct3D texture. The view points
    // into this object, which must outlive every run of the cascade. Bind after setup, which was
    // given no textures and would leave the stage without one.
    void Bind(D3d9CascadeStage *stage) {
        std::memset(&stage->view, 0, sizeof(stage->view));
        stage->view.faces = 1;
        stage->view.levels = 1;
        stage->view.level[0][0] = {2, 2, 2, texels};
        stage->hasTexture = true;
    }
};

TEST(Cascade, TextureCoordinatesAndProjection) {
    Tex2x2 tex;
    States st;
    st.Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    D3d9Cascade cascade;
    SetupCascade(&cascade, st);
    tex.Bind(&cascade.stage[0]);
    cascade.stage[0].texCoordIndex = 1;
    Pixel p;
    p.v.tex[0][0] = 0.25f;  // set 0 would give red 0
    p.v.tex[0][1] = 0.25f;
    p.v.tex[1][0] = 0.75f;
    p.v.tex[1][1] = 0.75f;
    // The fourth coordinate is the divisor, and it has no effect until the projected flag is set,
    // so the first run still samples (0.75, 0.75).
    p.v.tex[1][3] = 3.0f;
    float out[4];
    RunPixel(cascade, p, out);
    EXPECT_NEAR(out[0] * 255, 40, 1e-3);
    // Projected: (0.75, 0.75) / 3 = (0.25, 0.25).
    cascade.stage[0].transformFlags = D3DTTFF_PROJECTED;
    RunPixel(cascade, p, out);
    EXPECT_NEAR(out[0] * 255, 0, 1e-3);
}

TEST(Cascade, ProjectedFootprintChoosesTheMip) {
    // 4x4 chain, level l all red 10 * (l + 1).
    uint32_t levels[3][16];
    States st;
    st.Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    // The default of zero means no mipmapping, and every lookup would then read level 0.
    st.samp[0][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
    D3d9Cascade cascade;
    SetupCascade(&cascade, st);
    D3d9CascadeStage &s0 = cascade.stage[0];
    std::memset(&s0.view, 0, sizeof(s0.view));
    s0.view.faces = 1;
    s0.view.levels = 3;
    for (uint32_t l = 0; l < 3; ++l) {
        for (uint32_t &t : levels[l])
            t = 0xFF000000 | (10 * (l + 1)) << 16;
        // Level sizes are 4, 2 and 1, so the smaller levels use only the front of their 16-texel
        // arrays.
        s0.view.level[0][l] = {4u >> l, 4u >> l, 4u >> l, levels[l]};
    }
    s0.hasTexture = true;
    s0.transformFlags = D3DTTFF_PROJECTED;
    Pixel p;
    const float coord[4] = {0.5f, 0.5f, 0.0f, 2.0f};
    std::memcpy(p.v.tex[0], coord, sizeof(coord));
    // 4 texels per pixel before the divide by 2: level 1.
    p.ddx[0][0] = 1.0f;
    p.ddy[0][1] = 1.0f;
    float out[4];
    RunPixel(cascade, p, out);
    // Two texels per pixel give log2(2) = 1, hence red 20. Without the divide it would be log2(4)
    // = 2 and red 30.
    EXPECT_NEAR(out[0] * 255, 20, 1e-3);
    // q growing across the pixel shrinks the footprint: d(u / q) / dx =
    // (1 - 0.25 * 2) / 2 and d(v / q) / dx = (0.5 - 0.25 * 2) / 2: one texel.
    const float dx[4] = {1.0f, 0.5f, 0.0f, 2.0f};
    const float dy[4] = {0.5f, 1.0f, 0.0f, 2.0f};
    std::memcpy(p.ddx[0], dx, sizeof(dx));
    std::memcpy(p.ddy[0], dy, sizeof(dy));
    RunPixel(cascade, p, out);
    // Dividing the derivatives by q while ignoring its own change would give steps of 2 and 1
    // texels, a length of about 2.24, and wrongly choose level 1 with red 20.
    EXPECT_NEAR(out[0] * 255, 10, 1e-3);
}

TEST(Cascade, BumpEnvironmentMap) {
    // Bump texel: V8U8 du = +1 (red 255), dv = 0 (green 128), luminance
    // (blue) 255.
    uint32_t bump = 0xFFFF80FF;
    Tex2x2 env;
    States st;
    // The bump op leaves the current colour alone and only offsets the next stage's coordinates,
    // so the result shows in the environment texture read by stage 1.
    st.Stage(0, D3DTOP_BUMPENVMAP, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    st.tss[0][D3DTSS_BUMPENVMAT00] = Bits(0.5f);
    // This entry carries du into v. With du = 1 and dv = 0, the offset is (0.5, 0.25) and the
    // lookup moves from (0.25, 0.25) to (0.75, 0.5), which falls in the lower row.
    st.tss[0][D3DTSS_BUMPENVMAT01] = Bits(0.25f);
    st.Stage(1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    D3d9Cascade cascade;
    SetupCascade(&cascade, st);
    D3d9CascadeStage &s0 = cascade.stage[0];
    std::memset(&s0.view, 0, sizeof(s0.view));
    s0.view.faces = 1;
    s0.view.levels = 1;
    s0.view.signedUV = true;
    s0.view.level[0][0] = {1, 1, 1, &bump};
    s0.hasTexture = true;
    env.Bind(&cascade.stage[1]);
    Pixel p;
    p.v.tex[1][0] = 0.25f;
    p.v.tex[1][1] = 0.25f;
    float out[4];
    // Unperturbed the lookup would read red 0; (u, v) + (0.5, 0.25) reads 40.
    RunPixel(cascade, p, out);
    EXPECT_NEAR(out[0] * 255, 40, 1e-3);
    EXPECT_NEAR(out[3], 0.5f, 1e-6);  // the bump stage's alpha op ran
    // Only M00: (0.75, 0.25) reads 100.
    cascade.stage[0].bumpMat[1] = 0.0f;
    RunPixel(cascade, p, out);
    EXPECT_NEAR(out[0] * 255, 100, 1e-3);
    // Luminance: scaled by clamp(1 * 0.5 + 0, 0, 1).
    cascade.stage[0].colorOp = D3DTOP_BUMPENVMAPLUMINANCE;
    // bumpMat[1] is still 0 from the previous run, so the lookup stays on red 100 and the
    // luminance of 0.5 halves it to 50.
    cascade.stage[0].bumpLScale = 0.5f;
    cascade.stage[0].bumpLOffset = 0.0f;
    RunPixel(cascade, p, out);
    EXPECT_NEAR(out[0] * 255, 50, 1e-3);
    // A bump stage without a texture perturbs nothing.
    cascade.stage[0].colorOp = D3DTOP_BUMPENVMAP;
    // The lookup falls back to the plain (0.25, 0.25), which is red 0.
    cascade.stage[0].hasTexture = false;
    RunPixel(cascade, p, out);
    EXPECT_NEAR(out[0] * 255, 0, 1e-3);
}

TEST(Cascade, ShadeQuadPacksCoveredPixels) {
    States st;
    st.Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    D3d9Cascade cascade;
    SetupCascade(&cascade, st);
    D3d9RasterQuad quad;
    std::memset(&quad, 0, sizeof(quad));
    // Bit i covers pixel i, so 0x5 shades pixels 0 and 2.
    quad.mask = 0x5;
    const float c0[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const float c2[4] = {2.0f, -1.0f, 0.2f, 0.5f};  // out of range: clamped
    std::memcpy(quad.pixel[0].diffuse, c0, sizeof(c0));
    std::memcpy(quad.pixel[2].diffuse, c2, sizeof(c2));
    uint32_t argb[4] = {1, 1, 1, 1};
    D3d9CascadeShadeQuad(&cascade, quad, argb);
    // Channels are rounded to the nearest byte: 0.5 * 255 = 127.5 becomes 0x80. In pixel 2, red
    // 2.0 clamps to 0xFF, green -1.0 to 0, and blue 0.2 * 255 = 51 is 0x33.
    EXPECT_EQ(argb[0], 0xFFFF8000u);
    EXPECT_EQ(argb[2], 0x80FF0033u);
}

} // namespace

} // namespace cascade_test
