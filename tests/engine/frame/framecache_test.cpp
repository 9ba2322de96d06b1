// The render cache: the draw list by depth keys (main tree, then popups,
// then overlays by layer), the batched command list with its viewport
// changes and cache-draw messages, and its replay on the device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/framecache.h"
#include "tests/engine/frame/frame_content_fixture.h"

namespace {

class FrameCacheTest : public FrameContentFixture {
protected:
    // The draw list as "name:depth" entries, by the names the test gave.
    std::vector<std::string> DrawList() {
        u32 count = 0;
        Frame *const *frames = FrameCacheGetDrawList(&count);
        std::vector<std::string> list;
        for (u32 i = 0; i < count; ++i)
            list.push_back(Name(frames[i]) + ":" + std::to_string(FrameCacheGetDepth(frames[i])));
        return list;
    }
    // The command list as lines: "draw n" for n models, "cache-draw F",
    // "visible F" and "clip F" for the viewport commands.
    std::vector<std::string> Commands() {
        u32 count = 0;
        Frame *const *frames = nullptr;
        const FrameCacheCommand *commands = FrameCacheGetCommands(&count, &frames, nullptr);
        std::vector<std::string> lines;
        static const char *const kinds[] = {"draw", "cache-draw", "visible", "clip"};
        for (u32 i = 0; i < count; ++i) {
            const FrameCacheCommand &c = commands[i];
            lines.push_back(std::string(kinds[c.kind]) + " " +
                            (c.kind == FRAME_CACHE_DRAW_MODELS ? std::to_string(c.count) : Name(frames[c.index])));
        }
        return lines;
    }
    FrameId Named(const char *name, FrameId parent, u32 styles, const MathRect &rect) {
        FrameId frame = Create(parent, styles, rect);
        m_names.push_back({frame, name});
        return frame;
    }
    std::string Name(Frame *frame) {
        if (frame == FrameGetRoot())
            return "root";
        for (const auto &n : m_names)
            if (n.first == IFrameGetId(frame))
                return n.second;
        return "?";
    }
    // A frame painting a model into the text layer besides its background.
    void PaintTextLayer() {
        m_onPaint = [](FrameId id, const FrameMsgPaint &paint) {
            FrameRequestPrepaint(id, 0, 0, paint.frameRect, FRAME_LAYER_TEXT, nullptr);
        };
    }

    std::vector<std::pair<FrameId, std::string>> m_names;
};

TEST_F(FrameCacheTest, DrawListByDepthKeysThenPopupsThenOverlaysByLayer) {
    FrameId a = Named("A", 0, 0, {0, 0, 100, 100});
    Named("A1", a, 0, {0, 0, 50, 50});
    Named("P", a, FRAME_STYLE_POPUP, {200, 200, 300, 300});
    FrameId b = Named("B", 0, 0, {100, 0, 200, 100});
    FrameId b1 = Named("B1", b, 0, {0, 0, 50, 50});
    Named("B1a", b1, 0, {0, 0, 20, 20});
    FrameId c = Named("C", 0, 0, {300, 0, 400, 100});
    FrameSetLayer(c, 1);
    FrameId o1 = Named("O1", 0, FRAME_STYLE_OVERLAY, {0, 500, 100, 600});
    FrameSetLayer(o1, 2);
    FrameId o2 = Named("O2", 0, FRAME_STYLE_OVERLAY, {0, 600, 100, 700});
    FrameSetLayer(o2, -1);
    Draw();
    // Siblings of one layer share a depth level by level; C, in a higher
    // layer, starts after everything below A and B; the popup comes next,
    // then the overlays by layer (O2 in layer -1 first).
    EXPECT_EQ(DrawList(), (std::vector<std::string>{"root:0", "A:1", "B:1", "A1:2", "B1:2", "B1a:3", "C:4", "P:5",
                                                    "O2:6", "O1:7"}));

    // A hidden frame leaves the list with its subtree; C moves up.
    FrameShow(b, 0);
    EXPECT_EQ(DrawList(), (std::vector<std::string>{"root:0", "A:1", "A1:2", "C:3", "P:4", "O2:5", "O1:6"}));
    FrameShow(b, 1);
    EXPECT_EQ(DrawList().size(), 10u);
}

TEST_F(FrameCacheTest, SiblingsOfOneDepthShareDrawsLayerByLayer) {
    PaintTextLayer();
    FrameId x = Named("X", 0, 0, {10, 10, 60, 40});
    FrameId y = Named("Y", 0, 0, {70, 10, 120, 40});
    Draw();
    // The root draws nothing itself; both backgrounds go in one draw, both
    // text layers in the next.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"clip root", "draw 2", "draw 2"}));

    // Frames that clip their children have viewports of their own: their
    // client layers are drawn one frame at a time.
    FrameSetScrollOffset(x, {0, 0});
    FrameSetScrollOffset(y, {0, 0});
    Draw();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"clip root", "draw 1", "visible X", "draw 1", "clip Y", "draw 1",
                                                    "visible Y", "draw 1"}));
}

