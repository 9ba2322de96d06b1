// The character delete dialog (see uichdelete.h).
#include "vx/ui/char/uichdelete.h"

#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictledit.h"
#include "vx/ui/char/uiconfirmname.h"

namespace {
namespace ch_delete {

constexpr u32 LABEL_STYLES = 0x300;
constexpr u32 EDIT_STYLES = 0x2C300;
constexpr u32 DELETE_STYLES = 0x24300;
constexpr u32 CANCEL_STYLES = 0x22300;

// Reads the name copy back from the frame's parameter slot. The result is null when there is no
// slot or when the copy has been freed, so callers must test it before use.
const char16_t *Name(const FrameMsgHdr &hdr) {
    return hdr.param ? (const char16_t *)*hdr.param : nullptr;
}

// Builds the dialog once per frame. The create parameter arrives with one more indirection than
// usual: msg points at the parameter, which points at the caller's name pointer, so a missing
// level is caught before anything is read through it.
void Create(const FrameMsgHdr &hdr, const void *msg) {
    const char16_t *const *address = msg ? *(const char16_t *const *const *)msg : nullptr;
    if (!address || !*address)
        AssertFail("characterName", __FILE__, __LINE__);
    ASSERT(hdr.param);
    // The slot must still be empty, since storing the copy over an earlier pointer would lose the
    // only reference to it. FRAME_MSG_DESTROY frees the copy made here.
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    const char16_t *name = *address;
    *hdr.param = (unsigned_ptr)StrDup(name);
    const FrameId f = hdr.frameId;
    FrameSetTextStyle(f, UI_CH_DELETE_TEXT_STYLE);
    FrameCreate(f, LABEL_STYLES, UI_CONFIRM_NAME_CHILD_LABEL, CtlTextProc,
                (void *)TextEncodeIdParams(UI_CH_DELETE_TEXT_PROMPT, TEXT_PARAM_STR1, name, 0), nullptr);
    const FrameId edit = FrameCreate(f, EDIT_STYLES, UI_CONFIRM_NAME_CHILD_EDIT, UiCtlEditProc, nullptr, nullptr);
    // Delete starts disabled because nothing has been typed yet. Later notifications go through
    // UiConfirmNameOnNotify together with the stored name.
    if (const FrameId remove = FrameCreate(f, DELETE_STYLES, UI_CONFIRM_NAME_CHILD_CONFIRM, UiCtlBtnProc,
                                           (void *)TextEncodeId(UI_CH_DELETE_TEXT_DELETE), nullptr))
        FrameEnable(remove, 0);
    FrameCreate(f, CANCEL_STYLES, UI_CONFIRM_NAME_CHILD_CANCEL, UiCtlBtnProc,
                (void *)TextEncodeId(UI_CH_DELETE_TEXT_CANCEL), nullptr);
    // Focus is set last, once all the children exist, so the player can type the name straight
    // away.
    if (edit)
        FrameSetFocus(edit);
}

} // namespace ch_delete
} // namespace

// Cases that break also run the base procedure afterwards, while cases that return have either
// called it themselves or must not reach it.
int UiChDeleteProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.baseProc = CtlDefDlgProc;
        return 0;
    }
    case FRAME_MSG_CREATE:
        ch_delete::Create(hdr, msg);
        break;
    case FRAME_MSG_DESTROY:
        // The slot is zeroed after the free, so Name yields null for a message that arrives later
        // in the teardown.
        if (hdr.param && *hdr.param) {
            MemFree((void *)*hdr.param);
            *hdr.param = 0;
        }
        break;
    case FRAME_MSG_NOTIFY:
        // The handler may destroy the dialog: nothing of it is touched after.
        if (const char16_t *name = ch_delete::Name(hdr))
            if (UiConfirmNameOnNotify(hdr.frameId, name, *(const FrameMsgNotify *)msg))
                return 0;
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        UiConfirmNameLayout(hdr.frameId, layout.clientWidth, layout.clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE: {
        // The base runs first and its size acts as a minimum for each axis: a base size of 200 by
        // 90 and a content size of 260 by 80 give 260 by 90. Returning its result here keeps the
        // base from being called a second time.
        const int result = FrameCallBaseProc(hdr, msg, out);
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        const MathVec2 size = UiConfirmNameMeasure(hdr.frameId, measure.availWidth);
        measure.size[0] = MathMax(measure.size[0], size.x);
        measure.size[1] = MathMax(measure.size[1], size.y);
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
