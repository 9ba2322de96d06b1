// The effects monitor and its entries (see gmeffect.h).
#include "vx/ui/game/gmeffect.h"

#include <math.h>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclimorale.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/const/const.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/game/controls/skillimage.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmeffectfloater.h"
#include "vx/ui/game/gmtipskill.h"
#include "vx/ui/game/gmupkeepinfo.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/help/helpguide.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uiicon.h"
#include "vx/ui/uitip.h"

namespace gm_effect {

// Entry styles: the small pop-in with a monitor of small entries.
constexpr u32 ENTRY_STYLES = 0x300;
// CreateEntry adds this bit to an entry whose monitor has GM_EFFECT_STYLE_SMALL_ENTRIES. The entry
// reads it back as a frame style, in PopInStart for the smaller overshoot and in
// GmEffectIconEntry::Build for the smaller number.
constexpr u32 ENTRY_STYLE_SMALL = 0x1000;
// Skill image styles of the skill and the upkeep entries.
constexpr u32 SKILL_IMAGE_STYLES = 0x1080;
constexpr u32 UPKEEP_IMAGE_STYLES = 0x80;
// The counter's and the morale's number.
constexpr u32 NUMBER_STYLES = 0x94080;
constexpr u32 NUMBER_TEXT_STYLE_SMALL = 0, NUMBER_TEXT_STYLE = 8;
// Drawing layers of the icon entries' children.
constexpr i32 ICON_LAYER = 0, NUMBER_LAYER = 1, POP_IN_LAYER = 2;
// The skill and upkeep entries' pop-in goes over the icon.
constexpr i32 SKILL_POP_IN_LAYER = 1;
// The morale that shows no entry; the character client reads 0 for an
// agent the server gave no morale, which is neutral as well.
constexpr i32 MORALE_NEUTRAL = 100;
constexpr i32 MORALE_NONE = 0;

// The monitor uses this test to decide whether to make the morale entry, and the entry uses it to
// decide whether to stay. Both must use the same test, or the monitor would make entries that ask
// to be removed at once.
bool MoraleShown(i32 morale) {
    return morale != MORALE_NEUTRAL && morale != MORALE_NONE;
}
// A rank from this on is shown less this.
constexpr u32 RANK_OFFSET = 100;
// The skill types with a sort group of their own, in group order from
// GM_EFFECT_GROUP_FIRST_SKILL_TYPE on.
constexpr u32 SKILL_TYPE_ORDER[] = {8, 4, 22, 5, 10, 3, 19, 12, 6};
// Skills of this type are not the player's to look up in the help guide.
constexpr u32 SKILL_TYPE_NO_GUIDE = 8;
// Blinking: the warning before the end is a fifth of the time, within
// 2..4 seconds; the blink steps shrink towards the end within these.
constexpr float WARN_SHARE = 0.2f, WARN_MIN = 2.0f, WARN_MAX = 4.0f;
constexpr float BLINK_SHARE = 0.125f, BLINK_MIN = 0.0625f, BLINK_MAX = 0.333f;
// Mouse input the entries take: button 0 and hover.
constexpr u32 ENTRY_MOUSE_FLAGS = 17;

float Clamp(float v, float low, float high) {
    return v < low ? low : (v > high ? high : v);
}

// Tells the monitor's entries from other children by control code. Code 0 is no entry, so
// m_creating can use 0 to mean that nothing is being made.
bool IsEntryCode(i32 code) {
    return code > 0 && code < CTL_EFFECT_UPKEEP_TERM;
}

// --- Tooltips -----------------------------------------------------------------

bool TipsOff() {
    // Until the preferences are initialised the flag is not read, and tooltips count as on.
    return PrefIsInitialized() && PrefGetFlag(GM_EFFECT_PREF_NO_TIPS) != 0;
}

// The message is sent for other preferences as well. This test keeps an entry from rebuilding its
// tooltip when a different flag changed or when the message has no record.
bool IsTipsFlag(const void *msg) {
    return msg && ((const UiMsgPrefChanged *)msg)->pref == GM_EFFECT_PREF_NO_TIPS;
}

// Turns the monitor's orientation bits into the pair of edges at which the entry and its tooltip
// meet, with no gap between them. The monitor sends the bits when it makes an entry and again when
// they change.
void SetPlacement(FrameId entry, u32 orientation) {
    u32 owner, tip;
    GmEffectTipPlacement(orientation, &owner, &tip);
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(entry, owner, tip, offset);
}

// The counter's tooltip: the own counter, or another agent's with its name.
class CounterTip : public UiTipContent {
public:
    explicit CounterTip(u32 agent) : m_agent(agent) {}
    const char16_t *GetText() override {
        // The value is read when the text is asked for and is not stored in the tip, so a text
        // made after a change shows the new number.
        const u32 counter = CharCliAgentGetPairValue(m_agent);
        if (m_agent == CharCliAgentGetControlled())
            return TextEncodeIdParams(GM_EFFECT_TEXT_COUNTER_OWN, TEXT_PARAM_NUM1, counter, 0);
        return TextEncodeIdParams(GM_EFFECT_TEXT_COUNTER_OTHER, TEXT_PARAM_NUM1, counter, TEXT_PARAM_CODED1,
                                  CharCliGetName(m_agent), 0);
    }
    // Answers nonzero just for a change of this tip's own agent. The message begins with the agent
    // id, and changes of other agents arrive here too because the subscription is by message id
    // alone.
    u32 OnMessage(const FrameMsgHdr &hdr, void *msg, void *) override {
        return hdr.msgId == UI_MSG_AGENT_PAIR_VALUE && msg && ((const u32 *)msg)[0] == m_agent;
    }
    void GetSubscriptions(CArray<u32> *msgIds) override { ArrayAdd(*msgIds, UI_MSG_AGENT_PAIR_VALUE); }

private:
    u32 m_agent;
};

// The morale's tooltip: above or below neutral, own or another agent's.
class MoraleTip : public UiTipContent {
public:
    explicit MoraleTip(u32 agent) : m_agent(agent) {}
    const char16_t *GetText() override {
        // Neutral counts as low here, so 100 and the 0 of an agent without morale would both take
        // the low text. MoraleShown keeps the entry from being made for those two values.
        const bool low = CharCliGetMorale(m_agent) <= MORALE_NEUTRAL;
        if (m_agent == CharCliAgentGetControlled())
            return TextEncodeId(low ? GM_EFFECT_TEXT_MORALE_LOW_OWN : GM_EFFECT_TEXT_MORALE_HIGH_OWN);
        return TextEncodeIdParams(low ? GM_EFFECT_TEXT_MORALE_LOW_OTHER : GM_EFFECT_TEXT_MORALE_HIGH_OTHER,
                                  TEXT_PARAM_CODED1, CharCliGetName(m_agent), 0);
    }
    u32 OnMessage(const FrameMsgHdr &hdr, void *msg, void *) override {
        return hdr.msgId == UI_MSG_MORALE && msg && ((const CharUiMorale *)msg)->agent == m_agent;
    }
    void GetSubscriptions(CArray<u32> *msgIds) override { ArrayAdd(*msgIds, UI_MSG_MORALE); }

private:
    u32 m_agent;
};

// The factory parameter's data is the agent id that GmEffectIconEntry::SetTip put there. The
// content is allocated here and handed over to the caller.
UiTipContent *MakeCounterTip(const UiTipFactoryParam *param) {
    return new CounterTip(param->data);
}
UiTipContent *MakeMoraleTip(const UiTipFactoryParam *param) {
    return new MoraleTip(param->data);
}

// --- Pop-in --------------------------------------------------------------------

// A new model of what the icon shows now, spanning {0, 0, 1, 1}: a skill
// image's framed icon, or an image list's image as a quad; null when the
// icon has nothing to show yet.
HGrModel IconModel(FrameId icon) {
    // A skill image builds the model itself. The answer starts out zeroed, so an image that fills
    // in nothing yields null, which PopInStart takes as nothing to play. A model that is returned
    // belongs to the caller, who must release it.
    if (FrameHasClass(icon, SkillImageProc)) {
        SkillImageModel answer = {};
        FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_GET_MODEL, nullptr, &answer);
        return answer.model;
    }
    HFrameImageList images = nullptr;
    u32 index = CTLIMAGELIST_NO_INDEX;
    CtlImageListGetImage(icon, &images, &index);
    if (!images)
        return nullptr;
    HGrModel model = nullptr;
    // A list without a chosen index leaves the model null but still passes through the release
    // below, so the reference to the list is given back on this path too.
    if (index != CTLIMAGELIST_NO_INDEX) {
        MathVec2 dims, pos;
        HGrMaterial material = FrameImageListGetImage(images, index, &dims, &pos);
        // The image's place in its texture as two corners: position, then position plus size. An
        // image at (0.5, 0) of size (0.5, 1) gives {0.5, 0, 1, 1}.
        const float uv[4] = {pos.x, pos.y, pos.x + dims.x, pos.y + dims.y};
        model = Controls::SkillImage::CreateMaterialQuad(uv, material, {0, 0}, {1, 1});
        HandleRelease(material);
    }
    HandleRelease(images);
    return model;
}

