// Math helpers: fast float-to-integer conversions, table-driven reciprocal and
// square-root approximations, bit operations and small 2-D and 3-D geometry.
// All floats are 32-bit. The conversions and bit operations are inline: they
// sit in inner loops everywhere.
#pragma once

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/types.h"

struct MathVec2 {
    float x, y;
};

struct MathVec3 {
    float x, y, z;
};

struct MathVec4 {
    float x, y, z, w;
};

struct MathCircle {
    float x, y, radius;
};

// Plane a x + b y + c z + d = 0 with (a, b, c) of unit length.
struct MathPlane {
    float a, b, c, d;
};

struct MathRect {
    float x0, y0, x1, y1;
};

// Critically damped spring of a 3-component value, stepped by MathSmoothDamp3.
struct MathSpring3 {
    float smoothTime;
    MathVec3 value;
    MathVec3 target;
    MathVec3 velocity;
};

// ---------------------------------------------------------------------------
// Float to integer

// Adds `magic` in double precision and stores the sum as a float. Sums lie in
// [2^23, 2^24), where one float unit is 1, so the store rounds to the nearest
// integer (halves to even) and leaves it in the low mantissa bits. The bits
// are read back through memory so the float store cannot be skipped.
inline u32 MathMagicRoundBits(float val, double magic) {
    float sum = (float)((double)val + magic);
    u32 bits;
    memcpy(&bits, &sum, sizeof(bits));
    return bits;
}

inline i32 MathRoundToInt(float val) {
    ASSERT(val >= -0x001FFFFF);
    ASSERT(val <= 0x001FFFFF);
    return (i32)(MathMagicRoundBits(val, 14680064.0 /* 0xE00000 */) & 0x3FFFFF) - 0x200000;
}

inline i32 MathFloorToInt(float val) {
    i32 n = MathRoundToInt(val);
    return val < (float)n ? n - 1 : n;
}

inline i32 MathCeilToInt(float val) {
    i32 n = MathRoundToInt(val);
    return val > (float)n ? n + 1 : n;
}

inline float MathRound(float val) {
    return (float)MathRoundToInt(val);
}

inline float MathFloor(float val) {
    return (float)MathFloorToInt(val);
}

inline float MathCeil(float val) {
    return (float)MathCeilToInt(val);
}

inline u32 MathRoundToUnsigned(float val) {
    ASSERT(val >= -0.5f);
    ASSERT(val <= 0x003FFFFF);
    return MathMagicRoundBits(val, 12582912.0 /* 0xC00000 */) & 0x3FFFFF;
}

inline u32 MathCeilToUnsigned(float val) {
    u32 n = MathRoundToUnsigned(val);
    return val > (float)n ? n + 1 : n;
}

inline u32 MathFloorToUnsigned(float val) {
    ASSERT(val >= 0);
    ASSERT(val <= 0x003FFFFF);
    u32 n = MathMagicRoundBits(val, 12582912.0 /* 0xC00000 */) & 0x3FFFFF;
    return val < (float)n ? n - 1 : n;
}

// ---------------------------------------------------------------------------
// Bits

// Position of the highest set bit; 0 for 0 and for 1.
inline u32 MathHighBitPos(u32 value) {
    return value ? 31u - (u32)__builtin_clz(value) : 0u;
}

// 4 to the power `exponent` (below 16).
constexpr u32 MathRaise4(u32 exponent) {
    return 1u << (2 * exponent);
}

// Position of the lowest set bit of a non-zero word (0 gives 0).
inline u32 MathLowBitPos(u32 value) {
    return value ? (u32)__builtin_ctz(value) : 0u;
}

// Set bits counted in 3-bit groups, then summed across groups.
inline u32 MathBitCount(u32 a) {
    a -= ((a >> 1) & 0x5B6DB6DB) + ((a >> 2) & 0x09249249);
    a = (a + (a >> 3)) & 0xC71C71C7;
    a += a >> 6;
    return (a + (a >> 12) + (a >> 24)) & 0x3F;
}

