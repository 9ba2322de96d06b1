// Notify texts (see gmnotifytext.h).
#include "vx/ui/game/gmnotifytext.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/uiplacement.h"

namespace {

constexpr u32 NOTIFY_LINE_STYLES = 0x24300;
constexpr u32 NOTIFY_TEXT_STYLE = 8;
constexpr u32 NOTIFY_FONT_FLAGS = 8;
constexpr u32 NOTIFY_COLOUR = 0xFFF0F0F0;

// The codes the queued lines take, one after another.
i32 s_nextLineCode = 1;

// A line fades in once two things have happened, in either order: its text is decoded and the
// queue has made it the active item. Whichever comes second calls Show, and m_seconds above 0
// records that decoding is done. The line ends by its own timer (Done) or at the queue's request
// (the hide query), and both ways the closing fade destroys the frame.
class CGmNotifyText : public CtlInstance {
public:
    void OnCreate(void *param) {
        const char16_t *coded = (const char16_t *)param;
        if (!coded || !coded[0])
            AssertFail("notifyText.codedText && notifyText.codedText[0]", __FILE__, __LINE__);
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // Invisible from the start, since the line may wait in the queue for long; Show fades it
        // in from here.
        FrameSetOpacity(m_frameId, 0);
        const FrameId text =
            FrameCreate(m_frameId, NOTIFY_LINE_STYLES, GM_NOTIFY_TEXT_CHILD_TEXT, CtlTextProc, nullptr, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        FrameSetTextStyle(text, NOTIFY_TEXT_STYLE);
        FrameSendMessage(text, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)NOTIFY_FONT_FLAGS, nullptr);
        CtlTextSetColor(text, &NOTIFY_COLOUR);
        CtlTextSetCodedText(text, coded);
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg, out); }

private:
    void Handle(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case FRAMEQUEUE_ITEM_MSG_ACTIVATED:
            // At 0 the text is not decoded yet and there is no reading time to set the timer by;
            // OnNotify then shows the line later.
            if (m_seconds > 0)
                Show();
            break;
        case FRAMEQUEUE_ITEM_MSG_QUERY_HIDE:
            if (out)
                *(int *)out = 0;
            // Stopped before the fade, so Done cannot run during it and send the queue a dequeue
            // for a line already on its way out.
            FrameKillTimer(m_frameId, GM_NOTIFY_TEXT_TIMER);
            FrameFade(m_frameId, 1, 0, GM_NOTIFY_TEXT_FADE_SECONDS, FRAME_FADE_DESTROY);
            break;
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        case FRAME_MSG_TIMER:
            if (((const FrameMsgTimer *)msg)->code == GM_NOTIFY_TEXT_TIMER)
                Done();
            break;
        case FRAME_MSG_LAYOUT: {
            const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
            FrameSetRect(FrameGetChild(m_frameId, GM_NOTIFY_TEXT_CHILD_TEXT), {0, 0},
                         {layout.clientWidth, layout.clientHeight});
            break;
        }
        case FRAME_MSG_MEASURE: {
            const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
            MathVec2 size;
            FrameMeasure(&size, FrameGetChild(m_frameId, GM_NOTIFY_TEXT_CHILD_TEXT), {measure.availWidth, 0});
            measure.size[0] = size.x;
            measure.size[1] = size.y;
            break;
        }
        default:
            break;
        }
    }
    // The text is decoded: its reading time is known, and the line shows
    // now if the queue already made it the shown one.
    void OnNotify(const FrameMsgNotify &notify) {
        // Only the first decoding counts: a repeated one would overwrite the stay that Show may
        // already have put in m_seconds.
        if (notify.childCode != GM_NOTIFY_TEXT_CHILD_TEXT || notify.notifyId != CTLTEXT_NOTIFY_DECODED ||
            m_seconds > 0)
            return;
        CArray<char16_t> decoded;
        CtlTextGetDecodedText(notify.childId, &decoded);
        // An empty array may have no buffer, so an empty literal stands in for a null pointer.
        m_seconds = GmApiGetTextScale(decoded.Count() ? decoded.m_data : u"");
        // Starts at 0, so without an answer from the parent the line goes on waiting for its
        // activation message.
        int active = 0;
        FrameNotifyParent(m_frameId, FRAMEQUEUE_NOTIFY_IS_ACTIVE, 0, (unsigned_ptr)&active);
        if (active)
            Show();
    }
    void Show() {
        FrameFade(m_frameId, 0, 1, GM_NOTIFY_TEXT_FADE_SECONDS, 0);
        // From here m_seconds holds the stay instead of the reading time: a reading time of 2
        // gives 3, raised to 4, while 5 gives 6. The timer starts together with the fade-in, so
        // that second is part of the stay; the fade-out comes on top.
        m_seconds = m_seconds + 1 > GM_NOTIFY_TEXT_MIN_SECONDS ? m_seconds + 1 : GM_NOTIFY_TEXT_MIN_SECONDS;
        FrameKillTimer(m_frameId, GM_NOTIFY_TEXT_TIMER);
        FrameSetTimer(m_frameId, GM_NOTIFY_TEXT_TIMER, m_seconds);
    }
    // Shown long enough: it fades out and lets the queue show the next.
    void Done() {
        FrameKillTimer(m_frameId, GM_NOTIFY_TEXT_TIMER);
        FrameFade(m_frameId, 1, 0, GM_NOTIFY_TEXT_FADE_SECONDS, FRAME_FADE_DESTROY);
        // Sent as the fade-out starts, not when it ends, so the next line need not wait for this
        // frame to be destroyed.
        FrameNotifyParent(m_frameId, FRAMEQUEUE_NOTIFY_DEQUEUE, 0, 0);
    }

    float m_seconds = 0; // 0 until the text is decoded
};

