// The crash mail against a fake SMTP relay on loopback: the dialogue, the
// leading byte, multi-line and split replies, the deadline, aborting, and
// hostile text that must neither end the message early nor reach the relay
// as a command.
#include "base/os/win32/exe/errdump/edmail.h"

#include "platform/control/platform_control.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sends crash mails over real sockets to FakeRelay, a small SMTP server on a thread of its own,
// and compares what arrives with what was asked for. UseRelay puts the relay's port into the
// process-wide mail settings, Send starts a mail thread and polls it to its end, and Join waits
// for the relay to finish. The relay's records are plain members written by its thread, so the
// tests read them only after Join. The fixture's TearDown clears settings and injected faults, so
// that no test affects the next.
long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A one-connection SMTP relay on 127.0.0.1 with an ephemeral port. It
// records what it receives and answers from its script.
class FakeRelay {
  public:
    struct Script {
        bool leadByte = true; // expects 0x08 before its greeting
        bool silent = false;  // never answers
        bool paced = false;   // sends each reply line in two parts, with pauses
        // Hangs up right after answering the message, without waiting for "quit".
        bool closeAfterData = false;
        std::string greeting = "220 relay ready\r\n";
        std::string heloReply = "250 hello\r\n";
        std::string rcptReply = "250 ok\r\n";
        std::string dataEndReply = "250 queued\r\n";
    };

    // The port is left at 0, so the system picks a free one and getsockname reads it back. The
    // socket is already listening when the constructor returns, so a client may connect before the
    // thread reaches accept.
    explicit FakeRelay(Script script) : m_script(script) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(m_listen, 1), 0);
        socklen_t length = sizeof(address);
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, because Serve uses the listening socket at once.
        m_thread = std::thread([this] { Serve(); });
    }
    // The thread polls m_listen, so it must have ended before the socket is closed.
    ~FakeRelay() {
        Join();
        close(m_listen);
    }

    uint16_t Port() const { return m_port; }
    // The flag only ends the wait for a connection. A dialogue under way runs on until the client
    // quits, closes or stays quiet too long. The joinable check lets a test call this before the
    // destructor does so again.
    void Join() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Accepted() const { return m_accepted; }

    // Valid after Join.
    std::string lead;                  // bytes before the greeting
    std::vector<std::string> commands; // command lines without their CRLF
    std::string message;               // the data, un-stuffed, with its line ends
    std::string dataLines;             // the data as sent, up to the end line
    bool earlyInput = false;           // the client spoke before a reply was complete

  private:
    void Serve() {
        m_peer = -1;
        // Polls in steps of 50 ms instead of blocking in accept, so that m_stop is noticed when no
        // client ever connects.
        while (m_peer < 0 && !m_stop) {
            pollfd fd = {m_listen, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0)
                m_peer = accept(m_listen, nullptr, nullptr);
        }
        if (m_peer < 0)
            return;
        m_accepted = true;
        Dialogue();
        close(m_peer);
    }

    void Dialogue() {
        // With a leading byte expected, the relay waits for it before it greets. Otherwise it
        // listens for 100 ms and keeps whatever comes, so that an unwanted byte shows up in
        // `lead`.
        if (m_script.leadByte) {
            char byte;
            if (recv(m_peer, &byte, 1, 0) == 1)
                lead.push_back(byte);
        } else if (Readable(100)) {
            char bytes[16];
            ssize_t got = recv(m_peer, bytes, sizeof(bytes), 0);
            if (got > 0)
                lead.append(bytes, static_cast<size_t>(got));
        }
        if (m_script.silent) {
            // Reads and drops the client's lines without answering, which keeps the connection
            // open until the client closes it or ReadLine gives up.
            std::string line;
            while (ReadLine(&line)) {
            }
            return;
        }
        Reply(m_script.greeting);
        std::string line;
        while (ReadLine(&line)) {
            commands.push_back(line);
            // Compared in lower case, as the client sends its commands; "QUIT" would be recorded
            // and answered with 500.
            std::string verb = line.substr(0, 4);
            if (verb == "helo") {
                Reply(m_script.heloReply);
            } else if (verb == "mail") {
                Reply("250 sender ok\r\n");
            } else if (verb == "rcpt") {
                Reply(m_script.rcptReply);
            } else if (verb == "data") {
                Reply("354 go ahead\r\n");
                // The lines of the message are read here and not in the outer loop, so they never
                // count as commands. Text that ended the data early would therefore show up in
                // `commands`.
                while (ReadLine(&line) && line != ".") {
                    dataLines += line + "\r\n";
                    // Removes the one dot that the client puts before a line starting with '.':
                    // "..x" in the text travels as "...x" and is "..x" again here. For an empty
                    // line, line[0] is the null character, so it is kept as it is.
                    message += (line[0] == '.' ? line.substr(1) : line) + "\r\n";
                }
                Reply(m_script.dataEndReply);
                if (m_script.closeAfterData)
                    return;
            } else if (verb == "quit") {
                Reply("221 bye\r\n");
                return;
            } else {
                Reply("500 unknown command\r\n");
            }
        }
    }

    bool Readable(int ms) {
        pollfd fd = {m_peer, POLLIN, 0};
        return poll(&fd, 1, ms) > 0;
    }

    void Reply(const std::string &reply) {
        if (!m_script.paced) {
            // MSG_NOSIGNAL turns a send to a client that has gone into an error; the default
            // SIGPIPE would end the test program.
            send(m_peer, reply.data(), reply.size(), MSG_NOSIGNAL);
            return;
        }
        // Line by line, each cut after two bytes; the client must not answer
        // before the last line of a reply is complete.
        size_t pos = 0;
        while (pos < reply.size()) {
            size_t end = reply.find('\n', pos);
            end = end == std::string::npos ? reply.size() : end + 1;
            // "220 ready\r\n" goes out as "22", a pause, then "0 ready\r\n". Each line needs at
            // least two bytes, since the length of the second part is an unsigned subtraction.
            send(m_peer, reply.data() + pos, 2, MSG_NOSIGNAL);
            // Anything readable during the pause means that the client did not wait. Once set, the
            // flag stays set and the later pauses are skipped.
            earlyInput = earlyInput || Readable(20);
            send(m_peer, reply.data() + pos + 2, end - pos - 2, MSG_NOSIGNAL);
            pos = end;
            if (pos < reply.size())
                earlyInput = earlyInput || Readable(20);
        }
    }

    // A line without its CRLF; false when the client has closed or gone
    // quiet for 10 s.
    bool ReadLine(std::string *line) {
        line->clear();
        for (;;) {
            // Only CRLF ends a line. A bare CR or LF stays inside it, which lets a test find one
            // in `dataLines`.
            size_t end = m_pending.find("\r\n");
            if (end != std::string::npos) {
                *line = m_pending.substr(0, end);
                // What follows the line stays in m_pending for the next call, because one recv may
                // bring several lines or only part of one.
                m_pending.erase(0, end + 2);
                return true;
            }
            if (!Readable(10000))
                return false;
            char bytes[4096];
            ssize_t got = recv(m_peer, bytes, sizeof(bytes), 0);
            if (got <= 0)
                return false;
            m_pending.append(bytes, static_cast<size_t>(got));
        }
    }

    Script m_script;
    int m_listen = -1;
    int m_peer = -1;
    uint16_t m_port = 0;
    std::string m_pending;
    // These two are atomic because the test's thread and the relay's thread use them while the
    // dialogue runs; the records have no such protection.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepted{false};
    std::thread m_thread;
};

