// Stand-in of the ghosts (free-standing effect models in the world) until
// they are built: a ghost keeps its model, stands at its point or at its
// agent (following it when asked), plays its sequence once and goes when
// its life or, with a life of 0, its sequence is over; an infinite life
// lasts until it is destroyed. Every creation and every change is noted in
// the call trace (base/rtl/calltrace.h) as "<name> <file id> <values>".
// Beams, facing and tints are only noted.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/model/model.h"

// Ghost flags.
enum : u32 {
    GHOST_FLAG_CENTER_ON_BODY = 0x001,
    GHOST_FLAG_WATER_EFFECT = 0x008,
    GHOST_FLAG_FOLLOW_AGENT = 0x080,
};

namespace IAgentView {
struct Ghost;
} // namespace IAgentView

IAgentView::Ghost *AvGhostCreateFromModel(HModel model, u32 sequenceId, float durationSeconds,
                                          const MathVec3 &position, u32 flags);
IAgentView::Ghost *AvGhostCreateAtAgent(HModel model, u32 sequenceId, float durationSeconds, u32 agentId, u32 flags);
// Null unless flag 0x2 is set or the file is preloaded.
IAgentView::Ghost *AvGhostCreateFromFile(const char16_t *modelFile, u32 sequenceId, float durationSeconds,
                                         const MathVec3 &position, u32 flags);
void AvGhostFollowAgent(IAgentView::Ghost *ghost, u32 agentId);
void AvGhostSetTarget(IAgentView::Ghost *ghost, u32 agentId);
void AvGhostFaceAgent(IAgentView::Ghost *ghost, u32 agentId);
void AvGhostSetDirection(IAgentView::Ghost *ghost, float x, float y);
void AvGhostSetScale(IAgentView::Ghost *ghost, float scale);
void AvGhostSetTint(IAgentView::Ghost *ghost, u32 colorId);
void AvGhostPlaySequence(IAgentView::Ghost *ghost, u32 sequenceId);
// The agent's water effect (a ghost with GHOST_FLAG_WATER_EFFECT that
// follows it), else null.
IAgentView::Ghost *AvGhostFindWaterEffect(u32 agentId);
// The ghost goes after the seconds; a water effect is no longer found.
void AvGhostDestroyAfter(IAgentView::Ghost *ghost, float seconds);
void AvGhostDestroy(IAgentView::Ghost *ghost);
void AvGhostShutdown();
void AvGhostUpdateAll(float seconds, CArray<HGrModel> *drawList);

// --- Tests only ----------------------------------------------------------------
u32 AvGhostStandinCount();
// The ghost's model (not duplicated).
HModel AvGhostStandinModel(const IAgentView::Ghost *ghost);
