// The test peer's world against the client's agents, both in this process:
// the peer's connection encodes with its own tables, the client's decodes
// with its own, and the two are stepped together on one stepped clock, so
// that a whole session's transcript is a golden file. Also the peer's create
// and move bytes against bytes written by hand from the field tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/agent/agentmsg.h"
#include "engine/text/text.h"
#include "net/msg/msgconn.h"
#include "tools/vxpeer/peer.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/gadget/gadgetcli.h"
#include "vx/gadget/gadgetmsg.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionproto.h"
#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"

namespace peer_world_test {
namespace {

const u8 KEY[20] = {3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9};

// Little-endian message bytes, written field by field.
struct Wire {
    std::vector<u8> bytes;
    Wire &U8(u32 v) { return Put(v, 1); }
    Wire &U16(u32 v) { return Put(v, 2); }
    Wire &U32(u32 v) { return Put(v, 4); }
    Wire &F32(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        return Put(v, 4);
    }
    Wire &Put(u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i)
            bytes.push_back((u8)(v >> (8 * i)));
        return *this;
    }
};

std::vector<std::string> *s_transcript;

const char *NoteName(u32 code) {
    switch (code) {
    case NOTIFY_CREATE:
        return "create";
    case NOTIFY_DESTROY:
        return "destroy";
    case NOTIFY_MOVE_STOPPED:
        return "move stopped";
    case NOTIFY_MOVE_DONE:
        return "move done";
    default:
        return nullptr;
    }
}

// Definition 1 until the character client gives it its own: every agent's
// owner writes the notifications a character acts on into the transcript.
void NotifyCharacter(const AgentNotification *n) {
    if (const char *name = NoteName(n->code))
        s_transcript->push_back("client " + std::string(name) + " " + std::to_string(n->targetAgent));
}
void CharacterFactory(u32, u32, u32, AgentNotifyFunc *func, void **, float *, u32 *) {
    *func = NotifyCharacter;
}

void CaptureLog(int severity, const char16_t *text) {
    if (severity == 2)
        s_transcript->push_back("client log " +
                                std::string(text, text + std::char_traits<char16_t>::length(text)));
}

class PeerWorldSession : public testing::Test {
protected:
    void SetUp() override {
        s_transcript = &m_transcript;
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // The connections' counters and the log read a fixed clock.
        TimeSetRealTime(TimeFromSeconds(1000), 1000);
        AgentRegisterDef(1, CharacterFactory);
        AgentSetWorldBounds({0, 0, 4096, 4096});
        AgentMsgRegister();
        CharProtoRegister();
        MissionCliRegister();
        GadgetMsgRegister();
        PeerGameRegister();
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        AgentSetCommandSink(m_client);
        m_link.log = [this](const std::string &line) { m_transcript.push_back(line); };
        LogHandlerAdd(CaptureLog);
    }
    void TearDown() override {
        LogHandlerRemove(CaptureLog);
        AgentSetCommandSink(nullptr);
        AgentClearAll(1);
        MsgConnDestroy(m_client, false, 0);
        MsgConnDestroy(m_server, false, 0);
        MsgChannelUnregister(0, nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        s_transcript = nullptr;
    }

    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<std::vector<u8> *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }

