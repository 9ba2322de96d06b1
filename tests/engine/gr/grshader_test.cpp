#include "engine/gr/grshader.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/gr/grdev.h"
#include "tests/support/gr_recording_backend.h"

namespace {

bool SameRecord(const DdiStageRecord &a, const DdiStageRecord &b) {
    return a.args == b.args && a.colorOp == b.colorOp && a.alphaOp == b.alphaOp && a.texFlags == b.texFlags &&
           a.texLayer == b.texLayer && a.texArray == b.texArray && a.texTransform == b.texTransform &&
           a.pixelProgram == b.pixelProgram && a.vertexProgram == b.vertexProgram;
}

std::string Show(const DdiStageRecord &r) {
    char text[160];
    snprintf(text, sizeof text, "{0x%X, %d, %d, 0x%X, %d, %d, %d, %d, %d}", r.args, r.colorOp, r.alphaOp, r.texFlags,
             r.texLayer, r.texArray, r.texTransform, r.pixelProgram, r.vertexProgram);
    return text;
}

// One pass through callback 23, as the back end asks for it.
struct PassResult {
    bool ok;
    u32 flags;
    bool last;
    std::vector<DdiStageRecord> records;
};

PassResult GetPass(const CIGrShader *shader, u32 pass, u32 *stageCounts) {
    PassResult result{};
    DdiStageRecord records[8];
    result.ok = IGrCallbacksGet()->shaderGetPass((u32)shader->m_id, pass, stageCounts, records, &result.flags,
                                                 &result.last);
    result.records.assign(records, records + stageCounts[pass]);
    return result;
}

void ExpectRecords(const std::vector<DdiStageRecord> &got, const std::vector<DdiStageRecord> &expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(SameRecord(got[i], expected[i])) << "record " << i << ": " << Show(got[i]) << " expected "
                                                     << Show(expected[i]);
}

constexpr i32 U = GR_STAGE_UNUSED;
constexpr u32 P3D = DDI_TEXFLAG_PROCEDURAL_3D;

// ---------------------------------------------------------------------------
// Layer shaders

TEST(GrShaderLayers, RecordsOfAPlannedPass) {
    // Layer 0 is modulated by the vertex colour, layer 1 is added, coordinates
    // generated for layer 1 through transform 2.
    const u32 ops[2] = {0, 3};
    const u32 flags[2] = {0x22, GR_TEXFLAG_TRANSFORM};
    const i32 texArray[2] = {0, -1};
    const i32 texTransform[2] = {5, 2};
    CIGrShader *shader = IGrShaderCreateLayers(2, ops, flags, texArray, texTransform, 0x4);
    EXPECT_EQ(shader->m_type, DDI_ID_SHADER);
    EXPECT_FALSE(IGrCallbacksGet()->shaderIsBinary((u32)shader->m_id));
    u32 stageCounts[1] = {4};
    PassResult pass = GetPass(shader, 0, stageCounts);
    EXPECT_TRUE(pass.ok);
    EXPECT_TRUE(pass.last);
    EXPECT_EQ(pass.flags, shader->m_flags);
    ExpectRecords(pass.records, {
                                    {0x401, 13, 16, 0x22, 0, 0, -1, -1, -1},
                                    {0x1, 3, 16, GR_TEXFLAG_TRANSFORM | P3D, 1, -1, 2, -1, -1},
                                    {0, 0, 24, 0, -1, U, -1, -1, -1},
                                });
    // Opaque (the first op loads), lit by the vertex colour, coordinate set 0
    // and transforms up to 2; the caller's flags stay.
    EXPECT_EQ(shader->m_flags, 0x4u | GR_SHADER_FLAG_DIFFUSE);
    EXPECT_EQ(shader->m_texArrayRange, 1u);
    EXPECT_EQ(shader->m_texTransformRange, 3u);
    IGrRefRelease(shader);
}

TEST(GrShaderLayers, ArgumentWords) {
    // Stages as the planner leaves them; the terminator is last.
    struct Case {
        DdiStageRecord in[3];
        u32 count;
        DdiStageRecord out[3];
    };
    const Case cases[] = {
        // A texture with a constant colour and diffuse alpha in the first stage.
        {{{0, 13, 13, 0x8 | 0x40, 0, 0, 0, 0, 0}, {0, 0, 24, 0, -1, 0, 0, 0, 0}},
         2,
         {{0x101 | 0x802, 13, 13, 0x48, 0, 0, 0, -1, -1}, {0, 0, 24, 0, -1, 0, 0, -1, -1}}},
        // Without arguments the first stage loads its texture.
        {{{0, 13, 13, 0, 0, 0, 0, 0, 0}, {0, 0, 24, 0, -1, 0, 0, 0, 0}},
         2,
         {{0x3, 0, 0, 0, 0, 0, 0, -1, -1}, {0, 0, 24, 0, -1, 0, 0, -1, -1}}},
        // A stage of its own for an argument; without one it passes through.
        {{{0, 0, 16, 0, 0, 0, 0, 0, 0}, {0, 13, 13, 0x20 | 0x10, -1, 0, 0, 0, 0}, {0, 3, 3, 0, -1, 0, 0, 0, 0}},
         3,
         {{0x1, 0, 16, 0, 0, 0, 0, -1, -1}, {0x10 | 0x8, 13, 13, 0x30, -1, 0, 0, -1, -1}, {0, 3, 3, 0, -1, 0, 0, -1, -1}}},
        {{{0, 0, 16, 0, 0, 0, 0, 0, 0}, {0, 3, 3, 0x1, -1, 0, 0, 0, 0}, {0, 0, 24, 0, -1, 0, 0, 0, 0}},
         3,
         {{0x1, 0, 16, 0, 0, 0, 0, -1, -1}, {0, 16, 16, 0x1, -1, 0, 0, -1, -1}, {0, 0, 24, 0, -1, 0, 0, -1, -1}}},
        // A luminance DXT texture takes the constant colour.
        {{{0, 7, 16, GR_TEXFLAG_DXTL, 0, 0, 0, 0, 0}, {0, 0, 24, 0, -1, 0, 0, 0, 0}},
         2,
         {{0x101, 7, 16, GR_TEXFLAG_DXTL, 0, 0, 0, -1, -1}, {0, 0, 24, 0, -1, 0, 0, -1, -1}}},
    };
    for (const Case &c : cases) {
        DdiStageRecord records[3];
        for (u32 i = 0; i < c.count; ++i)
            records[i] = c.in[i];
        IGrShaderFillArgs(records, c.count);
        for (u32 i = 0; i < c.count; ++i)
            EXPECT_TRUE(SameRecord(records[i], c.out[i])) << Show(records[i]) << " expected " << Show(c.out[i]);
    }
}

TEST(GrShaderLayers, DerivedFlags) {
    struct Case {
        std::vector<u32> ops;
        std::vector<u32> flags;
        u32 expected; // derived flags
        u32 kept0;    // layer 0's flags as stored
    };
    const u32 AT = GR_TEXFLAG_ALPHA_TEST;
    const u32 T = GR_SHADER_FLAG_TRANSLUCENT, B = GR_SHADER_FLAG_BLENDS, O = GR_SHADER_FLAG_ORDER_DEPENDENT;
    const Case cases[] = {
        {{0}, {0}, 0, 0},
        {{7}, {AT}, B, AT},     // an alpha test keeps it opaque
        {{13}, {AT}, B | T, 0}, // op 13 is no alpha test
        {{7}, {0}, B | T | O, 0},
        {{3, 3}, {0, 0}, B | T, 0},
        {{13, 3}, {0, 0}, B | T | O, 0},
        {{1, 13}, {0, 0}, B, 0}, // an alpha-tested first layer
        {{13, 2}, {0, 0}, B, 0}, // ... or last layer
        {{0, 13}, {GR_TEXFLAG_DXTL, 0x22}, GR_SHADER_FLAG_DXTL | GR_SHADER_FLAG_DIFFUSE, GR_TEXFLAG_DXTL},
        {{0, 13}, {0, 0x12}, GR_SHADER_FLAG_CONSTANT, 0},
        {{0, 13}, {0, GR_TEXFLAG_NEW_PASS}, GR_SHADER_FLAG_WIREFRAME, 0},
    };
    for (const Case &c : cases) {
        CIGrShader *shader =
            IGrShaderCreateLayers((u32)c.ops.size(), c.ops.data(), c.flags.data(), nullptr, nullptr, 0x10);
        EXPECT_EQ(shader->m_flags, 0x10u | c.expected) << "ops " << c.ops[0] << " flags 0x" << std::hex << c.flags[0];
        EXPECT_EQ(shader->m_data->normal.texFlags[0], c.kept0);
        IGrRefRelease(shader);
    }
    // Generated coordinates mark the layer; set coordinates drop projection.
    const u32 ops[2] = {0, 13};
    const u32 flags[2] = {GR_TEXFLAG_PROJECTED, GR_TEXFLAG_PROJECTED};
    const i32 texArray[2] = {0, -3};
    CIGrShader *shader = IGrShaderCreateLayers(2, ops, flags, texArray, nullptr, 0);
    EXPECT_EQ(shader->m_data->normal.texFlags[0], 0u);
    EXPECT_EQ(shader->m_data->normal.texFlags[1], GR_TEXFLAG_PROJECTED | P3D);
    EXPECT_EQ(shader->m_flags, GR_SHADER_FLAG_GENERATED_NORMAL);
    IGrRefRelease(shader);
}

TEST(GrShaderLayers, InterningSharesEqualShaders) {
    const u32 ops[2] = {0, 13};
    const u32 flags[2] = {0x80, 0};
    const i32 texArray[2] = {0, 1};
    CIGrShader *a = IGrShaderCreateLayers(2, ops, flags, texArray, nullptr, 0x4);
    // The same layers (as materials of other textures make them) and flags
    // outside the caller mask.
    CIGrShader *b = IGrShaderCreateLayers(2, ops, flags, texArray, nullptr, 0x4 | GR_SHADER_FLAG_TRANSLUCENT);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->m_refCount.load(), 2);
    // Other caller flags, ops, coordinates or layer flags: another shader.
    const u32 ops2[2] = {0, 3};
    const i32 texArray2[2] = {0, 0};
    const u32 flags2[2] = {0x100, 0};
    CIGrShader *others[4] = {
        IGrShaderCreateLayers(2, ops, flags, texArray, nullptr, 0x8),
        IGrShaderCreateLayers(2, ops2, flags, texArray, nullptr, 0x4),
        IGrShaderCreateLayers(2, ops, flags, texArray2, nullptr, 0x4),
        IGrShaderCreateLayers(2, ops, flags2, texArray, nullptr, 0x4),
    };
    for (CIGrShader *other : others) {
        EXPECT_NE(other, a);
        EXPECT_NE(other->m_id, a->m_id);
        IGrRefRelease(other);
    }
    const i32 id = a->m_id;
    IGrRefRelease(b);
    EXPECT_TRUE(IdMgrIsValid(IdMgrTable(DDI_ID_SHADER), (u32)id));
    IGrRefRelease(a);
    EXPECT_FALSE(IdMgrIsValid(IdMgrTable(DDI_ID_SHADER), (u32)id));
    // Gone from the table: the same layers make a new shader.
    CIGrShader *c = IGrShaderCreateLayers(2, ops, flags, texArray, nullptr, 0x4);
    EXPECT_EQ(c->m_refCount.load(), 1);
    IGrRefRelease(c);
}

