// The selection highlight (see gmctlselection.h).
#include "vx/ui/game/skill/gmctlselection.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framemouse.h"
#include "vx/ui/uiart.h"

namespace {

// The record's state bits.
constexpr u32 STATE_HOVERED = 0x1;
constexpr u32 STATE_SELECTED = 0x2;
// The content layer the art is drawn on.
constexpr u32 PAINT_LAYER = 0;

// One record per highlight frame, allocated at creation and kept in the frame's parameter slot
// until the destroy message.
struct Selection {
    FrameId frameId;
    u32 state;
};

// Null before creation and after destruction, which is why the handlers below test the result.
Selection *Get(const FrameMsgHdr &hdr) {
    return hdr.param ? (Selection *)*hdr.param : nullptr;
}

// Sets or clears one state bit; a change repaints the frame, a repeated
// value does nothing.
void SetBit(Selection *selection, u32 bit, bool on) {
    const u32 state = on ? selection->state | bit : selection->state & ~bit;
    if (state == selection->state)
        return;
    // The new state is stored before the content is cleared, so the repaint draws the new look.
    selection->state = state;
    FrameClearContent(selection->frameId);
}

void Create(const FrameMsgHdr &hdr) {
    // The slot must be empty, or an earlier record would be lost.
    if (*hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    Selection *selection = new Selection{hdr.frameId, 0};
    *hdr.param = (unsigned_ptr)selection;
    FrameSetMouseFlags(hdr.frameId, 0, ~0u);
}

} // namespace

int GmCtlSelectionProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    Selection *selection = Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        Create(hdr);
        break;
    case FRAME_MSG_DESTROY:
        // Zeroing the slot after the delete keeps later messages, including the base call below,
        // from finding a freed record.
        delete selection;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        // Paints only when the request includes this layer's bit, 1 for layer 0.
        if (selection && (paint.layers & (1u << PAINT_LAYER)))
            UiArtPaintHighlight(hdr.frameId, paint.frameRect, PAINT_LAYER, (selection->state & STATE_SELECTED) != 0,
                                (selection->state & STATE_HOVERED) != 0, 0);
        break;
    }
    case GM_CTL_SELECTION_MSG_HOVER:
        // The pointer is a plain flag here and is not dereferenced.
        if (selection)
            SetBit(selection, STATE_HOVERED, msg != nullptr);
        break;
    case GM_CTL_SELECTION_MSG_SELECTED:
        if (selection)
            SetBit(selection, STATE_SELECTED, msg != nullptr);
        break;
    case GM_CTL_SELECTION_MSG_GET_SELECTED:
        if (out)
            *(u32 *)out = selection && (selection->state & STATE_SELECTED) ? 1 : 0;
        break;
    default:
        break;
    }
    // Handled messages reach the base procedure too.
    return FrameCallBaseProc(hdr, msg, out);
}

bool GmCtlSelectionIsSelected(FrameId frameId) {
    // Message numbers are reused between classes: 72 asks a named list item for its name, so the
    // class is checked before sending.
    if (!FrameHasClass(frameId, GmCtlSelectionProc))
        AssertFail("FrameHasClass(frameId, GmCtlSelectionProc)", __FILE__, __LINE__);
    u32 selected = 0;
    FrameSendMessage(frameId, GM_CTL_SELECTION_MSG_GET_SELECTED, nullptr, &selected);
    return selected != 0;
}
