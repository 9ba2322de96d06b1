// Frame content: layer colours and spaces, the dimming and fade formulas,
// repainting with its bound, fades, opacity, the caret blink and the modal
// backdrop, through the real renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/frame/framecontent.h"
#include "tests/engine/frame/frame_content_fixture.h"
#include "tests/support/gr_model_fixture.h"

namespace {

// The easing is quadratic, so most of the darkening comes early. At 0.125 s, c is 0.5, the opacity
// is 0.2 - 0.2 x 0.25 = 0.15, and 0.15 x 255 = 38.25 rounds to 38. The curve is already at three
// quarters of its end value after half the time.
TEST(FrameContentFormulas, DimmingAlphaRisesToOneFifthInAQuarterSecond) {
    // alpha = round((0.2 - 0.2 c^2) x 255), c = max(0, (0.25 - t) x 4)
    const struct {
        // The last row, 3 s, is there for the clamp: without it c would be -11 and c squared 121,
        // which drives the alpha far below zero instead of holding it at 51.
        float seconds;
        u32 alpha;
    } cases[] = {{0, 0}, {0.0625f, 22}, {0.125f, 38}, {0.2f, 49}, {0.25f, 51}, {3.0f, 51}};
    for (const auto &c : cases)
        EXPECT_EQ(FrameContentDimAlpha(c.seconds), c.alpha) << c.seconds << " s";
}

// The expected value is the time a fade must already have run to stand at the current opacity:
// seconds x (opacity - source) / (target - source). For 0.65 between 0.3 and 1.0 in 2 s that is 2
// x 0.35 / 0.7 = 1 s.
TEST(FrameContentFormulas, FadeStartsWhereTheCurrentOpacityLies) {
    const struct {
        // Equal source and target would divide by zero in that formula, so such a row expects the
        // full duration, a fade that is over at once. A duration of zero gives zero elapsed time.
        float opacity, source, target, seconds, elapsed;
    } cases[] = {
        {1.0f, 0.3f, 1.0f, 2.0f, 2.0f},  // already at the target: ends at once
        {0.3f, 0.3f, 1.0f, 2.0f, 0.0f},  // at the source: the whole fade
        {0.65f, 0.3f, 1.0f, 2.0f, 1.0f}, // half way
        {0.25f, 1.0f, 0.0f, 4.0f, 3.0f}, // fading out
        {0.5f, 0.5f, 0.5f, 2.0f, 2.0f},  // nothing to fade
        {0.5f, 0.0f, 1.0f, 0.0f, 0.0f},  // no time: the target on the next drawn frame
    };
    // Compared with a float tolerance because values such as 0.65 and 0.3 have no exact binary
    // form.
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(FrameContentFadeElapsed(c.opacity, c.source, c.target, c.seconds), c.elapsed)
            << c.opacity << " from " << c.source << " to " << c.target << " in " << c.seconds;
}

// The table index is the layer number, so the order of the rows matters. Layers 0 to 3 and 9 are
// drawn in frame space, 4 to 8 in client space.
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
        // Bit n of a mask stands for layer n. Checking both masks for each layer shows that they
        // are complements: a layer is in exactly one of the two spaces.
        EXPECT_EQ((FRAME_LAYERS_FRAME_SPACE >> layer) & 1, layers[layer].frameSpace ? 1u : 0u) << layer;
        EXPECT_EQ((FRAME_LAYERS_CLIENT_SPACE >> layer) & 1, layers[layer].frameSpace ? 0u : 1u) << layer;
    }
    // The numbers are pinned because layers are drawn in number order and the colour table goes by
    // number. Moving the text or caret layer would change both its colour and what it covers.
    EXPECT_EQ(FRAME_LAYER_TEXT, 6u);
    EXPECT_EQ(FRAME_LAYER_CARET, 7u);
}

using FrameContentTest = FrameContentFixture;

