// The hint panel and the group header.
#include "vx/ui/controls/uictlhint.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framenc.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 HINT_ART_MODE = 7;
constexpr ImgDims HINT_ART_DIMS = {32, 32};
constexpr ImgDims HINT_CLOSE_ART_DIMS = {32, 16}, HINT_CLOSE_DIMS = {16, 16};
constexpr float HINT_CLOSE_SIZE = 16.0f, HINT_CLOSE_RIGHT = 2.0f, HINT_CLOSE_TOP = 10.0f;
// As a layer number this matches bit 1 << 2 = 0x4 in the paint mask, and it is the layer that a
// hover change clears.
constexpr u32 HINT_CLOSE_LAYER = 2;
constexpr u32 HINT_CLOSE_LISTS = 3;

HFrameImageList s_closeStandardImgList;
HFrameImageList s_closeWarningImgList;
HFrameImageList s_closeThirdImgList;

// The close square of a frame w x h, in frame units (y up).
MathRect HintCloseRect(float w, float h) {
    // Used for both painting and hit testing, so the picture and the clickable area agree. A frame
    // of 200 x 100 gives {182, 74, 198, 90}.
    return {w - HINT_CLOSE_RIGHT - HINT_CLOSE_SIZE, h - HINT_CLOSE_TOP - HINT_CLOSE_SIZE, w - HINT_CLOSE_RIGHT, h - HINT_CLOSE_TOP};
}

// Cuts the 32 x 16 sheet into two 16 x 16 images: 0 for the idle close square and 1 for the
// highlighted one.
HFrameImageList MakeCloseList(u32 fileId) {
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, HINT_ART_MODE, 0, HINT_CLOSE_DIMS, HINT_CLOSE_ART_DIMS,
                                       UiArtName(fileId), 2);
}

HFrameImageList CloseList(u32 index) {
    // Built on each call because the handles change when the class registers and unregisters. The
    // index comes from UiCtlHintArtOf and must be below HINT_CLOSE_LISTS.
    const HFrameImageList lists[HINT_CLOSE_LISTS] = {s_closeStandardImgList, s_closeWarningImgList, s_closeThirdImgList};
    return lists[index];
}

// Group header colours and text.
constexpr u32 HINT_NAME_COLOR = 0xFFFFEAB8;
constexpr u32 HINT_NAME_HOVER_COLOR = 0xFFFFF5DF;
constexpr u32 NAME_FONT_FLAGS = 16;
constexpr u32 NAME_TEXT_STYLE = 8;
constexpr u32 HINT_NAME_STYLES = 0xA0000;

