// The portal library's loopback protocol: SHA-1 against published vectors,
// the frame reader at its edges, and the reply parsers' size checks.
#include "platform/portal/portal_wire.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Two digits for each byte with a leading zero, so 20 bytes always give 40 characters. `two` has a
// third place for the terminator.
std::string Hex(const uint8_t *p, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof(two), "%02x", p[i]);
        out += two;
    }
    return out;
}

// Hands the text over as a single buffer. PortalWireSha1 takes lists of buffers and sizes, and the
// split case below uses two.
std::string Sha1Of(const std::string &text) {
    uint8_t digest[20];
    const void *buffers[] = {text.data()};
    const size_t bytes[] = {text.size()};
    PortalWireSha1(digest, 1, buffers, bytes);
    return Hex(digest, 20);
}

TEST(PortalWireTest, Sha1MatchesThePublishedVectors) {
    EXPECT_EQ(Sha1Of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha1Of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // 56 bytes long: the end mark and the 8-byte length no longer fit into the first 64-byte
    // block, so the padding runs into a second one.
    EXPECT_EQ(Sha1Of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // Exactly 15625 blocks of 64 bytes, so the padding fills a block of its own.
    EXPECT_EQ(Sha1Of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Split across buffers at an odd place, the same digest.
    std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    uint8_t digest[20];
    // 7 and 49 bytes, neither a whole block, so the digest has to carry a partly filled block from
    // one buffer to the next.
    const void *buffers[] = {text.data(), text.data() + 7};
    const size_t bytes[] = {7, text.size() - 7};
    PortalWireSha1(digest, 2, buffers, bytes);
    EXPECT_EQ(Hex(digest, 20), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

TEST(PortalWireTest, AccountKeyAndVerifierIgnoreTheNamesCase) {
    uint8_t a[20], b[20];
    PortalWireAccountKey(u"Player", a);
    PortalWireAccountKey(u"player", b);
    EXPECT_EQ(Hex(a, 20), Hex(b, 20));
    PortalWireVerifier(u"PLAYER", u"secret", a);
    PortalWireVerifier(u"player", u"secret", b);
    EXPECT_EQ(Hex(a, 20), Hex(b, 20));
    // `b` still holds the verifier for "secret". Only the name is folded, so a capital in the
    // password must change the result.
    PortalWireVerifier(u"player", u"Secret", a);
    EXPECT_NE(Hex(a, 20), Hex(b, 20));
}

TEST(PortalWireTest, ReaderTakesWholeFramesOnly) {
    std::vector<uint8_t> frame(PORTAL_WIRE_HEADER + 3);
    uint8_t payload[3] = {7, 8, 9};
    ASSERT_EQ(PortalWireWrite(frame.data(), PORTAL_WIRE_CHALLENGE, payload, 3), frame.size());
    PortalWireFrame out;
    // Cuts of 0 to 6 bytes, through the header and the payload, give 0: not complete yet, read
    // more.
    for (size_t cut = 0; cut < frame.size(); ++cut)
        EXPECT_EQ(PortalWireRead(frame.data(), cut, &out), 0) << cut;
    frame.push_back(0xEE); // the next frame's first byte stays
    // The result is the size of the frame, 4 + 3, and not the 8 bytes on hand, so a caller can
    // drop that much and go on with the rest.
    ASSERT_EQ(PortalWireRead(frame.data(), frame.size(), &out), 7);
    EXPECT_EQ(out.type, PORTAL_WIRE_CHALLENGE);
    EXPECT_EQ(out.bytes, 3);
    EXPECT_EQ(out.payload[2], 9);
    // A payload beyond the largest is no frame at all, whatever follows.
    uint8_t huge[4] = {1, 0, 0xFF, 0xFF};
    // The size field says 65535. The header alone is enough to refuse it, so a reader does not
    // wait for bytes that may never come.
    EXPECT_EQ(PortalWireRead(huge, sizeof(huge), &out), -1);
}

TEST(PortalWireTest, RepliesOfTheWrongTypeOrSizeAreRefused) {
    // Room for the largest case, nine names. That case is refused although its count and size
    // agree, so the parser also limits the count.
    uint8_t payload[4 + 9 * PORTAL_WIRE_NAME_BYTES] = {};
    PortalWireStatus status;
    PortalWireAccounts accounts;
    PortalWireToken token;
    uint8_t challenge[16];
    struct Case {
        const char *name;
        uint16_t type;
        uint16_t bytes;
        uint16_t count; // accounts
        bool ok;
    };
    const Case cases[] = {
        {"status", PORTAL_WIRE_STATUS, PORTAL_WIRE_STATUS_BYTES, 0, true},
        {"status short", PORTAL_WIRE_STATUS, PORTAL_WIRE_STATUS_BYTES - 1, 0, false},
        {"challenge as status", PORTAL_WIRE_CHALLENGE, PORTAL_WIRE_STATUS_BYTES, 0, false},
        {"accounts none", PORTAL_WIRE_ACCOUNTS, 4, 0, true},
        {"accounts two", PORTAL_WIRE_ACCOUNTS, 4 + 2 * PORTAL_WIRE_NAME_BYTES, 2, true},
        {"accounts count beyond the bytes", PORTAL_WIRE_ACCOUNTS, 4 + PORTAL_WIRE_NAME_BYTES, 2, false},
        {"accounts nine", PORTAL_WIRE_ACCOUNTS, 4 + 9 * PORTAL_WIRE_NAME_BYTES, 9, false},
        {"accounts header cut", PORTAL_WIRE_ACCOUNTS, 3, 0, false},
        {"token", PORTAL_WIRE_TOKEN_REPLY, PORTAL_WIRE_TOKEN_REPLY_BYTES, 0, true},
        {"token long", PORTAL_WIRE_TOKEN_REPLY, PORTAL_WIRE_TOKEN_REPLY_BYTES + 1, 0, false},
        {"challenge", PORTAL_WIRE_CHALLENGE, PORTAL_WIRE_CHALLENGE_BYTES, 0, true},
        {"challenge short", PORTAL_WIRE_CHALLENGE, 15, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memset(payload, 0, sizeof(payload));
        // An accounts reply has its count at offset 2, and the other rows write 0 there. Each
        // parser must go by the frame's type and size, as the payload is otherwise zero.
        memcpy(payload + 2, &c.count, 2);
        PortalWireFrame frame = {c.type, c.bytes, payload};
        bool ok = false;
        switch (c.type) {
        case PORTAL_WIRE_ACCOUNTS:
            ok = PortalWireParseAccounts(frame, &accounts);
            break;
        case PORTAL_WIRE_TOKEN_REPLY:
            ok = PortalWireParseToken(frame, &token);
            break;
        case PORTAL_WIRE_CHALLENGE:
            // The status-sized challenge row goes to the status parser to test its type check.
            // This choice by size works only while PORTAL_WIRE_STATUS_BYTES differs from the sizes
            // of the two real challenge rows.
            ok = c.bytes == PORTAL_WIRE_STATUS_BYTES ? PortalWireParseStatus(frame, &status)
                                                     : PortalWireParseChallenge(frame, challenge);
            break;
        default:
            ok = PortalWireParseStatus(frame, &status);
            break;
        }
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(PortalWireTest, NameWithoutTerminatorIsCutToItsField) {
    uint8_t payload[4 + PORTAL_WIRE_NAME_BYTES];
    memset(payload, 'x', sizeof(payload)); // every unit 0x7878, no terminator
    payload[0] = payload[1] = 0;
    // The count is 1, low byte first. The name after it keeps its filler up to the end of the
    // field.
    payload[2] = 1;
    payload[3] = 0;
    PortalWireAccounts accounts;
    PortalWireFrame frame = {PORTAL_WIRE_ACCOUNTS, (uint16_t)sizeof(payload), payload};
    ASSERT_TRUE(PortalWireParseAccounts(frame, &accounts));
    ASSERT_EQ(accounts.count, 1u);
    // The parser has to supply the terminator itself after 63 units, or building this string would
    // read on past the name.
    EXPECT_EQ(std::u16string(accounts.names[0]).size(), 63u);
}

} // namespace
