#include "engine/gr/img/imgscale.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<u32> RandomImage(const ImgDims &dims, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> image((size_t)dims.x * dims.y);
    for (u32 &t : image)
        t = rng();
    return image;
}

std::vector<u32> Scale(const std::vector<u32> &source, const ImgDims &sourceDims, const ImgDims &destDims,
                       float sharpness) {
    std::vector<u32> dest((size_t)destDims.x * destDims.y, 0xDEADBEEF);
    ImgScaleArgb(dest.data(), destDims, source.data(), sourceDims, sharpness);
    return dest;
}

const float s_sharpness[] = {0.0f, 0.3f, 0.5f, 0.77f, 1.0f, 1.7f};

TEST(ImgScale, TapWeights) {
    for (float s : s_sharpness) {
        SCOPED_TRACE(s);
        // t = 0 samples the texel itself.
        EXPECT_EQ(ImgScaleTapWeight0(0.0f, s), 0.0f);
        EXPECT_EQ(ImgScaleTapWeight1(0.0f, s), 1.0f);
        EXPECT_EQ(ImgScaleTapWeight2(0.0f, s), 0.0f);
        EXPECT_EQ(ImgScaleTapWeight3(0.0f, s), 0.0f);
        // Half-way: {e, b, b, e} with b = W(0.5) = 0.5 + s / 8, e = W(1.5) = -s / 8.
        EXPECT_FLOAT_EQ(ImgScaleTapWeight1(0.5f, s), 0.5f + s / 8);
        EXPECT_FLOAT_EQ(ImgScaleTapWeight0(0.5f, s), -s / 8);
        EXPECT_EQ(ImgScaleTapWeight1(0.5f, s), ImgScaleTapWeight2(0.5f, s));
        EXPECT_EQ(ImgScaleTapWeight0(0.5f, s), ImgScaleTapWeight3(0.5f, s));
        // The kernel at other fractions, and the weights adding up to 1.
        for (float t : {0.1f, 0.25f, 0.8f}) {
            auto kernel = [s](float x) {
                x = x < 0 ? -x : x;
                if (x <= 1)
                    return (2 - s) * x * x * x + (s - 3) * x * x + 1;
                if (x < 2)
                    return -s * x * x * x + 5 * s * x * x - 8 * s * x + 4 * s;
                return 0.0f;
            };
            EXPECT_NEAR(ImgScaleTapWeight0(t, s), kernel(1 + t), 1e-5);
            EXPECT_NEAR(ImgScaleTapWeight1(t, s), kernel(t), 1e-5);
            EXPECT_NEAR(ImgScaleTapWeight2(t, s), kernel(1 - t), 1e-5);
            EXPECT_NEAR(ImgScaleTapWeight3(t, s), kernel(2 - t), 1e-5);
            EXPECT_NEAR(ImgScaleTapWeight0(t, s) + ImgScaleTapWeight1(t, s) + ImgScaleTapWeight2(t, s) +
                            ImgScaleTapWeight3(t, s),
                        1.0f, 1e-6);
        }
    }
}

TEST(ImgScale, SameDimsReproduceTheImage) {
    for (ImgDims dims : {ImgDims{1, 1}, ImgDims{3, 5}, ImgDims{16, 8}}) {
        std::vector<u32> image = RandomImage(dims, dims.x * 31 + dims.y);
        for (float s : s_sharpness)
            EXPECT_EQ(Scale(image, dims, dims, s), image) << dims.x << "x" << dims.y << " s " << s;
    }
}

// The halving path is the general path at t = 0.5, bit for bit, whatever the
// sharpness.
TEST(ImgScale, HalvingEqualsGeneralPath) {
    const ImgDims shapes[][2] = {{{2, 2}, {1, 1}}, {{8, 4}, {4, 2}}, {{16, 16}, {8, 8}}, {{4, 32}, {2, 16}}};
    for (const auto &shape : shapes) {
        std::vector<u32> source = RandomImage(shape[0], shape[0].x + 100 * shape[0].y);
        for (float s : s_sharpness) {
            std::vector<u32> halved((size_t)shape[1].x * shape[1].y);
            std::vector<u32> general(halved.size());
            ImgScaleHalve(halved.data(), shape[1], source.data(), shape[0], s);
            ImgScaleGeneral(general.data(), shape[1], source.data(), shape[0], s);
            EXPECT_EQ(halved, general) << shape[0].x << "x" << shape[0].y << " s " << s;
            EXPECT_EQ(Scale(source, shape[0], shape[1], s), halved);
        }
    }
}

