/*
 * Frame procedures that give the engine's buttons, texts, image lists and plain frames their game
 * look. A procedure names the one it builds on when asked for its base, answers the messages it
 * changes and leaves the rest to FrameCallBaseProc. Returning early therefore replaces the lower
 * behaviour, while breaking out of the switch adds to it. Image lists are shared by the frames of
 * a class and live from class registration to unregistration. The two composite controls keep a
 * child button, size themselves by it and pass its notifications up.
 */
#include "vx/ui/controls/uictlbtn.h"

#include "base/rtl/handle.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/img/imgfmt.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 ART_MODE = 7;
constexpr u32 ART_MODE_PLAIN = 4;
constexpr u32 HOVER_MODE = 14;
constexpr u32 HOVER_ARGS = 0x100000;
constexpr ImgDims BTN_ART_DIMS = {32, 32};
constexpr u32 BTN_FILE_HOVER = 134700;
constexpr u32 BTN_FILE_CHECKS = 134699;
constexpr ImgDims CHECK_ART_DIMS = {128, 32}, CHECK_DIMS = {21, 21};
// The indices 0 to 5 from UiCtlBtnCheckImage. Six images of 21 units take 126 of the 128 units of
// art width.
constexpr u32 CHECK_IMAGES = 6;
constexpr u32 EXPAND_FILE = 193142;
constexpr ImgDims EXPAND_ART_DIMS = {32, 32}, EXPAND_DIMS = {16, 16};
constexpr u32 EXPAND_STYLES = 0x18000;
constexpr u32 BULLET_FILE = 108147;
constexpr ImgDims BULLET_ART_DIMS = {32, 16}, BULLET_DIMS = {13, 13};
constexpr float BULLET_SIZE = 10.0f;
constexpr u32 HEADING_FILE = 164469;
constexpr ImgDims HEADING_ART_DIMS = {512, 32};
constexpr u32 HEADING_LAYER = 2;
constexpr u32 HEADING_FONT_FLAGS = 16;
constexpr u32 HEADING_TEXT_STYLE = 8;
constexpr u32 TEXT_FLAG_ADD = 0x40;
constexpr u32 IMAGE_LIST_FORMAT = GR_FORMAT_ARGB8888;
constexpr u32 TINT = 0x80FFFFFF;
// The mask keeps the outer frame's style bits from bit 12 up; the low twelve are replaced. Outer
// styles 0x1234 give the button 0x1280.
constexpr u32 TIP_BTN_STYLE_MASK = 0xFFFFF000, TIP_BTN_STYLES = 0x280;
constexpr u32 MOUSE_FLAGS_ENABLED = 0x11;

// Null while the owning class is not registered. The painting code uses the lists without a test,
// so it relies on registration having run.
HFrameImageList s_btnCheckImageList;
HFrameImageList s_imageList;
HFrameImageList s_bulletImageList;

// The size of one image comes before the size of the whole art. Both have the same type, so
// swapped arguments would still compile.
HFrameImageList MakeList(u32 fileId, const ImgDims &image, const ImgDims &art, u32 count) {
    return FrameImageListCreateFromArt(IMAGE_LIST_FORMAT, ART_MODE, 0, image, art, UiArtName(fileId), count);
}

// Clearing the handle lets the class register again, because registration asserts that it is null.
void ReleaseList(HFrameImageList *list) {
    if (*list)
        HandleRelease(*list);
    *list = nullptr;
}

// True when the button is checked or pushed, so a checked button keeps the pressed art and insets
// after the mouse is let go.
bool IsDown(FrameId f) {
    return CtlQueryValue72(f) || CtlQueryValue73(f);
}

// The caller's buffer has to hold a whole MathRect: left, bottom, right and top insets.
void AnswerInsets(void *out, const MathRect &insets) {
    ASSERT(out);
    *(MathRect *)out = insets;
}

} // namespace

