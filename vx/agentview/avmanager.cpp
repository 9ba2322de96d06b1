// The view manager (see avmanager.h).
#include "vx/agentview/avmanager.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapvis.h"
#include "engine/services/partition.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avitem.h"
#include "vx/agentview/avmannequin.h"
#include "vx/agentview/avselect.h"
#include "vx/agentview/avview.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"

namespace {

// Holds the table of agent views, indexed by agent id, and drives them through the frame.
// ManagerUpdate advances the views and refiles them in the spatial partition; ManagerDraw stamps
// those near the eye and collects their models into frameModels. ManagerPick relies on those
// stamps and models, so it works on what was last drawn. The same table serves the focus, the name
// masks and the target cycle, whose visited list remembers the views already offered. ManagerInit
// must come first: calls that go through M() assert without it, while lookups by id and the hide
// counter still work.
constexpr float FULL_TURN = 6.2831855f;
constexpr float HALF_TURN = 3.1415927f;
// The partition's tiles are this many terrain steps; its visibility level
// follows (tiles of 2^(level + 1) steps).
constexpr u32 PARTITION_TILE_STEPS = 8;
constexpr u32 PARTITION_VIS_LEVEL = 2;
// Views within this distance of the eye are candidates for drawing.
constexpr float PARTITION_NEAR_RADIUS = 5000.0f;
// Picking: the default least distance of a bound hit, and of a model hit.
constexpr float PICK_MIN_DISTANCE = 500.0f;
constexpr float PICK_MIN_MODEL_DISTANCE = 20.0f;
constexpr float PICK_FOCUS_FRACTION = 0.9f;
// A hovered view is kept with five times the slack used to gain the hover, so that the hover does
// not flicker at the edge.
constexpr float HOVER_KEEP_SLACK = 0.125f;
constexpr float HOVER_GAIN_SLACK = 0.025f;
// Target scores: radians of turn count this many units, and a score of 1.0
// from the filter this many.
constexpr float TARGET_ANGLE_WEIGHT = 3.1830988f;
constexpr float TARGET_BONUS_WEIGHT = 750.0f;

// Created by ManagerInit and deleted by ManagerShutdown. The manager owns the views added to it:
// ManagerRemoveAgent deletes them.
struct Manager {
    CArray<CAgentView *> table;
    CList<CAgentView> charList{&CAgentView::m_listLink};
    // Both lists use m_listLink, so a view can be in only one of them; ManagerAddAgent chooses by
    // its kind.
    CList<CAgentView> otherList{&CAgentView::m_listLink};
    // Filled by ManagerPick with views that carry AV_FLAG_HOVER. A removed view must leave it, or
    // the next pick would read a deleted view.
    CArray<CAgentView *> hoverList;
    CArray<HModel> releaseList;
    // Holds a reference to each model from the end of one ManagerDraw to the next. The views'
    // m_modelFirst and m_modelCount index this array.
    CArray<HGrModel> frameModels;
    CPartition partition;
    CArray<CAgentView *> reusableAgentArray;
    MathVec3 focusPoint = {0, 0, 0};
    u32 focusAgent = 0;
    u32 focusMarker = 0;
    u32 nameMask = 0;
    u32 nearNameMask = 0;
    u32 refCountAlert = 0;
    u32 mode = 0;
    u32 skillNumberPref = 0;
    struct {
        CAgentView *current = nullptr;
        u32 mask = 0;
        float x = 0, y = 0, angle = 0;
        // Kept in the order of the cycle. A linked m_selectLink marks a view as already visited,
        // and the current target is linked too.
        CList<CAgentView> visited{&CAgentView::m_selectLink};
    } target;
};

Manager *s_manager;
// The hide counter: views are shown while it is at least 0. It outlives the
// manager, so that a hide requested before a map exists (the loading screen,
// start-up) is balanced by its show after the views have started.
i32 s_shown;

Manager &M() {
    if (!s_manager)
        AssertFail("s_manager", __FILE__, __LINE__);
    return *s_manager;
}

float Wrap2Pi(float angle) {
    // fmod keeps the sign of its input, so a negative rest is moved up by a turn: -1 becomes about
    // 5.283.
    angle = std::fmod(angle, FULL_TURN);
    return angle < 0 ? angle + FULL_TURN : angle;
}

// Whether the view was collected by the last partition query of the
// drawing pass.
bool Collected(const Manager &m, const CAgentView *view) {
    // A view drawn under either of the two visibility bits counts, so both stamps are compared
    // with the same number.
    return view->m_partitionEntry.m_queryStamp == m.partition.m_queryStamp ||
           view->m_partitionEntry.m_queryStamp2 == m.partition.m_queryStamp;
}

void ApplyMask(CAgentView *view, u32 mask, u32 bit) {
    float score;
    view->SetFlag(bit, mask != 0 && view->MatchFlags(mask, &score) != 0);
}

void RefreshMasksOf(u32 agentId) {
    if (CAgentView *view = ManagerFindAgent(agentId))
        ManagerRefreshMasks(view);
}

// --- Target cycle -----------------------------------------------------------------

// Compares the filter with the stored one (a new filter restarts the cycle)
// and takes the centre from the focus view; false without one.
bool TargetBegin(Manager &m, u32 mask) {
    if (mask != m.target.mask) {
        m.target.current = nullptr;
        m.target.visited.ListUnlinkAll();
        m.target.mask = mask;
    }
    CAgentView *focus = ManagerFindAgent(ManagerGetFocusAgent());
    if (!focus)
        return false;
    // The centre is taken anew on each call, so scores follow the focus as it moves and turns;
    // none are stored in the views.
    m.target.x = focus->m_position.x;
    m.target.y = focus->m_position.y;
    m.target.angle = Wrap2Pi(focus->m_facingAngle);
    return true;
}

// The view's score from the centre; false when it does not qualify.
bool TargetScore(const Manager &m, CAgentView *view, float *score) {
    float bonus;
    if (!view->MatchFlags(m.target.mask, &bonus))
        return false;
    const float dx = view->m_position.x - m.target.x, dy = view->m_position.y - m.target.y;
    const float a = Wrap2Pi(std::atan2(dy, dx));
    float diff = Wrap2Pi(m.target.angle - a);
    // The turn is folded to at most half a circle. Facing 0 with the view at (0, 100), a is a
    // quarter turn and diff first comes out as three quarters, folded to 1.571. That costs 5
    // units, which with the distance of 100 and no bonus scores 105; a view straight behind costs
    // 10.
    if (diff > HALF_TURN)
        diff = FULL_TURN - diff;
    *score = diff * TARGET_ANGLE_WEIGHT + std::sqrt(dx * dx + dy * dy) + bonus * TARGET_BONUS_WEIGHT;
    return *score <= AV_TARGET_SCORE_LIMIT;
}

bool Qualifies(const Manager &m, CAgentView *view) {
    float score;
    return TargetScore(m, view, &score);
}

CAgentView *SetCurrent(Manager &m, CAgentView *view) {
    m.target.current = view;
    return view;
}

void MoveToTail(Manager &m, CAgentView *view) {
    view->m_selectLink.Unlink();
    m.target.visited.ListAddTail(view);
}

void MoveToHead(Manager &m, CAgentView *view) {
    view->m_selectLink.Unlink();
    m.target.visited.ListAddHead(view);
}

// Walks the visited list from `from` (exclusive) forward or backward; the
// first view that still qualifies is returned, those passed that do not are
// unlinked.
CAgentView *WalkVisited(Manager &m, CAgentView *from, bool forward) {
    CList<CAgentView> &list = m.target.visited;
    // With no starting view the walk begins at the head or the tail, which lets a cycle wrap
    // round.
    CAgentView *view = from ? (forward ? list.Next(from) : list.Prev(from)) : (forward ? list.Head() : list.Tail());
    while (view) {
        // Taken before the view may be unlinked, which would lose its neighbours. An unlinked view
        // counts as unvisited, so the table searches can offer it again once it qualifies.
        CAgentView *next = forward ? list.Next(view) : list.Prev(view);
        if (Qualifies(m, view))
            return view;
        list.ListUnlink(view);
        view = next;
    }
    return nullptr;
}

// The view's place on the screen; false when it is behind the camera or
// outside the screen.
bool ScreenPoint(const CAgentView *view, float *sx, float *depth, bool clip) {
    MathVec3 p = view->m_position;
    GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &p);
    GrTransformPoints(GR_TRANSFORM_PROJECTION, false, 1, &p);
    *depth = p.z;
    // Guards the division. sx is then left unset, so callers must read it only after a true
    // result.
    if (p.z == 0)
        return false;
    *sx = p.x / p.z;
    const float sy = p.y / p.z;
    // Without clipping only the side of the camera matters: TargetSide asks this way for the
    // current target, which may lie off the screen.
    if (!clip)
        return p.z >= 0;
    return p.z > 0 && *sx >= -1 && *sx <= 1 && sy >= -1 && sy <= 1;
}

