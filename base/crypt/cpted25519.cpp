// Ed25519 over the twisted Edwards curve -x^2 + y^2 = 1 + d x^2 y^2 modulo
// p = 2^255 - 19. Field elements are sixteen signed 64-bit limbs of 16 bits
// each (the headroom lets additions and subtractions skip carrying); points
// are kept in extended coordinates (X, Y, Z, T) with x = X/Z, y = Y/Z and
// x y = T/Z. Scalars modulo the group order L are 32 little-endian bytes.
#include "base/crypt/cpted25519.h"

#include <cstring>

#include "base/crypt/cptsha512.h"
#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// --- Field arithmetic modulo 2^255 - 19 ---------------------------------------

struct Fe {
    i64 v[16];
};

Fe FeSmall(i64 value) {
    Fe r = {};
    r.v[0] = value;
    return r;
}

// Brings every limb back to 16 bits; the carry out of the top limb wraps
// around times 38 (2^256 = 38 modulo p).
void FeCarry(Fe &o) {
    for (u32 i = 0; i < 16; ++i) {
        i64 carry = o.v[i] >> 16;
        o.v[i] -= carry * 65536;
        if (i < 15)
            o.v[i + 1] += carry;
        else
            o.v[0] += 38 * carry;
    }
}

Fe FeAdd(const Fe &a, const Fe &b) {
    Fe r;
    for (u32 i = 0; i < 16; ++i)
        r.v[i] = a.v[i] + b.v[i];
    return r;
}

Fe FeSub(const Fe &a, const Fe &b) {
    Fe r;
    for (u32 i = 0; i < 16; ++i)
        r.v[i] = a.v[i] - b.v[i];
    return r;
}

Fe FeMul(const Fe &a, const Fe &b) {
    i64 t[31] = {};
    for (u32 i = 0; i < 16; ++i) {
        for (u32 j = 0; j < 16; ++j)
            t[i + j] += a.v[i] * b.v[j];
    }
    for (u32 i = 0; i < 15; ++i)
        t[i] += 38 * t[i + 16];
    Fe r;
    memcpy(r.v, t, sizeof(r.v));
    FeCarry(r);
    FeCarry(r);
    return r;
}

Fe FeSquare(const Fe &a) {
    return FeMul(a, a);
}

// Swaps a and b when swap is 1, without a branch on it.
void FeSwap(Fe &a, Fe &b, i64 swap) {
    i64 mask = -swap;
    for (u32 i = 0; i < 16; ++i) {
        i64 t = mask & (a.v[i] ^ b.v[i]);
        a.v[i] ^= t;
        b.v[i] ^= t;
    }
}

// The canonical 32-byte little-endian encoding (fully reduced below p).
void FePack(u8 out[32], const Fe &n) {
    Fe t = n;
    FeCarry(t);
    FeCarry(t);
    FeCarry(t);
    for (u32 pass = 0; pass < 2; ++pass) {
        Fe m;
        m.v[0] = t.v[0] - 0xffed;
        for (u32 i = 1; i < 15; ++i) {
            m.v[i] = t.v[i] - 0xffff - ((m.v[i - 1] >> 16) & 1);
            m.v[i - 1] &= 0xffff;
        }
        m.v[15] = t.v[15] - 0x7fff - ((m.v[14] >> 16) & 1);
        i64 borrow = (m.v[15] >> 16) & 1;
        m.v[14] &= 0xffff;
        FeSwap(t, m, 1 - borrow); // t - p when that did not go below 0
    }
    for (u32 i = 0; i < 16; ++i) {
        out[2 * i] = (u8)(t.v[i] & 0xff);
        out[2 * i + 1] = (u8)(t.v[i] >> 8);
    }
}

// Reads 255 bits; the top bit of byte 31 is ignored.
Fe FeUnpack(const u8 in[32]) {
    Fe r;
    for (u32 i = 0; i < 16; ++i)
        r.v[i] = in[2 * i] + ((i64)in[2 * i + 1] << 8);
    r.v[15] &= 0x7fff;
    return r;
}

