// Image lists: page geometry, indices, lazy pages and page materials, writes
// and copies, and the refused image sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frameimagelist.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grshader.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/gr_model_fixture.h"

namespace {

// Gives the texture's data as it stands, without running queued changes. Size and format can be
// read this way, but texels need Prepare first, as TexelOf does. The cast is unchecked, so the
// handle must name a 2D texture.
const CIGrTexture2dData *DataOf(HGrTexture texture) {
    return static_cast<const CIGrTexture2dData *>(IGrTextureFromHandle(texture)->m_data);
}

// A texel after every queued change of the texture (and its file) ran.
u32 TexelOf(HGrTexture texture, u32 x, u32 y) {
    IGrTextureFromHandle(texture)->m_data->Prepare();
    const CIGrTexture2dData *data = DataOf(texture);
    // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value. The
    // read below takes one u32 per texel of the first mip level, with rows m_dims.x texels apart,
    // so it holds for this format alone.
    EXPECT_EQ(data->m_format, (u32)GR_FORMAT_ARGB8888);
    return ((const u32 *)data->m_bits[0])[y * data->m_dims.x + x];
}

// Loads the list's page files and runs the changes queued on its pages (the
// frame passes would), so that copies made from them are complete.
void Settle(HFrameImageList list) {
    const CIFrameImageList *ptr = IFrameImageListFromHandle(list);
    // The outer index is the layer, the inner one the page. Pages are made on demand, so an entry
    // may still be null and is skipped.
    for (const CArray<HGrTexture> &layer : ptr->pages)
        for (u32 i = 0; i < layer.m_count; ++i)
            if (layer[i])
                IGrTextureFromHandle(layer[i])->m_data->Prepare();
}

// Distinct texel values per position and seed.
u32 Pattern(u32 x, u32 y, u32 seed) {
    // Each field has eight bits, so x, y and seed must stay below 256 or they run into each other.
    // Pattern(16, 0, 3) is 0xFF030010. The alpha byte is always set, so a written texel differs
    // from the 0 of an untouched page.
    return 0xFF000000 | (seed << 16) | (y << 8) | x;
}

// Checks every test for texture leaks: the live count from before the test must be back once the
// kept handles are released. An object a test creates must go through m_objects.Keep or be
// released by hand, otherwise TearDown fails.
class FrameImageList : public testing::Test {
protected:
    void SetUp() override { m_live = IGrTextureGetLiveCount(); }
    void TearDown() override {
        // The release has to come before the count, since textures still held by m_objects would
        // be taken for leaks.
        m_objects.ReleaseAll();
        EXPECT_EQ(IGrTextureGetLiveCount(), m_live) << "textures leaked";
    }

    // A modifiable ARGB source texture of the given size filled with Pattern.
    HGrTexture Source(ImgDims dims, u32 seed) {
        void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        for (u32 y = 0; y < dims.y; ++y)
            for (u32 x = 0; x < dims.x; ++x)
                ((u32 *)bits[0])[y * dims.x + x] = Pattern(x, y, seed);
        // Kept here, so callers use the handle freely and must not release it themselves.
        HGrTexture texture = m_objects.Keep(
            GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIPMAPS));
        GrImageFree(bits);
        return texture;
    }

    // The list's handle belongs to m_objects, and with it the pages the list makes live until
    // TearDown or later. Tests that count releases create their list directly instead.
    HFrameImageList List(const ImgDims &imgDims, u32 format = GR_FORMAT_ARGB8888) {
        return m_objects.Keep(FrameImageListCreate(format, GR_TEXOP_BLEND, 0, imgDims, 0));
    }

    file_test::TempDir m_dir;
    GrModelObjects m_objects;
    u32 m_live = 0;
};