CAgentView *TargetSide(float s, u32 mask) {
    Manager &m = M();
    if (!TargetBegin(m, mask))
        return nullptr;
    // The reference is the current target's place across the screen; with no target, or one behind
    // the camera, it is the centre.
    float r = 0;
    if (m.target.current) {
        float sx, depth;
        if (ScreenPoint(m.target.current, &sx, &depth, false))
            r = sx;
    }
    CAgentView *forward = nullptr, *wrap = nullptr;
    // Both limits start at 1, the edge of the screen in the direction s, so a view on the screen
    // can always pass the first comparison.
    float bestForward = 1.0f, bestWrap = 1.0f;
    for (CAgentView *view : m.table) {
        if (!view || view == m.target.current || !Qualifies(m, view))
            continue;
        float sx, depth;
        if (!ScreenPoint(view, &sx, &depth, true))
            continue;
        // Multiplying by s mirrors the screen, so one comparison serves both directions. Going
        // right from 0.2, views at 0.5 and 0.8 give 0.5. With none beyond 0.2 the smallest s * sx
        // wins, a view at -0.6 for example, so the cycle wraps to the far side.
        if (s * (sx - r) > 0) {
            if (s * sx <= bestForward) {
                bestForward = s * sx;
                forward = view;
            }
        } else if (s * sx <= bestWrap) {
            bestWrap = s * sx;
            wrap = view;
        }
    }
    CAgentView *taken = forward ? forward : wrap;
    if (!taken)
        return m.target.current;
    MoveToTail(m, taken);
    return SetCurrent(m, taken);
}