// Keeps no open state of its own; the toggle button holds it. A press on the name is turned into a
// click on the toggle, and the toggle's notification then goes to the parent, so both ways of
// opening a group end in the same message.
class UiCtlGroupHeader : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        const FrameId f = m_frameId;
        const FrameId toggle = FrameCreate(f, 0, UICTLGROUP_CHILD_TOGGLE, UiCtlBtnExpandProc, nullptr, u"CheckOpen");
        const FrameId name = FrameCreate(f, HINT_NAME_STYLES, UICTLGROUP_CHILD_NAME, CtlTextBtnProc, createParam, u"TxtName");
        FrameSendMessage(name, CTL_TEXTBTN_MSG_SET_COLOR, (void *)(unsigned_ptr)HINT_NAME_COLOR, nullptr);
        FrameSendMessage(name, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, (void *)(unsigned_ptr)HINT_NAME_HOVER_COLOR, nullptr);
        CtlTextBtnSetFontFlags(name, NAME_FONT_FLAGS);
        FrameSetTextStyle(name, NAME_TEXT_STYLE);
        const u32 styles = FrameTestStyles(f, UICTLGROUP_STYLE_FIXED | UICTLGROUP_STYLE_NO_MOUSE);
        // Takes the mouse from the name alone; the toggle can still be clicked.
        if (styles & UICTLGROUP_STYLE_NO_MOUSE)
            FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
        // With the toggle hidden and the name disabled, the user has neither way left to open or
        // close the group. UICTLGROUP_MSG_SET_OPEN is still handled.
        if (styles & UICTLGROUP_STYLE_FIXED) {
            FrameShow(toggle, 0);
            FrameEnable(name, 0);
        }
        FrameSetForm(f, u"UiCtlGroupHeader");
    }
    void OnNotify(const FrameMsgNotify *n) override {
        if (n->childCode == UICTLGROUP_CHILD_TOGGLE) {
            // The two button notifications become one, with 1 for open and 0 for closed.
            if (n->notifyId == CTLBTN_NOTIFY_CHECKED || n->notifyId == CTLBTN_NOTIFY_UNCHECKED)
                FrameNotifyParent(m_frameId, UICTLGROUP_NOTIFY_OPEN, n->notifyId == CTLBTN_NOTIFY_CHECKED ? 1 : 0, 0);
        } else if (n->childCode == UICTLGROUP_CHILD_NAME) {
            if (n->notifyId == FRAME_NOTIFY_MOUSE_DOWN) {
                // The first parameter carries a pointer to the mouse message and may be null.
                // Buttons other than 0 are ignored.
                const FrameMsgMouse *mouse = (const FrameMsgMouse *)n->param1;
                if (mouse && mouse->button == 0)
                    FrameSendMessage(Toggle(), CTLBTN_MSG_CLICK, nullptr, nullptr);
            } else if (n->notifyId == CTL_TEXTBTN_NOTIFY_TEXT_READY) {
                FrameNotifyParent(m_frameId, UICTLGROUP_NOTIFY_NAME_READY, n->param1, 0);
            }
        }
    }

    // Relies on the header's messages being numbered without gaps from UICTLGROUP_MSG_IS_OPEN to
    // UICTLGROUP_MSG_SET_NAME. A new one outside this range would not be claimed.
    static bool OwnsMessage(u32 msgId) {
        return msgId >= UICTLGROUP_MSG_IS_OPEN && msgId <= UICTLGROUP_MSG_SET_NAME;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case UICTLGROUP_MSG_IS_OPEN:
            if (!out)
                AssertFail("isOpen", __FILE__, __LINE__);
            *(u32 *)out = CtlQueryValue72(Toggle());
            break;
        case UICTLGROUP_MSG_GET_NAME: {
            CArray<char16_t> *decoded = (CArray<char16_t> *)out;
            if (!decoded)
                AssertFail("decodedName", __FILE__, __LINE__);
            const FrameId name = Name();
            u32 length = 0;
            FrameSendMessage(name, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, nullptr, &length);
            // Leaves room for the closing zero: a name of 5 characters gives an array of 6. An
            // empty name gives a single zero, written below, and the text is not fetched at all.
            ArraySetCount(*decoded, length + 1);
            (*decoded)[0] = 0;
            if (length)
                CtlTextBtnGetText(name, decoded->m_data, length + 1);
            break;
        }
        case UICTLGROUP_MSG_SET_OPEN:
            // Any non-zero value becomes 1, carried in the message pointer itself.
            FrameSendMessage(Toggle(), CTLBTN_MSG_SET_CHECKED, (void *)(unsigned_ptr)(FrameMsgValue(msg) ? 1 : 0),
                             nullptr);
            break;
        case UICTLGROUP_MSG_SET_NAME:
            if (!msg)
                AssertFail("codedName", __FILE__, __LINE__);
            CtlTextBtnSetCodedText(Name(), (const char16_t *)msg);
            break;
        }
        return 0;
    }

    FrameId Toggle() const { return FrameGetChild(m_frameId, UICTLGROUP_CHILD_TOGGLE); }
    FrameId Name() const { return FrameGetChild(m_frameId, UICTLGROUP_CHILD_NAME); }
};

} // namespace

