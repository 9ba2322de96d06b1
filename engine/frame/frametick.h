// The frame tick and the render pass. The tick turns the raw elapsed time
// into the smoothed frame time every animation of the interface uses; the
// render pass drives one drawn frame, from the client's per-frame update to
// the end of the device frame.
#pragma once

#include "base/rtl/types.h"
#include "engine/event/event.h"

// Render seconds of the first frame drawn after the window could not be
// drawn are at most this.
constexpr float FRAME_RENDER_SECONDS_MAX = 1.0f;
// Ticks of at least this many seconds are paid out at once.
constexpr float FRAME_TICK_LONG_SECONDS = 0.25f;
// Played-back frames are captured at this size.
constexpr u32 FRAME_CAPTURE_WIDTH = 640;
constexpr u32 FRAME_CAPTURE_HEIGHT = 480;

// The steps of the render pass, in their order.
enum : u32 {
    FRAME_RENDER_STEP_TICKED = 1,    // a positive tick was seen
    FRAME_RENDER_STEP_UPDATE,        // FRAME_MSG_UPDATE
    FRAME_RENDER_STEP_TIMERS,        // frame timers
    FRAME_RENDER_STEP_DRAWABLE,      // the window can be drawn
    FRAME_RENDER_STEP_SECONDS,       // render seconds
    FRAME_RENDER_STEP_LAYOUT,        // layout pass
    FRAME_RENDER_STEP_MOUSE,         // frame under the mouse
    FRAME_RENDER_STEP_VALIDATE,      // pending device changes
    FRAME_RENDER_STEP_ANIMATE,       // FRAME_MSG_ANIMATE
    FRAME_RENDER_STEP_CONTENT,       // content pass
    FRAME_RENDER_STEP_CURSOR_UPLOAD, // hardware cursor image
    FRAME_RENDER_STEP_CLEAR,         // clear after a resize
    FRAME_RENDER_STEP_CACHE,         // render cache
    FRAME_RENDER_STEP_CURSOR_DRAW,   // software cursor
    FRAME_RENDER_STEP_CAPTURE,       // capture of played-back frames
    FRAME_RENDER_STEP_FRAME_END,     // FRAME_MSG_FRAME_END
    FRAME_RENDER_STEP_END_FRAME,     // end of the device frame
    FRAME_RENDER_STEPS = FRAME_RENDER_STEP_END_FRAME,
};

// The frame time: smoothed and raw seconds of the last tick, the running
// average of short frames, the smoothing carry, and the seconds that passed
// while nothing was drawn.
struct FrameTickState {
    float smoothed;
    float raw;
    float average;
    float carry;
    float pendingRender;
};

// One tick of `milliseconds` applied to the state (every value rounded to
// single precision); the smoothed seconds.
float IFrameTickSmooth(FrameTickState *state, u32 milliseconds);

// Handlers of EVENT_TICK (u32 milliseconds) and EVENT_RENDER (the header's
// out pointer is the render check).
void FrameOnTick(const EventHdr *hdr, const void *data);
void FrameOnRender(const EventHdr *hdr, const void *data);

// The event system's input state.
bool FrameIsMouseButtonDown(u32 button);
bool FrameIsKeyDown(u32 key);
bool FrameIsKeyDownAsync(u32 key);

// Registers the handlers once and starts the frame time from nothing (the
// root frame's creation, or a start again while started); unregisters them
// (the last frame's destruction).
void IFrameTickStart();
void IFrameTickStop();

// The "Capture" folder beside the program, where played-back frames are
// written when it exists at start-up.
void IFrameCaptureFolder(char16_t *out, u32 chars);

// Writes one played-back frame, "%08u.bmp" numbered by *counter (which
// grows by one), into `folder`: the back buffer read as ARGB 8888 into
// captureBits, converted to RGB 888 into bufferBits. False (logged) when the
// frame could not be read or written: the frame is left out.
bool IFrameTickCapture(const char16_t *folder, u32 *counter, void **captureBits, void **bufferBits);

// The frame time now, and an observer told of every render pass step as it
// starts (null: none).
const FrameTickState &IFrameTickGetState();
typedef void (*FrameRenderStepObserver)(u32 step);
void IFrameTickSetStepObserver(FrameRenderStepObserver observer);
