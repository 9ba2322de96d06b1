// Turning a character toward another agent (see chcliface.h).
#include "vx/char/cli/chcliface.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agent.h"
#include "vx/char/cli/chclibase.h"

// Derives a heading from the two agents' positions and starts the rotation, once the target is
// known to be valid.
void CharCliFaceAgent(CCharBase *record, u32 target) {
    if (!record)
        AssertFail("record", __FILE__, __LINE__);
    if (!AgentIsValid(target) || (record->m_flags & CCharBase::FLAG_NO_TURNING))
        return;
    float ownX, ownY, targetX, targetY;
    AgentGetPoint(&ownX, &ownY, record->m_agent);
    AgentGetPoint(&targetX, &targetY, target);
    // Coinciding points give no direction; atan2(0, 0) would yield 0 and turn the character toward
    // +x.
    if (ownX == targetX && ownY == targetY)
        return;
    AgentRotateTo(record->m_agent, std::atan2(targetY - ownY, targetX - ownX), CHAR_TURN_RATE, 0);
}