constexpr u32 CAPACITY = 64 * 1024;

struct Mail : testing::Test {
    std::vector<char> buffer = std::vector<char>(CAPACITY, 0);

    void SetUp() override { ErrMailResetSettings(); }
    void TearDown() override {
        // Also undoes a fault that a test left set by returning early.
        PlatformFaultReset();
        ErrMailResetSettings();
    }

    // Mail to the relay; `plain` makes its port the plain SMTP port.
    void UseRelay(const FakeRelay &relay, bool plain = false, u32 timeoutMs = 10000) {
        ErrMailSettings settings;
        ErrMailGetSettings(&settings);
        strcpy(settings.m_host, "127.0.0.1");
        settings.m_port = relay.Port();
        // Rows made from the settings carry m_port, while a row without a port takes m_smtpPort.
        // With `plain`, both lead to the relay.
        settings.m_smtpPort = plain ? relay.Port() : ERR_MAIL_SMTP_PORT;
        settings.m_timeoutMs = timeoutMs;
        // Two recipients give two "rcpt to" commands, so a complete dialogue has six: helo, mail,
        // rcpt, rcpt, data and quit.
        strcpy(settings.m_recipients, "crash@example.test; triage@example.test");
        strcpy(settings.m_sender, "noreply@example.test");
        strcpy(settings.m_domain, "example.test");
        ErrMailSetSettings(&settings);
    }

