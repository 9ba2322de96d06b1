// The unlock blurb: the small pop-up that tells of something the account
// has just unlocked (a hero, an item, a map or a skill) with its picture, a
// title, the thing's name and its description.
//
// The game view queues blurbs in its "UnlockBlurb" frame queue
// (vx/ui/uiplacement.h), one per unlock, so that they show one after another.
// A blurb is created hidden. It knows how long it stays once its
// description is decoded: as long as the description takes to read, at
// least GM_UNLOCK_BLURB_MIN_SECONDS (at once when it has no description).
// Shown, it fades in over a second, posts a line about the unlock to the
// chat, stays for its time plus that second and fades out over a second
// while its queue shows the next. Dismissed by the queue it fades out
// without a line; a double click with the first button removes it.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "vx/ui/controls/uictlbase.h"

// The create parameter is a GmViewUnlockBlurbEntry (vx/ui/game/gmviewmsg.h):
// the unlock type and the client module's record, which the game view has
// checked. Types:
enum : u32 {
    GM_UNLOCK_BLURB_HERO = 0,  // AccountUiFlag {hero, -, model file 1, model file 2}
    GM_UNLOCK_BLURB_ITEM = 1,  // AccountUiPvpUnlock {unlock, description, -, texture file}
    GM_UNLOCK_BLURB_MAP = 2,   // CharUiMissionExtra {map, value}
    GM_UNLOCK_BLURB_SKILL = 3, // AccountUiValue {skill}
    GM_UNLOCK_BLURB_TYPES = 4,
};

// Children, by control code: the icon of each type and the three texts.
enum : i32 {
    GM_UNLOCK_BLURB_CHILD_PICTURE = 0,
    GM_UNLOCK_BLURB_CHILD_DOLL = 1,
    GM_UNLOCK_BLURB_CHILD_SKILL = 2,
    GM_UNLOCK_BLURB_CHILD_MAP = 3,
    GM_UNLOCK_BLURB_CHILD_TITLE = 4,
    GM_UNLOCK_BLURB_CHILD_NAME = 5,
    GM_UNLOCK_BLURB_CHILD_DESCRIPTION = 6,
};

// The least time a blurb stays, and each fade's seconds.
constexpr float GM_UNLOCK_BLURB_MIN_SECONDS = 6.0f;
constexpr float GM_UNLOCK_BLURB_FADE_SECONDS = 1.0f;
// The icon: an item's picture is narrower than the others.
constexpr float GM_UNLOCK_BLURB_ICON_SIZE = 64.0f;
constexpr float GM_UNLOCK_BLURB_ITEM_ICON_WIDTH = 52.0f;
// Room right of the icon, below the title, and the least text width the
// description is measured at.
constexpr float GM_UNLOCK_BLURB_GAP = 8.0f;
constexpr float GM_UNLOCK_BLURB_TITLE_GAP = 2.0f;
constexpr float GM_UNLOCK_BLURB_MEASURE_GAP = 4.0f;
constexpr float GM_UNLOCK_BLURB_MIN_TEXT_WIDTH = 200.0f;
// The name's colour, and the chat channel of the blurb's line.
constexpr u32 GM_UNLOCK_BLURB_NAME_COLOR = 0xFFFFEAB8;
constexpr u32 GM_UNLOCK_BLURB_CHAT_CHANNEL = 10;

// The title and the chat line of each type (the line takes the name).
struct GmUnlockBlurbTexts {
    u32 title;
    u32 chatLine;
};
extern const GmUnlockBlurbTexts GM_UNLOCK_BLURB_TEXTS[GM_UNLOCK_BLURB_TYPES];

class CGmUnlockBlurb : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnNotify(const FrameMsgNotify *notify) override;
    void OnTick(const FrameMsgTick *tick) override;
    void OnTimer(const FrameMsgTimer *timer) override;
    void OnMouseDown(const FrameMsgMouse *mouse) override;
    void OnLayout(const FrameMsgLayout *layout) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;
    // The queue's messages: shown (70) and dismiss (71, out int).
    static bool OwnsMessage(u32 msgId);
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    void Show();
    FrameId Icon() const;
    float IconWidth() const;

    float m_displaySeconds;
    u32 m_type;
};

// The blurb's procedure, which the game view gives its unlock queue.
int GmUnlockBlurbProc(const FrameMsgHdr &hdr, void *msg, void *out);