// Painting is driven by the set of invalid layers. A new frame starts with all of them invalid, a
// finished pass leaves none, and clearing one layer brings back a paint message that names just
// that layer.
TEST_F(FrameContentTest, FirstPassPaintsEveryLayerThenOnlyTheInvalidOnes) {
    FrameId frame = Create(0, 0, {10, 20, 110, 70});
    Draw();
    ASSERT_EQ(m_paints[frame].size(), 1u);
    // This refers into the fixture's growing record of paints, so it is read before the next Draw
    // can add to it.
    const FrameMsgPaint &first = m_paints[frame][0];
    EXPECT_EQ(first.layers, FRAME_LAYERS_ALL);
    EXPECT_FLOAT_EQ(first.width, 100);
    EXPECT_FLOAT_EQ(first.height, 50);
    // The rectangle handed to a paint starts at the frame's own corner, not at its place in the
    // parent: {10, 20, 110, 70} arrives with 100 and 50 as its far edges.
    EXPECT_FLOAT_EQ(first.frameRect[2], 100);
    EXPECT_FLOAT_EQ(first.frameRect[3], 50);
    // FrameDefProc answered the background request: one quad in layer 0,
    // no entry for the layers above it.
    std::vector<HGrModel> background = Layer(frame, 0);
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(Submodel(background[0]).color, 0xFFFFFFFFu);
    EXPECT_TRUE(Layer(frame, 1).empty());

    Draw();
    // The count still includes the paint from the first pass, so 1 here means the second Draw sent
    // no paint message.
    EXPECT_EQ(m_paints[frame].size(), 1u) << "nothing invalid, nothing painted";

    FrameClearContentLayers(frame, 1u << FRAME_LAYER_TEXT);
    Draw();
    ASSERT_EQ(m_paints[frame].size(), 2u);
    EXPECT_EQ(m_paints[frame][1].layers, 1u << FRAME_LAYER_TEXT);
    // The handles themselves are compared. A background rebuilt with the same look would get a new
    // handle and fail here.
    EXPECT_EQ(Layer(frame, 0), background) << "the background was kept";
}

// The paint handler invalidates layer 2 while the frame is being painted, so the frame is never
// finished. The pass has to give up after a fixed number of repaints, or Draw would not return.
TEST_F(FrameContentTest, AFrameThatInvalidatesItselfInEveryPaintWaitsForTheNextPass) {
    FrameId frame = Create(0, 0, {0, 0, 50, 50});
    m_onPaint = [](FrameId id, const FrameMsgPaint &) { FrameClearContentLayers(id, 1u << 2); };
    GrLogCapture log;
    Draw();
    EXPECT_EQ(m_paints[frame].size(), FRAME_REPAINTS_PER_PASS);
    std::vector<std::u16string> lines = log.Lines();
    // The number in the message is the layer mask, not the layer: 1 << 2 is 4. One line is
    // expected for each repaint, since each of them leaves the layer invalid again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"Frame: Cyclical model invalidation detected (layers:4)"),
              (long)FRAME_REPAINTS_PER_PASS);
    Draw();
    EXPECT_EQ(m_paints[frame].size(), 2 * FRAME_REPAINTS_PER_PASS) << "deferred, then painted again";

    // Once it stops, one more repaint settles it.
    m_onPaint = nullptr;
    // The first Draw repaints layer 2, left invalid by the pass before, and the second finds
    // nothing to do. That makes one paint in total for the two.
    Draw();
    Draw();
    EXPECT_EQ(m_paints[frame].size(), 2 * FRAME_REPAINTS_PER_PASS + 1);
    EXPECT_EQ(m_paints[frame].back().layers, 1u << 2);
}

// Adding models is legal only while a layer is being repainted. After Draw has finished no layer
// is in that state, so the call stops on its assertion.
TEST_F(FrameContentTest, ModelsEnterOnlyLayersBeingRepainted) {
    FrameId frame = Create(0, 0, {0, 0, 50, 50});
    Draw();
    HGrModel model = Layer(frame, 0)[0];
    EXPECT_DEATH(FrameAddModels(frame, 1, &model, 0), "s_layerInvalid & 1 << layer");
    // Clearing needs at least one layer bit; an empty mask is a caller's mistake, not a request to
    // do nothing.
    EXPECT_DEATH(FrameClearContentLayers(frame, 0), "flags");
}

