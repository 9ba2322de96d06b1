// The gadget view (see avgadget.h) and the gadget client's part of the
// agent-view API.
#include "vx/agentview/avgadget.h"

#include <bit>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grtex.h"
#include "engine/map/map.h"
#include "engine/model/model.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avitem.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avproj.h"
#include "vx/agentview/avutil.h"
#include "vx/composite/compositetexture.h"
#include "vx/const/const.h"
#include "vx/gadget/gadgetcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;

namespace {

// Filter bits of the gadget's type row that make it selectable.
constexpr u32 GADGET_FLAGS_SELECTABLE = 0x2 | 0x4;
constexpr u32 GADGET_RENDER_LAYER = 3;
constexpr u32 GADGET_MODEL_CREATE_FLAGS = 2;
// The sequence's execute event.
constexpr u32 GADGET_EVENT_EXECUTE = 1;
// Play flags: 4 keeps a sequence running; 3 starts this one afresh.
constexpr u32 GADGET_PLAY_KEEP = 4;
constexpr u32 GADGET_PLAY_RESTART = 3;
// The keep and restart bits together, 4 | 3, for the idle sequence that a newly created model
// starts with.
constexpr u32 GADGET_PLAY_IDLE_CREATED = 7;
// Blit textures a tint or an emblem goes on: 2, else 1.
constexpr u32 GADGET_BLIT_EMBLEM = 2;
constexpr u32 GADGET_BLIT_BODY = 1;

// The shot's payload in the record (words 0 and 1 are the agent and the
// creation time, as the character views' records keep them).
constexpr u32 GADGET_WORD_AGENT = 0;
constexpr u32 GADGET_WORD_CREATED = 1;
// Numbers for CharActionSetParam and CharActionParam, not direct indexes into m_payload. The
// target's height is not stored; OnLaunch asks the map for it.
enum : u32 {
    SHOT_KEY = 0,
    SHOT_FLIGHT = 1,
    SHOT_EFFECT = 2,
    SHOT_X = 3,
    SHOT_Y = 4,
    SHOT_PLANE = 5,
};

// A view joins this list in its constructor, even when it gets no model, and leaves it in its
// destructor. AvGadgetDropQueues walks it.
CList<CGadgetView> s_gadgetViews{&CGadgetView::m_gadgetLink};

// The cast relies on the manager returning none but gadget views here. A missing view comes back
// as null, which the tolerant entry points test for.
CGadgetView *GadgetViewOf(u32 agentId) {
    return static_cast<CGadgetView *>(ManagerFindGadgetAgent(agentId));
}

// For calls that require the view to exist: a missing one is an assertion failure, not a case to
// handle.
CGadgetView *GadgetPtr(u32 agentId) {
    CGadgetView *view = GadgetViewOf(agentId);
    if (!view)
        AssertFail("ptr", __FILE__, __LINE__);
    return view;
}

// Play flags of an activation or idle request: the keep bit unless flags
// bit 0x2 asks for the sequence's end, the restart bits unless `skip`.
u32 GadgetPlayFlags(u32 f, u32 skip) {
    // After the shift, the keep bit is governed by bit 0x8 of `f`. So f = 0 gives 7 and f = 8
    // gives 3, while an `f` equal to `skip`, 2 or 4, gives 4: keep without restart.
    return ((~(f >> 1)) & GADGET_PLAY_KEEP) | ((f & skip) ? 0 : GADGET_PLAY_RESTART);
}

// The tint row is used without a null test, so `colourId` must have one. Both callers leave out
// colour 0.
void GadgetAdjustByTint(HGrTexture texture, u32 colourId) {
    const ConstColorAdjust *tint = ConstColorIdGetTint(colourId);
    GrTextureAdjustColors(texture, tint->offset, tint->scale, tint->hue, tint->saturation, tint->lightness);
}

} // namespace

// A missing type row or model file ends the setup early and leaves the view without a model, which
// is why later methods test m_model.
CGadgetView::CGadgetView(u32 agentId, u32 gadgetType) : CAgentView(agentId, AV_KIND_GADGET), m_gadgetType(gadgetType) {
    s_gadgetViews.ListAddTail(this);
    const GadgetType *row = GadgetCliGetData(agentId);
    if (!row) {
        LogMsg(2, "CGadgetView (agent %u): No gadget type row", agentId);
        return;
    }
    // Stored before the model test, so that a gadget without a model file still answers with its
    // type's flags.
    m_gadgetFlags = row->flags;
    if (!row->modelFileId) {
        LogMsg(2, "CGadgetView (agent %u): No model file", agentId);
        return;
    }
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(row->modelFileId, name);
    HModel model = ModelCreateEx(name, &m_position, GADGET_MODEL_CREATE_FLAGS, nullptr);
    SetModel(model);
    ModelSetRenderLayer(m_model, GADGET_RENDER_LAYER);
    // Gives back the handle from the creation call once SetModel has taken the model; from here on
    // the view uses m_model.
    HandleRelease(model);
    // The row's scale is in percent: 150 becomes 1.5, and 100 needs no call.
    if (row->scale != 100)
        SetScale((float)row->scale * 0.01f, true);
    ModelPlaySequenceById(m_model, GADGET_SEQ_IDLE, GADGET_PLAY_IDLE_CREATED);
}

