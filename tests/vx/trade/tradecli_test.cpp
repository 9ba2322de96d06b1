// The trade client through the in-memory game channel: requests go out one
// at a time and the server's result settles them (the flags and offers each
// result leaves), a session opened by either side, the partner's offer, the
// end of a session, and the server's messages that break the protocol
// (dropped, logged once, nothing changed).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/trade/tradecli.h"

// Offers compare entry by entry.
inline bool operator==(const TradeItem &a, const TradeItem &b) {
    return a.item == b.item && a.quantity == b.quantity;
}

namespace trade_test {

class TradeCliTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        s_heard.clear();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : WATCHED)
            FrameSubscribe(m_listener, msgId);
        m_conn.Open(false);
        GcGameDropTestReset();
    }
    void TearDown() override {
        TradeCliReset();
        m_conn.Close();
        FrameDestroy(m_listener);
        FrameFixture::TearDown();
    }

    // A server message: the id and its fields.
    static GameWire Msg(u32 id) { return GameWire().U16(id); }
    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u); }
    // The client's bytes since the last call, and the bytes of one message.
    std::vector<u8> Sent() { return m_conn.Sent(); }
    static std::vector<u8> Bytes(const GameWire &wire) { return wire.bytes; }

    // The UI messages since the last call, one line each ("0x10000160 1 7").
    static std::vector<std::string> Heard() {
        std::vector<std::string> out;
        out.swap(s_heard);
        return out;
    }
    static std::string Line(u32 msgId, std::initializer_list<u32> values = {}) {
        char head[16];
        snprintf(head, sizeof(head), "0x%08x", msgId);
        std::string line = head;
        for (u32 v : values)
            line += " " + std::to_string(v);
        return line;
    }

    // A session the partner opened by the client's request.
    void Open() {
        Receive(Msg(TRADE_MSG_SRV_OUTGOING).U32(42));
        EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_TRADE_START, {0, 42})});
    }
    void Result(u32 result) { Receive(Msg(TRADE_MSG_SRV_RESULT).U8(result)); }
    static std::vector<TradeItem> Own(u32 *gold = nullptr) {
        u32 count = 0;
        const TradeItem *items = TradeCliGetOwnOffer(&count, gold);
        return std::vector<TradeItem>(items, items + count);
    }
    static std::vector<TradeItem> Partner(u32 *gold = nullptr) {
        u32 count = 0;
        const TradeItem *items = TradeCliGetPartnerOffer(&count, gold);
        return std::vector<TradeItem>(items, items + count);
    }

    static constexpr u32 WATCHED[] = {
        UI_MSG_TRADE_ITEM_OFFERED, UI_MSG_TRADE_ITEM_WITHDRAWN, UI_MSG_TRADE_CANCELLED,   UI_MSG_TRADE_PARTNER_OFFERED,
        UI_MSG_TRADE_COMPLETED,        UI_MSG_TRADE_START,         UI_MSG_TRADE_DECLINED,
        UI_MSG_TRADE_PARTNER_RETRACTED, UI_MSG_TRADE_FINALIZING,      UI_MSG_TRADE_OFFER_COUNT, UI_MSG_TRADE_REQUEST_FAILED,
        UI_MSG_TRADE_REQUEST_DONE,
    };

    GameChannelDouble m_conn;

private:
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        const u32 *words = static_cast<const u32 *>(msg);
        switch (hdr.msgId) {
        case UI_MSG_TRADE_START:
            s_heard.push_back(Line(hdr.msgId, {words[0], words[1]}));
            break;
        case UI_MSG_TRADE_ITEM_OFFERED:
        case UI_MSG_TRADE_ITEM_WITHDRAWN:
        case UI_MSG_TRADE_PARTNER_OFFERED:
        case UI_MSG_TRADE_OFFER_COUNT:
            s_heard.push_back(Line(hdr.msgId, {words[0]}));
            break;
        default:
            if (hdr.msgId >= 0x10000000)
                s_heard.push_back(Line(hdr.msgId));
            break;
        }
        return 0;
    }

    static inline std::vector<std::string> s_heard;
    FrameId m_listener = 0;
};

// An incoming trade is answered with the partner's id; the window hears of
// it either way, with the side that asked.
TEST_F(TradeCliTest, EitherSideOpensTheSessionAndTheClientAnswersAnIncomingOne) {
    Receive(Msg(TRADE_MSG_SRV_INCOMING).U32(77));
    EXPECT_EQ(Sent(), Bytes(GameWire().U16(TRADE_MSG_CLI_ANSWER).U32(77)));
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_TRADE_START, {1, 77})});
    EXPECT_EQ(TradeCliGetFlags(), (u32)TRADE_FLAG_OPEN);
    TradeCliReset();
    Receive(Msg(TRADE_MSG_SRV_OUTGOING).U32(78));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_TRADE_START, {0, 78})});
}

