// The performance overlay on a device of the software Direct3D device: the
// drawn graph against a reviewed golden frame, sample plotting, switching
// graphs with Tab, toggles with Alt+character, and graphs going away.
#include "engine/gr/dx9/dx9ddi.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/dx9/dx9perfhud.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grperfgraph.h"
#include "engine/gr/img/imgfmt.h"

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"
#include "tests/platform/d3d9/conformance/golden_device.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The expected numbers below follow from this size. The plot takes 60 percent of the height, 240 *
// 60 / 100 = 144 pixels, centred between 48 and 192. The width less 192, halved, gives 96 columns
// of two pixels each.
constexpr u32 WIDTH = 384;
constexpr u32 HEIGHT = 240;

class Dx9PerfHudTest : public testing::Test {
protected:
    // A failed ASSERT here skips the test body, but gtest still calls TearDown, which therefore
    // has to cope with a null device.
    void SetUp() override {
        golden::BeginRecording();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetLive();
        ASSERT_TRUE(golden::OpenDevice(WIDTH, HEIGHT, &m_device, &m_window));
    }
    void TearDown() override {
        // Graphs go before the device. A test that releases a graph itself must also take it out
        // of m_graphs, or it would be released twice here.
        for (HGrPerfGraph graph : m_graphs)
            HandleRelease(graph);
        if (m_device)
            HandleRelease(m_device);
        // Releasing the device must have taken its Dx9 context with it. A count above zero means
        // something still holds a device, and the next test would start with it.
        EXPECT_EQ(Dx9DdiGetContextCount(), 0u);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        D3d9ControlReset();
        WindowControlReset();
        MSG msg;
        // Messages still queued are taken off without being dispatched, so that none of them
        // reaches the window of the next test.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // The command is written into queue memory and the queues run at once, so the overlay is
    // already there, or already hidden, when this returns. Tests read Overlay() straight after it.
    void ShowOverlay(u32 show) {
        auto *cmd = (DdiCmdPerfHud *)GrDeviceAllocCommand(m_device, GR_QUEUE_TEXTURE, sizeof(DdiCmdPerfHud));
        cmd->type = DDI_CMD_PERF_HUD;
        cmd->show = show;
        EXPECT_TRUE(GrDeviceExecuteQueues(m_device));
    }
    // Every graph gets the same three series, so Add always passes three samples. At most three
    // toggles can be asked for, since there are three names. The fixture keeps the handle and
    // releases it in TearDown.
    HGrPerfGraph Graph(const char16_t *title, float low, float high, u32 toggleCount = 0) {
        const char16_t *series[3] = {u"CPU", u"GPU", u"Wait"};
        const u32 colors[3] = {0xFFFF4040, 0xFF40FF40, 0xFFFFD040};
        const char16_t *toggles[3] = {u"Models", u"Terrain", u"Effects"};
        const float range[2] = {low, high};
        HGrPerfGraph graph = GrPerfGraphCreate(title, 3, series, colors, range, toggleCount, toggles);
        m_graphs.push_back(graph);
        return graph;
    }
    // Each sample record points at the graph's latest samples: one execution
    // a sample.
    void Add(HGrPerfGraph graph, float a, float b, float c) {
        const float samples[3] = {a, b, c};
        GrPerfGraphAddSamples(graph, samples);
        EXPECT_TRUE(GrDeviceExecuteQueues(m_device));
    }
    void Frame() {
        // Tests look for this colour, 0x102030 without its alpha, wherever the overlay should have
        // drawn nothing.
        const u32 color = 0xFF102030;
        GrDeviceClear(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, &color);
        GrDeviceEndFrame(m_device);
    }
    golden::Image Shown() {
        golden::Image image;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // can't be used in a function that returns one.
        EXPECT_TRUE(golden::LastFrame(m_window, &image));
        return image;
    }
    // Null when the default device has no context or the context has no overlay yet, which is the
    // case until the first show command.
    Dx9PerfHud *Overlay() {
        Dx9Context *context = Dx9DdiGetContext((u32)GrDeviceGetDefaultId());
        return context ? context->perfHud : nullptr;
    }
    // Called after WindowControlKey, so that a change of the Shift key is taken in before the next
    // Tab is sent.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Tabs to the graph (the device's own frame-time graph is there too).
    void Select(HGrPerfGraph graph) {
        // Eight Tabs are the limit, so a graph that never becomes current ends in the failed
        // ASSERT below instead of an endless loop. That ASSERT leaves this helper only; the
        // calling test goes on. The overlay must exist, as its pointer is used unchecked.
        for (u32 i = 0; i < 8 && Overlay()->currentGraph != GraphId(graph); ++i)
            SendMessageW(m_window, WM_CHAR, VK_TAB, 0);
        ASSERT_EQ(Overlay()->currentGraph, GraphId(graph));
    }
    // The same id serves as the index into the overlay's views and as the argument of
    // Dx9PerfHudReleaseGraph.
    static u32 GraphId(HGrPerfGraph graph) {
        return (u32)IGrIdFromHandle(graph, GR_KEY_PERF_GRAPH, DDI_ID_PERF_GRAPH)->m_id;
    }
    // The description comes in one call, so the other outputs need somewhere to go even though the
    // toggle state alone is used. This is the graph's own state; the overlay's copy sits in the
    // view.
    static u32 Toggles(HGrPerfGraph graph) {
        const char16_t *title;
        u32 seriesCount, toggleCount, state = 0;
        const char16_t *const *names;
        const char16_t *const *toggleNames;
        const u32 *colors;
        float range[2];
        IGrPerfGraphGetDesc(GraphId(graph), &title, &seriesCount, &names, &colors, range, &toggleCount, &toggleNames,
                            &state);
        return state;
    }

    PropContext *m_context = nullptr;
    HGrDevice m_device = nullptr;
    HWND m_window = nullptr;
    std::vector<HGrPerfGraph> m_graphs;
};

// Label i is low + (high - low) * i / 10. For 5..25 label 1 is 5 + 20 / 10 = 7, whole because the
// span of 20 is a multiple of ten. For 0..15 label 3 is 4.5, and a span of 15 brings two decimals:
// 4.50. The span decides, not the two ends.
TEST(Dx9PerfHudScale, LabelsUseWholeNumbersOnlyForSpansOfTens) {
    struct Case {
        float low, high;
        u32 i;
        const char16_t *want;
    } cases[] = {
        {0, 100, 1, u"10"},    {0, 100, 10, u"100"}, {0, 1, 1, u"0.10"},     {0, 1, 10, u"1.00"},
        {5, 25, 1, u"7"},      {-50, 50, 5, u"0"},   {0, 15, 3, u"4.50"},    {0, 1000, 10, u"1000"},
    };
    for (const Case &c : cases) {
        const float range[2] = {c.low, c.high};
        char16_t text[16];
        Dx9PerfHudScaleLabel(range, c.i, text, 16);
        EXPECT_EQ(std::u16string(text), std::u16string(c.want)) << c.low << ".." << c.high << " label " << c.i;
    }
}

TEST_F(Dx9PerfHudTest, DrawsTheGraphWithScaleLegendAndTogglesAsTheGoldenFrame) {
    HGrPerfGraph graph = Graph(u"Frame time", 0, 100, 3);
    ShowOverlay(1);
    Add(graph, 0, 0, 0); // builds the view; no columns before the first layout
    Frame();
    Select(graph);
    Frame();
    // Effects off: a grey name and an empty square.
    SendMessageW(m_window, WM_SYSCHAR, 'y', 0);
    for (u32 i = 0; i < 80; ++i) {
        float t = (float)i;
        // The first series swings between 20 and 80 and the second climbs from 20 to 39 over and
        // over. The third stays at 70, except for samples 40 and 41, which leave the range 0..100
        // on either side to show how such values are held at the edges.
        Add(graph, 50 + 30 * std::sin(t / 8), 20 + (float)(i % 20), i == 40 ? 150.0f : (i == 41 ? -20.0f : 70.0f));
    }
    Frame();
    const golden::Image shown = Shown();
    EXPECT_TRUE(golden::Match("perfhud_graph", shown));
    // A capture of the screen has the overlay drawn into it too: cleared
    // again, the back buffer gets the same picture.
    const u32 background = 0xFF102030;
    GrDeviceClear(m_device, DDI_CLEAR_COLOR, &background);
    ASSERT_TRUE(GrDeviceExecuteQueues(m_device));
    std::vector<u32> captured(WIDTH * HEIGHT, 0);
    const u32 size[2] = {WIDTH, HEIGHT};
    ASSERT_TRUE(GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, size, captured.data()));
    u32 differ = 0;
    // The alpha byte is masked off, so colour alone decides. Counting the differences gives one
    // failure with a total instead of one for each pixel.
    for (u32 i = 0; i < WIDTH * HEIGHT; ++i)
        differ += (captured[i] & 0xFFFFFF) != (shown.argb[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0u);

    // The columns hold the samples: above the range at the top edge, below
    // it at the bottom.
    Dx9PerfHud *overlay = Overlay();
    ASSERT_NE(overlay, nullptr);
    Dx9PerfGraphView *view = overlay->views[GraphId(graph)];
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->columnCount, (WIDTH - 192) / 2);
    // The sample added before the first layout found no columns and does not count. The 80 that
    // followed fit into 96 columns without wrapping, so sample i sits in column i.
    EXPECT_EQ(view->ringPos, 80u);
    EXPECT_EQ(view->plotTop, 48.0f);
    EXPECT_EQ(view->plotBottom, 192.0f);
    // All series share one array, one after the other: column c of series s is at s * columnCount
    // + c. For the third series and sample 40 that is 2 * 96 + 40 = 232.
    EXPECT_EQ(view->columns[2 * view->columnCount + 40].y, 48.0f);
    EXPECT_EQ(view->columns[2 * view->columnCount + 41].y, 192.0f);
    // 70 in a range of 0..100 lies 0.7 * 144 = 100.8 pixels above the bottom, at about 91.2. The
    // comparison is exact, so a change in the order of the renderer's float arithmetic can fail it
    // by rounding alone.
    EXPECT_EQ(view->columns[2 * view->columnCount + 42].y, 192.0f - 0.7f * 144.0f);
    EXPECT_EQ(view->columns[2 * view->columnCount + 42].x, 4.0f + 2 * 42);
    EXPECT_EQ(view->columns[2 * view->columnCount + 90].y, 192.0f); // not reached yet
}