    // Plays the scenario for `ms` of the stepped clock in frames of `frameMs`:
    // each frame the peer's world catches up with the clock, its bytes reach
    // the client (unless the network holds them, from `holdFrom` to
    // `holdTo`), the client's shown world moves by the frame and its reports
    // reach the peer. Every 500 ms the transcript gets where the client
    // shows each agent and where the server's copy is.
    void Run(const PeerScenario &scenario, u32 ms, u32 frameMs, u32 holdFrom = 0, u32 holdTo = 0) {
        PeerWorld world(scenario.world, m_server, m_link.log);
        m_link.onMessage = [&world](u32 id) { world.OnClientMessage(id); };
        for (u32 now = 0; now <= ms; now += frameMs) {
            world.Advance(now);
            MsgConnFlush(m_server);
            if (!(now >= holdFrom && now < holdTo) && !m_toClient.empty()) {
                u8 context[8] = {};
                ASSERT_EQ(MsgConnReceive(m_client, m_toClient.data(), (u32)m_toClient.size(), context), 1u);
                m_toClient.clear();
            }
            if (now)
                AgentAdvanceTime((i32)frameMs);
            MsgConnFlush(m_client);
            if (!m_toPeer.empty()) {
                ASSERT_EQ(MsgConnReceive(m_server, m_toPeer.data(), (u32)m_toPeer.size(), &m_link), 1u);
                m_toPeer.clear();
            }
            if (now % 500 == 0)
                Positions(now);
        }
        m_link.onMessage = nullptr;
    }

    void Positions(u32 now) {
        for (u32 id = 1; id < 8; ++id) {
            const IAgent::CAgent *sync = IAgent::IAgentFind(WORLD_SYNC, id);
            if (!sync || !AgentIsValid(id))
                continue;
            AgentPoint shown;
            AgentGetPosition(&shown, id);
            const AgentPoint server = sync->PositionAt(sync->Now());
            char line[160];
            snprintf(line, sizeof(line), "client at %u agent %u shown %.1f %.1f server %.1f %.1f", now, id,
                     (double)shown.position.x, (double)shown.position.y, (double)server.position.x,
                     (double)server.position.y);
            m_transcript.push_back(line);
        }
    }

    static PeerScenario Load(const char *text) {
        char path[] = "/tmp/peer_world_XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        FILE *file = fdopen(fd, "w");
        fputs(text, file);
        fclose(file);
        PeerScenario scenario;
        std::string error;
        EXPECT_TRUE(PeerScenarioLoad(path, &scenario, &error)) << error;
        remove(path);
        return scenario;
    }

    // The transcript against the golden file; with VX_GOLDEN_WRITE set it
    // writes the file instead (for a reviewed change).
    void MatchGolden(const char *name) {
        std::string actual;
        for (const std::string &line : m_transcript)
            actual += line + "\n";
        const std::string path = std::string(VX_GOLDEN_DIR "/") + name;
        if (getenv("VX_GOLDEN_WRITE")) {
            std::ofstream(path) << actual;
            return;
        }
        std::ifstream golden(path);
        std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
        EXPECT_EQ(actual, expected);
    }

    u32 Count(const std::string &prefix) const {
        u32 seen = 0;
        for (const std::string &line : m_transcript)
            seen += line.compare(0, prefix.size(), prefix) == 0;
        return seen;
    }

    PropContext *m_context = nullptr;
    MsgConn *m_client = nullptr;
    MsgConn *m_server = nullptr;
    std::vector<u8> m_toClient, m_toPeer;
    PeerGameLink m_link;
    std::vector<std::string> m_transcript;
};

TEST_F(PeerWorldSession, ThePeersCreateAndMoveBytesAreTheFieldTablesBytes) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-agent 7 3 100 200 150\n"
                                 "world-route 7 100 200\n");
    PeerWorld world(scenario.world, m_server, m_link.log);
    world.Advance(0);
    MsgConnFlush(m_server);
    std::vector<u8> plain(m_toClient.size());
    MsgCipher cipher;
    MsgCipherInit(&cipher, sizeof(KEY), KEY);
    MsgCipherApply(&cipher, (u32)plain.size(), m_toClient.data(), plain.data());
    MsgCipherDestroy(&cipher);

    // 32, then 33 (97 bytes after the id), then 42 (16 bytes after the id).
    const u32 start = PEER_WORLD_CLOCK_START;
    Wire expected;
    expected.U16(32).U32(start);
    expected.U16(33).U32(7).U32(0x30000003).U8(1).U8(1).F32(100).F32(200).U16(0);
    expected.F32(1).F32(0).U8(1).F32(150).F32(1).F32(20).U32(0).F32(0);
    expected.U32(0).U32(0).U32(start).U32(0).F32(0).F32(0).F32(100).F32(200);
    expected.U16(0).U32(0).F32(100).F32(200).U16(0);
    const std::vector<u8> move = {42, 0, 0x07, 0, 0, 0, 0, 0, 0xC8, 0x42, 0, 0, 0x48, 0x43, 0, 0, 0, 0};
    ASSERT_EQ(expected.bytes.size(), 6u + 2u + 97u);
    expected.bytes.insert(expected.bytes.end(), move.begin(), move.end());
    EXPECT_EQ(plain, expected.bytes);
}

