// Stand-ins of the drop requests (see gmdrop_standin.h).
#include "vx/ui/game/hud/gmdrop_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

// Formats each request as one line of text, its name then decimal arguments, and hands it to the
// call trace.
void GmDropItem(u32 item, u32 count) {
    char line[64];
    std::snprintf(line, sizeof(line), "GmDropItem %u %u", item, count);
    CallTraceNote(line);
}

void GmDropGold(u32 amount) {
    char line[64];
    std::snprintf(line, sizeof(line), "GmDropGold %u", amount);
    CallTraceNote(line);
}

void GmDropOnGadget(u32 gadget, const void *data) {
    char line[64];
    // Non-null data must start with a readable u32, the only part noted; null is noted as 0.
    std::snprintf(line, sizeof(line), "GmDropOnGadget %u %u", gadget, data ? *(const u32 *)data : 0u);
    CallTraceNote(line);
}