// A layer list planned for two records per pass, as on a one-stage device.
TEST(GrShaderLayers, ReplannedForASmallerCapacity) {
    const u32 ops[3] = {0, 13, 13};
    CIGrShader *shader = IGrShaderCreateLayers(3, ops, nullptr, nullptr, nullptr, 0);
    u32 stageCounts[3] = {2, 2, 2};
    std::vector<i32> bufferOps, layers;
    for (u32 pass = 0; pass < 3; ++pass) {
        PassResult result = GetPass(shader, pass, stageCounts);
        ASSERT_TRUE(result.ok);
        ASSERT_EQ(result.records.size(), 2u);
        layers.push_back(result.records[0].texLayer);
        bufferOps.push_back(result.records[1].colorOp);
        EXPECT_EQ(result.last, pass == 2);
    }
    EXPECT_EQ(layers, (std::vector<i32>{0, 1, 2}));
    EXPECT_EQ(bufferOps, (std::vector<i32>{0, 13, 13}));
    // A pass after the last: the default pass.
    u32 moreCounts[4] = {2, 2, 2, 4};
    PassResult beyond = GetPass(shader, 3, moreCounts);
    EXPECT_FALSE(beyond.ok);
    ExpectRecords(beyond.records, {{0x10, 0, 16, 0, -1, -1, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}});
    IGrRefRelease(shader);
}

