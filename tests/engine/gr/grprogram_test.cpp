/*
 * Tests three kinds of interned graphics object: named material constants, pixel and vertex
 * programs, and the shaders that combine those programs into passes. Programs are created as
 * handles, resolved to objects with IGrMaterialProgramFromHandle, and then read back by id through
 * the IGrCallbacksGet table, so both the stored state and the back end's view of it are checked.
 * Interned creates return a shared object with one more reference, so every create here needs its
 * own release. The tests end by checking that the pixel program's id goes invalid, which fails if
 * a reference is left over.
 */
#include "engine/gr/grprogram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grshader.h"

namespace {

// At namespace scope because Capture is passed as a plain function and gets nothing that could
// lead back to the running test.
std::vector<std::u16string> s_logged;

void Capture(int, const char16_t *text) {
    s_logged.push_back(text);
}

TEST(GrMaterialConstant, RegistrationKeepsIndexAndSmallerCount) {
    ASSERT_TRUE(LogHandlerAdd(Capture));
    s_logged.clear();
    // The adjacency check on b needs both names to be new at this point, since a known name gives
    // back its old index.
    const u32 a = GrMaterialConstantRegister("grprogram_test.a", 4);
    const u32 b = GrMaterialConstantGet("grprogram_test.b");
    EXPECT_EQ(b, a + 1) << "indices in registration order";
    EXPECT_TRUE(s_logged.empty());

    EXPECT_EQ(GrMaterialConstantRegister("grprogram_test.a", 1), a);
    // An ASSERT, because the next line indexes the vector and must not run when nothing was
    // logged.
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(s_logged[0], u"Constant grprogram_test.a already specified as 4 registers not 1.");
    // The count is now 1: the same again is silent, a larger one is reported
    // against 1 and does not raise it.
    EXPECT_EQ(GrMaterialConstantRegister("grprogram_test.a", 1), a);
    EXPECT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(GrMaterialConstantRegister("grprogram_test.a", 4), a);
    ASSERT_EQ(s_logged.size(), 2u);
    EXPECT_EQ(s_logged[1], u"Constant grprogram_test.a already specified as 1 registers not 4.");
    EXPECT_EQ(GrMaterialConstantGet("grprogram_test.a"), a);
    LogHandlerRemove(Capture);

    // Names are case-sensitive; the back end reads them by index.
    const u32 upper = GrMaterialConstantGet("GRPROGRAM_TEST.A");
    EXPECT_NE(upper, a);
    const DdiCallbacks *callbacks = IGrCallbacksGet();
    EXPECT_STREQ(callbacks->materialConstantGetName(a), "grprogram_test.a");
    EXPECT_STREQ(callbacks->materialConstantGetName(upper), "GRPROGRAM_TEST.A");
    // EXPECT_STREQ tells null from an empty string, so this requires a real empty string for an
    // index far past the registered ones.
    EXPECT_STREQ(callbacks->materialConstantGetName(upper + 1000), "");
    EXPECT_EQ(callbacks->materialConstantRegister("grprogram_test.b", 1), b);
}

TEST(GrMaterialProgram, InterningAndCallbacks) {
    const u8 code[6] = {1, 2, 3, 4, 5, 6};
    const char *names[2] = {"gloss", "tint"};
    const char *others[1] = {"other"};
    HGrMaterialProgram p1 = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, 6, code, 2, names);
    // Finds p1's program. The names read back further down are still gloss and tint, so the first
    // creation's list stays and "other" is dropped.
    HGrMaterialProgram p2 = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, 6, code, 1, others);
    HGrMaterialProgram v1 = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, 6, code, 0, nullptr);
    // The first five of the same six bytes: the length counts towards identity, so a shared prefix
    // is not enough.
    HGrMaterialProgram p3 = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, 5, code, 0, nullptr);
    CIGrMaterialProgram *pixel = IGrMaterialProgramFromHandle(p1);
    CIGrMaterialProgram *vertex = IGrMaterialProgramFromHandle(v1);
    // The same bytes and kind share a program whatever the constant names.
    EXPECT_EQ(IGrMaterialProgramFromHandle(p2), pixel);
    EXPECT_NE(IGrMaterialProgramFromHandle(p3), pixel);
    EXPECT_EQ(pixel->m_type, DDI_ID_PROGRAM_PIXEL);
    EXPECT_EQ(vertex->m_type, DDI_ID_PROGRAM_VERTEX);

    const DdiCallbacks *callbacks = IGrCallbacksGet();
    // count starts at a value no program here has, so the later check proves that the callback
    // wrote it.
    u32 bytes = 0, count = 99;
    const void *data = nullptr;
    const char *const *constants = nullptr;
    callbacks->pixelProgramGet((u32)pixel->m_id, &bytes, &data, &count, &constants);
    ASSERT_EQ(bytes, 6u);
    EXPECT_EQ(memcmp(data, code, 6), 0);
    EXPECT_NE(data, (const void *)code) << "a copy";
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(constants[0], "gloss");
    EXPECT_STREQ(constants[1], "tint");
    // The outputs still hold the pixel program's two names, so zero and null show that both are
    // overwritten even when a program has no constants.
    callbacks->vertexProgramGet((u32)vertex->m_id, &bytes, &data, &count, &constants);
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(constants, nullptr);

    // Equal constant lists are shared.
    const char *again[2] = {"gloss", "tint"};
    const u8 code2[2] = {9, 9};
    // The code bytes are new, so the program cannot be shared; only the constant list, matched by
    // content from a separate array, can be.
    HGrMaterialProgram p4 = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, 2, code2, 2, again);
    EXPECT_EQ(IGrMaterialProgramFromHandle(p4)->m_constants, pixel->m_constants);

    // Saved first, because the object may be gone once its last handle is released.
    const i32 pixelId = pixel->m_id;
    // Five handles for four programs: p1 and p2 each hold a reference to the same one.
    for (HGrMaterialProgram h : {p1, p2, v1, p3, p4})
        GrMaterialProgramRelease(h);
    EXPECT_FALSE(IdMgrIsValid(IdMgrTable(DDI_ID_PROGRAM_PIXEL), (u32)pixelId));
}

