/*
 * Checks key derivation and random byte generation through the public crypt calls. Two local
 * helpers feed the derivation tests: one builds byte patterns, the other runs the derivation and
 * copies the result into a std::vector, so that whole keys compare with one EXPECT_EQ. The
 * derivation is pinned first by one fixed result, then by equivalences between inputs of different
 * lengths, and last by using the output as an RC4 key. Random bytes have no expected value, so
 * those tests check only for change and for complete filling.
 */
#include "base/crypt/cptapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace cptapi_test {

namespace {

std::vector<u8> Derive(const std::vector<u8> &data) {
    CArray<u8> output;
    CryptDeriveKey(CRYPT_ALG_RC4, 0, (u32)data.size(), data.data(), &output);
    return std::vector<u8>(output.m_data, output.m_data + output.m_count);
}

std::vector<u8> Counting(size_t count) {
    std::vector<u8> data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = (u8)i;
    return data;
}

TEST(CryptDeriveKey, ReferenceValue) {
    const u8 expected[] = {0xef, 0x13, 0x1f, 0x7f, 0xcc, 0x99, 0x9e, 0xf1, 0xcd, 0x7f,
                           0x60, 0x05, 0x2d, 0x8f, 0x30, 0x80, 0x7c, 0xb7, 0xbf, 0xfb};
    EXPECT_EQ(Derive(Counting(20)), std::vector<u8>(expected, expected + 20));
}

// Neither half needs a stored digest: an input of another length must derive the same key as the
// 20-byte block it reduces to.
TEST(CryptDeriveKey, ShortInputsRepeatAndLongInputsFold) {
    // 3 bytes repeat to fill 20.
    std::vector<u8> abc = {'a', 'b', 'c'};
    std::vector<u8> repeated;
    for (size_t i = 0; i < 20; ++i)
        repeated.push_back(abc[i % 3]);
    EXPECT_EQ(Derive(abc), Derive(repeated));

    // 25 bytes: the last 5 are XORed onto the first 5; 45 bytes fold twice.
    for (size_t count : {25u, 45u}) {
        std::vector<u8> data = Counting(count);
        for (u8 &b : data)
            b = (u8)(b * 37 + 11);
        std::vector<u8> folded(data.begin(), data.begin() + 20);
        // With 45 bytes, indices 20 to 39 land on 0 to 19, and 40 to 44 land on 0 to 4 again.
        for (size_t i = 20; i < count; ++i)
            folded[i % 20] ^= data[i];
        EXPECT_EQ(Derive(data), Derive(folded)) << count;
        // Bytes past the first 20 must influence the key, so cutting the input off there has to
        // give another result.
        EXPECT_NE(Derive(data), Derive(std::vector<u8>(data.begin(), data.begin() + 20)));
    }
}

TEST(CryptDeriveKey, KeyIsUsableAndOutputIsReplaced) {
    CArray<u8> output;
    // The output starts with 100 elements, so a count of 20 afterwards shows that the old contents
    // were replaced, not appended to.
    ArraySetCount(output, 100);
    CryptDeriveKey(CRYPT_ALG_RC4, 12345, 5, "hello", &output);
    ASSERT_EQ(output.m_count, 20u);
    HCryptKey key = CryptKeyCreate(CRYPT_ALG_RC4, output.m_count, output.m_data);
    CArray<u8> cipher;
    CryptProcess(key, &cipher, 4, "text");
    EXPECT_EQ(cipher.m_count, 4u);
    HandleRelease(key);
}

TEST(CryptDeriveKeyDeathTest, Preconditions) {
    CArray<u8> output;
    EXPECT_EXIT(CryptDeriveKey(CRYPT_ALG_SHA256, 0, 3, "abc", &output), testing::ExitedWithCode(1),
                "No valid case for switch variable 'algorithm'");
    EXPECT_EXIT(CryptDeriveKey(CRYPT_ALG_RC4, 0, 0, "abc", &output), testing::ExitedWithCode(1), "bytes");
}

TEST(CryptRandomBytes, FillsAndDiffersBetweenCalls) {
    // 64 random bytes are never all zero nor equal twice in practice.
    u8 first[64] = {}, second[64] = {};
    ASSERT_TRUE(CryptRandomBytes(first, sizeof(first)));
    ASSERT_TRUE(CryptRandomBytes(second, sizeof(second)));
    const u8 zero[64] = {};
    EXPECT_NE(memcmp(first, zero, sizeof(first)), 0);
    EXPECT_NE(memcmp(first, second, sizeof(first)), 0);
    EXPECT_TRUE(CryptRandomBytes(nullptr, 0));

    // A large request is filled to its end, past any single read's limit.
    std::vector<u8> large(1 << 20, 0);
    ASSERT_TRUE(CryptRandomBytes(large.data(), (u32)large.size()));
    // The vector starts zeroed, so a fill that stopped early would leave these last 64 bytes equal
    // to zero.
    EXPECT_NE(memcmp(large.data() + large.size() - 64, zero, 64), 0);
}

} // namespace

} // namespace cptapi_test