// Three handles end up on one model: the caller's, layer 5's and layer 8's. Each is released on
// its own, so the caller can let go of its handle without emptying the layers.
TEST_F(FrameContentTest, AddedModelsAreTheLayersOwnReferences) {
    FrameId frame = Create(0, 0, {0, 0, 50, 50});
    HGrModel mine = nullptr;
    m_onPaint = [&mine](FrameId id, const FrameMsgPaint &) {
        // One model handed over with a duplicate kept by the layer, the
        // built handle returned.
        const float rect[4] = {0, 0, 10, 10};
        // Passing an address as the last argument asks for a handle that the caller then owns and
        // must release. With nullptr only the layer keeps one.
        FrameRequestPrepaint(id, 0, 0, rect, 5, &mine);
        FrameAddModels(id, 1, &mine, 8);
    };
    Draw();
    ASSERT_NE(mine, nullptr);
    std::vector<HGrModel> five = Layer(frame, 5), eight = Layer(frame, 8);
    ASSERT_EQ(five.size(), 1u);
    ASSERT_EQ(eight.size(), 1u);
    // Different handles but the same model behind them: the layer took a reference of its own
    // rather than keeping the caller's handle.
    EXPECT_NE(five[0], mine);
    EXPECT_NE(eight[0], mine);
    EXPECT_EQ(IGrModelFromHandle(five[0]), IGrModelFromHandle(mine));
    HandleRelease(mine);
    // The layers' references still hold the model.
    EXPECT_EQ(IGrModelFromHandle(five[0]), IGrModelFromHandle(eight[0]));
    // The handler has to go before the repaint. It would otherwise build a new model and store
    // another owned handle in mine, which nothing here would release.
    m_onPaint = nullptr;
    FrameClearContent(frame);
    Draw();
    EXPECT_TRUE(Layer(frame, 8).empty());
}

// Hiding and clearing work together: the pass drops the hidden frame's models but sends it no
// paint message, so the repaint is put off until the frame is shown.
TEST_F(FrameContentTest, HiddenFrameIsNotPaintedAndItsSubtreeRepaintsWhenShown) {
    FrameId parent = Create(0, 0, {0, 0, 200, 200});
    FrameId child = Create(parent, 0, {10, 10, 50, 50});
    Draw();
    FrameClearContent(parent);
    FrameShow(parent, 0);
    Draw();
    EXPECT_EQ(m_paints[parent].size(), 1u);
    EXPECT_TRUE(Layer(parent, 0).empty()) << "the hidden frame's models were released";
    FrameShow(parent, 1);
    Draw();
    EXPECT_EQ(m_paints[parent].size(), 2u);
    // Only the parent's content was cleared by the test, yet the child is painted a second time
    // too, because showing a frame brings back its whole subtree.
    EXPECT_EQ(m_paints[child].size(), 2u);
    EXPECT_EQ(Layer(child, 0).size(), 1u);
}

// One scripted fade. Each entry of steps is one Draw, and the results are checked after each of
// them, so the vectors and destroyedAfter share the same zero-based index.
struct FadeCase {
    const char *name;
    float start; // the frame's opacity before the fade
    float source, target, seconds;
    u32 flags;
    std::vector<float> steps;     // seconds of each drawn frame
    // May be shorter than steps, and must end before destroyedAfter: once the frame is gone its id
    // can't be asked for an opacity.
    std::vector<float> opacities; // opacity after each
    int destroyedAfter;           // drawn frame after which the frame is gone; -1 never
};

// A fade with the destroy flag shows its target for one drawn frame before the frame goes. In the
// second row the opacity is 0.65 after 1 s, 0.825 after 1.5 s and 1.0 after 2 s; the frame dies on
// the fourth Draw, index 3. In the third row the fade from 0 to 1 starts at 0.5, as if 1 s had
// passed, so half a second more gives 0.75.
const FadeCase kFades[] = {
    {"at the target already: ends at once", 1.0f, 0.3f, 1.0f, 2.0f, FRAME_FADE_DESTROY, {0.1f, 0.1f}, {1.0f}, 1},
    {"from the source: the whole two seconds", 1.0f, 0.3f, 1.0f, 2.0f, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY,
     {1.0f, 0.5f, 0.5f, 0.1f}, {0.65f, 0.825f, 1.0f}, 3},
    {"from the current opacity", 0.5f, 0.0f, 1.0f, 2.0f, 0, {0.5f, 0.5f, 0.5f}, {0.75f, 1.0f, 1.0f}, -1},
    {"no time: the target on the next drawn frame", 1.0f, 1.0f, 0.25f, 0.0f, 0, {0.1f}, {0.25f}, -1},
    {"no time, then destroyed one drawn frame later", 1.0f, 1.0f, 0.25f, 0.0f, FRAME_FADE_DESTROY, {0.1f, 0.1f},
     {0.25f}, 1},
};

