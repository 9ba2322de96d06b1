// The crash dialog of a crashing child that has a display (a back end that
// shows nothing, and a private X server): the player's notes and the choice
// to send reach the crash-report relay (here a small one of the test's own,
// in the parent); "Don't send" mails nothing even with the standing consent
// on; the details button shows the report. The crashing child talks to a
// relay thread of its parent, so these run with the plain tests.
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
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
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

// What a crashing child needs of its parent's test: the relay's port, the
// path of a marker file and the private X server's display. The child is a
// fresh run of this program that runs the test again up to the crash (a copy
// forked from this process could inherit a lock that one of its threads
// holds, the watchdog's between two of its looks, and wait on it for ever):
// it takes them from the environment instead of starting a relay, a folder
// or an X server of its own.
class CrashParent {
public:
    explicit CrashParent(bool display = false) {
        if (const char *passed = getenv(VARIABLE)) {
            const std::string text = passed;
            const size_t first = text.find('\n'), second = text.find('\n', first + 1);
            m_port = (u16)atoi(text.substr(0, first).c_str());
            m_marker = text.substr(first + 1, second - first - 1);
            m_display = text.substr(second + 1);
            return;
        }
        m_relay = std::make_unique<CrashReportRelay>();
        m_port = m_relay->Port();
        m_dir = std::make_unique<file_test::TempDir>();
        m_marker = m_dir->Host("marker");
        if (display) {
            m_xvfb = std::make_unique<Xvfb>();
            if (m_xvfb->Ok())
                m_display = m_xvfb->Name();
        }
        setenv(VARIABLE, (std::to_string(m_port) + "\n" + m_marker + "\n" + m_display).c_str(), 1);
    }
    ~CrashParent() {
        if (m_relay)
            unsetenv(VARIABLE);
    }
    CrashParent(const CrashParent &) = delete;
    CrashParent &operator=(const CrashParent &) = delete;

    u16 Port() const { return m_port; }
    const char *Marker() const { return m_marker.c_str(); }
    // Empty when no X server could start (the parent's error says why).
    const std::string &Display() const { return m_display; }
    std::string DisplayError() const { return m_xvfb ? m_xvfb->Error() : std::string(); }
    // The parent's relay (the parent's side only).
    CrashReportRelay &Relay() { return *m_relay; }

private:
    static constexpr const char *VARIABLE = "VX_CRASH_DIALOG_PARENT";
    std::unique_ptr<CrashReportRelay> m_relay;
    std::unique_ptr<file_test::TempDir> m_dir;
    std::unique_ptr<Xvfb> m_xvfb;
    u16 m_port = 0;
    std::string m_marker;
    std::string m_display;
};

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
    CrashParent parent;
    const Choice choice = {"it broke\r\nwhile trading", true, false, ERR_DLG_SEND, ""};
    EXPECT_EXIT(CrashWithDialog(parent.Port(), &choice), testing::ExitedWithCode(1), "crash dialog probe");
    CrashReportRelay &relay = parent.Relay();
    relay.Stop();
    ASSERT_TRUE(relay.accepted);
    EXPECT_NE(relay.message.find("Assertion: crash dialog probe"), std::string::npos) << relay.message;
    EXPECT_NE(relay.message.find("it broke"), std::string::npos) << relay.message;
    EXPECT_NE(relay.message.find("while trading"), std::string::npos) << relay.message;
    EXPECT_NE(relay.message.find("player@example.com"), std::string::npos) << relay.message;
}

TEST(ErrCrashDialogTest, WithoutTheReplyBoxTheAddressStaysHome) {
    CrashParent parent;
    const Choice choice = {"", false, false, ERR_DLG_SEND, ""};
    EXPECT_EXIT(CrashWithDialog(parent.Port(), &choice), testing::ExitedWithCode(1), "crash dialog probe");
    CrashReportRelay &relay = parent.Relay();
    relay.Stop();
    ASSERT_TRUE(relay.accepted);
    EXPECT_NE(relay.message.find("Assertion: crash dialog probe"), std::string::npos);
    EXPECT_EQ(relay.message.find("player@example.com"), std::string::npos) << relay.message;
}

TEST(ErrCrashDialogTest, DontSendMailsNothingAndDetailsShowTheReport) {
    CrashParent parent;
    const Choice choice = {"unsent", true, true, ERR_DLG_DONT_SEND, parent.Marker()};
    EXPECT_EXIT(CrashWithDialog(parent.Port(), &choice), testing::ExitedWithCode(1), "crash dialog probe");
    CrashReportRelay &relay = parent.Relay();
    relay.Stop();
    EXPECT_FALSE(relay.accepted);
    const file_test::Bytes seen = file_test::ReadHost(parent.Marker());
    // Hidden at first, shown after the press; the button itself goes.
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "1 1 0");
}

TEST(ErrCrashDialogTest, UnderAnXServerTheDialogIsShownAndSendIsHonoured) {
    CrashParent parent(true);
    if (parent.Display().empty())
        GTEST_SKIP() << "no private X server: " << parent.DisplayError();
    static X11BackEnd backEnd;
    Choice choice = {"seen on the display", true, false, ERR_DLG_SEND, parent.Marker(), &backEnd};
    EXPECT_EXIT(
        {
            if (!backEnd.Open(parent.Display().c_str()))
                _exit(3);
            UserSetBackEnd(&backEnd);
            CrashWithDialog(parent.Port(), &choice);
        },
        testing::ExitedWithCode(1), "crash dialog probe");
    CrashReportRelay &relay = parent.Relay();
    relay.Stop();
    const file_test::Bytes seen = file_test::ReadHost(parent.Marker());
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "1"); // the dialog had its X window
    ASSERT_TRUE(relay.accepted);
    EXPECT_NE(relay.message.find("seen on the display"), std::string::npos) << relay.message;
}

} // namespace
