// Tooltips (see uitip.h).
#include "vx/ui/uitip.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frame.h"
#include "engine/frame/frametip.h"
#include "vx/ui/controls/uictltip.h"

namespace {

// The private object of both procedures; `content` stays null for the
// plain tooltip.
struct UiTip {
    FrameId frameId;
    UiTipContent *content;
};

UiTip *Get(const FrameMsgHdr &hdr) {
    return hdr.param ? (UiTip *)*hdr.param : nullptr;
}

// Makes the object and the text child that shows `codedText`.
UiTip *Create(const FrameMsgHdr &hdr) {
    if (Get(hdr))
        AssertFail("!obj", __FILE__, __LINE__);
    UiTip *tip = new UiTip{hdr.frameId, nullptr};
    *hdr.param = (unsigned_ptr)tip;
    const FrameId text = FrameCreate(hdr.frameId, UI_TIP_TEXT_STYLES, UI_TIP_CHILD_TEXT, CtlTextMlProc, nullptr,
                                     nullptr);
    FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    return tip;
}

void SetText(const FrameMsgHdr &hdr, const char16_t *codedText) {
    CtlTextMlSetCodedText(FrameGetChild(hdr.frameId, UI_TIP_CHILD_TEXT), codedText);
}

void Destroy(const FrameMsgHdr &hdr) {
    UiTip *tip = Get(hdr);
    if (!tip)
        return;
    delete tip->content;
    delete tip;
    *hdr.param = 0;
}

// The text child measured inside the width limit of the tooltip's styles;
// the child fills the client area.
void Measure(const FrameMsgHdr &hdr, FrameMsgMeasure *m) {
    MathVec2 size = {0, 0};
    FrameMeasure(&size, FrameGetChild(hdr.frameId, UI_TIP_CHILD_TEXT),
                 {UiTipTextWidth(hdr.styles, m->availWidth), m->availHeight});
    m->size[0] = size.x;
    m->size[1] = size.y;
}

void Layout(const FrameMsgHdr &hdr, const FrameMsgLayout *l) {
    MathRect rect = {0, 0, l->clientWidth, l->clientHeight};
    FramePlace(FrameGetChild(hdr.frameId, UI_TIP_CHILD_TEXT), FrameMargins::FILL_H | FrameMargins::FILL_V, &rect,
               nullptr);
}

// The text arrived or changed: the frame system places the tooltip again at
// its new size.
void OnNotify(const FrameMsgHdr &hdr, const FrameMsgNotify *n) {
    if (n->childCode == UI_TIP_CHILD_TEXT && n->notifyId == CTLTEXT_ML_NOTIFY_DECODED)
        FrameTipUpdatePlacement(hdr.frameId);
}

// The messages both tooltips answer alike (all but create); true when the
// message is answered and goes no further.
bool Common(const FrameMsgHdr &hdr, void *msg) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlTipProc;
        return true;
    case FRAME_MSG_DESTROY:
        Destroy(hdr);
        break;
    case FRAME_MSG_MEASURE:
        Measure(hdr, (FrameMsgMeasure *)msg);
        return true;
    case FRAME_MSG_LAYOUT:
        Layout(hdr, (const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(hdr, (const FrameMsgNotify *)msg);
        break;
    }
    return false;
}

} // namespace

float UiTipTextWidth(u32 styles, float offered) {
    const float limit = (styles & UI_TIP_STYLE_NARROW) ? UI_TIP_WIDTH_NARROW
                        : (styles & UI_TIP_STYLE_WIDE) ? UI_TIP_WIDTH_WIDE
                                                        : UI_TIP_WIDTH_DEFAULT;
    return offered < limit ? offered : limit;
}

int UiTipProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        const char16_t *codedText = *(const char16_t **)msg;
        if (!codedText)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        Create(hdr);
        SetText(hdr, codedText);
    } else if (Common(hdr, msg)) {
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiTipFactoryProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const UiTipFactoryParam *param = *(const UiTipFactoryParam **)msg;
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        if (!param->factory)
            AssertFail("createParam.factory", __FILE__, __LINE__);
        UiTip *tip = Create(hdr);
        tip->content = param->factory(param);
        ASSERT(tip->content);
        SetText(hdr, tip->content->GetText());
        CArray<u32> ids;
        tip->content->GetSubscriptions(&ids);
        for (u32 i = 0; i < ids.Count(); ++i)
            FrameSubscribe(hdr.frameId, ids.m_data[i]);
        break;
    }
    case FRAME_MSG_QUERY_BASE:
    case FRAME_MSG_DESTROY:
    case FRAME_MSG_MEASURE:
        if (Common(hdr, msg))
            return 0;
        break;
    default:
        // Every other message, the subscribed UI messages among them, is
        // the content's to see.
        Common(hdr, msg);
        if (UiTip *tip = Get(hdr); tip && tip->content && tip->content->OnMessage(hdr, msg, out))
            SetText(hdr, tip->content->GetText());
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
