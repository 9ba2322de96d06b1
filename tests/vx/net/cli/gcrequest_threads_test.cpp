// Requests against the loopback test peer: the log-in through the (fake)
// portal library and the authentication server, the account and character
// list it brings, the character, friend, district and travel requests, the
// account data upload, refusals, the watchdog against a silent server, the
// cancelled log-in and the portal's error mapping.
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "platform/control/platform_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/clock_ticker.h"
#include "tests/vx/net/cli/portal_fake.h"
#include "tools/vxpeer/peer.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionsummary.h"
#include "vx/param/param.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/gcstore.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gcrequest_threads_test {

namespace {

constexpr u32 WAIT_MS = 60000;

struct NetEvent {
    u32 kind;
    std::vector<u8> payload;
};

std::vector<NetEvent> s_events;
std::vector<std::function<void()>> s_work;
std::mutex s_logLock;
std::vector<std::u16string> s_log;

void CaptureLog(int, const char16_t *text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.push_back(text);
}

bool Logged(const std::u16string &part) {
    std::lock_guard<std::mutex> guard(s_logLock);
    for (const std::u16string &line : s_log)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

void ObserveNet(const EventHdr *, const void *data) {
    const EventNet *net = static_cast<const EventNet *>(data);
    const u8 *payload = (const u8 *)(net + 1);
    s_events.push_back({net->kind, std::vector<u8>(payload, payload + net->bytes)});
}

// Runs the test's work inside the client context, and the portal's
// notifications as the library would post them there.
void OnTick(const EventHdr *, const void *) {
    std::vector<std::function<void()>> work;
    work.swap(s_work);
    for (auto &f : work)
        f();
    PortalFakeDeliver();
}

void OnQuit(const EventHdr *, const void *) {
    NetClientShutdown();
}

// The peer's port: its game role listens on the same one.
u32 s_port;

void Start(const EventHdr *, const void *) {
    EventSetHandler(EVENT_NET, ObserveNet, 100);
    EventSetHandler(EVENT_TICK, OnTick, 50);
    EventSetHandler(EVENT_QUIT, OnQuit, 0);
    GcAuthSetSendNames(false);
    NetClientInit(s_port);
}

template <class R>
R PayloadAs(const NetEvent &event) {
    R record = {};
    memcpy(&record, event.payload.data(), std::min(sizeof(R), event.payload.size()));
    return record;
}

std::string Narrow(const char16_t *text) {
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}

class GcRequestPeerTest : public testing::Test {
protected:
    bool m_portalFromPeer = false;
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        u32 error = 0;
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        s_events.clear();
        s_work.clear();
        s_log.clear();
        LogHandlerAdd(CaptureLog);
        PortalFakeReset();
        PortalFakeRegister(PORTAL_FUNCTIONS);
        GcGameTestSetReason(0);
        GcRequestSetCounter(0);
    }
    void TearDown() override {
        EventQuitAll();
        for (int i = 0; i < 20 && EventContextGetCount(); ++i)
            Pass(16);
        EXPECT_EQ(EventContextGetCount(), 0u);
        PortalFakeUnregister();
        LogHandlerRemove(CaptureLog);
        NetClientSetAuthServer(nullptr);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        PlatformClockLive();
    }

    void Connect(VxPeer *peer, const std::string &host = "127.0.0.1") {
        ASSERT_TRUE(peer->Start(0, host.c_str()));
        s_port = peer->Port();
        const std::string text = host + ":" + std::to_string(peer->Port());
        std::u16string address(text.begin(), text.end());
        NetClientSetAuthServer(address.c_str());
        if (m_portalFromPeer)
            ParamParseArguments((u"-portal=" + address).c_str());
        EventContextCreate(Start, 0, nullptr, nullptr);
        ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_SESSION); }));
    }

    static void Pass(u32 ms) {
        PlatformClockAdvance(ms);
        EventRunContexts(TimeGetSystemMs(), 1);
    }
    template <class F>
    static bool RunUntil(F done) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            Pass(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Runs f inside the client context.
    static void Do(std::function<void()> f) {
        bool done = false;
        s_work.push_back([&] {
            f();
            done = true;
        });
        ASSERT_TRUE(RunUntil([&] { return done; }));
    }
    static bool Saw(u32 kind) {
        return std::any_of(s_events.begin(), s_events.end(), [&](const NetEvent &e) { return e.kind == kind; });
    }
    static const NetEvent *Last(u32 kind) {
        for (auto it = s_events.rbegin(); it != s_events.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }
    static u32 Count(u32 kind) {
        return (u32)std::count_if(s_events.begin(), s_events.end(), [&](const NetEvent &e) { return e.kind == kind; });
    }
    static i64 LineIndex(const VxPeer &peer, const std::string &prefix) {
        std::vector<std::string> lines = peer.Transcript();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, prefix.size(), prefix) == 0)
                return (i64)i;
        return -1;
    }
    // Logs in and waits for the result; the record. `first` runs in the
    // same frame, just before the log-in starts.
    GcLoginRecord LogIn(const char16_t *character, const std::function<void()> &first = nullptr) {
        // The first log-in data of a connection makes the client describe
        // the machine, which times the processor against the millisecond
        // clock: the stepped clock keeps moving meanwhile.
        SteppedClockTicker ticker;
        ticker.Start();
        u32 before = Count(GC_EVENT_LOGIN);
        Do([&] {
            if (first)
                first();
            GcLogin(u"Player@Example.com", u"secret", character, u"extra");
        });
        EXPECT_TRUE(RunUntil([&] { return Count(GC_EVENT_LOGIN) > before; }));
        const NetEvent *event = Last(GC_EVENT_LOGIN);
        return event ? PayloadAs<GcLoginRecord>(*event) : GcLoginRecord{};
    }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
};

