// Stand-in of the ghosts (see avghost_standin.h).
#include "vx/agentview/avghost_standin.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "engine/model/mdlpreload.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avview.h"

namespace IAgentView {

// Keeps a list of free-standing models that play a sequence at a point in the world and vanish
// when their time is up. The create functions build a ghost in Place, which takes a reference to
// the model, works out the life and appends the ghost to s_ghosts. AvGhostUpdateAll then runs down
// each life, moves the ghosts that follow an agent and adds their models to the draw list. It also
// deletes ghosts whose life is over, so a holder must not use a ghost pointer past that point.
struct Ghost {
    HModel model;
    u32 fileId;
    u32 agentId; // followed, 0 none
    u32 flags;
    float lifeLeft;
    MathVec3 position;
    CLink link;
};

} // namespace IAgentView

using IAgentView::Ghost;

namespace {

CListDecl<Ghost, &Ghost::link> s_ghosts;
// Kept equal to the length of s_ghosts: raised in Place, lowered in AvGhostDestroy and zeroed in
// AvGhostShutdown.
u32 s_count;

void Note(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char *format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    CallTraceNote(text);
}

u32 FileIdOf(HModel model) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS + 1] = {};
    ModelGetFileName(model, ARCHIVE_FILE_NAME_CHARS + 1, name);
    return ExtractArchiveFileId(name);
}

// The life of a ghost: its own, or with 0 the length of its sequence.
float LifeOf(HModel model, u32 sequenceId, float seconds) {
    // An infinite life passes through unchanged and never runs down in AvGhostUpdateAll, since
    // infinity less a step is still infinity.
    if (seconds != 0)
        return seconds;
    u32 count = 0, index = 0;
    ModelFindSequences(model, sequenceId, &count, &index);
    ModelSequenceInfo info = {};
    // With no match the first sequence's length is taken. If nothing fills info, the duration
    // stays 0 and the ghost goes at the next update.
    ModelGetSequenceInfo(model, count ? index : 0, &info);
    return info.duration;
}

Ghost *Place(HModel model, u32 sequenceId, float seconds, const MathVec3 &position, u32 flags) {
    Ghost *ghost = new Ghost;
    ghost->flags = flags;
    // The ghost holds a reference of its own, so the caller keeps, and must release, the one it
    // passed in.
    ghost->model = (HModel)HandleDuplicate(model);
    ghost->fileId = FileIdOf(model);
    ghost->agentId = 0;
    ghost->lifeLeft = LifeOf(model, sequenceId, seconds);
    ghost->position = position;
    ModelSetPositionOnly(ghost->model, position);
    ModelPlaySequenceById(ghost->model, sequenceId, 0);
    s_ghosts.ListAddTail(ghost);
    ++s_count;
    return ghost;
}

} // namespace

Ghost *AvGhostCreateFromModel(HModel model, u32 sequenceId, float durationSeconds, const MathVec3 &position,
                              u32 flags) {
    Ghost *ghost = Place(model, sequenceId, durationSeconds, position, flags);
    Note("AvGhostCreateFromModel %u %#x %g (%g %g %g) %#x", ghost->fileId, sequenceId, (double)durationSeconds,
         (double)position.x, (double)position.y, (double)position.z, flags);
    return ghost;
}

Ghost *AvGhostCreateAtAgent(HModel model, u32 sequenceId, float durationSeconds, u32 agentId, u32 flags) {
    MathVec3 position = {0, 0, 0};
    // An agent without a view leaves the ghost at the world's origin. The position is read once;
    // only AvGhostFollowAgent makes the ghost move along.
    if (CAgentView *view = ManagerFindAgent(agentId)) {
        position = view->m_position;
        // Up is towards smaller z: with z 100 and a height of 80 the ghost stands at z 60, the
        // middle of the body.
        if (flags & GHOST_FLAG_CENTER_ON_BODY)
            position.z -= view->GetHeight() / 2;
    }
    Ghost *ghost = Place(model, sequenceId, durationSeconds, position, flags);
    Note("AvGhostCreateAtAgent %u %#x %g %u (%g %g %g) %#x", ghost->fileId, sequenceId, (double)durationSeconds,
         agentId, (double)position.x, (double)position.y, (double)position.z, flags);
    return ghost;
}