// ---------------------------------------------------------------------------
// Pass shaders

CIGrShader *MakePasses(const std::vector<u32> &bufferOps, u32 callerFlags = 0) {
    const u32 count = (u32)bufferOps.size();
    // One stage per pass: the texture, coordinate set 0.
    std::vector<u32> stageCount, args, colorOps, alphaOps;
    std::vector<i32> texLayer;
    for (u32 i = 0; i < count; ++i) {
        stageCount.push_back(1);
        args.push_back(0x3);
        colorOps.push_back(0);
        alphaOps.push_back(0);
        texLayer.push_back(0);
    }
    return IGrShaderCreatePasses(count, bufferOps.data(), stageCount.data(), count, texLayer.data(), args.data(),
                                 colorOps.data(), alphaOps.data(), nullptr, nullptr, nullptr, callerFlags);
}

TEST(GrShaderPasses, RecordsAndCallback) {
    // Pass 0: two stages, the first carrying 0x80000 and a transform, the
    // second bump-mapping from generated coordinates. Pass 1: one stage
    // without a texture, buffer op 19 (stored as 4).
    const u32 bufferOp[2] = {7, 19};
    const u32 stageCount[2] = {2, 1};
    const i32 texLayer[3] = {0, 1, -1};
    const u32 args[3] = {0x3, 0x1, 0x30};
    const u32 colorOps[3] = {0, 23, 16};
    const u32 alphaOps[3] = {0, 16, 0};
    const u32 texFlags[3] = {GR_TEXFLAG_PASS_CARRY | GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_PROJECTED,
                             GR_TEXFLAG_PROJECTED, 0};
    const i32 texArray[3] = {0, -2, 1};
    const i32 texTransform[3] = {3, 4, 5};
    CIGrShader *shader = IGrShaderCreatePasses(2, bufferOp, stageCount, 3, texLayer, args, colorOps, alphaOps,
                                               texFlags, texArray, texTransform, 0xFFFFFFFF);
    const u32 carry = GR_TEXFLAG_PASS_CARRY;
    u32 stageCounts[2] = {3, 8};
    PassResult pass0 = GetPass(shader, 0, stageCounts);
    EXPECT_TRUE(pass0.ok);
    EXPECT_FALSE(pass0.last);
    ExpectRecords(pass0.records, {
                                     {0x3, 0, 0, carry | GR_TEXFLAG_TRANSFORM, 0, 0, 3, -1, -1},
                                     {0x1, 23, 16, carry | GR_TEXFLAG_PROJECTED | P3D | GR_TEXFLAG_BUMP, 1, -2, -1, -1, -1},
                                     {(u32)U, 7, 24, carry, -1, U, U, -1, -1},
                                 });
    PassResult pass1 = GetPass(shader, 1, stageCounts);
    EXPECT_TRUE(pass1.ok);
    EXPECT_TRUE(pass1.last);
    ExpectRecords(pass1.records, {
                                     {0x30, 16, 0, 0, -1, 1, -1, -1, -1},
                                     {(u32)U, 4, 24, 0, -1, U, U, -1, -1},
                                 });
    // Caller bits inside the mask, then what the stages show: bump, generated
    // normals, diffuse; blended, translucent and order-dependent.
    EXPECT_EQ(shader->m_flags, GR_SHADER_CALLER_MASK | GR_SHADER_FLAG_BUMP | GR_SHADER_FLAG_GENERATED_NORMAL |
                                   GR_SHADER_FLAG_DIFFUSE | GR_SHADER_FLAG_BLENDS | GR_SHADER_FLAG_TRANSLUCENT |
                                   GR_SHADER_FLAG_ORDER_DEPENDENT);
    EXPECT_EQ(shader->m_texArrayRange, 2u);
    EXPECT_EQ(shader->m_texTransformRange, 4u);

    // A buffer that does not take the pass: the default pass, which draws the
    // vertex colour opaquely.
    stageCounts[0] = 2;
    PassResult small = GetPass(shader, 0, stageCounts);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.flags, shader->m_flags);
    ExpectRecords(small.records, {{0x10, 0, 16, 0, -1, -1, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}});
    // A pass that does not exist gets it too.
    u32 threeCounts[3] = {3, 2, 8};
    EXPECT_FALSE(GetPass(shader, 2, threeCounts).ok);
    EXPECT_EQ(threeCounts[2], 2u);
    IGrRefRelease(shader);
}

