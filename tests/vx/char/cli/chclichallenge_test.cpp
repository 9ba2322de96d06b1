// Challenges, the explored map, markers and the mission bits as the server's
// messages leave them and the interface hears them: the map's bands
// decoded (runs, long runs, incomplete words, bands past the height), the
// cells marked around a point, the challenge records and the active one,
// the markers' slots, the mission pairs, what leaving the game keeps, and
// every message the client cannot use logged and ignored.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/explored_map.h"
#include "tests/support/game_channel.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "base/rtl/file.h"
#include "engine/sound/soundplay.h"
#include "vx/char/cli/chclichallenge.h"

namespace challenge_test {


constexpr float INF = std::numeric_limits<float>::infinity();

// A UI message of this module with its payload's words.
struct Told {
    u32 msgId;
    std::vector<u32> words;
    bool operator==(const Told &) const = default;
};

u32 Bits(float f) {
    u32 bits;
    memcpy(&bits, &f, 4);
    return bits;
}

class CharChallenge : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        s_told.clear();
        m_ui = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : {UI_MSG_MAP_EXPLORED, UI_MSG_MAP_MARKER, UI_MSG_MAP_POINT, UI_MSG_MISSION_EXTRA_BIT,
                          UI_MSG_MISSION_BITS, UI_MSG_CHALLENGE, UI_MSG_CHALLENGE_DESC, UI_MSG_CHALLENGE_CLEARED,
                          UI_MSG_CHALLENGE_ACTIVE_MOVED, UI_MSG_CHALLENGE_REMOVED, UI_MSG_CHALLENGE_ACTIVATED,
                          UI_MSG_CHALLENGE_POSITIONED, UI_MSG_EXTRA_BIT})
            FrameSubscribe(m_ui, msgId);
    }
    void TearDown() override {
        FrameDestroy(m_ui);
        CharFrameFixture::TearDown();
    }

    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId < 0x10000000)
            return 0;
        Told told = {hdr.msgId, {}};
        switch (hdr.msgId) {
        case UI_MSG_MAP_MARKER:
            told.words = {(u32)(uintptr_t)msg};
            break;
        case UI_MSG_MAP_POINT: {
            const auto *p = (const CharMapPosition *)msg;
            told.words = {Bits(p->x), Bits(p->y), p->plane};
            break;
        }
        case UI_MSG_MISSION_EXTRA_BIT: {
            const auto *p = (const CharUiMissionExtra *)msg;
            told.words = {p->missionId, p->value};
            break;
        }
        case UI_MSG_CHALLENGE_REMOVED:
            told.words = {((const CharUiChallengeId *)msg)->challengeId};
            break;
        case UI_MSG_EXTRA_BIT: {
            const auto *p = (const CharUiExtraBit *)msg;
            told.words = {p->reserved, p->count, p->entries[0].kind, p->entries[0].a, p->entries[0].reserved,
                          p->entries[0].b};
            break;
        }
        case UI_MSG_CHALLENGE:
        case UI_MSG_CHALLENGE_DESC:
        case UI_MSG_CHALLENGE_ACTIVE_MOVED:
        case UI_MSG_CHALLENGE_ACTIVATED:
        case UI_MSG_CHALLENGE_POSITIONED: {
            const auto *p = (const CharUiChallenge *)msg;
            told.words = {p->challengeId, Bits(p->position.x), Bits(p->position.y), p->position.plane, p->mapId,
                          p->flags};
            break;
        }
        default:
            break;
        }
        s_told.push_back(told);
        return 0;
    }

    // The map of width × height cells sent as the server sends it: the
    // announcement, then the data in pieces of `perMessage` words.
    static void SendMap(u32 width, u32 height, const std::vector<u8> &data, u32 perMessage = 64) {
        CharCliOnMapInit(width, height, (u32)data.size());
        for (const std::vector<u32> &piece : explored_map::Pieces(data, perMessage))
            CharCliOnMapData((u32)piece.size(), piece.data());
    }
    static std::vector<u32> MapWords() {
        const CArray<u32> *bits = CharCliGetMapBits();
        return std::vector<u32>(bits->begin(), bits->end());
    }
    static bool LoggedWith(const std::string &part) {
        for (const std::string &line : Logged()) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    static inline std::vector<Told> s_told;
    FrameId m_ui = 0;
};