// The order of the tests sets the priority: disabled first, then compact, then emphasis. An
// enabled button that is down, compact and emphasised gets 134708, and a disabled one looks the
// same with or without emphasis.
u32 UiCtlBtnBackgroundArt(bool enabled, bool down, bool emphasis, bool compact) {
    if (!enabled)
        return compact ? 134707 : 134703;
    if (compact)
        return down ? 134708 : 134709;
    if (emphasis)
        return down ? 195338 : 134702;
    return down ? 134704 : 134705;
}

// Enabled images count checked as 2 and pushed as 1, so checked and pushed gives 3. The disabled
// pair runs the other way, 4 for checked and 5 for unchecked, and ignores pushed.
u32 UiCtlBtnCheckImage(bool enabled, bool checked, bool pushed) {
    if (!enabled)
        return checked ? 4 : 5;
    return 2 * (checked ? 1 : 0) + (pushed ? 1 : 0);
}

// Pressing moves the content without resizing it, as opposite sides change by opposite amounts.
// The normal {10, 11, 10, 9} becomes {11, 10, 9, 10}, one unit right and down with both sums still
// 20. The compact {6, 5, 8, 6} becomes {6, 4, 8, 7}, which only moves down.
MathRect UiCtlBtnInsets(bool compact, bool down) {
    MathRect r = compact ? MathRect{6, 5, 8, 6} : MathRect{10, 11, 10, 9};
    if (down) {
        // The caption moves with the pressed art.
        r.x0 += compact ? 0 : 1;
        r.y0 -= 1;
        r.x1 -= compact ? 0 : 1;
        r.y1 += 1;
    }
    return r;
}

