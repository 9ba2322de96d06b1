// The skill bar against the test peer's world: the peer gives the controlled
// character its bar and disabled keys; the client uses a skill, and the
// peer's cast, the end of the use, the recharge and its end reach the
// character client at the times the skill's row gives, on the stepped world
// clock. Both directions go through the real message tables (the client's
// and the peer's own copy) over a pair of keyed connections.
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
#include "vx/char/charprotosend.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcgame.h"

namespace peer_skills_test {

constexpr u8 KEY[20] = {1, 4, 1, 4, 2, 1, 3, 5, 6, 2, 3, 7, 3, 0, 9, 5, 0, 4, 8, 8};
constexpr u32 STEP_MS = 50;
constexpr u32 AGENT = 1, TARGET = 9;
constexpr u32 MAP_ID = 7;

class PeerSkills : public char_test::CharFrameFixture {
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
        m_link.onRequest = [this](u32 id, const void *msg) { m_world->OnSkillRequest(id, msg); };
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
    static std::pair<u32, u32> Key(u32 hotKey) {
        u32 skill = 0, copy = 0;
        CharCliGetSkillBarSkill(AGENT, hotKey, &skill, &copy);
        return {skill, copy};
    }

    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    PeerGameLink m_link;
    std::unique_ptr<PeerWorld> m_world;
    std::vector<std::string> m_lines;
    u32 m_now = 0;
};

TEST_F(PeerSkills, TheBarItsDisabledKeysAndAUseWithItsRecharge) {
    // Skill 1: activation 1 s, recharge 10 s; skill 2: activation 2 s.
    ASSERT_EQ(ConstSkillGetData(1)->recharge, 10u);
    ASSERT_EQ(ConstSkillGetData(1)->activation, 1.0f);
    Start({"world-clock 100", "world-player 1 Brom 0", "world-agent 1 1 1000 1000 100", "world-control 1",
           "world-skills 1 1 2 1 0 0 0 0 0", "world-skills-disabled 1 0x30"});
    EXPECT_EQ(Key(0), (std::pair<u32, u32>{1, 0}));
    EXPECT_EQ(Key(1), (std::pair<u32, u32>{2, 0}));
    EXPECT_EQ(Key(2), (std::pair<u32, u32>{1, 1})) << "the second copy of skill 1";
    EXPECT_EQ(Key(3), (std::pair<u32, u32>{0, 0}));
    for (u32 hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey)
        EXPECT_EQ(CharCliIsSkillDisabled(AGENT, hotKey), hotKey == 4 || hotKey == 5) << hotKey;
    Lines();

    // The use: the skill is active and cast on the caster at once ...
    ASSERT_EQ(CharCliRequestUseSkill(AGENT, 0, 0, 0), 0u);
    Pump(2 * STEP_MS); // the use to the peer, then its answer to the client
    EXPECT_EQ(Lines("game "), (std::vector<std::string>{"game C>S 77 skill=1 copy=0 target=0 flag=0",
                                                        "game S>C 104 1 1 0", "game S>C 163 61 1 1",
                                                        "game S>C 160 60 1 1"}));
    EXPECT_TRUE(CharCliIsSkillActive(AGENT, 0));
    EXPECT_TRUE(CharCliIsSkillPending(AGENT, 0));
    EXPECT_EQ(CharCliGetSkillRecharge(AGENT, 0), 0u);

    // ... ends when its second of activation has passed, and recharges ...
    Pump(1000);
    EXPECT_EQ(Lines("game S>C"), (std::vector<std::string>{"game S>C 105 1", "game S>C 227 1 1 0",
                                                           "game S>C 233 1 1 0 10 10"}));
    EXPECT_FALSE(CharCliIsSkillActive(AGENT, 0));
    EXPECT_FALSE(CharCliIsSkillPending(AGENT, 0));
    EXPECT_GT(CharCliGetSkillRecharge(AGENT, 0), 0u);
    EXPECT_LE(CharCliGetSkillRecharge(AGENT, 0), 10000u);
    EXPECT_EQ(CharCliGetSkillRecharge(AGENT, 2), 0u) << "the other copy is ready";

    // ... for ten seconds.
    Pump(9900);
    EXPECT_TRUE(Lines("game S>C").empty());
    EXPECT_GT(CharCliGetSkillRecharge(AGENT, 0), 0u);
    Pump(100);
    EXPECT_EQ(Lines("game S>C"), (std::vector<std::string>{"game S>C 231 1 1 0"}));
    EXPECT_EQ(CharCliGetSkillRecharge(AGENT, 0), 0u);

    // A skill on a target is cast on it.
    ASSERT_EQ(CharCliRequestUseSkill(AGENT, 1, TARGET, 0), 0u);
    Pump(STEP_MS);
    const std::vector<std::string> cast = Lines("game S>C 16");
    EXPECT_EQ(cast, (std::vector<std::string>{"game S>C 163 61 1 2", "game S>C 161 60 1 9 2"}));
    EXPECT_TRUE(Logged().empty());
}

// The bar's edits move the peer's copy of it; a use of a skill the bar does
// not hold is only ended, which the client, holding no such use, logs.
TEST_F(PeerSkills, EditsOfTheBarAndUsesOfOtherSkills) {
    Start({"world-clock 100", "world-player 1 Brom 0", "world-agent 1 1 1000 1000 100", "world-control 1",
           "world-skills 1 1 0 0 0 0 0 0 0"});
    MissionStateSetMap(MAP_ID, MISSION_MAP_OUTPOST);
    CharCliSkillSwapHotKeys(AGENT, 0, 3);
    Pump(STEP_MS);
    EXPECT_EQ(Key(3), (std::pair<u32, u32>{1, 0}));
    MissionStateSetMap(MAP_ID, MISSION_MAP_GAME);
    Lines();
    ASSERT_EQ(CharCliRequestUseSkill(AGENT, 3, 0, 0), 0u);
    Pump(STEP_MS);
    EXPECT_EQ(Lines("game S>C 104"), (std::vector<std::string>{"game S>C 104 1 1 0"}));

    CharProtoSendMsg77(2, 0, 0, 0);
    Pump(STEP_MS);
    EXPECT_EQ(Lines("-- skill"), (std::vector<std::string>{"-- skill 2 copy 0 is not on the bar of agent 1"}));
    Lines();
    Pump(STEP_MS);
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_NE(Logged()[0].find("Pending skill 2 copy 0 not found"), std::string::npos) << Logged()[0];
}

TEST(PeerSkillLines, BadSkillLinesAreRefused) {
    const struct {
        const char *line;
        int result;
    } cases[] = {
        {"world-skills 1 1 2 3 4 5 6 7 8", 1},
        {"world-skills 1 1 2 3 4 5 6 7", -1},
        {"world-skills 1 1 2 3 4 5 6 7 8 9", -1},
        {"world-skills 0 1 2 3 4 5 6 7 8", -1},
        {"world-skills 1 1 2 3 4 5 6 7 3422", -1},
        {"world-skills 1 1 2 3 4 5 6 7 x", -1},
        {"world-skills-disabled 1 0xFF", 1},
        {"world-skills-disabled 1 256", -1},
        {"world-skills-disabled 1", -1},
        {"world-skills-disabled 1 3 4", -1},
    };
    for (const auto &c : cases) {
        PeerWorldScenario scenario;
        std::istringstream words(c.line);
        std::string key;
        words >> key;
        EXPECT_EQ(PeerWorldSetting(key, words, &scenario), c.result) << c.line;
    }
}

} // namespace peer_skills_test
