// The agent status control (see gmagentstatus.h).
#include "vx/ui/game/gmagentstatus.h"

#include <math.h>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlslider.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avselect.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/mission/missioncli.h"
#include "vx/party/partycli.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uiprogress.h"
#include "vx/ui/game/gmagentdot.h"
#include "vx/ui/game/gmagentname.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmcoreaction.h"
#include "vx/ui/game/gmviewinput.h"

namespace {

// The bar number's text: one numeric parameter.
constexpr u32 TEXT_BAR_NUMBER = 4;
// The character's state flags the bars read.
constexpr u32 CHAR_STATE_DEGENERATING = 0x1;
// The same bit is tested in the view's character flags, in the status change message and in the
// stat record.
constexpr u32 CHAR_STATE_DEAD = 0x10;
constexpr u32 CHAR_STATE_REDUCED = 0x20;
constexpr u32 CHAR_STATE_SPECIAL = 0x40;
constexpr u32 CHAR_STATE_ALT = 0x400;
// A reduced health bar's length.
constexpr float REDUCED_SCALE = 0.8f;
// Points per second per arrow.
constexpr float HEALTH_PIP_UNIT = 2.0f;
constexpr float ENERGY_PIP_UNIT = 0.33f;
// The least health a living agent shows.
constexpr float HEALTH_MINIMUM = 1.0f;
// Callout kinds of a click on the bars.
constexpr u32 CALLOUT_DEAD = 0, CALLOUT_ENERGY = 1, CALLOUT_HEALTH = 5;
// The name colours.
constexpr u32 NAME_DISABLED = 0xFF808080, NAME_DEAD = 0xFFA0A0A0, NAME_ABSENT = 0xFFC0C0C0,
              NAME_TARGET = 0xFFFFEB46, NAME_PLAIN = 0xFFFFFFFF;
// The style bit every child takes, and the name plate's font flags.
constexpr u32 CHILD_STYLE = 0x100;
constexpr u32 NAME_FONT_FLAGS = 0x10;
// Mouse input the control accepts: button 0 and hover.
constexpr u32 MOUSE_FLAGS = 17;
// The heads-up bars' thickness as a share of their length, and the least.
constexpr float HUD_THICKNESS = 0.08f, HUD_MIN_THICKNESS = 4.0f;
// A control without the heads-up style; the energy strip under a health bar.
constexpr float PLAIN_HEIGHT = 22.0f, ENERGY_STRIP = 12.0f;
constexpr u32 STATUS_CHARACTER_KIND = 219;
// The party flag icon's art: four 32 x 32 images.
constexpr u32 PARTY_ICON_FILE = 301080;
// The size the icon asks for in the row; its 32 x 32 image is drawn into the frame's rectangle.
constexpr float PARTY_ICON_SIZE = 24.0f;
constexpr u32 STATUS_OUTPOST = 0;
// The notification to the parent of a click or a match in an outpost.
constexpr u32 NOTIFY_SELECTED = 6;

// A computed count as the bars take it: NaN and below 0 give 0, past the
// type's range its end (the server's maximums reach 2^32 - 1).
u32 ToU32(float v) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(v > 0))
        return 0;
    // 4294967040 is the largest float below 2^32, and converting anything from 2^32 up would be
    // undefined. A maximum of 4294967295 becomes 4294967296.0 as a float and is caught here.
    return v >= 4294967040.0f ? 0xFFFFFFFF : (u32)v;
}
// Adds a half and lets ToU32 cut the fraction: 41.6 becomes 42.1 and then 42, while -0.3 becomes
// 0.2 and then 0.
u32 RoundToU32(float v) {
    return ToU32(v + 0.5f);
}
// The arrows: at most this many either way, NaN none.
constexpr float PIPS_LIMIT = 1000.0f;
i32 RoundPips(float v) {
    // Only NaN differs from itself. It must be caught before the clamp, since fmaxf would drop the
    // NaN and give -1000.
    if (!(v == v))
        return 0;
    const float clamped = fminf(fmaxf(v, -PIPS_LIMIT), PIPS_LIMIT);
    // The clamp has brought infinities and huge rates into range, so the conversion is defined. In
    // the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4.
    return (i32)lrintf(clamped);
}

// Coordinates the child frames, which are created by style: an action button, energy and health
// bars, a status dot, a name label and a party icon. Nearly every method looks its child up and
// skips it when absent. State marks live in m_flags; the bar values are read again on each tick
// rather than kept up to date by messages.
class GmAgentStatus : public UiCtlBase {
public:
    void OnTick(const FrameMsgTick *tick) override;
    void OnCreate(void *createParam) override;
    void OnEnable(u32 enabled) override;
    void OnMouseDown(const FrameMsgMouse *mouse) override;
    void OnMouseHover(u32 entered) override;
    void OnLayout(const FrameMsgLayout *layout) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;

