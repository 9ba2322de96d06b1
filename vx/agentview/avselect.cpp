// Target selection and target markers (see avselect.h).
#include "vx/agentview/avselect.h"

#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "engine/gr/grtex.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avghost.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avutil.h"
#include "vx/agentview/avview.h"
#include "vx/char/cli/chclicontext.h"

namespace {

// Holds the manual target, the automatic target and the highlighted agent as agent ids, 0 meaning
// none, and keeps the marks on their views in step. AvSelectUpdate picks an automatic target every
// second frame, and each change of either target goes through AvSelectSetTargets, which moves the
// ring and the secondary mark, stores the ids and broadcasts the change. The view hooks and
// AvSelectSuspend drop targets whose views go and bring them back later. AvSelectInit must load
// the textures before AvSelectCreateMarker is called.
constexpr u32 FILE_SELECT = 9089;
constexpr u32 FILE_SELECT_DASHED = 9091;
constexpr u32 FILE_TARGET_CURSOR = 9097;
constexpr u32 TEXTURE_FLAGS = 0x20;

// The automatic pick runs every second frame.
constexpr u32 PICK_EVERY_FRAMES = 2;
// A new automatic target is favoured for this long, by up to a tenth.
constexpr float STICK_SECONDS = 0.2f;
// One plus this is 1.1 as a float holds it, the largest favour factor of the scored pick.
constexpr double STICK_FAVOUR = 0.10000002384185791;

// Living hostile characters (allegiance 3).
constexpr u32 MASK_SCORED = 0x1F808;
// Living characters of allegiance 6, gadgets and items.
constexpr u32 MASK_NEAREST = 0x301FE80;
constexpr u32 ALLEGIANCE_HOSTILE = 3;
// Candidates of the scored pick lie within 1,250 units of the focus point;
// nearness counts within 168 units, the cone's reach within 12,500.
constexpr float SCORED_RANGE_SQ = 1562500.0f;
constexpr float NEAR_RANGE = 168.0f;
constexpr float FAR_RANGE = 12499.997f;
// Candidates more than 60 degrees off the view direction are outside the
// cone.
constexpr float CONE_COS = 0.5f;
// The nearest interactable thing lies within 200 units.
constexpr float NEAREST_RANGE_SQ = 40000.0f;
// Characters of classes with this flag are never selected again by
// themselves.
constexpr u32 SELECT_CLASS_NEVER = 0x10000;

// Marker arts.
constexpr float DASHED_SPIN = 0.7853982f; // radians a second
constexpr float PULSE_DEPTH = 0.25f;
constexpr float PULSE_FREQUENCY = 1.0f / 3.0f;
constexpr float PULSE_SECOND_PHASE = 1.5f;

// A stored target is expected to have a view: SelectView asserts when its ring or mark is taken
// off, so a target must be dropped before its view goes.
u32 s_autoAgentId;
u32 s_manualAgentId;
// The manual target whose view was removed, waiting for a view of the same id; setting any manual
// target that has a view cancels the wait.
u32 s_pendingAgentId;
u32 s_highlightAgentId;
bool s_scoredMode;
bool s_nearestMode;
// Frames until the next automatic pick; 0 and 1 both mean the coming update picks.
u32 s_frameCountdown;
// Seconds of favour left to the automatic target, from STICK_SECONDS down to 0.
float s_stickTime;
AvGhost *s_targetCursor;
HGrTexture s_texSelect;
HGrTexture s_texSelectDashed;
// What AvSelectSuspend took away on hiding, kept until it is called to show again.
u32 s_savedManualAgentId;
u32 s_savedHighlightAgentId;

HGrTexture SelectLoad(u32 fileId) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return GrTextureCreateFromFile(name, TEXTURE_FLAGS);
}

// For ids known to have a view; where one may be missing, ManagerFindAgent is asked first.
CAgentView *SelectView(u32 agentId) {
    CAgentView *view = ManagerFindAgent(agentId);
    if (!view)
        AssertFail("ptr", __FILE__, __LINE__);
    return view;
}

// A character of a class that is never selected by the client.
bool SelectNever(u32 agentId) {
    // The view lookup comes first so that the appearance is read for characters alone; gadgets,
    // items and agents without a view give false.
    return ManagerFindCharAgent(agentId) && (CharCliAgentGetAppearance(agentId)[4] & SELECT_CLASS_NEVER);
}

bool SelectIsHostile(u32 agentId) {
    const CCharView *view = ManagerFindCharAgent(agentId);
    return view && view->m_allegiance == ALLEGIANCE_HOSTILE;
}

