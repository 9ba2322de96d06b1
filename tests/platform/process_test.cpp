/*
 * Starts real child processes through the Win32 calls and checks what the child was given, how it
 * ended and which error a refused start leaves. Each test has a scratch directory of its own, into
 * which the probe program writes its arguments and from which Read fetches them. Run waits for the
 * child, so its file is complete by then, while the WinExec test has to poll for it. The failure
 * tests call CreateProcessW directly, because there GetLastError is the result. The last test also
 * covers reading environment variables.
 */
#include "platform/win32/process.h"

#include "platform/win32/fileapi.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace process_test {

namespace {

// A wait for a started process gives up only after minutes: on a hang alone.
constexpr DWORD GIVE_UP_MS = 10 * 60 * 1000;

class ProcessTest : public testing::Test {
protected:
    void SetUp() override {
        m_dir = ScratchDirMake("vx-process");
        // A fatal failure in SetUp keeps the test body from running, so no path is built from an
        // empty directory name.
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { ScratchDirRemove(m_dir); }

    // A file that does not exist reads as an empty string, which the polling loop of the WinExec
    // test relies on.
    std::string Read(const std::string &name) {
        std::ifstream file(m_dir + "/" + name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Starts the command line, waits for the process and returns its exit code.
    DWORD Run(const std::u16string &line) {
        // CreateProcessW takes a writable command line, so it gets a copy of the constant one.
        std::u16string buffer = line;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info)) {
            ADD_FAILURE() << "CreateProcessW failed " << GetLastError();
            // No test expects this value, so the caller's comparison fails too.
            return 0xFFFFFFFF;
        }
        EXPECT_EQ(WaitForSingleObject(info.hProcess, GIVE_UP_MS), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return code;
    }

    // Widens byte by byte, which is right for ASCII text only.
    std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

    std::string m_dir;
};

// The command line is split as a Windows program's start-up code splits it,
// and nothing interprets it further: no shell expands, substitutes or chains.
TEST_F(ProcessTest, SplitsArgumentsWithoutShell) {
    // In the third case the program sees a\\"b c" d. Two backslashes before a quote become one and
    // the quote still opens a group, giving a\b c and then d. In the fourth, \" is a plain quote,
    // and the backslash in x\y stays because no quote follows it. The last shows that "" is one
    // empty argument, not none.
    const struct {
        const char *args;
        const char *expected;
    } cases[] = {
        {"a b", "a\nb\n"},
        {"\"two words\" plain", "two words\nplain\n"},
        {"a\\\\\"b c\" d", "a\\b c\nd\n"},
        {"\\\"quote\\\" x\\y", "\"quote\"\nx\\y\n"},
        {"$HOME `id` ;rm -x | > out", "$HOME\n`id`\n;rm\n-x\n|\n>\nout\n"},
        {"\"\"", "\n"},
    };
    for (const auto &c : cases) {
        std::string line = std::string("\"") + VX_OSPATCH_PROBE + "\" --echo " + m_dir +
                           "/args.txt " + c.args;
        EXPECT_EQ(Run(Wide(line)), 7u) << c.args;
        EXPECT_EQ(Read("args.txt"), c.expected) << c.args;
    }
    struct stat status;
    EXPECT_NE(stat((m_dir + "/out").c_str(), &status), 0);
}

TEST_F(ProcessTest, ReportsFailures) {
    std::u16string missing = Wide("\"" + m_dir + "/nothing\" -x");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A file that may not be run, and one that is no program.
    std::string plain = m_dir + "/plain";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // start is tried. The file has no execute permission yet, hence the access error.
    std::ofstream(plain) << "not a program\n";
    std::u16string line = Wide(plain);
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &info));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    std::u16string wide = Wide(plain);
    EXPECT_TRUE(PlatformSetExecutable(wide.c_str()));
    struct stat status;
    ASSERT_EQ(stat(plain.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission and special bits. With 0755 in place
    // the next start gets past the permission check and fails on the content instead.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &info));
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);

    // Unsupported requests are refused, not half served.
    std::u16string probe = Wide(std::string("\"") + VX_OSPATCH_PROBE + "\"");
    // The probe is a program that runs in the other tests, so the flag alone is the reason for the
    // refusal.
    EXPECT_FALSE(CreateProcessW(nullptr, probe.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                nullptr, nullptr, &startup, &info));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    // WinExec reports success with a value above 31, so anything below 32 is an error.
    EXPECT_LT(WinExec((m_dir + "/nothing").c_str(), SW_SHOWNORMAL), 32u);
}

TEST_F(ProcessTest, WinExecAndEnvironment) {
    std::string line = std::string(VX_OSPATCH_PROBE) + " --echo " + m_dir + "/w.txt one";
    EXPECT_EQ(WinExec(line.c_str(), SW_SHOWNORMAL), 33u);
    // WinExec hands back no process handle to wait on, so the file is polled every 10 ms until it
    // has content.
    for (DWORD waited = 0; waited < GIVE_UP_MS && Read("w.txt").empty(); waited += 10)
        usleep(10000);
    EXPECT_EQ(Read("w.txt"), "one\n");

    setenv("VX_PROCESS_TEST_VAR", "value", 1);
    char16_t buffer[16];
    // With enough room the result is the length without the terminator, 5 for "value". A buffer of
    // 5 is one short, and the result is then the size needed with the terminator, 6.
    EXPECT_EQ(GetEnvironmentVariableW(u"VX_PROCESS_TEST_VAR", buffer, 16), 5u);
    EXPECT_EQ(std::u16string(buffer), u"value");
    EXPECT_EQ(GetEnvironmentVariableW(u"VX_PROCESS_TEST_VAR", buffer, 5), 6u);
    unsetenv("VX_PROCESS_TEST_VAR");
    EXPECT_EQ(GetEnvironmentVariableW(u"VX_PROCESS_TEST_VAR", buffer, 16), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

} // namespace

} // namespace process_test
