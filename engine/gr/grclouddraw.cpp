// Particle clouds: colour and scale ramps, flipbook animation and the
// vertices written into the back end's buffers.

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/gr/grcloud.h"

namespace {

// Corners of the flat quads: 16 points on a circle of radius 0.5, clockwise
// in steps of 22.5 degrees from +x.
const MathVec2 s_flatCorners[16] = {
    {0.5f, 0.0f},           {0.46194f, -0.191342f},  {0.353553f, -0.353553f}, {0.191342f, -0.46194f},
    {0.0f, -0.5f},          {-0.191342f, -0.46194f}, {-0.353553f, -0.353553f}, {-0.46194f, -0.191342f},
    {-0.5f, 0.0f},          {-0.46194f, 0.191342f},  {-0.353553f, 0.353553f}, {-0.191342f, 0.46194f},
    {0.0f, 0.5f},           {0.191342f, 0.46194f},   {0.353554f, 0.353553f},  {0.46194f, 0.191342f},
};

// Corners run upper left, upper right, lower right, lower left, with v growing downwards.
// viewCorners in OutputVertices and the four texCoords entries per flipbook frame use the same
// order, so the three must change together.
const MathVec2 s_quadTex[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// The triangle circumscribes the texture's unit square.
const MathVec2 s_triangleTex[3] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};

constexpr u32 kRampSamplesPerSecond = 60;
// A lifetime of 4.25 s or more reaches this cap, and the 256 samples are then spread over the
// whole lifetime.
constexpr u32 kRampMaxSamples = 256;
// Material flags that ask for back-to-front drawing.
constexpr u32 kSortFlags = 0x20000 | 0x40000 | 0x80000;
// Material flag that halves the colour.
constexpr u32 kHalveColorFlag = 0x2000;

// Key interpolation at age tau: the previous and next key and the fraction
// between them (prev == next outside the keys).
void FindKeys(u32 keyCount, const float *times, float tau, u32 *prev, u32 *next, float *f) {
    // keyCount means that no key lies before tau. The comparison is strict, so tau equal to the
    // first key's time also yields key 0.
    u32 below = keyCount;
    for (u32 i = 0; i < keyCount; ++i) {
        // The last match wins, so times are expected in ascending order. With keys at 0, 1 and 3
        // and tau 2, below ends as 1 and the fraction is (2 - 1) / (3 - 1) = 0.5.
        if (times[i] < tau)
            below = i;
    }
    if (below == keyCount) {
        *prev = *next = 0;
        *f = 0;
        return;
    }
    // Past the last key its value is held, which also keeps times[below + 1] inside the array.
    if (below + 1 >= keyCount) {
        *prev = *next = keyCount - 1;
        *f = 0;
        return;
    }
    *prev = below;
    *next = below + 1;
    const float tPrev = times[below], tNext = times[below + 1];
    if (tNext <= tPrev)
        *f = 0;
    else if (tau >= tNext)
        *f = 1;
    else
        *f = (tau - tPrev) / (tNext - tPrev);
    // Key times from data may be infinite: keep the fraction a fraction.
    if (!(*f >= 0))
        *f = 0;
    else if (*f > 1)
        *f = 1;
}

// Sample count and rate of the ramps for the cloud's longest lifetime.
void RampShape(const CIGrCloud *cloud, u32 *count, float *rate) {
    // A lifetime of 2 s gives 121 samples at rate 60; 10 s gives 256 samples at 255 / 10 = 25.5
    // per second. The last sample falls on the longest lifetime. The lifetime must be above 0, as
    // the rate divides by it.
    const float maxLifetime = cloud->MaxLifetime();
    const float samples = maxLifetime * (float)kRampSamplesPerSecond;
    u32 n = samples >= (float)kRampMaxSamples ? kRampMaxSamples : MathFloorToUnsigned(samples) + 1;
    n = n < kRampMaxSamples ? n : kRampMaxSamples;
    *count = n;
    *rate = (float)(n - 1) / maxLifetime;
}

MathVec3 Transform(const GrMatrix &m, const MathVec3 &p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

// The translation is left out because it would shift each particle's depth by the same amount and
// not change their order.
float Depth(const MathVec3 &dir, const GrCloudParticle &particle) {
    return dir.x * particle.position.x + dir.y * particle.position.y + dir.z * particle.position.z;
}

// In-place quicksort by decreasing depth along dir.
void SortBackToFront(GrCloudParticle *particles, u32 count, const MathVec3 &dir) {
    if (count < 2)
        return;
    struct Range {
        i32 lo, hi;
    };
    Range stack[32];
    u32 top = 0;
    stack[top++] = {0, (i32)count - 1};
    while (top) {
        const Range r = stack[--top];
        i32 lo = r.lo, hi = r.hi;
        // The sort works in the cloud's own array, so the next draw may find it nearly in order; a
        // middle pivot splits such data evenly.
        const float pivot = Depth(dir, particles[lo + (hi - lo) / 2]);
        i32 i = lo, j = hi;
        while (i <= j) {
            // Both scans stop at a depth equal to the pivot, so they stay inside the range without
            // a bounds test and runs of equal depths still split in two.
            while (Depth(dir, particles[i]) > pivot)
                ++i;
            while (Depth(dir, particles[j]) < pivot)
                --j;
            if (i <= j) {
                const GrCloudParticle swap = particles[i];
                particles[i] = particles[j];
                particles[j] = swap;
                ++i;
                --j;
            }
        }
        // The larger part goes on the stack first so that the smaller is
        // handled next: the stack never holds more than log2(count) ranges.
        const Range left = {lo, j}, right = {i, hi};
        const bool leftLarger = (left.hi - left.lo) > (right.hi - right.lo);
        const Range first = leftLarger ? left : right, second = leftLarger ? right : left;
        if (first.lo < first.hi) {
            if (!(top < 32))
                AssertFail("top < 32", __FILE__, __LINE__);
            stack[top++] = first;
        }
        if (second.lo < second.hi) {
            if (!(top < 32))
                AssertFail("top < 32", __FILE__, __LINE__);
            stack[top++] = second;
        }
    }
}

} // namespace

// Triangles are drawn without indices. OutputVertices asserts that the caller's counts match this
// and GetVertexCount, so the number of particles must not change between asking for the counts and
// drawing.
u32 CIGrCloud::GetIndexCount() const {
    return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0;
}

u32 CIGrCloud::GetVertexCount() const {
    return ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 : 3) * m_particleArray.Count();
}

