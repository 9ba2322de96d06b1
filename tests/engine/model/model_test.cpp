// Model instances: creation and building from writer models in a test
// archive, the placeholder of unusable files, the life of the shared
// records (unused list, 125 ms reuse, purge) on the stepped clock, links,
// opacity, level of detail, placement and the model views.
#include "engine/model/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/gr/grbuild.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlint.h"
#include "engine/sound/soundplay.h"
#include "platform/control/platform_control.h"
#include "tests/support/model_archive_fixture.h"
#include "tests/support/snd_test_device.h"
#include "tools/mp3write/mp3write.h"

namespace {

constexpr u32 ACTION_POINT = 0x1234;

// The writer's square with a material that names no texture: drawn in the
// stand-in colour, ready at once.
// Its one sequence is a still pose (it starts where it ends), so nothing
// changes from one step to the next unless the test changes it.
MwModel Square() {
    MwModel m = MwSquareModel(2);
    m.geometry.materials[0].textures.clear();
    m.skeleton.sequences[0].end = 0;
    return m;
}

class ModelInstance : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        IModelResetSwitches();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetSwitches();
        PlatformClockLive();
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    HModel Create(u32 id, u32 flags = 0, const MathVec3 &at = {0, 0, 0}) {
        HModel model = ModelCreateEx(Name(id).c_str(), &at, flags, nullptr);
        EXPECT_NE(model, nullptr);
        m_models.push_back(model);
        return model;
    }
    void Release(HModel model) {
        m_models.erase(std::find(m_models.begin(), m_models.end(), model));
        HandleRelease(model);
    }
    CModelGeom *Geometry(u32 id) {
        CModelGeom *geom = nullptr;
        ModelLoadFile(Name(id).c_str(), &geom, nullptr, nullptr);
        return geom;
    }

    std::vector<HModel> m_models;
};

TEST_F(ModelInstance, BuiltModelsAndPlaceholders) {
    StoreModel(100, Square());
    MwModel noSequence = Square();
    noSequence.skeleton.bones.clear(); // the skeleton fails: no sequences
    StoreModel(101, noSequence);
    MwModel empty = Square();
    empty.geometry.submodels.clear();
    StoreModel(102, empty);
    struct Case {
        u32 id;
        u32 built;
    };
    const Case cases[] = {{100, 1}, {101, 0}, {102, 0}, {103, 0} /* not stored */};
    for (const Case &c : cases) {
        HModel model = Create(c.id);
        EXPECT_EQ(ModelIsBuilt(model), c.built) << c.id;
        HGrModel gr = IModelGetGrModel(model);
        ASSERT_NE(gr, nullptr) << "a placeholder when not built: " << c.id;
        CIGrModel *object = IGrModelFromHandle(gr);
        if (c.built) {
            EXPECT_EQ(object->m_submodel.m_count, 1u);
            EXPECT_EQ(IGrModelTag(object), 0xF0000000u | c.id);
        } else {
            EXPECT_EQ(IGrModelTag(object), 0u) << "the ring is a plain renderer model";
        }
        CArray<HGrModel> list;
        ModelUpdate(model, 0, &list, 0);
        ASSERT_EQ(list.m_count, 1u) << c.id;
        EXPECT_EQ(list[0], gr);
    }
    // Second instance of the same file: the same records and geosets.
    HModel again = Create(100);
    EXPECT_EQ(Geometry(100)->m_instanceCount, 2u);
    EXPECT_EQ(Geometry(100)->m_geosets.m_count, 3u);
    (void)again;
}

// A model whose texture has not arrived is posed but not yet drawn; its pose
// bound is there all the same, the very bound of the same model drawn, so
// that what is framed by it does not wait on the art. A placeholder has none.
TEST_F(ModelInstance, ThePoseBoundDoesNotWaitForTheTextures) {
    StoreModel(100, Square());
    MwModel waiting = MwSquareModel(2);
    waiting.skeleton.sequences[0].end = 0;
    waiting.textureNames = {Name(950)}; // not in the archive: still to come
    StoreModel(110, waiting);
    const MathVec3 at = {3, -2, 7};
    struct Case {
        u32 id;
        u32 drawn;
        bool bound;
    };
    const Case cases[] = {{100, 1, true}, {110, 0, true}, {103 /* not stored */, 1, false}};
    float drawnRange[2] = {0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        HModel model = Create(c.id, 0, at);
        CArray<HGrModel> list;
        ModelUpdate(model, 0, &list, 0);
        ASSERT_EQ(list.m_count, c.drawn);
        if (c.id == 100) {
            float radius = 0;
            GrBoundOfModels(list.m_count, list.m_data, {at.x, at.y}, &radius, drawnRange);
            ASSERT_LT(drawnRange[0], drawnRange[1]);
        }
        float radius = 0, zRange[2] = {1, 1};
        EXPECT_EQ(ModelGetPoseBound(model, {at.x, at.y}, &radius, zRange), c.bound);
        if (c.bound) {
            EXPECT_FLOAT_EQ(zRange[0], drawnRange[0]);
            EXPECT_FLOAT_EQ(zRange[1], drawnRange[1]);
            EXPECT_GT(radius, 0.0f);
        }
    }
}