void TargetRemove(Manager &m, CAgentView *view) {
    if (!view->m_selectLink.IsLinked())
        AssertFail("agent->m_selectLink.IsLinked()", __FILE__, __LINE__);
    // The successor is chosen while this view is still linked, since the walk starts from its
    // neighbours. Later entries are tried first, then earlier ones; without a focus view the
    // target is cleared.
    if (m.target.current == view) {
        const bool centred = TargetBegin(m, m.target.mask);
        CAgentView *next = centred ? WalkVisited(m, view, true) : nullptr;
        if (!next && centred)
            next = WalkVisited(m, view, false);
        m.target.current = next;
    }
    view->m_selectLink.Unlink();
}

} // namespace

// --- Table and lifecycle ------------------------------------------------------------

void ManagerInit() {
    if (s_manager)
        AssertFail("!s_manager", __FILE__, __LINE__);
    s_manager = new Manager;
    Manager &m = *s_manager;
    MathRect rect;
    MapGetRect(&rect);
    // The partition finds a view's entry through this offset, so it must be set before a view is
    // filed.
    m.partition.m_entryOffset = (u32)MemberOffset(&CAgentView::m_partitionEntry);
    // A map too wide for 255 tiles of the usual size gets larger tiles
    // rather than overflowing the partition's byte coordinates.
    u32 steps = PARTITION_TILE_STEPS;
    // Stops at 32 steps whatever the size of the map, as the level below is worked out for 8, 16
    // and 32 only.
    while (steps < 32 && std::fmax(rect.x1 - rect.x0, rect.y1 - rect.y0) / ((float)steps * MAP_TILE_SIZE) >= 255.0f)
        steps *= 2;
    if (steps != PARTITION_TILE_STEPS)
        LogMsg(2, "ManagerInit: map of %g x %g units; view tiles of %u steps", rect.x1 - rect.x0, rect.y1 - rect.y0,
               steps);
    // Keeps tiles and visibility level in step: 8 steps give level 2, 16 give 3 and 32 give 4, so
    // that 2^(level + 1) is again the number of steps.
    m.partition.m_visMipShift = PARTITION_VIS_LEVEL + (steps == 16) + 2 * (steps == 32);
    m.partition.Create(rect, steps);
    m.partition.m_viewRange = (u32)std::ceil(PARTITION_NEAR_RADIUS * m.partition.m_tileScale);
}

void ManagerShutdown() {
    Manager &m = M();
    // The count is read anew on each turn, because ManagerRemoveAgent trims the table as the last
    // views go.
    for (u32 i = 0; i < m.table.Count(); ++i) {
        if (m.table[i])
            ManagerRemoveAgent(m.table[i]);
    }
    for (HModel model : m.releaseList)
        HandleRelease(model);
    for (HGrModel model : m.frameModels)
        HandleRelease(model);
    PartitionClear(&m.partition);
    delete s_manager;
    s_manager = nullptr;
}