    static bool OwnsMessage(u32 msgId) {
        // Claims the whole id range from SET_AGENT to SET_PROFESSION, so an id added in between
        // arrives in OnOwnMessage and needs a case there. Ids outside the range must be listed one
        // by one.
        return (msgId >= AGENT_STATUS_MSG_SET_AGENT && msgId <= AGENT_STATUS_MSG_SET_PROFESSION) ||
               msgId == AGENT_STATUS_MSG_GET_FLAGS || msgId == AGENT_STATUS_MSG_GET_BAR ||
               msgId == UI_MSG_AGENT_VIEW_CREATED ||
               msgId == UI_MSG_AGENT_VIEW_REMOVED || msgId == UI_MSG_CHAR_STATUS_CHANGED ||
               msgId == UI_MSG_TARGET_CHANGED || msgId == UI_MSG_PARTY_PLAYER_FLAG2_CHANGED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    void SetAgent(u32 agent);
    void SetPlayer(u32 player);
    void SetSelected(u32 selected);
    void Enable(u32 enabled);

    // 0 for none. It can also name an agent that has no view or no data at the moment.
    u32 m_agentId;
    // Nonzero when the control was set by player; SetAgent clears it. It decides which select
    // message a click broadcasts.
    u32 m_playerId;
    // AGENT_STATUS_FLAG bits. ReadFlags rebuilds them for a new agent, and messages change single
    // bits afterwards.
    u32 m_flags;
    // What each bar was last told (health, energy), for the tests.
    GmAgentStatusBar m_told[2];
    // Index 0 is health and 1 is energy, as in m_told. False until the bar's first update, and
    // AGENT_STATUS_MSG_GET_BAR fails until then.
    bool m_toldSet[2];

private:
    bool Styled(u32 style) const { return FrameTestStyles(m_frameId, style) != 0; }
    FrameId Child(i32 code) const { return FrameGetChild(m_frameId, code); }
    void SetFlag(u32 flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    void ResetBars();
    void ReadFlags();
    void UpdateHighlight();
    void UpdateNameColor();
    void RefreshEnergy();
    void RefreshHealth();
    void SetBar(FrameId bar, const AvCharStatRecord &record, float pipUnit, float minimum, float scale, u32 colorId,
                u32 skin);
    void ClearBar(FrameId bar, u32 skin);
    void OnTargetChanged(u32 manualTarget);
    void ShowDot();
    void SendActionAgent();
    void RefreshPartyIcon();
};

// Builds the children the styles ask for, then sets the agent, then subscribes. The styles are
// tested again later by the refresh methods, which assert that the matching bar exists.
void GmAgentStatus::OnCreate(void *createParam) {
    u32 barStyle = Styled(AGENT_STATUS_STYLE_HUD) ? 0x18100 : 0x8100;
    if (Styled(AGENT_STATUS_STYLE_ALT_SKIN))
        barStyle |= 0x20000;
    if (Styled(AGENT_STATUS_STYLE_ACTION_BUTTON))
        FrameCreate(m_frameId, CHILD_STYLE, AGENT_STATUS_CHILD_ACTION, GmCoreActionButtonProc, nullptr, u"Action");
    for (i32 code : {AGENT_STATUS_CHILD_ENERGY, AGENT_STATUS_CHILD_HEALTH}) {
        const u32 style = code == AGENT_STATUS_CHILD_ENERGY ? AGENT_STATUS_STYLE_SHOW_ENERGY
                                                            : AGENT_STATUS_STYLE_SHOW_HEALTH;
        if (!Styled(style))
            continue;
        const FrameId bar = FrameCreate(m_frameId, barStyle, code, UiCtlProgressStatProc, nullptr,
                                        code == AGENT_STATUS_CHILD_ENERGY ? u"Energy" : u"Health");
        // The bars work in whole steps of 0 to AGENT_STATUS_BAR_RANGE, whatever the agent's real
        // maximum is; GmAgentStatusComputeBar scales to the same range.
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, (void *)(unsigned_ptr)AGENT_STATUS_BAR_RANGE, nullptr);
        // The bars lie behind the other children, because OnLayout places the name and the dot on
        // top of them.
        FrameSetLayer(bar, -1);
    }
    // Bars that show numbers get neither a name nor a dot.
    if (!Styled(AGENT_STATUS_STYLE_SHOW_VALUES)) {
        const bool dot = !Styled(AGENT_STATUS_STYLE_NO_DOT);
        if (dot)
            FrameCreate(m_frameId, CHILD_STYLE, AGENT_STATUS_CHILD_DOT, GmAgentStatusDotProc, nullptr, u"Dot");
        // A control without the dot also leaves the level out of its name label.
        u32 nameStyle = dot ? CHILD_STYLE : CHILD_STYLE | GM_AGENT_NAME_STYLE_NO_LEVEL;
        if (Styled(AGENT_STATUS_STYLE_ALT_SKIN))
            nameStyle |= GM_AGENT_NAME_STYLE_HALF_OPAQUE;
        // Makes the label treat any agent as a character, so its name and professions are asked
        // for without regard to AvGetKind.
        if (Styled(AGENT_STATUS_STYLE_NAME_LEFT))
            nameStyle |= GM_AGENT_NAME_STYLE_ANY_CHAR;
        const FrameId name =
            FrameCreate(m_frameId, nameStyle, AGENT_STATUS_CHILD_NAME, GmAgentNameProc, nullptr, u"Name");
        FrameSendMessage(name, GM_AGENT_NAME_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)NAME_FONT_FLAGS, nullptr);
    }
    // The creation parameter is the agent id itself, not a pointer. The call has to follow the
    // creation of the children, since it sends the agent on to them.
    SetAgent((u32)(unsigned_ptr)createParam);
    // Uses the same style test that OnTick asserts, so the two must be changed together.
    if (Styled(AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH))
        FrameSubscribe(m_frameId, FRAME_MSG_TICK);
    FrameSubscribe(m_frameId, UI_MSG_AGENT_VIEW_CREATED);
    FrameSubscribe(m_frameId, UI_MSG_AGENT_VIEW_REMOVED);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_STATUS_CHANGED);
    FrameSubscribe(m_frameId, UI_MSG_TARGET_CHANGED);
}

