// The name page of character creation (see charcreatename.h).
#include "vx/ui/game/charcreate/charcreatename.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/uinamecreator.h"

namespace {

// Shows a label over a name entry and keeps the creation context informed about the name typed
// there. OnCreate makes both children and stores the context pointer; from then on the page reacts
// to messages. A change reported by the entry leads to a validity query and then a context update,
// a layout message sizes and stacks the children, and a request for the name is handed on to the
// entry.
constexpr u32 NAME_LABEL_TEXT = 359;
constexpr u32 NAME_CHILD_STYLES = 768;
constexpr u32 NAME_LABEL_TEXT_STYLE = 7;

class CrNamePage : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        // The pointer is kept as it is, so the context must stay alive for as long as the entry
        // can still report changes.
        m_context = (CrContext *)param;
        if (const FrameId label = FrameCreate(m_frameId, NAME_CHILD_STYLES, CR_NAME_CHILD_LABEL, CtlTextProc,
                                              (void *)TextEncodeId(NAME_LABEL_TEXT), u"Label")) {
            FrameSetTextStyle(label, NAME_LABEL_TEXT_STYLE);
            CtlTextSetColor(label, &UICTL_COLOR_TEXT);
        }
        if (const FrameId entry = FrameCreate(m_frameId, NAME_CHILD_STYLES, CR_NAME_CHILD_ENTRY, UiNameCreatorProc,
                                              (void *)(unsigned_ptr)NAME_CREATOR_TYPE_CHARACTER, u"NameCreator"))
            FrameSetFocus(entry);
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        // The request and the answer buffer go to the entry untouched. With no entry nothing is
        // written, so the caller's buffer keeps what it held.
        case CR_NAME_MSG_GET_NAME:
            if (const FrameId entry = FrameGetChild(m_frameId, CR_NAME_CHILD_ENTRY))
                FrameSendMessage(entry, NAMECREATOR_MSG_GET_TEXT, msg, out);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
            if (notify.childCode == CR_NAME_CHILD_ENTRY && notify.notifyId == NAMECREATOR_NOTIFY_CHANGED)
                OnNameChanged(notify.childId);
            break;
        }
        case FRAME_MSG_LAYOUT:
            Layout();
            break;
        default:
            break;
        }
    }

private:
    void OnNameChanged(FrameId entry) {
        CrPlayClickSound();
        // Starting at 0 makes an entry that gives no answer count as an invalid name.
        u32 valid = 0;
        FrameSendMessage(entry, NAMECREATOR_MSG_IS_VALID, nullptr, &valid);
        CrContextSetNameValid(m_context, valid);
    }

    // The label over the entry, both as wide as the wider of the two.
    void Layout() {
        const FrameId label = FrameGetChild(m_frameId, CR_NAME_CHILD_LABEL);
        const FrameId entry = FrameGetChild(m_frameId, CR_NAME_CHILD_ENTRY);
        MathVec2 labelSize = {0, 0}, entrySize = {0, 0};
        if (label)
            FrameMeasureUnconstrained(&labelSize, label);
        if (entry)
            FrameMeasureUnconstrained(&entrySize, entry);
        // A missing child counts as 0 by 0, so the other one then sets the width. With a label 80
        // wide and an entry 200 by 24, both become 200 wide and the label starts at y = 24 + 4 =
        // 28.
        const float width = labelSize.x > entrySize.x ? labelSize.x : entrySize.x;
        // Frame rectangles grow upward: the entry at the bottom, the label
        // above it.
        if (entry)
            FrameSetRect(entry, {0, 0}, {width, entrySize.y});
        if (label)
            FrameSetRect(label, {0, entrySize.y + CR_NAME_GAP}, {width, labelSize.y});
    }

    CrContext *m_context = nullptr;
};

} // namespace

int CrNamePageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrNamePage>(hdr, msg, out);
}
