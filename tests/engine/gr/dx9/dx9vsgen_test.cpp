// The vertex-shader generator: golden programs for a table of keys, each
// accepted by the software device's strict vs_1_1 validator; the lighting,
// fog and skinning they compute, run through the device's interpreter; the
// texture-coordinate stages; and the programs it refuses to lay out.
#include "engine/gr/dx9/dx9decl.h"
#include "engine/gr/dx9/dx9vsgen.h"
#include "platform/d3d9/d3d9_vshader.h"
#include "tests/engine/gr/dx9/dx9vs_test_util.h"

#include "base/rtl/log.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace dx9vsgen_test {

namespace {

// Position, normal and one texture set, which the generated programs declare as v0, v2 and v7. The
// tests pass those register numbers to Runner::Input.
constexpr u32 FVF_LIT = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// Adds a bone index in v1. Programs for this format move position and normal through the bone
// palette first, so they bind a view-projection matrix rather than a world-view-projection one.
constexpr u32 FVF_SKINNED = DX9_FVF_XYZ_INDEX | D3DFVF_NORMAL | D3DFVF_TEX1;

// What one generator call produced, with the tokens also listed as text so that a test can check
// instructions by string.
struct Program {
    bool ok = false;
    CArray<u32> tokens;
    // Flat pairs: a constant's fixed id, then its first register in the low 16 bits and its
    // register count in the high 16. World-view-projection at c0 is 5 followed by 4 << 16.
    CArray<u32> bindings;
    std::string listing;

