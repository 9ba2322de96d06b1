// The test peer's mission lines: the map information's road (426, the
// map's manifest, 415), version checks, the player flags, chapters,
// configuration values, the resume start, a redirect to the peer itself and
// the forward request, as the peer writes them against bytes written by
// hand from the messages' field lists (the manifests' through tools/manifest,
// whose own tests read them back with the client's decoder); and the
// mission, communication and trade clients' messages, written by hand, in
// the peer's transcript with their fields.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "net/msg/msgconn.h"
#include "tools/manifest/manifest.h"
#include "tools/vxpeer/peer.h"
#include "tools/vxpeer/peer_world.h"
#include "tools/vxpeer/peer_world_rows.h"
#include "vx/mission/missionmanifest.h"

namespace peer_mission_test {
namespace {

using Bytes = std::vector<u8>;

const u8 KEY[20] = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};

// Little-endian message bytes, written field by field.
struct Wire {
    Bytes bytes;
    Wire &U8(u32 v) { return Put(v, 1); }
    Wire &U16(u32 v) { return Put(v, 2); }
    Wire &U32(u32 v) { return Put(v, 4); }
    Wire &F32(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        return Put(v, 4);
    }
    Wire &Text(const char *text) {
        U16((u32)strlen(text));
        for (const char *c = text; *c; ++c)
            U16((u8)*c);
        return *this;
    }
    Wire &Raw(const Bytes &raw) {
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    Wire &Put(u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i)
            bytes.push_back((u8)(v >> (8 * i)));
        return *this;
    }
};

std::string Hex(const Bytes &bytes) {
    std::string text;
    char digits[4];
    for (u8 b : bytes) {
        snprintf(digits, sizeof(digits), "%02x", b);
        text += digits;
    }
    return text;
}

class PeerMission : public testing::Test {
protected:
    void SetUp() override {
        PeerGameRegister();
        m_server = MsgConnCreateServer(0, PeerGameOwnerKey(), KEY, Collect, &m_toClient);
        ASSERT_NE(m_server, nullptr);
        m_link.log = [this](const std::string &line) { m_transcript.push_back(line); };
    }
    void TearDown() override { MsgConnDestroy(m_server, false, 0); }

    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<Bytes *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }

    static PeerScenario Load(const char *text) {
        char path[] = "/tmp/peer_mission_XXXXXX";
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

    // Everything the peer sent so far, deciphered.
    Bytes Plain() {
        MsgConnFlush(m_server);
        Bytes plain(m_toClient.size());
        MsgCipher cipher;
        MsgCipherInit(&cipher, sizeof(KEY), KEY);
        MsgCipherApply(&cipher, (u32)plain.size(), m_toClient.data(), plain.data());
        MsgCipherDestroy(&cipher);
        return plain;
    }

    // The client's messages as plain wire bytes reach the peer enciphered.
    void FromClient(const Bytes &plain) {
        Bytes cipherText(plain.size());
        MsgCipher cipher;
        MsgCipherInit(&cipher, sizeof(KEY), KEY);
        MsgCipherApply(&cipher, (u32)plain.size(), plain.data(), cipherText.data());
        MsgCipherDestroy(&cipher);
        ASSERT_EQ(MsgConnReceive(m_server, cipherText.data(), (u32)cipherText.size(), &m_link), 1u);
    }

    u32 Count(const std::string &prefix) const {
        u32 seen = 0;
        for (const std::string &line : m_transcript)
            seen += line.compare(0, prefix.size(), prefix) == 0;
        return seen;
    }

    MsgConn *m_server = nullptr;
    Bytes m_toClient;
    PeerGameLink m_link;
    std::vector<std::string> m_transcript;
};

// 426 loads the map; its manifest follows at once (the files, the items,
// the completion of type 0 for the map's mission at version 1), then the
// version check given after it, then 415, which asks for the ready
// request; the world after them waits for that request.
TEST_F(PeerMission, TheMapsManifestAndReadyInformationFollowItsMapInformation) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-map 300001 1 1500 -250\n"
                                 "world-manifest 300101 300102 300103 300111 400000 items 5 6\n"
                                 "world-versions 1:1 12:3\n"
                                 "world-player 4 Ab 0\n");
    PeerWorld world(scenario.world, m_server, m_link.log);
    world.Advance(0);
    world.Advance(1000);
    const std::vector<std::string> expected = {
        "game S>C 32 1000000",
        "game S>C 426 4 1 0 1 0 0 300001 1500 -250 0 0 0 \"Ab\"",
        "game S>C 414 1",
        "game S>C 412 14 [14 bytes]",
        "game S>C 414 0",
        "game S>C 412 7 [7 bytes]",
        "game S>C 413 0 1 1",
        "game S>C 421 [1 1 12 3]",
        "game S>C 415 4 1 0 1 0 0",
    };
    ASSERT_GE(m_transcript.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(m_transcript.begin(), m_transcript.begin() + (long)expected.size()), expected);
    EXPECT_EQ(Count("game S>C 89 "), 0u);
    EXPECT_FALSE(world.Ready());

    // The bytes: 426 as the map test has it, the manifest's (files
    // 300101 + 1 + 1, then 8 and 99889 apart: steps 0, 0, 7, 255 {99889})
    // and the version check as their field lists write them, 415.
    Wire wire;
    wire.U16(32).U32(PEER_WORLD_CLOCK_START);
    wire.U16(426).U32(4).U16(1).U8(0).U32(1).U8(0).U8(0).U32(300001).F32(1500).F32(-250).U16(0).U8(0).U8(0);
    wire.Text("Ab").U32(0).U32(0);
    wire.U16(414).U8(1);
    wire.U16(412).U16(14).U16(5).U32(300101).U8(0).U8(0).U8(7).U8(255).U32(99889);
    wire.U16(414).U8(0);
    wire.U16(412).U16(7).U16(2).U32(5).U8(0);
    wire.U16(413).U8(0).U16(1).U32(1);
    wire.U16(421).U8(2).U16(1).U32(1).U16(12).U32(3);
    wire.U16(415).U32(4).U16(1).U8(0).U32(1).U8(0).U8(0);
    for (u32 step = 0; step < 10; ++step)
        wire.U16(31).U32(100);
    const Bytes plain = Plain();
    EXPECT_EQ(Hex(plain), Hex(wire.bytes));

    // The files' bytes read back by the client's decoder.
    const size_t at = 6 + 45 + 3 + 4; // 32, 426, 414, 412's id and count
    const Bytes files(wire.bytes.begin() + (long)at, wire.bytes.begin() + (long)at + 14);
    CArray<u32> ids;
    ASSERT_EQ(MissionManifestDecode(files.data(), (u32)files.size(), &ids), 1u);
    EXPECT_EQ(std::vector<u32>(ids.begin(), ids.end()), (std::vector<u32>{300101, 300102, 300103, 300111, 400000}));

    world.OnClientMessage(153);
    EXPECT_TRUE(world.Ready());
    world.Advance(1100);
    EXPECT_EQ(Count("game S>C 89 "), 1u);
}