bool FeEqual(const Fe &a, const Fe &b) {
    u8 pa[32], pb[32];
    FePack(pa, a);
    FePack(pb, b);
    return memcmp(pa, pb, 32) == 0;
}

u32 FeParity(const Fe &a) {
    u8 packed[32];
    FePack(packed, a);
    return packed[0] & 1;
}

// a to the power of a little-endian 256-bit exponent.
Fe FePow(const Fe &a, const u8 exponent[32]) {
    Fe r = FeSmall(1);
    for (u32 bit = 256; bit-- > 0;) {
        r = FeSquare(r);
        if ((exponent[bit >> 3] >> (bit & 7)) & 1)
            r = FeMul(r, a);
    }
    return r;
}

// a^(p - 2) = 1/a.
Fe FeInvert(const Fe &a) {
    u8 exponent[32];
    memset(exponent, 0xff, sizeof(exponent));
    exponent[0] = 0xeb;
    exponent[31] = 0x7f;
    return FePow(a, exponent);
}

// a^((p - 5) / 8) = a^(2^252 - 3), the core of the square root.
Fe FePow2523(const Fe &a) {
    u8 exponent[32];
    memset(exponent, 0xff, sizeof(exponent));
    exponent[0] = 0xfd;
    exponent[31] = 0x0f;
    return FePow(a, exponent);
}

// --- Points ---------------------------------------------------------------------

struct Point {
    Fe x, y, z, t;
};

struct Curve {
    Fe d;      // -121665 / 121666
    Fe d2;     // 2 d
    Fe sqrtM1; // 2^((p - 1) / 4), a square root of -1
    Point base;
};

bool PointDecode(Point *point, const u8 in[32]);

Curve CurveMake() {
    Curve c;
    c.d = FeMul(FeSub(FeSmall(0), FeSmall(121665)), FeInvert(FeSmall(121666)));
    c.d2 = FeAdd(c.d, c.d);
    u8 exponent[32];
    memset(exponent, 0xff, sizeof(exponent));
    exponent[0] = 0xfb;
    exponent[31] = 0x1f;
    c.sqrtM1 = FePow(FeSmall(2), exponent);
    return c;
}

// The constants are derived once from their definitions.
const Curve &CurveGet() {
    static const Curve s_curve = [] {
        Curve c = CurveMake();
        return c;
    }();
    return s_curve;
}

// The base point: y = 4/5, x even.
const Point &BasePoint() {
    static const Point s_base = [] {
        u8 encoded[32];
        FePack(encoded, FeMul(FeSmall(4), FeInvert(FeSmall(5))));
        Point p;
        bool ok = PointDecode(&p, encoded);
        ASSERT(ok);
        return p;
    }();
    return s_base;
}

Point PointNeutral() {
    return {FeSmall(0), FeSmall(1), FeSmall(1), FeSmall(0)};
}

// The unified addition of extended coordinates (valid for doubling as well).
Point PointAdd(const Point &p, const Point &q) {
    const Curve &curve = CurveGet();
    Fe a = FeMul(FeSub(p.y, p.x), FeSub(q.y, q.x));
    Fe b = FeMul(FeAdd(p.x, p.y), FeAdd(q.x, q.y));
    Fe c = FeMul(FeMul(p.t, q.t), curve.d2);
    Fe d = FeMul(p.z, q.z);
    d = FeAdd(d, d);
    Fe e = FeSub(b, a);
    Fe f = FeSub(d, c);
    Fe g = FeAdd(d, c);
    Fe h = FeAdd(b, a);
    return {FeMul(e, f), FeMul(h, g), FeMul(g, f), FeMul(e, h)};
}

