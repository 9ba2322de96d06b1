// SHA-512 (FIPS 180-4). Whole 128-byte blocks are hashed straight from the
// caller's buffer; only a trailing partial block is copied.
#include "base/crypt/cptsha512.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// `bits` must be 1..63, since a shift by 64 is undefined.
inline u64 Ror64(u64 value, u32 bits) {
    return (value >> bits) | (value << (64 - bits));
}

// The memcpy allows any alignment of `p`. The swap is unconditional, so the result is the
// big-endian value on a little-endian processor.
inline u64 LoadBe64(const u8 *p) {
    u64 value;
    memcpy(&value, p, sizeof(value));
    return __builtin_bswap64(value);
}

// Writes from the last byte to the first, taking the low byte each time; i-- > 0 ends the loop
// without the unsigned index wrapping inside it.
inline void StoreBe64(u8 *p, u64 value) {
    for (u32 i = 8; i-- > 0;) {
        p[i] = (u8)value;
        value >>= 8;
    }
}

// First 64 bits of the fractional parts of the cube roots of the first 80
// primes, and of the square roots of the first 8.
constexpr u64 SHA512_K[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

constexpr u64 SHA512_INIT[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

// The 80 rounds, unrolled eight at a time so that the working variables
// rotate through the macro's arguments instead of being moved. The message
// schedule is a 16-word ring extended in place from round 16 on.
#define SHA512_S0(x) (Ror64(x, 28) ^ Ror64(x, 34) ^ Ror64(x, 39))
#define SHA512_S1(x) (Ror64(x, 14) ^ Ror64(x, 18) ^ Ror64(x, 41))
// Takes y's bit where x has a 1 and z's bit where it has a 0.
#define SHA512_CH(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
// A result bit is set when at least two of the three inputs have it set.
#define SHA512_MAJ(x, y, z) (((x) & (y)) | (((x) | (y)) & (z)))
// Offsets 14, 9 and 1 modulo 16 reach the words 2, 7 and 15 back, and += keeps the one from 16
// back. Round 16 thus rewrites w[0] from w[14], w[9], w[1] and its old value. Skipping or
// repeating a round's expansion would spoil all later words.
#define SHA512_EXTEND(i)                                                                           \
    (w[(i) & 15] += (Ror64(w[((i) + 14) & 15], 19) ^ Ror64(w[((i) + 14) & 15], 61) ^                \
                     (w[((i) + 14) & 15] >> 6)) +                                                  \
                    w[((i) + 9) & 15] +                                                            \
                    (Ror64(w[((i) + 1) & 15], 1) ^ Ror64(w[((i) + 1) & 15], 8) ^ (w[((i) + 1) & 15] >> 7)))
// `word` appears once because expanding it can change the ring. Only d and h are assigned; the
// shifted arguments of the next round make them its e and a.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i, word)                                              \
    {                                                                                              \
        u64 t1 = h + SHA512_S1(e) + SHA512_CH(e, f, g) + SHA512_K[(i)] + (word);                    \
        d += t1;                                                                                   \
        h = t1 + SHA512_S0(a) + SHA512_MAJ(a, b, c);                                               \
    }
#define SHA512_EIGHT(i, W)                                                                         \
    SHA512_ROUND(a, b, c, d, e, f, g, h, (i), W((i)));                                             \
    SHA512_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W((i) + 1));                                     \
    SHA512_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W((i) + 2));                                     \
    SHA512_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W((i) + 3));                                     \
    SHA512_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W((i) + 4));                                     \
    SHA512_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W((i) + 5));                                     \
    SHA512_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W((i) + 6));                                     \
    SHA512_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W((i) + 7))
// Lets the first 16 rounds use the loaded words through the same macro parameter that later takes
// SHA512_EXTEND.
#define SHA512_LOADED(i) w[(i)]

