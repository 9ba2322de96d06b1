// Character shadows on the software device (which offers render targets):
// the shadow quality sizes the pool of detailed shadows, which go to the
// characters nearest the focus; a change of the nearest cross-fades; far
// shadows fade with distance, from the first frame of their overlay; models
// too large for the pool cast blobs; a silhouette that stops growing keeps
// its size for 500 frames.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/map/environment/env.h"
#include "engine/map/map.h"
#include "engine/map/mapoverlay.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"
#include "tests/support/model_archive_fixture.h"
#include "vx/agentview/avshadow.h"

namespace avshadow_test {

constexpr u32 MODEL_FILE = 7200, TEXTURE_FILE = 7201;
// A box whose texture is stored only when the test says.
constexpr u32 LATE_MODEL_FILE = 7202, LATE_TEXTURE_FILE = 7203;

std::vector<uint8_t> GreyPicture() {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
    for (u32 i = 0; i < 16; ++i)
        ((u32 *)bits[0])[i] = 0xFF808080u;
    CArray<u8> data;
    EXPECT_TRUE(GrImageSaveToMemory(&data, u"picture.dds", bits, nullptr, GR_FORMAT_ARGB8888, {4, 4}, 1));
    GrImageFree(bits);
    return std::vector<uint8_t>(data.m_data, data.m_data + data.m_count);
}

// An upright box of 30 x 30 x 70 units standing on its origin (z grows
// downwards); bounds of radius 24 and height 70.
MwModel Box(u32 texture = TEXTURE_FILE) {
    MwModel model = MwSquareModel(2);
    model.textureNames = {ModelArchiveFixture::Name(texture)};
    MwSubmodel &s = model.geometry.submodels[0];
    const float h = 15, top = -70;
    s.positions = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}, {-h, -h, top}, {h, -h, top}, {h, h, top}, {-h, h, top}};
    s.normals.assign(8, {0, 0, -1});
    s.texCoords = {std::vector<std::array<float, 2>>(8, {0, 0})};
    s.indices = {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7, 4, 5, 6, 4, 6, 7};
    model.geometry.materials[0].flags = 0x01;
    model.skeleton.cylinders = {{0, 24, 15, -15}, {1, 24, 70, 0}, {2, 24, 15, -15}};
    return model;
}

class Shadows : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
        D3d9ControlReset();
        WindowControlReset();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 64);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 64);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        StoreStream(TEXTURE_FILE, 0, GreyPicture());
        StoreModel(MODEL_FILE, Box());
        StoreModel(LATE_MODEL_FILE, Box(LATE_TEXTURE_FILE));
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        AvShadowSetQuality(2);
        AvShadowInit();
    }
    void TearDown() override {
        for (HShadow s : m_shadows)
            HandleRelease(s);
        for (HModel m : m_models)
            HandleRelease(m);
        AvShadowShutdown();
        AvShadowSetQuality(2);
        MapDestroy();
        GrDeviceFlush(m_device);
        HandleRelease(m_device);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        D3d9ControlReset();
        WindowControlReset();
        ModelArchiveFixture::TearDown();
    }

    // Waits until the model is built and its textures are in: only then is
    // it drawn, and its silhouette with it. The files are read on the file
    // system's threads and taken in at the end of a device frame.
    bool WaitWhole(HModel model) {
        auto whole = [model] { return ModelIsBuilt(model) && ModelValidateMaterials(IModelFind(model)); };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!whole() && std::chrono::steady_clock::now() < giveUp) {
            ModelSystemUpdate(0);
            GrDeviceEndFrame(m_device);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return whole();
    }
    // A box model at the point, whole unless its file's texture is not
    // stored.
    HModel Model(const MathVec3 &at, float scale = 1, u32 file = MODEL_FILE) {
        HModel model = ModelCreate(Name(file).c_str(), &at);
        EXPECT_NE(model, nullptr);
        if (file == MODEL_FILE) {
            EXPECT_TRUE(WaitWhole(model));
        }
        ModelSetScale(model, scale);
        m_models.push_back(model);
        return model;
    }
    HShadow Shadow(const MathVec3 &at, float scale = 1, bool focus = false, u32 file = MODEL_FILE) {
        HShadow s = AvShadowCreate(Model(at, scale, file), at, focus);
        m_shadows.push_back(s);
        return s;
    }
    // A frame of every shadow at its place, `distance` from the camera.
    void Frame(float seconds, float distance = 100) {
        for (size_t i = 0; i < m_shadows.size(); ++i) {
            bool drawn = false;
            AvShadowUpdate(m_shadows[i], m_models[i], m_places[i], 0, seconds, 1, distance, &drawn);
        }
        AvShadowUpdateTransitions();
    }
    static AvShadowInfo Info(HShadow s) {
        AvShadowInfo info;
        AvShadowGetInfo(s, &info);
        return info;
    }
    // The overlay's colour at the opacity: per channel, that share of 255
    // less the sun's darkening.
    static void ExpectOpacity(HShadow s, float opacity) {
        EnvLightWords light;
        MapGetSunParams(0, &light);
        const u32 c2 = light.lightColor;
        const float luma = 0.212671f * (float)((c2 >> 16) & 0xFF) + 0.71516f * (float)((c2 >> 8) & 0xFF) +
                           0.072169f * (float)(c2 & 0xFF);
        const float darkness = std::fmin(1 - luma * light.lightIntensity / 255 + light.secondIntensity, 0.75f);
        const MapOverlay *overlay = MapOverlayFind(Info(s).overlay);
        ASSERT_NE(overlay, nullptr);
        for (u32 shift : {0u, 8u, 16u}) {
            const float c = (float)((light.secondColor >> shift) & 0xFF);
            EXPECT_EQ((overlay->color >> shift) & 0xFF, (u32)std::round(opacity * (255 - darkness * c))) << shift;
        }
    }
    u32 Detailed() const {
        u32 n = 0;
        for (HShadow s : m_shadows)
            n += Info(s).textureIndex >= 0 ? 1 : 0;
        return n;
    }
    // Reassigns round the origin and plays the cross-fade out.
    void Settle() {
        AvShadowReassign(0);
        for (u32 i = 0; i < 4; ++i)
            Frame(0.125f);
    }

    PropContext *m_prop = nullptr;
    HGrDevice m_device = nullptr;
    std::vector<HModel> m_models;
    std::vector<HShadow> m_shadows;
    std::vector<MathVec3> m_places;
};