TEST_F(GcRequestPeerTest, LogInBringsThreeCharactersAndTheAccountRecord) {
    PeerScenario scenario;
    scenario.accountData = {1, 2, 3, 4, 5};
    scenario.emailStatus = 2;
    VxPeer peer(scenario);
    Connect(&peer);

    GcLoginRecord record = LogIn(u"Brom Kettle");
    EXPECT_EQ(record.error, 0u);
    EXPECT_EQ(Narrow(record.accountName), "Player@Example.com");
    EXPECT_EQ(Narrow(record.characterName), "Brom Kettle");
    EXPECT_EQ(Narrow(record.loginExtra), "extra");
    EXPECT_EQ(record.region, 3);
    EXPECT_EQ(record.secondValue, 77u);
    EXPECT_EQ(record.accountKind, 3u);
    EXPECT_EQ(record.emailStatus, 2u);
    EXPECT_EQ(record.flags1, 0x101u);
    EXPECT_EQ(record.loginByte, PeerCurrentEula()) << "the current agreement unless set";
    EXPECT_EQ(record.extraPresent, 0u) << "no matrix card unless set";
    EXPECT_EQ(record.accountCounter, 9u);
    EXPECT_EQ(record.characterId[1], 2u);

    // The portal's user id and token went in message 56; the portal calls in
    // their order; the secret is held no longer.
    EXPECT_TRUE(peer.WaitFor("C>S 56 1 55534552", 1, 0)) << "user id in the log-in message";
    const std::vector<std::string> &calls = PortalFakeCalls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[1], "PortalLogin Player@Example.com en");
    EXPECT_EQ(calls[2], "PortalListGameAccounts vx1");
    EXPECT_EQ(calls[3], "PortalRequestGameToken vx1 acct1");
    EXPECT_EQ(GcLoginHeldCredentialChars(), 0u);

    Do([&] {
        GcCharacterInfo info;
        const char *names[] = {"Aria Vance", "Brom Kettle", "Cyra Moss"};
        for (u32 i = 0; i < 3; ++i) {
            ASSERT_EQ(GcGetCharacterInfoByIndex(i, &info), 1u);
            EXPECT_EQ(Narrow(info.characterName), names[i]);
            // The peer's own writer's summaries read through the client's
            // codec: professions 1, 3, 1, the third a PvP character, two or
            // three components.
            MissionCliSummary summary;
            u32 upgraded = 1;
            ASSERT_TRUE(MissionCliSummaryDecode(info.summaryBytes, info.summary, &summary, &upgraded));
            EXPECT_EQ(upgraded, 0u);
            EXPECT_EQ(summary.appearance >> 20 & 0xF, i == 1 ? 3u : 1u);
            EXPECT_EQ(summary.pvp, i == 2 ? 1u : 0u);
            EXPECT_EQ(summary.chapter, i == 1 ? 2u : 1u);
            EXPECT_EQ(summary.count, i % 2 ? 2u : 3u);
            EXPECT_EQ(info.summaryBytes, 37u + 5 * summary.count);
            EXPECT_EQ(summary.compositeIds[1], i == 1 ? 350u : 300u) << "the boots of the pack's composite set";
            EXPECT_EQ(info.characterId[1], i + 1);
        }
        EXPECT_EQ(GcGetCharacterInfoByIndex(3, &info), 0u);
        EXPECT_EQ(info.characterName[0], 0);
        GcGetCharacterInfo(nullptr, &info);
        EXPECT_EQ(Narrow(info.characterName), "Brom Kettle");
        EXPECT_EQ(GcIsLoggedIn(), 1u);
        EXPECT_EQ(GcGetRegion(), 3);
        EXPECT_EQ(GcGetHomeRegion(), 3);
        EXPECT_EQ(GcGetAccountKind(), 3u);
        EXPECT_EQ(GcGetAccountValue(1), 2u);
        EXPECT_EQ(GcGetAccountValue(89), 1u);
        EXPECT_EQ(GcGetAccountValue(5), 0u);
        char16_t email[64];
        GcGetAccountEmail(email, 64);
        EXPECT_EQ(Narrow(email), "Player@Example.com");
        CArray<u8> data;
        GcGetAuthData(&data);
        ASSERT_EQ(data.Count(), 5u);
        EXPECT_EQ(data[4], 5u);
        i32 session = 0;
        EXPECT_EQ(GcGetSessionValue(&session), 0);
        EXPECT_EQ(session, 1);
    });
    const NetEvent *state = Last(GC_EVENT_LOGIN_STATE);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(PayloadAs<u32>(*state), 1u);
    EXPECT_TRUE(Saw(GC_EVENT_EMAIL_STATUS));
    // A character was named: no friend status follows.
    EXPECT_LT(LineIndex(peer, "C>S 14"), 0);

    // Log-out: message 13, the account data and the list are gone.
    Do([] { GcLogout(); });
    ASSERT_TRUE(peer.WaitFor("C>S 13", 1, WAIT_MS));
    Do([] {
        GcCharacterInfo info;
        EXPECT_EQ(GcGetCharacterInfoByIndex(0, &info), 0u);
        EXPECT_EQ(GcIsLoggedIn(), 0u);
        EXPECT_EQ(GcGetAccountFlags(0), 0u);
    });
}

TEST_F(GcRequestPeerTest, WithoutACharacterTheFirstOneIsCurrentAndTheFriendStatusIsSent) {
    VxPeer peer{PeerScenario()};
    Connect(&peer);
    GcLoginRecord record = LogIn(nullptr);
    EXPECT_EQ(record.error, 0u);
    Do([] {
        GcCharacterInfo info;
        GcGetCharacterInfo(nullptr, &info);
        EXPECT_EQ(Narrow(info.characterName), "Aria Vance");
    });
    EXPECT_TRUE(peer.WaitFor("C>S 14 1", 1, WAIT_MS));
}

