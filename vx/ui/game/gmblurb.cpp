// The blurb box (see gmblurb.h).
#include "vx/ui/game/gmblurb.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiplacement.h"

namespace {

// Keeps a list of notice lines in a tooltip frame and works out with the parent frame queue when
// that panel is visible. Stored lines are loaded on creation; later ones arrive as subscribed
// messages, join the list and either show the box at once or ask the queue for a turn. Two timers
// drive the way out: the first starts the fade and leaves the queue, the second tells the queue to
// hide the box. Each line is a frame of its own that lays out an optional bullet beside its text.
constexpr u32 LIST_STYLES = 0x4280;
constexpr u32 LINE_TEXT_STYLES = 0x200;
constexpr u32 LINE_BULLET_STYLES = 0x300;
constexpr u32 HEADING_TEXT_STYLE = 8, LINE_TEXT_STYLE = 7;
// A line's insets above and below.
constexpr float LINE_INSET = 2.0f;

// One per box, allocated in BlurbCreate and deleted on FRAME_MSG_DESTROY; the frame's param slot
// holds the pointer in between.
struct GmBlurb {
    FrameId frame;
    u32 flags;      // GM_BLURB_FLAG_*
    i32 nextCode;   // the next line's code in the list
};

// Null before creation and after destruction, which GmBlurbProc uses to pass such messages
// straight to the base procedure.
GmBlurb *BlurbGet(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmBlurb *)*hdr.param : nullptr;
}

FrameId BlurbList(FrameId box) {
    return FrameGetChild(box, GM_BLURB_CHILD_LIST);
}

u32 BlurbLineCount(FrameId list) {
    u32 count = 0;
    for (FrameId c = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(list, FRAME_RELATION_NEXT_SIBLING, c))
        ++count;
    return count;
}

void BlurbNotify(FrameId box, u32 notifyId) {
    FrameNotifyParent(box, notifyId, 0, 0);
}

void BlurbStopTimers(FrameId box) {
    FrameKillTimer(box, GM_BLURB_TIMER_SHOWN);
    FrameKillTimer(box, GM_BLURB_TIMER_FADED);
}

// A line of the server's: a new blurb clears the list first; the line
// goes at its end (the oldest going when the list is full), and the first
// line shows its bullet once there are more.
void BlurbAddLine(GmBlurb &box, const GmBlurbLine &line) {
    // The caller's line is handed on by address as the create parameter, so it has to live until
    // CtlFrameListAddItem returns.
    const FrameId list = BlurbList(box.frame);
    if ((box.flags & GM_BLURB_FLAG_NEW_BLURB) || (line.flags & GM_BLURB_LINE_NEW_BLURB)) {
        box.flags &= ~GM_BLURB_FLAG_NEW_BLURB;
        FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
    }
    // Counted after a possible clear and before the new line joins, so from here on it means the
    // lines already there.
    u32 count = BlurbLineCount(list);
    if (count >= GM_BLURB_LINES_MAX) {
        LogMsg(2, "Blurb box: %u lines already; the oldest is dropped", count);
        // At 64 lines the first child goes, the count becomes 63 and the new line brings it back
        // to 64.
        FrameDestroy(FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0));
        --count;
    }
    // An empty list, fresh or just cleared, means a blurb begins here, so a sound falls due. Lines
    // that join others add none here.
    if (!count)
        box.flags |= GM_BLURB_FLAG_SOUND;
    CtlFrameListAddItem(list, 0, box.nextCode, GmBlurbLineProc, (void *)&line);
    // Codes count up and wrap to 0 after the largest i32, which avoids signed overflow.
    box.nextCode = box.nextCode == 0x7FFFFFFF ? 0 : box.nextCode + 1;
    // The value is 0 while the new line stands alone and 1 once it has company. It is sent on each
    // addition because the first child can change when the oldest line is dropped. A heading has
    // no bullet and ignores it.
    FrameSendMessage(FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0), GM_BLURB_LINE_MSG_BULLET,
                     (void *)(unsigned_ptr)(count ? 1 : 0), nullptr);
    FrameInvalidateSize(box.frame);
}