// The automatic target carries the secondary mark while another agent that
// is not a hostile character is the manual target.
u32 SelectMarkOf(u32 manual, u32 automatic) {
    // With a friendly manual target 7 and automatic target 12 the mark goes to 12. It is 0 when
    // there is no manual target, when both are the same agent, or when the manual one is hostile.
    return manual && manual != automatic && !SelectIsHostile(manual) ? automatic : 0;
}

// The server and the interface name agents by id; one without a view (out
// of sight, or gone) is no target.
u32 SelectWithView(u32 agentId, const char *role) {
    if (agentId && !ManagerFindAgent(agentId)) {
        LogMsg(2, "AvSelect: %s target %u has no view", role, agentId);
        return 0;
    }
    return agentId;
}

// Measures in three dimensions, unlike the scored pick, and returns 0 when nothing is in range.
u32 SelectPickNearest() {
    const MathVec3 &focus = ManagerGetFocusPoint();
    CArray<u32> ids;
    ManagerEnumAgents(MASK_NEAREST, &ids);
    u32 best = 0;
    float bestDistanceSq = NEAREST_RANGE_SQ;
    for (u32 id : ids) {
        const MathVec3 &p = SelectView(id)->m_position;
        const MathVec3 d = {p.x - focus.x, p.y - focus.y, p.z - focus.z};
        const float distanceSq = MathVec3LengthSq(d);
        // The limit starts at the full range and shrinks to the best so far. A first candidate at
        // exactly 200 units still counts, and of two equally near the earlier one stays.
        if (distanceSq > bestDistanceSq || (best && distanceSq == bestDistanceSq))
            continue;
        best = id;
        bestDistanceSq = distanceSq;
    }
    ArrayClear(ids);
    return best;
}

} // namespace

void AvSelectInit() {
    s_autoAgentId = s_manualAgentId = s_pendingAgentId = s_highlightAgentId = 0;
    s_scoredMode = s_nearestMode = false;
    s_frameCountdown = 0;
    s_stickTime = 0;
    s_targetCursor = nullptr;
    s_savedManualAgentId = s_savedHighlightAgentId = 0;
    s_texSelect = SelectLoad(FILE_SELECT);
    s_texSelectDashed = SelectLoad(FILE_SELECT_DASHED);
}

// The targets are forgotten too: views the manager removes after this
// (in its own teardown) must not bring a target's ring back without its
// textures.
void AvSelectShutdown() {
    s_texSelect = (HGrTexture)HandleReleaseSafe(s_texSelect);
    s_texSelectDashed = (HGrTexture)HandleReleaseSafe(s_texSelectDashed);
    s_targetCursor = nullptr;
    s_autoAgentId = s_manualAgentId = s_pendingAgentId = s_highlightAgentId = 0;
    s_savedManualAgentId = s_savedHighlightAgentId = 0;
}

HMapOverlay AvSelectCreateMarker(float radius, u32 art) {
    if (art >= SELECT_ART)
        AssertFail("art < SELECT_ART", __FILE__, __LINE__);
    switch (art) {
    case 0: {
        // A dashed ring turning at a quarter turn every two seconds.
        if (!s_texSelectDashed)
            AssertFail("s_texSelectDashed", __FILE__, __LINE__);
        const u32 flags = MAP_OVERLAY_LAYER_SPIN | MAP_OVERLAY_LAYER_BLEND;
        HMapOverlay overlay = MapOverlayCreateCentered(radius, 1, &s_texSelectDashed, &flags);
        // Each entry is the layer, the parameter's number and its value; the count passed below
        // must match the entries.
        const MapOverlayParam params[] = {{0, 6, DASHED_SPIN}};
        MapOverlaySetLayerParams(overlay, 1, params);
        return overlay;
    }
    case 1: {
        // Two rings pulsing in size, the second half a beat behind.
        if (!s_texSelect)
            AssertFail("s_texSelect", __FILE__, __LINE__);
        const HGrTexture textures[2] = {s_texSelect, s_texSelect};
        const u32 flags[2] = {MAP_OVERLAY_LAYER_SIZE_PULSE | MAP_OVERLAY_LAYER_BLEND,
                              MAP_OVERLAY_LAYER_SIZE_PULSE | MAP_OVERLAY_LAYER_BLEND};
        HMapOverlay overlay = MapOverlayCreateCentered(radius, 2, textures, flags);
        // The beat is one over the frequency, 3, and the second ring's phase of 1.5 is half of it;
        // change the two together.
        const MapOverlayParam params[] = {
            {0, 3, PULSE_DEPTH}, {0, 5, PULSE_FREQUENCY},   {1, 3, PULSE_DEPTH},
            {1, 5, PULSE_FREQUENCY}, {1, 4, PULSE_SECOND_PHASE},
        };
        MapOverlaySetLayerParams(overlay, 5, params);
        return overlay;
    }
    default: {
        if (!s_texSelect)
            AssertFail("s_texSelect", __FILE__, __LINE__);
        const u32 flags = MAP_OVERLAY_LAYER_BLEND;
        return MapOverlayCreateCentered(radius, 1, &s_texSelect, &flags);
    }
    }
}