TEST_F(GcRequestPeerTest, RequestsGoOneAtATimeAndKeepTheCharacterList) {
    VxPeer peer{PeerScenario()};
    Connect(&peer);
    ASSERT_EQ(LogIn(u"Aria Vance").error, 0u);

    u8 id[16] = {9, 9, 9};
    u8 summary[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Do([&] {
        GcDeleteCharacter(u"Aria Vance");
        // The current character goes when the message is sent.
        GcCharacterInfo info;
        GcGetCharacterInfo(nullptr, &info);
        EXPECT_EQ(info.characterName[0], 0);
        GcRenameCharacter(u"Brom Kettle", u"Brom Newname");
        GcCreateCharacter(u"Dana Fresh", id, sizeof(summary), summary);
        GcRequestDistrictCounts(1, 2, 3);
    });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_DISTRICT_COUNTS); }));
    // Each message only after the previous request's reply.
    i64 del = LineIndex(peer, "C>S 7 "), rename = LineIndex(peer, "C>S 42 "), create = LineIndex(peer, "C>S 9 "),
        district = LineIndex(peer, "C>S 11 ");
    ASSERT_GE(del, 0);
    EXPECT_LT(del, rename);
    EXPECT_LT(rename, create);
    EXPECT_LT(create, district);
    std::vector<std::string> lines = peer.Transcript();
    for (i64 i = del + 1; i < rename; ++i)
        if (lines[i].rfind("S>C 3 ", 0) == 0)
            goto answered;
    FAIL() << "the rename went before the delete's answer";
answered:
    // District counts: sent as a, c, b; index 12 only counts in the total.
    EXPECT_TRUE(peer.WaitFor("C>S 11 ", 1, 0));
    EXPECT_NE(lines[district].find(" 1 3 2"), std::string::npos) << lines[district];
    GcDistrictRecord counts = PayloadAs<GcDistrictRecord>(*Last(GC_EVENT_DISTRICT_COUNTS));
    EXPECT_EQ(counts.error, 0u);
    EXPECT_EQ(counts.counts[0], 10u);
    EXPECT_EQ(counts.counts[4], 20u);
    EXPECT_EQ(counts.total, 35u);

    GcRenameRecord renamed = PayloadAs<GcRenameRecord>(*Last(GC_EVENT_CHARACTER_RENAMED));
    EXPECT_EQ(Narrow(renamed.oldCharacterName), "Brom Kettle");
    Do([&] {
        GcCharacterInfo info;
        GcGetCharacterInfo(u"Aria Vance", &info);
        EXPECT_EQ(info.hidden, GC_CHARACTER_HIDDEN_DELETED);
        GcGetCharacterInfo(u"Brom Newname", &info);
        EXPECT_EQ(info.characterId[1], 2u);
        GcGetCharacterInfo(u"Dana Fresh", &info);
        EXPECT_EQ(info.characterId[0], 9u);
        EXPECT_EQ(info.summaryBytes, 10u);
        EXPECT_EQ(info.summary[9], 10u);
    });
}

// A peer on another loopback address (as a second demo's is) names itself
// as the game server, and the game connection reaches it there.
TEST_F(GcRequestPeerTest, TheGameServerIsThePeerAtItsOwnAddress) {
    VxPeer peer{PeerScenario()};
    Connect(&peer, "127.0.3.1");
    ASSERT_EQ(LogIn(u"Aria Vance").error, 0u);
    Do([] { GcPlayCharacter(u"Cyra Moss"); });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_CHARACTER_PLAY); }));
    const GcPlayRecord play = PayloadAs<GcPlayRecord>(*Last(GC_EVENT_CHARACTER_PLAY));
    EXPECT_EQ(play.address.address, 0x0103007Fu);
    Do([&] { GcEnterGameServer(11, 248, &play.address, 1, 2, 3); });
    EXPECT_TRUE(peer.WaitFor("-- game connect ", 1, WAIT_MS));
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_GAME_ENTERED); }));
    EXPECT_EQ(PayloadAs<GcGameEnterRecord>(*Last(GC_EVENT_GAME_ENTERED)).error, 0u);
}

