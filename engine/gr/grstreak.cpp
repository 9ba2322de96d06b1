// Streaks.
#include "engine/gr/grstreak.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/prop.h"

namespace {

// Keeps ribbon trails as rings of segments and turns them into vertices and indices.
// GrStreakSetEmitter hands new positions to Move, which ages the ring, drops segments along a
// smoothed path, puts a fresh one on the emitter and rebuilds the emitter's box. m_totalSegments
// is the sum of the emitters' counts and sizes the vertex buffer, so the two must change together.
// GrStreakUpdateBound merges the boxes and therefore belongs after a frame's moves.
void Widen(GrStreakEmitter *e, const MathVec3 &p) {
    e->boxMin = {MathMin(e->boxMin.x, p.x), MathMin(e->boxMin.y, p.y), MathMin(e->boxMin.z, p.z)};
    e->boxMax = {MathMax(e->boxMax.x, p.x), MathMax(e->boxMax.y, p.y), MathMax(e->boxMax.z, p.z)};
}

// The box starts inverted, so the first Widen replaces both corners.
void ResetBox(GrStreakEmitter *e) {
    e->boxMin = {INFINITY, INFINITY, INFINITY};
    e->boxMax = {-INFINITY, -INFINITY, -INFINITY};
}

MathVec3 AddScaled(const MathVec3 &p, const MathVec3 &v, float s) {
    return {p.x + v.x * s, p.y + v.y * s, p.z + v.z * s};
}

GrStreakEmitter *EmitterAt(CIGrStreak *ptr, u32 emitter) {
    if (!(emitter < ptr->m_emitters.Count()))
        AssertFail("emitter < m_emitters.Count()", __FILE__, __LINE__);
    return ptr->m_emitters[emitter];
}

void Move(GrStreakEmitter *e, float dt, const MathVec3 &posA, const MathVec3 &velA, const MathVec3 &posB,
          const MathVec3 &velB) {
    ResetBox(e);
    // With no history yet, both earlier points start at the current position, so the path does not
    // begin at the zeroed coordinates.
    if (e->firstMove) {
        e->firstMove = 0;
        e->aBeforeLast = e->aLast = posA;
        e->bBeforeLast = e->bLast = posB;
    }
    // The head segment of the previous move gives way to this move's.
    if (e->count > 1)
        --e->count;
    // In distance mode dt becomes a length, so lifeTime, dropPeriod and the velocities all count
    // per unit of distance. A still point A gives dt = 0: nothing ages, and the drop loop, which
    // always leaves timer below dropPeriod, does not run and so does not divide by zero.
    if (e->flags & GR_STREAK_BY_DISTANCE) {
        MathVec3 d;
        MathVec3Sub(&d, posA, e->aLast);
        dt = sqrtf(MathVec3LengthSq(d));
    }

    // Ageing: a segment goes once the one after it has faded out.
    const float fade = dt / e->lifeTime;
    const u32 count = e->count;
    const u32 first = e->head;
    for (u32 i = 0; i < count; ++i) {
        const u32 index = (first + i) % e->capacity;
        GrStreakSegment &seg = e->ring[index];
        // Removal works from the oldest end. With fade 0.2 and lives 0, 0.1, 0.4 the first segment
        // goes, since the second reaches 0 now; the second stays at life 0 as the faded end of the
        // last quad.
        if (i + 1 < count && index == e->head && e->ring[(index + 1) % e->capacity].life <= fade) {
            e->head = (e->head + 1) % e->capacity;
            --e->count;
            continue;
        }
        seg.life = MathMax(0, seg.life - fade);
        seg.a = AddScaled(seg.a, seg.velocityA, dt);
        seg.b = AddScaled(seg.b, seg.velocityB, dt);
        Widen(e, seg.a);
        Widen(e, seg.b);
    }

    // Dropping along the path; a long step keeps only what can still show.
    e->timer += dt;
    // With lifeTime 1, dropPeriod 0.25 and timer 3, periods is 8 and timer falls to 1, leaving
    // four drops instead of twelve for the fixed ring.
    if (e->timer > e->lifeTime) {
        // A step too long to count in periods keeps just a lifetime's worth.
        const float periods = (e->timer - e->lifeTime) / e->dropPeriod;
        if (periods <= (float)0x3FFFFF)
            e->timer -= e->dropPeriod * (float)MathRoundToUnsigned(periods);
        else
            e->timer = e->lifeTime;
    }
    while (e->dropPeriod <= e->timer) {
        e->distance += e->dropPeriod;
        e->timer -= e->dropPeriod;
        // timer is now the time since this drop, so it also sets the drift and the lost life
        // below. With dt 0.5, dropPeriod 0.25 and timer at 0.6, drops fall at t 0.3 and 0.8, and
        // 0.1 carries over to the next move.
        const float t = (dt - e->timer) / dt;
        ASSERT(e->count < e->capacity);
        GrStreakSegment &seg = e->ring[(e->head + e->count) % e->capacity];
        ++e->count;
        seg.a = AddScaled(IGrStreakPath(t, e->aBeforeLast, e->aLast, posA), velA, e->timer);
        seg.b = AddScaled(IGrStreakPath(t, e->bBeforeLast, e->bLast, posB), velB, e->timer);
        seg.velocityA = velA;
        seg.velocityB = velB;
        seg.life = 1 - e->timer / e->lifeTime;
        seg.distance = e->distance;
    }
    e->aBeforeLast = e->aLast;
    e->aLast = posA;
    e->bBeforeLast = e->bLast;
    e->bLast = posB;

    // The head segment sits on the emitter.
    ASSERT(e->count < e->capacity);
    // This is the newest end of the ring, while e->head marks the oldest. Its distance includes
    // the unfinished period in timer, so the texture runs on up to the emitter.
    GrStreakSegment &head = e->ring[(e->head + e->count) % e->capacity];
    ++e->count;
    head = {posA, posB, velA, velB, 1, e->distance + e->timer};
    Widen(e, posA);
    Widen(e, posB);
}

} // namespace

