// The game-server connection against the loopback test peer: the 64-byte
// connect record, the key exchange completing the waiting request, the
// server's commands (ping, frame-time query, results, notices, end reason),
// the farewell and the close on the stepped clock, and the refusals.
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentmsg.h"
#include "engine/event/event.h"
#include "net/msg/msgconn.h"
#include "platform/control/platform_control.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/vx/net/cli/portal_fake.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/item/itemcli.h"
#include "vx/party/partycli.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace gcgame_threads_test {

namespace {

constexpr u32 WAIT_MS = 60000;
constexpr u32 GAME_TXN = 77;

struct NetEvent {
    u32 kind;
    std::vector<u8> payload;
};
std::vector<NetEvent> s_events;
std::vector<std::function<void()>> s_onClient;
bool s_enterGame;
u8 s_record[64];

void ObserveNet(const EventHdr *, const void *data) {
    const EventNet *net = static_cast<const EventNet *>(data);
    const u8 *payload = reinterpret_cast<const u8 *>(net + 1);
    s_events.push_back({net->kind, std::vector<u8>(payload, payload + net->bytes)});
}

// Work the test hands to the client thread, done on its next tick.
void RunQueued(const EventHdr *, const void *) {
    std::vector<std::function<void()>> work;
    work.swap(s_onClient);
    for (auto &step : work)
        step();
}

// How each game-entry request ended: {transaction id, error}.
std::vector<std::pair<u32, u32>> s_results;

// A request that enters the game server with the test's own connect record
// and records how it ended.
class GameEntry final : public GcRequest {
public:
    GameEntry() : GcRequest(GC_KIND_TRAVEL | GC_KIND_ENTER_GAME, GC_PROTOCOL_GAME) {}
    u32 Connect() override {
        if (GcGameIsConnecting())
            return 0;
        ExeSockAddr address = {};
        address.family = EXE_ADDR_FAMILY_INET;
        address.address = 0x0100007F; // 127.0.0.1; the port is the client's own
        GcGameConnect(m_transId, &address, sizeof(s_record), s_record);
        return 1;
    }
    void Send() override {}
    void Complete() override { s_results.emplace_back(m_transId, m_error); }
};

void EnterGame() {
    GcRequestSetCounter(GAME_TXN - 1);
    new GameEntry;
    GcRunCompletions();
}

void OnQuit(const EventHdr *, const void *) {
    NetClientShutdown();
}

u32 s_port;

void Start(const EventHdr *, const void *) {
    EventSetHandler(EVENT_NET, ObserveNet, 100);
    EventSetHandler(EVENT_TICK, RunQueued, 0);
    EventSetHandler(EVENT_QUIT, OnQuit, 0);
    GcAuthSetSendNames(false);
    NetClientInit(s_port);
    if (s_enterGame)
        EnterGame();
}

class GcGamePeerTest : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
        u32 error = 0;
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        s_events.clear();
        s_onClient.clear();
        s_results.clear();
        s_enterGame = true;
        GcGameTestSetReason(0);
        // The network client's start loads the portal library: the fake,
        // which answers nothing on its own.
        PortalFakeReset();
        PortalFakeRegister(PORTAL_FUNCTIONS);
        // {magic, build, program, a, b, c, account id, character id, d, e}
        const u32 head[6] = {0x000C0500, ProductGetBuild(), ProductGetId(), 11, 3, 9};
        memcpy(s_record, head, sizeof(head));
        for (u32 i = 0; i < 32; ++i)
            s_record[24 + i] = (u8)(0xA0 + i);
        const u32 tail[2] = {0x1234, 1};
        memcpy(s_record + 56, tail, sizeof(tail));
    }
    void TearDown() override {
        EventQuitAll();
        for (int i = 0; i < 20 && EventContextGetCount(); ++i)
            Pass(16);
        EXPECT_EQ(EventContextGetCount(), 0u);
        PortalFakeUnregister();
        GcRequestSetCounter(0);
        NetClientSetAuthServer(nullptr);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        PlatformClockLive();
    }

    void Connect(VxPeer *peer) {
        ASSERT_TRUE(peer->Start(0));
        s_port = peer->Port();
        std::string port = std::to_string(peer->Port());
        std::u16string address = u"127.0.0.1:" + std::u16string(port.begin(), port.end());
        NetClientSetAuthServer(address.c_str());
        EventContextCreate(Start, 0, nullptr, nullptr);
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
    static u32 Count(const VxPeer &peer, const std::string &prefix) {
        u32 seen = 0;
        for (const std::string &line : peer.Transcript())
            seen += line.compare(0, prefix.size(), prefix) == 0;
        return seen;
    }
    static std::vector<std::pair<u32, u32>> Results() { return s_results; }
    static u32 Count(u32 kind) {
        return (u32)std::count_if(s_events.begin(), s_events.end(), [&](const NetEvent &e) { return e.kind == kind; });
    }
    static const NetEvent *Find(u32 kind) {
        for (const NetEvent &event : s_events)
            if (event.kind == kind)
                return &event;
        return nullptr;
    }
    static bool Keyed() { return GcGetGameConn() && AgentGetCommandSink() == GcGetGameConn(); }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
};