    // Sends on a mail thread and waits for it; returns its exit code.
    DWORD Send(const char *report, const char *notes, bool includeReply = false,
               const ErrMailServer *row = nullptr) {
        strcpy(buffer.data(), report);
        ErrMailServer settingsRow;
        ErrMailGetServer(&settingsRow);
        HANDLE thread = ErrSendMail("Vx.exe", row ? row : &settingsRow, "Assertion",
                                    "p:\\code\\base\\rtl\\array.h", 42, notes, CAPACITY,
                                    buffer.data(), false, includeReply);
        // A mail that could not be started is not null either: it comes back as
        // ERR_MAIL_START_FAILED, which the poll below reports as finished with 1.
        EXPECT_NE(thread, nullptr);
        DWORD code = 99;
        Clock::time_point start = Clock::now();
        // The limit of 20 s lies above the 10 s that UseRelay allows a mail by default, so a mail
        // that misses its own deadline fails the test instead of holding it up.
        while (!ErrMailPoll(thread, &code) && MsSince(start) < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ErrMailAbort(thread);
        return code;
    }
};

// The subject ends in "(notes)", so this fits only mails that are sent with notes.
const char *const HEADERS = "From: noreply@example.test <noreply@example.test>\r\n"
                            "To: crash@example.test; triage@example.test\r\n"
                            "Subject: Error:Assertion Vx.exe (array.h:42) (notes)\r\n"
                            "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                            "\r\n";

TEST_F(Mail, DialogueFollowsTheRelaysReplies) {
    FakeRelay relay({});
    UseRelay(relay);
    EXPECT_EQ(Send("*--> Crash <--*\r\nAssertion: x\r\n", "it froze"), 0u);
    relay.Join();
    EXPECT_EQ(relay.lead, "\x08");
    std::vector<std::string> expected = {"helo example.test",
                                         "mail from:<noreply@example.test>",
                                         "rcpt to:<crash@example.test>",
                                         "rcpt to:<triage@example.test>",
                                         "data",
                                         "quit"};
    EXPECT_EQ(relay.commands, expected);
    // A line end is added after the report even if it has one: this report ends in CRLF, so an
    // empty line follows it, while a report without one gets none.
    EXPECT_EQ(relay.message, std::string(HEADERS) +
                                 "*--> Crash <--*\r\nAssertion: x\r\n"
                                 "\r\n*--> Email from <--*\r\nnoreply@example.test\r\n\r\n"
                                 "User notes:\r\nit froze\r\n\r\n");
}

TEST_F(Mail, PlainPortSendsNoLeadingByte) {
    // A row without ':' takes the plain SMTP port, and nothing leads the
    // dialogue there; no notes give no notes block.
    FakeRelay::Script script;
    script.leadByte = false;
    FakeRelay relay(script);
    UseRelay(relay, true);
    ErrMailServer row = {"127.0.0.1", 10000};
    EXPECT_EQ(Send("report", "", false, &row), 0u);
    relay.Join();
    EXPECT_EQ(relay.lead, "");
    ASSERT_EQ(relay.commands.size(), 6u);
    EXPECT_NE(relay.message.find("Subject: Error:Assertion Vx.exe (array.h:42)\r\n"),
              std::string::npos);
    EXPECT_EQ(relay.message.find("User notes"), std::string::npos);
    // Starts with the empty line that closes the headers, so the comparison also shows that
    // nothing comes between them and the report.
    std::string end = "\r\n\r\nreport\r\n*--> Email from <--*\r\nnoreply@example.test\r\n\r\n\r\n";
    ASSERT_GE(relay.message.size(), end.size());
    EXPECT_EQ(relay.message.substr(relay.message.size() - end.size()), end);
}

TEST_F(Mail, MultiLineAndSplitRepliesAreTakenAtTheirLastLine) {
    std::string longBanner;
    // Each line has 4 + 60 + 2 = 66 bytes, so 2640 bytes pass before the line that ends the reply.
    for (int i = 0; i < 40; ++i) // longer than the reply buffer
        longBanner += "220-" + std::string(60, 'a' + i % 26) + "\r\n";
    struct Case {
        std::string greeting, helo;
    } cases[] = {
        {"220-relay.example.test\r\n220-second line\r\n220 ready\r\n",
         "250-relay\r\n250-8BITMIME\r\n250 HELP\r\n"},
        {longBanner + "220 ready\r\n", "250 hello\r\n"},
    };
    for (const Case &c : cases) {
        FakeRelay::Script script;
        script.paced = true;
        script.greeting = c.greeting;
        script.heloReply = c.helo;
        FakeRelay relay(script);
        UseRelay(relay);
        EXPECT_EQ(Send("report", "notes"), 0u);
        relay.Join();
        // A client that took "220-" or a code cut in half for the whole reply would have spoken
        // during one of the pauses.
        EXPECT_FALSE(relay.earlyInput);
        EXPECT_EQ(relay.commands.size(), 6u);
    }
}

TEST_F(Mail, HostileTextStaysInsideTheMessage) {
    FakeRelay relay({});
    UseRelay(relay);
    ErrSetReplyAddress(u"me@example.test\r\nrcpt to:<evil@example.test>");
    const char *report = ".starts with a dot\nbare LF\rbare CR\r\n.\r\nend";
    // Mixes lone dots, SMTP commands and all three kinds of line end, so that a dot left unstuffed
    // would end the data and turn the rest into commands.
    const char *notes = ".\r\n.\r\nQUIT\r\nrset\n.\nmail from:<evil@example.test>\r..x";
    EXPECT_EQ(Send(report, notes, true), 0u);
    relay.Join();

    // Nothing reached the relay as a command, and the message arrived whole.
    ASSERT_EQ(relay.commands.size(), 6u);
    EXPECT_EQ(relay.commands[5], "quit");
    // Each bare LF or CR comes out as CRLF. The dots read as they were written, since the relay
    // has taken the stuffed ones off again.
    std::string body =
        ".starts with a dot\r\nbare LF\r\nbare CR\r\n.\r\nend\r\n"
        "*--> Email from <--*\r\n"
        "me@example.testrcpt to:<evil@example.test>\r\n\r\n"
        "User notes:\r\n"
        ".\r\n.\r\nQUIT\r\nrset\r\n.\r\nmail from:<evil@example.test>\r\n..x\r\n\r\n";
    EXPECT_EQ(relay.message, std::string(HEADERS) + body);
    // Every line of the data that begins with '.' was stuffed, and no bare
    // CR or LF was sent.
    size_t pos = 0;
    while ((pos = relay.dataLines.find("\r\n.", pos)) != std::string::npos)
        EXPECT_EQ(relay.dataLines[pos += 3], '.');
    std::string data = relay.dataLines;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r') {
            EXPECT_EQ(data[i + 1], '\n') << i;
        }
        if (data[i] == '\n') {
            EXPECT_EQ(data[i - 1], '\r') << i;
        }
    }
}