// Run by SetAgent and SetPlayer only when the agent really changes, before the new values are
// sent. Setting the same agent again therefore leaves the bars' skins and colours undisturbed.
void GmAgentStatus::ResetBars() {
    for (i32 code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY}) {
        if (const FrameId bar = Child(code)) {
            FrameSendMessage(bar, UI_PROGRESS_MSG_85, (void *)(unsigned_ptr)AGENT_STATUS_COLOR_OWN, nullptr);
            FrameSendMessage(bar, UI_PROGRESS_MSG_84, (void *)(unsigned_ptr)AGENT_STATUS_SKIN_RESET, nullptr);
        }
    }
}

void GmAgentStatus::ReadFlags() {
    // Starts from nothing, so the disabled mark is dropped as well: a disabled control given an
    // agent or a player is enabled again. SetAgent and SetPlayer match this by restoring the mouse
    // flags and refreshing the bars.
    m_flags = 0;
    if (m_agentId && AvHasData(m_agentId) && (AvGetCharFlags(m_agentId) & CHAR_STATE_DEAD))
        m_flags |= AGENT_STATUS_FLAG_DEAD;
    if (m_agentId && m_agentId == AvSelectGetManualTarget())
        m_flags |= AGENT_STATUS_FLAG_MANUAL_TARGET;
    if (FrameIsMouseOver(m_frameId))
        m_flags |= AGENT_STATUS_FLAG_MOUSE_OVER;
    // Only controls that track the view mark an agent as absent; the view messages later change
    // the mark under the same style.
    if (Styled(AGENT_STATUS_STYLE_TRACK_VIEW) && !AvValidate(m_agentId))
        m_flags |= AGENT_STATUS_FLAG_ABSENT;
}

// Sends the hover and selection marks from m_flags to both bars. Callers change the flags first
// and then call this.
void GmAgentStatus::UpdateHighlight() {
    if (!Styled(AGENT_STATUS_STYLE_HIGHLIGHT))
        return;
    for (i32 code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY}) {
        if (const FrameId bar = Child(code)) {
            const unsigned_ptr over = (m_flags & AGENT_STATUS_FLAG_MOUSE_OVER) != 0;
            const unsigned_ptr selected = (m_flags & AGENT_STATUS_FLAG_MANUAL_TARGET) != 0;
            FrameSendMessage(bar, UI_PROGRESS_MSG_80, (void *)over, nullptr);
            FrameSendMessage(bar, UI_PROGRESS_MSG_83, (void *)selected, nullptr);
        }
    }
}

void GmAgentStatus::UpdateNameColor() {
    const FrameId name = Child(AGENT_STATUS_CHILD_NAME);
    if (!name)
        return;
    // The tests run in order of priority, so a dead agent that is also the target keeps the colour
    // for dead, and the disabled colour beats all the others.
    u32 color = NAME_PLAIN;
    if (m_flags & AGENT_STATUS_FLAG_DISABLED)
        color = NAME_DISABLED;
    else if (m_flags & AGENT_STATUS_FLAG_DEAD)
        color = NAME_DEAD;
    else if (m_flags & AGENT_STATUS_FLAG_ABSENT)
        color = NAME_ABSENT;
    else if ((m_flags & AGENT_STATUS_FLAG_MANUAL_TARGET) && Styled(AGENT_STATUS_STYLE_HIGHLIGHT))
        color = NAME_TARGET;
    FrameSendMessage(name, GM_AGENT_NAME_MSG_SET_COLOR, (void *)(unsigned_ptr)color, nullptr);
}

void GmAgentStatus::ShowDot() {
    if (const FrameId dot = Child(AGENT_STATUS_CHILD_DOT)) {
        // The agent is sent even if the dot is about to be hidden, so it is already correct when
        // shown again.
        FrameSendMessage(dot, GM_AGENT_STATUS_DOT_MSG_SET_AGENT, (void *)(unsigned_ptr)m_agentId, nullptr);
        FrameShow(dot, !(m_flags & AGENT_STATUS_FLAG_DISABLED));
    }
}

// The action button takes only an agent in the world: one the server named
// that has no view yet (or any more) offers no actions.
void GmAgentStatus::SendActionAgent() {
    if (const FrameId action = Child(AGENT_STATUS_CHILD_ACTION)) {
        const u32 agent = m_agentId && AvValidate(m_agentId) ? m_agentId : 0;
        FrameSendMessage(action, GM_CORE_ACTION_MSG_SET_AGENT, (void *)(unsigned_ptr)agent, nullptr);
    }
}

// Stores the ids first, then rebuilds the flags, and only then updates the children, since each of
// those steps reads the ids or the flags. SetPlayer follows the same order.
void GmAgentStatus::SetAgent(u32 agent) {
    if (agent != m_agentId)
        ResetBars();
    m_agentId = agent;
    m_playerId = 0;
    ReadFlags();
    UpdateHighlight();
    UpdateNameColor();
    SendActionAgent();
    if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME))
        FrameSendMessage(name, GM_AGENT_NAME_MSG_SET_AGENT, (void *)(unsigned_ptr)agent, nullptr);
    ShowDot();
    FrameSetMouseFlags(m_frameId, MOUSE_FLAGS, 0);
    // ReadFlags has already set the target mark from the same source, so this call finds no change
    // in it. What it adds is the notification to the parent when the agent is the target in an
    // outpost.
    OnTargetChanged(AvSelectGetManualTarget());
    RefreshEnergy();
    RefreshHealth();
    // OnLayout puts the name at the left or in the centre depending on the agent's kind, so a new
    // agent may need a new layout.
    FrameInvalidateLayout(m_frameId);
}

