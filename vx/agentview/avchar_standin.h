// Stand-in of the character view forwarders until they are built: every
// call is noted in the call trace (base/rtl/calltrace.h) as
// "<name> <values>"; the professions a view shows are those of the
// character data.
//
// The forwarders of the character data (level, stat pools, maxima, team
// colour, status) are whole: with a character view they reach the view's
// operation, which writes the cached data at once and shows the change when
// its moment comes; without one they write the cached data
// (avchardata.h). Agent id 0 and a stat the views do not keep come from the
// server: they are logged and change nothing.
#pragma once

#include "base/rtl/types.h"

// The level: shown at once (view) or cached.
void AvCharSetLevel(u32 agent, u32 level);
// A level change shown as an effect (the level-up model).
void AvCharEffect6(u32 agent, u32 level);
// The current fraction of a stat, at once.
void AvCharSetStatFraction(u32 agent, u32 stat, float fraction);
// Damage (a negative fraction of the health maximum) from a source agent.
void AvCharEffect2(u32 agent, u32 source, float amount, u32 skill, u32 flags);
// A change of a stat by a fraction of its maximum.
void AvCharEffect11(u32 agent, u32 source, u32 stat, float amount, u32 skill, u32 flags);
// The stat's limit fraction and its rate per second.
void AvCharEffect12(u32 agent, u32 stat, float limit, float rate);
// The stat's maximum in points.
void AvCharEffect14(u32 agent, u32 stat, u32 maximum);
// The rate per second of the stat's current fraction.
void AvCharEffect15(u32 agent, u32 stat, float rate);
// An energy change.
void AvCharEffect16(u32 agent, u32 stat, float amount);
// The status word, announced whole (17) or by its changed bits (18).
void AvCharEffect17(u32 agent, u32 status);
void AvCharEffect18(u32 agent, u32 status);
// The team colour id.
void AvCharSetTeamColour(u32 agent, u32 colour);

// The professions a character's view shows.
void AvSetProfessions(u32 agent, u32 primary, u32 secondary);
// The professions of the character data (0 without a record).
void AvGetProfessions(u32 agent, u32 *primary, u32 *secondary);
// Shows the character as another class, or as its own again.
void AvCharTransform(u32 agent, u32 classValue);
void AvCharUntransform(u32 agent);
// Queues the allegiance effect (relation 1..6) to the character's view.
void AvCharEffect8(u32 agent, u32 allegiance);
// Forgets the character data cached for the agent.
void AvResetCharData(u32 agent);