// Replaces the drawing of CtlBtnProc for elements 0 and 1, the caption's drawing and the insets,
// and leaves the button's behaviour to it.
int UiCtlBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    const bool compact = hdr.classFlags & UICTLBTN_CLASS_COMPACT;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_REGISTER:
        // A second registration without a release would overwrite the handle and leak the first
        // list.
        ASSERT(!s_btnCheckImageList);
        s_btnCheckImageList = MakeList(BTN_FILE_CHECKS, CHECK_DIMS, CHECK_ART_DIMS, CHECK_IMAGES);
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        ReleaseList(&s_btnCheckImageList);
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        // Element 0 is the background. Without the art style it returns before the base is called,
        // so nothing is drawn for it.
        if (p.element == 0) {
            if (!(hdr.styles & UICTLBTN_STYLE_ART))
                return 0;
            const u32 art = UiCtlBtnBackgroundArt(FrameIsEnabledInTree(f), IsDown(f),
                                                  (hdr.styles & UICTLBTN_STYLE_EMPHASIS) != 0, compact);
            float rect[4];
            UiArtFrameRect(f, rect);
            FrameAddArtFrame(f, rect, UiArtName(art), BTN_ART_DIMS, ART_MODE, 0, p.layer, p.model);
            // The highlight is added after the background so that it lies over it. It is left out
            // for a disabled button, including one disabled through a parent.
            if (FrameIsMouseOver(f) && FrameIsEnabledInTree(f))
                FrameAddArt(f, rect, UiArtName(BTN_FILE_HOVER), BTN_ART_DIMS, ImgDims{0, 0}, BTN_ART_DIMS,
                            HOVER_MODE, HOVER_ARGS, p.layer, nullptr);
            return 0;
        }
        if (p.element == 1) {
            // Checked and pushed are passed separately here, because the mark has an image for
            // each combination; the background merges them through IsDown.
            const u32 image = UiCtlBtnCheckImage(FrameIsEnabledInTree(f), CtlQueryValue72(f) != 0,
                                                 CtlQueryValue73(f) != 0);
            FrameAddImage(f, p.rect, s_btnCheckImageList, image, p.layer, p.model);
            return 0;
        }
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // Without the art style the answer buffer stays as the caller filled it.
        if (hdr.styles & UICTLBTN_STYLE_ART)
            AnswerInsets(out, UiCtlBtnInsets(compact, IsDown(f)));
        return 1;
    case FRAME_MSG_MEASURE: {
        // The base has to measure first, since the minimum is applied to its width. With the 100
        // minimum, 80 becomes 100 and 130 stays. If both minimum flags are set, 100 wins; the
        // height is not changed.
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        const float least = (hdr.classFlags & UICTLBTN_CLASS_MIN_100)   ? 100.0f
                            : (hdr.classFlags & UICTLBTN_CLASS_MIN_120) ? 120.0f
                                                                        : 0.0f;
        m->size[0] = MathMax(m->size[0], least);
        return result;
    }
    case CTLBTN_MSG_DRAW_TEXT: {
        const FrameTextMsg &t = *(const FrameTextMsg *)msg;
        // The hidden flag travels inside the message's colour value. It gives the disabled colour
        // even on an enabled button.
        const u32 color =
            (!FrameIsEnabledInTree(f) || (t.color & CTLBTN_DRAW_TEXT_HIDDEN)) ? UICTL_COLOR_DISABLED : UICTL_COLOR_WHITE;
        FrameAddText(f, t.text, t.count, t.rect, t.alignFlags, FRAME_TEXT_STYLE_DEFAULT, t.fontFlags | TEXT_FLAG_ADD,
                     color, t.params, t.models, FRAME_LAYER_TEXT);
        return 0;
    }
    case CTLBTN_MSG_QUERY_GLYPH: {
        ASSERT(out);
        *(CtlBtnGlyph *)out = CtlBtnGlyph{18, 18, 4};
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Wraps a compact UiCtlBtnProc button in a tip frame and makes the pair act as one button:
// settings and button messages go down to the child, its notifications go up.
int UiCtlTipBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    // The child does not exist yet during the base query and create, so the lookup is skipped for
    // them. The handle can be 0, and the cases below test it before use.
    const FrameId button = (f && hdr.msgId != FRAME_MSG_QUERY_BASE && hdr.msgId != FRAME_MSG_CREATE)
                               ? FrameGetChild(f, 0)
                               : 0;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The tip frame handles its own create before the child is added, and its result is the
        // one returned.
        const int result = FrameCallBaseProc(hdr, msg, out);
        const void *caption = msg ? *(const void *const *)msg : nullptr;
        const FrameId b = FrameCreate(f, (hdr.styles & TIP_BTN_STYLE_MASK) | TIP_BTN_STYLES, 0, UiCtlBtnProc,
                                      (void *)caption, nullptr);
        // Compact is a class flag rather than a style, so it can only be set once the button
        // exists.
        FrameSetClassFlags(b, UiCtlBtnProc, UICTLBTN_CLASS_COMPACT, 0);
        return result;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        // Sent again from this frame, so the parent sees the wrapper and not the inner button as
        // the source. Lower notification ids go to the base.
        if (n.childCode == 0 && n.notifyId >= FRAME_NOTIFY_EX) {
            FrameNotifyParent(f, n.notifyId, n.param1, n.param2);
            return 0;
        }
        break;
    }
    case FRAME_MSG_ENABLE: {
        const u32 enable = FrameMsgValue(msg);
        if (button)
            FrameEnable(button, enable ? 1 : 0);
        // Enabling sets the 0x11 bits and clears none; disabling clears every bit. Frame and
        // button get the same change, so neither takes the mouse alone. The base still receives
        // the message afterwards.
        const u32 set = enable ? MOUSE_FLAGS_ENABLED : 0, clear = enable ? 0 : 0xFFFFFFFF;
        FrameSetMouseFlags(f, set, clear);
        if (button)
            FrameSetMouseFlags(button, set, clear);
        break;
    }
    case FRAME_MSG_QUERY_MARGINS: {
        const int result = FrameCallBaseProc(hdr, msg, out);
        MathRect &r = *(MathRect *)out;
        // Works on the insets the base has just written, so the base call has to come first. A
        // side of 6 becomes 4.
        r = {r.x0 - 2, r.y0 - 2, r.x1 - 2, r.y1 - 2};
        return result;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
        // The button fills the whole client area, and the base then does its own layout.
        if (button)
            FrameSetRectEx(button, {0, 0}, {l.clientWidth, l.clientHeight},
                           FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        break;
    }
    case FRAME_MSG_MEASURE: {
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        // Stays zero when there is no button. The base is not asked, so the button alone decides
        // the size.
        MathVec2 size = {0, 0};
        if (button)
            FrameMeasure(&size, button, {m->availWidth, m->availHeight});
        m->size[0] = size.x;
        m->size[1] = size.y;
        return 0;
    }
    default:
        // Callers can send a button message to the outer frame without knowing the child. The
        // range stops before FRAME_MSG_UI; ids from there on go to the base.
        if (hdr.msgId >= FRAME_MSG_EX && hdr.msgId < FRAME_MSG_UI && button)
            return FrameSendMessage(button, hdr.msgId, msg, out);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// A button drawn as a single image. It builds on UiCtlBtnProc and blanks out what that adds: art,
// check mark, insets and glyph space.
int UiCtlBtnExpandProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        // The base's styles are added with an or, so those the creator asked for are kept.
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = UiCtlBtnProc;
        *q.styles |= EXPAND_STYLES;
        return 0;
    }
    case FRAME_MSG_CLASS_REGISTER:
        ASSERT(!s_imageList);
        // The 32 by 32 art holds two rows of two 16 by 16 images, which makes the four.
        s_imageList = MakeList(EXPAND_FILE, EXPAND_DIMS, EXPAND_ART_DIMS, 4);
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        ReleaseList(&s_imageList);
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        if (p.element == 0) {
            // Checked counts 2 and the mouse over it 1: unchecked without the mouse is 0, checked
            // with it is 3. Being pushed does not change the image.
            const u32 image = 2 * (CtlQueryValue72(f) ? 1 : 0) + (FrameIsMouseOver(f) ? 1 : 0);
            FrameAddImage(f, p.rect, s_imageList, image, p.layer, p.model);
        }
        // Only the image: no base art, no check mark.
        return 0;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // Answered here so that UiCtlBtnProc cannot add the insets of its background art.
        AnswerInsets(out, MathRect{0, 0, 0, 0});
        return 1;
    case CTLBTN_MSG_QUERY_GLYPH:
        ASSERT(out);
        *(CtlBtnGlyph *)out = CtlBtnGlyph{0, 0, 0};
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlBulletProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlImageListProc;
        return 0;
    case FRAME_MSG_CLASS_REGISTER:
        ASSERT(!s_bulletImageList);
        s_bulletImageList = MakeList(BULLET_FILE, BULLET_DIMS, BULLET_ART_DIMS, 2);
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        ReleaseList(&s_bulletImageList);
        return 0;
    case FRAME_MSG_CREATED: {
        // The base handles the message first, then the shared list is attached with image 0, the
        // same image a non-zero UICTLBULLET_MSG_SET selects.
        const int result = FrameCallBaseProc(hdr, msg, out);
        CtlImageListSetImage(hdr.frameId, s_bulletImageList, 0);
        return result;
    }
    case UICTLBULLET_MSG_SET:
        // The sense is reversed: a non-zero value picks image 0 and zero picks image 1.
        FrameSendMessage(hdr.frameId, CTLIMAGELIST_MSG_SET_INDEX, (void *)(unsigned_ptr)(FrameMsgValue(msg) ? 0 : 1),
                         nullptr);
        return 0;
    case FRAME_MSG_QUERY_MARGINS:
        AnswerInsets(out, MathRect{0, 0, 2, 0});
        return 1;
    case FRAME_MSG_MEASURE: {
        // The size is fixed at 10 by 10, whatever room is offered.
        FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
        m->size[0] = BULLET_SIZE;
        m->size[1] = BULLET_SIZE;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlHeadingProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The text control handles create first; colour, font flags and text style are then set on
        // the finished control.
        const int result = FrameCallBaseProc(hdr, msg, out);
        const u32 white = UICTL_COLOR_WHITE;
        CtlTextSetColor(hdr.frameId, &white);
        FrameSendMessage(hdr.frameId, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)HEADING_FONT_FLAGS, nullptr);
        FrameSetTextStyle(hdr.frameId, HEADING_TEXT_STYLE);
        return result;
    }
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        // The mask has one bit per layer, so layer 2 is tested as 4. Paint passes for other layers
        // add no art, and in either case the base goes on to paint.
        if (p.layers & (1u << HEADING_LAYER))
            FrameAddArtFrame(hdr.frameId, p.frameRect, UiArtName(HEADING_FILE), HEADING_ART_DIMS, ART_MODE, 0,
                             HEADING_LAYER, nullptr);
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        AnswerInsets(out, MathRect{12, 8, 12, 8});
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The first matching flag wins, so a panel both framed and light gets the framed art. The paint
// flag is the bit of the layer: 0x200 is 1 shifted by 9 for the overlay, 0x1 is layer 0 for the
// rest.
UiCtlPanelArt UiCtlPanelArtOf(u32 classFlags) {
    const MathRect common = {6, 4, 6, 4};
    if (classFlags & UICTLPANEL_CLASS_OVERLAY)
        return {144524, ART_MODE, 0x200, 9, false, {0, 0, 0, 0}};
    if (classFlags & UICTLPANEL_CLASS_FRAMED)
        return {156340, ART_MODE_PLAIN, 0x1, 0, true, {4, 9, 4, 10}};
    if (classFlags & UICTLPANEL_CLASS_LIGHT)
        return {134696, ART_MODE, 0x1, 0, true, common};
    if (classFlags & UICTLPANEL_CLASS_STRONG)
        return {134697, ART_MODE, 0x1, 0, true, common};
    if (classFlags & UICTLPANEL_CLASS_BLUE)
        return {191395, ART_MODE, 0x1, 0, true, common};
    return {134698, ART_MODE, 0x1, 0, true, common};
}

int UiCtlPanelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Looked up again for every message, so a changed class flag counts from the next message on.
    const UiCtlPanelArt art = UiCtlPanelArtOf(hdr.classFlags);
    switch (hdr.msgId) {
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        if (p.layers & art.paintFlag) {
            // Starts null and is tested below, as a model may not come back. One that does is
            // released here once the tint is set.
            HGrModel model = nullptr;
            FrameAddArtFrame(hdr.frameId, p.frameRect, UiArtName(art.fileId), BTN_ART_DIMS, art.mode, 0, art.layer,
                             &model);
            if (model) {
                if (hdr.classFlags & UICTLPANEL_CLASS_TINTED)
                    GrModelSetColor(model, TINT);
                HandleRelease(model);
            }
        }
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // The overlay leaves the question to the base, so its zero margins are not used as an
        // answer.
        if (!art.insets)
            break;
        AnswerInsets(out, art.margins);
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// A tip frame around one art button that is captioned by a text id. Its parent hears one
// notification of its own instead of the button's click.
int UiCtlPanelButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        *query->baseProc = UiCtlTipProc;
        *query->baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // This is a cast of the dereferenced message, not a product: the create parameter carries
        // the text id itself in place of a pointer. The message must not be null.
        const u32 textId = (u32)(unsigned_ptr) * (void *const *)msg;
        FrameCreate(hdr.frameId, UICTLBTN_STYLE_ART, UICTL_PANEL_BUTTON_CHILD, UiCtlBtnProc,
                    (void *)TextEncodeId(textId), u"Btn");
        // The base gets create only after the button has been made, the reverse of
        // UiCtlTipBtnProc.
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        if (const FrameId button = FrameGetChild(hdr.frameId, UICTL_PANEL_BUTTON_CHILD))
            FrameSetRect(button, {0, 0}, {layout.clientWidth, layout.clientHeight});
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        // Without a button the measured size is zero in both directions.
        MathVec2 size = {0, 0};
        if (const FrameId button = FrameGetChild(hdr.frameId, UICTL_PANEL_BUTTON_CHILD))
            FrameMeasure(&size, button, {measure.availWidth, measure.availHeight});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        // Only a click of this child is translated; its other notifications go on to the base
        // unchanged.
        if (notify.childCode == UICTL_PANEL_BUTTON_CHILD && notify.notifyId == CTLBTN_NOTIFY_CLICKED) {
            FrameNotifyParent(hdr.frameId, UICTL_PANEL_BUTTON_NOTIFY_CLICKED, 0, 0);
            return 1;
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
