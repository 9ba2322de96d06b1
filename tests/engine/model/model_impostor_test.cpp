// Impostors on the software device: far instances drawn as quads showing
// pictures from the shared sheets, the cross-fade, sheets running out,
// eviction of unwanted pictures, device resets, and a reviewed frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/model_archive_fixture.h"

namespace {

constexpr u32 W = 160, H = 120;
constexpr u32 TEXTURE_ID = 910, MODEL_ID = 911;
constexpr float IMPOSTOR_DISTANCE = 800.0f;

TEST(ImpostorGeometry, OctantsOfDirections) {
    const struct {
        float x, y;
        u32 octant;
    } cases[] = {
        {1, 0.5f, 3}, {1, 0, 4}, {-1, 0, 7}, {0, 1, 2}, {0, -1, 5}, {-1, 0.5f, 0}, {-0.5f, 1, 1}, {-0.5f, -1, 6},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IMdlImpostorOctant(c.x, c.y), c.octant) << c.x << ", " << c.y;
}

TEST(ImpostorGeometry, PictureSizeFollowsTheBounds) {
    const struct {
        float r, d;
        u32 width, height;
    } cases[] = {
        {36, 72, 32, 32}, {45, 90, 32, 32}, {40, 100, 64, 64}, {100, 40, 64, 32}, {20, 100, 32, 64},
    };
    for (const auto &c : cases) {
        u32 width = 0, height = 0;
        IMdlImpostorPictureSize(c.r, c.d, &width, &height);
        EXPECT_EQ(width, c.width) << c.r << ", " << c.d;
        EXPECT_EQ(height, c.height) << c.r << ", " << c.d;
    }
}

// A figure that stands on the ground (z grows downwards): a wide quad facing
// -y and a narrow one off to its side facing -x, so that its left and right
// differ. Bounds radius r, height d.
MwModel Figure(float r, float d) {
    MwModel m = MwSquareModel(2);
    MwSubmodel front;
    front.positions = {{-r, 0, -d}, {r, 0, -d}, {-r, 0, 0}, {r, 0, 0}};
    front.normals.assign(4, MwVec3{0, -1, 0});
    front.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    front.indices = {0, 1, 2, 2, 1, 3};
    MwSubmodel side;
    const float x = r * 0.6f, h = r * 0.3f;
    side.positions = {{x, -h, -d * 0.7f}, {x, h, -d * 0.7f}, {x, -h, 0}, {x, h, 0}};
    side.normals.assign(4, MwVec3{-1, 0, 0});
    side.texCoords = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
    side.indices = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
    m.geometry.submodels = {front, side};
    m.skeleton.flags = 0x2; // impostors allowed
    m.skeleton.impostorDistance = IMPOSTOR_DISTANCE;
    m.skeleton.cylinders = {{0, r, d, 0}};
    return m;
}

class Impostors : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 0.35f, 20000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        StoreStream(TEXTURE_ID, 0, golden::CheckerFile(0xFFE0C040, 0xFF4060C0));
        ModelImpostorsSetBudget();
        ASSERT_TRUE(IMdlImpostorsEnabled());
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        ModelImpostorsReset();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        ModelArchiveFixture::TearDown();
    }

    void StoreFigure(u32 id, float r = 36, float d = 72) {
        MwModel model = Figure(r, d);
        model.textureNames = {Name(TEXTURE_ID)};
        StoreModel(id, model);
    }
    HModel Add(u32 id, const MathVec3 &at, const MathVec3 &forward = {0, -1, 0}) {
        HModel model = ModelCreateEx(Name(id).c_str(), &at, MODEL_CREATE_TEXTURES_READY, nullptr);
        EXPECT_TRUE(ModelIsBuilt(model));
        const float l = sqrtf(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
        ModelSetPosition(model, at, {forward.x / l, forward.y / l, forward.z / l}, {0, 0, -1});
        m_models.push_back(model);
        return model;
    }
    // A camera at `eye` looking at `at`.
    void Camera(const MathVec3 &eye, const MathVec3 &at) {
        const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
        const float l = sqrtf(dx * dx + dy * dy + dz * dz);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, at, {0, 0, -1});
        IModelViewReset();
        ModelPushView(eye.x, eye.y, eye.z, dx / l, dy / l, dz / l);
    }
    // One frame: the model system's step, every model's update into the
    // render list and, with `draw`, the drawing.
    void Frame(float seconds = 0.02f, u32 renderFlags = 0, bool draw = false) {
        ModelSystemUpdate(seconds);
        ArraySetCount(m_list, 0);
        for (HModel model : m_models)
            ModelUpdate(model, seconds, &m_list, renderFlags);
        if (!draw)
            return;
        const u32 clear = 0xFF203040;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrModelsSetFrustum(m_list.m_count, m_list.m_data);
        GrDeviceDrawModels(m_device, m_list.m_count, m_list.m_data, 0);
        GrDeviceEndFrame(m_device);
    }
    golden::Image Drawn() {
        golden::Image image;
        EXPECT_TRUE(golden::LastFrame(m_window, &image));
        return image;
    }
    // How many of the list's entries are impostor quads.
    u32 Quads() const {
        u32 n = 0;
        for (HGrModel model : m_list)
            for (HModel m : m_models)
                n += IModelFind(m)->m_impostorId && model == IMdlImpostorGetModel(IModelFind(m)->m_impostorId);
        return n;
    }
    u32 ImpostorId(HModel model) const { return IModelFind(model)->m_impostorId; }
    ModelImpostorStats Stats() const {
        ModelImpostorStats stats;
        IMdlImpostorsGetStats(&stats);
        return stats;
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    std::vector<HModel> m_models;
    CArray<HGrModel> m_list;
};

