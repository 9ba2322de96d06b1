/*
 * Drives models through their handles and then looks at the internal object, or at what the
 * back-end callbacks return, to see what was stored. A model holds submodels, which pair geometry
 * with a material, colour and visibility, and a combiner that turns indexed world transforms into
 * one array per submodel. Transforms reach a model in two steps: they are loaded into a current
 * slot and then copied to an index of the model. The tests cover creation, cloning, replaced
 * geometry, ray casts, bounds and merging, and end with calls that must assert.
 */
#include "engine/gr/grmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/gr/grdynaset.h"
#include "tests/support/gr_model_fixture.h"

namespace grmodel_test {

namespace {

using GrModelTest = GrModelDeviceTest;

GrMatrix Identity() {
    GrMatrix m;
    GrMatrixSetIdentity(&m);
    return m;
}

TEST_F(GrModelTest, CreationDefaultsColoursVisibilityAndTag) {
    HGrMaterial material = m_objects.Material(0xFF102030, 2);
    HGrModel model = m_objects.Model({m_objects.Quad(0, 0, 1, 1, 5), m_objects.Grouped({{0}})}, {material, material});
    CIGrModel *ptr = IGrModelFromHandle(model);
    ASSERT_EQ(ptr->m_submodel.Count(), 2u);
    // Colour and visibility were passed as defaults here, and no frustum was set, so the frustum
    // id is the "none" value 0xFFFFFFFF. The same value marks geometry that is not a dynaset.
    for (const GrSubmodel &s : ptr->m_submodel) {
        EXPECT_EQ(s.visible, 1u);
        EXPECT_EQ(s.color, 0xFFFFFFFFu);
        EXPECT_EQ(s.frustumId, 0xFFFFFFFFu);
        EXPECT_EQ(s.modelId, (u32)ptr->m_id);
        EXPECT_EQ(s.dynasetId, 0xFFFFFFFFu);
    }
    EXPECT_EQ(ptr->m_submodel[1].index, 1u);
    EXPECT_EQ(IGrModelGetTag((u32)ptr->m_id), 0u);
    // The back end reads the tag through this callback by model id, so the table must hold the
    // very function checked above.
    EXPECT_EQ(IGrCallbacksGet()->modelGetTag, &IGrModelGetTag);

    // The first call writes both submodels, the second overrides one, and the alpha call replaces
    // just the top byte: 0x80112233 becomes 0x40112233 and 0x11445566 becomes 0x40445566.
    GrModelSetColor(model, 0x80112233);
    GrModelSetSubmodelColor(model, 1, 0x11445566);
    GrModelSetAlpha(model, 0x40);
    EXPECT_EQ(ptr->m_submodel[0].color, 0x40112233u);
    EXPECT_EQ(ptr->m_submodel[1].color, 0x40445566u);
    // The model-wide call overwrites the submodels' own settings, so a single submodel has to be
    // shown again after it.
    GrModelSetVisible(model, 0);
    GrModelSetSubmodelVisible(model, 1, 1);
    EXPECT_EQ(ptr->m_submodel[0].visible, 0u);
    EXPECT_EQ(ptr->m_submodel[1].visible, 1u);
    GrModelSetTag(model, 0x1234);
    EXPECT_EQ(IGrModelGetTag((u32)ptr->m_id), 0x1234u);

    // Optional arrays with one entry per submodel, which replace the defaults of visible and
    // opaque white.
    const u32 visible[1] = {0};
    const u32 colors[1] = {0x01020304};
    CIGrModel *given = IGrModelFromHandle(m_objects.Model({m_objects.Quad(0, 0, 1, 1, 5)}, {material}, visible, colors));
    EXPECT_EQ(given->m_submodel[0].visible, 0u);
    EXPECT_EQ(given->m_submodel[0].color, 0x01020304u);
}

TEST_F(GrModelTest, CloneSharesGeometryAndCopiesState) {
    HGrMaterial material = m_objects.Material(0xFF102030, 2);
    HGrModel model = m_objects.Model({m_objects.Grouped({{0}, {1}})}, {material});
    GrModelSetTag(model, 7);
    GrModelSetSubmodelColor(model, 0, 0x12345678);
    GrTestSetWorld(model, 1, {5, 0, 0});
    GrModelSetFrustum(model);
    HGrModel clone = m_objects.Keep(GrModelClone(model));
    CIGrModel *a = IGrModelFromHandle(model), *b = IGrModelFromHandle(clone);
    EXPECT_NE(a->m_id, b->m_id);
    // The tag is not carried over: the source has 7 and the clone starts at 0. Frustum and
    // geometry are shared by pointer.
    EXPECT_EQ(b->m_tag, 0u);
    EXPECT_EQ(b->m_frustum, a->m_frustum);
    EXPECT_EQ(b->m_submodel[0].geoset, a->m_submodel[0].geoset);
    // Copied submodels must name the clone as their owner, or lookups by model id would lead back
    // to the source.
    EXPECT_EQ(b->m_submodel[0].modelId, (u32)b->m_id);
    EXPECT_EQ(b->m_submodel[0].color, 0x12345678u);
    EXPECT_FLOAT_EQ(IGrModelGetWorldMatrix(b, 1)->m[0][3], 5.0f);
    // The clone outlives its source.
    m_objects.Forget(model);
    // The handle is taken out of m_objects before this release by hand. The read after it shows
    // that the clone's world matrices do not depend on the source.
    GrModelRelease(model);
    EXPECT_FLOAT_EQ(IGrModelGetWorldMatrix(b, 1)->m[0][3], 5.0f);
}

TEST_F(GrModelTest, BadWorldTransformsBecomeIdentityAndOnlyTheFirstEightAreLogged) {
    HGrModel model = m_objects.Model({m_objects.Grouped({{0}})}, {m_objects.Material(0xFF102030, 2)});
    CIGrModel *ptr = IGrModelFromHandle(model);
    // One bad value and the element it is written to. The rest of the matrix stays valid, so a
    // single bad element must be enough for rejection.
    struct Case {
        const char *what;
        u32 row, column;
        float value;
    };
    // The limit is inclusive and holds for both signs: a shift of 1000000 is bad, while the 999999
    // stored at the end of the test is good.
    std::vector<Case> cases = {{"translation of a million", 0, 3, 1000000.0f},
                               {"negative translation of a million", 2, 3, -1000000.0f},
                               {"infinite row", 1, 1, INFINITY}};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            cases.push_back({"NaN", r, c, NAN});
    GrLogCapture log;
    // The counter runs for the whole process and earlier tests may have raised it, so the test
    // works with differences.
    const u32 before = IGrModelGetBadTransformCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " at " << c.row << "," << c.column);
        GrMatrix m = Identity();
        // An otherwise valid shift of 3. Where another element is the bad one, this shift must
        // vanish too, which shows that the whole matrix is replaced.
        m.m[0][3] = 3.0f;
        m.m[c.row][c.column] = c.value;
        GrTransformLoad(GR_TRANSFORM_WORLD, m);
        GrModelSetWorldTransform(model, 0);
        const GrMatrix *stored = IGrModelGetWorldMatrix(ptr, 0);
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(stored->m[r][k], r == k ? 1.0f : 0.0f);
    }
    const u32 after = IGrModelGetBadTransformCount();
    EXPECT_EQ(after - before, cases.size());
    // Four lines per logged transform, for the first eight of the process.
    const u32 logged = (after < 8 ? after : 8) - (before < 8 ? before : 8);
    // With no earlier bad transforms, the 15 cases log 8 of them in 32 lines. Had 5 been counted
    // before, 8 - 5 = 3 would be logged, in 12 lines.
    const std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(lines.size(), 4 * logged);
    // When earlier tests have used up the eight, there are no lines and lines[0] would be out of
    // range.
    if (logged) {
        // A match of rfind at position 0 means "starts with". The rest of the line is left
        // unchecked.
        EXPECT_EQ(lines[0].rfind(u"Bad transform (index 0) set on model 0x0. (", 0), 0u);
    }

