// Stand-in of the agent views' character calls until the agent views are
// built: every call is noted in the call trace (base/rtl/calltrace.h) as
// "<name> <values>", and the views are never in cinematic mode unless a test
// says so.
#pragma once

#include "base/rtl/types.h"

// Creates the view of a monster-class character, or of a player character
// (player id 0 for a class that is no player's).
void AvCreateCharView(u32 agent, u32 classValue);
void AvCreatePlayerView(u32 agent, u32 classValue, u32 playerId);
// Removes a character's view.
void AvRemoveCharView(u32 agent);
// Makes the agent the focus of the views.
void AvFocusAgent(u32 agent);
// The professions a character's view shows.
void AvSetProfessions(u32 agent, u32 primary, u32 secondary);
// Shows the character as another class, or as its own again.
void AvCharTransform(u32 agent, u32 classValue);
void AvCharUntransform(u32 agent);
// Queues the allegiance effect (relation 1..6) to the character's view.
void AvCharEffect8(u32 agent, u32 allegiance);
// Forgets the character data cached for the agent.
void AvResetCharData(u32 agent);
// Whether the views play a cinematic.
u32 AvIsCinematic();

// --- Tests only ----------------------------------------------------------------
void AvCharStandinSetCinematic(u32 cinematic);