TEST_F(GcRequestPeerTest, PlayAndTravelReachTheGameConnectionWithItsRecord) {
    VxPeer peer{PeerScenario()};
    Connect(&peer);
    ASSERT_EQ(LogIn(u"Aria Vance").error, 0u);

    Do([] { GcPlayCharacter(u"Cyra Moss"); });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_CHARACTER_PLAY); }));
    GcPlayRecord play = PayloadAs<GcPlayRecord>(*Last(GC_EVENT_CHARACTER_PLAY));
    EXPECT_EQ(play.error, 0u);
    EXPECT_EQ(play.characterId[1], 3u);
    EXPECT_EQ(play.region, 4);
    EXPECT_EQ(play.address.address, 0x0100007Fu);

    // The first value picks the message: 37 with the travel key, else 41.
    u8 characterId[16] = {0xc4, 3}, travelId[16] = {0x7a, 0x7b};
    Do([&] { GcRequestTravel(34, 5, 6, -3, u"Cyra Moss", characterId, travelId, 8); });
    ASSERT_TRUE(RunUntil([] { return Count(GC_EVENT_TRAVEL) == 1; }));
    EXPECT_TRUE(peer.WaitFor("C>S 37 ", 1, 0));
    Do([&] { GcRequestTravel(3, 5, 6, 7, u"Cyra Moss", characterId, travelId, 8); });
    ASSERT_TRUE(RunUntil([] { return Count(GC_EVENT_TRAVEL) == 2; }));
    EXPECT_TRUE(peer.WaitFor("C>S 41 ", 1, 0));
    std::vector<std::string> lines = peer.Transcript();
    EXPECT_NE(lines[LineIndex(peer, "C>S 41 ")].find(" 3 5 6 7 8"), std::string::npos);
    GcTravelRecord travel = PayloadAs<GcTravelRecord>(*Last(GC_EVENT_TRAVEL));
    EXPECT_EQ(travel.error, 0u);
    EXPECT_EQ(travel.a, 11u);
    EXPECT_EQ(travel.b, 248u);
    EXPECT_EQ(travel.serverValue, 0x5eu);
    EXPECT_EQ(travel.region, 7);
    Do([] { EXPECT_EQ(GcGetRegion(), 7); });

    // The game entry hands the game connection the 64-byte log-in record.
    Do([&] { GcEnterGameServer(travel.a, travel.b, &travel.address, 1, 2, 3); });
    ASSERT_TRUE(peer.WaitFor("-- game connect ", 1, WAIT_MS));
    std::string hex = peer.Transcript()[LineIndex(peer, "-- game connect ")].substr(16);
    ASSERT_EQ(hex.size(), 128u);
    u8 record[64];
    for (u32 i = 0; i < 64; ++i)
        record[i] = (u8)std::stoul(hex.substr(2 * i, 2), nullptr, 16);
    u32 head[6];
    memcpy(head, record, sizeof(head));
    EXPECT_EQ(head[0], 0x000C0500u);
    EXPECT_EQ(head[1], 37015u);
    EXPECT_EQ(head[2], 1u);
    EXPECT_EQ(head[3], 11u);
    EXPECT_EQ(head[4], 248u);
    EXPECT_EQ(head[5], 1u);
    EXPECT_EQ(record[24], 0xacu); // account id
    EXPECT_EQ(record[40], 0xc4u); // current character id
    EXPECT_EQ(record[41], 3u);
    EXPECT_EQ(record[56], 2u);
    EXPECT_EQ(record[60], 3u);
    // The peer's game role keys the connection, which completes the request.
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_GAME_ENTERED); }));
    GcGameEnterRecord entered = PayloadAs<GcGameEnterRecord>(*Last(GC_EVENT_GAME_ENTERED));
    EXPECT_EQ(entered.error, 0u);
    EXPECT_EQ(entered.a, 11u);
    EXPECT_EQ(entered.e, 3u);
}

TEST_F(GcRequestPeerTest, FriendsGetTheServersNames) {
    VxPeer peer{PeerScenario()};
    Connect(&peer);
    ASSERT_EQ(LogIn(u"Aria Vance").error, 0u);
    u8 friendId[16] = {1, 2, 3};
    Do([&] {
        GcFriendSet(u"Aria Vance", u"Someone", 2);
        GcFriendSetName(friendId, u"Old Name");
    });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_FRIEND_NAMED); }));
    EXPECT_TRUE(peer.WaitFor("C>S 26 ", 1, 0));
    // The unrequested entry, then the request's own event.
    ASSERT_EQ(Count(GC_EVENT_FRIEND), 2u);
    GcFriendRecord entry = PayloadAs<GcFriendRecord>(s_events[std::find_if(s_events.begin(), s_events.end(),
                                                                            [](const NetEvent &e) {
                                                                                return e.kind == GC_EVENT_FRIEND;
                                                                            }) -
                                                              s_events.begin()]);
    EXPECT_EQ(Narrow(entry.friendName), "Friend Found");
    EXPECT_EQ(entry.category, 2u);
    GcFriendNamedRecord named = PayloadAs<GcFriendNamedRecord>(*Last(GC_EVENT_FRIEND_NAMED));
    EXPECT_EQ(named.error, 0u);
    EXPECT_EQ(Narrow(named.name), "Named By Server");
}

TEST_F(GcRequestPeerTest, AccountDataIsUploadedInChunksAndComesBackWithTheNextLogIn) {
    VxPeer peer{PeerScenario()};
    Connect(&peer);
    Do([] {
        u8 early[3] = {1, 2, 3};
        // Before any block was received nothing is sent.
        EXPECT_EQ(GcSetAuthData(sizeof(early), early), 0u);
    });
    ASSERT_EQ(LogIn(u"Aria Vance").error, 0u);
    std::vector<u8> block(1100);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (u8)(i * 7);
    Do([&] { EXPECT_EQ(GcSetAuthData((u32)block.size(), block.data()), 1u); });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_AUTH_DATA_STORED); }));
    EXPECT_EQ(PayloadAs<u32>(*Last(GC_EVENT_AUTH_DATA_STORED)), 0u);
    EXPECT_TRUE(peer.WaitFor("C>S 33 ", 1, 0));
    EXPECT_TRUE(peer.WaitFor("C>S 32 ", 3, 0));
    EXPECT_FALSE(peer.WaitFor("C>S 32 ", 4, 0));
    // The same block again: nothing to send.
    Do([&] { EXPECT_EQ(GcSetAuthData((u32)block.size(), block.data()), 1u); });
    EXPECT_EQ(Count(GC_EVENT_AUTH_DATA_STORED), 1u);

    Do([] { GcLogout(); });
    ASSERT_EQ(LogIn(u"Aria Vance").error, 0u);
    Do([&] {
        CArray<u8> data;
        GcGetAuthData(&data);
        ASSERT_EQ(data.Count(), block.size());
        EXPECT_EQ(memcmp(data.m_data, block.data(), block.size()), 0);
    });
}

