// The alert toolkit's keyboard and pointer rules on the question alert, and
// its modal loop driven through the headless window system.
#include <gtest/gtest.h>

#include "platform/control/platform_control.h"
#include "platform/control/window_control.h"
#include "base/services/url.h"
#include "platform/win32/user32.h"
#include "vx/download/dlalert.h"

namespace {

OsMsg Key(u32 type, u32 key) {
    OsMsg msg = {};
    msg.type = type;
    msg.value = key;
    return msg;
}

OsMsg Pointer(u32 type, i32 x, i32 y) {
    OsMsg msg = {};
    msg.type = type;
    msg.x = x;
    msg.y = y;
    msg.value = OS_BUTTON_LEFT;
    return msg;
}

class AlertTest : public testing::Test {
protected:
    void SetUp() override {
        WindowControlReset();
        UrlSetLanguage(0);
    }
    void TearDown() override {
        PlatformKeysReset();
        WindowControlReset();
    }
    // The id of the focused control and of the one with the default frame.
    static std::pair<u32, u32> Focus(const AlertWindow &w) {
        u32 focus = 99;
        u32 def = 99;
        for (u32 i = 0; i < w.m_controls.Count(); ++i) {
            if (w.m_controls[i]->m_flags & ALERT_CTL_FOCUS)
                focus = w.m_controls[i]->m_id;
            if (w.m_controls[i]->m_flags & ALERT_CTL_IS_DEFAULT)
                def = w.m_controls[i]->m_id;
        }
        return {focus, def};
    }
    // Shift as the window's thread sees it once the key message is handled.
    static void Shift(bool down) {
        WindowControlKey(VK_SHIFT, down);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
            OsWindowPumpMessages(false);
    }
    static void Press(AlertWindow &w, u32 key) {
        w.OnInput(Key(OS_MSG_KEY_DOWN, key));
        w.OnInput(Key(OS_MSG_KEY_UP, key));
    }
};

// Yes (2), No (3) and the link (1) are the tab stops, in that order; the
// default frame is on the focused button, or on Yes while the link has the
// focus. Tab wraps at both ends.
TEST_F(AlertTest, TabWalksTheStopsAndWrapsBothWays) {
    AlertYesNoWindow w("Text", "Question?", 2);
    EXPECT_EQ(Focus(w), std::make_pair(2u, 2u));
    struct Step {
        bool shift;
        u32 focus, def;
    } steps[] = {{false, 3, 3}, {false, 1, 2}, {false, 2, 2}, {true, 1, 2}, {true, 3, 3}, {true, 2, 2}};
    for (const Step &s : steps) {
        Shift(s.shift);
        Press(w, ALERT_KEY_TAB);
        EXPECT_EQ(Focus(w), std::make_pair(s.focus, s.def)) << s.shift;
    }
    Shift(false);
    Press(w, ALERT_KEY_RIGHT);
    EXPECT_EQ(Focus(w).first, 3u);
    Press(w, ALERT_KEY_LEFT);
    EXPECT_EQ(Focus(w).first, 2u);
}

// Enter with the focus on the link presses the default button, Yes.
TEST_F(AlertTest, EnterOnTheLinkChoosesTheDefaultButton) {
    AlertYesNoWindow w("Text", "Question?", 2);
    Press(w, ALERT_KEY_TAB);
    Press(w, ALERT_KEY_TAB);
    ASSERT_EQ(Focus(w).first, 1u);
    Press(w, ALERT_KEY_ENTER);
    EXPECT_TRUE(w.m_done);
    EXPECT_EQ(w.m_result, 1u);
}

// A press released outside the button does nothing; a pointer resting on
// No moves the focus and the default frame there, and Enter then says No.
TEST_F(AlertTest, PointerRulesPressReleaseAndRest) {
    AlertYesNoWindow w("Text", "Question?", 2);
    w.OnInput(Pointer(OS_MSG_BUTTON_DOWN, 320, 178));
    EXPECT_TRUE(w.Find(3)->m_flags & ALERT_CTL_PRESSED);
    w.OnInput(Pointer(OS_MSG_BUTTON_UP, 500, 20));
    EXPECT_FALSE(w.m_done);
    EXPECT_FALSE(w.Find(3)->m_flags & ALERT_CTL_PRESSED);

    w.OnInput(Pointer(OS_MSG_MOUSE_MOVE, 320, 178));
    EXPECT_TRUE(w.Find(3)->m_flags & ALERT_CTL_HOVERED);
    w.OnInput(Key(OS_MSG_TIMER, 0));
    EXPECT_EQ(Focus(w), std::make_pair(3u, 3u));
    Press(w, ALERT_KEY_ENTER);
    EXPECT_TRUE(w.m_done);
    EXPECT_EQ(w.m_result, 0u);
}

// The modal loop runs on the window system's messages: a click on OK ends
// it, and a window that went away answers No.
TEST_F(AlertTest, ModalLoopEndsOnTheClickOrWhenTheWindowGoes) {
    AlertMessageWindow message("Something failed.", 1);
    HWND handle = OsWindowGetCurrent();
    ASSERT_NE(handle, nullptr);
    WindowControlMouseButton(handle, 300, 178, 0, true);
    WindowControlMouseButton(handle, 300, 178, 0, false);
    message.RunModal();
    EXPECT_TRUE(message.m_done);

    AlertYesNoWindow question("Text", "Question?", 2);
    OsWindowClose(&question);
    question.RunModal();
    EXPECT_EQ(question.m_result, 0u);
}

} // namespace
