// The frame gallery: one scene of everything the frame system draws, drawn
// on the software device at three window sizes and compared exactly with
// reviewed golden pictures. The scene is laid out from the screen's edges in
// frame units, so the UI scale of each size shows: 1024 x 768 and 640 x 480
// draw one unit per pixel, 1000 x 700 a tenth smaller.
//
// A window with nine-part borders holds wrapped English and East Asian text
// (the test font's letters, boxes for the East Asian characters) and an
// image-list grid; a popup shares its place with an overlay (overlays are
// drawn above every popup, so it shows through the overlay's translucent
// fill); a frame fades out; a modal popup dims everything behind it, the
// overlay excepted.
#include <gtest/gtest.h>

#include <string>

#include "tests/engine/frame/frame_picture_fixture.h"

namespace frame_gallery_test {

namespace {

using namespace frame_picture_test;

constexpr u32 DESK_COLOR = 0xFF284858;

// The test font draws these letters; any other is a box.
constexpr char16_t ENGLISH[] = u"TELL HAL THAT THE TALL VIAL HIT THE TABLE. ALL THE BATH TILE AT THE HALL HAVE LIT. "
                               u"A LITTLE BLEAT. A HALT. BILL ATE 10!";
// Ideographs, kana and punctuation. One unit per pixel, a line holds 16 of
// these boxes: the full stop after the 16th may not start a line, so the
// ideograph before it goes down with it; the opening bracket that would end
// the second line may not, so it starts the third.
constexpr char16_t EAST_ASIAN[] =
    u"\u4E00\u4E01\u4E03\u4E07\u4E09\u4E0A\u4E0B\u4E00\u4E01\u4E03\u4E07\u4E09\u4E0A\u4E0B\u4E00\u4E01\u3002"
    u"\u4E09\u4E0A\u4E0B\u30AB\u30BF\u30AB\u30CA\u3072\u3089\u304C\u306A\u3063\u4E00\u300C\u30AB\u30BF"
    u"\u30AB\u30CA\u300D\u3001";

template <u32 W, u32 H>
class FrameGalleryAt : public FramePictureFixture {
protected:
    FrameGalleryAt() : FramePictureFixture(W, H) {}

    // The whole scene; the fading frame starts its fade now.
    void BuildScene() {
        MathVec2 screen;
        FrameGetScreenSize(&screen);

        // The window: border, title and three children.
        FrameId window = Place(0, 0, 10, 10, 404, 300);
        Paint(window, [this](FrameId id, const FrameMsgPaint &p) {
            Border(id, p.frameRect, 1);
            const float title[4] = {0, p.height - 34, p.width, p.height - 8};
            Text(id, u"THE HALL", title, FRAME_TEXT_CENTER, STYLE_TITLE);
        });
        FrameId english = Place(window, 0, 12, 40, 184, 120);
        Paint(english, [this](FrameId id, const FrameMsgPaint &p) {
            Fill(id, p.frameRect, 0xFF303848, 1);
            const float inner[4] = {4, 4, p.width - 4, p.height - 4};
            Text(id, ENGLISH, inner, 0, STYLE_BODY);
        });
        FrameId eastAsian = Place(window, 0, 208, 40, 184, 120);
        Paint(eastAsian, [this](FrameId id, const FrameMsgPaint &p) {
            Fill(id, p.frameRect, 0xFFE8E0C8, 1);
            const float inner[4] = {4, 4, p.width - 4, p.height - 4};
            Text(id, EAST_ASIAN, inner, 0, STYLE_DARK);
        });
        // A grandchild over the English panel's corner; the panel clips its
        // children.
        FrameSetScrollOffset(english, {0, 0});
        FrameId badge = Place(english, 0, 150, 108, 44, 20);
        Paint(badge, [this](FrameId id, const FrameMsgPaint &p) { Fill(id, p.frameRect, 0xFFB03030, 3); });

        // The image list: eight 16 x 16 pictures, each a colour with a
        // lighter diagonal, in a grid of two rows.
        BuildImageList();
        FrameId grid = Place(window, 0, 12, 172, 380, 112);
        Paint(grid, [this](FrameId id, const FrameMsgPaint &p) {
            Fill(id, p.frameRect, 0xFF181C24, 1);
            for (u32 i = 0; i < IMAGES; ++i) {
                const float x = 8 + 46.0f * (float)(i % 4), y = p.height - 8 - 48 - 52.0f * (float)(i / 4);
                const float cell[4] = {x, y, x + 16.0f * (float)(1 + i % 2), y + 16.0f * (float)(1 + i % 2)};
                FrameAddImage(id, cell, m_images, i, 4, nullptr);
            }
            const float label[4] = {200, 8, p.width - 8, p.height - 8};
            Text(id, u"TILE 1 TILE 11", label, FRAME_TEXT_RIGHT, STYLE_BODY);
        });

        // An overlay at the right and a popup in its place, drawn below it.
        FrameId overlay = Place(0, FRAME_STYLE_OVERLAY, screen.x - 210, 10, 200, 200);
        Paint(overlay, [this](FrameId id, const FrameMsgPaint &p) {
            Fill(id, p.frameRect, 0x80102010, 1);
            const float top[4] = {6, p.height - 24, p.width - 6, p.height - 6};
            Text(id, u"HALL LIVE", top, 0, STYLE_BODY);
        });
        FrameId popup = Place(0, FRAME_STYLE_POPUP, screen.x - 185, 60, 150, 110);
        Paint(popup, [this](FrameId id, const FrameMsgPaint &p) {
            Border(id, p.frameRect, 1);
            const float text[4] = {10, 10, p.width - 10, p.height - 10};
            Text(id, u"A TABLE AT THE HALL LIVE", text, FRAME_TEXT_CENTER, STYLE_BODY);
        });

        // A frame fading out over one second.
        FrameId fading = Place(0, 0, 10, screen.y - 100, 220, 90);
        Paint(fading, [this](FrameId id, const FrameMsgPaint &p) {
            Fill(id, p.frameRect, 0xFFF0F0F0, 1);
            const float text[4] = {8, 8, p.width - 8, p.height - 8};
            Text(id, u"A VIAL BATHE LATE", text, FRAME_TEXT_CENTER, STYLE_DARK);
        });
        FrameFade(fading, 1, 0, 1, 0);

        // The modal popup, in the middle of the screen.
        FrameId modal = Place(0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, screen.x / 2 - 120, screen.y / 2 - 50, 240, 100);
        Paint(modal, [this](FrameId id, const FrameMsgPaint &p) {
            Border(id, p.frameRect, 1);
            const float text[4] = {12, 12, p.width - 12, p.height - 12};
            Text(id, u"HALT! THE HALL HAVE TEA AT THE TABLE.", text, FRAME_TEXT_CENTER, STYLE_BODY);
        });
    }

