// A composited character drawn two ways on the software device: its five
// part files combined on its skeleton into one model, and the same parts
// drawn as models of their own in the same place. The two frames must be
// equal, and the combined one matches a reviewed golden frame.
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

namespace {

constexpr u32 TEXTURE_A = 900, TEXTURE_B = 901, SKELETON_ID = 910;

using ModelCombineGolden = ModelGoldenFixture;

// The character's bones: root; spine; head and arms on the spine; legs
// on the root; a tail nobody uses.
std::vector<MwCompositeBone> Bones() {
    return {{0, {}}, {1, {0, 2, 0}}, {2, {0, 16, 0}}, {2, {-8, 14, 0}}, {2, {8, 14, 0}}, {1, {0, 0, 0}}, {1, {0, -2, 0}}};
}

TEST_F(ModelCombineGolden, CombinedCharacterEqualsItsPartsDrawnTogether) {
    constexpr u32 SIGNATURE = 0x5157, VIS = 0x77;
    StoreStream(TEXTURE_A, 0, golden::CheckerFile(0xFFE0C040, 0xFF4060C0));
    StoreStream(TEXTURE_B, 0, golden::CheckerFile(0xFF40C060, 0xFFC04040));
    const MwModel skeleton = MwCompositeSkeleton(Bones(), SIGNATURE, VIS);
    StoreModel(SKELETON_ID, skeleton);
    const MwCompositePartDesc parts[5] = {
        {-8, 0, 8, 16, 2, 1, 1, 2, 0, false, false},   {-8, 16, 8, 24, 2, 2, 2, 0, 1, false, false},
        {-16, 4, -8, 14, 1, 3, 0, 0, 0, false, false}, {8, 4, 16, 14, 1, 4, 0, 0, 0, false, false},
        {-8, -16, 8, 0, 2, 5, 0, 1, 0, false, false},
    };
    // Each part file also carries a plain skeleton with the same bones, one
    // world transform each, so that it can be drawn on its own.
    std::vector<std::u16string> names;
    for (u32 i = 0; i < 5; ++i) {
        MwModel part = MwCompositePart(parts[i], SIGNATURE, VIS, {Name(TEXTURE_A), Name(TEXTURE_B)});
        part.skeleton = skeleton.skeleton;
        part.skeleton.present = true;
        part.skeleton.flags = 0;
        for (MwBone &bone : part.skeleton.bones)
            bone.flags = 0;
        StoreModel(920 + i, part);
        names.push_back(Name(920 + i));
    }
    const MathVec3 at = {0, -4, 40};
    auto show = [&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        auto shown = [&] {
            for (HModel model : m_models)
                if (IModelGetFadeAlpha(model) != 255)
                    return false;
            return m_appended == m_models.size();
        };
        golden::Image frame = Frame();
        while (!shown() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame = Frame();
        }
        EXPECT_TRUE(shown());
        return frame;
    };

    for (const std::u16string &name : names) {
        m_models.push_back(ModelCreate(name.c_str(), &at));
        ASSERT_TRUE(ModelIsBuilt(m_models.back()));
    }
    const golden::Image separate = show();
    for (HModel model : m_models)
        HandleRelease(model);
    m_models.clear();

    m_models.push_back(ModelCreateFromSkeleton(Name(SKELETON_ID).c_str(), &at, 0, nullptr));
    std::vector<const char16_t *> list;
    for (const std::u16string &name : names)
        list.push_back(name.c_str());
    u32 words[5];
    ModelSetGeometry(m_models[0], 5, list.data(), words);
    ASSERT_TRUE(ModelIsBuilt(m_models[0]));
    EXPECT_EQ(IModelFind(m_models[0])->m_geom->m_geoCount, 2u);
    const golden::Image combined = show();
    ASSERT_EQ(combined.argb.size(), separate.argb.size());
    u32 differ = 0, drawn = 0;
    for (size_t i = 0; i < combined.argb.size(); ++i) {
        differ += combined.argb[i] != separate.argb[i];
        drawn += combined.argb[i] != 0xFF203040;
    }
    EXPECT_EQ(differ, 0u) << "the combined model draws what its parts draw";
    EXPECT_GT(drawn, 200u) << "the character fills part of the frame";
    EXPECT_TRUE(golden::Match("model_combined_character", combined));
}

} // namespace