// One request at a time: the second waits for the result of the first and
// sends nothing meanwhile; the accepted item joins the own offer, and the
// offered item can be taken back with its quantity.
TEST_F(TradeCliTest, OneRequestIsOutstandingUntilItsResult) {
    Open();
    EXPECT_EQ(TradeCliAddItem(7, 3), 1u);
    EXPECT_EQ(Sent(), Bytes(GameWire().U16(TRADE_MSG_CLI_ADD_ITEM).U32(7).U8(3)));
    EXPECT_TRUE(TradeCliIsPending());
    EXPECT_EQ(TradeCliAddItem(8, 1), 0u);
    EXPECT_EQ(TradeCliOfferGold(100), 0u);
    EXPECT_EQ(TradeCliSubmitOffer(), 0u);
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Own().empty()) << "the item joins the offer when the server takes it";

    Result(TRADE_RESULT_ACCEPTED);
    EXPECT_FALSE(TradeCliIsPending());
    EXPECT_EQ(Own(), (std::vector<TradeItem>{{7, 3}}));
    EXPECT_EQ(Heard(), (std::vector<std::string>{Line(UI_MSG_TRADE_ITEM_OFFERED, {7}), Line(UI_MSG_TRADE_REQUEST_DONE)}));

    EXPECT_EQ(TradeCliRemoveItem(99), 0u) << "not offered";
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(TradeCliRemoveItem(7), 1u);
    EXPECT_EQ(Sent(), Bytes(GameWire().U16(TRADE_MSG_CLI_REMOVE_ITEM).U32(7).U8(3)));
    Result(TRADE_RESULT_ACCEPTED);
    EXPECT_TRUE(Own().empty());
    EXPECT_EQ(Heard(),
              (std::vector<std::string>{Line(UI_MSG_TRADE_ITEM_WITHDRAWN, {7}), Line(UI_MSG_TRADE_REQUEST_DONE)}));
}

// What each request's acceptance or refusal leaves: the flags its request
// set are kept or undone, the gold stored on acceptance only.
TEST_F(TradeCliTest, EachResultSettlesItsRequest) {
    enum Step { ACCEPT, RETRACT_ACCEPT, SUBMIT, RETRACT };
    const struct {
        const char *what;
        std::vector<Step> before; // accepted first
        Step request;
        std::vector<u8> wire;
        u32 result;
        u32 flags;
        u32 gold;
    } rows[] = {
        {"acceptance done", {}, ACCEPT, Bytes(GameWire().U16(TRADE_MSG_CLI_ACCEPT)), TRADE_RESULT_ACCEPTED,
         TRADE_FLAG_OPEN | TRADE_FLAG_ACCEPTED, 0},
        {"acceptance refused", {}, ACCEPT, Bytes(GameWire().U16(TRADE_MSG_CLI_ACCEPT)), TRADE_RESULT_REFUSED,
         TRADE_FLAG_OPEN, 0},
        {"offer done", {}, SUBMIT, Bytes(GameWire().U16(TRADE_MSG_CLI_SUBMIT_OFFER).U32(500)),
         TRADE_RESULT_ACCEPTED, TRADE_FLAG_OPEN | TRADE_FLAG_OFFERED, 500},
        {"offer refused", {}, SUBMIT, Bytes(GameWire().U16(TRADE_MSG_CLI_SUBMIT_OFFER).U32(500)),
         TRADE_RESULT_REFUSED, TRADE_FLAG_OPEN, 0},
        {"offer taken back", {SUBMIT}, RETRACT, Bytes(GameWire().U16(TRADE_MSG_CLI_RETRACT_OFFER)),
         TRADE_RESULT_ACCEPTED, TRADE_FLAG_OPEN, 500},
        {"acceptance taken back", {SUBMIT, ACCEPT}, RETRACT_ACCEPT,
         Bytes(GameWire().U16(TRADE_MSG_CLI_RETRACT_ACCEPT)), TRADE_RESULT_ACCEPTED, TRADE_FLAG_OPEN, 500},
        {"taking back refused", {SUBMIT, ACCEPT}, RETRACT_ACCEPT,
         Bytes(GameWire().U16(TRADE_MSG_CLI_RETRACT_ACCEPT)), TRADE_RESULT_REFUSED,
         TRADE_FLAG_OPEN | TRADE_FLAG_OFFERED | TRADE_FLAG_ACCEPTED, 500},
    };
    auto request = [](Step step) {
        switch (step) {
        case ACCEPT:
            return TradeCliSubmitOffer();
        case RETRACT_ACCEPT:
            return TradeCliAccept();
        case SUBMIT:
            return TradeCliOfferGold(500);
        case RETRACT:
            return TradeCliWithdrawGold();
        }
        return 0u;
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        TradeCliReset();
        Open();
        for (Step step : row.before) {
            ASSERT_EQ(request(step), 1u);
            Result(TRADE_RESULT_ACCEPTED);
        }
        Sent();
        Heard();
        ASSERT_EQ(request(row.request), 1u);
        EXPECT_EQ(Sent(), row.wire);
        Result(row.result);
        EXPECT_FALSE(TradeCliIsPending());
        EXPECT_EQ(TradeCliGetFlags(), row.flags);
        u32 gold = 0;
        Own(&gold);
        EXPECT_EQ(gold, row.gold);
        const u32 told = row.result == TRADE_RESULT_ACCEPTED ? UI_MSG_TRADE_REQUEST_DONE : UI_MSG_TRADE_REQUEST_FAILED;
        EXPECT_EQ(Heard(), std::vector<std::string>{Line(told)});
    }
}

