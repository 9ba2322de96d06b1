// Ghosts (see avghost.h).
#include "vx/agentview/avghost.h"

#include <cmath>
#include <new>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grtex.h"
#include "engine/map/map.h"
#include "engine/model/mdlpreload.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avutil.h"
#include "vx/agentview/avview.h"
#include "vx/const/const.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

// Play flags of the ghost's sequence: no cross-fade; once, resting on its
// end, when the ghost lives exactly as long as the sequence.
constexpr u32 PLAY_NO_BLEND = 0x2;
constexpr u32 PLAY_ONCE = 0x4;
// Model creation from a file: no impostor (mode 2), or mode 10.
constexpr u32 CREATE_MODE_2 = MODEL_CREATE_NO_IMPOSTOR;
constexpr u32 CREATE_MODE_10 = 0xA;
// Effect models draw in render layer 2.
constexpr u32 GHOST_RENDER_LAYER = 2;
// A water effect floats just above the surface (z grows downwards).
constexpr float WATER_EFFECT_LIFT = 0.5f;

// Links an agent to a water-effect ghost that follows it. The pointer is borrowed, so the entry
// must be gone before the ghost's record is reused.
struct WaterEffect {
    u32 agentId;
    AvGhost *ghost;
};

// A record is in one of these three lists at a time, because they share listLink. It goes from
// active to to-free on destruction, to free at the next update, and back to active when GhostPlace
// reuses it.
CList<AvGhost> s_active{&AvGhost::listLink};
CList<AvGhost> s_toFree{&AvGhost::listLink};
CList<AvGhost> s_free{&AvGhost::listLink};
CArray<WaterEffect> s_waterEffects;

// Drops every entry of the ghost by moving the last entry into the gap. The index stays put after
// a removal so that the moved entry is tested too: with three entries and a match at 0, entry 2
// lands in slot 0 and is checked next. Table order is not kept.
void GhostRemoveWaterEffects(AvGhost *ghost) {
    u32 i = 0;
    while (i < s_waterEffects.Count()) {
        if (s_waterEffects[i].ghost == ghost) {
            s_waterEffects[i] = s_waterEffects[s_waterEffects.Count() - 1];
            ArraySetCount(s_waterEffects, s_waterEffects.Count() - 1);
        } else {
            ++i;
        }
    }
}

// Waiting actions are freed before their trigger is cancelled. Both loops take the head again each
// time, so they end only because each pass takes that head off its list.
void GhostCancelTriggers(AvGhost *ghost) {
    while (CTrigger *trigger = ghost->triggers.Head()) {
        while (ActionChar *action = trigger->m_actions.Head()) {
            trigger->m_actions.ListUnlink(action);
            AvActionFree(action);
        }
        AvTriggerCancel(trigger);
    }
}

// Releases the model and the triggers; the record waits in the to-free list
// until the next frame.
void GhostDestroyNow(AvGhost *ghost) {
    ghost->model = (HModel)HandleReleaseSafe(ghost->model);
    GhostCancelTriggers(ghost);
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        GhostRemoveWaterEffects(ghost);
    // The unlink must come first, since both lists use the same link. A walk over the active list
    // must therefore not destroy the ghost it stands on: its next link would then belong to the
    // to-free list.
    s_active.ListUnlink(ghost);
    s_toFree.ListAddTail(ghost);
}

void GhostOnTrigger(CTrigger *trigger);

// The ghost travels as the trigger's object, which GhostOnTrigger casts back. Keeping the trigger
// in the ghost's own list lets an early destruction cancel it before the record is reused.
void GhostSchedule(AvGhost *ghost, u32 type, float seconds) {
    CTrigger *trigger = AvTriggerCreateCallback(type, seconds, 0, ghost, GhostOnTrigger);
    ghost->triggers.ListAddTail(trigger);
}

// Destroy-start ends the sequence: the particles stop and the ghost stays
// until the last of them is gone. Destroy-final ends it.
void GhostOnTrigger(CTrigger *trigger) {
    AvGhost *ghost = (AvGhost *)trigger->m_object;
    switch (trigger->m_type) {
    case TRIGGER_TYPE_GHOST_DESTROY_START: {
        // The callback runs while the ghost still has its model. The code below goes on using both
        // ghost and trigger, so a callback must not destroy the ghost itself.
        if (ghost->destroyCallback)
            ghost->destroyCallback(ghost);
        AvTriggerUnlink(trigger);
        const float left = ModelGetEffectsTimeLeft(ghost->model, 1);
        // With 1.5 seconds of effects left, the final trigger is set 1.5 seconds ahead and the
        // finishing flag makes AvGhostUpdateAll hide the geometry meanwhile. With nothing left the
        // ghost goes at once.
        if (left != 0) {
            GhostSchedule(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, left);
            ghost->flags |= GHOST_FLAG_FINISHING;
        } else {
            GhostDestroyNow(ghost);
        }
        break;
    }
    case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
        AvTriggerUnlink(trigger);
        GhostDestroyNow(ghost);
        break;
    default:
        AssertFail("No valid case for switch variable 'trigger->m_type'", __FILE__, __LINE__);
    }
}

