// Stand-in of the guild window's context (see guild_standin.h).
#include "vx/ui/game/guild/guild_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

bool s_context;

} // namespace

void GmGuildContextCreate() {
    if (s_context)
        AssertFail("!s_context", __FILE__, __LINE__);
    s_context = true;
}

void GmGuildContextDestroy() {
    s_context = false;
}

void GmGuildContextReset() {
}

bool GmGuildContextExists() {
    return s_context;
}