    // A good transform is stored as it is.
    GrTestSetWorld(model, 0, {999999.0f, 0, 0});
    EXPECT_EQ(IGrModelGetWorldMatrix(ptr, 0)->m[0][3], 999999.0f);
    // A good transform must not count as a bad one.
    EXPECT_EQ(IGrModelGetBadTransformCount(), after);
}

TEST_F(GrModelTest, ConstantsStaySortedWithOneEntryPerId) {
    HGrModel model = m_objects.Model({m_objects.Grouped({{0}})}, {m_objects.Material(0xFF102030, 2)});
    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    // Id 10 is set twice, first to a and then to b, and 0 comes last although it sorts first. Six
    // calls must leave five entries.
    for (u32 id : {30u, 10u, 20u, 10u, 40u, 0u})
        GrModelSetSubmodelConstant(model, 0, id, id == 10 ? b : a);
    const CArray<GrShaderConstant> &constants = IGrModelFromHandle(model)->m_submodel[0].constants;
    std::vector<u32> ids;
    for (const GrShaderConstant &c : constants)
        ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<u32>{0, 10, 20, 30, 40}));
    // Entry 1 is id 10. Its last component is 8 from b and not 4 from a, so the second call
    // replaced the value.
    EXPECT_EQ(constants[1].value[3], 8.0f);
}

