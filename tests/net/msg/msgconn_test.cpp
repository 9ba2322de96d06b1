// Message connections: the client half of the key exchange against a server
// half built here, handshake records in pieces and refused, the send buffer,
// the flush queue, the traffic counters and the random pool.
#include "net/msg/msgconn.h"
#include "platform/control/platform_control.h"
#include "tests/net/msg/msg_fixture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace msgconn_test {

using namespace msgtest;

namespace {

// Id 1 is also used by the codec tests on channel 0x21; a channel of its own keeps the two
// registrations from colliding.
constexpr u32 CHANNEL = 0x22;
const u32 DEF_PING[] = {1, MSG_U32};
const MsgSendEntry SEND_ROWS[] = {{DEF_PING, 2}};

std::vector<u32> s_pings;
u32 OnPing(const void *msg, void *) {
    u32 value;
    // The value lies behind the 4-byte id slot of the decoded structure.
    memcpy(&value, static_cast<const u8 *>(msg) + 4, 4);
    s_pings.push_back(value);
    return 1;
}
const MsgRecvEntry RECV_ROWS[] = {{DEF_PING, 2, OnPing}};
[[maybe_unused]] const bool s_registered = (MsgChannelRegister(CHANNEL, nullptr, SEND_ROWS, 1, RECV_ROWS, 1), true);

std::vector<u32> s_events;
// What the owner's callback returns. A test sets it to 0 to turn the key reply down, and SetUp
// puts it back to 1.
u32 s_eventAnswer = 1;
// Code 0 reports an accepted key reply; a refusal by the server passes its own code instead.
u32 OnEvent(void *, u32 code) {
    s_events.push_back(code);
    return s_eventAnswer;
}

const u8 SESSION[20] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                        0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3};

// A client connection, its public-value record and the server's view of it.
struct Client {
    Capture capture;
    MsgConn *mc;
    Bytes record;
    u8 secret[20];
    // Plays the server's side as well. The public-value record is in the capture as soon as the
    // write procedure is set, and the secret is worked out from it at once. The capture is then
    // emptied, so that tests see just what the connection writes later.
    Client() {
        u32 bytes = 0;
        const void *params = MsgGetDhParams(&bytes);
        mc = MsgConnCreate(nullptr, CHANNEL, OnEvent, bytes, params, 0, nullptr);
        MsgConnSetWriteProc(mc, CaptureWrite, &capture);
        record = capture.All();
        ServerSecret(record, secret);
        capture.writes.clear();
    }
    ~Client() { MsgConnDestroy(mc, false, 0); }
    // The reply is 22 bytes long: type, length and the 20 session bytes XORed with the shared
    // secret. The client applies the same secret again to get the session back, so a reply is good
    // for this one client.
    Bytes KeyReply() const {
        Bytes reply = {MSG_HANDSHAKE_KEY, 22};
        for (u32 i = 0; i < 20; ++i)
            reply.push_back(SESSION[i] ^ secret[i]);
        return reply;
    }
};

// The server's RC4 of the session, built independently.
Rc4 SessionCipher() {
    // Each call gives a cipher at the start of the keystream, so a test takes a new one for each
    // direction or stream it models.
    u8 mixed[20];
    MixKey(SESSION, mixed);
    return Rc4(mixed, 20);
}

class MsgConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_events.clear();
        s_pings.clear();
        s_eventAnswer = 1;
    }
};

TEST_F(MsgConnTest, PublicValueRecordCarriesTheClientValueBelowThePrime) {
    Client client;
    // Two header bytes and at least one 4-byte word of the value.
    ASSERT_GE(client.record.size(), 6u);
    EXPECT_EQ(client.record[0], MSG_HANDSHAKE_PUBLIC);
    // The second byte is the length of the whole record, header included, so a full 64-byte value
    // gives 66.
    EXPECT_EQ(client.record[1], client.record.size());
    u32 n = (u32)client.record.size() - 2;
    EXPECT_EQ(n % 4, 0u);
    EXPECT_LE(n, 64u);
    CBignum a(n, client.record.data() + 2), p(64, MSG_DH_TEST_PRIME);
    EXPECT_LT(a.Compare(p), 0);
    // Two connections draw different exponents.
    Client other;
    EXPECT_NE(client.record, other.record);
}