// Opaque grey image whose column 3 is brighter: a 4 x 4 source halved to
// 2 x 2 takes column 3 as the left neighbour of column 0.
TEST(ImgScale, HalvingWrapsAtTheEdges) {
    std::vector<u32> source(16);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            source[4 * y + x] = 0xFF000000u | (x == 3 ? 200u : 100u);
    std::vector<u32> dest = Scale(source, {4, 4}, {2, 2}, 1.0f);
    // e = -0.125, b = 0.625: x = 0 sees 200 at the outer tap (100 - 12.5),
    // x = 1 at an inner tap (100 + 62.5); halves round to even.
    EXPECT_EQ(dest[0], 0xFF000058u); // 87.5 -> 88
    EXPECT_EQ(dest[1], 0xFF0000A2u); // 162.5 -> 162
    EXPECT_EQ(dest[2], dest[0]);
    EXPECT_EQ(dest[3], dest[1]);
}

TEST(ImgScale, SharpnessZeroHalvesToA2x2Average) {
    std::vector<u32> source = RandomImage({8, 8}, 7);
    for (u32 &t : source)
        t |= 0xFF000000u;
    std::vector<u32> dest = Scale(source, {8, 8}, {4, 4}, 0.0f);
    for (u32 y = 0; y < 4; ++y) {
        for (u32 x = 0; x < 4; ++x) {
            u32 expect = 0xFF000000u;
            for (u32 shift = 0; shift < 24; shift += 8) {
                u32 sum = 0;
                for (u32 i = 0; i < 4; ++i)
                    sum += (source[8 * (2 * y + i / 2) + 2 * x + i % 2] >> shift) & 0xFF;
                // sum / 4, halves to even.
                u32 q = sum / 4;
                u32 rem = sum % 4;
                u32 rounded = rem > 2 || (rem == 2 && (q & 1)) ? q + 1 : q;
                expect |= rounded << shift;
            }
            EXPECT_EQ(dest[4 * y + x], expect) << x << "," << y;
        }
    }
}

TEST(ImgScale, SharpFilterClampsOvershoot) {
    // A white dot on black: the negative outer weights undershoot below 0 next
    // to it and the results clamp.
    std::vector<u32> source(16, 0xFF000000u);
    source[5] = 0xFFFFFFFFu;
    std::vector<u32> dest = Scale(source, {4, 4}, {2, 2}, 1.0f);
    // (0, 0) has the dot at inner taps in both directions (0.625^2 * 255 =
    // 99.6), (1, 1) at outer taps (0.125^2 * 255 = 4.0), the other two at one
    // of each (-19.9, clamped).
    EXPECT_EQ(dest[0], 0xFF646464u);
    EXPECT_EQ(dest[1], 0xFF000000u);
    EXPECT_EQ(dest[2], 0xFF000000u);
    EXPECT_EQ(dest[3], 0xFF040404u);
}

TEST(ImgScale, AlphaWeighting) {
    // Two opaque red texels of 200 and two transparent black ones, halved with
    // sharpness 0: alpha 127.5 rounds to 128, and the colour is that of the
    // opaque texels alone.
    const u32 source[4] = {0xFFC80000u, 0x00000000u, 0xFFC80000u, 0x00000000u};
    u32 dest = 0;
    ImgScaleArgb(&dest, {1, 1}, source, {2, 2}, 0.0f);
    EXPECT_EQ(dest, 0x80C80000u);

    // A result whose alpha rounds to 0 gets the plain weighted colour.
    const u32 clear[4] = {0x000A141Eu, 0x000A141Eu, 0x01203040u, 0x00203040u};
    ImgScaleArgb(&dest, {1, 1}, clear, {2, 2}, 0.0f);
    EXPECT_EQ(dest, 0x0015222Fu); // the means (21, 34, 47), alpha 0.25 -> 0
}

TEST(ImgScale, GeneralPathWrapsModuloTheSourceSize) {
    // A 3 x 3 image whose columns are 0, 0, 250 scaled to 5 x 5 with
    // sharpness 0 (smoothstep between two taps): column 0 lies at -0.2 and
    // blends source column 2 (wrapped from -1) with column 0.
    std::vector<u32> source(9);
    for (u32 i = 0; i < 9; ++i)
        source[i] = 0xFF000000u | (i % 3 == 2 ? 250u : 0u);
    std::vector<u32> dest = Scale(source, {3, 3}, {5, 5}, 0.0f);
    for (u32 y = 0; y < 5; ++y) {
        EXPECT_EQ(dest[5 * y + 0], 0xFF00001Au); // 0.104 * 250 = 26
        EXPECT_EQ(dest[5 * y + 4], 0xFF0000E0u); // column 4 at 2.2: 0.896 * 250 = 224
    }
}

TEST(ImgScale, ConstantImageStaysConstant) {
    for (float s : s_sharpness) {
        std::vector<u32> source(6 * 10, 0x80402010u);
        std::vector<u32> dest = Scale(source, {6, 10}, {7, 3}, s);
        for (u32 t : dest)
            EXPECT_EQ(t, 0x80402010u) << s;
    }
}

} // namespace
