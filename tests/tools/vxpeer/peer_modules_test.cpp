// The test peer plays the character modules' messages against the whole
// character client in this process, on one stepped clock: attributes,
// buffs, heroes and pets, professions, morale, follow links, two skill bars
// and the skill inventory, mannequins, a player's agent for the party, the
// character's stored preferences, fields no module takes, and at last a
// character gone. What the peer sends, what the interface is told and what
// the client logs make one list, a golden file; what the modules hold
// afterwards is read back through the character client's accessors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/agentview/avmannequin.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/char/cli/chclimorale.h"
#include "vx/char/cli/chclipet.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chcliskillinv.h"
#include "tests/support/mission_state.h"
#include "vx/party/partycli.h"
#include "vx/party/partymsg.h"

namespace peer_modules_test {
namespace {

const u8 KEY[20] = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};
constexpr u32 FRAME_MS = 20;
constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10; // player 4's, the controlled character
constexpr u32 OTHER = 11; // player 5's

std::vector<std::string> *s_lines;
u32 s_now;

// The UI messages of the modules: the name and how many leading 32-bit
// words of the payload to show (-1: the payload is the value itself).
struct Heard {
    u32 id;
    const char *name;
    int words;
};
const Heard HEARD[] = {
    {UI_MSG_ATTRIB_REMOVED, "attribute removed", 2},
    {UI_MSG_ATTRIB_POINTS_AVAIL, "attribute points available", 2},
    {UI_MSG_ATTRIB_POINTS_TOTAL, "attribute points total", 2},
    {UI_MSG_ATTRIB_CHANGED, "attribute changed", 1},
    {UI_MSG_BUFF_TARGET_ADDED, "buff on", 1},
    {UI_MSG_BUFF_TARGET_EXTENDED, "buff extended", 2},
    {UI_MSG_BUFF_TARGET_REMOVED, "buff off", -1},
    {UI_MSG_BUFF_SOURCE_ADDED, "buff kept up by", 1},
    {UI_MSG_BUFF_SOURCE_REMOVED, "buff no longer kept up by", 2},
    {UI_MSG_HERO_ACTIVATED, "hero activated", 4},
    {UI_MSG_HERO_ADDED, "hero added", 3},
    {UI_MSG_HERO_AI_MODE, "hero ai mode", 4},
    {UI_MSG_HERO_DEACTIVATED, "hero deactivated", 2},
    {UI_MSG_HERO_DISABLED, "hero disabled", 1},
    {UI_MSG_HERO_ENABLED, "hero enabled", 1},
    {UI_MSG_HERO_COMPOSITE, "hero composite", 1},
    {UI_MSG_HERO_TARGET, "hero target", 2},
    {UI_MSG_HERO_COMMAND_POINT, "hero command point", 1},
    {UI_MSG_PET_ADDED, "pet added", 2},
    {UI_MSG_PET_REMOVED, "pet removed", -1},
    {UI_MSG_PET_AI_MODE, "pet ai mode", 2},
    {UI_MSG_PET_TARGET, "pet target", 2},
    {UI_MSG_PET_NAME_CHANGED, "pet renamed", -1},
    {UI_MSG_PROFESSION_BITS, "profession bits", 2},
    {UI_MSG_PROFESSIONS, "professions", 3},
    {UI_MSG_MORALE, "morale", 1}, // then the signed morale
    {UI_MSG_PLAYER_FOLLOW, "follow", -1},
    {UI_MSG_SKILL_ADRENALINE_GAINED, "adrenaline gained", 1},
    {UI_MSG_SKILL_ADRENALINE, "adrenaline", 1},
    {UI_MSG_SKILL_DISABLED, "skill disabled", 3},
    {UI_MSG_SKILL_PENDING, "skill pending", 4},
    {UI_MSG_SKILL_ACTIVE, "skill active", 4},
    {UI_MSG_SKILL_RECHARGE, "skill recharge", 3},
    {UI_MSG_SKILL_BAR, "skill bar", 1},
    {UI_MSG_SKILL_INV_ADDED, "skill added", 2},
    {UI_MSG_SKILL_INV_LOADED, "skills loaded", 0},
    {UI_MSG_SKILL_INV_REMOVED, "skill removed", 2},
    {UI_MSG_SKILL_INV_REPLACED, "skill replaced", -1},
};

int ListenModules(const FrameMsgHdr &hdr, void *msg, void *) {
    for (const Heard &h : HEARD) {
        if (h.id != hdr.msgId)
            continue;
        char id[16];
        snprintf(id, sizeof(id), "%#x", h.id);
        std::string line = "ui " + std::to_string(s_now) + " " + id + " " + h.name;
        if (h.words < 0)
            line += " " + std::to_string((u32)(uintptr_t)msg);
        for (int i = 0; i < h.words; ++i)
            line += " " + std::to_string(((const u32 *)msg)[i]);
        if (h.id == UI_MSG_MORALE)
            line += " " + std::to_string(((const CharUiMorale *)msg)->morale);
        s_lines->push_back(line);
        return 0;
    }
    return 0;
}

void CaptureLog(int severity, const char16_t *text) {
    if (severity == 2 && s_lines)
        s_lines->push_back("client log " + std::string(text, text + std::char_traits<char16_t>::length(text)));
}

class PeerModules : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        s_lines = &m_lines;
        AgentMsgRegister();
        CharProtoRegister();
        PartyMsgRegister();
        PeerGameRegister();
        MissionStateSetPlayerId(PLAYER);
        AvMannequinShutdown();
        CallTraceEnable(true);
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        m_link.log = [this](const std::string &line) {
            // The clock steps say nothing of the modules.
            if (line.compare(0, 12, "game S>C 31 ") != 0)
                m_lines.push_back(std::to_string(s_now) + " " + line);
        };
        m_ui = FrameCreate(0, 0, 1, ListenModules, nullptr, nullptr);
        for (const Heard &h : HEARD)
            FrameSubscribe(m_ui, h.id);
        LogHandlerAdd(CaptureLog);
    }
    void TearDown() override {
        LogHandlerRemove(CaptureLog);
        FrameDestroy(m_ui);
        CallTraceEnable(false);
        AvMannequinShutdown();
        MsgConnDestroy(m_client, false, 0);
        MsgConnDestroy(m_server, false, 0);
        MsgChannelUnregister(0, nullptr);
        s_lines = nullptr;
        CharFrameFixture::TearDown();
    }

    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<std::vector<u8> *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }

    static PeerWorldScenario Scenario(const std::vector<std::string> &lines) {
        PeerWorldScenario world;
        for (const std::string &text : lines) {
            std::istringstream words(text);
            std::string key;
            words >> key;
            EXPECT_EQ(PeerWorldSetting(key, words, &world), 1) << text;
        }
        return world;
    }

    // Plays the world for `ms` in frames of FRAME_MS.
    void Run(const PeerWorldScenario &scenario, u32 ms) {
        PeerWorld world(scenario, m_server, m_link.log);
        for (s_now = 0; s_now <= ms; s_now += FRAME_MS) {
            world.Advance(s_now);
            MsgConnFlush(m_server);
            if (!m_toClient.empty()) {
                u8 context[8] = {};
                ASSERT_EQ(MsgConnReceive(m_client, m_toClient.data(), (u32)m_toClient.size(), context), 1u);
                m_toClient.clear();
            }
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

    u32 Count(const std::string &part) const {
        u32 n = 0;
        for (const std::string &line : m_lines)
            n += line.find(part) != std::string::npos;
        return n;
    }

    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    PeerGameLink m_link;
    FrameId m_ui = 0;
    std::vector<std::string> m_lines;
};

TEST_F(PeerModules, ASessionOfTheModulesMessagesMatchesItsTranscript) {
    const std::vector<std::string> lines = {
        "world-clock 100",
        // Players 4 (the local one) and 5 with their characters.
        "game-send 89 4 10 0 0 0 0 Ada",
        "game-send 89 5 11 0 0 0 0 Bea",
        // Attributes: a state, points, a list of three runs, one rank.
        "world-wait 100",
        "game-send 56 10 30 200",
        "game-send 57 10 25",
        "game-send 58 10 210",
        "game-send 59 10 6 1 2 3 4 5 6",
        "game-send 60 10 2 7 9",
        // Buffs: kept up by one agent on another, a timed one extended and
        // taken off.
        "world-wait 100",
        "game-send 63 10 11 40 1 500",
        "game-send 65 10 11 40 1 500",
        "game-send 66 10 41 2 501 10",
        "game-send 67 10 3 501 20",
        "game-send 68 10 501",
        "game-send 64 11 500",
        "game-send 68 10 500",
        // Heroes: two join the pool (one custom), one enters the world and
        // is commanded; a pet is added, commanded and renamed.
        "world-wait 100",
        "game-send 115 1 5 1 2 101 201 9 0",
        "game-send 116 2 6 3 4 102 202 8 0 1 1 2 3 4 5 6 7 8 9 10 Kai",
        "game-send 114 1 20 3 1",
        "game-send 98 20 2",
        "game-send 99 20 11",
        "game-send 102 20 5.5 6.5 1",
        "game-send 121 1 77",
        "game-send 118 2",
        "game-send 119 2",
        "game-send 179 30 10 Rex 1 2 0",
        "game-send 98 30 1",
        "game-send 99 30 11",
        "game-send 181 30 Max",
        "game-send 117 20",
        // Professions, morale, follow links (the second 178 a repeat).
        "world-wait 100",
        "game-send 184 10 3 4 0",
        "game-send 183 10 24",
        "game-send 157 11 -20",
        "game-send 178 4 5",
        "game-send 178 4 5",
        "game-send 177 5 1",
        // Two bars; keys, disabled bits, the active skill, adrenaline, uses
        // in flight (the controlled character's own 229 changes nothing),
        // recharges.
        "world-wait 100",
        "game-send 219 10 3 7 8 9 3 0 0 0 1",
        "game-send 219 11 2 7 8 2 0 0 1",
        "game-send 218 10 3 12 0",
        "game-send 100 10 0 1",
        "game-send 101 10 5",
        "game-send 104 10 8 0",
        "game-send 105 10",
        "game-send 208 10 50",
        "game-send 210 10 7 0 9",
        "game-send 211 10 7 0",
        "game-send 209 10",
        "game-send 229 10 8 0",
        "game-send 229 11 8 0",
        "game-send 228 11 8 0",
        "game-send 229 11 7 0",
        "game-send 230 10 9 0 3",
        "game-send 231 10 9 0",
        "game-send 232 10 8 0",
        "game-send 233 10 7 0 5 2.5",
        // The skill inventory: both sets, a second copy, a count, a
        // replacement on the bar, a skill gone.
        "world-wait 100",
        "game-send 212 1 128",
        "game-send 220 1 896",
        "game-send 221 8 2",
        "game-send 222 9 3",
        "game-send 215 13 7 0",
        "game-send 223 8",
        // Mannequins, player 5 in the own party and the agent it calls, the stored
        // preferences (the header of an empty blob).
        "world-wait 100",
        "game-send 135 3 119 2 11 12 0 0 0 3 4 0 0 0 5 6 0 0 0",
        "game-send 137 3 1 2 3 0 1",
        "game-send 135 4 120 1 13 0 0 0 0 7 0 0 0 0 8 0 0 0 0",
        "game-send 136 4",
        "game-send 472 1",
        "game-send 465 1 5 0",
        "game-send 473 1",
        "game-send 440 1 1",
        "game-send 53 5 11",
        "game-send 182 2 1 0",
        // What no module takes: a mannequin past the table, six items, a
        // followed player without a record, hot key 8.
        "world-wait 100",
        "game-send 135 64 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
        "game-send 135 5 1 6 1 2 3 4 5 0 0 0 0 0 0 0 0 0 0",
        "game-send 178 5 900",
        "game-send 100 10 8 1",
        // Player 5's character is gone.
        "world-wait 100",
        "game-send 249 11",
    };
    Run(Scenario(lines), 1000);

    // Attributes.
    EXPECT_EQ(CharCliGetAttribPointsAvail(AGENT), 25u);
    EXPECT_EQ(CharCliGetAttribPointsTotal(AGENT), 210u);
    EXPECT_EQ(CharCliGetAttribute(AGENT, 1)->baseValue, 3);
    EXPECT_EQ(CharCliGetAttribute(AGENT, 2)->baseValue, 7);
    // Buffs: all taken off again; heroes: the pool stays, none in the
    // world; the pet.
    u32 cursor = 0;
    EXPECT_EQ(CharCliBuffEnumTarget(AGENT, &cursor), nullptr);
    EXPECT_EQ(CharCliGetHeroPoolCount(), 2u);
    EXPECT_EQ(CharCliGetHeroCount(), 0u);
    ASSERT_NE(CharCliFindHeroById(1), nullptr);
    EXPECT_EQ(CharCliFindHeroById(1)->composite, 77u);
    CharPet pet;
    ASSERT_TRUE(CharCliFindPet(30, &pet));
    EXPECT_EQ(std::u16string(pet.name), u"Max");
    EXPECT_EQ(pet.aiMode, 1u);
    // Professions, follow links, the bar, the inventory.
    EXPECT_EQ(CharCliGetPrimaryProfession(AGENT), 3u);
    EXPECT_EQ(CharCliGetProfessionMask(AGENT), 24u);
    EXPECT_EQ(CharCliPlayerGetFollowed(PLAYER), &CharCliGetContext()->playerArray[5].follow);
    u32 skills[4] = {};
    for (u32 key = 0; key < 4; ++key) {
        u32 copy;
        CharCliGetSkillBarSkill(AGENT, key, &skills[key], &copy);
    }
    EXPECT_EQ(std::vector<u32>(skills, skills + 4), (std::vector<u32>{13, 8, 9, 12}));
    EXPECT_EQ(CharCliGetSkillRecharge(AGENT, 1), CHAR_SKILL_RECHARGE_DISABLED);
    EXPECT_EQ(CharCliIsSkillUnlocked(13), 1u);
    EXPECT_EQ(CharCliIsSkillUnlocked(8), 0u);
    EXPECT_EQ(CharCliIsSkillUnlocked(9), 3u);
    // The mannequins and the party.
    EXPECT_NE(AvMannequinGet(3)->composite, nullptr);
    EXPECT_EQ(AvMannequinGet(3)->position.z, 3.0f);
    EXPECT_EQ(AvMannequinGet(4)->composite, nullptr);
    EXPECT_EQ(AvMannequinGet(5)->composite, nullptr);
    const PartyPlayer *called = PartyCliGetCalledPlayer(0);
    ASSERT_NE(called, nullptr);
    EXPECT_EQ(called->playerId, 5u);
    EXPECT_EQ(called->callValue, 11u);
    // Player 5's character is forgotten: its morale, its bar, its buffs.
    EXPECT_EQ(CharCliGetMorale(OTHER), 0);
    EXPECT_FALSE(CharCliIsSkillPending(OTHER, 0));
    u32 skill = 1, copy = 1;
    CharCliGetSkillBarSkill(OTHER, 0, &skill, &copy);
    EXPECT_EQ(skill, 0u);
    EXPECT_EQ(Count("follow 4"), 2u); // the link and the state, not the repeat
    // The refused fields, and the mannequins dressed in items this data has
    // no composite records for.
    EXPECT_EQ(Count("client log"), 13u);
    MatchGolden("world_modules.txt");
}

} // namespace
} // namespace peer_modules_test
