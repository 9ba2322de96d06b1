// The crash dialog of a crashing child that has a display: the player's
// notes and the choice to send reach the crash-report relay (here a small
// one of the test's own, in the parent); "Don't send" mails nothing even
// with the standing consent on; the details button shows the report.
#include "base/os/win32/exe/errdump/edcrashdlg.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edmail.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/rtl/str.h"
#include "platform/control/window_control.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "tests/base/rtl/exe/file_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A crash-report relay for one mail: the lead byte, then the SMTP dialogue
// with every command accepted. Keeps the message.
class Relay {
public:
    Relay() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, (sockaddr *)&address, sizeof(address));
        listen(m_listen, 1);
        socklen_t length = sizeof(address);
        getsockname(m_listen, (sockaddr *)&address, &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Relay() {
        Stop();
        close(m_listen);
    }
    u16 Port() const { return m_port; }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool accepted = false;
    std::string message;

private:
    bool ReadLine(int peer, std::string *line) {
        line->clear();
        char c;
        while (recv(peer, &c, 1, 0) == 1) {
            if (c == '\n')
                return true;
            if (c != '\r')
                *line += c;
        }
        return false;
    }
    void Say(int peer, const char *text) { send(peer, text, strlen(text), MSG_NOSIGNAL); }
    void Serve() {
        int peer = -1;
        while (peer < 0 && !m_stop) {
            pollfd fd = {m_listen, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0)
                peer = accept(m_listen, nullptr, nullptr);
        }
        if (peer < 0)
            return;
        accepted = true;
        char lead;
        if (recv(peer, &lead, 1, 0) == 1) {
            Say(peer, "220 ready\r\n");
            std::string line;
            while (ReadLine(peer, &line)) {
                const std::string verb = line.substr(0, 4);
                if (verb == "data") {
                    Say(peer, "354 go on\r\n");
                    while (ReadLine(peer, &line) && line != ".")
                        message += line + "\n";
                    Say(peer, "250 queued\r\n");
                } else if (verb == "quit") {
                    Say(peer, "221 bye\r\n");
                    break;
                } else {
                    Say(peer, "250 ok\r\n");
                }
            }
        }
        close(peer);
    }
    int m_listen;
    u16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A display back end that shows nothing: windows can be shown.
struct QuietDisplay : UserBackEnd {};

struct Choice {
    const char *notes;  // typed into the notes box
    bool reply;         // the reply-address box stays checked
    bool details;       // the details button is pressed first
    int button;         // the button pressed last
    const char *marker; // where the details check is written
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
    PostMessageW(dialog, WM_COMMAND, (WPARAM)choice->button, 0);
}

// In the child: a display, the relay's settings, the player's choice, then
// an assertion.
void CrashWithDialog(u16 relayPort, const Choice *choice) {
    static QuietDisplay display;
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
    Relay relay;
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
    Relay relay;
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
    Relay relay;
    const Choice choice = {"unsent", true, true, ERR_DLG_DONT_SEND, marker.c_str()};
    EXPECT_EXIT(CrashWithDialog(relay.Port(), &choice), testing::ExitedWithCode(1), "crash dialog probe");
    relay.Stop();
    EXPECT_FALSE(relay.accepted);
    const file_test::Bytes seen = file_test::ReadHost(marker);
    // Hidden at first, shown after the press; the button itself goes.
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "1 1 0");
}

} // namespace