// Requests refused by the state send nothing: taking back an acceptance
// never given, an offer twice, taking back an offer never submitted;
// cancelling without a session succeeds without a message.
TEST_F(TradeCliTest, RequestsTheStateForbidsSendNothing) {
    EXPECT_EQ(TradeCliCancel(), 1u);
    EXPECT_TRUE(Sent().empty());
    Open();
    EXPECT_EQ(TradeCliAccept(), 0u);
    EXPECT_EQ(TradeCliWithdrawGold(), 0u);
    ASSERT_EQ(TradeCliOfferGold(5), 1u);
    Result(TRADE_RESULT_ACCEPTED);
    Sent();
    EXPECT_EQ(TradeCliOfferGold(6), 0u);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(TradeCliCancel(), 1u);
    EXPECT_EQ(Sent(), Bytes(GameWire().U16(TRADE_MSG_CLI_CANCEL)));
    // The server completing the exchange leaves the cancel outstanding.
    Heard();
    Result(TRADE_RESULT_FINALIZING);
    EXPECT_TRUE(TradeCliIsPending());
    EXPECT_EQ(Heard(), std::vector<std::string>{Line(UI_MSG_TRADE_FINALIZING)});
}

// The partner's offer: items, then its submission with the gold; the
// partner taking it back voids the own acceptance; a plain clearing.
TEST_F(TradeCliTest, ThePartnersOfferFollowsTheServer) {
    Open();
    ASSERT_EQ(TradeCliSubmitOffer(), 1u);
    Result(TRADE_RESULT_ACCEPTED);
    Heard();
    Receive(Msg(TRADE_MSG_SRV_PARTNER_OFFER).U32(250));
    Receive(Msg(TRADE_MSG_SRV_PARTNER_ITEM).U32(11).U8(2));
    Receive(Msg(TRADE_MSG_SRV_PARTNER_ITEM).U32(12).U8(1));
    Receive(Msg(TRADE_MSG_SRV_STATUS).U8(TRADE_STATUS_OFFER_COUNT).U32(2));
    Receive(Msg(TRADE_MSG_SRV_DECLINED));
    u32 gold = 0;
    EXPECT_EQ(Partner(&gold), (std::vector<TradeItem>{{11, 2}, {12, 1}}));
    EXPECT_EQ(gold, 250u);
    EXPECT_EQ(Heard(), (std::vector<std::string>{Line(UI_MSG_TRADE_PARTNER_OFFERED, {250}),
                                                 Line(UI_MSG_TRADE_OFFER_COUNT, {2}),
                                                 Line(UI_MSG_TRADE_DECLINED)}));
    Receive(Msg(TRADE_MSG_SRV_PARTNER_RETRACT));
    EXPECT_TRUE(Partner().empty());
    EXPECT_EQ(TradeCliGetFlags(), (u32)TRADE_FLAG_OPEN) << "the own acceptance is void";
    ASSERT_EQ(TradeCliSubmitOffer(), 1u);
    Result(TRADE_RESULT_ACCEPTED);
    Receive(Msg(TRADE_MSG_SRV_PARTNER_ITEM).U32(13).U8(1));
    Receive(Msg(TRADE_MSG_SRV_PARTNER_CLEAR));
    EXPECT_TRUE(Partner().empty());
    EXPECT_EQ(TradeCliGetFlags(), (u32)(TRADE_FLAG_OPEN | TRADE_FLAG_ACCEPTED));
}

