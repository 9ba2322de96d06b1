// The state bar of character creation (see charcreatestate.h).
#include "vx/ui/game/charcreate/charcreatestate.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uipregame.h"

namespace {

// Shows character creation's progress as a row of buttons and turns clicks on them into state
// changes. The bar creates a button for each state, the button's control code being its state, and
// a click writes that state to the creation context. On CR_MSG_STATE_CHANGED the bar reads the
// state back from the context, sends it to the buttons and picks the model frame's camera view. A
// button compares that state with its own to choose its label, width and art. The art is one image
// list shared by the living buttons and counted by them.
constexpr u32 s_stateLabel[CREATE_STATES] = {348, 349, 351, 346, 347, 350};
constexpr u32 STATE_BUTTON_STYLES = 256;
constexpr u32 STATE_BUTTON_TEXT_STYLE = 8;

// The state art: 32 x 32 images cut from a 64 x 64 picture. Image 0 is the
// current state's bar, its two halves the end caps and its middle column
// stretched between them; image 2 marks a state's place and image 1, drawn
// over it, a state already passed.
constexpr u32 STATE_ART_FILE = 144533;
constexpr ImgDims STATE_ART_DIMS = {64, 64}, STATE_IMAGE_DIMS = {32, 32};
// Two images across and two down: (64 / 32) * (64 / 32) = 4.
constexpr u32 STATE_ART_IMAGES = 4;
constexpr u32 STATE_IMAGE_BAR = 0, STATE_IMAGE_DONE = 1, STATE_IMAGE_PLACE = 2;
constexpr float STATE_SQUARE = 32;
// Half of STATE_SQUARE, as each cap shows half of the bar image; a bar at least 32 wide thus has
// both caps at full size.
constexpr float STATE_BAR_CAP = 16;
// The label's top below the art's top edge.
constexpr float STATE_LABEL_TOP = 9;

// Extends the button control: CrStateButtonProc names CtlBtnProc as the base and calls DrawArt and
// Measure itself. m_state is fixed at creation, while m_current follows the bar's messages.
class CrStateButton : public CtlInstance {
public:
    void OnCreate(void *) {
        // The button's code is its state.
        const i32 code = FrameGetControlCode(m_frameId);
        if (!(code >= 0 && code < (i32)CREATE_STATES))
            AssertFail("state < CREATE_STATES", __FILE__, __LINE__);
        m_state = (u32)code;
        FrameSetTextStyle(m_frameId, STATE_BUTTON_TEXT_STYLE);
        // The art lives while any state button does.
        if (s_artUsers++ == 0) {
            char16_t name[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(STATE_ART_FILE, name);
            s_art = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, STATE_IMAGE_DIMS,
                                                STATE_ART_DIMS, name, STATE_ART_IMAGES);
        }
    }
    void OnDestroy() {
        if (!s_artUsers)
            AssertFail("s_artUsers", __FILE__, __LINE__);
        if (--s_artUsers == 0) {
            if (s_art)
                HandleRelease(s_art);
            s_art = nullptr;
        }
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    // The width depends on being current as much as the art does, so both the content and the size
    // are invalidated. A button that is not current gets an empty text, which leaves its square
    // without a label.
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId != CR_STATE_BUTTON_MSG_CURRENT)
            return;
        m_current = FrameMsgValue(msg);
        const bool current = m_current == m_state;
        FrameSendMessage(m_frameId, CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)current, nullptr);
        if (current)
            CtlBtnSetCodedText(m_frameId, TextEncodeId(s_stateLabel[m_state]));
        else
            CtlBtnSetText(m_frameId, u"");
        // Passed, current or ahead: the art changes with every state.
        FrameClearContent(m_frameId);
        FrameInvalidateSize(m_frameId);
    }

    // The current state's bar over the button's width; a passed state's
    // mark or an open state's place centred in a square.
    void DrawArt(const FrameMsgPrepaint &p) const {
        if (!s_art)
            return;
        // Frame y grows upwards, so rect[1] is the bottom edge. In a button from 0 to 48 the art
        // stands from 8 to 40.
        const float bottom = p.rect[1] + (p.rect[3] - p.rect[1] - STATE_SQUARE) / 2;
        if (m_state == m_current) {
            MathVec2 dims, pos;
            HGrMaterial material = FrameImageListGetImage(s_art, STATE_IMAGE_BAR, &dims, &pos);
            const float half = dims.x / 2;
            const float x0 = p.rect[0], x1 = p.rect[2];
            // A bar narrower than two caps splits its width between them, so they never overlap:
            // at 100 wide the pieces are 16, 68 and 16, at 20 wide they are 10, 0 and 10.
            const float cap = MathMin(STATE_BAR_CAP, (x1 - x0) / 2);
            const float left[4] = {x0, bottom, x0 + cap, bottom + STATE_SQUARE};
            const float middle[4] = {x0 + cap, bottom, x1 - cap, bottom + STATE_SQUARE};
            const float right[4] = {x1 - cap, bottom, x1, bottom + STATE_SQUARE};
            FrameAddTexture(m_frameId, left, material, {half, dims.y}, pos, p.layer, nullptr);
            // The source is zero wide at the image's centre, so one column is stretched over the
            // whole middle. With no room between the caps the piece is left out.
            if (middle[2] > middle[0])
                FrameAddTexture(m_frameId, middle, material, {0, dims.y}, {pos.x + half, pos.y}, p.layer, nullptr);
            FrameAddTexture(m_frameId, right, material, {half, dims.y}, {pos.x + half, pos.y}, p.layer, nullptr);
            // GetImage's material is released here, after the last of the three pieces that use
            // it.
            HandleRelease(material);
            return;
        }
        const float left = p.rect[0] + (p.rect[2] - p.rect[0] - STATE_SQUARE) / 2;
        const float square[4] = {left, bottom, left + STATE_SQUARE, bottom + STATE_SQUARE};
        FrameAddImage(m_frameId, square, s_art, STATE_IMAGE_PLACE, p.layer, nullptr);
        // The mark goes on after the place image, at the same layer and in the same square, so
        // that it lies over it.
        if (m_state < m_current)
            FrameAddImage(m_frameId, square, s_art, STATE_IMAGE_DONE, p.layer, nullptr);
    }
    // The current state's button holds its label between the caps; the
    // others are one square.
    void Measure(float *size) const {
        if (m_state == m_current) {
            size[0] = MathMax(size[0] + 2 * STATE_BAR_CAP, STATE_SQUARE);
            size[1] = MathMax(size[1], STATE_SQUARE);
        } else {
            size[0] = STATE_SQUARE;
            size[1] = STATE_SQUARE;
        }
    }