// Sets both targets at once; 0 clears one. The steps compare the new ids with the stored ones, so
// a call that changes nothing sends no message.
void AvSelectSetTargets(u32 manualAgentId, u32 autoAgentId) {
    const u32 manual = SelectWithView(manualAgentId, "manual");
    const u32 automatic = SelectWithView(autoAgentId, "automatic");
    // Done before the check for shown views, so a new manual choice cancels the waiting one even
    // while the views are hidden.
    if (manual)
        s_pendingAgentId = 0;
    // While the views are hidden the stored targets stay as they are; to clear them, call this
    // before hiding.
    if (!ManagerViewsShown())
        return;
    const bool autoChanged = automatic != s_autoAgentId;
    const bool manualChanged = manual != s_manualAgentId;
    if (!autoChanged && !manualChanged)
        return;

    // The manual target takes the ring before the automatic one. With automatic 12 alone the ring
    // is on 12; setting manual 7 moves it to 7, and clearing 7 gives it back to 12.
    const u32 oldShown = s_manualAgentId ? s_manualAgentId : s_autoAgentId;
    const u32 newShown = manual ? manual : automatic;
    if (oldShown != newShown) {
        if (oldShown)
            SelectView(oldShown)->SetSelected(false);
        if (newShown)
            SelectView(newShown)->SetSelected(true);
    }
    // The mark is worked out apart from the ring, since it can change while the ring stays, as
    // when only the automatic target moves under a friendly manual one.
    const u32 oldMark = SelectMarkOf(s_manualAgentId, s_autoAgentId);
    const u32 newMark = SelectMarkOf(manual, automatic);
    if (oldMark != newMark) {
        if (oldMark)
            SelectView(oldMark)->SetAutoTargetMark(false);
        if (newMark)
            SelectView(newMark)->SetAutoTargetMark(true);
    }

    // Stored after the old ring and mark are worked out from them, and before the broadcast, so
    // that receivers asking for the targets get the new ones.
    s_autoAgentId = automatic;
    s_manualAgentId = manual;
    AvTargetChangedMsg msg = {newShown, oldShown != newShown, automatic, autoChanged, manual, manualChanged};
    FrameBroadcast(UI_MSG_TARGET_CHANGED, &msg, nullptr);
}

void AvSelectSetManual(u32 agentId) {
    AvSelectSetTargets(agentId, s_autoAgentId);
}

// Zero removes the highlight. Any other id must have a view: it is asserted here, where
// AvSelectSetTargets logs it and takes it as 0.
void AvSelectSetHighlight(u32 agentId) {
    if (agentId && !ManagerFindAgent(agentId))
        AssertFail("!(agentId && !ManagerFindAgent(agentId))", __FILE__, __LINE__);
    if (!ManagerViewsShown() || agentId == s_highlightAgentId)
        return;
    if (s_highlightAgentId)
        SelectView(s_highlightAgentId)->SetHighlighted(false);
    if (agentId)
        SelectView(agentId)->SetHighlighted(true);
    s_highlightAgentId = agentId;
}

void AvSelectSetScoredMode(bool on) {
    if (on == s_scoredMode)
        return;
    s_scoredMode = on;
    // Picks at once instead of waiting for the next counted frame. With both modes off the pick is
    // 0, which clears the automatic target.
    AvSelectUpdateAutoTarget();
}

void AvSelectSetNearestMode(bool on) {
    if (on == s_nearestMode)
        return;
    s_nearestMode = on;
    AvSelectUpdateAutoTarget();
}

void AvSelectUpdate(float seconds) {
    s_stickTime = seconds < s_stickTime ? s_stickTime - seconds : 0;
    // After a pick the count is 2: the next frame lowers it to 1 and returns, and the one after
    // picks again.
    if (s_frameCountdown > 1) {
        --s_frameCountdown;
        return;
    }
    s_frameCountdown = 0;
    AvSelectUpdateAutoTarget();
    s_frameCountdown = PICK_EVERY_FRAMES;
}

