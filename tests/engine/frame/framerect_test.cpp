// Frame rectangles: placement tables, screen size and UI scale, pixel grid.
#include <gtest/gtest.h>

#include "engine/frame/framerect.h"

namespace {

constexpr u32 L = FRAME_ANCHOR_LEFT;
constexpr u32 R = FRAME_ANCHOR_RIGHT;
constexpr u32 B = FRAME_ANCHOR_BOTTOM;
constexpr u32 T = FRAME_ANCHOR_TOP;

struct PlacementCase {
    const char *name;
    FramePlacement placement;
    MathRect rect; // in a 200 x 100 parent
};

// Each row of the anchor table, on both axes, plus the collapse of an
// inverted extent.
const PlacementCase kPlacementCases[] = {
    {"stretch", {L | R | B | T, 10, 5, 30, 15}, {10, 5, 170, 85}},
    {"stretch past the far edge", {L | R | B | T, 150, 80, 100, 50}, {150, 80, 150, 80}},
    {"left bottom", {L | B, 10, 5, 60, 25}, {10, 5, 60, 25}},
    {"right top", {R | T, 50, 40, 20, 10}, {150, 60, 180, 90}},
    {"centred", {0, 20, 10, 30, 15}, {80, 40, 130, 65}},
    {"inverted collapses onto the far edge", {L | B, 50, 40, 20, 10}, {20, 10, 20, 10}},
};

TEST(FrameRect, PlacementTableAndItsInverse) {
    const MathVec2 parent = {200, 100};
    for (const PlacementCase &c : kPlacementCases) {
        SCOPED_TRACE(c.name);
        MathRect rect = IFramePlacementGetRect(c.placement, parent);
        EXPECT_FLOAT_EQ(rect.x0, c.rect.x0);
        EXPECT_FLOAT_EQ(rect.y0, c.rect.y0);
        EXPECT_FLOAT_EQ(rect.x1, c.rect.x1);
        EXPECT_FLOAT_EQ(rect.y1, c.rect.y1);
        if (c.rect.x0 == c.rect.x1 || c.rect.y0 == c.rect.y1)
            continue; // collapsed: no inverse
        // The inverse gives back the placement, and the placement the rectangle.
        FramePlacement back = IFramePlacementFromRect(c.placement.flags, {rect.x0, rect.y0},
                                                      {rect.x1 - rect.x0, rect.y1 - rect.y0}, parent);
        EXPECT_FLOAT_EQ(back.x1, c.placement.x1);
        EXPECT_FLOAT_EQ(back.y1, c.placement.y1);
        EXPECT_FLOAT_EQ(back.x2, c.placement.x2);
        EXPECT_FLOAT_EQ(back.y2, c.placement.y2);
    }
}

TEST(FrameRect, InverseTableRows) {
    const MathVec2 parent = {200, 100};
    const MathVec2 pos = {30, 20};
    const MathVec2 size = {40, 10};
    struct Row {
        u32 flags;
        float x1, x2;
    } rows[] = {
        {L | R, 30, 130}, // x, PW - x - w
        {L, 30, 70},      // x, x + w
        {R, 170, 130},    // PW - x, PW - x - w
        {0, 70, -30},     // PW/2 - x, x + w - PW/2
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        FramePlacement p = IFramePlacementFromRect(row.flags, pos, size, parent);
        EXPECT_EQ(p.flags, row.flags);
        EXPECT_FLOAT_EQ(p.x1, row.x1);
        EXPECT_FLOAT_EQ(p.x2, row.x2);
        MathRect back = IFramePlacementGetRect(p, parent);
        EXPECT_FLOAT_EQ(back.x0, 30);
        EXPECT_FLOAT_EQ(back.x1, 70);
    }
}

TEST(FrameRect, WidthChangeKeepsAnchoring) {
    const MathVec2 parent = {200, 100};
    struct Case {
        const char *name;
        FramePlacement placement;
        float width;
        float x0, x1; // resulting edges
    } cases[] = {
        {"left", {L | B, 10, 0, 30, 10}, 50, 10, 60},
        {"right keeps its right edge", {R | B, 50, 0, 20, 10}, 50, 130, 180},
        {"centred keeps its centre", {B, 10, 0, 30, 10}, 60, 80, 140},
        {"stretched does not change", {L | R | B, 10, 0, 30, 10}, 50, 10, 170},
        {"negative is taken as 1", {L | B, 10, 0, 30, 10}, -5, 10, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FramePlacement p = c.placement;
        IFramePlacementSetWidth(&p, c.width);
        MathRect rect = IFramePlacementGetRect(p, parent);
        EXPECT_FLOAT_EQ(rect.x0, c.x0);
        EXPECT_FLOAT_EQ(rect.x1, c.x1);
    }
    FramePlacement top = {L | T, 0, 20, 10, 5}; // 80 .. 95
    IFramePlacementSetHeight(&top, 30);
    MathRect rect = IFramePlacementGetRect(top, parent);
    EXPECT_FLOAT_EQ(rect.y1, 95); // the top edge stays
    EXPECT_FLOAT_EQ(rect.y0, 65);
}

TEST(FrameRect, ScreenSizeAndUiScale) {
    struct Case {
        u32 w, h;
        float uiScale;
        float screenW, screenH, pixel;
    } cases[] = {
        // Below 792 x 536 the whole-multiple rule gives 0: full scale.
        {640, 480, 1.0f, 640, 480, 1.0f},
        {2000, 500, 1.0f, 2000, 500, 1.0f},
        // A diagonal under 1280 pixels: a tenth smaller.
        {1000, 700, 1.0f, 1000 / 0.9f, 700 / 0.9f, 1 / 0.9f},
        // Exactly 1280: unchanged.
        {1024, 768, 1.0f, 1024, 768, 1.0f},
        // The size class's factor scales the frame units.
        {1600, 1200, 16.0f / 12.0f, 1200, 900, 0.75f},
        {1000, 700, 16.0f / 12.0f, 1000 / (16.0f / 12.0f * 0.9f), 700 / (16.0f / 12.0f * 0.9f),
         1 / (16.0f / 12.0f * 0.9f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " scale " << c.uiScale);
        MathVec2 screen;
        float pixel;
        IFrameComputeScreenSize(c.w, c.h, c.uiScale, &screen, &pixel);
        EXPECT_FLOAT_EQ(screen.x, c.screenW);
        EXPECT_FLOAT_EQ(screen.y, c.screenH);
        EXPECT_FLOAT_EQ(pixel, c.pixel);
    }
}

TEST(FrameRect, SnapRules) {
    struct Case {
        float value, pixel, snapped;
    } cases[] = {
        {2.005f, 1, 2}, // a hair past a grid line stays on it
        {2.02f, 1, 3},
        {2.0f, 1, 2},
        {-1.5f, 1, -1},
        {2.5f, 0.5f, 2.5f},
        {2.51f, 0.5f, 3.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_FLOAT_EQ(IFrameSnapValue(c.value, c.pixel), c.snapped);
    }
    // Outward: the low edges go down, the high edges up, with the same 0.01 slack.
    MathRect out = IFrameSnapRectOutward({1.995f, 1.5f, 3.005f, 3.5f}, 1);
    EXPECT_FLOAT_EQ(out.x0, 2);
    EXPECT_FLOAT_EQ(out.y0, 1);
    EXPECT_FLOAT_EQ(out.x1, 3);
    EXPECT_FLOAT_EQ(out.y1, 4);
}

TEST(FrameRect, RectComparisonTolerance) {
    MathRect a = {0, 0, 10, 10};
    EXPECT_TRUE(IFrameRectsEqual(a, {0.09f, 0, 10.09f, 10}));
    EXPECT_FALSE(IFrameRectsEqual(a, {0.11f, 0, 10.11f, 10}));
    EXPECT_TRUE(IFrameSizesEqual(a, {5, 5, 15.05f, 15}));
    EXPECT_FALSE(IFrameSizesEqual(a, {5, 5, 15.2f, 15}));
}

} // namespace