// Takes over the caller's model reference, which GhostDestroyNow later releases; callers that want
// to keep theirs pass a duplicate.
AvGhost *GhostPlace(HModel model, u32 sequenceId, float duration, const MathVec3 &position, u32 flags) {
    // The two flags contradict each other: one derives z from the body, the other overwrites it
    // with the water level.
    if ((flags & GHOST_FLAG_CENTER_ON_BODY) && (flags & GHOST_FLAG_WATER_EFFECT))
        AssertFail("!((flags & GHOST_FLAG_CENTER_ON_BODY) && (flags & GHOST_FLAG_WATER_EFFECT))", __FILE__,
                   __LINE__);
    AvGhost *ghost = s_free.Head();
    if (ghost)
        s_free.ListUnlink(ghost);
    else
        ghost = new AvGhost;
    if (!ghost)
        AssertFail("node != existingNode", __FILE__, __LINE__);
    // A pooled record still holds its last owner's values, so each of these is reset. Its trigger
    // list is already empty, because GhostDestroyNow cleared it.
    ghost->agentId = 0;
    ghost->attachPoint = 0;
    ghost->destroyCallback = nullptr;
    ghost->direction = {1, 0};
    ghost->flags = flags;
    ghost->model = model;
    ghost->targetAgentId = 0;
    ghost->position = position;
    s_active.ListAddTail(ghost);

    u32 count = 0, index = 0;
    ModelFindSequences(model, sequenceId, &count, &index);
    // A model without the requested sequence plays its sequence at index 0 instead.
    if (!count)
        index = 0;
    u32 playFlags = PLAY_NO_BLEND;
    // For a sequence of 2 seconds, a duration of 0 becomes 2 and the play flags are 0x6. An
    // explicit 5 stays 5 with flags 0x2, so the sequence is not told to rest on its end.
    if (duration == 0) {
        ModelSequenceInfo info = {};
        ModelGetSequenceInfo(model, index, &info);
        duration = info.duration;
        playFlags |= PLAY_ONCE;
    }
    ModelPlaySequence(model, index, playFlags);
    // An infinite ghost gets no trigger and lives until AvGhostDestroyAfter, AvGhostDestroy or the
    // shutdown.
    if (duration != INFINITY)
        GhostSchedule(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, duration);
    return ghost;
}

// The view's position, raised to the middle of its body on request.
MathVec3 GhostViewPoint(const CAgentView *view, bool centre) {
    MathVec3 p = view->m_position;
    // Up is negative z: a view at z -100 with a height of 80 gives -140.
    if (centre)
        p.z -= view->GetHeight() * 0.5f;
    return p;
}

// The first action point of the id on the view's model, else the middle of
// its body.
MathVec3 GhostBeamEnd(CAgentView *view, u32 attachPoint) {
    MathVec3 p;
    if (view->m_model && AvGetActionPoint(view->m_model, attachPoint, &p))
        return p;
    return GhostViewPoint(view, true);
}

// Tries the placements in order: a beam between two animated agents, the attach point on the
// source's model, then the source's position. When the followed agent is not found, the ghost
// stays where it was last placed.
void GhostFollow(AvGhost *ghost) {
    if (!(ghost->flags & GHOST_FLAG_FOLLOW_AGENT))
        AssertFail("m_flags & GHOST_FLAG_FOLLOW_AGENT", __FILE__, __LINE__);
    CAgentView *source = ManagerFindAgent(ghost->agentId);
    if (!source)
        return;
    ghost->flags |= GHOST_FLAG_DIRTY;
    bool placed = false;
    if (ghost->attachPoint && (source->m_flags & AV_FLAG_ANIMATED)) {
        if (ghost->flags & GHOST_FLAG_BEAM) {
            CAgentView *target = ManagerFindAgent(ghost->targetAgentId);
            // A beam whose target is missing or not animated falls through and is placed at the
            // attach point like an ordinary follower.
            if (target && (target->m_flags & AV_FLAG_ANIMATED)) {
                const MathVec3 start = GhostBeamEnd(source, ghost->attachPoint);
                const MathVec3 end = GhostBeamEnd(target, ghost->attachPoint);
                const float startParam[4] = {start.x, start.y, start.z, 0};
                const float endParam[4] = {end.x, end.y, end.z, 0};
                // Material parameters 1 and 2 carry the two ends in world coordinates, so the
                // ghost's own position is just the source's.
                ModelSetMaterialParam(ghost->model, 1, startParam);
                ModelSetMaterialParam(ghost->model, 2, endParam);
                ghost->position = source->m_position;
                placed = true;
            }
        }
        if (!placed && source->m_model) {
            MathVec3 p;
            if (AvGetActionPoint(source->m_model, ghost->attachPoint, &p)) {
                ghost->position = p;
                placed = true;
            }
        }
    }
    if (!placed)
        ghost->position = GhostViewPoint(source, (ghost->flags & GHOST_FLAG_CENTER_ON_BODY) != 0);
    // Done last so that it overrides the z of whichever placement was chosen, keeping x and y. A
    // water level of -20 gives -20.5.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        ghost->position.z = MapGetWaterLevel() - WATER_EFFECT_LIFT;
}

