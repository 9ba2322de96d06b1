// Socket addresses: parsing, formatting, ordering and ports.
#include "base/os/win32/exe/exeaddr.h"

#include "base/rtl/str.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// The stored (network-order) value of a.b.c.d.
u32 Stored(u8 a, u8 b, u8 c, u8 d) {
    u8 bytes[4] = {a, b, c, d};
    u32 value;
    // Copied byte for byte, so on this little-endian machine the last byte ends up on top:
    // Stored(1, 0, 0, 1) is 0x01000001.
    memcpy(&value, bytes, sizeof(value));
    return value;
}

// Starts from a zeroed slot because ParseTable compares whole slots with memcmp, padding included.
// The port is given in host order and stored swapped by ExeAddrSetPort.
ExeSockAddr Addr(u8 a, u8 b, u8 c, u8 d, u16 port) {
    ExeSockAddr addr = {};
    addr.family = EXE_ADDR_FAMILY_INET;
    addr.address = Stored(a, b, c, d);
    ExeAddrSetPort(port, &addr);
    return addr;
}

// For a row with ok false, bytes and port are never read; the expected slot is then all zero.
struct ParseCase {
    const char16_t *text;
    u32 defaultPort;
    bool ok;
    u8 bytes[4];
    u16 port;
};

const ParseCase s_parseCases[] = {
    {u" 192.168.0.1:6112", 80, true, {192, 168, 0, 1}, 6112},
    {u"\t\r\n10.1", 80, true, {10, 1, 0, 0}, 80},
    {u"010.0.0.1", 6112, true, {8, 0, 0, 1}, 6112},
    {u"0x7f.0.0.1:0x1f90", 1, true, {127, 0, 0, 1}, 8080},
    {u"1.2.3.4:010", 1, true, {1, 2, 3, 4}, 8},
    {u"1.2.3.4:65535", 1, true, {1, 2, 3, 4}, 65535},
    {u"1.2.3.4 anything", 25, true, {1, 2, 3, 4}, 25},
    {u"1.2.3.4:", 25, true, {1, 2, 3, 4}, 25},
    {u"1.2.3.4:x", 25, true, {1, 2, 3, 4}, 25},
    {u"255.255.255.255:1", 0, true, {255, 255, 255, 255}, 1},
    {u":6112", 80, false, {}, 0},
    {u"", 80, false, {}, 0},
    {u"1.2.3.4.5", 80, false, {}, 0},
    {u"0.0.0.0", 80, false, {}, 0},
    {u"0", 80, false, {}, 0},
    {u"1.2.3.4:0", 80, false, {}, 0},
    {u"1.2.3.4:65536", 80, false, {}, 0},
    {u"1.2.3.4", 0, false, {}, 0},
    {u"256.1.1.1", 80, false, {}, 0},
    {u"09.1.1.1", 80, false, {}, 0},
    {u"1..2.3", 80, false, {}, 0},
    {u"1.2.3.", 80, false, {}, 0},
    {u"1.2.3.4x", 80, false, {}, 0},
    {u"1,2.3.4", 80, false, {}, 0},
    {u"localhost", 80, false, {}, 0},
    {u"0x.1.1.1", 80, false, {}, 0},
};

TEST(ExeAddr, ParseTable) {
    for (const ParseCase &c : s_parseCases) {
        char text[64];
        StrToUtf8(text, c.text, sizeof(text));
        SCOPED_TRACE(text);
        ExeSockAddr addr;
        // Filled with a non-zero pattern so that a byte the parser leaves untouched shows up in
        // the memcmp below, on failure as well as on success.
        memset(&addr, 0xCD, sizeof(addr));
        bool ok = ExeAddrParse(&addr, c.text, c.defaultPort);
        ASSERT_EQ(ok, c.ok);
        ExeSockAddr expected = {};
        if (ok)
            expected = Addr(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], c.port);
        // The whole slot: a failure leaves it zeroed, a success has zero padding.
        EXPECT_EQ(memcmp(&addr, &expected, sizeof(addr)), 0);
    }
}

