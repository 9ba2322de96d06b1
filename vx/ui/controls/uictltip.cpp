/*
 * Draws a panel with an optional colour fill, a border and an optional close box, and answers hits
 * on that box. The colour lives in the class parameter word, and the close box images are one list
 * shared by the tips from class registration to unregistration. Painting is split into layers for
 * fill, border and close box, so a hover change redraws the box alone. The image, image list and
 * colour helpers are also open to other controls.
 */
#include "vx/ui/controls/uictltip.h"

#include "base/rtl/handle.h"
#include "engine/frame/frame.h"
#include "engine/frame/framenc.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 TIP_ART_MODE = 7;
constexpr ImgDims TIP_ART_DIMS = {32, 32};
constexpr ImgDims TIP_CLOSE_ART_DIMS = {64, 16}, TIP_CLOSE_DIMS = {16, 16};
constexpr float TIP_CLOSE_SIZE = 16.0f, TIP_CLOSE_INSET = 4.0f;
constexpr u32 TIP_CLOSE_LAYER = 2;

HFrameImageList s_closeImgList;

// A class without a parameter word counts as colour 0, whose zero alpha means no fill and the
// plain border.
u32 Color(const FrameMsgHdr &hdr) {
    return hdr.param ? (u32)*hdr.param : 0;
}

// The close box square in frame units of a frame w x h.
MathRect TipCloseRect(float w, float h) {
    // Painting and hit testing both use this square, so they must keep sharing it. A frame of 100
    // x 50 gives 80..96 by 30..46, the upper right corner as y grows upward.
    return {w - TIP_CLOSE_INSET - TIP_CLOSE_SIZE, h - TIP_CLOSE_INSET - TIP_CLOSE_SIZE, w - TIP_CLOSE_INSET, h - TIP_CLOSE_INSET};
}

} // namespace

// The caller owns the returned list and releases it, as the class unregister message does below.
HFrameImageList UiCtlCloseImageListCreate() {
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, TIP_ART_MODE, 0, TIP_CLOSE_DIMS, TIP_CLOSE_ART_DIMS,
                                       UiArtName(UICTL_FILE_CLOSE_BOX), 3);
}

// Does nothing without a parameter word, and an unchanged colour causes no repaint.
void UiCtlSetClassColor(const FrameMsgHdr &hdr, u32 color) {
    if (hdr.param && (u32)*hdr.param != color) {
        *hdr.param = color;
        FrameClearContent(hdr.frameId);
    }
}

// Gives image 0 unless the first element is the close box; then 2 if the second is too, otherwise
// 1.
u32 UiCtlCloseImage(u32 tracked, u32 hovered) {
    if (tracked != FRAME_NC_CLOSE)
        return 0;
    return hovered == FRAME_NC_CLOSE ? 2 : 1;
}

int UiCtlTipProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    const bool hasClose = hdr.classFlags & UICTLTIP_CLASS_CLOSE;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        // The list must be empty here, or the handle already held would be lost.
        ASSERT(!s_closeImgList);
        s_closeImgList = UiCtlCloseImageListCreate();
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        if (s_closeImgList)
            HandleRelease(s_closeImgList);
        s_closeImgList = nullptr;
        return 0;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        const u32 color = Color(hdr);
        // The top byte is the alpha: 0xFF202020 is filled, 0x00202020 is not. The fill stays 2
        // units inside the frame on each side.
        if ((p.layers & 0x1) && (color >> 24)) {
            const float rect[4] = {p.frameRect[0] + 2, p.frameRect[1] + 2, p.frameRect[2] - 2, p.frameRect[3] - 2};
            HGrMaterial material = GrBuildColorMaterialEx(color, 0x3E0, 0);
            FrameAddTexture(f, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, 0, nullptr);
            // Gives up the reference made by the build call above; the material is built anew for
            // each paint of this layer.
            HandleRelease(material);
        }
        if (p.layers & 0x2)
            FrameAddArtFrame(f, p.frameRect, UiArtName((color >> 24) ? UICTLTIP_FILE_COLORED : UICTLTIP_FILE_PLAIN),
                             TIP_ART_DIMS, TIP_ART_MODE, 0, 1, nullptr);
        if ((p.layers & (1u << TIP_CLOSE_LAYER)) && hasClose) {
            u32 clicked = 0, tracked = 0;
            IFrameNonClientGetElements(IFrameFromId(f), &clicked, &tracked);
            const MathRect r = TipCloseRect(p.width, p.height);
            const float rect[4] = {r.x0, r.y0, r.x1, r.y1};
            FrameAddImage(f, rect, s_closeImgList, UiCtlCloseImage(clicked, tracked), TIP_CLOSE_LAYER, nullptr);
        }
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        ASSERT(out);
        *(MathRect *)out = MathRect{7, 9, 7, hasClose ? 20.0f : 9.0f};
        return 1;
    case FRAME_MSG_HIT_TEST: {
        const FrameMsgHitTest &t = *(const FrameMsgHitTest *)msg;
        const MathRect r = TipCloseRect(t.size[0], t.size[1]);
        // The lower edges count as inside and the upper ones do not: with a 100 wide frame, x = 80
        // hits and x = 96 misses.
        if (hasClose && t.point[0] >= r.x0 && t.point[0] < r.x1 && t.point[1] >= r.y0 && t.point[1] < r.y1) {
            *t.result = FRAME_NC_CLOSE;
            return 0;
        }
        break;
    }
    case FRAME_MSG_NONCLIENT_HOVER:
        // The changed elements come as a bit mask; only the close box's layer is cleared, leaving
        // fill and border as they are.
        if (((const FrameMsgNonClientHover *)msg)->changed & (1u << FRAME_NC_CLOSE))
            FrameClearContentLayers(f, 1u << TIP_CLOSE_LAYER);
        break;
    case UICTL_MSG_SET_COLOR:
        UiCtlSetClassColor(hdr, FrameMsgValue(msg));
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
