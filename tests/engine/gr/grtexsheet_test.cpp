/*
 * Checks that rectangles cut from a texture sheet are references to one shared texture, which
 * lives until the last reference goes. The first test follows the sheet's space through
 * allocation, release and reuse; the second checks the texels and the device update state that
 * allocating with bits leaves behind. Both give up the sheet before the last rectangle, so the
 * order of the releases is part of the test.
 */
#include "engine/gr/grtexsheet.h"

#include <gtest/gtest.h>

#include "engine/gr/grimage/grimage.h"

namespace {

TEST(GrTexSheet, RectanglesAreTexturesOnTheSheet) {
    const u32 live = IGrTextureGetLiveCount();
    HGrTextureSheet sheet = GrTextureSheetCreate({256, 256});
    ImgRect r;
    HGrTexture band = GrTextureSheetAllocate(sheet, {256, 64}, &r);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(r.y1, 64u);
    HGrTexture square = GrTextureSheetAllocate(sheet, {64, 64}, &r);
    EXPECT_EQ(r.x0, 0u);
    // The band takes rows 0 to 63 across the full width, so the square can start no higher than
    // row 64.
    EXPECT_EQ(r.y0, 64u);
    CIGrTextureData *data = IGrTextureFromHandle(band)->m_data;
    EXPECT_EQ(IGrTextureFromHandle(square)->m_data, data);
    EXPECT_EQ(data->GetFlags() & (DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_NO_MIPMAPS | GR_TEXTURE_ENABLE_MODIFICATION),
              (u32)(DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_NO_MIPMAPS | GR_TEXTURE_ENABLE_MODIFICATION));
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    EXPECT_EQ(IGrTextureFromHandle(whole)->m_data, data);
    EXPECT_FALSE(GrTextureSheetCanFit(sheet, {256, 256}));
    EXPECT_TRUE(GrTextureSheetCanFit(sheet, {128, 64}));

    // Released rectangles merge back; the whole sheet fits again.
    GrTextureRelease(band);
    GrTextureRelease(square);
    HGrTexture all = GrTextureSheetAllocate(sheet, {256, 256}, &r);
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    EXPECT_EQ(GrTextureSheetAllocate(sheet, {4, 4}, &r), nullptr);

    // A rectangle outlives its sheet.
    GrTextureSheetRelease(sheet);
    GrTextureRelease(whole);
    // Now `all` alone keeps the shared texture alive.
    EXPECT_EQ(IGrTextureGetLiveCount(), live + 1);
    GrTextureRelease(all);
    EXPECT_EQ(IGrTextureGetLiveCount(), live);
}

TEST(GrTexSheet, BitsAreBlittedAtOnce) {
    CIGrTextureSheet *sheet = IGrTextureSheetCreate({64, 64}, GR_FORMAT_ARGB8888, GR_TEXTURE_NO_MIPMAPS);
    void **image = GrImageAlloc(GR_FORMAT_ARGB8888, {16, 16}, 1, nullptr);
    for (u32 i = 0; i < 256; ++i)
        ((u32 *)image[0])[i] = 0xFF000000u | i;
    ImgRect r1, r2;
    CIGrTextureRef *a = IGrTextureSheetAllocateBits(sheet, {16, 8}, image, GR_FORMAT_ARGB8888, {16, 16}, 1, &r1);
    auto *data = static_cast<CIGrTexture2dData *>(a->m_data);
    EXPECT_TRUE(data->m_deviceStale); // new bits: the device copies go
    // Cleared so that the second allocation shows up as a dirty rectangle on its own.
    data->m_deviceStale = 0;
    CIGrTextureRef *b = IGrTextureSheetAllocateBits(sheet, {16, 8}, image, GR_FORMAT_ARGB8888, {16, 16}, 1, &r2);
    const u32 *texels = (const u32 *)data->m_bits[0];
    EXPECT_EQ(texels[r1.y0 * 64 + r1.x0 + 5], 0xFF000005u);
    // Sheet rows are 64 texels apart, image rows 16. The last texel copied for a 16 x 8 rectangle
    // is row 7, column 15, holding 7 * 16 + 15 = 127.
    EXPECT_EQ(texels[(r2.y0 + 7) * 64 + r2.x0 + 15], 0xFF000000u | (7 * 16 + 15));
    EXPECT_EQ(texels[40 * 64 + 40], 0u);
    EXPECT_TRUE(data->m_dirtyLink.IsLinked());
    EXPECT_EQ(data->m_dirtyRect[0], r2.x0);
    IGrTextureFlushUpdates();
    GrImageFree(image);
    IGrRefRelease(a);
    IGrTextureSheetDestroy(sheet);
    IGrRefRelease(b);
}

} // namespace
