// Precompiled material shaders: the 'DX9S' check over damaged chunks, the
// technique choice by quality and shader versions, the passes applied on a
// device with pixel shaders, and every way back to the stage shader.
#include "engine/gr/dx9/dx9precomp.h"
#include "engine/gr/dx9/dx9batch.h"
#include "engine/gr/dx9/dx9stage.h"
#include "engine/gr/dx9/dx9vsgen.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grprogram.h"
#include "platform/control/platform_control.h"

#include "tests/engine/gr/dx9/dx9_shader_fixture.h"
#include "tests/engine/gr/dx9/dx9s_builder.h"

#include <algorithm>
#include <functional>

namespace {

using namespace shadertest;

// Gives a state's place in its 32-bit mask word: D3DRS_ALPHABLENDENABLE is 27 and gives
// 0x08000000. State numbers above 31 wrap, so the caller has to put the bit into the right word.
constexpr u32 Bit(u32 state) {
    return 1u << (state & 31);
}

// One technique of one pass over two samplers, its pixel program and a vertex program.
dx9s::Chunk GoodChunk() {
    dx9s::Chunk c;
    // The first number is the texture layer. In the list, the mask comes first and the values
    // follow in ascending state number, here ADDRESSU (1) and then MINFILTER (6).
    c.samplers.push_back({2, {Bit(D3DSAMP_ADDRESSU) | Bit(D3DSAMP_MINFILTER), D3DTADDRESS_CLAMP, D3DTEXF_LINEAR}});
    // An empty list leaves every sampler state at its default, which the pass test reads back as
    // WRAP addressing.
    c.samplers.push_back({5, {}});
    c.programs.push_back(dx9s::PixelProgram(D3DPS_VERSION(1, 1), {"grModelColor", "glow"}));
    dx9s::Program vertex;
    vertex.tokens = {D3DVS_VERSION(1, 1), 0x0000FFFF};
    c.programs.push_back(vertex);
    dx9s::Pass pass;
    // The values again follow state number, not the order in which the mask is written:
    // D3DBLEND_SRCALPHA belongs to SRCBLEND (19), and the 1 to ALPHABLENDENABLE (27).
    pass.renderList = {Bit(D3DRS_ALPHABLENDENABLE) | Bit(D3DRS_SRCBLEND), 0, D3DBLEND_SRCALPHA, 1};
    // These index the chunk's sampler table, not texture layers: stage 0 takes the entry for layer
    // 2, stage 1 the one for layer 5.
    pass.samplers = {0, 1};
    pass.pixelShader = 0;
    pass.vertexShader = 9; // generated
    pass.texCoords = {0, 0x100};
    // The low byte picks an entry of the material's transform list, and 0x100 is a flag that is
    // carried through. With the list {7, 3} used by Binary, 0x101 becomes 3 | 0x100. All bits set
    // means no transform and comes out as -1.
    pass.transforms = {0x101, 0xFFFFFFFF};
    pass.keyBits = 0x2;
    pass.flags = 0x1 | 0x80;
    c.techniques.push_back({"high", 0x0101, 0x0101, {pass}});
    return c;
}

// The damage is done to the description before it is built, so the bytes are otherwise well formed
// and just the one rule is broken.
struct Damage {
    const char *what;
    std::function<void(dx9s::Chunk &)> change;
};

TEST(Dx9PrecompCheck, DamagedChunksAreRefused) {
    std::vector<u8> good = dx9s::Build(GoodChunk());
    // The untouched chunk must be accepted first; the refusals below mean something only against
    // that.
    EXPECT_TRUE(IDxShaderBinaryValidate(good.data(), (u32)good.size()));
    // The indexes used are the first ones out of range: the chunk has two samplers and two
    // programs, so 2 is one too many. A register entry holds the first register in its low half
    // and the count in its high half, so 4 alone names register 4 with a count of zero.
    Damage damages[] = {
        {"eight texture coordinates",
         [](dx9s::Chunk &c) {
             // Both lists grow to eight together, so their lengths still agree and the number of
             // coordinates is what gets refused.
             c.techniques[0].passes[0].texCoords.assign(8, 0);
             c.techniques[0].passes[0].transforms.assign(8, 0xFFFFFFFF);
         }},
        {"eight stages", [](dx9s::Chunk &c) { c.techniques[0].passes[0].samplers.assign(8, 0); }},
        {"sampler index beyond the table", [](dx9s::Chunk &c) { c.techniques[0].passes[0].samplers[1] = 2; }},
        {"pixel shader beyond the table", [](dx9s::Chunk &c) { c.techniques[0].passes[0].pixelShader = 2; }},
        {"pixel shader naming a vertex program", [](dx9s::Chunk &c) { c.techniques[0].passes[0].pixelShader = 1; }},
        {"vertex shader naming a pixel program", [](dx9s::Chunk &c) { c.techniques[0].passes[0].vertexShader = 0; }},
        {"render list shorter than its masks",
         [](dx9s::Chunk &c) { c.techniques[0].passes[0].renderList.pop_back(); }},
        {"render state without a default",
         [](dx9s::Chunk &c) { c.techniques[0].passes[0].renderList = {Bit(D3DRS_ZWRITEENABLE), 0, 0}; }},
        {"sampler state without a default",
         [](dx9s::Chunk &c) { c.samplers[0].list = {Bit(D3DSAMP_MAXMIPLEVEL), 1}; }},
        {"program without its end token", [](dx9s::Chunk &c) { c.programs[0].tokens = {D3DPS_VERSION(1, 1), 0}; }},
        {"program with no tokens", [](dx9s::Chunk &c) { c.programs[0].tokens.clear(); }},
        {"constant of no registers", [](dx9s::Chunk &c) { c.programs[0].registers[0] = 4; }},
    };
    for (const Damage &d : damages) {
        // Each damage starts from a fresh chunk, so the changes do not add up.
        dx9s::Chunk c = GoodChunk();
        d.change(c);
        std::vector<u8> bytes = dx9s::Build(c);
        EXPECT_FALSE(IDxShaderBinaryValidate(bytes.data(), (u32)bytes.size())) << d.what;
    }

    // These changes are made to the finished bytes, as the chunk description can't express them.
    // The second argument is the size reported to the validator: "cut short" lowers that and
    // leaves the buffer as it is.
    struct Patch {
        const char *what;
        std::function<void(std::vector<u8> &, u32 *)> change;
    } patches[] = {
        {"cut short", [](std::vector<u8> &, u32 *bytes) { *bytes -= 4; }},
        {"size beyond the data", [](std::vector<u8> &b, u32 *) { b[4] += 4; }},
        {"wrong chunk id", [](std::vector<u8> &b, u32 *) { b[0] = 'X'; }},
        {"technique table outside", [](std::vector<u8> &b, u32 *) { b[31] = 0x7F; }},
        {"sampler table before the chunk", [](std::vector<u8> &b, u32 *) { b[15] = 0x80; }},
    };
    for (const Patch &p : patches) {
        std::vector<u8> bytes = good;
        u32 size = (u32)bytes.size();
        p.change(bytes, &size);
        EXPECT_FALSE(IDxShaderBinaryValidate(bytes.data(), size)) << p.what;
    }
    // Every id of a technique and a pass is checked: damage each word of the chunk.
    u32 refused = 0;
    // The fourth byte of each word is its highest in little-endian order, so flipping 0x40 there
    // changes the value by 2^30, far beyond any index, count or offset in a chunk this small.
    for (u32 at = 0; at + 4 <= good.size(); at += 4) {
        std::vector<u8> bytes = good;
        bytes[at + 3] ^= 0x40;
        refused += IDxShaderBinaryValidate(bytes.data(), (u32)bytes.size()) ? 0 : 1;
    }
    // A lower bound, not an exact count: the check does not say which words are refused, so it
    // does not have to change with each detail of the layout.
    EXPECT_GT(refused, 20u);
}

TEST(Dx9PrecompCheck, TechniquesAreChosenByQualityAndShaderVersions) {
    // Every technique gets the same good pass, so that name and shader versions are all that tells
    // them apart. The pass is copied out before the list is cleared, as clearing destroys the
    // original.
    auto chunkOf = [](std::vector<dx9s::Technique> techniques) {
        dx9s::Chunk c = GoodChunk();
        dx9s::Pass pass = c.techniques[0].passes[0];
        c.techniques.clear();
        for (dx9s::Technique &t : techniques) {
            t.passes = {pass};
            c.techniques.push_back(t);
        }
        return dx9s::Build(c);
    };
    // Pixel shader versions fall along with quality here: 2.0, 1.4 and 1.1. That lets a case step
    // down either through the quality asked for or through the version available.
    std::vector<u8> hml = chunkOf({{"h", 0x200, 0x101}, {"m", 0x104, 0x101}, {"l", 0x101, 0x101}});
    std::vector<u8> hm = chunkOf({{"high", 0x101, 0x101}, {"mid", 0x101, 0x101}});
    std::vector<u8> odd = chunkOf({{"h", 0x101, 0x101}, {"xyz", 0x101, 0x101}, {"l", 0x101, 0x101}});
    // With quality 3 but pixel shaders 1.4, the first technique needs 2.0 and the second is taken.
    // Vertex shaders 1.0 suit none, giving -1, and so does quality 0. Without a low technique,
    // quality 1 takes "mid". The name "xyz" is not known: at quality 1 that technique is still
    // chosen, and the bad name is reported.
    struct Case {
        const std::vector<u8> *chunk;
        u32 quality, ps, vs;
        i32 technique;
        bool badName;
    } cases[] = {
        {&hml, 3, 0x200, 0x101, 0, false}, {&hml, 2, 0x200, 0x101, 1, false}, {&hml, 1, 0x200, 0x101, 2, false},
        {&hml, 3, 0x104, 0x101, 1, false}, {&hml, 3, 0x101, 0x101, 2, false}, {&hml, 3, 0x200, 0x100, -1, false},
        {&hml, 0, 0x200, 0x101, -1, false}, {&hm, 1, 0x101, 0x101, 1, false},  {&odd, 1, 0x101, 0x101, 1, true},
    };
    for (const Case &c : cases) {
        // The chooser is given no byte count, so it can't check bounds itself. Validation has to
        // come first.
        ASSERT_TRUE(IDxShaderBinaryValidate(c.chunk->data(), (u32)c.chunk->size()));
        // Reset for each case, so a name reported in one does not carry over into the next.
        bool badName = false;
        EXPECT_EQ(IDxShaderBinaryChooseTechnique(c.chunk->data(), c.quality, c.ps, c.vs, &badName), c.technique)
            << c.quality << " " << c.ps << " " << c.vs;
        EXPECT_EQ(badName, c.badName);
    }
}

// Adds to the shader fixture the choice of a device with or without pixel shaders, and fake
// materials that carry a chunk.
class Dx9Precomp : public ShaderFixture {
protected:
    // The caps are changed before the context is created from them. Version 1.4 is enough for the
    // chunk's 1.1 programs but below the 2.0 that one of the fallback cases asks for.
    Dx9Context *CreateWithPixelShaders() {
        D3DCAPS9 caps = D3d9ControlGetCaps();
        caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
        D3d9ControlSetCaps(caps);
        return CreateWithCurrentCaps();
    }
    Dx9Context *CreateWithoutPixelShaders() {
        D3DCAPS9 caps = D3d9ControlGetCaps();
        caps.PixelShaderVersion = 0;
        D3d9ControlSetCaps(caps);
        return CreateWithCurrentCaps();
    }
    // A binary shader with the chunk, whose fixed-function layers are one texture.
    void Binary(u32 id, const dx9s::Chunk &chunk, u32 flags = 0) {
        // The fake material has to be filled in before the shader with this id is first asked for,
        // since the shader is built from it.
        FakeShader &fake = Fake(id);
        fake.binary = true;
        fake.flags = flags;
        fake.chunk = dx9s::Build(chunk);
        // Transform 1 of a pass therefore resolves to 3. The two values differ from their own
        // positions, so an index passed on unresolved would show.
        fake.transforms = {7, 3};
        // The plan is what the stage shader falls back to when the chunk can't be used.
        fake.plan = Layers({0});
    }
};

TEST_F(Dx9Precomp, ATechniquesPassSetsItsStatesAndPixelShader) {
    Dx9Context *context = CreateWithPixelShaders();
    ASSERT_NE(context, nullptr);
    context->fogEnabled = 1;
    // A fog colour other than black, so that the 0 read back after the pass can't be a leftover of
    // the context's own colour.
    context->fogColorArgb = 0xFF405060;
    Binary(4, GoodChunk(), GR_SHADER_FLAG_CULL_CW | 0x1000);
    DxShader *shader = IDxShaderGet(context, 4);
    // The class shows which way was taken: DxShaderBinary means the chunk is in use, while a
    // fallback would give a DxShaderStage.
    ASSERT_NE(dynamic_cast<DxShaderBinary *>(shader), nullptr);
    ASSERT_EQ(shader->GetPassCount(), 1u);
    EXPECT_EQ(Fake(4).calls, 0u) << "no fixed-function passes asked for";

    DxShaderPassOutputs out{};
    ASSERT_EQ(IDxShaderApplyPass(context, 4, 0, &out), 1u);
    EXPECT_EQ(out.last, 1u);
    IDirect3DPixelShader9 *bound = nullptr;
    // The device adds a reference to the shader it hands out, so it has to be released here.
    ASSERT_EQ(context->device->GetPixelShader(&bound), D3D_OK);
    EXPECT_NE(bound, nullptr);
    if (bound)
        bound->Release();
    EXPECT_EQ(RenderState(context, D3DRS_CULLMODE), (u32)D3DCULL_CW) << "the shader's flags win over the pass's";
    EXPECT_EQ(RenderState(context, D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RenderState(context, D3DRS_SRCBLEND), (u32)D3DBLEND_SRCALPHA);
    EXPECT_EQ(RenderState(context, D3DRS_FOGCOLOR), 0u) << "pass fog black";
    EXPECT_EQ(SamplerState(context, 0, D3DSAMP_ADDRESSU), (u32)D3DTADDRESS_CLAMP);
    // Stage 1 uses the sampler entry with the empty list and must still be given a value, or it
    // would keep whatever an earlier pass had set.
    EXPECT_EQ(SamplerState(context, 1, D3DSAMP_ADDRESSU), (u32)D3DTADDRESS_WRAP);
    EXPECT_EQ(StageState(context, 1, D3DTSS_TEXTURETRANSFORMFLAGS), (u32)D3DTTFF_PROJECTED);
    EXPECT_EQ(out.stageCount, 2u);
    EXPECT_EQ(out.textureLayers[0], 2);
    EXPECT_EQ(out.textureLayers[1], 5);
    EXPECT_EQ(out.texCoordCount, 2u);
    EXPECT_EQ(out.transforms[0], 3 | 0x100) << "material transform 1, projected bit kept";
    EXPECT_EQ(out.transforms[1], -1);
    EXPECT_EQ(out.flags, 0x81u);
    DxPassVertexInfo info{};
    shader->GetPassVertexInfo(0, &info);
    // The pass names vertex shader 9, beyond the chunk's two programs. That is reported as -1,
    // meaning the vertex shader is generated from the key bits.
    EXPECT_EQ(info.vertexShader, -1);
    // The pass's own 0x2 comes back with 0x10 added to it.
    EXPECT_EQ(info.keyBits, 0x12u);

    // A stage shader's pass afterwards takes the pixel shader away again.
    Fake(5).plan = Layers({0});
    ASSERT_EQ(IDxShaderApplyPass(context, 5, 0, &out), 1u);
    ASSERT_EQ(context->device->GetPixelShader(&bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(Dx9Precomp, UnusablePrecompiledShadersFallBackToTheStageShader) {
    // Each change runs after the device is created and before the shader is built, so an armed
    // failure hits the shader's own programs and not the creation of the device.
    struct Case {
        const char *what;
        bool pixelShaders;
        std::function<void(Dx9Context *, dx9s::Chunk &, std::vector<u8> *)> change;
        const char16_t *logged;
    } cases[] = {
        {"no pixel shaders on the device", false, [](Dx9Context *, dx9s::Chunk &c, std::vector<u8> *) {
             // Asking for version 0 keeps the version test from ruling the technique out. The pass
             // still names a pixel program, and that is what a device without pixel shaders can't
             // run.
             c.techniques[0].psVersion = 0;
         }, nullptr},
        {"pixel shader refused", true, [](Dx9Context *, dx9s::Chunk &, std::vector<u8> *) {
             D3d9ControlFailCall("CreatePixelShader", D3DERR_OUTOFVIDEOMEMORY, 0xFFFFFFFF);
         }, nullptr},
        {"precompiled vertex program refused", true, [](Dx9Context *, dx9s::Chunk &c, std::vector<u8> *) {
             // The pass has to name the chunk's own vertex program for this case. With its usual 9
             // there would be no precompiled vertex program to refuse.
             c.techniques[0].passes[0].vertexShader = 1;
             D3d9ControlFailCall("CreateVertexShader", D3DERR_INVALIDCALL, 0xFFFFFFFF);
         }, nullptr},
        {"quality 0", true, [](Dx9Context *context, dx9s::Chunk &, std::vector<u8> *) { context->qualityLevel = 0; },
         nullptr},
        {"versions above the device", true, [](Dx9Context *, dx9s::Chunk &c, std::vector<u8> *) {
             // The device is created with pixel shaders 1.4, so a technique that needs 2.0 is out,
             // and the chunk has no other.
             c.techniques[0].psVersion = 0x200;
         }, nullptr},
        {"damaged data", true, [](Dx9Context *, dx9s::Chunk &c, std::vector<u8> *) {
             // Eight stages fail validation, the one case here that is expected to write a log
             // line.
             c.techniques[0].passes[0].samplers = {0, 1, 0, 1, 0, 1, 0, 1};
         }, u"Invalid shader data for 6."},
        {"no chunk", true, [](Dx9Context *, dx9s::Chunk &, std::vector<u8> *bytes) { bytes->clear(); }, nullptr},
    };
    for (const Case &c : cases) {
        // gtest sets the fixture up once for the whole test, so each case takes it down and builds
        // it again to get a device and context of its own.
        TearDown();
        SetUp();
        Dx9Context *context = c.pixelShaders ? CreateWithPixelShaders() : CreateWithoutPixelShaders();
        ASSERT_NE(context, nullptr);
        dx9s::Chunk chunk = GoodChunk();
        std::vector<u8> bytes;
        c.change(context, chunk, &bytes);
        Binary(6, chunk);
        // Binary builds the bytes from the chunk, so they can only be emptied after it has run.
        if (std::string(c.what) == "no chunk")
            Fake(6).chunk.clear();
        // The capture starts before the shader is fetched, because the message comes while the
        // shader is being built.
        LogCapture log;
        DxShader *shader = IDxShaderGet(context, 6);
        EXPECT_NE(dynamic_cast<DxShaderStage *>(shader), nullptr) << c.what;
        EXPECT_TRUE(shader->IsValid()) << c.what;
        if (c.logged) {
            EXPECT_NE(log.Text().find(c.logged), std::u16string::npos) << c.what;
        }
        DxShaderPassOutputs out{};
        // A fallback has to be usable, not just present: its plan of one layer must apply as one
        // pass.
        EXPECT_EQ(IDxShaderApplyPass(context, 6, 0, &out), 1u) << c.what;
    }
}

TEST_F(Dx9Precomp, AnisotropicFilteringIsForcedOnTheLeadingStagesThatAllowIt) {
    Dx9Context *context = CreateWithPixelShaders();
    ASSERT_NE(context, nullptr);
    // Set before the pass is applied, as that is when the sampler states are worked out.
    GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_ANISOTROPIC, 1);
    dx9s::Chunk chunk = GoodChunk();
    // Stage 0 asks for a linear min filter and qualifies. Stage 1 sets just its mip filter, so its
    // min filter stays at the default, point, and it does not. Stage 2 comes after that break.
    chunk.samplers = {{0, {Bit(D3DSAMP_MINFILTER), D3DTEXF_LINEAR}},
                      {1, {Bit(D3DSAMP_MIPFILTER), D3DTEXF_POINT}},
                      {2, {}}};
    chunk.techniques[0].passes[0].samplers = {0, 1, 2};
    Binary(3, chunk);
    DxShaderPassOutputs out{};
    ASSERT_EQ(IDxShaderApplyPass(context, 3, 0, &out), 1u);
    EXPECT_EQ(SamplerState(context, 0, D3DSAMP_MINFILTER), (u32)D3DTEXF_ANISOTROPIC);
    // The chunk says nothing about stage 0's mip filter, so the linear value comes from forcing
    // anisotropic filtering, along with the anisotropy of 16.
    EXPECT_EQ(SamplerState(context, 0, D3DSAMP_MIPFILTER), (u32)D3DTEXF_LINEAR);
    EXPECT_EQ(SamplerState(context, 0, D3DSAMP_MAXANISOTROPY), 16u);
    EXPECT_EQ(SamplerState(context, 1, D3DSAMP_MIPFILTER), (u32)D3DTEXF_POINT);
    EXPECT_EQ(SamplerState(context, 1, D3DSAMP_MINFILTER), (u32)D3DTEXF_POINT) << "its default: not forced";
    EXPECT_EQ(SamplerState(context, 2, D3DSAMP_MINFILTER), (u32)D3DTEXF_POINT) << "after a stage that did not qualify";
}

// Material constants of the device (callback 2), by material constant index.
std::vector<float> s_deviceConstants;
// The callback is a plain function with no argument for user data, so the values have to live
// outside the test. The count is in constants of four floats, not in floats.
void DeviceConstants(u32, u32 *count, const float **constants) {
    *count = (u32)s_deviceConstants.size() / 4;
    *constants = s_deviceConstants.data();
}

TEST_F(Dx9Precomp, APrecompiledVertexProgramGetsItsConstantsFromTheDrawOrTheDevice) {
    Dx9Context *context = CreateWithPixelShaders();
    ASSERT_NE(context, nullptr);
    u32 tint = GrMaterialConstantRegister("dx9TestTint", 1);
    u32 wind = GrMaterialConstantRegister("dx9TestWind", 1);
    // The table is sized by the index of "wind", so the index of "tint" must not be higher, or the
    // write below would run past the end.
    s_deviceConstants.assign(4 * (wind + 1), 0.0f);
    s_deviceConstants[4 * wind] = 0.5f;
    s_deviceConstants[4 * tint] = 9.0f; // the draw's own value wins
    g_dx9Callbacks.deviceGetConstants = DeviceConstants;

    CArray<u32> tokens, generatedBindings;
    // A generated program stands in for the precompiled one, which gives the device real vertex
    // shader tokens to accept.
    ASSERT_TRUE(IDxShaderGenGenerate(&tokens, &generatedBindings, DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT,
                                     D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0, nullptr, 0));
    dx9s::Chunk chunk = GoodChunk();
    chunk.programs[1].tokens.assign(tokens.begin(), tokens.end());
    // Each entry packs the first register into the low half and the count into the high half: the
    // matrix takes c0 to c3, the tint c6 and the wind c7. The names run in the same order.
    chunk.programs[1].registers = {0 | 4u << 16, 6 | 1u << 16, 7 | 1u << 16};
    chunk.programs[1].names = {"grWorldViewProj", "dx9TestTint", "dx9TestWind"};
    chunk.techniques[0].passes[0].vertexShader = 1;
    Binary(2, chunk);
    DxShaderPassOutputs out{};
    ASSERT_EQ(IDxShaderApplyPass(context, 2, 0, &out), 1u);

    DxDrawConstant draw[] = {{tint, {1, 2, 3, 4}}};
    i32 fixed[SHADER_FIXED_CONSTANTS];
    ASSERT_TRUE(IDxShaderSetupVertexShader(context, 2, 0, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 8, 8, draw, 1,
                                           fixed));
    EXPECT_EQ(fixed[DX9_CONST_WORLD_VIEW_PROJ], (i32)(0 | 4u << 16));
    // A fixed constant that the program does not name is reported as -1, so a caller can tell it
    // from register 0.
    EXPECT_EQ(fixed[DX9_CONST_BONES], -1);
    IDirect3DVertexShader9 *bound = nullptr;
    ASSERT_EQ(context->device->GetVertexShader(&bound), D3D_OK);
    ASSERT_NE(bound, nullptr);
    bound->Release();
    float c6[4] = {}, c7[4] = {};
    context->device->GetVertexShaderConstantF(6, c6, 1);
    context->device->GetVertexShaderConstantF(7, c7, 1);
    // The draw gave {1, 2, 3, 4} for the tint, and its third component arrives instead of anything
    // from the device's table. The wind is not among the draw's constants and is taken from that
    // table.
    EXPECT_EQ(c6[2], 3.0f);
    EXPECT_EQ(c7[0], 0.5f);

    // Unchanged values are not written again; changed ones are.
    const float other[4] = {7, 7, 7, 7};
    // Written straight to the device, behind the context's cached copy. If the next setup skips
    // the unchanged value, the 7 stays and proves that nothing was written.
    context->device->SetVertexShaderConstantF(6, other, 1);
    ASSERT_TRUE(IDxShaderSetupVertexShader(context, 2, 0, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0, 0, draw, 1,
                                           fixed));
    context->device->GetVertexShaderConstantF(6, c6, 1);
    EXPECT_EQ(c6[0], 7.0f);
    draw[0].value[0] = 5;
    ASSERT_TRUE(IDxShaderSetupVertexShader(context, 2, 0, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0, 0, draw, 1,
                                           fixed));
    context->device->GetVertexShaderConstantF(6, c6, 1);
    EXPECT_EQ(c6[0], 5.0f);
    // The device held 7 in this component too, so the 2 shows that the whole register was written
    // again, not just the component that changed.
    EXPECT_EQ(c6[1], 2.0f);
}

// A fixed constant of a precompiled program that runs past the adapter's
// registers is refused with a log line, never handed to the device.
TEST_F(Dx9Precomp, FixedConstantsPastTheAdaptersRegistersAreRefused) {
    Dx9Context *context = CreateWithPixelShaders();
    ASSERT_NE(context, nullptr);
    // The registers below are chosen around this count; with another limit they would prove
    // nothing.
    ASSERT_EQ(context->adapter.vsConstants, 96u);
    dx9s::Chunk chunk = GoodChunk();
    CArray<u32> tokens, generatedBindings;
    ASSERT_TRUE(IDxShaderGenGenerate(&tokens, &generatedBindings, DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT,
                                     D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0, nullptr, 0));
    chunk.programs[1].tokens.assign(tokens.begin(), tokens.end());
    // The matrix starts inside the 96 registers, c0 to c95, and ends beyond them, so looking at
    // its first register alone would not catch it.
    chunk.programs[1].registers = {94 | 4u << 16}; // c94..c97
    chunk.programs[1].names = {"grWorldViewProj"};
    chunk.techniques[0].passes[0].vertexShader = 1;
    Binary(2, chunk);
    LogCapture log;
    DxShaderPassOutputs out{};
    // The program is still usable: applying the pass and setting up the vertex shader both
    // succeed, and the entry is reported unchanged. The refusal comes when the matrix is to be
    // set.
    ASSERT_EQ(IDxShaderApplyPass(context, 2, 0, &out), 1u);
    i32 fixed[SHADER_FIXED_CONSTANTS];
    ASSERT_TRUE(IDxShaderSetupVertexShader(context, 2, 0, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0, 0, nullptr,
                                           0, fixed));
    EXPECT_EQ(fixed[DX9_CONST_WORLD_VIEW_PROJ], (i32)(94 | 4u << 16));
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Dx9SetVertexConstants(context, (u32)fixed[DX9_CONST_WORLD_VIEW_PROJ], matrix);
    std::u16string text = log.Text();
    // Two messages are expected. This one gives the last register the data names, 94 + 4 - 1 = 97;
    // the other comes from the attempt to set the matrix.
    EXPECT_NE(text.find(u"Shader data for 2 names vertex-shader constant 97, past the adapter's 96; not set."),
              std::u16string::npos);
    EXPECT_NE(text.find(u"lie past the adapter's 96; not set"), std::u16string::npos);
    float c94[4] = {};
    context->device->GetVertexShaderConstantF(94, c94, 1);
    // c94 itself exists, and the matrix would have put a 1 here. The zero shows that the matrix is
    // refused as a whole, not cut off at the limit.
    EXPECT_EQ(c94[0], 0.0f);
}

// Material constants above the cached registers reach the device as the draw
// batch's own do, up to the adapter's vertex-shader constant count.
TEST_F(Dx9Precomp, MaterialConstantsAboveTheCachedRegistersAreUploaded) {
    Dx9Context *context = CreateWithPixelShaders();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->adapter.vsConstants, 96u);
    const char *names[] = {"dx9TestC53", "dx9TestC60", "dx9TestC90", "dx9TestC96"};
    const u32 registers[] = {53, 60, 90, 96}; // c96 lies past the adapter's 96 registers
    std::vector<DxDrawConstant> draw;
    dx9s::Chunk chunk = GoodChunk();
    CArray<u32> tokens, generatedBindings;
    ASSERT_TRUE(IDxShaderGenGenerate(&tokens, &generatedBindings, DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT,
                                     D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0, nullptr, 0));
    chunk.programs[1].tokens.assign(tokens.begin(), tokens.end());
    chunk.programs[1].registers = {0 | 4u << 16};
    chunk.programs[1].names = {"grWorldViewProj"};
    // Each constant carries its register number as its first component, so a value that lands in
    // the wrong register shows up. The registers and names are pushed together because they are
    // matched by position.
    for (u32 i = 0; i < arrsize(names); ++i) {
        const u32 key = GrMaterialConstantRegister(names[i], 1);
        draw.push_back({key, {(float)registers[i], 1, 2, 3}});
        chunk.programs[1].registers.push_back(registers[i] | 1u << 16);
        chunk.programs[1].names.push_back(names[i]);
    }
    // The draw's constants are handed over in ascending key order, whatever keys the registration
    // gave out.
    std::sort(draw.begin(), draw.end(), [](const DxDrawConstant &a, const DxDrawConstant &b) { return a.key < b.key; });
    chunk.techniques[0].passes[0].vertexShader = 1;
    Binary(2, chunk);
    DxShaderPassOutputs out{};
    LogCapture log;
    ASSERT_EQ(IDxShaderApplyPass(context, 2, 0, &out), 1u);
    // Register 96 is the first one past the end. It is reported while the shader is being built,
    // and once more when the vertex shader is set up with a value for it.
    EXPECT_NE(log.Text().find(u"Shader data for 2 names vertex-shader constant 96, past the adapter's 96; not set."),
              std::u16string::npos);
    i32 fixed[SHADER_FIXED_CONSTANTS];
    ASSERT_TRUE(IDxShaderSetupVertexShader(context, 2, 0, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0, 0,
                                           draw.data(), (u32)draw.size(), fixed));
    EXPECT_NE(log.Text().find(u"in vertex-shader register 96 lies past the adapter's 96; not set"),
              std::u16string::npos);
    for (u32 reg : {53u, 60u, 90u}) {
        float value[4] = {};
        context->device->GetVertexShaderConstantF(reg, value, 1);
        EXPECT_EQ(value[0], (float)reg) << "c" << reg;
        EXPECT_EQ(value[3], 3.0f) << "c" << reg;
    }
    // Zeroed beforehand, because a device may refuse to read a register it does not have and then
    // leaves the array as it was.
    float beyond[4] = {};
    context->device->GetVertexShaderConstantF(96, beyond, 1);
    EXPECT_EQ(beyond[0], 0.0f) << "past the adapter's registers nothing is written";

    // A changed value is written again; the registers above the cache keep no copy to compare with.
    const float other[4] = {7, 7, 7, 7};
    // The same trick as with the cached register c6, but with the opposite result: the draw's
    // values have not changed, yet the next setup puts 60 back over the 7.
    context->device->SetVertexShaderConstantF(60, other, 1);
    ASSERT_TRUE(IDxShaderSetupVertexShader(context, 2, 0, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0, 0,
                                           draw.data(), (u32)draw.size(), fixed));
    float c60[4] = {};
    context->device->GetVertexShaderConstantF(60, c60, 1);
    EXPECT_EQ(c60[0], 60.0f);
}

// A precompiled program's time register holds the seconds within an
// eight-hour cycle of the millisecond clock the passes step: every draw at
// one clock sees the same time, which moves only with the clock.
TEST_F(Dx9Precomp, AProgramsTimeRegisterFollowsTheSteppedClock) {
    // A destructor puts the live clock back even when an ASSERT leaves the test early. Otherwise
    // the manual clock would stay on for the tests that follow.
    struct LiveClockAfter {
        ~LiveClockAfter() { PlatformClockLive(); }
    } live;
    Dx9Context *context = CreateWithPixelShaders();
    ASSERT_NE(context, nullptr);
    CArray<u32> tokens, generatedBindings;
    ASSERT_TRUE(IDxShaderGenGenerate(&tokens, &generatedBindings, DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT, D3DFVF_XYZ, 0,
                                     nullptr, 0));
    dx9s::Chunk chunk = GoodChunk();
    chunk.programs[1].tokens.assign(tokens.begin(), tokens.end());
    // The matrix takes c0 to c3 and the time is a single register, c8, which is where it is read
    // back below.
    chunk.programs[1].registers = {0 | 4u << 16, 8 | 1u << 16};
    chunk.programs[1].names = {"grWorldViewProj", "grTime"};
    chunk.samplers.clear();
    // The reference stays good because no technique or pass is added after it is taken.
    dx9s::Pass &pass = chunk.techniques[0].passes[0];
    pass.vertexShader = 1;
    pass.samplers.clear(); // no textures: the draw has no texture set
    pass.texCoords.clear();
    pass.transforms.clear();
    Binary(2, chunk);
    // One triangle, drawn by a batch of the shader and the geoset.
    static const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    static const u16 indices[3] = {0, 1, 2};
    // The callbacks ignore the geoset id and describe the same triangle for any of them: three
    // indices into three positions of three floats, the nine values above.
    g_dx9Callbacks.geosetGetIndexData = [](u32, u32 *count, const u16 **data, u32 *vertexCount) {
        *count = 3;
        *data = indices;
        *vertexCount = 3;
    };
    g_dx9Callbacks.geosetGetVertexData = [](u32, u32 *total, const void **data, u32 *fvf) {
        *total = 3;
        *data = corners;
        *fvf = GR_FVF_POSITION;
    };
    // The commands of a batch lie directly behind one another in memory, the header first. Each
    // gives its own size, while batchBytes in the header covers the whole run.
    struct {
        DdiCmdDrawBatch header;
        DdiCmdSetShader shader;
        DdiCmdDrawGeometry draw;
    } batch{};
    batch.header.type = DDI_CMD_DRAW_BATCH;
    batch.header.size = sizeof(batch.header);
    batch.header.batchBytes = sizeof(batch);
    batch.shader.type = DDI_CMD_SET_SHADER;
    batch.shader.size = sizeof(batch.shader);
    batch.shader.shaderId = 2;
    batch.draw.type = DDI_CMD_DRAW_GEOSET;
    batch.draw.size = sizeof(batch.draw);
    batch.draw.geometryId = 1;
    batch.draw.modelId = -1;
    CIGrFrustum *frustum = IGrFrustumGetCurrent();
    // The batch refers to the frustum just by its id, so a reference is held until the last draw
    // and given back at the end of the test.
    IGrRefAdd(frustum);
    batch.draw.frustumId = frustum->GetId();
    // The time register after a draw at the clock's `phase` milliseconds
    // into an eight-hour cycle (the millisecond clock runs from its own
    // origin, whatever the clock's manual value).
    const u32 cycle = 8 * 3600 * 1000;
    auto timeAt = [&](u32 phase) {
        const u32 base = 5 * cycle;
        PlatformClockManual(base, 0);
        // The clock is first set to the base to see where in the cycle that falls, then moved on
        // by the rest. For phase 12345 and a reading of 20000 that is (12345 + 28800000 - 20000) %
        // cycle = 28792345 ms. Adding a cycle first keeps the unsigned difference from going below
        // zero.
        PlatformClockManual(base + (phase + cycle - TimeGetMs() % cycle) % cycle, 0);
        // Makes sure the clock really stands at the phase asked for, so a wrong time below can be
        // put down to the draw.
        EXPECT_EQ(TimeGetMs() % cycle, phase);
        EXPECT_EQ(Dx9DrawBatch(context, batch.header), (u32)DDI_RESULT_OK) << phase;
        float time[4] = {};
        context->device->GetVertexShaderConstantF(8, time, 1);
        // The first and last components are expected to hold the same time.
        EXPECT_EQ(time[0], time[3]) << phase;
        return time[0];
    };
    EXPECT_FLOAT_EQ(timeAt(12345), 12.345f);
    EXPECT_FLOAT_EQ(timeAt(12345), 12.345f) << "the same clock, the same time";
    EXPECT_FLOAT_EQ(timeAt(12595), 12.595f);
    // Half a second before the cycle ends: 28,799,500 ms are 28799.5 s, the upper end of what the
    // register has to hold.
    EXPECT_FLOAT_EQ(timeAt(cycle - 500), 28799.5f);
    EXPECT_FLOAT_EQ(timeAt(0), 0.0f) << "a new cycle";
    IGrFrustumRelease(frustum);
}

// The colour at the centre of the target after a green quad drawn with the
// states of shader `id`'s first pass.
u32 DrawnWith(Dx9Context *context, u32 id) {
    // Applying the pass leaves the pixel shader or texture stages of the material on the device.
    // What follows replaces the other states, so that the colour depends on these alone.
    DxShaderPassOutputs out{};
    EXPECT_EQ(IDxShaderApplyPass(context, id, 0, &out), 1u);
    IDirect3DDevice9 *d = context->device;
    // Depth test, culling and blending are switched off because any of them could hide or mix the
    // quad. The vertex shader is taken away because the vertices are already in screen
    // coordinates.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetVertexShader(nullptr);
    struct Vertex {
        float x, y, z, rhw;
        // The strip covers the square from -1 to 40, so the centre pixel is hit as long as the
        // target is less than 80 pixels wide and high.
        DWORD diffuse;
    } const quad[4] = {{-1, -1, 0.5f, 1, 0xFF20C040}, {40, -1, 0.5f, 1, 0xFF20C040},
                       {-1, 40, 0.5f, 1, 0xFF20C040}, {40, 40, 0.5f, 1, 0xFF20C040}};
    EXPECT_EQ(d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
    // BeginScene fails when a scene is already open. The draw then belongs to that scene, and
    // ending it is left to whoever began it.
    const bool began = d->BeginScene() == D3D_OK;
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(quad[0])), D3D_OK);
    if (began)
        d->EndScene();
    IDirect3DSurface9 *target = nullptr, *copy = nullptr;
    // Returned when the read-back fails. Its top byte is set, and a colour that was read has that
    // byte masked off, so the two can't be confused.
    u32 colour = 0xDEADBEEF;
    D3DSURFACE_DESC desc{};
    // A render target can't normally be locked, so it is copied into a system memory surface,
    // which has to have the same size and format for the copy to work.
    if (d->GetRenderTarget(0, &target) == D3D_OK && target->GetDesc(&desc) == D3D_OK &&
        d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
            D3D_OK &&
        d->GetRenderTargetData(target, copy) == D3D_OK) {
        D3DLOCKED_RECT locked;
        if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            // The pitch is in bytes and may be larger than the row itself, so it is divided by 4
            // to step through 32-bit pixels.
            colour = static_cast<const u32 *>(locked.pBits)[desc.Height / 2 * (locked.Pitch / 4) + desc.Width / 2] &
                     0xFFFFFF;
            copy->UnlockRect();
        }
    }
    // Both surfaces are released here whichever step failed; those never obtained are still null.
    if (copy)
        copy->Release();
    if (target)
        target->Release();
    return colour;
}

// A material whose only technique is a pixel program (red), drawn on the
// default device, which runs it, and after the renderer switched the
// pixel-shader bit off (DDI_CMD_DISABLE_CAPS): then the material takes its
// fixed-function layers and draws what a stage material of those layers
// draws.
TEST_F(Dx9Precomp, SwitchingPixelShadersOffDrawsTheFixedFunctionLayers) {
    dx9s::Chunk chunk;
    dx9s::Program red;
    // The program ignores textures and the quad's diffuse colour and puts out red, which tells it
    // apart from the fixed-function layers.
    red.tokens = {D3DPS_VERSION(1, 1), 81, 0x800F0000 | 2u << 28, 0x3F800000, 0, 0, 0x3F800000,  // def c0 (1, 0, 0, 1)
                  1, 0x800F0000, 0x80E40000 | 2u << 28, 0x0000FFFF};                         // mov r0, c0
    chunk.programs.push_back(red);
    dx9s::Pass pass;
    pass.pixelShader = 0;
    // The vertex shader version is 0, so pixel shader support alone decides whether this technique
    // can be used.
    chunk.techniques.push_back({"high", 0x0101, 0, {pass}});
    // Each round takes the fixture down and sets it up again, so the shader is built anew with the
    // caps of that round.
    for (bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "pixel shaders switched off" : "pixel shaders");
        TearDown();
        SetUp();
        Dx9Context *context = Create();
        ASSERT_NE(context, nullptr);
        // The bit has to be off before the shader is first fetched, as the choice between chunk
        // and layers is checked right after that.
        if (switchedOff)
            GrDeviceDisableCaps(m_device, DX9_CAP_PS_11);
        EXPECT_EQ((GrDeviceGetMetric(m_device, GR_METRIC_CAPS) & DX9_CAP_PS_11) != 0, !switchedOff);
        Binary(4, chunk);
        Fake(5).plan = Layers({0});  // the same layers as a stage material
        EXPECT_EQ(dynamic_cast<DxShaderBinary *>(IDxShaderGet(context, 4)) != nullptr, !switchedOff);
        const u32 program = DrawnWith(context, 4);
        const u32 layers = DrawnWith(context, 5);
        // The layers must not come out red themselves, or the comparison below could not tell
        // which of the two was drawn.
        EXPECT_NE(layers, 0xFF0000u);
        EXPECT_EQ(program, switchedOff ? layers : 0xFF0000u);
    }
}

} // namespace
