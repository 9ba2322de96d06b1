// Ghosts: free-standing effect models the agent views place in the world (a
// spell or impact at a point or on a body, a beam between two characters, a
// ripple that follows a swimmer, the target cursor). A ghost plays one
// sequence, may follow an agent or face one, and removes itself once the
// sequence is over and its particles have died out. The records are pooled:
// a destroyed one waits one frame before it is reused, so a pointer kept
// during the frame of its destruction never points at a new ghost. All of it
// runs on the client's event thread.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/model/model.h"
#include "vx/agentview/avtrigger.h"

// Ghost flags.
enum : u32 {
    GHOST_FLAG_CENTER_ON_BODY = 0x001, // at the body centre: z less half the height
    GHOST_FLAG_NO_PRELOAD = 0x002,     // from a file: do not wait for the model's preload
    GHOST_FLAG_CREATE_MODE10 = 0x004,  // from a file: model-creation mode 10 instead of 2
    GHOST_FLAG_WATER_EFFECT = 0x008,   // kept at the water surface, found by its agent
    GHOST_FLAG_FINISHING = 0x010,      // the sequence is over; the particles die out
    GHOST_FLAG_BEAM = 0x020,           // drawn from the followed agent to the target agent
    GHOST_FLAG_DIRTY = 0x040,          // position or direction changed this frame
    GHOST_FLAG_FOLLOW_AGENT = 0x080,   // follows an agent (and an attach point)
    GHOST_FLAG_FACE_AGENT = 0x100,     // turns to face the target agent
};

struct AvGhost;
typedef void (*AvGhostDestroyCallback)(AvGhost *ghost);

struct AvGhost {
    u32 agentId;
    u32 attachPoint;
    AvGhostDestroyCallback destroyCallback;
    MathVec2 direction;
    u32 flags;
    HModel model;
    u32 targetAgentId;
    MathVec3 position;
    CList<IAgentView::CTrigger> triggers{&IAgentView::CTrigger::m_ownerLink};
    CLink listLink;
};

// Each takes its own reference of the model (or makes one) and returns the
// new ghost. A duration of 0 is the sequence's own length; +infinity never
// ends by itself.
AvGhost *AvGhostCreateFromModel(HModel model, u32 sequenceId, float durationSeconds, const MathVec3 &position,
                                u32 flags);
// At the agent's view (at the origin without one).
AvGhost *AvGhostCreateAtAgent(HModel model, u32 sequenceId, float durationSeconds, u32 agentId, u32 flags);
// Null when the model file is not preloaded yet, unless GHOST_FLAG_NO_PRELOAD.
AvGhost *AvGhostCreateFromFile(const char16_t *modelFile, u32 sequenceId, float durationSeconds,
                               const MathVec3 &position, u32 flags);

void AvGhostFollowAgent(AvGhost *ghost, u32 agentId);
// A beam from the followed agent to this one.
void AvGhostSetTarget(AvGhost *ghost, u32 agentId);
void AvGhostFaceAgent(AvGhost *ghost, u32 agentId);
void AvGhostSetDirection(AvGhost *ghost, float x, float y);
// 0 keeps the scale.
void AvGhostSetScale(AvGhost *ghost, float scale);
void AvGhostSetTint(AvGhost *ghost, u32 colorId);
void AvGhostPlaySequence(AvGhost *ghost, u32 sequenceId);
// Called when the ghost's sequence is over (may be null).
void AvGhostSetDestroyCallback(AvGhost *ghost, AvGhostDestroyCallback callback);
// The first water effect following the agent, or null.
AvGhost *AvGhostFindWaterEffect(u32 agentId);
// Ends the ghost after the seconds (it leaves the water-effect table now).
void AvGhostDestroyAfter(AvGhost *ghost, float seconds);
// Ends the ghost now.
void AvGhostDestroy(AvGhost *ghost);
// Per frame: moves, turns and animates every ghost and appends their models;
// true when the draw list grew.
bool AvGhostUpdateAll(float seconds, CArray<HGrModel> *drawList);
void AvGhostShutdown();

// Tests: the number of active ghosts.
u32 AvGhostCountActive();