void ManagerAddAgent(CAgentView *view) {
    Manager &m = M();
    const u32 id = view->m_agentId;
    if (id >= m.table.Count()) {
        const u32 old = m.table.Count();
        ArraySetCount(m.table, id + 1);
        // The ids between the old end and the new one have no view yet, and lookups depend on
        // their slots being null.
        for (u32 i = old; i <= id; ++i)
            m.table[i] = nullptr;
    }
    m.table[id] = view;
    if (view->m_kindMask == AV_KIND_CHAR)
        m.charList.ListAddTail(view);
    else
        m.otherList.ListAddTail(view);
    m.partition.UpdateCircle(view, {view->m_position.x, view->m_position.y}, view->GetRadius());
    float score;
    if (m.nameMask && view->MatchFlags(m.nameMask, &score))
        view->SetFlag(AV_FLAG_NAME_MASK, true);
    if (m.nearNameMask && view->MatchFlags(m.nearNameMask, &score))
        view->SetFlag(AV_FLAG_NEAR_NAME_MASK, true);
}

void ManagerRemoveAgent(CAgentView *view) {
    Manager &m = M();
    // Comes first, because choosing a new target needs this view still linked and, when it is the
    // focus itself, still in the table.
    if (view->m_selectLink.IsLinked())
        TargetRemove(m, view);
    if (view->m_flags & AV_FLAG_HOVER) {
        for (u32 i = 0; i < m.hoverList.Count(); ++i) {
            if (m.hoverList[i] == view) {
                m.hoverList[i] = m.hoverList[m.hoverList.Count() - 1];
                ArraySetCount(m.hoverList, m.hoverList.Count() - 1);
                break;
            }
        }
    }
    AvSelectOnViewRemoved(view->m_agentId, view->m_kindMask == AV_KIND_CHAR);
    view->FlushQueues();
    view->m_listLink.Unlink();
    const u32 id = view->m_agentId;
    // The slot is cleared only if it still holds this view, so a newer view with the same id
    // stays.
    if (id < m.table.Count() && m.table[id] == view) {
        m.table[id] = nullptr;
        u32 count = m.table.Count();
        // Empty slots at the end are cut off: with views at 2 and 5, removing 5 leaves a count of
        // 3.
        while (count && !m.table[count - 1])
            --count;
        ArraySetCount(m.table, count);
    }
    // The partition keeps pointers to its objects, so the view must be out of it before it is
    // deleted.
    m.partition.Remove(view);
    delete view;
}

CAgentView *ManagerFindAgent(u32 agentId) {
    // Also answers before ManagerInit and for ids past the end of the table; both give null, like
    // an empty slot.
    if (!s_manager || agentId >= s_manager->table.Count())
        return nullptr;
    return s_manager->table[agentId];
}

CCharView *ManagerFindCharAgent(u32 agentId) {
    CAgentView *view = ManagerFindAgent(agentId);
    return view && view->m_kindMask == AV_KIND_CHAR ? static_cast<CCharView *>(view) : nullptr;
}

CAgentView *ManagerFindGadgetAgent(u32 agentId) {
    CAgentView *view = ManagerFindAgent(agentId);
    return view && view->m_kindMask == AV_KIND_GADGET ? view : nullptr;
}

CAgentView *ManagerFindItemAgent(u32 agentId) {
    CAgentView *view = ManagerFindAgent(agentId);
    return view && view->m_kindMask == AV_KIND_ITEM ? view : nullptr;
}

u32 ManagerGetTableCount() {
    return s_manager ? s_manager->table.Count() : 0;
}

void ManagerUpdate(float seconds) {
    Manager &m = M();
    // Models queued since the last update were kept alive through the frame in between, and are
    // let go here.
    if (m.releaseList.Count()) {
        for (HModel model : m.releaseList)
            HandleRelease(model);
        ArraySetCount(m.releaseList, 0);
    }
    AvCharDataUpdateAll(seconds);
    if (ActionSequenceCongested()) {
        LogMsg(2, "Sequence queue congestion");
        if (AvGetMannequin())
            FlushMannequin();
        for (u32 i = 0; i < m.table.Count(); ++i) {
            if (m.table[i] && m.table[i]->m_kindMask == AV_KIND_CHAR)
                m.table[i]->FlushQueues();
        }
    }
    for (u32 i = 0; i < m.table.Count(); ++i) {
        CAgentView *view = m.table[i];
        if (!view)
            continue;
        view->Update(seconds);
        // Refiled with its new place and radius on each update, since ManagerDraw and
        // ManagerEnumAgentsInRect find views through the partition.
        m.partition.UpdateCircle(view, {view->m_position.x, view->m_position.y}, view->GetRadius());
    }
}

