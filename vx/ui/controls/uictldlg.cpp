/*
 * Draws and drives the frame around the game's windows by answering the engine's frame messages.
 * In UiCtlDlgProc the class flags and a colour held in the frame's parameter decide the art, the
 * client insets, the hit areas and whether Escape is registered; what it does not finish goes on
 * to the base procedure. Painting and hit testing take the close box from one function, so picture
 * and click area agree. Two smaller procedures put the game's own parts into the engine's message
 * dialog and view.
 */
#include "vx/ui/controls/uictldlg.h"

#include <cstdio>

#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framenc.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 DLG_ART_MODE = 7;
constexpr ImgDims BODY_DIMS = {128, 128}, BAND_DIMS = {128, 32};
constexpr u32 FILE_UNTITLED = 134710, FILE_BAND = 134731;
constexpr u32 TITLE_STYLE = 20;
constexpr u32 TITLE_COLOR = 0xFFDCDCDC;
constexpr u32 UNTITLED_TINT = 0x50FFFFFF;
constexpr u32 TITLE_CHARS = 64;
constexpr float BAND_HEIGHT = 32.0f, TITLE_HEIGHT = 20.0f, DLG_CLOSE_SIZE = 16.0f;
constexpr u32 LAYER_COLOR = 0, LAYER_ART = 1, LAYER_CLOSE = 2, LAYER_TITLE = 3;

HFrameImageList s_imgList;

bool Titled(u32 flags) {
    return flags & (UICTLDLG_CLASS_TITLE | UICTLDLG_CLASS_RESIZE_A | UICTLDLG_CLASS_RESIZE_B);
}

// The close box square of a frame of `size`: its top-right corner 8 in and 2
// down when titled, 10 in and 2 up when not.
MathRect DlgCloseRect(u32 flags, const MathVec2 &size) {
    // y grows upwards, so size.y is the top edge. A 200 by 100 frame gives {176, 82, 192, 98} when
    // titled and {174, 86, 190, 102} when not, which reaches 2 above the frame.
    const float right = size.x - (Titled(flags) ? 8.0f : 10.0f);
    const float top = size.y + (Titled(flags) ? -2.0f : 2.0f);
    return {right - DLG_CLOSE_SIZE, top - DLG_CLOSE_SIZE, right, top};
}