// Deletes the bare records only. Models and triggers must be released already, as they are for
// anything that passed through GhostDestroyNow.
void GhostFreeAll(CList<AvGhost> *list) {
    while (AvGhost *ghost = list->Head()) {
        list->ListUnlink(ghost);
        delete ghost;
    }
}

} // namespace

AvGhost *AvGhostCreateFromModel(HModel model, u32 sequenceId, float durationSeconds, const MathVec3 &position,
                                u32 flags) {
    // The position is only recorded here; the model itself is moved by AvGhostUpdateAll once the
    // dirty flag is set.
    return GhostPlace((HModel)HandleDuplicate(model), sequenceId, durationSeconds, position, flags);
}

// Reads the agent's position once. Staying with the agent takes a call to AvGhostFollowAgent
// afterwards.
AvGhost *AvGhostCreateAtAgent(HModel model, u32 sequenceId, float durationSeconds, u32 agentId, u32 flags) {
    HModel own = (HModel)HandleDuplicate(model);
    MathVec3 position = {0, 0, 0};
    if (const CAgentView *view = ManagerFindAgent(agentId))
        position = GhostViewPoint(view, (flags & GHOST_FLAG_CENTER_ON_BODY) != 0);
    ModelSetPositionOnly(own, position);
    return GhostPlace(own, sequenceId, durationSeconds, position, flags);
}

AvGhost *AvGhostCreateFromFile(const char16_t *modelFile, u32 sequenceId, float durationSeconds,
                               const MathVec3 &position, u32 flags) {
    // Returns before anything is created, so a caller must check for null and may simply try again
    // later. The no-preload flag skips the ModelPreload call altogether.
    if (!(flags & GHOST_FLAG_NO_PRELOAD) && !ModelPreload(modelFile))
        return nullptr;
    HModel model = ModelCreateEx(modelFile, &position, (flags & GHOST_FLAG_CREATE_MODE10) ? CREATE_MODE_10 : CREATE_MODE_2,
                                 nullptr);
    ModelSetRenderLayer(model, GHOST_RENDER_LAYER);
    return GhostPlace(model, sequenceId, durationSeconds, position, flags);
}

// The attach point comes from the ghost's model; 0 means none and places the ghost by the agent's
// position. Each call for a water effect adds a table entry, and they are all removed together.
void AvGhostFollowAgent(AvGhost *ghost, u32 agentId) {
    ghost->agentId = agentId;
    ghost->attachPoint = ModelGetAttachPointId(ghost->model);
    ghost->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_DIRTY;
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        ArrayAdd(s_waterEffects, WaterEffect{agentId, ghost});
}

// The beam is drawn only from GhostFollow, so the ghost must also follow an agent and have an
// attach point. AvGhostFaceAgent shares the target field, so the later of the two calls decides it
// for both.
void AvGhostSetTarget(AvGhost *ghost, u32 agentId) {
    ghost->targetAgentId = agentId;
    ghost->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_DIRTY;
}

void AvGhostFaceAgent(AvGhost *ghost, u32 agentId) {
    ghost->targetAgentId = agentId;
    ghost->flags |= GHOST_FLAG_FACE_AGENT | GHOST_FLAG_DIRTY;
}

// Lasts only for a ghost that follows nobody: for a follower, the next update replaces it with the
// agent's facing while that agent is found.
void AvGhostSetDirection(AvGhost *ghost, float x, float y) {
    ghost->direction = {x, y};
    ghost->flags = (ghost->flags & ~GHOST_FLAG_FACE_AGENT) | GHOST_FLAG_DIRTY;
}

void AvGhostSetScale(AvGhost *ghost, float scale) {
    if (scale != 0)
        ModelSetScale(ghost->model, scale);
}