// The map information and the player as the peer writes them, against
// bytes written by hand from the field tables: 426 {player u32, map u16,
// kind u8, district u32, language u8, observer u8, file u32, x y, u16, heading
// u8, value u8, name (u16 length, units), 8 bytes of time} and 415 {player,
// map, kind, district, language, observer} at once, then, after the
// client's ready request and with the next time step, 243 {token} and 89
// {player, agent, appearance, a u8, b, c, name}.
TEST_F(PeerWorldSession, ThePeersMapAndPlayerBytesAreTheFieldTablesBytes) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-map 300001 1 1500 -250\n"
                                 "world-player 4 \"Ab\" 0x01020304\n");
    PeerWorld world(scenario.world, m_server, m_link.log);
    world.Advance(0);
    world.OnClientMessage(MISSION_MSG_READY);
    world.Advance(100);
    MsgConnFlush(m_server);
    std::vector<u8> plain(m_toClient.size());
    MsgCipher cipher;
    MsgCipherInit(&cipher, sizeof(KEY), KEY);
    MsgCipherApply(&cipher, (u32)plain.size(), m_toClient.data(), plain.data());
    MsgCipherDestroy(&cipher);

    Wire expected;
    expected.U16(32).U32(PEER_WORLD_CLOCK_START);
    expected.U16(426).U32(4).U16(1).U8(0).U32(1).U8(0).U8(0).U32(300001).F32(1500).F32(-250).U16(0).U8(0).U8(0);
    expected.U16(2).U16('A').U16('b').U32(0).U32(0);
    ASSERT_EQ(expected.bytes.size(), 6u + 2u + 4 + 2 + 1 + 4 + 1 + 1 + 4 + 8 + 2 + 1 + 1 + 6 + 8);
    expected.U16(415).U32(4).U16(1).U8(0).U32(1).U8(0).U8(0);
    expected.U16(31).U32(100);
    expected.U16(243).U32(PEER_WORLD_TEAM_TOKEN);
    expected.U16(89).U32(4).U32(0).U32(0x01020304).U8(0).U32(0).U32(0).U16(2).U16('A').U16('b');
    auto hex = [](const std::vector<u8> &b) {
        std::string t;
        char x[4];
        for (u8 v : b) {
            snprintf(x, sizeof(x), "%02x", v);
            t += x;
        }
        return t;
    };
    EXPECT_EQ(hex(plain), hex(expected.bytes));
}

// The character client's messages as the client's table encodes them
// reach the peer's transcript decoded by the peer's own table, field by
// field: a move in a direction, a turn, the preference blob and a vote.
TEST_F(PeerWorldSession, TheClientsCharacterMessagesAreLoggedWithTheirFields) {
    struct {
        u32 id;
        float x, y;
        u32 plane;
        float vx, vy;
        u32 facing;
    } move = {68, 100.5f, -20, 0, 1, 0, 3};
    MsgConnSend(m_client, sizeof(move), &move);
    struct {
        u32 id;
        float angle, rate;
    } turn = {71, 1.5f, 0.25f};
    MsgConnSend(m_client, sizeof(turn), &turn);
    struct {
        u32 id;
        u32 count;
        u8 data[256];
    } blob = {76, 3, {0xAB, 0x01, 0xFF}};
    MsgConnSend(m_client, sizeof(blob), &blob);
    struct {
        u32 id;
        char16_t text[32];
        u32 vote;
    } vote = {200, u"Yes \"now\"", 5};
    MsgConnSend(m_client, sizeof(vote), &vote);
    MsgConnFlush(m_client);
    ASSERT_EQ(MsgConnReceive(m_server, m_toPeer.data(), (u32)m_toPeer.size(), &m_link), 1u);
    const std::vector<std::string> expected = {
        "game C>S 68 point=100.5,-20 plane=0 vector=1,0 facing=3",
        "game C>S 71 angle=1.5 rate=0.25",
        "game C>S 76 data=[ab01ff]",
        "game C>S 200 text=\"Yes \\\"now\\\"\" vote=5",
    };
    EXPECT_EQ(m_transcript, expected);
}