CGadgetView::~CGadgetView() {
    DropQueues();
    m_gadgetLink.Unlink();
}

void CGadgetView::DropQueues() {
    // Actions go first, and FreeAction takes each one out of its trigger's list as well, so the
    // triggers cancelled afterwards no longer hold this view's actions.
    while (ActionChar *action = m_actionList.Head())
        FreeAction(action);
    while (CTrigger *trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
}

void CGadgetView::SelectStyle(bool selected, AvSelectStyle *out) {
    *out = {selected ? 0xff00ff00u : 0x6000ff00u, 1};
}

// Either pointer may be null when the caller wants just one label. Gadgets have no description, so
// that label is emptied.
void CGadgetView::GetLabels(AvLabel *name, AvLabel *description) {
    if (name)
        *name = {GadgetCliGetName(m_agentId), 0, 0xffffff00, 0xc0ffff00, 0};
    if (description)
        *description = {};
}

void CGadgetView::FlushQueues() {
    // The tail is noted before anything fires, because firing a launch adds a strike behind it.
    // With a launch and an event queued, the launch fires, the event is cancelled and the loop
    // stops; the new strike is left to the last loop.
    if (CTrigger *last = m_triggerList.Tail()) {
        for (;;) {
            CTrigger *trigger = m_triggerList.Head();
            // Compared before the trigger is fired or cancelled, as the pointer may not be usable
            // afterwards.
            const bool end = trigger == last;
            // Strikes and launches have effects that must still happen, such as completing a
            // landing. Sequence events are dropped.
            if (trigger->m_type == GADGET_TRIGGER_STRIKE || trigger->m_type == GADGET_TRIGGER_LAUNCH)
                AvTriggerFire(trigger);
            else
                AvTriggerCancel(trigger);
            if (end || !m_triggerList.Head())
                break;
        }
    }
    while (ActionChar *action = m_actionList.Head())
        FreeAction(action);
    // A launch fired by the flush links its strike at the tail.
    while (CTrigger *trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
}

bool CGadgetView::AnimateAndCollect(bool culled, float seconds, CArray<HGrModel> *models) {
    if (culled)
        return false;
    // The fade is brought up to date first, since the opacity test below depends on it. A culled
    // view returns before this, so its fade is not updated here.
    UpdateFade();
    if (!m_opacity || !m_model)
        return false;
    ModelUpdate(m_model, seconds, models, 0);
    m_flags |= AV_FLAG_ANIMATED;
    return true;
}

u32 CGadgetView::MatchFlags(u32 mask, float *score) {
    *score = 0;
    // Either of the two selectable bits is enough. A disabled gadget matches nothing, and the
    // score is 0 in every case.
    if (!(mask & m_kindMask) || !(m_gadgetFlags & GADGET_FLAGS_SELECTABLE) || (m_flags & AV_FLAG_GADGET_DISABLED))
        return 0;
    return m_kindMask & mask;
}

void CGadgetView::OnTrigger(CTrigger *trigger) {
    switch (trigger->m_type) {
    case GADGET_TRIGGER_LAUNCH:
        OnLaunch(trigger);
        break;
    case GADGET_TRIGGER_STRIKE:
        OnStrike(trigger);
        break;
    case GADGET_TRIGGER_EVENT:
        // PlayActivate sets this event for the sequence's execute moment, so the item appears in
        // step with the animation.
        if (trigger->m_value == GADGET_SEQ_ACTIVATE)
            AvItemRevealFromGadget(m_agentId);
        break;
    default:
        break;
    }
}

// --- Sequences ---------------------------------------------------------------------

void CGadgetView::PlayActivate(u32 f) {
    // The delay stays 0 without a model, a sequence or an execute event. The trigger is added in
    // every case, so the item is still revealed.
    float t = 0;
    if (m_model) {
        const i32 index = FindSequence(m_model, GADGET_SEQ_ACTIVATE, 0);
        if (index != SEQ_INDEX_UNDEFINED) {
            ModelPlaySequence(m_model, (u32)index, GadgetPlayFlags(f, 0x2));
            t = SequenceEventTime(m_model, index, GADGET_EVENT_EXECUTE);
            // SequenceEventTime reports a missing event as infinity; left alone, the trigger would
            // never come due.
            if (t == std::numeric_limits<float>::infinity())
                t = 0;
        }
    }
    AddTrigger(GADGET_TRIGGER_EVENT, t, GADGET_SEQ_ACTIVATE);
}

void CGadgetView::PlayIdle(u32 f) {
    if (!m_model)
        return;
    i32 index = FindSequence(m_model, GADGET_SEQ_IDLE, 0);
    // A model without the idle sequence falls back to sequence id 0, and one with neither keeps
    // what it is playing.
    if (index == SEQ_INDEX_UNDEFINED)
        index = FindSequence(m_model, 0, 0);
    if (index != SEQ_INDEX_UNDEFINED)
        ModelPlaySequence(m_model, (u32)index, GadgetPlayFlags(f, 0x4));
}

// Starts the chain of a shot. The trigger added here waits for the execute event, PointAction
// hangs the shot on it, and OnLaunch sends the projectile off and sets the strike.
void CGadgetView::Launch() {
    i32 index = m_model ? FindSequence(m_model, GADGET_SEQ_LAUNCH, 0) : SEQ_INDEX_UNDEFINED;
    if (index == SEQ_INDEX_UNDEFINED) {
        LogMsg(2, "Gadget lacks launch animation");
        index = 0;
    }
    if (m_model)
        ModelPlaySequence(m_model, (u32)index, GADGET_PLAY_KEEP);
    // No model counts as no execute event, so the launch then comes due at once instead of being
    // lost.
    float t = m_model ? SequenceEventTime(m_model, index, GADGET_EVENT_EXECUTE) : std::numeric_limits<float>::infinity();
    if (t == std::numeric_limits<float>::infinity()) {
        LogMsg(2, "Gadget launch animation lacks execute trigger");
        t = 0;
    }
    AddTrigger(GADGET_TRIGGER_LAUNCH, t, 0);
}

// --- Projectiles ------------------------------------------------------------------

CTrigger *CGadgetView::AddTrigger(u32 type, float delay, u32 value) {
    CTrigger *trigger = AvTriggerCreate(type, delay, value, nullptr, m_agentId);
    m_triggerList.ListAddTail(trigger);
    return trigger;
}

// Returns the trigger of this type that was added first, which need not be the one due first.
CTrigger *CGadgetView::FindTrigger(u32 type) {
    for (CTrigger *t = m_triggerList.Head(); t; t = m_triggerList.Next(t)) {
        if (t->m_type == type)
            return t;
    }
    return nullptr;
}

// Puts the action in two lists: the view's, so that it can be freed when queues are dropped, and
// the trigger's, where the handler finds it.
ActionChar *CGadgetView::QueueAction(u32 code, CTrigger *trigger) {
    ActionChar *action = AvActionAlloc();
    action->m_code = code;
    action->m_payload[GADGET_WORD_AGENT] = m_agentId;
    // The clock is stored as the bits of a float because the payload holds u32 words. Reading it
    // back needs the same bit cast.
    action->m_payload[GADGET_WORD_CREATED] = std::bit_cast<u32>((float)AvTriggerGetClock());
    m_actionList.ListAddTail(action);
    trigger->m_actions.ListAddTail(action);
    return action;
}

void CGadgetView::FreeAction(ActionChar *action) {
    // Both links must be undone before the record is given back, or one of the lists would still
    // point to it.
    action->m_link1.Unlink();
    action->m_link2.Unlink();
    AvActionFree(action);
}

void CGadgetView::PointAction(const AgentPoint &point, float flightTime, u32 effectId, u32 landingKey) {
    CTrigger *launch = FindTrigger(GADGET_TRIGGER_LAUNCH);
    // A shot with no launch under way gets a launch trigger of its own without delay.
    if (!launch)
        launch = AddTrigger(GADGET_TRIGGER_LAUNCH, 0, 0);
    ActionChar *action = QueueAction(GADGET_ACTION_SHOT, launch);
    CharActionSetParam(action, SHOT_KEY, landingKey);
    CharActionSetParamFloat(action, SHOT_FLIGHT, flightTime);
    CharActionSetParam(action, SHOT_EFFECT, effectId);
    CharActionSetParamFloat(action, SHOT_X, point.position.x);
    CharActionSetParamFloat(action, SHOT_Y, point.position.y);
    CharActionSetParam(action, SHOT_PLANE, point.plane);
}

void CGadgetView::HitAction(u32 landingKey, u32 value) {
    CTrigger *strike = FindTrigger(GADGET_TRIGGER_STRIKE);
    // The strike trigger normally comes from OnLaunch and fires when the flight is over. If there
    // is none, the hit is not held back.
    if (!strike)
        strike = AddTrigger(GADGET_TRIGGER_STRIKE, 0, 0);
    CharActionSetParam(QueueAction(GADGET_ACTION_STRIKE, strike), SHOT_KEY, landingKey);
    // The landing waits with the mannequin under the same key as the strike action, and OnStrike
    // later completes it by that key.
    static_cast<CCharView *>(AvGetMannequin())->QueueLanding(landingKey, value);
}

void CGadgetView::OnLaunch(CTrigger *trigger) {
    // Takes one action per launch: the first one queued on the trigger. A launch without a shot
    // does nothing.
    ActionChar *action = trigger->m_actions.Head();
    if (!action)
        return;
    MathVec3 start;
    GetActionPoint(GADGET_POINT_LAUNCH, &start);
    const u32 plane = CharActionParam(action, SHOT_PLANE);
    const float x = CharActionParamFloat(action, SHOT_X), y = CharActionParamFloat(action, SHOT_Y);
    const MathVec3 end = {x, y, MapGetAltitude({x, y, plane, 0}, 1.0f)};
    const float flight = CharActionParamFloat(action, SHOT_FLIGHT);
    const u32 effect = CharActionParam(action, SHOT_EFFECT);
    // The effect number is checked before it is used as a row index; an unknown one is logged and
    // shows no projectile.
    if (effect < CONST_EFFECTS) {
        const ConstEffect *row = ConstEffectGetData(effect);
        // The alternative file is used only when alternative content is on and the row has such a
        // file; otherwise the normal one stands. A file of 0 means no projectile.
        const u32 file = MissionCliUseAltContent() && row->altFileId ? row->altFileId : row->fileId;
        if (file) {
            char16_t name[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(file, name);
            AvProjCreate(name, start, end, flight, 0);
        }
    } else {
        LogMsg(2, "CGadgetView::OnLaunch (agent %u, effect %u): No such effect", m_agentId, effect);
    }
    // Set whether or not a projectile was shown, so the hit still lands after the flight time. The
    // trigger starts without an action; HitAction attaches the one that carries the landing key.
    AddTrigger(GADGET_TRIGGER_STRIKE, flight, 0);
    FreeAction(action);
}

void CGadgetView::OnStrike(CTrigger *trigger) {
    ActionChar *action = trigger->m_actions.Head();
    // A strike for which no hit was reported has no action and ends here.
    if (!action)
        return;
    static_cast<CCharView *>(AvGetMannequin())->CompleteLandingActions(CharActionParam(action, SHOT_KEY));
    FreeAction(action);
}

// --- Colours and targeting -----------------------------------------------------------

i32 CGadgetView::TintSlot() {
    if (!m_model)
        return -1;
    for (u32 slot : {GADGET_BLIT_EMBLEM, GADGET_BLIT_BODY}) {
        HGrTexture blit = nullptr;
        ModelGetTexture(m_model, slot, &blit, nullptr);
        if (blit) {
            HandleRelease(blit);
            return (i32)slot;
        }
    }
    return -1;
}

void CGadgetView::SetTint(u32 colourId) {
    const i32 slot = TintSlot();
    if (slot < 0)
        return;
    // The blit runs for colour 0 too; only the colour adjustment is skipped, so 0 leaves the
    // texture untinted by this call.
    ModelBlitTexture(m_model, (u32)slot);
    if (!colourId)
        return;
    HGrTexture texture = nullptr;
    ModelGetTexture(m_model, (u32)slot, &texture, nullptr);
    GadgetAdjustByTint(texture, colourId);
    HandleRelease(texture);
}

void CGadgetView::SetTeamEmblem(u32 team) {
    // The team comes with the server's message: one the mission client has
    // no party for leaves the gadget as it is.
    const u32 party = MissionCliGetTeamPartyId(team, 0);
    if (!party) {
        LogMsg(2, "CGadgetView::SetTeamEmblem (agent %u, team %u): No party", m_agentId, team);
        return;
    }
    const u32 colour = MissionCliGetPartyTeamColor(party);
    // Without an emblem texture the party's colour goes on whichever slot SetTint finds.
    if (TintSlot() != (i32)GADGET_BLIT_EMBLEM) {
        SetTint(colour);
        return;
    }
    // The emblem is composed onto the blitted texture together with the colour. A party without an
    // emblem gets the colour alone, and with colour 0 the plain blit remains.
    ModelBlitTexture(m_model, GADGET_BLIT_EMBLEM);
    HGrTexture texture = nullptr;
    ModelGetTexture(m_model, GADGET_BLIT_EMBLEM, &texture, nullptr);
    if (const GuildEmblem *emblem = MissionCliGetPartyGuildEmblem(party))
        CompositeSetEmblem(texture, 0, emblem, colour);
    else if (colour)
        GadgetAdjustByTint(texture, colour);
    HandleRelease(texture);
}

void CGadgetView::SetDisabled(bool on) {
    if (!on) {
        m_flags &= ~AV_FLAG_GADGET_DISABLED;
        return;
    }
    // A gadget that can no longer be picked must not stay selected or marked, so both are cleared
    // here. Enabling it again does not bring them back.
    m_flags |= AV_FLAG_GADGET_DISABLED;
    SetSelected(false);
    SetAutoTargetMark(false);
}

void AvGadgetDropQueues() {
    // Empties the queues but leaves the views in the list, so the walk can go on to the next one.
    for (CGadgetView *view = s_gadgetViews.Head(); view; view = s_gadgetViews.Next(view))
        view->DropQueues();
}

// --- The gadget client's API ---------------------------------------------------------

void AvRemoveGadgetView(u32 agentId) {
    ManagerRemoveAgent(GadgetPtr(agentId));
}

void AvGadgetPlayActivate(u32 agentId, u32 flags) {
    GadgetPtr(agentId)->PlayActivate(flags);
}

void AvGadgetPlayIdle(u32 agentId, u32 flags) {
    GadgetPtr(agentId)->PlayIdle(flags);
}

void AvGadgetLaunch(u32 agentId) {
    // A launch for a gadget that has no view is ignored. The shot and hit calls below treat a
    // missing view the same way.
    if (CGadgetView *view = GadgetViewOf(agentId))
        view->Launch();
}

void AvGadgetPointAction(u32 agentId, const AgentPoint &point, float flightTime, u32 effectId, u32 landingKey) {
    if (CGadgetView *view = GadgetViewOf(agentId))
        view->PointAction(point, flightTime, effectId, landingKey);
}

void AvGadgetHitAction(u32 agentId, u32 landingKey, u32 value) {
    if (CGadgetView *view = GadgetViewOf(agentId))
        view->HitAction(landingKey, value);
}

void AvGadgetSetTint(u32 agentId, u32 colourId) {
    GadgetPtr(agentId)->SetTint(colourId);
}

void AvGadgetSetTeamColor(u32 agentId, u32 team) {
    GadgetPtr(agentId)->SetTeamEmblem(team);
}

void AvGadgetSetDisabled(u32 agentId, bool disabled) {
    GadgetPtr(agentId)->SetDisabled(disabled);
}

u32 AvGadgetGetFlags(u32 agentId) {
    return GadgetPtr(agentId)->m_gadgetFlags;
}

u32 AvGadgetHasView(u32 agentId) {
    return GadgetViewOf(agentId) != nullptr;
}

void AvGadgetTrigger(u32 agentId) {
    // Flags 0 give play flags 7, so the sequence starts afresh and keeps running.
    if (CGadgetView *view = GadgetViewOf(agentId))
        view->PlayActivate(0);
}

void AvGadgetSetValue(u32 agentId, u32 value) {
    if (CGadgetView *view = GadgetViewOf(agentId))
        view->m_gadgetValue = value;
}

u32 AvGadgetGetValue(u32 agentId) {
    const CGadgetView *view = GadgetViewOf(agentId);
    // A gadget without a view gives 0, which the caller cannot tell from a stored 0.
    return view ? view->m_gadgetValue : 0;
}

void AvGadgetSetActive(u32 agentId, u32 state) {
    if (CGadgetView *view = GadgetViewOf(agentId))
        view->PlayActivate(state);
}

void AvGadgetSetInactive(u32 agentId, u32 state) {
    if (CGadgetView *view = GadgetViewOf(agentId))
        view->PlayIdle(state);
}

void AvGadgetSetFlag(u32 agentId, u32 on) {
    // Any value but 0 disables the gadget. Unlike AvGadgetSetDisabled, this call accepts a gadget
    // that has no view.
    if (CGadgetView *view = GadgetViewOf(agentId))
        view->SetDisabled(on != 0);
}
