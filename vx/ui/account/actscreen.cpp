// What the account screens share (see actscreen.h).
#include "vx/ui/account/actscreen.h"

#include "base/rtl/handle.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/framefont.h"
#include "engine/text/text.h"
#include "vx/ui/account/actpageart.h"
#include "vx/ui/uiart.h"

namespace {
namespace actscreen {

// Keeps the children of an account screen in step with the current page of its UiInterfaceState.
// ActScreenRefresh walks the row table, hides the rows the page does not use, makes missing ones
// through CreateRow, then sets title and form. A row's index doubles as its child's control code,
// so the enable and disable passes find the same children without a list of their own. The forward
// link counts as present when the next state is not UI_STATE_NONE.
bool HasForward(const UiInterfaceState &state) {
    return state.GetNextState() != UI_STATE_NONE;
}

FrameId CreateRow(FrameId screen, const ActScreenRow &row, i32 code) {
    void *param = row.textId ? (void *)TextEncodeId(row.textId) : nullptr;
    const FrameId child = FrameCreate(screen, row.styles, code, row.proc, param, row.name);
    if (!child)
        return 0;
    if (row.flags & ACT_ROW_PANEL_ART)
        FrameSubclass(child, UiArtPanelProc, 0);
    if (row.pageArt)
        FrameSubclass(child, PagePanelArtProc, row.pageArt);
    if (row.textStyle)
        FrameSetTextStyle(child, row.textStyle);
    FrameSetLayer(child, row.layer);
    return child;
}

} // namespace actscreen
} // namespace

void ActScreenRefresh(FrameId screen, const ActScreenRow *rows, u32 count, const UiInterfaceState &state,
                      const ActScreenPage &page, i32 topBarCode) {
    const u32 current = state.GetState();
    if (!state.ValidateState(current))
        AssertFail("m_state.ValidateState(state)", __FILE__, __LINE__);
    const bool forward = actscreen::HasForward(state);
    const bool back = state.GetPrevState() != UI_STATE_NONE;
    for (u32 code = 0; code < count; ++code) {
        const ActScreenRow &row = rows[code];
        if (!row.proc)
            continue;
        FrameId child = FrameGetChild(screen, (i32)code);
        // The range test comes first because shifting a 32-bit mask by 32 or more is undefined; a
        // page numbered 32 or higher therefore shows no row, even one with ACT_SCREEN_ALL_STATES.
        // With states 0x5 the row is shown on pages 0 and 2 and hidden on page 1.
        const bool shown = (current < 32 && (row.states >> current) & 1) && (!(row.flags & ACT_ROW_NEEDS_BACK) || back);
        if (!shown) {
            if (child)
                FrameShow(child, 0);
            continue;
        }
        // A child is made on the first page that shows it and only hidden later, so coming back to
        // a page reuses the same frame.
        if (!child)
            child = actscreen::CreateRow(screen, row, (i32)code);
        if (!child)
            continue;
        FrameShow(child, 1);
        if (row.flags & ACT_ROW_FOCUS) {
            // Focus that is already somewhere inside the child stays there, so a repeated refresh
            // does not pull it out of a nested control.
            const FrameId focus = FrameGetFocus();
            if (!focus || !FrameIsDescendant(child, focus))
                FrameSetFocus(child);
        }
        if (row.flags & ACT_ROW_NEEDS_FORWARD)
            FrameEnable(child, forward ? 1 : 0);
    }
    if (const FrameId title = FrameGetChild(screen, topBarCode))
        if (page.titleId)
            CtlTextSetCodedText(title, TextEncodeId(page.titleId));
    if (page.form)
        FrameSetForm(screen, page.form);
}

void ActScreenEnableRows(FrameId screen, const ActScreenRow *rows, u32 count, const UiInterfaceState &state) {
    const bool forward = actscreen::HasForward(state);
    for (u32 code = 0; code < count; ++code)
        if (const FrameId child = FrameGetChild(screen, (i32)code))
            FrameEnable(child, !(rows[code].flags & ACT_ROW_NEEDS_FORWARD) || forward ? 1 : 0);
}

void ActScreenDisableRows(FrameId screen, u32 count) {
    for (u32 code = 0; code < count; ++code)
        if (const FrameId child = FrameGetChild(screen, (i32)code))
            FrameEnable(child, 0);
}

void ActScreenStepForward(UiInterfaceState *state) {
    // GoNext changes the current state, so the page being left has to be read before it.
    const u32 from = state->GetState();
    const u32 to = state->GoNext();
    state->SetPrevStateOf(to, from);
}

void ActScreenSetArtImage(FrameId image, u32 fileId, float w, float h) {
    HGrMaterial material = CtlTextMlFileIdMaterial(fileId);
    if (!material)
        return;
    CtlImgSetImage(image, material, {1, 1}, {0, 0}, {w, h});
    HandleRelease(material);
}