// The client's ready requests as its table encodes them are the bytes
// written by hand (153 {u8 text language, u8 second language}, 144 without
// fields), and the peer's own table reads them back.
TEST_F(PeerWorldSession, TheReadyRequestsBytesAreTheFieldTablesBytes) {
    const u32 ready[3] = {MISSION_MSG_READY, 3, 5};
    MsgConnSend(m_client, sizeof(ready), ready);
    const u32 pvp = MISSION_MSG_READY_PVP;
    MsgConnSend(m_client, sizeof(pvp), &pvp);
    MsgConnFlush(m_client);
    std::vector<u8> plain(m_toPeer.size());
    MsgCipher cipher;
    MsgCipherInit(&cipher, sizeof(KEY), KEY);
    MsgCipherApply(&cipher, (u32)plain.size(), m_toPeer.data(), plain.data());
    MsgCipherDestroy(&cipher);
    const std::vector<u8> expected = {153, 0, 3, 5, 144, 0};
    EXPECT_EQ(plain, expected);
    ASSERT_EQ(MsgConnReceive(m_server, m_toPeer.data(), (u32)m_toPeer.size(), &m_link), 1u);
    const std::vector<std::string> lines = {"game C>S 153 language=3 second=5", "game C>S 144"};
    EXPECT_EQ(m_transcript, lines);
}

// The lines after the map information wait for the ready request however
// long it takes, then play from the next step of the clock; a world without
// a map plays at once (the sessions below).
TEST_F(PeerWorldSession, TheWorldAfterTheMapWaitsForTheClientsReadyRequest) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-map 300001 1 10 20\n"
                                 "world-player 4 Ab 0\n"
                                 "world-wait 200\n"
                                 "world-control 1\n");
    PeerWorld world(scenario.world, m_server, m_link.log);
    world.Advance(0);
    world.Advance(1000);
    EXPECT_EQ(Count("game S>C 426 "), 1u);
    EXPECT_EQ(Count("game S>C 31 "), 10u);
    EXPECT_EQ(Count("game S>C 89 "), 0u);
    world.OnClientMessage(MISSION_MSG_READY);
    world.Advance(1099);
    EXPECT_EQ(Count("game S>C 89 "), 0u);
    world.Advance(1100);
    EXPECT_EQ(Count("game S>C 243 "), 1u);
    EXPECT_EQ(Count("game S>C 89 "), 1u);
    EXPECT_EQ(Count("game S>C 35 "), 0u);
    world.Advance(1300);
    EXPECT_EQ(Count("game S>C 35 "), 1u);
    EXPECT_EQ(m_transcript.back(), "game S>C 35 1 3");
}

