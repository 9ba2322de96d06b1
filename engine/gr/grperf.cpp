// Renderer performance: reports raised by the image library and the
// statistics counters with their frame snapshots.
#include "engine/gr/grperf.h"

#include "base/rtl/array.h"
#include "base/rtl/clock.h"
#include "base/rtl/str.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Debug output of performance reports; a no-op in this build.
void GrPerfDebugOutput(const char *file, int line, const char16_t *message) {
    (void)file;
    (void)line;
    (void)message;
}

} // namespace

// The parameters name the destination format first, but the message names the source first, as in
// "from source to dest". Each flag set in bltFlags adds its own suffix, always in the order
// blending, preserve rgb, preserve alpha, so one message can carry all three.
char16_t *GrPerfFormatSlowConversion(char16_t *dest, u32 chars, const char16_t *operation, u32 destFormat,
                                     u32 sourceFormat, u32 bltFlags) {
    const char16_t *sourceName = ImgFmtGetName(sourceFormat);
    const char16_t *destName = ImgFmtGetName(destFormat);
    StrPrintf(dest, chars, u"%s: No direct blitter for conversion from %s to %s%s%s%s", operation, sourceName,
              destName, (bltFlags & GR_BLT_BLEND) ? u" (blending)" : u"",
              (bltFlags & GR_BLT_PRESERVE_DEST_RGB) ? u" (preserve rgb)" : u"",
              (bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) ? u" (preserve alpha)" : u"");
    return dest;
}

void GrPerfReportSlowConversion(const char *file, int line, const char16_t *operation, u32 destFormat,
                                u32 sourceFormat, u32 bltFlags) {
    // The message lives on the stack, so whatever GrPerfDebugOutput does with it must be finished
    // when it returns.
    char16_t message[GR_PERF_MESSAGE_CHARS];
    GrPerfFormatSlowConversion(message, GR_PERF_MESSAGE_CHARS, operation, destFormat, sourceFormat, bltFlags);
    GrPerfDebugOutput(file, line, message);
}

// ---------------------------------------------------------------------------
// Statistics counters

namespace {

// A copy of the running totals at one end of frame, not the amounts of that frame. Every per-frame
// or per-second figure is the difference of two snapshots.
struct GrPerfSnapshot {
    u32 counter[GR_COUNTERS];
    u32 time;
};

// Running totals that are not reset between frames. The differences are unsigned, so they stay
// right when a total wraps past 32 bits.
u32 s_counters[GR_COUNTERS];
// Snapshots, oldest kept at s_frameHead, newest at the end. Dropped entries
// before the head are reused by compacting now and then.
CArray<GrPerfSnapshot> s_frameList;
u32 s_frameHead;

// Puts a baseline of zeros in the list so that Top() has an entry to return. It holds zeros rather
// than the present totals, so amounts added before the first call still count towards the first
// frame.
void PerfInitList() {
    if (s_frameList.Count())
        return;
    GrPerfSnapshot *first = ArrayPush(s_frameList);
    for (u32 &c : first->counter)
        c = 0;
    first->time = TimeGetMs();
}

} // namespace

// Takes only the back end's counters. GR_COUNTER_FRAMES is not among them, because GrPerfEndFrame
// relies on being the one place that advances it.
void GrPerfAddCounter(u32 counter, u32 amount) {
    if (!((counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) ||
          (counter == GR_COUNTER_MATERIAL_PASSES) || (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) ||
          (counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || (counter == GR_COUNTER_VIDMEM_RESOURCES) ||
          (counter == GR_COUNTER_VIDMEM_TOTAL)))
        AssertFail("(counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) || "
                   "(counter == GR_COUNTER_MATERIAL_PASSES) || (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) || "
                   "(counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || (counter == GR_COUNTER_VIDMEM_RESOURCES) || "
                   "(counter == GR_COUNTER_VIDMEM_TOTAL)",
                   __FILE__, __LINE__);
    s_counters[counter] += amount;
}

void IGrPerfAddCounter(u32 counter, u32 amount) {
    ASSERT(counter < GR_COUNTERS);
    s_counters[counter] += amount;
}

u32 GrPerfGetCounter(u32 counter, u32 period) {
    ASSERT(counter < GR_COUNTERS);
    ASSERT(period < GR_PERIODS);
    PerfInitList();
    const GrPerfSnapshot &newest = s_frameList.Top();
    const GrPerfSnapshot &oldest = s_frameList[s_frameHead];
    switch (period) {
    case GR_PERIOD_AVERAGE: {
        // No frame has ended yet: there is no average to give.
        u32 frames = newest.counter[GR_COUNTER_FRAMES] - oldest.counter[GR_COUNTER_FRAMES];
        if (!frames)
            return 0;
        u32 difference = newest.counter[counter] - oldest.counter[counter];
        // Adding half the divisor rounds to the nearest whole number: a difference of 250 over 100
        // frames gives 300 / 100 = 3, and 249 gives 299 / 100 = 2.
        return (difference + frames / 2) / frames;
    }
    case GR_PERIOD_CURRENT:
        return s_counters[counter] - newest.counter[counter];
    case GR_PERIOD_LAST_FRAME:
        // Only the baseline is there until the first end of frame, and a difference needs two
        // snapshots.
        if (s_frameList.Count() - s_frameHead < 2)
            return 0;
        return newest.counter[counter] - s_frameList[s_frameList.Count() - 2].counter[counter];
    case GR_PERIOD_SECOND:
        return newest.counter[counter] - oldest.counter[counter];
    case GR_PERIOD_TOTAL:
        return newest.counter[counter];
    default:
        ASSERT_NO_VALID_CASE(period);
    }
}

void GrPerfEndFrame() {
    PerfInitList();
    s_counters[GR_COUNTER_FRAMES]++;
    if (!(s_counters[GR_COUNTER_FRAMES] == s_frameList.Top().counter[GR_COUNTER_FRAMES] + 1))
        AssertFail("counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1", __FILE__,
                   __LINE__);
    // Reuse the dropped entries once they are the larger part of the array.
    if (s_frameHead >= 64 && s_frameHead * 2 >= s_frameList.Count()) {
        // Copying upwards from index 0 is right for overlapping ranges, as each target lies below
        // its source. With 150 entries and a head of 80, entries 80 to 149 move to 0 to 69.
        u32 kept = s_frameList.Count() - s_frameHead;
        for (u32 i = 0; i < kept; ++i)
            s_frameList[i] = s_frameList[s_frameHead + i];
        s_frameList.m_count = kept;
        s_frameHead = 0;
    }
    GrPerfSnapshot *node = ArrayPush(s_frameList);
    for (u32 i = 0; i < GR_COUNTERS; ++i)
        node->counter[i] = s_counters[i];
    u32 now = TimeGetMs();
    node->time = now;
    // Moves the head to the latest snapshot at least 1000 ms old, so the span covers a full second
    // once that much time has passed. The new snapshot has age 0, so the head stops before it and
    // two entries remain even after a very long frame.
    while (s_frameHead + 1 < s_frameList.Count() && now - s_frameList[s_frameHead + 1].time >= 1000)
        s_frameHead++;
}