TEST_F(Mail, HeaderFieldsAndCommandsCarryNoLineBreaks) {
    FakeRelay relay({});
    UseRelay(relay);
    ErrMailSettings settings;
    ErrMailGetSettings(&settings);
    strcpy(settings.m_recipients, "crash@example.test\r\ndata");
    strcpy(settings.m_domain, "example.test\r\nrset");
    ErrMailSetSettings(&settings);
    ErrMailServer row;
    ErrMailGetServer(&row);
    strcpy(buffer.data(), "report");
    HANDLE thread = ErrSendMail("Vx\r\nBcc: evil@example.test", &row, "Assertion", "a.cpp", 1, "",
                                CAPACITY, buffer.data(), false, false);
    DWORD code = 99;
    while (!ErrMailPoll(thread, &code))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ErrMailAbort(thread);
    EXPECT_EQ(code, 0u);
    relay.Join();
    std::vector<std::string> expected = {"helo example.testrset",
                                         "mail from:<noreply@example.test>",
                                         "rcpt to:<crash@example.testdata>", "data", "quit"};
    EXPECT_EQ(relay.commands, expected);
    // The 4 takes in the empty line, so the comparison covers the whole header block and an extra
    // header would fail it.
    EXPECT_EQ(relay.message.substr(0, relay.message.find("\r\n\r\n") + 4),
              "From: noreply@example.test <noreply@example.test>\r\n"
              "To: crash@example.testdata\r\n"
              "Subject: Error:Assertion VxBcc: evil@example.test (a.cpp:1)\r\n"
              "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n");
}

