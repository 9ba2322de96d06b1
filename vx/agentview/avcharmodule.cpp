// The character views' shared state and their pending effect models (see
// avcharmodule.h).
#include "vx/agentview/avcharmodule.h"

#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/pool.h"
#include "engine/agent/agent.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlpreload.h"
#include "engine/model/model.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avitem.h"
#include "vx/agentview/avghost.h"
#include "vx/agentview/avmanager.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"

using IAgentView::PendingGhost;

namespace {

// Keeps the state that character views share and turns requests for effect models into linked
// models or ghosts. A request comes from the pool, is filled in by its caller and goes to
// PendingGhostStart, which realizes and frees it at once or puts it on the waiting list.
// AvPendingGhostUpdate retries that list, and PendingGhostDropForView removes a departing view's
// records from it. The state sits in s_module, which AvCreateMannequin must fill before the
// mannequin, material or pointer is used and which AvCharViewShutdown empties.
constexpr u32 FILE_HEALTH_BAR = 95099;
constexpr u32 FILE_POINTER = 104587;
// Must match the Vertex layout in CreatePointer: a position and two texture coordinate pairs,
// seven floats in all.
constexpr u32 POINTER_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1); // 769
constexpr float POINTER_PHASE_RATE = 8.0f;
constexpr float PHASE_WRAP = 6.2831855f;

// A model whose attach point is both hands shows in each: a second copy in
// the right hand, the first in the left.
constexpr u32 ATTACH_BOTH_HANDS = 0x1d0cf4fe;
constexpr u32 POINT_RIGHT_HAND = 0x5f19ea9b;
constexpr u32 POINT_LEFT_HAND = 0x0932b878;
constexpr u32 LINK_FLAGS = 3;
constexpr u32 EFFECT_RENDER_LAYER = 2;
// Geometry flag of models drawn between two agents (beams); such a model is
// never linked.
constexpr u32 GEOMETRY_BEAM = 0x200;
// Skeleton flags: the ghost follows its agent; it turns to its target.
constexpr u32 SKELETON_FOLLOW = 0x10;
constexpr u32 SKELETON_FACE_TARGET = 0x20;
// A ghost keeps its own size at radius 14; an owner of radius 28 gets a ghost scaled by 2.
constexpr float SCALE_PER_RADIUS = 0.071428575f; // 1 / 14
constexpr u32 SKILL_PRELOADED_EFFECTS = 5;

struct Dancer {
    u32 agentId;
    AvGhost *ghost;
};
struct ItemOwner {
    u32 itemAgent;
    u32 ownerAgent;
};

// Static storage starts it zeroed, which the first AvCreateMannequin relies on when it asserts
// that there is no material yet.
struct Module {
    HGrMaterial material;
    HGrModel modelPointer;
    CCharView *mannequin;
    float pointerPhase;
    CPool pendingPool;
    // Records here have a nonzero fileId and a null fileName. New ones join at the tail, so the
    // list runs oldest first.
    CListDecl<PendingGhost, &PendingGhost::link> waiting;
    // Sorted by agentId with one entry per agent, as DancerFind's binary search needs. The table
    // owns the ghosts.
    CArray<Dancer> dancers;
    // Unordered, because RevealOwnedItems fills a gap with the last pair.
    CArray<ItemOwner> itemOwners;
};

Module s_module;
AvPendingGhostObserver s_pendingObserver;

// The two-layer material of the bar and the pointer on a texture file.
HGrMaterial CreateMaterial(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    HGrTexture texture = GrTextureCreateFromFile(name, 0);
    // Both layers use the same texture but read different coordinate sets, 0 and 1, so each can
    // show another part of it.
    const HGrTexture textures[2] = {texture, texture};
    const u32 ops[2] = {7, 7};
    const u32 args[2] = {0x18a, 0x180};
    const i32 sets[2] = {0, 1};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, args, sets, nullptr, 0, 0);
    // Gives up only the reference taken above, once the material has been created from the
    // texture.
    HandleReleaseSafe(texture);
    return material;
}

HGrModel CreatePointer() {
    struct Vertex {
        float x, y, z;
        float u1, v1;
        float u2, v2;
    };
    // An 8 by 8 square in the plane x = 0. The first coordinate set covers the right half of the
    // texture (u from 0.5 to 1), the second the left half (u from 0 to 0.5).
    static const Vertex VERTICES[4] = {
        {0, -4, 4, 0.5f, 0, 0, 0},
        {0, 4, 4, 1, 0, 0.5f, 0},
        {0, -4, -4, 0.5f, 1, 0, 1},
        {0, 4, -4, 1, 1, 0.5f, 1},
    };
    // Two triangles that share the edge between vertices 1 and 2.
    static const u16 INDICES[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, POINTER_FVF, VERTICES, 6, INDICES, 0);
    HGrMaterial material = CreateMaterial(FILE_POINTER);
    const void *geometries[1] = {geoset};
    HGrModel model = GrModelCreate(1, geometries, &material, nullptr, nullptr);
    HandleReleaseSafe(geoset);
    HandleReleaseSafe(material);
    return model;
}

