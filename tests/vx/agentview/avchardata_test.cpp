// The character data cache: the stat pool arithmetic (adding, advancing and
// rescaling to a new maximum), the read-back record, the status rules and
// their broadcasts, and readers that never create records.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/avchardata.h"

namespace avchardata_test {

using IAgentView::CCharStat;

// Greater than zero so that AGENT - 1 is still a valid id, which the first cache test reads as an
// entry that was never written.
constexpr u32 AGENT = 7;

// The arguments come in the order the tests care about, not in the order of the struct, whose
// initializer starts with the two rates. Left out, they give a full limit, no rates and a maximum
// of 0, which counts as unknown.
CCharStat Pool(float current, float limit = 1.0f, u32 max = 0, float currentRate = 0, float limitRate = 0) {
    return {limitRate, currentRate, limit, current, max};
}

TEST(AvCharDataPool, ClampedAddition) {
    struct Row {
        float a, x, value, change;
    };
    const Row rows[] = {
        {0.8f, 0.5f, 1.0f, 0.2f},    // capped at full
        {0.3f, -0.5f, 0.0f, -0.3f},  // stops at empty
        {-0.2f, -0.3f, -0.2f, 0.0f}, // but no further once below
        {-0.2f, 0.5f, 0.3f, 0.5f},   // and rises again
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.a << " + " << row.x);
        // A value no row expects, so the row with a change of 0 passes only if the call really
        // writes its result.
        float change = 99;
        EXPECT_FLOAT_EQ(StatClampAdd(row.a, row.x, &change), row.value);
        EXPECT_FLOAT_EQ(change, row.change);
    }
}

// A pool holds fractions, so a new maximum has to convert them through points. Raised from 80 to
// 100, half full is 40 points, plus the 20 gained makes 60 of 100, or 0.6. The rate keeps its
// points and only changes its scale: 0.1 of 80 is 8 points, or 0.08 of 100. Nothing clamps the
// result: 10 points less 80 is -70 of 20, or -3.5.
TEST(AvCharDataPool, ANewMaximumMovesThePointsByItsChange) {
    struct Row {
        const char *what;
        u32 oldMax, newMax;
        float current, rate, currentAfter, rateAfter;
    };
    const Row rows[] = {
        {"raised: 40 + 20 points of 100", 80, 100, 0.5f, 0.1f, 0.6f, 0.08f},
        {"lowered: 50 - 20 points of 80", 100, 80, 0.5f, 0.1f, 0.375f, 0.125f},
        {"full stays full when raised", 80, 100, 1.0f, 0, 1.0f, 0},
        {"full stays full when lowered", 100, 80, 1.0f, 0, 1.0f, 0},
        {"lowered by more than the points held", 100, 20, 0.1f, 0, -3.5f, 0},
        {"an unknown maximum only takes the new one", 0, 100, 0.5f, 0.1f, 0.5f, 0.1f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        CCharStat pool = Pool(row.current, 1.0f, row.oldMax, row.rate);
        StatPoolSetMax(&pool, row.newMax);
        EXPECT_FLOAT_EQ(pool.current, row.currentAfter);
        EXPECT_FLOAT_EQ(pool.currentRate, row.rateAfter);
        // The limit is not rescaled with the current value; it stays at the 1.0 it was given.
        EXPECT_FLOAT_EQ(pool.limit, 1.0f);
        EXPECT_EQ(pool.max, row.newMax);
    }
    // Each field starts away from its reset value, so a field the reset missed would show.
    CCharStat pool = Pool(0.5f, 0.7f, 100, 0.1f, 0.2f);
    StatPoolSetMax(&pool, 0);
    EXPECT_EQ(pool.current, 1.0f) << "a maximum of 0 resets the pool";
    EXPECT_EQ(pool.limit, 1.0f);
    EXPECT_EQ(pool.currentRate, 0.0f);
    EXPECT_EQ(pool.limitRate, 0.0f);
    EXPECT_EQ(pool.max, 0u);
}

// An addition starts from the smaller of current and limit: 0.6 + 0.2 is 0.8, where starting from
// current would have stopped at 1.0.
TEST(AvCharDataPool, AddingStartsFromTheShownFraction) {
    CCharStat pool = Pool(1.0f, 0.6f);
    StatPoolAdd(&pool, 0.2f);
    EXPECT_FLOAT_EQ(pool.current, 0.8f);
    pool = Pool(0.4f, 0.6f, 0, 0.5f, -0.25f);
    // Current and limit advance separately, each by its own rate: 0.4 + 0.5 * 2 is 1.4 and is
    // capped at 1.0, and 0.6 - 0.25 * 2 is 0.1. The current value may therefore end above the
    // limit.
    StatPoolUpdate(&pool, 2.0f);
    EXPECT_FLOAT_EQ(pool.current, 1.0f);
    EXPECT_FLOAT_EQ(pool.limit, 0.1f);
}

// Runs the cache with a listening frame beside it, so a test can compare the stored values and the
// exact list of broadcasts they caused.
class AvCharData : public av_test::AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        // The list is static and outlives the fixture object, so it would still hold the messages
        // of the test before.
        s_broadcasts.clear();
        m_ears = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : {UI_MSG_AGENT_LEVEL, UI_MSG_AGENT_PROFESSIONS, UI_MSG_CHAR_STATUS_CHANGED})
            FrameSubscribe(m_ears, msgId);
    }
    void TearDown() override {
        FrameDestroy(m_ears);
        // Drops the records between tests; the test of an unseen agent relies on finding none for
        // the same id.
        AvCharDataShutdown();
        AvFixture::TearDown();
    }
    AvCharStatRecord Stat(u32 stat) {
        AvCharStatRecord r;
        AvCharDataGetStat(AGENT, stat, &r);
        return r;
    }

    // Static because the frame callback is a plain function without a fixture object. Each entry
    // is the message id followed by its payload words, in order of arrival.
    static std::vector<std::vector<u32>> s_broadcasts;