// Picks the frame art, the close art and the index for CloseList. The warning flag is tested
// first, so it wins when both flags are set. The third look shares the warning's close art but has
// a list of its own.
UiCtlHintArt UiCtlHintArtOf(u32 classFlags) {
    if (classFlags & UICTLHINT_CLASS_WARNING)
        return {151819, 151820, 1};
    if (classFlags & UICTLHINT_CLASS_THIRD)
        return {344369, 151820, 2};
    return {151817, 151818, 0};
}

int UiCtlHintProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    const bool hasClose = hdr.classFlags & UICTLHINT_CLASS_CLOSE;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        // A list still alive here would be overwritten and its handle lost.
        if (s_closeStandardImgList)
            AssertFail("!s_closeStandardImgList", __FILE__, __LINE__);
        if (s_closeWarningImgList)
            AssertFail("!s_closeWarningImgList", __FILE__, __LINE__);
        // These numbers repeat the close art in UiCtlHintArtOf and have to be changed together
        // with it.
        s_closeStandardImgList = MakeCloseList(151818);
        s_closeWarningImgList = MakeCloseList(151820);
        s_closeThirdImgList = MakeCloseList(151820);
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        for (HFrameImageList *list : {&s_closeStandardImgList, &s_closeWarningImgList, &s_closeThirdImgList}) {
            if (*list)
                HandleRelease(*list);
            *list = nullptr;
        }
        return 0;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &p = *(const FrameMsgPaint *)msg;
        const UiCtlHintArt art = UiCtlHintArtOf(hdr.classFlags);
        // The mask has one bit per layer to build: 0x2 for the frame on layer 1 and 0x4 for the
        // close square on layer 2. Each is added just when its bit is set, so one can be rebuilt
        // without the other.
        if (p.layers & 0x2)
            FrameAddArtFrame(f, p.frameRect, UiArtName(art.frameFile), HINT_ART_DIMS, HINT_ART_MODE, 0, 1, nullptr);
        if ((p.layers & 0x4) && hasClose) {
            u32 clicked = 0, tracked = 0;
            IFrameNonClientGetElements(IFrameFromId(f), &clicked, &tracked);
            // Pressed and hovered look the same: either one selects the highlighted image.
            const u32 image = (clicked == FRAME_NC_CLOSE || tracked == FRAME_NC_CLOSE) ? 1 : 0;
            const MathRect r = HintCloseRect(p.width, p.height);
            const float rect[4] = {r.x0, r.y0, r.x1, r.y1};
            FrameAddImage(f, rect, CloseList(art.closeList), image, HINT_CLOSE_LAYER, nullptr);
        }
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // With a close square the top margin is 26, its distance of 10 from the top plus its size
        // of 16, so the content starts right below it. Otherwise top and bottom are both 12.
        ASSERT(out);
        *(MathRect *)out = MathRect{10, 12, 10, hasClose ? 26.0f : 12.0f};
        return 1;
    case FRAME_MSG_HIT_TEST: {
        const FrameMsgHitTest &t = *(const FrameMsgHitTest *)msg;
        const MathRect r = HintCloseRect(t.size[0], t.size[1]);
        // The left and bottom edges belong to the square, the right and top ones do not. In a
        // frame 200 wide, x = 182 hits and x = 198 misses. A hit returns at once, so the base
        // cannot replace the result.
        if (hasClose && t.point[0] >= r.x0 && t.point[0] < r.x1 && t.point[1] >= r.y0 && t.point[1] < r.y1) {
            *t.result = FRAME_NC_CLOSE;
            return 0;
        }
        break;
    }
    case FRAME_MSG_NONCLIENT_HOVER:
        // Clears just the layer of the close square, so the frame art is not rebuilt whenever the
        // mouse crosses it. Changes to other non-client elements clear nothing.
        if (((const FrameMsgNonClientHover *)msg)->changed & (1u << FRAME_NC_CLOSE))
            FrameClearContentLayers(f, 1u << HINT_CLOSE_LAYER);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlGroupHeaderProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<UiCtlGroupHeader>(hdr, msg, out);
}
