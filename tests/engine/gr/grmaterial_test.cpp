// Materials: flag translation, sort-order choice, layer trimming, interning of
// materials and texture sets, readiness and the texture-set callback.
#include "engine/gr/grmaterial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grshader.h"

namespace grmaterial_test {

namespace {

// Shared by the fixture and the plain flag tests. It outlives a single test, so whoever installs
// Collect clears it first.
std::vector<std::u16string> s_logged;

void Collect(int, const char16_t *text) {
    s_logged.push_back(text);
}

// Owns the textures and materials that tests pass to it and checks for leaks at the end. A
// material created outside Keep or Layers must be released by the test, or TearDown reports it.
class GrMaterialTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        s_logged.clear();
        LogHandlerAdd(Collect);
        // Taken before the test creates anything. TearDown compares with these counts and not with
        // 0, so objects that were alive earlier do not count as leaks.
        m_liveMaterials = IGrMaterialGetLiveCount();
        m_liveSets = IGrTextureSetGetLiveCount();
    }
    void TearDown() override {
        // Everything the fixture holds must be released before the counts are compared, since a
        // live material also keeps its texture set alive.
        for (HGrMaterial material : m_materials)
            GrMaterialRelease(material);
        for (HGrTexture texture : m_textures)
            GrTextureRelease(texture);
        EXPECT_EQ(IGrMaterialGetLiveCount(), m_liveMaterials) << "materials leaked";
        EXPECT_EQ(IGrTextureSetGetLiveCount(), m_liveSets) << "texture sets leaked";
        LogHandlerRemove(Collect);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    HGrTexture Texture(u32 color = 0xFF336600) {
        // Adds the number of textures held so far, so the textures of one test differ in colour:
        // 0xFF336600, then 0xFF336601. Equal colours could not stand in for different textures.
        HGrTexture texture = GrBuildColorTexture(color + (u32)m_textures.size());
        m_textures.push_back(texture);
        return texture;
    }
    // Hands the caller's handle over to TearDown and returns it, so a creation can be wrapped in
    // place.
    HGrMaterial Keep(HGrMaterial material) {
        m_materials.push_back(material);
        return material;
    }
    // A material of one layer per texture with the given ops.
    HGrMaterial Layers(const std::vector<HGrTexture> &textures, const std::vector<u32> &ops, u32 flags = 0,
                       u32 sortOrder = 0) {
        // The layer count comes from ops, so textures must hold at least as many entries; extra
        // ones are ignored.
        return Keep(GrMaterialCreate((u32)ops.size(), textures.data(), ops.data(), nullptr, nullptr, nullptr, flags,
                                     sortOrder));
    }

    PropContext *m_context = nullptr;
    std::vector<HGrMaterial> m_materials;
    std::vector<HGrTexture> m_textures;
    u32 m_liveMaterials = 0;
    u32 m_liveSets = 0;
};

TEST(GrMaterialFlags, ShaderFlagsFromMaterialFlags) {
    // Culling is exclusive: 0x4 by default, 0x10 when material flag 0x80 is set, 0x8 for 0x200000
    // without it. The stencil flags have an order of precedence too: 0x100000 beats 0x400000,
    // which beats 0x10000. The other bits simply add up, and sort order 1 adds 0x2000.
    struct {
        u32 materialFlags, sortOrder, shaderFlags;
    } cases[] = {
        {0, 2, 0x4},
        {0x80, 2, 0x10},
        {0x200000, 2, 0x8 | 0x1000000},          // stencil class 2 culls clockwise faces
        {0x80 | 0x200000, 2, 0x10 | 0x1000000},  // no culling wins
        {0x1 | 0x8 | 0x10 | 0x20 | 0x40, 2, 0x4 | 0x2 | 0x20 | 0x40 | 0x80 | 0x100},
        {0x100000 | 0x400000 | 0x10000, 2, 0x4 | 0x800000}, // one stencil class only
        {0x400000 | 0x10000, 2, 0x4 | 0x2000000},
        {0x10000, 2, 0x4 | 0x10000},
        {0x1000000 | 0x800000, 2, 0x4 | 0x80000 | 0x20000},
        {0x400, 2, 0x4 | 0x800 | 0x20000000},
        {0x8000, 2, 0x4 | 0x8000 | 0x20000000},
        {0x100 | 0x800 | 0x4000 | 0x2, 2, 0x4}, // read elsewhere
        {0, 1, 0x4 | 0x2000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IGrMaterialShaderFlags(c.materialFlags, c.sortOrder), c.shaderFlags)
            << std::hex << c.materialFlags << " order " << c.sortOrder;

    // The variant for files adds no default culling bit, so unhandled flags give 0. It does
    // translate 0x4000, to 0x1000, which the function above leaves out.
    EXPECT_EQ(IGrMaterialFileShaderFlags(0x80 | 0x1 | 0x20 | 0x40 | 0x4000), 0x10u | 0x2 | 0x80 | 0x100 | 0x1000);
    EXPECT_EQ(IGrMaterialFileShaderFlags(0x200000 | 0x8 | 0x400), 0u);
}

TEST(GrMaterialFlags, SortOrderChoice) {
    s_logged.clear();
    // This test runs without the fixture, so it installs and removes the handler itself.
    LogHandlerAdd(Collect);
    const u32 translucent = GR_SHADER_FLAG_TRANSLUCENT;
    // Order 0 asks for a choice: 2 for opaque, 11 for translucent, or 12 to 14 by stencil flag,
    // where 0x100000 wins over 0x200000. An explicit order is kept if it suits the shader;
    // otherwise it is logged and replaced by the default, so 5 on an opaque shader becomes 2.
    struct {
        u32 sortOrder, materialFlags, shaderFlags, expected;
        bool logged;
    } cases[] = {
        {0, 0, 0, 2, false},
        {0, 0, translucent, 11, false},
        {0, 0x100000 | 0x200000, translucent, 12, false},
        {0, 0x200000, 0, 13, false},
        {0, 0x400000, translucent, 14, false},
        {5, 0, 0, 2, true},
        {2, 0, translucent, 11, true},
        {1, 0, translucent, 11, true},
        {4, 0, translucent, 4, false},
        {16, 0, translucent, 16, false},
        {12, 0, 0, 12, false},
        {14, 0, 0, 14, false},
        {3, 0, 0, 3, false},
        {11, 0, 0, 2, true},
    };
    for (const auto &c : cases) {
        // Cleared for each case, so the count below is that of a single call.
        s_logged.clear();
        EXPECT_EQ(IGrMaterialChooseSortOrder(c.sortOrder, c.materialFlags, c.shaderFlags), c.expected)
            << c.sortOrder << " " << std::hex << c.materialFlags;
        EXPECT_EQ(s_logged.size(), c.logged ? 1u : 0u) << c.sortOrder;
    }
    s_logged.clear();
    IGrMaterialChooseSortOrder(5, 0, 0);
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_NE(s_logged[0].find(u"Sort order 5 not valid for opaque material"), std::u16string::npos);
    s_logged.clear();
    IGrMaterialChooseSortOrder(2, 0, translucent);
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_NE(s_logged[0].find(u"Sort order 2 not valid for translucent material"), std::u16string::npos);
    LogHandlerRemove(Collect);
}

TEST_F(GrMaterialTest, LoadLayersDropWhatLiesBelowThem) {
    HGrTexture a = Texture(), b = Texture(), c = Texture();
    // Op 0 is the plain load, which overwrites the result so far; layers below the last load are
    // dropped with their textures. In {13, 0, 3} the load is layer 1, leaving b and c; in {13, 0,
    // 0} it is layer 2, leaving c. Without a load, as in {7, 13, 3}, all stay.
    struct {
        std::vector<u32> ops;
        std::vector<HGrTexture> kept;
    } cases[] = {
        {{13, 0, 3}, {b, c}},
        {{0, 13}, {a, b}},
        {{13, 0, 0}, {c}},
        {{7, 13, 3}, {a, b, c}},
    };
    for (const auto &test : cases) {
        CIGrMaterial *m = IGrMaterialFromHandle(Layers({a, b, c}, test.ops));
        ASSERT_EQ(m->m_textureSet->Count(), test.kept.size());
        for (u32 i = 0; i < test.kept.size(); ++i)
            EXPECT_EQ(m->m_textureSet->m_texture[i], IGrTextureFromHandle(test.kept[i]));
    }
}

TEST_F(GrMaterialTest, EffectOpsAreRefused) {
    HGrTexture t = Texture();
    // The second op is the lowest refused value, so the check is tested right at its limit.
    const u32 ops[2] = {0, GR_TEXOP_FIRST_EFFECT};
    const HGrTexture textures[2] = {t, t};
    EXPECT_DEATH(GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, 0, 0),
                 "texOp\\[layer\\] < GR_TEXOP_FIRST_EFFECT");
    // Only one layer is passed, so the bad op is not read and the sort order alone is at fault;
    // GR_SORTS is the first value out of range.
    EXPECT_DEATH(GrMaterialCreate(1, textures, ops, nullptr, nullptr, nullptr, 0, GR_SORTS), "sortOrder < GR_SORTS");
}

// A layer list built by a caller that the stage planner cannot place on a
// device of four or more stages (a plain load, then a layer modulated by the
// vertex colour) is refused there with a log line and the default pass.
TEST_F(GrMaterialTest, LayersThePlannerCannotPlaceGiveTheDefaultPass) {
    HGrTexture a = Texture(), b = Texture();
    const HGrTexture textures[2] = {a, b};
    const u32 ops[2] = {0, 13}, flags[2] = {0, 0x22};
    CIGrMaterial *m = IGrMaterialFromHandle(Keep(GrMaterialCreate(2, textures, ops, flags, nullptr, nullptr, 0, 0)));
    for (u32 capacity : {4u, 8u}) {
        SCOPED_TRACE(capacity);
        s_logged.clear();
        DdiStageRecord records[8] = {};
        // The count works both ways: it carries the room in records into the call and the number
        // of stages used out of it.
        u32 counts[1] = {capacity}, shaderFlags = 0;
        bool last = false;
        // A false result still fills in a usable pass, which the checks below read.
        EXPECT_FALSE(IGrCallbacksGet()->shaderGetPass((u32)m->m_shader->m_id, 0, counts, records, &shaderFlags, &last));
        ASSERT_EQ(counts[0], 2u);
        EXPECT_EQ(records[0].args, 0x10u); // the vertex colour, drawn opaquely
        // No texture layer is bound to this stage.
        EXPECT_EQ(records[0].texLayer, -1);
        ASSERT_EQ(s_logged.size(), 1u);
        EXPECT_NE(s_logged[0].find(u"Material layers cannot be planned: drawn with the default pass"),
                  std::u16string::npos);
    }
}

TEST_F(GrMaterialTest, EqualMaterialsShareOneObjectAndDifferentTexturesShareTheShader) {
    HGrTexture a = Texture(), b = Texture();
    HGrMaterial first = Layers({a}, {0});
    HGrMaterial second = Layers({a}, {0});
    // Each creation returns its own handle even when both lead to the same object, so both must be
    // released.
    EXPECT_NE(first, second);
    CIGrMaterial *m = IGrMaterialFromHandle(first);
    EXPECT_EQ(m, IGrMaterialFromHandle(second));
    // One reference for each of the two handles.
    EXPECT_EQ(m->m_refCount.load(), 2);

    CIGrMaterial *other = IGrMaterialFromHandle(Layers({b}, {0}));
    EXPECT_NE(other, m);
    EXPECT_NE(other->m_textureSet, m->m_textureSet);
    // The shader depends on the ops and flags and not on the textures, so only the texture set
    // differs.
    EXPECT_EQ(other->m_shader, m->m_shader);

    // Another sort order or other flags make another material on the same set.
    CIGrMaterial *sorted = IGrMaterialFromHandle(Layers({a}, {0}, 0, 3));
    EXPECT_NE(sorted, m);
    EXPECT_EQ(sorted->m_textureSet, m->m_textureSet);
    EXPECT_EQ(sorted->m_sortOrder, 3u);

    // The internal form finds the same material and adds the caller's reference.
    CIGrTextureRef *ref = IGrTextureFromHandle(a);
    const u32 op = 0;
    CIGrMaterial *internal = IGrMaterialCreate(1, &ref, &op, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(internal, m);
    // The two handles plus the internal reference, which has no handle and must be dropped with
    // IGrRefRelease.
    EXPECT_EQ(m->m_refCount.load(), 3);
    IGrRefRelease(internal);
}

TEST_F(GrMaterialTest, DrawInfoAndOrderBits) {
    HGrTexture a = Texture();
    // Combines a flag that must survive, 0x80, with the order bits 0xE0000 that are stripped from
    // the result.
    CIGrMaterial *m = IGrMaterialFromHandle(Layers({a}, {0}, 0x80 | 0xE0000));
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(m, &info);
    EXPECT_EQ(info.shaderId, m->m_shader->m_id);
    // The ids are signed; a negative one would not name a usable object.
    EXPECT_GE(info.shaderId, 0);
    EXPECT_EQ(info.textureSetId, m->m_textureSet->m_id);
    EXPECT_GE(info.textureSetId, 0);
    EXPECT_EQ(info.sortOrder, 2u);
    EXPECT_TRUE(info.shaderFlags & GR_SHADER_FLAG_CULL_NONE);
    // An opaque shader is not order-dependent: the order bits go.
    EXPECT_EQ(info.materialFlags, 0x80u);
    EXPECT_TRUE(IGrMaterialIsValid(m));
}

TEST_F(GrMaterialTest, TextureSetsAndCallbackZero) {
    HGrTexture flat = Texture();
    HGrTextureCube cube = GrBuildColorCubeTexture(0xFF102030, 0);
    // A cube texture is released through the same call as a flat one, so the cast handle can join
    // the fixture's list.
    m_textures.push_back((HGrTexture)cube);
    const u32 ops[2] = {0, 3};
    const HGrTexture textures[2] = {flat, (HGrTexture)cube};
    CIGrMaterial *m = IGrMaterialFromHandle(
        Keep(GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, 0, 0)));
    CIGrTextureSet *set = m->m_textureSet;
    EXPECT_EQ(set->m_collageTypes, 0x2u);
    EXPECT_EQ(set->m_type, DDI_ID_TEXTURE_SET);

    u32 count = 0;
    const i32 *ids = nullptr;
    // Hands back a pointer to the ids, which the caller reads and does not free.
    IGrCallbacksGet()->textureSetGet((u32)set->m_id, &count, &ids);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], IGrTextureGetId(IGrTextureFromHandle(flat)));
    EXPECT_EQ(ids[1], IGrTextureGetId(IGrTextureFromHandle((HGrTexture)cube)));

    // Ids are re-read only once the texture module's generation moves.
    set->m_textureIds[0] = 12345;
    set->m_idGeneration = IGrTextureGetDataChangeCount();
    IGrTextureSetGet((u32)set->m_id, &count, &ids);
    EXPECT_EQ(ids[0], 12345);
    // One generation behind counts as stale, so the next call must replace the planted id with the
    // real one.
    set->m_idGeneration = IGrTextureGetDataChangeCount() - 1;
    IGrTextureSetGet((u32)set->m_id, &count, &ids);
    EXPECT_EQ(ids[0], IGrTextureGetId(IGrTextureFromHandle(flat)));
}

