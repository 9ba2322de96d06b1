// A textured model from the test archive, two instances of it, drawn
// through ModelUpdate on the software device and compared with a reviewed
// golden frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "tests/engine/model/model_golden_fixture.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/model_archive_fixture.h"
#include "tools/modelwrite/effectswrite.h"

namespace model_golden_test {

namespace {

constexpr u32 TEXTURE_ID = 900, MODEL_ID = 901;

using ModelGolden = ModelGoldenFixture;

TEST_F(ModelGolden, TwoInstancesOfATexturedModel) {
    MwModel model = MwSquareModel(2);
    model.textureNames = {Name(TEXTURE_ID)};
    StoreModel(MODEL_ID, model);
    // The second instance is farther, turned about the view axis (its
    // forward vector) and scaled by 1.5.
    const MathVec3 left = {-1.8f, 0, 5}, right = {1.9f, 0.3f, 7};
    m_models.push_back(ModelCreate(Name(MODEL_ID).c_str(), &left));
    m_models.push_back(ModelCreate(Name(MODEL_ID).c_str(), &right));
    ASSERT_TRUE(ModelIsBuilt(m_models[0]) && ModelIsBuilt(m_models[1]));
    const float c = 0.8f, s = 0.6f;
    ModelSetPosition(m_models[1], right, {s, c, 0}, {0, 0, -1});
    ModelSetScale(m_models[1], 1.5f);

    // The texture arrives late, as from the download layer: it is stored
    // only after the first frame, so whether the archive read is quick
    // decides nothing. The models wait for it, then fade in over 0.4 s of
    // model clock. Frames go on until both are fully there.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto shown = [&] {
        return m_appended == 2 && IModelGetFadeAlpha(m_models[0]) == 255 && IModelGetFadeAlpha(m_models[1]) == 255;
    };
    golden::Image frame = Frame();
    EXPECT_EQ(m_appended, 0u) << "nothing is drawn before the texture is in";
    StoreStream(TEXTURE_ID, 0, golden::CheckerFile(0xFFE0C040, 0xFF4060C0));
    u32 frames = 1;
    while (!shown() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frame = Frame();
        ++frames;
    }
    ASSERT_TRUE(shown());
    EXPECT_GE(frames, 20u) << "a fade of 0.4 s at 0.02 s a frame";
    EXPECT_TRUE(golden::Match("model_two_instances", frame));
}

// Four instances of one textured model in a row with different materials:
// the plain one (key 0), one at opacity 128 drawn with the translucent set
// (key 1) over the background, the dark variant (key 2: material flag 0x10,
// so it writes only alpha, which this back buffer does not keep: it leaves
// the third place empty), and an effect from an effects file that modulates
// the texture with blue.
TEST_F(ModelGolden, MaterialKeysAndAnEffectFromTheEffectsFile) {
    StoreStream(TEXTURE_ID, 0, golden::CheckerFile(0xFFE0C040, 0xFF4060C0));
    MwModel model = MwSquareModel(2);
    model.textureNames = {Name(TEXTURE_ID)};
    StoreModel(MODEL_ID, model);
    EwEffects effects;
    effects.colors = {0xFF4080FF};
    EwEffect blue;
    blue.key = 3;
    blue.layers = {{6, 0, 0, 0x1, 0}}; // file op 6: modulate
    effects.effects = {blue};
    StoreStream(MODEL_EFFECTS_FILE_ID, 0, EwWrite(effects));
    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, nullptr);
    ASSERT_TRUE(IModelEffectsTable(0)->m_loaded);

    const MathVec3 places[4] = {{-3.6f, 0, 8}, {-1.2f, 0, 8}, {1.2f, 0, 8}, {3.6f, 0, 8}};
    for (const MathVec3 &at : places) {
        m_models.push_back(ModelCreate(Name(MODEL_ID).c_str(), &at));
        ASSERT_TRUE(ModelIsBuilt(m_models.back()));
    }
    ModelSetOpacity(m_models[1], 128);
    ModelAddEffect(m_models[2], 2);
    ModelAddEffect(m_models[3], 3);
    EXPECT_EQ(IModelFind(m_models[3])->m_iOpaqueMtls->m_key, 3u);

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    const u32 wanted[4] = {255, 128, 255, 255};
    auto shown = [&] {
        for (u32 i = 0; i < 4; ++i)
            if (IModelGetFadeAlpha(m_models[i]) != wanted[i])
                return false;
        return m_appended == 4;
    };
    golden::Image frame = Frame();
    while (!shown() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frame = Frame();
    }
    ASSERT_TRUE(shown());
    EXPECT_EQ(LogCount(u"no effect found"), 0u);
    EXPECT_TRUE(golden::Match("model_material_keys", frame));
}

