// The store's credential encryption: RSAES-OAEP with SHA-1, MGF1 with SHA-1
// and an empty label, under the configured public key.
#include "vx/net/cli/portal.h"

#include "base/crypt/cptapi.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/services/bignum.h"
#include "net/msg/msgconn.h"
#include "platform/win32/process.h"

#include <cstring>

namespace {

bool s_keySet;
u8 s_modulus[WDL_KEY_BYTES];
u8 s_exponent[WDL_EXPONENT_BYTES];

int HexDigit(char16_t ch) {
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

// What reading the configured key came to.
enum KeyState : u32 {
    KEY_NONE,     // none is set and the environment has none
    KEY_GOOD,
    KEY_UNUSABLE, // there is one, but it is no public key this can use
};

// A key that can encrypt: a modulus of the full length (its most
// significant byte set, so that every encoded block lies below it) that is
// odd, as every RSA modulus is, and an odd exponent above 1 (one would send
// the block as it is).
bool KeySound(const u8 modulus[WDL_KEY_BYTES], const u8 exponent[WDL_EXPONENT_BYTES]) {
    u32 e = 0;
    for (u32 i = WDL_EXPONENT_BYTES; i-- > 0;)
        e = e << 8 | exponent[i];
    return (modulus[0] & 1) && modulus[WDL_KEY_BYTES - 1] && (e & 1) && e > 1;
}

// The configured key: the one set, else the environment's (the modulus and
// then the exponent, least significant byte first, as hexadecimal digits).
KeyState KeyGet(u8 modulus[WDL_KEY_BYTES], u8 exponent[WDL_EXPONENT_BYTES]) {
    if (s_keySet) {
        memcpy(modulus, s_modulus, WDL_KEY_BYTES);
        memcpy(exponent, s_exponent, WDL_EXPONENT_BYTES);
        return KeySound(modulus, exponent) ? KEY_GOOD : KEY_UNUSABLE;
    }
    constexpr u32 BYTES = WDL_KEY_BYTES + WDL_EXPONENT_BYTES;
    char16_t text[2 * BYTES + 2];
    DWORD chars = GetEnvironmentVariableW(WDL_KEY_VARIABLE, text, arrsize(text));
    if (!chars)
        return KEY_NONE;
    if (chars != 2 * BYTES)
        return KEY_UNUSABLE;
    u8 key[BYTES];
    for (u32 i = 0; i < BYTES; ++i) {
        int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return KEY_UNUSABLE;
        key[i] = (u8)(high * 16 + low);
    }
    memcpy(modulus, key, WDL_KEY_BYTES);
    memcpy(exponent, key + WDL_KEY_BYTES, WDL_EXPONENT_BYTES);
    return KeySound(modulus, exponent) ? KEY_GOOD : KEY_UNUSABLE;
}

// SHA-1 in the standard byte order (the runtime's digests keep each 4-byte
// group reversed).
void Sha1Standard(u8 out[WDL_HASH_LEN], u32 count, const u32 lengths[], const void *const buffers[]) {
    CryptHash(CRYPT_ALG_SHA1, out, count, lengths, buffers);
    for (u32 i = 0; i < WDL_HASH_LEN; i += 4) {
        u8 a = out[i], b = out[i + 1];
        out[i] = out[i + 3];
        out[i + 1] = out[i + 2];
        out[i + 2] = b;
        out[i + 3] = a;
    }
}

// target ^= MGF1(seed, bytes).
void Mgf1Xor(u8 *target, u32 bytes, const u8 *seed, u32 seedBytes) {
    for (u32 counter = 0, done = 0; done < bytes; ++counter) {
        u8 be[4] = {(u8)(counter >> 24), (u8)(counter >> 16), (u8)(counter >> 8), (u8)counter};
        const u32 lengths[] = {seedBytes, 4};
        const void *const buffers[] = {seed, be};
        u8 digest[WDL_HASH_LEN];
        Sha1Standard(digest, 2, lengths, buffers);
        for (u32 i = 0; i < WDL_HASH_LEN && done < bytes; ++i)
            target[done++] ^= digest[i];
    }
}

// UTF-8 of one UTF-16 unit, each unit on its own.
u32 Utf8Unit(char16_t unit, u8 *out) {
    if (unit < 0x80) {
        out[0] = (u8)unit;
        return 1;
    }
    if (unit < 0x800) {
        out[0] = (u8)(0xC0 | (unit >> 6));
        out[1] = (u8)(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = (u8)(0xE0 | (unit >> 12));
    out[1] = (u8)(0x80 | ((unit >> 6) & 0x3F));
    out[2] = (u8)(0x80 | (unit & 0x3F));
    return 3;
}

} // namespace

void WdlSetCredentialKey(const u8 *modulus, const u8 *exponent) {
    s_keySet = modulus && exponent;
    if (s_keySet) {
        memcpy(s_modulus, modulus, WDL_KEY_BYTES);
        memcpy(s_exponent, exponent, WDL_EXPONENT_BYTES);
    }
}

u32 WdlEncryptCredentials(u32 destBytes, void *dest, const char16_t *first, const char16_t *second) {
    constexpr u32 K = WDL_KEY_BYTES;
    ASSERT(dest && first && second);
    ASSERT(destBytes >= K); // "dstBytes >= outBytes"
    u8 modulus[K], exponent[WDL_EXPONENT_BYTES];
    switch (KeyGet(modulus, exponent)) {
    case KEY_GOOD:
        break;
    case KEY_NONE:
        LogMsg(2, u"No credential key is configured (%s); nothing encrypted", WDL_KEY_VARIABLE);
        return 0;
    default:
        LogMsg(2, u"The credential key (%s) is not a 2048-bit RSA public key; nothing encrypted", WDL_KEY_VARIABLE);
        return 0;
    }

    // EM = 00 | seed | DB, DB = lHash | zeros | 01 | M.
    u8 em[K] = {};
    u8 *seed = em + 1;
    u8 *db = em + 1 + WDL_HASH_LEN;
    constexpr u32 DB_BYTES = K - WDL_HASH_LEN - 1;
    constexpr u32 M_MAX = K - 2 * WDL_HASH_LEN - 2;
    u8 message[3 * 2 * K];
    u32 bytes = 0;
    const char16_t *texts[] = {first, u":", second};
    for (const char16_t *text : texts)
        for (; *text; ++text) {
            ASSERT(bytes + 3 <= sizeof(message));
            bytes += Utf8Unit(*text, message + bytes);
        }
    ASSERT(bytes <= M_MAX); // "srcBytes <= destBytes - 2 * HASH_LEN - 2"
    Sha1Standard(db, 0, nullptr, nullptr);
    db[DB_BYTES - bytes - 1] = 0x01;
    memcpy(db + DB_BYTES - bytes, message, bytes);
    memset(message, 0, sizeof(message));
    NetRandomBytes(WDL_HASH_LEN, seed);
    Mgf1Xor(db, DB_BYTES, seed, WDL_HASH_LEN);
    Mgf1Xor(seed, WDL_HASH_LEN, db, DB_BYTES);

    // The bignum takes little-endian bytes; EM is big-endian.
    u8 reversed[K];
    for (u32 i = 0; i < K; ++i)
        reversed[i] = em[K - 1 - i];
    memset(em, 0, sizeof(em));
    CBignum m(K, reversed), e(WDL_EXPONENT_BYTES, exponent), n(K, modulus), c;
    memset(reversed, 0, sizeof(reversed));
    c.ModExp(m, e, n);
    u32 cBytes = 0;
    const u8 *cData = (const u8 *)c.GetData(&cBytes);
    u8 *out = (u8 *)dest;
    memset(out, 0, K);
    for (u32 i = 0; i < cBytes && i < K; ++i)
        out[K - 1 - i] = cData[i];
    return K;
}
