#include "engine/gr/grstage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The words the planner writes, per record; the terminator has alphaOp 24.
struct Planned {
    i32 colorOp;
    i32 alphaOp;
    i32 texLayer;
    u32 texFlags;
    bool operator==(const Planned &o) const {
        return colorOp == o.colorOp && alphaOp == o.alphaOp && texLayer == o.texLayer && texFlags == o.texFlags;
    }
};

std::ostream &operator<<(std::ostream &os, const Planned &p) {
    return os << "{" << p.colorOp << ", " << p.alphaOp << ", layer " << p.texLayer << ", 0x" << std::hex
              << p.texFlags << std::dec << "}";
}

using Pass = std::vector<Planned>;

Planned Stage(i32 colorOp, i32 alphaOp, i32 texLayer, u32 texFlags = 0) {
    return {colorOp, alphaOp, texLayer, texFlags};
}
Planned End(i32 bufferOp, u32 texFlags = 0) {
    return {bufferOp, (i32)GR_TEXOPS, -1, texFlags};
}

// Asks for the passes one after the other as the back end does: each pass
// with `capacity` records, the earlier ones with the counts they got. Every
// pass asked for passes the planning test first.
std::vector<Pass> PlanAll(const std::vector<u32> &ops, const std::vector<u32> &flags, u32 capacity) {
    std::vector<Pass> passes;
    u32 stageCount[16];
    for (u32 pass = 0; pass < 16; ++pass) {
        stageCount[pass] = capacity;
        std::vector<DdiStageRecord> records(capacity + 2);
        for (DdiStageRecord &r : records)
            r = DdiStageRecord{0xEEEEEEEE, 99, 99, 0xEEEEEEEE, 99, 99, 99, 99, 99};
        bool last = false;
        EXPECT_TRUE(IGrStageCanPlanLayers((u32)ops.size(), ops.data(), flags.empty() ? nullptr : flags.data(), pass,
                                          stageCount))
            << "pass " << pass;
        IGrStagePlanPass((u32)ops.size(), ops.data(), flags.empty() ? nullptr : flags.data(), pass, stageCount,
                         records.data(), &last);
        EXPECT_LE(stageCount[pass], capacity);
        for (u32 i = stageCount[pass]; i < records.size(); ++i)
            EXPECT_EQ(records[i].colorOp, 99) << "record " << i << " written beyond the count";
        Pass out;
        for (u32 i = 0; i < stageCount[pass]; ++i) {
            out.push_back({records[i].colorOp, records[i].alphaOp, records[i].texLayer, records[i].texFlags});
            EXPECT_EQ(records[i].pixelProgram, -1);
        }
        passes.push_back(out);
        if (last)
            return passes;
    }
    ADD_FAILURE() << "no last pass";
    return passes;
}

