/*
 * Checks colour averaging on 8-bit channels and the conversions between RGB and HSL on floats from
 * 0 to 1, with hue as a fraction of a full turn. The two conversions are first tested alone
 * against known colours and then chained, so that an error in one cannot be hidden by the other.
 * Float results are compared with a tolerance, averages exactly.
 */
#include "base/services/color.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorTest, AverageRoundsUp) {
    // A fraction goes up to the next integer, not to the nearest: 10 + 10 + 11 = 31, and 31 / 3 =
    // 10.33 gives 11. An exact mean such as 255 / 3 = 85 is left alone.
    struct Case {
        u32 count;
        u8 rgb[3][3];
        u8 expected[3];
    } cases[] = {
        {2, {{0, 255, 10}, {1, 255, 11}}, {1, 255, 11}},
        {3, {{10, 0, 255}, {10, 0, 0}, {11, 0, 0}}, {11, 0, 85}},
        {1, {{12, 34, 56}}, {12, 34, 56}},
        {3, {{255, 255, 255}, {255, 255, 255}, {254, 0, 1}}, {255, 170, 171}},
    };
    for (const Case &c : cases) {
        u8 out[3] = {};
        // The colours are passed as one flat run of byte triples. Rows beyond count are zero and
        // must not enter the mean.
        ColorAverage(c.count, &c.rgb[0][0], out);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << "count " << c.count << " channel " << i;
    }
}

TEST(ColorTest, HslToRgb) {
    // With no saturation the hue has no effect, so the grey row uses an arbitrary 0.7. In the last
    // row the channels spread by (1 - |2 * 0.75 - 1|) * 0.5 = 0.25 around 0.75, giving 0.875 and
    // 0.625.
    struct Case {
        float h, s, l, r, g, b;
    } cases[] = {
        {0.7f, 0.0f, 0.25f, 0.25f, 0.25f, 0.25f}, // grey
        {0.0f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f},     // red
        {0.333333f, 1.0f, 0.5f, 0.0f, 1.0f, 0.0f}, // green
        {0.666666f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f}, // blue
        {0.5f, 1.0f, 0.25f, 0.0f, 0.5f, 0.5f},    // dark cyan (l < 0.5)
        {0.0f, 0.5f, 0.75f, 0.875f, 0.625f, 0.625f},
    };
    for (const Case &c : cases) {
        float r, g, b;
        ColorHslToRgb(c.h, c.s, c.l, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1e-5f) << c.h << " " << c.s << " " << c.l;
        EXPECT_NEAR(g, c.g, 1e-5f) << c.h << " " << c.s << " " << c.l;
        EXPECT_NEAR(b, c.b, 1e-5f) << c.h << " " << c.s << " " << c.l;
        // This bound has no tolerance: a channel slightly above 1 passes the checks before it but
        // fails here.
        EXPECT_TRUE(r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1);
    }
}

TEST(ColorTest, RgbToHsl) {
    // A grey has no hue, and 0 is expected for it. For magenta the hue is (0 - 1) / 6 = -0.1667,
    // which becomes 0.8333 after adding one turn.
    struct Case {
        float r, g, b, h, s, l;
    } cases[] = {
        {0.0f, 1.0f, 0.0f, 0.333333f, 1.0f, 0.5f},
        {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f},
        {0.0f, 0.0f, 1.0f, 0.666666f, 1.0f, 0.5f},
        {0.4f, 0.4f, 0.4f, 0.0f, 0.0f, 0.4f},
        {1.0f, 0.0f, 1.0f, 0.833333f, 1.0f, 0.5f}, // magenta: hue wraps below 0
        {0.875f, 0.625f, 0.625f, 0.0f, 0.5f, 0.75f},
    };
    for (const Case &c : cases) {
        float h, s, l;
        ColorRgbToHsl(c.r, c.g, c.b, &h, &s, &l);
        EXPECT_NEAR(h, c.h, 1e-5f) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.s, 1e-5f) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(l, c.l, 1e-5f) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(ColorTest, RoundTrip) {
    // The three lists have no value in common, so no colour here is a grey. The tolerance is wider
    // than above because the rounding of two conversions adds up.
    for (float r : {0.1f, 0.5f, 0.9f}) {
        for (float g : {0.0f, 0.3f, 0.8f}) {
            for (float b : {0.2f, 0.6f, 1.0f}) {
                float h, s, l, r2, g2, b2;
                ColorRgbToHsl(r, g, b, &h, &s, &l);
                ColorHslToRgb(h, s, l, &r2, &g2, &b2);
                EXPECT_NEAR(r2, r, 1e-4f);
                EXPECT_NEAR(g2, g, 1e-4f);
                EXPECT_NEAR(b2, b, 1e-4f);
            }
        }
    }
}

TEST(ColorDeathTest, AverageOfNothing) {
    u8 out[3];
    EXPECT_EXIT(ColorAverage(0, nullptr, out), testing::ExitedWithCode(1),
                "Assertion failed: count,");
}

} // namespace