TEST_F(GcGamePeerTest, KeyedConnectionCarriesTheRecordAndAnswersTheServersCommands) {
    PeerScenario scenario;
    scenario.gamePings = {250, 6000};
    scenario.gameFrameQuery = true;
    scenario.gameResults = {5, 3};
    scenario.gameNotice = true;
    scenario.gameNoticeCode = 12;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "game C>S 11") && Find(GC_EVENT_SERVER_NOTICE); }));

    // The connect record went out whole and in plaintext before the exchange.
    std::vector<std::string> lines = peer.Transcript();
    std::string record;
    for (u8 byte : s_record) {
        char two[3];
        snprintf(two, sizeof(two), "%02x", byte);
        record += two;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "-- game connect " + record), lines.end());

    // The key exchange completed the waiting request; the connection became
    // the agents' command sink. The server's result for a transaction no
    // request waits for (5) ends nothing.
    EXPECT_EQ(Results(), (std::vector<std::pair<u32, u32>>{{GAME_TXN, 0u}}));
    EXPECT_EQ(GcRequestQueueCount(), 0u);
    EXPECT_TRUE(Keyed());
    EXPECT_EQ(GcGameGetError(), 0u);

    // Every ping sample reaches the request layer (one event each), which
    // keeps the plausible one and drops the one above its limit.
    EXPECT_EQ(Count(GC_EVENT_PING), 2u);
    EXPECT_EQ(GcGetAccountState()->ping[0], 250u);

    // No frame was drawn: the frame-time answer is the default.
    EXPECT_EQ(Count(peer, "game C>S 11 40"), 1u);

    const NetEvent *notice = Find(GC_EVENT_SERVER_NOTICE);
    ASSERT_EQ(notice->payload.size(), sizeof(GcServerNotice));
    GcServerNotice received;
    memcpy(&received, notice->payload.data(), sizeof(received));
    EXPECT_EQ(received.code, 12u);
    EXPECT_EQ(received.value, 2u);
    EXPECT_EQ(std::u16string(received.text), u"notice");
    EXPECT_EQ(std::u16string(received.text2), u"detail");
}

// The client's agents of the world test: set when the server's create
// reached the owner of definition 1.
std::atomic<bool> s_agentCreated;
void OnAgentNote(const AgentNotification *n) {
    if (n->code == NOTIFY_CREATE && n->targetAgent == 1)
        s_agentCreated = true;
}
void AgentFactory(u32, u32, u32, AgentNotifyFunc *func, void **, float *, u32 *) {
    *func = OnAgentNote;
}

