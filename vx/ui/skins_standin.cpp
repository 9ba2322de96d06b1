// Stand-ins of the window buttons' art and the dialog skins (see
// skins_standin.h).
#include "vx/ui/skins_standin.h"

#include "engine/controls/ctlbutton.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/framecontent.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"

namespace {

// Draws plain replacements for the window button and message box art and counts the frames created
// with each procedure. The button and message box procedures name their engine base when queried,
// replace selected drawing with flat boxes from AddBox, and pass other messages on. The counts are
// only ever raised here, so tests should compare differences.
SkinsStandinCounts s_counts;

// Adds one filled rectangle, given by its two corners. The material is made for this call and
// released after the texture is added.
void AddBox(FrameId frameId, float x0, float y0, float x1, float y1, u32 color, u32 layer) {
    const float rect[4] = {x0, y0, x1, y1};
    HGrMaterial material = GrBuildColorMaterialEx(color, 0x3E0, 0);
    FrameAddTexture(frameId, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, layer, nullptr);
    if (material)
        GrMaterialRelease(material);
}

// A square with a light edge and the button's sign: a cross to exit, a
// frame to restore, a bar to minimise.
void PaintWindowButton(FrameId frameId, i32 code, const FrameMsgPaint &paint) {
    // The shift binds tighter than the mask, so this tests the background layer's bit.
    if (!(paint.layers & 1u << FRAME_LAYER_BACKGROUND))
        return;
    const float w = paint.width, h = paint.height;
    // Buttons under 8 units either way get no square at all.
    if (w < 8 || h < 8)
        return;
    constexpr u32 layer = FRAME_LAYER_BACKGROUND;
    AddBox(frameId, 0, 0, w, h, 0xFFB0B8C8, layer);
    // Inset by 1 on each side, so the lighter box below it remains as the edge.
    AddBox(frameId, 1, 1, w - 1, h - 1, code == 3 ? 0xFF903030 : 0xFF405070, layer);
    const u32 sign = 0xFFF0F0F0;
    const float cx = w / 2, cy = h / 2;
    if (code == 3) {
        // Nine overlapping 2 by 2 boxes on each diagonal make a cross reaching 5 units from the
        // centre.
        for (int i = -4; i <= 4; ++i) {
            AddBox(frameId, cx + i - 1, cy + i - 1, cx + i + 1, cy + i + 1, sign, layer);
            AddBox(frameId, cx + i - 1, cy - i - 1, cx + i + 1, cy - i + 1, sign, layer);
        }
    } else if (code == 4) {
        // The inner box is smaller by 1 on three sides and by 2 at the larger y, leaving a frame
        // with one thicker edge.
        AddBox(frameId, cx - 5, cy - 4, cx + 5, cy + 5, sign, layer);
        AddBox(frameId, cx - 4, cy - 3, cx + 4, cy + 3, code == 3 ? 0xFF903030 : 0xFF405070, layer);
    } else {
        AddBox(frameId, cx - 5, 4, cx + 5, 6, sign, layer);
    }
}

} // namespace

int UiArtWindowButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CREATE:
        ++s_counts.windowButtons;
        break;
    case FRAME_MSG_PREPAINT:
        // The engine button's own look is replaced by the square.
        return 0;
    case FRAME_MSG_PAINT: {
        // The base paints first, so the square and sign are added after its output.
        const int result = FrameCallBaseProc(hdr, msg, out);
        PaintWindowButton(hdr.frameId, FrameGetControlCode(hdr.frameId), *(const FrameMsgPaint *)msg);
        return result;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlMsgBoxProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = DlgMsgProc;
        return 0;
    case FRAME_MSG_CREATE:
        ++s_counts.msgBoxes;
        break;
    case FRAME_MSG_PREPAINT:
        // Only element 0 is replaced by the panel; other elements keep the engine's drawing.
        if (((const FrameMsgPrepaint *)msg)->element == 0) {
            const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
            AddBox(hdr.frameId, p.rect[0], p.rect[1], p.rect[2], p.rect[3], 0xFFA0A8B8, p.layer);
            AddBox(hdr.frameId, p.rect[0] + 1, p.rect[1] + 1, p.rect[2] - 1, p.rect[3] - 1, 0xFF303A4E, p.layer);
            return 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlDlgProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE)
        ++s_counts.dialogs;
    return FrameCallBaseProc(hdr, msg, out);
}

SkinsStandinCounts SkinsStandinGetCounts() {
    return s_counts;
}
