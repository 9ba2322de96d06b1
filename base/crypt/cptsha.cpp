// SHA-1 and SHA-256 (FIPS 180). Whole 64-byte blocks are hashed straight from
// the caller's buffer; only a trailing partial block is copied.
#include "base/crypt/cptsha.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define SHA_HAVE_X86 1
#else
#define SHA_HAVE_X86 0
#endif

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// `bits` must be 1..31: at 0 the right shift would be by 32, which is undefined for a 32-bit
// value. The rounds here pass 1, 5 and 30.
inline u32 ShaRol(u32 value, u32 bits) {
    return (value << bits) | (value >> (32 - bits));
}

inline u32 Ror(u32 value, u32 bits) {
    return (value >> bits) | (value << (32 - bits));
}

// Built byte by byte, so `p` needs no alignment and the result does not depend on the host's byte
// order.
inline u32 LoadBe32(const u8 *p) {
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | p[3];
}

inline void StoreBe32(u8 *p, u32 value) {
    p[0] = (u8)(value >> 24);
    p[1] = (u8)(value >> 16);
    p[2] = (u8)(value >> 8);
    p[3] = (u8)value;
}

// Used with StoreLe32 only for the SHA-1 digest buffer; message words and the padding length go
// through the big-endian pair.
inline u32 LoadLe32(const u8 *p) {
    return p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

inline void StoreLe32(u8 *p, u32 value) {
    p[0] = (u8)value;
    p[1] = (u8)(value >> 8);
    p[2] = (u8)(value >> 16);
    p[3] = (u8)(value >> 24);
}

// The block routines in use: the processor's SHA instructions or portable
// code (chosen below).
void Sha1Blocks(u32 state[5], const u8 *data, u32 blocks);
void Sha256Blocks(u32 state[8], const u8 *data, u32 blocks);

// ---------------------------------------------------------------------------
// SHA-1

constexpr u32 SHA1_INIT[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// The 80 rounds, unrolled. The message schedule is kept as a 16-word ring;
// rounds 16..79 extend it in place. Each round's variables rotate through
// the macro's arguments, so no assignments shuffle them.
#define SHA1_W(t) (w[(t) & 15] = ShaRol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
// Bitwise choice without a branch: where b has a 1 the result is c's bit, where it has a 0 it is
// d's.
#define SHA1_F0(b, c, d) (((c ^ d) & b) ^ d)
#define SHA1_F1(b, c, d) (b ^ c ^ d)
// Bitwise majority: a result bit is 1 when at least two of b, c and d have it set.
#define SHA1_F2(b, c, d) (((b | c) & d) | (b & c))
// A round changes only e and b. The next round names the variables one place along, so the e just
// computed is passed as its a. Used while t < 16, when w[t] is still the loaded word.
#define SHA1_R0(a, b, c, d, e, t)                                                                  \
    e += ShaRol(a, 5) + SHA1_F0(b, c, d) + 0x5A827999 + w[t];                                        \
    b = ShaRol(b, 30)
// Same function and constant as SHA1_R0, but the word comes from SHA1_W. There, offsets 13, 8 and
// 2 modulo 16 mean 3, 8 and 14 words back, and w[t & 15] still holds the word from 16 back. For t
// = 16 that combines w[13], w[8], w[2] and w[0] into w[0].
#define SHA1_R1(a, b, c, d, e, t)                                                                  \
    e += ShaRol(a, 5) + SHA1_F0(b, c, d) + 0x5A827999 + SHA1_W(t);                                   \
    b = ShaRol(b, 30)
#define SHA1_R2(a, b, c, d, e, t)                                                                  \
    e += ShaRol(a, 5) + SHA1_F1(b, c, d) + 0x6ED9EBA1 + SHA1_W(t);                                   \
    b = ShaRol(b, 30)
#define SHA1_R3(a, b, c, d, e, t)                                                                  \
    e += ShaRol(a, 5) + SHA1_F2(b, c, d) + 0x8F1BBCDC + SHA1_W(t);                                   \
    b = ShaRol(b, 30)
#define SHA1_R4(a, b, c, d, e, t)                                                                  \
    e += ShaRol(a, 5) + SHA1_F1(b, c, d) + 0xCA62C1D6 + SHA1_W(t);                                   \
    b = ShaRol(b, 30)
// Five rounds starting at t, after which the variables are back in place.
#define SHA1_R5(R, t)                                                                              \
    R(a, b, c, d, e, (t));                                                                         \
    R(e, a, b, c, d, (t) + 1);                                                                     \
    R(d, e, a, b, c, (t) + 2);                                                                     \
    R(c, d, e, a, b, (t) + 3);                                                                     \
    R(b, c, d, e, a, (t) + 4)

// Adds `blocks` whole blocks to the state; with zero blocks the state is left as it was, which
// Sha1Absorb relies on for short input.
void Sha1BlocksPlain(u32 state[5], const u8 *data, u32 blocks) {
    for (; blocks; --blocks, data += SHA_BLOCK_BYTES) {
        u32 w[16];
        for (u32 i = 0; i < 16; ++i)
            w[i] = LoadBe32(data + 4 * i);

        u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        SHA1_R5(SHA1_R0, 0);
        SHA1_R5(SHA1_R0, 5);
        SHA1_R5(SHA1_R0, 10);
        // The group of five starting at 15 is written out because only round 15 uses a loaded
        // word; rounds 16 to 19 must already extend the schedule.
        SHA1_R0(a, b, c, d, e, 15);
        SHA1_R1(e, a, b, c, d, 16);
        SHA1_R1(d, e, a, b, c, 17);
        SHA1_R1(c, d, e, a, b, 18);
        SHA1_R1(b, c, d, e, a, 19);
        SHA1_R5(SHA1_R2, 20);
        SHA1_R5(SHA1_R2, 25);
        SHA1_R5(SHA1_R2, 30);
        SHA1_R5(SHA1_R2, 35);
        SHA1_R5(SHA1_R3, 40);
        SHA1_R5(SHA1_R3, 45);
        SHA1_R5(SHA1_R3, 50);
        SHA1_R5(SHA1_R3, 55);
        SHA1_R5(SHA1_R4, 60);
        SHA1_R5(SHA1_R4, 65);
        SHA1_R5(SHA1_R4, 70);
        SHA1_R5(SHA1_R4, 75);
        // Sixteen groups of five have brought each variable back to its own name, so a belongs to
        // state[0] again and so on. The sum chains this block to the ones before it.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#undef SHA1_W
#undef SHA1_F0
#undef SHA1_F1
#undef SHA1_F2
#undef SHA1_R0
#undef SHA1_R1
#undef SHA1_R2
#undef SHA1_R3
#undef SHA1_R4
#undef SHA1_R5

// Turns the caller's digest bytes back into words. Must mirror Sha1StoreState exactly, since the
// digest buffer carries the state from one call to the next.
void Sha1LoadState(u32 state[5], const void *digest) {
    for (u32 i = 0; i < 5; ++i)
        state[i] = LoadLe32((const u8 *)digest + 4 * i);
}

void Sha1StoreState(void *digest, const u32 state[5]) {
    for (u32 i = 0; i < 5; ++i)
        StoreLe32((u8 *)digest + 4 * i, state[i]);
}

// Feeds bytes to the state; the bit count is the caller's business.
void Sha1Absorb(Sha1Context *shsInfo, u32 state[5], u32 buffered, const u8 *data, u32 bytes) {
    // A partial block left by an earlier call has to be completed first, or the bytes would be
    // hashed out of order.
    if (buffered) {
        u32 take = SHA_BLOCK_BYTES - buffered;
        if (take > bytes)
            take = bytes;
        memcpy(shsInfo->buffer + buffered, data, take);
        buffered += take;
        data += take;
        bytes -= take;
        // Still no full block: the bytes wait in the buffer. The new fill level is not stored
        // here; the next call derives it from the bit count the caller has already advanced.
        if (buffered < SHA_BLOCK_BYTES)
            return;
        Sha1Blocks(state, shsInfo->buffer, 1);
    }
    // From here the input starts on a block boundary of the message. The block count may be zero,
    // and the block routines then leave the state unchanged.
    Sha1Blocks(state, data, bytes / SHA_BLOCK_BYTES);
    u32 rest = bytes % SHA_BLOCK_BYTES;
    if (rest)
        memcpy(shsInfo->buffer, data + bytes - rest, rest);
}

// ---------------------------------------------------------------------------
// SHA-256

constexpr u32 SHA256_INIT[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Indexed by round number. The portable rounds take one entry each; the instruction path loads
// four at once, starting at entry 4g for group g.
constexpr u32 SHA256_K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

// The 64 rounds, unrolled eight at a time so that the working variables
// rotate through the macro's arguments; the message schedule is a 16-word
// ring extended in place from round 16 on.
#define SHA256_S0(x) (Ror(x, 2) ^ Ror(x, 13) ^ Ror(x, 22))
#define SHA256_S1(x) (Ror(x, 6) ^ Ror(x, 11) ^ Ror(x, 25))
// Choice as in SHA-1: y where x has a 1, z where it has a 0, done with one operation fewer than
// two masks and an OR.
#define SHA256_CH(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define SHA256_MAJ(x, y, z) (((x) & (y)) | (((x) | (y)) & (z)))
// Offsets 14, 9 and 1 modulo 16 mean 2, 7 and 15 words back, and += supplies the word from 16 back
// that the slot still holds. For i = 16, w[0] gains terms from w[14], w[9] and w[1]. Each use
// changes the ring, so every round must expand it exactly once and in order.
#define SHA256_EXTEND(i)                                                                           \
    (w[(i) & 15] += (Ror(w[((i) + 14) & 15], 17) ^ Ror(w[((i) + 14) & 15], 19) ^                    \
                     (w[((i) + 14) & 15] >> 10)) +                                                 \
                    w[((i) + 9) & 15] +                                                            \
                    (Ror(w[((i) + 1) & 15], 7) ^ Ror(w[((i) + 1) & 15], 18) ^ (w[((i) + 1) & 15] >> 3)))
// Gives the first 16 rounds the same call form as SHA256_EXTEND, so SHA256_EIGHT can take either
// as its word source.
#define SHA256_LOADED(i) w[(i)]
// `word` is expanded once, into t1, because SHA256_EXTEND has a side effect. Only d and h are
// written: h becomes the next round's a and d its e, through the shifted argument order.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i, word)                                              \
    {                                                                                              \
        u32 t1 = h + SHA256_S1(e) + SHA256_CH(e, f, g) + SHA256_K[(i)] + (word);                    \
        d += t1;                                                                                   \
        h = t1 + SHA256_S0(a) + SHA256_MAJ(a, b, c);                                               \
    }
// Each line shifts the argument list by one place; after eight rounds every variable is back under
// its own name, so the groups can follow one another.
#define SHA256_EIGHT(i, W)                                                                         \
    SHA256_ROUND(a, b, c, d, e, f, g, h, (i), W((i)));                                             \
    SHA256_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W((i) + 1));                                     \
    SHA256_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W((i) + 2));                                     \
    SHA256_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W((i) + 3));                                     \
    SHA256_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W((i) + 4));                                     \
    SHA256_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W((i) + 5));                                     \
    SHA256_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W((i) + 6));                                     \
    SHA256_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W((i) + 7))