TEST_F(GcGamePeerTest, ThePeersWorldStepsAndCreatesAgentsOverTheConnection) {
    PeerScenario scenario;
    std::istringstream clock("50"), agent("1 5 1000 1000 100");
    ASSERT_EQ(PeerWorldSetting("world-clock", clock, &scenario.world), 1);
    ASSERT_EQ(PeerWorldSetting("world-agent", agent, &scenario.world), 1);
    VxPeer peer(scenario);
    s_enterGame = false;
    s_agentCreated = false;
    Connect(&peer);
    Pass(16);
    // The map's bounds and definition 1 are there before the game connects.
    s_onClient.push_back([] {
        AgentSetWorldBounds({0, 0, 4096, 4096});
        AgentRegisterDef(1, AgentFactory);
        EnterGame();
    });
    ASSERT_TRUE(RunUntil([&] { return s_agentCreated && Count(peer, "game S>C 31 50") >= 3; }));
    EXPECT_EQ(Count(peer, "game S>C 32 "), 1u);
    EXPECT_EQ(Count(peer, "game S>C 33 1 805306373 1 1 1000 1000 "), 1u);
    EXPECT_TRUE(Keyed()) << "the connection stays";
    EXPECT_EQ(Count(peer, "-- game closed"), 0u);
}

// The peer's world-items line over the socket: the client's item handlers
// build the demo character's inventory from what the peer's transcript
// shows it sent.
TEST_F(GcGamePeerTest, TheDemoCharactersInventoryArrivesFromThePeer) {
    PeerScenario scenario;
    std::istringstream clock("50"), none("");
    ASSERT_EQ(PeerWorldSetting("world-clock", clock, &scenario.world), 1);
    ASSERT_EQ(PeerWorldSetting("world-items", none, &scenario.world), 1);
    VxPeer peer(scenario);
    Connect(&peer);
    // What the client holds, read on its own thread's tick.
    struct Held {
        bool inventory = false;
        u32 gold = 0;
        u32 sword = 0, armour = 0, stack = 0, setMain = 0, bagItem = 0, stackCount = 0;
    } held;
    auto read = [&held] {
        ItemCliContext *context = (ItemCliContext *)PropContextGetSlot(PROP_SLOT_ITEM);
        const ItemClient::CInventory *inventory =
            context ? context->inventoryTable.HashFindDword(PEER_WORLD_ITEMS_INVENTORY, &ItemClient::CInventory::id)
                    : nullptr;
        held.inventory = inventory && context->playerInventory == inventory;
        if (!inventory)
            return;
        auto idOf = [](const ItemClient::CItem *item) { return item ? item->id : 0u; };
        held.gold = inventory->gold;
        held.sword = idOf(inventory->GetEquippedItem(0));
        held.armour = idOf(inventory->GetEquippedItem(2));
        held.stack = inventory->m_bag[0] ? idOf(inventory->m_bag[0]->GetItem(0)) : 0;
        held.bagItem = inventory->m_bag[0] ? idOf(inventory->m_bag[0]->item) : 0;
        held.setMain = idOf(inventory->equipSets[0].main);
        const ItemClient::CItem *stack = context->itemTable.Get(PEER_WORLD_ITEM_STACK);
        held.stackCount = stack ? stack->quantity : 0;
    };
    ASSERT_TRUE(RunUntil([&] {
        if (s_onClient.empty())
            s_onClient.push_back(read);
        return held.setMain != 0; // the last message the line sends
    }));
    EXPECT_EQ(Count(peer, "game S>C 327 "), 1u);
    EXPECT_EQ(Count(peer, "game S>C 357 "), 4u);
    EXPECT_TRUE(held.inventory) << "the player's own";
    EXPECT_EQ(held.gold, 1234u);
    EXPECT_EQ(held.sword, PEER_WORLD_ITEM_SWORD);
    EXPECT_EQ(held.armour, PEER_WORLD_ITEM_ARMOUR);
    EXPECT_EQ(held.stack, PEER_WORLD_ITEM_STACK);
    EXPECT_EQ(held.stackCount, 25u);
    EXPECT_EQ(held.bagItem, PEER_WORLD_ITEM_BAG);
    EXPECT_EQ(held.setMain, PEER_WORLD_ITEM_SWORD);
    EXPECT_TRUE(Keyed()) << "the connection stays";
}