TEST_F(GrMaterialTest, ReadinessWaitsForTexturesOnlyWhenAsked) {
    // An archive texture that has not arrived is still loading.
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    // Builds the file name for an archive id whose data is not there during the test, so the
    // texture stays in the loading state.
    FormatArchiveFileId(0x5A5A5A, name);
    HGrTexture loading = GrTextureCreateFromFile(name, 0);
    ASSERT_NE(loading, nullptr);
    m_textures.push_back(loading);
    // The checks below mean nothing if the texture is already loaded, so the test stops here in
    // that case.
    ASSERT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(loading)));

    HGrMaterial waits = Layers({loading}, {0}, GR_MATERIAL_WAIT_FOR_TEXTURES);
    // The same texture and op without the wait flag: this one counts as ready although its texture
    // is still loading.
    HGrMaterial eager = Layers({loading}, {0});
    EXPECT_FALSE(GrMaterialIsReady(waits));
    EXPECT_TRUE(GrMaterialIsReady(eager));

    HGrTexture ready = Texture();
    HGrMaterial loaded = Layers({ready}, {0}, GR_MATERIAL_WAIT_FOR_TEXTURES);
    EXPECT_TRUE(GrMaterialIsReady(loaded));
    // A successful check is remembered in the set.
    EXPECT_EQ(IGrMaterialFromHandle(loaded)->m_textureSet->m_allLoaded, 1u);

    // Neither an invalid material nor an unbound one that waits is ready.
    CIGrMaterial *m = IGrMaterialFromHandle(loaded);
    // Clears the remembered result; otherwise the set would still count as loaded and the missing
    // binding might not show.
    m->m_textureSet->m_allLoaded = 0;
    m->m_bound = 0;
    EXPECT_FALSE(IGrMaterialIsReady(m));
    // Bound again, so the cleared valid flag is the only reason left for the refusal that follows.
    m->m_bound = 1;
    m->m_valid = 0;
    EXPECT_FALSE(IGrMaterialIsReady(m));
    // Restored so that TearDown releases the material in its normal state.
    m->m_valid = 1;
}