bool Inside(const MathRect &r, const MathVec2 &p) {
    return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

void AddColorQuad(FrameId f, const float rect[4], u32 color, u32 layer) {
    HGrMaterial material = GrBuildColorMaterialEx(color, 0x3E0, 0);
    FrameAddTexture(f, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, layer, nullptr);
    HandleRelease(material);
}

void Paint(const FrameMsgHdr &hdr, const FrameMsgPaint &p) {
    const FrameId f = hdr.frameId;
    const u32 flags = hdr.classFlags;
    // Without parameter storage the colour counts as 0, and a zero top byte means no fill.
    const u32 color = hdr.param ? (u32)*hdr.param : 0;
    const float *fr = p.frameRect;
    // The art reaches past the frame by 3 at the sides, 5 below and 12 above; title and close box
    // are placed from the unextended frame.
    const float rect[4] = {fr[0] - 3, fr[1] - 5, fr[2] + 3, fr[3] + 12};
    const bool titled = Titled(flags);
    if (!titled && (p.layers & (1u << LAYER_ART))) {
        HGrModel model = nullptr;
        FrameAddArtFrame(f, rect, UiArtName(FILE_UNTITLED), BODY_DIMS, DLG_ART_MODE, 0, LAYER_ART, &model);
        if (model) {
            if (flags & UICTLDLG_CLASS_TINTED)
                GrModelSetColor(model, UNTITLED_TINT);
            HandleRelease(model);
        }
    }
    // Body and band meet 32 below the extended top: a frame from 0 to 100 has its body from -5 to
    // 80 and its band from 80 to 112.
    const float body[4] = {rect[0], rect[1], rect[2], rect[3] - BAND_HEIGHT};
    if (titled && (p.layers & (1u << LAYER_ART))) {
        const float band[4] = {rect[0], rect[3] - BAND_HEIGHT, rect[2], rect[3]};
        FrameAddArtFrame(f, band, UiArtName(FILE_BAND), BAND_DIMS, DLG_ART_MODE, 0, LAYER_ART, nullptr);
        FrameAddArtFrame(f, body, UiArtName(UiCtlDlgBodyArt(flags, color)), BODY_DIMS, DLG_ART_MODE, 0, LAYER_ART,
                         nullptr);
    }
    if (titled && (color >> 24) && (p.layers & (1u << LAYER_COLOR))) {
        // Inset at the sides and the bottom but not at the top, so the fill runs up to the band.
        // UiCtlDlgBodyArt switches art on the same top byte test, so the two must change together.
        const float inner[4] = {body[0] + 10, body[1] + 14, body[2] - 10, body[3]};
        AddColorQuad(f, inner, color, LAYER_COLOR);
    }
    const bool hasClose = flags & UICTLDLG_CLASS_CLOSE;
    if (titled && (p.layers & (1u << LAYER_TITLE))) {
        const char16_t *title = FrameGetTitle(f);
        const char16_t *hint = FrameGetHotkeyText(f);
        char16_t text[TITLE_CHARS + 1];
        if (hint && hint[0])
            StrPrintf(text, sizeof(text) / sizeof(text[0]), u"%s  [%s]", title, hint);
        else
            StrCopy(text, title, sizeof(text) / sizeof(text[0]));
        // The extra 12 keeps the text off the close box: at width 200 the text ends at 172 and the
        // box starts at 176.
        const float textRect[4] = {fr[0] + 16, fr[3] - TITLE_HEIGHT, fr[2] - 16 - (hasClose ? 12.0f : 0.0f), fr[3]};
        if (text[0])
            FrameAddText(f, text, 0xFFFFFFFF, textRect, FRAME_TEXT_VCENTER | FRAME_TEXT_SINGLE_LINE, TITLE_STYLE, 0,
                         TITLE_COLOR, nullptr, nullptr, LAYER_TITLE);
    }
    if (hasClose && (p.layers & (1u << LAYER_CLOSE))) {
        u32 clicked = 0, tracked = 0;
        IFrameNonClientGetElements(IFrameFromId(f), &clicked, &tracked);
        const MathRect r = DlgCloseRect(flags, {p.width, p.height});
        const float square[4] = {r.x0, r.y0, r.x1, r.y1};
        FrameAddImage(f, square, s_imgList, UiCtlCloseImage(clicked, tracked), LAYER_CLOSE, nullptr);
    }
}

} // namespace

// A titled window gets a top inset of 3 + 7 + 20 = 30, or 23 with UICTLDLG_CLASS_NO_INSETS. An
// untitled one with a close box has its top set to 16 whatever was added before, which clears the
// box's lower edge 14 below the frame top.
MathRect UiCtlDlgInsets(u32 flags) {
    MathRect r = {9, 10, 9, 3};
    if (!(flags & UICTLDLG_CLASS_NO_INSETS))
        r = {r.x0 + 5, r.y0 + 6, r.x1 + 5, r.y1 + 7};
    if (Titled(flags))
        r.y1 += 20;
    else if (flags & UICTLDLG_CLASS_CLOSE)
        r.y1 = 16;
    return r;
}

// The close box must be tested before the title strip: in a titled window it lies within the top
// 20 units, and a click on it would otherwise start a move.
u32 UiCtlDlgHitTest(u32 flags, const MathVec2 &p, const MathVec2 &size) {
    const u32 resize = flags & (UICTLDLG_CLASS_RESIZE_A | UICTLDLG_CLASS_RESIZE_B);
    // The grip is the bottom right corner, 28 wide and 24 high. With both resize flags set neither
    // comparison matches, which leaves the corner element.
    if (resize && p.x >= size.x - 28 && p.x < size.x && p.y >= 0 && p.y < 24)
        return resize == UICTLDLG_CLASS_RESIZE_A ? FRAME_NC_RIGHT
               : resize == UICTLDLG_CLASS_RESIZE_B ? FRAME_NC_BOTTOM
                                                   : FRAME_NC_BOTTOM_RIGHT;
    if ((flags & UICTLDLG_CLASS_CLOSE) && Inside(DlgCloseRect(flags, size), p))
        return FRAME_NC_CLOSE;
    if (Titled(flags) && p.x >= 0 && p.x < size.x && p.y >= size.y - TITLE_HEIGHT && p.y < size.y)
        return FRAME_NC_MOVE;
    return 0;
}

// A colour with a nonzero top byte wins over the resize flags; the last resize case is reached
// with both flags set.
u32 UiCtlDlgBodyArt(u32 flags, u32 color) {
    if (color >> 24)
        return 158484;
    const u32 resize = flags & (UICTLDLG_CLASS_RESIZE_A | UICTLDLG_CLASS_RESIZE_B);
    if (resize == UICTLDLG_CLASS_RESIZE_A)
        return 293020;
    if (resize == UICTLDLG_CLASS_RESIZE_B)
        return 293021;
    if (resize)
        return 134711;
    return 134712;
}

