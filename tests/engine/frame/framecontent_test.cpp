// Frame content: layer colours and spaces, the dimming and fade formulas,
// repainting with its bound, fades, opacity, the caret blink and the modal
// backdrop, through the real renderer.
#include <gtest/gtest.h>

#include "engine/frame/framecontent.h"

namespace {

TEST(FrameContentFormulas, DimmingAlphaRisesToOneFifthInAQuarterSecond) {
    // alpha = round((0.2 - 0.2 c^2) x 255), c = max(0, (0.25 - t) x 4)
    const struct {
        float seconds;
        u32 alpha;
    } cases[] = {{0, 0}, {0.0625f, 22}, {0.125f, 38}, {0.2f, 49}, {0.25f, 51}, {3.0f, 51}};
    for (const auto &c : cases)
        EXPECT_EQ(FrameContentDimAlpha(c.seconds), c.alpha) << c.seconds << " s";
}

TEST(FrameContentFormulas, FadeStartsWhereTheCurrentOpacityLies) {
    const struct {
        float opacity, source, target, seconds, elapsed;
    } cases[] = {
        {1.0f, 0.3f, 1.0f, 2.0f, 2.0f},  // already at the target: ends at once
        {0.3f, 0.3f, 1.0f, 2.0f, 0.0f},  // at the source: the whole fade
        {0.65f, 0.3f, 1.0f, 2.0f, 1.0f}, // half way
        {0.25f, 1.0f, 0.0f, 4.0f, 3.0f}, // fading out
        {0.5f, 0.5f, 0.5f, 2.0f, 2.0f},  // nothing to fade
        {0.5f, 0.0f, 1.0f, 0.0f, 0.0f},  // no time: the target on the next drawn frame
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(FrameContentFadeElapsed(c.opacity, c.source, c.target, c.seconds), c.elapsed)
            << c.opacity << " from " << c.source << " to " << c.target << " in " << c.seconds;
}

TEST(FrameContentFormulas, LayerColoursAndDrawingSpaces) {
    const struct {
        u32 color;
        bool frameSpace;
    } layers[FRAME_CONTENT_LAYERS] = {
        {0xFF000000, true},  {0xFF202020, true},  {0xFF808080, true},  {0xFFFFFFFF, true},
        {0xFF808080, false}, {0xFF808080, false}, {0xFFFFFFFF, false}, {0xFFFFFFFF, false},
        {0x20000000, false}, {0x20000000, true},
    };
    for (u32 layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        EXPECT_EQ(FrameContentLayerColor(layer), layers[layer].color) << layer;
        EXPECT_EQ((FRAME_LAYERS_FRAME_SPACE >> layer) & 1, layers[layer].frameSpace ? 1u : 0u) << layer;
        EXPECT_EQ((FRAME_LAYERS_CLIENT_SPACE >> layer) & 1, layers[layer].frameSpace ? 0u : 1u) << layer;
    }
    EXPECT_EQ(FRAME_LAYER_TEXT, 6u);
    EXPECT_EQ(FRAME_LAYER_CARET, 7u);
}

} // namespace
