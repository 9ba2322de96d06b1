// The control base: the Tab focus walk, the default control and dialog
// procedures and the message wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlfocus.h"
#include "tests/support/ctl_fixture.h"

namespace {

std::vector<FrameId> g_offered;

int RecordVisitor(FrameId frameId, unsigned_ptr) {
    g_offered.push_back(frameId);
    return 0;
}

class CtlBase : public CtlFixture {
protected:
    FrameId Control(FrameId parent, i32 code, u32 styles = CTL_STYLE_FOCUSABLE) {
        return FrameCreate(parent, styles, code, CtlDefProc, nullptr, nullptr);
    }
    FrameId Dialog(FrameId parent = 0) { return FrameCreate(parent, 0, 50, CtlDefDlgProc, nullptr, nullptr); }
    void Key(FrameId frameId, u32 key, u32 modifiers) {
        FrameMsgKey msg = {key, 0, modifiers};
        IFrameSendMessage(IFrameFromId(frameId), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    void MouseDown(FrameId frameId, u32 button) {
        FrameMsgMouse msg = {button, 0, 0, 0, 1, 1u << button, 0};
        IFrameSendMessage(IFrameFromId(frameId), FRAME_MSG_MOUSE_DOWN, &msg, nullptr);
    }
    // The walk's offers from a start.
    std::vector<FrameId> Walk(FrameId start, u32 flags, FrameId *result = nullptr) {
        g_offered.clear();
        FrameId r = CtlFocusNext(start, flags, RecordVisitor, 0);
        if (result)
            *result = r;
        return g_offered;
    }
};

// A dialog with a container control, a plain (non-control) frame holding a
// control, and controls before and after:
//   d: a, box{b, c}, plain{e}, f
class CtlFocusTree : public CtlBase {
protected:
    void SetUp() override {
        CtlBase::SetUp();
        d = Dialog();
        a = Control(d, 1);
        box = Control(d, 2, 0);
        b = Control(box, 3);
        c = Control(box, 4);
        plain = CreateSized(d, &m_plainSize, 5);
        e = Control(plain, 6);
        f = Control(d, 7);
    }
public:
    SizedFrame m_plainSize{{10, 10}};
    FrameId d = 0, a = 0, box = 0, b = 0, c = 0, plain = 0, e = 0, f = 0;
};

TEST_F(CtlFocusTree, WalkOrder) {
    struct Case {
        const char *name;
        FrameId CtlFocusTree::*start;
        u32 flags;
        std::vector<FrameId CtlFocusTree::*> offered;
        FrameId CtlFocusTree::*result;
    } cases[] = {
        // Children before their container; a frame without the control
        // procedure is passed over but its children are not; the walk wraps
        // inside the dialog and stops on coming back to its start.
        {"forward", &CtlFocusTree::a, CTL_FOCUS_SKIP_SELF,
         {&CtlFocusTree::b, &CtlFocusTree::c, &CtlFocusTree::box, &CtlFocusTree::e, &CtlFocusTree::f},
         &CtlFocusTree::a},
        {"backward", &CtlFocusTree::a, CTL_FOCUS_SKIP_SELF | CTL_FOCUS_BACKWARD,
         {&CtlFocusTree::f, &CtlFocusTree::e, &CtlFocusTree::c, &CtlFocusTree::b, &CtlFocusTree::box},
         &CtlFocusTree::a},
        // Leaving a container goes on after it; coming back round, the
        // start is met inside the container before the container is offered.
        {"from inside a container", &CtlFocusTree::b, CTL_FOCUS_SKIP_SELF,
         {&CtlFocusTree::c, &CtlFocusTree::e, &CtlFocusTree::f, &CtlFocusTree::a}, &CtlFocusTree::b},
        {"the start's subtree first", &CtlFocusTree::box, 0,
         {&CtlFocusTree::b, &CtlFocusTree::c, &CtlFocusTree::box, &CtlFocusTree::e, &CtlFocusTree::f,
          &CtlFocusTree::a},
         &CtlFocusTree::box},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FrameId result = 0;
        std::vector<FrameId> offered = Walk(this->*k.start, k.flags, &result);
        std::vector<FrameId> expected;
        for (FrameId CtlFocusTree::*m : k.offered)
            expected.push_back(this->*m);
        EXPECT_EQ(offered, expected);
        EXPECT_EQ(result, this->*k.result);
    }
    EXPECT_EQ(CtlFocusNext(0, 0, RecordVisitor, 0), 0u);
}

TEST_F(CtlFocusTree, WalkStopsAtTheAcceptedFrame) {
    FrameSetFocus(a);
    EXPECT_EQ(CtlFocusNext(a, CTL_FOCUS_SKIP_SELF, CtlFocusTakeIfFocusable, 0), b);
    EXPECT_TRUE(FrameHasFocus(b));
    EXPECT_FALSE(FrameHasFocus(a));
    // The container itself is not focusable: Tab from c goes to e.
    EXPECT_EQ(CtlFocusNext(c, CTL_FOCUS_SKIP_SELF, CtlFocusTakeIfFocusable, 0), e);
}

TEST_F(CtlFocusTree, WalkSkipsDisabledAndHiddenControls) {
    struct Case {
        const char *name;
        FrameId CtlFocusTree::*changed;
        bool hide;
        FrameId CtlFocusTree::*next; // Tab from a
    } cases[] = {
        {"disabled control", &CtlFocusTree::b, false, &CtlFocusTree::c},
        {"hidden control", &CtlFocusTree::b, true, &CtlFocusTree::c},
        {"disabled container", &CtlFocusTree::box, false, &CtlFocusTree::e},
        {"hidden container", &CtlFocusTree::box, true, &CtlFocusTree::e},
        {"disabled plain parent", &CtlFocusTree::plain, false, &CtlFocusTree::b},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FrameId changed = this->*k.changed;
        if (k.hide)
            FrameShow(changed, 0);
        else
            FrameEnable(changed, 0);
        FrameSetFocus(a);
        if (k.changed == &CtlFocusTree::plain) {
            // e is skipped: Tab from f wraps to a, then b.
            FrameSetFocus(f);
            Key(f, CTL_KEY_TAB, 0);
            EXPECT_TRUE(FrameHasFocus(a));
        } else {
            Key(a, CTL_KEY_TAB, 0);
            EXPECT_TRUE(FrameHasFocus(this->*k.next));
        }
        FrameShow(changed, 1);
        FrameEnable(changed, 1);
    }
}

TEST_F(CtlFocusTree, TabKeys) {
    struct Case {
        const char *name;
        u32 key, modifiers;
        FrameId CtlFocusTree::*focus; // after the key on b
    } cases[] = {
        {"Tab", CTL_KEY_TAB, 0, &CtlFocusTree::c},
        {"Shift+Tab", CTL_KEY_TAB, FRAME_MODIFIER_SHIFT, &CtlFocusTree::a},
        {"Ctrl+Tab", CTL_KEY_TAB, FRAME_MODIFIER_CTRL, &CtlFocusTree::b},
        {"Alt+Tab", CTL_KEY_TAB, FRAME_MODIFIER_ALT, &CtlFocusTree::b},
        {"Ctrl+Shift+Tab", CTL_KEY_TAB, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT, &CtlFocusTree::b},
        {"another key", CTL_KEY_TAB + 1, 0, &CtlFocusTree::b},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FrameSetFocus(b);
        Key(b, k.key, k.modifiers);
        EXPECT_TRUE(FrameHasFocus(this->*k.focus));
    }
}

TEST_F(CtlBase, TabWithOneFocusableControlKeepsTheFocus) {
    FrameId d = Dialog();
    FrameId a = Control(d, 1);
    Control(d, 2, 0);
    FrameSetFocus(a);
    Key(a, CTL_KEY_TAB, 0);
    EXPECT_TRUE(FrameHasFocus(a));
    Key(a, CTL_KEY_TAB, FRAME_MODIFIER_SHIFT);
    EXPECT_TRUE(FrameHasFocus(a));
}

TEST_F(CtlBase, TabOutsideADialogDoesNothing) {
    SizedFrame size{{10, 10}};
    FrameId window = CreateSized(0, &size, 1);
    FrameId a = Control(window, 1), b = Control(window, 2);
    FrameSetFocus(a);
    Key(a, CTL_KEY_TAB, 0);
    EXPECT_TRUE(FrameHasFocus(a));
    EXPECT_FALSE(FrameHasFocus(b));
    // Without a dialog the walk runs out of frames instead of wrapping.
    std::vector<FrameId> offered = Walk(b, CTL_FOCUS_SKIP_SELF);
    EXPECT_TRUE(std::find(offered.begin(), offered.end(), a) == offered.end());
    EXPECT_EQ(CtlFocusNext(b, CTL_FOCUS_SKIP_SELF, RecordVisitor, 0), 0u);
}

TEST_F(CtlBase, MouseDownFocus) {
    FrameId d = Dialog();
    FrameId a = Control(d, 1), b = Control(d, 2), plainCtl = Control(d, 3, 0);
    // Only a left button on a focusable control takes the focus.
    MouseDown(b, 1);
    MouseDown(b, 2);
    EXPECT_FALSE(FrameHasFocus(b));
    MouseDown(plainCtl, 0);
    EXPECT_FALSE(FrameHasFocus(plainCtl));
    MouseDown(b, 0);
    EXPECT_TRUE(FrameHasFocus(b));
    // Any button down on a dialog without the focus inside it moves the
    // focus to its first focusable control.
    FrameSetFocus(0);
    FrameMsgMouse right = {1, 0, 0, 0, 1, 2, 0};
    IFrameSendMessage(IFrameFromId(d), FRAME_MSG_MOUSE_DOWN, &right, nullptr);
    EXPECT_TRUE(FrameHasFocus(a));
}

TEST_F(CtlBase, DialogPassesTheFocusOn) {
    FrameId d = Dialog();
    FrameId label = Control(d, 1, 0);
    FrameId a = Control(d, 2);
    (void)label;
    FrameSetFocus(d);
    EXPECT_TRUE(FrameHasFocus(a));
    EXPECT_FALSE(FrameHasFocus(d));
    // Activation moves the focus inside as well.
    FrameSetFocus(0);
    IFrameSendMessage(IFrameFromId(d), FRAME_MSG_ACTIVATE, (void *)(unsigned_ptr)1, nullptr);
    EXPECT_TRUE(FrameHasFocus(a));

    // With no focusable control the dialog keeps no focus at all.
    FrameId empty = Dialog();
    Control(empty, 1, 0);
    FrameSetFocus(empty);
    EXPECT_FALSE(FrameHasFocus(empty));
    FrameId bare = Dialog();
    FrameSetFocus(bare);
    EXPECT_FALSE(FrameHasFocus(bare));
}

TEST_F(CtlBase, DisablingADialogSparesPopups) {
    FrameId d = Dialog();
    FrameId a = Control(d, 1);
    FrameId box = Control(d, 2, 0);
    FrameId inner = Control(box, 3);
    FrameId popup = Control(d, 4, FRAME_STYLE_POPUP);
    FrameId popupChild = Control(popup, 5);
    FrameEnable(d, 0);
    for (FrameId f : {a, box, inner})
        EXPECT_FALSE(FrameIsEnabled(f)) << f;
    EXPECT_TRUE(FrameIsEnabled(popup));
    EXPECT_TRUE(FrameIsEnabled(popupChild));
    FrameEnable(d, 1);
    for (FrameId f : {a, box, inner})
        EXPECT_TRUE(FrameIsEnabled(f)) << f;
}

u32 g_prepaints = 0;

int CountPrepaints(const FrameMsgHdr &hdr, void *, void *) {
    if (hdr.msgId == FRAME_MSG_PREPAINT)
        ++g_prepaints;
    return 0;
}

TEST_F(CtlBase, NoDefaultBackground) {
    FrameId ctl = Control(0, 1);
    // Stand a counter in for the bottom class to see what reaches it.
    FrameSetClass(ctl, 0, CountPrepaints, 0);
    const float rect[4] = {0, 0, 10, 10};
    for (u32 element : {0u, 1u, 2u}) {
        g_prepaints = 0;
        FrameRequestPrepaint(ctl, element, 0, rect, 0, nullptr);
        EXPECT_EQ(g_prepaints, element == 0 ? 0u : 1u) << element;
    }
}

// A control that records its own messages, for the wrappers.
struct Sent {
    u32 msgId = 0;
    unsigned_ptr in = 0;
    bool hadOut = false;
};
Sent g_sent;

int RecordProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
    if (hdr.msgId >= CTL_MSG_FIRST) {
        g_sent = {hdr.msgId, (unsigned_ptr)msg, out != nullptr};
        if (out)
            *(u32 *)out = 0x1234 + hdr.msgId;
        return (int)hdr.msgId + 1000;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(CtlBase, WrappersSendTheirIds) {
    FrameId f = FrameCreate(0, 0, 1, RecordProc, nullptr, nullptr);
    EXPECT_TRUE(FrameHasClass(f, CtlDefProc));
    struct Case {
        const char *name;
        std::function<u32()> call;
        u32 msgId;
        unsigned_ptr in;
        bool out;
        u32 result;
    } cases[] = {
        {"CtlSendValue71", [&] { return (u32)CtlSendValue71(f, 5); }, 71, 5, false, 1071},
        {"CtlQueryValue71", [&] { return CtlQueryValue71(f); }, 71, 0, true, 0x1234 + 71},
        {"CtlSendMsg72", [&] { CtlSendMsg72(f); return 0u; }, 72, 0, false, 0},
        {"CtlSendMsg72Arg", [&] { return (u32)CtlSendMsg72Arg(f, 9); }, 72, 9, false, 1072},
        {"CtlQueryValue72", [&] { return CtlQueryValue72(f); }, 72, 0, true, 0x1234 + 72},
        {"CtlSendMsg73Arg", [&] { return (u32)CtlSendMsg73Arg(f, 3); }, 73, 3, false, 1073},
        {"CtlQueryValue73", [&] { return CtlQueryValue73(f); }, 73, 0, true, 0x1234 + 73},
        {"CtlSendMsg75", [&] { return (u32)CtlSendMsg75(f, 0x40); }, 75, 0x40, false, 1075},
        {"CtlSetText", [&] { return (u32)CtlSetText(f, u"x"); }, 76, 0, false, 1076},
        {"CtlSendParam78", [&] { return (u32)CtlSendParam78(f, 7); }, 78, 7, false, 1078},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        g_sent = {};
        EXPECT_EQ(k.call(), k.result);
        EXPECT_EQ(g_sent.msgId, k.msgId);
        if (k.msgId != 76) {
            EXPECT_EQ(g_sent.in, k.in);
        }
        EXPECT_EQ(g_sent.hadOut, k.out);
    }
    u32 value = 0;
    EXPECT_EQ(CtlQueryMsg70(f, &value), 1070);
    EXPECT_EQ(value, 0x1234u + 70);
}

} // namespace