TEST_F(FrameContentTest, FadesFromTheCurrentOpacityOrTheSource) {
    for (const FadeCase &c : kFades) {
        SCOPED_TRACE(c.name);
        FrameId frame = Create(0, 0, {0, 0, 50, 50});
        Draw();
        // Set before the fade, which works out its starting point from the opacity the frame has
        // at that moment unless the from-source flag is given.
        FrameSetOpacity(frame, c.start);
        FrameFade(frame, c.source, c.target, c.seconds, c.flags);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Draw(c.steps[i]);
            bool gone = c.destroyedAfter >= 0 && (int)i >= c.destroyedAfter;
            // An ASSERT, so that a frame gone too early ends the test here instead of reaching the
            // opacity look-up below with a dead id.
            ASSERT_EQ(FrameIsValid(frame), !gone) << "after drawn frame " << i;
            if (i < c.opacities.size()) {
                EXPECT_NEAR(FrameGetOpacity(frame), c.opacities[i], 1e-5f) << "after drawn frame " << i;
            }
        }
        // Rows without the destroy flag leave their frame alive; it is removed so that the next
        // row starts without it.
        if (FrameIsValid(frame))
            FrameDestroy(frame);
    }
}

// A frame's effective opacity is its own times that of its parents, and the product ends up in the
// alpha of its models. A popup starts afresh at its own value, although it was created under the
// same parent.
TEST_F(FrameContentTest, OpacityMultipliesDownTheTreeButNotIntoPopups) {
    FrameId parent = Create(0, 0, {0, 0, 300, 300});
    FrameId child = Create(parent, 0, {10, 10, 50, 50});
    FrameId popup = Create(parent, FRAME_STYLE_POPUP, {100, 100, 150, 150});
    Draw();
    FrameSetOpacity(parent, 0.5f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(child), 1.0f) << "its own opacity";
    EXPECT_FLOAT_EQ(FrameGetEffectiveOpacity(IFrameFromId(child)), 0.5f);
    EXPECT_FLOAT_EQ(FrameGetEffectiveOpacity(IFrameFromId(popup)), 1.0f);
    // Half of 255 is 127.5, which is rounded up to 128.
    EXPECT_EQ(Submodel(Layer(child, 0)[0]).color >> 24, 128u);
    EXPECT_EQ(Submodel(Layer(popup, 0)[0]).color >> 24, 255u);

    // A frame that handles its opacity itself is told and keeps its models.
    std::vector<float> told;
    // The handler is in place before notification is switched on. The list with a single entry
    // therefore also shows that switching it on reports nothing by itself.
    m_onOpacity = [&told](FrameId, float x) { told.push_back(x); };
    FrameSetOpacityNotify(child, 1);
    FrameSetOpacity(child, 0.5f);
    // The value told is the effective one, 0.5 from the parent times 0.5 of its own. The model's
    // alpha stays at 128 where it would otherwise have gone down to 64.
    EXPECT_EQ(told, std::vector<float>{0.25f});
    EXPECT_EQ(Submodel(Layer(child, 0)[0]).color >> 24, 128u);

    // Opacity 0 makes the frame transparent: not visible, not drawn.
    FrameSetOpacity(parent, 0);
    EXPECT_FALSE(FrameIsVisible(parent));
    // The child's own opacity is still 0.5; it is hidden because the product with its parent's
    // zero is zero.
    EXPECT_FALSE(FrameIsVisible(child));
    FrameSetOpacity(parent, 1);
    EXPECT_TRUE(FrameIsVisible(child));
}