TEST_F(GcGamePeerTest, LeavingSendsTheFarewellOnceAndClosesAfterFourSeconds) {
    PeerScenario scenario;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return Keyed(); }));

    static u32 s_leftAt;
    s_onClient.push_back([] {
        s_leftAt = TimeGetSystemMs();
        GcGameDisconnect();
        GcGameDisconnect();
    });
    Pass(16);
    // The farewell is flushed at once, without another client step.
    ASSERT_TRUE(peer.WaitFor("game C>S 9", 1, WAIT_MS));
    EXPECT_EQ(GcGameGetError(), (u32)GC_GAME_REASON_LEFT);

    // 3.9 seconds on: the socket still carries what the client sends.
    PlatformClockAdvance(s_leftAt + 3900 - TimeGetSystemMs());
    s_onClient.push_back([] {
        const unsigned_ptr probe[] = {GC_GAME_CLI_FRAME_TIME, 123};
        MsgConnSendDwords(GcGetGameConn(), probe, 2);
        MsgConnFlush(GcGetGameConn());
    });
    Pass(0);
    ASSERT_TRUE(peer.WaitFor("game C>S 11 123", 1, WAIT_MS));
    EXPECT_EQ(Count(peer, "-- game closed"), 0u);
    EXPECT_EQ(Find(GC_EVENT_GAME_DISCONNECTED), nullptr);

    // At 4 seconds the timer closes it; the loss is reported with the reason.
    ASSERT_TRUE(RunUntil([&] { return Count(peer, "-- game closed") && Find(GC_EVENT_GAME_DISCONNECTED); }));
    const NetEvent *lost = Find(GC_EVENT_GAME_DISCONNECTED);
    u32 reason;
    ASSERT_EQ(lost->payload.size(), 4u);
    memcpy(&reason, lost->payload.data(), 4);
    EXPECT_EQ(reason, (u32)GC_GAME_REASON_LEFT);
    EXPECT_EQ(Count(peer, "game C>S 9"), 1u);
    ASSERT_TRUE(RunUntil([&] { return !GcGetGameConn() && !GcGameIsConnecting(); }));
    EXPECT_EQ(AgentGetCommandSink(), nullptr);
}

TEST_F(GcGamePeerTest, ServerReasonBeforeTheCloseIsTheReasonKept) {
    PeerScenario scenario;
    scenario.gameReason = 12;
    VxPeer peer(scenario);
    Connect(&peer);
    ASSERT_TRUE(RunUntil([&] { return Find(GC_EVENT_GAME_DISCONNECTED) != nullptr; }));
    u32 reason;
    memcpy(&reason, Find(GC_EVENT_GAME_DISCONNECTED)->payload.data(), 4);
    EXPECT_EQ(reason, 12u);
    EXPECT_EQ(GcGameGetError(), 12u);
    ASSERT_TRUE(RunUntil([&] { return !GcGetGameConn() && !GcGameIsConnecting(); }));
    EXPECT_EQ(AgentGetCommandSink(), nullptr);
    // Leaving after the server has gone sends nothing and changes nothing.
    s_onClient.push_back([] { GcGameDisconnect(); });
    Pass(16);
    EXPECT_EQ(GcGameGetError(), 12u);
    EXPECT_EQ(Count(peer, "game C>S 9"), 0u);
}

