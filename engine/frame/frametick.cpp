// The frame tick and the render pass.
//
// Smoothing: short ticks (below a quarter second) move a running average by
// an eighth of the difference, and the smoothed time is that average plus an
// eighth of the carry, the raw time not yet paid out; a long tick pays its
// raw time and the whole carry at once. So the sum of smoothed times follows
// the sum of raw times.
#include "engine/frame/frametick.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osinput.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage/grimage.h"

namespace {

constexpr float START_AVERAGE = 0.03f;
constexpr u32 CAPTURE_PATH_CHARS = 260;

// The smoothed time starts at 0, so render events do nothing until a tick has made it positive.
FrameTickState s_tick = {0, 0, START_AVERAGE, 0, 0};
u32 s_captureCounter;
// The window could be drawn at the last render event: the time not drawn
// starts from nothing each time it stops being drawable.
bool s_wasDrawable = true;
// True only while both handlers are registered, so a stop without a matching start clears nothing.
bool s_started;
FrameRenderStepObserver s_observer;

void Step(u32 step) {
    if (s_observer)
        s_observer(step);
}

} // namespace

// The carry holds the sum of raw times minus the sum of smoothed times, and it is negative when
// too much has been paid out. A 0 ms tick can still return a positive time, because the average
// decays rather than dropping to zero.
float IFrameTickSmooth(FrameTickState *state, u32 milliseconds) {
    ASSERT(state);
    const float raw = (float)milliseconds / 1000.0f;
    state->raw = raw;
    float smoothed;
    if (raw < FRAME_TICK_LONG_SECONDS) {
        const float average = state->average + (raw - state->average) * 0.125f;
        state->average = average;
        // From the start values, a 16 ms tick moves the average from 0.03 to 0.02825 and returns
        // that; the carry becomes 0.016 - 0.02825 = -0.01225. A second 16 ms tick gives an average
        // of about 0.02672 and returns about 0.02519, pulled down by an eighth of the carry.
        smoothed = average + state->carry * 0.125f;
        const float shortfall = raw - smoothed;
        state->carry = state->carry + shortfall;
    } else {
        // The average is left alone, so one long stall does not inflate the short ticks that
        // follow it.
        smoothed = raw + state->carry;
        state->carry = 0;
    }
    state->smoothed = smoothed;
    return smoothed;
}

void FrameOnTick(const EventHdr *hdr, const void *data) {
    if (!(hdr->bytes == sizeof(u32)))
        AssertFail("hdr.bytes == sizeof(*data)", __FILE__, __LINE__);
    u32 ms;
    memcpy(&ms, data, sizeof(ms));
    // The state is stored before the check below, so after a tick that is not positive the render
    // pass sees the same value and skips as well.
    const float smoothed = IFrameTickSmooth(&s_tick, ms);
    if (!(smoothed > 0))
        return;
    IFrameRecycleIds();
    FrameMsgTick msg = {smoothed, s_tick.raw};
    IFrameBroadcast(FRAME_MSG_TICK, &msg, nullptr);
}

void IFrameCaptureFolder(char16_t *out, u32 chars) {
    char16_t dir[CAPTURE_PATH_CHARS];
    PathGetProgramDir(dir, CAPTURE_PATH_CHARS);
    PathCombine(out, dir, u"Capture", chars);
}

bool IFrameTickCapture(const char16_t *folder, u32 *counter, void **captureBits, void **bufferBits) {
    ASSERT(folder && counter && captureBits && bufferBits);
    char16_t name[CAPTURE_PATH_CHARS];
    // The counter grows before anything can fail, so a frame left out leaves a gap in the
    // numbering.
    StrPrintf(name, CAPTURE_PATH_CHARS, u"%08u.bmp", (*counter)++);
    char16_t path[CAPTURE_PATH_CHARS];
    PathCombine(path, folder, name, CAPTURE_PATH_CHARS);
    const u32 size[2] = {FRAME_CAPTURE_WIDTH, FRAME_CAPTURE_HEIGHT};
    if (!GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, size, captureBits[0])) {
        LogMsg(2, u"Capture of frame '%s' failed: the back buffer could not be read; frame left out", name);
        return false;
    }
    const ImgDims dims = {FRAME_CAPTURE_WIDTH, FRAME_CAPTURE_HEIGHT};
    // The source is the buffer the screen read has just filled, so this must follow a successful
    // read.
    GrImageBlt(bufferBits, nullptr, GR_FORMAT_RGB888, captureBits, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
    if (!GrImageSaveToFile(path, bufferBits, nullptr, GR_FORMAT_RGB888, dims, 1)) {
        LogMsg(2, u"Capture of frame '%s' failed: the file could not be written; frame left out", path);
        return false;
    }
    return true;
}