TEST(GrShaderPasses, Translucency) {
    struct Case {
        std::vector<u32> bufferOps;
        u32 expected;
    };
    const u32 T = GR_SHADER_FLAG_TRANSLUCENT, B = GR_SHADER_FLAG_BLENDS, O = GR_SHADER_FLAG_ORDER_DEPENDENT;
    const Case cases[] = {
        {{3, 3}, B | T}, {{13, 13}, B | T}, {{3, 13}, B | T | O}, {{0, 7}, 0},
        {{7, 0}, 0}, // the replacing pass ends the walk opaque
        {{1, 2}, B},     {{18, 7}, B | T | O},  {{16}, B},
    };
    for (const Case &c : cases) {
        CIGrShader *shader = MakePasses(c.bufferOps);
        EXPECT_EQ(shader->m_flags, c.expected) << c.bufferOps[0] << ", " << c.bufferOps.back();
        IGrRefRelease(shader);
    }
    // An alpha test on a pass's last alpha stage keeps it opaque.
    const u32 bufferOp[1] = {7};
    const u32 stageCount[1] = {2};
    const i32 texLayer[2] = {0, 1};
    const u32 args[2] = {0x3, 0x1};
    const u32 colorOps[2] = {0, 13};
    const u32 alphaOps[2] = {0, 16};
    const u32 texFlags[2] = {GR_TEXFLAG_ALPHA_TEST, 0};
    CIGrShader *tested =
        IGrShaderCreatePasses(1, bufferOp, stageCount, 2, texLayer, args, colorOps, alphaOps, texFlags, nullptr, nullptr, 0);
    EXPECT_EQ(tested->m_flags, B);
    IGrRefRelease(tested);
}

