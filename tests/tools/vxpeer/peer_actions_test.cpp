// The client's world actions against the test peer's world: a double
// click's attack request (45) sends the controlled character to the monster
// and fights it, a blow every 1.25 s on the stepped world clock, until it
// falls; a talk request (58) only walks there; a request on an agent the
// world does not hold is logged. Both directions go through the real
// message tables over a pair of keyed connections.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/char/charagentpools.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclibase.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/net/cli/gcgame.h"

namespace peer_actions_test {

constexpr u8 KEY[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
constexpr u32 STEP_MS = 50;
constexpr u32 WOLF = 2;
constexpr u32 MAP_ID = 7;

class PeerWorldActions : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        WithWorld();
        AgentMsgRegister();
        CharProtoRegister();
        PeerGameRegister();
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        GcGameTestAdopt(m_client);
        m_link.log = [this](const std::string &line) { m_lines.push_back(line); };
        m_link.onRequest = [this](u32 id, const void *msg) { m_world->OnWorldActionRequest(id, msg); };
        MissionStateSetMap(MAP_ID, MISSION_MAP_GAME);
    }
    void TearDown() override {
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
        Pump(STEP_MS);
    }

    // World steps over `ms`, each carrying what either side sent to the other.
    void Pump(u32 ms) {
        for (u32 end = m_now + ms; m_now < end;) {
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

    // The peer's lines since the last call that begin with `prefix`.
    std::vector<std::string> Lines(const std::string &prefix = "") {
        std::vector<std::string> found;
        for (const std::string &line : m_lines) {
            if (line.rfind(prefix, 0) == 0 && line.rfind("game S>C 31 ", 0) != 0)
                found.push_back(line);
        }
        m_lines.clear();
        return found;
    }
    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    PeerGameLink m_link;
    std::unique_ptr<PeerWorld> m_world;
    std::vector<std::string> m_lines;
    u32 m_now = 0;
};

// The wolf stands 260 units east of the character, which walks 100 units
// a second: it stops 60 short, two seconds on, and strikes from then on.
TEST_F(PeerWorldActions, AnAttackWalksToTheMonsterAndFightsItUntilItFalls) {
    Start({"world-clock 100", "world-player 1 Brom 0", "world-agent 1 1 1000 1000 100", "world-control 1",
           "world-monster 2 1 Wolf 302001 1260 1000 200"});
    Lines();
    ASSERT_EQ(CharCliSend45(WOLF, 0), 0u);
    Pump(2 * STEP_MS);
    EXPECT_EQ(Lines("game "), (std::vector<std::string>{"game C>S 45 agent=2 a=0", "game S>C 42 1 1200 1000 0 0"}));
    Pump(1800);
    EXPECT_TRUE(Lines("game S>C 16").empty()) << "no blow before the arrival";
    Pump(200);
    const std::vector<std::string> blow = {"game S>C 161 4 1 2 0", "game S>C 160 1 1 0", "game S>C 164 16 2 1 -0.25"};
    EXPECT_EQ(Lines("game S>C 16"), blow);
    EXPECT_FALSE(CharCliAgentGetChar(WOLF)->m_status & CHAR_STATUS_DEAD);
    Pump(1250);
    EXPECT_EQ(Lines("game S>C 16"), blow);
    Pump(2500);
    std::vector<std::string> last = Lines("game S>C");
    EXPECT_EQ(last.back(), "game S>C 241 2 16");
    EXPECT_TRUE(CharCliAgentGetChar(WOLF)->m_status & CHAR_STATUS_DEAD) << "the wolf fell";

    // Fallen, it is not fought again.
    ASSERT_EQ(CharCliSend45(WOLF, 0), 0u);
    Pump(5000);
    EXPECT_TRUE(Lines("game S>C 16").empty());
}

TEST_F(PeerWorldActions, TalkingWalksThereAndUnknownAgentsAreLogged) {
    Start({"world-clock 100", "world-player 1 Brom 0", "world-agent 1 1 1000 1000 100", "world-control 1",
           "world-monster 2 1 Wolf 302001 1000 1400 200"});
    Lines();
    ASSERT_EQ(CharCliSend58(WOLF), 0u);
    Pump(2 * STEP_MS);
    EXPECT_EQ(Lines("game S>C 42"), (std::vector<std::string>{"game S>C 42 1 1000 1340 0 0"}));
    Pump(6000);
    EXPECT_TRUE(Lines("game S>C 16").empty()) << "no fight";

    ASSERT_EQ(CharCliSend64(77, 0), 0u);
    Pump(2 * STEP_MS);
    EXPECT_EQ(Lines("-- world"), (std::vector<std::string>{"-- world action 64 on agent 77: no such agent"}));
}

} // namespace peer_actions_test
