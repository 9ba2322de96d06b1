// Observable games and tournaments through the in-memory game channel: the
// server's batches, records, side entries, stages and observable games, what
// the windows read and hear, the stage requests on the stepped clock, the
// HUD notice, and the messages outside the protocol that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "engine/text/text.h"
#include "tests/vx/mission/mission_channel_fixture.h"
#include "vx/const/const.h"
#include "vx/mission/missioncontext.h"
#include "vx/mission/missiontourn.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/party/partycli.h"

using mission_channel::Heard;
using mission_channel::MissionChannelFixture;

namespace missiontourn_test {

void DecodeTourn(u32 msgId, void *msg, Heard *out) {
    if (msgId == UI_MSG_TOURN_STAGE_CHANGED) {
        const u32 *words = static_cast<const u32 *>(msg);
        out->words = {words[0], words[1]};
    } else if (msgId == UI_MSG_TOURN_NOTICE) {
        const MissionTournNotice *notice = static_cast<const MissionTournNotice *>(msg);
        out->words = {notice->action, notice->tournament, notice->remaining};
        if (notice->text)
            out->text = notice->text;
    }
}

// A tournament record: index, kind, state, the seconds to its next event.
GameWire Record(u32 index, u32 kind, u32 state = 1, u32 nextSeconds = 0, u32 id = 375) {
    GameWire wire = GameWire().U16(id).U32(index).U8(kind).U32(500 + index);
    for (u32 field = 4; field <= 23; ++field) {
        const u32 value = field == 8 ? nextSeconds : field == 11 ? 7 : field == 13 ? 9 : field == 23 ? state : 0;
        if (field <= 8 || field == 19 || field == 22)
            wire.U32(value);
        else if (field >= 14 && field <= 18)
            wire.U16(value);
        else
            wire.U8(value);
    }
    return wire;
}

GameWire Side(u32 tournament, u32 value, u32 kind, const std::u16string &name, u32 id = 379) {
    return GameWire().U16(id).U32(tournament).U16(value).U8(kind).Text(name);
}

GameWire StageParty(u32 partyId, const std::u16string &name) {
    GameWire wire = GameWire().U16(382).U16(partyId).Text(name).Text(u"TAG");
    // {i16, i8 x4, i16, i16, i8 x4, i16, i16, i32 x3, i8}
    wire.U16(1).U8(2).U8(3).U8(4).U8(5).U16(6).U16(7).U8(8).U8(9).U8(10).U8(11).U16(12).U16(13).U32(14).U32(15)
        .U32(16).U8(17);
    return wire;
}

GameWire Observable(u32 key, u32 parties) {
    GameWire wire = GameWire().U16(419).U32(key).U16(1).U16(2).U8(3).U8(4).U8(5).U8(parties);
    for (u32 i = 0; i < parties; ++i)
        wire.U8(3).U8(10 + i).U8(20).U8(21).U8(22).U8(23).U8(24).U16(300 + i).U8(40).Text(u"Team");
    return wire;
}

// The first map whose row has this type.
u32 MapOfType(u32 type) {
    for (u32 id = 0; id < MISSIONS; ++id) {
        const ConstMissionClientData *row = ConstMissionGetClientData(id);
        if (row && row->mapType == type)
            return id;
    }
    return MISSIONS;
}

class MissionTournTest : public MissionChannelFixture {
protected:
    MissionTournTest()
        : MissionChannelFixture({UI_MSG_PARTY_BATTLES_CHANGED, UI_MSG_TOURN_CHANGED, UI_MSG_TOURN_STAGE_CHANGED,
                                 UI_MSG_TOURN_NOTICE, UI_MSG_OBSERVE_LIST_READY},
                                DecodeTourn) {}
    void SetUp() override {
        MissionChannelFixture::SetUp();
        GcGameDropTestReset();
    }
    std::vector<u32> Ids() {
        std::vector<u32> ids;
        for (const Heard &h : m_heard)
            ids.push_back(h.msgId);
        m_heard.clear();
        return ids;
    }
};

// During a batch the windows read the old table; at its end the tables swap
// and the windows hear the battle list's message, then the tournaments'.
// A batch begun twice or ended without its start is ignored.
TEST_F(MissionTournTest, BatchesSwapTheTablesAtTheirEnd) {
    Receive(Record(3, 0));
    ASSERT_NE(MissionCliTournGetEntry(3), nullptr);
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_TOURN_CHANGED}));

    Receive(GameWire().U16(373));
    EXPECT_TRUE(MissionCliTournIsBatching());
    Receive(Record(5, 1));
    Receive(Record(6, 0));
    EXPECT_NE(MissionCliTournGetEntry(3), nullptr) << "the old table is still shown";
    EXPECT_EQ(MissionCliTournGetEntry(5), nullptr);
    EXPECT_EQ(MissionCliTournGetCount(), 1u);
    EXPECT_TRUE(Ids().empty()) << "nothing while filling";
    Receive(GameWire().U16(373));
    EXPECT_EQ(GcGameDropGetCount(373), 1u);

    Receive(GameWire().U16(374));
    EXPECT_FALSE(MissionCliTournIsBatching());
    EXPECT_EQ(MissionCliTournGetEntry(3), nullptr);
    ASSERT_NE(MissionCliTournGetEntry(5), nullptr);
    EXPECT_EQ(MissionCliTournGetEntry(5)->kind, 1u);
    EXPECT_EQ(MissionCliTournGetCount(), 2u);
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_PARTY_BATTLES_CHANGED, UI_MSG_TOURN_CHANGED}));
    u32 cursor = 0, seen = 0;
    while (const MissionTournRecord *record = MissionCliTournEnum(&cursor))
        seen = seen * 10 + record->index;
    EXPECT_EQ(seen, 56u);
    Receive(GameWire().U16(374));
    EXPECT_EQ(GcGameDropGetCount(374), 1u);
}

