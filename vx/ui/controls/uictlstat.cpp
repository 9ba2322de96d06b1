/*
 * Builds small text controls for showing character figures: a row with a name and a boxed number,
 * the number box itself, a panel skin with a title band, a plus button and an interface text. The
 * row creates its two children first, then routes each set message to one of them by child code,
 * and measures and places them in the same order. The box, button and text name a base control and
 * adjust its result after calling it, so their order of base call and change matters.
 */
#include "vx/ui/controls/uictlstat.h"

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framenc.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/frametext.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 STAT_NAME_STYLES = 0x80300;
constexpr u32 STAT_NAME_COLOR = 0xFFFFEAB8;
constexpr u32 VALUE_STYLES = 0x300;
constexpr u32 VALUE_ADD_STYLES = 0xA4000;
constexpr u32 VALUE_COLOR = 0xFFF0F0F0;
constexpr u32 VALUE_FONT_FLAGS = 64;
constexpr float VALUE_PANEL_BOTTOM_LESS = 2.0f;
constexpr float STAT_INSET = 2.0f;
// Value box right, centred vertically, its width taken from the rest; the
// name left of it in the same way.
constexpr u32 PLACE_VALUE = FrameMargins::CONSUME_H | FrameMargins::RIGHT | FrameMargins::CENTER;
constexpr u32 PLACE_NAME = FrameMargins::CONSUME_H | FrameMargins::LEFT | FrameMargins::CENTER;

constexpr u32 TITLED_ART_MODE = 7;
constexpr ImgDims TITLED_ART_DIMS = {128, 32};
constexpr float TITLED_ART_SIDE = 5.0f;
constexpr float TITLED_ART_ABOVE = 12.0f;
constexpr float TITLED_TEXT_SIDE = 32.0f;
constexpr i32 TITLED_TEXT_STYLE = 20;
constexpr u32 TITLED_TEXT_ALIGN = FRAME_TEXT_CENTER;
constexpr u32 TITLED_TEXT_FONT_FLAGS = 64;
constexpr u32 TITLED_TEXT_COLOR = 0xFFDCDCDC;
constexpr u32 TITLED_ART_LAYER = 0, TITLED_TEXT_LAYER = 3;

constexpr u32 PLUS_ADD_STYLES = 0x20000;
constexpr float PLUS_EXTRA_WIDTH = 16.0f;
// The text that shows its literal parameter.
constexpr u32 TEXT_LITERAL = 8;

constexpr u32 INTERFACE_TEXT_STYLE = 3;

// Shared by the margin queries, which have no meaning without a place for the answer.
void AnswerInsets(void *out, const MathRect &insets) {
    if (!out)
        AssertFail("clientBorder", __FILE__, __LINE__);
    *(MathRect *)out = insets;
}

// Pushed on top of the value's panel skin: the panel's insets with less
// room below, so the number sits low in its box.
int ValuePanelInsetProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_MARGINS) {
        // The base has to fill the insets first, as they are then changed in place: a panel inset
        // of 6 below becomes 4.
        const int result = FrameCallBaseProc(hdr, msg, out);
        if (out)
            ((MathRect *)out)->y0 -= VALUE_PANEL_BOTTOM_LESS;
        return result;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

FrameId StatChild(const FrameMsgHdr &hdr, i32 code) {
    return FrameGetChild(hdr.frameId, code);
}

} // namespace

// Both texts take an unsigned number, so a negative value picks its own text and passes its
// magnitude: -5 gives 5. Subtracting as u32 also holds for the lowest i32, which gives 2147483648,
// where negating the signed value would overflow.
const char16_t *UiCtlStatValueText(i32 value) {
    if (value >= 0)
        return TextEncodeIdParams(UICTLSTAT_TEXT_NUMBER, TEXT_PARAM_NUM1, (u32)value, 0);
    return TextEncodeIdParams(UICTLSTAT_TEXT_NEGATIVE, TEXT_PARAM_NUM1, (u32)0 - (u32)value, 0);
}

int UiCtlStatProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The slot must exist and be empty, or an object already held there would be lost.
        if (!hdr.param || *hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        FrameId *object = (FrameId *)MEM_ALLOC(sizeof(FrameId), 0);
        *object = hdr.frameId;
        *hdr.param = (unsigned_ptr)object;
        const FrameId name = FrameCreate(hdr.frameId, STAT_NAME_STYLES, UICTLSTAT_CHILD_NAME, CtlTextProc, nullptr, nullptr);
        const u32 nameColor = STAT_NAME_COLOR;
        CtlTextSetColor(name, &nameColor);
        FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
        const FrameId value =
            FrameCreate(hdr.frameId, VALUE_STYLES, UICTLSTAT_CHILD_VALUE, UiCtlStatValueProc, nullptr, nullptr);
        FrameSetMouseFlags(value, 0, 0xFFFFFFFF);
        // Leaves the switch so that the base proc sees the creation too, after both children
        // exist.
        break;
    }
    case FRAME_MSG_DESTROY:
        // The slot is cleared once freed, so a repeated destroy or one without a finished create
        // frees nothing.
        if (hdr.param && *hdr.param) {
            MEM_FREE((void *)*hdr.param);
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_QUERY_MARGINS:
        AnswerInsets(out, MathRect{0, STAT_INSET, 0, STAT_INSET});
        return 1;
    case FRAME_MSG_LAYOUT: {
        // The margins start as the whole client area and shrink with each placement, so the order
        // decides who gets the room. With a client width of 200 and a value 50 wide, the name has
        // 150 left.
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        MathRect margins = {0, 0, l.clientWidth, l.clientHeight};
        FramePlace(StatChild(hdr, UICTLSTAT_CHILD_VALUE), PLACE_VALUE, &margins, nullptr);
        FramePlace(StatChild(hdr, UICTLSTAT_CHILD_NAME), PLACE_NAME, &margins, nullptr);
        return 0;
    }
    // Goes through the same order as the layout and adds up the room used. The gap is counted only
    // here: the layout puts the value at the right and the name at the left, so the extra width
    // ends up between them.
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        MathRect margins = {0, 0, m->availWidth, m->availHeight};
        MathVec2 occupied = {0, 0};
        FramePlaceOccupy(StatChild(hdr, UICTLSTAT_CHILD_VALUE), PLACE_VALUE, &margins, &occupied, nullptr);
        FrameMarginsConsume(UICTLSTAT_GAP, FrameMargins::RIGHT, &margins, &occupied);
        FramePlaceOccupy(StatChild(hdr, UICTLSTAT_CHILD_NAME), PLACE_NAME, &margins, &occupied, nullptr);
        m->size[0] = occupied.x;
        m->size[1] = occupied.y;
        return 0;
    }
    case UICTLSTAT_MSG_SET_NAME:
        // The message pointer is the coded string itself, not a structure around it.
        if (!msg)
            AssertFail("codedName", __FILE__, __LINE__);
        CtlTextSetCodedText(StatChild(hdr, UICTLSTAT_CHILD_NAME), (const char16_t *)msg);
        return 0;
    case UICTLSTAT_MSG_SET_TEXT:
        if (!msg)
            AssertFail("codedText", __FILE__, __LINE__);
        CtlTextSetCodedText(StatChild(hdr, UICTLSTAT_CHILD_VALUE), (const char16_t *)msg);
        return 0;
    case UICTLSTAT_MSG_SET_VALUE:
        // The number travels as the message's plain value, and the cast back to i32 restores its
        // sign before the text is chosen.
        CtlTextSetCodedText(StatChild(hdr, UICTLSTAT_CHILD_VALUE), UiCtlStatValueText((i32)FrameMsgValue(msg)));
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// A text control dressed as a box: base text, then the panel skin, then the inset correction on
// top.
int UiCtlStatValueProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = CtlTextProc;
        *q.styles |= VALUE_ADD_STYLES;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The base goes first, because colour and font flags are sent to a text control that must
        // already be set up.
        const int result = FrameCallBaseProc(hdr, msg, out);
        const u32 color = VALUE_COLOR;
        CtlTextSetColor(hdr.frameId, &color);
        FrameSendMessage(hdr.frameId, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)VALUE_FONT_FLAGS, nullptr);
        // The order of the two skins matters: the one pushed last is called first, so
        // ValuePanelInsetProc reaches the panel through its base call and can lower the panel's
        // inset.
        FrameSubclass(hdr.frameId, UiCtlPanelProc, 0);
        FrameSubclass(hdr.frameId, ValuePanelInsetProc, 0);
        return result;
    }
    case FRAME_MSG_MEASURE: {
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        // Raises a narrow result to the minimum and keeps a wider one, so short numbers in rows
        // below each other get boxes of equal width. It must follow the base call, which writes
        // the size.
        m->size[0] = MathMax(m->size[0], UICTLSTAT_VALUE_MIN_WIDTH);
        return result;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Names no base control of its own; it paints the band and its title and passes the paint on, so
// whatever lies beneath still draws.
int UiCtlTitledPanelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        const float x0 = p.frameRect[0], x1 = p.frameRect[2], y1 = p.frameRect[3];
        if (p.layers & (1u << TITLED_ART_LAYER)) {
            // The art is narrower than the frame but rises above its top edge: for a frame {0, 0,
            // 200, 100} it spans x 5 to 195 and ends at y 112.
            const float band[4] = {x0 + TITLED_ART_SIDE, y1 - UICTLTITLED_BAND, x1 - TITLED_ART_SIDE,
                                   y1 + TITLED_ART_ABOVE};
            FrameAddArtFrame(hdr.frameId, band, UiArtName(UICTLTITLED_ART_FILE), TITLED_ART_DIMS, TITLED_ART_MODE, 0,
                             TITLED_ART_LAYER, nullptr);
        }
        if (p.layers & (1u << TITLED_TEXT_LAYER)) {
            // The title keeps clear of the art's ends and, unlike the art, stops at the frame's
            // top: x 32 to 168 and y up to 100 in the same frame.
            const float rect[4] = {x0 + TITLED_TEXT_SIDE, y1 - UICTLTITLED_BAND, x1 - TITLED_TEXT_SIDE, y1};
            const char16_t *title = FrameGetTitle(hdr.frameId);
            FrameAddText(hdr.frameId, title, 0xFFFFFFFF, rect, TITLED_TEXT_ALIGN, TITLED_TEXT_STYLE,
                         TITLED_TEXT_FONT_FLAGS, TITLED_TEXT_COLOR, nullptr, nullptr, TITLED_TEXT_LAYER);
        }
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // Reserves the band at the top, so the panel's content starts below the title.
        AnswerInsets(out, MathRect{0, 0, 0, UICTLTITLED_BAND});
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlPlusBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = UiCtlBtnProc;
        *q.baseFlags |= UICTLBTN_CLASS_COMPACT;
        *q.styles |= PLUS_ADD_STYLES;
        // The sign is only a default: a caller that passes its own coded text at creation keeps
        // it.
        if (!*q.baseCreateParam)
            *q.baseCreateParam = (void *)TextEncodeIdParams(TEXT_LITERAL, TEXT_PARAM_STR1, u"+", 0);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        // The extra width is added to what the button measured for its text, so 20 becomes 36;
        // before the base call there is no size to add to.
        const int result = FrameCallBaseProc(hdr, msg, out);
        ((FrameMsgMeasure *)msg)->size[0] += PLUS_EXTRA_WIDTH;
        return result;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlInterfaceTextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The text control is created first and its style is changed afterwards, so this style has
        // the last word.
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameSetTextStyle(hdr.frameId, INTERFACE_TEXT_STYLE);
        return result;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
