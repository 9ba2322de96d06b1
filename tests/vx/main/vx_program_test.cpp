// The program itself: "Vx" started with an argument file and switches logs
// the switches it parsed (the password as "***") and ends cleanly; the
// short paths end without touching the archive; a start that cannot go on
// says why and ends with a failure code.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VxProgram : public testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_game = m_root / "game";
        fs::create_directories(m_game);
        // The program lies in a folder of its own, where it keeps its archive.
        m_program = m_game / "Vx";
        if (link(VX_PROGRAM, m_program.c_str()) != 0)
            fs::copy_file(VX_PROGRAM, m_program);
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    // Runs the program with the arguments; its exit code, standard error in
    // m_stderr.
    int Run(const std::vector<std::string> &arguments) {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            std::string entry = *e;
            for (const char *name : {"DISPLAY=", "VX_DISPLAY=", "HOME=", "XDG_CONFIG_HOME=", "XDG_DOCUMENTS_DIR=",
                                     "XDG_DATA_HOME=", "XDG_RUNTIME_DIR=", "VX_INSTALL_PREFIX="})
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
        env.push_back("VX_INSTALL_PREFIX=" + (m_root / "prefix").string());
        // The program's named mutexes apart from this process's own (an
        // in-process start holds the client's).
        fs::create_directories(m_root / "runtime");
        fs::permissions(m_root / "runtime", fs::perms::owner_all);
        env.push_back("XDG_RUNTIME_DIR=" + (m_root / "runtime").string());
        // First, so that they win over the defaults above.
        env.insert(env.begin(), m_extraEnv.begin(), m_extraEnv.end());
        std::vector<char *> envp;
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::vector<std::string> args = {m_program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        fs::path errPath = m_root / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = -1;
        int spawned = posix_spawn(&pid, m_program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_stderr = ReadText(errPath);
        EXPECT_TRUE(WIFEXITED(status)) << m_stderr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void WriteArgumentFile(const fs::path &path, const std::string &text, mode_t mode) {
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), mode);
    }

    fs::path m_root;
    fs::path m_game;
    fs::path m_program;
    std::string m_stderr;
    std::vector<std::string> m_extraEnv;
};

TEST_F(VxProgram, ArgumentFileAndSwitchesAreLoggedWithTheSecretMasked) {
    fs::path args = m_root / "login.txt";
    WriteArgumentFile(args, "-email player@kestrane.example\n-password \"pass word7\"\n", 0600);
    EXPECT_EQ(Run({"@" + args.string(), "-fps=30", "-windowed", "-exit"}), 0);
    for (const char *line : {"Switch email = player@kestrane.example\n", "Switch password = ***\n",
                             "Switch fps = 30\n", "Switch windowed = 1\n", "Switch exit = 1\n"})
        EXPECT_NE(m_stderr.find(line), std::string::npos) << line << "\n" << m_stderr;
    EXPECT_EQ(m_stderr.find("pass word7"), std::string::npos) << m_stderr;
    EXPECT_EQ(m_stderr.find("word7"), std::string::npos) << m_stderr;
    // "exit" ends right after the parse: no archive, no user folder.
    EXPECT_FALSE(fs::exists(m_game / "Vx.dat"));
    EXPECT_FALSE(fs::exists(m_root / "home"));
}

TEST_F(VxProgram, ArgumentFileOthersCanReadIsRefused) {
    fs::path args = m_root / "login.txt";
    WriteArgumentFile(args, "-password hunter2 -windowed\n", 0644);
    EXPECT_EQ(Run({"-exit", "@" + args.string()}), 0);
    EXPECT_NE(m_stderr.find("can be read by other users"), std::string::npos) << m_stderr;
    EXPECT_NE(m_stderr.find("chmod 600"), std::string::npos) << m_stderr;
    EXPECT_EQ(m_stderr.find("Switch windowed"), std::string::npos) << m_stderr;
    EXPECT_EQ(m_stderr.find("Switch password"), std::string::npos) << m_stderr;
}

// A first start where the program cannot be installed (the install prefix
// lies under a file) cannot go on: it says why on standard error and ends
// with a failure code, not with 0.
TEST_F(VxProgram, StartThatCannotGoOnSaysWhyAndFails) {
    std::ofstream(m_root / "blocked") << "a file where a folder is wanted\n";
    m_extraEnv.push_back("VX_INSTALL_PREFIX=" + (m_root / "blocked/prefix").string());
    EXPECT_EQ(Run({"-windowed"}), 1) << m_stderr;
    EXPECT_NE(m_stderr.find("The install prefix is not writable"), std::string::npos) << m_stderr;
}

TEST_F(VxProgram, DiagnosticsEndWithoutTheArchive) {
    // The diagnostics' default hosts, as the deployment names them, are the
    // loopback address here; the address service is not set, so its test
    // does not run.
    fs::path hosts = m_root / "hosts";
    std::ofstream(hosts) << "127.0.0.1 Diag1.tollmere.example File1.tollmere.example Auth1.tollmere.example "
                            "Trace1.tollmere.example Login1.platform.publisher.example\n";
    m_extraEnv.push_back("VX_HOSTS_FILE=" + hosts.string());
    EXPECT_EQ(Run({"-diag"}), 0);
    EXPECT_NE(m_stderr.find("Switch diag = 1"), std::string::npos) << m_stderr;
    EXPECT_NE(m_stderr.find("NetworkDiag.log"), std::string::npos) << m_stderr;
    EXPECT_FALSE(fs::exists(m_game / "Vx.dat"));
    // The user's data folder was made for the diagnostics log, which holds
    // the commands' outputs and is its owner's alone.
    EXPECT_TRUE(fs::is_directory(m_root / "home/Documents/Kestrane"));
    const fs::path log = m_root / "home/Documents/Kestrane/NetworkDiag.log";
    const std::string text = ReadText(log);
    for (const char *part : {"Tollmere diagnostic utility [", "*--> ip addr <--*\r\n", "*--> ss -tan <--*\r\n",
                             "Not run: no address service is set\r\n", "Diag1.tollmere.example\r\n",
                             "127.0.0.1:6112 - connect ", "*--> tracepath -n 127.0.0.1 <--*\r\n",
                             "*--> machine report <--*\r\n", "Test complete\r\n<EOF>\r\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // ss lists the TCP sockets under its own header line (where the
    // machine has it: the install script brings it).
    if (fs::exists("/usr/bin/ss") || fs::exists("/bin/ss")) {
        EXPECT_NE(text.find("State"), std::string::npos) << text;
    }
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