// "explorable" after the map's point makes it a game map (kind 1) in both
// map informations.
TEST_F(PeerMission, AnExplorableMapIsAGameMapInBothMapInformations) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-map 300001 1 1500 -250 explorable\n"
                                 "world-player 4 Ab 0\n");
    PeerWorld world(scenario.world, m_server, m_link.log);
    world.Advance(0);
    EXPECT_EQ(Count("game S>C 426 4 1 1 1 0 0 300001 1500 -250 "), 1u);
    EXPECT_EQ(Count("game S>C 415 4 1 1 1 0 0"), 1u);
}

// A manifest that does not follow the map waits with the world; a long one
// goes in pieces of at most 1024 bytes.
TEST_F(PeerMission, AManifestAfterTheWorldBeganWaitsForTheReadyRequest) {
    std::string files;
    for (u32 i = 0; i < 400; ++i)
        files += " " + std::to_string(300000 + 1000 * i);
    const std::string text = "world-clock 100\n"
                             "world-map 300001 7 0 0\n"
                             "world-player 4 Ab 0\n"
                             "world-manifest" + files + "\n";
    PeerScenario scenario = Load(text.c_str());
    PeerWorld world(scenario.world, m_server, m_link.log);
    world.Advance(0);
    EXPECT_EQ(Count("game S>C 414 "), 0u);
    EXPECT_EQ(m_transcript.back(), "game S>C 415 4 7 0 1 0 0");
    world.OnClientMessage(153);
    world.Advance(100);
    // 6 + 399 * 3 bytes: 1024 and 179.
    EXPECT_EQ(Count("game S>C 412 1024 [1024 bytes]"), 1u);
    EXPECT_EQ(Count("game S>C 412 179 [179 bytes]"), 1u);
    EXPECT_EQ(m_transcript.back(), "game S>C 413 0 7 1");
}