void Sha256BlocksPlain(u32 state[8], const u8 *data, u32 blocks) {
    for (; blocks; --blocks, data += SHA_BLOCK_BYTES) {
        u32 w[16];
        for (u32 t = 0; t < 16; ++t)
            w[t] = LoadBe32(data + 4 * t);

        u32 a = state[0], b = state[1], c = state[2], d = state[3];
        u32 e = state[4], f = state[5], g = state[6], h = state[7];
        SHA256_EIGHT(0, SHA256_LOADED);
        SHA256_EIGHT(8, SHA256_LOADED);
        // Three passes of 16 rounds cover 16 to 63. Since i is a multiple of 16, each pass
        // replaces all the words of the ring once.
        for (u32 i = 16; i < 64; i += 16) {
            SHA256_EIGHT(i, SHA256_EXTEND);
            SHA256_EIGHT(i + 8, SHA256_EXTEND);
        }
        // Adds the block's result to the state it started from; this sum is the starting state of
        // the next block.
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

#undef SHA256_S0
#undef SHA256_S1
#undef SHA256_CH
#undef SHA256_MAJ
#undef SHA256_EXTEND
#undef SHA256_LOADED
#undef SHA256_ROUND
#undef SHA256_EIGHT

// ---------------------------------------------------------------------------
// The processor's SHA instructions, chosen at run time. Each step below does
// four rounds while the message schedule for later rounds is computed from
// the four 4-word message registers in rotation.

#if SHA_HAVE_X86

// SHA-1 rounds 4g .. 4g + 3 (g >= 1) on message register mCur; mNext,
// mAfter and mPrev are the registers of groups g + 1, g + 2 and g - 1.
#define SHA1_NI_GROUP(g, eCur, eNext, mCur, mNext, mAfter, mPrev)                                  \
    eCur = _mm_sha1nexte_epu32(eCur, mCur);                                                        \
    eNext = abcd;                                                                                  \
    if ((g) >= 3 && (g) <= 18)                                                                     \
        mNext = _mm_sha1msg2_epu32(mNext, mCur);                                                   \
    abcd = _mm_sha1rnds4_epu32(abcd, eCur, (g) / 5);                                               \
    if ((g) <= 16)                                                                                 \
        mPrev = _mm_sha1msg1_epu32(mPrev, mCur);                                                   \
    if ((g) >= 2 && (g) <= 17)                                                                     \
    mAfter = _mm_xor_si128(mAfter, mCur)

// The target attribute lets this compile without build-wide flags for these instructions, so it
// may run only on a processor that passed ShaProcessorHasInstructions. It must give the same state
// as Sha1BlocksPlain, in the same word order.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha1BlocksNi(u32 state[5], const u8 *data, u32 blocks) {
    // Reverses all 16 bytes, which both converts the big-endian words and puts the first word in
    // the highest lane, where the SHA-1 instructions expect it.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
    // 0x1B reverses the four lanes, putting a in the highest. The fifth word, e, does not fit and
    // travels alone in the top lane of e0.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)state), 0x1B);
    __m128i e0 = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (; blocks; --blocks, data += SHA_BLOCK_BYTES) {
        // Both are taken before any round, as the end of the block has to add the starting state
        // back in.
        const __m128i abcdSave = abcd, e0Save = e0;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)data), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(data + 16)), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(data + 32)), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(data + 48)), byteSwap);

        // Group 0 stands outside the macro: e is still a plain state word here, so it is simply
        // added. In later groups sha1nexte derives e by rotating the a of four rounds earlier.
        e0 = _mm_add_epi32(e0, m0);
        // Keeps the state from before these four rounds; its top lane, a, is what the next group
        // turns into its e. That is why e0 and e1 swap roles from group to group.
        __m128i e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        // Message words for later groups are built in three steps. Words 16 to 19 replace m0:
        // group 1 applies msg1 with m1, group 2 XORs in m2, and group 3 applies msg2 with m3, in
        // time for group 4. The limits on g in the macro keep the steps to words that are needed.
        SHA1_NI_GROUP(1, e1, e0, m1, m2, m3, m0);
        SHA1_NI_GROUP(2, e0, e1, m2, m3, m0, m1);
        SHA1_NI_GROUP(3, e1, e0, m3, m0, m1, m2);
        SHA1_NI_GROUP(4, e0, e1, m0, m1, m2, m3);
        // From here g / 5 is 1: the instruction's last operand picks the function and constant,
        // and each choice lasts five groups, or 20 rounds.
        SHA1_NI_GROUP(5, e1, e0, m1, m2, m3, m0);
        SHA1_NI_GROUP(6, e0, e1, m2, m3, m0, m1);
        SHA1_NI_GROUP(7, e1, e0, m3, m0, m1, m2);
        SHA1_NI_GROUP(8, e0, e1, m0, m1, m2, m3);
        SHA1_NI_GROUP(9, e1, e0, m1, m2, m3, m0);
        SHA1_NI_GROUP(10, e0, e1, m2, m3, m0, m1);
        SHA1_NI_GROUP(11, e1, e0, m3, m0, m1, m2);
        SHA1_NI_GROUP(12, e0, e1, m0, m1, m2, m3);
        SHA1_NI_GROUP(13, e1, e0, m1, m2, m3, m0);
        SHA1_NI_GROUP(14, e0, e1, m2, m3, m0, m1);
        SHA1_NI_GROUP(15, e1, e0, m3, m0, m1, m2);
        SHA1_NI_GROUP(16, e0, e1, m0, m1, m2, m3);
        SHA1_NI_GROUP(17, e1, e0, m1, m2, m3, m0);
        SHA1_NI_GROUP(18, e0, e1, m2, m3, m0, m1);
        SHA1_NI_GROUP(19, e1, e0, m3, m0, m1, m2);

        // e0 holds the state from before group 19, so its a rotated by 30 is the final e. This one
        // instruction does that rotation and adds the saved e, leaving the sum in the top lane.
        e0 = _mm_sha1nexte_epu32(e0, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    // Undoes the lane reversal made on entry, so that a lands in state[0] again.
    _mm_storeu_si128((__m128i *)state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (u32)_mm_extract_epi32(e0, 3);
}

#undef SHA1_NI_GROUP

// SHA-256 rounds 4g .. 4g + 3 on message register mCur; mNext and mPrev are
// the registers of groups g + 1 and g - 1.
#define SHA256_NI_GROUP(g, mCur, mNext, mPrev)                                                      \
    {                                                                                              \
        __m128i msg = _mm_add_epi32(mCur, _mm_loadu_si128((const __m128i *)&SHA256_K[4 * (g)]));   \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);                                             \
        if ((g) >= 3 && (g) <= 14) {                                                               \
            mNext = _mm_add_epi32(mNext, _mm_alignr_epi8(mCur, mPrev, 4));                         \
            mNext = _mm_sha256msg2_epu32(mNext, mCur);                                             \
        }                                                                                          \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(msg, 0x0E));                    \
        if ((g) >= 1 && (g) <= 12)                                                                 \
            mPrev = _mm_sha256msg1_epu32(mPrev, mCur);                                             \
    }

