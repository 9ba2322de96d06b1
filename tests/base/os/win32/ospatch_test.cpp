#include "base/os/win32/ospatch.h"

#include "base/crypt/cpted25519.h"
#include "base/os/win32/oscmd.h"
#include "base/rtl/cmd.h"
#include "base/rtl/log.h"
#include "platform/control/platform_control.h"
#include "platform/win32/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace ospatch_test {

namespace {

// How long a wait for another process gives up after: minutes, so that only a
// hang ends it. A hand-over copies and checks the probe, tens of megabytes,
// several times over, which takes more than a minute on a loaded machine.
constexpr DWORD GIVE_UP_MS = 10 * 60 * 1000;

const u8 SEED[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

std::string Show(const std::u16string &text) {
    return std::string(text.begin(), text.end());
}

std::string ReadFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &data) {
    std::ofstream(path, std::ios::binary) << data;
}

bool Exists(const std::string &path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::string Signed(const std::string &program, const u8 *seed = SEED) {
    CArray<u8> image;
    OsPatchSignImage(&image, program.data(), (u32)program.size(), seed);
    return std::string((const char *)image.m_data, image.m_count);
}

std::string PublicKeyHex(const u8 *seed = SEED) {
    u8 key[32];
    Ed25519PublicKey(key, seed);
    std::string hex;
    char digits[3];
    for (u8 b : key) {
        snprintf(digits, sizeof(digits), "%02x", b);
        hex += digits;
    }
    return hex;
}

class OsPatchTest : public testing::Test {
protected:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-ospatch-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern.data()));
        m_dir = pattern;
        OsPatchSetPublicKey(nullptr);
        unsetenv("VX_PATCH_PUBLIC_KEY");
    }
    void TearDown() override {
        OsPatchSetPublicKey(nullptr);
        unsetenv("VX_PATCH_PUBLIC_KEY");
        PlatformFaultReset();
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    std::string Path(const std::string &name) { return m_dir + "/" + name; }

    // The probe program copied in as `name`, runnable.
    std::string InstallProbe(const std::string &name) {
        std::string path = Path(name);
        WriteFile(path, ReadFile(VX_OSPATCH_PROBE));
        chmod(path.c_str(), 0755);
        return path;
    }

    // Runs the command line to its end; its exit code.
    DWORD Run(const std::string &line) {
        std::u16string buffer = Wide(line);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info)) {
            ADD_FAILURE() << "cannot start " << line;
            return 0xFFFFFFFF;
        }
        EXPECT_EQ(WaitForSingleObject(info.hProcess, GIVE_UP_MS), WAIT_OBJECT_0) << line;
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return code;
    }

    // Runs a program with this argument vector, as the host hands it over.
    int Spawn(const std::vector<std::string> &args) {
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t child;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits for a file the probe writes at the end of a hand-over.
    std::string WaitForFile(const std::string &name) {
        for (DWORD waited = 0; waited < GIVE_UP_MS && !Exists(Path(name)); waited += 10)
            usleep(10000);
        return ReadFile(Path(name));
    }

    std::string m_dir;
};

TEST(OsPatchCommandLine, BuildsCopyCommandLines) {
    const struct {
        const char16_t *current;
        const char16_t *exe;
        bool image;
        const char16_t *expected;
    } cases[] = {
        {u"\"C:\\Vx\\Vx.exe\" -windowed", u"C:\\Vx\\Vx.tmp", true,
         u"\"C:\\Vx\\Vx.tmp\" -windowed -image"},
        {u"\"C:\\Vx\\Vx.exe\"", u"C:\\Vx\\Vx.tmp", true, u"\"C:\\Vx\\Vx.tmp\" -image"},
        {u"C:\\Vx\\Vx.exe -windowed -mute", u"C:\\Vx\\Vx.exe", false,
         u"\"C:\\Vx\\Vx.exe\" -windowed -mute"},
        {u"\"C:\\Vx\\Vx.exe -windowed", u"C:\\Vx\\Vx.tmp", true, u"\"C:\\Vx\\Vx.tmp\" -image"},
        // The password is never handed to the started copy.
        {u"Vx -windowed -password=hunter2 -email=a@b.c", u"/g/Vx.tmp", true,
         u"\"/g/Vx.tmp\" -windowed -email=a@b.c -image"},
        {u"Vx -password hunter2", u"/g/Vx", false, u"\"/g/Vx\""},
    };
    for (const auto &c : cases) {
        CArray<char16_t> line;
        OsPatchBuildCommandLine(&line, c.current, c.exe, c.image);
        EXPECT_EQ(Show(line.m_data), Show(c.expected)) << Show(c.current);
    }
}