TEST_F(Mail, FailuresEndWithOne) {
    {
        // The relay rejects the message and hangs up.
        FakeRelay::Script script;
        // The relay has taken the whole text by now; its refusal after the data alone must make
        // the result 1.
        script.dataEndReply = "554 rejected\r\n";
        script.closeAfterData = true;
        FakeRelay relay(script);
        UseRelay(relay);
        EXPECT_EQ(Send("report", ""), 1u);
    }
    {
        // Nobody listens on the port.
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding to port 0 and closing the socket yields a port number on which nobody listens.
        bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
        close(probe);
        ErrMailServer row = {};
        snprintf(row.m_host, sizeof(row.m_host), "127.0.0.1:%u", ntohs(address.sin_port));
        row.m_timeoutMs = 10000;
        FakeRelay unused({});
        // Only turns mail on, with complete settings; the row passed to Send names the closed port
        // and decides where the mail goes.
        UseRelay(unused);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(Send("report", "", false, &row), 1u);
        // A refused connection must end the mail at once, well before the row's timeout of 10 s.
        EXPECT_LT(MsSince(start), 5000);
    }
    // Failing platform calls, and settings that leave mail off.
    for (const char *call : {"WSAStartup", "WSAAsyncGetHostByName", "socket", "_beginthreadex"}) {
        FakeRelay relay({});
        UseRelay(relay);
        // One call fails per round, and the reset below clears it before the next relay is set up.
        PlatformFaultSet(call, 1);
        EXPECT_EQ(Send("report", ""), 1u) << call;
        PlatformFaultReset();
    }
    ErrMailResetSettings();
    ErrMailServer row = {"127.0.0.1:6112", 10000};
    // The row names a host and port, but the reset settings leave mail disabled, and a usable row
    // does not override that.
    EXPECT_EQ(Send("report", "", false, &row), 1u);
}

TEST_F(Mail, SilentRelayRunsIntoTheDeadline) {
    FakeRelay::Script script;
    script.silent = true;
    FakeRelay relay(script);
    UseRelay(relay);
    ErrMailServer row;
    ErrMailGetServer(&row);
    // The row's timeout applies, not the 10 s in the settings, which is why the test can ask for
    // an end within 5 s.
    row.m_timeoutMs = 300;
    Clock::time_point start = Clock::now();
    EXPECT_EQ(Send("report", "", false, &row), 1u);
    long elapsed = MsSince(start);
    // Shows that the mail really waited and did not fail at once; the 50 ms below the timeout
    // allow for coarse timing.
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 5000);
    relay.Join();
    EXPECT_TRUE(relay.Accepted());
}

TEST_F(Mail, AbortStopsAWaitingMail) {
    FakeRelay::Script script;
    script.silent = true;
    FakeRelay relay(script);
    UseRelay(relay, false, 60000);
    ErrMailServer row;
    ErrMailGetServer(&row);
    strcpy(buffer.data(), "report");
    HANDLE thread = ErrSendMail("Vx.exe", &row, "Assertion", "a.cpp", 1, "", CAPACITY,
                                buffer.data(), false, false);
    Clock::time_point start = Clock::now();
    // Waits for the connection, so that the abort meets a mail that is waiting for the relay and
    // not one that is still starting.
    while (!relay.Accepted() && MsSince(start) < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    DWORD code;
    EXPECT_FALSE(ErrMailPoll(thread, &code));
    start = Clock::now();
    ErrMailAbort(thread);
    // Well inside the minute the mail would wait, however busy the machine.
    EXPECT_LT(MsSince(start), 30000);
    relay.Join(); // the relay sees the connection close
}

TEST_F(Mail, HeadlessReportTellsWhetherTheRelayTookIt) {
    strcpy(buffer.data(), "report");
    // Mail off: nothing is sent.
    EXPECT_FALSE(
        ErrMailSendReport("Vx.exe", "Exception", "a.cpp", 1, "", CAPACITY, buffer.data(), false));
    {
        FakeRelay relay({});
        UseRelay(relay);
        EXPECT_TRUE(ErrMailSendReport("Vx.exe", "Exception", "a.cpp", 1, "", CAPACITY,
                                      buffer.data(), false));
        relay.Join();
        EXPECT_EQ(relay.commands.size(), 6u);
        EXPECT_NE(relay.message.find("Subject: Error:Exception Vx.exe (a.cpp:1)\r\n"),
                  std::string::npos);
    }
    FakeRelay::Script script;
    script.dataEndReply = "554 rejected\r\n";
    script.closeAfterData = true;
    FakeRelay relay(script);
    UseRelay(relay);
    // The relay received the whole report but refused it, and that must count as not taken, so the
    // caller does not believe it was delivered.
    EXPECT_FALSE(
        ErrMailSendReport("Vx.exe", "Exception", "a.cpp", 1, "", CAPACITY, buffer.data(), false));
}

} // namespace
