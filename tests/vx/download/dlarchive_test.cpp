// The archive's opening at start-up and its install from discs, on real
// files: a damaged archive is repaired behind the repair window, a disc
// archive is copied in, wrong or missing discs end the install.
#include "tests/vx/download/download_fixture.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "base/os/win32/osreg.h"
#include "platform/win32/registry.h"

using namespace download_test;
using namespace file_test;

namespace {

Bytes Pattern(u32 size, u32 seed) {
    std::mt19937 rng(seed);
    return MakeData(rng, size, false);
}

void WriteArchive(const std::u16string &path, const std::vector<std::pair<u32, Bytes>> &files) {
    u32 error = 0;
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    for (const auto &[id, bytes] : files) {
        HFile file = FileOpenInArchive(archive, id, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        FileClose(file);
    }
    EXPECT_EQ(ArchiveCommitWait(archive), 0u);
    ArchiveClose(archive);
    WaitClosed(path);
}

Bytes ReadId(u32 id) {
    HFile file = FileOpenById(id, FILE_OPEN_READ, nullptr);
    if (!file)
        return {};
    Bytes bytes = ReadStream(file);
    FileClose(file);
    return bytes;
}

class ArchiveTest : public DownloadWorld {
protected:
    void SetUp() override {
        PlatformRegistryFolderSet(dir.Host("registry").c_str());
        DownloadWorld::SetUp();
    }
    void TearDown() override {
        DownloadWorld::TearDown();
        PlatformRegistryFolderSet(nullptr);
    }
    void Reopen() {
        DownloadArchiveShutdown();
        WaitClosed(dir.Path("Vx.dat"));
    }
    static std::u16string PlatformPath(const std::string &host) {
        std::u16string wide(host.begin(), host.end());
        for (char16_t &ch : wide)
            if (ch == u'/')
                ch = u'\\';
        return wide;
    }
    void RegisterDisc(const std::string &source) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Tollmere\\Kestrane", KEY_ALL_ACCESS);
        OsRegSetString(key, u"CD", PlatformPath(source).c_str());
        OsRegCloseKey(key);
    }
};

// An archive marked for repair, with one stream damaged on disk: the open
// shows the repair window with its progress, keeps the good file, drops the
// damaged one, and the archive stays private to its owner.
TEST_F(ArchiveTest, DamagedArchiveIsRepairedAtStartUp) {
    Reopen();
    Bytes good = Pattern(5000, 1);
    Bytes bad = Pattern(5000, 2);
    WriteArchive(dir.Path("Vx.dat"), {{20001, good}, {20002, bad}});
    Bytes image = ReadHost(dir.Host("Vx.dat"));
    auto at = std::search(image.begin(), image.end(), bad.begin(), bad.begin() + 64);
    ASSERT_NE(at, image.end());
    at[100] ^= 0x5A;
    image[28] |= 2; // the header's repair flag
    WriteHost(dir.Host("Vx.dat"), image);

    u32 before = DownloadTestRepairSteps();
    ASSERT_EQ(DownloadArchiveOpen(1), 1u);
    EXPECT_GT(DownloadTestRepairSteps(), before);
    EXPECT_EQ(ReadId(20001), good);
    EXPECT_TRUE(ReadId(20002).empty());
    struct stat status;
    ASSERT_EQ(stat(dir.Host("Vx.dat").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0022, 0u);
}

// Without a registered disc source there is nothing to install.
TEST_F(ArchiveTest, NoDiscSourceInstallsNothing) {
    EXPECT_EQ(DownloadArchiveInstallFromDisc(), 1u);
}

// A one-disc set is copied into the archive and its chapter recorded; a
// disc that says it is another one is asked for again, which without a
// display ends the install.
TEST_F(ArchiveTest, DiscSetIsCopiedAndAWrongDiscEndsTheInstall) {
    std::string set = dir.Host("set");
    std::filesystem::create_directories(set + "/disc");
    Bytes a = Pattern(70000, 3);
    Bytes b = Pattern(300, 4);
    WriteArchive(PlatformPath(set + "/disc/Vx.dat").c_str(), {{30001, a}, {30002, b}});
    RegisterDisc(set + "/disc");

    std::ofstream(set + "/CDROM.ini") << "[CDROM]\r\nBytes=1000,1000\r\nDisc=2,3\r\nChapter=1\r\n";
    EXPECT_EQ(DownloadArchiveInstallFromDisc(), 0u);
    EXPECT_TRUE(ReadId(30001).empty());

    std::ofstream(set + "/CDROM.ini") << "[CDROM]\r\nBytes=1000,1000\r\nDisc=1,1\r\nChapter=1\r\n";
    EXPECT_EQ(DownloadArchiveInstallFromDisc(), 1u);
    EXPECT_EQ(ReadId(30001), a);
    EXPECT_EQ(ReadId(30002), b);
}

// Across a three-disc set the percent only grows and reaches 100 only at the
// end of the last disc.
TEST(DownloadDiscPercent, GrowsAcrossDiscsAndEndsAtTheLast) {
    const u64 discs[3] = {700, 700, 300};
    const u64 set = 1700;
    u32 last = 0;
    u64 start = 0;
    for (u32 d = 0; d < 3; ++d) {
        for (u64 done = 0; done <= 5000; done += 250) {
            u32 percent = DownloadArchiveDiscPercent(done, 5000, discs[d], set, start);
            EXPECT_GE(percent, last);
            if (d < 2 || done < 5000) {
                EXPECT_LT(percent, 100u);
            }
            last = percent;
        }
        start += discs[d];
    }
    EXPECT_EQ(last, 100u);
}

} // namespace
