/*
 * Covers three parts of the performance reporting: the text that warns of a slow image conversion,
 * the counters read over different periods, and the on-screen graph descriptions looked up by id.
 * Counters gather in a current frame until GrPerfEndFrame takes a snapshot stamped with the clock,
 * and the periods are differences between snapshots. The fixture therefore drives the clock
 * itself, so that a "second" holds a known number of frames.
 */
#include "engine/gr/grperf.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/gr/grperfgraph.h"
#include "engine/gr/img/imgfmt.h"

namespace {

TEST(GrPerf, SlowConversionMessage) {
    struct Case {
        const char16_t *operation;
        u32 dest, source, flags;
        const char16_t *expected;
    } cases[] = {
        {u"GrImageBlt()", GR_FORMAT_P8, GR_FORMAT_DXT1, 0,
         u"GrImageBlt(): No direct blitter for conversion from DXT1 to P 8"},
        {u"GrImageBlt()", GR_FORMAT_RGB565, GR_FORMAT_DXTN, GR_BLT_BLEND,
         u"GrImageBlt(): No direct blitter for conversion from DXTN to RGB 565 (blending)"},
        {u"Depalettize()", GR_FORMAT_ARGB8888, GR_FORMAT_P8, GR_BLT_PRESERVE_DEST_ALPHA,
         u"Depalettize(): No direct blitter for conversion from P 8 to ARGB 8888 (preserve alpha)"},
        {u"GrImageBlt()", GR_FORMAT_DXT3, GR_FORMAT_R32F, 0x7,
         u"GrImageBlt(): No direct blitter for conversion from R 32F to DXT3 (blending) (preserve rgb) (preserve "
         u"alpha)"},
    };
    // The arguments put the destination first, but the text reads "from source to destination".
    // With flags 0x7 the three notes follow in a fixed order: blending, rgb, alpha.
    for (const Case &c : cases) {
        char16_t message[GR_PERF_MESSAGE_CHARS];
        // The function returns the caller's buffer, so it can be used directly as an argument.
        EXPECT_EQ(GrPerfFormatSlowConversion(message, GR_PERF_MESSAGE_CHARS, c.operation, c.dest, c.source, c.flags),
                  message);
        EXPECT_EQ(StrCmp(message, c.expected), 0) << c.dest << " <- " << c.source << " " << c.flags;
        // Runs the reporting path with the same values, which must pass the format checks tested
        // below.
        GrPerfReportSlowConversion(__FILE__, __LINE__, c.operation, c.dest, c.source, c.flags);
    }
}

TEST(GrPerfDeathTest, FormatsAreChecked) {
    // GR_FORMATS is the count and so the first invalid value. This call breaks the destination and
    // the next one the source, since both are checked.
    EXPECT_EXIT(GrPerfReportSlowConversion(__FILE__, __LINE__, u"GrImageBlt()", GR_FORMATS, GR_FORMAT_P8, 0),
                testing::ExitedWithCode(1), "format < GR_FORMATS");
    EXPECT_EXIT(GrPerfReportSlowConversion(__FILE__, __LINE__, u"GrImageBlt()", GR_FORMAT_P8, 40, 0),
                testing::ExitedWithCode(1), "format < GR_FORMATS");
}

// Counters with the frame snapshots stamped by a context clock that the test
// advances.
class GrPerfCounterTest : public testing::Test {
protected:
    // The context has to be current before the clock is set, because the time belongs to it. In
    // replay the clock moves by TimeAdvance, not by real time.
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetRealTime(TimeFromSeconds(1000), 5000);
        TimeSetReplay();
    }
    // Runs in the reverse order: the context must no longer be current when it is destroyed.
    void TearDown() override {
        TimeSetLive();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Ends `frames` frames `stepMs` apart, each with `draws` draw calls.
    void Frames(u32 frames, u32 stepMs, u32 draws) {
        // The clock moves first, so the snapshot taken at the end of the frame carries the
        // advanced time.
        for (u32 i = 0; i < frames; ++i) {
            TimeAdvance(stepMs);
            GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, draws);
            GrPerfEndFrame();
        }
    }
    PropContext *m_context = nullptr;
};