private:
    u32 m_state = 0;
    // One past the last state, so no button is current before the bar's first
    // CR_STATE_BUTTON_MSG_CURRENT.
    u32 m_current = CREATE_STATES;
    static HFrameImageList s_art;
    static u32 s_artUsers;
};

HFrameImageList CrStateButton::s_art;
u32 CrStateButton::s_artUsers;

// Keeps no copy of the current state: ShowState reads it from the context each time. The context
// is borrowed, not released here, and must outlive the bar.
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
        // Comes after the buttons exist, since it reaches them as children; it gives them their
        // first state without waiting for a change.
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
            // The child code is checked against the state range before it is used as a state. A
            // click notification with a non-zero param1 is passed over.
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
        // Set before the camera view is chosen and not cleared again while the bar lives. Going
        // back from the body to an earlier state than the appearance therefore gives the standing
        // view, where the first visit gave the opening one.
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

// The same table labels the buttons, indexed by state, so its order must follow the state values.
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
        // Reached by the states before the appearance, and by any value outside the named states.
        return appearanceShown ? UI_PREGAME_CAMERA_CHAR_SELECT : UI_PREGAME_CAMERA_LOGIN;
    }
}

int CrStateBarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrStateBar>(hdr, msg, out);
}

// Handles what must differ from the plain button and passes the rest to the instance. Returning
// early keeps a message from the instance and from the button control behind it.
int CrStateButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        // Element 0 is the background; other elements go on to the usual handling below.
        if (p.element != 0)
            break;
        // The art in place of the button's plain background.
        static_cast<const CrStateButton *>(CtlInstance::Get(hdr))->DrawArt(p);
        return 0;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // Zero margins: the room beside the label is added by Measure as two caps.
        if (!out)
            AssertFail("param", __FILE__, __LINE__);
        *(MathRect *)out = MathRect{0, 0, 0, 0};
        return 1;
    case FRAME_MSG_MEASURE: {
        // Runs first so that Measure can widen or replace the size it leaves in the message.
        const int result = CtlInstanceProc<CrStateButton>(hdr, msg, out);
        static_cast<const CrStateButton *>(CtlInstance::Get(hdr))->Measure(((FrameMsgMeasure *)msg)->size);
        return result;
    }
    case CTLBTN_MSG_DRAW_TEXT: {
        // The label centred across the button, its top at a fixed depth
        // below the art's top edge (frame y grows upwards).
        FrameTextMsg text = *(const FrameTextMsg *)msg;
        // Changes a copy, leaving the sender's message as it was. With a rect from 0 to 48 the
        // art's top is at 40 and the label's at 48 - 8 - 9 = 31. The vertical alignment flags are
        // cleared so that the text hangs from that top.
        text.rect[3] = text.rect[3] - (text.rect[3] - text.rect[1] - STATE_SQUARE) / 2 - STATE_LABEL_TOP;
        text.alignFlags = (text.alignFlags & ~(FRAME_TEXT_VCENTER | FRAME_TEXT_BOTTOM)) | FRAME_TEXT_CENTER;
        return CtlInstanceProc<CrStateButton>(hdr, &text, out);
    }
    default:
        break;
    }
    return CtlInstanceProc<CrStateButton>(hdr, msg, out);
}
