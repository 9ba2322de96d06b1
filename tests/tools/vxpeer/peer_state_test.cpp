// The test peer plays the character client's state messages against the
// whole character client in this process, on one stepped clock: the
// explored map in pieces and the cells the player walks, challenges from
// insertion to removal, markers, mission and extra bits, the map point,
// stats batched and published, faction maxima, visibility flags, titles,
// tiers and single values, a few messages the client cannot use, and then
// the player's challenge requests. What the peer sends and receives, what
// the interface is told and what the client logs make one list, a golden
// file.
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
#include "tests/support/explored_map.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chclistats.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcgame.h"

namespace peer_state_test {
namespace {

// Both connections are created with this one key. The two ends must share it to read each other's
// bytes.
const u8 KEY[20] = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};
// Run advances the clock by this step, so the times in the transcript are multiples of 20.
// Changing it moves those stamps and the golden file with them.
constexpr u32 FRAME_MS = 20;

// The frame and log handlers are plain functions without access to the fixture, so they reach its
// m_lines through this pointer. It is set only between SetUp and TearDown.
std::vector<std::string> *s_lines;
// The clock of the current frame, used to stamp the lines of the peer and the interface. Run
// leaves it one step past its end: after 800 ms it stands at 820, which is the stamp on whatever
// is delivered afterwards.
u32 s_now;

// The # flag writes the 0x prefix except for zero, so empty flags read "0" in the transcript.
std::string Hex(u32 value) {
    char text[16];
    snprintf(text, sizeof(text), "%#x", value);
    return text;
}

// %g keeps six significant digits and drops trailing zeros: 40.5 stays "40.5" and 30.0 becomes
// "30".
std::string Number(float value) {
    char text[32];
    snprintf(text, sizeof(text), "%g", (double)value);
    return text;
}

std::string Challenge(const CharUiChallenge *c) {
    return "challenge " + std::to_string(c->challengeId) + " at " + Number(c->position.x) + " " +
           Number(c->position.y) + " plane " + std::to_string(c->position.plane) + " map " +
           std::to_string(c->mapId) + " flags " + Hex(c->flags);
}

// The UI messages of the session, with their payloads as the interface
// reads them.
int ListenState(const FrameMsgHdr &hdr, void *msg, void *) {
    // Lower ids reach this frame without a subscription from HEARD and are dropped before anything
    // is formatted.
    if (hdr.msgId < 0x10000000)
        return 0;
    std::string line = "ui " + std::to_string(s_now) + " " + Hex(hdr.msgId) + " ";
    // Marker, title and stat messages carry their number in the pointer argument itself, so it
    // must not be dereferenced for them. The cases that cast msg to a struct ignore this word.
    const u32 word = (u32)(uintptr_t)msg;
    switch (hdr.msgId) {
    case UI_MSG_MAP_EXPLORED:
        line += "map explored";
        break;
    case UI_MSG_MAP_MARKER:
        line += "marker " + std::to_string(word);
        break;
    case UI_MSG_MAP_POINT: {
        const auto *p = (const CharMapPosition *)msg;
        line += "map point " + Number(p->x) + " " + Number(p->y) + " plane " + std::to_string(p->plane);
        break;
    }
    case UI_MSG_MISSION_EXTRA_BIT: {
        const auto *p = (const CharUiMissionExtra *)msg;
        line += "mission extra " + std::to_string(p->missionId) + " " + std::to_string(p->value);
        break;
    }
    case UI_MSG_MISSION_BITS:
        line += "mission bits";
        break;
    case UI_MSG_CHALLENGE:
    case UI_MSG_CHALLENGE_DESC:
    case UI_MSG_CHALLENGE_ACTIVE_MOVED:
    case UI_MSG_CHALLENGE_ACTIVATED:
    case UI_MSG_CHALLENGE_POSITIONED:
        line += Challenge((const CharUiChallenge *)msg);
        break;
    case UI_MSG_CHALLENGE_CLEARED:
        line += "challenge cleared";
        break;
    case UI_MSG_CHALLENGE_REMOVED:
        line += "challenge removed " + std::to_string(((const CharUiChallengeId *)msg)->challengeId);
        break;
    case UI_MSG_EXTRA_BIT: {
        const auto *p = (const CharUiExtraBit *)msg;
        // Only the first entry is written, next to the count, so a change in later entries would
        // not show in the transcript.
        line += "extra bit " + std::to_string(p->count) + " {" + std::to_string(p->entries[0].kind) + " " +
                std::to_string(p->entries[0].a) + " " + std::to_string(p->entries[0].b) + "}";
        break;
    }
    case UI_MSG_VALUE112:
        line += "value112 " + std::to_string(((const CharUiValue *)msg)->value);
        break;
    case UI_MSG_PLAYER_VALUE: {
        const auto *p = (const CharUiPlayerValue *)msg;
        line += "player " + std::to_string(p->playerId) + " value " + std::to_string(p->value);
        break;
    }
    case UI_MSG_TITLE:
        // The message names only the title; the value is read back from the client. The line
        // therefore records what a listener would find at the moment it is told. UI_MSG_STAT works
        // the same way.
        line += "title " + std::to_string(word) + " value " + std::to_string(CharCliGetTitleValue(word));
        break;
    case UI_MSG_STAT:
        line += "stat " + std::to_string(word) + " " + std::to_string(CharCliGetStat(word));
        break;
    case UI_MSG_STAT_VISIBILITY: {
        const auto *p = (const CharUiStatVisibility *)msg;
        line += "visibility mask " + Hex(p->mask) + " flags " + Hex(p->flags);
        break;
    }
    case UI_MSG_VALUE253: {
        const auto *p = (const CharUiValue253 *)msg;
        line += "value253 " + std::to_string(p->a) + " " + std::to_string(p->b);
        break;
    }
    default:
        // The four maxima have consecutive ids and are written as an offset from the first:
        // UI_MSG_FACTION_MAX_A + 2 gives "faction max 2".
        if (hdr.msgId >= UI_MSG_FACTION_MAX_A && hdr.msgId <= UI_MSG_FACTION_MAX_A + 3) {
            line += "faction max " + std::to_string(hdr.msgId - UI_MSG_FACTION_MAX_A);
            break;
        }
        // Returning here skips the push below, so an id without a case leaves no trace in the
        // list.
        return 0;
    }
    s_lines->push_back(line);
    return 0;
}

// Keeps only severity 2, which the test later counts. Each UTF-16 unit is narrowed to one char,
// which preserves ASCII text only. These lines carry no time, unlike those of the peer and the
// interface.
void CaptureLog(int severity, const char16_t *text) {
    if (severity == 2 && s_lines)
        s_lines->push_back("client log " + std::string(text, text + std::char_traits<char16_t>::length(text)));
}

// A message needs both an entry here and a case in ListenState; with the entry alone, the default
// branch drops it silently.
constexpr u32 HEARD[] = {
    UI_MSG_MAP_EXPLORED,     UI_MSG_MAP_MARKER,      UI_MSG_MAP_POINT,         UI_MSG_MISSION_EXTRA_BIT,
    UI_MSG_MISSION_BITS,     UI_MSG_CHALLENGE,       UI_MSG_CHALLENGE_DESC,    UI_MSG_CHALLENGE_CLEARED,
    UI_MSG_CHALLENGE_ACTIVE_MOVED, UI_MSG_CHALLENGE_REMOVED, UI_MSG_CHALLENGE_ACTIVATED,
    UI_MSG_CHALLENGE_POSITIONED, UI_MSG_EXTRA_BIT,   UI_MSG_VALUE112,          UI_MSG_PLAYER_VALUE,
    UI_MSG_TITLE,            UI_MSG_STAT,            UI_MSG_FACTION_MAX_A,     UI_MSG_FACTION_MAX_A + 1,
    UI_MSG_FACTION_MAX_A + 2, UI_MSG_FACTION_MAX_A + 3, UI_MSG_STAT_VISIBILITY, UI_MSG_VALUE253,
};

// Holds both ends of the session in one process. Each connection writes into a byte vector that is
// later fed to the other, so nothing crosses until Run or Deliver carries it, and the order of the
// lines is repeatable.
class PeerState : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        s_lines = &m_lines;
        AgentMsgRegister();
        CharProtoRegister();
        MissionCliRegister();
        PeerGameRegister();
        // The sinks are crossed: what the client sends collects in m_toPeer, and what the peer
        // sends in m_toClient. The owner key on the second connection selects the peer's own
        // message table.
        m_client = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_toPeer);
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_client, nullptr);
        ASSERT_NE(m_server, nullptr);
        GcGameTestAdopt(m_client);
        // The prefix compared is 12 characters long including its last space, so an id that merely
        // begins with 31 is still recorded.
        m_link.log = [this](const std::string &line) {
            // The clock steps say nothing of the state.
            if (line.compare(0, 12, "game S>C 31 ") != 0)
                m_lines.push_back(std::to_string(s_now) + " " + line);
        };
        m_ui = FrameCreate(0, 0, 1, ListenState, nullptr, nullptr);
        for (u32 id : HEARD)
            FrameSubscribe(m_ui, id);
        LogHandlerAdd(CaptureLog);
    }
    // The log handler and the frame go before s_lines is cleared, because ListenState uses the
    // pointer without a check. The client connection is likewise withdrawn from the game client
    // before it is destroyed.
    void TearDown() override {
        LogHandlerRemove(CaptureLog);
        FrameDestroy(m_ui);
        GcGameTestAdopt(nullptr);
        MsgConnDestroy(m_client, false, 0);
        MsgConnDestroy(m_server, false, 0);
        MsgChannelUnregister(0, nullptr);
        s_lines = nullptr;
        CharFrameFixture::TearDown();
    }

    // Appends, since several sends may arrive before the bytes are carried across.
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
            // A result of 1 means the line was accepted. The check is EXPECT because gtest's fatal
            // assertions cannot be used in a function that returns a value.
            EXPECT_EQ(PeerWorldSetting(key, words, &world), 1) << text;
        }
        return world;
    }

    // The client's bytes reach the peer.
    void Deliver() {
        MsgConnFlush(m_client);
        if (!m_toPeer.empty()) {
            // The buffer is passed in place and cleared afterwards, so nothing may append to
            // m_toPeer during the receive. Passing m_link is what routes the decoded messages to
            // its log and onMessage.
            ASSERT_EQ(MsgConnReceive(m_server, m_toPeer.data(), (u32)m_toPeer.size(), &m_link), 1u);
            m_toPeer.clear();
        }
    }

    // Plays the world for `ms` in frames of FRAME_MS.
    void Run(const PeerWorldScenario &scenario, u32 ms) {
        PeerWorld world(scenario, m_server, m_link.log);
        // The callback refers to the local world, so it is reset below before the world goes out
        // of scope.
        m_link.onMessage = [&world](u32 id) { world.OnClientMessage(id); };
        // The end is included: 800 ms makes 41 frames, from 0 to 800. Within a frame the peer
        // speaks first, the client handles it, and the client's answers return under the same
        // stamp.
        for (s_now = 0; s_now <= ms; s_now += FRAME_MS) {
            world.Advance(s_now);
            MsgConnFlush(m_server);
            if (!m_toClient.empty()) {
                u8 context[8] = {};
                ASSERT_EQ(MsgConnReceive(m_client, m_toClient.data(), (u32)m_toClient.size(), context), 1u);
                m_toClient.clear();
            }
            Deliver();
        }
        m_link.onMessage = nullptr;
    }

    // The list against the golden file; with VX_GOLDEN_WRITE set it writes
    // the file instead (for a reviewed change).
    void MatchGolden(const char *name) {
        std::string actual;
        for (const std::string &line : m_lines)
            actual += line + "\n";
        const std::string path = std::string(VX_GOLDEN_DIR "/") + name;
        // Any set value counts, even an empty one, and nothing is compared in that run.
        if (getenv("VX_GOLDEN_WRITE")) {
            std::ofstream(path) << actual;
            return;
        }
        // If the file cannot be opened, the expected text is empty and the comparison fails for
        // any list with lines.
        std::ifstream golden(path);
        const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
        EXPECT_EQ(actual, expected);
    }

    // Counts lines, not occurrences: a line holding the text twice adds one.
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