TEST_F(ModelInstance, UnusedRecordsWaitOneHundredTwentyFiveMilliseconds) {
    PlatformClockManual(1000, 0);
    StoreModel(100, Square());
    StoreModel(101, Square());
    ModelSetKeepUnused(1);
    HModel keep = Create(101); // keeps the live count above 0
    (void)keep;
    HModel model = Create(100);
    CModelGeom *geom = Geometry(100);
    Release(model);
    EXPECT_EQ(geom->m_instanceCount, 0u);
    // Re-created within the grace period: the same record, not reloaded.
    PlatformClockAdvance(100);
    model = Create(100);
    EXPECT_EQ(Geometry(100), geom);
    EXPECT_EQ(geom->m_instanceCount, 1u);
    Release(model);

    // The purge runs every 1,000,000 ticks and takes what has expired.
    const u32 records = IModelDataCount();
    PlatformClockAdvance(125);
    ModelSystemUpdate(9.99999f);
    EXPECT_EQ(IModelDataCount(), records) << "no purge before 1,000,000 ticks";
    ModelSystemUpdate(0.00001f);
    EXPECT_EQ(IModelDataCount(), records) << "expiry 125 ms not passed yet (difference 0)";
    PlatformClockAdvance(1);
    ModelSystemUpdate(9.99999f);
    ModelSystemUpdate(0.00001f);
    EXPECT_EQ(IModelDataCount(), records - 2) << "geometry and skeleton purged";
    EXPECT_FALSE(ModelIsGeometryLoaded(Name(100).c_str()));

    // Without the keep switch the last model's going empties the list.
    ModelSetKeepUnused(0);
    Release(keep);
    EXPECT_EQ(IModelDataCount(), 0u);
}

TEST_F(ModelInstance, ClockTruncatesAndPurgeDropsTheExcess) {
    struct Step {
        float seconds;
        i32 clock;
    };
    const Step steps[] = {{0.0000099f, 0}, {0.5f, 50000}, {0.000019f, 50001}, {-0.0000099f, 50001}};
    for (const Step &s : steps) {
        ModelSystemUpdate(s.seconds);
        EXPECT_EQ(IModelGetClock(), s.clock) << s.seconds;
    }
    // The purge runs on the frame whose ticks reach 1,000,000 and restarts
    // the count from 0, dropping the excess: after 9.0 + 1.0 s (with the
    // 50001 ticks above) the next purge needs a full 9.5 + 0.5 s.
    PlatformClockManual(1000, 0);
    StoreModel(100, Square());
    ModelSetKeepUnused(1);
    HModel keep = Create(100);
    StoreModel(101, Square());
    Release(Create(101));
    PlatformClockAdvance(200);
    ModelSystemUpdate(9.0f);
    EXPECT_TRUE(ModelIsGeometryLoaded(Name(101).c_str()));
    ModelSystemUpdate(1.0f);
    EXPECT_FALSE(ModelIsGeometryLoaded(Name(101).c_str()));
    Release(Create(101));
    PlatformClockAdvance(200);
    ModelSystemUpdate(9.5f);
    EXPECT_TRUE(ModelIsGeometryLoaded(Name(101).c_str())) << "the excess was dropped";
    ModelSystemUpdate(0.5f);
    EXPECT_FALSE(ModelIsGeometryLoaded(Name(101).c_str()));
    (void)keep;
}