// The plain mission lines against their fields: 372 {int8}, 386 {int8
// x 4}, 396 {str128, int32}, 404 {}.
TEST_F(PeerMission, TheMissionLinesBytesAreTheFieldTablesBytes) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-player-flags 6\n"
                                 "world-chapters 1 3 7 0x3f\n"
                                 "world-config MsgQueueFlushMs 16\n"
                                 "world-config \"Costume Fix\" -1\n"
                                 "world-resume\n");
    PeerWorld world(scenario.world, m_server, m_link.log);
    world.Advance(0);
    const std::vector<std::string> expected = {
        "game S>C 32 1000000",         "game S>C 372 6",
        "game S>C 386 1 3 7 63",       "game S>C 396 \"MsgQueueFlushMs\" 16",
        "game S>C 396 \"Costume Fix\" 4294967295", "game S>C 404",
    };
    EXPECT_EQ(m_transcript, expected);
    Wire wire;
    wire.U16(32).U32(PEER_WORLD_CLOCK_START);
    wire.U16(372).U8(6);
    wire.U16(386).U8(1).U8(3).U8(7).U8(63);
    wire.U16(396).Text("MsgQueueFlushMs").U32(16);
    wire.U16(396).Text("Costume Fix").U32(0xFFFFFFFF);
    wire.U16(404);
    EXPECT_EQ(Hex(Plain()), Hex(wire.bytes));
}

// 427 names the peer's own address, family 2, port 0 (the client's own);
// the next connection of the same peer plays the world without it.
TEST_F(PeerMission, ARedirectNamesThePeerItselfOnceForThePeersConnections) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-redirect 2 explorable\n"
                                 "world-player-flags 1\n");
    PeerWorldShared shared;
    const u32 address = htonl(0x7F000001);
    {
        PeerWorld first(scenario.world, m_server, m_link.log, &shared, address);
        first.Advance(0);
    }
    Bytes record(24, 0);
    record[0] = 2;
    memcpy(record.data() + 4, &address, 4);
    EXPECT_EQ(m_transcript[1], "game S>C 427 [" + Hex(record) + "] 1 3 2 1 0");
    Wire wire;
    wire.U16(32).U32(PEER_WORLD_CLOCK_START);
    wire.U16(427).Raw(record).U32(PEER_WORLD_REDIRECT_GAME_TYPE).U8(PEER_WORLD_REDIRECT_REGION).U16(2).U8(1).U32(0);
    wire.U16(372).U8(1);
    EXPECT_EQ(Hex(Plain()), Hex(wire.bytes));

    m_transcript.clear();
    PeerWorld second(scenario.world, m_server, m_link.log, &shared, address);
    second.Advance(0);
    const std::vector<std::string> again = {"game S>C 32 1000000", "game S>C 372 1"};
    EXPECT_EQ(m_transcript, again);
}

// 265 waits for a chat line of the client to forward, and the lines after
// it with it.
TEST_F(PeerMission, AForwardRequestWaitsForTheClientsChatLine) {
    PeerScenario scenario = Load("world-clock 100\n"
                                 "world-forward 3\n"
                                 "world-player-flags 1\n");
    PeerWorld world(scenario.world, m_server, m_link.log);
    world.Advance(0);
    world.Advance(1000);
    EXPECT_EQ(Count("game S>C 265 "), 0u);
    EXPECT_EQ(Count("game S>C 372 "), 0u);
    world.OnClientMessage(107);
    world.Advance(1099);
    EXPECT_EQ(Count("game S>C 265 "), 0u);
    world.Advance(1100);
    EXPECT_EQ(Count("game S>C 265 3"), 1u);
    EXPECT_EQ(m_transcript.back(), "game S>C 372 1");
}

// The requests as their fields go on the wire (the communication,
// mission and trade clients') reach the transcript decoded by the peer's
// own table.
TEST_F(PeerMission, TheClientsMissionChatAndTradeMessagesAreLoggedWithTheirFields) {
    Wire wire;
    wire.U16(107).U32(9).Text("/bow");
    wire.U16(143);
    wire.U16(145);
    wire.U16(146).Text("Ann").Raw({1, 2, 3, 4, 5, 6, 7, 8});
    wire.U16(147);
    wire.U16(148).U16(0x0102).U8(3);
    wire.U16(149).U32(77);
    wire.U16(151);
    Bytes machine(16);
    for (u32 i = 0; i < 16; ++i)
        machine[i] = (u8)(0x11 * i);
    wire.U16(152).Raw(machine);
    wire.U16(153).U8(0).U8(4);
    wire.U16(154).U16(3).Raw({0x01, 0xFF, 0x80});
    wire.U16(155).U16(12);
    wire.U16(156).U8(2);
    wire.U16(157).U8(5);
    wire.U16(158).U32(70000).U16(3).U8(1);
    wire.U16(0).U32(77);
    wire.U16(1);
    wire.U16(2).U32(5).U8(3);
    wire.U16(3).U32(250);
    wire.U16(4);
    wire.U16(5).U32(5).U8(3);
    wire.U16(6);
    wire.U16(7);
    std::vector<u32> seen;
    m_link.onMessage = [&seen](u32 id) { seen.push_back(id); };
    FromClient(wire.bytes);
    const std::vector<std::string> expected = {
        "game C>S 107 agent=9 text=\"/bow\"",
        "game C>S 143",
        "game C>S 145",
        "game C>S 146 name=\"Ann\" data=0102030405060708",
        "game C>S 147",
        "game C>S 148 group=258 key=3",
        "game C>S 149 game=77",
        "game C>S 151",
        "game C>S 152 machine=00112233445566778899aabbccddeeff",
        "game C>S 153 language=0 second=4",
        "game C>S 154 mask=[01ff80]",
        "game C>S 155 mission=12",
        "game C>S 156 language=2",
        "game C>S 157 language=5",
        "game C>S 158 tournament=70000 stage=3 state=1",
        "game C>S 0 partner=77",
        "game C>S 1",
        "game C>S 2 item=5 quantity=3",
        "game C>S 3 gold=250",
        "game C>S 4",
        "game C>S 5 item=5 quantity=3",
        "game C>S 6",
        "game C>S 7",
    };
    EXPECT_EQ(m_transcript, expected);
    EXPECT_EQ(seen.size(), expected.size());
}