// Fades the box in and restarts the full showing time, so a line arriving at second 20 gives the
// whole list another 21 seconds.
void BlurbShow(GmBlurb &box) {
    // Without this, a fade-out timer still pending from before would hide the box that is just
    // being shown again.
    BlurbStopTimers(box.frame);
    FrameFade(box.frame, 0, 1, GM_BLURB_FADE_SECONDS, 0);
    FrameSetTimer(box.frame, GM_BLURB_TIMER_SHOWN, GM_BLURB_SHOWN_SECONDS);
    // The flag is taken down before playing, so several lines queued up while the box waited sound
    // once.
    if (box.flags & GM_BLURB_FLAG_SOUND) {
        box.flags &= ~GM_BLURB_FLAG_SOUND;
        if (HSound played = UiSoundPlay(GM_BLURB_SOUND_FILE, 0))
            HandleRelease(played);
    }
}

// The second timer lasts as long as the fade, so the queue hears of the hiding when the box has
// become transparent.
void BlurbFadeOut(FrameId box) {
    BlurbStopTimers(box);
    FrameFade(box, 1, 0, GM_BLURB_FADE_SECONDS, 0);
    FrameSetTimer(box, GM_BLURB_TIMER_FADED, GM_BLURB_FADE_SECONDS);
}

// Dismissed by the player: gone at once, out of the queue.
void BlurbDismiss(FrameId box) {
    // A timer left running would send the queue a second round of notices for a box that has
    // already left it.
    BlurbStopTimers(box);
    FrameSetOpacity(box, 0);
    BlurbNotify(box, FRAMEQUEUE_NOTIFY_DONE);
}

// Adds the line first and then settles visibility: an active box is shown again at once, a waiting
// one asks the queue for a turn and shows when FRAMEQUEUE_ITEM_MSG_ACTIVATED comes.
void BlurbOnLineAdded(GmBlurb &box, const CharUiNamedValue &added) {
    if (!added.text || !added.text[0]) {
        LogMsg(2, "Blurb box: a line without text (flags %u); ignored", added.value);
        return;
    }
    BlurbAddLine(box, {added.text, added.value});
    // The parent answers through this pointer; without an answer it stays 0 and the box counts as
    // not active.
    int active = 0;
    FrameNotifyParent(box.frame, FRAMEQUEUE_NOTIFY_IS_ACTIVE, 0, (unsigned_ptr)&active);
    if (active) {
        BlurbShow(box);
        return;
    }
    // Set even when the list already held lines, unlike in BlurbAddLine, because the box is about
    // to appear anew.
    box.flags |= GM_BLURB_FLAG_SOUND;
    BlurbNotify(box.frame, FRAMEQUEUE_NOTIFY_REQUEUE);
}

