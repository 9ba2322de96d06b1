// The program itself: "Vx" started with an argument file and switches logs
// the switches it parsed (the password as "***") and ends cleanly; the
// short paths end without touching the archive; a start that cannot go on
// says why and ends with a failure code; and once it has logged in against
// the test peers, no copy of the password from the argument file is left in
// its memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/os/win32/osreg.h"
#include "base/rtl/file.h"
#include "platform/win32/registry.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/assetpack_cache.h"
#include "tools/depwrite/depwrite.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_file.h"
#include "vx/download/dlfind.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf16(const std::string &ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Every place where `needle` lies in the writable memory of a (stopped)
// process, one line each with the mapping it is in. Mappings of a gigabyte
// or more are the sanitizer's reserved shadow, and skipped.
std::vector<std::string> FindInMemory(pid_t pid, const std::string &needle) {
    std::vector<std::string> found;
    const std::string proc = "/proc/" + std::to_string(pid);
    const int mem = open((proc + "/mem").c_str(), O_RDONLY);
    if (mem < 0) {
        ADD_FAILURE() << "cannot read the memory of process " << pid << ": errno " << errno;
        return found;
    }
    std::ifstream maps(proc + "/maps");
    constexpr size_t CHUNK = 16u << 20;
    std::vector<char> data(CHUNK + needle.size());
    for (std::string line; std::getline(maps, line);) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3 || perms[0] != 'r' || perms[1] != 'w' ||
            hi - lo >= (1ul << 30))
            continue;
        for (unsigned long at = lo; at < hi; at += CHUNK) {
            const size_t want = std::min<unsigned long>(CHUNK + needle.size(), hi - at);
            const ssize_t got = pread(mem, data.data(), want, (off_t)at);
            if (got <= 0)
                break;
            const std::string_view view(data.data(), (size_t)got);
            for (size_t hit = view.find(needle); hit != std::string_view::npos && hit < CHUNK;
                 hit = view.find(needle, hit + 1)) {
                char where[32];
                std::snprintf(where, sizeof(where), "%#lx", at + hit);
                found.push_back(std::string(where) + " in " + line);
            }
        }
    }
    close(mem);
    return found;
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

    // Starts the program with the arguments, standard error going to
    // m_root/stderr.txt; its process id.
    pid_t Spawn(const std::vector<std::string> &arguments) {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            std::string entry = *e;
            // The runtime folder too: a program that gets as far as the
            // single-instance check must not meet another test's copy.
            for (const char *name : {"DISPLAY=", "VX_DISPLAY=", "HOME=", "XDG_CONFIG_HOME=",
                                     "XDG_DOCUMENTS_DIR=", "XDG_DATA_HOME=", "XDG_STATE_HOME=",
                                     "XDG_RUNTIME_DIR=", "VX_INSTALL_PREFIX="})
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
        // A runtime folder of its own: the test program's may hold the
        // single-instance lock of a client an earlier test ran in-process.
        const fs::path runtime = m_root / "runtime";
        fs::create_directories(runtime);
        chmod(runtime.c_str(), 0700);
        env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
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
        return pid;
    }

    // Runs the program with the arguments; its exit code, standard error in
    // m_stderr.
    int Run(const std::vector<std::string> &arguments) {
        const pid_t pid = Spawn(arguments);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_stderr = ReadText(m_root / "stderr.txt");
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

TEST_F(VxProgram, AFailedAssertionLeavesItsReportBesideTheProgram) {
    // The clock's first read fails, once the program runs: an assertion.
    m_extraEnv.push_back("VX_PLATFORM_FAULTS=QueryPerformanceFrequency");
    EXPECT_EQ(Run({"-windowed"}), 1);
    const size_t switches = m_stderr.find("Switch windowed = 1\n");
    const size_t failure = m_stderr.find("Assertion failed: result, file ");
    ASSERT_NE(switches, std::string::npos) << m_stderr;
    ASSERT_NE(failure, std::string::npos) << m_stderr;
    EXPECT_LT(switches, failure);

    // Its report is in the program's folder, the report folder of a player's
    // start, readable by its owner only.
    const fs::path log = m_game / "Tollmere.log";
    const fs::path dump = m_game / "Crash.dmp";
    const std::string text = ReadText(log);
    EXPECT_NE(text.find("*--> Crash <--*\r\nAssertion: result\r\n"), std::string::npos) << text;
    EXPECT_EQ(ReadText(dump).compare(0, 8, "VXCRASH1"), 0);
    for (const fs::path &file : {log, dump})
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << file;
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

// The automatic log-in from an argument file, as a player starts it: once
// the program has logged in (and asked to travel), neither the password's
// UTF-16 form nor the argument file's own bytes are anywhere in its
// writable memory. The character's name, which the program keeps, is found
// there: the search itself works.
TEST_F(VxProgram, NoCopyOfThePasswordOutlivesTheLogIn) {
    const std::string password = "Wq7-larkspur-Zx4";
    PeerScenario scenario;
    scenario.portalUser = "player@kestrane.test"; // the log-in dialog takes e-mail addresses only
    scenario.portalPassword = password;
    VxPeer peer(scenario);
    ASSERT_TRUE(peer.Start(0));
    // The file servers: an empty dependency table, on a loopback address of
    // this run's own (they listen on the file servers' port, which another
    // run may hold on its own address).
    PeerFileScenario files;
    files.depFileId = 100001;
    files.files.push_back({100001, 4097, DepTableWrite({})});
    std::unique_ptr<VxFilePeer> filePeer;
    std::string address;
    for (u32 attempt = 0; attempt < 16 && !filePeer; ++attempt) {
        const u32 n = (u32)getpid() + attempt * 7919;
        address = "127." + std::to_string(100 + n % 100) + "." + std::to_string(1 + (n / 100) % 250) + ".2";
        files.addresses = {{address}};
        filePeer = std::make_unique<VxFilePeer>(files);
        if (!filePeer->Start(FILESRV_PORT))
            filePeer.reset();
    }
    ASSERT_TRUE(filePeer) << "no loopback address with a free file-server port";
    std::ofstream hosts(m_root / "hosts");
    for (u32 n = 1; n <= FILESRV_NAMES; ++n) {
        char16_t wide[128];
        FileSrvGetHostName(n, 0, wide, 128);
        hosts << address << ' ' << std::string(wide, wide + std::char_traits<char16_t>::length(wide)) << '\n';
    }
    hosts.close();
    m_extraEnv.push_back("VX_HOSTS_FILE=" + (m_root / "hosts").string());

    // The program's archive holds the interface's art; the program is
    // installed where it lies. The archive is packed once per program and
    // copied for each test.
    ASSERT_TRUE(assetpack_cache::CopyArchive((m_game / "Vx.dat").string()));
    const fs::path store = m_root / "config/kestrane";
    fs::create_directories(store);
    chmod((m_root / "config").c_str(), 0700);
    chmod(store.c_str(), 0700);
    PlatformRegistryFolderSet(store.c_str());
    std::u16string installed = file_test::Widen(m_program.string());
    for (char16_t &ch : installed)
        if (ch == u'/')
            ch = u'\\';
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Tollmere\\Kestrane", KEY_ALL_ACCESS);
    OsRegSetString(key, u"Path", installed.c_str());
    OsRegCloseKey(key);
    PlatformRegistryFolderSet(nullptr);

    const fs::path args = m_root / "login.txt";
    WriteArgumentFile(args, "-email player@kestrane.test -password " + password + " -character \"Brom Kettle\"\n", 0600);
    const std::string server = "127.0.0.1:" + std::to_string(peer.Port());
    const pid_t pid = Spawn({"@" + args.string(), "-authsrv", server, "-portal", server, "-windowed"});
    ASSERT_GT(pid, 0);
    // Logged in: the character is on its way into the world, by its map
    // (the character's summary names one) or by a game's key.
    bool travelling = false;
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!travelling && std::chrono::steady_clock::now() < giveUp && waitpid(pid, &status, WNOHANG) == 0)
        travelling = peer.WaitFor("C>S 41 ", 1, 50) || peer.WaitFor("C>S 37 ", 1, 50);
    if (!travelling) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "no log-in\n" << ReadText(m_root / "stderr.txt");
    }

    kill(pid, SIGSTOP);
    const std::vector<std::string> wide = FindInMemory(pid, Utf16(password));
    const std::vector<std::string> narrow = FindInMemory(pid, password);
    const std::vector<std::string> name = FindInMemory(pid, Utf16("Brom Kettle"));
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_FALSE(name.empty()) << "the character's name should be in the program's memory";
    for (const std::string &hit : wide)
        ADD_FAILURE() << "password (UTF-16) at " << hit;
    for (const std::string &hit : narrow)
        ADD_FAILURE() << "password (argument file bytes) at " << hit;
}

} // namespace
