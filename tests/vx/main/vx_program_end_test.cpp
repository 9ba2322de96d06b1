// The program itself while it runs: "Vx", installed in its own folder and
// started as a player starts it (here headless, with no server to reach, so
// it waits on its splash), ends through its normal shut-down when asked to
// from outside, and what it made on disk has the modes docs/demo.md states
// whatever the umask it was started with.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vx_running_test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Long enough for a start and an end on a machine whose every core is busy;
// only a hang takes it.
constexpr auto PATIENCE = std::chrono::minutes(3);

std::string ReadText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The permission bits, written in octal by the test's messages.
std::string Mode(const fs::path &path) {
    char text[8];
    snprintf(text, sizeof(text), "%04o", (unsigned)(fs::symlink_status(path).permissions() & fs::perms::all));
    return text;
}

// The registry file that records the installation in the program's folder,
// as the installer leaves it: value "Path" of the product's key, the
// program's path in the program's form, UTF-16 with its terminator.
std::string InstallRecord(const fs::path &program) {
    std::string body = "kestrane-registry 1\nk Software Tollmere Kestrane\nv Path 1 ";
    std::string path = program.string();
    char hex[8];
    for (char c : path) {
        snprintf(hex, sizeof(hex), "%02x00", (unsigned char)(c == '/' ? '\\' : c));
        body += hex;
    }
    body += "0000\n";
    // The store's checksum line: 64-bit FNV-1a of everything before it.
    unsigned long long hash = 0xCBF29CE484222325ULL;
    for (char c : body) {
        hash ^= (unsigned char)c;
        hash *= 0x100000001B3ULL;
    }
    char end[40];
    snprintf(end, sizeof(end), "end %016llx\n", hash);
    return body + end;
}

class VxRunning : public testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-running-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_game = m_root / "game";
        m_runtime = m_root / "runtime";
        fs::create_directories(m_game);
        fs::create_directory(m_runtime);
        fs::permissions(m_runtime, fs::perms::owner_all);
        m_program = m_game / "Vx";
        if (link(VX_PROGRAM, m_program.c_str()) != 0)
            fs::copy_file(VX_PROGRAM, m_program);
        const fs::path config = m_root / "config/kestrane";
        fs::create_directories(config);
        fs::permissions(m_root / "config", fs::perms::owner_all);
        fs::permissions(config, fs::perms::owner_all);
        std::ofstream(config / "registry-user.txt", std::ios::binary) << InstallRecord(m_program);
        fs::permissions(config / "registry-user.txt", fs::perms::owner_read | fs::perms::owner_write);
        // The file servers' names lead nowhere.
        std::ofstream(m_root / "hosts") << "127.43.21.9 File1.tollmere.example File2.tollmere.example\n";
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    // Starts the program under umask 000 (a shell sets it and becomes the
    // program), its log in m_root/stderr.txt.
    void Start() {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            std::string entry = *e;
            for (const char *name : {"DISPLAY=", "VX_DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DOCUMENTS_DIR=",
                                     "XDG_DATA_HOME=", "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=", "VX_INSTALL_PREFIX=",
                                     "VX_HOSTS_FILE="})
                if (entry.rfind(name, 0) == 0)
                    entry.clear();
            if (!entry.empty())
                env.push_back(entry);
        }
        env.push_back("VX_DISPLAY=headless");
        env.push_back("HOME=" + (m_root / "home").string());
        env.push_back("XDG_CONFIG_HOME=" + (m_root / "config").string());
        env.push_back("XDG_DOCUMENTS_DIR=" + (m_root / "home/Documents").string());
        env.push_back("XDG_DATA_HOME=" + (m_root / "home/.local/share").string());
        env.push_back("XDG_STATE_HOME=" + (m_root / "home/.local/state").string());
        env.push_back("XDG_RUNTIME_DIR=" + m_runtime.string());
        env.push_back("VX_INSTALL_PREFIX=" + (m_root / "prefix").string());
        env.push_back("VX_HOSTS_FILE=" + (m_root / "hosts").string());
        std::vector<char *> envp;
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::vector<std::string> args = {"/bin/sh", "-c", "umask 000 && exec \"$0\" \"$@\"", m_program.string(),
                                         "-email",  "player@kestrane.example",  "-password",
                                         "secret",  "-authsrv",                 "127.43.21.9:1",
                                         "-portal", "127.43.21.9:1",            "-windowed"};
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const fs::path errPath = m_root / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // The signals as a player's shell hands them to a program it starts in
        // the foreground, whatever this test was started with: a script's
        // background job, or nohup, has SIGINT ignored, and an ignored signal
        // stays ignored across exec.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        ASSERT_EQ(posix_spawn(&m_pid, "/bin/sh", &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The socket the running program answers other copies of itself on: it
    // exists once the program shows its first window.
    fs::path Socket() const { return m_runtime / ("win-" + std::to_string(m_pid) + ".sock"); }

    // True once the program has shown its window; false when it ended first
    // or took longer than any start takes.
    bool WaitShown() {
        for (auto giveUp = Clock::now() + PATIENCE; Clock::now() < giveUp;) {
            if (fs::exists(Socket()))
                return true;
            if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits for the program's end; its exit code, or -1 when a signal ended
    // it or it would not end (then it is killed, so that it cannot stand in
    // for the next copy started).
    int WaitEnd() {
        for (auto giveUp = Clock::now() + PATIENCE; Clock::now() < giveUp;) {
            if (waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return -1;
    }

    std::string Log() const { return ReadText(m_root / "stderr.txt"); }

    fs::path m_root;
    fs::path m_game;
    fs::path m_runtime;
    fs::path m_program;
    pid_t m_pid = -1;
    int m_status = 0;
};

TEST_F(VxRunning, WhatItMakesHasItsStatedModesUnderAnyUmask) {
    Start();
    ASSERT_TRUE(WaitShown()) << Log();
    struct Made {
        fs::path path;
        const char *mode;
    } made[] = {
        {m_game / "Vx.dat", "0644"},
        {m_root / "home/Documents", "0700"},
        {m_root / "home/Documents/Kestrane", "0755"},
        {Socket(), "0600"},
    };
    for (const Made &m : made) {
        ASSERT_TRUE(fs::exists(fs::symlink_status(m.path))) << m.path;
        EXPECT_EQ(Mode(m.path), m.mode) << m.path;
    }
    kill(m_pid, SIGTERM);
    EXPECT_EQ(WaitEnd(), 0) << Log();
}

TEST_F(VxRunning, EndRequestsRunTheNormalShutDown) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        Start();
        ASSERT_TRUE(WaitShown()) << Log();
        EXPECT_FALSE(fs::is_empty(m_runtime));
        kill(m_pid, signal);
        EXPECT_EQ(WaitEnd(), 0) << Log();
        // Its lock files and socket went with it.
        for (const fs::directory_entry &left : fs::directory_iterator(m_runtime))
            ADD_FAILURE() << left.path();
    }
}

} // namespace

} // namespace vx_running_test
