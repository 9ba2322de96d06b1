/*
 * Checks RC4 through key handles: known ciphertexts, continuation across calls, round trips,
 * overlapping buffers and refused arguments. A key handle carries the keystream position, so each
 * CryptProcess call on it continues where the previous one stopped. Encrypting and decrypting are
 * the same operation, and a test that needs the stream from its start creates a new handle and
 * releases it afterwards. Results are mostly compared as hex text, which also covers their length.
 */
#include "base/crypt/cptapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/base/crypt/crypt_test_util.h"

namespace {

HCryptKey KeyOf(const std::string &key) {
    return CryptKeyCreate(CRYPT_ALG_RC4, (u32)key.size(), key.data());
}

// Creates a new key for each call, so the result always starts at keystream offset 0 and can serve
// as the expected value in other tests.
std::string Encrypt(const std::string &key, const std::string &plain) {
    HCryptKey handle = KeyOf(key);
    CArray<u8> output;
    CryptProcess(handle, &output, (u32)plain.size(), plain.data());
    HandleRelease(handle);
    return CryptTestHex(output.m_data, output.m_count);
}

TEST(Rc4, PublishedVectors) {
    EXPECT_EQ(Encrypt("Key", "Plaintext"), "bbf316e8d940af0ad3");
    EXPECT_EQ(Encrypt("Wiki", "pedia"), "1021bf0420");
    EXPECT_EQ(Encrypt("Secret", "Attack at dawn"), "4543cb48deea40ac797757fb1333");
    // Keystream at offset 0 for the 40-bit key 01 02 03 04 05.
    EXPECT_EQ(Encrypt(std::string("\x01\x02\x03\x04\x05"), std::string(16, '\0')),
              "b2396305f03dc027ccc3524a0a1118a8");
}

TEST(Rc4, CallsContinueOneKeystream) {
    const char plain[] = "8 bytes!";
    std::string whole = Encrypt("Key", plain);

    HCryptKey key = KeyOf("Key");
    CArray<u8> first, second;
    // Three bytes and then five through one handle must equal the eight bytes done at once;
    // restarting the keystream at the second call would change the last five.
    CryptProcess(key, &first, 3, plain);
    CryptProcess(key, &second, 5, plain + 3);
    HandleRelease(key);
    EXPECT_EQ(first.m_count, 3u);
    EXPECT_EQ(second.m_count, 5u);
    EXPECT_EQ(CryptTestHex(first.m_data, 3) + CryptTestHex(second.m_data, 5), whole);
}

TEST(Rc4, DecryptsWhatItEncryptedAndSetsTheExactCount) {
    std::vector<u8> plain(1000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = (u8)(i * 7);
    // Two handles with the same key are needed, because encrypting advances the first one's
    // keystream and decryption must begin at offset 0.
    HCryptKey encryptKey = KeyOf("a longer key of some bytes");
    HCryptKey decryptKey = KeyOf("a longer key of some bytes");

    CArray<u8> cipher, output;
    ArraySetCount(output, 5000); // a larger output shrinks to the input's size
    CryptProcess(encryptKey, &cipher, (u32)plain.size(), plain.data());
    CryptProcess(decryptKey, &output, cipher.m_count, cipher.m_data);
    ASSERT_EQ(output.m_count, plain.size());
    EXPECT_EQ(memcmp(output.m_data, plain.data(), plain.size()), 0);
    EXPECT_NE(memcmp(cipher.m_data, plain.data(), plain.size()), 0);

    // Null data is accepted when the length is zero, and the 1000 bytes left in the output from
    // before are dropped.
    CryptProcess(encryptKey, &output, 0, nullptr);
    EXPECT_EQ(output.m_count, 0u);
    HandleRelease(encryptKey);
    HandleRelease(decryptKey);
}

// Deciphering a buffer into itself, also from an offset inside it and when
// the buffer must grow first.
TEST(Rc4, InputInsideTheOutputArray) {
    std::string plain = "Attack at dawn";
    std::string expected = Encrypt("Secret", plain);

    HCryptKey key = KeyOf("Secret");
    CArray<u8> buffer;
    ArrayAssign(buffer, (const u8 *)plain.data(), (u32)plain.size());
    CryptProcess(key, &buffer, buffer.m_count, buffer.m_data);
    HandleRelease(key);
    EXPECT_EQ(CryptTestHex(buffer.m_data, buffer.m_count), expected);

    key = KeyOf("Secret");
    CArray<u8> shifted(1);
    ArrayAssign(shifted, (const u8 *)("xy" + plain).data(), (u32)plain.size() + 2);
    // The 14 input bytes begin at index 2 of the 16-byte array that also receives the result from
    // index 0. Input byte i is read from index i + 2, so the result must not disturb input still
    // to be read, and the count must fall from 16 to 14.
    CryptProcess(key, &shifted, (u32)plain.size(), shifted.m_data + 2);
    HandleRelease(key);
    EXPECT_EQ(CryptTestHex(shifted.m_data, shifted.m_count), expected);
}

TEST(Rc4DeathTest, Preconditions) {
    EXPECT_EXIT(CryptKeyCreate(CRYPT_ALG_SHA1, 3, "Key"), testing::ExitedWithCode(1),
                "No valid case for switch variable 'algorithm'");
    EXPECT_EXIT(CryptKeyCreate(CRYPT_ALG_RC4, 0, "Key"), testing::ExitedWithCode(1), "bytes");
    EXPECT_EXIT(CryptKeyCreate(CRYPT_ALG_RC4, 3, nullptr), testing::ExitedWithCode(1), "data");
    // A handle of another kind is refused by its access key.
    CArray<u8> output;
    // The cast satisfies only the compiler; the mismatch is found at run time, when the key given
    // to HandleCreate differs from the one CryptProcess asks for. Creating the handle inside the
    // statement keeps it in the child process that exits.
    EXPECT_EXIT(
        {
            struct Other : CRefObject {};
            void *other = HandleCreate(new Other, "Other", HandleMakeKey("othr"), nullptr, nullptr);
            CryptProcess((HCryptKey)other, &output, 1, "a");
        },
        testing::ExitedWithCode(1), "accessKey \\(0x63727970\\) != rec->accessKey");
}

} // namespace
