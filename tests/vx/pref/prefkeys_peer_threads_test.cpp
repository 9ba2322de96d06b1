// The key table with the account data against the loopback test peer: a
// rebound key goes up with the account data and is back after a log-out and
// a new log-in; entries the server hands back that no key can carry get the
// key's default.
#include "tests/vx/pref/pref_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "base/rtl/file.h"
#include "engine/event/event.h"
#include "engine/frame/framekey.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/vx/net/cli/portal_fake.h"
#include "tools/vxpeer/peer.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"

namespace {

constexpr u32 WAIT_MS = 60000;

std::vector<u32> s_netEvents;

void ObserveNet(const EventHdr *, const void *data) {
    s_netEvents.push_back(static_cast<const EventNet *>(data)->kind);
}

void DeliverPortal(const EventHdr *, const void *) {
    PortalFakeDeliver();
}

u32 CountEvents(u32 kind) {
    u32 count = 0;
    for (u32 seen : s_netEvents)
        count += seen == kind;
    return count;
}

class PrefKeysPeer : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The default archive belongs to the process, outside the context.
        Leave();
        u32 error = 0;
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        Enter();
        s_netEvents.clear();
        PortalFakeReset();
        PortalFakeRegister(PORTAL_FUNCTIONS);
        GcGameTestSetReason(0);
        GcRequestSetCounter(0);
        // The uploads go out to the peer here.
        GcRequestTestHold(false);
    }
    void TearDown() override {
        Enter();
        NetClientShutdown();
        PortalFakeUnregister();
        NetClientSetAuthServer(nullptr);
        Leave();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        PrefFixture::TearDown();
    }

    void Connect(VxPeer *peer) {
        ASSERT_TRUE(peer->Start(0));
        std::string port = std::to_string(peer->Port());
        std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
        NetClientSetAuthServer(address.c_str());
        EventSetHandler(EVENT_NET, ObserveNet, 100);
        EventSetHandler(EVENT_TICK, DeliverPortal, 50);
        GcAuthSetSendNames(false);
        NetClientInit(peer->Port());
        ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_SESSION) > 0; }));
    }

    // Scheduler passes of 16 ms until `done`, with real time to let the
    // network threads work; false after a minute.
    bool RunUntil(const std::function<bool()> &done) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            Pass(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Logs in and hands the account data that came with it to the
    // preferences, as the log-in screen does.
    void LogInAndReadAccountData() {
        // The first log-in of a connection times the processor against the
        // millisecond clock: the stepped clock keeps moving meanwhile.
        std::atomic<bool> ticking{true};
        std::thread ticker([&] {
            while (ticking) {
                PlatformClockAdvance(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        u32 before = CountEvents(GC_EVENT_LOGIN);
        GcLogin(u"Player@Example.com", u"secret", u"Aria Vance", nullptr);
        bool loggedIn = RunUntil([&] { return CountEvents(GC_EVENT_LOGIN) > before; });
        ticking = false;
        ticker.join();
        ASSERT_TRUE(loggedIn);
        ASSERT_EQ(GcIsLoggedIn(), 1u);
        PrefReset();
        CArray<u8> data;
        GcGetAuthData(&data);
        if (data.Count())
            PrefSetAccountData(data.Count(), data.m_data);
    }

    static u32 Remapped(u32 key) {
        u32 remap[KEYS];
        FrameGetKeyRemapTable(KEYS, remap);
        return remap[key];
    }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
};

TEST_F(PrefKeysPeer, AReboundKeyIsUploadedAndBackAfterANewLogIn) {
    VxPeer peer{PeerScenario()};
    Connect(&peer);
    LogInAndReadAccountData();
    const u32 *defaults = ConstKeyGetDefaultBindings();
    ASSERT_EQ(PrefGetKeys()[u32('G')], defaults[u32('G')]);

    // G carries the options action, Q is made inert.
    u32 keys[KEYS];
    memcpy(keys, PrefGetKeys(), sizeof(keys));
    keys[u32('G')] = 0x8d;
    keys[u32('Q')] = CONST_KEY_UNBOUND;
    PrefSetKeys(KEYS, keys);
    EXPECT_EQ(Remapped('G'), 0x8du);
    // The account data goes up once the preferences' flush delay has passed.
    Run(PREF_FLUSH_DELAY_MS);
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_AUTH_DATA_STORED) > 0; }));
    EXPECT_TRUE(peer.WaitFor("C>S 33 ", 1, 0));

    GcLogout();
    PrefReset();
    EXPECT_EQ(PrefGetKeys()[u32('G')], defaults[u32('G')]);
    LogInAndReadAccountData();
    EXPECT_EQ(PrefGetKeys()[u32('G')], 0x8du);
    EXPECT_EQ(PrefGetKeys()[u32('Q')], CONST_KEY_UNBOUND);
    EXPECT_EQ(Remapped('G'), 0x8du);
    EXPECT_EQ(Remapped('Q'), CONST_KEY_UNBOUND);
    EXPECT_EQ(PrefGetKeys()[u32('W')], defaults[u32('W')]);
}

// Account data as the server keeps it, with entries no key can carry: each
// gets the key's default with a log line, the good ones are taken, and the
// table can be written back.
TEST_F(PrefKeysPeer, KeyEntriesNoKeyCanCarryGetTheDefault) {
    struct Case {
        u32 key;
        u32 stored;
        bool valid;
    } cases[] = {
        {'A', 0x8d, true},                   // an action key
        {'B', 297, true},                    // the last action key
        {'C', 'V', true},                    // another engine key
        {'D', CONST_KEY_UNBOUND, true},      // inert
        {'E', 117, false},                   // past the engine keys
        {'F', 127, false},                   // below the action keys
        {'G', CONST_KEY_TERM, false},        // past the action keys
        {'H', 0xFFFF, false},                // the largest stored value
    };
    std::vector<u8> data = {(u8)PREF_ACCT_DATA_VERSION, (u8)(PREF_ACCT_DATA_VERSION >> 8), 'K'};
    auto put16 = [&](u32 v) {
        data.push_back((u8)v);
        data.push_back((u8)(v >> 8));
    };
    put16(2 + 4 * (u32)std::size(cases));
    put16((u32)std::size(cases));
    for (const Case &c : cases) {
        put16(c.key);
        put16(c.stored);
    }
    PeerScenario scenario;
    scenario.accountData = data;
    VxPeer peer(scenario);
    Connect(&peer);
    LogInAndReadAccountData();

    const u32 *defaults = ConstKeyGetDefaultBindings();
    for (const Case &c : cases) {
        u32 expected = c.valid ? c.stored : defaults[c.key];
        EXPECT_EQ(PrefGetKeys()[c.key], expected) << "key " << c.key;
        EXPECT_EQ(Remapped(c.key), expected) << "key " << c.key;
        std::string line = "Key binding " + std::to_string(c.stored) + " for key " + std::to_string(c.key);
        EXPECT_EQ(LogHas(line.c_str()), !c.valid) << line;
    }
    // The repaired table is written without complaint.
    CArray<u8> rebuilt;
    PrefDataBuild(PREF_LOCATION_ACCT, &rebuilt);
    EXPECT_GT(rebuilt.Count(), 2u);
}

} // namespace
