// Finding a model's sequence records by id and asking for one to be played.
#include <gtest/gtest.h>

#include <vector>

#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "tests/support/model_archive_fixture.h"

namespace {

// Create records every handle in m_models, so a test never releases its models itself; TearDown
// does it while the archive and model system are still up.
class ModelSequences : public ModelArchiveFixture {
protected:
    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
    }
    void TearDown() override {
        // The handles go first, since the reset and the archive teardown below remove what the
        // models were built on.
        for (HModel model : m_models)
            HandleRelease(model);
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }
    // A square whose skeleton has sequences of these ids, in this order
    // (the writer keeps them as given; the loader wants them sorted).
    HModel Create(u32 id, const std::vector<u32> &ids) {
        MwModel m = MwSquareModel(2);
        m.geometry.materials[0].textures.clear();
        // The writer's square brings a sequence of its own; clearing it makes indices follow ids
        // exactly, and an empty list gives a model with no sequences.
        m.skeleton.sequences.clear();
        for (u32 seqId : ids) {
            MwSequence seq;
            seq.id = seqId;
            m.skeleton.sequences.push_back(seq);
        }
        StoreModel(id, m);
        const MathVec3 at = {0, 0, 0};
        HModel model = ModelCreateEx(Name(id).c_str(), &at, 0, nullptr);
        EXPECT_NE(model, nullptr);
        m_models.push_back(model);
        return model;
    }
    std::vector<HModel> m_models;
};

TEST_F(ModelSequences, FindGivesTheRangeOrTheInsertionIndex) {
    const HModel model = Create(700, {5, 9, 9, 9, 0x80000000u, 0xFFFFFFF0u});
    // An id that is absent gives count 0 and the index where it would be inserted: 7 falls after
    // the 5, so 1; 10 falls after the three 9s, so 4; 0xFFFFFFFF is past all six, so 6.
    struct Case {
        u32 id, count, first;
    } cases[] = {
        {5, 1, 0}, {9, 3, 1}, {0x80000000u, 1, 4}, {0xFFFFFFF0u, 1, 5}, // ids compare as unsigned
        {1, 0, 0}, {7, 0, 1}, {10, 0, 4}, {0xFFFFFFFFu, 0, 6},
    };
    for (const Case &c : cases) {
        // 99 is no expected result, so an output left unwritten fails the check.
        u32 count = 99, first = 99;
        ModelFindSequences(model, c.id, &count, &first);
        EXPECT_EQ(count, c.count) << c.id;
        EXPECT_EQ(first, c.first) << c.id;
    }
    u32 n = 0;
    EXPECT_DEATH(ModelFindSequences(model, 5, nullptr, &n), "seqCount");
    EXPECT_DEATH(ModelFindSequences(model, 5, &n, nullptr), "seqStartIndex");
}

TEST_F(ModelSequences, PlayTakesAnIndexBelowTheCount) {
    const HModel model = Create(701, {3, 4});
    u32 index = 0, flags = 0;
    EXPECT_FALSE(IModelGetPlayedSequence(model, &index, &flags));
    ModelPlaySequence(model, 1, 18);
    EXPECT_TRUE(IModelGetPlayedSequence(model, &index, &flags));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(flags, 18u);
    // With two sequences, index 2 is the first one out of range.
    EXPECT_DEATH(ModelPlaySequence(model, 2, 16), "seqIndex < m_skel->m_seqCount");
    // Without sequences nothing is played and nothing asserts.
    const HModel bare = Create(702, {});
    ModelPlaySequence(bare, 5, 16);
    EXPECT_FALSE(IModelGetPlayedSequence(bare, &index, &flags));
    // Starting from 9 shows that both outputs are written as 0 even when there is nothing to
    // search.
    u32 count = 9, first = 9;
    ModelFindSequences(bare, 3, &count, &first);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(first, 0u);
}

TEST_F(ModelSequences, EffectsLevelIsKeptUntilReset) {
    EXPECT_EQ(ModelGetEffectsLevel(), 0u);
    ModelSetEffectsLevel(3);
    EXPECT_EQ(ModelGetEffectsLevel(), 3u);
    // This also leaves level 0 for later tests in the same process.
    IModelResetSwitches();
    EXPECT_EQ(ModelGetEffectsLevel(), 0u);
}

} // namespace
