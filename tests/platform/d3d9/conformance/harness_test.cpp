// The golden-picture harness itself: its PNG files read back to the same
// pixels, and damage is reported rather than read as a picture.
#include "golden.h"

#include <gtest/gtest.h>

TEST(GoldenHarness, PngRoundTripsEveryChannelAndRejectsDamage) {
    golden::Image image;
    image.width = 300; // rows of 1201 bytes: several stored blocks
    image.height = 70;
    for (uint32_t i = 0; i < image.width * image.height; ++i)
        image.argb.push_back(i * 2654435761u);
    std::vector<uint8_t> png = golden::EncodePng(image);
    golden::Image back;
    std::string why;
    ASSERT_TRUE(golden::DecodePng(png, &back, &why)) << why;
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.argb, image.argb);

    std::vector<uint8_t> damaged = png;
    damaged[png.size() / 2] ^= 0x40;
    EXPECT_FALSE(golden::DecodePng(damaged, &back, &why));
    EXPECT_EQ(why, "chunk checksum");
    damaged.assign(png.begin(), png.begin() + png.size() / 3);
    EXPECT_FALSE(golden::DecodePng(damaged, &back, &why));
}