// Mask of the low `count` bits.
inline u32 MathBitMaskCreate(unsigned count) {
    ASSERT(count <= 8 * sizeof(unsigned));
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

// The lowest set bit as a value.
inline bool MathIsPow2(u64 value) {
    return value && !(value & (value - 1));
}

// `value` rounded up to a multiple of the power of two `pow2`.
inline u64 MathNextMultiplePow2(u64 value, u64 pow2) {
    return (value + pow2 - 1) & ~(pow2 - 1);
}

inline u32 MathLowBitValue(u32 value) {
    return value & (0u - value);
}

// ---------------------------------------------------------------------------
// Table approximations, in place (about 8 bits of precision)

// The tables behind them (mathutil.cpp). Recip: the mantissa of 2 / m for the
// middle m of each of 256 steps of the mantissa. Sqrt and recipSqrt, indexed
// by the exponent's parity x 128 + the top 7 mantissa bits: the bit pattern
// of the (reciprocal) root at the step's top end, less that of 0.5.
struct MathApproxTables {
    u32 recip[256];
    u32 sqrt[256];
    u32 recipSqrt[256];
};
extern const MathApproxTables g_mathApproxTables;

inline void MathFastRecip(float *value) {
    u32 bits;
    memcpy(&bits, value, sizeof(bits));
    // The exponent is negated around the bias; the sign bit rides along.
    bits = g_mathApproxTables.recip[(bits >> 15) & 0xFF] + 0x7E800001u - (bits & 0xFF800000u);
    memcpy(value, &bits, sizeof(bits));
}

inline void MathFastSqrt(float *value) { // value >= 0
    u32 bits;
    memcpy(&bits, value, sizeof(bits));
    const u32 exponent = (bits >> 23) & 0xFF;
    bits = g_mathApproxTables.sqrt[((bits >> 23) & 1) << 7 | ((bits >> 16) & 0x7F)] + (((exponent >> 1) + 63) << 23);
    memcpy(value, &bits, sizeof(bits));
}

inline void MathFastRecipSqrt(float *value) { // value > 0
    u32 bits;
    memcpy(&bits, value, sizeof(bits));
    const u32 exponent = (bits >> 23) & 0xFF;
    bits = g_mathApproxTables.recipSqrt[((bits >> 23) & 1) << 7 | ((bits >> 16) & 0x7F)] +
           ((189 - (exponent >> 1)) << 23);
    memcpy(value, &bits, sizeof(bits));
}

// ---------------------------------------------------------------------------
// Vectors

// Unit vector of `source` in `dest`; a vector of length 0 gives the zero vector.
void MathNormalize(MathVec2 *dest, const MathVec2 &source);
void MathNormalize(MathVec3 *dest, const MathVec3 &source);
void MathNormalizeInPlace(MathVec2 *vec);
void MathNormalizeInPlace(MathVec3 *vec);

inline float MathMin(float a, float b) {
    return b < a ? b : a;
}

inline float MathMax(float a, float b) {
    return b > a ? b : a;
}

inline void MathVec3Sub(MathVec3 *out, const MathVec3 &a, const MathVec3 &b) {
    *out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline float MathVec3LengthSq(const MathVec3 &v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// `in` scaled by MathFastRecipSqrt of its squared length: the cheap unit
// vector, to about 8 bits. `in` must not be the zero vector; out may be in.
void MathVec3Normalize(MathVec3 *out, const MathVec3 &in);

// `vector` rotated by `angle` radians about `axis` (unit length), counter-
// clockwise when the axis points at the viewer. out may be vector.
void MathVec3RotateAxis(MathVec3 *out, const MathVec3 &vector, const MathVec3 &axis, float angle);

inline MathVec4 MathVec4Add(const MathVec4 &a, const MathVec4 &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}

inline MathVec2 MathVec2Lerp(const MathVec2 &a, const MathVec2 &b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

inline void MathVec3Lerp(MathVec3 *out, const MathVec3 &a, const MathVec3 &b, float t) {
    *out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// The point at t of the smooth curve through three control points:
// a = -0.25 t^3 + 0.75 t^2, out = p0 (a - t/2) + p1 (1 - 2a) + p2 (a + t/2).
// At t = 0 it is p1 with tangent (p2 - p0) / 2, at t = 1 it is p2, so
// curves over points shifted by one join without a jump. out may be any
// of the points.
void MathVec3CurvePoint(float t, const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2, MathVec3 *out);

inline MathRect MathRectFromPosSize(float x, float y, float w, float h) {
    return {x, y, x + w, y + h};
}

// True when x0 <= x1 and y0 <= y1.
inline bool MathRectIsValid(const MathRect &rect) {
    return rect.x0 <= rect.x1 && rect.y0 <= rect.y1;
}

// True when the rect holds no area: x1 <= x0 or y1 <= y0 (or a NaN bound).
inline bool MathRectIsEmpty(const MathRect &rect) {
    return !(rect.x0 < rect.x1 && rect.y0 < rect.y1);
}

// ---------------------------------------------------------------------------
// Geometry

// Point of the segment a-b nearest to p.
void MathSegmentClosestPoint(MathVec3 *out, const MathVec3 &a, const MathVec3 &b, const MathVec3 &p);

// Squared distance from p to the segment a-b; the second form also gives the
// segment parameter of the nearest point, in [0, 1]. A segment whose ends
// coincide is its point a.
float MathSegmentDistSq(const MathVec2 &p, const MathVec2 &a, const MathVec2 &b);
float MathSegmentDistSq(const MathVec2 &p, const MathVec2 &a, const MathVec2 &b, float *t);
// The same for callers that name the point first: |p - (a + t (b - a))|^2
// with t = clamp(((p - a).(b - a)) / |b - a|^2, 0, 1) in `t`.
float MathPointSegmentDistSq(const MathVec2 &p, const MathVec2 &a, const MathVec2 &b, float *t);

inline MathVec2 MathVec2Add(const MathVec2 &a, const MathVec2 &b) {
    return {a.x + b.x, a.y + b.y};
}
// Scales the vector to unit length and returns the length it had; a zero
// vector stays zero.
float MathVec2Normalize(MathVec2 *vec);

// Lines p0 + s d0 and p1 + t d1: false when parallel (s and t untouched).
bool MathLineIntersect(const MathVec2 &p0, const MathVec2 &d0, const MathVec2 &p1, const MathVec2 &d1, float *s,
                       float *t);

// Whether the segments p0 + s d0 and p1 + t d1 meet with s and t in [0, 1].
bool MathSegmentIntersect(const MathVec2 &p0, const MathVec2 &d0, const MathVec2 &p1, const MathVec2 &d1);

// The segment origin + t dir, t in [0, 1], against the disc: the roots
// t0 <= t1 of its line and whether the segment touches the disc (a crossing
// in [0, 1] or the whole segment inside).
bool MathRayCircleIntersect(const MathCircle &circle, const MathVec2 &origin, const MathVec2 &dir, float *t0,
                            float *t1);
// The same roots; true whenever the line meets the circle.
bool MathRayCircle(const MathCircle &circle, const MathVec2 &origin, const MathVec2 &dir, float *t0, float *t1);

// Plane through three points, normal along (p2 - p1) x (p0 - p1).
void MathPlaneFromPoints(MathPlane *plane, const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2);

// One critically damped step of the spring's value towards its target over
// `dt` seconds; no speed limit.
void MathSmoothDamp3(MathSpring3 *spring, float dt);
