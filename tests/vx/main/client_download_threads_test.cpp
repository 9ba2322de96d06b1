// The client's own start (ClientStartup to ClientExit) with its real content
// download against the test peer's file role on three loopback addresses:
// the archive is opened, the file client and the splash fetch the
// dependency table and the first manifest's files from the fastest server,
// the network client is given the file client's port, and the end stops the
// file client and its storing stage in order.
#include "tests/vx/main/client_fixture.h"

#include <arpa/inet.h>

#include <memory>
#include <mutex>
#include <random>

#include "base/os/win32/ospath.h"
#include "base/rtl/log.h"
#include "platform/control/socket_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/depwrite/depwrite.h"
#include "tools/vxpeer/peer_file.h"
#include "vx/const/const.h"
#include "vx/download/dlfind.h"
#include "vx/net/cli/gcconn.h"

namespace client_test {
namespace {

constexpr u32 NEWER = 0x01000000; // a file id above every base id of the manifests

// Lines come from the client's worker, timer and socket threads at once.
std::mutex s_logLock;
std::vector<std::string> s_log;
void CollectLog(int, const char16_t *text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
}

u32 Address(const char *text) {
    in_addr address;
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

using ClientDownloadTest = ClientWorld;

TEST_F(ClientDownloadTest, StartFetchesTheFirstDataFilesAndEndsInOrder) {
    u32 count = 0;
    const u32 *manifest = ConstManifestGet(0, &count);
    ASSERT_GE(count, 2u);
    PeerFileScenario scenario;
    scenario.depFileId = 100001;
    std::vector<DepRecord> records;
    for (u32 i = 0; i < 2; ++i) {
        std::mt19937 rng(manifest[i]);
        scenario.files.push_back({NEWER + manifest[i], manifest[i], file_test::MakeData(rng, 5000, true)});
        records.push_back({NEWER + manifest[i], manifest[i], {}});
    }
    scenario.files.push_back({100001, 4097, DepTableWrite(records)});
    scenario.addresses = {{"127.0.0.2"}, {"127.0.0.3"}, {"127.0.0.4"}};
    scenario.addresses[1].holdInfo = true; // slow: never answers
    scenario.addresses[2].dead = true;
    VxFilePeer peer(scenario);
    ASSERT_TRUE(peer.Start(0));
    PlatformSocketMapPort(FILESRV_PORT, peer.Port());
    for (u32 n = 1; n <= FILESRV_NAMES; ++n) {
        char16_t wide[128];
        FileSrvGetHostName(n, 0, wide, 128);
        std::string name(wide, wide + std::char_traits<char16_t>::length(wide));
        const char *address = n == 1 ? "127.0.0.2" : n == 2 ? "127.0.0.3" : n == 3 ? "127.0.0.4" : nullptr;
        u32 value = address ? Address(address) : 0;
        PlatformLookupMapName(name.c_str(), &value, address ? 1 : 0);
    }
    // Installed in place: the progress splash, not the update splash.
    Register(m_program);
    DownloadTestSetStartResult((u32)-1);
    s_log.clear();
    ASSERT_TRUE(LogHandlerAdd(CollectLog));

    Run("-authsrv 127.0.0.1:1");

    LogHandlerRemove(CollectLog);
    DownloadTestSetStartResult(1);
    NetClientSetAuthServer(nullptr);
    PlatformLookupMapClear();
    PlatformSocketMapClear();
    peer.Stop();
    const std::string trace = Trace();
    EXPECT_NE(trace.find("DownloadStart DownloadTrackStart CompositeDataLoad NetClientInit"), std::string::npos) << trace;
    EXPECT_NE(trace.find("DownloadCloseSplash"), std::string::npos) << trace;
    EXPECT_EQ(trace.substr(trace.size() - std::string("ClientExit DownloadShutdown ").size()),
              "ClientExit DownloadShutdown ");
    bool chosen = false;
    {
        // A thread may still be in the handler it read just before removal.
        std::lock_guard<std::mutex> guard(s_logLock);
        for (const std::string &line : s_log)
            chosen = chosen || line.find("File server 127.0.0.2:6112 chosen") != std::string::npos;
    }
    EXPECT_TRUE(chosen);
    EXPECT_EQ(peer.Count("127.0.0.2 C>S request 100001:0"), 1u);
    EXPECT_EQ(peer.Count("127.0.0.3 C>S request"), 0u);
    EXPECT_EQ(NetClientTestGetPort(), FILESRV_PORT); // the file client's port

    // What was fetched is in the archive the client closed.
    u32 error = 0;
    char16_t path[PATH_MAX_CHARS];
    ASSERT_TRUE(PathFromString(path, Wide((m_game / "Vx.dat").string()).c_str(), PATH_MAX_CHARS));
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ, &error, nullptr);
    ASSERT_NE(archive, nullptr) << error;
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_EQ(file_test::ReadById(archive, manifest[i], 0), scenario.files[i].data) << i;
        EXPECT_EQ(file_test::ReadById(archive, NEWER + manifest[i], 0), scenario.files[i].data) << i;
    }
    EXPECT_FALSE(file_test::ReadById(archive, 100001, 0).empty());
    ArchiveClose(archive);
}

// No file server's name can be looked up and there is no display to show the
// splash's failure on: the start ends with the splash's reason in the log
// (standard error, for the program) and a failure code, before the network
// client or the interface start; a first start (the update splash) and a
// start installed in place (the progress splash) alike.
TEST_F(ClientDownloadTest, NoFileServerEndsWithTheReasonAndAFailureCode) {
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed in place" : "first start");
        TearDown();
        SetUp();
        for (u32 n = 1; n <= FILESRV_NAMES; ++n) {
            char16_t wide[128];
            FileSrvGetHostName(n, 0, wide, 128);
            const std::string name(wide, wide + std::char_traits<char16_t>::length(wide));
            PlatformLookupMapName(name.c_str(), nullptr, 0);
        }
        if (installed)
            Register(m_program);
        DownloadTestSetStartResult((u32)-1);
        {
            std::lock_guard<std::mutex> guard(s_logLock);
            s_log.clear();
        }
        ASSERT_TRUE(LogHandlerAdd(CollectLog));

        Run("");

        LogHandlerRemove(CollectLog);
        DownloadTestSetStartResult(1);
        PlatformLookupMapClear();
        EXPECT_EQ(ExeGetExitCode(), EXE_EXIT_FAILED);
        const std::string trace = Trace();
        EXPECT_NE(trace.find("DownloadStart "), std::string::npos) << trace;
        EXPECT_EQ(trace.find("NetClientInit"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("UiStartup"), std::string::npos) << trace;
        std::lock_guard<std::mutex> guard(s_logLock);
        u32 reasons = 0;
        for (const std::string &line : s_log)
            reasons += line.rfind("Unable To Connect\n\nKestrane is unable to connect to the Tollmere network.", 0) == 0;
        EXPECT_EQ(reasons, 1u);
    }
}

} // namespace
} // namespace client_test
