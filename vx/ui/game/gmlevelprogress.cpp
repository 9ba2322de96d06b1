// The level progress bar (see gmlevelprogress.h).
#include "vx/ui/game/gmlevelprogress.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlslider.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/char/cli/chclistats.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uiprogress.h"
#include "vx/ui/game/gmchat.h"

namespace gm_level_progress {

constexpr u32 BAR_STYLES = 0x10080;
constexpr u32 BAR_SKIN = 4;
constexpr u32 BUTTON_STYLES = 0x20120;
constexpr u32 BUTTON_TEXT = 822;
// The bar's text: the level as its number.
constexpr u32 LEVEL_TEXT = 821;
// The upper bound reported when there is no further one to reach; Refresh and
// GmLevelProgressComputeFill both test for it before using the bound as a number.
constexpr u32 NO_UPPER_BOUND = 0xFFFFFFFF;
// The call-out kind of the own level.
constexpr u32 CALLOUT_LEVEL = 2;
// The bar's thickness as a share of its length, and its least thickness.
constexpr float THICKNESS_SHARE = 0.08f;
constexpr float MIN_THICKNESS = 4.0f;

// The object behind the frame's class slot. It remembers the shape and screen quarter last seen,
// so that OnRectChanged can tell whether the button has to move. Memory is zeroed, so all three
// flags start false: tall, upper half, left half.
struct LevelProgress {
    FrameId frame;
    bool wide;
    bool lowerHalf;
    bool rightHalf;
};

// Does nothing if the button is there already, so a repeated preference message cannot make a
// second one.
void CreateButton(FrameId frame) {
    if (FrameGetChild(frame, GM_LEVEL_PROGRESS_CHILD_BUTTON))
        return;
    FrameCreate(frame, BUTTON_STYLES, GM_LEVEL_PROGRESS_CHILD_BUTTON, UiCtlPanelButtonProc,
                (void *)(unsigned_ptr)BUTTON_TEXT, u"BtnReminder");
    // The new button has no place until Layout runs again.
    FrameInvalidateLayout(frame);
}

void DestroyButton(FrameId frame) {
    if (const FrameId button = FrameGetChild(frame, GM_LEVEL_PROGRESS_CHILD_BUTTON))
        FrameDestroy(button);
}

// Reads the experience and its bounds again; with `text` the level label
// too. The character client keeps the experience inside its bounds; a
// value outside them is logged and leaves the bar as it was.
void Refresh(FrameId frame, bool text) {
    // Called once on creation and again for each change of the two stats. The text is asked for
    // separately because gaining experience does not change the level.
    const FrameId bar = FrameGetChild(frame, GM_LEVEL_PROGRESS_CHILD_BAR);
    const u32 experience = CharCliGetStat(GM_LEVEL_PROGRESS_STAT_EXPERIENCE);
    u32 lower = 0, upper = 0;
    CharCliExperienceGetSkillBounds(experience, &lower, &upper);
    // Without an upper bound just the lower one is checked. The test also protects the unsigned
    // subtractions in GmLevelProgressComputeFill, which would wrap to huge numbers for an
    // experience below its lower bound.
    if (experience < lower || (upper != NO_UPPER_BOUND && experience > upper)) {
        LOG_MSG_ONCE(2, "Level progress: experience %u outside its bounds %u..%u; not shown", experience, lower,
                     upper);
    } else {
        // Experience 1500 between 1000 and 3000 sends a maximum of 2000 and a current value of
        // 500, a quarter of the bar.
        const GmLevelProgressFill fill = GmLevelProgressComputeFill(experience, lower, upper);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, (void *)(unsigned_ptr)fill.range, nullptr);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURRENT, (void *)(unsigned_ptr)fill.value, nullptr);
    }
    // Done even when the fill was skipped, so the level shown does not depend on the experience
    // being in bounds.
    if (text) {
        const u32 level = CharCliGetStat(GM_LEVEL_PROGRESS_STAT_LEVEL);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_TEXT,
                         (void *)TextEncodeIdParams(LEVEL_TEXT, TEXT_PARAM_NUM1, level, 0), nullptr);
    }
}