// Counterpart of Sha256BlocksPlain, with the same state layout on entry and exit; the same
// processor requirement holds as for Sha1BlocksNi.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha256BlocksNi(u32 state[8], const u8 *data, u32 blocks) {
    // Unlike the SHA-1 mask, this reverses bytes only within each 4-byte word. The words stay in
    // order, first word in the lowest lane, to match the order of SHA256_K in memory.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    // The round instruction wants the state split as a, b, e, f and c, d, g, h, not as stored. The
    // two shuffles arrange the lanes so that the align and the blend below can pair the halves,
    // with a and c in the highest lanes.
    __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)state), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i *)(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
    for (; blocks; --blocks, data += SHA_BLOCK_BYTES) {
        const __m128i abefSave = abef, cdghSave = cdgh;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)data), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(data + 16)), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(data + 32)), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(data + 48)), byteSwap);

        // Each sha256rnds2 does two rounds with the two lowest sums in msg. Its result is the new
        // a, b, e, f, while the old one serves as c, d, g, h; after the second call both names are
        // right again. The 0x0E shuffle brings the upper two sums down for that call.
        SHA256_NI_GROUP(0, m0, m1, m3);
        SHA256_NI_GROUP(1, m1, m2, m0);
        SHA256_NI_GROUP(2, m2, m3, m1);
        // First group that completes new words. For words 16 to 19, group 1 has applied msg1 to
        // m0; now the align of m3 and m2 adds words 9 to 12, those 7 back, and msg2 finishes m0
        // for group 4.
        SHA256_NI_GROUP(3, m3, m0, m2);
        SHA256_NI_GROUP(4, m0, m1, m3);
        SHA256_NI_GROUP(5, m1, m2, m0);
        SHA256_NI_GROUP(6, m2, m3, m1);
        SHA256_NI_GROUP(7, m3, m0, m2);
        SHA256_NI_GROUP(8, m0, m1, m3);
        SHA256_NI_GROUP(9, m1, m2, m0);
        SHA256_NI_GROUP(10, m2, m3, m1);
        SHA256_NI_GROUP(11, m3, m0, m2);
        // Last group to start new words: msg1 on m3 begins words 60 to 63, which group 14 finishes
        // and group 15 uses.
        SHA256_NI_GROUP(12, m0, m1, m3);
        SHA256_NI_GROUP(13, m1, m2, m0);
        SHA256_NI_GROUP(14, m2, m3, m1);
        SHA256_NI_GROUP(15, m3, m0, m2);

        abef = _mm_add_epi32(abef, abefSave);
        cdgh = _mm_add_epi32(cdgh, cdghSave);
    }
    // Reverses the split made on entry: the shuffles give a, b, e, f and g, h, c, d from the
    // lowest lane up, and the blend and the align join them into a to d and e to h.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128((__m128i *)state, _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128((__m128i *)(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#undef SHA256_NI_GROUP

