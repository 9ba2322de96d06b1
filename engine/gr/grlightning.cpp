// Lightning.
#include "engine/gr/grlightning.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rand.h"
#include "engine/gr/grcull.h"

namespace {

// The samplers divide Rand() by this to get a fraction from 0 to 1, so it has to match the largest
// value Rand() returns.
constexpr float RAND_SCALE = 32767.0f;
constexpr float TWO_PI = 6.28318530717958647692f;

// The range of a {min, max} pair from code: a max below the min asserts.
GrLightningRange RangeFromPair(const float *pair) {
    // The test is written as a negated <= so that a NaN in either element fails it too; a plain >
    // would let it through.
    if (!(pair[0] <= pair[1]))
        AssertFail("range.min <= range.max", __FILE__, __LINE__);
    // A range is kept as its minimum and its length, not its maximum: {2, 5} becomes {2, 3}.
    return {pair[0], pair[1] - pair[0]};
}

// The range of a pair from model data: a max below the min is logged and
// taken as the min.
GrLightningRange RangeFromData(const float *pair) {
    if (!(pair[0] <= pair[1])) {
        LogMsg(2, "GrLightning: size range %g..%g is reversed; using %g.\n", (double)pair[0], (double)pair[1],
               (double)pair[0]);
        return {pair[0], 0};
    }
    return {pair[0], pair[1] - pair[0]};
}

// Replaces an unknown shape before it is stored, so that EndPointSample does not reach its
// asserting default case.
u32 ShapeFromData(u32 shape) {
    if (shape < GR_LIGHTNING_SHAPES)
        return shape;
    LogMsg(2, "GrLightning: unknown end point shape %u; using a disc.\n", shape);
    return GR_LIGHTNING_SHAPE_DISC;
}

// Uniform over the range: min 2 and extent 3 give 2 for a fraction of 0 and 5 for a fraction of 1.
// A zero extent returns without drawing a random number.
float RangeSample(const GrLightningRange &range) {
    if (range.extent == 0)
        return range.min;
    return range.min + (float)Rand() * range.extent / RAND_SCALE;
}

// A point of the ball of the range: uniform in the ball of radius extent when
// min is 0, else a random direction times a length of the range.
MathVec3 SphereSample(const GrLightningRange &range) {
    if (range.min == 0) {
        const float e = range.extent;
        if (e == 0)
            return {0, 0, 0};
        MathVec3 v;
        // Draws points in the cube of half side e and rejects those outside the ball; this keeps
        // the density even, which scaling a random direction by a random length would not.
        do {
            v.x = (float)Rand() * 2 * e / RAND_SCALE - e;
            v.y = (float)Rand() * 2 * e / RAND_SCALE - e;
            v.z = (float)Rand() * 2 * e / RAND_SCALE - e;
        } while (MathVec3LengthSq(v) > e * e);
        return v;
    }
    MathVec3 v;
    float lengthSq;
    // Finds a direction by rejection in the unit ball, so that the cube's corners are not
    // favoured. A zero vector is rejected as well, because the scale below divides by its length.
    do {
        v.x = (float)Rand() * 2 / RAND_SCALE - 1;
        v.y = (float)Rand() * 2 / RAND_SCALE - 1;
        v.z = (float)Rand() * 2 / RAND_SCALE - 1;
        lengthSq = MathVec3LengthSq(v);
    } while (lengthSq == 0 || lengthSq > 1);
    // MathFastSqrt works in place: the variable goes in as the squared length and comes out as the
    // length.
    float length = lengthSq;
    MathFastSqrt(&length);
    const float scale = RangeSample(range) / length;
    return {v.x * scale, v.y * scale, v.z * scale};
}

// An end point of the shape; direction points towards the other end.
MathVec3 EndPointSample(const MathVec3 &position, u32 shape, const GrLightningRange &size,
                        const MathVec3 &direction) {
    MathVec3 offset;
    switch (shape) {
    // The disc lies in the xy plane whatever the direction to the other end. The radius is drawn
    // evenly, so points crowd towards the centre.
    case GR_LIGHTNING_SHAPE_DISC: {
        const float theta = TWO_PI * (float)Rand() / RAND_SCALE;
        const float r = RangeSample(size);
        offset = {r * cosf(theta), r * sinf(theta), 0};
        break;
    }
    case GR_LIGHTNING_SHAPE_HEMISPHERE:
        offset = SphereSample(size);
        // An offset that points away from the other end is mirrored through the centre, which
        // folds the ball into the half facing that end. Just the sign of the dot product matters,
        // so direction need not be of unit length.
        if (offset.x * direction.x + offset.y * direction.y + offset.z * direction.z < 0)
            offset = {-offset.x, -offset.y, -offset.z};
        break;
    case GR_LIGHTNING_SHAPE_SPHERE:
        offset = SphereSample(size);
        break;
    default:
        ASSERT_NO_VALID_CASE(ep.shape);
    }
    return {position.x + offset.x, position.y + offset.y, position.z + offset.z};
}

// Midpoint displacement of the points strictly between first and last.
void Subdivide(MathVec2 *points, u32 first, u32 last, u32 numSegments, float amplitude) {
    // Recurses into the left half and loops on the right one. Both end points must be set before
    // the call, since each midpoint starts from their average. With 3 segments the span 0..4 sets
    // point 2, then 1, then 3.
    while (last - first >= 2) {
        const u32 mid = first + (last - first) / 2;
        // The displacement shrinks with the span, so the first midpoint swings widest and later
        // ones add finer detail. For the span 0..4 with 3 segments g is 4/3, and for the spans of
        // two it is 2/3.
        const float g = (float)(last - first) / (float)numSegments;
        const float r1 = (float)Rand();
        const float r2 = (float)Rand();
        points[mid].x = (points[first].x + points[last].x) / 2 + (r2 * 2 / RAND_SCALE - 1) * g * amplitude;
        points[mid].y = (points[first].y + points[last].y) / 2 + (r1 * 2 / RAND_SCALE - 1) * g * amplitude;
        Subdivide(points, first, mid, numSegments, amplitude);
        first = mid;
    }
}

// Mask of the first `count` bits (all 32 from 32 on).
u32 CountMask(u32 count) {
    // Shifting a 32-bit value by 32 is undefined in C++, hence the separate case.
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

// Blends the one byte of two packed colours found at shift and returns it in place, ready to be
// ORed with the others. f must lie in 0..1, or the result could spill into the next byte. Bytes 0
// and 200 with f = 0.25 give 50.
u32 ByteLerp(u32 a, u32 b, u32 shift, float f) {
    const float pa = (float)((a >> shift) & 0xFF);
    const float pb = (float)((b >> shift) & 0xFF);
    return MathRoundToUnsigned((1 - f) * pa + f * pb) << shift;
}

} // namespace

CIGrLightning::CIGrLightning(u32 transformIndex, const GrLightningParams &params)
    : CIGrDynasetBase(transformIndex), m_params(params) {
    // RampColor reads the ramp without checking for an empty one, so a white entry stands in until
    // GrLightningSetColorRamp is called.
    ArrayAdd(m_colorRamp, 0xFFFFFFFFu);
    // A frequency of 0 or less turns regeneration off: GrLightningUpdate tests the frequency again
    // before it divides by it. A frequency of 4 sets the first regeneration 0.25 after creation.
    m_regenTimer = params.frequency > 0 ? 1 / params.frequency : 0;
}

// A point buffer belongs either to a live bolt or to the free list, never to both, so freeing the
// two lists releases each buffer once.
CIGrLightning::~CIGrLightning() {
    for (GrLightningBolt &bolt : m_bolts)
        MEM_FREE(bolt.points);
    for (MathVec2 *points : m_freePoints)
        MEM_FREE(points);
}

// Here numSegments counts the points between the ends: 3 gives points 0 to 4. The two outer points
// stay at zero so that the bolt meets its start and end exactly. Points are sideways offsets in
// units of the bolt's length, which OutputVertices scales.
void CIGrLightning::NewShape(GrLightningBolt *bolt) {
    const u32 last = m_params.numSegments + 1;
    bolt->points[0] = {0, 0};
    bolt->points[last] = {0, 0};
    Subdivide(bolt->points, 0, last, m_params.numSegments, m_params.amplitude);
    bolt->random = (float)Rand() / RAND_SCALE;
}

// Starts one bolt from the source to a target picked evenly among those that are both enabled and
// in the source's own mask. With no such target nothing is spawned. The caller must have cut
// enabledTargets down to existing targets, as the index is used on m_targets directly.
void CIGrLightning::Spawn(u32 sourceIndex, u32 enabledTargets) {
    const GrLightningSource &source = m_sources[sourceIndex];
    const u32 candidates = enabledTargets & source.targetMask;
    if (!candidates)
        return;
    // Picks the k-th set bit by clearing the lowest one k times. With candidates 10110 in binary
    // and k = 2, the mask goes to 10100 and then 10000, which selects target 4.
    u32 k = Rand() % MathBitCount(candidates);
    u32 bits = candidates;
    while (k--)
        bits &= bits - 1;
    const u32 targetIndex = MathLowBitPos(bits);
    if (!((1u << targetIndex) & candidates))
        AssertFail("(1 << index) & origBits", __FILE__, __LINE__);
    const GrLightningTarget &target = m_targets[targetIndex];

    MathVec3 d;
    MathVec3Sub(&d, target.position, source.position);
    // Each end is sampled with the direction to the other, so that hemispheres at the source and
    // the target face one another.
    const MathVec3 back = {-d.x, -d.y, -d.z};
    GrLightningBolt *bolt = ArrayPush(m_bolts);
    bolt->age = 0;
    bolt->source = sourceIndex;
    bolt->end = EndPointSample(target.position, target.shape, target.size, back);
    bolt->target = targetIndex;
    bolt->lifetime = RangeSample(m_params.lifetime);
    bolt->start = EndPointSample(source.position, source.shape, source.size, d);
    // Buffers of one effect all hold numSegments + 2 points, so a dead bolt's buffer fits a new
    // bolt and is reused before more memory is allocated. NewShape overwrites its old contents.
    if (m_freePoints.Count()) {
        bolt->points = m_freePoints.Top();
        ArrayTruncate(m_freePoints, m_freePoints.Count() - 1);
    } else {
        bolt->points = (MathVec2 *)MEM_ALLOC((m_params.numSegments + 2) * (u32)sizeof(MathVec2), 0);
    }
    NewShape(bolt);
}

// m_rampRate is in ramp entries per unit of age, and the nearest entry is taken. The index stays
// in range because GrLightningUpdate removes bolts older than their lifetime and the ramp spans
// the longest lifetime.
u32 CIGrLightning::RampColor(float age) const {
    return m_colorRamp[MathRoundToUnsigned(age * m_rampRate)];
}

// Builds one ribbon per bolt, turned towards the camera and left in the effect's own space. A bolt
// has a tip vertex at each end and a pair for each of its n inner points; two end triangles and n
// - 1 quads join them. For n = 3 that is 8 vertices and 18 indices, and the caller must size its
// buffers by the same formulas.
void CIGrLightning::OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount,
                                   u16 *indexDest, const GrMatrix *matrices, const GrMatrix *view,
                                   u32 *outTransformed, u32 materialFlags) {
    const u32 n = m_params.numSegments;
    if (!(vertexFvf == GrLightningVertex::Fvf))
        AssertFail("vertexFvf == Vertex::Fvf", __FILE__, __LINE__);
    if (!(vertexCount == m_bolts.Count() * (n * 2 + 2)))
        AssertFail("vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)", __FILE__, __LINE__);
    if (!(indexCount == m_bolts.Count() * ((n - 1) * 6 + 6)))
        AssertFail("indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)", __FILE__, __LINE__);
    *outTransformed = 0;

    // The camera in the effect's own space.
    MathVec3 eyeView, eye;
    // The camera is the origin of view space; it is taken back through the view matrix first and
    // then through the effect's matrix. The order matters, since the second step needs the result
    // of the first.
    GrMatrixInverseTransformPoint(&eyeView, *view, {0, 0, 0});
    GrMatrixInverseTransformPoint(&eye, matrices[0], eyeView);

    GrLightningVertex *pv = (GrLightningVertex *)vertexDest;
    u16 *pi = indexDest;
    for (u32 b = 0; b < m_bolts.Count(); ++b) {
        const GrLightningBolt &bolt = m_bolts[b];
        const MathVec3 &s = bolt.start;
        const MathVec3 &e = bolt.end;
        MathVec3 d;
        MathVec3Sub(&d, e, s);
        const float length = sqrtf(MathVec3LengthSq(d));
        // A bolt between coincident points has no direction: any will do, as
        // every offset along it is scaled by its zero length.
        const MathVec3 u = length > 0 ? MathVec3{d.x / length, d.y / length, d.z / length} : MathVec3{0, 0, 1};
        MathVec3 toEye, side;
        MathVec3Sub(&toEye, eye, s);
        // The cross product is at right angles to both the bolt and the line to the eye, so
        // widening the ribbon along it shows its flat side. It is worked out once, from the start
        // point, and serves the whole bolt.
        GrVectorCross(&side, toEye, u);
        float sideSq = MathVec3LengthSq(side);
        if (sideSq > 0) {
            // Works in place: sideSq now holds one over the length of side, and the next line
            // normalises with it.
            MathFastRecipSqrt(&sideSq);
            side = {side.x * sideSq, side.y * sideSq, side.z * sideSq};
        } // else the eye lies on the bolt's line and sees the ribbon edge on
        // a and bAxis are perpendicular to the bolt and to each other, and carry the flat shape
        // points into space. For a bolt along x, p.y moves a point along y and p.x along z.
        const MathVec3 a = {u.y, -u.x, 0};
        MathVec3 bAxis;
        GrVectorCross(&bAxis, u, a);

        // fmodf keeps the sign of its first argument, so the scroll term wraps within one texture
        // repeat and stays small however old the bolt is. Speed 2 at age 0.75 gives 2 x
        // fmodf(-0.75, 0.5) = -0.5, a whole repeat away from the unwrapped -1.5.
        float t0 = m_phase;
        if (m_params.scrollSpeed != 0)
            t0 += m_params.scrollSpeed * fmodf(-bolt.age, 1 / m_params.scrollSpeed);
        if (m_params.flags & GR_LIGHTNING_RANDOM_OFFSET)
            t0 += bolt.random;
        // Texture step between neighbouring points; it follows the bolt's length so that the
        // texture is not stretched. Length 10, textureLength 5 and n = 3 give 0.5 a step, two
        // repeats over the four steps.
        const float du = length / ((float)(n + 1) * m_params.textureLength);

        u32 color = RampColor(bolt.age);
        // Halves all four bytes at once; the mask drops the bit that each byte's shift pushes into
        // the one below. 0xFF804020 becomes 0x7F402010.
        if (materialFlags & 0x2000)
            color = (color >> 1) & 0x7F7F7F7F;

        *pv++ = {s, color, t0, 0.5f};
        for (u32 i = 1; i <= n; ++i) {
            const float f = (float)i / (float)(n + 1);
            const MathVec3 base = {s.x + u.x * f * length, s.y + u.y * f * length, s.z + u.z * f * length};
            const MathVec2 &p = bolt.points[i];
            // Scaled by length, so a longer bolt swings wider in proportion. Both vertices of a
            // pair take the same offset, which keeps the ribbon 2 x width across there.
            const MathVec3 offset = {(a.x * p.y + bAxis.x * p.x) * length, (a.y * p.y + bAxis.y * p.x) * length,
                                     (a.z * p.y + bAxis.z * p.x) * length};
            const float tu = t0 + (float)i * du;
            const float w = m_params.width;
            *pv++ = {{base.x + side.x * w + offset.x, base.y + side.y * w + offset.y, base.z + side.z * w + offset.z},
                     color,
                     tu,
                     0};
            *pv++ = {{base.x - side.x * w + offset.x, base.y - side.y * w + offset.y, base.z - side.z * w + offset.z},
                     color,
                     tu,
                     1};
        }
        *pv++ = {e, color, t0 + (float)(n + 1) * du, 0.5f};

        // Index of the bolt's start tip. The pair of inner point i sits at v + 2i - 1 and v + 2i,
        // and the end tip at v + 2n + 1; the indices below depend on the order in which the
        // vertices were written.
        const u32 v = b * (2 * n + 2);
        const u16 tri[3] = {(u16)v, (u16)(v + 2), (u16)(v + 1)};
        for (u16 index : tri)
            *pi++ = index;
        // A quad joins each inner pair to the next, so n = 1 has none. For n = 3 and v = 0 the
        // quads start at vertices 1 and 3, between the tip triangles 0, 2, 1 and 5, 6, 7.
        for (u32 j = 0; j + 1 < n; ++j) {
            const u32 k = v + 2 * j;
            const u16 quad[6] = {(u16)(k + 1), (u16)(k + 2), (u16)(k + 3), (u16)(k + 2), (u16)(k + 4), (u16)(k + 3)};
            for (u16 index : quad)
                *pi++ = index;
        }
        const u16 end[3] = {(u16)(v + 2 * n - 1), (u16)(v + 2 * n), (u16)(v + 2 * n + 1)};
        for (u16 index : end)
            *pi++ = index;
    }
    if (!(pv == (GrLightningVertex *)vertexDest + vertexCount))
        AssertFail("pv == (Vertex *)vertices + vertexCount", __FILE__, __LINE__);
    if (!(pi == indexDest + indexCount))
        AssertFail("pi == indices + indexCount", __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Interface

CIGrLightning *IGrLightningFromHandle(HGrLightning lightning) {
    // The cast is not checked at run time, so the handle must come from GrLightningCreate.
    return static_cast<CIGrLightning *>(IGrDynasetFromHandle(lightning));
}

HGrLightning GrLightningCreate(u32 transformIndex, const float *lifetime, float frequency, u32 numSegments,
                               float scrollSpeed, float textureLength, float width, float amplitude, u32 flags) {
    // Bad parameters are logged and answered with null before anything is allocated, so callers
    // must be ready for a null handle. Zero segments cannot pass: Subdivide divides by the count
    // and the index formula subtracts one from it.
    if (!numSegments) {
        LogMsg(2, "GrLightning: a bolt needs at least one segment; effect refused.\n");
        return nullptr;
    }
    if (numSegments > GR_LIGHTNING_MAX_SEGMENTS) {
        LogMsg(2, "GrLightning: %u segments are more than a bolt can have; effect refused.\n", numSegments);
        return nullptr;
    }
    // Tested here so that a reversed lifetime from data refuses the effect instead of reaching the
    // assert in RangeFromPair.
    if (!(lifetime[0] <= lifetime[1])) {
        LogMsg(2, "GrLightning: bolt lifetime %g..%g is reversed; effect refused.\n", (double)lifetime[0],
               (double)lifetime[1]);
        return nullptr;
    }
    GrLightningParams params;
    params.lifetime = RangeFromPair(lifetime);
    params.flags = flags;
    params.frequency = frequency;
    params.numSegments = numSegments;
    params.scrollSpeed = scrollSpeed;
    params.textureLength = textureLength;
    params.width = width;
    params.amplitude = amplitude;
    CIGrLightning *ptr = new CIGrLightning(transformIndex, params);
    ASSERT(PropIsInteractive());
    return (HGrLightning)HandleCreate(ptr, "HGrLightning", GR_KEY_GEOSET, nullptr, nullptr);
}

u32 GrLightningAddSource(HGrLightning lightning, u32 shape, float period, const float *size,
                         const MathVec3 &position, u32 targetMask) {
    CIGrLightning *ptr = IGrLightningFromHandle(lightning);
    GrLightningSource source;
    source.position = position;
    source.shape = ShapeFromData(shape);
    source.size = RangeFromData(size);
    source.period = period < GR_LIGHTNING_MIN_PERIOD ? GR_LIGHTNING_MIN_PERIOD : period;
    // Starts the source at a random part of its period, so that sources with equal periods do not
    // fire in step. Period 2 with a fraction of 0.25 starts at 0.5, and the first bolt comes once
    // a further 1.5 has passed.
    source.timer = (float)Rand() / RAND_SCALE * source.period;
    source.targetMask = targetMask;
    return ArrayAdd(ptr->m_sources, source);
}

void GrLightningAddTarget(HGrLightning lightning, u32 shape, const float *size, const MathVec3 &position) {
    CIGrLightning *ptr = IGrLightningFromHandle(lightning);
    // Targets are chosen through 32-bit masks, so a target beyond that limit would have no bit.
    if (!(ptr->m_targets.Count() < GR_LIGHTNING_MAX_TARGETS))
        AssertFail("m_targets.Count() < 32", __FILE__, __LINE__);
    GrLightningTarget target;
    target.position = position;
    target.shape = ShapeFromData(shape);
    target.size = RangeFromData(size);
    ArrayAdd(ptr->m_targets, target);
}

// Changes a source while its bolts live on. The timer is left alone, so the rhythm of emission
// carries on, and the new shape and size show in later bolts only.
void GrLightningSetSource(HGrLightning lightning, u32 index, u32 shape, float period, const float *size,
                          const MathVec3 &position, u32 targetMask) {
    CIGrLightning *ptr = IGrLightningFromHandle(lightning);
    if (!(index < ptr->m_sources.Count()))
        AssertFail("index < m_sources.Count()", __FILE__, __LINE__);
    GrLightningSource &source = ptr->m_sources[index];
    source.shape = ShapeFromData(shape);
    source.size = RangeFromData(size);
    // A period of 0 would spawn without end: the floor of creation holds here too.
    source.period = period < GR_LIGHTNING_MIN_PERIOD ? GR_LIGHTNING_MIN_PERIOD : period;
    source.targetMask = targetMask;
    MathVec3 move;
    // The move has to be taken before the stored position is overwritten. Live bolts shift by it
    // and so keep the offset they were given at birth.
    MathVec3Sub(&move, position, source.position);
    source.position = position;
    for (GrLightningBolt &bolt : ptr->m_bolts) {
        if (bolt.source != index)
            continue;
        bolt.start = {bolt.start.x + move.x, bolt.start.y + move.y, bolt.start.z + move.z};
    }
}

// The counterpart of GrLightningSetSource for the far end: bolts aimed at this target have their
// end points moved along with it, without being sampled again.
void GrLightningSetTarget(HGrLightning lightning, u32 index, u32 shape, const float *size,
                          const MathVec3 &position) {
    CIGrLightning *ptr = IGrLightningFromHandle(lightning);
    if (!(index < ptr->m_targets.Count()))
        AssertFail("index < m_targets.Count()", __FILE__, __LINE__);
    GrLightningTarget &target = ptr->m_targets[index];
    target.shape = ShapeFromData(shape);
    target.size = RangeFromData(size);
    MathVec3 move;
    MathVec3Sub(&move, position, target.position);
    target.position = position;
    for (GrLightningBolt &bolt : ptr->m_bolts) {
        if (bolt.target != index)
            continue;
        bolt.end = {bolt.end.x + move.x, bolt.end.y + move.y, bolt.end.z + move.z};
    }
}

// Bakes the colour keys into an evenly spaced table over the longest lifetime, so that drawing
// needs just one lookup per bolt. Times are bolt ages and must ascend, because the key search
// stops at the first time not below tau.
void GrLightningSetColorRamp(HGrLightning lightning, u32 count, const float *times, const u32 *colors) {
    CIGrLightning *ptr = IGrLightningFromHandle(lightning);
    ASSERT(count);
    if (count == 1) {
        ArraySetCountExact(ptr->m_colorRamp, 1);
        ptr->m_colorRamp[0] = colors[0];
        // A rate of 0 sends every age to entry 0.
        ptr->m_rampRate = 0;
        return;
    }
    const float maxLifetime = ptr->m_params.lifetime.min + ptr->m_params.lifetime.extent;
    // Sixty samples per unit of lifetime, plus one so that both ends have an entry. A longest
    // lifetime of 0.5 gives 31 entries and a rate of 60, if the cap allows; the cap lowers the
    // rate instead of cutting the ramp short.
    u32 n = MathFloorToUnsigned(maxLifetime * 60) + 1;
    n = n < GR_LIGHTNING_MAX_RAMP ? n : GR_LIGHTNING_MAX_RAMP;
    // A zero lifetime has one sample, taken at age 0.
    const float rate = n > 1 ? (float)(n - 1) / maxLifetime : 0;
    ArraySetCountExact(ptr->m_colorRamp, n);
    float tau = 0;
    for (u32 j = 0; j < n; ++j) {
        // The last key whose time is below tau.
        u32 prev = count;
        for (u32 k = 0; k < count && times[k] < tau; ++k)
            prev = k;
        u32 color;
        // prev still equals count when no key lies below tau, so the first colour holds up to its
        // key; the last colour likewise holds after the last key.
        if (prev == count) {
            color = colors[0];
        } else if (prev == count - 1) {
            color = colors[count - 1];
        } else {
            const float tp = times[prev];
            const float tn = times[prev + 1];
            // The search leaves tau above tp and at most at tn, so f ends up above 0 and at most
            // 1. Keys at 0 and 0.5 with tau = 0.125 give 0.25.
            float f = tn <= tp ? 0 : (tau - tp) / (tn - tp);
            if (tau >= tn)
                f = 1;
            const u32 a = colors[prev];
            const u32 b = colors[prev + 1];
            color = ByteLerp(a, b, 24, f) | ByteLerp(a, b, 16, f) | ByteLerp(a, b, 8, f) | ByteLerp(a, b, 0, f);
        }
        ptr->m_colorRamp[j] = color;
        if (rate > 0)
            tau += 1 / rate;
    }
    // The rate and the table belong together: RampColor could index past the end if one were
    // changed without the other.
    ptr->m_rampRate = rate;
}

// Advances the effect by dt: ages bolts, sets the bound, regenerates shapes and then emits, so a
// new bolt is not aged in the call that spawns it. Returns 1 while bolts are alive, else 0.
u32 GrLightningUpdate(HGrLightning lightning, float dt, u32 sourceMask, u32 targetMask) {
    CIGrLightning *ptr = IGrLightningFromHandle(lightning);
    // Limits how many bolts the emission loop can release after a long pause.
    if (dt > 1)
        dt = 1;
    const u32 sourceCount = ptr->m_sources.Count();
    const u32 targetCount = ptr->m_targets.Count();

    // Ageing: a dead bolt's slot takes the last bolt and is examined again.
    MathVec3 lo = {(float)HUGE_VAL, (float)HUGE_VAL, (float)HUGE_VAL};
    MathVec3 hi = {-(float)HUGE_VAL, -(float)HUGE_VAL, -(float)HUGE_VAL};
    for (u32 i = 0; i < ptr->m_bolts.Count();) {
        GrLightningBolt &bolt = ptr->m_bolts[i];
        bolt.age += dt;
        // A bolt whose age equals its lifetime still lives, which matches the last entry of the
        // colour ramp.
        if (bolt.age > bolt.lifetime) {
            // The buffer must go to the free list before the slot is overwritten, or its pointer
            // would be lost. The bolt moved in from the end has not been aged yet in this pass, so
            // examining the slot again ages it once.
            ArrayAdd(ptr->m_freePoints, bolt.points);
            bolt = ptr->m_bolts[ptr->m_bolts.Count() - 1];
            ArrayTruncate(ptr->m_bolts, ptr->m_bolts.Count() - 1);
            continue;
        }
        for (const MathVec3 *p : {&bolt.start, &bolt.end}) {
            lo = {MathMin(lo.x, p->x), MathMin(lo.y, p->y), MathMin(lo.z, p->z)};
            hi = {MathMax(hi.x, p->x), MathMax(hi.y, p->y), MathMax(hi.z, p->z)};
        }
        ++i;
    }
    // With no bolt left the box is still inverted, so the previous bound is kept.
    if (ptr->m_bolts.Count()) {
        if (!(lo.x != (float)HUGE_VAL))
            AssertFail("position.x != (float)HUGE_VAL", __FILE__, __LINE__);
        ptr->SetBoundFromBox(lo, hi);
    }

    // Regeneration of every bolt's shape.
    ptr->m_regenTimer -= dt;
    if (ptr->m_regenTimer <= 0 && ptr->m_params.frequency > 0) {
        ptr->m_phase = (float)Rand() * 2 / RAND_SCALE - 1;
        // Restarts a full interval without carrying over the overshoot, so one update regenerates
        // at most once.
        ptr->m_regenTimer = 1 / ptr->m_params.frequency;
        for (GrLightningBolt &bolt : ptr->m_bolts)
            ptr->NewShape(&bolt);
    }

    // Emission, from the highest enabled source down.
    const u32 sources = sourceMask & CountMask(sourceCount);
    const u32 targets = targetMask & CountMask(targetCount);
    // Counts down without the unsigned index wrapping, and the limit of 32 keeps the shift valid.
    for (u32 s = sourceCount < 32 ? sourceCount : 32; s-- > 0;) {
        // The timer of a disabled source stands still, so no backlog of bolts bursts out when it
        // is enabled again.
        if (!(sources & (1u << s)))
            continue;
        GrLightningSource &source = ptr->m_sources[s];
        source.timer += dt;
        // One update may owe several bolts. With period 0.25, a timer of 0.125 and dt 0.5 the
        // timer reaches 0.625, two bolts are spawned and 0.125 is left. The period is used up even
        // if Spawn finds no target.
        while (source.period < source.timer) {
            source.timer -= source.period;
            ptr->Spawn(s, targets);
        }
    }
    return ptr->m_bolts.Count() ? 1 : 0;
}
