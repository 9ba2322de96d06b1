// The frame system's work for one drawn frame on a tree of frames with text:
// the layout pass over every frame, the repaint of every frame's content and
// the render cache's rebuild and replay, at 200 and 2,000 frames (the growth
// should stay near linear). The device is the renderer's recording back end,
// so the numbers are the frame system's and the renderer's, not drawing.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/event/eventcontext.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grdev.h"
#include "platform/control/platform_control.h"
#include "tests/support/gr_recording_backend.h"

namespace {

HGrDevice s_device;
EventContext *s_context;

void Start(const EventHdr *, const void *) {
    s_context = EventContextGetActive();
    s_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    GrDeviceSetMode(s_device, GR_MODE_WINDOWED);
    FrameInitialize(s_device);
}

// Every frame: the default background, a line of text in the text layer.
int Proc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = FrameDefProc;
        return 0;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        FrameAddText(hdr.frameId, u"Frame", 0xFFFFFFFF, paint.clientRect, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                     0xFFFFFFFF, nullptr, nullptr, FRAME_LAYER_TEXT);
        return 0;
    }
    default:
        return FrameCallBaseProc(hdr, msg, out);
    }
}

void BM_FrameTreeDrawnFrame(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    PlatformClockManual(100000, 5000000000ll);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    auto backend = std::make_unique<GrRecordingBackend>();
    EventContextCreate(Start, 0, nullptr, nullptr);
    EventRunContexts(TimeGetSystemMs(), 1);
    PropContextSet(s_context->m_property);

    // Windows of 20 frames each: a window with 19 children in a row.
    std::vector<FrameId> frames;
    FrameId window = 0;
    for (u32 i = 0; i < count; ++i) {
        const bool top = i % 20 == 0;
        const FrameId parent = top ? 0 : window;
        const float x = top ? (float)(i / 20 % 10) * 100 : (float)(i % 20) * 5;
        const float y = top ? (float)(i / 200) * 70 : 10;
        FrameId frame = FrameCreate(parent, 0, (i32)i + 1, Proc, nullptr, nullptr);
        FrameSetRectEx(frame, {x, y}, top ? MathVec2{98, 60} : MathVec2{5, 20},
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        if (top)
            window = frame;
        frames.push_back(frame);
    }
    for (auto _ : state) {
        IFramePlaceAll();
        IFrameLayoutPass();
        for (FrameId frame : frames)
            FrameClearContent(frame);
        FrameContentUpdate(1 / 60.0f);
        FrameCacheRender(1 / 60.0f);
        GrDeviceEndFrame(s_device);
        backend->Clear();
    }
    state.SetComplexityN(count);

    FrameShutdown();
    HandleRelease(s_device);
    PropContextSet(nullptr);
    EventQuitAll();
    for (int i = 0; i < 4 && EventContextGetCount(); ++i) {
        PlatformClockAdvance(1);
        EventRunContexts(TimeGetSystemMs(), 1);
    }
    backend.reset();
    PlatformClockLive();
}
BENCHMARK(BM_FrameTreeDrawnFrame)->Arg(200)->Arg(2000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

} // namespace
