/*
 * Checks how a model's transforms are combined: the compiled program, the averaged matrices, the
 * moved bounds and the recovery from a damaged program. Building gives each vertex group a slot
 * and writes instructions in four sections, for groups of four, three and two transforms and for
 * plain copies, each closed by an end word. World transforms are stored through a map into those
 * slots, and evaluation then averages in place and moves the group and submodel bounds. Storing
 * has to mark the combiner dirty, because evaluating a clean one without dynasets is an assertion
 * failure.
 */
#include "engine/gr/grcombine.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/gr_model_fixture.h"

namespace grcombine_test {

namespace {

// Short name for the tables below. In the log this word prints as ffffffff.
constexpr u32 E = GR_COMBINE_END;

// Submodels over geosets only: the combiner reads nothing else.
class Combined {
public:
    // Builds the program at once, so a test can read it or store transforms straight away. The
    // submodels refer to geosets owned by the test's GrModelObjects, which is declared first and
    // so destroyed after this object.
    explicit Combined(const std::vector<HGrGeoset> &geosets) : m_submodels(geosets.size()) {
        for (size_t i = 0; i < geosets.size(); ++i) {
            m_submodels[i].geoset = IGrGeosetFromHandle(geosets[i]);
            m_submodels[i].index = (u32)i;
        }
        IGrCombinerBuild(&m_combiner, Count(), m_submodels.data());
    }
    ~Combined() { IGrCombinerFree(&m_combiner); }

    u32 Count() const { return (u32)m_submodels.size(); }
    std::vector<u32> Instructions() const {
        return std::vector<u32>(m_combiner.m_instructions.begin(), m_combiner.m_instructions.end());
    }
    std::vector<u32> WorldToCombined() const {
        return std::vector<u32>(m_combiner.m_worldToCombined.begin(), m_combiner.m_worldToCombined.end());
    }
    // Stores world transform t as the model does.
    void SetWorld(u32 t, const GrMatrix &m) {
        // A world transform's slot is seldom its own index, so writes go through the map. Several
        // transforms of a group land in different slots, and the program averages them from there.
        m_combiner.m_transforms[m_combiner.m_worldToCombined[t]] = m;
        m_combiner.m_combinedDirty = 1;
    }
    // The tag has no part in the result and is printed as the model in the log line for a bad
    // instruction.
    void Evaluate(u32 tag = 0) { IGrCombinerEvaluate(&m_combiner, Count(), m_submodels.data(), tag); }

