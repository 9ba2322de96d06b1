// The body scale of character creation (see charcreatebodyscale.h).
#include "vx/ui/game/charcreate/charcreatebodyscale.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlslider.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/uigame.h"

namespace {

constexpr u32 SCALE_LABEL_TEXT = 418;
constexpr u32 SCALE_LABEL_STYLES = 0x24000;
// The slider gets this by address as its create parameter, so it lives at namespace scope and
// stays valid after OnCreate returns.
constexpr CtlSliderRange SLIDER_RANGE = {CR_BODY_SCALE_MIN, CR_BODY_SCALE_MAX};

// Hands every message to the base procedure: the marker has no behaviour of its own, and
// FollowHead places and fades it from outside.
int MarkerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

// The point (0, 0) is the mark for "not seen", so it is refused before the range test even though
// it lies inside it. The edges count as on screen: (0, 1) passes, (0, 1.2) does not.
bool HeadOnScreen(const MathVec2 &head) {
    if (head.x == 0 && head.y == 0)
        return false;
    return head.x >= -1 && head.x <= 1 && head.y >= -1 && head.y <= 1;
}

// Keeps the slider and the creation context in step in both directions and pins the slider to the
// model's head. Slider notifications write the height into the context; the context's broadcasts
// come back through ShowHeight. Independently of that, each animation message runs FollowHead,
// which places, shows or hides the slider and its marker.
class CrBodyScale : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        m_context = (CrContext *)param;
        if (const FrameId label = FrameCreate(m_frameId, SCALE_LABEL_STYLES, CR_BODY_SCALE_CHILD_LABEL, CtlTextProc,
                                              (void *)TextEncodeId(SCALE_LABEL_TEXT), u"Label")) {
            FrameSetTextStyle(label, CR_LABEL_TEXT_STYLE);
            CtlTextSetColor(label, &UICTL_COLOR_TEXT);
        }
        // Upright beside the figure, the tallest at the top; drawn with the
        // interface's slider art.
        FrameCreate(m_frameId, CTL_SLIDER_STYLE_VERTICAL, CR_BODY_SCALE_CHILD_SLIDER, UiCtlSliderProc,
                    (void *)&SLIDER_RANGE, u"ScaleSlider");
        FrameCreate(m_frameId, 0, CR_BODY_SCALE_CHILD_MARKER, MarkerProc, nullptr, u"SliderMarker");
        // Hidden until the head is seen.
        for (i32 code : {CR_BODY_SCALE_CHILD_SLIDER, CR_BODY_SCALE_CHILD_MARKER})
            if (const FrameId child = FrameGetChild(m_frameId, code))
                FrameSetOpacity(child, 0);
        // Needs the slider child to exist already, as ShowHeight finds it by its child code and
        // does nothing without it.
        ShowHeight();
        // Sex and profession are here because each combination has its own appearance word in the
        // context, so switching either one can change the height without an appearance message.
        const u32 heard[] = {FRAME_MSG_ANIMATE, CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED,
                             CR_MSG_PROFESSION_CHANGED, CR_MSG_SEX_CHANGED_2};
        for (u32 msgId : heard)
            FrameSubscribe(m_frameId, msgId);
        FrameSetForm(m_frameId, u"CharCreate-AppearanceBodyScale");
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case CR_MSG_APPEARANCE_CHANGED:
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
        case CR_MSG_SEX_CHANGED_2:
            ShowHeight();
            break;
        case FRAME_MSG_ANIMATE:
            FollowHead();
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
            // Storing the height makes the context broadcast CR_MSG_APPEARANCE_CHANGED, which
            // returns here and sets the slider again. The loop ends there, since
            // CrContextSetAppearance does not broadcast a height that is already stored. A release
            // without a change still plays the click.
            if (notify.childCode == CR_BODY_SCALE_CHILD_SLIDER &&
                (notify.notifyId == CTL_SLIDER_NOTIFY_CHANGE || notify.notifyId == CTL_SLIDER_NOTIFY_RELEASE)) {
                // A negative height travels as a wrapped u32: -3 is passed as 0xFFFFFFFD.
                CrContextSetAppearance(m_context, CR_APPEARANCE_HEIGHT, (u32)(i32)notify.param1);
                CrPlayClickSound();
            }
            break;
        }
        default:
            break;
        }
    }

