// The bundle frame (see gmbundle.h).
#include "vx/ui/game/gmbundle.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/ui/controls/uictlbtn.h"

namespace gm_bundle {

// Mirrors the controlled character's carried item in a single button that is faded in or out as
// the item appears or goes. The starting state is read once on creation; after that two subscribed
// messages keep it current, both passing through the same setter. A click merely sends a request,
// and the button goes when the drop message comes back.
constexpr u32 BUTTON_TEXT = 762;
constexpr u32 BUTTON_STYLES = 0x20380;

// Zero-allocated in Create and freed on FRAME_MSG_DESTROY; the frame's param slot holds the
// pointer in between.
struct Bundle {
    FrameId frame;
    u32 carried; // the carried object's item id, 0 none
};

FrameId Button(const Bundle &bundle) {
    return FrameGetChild(bundle.frame, GM_BUNDLE_CHILD_BUTTON);
}

// Fades the button in when a bundle is taken up and out when the last one
// goes; a change from one bundle to another only stores the new one.
void SetCarried(Bundle *bundle, u32 item) {
    // Items 0 to 5 fade the button in, 5 to 7 touch nothing on screen, 7 to 0 fade it out, and 0
    // to 0 does nothing. Enabling and disabling take effect at once, while the opacity takes 0.15
    // seconds.
    const FrameId button = Button(*bundle);
    if (bundle->carried && !item) {
        FrameEnable(button, 0);
        FrameFade(button, 1.0f, 0.0f, GM_BUNDLE_FADE_SECONDS, 0);
    } else if (!bundle->carried && item) {
        FrameEnable(button, 1);
        FrameFade(button, 0.0f, 1.0f, GM_BUNDLE_FADE_SECONDS, 0);
    }
    // Stored last, since the tests above need the previous item.
    bundle->carried = item;
}

void Create(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    const FrameId frame = hdr.frameId;
    Bundle *bundle = (Bundle *)MEM_ALLOC(sizeof(Bundle), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)bundle;
    // Has to be set before SetCarried, which finds the button through it.
    bundle->frame = frame;
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFF);
    const FrameId button =
        FrameCreate(frame, BUTTON_STYLES, GM_BUNDLE_CHILD_BUTTON, UiCtlPanelButtonProc, (void *)(unsigned_ptr)BUTTON_TEXT,
                    u"BtnDrop");
    // The hidden state is set by hand because SetCarried acts on a change, and from nothing to
    // nothing is none; without this the button would start out visible.
    FrameEnable(button, 0);
    FrameSetOpacity(button, 0.0f);
    // Covers a bundle taken up before this frame existed: the stored item is still 0, so the
    // button fades in.
    SetCarried(bundle, CharCliAgentGetCarried(CharCliAgentGetControlled()));
    FrameSubscribe(frame, UI_MSG_CHAR_TAKE_CARRIED);
    FrameSubscribe(frame, UI_MSG_CHAR_DROP_CARRIED);
}

} // namespace gm_bundle

int GmBundleProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_bundle;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        Create(hdr);
        return 0;
    }
    // Without state, before creation or after destruction, the default procedure handles the
    // message.
    Bundle *bundle = hdr.param ? (Bundle *)*hdr.param : nullptr;
    if (!bundle)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        return 0; // no background of its own
    case FRAME_MSG_DESTROY:
        // Clearing the slot after the free keeps later messages away from the released state.
        MEM_FREE(bundle);
        *hdr.param = 0;
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        FrameSetRect(Button(*bundle), {0, 0}, {layout.clientWidth, layout.clientHeight});
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        MathVec2 size = {0, 0};
        FrameMeasure(&size, Button(*bundle), {measure.availWidth, measure.availHeight});
        // Takes the whole available width, or more if the button needs it: 200 available and a
        // button of 120 give 200, 100 available give 120.
        measure.size[0] = size.x > measure.availWidth ? size.x : measure.availWidth;
        measure.size[1] = size.y;
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        // The stored item is left alone here, so the button stays up if no drop message follows.
        if (notify.childCode == GM_BUNDLE_CHILD_BUTTON && notify.notifyId == UICTL_PANEL_BUTTON_NOTIFY_CLICKED)
            CharCliRequestDropCarried();
        break;
    }
    case UI_MSG_CHAR_TAKE_CARRIED: {
        // Two words: the agent, then the item it took.
        const u32 *payload = (const u32 *)msg;
        if (payload[0] == CharCliAgentGetControlled())
            SetCarried(bundle, payload[1]);
        return 1;
    }
    case UI_MSG_CHAR_DROP_CARRIED: {
        // The agent's id is the one word read here; the item becomes 0 whatever it was.
        const u32 *payload = (const u32 *)msg;
        if (payload[0] == CharCliAgentGetControlled())
            SetCarried(bundle, 0);
        return 1;
    }
    case GM_BUNDLE_MSG_GET_CARRIED:
        *(u32 *)out = bundle->carried;
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
