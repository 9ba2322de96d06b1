// Stand-in of the guild window's context (see guild_standin.h).
#include "vx/ui/game/guild/guild_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

bool s_guildContext;

} // namespace

void GmGuildContextCreate() {
    if (s_guildContext)
        AssertFail("!s_context", __FILE__, __LINE__);
    s_guildContext = true;
}

void GmGuildContextDestroy() {
    s_guildContext = false;
}

void GmGuildContextInvalidate() {
}

bool GmGuildContextExists() {
    return s_guildContext;
}
