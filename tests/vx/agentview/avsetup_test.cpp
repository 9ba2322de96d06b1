// The agent views' module statics: built before main in their order (the
// models know the views' sequence fallbacks before any test runs), torn
// down at exit in the reverse order, and the agent sounds' table asserts
// there when the views were never stopped. These tests run in a process of
// their own, before anything could reset the model system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/model/mdlint.h"
#include "tests/support/model_archive_fixture.h"
#include "vx/agentview/avsetup.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avutil.h"

namespace avsetup_test {

constexpr u32 MODEL_ID = 303001;
// A key whose lettered sequences fall back to this model sequence.
constexpr u32 KEY = 0x337c96c1;
constexpr u32 MODEL_FALLBACK = 0x9f04883f;

TEST(AvSetup, TheUnitsAreBuiltInTheirOrder) {
    const std::vector<std::string> expected = {
        "footprints",    "streaks",          "projectiles and triggers", "ghosts",      "agent sounds",
        "shadows",       "animation sets",   "character views",          "gadget and item views",
        "mannequins",    "map flags",        "view manager",             "utilities", "sequences"};
    std::vector<std::string> built;
    for (u32 i = 0; i < AvSetupUnitCount(); ++i)
        built.push_back(AvSetupUnitName(i));
    EXPECT_EQ(built, expected);
}

class AvSetupModels : public ModelArchiveFixture {};

// Without any call of the test's, a model that lacks a lettered sequence of
// the key plays the key's model fallback instead of its first sequence.
TEST_F(AvSetupModels, TheModelsKnowTheViewsFallbacksFromTheStart) {
    MwModel model = MwSquareModel(2);
    model.geometry.materials[0].textures.clear();
    model.skeleton.sequences.clear();
    for (u32 id : {1u, MODEL_FALLBACK}) {
        MwSequence s;
        s.id = id;
        model.skeleton.sequences.push_back(s);
    }
    StoreModel(MODEL_ID, model);
    const MathVec3 at = {0, 0, 0};
    HModel instance = ModelCreate(Name(MODEL_ID).c_str(), &at);
    ASSERT_NE(instance, nullptr);
    ModelPlaySequenceById(instance, AvSequenceLetteredId(KEY, 'b'), 0);
    u32 index = 0, flags = 0;
    ASSERT_TRUE(IModelGetPlayedSequence(instance, &index, &flags));
    EXPECT_EQ(index, 1u) << "the fallback, not the first sequence";
    HandleRelease(instance);
}

void PrintUnit(const char *unit) {
    std::fprintf(stderr, "[%s]", unit);
}

using AvSetupDeathTest = testing::Test;

// At exit the units are torn down from the last built to the first.
TEST_F(AvSetupDeathTest, ExitTearsTheUnitsDownInReverse) {
    EXPECT_EXIT(
        {
            AvSetupObserveExit(PrintUnit);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "\\[sequences\\]\\[utilities\\]\\[view manager\\]\\[map flags\\]\\[mannequins\\]\\[gadget and item "
        "views\\]\\[character views\\]\\[animation sets\\]\\[shadows\\]\\[agent sounds\\]\\[ghosts\\]"
        "\\[projectiles and triggers\\]\\[streaks\\]\\[footprints\\]");
}

// The agent sounds' table filled by the views' start must have been emptied
// by their stop before the program ends.
TEST_F(AvSetupDeathTest, AnUnstoppedSoundTableAssertsAtExit) {
    EXPECT_DEATH(
        {
            AvSoundInit();
            std::exit(0);
        },
        "!m_table.Head\\(\\)");
    EXPECT_EXIT(
        {
            AvSoundInit();
            AvSoundShutdown();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace avsetup_test
