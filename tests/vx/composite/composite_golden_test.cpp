// Three dressed characters of the asset pack's composite set, side by side
// on flat ground, drawn on the software device and compared with a reviewed
// picture: a race 0 man in leggings and boots with his guild's tabard, a
// race 1 woman in armour with dyed gloves, and a race 0 woman in a helmet
// and armour.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapwater.h"
#include "engine/model/mdlint.h"
#include "tests/platform/d3d9/conformance/golden_device.h"
#include "tests/support/assetpack_cache.h"
#include "tests/support/model_archive_fixture.h"
#include "tools/assetpack/assets_composite.h"
#include "vx/char/chardata.h"
#include "vx/guild/guildcli.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositetexture.h"
#include "vx/const/const.h"

namespace composite_golden_test {

using namespace assetpack;

constexpr u32 W = 240, H = 160;

u32 Look(u32 race, u32 sex, u32 profession, u32 face) {
    return CharDataAppearancePack(0, face) | CharDataAppearancePack(3, profession) |
           CharDataAppearancePack(4, race) | CharDataAppearancePack(6, sex);
}

class CompositeGolden : public ModelArchiveFixture {
protected:
    void SetUp() override {
        // The pack's archive, packed once per program, is copied to where the
        // fixture opens its archive.
        const bool copied = assetpack_cache::CopyArchive(m_dir.Host("Vx.dat"));
        ModelArchiveFixture::SetUp();
        ASSERT_TRUE(copied);
        MapWaterResetWaves();
        IModelResetForTests();
        golden::BeginRecording();
        m_prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_prop);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(W, H, &m_device, &m_window));
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        CompositeInit();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        for (HComposite composite : m_composites)
            HandleRelease(composite);
        CompositeReleaseAll();
        CompositeDataClear();
        MapDestroy();
        golden::CloseDevice(&m_device);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        IModelResetForTests();
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
        golden::EndRecording();
        ModelArchiveFixture::TearDown();
    }

    // A player composite at x, facing the camera.
    HComposite Character(u32 appearance, float x) {
        HModel model = nullptr;
        const MathVec3 at = {x, 0, 0};
        HComposite composite = CompositePlayerCreate(0, COMPOSITE_RESOLUTION_FULL, appearance, at, &model, nullptr);
        ModelSetPosition(model, at, {0, -1, 0}, {0, 0, -1});
        m_models.push_back(model);
        m_composites.push_back(composite);
        return composite;
    }

    golden::Image Frame(float seconds) {
        const MathVec3 target = {0, 0, -40}, eye = {0, -190, -70}, up = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 40000.0f, (float)W / (float)H,
                               GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        CompositeUpdatePending();
        ModelSystemUpdate(seconds);
        MathVec3 direction;
        MapUpdate(0, eye, target, up, &direction);
        ModelPushView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
        CArray<HGrModel> models;
        u32 clear = 0, colour = 0;
        MapRenderDraw(0, &models, nullptr, &clear, &colour);
        const u32 first = models.Count();
        for (HModel model : m_models)
            ModelUpdate(model, seconds, &models, 0);
        GrModelsSetFrustum(models.Count() - first, models.m_data + first);
        m_drawn = models.Count() - first;
        const u32 background = 0xFF203040;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &background);
        GrDeviceDrawModels(m_device, models.Count(), models.m_data, 0);
        GrDeviceEndFrame(m_device);
        golden::Image image;
        golden::LastFrame(m_window, &image);
        return image;
    }
    // Frames until every texture is in, the models have their parts'
    // geometry, have faded in and are drawn, and the still picture holds: the figures at one moment of their first
    // sequence and the water at one phase, so the picture does not depend
    // on how many frames the loading took, and two stills alike show that
    // nothing arrived between them.
    golden::Image Settled() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        golden::Image last, still;
        for (u32 frames = 0; std::chrono::steady_clock::now() < giveUp; ++frames) {
            Frame(0.05f);
            bool ready = ICompositeGetPendingCount() == 0;
            for (HModel model : m_models)
                ready = ready && ModelIsBuilt(model) && IModelFind(model)->m_geom->m_geoCount &&
                        IModelGetFadeAlpha(model) == 255;
            if (frames > 10 && ready) {
                still = Still();
                if (m_drawn == m_models.size() && still.argb == last.argb)
                    break;
                last = still;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return still;
    }
    golden::Image Still() {
        for (HModel model : m_models)
            ModelPlaySequence(model, 0, SEQ_FLAG_NO_BLEND);
        MapWaterResetWaves();
        Frame(0.5f);
        return Frame(0);
    }

    PropContext *m_prop = nullptr;
    // The figures' models drawn in the last frame.
    u32 m_drawn = 0;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    std::vector<HModel> m_models;
    std::vector<HComposite> m_composites;
};

TEST_F(CompositeGolden, ThreeDressedCharactersOfTwoRacesAndBothSexes) {
    const u32 p1 = CompositeSetItemId(1), p3 = CompositeSetItemId(3);
    // A race 0 man in leggings and boots with his guild's tabard.
    const HComposite man = Character(Look(0, 0, 1, 0), -60);
    CompositeSetItem(man, p1 + COMPOSITE_SET_LEGGINGS, 0, 0);
    CompositeSetItem(man, p1 + COMPOSITE_SET_BOOTS, 0, 0);
    const GuildEmblem tabard = {{0x12, 0x34, 0x56}, 1, 2, 3, 4};
    CompositeSetTabard(man, &tabard, 0);
    // A race 1 woman in armour with gloves dyed through their mask.
    const HComposite woman = Character(Look(1, 1, 3, 1), 0);
    CompositeSetItem(woman, p3 + COMPOSITE_SET_DYED_GLOVES, ConstItemColorFromIndex(3), 1);
    CompositeSetItem(woman, p3 + COMPOSITE_SET_ARMOUR, 0, 0);
    // A race 0 woman in a helmet and armour.
    const HComposite third = Character(Look(0, 1, 1, 1), 60);
    CompositeSetItem(third, p1 + COMPOSITE_SET_HELMET, 0, 0);
    CompositeSetItem(third, p1 + COMPOSITE_SET_ARMOUR, 0, 0);

    const golden::Image picture = Settled();
    for (HModel model : m_models)
        EXPECT_TRUE(ModelIsBuilt(model));
    EXPECT_EQ(ICompositeGetPendingCount(), 0u);
    EXPECT_EQ(LogCount(u"Composite"), 0u) << "every part and texture found";
    EXPECT_TRUE(golden::Match("composite_dressed_characters", picture));
}

} // namespace composite_golden_test