TEST_F(Impostors, InstancesShareSetsByFacingOctant) {
    StoreFigure(MODEL_ID);
    HModel a = Add(MODEL_ID, {0, 0, 0}, {1, 0.2f, 0});
    HModel b = Add(MODEL_ID, {500, 0, 0}, {0.9f, 0.3f, 0});
    u32 octantA = 0;
    const u32 setA = IMdlImpostorGetSet(ImpostorId(a), &octantA);
    EXPECT_EQ(IMdlImpostorGetSet(ImpostorId(b), nullptr), setA);
    EXPECT_EQ(Stats().sets, 1u);
    // Turning b to face (0, 1) gives it a set of its own; a keeps the first.
    ModelSetPosition(b, {500, 0, 0}, {0, 1, 0}, {0, 0, -1});
    u32 octantB = 0;
    const u32 setB = IMdlImpostorGetSet(ImpostorId(b), &octantB);
    EXPECT_NE(setB, setA);
    EXPECT_EQ(octantB, 2u);
    EXPECT_EQ(Stats().sets, 2u);
    // A move within the octant keeps the set.
    ModelSetPosition(b, {600, 0, 0}, {-0.6f, 0.8f, 0}, {0, 0, -1});
    EXPECT_EQ(IMdlImpostorGetSet(ImpostorId(b), nullptr), setB);
    HandleRelease(a);
    m_models.erase(m_models.begin());
    EXPECT_EQ(Stats().sets, 1u) << "the last reference gone, the first set is free again";
}