// The weights add up to 1 for any t: 0, 1, 0 at t = 0 and 0, 0, 1 at t = 1, so consecutive moves
// join without a gap. At t = 0.5 they are -0.09375, 0.6875 and 0.40625.
MathVec3 IGrStreakPath(float t, const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2) {
    const float h = 0.75f * t * t - 0.25f * t * t * t;
    const float w0 = h - t / 2;
    const float w1 = 1 - 2 * h;
    const float w2 = h + t / 2;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y,
            w0 * p0.z + w1 * p1.z + w2 * p2.z};
}

CIGrStreak::CIGrStreak(u32 transformIndex) : CIGrDynasetBase(transformIndex) {}

CIGrStreak::~CIGrStreak() {
    for (GrStreakEmitter *e : m_emitters) {
        MEM_FREE(e->ring);
        MEM_FREE(e);
    }
}

// Four segments make three quads, or 18 indices. Testing count first keeps count - 1 from wrapping
// for an emitter that has not moved.
u32 CIGrStreak::GetIndexCount() const {
    u32 total = 0;
    for (const GrStreakEmitter *e : m_emitters)
        if (e->count)
            total += 6 * (e->count - 1);
    return total;
}

void CIGrStreak::OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                                const GrMatrix *, const GrMatrix *, u32 *outTransformed, u32 materialFlags) {
    if (!(vertexCount == m_totalSegments * 2))
        AssertFail("vertexCount == m_totalSegments * 2", __FILE__, __LINE__);
    if (!(vertexFvf == GrStreakVertex::Fvf))
        AssertFail("vertexFvf == Vertex::Fvf", __FILE__, __LINE__);
    *outTransformed = 0;

    GrStreakVertex *pv = (GrStreakVertex *)vertexDest;
    GrStreakVertex *const pvTerm = pv + vertexCount;
    for (const GrStreakEmitter *e : m_emitters) {
        const u32 alphaByte = e->color >> 24;
        const float headDistance = e->distance + e->timer;
        for (u32 i = 0; i < e->count; ++i) {
            const GrStreakSegment &seg = e->ring[(e->head + i) % e->capacity];
            const u32 alpha = (e->flags & GR_STREAK_OPAQUE) ? 255 : MathFloorToUnsigned(seg.life * (float)alphaByte);
            u32 color = (e->color & 0x00FFFFFF) | (alpha << 24);
            // Halves all four channels in one shift; the mask clears the bit that leaks in from
            // the channel above, so 0xFF804020 becomes 0x7F402010.
            if (materialFlags & 0x2000)
                color = (color >> 1) & 0x7F7F7F7F;
            // Without the world flag u is 1 at the emitter and changes by textureScale per
            // lifeTime towards the tail, so the texture travels with the emitter.
            const float u = (e->flags & GR_STREAK_WORLD_TEXTURE)
                                ? e->textureScale * seg.distance / e->lifeTime
                                : e->textureScale * (seg.distance - headDistance) / e->lifeTime + 1;
            *pv++ = {seg.a, color, u, 0};
            *pv++ = {seg.b, color, u, 1};
        }
    }
    if (!(pv == pvTerm))
        AssertFail("pv == pvTerm", __FILE__, __LINE__);

    u16 *pi = indexDest;
    u16 *const piTerm = pi + indexCount;
    u32 base = 0;
    for (const GrStreakEmitter *e : m_emitters) {
        for (u32 i = 0; i + 1 < e->count; ++i) {
            const u32 k = base + 2 * i;
            // Segment i owns vertices k (a) and k + 1 (b), the next one k + 2 and k + 3. base
            // steps over a whole emitter, so no quad joins two ribbons.
            const u16 quad[6] = {(u16)k, (u16)(k + 2), (u16)(k + 3), (u16)k, (u16)(k + 3), (u16)(k + 1)};
            ASSERT(pi + 6 <= piTerm);
            for (u16 index : quad)
                *pi++ = index;
        }
        base += 2 * e->count;
    }
    if (!(pi == piTerm))
        AssertFail("pi == piTerm", __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Interface

CIGrStreak *IGrStreakFromHandle(HGrStreak streak) {
    return static_cast<CIGrStreak *>(IGrDynasetFromHandle(streak));
}

HGrStreak GrStreakCreate(u32 transformIndex) {
    CIGrStreak *ptr = new CIGrStreak(transformIndex);
    ASSERT(PropIsInteractive());
    return (HGrStreak)HandleCreate(ptr, "HGrStreak", GR_KEY_GEOSET, nullptr, nullptr);
}

u32 GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureScale, u32 flags) {
    CIGrStreak *ptr = IGrStreakFromHandle(streak);
    if (!(period > 0))
        AssertFail("period > 0", __FILE__, __LINE__);
    if (!(lifeTime > 0))
        AssertFail("lifeTime > 0", __FILE__, __LINE__);
    GrStreakEmitter *e = (GrStreakEmitter *)MEM_ALLOC(sizeof(GrStreakEmitter), MEM_FLAG_ZERO);
    e->color = 0xFFFFFFFF;
    e->timer = 0;
    e->dropPeriod = period;
    if (!(e->dropPeriod > 0))
        AssertFail("dropPeriod > 0", __FILE__, __LINE__);
    e->firstMove = 1;
    e->flags = flags;
    e->lifeTime = lifeTime;
    ResetBox(e);
    // lifeTime 1 with period 0.25 gives 4 + 3 = 7: a lifetime of drops plus room for the faded
    // tail and the head segment.
    e->capacity = MathCeilToUnsigned(lifeTime / period) + 3;
    e->count = 0;
    e->ring = (GrStreakSegment *)MEM_ALLOC(e->capacity * (u32)sizeof(GrStreakSegment), 0);
    e->head = 0;
    e->textureScale = textureScale;
    e->distance = 0;
    return ArrayAdd(ptr->m_emitters, e);
}

void GrStreakSetEmitter(HGrStreak streak, u32 emitter, float dt, const MathVec3 &posA, const MathVec3 &velA,
                        const MathVec3 &posB, const MathVec3 &velB) {
    CIGrStreak *ptr = IGrStreakFromHandle(streak);
    GrStreakEmitter *e = EmitterAt(ptr, emitter);
    // Move changes the count, so the old one is taken out before and the new one added after;
    // OutputVertices checks its vertex count against this total.
    ptr->m_totalSegments -= e->count;
    Move(e, dt, posA, velA, posB, velB);
    ptr->m_totalSegments += e->count;
}

void GrStreakSetEmitterColor(HGrStreak streak, u32 emitter, const u32 *color) {
    CIGrStreak *ptr = IGrStreakFromHandle(streak);
    // The colour is read when vertices are written, so a change applies to the whole trail at
    // once.
    EmitterAt(ptr, emitter)->color = *color;
}

void GrStreakUpdateBound(HGrStreak streak) {
    CIGrStreak *ptr = IGrStreakFromHandle(streak);
    if (!ptr->m_emitters.Count()) {
        ptr->SetBoundFromBox({0, 0, 0}, {0, 0, 0});
        return;
    }
    MathVec3 lo = ptr->m_emitters[0]->boxMin;
    MathVec3 hi = ptr->m_emitters[0]->boxMax;
    for (const GrStreakEmitter *e : ptr->m_emitters) {
        // Beside emitters that have moved, one that has not still has its inverted box and leaves
        // lo and hi as they are.
        lo = {MathMin(lo.x, e->boxMin.x), MathMin(lo.y, e->boxMin.y), MathMin(lo.z, e->boxMin.z)};
        hi = {MathMax(hi.x, e->boxMax.x), MathMax(hi.y, e->boxMax.y), MathMax(hi.z, e->boxMax.z)};
    }
    ptr->SetBoundFromBox(lo, hi);
}