TEST_F(PeerWorldSession, AWholeSessionMatchesItsTranscript) {
    // Two characters: one walks a square, one walks a line and is stopped,
    // teleported and removed. The network holds the server's steps for 1.5
    // s, so that the client reports itself ahead, and once they arrive,
    // back.
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-agent 1 5 1000 1000 200\n"
                                 "world-agent 2 6 2000 1000 100\n"
                                 "world-route 1 1400 1000 1400 1400 1000 1400 1000 1000\n"
                                 "world-route 2 2000 1500\n"
                                 "world-wait 2000\n"
                                 "world-stop 2\n"
                                 "world-wait 1000\n"
                                 "world-teleport 2 2500 2500\n"
                                 "world-wait 1000\n"
                                 "world-remove 2\n");
    Run(scenario, 9000, 20, 5000, 6500);
    EXPECT_EQ(Count("game C>S 12"), 1u);
    EXPECT_EQ(Count("game C>S 13"), 1u);
    EXPECT_EQ(Count("client log"), 0u);
    MatchGolden("world_session.txt");
}

// The peer writes a monster's name as coded text, which the client keeps;
// a plain name sent as it stands is logged and the class keeps none.
TEST_F(PeerWorldSession, MonsterNamesGoAsCodedText) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-monster 0 3 Wolf 0 0 0 0 77\n"
                                 "game-send 86 4 0 0 0 0 0 0 0 Bear\n");
    Run(scenario, 100, 20);
    const std::u16string wolf = PeerWorldCodedLiteral(u"Wolf");
    EXPECT_EQ(Count("game S>C 86 3 0 0 0 0 0 0 1 \"" + PeerWorldShowText(wolf.c_str()) + "\""), 1u);
    const CharCliContext *context = CharCliGetContext();
    ASSERT_EQ(context->monsterClassArray.Count(), 5u);
    ASSERT_NE(context->monsterClassArray[3].name, nullptr);
    EXPECT_EQ(std::u16string(context->monsterClassArray[3].name), wolf);
    EXPECT_TRUE(TextValidateCoded(context->monsterClassArray[3].name));
    EXPECT_EQ(context->monsterClassArray[4].name, nullptr);
    EXPECT_EQ(Count("client log"), 1u);
    EXPECT_EQ(Count("client log CharCliOnMonsterClass (class 4): Name is not coded text"), 1u);
}

// A gadget line announces the gadget's type, then creates the gadget agent
// of that type: the client's gadget client holds both, the name as the
// coded text the peer writes (its name tag decodes it). A plain name sent
// as it stands for a type is logged and not kept.
TEST_F(PeerWorldSession, AGadgetComesWithItsType) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-gadget 7 5 302100 40 50 \"Lever\"\n"
                                 "game-send 266 6 302101 2 100 Gate\n"
                                 "world-gadget 8 6 302101 60 50 \"Gate\"\n");
    Run(scenario, 100, 20);
    const std::u16string lever = PeerWorldCodedLiteral(u"Lever");
    EXPECT_EQ(Count("game S>C 266 5 302100 2 100 \"" + PeerWorldShowText(lever.c_str()) + "\""), 1u);
    ASSERT_NE(GadgetCliGetContext(), nullptr);
    ASSERT_EQ(GadgetCliGetContext()->types.Count(), 7u);
    EXPECT_EQ(GadgetCliGetType(5)->modelFileId, 302100u);
    const GadgetType *row = GadgetCliGetData(7);
    ASSERT_NE(row, nullptr) << "agent 7 is a gadget of definition 2";
    EXPECT_EQ(row, GadgetCliGetType(5));
    ASSERT_NE(GadgetCliGetName(7), nullptr);
    EXPECT_EQ(std::u16string(GadgetCliGetName(7)), lever);
    EXPECT_TRUE(TextValidateCoded(GadgetCliGetName(7)));
    // The gadget of type 6 keeps the name its world line gave, not the plain ones.
    ASSERT_NE(GadgetCliGetName(8), nullptr);
    EXPECT_EQ(std::u16string(GadgetCliGetName(8)), PeerWorldCodedLiteral(u"Gate"));
    EXPECT_EQ(Count("client log GadgetCliOnType (type 6): Name is not coded text"), 1u);
}