// 200 instances far away are drawn as their quads only; walking up to them
// cross-fades to the models over 1.5 s, and walking away again back.
TEST_F(Impostors, TwoHundredFarInstancesCrossFade) {
    StoreFigure(MODEL_ID);
    for (u32 i = 0; i < 200; ++i)
        Add(MODEL_ID, {(float)(i % 20) * 10.0f, (float)(i / 20) * 10.0f, 0});
    const MathVec3 centre = {95, 45, -36};
    Camera({95, -3000, -300}, centre);
    Frame();
    EXPECT_EQ(m_list.m_count, 200u);
    EXPECT_EQ(Quads(), 200u) << "far instances are only their quads";
    EXPECT_EQ(Stats().sets, 1u);
    // Instances left and right of the camera's line see it from octants 1
    // and 2: one picture each serves all of them.
    EXPECT_EQ(Stats().targets, 2u);
    EXPECT_EQ(IMdlImpostorGetFade(ImpostorId(m_models[0])), MODEL_IMPOSTOR_FADE_TICKS);

    // Near: each frame of 0.25 s takes a sixth of the fade away; the model
    // is drawn beside its quad with the rest of the opacity.
    Camera({95, -200, -100}, centre);
    const struct {
        i32 fade;
        u32 modelAlpha;
    } steps[] = {{125000, 43}, {100000, 85}, {75000, 128}, {50000, 170}, {25000, 213}};
    for (const auto &step : steps) {
        Frame(0.25f);
        for (HModel model : m_models) {
            ASSERT_EQ(IMdlImpostorGetFade(ImpostorId(model)), step.fade);
            ASSERT_EQ(IModelGetFadeAlpha(model), step.modelAlpha);
        }
        EXPECT_EQ(Quads(), 200u);
        EXPECT_EQ(m_list.m_count, 400u);
    }
    Frame(0.25f);
    EXPECT_EQ(IMdlImpostorGetFade(ImpostorId(m_models[0])), 0);
    EXPECT_EQ(Quads(), 0u);
    EXPECT_EQ(m_list.m_count, 200u);
    EXPECT_EQ(IModelGetFadeAlpha(m_models[0]), 255u);

    // Render flag 0x2 freezes the fade wherever it is.
    Camera({95, -3000, -300}, centre);
    Frame(0.5f);
    EXPECT_EQ(IMdlImpostorGetFade(ImpostorId(m_models[0])), 50000);
    Frame(0.5f, MODEL_RENDER_KEEP_DETAIL);
    EXPECT_EQ(IMdlImpostorGetFade(ImpostorId(m_models[0])), 50000);
    Frame(1.0f);
    EXPECT_EQ(IMdlImpostorGetFade(ImpostorId(m_models[0])), MODEL_IMPOSTOR_FADE_TICKS);
    EXPECT_EQ(Quads(), 200u);
    EXPECT_EQ(m_list.m_count, 200u);

    // With render flag 0x1 a near model is never cross-faded: it is drawn
    // whole at once, not with the alpha its last cross-fade left it.
    Camera({95, -200, -100}, centre);
    Frame(0.02f, MODEL_RENDER_IMPOSTOR);
    EXPECT_EQ(Quads(), 0u);
    EXPECT_EQ(m_list.m_count, 200u);
    EXPECT_EQ(IModelGetFadeAlpha(m_models[0]), 255u);
}

// Four models in eight facings seen from eight sides want 256 pictures of
// 64 x 64: the 14 sheets hold 224. The rest are drawn as models; after half a
// second the pictures nobody asked for make room for the wanted ones.
TEST_F(Impostors, SheetsRunOutAndUnwantedPicturesAreEvicted) {
    const u32 files = 4;
    for (u32 f = 0; f < files; ++f)
        StoreFigure(MODEL_ID + f, 40, 100);
    std::vector<HModel> byFile[files];
    for (u32 f = 0; f < files; ++f)
        for (u32 k = 0; k < 8; ++k) {
            const float t = (float)k * 0.785398f;
            byFile[f].push_back(Add(MODEL_ID + f, {0, 0, 0}, {cosf(t), sinf(t), 0}));
        }
    EXPECT_EQ(Stats().sets, 32u);
    // Cameras all around, one frame each (0.1 s apart: no rebalancing yet
    // while the sheets still take pictures).
    const float distance = 3000;
    for (u32 side = 0; side < 8; ++side) {
        const float t = (float)side * 0.785398f + 0.3f;
        Camera({distance * cosf(t), distance * sinf(t), -300}, {0, 0, -50});
        Frame(0.1f);
    }
    EXPECT_EQ(Stats().targets, 224u);
    EXPECT_EQ(Stats().fullSheets + Stats().freeSheets, MODEL_IMPOSTOR_SHEETS);
    // Seven sides filled the sheets; the last side found no room and its
    // instances were drawn as models.
    EXPECT_EQ(Quads(), 0u);
    EXPECT_EQ(m_list.m_count, 32u);
    std::vector<std::pair<u32, u32>> unplaced;
    for (HModel model : m_models) {
        const u32 set = IMdlImpostorGetSet(ImpostorId(model), nullptr);
        for (u32 angle = 0; angle < MODEL_IMPOSTOR_ANGLES; ++angle) {
            ModelImpostorTarget target;
            IMdlImpostorGetTarget(set, angle, &target);
            if (target.status == IMP_STATUS_NOT_AVAILABLE)
                unplaced.push_back({set, angle});
        }
    }
    ASSERT_EQ(unplaced.size(), 32u);

    // Only the last side is wanted now. After half a second the frame step
    // evicts pictures no one asked for; the wanted ones get rectangles.
    const u32 rendersBefore = Stats().renders;
    Frame(0.6f);
    Frame(0.02f);
    for (const auto &[set, angle] : unplaced) {
        ModelImpostorTarget target;
        IMdlImpostorGetTarget(set, angle, &target);
        EXPECT_EQ(target.status, IMP_STATUS_ALLOCATED);
        EXPECT_NE(target.mtl, nullptr);
    }
    EXPECT_EQ(Stats().targets, 224u);
    EXPECT_EQ(Stats().renders, rendersBefore + 32);
}