TEST_F(GrModelTest, TransformArraysAndReplacingGeometryKeepsWorldTransforms) {
    HGrMaterial material = m_objects.Material(0xFF102030, 2);
    HGrModel model = m_objects.Model({m_objects.Grouped({{0}, {1}})}, {material});
    CIGrModel *ptr = IGrModelFromHandle(model);
    GrTestSetWorld(model, 0, {1, 2, 3});
    GrTestSetWorld(model, 1, {4, 5, 6});

    // The groups name world transforms 1, 0 and 1, so the new geometry has three groups but still
    // needs two world transforms.
    const void *replacement[1] = {m_objects.Grouped({{1}, {0}, {1}})};
    GrModelSetGeosets(model, 1, replacement);
    EXPECT_EQ(ptr->m_combiner.m_worldToCombined.Count(), 2u);
    // Goes the other way from setting: it copies the model's transform 1 back into the current
    // world slot, where 5 is the y shift.
    GrModelLoadWorldTransform(model, 1);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[1][3], 5.0f);
    u32 count = 0;
    const GrMatrix *transforms = nullptr;
    IGrModelGetCombinedTransforms(ptr, 0, &count, &transforms);
    // The combined array follows the order of the groups: 1, 0, 1 gives the x shifts 4, 1, 4.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(transforms[0].m[0][3], 4.0f);
    EXPECT_EQ(transforms[1].m[0][3], 1.0f);
    EXPECT_EQ(transforms[2].m[0][3], 4.0f);

    IGrModelResetWorldTransform(ptr, 1);
    // The array is fetched again after the reset, so the groups that use transform 1 now show the
    // new value.
    IGrModelGetCombinedTransforms(ptr, 0, &count, &transforms);
    EXPECT_EQ(transforms[0].m[0][3], 0.0f);

    // Texture and perturbation transforms grow on demand, zero-filled.
    GrMatrix t = Identity();
    t.m[0][3] = 0.5f;
    // The perturbation setter takes its matrix from this slot. The texture transform setter used
    // further below reads GR_TRANSFORM_TEXTURE instead.
    GrTransformLoad(GR_TRANSFORM_TEXTURE2, t);
    GrModelSetPerturbationTransform(model, 3);
    const GrMatrix *array = nullptr;
    IGrModelGetPerturbationTransformArray(ptr, &count, &array);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(array[3].m[0][3], 0.5f);
    // Writing index 3 makes four entries. The skipped ones are all zeros and not identity, so
    // their diagonal is 0.
    EXPECT_EQ(array[2].m[0][0], 0.0f);
}

