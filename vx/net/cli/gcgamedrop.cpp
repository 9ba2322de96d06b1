// Dropped game-server messages: one log line per id, then a count.
#include "vx/net/cli/gcgamedrop.h"

#include "base/rtl/log.h"

#include <cstdarg>
#include <cstring>

namespace {

// Counts drops in one slot per message id and logs only when the slot was still zero, so
// GcGameDropTestReset lets each id log again.
u32 s_dropCounts[GC_GAME_DROP_IDS];

} // namespace

void GcGameDrop(u32 id, const char *format, ...) {
    // Ids from 1023 up share slot 1023: once 1023 was dropped, a first drop of 2000 is counted but
    // not logged.
    u32 &count = s_dropCounts[id < GC_GAME_DROP_IDS ? id : GC_GAME_DROP_IDS - 1];
    if (count++)
        return;
    va_list args;
    va_start(args, format);
    LogMsgV(2, format, args);
    va_end(args);
}

u32 GcGameDropUnhandled(const void *msg, void *) {
    u32 id;
    memcpy(&id, msg, sizeof(id));
    GcGameDrop(id, "Game message %u: Not handled by this client yet; dropped", id);
    return 1;
}

u32 GcGameDropGetCount(u32 id) {
    return s_dropCounts[id < GC_GAME_DROP_IDS ? id : GC_GAME_DROP_IDS - 1];
}

void GcGameDropTestReset() {
    memset(s_dropCounts, 0, sizeof(s_dropCounts));
}