// The frame with impostors next to the same frame drawn with the models:
// the pictures look like their models. A device reset renders every picture
// again into its rectangle and the frame comes out the same.
TEST_F(Impostors, FrameOfImpostorsAndADeviceReset) {
    StoreFigure(MODEL_ID);
    Add(MODEL_ID, {-110, 0, 0});
    Add(MODEL_ID, {0, 0, 0}, {0.6f, -0.8f, 0});
    Add(MODEL_ID, {110, 0, 0}, {-0.6f, -0.8f, 0});
    Camera({0, -1000, -150}, {0, 0, -36});
    Frame(0.02f, 0, true);
    ASSERT_EQ(Quads(), 3u);
    const golden::Image impostors = Drawn();
    EXPECT_TRUE(golden::Match("model_impostors", impostors));

    ModelSuppressImpostors(1);
    Frame(0.02f, 0, true);
    ModelSuppressImpostors(0);
    ASSERT_EQ(Quads(), 0u);
    const golden::Image models = Drawn();
    ASSERT_EQ(models.argb.size(), impostors.argb.size());
    // The pictures are small and filtered: compare the covered area and the
    // average colour rather than pixels.
    const u32 background = 0xFF203040;
    u64 covered[2] = {}, channel[2][3] = {};
    const golden::Image *frames[2] = {&impostors, &models};
    for (u32 f = 0; f < 2; ++f)
        for (u32 pixel : frames[f]->argb)
            if ((pixel | 0xFF000000) != background) {
                ++covered[f];
                for (u32 c = 0; c < 3; ++c)
                    channel[f][c] += (pixel >> (16 - 8 * c)) & 0xFF;
            }
    ASSERT_GT(covered[1], 300u);
    EXPECT_NEAR((double)covered[0], (double)covered[1], covered[1] * 0.25);
    for (u32 c = 0; c < 3; ++c)
        EXPECT_NEAR((double)channel[0][c] / covered[0], (double)channel[1][c] / covered[1], 40.0) << c;

    Frame(0.02f, 0, true);
    ASSERT_EQ(Quads(), 3u);
    std::vector<ModelImpostorTarget> before;
    const u32 set = IMdlImpostorGetSet(ImpostorId(m_models[0]), nullptr);
    for (u32 angle = 0; angle < MODEL_IMPOSTOR_ANGLES; ++angle) {
        ModelImpostorTarget target;
        IMdlImpostorGetTarget(set, angle, &target);
        before.push_back(target);
    }
    GrDeviceApplyMode(m_device);
    Frame(0.02f, 0, true);
    for (u32 angle = 0; angle < MODEL_IMPOSTOR_ANGLES; ++angle) {
        ModelImpostorTarget target;
        IMdlImpostorGetTarget(set, angle, &target);
        EXPECT_EQ(target.status, before[angle].status);
        if (target.status != IMP_STATUS_ALLOCATED)
            continue;
        EXPECT_EQ(target.renders, before[angle].renders + 1) << angle;
        EXPECT_EQ(target.texRect.x0, before[angle].texRect.x0);
        EXPECT_EQ(target.texRect.y0, before[angle].texRect.y0);
    }
    EXPECT_EQ(Drawn().argb, impostors.argb);
}

} // namespace
