// Stand-in of the character state modules not built yet (attributes, skill
// bars, buffs, heroes, pets, professions and the observer focus): what the
// agent updates tell them changes nothing but is noted in the call trace
// (base/rtl/calltrace.h) as "<name> <values>".
#pragma once

#include "base/rtl/types.h"

// A character agent's state ends: each module forgets the agent.
void CharAttribRemoveAgent(u32 agent);
void CharSkillRemoveAgent(u32 agent);
void CharBuffRemoveAgent(u32 agent);
void CharPetOnAgentGone(u32 agent);
void CharProfRemoveAgent(u32 agent);

// What the observing player looks at: an agent, or a map marker.
class CObserver {
public:
    void FocusAgent(u32 agent);
    void FocusMarker(u32 marker);
};
// The observer focus of the character client.
CObserver *CharCliGetObserver();
