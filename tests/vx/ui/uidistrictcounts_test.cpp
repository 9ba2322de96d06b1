// District population counts: the cache's freshness (asked again only from
// 31 s on), the answers arriving as network events, failed and unknown
// answers, expiry and clearing.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/frame_fixture.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/uidistrictcounts.h"

namespace {

class DistrictCountsTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        // Requests stay queued as made: the test answers them itself.
        GcRequestTestHold(true);
        DistrictCountsCreate();
        s_updates.clear();
        m_listener = FrameCreate(0, 0, 1, ListenerProc, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_DISTRICT_COUNTS_UPDATED);
    }
    void TearDown() override {
        FrameDestroy(m_listener);
        DistrictCountsDestroy();
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        Pass(0);
        EXPECT_EQ(GcRequestQueueCount(), 0u);
        FrameFixture::TearDown();
    }

    static int ListenerProc(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId == UI_MSG_DISTRICT_COUNTS_UPDATED)
            s_updates.push_back(*(const UiDistrictCountsUpdated *)msg);
        return 0;
    }
    // District count requests made (held in the queue; the log-in that goes
    // ahead of each, with nobody logged in, cancels the ones before).
    static u32 Asked() {
        u32 count = 0;
        for (u32 i = 0; i < GcRequestQueueCount(); ++i) {
            const GcRequest *r = GcRequestTestGet(i);
            if ((r->m_kind & GC_KIND_ID_MASK) == GC_KIND_DISTRICT_COUNTS)
                ++count;
        }
        return count;
    }
    // The request layer's answer for (map, territory), as a network event.
    void Answer(u32 map, i32 territory, u32 error, u32 language = 0, u32 count = 0) {
        GcDistrictRecord record = {};
        record.error = error;
        record.b = map;
        record.c = (u32)territory;
        record.counts[language] = count;
        EventPost(m_context, 0, GC_EVENT_DISTRICT_COUNTS, &record, sizeof(record));
        Pass(0);
    }

    FrameId m_listener = 0;
    static inline std::vector<UiDistrictCountsUpdated> s_updates;
};

TEST_F(DistrictCountsTest, AnswersAreFreshFor31Seconds) {
    EXPECT_EQ(DistrictCountsGetStatus(5, 2), DISTRICT_COUNTS_STATUS_NONE);
    DistrictCountsRequest(5, 2);
    EXPECT_EQ(Asked(), 1u);
    EXPECT_EQ(DistrictCountsGetStatus(5, 2), DISTRICT_COUNTS_STATUS_CURRENT) << "asked, not answered";
    DistrictCountsRequest(5, 2);
    EXPECT_EQ(Asked(), 1u) << "an answer is pending";

    Answer(5, 2, 0, 3, 4);
    ASSERT_EQ(s_updates.size(), 1u);
    EXPECT_EQ(s_updates[0].mapId, 5u);
    EXPECT_EQ(s_updates[0].territory, 2);
    EXPECT_EQ(DistrictCountsGet(5, 2, 3), 4u);
    EXPECT_EQ(DistrictCountsGet(5, 2, 0), 0u);

    Pass(30999);
    EXPECT_EQ(DistrictCountsGetStatus(5, 2), DISTRICT_COUNTS_STATUS_CURRENT);
    DistrictCountsRequest(5, 2);
    EXPECT_EQ(Asked(), 1u) << "fresh until 31 s";
    Pass(1);
    EXPECT_EQ(DistrictCountsGetStatus(5, 2), DISTRICT_COUNTS_STATUS_STALE);
    EXPECT_EQ(DistrictCountsGet(5, 2, 3), 4u) << "stale counts stay readable";
    DistrictCountsRequest(5, 2);
    EXPECT_EQ(Asked(), 2u);

    // Another territory of the same map is a record of its own.
    DistrictCountsRequest(5, -2);
    EXPECT_EQ(Asked(), 3u);
    EXPECT_EQ(DistrictCountsGetStatus(5, 3), DISTRICT_COUNTS_STATUS_NONE);
}

TEST_F(DistrictCountsTest, UnknownAndFailedAnswers) {
    DistrictCountsRequest(7, 0);
    // Nobody asked for (7, 1): dropped without a word.
    Answer(7, 1, 0, 0, 9);
    EXPECT_TRUE(s_updates.empty());
    EXPECT_EQ(DistrictCountsGetStatus(7, 1), DISTRICT_COUNTS_STATUS_NONE);

    // A failed request ends the wait and is asked again next time.
    Answer(7, 0, GC_ERROR_CONNECTION_LOST);
    ASSERT_EQ(s_updates.size(), 1u);
    EXPECT_EQ(DistrictCountsGetStatus(7, 0), DISTRICT_COUNTS_STATUS_STALE);
    EXPECT_EQ(DistrictCountsGet(7, 0, 0), 0u);
    DistrictCountsRequest(7, 0);
    EXPECT_EQ(Asked(), 2u);
    // Other network events are not this service's.
    GcDistrictRecord record = {};
    record.b = 7;
    EventPost(m_context, 0, GC_EVENT_TRAVEL, &record, sizeof(record));
    Pass(0);
    EXPECT_EQ(s_updates.size(), 1u);
}

TEST_F(DistrictCountsTest, ExpireDropsOldRecordsAndClearDropsAll) {
    DistrictCountsRequest(1, 0);
    Answer(1, 0, 0, 0, 2);
    Pass(200000);
    DistrictCountsRequest(2, 0);
    Answer(2, 0, 0, 0, 3);
    Pass(100999);
    DistrictCountsExpire();
    EXPECT_NE(DistrictCountsGetStatus(1, 0), DISTRICT_COUNTS_STATUS_NONE) << "300999 ms is not too old";
    Pass(1);
    DistrictCountsExpire();
    EXPECT_EQ(DistrictCountsGetStatus(1, 0), DISTRICT_COUNTS_STATUS_NONE);
    EXPECT_NE(DistrictCountsGetStatus(2, 0), DISTRICT_COUNTS_STATUS_NONE);
    DistrictCountsClear();
    EXPECT_EQ(DistrictCountsGetStatus(2, 0), DISTRICT_COUNTS_STATUS_NONE);
}

} // namespace