// Key exchanges that must not give a game connection: the server refuses
// it, or no request waits for it any more.
TEST_F(GcGamePeerTest, KeyExchangeWithoutSuccessBreaksTheConnection) {
    struct Case {
        const char *name;
        u32 refuse;
        bool requestWaits;
        u32 result;
    };
    const Case cases[] = {
        {"refused", 9, true, 9},
        {"nobody waits", 0, false, GC_ERROR_CANCELLED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PeerScenario scenario;
        scenario.gameRefuseCode = c.refuse;
        scenario.gamePings = {100};
        VxPeer peer(scenario);
        s_enterGame = false;
        s_events.clear();
        s_results.clear();
        Connect(&peer);
        Pass(16);
        s_onClient.push_back([&] {
            EnterGame();
            if (!c.requestWaits)
                GcCancelRequests(GC_KIND_ENTER_GAME);
        });
        ASSERT_TRUE(RunUntil([&] { return Count(peer, "-- game closed") == 1; }));
        ASSERT_TRUE(RunUntil([&] { return !GcGetGameConn() && !GcGameIsConnecting(); }));
        std::vector<std::pair<u32, u32>> results = Results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], std::make_pair(GAME_TXN, c.result));
        EXPECT_EQ(GcGameGetError(), (u32)GC_GAME_REASON_CLOSED);
        // Never keyed: no loss reported, no ping taken, no command sink.
        EXPECT_EQ(Find(GC_EVENT_GAME_DISCONNECTED), nullptr);
        EXPECT_EQ(Count(GC_EVENT_PING), 0u);
        EXPECT_EQ(AgentGetCommandSink(), nullptr);
        EventQuitAll();
        for (int i = 0; i < 20 && EventContextGetCount(); ++i)
            Pass(16);
        EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    }
}

std::atomic<u32> s_retries;
void CountRetries(int, const char16_t *text) {
    if (std::u16string(text).find(u"Retrying game server connection") != std::u16string::npos)
        ++s_retries;
}

TEST_F(GcGamePeerTest, ConnectThatFailsAfterItsRetriesEndsWithReasonFive) {
    PeerScenario scenario;
    VxPeer peer(scenario);
    s_enterGame = false;
    s_retries = 0;
    ASSERT_TRUE(LogHandlerAdd(CountRetries));
    Connect(&peer);
    u32 id = 0;
    ASSERT_TRUE(RunUntil([&] { return GcAuthGetState(&id) == 0; }));
    // The attempt and both of its retries fail.
    PlatformFaultSet("connect", 3);
    s_onClient.push_back([] { EnterGame(); });
    Pass(16);
    ASSERT_TRUE(RunUntil([&] { return !GcGameIsConnecting(); }));
    PlatformFaultReset();
    LogHandlerRemove(CountRetries);
    EXPECT_EQ(s_retries.load(), 2u);
    EXPECT_EQ(GcGameGetError(), (u32)GC_GAME_REASON_CONNECT_FAILED);
    EXPECT_EQ(Find(GC_EVENT_GAME_DISCONNECTED), nullptr);
    EXPECT_EQ(Count(peer, "-- game connect"), 0u);
    // The request learns the reason by asking and ends with it.
    ASSERT_TRUE(RunUntil([&] { return !Results().empty(); }));
    EXPECT_EQ(Results(), (std::vector<std::pair<u32, u32>>{{GAME_TXN, (u32)GC_GAME_REASON_CONNECT_FAILED}}));
}

TEST_F(GcGamePeerTest, LeavingWhileConnectingRefusesTheSocketThatArrives) {
    PeerScenario scenario;
    VxPeer peer(scenario);
    s_enterGame = false;
    Connect(&peer);
    Pass(16);
    s_onClient.push_back([] {
        EnterGame();
        GcGameDisconnect();
    });
    Pass(16);
    EXPECT_EQ(GcGameGetError(), (u32)GC_GAME_REASON_LEFT);
    ASSERT_TRUE(RunUntil([&] { return !GcGameIsConnecting(); }));
    EXPECT_EQ(GcGetGameConn(), nullptr);
    EXPECT_EQ(GcGameGetError(), (u32)GC_GAME_REASON_LEFT);
    EXPECT_EQ(Count(peer, "-- game keyed"), 0u);
    EXPECT_EQ(Count(peer, "game C>S 9"), 0u);
}

