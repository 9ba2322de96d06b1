// The drop menu: opening fills the list through the parent, choosing an
// entry reports its value, a click on the button while the list is open
// only closes it, disabling destroys the list, and disabled entries stay
// grey.
#include "vx/ui/controls/uidropmenu.h"

#include <vector>

#include "engine/controls/ctltext.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/controls/uictlbtn.h"

namespace ui_skin {
namespace {

std::vector<std::pair<u32, u32>> g_heard; // notify id, first parameter
UiDropMenuEntry g_entries[2] = {{11, nullptr, nullptr, nullptr, nullptr}, {22, nullptr, nullptr, nullptr, nullptr}};

// The menu's owner: fills the list when asked, the second entry disabled.
int OwnerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        g_heard.push_back({n.notifyId, (u32)n.param1});
        if (n.notifyId == UIDROPMENU_NOTIFY_FILL) {
            FrameSendMessage(n.childId, UIDROPMENU_MSG_ADD, &g_entries[0], nullptr);
            FrameSendMessage(n.childId, UIDROPMENU_MSG_ADD_SEPARATOR, nullptr, nullptr);
            FrameSendMessage(n.childId, UIDROPMENU_MSG_ADD_DISABLED, &g_entries[1], nullptr);
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// An owner's button: remembers the looks the menu button asks it to draw.
u32 g_bodyKind = 0, g_valueKind = 0, g_value = 0;
int OwnedButtonProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = UiDropMenuBtnProc;
        return 0;
    }
    if (hdr.msgId == FRAME_MSG_PREPAINT) {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        if (p.element == UIDROPMENUBTN_KIND_OPEN || p.element == UIDROPMENUBTN_KIND_CLOSED)
            g_bodyKind = p.element;
        if (p.element == UIDROPMENUBTN_KIND_VALUE_OPEN || p.element == UIDROPMENUBTN_KIND_VALUE_CLOSED) {
            g_valueKind = p.element;
            g_value = p.value;
        }
        if (p.element)
            return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class UiDropMenu : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        g_heard.clear();
        m_owner = Create(0, 0, OwnerProc, nullptr, {0, 0, (float)W, (float)H});
        g_bodyKind = g_valueKind = g_value = 0;
        m_create = {OwnedButtonProc, (void *)(unsigned_ptr)5};
        m_menu = Create(m_owner, 0, UiDropMenuListProc, &m_create, {100, 200, 24, 24});
        Settle();
        FrameSendMessage(m_menu, UIDROPMENU_MSG_GET_BUTTON, nullptr, &m_button);
    }
    void ClickButton() {
        const MathRect r = CtlFrameRect(m_button);
        const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        Mouse(EVENT_MOUSE_MOVE, 0, x, y, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, x, y, 1);
        Mouse(EVENT_MOUSE_UP, 0, x, y, 0);
    }
    // Whether the button shows itself open, after a drawn frame.
    bool ButtonOpen() {
        Settle();
        return g_bodyKind == UIDROPMENUBTN_KIND_OPEN && g_valueKind == UIDROPMENUBTN_KIND_VALUE_OPEN;
    }
    FrameId List() const { return FrameGetChild(m_menu, UIDROPMENU_CHILD_LIST); }

    FrameId m_owner = 0, m_menu = 0, m_button = 0;
    UiDropMenuCreate m_create = {};
};

TEST_F(UiDropMenu, OpensFillsAndReportsTheChosenValue) {
    ASSERT_NE(m_button, 0u);
    EXPECT_FALSE(ButtonOpen());
    EXPECT_EQ(g_value, 5u) << "the create value";
    ClickButton();
    Settle();
    ASSERT_NE(List(), 0u) << "opened";
    EXPECT_TRUE(ButtonOpen());
    ASSERT_FALSE(g_heard.empty());
    EXPECT_EQ(g_heard.back().first, (u32)UIDROPMENU_NOTIFY_FILL);
    // The first entry chosen: its value to the owner, the list gone.
    const FrameId entry = FrameGetChild(List(), 2);
    ASSERT_NE(entry, 0u);
    FrameMsgMouse up = {0, 0, 1, 1, 1, 0, 0};
    IFrameSendMessage(IFrameFromId(entry), FRAME_MSG_MOUSE_UP, &up, nullptr);
    Settle();
    EXPECT_EQ(List(), 0u);
    EXPECT_EQ(g_heard.back(), (std::pair<u32, u32>{UIDROPMENU_NOTIFY_CHOSEN, 11}));
    EXPECT_FALSE(ButtonOpen());
}

TEST_F(UiDropMenu, ClickOnTheButtonWhileOpenOnlyCloses) {
    ClickButton();
    Settle();
    ASSERT_NE(List(), 0u);
    ClickButton();
    EXPECT_EQ(List(), 0u) << "closed in the same frame, not reopened";
    Settle();
    EXPECT_EQ(List(), 0u);
    EXPECT_FALSE(ButtonOpen());
    ClickButton();
    Settle();
    EXPECT_NE(List(), 0u) << "a later click opens it again";
}

TEST_F(UiDropMenu, DisabledEntryAndDisabledMenu) {
    ClickButton();
    Settle();
    ASSERT_NE(List(), 0u);
    // Codes: 2 the first entry, 3 the separator, 4 the disabled entry.
    const FrameId disabled = FrameGetChild(List(), 4);
    ASSERT_NE(disabled, 0u);
    u32 color = 0;
    FrameSendMessage(FrameGetChild(disabled, 1), CTLTEXT_MSG_GET_COLOR, nullptr, &color);
    EXPECT_EQ(color, UICTL_COLOR_DISABLED);
    EXPECT_EQ(UiDropMenuEntryColor(false, true), UICTL_COLOR_DISABLED) << "never highlighted";
    EXPECT_EQ(UiDropMenuEntryColor(true, true), UICTL_COLOR_SELECTED);
    EXPECT_EQ(UiDropMenuEntryColor(true, false), UICTL_COLOR_TEXT);
    FrameEnable(m_menu, 0);
    EXPECT_EQ(List(), 0u) << "disabling destroys the open list";
    EXPECT_FALSE(FrameIsEnabled(m_button));
}

} // namespace
} // namespace ui_skin