TEST_F(ModelInstance, LevelOfDetailThresholds) {
    MwModel model = Square();
    model.geometry.submodels[0].indices = {0, 1, 2, 2, 1, 3, 0, 1, 3};
    model.geometry.submodels[0].lod1 = {0, 1, 2, 2, 1, 3};
    model.geometry.submodels[0].lod2 = {0, 1, 2};
    StoreModel(100, model);
    HModel m = Create(100);
    CModelGeom *geom = Geometry(100);
    ModelPushView(0, 0, 0, 0, 1, 0);
    // Default bounds (36, 72, 0): size 72, so the metric is the squared
    // distance.
    struct Case {
        float y;
        u32 detail;
    };
    const Case cases[] = {{499.9f, 1}, {500.0f, 2}, {1249.9f, 2}, {1250.0f, 4}, {10.0f, 1}};
    CArray<HGrModel> list;
    // Each level draws its own geoset (the three index lists differ).
    std::map<u32, const CIGrGeoset *> geosets;
    for (const Case &c : cases) {
        ModelSetPositionOnly(m, {0, c.y, 0});
        ModelUpdate(m, 0, &list, 0);
        EXPECT_EQ(IModelGetDetail(m), c.detail) << c.y;
        const CIGrGeoset *drawn = IGrModelFromHandle(IModelGetGrModel(m))->m_submodel[0].geoset;
        if (!geosets.count(c.detail))
            geosets[c.detail] = drawn;
        EXPECT_EQ(geosets[c.detail], drawn) << c.y;
    }
    ASSERT_EQ(geosets.size(), 3u);
    EXPECT_NE(geosets[1], geosets[2]);
    EXPECT_NE(geosets[2], geosets[4]);
    EXPECT_NE(geosets[1], geosets[4]);
    EXPECT_EQ(geom->m_geosets.m_count, 3u);
    // A submodel flagged for the higher levels only is off at the low one,
    // also after hidden geometry comes back there.
    MwModel twoParts = model;
    twoParts.geometry.submodels.push_back(model.geometry.submodels[0]);
    twoParts.geometry.submodels[1].flags = MODEL_SUBMODEL_DETAILED_ONLY;
    StoreModel(102, twoParts);
    HModel detailed = Create(102);
    const CIGrModel *gr = IGrModelFromHandle(IModelGetGrModel(detailed));
    struct Visible {
        float y;
        u32 flags;
        u32 plain, flagged;
    };
    const Visible visible[] = {{10, 0, 1, 1}, {1000, 0, 1, 1}, {2000, 0, 1, 0}, {2000, MODEL_RENDER_HIDE_GEOMETRY, 0, 0},
                               {2000, 0, 1, 0}, {10, 0, 1, 1}};
    for (const Visible &v : visible) {
        ModelSetPositionOnly(detailed, {0, v.y, 0});
        ModelUpdate(detailed, 0, &list, v.flags);
        EXPECT_EQ(gr->m_submodel[0].visible, v.plain) << v.y << " " << v.flags;
        EXPECT_EQ(gr->m_submodel[1].visible, v.flagged) << v.y << " " << v.flags;
    }
    // Forced full detail: counted, held while the count is above 0.
    ModelSetPositionOnly(m, {0, 2000, 0});
    ModelForceFullAnimation(1);
    ModelForceFullAnimation(1);
    ModelForceFullAnimation(0);
    ModelUpdate(m, 0, &list, 0);
    EXPECT_EQ(IModelGetDetail(m), 1u);
    ModelForceFullAnimation(0);
    ModelUpdate(m, 0, &list, 0);
    EXPECT_EQ(IModelGetDetail(m), 4u);
    // Render flag 2 keeps the level wherever the model is.
    ModelSetPositionOnly(m, {0, 1, 0});
    ModelUpdate(m, 0, &list, MODEL_RENDER_KEEP_DETAIL);
    EXPECT_EQ(IModelGetDetail(m), 4u);
    // Larger bounds make the same distance nearer.
    MwModel big = Square();
    big.skeleton.cylinders = {{0, 100, 144, 0}}; // size max(144, 200) = 200
    StoreModel(101, big);
    HModel b = Create(101);
    ModelSetPositionOnly(b, {0, 700, 0}); // 490000 x 72 / 200 = 176400
    ModelUpdate(b, 0, &list, 0);
    EXPECT_EQ(IModelGetDetail(b), 1u);
}

