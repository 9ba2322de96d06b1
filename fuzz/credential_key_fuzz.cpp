// The store's credential key as the environment gives it (VX_CREDENTIAL_KEY:
// the modulus and then the exponent, least significant byte first, in
// hexadecimal digits), and the encryption under it.
//
// Input: a mode byte (bit 0: the value is written as hexadecimal digits of
// the next 259 bytes, so that keys of every shape are tried; else the next
// bytes up to a zero are the value itself), the lengths of the two texts
// (at most 60 and 10 units), then their units (2 bytes each).
//
// Properties: a block is made exactly when the value is the digits of a
// 2048-bit public key (a full-length odd modulus, an odd exponent above 1),
// and the block, read as a number, lies below the modulus; otherwise
// nothing is encrypted.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "vx/net/cli/portal.h"
#include "vx/net/cli/wdltestkey.h"

namespace {

constexpr uint32_t KEY_BYTES = WDL_KEY_BYTES + WDL_EXPONENT_BYTES;

std::string Hex(const fuzz::Bytes &bytes) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
    }
    return out;
}

int Digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Sound(const fuzz::Bytes &key) {
    const uint32_t e = key[WDL_KEY_BYTES] | key[WDL_KEY_BYTES + 1] << 8 | key[WDL_KEY_BYTES + 2] << 16;
    return (key[0] & 1) && key[WDL_KEY_BYTES - 1] && (e & 1) && e > 1;
}

// The block (big-endian) below the modulus (least significant byte first).
bool Below(const uint8_t block[WDL_KEY_BYTES], const fuzz::Bytes &key) {
    for (uint32_t i = 0; i < WDL_KEY_BYTES; ++i) {
        const uint8_t b = block[i], m = key[WDL_KEY_BYTES - 1 - i];
        if (b != m)
            return b < m;
    }
    return false;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes key(WDL_TEST_MODULUS, WDL_TEST_MODULUS + WDL_KEY_BYTES);
    key.insert(key.end(), WDL_TEST_EXPONENT, WDL_TEST_EXPONENT + WDL_EXPONENT_BYTES);
    auto texts = [](fuzz::Bytes *out, const std::u16string &first, const std::u16string &second) {
        out->push_back((uint8_t)first.size());
        out->push_back((uint8_t)second.size());
        for (const std::u16string *text : {&first, &second})
            for (char16_t unit : *text)
                fuzz::PutNumber(out, unit, 2);
    };
    fuzz::Bytes good = {1};
    fuzz::PutBytes(&good, key);
    texts(&good, u"4111111111111111", u"123");
    fuzz::WriteSeed(dir, "test_key", good);
    fuzz::Bytes zero = {1};
    fuzz::PutBytes(&zero, fuzz::Bytes(KEY_BYTES, 0));
    texts(&zero, u"card", u"code");
    fuzz::WriteSeed(dir, "zero_key", zero);
    fuzz::Bytes text = {0};
    const std::string digits = Hex(key);
    text.insert(text.end(), digits.begin(), digits.end());
    text.push_back(0);
    texts(&text, u"caf\u00e9", u"\u20ac");
    fuzz::WriteSeed(dir, "test_key_as_text", text);
    fuzz::Bytes wrong = {0};
    wrong.insert(wrong.end(), digits.begin() + 1, digits.end());
    wrong.push_back(0);
    texts(&wrong, u"a", u"b");
    fuzz::WriteSeed(dir, "digit_short", wrong);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    WdlSetCredentialKey(nullptr, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint32_t mode = reader.Byte();
    std::string value;
    fuzz::Bytes key;
    if (mode & 1) {
        key = reader.Take(KEY_BYTES);
        key.resize(KEY_BYTES, 0);
        value = Hex(key);
    } else {
        for (uint32_t c; reader.Left() && (c = reader.Byte()) != 0;)
            value += (char)c;
        // What the value says as a key, when it is one.
        if (value.size() == 2 * KEY_BYTES) {
            key.resize(KEY_BYTES);
            for (uint32_t i = 0; i < 2 * KEY_BYTES && !key.empty(); ++i) {
                const int digit = Digit(value[i]);
                if (digit < 0)
                    key.clear();
                else
                    key[i / 2] = (uint8_t)(key[i / 2] << 4 | digit);
            }
        }
    }
    std::u16string texts[2];
    const uint32_t lengths[2] = {reader.Byte() % 61, reader.Byte() % 11};
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t i = 0; i < lengths[t]; ++i) {
            const char16_t unit = (char16_t)reader.Number(2);
            texts[t] += unit ? unit : u'0';
        }
    if (value.empty())
        unsetenv("VX_CREDENTIAL_KEY");
    else
        setenv("VX_CREDENTIAL_KEY", value.c_str(), 1);

    uint8_t block[WDL_KEY_BYTES];
    const u32 made = WdlEncryptCredentials(sizeof(block), block, texts[0].c_str(), texts[1].c_str());
    const bool usable = key.size() == KEY_BYTES && Sound(key);
    FUZZ_CHECK(made == (usable ? WDL_KEY_BYTES : 0u));
    if (made)
        FUZZ_CHECK(Below(block, key));
    return 0;
}