// The pop-in child plays the icon once more over the hidden icon and tells
// the entry when it is done (GM_EFFECT_POPIN_NOTIFY_ENDED); one plays at a
// time. Small entries overshoot less.
void PopInStart(FrameId entry, i32 iconCode, i32 popInCode, i32 layer) {
    // A pop-in that is already playing is left to finish. A second one would need the same control
    // code, and the icon is already hidden.
    if (FrameGetChild(entry, popInCode))
        return;
    // The model is fetched before anything is changed. Without an icon or a model the function
    // leaves here with the icon still visible; hiding it first would leave it hidden, since no
    // pop-in would ever report its end.
    const FrameId icon = FrameGetChild(entry, iconCode);
    HGrModel model = icon ? IconModel(icon) : nullptr;
    if (!model)
        return;
    const bool small = FrameTestStyles(entry, ENTRY_STYLE_SMALL) != 0;
    const GmEffectPopInCreate create = {model,
                                        {0, 0, 1, 1},
                                        {1, 1},
                                        GM_EFFECT_POPIN_OPACITY,
                                        2,
                                        GM_EFFECT_POPIN_CENTRE,
                                        1,
                                        small ? GM_EFFECT_POPIN_SCALE_SMALL : GM_EFFECT_POPIN_SCALE,
                                        3};
    const FrameId popIn =
        FrameCreate(entry, GM_EFFECT_POPIN_STYLES, popInCode, GmEffectPopInProc, (void *)&create, nullptr);
    // The reference from IconModel is given back once the pop-in has been created with it.
    HandleRelease(model);
    FrameSetMouseFlags(popIn, 0, 0xFFFFFFFF);
    FrameSetLayer(popIn, layer);
    // Hiding the icon comes last, when the pop-in is there to stand in for it. PopInEnd is the
    // counterpart that shows it again.
    FrameShow(icon, 0);
}

// The pop-in finished: the icon shows again.
void PopInEnd(FrameId entry, i32 iconCode, i32 popInCode) {
    // Both children are looked up afresh and may be missing. Destroying the pop-in frees its
    // control code, which PopInStart tests before it plays another.
    if (const FrameId popIn = FrameGetChild(entry, popInCode))
        FrameDestroy(popIn);
    if (const FrameId icon = FrameGetChild(entry, iconCode))
        FrameShow(icon, 1);
}

// --- The skill effect entry -----------------------------------------------------

struct SkillBuff {
    // One running instance of the entry's skill. Several casters can keep the same skill on an
    // agent, and each instance is found again by its buff id when it is extended or removed.
    u32 buffId;
    u32 sourceAgent;
    u32 rank;
};

// One icon for one skill on one agent, however many buffs of that skill are running. The buffs
// decide the rank in the tooltip and whom a click selects, while a single timer drives the sweep
// and the blinking. OnCreate sets the two ids but not the timer fields or the shown rank, so the
// code counts on those starting at zero.
class GmEffectSkill : public UiCtlBase {
public:
    void OnTick(const FrameMsgTick *tick) override;
    void OnCreate(void *createParam) override;
    void OnMouseDown(const FrameMsgMouse *mouse) override;
    void OnNotify(const FrameMsgNotify *notify) override;
    void OnDestroy() override { ArrayClear(m_buffs); }

    // Names the messages that the switch in OnOwnMessage handles, so the two must be changed
    // together. The range test counts on the orientation id lying between the other two entry
    // messages.
    static bool OwnsMessage(u32 msgId) {
        return (msgId >= GM_EFFECT_ENTRY_MSG_ACTIVATE && msgId <= GM_EFFECT_ENTRY_MSG_ADD_BUFF) ||
               msgId == UI_MSG_BUFF_TARGET_ADDED || msgId == UI_MSG_BUFF_TARGET_EXTENDED ||
               msgId == UI_MSG_BUFF_TARGET_REMOVED || msgId == UI_MSG_PREF_FLAG_CHANGED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    CArray<SkillBuff> m_buffs; // by rank, lowest first
    u32 m_agentId;
    u32 m_skillId;
    // The rank the tooltip was last built with, after the offset of 100 has been taken off.
    // UpdateRank compares against it so that an unchanged rank does not rebuild the tooltip.
    u32 m_shownRank;
    // The longest time StartTimer has accepted so far, in seconds. It is not lowered again, so a
    // shorter renewal shows as a partly used sweep and not as a full one.
    float m_fullDuration;
    // Seconds since the timer was last started. m_end and m_nextBlink are points on this same
    // clock, so StartTimer has to set all three together.
    float m_elapsed;
    float m_end;
    float m_nextBlink;
    // True while the frame is subscribed to ticks. It keeps a renewed timer from subscribing a
    // second time and is cleared together with the subscription in OnTick.
    bool m_ticking;

private:
    FrameId Icon() const { return FrameGetChild(m_frameId, GM_EFFECT_SKILL_CHILD_IMAGE); }
    void AddBuff(const BuffTarget &buff);
    void Extend(const CharUiBuffTargetExtended &extended);
    void Remove(u32 buffId);
    void StartTimer(float seconds);
    void UpdateRank();
    void SetTip();
};

// The create value is the two-word array from AddTargetBuff and is read only during this call. The
// entry starts without a buff; the first one follows as GM_EFFECT_ENTRY_MSG_ADD_BUFF when creation
// is done.
void GmEffectSkill::OnCreate(void *createParam) {
    const u32 *create = (const u32 *)createParam; // {agent, skill}
    if (!create)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    m_agentId = create[0];
    m_skillId = create[1];
    if (!m_agentId)
        AssertFail("m_agentId", __FILE__, __LINE__);
    if (!m_skillId)
        AssertFail("m_skillId", __FILE__, __LINE__);
    m_buffs.m_chunk = 4;
    const FrameId icon =
        FrameCreate(m_frameId, SKILL_IMAGE_STYLES, GM_EFFECT_SKILL_CHILD_IMAGE, SkillImageProc, nullptr, nullptr);
    // The icon gives up its mouse input and the entry takes it below, so clicks and the tooltip
    // belong to the entry as a whole.
    FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
    FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void *)(unsigned_ptr)m_skillId, nullptr);
    FrameSetMouseFlags(m_frameId, ENTRY_MOUSE_FLAGS, 0);
    SetTip();
    FrameSubscribe(m_frameId, UI_MSG_BUFF_TARGET_ADDED);
    FrameSubscribe(m_frameId, UI_MSG_BUFF_TARGET_EXTENDED);
    FrameSubscribe(m_frameId, UI_MSG_BUFF_TARGET_REMOVED);
    FrameSubscribe(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
}

void GmEffectSkill::SetTip() {
    // Runs at creation, when the shown rank changes and when the tooltip preference changes. The
    // tooltip carries a copy of the rank, so it has to be set anew whenever m_shownRank changes.
    if (TipsOff()) {
        FrameClearTip(m_frameId);
        return;
    }
    const TipSkillMsgCreate tip = {m_skillId, 0, GM_TIP_SKILL_POWER_LEVEL, 0, m_shownRank};
    FrameSetTip(m_frameId, 0, GmTipSkillProc, (void *)&tip, sizeof(tip));
}

