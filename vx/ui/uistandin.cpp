// The shared panel of the screens still to come (see uistandin.h).
#include "vx/ui/uistandin.h"

#include <cstdio>
#include <cstring>

#include "base/rtl/calltrace.h"
#include "base/rtl/str.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framerect.h"
#include "engine/frame/frametext.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "vx/ui/ui.h"

namespace {

constexpr u32 PANEL_EDGE = 0xFF8890A0;
constexpr u32 PANEL_FILL = 0xFF30384A;
constexpr u32 LABEL_COLOR = 0xFFE8E8E8;

// The pages are labelled panels in the screen's bottom band, so that dialogs
// in the middle stand over nothing but the scene.
constexpr MathVec2 PAGE_POS = {-120, 24};
constexpr MathVec2 PAGE_SIZE = {240, 40};

void Note(const char *name, const char *what) {
    char line[96];
    std::snprintf(line, sizeof(line), "%s %s", name, what);
    CallTraceNote(line);
}

void AddBox(FrameId frameId, const float rect[4], u32 color) {
    HGrMaterial material = GrBuildColorMaterialEx(color, 0x3E0, 0);
    FrameAddTexture(frameId, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, FRAME_LAYER_BACKGROUND, nullptr);
    if (material)
        GrMaterialRelease(material);
}

// The panel over the rectangle {x0, y0, x1, y1} of the frame.
void PaintPanel(FrameId frameId, const FrameMsgPaint &paint, const char16_t *label, const float box[4]) {
    if (!(paint.layers & (1u << FRAME_LAYER_BACKGROUND | 1u << FRAME_LAYER_TEXT)))
        return;
    const float x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
    if (x1 - x0 < 3 || y1 - y0 < 3)
        return;
    // The edge as four strips around the fill: boxes of one layer may be
    // drawn in any order, so none may lie under another.
    const float outer[4] = {x0, y0, x1, y1};
    const float inner[4] = {x0 + 1, y0 + 1, x1 - 1, y1 - 1};
    const float edges[4][4] = {
        {x0, y0, x1, y0 + 1}, {x0, y1 - 1, x1, y1}, {x0, y0 + 1, x0 + 1, y1 - 1}, {x1 - 1, y0 + 1, x1, y1 - 1}};
    for (const float *edge : edges)
        AddBox(frameId, edge, PANEL_EDGE);
    AddBox(frameId, inner, PANEL_FILL);
    FrameAddText(frameId, label, StrLen(label), outer, FRAME_TEXT_CENTER | FRAME_TEXT_VCENTER, FRAME_TEXT_STYLE_DEFAULT, 0,
                 LABEL_COLOR, nullptr, nullptr, FRAME_LAYER_TEXT);
}

// The stand-in's name as its label.
struct NameLabel {
    explicit NameLabel(const char *name) {
        u32 n = 0;
        for (; name[n] && n + 1 < 64; ++n)
            text[n] = (char16_t)name[n];
        text[n] = 0;
    }
    char16_t text[64];
};

void Paint(FrameId frameId, const FrameMsgPaint &paint, const char *name) {
    const float box[4] = {0, 0, paint.width, paint.height};
    PaintPanel(frameId, paint, NameLabel(name).text, box);
}

} // namespace

int UiStandinPagePanelProc(const FrameMsgHdr &hdr, void *msg, void *out, const char *name) {
    return UiStandinPagePanelProcLabel(hdr, msg, out, name, NameLabel(name).text);
}

int UiStandinPagePanelProcLabel(const FrameMsgHdr &hdr, void *msg, void *out, const char *name,
                                 const char16_t *label) {
    if (hdr.msgId != FRAME_MSG_PAINT)
        return UiStandinPanelProc(hdr, msg, out, name);
    // A page fills the pregame: its panel sits in the bottom band, so that
    // the scene and the dialogs in the middle stay in view.
    const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
    const float box[4] = {paint.width / 2 - PAGE_SIZE.x / 2, PAGE_POS.y, paint.width / 2 + PAGE_SIZE.x / 2,
                          PAGE_POS.y + PAGE_SIZE.y};
    PaintPanel(hdr.frameId, paint, label, box);
    return FrameCallBaseProc(hdr, msg, out);
}

int UiStandinPanelProc(const FrameMsgHdr &hdr, void *msg, void *out, const char *name) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        Note(name, "create");
        break;
    case FRAME_MSG_DESTROY:
        Note(name, "destroy");
        break;
    case FRAME_MSG_PAINT:
        Paint(hdr.frameId, *(const FrameMsgPaint *)msg, name);
        break;
    default:
        if (hdr.msgId >= FRAME_MSG_EX) {
            char id[16];
            std::snprintf(id, sizeof(id), "%x", hdr.msgId);
            Note(name, id);
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiStandinPanelProcLabel(const FrameMsgHdr &hdr, void *msg, void *out, const char *name, const char16_t *label) {
    if (hdr.msgId != FRAME_MSG_PAINT)
        return UiStandinPanelProc(hdr, msg, out, name);
    const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
    const float box[4] = {0, 0, paint.width, paint.height};
    PaintPanel(hdr.frameId, paint, label, box);
    return FrameCallBaseProc(hdr, msg, out);
}