    // First register of a fixed constant, -1 when the program does not read it.
    int Reg(u32 id) const {
        // Comparing i + 1 with the count keeps the loop from running on an empty array, where
        // Count() - 1 would wrap around.
        for (u32 i = 0; i + 1 < bindings.Count(); i += 2) {
            if (bindings[i] == id)
                return (int)(bindings[i + 1] & 0xFFFF);
        }
        return -1;
    }
    // Pairs as "{id,register:count}", space-separated.
    std::string Bindings() const {
        std::string s;
        for (u32 i = 0; i + 1 < bindings.Count(); i += 2) {
            s += (i ? " {" : "{") + std::to_string(bindings[i]) + "," + std::to_string(bindings[i + 1] & 0xFFFF) + ":" +
                 std::to_string(bindings[i + 1] >> 16) + "}";
        }
        return s;
    }
    // Matches whole lines only: the added newlines let the first and last lines match too, and
    // stop "mov oD0, r0" from matching "mov oD0, r0.x".
    bool Has(const char *line) const { return ("\n" + listing + "\n").find("\n" + std::string(line) + "\n") != std::string::npos; }
    // Counts substrings, not lines, so callers pick text that is specific enough, such as "min "
    // with its space or "mov oD0, c" for a move from a constant register.
    size_t CountOf(const char *text) const {
        size_t n = 0;
        for (size_t at = listing.find(text); at != std::string::npos; at = listing.find(text, at + 1))
            ++n;
        return n;
    }
};

// Each element of codes describes one texture stage, in stage order. The listing is made even when
// the generator refuses, and the bindings are kept as they stand; RefusesProgramsThatDoNotFit
// reads them from a failed program.
Program Generate(u32 key, u32 fvf, std::vector<u32> codes = {}, u32 bones = 0) {
    Program p;
    p.ok = IDxShaderGenGenerate(&p.tokens, &p.bindings, key, fvf, (u32)codes.size(), codes.data(), bones);
    p.listing = VsList(p.tokens.m_data, p.tokens.Count());
    return p;
}

// Runs a program on the device's interpreter with the constants set by
// fixed id.
class Runner {
public:
    explicit Runner(const Program &p) : m_program(p) {
        // Parsed with false, so these runs don't depend on strict validation; the golden test and
        // the end of TextureStages pass true for that.
        EXPECT_EQ(D3d9VShaderParse((const DWORD *)p.tokens.m_data, false, &m_shader), D3D_OK);
        // Zeroed constants let a test leave out what it doesn't care about: the point-light test
        // never sets the ambient colour, so the result is the light alone.
        memset(m_constants, 0, sizeof m_constants);
        memset(m_inputs, 0, sizeof m_inputs);
    }
    // Writes one register of a constant; row selects the register within constants that span
    // several, such as matrices. The id is looked up in the bindings, so tests hold no register
    // numbers that would shift with the key.
    void Set(u32 id, u32 row, float x, float y, float z, float w) {
        int reg = m_program.Reg(id);
        // Fails when the program doesn't bind the constant, before a register of -1 can index the
        // array. ASSERT returns from Set only, so the calling test carries on with the constant
        // unset.
        ASSERT_GE(reg, 0) << "constant " << id;
        float *c = m_constants[reg + (int)row];
        c[0] = x, c[1] = y, c[2] = z, c[3] = w;
    }
    // A 3- or 4-row identity transform.
    void Identity(u32 id, u32 rows) {
        for (u32 r = 0; r < rows; ++r)
            Set(id, r, r == 0, r == 1, r == 2, r == 3);
    }
    // reg is the input register of the dcl lines: 0 position, 1 bone index, 2 normal, 7 the first
    // texture set.
    void Input(u32 reg, float x, float y, float z, float w) {
        m_inputs[reg][0] = x, m_inputs[reg][1] = y, m_inputs[reg][2] = z, m_inputs[reg][3] = w;
    }
    D3d9VsOutput Run() {
        D3d9VsOutput out;
        D3d9VShaderRun(m_shader, m_constants, 256, m_inputs, &out);
        return out;
    }
    // Public so that the skinning test can write bone matrices straight into the palette
    // registers.
    float m_constants[256][4];

private:
    // Held by reference, so the Program must outlive the Runner; a temporary from Generate passed
    // to the constructor would dangle.
    const Program &m_program;
    D3d9VShader m_shader;
    float m_inputs[D3D9_VS_INPUTS][4];
};

// One key with the exact listing and bindings it must give. In bindings the bone palette comes
// first when there is one, then the named constants by rising register.
struct GoldenCase {
    const char *what;
    u32 key;
    u32 fvf;
    std::vector<u32> codes;
    u32 bones;
    const char *listing;
    const char *bindings;
};

// Pins the exact text, so a change in instruction order, temporary registers or constant layout
// fails here even when the computed result is the same. The later tests check the computed values.
TEST(Dx9VsGen, GoldenProgramsPassTheStrictValidator) {
    // Named constants fill registers from c0 in binding order, the palette stays at c53, and the
    // literals take the next free register in a def. In the first case the last binding is 6:3,
    // covering c6 to c8, so the literals are in c9; in the second 11:3 puts them in c14. One more
    // constant in a program therefore renumbers every later register in its listing.
    const GoldenCase cases[] = {
        {"ambient only, depth fog, one texture set", DX9_VSKEY_DIFFUSE, FVF_LIT, {0}, 0,
         "vs_1_1\n"
         "def c9, 1, 0, 0, 0\n"
         "dcl_position0 v0\n"
         "dcl_normal0 v2\n"
         "dcl_texcoord0 v7\n"
         "m4x4 oPos, v0, c0\n"
         "mov r0, c4\n"
         "mov oD0.xyz, r0\n"
         "mov oD0.w, c9.x\n"
         "mov oT0.xy, v7\n"
         "dp4 r0.z, v0, c8\n"
         "mad oFog, -r0.z, c5.z, c5.w\n"
         "end\n",
         "{5,0:4} {6,4:1} {52,5:1} {4,6:3}"},
        {"skinned: one directional and one point light, height haze",
         DX9_VSKEY_DIFFUSE | DX9_HAZE_DEPTH_HEIGHT << DX9_VSKEY_HAZE_SHIFT | IDxShaderKeyLights(1, 1), FVF_SKINNED, {0}, 4,
         "vs_1_1\n"
         "def c14, 768, 1, 0, 0\n"
         "dcl_position0 v0\n"
         "dcl_blendindices0 v1\n"
         "dcl_normal0 v2\n"
         "dcl_texcoord0 v7\n"
         "mul r0.x, v1.z, c14.x\n"
         "mov a0.x, r0.x\n"
         "m4x3 r0.xyz, v0, c[a0.x+53]\n"
         "mov r0.w, c14.y\n"
         "m4x4 oPos, r0, c0\n"
         "mov r1, c4\n"
         "m3x3 r3.xyz, v2, c[a0.x+53]\n"
         "dp3 r3.w, r3, r3\n"
         "rsq r3.w, r3.w\n"
         "mul r3.xyz, r3, r3.w\n"
         "dp3 r2.x, r3, -c5\n"
         "max r2.x, r2.x, c14.z\n"
         "mad r1, r2.x, c6, r1\n"
         "add r5, c7, -r0\n"
         "dp3 r5.w, r5, r5\n"
         "rsq r5.w, r5.w\n"
         "mul r5.xyz, r5, r5.w\n"
         "dp3 r4, r3, r5\n"
         "max r4, r4, c14.z\n"
         "mul r4, r4, r5.w\n"
         "rcp r5.w, r5.w\n"
         "mul r4, r4, c7.w\n"
         "slt r2.x, r5.w, c8.w\n"
         "mul r4, r4, r2.x\n"
         "mad r1, r4, c8, r1\n"
         "mov oD0.xyz, r1\n"
         "mov oD0.w, c14.y\n"
         "mov oT0.xy, v7\n"
         "dp4 r2.z, r0, c13\n"
         "mad r1.x, -r2.z, c9.z, c9.w\n"
         "mad r1.y, -r0.z, c10.z, c10.w\n"
         "mov r1.w, c14.y\n"
         "mad r1.z, -r2.z, c10.y, r1.w\n"
         "min r1.x, r1.x, r1.y\n"
         "max oFog, r1.x, r1.z\n"
         "end\n",
         "{53,53:12} {2,0:4} {6,4:1} {15,5:1} {7,6:1} {31,7:1} {23,8:1} {52,9:1} {51,10:1} {1,11:3}"},
        {"dual lighting, no fog; view normal and depth stages",
         DX9_VSKEY_DIFFUSE | DX9_VSKEY_DUAL | DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT | IDxShaderKeyLights(2, 1),
         D3DFVF_XYZ | D3DFVF_NORMAL, {0x2B, 0x20D}, 0,
         "vs_1_1\n"
         "def c17, 0, 1, 0, 0\n"
         "dcl_position0 v0\n"
         "dcl_normal0 v2\n"
         "m4x4 r0, v0, c0\n"
         "mov oPos, r0\n"
         "mov r1, c17.x\n"
         "mov r2, c4\n"
         "m3x3 r4.xyz, v2, c5\n"
         "dp3 r4.w, r4, r4\n"
         "rsq r4.w, r4.w\n"
         "mul r4.xyz, r4, r4.w\n"
         "dp3 r3.x, r4, -c8\n"
         "max r3.x, r3.x, c17.x\n"
         "mad r1, r3.x, c9, r1\n"
         "dp3 r3.x, r4, -c10\n"
         "max r3.x, r3.x, c17.x\n"
         "mad r2, r3.x, c11, r2\n"
         "m4x3 r3.xyz, v0, c5\n"
         "mov r3.w, c17.y\n"
         "add r7, c12, -r3\n"
         "dp3 r7.w, r7, r7\n"
         "rsq r7.w, r7.w\n"
         "mul r7.xyz, r7, r7.w\n"
         "dp3 r6, r4, r7\n"
         "max r6, r6, c17.x\n"
         "mul r6, r6, r7.w\n"
         "rcp r7.w, r7.w\n"
         "mul r6, r6, c12.w\n"
         "slt r5.x, r7.w, c13.w\n"
         "mul r6, r6, r5.x\n"
         "mad r2, r6, c13, r2\n"
         "min r5, r2, c17.x\n"
         "add oD0, r1, r5\n"
         "mov oD1.xyz, r2\n"
         "mov oD1.w, c17.y\n"
         "m3x3 r1.xyz, v2, c14\n"
         "dp3 r1.w, r1, r1\n"
         "rsq r1.w, r1.w\n"
         "mul r1.xyz, r1, r1.w\n"
         "mov oT0.xy, r1\n"
         "rcp r2.y, r0.w\n"
         "mul r2.x, r0.z, r2.y\n"
         "mov oT1.xyz, r2\n"
         "end\n",
         "{5,0:4} {6,4:1} {3,5:3} {15,8:1} {7,9:1} {16,10:1} {8,11:1} {31,12:1} {23,13:1} {4,14:3}"},
        {"tangent frame: tangent-space vectors, a 2-D transform, normals to a colour",
         DX9_VSKEY_DIFFUSE | DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT, D3DFVF_XYZ | D3DFVF_TANGENT_FRAME | D3DFVF_TEX1,
         {0x219, 0x118 | DX9_TEXGEN_TRANSFORM_2D, 0x43B | DX9_TEXGEN_TO_COLOR}, 0,
         "vs_1_1\n"
         "def c13, 2, -1, 1, 0.5\n"
         "dcl_position0 v0\n"
         "dcl_normal0 v2\n"
         "dcl_tangent0 v3\n"
         "dcl_binormal0 v4\n"
         "dcl_texcoord0 v7\n"
         "mad r0.xyz, v3, c13.x, c13.y\n"
         "mad r1.xyz, v4, c13.x, c13.y\n"
         "mad r2.xyz, v2, c13.x, c13.y\n"
         "m4x4 oPos, v0, c0\n"
         "mov r3, c4\n"
         "mov oD0.xyz, r3\n"
         "mov oD0.w, c13.z\n"
         "m4x3 r3.xyz, v0, c5\n"
         "mov r3.w, c13.z\n"
         "add r4.xyz, c8, -r3\n"
         "dp3 r4.w, r4, r4\n"
         "rsq r4.w, r4.w\n"
         "mul r4.xyz, r4, r4.w\n"
         "add r5.xyz, r4, -c9\n"
         "dp3 r5.w, r5, r5\n"
         "rsq r5.w, r5.w\n"
         "mul r5.xyz, r5, r5.w\n"
         "mul r7, r5.x, c5\n"
         "mad r7, r5.y, c6, r7\n"
         "mad r7, r5.z, c7, r7\n"
         "dp3 r6.x, r0, r7\n"
         "dp3 r6.y, r1, r7\n"
         "dp3 r6.z, r2, r7\n"
         "dp3 r6.w, r6, r6\n"
         "rsq r6.w, r6.w\n"
         "mul r6.xyz, r6, r6.w\n"
         "mov oT0.xyz, r6\n"
         "mul r8, r4.x, c5\n"
         "mad r8, r4.y, c6, r8\n"
         "mad r8, r4.z, c7, r8\n"
         "dp3 r7.x, r0, -r8\n"
         "dp3 r7.y, r1, -r8\n"
         "dp3 r7.z, r2, -r8\n"
         "dp3 r7.w, r7, r7\n"
         "rsq r7.w, r7.w\n"
         "mul r7.xyz, r7, r7.w\n"
         "mov r8.xy, r7\n"
         "mov r8.zw, c13.z\n"
         "dp4 r9.x, r8, c10\n"
         "dp4 r9.y, r8, c11\n"
         "dp4 r9.zw, r8, c12\n"
         "mov oT1, r9\n"
         "m3x3 r8.xyz, r2, c5\n"
         "dp3 r8.w, r8, r8\n"
         "rsq r8.w, r8.w\n"
         "mul r8.xyz, r8, r8.w\n"
         "mad r9.x, r8.x, c13.w, c13.w\n"
         "mad r9.y, -r8.y, c13.w, c13.w\n"
         "mad oD0, r9, c13.w, c13.w\n"
         "end\n",
         "{5,0:4} {6,4:1} {3,5:3} {47,8:1} {15,9:1} {40,10:3}"},
    };
    for (const GoldenCase &c : cases) {
        SCOPED_TRACE(c.what);
        Program p = Generate(c.key, c.fvf, c.codes, c.bones);
        ASSERT_TRUE(p.ok);
        // VsList returns no newline after the last line, while the expected text ends with one.
        EXPECT_EQ(p.listing + "\n", c.listing);
        EXPECT_EQ(p.Bindings(), c.bindings);
        D3d9VShader shader;
        EXPECT_EQ(D3d9VShaderParse((const DWORD *)p.tokens.m_data, true, &shader), D3D_OK);
    }
}

// Leaves out the fog instructions and their constants, so that counts of dp4 and the register
// numbers depend only on what the test is about.
constexpr u32 NO_FOG = DX9_HAZE_NONE << DX9_VSKEY_HAZE_SHIFT;

// Compares any four floats; the tests use it for positions as well as colours. The tolerance
// absorbs rounding in the interpreted arithmetic.
void ExpectColor(const float *c, float r, float g, float b, float a) {
    EXPECT_NEAR(c[0], r, 1e-5f);
    EXPECT_NEAR(c[1], g, 1e-5f);
    EXPECT_NEAR(c[2], b, 1e-5f);
    EXPECT_NEAR(c[3], a, 1e-5f);
}

TEST(Dx9VsGen, DirectionalLightsAddToAmbient) {
    // Light 0 shines on the normal, light 1 from behind it.
    const struct {
        u32 options;
        float r, g, b;
    } cases[] = {
        {0, 0.6f, 0.1f, 0.1f},
        {DX9_VSKEY_HALF, 0.3f, 0.05f, 0.05f},
        // Wrapped: (0.5 N.L + 0.5)^2 is 1 for light 0 and 0 for light 1.
        {DX9_VSKEY_WRAP, 0.6f, 0.1f, 0.1f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        Program p = Generate(DX9_VSKEY_DIFFUSE | NO_FOG | IDxShaderKeyLights(2, 0) | c.options, FVF_LIT);
        ASSERT_TRUE(p.ok);
        Runner run(p);
        run.Identity(DX9_CONST_WORLD_VIEW_PROJ, 4);
        run.Identity(DX9_CONST_WORLD, 3);
        run.Set(DX9_CONST_LIGHT_AMBIENT, 0, 0.1f, 0.1f, 0.1f, 1.0f);
        // The direction is the one the light travels in; the program negates it before the dot
        // product with the normal, so (0, 0, -1) lights a normal of (0, 0, 1) fully.
        run.Set(DX9_CONST_LIGHT_DIR_DIR0, 0, 0, 0, -1, 0);
        run.Set(DX9_CONST_LIGHT_DIR_DIFFUSE0, 0, 0.5f, 0, 0, 0);
        // The + 1 selects the next light's constant id, not a second row. Ids of one kind are
        // consecutive although the registers alternate between direction and colour.
        run.Set(DX9_CONST_LIGHT_DIR_DIR0 + 1, 0, 0, 0, 1, 0);
        run.Set(DX9_CONST_LIGHT_DIR_DIFFUSE0 + 1, 0, 0, 0.5f, 0, 0);
        run.Input(0, 1, 2, 3, 1);
        run.Input(2, 0, 0, 1, 0);
        D3d9VsOutput out = run.Run();
        ExpectColor(out.pos, 1, 2, 3, 1);
        ExpectColor(out.v.diffuse, c.r, c.g, c.b, 1.0f);
    }
}

TEST(Dx9VsGen, PointLightEndsAtItsRange) {
    // A light 2 units above the vertex along its normal: N.L / distance = 0.5.
    const struct {
        float range;
        float light;
    } cases[] = {{3.0f, 0.5f}, {2.0f, 0.0f}, {1.0f, 0.0f}};
    // The range is a constant and not part of the key, so one program serves all the cases.
    Program p = Generate(DX9_VSKEY_DIFFUSE | NO_FOG | IDxShaderKeyLights(0, 1), FVF_LIT);
    ASSERT_TRUE(p.ok);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.range);
        Runner run(p);
        run.Identity(DX9_CONST_WORLD_VIEW_PROJ, 4);
        run.Identity(DX9_CONST_WORLD, 3);
        // The w component is a factor on the light's strength, so 1 leaves N.L / distance
        // unscaled; 0 would turn the light off.
        run.Set(DX9_CONST_LIGHT_PT_POS0, 0, 0, 0, 2, 1);
        // The range travels in w of the colour. The program tests distance < range with slt, so a
        // vertex at distance 2 gets nothing from a light of range 2, and 0.5 from one of range 3.
        run.Set(DX9_CONST_LIGHT_PT_DIFFUSE0, 0, 1, 1, 1, c.range);
        run.Input(0, 0, 0, 0, 1);
        run.Input(2, 0, 0, 1, 0);
        ExpectColor(run.Run().v.diffuse, c.light, c.light, c.light, 1.0f);
    }
}