private:
    // Reads the payload as plain words and takes no more than the message has in use here: two for
    // a level, three for professions and for a status change.
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        const u32 *w = (const u32 *)msg;
        if (hdr.msgId == UI_MSG_AGENT_LEVEL)
            s_broadcasts.push_back({hdr.msgId, w[0], w[1]});
        else if (hdr.msgId == UI_MSG_AGENT_PROFESSIONS || hdr.msgId == UI_MSG_CHAR_STATUS_CHANGED)
            s_broadcasts.push_back({hdr.msgId, w[0], w[1], w[2]});
        return 0;
    }
    FrameId m_ears = 0;
};
std::vector<std::vector<u32>> AvCharData::s_broadcasts;

// The reads come first and the check for a record after them, so a reader that quietly created one
// would be caught. Without a record the level reads as 255, and profession and status as 0.
TEST_F(AvCharData, ReadersOfAnUnseenAgentCreateNothing) {
    EXPECT_EQ(AvCharDataGetLevel(AGENT), 255);
    EXPECT_EQ(AvCharDataGetProfession(AGENT, 1), 0);
    EXPECT_EQ(AvCharDataGetStatus(AGENT), 0u);
    EXPECT_FALSE(AvCharDataIsKnown(AGENT));
    // An unseen agent's health reads as full with a maximum of 0, not as empty.
    const AvCharStatRecord r = Stat(AV_CHAR_STAT_HEALTH);
    EXPECT_EQ(r.fraction, 1.0f);
    EXPECT_EQ(r.max, 0u);
    AvCharDataSetLevel(AGENT, 12);
    EXPECT_TRUE(AvCharDataIsKnown(AGENT));
    EXPECT_FALSE(AvCharDataIsKnown(AGENT - 1)) << "a grown array leaves the other entries empty";
    EXPECT_EQ(AvCharDataGetLevel(AGENT - 1), 255);
}