// Runs at creation and again when the preference changes, so open windows follow it. That is why
// the other branch unregisters, even for a window that never had the key.
void UiDlgSetCloseKey(FrameId frameId, u32 hasClose, u32 keyAllowed) {
    ASSERT(frameId);
    if (hasClose && keyAllowed && !PrefGetFlag(UICTLDLG_PREF_NO_ESCAPE_CLOSE))
        FrameRegisterKey(frameId, UICTLDLG_KEY_ESCAPE, 0);
    else
        FrameUnregisterKey(frameId, UICTLDLG_KEY_ESCAPE, 0);
}

int UiCtlDlgProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    const u32 flags = hdr.classFlags;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        // The class shares one list; a second registration without an unregistration between would
        // lose the first handle.
        ASSERT(!s_imgList);
        s_imgList = UiCtlCloseImageListCreate();
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        if (s_imgList)
            HandleRelease(s_imgList);
        s_imgList = nullptr;
        return 0;
    case FRAME_MSG_CREATE:
        // A new window has no fill until UICTL_MSG_SET_COLOR arrives.
        if (hdr.param)
            *hdr.param = 0;
        UiDlgSetCloseKey(f, flags & UICTLDLG_CLASS_CLOSE, !(flags & UICTLDLG_CLASS_NO_ESCAPE));
        FrameSubscribe(f, UI_MSG_PREF_FLAG_CHANGED);
        break;
    case UI_MSG_PREF_FLAG_CHANGED: {
        const UiMsgPrefChanged *change = (const UiMsgPrefChanged *)msg;
        if (change && change->pref == UICTLDLG_PREF_NO_ESCAPE_CLOSE)
            UiDlgSetCloseKey(f, flags & UICTLDLG_CLASS_CLOSE, !(flags & UICTLDLG_CLASS_NO_ESCAPE));
        break;
    }
    case FRAME_MSG_PAINT:
        Paint(hdr, *(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_QUERY_MARGINS:
        ASSERT(out);
        *(MathRect *)out = UiCtlDlgInsets(flags);
        return 1;
    case FRAME_MSG_HIT_TEST: {
        const FrameMsgHitTest &t = *(const FrameMsgHitTest *)msg;
        // Written just for a hit, so on a miss the sender's initial value stands.
        if (const u32 element = UiCtlDlgHitTest(flags, {t.point[0], t.point[1]}, {t.size[0], t.size[1]}))
            *t.result = (int)element;
        return 0;
    }
    case FRAME_MSG_KEY_DOWN:
        if (((const FrameMsgKey *)msg)->key == UICTLDLG_KEY_ESCAPE) {
            FrameClose(f);
            return 1;
        }
        break;
    case FRAME_MSG_NONCLIENT_HOVER:
        // Clearing this one layer lets the close box change its image while art and title stay.
        if (((const FrameMsgNonClientHover *)msg)->changed & (1u << FRAME_NC_CLOSE))
            FrameClearContentLayers(f, 1u << LAYER_CLOSE);
        break;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_SIZE_END:
        if (!(flags & UICTLDLG_CLASS_NO_PLACEMENT)) {
            // Receivers get the address of a local copy and must not keep the pointer.
            FrameId id = f;
            FrameBroadcast(UI_MSG_DIALOG_PLACEMENT_CHANGED, &id, nullptr);
        }
        break;
    case UICTL_MSG_SET_COLOR:
        UiCtlSetClassColor(hdr, FrameMsgValue(msg));
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Names DlgMsgProc as its base, so the engine's dialog does the work and this procedure supplies
// just the button and view procedures it asks for.
int UiCtlMsgBoxProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = DlgMsgProc;
        return 0;
    case DLG_MSG_MSG_QUERY_SKIN:
        ASSERT(out);
        *(DlgMsgSkin *)out = DlgMsgSkin{UiCtlBtnProc, UiCtlViewProc};
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Layered on CtlViewProc in the same way; the one thing replaced is the scroll bar procedure.
int UiCtlViewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlViewProc;
        return 0;
    case CTL_VIEW_MSG_QUERY_SCROLL_PROC:
        ASSERT(out);
        *(FrameProc *)out = UiCtlScrollProc;
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