// Each side is rounded up by itself, with 4 as the least: 48 gives 64, 20 gives 32, 129 gives 256,
// and 1 x 2 gives 4 x 4. A side that is a power of two already, like 64 or 512, stays.
TEST_F(FrameImageList, PagesOfOneImageRoundedToPowersOfTwo) {
    struct Case {
        ImgDims img, page;
    } cases[] = {
        {{48, 48}, {64, 64}}, {{64, 20}, {64, 32}}, {{1, 2}, {4, 4}}, {{512, 300}, {512, 512}}, {{5, 129}, {8, 256}},
    };
    for (const Case &c : cases) {
        HFrameImageList list = List(c.img);
        const CIFrameImageList *ptr = IFrameImageListFromHandle(list);
        EXPECT_EQ(ptr->m_pageDims.x, c.page.x) << c.img.x << "x" << c.img.y;
        EXPECT_EQ(ptr->m_pageDims.y, c.page.y) << c.img.x << "x" << c.img.y;
        // The list reports the size that was asked for, not the rounded page size.
        const MathVec2 dims = FrameImageListGetDims(list);
        EXPECT_EQ(dims.x, (float)c.img.x);
        EXPECT_EQ(dims.y, (float)c.img.y);
    }

    // 48 x 48: one image per 64 x 64 page, inset by half a texel.
    HFrameImageList list = List({48, 48});
    HGrTexture source = Source({64, 64}, 1);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(FrameImageListAllocIndex(list), i);
        FrameImageListSetImage(list, i, source, {0, 0}, 0, 0);
    }
    const CIFrameImageList *ptr = IFrameImageListFromHandle(list);
    // A 64 x 64 page has no room for a second 48 x 48 image, so three images take three pages.
    EXPECT_EQ(ptr->pages[0].Count(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        MathVec2 texDims, texPos;
        HGrMaterial material = m_objects.Keep(FrameImageListGetImage(list, i, &texDims, &texPos));
        // The rectangle runs from the centre of the first texel to the centre of the last: from
        // 0.5 to 47.5, which is 47 texels of the page's 64. Filtering at the edge then takes in no
        // texel outside the image.
        EXPECT_FLOAT_EQ(texDims.x, 47.0f / 64);
        EXPECT_FLOAT_EQ(texDims.y, 47.0f / 64);
        EXPECT_FLOAT_EQ(texPos.x, 0.5f / 64);
        EXPECT_FLOAT_EQ(texPos.y, 0.5f / 64);
        // The comparison is on the texture data, not on handles or texture objects, so it holds
        // even if the material has its own texture object over the same data.
        EXPECT_EQ(IGrMaterialFromHandle(material)->m_textureSet->m_texture[0]->m_data,
                  IGrTextureFromHandle(ptr->pages[0][i])->m_data);
    }
}