// Serves both ramps but is limited by the colour ramp alone, so a scale ramp needs as many samples
// as the colour ramp; the two setters see to that. The colour ramp must hold at least one colour,
// or last would wrap around. At rate 60 an age of 0.51 s gives 30.6 and so sample 31.
u32 CIGrCloud::RampIndex(float age) const {
    const u32 index = MathRoundToUnsigned(age * m_rampRate);
    const u32 last = m_colorRamp.Count() - 1;
    return index < last ? index : last;
}

void CIGrCloud::OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                               const GrMatrix *matrices, const GrMatrix *view, u32 *outTransformed,
                               u32 materialFlags) {
    if (!(vertexFvf == CloudVertex::Fvf))
        AssertFail("vertexFvf == CloudVertex::Fvf", __FILE__, __LINE__);
    const bool quads = (m_flags & GR_CLOUD_QUAD_GEOMETRY) != 0;
    const u32 count = m_particleArray.Count();
    if (!(vertexCount == (quads ? 4 * count : 3 * count)))
        AssertFail("vertexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 * m_particleArray.Count() : 3 * "
                   "m_particleArray.Count())",
                   __FILE__, __LINE__);
    if (!(indexCount == (quads ? 6 * count : 0)))
        AssertFail("indexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0)", __FILE__,
                   __LINE__);
    *outTransformed = 1;
    const GrMatrix &m = matrices[0];
    // The length of the first row stands for the scale of the whole matrix, which holds when it
    // scales evenly. Corner offsets do not pass through the matrix, so its scale reaches them
    // through s.
    float s = m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2];
    MathFastSqrt(&s);

    if (materialFlags & kSortFlags) {
        // The camera's forward axis in the cloud's space.
        const MathVec3 dir = {m.m[0][0] * view->m[2][0] + m.m[1][0] * view->m[2][1] + m.m[2][0] * view->m[2][2],
                              m.m[0][1] * view->m[2][0] + m.m[1][1] * view->m[2][1] + m.m[2][1] * view->m[2][2],
                              m.m[0][2] * view->m[2][0] + m.m[1][2] * view->m[2][1] + m.m[2][2] * view->m[2][2]};
        // dir is the view's third row taken back through m, so depths can be compared on
        // untransformed positions.
        SortBackToFront(m_particleArray.m_data, count, dir);
    }

    CloudVertex *out = (CloudVertex *)vertexDest;
    if (quads) {
        MathVec3 offsets[4];
        const float h = s / 2;
        const MathVec3 viewCorners[4] = {{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}};
        if (!(m_flags & GR_CLOUD_FLAT)) {
            // Facing corners are the same for the whole cloud, so they are turned once; the
            // particle's own scale is applied when its vertices are written.
            for (u32 k = 0; k < 4; ++k)
                GrMatrixInverseTransformVector(&offsets[k], *view, viewCorners[k]);
        }
        for (u32 i = 0; i < count; ++i) {
            const GrCloudParticle &particle = m_particleArray.m_data[i];
            if (m_flags & GR_CLOUD_FLAT) {
                for (u32 k = 0; k < 4; ++k) {
                    // Steps of 4 entries are quarter turns and the mask wraps them: angle 14 takes
                    // entries 14, 2, 6 and 10. The corners lie on a circle of radius 0.5, so the
                    // square's side is about 0.71 s, against s for a facing quad.
                    const MathVec2 &c = s_flatCorners[(particle.angle + 4 * k) & 15];
                    offsets[k] = {s * c.x, s * c.y, 0};
                }
            }
            const u32 ramp = RampIndex(particle.age);
            u32 color = m_colorRamp[ramp];
            // Halves the four bytes in one shift; the mask drops the bit each byte receives from
            // its neighbour. 0xFF804020 becomes 0x7F402010.
            if (materialFlags & kHalveColorFlag)
                color = (color >> 1) & 0x7F7F7F7F;
            const float scale = m_scaleRamp.Count() ? m_scaleRamp[ramp] : m_defaultScale;
            const MathVec2 *tex = s_quadTex;
            if (m_flipbook) {
                // The remainder makes the animation repeat; GrCloudSetFlipbook refuses a count of
                // 0, so it is defined.
                const u32 frame = (MathRoundToUnsigned(m_flipbook->fps * particle.age) + m_flipbook->start) %
                                  m_flipbook->count;
                tex = &m_flipbook->texCoords.m_data[4 * frame];
            }
            const MathVec3 centre = Transform(m, particle.position);
            for (u32 k = 0; k < 4; ++k) {
                CloudVertex &v = out[4 * i + k];
                v.position = {centre.x + scale * offsets[k].x, centre.y + scale * offsets[k].y,
                              centre.z + scale * offsets[k].z};
                v.color = color;
                v.tex = tex[k];
            }
            u16 *idx = indexDest + 6 * i;
            const u16 base = (u16)(4 * i);
            // The triangles 0-1-3 and 3-1-2 share the diagonal from upper right to lower left and
            // have the same winding.
            idx[0] = base;
            idx[1] = (u16)(base + 1);
            idx[2] = (u16)(base + 3);
            idx[3] = (u16)(base + 3);
            idx[4] = (u16)(base + 1);
            idx[5] = (u16)(base + 2);
        }
        return;
    }

    MathVec3 corners[3];
    auto turnCorners = [&](float sPrime) {
        // With these corners u is 0.5 + x / sPrime and v is 0.5 - y / sPrime, so the texture's
        // unit square covers a square of side sPrime around the particle. A triangle thus shows
        // the picture at the size of a facing quad.
        const MathVec3 viewCorners[3] = {{0, 1.5f * sPrime, 0}, {sPrime, -0.5f * sPrime, 0},
                                         {-sPrime, -0.5f * sPrime, 0}};
        for (u32 k = 0; k < 3; ++k)
            GrMatrixInverseTransformVector(&corners[k], *view, viewCorners[k]);
    };
    const bool perParticle = m_scaleRamp.Count() != 0;
    // Without a scale ramp the particles share one size, and the corners need turning only once.
    if (!perParticle)
        turnCorners(s * m_defaultScale);
    for (u32 i = 0; i < count; ++i) {
        const GrCloudParticle &particle = m_particleArray.m_data[i];
        const u32 ramp = RampIndex(particle.age);
        u32 color = m_colorRamp[ramp];
        if (materialFlags & kHalveColorFlag)
            color = (color >> 1) & 0x7F7F7F7F;
        if (perParticle)
            turnCorners(s * m_scaleRamp[ramp]);
        const MathVec3 centre = Transform(m, particle.position);
        for (u32 k = 0; k < 3; ++k) {
            CloudVertex &v = out[3 * i + k];
            v.position = {centre.x + corners[k].x, centre.y + corners[k].y, centre.z + corners[k].z};
            v.color = color;
            v.tex = s_triangleTex[k];
        }
    }
}