TEST(GrStagePlan, Examples) {
    struct Case {
        const char *name;
        std::vector<u32> ops;
        std::vector<u32> flags;
        u32 capacity;
        std::vector<Pass> passes;
    };
    const u32 NEW = GR_TEXFLAG_NEW_PASS;
    const Case cases[] = {
        {"one load", {0}, {}, 4, {{Stage(0, 16, 0), End(0)}}},
        {"load and two modulates", {0, 13, 13}, {}, 4, {{Stage(0, 16, 0), Stage(13, 16, 1), Stage(13, 16, 2), End(0)}}},
        {"the third layer spills into a modulating pass",
         {0, 13, 13},
         {},
         3,
         {{Stage(0, 16, 0), Stage(13, 16, 1), End(0)}, {Stage(0, 16, 2), End(13)}}},
        {"a blend first takes its alpha", {7, 3}, {}, 4, {{Stage(0, 0, 0), End(7)}, {Stage(0, 16, 1), End(3)}}},
        {"untrimmed layers below a load",
         {13, 0, 3},
         {},
         4,
         {{Stage(0, 16, 0), End(13)}, {Stage(0, 16, 1), Stage(3, 16, 2), End(0)}}},
        {"a new-pass layer",
         {0, 13},
         {0, NEW},
         4,
         {{Stage(0, 16, 0), End(0)}, {Stage(0, 16, 1, NEW), End(13, NEW)}}},
        {"one stage per pass",
         {3, 3, 3},
         {},
         2,
         {{Stage(0, 16, 0), End(3)}, {Stage(0, 16, 1), End(3)}, {Stage(0, 16, 2), End(3)}}},
        // The argument of a load layer is combined in its own stage.
        {"modulate by the vertex colour", {0}, {0x22}, 4, {{Stage(13, 16, 0, 0x22), End(0)}}},
        // An argument of the group's own op merges: its layer goes first.
        {"added constant colour", {3, 3}, {0, 0x9}, 4, {{Stage(3, 16, 1, 0x9), Stage(3, 16, 0), End(3)}}},
        // A blended layer with an argument goes first; the load below it is
        // then blended in by the reversed op.
        {"argument of a blend over a load", {0, 7}, {0, 0x22}, 4, {{Stage(13, 13, 1, 0x22), Stage(22, 16, 0), End(0)}}},
        // 0x80000 reaches the later stages and the terminator.
        {"carried pass bit",
         {0, 13},
         {GR_TEXFLAG_PASS_CARRY, 0},
         4,
         {{Stage(0, 16, 0, GR_TEXFLAG_PASS_CARRY), Stage(13, 16, 1, GR_TEXFLAG_PASS_CARRY),
           End(0, GR_TEXFLAG_PASS_CARRY)}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlanAll(c.ops, c.flags, c.capacity), c.passes) << c.name;
}

TEST(GrStagePlan, PassBeyondTheLastHasNoRecords) {
    const u32 ops[1] = {0};
    u32 stageCount[2] = {4, 4};
    DdiStageRecord records[4];
    bool last = false;
    IGrStagePlanPass(1, ops, nullptr, 1, stageCount, records, &last);
    EXPECT_EQ(stageCount[1], 0u);
    EXPECT_TRUE(last);
}

// Every layer list of commutative, chainable and load ops, planned for every
// capacity: each pass ends with its terminator within the capacity, and every
// layer's texture is placed exactly once.
TEST(GrStagePlan, EveryTextureOnceWithinCapacity) {
    const u32 opChoices[] = {0, 3, 7, 13, 14};
    for (u32 code = 0; code < 5 * 5 * 5 * 5; ++code) {
        std::vector<u32> ops;
        for (u32 c = code, i = 0; i < 4; ++i, c /= 5)
            ops.push_back(opChoices[c % 5]);
        for (u32 capacity = 2; capacity <= 8; ++capacity) {
            std::vector<Pass> passes = PlanAll(ops, {}, capacity);
            std::vector<u32> seen(ops.size(), 0);
            for (const Pass &pass : passes) {
                ASSERT_FALSE(pass.empty());
                EXPECT_EQ(pass.back().alphaOp, (i32)GR_TEXOPS);
                for (size_t i = 0; i + 1 < pass.size(); ++i) {
                    EXPECT_LT(pass[i].alphaOp, (i32)GR_TEXOPS);
                    if (pass[i].texLayer >= 0)
                        seen[(u32)pass[i].texLayer]++;
                }
            }
            for (u32 layer = 0; layer < ops.size(); ++layer)
                EXPECT_EQ(seen[layer], 1u) << "code " << code << " capacity " << capacity << " layer " << layer;
        }
    }
}

TEST(GrStage, OperationProperties) {
    for (u32 op = 0; op < 30; ++op) {
        const bool expected = !(op == 0 || op == 3 || op == 6 || op == 9 || op == 10 || op == 13 || op == 14);
        EXPECT_EQ(CheckLoadOp(op), expected) << op;
    }
    // Reversing twice gives the op back wherever a reversed op exists below 16.
    for (u32 op = 0; op < 16; ++op) {
        const u32 r = IGrStageReversedOp(op);
        if (r < 16) {
            EXPECT_EQ(IGrStageReversedOp(r), op);
        }
    }
    EXPECT_EQ(IGrStageReversedOp(15), GR_TEXOPS);
    EXPECT_EQ(IGrStageReversedOp(7), 22u);
    EXPECT_EQ(IGrStageArgumentOp(0x3), 3u);
    EXPECT_EQ(IGrStageArgumentOp(GR_TEXFLAG_DXTL | 0x2), 7u);
    EXPECT_EQ(IGrStageArgumentOp(0x6), 13u);
    EXPECT_EQ(IGrStageArgumentOp(0x4), 14u);
    EXPECT_EQ(IGrStageArgumentOp(0x20), GR_TEXOPS);
}

TEST(GrStage, LayerFlagRules) {
    const u32 good[] = {0x22, 0x0, 0x9, 0x2 | 0x8 | 0x40, 0x200004 | 0x20};
    IGrStageCheckLayerFlags(5, good);
    const u32 dxtl[] = {GR_TEXFLAG_DXTL, 0x22};
    IGrStageCheckLayerFlags(2, dxtl);
}

using GrStageDeathTest = testing::Test;

TEST_F(GrStageDeathTest, LayerFlagViolations) {
    struct Case {
        std::vector<u32> flags;
        const char *message;
    };
    const Case cases[] = {
        {{0x200000}, "GR_TEXFLAG_TEXTURE_IDENTITY\\) \\|\\| \\(flags & GR_TEXFLAG_OP_ARG_MASK"},
        {{0x2}, "!\\(flags & GR_TEXFLAG_OP_ARG_MASK\\) \\|\\|"},
        {{0x20}, "!\\(flags & \\(GR_TEXFLAG_ARG_COLOR_MASK \\| GR_TEXFLAG_ARG_ALPHA_MASK\\)\\)"},
        {{0x2A}, "\\(flags & GR_TEXFLAG_ARG_COLOR_MASK\\) == MathLowBitValue"},
        {{0x52}, "\\(flags & GR_TEXFLAG_ARG_ALPHA_MASK\\) == MathLowBitValue"},
        // The rules are checked in order: 0x100001 would fail the argument rule first.
        {{0x100009}, "!\\(flags & GR_TEXFLAG_DXTL\\) \\|\\| !\\(flags & GR_TEXFLAG_OP_ARG_MASK\\)"},
        {{GR_TEXFLAG_DXTL, 0x12}, "!anyDxtl \\|\\| !anyConstant"},
    };
    for (const Case &c : cases)
        EXPECT_EXIT(IGrStageCheckLayerFlags((u32)c.flags.size(), c.flags.data()), testing::ExitedWithCode(1),
                    c.message);
}

// Layer lists the planner cannot take are refused by the planning test, which
// asserts nothing; the planner itself stops on them.
TEST_F(GrStageDeathTest, PlanningTestRefusesWhatThePlannerCannotTake) {
    struct Case {
        const char *name;
        std::vector<u32> ops;
        std::vector<u32> flags;
        u32 pass;
        const char *message; // of the planner's assertion; null: not asked
    };
    const Case cases[] = {
        {"identity without an op", {0}, {0x200000}, 0, "colorOp != GR_TEXOPS"},
        {"DXTL with a constant", {0, 13}, {GR_TEXFLAG_DXTL, 0x12}, 0, nullptr},
        // A load below a layer with an argument is blended in by the layer's
        // reversed op, which cannot take its alpha from the first stage.
        {"vertex colour modulating over a load", {0, 13}, {0, 0x22}, 0, "state->loadReversedOp == GR_TEXOP_LOAD"},
        {"added constant over a load", {0, 3}, {0, 0x9}, 0, "state->loadReversedOp == GR_TEXOP_LOAD"},
        {"a later pass", {13, 0, 13}, {0, 0, 0x22}, 1, "state->loadReversedOp == GR_TEXOP_LOAD"},
        {"an effect op", {0, GR_TEXOP_FIRST_EFFECT}, {0, 0}, 0, nullptr},
        {"no layers", {}, {}, 0, nullptr},
    };
    for (const Case &c : cases) {
        u32 stageCount[2] = {4, 4};
        const u32 *ops = c.ops.empty() ? nullptr : c.ops.data();
        EXPECT_FALSE(IGrStageCanPlanLayers((u32)c.ops.size(), ops, c.flags.data(), c.pass, stageCount))
            << c.name;
        EXPECT_EQ(stageCount[0] + stageCount[1], 8u) << c.name;
        if (!c.message)
            continue;
        DdiStageRecord records[4];
        bool last;
        // The earlier passes plan as before.
        for (u32 pass = 0; pass < c.pass; ++pass) {
            ASSERT_TRUE(IGrStageCanPlanLayers((u32)c.ops.size(), ops, c.flags.data(), pass, stageCount)) << c.name;
            IGrStagePlanPass((u32)c.ops.size(), ops, c.flags.data(), pass, stageCount, records, &last);
        }
        EXPECT_EXIT(IGrStagePlanPass((u32)c.ops.size(), ops, c.flags.data(), c.pass, stageCount, records, &last),
                    testing::ExitedWithCode(1), c.message)
            << c.name;
    }
    // Refusal depends on the capacities: with two records the load is never
    // blended in behind the argument's stage.
    const u32 ops[2] = {0, 13}, flags[2] = {0, 0x22};
    u32 stageCount[1] = {2};
    EXPECT_TRUE(IGrStageCanPlanLayers(2, ops, flags, 0, stageCount));
}

} // namespace
