// Stand-in of the game's tooltip (see uitip_standin.h).
#include "vx/ui/uitip_standin.h"

#include "base/rtl/handle.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/gr/grbuild.h"

namespace {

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
