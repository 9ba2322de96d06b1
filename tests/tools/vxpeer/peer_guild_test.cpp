// The player's own guild from the test peer's world: the peer describes the
// guild and makes it the player's, and the guild client's requests reach
// the peer with their fields, or stay home when the rank does not allow
// them. Both directions go through the real message tables (the client's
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
#include "vx/guild/guildcli.h"
#include "vx/guild/guildmsg.h"
#include "vx/net/cli/gcgame.h"

namespace peer_guild_test {

constexpr u8 KEY[20] = {1, 6, 1, 8, 0, 3, 3, 9, 8, 8, 7, 4, 9, 8, 9, 4, 8, 4, 8, 2};
constexpr u32 STEP_MS = 50;

// The guild results the interface heard: {cookie, code}.
std::vector<std::pair<u32, u32>> s_results;
int HearResult(const FrameMsgHdr &hdr, void *msg, void *) {
    if (hdr.msgId == UI_MSG_GUILD_RESULT) {
        const u32 *words = (const u32 *)msg;
        s_results.push_back({words[0], words[1]});
    }
    return 0;
}

class PeerGuild : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        AgentMsgRegister();
        CharProtoRegister();
        GuildMsgRegister();
        PeerGameRegister();
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        GcGameTestAdopt(m_client);
        m_link.log = [this](const std::string &line) { m_lines.push_back(line); };
    }
    void TearDown() override {
        GuildCliReset();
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

    static int Setting(const std::string &text, PeerWorldScenario *scenario) {
        std::istringstream words(text);
        std::string key;
        words >> key;
        return PeerWorldSetting(key, words, scenario);
    }

    void Start(const std::vector<std::string> &lines) {
        PeerWorldScenario scenario;
        for (const std::string &text : lines)
            ASSERT_EQ(Setting(text, &scenario), 1) << text;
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

    bool Logged(const std::string &prefix) const {
        for (const std::string &l : m_lines) {
            if (l.compare(0, prefix.size(), prefix) == 0)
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

TEST_F(PeerGuild, TheOwnGuildArrivesAndItsRequestsReachThePeer) {
    Start({"world-clock 100", "world-guild 12 4 OAK \"Oak Ward\""});
    EXPECT_TRUE(Logged("game S>C 291 12"));
    EXPECT_TRUE(Logged("game S>C 283 12"));
    ASSERT_EQ(GuildCliGetGuildId(), 12u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 4u);
    EXPECT_EQ(std::u16string(GuildCliGetGuildName(0)), u"Oak Ward");
    EXPECT_EQ(std::u16string(GuildCliGetGuildTag(12)), u"OAK");
    ASSERT_NE(GuildCliGetGuildEmblem(0), nullptr);
    EXPECT_EQ(GuildCliGetGuildEmblem(0)->emblem, 3u);
    EXPECT_EQ(GuildCliGetAllianceState(0), GUILD_ALLIANCE_LEADER) << "the own guild alone leads its alliance";

    // An officer may remove a member; only the leader may demote one. The
    // peer answers the request that reached it: its result for the window
    // of its cookie.
    m_link.onRequest = [this](u32 id, const void *msg) { m_world->OnSocialRequest(id, msg); };
    const FrameId listener = FrameCreate(0, 0, 1, HearResult, nullptr, nullptr);
    FrameSubscribe(listener, UI_MSG_GUILD_RESULT);
    s_results.clear();
    GuildCliSend194(u"Bo", 3);
    GuildCliSend187(u"Bo", 4);
    Pump();
    EXPECT_TRUE(Logged("game C>S 194 cookie=3 name=\"Bo\""));
    EXPECT_FALSE(Logged("game C>S 187"));
    EXPECT_TRUE(Logged("game S>C 309 3 0"));
    // The refused one is told at home; the one sent comes back from the peer.
    EXPECT_EQ(s_results, (std::vector<std::pair<u32, u32>>{{4, GUILD_RESULT_RANK_TOO_LOW}, {3, 0}}));
    FrameDestroy(listener);
}

TEST_F(PeerGuild, BadGuildLinesAreRefused) {
    PeerWorldScenario scenario;
    for (const char *line : {"world-guild 0 4 OAK Oak", "world-guild 70000 4 OAK Oak", "world-guild 12 6 OAK Oak",
                             "world-guild 12 4 OAKEN Oak", "world-guild 12 4 \"\" Oak", "world-guild 12 4 OAK",
                             "world-guild 12 4 OAK Oak more"})
        EXPECT_EQ(Setting(line, &scenario), -1) << line;
    EXPECT_TRUE(scenario.lines.empty());
}

} // namespace peer_guild_test
