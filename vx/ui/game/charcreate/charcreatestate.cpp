// The state bar of character creation (see charcreatestate.h).
#include "vx/ui/game/charcreate/charcreatestate.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uipregame.h"

namespace {

constexpr u32 s_stateLabel[CREATE_STATES] = {348, 349, 351, 346, 347, 350};
constexpr u32 STATE_BUTTON_STYLES = 256;
constexpr u32 STATE_BUTTON_TEXT_STYLE = 8;

class CrStateButton : public CtlInstance {
public:
    void OnCreate(void *) {
        // The button's code is its state.
        const i32 code = FrameGetControlCode(m_frameId);
        if (!(code >= 0 && code < (i32)CREATE_STATES))
            AssertFail("state < CREATE_STATES", __FILE__, __LINE__);
        m_state = (u32)code;
        FrameSetTextStyle(m_frameId, STATE_BUTTON_TEXT_STYLE);
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId != CR_STATE_BUTTON_MSG_CURRENT)
            return;
        const bool current = FrameMsgValue(msg) == m_state;
        FrameSendMessage(m_frameId, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)current, nullptr);
        if (current)
            CtlBtnSetCodedText(m_frameId, TextEncodeId(s_stateLabel[m_state]));
        else
            CtlBtnSetText(m_frameId, u"");
    }

private:
    u32 m_state = 0;
};

class CrStateBar : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        m_context = (CrContext *)param;
        for (u32 i = 0; i < CREATE_STATES; ++i) {
            FrameCreate(m_frameId, STATE_BUTTON_STYLES, (i32)i, CrStateButtonProc, (void *)TextEncodeId(s_stateLabel[i]),
                        u"StateButton");
        }
        FrameSubscribe(m_frameId, CR_MSG_STATE_CHANGED);
        FrameSubscribe(m_frameId, CR_MSG_PROFESSION_CHANGED);
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
        ShowState();
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case CR_MSG_STATE_CHANGED:
            ShowState();
            break;
        case CR_MSG_PROFESSION_CHANGED:
        case FRAME_MSG_LANGUAGE_CHANGED:
            // The labels' widths may change.
            FrameInvalidateLayout(m_frameId);
            break;
        case FRAME_MSG_LAYOUT:
            Layout(*(const FrameMsgLayout *)msg);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
            if (notify.notifyId == CTLBTN_NOTIFY_CLICKED && notify.childCode >= 0 &&
                notify.childCode < (i32)CREATE_STATES && !notify.param1) {
                CrPlayClickSound();
                CrContextSetState(m_context, (u32)notify.childCode);
            }
            break;
        }
        default:
            break;
        }
    }

private:
    void ShowState() {
        const u32 state = CrContextGetState(m_context);
        if (state >= CR_STATE_APPEARANCE && state < CREATE_STATES)
            m_appearanceShown = true;
        for (u32 i = 0; i < CREATE_STATES; ++i)
            if (const FrameId button = FrameGetChild(m_frameId, (i32)i))
                FrameSendMessage(button, CR_STATE_BUTTON_MSG_CURRENT, (void *)(unsigned_ptr)state, nullptr);
        if (state < CREATE_STATES)
            if (const FrameId model = CrContextGetModelFrame(m_context))
                FrameSendMessage(model, UI_PREGAME_MSG_SET_CAMERA_STATE,
                                 (void *)(unsigned_ptr)CrStateCameraView(state, m_appearanceShown), nullptr);
        FrameInvalidateLayout(m_frameId);
    }

    // Side by side, each as wide as it measures, the row centred.
    void Layout(const FrameMsgLayout &layout) {
        MathVec2 size[CREATE_STATES] = {};
        float total = 0;
        for (u32 i = 0; i < CREATE_STATES; ++i)
            if (const FrameId button = FrameGetChild(m_frameId, (i32)i)) {
                FrameMeasureUnconstrained(&size[i], button);
                total += size[i].x;
            }
        float x = (layout.clientWidth - total) / 2;
        for (u32 i = 0; i < CREATE_STATES; ++i)
            if (const FrameId button = FrameGetChild(m_frameId, (i32)i)) {
                FrameSetRect(button, {x, 0}, {size[i].x, layout.clientHeight});
                x += size[i].x;
            }
    }

    CrContext *m_context = nullptr;
    bool m_appearanceShown = false;
};

} // namespace

u32 CrStateLabelText(u32 state) {
    if (!(state < CREATE_STATES))
        AssertFail("state < CREATE_STATES", __FILE__, __LINE__);
    return s_stateLabel[state];
}

u32 CrStateCameraView(u32 state, bool appearanceShown) {
    switch (state) {
    case CR_STATE_APPEARANCE:
        return UI_PREGAME_CAMERA_CREATE_CLOSE;
    case CR_STATE_BODY:
        return UI_PREGAME_CAMERA_CREATE_WIDE;
    case CR_STATE_NAME:
        return UI_PREGAME_CAMERA_CHAR_SELECT;
    default:
        return appearanceShown ? UI_PREGAME_CAMERA_CHAR_SELECT : UI_PREGAME_CAMERA_LOGIN;
    }
}

int CrStateBarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrStateBar>(hdr, msg, out);
}

int CrStateButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = CtlBtnProc;
        return 0;
    }
    return CtlInstanceProc<CrStateButton>(hdr, msg, out);
}