TEST_F(FrameImageList, ImagesOfAnArtStrip) {
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, {256, 128}, 1, nullptr);
    // Every 64 x 64 tile gets one solid colour made of its column and row, four columns by two
    // rows. A texel therefore tells which tile it came from: image 6 is column 6 % 4 = 2, row 6 /
    // 4 = 1.
    for (u32 y = 0; y < 128; ++y)
        for (u32 x = 0; x < 256; ++x)
            ((u32 *)bits[0])[y * 256 + x] = Pattern(x / 64, y / 64, 2);
    const std::u16string art = m_dir.Path("strip.tga");
    // The list below reads this file, so the test cannot go on without it.
    ASSERT_EQ(GrImageSaveToFile(art.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, {256, 128}, 1), 1u);
    GrImageFree(bits);

    // With art, the page takes the size of the art, 256 x 128, instead of being rounded up from
    // one image. A page then holds eight images of 64 x 64.
    HFrameImageList list =
        m_objects.Keep(FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {64, 64}, {256, 128},
                                                   art.c_str(), 8));
    // Indices 0..7 exist; the next one handed out is 8, on page 1.
    EXPECT_EQ(FrameImageListAllocIndex(list), 8u);
    // Positions follow from the eight images per page: index 7 lies at column 3, row 1, so at
    // (192, 64), while index 8 starts page 1 at (0, 0).
    struct Case {
        u32 index;
        float x, y; // pixel position on the page
        bool page0;
    } cases[] = {
        {0, 0, 0, true},    {1, 64, 0, true},   {3, 192, 0, true}, {4, 0, 64, true},
        {7, 192, 64, true}, {8, 0, 0, false},
    };
    const CIFrameImageList *ptr = IFrameImageListFromHandle(list);
    // The order of the rows matters. Index 8 has to come last, because asking for it makes page 1
    // and raises the page count from 1 to 2 for whatever follows.
    for (const Case &c : cases) {
        MathVec2 texDims, texPos;
        HGrMaterial material = m_objects.Keep(FrameImageListGetImage(list, c.index, &texDims, &texPos));
        // The half-texel inset is taken per axis from the page's own size: 63 / 256 across and 63
        // / 128 down.
        EXPECT_FLOAT_EQ(texDims.x, 64.0f / 256 - 1.0f / 256) << c.index;
        EXPECT_FLOAT_EQ(texDims.y, 64.0f / 128 - 1.0f / 128) << c.index;
        EXPECT_FLOAT_EQ(texPos.x, c.x / 256 + 0.5f / 256) << c.index;
        EXPECT_FLOAT_EQ(texPos.y, c.y / 128 + 0.5f / 128) << c.index;
        // Page 0 draws the art file; page 1 gets an empty texture of its own.
        ASSERT_EQ(ptr->pages[0].Count(), c.page0 ? 1u : 2u) << c.index;
        EXPECT_EQ(IGrMaterialFromHandle(material)->m_textureSet->m_texture[0]->m_data,
                  IGrTextureFromHandle(ptr->pages[0][c.page0 ? 0 : 1])->m_data)
            << c.index;
    }

    // The strip's pixels show through a copy of image 6 (column 2, row 1).
    MathVec2 texDims, texPos;
    // The copy is a 64 x 64 texture of its own, so its rectangle starts at 0.5 / 64 and not at the
    // image's place on the strip.
    HGrTexture copy = m_objects.Keep(FrameImageListCopyImageArgb(list, 6, &texDims, &texPos));
    // Runs the load of the art file, from which the copy takes its texels. It has to happen before
    // TexelOf reads the copy.
    Settle(list);
    EXPECT_FLOAT_EQ(texPos.x, 0.5f / 64);
    EXPECT_FLOAT_EQ(texDims.x, 63.0f / 64);
    // Two opposite corners with the same tile colour show that the copy neither slipped into a
    // neighbouring tile nor stopped short.
    EXPECT_EQ(TexelOf(copy, 0, 0), Pattern(2, 1, 2));
    EXPECT_EQ(TexelOf(copy, 63, 63), Pattern(2, 1, 2));
}

TEST_F(FrameImageList, FreedIndicesComeBackLastReleasedFirst) {
    HFrameImageList list = List({16, 16});
    for (u32 i = 0; i < 8; ++i)
        ASSERT_EQ(FrameImageListAllocIndex(list), i);
    FrameImageListFreeIndex(list, 5);
    FrameImageListFreeIndex(list, 7);
    // 7 was released after 5, so it comes back first. Once both are used up, numbering goes on at
    // 8, the first index not yet handed out.
    EXPECT_EQ(FrameImageListAllocIndex(list), 7u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 5u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 8u);
}

