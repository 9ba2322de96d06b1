// Renderer performance reports raised by the image library.
#pragma once

#include "base/rtl/types.h"

// Longest message GrPerfReportSlowConversion composes, terminator included.
constexpr u32 GR_PERF_MESSAGE_CHARS = 256;

// Reports a conversion that had no direct blitter and took two passes through
// ARGB 8888. The message goes to the debug output, which does nothing in this
// build: nothing is counted or logged.
void GrPerfReportSlowConversion(const char *file, int line, const char16_t *operation, u32 destFormat,
                                u32 sourceFormat, u32 bltFlags);

// The message of that report: "<operation>: No direct blitter for conversion
// from <source> to <dest>" and a suffix for each blit flag. Returns `dest`.
char16_t *GrPerfFormatSlowConversion(char16_t *dest, u32 chars, const char16_t *operation, u32 destFormat,
                                     u32 sourceFormat, u32 bltFlags);

// ---------------------------------------------------------------------------
// Statistics counters: running totals that the renderer and the back end add
// to, with a snapshot at every end of frame.

constexpr u32 GR_COUNTERS = 18;
enum : u32 {
    GR_COUNTER_DRAW_CALLS = 2,
    GR_COUNTER_FRAMES = 4,
    GR_COUNTER_MATERIALS = 6,
    GR_COUNTER_MATERIAL_PASSES = 7,
    GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14,
    GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15,
    GR_COUNTER_VIDMEM_RESOURCES = 16,
    GR_COUNTER_VIDMEM_TOTAL = 17,
};

// Periods of GrPerfGetCounter.
constexpr u32 GR_PERIODS = 5;
enum : u32 {
    GR_PERIOD_AVERAGE = 0,    // per frame over about the last second
    GR_PERIOD_CURRENT = 1,    // the frame in progress
    GR_PERIOD_LAST_FRAME = 2, // the last complete frame
    GR_PERIOD_SECOND = 3,     // about the last second
    GR_PERIOD_TOTAL = 4,      // up to the last end of frame
};

// The back end's counters (draw calls, materials, passes, vertices, video memory).
void GrPerfAddCounter(u32 counter, u32 amount);
// Any counter, for the renderer's own modules.
void IGrPerfAddCounter(u32 counter, u32 amount);
u32 GrPerfGetCounter(u32 counter, u32 period);
// Takes the frame's snapshot; run by the device's end of frame.
void GrPerfEndFrame();
