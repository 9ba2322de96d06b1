// The network-wait dialog's three seconds and the countdown dialog's count,
// on the frame timers stepped by the test.
#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frame.h"
#include "engine/frame/frametimer.h"
#include "engine/text/text.h"
#include "tests/support/frame_fixture.h"
#include "tests/vx/ui/coded_dump.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/dialog/dlgnetwait.h"

namespace {

// Both dialogs run under one parent screen whose procedure records the extended notifications they
// send up. Time passes only when a test advances the frame timers, so each test creates a dialog,
// steps the clock, then checks its visibility, coded text, validity and the recorded
// notifications.
class WaitDialogs : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
        m_screen = FrameCreate(0, 0, 1, ScreenProc, nullptr, nullptr);
        // The list is static because the static screen procedure fills it, so it outlives each
        // fixture object and must be emptied before every test.
        s_notes.clear();
    }
    static int ScreenProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        // Notifications below FRAME_NOTIFY_EX are left out, which lets the tests compare the whole
        // list with the dialog's answers. Every message still goes on to the base procedure.
        if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId >= FRAME_NOTIFY_EX)
            s_notes.push_back(((const FrameMsgNotify *)msg)->notifyId);
        return FrameCallBaseProc(hdr, msg, out);
    }
    // The frame timers after `seconds` of frames of `step` seconds.
    static void Run(float seconds, float step = 0.1f) {
        // Starting half a step in keeps float rounding from adding or dropping a frame: 2.9
        // seconds at 0.1 gives 29 frames, with t going from about 0.05 to 2.85.
        for (float t = step / 2; t < seconds; t += step)
            IFrameAdvanceTimers(step);
    }
    static std::string TextOf(FrameId dialog) {
        CArray<char16_t> coded;
        FrameSendMessage(CtlViewGetPage(FrameGetChild(dialog, DLG_MSG_CHILD_TEXT)), CTLTEXT_ML_MSG_GET_CODED_TEXT,
                         nullptr, &coded);
        return coded.Count() ? coded_dump::Dump(coded.m_data) : "";
    }
    FrameId m_screen = 0;
    static inline std::vector<u32> s_notes;
};

TEST_F(WaitDialogs, NetworkWaitShowsOnlyAfterThreeSeconds) {
    const FrameId wait = FrameCreate(m_screen, 0, 8, DlgNetCancelProc, nullptr, nullptr);
    ASSERT_TRUE(FrameIsValid(wait));
    EXPECT_TRUE(FrameHasClass(wait, UiCtlMsgBoxProc));
    EXPECT_TRUE(FrameHasClass(wait, UiCtlDlgProc));
    EXPECT_EQ(TextOf(wait), "342");
    EXPECT_FALSE(FrameIsShown(wait));
    Run(2.9f);
    EXPECT_FALSE(FrameIsShown(wait)) << "a reply within three seconds is never waited for visibly";
    // Two more frames bring the total to about 3.1 seconds, just past the threshold.
    Run(0.2f);
    EXPECT_TRUE(FrameIsShown(wait));

    // Giving up: notification 7, and the dialog stays for the screen to end.
    FrameSendMessage(FrameGetChild(wait, DLG_MSG_CHILD_BTN_2), CTLBTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(s_notes, std::vector<u32>({DLG_MSG_NOTIFY_BTN_2}));
    EXPECT_TRUE(FrameIsValid(wait));
    FrameDestroy(wait);
}

TEST_F(WaitDialogs, ReplyBeforeThreeSecondsNeverShows) {
    const FrameId wait = FrameCreate(m_screen, 0, 13, DlgNetCancelProc, nullptr, nullptr);
    // 2.5 seconds before the destroy and 2.0 after it add up to 4.5, so a surviving timer would
    // have come due.
    Run(2.5f);
    FrameDestroy(wait);
    Run(2.0f); // the timer went with the dialog
    EXPECT_FALSE(FrameIsValid(wait));
    EXPECT_TRUE(s_notes.empty());
}

TEST_F(WaitDialogs, CountdownCountsAndAnswers) {
    const char16_t *question = TextEncodeId(500);
    const FrameId dlg = FrameCreate(m_screen, 0x20, 5, DlgTimeoutProc, (void *)question, nullptr);
    TextBufferReleaseAll(); // the dialog keeps its own copy
    DlgTimeoutStart(dlg, 15);
    std::vector<std::string> shown;
    // 200 frames are 20 seconds, enough for a count of 15, and the limit ends the loop even if the
    // dialog never closes.
    for (int frame = 0; frame < 200 && FrameIsValid(dlg); ++frame) {
        IFrameAdvanceTimers(0.1f);
        // Validity is tested again because the step just made may have destroyed the dialog. Only
        // changes of text are kept, so the ten or so frames of each second give one entry.
        if (FrameIsValid(dlg) && (shown.empty() || shown.back() != TextOf(dlg)))
            shown.push_back(TextOf(dlg));
    }
    std::vector<std::string> expected;
    // The list stops at 1, since the dialog is gone before a 0 could be read.
    for (int left = 15; left >= 1; --left)
        expected.push_back("1416{c1:500 n1:" + std::to_string(left) + "}");
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(FrameIsValid(dlg));
    EXPECT_EQ(s_notes, std::vector<u32>({DLG_MSG_NOTIFY_BTN_4}));
}

TEST_F(WaitDialogs, CountdownLateTimerAndButton) {
    const FrameId dlg = FrameCreate(m_screen, 0x20, 5, DlgTimeoutProc, (void *)TextEncodeId(500), nullptr);
    DlgTimeoutStart(dlg, 15);
    IFrameAdvanceTimers(0.1f);
    EXPECT_EQ(TextOf(dlg), "1416{c1:500 n1:15}");
    // 3.5 seconds have now passed in total; the three whole ones take 15 to 12.
    IFrameAdvanceTimers(3.4f); // a late timer: three whole seconds passed
    EXPECT_EQ(TextOf(dlg), "1416{c1:500 n1:12}");
    IFrameAdvanceTimers(40.0f); // never below 0
    EXPECT_FALSE(FrameIsValid(dlg));
    EXPECT_EQ(s_notes, std::vector<u32>({DLG_MSG_NOTIFY_BTN_4}));

    // Button 6 answers 11 once; no 9 follows.
    s_notes.clear();
    const FrameId asked = FrameCreate(m_screen, 0x20, 6, DlgTimeoutProc, (void *)TextEncodeId(500), nullptr);
    DlgTimeoutStart(asked, 15);
    Run(2.0f);
    FrameSendMessage(FrameGetChild(asked, DLG_MSG_CHILD_BTN_6), CTLBTN_MSG_CLICK, nullptr, nullptr);
    // About 13 seconds were left at the click, so 20 more would expose a late timeout answer.
    Run(20.0f);
    EXPECT_EQ(s_notes, std::vector<u32>({DLG_MSG_NOTIFY_BTN_6}));
    EXPECT_FALSE(FrameIsValid(asked));
}

} // namespace