// Program shaders: a texture stage per texture and a terminator naming the
// pass's programs; the shader keeps its programs.
TEST(GrMaterialProgram, ProgramShaders) {
    const u8 code[4] = {7, 7, 7, 7};
    HGrMaterialProgram hp = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, 4, code, 0, nullptr);
    HGrMaterialProgram hv = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, 4, code, 0, nullptr);
    CIGrMaterialProgram *pixel = IGrMaterialProgramFromHandle(hp);
    CIGrMaterialProgram *vertex = IGrMaterialProgramFromHandle(hv);
    CIGrMaterialProgram *pixels[2] = {pixel, pixel};
    CIGrMaterialProgram *vertices[2] = {vertex, nullptr};
    // The per-texture arrays are flat across passes: entries 0 and 1 belong to pass 0, entry 2 to
    // pass 1.
    const u32 textureCount[2] = {2, 1};
    const u32 texFlags[3] = {GR_TEXFLAG_TRANSFORM, GR_TEXFLAG_BUMP, 0};
    const i32 texArray[3] = {0, -1, 1};
    // Only entry 0 has GR_TEXFLAG_TRANSFORM, so 5 and 6 are ignored and the transform range ends
    // at 1 + 1 = 2.
    const i32 texTransform[3] = {1, 5, 6};
    const u32 frameBlend[2] = {3, 13};
    CIGrShader *shader = IGrShaderCreatePrograms(2, pixels, vertices, textureCount, texFlags, texArray, texTransform,
                                                 frameBlend, 0x4 | GR_SHADER_FLAG_SORT_1);
    CIGrShader *same = IGrShaderCreatePrograms(2, pixels, vertices, textureCount, texFlags, texArray, texTransform,
                                               frameBlend, 0x4 | GR_SHADER_FLAG_SORT_1);
    EXPECT_EQ(shader, same);
    IGrRefRelease(same);
    const u32 otherBlend[2] = {3, 7};
    CIGrShader *other = IGrShaderCreatePrograms(2, pixels, vertices, textureCount, texFlags, texArray, texTransform,
                                                otherBlend, 0x4);
    EXPECT_NE(other, shader);
    EXPECT_TRUE(other->m_flags & GR_SHADER_FLAG_ORDER_DEPENDENT);
    IGrRefRelease(other);

    // Translucent (first blend 3) and order-independent (3 and 13 only).
    EXPECT_EQ(shader->m_flags, 0x4u | GR_SHADER_FLAG_SORT_1 | GR_SHADER_FLAG_PROGRAMS |
                                   GR_SHADER_FLAG_VERTEX_PROGRAM | GR_SHADER_FLAG_TRANSLUCENT | GR_SHADER_FLAG_BUMP);
    EXPECT_EQ(shader->m_texArrayRange, 2u);
    EXPECT_EQ(shader->m_texTransformRange, 2u);

    // Leaves the shader as sole owner. The pixel program's count of 2 matches its place in both
    // passes.
    GrMaterialProgramRelease(hp);
    GrMaterialProgramRelease(hv);
    // The programs live on with the shader.
    EXPECT_EQ(pixel->m_refCount.load(), 2);

    DdiStageRecord records[4];
    // Indexed by pass, and used both ways: room for records going in, records written coming out.
    // Pass 0 needs exactly its 3, two textures and the terminator; pass 1 is offered 4 and returns
    // 2.
    u32 stageCounts[2] = {3, 4};
    u32 flags = 0;
    bool last = true;
    const DdiCallbacks *callbacks = IGrCallbacksGet();
    ASSERT_TRUE(callbacks->shaderGetPass((u32)shader->m_id, 0, stageCounts, records, &flags, &last));
    EXPECT_FALSE(last);
    ASSERT_EQ(stageCounts[0], 3u);
    const u32 P3D = DDI_TEXFLAG_PROCEDURAL_3D;
    EXPECT_EQ(records[0].args, 3u);
    EXPECT_EQ(records[0].colorOp, 0);
    EXPECT_EQ(records[0].alphaOp, 16);
    EXPECT_EQ(records[0].texFlags, GR_TEXFLAG_TRANSFORM);
    EXPECT_EQ(records[0].texTransform, 1);
    // The negative coordinate set adds the procedural flag, and without a transform flag the given
    // 5 is stored as -1.
    EXPECT_EQ(records[1].texFlags, GR_TEXFLAG_BUMP | P3D);
    EXPECT_EQ(records[1].texArray, -1);
    EXPECT_EQ(records[1].texTransform, -1);
    EXPECT_EQ(records[1].texLayer, 1);
    // The terminator carries the pass's frame blend as its colour op. Its alpha op is GR_TEXOPS,
    // which lies just outside the range of real ops.
    EXPECT_EQ(records[2].colorOp, 3);
    EXPECT_EQ(records[2].alphaOp, (i32)GR_TEXOPS);
    EXPECT_EQ(records[2].pixelProgram, pixel->m_id);
    EXPECT_EQ(records[2].vertexProgram, vertex->m_id);
    ASSERT_TRUE(callbacks->shaderGetPass((u32)shader->m_id, 1, stageCounts, records, &flags, &last));
    EXPECT_TRUE(last);
    ASSERT_EQ(stageCounts[1], 2u);
    EXPECT_EQ(records[0].texLayer, 2) << "texture index runs over all passes";
    EXPECT_EQ(records[1].colorOp, 13);
    EXPECT_EQ(records[1].pixelProgram, pixel->m_id);
    // A null program in the input array reaches the back end as id -1.
    EXPECT_EQ(records[1].vertexProgram, -1);

    const i32 pixelId = pixel->m_id;
    // Drops the last references to the programs too, so the pixel id must go invalid with the
    // shader.
    IGrRefRelease(shader);
    EXPECT_FALSE(IdMgrIsValid(IdMgrTable(DDI_ID_PROGRAM_PIXEL), (u32)pixelId));
}