TEST_F(Dx9PerfHudTest, TextWithoutTexturesIsLeftOutAndTheLinesStillDraw) {
    HGrPerfGraph graph = Graph(u"No text", 0, 100, 2);
    ShowOverlay(1);
    // Armed before the first sample, since that sample builds the view and the text textures must
    // fail from the start.
    D3d9ControlFailCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 0xFFFFFFFF);
    Add(graph, 0, 0, 0);
    Frame();
    Select(graph);
    Frame();
    D3d9ControlFailCall("CreateTexture", D3D_OK, 0);
    Dx9PerfGraphView *view = Overlay()->views[GraphId(graph)];
    ASSERT_NE(view, nullptr);
    for (const Dx9PerfText &text : view->texts)
        EXPECT_EQ(text.texture, nullptr);
    const golden::Image shown = Shown();
    // The plot's grey frame is there; the title's place above it is empty.
    EXPECT_EQ(shown.argb[48 * WIDTH + 100] & 0xFFFFFF, 0x7F7F7Fu);
    // The 16 rows above the plot's top edge at 48 must show the clear colour. ASSERT stops at the
    // first wrong pixel; EXPECT could report up to 2048 of them.
    for (u32 y = 30; y < 46; ++y) {
        for (u32 x = 4; x < 132; ++x)
            ASSERT_EQ(shown.argb[y * WIDTH + x] & 0xFFFFFF, 0x102030u) << x << "," << y;
    }
}

