// State lists through the cache, the fixed constant names, the shader
// table's commands and the vertex-shader key, and stage shaders built from
// the renderer's stage records: their state lists, blend and alpha test,
// fog colours and the replanning of layers into more passes.
#include "engine/gr/dx9/dx9compat.h"
#include "engine/gr/dx9/dx9stage.h"
#include "engine/gr/grshader.h"

#include "tests/engine/gr/dx9/dx9_shader_fixture.h"

#include <cstring>

namespace dx9state_test {

namespace {

using namespace shadertest;

// Checks the device's shader state by comparing what the software device holds with what the
// shader code was asked to do. A test calls Create() for a context, scripts the renderer through
// Fake(id), where flags and plan describe a shader, and then applies lists or passes. RenderState,
// StageState and SamplerState read the result back, while StateChanges counts the calls that
// reached the device, so a cached call shows as no change. The plan has to be in place before the
// first use of an id, because a built shader is kept until its release. The class adds nothing to
// ShaderFixture but a suite name.
class Dx9State : public ShaderFixture {};

// Gives the bit within a 32-bit mask word, not the word itself: the caller picks that by position
// in the list. D3DRS_CULLMODE is 22 and belongs in word 0; D3DRS_STENCILPASS is 55, so it becomes
// bit 23 of word 1.
constexpr u32 Bit(u32 state) {
    return 1u << (state & 31);
}

// A render list is two mask words followed by one value for each set bit, and the cache turns it
// into the fewest device calls. The steps build on each other: every list is judged against the
// state the one before it left.
TEST_F(Dx9State, RenderListsWriteOnlyWhatChangesAndReturnUnnamedStatesToTheirDefaults) {
    Dx9Context *context = Create();
    ASSERT_NE(context, nullptr);
    // Values follow ascending state numbers, not the order in which the bits are written: SRCBLEND
    // (19), CULLMODE (22), then STENCILPASS (55) from the second word. The count passed is
    // therefore 2 masks + 3 values = 5.
    const u32 list[] = {Bit(D3DRS_CULLMODE) | Bit(D3DRS_SRCBLEND), Bit(D3DRS_STENCILPASS), D3DBLEND_SRCALPHA, D3DCULL_NONE,
                        D3DSTENCILOP_REPLACE};
    IDxShaderSetRenderStates(context, 5, list);
    EXPECT_EQ(RenderState(context, D3DRS_CULLMODE), (u32)D3DCULL_NONE);
    EXPECT_EQ(RenderState(context, D3DRS_SRCBLEND), (u32)D3DBLEND_SRCALPHA);
    EXPECT_EQ(RenderState(context, D3DRS_STENCILPASS), (u32)D3DSTENCILOP_REPLACE);

    // The counter is cumulative, so each step takes a new starting value and checks the
    // difference.
    u64 before = StateChanges();
    IDxShaderSetRenderStates(context, 5, list);
    EXPECT_EQ(StateChanges(), before) << "the same list again";

    // One value changes: one call.
    const u32 changed[] = {list[0], list[1], D3DBLEND_SRCALPHA, D3DCULL_CW, D3DSTENCILOP_REPLACE};
    before = StateChanges();
    // The masks are the same and two of the three values too; just the cull mode goes from NONE to
    // CW, which makes the expected difference 1.
    IDxShaderSetRenderStates(context, 5, changed);
    EXPECT_EQ(StateChanges(), before + 1);
    EXPECT_EQ(RenderState(context, D3DRS_CULLMODE), (u32)D3DCULL_CW);

    // The empty list: each state set before goes back to its default.
    const u32 empty[] = {0, 0};
    before = StateChanges();
    // No bit is named here, yet three calls follow: the cache remembers which states earlier lists
    // moved away from their defaults and undoes those.
    IDxShaderSetRenderStates(context, 2, empty);
    EXPECT_EQ(StateChanges(), before + 3);
    EXPECT_EQ(RenderState(context, D3DRS_CULLMODE), (u32)D3DCULL_CCW);
    EXPECT_EQ(RenderState(context, D3DRS_SRCBLEND), (u32)D3DBLEND_ONE);
    EXPECT_EQ(RenderState(context, D3DRS_STENCILPASS), (u32)D3DSTENCILOP_KEEP);
    before = StateChanges();
    // The restoring list also dropped the marks, so a second empty list finds nothing to undo.
    IDxShaderSetRenderStates(context, 2, empty);
    EXPECT_EQ(StateChanges(), before);
}

TEST_F(Dx9State, StageAndSamplerListsRestoreEachStagesOwnDefaults) {
    Dx9Context *context = Create();
    ASSERT_NE(context, nullptr);
    // Stage and sampler lists have a single mask word, unlike render lists, so one state makes a
    // count of 2 and an empty list a count of 1.
    const u32 set[] = {Bit(D3DTSS_COLOROP), D3DTOP_ADD};
    const u32 empty[] = {0};
    // Stages 0 and 2 are both tried because their defaults differ: the colour op goes back to
    // MODULATE on stage 0 and to DISABLE on the later one. One shared default for all stages would
    // fail here.
    for (u32 stage : {0u, 2u}) {
        IDxShaderSetStageStates(context, stage, 2, set);
        EXPECT_EQ(StageState(context, stage, D3DTSS_COLOROP), (u32)D3DTOP_ADD);
        u64 before = StateChanges();
        IDxShaderSetStageStates(context, stage, 1, empty);
        EXPECT_EQ(StateChanges(), before + 1);
        EXPECT_EQ(StageState(context, stage, D3DTSS_COLOROP), stage ? (u32)D3DTOP_DISABLE : (u32)D3DTOP_MODULATE)
            << stage;
    }
    // ADDRESSU (1) has a lower number than MIPFILTER (7), so CLAMP comes first and LINEAR second.
    const u32 clamp[] = {Bit(D3DSAMP_ADDRESSU) | Bit(D3DSAMP_MIPFILTER), D3DTADDRESS_CLAMP, D3DTEXF_LINEAR};
    IDxShaderSetSamplerStates(context, 3, 3, clamp);
    EXPECT_EQ(SamplerState(context, 3, D3DSAMP_ADDRESSU), (u32)D3DTADDRESS_CLAMP);
    // The same one-word empty list serves samplers; both states named above have to return, the
    // address mode to WRAP and the mip filter to NONE.
    IDxShaderSetSamplerStates(context, 3, 1, empty);
    EXPECT_EQ(SamplerState(context, 3, D3DSAMP_ADDRESSU), (u32)D3DTADDRESS_WRAP);
    EXPECT_EQ(SamplerState(context, 3, D3DSAMP_MIPFILTER), (u32)D3DTEXF_NONE);
}

TEST_F(Dx9State, SingleRenderStatesGoThroughTheCache) {
    Dx9Context *context = Create();
    ASSERT_NE(context, nullptr);
    u64 before = StateChanges();
    IDxShaderSetRenderState(context, D3DRS_CULLMODE, D3DCULL_CCW);
    EXPECT_EQ(StateChanges(), before) << "already the default";
    // Written twice with the same value, which must cost one call in total; the second write is
    // answered by the cache.
    IDxShaderSetRenderState(context, D3DRS_FOGCOLOR, 0xFF102030);
    IDxShaderSetRenderState(context, D3DRS_FOGCOLOR, 0xFF102030);
    EXPECT_EQ(StateChanges(), before + 1);
    EXPECT_EQ(RenderState(context, D3DRS_FOGCOLOR), 0xFF102030u);
    // Back to the default clears the mark: an empty list then has nothing to undo.
    IDxShaderSetRenderState(context, D3DRS_FOGCOLOR, 0);
    // Taken after the write of 0, so that the call which restores the default is not counted
    // against the empty list.
    before = StateChanges();
    const u32 empty[] = {0, 0};
    IDxShaderSetRenderStates(context, 2, empty);
    EXPECT_EQ(StateChanges(), before);
}

TEST_F(Dx9State, ListsThatDoNotMatchTheirMasksOrLeaveAStateWithoutDefaultAreFatal) {
    Dx9Context *context = Create();
    ASSERT_NE(context, nullptr);
    // One bit is set but no value follows: the masks ask for 2 + 1 = 3 words and the count says 2.
    const u32 shortList[] = {Bit(D3DRS_CULLMODE), 0};
    // A death test runs its statement in a child process, so the context here is untouched and can
    // be used further. The text is a regular expression matched against the failure message, hence
    // the escaped plus sign.
    EXPECT_DEATH(IDxShaderSetRenderStates(context, 2, shortList), "count == 2 \\+ bits");
    // Well formed, with 2 masks and 1 value, so it is accepted. The trouble comes later: the state
    // is now marked as changed, but the table of defaults has no value to return it to.
    const u32 noDefault[] = {Bit(D3DRS_ZWRITEENABLE), 0, 0};
    IDxShaderSetRenderStates(context, 3, noDefault);
    const u32 empty[] = {0, 0};
    // Fatal in the list that leaves the state out, not in the one that set it. Whoever names such
    // a state must keep naming it in the render lists that follow.
    EXPECT_DEATH(IDxShaderSetRenderStates(context, 2, empty), "result != NODEF");
}

TEST_F(Dx9State, ResetAndScreenStateBringTheDeviceToKnownStates) {
    Dx9Context *context = Create();
    ASSERT_NE(context, nullptr);
    // Creation already reset the state: the defaults are on the device.
    EXPECT_EQ(RenderState(context, D3DRS_ALPHAFUNC), (u32)D3DCMP_ALWAYS);
    EXPECT_EQ(StageState(context, 0, D3DTSS_ALPHAOP), (u32)D3DTOP_SELECTARG1);
    EXPECT_EQ(StageState(context, 5, D3DTSS_COLOROP), (u32)D3DTOP_DISABLE);

    // Moves several states off their defaults at once, blending and the stage 0 arguments among
    // them, which gives the reset below something to undo.
    IDxShaderSetScreenState(context);
    EXPECT_EQ(RenderState(context, D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(RenderState(context, D3DRS_DESTBLEND), (u32)D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(StageState(context, 0, D3DTSS_COLORARG2), (u32)D3DTA_DIFFUSE);
    EXPECT_EQ(StageState(context, 0, D3DTSS_ALPHAOP), (u32)D3DTOP_MODULATE);

    // Has to bring both the device and the cache back. If it wrote the device alone, the cache
    // would still hold the screen values and later lists would skip or add calls wrongly.
    IDxShaderResetState(context);
    EXPECT_EQ(RenderState(context, D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(StageState(context, 0, D3DTSS_COLORARG2), (u32)D3DTA_CURRENT);
    // The cache agrees with the device: the empty lists change nothing.
    u64 before = StateChanges();
    // Two zero words serve both calls: the render list reads two masks, the stage list is given a
    // count of 1 and reads the first.
    const u32 empty[] = {0, 0};
    IDxShaderSetRenderStates(context, 2, empty);
    IDxShaderSetStageStates(context, 0, 1, empty);
    EXPECT_EQ(StateChanges(), before);
}

// Looks names up whole and case-sensitive. Numbered names count upwards, so grLightDirDiffuse7 is
// 14 and grLightDirDir0 follows at 15. The answer 54 means not found: it is given for a longer
// name, another case, a bare prefix, an index past 7 and the empty name.
TEST_F(Dx9State, FixedConstantNamesAreFoundExactly) {
    struct Case {
        const char *name;
        u32 id;
    } cases[] = {
        {"grProjection", 0},        {"grView", 1},          {"grViewProj", 2},         {"grWorld", 3},
        {"grWorldView", 4},         {"grWorldViewProj", 5}, {"grLightAmbient", 6},     {"grLightDirDiffuse7", 14},
        {"grLightDirDir0", 15},     {"grLightPtDiffuse3", 26}, {"grLightPtPos7", 38},  {"grTexTrans0", 39},
        {"grCameraPosition", 47},   {"grModelColor", 48},   {"grTime", 49},            {"grHazeColor", 50},
        {"grHazeParams", 52},       {"grBones", 53},        {"grWorldViewProjX", 54},  {"grworld", 54},
        {"gr", 54},                 {"grLightDirDir8", 54}, {"myWorld", 54},           {"", 54},
    };
    // The lookup takes no context, so no device is created here.
    for (const Case &c : cases)
        EXPECT_EQ(IDxShaderFindFixedConstant(c.name), c.id) << c.name;
}

// The low six bits of the key hold two light counts of three bits each, the next two bits the haze
// mode, and the material flags and key bit lie above them. The haze mode is 0 for fog, 1 for haze
// and 2 for none.
TEST_F(Dx9State, KeyWordHoldsHazeModeAndCapsEightLightsOfAKindAtSeven) {
    Dx9Context *context = Create();
    ASSERT_NE(context, nullptr);
    context->fogEnabled = 1;
    context->hazeEnabled = 0;
    // Worked through: key bit 1 shifted by 2 gives 4, shifted by 6 gives 256; the counts add 3 <<
    // 3 = 24 and 2, so the key is 282.
    EXPECT_EQ(IDxShaderMakeKey(context, 1, 0, 2, 3), ((1u << 2 | 0) << 6) | 3 << 3 | 2);
    // 0x800 arrives as 8 beside the key bit 1, which makes the 9 in the upper part: 9 << 2 << 6 =
    // 2304.
    EXPECT_EQ(IDxShaderMakeKey(context, 1, 0x800, 0, 0), ((9u << 2 | 0) << 6));
    EXPECT_EQ(IDxShaderMakeKey(context, 0, 0x100, 0, 0), 2u << 6) << "material without fog";
    context->hazeEnabled = 1;
    // Haze wins over plain fog when both are enabled.
    EXPECT_EQ(IDxShaderMakeKey(context, 0, 0, 0, 0), 1u << 6);
    context->fogEnabled = 0;
    // With fog off in the context the mode is 2 although haze is still enabled, so the fog switch
    // outranks the haze switch.
    EXPECT_EQ(IDxShaderMakeKey(context, 0, 0, 0, 0), 2u << 6);
    // Eight lights would read as none in three bits.
    EXPECT_EQ(IDxShaderMakeKey(context, 0, 0, 8, 8) & 0x3F, 7u << 3 | 7u);
    // The mask 0x3F cuts off the haze mode and leaves the two counts. They are capped separately:
    // 8 of the first kind gives 7 in the low bits and leaves the other field 0.
    EXPECT_EQ(IDxShaderMakeKey(context, 0, 0, 8, 0) & 0x3F, 7u);
    EXPECT_EQ(IDxShaderMakeKey(context, 0, 0, 0, 12) & 0x3F, 7u << 3);
}

// A record buffer with one DDI_CMD_CREATE_SHADER or RELEASE_ID.
u32 Execute(Dx9Context *context, const DdiCmd &cmd) {
    // The size comes from the record because the parameter is the base type: sizeof(cmd) would
    // cover the common header and lose the fields of the real command. Callers must therefore fill
    // in size first.
    return Dx9DdiExecute(context->deviceId, cmd.size, &cmd);
}

// Follows a shader id through its life: creation reports whether it can draw, a repeated request
// is answered from what exists, and a release lets the next request build it anew.
TEST_F(Dx9State, CreateShaderAnswersWhetherTheShaderCanDrawAndReleaseDropsIt) {
    Dx9Context *context = Create(D3D9_PROFILE_TWO_STAGES);
    ASSERT_NE(context, nullptr);
    Fake(3).plan = Layers({0});
    // A plan without records is how the fake renderer refuses a pass.
    Fake(5).plan = [](u32, u32, bool *) { return std::vector<DdiStageRecord>{}; };

    DdiCmdCreateShader create{};
    create.size = sizeof(create);
    create.type = DDI_CMD_CREATE_SHADER;
    create.shaderId = 3;
    EXPECT_EQ(Execute(context, create), DDI_RESULT_OK);
    create.shaderId = 5;
    EXPECT_EQ(Execute(context, create), DDI_RESULT_FAILED) << "the renderer refuses the pass";
    DxShaderPassOutputs out{};
    // Applying a pass of the refused shader answers 0 instead of failing, and the caller is to
    // skip its items.
    EXPECT_EQ(IDxShaderApplyPass(context, 5, 0, &out), 0u) << "its items are skipped";

    // Made once: another request does not ask the renderer again.
    u32 calls = Fake(3).calls;
    // The call count was saved just before, so any new question to the renderer would show.
    create.shaderId = 3;
    EXPECT_EQ(Execute(context, create), DDI_RESULT_OK);
    EXPECT_EQ(Fake(3).calls, calls);

    DdiCmdReleaseId release{};
    release.size = sizeof(release);
    release.type = DDI_CMD_RELEASE_ID;
    release.idType = DDI_ID_SHADER;
    release.id = 3;
    EXPECT_EQ(Execute(context, release), DDI_RESULT_OK);
    // The slot is emptied, and this is what makes the next create command build the shader again.
    EXPECT_EQ(context->shaderState->shaderArray[3], nullptr);
    // The create record still names shader 3 and is sent unchanged.
    EXPECT_EQ(Execute(context, create), DDI_RESULT_OK);
    EXPECT_GT(Fake(3).calls, calls) << "built again after its release";
}

// A vertex shader that cannot be made must not flood the log: each draw that needs it is refused,
// but the message appears a single time.
TEST_F(Dx9State, ADrawWithoutAnyVertexShaderIsSkippedAndLoggedOnce) {
    Dx9Context *context = Create(D3D9_PROFILE_TWO_STAGES);
    ASSERT_NE(context, nullptr);
    Fake(1).plan = Layers({0});
    DxShaderPassOutputs out{};
    // Applied before the failure is switched on, so the pass itself is known to be good and the
    // refusal can come from the vertex shader alone.
    ASSERT_EQ(IDxShaderApplyPass(context, 1, 0, &out), 1u);
    // The largest count keeps the creation failing for all three draws below, not just for the
    // first attempt.
    D3d9ControlFailCall("CreateVertexShader", D3DERR_INVALIDCALL, 0xFFFFFFFF);
    LogCapture log;
    i32 fixed[SHADER_FIXED_CONSTANTS];
    for (u32 draw = 0; draw < 3; ++draw)
        EXPECT_FALSE(IDxShaderSetupVertexShader(context, 1, 0, 0, 0x2, 1, 0, nullptr, 0, fixed));
    EXPECT_EQ(log.Count(u"No vertex shader"), 1u);
}

// --- Stage shaders --------------------------------------------------------------

DxShaderStage *StageShader(Dx9Context *context, u32 id) {
    // The cast gives null when the id holds another kind of shader, so a null check on the result
    // also tells whether the device built it from stages.
    return dynamic_cast<DxShaderStage *>(IDxShaderGet(context, id));
}

// Follows one layer from the renderer's record to the device: stage 0 takes texture layer 4 with
// coordinate set 0, and the stage behind it is switched off.
TEST_F(Dx9State, OneLayerLoadsItsTextureInStageZeroAndDisablesStageOne) {
    Dx9Context *context = Create(D3D9_PROFILE_TWO_STAGES);
    ASSERT_NE(context, nullptr);
    Fake(2).flags = GR_SHADER_FLAG_CULL_CCW;
    Fake(2).plan = [](u32, u32, bool *last) {
        *last = true;
        // The mask 0x1 selects colour without alpha, which is why the alpha op is expected to be
        // SELECTARG2 below while the colour op takes the texture through SELECTARG1. The
        // terminator ends the pass and carries buffer op 0.
        return std::vector<DdiStageRecord>{Stage(0x1, 0, 16, 0, 4, 0), Terminator(0)};
    };
    DxShaderStage *shader = StageShader(context, 2);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->GetPassCount(), 1u);
    u32 records = 0;
    shader->GetPassBlock(0, &records);
    // The terminator counts as a record: one stage + one terminator = 2.
    EXPECT_EQ(records, 2u);

    // Leaves stage 1 active on purpose, so that the DISABLE found after the pass was written by
    // the pass and is not simply the default. The temporary vector lives until the call returns.
    IDxShaderSetStageStates(context, 1, 2, std::vector<u32>{Bit(D3DTSS_COLOROP), D3DTOP_ADD}.data());
    DxShaderPassOutputs out{};
    ASSERT_EQ(IDxShaderApplyPass(context, 2, 0, &out), 1u);
    EXPECT_EQ(out.last, 1u);
    EXPECT_EQ(out.stageCount, 1u);
    EXPECT_EQ(out.textureLayers[0], 4);
    EXPECT_EQ(out.texCoordCount, 1u);
    EXPECT_EQ(out.texCoords[0], 0u);
    // -1 means that the coordinates have no transform.
    EXPECT_EQ(out.transforms[0], -1);
    EXPECT_EQ(out.pixelConstants, nullptr);
    EXPECT_EQ(StageState(context, 0, D3DTSS_COLOROP), (u32)D3DTOP_SELECTARG1);
    EXPECT_EQ(StageState(context, 0, D3DTSS_COLORARG1), (u32)D3DTA_TEXTURE);
    EXPECT_EQ(StageState(context, 0, D3DTSS_ALPHAOP), (u32)D3DTOP_SELECTARG2);
    EXPECT_EQ(StageState(context, 1, D3DTSS_COLOROP), (u32)D3DTOP_DISABLE);
    EXPECT_EQ(SamplerState(context, 0, D3DSAMP_MINFILTER), (u32)D3DTEXF_LINEAR);
    EXPECT_EQ(RenderState(context, D3DRS_STENCILPASS), (u32)D3DSTENCILOP_REPLACE);
    EXPECT_EQ(RenderState(context, D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(RenderState(context, D3DRS_CULLMODE), (u32)D3DCULL_CCW);

    DxPassVertexInfo info{};
    shader->GetPassVertexInfo(0, &info);
    EXPECT_EQ(info.vertexShader, -1);
    EXPECT_EQ(info.keyBits, 0u);
    EXPECT_EQ(info.texCoordCount, 1u);
}

// Each case builds a one-stage shader whose terminator carries the buffer op, and reads back the
// blend factors and alpha test that come from it.
TEST_F(Dx9State, BufferOpsGiveBlendFactorsAndAlphaTests) {
    Dx9Context *context = Create(D3D9_PROFILE_TWO_STAGES);
    ASSERT_NE(context, nullptr);
    // The stage's alpha-test flag moves the threshold: op 7 tests against 1 without it and 192
    // with it. Op 8 swaps the blend factors and mirrors the test, passing alpha up to 255 - 192 =
    // 63. Ops 3 and 13 do not test, so function and reference stay at ALWAYS and 0.
    struct Case {
        i32 bufferOp;
        u32 stageFlags;
        u32 src, dest, test, func, ref;
    } cases[] = {
        {7, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, D3DCMP_GREATEREQUAL, 1},
        {7, GR_TEXFLAG_ALPHA_TEST, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, D3DCMP_GREATEREQUAL, 192},
        {2, 0, D3DBLEND_ONE, D3DBLEND_ZERO, 1, D3DCMP_LESSEQUAL, 127},
        {1, 0, D3DBLEND_ONE, D3DBLEND_ZERO, 1, D3DCMP_GREATEREQUAL, 128},
        {8, GR_TEXFLAG_ALPHA_TEST, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 1, D3DCMP_LESSEQUAL, 63},
        {5, GR_TEXFLAG_ALPHA_TEST, D3DBLEND_ONE, D3DBLEND_SRCALPHA, 1, D3DCMP_GREATEREQUAL, 0},
        {3, 0, D3DBLEND_ONE, D3DBLEND_ONE, 0, D3DCMP_ALWAYS, 0},
        {13, 0, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, 0, D3DCMP_ALWAYS, 0},
    };
    // A new id for each case: a built shader is kept under its id, so a reused one would bring
    // back the states of the first case.
    u32 id = 10;
    for (const Case &c : cases) {
        // The case is captured by value, so the plan stored in the fake does not depend on the
        // loop variable.
        Fake(id).plan = [c](u32, u32, bool *last) {
            *last = true;
            // The stage's own alpha op decides the high threshold.
            return std::vector<DdiStageRecord>{Stage(0x3, 0, 0, c.stageFlags, 0, 0), Terminator(c.bufferOp)};
        };
        DxShaderPassOutputs out{};
        ASSERT_EQ(IDxShaderApplyPass(context, id, 0, &out), 1u) << c.bufferOp;
        // Blending is on in all these cases, even for ops 1 and 2, whose factors ONE and ZERO
        // leave the source unchanged.
        EXPECT_EQ(RenderState(context, D3DRS_ALPHABLENDENABLE), 1u) << c.bufferOp;
        EXPECT_EQ(RenderState(context, D3DRS_SRCBLEND), c.src) << c.bufferOp;
        EXPECT_EQ(RenderState(context, D3DRS_DESTBLEND), c.dest) << c.bufferOp;
        EXPECT_EQ(RenderState(context, D3DRS_ALPHATESTENABLE), c.test) << c.bufferOp;
        EXPECT_EQ(RenderState(context, D3DRS_ALPHAFUNC), c.func) << c.bufferOp;
        EXPECT_EQ(RenderState(context, D3DRS_ALPHAREF), c.ref) << c.bufferOp;
        ++id;
    }
}

// The fog colour depends on how a pass is blended. It must also survive the pass's own render
// list, because such a list returns marked states it does not name to their defaults.
TEST_F(Dx9State, FogColourFollowsTheBufferOpAndOutlastsTheRenderList) {
    Dx9Context *context = Create(D3D9_PROFILE_TWO_STAGES);
    ASSERT_NE(context, nullptr);
    context->fogEnabled = 1;
    context->fogColorArgb = 0xFF336699;
    // Op 3 adds to the frame buffer, as its factors ONE and ONE show, so its fog is black: a fully
    // fogged pixel then adds nothing. Ops 0 and 7 use the colour of the context.
    struct Case {
        i32 bufferOp;
        u32 fog;
    } cases[] = {{0, 0xFF336699}, {3, 0}, {10, 0xFFFFFFFF}, {14, 0xFF7F7F7F}, {7, 0xFF336699}};
    u32 id = 20;
    for (const Case &c : cases) {
        Fake(id).plan = [c](u32, u32, bool *last) {
            *last = true;
            return std::vector<DdiStageRecord>{Stage(0x3, 0, 0, 0, 0, 0), Terminator(c.bufferOp)};
        };
        DxShaderPassOutputs out{};
        ASSERT_EQ(IDxShaderApplyPass(context, id, 0, &out), 1u);
        // Read after the whole pass is applied, when a fog colour written too early would already
        // have been put back to 0.
        EXPECT_EQ(RenderState(context, D3DRS_FOGCOLOR), c.fog) << c.bufferOp;
        ++id;
    }
}

// Four layers are spread over as many passes as the device needs: two stages give layers 0-1 and
// 2-3, one stage gives a pass per layer. A pass's buffer op is that of its first layer, here 0 and
// then 13.
TEST_F(Dx9State, LayersAreReplannedIntoMorePassesOnDevicesWithFewerStages) {
    struct Case {
        D3d9Profile profile;
        u32 passes;
        std::vector<u32> bufferOps;
    } cases[] = {
        {D3D9_PROFILE_TWO_STAGES, 2, {0, 13}},
        {D3D9_PROFILE_ONE_STAGE, 4, {0, 13, 13, 13}},
    };
    for (const Case &c : cases) {
        // Taken down and set up by hand so that each profile gets a fresh device and no shader
        // built for the previous one. The framework's own SetUp and TearDown still enclose the
        // loop, so the pairs stay balanced.
        TearDown();
        SetUp();
        Dx9Context *context = Create(c.profile);
        ASSERT_NE(context, nullptr);
        Fake(1).plan = Layers({0, 13, 13, 13});
        DxShaderStage *shader = StageShader(context, 1);
        ASSERT_EQ(shader->GetPassCount(), c.passes);
        for (u32 pass = 0; pass < c.passes; ++pass) {
            u32 records = 0;
            const u32 *block = shader->GetPassBlock(pass, &records);
            // The first word of a pass block is its buffer op.
            EXPECT_EQ(block[0], c.bufferOps[pass]) << pass;
            // Without the terminator, the records are the layers of the pass: 4 / 2 = 2 on two
            // stages, 4 / 4 = 1 on one.
            EXPECT_EQ(records - 1, 4 / c.passes) << pass;
            DxShaderPassOutputs out{};
            ASSERT_EQ(IDxShaderApplyPass(context, 1, pass, &out), 1u);
            EXPECT_EQ(out.last, pass + 1 == c.passes ? 1u : 0u);
            // The first stage continues where the previous pass stopped: pass 1 starts at layer 2
            // on two stages, pass 3 at layer 3 on one.
            EXPECT_EQ(out.textureLayers[0], (i32)(pass * (4 / c.passes)));
        }
        // The device still holds what the last applied pass left, so the states can be read after
        // the loop.
        if (c.profile == D3D9_PROFILE_TWO_STAGES) {
            // The second pass modulates its two layers and multiplies onto the frame buffer.
            EXPECT_EQ(StageState(context, 1, D3DTSS_COLOROP), (u32)D3DTOP_MODULATE);
            EXPECT_EQ(RenderState(context, D3DRS_SRCBLEND), (u32)D3DBLEND_DESTCOLOR);
        }
    }
}

TEST_F(Dx9State, APassThatCannotBeBuiltIsAskedForAgainWithLessCapacity) {
    Dx9Context *context = Create();
    ASSERT_NE(context, nullptr);
    // Op 1 has no stage form; with room for one stage the renderer plans it otherwise.
    Fake(1).plan = [](u32, u32 capacity, bool *last) {
        *last = true;
        // Three records are offered while they fit. Op 1 in the second stage makes that plan
        // impossible, so the renderer is asked again until the capacity falls below 3 and the
        // simpler plan comes.
        if (capacity >= 3)
            return std::vector<DdiStageRecord>{Stage(0x3, 0, 0, 0, 0, 0), Stage(0x3, 1, 16, 0, 1, 0), Terminator(0)};
        return std::vector<DdiStageRecord>{Stage(0x3, 0, 0, 0, 0, 0), Terminator(0)};
    };
    DxShaderStage *shader = StageShader(context, 1);
    ASSERT_EQ(shader->GetPassCount(), 1u);
    u32 records = 0;
    shader->GetPassBlock(0, &records);
    // Two records show that the second plan was used; the first would have left three.
    EXPECT_EQ(records, 2u);

    // Programs and ops without any stage form never make passes.
    Fake(2).plan = [](u32, u32, bool *last) {
        *last = true;
        return std::vector<DdiStageRecord>{Stage(0x3, 0, 16, 0, 0, 0), Terminator(0, 0, 7)};
    };
    Fake(3).plan = [](u32, u32, bool *last) {
        *last = true;
        // Op 9 is returned whatever the capacity, so asking again with less room cannot help and
        // the shader ends up invalid.
        return std::vector<DdiStageRecord>{Stage(0x3, 9, 16, 0, 0, 0), Terminator(0)};
    };
    // A shader that cannot be built is still an object: the call returns it and IsValid tells the
    // difference.
    EXPECT_FALSE(IDxShaderGet(context, 2)->IsValid());
    EXPECT_FALSE(IDxShaderGet(context, 3)->IsValid());
}

TEST_F(Dx9State, BumpStagesAreRefusedWhereTheDeviceCannotTakeThem) {
    Dx9Context *context = Create();
    ASSERT_NE(context, nullptr);
    // The same plan serves both shaders, so the compatibility flag is the one thing that can
    // change the outcome.
    auto bump = [](u32, u32, bool *last) {
        *last = true;
        return std::vector<DdiStageRecord>{Stage(0x3, 23, 16, GR_TEXFLAG_BUMP, 0, 0), Stage(0x3, 13, 16, 0, 1, 0),
                                           Terminator(0)};
    };
    Fake(1).plan = bump;
    EXPECT_TRUE(IDxShaderGet(context, 1)->IsValid());
    context->adapter.compatFlags |= COMPAT_NO_STAGE_OP_23;
    // A second id is needed because shader 1 was built before the flag was set and keeps its
    // answer.
    Fake(2).plan = bump;
    EXPECT_FALSE(IDxShaderGet(context, 2)->IsValid());
}

TEST_F(Dx9State, CoordinateWordsAndPassFlagsComeFromTheRecords) {
    Dx9Context *context = Create();
    ASSERT_NE(context, nullptr);
    Fake(1).flags = GR_SHADER_FLAG_TRANSLUCENT;
    Fake(1).plan = [](u32 pass, u32, bool *last) {
        *last = pass == 1;
        // Pass 0 is plain, with coordinate set 2 and no flags. It shows below that the words and
        // flags of pass 1 come from its own records.
        if (pass == 0)
            return std::vector<DdiStageRecord>{Stage(0x3, 0, 0, 0, 0, 2), Terminator(0)};
        return std::vector<DdiStageRecord>{
            Stage(0x3, 0, 0, GR_TEXFLAG_PROJECTED | DDI_TEXFLAG_PROCEDURAL_3D | GR_TEXFLAG_TRANSFORM, 0, -1, 5),
            Stage(0x3, 13, 16, DDI_TEXFLAG_PROCEDURAL_3D, 1, -3),
            Stage(0x10, 13, 16, 0, -1),
            Terminator(3)};
    };
    DxShaderStage *shader = StageShader(context, 1);
    ASSERT_EQ(shader->GetPassCount(), 2u);
    DxShaderPassOutputs out{};
    ASSERT_EQ(IDxShaderApplyPass(context, 1, 0, &out), 1u);
    EXPECT_EQ(out.texCoords[0], 2u);
    // The shader is marked translucent, yet the first pass reports no flags.
    EXPECT_EQ(out.flags, 0u);
    ASSERT_EQ(IDxShaderApplyPass(context, 1, 1, &out), 1u);
    // A negative coordinate number selects a generated word: -1 with the three flags of this stage
    // gives 44 | 0x100 | 0x10000 = 0x1012C, and -3 in the next stage gives 0x2028 | 0x200 =
    // 0x2228.
    EXPECT_EQ(out.texCoords[0], 44u | 0x100 | 0x10000);
    EXPECT_EQ(out.texCoords[1], 0x2028u | 0x200);
    // The third stage has no texture, layer -1, and so needs no coordinates; all bits set says so.
    EXPECT_EQ(out.texCoords[2], 0xFFFFFFFFu);
    EXPECT_EQ(out.transforms[0], 5);
    EXPECT_EQ(out.flags, 0x10u | 0x800u);
    EXPECT_EQ(StageState(context, 0, D3DTSS_TEXTURETRANSFORMFLAGS), (u32)D3DTTFF_PROJECTED);
    DxPassVertexInfo info{};
    shader->GetPassVertexInfo(1, &info);
    EXPECT_EQ(info.keyBits, 1u) << "the third stage reads the vertex colour";
}

// The same replanning as above, but with passes planned by the renderer's own layer shader instead
// of a script, on profiles that need 1, 2 and 4 passes.
TEST_F(Dx9State, TheRenderersLayerShadersAreReplannedForOneAndTwoStages) {
    struct Case {
        D3d9Profile profile;
        u32 passes;
    } cases[] = {{D3D9_PROFILE_DEFAULT, 1}, {D3D9_PROFILE_TWO_STAGES, 2}, {D3D9_PROFILE_ONE_STAGE, 4}};
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        Dx9Context *context = Create(c.profile);
        ASSERT_NE(context, nullptr);
        // From here on the shader questions go to the engine code and no longer to the fake.
        g_dx9Callbacks.shaderGetPass = IGrShaderGetPass;
        g_dx9Callbacks.shaderIsBinary = IGrShaderIsBinary;
        const u32 ops[4] = {0, 13, 13, 13};
        const i32 texArray[4] = {0, 0, 0, 0};
        CIGrShader *layers = IGrShaderCreateLayers(4, ops, nullptr, texArray, nullptr, GR_SHADER_FLAG_CULL_CCW);
        // The renderer hands out the id itself, so it is read from the shader and not chosen by
        // the test.
        u32 id = (u32)layers->m_id;
        DxShaderStage *shader = dynamic_cast<DxShaderStage *>(IDxShaderGet(context, id));
        ASSERT_NE(shader, nullptr);
        ASSERT_EQ(shader->GetPassCount(), c.passes) << c.profile;
        i32 layer = 0;
        for (u32 pass = 0; pass < c.passes; ++pass) {
            DxShaderPassOutputs out{};
            ASSERT_EQ(IDxShaderApplyPass(context, id, pass, &out), 1u);
            EXPECT_EQ(out.stageCount, 4 / c.passes);
            EXPECT_EQ(out.textureLayers[0], layer) << pass;
            // Runs up by the stages used. The sum of 4 after the last pass shows that the passes
            // cover the layers without a gap or a repeat.
            layer += (i32)out.stageCount;
            // Later passes multiply onto the frame buffer.
            EXPECT_EQ(RenderState(context, D3DRS_SRCBLEND), pass ? (u32)D3DBLEND_DESTCOLOR : (u32)D3DBLEND_ONE);
            // The stage behind the last one used must be off, or it would go on modifying the
            // result: stage 4, 2 or 1 for the three profiles.
            EXPECT_EQ(StageState(context, out.stageCount, D3DTSS_COLOROP), (u32)D3DTOP_DISABLE);
        }
        EXPECT_EQ(layer, 4);
        // Gives back the reference from creation before the next round takes the device down.
        IGrRefRelease(layers);
    }
}

} // namespace

} // namespace dx9state_test