// A quad in the x-z plane (facing -y, towards a camera looking along +y)
// around `centre`, skinned to one bone.
MwSubmodel Quad(const MwVec3 &centre, float h, u32 bone) {
    MwSubmodel s;
    const float x = centre.x, y = centre.y, z = centre.z;
    s.positions = {{x - h, y, z + h}, {x + h, y, z + h}, {x - h, y, z - h}, {x + h, y, z - h}};
    s.normals.assign(4, MwVec3{0, -1, 0});
    s.texCoords = {{{0, 1}, {1, 1}, {0, 0}, {1, 0}}};
    s.indices = {0, 1, 2, 2, 1, 3};
    s.groupData = {bone};
    return s;
}

// An animated model seen from the side: the left quad turns about the view
// axis with its bone's rotation keys; the right quad hangs on a cylindrical
// billboard bone that bobs up and down. The model itself is turned by 40
// degrees, which the left quad shows and the billboard does not. Frames at
// three times of the sequence.
TEST_F(ModelGolden, AnimatedModelWithABillboardBone) {
    StoreStream(TEXTURE_ID, 0, golden::CheckerFile(0xFFE0C040, 0xFF4060C0));
    MwModel model = MwSquareModel(2);
    model.textureNames = {Name(TEXTURE_ID)};
    model.geometry.submodels = {Quad({-1.3f, 0, 0}, 0.9f, 0), Quad({1.3f, 0, 0}, 0.6f, 1)};
    const float h = sqrtf(0.5f);
    MwBone turning;
    turning.pivot = {-1.3f, 0, 0};
    turning.rotations = {{0, {0, 0, 0, 1}}, {50000, {0, h, 0, h}}, {100000, {0, 1, 0, 0}}};
    MwBone billboard;
    billboard.pivot = {1.3f, 0, 0};
    billboard.flags = 0x80000000u | 1; // a sibling of the first
    billboard.positions = {{0, {0, 0, 0}}, {50000, {0, 0, -1.0f}}, {100000, {0, 0, 0}}};
    model.skeleton.bones = {turning, billboard};
    model.skeleton.animWord = 1;
    model.skeleton.sequences[0].end = 100000;
    StoreModel(MODEL_ID, model);

    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, {0, 1, 0}, {0, 0, -1});
    const MathVec3 at = {0, 7, 0};
    HModel animated = ModelCreate(Name(MODEL_ID).c_str(), &at);
    m_models.push_back(animated);
    ASSERT_TRUE(ModelIsBuilt(animated));
    const float c = cosf(0.6981317f), s = sinf(0.6981317f);
    ModelSetPosition(animated, at, {s, c, 0}, {0, 0, -1});

    auto frameAt = [&](i32 time) {
        IModelFind(animated)->m_baseSeq = {SEQ_FLAG_FROZEN | SEQ_FLAG_NO_BLEND, time, 0};
        ModelSystemUpdate(0.02f);
        ModelPushView(0, 0, 0, 0, 1, 0);
        CArray<HGrModel> list;
        ModelUpdate(animated, 0.02f, &list, 0);
        const u32 clear = 0xFF203040;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        m_appended = list.m_count;
        GrModelsSetFrustum(list.m_count, list.m_data);
        GrDeviceDrawModels(m_device, list.m_count, list.m_data, 0);
        GrDeviceEndFrame(m_device);
        golden::Image image;
        EXPECT_TRUE(golden::LastFrame(m_window, &image));
        return image;
    };
    // The texture comes on its own time; then the model fades in.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    frameAt(0);
    while (!(m_appended == 1 && IModelGetFadeAlpha(animated) == 255) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        frameAt(0);
    }
    ASSERT_EQ(IModelGetFadeAlpha(animated), 255u);
    EXPECT_TRUE(golden::Match("model_anim_t0", frameAt(0)));
    EXPECT_TRUE(golden::Match("model_anim_t25", frameAt(25000)));
    EXPECT_TRUE(golden::Match("model_anim_t50", frameAt(50000)));
}

} // namespace

} // namespace model_golden_test
