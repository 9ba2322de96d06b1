// The file client against the test peer's file role on loopback addresses:
// server choice, the dependency table, downloads (whole and delta), a file
// that fails its check twice, a corrupt dependency table, the cancel
// exchange, batching, and the saved port. The peer is real TCP; the clock
// the client reads is the stepped clock of platform/control, and every wait
// is for a state, bounded only as a guard against hangs.
#include "base/rtl/log.h"
#include "base/services/profile.h"
#include "platform/control/platform_control.h"
#include "platform/control/socket_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/depwrite/depwrite.h"
#include "tools/vxpeer/peer_file.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfind.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

using file_test::Bytes;

constexpr u32 DEP_FILE_ID = 100001;
constexpr auto GIVE_UP = std::chrono::seconds(120);
constexpr u32 GIVE_UP_MS = 120000;

const char *const FAST = "127.0.0.2";
const char *const SLOW = "127.0.0.3";
const char *const DEAD = "127.0.0.4";

std::mutex s_logLock;
std::vector<std::string> s_log;

void CollectLog(int, const char16_t *text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
}

bool LogHas(const std::string &text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    for (const std::string &line : s_log)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

u32 LogCount(const std::string &text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    u32 count = 0;
    for (const std::string &line : s_log)
        count += line.find(text) != std::string::npos;
    return count;
}

Bytes Content(u32 seed, u32 size, bool compressible) {
    std::mt19937 rng(seed);
    return file_test::MakeData(rng, size, compressible);
}

u32 Address(const char *text) {
    in_addr address;
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

// A port on which nothing listens.
u16 ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, (sockaddr *)&name, sizeof(name));
    socklen_t length = sizeof(name);
    ::getsockname(fd, (sockaddr *)&name, &length);
    ::close(fd);
    return ntohs(name.sin_port);
}

class FileClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(5000000, 5000000LL * 1000000);
        u32 error = 0;
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
        LogHandlerAdd(CollectLog);
        // Names 1, 2 and 3 (one in each group) lead to the three
        // addresses; the other names do not exist.
        for (u32 n = 1; n <= FILESRV_NAMES; ++n) {
            char16_t wide[128];
            FileSrvGetHostName(n, 0, wide, 128);
            std::string name(wide, wide + std::char_traits<char16_t>::length(wide));
            const char *address = n == 1 ? FAST : n == 2 ? SLOW : n == 3 ? DEAD : nullptr;
            u32 value = address ? Address(address) : 0;
            PlatformLookupMapName(name.c_str(), &value, address ? 1 : 0);
        }
    }
    void TearDown() override {
        FileCliDestroy();
        if (m_peer)
            m_peer->Stop();
        LogHandlerRemove(CollectLog);
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        ArchiveSetDefault(nullptr);
        if (m_archive)
            ArchiveClose(m_archive);
        PlatformLookupMapClear();
        PlatformSocketMapClear();
        PlatformClockLive();
    }

    // The repository: table 100001 with base 10 (needs 30), 20 and 30;
    // base 10 also in an older version 199910.
    PeerFileScenario Repository() {
        PeerFileScenario scenario;
        scenario.depFileId = DEP_FILE_ID;
        m_files = {
            {199910, 10, Content(1, 9000, true)},
            {200010, 10, Content(1, 9000, true)},
            {200020, 20, Content(2, 3000, false)},
            {200030, 30, Content(3, 40000, false)},
        };
        // The newer version of base 10 differs from the older one in a few places.
        for (u32 i = 0; i < 9000; i += 997)
            m_files[1].data[i] ^= 0x55;
        std::vector<u8> table = DepTableWrite({{200010, 10, {30}}, {200020, 20, {}}, {200030, 30, {}}});
        scenario.files = m_files;
        scenario.files.push_back({DEP_FILE_ID, 4097, table});
        return scenario;
    }
    void StartPeer(const PeerFileScenario &scenario, bool mapStandardPort = true) {
        m_peer = std::make_unique<VxFilePeer>(scenario);
        ASSERT_TRUE(m_peer->Start(0));
        if (mapStandardPort)
            PlatformSocketMapPort(FILESRV_PORT, m_peer->Port());
    }
    // Runs frames until the state holds.
    bool Frames(const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + GIVE_UP;
        while (std::chrono::steady_clock::now() < end) {
            FileCliUpdate();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Steps the clock by stepMs at a time, running frames for a moment after
    // each step, until the state holds.
    bool Steps(u32 stepMs, const std::function<bool()> &done) {
        return StepsBy([stepMs] { return stepMs; }, done);
    }
    // Steps the clock a second at a time while no server is chosen (the
    // client waits for a server's retry time) and a millisecond at a time
    // while one is (a storing pass that found an archive read unfinished
    // tries again a millisecond later), until the state holds. However
    // slowly a busy machine lets a transfer go, no wait of the program's
    // clock runs out under it: a server that serves is never dropped for
    // keeping quiet.
    bool UntilServed(const std::function<bool()> &done) {
        return StepsBy([] { return FileSrvGetState() == (u32)FILECLI_STATE_CONNECTED ? 1u : 1000u; }, done);
    }
    bool StepsBy(const std::function<u32()> &stepMs, const std::function<bool()> &done) {
        const auto end = std::chrono::steady_clock::now() + GIVE_UP;
        while (std::chrono::steady_clock::now() < end) {
            PlatformClockAdvance(stepMs());
            const auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(350);
            while (std::chrono::steady_clock::now() < pause) {
                FileCliUpdate();
                if (done())
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return false;
    }
    Bytes Stored(u32 fileId) { return file_test::ReadById(m_archive, fileId, 0); }
    const Bytes &Data(u32 fileId) {
        for (const PeerFileEntry &entry : m_files)
            if (entry.fileId == fileId)
                return entry.data;
        static Bytes none;
        return none;
    }
    static bool Complete(u32 sequence) { return FileCliGetTaskState(sequence) == FILECLI_STATE_COMPLETE; }
    // What the peer saw and what the client logged, for a failed wait.
    std::string Story() const {
        std::string all = "peer:\n";
        if (m_peer)
            for (const std::string &line : m_peer->Transcript())
                all += "  " + line + "\n";
        all += "client:\n";
        std::lock_guard<std::mutex> guard(s_logLock);
        for (const std::string &line : s_log)
            all += "  " + line + "\n";
        return all;
    }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
    std::unique_ptr<VxFilePeer> m_peer;
    std::vector<PeerFileEntry> m_files;
};

TEST_F(FileClientTest, ChoosesTheFastestAndFetchesTableThenFilesWithADelta) {
    PeerFileScenario scenario = Repository();
    scenario.addresses = {{FAST}, {SLOW}, {DEAD}};
    scenario.addresses[0].holdInfo = true;
    scenario.addresses[1].holdInfo = true;
    scenario.addresses[2].dead = true;
    StartPeer(scenario);
    // The archive holds the older version of base 10: the client asks a delta.
    file_test::WriteById(m_archive, 199910, 0, Data(199910));
    ASSERT_TRUE(FileLink(m_archive, 10, 199910));

    FileCliInitialize(ArchiveGetIo(m_archive), 0);
    const u32 base[2] = {10, 20};
    const u32 sequence = FileCliRequestFiles(base, 2, 1);
    EXPECT_EQ(sequence, FileCliRequestFiles(base, 0, 0) - 1); // sequences count up per context
    ASSERT_TRUE(m_peer->WaitFor(std::string(FAST) + " -- connected", 1, 60000));
    ASSERT_TRUE(m_peer->WaitFor(std::string(SLOW) + " -- connected", 1, 60000));
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_CONNECTING);
    // The fast server answers after 5 ms; it is chosen at once.
    PlatformClockAdvance(5);
    m_peer->ReleaseInfo(FAST);
    ASSERT_TRUE(Frames([&] { return Complete(sequence); }));
    m_peer->ReleaseInfo(SLOW);

    EXPECT_TRUE(LogHas("File server 127.0.0.2:6112 chosen (5 ms)"));
    EXPECT_EQ(Stored(200010), Data(200010));
    EXPECT_EQ(Stored(200020), Data(200020));
    EXPECT_EQ(Stored(200030), Data(200030));
    EXPECT_EQ(Stored(10), Data(200010)); // the base id follows the new version
    EXPECT_FALSE(FileExists(m_archive, 199910, 0));
    EXPECT_FALSE(Stored(DEP_FILE_ID).empty());

    // The table first, then the files in dependency order, 10 as a delta.
    EXPECT_EQ(m_peer->Count(std::string(FAST) + " C>S request 100001:0"), 1u);
    EXPECT_EQ(m_peer->Count(std::string(FAST) + " C>S request 200030:0 200010:199910 200020:0"), 1u);
    EXPECT_EQ(m_peer->Count("S>C header 200010 delta 199910"), 1u);
    EXPECT_EQ(m_peer->Count(std::string(SLOW) + " C>S request"), 0u);
    EXPECT_EQ(m_peer->Count(DEAD), 0u);
    EXPECT_EQ(FileCliGetClientPort(), FILESRV_PORT);

    u32 program = 0;
    EXPECT_EQ(FileCliGetProgramFileId(&program), FILECLI_STATE_COMPLETE);
    EXPECT_EQ(program, 381153u);
    FileCliProgress progress;
    ASSERT_TRUE(Frames([&] { return FileCliGetProgress(&progress) == FILECLI_STATE_COMPLETE; }));
    EXPECT_EQ(progress.totalFileCount, 4u); // table and three files
    EXPECT_EQ(progress.downloadIndex, 4u);
    EXPECT_EQ(progress.bloatIndex, 4u);
    EXPECT_EQ(progress.waiting, 0u);

    // Stored files are not asked for again; a request for them completes.
    const u32 again = FileCliRequestFiles(base, 1, 0);
    ASSERT_TRUE(Frames([&] { return Complete(again); }));
    EXPECT_EQ(m_peer->Count("C>S request"), 2u);

    // Idle for 300 s: a keep-alive goes out, and the idle server stays chosen.
    PlatformClockAdvance(FILESRV_KEEPALIVE_MS);
    ASSERT_TRUE(m_peer->WaitFor(std::string(FAST) + " C>S keepalive", 1, 60000));
    EXPECT_EQ(FileSrvGetState(), (u32)FILECLI_STATE_CONNECTED);
}

TEST_F(FileClientTest, AFileFailingTwiceDropsTheServerAndTheNextOneFinishes) {
    PeerFileScenario scenario = Repository();
    scenario.addresses = {{FAST}, {SLOW}};
    // Send 1 is the table; 200020 fails, then its whole re-request fails.
    scenario.addresses[0].corruptCrcSends = {2, 3, 4, 5, 6};
    scenario.addresses[1].holdInfo = true;
    StartPeer(scenario);

    FileCliInitialize(ArchiveGetIo(m_archive), 0);
    const u32 base = 20;
    const u32 sequence = FileCliRequestFiles(&base, 1, 0);
    ASSERT_TRUE(Frames([&] { return LogHas("chosen"); }));
    m_peer->ReleaseInfo(SLOW);
    ASSERT_TRUE(Frames([&] { return LogHas("a file failed twice, dropped"); }));
    m_peer->Shut(FAST);
    EXPECT_TRUE(LogHas("127.0.0.2:6112: a file failed twice"));
    EXPECT_EQ(m_peer->Count(std::string(FAST) + " C>S request 200020:0"), 2u);
    // The next server is tried once its retry time has come.
    ASSERT_TRUE(UntilServed([&] { return Complete(sequence); }));
    EXPECT_EQ(Stored(200020), Data(200020));
    EXPECT_EQ(m_peer->Count(std::string(SLOW) + " S>C done 200020"), 1u);
}

// A server that announces an oversized file, closes halfway through one or
// stops sending is dropped (the oversized header before anything is
// allocated for it) with one line in the log, and the next server sends the
// file.
TEST_F(FileClientTest, AMisbehavingServerIsDroppedForTheNext) {
    struct Case {
        const char *fault;
        std::function<void(PeerFileAddress *)> set;
        const char *logged;
    } cases[] = {
        {"oversize", [](PeerFileAddress *a) { a->oversizeHeaderSend = 2; }, "127.0.0.2:6112: protocol error, dropped"},
        {"close-mid", [](PeerFileAddress *a) { a->closeMidFileSend = 2; },
         "127.0.0.2:6112: connection lost during file 0x30d54, dropped"},
        {"stall", [](PeerFileAddress *a) { a->stallSend = 2; }, "127.0.0.2:6112: no answer for 30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        PeerFileScenario scenario = Repository();
        scenario.addresses = {{FAST}, {SLOW}};
        c.set(&scenario.addresses[0]);
        scenario.addresses[1].holdInfo = true;
        StartPeer(scenario);
        FileCliInitialize(ArchiveGetIo(m_archive), 0);
        const u32 base = 20;
        const u32 sequence = FileCliRequestFiles(&base, 1, 0);
        ASSERT_TRUE(Frames([&] { return m_peer->Count(std::string("-- fault ") + c.fault) == 1; }));
        if (std::string(c.fault) == "stall") {
            // The file announced but not sent shows as the file now
            // arriving, with nothing of it received.
            FileCliProgress progress = {};
            ASSERT_TRUE(Frames([&] {
                FileCliGetProgress(&progress);
                return progress.fileCompressed != 0;
            }));
            EXPECT_EQ(progress.fileBytes, 0u);
            EXPECT_EQ(m_peer->Count("S>C header 200020 whole 3000 " + std::to_string(progress.fileCompressed)), 1u);
        }
        // The misbehaving address takes no second connection, so that the
        // next server is the other one. The stalled one is still chosen: it
        // is dropped once it has kept quiet for the time a busy server may.
        m_peer->Shut(FAST);
        m_peer->ReleaseInfo(SLOW);
        if (std::string(c.fault) == "stall")
            PlatformClockAdvance(FILESRV_DROP_BUSY_MS);
        ASSERT_TRUE(UntilServed([&] { return Complete(sequence); }));
        EXPECT_EQ(LogCount(c.logged), 1u);
        EXPECT_EQ(LogCount("127.0.0.2:6112:"), 1u);
        EXPECT_EQ(Stored(200020), Data(200020));
        EXPECT_EQ(m_peer->Count(std::string(SLOW) + " S>C done 200020"), 1u);
        FileCliDestroy();
        m_peer->Stop();
        FileDelete(m_archive, 200020);
        FileDelete(m_archive, 20);
        FileDelete(m_archive, DEP_FILE_ID);
        FileDelete(m_archive, 4097);
    }
}

TEST_F(FileClientTest, ACorruptTableDropsItsServerAndAnotherServesIt) {
    PeerFileScenario scenario = Repository();
    scenario.addresses = {{FAST}, {SLOW}};
    scenario.addresses[0].corruptDepTable = true;
    scenario.addresses[0].holdInfo = true;
    scenario.addresses[1].holdInfo = true;
    StartPeer(scenario);

    FileCliInitialize(ArchiveGetIo(m_archive), 0);
    const u32 base = 20;
    const u32 sequence = FileCliRequestFiles(&base, 1, 0);
    // Both servers' hellos are in before the first one answers: the other
    // server is connected when the first is chosen. (With a server chosen
    // the client opens no other connection, so a look-up that came back
    // after the choice would leave it unconnected.)
    ASSERT_TRUE(m_peer->WaitFor(std::string(FAST) + " C>S prefix", 1, GIVE_UP_MS)) << Story();
    ASSERT_TRUE(m_peer->WaitFor(std::string(SLOW) + " C>S prefix", 1, GIVE_UP_MS)) << Story();
    m_peer->ReleaseInfo(FAST);
    ASSERT_TRUE(Frames([&] { return LogHas("chosen"); }));
    // The other server's connection, let go when the first was chosen, ends;
    // frames run meanwhile so that the first one's table comes in.
    m_peer->ReleaseInfo(SLOW);
    ASSERT_TRUE(Frames([&] {
        return LogHas("corrupt (2) from file server 127.0.0.2:6112, dropped") &&
               m_peer->Count(std::string(SLOW) + " -- closed") == 1;
    })) << Story();
    // It is tried again once its retry time has come, and answers a quarter
    // second later: slower than a server taken at once, so it waits until
    // every group has settled, the rejected server's among them.
    m_peer->HoldInfo(SLOW);
    ASSERT_TRUE(Steps(1000, [&] { return m_peer->Count(std::string(SLOW) + " -- connected") == 2; }));
    PlatformClockAdvance(250);
    m_peer->ReleaseInfo(SLOW);
    ASSERT_TRUE(UntilServed([&] { return Complete(sequence); }));
    EXPECT_TRUE(LogHas("File server 127.0.0.3:6112 chosen ("));
    EXPECT_EQ(Stored(200020), Data(200020));
    EXPECT_EQ(m_peer->Count(std::string(SLOW) + " S>C done 100001"), 1u);
    EXPECT_EQ(m_peer->Count(std::string(FAST) + " C>S request 200020"), 0u);
}

// With no other server left to send a good table, the program ends with
// the table's report (in a process of its own).
TEST_F(FileClientTest, ACorruptTableFromTheLastServerEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PeerFileScenario scenario = Repository();
            scenario.addresses = {{FAST}};
            scenario.addresses[0].corruptDepTable = true;
            StartPeer(scenario);
            // Only the first name leads to a server.
            for (u32 n = 2; n <= 3; ++n) {
                char16_t wide[128];
                FileSrvGetHostName(n, 0, wide, 128);
                PlatformLookupMapName(std::string(wide, wide + std::char_traits<char16_t>::length(wide)).c_str(),
                                      nullptr, 0);
            }
            FileCliInitialize(ArchiveGetIo(m_archive), 0);
            const u32 base = 20;
            FileCliRequestFiles(&base, 1, 0);
            Frames([] { return false; });
        },
        testing::ExitedWithCode(1), "File 0x186a1:0x1001 corrupt \\(2\\)");
}

TEST_F(FileClientTest, CancelIsAnsweredAndTheCountsAddUp) {
    PeerFileScenario scenario;
    scenario.depFileId = DEP_FILE_ID;
    // The peer sends the table and three files, then holds the rest back
    // until the cancel, so that the cancel finds requests outstanding.
    PeerFileAddress fast;
    fast.address = FAST;
    fast.pauseAfterSends = 4;
    scenario.addresses = {fast};
    std::vector<DepRecord> records;
    std::vector<u32> bases;
    for (u32 i = 0; i < 40; ++i) {
        m_files.push_back({300000 + i, 1000 + i, Content(100 + i, 20000, false)});
        records.push_back({300000 + i, 1000 + i, {}});
        bases.push_back(1000 + i);
    }
    scenario.files = m_files;
    scenario.files.push_back({DEP_FILE_ID, 4097, DepTableWrite(records)});
    StartPeer(scenario);

    FileCliInitialize(ArchiveGetIo(m_archive), 0);
    const u32 sequence = FileCliRequestFiles(bases.data(), (u32)bases.size(), 0);
    // Batches of at most 16, never more than 32 outstanding at the peer.
    ASSERT_TRUE(Frames([&] { return m_peer->Count("S>C done 300002") > 0; }));
    FileCliCancelTask(sequence);
    EXPECT_EQ(FileCliGetTaskState(sequence), FILECLI_STATE_COMPLETE);
    ASSERT_TRUE(m_peer->WaitFor("S>C cancel", 1, 60000)) << [&] {
        std::string all;
        for (const std::string &line : m_peer->Transcript())
            all += line + "\n";
        return all;
    }();
    EXPECT_EQ(m_peer->Count("C>S cancel"), 1u);
    // The answer names the last file sent before the cancel.
    std::string answer;
    for (const std::string &line : m_peer->Transcript())
        if (line.find("S>C cancel ") != std::string::npos)
            answer = line.substr(line.rfind(' ') + 1);
    EXPECT_EQ(m_peer->Count("S>C done " + answer), 1u);
    FileCliProgress progress;
    ASSERT_TRUE(Frames([&] { return FileCliGetProgress(&progress) == FILECLI_STATE_COMPLETE; }));
    EXPECT_EQ(progress.downloadIndex, progress.totalFileCount);
    EXPECT_EQ(progress.bloatIndex, progress.totalFileCount);

    // What was cancelled is asked for again by a new request, and nothing twice
    // in one go.
    const u32 again = FileCliRequestFiles(bases.data(), (u32)bases.size(), 0);
    ASSERT_TRUE(Frames([&] { return Complete(again); }));
    for (u32 i = 0; i < 40; ++i)
        EXPECT_EQ(Stored(300000 + i), Data(300000 + i)) << i;
    std::vector<std::string> lines = m_peer->Transcript();
    int outstanding = 0;
    for (const std::string &line : lines) {
        if (line.find("C>S request") != std::string::npos) {
            const int files = (int)std::count(line.begin(), line.end(), ':');
            EXPECT_LE(files, 16) << line;
            EXPECT_LE(outstanding, 16) << line; // a batch starts only with 16 free
            outstanding += files;
            EXPECT_LE(outstanding, 32) << line;
        } else if (line.find("S>C done") != std::string::npos) {
            --outstanding;
        } else if (line.find("S>C cancel") != std::string::npos) {
            outstanding = 0;
        }
    }
}

TEST_F(FileClientTest, AFailedPortIsRetriedOnTheOtherAndTheChosenPortSaved) {
    PeerFileScenario scenario = Repository();
    scenario.addresses = {{FAST}};
    StartPeer(scenario, false);
    PlatformSocketMapPort(FILESRV_PORT, ClosedPort());
    PlatformSocketMapPort(FILESRV_PORT_ALTERNATE, m_peer->Port());

    FileCliInitialize(ArchiveGetIo(m_archive), 0);
    ASSERT_TRUE(Steps(1000, [&] { return FileCliGetClientPort() == FILESRV_PORT_ALTERNATE; }));
    EXPECT_TRUE(LogHas("File server 127.0.0.2:80 chosen"));
    EXPECT_FALSE(FileExists(m_archive, 1, 0));
    // Saved after 17 timer runs.
    ASSERT_TRUE(Steps(FILESRV_TIMER_MS, [&] { return FileExists(m_archive, 1, 0); }));
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(1, name);
    HProfile profile = ProfileCreate();
    ProfileAddFile(profile, name);
    EXPECT_EQ(ProfileGetUnsigned(profile, u"File", u"ClientPort", 0, 0), FILESRV_PORT_ALTERNATE);
    HandleRelease(profile);

    // The next start reads it.
    FileCliDestroy();
    FileCliInitialize(ArchiveGetIo(m_archive), 0);
    EXPECT_EQ(FileCliGetClientPort(), FILESRV_PORT_ALTERNATE);
}

} // namespace
