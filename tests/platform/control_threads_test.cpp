// Holds of the stand-in platform layer: a held call waits at its start until
// released, in this process, or stops a child process armed through the
// environment.
#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace control_threads_test {

namespace {

// Gives up on an awaited event only after minutes: it fires on a hang alone.
constexpr auto GIVE_UP = std::chrono::minutes(10);
constexpr char HOLD_CHILD_ENV[] = "VX_HOLD_CHILD_FILE";
constexpr int CHILD_WRITES = 8;

std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

template <typename Done>
bool WaitFor(Done done) {
    auto end = std::chrono::steady_clock::now() + GIVE_UP;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Hold : public testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vxhold-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_host = pattern;
    }
    void TearDown() override {
        PlatformHoldReset();
        std::filesystem::remove_all(m_host);
    }

    std::string m_host;
};

TEST_F(Hold, HoldsOtherThreadsAfterThePassedCallsUntilReleased) {
    const std::string host = m_host + "/f";
    std::ofstream(host, std::ios::binary) << "abcdef";
    HANDLE file = CreateFileW(Wide(host).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    auto readOne = [&](char *c) {
        DWORD got = 0;
        return ReadFile(file, c, 1, &got, nullptr) && got == 1;
    };

    PlatformHoldSet("ReadFile", 1);
    std::atomic<int> done{0};
    char read[3] = {};
    std::thread worker([&] {
        for (char &c : read) {
            EXPECT_TRUE(readOne(&c));
            ++done;
        }
    });
    ASSERT_TRUE(WaitFor([] { return PlatformHeldCalls("ReadFile") == 1; }));
    EXPECT_EQ(done.load(), 1); // the passed call went through, the next waits
    // The thread that set the hold is neither held nor counted.
    char mine = 0;
    EXPECT_TRUE(readOne(&mine));
    EXPECT_EQ(mine, 'b');
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(PlatformHeldCalls("ReadFile"), 1u);
    EXPECT_EQ(PlatformHeldCalls("WriteFile"), 0u);

    PlatformHoldRelease("ReadFile");
    worker.join();
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(std::string(read, 3), "acd");
    EXPECT_EQ(PlatformHeldCalls("ReadFile"), 0u);
    CloseHandle(file);
}

// The child of the next test: writes CHILD_WRITES single bytes, then ends.
TEST(HoldChild, Run) {
    const char *host = getenv(HOLD_CHILD_ENV);
    if (!host)
        GTEST_SKIP() << "runs as the child of Hold.EnvironmentHoldStopsTheProcess";
    HANDLE file = CreateFileW(Wide(host).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    for (int i = 0; i < CHILD_WRITES; ++i) {
        char c = (char)('0' + i);
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(file, &c, 1, &put, nullptr));
    }
    CloseHandle(file);
    _exit(0);
}

TEST_F(Hold, EnvironmentHoldStopsTheProcess) {
    const std::string host = m_host + "/child";
    std::string fileEnv = std::string(HOLD_CHILD_ENV) + "=" + host;
    std::string holdEnv = "VX_PLATFORM_HOLDS=FlushFileBuffers:0,WriteFile:5";
    std::vector<char *> envp;
    for (char **e = environ; *e; ++e)
        envp.push_back(*e);
    envp.push_back(fileEnv.data());
    envp.push_back(holdEnv.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=HoldChild.Run";
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execve(self.c_str(), argv, envp.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    // Stopped at its sixth write, with five done; let go, it writes the rest.
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    std::ifstream stopped(host, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stopped), {}), "01234");
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream ended(host, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ended), {}), "01234567");
}

} // namespace

} // namespace control_threads_test