// Twenty characters: the quality's groups give detailed shadows to the
// nearest ones only; the same quality again keeps the pool.
TEST_F(Shadows, TheQualitySizesThePoolOfDetailedShadows) {
    for (u32 i = 0; i < 20; ++i) {
        m_places.push_back({1000 - 40.0f * (float)i, 0, 0});
        Shadow(m_places.back());
    }
    struct Case {
        u32 quality, pool, detailed;
    } cases[] = {{2, 1, 1}, {3, 9, 9}, {4, 32, 20}, {0, 0, 0}, {1, 0, 0}, {2, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quality);
        AvShadowSetQuality(c.quality);
        EXPECT_EQ(AvShadowGetPoolCount(), c.pool);
        if (c.pool)
            Settle();
        EXPECT_EQ(Detailed(), c.detailed);
        // The detailed ones are the nearest to the focus (the origin).
        for (u32 i = 0; i < 20; ++i)
            EXPECT_EQ(Info(m_shadows[i]).textureIndex >= 0, i >= 20 - c.detailed) << i;
    }
    const HGrTexture pool = AvShadowGetPoolTexture(0);
    AvShadowSetQuality(2);
    EXPECT_EQ(AvShadowGetPoolTexture(0), pool) << "not rebuilt";
    EXPECT_EQ(Detailed(), 1u);
}

// The nearest character changes: both shadows fade out in 0.25 s, swap the
// detailed texture and fade back in over 0.25 s.
TEST_F(Shadows, ANewNearestCharacterTakesTheTextureThroughACrossFade) {
    m_places = {{100, 0, 0}, {300, 0, 0}};
    const HShadow a = Shadow(m_places[0]), b = Shadow(m_places[1]);
    Settle();
    ASSERT_GE(Info(a).textureIndex, 0);
    ASSERT_EQ(Info(b).textureIndex, -1);

    m_places = {{500, 0, 0}, {50, 0, 0}};
    Frame(0);
    AvShadowReassign(0);
    EXPECT_TRUE(Info(a).inTransition);
    EXPECT_EQ(Info(a).targetGroup, -1);
    EXPECT_EQ(Info(b).targetGroup, 0);
    AvShadowReassign(0); // a second request while one runs changes nothing
    Frame(0.125f);
    EXPECT_FLOAT_EQ(Info(a).transitionAlpha, 0.5f);
    EXPECT_FLOAT_EQ(Info(b).transitionAlpha, 0.5f);
    EXPECT_GE(Info(a).textureIndex, 0) << "still its own until faded out";
    Frame(0.125f);
    EXPECT_EQ(Info(a).textureIndex, -1);
    EXPECT_GE(Info(b).textureIndex, 0);
    for (HShadow s : {a, b}) {
        EXPECT_FLOAT_EQ(Info(s).transitionAlpha, 0.0f);
        EXPECT_FLOAT_EQ(Info(s).transitionRate, -4.0f);
    }
    Frame(0.25f);
    for (HShadow s : {a, b}) {
        EXPECT_FLOAT_EQ(Info(s).transitionAlpha, 1.0f);
        EXPECT_FLOAT_EQ(Info(s).transitionRate, 0.0f);
    }
}