void Create(const FrameMsgHdr &hdr) {
    // A filled slot would mean a second creation, and overwriting it would lose the first object.
    if (*hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    LevelProgress *self = (LevelProgress *)MEM_ALLOC(sizeof(LevelProgress), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)self;
    const FrameId frame = hdr.frameId;
    self->frame = frame;
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
    const FrameId bar = FrameCreate(frame, BAR_STYLES, GM_LEVEL_PROGRESS_CHILD_BAR, UiCtlProgressStatProc, nullptr,
                                    u"Bar");
    FrameSendMessage(bar, UI_PROGRESS_MSG_84, (void *)(unsigned_ptr)BAR_SKIN, nullptr);
    FrameSetMouseFlags(bar, FRAME_MOUSE_BUTTON0 | FRAME_MOUSE_HOVER, 0xFFFFFFFF);
    // The preference may already be set when the bar is made; later changes arrive as
    // UI_MSG_PREF_FLAG_CHANGED.
    if (PrefGetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER))
        CreateButton(frame);
    // The first reading is taken here, since the subscriptions below are about later changes.
    Refresh(frame, true);
    FrameSubscribe(frame, UI_MSG_ATTRIB_POINTS_AVAIL);
    FrameSubscribe(frame, UI_MSG_STAT);
    FrameSubscribe(frame, UI_MSG_PREF_FLAG_CHANGED);
}

void OnStat(FrameId frame, u32 stat) {
    if (stat == GM_LEVEL_PROGRESS_STAT_EXPERIENCE) {
        Refresh(frame, false);
    } else if (stat == GM_LEVEL_PROGRESS_STAT_LEVEL) {
        // A new level brings points to spend: the reminder comes up.
        Refresh(frame, true);
        // Sets the preference and leaves the button to the handler of UI_MSG_PREF_FLAG_CHANGED, so
        // the button follows the flag whoever changes it.
        PrefSetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER, 1);
    }
}

void OnNotify(FrameId frame, const FrameMsgNotify &notify) {
    if (notify.childCode == GM_LEVEL_PROGRESS_CHILD_BAR && notify.notifyId == FRAME_NOTIFY_MOUSE_DOWN) {
        const FrameMsgMouse *mouse = (const FrameMsgMouse *)notify.param1;
        const u32 own = CharCliAgentGetControlled();
        // Nothing happens without a controlled character or for a button other than 0. A
        // notification without mouse data counts as button 0.
        if (!own || (mouse && mouse->button != 0))
            return;
        AvSelectSetManualTarget(own);
        if (GmIsCalloutKeyHeld())
            CharCliSendCallout(CALLOUT_LEVEL, own);
    } else if (notify.childCode == GM_LEVEL_PROGRESS_CHILD_BUTTON &&
               notify.notifyId == UICTL_PANEL_BUTTON_NOTIFY_CLICKED) {
        // The parent hears of the click before the flag is cleared, because clearing it leads to
        // the button's removal.
        FrameNotifyParent(frame, GM_LEVEL_PROGRESS_NOTIFY_REMINDER, 0, 0);
        PrefSetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER, 0);
    }
}

// Notes which way the frame is shaped and which quarter of the screen it is
// in; the button goes on the side that faces the centre.
void OnRectChanged(LevelProgress *self, const FrameMsgRectChanged &rect) {
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    // The message supplies the size; the position on the screen has to be read from the frame
    // itself.
    MathRect r;
    FrameGetFrameRect(&r, self->frame);
    const bool wide = rect.width > rect.height;
    // Y grows upwards, so a small y is the lower half: on a screen 1080 high, a middle at 100 is
    // low. A middle exactly halfway counts as upper and left, and a square frame as not wide.
    const bool lowerHalf = (r.y0 + r.y1) / 2 < screen.y / 2;
    const bool rightHalf = (r.x0 + r.x1) / 2 > screen.x / 2;
    // Moves within the same quarter need no new layout, since the button's place is relative to
    // the frame.
    if (wide == self->wide && lowerHalf == self->lowerHalf && rightHalf == self->rightHalf)
        return;
    self->wide = wide;
    self->lowerHalf = lowerHalf;
    self->rightHalf = rightHalf;
    FrameInvalidateLayout(self->frame);
}

