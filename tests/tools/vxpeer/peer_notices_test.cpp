// The peer's notice lines played to the client through the real codec: a
// hint with a text of the game's own, a person's speech, a map's unlock; and
// the lines the peer refuses.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/agent/agentmsg.h"
#include "engine/text/text.h"
#include "net/msg/msgconn.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclichat.h"
#include "vx/net/cli/gcgame.h"

namespace peer_notices_test {

constexpr u8 KEY[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
constexpr u32 STEP_MS = 50;
constexpr u32 MAP_ID = 7;
constexpr u32 TEXT_HINT = 88002, TEXT_SPEECH = 88004, PICTURE = 8257793;

class PeerNotices : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        AgentMsgRegister();
        CharProtoRegister();
        PeerGameRegister();
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        GcGameTestAdopt(m_client);
        MissionStateSetMap(MAP_ID, MISSION_MAP_OUTPOST);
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
    static int Parse(const std::string &text, PeerWorldScenario *scenario) {
        std::istringstream words(text);
        std::string key;
        words >> key;
        return PeerWorldSetting(key, words, scenario);
    }
    // Plays the lines to the client, step by step.
    void Play(const std::vector<std::string> &lines) {
        PeerWorldScenario scenario;
        for (const std::string &text : lines)
            ASSERT_EQ(Parse(text, &scenario), 1) << text;
        m_world = std::make_unique<PeerWorld>(scenario, m_server, [this](const std::string &l) { m_lines.push_back(l); });
        for (u32 now = STEP_MS; now <= 10 * STEP_MS; now += STEP_MS) {
            m_world->Advance(now);
            MsgConnFlush(m_server);
            if (!m_toClient.empty()) {
                u8 context[8] = {};
                ASSERT_EQ(MsgConnReceive(m_client, m_toClient.data(), (u32)m_toClient.size(), context), 1u);
                m_toClient.clear();
            }
        }
    }

    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    std::unique_ptr<PeerWorld> m_world;
    std::vector<std::string> m_lines;
};

// A hint of the game's text for 4 s with a picture about bar slot 3, a
// speech line in the first dialogue queue, a map's unlock: the client hears
// each as the server's message.
TEST_F(PeerNotices, HintSpeechAndUnlockReachTheClient) {
    Play({"world-clock 100", "world-hint 5 88002 4 8257793 9", "world-speech 30 1 \"Warden Hale\" 88004", "world-unlock-map 1"});
    const std::vector<char_test::Heard> hints = HeardOf(UI_MSG_HINT_ADD);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].values, (std::vector<u32>{5, PICTURE, 4500, 9}));
    EXPECT_EQ(hints[0].texts, (std::vector<std::u16string>{TextEncodeId(TEXT_HINT)}));
    const std::vector<char_test::Heard> speech = HeardOf(UI_MSG_AGENT_SPEECH);
    ASSERT_EQ(speech.size(), 1u);
    ASSERT_EQ(speech[0].texts.size(), 2u);
    EXPECT_EQ(speech[0].texts[1], std::u16string(TextEncodeId(TEXT_SPEECH)));
    bool unlocked = false;
    for (const std::string &line : m_lines)
        unlocked = unlocked || line.rfind("game S>C 154 1 1", 0) == 0;
    EXPECT_TRUE(unlocked);
}

// Lines the peer refuses: a hint without its seconds or with words left
// over, speech with a flag beyond 1 or without its text, a map past the
// field.
TEST_F(PeerNotices, BadLinesAreRefused) {
    PeerWorldScenario scenario;
    for (const char *line : {"world-hint 5 88002", "world-hint 5 88002 4 1 9 extra", "world-speech 30 2 Hale 88004",
                             "world-speech 30 1 Hale", "world-unlock-map 70000", "world-unlock-map 1 2"})
        EXPECT_EQ(Parse(line, &scenario), -1) << line;
    EXPECT_TRUE(scenario.lines.empty());
}

} // namespace peer_notices_test