// A modal frame's dimming quad is drawn alone, after what lies beneath and
// before the frame's own background: in one draw with the background, the
// models would be ordered by their materials and the dimming could cover
// the frame itself.
TEST_F(FrameCacheTest, TheDimmingQuadIsADrawOfItsOwnBeforeTheModalFrame) {
    PaintTextLayer();
    Named("X", 0, 0, {10, 10, 60, 40});
    FrameId modal = Named("M", 0, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP, {100, 100, 200, 200});
    Draw();
    ASSERT_NE(FrameContentGetDimQuad(IFrameFromId(modal)), nullptr);
    // X's background and text, then the quad, then M's background and text.
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"clip root", "draw 1", "draw 1", "draw 1", "draw 1", "draw 1"}));
    u32 count = 0;
    const HGrModel *models = nullptr;
    Frame *const *frames = nullptr;
    FrameCacheGetCommands(&count, &frames, &models);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(models[2], FrameContentGetDimQuad(IFrameFromId(modal)));
}

TEST_F(FrameCacheTest, ReplaySetsViewportsAsScreenFractionsAndDrawsEveryModel) {
    PaintTextLayer();
    FrameId x = Named("X", 0, 0, {256, 192, 512, 384});
    FrameSetScrollOffset(x, {0, 0});
    Draw();
    m_backend->Clear();
    Render();
    std::vector<std::vector<float>> viewports;
    for (const GrRecordingBackend::Record *r : m_backend->OfType(DDI_CMD_SET_VIEWPORT)) {
        const DdiCmdSetViewport &v = r->As<DdiCmdSetViewport>();
        viewports.push_back({v.x0, v.y0, v.x1, v.y1});
    }
    // The screen for the root and X's layers 0-3, X's visible rectangle for
    // its text layer, and the whole screen again at the end.
    EXPECT_EQ(viewports,
              (std::vector<std::vector<float>>{{0, 0, 1, 1}, {0.25f, 0.25f, 0.5f, 0.5f}, {0, 0, 1, 1}}));
    EXPECT_EQ(m_backend->OfType(DDI_CMD_DRAW_GEOSET).size(), 2u);
}

TEST_F(FrameCacheTest, ViewportFrameWithoutContentStillGetsItsCacheDraw) {
    m_ownBackground = true;
    FrameId v = Named("V", 0, FRAME_STYLE_VIEWPORT, {512, 384, 768, 576});
    std::vector<std::vector<float>> seen;
    m_onCacheDraw = [&seen](FrameId, const FrameMsgCacheDraw &draw) {
        seen.push_back({draw.seconds, draw.viewport[0], draw.viewport[1], draw.viewport[2], draw.viewport[3]});
    };
    Draw();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"clip root", "visible V", "cache-draw V"}));
    Render(0.5f);
    EXPECT_EQ(seen, (std::vector<std::vector<float>>{{0.5f, 0.5f, 0.5f, 0.75f, 0.75f}}));

    // Switched off, or moved off the screen: no message.
    FrameEnableCacheDraw(v, 0);
    Render(0.5f);
    EXPECT_EQ(seen.size(), 1u);
    FrameEnableCacheDraw(v, 1);
    FrameSetRectEx(v, {2000, 384}, {256, 192}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Draw();
    Render(0.5f);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"clip root"}));
}

TEST_F(FrameCacheTest, ContentChangesRebuildTheCommandsAndKeepOneCachedReferencePerModel) {
    FrameId x = Named("X", 0, 0, {10, 10, 60, 40});
    Draw();
    std::vector<HGrModel> background = Layer(x, 0);
    ASSERT_EQ(background.size(), 1u);
    Render(0);
    EXPECT_EQ(IGrModelFromHandle(background[0])->m_cachedCount, 1u);
    Render(0);
    EXPECT_EQ(IGrModelFromHandle(background[0])->m_cachedCount, 1u) << "a still screen only replays";
    PaintTextLayer();
    FrameClearContentLayers(x, 1u << FRAME_LAYER_TEXT);
    Draw();
    EXPECT_EQ(IGrModelFromHandle(background[0])->m_cachedCount, 0u) << "the list was dropped";
    EXPECT_EQ(Commands(), (std::vector<std::string>{"clip root", "draw 1", "draw 1"}));
    EXPECT_EQ(IGrModelFromHandle(background[0])->m_cachedCount, 1u);
}

} // namespace
