// The agent dialogue: one speech box of a non-player character on the
// heads-up display: the speaker's portrait (a doll of the agent), its name
// and the spoken text.
//
// The game view puts the boxes into its two dialogue queues (frame queues,
// vx/ui/uiplacement.h); a queue shows one box at a time. A box is created
// hidden (opacity 0), fades in over a second when its queue shows it, stays
// for its duration plus that second (the duration from the text's length
// when the server gives none), and posts its speech to the chat log. A box
// with another one waiting stays at most AGENT_DIALOGUE_HURRY_SECONDS: a
// long box shown with a box behind it gets that time, and a box already
// shown when another joins its queue ends that long after it was shown (at
// once when it is older). It then fades out over a second while its queue
// shows the next. A double click with the first button removes a box.
//
// The portrait shows the agent's model once the agent's view has one; a box
// whose agent has none yet tries again when it is shown.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "vx/ui/controls/uictlbase.h"

// The create parameter: the agent, the speaker's name and the speech (coded
// texts, valid during the creation) and the duration (0: from the speech).
struct AgentDialogueCreate {
    u32 agent;
    const char16_t *name;
    const char16_t *speech;
    u32 durationMs;
};

// Children, by control code.
enum : i32 {
    AGENT_DIALOGUE_CHILD_NAME = 0,
    AGENT_DIALOGUE_CHILD_SPEECH = 1,
    AGENT_DIALOGUE_CHILD_PORTRAIT = 2,
};

// Frame style: the portrait on the right.
constexpr u32 AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT = 0x1000;

// The most a box stays while another waits; each fade's seconds.
constexpr float AGENT_DIALOGUE_HURRY_SECONDS = 4.0f;
constexpr float AGENT_DIALOGUE_FADE_SECONDS = 1.0f;
// The portrait's side and the gap beside it, in units.
constexpr float AGENT_DIALOGUE_PORTRAIT_SIZE = 70.0f;
constexpr float AGENT_DIALOGUE_GAP = 4.0f;
// Text styles of the name and the speech.
constexpr i32 AGENT_DIALOGUE_NAME_STYLE = 8;
constexpr i32 AGENT_DIALOGUE_SPEECH_STYLE = 7;
// The sound a box makes when shown; the chat channel its speech goes to.
constexpr u32 AGENT_DIALOGUE_SOUND_FILE = 175322;
constexpr u32 AGENT_DIALOGUE_CHAT_CHANNEL = 11;

class CAgentDialogueFrame : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnNotify(const FrameMsgNotify *notify) override;
    void OnTick(const FrameMsgTick *tick) override;
    void OnTimer(const FrameMsgTimer *timer) override;
    void OnMouseDown(const FrameMsgMouse *mouse) override;
    void OnLayout(const FrameMsgLayout *layout) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;
    // The queue's messages: shown (70), hide (71, out int), another box
    // queued (72).
    static bool OwnsMessage(u32 msgId);
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    // The portrait, when it is not there and the agent's model is.
    void CreatePortrait();
    void Show();
    void FadeOut();
    // Fades out and lets the queue show the next box.
    void Finish();
    void OnOtherQueued();
    bool IsActive();

    u32 m_shownMs;
    u32 m_agent;
    float m_duration;
    // Shown by the queue at least once (m_shownMs is then meaningful).
    bool m_shown;
};

// The box's procedure, which the game view gives its dialogue queues.
int AgentDialogueProc(const FrameMsgHdr &hdr, void *msg, void *out);