void AvSelectUpdateAutoTarget() {
    u32 pick = 0;
    if (ManagerViewsShown()) {
        // The nearest pick is a fallback, tried when the scored one is off or finds nobody.
        if (s_scoredMode)
            pick = AvSelectPickScored();
        if (!pick && s_nearestMode)
            pick = SelectPickNearest();
    }
    // Returning here also leaves the stick time running, so the favour fades while the same target
    // is picked again.
    if (pick == s_autoAgentId)
        return;
    s_stickTime = STICK_SECONDS;
    AvSelectSetTargets(s_manualAgentId, pick);
}

u32 AvSelectPickScored() {
    // The favour falls evenly with the stick time: about 1.1 just after a change, 1.05 with 0.1
    // seconds left, and 1 from then on when it has run out.
    const double favour = s_stickTime > 0 ? 1 + STICK_FAVOUR * (s_stickTime / (double)STICK_SECONDS) : 1;
    const MathVec3 &focus = ManagerGetFocusPoint();
    const MathVec2 &forward = AvGetViewDirection();
    CArray<u32> ids;
    ManagerEnumAgents(MASK_SCORED, &ids);
    u32 bestAgentId = 0;
    float bestScore = 0;
    for (u32 id : ids) {
        const MathVec3 &p = SelectView(id)->m_position;
        // Height is ignored: range and direction are measured on the ground plane.
        const MathVec2 d = {p.x - focus.x, p.y - focus.y};
        const float distanceSq = d.x * d.x + d.y * d.y;
        if (distanceSq > SCORED_RANGE_SQ)
            continue;
        const float dist = std::sqrt(distanceSq);
        // Both run from 1 at the focus point down to 0 at their range: at 84 units m is 0.5 and t
        // about 0.993.
        const float m = std::fmax(0.0f, (NEAR_RANGE - dist) / NEAR_RANGE);
        const float t = std::fmax(0.0f, (FAR_RANGE - dist) / FAR_RANGE);
        // A candidate on the focus point itself has no direction: it counts
        // by its nearness alone.
        const float c = dist > 0 ? (d.x / dist) * forward.x + (d.y / dist) * forward.y : 0;
        float r = 0;
        if (c > CONE_COS) {
            // Maps the cosine 0.5..1 to 0..1 and cubes it, so the cone favours its middle: a
            // cosine of 0.75 gives k 0.5 and r 0.125.
            const float k = (c - CONE_COS) * 2;
            r = k * k * k;
        }
        const float near = 1 - m;
        // The division by 1.2 makes the score 1 on the focus point. At 84 units it is about 0.95
        // straight ahead and 0.54 outside the cone. From 168 units on m is 0, so a candidate
        // outside the cone scores 0 and cannot win.
        const float score = (0.2f * (1 - near * near) + m + (t - m) * r) / 1.2f;
        // The favour works whichever of the two comes first in the list. At 1.1, a current target
        // of 0.70 holds against a rival of 0.75: coming second it needs only 0.682, and coming
        // first it makes the rival need 0.77.
        double threshold = bestScore;
        if (id == s_autoAgentId)
            threshold = bestScore / favour;
        else if (bestAgentId && bestAgentId == s_autoAgentId)
            threshold = bestScore * favour;
        // Strictly greater, so a score of 0 is never picked and the first of equals stays; the
        // check after the loop relies on this.
        if (score > threshold) {
            bestAgentId = id;
            bestScore = score;
        }
    }
    ArrayClear(ids);
    if (!((!bestAgentId && !bestScore) || (bestAgentId && bestScore)))
        AssertFail("(!bestAgentId && !bestScore) || (bestAgentId && bestScore)", __FILE__, __LINE__);
    return bestAgentId;
}

void AvSelectOnViewCreated(u32 agentId) {
    if (!agentId)
        AssertFail("agentId", __FILE__, __LINE__);
    // In an outpost, or for a class never selected, the waiting id is kept but not selected.
    if (agentId != s_pendingAgentId || AvMapGetKind() == AV_MAP_OUTPOST || !ManagerFindAgent(agentId) ||
        SelectNever(agentId))
        return;
    AvSelectSetTargets(s_pendingAgentId, s_autoAgentId);
}

