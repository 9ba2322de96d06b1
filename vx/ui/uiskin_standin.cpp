// Stand-in of the game's dialog, message-box, button and view skins.
#include "vx/ui/uiskin_standin.h"

#include "base/rtl/handle.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frame.h"
#include "engine/gr/grbuild.h"

namespace {

u32 s_dlgCount;

// A panel with a light edge over the rectangle. The edge strips and the
// inside do not overlap, so the picture does not hang on the order in which
// the renderer draws the models of one layer.
void AddPanel(FrameId frameId, const float rect[4], u32 edgeColor, u32 fillColor, u32 layer) {
    constexpr float EDGE = 2;
    HGrMaterial edge = GrBuildColorMaterialEx(edgeColor, 0x3E0, 0);
    HGrMaterial fill = GrBuildColorMaterialEx(fillColor, 0x3E0, 0);
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    const float strips[4][4] = {{x0, y0, x1, y0 + EDGE},
                                {x0, y1 - EDGE, x1, y1},
                                {x0, y0 + EDGE, x0 + EDGE, y1 - EDGE},
                                {x1 - EDGE, y0 + EDGE, x1, y1 - EDGE}};
    for (const float *strip : strips)
        FrameAddTexture(frameId, strip, edge, {1, 1}, {0, 0}, layer, nullptr);
    const float inner[4] = {x0 + EDGE, y0 + EDGE, x1 - EDGE, y1 - EDGE};
    FrameAddTexture(frameId, inner, fill, {1, 1}, {0, 0}, layer, nullptr);
    HandleRelease(edge);
    HandleRelease(fill);
}

} // namespace

int UiCtlDlgProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        ++s_dlgCount;
    if (hdr.msgId == FRAME_MSG_QUERY_MARGINS && out) {
        // The insets of an untitled window without a close box.
        *(MathRect *)out = MathRect{14, 16, 14, 10};
        return 1;
    }
    // The panel covers the whole window, insets included; the client
    // background is left empty.
    if (hdr.msgId == FRAME_MSG_PREPAINT && ((const FrameMsgPrepaint *)msg)->element == 0)
        return 0;
    if (hdr.msgId == FRAME_MSG_PAINT && (((const FrameMsgPaint *)msg)->layers & 1))
        AddPanel(hdr.frameId, ((const FrameMsgPaint *)msg)->frameRect, 0xFFB8A070, 0xFF2C3444, 0);
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlMsgBoxProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = DlgMsgProc;
        return 0;
    case DLG_MSG_MSG_QUERY_SKIN: {
        DlgMsgSkin *skin = (DlgMsgSkin *)out;
        skin->buttonProc = UiCtlBtnProc;
        skin->textProc = UiCtlViewProc;
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = CtlBtnProc;
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlViewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = CtlViewProc;
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiTipProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_PREPAINT:
        if (((const FrameMsgPrepaint *)msg)->element == 0) {
            const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
            AddPanel(hdr.frameId, p.rect, 0xFF808080, 0xFF101010, p.layer);
            return 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

void UiArtAddBottomBand(FrameId frameId, float width, float height, u32 layer) {
    const float band = height / 8;
    const float rect[4] = {0, 0, width, band};
    AddPanel(frameId, rect, 0xFF806040, 0xFF181C24, layer);
}

u32 UiSkinStandinDlgCount() {
    return s_dlgCount;
}

void UiSkinStandinReset() {
    s_dlgCount = 0;
}