TEST_F(MsgConnTest, KeyReplyKeysBothDirectionsAndTheBytesAfterItDecodeAtOnce) {
    // Key reply and an enciphered message in one run, cut at every position.
    Rc4 server = SessionCipher();
    Bytes ping = {0x01, 0x00, 0x78, 0x56, 0x34, 0x12};
    // One enciphered ping serves each round of the loop: every client gets the same session, and
    // its receive keystream starts at the first byte after the key reply.
    server.Apply(ping.data(), ping.size());
    // The run is 22 + 6 = 28 bytes long. A cut at 22 falls between reply and message; cuts beyond
    // it make the first call switch to the cipher in the middle of its input.
    for (size_t cut = 0; cut <= 22 + ping.size(); ++cut) {
        SCOPED_TRACE(cut);
        s_events.clear();
        s_pings.clear();
        Client client;
        Bytes run = client.KeyReply();
        run.insert(run.end(), ping.begin(), ping.end());
        ASSERT_EQ(MsgConnReceive(client.mc, run.data(), (u32)cut, nullptr), 1u);
        ASSERT_EQ(MsgConnReceive(client.mc, run.data() + cut, (u32)(run.size() - cut), nullptr), 1u);
        EXPECT_EQ(s_events, std::vector<u32>{0});
        EXPECT_EQ(s_pings, std::vector<u32>{0x12345678});
        EXPECT_EQ(client.mc->mode, MSGCONN_MODE_ENCRYPTED);
    }

    // The client's first message uses the keystream from its start, as the
    // server's own receive cipher expects.
    Client client;
    Bytes reply = client.KeyReply();
    ASSERT_EQ(MsgConnReceive(client.mc, reply.data(), (u32)reply.size(), nullptr), 1u);
    // The structure has 8 bytes, but the id shrinks to two on the wire, so 6 bytes are expected.
    u8 msg[8] = {1, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE};
    MsgConnSend(client.mc, sizeof(msg), msg);
    EXPECT_TRUE(client.capture.writes.empty());
    MsgConnFlush(client.mc);
    Bytes wire = client.capture.All();
    Rc4 fresh = SessionCipher();
    fresh.Apply(wire.data(), wire.size());
    EXPECT_EQ(wire, (Bytes{0x01, 0x00, 0xEF, 0xBE, 0xAD, 0xDE}));
}

// A connection whose owner turns the key reply down is broken: the bytes
// still on their way, in the same run or a later one, reach no handler.
TEST_F(MsgConnTest, KeyReplyTurnedDownByTheOwnerDispatchesNothingAfterIt) {
    Rc4 server = SessionCipher();
    Bytes ping = {0x01, 0x00, 0x78, 0x56, 0x34, 0x12};
    server.Apply(ping.data(), ping.size());
    // In the same run, the ping follows the reply directly. In the later run it arrives on its
    // own, enciphered from the start of the keystream, so it would decode if the connection had
    // gone on.
    for (bool sameRun : {true, false}) {
        SCOPED_TRACE(sameRun ? "same run" : "later run");
        s_pings.clear();
        s_eventAnswer = 0;
        Client client;
        Bytes run = client.KeyReply();
        if (sameRun)
            run.insert(run.end(), ping.begin(), ping.end());
        EXPECT_EQ(MsgConnReceive(client.mc, run.data(), (u32)run.size(), nullptr), 0u);
        EXPECT_EQ(MsgConnReceive(client.mc, ping.data(), (u32)ping.size(), nullptr), 0u);
        EXPECT_TRUE(s_pings.empty());
    }
}

// A message sent too early is dropped, not kept for later: the send buffer stays empty.
TEST_F(MsgConnTest, NothingIsSentBeforeTheConnectionIsKeyed) {
    Client client;
    u8 msg[8] = {1, 0, 0, 0, 1, 2, 3, 4};
    MsgConnSend(client.mc, sizeof(msg), msg);
    EXPECT_EQ(client.mc->sendBytes, 0u);
    EXPECT_TRUE(client.capture.writes.empty());
}