void PointSwap(Point &p, Point &q, i64 swap) {
    FeSwap(p.x, q.x, swap);
    FeSwap(p.y, q.y, swap);
    FeSwap(p.z, q.z, swap);
    FeSwap(p.t, q.t, swap);
}

// [scalar] q, a ladder over all 256 bits whose steps do not depend on them.
Point PointMul(const Point &q, const u8 scalar[32]) {
    Point r = PointNeutral();
    Point s = q;
    for (u32 bit = 256; bit-- > 0;) {
        i64 b = (scalar[bit >> 3] >> (bit & 7)) & 1;
        PointSwap(r, s, b);
        s = PointAdd(s, r);
        r = PointAdd(r, r);
        PointSwap(r, s, b);
    }
    return r;
}

void PointEncode(u8 out[32], const Point &p) {
    Fe zInverse = FeInvert(p.z);
    Fe x = FeMul(p.x, zInverse);
    Fe y = FeMul(p.y, zInverse);
    FePack(out, y);
    out[31] ^= (u8)(FeParity(x) << 7);
}

// Decodes a point; false for a y not below p, or when no x fits.
bool PointDecode(Point *point, const u8 in[32]) {
    const Curve &curve = CurveGet();
    u32 sign = in[31] >> 7;
    Fe y = FeUnpack(in);
    u8 canonical[32];
    FePack(canonical, y);
    canonical[31] |= (u8)(sign << 7);
    if (memcmp(canonical, in, 32) != 0)
        return false;

    // x^2 = u / v with u = y^2 - 1, v = d y^2 + 1; x = u v^3 (u v^7)^((p-5)/8).
    Fe y2 = FeSquare(y);
    Fe u = FeSub(y2, FeSmall(1));
    Fe v = FeAdd(FeMul(curve.d, y2), FeSmall(1));
    Fe v3 = FeMul(FeSquare(v), v);
    Fe v7 = FeMul(FeSquare(v3), v);
    Fe x = FeMul(FeMul(u, v3), FePow2523(FeMul(u, v7)));
    Fe vx2 = FeMul(v, FeSquare(x));
    if (!FeEqual(vx2, u)) {
        if (!FeEqual(vx2, FeSub(FeSmall(0), u)))
            return false;
        x = FeMul(x, curve.sqrtM1);
    }
    if (FeEqual(x, FeSmall(0)) && sign)
        return false;
    if (FeParity(x) != sign)
        x = FeSub(FeSmall(0), x);
    point->x = x;
    point->y = y;
    point->z = FeSmall(1);
    point->t = FeMul(x, y);
    return true;
}

// --- Scalars modulo L = 2^252 + 27742317777372353535851937790883648493 ------------

constexpr u8 ED25519_L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// a < L
bool ScBelowOrder(const u8 a[32]) {
    for (u32 i = 32; i-- > 0;) {
        if (a[i] != ED25519_L[i])
            return a[i] < ED25519_L[i];
    }
    return false;
}

// A little-endian number of `bytes` bytes modulo L, by binary long division:
// the remainder stays below L, so doubling it plus one bit fits in 32 bytes.
void ScReduce(u8 out[32], const u8 *in, u32 bytes) {
    u8 r[32] = {};
    for (u32 bit = bytes * 8; bit-- > 0;) {
        u32 carry = (in[bit >> 3] >> (bit & 7)) & 1;
        for (u32 i = 0; i < 32; ++i) {
            u32 doubled = ((u32)r[i] << 1) | carry;
            r[i] = (u8)doubled;
            carry = doubled >> 8;
        }
        if (!ScBelowOrder(r)) {
            i32 borrow = 0;
            for (u32 i = 0; i < 32; ++i) {
                i32 diff = (i32)r[i] - ED25519_L[i] - borrow;
                borrow = diff < 0;
                r[i] = (u8)(diff + (borrow << 8));
            }
        }
    }
    memcpy(out, r, 32);
}