TEST_F(GrMaterialTest, PassesKeepOnlyTexturesThatResolve) {
    HGrTexture a = Texture(), b = Texture();
    const u32 bufferOp[1] = {0};
    // One pass with three stages; the arrays below hold one entry per stage.
    const u32 stageCount[1] = {3};
    const u32 args[3] = {0x1, 0x1, 0x1};
    // The middle stage has no texture. The set closes the gap, so b moves from index 2 to index 1
    // and the count is 2.
    const HGrTexture textures[3] = {a, nullptr, b};
    const u32 colorOps[3] = {0, 3, 3};
    const u32 alphaOps[3] = {0, 3, 3};
    CIGrMaterial *m = IGrMaterialFromHandle(Keep(GrMaterialCreateFromPasses(
        1, bufferOp, stageCount, 3, args, textures, colorOps, alphaOps, nullptr, nullptr, nullptr, 0, 0)));
    ASSERT_EQ(m->m_textureSet->Count(), 2u);
    EXPECT_EQ(m->m_textureSet->m_texture[1], IGrTextureFromHandle(b));
    EXPECT_EQ(m->m_sortOrder, 2u);
}

TEST_F(GrMaterialTest, MarkTexturesPreloadsTheSet) {
    HGrTexture a = Texture(), b = Texture();
    CIGrMaterial *m = IGrMaterialFromHandle(Layers({a, b}, {0, 3}));
    // A plain id: no device is created for it, since the preload list is looked up by number.
    const u32 device = 7;
    // Empties the list first, so the count of 2 comes from this material's two textures alone.
    IGrDeviceClearPreload(device);
    IGrMaterialMarkTextures(m, device, 0, 0);
    EXPECT_EQ(IGrDeviceGetPreloadCount(device), 2u);
    // Drops what was recorded under this id, so that a later test using 7 does not find it.
    IGrIdFreeDevice(device);
}

} // namespace

} // namespace grmaterial_test