TEST_F(GcRequestPeerTest, AnAddressChangeToTheSameAddressSendsAnEmptyTextAndAppliesAtOnce) {
    PeerScenario scenario;
    scenario.emailStatus = NET_MAIL_VALIDATION_RETURNED;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_EQ(LogIn(u"Aria Vance").error, 0u); // e-mail status 2: returned
    Do([] {
        GcChangeEmail(u"PLAYER@example.COM", u"secret");
        GcChangeEmail(u"new@Example.com", u"secret");
        GcChangePassword(u"secret", u"better secret");
    });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_PASSWORD_CHANGED); }));
    std::vector<std::string> lines = peer.Transcript();
    i64 first = LineIndex(peer, "C>S 5 ");
    ASSERT_GE(first, 0);
    EXPECT_NE(lines[first].find("<20 bytes> <20 bytes> \"\""), std::string::npos) << lines[first];
    EXPECT_TRUE(peer.WaitFor("C>S 5 ", 2, 0));
    EXPECT_TRUE(peer.WaitFor("C>S 25 ", 1, 0));
    ASSERT_EQ(Count(GC_EVENT_EMAIL_CHANGED), 2u);
    struct EmailRecord {
        u32 error;
        char16_t accountName[64];
        char16_t email[64];
    };
    EmailRecord changed = PayloadAs<EmailRecord>(*Last(GC_EVENT_EMAIL_CHANGED));
    EXPECT_EQ(changed.error, 0u);
    EXPECT_EQ(Narrow(changed.accountName), "player@example.com");
    EXPECT_EQ(Narrow(changed.email), "new@example.com");
    Do([] {
        char16_t email[64];
        GcGetAccountEmail(email, 64);
        EXPECT_EQ(Narrow(email), "new@example.com");
    });
    EXPECT_EQ(Last(GC_EVENT_PASSWORD_CHANGED)->payload.size(), 132u);
}

TEST_F(GcRequestPeerTest, RefusalsReachTheEvents) {
    PeerScenario scenario;
    scenario.requestError = 17;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_EQ(LogIn(u"Aria Vance").error, 0u);
    Do([] {
        GcDeleteCharacter(u"Brom Kettle");
        GcRequestTravelDefault();
    });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_TRAVEL); }));
    EXPECT_EQ(PayloadAs<GcDeleteRecord>(*Last(GC_EVENT_CHARACTER_DELETED)).error, 17u);
    EXPECT_EQ(PayloadAs<GcTravelRecord>(*Last(GC_EVENT_TRAVEL)).error, 17u);
    // The default travel: 41 with 11, 0, 0, the current region, 0.
    std::vector<std::string> lines = peer.Transcript();
    EXPECT_NE(lines[LineIndex(peer, "C>S 41 ")].find(" 11 0 0 3 0"), std::string::npos);
    Do([] {
        GcCharacterInfo info;
        GcGetCharacterInfo(u"Brom Kettle", &info);
        EXPECT_EQ(info.hidden, 0u);
    });

}

// The select screen's lines: a character that must be renamed first, the
// extra slots and the renames bought reach the account; the offer reply
// carries its value; a paid rename is answered and renames the character.
TEST_F(GcRequestPeerTest, SelectScreenLinesReachTheAccount) {
    file_test::TempDir dir;
    const std::string path = dir.Host("select.txt");
    {
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs("character-status Cyra Moss 107\ncharacter-slots 5\nrenames 3\noffer 2048\n", file);
        fclose(file);
    }
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(PeerScenarioLoad(path.c_str(), &scenario, &error)) << error;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_EQ(LogIn(u"Brom Kettle").error, 0u);
    Do([] {
        GcCharacterInfo info;
        GcGetCharacterInfo(u"Cyra Moss", &info);
        EXPECT_EQ(info.playStatus, 107u);
        GcGetCharacterInfo(u"Brom Kettle", &info);
        EXPECT_EQ(info.playStatus, 0u);
        EXPECT_EQ(GcGetAccountValue(1), 5u);
        EXPECT_EQ(GcGetAccountValue(89), 3u);
        GcStoreQueryOffer();
        GcRenameCharacterPaid(u"Cyra Moss", u"Cyra Vale");
    });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_STORE_OFFER) && Saw(GC_EVENT_CHARACTER_RENAMED_PAID); }));
    const u32 *offer = (const u32 *)Last(GC_EVENT_STORE_OFFER)->payload.data();
    EXPECT_EQ(offer[0], 0u);
    EXPECT_EQ(offer[1], 2048u);
    EXPECT_EQ(PayloadAs<GcRenameRecord>(*Last(GC_EVENT_CHARACTER_RENAMED_PAID)).error, 0u);
    Do([] {
        GcCharacterInfo info;
        GcGetCharacterInfo(u"Cyra Vale", &info);
        EXPECT_EQ(info.playStatus, 0u);
        EXPECT_EQ(StrCmp(info.characterName, u"Cyra Vale"), 0);
    });
    // Lines without their values.
    for (const char *line : {"character-status Cyra\n", "character-slots\n", "renames x\n", "offer\n"}) {
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(line, file);
        fclose(file);
        EXPECT_FALSE(PeerScenarioLoad(path.c_str(), &scenario, &error)) << line;
    }
}

// The account requests each take their own result, the others the common
// one; the log-in brings the e-mail status the scenario names.
TEST_F(GcRequestPeerTest, AccountRequestsTakeTheirOwnResults) {
    PeerScenario scenario;
    scenario.requestError = 17;
    scenario.emailStatus = 3;
    scenario.accountErrors = {{GC_AUTH_CLI_CHANGE_EMAIL, 0},
                              {GC_AUTH_CLI_CHANGE_PASSWORD, 31},
                              {GC_AUTH_CLI_RESEND_VALIDATION, 0},
                              {GC_AUTH_CLI_PASSWORD_RESET, 84}};
    VxPeer peer(scenario);
    Connect(&peer);
    const GcLoginRecord record = LogIn(u"Aria Vance");
    ASSERT_EQ(record.error, 0u);
    EXPECT_EQ(record.emailStatus, 3u);
    EXPECT_EQ(PayloadAs<u32>(*Last(GC_EVENT_EMAIL_STATUS)), 3u);
    Do([] {
        GcChangeEmail(u"other@example.com", u"secret");
        GcChangePassword(u"secret", u"better secret");
        GcResendValidation();
        GcRequestPasswordReset(u"player@example.com");
        GcDeleteCharacter(u"Brom Kettle");
    });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_CHARACTER_DELETED); }));
    EXPECT_EQ(PayloadAs<u32>(*Last(GC_EVENT_EMAIL_CHANGED)), 0u);
    EXPECT_EQ(PayloadAs<u32>(*Last(GC_EVENT_PASSWORD_CHANGED)), 31u);
    EXPECT_EQ(PayloadAs<u32>(*Last(GC_EVENT_VALIDATION_SENT)), 0u);
    EXPECT_EQ(PayloadAs<u32>(*Last(GC_EVENT_PASSWORD_RESET)), 84u);
    EXPECT_EQ(PayloadAs<GcDeleteRecord>(*Last(GC_EVENT_CHARACTER_DELETED)).error, 17u);
}