using GrMaterialProgramDeathTest = testing::Test;

// EXPECT_EXIT runs each call in a child process, so a failed assertion ends only that child. Each
// create call breaks a single precondition.
TEST_F(GrMaterialProgramDeathTest, Preconditions) {
    const u8 code[1] = {1};
    EXPECT_EXIT(GrMaterialProgramCreate(0, 0, code, 0, nullptr), testing::ExitedWithCode(1), "Assertion failed: size");
    EXPECT_EXIT(GrMaterialProgramCreate(0, 1, nullptr, 0, nullptr), testing::ExitedWithCode(1),
                "Assertion failed: data");
    // Null names are refused only with a non-zero count; the tests above pass null with a count of
    // 0.
    EXPECT_EXIT(GrMaterialProgramCreate(0, 1, code, 1, nullptr), testing::ExitedWithCode(1),
                "!constantCount \\|\\| constants");
    // An id that is not live (the log names its type).
    u32 bytes = 0;
    u32 count = 0;
    const void *data = nullptr;
    const char *const *names = nullptr;
    // Relies on no vertex program holding id 0 here, so one left unreleased by another test could
    // change the outcome.
    EXPECT_EXIT(IGrCallbacksGet()->vertexProgramGet(0, &bytes, &data, &count, &names), testing::ExitedWithCode(1),
                "Assertion failed: ptr");
}

} // namespace