    GrCombiner m_combiner;
    std::vector<GrSubmodel> m_submodels;
};

// Sets no flags for rotation or scale. Tests that need them set them by hand, since the combiner
// goes by the flags.
GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixSetIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

// An instruction is a destination slot followed by its source slots. In {E, E, 0, 0, 1, E, E} the
// sections for four and three are empty, slot 0 becomes the average of slots 0 and 1, and there
// are no copies.
struct ProgramCase {
    const char *what;
    std::vector<std::vector<std::vector<u32>>> submodels; // per submodel, per group, its transforms
    std::vector<u32> instructions;
    std::vector<u32> worldToCombined;
    u32 slots; // combined transforms
};

TEST(GrCombiner, CompilesPlacementsIntoSlotsAndInstructions) {
    // A destination may also be one of its own sources, so order matters. In the last case slot 0
    // takes the average of slots 0, 1 and 2 before slot 1 is overwritten with that of 1 and 2. The
    // other way round, the first group would read an average in place of transform 1.
    const std::vector<ProgramCase> cases = {
        {"rigid submodel: only the section ends", {{{0}}}, {E, E, E, E}, {0}, 1},
        {"a group of transforms 3 and 5: 3 keeps the group slot, 5 takes the first extra slot, the rest follow",
         {{{3, 5}}},
         {E, E, 0, 0, 1, E, E},
         {5, 4, 3, 0, 2, 1},
         6},
        {"two groups of one transform: the higher one is direct, the lower copies it",
         {{{0}, {0}}},
         {E, E, E, 0, 1, E},
         {1},
         2},
        {"a four-transform group over the slots of direct placements and one extra slot",
         {{{0, 1, 2, 3}, {1}}, {{0}}},
         {0, 2, 1, 0, 3, E, E, E, E},
         {2, 1, 0, 3},
         4},
        {"three- and two-transform groups share transform 1",
         {{{0, 1, 2}, {1, 2}}},
         {E, 0, 0, 1, 2, E, 1, 1, 2, E, E},
         {0, 1, 2},
         3},
    };
    GrModelObjects objects;
    for (const ProgramCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HGrGeoset> geosets;
        for (const auto &groups : c.submodels)
            geosets.push_back(objects.Grouped(groups));
        Combined combined(geosets);
        EXPECT_EQ(combined.Instructions(), c.instructions);
        EXPECT_EQ(combined.WorldToCombined(), c.worldToCombined);
        EXPECT_EQ(combined.m_combiner.m_transforms.Count(), c.slots);
        EXPECT_EQ(combined.m_combiner.m_combinedDirty, 1u);
    }
}

TEST(GrCombiner, AveragesTheTransformsOfEachGroupAndMovesItsBounds) {
    GrModelObjects objects;
    // Group 0 by transforms 0 to 3, group 1 by 1 alone; a second submodel by 0.
    Combined combined({objects.Grouped({{0, 1, 2, 3}, {1}}), objects.Grouped({{0}}, {0, 0, 5})});
    // The matrix is an identity that merely carries the rotation flag, so it leaves the averaged
    // elements easy to work out and shows whether the flag reaches the result.
    GrMatrix rotated = Translation(0, 0, 0);
    rotated.flags = GR_MATRIX_ROTATION;
    combined.SetWorld(0, Translation(4, 0, 0));
    combined.SetWorld(1, Translation(0, 8, 0));
    combined.SetWorld(2, Translation(0, 0, 12));
    combined.SetWorld(3, rotated);
    combined.Evaluate();
    EXPECT_EQ(combined.m_combiner.m_combinedDirty, 0u);

    // Slot 0 held transform 2 until the evaluation and now holds the group's average: 4 / 4, 8 / 4
    // and 12 / 4. A second evaluation would therefore need the world transforms stored again.
    const GrMatrix &g0 = combined.m_combiner.m_transforms[0];
    EXPECT_FLOAT_EQ(g0.m[0][3], 1.0f);
    EXPECT_FLOAT_EQ(g0.m[1][3], 2.0f);
    EXPECT_FLOAT_EQ(g0.m[2][3], 3.0f);
    EXPECT_FLOAT_EQ(g0.m[0][0], 1.0f);
    EXPECT_EQ(g0.flags, (u32)GR_MATRIX_ROTATION);
    EXPECT_FLOAT_EQ(combined.m_combiner.m_transforms[1].m[1][3], 8.0f);

    // Group spheres follow their transforms.
    const GrSphere &s1 = combined.m_combiner.m_combinedTransformedBound[1];
    const GrBound &b1 = combined.m_combiner.m_combinedBound[1];
    EXPECT_FLOAT_EQ(s1.x, b1.m_center.x);
    EXPECT_FLOAT_EQ(s1.y, b1.m_center.y + 8.0f);
    EXPECT_FLOAT_EQ(s1.radius, b1.m_sphereRadius);

    // One group moved only by translation keeps its box; two groups merge.
    const GrBound &rigid = combined.m_submodels[1].worldBound;
    // Bounds are numbered by group across the submodels. The first submodel has groups 0 and 1, so
    // index 2 is the second one's only group, which follows transform 0 by 4 along x.
    const GrBound &own = combined.m_combiner.m_combinedBound[2];
    EXPECT_FLOAT_EQ(rigid.m_center.x, own.m_center.x + 4.0f);
    EXPECT_FLOAT_EQ(rigid.m_center.z, own.m_center.z);
    EXPECT_FLOAT_EQ(rigid.m_boxExtent.x, own.m_boxExtent.x);
    EXPECT_FLOAT_EQ(rigid.m_boxExtent.y, own.m_boxExtent.y);
    const GrBound &merged = combined.m_submodels[0].worldBound;
    EXPECT_GT(merged.m_sphereRadius, b1.m_sphereRadius);
    EXPECT_GT(merged.m_center.x, 1.0f);
}

TEST(GrCombiner, ScaledGroupsScaleTheirSpheres) {
    GrModelObjects objects;
    Combined combined({objects.Grouped({{0}})});
    GrMatrix m = Translation(0, 0, 0);
    for (u32 r = 0; r < 3; ++r)
        m.m[r][r] = 3.0f;
    // Writing the diagonal doesn't set the flag, and it is the flag that marks the matrix as
    // scaled.
    m.flags = GR_MATRIX_SCALE;
    combined.SetWorld(0, m);
    combined.Evaluate();
    const GrBound &b = combined.m_combiner.m_combinedBound[0];
    const GrSphere &s = combined.m_combiner.m_combinedTransformedBound[0];
    EXPECT_FLOAT_EQ(s.x, 3.0f * b.m_center.x);
    // The scale is read with the fast square root.
    EXPECT_NEAR(s.radius, 3.0f * b.m_sphereRadius, 0.01f * s.radius);
    // A scaled single group takes the bound of its sphere, not its box.
    const GrBound &world = combined.m_submodels[0].worldBound;
    EXPECT_FLOAT_EQ(world.m_center.x, s.x);
    EXPECT_FLOAT_EQ(world.m_center.y, s.y);
    EXPECT_GE(world.m_sphereRadius, s.radius);
    // The box around a sphere reaches one radius along each axis, so the extent equals the radius,
    // whatever shape the group's own box had.
    EXPECT_FLOAT_EQ(world.m_boxExtent.x, s.radius);
}

TEST(GrCombiner, SavedWorldTransformsSurviveARebuild) {
    GrModelObjects objects;
    Combined combined({objects.Grouped({{0}, {1}})});
    combined.SetWorld(0, Translation(1, 0, 0));
    combined.SetWorld(1, Translation(2, 0, 0));
    CArray<GrMatrix> saved(4);
    // Saving must come before the build, which resets the slots to no translation, as the check
    // after it shows. Restoring comes last and puts the values back.
    IGrCombinerSaveWorld(&combined.m_combiner, &saved);
    ASSERT_EQ(saved.Count(), 2u);
    IGrCombinerBuild(&combined.m_combiner, combined.Count(), combined.m_submodels.data());
    EXPECT_FLOAT_EQ(combined.m_combiner.m_transforms[1].m[0][3], 0.0f);
    // Building leaves the flag set, so it is cleared by hand to show that restoring sets it again.
    combined.m_combiner.m_combinedDirty = 0;
    IGrCombinerRestoreWorld(&combined.m_combiner, saved.Count(), saved.m_data);
    EXPECT_EQ(combined.m_combiner.m_combinedDirty, 1u);
    EXPECT_FLOAT_EQ(combined.m_combiner.m_transforms[0].m[0][3], 1.0f);
    EXPECT_FLOAT_EQ(combined.m_combiner.m_transforms[1].m[0][3], 2.0f);
}

TEST(GrCombiner, AnInstructionOutOfRangeIsLoggedAndTheProgramRebuilt) {
    GrModelObjects objects;
    // Four groups of two transforms: five slots, a program of 16 words.
    Combined combined({objects.Grouped({{0, 1}, {1, 2}, {2, 3}, {3, 0}})});
    const std::vector<u32> good = combined.Instructions();
    // Four groups at three words each, a destination and two sources, plus the four section ends.
    ASSERT_EQ(good.size(), 16u);
    ASSERT_EQ(combined.m_combiner.m_transforms.Count(), 5u);

    struct Case {
        const char *what;
        std::vector<u32> program;
        u32 position;
        const char *line;
    };
    // With five slots, 99 (hex 63) and 7 are both out of range. In the short program the bad word
    // is a source at index 3, yet the position logged is 2, where its instruction starts. A long
    // program is printed from that position on, a short one in full.
    const std::vector<Case> cases = {
        {"20 words, bad destination at 18: the words from 18 on",
         {E, E, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0, 1, E, 99, E},
         18,
         "GrCombiner: Instructions: 00000063 ffffffff "},
        {"a short list: every word",
         {E, E, 0, 7, 1, E},
         2,
         "GrCombiner: All instructions: ffffffff ffffffff 00000000 00000007 00000001 ffffffff "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the program alone and leaves the five slots as they are, so it is the
        // instructions that disagree with them.
        ArraySetCountExact(combined.m_combiner.m_instructions, (u32)c.program.size());
        for (u32 i = 0; i < c.program.size(); ++i)
            combined.m_combiner.m_instructions[i] = c.program[i];
        combined.m_combiner.m_combinedDirty = 1;
        GrLogCapture log;
        combined.Evaluate(0xAB);
        const std::vector<std::u16string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 2u);
        char first[128];
        snprintf(first, sizeof(first), "GrCombiner: Invalid combine instruction at %u of %u for model 0xab",
                 c.position, (u32)c.program.size());
        EXPECT_EQ(lines[0], GrU16(first));
        EXPECT_EQ(lines[1], GrU16(c.line));
        // Rebuilt, dirty again, and the next evaluation runs clean.
        EXPECT_EQ(combined.Instructions(), good);
        EXPECT_EQ(combined.m_combiner.m_combinedDirty, 1u);
        // A second capture, so that the two lines already logged don't count against the clean
        // run.
        GrLogCapture quiet;
        combined.Evaluate();
        EXPECT_TRUE(quiet.Lines().empty());
    }
}

TEST(GrCombinerDeathTest, ContractBreaches) {
    GrModelObjects objects;
    HGrGeoset geoset = objects.Grouped({{0}});
    // The flag is cleared by hand and this model has no dynasets, so neither half of the asserted
    // condition holds. The pattern is a regular expression, hence the escaped bars and brackets.
    // The object is built inside the statement, so it lives in the child process that dies.
    EXPECT_DEATH(
        {
            Combined combined({geoset});
            combined.m_combiner.m_combinedDirty = 0;
            combined.Evaluate();
        },
        "m_combinedDirty \\|\\| m_dynasetToBound.Count\\(\\)");
}

} // namespace

} // namespace grcombine_test
