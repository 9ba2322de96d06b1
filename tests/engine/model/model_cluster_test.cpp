// Cluster models: geosets, shared textures and flags from a list of model
// files, and the files that are missing or no cluster model.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/gr/grgeo.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlcluster.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "tests/support/model_archive_fixture.h"

namespace model_cluster_test {

namespace {

// A square of one material with culling off and one texture of operation 7.
MwModel ClusterModel(const std::u16string &texture) {
    MwModel m = MwSquareModel(2);
    m.textureNames = {texture};
    m.geometry.materials[0].textures[0].operation = 4; // the file code of operation 7
    return m;
}

class ModelCluster : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
    }
    void TearDown() override {
        for (HGrGeoset geoset : m_geosets)
            if (geoset && geoset != Marker())
                HandleRelease(geoset);
        for (HGrTexture texture : m_textures)
            if (texture)
                HandleRelease(texture);
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    // A value the call must leave as it is for a file that is no cluster
    // model.
    static HGrGeoset Marker() { return (HGrGeoset)(uintptr_t)0x5151; }

    // Runs the call over the names, keeping the outputs.
    void Run(const std::vector<std::u16string> &names) {
        const u32 n = (u32)names.size();
        std::vector<const char16_t *> pointers;
        for (const std::u16string &name : names)
            pointers.push_back(name.c_str());
        m_geosets.assign(n, Marker());
        m_indices.assign(n, 99);
        m_textures.assign(n, (HGrTexture)(uintptr_t)0x6161);
        m_flags.assign(n, 99);
        m_textureCount = 99;
        ModelGetClusterInfo(n, pointers.data(), m_geosets.data(), &m_textureCount, m_indices.data(),
                            m_textures.data(), m_flags.data());
    }

    std::vector<HGrGeoset> m_geosets;
    std::vector<u32> m_indices, m_flags;
    std::vector<HGrTexture> m_textures;
    u32 m_textureCount = 0;
};

// Two archive models of the same texture share it; a model of two
// materials is reported and skipped while the later file still gets its
// texture; a missing file gives a null geoset.
TEST_F(ModelCluster, SharedTexturesFailuresAndMissingFiles) {
    StoreModel(700, ClusterModel(Name(800)));
    StoreModel(701, ClusterModel(Name(800)));
    MwModel two = ClusterModel(Name(800));
    two.geometry.materials.push_back(two.geometry.materials[0]);
    StoreModel(702, two);
    MwModel flagged = ClusterModel(Name(801));
    flagged.geometry.classFlags = 0x1000; // the geometry's flag 0x20
    StoreModel(703, flagged);
    MwModel culled = ClusterModel(Name(800));
    culled.geometry.materials[0].flags = 0; // culling left on: reported, still used
    StoreModel(704, culled);
    Run({Name(700), Name(701), Name(702), Name(799), Name(703), Name(704)});

    EXPECT_EQ(m_textureCount, 2u);
    const u32 indices[6] = {0, 0, 0, 0, 1, 0};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(m_indices[i], indices[i]) << i;
    ASSERT_NE(m_geosets[0], nullptr);
    ASSERT_NE(m_geosets[0], Marker());
    EXPECT_EQ(IGrGeosetGetIndexCount(IGrGeosetFromHandle(m_geosets[0])), 6u) << "the square's two triangles";
    EXPECT_EQ(m_geosets[2], Marker()) << "no cluster model: left as the caller set it";
    EXPECT_EQ(m_geosets[3], nullptr) << "missing";
    EXPECT_NE(m_geosets[4], nullptr);
    EXPECT_NE(m_textures[0], nullptr);
    EXPECT_NE(m_textures[1], nullptr);
    EXPECT_NE(m_textures[0], m_textures[1]);
    for (u32 i = 2; i < 6; ++i)
        EXPECT_EQ(m_textures[i], nullptr) << i;
    EXPECT_NE(m_geosets[5], nullptr);
    EXPECT_EQ(LogCount(u"doesn't use GR_MATERIAL_DISABLE_CULLING"), 1u);
    char16_t printable[64];
    ModelPrintableName(Name(702).c_str(), printable, 64);
    EXPECT_EQ(LogCount(u"Model: GetClusterInfo failed on '" + std::u16string(printable) + u"' (undefined)"), 1u);
    EXPECT_EQ(LogCount(u"Model: GetClusterInfo failed on"), 1u);
    // The square has texture coordinates; only the last geometry has the
    // class flag.
    EXPECT_EQ(m_flags[0], (u32)MODEL_CLUSTER_FLAG_TEXCOORDS);
    EXPECT_EQ(m_flags[3], 0u);
    EXPECT_EQ(m_flags[4], (u32)(MODEL_CLUSTER_FLAG_GEOMETRY_20 | MODEL_CLUSTER_FLAG_TEXCOORDS));
    // The geometries loaded for the call are gone again; the geosets live
    // on with the caller.
    EXPECT_FALSE(ModelIsGeometryLoaded(Name(700).c_str()));
}

// Loose models: the same texture name in the same folder is one texture,
// in another folder a second one; a texture name that climbs out of the
// model's folder fails the model.
TEST_F(ModelCluster, LooseTexturesByFolder) {
    std::filesystem::create_directories(m_dir.Host("a"));
    std::filesystem::create_directories(m_dir.Host("b"));
    file_test::WriteHost(m_dir.Host("a/one.mdl"), MwWriteLoadable(ClusterModel(u"grass.dds")));
    file_test::WriteHost(m_dir.Host("a/two.mdl"), MwWriteLoadable(ClusterModel(u"GRASS.dds")));
    file_test::WriteHost(m_dir.Host("b/three.mdl"), MwWriteLoadable(ClusterModel(u"grass.dds")));
    file_test::WriteHost(m_dir.Host("b/out.mdl"), MwWriteLoadable(ClusterModel(u"../a/grass.dds")));
    Run({m_dir.Path("a/one.mdl"), m_dir.Path("a/two.mdl"), m_dir.Path("b/three.mdl"), m_dir.Path("b/out.mdl")});
    EXPECT_EQ(m_textureCount, 2u);
    EXPECT_EQ(m_indices[0], 0u);
    EXPECT_EQ(m_indices[1], 0u) << "names compare without case";
    EXPECT_EQ(m_indices[2], 1u);
    EXPECT_EQ(m_indices[3], 0u);
    EXPECT_EQ(m_geosets[3], Marker());
    EXPECT_EQ(LogCount(u"Model: GetClusterInfo failed on"), 1u);
    EXPECT_EQ(m_textures[2], nullptr);
}

} // namespace

} // namespace model_cluster_test