// Named senders' lines on the guild, party, trade, alliance and team
// channels go as the text's pieces (93, coded text) and 96 {channel, name,
// no guild tag}; the client takes each without a logged complaint, a
// template link "[Name;CODE]" in a guild line included (its brackets
// escaped in the coded text).
TEST_F(PeerWorldSession, NamedChatLinesOnEachChannel) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "chat 9 \"Ann Vale\" \"For the Oak Ward!\"\n"
                                 "chat 0 \"Ann Vale\" \"Party up at the lake.\"\n"
                                 "chat 12 \"Tam Reed\" \"Selling bones, 2 gold each\"\n"
                                 "chat 1 \"Ann Vale\" \"Allies, to the gate\"\n"
                                 "chat 11 \"Ann Vale\" \"Team, hold here\"\n"
                                 "chat 9 \"Ann Vale\" \"Try my build [Fire Kit;OQAAAAAAAAAAAAAA]\"\n");
    Run(scenario, 300, 20);
    EXPECT_EQ(Count("game S>C 93 "), 6u);
    for (const char *channel : {"9", "0", "12", "1", "11"})
        EXPECT_GE(Count(std::string("game S>C 96 ") + channel + " \""), 1u) << channel;
    EXPECT_EQ(Count("game S>C 96 9 \"Ann Vale\" \"\""), 2u);
    const std::u16string link = PeerWorldCodedLiteral(u"Try my build [Fire Kit;OQAAAAAAAAAAAAAA]");
    EXPECT_NE(link.find(u"\\[Fire Kit;OQAAAAAAAAAAAAAA\\]"), std::u16string::npos) << "brackets escaped";
    EXPECT_EQ(Count("game S>C 93 \"" + PeerWorldShowText(link.c_str()) + "\""), 1u);
    EXPECT_EQ(Count("client log"), 0u);
}

TEST_F(PeerWorldSession, DamagedAndOutOfOrderMessagesAreLoggedAndIgnored) {
    // Each bad message is logged once by the client and changes nothing:
    // the agent the peer made still walks its route to the end.
    PeerScenario scenario = Load("world-clock 100\n"
                                 "game-send 42 9 100 100 0 0\n"          // an agent not created
                                 "world-agent 1 5 1000 1000 200\n"
                                 "game-send 33 1 805306373 1 1 1000 1000 0 1 0 1 200 1 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "game-send 42 1 nan 100 0 0\n"          // a target that is not a number
                                 "game-send 42 1 9000 100 0 0\n"         // a target outside the world
                                 "game-send 45 1 -5000 100 0\n"          // a teleport outside the world
                                 "game-send 44 1 2.5 1\n"                // move speed above 1
                                 "game-send 38 1 1 0 16\n"               // facing mode above 15
                                 "game-send 40 1 -1\n"                   // negative speed
                                 "game-send 47 1 1 0\n"                  // rotation rate 0
                                 "game-send 47 1 1 inf\n"                // rotation rate infinite
                                 "game-send 31 -100\n"                   // negative time step
                                 "game-send 34 4\n"                      // removal of an unknown agent
                                 "game-send 33 70000 805306373 1 1 1000 1000 0 1 0 1 200 1 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "game-send 33 3 805306373 9 1 1000 1000 0 1 0 1 200 1 20 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                 "world-route 1 1200 1000\n");
    Run(scenario, 2000, 20);
    const char *faults[] = {"agent 9", "agent 1", "agent 1, nan", "agent 1, 9000", "agent 1, -5000",
                            "speed 2.5",   "mode 16", "speed -1",    "rate 0",         "rate inf",
                            "elapsed -100", "agent 4", "agent 70000", "definition 9"};
    std::string logged;
    for (const std::string &line : m_transcript) {
        if (line.compare(0, 10, "client log") == 0)
            logged += line + "\n";
    }
    EXPECT_EQ(Count("client log"), sizeof(faults) / sizeof(faults[0])) << logged;
    for (const char *fault : faults)
        EXPECT_NE(logged.find(fault), std::string::npos) << fault << "\n" << logged;
    EXPECT_EQ(Count("client move done 1"), 1u);
    AgentPoint shown;
    AgentGetPosition(&shown, 1);
    EXPECT_EQ(shown.position.x, 1200.0f);
    EXPECT_EQ(shown.position.y, 1000.0f);
    MatchGolden("world_faults.txt");
}

