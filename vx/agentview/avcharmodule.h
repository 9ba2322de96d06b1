// What the character views share as a module, and the effect models they
// start.
//
// The module state lives from AvCreateMannequin (the agent views' start) to
// AvCharViewShutdown (their stop, after every view has gone): the health
// bar's material and the pointer model every character view clones, the
// interface mannequin (the bare character view of agent 0 that holds the
// actions and effects of no agent), the dance ghosts of emoting characters,
// the items waiting to be revealed by their owner's death and the pointer's
// bobbing phase.
//
// Character views start many short-lived effect models (level-up and
// gesture effects, skill effects, splashes, hit sparks). Their files come
// from the game's archive and may not be on the client yet: a request is a
// pending ghost record that makes its model at once when the file is there
// and preloaded, and otherwise waits in a list that is tried again every
// frame until the file has arrived and its model data is in.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"

class CAgentView;
class CCharView;

// Pending ghost options.
enum : u32 {
    // Linked to the owner's model at the model's own attach point when it
    // has one.
    PENDING_GHOST_LINK = 0x1,
    // Scaled by the owner's radius / 14.
    PENDING_GHOST_SCALE = 0x2,
    // The ghost follows the owner.
    PENDING_GHOST_FOLLOW = 0x4,
    // Made at `point`, not at the owner.
    PENDING_GHOST_AT_POINT = 0x8,
};

// Model creation flags of an effect started for the focus agent.
constexpr u32 PENDING_GHOST_MODEL_FOCUS = 0x8;

struct AvGhost;

namespace IAgentView {

struct PendingGhost {
    // The view that asked; the model is made at, or linked to, it.
    CCharView *owner;
    // Seconds; 0 the length of its sequence.
    float life;
    // 0 when the name is not an archive name.
    u32 fileId;
    // The caller's name, valid only during PendingGhostStart; null while
    // waiting.
    const char16_t *fileName;
    CLink link;
    u32 options;
    // 0 the model's default.
    u32 sequence;
    // Tint colour id, 0 none.
    u32 tint;
    // Flags handed to the ghost (0x4 also makes the model with creation
    // flags 0xa instead of 0x2; 0x8 makes the ghost follow the owner).
    u32 ghostFlags;
    // Extra model creation flags.
    u32 modelFlags;
    // The position of PENDING_GHOST_AT_POINT and the model's creation
    // position.
    MathVec3 point;
    // Target agent, 0 none.
    u32 target;
};

} // namespace IAgentView

// --- Pending effect models ----------------------------------------------------------
// A record from the pool with the owner, name, sequence, life and options
// and every other field 0; the caller fills the rest and starts it.
IAgentView::PendingGhost *PendingGhostAlloc(CCharView *owner, const char16_t *fileName, u32 sequence, float life,
                                            u32 options);
// Makes the model now when its file is there and preloaded (the record is
// freed), else the record waits.
void PendingGhostStart(IAgentView::PendingGhost *pending);
// Once a frame, before the triggers and the views: every waiting record
// whose file is now in makes its model, oldest first.
void AvPendingGhostUpdate();
// A view goes: the records it owns and those aimed at its agent are
// dropped.
void PendingGhostDropForView(CCharView *view);
// Preloads the effect models of the skill's effects.
void PreloadSkillEffects(u32 skill);

// --- The module ---------------------------------------------------------------------
// The module start: the shared resources and the mannequin view.
CCharView *AvCreateMannequin();
// The module stop, after every view has gone.
void AvCharViewShutdown();
CAgentView *AvGetMannequin();
// The mannequin's queues are played out (the action queues are congested).
void FlushMannequin();
HGrMaterial AvCharViewGetMaterial();
HGrModel AvCharViewGetPointerModel();
// The pointer's phase advances by 8 radians a second, modulo 2 pi.
void AdvancePointerPhase(float seconds);
float AvCharViewGetPointerPhase();
// The item is revealed when its owner dies (CCharView::RevealOwnedItems).
void AvRegisterItemOwner(u32 itemAgent, u32 ownerAgent);
// The dance ghost of an emoting character (one per agent), and its end;
// nothing when the agent has none.
void AvAddDancer(u32 agent, AvGhost *ghost);
void RemoveDancer(u32 agent);

// --- Tests only ----------------------------------------------------------------
// Sees every record as it starts (its file id known, before it waits or
// makes its model); null stops.
using AvPendingGhostObserver = void (*)(const IAgentView::PendingGhost *pending);
void AvPendingGhostObserve(AvPendingGhostObserver observer);
// The records waiting for their files.
u32 AvPendingGhostCount();
// The item owner pairs registered.
u32 AvItemOwnerCount();
// The pointer's phase back to 0, so that pictures of the pointer are still.
void AvCharViewResetPointerPhase();