TEST_F(GrModelTest, RayTestsSkipHiddenFartherAndDynasetSubmodels) {
    HGrMaterial material = m_objects.Material(0xFF102030, 2);
    HGrDynaset dynaset = m_objects.Keep(GrDynasetCreate(GR_FVF_POSITION, 0));
    GrDynasetLockVertices(dynaset, 0);
    // The dynaset's box covers z from 1 to 2, nearer to the ray's start at z = -30 than either
    // quad. If it were tested it would be met at a distance of 31.
    GrDynasetUnlockVertices(dynaset, {-5, -5, 1}, {5, 5, 2});
    const void *geometries[3] = {m_objects.Quad(-1, -1, 1, 1, 20), m_objects.Quad(-1, -1, 1, 1, 10), dynaset};
    const HGrMaterial materials[3] = {material, material, material};
    HGrModel model = m_objects.Keep(GrModelCreate(3, geometries, materials, nullptr, nullptr));
    EXPECT_EQ(IGrModelFromHandle(model)->m_submodel[2].geosetId, 0xFFFFFFFFu);
    GrTestSetWorld(model, 0, {0, 0, 0}); // combined transforms start zero-filled

    struct Case {
        const char *what;
        u32 hidden; // submodel hidden, or 3 for none
        float start;
        bool hit;
        float distance;
    };
    // From z = -30 the quads at z = 10 and z = 20 are 40 and 50 away. The limit of 35 lies between
    // the dynaset's 31 and the near quad's 40, so a miss also shows that the dynaset is skipped.
    const Case cases[] = {
        {"nearest quad", 3, 100.0f, true, 40.0f},
        {"the near quad hidden: the far one", 1, 100.0f, true, 50.0f},
        {"nothing entered nearer than the distance given", 3, 35.0f, false, 35.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the hiding of the round before, since the model is shared by the cases.
        GrModelSetVisible(model, 1);
        if (c.hidden < 3)
            GrModelSetSubmodelVisible(model, c.hidden, 0);
        // Serves as input and output: the farthest distance of interest on entry, the distance of
        // the hit on return, and unchanged on a miss.
        float distance = c.start;
        // The quads face -z: cast from beyond them back towards the origin.
        EXPECT_EQ(GrModelIntersectRay(model, {0, 0, -30}, {0, 0, 1}, 0.0f, &distance, 0), c.hit);
        EXPECT_NEAR(distance, c.distance, 0.01f);
    }
}

TEST_F(GrModelTest, BoundOfModelsIsTheCylinderAroundEverySphere) {
    HGrMaterial material = m_objects.Material(0xFF102030, 2);
    HGrModel a = m_objects.Model({m_objects.Grouped({{0}})}, {material});
    HGrModel b = m_objects.Model({m_objects.Grouped({{0}})}, {material});
    GrTestSetWorld(a, 0, {10, 0, 5});
    GrTestSetWorld(b, 0, {0, -20, -5});
    u32 count = 0;
    const GrSphere *spheres = nullptr;
    IGrModelGetBounds(IGrModelFromHandle(a), &count, &spheres);
    ASSERT_EQ(count, 1u);
    // Copied out by value, because the pointer is overwritten by the query for the other model.
    const GrSphere sa = spheres[0];
    IGrModelGetBounds(IGrModelFromHandle(b), &count, &spheres);
    const GrSphere sb = spheres[0];

    float radius = -1, z[2] = {0, 0};
    const HGrModel both[2] = {a, b};
    GrBoundOfModels(2, both, {0, 0}, &radius, z);
    // The cylinder stands on the z axis here, so a sphere reaches as far as its centre's distance
    // in x and y plus its own radius. The bound must take the larger reach.
    const float da = std::sqrt(sa.x * sa.x + sa.y * sa.y) + sa.radius;
    const float db = std::sqrt(sb.x * sb.x + sb.y * sb.y) + sb.radius;
    EXPECT_NEAR(radius, std::max(da, db), 0.01f * radius);
    // The two ends come from different models: the lowest point from b at z = -5 and the highest
    // from a at z = 5.
    EXPECT_FLOAT_EQ(z[0], sb.z - sb.radius);
    EXPECT_FLOAT_EQ(z[1], sa.z + sa.radius);

    // Spheres of radius 0 leave the empty cylinder.
    const u32 none[1] = {0};
    const float position[3] = {1, 2, 3};
    // A geoset of one vertex, whose bounding sphere has no extent.
    HGrGeoset point = m_objects.Keep(GrGeosetCreate(1, GR_FVF_POSITION, position, 0, nullptr, 0));
    HGrModel dot = m_objects.Model({point}, {material}, none);
    GrBoundOfModels(1, &dot, {0, 0}, &radius, z);
    EXPECT_EQ(radius, 0.0f);
    // An inverted range stands for "empty": taking the minimum and maximum with a first real
    // sphere would replace both ends. Callers have to expect infinities here.
    EXPECT_EQ(z[0], INFINITY);
    EXPECT_EQ(z[1], -INFINITY);
}

TEST_F(GrModelTest, BackEndReadsOfTransformsAndDepthPlanes) {
    HGrModel model = m_objects.Model({m_objects.Grouped({{0}, {1}})}, {m_objects.Material(0xFF102030, 2)});
    CIGrModel *ptr = IGrModelFromHandle(model);
    const u32 id = (u32)ptr->m_id;
    GrTestSetWorld(model, 0, {0, 0, 10});
    GrTestSetWorld(model, 1, {1, 2, 3}, 2.0f);
    GrModelSetFrustum(model);
    const DdiCallbacks *cb = IGrCallbacksGet();

    // 40: the combined transforms themselves; 41: as 4x4; the rows.
    const GrMatrix *transforms = nullptr;
    cb->modelGetWorldTransforms(id, 0, &transforms);
    EXPECT_EQ(transforms[1].m[0][0], 2.0f);
    u32 count = 0;
    const float *matrices = nullptr;
    cb->modelGetWorldMatrices(id, 0, &count, &matrices);
    ASSERT_EQ(count, 2u);
    // Each matrix takes 16 floats, so transform 1 starts at 16, and its shift sits in elements 12
    // to 14 of the 4x4 layout.
    EXPECT_EQ(matrices[16 + 12], 1.0f);
    EXPECT_EQ(matrices[16 + 13], 2.0f);
    EXPECT_EQ(matrices[16 + 0], 2.0f);
    const float *rows = nullptr;
    IGrModelGetWorldRows(id, 0, &count, &rows);
    // The row form takes 12 floats per transform, with the shift at the end of each row of four.
    EXPECT_EQ(rows[12 + 3], 1.0f);
    EXPECT_EQ(rows[12 + 7], 2.0f);
    EXPECT_EQ(rows[12 + 11], 3.0f);

    // 39: a model-space point dotted with its plane gives view depth / far.
    const float *planes = nullptr;
    cb->modelGetDepthPlanes((u32)ptr->m_frustum->m_id, id, 0, &planes);
    const float *p0 = planes;
    // Transform 0 moves z = 5 to a depth of 5 + 10 = 15, divided by the far distance 1000. Planes
    // are four floats each, so the one for transform 1 begins at planes + 4.
    EXPECT_NEAR(p0[0] * 0 + p0[1] * 0 + p0[2] * 5 + p0[3], 15.0f / 1000.0f, 1e-6f);
    const float *p1 = planes + 4;
    EXPECT_NEAR(p1[2] * 5 + p1[3], (3.0f + 2.0f * 5) / 1000.0f, 1e-6f);

    // 42 and 43: by index (low byte), -1 leaves the slot as it was.
    GrMatrix t = Identity();
    t.m[0][0] = 0.5f;
    t.m[0][1] = 0.25f;
    t.m[1][0] = -0.25f;
    t.m[0][3] = 7.0f;
    t.m[1][3] = 8.0f;
    GrTransformLoad(GR_TRANSFORM_TEXTURE2, t);
    GrModelSetPerturbationTransform(model, 1);
    GrTransformLoad(GR_TRANSFORM_TEXTURE, t);
    GrModelSetTextureTransform(model, 1);
    // Only the low byte selects the transform: 0x101 reads index 1.
    const u32 first[2] = {0x101, 0};
    const float *out = nullptr;
    cb->modelGetPerturbationTransforms(id, 2, first, &out);
    // Two by two values, column by column. The shift of 7 and 8 is not part of this form.
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{0.5f, -0.25f, 0.25f, 1.0f}));
    const u32 skip[2] = {0xFFFFFFFF, 0};
    cb->modelGetPerturbationTransforms(id, 2, skip, &out);
    // The first slot still holds 0.5 from the call before, so the output buffer lives on between
    // calls. The second slot reads index 0, which was never set and is therefore zero.
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[4], 0.0f);

    // One flag per slot chooses the layout. With 0 the 2D shift goes into the third column, at
    // elements 8 and 9, and with 1 the full matrix is written, with the shift at 12 and 13.
    const u32 flags[2] = {0, 1};
    const u32 both[2] = {1, 1};
    cb->modelGetTextureMatrices(id, 2, both, flags, &out);
    EXPECT_EQ(std::vector<float>(out, out + 16),
              (std::vector<float>{0.5f, -0.25f, 0, 0, 0.25f, 1, 0, 0, 7, 8, 1, 0, 0, 0, 0, 1}));
    float full[16];
    IGrMatrixTo4x4(t, full);
    EXPECT_EQ(std::vector<float>(out + 16, out + 32), std::vector<float>(full, full + 16));
}

