// The hint: a small panel of the heads-up display with a picture or a skill
// icon beside a text, shown for a while and faded out.
//
// Hints wait in the game view's hint queue (a frame queue, vx/ui/uiplacement.h)
// keyed by their id; the queue shows one at a time. A hint is created hidden
// (opacity 0) from its UiMsgHint record. When the queue makes it the shown one
// it fades in over a second, stays for its display time plus that second,
// then fades out over a second and hands the queue on to the next hint while
// it fades. A hint with no display time stays as long as its text takes to
// read (GmApiGetTextScale), known once the text is decoded. Hints about a
// skill bar slot (kinds 6 to 13) show the slot's skill, and the skill bar
// flashes that slot while the hint is shown (UI_MSG_HINT_SHOWN).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "vx/ui/controls/uictlbase.h"

// Children, by control code.
enum : i32 {
    GM_HINT_CHILD_TEXT = 0,
    GM_HINT_CHILD_PICTURE = 1,
    GM_HINT_CHILD_SKILL = 2,
};

// Hint kinds 6 to 13 name the skill bar's slots 0 to 7; the kind a hint has
// until it is created.
constexpr u32 GM_HINT_KIND_SKILL_SLOT_FIRST = 6;
constexpr u32 GM_HINT_KIND_SKILL_SLOT_LAST = 13;
constexpr u32 GM_HINT_KIND_NONE = 18;

// Sizes in units: the picture and the skill icon are square; the gap between
// either and the text.
constexpr float GM_HINT_PICTURE_SIZE = 96.0f;
constexpr float GM_HINT_SKILL_SIZE = 64.0f;
constexpr float GM_HINT_GAP = 4.0f;
// Seconds of each fade; the display time is counted from the start of the
// fade-in, which it adds to.
constexpr float GM_HINT_FADE_SECONDS = 1.0f;
// The text style of the hint's text.
constexpr i32 GM_HINT_TEXT_STYLE = 7;

// The hint object of the frame (the create parameter is a const UiMsgHint *,
// valid during the creation).
class CGmHint : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnNotify(const FrameMsgNotify *notify) override;
    void OnRectChanged(const FrameMsgRectChanged *change) override;
    void OnLayout(const FrameMsgLayout *layout) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;
    void OnTimer(const FrameMsgTimer *timer) override;
    // The queue's messages: shown (70) and hide (71, out int).
    static bool OwnsMessage(u32 msgId);
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    // Fades the hint in and starts its display time.
    void Show();
    // The square beside the text: the picture's or the skill icon's side, 0
    // without either.
    float IconSize() const;

    float m_displaySeconds;
    u32 m_kind;
    u32 m_onLeft;
};

// The hint's procedure, which the game view gives its hint queue.
int GmHintProc(const FrameMsgHdr &hdr, void *msg, void *out);
