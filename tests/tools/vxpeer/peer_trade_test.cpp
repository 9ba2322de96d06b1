// The trade round against the test peer's other trader (world-trade): the
// peer asks the local player to trade, checks each request of the trade
// client against what the player holds and offers, answers with its own
// offer, completes the exchange on the acceptance and moves the goods and
// the gold; a cancel ends it. Both directions go through the real message
// tables (the client's and the peer's own copy) over a pair of keyed
// connections.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/char/charproto.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemmsg.h"
#include "vx/item/itemquery.h"
#include "vx/net/cli/gcgame.h"
#include "vx/trade/tradecli.h"

namespace peer_trade_test {

constexpr u8 KEY[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
constexpr u32 STEP_MS = 50;
constexpr u32 PEARL_A = 111, PEARL_B = 112;

class PeerTrade : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        AgentMsgRegister();
        CharProtoRegister();
        ItemMsgRegister();
        TradeCliRegister();
        PeerGameRegister();
        ItemCliReset();
        TradeCliReset();
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        GcGameTestAdopt(m_client);
        m_link.log = [this](const std::string &line) { m_lines.push_back(line); };
        m_link.onRequest = [this](u32 id, const void *msg) { m_world->OnTradeRequest(id, msg); };
    }
    void TearDown() override {
        TradeCliReset();
        ItemCliReset();
        GcGameTestAdopt(nullptr);
        MsgConnDestroy(m_client, false, 0);
        MsgConnDestroy(m_server, false, 0);
        MsgChannelUnregister(0, nullptr);
        CharFrameFixture::TearDown();
    }

    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<std::vector<u8> *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }

    // The demo's inventory, the partner, and the partner's request to trade
    // with 300 gold and two pearls.
    void Start() {
        PeerWorldScenario scenario;
        for (const char *text : {"world-clock 100", "world-player 4 Brom 0", "world-player 5 \"Cyra Moss\" 0",
                                 "world-items", "world-trade \"Cyra Moss\" 300 111 112"}) {
            std::istringstream words(text);
            std::string key;
            words >> key;
            ASSERT_EQ(PeerWorldSetting(key, words, &scenario), 1) << text;
        }
        m_world = std::make_unique<PeerWorld>(scenario, m_server, m_link.log);
        Pump();
    }

    // A few world steps, each carrying what either side sent to the other.
    void Pump() {
        for (u32 n = 0; n < 4; ++n) {
            m_now += STEP_MS;
            m_world->Advance(m_now);
            MsgConnFlush(m_server);
            if (!m_toClient.empty()) {
                u8 context[8] = {};
                ASSERT_EQ(MsgConnReceive(m_client, m_toClient.data(), (u32)m_toClient.size(), context), 1u);
                m_toClient.clear();
            }
            MsgConnFlush(m_client);
            if (!m_toPeer.empty()) {
                std::vector<u8> bytes;
                bytes.swap(m_toPeer);
                ASSERT_EQ(MsgConnReceive(m_server, bytes.data(), (u32)bytes.size(), &m_link), 1u);
            }
        }
    }
    bool Logged(const std::string &line) const {
        for (const std::string &l : m_lines) {
            if (l == line)
                return true;
        }
        return false;
    }
    static std::vector<std::pair<u32, u32>> Offer(bool partner, u32 *gold) {
        u32 count = 0;
        const TradeItem *items = partner ? TradeCliGetPartnerOffer(&count, gold) : TradeCliGetOwnOffer(&count, gold);
        std::vector<std::pair<u32, u32>> out;
        for (u32 i = 0; i < count; ++i)
            out.push_back({items[i].item, items[i].quantity});
        return out;
    }

    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    PeerGameLink m_link;
    std::unique_ptr<PeerWorld> m_world;
    std::vector<std::string> m_lines;
    u32 m_now = 0;
};