// (a b + c) modulo L.
void ScMulAdd(u8 out[32], const u8 a[32], const u8 b[32], const u8 c[32]) {
    u64 wide[64] = {};
    for (u32 i = 0; i < 32; ++i) {
        for (u32 j = 0; j < 32; ++j)
            wide[i + j] += (u64)a[i] * b[j];
        wide[i] += c[i];
    }
    u8 product[65];
    u64 carry = 0;
    for (u32 i = 0; i < 64; ++i) {
        carry += wide[i];
        product[i] = (u8)carry;
        carry >>= 8;
    }
    product[64] = (u8)carry;
    ScReduce(out, product, sizeof(product));
}

// SHA-512 of up to three pieces, reduced modulo L.
void ScHash(u8 out[32], const u8 *first, const u8 *second, const void *message, u32 bytes) {
    Sha512Context context;
    u8 digest[SHA512_DIGEST_BYTES];
    Sha512Init(&context);
    if (first)
        Sha512Update(&context, first, 32);
    if (second)
        Sha512Update(&context, second, 32);
    Sha512Update(&context, message, bytes);
    Sha512Final(&context, digest);
    ScReduce(out, digest, sizeof(digest));
}

// The clamped secret scalar and the nonce prefix of a seed.
void SecretExpand(u8 scalar[32], u8 prefix[32], const u8 seed[ED25519_SEED_BYTES]) {
    u8 digest[SHA512_DIGEST_BYTES];
    Sha512(digest, seed, ED25519_SEED_BYTES);
    memcpy(scalar, digest, 32);
    scalar[0] &= 248;
    scalar[31] &= 127;
    scalar[31] |= 64;
    if (prefix)
        memcpy(prefix, digest + 32, 32);
}

} // namespace

void Ed25519PublicKey(u8 publicKey[ED25519_PUBLIC_KEY_BYTES], const u8 seed[ED25519_SEED_BYTES]) {
    ASSERT(publicKey && seed);
    u8 scalar[32];
    SecretExpand(scalar, nullptr, seed);
    PointEncode(publicKey, PointMul(BasePoint(), scalar));
    memset(scalar, 0, sizeof(scalar));
}

void Ed25519Sign(u8 signature[ED25519_SIGNATURE_BYTES], const void *message, u32 bytes,
                 const u8 seed[ED25519_SEED_BYTES]) {
    ASSERT(signature && seed);
    ASSERT(message || !bytes);
    u8 scalar[32], prefix[32], publicKey[32], nonce[32], challenge[32];
    SecretExpand(scalar, prefix, seed);
    PointEncode(publicKey, PointMul(BasePoint(), scalar));

    ScHash(nonce, prefix, nullptr, message, bytes);
    PointEncode(signature, PointMul(BasePoint(), nonce));
    ScHash(challenge, signature, publicKey, message, bytes);
    ScMulAdd(signature + 32, challenge, scalar, nonce);

    memset(scalar, 0, sizeof(scalar));
    memset(prefix, 0, sizeof(prefix));
    memset(nonce, 0, sizeof(nonce));
}

bool Ed25519Verify(const u8 signature[ED25519_SIGNATURE_BYTES], const void *message, u32 bytes,
                   const u8 publicKey[ED25519_PUBLIC_KEY_BYTES]) {
    ASSERT(signature && publicKey);
    ASSERT(message || !bytes);
    if (!ScBelowOrder(signature + 32))
        return false;
    Point a;
    if (!PointDecode(&a, publicKey))
        return false;
    u8 challenge[32];
    ScHash(challenge, signature, publicKey, message, bytes);

    // R must equal [S]B - [k]A.
    Point negA = {FeSub(FeSmall(0), a.x), a.y, a.z, FeSub(FeSmall(0), a.t)};
    Point check = PointAdd(PointMul(BasePoint(), signature + 32), PointMul(negA, challenge));
    u8 encoded[32];
    PointEncode(encoded, check);
    return memcmp(encoded, signature, 32) == 0;
}
