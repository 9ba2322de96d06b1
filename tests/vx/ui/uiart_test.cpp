// The shared frame art: which art a highlight picks, the bottom band's
// geometry, the multi-layer quad, and the panel, marker, small and window
// button classes on real frames.
#include "vx/ui/uiart.h"

#include "engine/controls/ctlbutton.h"
#include "engine/frame/framemodel.h"
#include "engine/gr/grfvf.h"
#include "tests/vx/ui/ui_skin_fixture.h"

namespace ui_skin {
namespace {

// The tests that paint follow one order: set g_paint, let Settle run the paint, then count what
// landed on the layer with LayerModels. A frame that has already painted needs FrameClearContent
// before the next Settle to draw the new state.
class UiArt : public UiSkinFixture {};

// Adds nothing of its own, so the margins and drawing seen on such a frame come from the class put
// on it with FrameSubclass.
int PlainProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

// What the art frame draws when it paints its layer 3: a highlight in the
// given state, or both bands.
struct ArtPaint {
    // These two are read only when bar is null and bands is false, because ArtProc tests bar
    // first, then bands.
    u32 selected = 0, highlighted = 0;
    bool bands = false;
    const float *bar = nullptr; // the bottom bar over this rectangle instead
};
// Shared by all tests here and not reset by the fixture class, so a test must set it before its
// frame paints.
ArtPaint g_paint;
constexpr u32 ART_LAYER = 3;

int ArtProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // layers is a bit mask, so layer 3 is the bit 0x8. The message id is tested first because msg
    // is a FrameMsgPaint only for the paint message.
    if (hdr.msgId == FRAME_MSG_PAINT && (((const FrameMsgPaint *)msg)->layers & (1u << ART_LAYER))) {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (g_paint.bar) {
            UiDrawBottomBarArt(hdr.frameId, g_paint.bar, ART_LAYER);
        } else if (g_paint.bands) {
            UiArtAddBottomBand(hdr.frameId, {paint.width, paint.height}, ART_LAYER);
            UiArtAddTopBand(hdr.frameId, paint.width, ART_LAYER);
        } else {
            UiArtPaintHighlight(hdr.frameId, paint.frameRect, ART_LAYER, g_paint.selected, g_paint.highlighted, 0);
        }
    }
    // The base procedure gets every message, the painted ones included, after the art has been
    // added.
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(UiArt, HighlightPicksTheArtOfItsState) {
    g_paint = {};
    const FrameId f = Create(0, 0, ArtProc, nullptr, {10, 10, 100, 20});
    Settle();
    EXPECT_EQ(LayerModels(f, ART_LAYER), 0u) << "neither flag draws nothing";
    struct Case {
        u32 selected, highlighted, fileId;
    } cases[] = {
        {0, 1, UIART_FILE_HIGHLIGHT},
        {1, 0, UIART_FILE_HIGHLIGHT_SELECTED},
        {1, 1, UIART_FILE_HIGHLIGHT_BOTH},
    };
    for (const Case &c : cases) {
        // The art must appear only once its state is painted, so each case checks for it both
        // before and after the paint.
        EXPECT_EQ(IFrameArtFind(UiArtName(c.fileId)), nullptr) << c.fileId << " before its state";
        g_paint = {c.selected, c.highlighted, false};
        // The frame was painted in its previous state. Dropping that content leaves one model per
        // case instead of a growing count.
        FrameClearContent(f);
        Settle();
        EXPECT_EQ(LayerModels(f, ART_LAYER), 1u);
        EXPECT_NE(IFrameArtFind(UiArtName(c.fileId)), nullptr) << c.fileId;
    }
    FrameDestroy(f);
}

TEST_F(UiArt, BottomBandCapsNarrowOnSmallFrames) {
    struct Case {
        // cap is the smaller of 384 and half the width, and right is w - cap. For 1024 that gives
        // 384 and 640, for 600 it gives 300 and 300.
        float w, cap, capU, right;
    } cases[] = {
        {1024, 384, 0.75f, 640},   // whole caps, a middle piece between
        {600, 300, 0.78125f, 300}, // half each, the middle piece empty
        {768, 384, 0.75f, 384},    // exactly two caps
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        UiArtVertex v[UIART_BAND_VERTICES];
        u16 indices[UIART_BAND_INDICES];
        // Vertices come in pairs, upper then lower, for the four columns in xs. The middle piece
        // has the same u at both ends, so it stretches a single texture column, and the right cap
        // runs u back down to 0, mirroring the left one.
        UiArtBottomBandGeometry({c.w, 480}, v, indices);
        const float xs[4] = {0, c.cap, c.right, c.w};
        const float us[4] = {1.0f / 1024, c.capU, c.capU, 0};
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[2 * i].x, xs[i]);
            EXPECT_FLOAT_EQ(v[2 * i + 1].x, xs[i]);
            // Along the bottom of the 480 units high frame (y grows upwards).
            EXPECT_FLOAT_EQ(v[2 * i].y, 128);
            // The band is 128 units high whatever the frame's height.
            EXPECT_FLOAT_EQ(v[2 * i + 1].y, 0);
            EXPECT_FLOAT_EQ(v[2 * i].u, us[i]);
            EXPECT_FLOAT_EQ(v[2 * i].v, 1.0f / 256);
            EXPECT_FLOAT_EQ(v[2 * i + 1].v, 0.99609375f);
        }
        // Three quads of two triangles each, every quad two vertices further on than the last. The
        // indices are the same for all widths: where columns 1 and 2 meet, the middle quad stays
        // in the list with no area.
        const u16 want[UIART_BAND_INDICES] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
        for (u32 i = 0; i < UIART_BAND_INDICES; ++i)
            EXPECT_EQ(indices[i], want[i]) << i;
    }
    // The same flag makes ArtProc add both bands, one model each.
    g_paint = {0, 0, true};
    const FrameId f = Create(0, 0, ArtProc, nullptr, {0, 0, 600, 200});
    Settle();
    EXPECT_EQ(LayerModels(f, ART_LAYER), 2u) << "the bottom and the top band";
    FrameDestroy(f);
}