// The explored map of 64 × 32 cells: two bands, a square explored in each.
std::vector<u32> ExploredCells() {
    // One bit per cell, two words per row: word y * 2 holds columns 0 to 31 and the next one 32 to
    // 63, lowest bit first. 0x00FFFF00 is thus columns 8 to 23, and 0xF000000F in the second word
    // is columns 32 to 35 and 60 to 63.
    std::vector<u32> cells(64 * 32 / 32, 0);
    for (u32 y = 4; y < 12; ++y)
        cells[y * 2] = 0x00FFFF00;
    for (u32 y = 20; y < 28; ++y)
        cells[y * 2 + 1] = 0xF000000F;
    return cells;
}

TEST_F(PeerState, ASessionOfChallengesMapAndStatsMatchesItsTranscript) {
    // Message 139 must come first, announcing the size of the map and of its encoded data in
    // bytes. Each 138 then gives its own word count followed by the words.
    const std::vector<u8> data = explored_map::Encode(64, 32, ExploredCells());
    std::vector<std::string> lines = {
        "world-clock 100",
        "world-player 4 Ada 0",
        // The explored map in pieces of four words, then two walks.
        "game-send 139 64 32 " + std::to_string(data.size()),
    };
    for (const std::vector<u32> &piece : explored_map::Pieces(data, 4)) {
        std::string line = "game-send 138 " + std::to_string(piece.size());
        for (u32 word : piece)
            line += " " + std::to_string(word);
        lines.push_back(line);
    }
    const std::vector<std::string> rest = {
        "world-wait 100",
        "game-send 140 0 0",
        "game-send 140 40.5 30",
        // Challenges: inserted, described, moved, another one positioned
        // and made active, removed, one done.
        "world-wait 100",
        "game-send 73 7 100 200 1 3 16 Quest Two Three 9",
        "game-send 76 7 Desc Desc2",
        "game-send 84 7 Later",
        "game-send 81 7 110 210 1 3",
        "game-send 80 8 4 Eight a b 2",
        "game-send 83 8 50 60 0 5",
        "game-send 77 8 55 65 0 5",
        "game-send 82 8",
        "game-send 74 9",
        // Markers, mission and extra bits, the map point.
        "world-wait 100",
        "game-send 141 5 10 20 0 1 2 3 Mark",
        "game-send 144 5 9",
        "game-send 145 5 8",
        "game-send 144 6 1",
        "game-send 143 5",
        "game-send 149 1 5 0 0 0 0",
        "game-send 150 3 7",
        "game-send 154 40 2",
        "game-send 251 1 255",
        "game-send 252 33 10 11",
        "game-send 103 5 6 2",
        // The standing: the baseline, increments, maxima, visibility,
        // titles and values.
        "world-wait 100",
        "game-send 234 1 5 10 0 0 0 0 0 0 9 0 0 0 0 0",
        "game-send 239 2 4",
        "game-send 239 2 4",
        "game-send 239 9 3",
        "game-send 235 100",
        "game-send 238 400",
        "game-send 240 3 255",
        "game-send 247 3 1 2 3 4 5 6 7 8 Title Desc",
        "game-send 246 3 9",
        "game-send 245 4 77",
        "game-send 253 1 2",
        "game-send 112 9",
        "game-send 124 12",
        // What the client cannot use: map data nothing announced, a mark
        // outside the map, a stat beyond the table, a width of 40.
        "world-wait 100",
        "game-send 138 1 0",
        "game-send 140 64 0",
        "game-send 239 15 1",
        "game-send 139 40 16 0",
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    Run(Scenario(lines), 800);

    // The player's requests about the challenges.
    CharCliSetActiveChallenge(7);
    CharCliSendChallenge18(7);
    CharCliSendChallenge19(7);
    CharCliClearActiveChallenge();
    Deliver();

    std::vector<u32> cells = ExploredCells();
    // A walk explores the cell and its neighbours, cut off at the map's edge. At 0 0 that leaves
    // columns 0 and 1 of rows 0 and 1. At 40.5 30 it covers rows 29 to 31, where columns 39 to 41
    // are bits 7 to 9 of the second word: 0x380.
    cells[0] |= 0x3;
    cells[2] |= 0x3;
    for (u32 row : {29u, 30u, 31u})
        cells[row * 2 + 1] |= 0x380; // columns 39 to 41
    const CArray<u32> *bits = CharCliGetMapBits();
    // Equality also shows that the unusable messages at the end, such as the mark at column 64 and
    // the map of width 40, left the stored map unchanged.
    EXPECT_EQ(std::vector<u32>(bits->begin(), bits->end()), cells);
    // The baseline gives stat 2 the value 10, and two increments of 4 make 18. Stat 9 starts at 9
    // and gains 3. The baseline has 15 values, numbered from 0, which is why stat 15 lies beyond
    // the table.
    EXPECT_EQ(CharCliGetStat(2), 18u);
    EXPECT_EQ(CharCliGetStat(9), 12u);
    EXPECT_EQ(CharCliGetTitleValue(3), 9u);
    // Matches the four unusable messages of the last batch; a higher count means the client also
    // objected to something in the regular session.
    EXPECT_EQ(Count("client log"), 4u);
    EXPECT_EQ(Count("game C>S 22 "), 1u);
    // Without a trailing space the text also matches a line that ends right after the id.
    EXPECT_EQ(Count("game C>S 20"), 1u);
    MatchGolden("world_state.txt");
}

} // namespace
} // namespace peer_state_test