// Shows a player through their agent. The player id is kept even if the agent is 0, so a click can
// still select the player.
void GmAgentStatus::SetPlayer(u32 player) {
    const u32 agent = CharCliPlayerGetAgent(player);
    if (agent != m_agentId)
        ResetBars();
    m_agentId = agent;
    m_playerId = player;
    ReadFlags();
    UpdateHighlight();
    UpdateNameColor();
    SendActionAgent();
    if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME))
        FrameSendMessage(name, GM_AGENT_NAME_MSG_SET_PLAYER, (void *)(unsigned_ptr)player, nullptr);
    // Destroyed on every call, even for the same player, because the conditions below are judged
    // anew and a fresh icon is created if they hold.
    if (const FrameId icon = Child(AGENT_STATUS_CHILD_PARTY_ICON))
        FrameDestroy(icon);
    // A flag beside the party's other members while the party gathers in an
    // outpost.
    const u32 party = PartyCliGetPartyId();
    // All must hold: there is a party, the player is in it and is not the client's own, the map is
    // an outpost and the client is not observing.
    const bool wanted = party && PartyCliFindPlayer(party, player) && player != MissionCliGetPlayerId() &&
                        MissionCliGetMap() == STATUS_OUTPOST && !MissionCliIsObserver();
    if (wanted) {
        const FrameId icon =
            FrameCreate(m_frameId, 0, AGENT_STATUS_CHILD_PARTY_ICON, GmAgentStatusPartyIconProc, nullptr, nullptr);
        FrameSetLayer(icon, 1);
        // The subscription is kept in step with the icon: made when one is created and dropped
        // when none is wanted.
        FrameSubscribe(m_frameId, UI_MSG_PARTY_PLAYER_FLAG2_CHANGED);
        // The icon exists for each wanted player but shows only while the flag is set;
        // RefreshPartyIcon switches it later.
        FrameShow(icon, PartyCliGetPlayerFlag2(party, player));
    } else {
        FrameUnsubscribe(m_frameId, UI_MSG_PARTY_PLAYER_FLAG2_CHANGED);
    }
    ShowDot();
    FrameSetMouseFlags(m_frameId, MOUSE_FLAGS, 0);
    OnTargetChanged(AvSelectGetManualTarget());
    RefreshEnergy();
    RefreshHealth();
}

// Sets the mark as the caller asks, without consulting the actual target. The next target change
// may set it differently through OnTargetChanged.
void GmAgentStatus::SetSelected(u32 selected) {
    const u32 before = m_flags;
    SetFlag(AGENT_STATUS_FLAG_MANUAL_TARGET, selected != 0);
    if (before != m_flags) {
        UpdateHighlight();
        UpdateNameColor();
    }
}

void GmAgentStatus::Enable(u32 enabled) {
    const u32 before = m_flags;
    SetFlag(AGENT_STATUS_FLAG_DISABLED, !enabled);
    // A repeated message with the same state ends here, so the name is not refreshed and the bars
    // are not sent again.
    if (before == m_flags)
        return;
    if (enabled)
        ShowDot();
    // Disabling freezes the name label's texts, and enabling lets it fetch what changed in the
    // meantime.
    if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME))
        FrameSendMessage(name, GM_AGENT_NAME_MSG_SHOW_DETAILS, (void *)(unsigned_ptr)enabled, nullptr);
    // In an outpost a disabled control still takes the mouse, so it can be clicked there;
    // elsewhere all its mouse flags are cleared.
    if (enabled || MissionCliGetMap() == STATUS_OUTPOST)
        FrameSetMouseFlags(m_frameId, MOUSE_FLAGS, 0);
    else
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    // Redone at once rather than on the next tick: a disabled bar is cleared, and an enabled one
    // reads its agent again.
    RefreshEnergy();
    RefreshHealth();
    UpdateNameColor();
}

// Called for target change messages and at the end of setting an agent or a player. Agent 0 never
// matches, so an empty control is not marked when there is no target.
void GmAgentStatus::OnTargetChanged(u32 manualTarget) {
    const bool match = m_agentId && m_agentId == manualTarget;
    // In an outpost a change to another agent leaves the mark: the party
    // windows' rows keep their selection there.
    if (!match && MissionCliGetMap() == STATUS_OUTPOST)
        return;
    const u32 before = m_flags;
    SetFlag(AGENT_STATUS_FLAG_MANUAL_TARGET, match);
    if (before != m_flags) {
        UpdateHighlight();
        UpdateNameColor();
    }
    // Sent on every match, even if the mark was already set, so the parent also hears of a target
    // that was chosen again.
    if (match && MissionCliGetMap() == STATUS_OUTPOST)
        FrameNotifyParent(m_frameId, NOTIFY_SELECTED, 1, 0);
}

