// The speech box of a non-player character (see agentdialogue.h).
#include "vx/ui/game/window/agentdialogue.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/clock.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmdoll.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiplacement.h"

// Named, not anonymous: the build joins this file with its neighbours.
namespace agent_dialogue {

// Runs one speech box from creation to fade-out, as an item of its parent's queue. Creation adds
// the texts, hides the box by opacity and tries to build the portrait. Show runs when the queue
// activates the box, or once the speech is decoded if no duration was given; it fades the box in,
// starts the display timer and broadcasts the speech to the chat. The timer or another waiting box
// leads to Finish, which fades out and asks to be dequeued. m_duration is in seconds, 0 meaning
// not yet known.
constexpr u32 BOX_BASE_FLAGS = 1;
constexpr u32 TEXT_STYLES = 768;
// The portrait: a doll that draws its background apart; a player's
// character keeps its own equipment.
constexpr u32 PORTRAIT_STYLES = 0x8000;
constexpr u32 PORTRAIT_STYLES_PLAYER = 0x28000;
constexpr u32 PORTRAIT_MOUSE_MODE_FIXED = 14;
// The link slots of a character whose look the doll builds.
constexpr u32 LINK_SLOTS = 5;
constexpr u32 TIMER_DISPLAY = 0;
constexpr u32 MOUSE_BUTTON_FIRST = 0;

FrameId AddText(FrameId box, i32 code, i32 style, const char16_t *text) {
    const FrameId child = FrameCreate(box, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
    if (!child)
        return 0;
    FrameSetMouseFlags(child, 0, ~0u);
    FrameSetTextStyle(child, style);
    // Null text still leaves a child in place, so layout and measuring find it.
    if (text)
        CtlTextMlSetCodedText(child, text);
    return child;
}

// The doll shows the agent: a character's own look with its linked models,
// else the composite of the agent's view.
void ConfigurePortrait(FrameId doll, u32 agent, HComposite composite, float opacity) {
    const GmDollControl control = {0, 0, PORTRAIT_MOUSE_MODE_FIXED};
    FrameSendMessage(doll, GM_DOLL_MSG_CONTROL, (void *)&control, nullptr);
    if (const u32 data = CharCliAgentGetData(agent)) {
        // The composite message goes out with a null pointer before the character's own look is
        // sent; the other branch passes the address of a handle.
        FrameSendMessage(doll, GM_DOLL_MSG_COMPOSITE, nullptr, nullptr);
        FrameSendMessage(doll, GM_DOLL_MSG_APPEARANCE, (void *)(unsigned_ptr)data, nullptr);
        for (u32 slot = 0; slot < LINK_SLOTS; ++slot) {
            const u32 id = CharCliAgentGetLinkId(agent, slot);
            // The low half of the link is the id and the high half a second value: 0x00030012
            // gives 0x12 and 3. A zero low half marks a slot to skip.
            if (!(id & 0xFFFF))
                continue;
            const GmDollCompositeItem item = {id & 0xFFFF, id >> 16, CharCliAgentGetLinkValue(agent, slot)};
            FrameSendMessage(doll, GM_DOLL_MSG_COMPOSITE_ITEM, (void *)&item, nullptr);
        }
    } else {
        FrameSendMessage(doll, GM_DOLL_MSG_COMPOSITE, &composite, nullptr);
    }
    const GmDollPose pose = {GM_DOLL_POSE_FIT, 1};
    FrameSendMessage(doll, GM_DOLL_MSG_POSE, (void *)&pose, nullptr);
    FrameSendMessage(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
}

} // namespace agent_dialogue

void CAgentDialogueFrame::OnCreate(void *createParam) {
    const AgentDialogueCreate *create = (const AgentDialogueCreate *)createParam;
    if (!create)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    m_agent = create->agent;
    // 2500 ms becomes 2.5. A 0 stays 0 and makes the box wait for the decoded speech.
    m_duration = (float)create->durationMs / 1000.0f;
    agent_dialogue::AddText(m_frameId, AGENT_DIALOGUE_CHILD_NAME, AGENT_DIALOGUE_NAME_STYLE, create->name);
    agent_dialogue::AddText(m_frameId, AGENT_DIALOGUE_CHILD_SPEECH, AGENT_DIALOGUE_SPEECH_STYLE, create->speech);
    FrameSetOpacity(m_frameId, 0);
    CreatePortrait();
}

void CAgentDialogueFrame::CreatePortrait() {
    // Both OnCreate and Show call this, so an existing portrait makes the second call do nothing.
    if (FrameGetChild(m_frameId, AGENT_DIALOGUE_CHILD_PORTRAIT))
        return;
    HModel model = nullptr;
    HComposite composite = nullptr;
    // Without a model the box goes on with its texts alone and needs no ticks. Show tries again,
    // by which time the model may be there.
    if (!AvGetAgentModel(m_agent, &model, &composite)) {
        FrameUnsubscribe(m_frameId, FRAME_MSG_TICK);
        return;
    }
    const u32 styles = AvIsPlayerAgent(m_agent) ? agent_dialogue::PORTRAIT_STYLES_PLAYER
                                                : agent_dialogue::PORTRAIT_STYLES;
    const FrameId doll = FrameCreate(m_frameId, styles, AGENT_DIALOGUE_CHILD_PORTRAIT, GmDollProc, nullptr, nullptr);
    if (!doll)
        return;
    FrameSubclass(doll, UiCtlPanelProc, UICTLPANEL_CLASS_OVERLAY);
    // The doll takes the box's current opacity, which is 0 during creation, so it does not stand
    // out against a hidden box.
    agent_dialogue::ConfigurePortrait(doll, m_agent, composite, FrameGetOpacity(m_frameId));
    // The portrait fades with the box.
    FrameSubscribe(m_frameId, FRAME_MSG_TICK);
}

void CAgentDialogueFrame::OnTick(const FrameMsgTick *tick) {
    (void)tick;
    // The doll has an opacity of its own, so the box's value is copied to it on each tick, also
    // while fading out.
    if (const FrameId doll = FrameGetChild(m_frameId, AGENT_DIALOGUE_CHILD_PORTRAIT)) {
        float opacity = FrameGetOpacity(m_frameId);
        FrameSendMessage(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
    }
}

// Keep this list in step with OnOwnMessage: its default case treats any other id accepted here as
// another box waiting.
bool CAgentDialogueFrame::OwnsMessage(u32 msgId) {
    return msgId == FRAMEQUEUE_ITEM_MSG_ACTIVATED || msgId == FRAMEQUEUE_ITEM_MSG_QUERY_HIDE ||
           msgId == FRAMEQUEUE_ITEM_MSG_OTHER_WAITING;
}

int CAgentDialogueFrame::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    (void)msg;
    switch (hdr.msgId) {
    case FRAMEQUEUE_ITEM_MSG_ACTIVATED:
        // With no duration yet, activation only gets its answer; OnNotify shows the box once the
        // text is decoded.
        if (m_duration != 0)
            Show();
        return 1;
    case FRAMEQUEUE_ITEM_MSG_QUERY_HIDE:
        if (out)
            *(int *)out = 0;
        // The timer is stopped first, or it could run Finish during the fade and start a second
        // one.
        FrameKillTimer(m_frameId, agent_dialogue::TIMER_DISPLAY);
        FadeOut();
        return 1;
    default:
        OnOtherQueued();
        return 1;
    }
}

bool CAgentDialogueFrame::IsActive() {
    int isActive = 0;
    // The parent writes its answer through the address passed as a number; without an answer the
    // result stays false.
    FrameNotifyParent(m_frameId, FRAMEQUEUE_NOTIFY_IS_ACTIVE, 0, (unsigned_ptr)&isActive);
    return isActive != 0;
}

// The duration is fixed here, at the first show: a long box with another
// waiting gets the hurry time, any other its duration and the fade-in.
void CAgentDialogueFrame::Show() {
    // This comes before the fade, so a portrait made only now also starts at the box's opacity.
    CreatePortrait();
    FrameFade(m_frameId, 0, 1, AGENT_DIALOGUE_FADE_SECONDS, 0);
    int siblingWaiting = 0;
    FrameNotifyParent(m_frameId, FRAMEQUEUE_NOTIFY_IS_SIBLING_ENQUEUED, 0, (unsigned_ptr)&siblingWaiting);
    if (siblingWaiting && m_duration > AGENT_DIALOGUE_HURRY_SECONDS)
        m_duration = AGENT_DIALOGUE_HURRY_SECONDS;
    else
        m_duration += AGENT_DIALOGUE_FADE_SECONDS;
    // OnNotify relies on the duration being nonzero and m_shown being set to keep a later decode
    // from showing the box again.
    FrameKillTimer(m_frameId, agent_dialogue::TIMER_DISPLAY);
    FrameSetTimer(m_frameId, agent_dialogue::TIMER_DISPLAY, m_duration);
    UiSoundPlay(AGENT_DIALOGUE_SOUND_FILE, 0);
    CArray<char16_t> speech, name;
    CtlTextMlGetCodedText(FrameGetChild(m_frameId, AGENT_DIALOGUE_CHILD_SPEECH), &speech);
    CtlTextMlGetCodedText(FrameGetChild(m_frameId, AGENT_DIALOGUE_CHILD_NAME), &name);
    // The chat record takes bare pointers, so both texts need a terminator. The pointers refer to
    // these local arrays and hold only during the broadcast.
    ArrayAdd(speech, u'\0');
    ArrayAdd(name, u'\0');
    // Flagged speech is for the chat log, not drawn over the agent.
    CharUiAgentChat chat = {AGENT_DIALOGUE_CHAT_CHANNEL, speech.m_data, name.m_data, m_agent, 1};
    FrameBroadcast(UI_MSG_AGENT_CHAT, &chat, nullptr);
    m_shownMs = TimeGetMs();
    m_shown = true;
}

void CAgentDialogueFrame::FadeOut() {
    FrameFade(m_frameId, 1, 0, AGENT_DIALOGUE_FADE_SECONDS, FRAME_FADE_DESTROY);
}

void CAgentDialogueFrame::Finish() {
    // OnOtherQueued can get here with the timer still pending; stopping it keeps Finish from
    // running twice.
    FrameKillTimer(m_frameId, agent_dialogue::TIMER_DISPLAY);
    FadeOut();
    FrameNotifyParent(m_frameId, FRAMEQUEUE_NOTIFY_DEQUEUE, 0, 0);
}

// Another box joined the queue: the shown box ends once it has been up for
// the hurry time.
void CAgentDialogueFrame::OnOtherQueued() {
    // A box still waiting for its turn or for its text has no show time to measure from.
    if (!m_shown || !IsActive())
        return;
    const float elapsed = (float)(TimeGetMs() - m_shownMs) / 1000.0f;
    if (elapsed >= AGENT_DIALOGUE_HURRY_SECONDS) {
        Finish();
        return;
    }
    if (m_duration > AGENT_DIALOGUE_HURRY_SECONDS) {
        // What is left is counted from the first show: if the hurry time were 4 s and the box had
        // been up 1.5 s, the timer would get 2.5 s. The new value is not above the hurry time, so
        // further boxes joining skip this branch and the timer runs on.
        m_duration = AGENT_DIALOGUE_HURRY_SECONDS - elapsed;
        FrameKillTimer(m_frameId, agent_dialogue::TIMER_DISPLAY);
        FrameSetTimer(m_frameId, agent_dialogue::TIMER_DISPLAY, m_duration);
    }
}

void CAgentDialogueFrame::OnTimer(const FrameMsgTimer *timer) {
    if (timer->code == agent_dialogue::TIMER_DISPLAY)
        Finish();
}

// The speech's text is known: without a duration of its own the box stays
// as long as the speech takes to read.
void CAgentDialogueFrame::OnNotify(const FrameMsgNotify *notify) {
    if (notify->childCode != AGENT_DIALOGUE_CHILD_SPEECH || notify->notifyId != CTLTEXT_ML_NOTIFY_DECODED)
        return;
    // A duration given by the creator wins over the reading time, and a shown box is not timed
    // again.
    if (m_duration != 0 || m_shown)
        return;
    CArray<char16_t> speech;
    CtlTextMlGetDecodedText(notify->childId, &speech);
    ArrayAdd(speech, u'\0');
    // The result is used as seconds. If the box is not active yet, the value waits here and the
    // activation message shows the box.
    m_duration = GmApiGetTextScale(speech.m_data);
    if (IsActive())
        Show();
}

void CAgentDialogueFrame::OnMouseDown(const FrameMsgMouse *mouse) {
    // A double click destroys the box at once, without the fade.
    if (mouse->button == agent_dialogue::MOUSE_BUTTON_FIRST && mouse->doubleClick)
        FrameDestroy(m_frameId);
}

// The portrait at the left (the right with the style), the name at the top
// of the rest and the speech a line below it.
void CAgentDialogueFrame::OnLayout(const FrameMsgLayout *layout) {
    const float w = layout->clientWidth, h = layout->clientHeight;
    const bool right = FrameTestStyles(m_frameId, AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT);
    const float side = AGENT_DIALOGUE_PORTRAIT_SIZE;
    // Heights grow upwards from the bottom edge, so h - side places the portrait at the top.
    if (const FrameId doll = FrameGetChild(m_frameId, AGENT_DIALOGUE_CHILD_PORTRAIT))
        FrameSetRect(doll, {right ? w - side : 0, h - side}, {side, side});
    const float x = right ? 0 : side + AGENT_DIALOGUE_GAP;
    // A box narrower than portrait and gap gives the texts width 0, not a negative one.
    const float width = MathMax(w - side - AGENT_DIALOGUE_GAP, 0);
    float top = h;
    if (const FrameId name = FrameGetChild(m_frameId, AGENT_DIALOGUE_CHILD_NAME)) {
        MathVec2 size;
        FrameMeasure(&size, name, {width, h});
        // With h = 100, a name 12 high and a font height of 14, the name sits at 88 and the speech
        // gets the 74 below. Without a name the speech has the full height.
        FrameSetRect(name, {x, top - size.y}, {width, size.y});
        top -= size.y + FrameGetFontHeight(m_frameId);
    }
    if (const FrameId speech = FrameGetChild(m_frameId, AGENT_DIALOGUE_CHILD_SPEECH))
        FrameSetRect(speech, {x, 0}, {width, MathMax(top, 0)});
}

void CAgentDialogueFrame::OnMeasure(const FrameMsgMeasure *measure) {
    const float room = AGENT_DIALOGUE_PORTRAIT_SIZE + AGENT_DIALOGUE_GAP;
    // The texts are measured in the width left beside the portrait, as OnLayout will place them,
    // so that wrapped heights agree.
    const MathVec2 avail = {MathMax(measure->availWidth - room, 0), measure->availHeight};
    MathVec2 name = {0, 0}, speech = {0, 0};
    if (const FrameId f = FrameGetChild(m_frameId, AGENT_DIALOGUE_CHILD_NAME))
        FrameMeasure(&name, f, avail);
    if (const FrameId f = FrameGetChild(m_frameId, AGENT_DIALOGUE_CHILD_SPEECH))
        FrameMeasure(&speech, f, avail);
    measure->size[0] = room + MathMax(name.x, speech.x);
    // A name of 12, a font height of 14 and a speech of 30 make 56; the portrait's size is the
    // least height.
    measure->size[1] = MathMax(AGENT_DIALOGUE_PORTRAIT_SIZE, name.y + FrameGetFontHeight(m_frameId) + speech.y);
}

int AgentDialogueProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // The base query is answered before the instance template is involved; other messages go to
    // the frame object.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        *query->baseFlags = agent_dialogue::BOX_BASE_FLAGS;
        *query->baseProc = UiCtlTipProc;
        return 0;
    }
    return UiCtlInstance<CAgentDialogueFrame>(hdr, msg, out);
}
