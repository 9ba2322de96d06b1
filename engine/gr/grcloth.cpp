// Cloth simulation, levels of detail and output.
#include "engine/gr/grcloth.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfvf.h"

namespace {

// Simulates cloth as particles held together by distance constraints, pushed out of colliders and
// pinned to the model's transforms at their locked vertices. GrClothCreate builds level 0; a low
// level, constraints, colliders and soft locks are added next, and level 1 must exist before its
// constraints are set. GrClothUpdate then runs Step, which advances by fixed time steps in world
// space, and OutputVertices blends the last two states for drawing. The two levels keep separate
// particles, and GrClothSetLod carries the state across. This switch and the output scratch are
// shared by the cloths; at zero, stepping stops and counts read zero.
u32 s_clothEnabled = 1;

// Output scratch shared by every cloth: animated positions, output positions
// and output normals. Grown to the largest cloth seen, never shrunk.
CArray<MathVec3> s_animated;
// Each output call overwrites this scratch from the start, so two calls must not overlap in time
// and nothing here outlives a call.
CArray<MathVec3> s_outPositions;
CArray<MathVec3> s_outNormals;

inline MathVec3 ClothAdd(const MathVec3 &a, const MathVec3 &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline MathVec3 ClothSub(const MathVec3 &a, const MathVec3 &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline MathVec3 ClothScale(const MathVec3 &a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float ClothDot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline MathVec3 ClothLerp(const MathVec3 &a, const MathVec3 &b, float t) {
    return ClothAdd(a, ClothScale(ClothSub(b, a), t));
}
// Matrices hold three rows of four, with the translation in the last column; points are multiplied
// as columns.
inline MathVec3 Translation(const GrMatrix &m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}
inline MathVec3 TransformPoint(const GrMatrix &m, const MathVec3 &p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}
// Leaves out the translation, as directions and normals need. Scale in the matrix still changes
// the length.
inline MathVec3 TransformVector(const GrMatrix &m, const MathVec3 &v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
            m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
inline float FastRecip(float x) {
    MathFastRecip(&x);
    return x;
}

// Exchanges two arrays' storage.
template <class T>
void SwapStorage(CArrayExact<T> &a, CArrayExact<T> &b) {
    // Pointer, capacity and count move, not the elements, so the swap costs the same for large
    // arrays. A raw pointer taken earlier afterwards belongs to the other array.
    T *data = a.m_data;
    const u32 alloc = a.m_alloc, count = a.m_count;
    a.m_data = b.m_data;
    a.m_alloc = b.m_alloc;
    a.m_count = b.m_count;
    b.m_data = data;
    b.m_alloc = alloc;
    b.m_count = count;
}

// An array may stay longer than the current cloth needs, so callers loop to their own vertex count
// rather than to Count().
template <class T>
void Grow(CArray<T> &arr, u32 count) {
    if (arr.Count() < count)
        ArraySetCount(arr, count);
}

// 1/sqrt(x) by one Newton step from a bit-level first guess; the normals
// only need to be near unit length.
float ApproxRecipSqrt(float x) {
    u32 bits;
    memcpy(&bits, &x, 4);
    // Subtracting the bits and halving negates and halves the exponent. For x = 4 (0x40800000)
    // this gives 0x3F000000, which is 0.5. For x = 0 it gives a large but finite number, so a zero
    // normal scaled by the result stays zero instead of turning into NaN.
    bits = (0xBE800000u - bits) >> 1;
    float y;
    memcpy(&y, &bits, 4);
    // The two factors differ by 1, so an exact guess passes through unchanged. For x = 2 the guess
    // 0.75 becomes about 0.706, against a true 0.7071.
    return y * (1.47f - 0.47f * x * y * y);
}

// Orders by first index, then by second. Entries with the same pair may change places, as the sort
// is not stable.
void SortConstraints(GrClothConstraint *c, u32 count) {
    auto less = [](const GrClothConstraint &a, const GrClothConstraint &b) {
        return a.index[0] < b.index[0] || (a.index[0] == b.index[0] && a.index[1] < b.index[1]);
    };
    // Quicksort with an explicit stack of ranges; the smaller side is pushed
    // last so the larger one waits, which keeps the stack within 32 ranges.
    struct Range {
        i32 lo, hi;
    };
    Range stack[32];
    u32 top = 0;
    stack[top++] = {0, (i32)count - 1};
    while (top) {
        const Range r = stack[--top];
        if (r.lo >= r.hi)
            continue;
        // A copy, because the swaps below can move the element that the pivot came from.
        const GrClothConstraint pivot = c[r.lo + (r.hi - r.lo) / 2];
        i32 i = r.lo, j = r.hi;
        // Both scans stop at elements equal to the pivot, which keeps them inside the range
        // without a bounds test. For first indices 3, 1, 2 the pivot is 1; one swap gives 1, 3, 2
        // and leaves the ranges 0..0 and 1..2.
        while (i <= j) {
            while (less(c[i], pivot))
                ++i;
            while (less(pivot, c[j]))
                --j;
            if (i <= j) {
                const GrClothConstraint t = c[i];
                c[i] = c[j];
                c[j] = t;
                ++i;
                --j;
            }
        }
        const Range left = {r.lo, j}, right = {i, r.hi};
        const bool leftLarger = left.hi - left.lo > right.hi - right.lo;
        ASSERT(top + 2 <= 32);
        stack[top++] = leftLarger ? left : right;
        stack[top++] = leftLarger ? right : left;
    }
}

// Covers both levels, also the one not in use, because m_scale is a single value for the whole
// cloth and a later level switch relies on it.
void ScaleRestLengths(CIGrCloth *cloth, float factor) {
    for (CClothPositionSet &set : cloth->m_cps)
        for (GrClothConstraint &c : set.constraints)
            c.restLength *= factor;
}

// Level building: the level's particles at the given positions, its indices
// (triangles naming a vertex beyond the level are dropped) and, with two
// sides, the reversed copy.
void BuildLevel(CIGrCloth *cloth, u32 level, u32 vertexCount, const float *positions, u32 stride,
                u32 indexCount, const u16 *indices) {
    // Needs m_doubleSided, m_numLockedVerts and m_restPositions to be set already. The stride is
    // in bytes, so level 0 can read the caller's interleaved vertices and level 1 the packed
    // particles of level 0.
    CClothPositionSet &set = cloth->m_cps[level];
    cloth->m_lodVertexCount[level] = vertexCount;
    ArraySetCountExact(set.positions, vertexCount);
    ArraySetCountExact(set.previous, vertexCount);
    if (vertexCount) {
        memset((void *)set.positions.m_data, 0, vertexCount * sizeof(MathVec3));
        memset((void *)set.previous.m_data, 0, vertexCount * sizeof(MathVec3));
    }
    set.positionCount = vertexCount;

    CArray<u16> &ib = cloth->m_ib[level];
    ArrayClear(ib);
    u32 dropped = 0;
    // The bound i + 3 leaves an incomplete last triangle out. The vertex test matters later too:
    // ComputeNormals uses these indices without checking them.
    for (u32 i = 0; i + 3 <= indexCount; i += 3) {
        if (indices[i] >= vertexCount || indices[i + 1] >= vertexCount || indices[i + 2] >= vertexCount) {
            ++dropped;
            continue;
        }
        ArrayAddRange(ib, indices + i, 3);
    }
    if (dropped || indexCount % 3)
        LogMsg(2, "Cloth level %u: %u triangles name vertices beyond its %u; dropped.", level, dropped,
               vertexCount);
    if (cloth->m_doubleSided) {
        // The count is taken before the loop because the array grows inside it. The back side uses
        // a second run of vertices after the front ones: with 100 vertices, triangle 0, 1, 2 gains
        // the copy 102, 101, 100. Twice the vertex count therefore has to fit 16-bit indices.
        const u32 count = ib.Count();
        for (u32 i = 0; i < count; i += 3) {
            ArrayAdd(ib, (u16)(ib[i + 2] + vertexCount));
            ArrayAdd(ib, (u16)(ib[i + 1] + vertexCount));
            ArrayAdd(ib, (u16)(ib[i] + vertexCount));
        }
    }

    for (u32 i = 0; i < vertexCount; ++i)
        memcpy(&set.positions[i], (const u8 *)positions + (size_t)i * stride, sizeof(MathVec3));
    // Locked vertices rest where the model's data puts them.
    ArraySetCount(set.lockedRest, cloth->m_numLockedVerts);
    for (u32 j = 0; j < cloth->m_numLockedVerts; ++j)
        set.lockedRest[j] = cloth->m_restPositions[j];
    ArraySetCount(set.lockedWorld, cloth->m_numLockedVerts);
    // Equal current and previous positions mean no velocity, so the cloth starts at rest.
    ArrayCopy(set.previous.m_data, set.positions.m_data, vertexCount);
}

void ComputeNormals(CIGrCloth *cloth) {
    if (!(cloth->m_normals.Count() == cloth->m_normalsPrev.Count()))
        AssertFail("a.Count() == b.Count()", __FILE__, __LINE__);
    // The normals of the last step become the previous ones, which OutputVertices blends from. The
    // new ones are then summed into the other array, which has to be cleared first.
    SwapStorage(cloth->m_normals, cloth->m_normalsPrev);
    MathVec3 *n = cloth->m_normals.m_data;
    const u32 count = cloth->m_normals.Count();
    if (count)
        memset((void *)n, 0, count * sizeof(MathVec3));
    const CArray<u16> &ib = cloth->m_ib[cloth->m_lodLevel];
    // The second half of a double-sided list is the reversed copy and names vertices beyond the
    // particles, so just the front half is used.
    const u32 indexCount = cloth->m_doubleSided ? ib.Count() / 2 : ib.Count();
    const MathVec3 *p = cloth->m_cps[cloth->m_lodLevel].positions.m_data;
    for (u32 i = 0; i + 3 <= indexCount; i += 3) {
        const u32 i0 = ib[i], i1 = ib[i + 1], i2 = ib[i + 2];
        MathVec3 face;
        // The cross product is left at its length of twice the triangle's area, so larger
        // triangles weigh more in the normals of their vertices.
        GrVectorCross(&face, ClothSub(p[i1], p[i0]), ClothSub(p[i2], p[i0]));
        n[i0] = ClothAdd(n[i0], face);
        n[i1] = ClothAdd(n[i1], face);
        n[i2] = ClothAdd(n[i2], face);
    }
    if (cloth->m_flags & GR_CLOTH_NORMALIZE_NORMALS)
        for (u32 i = 0; i < count; ++i)
            n[i] = ClothScale(n[i], ApproxRecipSqrt(ClothDot(n[i], n[i])));
}

// Moves both ends of each constraint by the same amount towards its rest length. Results are
// written in place, so later constraints see earlier corrections and the sorted order affects the
// outcome. Locked vertices move here as well; Step puts them back at the end of each pass.
void SolveConstraints(CClothPositionSet &set) {
    MathVec3 *p = set.positions.m_data;
    for (const GrClothConstraint &c : set.constraints) {
        MathVec3 &p0 = p[c.index[0]];
        MathVec3 &p1 = p[c.index[1]];
        const MathVec3 d = ClothSub(p1, p0);
        const float r = c.restLength;
        // Avoids a square root: t / 2r is one Newton step for the length of d, starting from the
        // guess r, and 2r / t is its reciprocal. With r = 1 and a length of 2, t = 5, a = 2.5, b =
        // 0.4 and k = 0.3, so each end moves 0.6 and the length becomes 0.8; further passes close
        // in on 1. The cap of 1 on b weakens the correction of links shorter than about one unit.
        const float t = r * r + ClothDot(d, d);
        const float a = t * FastRecip(2 * r);
        const float b = MathMin(2 * r * FastRecip(t), 1.0f);
        const float k = 0.5f * b * (a - r);
        p0 = ClothAdd(p0, ClothScale(d, k));
        p1 = ClothSub(p1, ClothScale(d, k));
    }
}

// Works in world space on particles first to count - 1; Step passes the locked count as first, so
// pinned vertices are left alone. Under uneven scaling the radius follows the largest scale.
void ApplyCollider(const GrClothCollider &c, const GrMatrix &w, MathVec3 *p, u32 first, u32 count) {
    const MathVec3 centre = TransformPoint(w, c.centre);
    const float radius = c.radius * GrMatrixGetMaxScale(w);
    const float radiusSq = radius * radius;
    MathVec3 n = {0, 0, 0};
    // Normalized after the transform, because the matrix may scale the axis and the dot products
    // below measure distances along it.
    if (c.type != GR_CLOTH_COLLIDER_SPHERE)
        MathVec3Normalize(&n, TransformVector(w, c.axis));
    switch (c.type) {
    case GR_CLOTH_COLLIDER_CYLINDER:
        for (u32 i = first; i < count; ++i) {
            const MathVec3 e = ClothSub(p[i], centre);
            // The cylinder starts at the centre and runs without end along n; particles behind the
            // start are untouched. q is the part of the offset across the axis, and stretching it
            // pushes the particle outwards while its place along the axis stays.
            const float t = ClothDot(e, n);
            if (t < 0)
                continue;
            const MathVec3 q = ClothSub(e, ClothScale(n, t));
            const float qq = ClothDot(q, q);
            if (qq < radiusSq)
                p[i] = ClothAdd(ClothAdd(centre, ClothScale(n, t)), ClothScale(q, radius / ((qq + radiusSq) / (2 * radius) + 1e-8f)));
        }
        break;
    case GR_CLOTH_COLLIDER_PLANE: {
        // Keeps particles on the side that n points to and ignores the radius. With h = 5, a
        // particle at 3 moves by 2 along n.
        const float h = ClothDot(n, centre);
        for (u32 i = first; i < count; ++i) {
            const float dist = ClothDot(n, p[i]);
            if (dist < h)
                p[i] = ClothAdd(p[i], ClothScale(n, h - dist));
        }
        break;
    }
    case GR_CLOTH_COLLIDER_SPHERE:
        for (u32 i = first; i < count; ++i) {
            // The distance uses the same approximation as the solver, exact near the surface. With
            // radius 2 and distance 1 the estimate is 5 / 4 = 1.25, so the particle lands at 1.6
            // rather than 2, and later passes bring it closer. A particle exactly at the centre
            // has no direction and stays.
            const MathVec3 e = ClothSub(p[i], centre);
            const float ee = ClothDot(e, e);
            if (ee < radiusSq)
                p[i] = ClothAdd(centre, ClothScale(e, radius / ((radiusSq + ee) / (2 * radius) + 1e-8f)));
        }
        break;
    default:
        AssertFail("No valid case for switch variable 'curr->type'", __FILE__, __LINE__);
    }
}

void Step(CIGrCloth *cloth, float dt, u32 iterations, CIGrModel *model, u32 submodel, MathVec3 force,
          float mass) {
    if (!s_clothEnabled)
        return;
    // A pending reset goes on even with no time passed, so the cloth can be placed at once.
    if (dt < 1e-8f && !cloth->m_resetPending)
        return;
    // m_timeAccum is the time left until the next step. From 0, a dt of a quarter step runs a step
    // and leaves three quarters, which OutputVertices reads as t = 0.25.
    cloth->m_timeAccum -= dt;
    if (cloth->m_timeAccum > 0)
        return;
    cloth->m_timeAccum += GR_CLOTH_STEP;
    // Drops the backlog of a long frame: a call runs at most one step, and after three steps'
    // worth of time the rest is forgotten.
    if (cloth->m_timeAccum < 0)
        cloth->m_timeAccum = 0;

    // The mass divides just the drag from the frame's motion further down. The given force is not
    // divided, so it acts as an acceleration.
    if (mass == 0)
        mass = 1e-8f;
    cloth->m_tag = IGrModelTag(model);
    u32 transformCount = 0;
    const GrMatrix *t = nullptr;
    IGrModelGetCombinedTransforms(model, submodel, &transformCount, &t);
    if (!cloth->m_vertGroups.Count())
        AssertFail("m_vertGroups.Count()", __FILE__, __LINE__);
    // The group of the first vertex supplies the reference frame. Without it there is nothing to
    // place the cloth by, so the step is left out.
    if (cloth->m_vertGroups[0] >= transformCount) {
        LogMsgOnce(2, __FILE__, __LINE__, "Cloth of model 0x%x: reference group %u beyond the %u transforms.",
                   cloth->m_tag, cloth->m_vertGroups[0], transformCount);
        return;
    }
    const GrMatrix &m = t[cloth->m_vertGroups[0]];
    CClothPositionSet &set = cloth->m_cps[cloth->m_lodLevel];
    const u32 count = set.positionCount;
    bool placed = false;

    // The first step takes the particles from the model's space to world space, where they stay
    // from then on. Rest lengths grow by the same scale; otherwise the solver would pull a scaled
    // cloth back to its unscaled size.
    if (cloth->m_resetPending) {
        cloth->m_xform = m;
        cloth->m_xformPrev = m;
        cloth->m_scale = GrMatrixGetMaxScale(m);
        if (cloth->m_scale != 1.0f)
            ScaleRestLengths(cloth, cloth->m_scale);
        for (u32 i = 0; i < count; ++i) {
            set.previous[i] = TransformPoint(m, set.previous[i]);
            set.positions[i] = set.previous[i];
        }
        cloth->m_resetPending = 0;
        placed = true;
    }
    // Measured against the frame of the last step. After a reset m_xform already equals m, so the
    // jump is zero and the cloth is not moved twice.
    const MathVec3 jump = ClothSub(Translation(m), Translation(cloth->m_xform));
    if (ClothDot(jump, jump) > GR_CLOTH_TELEPORT_DIST_SQ) {
        // A far jump shifts the particles along with the frame and clears their velocity, instead
        // of leaving the constraints to drag them across the distance. The frame's rotation is not
        // applied.
        for (u32 i = 0; i < count; ++i) {
            set.previous[i] = ClothAdd(set.previous[i], jump);
            set.positions[i] = set.previous[i];
        }
        placed = true;
    }
    // After a placement both frames are the new one, so OutputVertices does not blend across the
    // jump.
    cloth->m_xformPrev = placed ? m : cloth->m_xform;
    cloth->m_xform = m;

    const float s = GrMatrixGetMaxScale(m);
    const float ds = s - cloth->m_scale;
    if (ds > 1e-8f || ds < -1e-8f) {
        // The ratio keeps each rest length at its original value times m_scale: going from scale 1
        // to 2 multiplies by 2, and from 2 to 3 by 1.5.
        ScaleRestLengths(cloth, s / cloth->m_scale);
        cloth->m_scale = s;
    }

    // The reference frame's own motion drags the cloth the other way.
    const MathVec3 v = ClothSub(Translation(cloth->m_xform), Translation(cloth->m_xformPrev));
    float speed = ClothDot(v, v);
    MathFastSqrt(&speed);
    if (speed > 1e-8f && !placed)
        force = ClothAdd(force, {-30.0f * v.x / mass, -30.0f * v.y / mass, -30.0f * v.z / mass});

    if (!(cloth->m_vertGroups.Count() >= cloth->m_numLockedVerts))
        AssertFail("m_vertGroups.Count() >= m_numLockedVerts", __FILE__, __LINE__);
    // Verlet integration holds velocity as the difference of two positions, so a force enters
    // multiplied by the step squared. Previous 1.0 and current 1.2 give 1.4 plus the impulse. The
    // result overwrites the previous position, and the swap then makes it the current one without
    // a third array.
    const MathVec3 impulse = ClothScale(force, GR_CLOTH_STEP_SQ);
    for (u32 i = 0; i < count; ++i)
        set.previous[i] = ClothAdd(ClothSub(ClothScale(set.positions[i], 2.0f), set.previous[i]), impulse);
    SwapStorage(set.positions, set.previous);

    // Locked vertices whose group lies beyond the transforms keep their
    // last target.
    const u32 locked = cloth->m_numLockedVerts;
    // Targets are worked out once, ahead of the passes, since the transforms do not change during
    // a step.
    for (u32 j = 0; j < locked; ++j) {
        const u32 group = cloth->m_vertGroups[j];
        if (group < transformCount)
            set.lockedWorld[j] = TransformPoint(t[group], set.lockedRest[j]);
        else
            LogMsgOnce(2, __FILE__, __LINE__, "Cloth of model 0x%x: group %u beyond the %u transforms.",
                       cloth->m_tag, group, transformCount);
    }

    const u32 worldCount = model->m_combiner.m_worldToCombined.Count();
    // The order inside a pass matters: colliders correct what the constraints did, and the locked
    // vertices are restored last, so they end exactly on their targets. With zero iterations none
    // of this happens, locks included.
    for (u32 pass = 0; pass < iterations; ++pass) {
        SolveConstraints(set);
        for (const GrClothCollider &c : cloth->m_colliders) {
            // The index is checked here rather than in GrClothAddCollider, which has no model to
            // compare with.
            if (c.transformIndex >= worldCount) {
                LogMsgOnce(2, __FILE__, __LINE__, "Cloth of model 0x%x: collider transform %u beyond the %u.",
                           cloth->m_tag, c.transformIndex, worldCount);
                continue;
            }
            ApplyCollider(c, *IGrModelGetWorldMatrix(model, c.transformIndex), set.positions.m_data, locked,
                          count);
        }
        if (locked)
            ArrayCopy(set.positions.m_data, set.lockedWorld.m_data, locked);
    }
    // Without this, the correction made while settling after a placement would count as velocity
    // in the next step.
    if (placed)
        ArrayCopy(set.previous.m_data, set.positions.m_data, count);

    // Starting from opposite infinities lets the first particle set both corners.
    const float inf = __builtin_huge_valf();
    MathVec3 lo = {inf, inf, inf}, hi = {-inf, -inf, -inf};
    for (u32 i = 0; i < count; ++i) {
        const MathVec3 &p = set.positions[i];
        lo = {MathMin(lo.x, p.x), MathMin(lo.y, p.y), MathMin(lo.z, p.z)};
        hi = {MathMax(hi.x, p.x), MathMax(hi.y, p.y), MathMax(hi.z, p.z)};
    }
    MathVec3 a, b;
    GrMatrixInverseTransformPoint(&a, cloth->m_xform, lo);
    GrMatrixInverseTransformPoint(&b, cloth->m_xform, hi);
    cloth->SetBoundFromBox(a, b);

    // Comes after the solver so that the normals fit the final positions of this step.
    ComputeNormals(cloth);
}

} // namespace

// ---------------------------------------------------------------------------
// The object

CIGrCloth::~CIGrCloth() = default;

u32 CIGrCloth::GetIndexCount() const {
    return s_clothEnabled ? m_ib[m_lodLevel].Count() : 0;
}

u32 CIGrCloth::GetVertexCount() const {
    if (!s_clothEnabled)
        return 0;
    // The back side has its own vertices, matching the index offset that BuildLevel applied.
    return m_doubleSided ? 2 * m_lodVertexCount[m_lodLevel] : m_lodVertexCount[m_lodLevel];
}

// Writes the vertices of the active level, blended between the last two steps, and then its
// indices. The destinations must have room for GetVertexCount() vertices and indexCount indices.
// Positions and normals come out already transformed, which outTransformed reports.
void CIGrCloth::OutputVertices(u32, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                               const GrMatrix *matrices, const GrMatrix *, u32 *outTransformed, u32) {
    if (!(vertexFvf == m_fvf))
        AssertFail("vertexFvf == m_fvf", __FILE__, __LINE__);
    if (!(indexCount == m_ib[m_lodLevel].Count()))
        AssertFail("indexCount == m_ib[m_lodLevel].Count()", __FILE__, __LINE__);
    *outTransformed = 1;
    const u32 verts = m_lodVertexCount[m_lodLevel];
    if (!(verts <= m_restPositions.Count()))
        AssertFail("verts <= m_restPositions.Count()", __FILE__, __LINE__);
    if (!(verts == m_normals.Count() && verts == m_normalsPrev.Count()))
        AssertFail("verts == m_normals.Count() && verts == m_normalsPrev.Count()", __FILE__, __LINE__);

    // Zero time left gives t = 1, the newest state; a full step left gives t = 0, the previous
    // one.
    const float t = 1.0f - m_timeAccum / GR_CLOTH_STEP;
    // The particles were simulated in world space, so they are taken back through the reference
    // frame blended for the same moment and then through matrices[0]. Using the latest frame alone
    // would make the cloth slide against the model between steps.
    GrMatrix interp;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            interp.m[r][c] = m_xformPrev.m[r][c] + t * (m_xform.m[r][c] - m_xformPrev.m[r][c]);
    interp.flags = m_xformPrev.flags | m_xform.flags;
    GrMatrixInvert(&interp);
    GrMatrix o;
    GrMatrixMultiply(&o, matrices[0], interp);

    Grow(s_animated, verts);
    Grow(s_outPositions, verts);
    Grow(s_outNormals, verts);
    if (!(m_vertGroups.Count() >= m_numLockedVerts))
        AssertFail("m_vertGroups.Count() >= m_numLockedVerts", __FILE__, __LINE__);
    MathVec3 *anim = s_animated.m_data;
    MathVec3 *pos = s_outPositions.m_data;
    MathVec3 *nrm = s_outNormals.m_data;
    const u32 locked = m_numLockedVerts < verts ? m_numLockedVerts : verts;
    // Locked vertices bypass the simulation and come straight from the current matrices, so they
    // stay attached to the model in frames without a step.
    for (u32 j = 0; j < locked; ++j) {
        anim[j] = TransformPoint(matrices[m_vertGroups[j]], m_restPositions[j]);
        pos[j] = anim[j];
    }
    const CClothPositionSet &set = m_cps[m_lodLevel];
    const bool soft = (m_flags & GR_CLOTH_SOFT_LOCK) != 0;
    if (soft) {
        if (!(m_vertGroups.Count() >= verts))
            AssertFail("m_vertGroups.Count() >= verts", __FILE__, __LINE__);
        // The weights cover the free vertices of level 0. Level 1 uses the leading ones, because
        // its vertices are the first ones of level 0.
        if (!(m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts))
            AssertFail("m_softLock.Count() == m_cps[0].GetPositionCount() - m_numLockedVerts", __FILE__,
                       __LINE__);
    }
    for (u32 k = locked; k < verts; ++k) {
        const MathVec3 w = TransformPoint(o, ClothLerp(set.previous[k], set.positions[k], t));
        if (soft) {
            anim[k] = TransformPoint(matrices[m_vertGroups[k]], m_restPositions[k]);
            // Weight 0 keeps the simulated point and 1 the animated one; 0.25 moves a quarter of
            // the way towards the animation. Weights start at the first free vertex, hence the
            // subtraction.
            pos[k] = ClothAdd(w, ClothScale(ClothSub(anim[k], w), m_softLock[k - m_numLockedVerts]));
        } else {
            pos[k] = w;
        }
    }
    for (u32 k = 0; k < verts; ++k) {
        // The low level takes the normals of the newest step without blending.
        const MathVec3 n = m_lodLevel == 0 ? ClothLerp(m_normalsPrev[k], m_normals[k], t) : m_normals[k];
        nrm[k] = TransformVector(o, n);
    }

    const FvfStreamInterleaver *front = FvfFindStreamInterleaver(m_texCoordSets, 0);
    if (!front)
        AssertFail("output", __FILE__, __LINE__);
    front->Interleave(vertexDest, pos, nrm, m_texCoords.m_data, verts);
    if (m_doubleSided) {
        const FvfStreamInterleaver *back = FvfFindStreamInterleaver(m_texCoordSets, 1);
        if (!back)
            AssertFail("output", __FILE__, __LINE__);
        // The back vertices follow directly after the front ones, where the reversed triangles
        // expect them.
        back->Interleave((u8 *)vertexDest + (size_t)verts * m_vertexSize, pos, nrm, m_texCoords.m_data, verts);
    }
    if (indexCount)
        memcpy(indexDest, m_ib[m_lodLevel].m_data, (size_t)indexCount * sizeof(u16));
}

CIGrCloth *IGrClothFromHandle(HGrCloth cloth) {
    // The cast checks nothing, so the handle must belong to a cloth and not to another geoset
    // kind.
    return static_cast<CIGrCloth *>(IGrDynasetFromHandle(cloth));
}

// ---------------------------------------------------------------------------
// Creation and set-up

HGrCloth GrClothCreate(u32 texCoordSets, u32 vertexCount, const float *vertices, u32 indexCount,
                       const u16 *indices, u32 numLockedVerts, const u32 *vertGroups, u32 groupCount,
                       const u32 *groupTransformCount, u32 transformCount, const u32 *transforms, u32 flags) {
    CIGrCloth *cloth = new CIGrCloth(groupCount, groupTransformCount, transformCount, transforms);
    if (!PropIsInteractive())
        AssertFail("PropIsInteractive()", __FILE__, __LINE__);
    // Clamped before it sizes arrays: the locked vertices are the leading ones, and Step copies
    // that many into the particles.
    if (numLockedVerts > vertexCount) {
        LogMsg(2, "Cloth: %u locked vertices of %u; the rest count as free.", numLockedVerts, vertexCount);
        numLockedVerts = vertexCount;
    }
    cloth->m_flags = flags;
    cloth->m_doubleSided = (flags & GR_CLOTH_DOUBLE_SIDED) ? 1 : 0;
    cloth->m_texCoordSets = texCoordSets;
    cloth->m_fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(texCoordSets);
    cloth->m_vertexSize = GrFvfGetVertexSize(cloth->m_fvf);
    cloth->m_numLockedVerts = numLockedVerts;

    // A source vertex is a position followed by two floats per texture set: one set makes 5
    // floats, or 20 bytes. There are no normals in it, as the cloth computes its own.
    const u32 stride = (3 + 2 * texCoordSets) * (u32)sizeof(float);
    ArraySetCount(cloth->m_restPositions, vertexCount);
    ArraySetCount(cloth->m_texCoords, vertexCount * 2 * texCoordSets);
    for (u32 i = 0; i < vertexCount; ++i) {
        const float *v = (const float *)((const u8 *)vertices + (size_t)i * stride);
        cloth->m_restPositions[i] = {v[0], v[1], v[2]};
        for (u32 k = 0; k < 2 * texCoordSets; ++k)
            cloth->m_texCoords[i * 2 * texCoordSets + k] = v[3 + k];
    }

    // Vertex groups index the submodel's transforms, one per group; a group
    // beyond them is taken as group 0. With nothing locked the reference
    // group is group 0.
    const u32 groups = (flags & GR_CLOTH_SOFT_LOCK) ? vertexCount : numLockedVerts;
    // Soft locks animate the free vertices too, so they need a group for every vertex; otherwise
    // the locked ones suffice.
    ArraySetCount(cloth->m_vertGroups, groups);
    u32 bad = 0;
    for (u32 j = 0; j < groups; ++j) {
        u32 g = vertGroups ? vertGroups[j] : 0;
        if (g >= cloth->m_groupCount) {
            ++bad;
            g = 0;
        }
        cloth->m_vertGroups[j] = g;
    }
    if (bad)
        LogMsg(2, "Cloth: %u vertex groups beyond the %u groups; group 0 used.", bad, cloth->m_groupCount);
    if (!cloth->m_vertGroups.Count())
        ArrayAdd(cloth->m_vertGroups, 0u);

    // Must follow the filling of m_restPositions, from which the level takes its locked rest
    // points.
    BuildLevel(cloth, 0, vertexCount, vertices, stride, indexCount, indices);
    ArraySetCount(cloth->m_normals, vertexCount);
    ArraySetCount(cloth->m_normalsPrev, vertexCount);
    for (u32 i = 0; i < vertexCount; ++i) {
        cloth->m_normals[i] = {0, 0, 0};
        cloth->m_normalsPrev[i] = {0, 0, 0};
    }
    GrMatrixSetIdentity(&cloth->m_xform);
    GrMatrixSetIdentity(&cloth->m_xformPrev);
    // The particles are still in the model's space; this makes the first step place them in the
    // world.
    cloth->m_resetPending = 1;
    cloth->m_numLodLevels = 1;
    return (HGrCloth)HandleCreate(cloth, "HGrCloth", GR_KEY_GEOSET, nullptr, nullptr);
}

void GrClothSetConstraints(HGrCloth handle, u32 level, u32 count, const u16 *pairs, const void *restLengths) {
    CIGrCloth *cloth = IGrClothFromHandle(handle);
    ASSERT(level < 2);
    CClothPositionSet &set = cloth->m_cps[level];
    // The new list replaces the old one. Lengths are in the model's units and are scaled at the
    // first step, so they have to be set before it when the model is scaled.
    ArrayClear(set.constraints);
    u32 bad = 0;
    for (u32 i = 0; i < count; ++i) {
        GrClothConstraint c;
        c.index[0] = pairs[2 * i];
        c.index[1] = pairs[2 * i + 1];
        memcpy(&c.restLength, (const u8 *)restLengths + (size_t)i * sizeof(float), sizeof(float));
        // A zero or non-finite rest length would turn the solver's
        // reciprocals into NaN that then spreads over the cloth.
        if (c.index[0] >= set.positionCount || c.index[1] >= set.positionCount || !(c.restLength > 0) ||
            !(c.restLength < __builtin_huge_valf())) {
            // The test above is written as !(restLength > 0) so that NaN, which fails every
            // comparison, is skipped as well.
            ++bad;
            continue;
        }
        ArrayAdd(set.constraints, c);
    }
    if (bad)
        LogMsg(2, "Cloth level %u: %u constraints outside its %u particles or without a length; skipped.", level,
               bad, set.positionCount);
    // The order is also the order in which SolveConstraints works through the list.
    if (set.constraints.Count() >= 2)
        SortConstraints(set.constraints.m_data, set.constraints.Count());
}

void GrClothAddCollider(HGrCloth handle, u32 type, u32 transformIndex, const float *centre, const float *axis,
                        float radius) {
    CIGrCloth *cloth = IGrClothFromHandle(handle);
    if (type >= GR_CLOTH_COLLIDER_TYPES) {
        LogMsg(2, "Cloth: collider of unknown type %u skipped.", type);
        return;
    }
    GrClothCollider c;
    c.type = type;
    c.transformIndex = transformIndex;
    c.centre = {centre[0], centre[1], centre[2]};
    c.axis = {axis[0], axis[1], axis[2]};
    c.radius = radius;
    // An axis of zero length has no direction to normalize in ApplyCollider. Spheres do not use
    // theirs, so it may be zero.
    if (type != GR_CLOTH_COLLIDER_SPHERE && MathVec3LengthSq(c.axis) == 0) {
        LogMsg(2, "Cloth: collider without an axis skipped.");
        return;
    }
    ArrayAdd(cloth->m_colliders, c);
}

void GrClothUpdate(HGrCloth handle, float dt, u32 iterations, HGrModel model, u32 submodel, const float *force,
                   float mass) {
    CIGrCloth *cloth = IGrClothFromHandle(handle);
    Step(cloth, dt, iterations, IGrModelFromHandle(model), submodel, {force[0], force[1], force[2]}, mass);
}

void GrClothEnable(u32 on) {
    s_clothEnabled = on;
}

// ---------------------------------------------------------------------------
// Levels of detail

void GrClothSetLowLod(HGrCloth handle, u32 vertexCount, u32 indexCount, const u16 *indices, const float *weights,
                      const u16 *vertices) {
    CIGrCloth *cloth = IGrClothFromHandle(handle);
    if (!(vertexCount >= cloth->m_numLockedVerts))
        AssertFail("vertexCount >= m_numLockedVerts", __FILE__, __LINE__);
    if (!(vertexCount <= cloth->m_cps[0].GetPositionCount()))
        AssertFail("vertexCount <= m_cps[0].GetPositionCount()", __FILE__, __LINE__);
    if (!(cloth->m_numLodLevels == 1))
        AssertFail("m_numLodLevels == 1", __FILE__, __LINE__);
    // Level 1 is made of the first vertexCount particles of level 0, which is why it must contain
    // the locked vertices and cannot be larger.
    BuildLevel(cloth, 1, vertexCount, (const float *)cloth->m_cps[0].positions.m_data, sizeof(MathVec3),
               indexCount, indices);
    // One transition per vertex that level 1 lacks: going from 100 to 40 gives 60, where entry k
    // describes vertex 40 + k as a weighted sum of three level 1 vertices.
    const u32 extra = cloth->m_cps[0].GetPositionCount() - vertexCount;
    ArrayClear(cloth->m_lodTransitions);
    u32 bad = 0;
    for (u32 k = 0; k < extra; ++k) {
        GrClothLodTransition tr;
        for (u32 i = 0; i < 3; ++i) {
            tr.weight[i] = weights[3 * k + i];
            tr.vertex[i] = vertices[3 * k + i];
        }
        // A source beyond level 1 would be read from outside its particles:
        // such a vertex follows vertex 0.
        if (tr.vertex[0] >= vertexCount || tr.vertex[1] >= vertexCount || tr.vertex[2] >= vertexCount) {
            ++bad;
            tr = {{1, 0, 0}, {0, 0, 0}};
        }
        ArrayAdd(cloth->m_lodTransitions, tr);
    }
    if (bad)
        LogMsg(2, "Cloth: %u level transitions name vertices beyond the %u of level 1.", bad, vertexCount);
    cloth->m_numLodLevels = 2;
}

void GrClothSetSoftLock(HGrCloth handle, u32 count, const float *weights) {
    CIGrCloth *cloth = IGrClothFromHandle(handle);
    if (!(count == cloth->m_cps[0].GetPositionCount() - cloth->m_numLockedVerts))
        AssertFail("count == m_cps[0].GetPositionCount() - m_numLockedVerts", __FILE__, __LINE__);
    ArraySetCountExact(cloth->m_softLock, count);
    if (count)
        memcpy(cloth->m_softLock.m_data, weights, count * sizeof(float));
    // Setting the flag afterwards does not add vertex groups. GrClothCreate stores them for free
    // vertices just when it was given this flag, and OutputVertices checks for them.
    cloth->m_flags |= GR_CLOTH_SOFT_LOCK;
}

void GrClothSetLod(HGrCloth handle, u32 level) {
    CIGrCloth *cloth = IGrClothFromHandle(handle);
    if (level > cloth->m_numLodLevels - 1)
        level = cloth->m_numLodLevels - 1;
    if (level == cloth->m_lodLevel)
        return;
    // Makes the next update with time in it run a step at once, and until then output shows the
    // newest state, t = 1.
    cloth->m_timeAccum = 0;
    const u32 count = cloth->m_lodVertexCount[level];
    // Step and OutputVertices expect both arrays to match the active level. The values are
    // recomputed at the next step.
    ArraySetCount(cloth->m_normals, count);
    ArraySetCount(cloth->m_normalsPrev, count);
    CClothPositionSet &from = cloth->m_cps[cloth->m_lodLevel];
    CClothPositionSet &to = cloth->m_cps[level];
    // The levels share their leading vertices. Copying current and previous positions carries the
    // velocity over, so the switch does not stop the motion.
    const u32 shared = from.positionCount < to.positionCount ? from.positionCount : to.positionCount;
    ArrayCopy(to.positions.m_data, from.positions.m_data, shared);
    ArrayCopy(to.previous.m_data, from.previous.m_data, shared);
    if (level == 0) {
        if (!(level == 0 && cloth->m_lodLevel == 1))
            AssertFail("newLod == 0 && m_lodLevel == 1", __FILE__, __LINE__);
        const MathVec3 *p = from.positions.m_data;
        const u32 base = cloth->m_lodVertexCount[1];
        for (u32 k = base; k < cloth->m_lodVertexCount[0]; ++k) {
            const GrClothLodTransition &tr = cloth->m_lodTransitions[k - base];
            const MathVec3 v = ClothAdd(ClothAdd(ClothScale(p[tr.vertex[0]], tr.weight[0]), ClothScale(p[tr.vertex[1]], tr.weight[1])),
                                   ClothScale(p[tr.vertex[2]], tr.weight[2]));
            // Vertices missing from level 1 start on the surface it had, without velocity. Weights
            // 0.5, 0.5, 0 place one midway between its first two sources.
            to.positions[k] = v;
            to.previous[k] = v;
        }
    }
    // Set last, because the code above still reads the old level as the source of the copy.
    cloth->m_lodLevel = level;
}