// Builds the list, subscribes to later lines and then replays those the character client already
// holds. Replayed lines go through BlurbAddLine too, so one that starts a new blurb discards those
// replayed before it.
void BlurbCreate(const FrameMsgHdr &hdr) {
    GmBlurb *box = new GmBlurb{hdr.frameId, 0, 0};
    *hdr.param = (unsigned_ptr)box;
    const FrameId list = FrameCreate(hdr.frameId, LIST_STYLES, GM_BLURB_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameSetMouseFlags(list, 0, ~0u);
    FrameSubscribe(hdr.frameId, UI_MSG_BLURB_LINE_ADDED);
    FrameSubscribe(hdr.frameId, UI_MSG_BLURB_CLEARED);
    u32 index = 0;
    CharNamedValueInfo stored;
    u32 added = 0;
    while (CharCliEnumNamedValues(&index, &stored)) {
        if (stored.text && stored.text[0]) {
            BlurbAddLine(*box, {stored.text, stored.value});
            ++added;
        }
    }
    // With nothing to show, the box takes itself out of the queue rather than wait for a turn as
    // an empty panel.
    if (!added)
        BlurbNotify(hdr.frameId, FRAMEQUEUE_NOTIFY_DONE);
    // Starts transparent; BlurbShow fades it in when its turn comes.
    FrameSetOpacity(hdr.frameId, 0);
}

void BlurbLayout(FrameId box, const FrameMsgLayout &layout) {
    FrameSetRect(BlurbList(box), {0, 0}, {layout.clientWidth, layout.clientHeight});
}

void BlurbMeasure(FrameId box, const FrameMsgMeasure &measure) {
    MathVec2 size;
    // An available width of 320 is used as it is; 800, or 0 for none given, becomes 500.
    const float width = measure.availWidth > 0 && measure.availWidth < GM_BLURB_WIDTH_MAX ? measure.availWidth
                                                                                          : GM_BLURB_WIDTH_MAX;
    FrameMeasure(&size, BlurbList(box), {width, 0});
    measure.size[0] = size.x;
    measure.size[1] = size.y;
}

// Returning true ends the message here; false lets the tooltip base procedure handle it as well.
bool BlurbOnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    GmBlurb *box = BlurbGet(hdr);
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLOSE_QUERY:
        BlurbDismiss(f);
        // Answers the close query with 0, as the box has already dealt with it through the queue.
        if (out)
            *(int *)out = 0;
        return true;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (mouse.button == 0 && mouse.doubleClick)
            BlurbDismiss(f);
        // Left unhandled even after a double click, so the base procedure still sees the mouse
        // press.
        return false;
    }
    case FRAME_MSG_TIMER:
        // Showing ends in two steps: the first timer starts the fade and gives up the turn, the
        // second, a second later, asks for the hiding.
        if (((const FrameMsgTimer *)msg)->code == GM_BLURB_TIMER_SHOWN) {
            BlurbFadeOut(f);
            BlurbNotify(f, FRAMEQUEUE_NOTIFY_DEQUEUE);
        } else if (((const FrameMsgTimer *)msg)->code == GM_BLURB_TIMER_FADED) {
            BlurbNotify(f, FRAMEQUEUE_NOTIFY_HIDE);
        }
        return true;
    case FRAME_MSG_LAYOUT:
        BlurbLayout(f, *(const FrameMsgLayout *)msg);
        return true;
    case FRAME_MSG_MEASURE:
        BlurbMeasure(f, *(const FrameMsgMeasure *)msg);
        return true;
    case FRAMEQUEUE_ITEM_MSG_ACTIVATED:
        BlurbShow(*box);
        return true;
    case FRAMEQUEUE_ITEM_MSG_QUERY_HIDE:
        // Refuses to be hidden at once, fades out instead and lets the second timer send
        // FRAMEQUEUE_NOTIFY_HIDE.
        if (out)
            *(int *)out = 0;
        BlurbFadeOut(f);
        return true;
    case UI_MSG_BLURB_LINE_ADDED:
        BlurbOnLineAdded(*box, *(const CharUiNamedValue *)msg);
        return true;
    case UI_MSG_BLURB_CLEARED:
        // The old lines stay in the list so that they remain readable during the fade; the flag
        // makes the next line clear them.
        BlurbFadeOut(f);
        box->flags |= GM_BLURB_FLAG_NEW_BLURB;
        BlurbNotify(f, FRAMEQUEUE_NOTIFY_DEQUEUE);
        return true;
    default:
        return false;
    }
}

} // namespace

int GmBlurbProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &query = *(FrameMsgQueryBase *)msg;
        *query.baseProc = UiCtlTipProc;
        *query.baseFlags = UICTLTIP_CLASS_CLOSE;
        return 0;
    }
    case FRAME_MSG_CREATE:
        // A second creation would overwrite the pointer and leak the first state.
        if (BlurbGet(hdr))
            AssertFail("!obj", __FILE__, __LINE__);
        BlurbCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        // The slot is zeroed after the delete, so messages that follow find no state and go to the
        // base procedure.
        delete BlurbGet(hdr);
        *hdr.param = 0;
        break;
    default:
        if (BlurbGet(hdr) && BlurbOnMessage(hdr, msg, out))
            return 1;
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int GmBlurbLineProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The message starts with the create parameter, hence the double indirection to reach the
        // GmBlurbLine.
        const GmBlurbLine *line = *(const GmBlurbLine *const *)msg;
        if (!line)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        FrameSetMouseFlags(f, 0, ~0u);
        const FrameId text =
            FrameCreate(f, LINE_TEXT_STYLES, GM_BLURB_LINE_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        const bool heading = line->flags & GM_BLURB_LINE_HEADING;
        FrameSetTextStyle(text, heading ? HEADING_TEXT_STYLE : LINE_TEXT_STYLE);
        CtlTextMlSetCodedText(text, line->text);
        // Headings get no bullet child at all; the other branches therefore test for one before
        // using it.
        if (!heading) {
            const FrameId bullet =
                FrameCreate(f, LINE_BULLET_STYLES, GM_BLURB_LINE_CHILD_BULLET, UiCtlBulletProc, nullptr, nullptr);
            FrameSendMessage(bullet, UICTLBULLET_MSG_SET, (void *)(unsigned_ptr)1, nullptr);
        }
        break;
    }
    case GM_BLURB_LINE_MSG_BULLET:
        if (const FrameId bullet = FrameGetChild(f, GM_BLURB_LINE_CHILD_BULLET)) {
            // The value travels in the pointer itself and is not dereferenced: null hides,
            // anything else shows.
            FrameShow(bullet, msg != nullptr);
            // The text starts where the bullet ends, so its place changes with the bullet's
            // visibility.
            FrameInvalidateLayout(f);
        }
        return 1;
    case FRAME_MSG_QUERY_MARGINS:
        // {left, bottom, right, top}
        *(MathRect *)out = MathRect{0, LINE_INSET, 0, LINE_INSET};
        return 1;
    case FRAME_MSG_PREPAINT:
        return 0;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        float x = 0;
        const FrameId bullet = FrameGetChild(f, GM_BLURB_LINE_CHILD_BULLET);
        if (bullet && FrameIsShown(bullet)) {
            MathVec2 size;
            FrameMeasure(&size, bullet, {layout.clientWidth, layout.clientHeight});
            // With a client height of 40 and a bullet 12 high, y is 28 and the bullet ends flush
            // with the edge at 40.
            FrameSetRect(bullet, {0, layout.clientHeight - size.y}, size);
            x = size.x;
        }
        // A bullet 14 wide in a client width of 480 leaves the text 466, starting at 14; without
        // one it gets the full width.
        FrameSetRect(FrameGetChild(f, GM_BLURB_LINE_CHILD_TEXT), {x, 0},
                     {layout.clientWidth - x, layout.clientHeight});
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        MathVec2 bulletSize = {0, 0}, textSize = {0, 0};
        const FrameId bullet = FrameGetChild(f, GM_BLURB_LINE_CHILD_BULLET);
        if (bullet && FrameIsShown(bullet))
            FrameMeasure(&bulletSize, bullet, {measure.availWidth, measure.availHeight});
        // Must subtract the same bullet width as the layout does, or the text would wrap
        // differently from what was measured and the height would not fit.
        FrameMeasure(&textSize, FrameGetChild(f, GM_BLURB_LINE_CHILD_TEXT),
                     {measure.availWidth - bulletSize.x, measure.availHeight});
        measure.size[0] = bulletSize.x + textSize.x;
        measure.size[1] = bulletSize.y > textSize.y ? bulletSize.y : textSize.y;
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