// The Part's runs, a run of 255 continued, a word the band's data leaves
// incomplete (not stored), a band whose length runs past the data, and the
// rest of a band's runs past its last word ignored.
TEST_F(CharChallenge, TheBandsDecodeIntoTheirRows) {
    std::vector<u32> longRun(16, 0);
    longRun[0] = 0xFFFFFFF8; // 3 zeros, then ones
    for (u32 i = 1; i < 8; ++i)
        longRun[i] = 0xFFFFFFFF; // 257 ones end in word 8, which is left incomplete
    std::vector<u32> sixOnes(16, 0);
    sixOnes[0] = 0x3F;
    std::vector<u32> full(16, 0xFFFFFFFF);
    std::vector<u32> fifteenFull(16, 0xFFFFFFFF);
    fifteenFull[15] = 0;
    const struct {
        const char *name;
        std::vector<u8> data;
        std::vector<u32> words;
    } rows[] = {
        {"3 zeros, 257 ones, 3 zeros", explored_map::Band({3, 255, 1, 2}), longRun},
        {"no zeros, then 6 ones (26 zeros complete the word)", explored_map::Band({0, 5, 25}), sixOnes},
        {"6 ones alone leave the word incomplete", explored_map::Band({0, 5}), std::vector<u32>(16, 0)},
        {"a band longer than the data ends with it (511 ones, the last word incomplete)",
         {4, 0, 0, 255, 255},
         fifteenFull},
        {"runs past the band's last word are ignored", explored_map::Band({0, 255, 255, 1, 7, 9, 9}), full},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        SendMap(32, 16, row.data);
        EXPECT_EQ(CharCliGetMapDims()->x, 32u);
        EXPECT_EQ(CharCliGetMapDims()->y, 16u);
        EXPECT_EQ(MapWords(), row.words);
    }
    EXPECT_TRUE(Logged().empty());
}

// A 64 × 32 map is two bands; it arrives in pieces of five words, and
// data for a third band is ignored. The encoder's data decodes to the
// cells it was written from.
TEST_F(CharChallenge, AMapOfTwoBandsArrivesInPieces) {
    std::vector<u32> cells(64 * 32 / 32);
    for (u32 i = 0; i < cells.size(); ++i)
        cells[i] = 0x9E3779B9u * (i + 1) ^ (i % 3 ? 0xFFFF0000u : 0u);
    std::vector<u8> data = explored_map::Encode(64, 32, cells);
    const std::vector<u8> third = explored_map::Band({0, 255, 255, 255});
    data.insert(data.end(), third.begin(), third.end());
    SendMap(64, 32, data, 5);
    EXPECT_EQ(MapWords(), cells);
    EXPECT_EQ(CharCliGetContext()->accumMapInitData.Count(), 0u) << "the buffer goes with the transfer";
    EXPECT_EQ(CharCliGetContext()->accumMapInitOffset, 0u);

    // A total of 0 builds an empty map at once.
    CharCliOnMapInit(64, 32, 0);
    EXPECT_EQ(MapWords(), std::vector<u32>(64, 0));
    EXPECT_TRUE(Logged().empty());
}

// A mark sets the cells around the point, clipped at the map's edges.
TEST_F(CharChallenge, MarksAtTheCornersStayInsideTheMap) {
    CharCliOnMapMark(3, 3);
    EXPECT_TRUE(s_told.empty()) << "no map yet: nothing to mark";
    CharCliOnMapInit(64, 32, 0);
    CharCliOnMapMark(0, 0);
    std::vector<u32> expected(64, 0);
    expected[0] = 0x3; // row 0, columns 0 and 1
    expected[2] = 0x3; // row 1
    EXPECT_EQ(MapWords(), expected);

    CharCliOnMapMark(63.5f, 31.9f);
    expected[30 * 2 + 1] = 0xC0000000; // row 30, columns 62 and 63
    expected[31 * 2 + 1] = 0xC0000000; // row 31
    EXPECT_EQ(MapWords(), expected);
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_MAP_EXPLORED, {}}, {UI_MSG_MAP_EXPLORED, {}}}));
    EXPECT_TRUE(Logged().empty());
}