// The bar fills the frame, and the button is placed outside it, above or below.
void Layout(const LevelProgress &self, const FrameMsgLayout &layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    if (const FrameId bar = FrameGetChild(self.frame, GM_LEVEL_PROGRESS_CHILD_BAR))
        FrameSetRect(bar, {0, 0}, {w, h});
    const FrameId button = FrameGetChild(self.frame, GM_LEVEL_PROGRESS_CHILD_BUTTON);
    if (!button)
        return;
    MathVec2 size;
    FrameMeasureUnconstrained(&size, button);
    // Beside a tall bar the button is at least as wide as the bar.
    if (!self.wide && w > size.x)
        size.x = w;
    // Centred over a wide bar. On a tall one it lines up with the outer edge and reaches inwards:
    // in the right half, with a bar 12 wide and a button of 60, x is -48.
    const float x = self.wide ? (w - size.x) / 2 : self.rightHalf ? w - size.x : 0;
    // One unit clear of the frame. With a frame 20 high and a button of 24, y is 21 in the lower
    // half, above the bar, and -25 in the upper half, below it.
    const float y = self.lowerHalf ? h + 1 : -1 - size.y;
    FrameSetRect(button, {x, y}, size);
}

} // namespace gm_level_progress

// Expects lower <= experience <= upper, which Refresh has checked; the differences are unsigned.
GmLevelProgressFill GmLevelProgressComputeFill(u32 experience, u32 lower, u32 upper) {
    using namespace gm_level_progress;
    if (upper == NO_UPPER_BOUND)
        return {1, 1};
    return {upper - lower, experience - lower};
}

int GmLevelProgressProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_level_progress;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        Create(hdr);
        return 0;
    }
    // Messages outside the object's life, before creation or after destruction, go to the default
    // procedure.
    LevelProgress *self = hdr.param ? (LevelProgress *)*hdr.param : nullptr;
    if (!self)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        return 0; // no background of its own
    case FRAME_MSG_DESTROY:
        // Clearing the slot afterwards keeps later messages from reaching the freed object.
        MEM_FREE(self);
        *hdr.param = 0;
        break;
    case FRAME_MSG_RECT_CHANGED:
        OnRectChanged(self, *(const FrameMsgRectChanged *)msg);
        break;
    case FRAME_MSG_LAYOUT:
        Layout(*self, *(const FrameMsgLayout *)msg);
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        const float w = measure.availWidth, h = measure.availHeight;
        // The longer side is taken whole and the other gets 0.08 of it, at most what is offered
        // but at least 4. An offer of 500 by 100 gives 500 by 40; 500 by 20 gives 500 by 20; 40 by
        // 40 would give 3.2 and is raised to 4.
        if (w >= h) {
            const float t = THICKNESS_SHARE * w < h ? THICKNESS_SHARE * w : h;
            measure.size[0] = w;
            measure.size[1] = t > MIN_THICKNESS ? t : MIN_THICKNESS;
        } else {
            const float t = THICKNESS_SHARE * h < w ? THICKNESS_SHARE * h : w;
            measure.size[0] = t > MIN_THICKNESS ? t : MIN_THICKNESS;
            measure.size[1] = h;
        }
        return 1;
    }
    case FRAME_MSG_NOTIFY:
        OnNotify(hdr.frameId, *(const FrameMsgNotify *)msg);
        break;
    case UI_MSG_STAT:
        // Here the message pointer is itself the stat number, unlike the two messages below, which
        // point to a record.
        OnStat(hdr.frameId, (u32)(unsigned_ptr)msg);
        return 1;
    case UI_MSG_ATTRIB_POINTS_AVAIL:
        // The last attribute point spent: nothing left to remind of.
        if (((const CharUiAttribValue *)msg)->value == 0)
            PrefSetFlag(GM_LEVEL_PROGRESS_PREF_REMINDER, 0);
        return 1;
    case UI_MSG_PREF_FLAG_CHANGED: {
        const UiMsgPrefChanged &change = *(const UiMsgPrefChanged *)msg;
        if (change.pref == GM_LEVEL_PROGRESS_PREF_REMINDER) {
            if (change.value)
                CreateButton(hdr.frameId);
            else
                DestroyButton(hdr.frameId);
        }
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