// The demo's map goes with its manifest: the tiles and the lake's files
// that run-demo puts into the archive beside the map, for the map's
// mission, type 0.
TEST(PeerMissionScenario, TheDemosMapGoesWithItsManifest) {
    PeerScenario scenario;
    std::string error;
    ASSERT_TRUE(PeerScenarioLoad(VX_GOLDEN_DIR "/../../../../tools/demo/demo.scenario", &scenario, &error)) << error;
    PeerWorldSetFolder("");
    const std::vector<PeerWorldLine> &lines = scenario.world.lines;
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, PeerWorldLine::MAP);
    EXPECT_EQ(lines[0].words, (std::vector<u32>{300001, 1, 0})) << "file, map, an outpost";
    ASSERT_EQ(lines[1].kind, PeerWorldLine::MANIFEST);
    EXPECT_EQ(lines[1].words, (std::vector<u32>{0, 1, PEER_WORLD_MANIFEST_VERSION}));
    EXPECT_EQ(lines[1].files,
              (std::vector<u32>{300101, 300102, 300103, 300111, 300112, 300113, 300114, 300115}));
    EXPECT_TRUE(lines[1].items.empty());
}

TEST(PeerMissionScenario, BadMissionLinesAreRefused) {
    const char *lines[] = {
        "world-manifest",           "world-manifest x",          "world-manifest -1",
        "world-manifest 1 items",   "world-manifest items 5",    "world-manifest 1 items 2 items 3",
        "world-versions",           "world-versions 1",          "world-versions 877:1",
        "world-versions 1:x",       "world-versions 1:2 3",      "world-versions :2",
        "world-redirect",           "world-redirect 70000",      "world-redirect 2 explor",
        "world-redirect 2 explorable x", "world-resume x",       "world-config",
        "world-config Name",        "world-config Name x",       "world-config Name 1 2",
        "world-config \"\" 1",      "world-player-flags",        "world-player-flags 256",
        "world-player-flags 1 2",   "world-chapters 1 2 3",      "world-chapters 1 2 3 4 5",
        "world-chapters 1 2 3 256", "world-forward",             "world-forward x",
        "world-forward 1 2",        "game-send 421 2 1 1 12",    "game-send 421 17",
        "world-map 300001 1 0 0 explor", "world-map 300001 1 0 0 explorable x",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        PeerWorldScenario world;
        std::istringstream map("300001 1 0 0");
        ASSERT_EQ(PeerWorldSetting("world-map", map, &world), 1);
        std::istringstream words(line);
        std::string key;
        words >> key;
        EXPECT_EQ(PeerWorldSetting(key, words, &world), -1);
    }
    // A name of 128 characters is one too many; a manifest needs a map.
    {
        PeerWorldScenario world;
        std::istringstream words(std::string(128, 'n') + " 1");
        EXPECT_EQ(PeerWorldSetting("world-config", words, &world), -1);
        std::istringstream shorter(std::string(127, 'n') + " 1");
        EXPECT_EQ(PeerWorldSetting("world-config", shorter, &world), 1);
        std::istringstream files("300101");
        EXPECT_EQ(PeerWorldSetting("world-manifest", files, &world), -1);
    }
    // A version check as game-send: its entries' two fields each.
    PeerWorldScenario world;
    std::istringstream words("421 2 1 1 12 3");
    ASSERT_EQ(PeerWorldSetting("game-send", words, &world), 1);
    EXPECT_EQ(world.lines[0].words, (std::vector<u32>{421, 2}));
    EXPECT_EQ(world.lines[0].block, (std::vector<u32>{1, 1, 12, 3}));
}

} // namespace
} // namespace peer_mission_test