// Empties a bar: no fill, no text and no arrows, with the given skin telling why, either disabled
// or no data. The same values are kept in m_told, so AGENT_STATUS_MSG_GET_BAR reports the cleared
// state.
void GmAgentStatus::ClearBar(FrameId bar, u32 skin) {
    const u32 slot = bar == Child(AGENT_STATUS_CHILD_HEALTH) ? 0 : 1;
    m_told[slot] = {0, AGENT_STATUS_BAR_RANGE, 0, 0, false, skin, AGENT_STATUS_COLOR_OWN};
    m_toldSet[slot] = true;
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURRENT, nullptr, nullptr);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_TEXT, nullptr, nullptr);
    FrameSendMessage(bar, UI_PROGRESS_MSG_81, (void *)(unsigned_ptr)AGENT_STATUS_BAR_RANGE, nullptr);
    FrameSendMessage(bar, UI_PROGRESS_MSG_82, nullptr, nullptr);
    FrameSendMessage(bar, UI_PROGRESS_MSG_84, (void *)(unsigned_ptr)skin, nullptr);
    FrameSendMessage(bar, UI_PROGRESS_MSG_85, (void *)(unsigned_ptr)AGENT_STATUS_COLOR_OWN, nullptr);
}

// Computes the bar, remembers it and sends it. The remembered copy has to match what is sent, so a
// value added to one belongs in the other.
void GmAgentStatus::SetBar(FrameId bar, const AvCharStatRecord &record, float pipUnit, float minimum, float scale,
                           u32 colorId, u32 skin) {
    if (!bar)
        AssertFail("progressFrame", __FILE__, __LINE__);
    const bool showValues = Styled(AGENT_STATUS_STYLE_SHOW_VALUES);
    GmAgentStatusBar shown = GmAgentStatusComputeBar(record, showValues, pipUnit, minimum, scale);
    // GmAgentStatusComputeBar leaves the skin and the colour at zero; they are the caller's choice
    // and are filled in here.
    shown.skin = skin;
    shown.colorId = colorId;
    const u32 slot = bar == Child(AGENT_STATUS_CHILD_HEALTH) ? 0 : 1;
    m_told[slot] = shown;
    m_toldSet[slot] = true;
    // A null text removes the number, which is how bars without the show-values style stay
    // unlabelled.
    const char16_t *text = shown.hasText ? TextEncodeIdParams(TEXT_BAR_NUMBER, TEXT_PARAM_NUM1, shown.number, 0)
                                         : nullptr;
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURRENT, (void *)(unsigned_ptr)shown.value, nullptr);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_TEXT, (void *)text, nullptr);
    FrameSendMessage(bar, UI_PROGRESS_MSG_81, (void *)(unsigned_ptr)shown.lowMax, nullptr);
    // The count is signed and is cast to u32 before it is widened to a pointer: -3 travels as
    // 0xFFFFFFFD, and the sign can be recovered from the low 32 bits.
    FrameSendMessage(bar, UI_PROGRESS_MSG_82, (void *)(unsigned_ptr)(u32)shown.pips, nullptr);
    FrameSendMessage(bar, UI_PROGRESS_MSG_85, (void *)(unsigned_ptr)colorId, nullptr);
    FrameSendMessage(bar, UI_PROGRESS_MSG_84, (void *)(unsigned_ptr)skin, nullptr);
}

void GmAgentStatus::RefreshEnergy() {
    if (!Styled(AGENT_STATUS_STYLE_SHOW_ENERGY))
        return;
    const FrameId bar = Child(AGENT_STATUS_CHILD_ENERGY);
    if (!bar)
        AssertFail("energyFrame", __FILE__, __LINE__);
    // Disabled is tested before the data, so a disabled bar stays cleared even though its agent
    // has values and the ticks go on.
    if (m_flags & AGENT_STATUS_FLAG_DISABLED) {
        ClearBar(bar, AGENT_STATUS_SKIN_DISABLED);
    } else if (m_agentId && AvHasData(m_agentId)) {
        AvCharStatRecord record;
        AvGetCharEnergy(m_agentId, &record);
        // The minimum of 0 lets energy show 0, unlike health, and the scale of 0 means the bar is
        // never shortened.
        SetBar(bar, record, ENERGY_PIP_UNIT, 0, 0, AGENT_STATUS_COLOR_OWN, AGENT_STATUS_SKIN_ENERGY);
    } else {
        ClearBar(bar, AGENT_STATUS_SKIN_NO_DATA);
    }
}

void GmAgentStatus::RefreshHealth() {
    if (!Styled(AGENT_STATUS_STYLE_SHOW_HEALTH))
        return;
    const FrameId bar = Child(AGENT_STATUS_CHILD_HEALTH);
    if (!bar)
        AssertFail("healthFrame", __FILE__, __LINE__);
    if (m_flags & AGENT_STATUS_FLAG_DISABLED) {
        ClearBar(bar, AGENT_STATUS_SKIN_DISABLED);
    } else if (m_agentId && AvHasData(m_agentId)) {
        AvCharStatRecord record;
        AvGetCharStat(m_agentId, &record);
        u32 colorId = AGENT_STATUS_COLOR_OWN, skin = AGENT_STATUS_SKIN_HEALTH;
        float scale = 0;
        if (Styled(AGENT_STATUS_STYLE_TEAM_COLORS)) {
            // The team colour asks the view; an agent out of sight has none.
            colorId = AvGetCharView(m_agentId) ? AvGetTeamColour(m_agentId) : 7;
        } else {
            // One skin is chosen, and the first match wins: an agent that is both special and
            // degenerating gets the special skin.
            if (record.status & CHAR_STATE_SPECIAL)
                skin = AGENT_STATUS_SKIN_SPECIAL;
            else if (record.status & CHAR_STATE_DEGENERATING)
                skin = AGENT_STATUS_SKIN_DEGENERATING;
            else if (record.status & CHAR_STATE_ALT)
                skin = AGENT_STATUS_SKIN_ALT;
            // Separate from the skin, so a shortened bar can come with any of them. With team
            // colours neither the skin nor the length follows these states.
            if (record.status & CHAR_STATE_REDUCED)
                scale = REDUCED_SCALE;
        }
        SetBar(bar, record, HEALTH_PIP_UNIT, HEALTH_MINIMUM, scale, colorId, skin);
    } else if (Styled(AGENT_STATUS_STYLE_NAME_LEFT)) {
        // A control with its name at the left shows a full bar for an agent without data, where
        // others show an empty one with the no-data skin.
        const AvCharStatRecord full = {1, 1, 0, 1, 0};
        SetBar(bar, full, HEALTH_PIP_UNIT, HEALTH_MINIMUM, 0, AGENT_STATUS_COLOR_OWN, AGENT_STATUS_SKIN_HEALTH);
    } else {
        ClearBar(bar, AGENT_STATUS_SKIN_NO_DATA);
    }
}