// What the server does not send, and a map beyond the bounds: each is
// logged and changes nothing; an announcement that is refused drops the
// transfer in progress.
TEST_F(CharChallenge, MessagesTheClientCannotUseAreLoggedAndIgnored) {
    CharCliOnMapInit(64, 32, 0);
    CharCliOnMapMark(5, 5);
    const std::vector<u32> map = MapWords();
    const CharMapPosition here = {10, 20, 1, 0};
    CharCliOnChallenge(7, &here, 3, 0, u"n", u"t2", u"t3", 1);
    s_told.clear();
    static const u32 word = 0x01020304;
    static const float nan = std::nanf("");
    const struct {
        const char *name;
        void (*send)();
        const char *logged;
    } rows[] = {
        {"138 with nothing announced", [] { CharCliOnMapData(1, &word); }, "accumMapInitOffset <"},
        {"a width of 48", [] { CharCliOnMapInit(48, 16, 0); }, "accumMapInitDims.x % (8 * sizeof(unsigned))"},
        {"a width of 8192", [] { CharCliOnMapInit(8192, 16, 0); }, "Map larger than"},
        {"a total beyond the bound", [] { CharCliOnMapInit(4096, 4096, CHAR_MAP_DATA_MAX + 1); }, "Map larger than"},
        {"140 right of the map", [] { CharCliOnMapMark(64, 0); }, "outside the map"},
        {"140 left of the map", [] { CharCliOnMapMark(-1, 0); }, "outside the map"},
        {"140 below the map", [] { CharCliOnMapMark(0, 32); }, "outside the map"},
        {"140 nowhere", [] { CharCliOnMapMark(nan, 0); }, "outside the map"},
        {"76 for a missing challenge", [] { CharCliOnChallengeDesc(8, u"d", u"d2"); }, "(challenge 8): ptr"},
        {"77 for a missing challenge",
         [] {
             const CharMapPosition p = {1, 2, 0, 0};
             CharCliOnChallengePosition(8, &p, 3);
         },
         "(challenge 8): ptr"},
        {"81 for a missing challenge",
         [] {
             const CharMapPosition p = {1, 2, 0, 0};
             CharCliOnChallengeMoved(8, &p, 3);
         },
         "(challenge 8): ptr"},
        {"83 for a missing challenge",
         [] {
             const CharMapPosition p = {1, 2, 0, 0};
             CharCliOnChallengeActivated(8, &p, 3);
         },
         "(challenge 8): ptr"},
        {"80 with the description flag",
         [] { CharCliOnChallengeNoPosition(7, CHAR_CHALLENGE_FLAG_DESC_FILLED, u"x", u"y", u"z", 2); },
         "!(flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)"},
        {"74 for a bit beyond the bound", [] { CharCliOnChallengeDone(CHAR_CHALLENGE_BIT_LIMIT); }, "out of range"},
        {"141 for a marker beyond the bound",
         [] {
             const CharMapPosition p = {1, 2, 0, 0};
             CharCliOnMapMarker(CHAR_MARKER_LIMIT, &p, 1, 2, 3, u"m");
         },
         "out of range"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Logged().clear();
        row.send();
        EXPECT_TRUE(LoggedWith(row.logged));
        EXPECT_TRUE(s_told.empty());
        EXPECT_EQ(MapWords(), map);
        EXPECT_EQ(CharCliGetContext()->challengeSortArray.Count(), 1u);
        CharChallengeInfo info;
        CharCliGetChallenge(7, &info);
        EXPECT_EQ(info.flags, 0u);
        EXPECT_EQ(std::u16string(info.name), u"n");
        EXPECT_EQ(CharCliGetContext()->markerArray.Count(), 0u);
        EXPECT_EQ(CharCliGetChallengeBits()->Count(), 0u);
    }

    // A refused announcement ends the transfer in progress.
    CharCliOnMapInit(64, 32, 100);
    const u32 piece[4] = {};
    CharCliOnMapData(4, piece);
    CharCliOnMapInit(40, 32, 100);
    EXPECT_EQ(CharCliGetContext()->accumMapInitData.Count(), 0u);
    Logged().clear();
    CharCliOnMapData(4, piece);
    EXPECT_TRUE(LoggedWith("accumMapInitOffset <"));
    EXPECT_EQ(MapWords(), map);
}

// A challenge's life: found or inserted, described, positioned, moved,
// made active, removed; the requests and the accessors.
TEST_F(CharChallenge, ChallengesFollowTheServerAndTheActiveOne) {
    GameChannelDouble server;
    server.Open(false); // the frame system keeps the context's clock
    const CharMapPosition here = {10, 20, 1, 0};
    const CharMapPosition there = {30, 40, 2, 0};
    CharCliOnChallenge(7, &here, 3, 0x10, u"Seven", u"t2", u"t3", 70);
    CharCliOnChallenge(7, &there, 4, 0x20, u"Seven again", nullptr, u"t3", 71);
    CharCliOnChallengeNoPosition(5, 0x4, u"Five", u"f2", nullptr, 50);
    const std::vector<Told> inserted = {
        {UI_MSG_CHALLENGE, {7, Bits(10), Bits(20), 1, 3, 0x10}},
        {UI_MSG_CHALLENGE, {7, Bits(30), Bits(40), 2, 4, 0x20}},
        {UI_MSG_CHALLENGE, {5, Bits(INF), Bits(INF), 0, CHAR_CHALLENGE_NO_MAP, 0x4}},
    };
    EXPECT_EQ(s_told, inserted);
    CharChallengeInfo info;
    CharCliGetChallenge(7, &info);
    EXPECT_EQ(info.flags, 0x10u) << "the flags of the message that inserted it";
    EXPECT_EQ(std::u16string(info.name), u"Seven again");
    EXPECT_EQ(std::u16string(info.text2), u"") << "an absent text reads empty";
    u32 index = 0;
    EXPECT_EQ(CharCliEnumChallenges(&index), 5u);
    EXPECT_EQ(CharCliEnumChallenges(&index), 7u);
    EXPECT_EQ(CharCliEnumChallenges(&index), (u32)-1);

    // Descriptions: 84 only once 76 has filled them.
    CharChallengeDetails details;
    CharCliOnChallengeDesc2(7, u"early");
    EXPECT_FALSE(CharCliGetChallengeDetails(7, &details));
    CharCliOnChallengeDesc(7, u"d", u"d2");
    CharCliOnChallengeDesc2(7, u"d2 later");
    ASSERT_TRUE(CharCliGetChallengeDetails(7, &details));
    EXPECT_EQ(std::u16string(details.desc), u"d");
    EXPECT_EQ(std::u16string(details.desc2), u"d2 later");
    EXPECT_EQ(std::u16string(details.text3), u"t3");
    EXPECT_EQ(details.value, 71u);

    // 81 tells the interface only of the active challenge; 83 makes one
    // active; 77 positions one.
    s_told.clear();
    CharCliOnChallengeMoved(5, &here, 9);
    CharCliOnChallengeMoved(7, &here, 9);
    CharCliOnChallengeActivated(5, &there, 8);
    CharCliOnChallengePosition(5, &here, 6);
    const std::vector<Told> moved = {
        {UI_MSG_CHALLENGE_ACTIVE_MOVED, {7, Bits(10), Bits(20), 1, 9, 0x11}},
        {UI_MSG_CHALLENGE_ACTIVATED, {5, Bits(30), Bits(40), 2, 8, 0x4}},
        {UI_MSG_CHALLENGE_POSITIONED, {5, Bits(10), Bits(20), 1, 6, 0x6}},
    };
    EXPECT_EQ(s_told, moved);
    u32 id = 0, map = 0;
    CharMapPosition position;
    EXPECT_TRUE(CharCliGetActiveChallenge(&id, &position, &map));
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(map, 6u);

    // The player's requests: 22 with the position's presence, 20 clearing.
    server.Sent();
    s_told.clear();
    CharCliSetActiveChallenge(7);
    CharCliOnChallengeNoPosition(5, 0, u"Five", nullptr, nullptr, 0);
    CharCliSetActiveChallenge(5);
    CharCliSendChallenge18(5);
    CharCliSendChallenge19(7);
    CharCliClearActiveChallenge();
    EXPECT_EQ(CharCliGetContext()->activeChallenge, CHAR_CHALLENGE_CLEARED);
    EXPECT_FALSE(CharCliGetActiveChallenge(&id, &position, &map));
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(position.x, INF);
    EXPECT_EQ(map, CHAR_CHALLENGE_NO_MAP);
    const std::vector<u8> sent = GameWire()
                                     .U16(22).U32(7).U8(0)
                                     .U16(22).U32(5).U8(1)
                                     .U16(18).U32(5)
                                     .U16(19).U32(7)
                                     .U16(20)
                                     .bytes;
    EXPECT_EQ(server.Sent(), sent);
    ASSERT_EQ(s_told.size(), 3u);
    EXPECT_EQ(s_told[0], (Told{UI_MSG_CHALLENGE_ACTIVE_MOVED, {7, Bits(10), Bits(20), 1, 9, 0x11}}));
    EXPECT_EQ(s_told[1].msgId, UI_MSG_CHALLENGE) << "80 took challenge 5's position";
    EXPECT_EQ(s_told[2], (Told{UI_MSG_CHALLENGE_CLEARED, {}}));

    // 82 of the active challenge leaves 0, not the cleared value; 74 sets
    // the challenge's bit as well.
    CharCliOnChallengeActivated(7, &here, 3);
    s_told.clear();
    CharCliOnChallengeRemoved(7);
    EXPECT_EQ(CharCliGetContext()->activeChallenge, 0u);
    CharCliOnChallengeDone(5);
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_CHALLENGE_REMOVED, {7}}, {UI_MSG_CHALLENGE_REMOVED, {5}}}));
    EXPECT_EQ(CharCliGetContext()->challengeSortArray.Count(), 0u);
    EXPECT_TRUE(CharCliGetChallengeBits()->BitTest(5));
    const u32 bits[2] = {0x1, 0x80000000};
    CharCliOnChallengeBits(2, bits);
    EXPECT_TRUE(CharCliGetChallengeBits()->BitTest(0));
    EXPECT_FALSE(CharCliGetChallengeBits()->BitTest(5));
    EXPECT_TRUE(CharCliGetChallengeBits()->BitTest(63));
    EXPECT_TRUE(Logged().empty());
    server.Close();
}