// The shown rank is the highest buff's, a rank from 100 on counting less
// 100; the tooltip follows it.
void GmEffectSkill::UpdateRank() {
    // An empty list gives rank 0. As an example, a last buff of rank 112 is shown as 12, and one
    // of rank 12 is also shown as 12, so going from one to the other leaves the tooltip alone.
    u32 rank = m_buffs.Count() ? m_buffs[m_buffs.Count() - 1].rank : 0;
    if (rank >= RANK_OFFSET)
        rank -= RANK_OFFSET;
    if (rank == m_shownRank)
        return;
    m_shownRank = rank;
    SetTip();
}

void GmEffectSkill::AddBuff(const BuffTarget &buff) {
    // Finds the first buff whose rank is not lower and inserts before it. Adding rank 7 to ranks
    // 3, 7, 7 gives index 1, so among equal ranks the older buffs stay nearer the end, where a
    // click looks first.
    u32 at = 0;
    while (at < m_buffs.Count() && m_buffs[at].rank < buff.value)
        ++at;
    ArrayInsert(m_buffs, at, SkillBuff{buff.buffId, buff.sourceAgent, buff.value});
    // A buff without a duration starts no timer and its icon stays steady. For the others the time
    // already passed is taken off: a 10 second buff that began 2500 ms ago has 7.5 seconds left.
    // One that has already run out is still listed, since the server has the say over its removal.
    if (buff.duration > 0) {
        const float remaining = buff.duration - (float)(TimeGetMs() - buff.startTime) / 1000.0f;
        if (remaining > 0)
            StartTimer(remaining);
    }
    UpdateRank();
    // The monitor answers by moving the entry behind the others of its group, and if it moved, by
    // sending back GM_EFFECT_ENTRY_MSG_ACTIVATE, which plays the pop-in.
    FrameNotifyParent(m_frameId, GM_EFFECT_NOTIFY_ACTIVATE, 0, 0);
}

void GmEffectSkill::Extend(const CharUiBuffTargetExtended &extended) {
    // The message goes out to the subscribed skill entries alike, so an id that is not in this
    // list is passed over without complaint.
    for (SkillBuff &buff : m_buffs) {
        if (buff.buffId != extended.buffId)
            continue;
        buff.rank = extended.value;
        // The new duration does not always take effect: StartTimer drops it when the time still
        // running is at least as long. The monitor is told of the renewal in either case.
        StartTimer(extended.duration);
        UpdateRank();
        FrameNotifyParent(m_frameId, GM_EFFECT_NOTIFY_ACTIVATE, 0, 0);
        return;
    }
}

// The last instance with the id goes; without instances the entry asks to
// be removed.
void GmEffectSkill::Remove(u32 buffId) {
    // Testing before the decrement lets the unsigned index run down to 0 and makes an empty list
    // end the loop at once.
    for (u32 i = m_buffs.Count(); i-- > 0;) {
        if (m_buffs[i].buffId != buffId)
            continue;
        // The ordered removal keeps the remaining buffs in their sequence, which UpdateRank needs
        // because it reads the last one as the highest.
        ArrayRemoveOrdered(m_buffs, i);
        UpdateRank();
        // The request comes last because the monitor destroys this entry in answer to it. Nothing
        // of the entry may be used afterwards.
        if (!m_buffs.Count())
            FrameNotifyParent(m_frameId, GM_EFFECT_NOTIFY_REMOVE, 0, 0);
        return;
    }
}

// A running time is only replaced by a longer one; the sweep keeps the
// longest time it was given as its whole.
void GmEffectSkill::StartTimer(float seconds) {
    // With 8 seconds left, a renewal of 5 is dropped and one of 12 restarts the timer. An equal
    // time is dropped as well. After the time is up the difference is zero or less, so a positive
    // time starts the timer again.
    if (!(seconds > m_end - m_elapsed))
        return;
    m_fullDuration = fmaxf(m_fullDuration, seconds);
    m_elapsed = 0;
    m_end = seconds;
    // The icon may be in the dark half of a blink or dimmed after its time ran out, so a restart
    // has to bring it back to full.
    FrameSetOpacity(Icon(), GM_EFFECT_OPAQUE);
    // Blinking starts a warning time before the end. Of 60 seconds a fifth is 12, cut to 4, so it
    // starts at 56; of 15 it is 3, so at 12; of 5 it is raised to 2, so at 3. For 1.5 seconds the
    // result would be negative, and the outer fmaxf makes it 0: the icon blinks from the start.
    m_nextBlink = fmaxf(0, seconds - Clamp(WARN_SHARE * seconds, WARN_MIN, WARN_MAX));
    const SkillImageTime sweep = {seconds, m_fullDuration};
    FrameSendMessage(Icon(), GM_CTL_SKILL_IMAGE_MSG_SET_DURATION, (void *)&sweep, nullptr);
    if (!m_ticking) {
        FrameSubscribe(m_frameId, FRAME_MSG_TICK);
        m_ticking = true;
    }
}

void GmEffectSkill::OnTick(const FrameMsgTick *tick) {
    if (!m_ticking)
        return;
    m_elapsed += tick->seconds;
    const FrameId icon = Icon();
    // The entry stays, dimmed, until the server's removal arrives, and the ticks stop because
    // there is nothing left to animate. A later renewal goes through StartTimer, which subscribes
    // again.
    if (m_elapsed >= m_end) {
        // The time is up but the server has not taken the buff off yet.
        FrameSetOpacity(icon, GM_EFFECT_DIMMED);
        FrameUnsubscribe(m_frameId, FRAME_MSG_TICK);
        m_ticking = false;
        return;
    }
    if (m_elapsed < m_nextBlink)
        return;
    // The icon's present opacity serves as the blink state, so no separate flag is kept. This is
    // why StartTimer must reset the opacity.
    FrameSetOpacity(icon, FrameGetOpacity(icon) <= GM_EFFECT_DIMMED ? GM_EFFECT_OPAQUE : GM_EFFECT_DIMMED);
    // The step is added to the planned time and not to the elapsed one, so uneven ticks do not
    // shift the rhythm. With the end at 60 and a blink at 56, an eighth of 4 is 0.5, cut to 0.333,
    // and the next comes at 56.333. The lower limit matters near the end, where ever smaller
    // shares would otherwise pile up just short of it.
    m_nextBlink += Clamp((m_end - m_nextBlink) * BLINK_SHARE, BLINK_MIN, BLINK_MAX);
}

// A click selects whoever keeps the highest-ranked effect up, and with the
// callout key held tells the party of the effect.
void GmEffectSkill::OnMouseDown(const FrameMsgMouse *mouse) {
    if (mouse->button != 0 || !mouse->buttons)
        return;
    // Goes from the last buff down and stops at the first source that still exists, so a caster
    // who is gone or unknown passes the click on to the next buff. If none is left, nothing is
    // selected, but the callout below can still go out.
    for (u32 i = m_buffs.Count(); i-- > 0;) {
        const u32 source = m_buffs[i].sourceAgent;
        if (!source || !AvValidate(source))
            continue;
        UiMsgGameSelect select = {mouse->doubleClick ? 7u : 6u, source};
        FrameBroadcast(UI_MSG_GAME_SELECT_AGENT, &select, nullptr);
        break;
    }
    if (!GmIsCalloutKeyHeld())
        return;
    // One skill is announced as a callout kind of its own with just the agent. The others are sent
    // with their skill id.
    if (m_skillId == GM_EFFECT_CALLOUT_SKILL_PLAIN)
        CharCliSendCallout(GM_EFFECT_CALLOUT_SKILL, m_agentId);
    else
        CharCliSend37(m_agentId, m_skillId);
}

void GmEffectSkill::OnNotify(const FrameMsgNotify *notify) {
    if (notify->childCode == GM_EFFECT_SKILL_CHILD_POP_IN && notify->notifyId == GM_EFFECT_POPIN_NOTIFY_ENDED)
        PopInEnd(m_frameId, GM_EFFECT_SKILL_CHILD_IMAGE, GM_EFFECT_SKILL_CHILD_POP_IN);
}