    void BuildImageList() {
        const ImgDims dims = {16 * IMAGES, 16};
        void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        const u32 colors[IMAGES] = {0xFFD03030, 0xFF30A040, 0xFF3050D0, 0xFFD0B030,
                                    0xFF9040C0, 0xFF30B0B0, 0xFFE07020, 0xFF808080};
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < dims.x; ++x)
                ((u32 *)bits[0])[y * dims.x + x] = (x % 16 == y || x % 16 == 15 - y) ? 0xFFFFFFFF : colors[x / 16];
        HGrTexture source = GrTextureCreate(bits, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_BLIT_SOURCE);
        GrImageFree(bits);
        m_images = FrameImageListCreate(GR_FORMAT_ARGB8888, GR_TEXOP_LOAD, 0, {16, 16}, IMAGES);
        for (u32 i = 0; i < IMAGES; ++i) {
            ASSERT_EQ(FrameImageListAllocIndex(m_images), i);
            FrameImageListSetImage(m_images, i, source, {16 * i, 0}, 0, 0);
        }
        HandleRelease(source);
    }

    void TearDown() override {
        // The frames' models keep the pages they show.
        if (m_images)
            HandleRelease(m_images);
        FramePictureFixture::TearDown();
    }

    // Half a second into the fade (opacity 0.5), the modal's backdrop long
    // at its full darkness.
    golden::Image HalfWay() {
        BuildScene();
        Picture(0, DESK_COLOR);
        Picture(0.25f, DESK_COLOR);
        return Picture(0.25f, DESK_COLOR);
    }

    static constexpr u32 IMAGES = 8;
    HFrameImageList m_images = nullptr;
};

using FrameGallery1024x768 = FrameGalleryAt<1024, 768>;
using FrameGallery1000x700 = FrameGalleryAt<1000, 700>;
using FrameGallery640x480 = FrameGalleryAt<640, 480>;

TEST_F(FrameGallery1024x768, MatchesItsGoldenFrame) {
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1.0f);
    EXPECT_TRUE(golden::Match("frame_gallery_1024x768", HalfWay()));
}

TEST_F(FrameGallery1000x700, DrawsATenthSmaller) {
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1 / 0.9f);
    EXPECT_TRUE(golden::Match("frame_gallery_1000x700", HalfWay()));
}

TEST_F(FrameGallery640x480, KeepsFullScaleAndTheFadeGoesOn) {
    EXPECT_FLOAT_EQ(FrameGetPixelSize(), 1.0f);
    EXPECT_TRUE(golden::Match("frame_gallery_640x480", HalfWay()));
    // A quarter second later the fading frame is at a quarter of its
    // opacity; nothing else changed.
    EXPECT_TRUE(golden::Match("frame_gallery_640x480_fade", Picture(0.25f, DESK_COLOR)));
}

} // namespace

} // namespace frame_gallery_test