// Markers fill their slot by id; the changes of an empty or another slot
// do nothing.
TEST_F(CharChallenge, MarkersLiveInTheirSlots) {
    const CharMapPosition here = {10, 20, 1, 0};
    CharCliOnMapMarker(5, &here, 1, 2, 3, u"five");
    CharCliOnMapMarker(2, &here, 4, 5, 6, u"two");
    CharCliOnMapMarkerA(5, 11);
    CharCliOnMapMarkerC(5, 33);
    CharCliOnMapMarkerA(3, 1); // an empty slot
    CharCliOnMapMarkerC(9, 1); // beyond the table
    CharCliOnMapMarkerRemoved(0);
    CharCliOnMapMarkerRemoved(2);
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_MAP_MARKER, {5}},
                                         {UI_MSG_MAP_MARKER, {2}},
                                         {UI_MSG_MAP_MARKER, {5}},
                                         {UI_MSG_MAP_MARKER, {5}},
                                         {UI_MSG_MAP_MARKER, {2}}}));
    EXPECT_EQ(CharCliGetContext()->markerArray.Count(), 6u);
    u32 index = 0;
    CharMapMarkerInfo info;
    ASSERT_TRUE(CharCliEnumMapMarkers(&index, &info));
    EXPECT_EQ(info.markerId, 5u);
    EXPECT_EQ(index, 6u);
    EXPECT_EQ(info.a, 11u);
    EXPECT_EQ(info.b, 2u);
    EXPECT_EQ(info.c, 33u);
    EXPECT_EQ(std::u16string(info.text), u"five");
    EXPECT_FALSE(CharCliEnumMapMarkers(&index, &info));
    EXPECT_FALSE(CharCliGetMapMarker(2, &info));
    EXPECT_EQ(info.markerId, 0u);
    EXPECT_EQ(info.text, nullptr);
    EXPECT_FALSE(CharCliGetMapMarker(100, &info));
    EXPECT_TRUE(CharCliGetMapMarker(5, &info));
}

