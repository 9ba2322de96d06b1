// The demo's run command (tools/demo/run-demo) with the program and its
// tools in a build folder of its own: it takes the first loopback address
// pair whose port 6112 it can have, so that a second demo runs beside a first
// one, and ends at once, naming the port, when it can have none; a whole
// demo's log holds nothing but the switches and the connection lines (and
// the line about the message of the day's section whose token names no
// language, which the demo's file has on purpose).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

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
        fs::create_symlink(VX_MAPWRITE_PROGRAM, m_build / "tools/vx-mapwrite");
        fs::create_symlink(VX_ARCHIVE_PROGRAM, m_build / "tools/vx-archive");
    }
    void TearDown() override {
        for (int fd : m_held)
            close(fd);
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    // Listens on address:6112 as another program would; whether it holds
    // it. Where someone else has it already, nothing is held: that program
    // may let go of it at any moment.
    bool Hold(const std::string &address) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        if (fd < 0)
            return false;
        sockaddr_in name = {};
        name.sin_family = AF_INET;
        name.sin_port = htons(DEMO_PORT);
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &name.sin_addr), 1);
        if (bind(fd, (sockaddr *)&name, sizeof(name)) == 0 && listen(fd, 1) == 0) {
            m_held.push_back(fd);
            return true;
        }
        EXPECT_EQ(errno, EADDRINUSE) << address;
        close(fd);
        return false;
    }

    // The command that runs the demo headless for `seconds`, its standard
    // error going to m_root/stderr.txt.
    std::string Command(int seconds) const {
        return "env -u DISPLAY VX_DISPLAY=headless DEMO_SECONDS=" + std::to_string(seconds) + " HOME='" +
               (m_root / "home").string() + "' '" VX_RUN_DEMO "' '" + m_build.string() + "' >/dev/null 2>'" +
               (m_root / "stderr.txt").string() + "' </dev/null";
    }

    // The exit code of a finished demo, its standard error in m_stderr.
    int ExitCode(int status) {
        m_stderr = ReadText(m_root / "stderr.txt");
        EXPECT_TRUE(WIFEXITED(status)) << m_stderr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs the demo headless for a second; its exit code.
    int Run() { return ExitCode(std::system(Command(1).c_str())); }

    fs::path m_root;
    fs::path m_build;
    std::vector<int> m_held;
    std::string m_stderr;
};

TEST_F(RunDemo, PortTakenEverywhereEndsAtOnceNamingIt) {
    // Another program's hold on one of them could end before the demo looks:
    // the test needs all eight in its own hands.
    for (int n = 0; n < 8; ++n)
        if (!Hold("127.0." + std::to_string(n) + ".1"))
            GTEST_SKIP() << "another program holds port 6112 on 127.0." << n << ".1";
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(m_stderr, "run-demo: port 6112 is in use on 127.0.0.1 and on every other address tried (127.0.1.1 to "
                        "127.0.7.1); end the program that holds it and run the demo again\n");
    // Nothing was prepared for a demo that does not run.
    EXPECT_FALSE(fs::exists(m_build / "demo"));
    EXPECT_FALSE(fs::exists(m_build / "demo-2"));
}

TEST_F(RunDemo, SecondDemoTakesTheNextAddressPair) {
    // The first demo's address is taken, as a first demo takes it.
    if (!Hold("127.0.0.1"))
        GTEST_SKIP() << "another program holds port 6112 on 127.0.0.1";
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

// The process whose program is `program`, or 0.
pid_t FindProcess(const fs::path &program) {
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "exe", gone) == program)
            return (pid_t)std::stol(name);
    }
    return 0;
}

