// The golden-picture harness itself: its PNG files read back to the same
// pixels, and damage is reported rather than read as a picture.
#include "golden.h"

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

// A golden picture or trace that is not there fails, and nothing is written
// in its place, unless VX_GOLDEN_UPDATE=1 asks for it; other values of the
// variable are no such request.
TEST(GoldenHarness, AMissingGoldenFailsWithoutTheUpdateRequest) {
    const std::string name = "missing_golden_" + std::to_string(getpid());
    const std::string textPath = std::string(VX_GOLDEN_DIR) + "/" + name + ".txt";
    const std::string picturePath = std::string(VX_GOLDEN_DIR) + "/" + name + ".png";
    golden::Image image;
    image.width = image.height = 1;
    image.argb = {0xFF000000};
    for (const char *update : {(const char *)nullptr, "", "0", "yes"}) {
        SCOPED_TRACE(update ? update : "(unset)");
        ScopedEnv env("VX_GOLDEN_UPDATE", update);
        EXPECT_FALSE(golden::MatchText(name, "a trace\n"));
        EXPECT_NE(access(textPath.c_str(), F_OK), 0) << "the trace was written as golden";
        EXPECT_FALSE(golden::Match(name, image));
        EXPECT_NE(access(picturePath.c_str(), F_OK), 0) << "the picture was written as golden";
    }
    unlink(textPath.c_str());
    unlink(picturePath.c_str());
}
