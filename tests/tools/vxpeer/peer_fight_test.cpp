// The test peer's fight against the whole character client with its views,
// both in this process on one stepped clock: the peer names the player and
// creates its character and a monster, which attacks the character until it
// dies; the character is raised again. What the peer sends and what the
// client's views tell the interface (damage numbers, the status, the focus
// character's death and resurrection) make one list, a golden file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avchareffect.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chcliupdate.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"

namespace peer_fight_test {
namespace {

const u8 KEY[20] = {5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2};
constexpr u32 FRAME_MS = 20;
constexpr u32 PLAYER = 4;
constexpr u32 HERO = 1;   // the player's character
constexpr u32 MONSTER = 2; // the monster that attacks it
constexpr u32 SHOOTER = 3; // a monster that shoots at it

// The UI messages of a fight, with their payloads as the interface reads
// them.
constexpr u32 HEARD[] = {
    UI_MSG_CHAR_STATUS_CHANGED, UI_MSG_AGENT_LEVEL,         UI_MSG_AGENT_MODEL_NUMBER, UI_MSG_CHAR_DAMAGED,
    UI_MSG_CHAR_DAMAGED_UNSEEN, UI_MSG_AGENT_CAMERA_EFFECT, UI_MSG_FOCUS_CHAR_DIED,    UI_MSG_FOCUS_CHAR_RESURRECTED,
    UI_MSG_AGENT_VIEW_CREATED,
};

std::vector<std::string> *s_lines;
u32 s_now;

std::string Hex(u32 value) {
    char text[16];
    snprintf(text, sizeof(text), "%#x", value);
    return text;
}

int ListenFight(const FrameMsgHdr &hdr, void *msg, void *) {
    std::string line = "ui " + std::to_string(s_now) + " ";
    switch (hdr.msgId) {
    case UI_MSG_CHAR_STATUS_CHANGED: {
        const auto *m = (const AvCharStatusMsg *)msg;
        line += "status agent " + std::to_string(m->agentId) + " " + Hex(m->status) + " changed " + Hex(m->changed);
        break;
    }
    case UI_MSG_AGENT_LEVEL: {
        const u32 *m = (const u32 *)msg;
        line += "level agent " + std::to_string(m[0]) + " " + std::to_string(m[1]);
        break;
    }
    case UI_MSG_AGENT_MODEL_NUMBER: {
        const auto *m = (const AvModelNumberMsg *)msg;
        line += "number agent " + std::to_string(m->agent) + " mode " + std::to_string(m->mode) + " style " +
                std::to_string(m->style) + " source " + std::to_string(m->source) + " value " +
                std::to_string(m->value);
        break;
    }
    case UI_MSG_CHAR_DAMAGED: {
        const auto *m = (const AvCharDamagedMsg *)msg;
        line += "damaged " + std::to_string(m->points) + " skill " + std::to_string(m->skill);
        break;
    }
    case UI_MSG_CHAR_DAMAGED_UNSEEN:
        line += "damaged unseen";
        break;
    case UI_MSG_AGENT_CAMERA_EFFECT: {
        const auto *m = (const AvCharCameraMsg *)msg;
        char text[64];
        snprintf(text, sizeof(text), "camera agent %u %.2f %.2f", m->agentId, (double)m->strength,
                 (double)m->seconds);
        line += text;
        break;
    }
    case UI_MSG_FOCUS_CHAR_DIED:
        line += "focus died";
        break;
    case UI_MSG_FOCUS_CHAR_RESURRECTED:
        line += "focus resurrected";
        break;
    case UI_MSG_AGENT_VIEW_CREATED:
        line += "view created " + std::to_string((u32)(uintptr_t)msg);
        break;
    default:
        return 0;
    }
    s_lines->push_back(line);
    return 0;
}

class PeerFight : public av_test::AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        s_lines = &m_lines;
        StoreCharacter(MwCharacterAnimationSequences());
        StoreMonster(MwCharacterAnimationSequences());
        MissionStateSetMap(7, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        WithWorld();
        AvSetCamera({100, 300, -300}, {100, 500, 0});
        AgentMsgRegister();
        CharProtoRegister();
        MissionCliRegister();
        PeerGameRegister();
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        AgentSetCommandSink(m_client);
        m_link.log = [this](const std::string &line) {
            // The clock steps and the client's timing reports say nothing of
            // the fight.
            if (line.compare(0, 12, "game S>C 31 ") != 0 && line != "game C>S 12" && line != "game C>S 13")
                m_lines.push_back(std::to_string(s_now) + " " + line);
        };
        m_listener = FrameCreate(0, 0, 1, ListenFight, nullptr, nullptr);
        for (u32 id : HEARD)
            FrameSubscribe(m_listener, id);
    }
    void TearDown() override {
        FrameDestroy(m_listener);
        AgentSetCommandSink(nullptr);
        MsgConnDestroy(m_client, false, 0);
        MsgConnDestroy(m_server, false, 0);
        MsgChannelUnregister(0, nullptr);
        s_lines = nullptr;
        AvModelFixture::TearDown();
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

    // Plays the world for `ms` in frames of FRAME_MS: the peer catches up
    // with the clock, the client takes its bytes, the agents and the views
    // move by the frame, and the client's reports reach the peer.
    void Run(const PeerWorldScenario &scenario, u32 ms) {
        PeerWorld world(scenario, m_server, m_link.log);
        m_link.onMessage = [&world](u32 id) { world.OnClientMessage(id); };
        for (s_now = 0; s_now <= ms; s_now += FRAME_MS) {
            world.Advance(s_now);
            MsgConnFlush(m_server);
            if (!m_toClient.empty()) {
                u8 context[8] = {};
                ASSERT_EQ(MsgConnReceive(m_client, m_toClient.data(), (u32)m_toClient.size(), context), 1u);
                m_toClient.clear();
            }
            if (s_now) {
                AgentAdvanceTime((i32)FRAME_MS);
                AvUpdate(FRAME_MS / 1000.0f);
                CArray<HGrModel> models;
                for (u32 agent : {HERO, MONSTER, SHOOTER}) {
                    if (CCharView *view = View(agent))
                        view->AnimateAndCollect(false, FRAME_MS / 1000.0f, &models);
                }
            }
            MsgConnFlush(m_client);
            if (!m_toPeer.empty()) {
                ASSERT_EQ(MsgConnReceive(m_server, m_toPeer.data(), (u32)m_toPeer.size(), &m_link), 1u);
                m_toPeer.clear();
            }
        }
        m_link.onMessage = nullptr;
    }

    std::string Dump() const {
        std::string all;
        for (const std::string &line : m_lines)
            all += line + "\n";
        return all;
    }

    int Count(const std::string &part) const {
        int n = 0;
        for (const std::string &line : m_lines)
            n += line.find(part) != std::string::npos;
        return n;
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
    FrameId m_listener = 0;
    std::vector<std::string> m_lines;
};

// The player's manual target is the monster from the start. The monster
// strikes four times, a quarter of the character's health each:
// each blow's number shows at its impact, the fourth kills; the status goes
// out once dead and once alive again, the focus character's death and
// resurrection with it, and the character is whole again. Then a second
// monster's bolt hits it when it lands.
TEST_F(PeerFight, AMonsterKillsTheCharacterWhichIsRaisedAgain) {
    const PeerWorldScenario scenario = Scenario({
        "world-clock 100",
        "world-player 4 Ada 0",
        "world-agent 1 4 60 500 200",
        "world-control 1",
        "world-monster 2 1 Wolf 302001 160 500 200",
        "world-value 42 1 0 480",
        "world-value 42 2 0 300",
        "world-target 2",
        "world-attack-speed 2 1.5 1",
        "world-equip 1 0 0 604 0 0 0 0 0 0",
        "world-wait 500",
        "world-value 4 2 1 0",
        "world-value 1 2 0 0",
        "world-float 16 1 2 -0.25",
        "world-wait 1500",
        "world-value 4 2 1 0",
        "world-value 1 2 0 0",
        "world-float 16 1 2 -0.25",
        "world-wait 1500",
        "world-value 4 2 1 0",
        "world-value 1 2 0 0",
        "world-float 17 1 2 -0.25",
        "world-wait 1500",
        "world-value 4 2 1 0",
        "world-value 1 2 0 0",
        "world-float 16 1 2 -0.25",
        "world-status 1 16",
        "world-wait 3000",
        "world-status 1 0",
        "world-float 34 1 0 1",
        // A second monster shoots at the character from afar: the bolt's
        // damage shows when it lands.
        "world-monster 3 2 Imp 302001 100 700 200",
        "world-attack-speed 3 2 1",
        "world-wait 1000",
        "world-value 4 3 1 0",
        "game-send 165 3 60 500 0 0.8 0 7 0",
        "game-send 168 3 7 0",
        "world-float 16 1 3 -0.125",
    });
    Run(scenario, 12000);
    EXPECT_EQ(CharCliAgentGetEquipped(HERO, 2), 604u);
    EXPECT_EQ(Count("number agent 1"), 5);
    EXPECT_EQ(Count("number agent 1 mode 0 style 0 source 3 value -60"), 1);
    EXPECT_EQ(Count("focus died"), 1);
    EXPECT_EQ(Count("focus resurrected"), 1);
    EXPECT_EQ(Count("status agent 1 0x10"), 1);
    ASSERT_NE(View(HERO), nullptr);
    EXPECT_EQ(View(HERO)->m_dataVisible.status, 0u);
    AvCharStatRecord health = {};
    AvGetCharStat(HERO, &health);
    EXPECT_EQ(health.fraction, 0.875f);
    EXPECT_EQ(Count("game S>C 173 2 1"), 1);
    EXPECT_EQ(AvSelectGetManualTarget(), MONSTER);
    // No message of the fight was refused. (The client's own reports have
    // no game connection to go out on here, and the test's archive holds no
    // strings for the names.)
    for (const std::string &line : Logged()) {
        const bool character = line.compare(0, 4, "Char") == 0 || line.compare(0, 2, "Av") == 0 ||
                                line.compare(0, 9, "CCharBase") == 0;
        if (character && line.compare(0, 14, "CharProtoSend ") != 0)
            ADD_FAILURE() << line;
    }
    MatchGolden("world_fight.txt");
}

} // namespace
// The peer dresses, places and clears a mannequin: the character client
// takes the three messages as the game server sends them.
TEST_F(PeerFight, TheMannequinMessagesReachTheClient) {
    const PeerWorldScenario scenario = Scenario({
        "world-clock 100",
        "world-player 4 Ada 0",
        "world-agent 1 4 60 500 200",
        "world-control 1",
        "world-mannequin 3 place 300 400 0 0 1",
        "world-mannequin 3 dress 0x12345 604 1 0 605 0x203 43",
        "world-wait 500",
        "world-mannequin 3 clear",
    });
    Run(scenario, 1000);
    // Five slots of items, colours and colour bytes; unused ones 0.
    EXPECT_EQ(Count("0 game S>C 137 3 300 400 0 0 1"), 1) << Dump();
    EXPECT_EQ(Count("0 game S>C 135 3 74565 2 604 605 0 0 0 1 515 0 0 0 0 43 0 0 0"), 1) << Dump();
    EXPECT_EQ(Count("500 game S>C 136 3"), 1) << Dump();
    // The client took each message (a refused one would end the connection
    // and fail the run).
    for (const std::string &line : Logged())
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
}

} // namespace peer_fight_test
