// The crash dialog of a crashing child that has a display (a back end that
// shows nothing, and a private X server): the player's notes and the choice
// to send reach the crash-report relay (here a small one of the test's own,
// in the parent); "Don't send" mails nothing even with the standing consent
// on; the details button shows the report. The crashing child starts
// threads after a fork from a parent that runs the relay's thread, which the
// thread checker cannot follow, so these run with the plain tests.
#include "base/os/win32/exe/errdump/edcrashdlg.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edmail.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/rtl/str.h"
#include "platform/control/window_control.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "platform/x11/x11_backend.h"
#include "tests/base/os/win32/exe/crash_report_relay.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/platform/x11/xvfb.h"

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A display back end that shows nothing: windows can be shown.
struct QuietDisplay : UserBackEnd {};

struct Choice {
    const char *notes;  // typed into the notes box
    bool reply;         // the reply-address box stays checked
    bool details;       // the details button is pressed first
    int button;         // the button pressed last
    const char *marker; // where the details check is written
    X11BackEnd *x11 = nullptr; // when set: whether the dialog has its X window goes to the marker
};

void Script(HWND dialog, void *context) {
    const Choice *choice = (const Choice *)context;
    SetDlgItemTextA(dialog, ERR_DLG_NOTES, choice->notes);
    if (!choice->reply)
        CheckDlgButton(dialog, ERR_DLG_REPLY_ADDRESS, BST_UNCHECKED);
    if (choice->details) {
        const bool hiddenBefore = !IsWindowVisible(GetDlgItem(dialog, ERR_DLG_REPORT));
        SendMessageW(dialog, WM_COMMAND, ERR_DLG_DETAILS, 0);
        FILE *out = fopen(choice->marker, "w");
        fprintf(out, "%d %d %d", hiddenBefore, IsWindowVisible(GetDlgItem(dialog, ERR_DLG_REPORT)) != 0,
                IsWindowVisible(GetDlgItem(dialog, ERR_DLG_DETAILS)) != 0);
        fclose(out);
    }
    if (choice->x11) {
        FILE *out = fopen(choice->marker, "w");
        fprintf(out, "%d", choice->x11->XWindowOf(dialog) != 0);
        fclose(out);
    }
    PostMessageW(dialog, WM_COMMAND, (WPARAM)choice->button, 0);
}

// In the child: a display, the relay's settings, the player's choice, then
// an assertion.
void CrashWithDialog(u16 relayPort, const Choice *choice) {
    static QuietDisplay display;
    if (!choice->x11)
        UserSetBackEnd(&display);
    ErrMailSettings settings;
    ErrMailGetSettings(&settings);
    StrCopy(settings.m_host, "127.0.0.1", sizeof(settings.m_host));
    settings.m_port = relayPort;
    settings.m_timeoutMs = 30000;
    StrCopy(settings.m_recipients, "crash@maker.example", sizeof(settings.m_recipients));
    StrCopy(settings.m_sender, "noreply@maker.example", sizeof(settings.m_sender));
    StrCopy(settings.m_domain, "maker.example", sizeof(settings.m_domain));
    ErrMailSetSettings(&settings);
    ErrSetReplyAddress(u"player@example.com");
    ErrSetMailConsent(true); // the standing consent does not replace the dialog's
    WindowControlSetDialogScript(Script, (void *)choice);
    AssertFail("crash dialog probe", "probe.cpp", 17);
}

TEST(ErrCrashDialogTest, SendMailsTheReportWithTheNotesAndReplyAddress) {
    GTEST_FLAG_SET(death_test_style, "fast");
    CrashReportRelay relay;
    const Choice choice = {"it broke\r\nwhile trading", true, false, ERR_DLG_SEND, ""};
    EXPECT_EXIT(CrashWithDialog(relay.Port(), &choice), testing::ExitedWithCode(1), "crash dialog probe");
    relay.Stop();
    ASSERT_TRUE(relay.accepted);
    EXPECT_NE(relay.message.find("Assertion: crash dialog probe"), std::string::npos) << relay.message;
    EXPECT_NE(relay.message.find("it broke"), std::string::npos) << relay.message;
    EXPECT_NE(relay.message.find("while trading"), std::string::npos) << relay.message;
    EXPECT_NE(relay.message.find("player@example.com"), std::string::npos) << relay.message;
}

TEST(ErrCrashDialogTest, WithoutTheReplyBoxTheAddressStaysHome) {
    GTEST_FLAG_SET(death_test_style, "fast");
    CrashReportRelay relay;
    const Choice choice = {"", false, false, ERR_DLG_SEND, ""};
    EXPECT_EXIT(CrashWithDialog(relay.Port(), &choice), testing::ExitedWithCode(1), "crash dialog probe");
    relay.Stop();
    ASSERT_TRUE(relay.accepted);
    EXPECT_NE(relay.message.find("Assertion: crash dialog probe"), std::string::npos);
    EXPECT_EQ(relay.message.find("player@example.com"), std::string::npos) << relay.message;
}

TEST(ErrCrashDialogTest, DontSendMailsNothingAndDetailsShowTheReport) {
    GTEST_FLAG_SET(death_test_style, "fast");
    file_test::TempDir dir;
    const std::string marker = dir.Host("details");
    CrashReportRelay relay;
    const Choice choice = {"unsent", true, true, ERR_DLG_DONT_SEND, marker.c_str()};
    EXPECT_EXIT(CrashWithDialog(relay.Port(), &choice), testing::ExitedWithCode(1), "crash dialog probe");
    relay.Stop();
    EXPECT_FALSE(relay.accepted);
    const file_test::Bytes seen = file_test::ReadHost(marker);
    // Hidden at first, shown after the press; the button itself goes.
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "1 1 0");
}

TEST(ErrCrashDialogTest, UnderAnXServerTheDialogIsShownAndSendIsHonoured) {
    GTEST_FLAG_SET(death_test_style, "fast");
    Xvfb xvfb;
    if (!xvfb.Ok())
        GTEST_SKIP() << "no private X server: " << xvfb.Error();
    file_test::TempDir dir;
    const std::string marker = dir.Host("mirrored");
    CrashReportRelay relay;
    static X11BackEnd backEnd;
    Choice choice = {"seen on the display", true, false, ERR_DLG_SEND, marker.c_str(), &backEnd};
    EXPECT_EXIT(
        {
            if (!backEnd.Open(xvfb.Name()))
                _exit(3);
            UserSetBackEnd(&backEnd);
            CrashWithDialog(relay.Port(), &choice);
        },
        testing::ExitedWithCode(1), "crash dialog probe");
    relay.Stop();
    const file_test::Bytes seen = file_test::ReadHost(marker);
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "1"); // the dialog had its X window
    ASSERT_TRUE(relay.accepted);
    EXPECT_NE(relay.message.find("seen on the display"), std::string::npos) << relay.message;
}

} // namespace
