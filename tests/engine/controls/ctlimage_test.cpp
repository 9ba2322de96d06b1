// The image and image-list controls: stretch, fit and fill with their
// texture windows, the point mappings, measuring, texture transforms, the
// image-list handles and the mouse notifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextml.h"
#include "engine/gr/grbuild.h"
#include "engine/text/text.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "tests/support/ctl_fixture.h"

namespace ctlimage_test {

namespace {

// Fit takes the smaller of the two frame-to-image ratios and fill the larger. For 100 by 50 in a
// 50 by 50 frame these are 0.5 and 1: fit draws 50 by 25 with 12.5 free above and below, while
// fill draws 100 by 50 and cuts 25 off each side.
TEST(CtlImgPlace, WorkedValues) {
    struct Case {
        const char *name;
        u32 styles;
        MathVec2 natural;
        MathVec2 frame;
        MathVec2 texScale;
        // The texture window is narrowed along with the cut. In the case with scale 0.5 half of
        // the height is visible, starting a quarter in, so the y scale becomes 0.5 * 0.5 = 0.25
        // and the y offset 0.25 * 0.5 = 0.125.
        MathVec2 texOffset;
        bool drawn;
        // In the placements below the first rectangle is the whole scaled image, which may reach
        // past the frame, and the second is the part inside the frame.
        CtlImgPlacement expected;
    } cases[] = {
        {"stretch", 0, {100, 50}, {50, 50}, {1, 1}, {0, 0}, true,
         {{0, 0, 50, 50}, {0, 0, 50, 50}, {1, 1}, {0, 0}}},
        {"fit, wide image", CTLIMG_STYLE_FIT, {100, 50}, {50, 50}, {1, 1}, {0, 0}, true,
         {{0, 12.5f, 50, 37.5f}, {0, 12.5f, 50, 37.5f}, {1, 1}, {0, 0}}},
        {"fit, tall image", CTLIMG_STYLE_FIT, {20, 80}, {40, 40}, {1, 1}, {0, 0}, true,
         {{15, 0, 25, 40}, {15, 0, 25, 40}, {1, 1}, {0, 0}}},
        {"fill shows the middle", CTLIMG_STYLE_FILL, {100, 50}, {50, 50}, {1, 1}, {0, 0}, true,
         {{-25, 0, 75, 50}, {0, 0, 50, 50}, {0.5f, 1}, {0.25f, 0}}},
        {"fill inside a texture window", CTLIMG_STYLE_FILL, {50, 100}, {50, 50}, {0.5f, 0.5f}, {0.5f, 0}, true,
         {{0, -25, 50, 75}, {0, 0, 50, 50}, {0.5f, 0.25f}, {0.5f, 0.125f}}},
        {"fill keeps the corner", CTLIMG_STYLE_FILL_CORNER, {100, 50}, {50, 50}, {1, 1}, {0, 0}, true,
         {{0, 0, 100, 50}, {0, 0, 50, 50}, {0.5f, 1}, {0, 0}}},
        {"fill wins over fit", CTLIMG_STYLE_FILL | CTLIMG_STYLE_FIT, {100, 50}, {50, 50}, {1, 1}, {0, 0}, true,
         {{-25, 0, 75, 50}, {0, 0, 50, 50}, {0.5f, 1}, {0.25f, 0}}},
        {"fit, no natural height", CTLIMG_STYLE_FIT, {100, 0}, {50, 50}, {1, 1}, {0, 0}, false,
         {{0, 0, 0, 0}, {0, 0, 50, 50}, {1, 1}, {0, 0}}},
        {"fill, no frame height", CTLIMG_STYLE_FILL, {100, 50}, {50, 0}, {1, 1}, {0, 0}, false,
         {{0, 0, 0, 0}, {0, 0, 50, 0}, {1, 1}, {0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CtlImgPlacement p;
        EXPECT_EQ(CtlImgPlace(c.styles, c.natural, c.frame, c.texScale, c.texOffset, &p), c.drawn);
        // Checked for undrawn cases too: there the rectangle must come out as zero. The remaining
        // values are compared only when something is drawn.
        CtlExpectRect(p.drawn, c.expected.drawn);
        if (!c.drawn)
            continue;
        CtlExpectRect(p.quad, c.expected.quad);
        EXPECT_FLOAT_EQ(p.texScale.x, c.expected.texScale.x);
        EXPECT_FLOAT_EQ(p.texScale.y, c.expected.texScale.y);
        EXPECT_FLOAT_EQ(p.texOffset.x, c.expected.texOffset.x);
        EXPECT_FLOAT_EQ(p.texOffset.y, c.expected.texOffset.y);
    }
}

std::vector<std::string> s_log;
// Child code of the markup control, by which ParentProc tells it from the image controls, created
// with codes 2 and 3.
constexpr i32 MARKUP_CODE = 4;

// Logs "child:notification" for ids from FRAME_NOTIFY_EX up. From the markup control only link
// notifications pass, with the anchor number added.
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId >= FRAME_NOTIFY_EX && (n.childCode != MARKUP_CODE || n.notifyId == CTLTEXT_ML_NOTIFY_LINK))
            s_log.push_back(std::to_string(n.childCode) + ":" + std::to_string(n.notifyId) +
                            (n.childCode == MARKUP_CODE ? " anchor " + std::to_string(n.param1) : ""));
    }
    return 0;
}

class CtlImage : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        s_log.clear();
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {400, 300});
        m_material = GrBuildColorMaterial(0xFFFFFFFF);
    }
    void TearDown() override {
        // Releases the fixture's own handle before the base teardown, in the reverse order of
        // SetUp.
        GrMaterialRelease(m_material);
        CtlFixture::TearDown();
    }
    // The image uses the whole texture, scale 1 and offset 0, so changes to the texture window
    // come from the styles alone. Its child code 2 is the prefix seen in the log.
    FrameId Image(u32 styles, const MathVec2 &natural, const MathVec2 &size) {
        CtlImgImage image = {m_material, {1, 1}, {0, 0}, natural};
        FrameId f = FrameCreate(m_parent, styles, 2, CtlImgProc, &image, nullptr);
        FrameSetRect(f, {0, 0}, size);
        return f;
    }
    // Layout comes first, since the content update draws into the rectangles it settles. Models
    // and point mappings are checked after this.
    static void Draw() {
        IFrameLayoutPass();
        FrameContentUpdate(1 / 60.0f);
    }
    static MathVec2 Map(FrameId f, u32 msgId, MathVec2 point) {
        // Starts outside the expected answers, so an unanswered message cannot pass for a result
        // of 0.
        MathVec2 out = {-1, -1};
        FrameSendMessage(f, msgId, &point, &out);
        return out;
    }
    static MathVec2 Measure(FrameId f, float w, float h) {
        MathVec2 size = {-1, -1};
        // The handler writes width and height through one float pointer, which relies on y
        // following x directly in MathVec2.
        FrameMsgMeasure m = {w, h, &size.x};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MEASURE, &m, nullptr);
        return size;
    }
    // Returns a reference into the frame's live content, so it shows later draws and must not be
    // used once the frame is gone.
    static const CArray<HGrModel> &Layer5(FrameId f) { return IFrameFromId(f)->content.layers[5].models; }
    FrameId m_parent = 0;
    HGrMaterial m_material = nullptr;
};