// Records replaced, updated, removed with their side entry, their stages
// dropped; indexes from the bound up and updates of missing records are
// refused.
TEST_F(MissionTournTest, RecordsAndSideEntries) {
    Receive(Record(2, 0));
    Receive(Record(2, 1));
    EXPECT_EQ(MissionCliTournGetCount(), 1u) << "replaced, not added";
    EXPECT_EQ(MissionCliTournGetEntry(2)->kind, 1u);
    Receive(Record(4, 0, 1, 0, 378));
    EXPECT_EQ(GcGameDropGetCount(378), 1u);
    EXPECT_EQ(MissionCliTournGetEntry(4), nullptr);
    Receive(Record(MISSION_TOURN_RECORDS_MAX, 0));
    EXPECT_EQ(GcGameDropGetCount(375), 1u);
    EXPECT_EQ(MissionCliGetContext()->m_tourn.tables[0].records.Count(), 3u) << "the table did not grow";

    Receive(Side(2, 40, 4, u"Blue"));
    Receive(Side(2, 41, 6, u"Red"));
    EXPECT_EQ(MissionCliTournGetSideValue(2), 40u);
    Receive(GameWire().U16(380).U32(2).U16(99));
    EXPECT_EQ(MissionCliTournGetSideValue(2), 40u) << "no entry of that value";
    Receive(GameWire().U16(380).U32(2).U16(0));
    EXPECT_EQ(MissionCliTournGetSideValue(2), 41u) << "value 0 matches any";
    Receive(Side(2, 44, 7, u"Green", 381));
    EXPECT_EQ(MissionCliTournGetSideValue(2), 44u);

    Receive(StageParty(1, u"One"));
    Receive(GameWire().U16(383).U32(2).U16(0).U8(1));
    ASSERT_EQ(MissionCliTournGetPartyCount(2, 0), 1u);
    Receive(GameWire().U16(377).U32(2));
    EXPECT_EQ(MissionCliTournGetPartyCount(2, 0), 0u);
    EXPECT_NE(MissionCliTournGetEntry(2), nullptr) << "the record stays";
    EXPECT_EQ(MissionCliTournGetSideValue(2), 0u);

    Receive(Side(2, 45, 7, u"Again"));
    Receive(GameWire().U16(376).U32(2));
    EXPECT_EQ(MissionCliTournGetEntry(2), nullptr);
    EXPECT_EQ(MissionCliTournGetCount(), 0u);
    EXPECT_EQ(MissionCliTournGetSideValue(2), 0u);
    Receive(GameWire().U16(376).U32(2));
    EXPECT_EQ(GcGameDropGetCount(376), 1u);
}