private:
    void ShowHeight() {
        if (const FrameId slider = FrameGetChild(m_frameId, CR_BODY_SCALE_CHILD_SLIDER))
            FrameSendMessage(slider,
                             CTL_SLIDER_MSG_SET_VALUE,
                             (void *)(unsigned_ptr)CrContextGetAppearance(m_context, CR_APPEARANCE_HEIGHT), nullptr);
    }

    // Starts from the child's present opacity, so a fade that turns round halfway goes on from
    // there without a jump.
    void Fade(float target) {
        for (i32 code : {CR_BODY_SCALE_CHILD_SLIDER, CR_BODY_SCALE_CHILD_MARKER})
            if (const FrameId child = FrameGetChild(m_frameId, code))
                FrameFade(child, FrameGetOpacity(child), target, CR_BODY_SCALE_FADE_SECONDS, 0);
    }

    // Runs on every animation message: asks the model for its extent, turns that into a head
    // point, and then either fades the children out or places them and fades them in.
    void FollowHead() {
        const FrameId slider = FrameGetChild(m_frameId, CR_BODY_SCALE_CHILD_SLIDER);
        const FrameId model = CrContextGetModelFrame(m_context);
        if (!slider)
            return;
        // Zeros are what CrBodyScaleHeadPoint takes for "not seen", so without a model frame, or
        // with one that leaves the array alone, the slider stays hidden.
        float extent[2] = {0, 0};
        if (model)
            FrameSendMessage(model, UI_PREGAME_MSG_CREATE_EXTENT, nullptr, extent);
        const MathVec2 head = CrBodyScaleHeadPoint(extent);
        if (!HeadOnScreen(head)) {
            // The fade starts just on the tick the head is lost; restarting it on each later tick
            // would keep it from finishing.
            if (m_shown)
                Fade(0);
            m_shown = false;
            return;
        }
        MathVec2 pos = {}, size = {}, page = {};
        u32 anchor = 0;
        FrameGetRects(slider, &pos, &size, &page, &anchor);
        // The page may be laid out after the head was first seen: a new
        // page size places the slider again.
        const float dx = head.x - m_head.x, dy = head.y - m_head.y;
        const bool moved = dx * dx + dy * dy > CR_BODY_SCALE_MOVE * CR_BODY_SCALE_MOVE;
        const bool resized = page.x != m_page.x || page.y != m_page.y;
        // While the slider is fainter than the replace opacity, as at the start of a fade in, it
        // is placed again on each tick; a jump is hardly seen then.
        if (!moved && !resized && FrameGetOpacity(slider) >= CR_BODY_SCALE_REPLACE_OPACITY && m_shown)
            return;
        m_head = head;
        m_page = page;
        pos = CrBodyScaleSliderPos(head, page, size);
        FrameSetRect(slider, pos, size);
        if (const FrameId marker = FrameGetChild(m_frameId, CR_BODY_SCALE_CHILD_MARKER)) {
            MathVec2 markerPos = {}, markerSize = {}, parent = {};
            FrameGetRects(marker, &markerPos, &markerSize, &parent, &anchor);
            // The marker's right edge touches the slider's left edge, at mid height. A slider at x
            // 440 and 200 high with a marker 16 by 20 puts the marker at x 424, 90 above the
            // slider's lower edge.
            FrameSetRect(marker, {pos.x - markerSize.x, pos.y + (size.y - markerSize.y) / 2}, markerSize);
        }
        if (!m_shown)
            Fade(1);
        m_shown = true;
    }

    CrContext *m_context = nullptr;
    // The head the slider was last placed for, which may lag behind the present one by up to
    // CR_BODY_SCALE_MOVE.
    MathVec2 m_head = {0, 0};
    MathVec2 m_page = {0, 0}; // the page size the slider was placed in
    // Tells which way the last fade went, not whether that fade has finished.
    bool m_shown = false;
};

} // namespace

// Taking the larger value makes the order of the two irrelevant: {-0.4, 0.6} gives (0, 0.6).
MathVec2 CrBodyScaleHeadPoint(const float extent[2]) {
    if (extent[0] == 0 && extent[1] == 0)
        return {0, 0};
    // The pre-game frame stands the creation model on its scene's centre,
    // and in every camera state of creation the camera looks at a point
    // straight above that centre: the model stands in the middle of the
    // screen. Its head is the top of the extent, height being up on screen.
    return {0, MathMax(extent[0], extent[1])};
}

// Maps -1..1 to 0..page on each axis. In a page of 800 by 600, the head (0, 0.5) lies at (400,
// 450); a slider 200 high then goes to (440, 350).
MathVec2 CrBodyScaleSliderPos(const MathVec2 &head, const MathVec2 &page, const MathVec2 &size) {
    const float x = (head.x + 1) / 2 * page.x;
    const float y = (head.y + 1) / 2 * page.y;
    return {x + CR_BODY_SCALE_GAP, y - size.y / 2};
}

int CrBodyScaleProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrBodyScale>(hdr, msg, out);
}