int GmEffectSkill::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
    switch (hdr.msgId) {
    case GM_EFFECT_ENTRY_MSG_ACTIVATE:
        PopInStart(m_frameId, GM_EFFECT_SKILL_CHILD_IMAGE, GM_EFFECT_SKILL_CHILD_POP_IN, SKILL_POP_IN_LAYER);
        return 1;
    case GM_EFFECT_ENTRY_MSG_ORIENTATION:
        SetPlacement(m_frameId, (u32)(unsigned_ptr)msg);
        return 1;
    case GM_EFFECT_ENTRY_MSG_ADD_BUFF: {
        // The monitor sends this straight to the entry it made for the skill, so a null record or
        // another skill is a programming error and asserts. The broadcast message below is
        // filtered quietly instead.
        const BuffTarget *buff = (const BuffTarget *)msg;
        if (!buff || buff->skill != m_skillId)
            AssertFail("targetBuff.skill == m_skillId", __FILE__, __LINE__);
        AddBuff(*buff);
        return 1;
    }
    case UI_MSG_BUFF_TARGET_ADDED: {
        // Each skill entry hears of every buff added, also those on other agents, and picks out
        // its own by agent and skill together.
        const CharUiBuffTargetAdded *added = (const CharUiBuffTargetAdded *)msg;
        if (added && added->buff && added->agent == m_agentId && added->buff->skill == m_skillId)
            AddBuff(*added->buff);
        return 1;
    }
    case UI_MSG_BUFF_TARGET_EXTENDED:
        if (msg)
            Extend(*(const CharUiBuffTargetExtended *)msg);
        return 1;
    case UI_MSG_BUFF_TARGET_REMOVED:
        // This message carries the buff id itself in the pointer argument and does not point to a
        // record, so it must not be dereferenced.
        Remove((u32)(unsigned_ptr)msg);
        return 1;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (IsTipsFlag(msg))
            SetTip();
        return 1;
    default:
        return 0;
    }
}

// --- The upkeep entry ----------------------------------------------------------------

// The create value of an upkeep entry.
struct UpkeepCreate {
    // The record is needed just while the entry is created: OnCreate copies the buff, so the
    // pointer may refer to a message or an enumeration result that does not last.
    u32 agent;
    const BuffSource *buff;
};

// One entry for one buff that the agent keeps up on a target. Unlike the skill entry it is tied to
// a single buff id, has no timer and gathers no further buffs, so it goes as soon as that id is
// reported removed.
class GmEffectUpkeep : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnMouseDown(const FrameMsgMouse *mouse) override;
    void OnNotify(const FrameMsgNotify *notify) override;

    static bool OwnsMessage(u32 msgId) {
        return msgId == GM_EFFECT_ENTRY_MSG_ACTIVATE || msgId == GM_EFFECT_ENTRY_MSG_ORIENTATION ||
               msgId == UI_MSG_BUFF_SOURCE_REMOVED || msgId == UI_MSG_PREF_FLAG_CHANGED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    u32 m_sourceAgent;
    BuffSource m_sourceBuff;

private:
    void SetTip();
};

void GmEffectUpkeep::OnCreate(void *createParam) {
    const UpkeepCreate *create = (const UpkeepCreate *)createParam;
    if (!create || !create->buff)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    m_sourceAgent = create->agent;
    m_sourceBuff = *create->buff;
    // The buff id identifies the entry for removal, the tooltip and the end request, so 0 cannot
    // be used. AddUpkeep refuses such a buff before it gets here.
    if (!m_sourceBuff.buffId)
        AssertFail("m_sourceBuff.buffId", __FILE__, __LINE__);
    const FrameId icon =
        FrameCreate(m_frameId, UPKEEP_IMAGE_STYLES, GM_EFFECT_UPKEEP_CHILD_IMAGE, SkillImageProc, nullptr, nullptr);
    FrameSetLayer(icon, 0);
    FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
    FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void *)(unsigned_ptr)m_sourceBuff.skill, nullptr);
    FrameSetMouseFlags(m_frameId, ENTRY_MOUSE_FLAGS, 0);
    SetTip();
    FrameSubscribe(m_frameId, UI_MSG_BUFF_SOURCE_REMOVED);
    FrameSubscribe(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
}

void GmEffectUpkeep::SetTip() {
    // The tooltip is given the buff, skill and target ids from the entry's own copy. They do not
    // change during the entry's life, so beyond creation only a change of the preference needs
    // this call.
    if (TipsOff()) {
        FrameClearTip(m_frameId);
        return;
    }
    const GmUpkeepInfoCreate tip = {m_sourceBuff.buffId, m_sourceBuff.skill, m_sourceBuff.targetAgent};
    FrameSetTip(m_frameId, 0, GmUpkeepInfoProc, (void *)&tip, sizeof(tip));
}

// A double click ends the upkeep; a click targets the agent it lies on and
// with the callout key held tells the party of it.
void GmEffectUpkeep::OnMouseDown(const FrameMsgMouse *mouse) {
    if (mouse->button != 0)
        return;
    // The request goes to the server and the entry stays for now. It disappears when
    // UI_MSG_BUFF_SOURCE_REMOVED reports the buff gone. The early return keeps a double click from
    // also targeting and calling out.
    if (mouse->doubleClick) {
        CharCliSend48(m_sourceBuff.buffId);
        return;
    }
    const u32 target = m_sourceBuff.targetAgent;
    // A target that is 0 or no longer valid just skips the selection; the callout below does not
    // depend on it.
    if (target && AvValidate(target))
        AvSelectSetManualTarget(target);
    if (GmIsCalloutKeyHeld())
        CharCliSend36(m_sourceAgent, m_sourceBuff.buffId);
}

void GmEffectUpkeep::OnNotify(const FrameMsgNotify *notify) {
    if (notify->childCode == GM_EFFECT_UPKEEP_CHILD_POP_IN && notify->notifyId == GM_EFFECT_POPIN_NOTIFY_ENDED)
        PopInEnd(m_frameId, GM_EFFECT_UPKEEP_CHILD_IMAGE, GM_EFFECT_UPKEEP_CHILD_POP_IN);
}

int GmEffectUpkeep::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
    switch (hdr.msgId) {
    case GM_EFFECT_ENTRY_MSG_ACTIVATE:
        PopInStart(m_frameId, GM_EFFECT_UPKEEP_CHILD_IMAGE, GM_EFFECT_UPKEEP_CHILD_POP_IN, SKILL_POP_IN_LAYER);
        return 1;
    case GM_EFFECT_ENTRY_MSG_ORIENTATION:
        SetPlacement(m_frameId, (u32)(unsigned_ptr)msg);
        return 1;
    case UI_MSG_BUFF_SOURCE_REMOVED: {
        const CharUiBuffSourceRemoved *removed = (const CharUiBuffSourceRemoved *)msg;
        // Both the agent and the buff id must match, because the upkeep entries all subscribe to
        // the same message.
        if (removed && removed->agent == m_sourceAgent && removed->buffId == m_sourceBuff.buffId)
            FrameNotifyParent(m_frameId, GM_EFFECT_NOTIFY_REMOVE, 0, 0);
        return 1;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        if (IsTipsFlag(msg))
            SetTip();
        return 1;
    default:
        return 0;
    }
}

// --- The counter and morale entries ------------------------------------------------------

// An icon with a number over it for one agent: the shared part of the
// counter and the morale entries.
class GmEffectIconEntry : public UiCtlBase {
public:
    // These entries have nobody to select, so a click without the callout key does nothing. The
    // kind that Build stored tells the party which of the two entries is meant.
    void OnMouseDown(const FrameMsgMouse *mouse) override {
        if (mouse->button == 0 && GmIsCalloutKeyHeld())
            CharCliSendCallout(m_calloutKind, m_agentId);
    }
    void OnNotify(const FrameMsgNotify *notify) override {
        if (notify->childCode == GM_EFFECT_ICON_CHILD_POP_IN && notify->notifyId == GM_EFFECT_POPIN_NOTIFY_ENDED)
            PopInEnd(m_frameId, GM_EFFECT_ICON_CHILD_IMAGE, GM_EFFECT_ICON_CHILD_POP_IN);
    }

