// Stand-in of the character view's later effects (see avcharfx_standin.h).
#include "vx/agentview/avcharfx_standin.h"

#include <cstdarg>
#include <cstdio>

#include "base/rtl/calltrace.h"

namespace {

// Formats one trace line for the functions below; text beyond the 160-byte buffer is cut off by
// vsnprintf, and the attribute lets the compiler check the arguments against the format.
void Note(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char *format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    CallTraceNote(text);
}

} // namespace

void AvCharFxPickupsDone(u32 agent) {
    Note("AvCharFxPickupsDone %u", agent);
}

void AvCharFxDestroyWaterGhost(u32 agent) {
    Note("AvCharFxDestroyWaterGhost %u", agent);
}