// The bottom bar covers the rectangle it is given; an empty one adds
// nothing.
TEST_F(UiArt, BottomBarOverItsRectangle) {
    // The first rectangle spans 10 to 310. The empty one keeps its height but starts and ends at
    // 10, so zero width alone is enough to draw nothing.
    const float bar[4] = {10, 20, 310, 84}, empty[4] = {10, 20, 10, 84};
    const FrameId f = Create(0, 0, ArtProc, nullptr, {0, 0, 400, 200});
    g_paint = {0, 0, false, bar};
    Settle();
    EXPECT_EQ(LayerModels(f, ART_LAYER), 1u);
    g_paint = {0, 0, false, empty};
    FrameClearContent(f);
    Settle();
    EXPECT_EQ(LayerModels(f, ART_LAYER), 0u);
    // bar points at this test's local arrays, so it must be cleared before they go out of scope,
    // or a later paint would read through a dead pointer.
    g_paint = {};
    FrameDestroy(f);
}

TEST_F(UiArt, QuadCarriesEveryTextureSet) {
    // Each texture set runs from its origin to origin plus extent. Set 1 therefore covers u 0.25
    // to 0.75 and v 0.5 to 0.75.
    const MathVec2 extents[2] = {{1, 1}, {0.5f, 0.25f}};
    const MathVec2 origins[2] = {{0, 0}, {0.25f, 0.5f}};
    HGrGeoset quad = UiArtCreateQuad({40, 20}, 2, extents, origins);
    ASSERT_NE(quad, nullptr);
    u32 count = 0, fvf = 0;
    const void *data = nullptr;
    IGrGeosetGetVertexData((u32)IGrGeosetGetId(IGrGeosetFromHandle(quad)), &count, &data, &fvf);
    // Must stop the test on failure, since the loop below reads 4 x 7 floats through the raw
    // pointer.
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(fvf), 2u);
    const float *v = (const float *)data;
    // x, y, z, then (u, v) of set 0 and set 1.
    const float want[4][7] = {
        {0, 20, 0, 0, 0, 0.25f, 0.5f},
        {40, 20, 0, 1, 0, 0.75f, 0.5f},
        {0, 0, 0, 0, 1, 0.25f, 0.75f},
        {40, 0, 0, 1, 1, 0.75f, 0.75f},
    };
    for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < 7; ++k)
            EXPECT_FLOAT_EQ(v[i * 7 + k], want[i][k]) << "vertex " << i << " value " << k;
    u32 indexCount = 0, vertexCount = 0;
    const u16 *indices = nullptr;
    IGrGeosetGetIndexData((u32)IGrGeosetGetId(IGrGeosetFromHandle(quad)), &indexCount, &indices, &vertexCount);
    ASSERT_EQ(indexCount, 6u);
    // The vertices are upper left, upper right, lower left, lower right. The two triangles share
    // the edge between 1 and 2.
    const u16 wantIndices[6] = {0, 1, 2, 1, 3, 2};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], wantIndices[i]);
    HandleRelease(quad);
}