TEST(PeerWorldScenario, BadWorldLinesAreRefused) {
    const char *lines[] = {
        "world-clock 0",          "world-agent 0 1 10 10 100", "world-agent 1 1 10 10 0",
        "world-route 1",          "world-route 1 10",          "world-route 1 10 x",
        "game-send 99 1",         "game-send 42 1 10 10 0",    "game-send 42 1 10 10 0 0 0",
        "game-send 42 1 ten 10 0 0", "world-teleport 1 10",    "world-wait",
        "world-map 300001 1 10",  "world-player 0 Ab 0",       "world-player 1 \"\" 0",
        "world-player 1 Ab",      "world-player 1 Ab 12z",     "world-control 0",           "world-chat 1 0",
        "world-monster 0 3 Eightchr 0 0 0 0", "world-monster 0 3 Wolfs 0 0 0 0", "world-monster 0 3 M 0 0 0 0 1 2 3 4 5 6 7 8 9",
        "world-monster 5 3 M 0 0 0 0", "world-monster 5 3 M 0 0 0", "world-value 1 2 0", "world-value 1 2 0 -4",
        "world-float 1 2 0 x", "world-equip 1 1 2 3 4 5 6 7 8", "world-equip 1 1 2 3 4 5 6 7 8 9 10",
        "world-status 1", "world-status 1 16 whole", "world-attack-speed 1 1.5", "world-attack-speed 1 1.5 1 2",
        "world-target",           "world-target 2 1",          "world-target -2",
        "world-notice 93 x",      "world-notice 52",           "game-send 89 1 0 0 0 0 0",
        "game-send 87 3 9 1 2 3 4 5 6 7 8 9",                  "world-notice 50 \"a b\" extra",
        "world-mannequin 256 clear", "world-mannequin 1",      "world-mannequin 1 wave",
        "world-mannequin 1 dress",   "world-mannequin 1 dress 5 1 2", "world-mannequin 1 dress 5 1 70000 0",
        "world-mannequin 1 dress 5 1 0 256", "world-mannequin 1 dress 5 1 0 0 2 0 0 3 0 0 4 0 0 5 0 0 6 0 0",
        "world-mannequin 1 place 1 2 3 4", "world-mannequin 1 place 1 2 3 4 5 6", "world-mannequin 1 clear x",
        "world-gadget 0 5 0 1 1 Lever", "world-gadget 3 4096 0 1 1 Lever", "world-gadget 3 5 0 1 1",
        "world-gadget 3 5 0 1 Lever",
        "chat 9",                 "chat x Ann hi",             "chat 9 \"\" hi",          "chat 9 Ann",
        "chat 9 Ann hi extra",    "chat 256 Ann hi",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        std::istringstream words(line);
        std::string key;
        words >> key;
        PeerWorldScenario world;
        EXPECT_EQ(PeerWorldSetting(key, words, &world), -1);
    }
    // A world without its clock would never play.
    char path[] = "/tmp/peer_world_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "world-agent 1 1 10 10 100\n";
    ASSERT_EQ(write(fd, text, sizeof(text) - 1), (ssize_t)(sizeof(text) - 1));
    close(fd);
    PeerScenario scenario;
    std::string error;
    EXPECT_FALSE(PeerScenarioLoad(path, &scenario, &error));
    EXPECT_NE(error.find("world-clock"), std::string::npos) << error;
    remove(path);

    std::istringstream other("7");
    PeerWorldScenario world;
    EXPECT_EQ(PeerWorldSetting("game-ping", other, &world), 0);
}

} // namespace
} // namespace peer_world_test
