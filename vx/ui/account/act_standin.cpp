// Stand-ins of the log-in and account screens (see act_standin.h).
#include "vx/ui/account/act_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/frametext.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"

namespace {

constexpr u32 PANEL_EDGE = 0xFF8890A0;
constexpr u32 PANEL_FILL = 0xFF30384A;
constexpr u32 LABEL_COLOR = 0xFFE8E8E8;

// The buffer holds 95 characters and the terminator, so snprintf cuts a longer note short instead
// of running past the end. ActCreateProc's creation is noted as "ActCreate create".
void Note(const char *name, const char *what) {
    char line[96];
    std::snprintf(line, sizeof(line), "%s %s", name, what);
    CallTraceNote(line);
}

void AddBox(FrameId frameId, const float rect[4], u32 color) {
    HGrMaterial material = GrBuildColorMaterialEx(color, 0x3E0, 0);
    FrameAddTexture(frameId, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, FRAME_LAYER_BACKGROUND, nullptr);
    // The build may give a null material. Otherwise its reference is released here, after the
    // texture is added, because every paint builds new materials and would otherwise leave five
    // references behind.
    if (material)
        GrMaterialRelease(material);
}

void Paint(FrameId frameId, const FrameMsgPaint &paint, const char *name) {
    if (!(paint.layers & (1u << FRAME_LAYER_BACKGROUND | 1u << FRAME_LAYER_TEXT)))
        return;
    // The edge takes one unit on each side, so 3 is the smallest size that leaves any fill: with a
    // width of 3 the inner box runs from 1 to 2.
    if (paint.width < 3 || paint.height < 3)
        return;
    const float w = paint.width, h = paint.height;
    // The edge as four strips around the fill: boxes of one layer may be
    // drawn in any order, so none may lie under another.
    const float outer[4] = {0, 0, w, h};
    const float inner[4] = {1, 1, w - 1, h - 1};
    // The top and bottom strips take the corners and the side strips stop one unit short of them.
    // At 100 by 50 the left strip covers x 0 to 1 and y 1 to 49, and the fill covers x 1 to 99 and
    // y 1 to 49, so no two boxes overlap.
    const float edges[4][4] = {{0, 0, w, 1}, {0, h - 1, w, h}, {0, 1, 1, h - 1}, {w - 1, 1, w, h - 1}};
    for (const float *edge : edges)
        AddBox(frameId, edge, PANEL_EDGE);
    AddBox(frameId, inner, PANEL_FILL);
    char16_t label[64];
    u32 n = 0;
    // Widening each char by a cast is right for plain ASCII names only. The loop stops at 63
    // characters to leave room for the terminator, and n is then the length handed to
    // FrameAddText.
    for (; name[n] && n + 1 < 64; ++n)
        label[n] = (char16_t)name[n];
    label[n] = 0;
    FrameAddText(frameId, label, n, outer, FRAME_TEXT_CENTER | FRAME_TEXT_VCENTER, FRAME_TEXT_STYLE_DEFAULT, 0,
                 LABEL_COLOR, nullptr, nullptr, FRAME_LAYER_TEXT);
}

} // namespace

// Noting and painting come on top of the base behaviour: each message, handled here or not, still
// goes to the base procedure, whose result is returned.
int ActStandinPanelProc(const FrameMsgHdr &hdr, void *msg, void *out, const char *name) {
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
            // The id is written in hex without a prefix, so message 70 is noted as "46".
            std::snprintf(id, sizeof(id), "%x", hdr.msgId);
            Note(name, id);
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int ActCreateProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "ActCreate");
}

int ActEditProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "ActEdit");
}

int ActDlgAuthProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "ActDlgAuth");
}

int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "ActDlgConciseSkillTextOffer");
}

int ActFrLoginProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return ActStandinPanelProc(hdr, msg, out, "ActFrLogin");
}
