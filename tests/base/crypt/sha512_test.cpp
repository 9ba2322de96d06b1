/*
 * Compares SHA-512 digests, as hex text, with fixed expected values. Most cases go through the
 * one-shot Sha512 by way of Sha512Of; the last drives Sha512Init, Sha512Update and Sha512Final in
 * that order, to show that the way input is cut up does not change the result.
 */
#include "base/crypt/cptsha512.h"

#include <gtest/gtest.h>

#include "tests/base/crypt/crypt_test_util.h"

#include <string>
#include <vector>

namespace sha512_test {

namespace {

std::string Sha512Of(const std::vector<u8> &data) {
    u8 digest[SHA512_DIGEST_BYTES];
    Sha512(digest, data.data(), (u32)data.size());
    return CryptTestHex(digest, sizeof(digest));
}

// Copies the characters without a terminating zero, which would otherwise be hashed too.
std::vector<u8> Bytes(const std::string &text) {
    return std::vector<u8>(text.begin(), text.end());
}

// 0, 1, 2, ... : lengths around the padding and block boundaries.
std::vector<u8> Counting(size_t count) {
    // Values would wrap to 0 after 255; the longest length used here is 240.
    std::vector<u8> data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = (u8)i;
    return data;
}

TEST(Sha512, StandardVectors) {
    EXPECT_EQ(Sha512Of({}), "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
                            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
    // The second message below is 112 bytes, too long to share one 128-byte block with its
    // padding.
    EXPECT_EQ(Sha512Of(Bytes("abc")),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(Sha512Of(Bytes("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmn"
                             "hijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu")),
              "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
              "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
}

// Padding takes at least 17 bytes: one marker byte and a 16-byte length. So 111 bytes just fill a
// 128-byte block, 112 spill into a second, and 127 leave room for the marker alone. 128 is a full
// block before the padding, and 239 and 240 repeat the first pair one block later.
TEST(Sha512, PaddingBoundaries) {
    const struct {
        size_t length;
        const char *digest;
    } cases[] = {
        {111, "a1a111449b198d9b1f538bad7f3fc1022b3a5b1a5e90a0bc860de8512746cbc3"
              "1599e6c834de3a3235327af0b51ff57bf7acf1974a73014d9c3953812edc7c8d"},
        {112, "c5fbd731d19d2ae1180f001be72c2c1aaba1d7b094b3748880e24593b8e117a7"
              "50e11c1bd867cc2f96dace8c8b74abd2d5c4f236be444e77d30d1916174070b9"},
        {127, "eab89674feaa34e27aebeeff3c0a4d70070bb872d5e9f186cf1dbbdee517b6e3"
              "5724d629ff025a5b07185e911ada7e3c8acf830aa0e4f71777bd2d44f504f7f0"},
        {128, "1dffd5e3adb71d45d2245939665521ae001a317a03720a45732ba1900ca3b835"
              "1fc5c9b4ca513eba6f80bc7b1d1fdad4abd13491cb824d61b08d8c0e1561b3f7"},
        {239, "cb4c7fd522756d5781ad3a4f590a1d862906b960e7720136cb3fb36b563caa1e"
              "a5689134291fa79c80ccc2b4092b41df32ebdcb36dbe79db483440228c1622a8"},
        {240, "6c48466c9f6c07e4ab762c696b7eeb35cfe236fca73683e5fab873ac3489b4d2"
              "eb3d7afcce7e8165dbbf37aded3b5b0c889c0b7e0f1790a8330d8677429d91a5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Sha512Of(Counting(c.length)), c.digest) << c.length;
}

// A million 'a' fed in uneven pieces gives the one-shot digest.
TEST(Sha512, PiecewiseMillionA) {
    std::vector<u8> data(1000000, 'a');
    Sha512Context context;
    Sha512Init(&context);
    size_t done = 0;
    // Piece sizes run 1, 4, 13, 40, 121, 364, 93 and so on. The + 1 keeps them from reaching 0,
    // which would stall the loop. The first four total 58 bytes, so the fifth crosses the 128-byte
    // block boundary.
    for (u32 piece = 1; done < data.size(); piece = piece * 3 % 1000 + 1) {
        // The last piece is cut to what remains, so the read stays inside data.
        u32 take = (u32)std::min<size_t>(piece, data.size() - done);
        Sha512Update(&context, data.data() + done, take);
        done += take;
    }
    u8 digest[SHA512_DIGEST_BYTES];
    Sha512Final(&context, digest);
    EXPECT_EQ(CryptTestHex(digest, sizeof(digest)),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
              "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

} // namespace

} // namespace sha512_test