TEST_F(AvCharData, TheReadBackRecord) {
    AvCharDataSetStatMax(AGENT, AV_CHAR_STAT_HEALTH, 100);
    AvCharDataSetStatLimit(AGENT, AV_CHAR_STAT_HEALTH, 0.6f, 0);
    AvCharDataSetStatRate(AGENT, AV_CHAR_STAT_HEALTH, 0.05f);
    AvCharStatRecord r = Stat(AV_CHAR_STAT_HEALTH);
    EXPECT_FLOAT_EQ(r.fraction, 0.6f) << "the smaller of limit and current";
    EXPECT_EQ(r.max, 100u);
    EXPECT_FLOAT_EQ(r.rate, 0.05f);
    // Below zero it reads as empty, and regeneration lifts it again.
    AvCharDataSetStatCurrent(AGENT, AV_CHAR_STAT_HEALTH, -0.5f);
    EXPECT_EQ(Stat(AV_CHAR_STAT_HEALTH).fraction, 0.0f);
    // Twenty seconds at 0.05 lift -0.5 to 0.5. That is below the limit of 0.6, so the fraction
    // read is the current value.
    AvCharDataUpdateAll(20.0f);
    EXPECT_FLOAT_EQ(Stat(AV_CHAR_STAT_HEALTH).fraction, 0.5f);
    // Dead: fraction and rate read as 0 whatever the pool holds.
    AvCharDataSetStatus(AGENT, 0, false);
    // Written straight into the record, because setting the dead status through
    // AvCharDataSetStatus would empty the pools and leave nothing to hide.
    AvCharDataGet(AGENT)->status = CHAR_STATUS_DEAD;
    r = Stat(AV_CHAR_STAT_HEALTH);
    EXPECT_EQ(r.fraction, 0.0f);
    EXPECT_EQ(r.rate, 0.0f);
    // Death only masks what is read; the pool keeps its 0.5.
    EXPECT_FLOAT_EQ(AvCharDataGet(AGENT)->stats[AV_CHAR_STAT_HEALTH].current, 0.5f);
}

// The bit that blocks an addition differs by call: 0x2 stops AvCharDataAddHealth and 0x1 stops
// AvCharDataAddStat, while the other bit lets the amount through in both.
TEST_F(AvCharData, FlaggedAdditionsChangeNothing) {
    struct Row {
        const char *what;
        void (*add)(float amount);
        float health, energy;
    };
    const Row rows[] = {
        {"health", [](float x) { AvCharDataAddHealth(AGENT, 0, x, 0); }, 0.75f, 1.0f},
        {"health, flag 0x2", [](float x) { AvCharDataAddHealth(AGENT, 0, x, 0x2); }, 1.0f, 1.0f},
        {"health, flag 0x1", [](float x) { AvCharDataAddHealth(AGENT, 0, x, 0x1); }, 0.75f, 1.0f},
        {"stat", [](float x) { AvCharDataAddStat(AGENT, 0, AV_CHAR_STAT_ENERGY, x, 0x2); }, 1.0f, 0.75f},
        {"stat, flag 0x1", [](float x) { AvCharDataAddStat(AGENT, 0, AV_CHAR_STAT_ENERGY, x, 0x1); }, 1.0f, 1.0f},
        {"energy", [](float x) { AvCharDataAddEnergy(AGENT, AV_CHAR_STAT_ENERGY, x); }, 1.0f, 0.75f},
        {"energy to health: logged", [](float x) { AvCharDataAddEnergy(AGENT, AV_CHAR_STAT_HEALTH, x); }, 1.0f, 1.0f},
        {"a stat the cache lacks: logged", [](float x) { AvCharDataAddStat(AGENT, 0, 2, x, 0); }, 1.0f, 1.0f},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Fills both pools again, so an accepted -0.25 reads as 0.75 in each row and does not add
        // up over the table.
        AvCharDataReset(AGENT);
        row.add(-0.25f);
        EXPECT_FLOAT_EQ(Stat(AV_CHAR_STAT_HEALTH).fraction, row.health);
        EXPECT_FLOAT_EQ(Stat(AV_CHAR_STAT_ENERGY).fraction, row.energy);
    }
}