// A stage's parties arrive before it: numbered in order, an id of 0xFFFF
// stored as -1; a stage of an unknown tournament discards them. Two detail
// requests 1999 ms apart send one request; after a minute the state is no
// longer known.
TEST_F(MissionTournTest, StagesAndTheirDetailRequests) {
    Receive(Record(8, 0));
    Receive(StageParty(12, u"Hawks"));
    Receive(StageParty(0xFFFF, u"Owls"));
    m_heard.clear();
    Receive(GameWire().U16(383).U32(8).U16(3).U8(2));
    ASSERT_EQ(MissionCliTournGetPartyCount(8, 3), 2u);
    const MissionTournParty *first = MissionCliTournGetParty(8, 3, 0);
    const MissionTournParty *second = MissionCliTournGetParty(8, 3, 1);
    EXPECT_EQ(first->id, 12u);
    EXPECT_EQ(first->ordinal, 1u);
    EXPECT_EQ(std::u16string(first->name), u"Hawks");
    EXPECT_EQ(std::u16string(first->tag), u"TAG");
    EXPECT_EQ(first->values[0], 1u);
    EXPECT_EQ(first->values[MISSION_TOURN_PARTY_VALUES - 1], 17u);
    EXPECT_EQ(second->id, 0xFFFFFFFFu);
    EXPECT_EQ(second->ordinal, 2u);
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].words, (std::vector<u32>{8, 3}));

    Receive(StageParty(13, u"Lost"));
    Receive(GameWire().U16(383).U32(99).U16(0).U8(1));
    Receive(GameWire().U16(383).U32(8).U16(4).U8(1));
    EXPECT_EQ(MissionCliTournGetPartyCount(8, 4), 0u) << "the unknown tournament's parties went";

    // The stage came now: a request at once is too early.
    Sent();
    TimeAdvance(2000);
    EXPECT_EQ(MissionCliTournRequestStage(8, 3), 0u);
    EXPECT_EQ(Sent(), (std::vector<u8>{158, 0, 8, 0, 0, 0, 3, 0, 2}));
    TimeAdvance(1999);
    EXPECT_EQ(MissionCliTournRequestStage(8, 3), 1999u);
    EXPECT_TRUE(Sent().empty());
    TimeAdvance(60000 - 1999 + 1);
    EXPECT_EQ(MissionCliTournRequestStage(8, 3), 0u);
    EXPECT_EQ(Sent(), (std::vector<u8>{158, 0, 8, 0, 0, 0, 3, 0, 0})) << "a minute on, the state is not known";
    EXPECT_EQ(MissionCliTournRequestStage(8, 9), 0u);
    EXPECT_EQ(Sent(), (std::vector<u8>{158, 0, 8, 0, 0, 0, 9, 0, 0})) << "a missing stage";
}