TEST_F(ModelInstance, PlacementRowsAndOrientationChecks) {
    MathVec4 rows[3];
    ModelGetTransformVectors({1, 2, 3}, {0, 1, 0}, {0, 0, -1}, 1.0f, rows);
    const float identity[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}};
    for (u32 r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[r].x, identity[r][0]);
        EXPECT_EQ(rows[r].y, identity[r][1]);
        EXPECT_EQ(rows[r].z, identity[r][2]);
        EXPECT_EQ(rows[r].w, identity[r][3]);
    }
    // Facing +x with the default up, scaled by 2: S = F x U = (0, 1, 0).
    ModelGetTransformVectors({5, 0, 0}, {1, 0, 0}, {0, 0, -1}, 2.0f, rows);
    EXPECT_EQ(rows[0].x, 0);
    EXPECT_EQ(rows[0].y, 2);
    EXPECT_EQ(rows[1].x, -2);
    EXPECT_EQ(rows[1].y, 0);
    EXPECT_EQ(rows[2].z, 2);
    EXPECT_EQ(rows[0].w, 5) << "the translation is not scaled";

    StoreModel(100, Square());
    HModel m = Create(100);
    CArray<HGrModel> list;
    auto worldRow = [&](u32 r, u32 c) {
        ModelUpdate(m, 0, &list, 0);
        return IGrModelGetWorldMatrix(IGrModelFromHandle(IModelGetGrModel(m)), 0)->m[r][c];
    };
    // A forward of squared length 1.009 is taken; 1.01 is replaced and logged.
    const float f1009 = sqrtf(1.009f), f101 = sqrtf(1.01f);
    Logged().clear();
    ModelSetPosition(m, {0, 0, 0}, {f1009, 0, 0}, {0, 0, -1});
    EXPECT_EQ(LogCount(u"ModelSetPosition: Invalid"), 0u);
    EXPECT_FLOAT_EQ(worldRow(1, 0), -f1009);
    ModelSetPosition(m, {0, 0, 0}, {f101, 0, 0}, {0, 0, -1});
    EXPECT_EQ(LogCount(u"ModelSetPosition: Invalid forward("), 1u);
    EXPECT_EQ(worldRow(1, 0), 0) << "the default forward";
    EXPECT_EQ(worldRow(1, 1), 1);
    // Placing without orientation drops it: a pure translation.
    ModelSetPosition(m, {0, 0, 0}, {1, 0, 0}, {0, 0, -1});
    EXPECT_EQ(worldRow(1, 0), -1);
    ModelSetPositionOnly(m, {7, 8, 9});
    EXPECT_EQ(worldRow(1, 0), 0);
    EXPECT_EQ(worldRow(0, 0), 1);
    EXPECT_EQ(worldRow(2, 3), 9);
    ModelSetScale(m, 3);
    EXPECT_EQ(worldRow(2, 2), 3);
    EXPECT_EQ(ModelGetScale(m), 3);
}

TEST_F(ModelInstance, LinksOpacityAndActionPoints) {
    MwModel parent = Square();
    parent.skeleton.actionPoints = {{ACTION_POINT, {0, 0, 0}, 0, 0}, {0x64B0B3FA, {0, 0, 0}, 0, 0}};
    parent.skeleton.cylinders = {{2, 11, 20, 0}};
    StoreModel(100, parent);
    StoreModel(101, Square());
    HModel p = Create(100, 0, {4, 5, 6});
    HModel c = Create(101);
    CArray<MathVec3> positions, seconds;
    ModelFindActionPoints(p, ACTION_POINT, &positions, &seconds);
    ASSERT_EQ(positions.m_count, 1u);
    EXPECT_EQ(positions[0].y, 5.0f) << "not posed: the model position";
    EXPECT_EQ(seconds[0].y, 1.0f) << "and the forward vector";
    MathVec3 at;
    float radius = 0;
    EXPECT_EQ(ModelGetActionPoint(p, 1, &at, &radius), 0u);
    EXPECT_EQ(radius, 0.0f) << "kind 1 touches nothing";
    EXPECT_EQ(ModelGetActionPoint(p, 2, &at, &radius), 1u);
    EXPECT_EQ(radius, 11.0f);

    Logged().clear();
    ModelLink(p, ACTION_POINT, c, 0);
    ModelLink(p, ACTION_POINT, c, 0);
    EXPECT_EQ(LogCount(u"ModelLink(): Trying to link model that is already linked"), 1u);
    EXPECT_TRUE(IModelGetFlags(c) & MODEL_FLAG_LINKED);
    // Opacity: inherited; the same value twice does not mark the model again.
    ModelSetOpacity(p, 100);
    CArray<HGrModel> list;
    ModelUpdate(p, 0, &list, 0);
    EXPECT_EQ(IModelGetFadeAlpha(c), 100u) << "the child follows through its parent's step";
    EXPECT_TRUE(IModelGetFlags(p) & MODEL_FLAG_DIRTY) << "a child that changed keeps its parent stepping";
    ModelUpdate(p, 0, &list, 0);
    EXPECT_FALSE(IModelGetFlags(p) & MODEL_FLAG_DIRTY);
    ModelSetOpacity(p, 100);
    EXPECT_FALSE(IModelGetFlags(p) & MODEL_FLAG_DIRTY);
    EXPECT_EQ(list.m_count, 4u) << "parent and child appended at each update";

    // The parent keeps the child alive while linked.
    Release(c);
    ModelUpdate(p, 0, &list, 0);
    CArray<u32> ids;
    ModelEnumActionPointIds(p, &ids);
    ASSERT_EQ(ids.m_count, 2u);
    EXPECT_EQ(IModelGetLiveCount(), 2u);
    HModel c2 = Create(101);
    ModelLink(p, 0x999, c2, 0); // no such point: nothing
    EXPECT_FALSE(IModelGetFlags(c2) & MODEL_FLAG_LINKED);
    // A child that is not built is refused with the built-link flag.
    HModel broken = Create(777);
    ModelLink(p, ACTION_POINT, broken, MODEL_LINK_BUILT);
    EXPECT_EQ(LogCount(u"Model 0x000309: invalid model file cannot be linked"), 1u);
    EXPECT_FALSE(IModelGetFlags(broken) & MODEL_FLAG_LINKED);
}

