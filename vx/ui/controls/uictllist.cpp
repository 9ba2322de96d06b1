/*
 * Gives the engine's list and its selectable text row the game's look. Both procs name the engine
 * control as their base when asked, answer the drawing messages they restyle themselves, and hand
 * the rest down with FrameCallBaseProc. Text arrives already laid out in a FrameTextMsg, and one
 * helper adds colour, alignment and font flags before drawing it. The list reads a text's state
 * from the message id, while the row has to query its own frame for it.
 */
#include "vx/ui/controls/uictllist.h"

#include "engine/controls/ctllist.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frame.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/uiart.h"

namespace {

// Font flags added to plain and emphasised (bold) texts, and the alignment
// added to a row's text (centred vertically).
constexpr u32 FONT_PLAIN = 0x10;
constexpr u32 FONT_EMPHASIS = 0x11;
constexpr u32 ALIGN_ROW = 0x4;
constexpr u32 ROW_HIGHLIGHT_LAYER = 5;

void DrawText(FrameId f, const FrameTextMsg &t, u32 color, u32 alignAdd, u32 fontAdd) {
    FrameAddText(f, t.text, t.count, t.rect, t.alignFlags | alignAdd, FRAME_TEXT_STYLE_DEFAULT, t.fontFlags | fontAdd,
                 color, t.params, t.models, FRAME_LAYER_TEXT);
}

// The value starts at 0, so a query that nobody answers reads as "no".
u32 Query(FrameId f, u32 msgId) {
    u32 value = 0;
    FrameSendMessage(f, msgId, nullptr, &value);
    return value;
}

} // namespace

// Disabled wins over selected: (false, true) gives UICTL_COLOR_DISABLED.
u32 UiCtlListTextColor(bool enabled, bool selected) {
    return !enabled ? UICTL_COLOR_DISABLED : selected ? UICTL_COLOR_SELECTED : UICTL_COLOR_TEXT;
}

int UiCtlListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlListProc;
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        if (p.element != CTL_LIST_PREPAINT_SELECTION)
            break;
        // The highlight reaches past the selection, furthest on the right: {10, 20, 100, 40} is
        // painted as {7, 19, 105, 41}. Other elements are left to the engine's list.
        const float rect[4] = {p.rect[0] - 3, p.rect[1] - 1, p.rect[2] + 5, p.rect[3] + 1};
        UiArtPaintHighlight(f, rect, CTL_LIST_LAYER_SELECTION, 1, 0, 0);
        return 0;
    }
    case CTL_LIST_MSG_QUERY_METRICS:
        ASSERT(out);
        *(CtlListMetrics *)out = CtlListMetrics{UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
        return 0;
    case CTL_LIST_MSG_TEXT:
    case CTL_LIST_MSG_TEXT_DISABLED:
    case CTL_LIST_MSG_TEXT_SELECTED: {
        const u32 color = hdr.msgId == CTL_LIST_MSG_TEXT            ? UICTL_COLOR_TEXT
                          : hdr.msgId == CTL_LIST_MSG_TEXT_DISABLED ? UICTL_COLOR_DISABLED
                                                                    : UICTL_COLOR_SELECTED;
        DrawText(f, *(const FrameTextMsg *)msg, color, 0, FONT_PLAIN);
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlTextRowProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlTextSelectableProc;
        return 0;
    case FRAME_MSG_QUERY_MARGINS:
        ASSERT(out);
        *(MathRect *)out = MathRect{1, 0, 1, 2};
        return 1;
    case CTL_TEXTSEL_MSG_TEXT:
    case CTL_TEXTSEL_MSG_NUMBER_TEXT: {
        // Both text messages come without a state, so it is asked for at each draw; the number
        // differs from the text only in its bold font.
        const u32 color = UiCtlListTextColor(FrameIsEnabledInTree(f), Query(f, CTL_TEXTSEL_MSG_GET_SELECTED) != 0);
        DrawText(f, *(const FrameTextMsg *)msg, color, ALIGN_ROW,
                 hdr.msgId == CTL_TEXTSEL_MSG_TEXT ? FONT_PLAIN : FONT_EMPHASIS);
        return 0;
    }
    case CTL_TEXTSEL_MSG_BACKGROUND: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        // The message counts as handled even when this layer is not asked for, so the engine's own
        // background never shows.
        if (p.layers & (1u << ROW_HIGHLIGHT_LAYER)) {
            const u32 selected = Query(f, CTL_TEXTSEL_MSG_GET_SELECTED) != 0;
            // Hovering lights up a row only if it can be selected; a selected row is lit either
            // way.
            const u32 highlighted = Query(f, CTL_TEXTSEL_MSG_GET_SELECTABLE) != 0 && FrameIsMouseOver(f);
            UiArtPaintHighlight(f, p.frameRect, ROW_HIGHLIGHT_LAYER, selected, highlighted, 0);
        }
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