// Asks the processor directly: not every compiler's __builtin_cpu_supports
// knows the SHA extensions.
bool ShaProcessorHasInstructions() {
    unsigned eax, ebx, ecx, edx;
    // Fails when the processor does not offer the queried leaf, which counts as having no SHA
    // instructions.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // Read out now because the second query overwrites ecx.
    bool ssse3 = ecx & bit_SSSE3, sse41 = ecx & bit_SSE4_1;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    // The SHA bit alone is not enough: the routines also use byte shuffles and aligns from SSSE3
    // and blends and extracts from SSE4.1.
    return ssse3 && sse41 && (ebx & bit_SHA);
}

#else

bool ShaProcessorHasInstructions() {
    return false;
}

#endif

// Must stay above g_shaUseInstructions, which is initialised from it; within one source file the
// order of definition decides. This one stays fixed, the other can be switched.
const bool g_shaProcessorHas = ShaProcessorHasInstructions();
std::atomic<bool> g_shaUseInstructions{g_shaProcessorHas};

void Sha1Blocks(u32 state[5], const u8 *data, u32 blocks) {
#if SHA_HAVE_X86
    // Relaxed order is enough, since the flag guards no other data. Both routines keep the same
    // state layout, so a switch between two calls in the middle of a message does not change the
    // digest.
    if (g_shaUseInstructions.load(std::memory_order_relaxed)) {
        Sha1BlocksNi(state, data, blocks);
        return;
    }
#endif
    Sha1BlocksPlain(state, data, blocks);
}