TEST_F(FrameImageList, WritingANewPageRebuildsItsMaterial) {
    // 16 x 16 images on 16 x 16 pages: every image its own page.
    HFrameImageList list = List({16, 16});
    // The source is four times the area of an image, so a source position picks a quadrant: {16,
    // 0} is the upper right one, {0, 16} the lower left one.
    HGrTexture source = Source({32, 32}, 3);
    for (u32 i = 0; i < 2; ++i)
        FrameImageListAllocIndex(list);
    MathVec2 texDims, texPos;
    const CIFrameImageList *ptr = IFrameImageListFromHandle(list);
    FrameImageListSetImage(list, 0, source, {16, 0}, 0, 0);
    // Two indices are handed out, but there is one page: allocating an index makes no page, the
    // first write does.
    ASSERT_EQ(ptr->pages[0].Count(), 1u);
    HGrMaterial first = m_objects.Keep(FrameImageListGetImage(list, 0, &texDims, &texPos));
    EXPECT_EQ(IGrMaterialFromHandle(first)->m_textureSet->m_texture[0]->m_data,
              IGrTextureFromHandle(ptr->pages[0][0])->m_data);
    // Writing the same page again keeps the page's material.
    FrameImageListWriteImage(list, 0, {8, 8}, source, {0, 0, 8, 8}, 0, 0);
    HGrMaterial same = m_objects.Keep(FrameImageListGetImage(list, 0, &texDims, &texPos));
    // The same object is expected, not just an equal one. A material rebuilt on every write would
    // fail here.
    EXPECT_EQ(IGrMaterialFromHandle(same), IGrMaterialFromHandle(first));
    // Image 1 lives on page 1: first written, it gets a page and a material
    // of its own.
    FrameImageListSetImage(list, 1, source, {0, 0}, 0, 0);
    ASSERT_EQ(ptr->pages[0].Count(), 2u);
    HGrMaterial second = m_objects.Keep(FrameImageListGetImage(list, 1, &texDims, &texPos));
    EXPECT_NE(IGrMaterialFromHandle(second), IGrMaterialFromHandle(first));
    EXPECT_EQ(IGrMaterialFromHandle(second)->m_textureSet->m_texture[0]->m_data,
              IGrTextureFromHandle(ptr->pages[0][1])->m_data);

    // A second layer: its first write of the page gives the page a new
    // two-layer material.
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, GR_TEXOP_MODULATE, 0x12);
    // The 11 is read back below as the sort order of the rebuilt material.
    FrameImageListSetMaterial(list, 0x1, 11);
    FrameImageListSetImage(list, 0, source, {0, 16}, 0, FRAME_IMAGE_WRITE_LAYER);
    HGrMaterial both = m_objects.Keep(FrameImageListGetImage(list, 0, &texDims, &texPos));
    CIGrMaterial *material = IGrMaterialFromHandle(both);
    EXPECT_NE(material, IGrMaterialFromHandle(first));
    ASSERT_EQ(material->m_textureSet->Count(), 2u);
    const CIGrShaderData *shader = material->m_shader->m_data;
    EXPECT_EQ(shader->normal.texOp[0], (u32)GR_TEXOP_BLEND);
    EXPECT_EQ(shader->normal.texOp[1], (u32)GR_TEXOP_MODULATE);
    // The first layer was created with 0 and the second added with 0x12. Both show 0x180, and the
    // second has its own value on top: 0x180 | 0x12 = 0x192.
    EXPECT_EQ(shader->normal.texFlags[0] & 0x1FF, 0x180u);
    EXPECT_EQ(shader->normal.texFlags[1] & 0x1FF, 0x192u);
    EXPECT_EQ(material->m_materialFlags & 0x3E1, 0x3E1u);
    EXPECT_EQ(material->m_sortOrder, 11u);

    // The written texels of both layers.
    EXPECT_EQ(TexelOf(ptr->pages[0][0], 0, 0), Pattern(16, 0, 3));
    // The partial write replaced the lower right 8 x 8 corner with texels from the source's
    // origin, so (8, 8) reads Pattern(0, 0) and (15, 15) reads Pattern(7, 7). Texel (15, 0) lies
    // outside that corner and still has the first write's 16 + 15 = 31.
    EXPECT_EQ(TexelOf(ptr->pages[0][0], 8, 8), Pattern(0, 0, 3));
    EXPECT_EQ(TexelOf(ptr->pages[0][0], 15, 15), Pattern(7, 7, 3));
    EXPECT_EQ(TexelOf(ptr->pages[0][0], 15, 0), Pattern(31, 0, 3));
    // The second layer was written from source position (0, 16), so its row 5 comes from source
    // row 21.
    EXPECT_EQ(TexelOf(ptr->pages[1][0], 3, 5), Pattern(3, 21, 3));
}