TEST(PeerTradeLine, TheLineNamesAPlayerOfTheWorld) {
    const struct {
        const char *line;
        int result;
    } cases[] = {
        {"world-trade \"Cyra Moss\"", 1},
        {"world-trade \"Cyra Moss\" 300 111 112", 1},
        {"world-trade Nobody 300", -1},
        {"world-trade \"Cyra Moss\" -5", -1},
        {"world-trade \"Cyra Moss\" 1 0", -1},
        {"world-trade \"Cyra Moss\" 1 1 2 3 4 5 6 7 8", -1},
        {"world-tradex 1", 0},
    };
    for (const auto &c : cases) {
        PeerWorldScenario scenario;
        std::istringstream player("5 \"Cyra Moss\" 0");
        ASSERT_EQ(PeerWorldSetting("world-player", player, &scenario), 1);
        std::istringstream words(c.line);
        std::string key;
        words >> key;
        EXPECT_EQ(PeerWorldSetting(key, words, &scenario), c.result) << c.line;
    }
}

// Requests the peer refuses change nothing: an equipped item, more of the
// stack than is held, more gold than is carried, an acceptance before any
// offer. The round that follows moves five of the stack and 100 gold for
// the two pearls and 300 gold.
TEST_F(PeerTrade, TheRoundTripMovesItemsAndGold) {
    Start();
    ASSERT_TRUE(TradeCliGetFlags() & TRADE_FLAG_OPEN);
    EXPECT_TRUE(Logged("-- trade answered the partner"));
    ASSERT_TRUE(ItemCliValidate(PEARL_A) && ItemCliValidate(PEARL_B)) << "the partner's goods are known";

    const struct {
        const char *what;
        u32 (*request)();
        const char *logged;
    } refusals[] = {
        {"an equipped item", [] { return TradeCliAddItem(PEER_WORLD_ITEM_SWORD, 1); }, "-- trade refused item 102 x1"},
        {"more than the stack", [] { return TradeCliAddItem(PEER_WORLD_ITEM_STACK, 30); }, "-- trade refused item 103 x30"},
        {"more gold than carried", [] { return TradeCliOfferGold(2000); }, "-- trade refused offer of 2000 gold"},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(r.request(), 1u);
        Pump();
        EXPECT_FALSE(TradeCliIsPending());
        EXPECT_TRUE(Logged(r.logged));
    }
    u32 gold = 9;
    EXPECT_TRUE(Offer(false, &gold).empty());

    ASSERT_EQ(TradeCliAddItem(PEER_WORLD_ITEM_STACK, 5), 1u);
    Pump();
    EXPECT_EQ(Offer(false, nullptr), (std::vector<std::pair<u32, u32>>{{PEER_WORLD_ITEM_STACK, 5}}));
    ASSERT_EQ(TradeCliOfferGold(100), 1u);
    Pump();
    EXPECT_TRUE(Logged("-- trade offer of 100 gold and 1 items"));
    EXPECT_EQ(Offer(true, &gold), (std::vector<std::pair<u32, u32>>{{PEARL_A, 1}, {PEARL_B, 1}}));
    EXPECT_EQ(gold, 300u);

    ASSERT_EQ(TradeCliSubmitOffer(), 1u);
    Pump();
    EXPECT_EQ(TradeCliGetFlags(), 0u) << "the trade completed";
    EXPECT_TRUE(Logged("-- trade completed: 1 items and 100 gold for 2 items and 300 gold"));
    EXPECT_EQ(ItemCliGetGold(), 1234u - 100u + 300u);
    EXPECT_EQ(ItemCliGetQuantity(PEER_WORLD_ITEM_STACK), 20u);
    EXPECT_TRUE(ItemCliIsInInventory(PEARL_A));
    EXPECT_TRUE(ItemCliIsInInventory(PEARL_B));
    EXPECT_EQ(ItemCliGetContainerBagSlot(PEARL_A), 0u) << "in the carried bag";
}

// A cancel ends the trade at once and nothing changes hands.
TEST_F(PeerTrade, ACancelEndsTheTrade) {
    Start();
    ASSERT_EQ(TradeCliAddItem(PEER_WORLD_ITEM_STACK, 25), 1u);
    Pump();
    ASSERT_EQ(TradeCliCancel(), 1u);
    Pump();
    EXPECT_EQ(TradeCliGetFlags(), 0u);
    EXPECT_TRUE(Logged("-- trade cancelled"));
    EXPECT_EQ(ItemCliGetQuantity(PEER_WORLD_ITEM_STACK), 25u) << "nothing changed hands";
    u32 count = 9;
    TradeCliGetOwnOffer(&count, nullptr);
    EXPECT_EQ(count, 0u);
}

} // namespace peer_trade_test