// A linked child's skeleton class flags decide how its parent steps it: even
// while its action point is off (0x4), appending nothing while the parent's
// clouds are hidden (0xF2), and placed at the parent's position unturned
// (0x40) or with the parent's own world matrix (0x80).
TEST_F(ModelInstance, LinkedChildrenFollowTheirSkeletonClassFlags) {
    MwModel parent = Square();
    parent.skeleton.actionPoints = {{ACTION_POINT, {0, 0, 0}, 0, 0}};
    StoreModel(100, parent);
    struct Case {
        const char *what;
        u32 classFlags;
        bool pointOn;
        u32 renderFlags;
        u32 appended; // the parent's and the child's renderer models
    };
    const Case cases[] = {
        {"point off", 0, false, 0, 1},
        {"point off, animated anyway", MODEL_SKEL_CLASS_ANIMATED_LINKED, false, 0, 2},
        {"an effect, clouds shown", MODEL_SKEL_CLASS_ALWAYS_STEPS, true, 0, 2},
        {"an effect, clouds hidden", MODEL_SKEL_CLASS_ALWAYS_STEPS, true, MODEL_RENDER_HIDE_CLOUDS, 1},
        {"not an effect, clouds hidden", MODEL_SKEL_CLASS_ANIMATED_LINKED, true, MODEL_RENDER_HIDE_CLOUDS, 2},
    };
    u32 id = 101;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MwModel child = Square();
        child.skeleton.classFlags = c.classFlags;
        StoreModel(id, child);
        HModel p = Create(100);
        HModel k = Create(id++);
        ModelLink(p, ACTION_POINT, k, 0);
        IModelFind(p)->m_actionPoints[0].enabled = c.pointOn;
        CArray<HGrModel> list;
        ModelUpdate(p, 0, &list, c.renderFlags);
        EXPECT_EQ(list.m_count, c.appended);
    }

    // Placement: the parent stands at (4, 5, 6) facing x.
    const MathVec3 at = {4, 5, 6};
    struct Placed {
        u32 classFlags;
        float row0[4]; // the child's world matrix, first row
    };
    const Placed placed[] = {{MODEL_SKEL_CLASS_PARENT_POSITION, {1, 0, 0, 4}},
                             {MODEL_SKEL_CLASS_PARENT_MATRIX, {0, 1, 0, 4}}};
    for (const Placed &c : placed) {
        SCOPED_TRACE(c.classFlags);
        MwModel child = Square();
        child.skeleton.classFlags = c.classFlags;
        StoreModel(id, child);
        HModel p = Create(100);
        ModelSetPosition(p, at, {1, 0, 0}, {0, 0, -1});
        HModel k = Create(id++);
        ModelLink(p, ACTION_POINT, k, 0);
        CArray<HGrModel> list;
        ModelUpdate(p, 0, &list, 0);
        GrMatrix expected;
        IModelWorldMatrix(at, {1, 0, 0}, {0, 0, -1}, 1.0f, c.classFlags == MODEL_SKEL_CLASS_PARENT_MATRIX, &expected);
        const GrMatrix *world = IGrModelGetWorldMatrix(IGrModelFromHandle(IModelGetGrModel(k)), 0);
        for (u32 r = 0; r < 3; ++r)
            for (u32 col = 0; col < 4; ++col)
                EXPECT_NEAR(world->m[r][col], expected.m[r][col], 1e-6f) << r << "," << col;
        for (u32 col = 0; col < 4; ++col)
            EXPECT_NEAR(world->m[0][col], c.row0[col], 1e-6f) << col;
    }
}

TEST_F(ModelInstance, HiddenGeometryReappears) {
    StoreModel(100, Square());
    HModel m = Create(100);
    CArray<HGrModel> list;
    CIGrModel *gr = IGrModelFromHandle(IModelGetGrModel(m));
    ModelUpdate(m, 0, &list, MODEL_RENDER_HIDE_GEOMETRY);
    EXPECT_FALSE(gr->m_submodel[0].visible);
    ModelUpdate(m, 0, &list, 0);
    EXPECT_TRUE(gr->m_submodel[0].visible);
}