// At 1200 units the shadow shows at (1500 - 1200) / 500 of its strength:
// each channel of the overlay is that share of 255 less the sun's darkening.
TEST_F(Shadows, AFarShadowFadesWithDistance) {
    m_places.push_back({0, 0, 0});
    const HShadow s = Shadow(m_places[0], 1);
    AvShadowSetQuality(0);
    Frame(0, 1200);
    ExpectOpacity(s, 0.6f);
    Frame(0, 900);
    ExpectOpacity(s, 1);
}

// A character whose texture comes late is not drawn, nor is its silhouette:
// its detailed shadow has no overlay until then. The overlay made in the
// frame the texture is in stands where the character does and shows at that
// frame's opacity.
TEST_F(Shadows, ASilhouetteWhoseTextureComesLateShowsAtItsOpacityFromItsFirstFrame) {
    m_places.push_back({200, 100, 0});
    const HShadow s = Shadow(m_places[0], 1, true, LATE_MODEL_FILE);
    ASSERT_GE(Info(s).textureIndex, 0);
    Frame(0, 1200);
    EXPECT_EQ(Info(s).overlay, nullptr) << "nothing drawn yet";

    StoreStream(LATE_TEXTURE_FILE, 0, GreyPicture());
    ASSERT_TRUE(WaitWhole(m_models[0]));
    Frame(0, 1200);
    ASSERT_NE(Info(s).overlay, nullptr);
    const MapOverlay *overlay = MapOverlayFind(Info(s).overlay);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->centre.x, 200.0f);
    EXPECT_EQ(overlay->centre.y, 100.0f);
    ExpectOpacity(s, 0.6f);
}

// The same for a blob made in its frame: a shadow whose model was never drawn
// becomes a blob when the quality drops, and shows at its opacity at once.
TEST_F(Shadows, ABlobMadeInItsFrameShowsAtItsOpacity) {
    m_places.push_back({0, 0, 0});
    const HShadow s = Shadow(m_places[0], 1, true, LATE_MODEL_FILE);
    EXPECT_EQ(Info(s).overlay, nullptr);
    AvShadowSetQuality(0);
    Frame(0, 1200);
    ASSERT_NE(Info(s).overlay, nullptr);
    ExpectOpacity(s, 0.6f);
}

TEST_F(Shadows, AModelTooLargeForThePoolCastsABlob) {
    m_places.push_back({0, 0, 0});
    const HShadow large = Shadow(m_places[0], 150.0f / 24.0f, true);
    EXPECT_FALSE(Info(large).registered);
    EXPECT_EQ(Info(large).textureIndex, -1);
    EXPECT_NE(Info(large).overlay, nullptr);
    m_places.push_back({40, 0, 0});
    const HShadow small = Shadow(m_places[1]);
    EXPECT_TRUE(Info(small).registered);
    EXPECT_GE(Info(small).textureIndex, 0) << "the pool's texture was left for it";
}

// A silhouette that shrinks keeps its size for 500 frames, then takes the
// largest size seen meanwhile.
TEST_F(Shadows, AShrinkingSilhouetteKeepsItsSizeFor500Frames) {
    m_places.push_back({0, 0, 0});
    const HShadow s = Shadow(m_places[0], 1, true);
    ASSERT_GE(Info(s).textureIndex, 0);
    const float size = Info(s).size, height = Info(s).height;
    EXPECT_GT(size, 10.0f);
    EXPECT_GT(height, 70.0f);
    ModelSetScale(m_models[0], 0.5f);
    for (u32 i = 0; i < 499; ++i)
        Frame(0);
    EXPECT_EQ(Info(s).size, size);
    EXPECT_EQ(Info(s).height, height);
    Frame(0);
    EXPECT_LT(Info(s).size, size - 10);
    EXPECT_LT(Info(s).height, height / 2 + 10);
    EXPECT_GT(Info(s).height, 0.0f);
}

} // namespace avshadow_test
