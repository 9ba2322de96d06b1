// Math helpers: approximation tables, normalisation and geometry.
#include "base/rtl/mathutil.h"

#include <cmath>

namespace {

// ---------------------------------------------------------------------------
// Approximation tables, built at compile time

constexpr u32 MATH_FLOAT_HALF_BITS = 0x3F000000; // bit pattern of 0.5f

struct MathTable {
    u32 entry[256];
};

// Entry i: the mantissa of 2 / m for the middle m of the i-th of 256 steps of
// the mantissa range [1, 2).
constexpr MathTable MathBuildRecipTable() {
    MathTable table{};
    for (u32 i = 0; i < 256; ++i) {
        float r = (float)(2.0 / (1.0 + (i + 0.5) / 256.0));
        table.entry[i] = __builtin_bit_cast(u32, r) & 0x7FFFFF;
    }
    return table;
}

// The correctly rounded square root (as the library's) of a whole number of
// 1/256ths in [0.5, 2]; a digit-by-digit integer root, so that the tables
// below are constant expressions with any compiler.
constexpr double MathSqrtExact(double v) {
    const u32 fractionBits = v < 1.0 ? 53 : 52; // of the root's mantissa
    unsigned __int128 rest = (unsigned __int128)(u64)(v * 256.0) << (2 * fractionBits - 8);
    unsigned __int128 root = 0;
    unsigned __int128 bit = (unsigned __int128)1 << 126;
    while (bit > rest)
        bit >>= 2;
    for (; bit; bit >>= 2) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    if (rest > root) // beyond root + 1/2 in the last place: round up
        ++root;
    return (double)(u64)root / (double)((u64)1 << fractionBits);
}

// Index: exponent parity x 128 + the top 7 mantissa bits j. Entry: the bit
// pattern of sqrt(v) (or 1 / sqrt(v)) less that of 0.5, where v is the top end
// of the step, 1 + (j + 1) / 128, halved for an even exponent.
constexpr MathTable MathBuildSqrtTable(bool reciprocal) {
    MathTable table{};
    for (u32 index = 0; index < 256; ++index) {
        double v = (index >> 7 ? 1.0 : 0.5) * (1.0 + ((index & 127) + 1) / 128.0);
        double root = MathSqrtExact(v);
        float result = (float)(reciprocal ? 1.0 / root : root);
        table.entry[index] = __builtin_bit_cast(u32, result) - MATH_FLOAT_HALF_BITS;
    }
    return table;
}

constexpr MathApproxTables MathBuildApproxTables() {
    MathApproxTables tables{};
    const MathTable recip = MathBuildRecipTable(), sqrt = MathBuildSqrtTable(false),
                    recipSqrt = MathBuildSqrtTable(true);
    for (u32 i = 0; i < 256; ++i) {
        tables.recip[i] = recip.entry[i];
        tables.sqrt[i] = sqrt.entry[i];
        tables.recipSqrt[i] = recipSqrt.entry[i];
    }
    return tables;
}

// ---------------------------------------------------------------------------
// Vector arithmetic for this file

inline MathVec2 Sub(const MathVec2 &a, const MathVec2 &b) {
    return {a.x - b.x, a.y - b.y};
}
inline MathVec3 Sub(const MathVec3 &a, const MathVec3 &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline float Dot(const MathVec2 &a, const MathVec2 &b) {
    return a.x * b.x + a.y * b.y;
}
inline float Dot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float Cross(const MathVec2 &u, const MathVec2 &v) {
    return u.x * v.y - u.y * v.x;
}
inline MathVec3 Cross(const MathVec3 &u, const MathVec3 &v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

} // namespace

constexpr MathApproxTables g_mathApproxTables = MathBuildApproxTables();

// ---------------------------------------------------------------------------
// Normalisation

// A zero length (which includes -0 components and squares that underflow)
// gives the zero vector rather than infinities or NaNs.
void MathNormalize(MathVec2 *dest, const MathVec2 &source) {
    float length = std::sqrt(Dot(source, source));
    if (length == 0) {
        *dest = {0, 0};
        return;
    }
    *dest = {source.x / length, source.y / length};
}

void MathNormalize(MathVec3 *dest, const MathVec3 &source) {
    float length = std::sqrt(Dot(source, source));
    if (length == 0) {
        *dest = {0, 0, 0};
        return;
    }
    *dest = {source.x / length, source.y / length, source.z / length};
}

float MathVec2Normalize(MathVec2 *vec) {
    ASSERT(vec);
    const float length = std::sqrt(Dot(*vec, *vec));
    if (length != 0)
        *vec = {vec->x / length, vec->y / length};
    return length;
}

float MathPointSegmentDistSq(const MathVec2 &p, const MathVec2 &a, const MathVec2 &b, float *t) {
    ASSERT(t);
    return MathSegmentDistSq(p, a, b, t);
}

void MathNormalizeInPlace(MathVec2 *vec) {
    MathNormalize(vec, *vec);
}

void MathNormalizeInPlace(MathVec3 *vec) {
    MathNormalize(vec, *vec);
}

void MathVec3Normalize(MathVec3 *out, const MathVec3 &in) {
    float scale = MathVec3LengthSq(in);
    MathFastRecipSqrt(&scale);
    *out = {in.x * scale, in.y * scale, in.z * scale};
}

void MathVec3RotateAxis(MathVec3 *out, const MathVec3 &v, const MathVec3 &k, float angle) {
    // Rodrigues: v cos a + (k x v) sin a + k (k . v)(1 - cos a).
    const float c = std::cos(angle), s = std::sin(angle);
    const MathVec3 cross = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    const float dot = (k.x * v.x + k.y * v.y + k.z * v.z) * (1.0f - c);
    *out = {v.x * c + cross.x * s + k.x * dot, v.y * c + cross.y * s + k.y * dot, v.z * c + cross.z * s + k.z * dot};
}

void MathVec3CurvePoint(float t, const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2, MathVec3 *out) {
    const float a = -0.25f * t * t * t + 0.75f * t * t;
    const float w0 = a - 0.5f * t, w1 = 1.0f - 2.0f * a, w2 = a + 0.5f * t;
    *out = {p0.x * w0 + p1.x * w1 + p2.x * w2, p0.y * w0 + p1.y * w1 + p2.y * w2, p0.z * w0 + p1.z * w1 + p2.z * w2};
}

// ---------------------------------------------------------------------------
// Geometry

void MathSegmentClosestPoint(MathVec3 *out, const MathVec3 &a, const MathVec3 &b, const MathVec3 &p) {
    MathVec3 ab = Sub(b, a);
    float t = Dot(Sub(p, a), ab);
    if (t <= 0) {
        *out = a;
        return;
    }
    float lengthSq = Dot(ab, ab);
    if (t >= lengthSq) {
        *out = b;
        return;
    }
    float f = t / lengthSq;
    *out = {a.x + ab.x * f, a.y + ab.y * f, a.z + ab.z * f};
}

float MathSegmentDistSq(const MathVec2 &p, const MathVec2 &a, const MathVec2 &b, float *t) {
    MathVec2 ab = Sub(b, a);
    MathVec2 ap = Sub(p, a);
    float lengthSq = Dot(ab, ab);
    float u = 0;
    if (lengthSq != 0) {
        u = Dot(ap, ab) / lengthSq;
        if (u < 0)
            u = 0;
        else if (u > 1)
            u = 1;
    }
    if (t)
        *t = u;
    MathVec2 d = {ap.x - ab.x * u, ap.y - ab.y * u};
    return Dot(d, d);
}

float MathSegmentDistSq(const MathVec2 &p, const MathVec2 &a, const MathVec2 &b) {
    return MathSegmentDistSq(p, a, b, nullptr);
}

bool MathLineIntersect(const MathVec2 &p0, const MathVec2 &d0, const MathVec2 &p1, const MathVec2 &d1, float *s,
                       float *t) {
    float c = Cross(d0, d1);
    if (c == 0)
        return false;
    MathVec2 d = Sub(p0, p1);
    *s = Cross(d1, d) / c;
    *t = Cross(d0, d) / c;
    return true;
}

bool MathSegmentIntersect(const MathVec2 &p0, const MathVec2 &d0, const MathVec2 &p1, const MathVec2 &d1) {
    float c = Cross(d0, d1);
    if (c == 0)
        return false;
    // s x c and t x c, compared on the side of c's sign to avoid the divisions.
    MathVec2 d = Sub(p0, p1);
    float sc = Cross(d1, d);
    float tc = Cross(d0, d);
    if (c > 0)
        return sc >= 0 && sc <= c && tc >= 0 && tc <= c;
    return sc <= 0 && sc >= c && tc <= 0 && tc >= c;
}

bool MathRayCircle(const MathCircle &circle, const MathVec2 &origin, const MathVec2 &dir, float *t0, float *t1) {
    float a = Dot(dir, dir);
    if (a == 0)
        return false;
    MathVec2 d = {origin.x - circle.x, origin.y - circle.y};
    float b = -2 * Dot(d, dir);
    float disc = b * b - 4 * a * (Dot(d, d) - circle.radius * circle.radius);
    if (disc < 0)
        return false;
    float twoA = 2 * a;
    float mid = b / twoA;
    float half = std::sqrt(disc) / twoA;
    *t0 = mid - half;
    *t1 = mid + half;
    return true;
}

bool MathRayCircleIntersect(const MathCircle &circle, const MathVec2 &origin, const MathVec2 &dir, float *t0,
                            float *t1) {
    if (!MathRayCircle(circle, origin, dir, t0, t1))
        return false;
    if (*t0 >= 0 && *t0 <= 1)
        return true;
    if (*t1 >= 0 && *t1 <= 1)
        return true;
    return *t0 < 0 && *t1 > 1; // the segment lies inside the circle
}

void MathPlaneFromPoints(MathPlane *plane, const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2) {
    MathVec3 normal;
    MathNormalize(&normal, Cross(Sub(p2, p1), Sub(p0, p1)));
    plane->a = normal.x;
    plane->b = normal.y;
    plane->c = normal.z;
    plane->d = -Dot(normal, p0);
}

// One component of the spring step, with the shared omega and decay k.
static void MathSmoothDampComponent(float *value, float target, float *velocity, float omega, float dt, float k) {
    float change = *value - target;
    float temp = (*velocity + omega * change) * dt;
    *value = target + (change + temp) * k;
    *velocity = (*velocity - omega * temp) * k;
}

void MathSmoothDamp3(MathSpring3 *spring, float dt) {
    float omega = 2.0f / spring->smoothTime;
    float x = omega * dt;
    float k = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    MathSmoothDampComponent(&spring->value.x, spring->target.x, &spring->velocity.x, omega, dt, k);
    MathSmoothDampComponent(&spring->value.y, spring->target.y, &spring->velocity.y, omega, dt, k);
    MathSmoothDampComponent(&spring->value.z, spring->target.z, &spring->velocity.z, omega, dt, k);
}
