// Placement: the margins tools' arithmetic and the layout items' regions.
#include <gtest/gtest.h>

#include "engine/frame/frameplace.h"

namespace frameplace_test {

namespace {

using M = FrameMargins;
using P = FrameMarginsParams;

// Compares field by field, so it serves margins, which hold edges, as well as placed results,
// whose x1 and y1 hold a width and a height.
void ExpectRect(const MathRect &actual, const MathRect &expected) {
    EXPECT_FLOAT_EQ(actual.x0, expected.x0);
    EXPECT_FLOAT_EQ(actual.y0, expected.y0);
    EXPECT_FLOAT_EQ(actual.x1, expected.x1);
    EXPECT_FLOAT_EQ(actual.y1, expected.y1);
}

struct PlaceCase {
    const char *name;
    u32 flags;
    MathRect placed;  // {x, y, w, h}
    MathRect margins; // afterwards
};

// A 30 x 20 child on margins {0, 0, 100, 50}.
const PlaceCase kPlaceCases[] = {
    {"left bottom consuming width", M::LEFT | M::BOTTOM | M::CONSUME_H, {0, 0, 30, 20}, {30, 0, 100, 50}},
    {"left top consuming height", M::LEFT | M::TOP | M::CONSUME_V, {0, 30, 30, 20}, {0, 0, 100, 30}},
    {"right bottom consuming both", M::RIGHT | M::BOTTOM | M::CONSUME_H | M::CONSUME_V, {70, 0, 30, 20},
     {0, 20, 70, 50}},
    {"centred", M::CENTER, {35, 15, 30, 20}, {0, 0, 100, 50}},
    {"fill across, centred vertically", M::FILL_H | M::CENTER, {0, 15, 100, 20}, {0, 0, 100, 50}},
    {"fill across collapses to the centre line", M::FILL_H | M::BOTTOM | M::CONSUME_H, {0, 0, 100, 20},
     {50, 0, 50, 50}},
    {"fill upward collapses to the middle line", M::FILL_V | M::LEFT | M::CONSUME_V, {0, 0, 30, 50},
     {0, 25, 100, 25}},
};

// In "right bottom consuming both" x is 100 - 30 = 70; consuming then pulls the right margin in to
// 70 and the bottom one up to 20. Centring gives (100 - 30) / 2 = 35 and (50 - 20) / 2 = 15 and
// leaves the margins alone.
TEST(FramePlace, WorkedPlacements) {
    for (const PlaceCase &c : kPlaceCases) {
        SCOPED_TRACE(c.name);
        MathRect margins = {0, 0, 100, 50};
        P params = {};
        MathRect placed;
        IFramePlaceCompute(c.flags, &margins, &params, {30, 20}, &placed);
        ExpectRect(placed, c.placed);
        ExpectRect(margins, c.margins);
        EXPECT_FLOAT_EQ(params.outX, c.placed.x0);
        EXPECT_FLOAT_EQ(params.outY, c.placed.y0);
        EXPECT_FLOAT_EQ(params.outWidth, c.placed.x1);
        EXPECT_FLOAT_EQ(params.outHeight, c.placed.y1);
    }
}

TEST(FramePlace, InputLimits) {
    struct Case {
        u32 mask;
        float given, measured, width;
    } cases[] = {
        {P::INPUT_MAX_WIDTH, 50, 80, 50},
        {P::INPUT_MAX_WIDTH, 50, 30, 30},
        {P::INPUT_MIN_WIDTH, 50, 30, 50},
        {P::INPUT_MIN_WIDTH, 50, 80, 80},
        {P::INPUT_WIDTH, 50, 80, 50},
        // The first applicable of exact, at most, at least wins.
        {P::INPUT_WIDTH | P::INPUT_MIN_WIDTH, 50, 80, 50},
        {P::INPUT_MAX_WIDTH | P::INPUT_MIN_WIDTH, 50, 80, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        MathRect margins = {0, 0, 100, 50};
        P params = {c.mask, c.given, 0};
        MathRect placed;
        IFramePlaceCompute(M::LEFT | M::BOTTOM, &margins, &params, {c.measured, 20}, &placed);
        EXPECT_FLOAT_EQ(placed.x1, c.width);
    }
    // The limit has to apply before the top alignment: the measured 20 is cut to 10, so the child
    // starts at 50 - 10 = 40. Aligning with the measured height would give 30.
    P heights = {P::INPUT_MAX_HEIGHT, 0, 10};
    MathRect margins = {0, 0, 100, 50};
    MathRect placed;
    IFramePlaceCompute(M::LEFT | M::TOP, &margins, &heights, {30, 20}, &placed);
    EXPECT_FLOAT_EQ(placed.y1, 10);
    EXPECT_FLOAT_EQ(placed.y0, 40);
}

// An axis is settled by a fill flag or an exact input, and measuring can be skipped only when both
// axes are settled. The two sources may mix, as with FILL_V for the height and INPUT_WIDTH for the
// width. Null params just mean no exact inputs.
TEST(FramePlace, NeedsMeasureUnlessBothExtentsAreFixed) {
    P exact = {P::INPUT_WIDTH | P::INPUT_HEIGHT, 10, 10};
    P widthOnly = {P::INPUT_WIDTH, 10, 0};
    EXPECT_FALSE(IFramePlaceNeedsMeasure(M::CENTER, &exact));
    EXPECT_FALSE(IFramePlaceNeedsMeasure(M::FILL_H | M::FILL_V, nullptr));
    EXPECT_FALSE(IFramePlaceNeedsMeasure(M::FILL_V, &widthOnly));
    EXPECT_TRUE(IFramePlaceNeedsMeasure(M::CENTER, &widthOnly));
    EXPECT_TRUE(IFramePlaceNeedsMeasure(M::FILL_H, nullptr));
}

// Each EXPECT_DEATH statement runs in a child process, so the margins here stay unchanged between
// checks. The text is a pattern matched against what that process prints to stderr.
TEST(FramePlaceDeathTest, RefusesMissingFlagsAndBadInput) {
    MathRect margins = {0, 0, 100, 50};
    MathRect placed;
    EXPECT_DEATH(IFramePlaceCompute(M::LEFT, &margins, nullptr, {30, 20}, &placed),
                 "No vertical placement flags were specified.");
    EXPECT_DEATH(IFramePlaceCompute(M::TOP, &margins, nullptr, {30, 20}, &placed),
                 "No horizontal placement flags were specified.");
    P illegal = {P::INPUT_ILLEGAL_BIT_FIRST, 0, 0};
    EXPECT_DEATH(IFramePlaceCompute(M::CENTER, &margins, &illegal, {30, 20}, &placed),
                 "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    // x0 = 10 lies past x1 = 0. Margins may shrink to zero extent, as the collapsing fills above
    // show, but may not invert.
    MathRect inverted = {10, 0, 0, 50};
    EXPECT_DEATH(IFramePlaceCompute(M::CENTER, &inverted, nullptr, {30, 20}, &placed), "MathRectIsValid");
    // A centred child cannot consume: the adjust has no edge.
    EXPECT_DEATH(IFramePlaceCompute(M::CENTER | M::CONSUME_H, &margins, nullptr, {30, 20}, &placed),
                 "marginsFlags & EDGE_FLAGS");
    EXPECT_DEATH(FrameMarginsAdjust(5, 0, &margins), "marginsFlags & EDGE_FLAGS");
    MathVec2 occupied = {0, 0};
    EXPECT_DEATH(FrameMarginsConsume(5, M::LEFT, &margins, nullptr), "occupiedDims");
    EXPECT_DEATH(FrameMarginsConsume(5, M::LEFT, nullptr, &occupied), "margins");
}

// Adjust and Consume must clip alike. For LEFT | RIGHT by 60 on a width of 100, the left edge goes
// to 60 and the right one, which would reach 40, stops at 60; the occupied width is 60 + 40 = 100.
TEST(FramePlace, MarginsNeverPassTheOppositeEdge) {
    struct Case {
        u32 edges;
        float amount;
        MathRect margins;
        // The distance the edges really moved, summed per axis, not the amount asked for: 130 from
        // the left of a width of 100 occupies 100.
        MathVec2 occupied;
    } cases[] = {
        {M::LEFT, 30, {30, 0, 100, 50}, {30, 0}},
        {M::LEFT, 130, {100, 0, 100, 50}, {100, 0}},
        {M::RIGHT, 130, {0, 0, 0, 50}, {100, 0}},
        {M::BOTTOM, 80, {0, 50, 100, 50}, {0, 50}},
        {M::TOP, 20, {0, 0, 100, 30}, {0, 20}},
        // Two opposite edges move together; the second stops at the first.
        {M::LEFT | M::RIGHT, 60, {60, 0, 60, 50}, {100, 0}},
        {M::BOTTOM | M::TOP | M::LEFT, 10, {10, 10, 100, 40}, {10, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edges);
        MathRect adjusted = {0, 0, 100, 50};
        FrameMarginsAdjust(c.amount, c.edges, &adjusted);
        ExpectRect(adjusted, c.margins);
        MathRect consumed = {0, 0, 100, 50};
        // Starts away from zero to show that Consume adds to the running total instead of
        // overwriting it: the last case ends at 1 + 10 and 2 + 20.
        MathVec2 occupied = {1, 2};
        FrameMarginsConsume(c.amount, c.edges, &consumed, &occupied);
        ExpectRect(consumed, c.margins);
        EXPECT_FLOAT_EQ(occupied.x, 1 + c.occupied.x);
        EXPECT_FLOAT_EQ(occupied.y, 2 + c.occupied.y);
    }
}

// The regions are three rows from the bottom up, each as centre, left, right, so the index is 3 *
// row + column: top right is 3 * 2 + 2 = 8. Before items are added, a region has no extent.
TEST(FrameLayoutState, RegionsStartAtTheirAnchorPoints) {
    FrameLayoutState state;
    IFrameLayoutStateInit(&state, {200, 100}, 10);
    const MathVec2 points[FRAME_LAYOUT_ANCHOR_REGIONS] = {
        {100, 0}, {0, 0}, {200, 0}, {100, 50}, {0, 50}, {200, 50}, {100, 100}, {0, 100}, {200, 100},
    };
    for (u32 i = 0; i < FRAME_LAYOUT_ANCHOR_REGIONS; ++i) {
        SCOPED_TRACE(i);
        ExpectRect(state.regions[i], {points[i].x, points[i].y, points[i].x, points[i].y});
    }
    // No horizontal bit means centre and no vertical bit means the middle row, so flags of 0 give
    // 3. The owner bit must not change the region.
    struct Index {
        u32 flags, region;
    } indices[] = {
        {0, 3},
        {FRAME_LAYOUT_ALIGN_BOTTOM, 0},
        {FRAME_LAYOUT_ALIGN_BOTTOM | FRAME_LAYOUT_ALIGN_LEFT, 1},
        {FRAME_LAYOUT_ALIGN_BOTTOM | FRAME_LAYOUT_ALIGN_RIGHT, 2},
        {FRAME_LAYOUT_ALIGN_LEFT, 4},
        {FRAME_LAYOUT_ALIGN_RIGHT | FRAME_LAYOUT_OWNER, 5},
        {FRAME_LAYOUT_ALIGN_TOP, 6},
        {FRAME_LAYOUT_ALIGN_TOP | FRAME_LAYOUT_ALIGN_LEFT, 7},
        {FRAME_LAYOUT_ALIGN_TOP | FRAME_LAYOUT_ALIGN_RIGHT, 8},
    };
    for (const Index &index : indices)
        EXPECT_EQ(IFrameLayoutRegionIndex(index.flags), index.region) << index.flags;
}

// In "two sides" the left region reaches 30 in from its edge and the right one 200 - 150 = 50, so
// the width is 30 + 50 + 10 = 90. The height is 20, as 45 to 55 lies within 40 to 60. In "bottom
// and top" the width is the larger of 40 and 20.
TEST(FrameLayoutState, RowAndColumnNeeds) {
    const float lh = 10;
    struct Item {
        u32 anchor;
        MathRect rect;
    };
    struct Case {
        const char *name;
        Item items[3];
        u32 count;
        MathVec2 need;
    } cases[] = {
        {"nothing placed", {}, 0, {0, 0}},
        // Left and right sides of the middle row: widths add, one gap between.
        {"two sides",
         {{FRAME_LAYOUT_ALIGN_LEFT, {0, 40, 30, 60}}, {FRAME_LAYOUT_ALIGN_RIGHT, {150, 45, 200, 55}}},
         2,
         {30 + 50 + lh, 20}},
        // A centre group counts twice its reach from the centre line, the
        // sides twice the larger of them.
        {"centre and a side",
         {{0, {90, 40, 130, 60}}, {FRAME_LAYOUT_ALIGN_LEFT, {0, 45, 20, 55}}},
         2,
         {2 * 30 + 2 * 20 + lh, 20}},
        // Bottom and top of the left column: heights add.
        {"bottom and top",
         {{FRAME_LAYOUT_ALIGN_BOTTOM | FRAME_LAYOUT_ALIGN_LEFT, {0, 0, 40, 15}},
          {FRAME_LAYOUT_ALIGN_TOP | FRAME_LAYOUT_ALIGN_LEFT, {0, 75, 20, 100}}},
         2,
         {40, 15 + 25 + lh}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameLayoutState state;
        IFrameLayoutStateInit(&state, {200, 100}, lh);
        // Add returns the item's index, counted from 0 in order of adding, so each case needs a
        // fresh state.
        for (u32 i = 0; i < c.count; ++i)
            EXPECT_EQ(IFrameLayoutStateAdd(&state, c.items[i].anchor, (i32)i, c.items[i].rect), i);
        MathVec2 need = IFrameLayoutStateNeeds(state);
        EXPECT_FLOAT_EQ(need.x, c.need.x);
        EXPECT_FLOAT_EQ(need.y, c.need.y);
    }
}

} // namespace

} // namespace frameplace_test
