// The views' utilities: the upright-cylinder ray test, angle folding, the
// sequence choice with its variants and fallbacks, and action points of a
// model that has none.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/mdlint.h"
#include "tests/support/model_archive_fixture.h"
#include "vx/agentview/avutil.h"

namespace avutil_test {

constexpr u32 MODEL_ID = 930;

TEST(AvUtil, RayAgainstAnUprightCylinder) {
    struct Row {
        const char *what;
        MathVec3 origin, direction;
        float limit;
        bool hit;
        float distance;
    };
    // The cylinder of radius 10 around (0, 0) from z -80 (top) to 0 (bottom).
    const Row rows[] = {
        {"level through the middle", {-100, 0, -40}, {1, 0, 0}, 1000, true, 90},
        {"level above the top", {-100, 0, -90}, {1, 0, 0}, 1000, false, 0},
        {"level below the bottom", {-100, 0, 10}, {1, 0, 0}, 1000, false, 0},
        {"beside it", {-100, 11, -40}, {1, 0, 0}, 1000, false, 0},
        {"beyond the limit", {-100, 0, -40}, {1, 0, 0}, 80, false, 0},
        {"from inside: the crossing behind counts", {0, 0, -40}, {1, 0, 0}, 1000, true, -10},
        {"straight down onto the axis", {0, 0, -500}, {0, 0, 1}, 1000, false, 0},
        // Entering the side above the top and leaving it below the bottom.
        {"steeply through", {-10.5f, 0, -85}, {0.1950f, 0, 0.9808f}, 1000, true, 2.564f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        float distance = row.limit;
        EXPECT_EQ(AvRayHitCylinder({0, 0}, 10, -80, 0, row.origin, row.direction, &distance), row.hit);
        if (row.hit)
            EXPECT_NEAR(distance, row.distance, 0.01f);
        else
            EXPECT_EQ(distance, row.limit) << "a miss leaves the distance";
    }
}

TEST(AvUtil, AnglesFoldByOneTurn) {
    const float rows[][2] = {{0, 0}, {3.0f, 3.0f}, {3.2f, 3.2f - 6.2831855f}, {-3.2f, -3.2f + 6.2831855f},
                             {-3.0f, -3.0f}};
    for (const auto &row : rows) {
        float angle = row[0];
        AvNormalizeAngle(&angle);
        EXPECT_FLOAT_EQ(angle, row[1]) << row[0];
    }
}

TEST(AvUtil, SequenceFallbacksByAttempt) {
    struct Row {
        u32 key, attempt, expected;
    };
    const Row rows[] = {
        {0x12345678, 0, 0x12345678}, // any key is its own first choice
        {0x12345678, 1, SEQ_KEY_NONE}, {0x337c96c1, 1, 0x3712868a}, {0x337c96c1, 2, SEQ_KEY_NONE},
        {0x34d2901f, 1, 0x337c96c1},   {0x34d2901f, 2, 0x3712868a}, {0x33e47bf0, 1, SEQ_KEY_NONE},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SequenceFallback(row.key, row.attempt), row.expected) << std::hex << row.key << " " << row.attempt;
    EXPECT_DEATH(SequenceFallback(0x337c96c1, 3), "attempt <= SEQ_FALLBACKS");
    // The lettered id of a style: k * 23 + the letter's place + 0xE0000000.
    EXPECT_EQ(AvSequenceLetteredId(0x337c96c1, 'a'), 0x337c96c1u * 23u + 0xE0000000u);
    EXPECT_EQ(AvSequenceLetteredId(0x337c96c1, 'w'), 0x337c96c1u * 23u + 20u + 0xE0000000u);
    EXPECT_EQ(AvSequenceLetteredId(0x337c96c1, 'y'), 0x337c96c1u * 23u + 22u + 0xE0000000u);
}

class AvModelUtil : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
    }
    void TearDown() override {
        HandleReleaseSafe(m_model);
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    HModel m_model = nullptr;
};

TEST_F(AvModelUtil, FindSequenceChoosesAmongVariantsAndTimesEvents) {
    // Ten sequences of ids 1..10, then four variants of id 50 (indexes 10
    // to 13), the second of which has event 1 at 0.25 s.
    MwModel model = MwSquareModel(2);
    model.geometry.materials[0].textures.clear();
    model.skeleton.sequences.clear();
    for (u32 i = 0; i < 10; ++i) {
        MwSequence s;
        s.id = i + 1;
        model.skeleton.sequences.push_back(s);
    }
    for (u32 i = 0; i < 4; ++i) {
        MwSequence s;
        s.id = 50;
        s.end = 50000 + 10000 * (i32)i;
        model.skeleton.sequences.push_back(s);
    }
    model.skeleton.events = {{25000, 1}};
    model.skeleton.sequences[11].firstEvent = 0;
    model.skeleton.sequences[11].endEvent = 1;
    StoreModel(MODEL_ID, model);
    const MathVec3 at = {0, 0, 0};
    m_model = ModelCreate(Name(MODEL_ID).c_str(), &at);
    ASSERT_NE(m_model, nullptr);

    EXPECT_EQ(FindSequence(m_model, 50, 3), 12);
    EXPECT_EQ(FindSequence(m_model, 50, 5), 10) << "variants wrap";
    EXPECT_EQ(FindSequence(m_model, 4, 0), 3) << "a single sequence whatever the variant";
    EXPECT_EQ(FindSequence(m_model, 51, 1), SEQ_INDEX_UNDEFINED);
    const i32 any = FindSequence(m_model, 50, 0);
    EXPECT_TRUE(any >= 10 && any <= 13);

    EXPECT_FLOAT_EQ(SequenceDuration(m_model, 11), 0.6f);
    EXPECT_EQ(SequenceDuration(m_model, SEQ_INDEX_UNDEFINED), 1.0f);
    EXPECT_FLOAT_EQ(SequenceEventTime(m_model, 11, 1), 0.25f);
    EXPECT_TRUE(std::isinf(SequenceEventTime(m_model, 11, 2)));
    EXPECT_TRUE(std::isinf(SequenceEventTime(m_model, SEQ_INDEX_UNDEFINED, 1)));

    // No action point of the kind: false and the origin.
    MathVec3 point = {1, 2, 3};
    EXPECT_FALSE(AvGetActionPoint(m_model, 0x5f19ea9b, &point));
    EXPECT_EQ(point.x, 0.0f);
    EXPECT_EQ(point.y, 0.0f);
    EXPECT_EQ(point.z, 0.0f);
}

} // namespace avutil_test
