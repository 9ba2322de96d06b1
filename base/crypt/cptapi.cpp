// Digests, RC4 key handles and key derivation.
#include "base/crypt/cptapi.h"

#include <cstring>

#include "base/crypt/cptrc4.h"
#include "base/crypt/cptsha.h"
#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// `bits` must be 1 to 31: at 0 the right shift would be by 32, which is undefined for a u32.
inline u32 Rol(u32 value, u32 bits) {
    return (value << bits) | (value >> (32 - bits));
}

CRc4Key *KeyFind(HCryptKey key) {
    // CryptKeyCreate registers its CRc4Key under the same CRYPT_KEY_ACCESS, which is what the cast
    // relies on.
    CRc4Key *object = (CRc4Key *)HandleFind(key, CRYPT_KEY_ACCESS);
    ASSERT(object);
    return object;
}

} // namespace

void CryptHash(u32 algorithm, void *digest, u32 count, const u32 lengths[], const void *const buffers[]) {
    ASSERT(digest);
    ASSERT((lengths && buffers) || !count);
    switch (algorithm) {
    case CRYPT_ALG_SHA1: {
        Sha1Context context;
        Sha1Init(&context, digest);
        for (u32 i = 0; i < count; ++i)
            Sha1Update(&context, digest, buffers[i], lengths[i]);
        Sha1Final(&context, digest);
        break;
    }
    case CRYPT_ALG_SHA256: {
        Sha256Context context;
        Sha256Init(&context);
        for (u32 i = 0; i < count; ++i)
            Sha256Update(&context, buffers[i], lengths[i]);
        Sha256Final(&context, digest);
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(algorithm);
    }
}

void CryptHashBuffer(u32 algorithm, void *digest, u32 length, const void *buffer) {
    CryptHash(algorithm, digest, 1, &length, &buffer);
}

HCryptKey CryptKeyCreate(u32 algorithm, u32 bytes, const void *key) {
    switch (algorithm) {
    case CRYPT_ALG_RC4: {
        CRc4Key *object = new CRc4Key(bytes, key);
        return (HCryptKey)HandleCreate(object, "HCryptKey", CRYPT_KEY_ACCESS, nullptr, nullptr);
    }
    default:
        ASSERT_NO_VALID_CASE(algorithm);
    }
}

void CryptProcess(HCryptKey key, CArray<u8> *output, u32 bytes, const void *input) {
    ASSERT(output);
    ASSERT(input || !bytes);
    CRc4Key *object = KeyFind(key);

    // Input that lies in the output's storage is found again after a resize,
    // which keeps the live elements.
    const u8 *source = (const u8 *)input;
    u8 *storage = output->m_data;
    // The test spans the whole allocation, but the assert below then demands live elements, since
    // only those survive the resize. Its sum is 64-bit so that a large `bytes` cannot wrap past
    // the check.
    bool inside = storage && source >= storage && source < storage + output->m_alloc;
    u32 offset = inside ? (u32)(source - storage) : 0;
    if (inside)
        ASSERT(offset + (u64)bytes <= output->m_count);
    ArraySetCount(*output, bytes);
    if (inside)
        source = output->m_data + offset;

    object->Process(output->m_data, bytes, source);
}

void CryptDeriveKey(u32 algorithm, u32 reserved, u32 bytes, const void *data, CArray<u8> *output) {
    switch (algorithm) {
    case CRYPT_ALG_RC4:
        break;
    default:
        ASSERT_NO_VALID_CASE(algorithm);
    }
    // A zero length would make `i % bytes` below divide by zero.
    ASSERT(bytes);
    ASSERT(data);
    ASSERT(output);
    const u8 *source = (const u8 *)data;

    // Short inputs repeat; longer ones fold their tail in by XOR.
    u8 b[CRYPT_DERIVED_KEY_BYTES];
    // With 3 input bytes, b[3] is source[0] again and b[19] is source[1], as 19 % 3 = 1.
    for (u32 i = 0; i < CRYPT_DERIVED_KEY_BYTES; ++i)
        b[i] = source[i % bytes];
    // With 25 input bytes, source[20] to source[24] are XORed into b[0] to b[4]; at 20 bytes or
    // fewer the loop does not run.
    for (u32 i = CRYPT_DERIVED_KEY_BYTES; i < bytes; ++i)
        b[i % CRYPT_DERIVED_KEY_BYTES] ^= source[i];

    // The words are loaded little-endian, unlike the big-endian words of standard SHA-1, and the
    // output loop stores them in the same order.
    u32 w[5];
    for (u32 i = 0; i < 5; ++i)
        w[i] = b[4 * i] | ((u32)b[4 * i + 1] << 8) | ((u32)b[4 * i + 2] << 16) | ((u32)b[4 * i + 3] << 24);

    // Five SHA-1 rounds of the first kind from the SHA-1 initial values.
    u32 A = 0x67452301, B = 0xEFCDAB89, C = 0x98BADCFE, D = 0x10325476, E = 0xC3D2E1F0;
    for (u32 t = 0; t < 5; ++t) {
        // B selects bit by bit between C (where it is 1) and D (where it is 0). Round t takes w[t]
        // directly, so five rounds use each word once and need no message expansion.
        u32 T = Rol(A, 5) + ((B & C) | (~B & D)) + E + 0x5A827999 + w[t];
        E = D;
        D = C;
        C = Rol(B, 30);
        B = A;
        A = T;
    }
    // The final state is added to the input words, not to the initial values as in SHA-1, so this
    // has to wait until the rounds have read w unchanged.
    w[0] += A;
    w[1] += B;
    w[2] += C;
    w[3] += D;
    w[4] += E;

    // Resizing only here, after the last read of `source`, lets `data` lie in the output's own
    // storage.
    ArraySetCount(*output, CRYPT_DERIVED_KEY_BYTES);
    for (u32 i = 0; i < 5; ++i)
        for (u32 k = 0; k < 4; ++k)
            output->m_data[4 * i + k] = (u8)(w[i] >> (8 * k));
}