    u32 m_agentId;
    u32 m_calloutKind;

protected:
    // To be called first in a derived OnCreate: it stores the agent and makes the icon and text
    // children, which the derived Update then reads and fills.
    void Build(void *createParam, HFrameImageList images, u32 calloutKind, UiTipContent *(*tip)(const UiTipFactoryParam *));
    void SetTip();
    FrameId Text() const { return FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_TEXT); }
    // The common messages; false for others.
    bool OnCommon(const FrameMsgHdr &hdr, void *msg);

    // Kept after creation because SetTip has to build the tooltip again when the player turns
    // tooltips back on.
    UiTipContent *(*m_tipFactory)(const UiTipFactoryParam *);
};

void GmEffectIconEntry::Build(void *createParam, HFrameImageList images, u32 calloutKind,
                              UiTipContent *(*tip)(const UiTipFactoryParam *)) {
    const u32 *create = (const u32 *)createParam; // {agent}
    if (!create || !create[0])
        AssertFail("m_agentId", __FILE__, __LINE__);
    m_agentId = create[0];
    m_calloutKind = calloutKind;
    m_tipFactory = tip;
    const FrameId icon = FrameCreate(m_frameId, 0, GM_EFFECT_ICON_CHILD_IMAGE, CtlImageListProc, nullptr, nullptr);
    FrameSetLayer(icon, ICON_LAYER);
    FrameSetMouseFlags(icon, 0, 0xFFFFFFFF);
    // The list is null when the class's images have not been made. The icon is then left without
    // an image and the number is still shown.
    if (images)
        CtlImageListSetImage(icon, images, 0);
    const FrameId text = FrameCreate(m_frameId, NUMBER_STYLES, GM_EFFECT_ICON_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
    // The number gets a layer above the icon and below the pop-in, so the pop-in covers both while
    // it plays.
    FrameSetLayer(text, NUMBER_LAYER);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    FrameSetTextStyle(text, FrameTestStyles(m_frameId, ENTRY_STYLE_SMALL) ? NUMBER_TEXT_STYLE_SMALL : NUMBER_TEXT_STYLE);
    FrameSetMouseFlags(m_frameId, ENTRY_MOUSE_FLAGS, 0);
    SetTip();
    FrameSubscribe(m_frameId, UI_MSG_PREF_FLAG_CHANGED);
}

void GmEffectIconEntry::SetTip() {
    if (TipsOff()) {
        FrameClearTip(m_frameId);
        return;
    }
    // The tooltip gets the factory and the agent id as one small record. MakeCounterTip or
    // MakeMoraleTip later reads the agent back from it.
    UiTipFactoryParam tip = {m_tipFactory, m_agentId};
    FrameSetTip(m_frameId, UI_TIP_STYLE_NARROW, UiTipFactoryProc, &tip, sizeof(tip));
}

// The derived classes offer a message here first and look at it themselves when the answer is
// false. This leaves them just the message that reports their own value.
bool GmEffectIconEntry::OnCommon(const FrameMsgHdr &hdr, void *msg) {
    switch (hdr.msgId) {
    case GM_EFFECT_ENTRY_MSG_ACTIVATE:
        PopInStart(m_frameId, GM_EFFECT_ICON_CHILD_IMAGE, GM_EFFECT_ICON_CHILD_POP_IN, POP_IN_LAYER);
        return true;
    case GM_EFFECT_ENTRY_MSG_ORIENTATION:
        SetPlacement(m_frameId, (u32)(unsigned_ptr)msg);
        return true;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (IsTipsFlag(msg))
            SetTip();
        return true;
    default:
        return false;
    }
}

// The icons of all counter entries and of all morale entries.
HFrameImageList s_counterImages;
// Made and released in ImagesClassProc, and null outside the time the class is registered. The
// entries share it, so none of them may release it for good. Index 0 is the boost and index 1 the
// penalty.
HFrameImageList s_moraleImages;

class GmEffectCounter : public GmEffectIconEntry {
public:
    // Update needs the agent and the text child, so Build has to run before it. The notification
    // Update sends meanwhile is ignored by the monitor, which activates the entry itself at the
    // end of CreateEntry.
    void OnCreate(void *createParam) override {
        Build(createParam, s_counterImages, GM_EFFECT_CALLOUT_COUNTER, MakeCounterTip);
        Update();
        FrameSubscribe(m_frameId, UI_MSG_AGENT_PAIR_VALUE);
    }
    static bool OwnsMessage(u32 msgId) {
        return msgId == GM_EFFECT_ENTRY_MSG_ACTIVATE || msgId == GM_EFFECT_ENTRY_MSG_ORIENTATION ||
               msgId == UI_MSG_AGENT_PAIR_VALUE || msgId == UI_MSG_PREF_FLAG_CHANGED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
        if (OnCommon(hdr, msg))
            return 1;
        // The message serves as a signal only: Update reads the number from the character client
        // and not from the message.
        if (hdr.msgId == UI_MSG_AGENT_PAIR_VALUE && msg && ((const u32 *)msg)[0] == m_agentId)
            Update();
        return 1;
    }

private:
    // A counter shows its number; at 0 the entry goes.
    void Update() {
        const u32 counter = CharCliAgentGetPairValue(m_agentId);
        // The old number is left standing, as the monitor destroys the entry in answer to the
        // request. Hence the return straight after it.
        if (!counter) {
            FrameNotifyParent(m_frameId, GM_EFFECT_NOTIFY_REMOVE, 0, 0);
            return;
        }
        CtlTextSetCodedText(Text(), TextEncodeIdParams(GM_EFFECT_TEXT_NUMBER, TEXT_PARAM_NUM1, counter, 0));
        FrameNotifyParent(m_frameId, GM_EFFECT_NOTIFY_ACTIVATE, 0, 0);
    }
};

class GmEffectMorale : public GmEffectIconEntry {
public:
    // The order is that of the counter entry: Build makes the children, Update fills them, and the
    // subscription for later changes comes last.
    void OnCreate(void *createParam) override {
        Build(createParam, s_moraleImages, GM_EFFECT_CALLOUT_MORALE, MakeMoraleTip);
        Update();
        FrameSubscribe(m_frameId, UI_MSG_MORALE);
    }
    static bool OwnsMessage(u32 msgId) {
        return msgId == GM_EFFECT_ENTRY_MSG_ACTIVATE || msgId == GM_EFFECT_ENTRY_MSG_ORIENTATION ||
               msgId == UI_MSG_MORALE || msgId == UI_MSG_PREF_FLAG_CHANGED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
        if (OnCommon(hdr, msg))
            return 1;
        if (hdr.msgId == UI_MSG_MORALE && msg && ((const CharUiMorale *)msg)->agent == m_agentId)
            Update();
        return 1;
    }

private:
    // Neutral morale removes the entry; otherwise the boost or the penalty
    // as a signed percentage with its image.
    void Update() {
        const i32 morale = CharCliGetMorale(m_agentId);
        if (!MoraleShown(morale)) {
            FrameNotifyParent(m_frameId, GM_EFFECT_NOTIFY_REMOVE, 0, 0);
            return;
        }
        // A morale of 110 takes image 0 and one of 85 takes image 1. The indices follow the order
        // of MORALE_FILES.
        if (const FrameId icon = FrameGetChild(m_frameId, GM_EFFECT_ICON_CHILD_IMAGE); icon && s_moraleImages)
            CtlImageListSetImage(icon, s_moraleImages, morale > MORALE_NEUTRAL ? 0 : 1);
        char16_t text[16];
        // Shows the distance from neutral, with the sign printed for a boost too: 110 becomes +10%
        // and 85 becomes -15%.
        StrPrintf(text, 16, u"%+i%%", morale - MORALE_NEUTRAL);
        CtlTextSetText(Text(), text);
        FrameNotifyParent(m_frameId, GM_EFFECT_NOTIFY_ACTIVATE, 0, 0);
    }
};

// Builds a list whose image i comes from files[i], so the order of the array is the order of the
// indices the entries use. The caller owns the returned list.
HFrameImageList MakeImages(u32 count, const u32 *files) {
    // The list comes with image 0; the others are allocated in turn.
    const HFrameImageList list = UiIconCreateFrame(count, UI_ICON_FLAG_SKILL_STYLE);
    for (u32 i = 0; i < count; ++i) {
        if (i)
            FrameImageListAllocIndex(list);
        // The art name is a temporary that lasts until the end of this statement, so its name may
        // be passed on here but not kept.
        UiIconSetFrameImageFile(list, i, UiArtName(files[i]).name);
    }
    return list;
}

// The class's shared images: made once when the class is registered.
int ImagesClassProc(const FrameMsgHdr &hdr, HFrameImageList *images, u32 count, const u32 *files) {
    // Answers 1 for the two class messages and 0 for the others. The frame procedures use the
    // answer to send class messages to the base procedure and to let just the others reach an
    // entry.
    if (hdr.msgId == FRAME_MSG_CLASS_REGISTER) {
        if (*images)
            AssertFail("!sm_imageList", __FILE__, __LINE__);
        *images = MakeImages(count, files);
        return 1;
    }
    if (hdr.msgId == FRAME_MSG_CLASS_UNREGISTER) {
        if (!*images)
            AssertFail("sm_imageList", __FILE__, __LINE__);
        // The pointer is cleared after the release, so the class can be registered again without
        // tripping the assertion above.
        HandleRelease(*images);
        *images = nullptr;
        return 1;
    }
    return 0;
}

// --- The monitor ------------------------------------------------------------------------

class GmEffect : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnNotify(const FrameMsgNotify *notify) override;
    void OnRectChanged(const FrameMsgRectChanged *change) override;
    void OnLayout(const FrameMsgLayout *layout) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;

    static bool OwnsMessage(u32 msgId) {
        return msgId == GM_EFFECT_MSG_SET_AGENT || msgId == GM_EFFECT_MSG_SET_ICON_SIZE ||
               msgId == UI_MSG_AGENT_PAIR_VALUE || msgId == UI_MSG_MORALE || msgId == UI_MSG_BUFF_TARGET_ADDED ||
               msgId == UI_MSG_BUFF_SOURCE_ADDED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    // The agent on show, or 0 for none. With 0 the monitor has no entries and the handlers for
    // added effects ignore what arrives.
    u32 m_agentId;
    // The wished side of a cell. Cell lowers it when the monitor is smaller than that, so layout
    // and measuring must go through Cell and not read this directly.
    float m_iconSize;
    // Counts upwards with each layer given out and is not reset when the agent changes, so the
    // entry activated last lies above its neighbours while its pop-in overshoots the cell.
    u32 m_nextLayer;
    // GM_EFFECT_ORIENT bits from the last change of the rectangle. They set the corner the grid
    // grows from and are passed to new entries for their tooltips.
    u32 m_orientation;
    // The entry being made: what it says while it is made waits for its
    // activation at the end of CreateEntry.
    i32 m_creating;

private:
    // The frame style splits the class into two kinds of monitor: one shows what the agent keeps
    // up on others, the other shows the counter, the morale and the buffs on the agent. Messages
    // for the other kind are ignored.
    bool Upkeeps() const { return FrameTestStyles(m_frameId, GM_EFFECT_STYLE_UPKEEP) != 0; }
    void SetAgent(u32 agent);
    void AddTargetBuff(const BuffTarget &buff);
    void AddUpkeep(const BuffSource &buff);
    void CreateEntry(i32 code, FrameProc proc, void *createValue);
    void ActivateEffect(FrameId entry, i32 code);
    void GiveLayer(FrameId entry) { FrameSetLayer(entry, (i32)m_nextLayer++); }
    // The side of a square cell: the icon size, but no more than the monitor's smaller dimension.
    // With size 50, a monitor of 200 by 30 gets cells of 30. The lower limit of 1 keeps an empty
    // rectangle from causing a division by zero in OnLayout and OnMeasure.
    float Cell(float w, float h) const { return fmaxf(fminf(m_iconSize, fminf(w, h)), 1.0f); }
    u32 EntryCount() const;
};

// Nothing is shown until an agent is set. The monitor takes no mouse input itself, so the gaps
// between entries do not react. It subscribes for both kinds of monitor, and OnOwnMessage sorts
// out by style which messages count.
void GmEffect::OnCreate(void *) {
    m_iconSize = GM_EFFECT_ICON_SIZE;
    FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    FrameSubscribe(m_frameId, UI_MSG_AGENT_PAIR_VALUE);
    FrameSubscribe(m_frameId, UI_MSG_MORALE);
    FrameSubscribe(m_frameId, UI_MSG_BUFF_TARGET_ADDED);
    FrameSubscribe(m_frameId, UI_MSG_BUFF_SOURCE_ADDED);
}

void GmEffect::SetAgent(u32 agent) {
    // Setting the same agent again is no way to refresh: the present entries stay as they are. To
    // rebuild them, the agent has to be set to 0 first.
    if (agent == m_agentId)
        return;
    // The new id is stored before entries are made because AddTargetBuff and AddUpkeep pass
    // m_agentId on to them. The old agent's entries are destroyed even when the new agent is 0.
    m_agentId = agent;
    FrameDestroyChildren(m_frameId);
    if (!agent)
        return;
    u32 cursor = 0;
    if (Upkeeps()) {
        while (const BuffSource *buff = CharCliBuffEnumSource(agent, &cursor))
            AddUpkeep(*buff);
        return;
    }
    // The order in which entries are made here does not decide where they end up, since
    // ActivateEffect sorts each of them into its group.
    if (CharCliAgentGetPairValue(agent))
        CreateEntry(CTL_EFFECT_COUNTER, GmEffectCounterProc, &agent);
    if (MoraleShown(CharCliGetMorale(agent)))
        CreateEntry(CTL_EFFECT_MORALE, GmEffectMoraleProc, &agent);
    while (const BuffTarget *buff = CharCliBuffEnumTarget(agent, &cursor))
        AddTargetBuff(*buff);
}

// A buff on the shown agent: its skill's entry, made by the first buff of
// the skill (later ones reach the entry by the same UI message). The buff
// came from the server: a skill that cannot be an entry is refused.
void GmEffect::AddTargetBuff(const BuffTarget &buff) {
    const u32 skill = buff.skill;
    // The skill is used below as part of a control code and as an index into the skill table, so
    // both limits have to be checked before either use.
    if (!skill || skill >= GM_EFFECT_ID_LIMIT || skill >= CONST_SKILLS) {
        LOG_MSG_ONCE(2, "GmEffect: a buff of skill %u on agent %u has no entry; refused", skill, m_agentId);
        return;
    }
    if (skill == GM_EFFECT_MISSION_SKILL) {
        // The mission's state has no entry here.
        LOG_MSG_ONCE(2, "GmEffect: the mission buff on agent %u is not shown", m_agentId);
    } else {
        // The skill id is kept in the control code, which finds the entry for a later buff of the
        // same skill. GmEffectGroupOf subtracts the base again to get the skill back.
        const i32 code = CTL_EFFECT_SKILL_FIRST + (i32)skill;
        if (!FrameGetChild(m_frameId, code)) {
            const u32 create[2] = {m_agentId, skill};
            CreateEntry(code, GmEffectSkillProc, (void *)create);
            // The buff is sent after CreateEntry has returned, when the entry has its group and
            // notifications from it are no longer held back.
            FrameSendMessage(FrameGetChild(m_frameId, code), GM_EFFECT_ENTRY_MSG_ADD_BUFF, (void *)&buff, nullptr);
        }
    }
    // The player may look the skill up in the help guide, which lives with
    // the game context (a monitor made without it notes nothing).
    if (ConstSkillGetData(skill)->type != SKILL_TYPE_NO_GUIDE && HelpGuideExists())
        HelpGuideAddRecentSkill(skill);
}

void GmEffect::AddUpkeep(const BuffSource &buff) {
    // The buff id becomes part of the control code, so it is checked before the addition. An id
    // beyond the limit could run into codes outside the upkeep range.
    if (!buff.buffId || buff.buffId >= GM_EFFECT_ID_LIMIT) {
        LOG_MSG_ONCE(2, "GmEffect: upkeep buff id %u of agent %u cannot be an entry; refused", buff.buffId,
                     m_agentId);
        return;
    }
    const i32 code = CTL_EFFECT_UPKEEP_FIRST + (i32)buff.buffId;
    // CreateEntry asserts that the code is free, so a buff reported twice has to be caught here,
    // where it costs just a log line.
    if (FrameGetChild(m_frameId, code)) {
        LOG_MSG_ONCE(2, "GmEffect: upkeep buff id %u of agent %u shown already; refused", buff.buffId, m_agentId);
        return;
    }
    UpkeepCreate create = {m_agentId, &buff};
    CreateEntry(code, GmEffectUpkeepProc, &create);
}

void GmEffect::CreateEntry(i32 code, FrameProc proc, void *createValue) {
    if (FrameGetChild(m_frameId, code))
        AssertFail("!FrameGetChild(ThisFrame(), effectCode)", __FILE__, __LINE__);
    const u32 styles = FrameTestStyles(m_frameId, GM_EFFECT_STYLE_SMALL_ENTRIES) ? ENTRY_STYLES | ENTRY_STYLE_SMALL
                                                                                  : ENTRY_STYLES;
    m_creating = code;
    const FrameId entry = FrameCreate(m_frameId, styles, code, proc, createValue, nullptr);
    m_creating = 0;
    // An entry that asked to go while it was made (a counter of 0) is gone.
    if (!entry || FrameIsDestroying(entry))
        return;
    GiveLayer(entry);
    // The entry learns its orientation now because later messages are sent only when the
    // orientation changes.
    FrameSendMessage(entry, GM_EFFECT_ENTRY_MSG_ORIENTATION, (void *)(unsigned_ptr)m_orientation, nullptr);
    // Marks the entry as new. ActivateEffect then works out its group and plays the pop-in even if
    // the entry already stands in the right place.
    FrameSetUserData(entry, GM_EFFECT_GROUP_NONE);
    FrameSetSiblingOrder(entry, FRAME_SIBLING_BEFORE, 0);
    // A new entry needs its cell even where it stays last.
    FrameInvalidateLayout(m_frameId);
    ActivateEffect(entry, code);
}

// Sorts the entry behind the others of its group, and plays its pop-in
// when it moved or is new.
void GmEffect::ActivateEffect(FrameId entry, i32 code) {
    // The group is worked out on the first activation and kept in the frame's user data. An entry
    // whose skill has no sort group keeps the mark of a new one, so it plays its pop-in on every
    // activation.
    const bool assigned = FrameGetUserData(entry) != GM_EFFECT_GROUP_NONE;
    if (!assigned)
        FrameSetUserData(entry, GmEffectGroupOf(code));
    const u32 group = (u32)FrameGetUserData(entry);
    FrameId before = 0;
    // Looks for the first entry of a higher group, the place before which this one belongs. With
    // groups 2, 2, 5, activating the first entry moves it before the 5 and so behind its twin.
    // Activating the second finds it there already, and nothing moves.
    for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT_SIBLING, child)) {
        if (IsEntryCode(FrameGetControlCode(child)) && (u32)FrameGetUserData(child) > group) {
            before = child;
            break;
        }
    }
    const FrameId next = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT_SIBLING, entry);
    const bool moved = before != next && before != entry;
    if (moved) {
        FrameSetSiblingOrder(entry, FRAME_SIBLING_BEFORE, before);
        FrameInvalidateLayout(m_frameId);
    }
    // An entry that was already last in its group stays quiet, so repeated updates of it do not
    // replay the pop-in.
    if (!moved && assigned)
        return;
    FrameSendMessage(entry, GM_EFFECT_ENTRY_MSG_ACTIVATE, nullptr, nullptr);
    GiveLayer(entry);
}