TEST_F(FrameImageList, AnImageNeverWrittenDrawsItsEmptyPage) {
    HFrameImageList list = List({16, 16});
    FrameImageListAllocIndex(list);
    MathVec2 texDims, texPos;
    HGrMaterial material = m_objects.Keep(FrameImageListGetImage(list, 0, &texDims, &texPos));
    const CIFrameImageList *ptr = IFrameImageListFromHandle(list);
    // Drawing made the page, as no write came before it. This is the second way a page comes into
    // being.
    ASSERT_EQ(ptr->pages[0].Count(), 1u);
    EXPECT_EQ(IGrMaterialFromHandle(material)->m_textureSet->m_texture[0]->m_data,
              IGrTextureFromHandle(ptr->pages[0][0])->m_data);
    // Written later, the page keeps its texture and so its material.
    FrameImageListSetImage(list, 0, Source({16, 16}, 7), {0, 0}, 0, 0);
    HGrMaterial again = m_objects.Keep(FrameImageListGetImage(list, 0, &texDims, &texPos));
    EXPECT_EQ(IGrMaterialFromHandle(again), IGrMaterialFromHandle(material));
    EXPECT_EQ(TexelOf(ptr->pages[0][0], 5, 9), Pattern(5, 9, 7));
}

TEST_F(FrameImageList, CopiesBetweenImagesAndLists) {
    // 8 x 6 images; list a gets 32 x 32 pages of several images (as lists
    // from art files have), list b one image per page.
    HFrameImageList a = List({8, 6});
    HFrameImageList b = List({8, 6});
    CIFrameImageList *pa = IFrameImageListFromHandle(a);
    // Set by hand before the first index and page exist, since positions are worked out from it. A
    // 32 x 32 page holds 32 / 8 = 4 columns and 32 / 6 = 5 full rows of these images.
    pa->m_pageDims = {32, 32};
    HGrTexture source = Source({16, 16}, 4);
    for (u32 i = 0; i < 6; ++i) {
        FrameImageListAllocIndex(a);
        FrameImageListAllocIndex(b);
    }
    // Reading from (2, 3) makes texel (x, y) of image 1 equal Pattern(2 + x, 3 + y), so a copy
    // that starts at the wrong source texel shows up.
    FrameImageListSetImage(a, 1, source, {2, 3}, 0, 0);
    // Within one page of one list, and into another list.
    FrameImageListCopyImage(a, 5, a, 1, 0);
    FrameImageListCopyImage(b, 2, a, 1, 0);
    ImgDims pos;
    // Image 5 is at column 5 % 4 = 1 and row 5 / 4 = 1, which gives (8, 6). The return value is
    // the page number.
    ASSERT_EQ(pa->ImagePos(5, &pos), 0u);
    EXPECT_EQ(pos.x, 8u);
    EXPECT_EQ(pos.y, 6u);
    for (u32 y = 0; y < 6; ++y)
        for (u32 x = 0; x < 8; ++x) {
            EXPECT_EQ(TexelOf(pa->pages[0][0], 8 + x, 6 + y), Pattern(2 + x, 3 + y, 4));
            // List b has one image per page, so its image 2 fills page 2 from (0, 0), while in
            // list a the target lies in the middle of page 0.
            EXPECT_EQ(TexelOf(IFrameImageListFromHandle(b)->pages[0][2], x, y), Pattern(2 + x, 3 + y, 4));
        }
    MathVec2 texDims, texPos;
    HGrTexture copy = m_objects.Keep(FrameImageListCopyImageArgb(a, 5, &texDims, &texPos));
    Settle(a);
    EXPECT_EQ(DataOf(copy)->m_dims.x, 8u);
    // The copy's height of 6 is rounded up to 8, so the rectangle covers 5 / 8 of it after the
    // half-texel inset.
    EXPECT_EQ(DataOf(copy)->m_dims.y, 8u);
    EXPECT_FLOAT_EQ(texDims.x, 7.0f / 8);
    EXPECT_FLOAT_EQ(texDims.y, 5.0f / 8);
    // Last texel of the image: 2 + 7 = 9 and 3 + 5 = 8.
    EXPECT_EQ(TexelOf(copy, 7, 5), Pattern(9, 8, 4));
}