// The caret model is built by painting whether or not the frame has focus. Focus and the blink
// only switch the visible flag of its submodel, so no repaint is needed for either.
TEST_F(FrameContentTest, CaretLayerShowsOnlyWithFocusAndBlinks) {
    FrameId frame = Create(0, 0, {0, 0, 50, 50});
    m_onPaint = [](FrameId id, const FrameMsgPaint &) {
        const float caret[4] = {2, 2, 3, 12};
        FrameRequestPrepaint(id, 0, 0, caret, FRAME_LAYER_CARET, nullptr);
    };
    Draw();
    // Looks the layer up anew on each call, since a repaint replaces the models. The checked at()
    // makes a missing caret an exception instead of a read past the end.
    auto shown = [&] { return Submodel(Layer(frame, FRAME_LAYER_CARET).at(0)).visible != 0; };
    EXPECT_FALSE(shown()) << "no focus: the caret exists but is switched off";
    // The second argument holds the state bits to set and the third those to clear; the call
    // further down swaps them to take the focus away.
    IFrameChangeState(IFrameFromId(frame), FRAME_STATE_FOCUS, 0, 0);
    EXPECT_TRUE(shown()) << "focus shows it at once";
    // Blinks every half second.
    const struct {
        // The steps add up to 0.3, 0.6, 0.9, 1.2 and 1.8 s since the focus came. With a switch at
        // 0.5, 1.0 and 1.5 s that gives on, off, off, on, off.
        float seconds;
        bool on;
    } steps[] = {{0.3f, true}, {0.3f, false}, {0.3f, false}, {0.3f, true}, {0.6f, false}};
    for (const auto &step : steps) {
        Draw(step.seconds);
        EXPECT_EQ(shown(), step.on);
    }
    IFrameChangeState(IFrameFromId(frame), 0, FRAME_STATE_FOCUS, 0);
    EXPECT_FALSE(shown());
    FrameClearContent(frame);
    Draw();
    EXPECT_FALSE(shown()) << "repainted without focus: off";
}

// The quad's alpha follows the dimming formula over the time summed from the Draw calls: 0 at the
// start, 38 after 0.125 s, 51 after 0.25 s and no more after that.
TEST_F(FrameContentTest, ModalFrameDimsTheScreenWithinAQuarterSecond) {
    FrameId modal = Create(0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, {400, 300, 600, 400});
    // A pass of zero seconds builds the content without moving the dimming on, so the starting
    // alpha can be seen.
    Draw(0);
    // The dimming quad is the frame's, apart from its background.
    HGrModel dim = FrameContentGetDimQuad(IFrameFromId(modal));
    ASSERT_NE(dim, nullptr);
    // The quad is held apart from the layers. If it were put into layer 0, there would be two
    // models here.
    EXPECT_EQ(Layer(modal, 0).size(), 1u);
    EXPECT_EQ(Submodel(dim).color >> 24, 0u);
    Draw(0.125f);
    EXPECT_EQ(Submodel(dim).color >> 24, 38u);
    Draw(0.125f);
    EXPECT_EQ(Submodel(dim).color >> 24, 51u);
    Draw(1.0f);
    EXPECT_EQ(Submodel(dim).color >> 24, 51u);
    FrameDestroy(modal);
    // With the modal frame gone, an ordinary frame gets its background and nothing else in layer
    // 0.
    FrameId plain = Create(0, 0, {0, 0, 10, 10});
    Draw();
    EXPECT_EQ(Layer(plain, 0).size(), 1u);
}

} // namespace

namespace {

// Pictures on the software device: frames in their places with their layers
// in order, and the modal backdrop darkening everything behind the popup.
class FrameContentPicture : public FrameContentFixture {
protected:
    // One pixel becomes one character, so the size is kept small enough for the expected pictures
    // to be read in the source. The literals below depend on it.
    static constexpr u32 W = 64, H = 48;
    FrameContentPicture() : FrameContentFixture(FRAME_FIXTURE_SOFTWARE, W, H) {}
    void SetUp() override {
        FrameContentFixture::SetUp();
        // Comes after the base set-up, and must match the device size, so that one frame unit is
        // one pixel.
        IFrameSetScreenSize(W, H);
    }
    void TearDown() override {
        // The screen size outlives the fixture, so it is put back for tests that count on it. The
        // viewport fractions in the cache tests, for example, take 256 as a quarter of the width.
        IFrameSetScreenSize(1024, 768); // the frame system's size before a window is known
        FrameContentFixture::TearDown();
    }