// Works on whole blocks only and leaves the state alone when `blocks` is zero, so Sha512Update can
// call it without a check.
void Sha512Blocks(u64 state[8], const u8 *data, u32 blocks) {
    for (; blocks; --blocks, data += SHA512_BLOCK_BYTES) {
        u64 w[16];
        for (u32 t = 0; t < 16; ++t)
            w[t] = LoadBe64(data + 8 * t);

        u64 a = state[0], b = state[1], c = state[2], d = state[3];
        u64 e = state[4], f = state[5], g = state[6], h = state[7];
        SHA512_EIGHT(0, SHA512_LOADED);
        SHA512_EIGHT(8, SHA512_LOADED);
        // Four passes of 16 rounds cover 16 to 79; each pass renews the whole ring once.
        for (u32 i = 16; i < 80; i += 16) {
            SHA512_EIGHT(i, SHA512_EXTEND);
            SHA512_EIGHT(i + 8, SHA512_EXTEND);
        }
        // The variables are back under their own names after every eight rounds, so each is added
        // to the state word it came from.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef SHA512_S0
#undef SHA512_S1
#undef SHA512_CH
#undef SHA512_MAJ
#undef SHA512_EXTEND
#undef SHA512_ROUND
#undef SHA512_EIGHT
#undef SHA512_LOADED

} // namespace

// Has to come before the first update and again after Sha512Final, which clears the whole context.
void Sha512Init(Sha512Context *context) {
    ASSERT(context);
    context->bitCount = 0;
    context->buffered = 0;
    memcpy(context->state, SHA512_INIT, sizeof(context->state));
}

void Sha512Update(Sha512Context *context, const void *buffer, u32 bytes) {
    ASSERT(context);
    ASSERT(buffer || !bytes);
    // Returns before a null buffer with no bytes could reach memcpy.
    if (!bytes)
        return;
    const u8 *data = (const u8 *)buffer;
    // Widening first keeps the top three bits of `bytes`, which a 32-bit shift would lose.
    context->bitCount += (u64)bytes << 3;

    // Bytes left from earlier calls come first in the message, so their block is filled and hashed
    // before any block is read straight from the input.
    if (context->buffered) {
        u32 take = SHA512_BLOCK_BYTES - context->buffered;
        if (take > bytes)
            take = bytes;
        memcpy(context->buffer + context->buffered, data, take);
        context->buffered += take;
        data += take;
        bytes -= take;
        // The block is still not full, and `buffered` already records the new bytes for the next
        // call.
        if (context->buffered < SHA512_BLOCK_BYTES)
            return;
        Sha512Blocks(context->state, context->buffer, 1);
        context->buffered = 0;
    }
    Sha512Blocks(context->state, data, bytes / SHA512_BLOCK_BYTES);
    u32 rest = bytes % SHA512_BLOCK_BYTES;
    if (rest)
        memcpy(context->buffer, data + bytes - rest, rest);
    // Always below 128 here, and 0 when the input ended on a block boundary.
    context->buffered = rest;
}

void Sha512Final(Sha512Context *context, void *digest) {
    ASSERT(context);
    ASSERT(digest);

    // 0x80, zeros, then the 128-bit big-endian bit count (its high half is 0).
    u8 tail[2 * SHA512_BLOCK_BYTES] = {0x80};
    u64 bitCount = context->bitCount;
    // The length takes 16 bytes, so the padding stops at byte 112. With 3 bytes buffered pad is
    // 109, and 3 + 109 + 16 fills one block; with 112 buffered pad is 128 and the total of 256
    // fills two.
    u32 pad = (context->buffered < 112 ? 112 : 240) - context->buffered;
    // Skips the upper 8 length bytes, which stay zero from the initialiser of `tail`.
    StoreBe64(tail + pad + 8, bitCount);
    // The update adds the padding to the context's bit count, which no longer matters because the
    // length is already in `tail`.
    Sha512Update(context, tail, pad + 16);
    ASSERT(!context->buffered);

    for (u32 i = 0; i < 8; ++i)
        StoreBe64((u8 *)digest + 8 * i, context->state[i]);
    // Removes the state and any message bytes from the context once the digest has been written.
    memset(context, 0, sizeof(*context));
}

// One-call form for a message that is in memory as a whole; gives the same digest as feeding it in
// pieces.
void Sha512(void *digest, const void *buffer, u32 bytes) {
    Sha512Context context;
    Sha512Init(&context);
    Sha512Update(&context, buffer, bytes);
    Sha512Final(&context, digest);
}