TEST_F(AvCharData, StatusRulesAndBroadcasts) {
    constexpr u32 N = UI_MSG_CHAR_STATUS_CHANGED, DEAD = CHAR_STATUS_DEAD;
    AvCharDataSetStatCurrent(AGENT, AV_CHAR_STAT_HEALTH, 0.5f);
    AvCharDataSetStatRate(AGENT, AV_CHAR_STAT_HEALTH, 0.1f);
    AvCharDataChangeStatus(AGENT, 0x2, true);
    AvCharDataChangeStatus(AGENT, 0x2, true); // the same status: nothing
    AvCharDataChangeStatus(AGENT, 0x2 | 0x1, true); // an unnotified bit: nothing
    EXPECT_FLOAT_EQ(AvCharDataGet(AGENT)->stats[AV_CHAR_STAT_HEALTH].current, 0.5f);
    // Bit 0x1 is stored but not announced: the broadcast expected below carries 0x2 | DEAD as the
    // status and DEAD alone as the change.
    AvCharDataChangeStatus(AGENT, 0x3 | DEAD, true);
    EXPECT_EQ(AvCharDataGet(AGENT)->stats[AV_CHAR_STAT_HEALTH].current, 0.0f) << "newly dead empties the pools";
    EXPECT_EQ(AvCharDataGet(AGENT)->stats[AV_CHAR_STAT_HEALTH].currentRate, 0.0f);
    // Staying dead does not empty the pools again.
    AvCharDataSetStatCurrent(AGENT, AV_CHAR_STAT_HEALTH, 0.3f);
    AvCharDataChangeStatus(AGENT, 0x2 | DEAD, false);
    EXPECT_FLOAT_EQ(AvCharDataGet(AGENT)->stats[AV_CHAR_STAT_HEALTH].current, 0.3f);
    // Setting does not compare with the old status as changing does. The pools are emptied
    // although the agent was dead already, and the message reports the whole notify mask as
    // changed.
    AvCharDataSetStatus(AGENT, DEAD, true);
    EXPECT_EQ(AvCharDataGet(AGENT)->stats[AV_CHAR_STAT_HEALTH].current, 0.0f) << "set dead always empties";
    // With false as the last argument the status is stored without a message, which is why the
    // list below ends at three entries.
    AvCharDataSetStatus(AGENT, 0x1, false);
    const std::vector<std::vector<u32>> expected = {
        {N, AGENT, 0x2, 0x2}, {N, AGENT, 0x2 | DEAD, DEAD}, {N, AGENT, DEAD, AV_CHAR_STATUS_NOTIFY_MASK}};
    EXPECT_EQ(s_broadcasts, expected);
    EXPECT_EQ(AvCharDataGetStatus(AGENT), 0x1u);
}

// Of the setters called here, those for level and professions reach the listener; the status is
// set with its broadcast turned off.
TEST_F(AvCharData, SettersAndReset) {
    AvCharDataSetLevel(AGENT, 20);
    AvCharDataSetProfessions(AGENT, 3, 5);
    AvCharDataSetGuild(AGENT, 77);
    AvCharDataSetTeamColour(AGENT, 4);
    AvCharDataSetPose(AGENT, 2);
    AvCharDataSetStatMax(AGENT, AV_CHAR_STAT_ENERGY, 30);
    AvCharDataSetStatus(AGENT, 0x2, false);
    EXPECT_EQ(AvCharDataGetProfession(AGENT, 0), 3);
    EXPECT_EQ(AvCharDataGetProfession(AGENT, 1), 5);
    const std::vector<std::vector<u32>> expected = {{UI_MSG_AGENT_LEVEL, AGENT, 20},
                                                    {UI_MSG_AGENT_PROFESSIONS, AGENT, 3, 5}};
    EXPECT_EQ(s_broadcasts, expected);
    AvCharDataReset(AGENT);
    const IAgentView::CCharData *data = AvCharDataGet(AGENT);
    EXPECT_EQ(data->level, 255);
    EXPECT_EQ(data->primary + data->secondary + data->guildId + data->teamColour, 0);
    EXPECT_EQ(data->status, 0u);
    EXPECT_EQ(data->stats[AV_CHAR_STAT_ENERGY].max, 0u);
    EXPECT_EQ(data->pose, 2) << "the pose outlives a reset";
    // An id beyond the cache is logged and stores nothing.
    EXPECT_EQ(AvCharDataGet(70000), nullptr);
    AvCharDataSetLevel(70000, 3);
    EXPECT_EQ(AvCharDataGetLevel(70000), 255);
}

} // namespace avchardata_test