void Sha256Blocks(u32 state[8], const u8 *data, u32 blocks) {
#if SHA_HAVE_X86
    if (g_shaUseInstructions.load(std::memory_order_relaxed)) {
        Sha256BlocksNi(state, data, blocks);
        return;
    }
#endif
    Sha256BlocksPlain(state, data, blocks);
}

} // namespace

// ---------------------------------------------------------------------------
// SHA-1 interface

void Sha1Init(Sha1Context *shsInfo, void *digest) {
    // Writes the starting state into the caller's digest buffer, so the same buffer must be
    // passed, untouched, to every Sha1Update and to Sha1Final.
    ASSERT(shsInfo);
    ASSERT(digest);
    shsInfo->count[0] = 0;
    shsInfo->count[1] = 0;
    Sha1StoreState(digest, SHA1_INIT);
}

void Sha1Update(Sha1Context *shsInfo, void *digest, const void *buffer, u32 bytes) {
    ASSERT(shsInfo);
    ASSERT(digest);
    ASSERT(buffer || !bytes);
    // An empty update changes nothing and returns before a null buffer could be used.
    if (!bytes)
        return;

    // Only the position within a block is wanted, so the low count word is enough: its lost
    // carries are multiples of 64 bytes.
    u32 buffered = (shsInfo->count[0] >> 3) % SHA_BLOCK_BYTES;
    // The shift drops the top three bits of `bytes`; bytes >> 29 adds them to the high word. A sum
    // smaller than before means the low word wrapped: 0xFFFFFFF8 plus one byte gives 0 and carries
    // 1.
    u32 low = shsInfo->count[0] + (bytes << 3);
    shsInfo->count[1] += (bytes >> 29) + (low < shsInfo->count[0] ? 1 : 0);
    shsInfo->count[0] = low;

    u32 state[5];
    Sha1LoadState(state, digest);
    Sha1Absorb(shsInfo, state, buffered, (const u8 *)buffer, bytes);
    Sha1StoreState(digest, state);
}