void ManagerDraw(float seconds, CArray<HGrModel> *drawList) {
    Manager &m = M();
    AdvancePointerPhase(seconds);
    for (HGrModel model : m.frameModels)
        HandleRelease(model);
    ArraySetCount(m.frameModels, 0);

    // The views near the eye in the visible tiles get this pass's stamp.
    CPartition &partition = m.partition;
    const MathVec3 &eye = AvGetEye();
    const u32 *window0 = MapVisGetLevel(MAP_VIS_REFLECT, partition.m_visMipShift, nullptr);
    const u32 *window1 = MapVisGetLevel(MAP_VIS_NORMAL, partition.m_visMipShift, nullptr);
    partition.QueryNear({eye.x, eye.y}, window0, window1);
    // A new number on each pass outdates the older stamps at once, with no need to clear them.
    const u32 stamp = ++partition.m_queryStamp;
    for (IPartition::Cell *cell : partition.m_results) {
        for (IPartition::Tag *tag = cell->m_tags.Head(); tag; tag = cell->m_tags.Next(tag)) {
            IPartition::Entry *entry = partition.EntryOf(tag->m_object);
            if (cell->m_visFlags & 1)
                entry->m_queryStamp = stamp;
            if (cell->m_visFlags & 2)
                entry->m_queryStamp2 = stamp;
        }
    }

    auto collect = [&](CList<CAgentView> &list) {
        for (CAgentView *view = list.Head(); view; view = list.Next(view)) {
            const u32 n = m.frameModels.Count();
            if (view->AnimateAndCollect(!Collected(m, view), seconds, &m.frameModels)) {
                // The models a view adds lie together, so a start and a count name them: growing
                // from 10 to 13 models gives first 10 and count 3. ManagerPick walks this run.
                view->m_modelCount = (u16)(m.frameModels.Count() - n);
                view->m_modelFirst = (u16)n;
            } else {
                view->m_modelCount = 0;
                view->m_modelFirst = 0;
            }
        }
    };
    if (!m.charList.IsEmpty()) {
        const u32 first = m.frameModels.Count();
        // The transforms are saved around the characters and the render target is set back after
        // them, so that the other views are collected in the state the pass began with. The pops
        // mirror the pushes.
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformPush(GR_TRANSFORM_WORLD);
        collect(m.charList);
        GrDeviceSetRenderTarget(nullptr, nullptr, true);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        if (m.frameModels.Count() > first)
            GrModelsSetFrustum(m.frameModels.Count() - first, m.frameModels.m_data + first);
    }
    collect(m.otherList);
    AvMannequinCollect(eye, seconds, &m.frameModels);
    // The frame model array holds a reference to each model until the next
    // pass, so that the models drawn stay alive while the frame uses them.
    for (HGrModel &model : m.frameModels) {
        // The array keeps the duplicated reference; the draw list gets the same handle with no
        // further reference taken for it here.
        model = (HGrModel)HandleDuplicate(model);
        ArrayAdd(*drawList, model);
    }
}

void ManagerReleaseModelLater(HModel model) {
    ArrayAdd(M().releaseList, model);
}

const CArray<HGrModel> &ManagerGetFrameModels() {
    return M().frameModels;
}

// --- Queries ---------------------------------------------------------------------

void ManagerEnumAgents(u32 mask, CArray<u32> *ids) {
    Manager &m = M();
    for (CAgentView *view : m.table) {
        float score;
        if (view && view->MatchFlags(mask, &score))
            ArrayAdd(*ids, view->m_agentId);
    }
}

void ManagerEnumAgentsInRect(const MathRect &rect, u32 mask, CArray<u32> *ids) {
    Manager &m = M();
    // The array is shared between calls, so a MatchFlags that came back into this function would
    // mix two results; the check catches that.
    if (m.reusableAgentArray.Count())
        AssertFail("!s_reusableAgentArray.Count()", __FILE__, __LINE__);
    // Whole tiles are collected, with no test against the rectangle itself here, so views just
    // outside it can be listed.
    m.partition.QueryRect(m.partition.GetTileRange(rect));
    m.partition.CollectObjects(&m.reusableAgentArray);
    for (CAgentView *view : m.reusableAgentArray) {
        float score;
        if (view->MatchFlags(mask, &score))
            ArrayAdd(*ids, view->m_agentId);
    }
    ArraySetCount(m.reusableAgentArray, 0);
}