void AvGhostSetTint(AvGhost *ghost, u32 colorId) {
    HGrTexture blit = nullptr, geometry = nullptr;
    ModelGetTexture(ghost->model, 0, &blit, &geometry);
    // Both textures come back as references to release. The unused geometry one goes first, so the
    // early return below holds nothing.
    HandleReleaseSafe(geometry);
    if (!blit)
        return;
    const ConstColorAdjust *tint = ConstColorIdGetTint(colorId);
    GrTextureAdjustColors(blit, tint->offset, tint->scale, tint->hue, tint->saturation, tint->lightness);
    HandleRelease(blit);
}

// Leaves the scheduled end alone: the ghost still ends at the time set for its earlier sequence.
void AvGhostPlaySequence(AvGhost *ghost, u32 sequenceId) {
    ModelPlaySequenceById(ghost->model, sequenceId, 0);
}

void AvGhostSetDestroyCallback(AvGhost *ghost, AvGhostDestroyCallback callback) {
    ghost->destroyCallback = callback;
}

AvGhost *AvGhostFindWaterEffect(u32 agentId) {
    for (const WaterEffect &entry : s_waterEffects) {
        if (entry.agentId == agentId)
            return entry.ghost;
    }
    return nullptr;
}

// The trigger from creation stays pending, so the earlier one starts the end: a 5 second ghost
// told to end after 2 starts at 2. Leaving the table now means AvGhostFindWaterEffect no longer
// returns a ripple that is on its way out.
void AvGhostDestroyAfter(AvGhost *ghost, float seconds) {
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        GhostRemoveWaterEffects(ghost);
    GhostSchedule(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, seconds);
}

// Skips the destroy callback and does not wait for particles.
void AvGhostDestroy(AvGhost *ghost) {
    GhostDestroyNow(ghost);
}

bool AvGhostUpdateAll(float seconds, CArray<HGrModel> *drawList) {
    // Records destroyed during the last frame become reusable only now.
    while (AvGhost *ghost = s_toFree.Head()) {
        s_toFree.ListUnlink(ghost);
        s_free.ListAddTail(ghost);
    }
    const u32 before = drawList->Count();
    for (AvGhost *ghost = s_active.Head(); ghost; ghost = s_active.Next(ghost)) {
        if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT)
            GhostFollow(ghost);
        // Facing a target takes priority over copying the followed agent's facing. If the target
        // is not found, the last direction is kept.
        if (ghost->flags & GHOST_FLAG_FACE_AGENT) {
            if (const CAgentView *target = ManagerFindAgent(ghost->targetAgentId)) {
                const MathVec2 d = {target->m_position.x - ghost->position.x,
                                    target->m_position.y - ghost->position.y};
                // Only x and y count: a target 3 and 4 units away gives length 5 and direction
                // (0.6, 0.8). Standing exactly on the target gives a zero vector, which the check
                // below turns into (1, 0).
                const float length = std::sqrt(d.x * d.x + d.y * d.y);
                ghost->direction = length > 0 ? MathVec2{d.x / length, d.y / length} : MathVec2{0, 0};
                ghost->flags |= GHOST_FLAG_DIRTY;
            }
        } else if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) {
            if (const CAgentView *source = ManagerFindAgent(ghost->agentId)) {
                ghost->direction = source->m_facing;
                ghost->flags |= GHOST_FLAG_DIRTY;
            }
        }
        if (ghost->direction.x == 0 && ghost->direction.y == 0)
            ghost->direction = {1, 0};
        if (ghost->flags & GHOST_FLAG_DIRTY)
            ModelSetPositionForward(ghost->model, ghost->position, {ghost->direction.x, ghost->direction.y, 0});
        ModelUpdate(ghost->model, seconds, drawList,
                    (ghost->flags & GHOST_FLAG_FINISHING) ? (u32)MODEL_RENDER_HIDE_GEOMETRY : 0u);
        // Cleared only after the model has been placed, so a change made between updates is
        // applied exactly once.
        ghost->flags &= ~GHOST_FLAG_DIRTY;
    }
    return drawList->Count() != before;
}

// Active ghosts go first because GhostDestroyNow moves their records to the to-free list, which is
// emptied next. It also cancels triggers, so the trigger code must still be working.
void AvGhostShutdown() {
    while (AvGhost *ghost = s_active.Head())
        GhostDestroyNow(ghost);
    GhostFreeAll(&s_toFree);
    GhostFreeAll(&s_free);
    ArrayClear(s_waterEffects);
}

// Ghosts whose particles are still dying out count; destroyed ones do not.
u32 AvGhostCountActive() {
    u32 n = 0;
    for (AvGhost *ghost = s_active.Head(); ghost; ghost = s_active.Next(ghost))
        ++n;
    return n;
}