TEST_F(Dx9PerfHudTest, ANewBackBufferSizeRedoesTheLayoutEvenTooNarrowForThePlot) {
    HGrPerfGraph graph = Graph(u"Resized", 0, 10);
    ShowOverlay(1);
    Add(graph, 5, 5, 5);
    Frame();
    Select(graph);
    Frame();
    // The pointer is kept over both resizes, so the layout has to be redone inside the same view
    // object.
    Dx9PerfGraphView *view = Overlay()->views[GraphId(graph)];
    ASSERT_NE(view, nullptr);
    Add(graph, 5, 5, 5);
    EXPECT_EQ(view->ringPos, 1u);
    // A width of 100 leaves no room beside the 192 pixels set aside, so there are no columns. A
    // width of 300 gives (300 - 192) / 2 = 54.
    for (const std::array<u32, 2> &size : {std::array<u32, 2>{100, 50}, std::array<u32, 2>{300, 100}}) {
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, size[0]);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, size[1]);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        Frame();
        EXPECT_EQ(view->layoutWidth, size[0]);
        EXPECT_EQ(view->layoutHeight, size[1]);
        // The width is compared first because the subtraction is unsigned: 100 - 192 would wrap to
        // a huge column count.
        EXPECT_EQ(view->columnCount, size[0] > 192 ? (size[0] - 192) / 2 : 0);
        EXPECT_EQ(view->ringPos, 0u);
        // Whole-number arithmetic: a height of 50 gives (50 - 30) / 2 = 10, a height of 100 gives
        // (100 - 60) / 2 = 20.
        EXPECT_EQ(view->plotTop, (float)((size[1] - size[1] * 60 / 100) / 2));
        Add(graph, 10, 0, 5); // nothing without columns
    }
    // The view still has the 300 by 100 layout, whose single sample filled column 0. Its value 10
    // is the top of the range 0..10, and the second series' 0, at index columnCount, is the
    // bottom.
    EXPECT_EQ(view->ringPos, 1u);
    EXPECT_EQ(view->columns[0].y, view->plotTop);
    EXPECT_EQ(view->columns[view->columnCount].y, view->plotBottom);
}

