// Drops of the character messages not handled yet.
#include "vx/char/cli/chclistandin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"

#include <atomic>

namespace {

// Any thread may receive on a game connection of its own.
std::atomic<u32> s_charStandinDrops[CHAR_MSG_ID_LIMIT];
// Tests receive on one thread.
u32 s_charStandinKeptId;
u32 s_charStandinKeptCount;
u32 s_charStandinKept[CHAR_STANDIN_KEPT_WORDS];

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

void CharCliStandinDropKeep(u32 id, u32 count, const u32 *words) {
    ASSERT(count <= CHAR_STANDIN_KEPT_WORDS);
    CharCliStandinDrop(id);
    s_charStandinKeptId = id;
    s_charStandinKeptCount = count;
    for (u32 i = 0; i < count; ++i)
        s_charStandinKept[i] = words[i];
}

u32 CharCliStandinGetKept(u32 *id, const u32 **words) {
    *id = s_charStandinKeptId;
    *words = s_charStandinKept;
    return s_charStandinKeptCount;
}