// The account's agreement version and matrix card as the scenario sets
// them; the card's answer is checked: the scenario's text passes, any
// other is refused.
TEST_F(GcRequestPeerTest, AgreementVersionMatrixCardAndItsAnswer) {
    PeerScenario scenario;
    scenario.loginEula = 7;
    scenario.matrixCard = true;
    scenario.matrixCells[0] = 0;
    scenario.matrixCells[1] = 40;
    scenario.matrixCells[2] = 80;
    scenario.matrixAnswer = "314159";
    VxPeer peer(scenario);
    Connect(&peer);
    const GcLoginRecord record = LogIn(u"Aria Vance");
    ASSERT_EQ(record.error, 0u);
    EXPECT_EQ(record.loginByte, 7u);
    EXPECT_EQ(record.extraPresent, 1u);
    EXPECT_EQ(std::vector<u32>(record.extra, record.extra + 3), (std::vector<u32>{0, 40, 80}));
    for (const char16_t *answer : {u"314158", u"314159"}) {
        const u32 before = Count(GC_EVENT_CODE_SENT);
        Do([&] { GcSendCode(answer); });
        ASSERT_TRUE(RunUntil([&] { return Count(GC_EVENT_CODE_SENT) > before; }));
        EXPECT_EQ(PayloadAs<u32>(*Last(GC_EVENT_CODE_SENT)), answer[5] == u'9' ? 0u : PEER_MATRIX_REFUSED);
    }
}

TEST_F(GcRequestPeerTest, ASilentServerEndsTheRequestThroughTheWatchdog) {
    PeerScenario scenario;
    scenario.silent = true;
    VxPeer peer(scenario);
    Connect(&peer);
    Do([] { GcLogin(u"Player@Example.com", u"secret", u"Aria Vance", nullptr); });
    ASSERT_TRUE(RunUntil([&] { return peer.WaitFor("C>S 56", 1, 0); }));
    for (int i = 0; i < 10; ++i)
        Pass(1000);
    EXPECT_FALSE(Saw(GC_EVENT_LOGIN));
    Pass(GC_REQUEST_TIMEOUT_SECONDS * 1000);
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_LOGIN); }));
    EXPECT_EQ(PayloadAs<GcLoginRecord>(*Last(GC_EVENT_LOGIN)).error, GC_ERROR_CONNECTION_LOST);
    EXPECT_TRUE(Logged(u"had no answer within 60 s"));
    Do([] { EXPECT_EQ(GcRequestQueueCount(), 0u); });
}

// Before the log-in request exists the log-in waits for the portal: the
// library stand-in itself, speaking to the peer's portal role, which never
// answers the log-in.
TEST_F(GcRequestPeerTest, ASilentPortalEndsTheLogInThroughTheWatchdog) {
    PortalFakeUnregister();
    PeerScenario scenario;
    scenario.portalStall = true;
    VxPeer peer(scenario);
    // The network client's start reads the portal's address from the
    // command line; the peer's port is known once it listens.
    m_portalFromPeer = true;
    Connect(&peer);
    ParamReset();
    Do([] { EXPECT_EQ(GcLogin(u"player", u"secret", u"Aria Vance", nullptr), 0u); });
    ASSERT_TRUE(peer.WaitFor("portal C>S login", 1, WAIT_MS));
    for (int i = 0; i < 10; ++i)
        Pass(1000);
    EXPECT_FALSE(Saw(GC_EVENT_LOGIN));
    Pass(GC_REQUEST_TIMEOUT_SECONDS * 1000);
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_LOGIN); }));
    EXPECT_EQ(PayloadAs<GcLoginRecord>(*Last(GC_EVENT_LOGIN)).error, GC_ERROR_CONNECTION_LOST);
    EXPECT_TRUE(Logged(u"Portal had no answer within 60 s"));
    // The portal's attempt is closed, and nothing of it arrives later.
    EXPECT_TRUE(peer.WaitFor("-- portal closed", 1, WAIT_MS));
    Pass(GC_REQUEST_TIMEOUT_SECONDS * 1000);
    EXPECT_EQ(Count(GC_EVENT_LOGIN), 1u);
    EXPECT_EQ(peer.WaitFor("C>S 56", 1, 0), false);
}

// The client's first frame waits in the start-up splash for the file
// servers (a stalled one holds it a minute or more) and starts the log-in at
// its end. The context's clock still reads the frame's start then, and the
// next tick adds the whole frame: the portal's watchdog counts from that
// tick, so the wait before the portal was asked is not charged to it.
TEST_F(GcRequestPeerTest, ALogInStartedAtTheEndOfALongFrameGoesOn) {
    PortalFakeUnregister();
    PeerScenario scenario;
    scenario.portalUser = "Player@Example.com";
    VxPeer peer(scenario);
    m_portalFromPeer = true;
    Connect(&peer);
    ParamReset();
    GcLoginRecord record =
        LogIn(u"Brom Kettle", [] { PlatformClockAdvance(2 * GC_REQUEST_TIMEOUT_SECONDS * 1000); });
    EXPECT_EQ(record.error, 0u);
    EXPECT_EQ(Narrow(record.characterName), "Brom Kettle");
    EXPECT_FALSE(Logged(u"had no answer"));
    EXPECT_TRUE(peer.WaitFor("C>S 56", 1, 0));
}

