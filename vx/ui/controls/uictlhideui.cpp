// The hide-interface button and the fading panel.
#include "vx/ui/controls/uictlhideui.h"

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlinstance.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/uicountdown.h"

namespace {

constexpr u32 TIMER_WAIT = 1;
constexpr u32 TEXT_SPACED = 8;
constexpr i32 INPUT_PRIORITY = 1;
constexpr u32 INPUT_EVENTS[3] = {EVENT_KEY_DOWN, EVENT_MOUSE_DOWN, EVENT_MOUSE_MOVE};

void UiHideUiOnInput(const EventHdr *hdr, const void *data);

// Moves through four phases: off, waiting on the timer, counting on ticks, and hidden with input
// blocked. Activate enters and leaves the cycle, the timer starts the count, the tick that reaches
// zero hides, and OnInput leads from any active phase back to waiting. The flags record what has
// been switched on, so that each is undone once.
class UiHideUi : public CtlInstance {
public:
    void OnCreate(void *) {
        // The older button goes before the pointer is replaced, since its frame is reached through
        // that pointer.
        if (s_instance)
            FrameDestroy(s_instance->m_frameId);
        s_instance = this;
        RestoreCaption();
    }
    void OnDestroy() {
        // The button may go away while the interface is hidden. Input, cursor, event handlers and
        // tick subscription all reach beyond this object, so each is given back here if still
        // held.
        RestoreInput();
        if (m_handlers)
            RemoveHandlers();
        if (m_ticking)
            FrameUnsubscribe(m_frameId, FRAME_MSG_TICK);
        // A button that has already been replaced must not clear the pointer to its successor.
        if (s_instance == this)
            s_instance = nullptr;
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case FRAME_MSG_NOTIFY_SELF: {
            const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
            if (n.notifyId == CTLBTN_NOTIFY_CHECKED)
                Activate(true);
            else if (n.notifyId == CTLBTN_NOTIFY_UNCHECKED)
                Activate(false);
            break;
        }
        case UICTLHIDEUI_MSG_SET_ACTIVE:
            Activate(FrameMsgValue(msg) != 0);
            break;
        case FRAME_MSG_TIMER: {
            const FrameMsgTimer &t = *(const FrameMsgTimer *)msg;
            if (t.code != TIMER_WAIT)
                AssertFail("timer->code == 1", __FILE__, __LINE__);
            // Ignores a timer message that arrives after the button was switched off.
            if (!m_active)
                break;
            // The count runs upwards from -10 and ends when it reaches 0, which is what the tick
            // tests for.
            m_countdown.Set(-UICTLHIDEUI_COUNT_SECONDS);
            ShowCountingCaption();
            StartTicks();
            break;
        }
        case FRAME_MSG_TICK: {
            if (!m_ticking)
                break;
            // Set by Advance when the shown value has changed, so the caption is not rebuilt at
            // every tick.
            u32 changed = 0;
            m_countdown.Advance(((const FrameMsgTick *)msg)->seconds, &changed);
            if (changed)
                ShowCountingCaption();
            if (m_countdown.GetSeconds() >= 0) {
                StopTicks();
                RestoreCaption();
                // Records that input was blocked here, so RestoreInput makes exactly one matching
                // call to undo it.
                if (m_inputEnabled) {
                    FrameEnableInput(false);
                    FrameShowCursor(0);
                    m_inputEnabled = 0;
                }
            }
            break;
        }
        }
    }

    // Any key, click or mouse movement.
    void OnInput() {
        StopTicks();
        RestoreCaption();
        RestoreInput();
        // The pending timer is dropped before a new one is set, so the wait always counts from the
        // latest input. A mouse that keeps moving therefore never lets the countdown begin.
        FrameKillTimer(m_frameId, TIMER_WAIT);
        FrameSetTimer(m_frameId, TIMER_WAIT, UICTLHIDEUI_WAIT_SECONDS);
    }