// A long command line reaches the started copy whole, the image switch last;
// one longer than a process may be given is refused with a log line, never
// cut short.
TEST_F(OsPatchTest, LongCommandLinesAreHandedOnWholeOrRefused) {
    std::string vx = InstallProbe("Vx");
    std::string echo = InstallProbe("Echo");
    const std::string longArg = "-name=" + std::string(700, 'x') + "y";
    ASSERT_EQ(Spawn({vx, "--run", echo, longArg, "-windowed"}), 0);
    std::string line = WaitForFile("echo.txt");
    EXPECT_EQ(line, echo + " --run " + echo + " " + longArg + " -windowed -image");
    unlink(Path("echo.txt").c_str());

    const std::string tooLong(OSPATCH_COMMAND_LINE_CHARS, 'z');
    ASSERT_EQ(Spawn({vx, "--run", echo, tooLong}), 5);
    EXPECT_NE(ReadFile(Path("log.txt")).find("would be longer than 32766 characters; not started"),
              std::string::npos)
        << ReadFile(Path("log.txt")).substr(0, 200);
    EXPECT_FALSE(Exists(Path("echo.txt")));
}

TEST_F(OsPatchTest, WritesInPiecesAndReplacesInOneStep) {
    std::string path = Path("Vx.tmp");
    WriteFile(path, std::string(200000, 'o'));
    chmod(path.c_str(), 0444); // read-only: cleared first
    std::string data(150000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 31);
    CArray<u32> pieces;
    OsPatchRecordWrites(&pieces);
    std::u16string wide = Wide(path);
    EXPECT_EQ(OsPatch(wide.c_str(), data.data(), (u32)data.size(), 0), 1u);
    OsPatchRecordWrites(nullptr);
    ASSERT_EQ(pieces.m_count, 3u);
    EXPECT_EQ(pieces.m_data[0], 65536u);
    EXPECT_EQ(pieces.m_data[1], 65536u);
    EXPECT_EQ(pieces.m_data[2], 18928u);
    EXPECT_EQ(ReadFile(path), data); // the longer old file is cut
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u); // runnable, writable by the owner only
    EXPECT_FALSE(Exists(path + ".part"));

    EXPECT_EQ(OsPatch(wide.c_str(), nullptr, 0, 0), 1u);
    EXPECT_EQ(ReadFile(path), "");
}

// A failed write leaves the old file as it was, never half replaced.
TEST_F(OsPatchTest, FailedWriteKeepsOldFile) {
    std::string path = Path("Vx");
    WriteFile(path, "old program");
    std::u16string wide = Wide(path);
    std::string data(100000, 'n');
    for (const char *fault : {"WriteFile.Short", "WriteFile.DiskFull", "FlushFileBuffers"}) {
        PlatformFaultSet(fault, 1);
        EXPECT_EQ(OsPatch(wide.c_str(), data.data(), (u32)data.size(), 0), 0u) << fault;
        PlatformFaultReset();
        EXPECT_EQ(ReadFile(path), "old program") << fault;
        EXPECT_FALSE(Exists(path + ".part")) << fault;
    }
}