TEST_F(Dx9PerfHudTest, AltKeysFlipToggleBitsAndTellTheRenderer) {
    HGrPerfGraph graph = Graph(u"Toggles", 0, 10, 3);
    ShowOverlay(1);
    Add(graph, 1, 2, 3);
    Frame();
    Select(graph);
    // A new graph starts with all 32 bits set, including those that no toggle name belongs to.
    EXPECT_EQ(Toggles(graph), 0xFFFFFFFFu);
    SendMessageW(m_window, WM_SYSCHAR, '3', 0);
    // The digit 3 clears bit 3 although the graph names only three toggles, bits 0 to 2.
    EXPECT_EQ(Toggles(graph), 0xFFFFFFF7u);
    SendMessageW(m_window, WM_SYSCHAR, 'x', 0);
    // The expected bits fit digits counted from 0 and letters counted on from 10, wrapping at 32:
    // 'v' is 31, while 'x' is 33 and so lands on bit 1.
    EXPECT_EQ(Toggles(graph), 0xFFFFFFF5u);
    SendMessageW(m_window, WM_SYSCHAR, 'v', 0);
    EXPECT_EQ(Toggles(graph), 0x7FFFFFF5u);
    SendMessageW(m_window, WM_SYSCHAR, '3', 0);
    // A second press sets the bit again: 0x7FFFFFF5 with bit 3 is 0x7FFFFFFD.
    EXPECT_EQ(Toggles(graph), 0x7FFFFFFDu);
    // Other characters leave the state.
    SendMessageW(m_window, WM_SYSCHAR, 'A', 0);
    SendMessageW(m_window, WM_SYSCHAR, ' ', 0);
    EXPECT_EQ(Toggles(graph), 0x7FFFFFFDu);
    EXPECT_EQ(Overlay()->views[GraphId(graph)]->toggleState, 0x7FFFFFFDu);
    // The mark stays up until the next frame, which takes it down again.
    EXPECT_EQ(Overlay()->views[GraphId(graph)]->toggleChanged, 1u);
    Frame();
    EXPECT_EQ(Overlay()->views[GraphId(graph)]->toggleChanged, 0u);
}