// Polls the values on each tick, and this is what keeps the bars moving: no message handled here
// reports a change of health or energy.
void GmAgentStatus::OnTick(const FrameMsgTick *) {
    if (!Styled(AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH))
        AssertFail("FrameTestStyles(ThisFrame(), (AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH))",
                   __FILE__, __LINE__);
    RefreshEnergy();
    RefreshHealth();
}

// Answers the frame's own enable message and changes only the mouse input. The disabled look and
// its flag belong to Enable, which is run by AGENT_STATUS_MSG_ENABLE.
void GmAgentStatus::OnEnable(u32 enabled) {
    if (enabled)
        FrameSetMouseFlags(m_frameId, MOUSE_FLAGS, 0);
    else
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
}

void GmAgentStatus::OnMouseDown(const FrameMsgMouse *mouse) {
    if (mouse->button != 0 || !mouse->buttons)
        return;
    const bool showValues = Styled(AGENT_STATUS_STYLE_SHOW_VALUES);
    // A double click asks for the selection with interaction, a single click for the selection
    // alone. Bars that show values never ask for interaction, as the next test adds the flag for
    // them too.
    u32 flags = mouse->doubleClick ? UiMsgGameSelect::FLAG_DBL_CLICK | UiMsgGameSelect::FLAG_DUE_TO_CLICK
                                   : UiMsgGameSelect::FLAG_DUE_TO_CLICK | UiMsgGameSelect::FLAG_NO_INTERACT;
    if (showValues)
        flags |= UiMsgGameSelect::FLAG_NO_INTERACT;
    // The call-out key held over a bar tells the party how the agent is.
    if (showValues && Styled(AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH) &&
        GmIsCalloutKeyHeld() && AvHasData(m_agentId)) {
        // A dead agent gives one callout. A living one gives one for each bar the control has, so
        // a control with both bars sends two. The click goes on to select the agent in either
        // case.
        if (m_flags & AGENT_STATUS_FLAG_DEAD) {
            CharCliSendCallout(CALLOUT_DEAD, m_agentId);
        } else {
            if (Styled(AGENT_STATUS_STYLE_SHOW_HEALTH))
                CharCliSendCallout(CALLOUT_HEALTH, m_agentId);
            if (Styled(AGENT_STATUS_STYLE_SHOW_ENERGY))
                CharCliSendCallout(CALLOUT_ENERGY, m_agentId);
        }
    }
    // The id and the message below are chosen by the same test and must stay so: one message
    // carries a player id, the other an agent id.
    UiMsgGameSelect select = {flags, m_playerId ? m_playerId : m_agentId};
    FrameBroadcast(m_playerId ? UI_MSG_GAME_SELECT : UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
    if (MissionCliGetMap() == STATUS_OUTPOST)
        FrameNotifyParent(m_frameId, NOTIFY_SELECTED, 1, 0);
}

void GmAgentStatus::OnMouseHover(u32 entered) {
    const u32 before = m_flags;
    SetFlag(AGENT_STATUS_FLAG_MOUSE_OVER, entered != 0);
    // The hover mark affects only the bars, so the name's colour needs no update.
    if (before != m_flags)
        UpdateHighlight();
}

// Works on one rectangle that shrinks as children take their share, so the order of the steps
// decides the layout: action button, bars, party icon, dot, name.
void GmAgentStatus::OnLayout(const FrameMsgLayout *layout) {
    MathRect rect = {0, 0, layout->clientWidth, layout->clientHeight};
    FrameMarginsParams params = {};
    if (const FrameId action = Child(AGENT_STATUS_CHILD_ACTION)) {
        FramePlace(action, FrameMargins::LEFT | FrameMargins::CENTER | FrameMargins::CONSUME_H, &rect, &params);
        FrameMarginsAdjust(3, FrameMargins::LEFT, &rect);
    }
    const FrameId health = Child(AGENT_STATUS_CHILD_HEALTH);
    // With both bars, energy takes a strip of 12 at the bottom: from a height of 34, health keeps
    // 22. Alone, it fills the whole rectangle.
    if (const FrameId energy = Child(AGENT_STATUS_CHILD_ENERGY)) {
        if (health) {
            params = {};
            params.inputMask = FrameMarginsParams::INPUT_HEIGHT;
            params.height = ENERGY_STRIP;
            FramePlace(energy, FrameMargins::BOTTOM | FrameMargins::FILL_H | FrameMargins::CONSUME_V, &rect, &params);
        } else {
            params = {};
            FramePlace(energy, FrameMargins::FILL_H | FrameMargins::FILL_V, &rect, &params);
        }
    }
    if (health) {
        params = {};
        // Fills the rectangle without consuming it, so the children placed next lie over the
        // health bar.
        FramePlace(health, FrameMargins::FILL_H | FrameMargins::FILL_V, &rect, &params);
    }
    // These margins inset the icon, the dot and the name from the ends of the bars; the bars are
    // already placed and are not affected.
    FrameMarginsAdjust(3, FrameMargins::LEFT, &rect);
    FrameMarginsAdjust(4, FrameMargins::RIGHT, &rect);
    if (const FrameId icon = Child(AGENT_STATUS_CHILD_PARTY_ICON)) {
        params = {};
        FramePlace(icon, FrameMargins::LEFT | FrameMargins::CENTER | FrameMargins::CONSUME_H, &rect, &params);
    }
    const FrameId dot = Child(AGENT_STATUS_CHILD_DOT);
    // A hidden dot takes no space, and the name may then use the full width.
    if (dot && FrameIsShown(dot)) {
        params = {};
        FramePlace(dot, FrameMargins::RIGHT | FrameMargins::CENTER | FrameMargins::CONSUME_H, &rect, &params);
        FrameMarginsAdjust(4, FrameMargins::RIGHT, &rect);
    }
    if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME)) {
        params = {};
        // The kind is asked only for a nonzero agent. Characters have their name at the left,
        // other agents in the centre of what remains.
        if (Styled(AGENT_STATUS_STYLE_NAME_LEFT) || (m_agentId && AvGetKind(m_agentId) == STATUS_CHARACTER_KIND)) {
            FrameMarginsAdjust(2, FrameMargins::LEFT, &rect);
            FramePlace(name, FrameMargins::LEFT | FrameMargins::CENTER, &rect, &params);
        } else {
            FramePlace(name, FrameMargins::CENTER, &rect, &params);
        }
    }
}