Ghost *AvGhostCreateFromFile(const char16_t *modelFile, u32 sequenceId, float durationSeconds,
                             const MathVec3 &position, u32 flags) {
    if (!(flags & 0x2) && !ModelPreload(modelFile))
        return nullptr;
    HModel model = ModelCreateEx(modelFile, &position, (flags & 0x4) ? 10 : 2, nullptr);
    ModelSetRenderLayer(model, 2);
    Ghost *ghost = Place(model, sequenceId, durationSeconds, position, flags);
    // Place has taken its own reference, so the one from ModelCreateEx is dropped; otherwise the
    // model would outlive its ghost.
    HandleRelease(model);
    Note("AvGhostCreateFromFile %u %#x %g (%g %g %g) %#x", ghost->fileId, sequenceId, (double)durationSeconds,
         (double)position.x, (double)position.y, (double)position.z, flags);
    return ghost;
}

void AvGhostFollowAgent(Ghost *ghost, u32 agentId) {
    ghost->agentId = agentId;
    Note("AvGhostFollowAgent %u %u", ghost->fileId, agentId);
}

void AvGhostSetTarget(Ghost *ghost, u32 agentId) {
    Note("AvGhostSetTarget %u %u", ghost->fileId, agentId);
}

void AvGhostFaceAgent(Ghost *ghost, u32 agentId) {
    Note("AvGhostFaceAgent %u %u", ghost->fileId, agentId);
}

void AvGhostSetDirection(Ghost *ghost, float x, float y) {
    ModelSetPositionForward(ghost->model, ghost->position, {x, y, 0});
    Note("AvGhostSetDirection %u %g %g", ghost->fileId, (double)x, (double)y);
}

void AvGhostSetScale(Ghost *ghost, float scale) {
    // A scale of 0 leaves the model as it is, though the call is still noted.
    if (scale != 0)
        ModelSetScale(ghost->model, scale);
    Note("AvGhostSetScale %u %g", ghost->fileId, (double)scale);
}

void AvGhostSetTint(Ghost *ghost, u32 colorId) {
    Note("AvGhostSetTint %u %u", ghost->fileId, colorId);
}

void AvGhostPlaySequence(Ghost *ghost, u32 sequenceId) {
    ModelPlaySequenceById(ghost->model, sequenceId, 0);
    Note("AvGhostPlaySequence %u %#x", ghost->fileId, sequenceId);
}

Ghost *AvGhostFindWaterEffect(u32 agentId) {
    for (Ghost *ghost = s_ghosts.Head(); ghost; ghost = s_ghosts.Next(ghost)) {
        if ((ghost->flags & GHOST_FLAG_WATER_EFFECT) && ghost->agentId == agentId)
            return ghost;
    }
    return nullptr;
}

void AvGhostDestroyAfter(Ghost *ghost, float seconds) {
    ghost->flags &= ~GHOST_FLAG_WATER_EFFECT;
    ghost->lifeLeft = seconds;
    Note("AvGhostDestroyAfter %u %g", ghost->fileId, (double)seconds);
}

void AvGhostDestroy(Ghost *ghost) {
    // Noted first because the file id is read from the ghost, which is deleted below.
    Note("AvGhostDestroy %u", ghost->fileId);
    ghost->link.Unlink();
    HandleRelease(ghost->model);
    delete ghost;
    --s_count;
}

void AvGhostShutdown() {
    while (Ghost *ghost = s_ghosts.Head()) {
        ghost->link.Unlink();
        HandleRelease(ghost->model);
        delete ghost;
    }
    s_count = 0;
}

void AvGhostUpdateAll(float seconds, CArray<HGrModel> *drawList) {
    for (Ghost *ghost = s_ghosts.Head(); ghost;) {
        // Fetched before the ghost may be destroyed, since its link goes with it.
        Ghost *next = s_ghosts.Next(ghost);
        ghost->lifeLeft -= seconds;
        // The negated test also ends a life that is not a number. A life of 0.5 with steps of 0.25
        // ends on the second update, at exactly 0.
        if (!(ghost->lifeLeft > 0)) {
            AvGhostDestroy(ghost);
        } else {
            if (ghost->agentId) {
                // When the agent's view is gone the ghost stays at the last position it was given.
                if (CAgentView *view = ManagerFindAgent(ghost->agentId))
                    ghost->position = view->m_position;
                ModelSetPositionOnly(ghost->model, ghost->position);
            }
            // Only the models this ghost appended get their frustum set here, not those already in
            // the list.
            const u32 first = drawList->Count();
            ModelUpdate(ghost->model, seconds, drawList, 0);
            if (drawList->Count() > first)
                GrModelsSetFrustum(drawList->Count() - first, drawList->m_data + first);
        }
        ghost = next;
    }
}

u32 AvGhostStandinCount() {
    return s_count;
}

HModel AvGhostStandinModel(const Ghost *ghost) {
    return ghost->model;
}