// A total of 1 needs a process where no frame has ended yet. With no finished frame to divide by,
// the average must read 0.
TEST_F(GrPerfCounterTest, PeriodsBeforeAndAfterTheFirstEndOfFrame) {
    // A fresh process: only the initial snapshot exists.
    EXPECT_EXIT(
        {
            bool early = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE) == 0 &&
                         GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_FRAME) == 0;
            GrPerfEndFrame();
            bool first = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_FRAME) == 1 &&
                         GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL) == 1;
            _exit(early && first ? 0 : 1); // no exit-time destructors in the child
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(GrPerfCounterTest, PeriodsOverAboutTheLastSecond) {
    // 120 frames of 20 ms make 2400 ms, more than the window needs. 1000 / 20 = 50 frames of 100
    // calls give 5000 for the second and 100 on average.
    Frames(120, 20, 100);
    // The oldest kept snapshot is the newest one at least 1000 ms old: 50 frames back.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_SECOND), 5000u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE), 100u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_LAST_FRAME), 100u);
    // These 7 calls belong to the unfinished frame. They show up under CURRENT and enter the other
    // periods when the next frame ends.
    GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 7);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_CURRENT), 7u);
    // Read while the 7 calls are pending, so it does not contain them. The final check adds them,
    // plus 0 + 22 + 30 + 29 = 81.
    u32 total = GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_TOTAL);

    // Two frames in the window: 59 calls average to (59 + 1) / 2.
    Frames(1, 500, 0);
    Frames(1, 500, 22);
    Frames(1, 500, 30);
    // At 500 ms a frame, the newest snapshot that is 1000 ms old lies two frames back: 22 + 30 =
    // 52. The frame with the 7 pending calls has already left the window.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_SECOND), 52u);
    Frames(1, 500, 29);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_SECOND), 59u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_AVERAGE), 30u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_DRAW_CALLS, GR_PERIOD_TOTAL), total + 7u + 81u);
}

TEST(GrPerfDeathTest, CountersAndGraphsCheckTheirArguments) {
    // The frame counter cannot be added to by hand; ending a frame raises it.
    EXPECT_EXIT(GrPerfAddCounter(GR_COUNTER_FRAMES, 1), testing::ExitedWithCode(1), "GR_COUNTER_DRAW_CALLS");
    EXPECT_EXIT(GrPerfGetCounter(GR_COUNTERS, 0), testing::ExitedWithCode(1), "counter < GR_COUNTERS");
    EXPECT_EXIT(GrPerfGetCounter(0, GR_PERIODS), testing::ExitedWithCode(1), "period < GR_PERIODS");
    // One name more than the 32 bits of the toggle state. They are filled with real strings so
    // that the count is the one thing wrong.
    const char16_t *names[33];
    for (const char16_t *&name : names)
        name = u"t";
    const u32 colors[1] = {0xFFFFFFFF};
    const float range[2] = {0, 1};
    EXPECT_EXIT(GrPerfGraphCreate(u"g", 1, names, colors, range, 33, names), testing::ExitedWithCode(1),
                "toggleCount <= 32");
    EXPECT_EXIT(GrPerfGraphCreate(u"g", 0, names, colors, range, 0, nullptr), testing::ExitedWithCode(1),
                "seriesCount");
}

TEST(GrPerfGraph, DescriptionByIdAndToggles) {
    const char16_t *series[2] = {u"Draws", u"Vertices"};
    const char16_t *toggles[1] = {u"Show"};
    const u32 colors[2] = {0xFF0000FF, 0xFF00FF00};
    const float range[2] = {0, 50};
    HGrPerfGraph graph = GrPerfGraphCreate(u"Load", 2, series, colors, range, 1, toggles);
    // The description is read by this number and not by the handle. The number keeps nothing
    // alive, so the graph still dies when its handle is released below.
    u32 id = (u32)IGrIdFromHandle(graph, GR_KEY_PERF_GRAPH, DDI_ID_PERF_GRAPH)->m_id;
    const char16_t *title = nullptr;
    // Starting at 9 makes sure that the counts checked below were written by the call.
    u32 seriesCount = 9, toggleCount = 9, toggleState = 0;
    const char16_t *const *names = nullptr;
    const char16_t *const *toggleNames = nullptr;
    const u32 *seriesColors = nullptr;
    float outRange[2] = {};
    IGrPerfGraphGetDesc(id, &title, &seriesCount, &names, &seriesColors, outRange, &toggleCount, &toggleNames,
                        &toggleState);
    EXPECT_EQ(StrCmp(title, u"Load"), 0);
    ASSERT_EQ(seriesCount, 2u);
    EXPECT_EQ(StrCmp(names[1], u"Vertices"), 0);
    EXPECT_EQ(seriesColors[1], 0xFF00FF00u);
    EXPECT_EQ(outRange[1], 50.0f);
    ASSERT_EQ(toggleCount, 1u);
    EXPECT_EQ(StrCmp(toggleNames[0], u"Show"), 0);
    // Toggles start switched on, and the state has all 32 bits set even though the graph has one
    // toggle.
    EXPECT_EQ(toggleState, 0xFFFFFFFFu);
    IGrPerfGraphSetToggles(id, 0x1);
    IGrPerfGraphGetDesc(id, &title, &seriesCount, &names, &seriesColors, outRange, &toggleCount, &toggleNames,
                        &toggleState);
    EXPECT_EQ(toggleState, 0x1u);

    HandleRelease(graph);
    IGrPerfGraphGetDesc(id, &title, &seriesCount, &names, &seriesColors, outRange, &toggleCount, &toggleNames,
                        &toggleState);
    EXPECT_EQ(seriesCount, 0u) << "a dead graph id describes nothing";
    EXPECT_EQ(toggleCount, 0u);
}

} // namespace