// Without the heads-up style the control is as wide as allowed and 22 high. With it, the longer
// side sets the length and the thickness is 8 percent of that, kept between 4 and the shorter side
// unless that is itself below 4.
void GmAgentStatus::OnMeasure(const FrameMsgMeasure *measure) {
    const float w = measure->availWidth, h = measure->availHeight;
    float width = w, height = PLAIN_HEIGHT;
    if (Styled(AGENT_STATUS_STYLE_HUD)) {
        if (w >= h) {
            // With 300 x 40 available the height is 0.08 * 300 = 24. With 40 x 30 it would be 3.2
            // and is raised to 4.
            height = fmaxf(fminf(HUD_THICKNESS * w, h), HUD_MIN_THICKNESS);
        } else {
            height = h;
            width = fmaxf(fminf(HUD_THICKNESS * h, w), HUD_MIN_THICKNESS);
        }
    }
    // Makes room for the strip OnLayout cuts off, so a plain control with both bars is 22 + 12 =
    // 34 high.
    if (Child(AGENT_STATUS_CHILD_HEALTH) && Child(AGENT_STATUS_CHILD_ENERGY))
        height += ENERGY_STRIP;
    measure->size[0] = width;
    measure->size[1] = height;
}

void GmAgentStatus::RefreshPartyIcon() {
    if (const FrameId icon = Child(AGENT_STATUS_CHILD_PARTY_ICON)) {
        FrameShow(icon, PartyCliGetPlayerFlag2(PartyCliGetPartyId(), m_playerId));
        FrameClearContent(icon);
        FrameInvalidateLayout(m_frameId);
    }
}

// For most messages msg is the value itself, read once here; the cases with a record use msg as a
// pointer instead. A return of 1 means handled, and 0 tells the caller of AGENT_STATUS_MSG_GET_BAR
// that nothing was written.
int GmAgentStatus::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    const u32 value = (u32)(unsigned_ptr)msg;
    switch (hdr.msgId) {
    case AGENT_STATUS_MSG_SET_AGENT:
        SetAgent(value);
        return 1;
    case AGENT_STATUS_MSG_ENABLE:
        Enable(value);
        return 1;
    case AGENT_STATUS_MSG_SET_PLAYER:
        SetPlayer(value);
        return 1;
    case AGENT_STATUS_MSG_SET_SELECTED:
        SetSelected(value);
        return 1;
    case AGENT_STATUS_MSG_SET_NAME:
    case AGENT_STATUS_MSG_SET_PROFESSION:
        // The record is passed on to the name label unchanged, so it has to be in the label's own
        // format. A control without a name still reports the message as handled.
        if (const FrameId name = Child(AGENT_STATUS_CHILD_NAME))
            FrameSendMessage(name,
                             hdr.msgId == AGENT_STATUS_MSG_SET_NAME ? GM_AGENT_NAME_MSG_SET_NAME
                                                                    : GM_AGENT_NAME_MSG_SET_PROFESSIONS,
                             msg, nullptr);
        return 1;
    case AGENT_STATUS_MSG_GET_FLAGS:
        if (out)
            *(u32 *)out = m_flags;
        return 1;
    case AGENT_STATUS_MSG_GET_BAR: {
        const u32 slot = value == (u32)AGENT_STATUS_CHILD_HEALTH ? 0 : 1;
        if (!out || !Child((i32)value) || !m_toldSet[slot])
            return 0;
        *(GmAgentStatusBar *)out = m_told[slot];
        return 1;
    }
    case UI_MSG_AGENT_VIEW_CREATED:
    case UI_MSG_AGENT_VIEW_REMOVED:
        // Testing the value first keeps a message for agent 0 from matching a control that has no
        // agent.
        if (value && value == m_agentId && Styled(AGENT_STATUS_STYLE_TRACK_VIEW)) {
            SetFlag(AGENT_STATUS_FLAG_ABSENT, hdr.msgId == UI_MSG_AGENT_VIEW_REMOVED);
            UpdateNameColor();
        }
        return 1;
    case UI_MSG_CHAR_STATUS_CHANGED: {
        const u32 *change = (const u32 *)msg; // {agent, flags, changed bits}
        // The changed bits tell whether the message concerns death at all, and the flags give the
        // new state: {7, 0x10, 0x10} marks agent 7 dead, and {7, 0, 0x10} marks it living again.
        if (change && change[0] && change[0] == m_agentId && (change[2] & CHAR_STATE_DEAD)) {
            SetFlag(AGENT_STATUS_FLAG_DEAD, (change[1] & CHAR_STATE_DEAD) != 0);
            UpdateNameColor();
        }
        return 1;
    }
    case UI_MSG_TARGET_CHANGED:
        if (msg)
            OnTargetChanged(((const AvTargetChangedMsg *)msg)->manualTarget);
        return 1;
    case UI_MSG_PARTY_PLAYER_FLAG2_CHANGED: {
        const PartyUiPlayer *change = (const PartyUiPlayer *)msg;
        if (change && change->party == 0 && change->player && change->player->playerId == m_playerId)
            RefreshPartyIcon();
        return 1;
    }
    default:
        return 0;
    }
}

