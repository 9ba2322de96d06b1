// The test peer plays the account's messages to the account client, both in
// this process on one stepped clock (the seconds clock the promotions count
// on moves with the world): features, a promotion and its countdown
// warnings, flag bits, unlocked skills, a notice, PvP unlocks singly and as
// a full list, removals, and an unlock past the table. What the peer sends,
// what the client logs and the UI messages the account client broadcasts
// make one list, a golden file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "tests/vx/account/cli/account_fixture.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/account/cli/accountcli.h"

namespace peer_account_test {
namespace {

const u8 KEY[20] = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};
constexpr u32 FRAME_MS = 1000;

std::vector<std::string> *s_lines;
u32 s_now;

void CaptureLog(int severity, const char16_t *text) {
    if (severity == 2 && s_lines)
        s_lines->push_back(std::to_string(s_now) + " client log " +
                           std::string(text, text + std::char_traits<char16_t>::length(text)));
}

class PeerAccount : public account_test::AccountFixture {
protected:
    PeerAccount() : AccountFixture(false) {}

    void SetUp() override {
        AccountFixture::SetUp();
        s_lines = &m_lines;
        AgentMsgRegister();
        AccountCliRegister();
        PeerGameRegister();
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        m_link.log = [this](const std::string &line) {
            if (line.compare(0, 12, "game S>C 31 ") != 0)
                m_lines.push_back(std::to_string(s_now) + " " + line);
        };
        LogHandlerAdd(CaptureLog);
    }
    void TearDown() override {
        LogHandlerRemove(CaptureLog);
        MsgConnDestroy(m_client, false, 0);
        MsgConnDestroy(m_server, false, 0);
        MsgChannelUnregister(0, nullptr);
        s_lines = nullptr;
        AccountFixture::TearDown();
    }

    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<std::vector<u8> *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }

    static PeerWorldScenario Scenario(std::initializer_list<const char *> lines) {
        PeerWorldScenario world;
        for (const char *text : lines) {
            std::istringstream words(text);
            std::string key;
            words >> key;
            EXPECT_EQ(PeerWorldSetting(key, words, &world), 1) << text;
        }
        return world;
    }

    // Plays the world for `ms` in frames of FRAME_MS; the client's seconds
    // clock moves with each frame.
    void Run(const PeerWorldScenario &scenario, u32 ms) {
        PeerWorld world(scenario, m_server, m_link.log);
        for (s_now = 0; s_now <= ms; s_now += FRAME_MS) {
            if (s_now)
                Pass(FRAME_MS);
            world.Advance(s_now);
            MsgConnFlush(m_server);
            if (!m_toClient.empty()) {
                u8 context[8] = {};
                ASSERT_EQ(MsgConnReceive(m_client, m_toClient.data(), (u32)m_toClient.size(), context), 1u);
                m_toClient.clear();
            }
            for (const std::string &line : Heard())
                m_lines.push_back(std::to_string(s_now) + " ui " + line);
        }
    }

    // The list against the golden file; with VX_GOLDEN_WRITE set it writes
    // the file instead (for a reviewed change).
    void MatchGolden(const char *name) {
        std::string actual;
        for (const std::string &line : m_lines)
            actual += line + "\n";
        const std::string path = std::string(VX_GOLDEN_DIR "/") + name;
        if (getenv("VX_GOLDEN_WRITE")) {
            std::ofstream(path) << actual;
            return;
        }
        std::ifstream golden(path);
        const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
        EXPECT_EQ(actual, expected);
    }

    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    PeerGameLink m_link;
    std::vector<std::string> m_lines;
};

// The promotion's countdown runs 3000 s within an offer of 7200 s: 301 s
// later it warns with 2699 s left; cut to 20 s it raises the five warnings
// left at once, and its removal is told. The full list replaces the single
// unlock 5, so removing 5 says nothing while removing 9 is told.
TEST_F(PeerAccount, AnAccountSessionMatchesItsTranscript) {
    const PeerWorldScenario scenario = Scenario({
        "world-clock 1000",
        "game-send 16 5 4 1",
        "game-send 16 2 5 3",
        "game-send 21 3 3000 7200",
        "game-send 24 40 1 2 3 0",
        "game-send 24 41 0 0 0 1",
        "game-send 29 100 0",
        "game-send 23 \"Welcome back\"",
        "game-send 26 5 0 2 1 2",
        "world-wait 2000",
        "game-send 27 9 2 11 12",
        "game-send 27 2 0",
        "game-send 28",
        "game-send 18 5",
        "game-send 18 9",
        "world-wait 299000",
        "game-send 22 3 3000",
        "world-wait 1000",
        "game-send 22 3 20",
        "game-send 20 3",
        "game-send 17 40",
        "game-send 19 100",
        "game-send 25 1 6",
        "game-send 30 2 1 2",
        "game-send 26 390 0 1 7",
    });
    Run(scenario, 303000);
    EXPECT_EQ(AccountCliGetFeatureCount(5), 3u);
    EXPECT_EQ(AccountCliGetPromotion(), ACCOUNT_PROMOTION_NONE);
    EXPECT_EQ(AccountCliPvpUnlocksReceived(), 1u);
    EXPECT_TRUE(AccountCliGetPvpUnlocks().BitTest(2));
    EXPECT_FALSE(AccountCliGetPvpUnlocks().BitTest(9));
    EXPECT_TRUE(AccountCliGetUnlockedSkills().BitTest(33));
    MatchGolden("world_account_session.txt");
}

} // namespace
} // namespace peer_account_test