// The part file is always made afresh: a link placed at its name is never
// followed (its target stays as it was), and nothing that is not a regular
// file of this user is written or removed; a leftover of the user's own is
// replaced.
TEST_F(OsPatchTest, PartFileIsMadeFreshNeverThroughALink) {
    LogQueue *log = LogQueueCreate(0);
    const std::string path = Path("Vx"), part = path + ".part";
    WriteFile(path, "old program");
    WriteFile(Path("victim"), "precious");
    std::u16string wide = Wide(path);
    auto inTheWay = [&](const char *what) {
        EXPECT_EQ(OsPatch(wide.c_str(), "new", 3, 0), 0u) << what;
        EXPECT_EQ(ReadFile(path), "old program") << what;
        EXPECT_TRUE(Exists(part)) << what;
        unlink(part.c_str());
        rmdir(part.c_str());
    };
    ASSERT_EQ(symlink(Path("victim").c_str(), part.c_str()), 0);
    inTheWay("link to a file");
    EXPECT_EQ(ReadFile(Path("victim")), "precious");
    ASSERT_EQ(symlink(Path("nowhere").c_str(), part.c_str()), 0);
    inTheWay("dangling link");
    EXPECT_FALSE(Exists(Path("nowhere")));
    ASSERT_EQ(mkfifo(part.c_str(), 0600), 0);
    inTheWay("pipe");
    ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
    inTheWay("folder");
    WriteFile(part, "leftover of an interrupted update");
    EXPECT_EQ(OsPatch(wide.c_str(), "new", 3, 0), 1u);
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_FALSE(Exists(part));

    std::string messages;
    int severity;
    while (const char16_t *text = LogQueueNext(log, &severity))
        messages += Show(text) + "\n";
    LogQueueDestroy(log);
    EXPECT_NE(messages.find("is in the way and is not a file of this user; update refused"), std::string::npos)
        << messages;
}