// The same for the log-in request itself: the portal stand-in answers within
// the frame, so the request is made at the end of the long frame, and the
// silent server leaves its watchdog to end it a full bound after the next
// tick.
TEST_F(GcRequestPeerTest, ARequestMadeAtTheEndOfALongFrameGetsItsWholeBound) {
    PeerScenario scenario;
    scenario.silent = true;
    VxPeer peer(scenario);
    Connect(&peer);
    Do([] {
        PlatformClockAdvance(2 * GC_REQUEST_TIMEOUT_SECONDS * 1000);
        GcLogin(u"Player@Example.com", u"secret", u"Aria Vance", nullptr);
    });
    Pass(16);
    Pass(GC_REQUEST_TIMEOUT_SECONDS * 1000 - 1000);
    EXPECT_FALSE(Saw(GC_EVENT_LOGIN));
    EXPECT_FALSE(Logged(u"had no answer"));
    ASSERT_TRUE(peer.WaitFor("C>S 56", 1, WAIT_MS));
    Pass(2000);
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_LOGIN); }));
    EXPECT_EQ(PayloadAs<GcLoginRecord>(*Last(GC_EVENT_LOGIN)).error, GC_ERROR_CONNECTION_LOST);
    EXPECT_TRUE(Logged(u"Request 1 (kind 1) had no answer within 60 s"));
}

// A log-in cancelled while it waits for the portal ends at once as
// cancelled, so that its screen comes back, and the portal's watchdog
// stops: no late error follows.
TEST_F(GcRequestPeerTest, ACancelledPortalLogInEndsOnlyOnce) {
    VxPeer peer{PeerScenario()};
    Connect(&peer);
    Do([] {
        GcLogin(u"Player@Example.com", u"secret", u"Aria Vance", nullptr);
        GcCancelRequests(GC_KIND_LOGIN);
    });
    Pass(GC_REQUEST_TIMEOUT_SECONDS * 1000 + 1000);
    Pass(16);
    EXPECT_FALSE(Logged(u"Portal had no answer"));
    ASSERT_EQ(Count(GC_EVENT_LOGIN), 1u);
    EXPECT_EQ(PayloadAs<GcLoginRecord>(*Last(GC_EVENT_LOGIN)).error, GC_ERROR_CANCELLED);
}

TEST_F(GcRequestPeerTest, ACancelledLogInClosesTheAttempt) {
    PeerScenario scenario;
    scenario.silent = true;
    VxPeer peer(scenario);
    Connect(&peer);
    Do([] { GcLogin(u"Player@Example.com", u"secret", u"Aria Vance", nullptr); });
    ASSERT_TRUE(RunUntil([&] { return peer.WaitFor("C>S 56", 1, 0); }));
    Do([] { GcCancelRequests(GC_KIND_LOGIN); });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_LOGIN); }));
    EXPECT_EQ(PayloadAs<GcLoginRecord>(*Last(GC_EVENT_LOGIN)).error, GC_ERROR_CANCELLED);
    EXPECT_EQ(PortalFakeCalls().back(), "PortalCancelLogin");
    EXPECT_TRUE(peer.WaitFor("-- closed", 1, WAIT_MS));
}

TEST_F(GcRequestPeerTest, PortalFailuresMapToTheirLogInErrors) {
    VxPeer peer{PeerScenario()};
    Connect(&peer);
    struct Row {
        const char *name;
        std::function<void(PortalFakeScript &)> script;
        u32 extraCode; // a notification queued before the log-in (0 none)
        u32 error;
        const char16_t *logged;
    };
    const Row rows[] = {
        {"status 42", [](PortalFakeScript &s) { s.loginStatus = 42; }, 0, 242, nullptr},
        {"other status", [](PortalFakeScript &s) { s.loginStatus = 31; }, 0, 31, nullptr},
        {"no account", [](PortalFakeScript &s) { s.accounts.clear(); }, 0, 244,
         u"No Vx1 account associated with this portal account"},
        {"no account, status", [](PortalFakeScript &s) { s.accounts.clear(), s.accountsStatus = 3; }, 0, 249,
         nullptr},
        {"two accounts", [](PortalFakeScript &s) { s.accounts = {u"a", u"b"}; }, 0, 245,
         u"Too many Vx1 accounts associated with this portal account (n=2)"},
        {"token refused", [](PortalFakeScript &s) { s.tokenStatus = 12; }, 0, 12, u"Portal login failure"},
        {"unexpected code", [](PortalFakeScript &) {}, 7, 243,
         u"Unknown PortalNotify code = PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE"},
        {"unknown code", [](PortalFakeScript &) {}, 99, 243, u"Unknown PortalNotify code = PORTAL_NOTIFY_UNKNOWN_CODE"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PortalFakeScriptGet() = PortalFakeScript();
        row.script(PortalFakeScriptGet());
        s_log.clear();
        u32 before = Count(GC_EVENT_LOGIN);
        Do([&] {
            if (row.extraCode)
                PortalFakeNotify(row.extraCode, 0);
            GcLogin(u"Player@Example.com", u"secret", u"Aria Vance", nullptr);
        });
        ASSERT_TRUE(RunUntil([&] { return Count(GC_EVENT_LOGIN) > before; }));
        GcLoginRecord record = PayloadAs<GcLoginRecord>(*Last(GC_EVENT_LOGIN));
        EXPECT_EQ(record.error, row.error);
        if (row.logged) {
            EXPECT_TRUE(Logged(row.logged));
        }
        // Let the rest of the portal's answers pass before the next row.
        ASSERT_TRUE(RunUntil([&] { return GcRequestQueueCount() == 0 && PortalFakePendingCount() == 0; }));
        // The last result events posted meanwhile arrive.
        Pass(16);
        Pass(16);
    }

    // With two game accounts, choosing one continues without the secret.
    PortalFakeScriptGet().accounts = {u"a", u"b"};
    u32 before = Count(GC_EVENT_LOGIN);
    Do([] { GcLogin(u"Player@Example.com", u"secret", u"Aria Vance", nullptr); });
    ASSERT_TRUE(RunUntil([&] { return Count(GC_EVENT_LOGIN) > before; }));
    Do([] { GcLoginGameAccount(u"b"); });
    ASSERT_TRUE(RunUntil([&] { return Count(GC_EVENT_LOGIN) > before + 1; }));
    EXPECT_EQ(PayloadAs<GcLoginRecord>(*Last(GC_EVENT_LOGIN)).error, 0u);
    EXPECT_EQ(PortalFakeCalls().back(), "PortalRequestGameToken vx1 b");

    // The second authentication step: its value as an event; the answer
    // goes to the library unchanged.
    Do([] {
        PortalFakeNotify(PORTAL_NOTIFY_SECOND_AUTH, 0);
        GcPortalSecondAuth(u"654321", 1);
    });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_PORTAL_SECOND_AUTH); }));
    EXPECT_EQ(PayloadAs<u32>(*Last(GC_EVENT_PORTAL_SECOND_AUTH)), 0x5ECu);
    EXPECT_EQ(PortalFakeCalls().back(), "PortalLoginSecondaryAuth 654321 1");
}

} // namespace