void FrameOnRender(const EventHdr *hdr, const void *) {
    Step(FRAME_RENDER_STEP_TICKED);
    if (!(s_tick.smoothed > 0))
        return;

    Step(FRAME_RENDER_STEP_UPDATE);
    void *param = hdr->out;
    if (!param)
        AssertFail("param", __FILE__, __LINE__);
    // The event's out pointer is handed on to the update handlers; nothing here reads what they
    // store in it.
    FrameMsgUpdate update = {s_tick.smoothed, s_tick.raw, (u32 *)param};
    IFrameBroadcast(FRAME_MSG_UPDATE, &update, nullptr);

    Step(FRAME_RENDER_STEP_TIMERS);
    // Timers run on raw seconds, and before the drawable check, so they keep advancing while the
    // window cannot be drawn.
    IFrameAdvanceTimers(s_tick.raw);

    Step(FRAME_RENDER_STEP_DRAWABLE);
    if (!IFrameIsWindowDrawable()) {
        if (s_wasDrawable)
            s_tick.pendingRender = 0;
        s_wasDrawable = false;
        // Undrawn time adds up in smoothed seconds: three undrawn renders of 0.02 leave 0.06 for
        // the next drawn one.
        s_tick.pendingRender = s_tick.pendingRender + s_tick.smoothed;
        return;
    }
    s_wasDrawable = true;

    Step(FRAME_RENDER_STEP_SECONDS);
    float renderElapsed = s_tick.smoothed;
    if (s_tick.pendingRender != 0) {
        renderElapsed = s_tick.pendingRender;
        s_tick.pendingRender = 0;
    }
    if (!(renderElapsed >= 0))
        AssertFail("renderElapsed >= 0", __FILE__, __LINE__);
    // The cap also covers a long tick: after 3 seconds the update above got the full time, while
    // animation, content and cache get 1.
    if (renderElapsed > FRAME_RENDER_SECONDS_MAX)
        renderElapsed = FRAME_RENDER_SECONDS_MAX;

    Step(FRAME_RENDER_STEP_LAYOUT);
    IFrameLayoutPass();
    Step(FRAME_RENDER_STEP_MOUSE);
    IFrameMouseRenderUpdate();
    Step(FRAME_RENDER_STEP_VALIDATE);
    GrDeviceValidate(nullptr);
    Step(FRAME_RENDER_STEP_ANIMATE);
    IFrameBroadcast(FRAME_MSG_ANIMATE, &renderElapsed, nullptr);
    Step(FRAME_RENDER_STEP_CONTENT);
    FrameContentUpdate(renderElapsed);
    Step(FRAME_RENDER_STEP_CURSOR_UPLOAD);
    IFrameCursorUpload();
    Step(FRAME_RENDER_STEP_CLEAR);
    // Clearing comes before the cache and the software cursor are drawn; any later it would wipe
    // them out.
    if (IFrameTakeClearRequest()) {
        const u32 black = 0;
        GrDeviceClear(nullptr, 2, &black);
    }
    Step(FRAME_RENDER_STEP_CACHE);
    FrameCacheRender(renderElapsed);
    Step(FRAME_RENDER_STEP_CURSOR_DRAW);
    IFrameCursorDraw();
    Step(FRAME_RENDER_STEP_CAPTURE);
    // The back buffer is read after the cursor draw step and before the device frame ends. A
    // failed capture is only logged, and the frame still finishes.
    if (void **captureBits = IFrameGetCaptureBits()) {
        char16_t folder[CAPTURE_PATH_CHARS];
        IFrameCaptureFolder(folder, CAPTURE_PATH_CHARS);
        IFrameTickCapture(folder, &s_captureCounter, captureBits, IFrameGetCaptureBufferBits());
    }
    Step(FRAME_RENDER_STEP_FRAME_END);
    IFrameBroadcast(FRAME_MSG_FRAME_END, nullptr, nullptr);
    Step(FRAME_RENDER_STEP_END_FRAME);
    GrDeviceEndFrame(nullptr);
    IFrameCursorOnEndFrame();
}

bool FrameIsMouseButtonDown(u32 button) {
    ASSERT(button < BUTTONS);
    return EventIsButtonDown(button);
}

bool FrameIsKeyDown(u32 key) {
    ASSERT(key < KEYS);
    return EventIsKeyDown(key);
}

bool FrameIsKeyDownAsync(u32 key) {
    ASSERT(key < KEYS);
    return EventIsKeyDownAsync(key);
}

void IFrameTickStart() {
    // A start while started leaves one registration: the context calls every
    // registration, and a second would tick and render each frame twice.
    IFrameTickStop();
    s_tick = {0, 0, START_AVERAGE, 0, 0};
    s_captureCounter = 0;
    s_wasDrawable = true;
    // Without an active event context the state is still reset, but nothing is registered and
    // s_started stays false.
    if (EventContextGetActive()) {
        EventSetHandler(EVENT_TICK, FrameOnTick, 0);
        EventSetHandler(EVENT_RENDER, FrameOnRender, 0);
        s_started = true;
    }
}

// Calling this again is harmless. The frame time keeps its last values until the next start.
void IFrameTickStop() {
    if (s_started && EventContextGetActive()) {
        EventClearHandler(EVENT_TICK, FrameOnTick);
        EventClearHandler(EVENT_RENDER, FrameOnRender);
    }
    s_started = false;
}

// The reference is to the live state, so its values change with the next tick or render; copy it
// to compare.
const FrameTickState &IFrameTickGetState() {
    return s_tick;
}

void IFrameTickSetStepObserver(FrameRenderStepObserver observer) {
    s_observer = observer;
}
