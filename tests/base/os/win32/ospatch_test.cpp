#include "base/os/win32/ospatch.h"

#include "base/crypt/cpted25519.h"
#include "base/rtl/log.h"
#include "platform/control/platform_control.h"
#include "platform/win32/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0) << line;
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return code;
    }

    // Waits for a file the probe writes at the end of a hand-over.
    std::string WaitForFile(const std::string &name) {
        for (int i = 0; i < 3000 && !Exists(Path(name)); ++i)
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
        char16_t line[OSPATCH_COMMAND_LINE_CHARS];
        OsPatchBuildCommandLine(line, OSPATCH_COMMAND_LINE_CHARS, c.current, c.exe, c.image);
        EXPECT_EQ(Show(line), Show(c.expected)) << Show(c.current);
    }

    std::u16string longLine = u"Vx " + std::u16string(700, u'x');
    char16_t line[OSPATCH_COMMAND_LINE_CHARS];
    OsPatchBuildCommandLine(line, OSPATCH_COMMAND_LINE_CHARS, longLine.c_str(), u"/g/Vx", true);
    EXPECT_EQ(std::u16string(line).size(), OSPATCH_COMMAND_LINE_CHARS - 1);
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