TEST_F(CtlImage, FitAndFillMapPointsThroughTheDrawnRectangle) {
    FrameId fit = Image(CTLIMG_STYLE_FIT, {100, 50}, {50, 50});
    FrameId fill = Image(CTLIMG_STYLE_FILL, {100, 50}, {50, 50});
    EXPECT_EQ(Map(fit, CTLIMG_MSG_FRAME_TO_IMAGE, {10, 10}).x, 0.0f) << "nothing drawn yet";
    Draw();
    ASSERT_EQ(Layer5(fit).Count(), 1u);
    ASSERT_EQ(Layer5(fill).Count(), 1u);

    // Image y runs down while frame y runs up, so the image's origin lands on the upper edge of
    // the drawn rectangle, at 37.5, and its far corner at 12.5.
    MathVec2 p = Map(fit, CTLIMG_MSG_IMAGE_TO_FRAME, {0, 0});
    EXPECT_FLOAT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.y, 37.5f);
    p = Map(fit, CTLIMG_MSG_IMAGE_TO_FRAME, {1, 1});
    EXPECT_FLOAT_EQ(p.x, 50);
    EXPECT_FLOAT_EQ(p.y, 12.5f);
    // The fill's left frame edge is a quarter into the image.
    p = Map(fill, CTLIMG_MSG_FRAME_TO_IMAGE, {0, 25});
    // The drawn rectangle starts at -25 and is 100 wide, so frame x 0 is (0 + 25) / 100 = 0.25.
    // The way back gives 0.75 * 100 - 25 = 50.
    EXPECT_FLOAT_EQ(p.x, 0.25f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
    p = Map(fill, CTLIMG_MSG_IMAGE_TO_FRAME, {0.75f, 0.5f});
    EXPECT_FLOAT_EQ(p.x, 50);
    EXPECT_FLOAT_EQ(p.y, 25);

    // Measured with 50 by 50 available, the image asks for 50 by 25; with
    // only 10 high left, 20 by 10.
    p = Measure(fit, 50, 50);
    EXPECT_FLOAT_EQ(p.x, 50);
    EXPECT_FLOAT_EQ(p.y, 25);
    // The height now sets the scale: 10 / 50 = 0.2 is less than 50 / 100, and 100 by 50 shrinks to
    // 20 by 10.
    p = Measure(fit, 50, 10);
    EXPECT_FLOAT_EQ(p.x, 20);
    EXPECT_FLOAT_EQ(p.y, 10);
}