// The party flag's images, shared by every icon.
HFrameImageList s_partyIconImages;

} // namespace

// Turns a stat record into what a bar shows. With a fraction of 0.5, a limit of 1 and a maximum of
// 480, the value is half the range and the number 240; a rate of 0.0125 at 2 points per arrow
// gives 0.0125 * 480 / 2 = 3 arrows.
GmAgentStatusBar GmAgentStatusComputeBar(const AvCharStatRecord &record, bool showValues, float pipUnit,
                                         float minimum, float scale) {
    GmAgentStatusBar bar = {};
    // The fill never passes the record's limit: a fraction of 0.9 with a limit of 0.7 shows 0.7.
    const float shown = fminf(record.fraction, record.limit);
    if (showValues) {
        bar.hasText = true;
        // A dead agent shows 0 whatever the minimum is. Otherwise the minimum applies, so 0.3
        // points of health show as 1. The added 0.001 keeps a product such as 239.9999, short only
        // through float rounding, from being cut to 239.
        bar.number = (record.status & CHAR_STATE_DEAD)
                         ? 0
                         : ToU32(floorf(fmaxf(minimum, shown * (float)record.max) + 0.001f));
        bar.pips = RoundPips(record.rate * (float)record.max / pipUnit);
    }
    // Shortens the bar and its fill together: a scale of 0.8 and a fraction of 0.5 give a maximum
    // of 0.8 and a value of 0.4 of the range. The number above is not scaled.
    if (scale > 0) {
        bar.value = RoundToU32(shown * scale * AGENT_STATUS_BAR_RANGE);
        bar.lowMax = RoundToU32(scale * AGENT_STATUS_BAR_RANGE);
    } else {
        bar.value = RoundToU32(shown * AGENT_STATUS_BAR_RANGE);
        bar.lowMax = RoundToU32(record.limit * AGENT_STATUS_BAR_RANGE);
    }
    // The record comes from what the server sent: a value past the reduced
    // maximum (a fraction above 1) is shown at the maximum.
    if (bar.lowMax > AGENT_STATUS_BAR_RANGE) {
        LogMsgOnce(2, __FILE__, __LINE__, "Agent status: a bar's maximum %u above its range; clamped", bar.lowMax);
        bar.lowMax = AGENT_STATUS_BAR_RANGE;
    }
    if (bar.value > bar.lowMax) {
        LogMsgOnce(2, __FILE__, __LINE__, "Agent status: a bar's value %u above its maximum %u; clamped", bar.value,
                   bar.lowMax);
        bar.value = bar.lowMax;
    }
    return bar;
}

int GmAgentStatusProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // No background of its own: the bars and the plate are all it shows.
    if (hdr.msgId == FRAME_MSG_PREPAINT)
        return 0;
    return UiCtlInstance<GmAgentStatus>(hdr, msg, out);
}

int GmAgentStatusPartyIconProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER: {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(PARTY_ICON_FILE, name);
        // The strip of 128 x 32 holds 128 / 32 = 4 images, and the paint code draws the one with
        // index 1.
        s_partyIconImages =
            FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {32, 32}, {128, 32}, name, 4);
        break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
        if (s_partyIconImages)
            HandleRelease(s_partyIconImages);
        // Nulled after the release so that a paint arriving later skips the image instead of using
        // a released handle.
        s_partyIconImages = nullptr;
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        // Draws only in the pass with layer bit 0 set, so the image is not added again in the
        // others. The message then goes on to the default procedure.
        if (s_partyIconImages && (paint.layers & 1))
            FrameAddImage(hdr.frameId, paint.frameRect, s_partyIconImages, 1, 0, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = PARTY_ICON_SIZE;
        measure.size[1] = PARTY_ICON_SIZE;
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
