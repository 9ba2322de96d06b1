// Frame models drawn through the renderer and the back end on the software
// device with an orthographic view of frame units, read back from the screen.
#include "tests/engine/gr/dx9/dx9res_fixture.h"

#include <string>

#include "engine/frame/frameimagelist.h"
#include "engine/frame/framemodel.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grimage/grimage.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/gr_model_fixture.h"

namespace {

// The expected pictures are typed out for this size: 24 rows of 32 characters, each row ended by a
// newline.
constexpr u32 W = 32, H = 24;

class FrameModelDraw : public Dx9ResDevice {
protected:
    void SetUp() override {
        Dx9ResDevice::SetUp();
        g_dx9Callbacks = m_saved;
        // One frame unit per pixel, y upwards from the lower left corner; the
        // device samples pixels at their upper left corners, so the view
        // moves by half a pixel to sample at pixel centres.
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformTranslate(GR_TRANSFORM_VIEW, {-0.5f, 0.5f, 0});
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, (float)W, (float)H}, 1.0f);
    }
    // The flush comes first so that no queued drawing still needs the models and textures released
    // after it. The device itself goes last, with the base class.
    void TearDown() override {
        GrDeviceFlush(m_device);
        m_objects.ReleaseAll();
        FrameReleaseArtCache();
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        Dx9ResDevice::TearDown();
    }

    // Clears, draws the model and reads the frame back as a picture: one
    // character per pixel by the colour's strongest channel.
    std::string Draw(HGrModel model) { return Draw(std::vector<HGrModel>{model}); }
    // Goes through the whole path: frustum, clear, draw, flush, then a capture of the screen. The
    // flush has to precede the capture so that the drawing is finished when the pixels are read.
    // Row 0 of the text is the top of the screen, while frame units count upwards.
    std::string Draw(const std::vector<HGrModel> &models) {
        GrModelsSetFrustum((u32)models.size(), models.data());
        const u32 clear = 0xFF000000;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &clear);
        GrDeviceDrawModels(m_device, (u32)models.size(), models.data(), 0);
        EXPECT_TRUE(GrDeviceFlush(m_device));
        std::vector<u32> pixels(W * H);
        const u32 size[2] = {W, H};
        EXPECT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        std::string text;
        for (u32 y = 0; y < H; ++y) {
            for (u32 x = 0; x < W; ++x) {
                const u32 p = pixels[y * W + x];
                // Alpha is ignored. A channel sum below 0x40 counts as empty, so the black clear
                // colour gives a dot, while pure blue with a sum of 0xFF gives B. On a tie red
                // wins over green and green over blue.
                const u32 r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                text += r + g + b < 0x40 ? '.' : r >= g && r >= b ? 'R' : g >= b ? 'G' : 'B';
            }
            text += '\n';
        }
        return text;
    }

    file_test::TempDir m_dir;
    // Keep hands the object straight back, so creation can be wrapped in it; everything kept is
    // released together in TearDown, even when a test stops early.
    GrModelObjects m_objects;
};

TEST_F(FrameModelDraw, NinePartKeepsCornersAndStretchesTheMiddle) {
    // A 16 x 16 frame art: 4-pixel red corners, green edges, blue middle.
    const ImgDims dims = {16, 16};
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
            // Both set means a corner, one an edge, none the middle. Pixel (3, 8) is within 4 of
            // the left side only, so it is green.
            const bool edgeX = x < 4 || x >= 12, edgeY = y < 4 || y >= 12;
            ((u32 *)bits[0])[y * 16 + x] = edgeX && edgeY ? 0xFFFF0000 : edgeX || edgeY ? 0xFF00FF00 : 0xFF0000FF;
        }
    const std::u16string art = m_dir.Path("border.tga");
    // The model takes its art by file name, so the picture has to be on disk before it is created.
    ASSERT_EQ(GrImageSaveToFile(art.c_str(), bits, nullptr, GR_FORMAT_ARGB8888, dims, 1), 1u);
    GrImageFree(bits);

    // The model is 24 x 20 units with 4 units kept on each side, so the 8 x 8 middle of the art is
    // stretched to 16 x 12. That is the block of B in the expected picture.
    const float margins[4] = {4, 4, 4, 4};
    HGrModel model = m_objects.Keep(
        FrameModelCreateNinePart({4, 2, 28, 22}, margins, art.c_str(), dims, GR_TEXOP_LOAD, 0));
    // Finds the art under the path the model was created with and prepares its texture, because
    // the picture is judged after a single draw.
    IGrTextureFromHandle(IFrameArtFind(art.c_str())->m_texture)->m_data->Prepare();
    const char *expected = "................................\n"
                           "................................\n"
                           "....RRRRGGGGGGGGGGGGGGGGRRRR....\n"
                           "....RRRRGGGGGGGGGGGGGGGGRRRR....\n"
                           "....RRRRGGGGGGGGGGGGGGGGRRRR....\n"
                           "....RRRRGGGGGGGGGGGGGGGGRRRR....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....GGGGBBBBBBBBBBBBBBBBGGGG....\n"
                           "....RRRRGGGGGGGGGGGGGGGGRRRR....\n"
                           "....RRRRGGGGGGGGGGGGGGGGRRRR....\n"
                           "....RRRRGGGGGGGGGGGGGGGGRRRR....\n"
                           "....RRRRGGGGGGGGGGGGGGGGRRRR....\n"
                           "................................\n"
                           "................................\n";
    const std::string picture = Draw(model);
    EXPECT_EQ(picture, expected) << picture;
}

