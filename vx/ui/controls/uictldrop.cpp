/*
 * Gives the engine's drop lists and tabbed pages the game's art, margins and text colours. The
 * drop list, its opened list and the page control each name a base procedure when asked, and the
 * messages they do not answer fall through to it. The control procedures also hand out their part
 * procedures: the drop list names the one for its opened list, and the page control those for its
 * tabs and bodies. No state is kept here; looks are worked out from the frame at each message.
 */
#include "vx/ui/controls/uictldrop.h"

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctldrop.h"
#include "engine/controls/ctltab.h"
#include "engine/frame/frame.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictllist.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 DROP_ART_MODE = 7;
constexpr u32 DROP_HOVER_MODE = 14, DROP_HOVER_ARGS = 0x100000;
constexpr u32 FILE_HOVER = 134700;
constexpr ImgDims BOX_DIMS = {128, 32}, SMALL_DIMS = {32, 32};
constexpr u32 FILE_LIST = 134714;
constexpr u32 FILE_TAB_SELECTED = 134721, FILE_TAB = 134722, FILE_PAGE = 134720;
// Added to the item text's alignment (centred vertically) and font flags.
constexpr u32 ALIGN_ADD = 0x4, ITEM_FONT_ADD = 0x10, DROP_TEXT_FLAG_ADD = 0x40;

// Margins are in the order left, bottom, right, top. The callers return 1 afterwards, so the base
// procedure does not answer again.
void DropAnswer(void *out, const MathRect &r) {
    ASSERT(out);
    *(MathRect *)out = r;
}

} // namespace

// Open is tested first, so an open box has the same art whether enabled or not.
u32 UiCtlDropListBoxArt(bool enabled, bool open) {
    if (open)
        return 134715;
    return enabled ? 134713 : 300838;
}

int UiCtlDropListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDropListProc;
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        // Element 0 is the background drawn here; other elements are left to the engine's drop
        // list.
        if (p.element != 0)
            break;
        const bool enabled = FrameIsEnabledInTree(f);
        float rect[4];
        UiArtFrameRect(f, rect);
        FrameAddArtFrame(f, rect, UiArtName(UiCtlDropListBoxArt(enabled, CtlDropListIsOpen(f))), BOX_DIMS, DROP_ART_MODE,
                         0, p.layer, p.model);
        // A disabled box gets no highlight even under the mouse. The highlight is 3 units inside
        // the box art and is added after it.
        if (enabled && FrameIsMouseOver(f)) {
            const float inner[4] = {rect[0] + 3, rect[1] + 3, rect[2] - 3, rect[3] - 3};
            FrameAddArt(f, inner, UiArtName(FILE_HOVER), SMALL_DIMS, ImgDims{0, 0}, SMALL_DIMS, DROP_HOVER_MODE,
                        DROP_HOVER_ARGS, p.layer, nullptr);
        }
        return 0;
    }
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_HOVER:
        // Box art, highlight and text colour depend on these states, so the content is dropped to
        // be built again. The message still goes on to the base.
        FrameClearContent(f);
        break;
    case FRAME_MSG_QUERY_MARGINS:
        // The right margin is far wider than the left: a box 150 wide keeps 150 - 14 - 36 = 100
        // for its content.
        DropAnswer(out, MathRect{14, 9, 36, 11});
        return 1;
    case CTL_DROPLIST_MSG_QUERY_LIST:
        ASSERT(out);
        *(CtlDropListQueryList *)out = CtlDropListQueryList{UiCtlDropListListProc, 4, -4, 5, -5};
        return 0;
    case CTL_DROPLIST_MSG_DRAW_TEXT: {
        const FrameTextMsg &t = *(const FrameTextMsg *)msg;
        const u32 color = FrameIsEnabledInTree(f) ? UICTL_COLOR_WHITE : UICTL_COLOR_DISABLED;
        // Passes the engine's text, rectangle and parameters through, adding just the alignment
        // and font flags and the colour. Returning 0 without the base keeps the text from being
        // drawn twice.
        FrameAddText(f, t.text, t.count, t.rect, t.alignFlags | ALIGN_ADD, FRAME_TEXT_STYLE_DEFAULT,
                     t.fontFlags | ITEM_FONT_ADD, color, t.params, t.models, FRAME_LAYER_TEXT);
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Sits on UiCtlListProc rather than on an engine procedure, so the opened list behaves like the
// game's other lists except for its background and margins.
int UiCtlDropListListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlListProc;
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        if (p.element != 0)
            break;
        float rect[4];
        UiArtFrameRect(hdr.frameId, rect);
        FrameAddArtFrame(hdr.frameId, rect, UiArtName(FILE_LIST), SMALL_DIMS, DROP_ART_MODE, 0, p.layer, p.model);
        return 0;
    }
    case FRAME_MSG_QUERY_MARGINS:
        DropAnswer(out, MathRect{4, 4, 4, 2});
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlPageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlPageProc;
        return 0;
    case FRAME_MSG_QUERY_MARGINS:
        DropAnswer(out, MathRect{0, 0, 0, 0});
        return 1;
    case CTL_PAGE_MSG_QUERY_METRICS:
        ASSERT(out);
        *(CtlPageMetrics *)out = FrameMsgValue(msg) == 0
                                     ? CtlPageMetrics{UiCtlPageBodyProc, UiCtlPageTabProc, 8.0f, 0, -2.0f, 26.0f, 0}
                                     : CtlPageMetrics{nullptr, nullptr, 0, 0, 0, 0, 0};
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlPageTabProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT: {
        // Only its art: the button's own looks are swallowed.
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        // Unlike in the drop list, elements other than 0 also return 0 and never reach the base.
        if (p.element == 0) {
            float rect[4];
            UiArtFrameRect(f, rect);
            FrameAddArtFrame(f, rect, UiArtName(CtlQueryValue72(f) ? FILE_TAB_SELECTED : FILE_TAB), SMALL_DIMS,
                             DROP_ART_MODE, 0, p.layer, p.model);
        }
        return 0;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // Both sets add up to 16 vertically, so selecting a tab keeps its height, while the larger
        // bottom margin lifts the content by 2.
        DropAnswer(out, CtlQueryValue72(f) ? MathRect{16, 4, 16, 12} : MathRect{16, 2, 16, 14});
        return 1;
    case CTLBTN_MSG_DRAW_TEXT: {
        const FrameTextMsg &t = *(const FrameTextMsg *)msg;
        const u32 color = FrameIsEnabledInTree(f) ? UICTL_COLOR_WHITE : UICTL_COLOR_DISABLED;
        FrameAddText(f, t.text, t.count, t.rect, t.alignFlags, FRAME_TEXT_STYLE_DEFAULT, t.fontFlags | DROP_TEXT_FLAG_ADD,
                     color, t.params, t.models, FRAME_LAYER_TEXT);
        return 0;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The page art is drawn in the paint message on layer 0, and the message then goes on to the base.
// The background prepaint is answered with nothing drawn, as the base would otherwise add its own.
int UiCtlPageBodyProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        if (p.layers & 0x1)
            FrameAddArtFrame(hdr.frameId, p.frameRect, UiArtName(FILE_PAGE), SMALL_DIMS, DROP_ART_MODE, 0, 0, nullptr);
        break;
    }
    case FRAME_MSG_PREPAINT:
        if (((const FrameMsgPrepaint *)msg)->element == 0)
            return 0; // the art is the background
        break;
    case FRAME_MSG_QUERY_MARGINS:
        // The top margin is 4 larger than the other three.
        DropAnswer(out, MathRect{8, 8, 8, 12});
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
