// The demo's run command (tools/demo/run-demo) with the program and its
// tools in a build folder of its own: it takes the first loopback address
// pair whose port 6112 it can have, so that a second demo runs beside a first
// one, and ends at once, naming the port, when it can have none.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace run_demo_test {
namespace {

namespace fs = std::filesystem;

constexpr int DEMO_PORT = 6112;

std::string ReadText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RunDemo : public testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-run-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_build = m_root / "build";
        fs::create_directories(m_build / "tools");
        fs::create_symlink(VX_PROGRAM, m_build / "Vx");
        fs::create_symlink(VX_PEER_PROGRAM, m_build / "tools/vxpeer");
        fs::create_symlink(VX_ASSETPACK_PROGRAM, m_build / "tools/vx-assetpack");
        fs::create_symlink(VX_DEPWRITE_PROGRAM, m_build / "tools/vx-depwrite");
    }
    void TearDown() override {
        for (int fd : m_held)
            close(fd);
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    // Listens on address:6112 as another program would. Where someone else
    // has it already, it is as busy for the demo: nothing is held then.
    void Hold(const std::string &address) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in name = {};
        name.sin_family = AF_INET;
        name.sin_port = htons(DEMO_PORT);
        ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &name.sin_addr), 1);
        if (bind(fd, (sockaddr *)&name, sizeof(name)) == 0 && listen(fd, 1) == 0) {
            m_held.push_back(fd);
            return;
        }
        EXPECT_EQ(errno, EADDRINUSE) << address;
        close(fd);
    }

    // Runs the demo headless for a second; its exit code, its standard
    // error in m_stderr.
    int Run() {
        const fs::path err = m_root / "stderr.txt";
        const std::string command = "env -u DISPLAY VX_DISPLAY=headless DEMO_SECONDS=1 HOME='" + (m_root / "home").string() +
                                    "' '" VX_RUN_DEMO "' '" + m_build.string() + "' >/dev/null 2>'" + err.string() +
                                    "' </dev/null";
        const int status = std::system(command.c_str());
        m_stderr = ReadText(err);
        EXPECT_TRUE(WIFEXITED(status)) << m_stderr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path m_root;
    fs::path m_build;
    std::vector<int> m_held;
    std::string m_stderr;
};

TEST_F(RunDemo, PortTakenEverywhereEndsAtOnceNamingIt) {
    for (int n = 0; n < 8; ++n)
        Hold("127.0." + std::to_string(n) + ".1");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(m_stderr, "run-demo: port 6112 is in use on 127.0.0.1 and on every other address tried (127.0.1.1 to "
                        "127.0.7.1); end the program that holds it and run the demo again\n");
    // Nothing was prepared for a demo that does not run.
    EXPECT_FALSE(fs::exists(m_build / "demo"));
    EXPECT_FALSE(fs::exists(m_build / "demo-2"));
}

TEST_F(RunDemo, SecondDemoTakesTheNextAddressPair) {
    // The first demo's address is taken, as a first demo takes it.
    Hold("127.0.0.1");
    EXPECT_EQ(Run(), 0) << m_stderr;
    EXPECT_FALSE(fs::exists(m_build / "demo"));
    // The second pair, unless yet another program holds that one too.
    int pair = 1;
    while (pair < 8 && !fs::exists(m_build / ("demo-" + std::to_string(pair + 1))))
        ++pair;
    ASSERT_LT(pair, 8) << m_stderr;
    const fs::path demo = m_build / ("demo-" + std::to_string(pair + 1));
    const std::string auth = "127.0." + std::to_string(pair) + ".1", files = "127.0." + std::to_string(pair) + ".2";
    EXPECT_EQ(ReadText(demo / "peer.log").rfind("vxpeer: authentication, game-server and portal roles on " + auth +
                                                    ":6112\n",
                                                0),
              0u);
    EXPECT_EQ(ReadText(demo / "files.log").rfind("vxpeer: file role on port 6112\n", 0), 0u);
    EXPECT_NE(ReadText(demo / "files.scenario").find("address " + files + "\n"), std::string::npos);
    EXPECT_EQ(ReadText(demo / "hosts").rfind(files + " File1.tollmere.example\n", 0), 0u);
}

} // namespace
} // namespace run_demo_test