void GrCloudSetColorRamp(HGrCloud cloud, u32 rampKeyCount, const float *rampTime, const u32 *rampColor) {
    if (!rampKeyCount)
        AssertFail("rampKeyCount", __FILE__, __LINE__);
    if (!rampTime)
        AssertFail("rampTime", __FILE__, __LINE__);
    if (!rampColor)
        AssertFail("rampColor", __FILE__, __LINE__);
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    // One key and no scale ramp need a single sample, and rate 0 sends each age to it. If a scale
    // ramp exists, the long way below fills a full set of samples with the one colour.
    if (rampKeyCount == 1 && !ptr->m_scaleRamp.Count()) {
        ptr->m_colorRamp.m_count = 0;
        ArrayAdd(ptr->m_colorRamp, rampColor[0]);
        ptr->m_rampRate = 0;
        return;
    }
    u32 n;
    float rate;
    RampShape(ptr, &n, &rate);
    ptr->m_colorRamp.m_count = 0;
    ptr->m_colorRamp.SetCapacity(n);
    ptr->m_rampRate = rate;
    float tau = 0;
    // With one sample the rate is 0 and the step infinite, but the loop ends before that tau is
    // used.
    for (u32 j = 0; j < n; ++j, tau += 1 / rate) {
        u32 prev, next;
        float f;
        FindKeys(rampKeyCount, rampTime, tau, &prev, &next, &f);
        u32 color = 0;
        // Channels are blended apart, and the limit of 255 keeps a byte from spilling into the
        // next channel. 0 and 255 at f = 0.25 give 63.75, stored as 64.
        for (u32 shift = 0; shift < 32; shift += 8) {
            const float a = (float)((rampColor[prev] >> shift) & 0xFF);
            const float b = (float)((rampColor[next] >> shift) & 0xFF);
            u32 byte = MathRoundToUnsigned((1 - f) * a + f * b);
            color |= (byte > 255 ? 255 : byte) << shift;
        }
        ArrayAdd(ptr->m_colorRamp, color);
    }
}