void Sha1Final(Sha1Context *shsInfo, void *digest) {
    ASSERT(shsInfo);
    ASSERT(digest);

    // 0x80, zeros up to 56 bytes into a block, then the bit length big-endian.
    u8 tail[2 * SHA_BLOCK_BYTES] = {0x80};
    u32 buffered = (shsInfo->count[0] >> 3) % SHA_BLOCK_BYTES;
    // Leaves room for the 8 length bytes at the end of a block. With 3 bytes buffered pad is 53,
    // and 3 + 53 + 8 is one block; with 60 buffered it is also 60, and the total of 128 makes two.
    u32 pad = (buffered < 56 ? 56 : 120) - buffered;
    StoreBe32(tail + pad, shsInfo->count[1]);
    StoreBe32(tail + pad + 4, shsInfo->count[0]);

    u32 state[5];
    Sha1LoadState(state, digest);
    // Goes to Sha1Absorb and not Sha1Update, so the padding is not counted as message. It always
    // ends on a block boundary, so nothing stays buffered.
    Sha1Absorb(shsInfo, state, buffered, tail, pad + 8);
    Sha1StoreState(digest, state);
    // Clears the leftover message bytes too. The digest buffer now holds the result, not a
    // starting state, so another message needs Sha1Init first.
    memset(shsInfo, 0, sizeof(*shsInfo));
}