TEST_F(FrameModelDraw, OutlineDashes) {
    // 0x0F0F0F0F: 4 units on, 4 off, from each edge's first corner; the
    // edges are lines, so the outline covers both end rows and columns.
    HGrModel model = m_objects.Keep(FrameModelCreateOutline({2, 2, 30, 22}, 0xFFFF0000, 0x0F0F0F0F));
    // The horizontal edges are 28 units long, three and a half periods of 8, so the dashes fall on
    // columns 2-5, 10-13, 18-21 and 26-29. The vertical ones are 20 units, two and a half periods,
    // with dashes on rows 2-5, 10-13 and 18-21.
    const char *expected = "................................\n"
                           "..RRRR....RRRR....RRRR....RRRR..\n"
                           "..R...........................R.\n"
                           "..R...........................R.\n"
                           "..R...........................R.\n"
                           "..R...........................R.\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "..R...........................R.\n"
                           "..R...........................R.\n"
                           "..R...........................R.\n"
                           "..R...........................R.\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "................................\n"
                           "..R...........................R.\n"
                           "..R...........................R.\n"
                           "..R...........................R.\n"
                           "..R...........................R.\n"
                           "..RRRR....RRRR....RRRR....RRRR..\n"
                           "................................\n";
    const std::string picture = Draw(model);
    EXPECT_EQ(picture, expected) << picture;
    // A pattern of 0 draws nothing.
    HGrModel none = m_objects.Keep(FrameModelCreateOutline({2, 2, 30, 22}, 0xFFFF0000, 0));
    EXPECT_EQ(Draw(none).find('R'), std::string::npos);
}

TEST_F(FrameModelDraw, ImageListImagesOnTheirPages) {
    // A source of three 6 x 4 pictures side by side: red, green, blue.
    const ImgDims dims = {32, 4};
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    const u32 colors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // The pictures take up the first 18 columns, so x / 6 picks the colour: column 13 gives 2,
    // blue. The remaining 14 columns stay transparent black.
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 32; ++x)
            ((u32 *)bits[0])[y * 32 + x] = x < 18 ? colors[x / 6] : 0;
    HGrTexture source = m_objects.Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_BLIT_SOURCE));
    GrImageFree(bits);

    HFrameImageList list = m_objects.Keep(FrameImageListCreate(GR_FORMAT_ARGB8888, GR_TEXOP_LOAD, 0, {6, 4}, 3));
    for (u32 i = 0; i < 3; ++i) {
        // Indices are handed out in order from 0. This is asserted because i also serves as the
        // position in the source: image 1 is copied from column 6.
        ASSERT_EQ(FrameImageListAllocIndex(list), i);
        FrameImageListSetImage(list, i, source, {6 * i, 0}, 0, 0);
    }
    // Images 2, 0 and 1 in a row, each drawn 6 x 4 units large.
    std::vector<HGrModel> models;
    // Different from the order of allocation, so the picture shows that the index decides which
    // image is drawn.
    const u32 order[3] = {2, 0, 1};
    for (u32 k = 0; k < 3; ++k) {
        MathVec2 texDims, texPos;
        // Gives the material of the page that holds the image, with the image's place and size on
        // it in texture coordinates. The quad runs from the position to position plus size.
        HGrMaterial material = FrameImageListGetImage(list, order[k], &texDims, &texPos);
        // Left edges at 4, 12 and 20: each image is 6 wide with a gap of 2.
        const float x0 = 4.0f + 8.0f * (float)k;
        models.push_back(m_objects.Keep(FrameModelCreateQuad(
            {x0, 10, x0 + 6, 14}, texPos, {texPos.x + texDims.x, texPos.y + texDims.y}, material)));
        // Gives up the reference obtained above. The quad is drawn only later, so the model has to
        // hold its own.
        HandleRelease(material);
    }
    const std::string picture = Draw(models);
    std::string expected;
    // Rows 10 to 13 lie in the middle of the 24, so the band is at the same place whether counted
    // from the top or the bottom.
    for (u32 y = 0; y < H; ++y)
        expected += y >= 10 && y < 14 ? "....BBBBBB..RRRRRR..GGGGGG......\n" : std::string(W, '.') + "\n";
    EXPECT_EQ(picture, expected) << picture;
}

} // namespace