TEST(Dx9VsGen, SkinnedPositionUsesTheIndexedBone) {
    Program p = Generate(NO_FOG, FVF_SKINNED, {}, 3);
    ASSERT_TRUE(p.ok);
    // The palette's place is fixed, unlike that of other constants, and the register numbers
    // written below rely on it.
    EXPECT_EQ(p.Reg(DX9_CONST_BONES), 53);
    // Bone b moves x by 10 b; the index arrives as a normalised byte.
    for (u32 bone = 0; bone < 3; ++bone) {
        SCOPED_TRACE(bone);
        Runner run(p);
        // The bones already take the vertex to world space, so the program binds view-projection
        // only.
        run.Identity(DX9_CONST_VIEW_PROJ, 4);
        // Every bone gets a different offset, so that reading the wrong one changes the result.
        for (u32 b = 0; b < 3; ++b) {
            // A bone takes three registers, one matrix row each with the translation in w; bone 2
            // starts at c59.
            float *rows = run.m_constants[53 + 3 * b];
            float bone3x4[12] = {1, 0, 0, 10.0f * b, 0, 1, 0, 0, 0, 0, 1, 0};
            memcpy(rows, bone3x4, sizeof bone3x4);
        }
        run.Input(0, 1, 2, 3, 1);
        // The program multiplies the index by 768, slightly more than 3 * 255, and the move to a0
        // rounds down. For bone 2 that is 2 / 255 * 768 = 6.02, so 6, and c[6 + 53] is its first
        // row; x becomes 1 + 20 = 21. The small excess keeps rounding error from dropping the
        // product below the whole number.
        run.Input(1, 0, 0, bone / 255.0f, 0);
        ExpectColor(run.Run().pos, 1 + 10.0f * bone, 2, 3, 1);
    }
}