// Call this while the manager still finds the view, since taking off its ring, mark or highlight
// looks it up. With rememberManual, a removed manual target waits for AvSelectOnViewCreated.
void AvSelectOnViewRemoved(u32 agentId, bool rememberManual) {
    if (agentId == s_autoAgentId)
        AvSelectSetTargets(s_manualAgentId, 0);
    if (agentId == s_manualAgentId) {
        // An agent that was both targets is already cleared as the automatic one here, so the ring
        // does not fall back to it.
        AvSelectSetTargets(0, s_autoAgentId);
        if (rememberManual)
            s_pendingAgentId = agentId;
    }
    if (agentId == s_highlightAgentId && ManagerViewsShown()) {
        SelectView(agentId)->SetHighlighted(false);
        s_highlightAgentId = 0;
    }
}

// Puts the agent's marks on its view afresh. The setters ignore an id that is already set, so each
// role is cleared first and then set again; the targets broadcast both steps.
void AvSelectRefreshAgent(u32 agentId) {
    if (agentId == s_autoAgentId) {
        AvSelectSetTargets(s_manualAgentId, 0);
        AvSelectSetTargets(s_manualAgentId, agentId);
    }
    if (agentId == s_manualAgentId) {
        AvSelectSetTargets(0, s_autoAgentId);
        AvSelectSetTargets(agentId, s_autoAgentId);
    }
    if (agentId == s_highlightAgentId) {
        SelectView(agentId)->SetHighlighted(false);
        // Without this AvSelectSetHighlight would see the same id and return.
        s_highlightAgentId = 0;
        AvSelectSetHighlight(agentId);
    }
}

void AvSelectSuspend(bool hide) {
    if (hide) {
        // Saved before the clearing below. A second hide without a show between them would save
        // the emptied ids over these.
        s_savedManualAgentId = s_manualAgentId;
        s_savedHighlightAgentId = s_highlightAgentId;
        AvSelectSetTargets(0, 0);
        if (ManagerViewsShown() && s_highlightAgentId) {
            SelectView(s_highlightAgentId)->SetHighlighted(false);
            s_highlightAgentId = 0;
        }
        return;
    }
    if (AvMapGetKind() != AV_MAP_OUTPOST) {
        const u32 manual = s_savedManualAgentId, highlight = s_savedHighlightAgentId;
        // The view may have gone meanwhile, so it is looked up again. The automatic target is not
        // restored: the next pick finds it anew.
        if (manual && ManagerFindAgent(manual) && !SelectNever(manual))
            AvSelectSetTargets(manual, 0);
        if (highlight && ManagerFindAgent(highlight) && !SelectNever(highlight))
            AvSelectSetHighlight(highlight);
    }
    // Forgotten even when nothing was restored, as in an outpost, so old ids cannot return at a
    // later show.
    s_savedManualAgentId = s_savedHighlightAgentId = 0;
}

void AvSelectPlaceTargetCursor(const MathVec2 &point, u32 plane) {
    if (s_targetCursor) {
        // The pointer is cleared after the destroy, so that AvSelectOnCursorDestroyed, should it
        // run from there, still finds its ghost matching.
        AvGhostDestroy(s_targetCursor);
        s_targetCursor = nullptr;
    }
    // While the views are hidden the old cursor goes and no new one comes.
    if (!ManagerViewsShown())
        return;
    MathVec3 ground;
    AvMapGroundPoint(&ground, point, plane);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(FILE_TARGET_CURSOR, name);
    s_targetCursor = AvGhostCreateFromFile(name, 0, 0, ground, GHOST_FLAG_NO_PRELOAD);
    if (!s_targetCursor)
        AssertFail("s_targetCursor", __FILE__, __LINE__);
    // Clears the pointer when the ghost ends by itself, so that the next placing does not destroy
    // it a second time.
    AvGhostSetDestroyCallback(s_targetCursor, AvSelectOnCursorDestroyed);
}

void AvSelectOnCursorDestroyed(AvGhost *ghost) {
    if (ghost != s_targetCursor)
        AssertFail("ghost == s_targetCursor", __FILE__, __LINE__);
    s_targetCursor = nullptr;
}

u32 AvSelectGetManual() {
    return s_manualAgentId;
}

// This can be set while the manual target has the ring.
u32 AvSelectGetAuto() {
    return s_autoAgentId;
}

u32 AvSelectGetHighlighted() {
    return s_highlightAgentId;
}

// Null when no cursor stands; the ghost may end at any time, so ask again instead of keeping the
// pointer.
AvGhost *AvSelectGetTargetCursor() {
    return s_targetCursor;
}
