// Drops of the character messages not handled yet.
#include "vx/char/cli/chclistandin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"

#include <atomic>

namespace {

// Any thread may receive on a game connection of its own.
std::atomic<u32> s_charStandinDrops[CHAR_MSG_ID_LIMIT];

} // namespace

void CharCliStandinDrop(u32 id) {
    ASSERT(id < CHAR_MSG_ID_LIMIT);
    if (s_charStandinDrops[id].fetch_add(1) == 0)
        LogMsg(1, "Character message %u: not handled yet; dropped", id);
}

u32 CharCliStandinDropCount(u32 id) {
    ASSERT(id < CHAR_MSG_ID_LIMIT);
    return s_charStandinDrops[id].load();
}