void GmEffect::OnNotify(const FrameMsgNotify *notify) {
    // What the entry being made reports is dropped because it has neither a group nor a layer yet.
    // CreateEntry activates it when these are set.
    if (!IsEntryCode(notify->childCode) || notify->childCode == m_creating)
        return;
    if (notify->notifyId == GM_EFFECT_NOTIFY_ACTIVATE) {
        ActivateEffect(notify->childId, notify->childCode);
    } else if (notify->notifyId == GM_EFFECT_NOTIFY_REMOVE) {
        FrameDestroy(notify->childId);
        // The remaining entries have to close the gap the destroyed one leaves.
        FrameInvalidateLayout(m_frameId);
    }
}

void GmEffect::OnRectChanged(const FrameMsgRectChanged *change) {
    MathRect rect;
    FrameGetFrameRect(&rect, m_frameId);
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    // The monitor's centre decides which quarter of the screen it lies in; y grows upwards. On a
    // screen of 1000 by 800 a centre at (900, 100) gives right and lower. A centre exactly in the
    // middle counts as right and upper.
    const float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
    u32 orientation = 0;
    if (x >= screen.x / 2)
        orientation |= GM_EFFECT_ORIENT_RIGHT;
    if (y < screen.y / 2)
        orientation |= GM_EFFECT_ORIENT_LOWER;
    // A square monitor is not tall, which agrees with OnLayout and OnMeasure, where equal sides
    // are treated as wide.
    if (change->width < change->height)
        orientation |= GM_EFFECT_ORIENT_TALL;
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    // The entries must hear of the change as well, since the side their tooltips open to depends
    // on it. The layout follows because the grid may now start from another corner.
    for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT_SIBLING, child)) {
        if (IsEntryCode(FrameGetControlCode(child)))
            FrameSendMessage(child, GM_EFFECT_ENTRY_MSG_ORIENTATION, (void *)(unsigned_ptr)orientation, nullptr);
    }
    FrameInvalidateLayout(m_frameId);
}