TEST(Dx9VsGen, DepthFogRunsFromStartToEnd) {
    // Fog from 10 to 30: the factor is (end - z) / (end - start).
    const struct {
        float z, fog;
    } cases[] = {{10, 1}, {20, 0.5f}, {30, 0}};
    Program p = Generate(DX9_HAZE_DEPTH << DX9_VSKEY_HAZE_SHIFT, FVF_LIT);
    ASSERT_TRUE(p.ok);
    for (const auto &c : cases) {
        Runner run(p);
        run.Identity(DX9_CONST_WORLD_VIEW_PROJ, 4);
        // Fog depth is the dot product of the position with the third row of this matrix; the
        // identity makes it the input z.
        run.Identity(DX9_CONST_WORLD_VIEW, 3);
        // The program computes -z * params.z + params.w, hence 1 / (end - start) and end / (end -
        // start). At z = 20 that is -1 + 1.5 = 0.5.
        run.Set(DX9_CONST_HAZE_PARAMS, 0, 0, 0, 1.0f / 20, 30.0f / 20);
        run.Input(0, 0, 0, c.z, 1);
        EXPECT_NEAR(run.Run().v.fog, c.fog, 1e-5f) << c.z;
    }
}

TEST(Dx9VsGen, LightingOutputsFollowKeyAndFormat) {
    // Neither output asked for: no colour instruction at all.
    Program none = Generate(NO_FOG | IDxShaderKeyLights(2, 1), FVF_LIT);
    // Light counts in the key have no effect by themselves; the diffuse or dual bit is what asks
    // for a colour output.
    EXPECT_EQ(none.CountOf("oD"), 0u);
    // A vertex colour passes through unlit, whatever the lights.
    Program colored =
        Generate(DX9_VSKEY_DIFFUSE | DX9_VSKEY_DUAL | NO_FOG | IDxShaderKeyLights(3, 2), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    EXPECT_TRUE(colored.Has("mov oD0, v5"));
    EXPECT_TRUE(colored.Has("mov oD1, v5"));
    // No normal is transformed either, so the five lights cost nothing when the vertex brings its
    // own colour.
    EXPECT_EQ(colored.CountOf("m3x3"), 0u);
    // Without normals the light is full white.
    Program flat = Generate(DX9_VSKEY_DIFFUSE | NO_FOG | IDxShaderKeyLights(1, 0), D3DFVF_XYZ);
    ASSERT_TRUE(flat.ok);
    EXPECT_EQ(flat.CountOf("mov oD0, c"), 1u);
    // The matrix takes c0 to c3 and nothing else is bound, so the white literal lands in c4.
    EXPECT_TRUE(flat.listing.find("def c4, 1,") != std::string::npos) << flat.listing;
    // Dual lighting: one light in all gives oD0 the first accumulator alone;
    // more darken it by the negative part of the second.
    Program one = Generate(DX9_VSKEY_DIFFUSE | DX9_VSKEY_DUAL | NO_FOG | IDxShaderKeyLights(1, 0), FVF_LIT);
    // With dual lighting the first directional light goes to one accumulator, and ambient with all
    // further lights to the other. The min against zero picks out the second one's negative part,
    // which is added to oD0.
    EXPECT_TRUE(one.Has("mov oD0, r0"));
    EXPECT_EQ(one.CountOf("min "), 0u);
    Program two = Generate(DX9_VSKEY_DIFFUSE | DX9_VSKEY_DUAL | NO_FOG | IDxShaderKeyLights(1, 1), FVF_LIT);
    EXPECT_EQ(two.CountOf("min "), 1u);
    EXPECT_EQ(two.CountOf("add oD0, r0, "), 1u);
}

TEST(Dx9VsGen, TextureStages) {
    constexpr u32 KEY = NO_FOG;
    // A set the format lacks writes zeros and applies none of its modifiers.
    Program absent = Generate(KEY, FVF_LIT, {1 | DX9_TEXGEN_XYZW | DX9_TEXGEN_TRANSFORM_3D});
    // The source is a constant register holding the zero. With fog off, dp4 would come only from a
    // texture transform, and the unbound transform constant confirms that the flag was ignored.
    EXPECT_EQ(absent.CountOf("mov oT0.xy, c"), 1u);
    EXPECT_EQ(absent.CountOf("dp4"), 0u);
    EXPECT_EQ(absent.Reg(DX9_CONST_TEX_TRANS0), -1);
    // An empty stage after one that wrote a colour writes at its own index.
    Program empty = Generate(KEY, FVF_LIT, {0 | DX9_TEXGEN_TO_COLOR, DX9_TEXGEN_EMPTY});
    // Vectors sent to the colour output are scaled from -1..1 to 0..1, which is why this is a mad
    // and not a mov.
    EXPECT_EQ(empty.CountOf("mad oD0, v7, "), 1u);
    EXPECT_EQ(empty.CountOf("mov oT1.xy, c"), 1u);
    EXPECT_EQ(empty.CountOf("oT0"), 0u);
    // View-space normals: two components, three with bit 9.
    EXPECT_TRUE(Generate(KEY, FVF_LIT, {0x2B}).Has("mov oT0.xy, r0"));
    EXPECT_TRUE(Generate(KEY, FVF_LIT, {0x2B | DX9_TEXGEN_XYZ}).Has("mov oT0.xyz, r0"));
    // Two stages of world normals share one computation and register.
    Program shared = Generate(KEY, FVF_LIT, {0x3B, 0x3B});
    EXPECT_EQ(shared.CountOf("m3x3"), 1u);
    EXPECT_TRUE(shared.Has("mov oT0.xy, r0"));
    EXPECT_TRUE(shared.Has("mov oT1.xy, r0"));
    // A 3-D transform of the texture set by grTexTrans of the stage.
    Program moved = Generate(KEY, FVF_LIT, {DX9_TEXGEN_EMPTY, 0 | DX9_TEXGEN_XYZ | DX9_TEXGEN_TRANSFORM_3D});
    ASSERT_TRUE(moved.ok);
    Runner run(moved);
    run.Identity(DX9_CONST_WORLD_VIEW_PROJ, 4);
    // The stage's index is added to the id, so + 1 is the transform of stage 1, and the row
    // argument picks one of its three registers.
    run.Set(DX9_CONST_TEX_TRANS0 + 1, 0, 2, 0, 0, 0.5f);
    run.Set(DX9_CONST_TEX_TRANS0 + 1, 1, 0, 3, 0, 0.25f);
    run.Set(DX9_CONST_TEX_TRANS0 + 1, 2, 0, 0, 1, 0);
    // The input w is 0, yet the expected u is 2 * 1 + 0.5 = 2.5 and v is 3 * 1 + 0.25 = 3.25: the
    // program has to put 1 in w itself for the translation to count.
    run.Input(7, 1, 1, 0, 0);
    D3d9VsOutput out = run.Run();
    EXPECT_FLOAT_EQ(out.v.tex[1][0], 2.5f);
    EXPECT_FLOAT_EQ(out.v.tex[1][1], 3.25f);
    // The empty stage before it still writes its output, as zero.
    EXPECT_EQ(out.v.tex[0][0], 0.0f);
    D3d9VShader shader;
    EXPECT_EQ(D3d9VShaderParse((const DWORD *)moved.tokens.m_data, true, &shader), D3D_OK);
}

// Global because the log handler is a plain function and has nowhere else to keep its count.
int g_unhandled;
void CountUnhandled(int, const char16_t *text) {
    static const char16_t WANT[] = u"Unhandled vector / space combination";
    std::u16string s(text);
    // Searches for the fixed part of the message, so other log output during generation isn't
    // counted.
    if (s.find(WANT) != std::u16string::npos)
        ++g_unhandled;
}

TEST(Dx9VsGen, UnhandledSourcesReadAsZero) {
    g_unhandled = 0;
    ASSERT_TRUE(LogHandlerAdd(CountUnhandled));
    // Eye direction in object space, light direction in view space, and the
    // undefined sources 14 and 15: each logged, each stage still written.
    Program p = Generate(NO_FOG, FVF_LIT, {0x08, 0x2A, 0x0E, 0x3F});
    // Removed before the assertion, which returns from the test on failure and would otherwise
    // leave the handler installed for later tests.
    LogHandlerRemove(CountUnhandled);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(g_unhandled, 4);
    // Each of the four outputs must be moved from a constant register exactly once.
    for (const char *out : {"oT0.xy", "oT1.xy", "oT2.xy", "oT3.xy"})
        EXPECT_EQ(p.CountOf((std::string("mov ") + out + ", c").c_str()), 1u) << out;
}

// Register count for the skinned case: view-projection 4, ambient 1, fourteen lights at 2 each 28,
// haze parameters 2, view matrix 3, which makes 38. Five transforms at 3 each bring it to 53, the
// first palette register. Four transforms end at 50 and leave c50 to c52 for literals.
TEST(Dx9VsGen, RefusesProgramsThatDoNotFit) {
    // Skinned, with every light and five transformed stages: the named
    // constants end exactly at the bone palette, so the literals would
    // overlap it.
    constexpr u32 BIG = DX9_VSKEY_DIFFUSE | DX9_VSKEY_DUAL | DX9_HAZE_DEPTH_HEIGHT << DX9_VSKEY_HAZE_SHIFT |
                        IDxShaderKeyLights(7, 7);
    std::vector<u32> stages(5, 0 | DX9_TEXGEN_TRANSFORM_2D);
    Program over = Generate(BIG, FVF_SKINNED, stages, 4);
    EXPECT_FALSE(over.ok);
    // One past the highest register used by a named constant. The palette is skipped because it
    // lies above this limit by design.
    u32 namedEnd = 0;
    for (u32 i = 0; i + 1 < over.bindings.Count(); i += 2) {
        if (over.bindings[i] != DX9_CONST_BONES)
            namedEnd = std::max(namedEnd, (over.bindings[i + 1] & 0xFFFF) + (over.bindings[i + 1] >> 16));
    }
    EXPECT_EQ(namedEnd, DX9_VS_BONE_REGISTER);
    // One stage fewer leaves room for the literals below c53.
    stages.pop_back();
    Program fits = Generate(BIG, FVF_SKINNED, stages, 4);
    ASSERT_TRUE(fits.ok);
    // Token 0 is the version, and the defs follow it directly. A def is opcode 81 and takes six
    // tokens: opcode, destination and four floats. The low 11 bits of the destination are the
    // register number. The walk stops at the first other instruction.
    for (u32 i = 1; fits.tokens[i] == 81; i += 6)
        EXPECT_LT(fits.tokens[i + 1] & 0x7FF, DX9_VS_BONE_REGISTER);
    // Named constants past c52, a haze mode beyond the table and too many
    // stages are refused rather than asserted.
    EXPECT_FALSE(Generate(BIG, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, std::vector<u32>(7, 0 | DX9_TEXGEN_TRANSFORM_2D)).ok);
    EXPECT_FALSE(Generate(3u << DX9_VSKEY_HAZE_SHIFT, FVF_LIT).ok);
    EXPECT_FALSE(Generate(NO_FOG, FVF_LIT, std::vector<u32>(8, 0)).ok);
}

TEST(Dx9VsGen, KeyLightCountsSaturate) {
    // The counts are clamped to 7, the most a three-bit field holds; without the clamp a count of
    // 8 would need a fourth bit. Being constexpr, this is checked at compile time.
    static_assert(IDxShaderKeyLights(3, 2) == (3 | 2 << DX9_VSKEY_PT_SHIFT));
    static_assert(IDxShaderKeyLights(8, 0) == 7);
    static_assert(IDxShaderKeyLights(0, 40) == 7 << DX9_VSKEY_PT_SHIFT);
    // Eight lights of each kind generate the same program as seven.
    Program eight = Generate(DX9_VSKEY_DIFFUSE | NO_FOG | IDxShaderKeyLights(8, 8), FVF_LIT);
    Program seven = Generate(DX9_VSKEY_DIFFUSE | NO_FOG | IDxShaderKeyLights(7, 7), FVF_LIT);
    EXPECT_EQ(eight.listing, seven.listing);
    // Each point light emits one slt for its range test and directional lights emit none, so seven
    // confirms the point-light count.
    EXPECT_EQ(seven.CountOf("slt "), 7u);
}

} // namespace

} // namespace dx9vsgen_test