CAgentView *ManagerPick(u32 mask, const float screenPoint[2]) {
    Manager &m = M();
    // Before the mouse has come over the window its point is unknown
    // (infinite): there is no ray, so nothing is under it.
    if (!std::isfinite(screenPoint[0]) || !std::isfinite(screenPoint[1]))
        return nullptr;
    MathVec3 nearPoint, farPoint;
    GrTransformScreenToWorld(&nearPoint, screenPoint[0], screenPoint[1], false);
    GrTransformScreenToWorld(&farPoint, screenPoint[0], screenPoint[1], true);
    const MathVec3 origin = nearPoint;
    MathVec3 direction;
    MathNormalize(&direction, {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z});
    // The ray is cut at the terrain, so that views behind the ground are not picked, and at
    // AV_PICK_LENGTH at most.
    float length = AV_PICK_LENGTH;
    MapIntersectTerrain(origin, direction, &length);
    length = MathMin(length, AV_PICK_LENGTH);

    float minimum = PICK_MIN_DISTANCE;
    if (CAgentView *focus = ManagerFindAgent(ManagerGetFocusAgent())) {
        const MathVec3 d = {focus->m_position.x - origin.x, focus->m_position.y - origin.y,
                            focus->m_position.z - origin.z};
        // Bound hits within nine tenths of the way to the focus are refused, which keeps things
        // close to the eye from catching the pointer. With the focus 1000 away, a hit at 850 does
        // not count and one at 950 does.
        minimum = PICK_FOCUS_FRACTION * std::sqrt(MathVec3LengthSq(d));
    }

    const bool shown = ManagerViewsShown();
    // This loop takes the flag from views that lost the hover; the table loop below refills the
    // emptied list.
    for (CAgentView *view : m.hoverList) {
        float score;
        const bool keep = Collected(m, view) && view->MatchFlags(mask, &score) && shown &&
                          view->RayNearCylinder(origin, direction, length, HOVER_KEEP_SLACK);
        if (!keep)
            view->SetFlag(AV_FLAG_HOVER, false);
    }
    ArraySetCount(m.hoverList, 0);

    CAgentView *boundCandidate = nullptr, *modelCandidate = nullptr;
    float bestBound = length, bestModel = length;
    for (u32 i = 0; i < m.table.Count(); ++i) {
        CAgentView *view = m.table[i];
        float score;
        if (!view || !Collected(m, view) || !view->MatchFlags(mask, &score))
            continue;
        if (shown && !(m.mode & AV_MODE_NO_HOVER)) {
            if (view->m_flags & AV_FLAG_HOVER) {
                ArrayAdd(m.hoverList, view);
            } else if (view->RayNearCylinder(origin, direction, length, HOVER_GAIN_SLACK)) {
                ArrayAdd(m.hoverList, view);
                view->SetFlag(AV_FLAG_HOVER, true);
            }
        }
        float d = bestBound;
        if (view->HitTest(origin, direction, &d)) {
            // The filter's score acts as extra distance, so of two views hit at the same depth the
            // one with the lower score wins. On a tie the higher agent id wins.
            const float b = MathMin(score * AV_PICK_SCORE_DISTANCE + d, length);
            if (b > minimum && b <= bestBound) {
                boundCandidate = view;
                bestBound = b;
            }
        }
        // A bound hit beats every model hit, so models are not tested once there is one, and a
        // model hit found earlier is dropped at the return.
        if (boundCandidate)
            continue;
        for (u32 k = view->m_modelFirst; k < (u32)view->m_modelFirst + view->m_modelCount; ++k) {
            if (k >= m.frameModels.Count())
                break;
            float dm = bestModel;
            if (!view->RayHitsModel(m.frameModels[k], origin, direction, &dm))
                continue;
            const float b = MathMin(score * AV_PICK_SCORE_DISTANCE + dm, length);
            if (b > PICK_MIN_MODEL_DISTANCE && b <= bestModel) {
                modelCandidate = view;
                bestModel = b;
            }
        }
    }
    return boundCandidate ? boundCandidate : modelCandidate;
}