    // One drawn frame: layout and content passes, the cache over a blue
    // screen, read back as characters (rows top-down).
    std::string Picture(float seconds) {
        // Layout and painting come first, because the cache replays what this pass produced.
        Draw(seconds);
        const u32 blue = 0xFF0000FF;
        // Clearing to blue makes pixels that no frame covers show up as B, distinct from a black
        // background.
        GrDeviceClear(m_device, DDI_CLEAR_COLOR, &blue);
        FrameCacheRender(seconds);
        // The flush has to come before the capture, so that the queued drawing has reached the
        // pixels that are read back.
        EXPECT_TRUE(GrDeviceFlush(m_device));
        std::vector<u32> pixels(W * H);
        const u32 size[2] = {W, H};
        EXPECT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, pixels.data()));
        GrDeviceEndFrame(m_device);
        std::string text;
        for (u32 y = 0; y < H; ++y) {
            for (u32 x = 0; x < W; ++x) {
                // The alpha byte is masked off, as only the visible colour matters. Full dimming
                // leaves 80% of a channel, 255 x 0.8 = 204 or 0xCC, which gives the b and w cases.
                // A colour that is off by even one falls to the question mark.
                switch (pixels[y * W + x] & 0xFFFFFF) {
                case 0x000000: text += '.'; break;
                case 0x0000FF: text += 'B'; break;
                case 0x0000CC: text += 'b'; break;
                case 0xFFFFFF: text += 'W'; break;
                case 0xCCCCCC: text += 'w'; break;
                default: text += '?'; break;
                }
            }
            text += '\n';
        }
        return text;
    }
};

TEST_F(FrameContentPicture, LayersInPlaceAndTheModalBackdrop) {
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    // The expected pictures hold only at this size, so the test stops here if the set-up didn't
    // take effect.
    ASSERT_EQ(screen.x, (float)W);
    ASSERT_EQ(screen.y, (float)H);
    // A black background (layer 0) with a white panel (layer 3) inset by 4.
    m_onPaint = [](FrameId id, const FrameMsgPaint &paint) {
        // The handler runs for each frame painted, including the 8 x 8 child. There the inset
        // gives {4, 4, 4, 4}, an empty rectangle, which is why the child appears all black.
        const float inset[4] = {4, 4, paint.width - 4, paint.height - 4};
        FrameRequestPrepaint(id, 0, 0, inset, 3, nullptr);
    };
    // Frame coordinates run upwards while the picture runs downwards. The window from y 8 to 32 on
    // a screen 48 high fills rows 16 to 39.
    FrameId window = Create(0, 0, {8, 8, 40, 32});
    // The child's rectangle is relative to the window: 4 to 12 becomes 12 to 20 on the screen,
    // which is columns 12 to 19 and rows 28 to 35.
    Create(window, 0, {4, 4, 12, 12}); // a child over the panel's corner
    // Blue screen; black window background, white panel, black child.
    const char *plainPicture = R"(
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB................................BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB................................BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB................................BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB................................BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB....WWWWWWWWWWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB....WWWWWWWWWWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB....WWWWWWWWWWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB....WWWWWWWWWWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB....WWWWWWWWWWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB....WWWWWWWWWWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB....WWWWWWWWWWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB....WWWWWWWWWWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB............WWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB............WWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB............WWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB............WWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB............WWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB............WWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB............WWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB............WWWWWWWWWWWWWWWW....BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB................................BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB................................BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB................................BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBB................................BBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB
)";
    std::string plain = Picture(0);
    // The + 1 skips the line break right after the opening of the raw string, which Picture
    // doesn't produce.
    EXPECT_EQ(plain, plainPicture + 1) << plain;

    // A modal popup, centred on the screen.
    Create(0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, {0, 0, 16, 16});
    // These two calls are made for the time they pass, not for their pictures: the first brings
    // the popup in at zero dimming, the second runs half of the quarter second. The call further
    // down completes it.
    Picture(0);
    Picture(0.125f);
    // A quarter second later everything behind the popup is at 80%
    // (b, w); the popup itself is drawn over the backdrop at full colour.
    const char *dimmedPicture = R"(
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb................................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb................................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb................................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb................................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb....wwwwwwwwwwww....WWWWWWWW....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb....wwwwwwwwwwww....WWWWWWWW....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb....wwwwwwwwwwww....WWWWWWWW....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb....wwwwwwwwwwww....WWWWWWWW....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb....wwwwwwwwwwww....WWWWWWWW....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb....wwwwwwwwwwww....WWWWWWWW....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb....wwwwwwwwwwww....WWWWWWWW....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb....wwwwwwwwwwww....WWWWWWWW....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb............wwww................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb............wwww................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb............wwww................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb............wwww................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb............wwwwwwwwwwwwwwww....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb............wwwwwwwwwwwwwwww....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb............wwwwwwwwwwwwwwww....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb............wwwwwwwwwwwwwwww....bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb................................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb................................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb................................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbb................................bbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb
)";
    // The popup lands in columns 24 to 39 and rows 16 to 31, since (64 - 16) / 2 = 24 and (48 -
    // 16) / 2 = 16, although its rectangle was given at the origin. Its white panel keeps W while
    // the window's turns to w.
    std::string dimmed = Picture(0.125f);
    EXPECT_EQ(dimmed, dimmedPicture + 1) << dimmed;
}

} // namespace