void GrCloudSetScaleRamp(HGrCloud cloud, u32 rampKeyCount, const float *rampTime, const float *rampScale) {
    if (!rampKeyCount)
        AssertFail("rampKeyCount", __FILE__, __LINE__);
    if (!rampTime)
        AssertFail("rampTime", __FILE__, __LINE__);
    if (!rampScale)
        AssertFail("rampScale", __FILE__, __LINE__);
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    // A constant scale drops the ramp, so drawing falls back to m_defaultScale. The colour ramp
    // and m_rampRate stay as they are and still fit each other.
    if (rampKeyCount == 1) {
        ArrayClear(ptr->m_scaleRamp);
        ptr->m_defaultScale = rampScale[0];
        return;
    }
    u32 n;
    float rate;
    RampShape(ptr, &n, &rate);
    ptr->m_scaleRamp.m_count = 0;
    ptr->m_scaleRamp.SetCapacity(n);
    ptr->m_rampRate = rate;
    float tau = 0;
    for (u32 j = 0; j < n; ++j, tau += 1 / rate) {
        u32 prev, next;
        float f;
        FindKeys(rampKeyCount, rampTime, tau, &prev, &next, &f);
        ArrayAdd(ptr->m_scaleRamp, (1 - f) * rampScale[prev] + f * rampScale[next]);
    }
    // A colour ramp of another length, such as a single colour, becomes n copies of its first
    // colour, so that RampIndex can serve both ramps.
    if (ptr->m_colorRamp.Count() != n) {
        const u32 first = ptr->m_colorRamp[0];
        ptr->m_colorRamp.m_count = 0;
        ptr->m_colorRamp.SetCapacity(n);
        for (u32 j = 0; j < n; ++j)
            ArrayAdd(ptr->m_colorRamp, first);
    }
    float largest = 0;
    for (u32 i = 0; i < rampKeyCount; ++i)
        largest = rampScale[i] > largest ? rampScale[i] : largest;
    // Drawing does not read m_defaultScale while the ramp has samples; here it becomes the largest
    // key, or 0 if no key is above 0.
    ptr->m_defaultScale = largest;
}