// --- Focus -----------------------------------------------------------------------

u32 ManagerGetFocusAgent() {
    if (!s_manager)
        return 0;
    // The stored id is kept while its view is missing and 0 is returned meanwhile, so the focus
    // comes back by itself when the view is created.
    const u32 agent = s_manager->focusAgent;
    return agent < s_manager->table.Count() && s_manager->table[agent] ? agent : 0;
}

void AvSetFocusAgent(u32 agentId) {
    Manager &m = M();
    const u32 old = m.focusAgent;
    if (CCharView *view = ManagerFindCharAgent(old))
        view->SetFocus(false);
    if (CCharView *view = ManagerFindCharAgent(agentId))
        view->SetFocus(true);
    // Set before the masks and tags are refreshed, because the item view's MatchFlags and
    // RefreshOwnerTag ask ManagerGetFocusAgent.
    m.focusAgent = agentId;
    m.focusMarker = 0;
    if (agentId && agentId == CharCliPlayerGetAgent(MissionCliGetPlayerId()))
        m.mode &= ~AV_MODE_FOREIGN_FOCUS;
    else
        m.mode |= AV_MODE_FOREIGN_FOCUS;
    RefreshMasksOf(old);
    RefreshMasksOf(agentId);
    AvItemFocusChanged();
}

bool ManagerSetFocusMarker(u32 markerId) {
    Manager &m = M();
    CharMapMarkerInfo marker;
    // Looked up before anything changes, so an unknown marker leaves the focus as it was.
    if (!CharCliGetMapMarker(markerId, &marker)) {
        LogMsg(2, "ManagerSetFocusMarker (marker %u): No such marker", markerId);
        return false;
    }
    const u32 old = m.focusAgent;
    if (CCharView *view = ManagerFindCharAgent(old))
        view->SetFocus(false);
    m.mode |= AV_MODE_FOREIGN_FOCUS;
    m.focusAgent = 0;
    m.focusMarker = markerId;
    const MapPoint point = {marker.position.x, marker.position.y, marker.position.plane, 0};
    m.focusPoint = {marker.position.x, marker.position.y, MapGetAltitude(point, 1.0f)};
    RefreshMasksOf(old);
    AvItemFocusChanged();
    return true;
}

void ManagerSetFocusPoint(const MathVec3 &point) {
    M().focusPoint = point;
}

const MathVec3 &ManagerGetFocusPoint() {
    return M().focusPoint;
}

u32 ManagerGetFocusMarker() {
    return M().focusMarker;
}

bool ManagerFocusIsForeign() {
    return MissionCliIsObserver() || (M().mode & AV_MODE_FOREIGN_FOCUS);
}

// --- Masks, modes and counters -----------------------------------------------------

void ManagerSetNameMask(u32 mask) {
    Manager &m = M();
    if (mask == m.nameMask)
        return;
    for (CAgentView *view : m.table) {
        if (view)
            ApplyMask(view, mask, AV_FLAG_NAME_MASK);
    }
    m.nameMask = mask;
}

void ManagerSetNearNameMask(u32 mask) {
    Manager &m = M();
    if (mask == m.nearNameMask)
        return;
    for (CAgentView *view : m.table) {
        if (view)
            ApplyMask(view, mask, AV_FLAG_NEAR_NAME_MASK);
    }
    m.nearNameMask = mask;
}

void ManagerRefreshMasks(CAgentView *view) {
    ApplyMask(view, M().nameMask, AV_FLAG_NAME_MASK);
    ApplyMask(view, M().nearNameMask, AV_FLAG_NEAR_NAME_MASK);
}

void ManagerSetMode(u32 bits) {
    M().mode |= bits;
}

void ManagerClearMode(u32 bits) {
    M().mode &= ~bits;
}

u32 ManagerTestMode(u32 bits) {
    return s_manager ? s_manager->mode & bits : 0;
}

void ManagerAlertAdd() {
    ++M().refCountAlert;
}

void ManagerAlertRemove() {
    // Each removal must pair with an earlier ManagerAlertAdd; one too many would wrap the unsigned
    // counter and leave the alert on.
    if (!M().refCountAlert)
        AssertFail("s_refCountAlert", __FILE__, __LINE__);
    --M().refCountAlert;
}

bool ManagerIsAlert() {
    return M().refCountAlert != 0;
}