// Each mission has a two-bit state in each pair; message 150 sets both
// bits of one pair, message 149 replaces the five arrays.
TEST_F(CharChallenge, MissionBitsMakeTwoBitStates) {
    const u32 first[2] = {0x0, 0x1};  // mission 32
    const u32 second[1] = {0x4};      // mission 2
    const u32 third[1] = {0x8};       // mission 3
    const u32 fourth[1] = {0x8};
    const u32 extra[1] = {0x2};
    CharCliOnMissionBitsAll(2, first, 1, second, 1, third, 1, fourth, 1, extra);
    EXPECT_EQ(CharCliGetMissionBonusBits(32), 2u);
    EXPECT_EQ(CharCliGetMissionBonusBits(2), 1u);
    EXPECT_EQ(CharCliGetMissionBits(3), 3u);
    EXPECT_EQ(CharCliGetMissionBits(5000), 0u) << "beyond the arrays";
    EXPECT_TRUE(CharCliGetMissionExtraBits()->BitTest(1));

    CharCliOnMissionState(3, 0x4 | 0x2); // the mission pair: high bit clear, low bit set
    CharCliOnMissionState(700, 0x1);     // the bonus pair
    CharCliOnMissionState(32, 0x0);
    EXPECT_EQ(CharCliGetMissionBits(3), 1u);
    EXPECT_EQ(CharCliGetMissionBonusBits(700), 2u);
    EXPECT_EQ(CharCliGetMissionBonusBits(32), 0u);
    EXPECT_EQ(CharCliGetMissionBonusBitsRecord()->Count(), 22u) << "bit 700 is in word 21";
    CharCliOnMissionExtra(40, 9);
    EXPECT_TRUE(CharCliGetMissionExtraBits()->BitTest(40));
    CharCliOnExtraBit(33, 0xA, 0xB);
    EXPECT_TRUE(CharCliGetExtraBits()->BitTest(33));
    CharCliOnExtraBits(0, nullptr);
    EXPECT_EQ(CharCliGetExtraBits()->Count(), 0u);
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_MISSION_BITS, {}},
                                         {UI_MSG_MISSION_BITS, {}},
                                         {UI_MSG_MISSION_BITS, {}},
                                         {UI_MSG_MISSION_BITS, {}},
                                         {UI_MSG_MISSION_EXTRA_BIT, {40, 9}},
                                         {UI_MSG_EXTRA_BIT, {0, 1, 4, 0xA, 0, 0xB}}}));
}