    static UiHideUi *s_instance;
    Countdown m_countdown;
    u32 m_inputEnabled = 1;
    bool m_active = false;
    bool m_ticking = false;
    bool m_handlers = false;

private:
    void Activate(bool on) {
        // Checking the button and the set-active message both lead here. A repeat of the current
        // state is dropped, so handlers are not registered twice.
        if (on == m_active)
            return;
        m_active = on;
        if (on) {
            for (u32 id : INPUT_EVENTS)
                EventSetHandler(id, UiHideUiOnInput, INPUT_PRIORITY);
            m_handlers = true;
            FrameSetTimer(m_frameId, TIMER_WAIT, UICTLHIDEUI_WAIT_SECONDS);
        } else {
            // Works from any phase, because StopTicks and RestoreInput do nothing when their flags
            // show nothing to undo.
            StopTicks();
            FrameKillTimer(m_frameId, TIMER_WAIT);
            RestoreCaption();
            RestoreInput();
            RemoveHandlers();
        }
    }
    void RemoveHandlers() {
        for (u32 id : INPUT_EVENTS)
            EventClearHandler(id, UiHideUiOnInput);
        m_handlers = false;
    }
    void RestoreInput() {
        if (!m_inputEnabled) {
            FrameEnableInput(true);
            FrameShowCursor(1);
            m_inputEnabled = 1;
        }
    }
    void StartTicks() {
        // The flag keeps subscribing and unsubscribing in pairs, however often StartTicks and
        // StopTicks are called.
        if (!m_ticking)
            FrameSubscribe(m_frameId, FRAME_MSG_TICK);
        m_ticking = true;
    }
    void StopTicks() {
        if (m_ticking)
            FrameUnsubscribe(m_frameId, FRAME_MSG_TICK);
        m_ticking = false;
    }
    void RestoreCaption() {
        FrameSendMessage(m_frameId, CTLBTN_MSG_SET_CODED_TEXT, (void *)TextEncodeId(UICTLHIDEUI_TEXT_CAPTION),
                         nullptr);
    }
    void ShowCountingCaption() {
        // Joined in two steps: the caption with a space, then the countdown's current text behind
        // it.
        const char16_t *spaced = TextConcatIdParams(TextEncodeId(UICTLHIDEUI_TEXT_CAPTION), TEXT_SPACED,
                                                    TEXT_PARAM_STR1, u" ", 0);
        FrameSendMessage(m_frameId, CTLBTN_MSG_SET_CODED_TEXT, (void *)TextConcatCoded(spaced, m_countdown.GetText()),
                         nullptr);
    }
};

UiHideUi *UiHideUi::s_instance = nullptr;

void UiHideUiOnInput(const EventHdr *, const void *) {
    // The event system calls a plain function, so the object is found through s_instance, which
    // may be null.
    if (UiHideUi::s_instance)
        UiHideUi::s_instance->OnInput();
}

class UiFadePanel : public CtlInstance {
public:
    void OnCreate(void *) {
        FrameSetOpacity(m_frameId, UICTLFADE_REST_OPACITY);
        FrameSubscribe(m_frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId != FRAME_MSG_MOUSE_OVER_CHANGED)
            return;
        const FrameMsgMouseOverChanged &c = *(const FrameMsgMouseOverChanged *)msg;
        // A frame of 0 counts as outside. Moving from one child to another makes both tests true
        // and starts no fade; coming in from outside makes just inNew true and fades from 0.7 to
        // 1.
        const bool inNew = c.newFrame && FrameIsDescendant(m_frameId, c.newFrame);
        const bool inOld = c.oldFrame && FrameIsDescendant(m_frameId, c.oldFrame);
        if (inNew && !inOld)
            FrameFade(m_frameId, UICTLFADE_REST_OPACITY, 1.0f, UICTLFADE_SECONDS, 0);
        else if (inOld && !inNew)
            FrameFade(m_frameId, 1.0f, UICTLFADE_REST_OPACITY, UICTLFADE_SECONDS, 0);
    }
};

} // namespace

int UiCtlHideUiProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        // The check style is added to the styles already present. Without it the button would not
        // send the checked and unchecked notifications that drive Activate.
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = UiCtlBtnProc;
        *q.styles |= CTLBTN_STYLE_CHECK;
        return 0;
    }
    return CtlInstanceProc<UiHideUi>(hdr, msg, out);
}

int UiCtlFadePanelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<UiFadePanel>(hdr, msg, out);
}

FrameId IUiCtlHideUiGetInstance() {
    return UiHideUi::s_instance ? UiHideUi::s_instance->m_frameId : 0;
}

// True during the countdown alone: the wait before it has no ticks yet, and hiding stops them.
bool IUiCtlHideUiIsCounting() {
    return UiHideUi::s_instance && UiHideUi::s_instance->m_ticking;
}

// Gives the countdown's own value, which is below zero while it runs, starting from -10. Without a
// button the answer is 0.
i32 IUiCtlHideUiGetSeconds() {
    return UiHideUi::s_instance ? UiHideUi::s_instance->m_countdown.GetSeconds() : 0;
}
