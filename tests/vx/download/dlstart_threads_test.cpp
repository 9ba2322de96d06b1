// The download start (DownloadStart: the file client, the splash and its
// phases) against the test peer's file role on three loopback addresses:
// a fast one, a slow one that never answers and a dead one. The peer is real
// TCP and the clock is the host's, as the splash's animation and the
// servers' round trips run on it; every wait is for a state (the start
// returns when its files are stored), and the servers' drop times are far
// above what a run takes.
#include "tests/vx/download/download_fixture.h"

#include <arpa/inet.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crypt/cpted25519.h"
#include "base/os/win32/exe/exetime.h"
#include "base/os/win32/ospatch.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "platform/control/socket_control.h"
#include "tests/support/scoped_env.h"
#include "tools/depwrite/depwrite.h"
#include "tools/vxpeer/peer_file.h"
#include "vx/const/const.h"
#include "vx/download/dlfind.h"
#include "vx/download/dlstore.h"

namespace dlstart_threads_test {

using namespace download_test;

namespace {

using file_test::Bytes;

constexpr u32 DEP_FILE_ID = 100001;
constexpr u32 NEWER = 0x01000000; // a file id above every base id of the manifests
const char *const FAST = "127.0.0.2";
const char *const SLOW = "127.0.0.3";
const char *const DEAD = "127.0.0.4";

std::vector<std::string> s_log;
void CollectLog(int, const char16_t *text) {
    s_log.push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
}
bool LogHas(const std::string &text) {
    for (const std::string &line : s_log)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

u32 Address(const char *text) {
    in_addr address;
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

class StartTest : public DownloadWorld {
protected:
    void SetUp() override {
        DownloadWorld::SetUp();
        PlatformSleepManual(false);
        PlatformClockLive();
        LogHandlerAdd(CollectLog);
        s_log.clear();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        DownloadTestSetStartResult((u32)-1);
        const u32 *ids = ConstManifestGet(0, &m_manifestCount);
        m_manifest = ids;
    }
    void TearDown() override {
        Stop();
        PropContextSet(nullptr);
        if (m_peer)
            m_peer->Stop();
        PropContextDestroy(m_context);
        DownloadTestSetStartResult(1);
        PlatformLookupMapClear();
        PlatformSocketMapClear();
        LogHandlerRemove(CollectLog);
        DownloadWorld::TearDown();
    }

    // Names 1, 2 and 3 (one in each group) lead to the fast, slow and dead
    // addresses; the others do not exist. Without `mapped` no name exists.
    static void MapNames(bool mapped) {
        for (u32 n = 1; n <= FILESRV_NAMES; ++n) {
            char16_t wide[128];
            FileSrvGetHostName(n, 0, wide, 128);
            std::string name(wide, wide + std::char_traits<char16_t>::length(wide));
            const char *address = !mapped ? nullptr : n == 1 ? FAST : n == 2 ? SLOW : n == 3 ? DEAD : nullptr;
            u32 value = address ? Address(address) : 0;
            PlatformLookupMapName(name.c_str(), &value, address ? 1 : 0);
        }
    }

    static Bytes Content(u32 seed, u32 size) {
        std::mt19937 rng(seed);
        return file_test::MakeData(rng, size, true);
    }

    // The table names the first three bases of the first manifest (the
    // client drops the others, which the table does not know); the first
    // base also has an older version.
    PeerFileScenario Repository() {
        PeerFileScenario scenario;
        scenario.depFileId = DEP_FILE_ID;
        std::vector<DepRecord> records;
        for (u32 i = 0; i < 3; ++i) {
            const u32 base = m_manifest[i];
            Bytes data = Content(base, 3000 + 5000 * i);
            if (i == 0) {
                m_older = data;
                for (u32 k = 0; k < data.size(); k += 701)
                    data[k] ^= 0x5A;
                scenario.files.push_back({NEWER + base - 1, base, m_older});
            }
            scenario.files.push_back({NEWER + base, base, data});
            records.push_back({NEWER + base, base, {}});
        }
        scenario.files.push_back({DEP_FILE_ID, 4097, DepTableWrite(records)});
        scenario.addresses = {{FAST}, {SLOW}, {DEAD}};
        scenario.addresses[1].holdInfo = true;
        scenario.addresses[2].dead = true;
        return scenario;
    }
    void StartPeer(const PeerFileScenario &scenario) {
        m_scenario = scenario;
        m_peer = std::make_unique<VxFilePeer>(scenario);
        ASSERT_TRUE(m_peer->Start(0));
        PlatformSocketMapPort(FILESRV_PORT, m_peer->Port());
        MapNames(true);
    }
    // What the end of the client's context does: its quit lets the storing
    // stage finish or park what needs the context, then the file client
    // stops.
    void Stop() {
        DownloadCloseSplash();
        FileStoreQuit();
        FileCliDestroy();
    }
    Bytes Stored(u32 fileId) {
        HFile file = FileOpenById(fileId, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        Bytes bytes = file_test::ReadStream(file);
        FileClose(file);
        return bytes;
    }
    const Bytes &Served(u32 fileId) {
        for (const PeerFileEntry &entry : m_scenario.files)
            if (entry.fileId == fileId)
                return entry.data;
        static Bytes none;
        return none;
    }
    void StoreOlder() {
        HFile file = FileOpenById(NEWER + m_manifest[0] - 1, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, m_older.data(), (u32)m_older.size());
        FileClose(file);
        ASSERT_TRUE(ArchiveIoFileLink(DownloadArchiveGetInterface(), m_manifest[0], NEWER + m_manifest[0] - 1));
    }

    PropContext *m_context = nullptr;
    const u32 *m_manifest = nullptr;
    u32 m_manifestCount = 0;
    Bytes m_older;
    PeerFileScenario m_scenario;
    std::unique_ptr<VxFilePeer> m_peer;
};

// A current program: the fastest server is chosen, the table comes first,
// then the first manifest's files (the first as a delta against the older
// version in the archive); a file whose check fails is asked for again,
// whole, from the same server. The splash stays until the initialiser
// closes it.
TEST_F(StartTest, CurrentProgramFetchesTheFirstDataFilesFromTheFastestServer) {
    ASSERT_GE(m_manifestCount, 3u);
    PeerFileScenario scenario = Repository();
    scenario.addresses[0].corruptCrcSends = {3}; // the second data file
    StartPeer(scenario);
    StoreOlder();

    EXPECT_EQ(DownloadStart(0, 0, 0, 0, 0), 1u);
    EXPECT_TRUE(LogHas(std::string("File server ") + FAST + ":6112 chosen"));
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Stored(NEWER + m_manifest[i]), Served(NEWER + m_manifest[i])) << i;
        EXPECT_EQ(Stored(m_manifest[i]), Served(NEWER + m_manifest[i])) << i; // the base follows
    }
    EXPECT_TRUE(Stored(NEWER + m_manifest[0] - 1).empty()); // the older version went
    EXPECT_EQ(m_peer->Count(std::string(FAST) + " C>S request 100001:0"), 1u);
    EXPECT_EQ(m_peer->Count("delta " + std::to_string(NEWER + m_manifest[0] - 1)), 1u);
    // Table, three files, and the one that failed once more.
    EXPECT_EQ(m_peer->Count("S>C header"), 5u);
    EXPECT_EQ(m_peer->Count(std::string(SLOW) + " C>S request"), 0u);
    EXPECT_EQ(m_peer->Count(DEAD), 0u);
    EXPECT_EQ(FileCliGetClientPort(), FILESRV_PORT);
    EXPECT_EQ(FileCliTestGetMode(), 1u); // start-up: store threshold 1, bulk window
    EXPECT_NE(DownloadSplashTestGetWindow(), nullptr);
    DownloadCloseSplash();
    EXPECT_EQ(DownloadSplashTestGetWindow(), nullptr);
}

// No file server can be found: the failure screen (answered at once without
// a display) and the start stops.
TEST_F(StartTest, NoServerEndsTheRun) {
    MapNames(false);
    EXPECT_EQ(DownloadStart(0, 0, 0, 0, 0), 0u);
    EXPECT_EQ(DownloadSplashTestGetWindow(), nullptr);
}

// The update splash (asked for by the installation check) runs the
// connecting animation for at least 750 ms plus the logo's 500 ms, fetches
// the program image and no data files, and an image that cannot be applied
// (unsigned) ends the run on the install failure screen.
TEST_F(StartTest, UpdateSplashFetchesTheProgramAndStopsWhenItCannotBeApplied) {
    ScopedEnv prefix("VX_INSTALL_PREFIX", dir.Host("prefix"));
    PeerFileScenario scenario = Repository();
    scenario.files.push_back({scenario.programFileId, 4102, Content(9, 700)});
    StartPeer(scenario);
    const u32 start = ExeTimeGetMs();
    EXPECT_EQ(DownloadStart(1, 0, 0, 0, 0), 0u);
    EXPECT_GE(ExeTimeGetMs() - start, 1250u);
    EXPECT_EQ(m_peer->Count("C>S request " + std::to_string(scenario.programFileId) + ":0"), 1u);
    EXPECT_EQ(m_peer->Count("S>C header " + std::to_string(NEWER + m_manifest[1])), 0u);
    EXPECT_TRUE(LogHas("was refused"));
    EXPECT_EQ(DownloadSplashTestGetWindow(), nullptr);
}

// A server that names a newer program id: its image goes to the self-update
// only when it carries a valid signature. An unsigned one is refused,
// nothing is written beside the program, and the start goes on to the first
// data files; a signed one is written beside the program and started (here
// a small script that notes that it ran).
TEST_F(StartTest, ProgramImageIsAppliedOnlyWhenSigned) {
    auto readHost = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string program = "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\nexit 0\n";
    std::ofstream(dir.Host("Vx"), std::ios::binary) << program;
    chmod(dir.Host("Vx").c_str(), 0755);
    const u8 seed[32] = {7, 1, 7, 1};
    u8 key[32];
    Ed25519PublicKey(key, seed);
    OsPatchSetPublicKey(key);
    const u32 newer = ConstManifestGetBuild() + 1;

    {
        PeerFileScenario scenario = Repository();
        scenario.programFileId = newer;
        std::string unsignedImage = program + std::string(OSPATCH_TRAILER_BYTES, 'z');
        scenario.files.push_back({newer, 4102, Bytes(unsignedImage.begin(), unsignedImage.end())});
        StartPeer(scenario);
        EXPECT_EQ(DownloadStart(0, 0, 0, 0, 0), 1u);
        EXPECT_EQ(m_peer->Count("C>S request " + std::to_string(newer) + ":0"), 1u);
        EXPECT_EQ(Stored(NEWER + m_manifest[1]), Served(NEWER + m_manifest[1]));
        EXPECT_FALSE(std::filesystem::exists(dir.Host("Vx.tmp")));
        Stop();
        m_peer->Stop();
        m_peer.reset();
    }

    // The hand-over ends the process: the child runs this test afresh up to
    // here (its own folder and peer) and checks what was written and run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CArray<u8> image;
    OsPatchSignImage(&image, program.data(), (u32)program.size(), seed);
    const std::string signedImage((const char *)image.m_data, image.Count());
    EXPECT_EXIT(
        {
            PeerFileScenario scenario = Repository();
            scenario.programFileId = newer + 1;
            scenario.files.push_back({newer + 1, 4102, Bytes(signedImage.begin(), signedImage.end())});
            StartPeer(scenario);
            u32 result = DownloadStart(0, 0, 0, 0, 0);
            bool written = readHost(dir.Host("Vx.tmp")) == signedImage;
            for (int waited = 0; waited < 600000 && !std::filesystem::exists(dir.Host("ran.txt")); waited += 10)
                usleep(10000);
            bool ran = std::filesystem::exists(dir.Host("ran.txt"));
            fprintf(stderr, "result %u written %d ran %d\n", result, written, ran);
            _exit(result == 0 && written && ran ? 0 : 1);
        },
        testing::ExitedWithCode(0), "result 0 written 1 ran 1");
    OsPatchSetPublicKey(nullptr);
}

} // namespace

} // namespace dlstart_threads_test