TEST(ModelViews, StackAndBillboards) {
    IModelViewReset();
    float spherical[3][4], cylindrical[3][4];
    u32 depth = 0;
    // Looking along -y: the camera on the +y side, s = (1, 0); local y maps
    // to (0, 1, 0).
    ModelPushView(0, 5, 0, 0, -1, 0);
    IModelViewGet(spherical, cylindrical, &depth);
    EXPECT_EQ(depth, 1u);
    EXPECT_FLOAT_EQ(spherical[0][0], 1);
    EXPECT_FLOAT_EQ(spherical[0][1], 0);
    EXPECT_FLOAT_EQ(spherical[1][1], 1);
    EXPECT_FLOAT_EQ(spherical[2][1], 0);
    EXPECT_FLOAT_EQ(cylindrical[0][0], 1);
    EXPECT_FLOAT_EQ(cylindrical[2][2], 1);
    // Straight down: the eye moves, the matrices stay.
    ModelPushView(1, 2, 3, 0, 0, 1);
    float after[3][4], afterCyl[3][4];
    IModelViewGet(after, afterCyl, &depth);
    EXPECT_EQ(memcmp(after, spherical, sizeof(after)), 0);
    EXPECT_EQ(IModelViewEye().z, 3.0f);
    // Nested views copy the top and pop back.
    for (u32 i = 1; i < MODEL_VIEW_ABUSE; ++i)
        ModelDuplicateView();
    IModelViewGet(after, afterCyl, &depth);
    EXPECT_EQ(depth, MODEL_VIEW_ABUSE);
    EXPECT_EQ(IModelViewEye().x, 1.0f);
    ModelPushView(9, 9, 9, 1, 0, 0);
    ModelPopView();
    EXPECT_EQ(IModelViewEye().x, 1.0f);
    IModelViewReset();
}

TEST(ModelViewsDeath, AbuseAsserts) {
    IModelViewReset();
    EXPECT_DEATH(
        {
            for (u32 i = 0; i < MODEL_VIEW_ABUSE; ++i)
                ModelDuplicateView();
        },
        "s_modelView.Count\\(\\)<MODEL_VIEW_ABUSE");
    EXPECT_DEATH(ModelPopView(), "s_modelView.Count\\(\\)");
}

} // namespace

namespace {

// One collision layer: a two-triangle square of 2 units in the plane z = 0
// of the model (both windings, so that a cast from either side meets it).
MwModel WithFloor() {
    MwModel m = Square();
    m.geometry.collisionGeosets.push_back(
        {{0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1}, {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}}});
    return m;
}

TEST_F(ModelInstance, CollisionLayers) {
    StoreModel(100, WithFloor());
    HModel m = Create(100, 0, {10, 20, 5});
    float height = 0;
    EXPECT_EQ(ModelQueryCollisionHeight(m, {10.5f, 20.5f, 0}, 1, 0, &height), 1u);
    EXPECT_FLOAT_EQ(height, 5.0f);
    EXPECT_EQ(ModelQueryCollisionHeight(m, {13, 20, 0}, 1, 0, &height), 0u) << "beside the floor";
    EXPECT_EQ(ModelQueryCollisionHeight(m, {10, 20, 0}, 2, 0, &height), 0u) << "no second layer";

    float distance = 100;
    u32 layer = 9;
    EXPECT_EQ(ModelQueryCollisionDist(m, {10, 20, 0}, {10, 20, 10}, 0, &distance, &layer), 1u);
    EXPECT_FLOAT_EQ(distance, 5.0f);
    EXPECT_EQ(layer, 1u);
    distance = 4;
    EXPECT_EQ(ModelQueryCollisionDist(m, {10, 20, 0}, {10, 20, 10}, 0, &distance, &layer), 0u) << "out of reach";
    EXPECT_EQ(layer, 0u);

    // The triangles under a point: made on the first call, kept while they
    // stay the same, dropped where nothing is met.
    HGrGeoset geoset = nullptr;
    u32 checksum = 0, changed = 0;
    EXPECT_EQ(ModelQueryCollisionGeoset(m, {10.2f, 20.2f, 0}, 1, 0.1f, &geoset, &checksum, &changed), 1u);
    ASSERT_NE(geoset, nullptr);
    EXPECT_EQ(changed, 1u);
    EXPECT_NE(checksum, 0u);
    const HGrGeoset first = geoset;
    EXPECT_EQ(ModelQueryCollisionGeoset(m, {10.2f, 20.2f, 0}, 1, 0.1f, &geoset, &checksum, &changed), 0u);
    EXPECT_EQ(geoset, first);
    ModelSetPositionOnly(m, {10, 20, 6});
    EXPECT_EQ(ModelQueryCollisionGeoset(m, {10.2f, 20.2f, 0}, 1, 0.1f, &geoset, &checksum, &changed), 1u)
        << "the layer moved: new world positions";
    EXPECT_EQ(ModelQueryCollisionGeoset(m, {50, 50, 0}, 1, 0.1f, &geoset, &checksum, &changed), 1u);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(checksum, 0u);
    // A layer the model does not have (the path data name it) meets nothing.
    ASSERT_EQ(ModelQueryCollisionGeoset(m, {10.2f, 20.2f, 0}, 1, 0.1f, &geoset, &checksum, &changed), 1u);
    EXPECT_EQ(ModelQueryCollisionGeoset(m, {10.2f, 20.2f, 0}, 2, 0.1f, &geoset, &checksum, &changed), 1u);
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(checksum, 0u);
}

} // namespace

