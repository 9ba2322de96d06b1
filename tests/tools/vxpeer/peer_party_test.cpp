// The party's round against the test peer's world: the peer makes the
// local player's own party and another party that invites it; the client
// invites a player, who joins, accepts the invitation, joining the other
// party, and leaves it, and after each answer the party client holds what
// the peer said. Both directions go through the real message tables (the
// client's and the peer's own copy) over a pair of keyed connections.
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
#include "vx/net/cli/gcgame.h"
#include "vx/party/partycli.h"
#include "vx/party/partymsg.h"

namespace peer_party_test {

constexpr u8 KEY[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
constexpr u32 STEP_MS = 50;

class PeerParty : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        AgentMsgRegister();
        CharProtoRegister();
        PartyMsgRegister();
        PeerGameRegister();
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        GcGameTestAdopt(m_client);
        m_link.log = [this](const std::string &line) { m_lines.push_back(line); };
        m_link.onRequest = [this](u32 id, const void *msg) { m_world->OnPartyRequest(id, msg); };
    }
    void TearDown() override {
        PartyCliReset();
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

    void Start(const std::vector<std::string> &lines) {
        PeerWorldScenario scenario;
        for (const std::string &text : lines) {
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

    static std::vector<u32> Players() {
        std::vector<u32> ids;
        for (u32 i = 0; i < PartyCliGetPlayerCount(0); ++i)
            ids.push_back(PartyCliGetPlayer(0, i)->playerId);
        return ids;
    }
    static std::vector<u32> Invites(bool incoming) {
        CArray<u32> ids;
        if (incoming)
            PartyCliGetInvitesIn(&ids);
        else
            PartyCliGetInvitesOut(&ids);
        return std::vector<u32>(ids.begin(), ids.end());
    }
    bool Logged(const std::string &line) const {
        for (const std::string &l : m_lines) {
            if (l == line)
                return true;
        }
        return false;
    }

    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    PeerGameLink m_link;
    std::unique_ptr<PeerWorld> m_world;
    std::vector<std::string> m_lines;
    u32 m_now = 0;
};

TEST_F(PeerParty, InviteAcceptAndLeaveAreRoundTrips) {
    Start({"world-clock 100", "world-player 4 Ada 0", "world-party 7 4", "world-party-invite 9 6"});
    ASSERT_EQ(PartyCliGetPartyId(), 7u);
    EXPECT_TRUE(PartyCliIsLeader());
    EXPECT_EQ(Players(), (std::vector<u32>{4}));
    EXPECT_EQ(Invites(true), (std::vector<u32>{9}));

    // The invited player's party is linked, and the player joins at once.
    ASSERT_TRUE(PartyCliInvitePlayer(5));
    Pump();
    EXPECT_TRUE(Logged("game C>S 168 player=5")) << m_lines.back();
    EXPECT_EQ(Players(), (std::vector<u32>{4, 5}));
    EXPECT_TRUE(Invites(false).empty()) << "the invitation ended when accepted";
    EXPECT_EQ(PartyCliGetPlayerCount(1005), 1u) << "the invited player's party stays known";

    // Accepting the invitation joins the inviting party, led by another.
    ASSERT_TRUE(PartyCliAcceptInvite(9));
    Pump();
    EXPECT_TRUE(Logged("game C>S 164 party=9"));
    EXPECT_EQ(PartyCliGetPartyId(), 9u);
    EXPECT_FALSE(PartyCliIsLeader());
    EXPECT_EQ(Players(), (std::vector<u32>{6, 4}));
    EXPECT_TRUE(Invites(true).empty());
    EXPECT_FALSE(PartyCliAcceptInvite(9)) << "nothing left to accept, and not the leader";

    // Leaving: a party of the local player alone, led by it; alone, it
    // cannot leave again.
    ASSERT_TRUE(PartyCliLeave());
    Pump();
    EXPECT_TRUE(Logged("game C>S 170"));
    EXPECT_EQ(PartyCliGetPartyId(), 2004u);
    EXPECT_TRUE(PartyCliIsLeader());
    EXPECT_EQ(Players(), (std::vector<u32>{4}));
    EXPECT_FALSE(PartyCliLeave());
    EXPECT_EQ(PartyCliGetMembershipLockCount(), 0u);
}

} // namespace peer_party_test