// A part file of another user is in the way too: it is neither written nor
// removed.
TEST_F(OsPatchTest, PartFileOfAnotherUserIsLeftAlone) {
    const std::string path = Path("Vx"), part = path + ".part";
    WriteFile(path, "old program");
    WriteFile(part, "theirs");
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    if (chown(part.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "the owner of a file cannot be changed here (" << strerror(errno)
                     << "): a user namespace maps no other user";
    std::u16string wide = Wide(path);
    EXPECT_EQ(OsPatch(wide.c_str(), "new", 3, 0), 0u);
    EXPECT_EQ(ReadFile(part), "theirs");
    EXPECT_EQ(ReadFile(path), "old program");
}

// A link at the target's own name is never followed: a dangling one would
// have the write create a file where the link leads, one to a file would have
// it claim that file. Both are refused with a log line and left as they are;
// so is the empty copy that every program start writes at "Vx.tmp".
TEST_F(OsPatchTest, LinkAtTheTargetIsRefused) {
    LogQueue *log = LogQueueCreate(0);
    WriteFile(Path("victim"), "precious");
    const struct {
        const char *what;
        const char *leadsTo;
    } cases[] = {{"dangling link", "nowhere"}, {"link to a file", "victim"}};
    for (const auto &c : cases) {
        const std::string path = Path("Vx.tmp");
        ASSERT_EQ(symlink(Path(c.leadsTo).c_str(), path.c_str()), 0) << c.what;
        std::u16string wide = Wide(path);
        EXPECT_EQ(OsPatch(wide.c_str(), "new", 3, 0), 0u) << c.what;
        struct stat status;
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << c.what;
        EXPECT_TRUE(S_ISLNK(status.st_mode)) << c.what;
        EXPECT_FALSE(Exists(path + ".part")) << c.what;
        unlink(path.c_str());
    }
    EXPECT_FALSE(Exists(Path("nowhere")));
    EXPECT_EQ(ReadFile(Path("victim")), "precious");
    std::string messages;
    int severity;
    while (const char16_t *text = LogQueueNext(log, &severity))
        messages += Show(text) + "\n";
    LogQueueDestroy(log);
    EXPECT_NE(messages.find("Vx.tmp' is a link; update refused"), std::string::npos) << messages;

    // The program's start clears "Vx.tmp" through the same write.
    std::string vx = InstallProbe("Vx");
    ASSERT_EQ(symlink(Path("nowhere").c_str(), Path("Vx.tmp").c_str()), 0);
    EXPECT_EQ(Run("\"" + vx + "\""), 0u);
    EXPECT_FALSE(Exists(Path("nowhere")));
}

// A file that cannot be opened is moved aside to the first free spare and a
// fresh one is opened; a missing file cannot be read.
TEST_F(OsPatchTest, OpenMovesLockedFileToSpare) {
    std::string path = Path("Vx.tmp");
    WriteFile(path, "running copy");
    WriteFile(Path("Vx.000"), "stale spare");
    std::u16string wide = Wide(path);
    HANDLE lock = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    HANDLE file = OsPatchOpen(wide.c_str(), true, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    CloseHandle(lock);
    EXPECT_EQ(ReadFile(Path("Vx.000")), "running copy");
    EXPECT_EQ(ReadFile(path), "");

    std::u16string missing = Wide(Path("none"));
    EXPECT_EQ(OsPatchOpen(missing.c_str(), false, 100), INVALID_HANDLE_VALUE);
}

TEST_F(OsPatchTest, VerifiesImageSignatures) {
    std::string image = Signed("program bytes");
    // No key configured: refused.
    EXPECT_FALSE(OsPatchVerifyImage(image.data(), (u32)image.size()));

    u8 key[32];
    Ed25519PublicKey(key, SEED);
    OsPatchSetPublicKey(key);
    EXPECT_TRUE(OsPatchVerifyImage(image.data(), (u32)image.size()));
    std::string altered = image;
    altered[3] ^= 1;
    EXPECT_FALSE(OsPatchVerifyImage(altered.data(), (u32)altered.size()));
    std::string unsigned_ = "program bytes" + std::string(OSPATCH_TRAILER_BYTES, 'z');
    EXPECT_FALSE(OsPatchVerifyImage(unsigned_.data(), (u32)unsigned_.size()));
    EXPECT_FALSE(OsPatchVerifyImage("short", 5));
    u8 otherSeed[32] = {9};
    std::string foreign = Signed("program bytes", otherSeed);
    EXPECT_FALSE(OsPatchVerifyImage(foreign.data(), (u32)foreign.size()));

    // The key from the environment, when none is set.
    OsPatchSetPublicKey(nullptr);
    setenv("VX_PATCH_PUBLIC_KEY", PublicKeyHex().c_str(), 1);
    EXPECT_TRUE(OsPatchVerifyImage(image.data(), (u32)image.size()));
    setenv("VX_PATCH_PUBLIC_KEY", PublicKeyHex().substr(2).c_str(), 1);
    EXPECT_FALSE(OsPatchVerifyImage(image.data(), (u32)image.size()));
}

// A refused image writes nothing and starts nothing; the caller goes on.
TEST_F(OsPatchTest, LaunchRefusesBadImageInProcess) {
    LogQueue *log = LogQueueCreate(0);
    WriteFile(Path("Vx"), "current");
    std::u16string target = Wide(Path("Vx"));
    std::string image = Signed("new program");
    EXPECT_FALSE(OsPatchLaunchImage(image.data(), (u32)image.size(), target.c_str(), true));
    u8 key[32];
    Ed25519PublicKey(key, SEED);
    OsPatchSetPublicKey(key);
    image[0] ^= 1;
    EXPECT_FALSE(OsPatchLaunchImage(image.data(), (u32)image.size(), target.c_str(), true));
    EXPECT_FALSE(Exists(Path("Vx.tmp")));
    EXPECT_FALSE(Exists(Path("Vx.tmp.part")));
    EXPECT_EQ(ReadFile(Path("Vx")), "current");

    std::string messages;
    int severity;
    while (const char16_t *text = LogQueueNext(log, &severity))
        messages += Show(text) + "\n";
    LogQueueDestroy(log);
    EXPECT_NE(messages.find("no public key for program images is configured; update refused"),
              std::string::npos)
        << messages;
    EXPECT_NE(messages.find("program image signature is not valid; update refused"),
              std::string::npos)
        << messages;
}

// Without the self-update mutex nothing is written or started and nothing
// asserts: the update is refused with a log line and the program goes on.
TEST_F(OsPatchTest, LaunchWithoutTheLockIsRefused) {
    LogQueue *log = LogQueueCreate(0);
    WriteFile(Path("Vx"), "current");
    std::u16string target = Wide(Path("Vx"));
    u8 key[32];
    Ed25519PublicKey(key, SEED);
    OsPatchSetPublicKey(key);
    std::string image = Signed("new program");
    PlatformFaultSet("CreateMutexA", PLATFORM_FAULT_ALWAYS);
    EXPECT_FALSE(OsPatchLaunchImage(image.data(), (u32)image.size(), target.c_str(), true));
    EXPECT_FALSE(OsPatchLock());
    PlatformFaultReset();
    EXPECT_FALSE(Exists(Path("Vx.tmp")));
    EXPECT_EQ(ReadFile(Path("Vx")), "current");

    std::string messages;
    int severity;
    while (const char16_t *text = LogQueueNext(log, &severity))
        messages += Show(text) + "\n";
    LogQueueDestroy(log);
    EXPECT_NE(messages.find("the self-update lock cannot be had"), std::string::npos) << messages;
}

// Failures that leave no way forward end the program with their texts.
TEST_F(OsPatchTest, LaunchFailuresAreFatal) {
    WriteFile(Path("Vx"), "not a program");
    chmod(Path("Vx").c_str(), 0644);
    std::u16string target = Wide(Path("Vx"));
    std::string image = Signed("new program");
    EXPECT_EXIT(
        {
            u8 key[32];
            Ed25519PublicKey(key, SEED);
            OsPatchSetPublicKey(key);
            PlatformFaultSet("CreateFileW", PLATFORM_FAULT_ALWAYS);
            OsPatchLaunchImage(image.data(), (u32)image.size(), target.c_str(), true);
        },
        testing::ExitedWithCode(1), "Unable to write patch file '.*[/\\\\]Vx\\.tmp'");
    EXPECT_EXIT(OsPatchLaunchImage(nullptr, 0, target.c_str(), true), testing::ExitedWithCode(1),
                "Unable to execute patch file '.*[/\\\\]Vx'");
}

// The whole hand-over: the running "Vx" writes the signed image to "Vx.tmp"
// and ends; the copy writes itself over "Vx" and starts it; "Vx" cleans up.
TEST_F(OsPatchTest, HandsOverToSignedImage) {
    std::string vx = InstallProbe("Vx");
    std::string image = Signed(ReadFile(VX_OSPATCH_PROBE));
    WriteFile(Path("image.bin"), image);
    setenv("VX_PATCH_PUBLIC_KEY", PublicKeyHex().c_str(), 1);

    EXPECT_EQ(Run("\"" + vx + "\" --launch " + vx + " " + Path("image.bin") +
                  " -password=hunter2 -windowed"),
              0u);
    std::string report = WaitForFile("report.txt");
    EXPECT_EQ(report.substr(0, report.find('\n')), vx);
    EXPECT_NE(report.find("-windowed"), std::string::npos) << report;
    EXPECT_NE(report.find(" -image"), std::string::npos) << report;
    EXPECT_EQ(report.find("hunter2"), std::string::npos) << report;
    EXPECT_EQ(report.find("password"), std::string::npos) << report;

    EXPECT_EQ(ReadFile(vx), image);
    EXPECT_TRUE(Exists(Path("Vx.tmp")));
    EXPECT_EQ(ReadFile(Path("Vx.tmp")), "");
    EXPECT_FALSE(Exists(Path("Vx.000")));
    EXPECT_FALSE(Exists(Path("Vx.part")));
    struct stat status;
    ASSERT_EQ(stat(vx.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// A locked ".tmp" does not stop the update: it is moved aside and the image
// still reaches the program file.
TEST_F(OsPatchTest, HandsOverPastLockedImageFile) {
    std::string vx = InstallProbe("Vx");
    std::string image = Signed(ReadFile(VX_OSPATCH_PROBE));
    WriteFile(Path("image.bin"), image);
    WriteFile(Path("Vx.tmp"), "locked");
    setenv("VX_PATCH_PUBLIC_KEY", PublicKeyHex().c_str(), 1);
    std::u16string tmp = Wide(Path("Vx.tmp"));
    HANDLE lock = CreateFileW(tmp.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);

    EXPECT_EQ(Run("\"" + vx + "\" --launch " + vx + " " + Path("image.bin")), 0u);
    EXPECT_NE(WaitForFile("report.txt").find(" -image"), std::string::npos);
    EXPECT_EQ(ReadFile(vx), image);
    CloseHandle(lock);
}

TEST_F(OsPatchTest, RefusesBadlySignedImage) {
    std::string vx = InstallProbe("Vx");
    std::string original = ReadFile(vx);
    std::string image = Signed(original);
    image[image.size() / 2] ^= 0x10;
    WriteFile(Path("image.bin"), image);
    setenv("VX_PATCH_PUBLIC_KEY", PublicKeyHex().c_str(), 1);

    EXPECT_EQ(Run("\"" + vx + "\" --launch " + vx + " " + Path("image.bin")), 3u);
    usleep(200000);
    EXPECT_FALSE(Exists(Path("report.txt")));
    EXPECT_EQ(ReadFile(vx), original);
    EXPECT_EQ(ReadFile(Path("Vx.tmp")), ""); // only the start-up's empty copy
}

// Without an image the target itself is started, with the image switch.
TEST_F(OsPatchTest, LaunchWithoutImageStartsTarget) {
    std::string vx = InstallProbe("Vx");
    std::string echo = InstallProbe("Echo");
    EXPECT_EQ(Run("\"" + vx + "\" --launch " + echo + " -"), 0u);
    std::string line = WaitForFile("echo.txt");
    // The started program's own view of its command line (no blanks: unquoted).
    EXPECT_EQ(line.rfind(echo + " --launch", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 7), " -image") << line;
}

// What the program's own parser reads from a command line.
struct Parsed {
    std::u16string password, name;
    bool mute = false;
    std::vector<std::u16string> others;
};

Parsed ParseCommandLine(const std::u16string &line) {
    const CmdArgDef defs[] = {{CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"password", 1},
                              {CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"name", 2},
                              {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"mute", 3},
                              {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"perf", 4}};
    Parsed parsed;
    HCmdParser parser = CmdParserCreate(defs, 4);
    CmdParserParse(
        parser,
        [](const char16_t *token, void *user) {
            ((Parsed *)user)->others.push_back(token);
            return true;
        },
        nullptr, OsCmdSkipProgram(line.c_str()), &parsed);
    parsed.password = CmdValueText(CmdParserGetValue(parser, 1));
    parsed.name = CmdValueText(CmdParserGetValue(parser, 2));
    parsed.mute = CmdParserGetValue(parser, 3) != 0;
    HandleRelease(parser);
    return parsed;
}

// Secrets holding quotes, backslashes and blanks, end to end: the platform
// joins the arguments into the program's command line, the program reads the
// secret back whole, its log form and a restarted copy hold none of it, and
// every other argument (with the same characters) arrives unchanged.
TEST_F(OsPatchTest, SecretsWithQuotesAndBackslashesNeverLeak) {
    std::string vx = InstallProbe("Vx");
    std::string echo = InstallProbe("Echo");
    const std::string secrets[] = {"a\"SECRET c", "SECRET\\\" -mute x", "s p SECRET\\",
                                   "\\\\\"\"SECRET y\\\\", "-name=SECRET"};
    const std::string name = "say \"hi\" \\\" \\";
    for (const std::string &secret : secrets) {
        std::vector<std::string> args = {"-password", secret, "-name=" + name, "two words", "-mute"};
        std::vector<std::string> echoArgs = args;
        echoArgs.insert(echoArgs.begin(), echo);
        ASSERT_EQ(Spawn(echoArgs), 7) << secret;
        std::u16string line = Wide(WaitForFile("echo.txt"));
        unlink(Path("echo.txt").c_str());

        Parsed own = ParseCommandLine(line);
        EXPECT_EQ(Show(own.password), secret) << Show(line);
        EXPECT_EQ(Show(own.name), name) << Show(line);
        EXPECT_TRUE(own.mute) << Show(line);
        EXPECT_EQ(own.others, std::vector<std::u16string>{u"two words"}) << Show(line);

        CArray<char16_t> redacted;
        OsCmdRedact(&redacted, line.c_str());
        std::u16string logged = redacted.m_data;
        EXPECT_EQ(Show(logged).find("SECRET"), std::string::npos) << Show(logged);
        Parsed fromLog = ParseCommandLine(logged);
        EXPECT_EQ(fromLog.password, u"***") << Show(logged);
        EXPECT_EQ(Show(fromLog.name), name) << Show(logged);
        EXPECT_EQ(fromLog.others, own.others) << Show(logged);

        std::vector<std::string> launchArgs = {vx, "--launch", echo, "-"};
        launchArgs.insert(launchArgs.end(), args.begin(), args.end());
        ASSERT_EQ(Spawn(launchArgs), 0) << secret;
        std::u16string restarted = Wide(WaitForFile("echo.txt"));
        unlink(Path("echo.txt").c_str());
        EXPECT_EQ(Show(restarted).find("SECRET"), std::string::npos) << Show(restarted);
        Parsed copy = ParseCommandLine(restarted);
        EXPECT_EQ(copy.password, u"") << Show(restarted);
        EXPECT_EQ(Show(copy.name), name) << Show(restarted);
        EXPECT_TRUE(copy.mute) << Show(restarted);
        EXPECT_EQ(copy.others, (std::vector<std::u16string>{u"--launch", Wide(echo), u"two words", u"-image"}))
            << Show(restarted);
    }
}

// Arguments that the program's parser takes as the password though the name
// stands in them oddly: a flag run ending in it, a quote or blank after it.
// Neither the restarted copy nor the line logged when a start fails holds
// the password or the switch.
TEST_F(OsPatchTest, OddSecretFormsNeverReachTheCopyOrTheLog) {
    std::string vx = InstallProbe("Vx");
    std::string echo = InstallProbe("Echo");
    const std::vector<std::vector<std::string>> forms = {
        {"-perfassword=SECRET"},         {"-PERFASSWORD:SECRET"}, {"-perfasswordSECRET"},
        {"-perfassword", "SECRET"},      {"-password\"", "SECRET"}, {"-password ", "SECRET"},
        {"-\"password\"", "SECRET"},     {"-password\t", "SECRET x"},
    };
    for (const std::vector<std::string> &form : forms) {
        std::string shown = form[0];
        // The parser takes the form as the secret switch.
        std::vector<std::string> args = {echo};
        args.insert(args.end(), form.begin(), form.end());
        args.push_back("-mute");
        ASSERT_EQ(Spawn(args), 7) << shown;
        std::u16string line = Wide(WaitForFile("echo.txt"));
        unlink(Path("echo.txt").c_str());
        EXPECT_EQ(Show(ParseCommandLine(line).password).substr(0, 6), "SECRET") << Show(line);

        args = {vx, "--run", echo};
        args.insert(args.end(), form.begin(), form.end());
        args.push_back("-mute");
        ASSERT_EQ(Spawn(args), 0) << shown;
        std::string restarted = WaitForFile("echo.txt");
        unlink(Path("echo.txt").c_str());
        EXPECT_EQ(restarted.find("SECRET"), std::string::npos) << restarted;
        EXPECT_EQ(restarted, echo + " --run " + echo + " -mute -image") << shown;

        args[2] = Path("missing");
        ASSERT_EQ(Spawn(args), 5) << shown;
        std::string log = ReadFile(Path("log.txt"));
        unlink(Path("log.txt").c_str());
        EXPECT_NE(log.find("CreateProcess("), std::string::npos) << log;
        EXPECT_NE(log.find("WinExec("), std::string::npos) << log;
        EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    }
}

// The program's start deletes ".000", ".001" and on up to the first missing.
TEST_F(OsPatchTest, StartDeletesSparesUpToFirstGap) {
    std::string vx = InstallProbe("Vx");
    for (const char *spare : {"Vx.000", "Vx.001", "Vx.003"})
        WriteFile(Path(spare), "spare");
    EXPECT_EQ(Run("\"" + vx + "\""), 0u);
    EXPECT_FALSE(Exists(Path("Vx.000")));
    EXPECT_FALSE(Exists(Path("Vx.001")));
    EXPECT_TRUE(Exists(Path("Vx.003")));
    EXPECT_EQ(ReadFile(Path("Vx.tmp")), "");
}

} // namespace

} // namespace ospatch_test
