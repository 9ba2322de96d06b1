// The self-update's check of a program image: the signature trailer, the
// signature and key decoding beneath it, and the key read from the
// environment.
//
// Input: a mode byte (modulo 3), then:
//   0 an altered image: an xor byte, a 4-byte position and the program
//     bytes. The program is signed with a fixed seed and must verify; the
//     signed image with the byte at that position (modulo its size) changed
//     must not, and neither may any shorter image.
//   1 foreign bytes: a 32-byte public key, a 64-byte signature and the
//     message. The image made of message, signature and trailer magic must
//     verify exactly when the signature check does, and a signature taken
//     must have S below the group order and the key a canonical y.
//   2 the key's environment variable: its text. An image signed with the
//     fixed seed must verify exactly when the text is the key's 64
//     hexadecimal digits (either case).
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/crypt/cpted25519.h"
#include "base/os/win32/ospatch.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr size_t MAX_PROGRAM_BYTES = 4096;
const u8 SEED[ED25519_SEED_BYTES] = {0x4b, 0x65, 0x73, 0x74, 0x72, 0x61, 0x6e, 0x65, 7, 1, 2, 3, 4, 5, 6, 7,
                                     8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
// The group order L, little-endian.
const u8 ORDER[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
// The field prime 2^255 - 19, little-endian.
const u8 PRIME[32] = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

enum : uint32_t { MODE_ALTERED, MODE_FOREIGN, MODE_KEY_TEXT, MODES };

// a < b for 32-byte little-endian numbers.
bool Below(const u8 *a, const u8 *b) {
    for (int i = 31; i >= 0; --i) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return false;
}

u8 s_key[ED25519_PUBLIC_KEY_BYTES];
std::string s_keyVariable; // OSPATCH_KEY_VARIABLE for setenv

bool Verify(const CArray<u8> &image) {
    return OsPatchVerifyImage(image.m_data, image.Count());
}

void CheckAltered(fuzz::Reader &reader) {
    const uint8_t flip = (uint8_t)(reader.Byte() | 1);
    const uint32_t position = reader.Number(4);
    const fuzz::Bytes program = reader.Take(MAX_PROGRAM_BYTES);
    CArray<u8> image;
    OsPatchSignImage(&image, program.data(), (u32)program.size(), SEED);
    OsPatchSetPublicKey(s_key);
    FUZZ_CHECK(Verify(image));
    const u32 count = image.Count();
    image[position % count] ^= flip;
    FUZZ_CHECK(!Verify(image));
    image[position % count] ^= flip;
    ArraySetCount(image, position % count);
    FUZZ_CHECK(!Verify(image));
}

void CheckForeign(fuzz::Reader &reader) {
    const fuzz::Bytes key = reader.Take(ED25519_PUBLIC_KEY_BYTES);
    const fuzz::Bytes signature = reader.Take(ED25519_SIGNATURE_BYTES);
    if (key.size() < ED25519_PUBLIC_KEY_BYTES || signature.size() < ED25519_SIGNATURE_BYTES)
        return;
    const fuzz::Bytes message = reader.Take(MAX_PROGRAM_BYTES);
    const bool valid = Ed25519Verify(signature.data(), message.data(), (u32)message.size(), key.data());
    if (valid) {
        FUZZ_CHECK(Below(signature.data() + 32, ORDER));
        u8 y[32];
        memcpy(y, key.data(), 32);
        y[31] &= 0x7F;
        FUZZ_CHECK(Below(y, PRIME));
    }
    fuzz::Bytes image = message;
    fuzz::PutBytes(&image, signature);
    image.insert(image.end(), OSPATCH_SIGNATURE_MAGIC, OSPATCH_SIGNATURE_MAGIC + sizeof(OSPATCH_SIGNATURE_MAGIC));
    OsPatchSetPublicKey(key.data());
    FUZZ_CHECK(OsPatchVerifyImage(image.data(), (u32)image.size()) == valid);
}

// Whether the text is the hexadecimal form of the key, digits of either case.
bool IsKeyText(const std::string &text) {
    static const char DIGITS[] = "0123456789abcdef";
    if (text.size() != 2 * ED25519_PUBLIC_KEY_BYTES)
        return false;
    for (u32 i = 0; i < ED25519_PUBLIC_KEY_BYTES; ++i) {
        if (tolower((unsigned char)text[2 * i]) != DIGITS[s_key[i] >> 4] ||
            tolower((unsigned char)text[2 * i + 1]) != DIGITS[s_key[i] & 15])
            return false;
    }
    return true;
}

void CheckKeyText(fuzz::Reader &reader) {
    const fuzz::Bytes bytes = reader.Rest();
    std::string text(bytes.begin(), bytes.end());
    text = text.c_str(); // an environment value ends at its first null
    static CArray<u8> s_image;
    if (!s_image.Count()) {
        static const char PROGRAM[] = "program bytes";
        OsPatchSignImage(&s_image, PROGRAM, sizeof(PROGRAM), SEED);
    }
    OsPatchSetPublicKey(nullptr);
    FUZZ_CHECK(setenv(s_keyVariable.c_str(), text.c_str(), 1) == 0);
    FUZZ_CHECK(Verify(s_image) == IsKeyText(text));
    unsetenv(s_keyVariable.c_str());
}

fuzz::Bytes Compose(uint32_t mode, const fuzz::Bytes &body) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, mode, 1);
    fuzz::PutBytes(&out, body);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes altered;
    fuzz::PutNumber(&altered, 0x20, 1);
    fuzz::PutNumber(&altered, 5, 4);
    fuzz::PutBytes(&altered, fuzz::SeedText(300, 1));
    fuzz::WriteSeed(dir, "altered_program", Compose(MODE_ALTERED, altered));
    altered[1] = 0x40; // inside the signature
    altered[2] = 0x01;
    fuzz::WriteSeed(dir, "altered_signature", Compose(MODE_ALTERED, altered));

    // A valid signature of a message, as foreign bytes.
    const fuzz::Bytes message = fuzz::SeedText(200, 2);
    CArray<u8> image;
    OsPatchSignImage(&image, message.data(), (u32)message.size(), SEED);
    fuzz::Bytes foreign(s_key, s_key + sizeof(s_key));
    foreign.insert(foreign.end(), image.m_data + message.size(), image.m_data + message.size() + 64);
    fuzz::PutBytes(&foreign, message);
    fuzz::WriteSeed(dir, "foreign_valid", Compose(MODE_FOREIGN, foreign));
    // The same with S + L: the same point equation, refused as not canonical.
    unsigned carry = 0;
    for (u32 i = 0; i < 32; ++i) {
        carry += foreign[32 + 32 + i] + ORDER[i];
        foreign[32 + 32 + i] = (uint8_t)carry;
        carry >>= 8;
    }
    fuzz::WriteSeed(dir, "foreign_malleable", Compose(MODE_FOREIGN, foreign));
    fuzz::WriteSeed(dir, "foreign_noise", Compose(MODE_FOREIGN, fuzz::SeedNoise(160, 3)));

    static const char DIGITS[] = "0123456789ABCDEF";
    std::string hex;
    for (u8 b : s_key) {
        hex += DIGITS[b >> 4];
        hex += (char)tolower(DIGITS[b & 15]);
    }
    fuzz::WriteSeed(dir, "key_text", Compose(MODE_KEY_TEXT, fuzz::Bytes(hex.begin(), hex.end())));
    fuzz::WriteSeed(dir, "key_text_short", Compose(MODE_KEY_TEXT, fuzz::Bytes(hex.begin() + 2, hex.end())));
    hex[7] = 'g';
    fuzz::WriteSeed(dir, "key_text_bad_digit", Compose(MODE_KEY_TEXT, fuzz::Bytes(hex.begin(), hex.end())));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Ed25519PublicKey(s_key, SEED);
    for (const char16_t *c = OSPATCH_KEY_VARIABLE; *c; ++c)
        s_keyVariable += (char)*c;
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    switch (reader.Byte() % MODES) {
    case MODE_ALTERED:
        CheckAltered(reader);
        break;
    case MODE_FOREIGN:
        CheckForeign(reader);
        break;
    default:
        CheckKeyText(reader);
        break;
    }
    return 0;
}