// The party's round over the socket: the peer's world makes the local
// player's own party and another that invites it; the client invites a
// player, who joins, accepts the invitation and leaves the party it joined,
// each request answered by the peer, and after each the party client holds
// what the peer said.
TEST_F(GcGamePeerTest, PartyInviteAcceptAndLeaveAreRoundTripsWithThePeer) {
    PeerScenario scenario;
    for (const char *text : {"world-clock 50", "world-player 4 Ada 0", "world-party 7 4", "world-party-invite 9 6"}) {
        std::istringstream words(text);
        std::string key;
        words >> key;
        ASSERT_EQ(PeerWorldSetting(key, words, &scenario.world), 1) << text;
    }
    VxPeer peer(scenario);
    Connect(&peer);
    // The party as the client holds it, read on its own thread's tick.
    struct Held {
        u32 party = 0;
        bool leader = false;
        std::vector<u32> players, invitesIn, invitesOut;
        u32 locks = 0;
        bool operator==(const Held &o) const {
            return party == o.party && leader == o.leader && players == o.players && invitesIn == o.invitesIn &&
                   invitesOut == o.invitesOut && locks == o.locks;
        }
    };
    Held held;
    bool read = false;
    auto readParty = [&held, &read] {
        held = {};
        held.party = PartyCliGetPartyId();
        held.leader = PartyCliIsLeader();
        for (u32 i = 0; i < PartyCliGetPlayerCount(0); ++i)
            held.players.push_back(PartyCliGetPlayer(0, i)->playerId);
        CArray<u32> ids;
        PartyCliGetInvitesIn(&ids);
        held.invitesIn.assign(ids.begin(), ids.end());
        ArrayClear(ids);
        PartyCliGetInvitesOut(&ids);
        held.invitesOut.assign(ids.begin(), ids.end());
        held.locks = PartyCliGetMembershipLockCount();
        read = true;
    };
    // Runs `request` on the client's thread (false when it refused to send),
    // then reads the party until it is as expected.
    auto step = [&](std::function<bool()> request, const Held &expected) {
        bool sent = false, done = false;
        s_onClient.push_back([&] {
            sent = request();
            done = true;
        });
        EXPECT_TRUE(RunUntil([&] { return done; }));
        if (!sent)
            return false;
        const bool reached = RunUntil([&] {
            if (read && held == expected)
                return true;
            if (s_onClient.empty()) {
                read = false;
                s_onClient.push_back(readParty);
            }
            return false;
        });
        if (!reached) {
            std::string players;
            for (u32 id : held.players)
                players += " " + std::to_string(id);
            ADD_FAILURE() << "party " << held.party << " leader " << held.leader << " players" << players
                          << " invitations " << held.invitesIn.size() << " in, " << held.invitesOut.size() << " out, locks " << held.locks;
        }
        return reached;
    };
    // The peer's own party for the player, led by it, and the invitation.
    EXPECT_TRUE(step([] { return true; }, {7, true, {4}, {9}, {}, 0}));

    // The invited player's party is linked and the player joins at once.
    EXPECT_TRUE(step([] { return PartyCliInvitePlayer(5); }, {7, true, {4, 5}, {9}, {}, 0}));
    EXPECT_EQ(Count(peer, "game C>S 168 "), 1u);
    // Accepting the invitation joins the inviting party, led by another.
    EXPECT_TRUE(step([] { return PartyCliAcceptInvite(9); }, {9, false, {6, 4}, {}, {}, 0}));
    EXPECT_EQ(Count(peer, "game C>S 164 "), 1u);
    // Leaving: a party of the player alone, led by it.
    EXPECT_TRUE(step([] { return PartyCliLeave(); }, {2004, true, {4}, {}, {}, 0}));
    EXPECT_EQ(Count(peer, "game C>S 170"), 1u);
    // Alone, the player has nothing to leave: no request goes.
    EXPECT_FALSE(step([] { return PartyCliLeave(); }, {2004, true, {4}, {}, {}, 0}));
    EXPECT_TRUE(Keyed()) << "the connection stays";
}

