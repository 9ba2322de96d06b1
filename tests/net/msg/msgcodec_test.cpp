// Message definitions, the encoder and the resumable decoder: wire bytes
// pinned by hand, streams cut at every position, the receiver's refusals and
// the definition checks. A message that breaks the connection is named in
// the log with the reason.
#include "base/rtl/log.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgdef.h"
#include "tests/net/msg/msg_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace msgtest;

namespace {

// The log lines pinned below show this number as 33. A message id may be registered once per
// channel, so these definitions need a channel that no other test in the same program registers id
// 1 on.
constexpr u32 CHANNEL = 0x21;
const u8 KEY[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// The first word of a definition is the message id, and the field commands follow. The lengths in
// the row tables count the id too, so this one is 4 long.
const u32 DEF_INTS[] = {1, MSG_U32, MSG_U8, MSG_U16};
const u32 DEF_STRING[] = {2, MSG_STRING(4)};
// The first argument of MSG_VAR_COUNT is the shift from elements to bytes: 0 makes 8 elements 8
// bytes, and the 2 in DEF_VAR4 makes 4 elements 16 bytes. The count has to stand directly before
// its block.
const u32 DEF_VAR[] = {3, MSG_VAR_COUNT(0, 8), MSG_VAR_BLOB};
// The commands after MSG_STRUCT describe one item, here a byte and a text. A message carries its
// own item count, at most 3.
const u32 DEF_STRUCT[] = {4, MSG_U32, MSG_STRUCT(3), MSG_U8, MSG_STRING(4)};
const u32 DEF_WORDS[] = {5, MSG_FIELD(MSG_FIELD_DWORDS_2, 0, 0), MSG_BLOB(3)};
const u32 DEF_VAR4[] = {6, MSG_VAR_COUNT(2, 4), MSG_VAR_BLOB};
const u32 DEF_REFUSED[] = {7};

struct Received {
    u32 id;
    Bytes bytes;
};
std::vector<Received> s_received;

// Reserved decoded bytes by id, as the definitions above give them.
u32 Reserved(u32 id) {
    // An integer takes a 4-byte slot whatever its width on the wire, so id 1 needs 4 + 3 * 4 = 16.
    // Id 4 needs 4 + 4 + 4 + 4 * 12 = 60, because a list reserves one item more than its count of
    // 3.
    switch (id) {
    case 1: return 16;
    case 2: return 12;
    case 3: return 16;
    case 4: return 60;
    case 5: return 15;
    case 6: return 24;
    default: return 4;
    }
}

// Copies the whole reserved size, not just what the message filled, so that the tests also see the
// unused slots. A new definition needs its own case in Reserved, or no more than its 4 id bytes
// are kept. The result 1 accepts the message.
u32 Record(const void *msg, void *param) {
    u32 id;
    memcpy(&id, msg, 4);
    const u8 *p = static_cast<const u8 *>(msg);
    s_received.push_back({id, Bytes(p, p + Reserved(id))});
    return 1;
}

// A result of 0 from a handler breaks the connection. Nothing is recorded here, so a refused
// message does not count as dispatched.
u32 Refuse(const void *, void *) {
    return 0;
}

std::vector<std::u16string> s_logged;
void CollectLog(int, const char16_t *text) {
    s_logged.push_back(text);
}

const MsgSendEntry SEND_ROWS[] = {{DEF_INTS, 4}, {DEF_STRING, 2}, {DEF_VAR, 3}, {DEF_STRUCT, 5}, {DEF_WORDS, 3}, {DEF_VAR4, 3}};
// DEF_REFUSED has a receive row but no send row; its test writes the two id bytes by hand.
const MsgRecvEntry RECV_ROWS[] = {{DEF_INTS, 4, Record},   {DEF_STRING, 2, Record}, {DEF_VAR, 3, Record},
                                  {DEF_STRUCT, 5, Record}, {DEF_WORDS, 3, Record},  {DEF_VAR4, 3, Record},
                                  {DEF_REFUSED, 1, Refuse}};

// The comma expression registers the channel during static initialisation, ahead of the tests. The
// 6 and 7 are the lengths of the two tables and have to follow them when a row is added.
[[maybe_unused]] const bool s_registered = (MsgChannelRegister(CHANNEL, nullptr, SEND_ROWS, 6, RECV_ROWS, 7), true);

// A message structure built field by field (unaligned, as the codec reads it).
struct Msg {
    Bytes b;
    // Low byte first: 0x1FF is stored as FF 01 00 00.
    Msg &U32(u32 v) {
        for (u32 k = 0; k < 4; ++k)
            b.push_back((u8)(v >> (8 * k)));
        return *this;
    }
    Msg &Raw(std::initializer_list<u8> bytes) {
        b.insert(b.end(), bytes);
        return *this;
    }
    // Writes exactly `count` 16-bit units, with zeros after the end of the text. A text as long as
    // `count` therefore gets no terminator, which the fatal-error test uses with "abcd" in 4
    // units.
    Msg &Str(const char16_t *s, u32 count) {
        for (u32 k = 0; k < count; ++k) {
            char16_t c = k < std::char_traits<char16_t>::length(s) ? s[k] : 0;
            b.push_back((u8)c);
            b.push_back((u8)(c >> 8));
        }
        return *this;
    }
    Msg &Zero(u32 bytes) {
        b.insert(b.end(), bytes, 0);
        return *this;
    }
};

struct WireCase {
    const char *name;
    Bytes msg;   // the message structure
    Bytes wire;  // its plaintext bytes
    Bytes decoded = {}; // what the receiver decodes, when not the structure itself
};

// The word-form test picks its cases by position (0, 3, 5, 6 and 7), so new cases belong at the
// end.
std::vector<WireCase> WireCases() {
    // On the wire the id takes two bytes, a text is a 2-byte length and its characters, a block's
    // count takes two bytes and a list's count one. Integers too wide for their field are cut, not
    // refused: 0x1FF in a MSG_U8 field travels as FF and decodes to 0xFF.
    return {
        {"ints keep their low bytes", Msg().U32(1).U32(0x11223344).U32(0x1FF).U32(0xABCDEF).b,
         {0x01, 0x00, 0x44, 0x33, 0x22, 0x11, 0xFF, 0xEF, 0xCD},
         Msg().U32(1).U32(0x11223344).U32(0xFF).U32(0xCDEF).b},
        {"string without terminator", Msg().U32(2).Str(u"ab", 4).b, {0x02, 0x00, 0x02, 0x00, 0x61, 0x00, 0x62, 0x00}},
        {"string of count - 1 characters", Msg().U32(2).Str(u"abc", 4).b,
         {0x02, 0x00, 0x03, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00}},
        {"variable block", Msg().U32(3).U32(3).Raw({1, 2, 3}).Zero(5).b, {0x03, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03}},
        {"variable block at its full count", Msg().U32(3).U32(8).Raw({1, 2, 3, 4, 5, 6, 7, 8}).b,
         {0x03, 0x00, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"struct of two items", Msg().U32(4).U32(7).U32(2).U32(5).Str(u"a", 4).U32(6).Str(u"", 4).Zero(12).b,
         {0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x05, 0x01, 0x00, 0x61, 0x00, 0x06, 0x00, 0x00}},
        {"struct without items", Msg().U32(4).U32(7).U32(0).Zero(36).b, {0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00}},
        {"words and a block", Msg().U32(5).U32(1).U32(2).Raw({9, 8, 7}).b,
         {0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x09, 0x08, 0x07}},
        {"block of 4-byte elements", Msg().U32(6).U32(2).U32(0x01020304).U32(5).Zero(8).b,
         {0x06, 0x00, 0x02, 0x00, 0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00}},
    };
}

// Plaintext of what a keyed connection wrote, deciphered independently.
Bytes Decipher(const Bytes &cipher) {
    // The keystream starts at its first byte here, so `cipher` has to be the connection's whole
    // output since it was created. A later piece on its own would come out as noise.
    u8 mixed[20];
    MixKey(KEY, mixed);
    Rc4 rc4(mixed, 20);
    Bytes plain = cipher;
    rc4.Apply(plain.data(), plain.size());
    return plain;
}

Bytes Encipher(const Bytes &plain) {
    // RC4 XORs the data with a keystream, so the same step works in both directions.
    return Decipher(plain);
}

struct ServerPair {
    Capture capture;
    // Connections made this way are keyed with KEY from the start and need no handshake. The
    // sender holds the address of `capture`, which the destructor's body respects by ending both
    // connections while the capture still exists.
    MsgConn *sender = MsgConnCreateServer(CHANNEL, nullptr, KEY, CaptureWrite, &capture);
    MsgConn *receiver = MsgConnCreateServer(CHANNEL, nullptr, KEY, nullptr, nullptr);
    ~ServerPair() {
        MsgConnDestroy(sender, false, 0);
        MsgConnDestroy(receiver, false, 0);
    }
};

class MsgCodecTest : public ::testing::Test {
protected:
    void SetUp() override { s_received.clear(); }
};

TEST_F(MsgCodecTest, EncodesEachFieldTypeToItsPinnedBytesAndDecodesItBack) {
    for (const WireCase &c : WireCases()) {
        SCOPED_TRACE(c.name);
        // A new pair for each case puts both ciphers back at the start of the keystream, where
        // Decipher starts as well.
        ServerPair pair;
        MsgConnSend(pair.sender, (u32)c.msg.size(), c.msg.data());
        // Sending only fills the connection's buffer; without the flush these short messages would
        // never reach the capture.
        MsgConnFlush(pair.sender);
        Bytes cipher = pair.capture.All();
        EXPECT_EQ(Decipher(cipher), c.wire);

        s_received.clear();
        ASSERT_EQ(MsgConnReceive(pair.receiver, cipher.data(), (u32)cipher.size(), nullptr), 1u);
        ASSERT_EQ(s_received.size(), 1u);
        Bytes expected = c.decoded.empty() ? c.msg : c.decoded;
        // A structure in the table may be shorter than its reserved size. The one with two items
        // has 48 bytes against 60, so 12 zeros are added, and the comparison also checks that the
        // unused room is zero.
        expected.resize(Reserved(s_received[0].id), 0);
        EXPECT_EQ(s_received[0].bytes, expected);
    }
}

// The word form takes one word per value and a pointer for each text or block, and has to give the
// same wire bytes as the packed structure.
TEST_F(MsgCodecTest, WordFormEncodesLikeTheStructureForm) {
    u8 blob[3] = {9, 8, 7};
    u8 var[3] = {1, 2, 3};
    const unsigned_ptr ints[] = {1, 0x11223344, 0x1FF, 0xABCDEF};
    const unsigned_ptr words[] = {5, 1, 2, (unsigned_ptr)blob};
    const unsigned_ptr varMsg[] = {3, 3, (unsigned_ptr)var};
    // List items follow their count without nesting: id 4, value 7, count 2, then 5 with "a" and 6
    // with an empty text.
    const unsigned_ptr items[] = {4, 7, 2, 5, (unsigned_ptr)u"a", 6, (unsigned_ptr)u""};
    const unsigned_ptr noItems[] = {4, 7, 0};
    struct {
        const unsigned_ptr *words;
        u32 count;
        size_t wireCase;
    } cases[] = {{ints, 4, 0}, {varMsg, 3, 3}, {items, 7, 5}, {noItems, 3, 6}, {words, 4, 7}};
    std::vector<WireCase> wires = WireCases();
    for (const auto &c : cases) {
        SCOPED_TRACE(wires[c.wireCase].name);
        ServerPair pair;
        MsgConnSendDwords(pair.sender, c.words, c.count);
        MsgConnFlush(pair.sender);
        EXPECT_EQ(Decipher(pair.capture.All()), wires[c.wireCase].wire);
    }
}

TEST_F(MsgCodecTest, StreamCutAtEveryPositionDecodesAsTheWholeRun) {
    Bytes plain;
    for (const WireCase &c : WireCases())
        plain.insert(plain.end(), c.wire.begin(), c.wire.end());
    // The messages are enciphered as one stream, because the receiver's keystream runs on from one
    // message to the next.
    Bytes cipher = Encipher(plain);

    MsgConn *whole = MsgConnCreateServer(CHANNEL, nullptr, KEY, nullptr, nullptr);
    ASSERT_EQ(MsgConnReceive(whole, cipher.data(), (u32)cipher.size(), nullptr), 1u);
    MsgConnDestroy(whole, false, 0);
    std::vector<Received> expected = s_received;
    // Without this check, a decoder that dispatched nothing would agree with itself in the loops
    // below.
    ASSERT_EQ(expected.size(), WireCases().size());

    // Both ends are included, so an empty first or second run has to succeed too. The stream has
    // 93 bytes, which gives 94 cuts, each on a new connection whose cipher is back at the start.
    for (size_t cut = 0; cut <= cipher.size(); ++cut) {
        SCOPED_TRACE(cut);
        s_received.clear();
        MsgConn *mc = MsgConnCreateServer(CHANNEL, nullptr, KEY, nullptr, nullptr);
        ASSERT_EQ(MsgConnReceive(mc, cipher.data(), (u32)cut, nullptr), 1u);
        ASSERT_EQ(MsgConnReceive(mc, cipher.data() + cut, (u32)(cipher.size() - cut), nullptr), 1u);
        MsgConnDestroy(mc, false, 0);
        ASSERT_EQ(s_received.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
            EXPECT_EQ(s_received[k].bytes, expected[k].bytes) << "message " << k;
    }

    // One byte per run: every field is broken at every byte.
    s_received.clear();
    MsgConn *mc = MsgConnCreateServer(CHANNEL, nullptr, KEY, nullptr, nullptr);
    for (u8 byte : cipher)
        ASSERT_EQ(MsgConnReceive(mc, &byte, 1, nullptr), 1u);
    MsgConnDestroy(mc, false, 0);
    ASSERT_EQ(s_received.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(s_received[k].bytes, expected[k].bytes);
}

TEST_F(MsgCodecTest, MalformedInputFailsTheConnectionWhichThenRefusesEverything) {
    // The bad values lie just past their limits. A text of 4 units holds at most 3 characters, as
    // the terminator needs room, while a block of 8 and a list of 3 may be full, so 9 and 4 are
    // refused.
    struct {
        const char *name;
        Bytes plain;
        size_t dispatched;
        const char16_t *logged; // the one line that names the message and the reason
    } cases[] = {
        {"unknown id", {0x63, 0x00, 0x01, 0x00, 0x00, 0x00}, 0, u"Message 99 of channel 33 is not one this client knows"},
        {"string length equal to its count", {0x02, 0x00, 0x04, 0x00, 0x61, 0x00}, 0,
         u"Message 2 of channel 33 is damaged (a text's length: 4, at most 3)"},
        {"variable count above its count", {0x03, 0x00, 0x09, 0x00}, 0,
         u"Message 3 of channel 33 is damaged (a block's count: 9, at most 8)"},
        {"item count above its count", {0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04}, 0,
         u"Message 4 of channel 33 is damaged (a list's count: 4, at most 3)"},
        {"handler refuses", {0x07, 0x00}, 0, u"Message 7 of channel 33 was refused by its handler"},
        {"good message, then an unknown id", {0x02, 0x00, 0x00, 0x00, 0x40, 0x00}, 1,
         u"Message 64 of channel 33 is not one this client knows"},
    };
    Bytes good = Encipher({0x02, 0x00, 0x00, 0x00});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        s_received.clear();
        s_logged.clear();
        MsgConn *mc = MsgConnCreateServer(CHANNEL, nullptr, KEY, nullptr, nullptr);
        Bytes cipher = Encipher(c.plain);
        ASSERT_TRUE(LogHandlerAdd(CollectLog));
        EXPECT_EQ(MsgConnReceive(mc, cipher.data(), (u32)cipher.size(), nullptr), 0u);
        // The collector is removed before the assertions that can leave the test early, so it
        // cannot stay attached. It also misses the second run below, and the single expected line
        // belongs to the first failure alone.
        LogHandlerRemove(CollectLog);
        // Messages ahead of the bad one are still delivered, hence the count of 1 in the last
        // case.
        EXPECT_EQ(s_received.size(), c.dispatched);
        ASSERT_EQ(s_logged.size(), 1u);
        EXPECT_EQ(s_logged[0], std::u16string(c.logged) + u"; connection dropped");
        // A well-formed run afterwards is refused as well.
        EXPECT_EQ(MsgConnReceive(mc, good.data(), (u32)good.size(), nullptr), 0u);
        EXPECT_EQ(s_received.size(), c.dispatched);
        MsgConnDestroy(mc, false, 0);
    }
}

TEST_F(MsgCodecTest, SlotsOfEachMessageStartZeroed) {
    // A long string and a full struct, then short ones: nothing of the first
    // messages shows through in the slots of the later ones.
    Bytes plain = {0x02, 0x00, 0x03, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00,             // "abc"
                   0x02, 0x00, 0x01, 0x00, 0x78, 0x00,                                     // "x"
                   0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x01, 0x03, 0x00, 0x61, 0x00, // 3 items
                   0x62, 0x00, 0x63, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00,
                   0x04, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x09, 0x00, 0x00}; // 1 item
    Bytes cipher = Encipher(plain);
    MsgConn *mc = MsgConnCreateServer(CHANNEL, nullptr, KEY, nullptr, nullptr);
    ASSERT_EQ(MsgConnReceive(mc, cipher.data(), (u32)cipher.size(), nullptr), 1u);
    MsgConnDestroy(mc, false, 0);
    ASSERT_EQ(s_received.size(), 4u);
    // After "abc" in the same slot, a leftover would show as a "b" or "c" behind the "x".
    Bytes shortString = Msg().U32(2).Str(u"x", 4).b;
    EXPECT_EQ(s_received[1].bytes, shortString);
    // One 12-byte item is filled. The 36 zeros are the two other items the list may hold and the
    // extra one it reserves.
    Bytes oneItem = Msg().U32(4).U32(7).U32(1).U32(9).Str(u"", 4).Zero(36).b;
    EXPECT_EQ(s_received[3].bytes, oneItem);
}

TEST(MsgDefTest, SizesFollowTheSlotsOfTheFields) {
    // The list reserves 11 + 1 items of two 4-byte slots each, which is the 12 * 8 in the expected
    // size.
    const u32 withStruct[] = {9, MSG_U32, MSG_STRUCT(11), MSG_U8, MSG_U8};
    const u32 strings[] = {9, MSG_STRING(20), MSG_STRING(256)};
    // 128 elements shifted by 2 are 512 bytes, exactly the large limit; the digest adds its 20
    // bytes without any length.
    const u32 var[] = {9, MSG_VAR_COUNT(2, 128), MSG_VAR_BLOB, MSG_DIGEST(20)};
    const u32 words[] = {9, MSG_FIELD(MSG_FIELD_DWORD, 0, 0), MSG_FIELD(MSG_FIELD_DWORDS_3, 0, 0)};
    const u32 none[] = {9};
    struct {
        const u32 *cmds;
        u32 count;
        u32 bytes;
    } cases[] = {{withStruct, 5, 4 + 4 + 4 + 12 * 8}, {strings, 3, 4 + 40 + 512}, {var, 4, 4 + 4 + 512 + 20},
                 {words, 3, 4 + 4 + 12},            {none, 1, 4}};
    for (const auto &c : cases)
        EXPECT_EQ(MsgDefCalcBytes(c.cmds, c.count, MSG_FIELD_LIMIT_LARGE), c.bytes);
    EXPECT_EQ(MsgChannelFieldLimit(3, nullptr, true), MSG_FIELD_LIMIT_SMALL);
    EXPECT_EQ(MsgChannelFieldLimit(3, nullptr, false), MSG_FIELD_LIMIT_LARGE);
    // `cases` only lends an address that is not null here. Changing either the pointer or the flag
    // swaps the limit for channel 3, and channel 0x83 gets the large limit where channel 3 gets
    // the small one.
    EXPECT_EQ(MsgChannelFieldLimit(3, &cases, true), MSG_FIELD_LIMIT_LARGE);
    EXPECT_EQ(MsgChannelFieldLimit(3, &cases, false), MSG_FIELD_LIMIT_SMALL);
    EXPECT_EQ(MsgChannelFieldLimit(0x83, nullptr, true), MSG_FIELD_LIMIT_LARGE);
}

// Bad input from the other end merely drops the connection, but a mistake in a definition or a
// call ends the process. EXPECT_DEATH runs each statement in a child process and matches its error
// output, so the registrations here stay as they are.
TEST(MsgDefDeathTest, DefinitionAndCallingErrorsAreFatal) {
    const u32 badType[] = {9, 13};
    const u32 oddString[] = {9, MSG_STRING(3)};
    // A count has to be followed by its block, and an integer stands there instead.
    const u32 lonelyCount[] = {9, MSG_VAR_COUNT(0, 4), MSG_U32};
    // One list per definition: the fields after MSG_STRUCT belong to its item, so a second list
    // would lie inside the first.
    const u32 twoStructs[] = {9, MSG_STRUCT(2), MSG_U8, MSG_STRUCT(2), MSG_U8};
    const u32 wideInt[] = {9, MSG_FIELD(MSG_FIELD_INT, 0, 5)};
    // One byte above the limit of 512 passed below.
    const u32 bigBlob[] = {9, MSG_BLOB(513)};
    EXPECT_DEATH(MsgDefCalcBytes(badType, 2, 512), "No valid case");
    EXPECT_DEATH(MsgDefCalcBytes(oddString, 2, 512), "strChars");
    EXPECT_DEATH(MsgDefCalcBytes(lonelyCount, 3, 512), "lastFieldMaxVarBytes");
    EXPECT_DEATH(MsgDefCalcBytes(twoStructs, 5, 512), "structCmdStartBytes");
    EXPECT_DEATH(MsgDefCalcBytes(wideInt, 2, 512), "cmdBytes <= sizeof");
    EXPECT_DEATH(MsgDefCalcBytes(bigBlob, 2, 512), "cmdBytes && ");

    // The same id from a second module of the channel.
    const MsgSendEntry again[] = {{DEF_INTS, 4}};
    EXPECT_DEATH(MsgChannelRegister(CHANNEL, nullptr, again, 1, nullptr, 0), "!dst->count");
    // A structure whose size does not match its definition.
    ServerPair pair;
    // Gives 8 bytes where definition 1 asks for 16.
    Bytes shortMsg = Msg().U32(1).U32(1).b;
    EXPECT_DEATH(MsgConnSend(pair.sender, (u32)shortMsg.size(), shortMsg.data()), "MsgDefErr: 1");
    Bytes longString = Msg().U32(2).Str(u"abcd", 4).b;
    EXPECT_DEATH(MsgConnSend(pair.sender, (u32)longString.size(), longString.data()), "strLen <");
    // The count of 9 is above the 8 that definition 3 allows, and is caught before the null block
    // pointer matters.
    const unsigned_ptr tooMany[] = {3, 9, 0};
    EXPECT_DEATH(MsgConnSendDwords(pair.sender, tooMany, 3), "MSG_FIELD_COUNT_GET");
}

} // namespace
