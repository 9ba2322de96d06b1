/*
 * Checks Ed25519 key derivation, signing and verification against published vectors, then feeds
 * verification inputs it must refuse. The vectors sit as hex text in one table, which FromHex
 * turns into bytes. The two refusal tests pick rows by index and rely on their message lengths, so
 * the row order matters.
 */
#include "base/crypt/cpted25519.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes two digits per byte, so "af82" gives 0xaf, 0x82; an odd last digit is dropped.
std::vector<u8> FromHex(const std::string &hex) {
    std::vector<u8> bytes;
    // Adding to i, not subtracting from size(), keeps the bound from wrapping on the empty message
    // of the first vector.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

struct Rfc8032Case {
    const char *seed;
    const char *publicKey;
    const char *message;
    const char *signature;
};

// RFC 8032, section 7.1, tests 1 to 3 and "SHA(abc)".
const Rfc8032Case RFC8032_CASES[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
     "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
};

TEST(Ed25519, Rfc8032Vectors) {
    for (const Rfc8032Case &c : RFC8032_CASES) {
        std::vector<u8> seed = FromHex(c.seed), expectedKey = FromHex(c.publicKey);
        std::vector<u8> message = FromHex(c.message), expectedSig = FromHex(c.signature);
        u8 publicKey[ED25519_PUBLIC_KEY_BYTES];
        Ed25519PublicKey(publicKey, seed.data());
        EXPECT_EQ(std::vector<u8>(publicKey, publicKey + 32), expectedKey) << c.seed;
        u8 signature[ED25519_SIGNATURE_BYTES];
        Ed25519Sign(signature, message.data(), (u32)message.size(), seed.data());
        EXPECT_EQ(std::vector<u8>(signature, signature + 64), expectedSig) << c.seed;
        // The published signature and key go in, not the ones computed above, so a signing error
        // cannot mask a verification error.
        EXPECT_TRUE(Ed25519Verify(expectedSig.data(), message.data(), (u32)message.size(),
                                  expectedKey.data()))
            << c.seed;
    }
}

// Any change to the message, the signature or the key is refused.
TEST(Ed25519, RefusesAlteredInputs) {
    // This row's message is the two bytes af 82, which the literal lengths and index 1 below
    // depend on.
    const Rfc8032Case &c = RFC8032_CASES[2];
    std::vector<u8> key = FromHex(c.publicKey), message = FromHex(c.message);
    std::vector<u8> sig = FromHex(c.signature);

    std::vector<u8> otherMessage = message;
    otherMessage[1] ^= 0x01;
    EXPECT_FALSE(Ed25519Verify(sig.data(), otherMessage.data(), 2, key.data()));
    EXPECT_FALSE(Ed25519Verify(sig.data(), message.data(), 1, key.data()));
    // The first and last bytes of both halves, R in 0 to 31 and S in 32 to 63. Byte 63 goes from
    // 0x0a to 0x0e, which leaves S below the group order, so a range check on S alone would not
    // catch it.
    for (size_t index : {size_t(0), size_t(31), size_t(32), size_t(63)}) {
        std::vector<u8> bad = sig;
        bad[index] ^= 0x04;
        EXPECT_FALSE(Ed25519Verify(bad.data(), message.data(), 2, key.data())) << index;
    }
    std::vector<u8> otherKey = FromHex(RFC8032_CASES[1].publicKey);
    EXPECT_FALSE(Ed25519Verify(sig.data(), message.data(), 2, otherKey.data()));
}

// S + L verifies the same equation; it must still be refused, or a signature
// could be altered into a second valid one.
TEST(Ed25519, RefusesNonCanonicalEncodings) {
    const Rfc8032Case &c = RFC8032_CASES[0];
    std::vector<u8> key = FromHex(c.publicKey), sig = FromHex(c.signature);
    // The group order L, low byte first like S, so the two add index by index.
    const u8 order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    std::vector<u8> malleated = sig;
    u32 carry = 0;
    // Starts with 0x5f + 0xed = 0x14c, which stores 0x4c and carries 1 into the next byte.
    for (u32 i = 0; i < 32; ++i) {
        carry += (u32)malleated[32 + i] + order[i];
        malleated[32 + i] = (u8)carry;
        carry >>= 8;
    }
    // The top bytes 0x0b and 0x10 give 0x1b, so the sum fits. A carry left over would mean the
    // value is not S + L, and the refusal below would prove nothing.
    ASSERT_EQ(carry, 0u);
    EXPECT_FALSE(Ed25519Verify(malleated.data(), nullptr, 0, key.data()));

    // A public key whose y is p + 1 (not below p) and one that is no point.
    std::vector<u8> bigY(32, 0xff);
    // p is 2^255 - 19, or ed ff ... ff 7f low byte first, so a first byte of ee makes p + 1.
    // Reduced modulo p it would be y = 1, a real point.
    bigY[0] = 0xee;
    bigY[31] = 0x7f;
    EXPECT_FALSE(Ed25519Verify(sig.data(), nullptr, 0, bigY.data()));
    std::vector<u8> notPoint(32, 0);
    notPoint[0] = 2; // y = 2 gives no x on the curve
    EXPECT_FALSE(Ed25519Verify(sig.data(), nullptr, 0, notPoint.data()));
}

TEST(Ed25519, SignsAndVerifiesLongMessage) {
    std::vector<u8> seed(32, 0x5a), message(150000);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = (u8)(i * 7);
    u8 key[32], sig[64];
    Ed25519PublicKey(key, seed.data());
    Ed25519Sign(sig, message.data(), (u32)message.size(), seed.data());
    EXPECT_TRUE(Ed25519Verify(sig, message.data(), (u32)message.size(), key));
    // Flipping one bit in the very last byte shows that the end of a long message still counts.
    message[149999] ^= 0x80;
    EXPECT_FALSE(Ed25519Verify(sig, message.data(), (u32)message.size(), key));
}

} // namespace