namespace {

TEST_F(ModelInstance, ModelWideSoundsFollowTheModel) {
    // The model's sounds are made by the sound system on the mute device.
    SndMuteSession session;
    StoreStream(950, 0, mp3write::ToneStream(8, 1));
    MwModel m = Square();
    m.fileNames = {ModelArchiveFixture::Name(950), u"../outside.wav"};
    MwSoundKey ofSequence, wide, refused;
    wide.sequenceIndex = refused.sequenceIndex = 0x10000;
    wide.volume = 0.5f;
    wide.offset[0] = 1;
    wide.offset[1] = 2;
    wide.offset[2] = 3;
    refused.sound = 1; // a disk path inside an archive model: never opened
    m.skeleton.soundKeys = {ofSequence, wide, refused};
    StoreModel(100, m);

    HModel model = Create(100, 0, {10, 20, 30});
    std::vector<SoundTestSound> sounds = SndLiveSounds();
    ASSERT_EQ(sounds.size(), 1u) << "only the model-wide sound of an archive file";
    EXPECT_EQ(std::u16string(sounds[0].fileName), Name(950));
    // A movable 3-D loop of type 1, heard within its emitter's range.
    EXPECT_EQ(sounds[0].flags & (SND_FLAG_TYPE | SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_MOVABLE),
              1u | SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_MOVABLE);
    EXPECT_EQ(sounds[0].range, 0.5f);
    EXPECT_EQ(sounds[0].position.x, 11.0f);
    EXPECT_EQ(sounds[0].position.z, 33.0f);
    EXPECT_TRUE(IModelGetFlags(model) & MODEL_FLAG_HAS_SOUNDS);

    // The model keeps one value per id for its sounds.
    ModelSetSoundValue(model, 7, 1);
    ModelSetSoundValue(model, 7, 1);
    ModelSetSoundValue(model, 7, 2);
    const CArray<CModel::SoundValue> &values = IModelFind(model)->m_soundValues;
    ASSERT_EQ(values.Count(), 1u);
    EXPECT_EQ(values[0].value, 2u);

    // Moved with the model; a sound that ended is dropped.
    CArray<HGrModel> list;
    ModelSetPositionOnly(model, {0, 0, 0});
    ModelUpdate(model, 0, &list, 0);
    sounds = SndLiveSounds();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].position.y, 2.0f);
    SoundStopAll(0);
    ModelSetPositionOnly(model, {1, 0, 0});
    ModelUpdate(model, 0, &list, 0);
    EXPECT_TRUE(SndLiveSounds().empty());
    EXPECT_FALSE(IModelGetFlags(model) & MODEL_FLAG_HAS_SOUNDS);

    // Creation flag 0x4: no sounds; going away ends the model's loops.
    Create(100, MODEL_CREATE_NO_SOUNDS);
    EXPECT_TRUE(SndLiveSounds().empty());
    HModel other = Create(100);
    EXPECT_EQ(SndLiveSounds().size(), 1u);
    Release(other);
    EXPECT_TRUE(SndLiveSounds().empty());
}

} // namespace