u32 GmEffect::EntryCount() const {
    u32 n = 0;
    for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT_SIBLING, child))
        n += IsEntryCode(FrameGetControlCode(child));
    return n;
}

// A grid of cells growing away from the screen corner nearest to the
// monitor: along the longer side, wrapping only when there is room for a
// second line.
void GmEffect::OnLayout(const FrameMsgLayout *layout) {
    const float w = layout->clientWidth, h = layout->clientHeight;
    const float cell = Cell(w, h);
    // Whole cells that fit each way. Cell does not exceed either side unless that side is below 1,
    // so a count of 0 arises just for such a tiny monitor.
    const u32 columns = (u32)floorf(w / cell), rows = (u32)floorf(h / cell);
    const bool right = m_orientation & GM_EFFECT_ORIENT_RIGHT, lower = m_orientation & GM_EFFECT_ORIENT_LOWER;
    // The first cell sits in the corner nearest the screen's and the steps lead away from it. With
    // 200 by 100, cells of 50 and the monitor at the lower right, the cells start at x 150, 100,
    // 50 and 0 with y 0, and the next line begins at (150, 50).
    const float x0 = right ? w - cell : 0, dx = right ? -cell : cell;
    const float y0 = lower ? 0 : h - cell, dy = lower ? cell : -cell;
    const bool wide = w >= h;
    float x = x0, y = y0;
    u32 inLine = 0;
    for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT_SIBLING, child)) {
        if (!IsEntryCode(FrameGetControlCode(child)))
            continue;
        FrameSetRectEx(child, {x, y}, {cell, cell}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        ++inLine;
        if (wide) {
            x += dx;
            // A full line wraps when a second one fits. With a single row the count is not reset
            // and the line simply runs on.
            if (inLine == columns && rows >= 2) {
                inLine = 0;
                x = x0;
                y += dy;
            }
        } else {
            y += dy;
            if (inLine == rows && columns >= 2) {
                inLine = 0;
                y = y0;
                x += dx;
            }
        }
    }
}

void GmEffect::OnMeasure(const FrameMsgMeasure *measure) {
    const float w = measure->availWidth, h = measure->availHeight;
    // A filling monitor takes all the space offered, whatever it shows. Its size then does not
    // change as entries come and go.
    if (FrameTestStyles(m_frameId, GM_EFFECT_STYLE_FILL)) {
        measure->size[0] = w;
        measure->size[1] = h;
        return;
    }
    const float cell = Cell(w, h);
    const u32 columns = (u32)floorf(w / cell), rows = (u32)floorf(h / cell);
    const u32 n = EntryCount();
    if (w >= h) {
        const u32 perColumn = n < rows ? n : rows;
        // Columns needed when each is filled to its height, rounded up. Three entries in 200 by
        // 100 with cells of 50 have 2 rows and 4 columns to use: (3 + 1) / 2 = 2 columns of 2
        // rows, so the size is 100 by 100. Testing rows first keeps 0 out of the division, and
        // with no entries the height is 0.
        const u32 used = columns >= 2 && rows ? (n + rows - 1) / rows : 1;
        measure->size[0] = (float)used * cell;
        measure->size[1] = (float)perColumn * cell;
    } else {
        const u32 perRow = n < columns ? n : columns;
        // The same sum with the sides exchanged: rows needed when each is filled to its width.
        // Where no second row fits, one is assumed.
        const u32 used = rows >= 2 && columns ? (n + columns - 1) / columns : 1;
        measure->size[0] = (float)perRow * cell;
        measure->size[1] = (float)used * cell;
    }
}

