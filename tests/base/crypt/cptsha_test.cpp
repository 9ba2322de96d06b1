/*
 * Checks SHA-1 and SHA-256 against published digests and against each other's code paths, block
 * boundaries and ways of splitting the input. The one-shot helpers return hex text in the usual
 * byte order, which for SHA-1 means reversing each state word first. Tests that compare two
 * results of the same algorithm skip that step, since both sides have the same layout. The choice
 * between processor instructions and portable code is shared state that outlives a call, so the
 * test that switches it ends by turning the instructions on again.
 */
#include "base/crypt/cptapi.h"
#include "base/crypt/cptsha.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/base/crypt/crypt_test_util.h"

namespace {

// The usual SHA-1 byte order of a digest kept as little-endian state words.
std::string Sha1Standard(const u8 digest[SHA1_DIGEST_BYTES]) {
    u8 swapped[SHA1_DIGEST_BYTES];
    // Keeps the word's start and mirrors the byte within it: i = 5 reads digest[4 + 3 - 1], which
    // is digest[6].
    for (u32 i = 0; i < SHA1_DIGEST_BYTES; ++i)
        swapped[i] = digest[(i & ~3u) + 3 - (i & 3)];
    return CryptTestHex(swapped, SHA1_DIGEST_BYTES);
}

std::string Sha1Of(const std::string &text) {
    u8 digest[SHA1_DIGEST_BYTES];
    CryptHashBuffer(CRYPT_ALG_SHA1, digest, (u32)text.size(), text.data());
    return Sha1Standard(digest);
}

// Unlike SHA-1, this digest already comes out in the usual byte order and is printed as it is.
std::string Sha256Of(const std::string &text) {
    u8 digest[SHA256_DIGEST_BYTES];
    CryptHashBuffer(CRYPT_ALG_SHA256, digest, (u32)text.size(), text.data());
    return CryptTestHex(digest, SHA256_DIGEST_BYTES);
}

// The reference digests in EveryLengthAcrossBlockBoundaries depend on this exact formula; changing
// it means computing them anew.
std::vector<u8> Pattern(size_t count) {
    std::vector<u8> data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = (u8)(((i * 131 + 7) ^ (i >> 3)) & 0xFF);
    return data;
}

struct Vector {
    std::string message;
    const char *sha1;
    const char *sha256;
};

// The third message has 56 bytes, one more than fits in a single 64-byte block beside the 0x80
// byte and the 8-byte length, so its padding spills into a second block. Keep "abc" at index 1,
// because Sha1StateStaysInTheDigestBuffer refers to it by position.
const Vector VECTORS[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(CryptHash, PublishedVectors) {
    for (const Vector &v : VECTORS) {
        // A failure prints the message's length, not its text, as one message is a million
        // characters long.
        EXPECT_EQ(Sha1Of(v.message), v.sha1) << v.message.size();
        EXPECT_EQ(Sha256Of(v.message), v.sha256) << v.message.size();
    }
}

// The processor's SHA instructions and the portable code agree on random
// messages of every length class, hashed whole and in random pieces, and
// both give the published digests.
TEST(CryptHash, ProcessorInstructionsAgreeWithPortableCode) {
    if (!ShaHasProcessorInstructions())
        GTEST_SKIP() << "no SHA instructions on this processor";
    // The fixed seed gives the same messages and splits on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(17);
    for (u32 round = 0; round < 300; ++round) {
        // The first 200 rounds use the round number as the length, which covers every remainder
        // modulo 64; the other 100 pick lengths up to 4999.
        std::vector<u8> data(round < 200 ? round : rng() % 5000);
        for (u8 &b : data)
            b = (u8)rng();
        // Empty data is handled apart because a remainder by zero is undefined. Otherwise the
        // split lies between 0 and size - 1, so the first piece may be empty but the second is
        // not.
        u32 split = data.empty() ? 0 : rng() % (u32)data.size();
        // The first index is the code path (0 portable, 1 processor instructions), the second the
        // algorithm (0 SHA-1, 1 SHA-256).
        std::string digests[2][2];
        for (u32 use = 0; use < 2; ++use) {
            ShaUseProcessorInstructions(use != 0);
            const void *buffers[] = {data.data(), data.data() + split};
            const u32 lengths[] = {split, (u32)data.size() - split};
            u8 digest[SHA256_DIGEST_BYTES];
            CryptHash(CRYPT_ALG_SHA1, digest, 2, lengths, buffers);
            digests[use][0] = CryptTestHex(digest, SHA1_DIGEST_BYTES);
            CryptHash(CRYPT_ALG_SHA256, digest, 2, lengths, buffers);
            digests[use][1] = CryptTestHex(digest, SHA256_DIGEST_BYTES);
        }
        ASSERT_EQ(digests[0][0], digests[1][0]) << data.size() << " " << split;
        ASSERT_EQ(digests[0][1], digests[1][1]) << data.size() << " " << split;
    }
    // Agreement alone would not reveal an error common to both paths, so each is also held to the
    // published digests.
    for (bool use : {false, true}) {
        ShaUseProcessorInstructions(use);
        for (const Vector &v : VECTORS) {
            EXPECT_EQ(Sha1Of(v.message), v.sha1) << use << " " << v.message.size();
            EXPECT_EQ(Sha256Of(v.message), v.sha256) << use << " " << v.message.size();
        }
    }
    EXPECT_TRUE(ShaUseProcessorInstructions(true));
}

TEST(CryptHash, Sha1DigestKeepsStateWordsLittleEndian) {
    u8 digest[SHA1_DIGEST_BYTES];
    CryptHashBuffer(CRYPT_ALG_SHA1, digest, 0, nullptr);
    // The standard digest of the empty message begins da39a3ee; here the first word's bytes appear
    // reversed.
    EXPECT_EQ(CryptTestHex(digest, 4), "eea339da");
    CryptHashBuffer(CRYPT_ALG_SHA1, digest, 3, "abc");
    EXPECT_EQ(CryptTestHex(digest, SHA1_DIGEST_BYTES), "363e99a96a81064771253eba6cc250789dd8d09c");
}

// One digest over the digests of every length 0..199 covers each padding
// case (length mod 64 below, at and past 55) against a reference value.
TEST(CryptHash, EveryLengthAcrossBlockBoundaries) {
    std::vector<u8> sha1s, sha256s;
    for (size_t n = 0; n < 200; ++n) {
        std::vector<u8> data = Pattern(n);
        u8 digest1[SHA1_DIGEST_BYTES], digest256[SHA256_DIGEST_BYTES];
        CryptHashBuffer(CRYPT_ALG_SHA1, digest1, (u32)n, data.data());
        CryptHashBuffer(CRYPT_ALG_SHA256, digest256, (u32)n, data.data());
        // The SHA-1 digests are collected in the library's own byte order, and only the final
        // digest over these 4000 bytes is converted. The reference value holds for that layout.
        sha1s.insert(sha1s.end(), digest1, digest1 + SHA1_DIGEST_BYTES);
        sha256s.insert(sha256s.end(), digest256, digest256 + SHA256_DIGEST_BYTES);
    }
    u8 digest1[SHA1_DIGEST_BYTES], digest256[SHA256_DIGEST_BYTES];
    CryptHashBuffer(CRYPT_ALG_SHA1, digest1, (u32)sha1s.size(), sha1s.data());
    CryptHashBuffer(CRYPT_ALG_SHA256, digest256, (u32)sha256s.size(), sha256s.data());
    EXPECT_EQ(Sha1Standard(digest1), "fccdcf53684947a2b385422766eed49a6802467a");
    EXPECT_EQ(CryptTestHex(digest256, SHA256_DIGEST_BYTES), "425c3b4c9e1731091d3b0b56992a6bdfd0a2bd4fbf1f3150ef311fbb09a6a4e3");
}

// Buffers split anywhere (also into empty pieces and at unaligned addresses)
// hash like their concatenation.
TEST(CryptHash, BufferListEqualsConcatenation) {
    const void *abc[] = {"a", "bc"};
    const u32 abcLengths[] = {1, 2};
    u8 digest[SHA256_DIGEST_BYTES];
    CryptHash(CRYPT_ALG_SHA1, digest, 2, abcLengths, abc);
    EXPECT_EQ(Sha1Standard(digest), Sha1Of("abc"));
    CryptHash(CRYPT_ALG_SHA256, digest, 2, abcLengths, abc);
    EXPECT_EQ(CryptTestHex(digest, SHA256_DIGEST_BYTES), Sha256Of("abc"));

    std::vector<u8> data = Pattern(300);
    for (u32 algorithm : {CRYPT_ALG_SHA1, CRYPT_ALG_SHA256}) {
        // The buffers have room for the larger digest, so only the first size bytes may be
        // compared; for SHA-1 the remaining 12 are not part of the result.
        u32 size = algorithm == CRYPT_ALG_SHA1 ? SHA1_DIGEST_BYTES : SHA256_DIGEST_BYTES;
        u8 whole[SHA256_DIGEST_BYTES];
        CryptHashBuffer(algorithm, whole, (u32)data.size(), data.data());
        for (u32 first : {0u, 1u, 55u, 63u, 64u, 65u, 129u})
            for (u32 second : {0u, 3u, 64u, 100u}) {
                const void *buffers[] = {data.data(), data.data() + first, data.data() + first + second};
                // The largest first and second pieces take 129 + 100 bytes, leaving 71 of the 300,
                // so the unsigned subtraction cannot wrap.
                const u32 lengths[] = {first, second, (u32)data.size() - first - second};
                u8 pieces[SHA256_DIGEST_BYTES];
                CryptHash(algorithm, pieces, 3, lengths, buffers);
                ASSERT_EQ(CryptTestHex(pieces, size), CryptTestHex(whole, size)) << algorithm << " " << first << " " << second;
            }
    }
}

TEST(CryptHash, Sha1StateStaysInTheDigestBuffer) {
    // The state lives in the caller's digest buffer, which need not be aligned.
    u8 storage[SHA1_DIGEST_BYTES + 1];
    u8 *digest = storage + 1;
    Sha1Context context;
    Sha1Init(&context, digest);
    Sha1Update(&context, digest, "ab", 2);
    // An empty update with a null pointer between two real ones must leave the running state
    // unchanged.
    Sha1Update(&context, digest, nullptr, 0);
    Sha1Update(&context, digest, "c", 1);
    Sha1Final(&context, digest);
    EXPECT_EQ(Sha1Standard(digest), VECTORS[1].sha1);
}

TEST(CryptHashDeathTest, Preconditions) {
    u8 digest[SHA256_DIGEST_BYTES];
    EXPECT_EXIT(CryptHashBuffer(CRYPT_ALG_RC4, digest, 1, "a"), testing::ExitedWithCode(1),
                "No valid case for switch variable 'algorithm'");
    Sha1Context context;
    Sha1Init(&context, digest);
    // Null is refused only together with a nonzero length. The pattern is a regular expression,
    // hence the escaped bars.
    EXPECT_EXIT(Sha1Update(&context, digest, nullptr, 1), testing::ExitedWithCode(1), "buffer \\|\\| !bytes");
    EXPECT_EXIT(Sha1Update(nullptr, digest, "a", 1), testing::ExitedWithCode(1), "shsInfo");
    EXPECT_EXIT(Sha1Final(&context, nullptr), testing::ExitedWithCode(1), "digest");
}

} // namespace