TEST(GrShaderPasses, Interning) {
    CIGrShader *a = MakePasses({0, 3});
    CIGrShader *b = MakePasses({0, 3});
    CIGrShader *c = MakePasses({0, 13});
    CIGrShader *d = MakePasses({0, 3}, 0x8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    for (CIGrShader *s : {a, b, c, d})
        IGrRefRelease(s);
}

// The back end drops a shader it holds when the shader goes.
TEST(GrShaderPasses, ReleaseReachesTheDevicesHoldingIt) {
    GrRecordingBackend backend;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_TRUE(device);
    CIGrShader *shader = MakePasses({7, 7, 7});
    const u32 deviceId = (u32)GrDeviceGetDefaultId();
    const i32 id = shader->m_id;
    IGrIdMarkChanged(deviceId, DDI_ID_SHADER, (u32)id);
    IGrRefRelease(shader);
    GrDeviceExecuteQueues(device);
    auto released = backend.OfType(DDI_CMD_RELEASE_ID);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0]->As<DdiCmdReleaseId>().idType, DDI_ID_SHADER);
    EXPECT_EQ(released[0]->As<DdiCmdReleaseId>().id, id);
    HandleRelease(device);
}

using GrShaderDeathTest = testing::Test;

TEST_F(GrShaderDeathTest, InvalidPasses) {
    // Coordinate sets 0 and 2 without 1.
    const u32 bufferOp[1] = {0};
    const u32 stageCount[1] = {2};
    const i32 texLayer[2] = {0, 1};
    const u32 args[2] = {0x3, 0x1};
    const u32 colorOps[2] = {0, 13};
    const u32 alphaOps[2] = {0, 16};
    const i32 texArray[2] = {0, 2};
    EXPECT_EXIT(IGrShaderCreatePasses(1, bufferOp, stageCount, 2, texLayer, args, colorOps, alphaOps, nullptr,
                                      texArray, nullptr, 0),
                testing::ExitedWithCode(1), "\\(1u << m_texArrayRange\\) - 1 == texArrayBits");
    const u32 badOps[2] = {0, 24};
    EXPECT_EXIT(IGrShaderCreatePasses(1, bufferOp, stageCount, 2, texLayer, args, badOps, alphaOps, nullptr, nullptr,
                                      nullptr, 0),
                testing::ExitedWithCode(1), "texColorOp\\[stage\\] < GR_TEXOPS");
    EXPECT_EXIT(IGrShaderCreatePasses(1, bufferOp, stageCount, 2, texLayer, args, colorOps, badOps, nullptr, nullptr,
                                      nullptr, 0),
                testing::ExitedWithCode(1), "texAlphaOp\\[stage\\] < GR_TEXOPS");
    // Layer flags are checked when given.
    const u32 ops[1] = {0};
    const u32 flags[1] = {0x20};
    EXPECT_EXIT(IGrShaderCreateLayers(1, ops, flags, nullptr, nullptr, 0), testing::ExitedWithCode(1),
                "GR_TEXFLAG_OP_ARG_MASK");
}

} // namespace
