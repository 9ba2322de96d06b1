// Particle clouds: creation, emitters and simulation.
#include "engine/gr/grcloud.h"

#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rand.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grtrans.h"

namespace {

// Particles are born from emitters, moved under acceleration and drag, tested against planes and
// removed at the end of their lifetimes. GrCloudCreate makes the cloud, and emitters, their
// transforms or models and the obstacles are set on it through its handle. Each GrCloudUpdate with
// a nonzero dt first steps the living particles, then lets the enabled emitters add new ones,
// which are stepped by just the part of dt left after their birth. Both stages widen one shared
// box, from which the dynaset's bound is set. The particle array is unordered, so an index into it
// does not survive a step.
constexpr float kTwoPi = 6.28318530717958647692f;
// Caps what one emitter adds to the reservation in GrCloudAddEmitter. It bounds memory set aside
// early, not the number of particles, which Emit checks against GR_CLOUD_MAX_PARTICLES.
constexpr u32 kMaxReservePerEmitter = 128;

// Turns a min/max pair into a start and an extent, so 2..5 becomes min 2, extent 3. The negated
// comparison also catches NaN. Callers with outside data must check the pair first, since a bad
// one asserts here.
GrCloudRange RangeFrom(const GrCloudMinMax &pair) {
    if (!(pair.min <= pair.max))
        AssertFail("range.min <= range.max", __FILE__, __LINE__);
    return GrCloudRange{pair.min, pair.max - pair.min};
}

// Lets Emit skip a feature altogether, and its random draws with it, when its range is exactly
// 0..0.
bool RangeIsZero(const GrCloudRange &range) {
    return range.min == 0 && range.extent == 0;
}

// A range without extent returns min and draws no random number. Otherwise the draw is scaled
// linearly: for min 2 and extent 3, a Rand() of half RAND_LIMIT gives 3.5.
float SampleRange(const GrCloudRange &range) {
    if (range.extent == 0)
        return range.min;
    return range.min + (float)Rand() * range.extent / (float)RAND_LIMIT;
}

MathVec3 CloudAdd(const MathVec3 &a, const MathVec3 &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
MathVec3 CloudSub(const MathVec3 &a, const MathVec3 &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
MathVec3 CloudScale(const MathVec3 &a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float CloudDot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A point in the ball of radius extent when min is 0, else a random
// direction times a sampled length.
MathVec3 SampleSphere(const GrCloudRange &range) {
    MathVec3 v;
    if (range.min == 0) {
        if (range.extent == 0)
            return {0, 0, 0};
        const float e = range.extent;
        // Draws points in the cube of half-width e until one lies within the ball, which keeps the
        // density even. About half the draws pass, the ratio of the ball's volume to the cube's.
        do {
            v.x = (float)Rand() * 2 * e / (float)RAND_LIMIT - e;
            v.y = (float)Rand() * 2 * e / (float)RAND_LIMIT - e;
            v.z = (float)Rand() * 2 * e / (float)RAND_LIMIT - e;
        } while (CloudDot(v, v) > e * e);
        return v;
    }
    float lengthSq;
    // Draws in the unit ball for an unbiased direction. A zero vector is rejected as well, because
    // it has no direction and the division by length below would fail.
    do {
        v.x = (float)Rand() * 2 / (float)RAND_LIMIT - 1;
        v.y = (float)Rand() * 2 / (float)RAND_LIMIT - 1;
        v.z = (float)Rand() * 2 / (float)RAND_LIMIT - 1;
        lengthSq = CloudDot(v, v);
    } while (lengthSq == 0 || lengthSq > 1);
    // MathFastSqrt works in place, so the variable holds the squared length until the call.
    float length = lengthSq;
    MathFastSqrt(&length);
    v = {v.x / length, v.y / length, v.z / length};
    return CloudScale(v, SampleRange(range));
}

// Mirrors a sample that points against the normal, so the result lies on the normal's side with
// its length unchanged.
MathVec3 SampleHemisphere(const GrCloudRange &range, const MathVec3 &normal) {
    const MathVec3 v = SampleSphere(range);
    return CloudDot(v, normal) < 0 ? CloudScale(v, -1) : v;
}

// Drops the model reference and destroys the submodel list in place, but leaves the emitter in its
// array. The caller must discard the emitter afterwards, as GrCloudStopEmitters does by zeroing
// the count. It pairs with the placement new in GrCloudAddEmitter.
void FreeEmitter(GrCloudEmitter *emitter) {
    if (emitter->model)
        IGrRefRelease((CRefObject *)emitter->model);
    emitter->model = nullptr;
    emitter->submodels.~CArray<u32>();
}

// Removes in constant time by moving the last particle into the gap. Order is lost, and a pointer
// to the particle at index then refers to another one, or to a slot past the end.
void KillParticle(CArray<GrCloudParticle> &particles, u32 index) {
    if (!particles.m_count)
        AssertFail("this->m_count", __FILE__, __LINE__);
    particles.m_data[index] = particles.m_data[particles.m_count - 1];
    --particles.m_count;
}

// A NaN coordinate fails both comparisons and so leaves the box as it was.
void Widen(MathVec3 *boxMin, MathVec3 *boxMax, const MathVec3 &p) {
    boxMin->x = p.x < boxMin->x ? p.x : boxMin->x;
    boxMin->y = p.y < boxMin->y ? p.y : boxMin->y;
    boxMin->z = p.z < boxMin->z ? p.z : boxMin->z;
    boxMax->x = p.x > boxMax->x ? p.x : boxMax->x;
    boxMax->y = p.y > boxMax->y ? p.y : boxMax->y;
    boxMax->z = p.z > boxMax->z ? p.z : boxMax->z;
}

// Applies the planes the step from pOld crossed; false when the particle dies.
bool ApplyObstacles(const CArray<GrCloudObstacle> &obstacles, GrCloudParticle *particle, MathVec3 pOld,
                    MathVec3 vOld, float h) {
    MathVec3 &p = particle->position;
    MathVec3 &v = particle->velocity;
    MathVec3 &acc = particle->acceleration;
    // Planes are applied in list order, each working on the position and velocity the previous one
    // left. pOld stays at the start of the step, while vOld is altered along with the velocity so
    // that the next plane's blend sees the change.
    for (const GrCloudObstacle &obstacle : obstacles) {
        const MathVec3 n = {obstacle.plane.a, obstacle.plane.b, obstacle.plane.c};
        const float d = obstacle.plane.d;
        const float distNew = CloudDot(n, p) + d;
        const float distOld = CloudDot(n, pOld) + d;
        // Only a crossing from the positive side to the plane or beyond counts. A particle that
        // began the step on or behind the plane passes freely.
        if (!(distNew <= 0 && distOld > 0))
            continue;
        if (obstacle.type == GR_CLOUD_OBSTACLE_KILL)
            return false;
        // The fraction of the step done at the hit: distances of 3 before and -1 after give f = 3
        // / 4 = 0.75. The denominator is positive because distOld > 0 and distNew <= 0.
        const float f = distOld / (distOld - distNew);
        // Pulls the particle back to the point of contact and blends the velocity to that same
        // moment.
        p = CloudAdd(CloudScale(pOld, 1 - f), CloudScale(p, f));
        v = CloudAdd(CloudScale(v, f), CloudScale(vOld, 1 - f));
        if (CloudDot(n, CloudAdd(p, v)) + d > 0) {
            v = CloudSub(v, CloudScale(n, CloudDot(n, v)));
            vOld = CloudSub(vOld, CloudScale(n, CloudDot(n, vOld)));
            acc = CloudSub(acc, CloudScale(n, CloudDot(n, acc)));
        }
        switch (obstacle.type) {
        case GR_CLOUD_OBSTACLE_BOUNCE:
            // Mirrors the velocity about the plane: with normal (0, 1, 0), (2, -4, 0) becomes (2,
            // 4, 0). This relies on the plane's normal having unit length.
            v = CloudSub(v, CloudScale(n, 2 * CloudDot(n, v)));
            vOld = CloudSub(vOld, CloudScale(n, 2 * CloudDot(n, vOld)));
            break;
        case GR_CLOUD_OBSTACLE_SLIDE:
            break;
        case GR_CLOUD_OBSTACLE_STOP:
            // With velocity and acceleration both zero, later steps leave the particle resting at
            // the contact point until its lifetime ends.
            v = vOld = acc = {0, 0, 0};
            continue;
        default:
            AssertFail("No valid case for switch variable 'obstacle->type'", __FILE__, __LINE__);
            return false;
        }
        // The factor is the share of speed lost: 0.25 keeps three quarters of the velocity. It
        // scales all components, not just those along the plane.
        v = CloudSub(v, CloudScale(v, obstacle.factor));
        vOld = CloudSub(vOld, CloudScale(vOld, obstacle.factor));
        // Spends the rest of the step after contact at the new velocity, so with f = 0.75 a
        // quarter of h is left.
        p = CloudAdd(p, CloudScale(v, h * (1 - f)));
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// The cloud

CIGrCloud::CIGrCloud(u32 transformIndex, float scale, const MathVec3 &force, const MathVec3 &acceleration,
                     float drag, const GrCloudRange &lifetime, u32 rebirthProbability, CIGrCloud *rebirthCloud,
                     u32 flags)
    : CIGrDynasetBase(transformIndex), m_force(force), m_acceleration(acceleration), m_drag(drag),
      m_particleLifetime(lifetime), m_rebirthProbability(rebirthProbability), m_rebirthCloud(rebirthCloud),
      m_flags(flags & GR_CLOUD_FLAT ? flags | GR_CLOUD_QUAD_GEOMETRY : flags), m_defaultScale(scale) {
    // Holds a counted reference so that the rebirth cloud outlives this one's pointer to it. The
    // destructor releases it.
    if (m_rebirthCloud)
        IGrRefAdd(m_rebirthCloud);
    ArrayAdd(m_colorRamp, 0xFFFFFFFFu);
}

// The cloud owns its flipbook outright and deletes it, while emitter models and the rebirth cloud
// are shared and only have their references released.
CIGrCloud::~CIGrCloud() {
    for (GrCloudEmitter &emitter : m_emitters)
        FreeEmitter(&emitter);
    if (m_rebirthCloud)
        IGrRefRelease(m_rebirthCloud);
    if (m_flipbook)
        delete m_flipbook;
}

// Steps the particles from index start to the end by h seconds and widens the box by the
// survivors. GrCloudUpdate passes 0 for the whole array; Emit passes the last index to step just
// the particle it has added.
void CIGrCloud::StepParticles(float h, u32 start, MathVec3 *boxMin, MathVec3 *boxMax) {
    if (!m_particleArray.m_count)
        return;
    // Starting at index 0 means no earlier particle has a claim on the box, so it is restarted
    // from a real position. This also holds when Emit adds the first particle to an empty array.
    if (start == 0)
        *boxMin = *boxMax = m_particleArray.m_data[0].position;
    // Walks backwards because KillParticle fills the gap from the end. The particle moved into
    // slot k has already been stepped in this pass, so none is skipped or stepped twice.
    for (u32 k = m_particleArray.m_count; k-- > start;) {
        GrCloudParticle *particle = &m_particleArray.m_data[k];
        particle->age += h;
        if (particle->age > particle->lifetime) {
            KillParticle(m_particleArray, k);
            continue;
        }
        const MathVec3 pOld = particle->position;
        const MathVec3 vOld = particle->velocity;
        // Drag opposes the current velocity and is not divided by mass. With velocity 10, no
        // acceleration, drag 0.5 and h 0.1, dv is -0.5; the position then advances by (10 - 0.25)
        // * 0.1 = 0.975 and the velocity becomes 9.5.
        const MathVec3 dv = CloudScale(CloudSub(particle->acceleration, CloudScale(particle->velocity, m_drag)), h);
        particle->position = CloudAdd(particle->position, CloudScale(CloudAdd(particle->velocity, CloudScale(dv, 0.5f)), h));
        particle->velocity = CloudAdd(particle->velocity, dv);
        // The old position and velocity go along because the planes need both ends of the step to
        // find the moment of contact.
        if (m_obstacles.m_count && !ApplyObstacles(m_obstacles, particle, pOld, vOld, h)) {
            KillParticle(m_particleArray, k);
            continue;
        }
        Widen(boxMin, boxMax, particle->position);
    }
}

// Adds the particles that fall due within dt, spread along the emitter's path instead of bunched
// at its final place. dt must not be zero, as it is divided by; GrCloudUpdate returns before this
// for a zero dt.
void CIGrCloud::Emit(GrCloudEmitter *emitter, float dt, MathVec3 *boxMin, MathVec3 *boxMax) {
    if (emitter->timer + dt < emitter->period) {
        emitter->timer += dt;
        return;
    }
    const GrMatrix &m = emitter->transform;
    const MathVec3 p1 = {m.m[0][3], m.m[1][3], m.m[2][3]};
    const MathVec3 delta = CloudSub(p1, emitter->prevPosition);
    const MathVec3 v1 = {delta.x / dt, delta.y / dt, delta.z / dt};
    // Hermite path from the previous position to p1.
    const MathVec3 a = emitter->prevPosition, b = p1;
    const MathVec3 ta = CloudScale(emitter->prevVelocity, dt), tb = delta;
    // Cubic coefficients for t from 0 to 1, with tangents measured per dt. In one dimension a = 0,
    // b = 4, ta = 2, tb = 4 gives k3 = -2, k2 = 4, k1 = 2, k0 = 0, which reaches 4 at t = 1 with
    // slope 4.
    const MathVec3 k3 = CloudAdd(CloudAdd(CloudSub(CloudScale(a, 2), CloudScale(b, 2)), ta), tb);
    const MathVec3 k2 = CloudSub(CloudSub(CloudSub(CloudScale(b, 3), CloudScale(a, 3)), CloudScale(ta, 2)), tb);
    const MathVec3 k1 = ta, k0 = a;
    const MathVec3 row0 = {m.m[0][0], m.m[0][1], m.m[0][2]};
    const MathVec3 row1 = {m.m[1][0], m.m[1][1], m.m[1][2]};

    // Surface points of the model shape: position and normal per vertex.
    struct SurfaceVertex {
        MathVec3 position;
        MathVec3 normal;
    };
    // Filled once per call from a single randomly chosen submodel, so the particles of one call
    // share that submodel. It stays empty without a model, a submodel or a geoset with vertices,
    // and the emitter's path position is then used instead.
    CArray<SurfaceVertex> surface;
    if (emitter->shape == GR_CLOUD_EMITTER_MODEL && emitter->model && emitter->submodels.m_count) {
        const u32 s = emitter->submodels.m_data[Rand() % emitter->submodels.m_count];
        u32 transformCount = 0;
        const GrMatrix *transforms = nullptr;
        IGrModelGetCombinedTransforms(emitter->model, s, &transformCount, &transforms);
        IGrIdObject *geometry = IGrModelGetGeometry(emitter->model, s);
        if (geometry && geometry->m_type == DDI_ID_GEOSET) {
            u32 total = 0, fvf = 0;
            const void *vertices = nullptr;
            IGrGeosetGetVertexData((u32)IGrGeosetGetId((const CIGrGeoset *)geometry), &total, &vertices, &fvf);
            if (total) {
                ArraySetCount(surface, total);
                // The requested format is a position followed by a normal, so SurfaceVertex must
                // keep exactly that layout.
                IGrConvertFvf(surface.m_data, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, fvf, total, transforms);
            }
        }
    }

    emitter->timer += dt;
    const float maxLifetime = MaxLifetime();
    if (emitter->timer > maxLifetime) {
        // A long pause emits at most a lifetime's worth of particles.
        const float periods = (emitter->timer - maxLifetime) / emitter->period;
        // Takes off whole periods so the emission rhythm is kept. With timer 10, longest lifetime
        // 2 and period 0.5, 16 periods go and the timer drops to 2. Particles born earlier would
        // have outlived their lifetime already. A quotient above the limit is not converted to an
        // integer; the timer is simply set to the lifetime.
        if (periods <= (float)0x3FFFFF)
            emitter->timer -= emitter->period * (float)MathRoundToUnsigned(periods);
        else
            emitter->timer = maxLifetime;
    }
    while (emitter->period <= emitter->timer) {
        if (m_particleArray.m_count >= GR_CLOUD_MAX_PARTICLES) {
            // Forgets the emissions still owed, so a full cloud does not build up a backlog to
            // release in a burst later.
            emitter->timer = 0;
            break;
        }
        // After the subtraction the timer is the time since this particle's birth. With dt 0.1,
        // period 0.04 and a timer of 0.14, three particles are born with 0.10, 0.06 and 0.02 left,
        // at t = 0, 0.4 and 0.8. The last 0.02 carries over to the next call.
        emitter->timer -= emitter->period;
        const float t = (dt - emitter->timer) / dt;
        MathVec3 position = {k0.x + k1.x * t + k2.x * (t * t) + k3.x * (t * t * t),
                             k0.y + k1.y * t + k2.y * (t * t) + k3.y * (t * t * t),
                             k0.z + k1.z * t + k2.z * (t * t) + k3.z * (t * t * t)};
        const MathVec3 tangent = {k1.x + 2 * k2.x * t + 3 * k3.x * (t * t), k1.y + 2 * k2.y * t + 3 * k3.y * (t * t),
                                  k1.z + 2 * k2.z * t + 3 * k3.z * (t * t)};
        MathVec3 offset = {0, 0, 0};
        const bool sized = !RangeIsZero(emitter->size);
        switch (emitter->shape) {
        case GR_CLOUD_EMITTER_RING:
            if (sized) {
                const float theta = kTwoPi * (float)Rand() / (float)RAND_LIMIT;
                // The radius is sampled evenly between min and max, so equal values give a thin
                // circle and the rest a ring.
                const float r = SampleRange(emitter->size);
                offset = CloudAdd(CloudScale(row0, r * cosf(theta)), CloudScale(row1, r * sinf(theta)));
            }
            break;
        case GR_CLOUD_EMITTER_LINE:
            if (sized)
                offset = CloudScale(row0, SampleRange(emitter->size));
            break;
        case GR_CLOUD_EMITTER_MODEL:
            if (surface.m_count) {
                const SurfaceVertex &vertex = surface.m_data[Rand() % surface.m_count];
                // Replaces the path position, so particles start on the model wherever the emitter
                // itself has moved.
                position = vertex.position;
                if (sized)
                    offset = SampleHemisphere(emitter->size, vertex.normal);
            }
            break;
        case GR_CLOUD_EMITTER_RECT:
            if (sized) {
                // u and v run from -1 to 1. The range's max is the half-extent along row0 and its
                // min the half-extent along row1, so a size of 1..3 gives a 6 by 2 rectangle if
                // the rows have unit length.
                const float u = 2 * ((float)Rand() / (float)RAND_LIMIT - 0.5f);
                const float v = 2 * ((float)Rand() / (float)RAND_LIMIT - 0.5f);
                offset = CloudAdd(CloudScale(row0, (emitter->size.min + emitter->size.extent) * u),
                             CloudScale(row1, emitter->size.min * v));
            }
            break;
        case GR_CLOUD_EMITTER_SPHERE:
            if (sized)
                offset = SampleSphere(emitter->size);
            break;
        default:
            // Shapes are checked when the emitter is added.
            AssertFail("No valid case for switch variable 'emitter->shape'", __FILE__, __LINE__);
            return;
        }
        position = CloudAdd(position, offset);

        MathVec3 velocity = emitter->baseVelocity;
        // The tangent is the path's change per whole dt, so dividing by dt turns it into units per
        // second before the sampled share is added.
        if (!RangeIsZero(emitter->inherit)) {
            const float s = SampleRange(emitter->inherit);
            velocity = CloudAdd(velocity, {s * tangent.x / dt, s * tangent.y / dt, s * tangent.z / dt});
        }
        // Scales the offset itself, not its direction: particles born farther out leave faster,
        // and a zero offset adds nothing.
        if (!RangeIsZero(emitter->outward))
            velocity = CloudAdd(velocity, CloudScale(offset, SampleRange(emitter->outward)));
        if (!RangeIsZero(emitter->randomVelocity))
            velocity = CloudAdd(velocity, SampleSphere(emitter->randomVelocity));

        GrCloudParticle *particle = ArrayAddCount(m_particleArray, 1);
        // GrCloudAddEmitter refuses a minimum mass of zero or less, which keeps the divisions
        // below valid.
        const float mass = SampleRange(emitter->particleMass);
        particle->position = position;
        particle->velocity = velocity;
        particle->invMass = 1 / mass;
        particle->age = 0;
        particle->lifetime = SampleRange(m_particleLifetime);
        // Force is divided by mass and the plain acceleration is not: a force of 6 on a mass of 2
        // adds 3. The sum is stored per particle, so an obstacle can change it for one particle
        // alone.
        particle->acceleration = CloudAdd(CloudScale(m_force, 1 / mass), m_acceleration);
        particle->angle = Rand() & 15;
        // Brings the new particle up to the end of dt, through the same ageing, drag and obstacles
        // as the others. It may die here, so the particle pointer must not be used afterwards.
        StepParticles(emitter->timer, m_particleArray.m_count - 1, boxMin, boxMax);
    }
    emitter->prevPosition = p1;
    emitter->prevVelocity = v1;
}

// ---------------------------------------------------------------------------
// Interface

CIGrCloud *IGrCloudFromHandle(HGrCloud cloud) {
    // The cast is unchecked, so the handle must belong to a cloud and not to another kind of
    // dynaset.
    return static_cast<CIGrCloud *>(IGrDynasetFromHandle(cloud));
}

HGrCloud GrCloudCreate(u32 transformIndex, float scale, const MathVec3 &force, const MathVec3 &acceleration,
                       float drag, const GrCloudMinMax &particleLifetime, float rebirthProbability,
                       HGrCloud rebirthCloud, u32 flags) {
    CIGrCloud *rebirthCloudPtr = rebirthCloud ? IGrCloudFromHandle(rebirthCloud) : nullptr;
    // A rebirth probability makes no sense without a cloud to be reborn in; a null cloud needs a
    // probability of 0.
    if (!(rebirthCloudPtr || !rebirthProbability))
        AssertFail("rebirthCloudPtr || !rebirthProbability", __FILE__, __LINE__);
    // Written as negated comparisons so that NaN is refused too. A refusal logs and returns null,
    // so callers must be ready for a null handle.
    if (!(particleLifetime.min > 0) || !(particleLifetime.min <= particleLifetime.max)) {
        LogMsg(2, "GrCloud: particle lifetime %g..%g refused", (double)particleLifetime.min,
               (double)particleLifetime.max);
        return nullptr;
    }
    // Stored as a share of RAND_LIMIT: 0.25 becomes a quarter of it. Values above 1 count as 1,
    // and negative ones or a missing rebirth cloud give 0.
    const u32 probability =
        rebirthCloudPtr && rebirthProbability > 0
            ? MathRoundToUnsigned((rebirthProbability < 1 ? rebirthProbability : 1.0f) * (float)RAND_LIMIT)
            : 0;
    CIGrCloud *cloud = new CIGrCloud(transformIndex, scale, force, acceleration, drag, RangeFrom(particleLifetime),
                                     probability, rebirthCloudPtr, flags);
    ASSERT(PropIsInteractive());
    return (HGrCloud)HandleCreate(cloud, "HGrCloud", GR_KEY_GEOSET, nullptr, nullptr);
}

u32 GrCloudAddEmitter(HGrCloud cloud, u32 shape, float period, const GrCloudMinMax &size,
                      const MathVec3 &baseVelocity, const GrCloudMinMax &inherit, const GrCloudMinMax &outward,
                      const GrCloudMinMax &randomVelocity, const GrCloudMinMax &particleMass) {
    // Everything is checked before the array grows, so a refused emitter leaves the cloud
    // unchanged and RangeFrom below cannot assert. The result is the emitter's index, or
    // GR_CLOUD_NO_EMITTER.
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    // Emitters come from model files: what the simulation cannot run is refused here.
    const char *fault = nullptr;
    if (shape >= GR_CLOUD_EMITTER_SHAPES)
        fault = "shape";
    else if (!(period > 0))
        fault = "period";
    else if (!(particleMass.min > 0))
        fault = "particle mass";
    else if (!(size.min <= size.max) || !(inherit.min <= inherit.max) || !(outward.min <= outward.max) ||
             !(randomVelocity.min <= randomVelocity.max) || !(particleMass.min <= particleMass.max))
        fault = "range";
    if (fault) {
        LogMsg(2, "GrCloud: emitter refused, bad %s (shape %u, period %g)", fault, shape, (double)period);
        return GR_CLOUD_NO_EMITTER;
    }

    GrCloudEmitter *emitter = ArrayAddCount(ptr->m_emitters, 1);
    // Constructs the emitter in its slot, so that its model pointer and submodel list start in a
    // valid state.
    new (emitter) GrCloudEmitter{};
    emitter->shape = shape;
    // Starts a full period ahead, so the first update with time in it emits at once instead of
    // waiting.
    emitter->timer = period;
    emitter->period = period;
    emitter->size = RangeFrom(size);
    emitter->baseVelocity = baseVelocity;
    emitter->inherit = RangeFrom(inherit);
    emitter->outward = RangeFrom(outward);
    emitter->randomVelocity = RangeFrom(randomVelocity);
    emitter->particleMass = RangeFrom(particleMass);
    GrMatrixSetIdentity(&emitter->transform);

    // Room for a lifetime's worth of particles of every emitter.
    const float maxLifetime = ptr->MaxLifetime();
    u64 capacity = ptr->m_particleArray.m_count;
    for (const GrCloudEmitter &e : ptr->m_emitters) {
        // With a lifetime of 2, a period of 0.5 reserves 4 + 1 = 5 places, while a period of 0.01
        // would need 201 and is held to 128. Comparing as floats first keeps a huge quotient out
        // of the integer conversion.
        const float perLifetime = maxLifetime / e.period;
        capacity += perLifetime >= (float)kMaxReservePerEmitter ? kMaxReservePerEmitter
                                                                : MathFloorToUnsigned(perLifetime) + 1;
    }
    ptr->m_particleArray.Grow((u32)capacity);
    return ptr->m_emitters.m_count - 1;
}

void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter) {
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    if (emitter >= ptr->m_emitters.m_count)
        return;
    GrCloudEmitter &e = ptr->m_emitters.m_data[emitter];
    // Reads the current world transform, so the caller must have set that up before the call.
    e.transform = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // Until the first update the previous position follows the transform. The first particles then
    // appear at the emitter, not along a path from wherever prevPosition began.
    if (!ptr->m_updated)
        e.prevPosition = {e.transform.m[0][3], e.transform.m[1][3], e.transform.m[2][3]};
}

void GrCloudSetEmitterModel(HGrCloud cloud, u32 emitter, HGrModel model, u32 submodelCount, const u32 *submodels) {
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    CIGrModel *modelPtr = model ? IGrModelFromHandle(model) : nullptr;
    if (!(!model || modelPtr))
        AssertFail("!model || modelPtr", __FILE__, __LINE__);
    if (!(emitter != (unsigned)-1))
        AssertFail("emitter != (unsigned)-1", __FILE__, __LINE__);
    if (!(submodelCount && submodels))
        AssertFail("submodelCount && submodel", __FILE__, __LINE__);
    if (emitter >= ptr->m_emitters.m_count)
        return;
    GrCloudEmitter &e = ptr->m_emitters.m_data[emitter];
    // The new reference is taken before the old one is released, so setting the same model again
    // cannot drop its last reference in between.
    if (modelPtr)
        IGrRefAdd((CRefObject *)modelPtr);
    if (e.model)
        IGrRefRelease((CRefObject *)e.model);
    e.model = modelPtr;
    e.submodels.m_count = 0;
    e.submodels.SetCapacity(submodelCount);
    // The list comes from model files: submodels the model lacks are dropped.
    const u32 available = modelPtr ? modelPtr->m_submodel.Count() : 0;
    for (u32 i = 0; i < submodelCount; ++i) {
        if (modelPtr && submodels[i] >= available) {
            LogMsg(2, "GrCloud: emitter submodel %u of %u dropped", submodels[i], available);
            continue;
        }
        ArrayAdd(e.submodels, submodels[i]);
    }
}

void GrCloudSetObstacles(HGrCloud cloud, u32 count, const MathPlane *planes, const u32 *types, const float *factors) {
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    // The call replaces the whole list, so a count of 0 removes all obstacles.
    ptr->m_obstacles.m_count = 0;
    ptr->m_obstacles.SetCapacity(count);
    for (u32 i = 0; i < count; ++i) {
        // Relies on GR_CLOUD_OBSTACLE_KILL being the highest type. The check keeps unknown types
        // from reaching the assertion in ApplyObstacles.
        if (types[i] > GR_CLOUD_OBSTACLE_KILL) {
            LogMsg(2, "GrCloud: obstacle %u of unknown type %u skipped", i, types[i]);
            continue;
        }
        ArrayAdd(ptr->m_obstacles, GrCloudObstacle{planes[i], types[i], factors[i]});
    }
}

u32 GrCloudUpdate(HGrCloud cloud, float dt, const MathVec3 *, u32 emitterCount, const u32 *emitterEnabled) {
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    ptr->m_updated = 1;
    IGrPerfAddCounter(GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM, ptr->m_particleArray.m_count);
    // A zero dt reports whether particles live and leaves particles and bound as they are. It must
    // come before Emit, which divides by dt.
    if (dt == 0)
        return ptr->m_particleArray.m_count != 0;
    const float inf = __builtin_inff();
    // Starts inverted, so that the first point widened into it sets all six sides.
    MathVec3 boxMin = {inf, inf, inf}, boxMax = {-inf, -inf, -inf};
    // Living particles are stepped before the emitters run. In the other order new particles,
    // already advanced by their own remainder, would be stepped a second time.
    if (ptr->m_particleArray.m_count)
        ptr->StepParticles(dt, 0, &boxMin, &boxMax);
    // The smaller count is used, so emitterEnabled needs entries only for emitters that exist, and
    // emitters beyond emitterCount stay idle.
    const u32 emitters = emitterCount < ptr->m_emitters.m_count ? emitterCount : ptr->m_emitters.m_count;
    for (u32 i = emitters; i-- > 0;) {
        if (emitterEnabled[i])
            ptr->Emit(&ptr->m_emitters.m_data[i], dt, &boxMin, &boxMax);
    }
    const float lim = GR_DYNASET_BOUND_LIMIT;
    const bool inside = boxMin.x > -lim && boxMin.y > -lim && boxMin.z > -lim && boxMax.x < lim && boxMax.y < lim &&
                        boxMax.z < lim;
    // The count is tested as well because an untouched box, with min at +inf and max at -inf,
    // passes the inside test. NaN or far-off coordinates fail it and clear the bound.
    if (inside && ptr->m_particleArray.m_count) {
        // The box covers only particle positions, so it is padded by 1.5 times the default scale:
        // a scale of 4 adds 6 on each side.
        const float w = 1.5f * ptr->m_defaultScale;
        ptr->SetBoundFromBox({boxMin.x - w, boxMin.y - w, boxMin.z - w}, {boxMax.x + w, boxMax.y + w, boxMax.z + w});
    } else {
        ptr->ClearBound();
    }
    return ptr->m_particleArray.m_count != 0;
}

// Removes the emitters for good, which makes their indices invalid, but leaves the particles to
// live out their time. Returns the longest time any of them has left, or 0 when there are none:
// lifetime 3 at age 1 counts as 2.
float GrCloudStopEmitters(HGrCloud cloud) {
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    for (GrCloudEmitter &emitter : ptr->m_emitters)
        FreeEmitter(&emitter);
    ptr->m_emitters.m_count = 0;
    float longest = 0;
    for (const GrCloudParticle &particle : ptr->m_particleArray) {
        const float left = particle.lifetime - particle.age;
        longest = left > longest ? left : longest;
    }
    return longest;
}