// ---------------------------------------------------------------------------
// SHA-256 interface

void Sha256Init(Sha256Context *context) {
    ASSERT(context);
    context->bitCount = 0;
    context->buffered = 0;
    memcpy(context->state, SHA256_INIT, sizeof(context->state));
}

void Sha256Update(Sha256Context *context, const void *buffer, u32 bytes) {
    ASSERT(context);
    ASSERT(buffer || !bytes);
    const u8 *data = (const u8 *)buffer;
    // Widened before the shift, so the top bits survive: 0x20000000 bytes count as 2^32 bits, not
    // 0.
    context->bitCount += (u64)bytes << 3;

    if (context->buffered) {
        u32 take = SHA_BLOCK_BYTES - context->buffered;
        if (take > bytes)
            take = bytes;
        memcpy(context->buffer + context->buffered, data, take);
        context->buffered += take;
        data += take;
        bytes -= take;
        // The input ran out before the block was full; `buffered` already includes it, so the next
        // call goes on from there.
        if (context->buffered < SHA_BLOCK_BYTES)
            return;
        Sha256Blocks(context->state, context->buffer, 1);
        // The buffered block has been hashed; the rest of the input starts a new block.
        context->buffered = 0;
    }
    Sha256Blocks(context->state, data, bytes / SHA_BLOCK_BYTES);
    u32 rest = bytes % SHA_BLOCK_BYTES;
    if (rest)
        memcpy(context->buffer, data + bytes - rest, rest);
    context->buffered = rest;
}

void Sha256Final(Sha256Context *context, void *digest) {
    ASSERT(context);
    ASSERT(digest);

    u8 tail[2 * SHA_BLOCK_BYTES] = {0x80};
    // Taken before the padding goes through Sha256Update, which adds the padding's own bits to the
    // context's count.
    u64 bitCount = context->bitCount;
    // With 55 bytes buffered, pad is 1 and the message ends in this block; with 56 there is no
    // room for the length, pad becomes 64 and a second block follows.
    u32 pad = (context->buffered < 56 ? 56 : 120) - context->buffered;
    StoreBe32(tail + pad, (u32)(bitCount >> 32));
    StoreBe32(tail + pad + 4, (u32)bitCount);
    Sha256Update(context, tail, pad + 8);
    ASSERT(!context->buffered);

    for (u32 i = 0; i < 8; ++i)
        StoreBe32((u8 *)digest + 4 * i, context->state[i]);
    // Leaves no state or message bytes behind; the context needs Sha256Init before it is used
    // again.
    memset(context, 0, sizeof(*context));
}

// ---------------------------------------------------------------------------
// Choice of block routine

bool ShaHasProcessorInstructions() {
    return g_shaProcessorHas;
}

bool ShaUseProcessorInstructions(bool use) {
    // Turning on has no effect where the processor lacks the instructions. The switch applies to
    // SHA-1 and SHA-256 in all threads; passing the returned value back later restores the earlier
    // choice.
    return g_shaUseInstructions.exchange(use && g_shaProcessorHas, std::memory_order_relaxed);
}