// The scenario lines of the game and portal roles, and values they refuse.
TEST(PeerScenarioTest, GameAndPortalLinesLoad) {
    file_test::TempDir dir;
    std::string path = dir.Host("scenario.txt");
    std::ofstream(path) << "# game\ngame-ping 250\ngame-ping 6000\ngame-frame-query\ngame-result 5 3\n"
                           "game-notice 12\ngame-reason 9\ngame-close-on-farewell\ngame-refuse 4\n"
                           "portal-user bob\nportal-password moss\ngame-accounts 2\nportal-refuse 4\n"
                           "portal-second-auth 3\nportal-second-code 1357\nportal-stall\nchallenge 7\n";
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(PeerScenarioLoad(path.c_str(), &scenario, &error)) << error;
    EXPECT_EQ(scenario.gamePings, (std::vector<u32>{250, 6000}));
    EXPECT_TRUE(scenario.gameFrameQuery);
    EXPECT_EQ(scenario.gameResults, (std::vector<u32>{5, 3}));
    EXPECT_TRUE(scenario.gameNotice);
    EXPECT_EQ(scenario.gameNoticeCode, 12u);
    EXPECT_EQ(scenario.gameReason, 9u);
    EXPECT_TRUE(scenario.gameCloseOnFarewell);
    EXPECT_EQ(scenario.gameRefuseCode, 4u);
    EXPECT_EQ(scenario.portalUser, "bob");
    EXPECT_EQ(scenario.portalPassword, "moss");
    EXPECT_EQ(scenario.gameAccounts, 2u);
    EXPECT_EQ(scenario.portalRefuse, 4u);
    EXPECT_EQ(scenario.portalSecondAuth, 3u);
    EXPECT_EQ(scenario.portalSecondCode, "1357");
    EXPECT_TRUE(scenario.portalStall);
    EXPECT_EQ(scenario.challenge, 7u);

    for (const char *bad : {"game-accounts 5", "game-result 5", "portal-refuse 0", "game-reason", "portal-user"}) {
        SCOPED_TRACE(bad);
        std::ofstream(path) << bad << "\n";
        PeerScenario other;
        EXPECT_FALSE(PeerScenarioLoad(path.c_str(), &other, &error));
        EXPECT_NE(error.find("line 1"), std::string::npos);
    }
}

// The authentication role's friend and whisper lines: names and texts as
// words or in double quotes, the friend's status online unless given; the
// values it refuses.
TEST(PeerScenarioTest, FriendAndWhisperLinesLoad) {
    file_test::TempDir dir;
    std::string path = dir.Host("scenario.txt");
    std::ofstream(path) << "friend \"Ann Vale\" \"Cyra Moss\"\nfriend Bo Bo 3\n"
                           "whisper \"Ann Vale\" Meet me by the lake\nwhisper Bo \"Bring the lantern\"\n";
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(PeerScenarioLoad(path.c_str(), &scenario, &error)) << error;
    ASSERT_EQ(scenario.friends.size(), 2u);
    EXPECT_EQ(scenario.friends[0].name, "Ann Vale");
    EXPECT_EQ(scenario.friends[0].character, "Cyra Moss");
    EXPECT_EQ(scenario.friends[0].status, 1u);
    EXPECT_EQ(scenario.friends[1].status, 3u);
    EXPECT_EQ(scenario.whispers, (std::vector<std::pair<std::string, std::string>>{
                                     {"Ann Vale", "Meet me by the lake"}, {"Bo", "Bring the lantern"}}));

    for (const char *bad : {"friend Ann", "friend Ann Cyra 4", "friend Ann Cyra 1 2", "friend \"\" Cyra",
                            "friend Abcdefghijklmnopqrst Cyra", "whisper Ann", "whisper \"\" Hello"}) {
        SCOPED_TRACE(bad);
        std::ofstream(path) << bad << "\n";
        PeerScenario other;
        EXPECT_FALSE(PeerScenarioLoad(path.c_str(), &other, &error));
        EXPECT_NE(error.find("line 1"), std::string::npos);
    }
}

} // namespace

} // namespace gcgame_threads_test
