/*
 * Checks that the model builders wrap their shape in a single submodel that uses the given
 * material, and that the geometry arrives unchanged. Each model goes through the fixture's Keep
 * instead of being released by hand, and its geoset is reached through GeosetOf.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gr/grbuild.h"
#include "tests/support/gr_model_fixture.h"

namespace {

// The one submodel's geoset of a built model.
const CIGrGeoset *GeosetOf(HGrModel model) {
    // The returned geoset is borrowed from the model and takes no reference, so use it only while
    // the model is alive.
    const CIGrModel *ptr = IGrModelFromHandle(model);
    EXPECT_EQ(ptr->m_submodel.Count(), 1u);
    return ptr->m_submodel[0].geoset;
}

TEST(GrBuildModel, ShapesBecomeOneSubmodelModelsOfTheMaterial) {
    GrModelObjects objects;
    HGrMaterial material = objects.Material(0xFF808080, 2);

    HGrModel disc = objects.Keep(GrBuildDiscModel({0, 0, 1}, 2, 3, 1, material));
    const CIGrGeoset *geo = GeosetOf(disc);
    EXPECT_EQ(IGrGeosetGetVertexCount(geo), 4u);
    const CArrayExact<u16> &indices = geo->m_data->m_index;
    EXPECT_EQ(std::vector<u16>(indices.begin(), indices.end()), (std::vector<u16>{0, 2, 1, 0, 3, 2, 0, 1, 3}));
    // The model holds the only reference the builder left.
    EXPECT_EQ(geo->m_refCount.load(), 1);

    HGrModel quad = objects.Keep(GrBuildQuad({1, 2, 3, 4}, 5, 1, material));
    const CIGrGeosetData &q = *GeosetOf(quad)->m_data;
    float first[8], last[8];
    memcpy(first, q.m_vertex.m_data, sizeof(first));
    // The offset is in bytes: a vertex is eight floats, so vertex 3 starts at 3 * 32 = 96. Floats
    // 6 and 7 are its texture pair.
    memcpy(last, q.m_vertex.m_data + 3 * sizeof(last), sizeof(last));
    EXPECT_EQ(std::vector<float>(first + 6, first + 8), (std::vector<float>{0, 1}));
    EXPECT_EQ(std::vector<float>(last + 6, last + 8), (std::vector<float>{1, 0}));
    EXPECT_EQ(IGrModelFromHandle(quad)->m_submodel[0].material, IGrMaterialFromHandle(material));

    HGrModel ring = objects.Keep(GrBuildRingModel({0, 0}, 1, -1, 1, 4, material));
    // Four segments give 4 * 4 + 6 = 22 vertices, seam duplicates included.
    EXPECT_EQ(IGrGeosetGetVertexCount(GeosetOf(ring)), 4u * 4 + 6);
}

TEST(GrBuildModelDeathTest, Preconditions) {
    GrModelObjects objects;
    HGrMaterial material = objects.Material(0xFF808080, 2);
    EXPECT_DEATH(GrBuildDiscModel({0, 0, 0}, 1, 2, 0, material), "rings >= 3");
    // Three rings pass the check above, which leaves the null material as the cause.
    EXPECT_DEATH(GrBuildDiscModel({0, 0, 0}, 1, 3, 0, nullptr), "materialPtr");
}

} // namespace