// Leaving the game forgets the challenges, markers, the map point and a
// transfer in progress; the bits and the explored map stay.
TEST_F(CharChallenge, LeavingTheGameKeepsTheBitsAndTheMap) {
    const CharMapPosition here = {10, 20, 1, 0};
    CharCliOnMapInit(32, 16, 0);
    CharCliOnMapMark(1, 1);
    CharCliOnChallenge(7, &here, 3, 0, u"n", nullptr, nullptr, 0);
    CharCliOnChallengeDone(9);
    CharCliOnMapMarker(5, &here, 1, 2, 3, u"five");
    CharCliOnMapPoint(&here);
    const u32 words[2] = {0x5, 0x6};
    CharCliOnMissionBitsAll(1, words, 1, words, 1, words, 1, words, 1, words);
    CharCliOnExtraBits(2, words);
    CharCliOnMapInit(32, 16, 50);
    const std::vector<u32> map = MapWords();

    CharCliLeaveGame();
    CharCliContext *context = CharCliGetContext();
    EXPECT_EQ(context->challengeSortArray.Count(), 0u);
    EXPECT_EQ(context->markerArray.Count(), 0u);
    EXPECT_EQ(context->activeChallenge, 0u);
    EXPECT_EQ(context->accumMapInitData.Count(), 0u);
    CharMapPosition point;
    CharCliGetMapPoint(&point);
    EXPECT_EQ(point.x, INF);
    EXPECT_EQ(MapWords(), map);
    EXPECT_EQ(CharCliGetMapDims()->x, 32u);
    EXPECT_TRUE(CharCliGetChallengeBits()->BitTest(9));
    EXPECT_EQ(CharCliGetMissionBits(0), 3u);
    EXPECT_TRUE(CharCliGetExtraBits()->BitTest(33));
}

