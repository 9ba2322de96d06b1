// A stored chat text forwarded to the authentication server, as the loopback
// test peer reads it off the wire: the slot's text whole as 17, a text
// longer than the field cut to its 255 characters, and nothing for an
// empty slot.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "engine/event/event.h"
#include "platform/control/platform_control.h"
#include "platform/control/portal_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/vxpeer/peer.h"
#include "vx/comm/commcli.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcrequest.h"

namespace comm_forward_test {
namespace {

constexpr u32 WAIT_MS = 60000;

bool s_session = false;

void ObserveNet(const EventHdr *, const void *data) {
    if (static_cast<const EventNet *>(data)->kind == GC_EVENT_SESSION)
        s_session = true;
}

void OnQuit(const EventHdr *, const void *) {
    NetClientShutdown();
}

void Start(const EventHdr *, const void *) {
    EventSetHandler(EVENT_NET, ObserveNet, 100);
    EventSetHandler(EVENT_QUIT, OnQuit, 0);
    GcAuthSetSendNames(false);
    NetClientInit(GC_DEFAULT_PORT);
}

class CommForwardTest : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        u32 error = 0;
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        // The network client's start looks the portal library up: it finds none.
        PortalControlSetRegistered(false);
        s_session = false;
        CommCliReset();
    }
    void TearDown() override {
        CommCliReset();
        EventQuitAll();
        for (int i = 0; i < 20 && EventContextGetCount(); ++i)
            Pass(16);
        PortalControlSetRegistered(true);
        EXPECT_EQ(EventContextGetCount(), 0u);
        NetClientSetAuthServer(nullptr);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        PlatformClockLive();
    }

    static void Pass(u32 ms) {
        PlatformClockAdvance(ms);
        EventRunContexts(TimeGetSystemMs(), 1);
    }
    // Runs the client until `done` holds; real sockets deliver meanwhile.
    template <class F>
    static bool RunUntil(F done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            Pass(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static std::vector<std::string> Texts(const VxPeer &peer) {
        const std::string prefix = "C>S " + std::to_string(GC_AUTH_CLI_TEXT) + " ";
        std::vector<std::string> texts;
        for (const std::string &line : peer.Transcript())
            if (line.compare(0, prefix.size(), prefix) == 0)
                texts.push_back(line.substr(prefix.size()));
        return texts;
    }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
};

TEST_F(CommForwardTest, TheStoredTextGoesToTheAuthenticationServer) {
    PeerScenario scenario;
    VxPeer peer(scenario);
    ASSERT_TRUE(peer.Start(0));
    const std::string port = std::to_string(peer.Port());
    const std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
    NetClientSetAuthServer(address.c_str());
    EventContextCreate(Start, 0, nullptr, nullptr);
    ASSERT_TRUE(RunUntil([] { return s_session; }));

    // Seventeen lines, the seventeenth in slot 0; then a line longer than
    // the field, in slot 1.
    for (u32 n = 0; n < 17; ++n)
        CommCliSendChat((u"%line " + std::u16string(1, (char16_t)(u'A' + n))).c_str(), 0);
    std::u16string longLine = u"%";
    for (u32 i = 1; i < 300; ++i)
        longLine += (char16_t)(u'a' + i % 26);
    CommCliSendChat(longLine.c_str(), 0);

    const struct {
        u32 slot;
        bool forwarded;
        std::string wire; // the peer's reading of the text, when forwarded
    } rows[] = {
        {0, true, "\"%line Q\""},
        {1, true, "\"" + std::string(longLine.begin(), longLine.begin() + 255) + "\""},
        {15, true, "\"%line P\""},
        {COMM_STORED_TEXTS, false, ""},
    };
    std::vector<std::string> expected;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.slot);
        EXPECT_EQ(CommCliForwardStored(row.slot), row.forwarded);
        if (row.forwarded)
            expected.push_back(row.wire);
    }
    // An emptied slot sends nothing.
    CommCliClearStored();
    EXPECT_FALSE(CommCliForwardStored(0));
    // A choice sent after them marks the end: once the peer has it, every
    // text sent before has arrived, in order.
    GcSendChoice(1);
    const std::string marker = "C>S " + std::to_string(GC_AUTH_CLI_CHOICE) + " ";
    ASSERT_TRUE(RunUntil([&] {
        for (const std::string &line : peer.Transcript())
            if (line.compare(0, marker.size(), marker) == 0)
                return true;
        return false;
    }));
    EXPECT_EQ(Texts(peer), expected);
}

} // namespace
} // namespace comm_forward_test