namespace {

// Laid over raw vertex memory, so the fields must keep the order and size of the renderer's
// vertices: five floats, 20 bytes, with no gaps.
struct QuadVertex {
    float x, y, z, u, v;
};

// Copies the vertices of the model's first submodel, so the result stays valid after the model is
// released. The model must have a submodel with geometry.
std::vector<QuadVertex> VerticesOf(HGrModel model) {
    const CIGrGeosetData &data = *IGrModelFromHandle(model)->m_submodel[0].geoset->m_data;
    const QuadVertex *v = (const QuadVertex *)data.m_vertex.m_data;
    return std::vector<QuadVertex>(v, v + data.m_vertexCount);
}

using FrameContentAdders = FrameContentFixture;

// One paint calls each adder with its own target layer, and the checks afterwards read the layers
// back one by one. A model in the wrong layer therefore shows up as a wrong count or shape.
TEST_F(FrameContentAdders, EachAdderSnapsItsRectangleAndFillsItsLayer) {
    FrameId frame = Create(0, 0, {0, 0, 200, 200});
    HFrameImageList images = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, {16, 16}, {64, 32}, u"icons.tga", 8);
    const u32 index = 5;
    HGrMaterial material = GrBuildColorMaterialEx(0xFF00FF00, 0x3E0, 0);
    // empty starts with an arbitrary non-null value that is never followed. Finding nullptr in it
    // later proves that the adder wrote the result even though it added nothing.
    HGrModel art = nullptr, empty = (HGrModel)&art, image = nullptr;
    m_onPaint = [&](FrameId id, const FrameMsgPaint &) {
        // Edges go up to the next whole pixel, but a tiny excess is ignored: 0.004 falls back to
        // 0, while 10.02 is already far enough to become 11.
        const float rough[4] = {0.004f, 0.5f, 10.02f, 20}; // snaps to {0, 1, 11, 20}
        FrameAddTexture(id, rough, material, {0.5f, 0.25f}, {0.25f, 0.5f}, 1, nullptr);
        // Left and right are both 10, so the rectangle has height but no width, which is enough to
        // count as empty.
        const float none[4] = {10, 10, 10, 30};
        FrameAddArt(id, none, u"frame.tga", {64, 32}, {0, 0}, {8, 8}, 7, 0, 2, &empty);
        FrameAddArt(id, rough, u"frame.tga", {64, 32}, {0, 0}, {8, 8}, 7, 0, 3, &art);
        FrameAddArtFrame(id, rough, u"frame.tga", {64, 32}, 7, 0, 4, nullptr);
        FrameAddRectOutline({id, {0.5f, 0.5f, 20.5f, 10}, 0xFFFFFFFF, 0x0F0F0F0F, 5, nullptr});
        FrameAddImage(id, rough, images, index, 8, &image);
    };
    Draw();
    // The test's own handle to the material is no longer needed after the paint. The handler still
    // refers to it, so it must not run again, and it is removed before the next Draw.
    HandleRelease(material);