TEST_F(Dx9PerfHudTest, TabMovesThroughTheGraphsAndReleasingTheCurrentOneMovesOn) {
    ShowOverlay(1);
    Dx9PerfHud *overlay = Overlay();
    ASSERT_NE(overlay, nullptr);
    // Views at ids 2, 5 and 7, the current one 7.
    ArraySetCount(overlay->views, 8);
    // The views are put in by hand, so the ids have known gaps that Tab has to step over.
    for (u32 i = 0; i < 8; ++i)
        overlay->views[i] = (i == 2 || i == 5 || i == 7) ? new Dx9PerfGraphView() : nullptr;
    overlay->currentGraph = 7;
    SendMessageW(m_window, WM_CHAR, VK_TAB, 0);
    // Nothing lies above 7, so Tab wraps round and passes the empty entries 0 and 1.
    EXPECT_EQ(overlay->currentGraph, 2u);
    SendMessageW(m_window, WM_CHAR, VK_TAB, 0);
    EXPECT_EQ(overlay->currentGraph, 5u);
    WindowControlKey(VK_SHIFT, true);
    Pump();
    SendMessageW(m_window, WM_CHAR, VK_TAB, 0);
    EXPECT_EQ(overlay->currentGraph, 2u);
    SendMessageW(m_window, WM_CHAR, VK_TAB, 0);
    // With Shift held the order is reversed, and going down from 2 wraps to the highest id.
    EXPECT_EQ(overlay->currentGraph, 7u);
    SendMessageW(m_window, WM_CHAR, VK_TAB, 0);
    EXPECT_EQ(overlay->currentGraph, 5u);
    WindowControlKey(VK_SHIFT, false);
    Pump();
    // Releasing the current graph moves to the next one; releasing the last
    // leaves none.
    Dx9PerfHudReleaseGraph(overlay, 5);
    EXPECT_EQ(overlay->views[5], nullptr);
    EXPECT_EQ(overlay->currentGraph, 7u);
    Dx9PerfHudReleaseGraph(overlay, 2);
    // Graph 2 was not the current one, so its release leaves the selection alone.
    EXPECT_EQ(overlay->currentGraph, 7u);
    Dx9PerfHudReleaseGraph(overlay, 7);
    EXPECT_EQ(overlay->currentGraph, 0u);
    Dx9PerfHudReleaseGraph(overlay, 7); // no view: nothing
    // The table has eight entries, so this id lies beyond its end and must be turned away before
    // it is used as an index.
    Dx9PerfHudReleaseGraph(overlay, 1000);
    Frame(); // nothing to draw
}

TEST_F(Dx9PerfHudTest, DestroyedGraphsLeaveTheOverlayAndHidingStopsDrawing) {
    Frame();
    // The frame without an overlay is the reference for every later check of whether something was
    // drawn.
    const golden::Image plain = Shown();

    // Samples before the overlay exists are dropped.
    HGrPerfGraph first = Graph(u"First", 0, 100);
    Add(first, 10, 20, 30);
    ShowOverlay(1);
    Dx9PerfHud *overlay = Overlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->views.Count(), 0u);

    Add(first, 10, 20, 30);
    HGrPerfGraph second = Graph(u"Second", 0, 1);
    Add(second, 0.5f, 0.5f, 0.5f);
    // Both ids are read while the handles are live, because the second is still needed after its
    // graph is released.
    const u32 firstId = GraphId(first), secondId = GraphId(second);
    ASSERT_NE(overlay->views[firstId], nullptr);
    ASSERT_NE(overlay->views[secondId], nullptr);
    EXPECT_TRUE(IGrIdIsMarked((u32)GrDeviceGetDefaultId(), DDI_ID_PERF_GRAPH, firstId));
    Frame();
    Select(second);
    Frame();
    EXPECT_NE(Shown().argb, plain.argb);

    // Hiding keeps the views but draws nothing.
    ShowOverlay(0);
    Frame();
    EXPECT_EQ(Shown().argb, plain.argb);
    ShowOverlay(1);
    EXPECT_EQ(Overlay(), overlay);

    // The renderer releases a destroyed graph's id on the device; the
    // overlay moves on to the next graph, which wraps to the first.
    ASSERT_LT(firstId, secondId);
    HandleRelease(second);
    // The released handle is the last one pushed. Taking it out keeps TearDown from releasing it
    // again.
    m_graphs.pop_back();
    // The frame also runs the queued release, so the view is looked at only afterwards.
    Frame();
    EXPECT_EQ(overlay->views[secondId], nullptr);
    EXPECT_NE(overlay->currentGraph, secondId);
    EXPECT_NE(overlay->views[overlay->currentGraph], nullptr);
    EXPECT_NE(Shown().argb, plain.argb);
}

} // namespace