void GrCloudSetFlipbook(HGrCloud cloud, u32 cellsX, u32 cellsY, u32 start, u32 count, float fps) {
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    // The grid comes from model files: an empty one would divide by zero when
    // drawn, and the frame of the oldest particle must stay countable.
    const float lastFrame = fps * ptr->MaxLifetime();
    // The negated comparisons refuse a NaN as well. A refusal leaves an earlier flipbook in place.
    if (!cellsX || !cellsY || !count || !(fps >= 0) || !(lastFrame <= (float)0x3FFFFF)) {
        LogMsg(2, "GrCloud: flipbook of %u x %u cells, %u frames at %g per second refused", cellsX, cellsY, count,
               (double)fps);
        return;
    }
    if (!ptr->m_flipbook)
        ptr->m_flipbook = new GrCloudFlipbook{};
    GrCloudFlipbook *book = ptr->m_flipbook;
    // Only the quad path reads the flipbook. Setting the flag changes the results of
    // GetVertexCount and GetIndexCount, so it must not happen between those calls and the draw.
    ptr->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
    book->cellsX = cellsX;
    book->cellsY = cellsY;
    book->start = start;
    book->count = count;
    book->fps = fps;
    book->texCoords.m_count = 0;
    for (u32 i = 0; i < count; ++i) {
        // Cells are numbered along the rows: in a 4 x 2 grid cell 5 is column 1, row 1, with u
        // from 0.25 to 0.5 and v from 0.5 to 1.
        const u32 cell = start + i;
        const float uMin = (float)(cell % cellsX) / (float)cellsX;
        const float vMin = (float)(cell / cellsX) / (float)cellsY;
        const float uMax = uMin + 1 / (float)cellsX;
        const float vMax = vMin + 1 / (float)cellsY;
        ArrayAdd(book->texCoords, MathVec2{uMin, vMin});
        ArrayAdd(book->texCoords, MathVec2{uMax, vMin});
        ArrayAdd(book->texCoords, MathVec2{uMax, vMax});
        ArrayAdd(book->texCoords, MathVec2{uMin, vMax});
    }
}
