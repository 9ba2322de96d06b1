// The request queue's state machine, one request at a time, cancellation by
// mask, reply routing by transaction, the transaction counter and the
// travel message rule, without a server: the requests here wait on the game
// connection's stand-in, whose state the tests set.
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_trace;

// A request that notes its steps; Connect accepts when `accept` says so.
class TraceRequest final : public GcRequest {
public:
    TraceRequest(const char *name, u32 kind, bool accept = true)
        : GcRequest(kind, 0), m_name(name), m_accept(accept) {}
    u32 Connect() override {
        s_trace.push_back(m_name + " connect");
        return m_accept;
    }
    void Send() override { s_trace.push_back(m_name + " send"); }
    void Complete() override {
        s_trace.push_back(m_name + " done " + std::to_string(m_error));
        if (m_follow)
            new TraceRequest(m_follow, m_kind);
    }
    std::string m_name;
    bool m_accept;
    const char *m_follow = nullptr; // a request made by the completion
};

class GcRequestTest : public testing::Test {
protected:
    void SetUp() override {
        s_trace.clear();
        GcGameTestSetReason(0);
        GcRequestSetCounter(0);
    }
    void TearDown() override {
        GcCancelMatching(0xFFFFFFFF);
        GcRunCompletions();
        EXPECT_EQ(GcRequestQueueCount(), 0u);
        GcGameTestSetReason(0);
    }
};

TEST_F(GcRequestTest, EachWayOfEndingGivesItsResult) {
    struct Row {
        const char *name;
        void (*end)(u32 transId);
        u32 error;
    };
    const Row rows[] = {
        {"success", [](u32 id) { EXPECT_EQ(GcOnResult(id, 0), 1u); }, 0},
        {"server error", [](u32 id) { EXPECT_EQ(GcOnResult(id, 9), 0u); }, 9},
        {"connection ended", [](u32) { GcGameTestSetReason(7); }, 7},
        {"server's reason", [](u32) { GcGameTestSetReason(45); }, 45},
        {"being rebuilt", [](u32) { GcGameTestSetReason((u32)NET_PENDING); }, GC_ERROR_CONNECTION_LOST},
        {"cancelled by kind", [](u32) { GcCancelRequests(18); }, GC_ERROR_CANCELLED},
        {"cancelled by flag", [](u32) { GcCancelMatching(GC_KIND_AUTH); }, GC_ERROR_CANCELLED},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        s_trace.clear();
        GcGameTestSetReason(0);
        TraceRequest *request = new TraceRequest("r", GC_KIND_AUTH | 18);
        u32 id = request->m_transId;
        GcRunCompletions();
        ASSERT_EQ(request->m_state, GC_STATE_WAITING);
        // Waiting on a healthy connection: nothing changes.
        GcRunCompletions();
        EXPECT_EQ(GcRequestQueueCount(), 1u);
        row.end(id);
        GcRunCompletions();
        EXPECT_EQ(GcRequestQueueCount(), 0u);
        std::vector<std::string> expected = {"r connect", "r send", "r done " + std::to_string(row.error)};
        EXPECT_EQ(s_trace, expected);
    }
}

TEST_F(GcRequestTest, AFailedConnectionEndsTheRequestBeforeItSends) {
    GcGameTestSetReason(5);
    new TraceRequest("r", 0x40000010);
    GcRunCompletions();
    EXPECT_EQ(s_trace, (std::vector<std::string>{"r connect", "r done 5"}));
}

TEST_F(GcRequestTest, RequestsRunOneAtATimeInCreationOrder) {
    TraceRequest *first = new TraceRequest("a", GC_KIND_AUTH | 12);
    new TraceRequest("b", GC_KIND_AUTH | 19, false);
    new TraceRequest("c", GC_KIND_AUTH | 22);
    GcRunCompletions();
    EXPECT_EQ(s_trace, (std::vector<std::string>{"a connect", "a send"}));
    GcOnResult(first->m_transId, 0);
    GcRunCompletions();
    // b's connection is not on its way yet: it is asked again each time.
    EXPECT_EQ(s_trace, (std::vector<std::string>{"a connect", "a send", "a done 0", "b connect"}));
    GcRunCompletions();
    EXPECT_EQ(s_trace.back(), "b connect");
    EXPECT_EQ(s_trace.size(), 5u);
    GcCancelRequests(19);
    EXPECT_EQ(s_trace[5], "b done 1");
    EXPECT_EQ(s_trace[6], "c connect");
}

TEST_F(GcRequestTest, ARequestMadeByACompletionRunsInTheSamePass) {
    TraceRequest *first = new TraceRequest("a", GC_KIND_AUTH | 12);
    first->m_follow = "b";
    GcRunCompletions();
    GcOnResult(first->m_transId, 0);
    GcRunCompletions();
    EXPECT_EQ(s_trace, (std::vector<std::string>{"a connect", "a send", "a done 0", "b connect", "b send"}));
}

TEST_F(GcRequestTest, RepliesReachOnlyTheirWaitingRequest) {
    TraceRequest *a = new TraceRequest("a", GC_KIND_AUTH | 12);
    TraceRequest *b = new TraceRequest("b", GC_KIND_AUTH | 12);
    GcRunCompletions();
    // Unknown transaction, and one that has not sent yet: ignored.
    EXPECT_EQ(GcOnResult(9999, 0), 0u);
    EXPECT_EQ(GcOnResult(b->m_transId, 0), 0u);
    EXPECT_EQ(b->m_state, GC_STATE_NEW);
    EXPECT_EQ(GcFindWaiting(a->m_transId, 12), a);
    EXPECT_EQ(GcFindWaiting(a->m_transId, 15), nullptr); // another family's reply
    GcOnResult(a->m_transId, 0);
    GcRunCompletions();
    EXPECT_EQ(b->m_state, GC_STATE_WAITING);
}