namespace {

TEST_F(ModelInstance, FileReferencesAndBlitTextures) {
    MwModel m = Square();
    m.fileNames = {u"a", u"b", u"c"};
    m.skeleton.fileRefs = {{0, 0, 3}, {2, 0, 5}, {1, 0, 5}, {0, 0, 9}};
    StoreModel(100, m);
    HModel model = Create(100);
    CArray<const char16_t *> files;
    ModelGetFileIds(model, 5, &files);
    ASSERT_EQ(files.m_count, 2u);
    EXPECT_EQ(std::u16string(files[0]), u"c");
    EXPECT_EQ(std::u16string(files[1]), u"b");
    ModelGetFileIds(model, 4, &files);
    ModelGetFileIds(model, 10, &files);
    EXPECT_EQ(files.m_count, 2u) << "keys without references add nothing";
    ModelGetFileIds(model, 9, &files);
    EXPECT_EQ(files.m_count, 3u);

    HGrTexture texture = GrBuildColorTexture(0xFF00FF00);
    ModelSetTexture(model, 5, texture);
    HGrTexture blit = nullptr, geometry = texture;
    ModelGetTexture(model, 5, &blit, &geometry);
    EXPECT_EQ(IGrTextureFromHandle(blit), IGrTextureFromHandle(texture));
    EXPECT_EQ(geometry, nullptr);
    HandleRelease(blit);
    ModelGetTexture(model, 0, &blit, nullptr);
    EXPECT_EQ(blit, nullptr);
    ModelSetTexture(model, 5, nullptr);
    HandleRelease(texture);
}

} // namespace

namespace {

TEST_F(ModelInstance, RelinkAndImpostorDistance) {
    MwModel parent = Square();
    parent.skeleton.actionPoints = {{ACTION_POINT, {0, 0, 0}, 0, 0}};
    parent.skeleton.flags = 0x2; // impostors allowed, and the model is not small
    parent.skeleton.cylinders = {{0, 36, 72, 0}};
    for (u32 i = 0; i < 100; ++i)
        for (u16 index : {0, 1, 2})
            parent.geometry.submodels[0].indices.push_back(index);
    StoreModel(100, parent);
    StoreModel(101, Square());
    HModel p = Create(100);
    HModel c = Create(101);
    ModelLink(p, ACTION_POINT, c, 0);
    ModelUnlink(p, ACTION_POINT, c);
    EXPECT_FALSE(IModelGetFlags(c) & MODEL_FLAG_LINKED);
    Logged().clear();
    ModelLink(p, ACTION_POINT, c, 0);
    EXPECT_TRUE(IModelGetFlags(c) & MODEL_FLAG_LINKED) << "linked again after the unlink";
    EXPECT_EQ(LogCount(u"already linked"), 0u);
    ModelUnlink(p, 0x999, c); // not there: nothing
    EXPECT_TRUE(IModelGetFlags(c) & MODEL_FLAG_LINKED);

    // The impostor permission: set at creation; an infinite distance takes
    // it away; creation flag 0x2 never has it.
    EXPECT_TRUE(IModelGetFlags(p) & MODEL_FLAG_IMPOSTOR);
    ModelSetImpostorDistance(p, 0);
    EXPECT_TRUE(IModelGetFlags(p) & MODEL_FLAG_IMPOSTOR);
    ModelSetImpostorDistance(p, INFINITY);
    EXPECT_FALSE(IModelGetFlags(p) & MODEL_FLAG_IMPOSTOR);
    EXPECT_FALSE(IModelGetFlags(Create(100, MODEL_CREATE_NO_IMPOSTOR)) & MODEL_FLAG_IMPOSTOR);
    EXPECT_FALSE(IModelGetFlags(c) & MODEL_FLAG_IMPOSTOR) << "its skeleton allows none";
}

} // namespace

namespace {

TEST_F(ModelInstance, StoppingEffectsHidesTheModelAndItsChildren) {
    MwModel parent = Square();
    parent.skeleton.actionPoints = {{ACTION_POINT, {0, 0, 0}, 0, 0}};
    StoreModel(100, parent);
    StoreModel(101, Square());
    HModel p = Create(100);
    HModel c = Create(101);
    ModelLink(p, ACTION_POINT, c, 0);
    EXPECT_EQ(ModelGetEffectsTimeLeft(p, 0), 0.0f);
    EXPECT_FALSE(IModelGetFlags(c) & MODEL_FLAG_EMISSION_STOPPED);
    EXPECT_EQ(ModelGetEffectsTimeLeft(p, 1), 0.0f);
    EXPECT_TRUE(IModelGetFlags(p) & MODEL_FLAG_EMISSION_STOPPED);
    EXPECT_TRUE(IModelGetFlags(c) & MODEL_FLAG_EMISSION_STOPPED);
    CArray<HGrModel> list;
    ModelUpdate(p, 0, &list, 0);
    EXPECT_FALSE(IGrModelFromHandle(IModelGetGrModel(p))->m_submodel[0].visible) << "stopped: geometry hidden";
}

} // namespace