    ASSERT_EQ(Layer(frame, 1).size(), 1u);
    std::vector<QuadVertex> quad = VerticesOf(Layer(frame, 1)[0]);
    ASSERT_EQ(quad.size(), 4u);
    EXPECT_EQ(quad[0].x, 0);
    EXPECT_EQ(quad[0].y, 1);
    EXPECT_EQ(quad[3].x, 11);
    EXPECT_EQ(quad[3].y, 20);
    // Tells the two texture arguments apart: the size is 0.5 and comes first, the position 0.25
    // second, so u runs from 0.25 to 0.75. Swapped, it would start at 0.5.
    EXPECT_FLOAT_EQ(quad[0].u, 0.25f); // position .. position + size
    EXPECT_FLOAT_EQ(quad[3].u, 0.75f);

    EXPECT_EQ(empty, nullptr) << "an empty art rectangle adds nothing";
    EXPECT_TRUE(Layer(frame, 2).empty());
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(IGrModelFromHandle(Layer(frame, 3).at(0)), IGrModelFromHandle(art));
    HandleRelease(art);
    // Sixteen vertices are a grid of four by four, whose three by three cells are the nine parts.
    EXPECT_EQ(VerticesOf(Layer(frame, 4).at(0)).size(), 16u) << "a nine-part frame";
    // The outline's corners go up to the pixel grid.
    std::vector<QuadVertex> outline = VerticesOf(Layer(frame, 5).at(0));
    ASSERT_EQ(outline.size(), 8u);
    EXPECT_EQ(outline[0].x, 1);
    EXPECT_EQ(outline[0].y, 1);
    EXPECT_EQ(outline[1].x, 21);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Layer(frame, 8).size(), 1u);
    HandleRelease(image);

    // The handler captures the locals by reference, so it is taken out before the repaint that
    // empties the layers. Running it again would use the released material and overwrite art and
    // image.
    m_onPaint = nullptr;
    FrameClearContent(frame);
    Draw();
    HandleRelease(images);
}

// Each row breaks just one rule and meets the others: 48 x 32 fails on the width, 64 x 24 on the
// height, and 32 x 64 has two powers of two but is taller than wide.
TEST_F(FrameContentAdders, ArtMustBePowerOfTwoAndNoTallerThanWide) {
    FrameId frame = Create(0, 0, {0, 0, 20, 20});
    const float rect[4] = {0, 0, 10, 10};
    const struct {
        ImgDims dims;
        const char *assertion;
    } cases[] = {{{48, 32}, "MathIsPow2\\(artDims.x\\)"},
                 {{64, 24}, "MathIsPow2\\(artDims.y\\)"},
                 {{32, 64}, "artDims.x >= artDims.y"}};
    // EXPECT_DEATH runs the call in a child process, so the frame here is untouched and can serve
    // all the cases. The text is a regular expression, hence the escaped brackets.
    for (const auto &c : cases)
        EXPECT_DEATH(FrameAddArt(frame, rect, u"frame.tga", c.dims, {0, 0}, {8, 8}, 7, 0, 3, nullptr), c.assertion);
    EXPECT_DEATH(FrameAddArtFrame(frame, rect, nullptr, {64, 32}, 7, 0, 3, nullptr), "artFilename");
    EXPECT_DEATH(FrameAddModels(frame, 1, nullptr, 3), "models");
    EXPECT_DEATH(FrameSetOpacity(frame, 1.5f), "opacity <= 1");
    // Only a negative time is refused; zero is a valid fade that reaches its target on the next
    // drawn frame.
    EXPECT_DEATH(FrameFade(frame, 0, 1, -1, 0), "seconds >= 0");
}

} // namespace