TEST_F(FrameImageList, WritesStayInsideTheirImage) {
    // 8 x 6 images on a 32 x 32 page of several images; image 5 lies at
    // (8, 6) with images 4 and 6 left and right of it and 9 below.
    HFrameImageList list = List({8, 6});
    CIFrameImageList *ptr = IFrameImageListFromHandle(list);
    ptr->m_pageDims = {32, 32};
    HGrTexture source = Source({16, 16}, 8);
    for (u32 i = 0; i < 10; ++i)
        FrameImageListAllocIndex(list);
    // The 16 x 16 source rectangle is cut at the image's edge. From offset (4, 2) in an 8 x 6
    // image, 4 x 4 texels are left, which land at (12, 8) on the page.
    FrameImageListWriteImage(list, 5, {4, 2}, source, {0, 0, 16, 16}, 0, 0);
    FrameImageListWriteImage(list, 5, {8, 0}, source, {0, 0, 16, 16}, 0, 0); // wholly outside
    // An offset equal to the image's height leaves nothing to write. Without the cut these texels
    // would land in image 9.
    FrameImageListWriteImage(list, 5, {0, 6}, source, {0, 0, 16, 16}, 0, 0);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            const bool written = x >= 12 && x < 16 && y >= 8 && y < 12;
            // An ASSERT, so that a misplaced write stops at the first wrong texel and does not
            // report up to 1024 of them. Untouched texels read 0.
            ASSERT_EQ(TexelOf(ptr->pages[0][0], x, y), written ? Pattern(x - 12, y - 8, 8) : 0u)
                << x << "," << y;
        }
}

// FrameImageListCreate asserts on a size like this, while creation from data logs it and gives a
// list that still accepts the calls below. The largest page side is 512, so 600 is refused.
TEST_F(FrameImageList, ImagesLargerThanAPageFromDataGiveAnEmptyList) {
    // Must exist before the list is created, because the line looked for is logged during
    // creation.
    GrLogCapture log;
    HFrameImageList list =
        m_objects.Keep(FrameImageListCreateFromData(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {600, 32}, 4));
    bool logged = false;
    for (const std::u16string &line : log.Lines())
        logged |= line.find(u"600 x 32") != std::u16string::npos;
    EXPECT_TRUE(logged);
    const u32 index = FrameImageListAllocIndex(list);
    HGrTexture source = Source({32, 32}, 5);
    // The write is accepted and has no effect: the page count is still 0 at the end.
    FrameImageListSetImage(list, index, source, {0, 0}, 0, 0);
    // Its images draw with one transparent material and copy as empty
    // pictures.
    MathVec2 texDims, texPos;
    HGrMaterial material = m_objects.Keep(FrameImageListGetImage(list, index, &texDims, &texPos));
    EXPECT_EQ(texDims.x, 0.0f);
    EXPECT_EQ(texPos.x, 0.0f);
    HGrMaterial same = m_objects.Keep(FrameImageListGetImage(list, index, &texDims, &texPos));
    EXPECT_EQ(IGrMaterialFromHandle(same), IGrMaterialFromHandle(material));
    HGrTexture copy = m_objects.Keep(FrameImageListCopyImageArgb(list, index, &texDims, &texPos));
    EXPECT_EQ(DataOf(copy)->m_dims.x, 4u);
    EXPECT_EQ(IFrameImageListFromHandle(list)->pages[0].Count(), 0u);

    // A size a page holds makes an ordinary list.
    HFrameImageList fine =
        m_objects.Keep(FrameImageListCreateFromData(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {40, 24}, 4));
    EXPECT_EQ(IFrameImageListFromHandle(fine)->m_pageDims.x, 64u);
}