// Observable games replace the table only when the list ends; a list past
// the cap is dropped and logged.
TEST_F(MissionTournTest, ObservableGamesArriveWhole) {
    Receive(Observable(0x1111, 2));
    Receive(Observable(0x2222, 0));
    EXPECT_EQ(MissionCliGetObservableCount(), 0u) << "419 without 420 changes nothing";
    Receive(GameWire().U16(420));
    ASSERT_EQ(MissionCliGetObservableCount(), 2u);
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_OBSERVE_LIST_READY}));
    const MissionObserveGame *game = MissionCliFindObservableGame(0x1111);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(MissionCliGetObserveEntry(0), game);
    EXPECT_EQ(game->partyCount, 2u);
    EXPECT_EQ(game->header[0], 1u);
    EXPECT_EQ(game->header[4], 5u);
    // {second byte, bit 0 and bit 1 of the first, bytes 3-7, the word, the last}
    EXPECT_EQ(std::vector<u32>(game->parties[1].values, game->parties[1].values + MISSION_OBSERVE_PARTY_VALUES),
              (std::vector<u32>{11, 1, 1, 20, 21, 22, 23, 24, 301, 40}));
    EXPECT_EQ(std::u16string(game->parties[0].name), u"Team");
    EXPECT_EQ(MissionCliFindObservableGame(0x2222)->parties[0].values[0], 0u) << "absent parties are zero";

    Receive(Observable(0x3333, 0));
    Receive(GameWire().U16(420));
    EXPECT_EQ(MissionCliGetObservableCount(), 1u);
    EXPECT_EQ(MissionCliFindObservableGame(0x1111), nullptr);

    for (u32 i = 0; i <= MISSION_TOURN_PENDING_MAX; ++i)
        Receive(Observable(i, 0));
    EXPECT_EQ(GcGameDropGetCount(419), 1u);
    Receive(Observable(0x4444, 0));
    Receive(GameWire().U16(420));
    EXPECT_EQ(MissionCliGetObservableCount(), 1u) << "only what followed the dropped transfer";
    EXPECT_NE(MissionCliFindObservableGame(0x4444), nullptr);
}

// The notice: the nearest event of the player's side in a map of the
// tournament's type, its text and action by the tournament's state; none
// where the map type does not match, and zeros once it goes away.
TEST_F(MissionTournTest, TheNoticeFollowsTheNearestEvent) {
    const u32 map4 = MapOfType(4);
    ASSERT_LT(map4, (u32)MISSIONS) << "a map of type 4";
    MissionStateSetMap(map4, MISSION_MAP_GAME);
    struct Row {
        u32 state, sideKind;
        u32 text, action;
    };
    const Row rows[] = {
        {1, 4, 59884, 4},
        {3, 6, 59901, 4},
        {2, 1, 63053, 4},
        {2, 7, 61782, 5}, // no party formed
    };
    for (const Row &row : rows) {
        MissionTournClear(&MissionCliGetContext()->m_tourn);
        Receive(Record(20, 1, row.state, 300));
        Receive(Side(20, 1, row.sideKind, u"Side"));
        ASSERT_FALSE(m_heard.empty());
        const Heard &notice = m_heard.back();
        EXPECT_EQ(notice.msgId, (u32)UI_MSG_TOURN_NOTICE) << row.text;
        EXPECT_EQ(notice.words, (std::vector<u32>{row.action, 20, 300})) << row.text;
        // The coded text starts with the text's id, its parameters follow.
        const std::u16string id = TextEncodeId(row.text);
        EXPECT_EQ(notice.text.compare(0, id.size(), id), 0) << row.text;
        m_heard.clear();
    }

    // Two tournaments: the nearer one wins; kind 0 is not for a type-4 map.
    MissionTournClear(&MissionCliGetContext()->m_tourn);
    Receive(Record(30, 1, 1, 900));
    Receive(Side(30, 1, 4, u"Far"));
    Receive(Record(31, 1, 1, 200));
    Receive(Side(31, 1, 4, u"Near"));
    Receive(Record(32, 0, 1, 10));
    Receive(Side(32, 1, 4, u"Other kind"));
    EXPECT_EQ(m_heard.back().words, (std::vector<u32>{4, 31, 200}));
    TimeAdvance(250 * 1000);
    MissionCliTournRefreshNotice();
    EXPECT_EQ(m_heard.back().words, (std::vector<u32>{4, 31, 0})) << "past events have no time left";
    // A side entry of a kind outside the notice's, then none: zeros, once.
    Receive(GameWire().U16(380).U32(30).U16(0));
    Receive(GameWire().U16(380).U32(31).U16(0));
    EXPECT_EQ(m_heard.back().words, (std::vector<u32>{0, 0, 0}));
    m_heard.clear();
    MissionCliTournRefreshNotice();
    EXPECT_TRUE(m_heard.empty()) << "the cleared notice is not told again";
}

} // namespace missiontourn_test
