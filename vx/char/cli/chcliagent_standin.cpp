// Stand-in of the character client's agent updates.
#include "vx/char/cli/chcliagent_standin.h"

#include "base/rtl/log.h"

void CharCliOnAgentRemoved(u32 agent) {
    (void)agent;
    LOG_MSG_ONCE(1, "CharCliOnAgentRemoved: agent updates are not handled yet; the message is dropped");
}
