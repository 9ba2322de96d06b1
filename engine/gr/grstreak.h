// Streaks: fading ribbons behind moving objects (weapon swings, trails,
// tracks), a member of the dynaset family. Each emitter follows two points, A
// and B (say the base and the tip of a blade), that its owner moves every
// frame; along the smoothed path between moves it drops a segment (the pair
// A-B) at a fixed period of time or of distance. Segments drift with the
// velocities they were given and fade out over their lifetime; the effect
// draws the quads between consecutive segments of each emitter.
//
// Segments live in a fixed ring per emitter, so nothing is allocated after
// an emitter is added. Interactive thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grdynaset.h"

HANDLE_DECLARE(HGrStreak);

enum : u32 {
    GR_STREAK_OPAQUE = 0x1,        // alpha 255 instead of life x the colour's alpha
    GR_STREAK_WORLD_TEXTURE = 0x2, // the texture stays on the path: u from the segment's distance alone
    GR_STREAK_BY_DISTANCE = 0x4,   // a move's time step is the distance point A travelled
};

struct GrStreakSegment {
    MathVec3 a;
    MathVec3 b;
    MathVec3 velocityA;
    MathVec3 velocityB;
    float life;     // 1 at the emitter, falling to 0
    float distance; // the emitter's distance when dropped
};

struct GrStreakEmitter {
    u32 color;
    float timer; // time (or distance) towards the next segment
    float dropPeriod;
    u32 firstMove;
    u32 flags; // GR_STREAK_*
    MathVec3 aBeforeLast;
    MathVec3 bBeforeLast;
    MathVec3 aLast;
    MathVec3 bLast;
    float lifeTime;
    MathVec3 boxMax;
    MathVec3 boxMin;
    u32 capacity;
    u32 count;
    GrStreakSegment *ring;
    u32 head; // ring index of the oldest segment
    float textureScale;
    float distance; // dropPeriod summed over the dropped segments
};

struct GrStreakVertex {
    static constexpr u32 Fvf = 0x109; // position, diffuse, one texture set
    MathVec3 position;
    u32 color;
    float u, v;
};

class CIGrStreak : public CIGrDynasetBase {
public:
    explicit CIGrStreak(u32 transformIndex);
    ~CIGrStreak() override;

    u32 GetVertexFvf() const override { return GrStreakVertex::Fvf; }
    void OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                        const GrMatrix *matrices, const GrMatrix *view, u32 *outTransformed,
                        u32 materialFlags) override;
    u32 GetIndexCount() const override;
    u32 GetVertexCount() const override { return 2 * m_totalSegments; }

    CArray<GrStreakEmitter *> m_emitters{64};
    u32 m_totalSegments = 0;
};

HGrStreak GrStreakCreate(u32 transformIndex);
// Segments live lifeTime seconds (or units of distance) and drop every period.
u32 GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureScale, u32 flags);
// Moves the emitter's points to posA and posB after dt seconds; new segments
// take the velocities.
void GrStreakSetEmitter(HGrStreak streak, u32 emitter, float dt, const MathVec3 &posA, const MathVec3 &velA,
                        const MathVec3 &posB, const MathVec3 &velB);
void GrStreakSetEmitterColor(HGrStreak streak, u32 emitter, const u32 *color);
// The bound of every emitter's segments.
void GrStreakUpdateBound(HGrStreak streak);

// Internal: the object behind the handle.
CIGrStreak *IGrStreakFromHandle(HGrStreak streak);
// The point at fraction t of the smoothed path through p0, p1 (t = 0) and p2
// (t = 1), with the tangent (p2 - p0) / 2 at p1.
MathVec3 IGrStreakPath(float t, const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2);