// The index of the agent's dancer, or where it belongs.
u32 DancerFind(u32 agent) {
    u32 low = 0, high = s_module.dancers.Count();
    while (low < high) {
        const u32 mid = low + (high - low) / 2;
        if (s_module.dancers[mid].agentId < agent)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Also called for records that never waited, so Unlink must accept a link that is in no list. The
// destructor is called by hand because the record was built by placement new in pool memory.
void PendingFree(PendingGhost *pending) {
    pending->link.Unlink();
    pending->~PendingGhost();
    s_module.pendingPool.PoolFree(pending);
}

// The file is on the client: the download has stored it (or the model's
// loadable form is there already). A file still being downloaded is tried
// again on a later frame.
bool FileArrived(u32 fileId) {
    return FileExists(nullptr, fileId, 0) || FileExists(nullptr, fileId, MDL_STREAM_LOADABLE);
}

// The file is there and its model data is in: the model can be made now.
bool ModelReady(const char16_t *fileName, u32 fileId) {
    // The order matters: the preload is only attempted once the file is there.
    return FileArrived(fileId) && ModelPreload(fileName);
}

// Makes the model and either links it to the owner or hands it to a ghost. It needs a non-null
// fileName and leaves the record alive; both callers free it straight afterwards.
void Realize(PendingGhost *pending) {
    if (!pending->fileName)
        AssertFail("pending.filename", __FILE__, __LINE__);
    CCharView *owner = pending->owner;
    // The record's own flags are added to the base: a focus effect (0x8) on base 0x2 gives 0xa,
    // the same value the ghost flag selects.
    const u32 createFlags = pending->modelFlags | ((pending->ghostFlags & GHOST_FLAG_CREATE_MODE10) ? 0xau : 0x2u);
    HModel model = ModelCreateEx(pending->fileName, &pending->point, createFlags, nullptr);
    ModelSetRenderLayer(model, EFFECT_RENDER_LAYER);
    u32 attach = ModelGetAttachPointId(model);
    const bool beam = (ModelGetGeometryFlags(model) & GEOMETRY_BEAM) != 0;
    // A link request falls through to the ghost branch when the model names no attach point or is
    // a beam.
    if ((pending->options & PENDING_GHOST_LINK) && attach && !beam) {
        if (attach == ATTACH_BOTH_HANDS) {
            const MathVec3 origin = {0, 0, 0};
            HModel second = ModelCreateEx(pending->fileName, &origin, pending->modelFlags, nullptr);
            ModelLink(owner->m_model, POINT_RIGHT_HAND, second, LINK_FLAGS);
            ModelSetRenderLayer(second, EFFECT_RENDER_LAYER);
            HandleRelease(second);
            attach = POINT_LEFT_HAND;
        }
        ModelLink(owner->m_model, attach, model, LINK_FLAGS);
    } else {
        AvGhost *ghost;
        const u32 ghostFlags = pending->ghostFlags | GHOST_FLAG_NO_PRELOAD;
        // A ghost made at a point neither follows the owner nor uses the target.
        if (pending->options & PENDING_GHOST_AT_POINT) {
            ghost = AvGhostCreateFromModel(model, pending->sequence, pending->life, pending->point, ghostFlags);
            if (!ghost)
                AssertFail("ghost", __FILE__, __LINE__);
        } else {
            ghost = AvGhostCreateAtAgent(model, pending->sequence, pending->life, owner->m_agentId, ghostFlags);
            if (!ghost)
                AssertFail("ghost", __FILE__, __LINE__);
            const u32 skeleton = ModelGetSkeletonFlags(model);
            // Any one of these is enough: the caller's option, the model's own skeleton flag, the
            // water ghost flag or a beam, whose near end has to stay with the owner.
            if ((pending->options & PENDING_GHOST_FOLLOW) || (skeleton & SKELETON_FOLLOW) ||
                (pending->ghostFlags & GHOST_FLAG_WATER_EFFECT) || beam)
                AvGhostFollowAgent(ghost, owner->m_agentId);
            // The agent may have become invalid while the record waited, so it is checked now and
            // not when the request was made. A model that is neither a beam nor flagged to face
            // its target ignores it.
            if (pending->target && AgentIsValid(pending->target)) {
                if (beam)
                    AvGhostSetTarget(ghost, pending->target);
                else if (skeleton & SKELETON_FACE_TARGET)
                    AvGhostFaceAgent(ghost, pending->target);
            }
        }
        // Tint and scale reach ghosts only; a linked model gets neither.
        if (pending->tint)
            AvGhostSetTint(ghost, pending->tint);
        if (pending->options & PENDING_GHOST_SCALE)
            AvGhostSetScale(ghost, owner->GetRadius() * SCALE_PER_RADIUS);
    }
    // Both branches end here, after the link or the ghost has been given the model, so the
    // creation reference is dropped once.
    HandleRelease(model);
}

} // namespace

// --- Pending effect models ----------------------------------------------------------

PendingGhost *PendingGhostAlloc(CCharView *owner, const char16_t *fileName, u32 sequence, float life, u32 options) {
    // The empty braces zero the fields not set below, so tint, target, flags and point are off
    // unless the caller fills them in.
    PendingGhost *pending =
        new (s_module.pendingPool.PoolAlloc(sizeof(PendingGhost), "IAgentView::PendingGhost")) PendingGhost{};
    pending->owner = owner;
    pending->life = life;
    pending->fileName = fileName;
    pending->options = options;
    pending->sequence = sequence;
    return pending;
}

void PendingGhostStart(PendingGhost *pending) {
    // The id must be taken while the name is still valid, since a waiting record keeps nothing
    // else to find its file by.
    pending->fileId = ExtractArchiveFileId(pending->fileName);
    if (s_pendingObserver)
        s_pendingObserver(pending);
    // A name without an archive id cannot be waited for, so it is realized at once.
    if (pending->fileId && !ModelReady(pending->fileName, pending->fileId)) {
        // The name may be a local buffer of the caller, as in StartEffectModel, and is gone after
        // the return. AvPendingGhostUpdate rebuilds it from fileId.
        pending->fileName = nullptr;
        s_module.waiting.ListAddTail(pending);
        return;
    }
    Realize(pending);
    PendingFree(pending);
}

void AvPendingGhostUpdate() {
    for (PendingGhost *curr = s_module.waiting.Head(); curr;) {
        // Taken before the record can be freed, because PendingFree destroys its link.
        PendingGhost *next = s_module.waiting.Next(curr);
        if (!curr->fileId)
            AssertFail("curr->fileId", __FILE__, __LINE__);
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(curr->fileId, name);
        if (ModelReady(name, curr->fileId)) {
            // Points at this iteration's buffer, which is long enough because the record is
            // realized and freed before the buffer ends.
            curr->fileName = name;
            Realize(curr);
            PendingFree(curr);
        }
        curr = next;
    }
}

void PendingGhostDropForView(CCharView *view) {
    for (PendingGhost *curr = s_module.waiting.Head(); curr;) {
        PendingGhost *next = s_module.waiting.Next(curr);
        // The nonzero test keeps a view of agent 0, such as the mannequin, from matching every
        // record whose target is 0, meaning none.
        if (curr->owner == view || (view->m_agentId && curr->target == view->m_agentId))
            PendingFree(curr);
        curr = next;
    }
}

void PreloadSkillEffects(u32 skill) {
    const ConstSkill *row = ConstSkillGetData(skill);
    for (u32 i = 0; i < SKILL_PRELOADED_EFFECTS; ++i) {
        const u32 effect = row->effect[i];
        // Values outside the effect table are skipped before they can index it.
        if (effect >= CONST_EFFECTS)
            continue;
        const ConstEffect *data = ConstEffectGetData(effect);
        // The alternative file is used only when that content is on and the effect has one;
        // otherwise the normal file is loaded.
        const u32 file = MissionCliUseAltContent() && data->altFileId ? data->altFileId : data->fileId;
        if (!file)
            continue;
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(file, name);
        ModelPreload(name);
    }
}

void CCharView::StartEffectModel(u32 fileId, u32 target) {
    if (!fileId)
        return;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    StartEffectModelFile(name, target);
}

void CCharView::StartEffectModelFile(const char16_t *fileName, u32 target) {
    PendingGhost *pending = PendingGhostAlloc(this, fileName, 0, 0, PENDING_GHOST_LINK);
    pending->modelFlags = (m_viewFlags & CHAR_VIEW_FOCUS) ? PENDING_GHOST_MODEL_FOCUS : 0;
    pending->target = target;
    PendingGhostStart(pending);
}

// Each pair is used once: it leaves the table even if the item has no view at the moment.
void CCharView::RevealOwnedItems() {
    for (u32 i = 0; i < s_module.itemOwners.Count();) {
        const ItemOwner pair = s_module.itemOwners[i];
        if (pair.ownerAgent != m_agentId) {
            ++i;
            continue;
        }
        if (CAgentView *item = ManagerFindItemAgent(pair.itemAgent))
            static_cast<CItemView *>(item)->Reveal(true);
        // The last pair fills the gap and i stays put, so the moved pair is tested next. With
        // pairs A, B, C and a match at B, C moves to slot 1 and is looked at there.
        s_module.itemOwners[i] = Top(s_module.itemOwners);
        ArrayTruncate(s_module.itemOwners, s_module.itemOwners.Count() - 1);
    }
}

// --- The module ---------------------------------------------------------------------

CCharView *AvCreateMannequin() {
    // The action queue's module state starts cleared.
    CharActionShutdown();
    if (s_module.material)
        AssertFail("!s_material", __FILE__, __LINE__);
    // Made before the mannequin, because character views use these shared resources.
    s_module.material = CreateMaterial(FILE_HEALTH_BAR);
    s_module.modelPointer = CreatePointer();
    s_module.mannequin = new CCharView(0, AV_KIND_CHAR, 0, 1, 0);
    s_module.pointerPhase = 0;
    return s_module.mannequin;
}

// Must pair with an earlier AvCreateMannequin: the asserts fail if the material or pointer is
// absent.
void AvCharViewShutdown() {
    for (const Dancer &dancer : s_module.dancers)
        AvGhostDestroy(dancer.ghost);
    ArrayClear(s_module.dancers);
    if (!s_module.material)
        AssertFail("s_material", __FILE__, __LINE__);
    s_module.material = (HGrMaterial)HandleReleaseSafe(s_module.material);
    if (!s_module.modelPointer)
        AssertFail("s_modelPointer", __FILE__, __LINE__);
    s_module.modelPointer = (HGrModel)HandleReleaseSafe(s_module.modelPointer);
    // Comes before the action state and the pending pool are torn down, since the mannequin is a
    // view that can own queued actions and waiting effects.
    delete s_module.mannequin;
    s_module.mannequin = nullptr;
    CharActionShutdown();
    AvCharDataShutdown();
    ArrayClear(s_module.itemOwners);
    // Every view has gone with its waiting effects.
    s_module.pendingPool.PoolDestroy();
}

CAgentView *AvGetMannequin() {
    return s_module.mannequin;
}

// Valid only between AvCreateMannequin and AvCharViewShutdown; the pointer is not checked.
void FlushMannequin() {
    s_module.mannequin->FlushQueues();
}

// No reference is added for the caller.
HGrMaterial AvCharViewGetMaterial() {
    return s_module.material;
}

HGrModel AvCharViewGetPointerModel() {
    return s_module.modelPointer;
}

// Wrapping keeps the phase small, so float precision does not fade over a long session. From 6.0,
// a step of 0.05 s adds 0.4 and wraps 6.4 to about 0.117.
void AdvancePointerPhase(float seconds) {
    s_module.pointerPhase = std::fmod(s_module.pointerPhase + POINTER_PHASE_RATE * seconds, PHASE_WRAP);
}

float AvCharViewGetPointerPhase() {
    return s_module.pointerPhase;
}

void AvRegisterItemOwner(u32 itemAgent, u32 ownerAgent) {
    ArrayAdd(s_module.itemOwners, ItemOwner{itemAgent, ownerAgent});
}

// The table takes over the ghost, which RemoveDancer or the module stop destroys. A second dancer
// for the same agent asserts, so the old one must be removed first.
void AvAddDancer(u32 agent, AvGhost *ghost) {
    const u32 index = DancerFind(agent);
    if (index < s_module.dancers.Count() && s_module.dancers[index].agentId == agent)
        AssertFail("!dancer", __FILE__, __LINE__);
    ArrayInsert(s_module.dancers, index, Dancer{agent, ghost});
}

void RemoveDancer(u32 agent) {
    const u32 index = DancerFind(agent);
    if (index == s_module.dancers.Count() || s_module.dancers[index].agentId != agent)
        return;
    AvGhostDestroy(s_module.dancers[index].ghost);
    // The order has to survive the removal, or DancerFind would miss agents.
    ArrayRemoveOrdered(s_module.dancers, index);
}

void AvPendingGhostObserve(AvPendingGhostObserver observer) {
    s_pendingObserver = observer;
}

u32 AvPendingGhostCount() {
    u32 n = 0;
    for (PendingGhost *p = s_module.waiting.Head(); p; p = s_module.waiting.Next(p))
        ++n;
    return n;
}

u32 AvItemOwnerCount() {
    return s_module.itemOwners.Count();
}

void AvCharViewResetPointerPhase() {
    s_module.pointerPhase = 0;
}
