// The player's walking against the test peer's world: the peer plays the
// game server's side of the controlled character's moves, and its scenario
// walk of that character waits while the player has it. Both directions go
// through the real message tables over a pair of keyed connections.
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
#include "vx/char/cli/chclirequest.h"
#include "vx/net/cli/gcgame.h"

namespace peer_move_test {

constexpr u8 KEY[20] = {1, 4, 1, 4, 2, 1, 3, 5, 6, 2, 3, 7, 3, 0, 9, 5, 0, 4, 8, 8};
constexpr u32 STEP_MS = 50;
constexpr u32 MAP_ID = 7;

class PeerMove : public char_test::CharFrameFixture {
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
        m_link.onRequest = [this](u32 id, const void *msg) { m_world->OnMoveRequest(id, msg); };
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


// The scenario walks the character along the corridor; the player's walk
// is answered with the server's move and stop, and holds the scenario's
// walk (nothing more from the scenario for it) until the character has
// stood five seconds after the player's last request.
TEST_F(PeerMove, ThePlayersWalkHoldsTheScenarioWalk) {
    Start({"world-clock 100", "world-player 1 Brom 0", "world-agent 1 1 50 500 100", "world-control 1",
           "world-route 1 50 500 900 500"});
    Pump(3000);
    EXPECT_FALSE(Lines("game S>C 42 1 ").empty()) << "the scenario walks it";

    ASSERT_EQ(CharCliRequestMoveInDirection({1, 0}, 768, 1, 0, 1), 0u);
    Pump(2 * STEP_MS);
    std::vector<std::string> walked = Lines("game ");
    ASSERT_GE(walked.size(), 2u);
    EXPECT_EQ(walked[0].rfind("game C>S 68", 0), 0u) << walked[0];
    EXPECT_EQ(walked[1].rfind("game S>C 42 1 ", 0), 0u) << "on to the point 768 further: " << walked[1];
    CharCliResetLastSentPosition();
    Pump(3000);
    ASSERT_EQ(CharCliSendPosition(), 0u);
    Pump(2 * STEP_MS);
    walked = Lines("game ");
    ASSERT_GE(walked.size(), 2u);
    EXPECT_EQ(walked[0].rfind("game C>S 78", 0), 0u) << walked[0];
    EXPECT_EQ(walked[1], "game S>C 41 1") << "it stands";
    Pump(4800);
    EXPECT_TRUE(Lines("game S>C 42 1 ").empty()) << "held while the player has it";
    Pump(400);
    const std::vector<std::string> resumed = Lines();
    const auto has = [&resumed](const std::string &prefix) {
        for (const std::string &line : resumed)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("-- world the scenario walks the character on"));
    EXPECT_TRUE(has("game S>C 42 1 ")) << "then walked on";

    ASSERT_EQ(CharCliRequestMoveToPoint({300, 500, 0, 0}), 0u);
    Pump(2 * STEP_MS);
    const std::vector<std::string> moved = Lines("game ");
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(moved[0].rfind("game C>S 79", 0), 0u) << moved[0];
    EXPECT_EQ(moved[1].rfind("game S>C 42 1 ", 0), 0u) << moved[1];
}

} // namespace peer_move_test
