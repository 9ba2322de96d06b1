// Stand-in of the character client's agent updates.
#include "vx/char/cli/chcliagent_standin.h"

#include "base/rtl/log.h"

namespace {

u32 s_logged;

} // namespace

void CharCliOnAgentRemoved(u32 agent) {
    if (s_logged)
        return;
    s_logged = 1;
    LogMsg(1, "CharCliOnAgentRemoved (agent %u): agent updates are not handled yet; dropped", agent);
}