// The end of a session (message 9, or result 2 in answer to a request):
// each own item is withdrawn before the window hears of the end; nothing of
// the session is left.
TEST_F(TradeCliTest, TheEndWithdrawsEveryOwnItemFirst) {
    for (u32 closed : {0u, 1u}) {
        SCOPED_TRACE(closed ? "cancelled" : "completed");
        TradeCliReset();
        Open();
        for (u32 item : {21u, 22u}) {
            ASSERT_EQ(TradeCliAddItem(item, 1), 1u);
            Result(TRADE_RESULT_ACCEPTED);
        }
        ASSERT_EQ(TradeCliOfferGold(9), 1u);
        Receive(Msg(TRADE_MSG_SRV_PARTNER_ITEM).U32(31).U8(1));
        Heard();
        if (closed)
            Result(TRADE_RESULT_CANCELLED);
        else
            Receive(Msg(TRADE_MSG_SRV_COMPLETED));
        EXPECT_EQ(Heard(), (std::vector<std::string>{Line(UI_MSG_TRADE_ITEM_WITHDRAWN, {21}),
                                                     Line(UI_MSG_TRADE_ITEM_WITHDRAWN, {22}),
                                                     Line(closed ? UI_MSG_TRADE_CANCELLED : UI_MSG_TRADE_COMPLETED)}));
        EXPECT_EQ(TradeCliGetFlags(), 0u);
        EXPECT_FALSE(TradeCliIsPending());
        EXPECT_TRUE(Own().empty());
        EXPECT_TRUE(Partner().empty());
    }
}

// Messages that break the protocol change nothing; each id is logged once.
TEST_F(TradeCliTest, MessagesOutsideTheProtocolChangeNothing) {
    Result(TRADE_RESULT_ACCEPTED); // no session
    Result(TRADE_RESULT_REFUSED);
    EXPECT_EQ(GcGameDropGetCount(TRADE_MSG_SRV_RESULT), 2u);
    Open();
    ASSERT_EQ(TradeCliAddItem(5, 1), 1u);
    Result(7); // no such result
    EXPECT_TRUE(TradeCliIsPending());
    Result(TRADE_RESULT_ACCEPTED);
    Result(TRADE_RESULT_ACCEPTED); // nothing outstanding any more
    EXPECT_EQ(Own(), (std::vector<TradeItem>{{5, 1}}));
    EXPECT_EQ(GcGameDropGetCount(TRADE_MSG_SRV_RESULT), 4u);
    Heard();
    Receive(Msg(TRADE_MSG_SRV_STATUS).U8(1).U32(3));
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(GcGameDropGetCount(TRADE_MSG_SRV_STATUS), 1u);
    // The partner's offer stops growing at its limit.
    for (u32 i = 0; i < TRADE_OFFER_MAX_ITEMS + 2; ++i)
        Receive(Msg(TRADE_MSG_SRV_PARTNER_ITEM).U32(i).U8(1));
    EXPECT_EQ(Partner().size(), (size_t)TRADE_OFFER_MAX_ITEMS);
    EXPECT_EQ(GcGameDropGetCount(TRADE_MSG_SRV_PARTNER_ITEM), 2u);
}

// Leaving the game empties the session and says so in the call trace.
TEST_F(TradeCliTest, ResetEmptiesTheSession) {
    Open();
    ASSERT_EQ(TradeCliAddItem(5, 1), 1u);
    Result(TRADE_RESULT_ACCEPTED);
    ASSERT_EQ(TradeCliOfferGold(9), 1u);
    TradeCliSetPartnerName(u"Oda");
    CallTraceEnable(true);
    TradeCliReset();
    CArray<char> trace;
    CallTraceGet(&trace);
    CallTraceEnable(false);
    EXPECT_STREQ(trace.m_data, "TradeCliReset ");
    EXPECT_EQ(TradeCliGetFlags(), 0u);
    EXPECT_FALSE(TradeCliIsPending());
    EXPECT_TRUE(Own().empty());
    EXPECT_TRUE(TradeCliIsPartner(u"Oda")) << "the partner's name is the window's";
    EXPECT_FALSE(TradeCliIsPartner(u"Ode"));
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartner(u"Oda"));
}

} // namespace trade_test
