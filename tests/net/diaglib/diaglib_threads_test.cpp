// The diagnostics running for real: the command runner with fixed programs
// (output without a line end, error output, exit codes, a missing program,
// a pipe that cannot be made, a cancelled command), the whole run without a
// display against a loopback web page and listener (the body's control
// characters, the reply's cap, the connect lines, a host without
// addresses), and the dialog cancelled or viewed.
#include "net/diaglib/diagint.h"

#include "base/rtl/str.h"
#include "platform/control/platform_control.h"
#include "platform/control/socket_control.h"
#include "platform/control/window_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/shellexec.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_backend.h"
#include "tests/base/rtl/exe/file_fixture.h"

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string LogText(const DiagLog &log) {
    return std::string(log.text.begin());
}

std::string RunCommand(const char *command, HANDLE cancel = nullptr) {
    DiagLog log;
    DiagLogInit(&log);
    DiagRunCommand(command, &log, cancel);
    return LogText(log);
}

TEST(DiagCommandTest, OutputsAndFailuresGoToTheLog) {
    struct Row {
        const char *command;
        std::string logged;
    };
    const Row rows[] = {
        // The last line has no line end and still arrives whole.
        {"/bin/sh -c \"printf 'one\\ntwo'\"", "*--> /bin/sh -c \"printf 'one\\ntwo'\" <--*\none\ntwo"},
        {"/bin/sh -c \"printf 'err' >&2; exit 3\"",
         "*--> /bin/sh -c \"printf 'err' >&2; exit 3\" <--*\nerr'/bin/sh -c \"printf 'err' >&2; exit 3\"' exit code 3\n"},
        // The words are the program's arguments: no shell sees them.
        {"/bin/echo $HOME;id", "*--> /bin/echo $HOME;id <--*\n$HOME;id\n"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(RunCommand(row.command), row.logged);

    const std::string missing = RunCommand("vx-no-such-program --help");
    EXPECT_EQ(missing.rfind("*--> vx-no-such-program --help <--*\nExec() failed 2\n", 0), 0u) << missing;

    PlatformFaultSet("CreatePipe", 1);
    const std::string noPipe = RunCommand("/bin/echo hi");
    PlatformFaultReset();
    EXPECT_EQ(noPipe.rfind("*--> /bin/echo hi <--*\nCreatePipe() failed 8\n", 0), 0u) << noPipe;
}

TEST(DiagCommandTest, ACancelledCommandIsEnded) {
    HANDLE cancel = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    // Already cancelled: the long command is ended at once, with no exit line.
    EXPECT_EQ(RunCommand("/bin/sleep 600", cancel), "*--> /bin/sleep 600 <--*\n");
    CloseHandle(cancel);
}

// --- A whole run ------------------------------------------------------------------

// A loopback web server: each connection gets `page` once its request has
// arrived (connections that send nothing are closed). Counts the requests.
class WebServer {
public:
    explicit WebServer(std::string page) : m_page(std::move(page)) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in name = {};
        name.sin_family = AF_INET;
        name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, (sockaddr *)&name, sizeof(name));
        listen(m_fd, 16);
        socklen_t length = sizeof(name);
        getsockname(m_fd, (sockaddr *)&name, &length);
        m_port = ntohs(name.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~WebServer() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    u16 Port() const { return m_port; }
    u32 Requests() const { return m_requests; }

private:
    void Serve() {
        while (!m_stop) {
            pollfd entry = {m_fd, POLLIN, 0};
            if (poll(&entry, 1, 50) != 1)
                continue;
            int client = accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            char buffer[512];
            ssize_t got;
            while (request.find("\r\n\r\n") == std::string::npos && (got = recv(client, buffer, sizeof(buffer), 0)) > 0)
                request.append(buffer, (size_t)got);
            if (request.find("\r\n\r\n") != std::string::npos) {
                ++m_requests;
                send(client, m_page.data(), m_page.size(), MSG_NOSIGNAL);
            }
            close(client);
        }
    }
    std::string m_page;
    int m_fd;
    u16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<u32> m_requests{0};
    std::thread m_thread;
};

class DiagRunTest : public testing::Test {
protected:
    void SetUp() override {
        const uint32_t loopback = htonl(INADDR_LOOPBACK);
        for (const char *name : {"diag.test", "web.test", "route.test"})
            PlatformLookupMapName(name, &loopback, 1);
        PlatformLookupMapName("nohost.test", nullptr, 0);
        DiagHosts hosts = {};
        StrCopy(hosts.addressService, u"web.test", DIAG_HOST_CHARS);
        StrCopy(hosts.diagServer, u"diag.test", DIAG_HOST_CHARS);
        StrCopy(hosts.fileServer, u"nohost.test", DIAG_HOST_CHARS);
        StrCopy(hosts.routeHost, u"route.test", DIAG_HOST_CHARS);
        DiagLibSetHosts(&hosts);
        ShellExecRecordOnly(true);
        ShellExecRecordClear();
    }
    void TearDown() override {
        DiagLibSetHosts(nullptr);
        PlatformLookupMapClear();
        PlatformSocketMapClear();
        ShellExecRecordOnly(false);
        ShellExecRecordClear();
    }
    // The log after a run; its mode in *mode.
    std::string ReadLog(mode_t *mode = nullptr) {
        const file_test::Bytes bytes = file_test::ReadHost(m_dir.Host("NetworkDiag.log"));
        struct stat status = {};
        stat(m_dir.Host("NetworkDiag.log").c_str(), &status);
        if (mode)
            *mode = status.st_mode & 0777;
        return std::string(bytes.begin(), bytes.end());
    }
    std::u16string LogPath() { return m_dir.Path("NetworkDiag.log"); }

    file_test::TempDir m_dir;
};

bool Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST_F(DiagRunTest, WithoutADisplayTheTestsRunToTheEndIntoTheLog) {
    WebServer web("HTTP/1.1 200 OK\r\n\r\n<html><body>\x1b]0;x\x07" "203.0.113.7</body></html>");
    WebServer game("");
    PlatformSocketMapPort(80, web.Port());
    PlatformSocketMapPort(6112, game.Port());

    EXPECT_EQ(DiagLibRun(LogPath().c_str()), 0);
    mode_t mode = 0;
    const std::string log = ReadLog(&mode);
    EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(log.rfind("Tollmere diagnostic utility [", 0), 0u) << log;
    for (u32 i = 0; i < DIAG_TESTS; ++i)
        EXPECT_TRUE(Has(log, std::string("= ") + DIAG_TEST_LABELS[i] + "\r\n")) << DIAG_TEST_LABELS[i];
    EXPECT_TRUE(Has(log, "*--> ip addr <--*\r\n"));
    EXPECT_TRUE(Has(log, "*--> ss -tan <--*\r\n"));
    if (std::filesystem::exists("/usr/sbin/ip") || std::filesystem::exists("/sbin/ip") ||
        std::filesystem::exists("/usr/bin/ip")) {
        EXPECT_TRUE(Has(log, "inet 127.0.0.1")) << log; // the command's own output
    }
    // The page's body without its control characters.
    EXPECT_TRUE(Has(log, "]0;x203.0.113.7\r\n\r\n")) << log;
    EXPECT_FALSE(Has(log, "\x1b"));
    EXPECT_FALSE(Has(log, "\x07"));
    EXPECT_GE(web.Requests(), 1u);
    // The connect test: both fixed ports of the host, then the host without addresses.
    EXPECT_TRUE(Has(log, "diag.test\r\n      127.0.0.1:6112 - connect succeeded\r\n")) << log;
    EXPECT_TRUE(Has(log, "      127.0.0.1:80 - connect succeeded\r\n")) << log;
    EXPECT_TRUE(Has(log, "nohost.test - address lookup failed\r\n")) << log;
    EXPECT_TRUE(Has(log, "*--> tracepath -n 127.0.0.1 <--*\r\n")) << log;
    EXPECT_TRUE(Has(log, "*--> machine report <--*\r\nProcessors: ")) << log;
    EXPECT_TRUE(Has(log, "Completed in "));
    const std::string end = "= Result\r\n" + std::string(78, '=') + "\r\nTest complete\r\n<EOF>\r\n";
    EXPECT_EQ(log.substr(log.size() - end.size()), end);
    // Every line ends in CR LF.
    for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && log[at - 1] == '\r') << at;
    EXPECT_EQ(ShellExecRecordCount(), 0u); // nothing viewed
}

TEST_F(DiagRunTest, TheWebReplyIsCappedAndTheAddressTestRunsOnlyWhenAsked) {
    std::string page = "HTTP/1.1 200 OK\r\n\r\n<body>";
    page.append(DIAG_HTTP_REPLY_MAX, 'a');
    page += "</body>";
    WebServer web(page);
    PlatformSocketMapPort(80, web.Port());
    DiagLibRun(LogPath().c_str());
    std::string log = ReadLog();
    // The end marker lies past the cap: never read.
    EXPECT_TRUE(Has(log, "= Discovering external address\r\n" + std::string(78, '=') + "\r\nInvalid http response\r\n"))
        << log.substr(0, 2000);
    EXPECT_LT(log.size(), (size_t)DIAG_HTTP_REPLY_MAX);

    DiagHosts hosts;
    DiagLibGetHosts(&hosts);
    hosts.addressService[0] = 0;
    DiagLibSetHosts(&hosts);
    const u32 before = web.Requests();
    DiagLibRun(LogPath().c_str());
    log = ReadLog();
    EXPECT_TRUE(Has(log, "Not run: no address service is set\r\n"));
    EXPECT_EQ(web.Requests(), before);
}

// A display back end that shows nothing: the window station is visible.
struct QuietDisplay : UserBackEnd {};

struct DialogScript {
    bool cancel;
    std::thread viewer;
};

void Script(HWND dialog, void *context) {
    DialogScript *script = (DialogScript *)context;
    if (script->cancel) {
        PostMessageW(dialog, WM_COMMAND, 2, 0);
        return;
    }
    // Once the tests are done the button says "&View results": press it.
    script->viewer = std::thread([dialog] {
        while (GetWindowLongPtrW(dialog, DWLP_USER) != 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        PostMessageW(dialog, WM_COMMAND, 2, 0);
    });
}

TEST_F(DiagRunTest, TheDialogCancelsOrShowsTheLogAsALocalFile) {
    QuietDisplay display;
    UserSetBackEnd(&display);
    DialogScript cancel{true, {}};
    WindowControlSetDialogScript(Script, &cancel);
    EXPECT_EQ(DiagLibRun(LogPath().c_str()), 0);
    std::string log = ReadLog();
    EXPECT_TRUE(Has(log, "Test canceled\r\n<EOF>\r\n")) << log;
    EXPECT_EQ(ShellExecRecordCount(), 0u);

    DialogScript view{false, {}};
    WindowControlSetDialogScript(Script, &view);
    EXPECT_EQ(DiagLibRun(LogPath().c_str()), 1);
    view.viewer.join();
    WindowControlSetDialogScript(nullptr, nullptr);
    UserSetBackEnd(nullptr);
    log = ReadLog();
    EXPECT_TRUE(Has(log, "Test complete\r\n<EOF>\r\n"));
    ASSERT_EQ(ShellExecRecordCount(), 1u);
    EXPECT_EQ(ShellExecRecordGet(0), m_dir.Host("NetworkDiag.log"));
}

} // namespace