void ManagerHideViews() {
    // Hides nest, and only the step from 0 to -1 touches the views. Two hides take the counter to
    // -2, and only the second show, from -1 to 0, brings the views back.
    if (s_shown) {
        --s_shown;
        return;
    }
    // The selection lets go of its targets while the views are still shown.
    if (s_manager) {
        AvSelectSuspend(true);
        for (CAgentView *view : s_manager->table) {
            if (view)
                view->SetFlag(AV_FLAG_DECOR_HIDDEN, true);
        }
    }
    s_shown = -1;
}

void ManagerShowViews() {
    if (++s_shown != 0 || !s_manager)
        return;
    for (CAgentView *view : s_manager->table) {
        if (view)
            view->SetFlag(AV_FLAG_DECOR_HIDDEN, false);
    }
    // The selection resumes last, when the views are shown again, which reverses the order of
    // hiding.
    AvSelectSuspend(false);
}

bool ManagerViewsShown() {
    return s_shown >= 0;
}

i32 ManagerGetHideCounter() {
    return s_shown;
}

void ManagerResetHideCounter() {
    // Only the number is set; the views' flags and the selection are not touched.
    s_shown = 0;
}

void ManagerSetSkillNumberPref(u32 value) {
    M().skillNumberPref = value;
}

u32 ManagerGetSkillNumberPref() {
    return s_manager ? s_manager->skillNumberPref : 0;
}

// --- Target cycle ------------------------------------------------------------------

CAgentView *ManagerTargetNearest(u32 mask) {
    Manager &m = M();
    ManagerTargetReset();
    m.target.mask = mask;
    if (!TargetBegin(m, mask))
        return nullptr;
    CAgentView *best = nullptr;
    float bestScore = 0;
    for (CAgentView *view : m.table) {
        float score;
        if (view && TargetScore(m, view, &score) && (!best || score < bestScore)) {
            best = view;
            bestScore = score;
        }
    }
    if (best)
        MoveToTail(m, best);
    return SetCurrent(m, best);
}

CAgentView *ManagerTargetNext(u32 mask) {
    Manager &m = M();
    if (!TargetBegin(m, mask))
        return nullptr;
    CAgentView *const current = m.target.current;
    if (current) {
        // Going forward first retraces the views that ManagerTargetPrevious stepped back over; a
        // new one is searched for only at the end of the list.
        if (CAgentView *next = WalkVisited(m, current, true))
            return SetCurrent(m, next);
    }
    CAgentView *best = nullptr;
    float bestScore = 0;
    for (CAgentView *view : m.table) {
        float score;
        // Takes the unvisited view with the lowest score. Linked views are left out, so the cycle
        // offers the others before it repeats one.
        if (view && !view->m_selectLink.IsLinked() && TargetScore(m, view, &score) && (!best || score <= bestScore)) {
            best = view;
            bestScore = score;
        }
    }
    // No unvisited view qualifies, so the cycle starts again from the oldest visit. Moving that
    // view to the tail below keeps the list in cycle order.
    if (!best && current)
        best = WalkVisited(m, nullptr, true);
    if (best)
        MoveToTail(m, best);
    return SetCurrent(m, best);
}

CAgentView *ManagerTargetPrevious(u32 mask) {
    Manager &m = M();
    if (!TargetBegin(m, mask))
        return nullptr;
    CAgentView *const current = m.target.current;
    if (current) {
        if (CAgentView *previous = WalkVisited(m, current, false))
            return SetCurrent(m, previous);
    }
    CAgentView *best = nullptr;
    float bestScore = 0;
    for (CAgentView *view : m.table) {
        float score;
        // The mirror of ManagerTargetNext: the unvisited view with the highest score is taken, so
        // going back starts at the far end.
        if (view && !view->m_selectLink.IsLinked() && TargetScore(m, view, &score) && score >= bestScore) {
            best = view;
            bestScore = score;
        }
    }
    if (!best && current)
        best = WalkVisited(m, nullptr, false);
    // Put at the head, in front of the target just left, so that ManagerTargetNext leads back to
    // that one.
    if (best)
        MoveToHead(m, best);
    return SetCurrent(m, best);
}

CAgentView *ManagerTargetRight(u32 mask) {
    return TargetSide(1.0f, mask);
}

CAgentView *ManagerTargetLeft(u32 mask) {
    return TargetSide(-1.0f, mask);
}

void ManagerTargetReset() {
    Manager &m = M();
    m.target.current = nullptr;
    m.target.mask = 0;
    m.target.visited.ListUnlinkAll();
}