// With no natural height there is no ratio to fit by. The control makes no model, maps points to 0
// and asks for the width offered with a height of 0.
TEST_F(CtlImage, NoNaturalHeightDrawsNothing) {
    FrameId f = Image(CTLIMG_STYLE_FIT, {100, 0}, {50, 50});
    Draw();
    EXPECT_EQ(Layer5(f).Count(), 0u);
    MathVec2 p = Map(f, CTLIMG_MSG_FRAME_TO_IMAGE, {10, 10});
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    p = Measure(f, 50, 50);
    EXPECT_EQ(p.x, 50.0f);
    EXPECT_EQ(p.y, 0.0f);
}

TEST_F(CtlImage, TextureTransformsReachTheQuad) {
    FrameId f = Image(0, {10, 10}, {20, 20});
    // The leading 1 is the slot the matrix goes to, so the model's array must have two entries
    // although the set has one. The count is asserted before slot 1 is read.
    CtlImgTextureTransform t = {1, {{2, 0, 0, 0.5f}, {0, 3, 0, 0.25f}, {0, 0, 1, 0}}};
    CtlImgTextureTransforms set = {1, &t};
    FrameSendMessage(f, CTLIMG_MSG_SET_TEXTURE_TRANSFORMS, &set, nullptr);
    Draw();
    ASSERT_EQ(Layer5(f).Count(), 1u);
    u32 count = 0;
    const GrMatrix *transforms = nullptr;
    IGrModelGetTextureTransformArray(IGrModelFromHandle(Layer5(f)[0]), &count, &transforms);
    ASSERT_EQ(count, 2u);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(transforms[1].m[r][c], t.matrix[r][c]) << r << "," << c;
    }
}

TEST_F(CtlImage, MouseInputIsOffUntilTurnedOnAndThenNotified) {
    FrameId img = Image(0, {10, 10}, {20, 20});
    FrameId list = FrameCreate(m_parent, 0, 3, CtlImageListProc, nullptr, nullptr);
    // Passing 0 for both arguments changes nothing and returns the current flags, so this is a
    // plain read.
    EXPECT_EQ(FrameSetMouseFlags(img, 0, 0), 0u);
    EXPECT_EQ(FrameSetMouseFlags(list, 0, 0), 0u);
    FrameMsgMouse mouse = {0, 0, 1, 1, 1, 1, 0};
    FrameMsgDrag drag = {};
    for (FrameId f : {img, list}) {
        // Sent straight to the frame, so the message arrives although the mouse flags are still 0.
        // The log then shows that both controls turn press, hover and drag end into notifications
        // 7, 6 and 8 for the parent.
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_MOUSE_HOVER, (void *)1, nullptr);
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_DRAG_END, &drag, nullptr);
    }
    EXPECT_EQ(s_log, (std::vector<std::string>{"2:7", "2:6", "2:8", "3:7", "3:6", "3:8"}));
}