TEST_F(UiArt, PanelAndMarkerPaintAndAnswerMargins) {
    const FrameId panel = Create(0, 0, PlainProc, nullptr, {20, 20, 200, 120});
    FrameSubclass(panel, UiArtPanelProc, 0);
    const FrameId marked = Create(0, 0, PlainProc, nullptr, {260, 20, 100, 40}, 2);
    FrameSubclass(marked, UiArtMarkerPaintProc, 0);
    Settle();
    CtlExpectRect(Insets(panel), {8, 14, 16, 10});
    CtlExpectRect(Insets(marked), {0, 0, 0, 0});
    EXPECT_NE(IFrameArtFind(UiArtName(UIART_FILE_PANEL)), nullptr);
    EXPECT_NE(IFrameArtFind(UiArtName(UIART_FILE_MARKER)), nullptr);
    // Only a lower bound: how many models each class uses for its art is left open.
    EXPECT_GE(LayerModels(panel, 0), 1u);
    EXPECT_GE(LayerModels(marked, 0), 1u);
    FrameDestroy(panel);
    FrameDestroy(marked);
}

TEST_F(UiArt, ButtonImagesFollowTheirState) {
    // Small button: disabled wins, then any of hover, checked, pushed.
    struct Small {
        // The last row sets every other flag as well, to show that disabled overrides them.
        bool enabled, hover, checked, pushed;
        u32 image;
    } small[] = {
        {true, false, false, false, 0}, {true, true, false, false, 1}, {true, false, true, false, 1},
        {true, false, false, true, 1},  {false, true, true, true, 2},
    };
    for (const Small &s : small)
        EXPECT_EQ(UiArtSmallButtonImage(s.enabled, s.hover, s.checked, s.pushed), s.image);
    // The root's three window buttons: 0/1, 2/3, 4/5.
    struct Window {
        // All three carry 0x20000. The second adds 0x1000000 and the third 0x800000, and these
        // extra bits choose the image pair.
        u32 styles;
        u32 up, down;
    } window[] = {{0x20000, 0, 1}, {0x1020000, 2, 3}, {0x820000, 4, 5}};
    for (const Window &w : window) {
        EXPECT_EQ(UiArtWindowButtonImage(w.styles, false), w.up);
        EXPECT_EQ(UiArtWindowButtonImage(w.styles, true), w.down);
    }

    const FrameId btn = Create(0, 0, CtlBtnProc, nullptr, {20, 20, 40, 20});
    FrameSubclass(btn, UiArtSmallButtonProc, 0);
    const FrameId exit = Create(0, 0x20000, UiArtWindowButtonProc, nullptr, {100, 20, 21, 21}, 2);
    Settle();
    MathVec2 size = {0, 0};
    // The frame is 40 x 20 and 200 x 200 is on offer, yet the answer is 32 x 16: the class sets
    // the size, not the frame or the space.
    FrameMeasure(&size, btn, {200, 200});
    EXPECT_FLOAT_EQ(size.x, 32);
    EXPECT_FLOAT_EQ(size.y, 16);
    CtlExpectRect(Insets(btn), {0, 0, 0, 0});
    CtlExpectRect(Insets(exit), {0, 0, 0, 0});
    // exit was created with UiArtWindowButtonProc alone, so that procedure must bring in the
    // button class itself.
    EXPECT_TRUE(FrameHasClass(exit, CtlBtnProc));
    FrameDestroy(btn);
    FrameDestroy(exit);
}

} // namespace
} // namespace ui_skin
