// Stand-in of the character effects' part in the action queue until the
// effects are built: the effects bound to an action are only unbound (they
// would play in their view's next effect pass), the impact lead finds no
// damage to react to, and a hit reaction is noted in the call trace
// (base/rtl/calltrace.h) as "HitReaction <attacker> <target> <flags>".
#include <cstdio>

#include "base/rtl/calltrace.h"
#include "vx/agentview/avcharview.h"

void CCharView::ApplyActionEffects(IAgentView::ActionChar *action) {
    while (IAgentView::EffectChar *effect = action->m_effects.Head())
        effect->m_link1.Unlink();
}

u32 CCharView::ImpactLeadHitReaction(IAgentView::CTrigger *) {
    return 0;
}

void CCharView::HitReaction(u32 target, u32 flags, u32) {
    char text[64];
    std::snprintf(text, sizeof(text), "HitReaction %u %u %#x", m_agentId, target, flags);
    CallTraceNote(text);
}