// Follows the control from having no list, when it measures 0 by 0 and draws nothing, to holding
// one, when it takes the size of a single 16 by 8 image whatever space is offered.
TEST_F(CtlImage, ImageListControl) {
    FrameId f = FrameCreate(m_parent, 0, 3, CtlImageListProc, nullptr, nullptr);
    FrameSetRect(f, {0, 0}, {32, 32});
    MathVec2 size = Measure(f, 100, 100);
    EXPECT_EQ(size.x, 0.0f);
    EXPECT_EQ(size.y, 0.0f);
    Draw();
    EXPECT_EQ(Layer5(f).Count(), 0u);
    EXPECT_EQ(CtlQueryValue71(f), CTLIMAGELIST_NO_INDEX);

    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {16, 8}, 0);
    u32 index = FrameImageListAllocIndex(list);
    CtlImageListSetImage(f, list, index);
    HandleRelease(list); // the control holds its own
    size = Measure(f, 100, 100);
    EXPECT_EQ(size.x, 16.0f);
    EXPECT_EQ(size.y, 8.0f);
    Draw();
    EXPECT_EQ(Layer5(f).Count(), 1u);

    // Every query hands out a handle of its own.
    HFrameImageList first = nullptr, second = nullptr;
    u32 got = 0;
    CtlImageListGetImage(f, &first, &got);
    // The index is optional in this call, unlike in the GET_INDEX message, which asserts without a
    // place to write it.
    CtlImageListGetImage(f, &second, nullptr);
    EXPECT_EQ(got, index);
    ASSERT_NE(first, nullptr);
    // The handles differ but both refer to the list, so each needs a release of its own.
    EXPECT_NE(first, second);
    EXPECT_EQ(FrameImageListGetDims(first).x, 16.0f);
    HandleRelease(first);
    HandleRelease(second);
}

// A death test runs its statement in a child process, so the frames here survive each assert. The
// second argument is a pattern looked for in the error output, here the failed expression.
TEST_F(CtlImage, MissingArgumentsAssert) {
    FrameId img = Image(0, {10, 10}, {20, 20});
    FrameId list = FrameCreate(m_parent, 0, 3, CtlImageListProc, nullptr, nullptr);
    EXPECT_DEATH(FrameSendMessage(img, CTLIMG_MSG_SET_IMAGE, nullptr, nullptr), "prop");
    EXPECT_DEATH(CtlSendMsg72Arg(list, 0), "m_imageList");
    EXPECT_DEATH(CtlImageListSetImage(list, nullptr, 0), "image.imageList");
    EXPECT_DEATH(FrameSendMessage(list, CTLIMAGELIST_MSG_GET_INDEX, nullptr, nullptr), "imageIndex");
}

// The markup text control draws its images with the image control: one
// inside a link takes the left button and follows the link; others take no
// mouse input.
TEST_F(CtlImage, MarkupImagesInsideLinksFollowTheLink) {
    // Hands over a duplicate, so the fixture's own handle stays valid for TearDown.
    CtlTextMlSetBulletMaterial((HGrMaterial)HandleDuplicate(m_material), {16, 16}, {0, 0}, {16, 16}, {0, 0});
    // A string file that never comes: the test delivers the decoded text.
    TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
    const u32 files[1] = {0x700};
    TextSetLanguageFiles(TextGetLanguage(), 1, files);
    const std::u16string coded = TextEncodeId(5);
    FrameId markup = FrameCreate(m_parent, 0, MARKUP_CODE, CtlTextMlProc, (void *)coded.c_str(), nullptr);
    FrameSetRect(markup, {0, 0}, {300, 200});
    // The bullets are the images: the first lies outside a link and the second inside anchor 4, so
    // they get the two different child codes looked up below.
    FrameMsgTextReady ready = {0, u"<li>plain</li><a=4><li>linked</li></a>"};
    IFrameSendMessage(IFrameFromId(markup), FRAME_MSG_TEXT_READY, &ready, nullptr);
    // The bullet frames are looked up and measured only after the layout pass has run on the
    // delivered text.
    IFrameLayoutPass();
    FrameId plain = FrameGetChild(markup, CTLTEXT_ML_CODE_IMAGE);
    FrameId linked = FrameGetChild(markup, CTLTEXT_ML_CODE_LINK_IMAGE);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(linked, 0u);
    EXPECT_TRUE(FrameHasClass(linked, CtlImgProc));
    EXPECT_EQ(FrameSetMouseFlags(plain, 0, 0), 0u);
    EXPECT_EQ(FrameSetMouseFlags(linked, 0, 0), (u32)(FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_HOVER));
    MathRect rect = CtlFrameRect(linked);
    EXPECT_FLOAT_EQ(rect.x1 - rect.x0, 16);

    s_log.clear();
    FrameMsgMouse mouse = {0, 0, 1, 1, 1, 1, 0};
    IFrameSendMessage(IFrameFromId(linked), FRAME_MSG_MOUSE_DOWN, &mouse, nullptr);
    // The two fours are unrelated: the first is MARKUP_CODE and the last comes from the a=4 tag.
    // The press on the image reaches the parent as the markup control's link notification.
    EXPECT_EQ(s_log, (std::vector<std::string>{"4:7 anchor 4"}));
    // The bullet material is set without naming a frame, so it would outlast this test's control
    // if it were not cleared.
    CtlTextMlSetBulletMaterial(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
}

} // namespace

} // namespace ctlimage_test