// A whole demo, as a player runs it: once the game server has sent the
// character's inventory (the peer's "game S>C 330", its last message), the
// client is asked to end as Ctrl+C would.
// Its log on standard error holds the switches it was given, the connection
// lines and nothing else (no missing file, no invalid model position); the
// other lines allowed are the sound system's when the machine has no sound
// output and the first conversion of the map and of its texture tiles,
// which the demo stores as delivered, should the client get that far. The demo ends with the client's 0.
TEST_F(RunDemo, WholeDemoLogHoldsOnlySwitchesAndConnectionLines) {
    std::string command = Command(3600);
    char *argv[] = {(char *)"sh", (char *)"-c", command.data(), nullptr};
    pid_t demo = -1;
    ASSERT_EQ(posix_spawn(&demo, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    bool ended = false;
    fs::path folder;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (folder.empty() && !ended && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = waitpid(demo, &status, WNOHANG) == demo;
        for (const char *name : {"demo", "demo-2", "demo-3", "demo-4", "demo-5", "demo-6", "demo-7", "demo-8"})
            if (ReadText(m_build / name / "peer.log").find("\ngame S>C 330 ") != std::string::npos)
                folder = m_build / name;
    }
    const pid_t client = folder.empty() ? 0 : FindProcess(folder / "Vx");
    if (client)
        kill(client, SIGINT);
    if (!ended) {
        if (!client)
            kill(demo, SIGKILL);
        while (waitpid(demo, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const int code = ExitCode(status);
    ASSERT_NE(client, 0) << "the client never got its inventory\n" << m_stderr;
    EXPECT_EQ(code, 0) << m_stderr;
    // The inventory went whole: its record, the four items with their
    // details, the bag and the equipment; the client refused none of it (a
    // refusal, or an item whose composite record the pack lacks, would be a
    // line in its log).
    const std::string transcript = ReadText(folder / "peer.log");
    auto count = [&](const std::string &prefix) {
        size_t seen = 0;
        for (size_t at = transcript.find("\n" + prefix); at != std::string::npos;
             at = transcript.find("\n" + prefix, at + 1))
            ++seen;
        return seen;
    };
    EXPECT_EQ(count("game S>C 327 "), 1u);
    EXPECT_EQ(count("game S>C 357 "), 4u);
    EXPECT_EQ(count("game S>C 322 "), 2u);
    EXPECT_EQ(count("game S>C 321 "), 3u);
    // Before it, the player's guild, and as the client went online its
    // friend's presence and her whisper, once.
    EXPECT_EQ(count("game S>C 291 12 "), 1u);
    EXPECT_EQ(count("game S>C 283 12 "), 1u);
    EXPECT_EQ(count("C>S 14 1"), 1u);
    EXPECT_EQ(count("S>C 11 1 "), 1u);
    EXPECT_EQ(count("S>C 12 "), 1u);

    std::istringstream lines(m_stderr);
    int switches = 0, connections = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Switch ", 0) == 0) {
            ++switches;
        } else if (line.rfind("AuthSrv (127.0.", 0) == 0 || line.rfind("Using Portal DLL ", 0) == 0) {
            ++connections;
        } else if (line.rfind("run-demo: ", 0) != 0 && line != "Sound failed to init" &&
                   !(line.rfind("Map file '", 0) == 0 &&
                     line.find("' failed to load.  Attempting to re-bloat.") != std::string::npos) &&
                   line.rfind("Bloating terrain texture: '", 0) != 0 &&
                   line != "Unknown flag token 'Lang' in MotD file") {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    EXPECT_EQ(switches, 6) << m_stderr;
    EXPECT_EQ(connections, 2) << m_stderr;
}

// With an empty account the automatic log-in finds no character to play:
// the pregame says so and goes on to making one, and no game server is
// entered until the player does.
TEST_F(RunDemo, AnEmptyAccountLeavesThePlayerToMakeACharacter) {
    std::string command = "DEMO_EMPTY_ACCOUNT=1 " + Command(3600);
    char *argv[] = {(char *)"sh", (char *)"-c", command.data(), nullptr};
    pid_t demo = -1;
    ASSERT_EQ(posix_spawn(&demo, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    const std::string line = "Pregame: the log-in's character 'Brom Kettle' is not listed or cannot be played";
    int status = 0;
    bool ended = false, seen = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!seen && !ended && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = waitpid(demo, &status, WNOHANG) == demo;
        seen = ReadText(m_root / "stderr.txt").find(line) != std::string::npos;
    }
    fs::path folder;
    for (const char *name : {"demo", "demo-2", "demo-3", "demo-4", "demo-5", "demo-6", "demo-7", "demo-8"})
        if (ReadText(m_build / name / "peer.log").find("\nportal C>S token ") != std::string::npos)
            folder = m_build / name;
    const pid_t client = folder.empty() ? 0 : FindProcess(folder / "Vx");
    if (client)
        kill(client, SIGINT);
    if (!ended) {
        if (!client)
            kill(demo, SIGKILL);
        while (waitpid(demo, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const int code = ExitCode(status);
    ASSERT_TRUE(seen) << m_stderr;
    EXPECT_EQ(code, 0) << m_stderr;
    EXPECT_EQ(ReadText(folder / "peer.log").find("-- game connect"), std::string::npos);
}

// A log-in by hand: the client is told the account's e-mail alone, so the
// log-in page waits for the password and names no security character, for
// the empty account as for the full one. Once the client has reached its
// log-in library, however long that took, the demo is asked to end as a
// closed terminal would (a TERM to its script), which it hands on to the
// client, and it ends with the client's 0.
TEST_F(RunDemo, ALogInByHandNamesTheAccountAlone) {
    std::string command = "exec env DEMO_LOGIN=hand DEMO_EMPTY_ACCOUNT=1 " + Command(3600);
    char *argv[] = {(char *)"sh", (char *)"-c", command.data(), nullptr};
    pid_t demo = -1;
    ASSERT_EQ(posix_spawn(&demo, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    int status = 0;
    bool ended = false, seen = false;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!seen && !ended && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = waitpid(demo, &status, WNOHANG) == demo;
        seen = ReadText(m_root / "stderr.txt").find("\nUsing Portal DLL ") != std::string::npos;
    }
    if (!ended) {
        kill(demo, seen ? SIGTERM : SIGKILL);
        while (waitpid(demo, &status, 0) < 0 && errno == EINTR) {
        }
    }
    EXPECT_EQ(ExitCode(status), 0) << m_stderr;
    ASSERT_TRUE(seen) << m_stderr;
    EXPECT_NE(m_stderr.find("Switch email = player@kestrane.test\n"), std::string::npos) << m_stderr;
    EXPECT_EQ(m_stderr.find("Switch password"), std::string::npos) << m_stderr;
    EXPECT_EQ(m_stderr.find("Switch character"), std::string::npos) << m_stderr;
    fs::path folder;
    for (const char *name : {"demo", "demo-2", "demo-3", "demo-4", "demo-5", "demo-6", "demo-7", "demo-8"})
        if (fs::exists(m_build / name / "peer.log"))
            folder = m_build / name;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(ReadText(folder / "peer.log").find("\nportal C>S token "), std::string::npos) << "no log-in until typed";
}

} // namespace
} // namespace run_demo_test