TEST_F(GcRequestTest, TheTransactionCounterSkipsZero) {
    GcRequestSetCounter(0xFFFFFFFE);
    TraceRequest *a = new TraceRequest("a", 12);
    TraceRequest *b = new TraceRequest("b", 12);
    EXPECT_EQ(a->m_transId, 0xFFFFFFFFu);
    EXPECT_EQ(b->m_transId, 1u);
}

TEST_F(GcRequestTest, ShutDownDropsQueuedRequestsWithoutResults) {
    new TraceRequest("a", 12);
    new TraceRequest("b", 12);
    GcRunCompletions();
    NetClientShutdown();
    EXPECT_EQ(GcRequestQueueCount(), 0u);
    EXPECT_EQ(s_trace, (std::vector<std::string>{"a connect", "a send"}));
}

TEST(GcRequestRulesTest, CancellationMaskMatchesByFlagOrKindId) {
    struct Row {
        u32 mask, kind;
        bool matches;
    };
    const Row rows[] = {
        {0xFFFFFFFF, 0x80000001, true},   // everything
        {0xDFFFFFFF, 0xC000000F, true},   // the log-in's mask: all requests
        {0xDFFFFFFF, 0x00000010, false},  // ... but a game entry without flags only by id 0xFFFF
        {0x40000000, 0xC000000E, true},   // travel flag: district counts
        {0x40000000, 0xC0000010, true},   // and game entry
        {0x40000000, 0x80000011, false},  // not the play request
        {0x60000000, 0xC000000F, true},   // game entry's mask
        {0x00000001, 0x80000001, true},   // by kind id
        {0x00000001, 0x80000011, false},  // another id
        {0x00000000, 0x80000000, true},   // kind id 0 (account creation)
        {0x10000000, 0x90000007, true},   // the log-in state flag while set
        {0x10000000, 0x80000007, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(GcRequestMaskMatches(row.mask, row.kind), row.matches) << std::hex << row.mask << " " << row.kind;
}

TEST(GcRequestRulesTest, TravelUsesTheKeyMessageOnlyForTheSecondForm) {
    struct Row {
        i32 a;
        u32 message;
    };
    const Row rows[] = {
        {2, 37},  {34, 37}, {66, 37}, {0x7FFFFFE2, 37}, // low five bits 2
        {3, 41},  {0, 41},  {11, 41}, {-2, 41},         // others
        {-30, 41},                                      // low bits 2 but negative
    };
    for (const Row &row : rows)
        EXPECT_EQ(GcTravelMessageId(row.a), row.message) << row.a;
}

TEST(GcAccountRulesTest, FlagsValuesAndPingFollowTheirRules) {
    GcLoginReset();
    // Bit 62 set: kind 12 gains 0x2D in the first word only; kind 3 gains
    // 0x3F and bits 17 and 32 in the second.
    GcAccountValue values[3] = {{89, 1}, {1, 2}, {40, 7}};
    GcGetAccountState()->accountKind = 12;
    GcOnAccountUpdate(1ull << 62, 0, 3, values);
    EXPECT_EQ(GcGetAccountFlags(1), (1ull << 62) | 0x2D);
    EXPECT_EQ(GcGetAccountFlags2(1), 0u);
    EXPECT_EQ(GcGetAccountFlags(0), 1ull << 62);
    GcGetAccountState()->accountKind = 3;
    GcOnAccountUpdate(1ull << 62, 0, 3, values);
    EXPECT_EQ(GcGetAccountFlags(1), (1ull << 62) | 0x3F);
    EXPECT_EQ(GcGetAccountFlags2(1), (1ull << 17) | (1ull << 32));
    // Values sorted on arrival, found by key.
    EXPECT_EQ(GcGetAccountValue(1), 2u);
    EXPECT_EQ(GcGetAccountValue(40), 7u);
    EXPECT_EQ(GcGetAccountValue(89), 1u);
    EXPECT_EQ(GcGetAccountValue(2), 0u);
    // More values than the list holds are cut.
    GcAccountValue many[60];
    for (u16 i = 0; i < 60; ++i)
        many[i] = {(u16)(60 - i), i};
    GcOnAccountUpdate(0, 0, 60, many);
    EXPECT_EQ(GcGetAccountState()->values.Count(), GC_ACCOUNT_VALUES_MAX);

    GcSetRegion(5);
    GcSetRegion(-3);
    EXPECT_EQ(GcGetRegion(), 5);

    // Ping: samples above 5000 ms are dropped; the average of the kept ones.
    u32 last = 1, average = 1;
    GcGetPing(&last, &average);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(average, 0u);
    GcOnPing(100);
    GcOnPing(5001);
    GcOnPing(200);
    GcGetPing(&last, &average);
    EXPECT_EQ(last, 200u);
    EXPECT_EQ(average, 150u);
    for (u32 i = 0; i < 12; ++i)
        GcOnPing(1000);
    GcGetPing(&last, &average);
    EXPECT_EQ(average, 1000u);
    GcLoginReset();
}

} // namespace