TEST_F(MsgConnTest, RefusedAndMalformedHandshakeRecordsBreakTheConnection) {
    // Records start with a type and their full length. A refusal needs 6 bytes for its 4-byte
    // code, low byte first, and a key reply needs 22. Anything shorter fails without an event, and
    // so does a length of 0, which does not even cover the header.
    struct {
        const char *name;
        Bytes run;
        std::vector<u32> events;
    } cases[] = {
        {"refusal with code 7", {MSG_HANDSHAKE_REFUSE, 6, 7, 0, 0, 0}, {7}},
        {"refusal too short for its code", {MSG_HANDSHAKE_REFUSE, 5, 7, 0, 0}, {}},
        {"record of type 0", {MSG_HANDSHAKE_PUBLIC, 2}, {}},
        {"unknown type", {3, 2}, {}},
        {"length 0", {MSG_HANDSHAKE_KEY, 0}, {}},
        {"key reply of 21 bytes", [] { Bytes b = {MSG_HANDSHAKE_KEY, 21}; b.resize(21, 0); return b; }(), {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        s_events.clear();
        Client client;
        EXPECT_EQ(MsgConnReceive(client.mc, c.run.data(), (u32)c.run.size(), nullptr), 0u);
        EXPECT_EQ(s_events, c.events);
        EXPECT_EQ(client.mc->mode, MSGCONN_MODE_HANDSHAKE);
    }
}

TEST_F(MsgConnTest, SendBufferIsWrittenWhenFull) {
    // The buffer is written the moment it is full, not when the next byte arrives: 1460 bytes give
    // one write and leave nothing, and 2 * 1460 + 5 give two writes and leave 5.
    struct {
        u32 bytes;
        size_t writes;
        u32 left;
    } cases[] = {{1459, 0, 1459}, {1460, 1, 0}, {1461, 1, 1}, {2 * 1460 + 5, 2, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        Capture capture;
        MsgConn *mc = MsgConnCreateServer(CHANNEL, nullptr, SESSION, CaptureWrite, &capture);
        Bytes data(c.bytes, 0x5A);
        // MsgConnWrite takes raw bytes, so no message definition is needed here.
        MsgConnWrite(mc, c.bytes, data.data());
        EXPECT_EQ(capture.writes.size(), c.writes);
        for (const Bytes &w : capture.writes)
            EXPECT_EQ(w.size(), MSGCONN_SEND_BUFFER_BYTES);
        EXPECT_EQ(mc->sendBytes, c.left);
        MsgConnDestroy(mc, false, 0);
    }
}

struct Order {
    std::vector<int> *log;
    int who;
};
void OrderWrite(void *param, const void *, u32) {
    Order *order = static_cast<Order *>(param);
    order->log->push_back(order->who);
}

TEST_F(MsgConnTest, QueueFlushesInTheOrderConnectionsWereLastWrittenTo) {
    // With the clock set by hand, the times below are exact. The queue's interval is 16 ms, and an
    // infinite time means that no connection is waiting.
    PlatformClockManual(100000, 0);
    MsgQueue *queue = MsgQueueCreate(16);
    EXPECT_TRUE(std::isinf(MsgQueueGetTimeToFlush(queue)));

    std::vector<int> log;
    Order a{&log, 1}, b{&log, 2};
    MsgConn *ca = MsgConnCreateServer(CHANNEL, nullptr, SESSION, OrderWrite, &a);
    MsgConn *cb = MsgConnCreateServer(CHANNEL, nullptr, SESSION, OrderWrite, &b);
    MsgConnSetQueue(ca, queue);
    MsgConnSetQueue(cb, queue);
    u8 msg[8] = {1, 0, 0, 0, 1, 2, 3, 4};
    MsgConnSend(ca, sizeof(msg), msg);
    MsgConnSend(cb, sizeof(msg), msg);
    // The second send moves the first connection behind the other, so the flush order is 2, 1.
    // Both of its messages sit in one buffer, which is why it appears once in the log.
    MsgConnSend(ca, sizeof(msg), msg);
    // Due at once after creation.
    EXPECT_FLOAT_EQ(MsgQueueGetTimeToFlush(queue), -0.001f);
    MsgQueueFlush(queue);
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    EXPECT_TRUE(std::isinf(MsgQueueGetTimeToFlush(queue)));

    MsgConnSend(cb, sizeof(msg), msg);
    // The flush started a new interval, so the next one is due in 16 ms. After 20 ms it is 4 ms
    // late, which reads as -0.004 s.
    EXPECT_FLOAT_EQ(MsgQueueGetTimeToFlush(queue), 0.016f);
    PlatformClockAdvance(20);
    EXPECT_FLOAT_EQ(MsgQueueGetTimeToFlush(queue), -0.004f);

    // A connection with unsent data has to leave the queue when it is destroyed, or the queue
    // would be left with a dangling entry.
    MsgConnDestroy(cb, false, 0); // leaves the queue
    EXPECT_TRUE(std::isinf(MsgQueueGetTimeToFlush(queue)));
    MsgConnDestroy(ca, false, 0);
    MsgQueueDestroy(queue);
    // The clock is shared by the whole process, so it goes back to real time for the tests that
    // follow.
    PlatformClockLive();
}

TEST(MsgPerfTest, RateComesFromTheBucketsOfTheLastFourSeconds) {
    PlatformClockManual(512 * 1000, 0);
    MsgPerfAdd(MSG_PERF_SENT, 1000);
    PlatformClockAdvance(1024);
    MsgPerfAdd(MSG_PERF_SENT, 2048);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), 2000u);
    // Ten seconds later both amounts lie outside the four-second window, and the rate falls to 0.
    PlatformClockAdvance(10000);
    EXPECT_EQ(MsgPerfGetRate(MSG_PERF_SENT), 0u);
    PlatformClockLive();
}

TEST(NetRandomTest, OutputCoversTheBufferAndNeverRepeats) {
    // The old contents of the buffer are an input too, so the arrays start at zero. Otherwise the
    // two 20-byte halves compared below would differ.
    u8 big[40] = {}, again[40] = {};
    NetRandomBytes(sizeof(big), big);
    NetRandomBytes(sizeof(again), again);
    // With a zero input, a buffer longer than the digest repeats it.
    EXPECT_EQ(memcmp(big, big + 20, 20), 0);
    EXPECT_NE(memcmp(big, again, sizeof(big)), 0);
    u8 zero[20] = {};
    EXPECT_NE(memcmp(big, zero, 20), 0);

    // Fewer bytes than the digest still get fresh ones on every call.
    u8 small[3] = {}, smallAgain[3] = {};
    NetRandomBytes(sizeof(small), small);
    NetRandomBytes(sizeof(smallAgain), smallAgain);
    // Three random bytes agree by chance about once in 16.7 million tries.
    EXPECT_NE(memcmp(small, smallAgain, 3), 0);
}

TEST(MsgCipherTest, KeystreamIsPlainRc4OfTheMixedKey) {
    MsgCipher cipher;
    MsgCipherInit(&cipher, 20, SESSION);
    Bytes data(300, 0);
    Bytes out(300);
    // The input is zeros, so the output is the keystream itself. Splitting it into 100 and 200
    // bytes checks that the second call carries on where the first stopped, as the model produces
    // the 300 bytes in one go.
    MsgCipherApply(&cipher, 100, data.data(), out.data());
    MsgCipherApply(&cipher, 200, data.data() + 100, out.data() + 100);
    MsgCipherDestroy(&cipher);
    Rc4 model = SessionCipher();
    model.Apply(data.data(), data.size());
    EXPECT_EQ(out, data);

    // A short key is laid into a zeroed block.
    u8 shortKey[3] = {1, 2, 3};
    u8 padded[20] = {1, 2, 3};
    u8 mixed[20];
    MixKey(padded, mixed);
    Rc4 shortModel(mixed, 20);
    MsgCipherInit(&cipher, 3, shortKey);
    Bytes zeros(16, 0), got(16);
    MsgCipherApply(&cipher, 16, zeros.data(), got.data());
    MsgCipherDestroy(&cipher);
    shortModel.Apply(zeros.data(), zeros.size());
    EXPECT_EQ(got, zeros);
}

// A block of another size or version, or one whose server value gives the
// shared secret away (0, 1, p - 1, or p, which reduces to 0), cannot key it.
TEST_F(MsgConnTest, ParameterBlockOfAnotherSizeOrVersionCannotKeyTheConnection) {
    u32 bytes = 0;
    const u8 *params = static_cast<const u8 *>(MsgGetDhParams(&bytes));
    // The cases are built on copies, all of them before the first MsgSetDhParams call, so `params`
    // is read while the original block is still in use.
    Bytes wrongVersion(params, params + bytes);
    wrongVersion[0] = 2;
    const u32 primeAt = 8, serverAt = 8 + MSG_DH_KEY_BYTES;
    // Numbers are stored low byte first, so a short value goes to the front and zeros fill the
    // rest: {1} is the number 1 and an empty value is 0.
    auto withServerValue = [&](const Bytes &value) {
        Bytes block(params, params + bytes);
        std::fill(block.begin() + serverAt, block.end(), 0);
        std::copy(value.begin(), value.end(), block.begin() + serverAt);
        return block;
    };
    const Bytes prime(params + primeAt, params + primeAt + MSG_DH_KEY_BYTES);
    Bytes primeLess1 = prime;
    // The lowest byte of an odd number is at least 1, so the subtraction needs no borrow.
    primeLess1[0] -= 1; // the prime is odd
    struct {
        const char *name;
        Bytes block;
    } cases[] = {{"version 2", wrongVersion},
                 {"short block", Bytes(params, params + 100)},
                 {"server value 0", withServerValue({})},
                 {"server value 1", withServerValue({1})},
                 {"server value p - 1", withServerValue(primeLess1)},
                 {"server value p", withServerValue(prime)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The block applies to the whole process, and the Client constructor fetches it through
        // MsgGetDhParams. An unusable block still gives a record, but one of just two header bytes
        // without a public value.
        MsgSetDhParams((u32)c.block.size(), c.block.data());
        Client client;
        EXPECT_EQ(client.record, (Bytes{MSG_HANDSHAKE_PUBLIC, 2}));
    }
    // Brings the built-in block back, which later tests need for a working exchange; the last
    // client confirms it.
    MsgSetDhParams(0, nullptr);
    Client client;
    EXPECT_GT(client.record.size(), 2u);
}

} // namespace

} // namespace msgconn_test