namespace {

TEST(PeerScenarioTest, AccountLinesSetTheAccountRole) {
    file_test::TempDir dir;
    std::string path = dir.Host("account.txt");
    {
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs("# three, then two\ncharacters Ann One,Bo Two\nlogin-error 21\nrequest-error 5\nsilent\n"
              "email-status 3\nreset-error 84\ncreate-error 3\nreset-error 9\n"
              "login-eula 23\nlogin-matrix 8 9 72\nmatrix-answer 2718\n",
              file);
        fclose(file);
    }
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(PeerScenarioLoad(path.c_str(), &scenario, &error)) << error;
    EXPECT_EQ(scenario.characters, (std::vector<std::string>{"Ann One", "Bo Two"}));
    EXPECT_EQ(scenario.loginError, 21u);
    EXPECT_EQ(scenario.requestError, 5u);
    EXPECT_TRUE(scenario.silent);
    EXPECT_EQ(scenario.emailStatus, 3u);
    // A later line for the same request replaces the earlier one.
    EXPECT_EQ(scenario.accountErrors,
              (std::vector<std::pair<u32, u32>>{{GC_AUTH_CLI_CREATE_ACCOUNT, 3}, {GC_AUTH_CLI_PASSWORD_RESET, 9}}));

    EXPECT_EQ(scenario.loginEula, 23u);
    EXPECT_TRUE(scenario.matrixCard);
    EXPECT_EQ(std::vector<u32>(scenario.matrixCells, scenario.matrixCells + 3), (std::vector<u32>{8, 9, 72}));
    EXPECT_EQ(scenario.matrixAnswer, "2718");

    // Lines without their values, an agreement version past a byte and an
    // answer longer than the client sends.
    for (const char *line : {"login-error\n", "login-matrix 1 2\n", "login-eula 256\n", "matrix-answer\n",
                             "matrix-answer 1234567890\n", "email-status\n", "reset-error x\n"}) {
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(line, file);
        fclose(file);
        EXPECT_FALSE(PeerScenarioLoad(path.c_str(), &scenario, &error)) << line;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

// An account without characters: the game connection it travels to names
// no character, so the peer plays character creation's server there; the
// name sent is answered with the created character, which the play request
// then finds, and the game connection after it names the new character.
TEST_F(GcRequestPeerTest, AnAccountWithoutCharactersCreatesOneOnTheGameServer) {
    PeerScenario scenario;
    scenario.characters.clear();
    scenario.gameCreation = true;
    VxPeer peer{scenario};
    Connect(&peer);
    ASSERT_EQ(LogIn(nullptr).error, 0u);

    Do([] { GcRequestTravelDefault(); });
    ASSERT_TRUE(RunUntil([] { return Count(GC_EVENT_TRAVEL) == 1; }));
    GcTravelRecord travel = PayloadAs<GcTravelRecord>(*Last(GC_EVENT_TRAVEL));
    ASSERT_EQ(travel.error, 0u);
    Do([&] { GcEnterGameServer(travel.a, travel.b, &travel.address, 1, 2, 3); });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_GAME_ENTERED); }));
    ASSERT_TRUE(peer.WaitFor("game S>C 400", 1, WAIT_MS));

    const u8 block[MISSION_CHARACTER_BLOCK_BYTES] = {0, 0x80, 0x72, 0x40};
    Do([&] { MissionCliSendCharacterName(u"Nia Fenn", block); });
    ASSERT_TRUE(peer.WaitFor("game S>C 398 [c401", 1, WAIT_MS));

    Do([] { GcPlayCharacter(u"Nia Fenn"); });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_CHARACTER_PLAY); }));
    const GcPlayRecord play = PayloadAs<GcPlayRecord>(*Last(GC_EVENT_CHARACTER_PLAY));
    EXPECT_EQ(play.error, 0u);
    EXPECT_EQ(play.characterId[0], 0xc4u);
    EXPECT_EQ(play.characterId[1], 1u) << "the first character after an empty list";
    Do([] { GcGameDisconnect(); });
    ASSERT_TRUE(RunUntil([] { return Saw(GC_EVENT_GAME_DISCONNECTED); }));
    Do([&] { GcEnterGameServer(travel.a, travel.b, &play.address, 1, 2, 3); });
    ASSERT_TRUE(peer.WaitFor("-- game connect ", 2, WAIT_MS));
    ASSERT_TRUE(RunUntil([] { return Count(GC_EVENT_GAME_ENTERED) == 2; }));
    const std::vector<std::string> lines = peer.Transcript();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("game S>C 400")), 1)
        << "the new character's connection is no creation connection";
}

} // namespace

} // namespace gcrequest_threads_test