// The oldest line still waiting (not shown), or 0; the count of waiting
// lines in `waiting`.
FrameId NotifyOldestWaiting(FrameId queue, u32 *waiting) {
    FrameId oldest = 0;
    u32 oldestOrder = 0;
    *waiting = 0;
    for (FrameId child = FrameGetRelative(queue, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(queue, FRAME_RELATION_NEXT_SIBLING, child)) {
        // The user data is the line's place in the queue, lower meaning older. With waiting lines
        // of order 7 and 9 and a shown one of order 5, the count is 2 and the line of order 7 is
        // returned.
        const u32 order = (u32)FrameGetUserData(child);
        if (FrameIsShown(child) || order == FRAMEQUEUE_NOT_QUEUED)
            continue;
        ++*waiting;
        if (!oldest || order < oldestOrder) {
            oldest = child;
            oldestOrder = order;
        }
    }
    return oldest;
}

} // namespace

int GmNotifyTextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CGmNotifyText>(hdr, msg, out);
}

void GmNotifyTextEnqueue(FrameId queue, const char16_t *codedText) {
    ASSERT(queue);
    if (!codedText || !codedText[0]) {
        LogMsg(2, "Notify text: an empty text; dropped");
        return;
    }
    u32 waiting;
    // Checked before the new line is added: at 64 waiting, one goes and the new one makes 64
    // again. The shown line is neither counted nor dropped.
    if (const FrameId oldest = NotifyOldestWaiting(queue, &waiting); waiting >= GM_NOTIFY_TEXT_WAITING_MAX) {
        LogMsg(2, "Notify text: %u lines wait already; the oldest is dropped", waiting);
        FrameDestroy(oldest);
    }
    // Only the pointer is handed over here; the text must still be valid when OnCreate reads it as
    // its create parameter.
    UiPlacementAdd add = {0, s_nextLineCode, GmNotifyTextProc, (void *)codedText};
    // Wraps to 1 before the signed code can overflow, so codes stay positive.
    s_nextLineCode = s_nextLineCode == 0x7FFFFFFF ? 1 : s_nextLineCode + 1;
    FrameSendMessage(queue, FRAMEQUEUE_MSG_ENQUEUE, &add, nullptr);
}