TEST_F(GrModelTest, CreateWithTransformsMergesGeosetsIntoOne) {
    HGrMaterial material = m_objects.Material(0xFF102030, 2);
    // The two quads are identical, so differences between their merged vertices can come from
    // nothing but the transforms.
    const HGrGeoset quads[2] = {m_objects.Quad(0, 0, 1, 1, 0), m_objects.Quad(0, 0, 1, 1, 0)};
    // World rows per geoset: the first is moved by 10 along x, the second by 20 along y.
    const float x[2][4] = {{1, 0, 0, 10}, {1, 0, 0, 0}}, y[2][4] = {{0, 1, 0, 0}, {0, 1, 0, 20}},
                z[2][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    // Texture rows per geoset: the first doubles u, the second adds 0.5 to v.
    const float u[2][3] = {{2, 0, 0}, {1, 0, 0}}, v[2][3] = {{0, 1, 0}, {0, 1, 0.5f}};
    // Field 1 of texGen is 1: set 1 gets each geoset's translation.
    HGrModel model = m_objects.Keep(GrModelCreateWithTransforms(2, quads, material, x, y, z, u, v, 0x10));
    const CIGrModel *ptr = IGrModelFromHandle(model);
    ASSERT_EQ(ptr->m_submodel.Count(), 1u);
    const CIGrGeosetData &d = *ptr->m_submodel[0].geoset->m_data;
    ASSERT_EQ(d.m_vertexFvf, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2));
    EXPECT_EQ(d.m_vertexCount, 8u);
    // The second quad's indices are raised by the four vertices before it, so its 0, 1, 2 become
    // 4, 5, 6.
    EXPECT_EQ(std::vector<u16>(d.m_index.begin(), d.m_index.end()),
              (std::vector<u16>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
    struct Vertex {
        float p[3], n[3], t0[2], t1[2];
    };
    // The cast below is valid only while this struct matches the vertex format: position, normal
    // and two texture sets make 10 floats. A mismatch must stop the test before the vertices are
    // read.
    ASSERT_EQ(d.m_vertexSize, sizeof(Vertex));
    const Vertex *vertex = (const Vertex *)d.m_vertex.m_data;
    // Corner (x1, y1) of each quad: placed by its world rows, set 0 through
    // its texture rows (corner coordinates (1, 0)), set 1 its translation.
    EXPECT_EQ(std::vector<float>(vertex[3].p, vertex[3].p + 3), (std::vector<float>{11, 1, 0}));
    EXPECT_EQ(std::vector<float>(vertex[3].t0, vertex[3].t0 + 2), (std::vector<float>{2, 0}));
    EXPECT_EQ(std::vector<float>(vertex[3].t1, vertex[3].t1 + 2), (std::vector<float>{10, 0}));
    // Vertex 7 is the same corner of the second quad, 4 + 3. Its position (1, 1, 0) moves to (1,
    // 21, 0), and its coordinates (1, 0) become (1, 0.5).
    EXPECT_EQ(std::vector<float>(vertex[7].p, vertex[7].p + 3), (std::vector<float>{1, 21, 0}));
    EXPECT_EQ(std::vector<float>(vertex[7].t0, vertex[7].t0 + 2), (std::vector<float>{1, 0.5f}));
    EXPECT_EQ(std::vector<float>(vertex[7].t1, vertex[7].t1 + 2), (std::vector<float>{0, 20}));
}

TEST_F(GrModelTest, ContractBreachesAssert) {
    HGrMaterial material = m_objects.Material(0xFF102030, 2);
    HGrModel model = m_objects.Model({m_objects.Grouped({{0}})}, {material});
    // The model has one submodel and one world transform, so index 1 is the first one out of range
    // for both calls.
    EXPECT_DEATH(GrModelSetSubmodelColor(model, 1, 0), "index < m_submodel.Count\\(\\)");
    EXPECT_DEATH(GrModelSetWorldTransform(model, 1), "index < m_worldToCombined.Count\\(\\)");
    // The direction has length 2. The ray test takes unit vectors and asserts instead of
    // normalising.
    EXPECT_DEATH(
        {
            float d = 10;
            GrModelIntersectRay(model, {0, 0, 0}, {0, 0, 2}, 0, &d, 0);
        },
        "Invalid unit vector");
    // Setting index 0 makes an array of one transform, so asking for index 1 is one past its end.
    EXPECT_DEATH(
        {
            const u32 index[1] = {1};
            const float *out;
            GrModelSetPerturbationTransform(model, 0);
            IGrModelGetPerturbationTransforms((u32)IGrModelFromHandle(model)->m_id, 1, index, &out);
        },
        "index < transformCount");
    // A model in the cache must be released from it before its last handle goes. The reference is
    // added in the child process, so in the parent the model stays uncached for the next check.
    EXPECT_DEATH(
        {
            GrModelsCacheAddRef(1, &model);
            HandleRelease(model);
        },
        "Model closed while cached");
    EXPECT_DEATH(GrModelsCacheRelease(1, &model), "m_cachedCount");
    // The count is set by hand to act as a render reference still held. The material must not
    // change while there is one.
    EXPECT_DEATH(
        {
            IGrModelFromHandle(model)->m_renderRefCount = 1;
            GrModelSetMaterial(model, material);
        },
        "m_renderRefCount == 0");
}

} // namespace

} // namespace grmodel_test