// The receive rows carry the map's messages to their entry points.
TEST_F(CharChallenge, TheMapArrivesThroughTheReceiveRows) {
    GameChannelDouble server;
    server.Open(false);
    std::vector<u32> cells(32 * 32 / 32, 0);
    cells[5] = 0xF0F0F0F0;
    cells[20] = 0x0000FFFF;
    GameWire wire;
    wire.U16(139).U32(32).U32(32);
    const std::vector<u8> data = explored_map::Encode(32, 32, cells);
    wire.U32((u32)data.size());
    for (const std::vector<u32> &piece : explored_map::Pieces(data, 3)) {
        wire.U16(138).U16((u32)piece.size());
        for (u32 w : piece)
            wire.U32(w);
    }
    wire.U16(140).F32(31).F32(0);
    wire.U16(103).F32(5).F32(6).U16(2);
    EXPECT_EQ(server.Receive(wire), 1u);
    cells[0] |= 0xC0000000;
    cells[1] |= 0xC0000000;
    EXPECT_EQ(MapWords(), cells);
    ASSERT_EQ(s_told.size(), 2u);
    EXPECT_EQ(s_told[1], (Told{UI_MSG_MAP_POINT, {Bits(5), Bits(6), 2}}));
    EXPECT_TRUE(Logged().empty());
    server.Close();
}

struct Played {
    std::u16string file;
    float x, y, z;
    u32 flags;
};
std::vector<Played> s_played;
void ObservePlay(const char16_t *fileName, const SoundInfo &info) {
    s_played.push_back({fileName, info.m_position.x, info.m_position.y, info.m_position.z, info.m_flags});
}

// The server's point sound plays the file on the ground at the point; with
// no map, or no point, it is logged and nothing plays.
TEST_F(CharChallenge, PointSoundsPlayOnTheGround) {
    s_played.clear();
    SoundTestObservePlays(ObservePlay);
    const CharMapPosition point = {100, 200, 0, 0};
    CharCliOnPointSound(&point, 1234);
    EXPECT_TRUE(LoggedWith("CharCliOnPointSound (file 1234"));
    WithWorld();
    const CharMapPosition nowhere = {std::nanf(""), 200, 0, 0};
    CharCliOnPointSound(&nowhere, 1234);
    CharCliOnPointSound(&point, 1234);
    SoundTestObservePlays(nullptr);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(1234, name);
    ASSERT_EQ(s_played.size(), 1u);
    EXPECT_EQ(s_played[0].file, std::u16string(name));
    EXPECT_EQ(s_played[0].x, 100.0f);
    EXPECT_EQ(s_played[0].y, 200.0f);
    EXPECT_EQ(s_played[0].z, MapGetAltitude({100, 200, 0, 0}, 1));
    EXPECT_EQ(s_played[0].flags & 1, 1u);
    EXPECT_EQ(Logged().size(), 2u);
}

} // namespace challenge_test