int GmEffect::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *) {
    switch (hdr.msgId) {
    case GM_EFFECT_MSG_SET_AGENT:
        SetAgent((u32)(unsigned_ptr)msg);
        return 1;
    case GM_EFFECT_MSG_SET_ICON_SIZE: {
        // A null message puts the default size back.
        const float size = msg ? *(const float *)msg : GM_EFFECT_ICON_SIZE;
        if (size != m_iconSize) {
            m_iconSize = size;
            // The cells change size and so does the space the monitor asks for, hence both the
            // layout and the measured size are marked stale.
            FrameInvalidateLayout(m_frameId);
            FrameInvalidateSize(m_frameId);
        }
        return 1;
    }
    case UI_MSG_BUFF_TARGET_ADDED: {
        const CharUiBuffTargetAdded *added = (const CharUiBuffTargetAdded *)msg;
        if (!Upkeeps() && m_agentId && added && added->buff && added->agent == m_agentId)
            AddTargetBuff(*added->buff);
        return 1;
    }
    case UI_MSG_BUFF_SOURCE_ADDED: {
        const CharUiBuffSourceAdded *added = (const CharUiBuffSourceAdded *)msg;
        if (Upkeeps() && m_agentId && added && added->buff && added->agent == m_agentId)
            AddUpkeep(*added->buff);
        return 1;
    }
    case UI_MSG_AGENT_PAIR_VALUE: {
        const u32 *pair = (const u32 *)msg; // {agent, value}
        // Makes the entry when the counter first leaves 0. Once it exists it follows the value on
        // its own and asks to go at 0, so here both a value of 0 and an existing entry are passed
        // over.
        if (!Upkeeps() && m_agentId && pair && pair[0] == m_agentId && pair[1] &&
            !FrameGetChild(m_frameId, CTL_EFFECT_COUNTER))
            CreateEntry(CTL_EFFECT_COUNTER, GmEffectCounterProc, &m_agentId);
        return 1;
    }
    case UI_MSG_MORALE: {
        const CharUiMorale *morale = (const CharUiMorale *)msg;
        // As with the counter, the monitor makes the entry when the morale leaves neutral, and the
        // entry handles later changes itself.
        if (!Upkeeps() && m_agentId && morale && morale->agent == m_agentId && MoraleShown(morale->morale) &&
            !FrameGetChild(m_frameId, CTL_EFFECT_MORALE))
            CreateEntry(CTL_EFFECT_MORALE, GmEffectMoraleProc, &m_agentId);
        return 1;
    }
    default:
        return 0;
    }
}

const u32 COUNTER_FILES[] = {GM_EFFECT_FILE_COUNTER};
// The boost comes first and the penalty second; GmEffectMorale::Update picks the images by these
// positions.
const u32 MORALE_FILES[] = {GM_EFFECT_FILE_MORALE_HIGH, GM_EFFECT_FILE_MORALE_LOW};

} // namespace gm_effect

// Maps an entry's control code to its sort group; lower groups come first in the monitor. The
// three fixed codes are tested first, then the upkeep range, and what remains must be a skill.
// GM_EFFECT_GROUP_NONE comes back when no group can be found.
u32 GmEffectGroupOf(i32 code) {
    switch (code) {
    case CTL_EFFECT_MISSION:
        return GM_EFFECT_GROUP_MISSION;
    case CTL_EFFECT_MORALE:
        return GM_EFFECT_GROUP_MORALE;
    case CTL_EFFECT_COUNTER:
        return GM_EFFECT_GROUP_COUNTER;
    default:
        break;
    }
    if (code >= CTL_EFFECT_UPKEEP_FIRST && code < CTL_EFFECT_UPKEEP_TERM)
        return GM_EFFECT_GROUP_UPKEEP;
    if (code < CTL_EFFECT_SKILL_FIRST || code >= CTL_EFFECT_SKILL_TERM) {
        AssertFail("code >= CTL_EFFECT_SKILL_FIRST && code < CTL_EFFECT_UPKEEP_TERM", __FILE__, __LINE__);
        return GM_EFFECT_GROUP_NONE;
    }
    const u32 skill = (u32)(code - CTL_EFFECT_SKILL_FIRST);
    // A skill outside the table gets type 0 without the table being read, and so takes the same
    // error path as a skill with an unknown type.
    const u32 type = skill < CONST_SKILLS ? ConstSkillGetData(skill)->type : 0;
    if (type == 0 || type >= GM_EFFECT_SKILL_TYPES) {
        LogMsg(2,
               "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. (Skill: %u) "
               "\n PLEASE REPORT THIS ERROR IN THE FORUMS!",
               type, skill);
        return GM_EFFECT_GROUP_NONE;
    }
    // The position in the table is the offset of the group: type 22 stands at index 2 and gets
    // GM_EFFECT_GROUP_FIRST_SKILL_TYPE + 2. Changing the order of the table changes the order on
    // screen. Valid types that are not listed share one group.
    for (u32 i = 0; i < sizeof(gm_effect::SKILL_TYPE_ORDER) / sizeof(gm_effect::SKILL_TYPE_ORDER[0]); ++i) {
        if (gm_effect::SKILL_TYPE_ORDER[i] == type)
            return GM_EFFECT_GROUP_FIRST_SKILL_TYPE + i;
    }
    return GM_EFFECT_GROUP_OTHER_SKILL;
}

// Picks the edges where an entry and its tooltip meet, away from the nearest screen edges. In a
// tall monitor opposite x edges and equal y edges meet, so the tooltip stands beside the entry.
// Otherwise equal x edges and opposite y edges meet, and it stands above or below.
void GmEffectTipPlacement(u32 orientation, u32 *ownerEdges, u32 *tipEdges) {
    const bool right = orientation & GM_EFFECT_ORIENT_RIGHT, lower = orientation & GM_EFFECT_ORIENT_LOWER;
    *ownerEdges = (right ? FRAME_TIP_EDGE_X0 : FRAME_TIP_EDGE_X1) | (lower ? FRAME_TIP_EDGE_Y1 : FRAME_TIP_EDGE_Y0);
    if (orientation & GM_EFFECT_ORIENT_TALL)
        *tipEdges = (right ? FRAME_TIP_EDGE_X1 : FRAME_TIP_EDGE_X0) | (lower ? FRAME_TIP_EDGE_Y1 : FRAME_TIP_EDGE_Y0);
    else
        *tipEdges = (right ? FRAME_TIP_EDGE_X0 : FRAME_TIP_EDGE_X1) | (lower ? FRAME_TIP_EDGE_Y0 : FRAME_TIP_EDGE_Y1);
}

int GmEffectProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<gm_effect::GmEffect>(hdr, msg, out);
}

int GmEffectSkillProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<gm_effect::GmEffectSkill>(hdr, msg, out);
}

int GmEffectUpkeepProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<gm_effect::GmEffectUpkeep>(hdr, msg, out);
}

int GmEffectCounterProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Registering and unregistering concern the class and not a single entry. They make or release
    // the shared images, go on to the base procedure and do not reach GmEffectCounter.
    if (gm_effect::ImagesClassProc(hdr, &gm_effect::s_counterImages, 1, gm_effect::COUNTER_FILES))
        return FrameCallBaseProc(hdr, msg, out);
    return UiCtlInstance<gm_effect::GmEffectCounter>(hdr, msg, out);
}

int GmEffectMoraleProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The count passed here must match the length of MORALE_FILES, because MakeImages reads that
    // many elements.
    if (gm_effect::ImagesClassProc(hdr, &gm_effect::s_moraleImages, 2, gm_effect::MORALE_FILES))
        return FrameCallBaseProc(hdr, msg, out);
    return UiCtlInstance<gm_effect::GmEffectMorale>(hdr, msg, out);
}