TEST(ExeAddr, ToStringFormats) {
    ExeSockAddr addr = Addr(192, 168, 0, 1, 6112);
    char16_t text[32];
    ExeAddrToString(&addr, text, 32, EXE_ADDR_FORMAT_ADDRESS);
    EXPECT_EQ(StrCmp(text, u"192.168.0.1"), 0);
    ExeAddrToString(&addr, text, 32, EXE_ADDR_FORMAT_ADDRESS_PORT);
    EXPECT_EQ(StrCmp(text, u"192.168.0.1:6112"), 0);
    // Cut to the room given, always terminated.
    ExeAddrToString(&addr, text, 6, EXE_ADDR_FORMAT_ADDRESS_PORT);
    EXPECT_EQ(StrCmp(text, u"192.1"), 0);
}

TEST(ExeAddr, CompareUsesStoredValues) {
    // Stored values are in network order, so the last byte weighs most.
    ExeSockAddr a = Addr(2, 0, 0, 0, 1);
    // Stored, a is 0x00000002 and b is 0x01000001, so a sorts first although its leading byte is
    // the greater.
    ExeSockAddr b = Addr(1, 0, 0, 1, 1);
    EXPECT_EQ(ExeAddrCompare(&a, &b), -1);
    EXPECT_EQ(ExeAddrCompare(&b, &a), 1);
    EXPECT_FALSE(ExeAddrSameHost(&a, &b));

    // Same address: the difference of the stored ports (1 and 2 stored as
    // 0x0100 and 0x0200).
    ExeSockAddr p1 = Addr(1, 2, 3, 4, 1);
    ExeSockAddr p2 = Addr(1, 2, 3, 4, 2);
    // With equal addresses the result is not limited to -1, 0 and 1, so only its sign gives the
    // order.
    EXPECT_EQ(ExeAddrCompare(&p1, &p2), -0x100);
    EXPECT_TRUE(ExeAddrSameHost(&p1, &p2));
    EXPECT_EQ(ExeAddrCompare(&p1, &p1), 0);

    // 0xFF.. addresses compare unsigned.
    ExeSockAddr high = Addr(1, 1, 1, 255, 1);
    ExeSockAddr low = Addr(1, 1, 1, 1, 1);
    // Stored, these are 0xFF010101 and 0x01010101; a signed comparison would take the first as
    // negative and give -1.
    EXPECT_EQ(ExeAddrCompare(&high, &low), 1);
}

TEST(ExeAddr, Ports) {
    ExeSockAddr addr = {};
    ExeAddrSetPort(0x1234, &addr);
    // The bytes lie in memory as 12 34, which a little-endian read of the field turns into 0x3412.
    EXPECT_EQ(addr.port, 0x3412);
    EXPECT_EQ(ExeAddrGetPort(&addr), 0x1234);
    SocketAddrSetPort(6112, &addr);
    EXPECT_EQ(SocketAddrGetPort(&addr), 6112);
}

TEST(ExeAddrDeath, Preconditions) {
    ExeSockAddr addr = {};
    char16_t text[8];
    EXPECT_EXIT(ExeAddrParse(nullptr, u"1.2.3.4", 1), testing::ExitedWithCode(1), "addr");
    EXPECT_EXIT(ExeAddrParse(&addr, nullptr, 1), testing::ExitedWithCode(1), "str");
    EXPECT_EXIT(ExeAddrToString(&addr, nullptr, 8, 0), testing::ExitedWithCode(1), "str");
    // Format 2 is the first value out of range. The expected text is a regular expression, hence
    // the escaped parentheses.
    EXPECT_EXIT(ExeAddrToString(&addr, text, 8, 2), testing::ExitedWithCode(1),
                "format < arrsize\\(s_fmts\\)");
}

} // namespace