TEST_F(FrameImageList, ReleasingTheLastHandleFreesPagesAndMaterials) {
    // Not kept in m_objects, because this test counts the releases itself. The source is kept, so
    // it is part of both counts.
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {16, 16}, 0);
    HFrameImageList second = (HFrameImageList)HandleDuplicate(list);
    HGrTexture source = Source({16, 16}, 6);
    FrameImageListAllocIndex(list);
    FrameImageListSetImage(list, 0, source, {0, 0}, 0, 0);
    MathVec2 texDims, texPos;
    HGrMaterial material = FrameImageListGetImage(list, 0, &texDims, &texPos);
    // Released before the count is taken, as a material still held could keep the page's texture
    // alive beyond the list.
    HandleRelease(material);
    const u32 withPage = IGrTextureGetLiveCount();
    HandleRelease(list);
    EXPECT_EQ(IGrTextureGetLiveCount(), withPage); // the duplicate keeps it
    // Index 0 was taken through the other handle. Getting 1 shows that both handles name one list.
    EXPECT_EQ(FrameImageListAllocIndex(second), 1u);
    HandleRelease(second);
    // Less than, not an exact difference, so the test does not depend on how many textures a list
    // holds.
    EXPECT_LT(IGrTextureGetLiveCount(), withPage);
}

// Each case runs in a child process that ends at the assertion, so the lists made there need no
// release. The messages are regular expressions, which is why the star in one of them is escaped.
TEST(FrameImageListDeathTest, Preconditions) {
    struct Case {
        const char *what;
        void (*run)();
        const char *message;
    } cases[] = {
        {"wider than a page", [] { FrameImageListCreate(0, 7, 0, {513, 16}, 0); }, "imgDims.x <= FRAME_IMAGE_LIST_MAX_PAGE"},
        {"taller than a page", [] { FrameImageListCreate(0, 7, 0, {16, 1024}, 0); }, "imgDims.y <= FRAME_IMAGE_LIST_MAX_PAGE"},
        {"empty image", [] { FrameImageListCreate(0, 7, 0, {0, 16}, 0); }, "imgDims.x && imgDims.y"},
        {"art smaller than an image",
         [] { FrameImageListCreateFromArt(0, 7, 0, {64, 64}, {32, 64}, u"x.tga", 1); }, "artDims.x >= imgDims.x"},
        {"null list", [] { FrameImageListAllocIndex(nullptr); }, "imgList"},
        {"index never handed out",
         [] {
             HFrameImageList list = FrameImageListCreate(0, 7, 0, {16, 16}, 0);
             FrameImageListFreeIndex(list, 0);
         },
         "index < m_nextIndex"},
        {"freed index used",
         [] {
             HFrameImageList list = FrameImageListCreate(0, 7, 0, {16, 16}, 0);
             FrameImageListAllocIndex(list);
             FrameImageListAllocIndex(list);
             // Index 1 was handed out before, so a test against the next index cannot tell that it
             // is free again. The message expected here comes from a comparison with the freed
             // indices.
             FrameImageListFreeIndex(list, 1);
             MathVec2 d, p;
             FrameImageListGetImage(list, 1, &d, &p);
         },
         "index != \\*ptr"},
        {"third layer",
         [] {
             HFrameImageList list = FrameImageListCreate(0, 7, 0, {16, 16}, 0);
             // Creation already gives the list its first layer, so this call adds the second and
             // the next one asks for the third.
             FrameImageListAddLayer(list, 0, 7, 0);
             FrameImageListAddLayer(list, 0, 7, 0);
         },
         "layer < FRAME_IMAGE_LIST_LAYERS"},
        {"copy between sizes",
         [] {
             HFrameImageList a = FrameImageListCreate(0, 7, 0, {16, 16}, 0);
             // The width matches and the height differs, so both sides have to be compared.
             HFrameImageList b = FrameImageListCreate(0, 7, 0, {16, 8}, 0);
             FrameImageListAllocIndex(a);
             FrameImageListAllocIndex(b);
             FrameImageListCopyImage(a, 0, b, 0, 0);
         },
         "sameDims"},
    };
    for (const Case &c : cases)
        EXPECT_DEATH(c.run(), c.message) << c.what;
}

} // namespace
