// Particle clouds: smoke, sparks, dust and spell effects. A cloud is a member
// of the dynaset family that owns its emitters, simulates its particles in
// its own space and writes them as camera-facing quads or triangles (or flat
// turned quads) straight into the back end's buffers when it is drawn.
//
// Every random choice comes from Rand() (base/rtl/rand.h), so a simulation is
// reproducible from the generator's state. Interactive thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grmodel.h"

HANDLE_DECLARE(HGrCloud);

// Creation flags.
enum : u32 {
    GR_CLOUD_QUAD_GEOMETRY = 0x1, // quads of 4 vertices and 6 indices, else triangles of 3 vertices
    GR_CLOUD_FLAT = 0x2,          // quads in the output's x-y plane, turned by the angle index
};

enum : u32 {
    GR_CLOUD_EMITTER_RING = 0,
    GR_CLOUD_EMITTER_LINE = 1,
    GR_CLOUD_EMITTER_MODEL = 2,
    GR_CLOUD_EMITTER_RECT = 3,
    GR_CLOUD_EMITTER_SPHERE = 4,
    GR_CLOUD_EMITTER_SHAPES = 5,
};

enum : u32 {
    GR_CLOUD_OBSTACLE_BOUNCE = 0,
    GR_CLOUD_OBSTACLE_SLIDE = 1,
    GR_CLOUD_OBSTACLE_STOP = 2,
    GR_CLOUD_OBSTACLE_KILL = 3,
};

// What GrCloudAddEmitter returns for an emitter it refused.
constexpr u32 GR_CLOUD_NO_EMITTER = 0xFFFFFFFF;
// Particles of one cloud at most: rates and lifetimes come from files, and
// their product would otherwise decide the memory a cloud takes.
constexpr u32 GR_CLOUD_MAX_PARTICLES = 65536;

// A {min, max} pair as callers pass it.
struct GrCloudMinMax {
    float min;
    float max;
};

// A randomised quantity: min + Rand() x extent / RAND_LIMIT.
struct GrCloudRange {
    float min;
    float extent;
};

struct GrCloudEmitter {
    u32 shape;
    float timer;
    float period;
    GrCloudRange size;
    MathVec3 baseVelocity;
    GrCloudRange inherit;
    GrCloudRange outward;
    GrCloudRange randomVelocity;
    GrCloudRange particleMass;
    MathVec3 prevPosition;
    MathVec3 prevVelocity;
    CIGrModel *model;
    CArray<u32> submodels;
    GrMatrix transform;
};

struct GrCloudParticle {
    MathVec3 position;
    MathVec3 velocity;
    MathVec3 acceleration;
    float invMass;
    float age;
    float lifetime;
    u32 angle; // 0..15
};

struct GrCloudObstacle {
    MathPlane plane;
    u32 type;
    float factor;
};

struct GrCloudFlipbook {
    u32 cellsX;
    u32 cellsY;
    u32 start;
    u32 count;
    float fps;
    CArray<MathVec2> texCoords; // 4 corners per frame
};

// The drawn vertex.
struct CloudVertex {
    static constexpr u32 Fvf = 0x109;
    MathVec3 position;
    u32 color;
    MathVec2 tex;
};

class CIGrCloud : public CIGrDynasetBase {
public:
    CIGrCloud(u32 transformIndex, float scale, const MathVec3 &force, const MathVec3 &acceleration, float drag,
              const GrCloudRange &lifetime, u32 rebirthProbability, CIGrCloud *rebirthCloud, u32 flags);
    ~CIGrCloud() override;

    u32 GetVertexFvf() const override { return CloudVertex::Fvf; }
    void OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                        const GrMatrix *matrices, const GrMatrix *view, u32 *outTransformed,
                        u32 materialFlags) override;
    u32 GetIndexCount() const override;
    u32 GetVertexCount() const override;

    float MaxLifetime() const { return m_particleLifetime.min + m_particleLifetime.extent; }
    // Ages and moves particles `last` down to `start`, widening the box.
    void StepParticles(float h, u32 start, MathVec3 *boxMin, MathVec3 *boxMax);
    void Emit(GrCloudEmitter *emitter, float dt, MathVec3 *boxMin, MathVec3 *boxMax);
    // Ramp lookups by particle age.
    u32 RampIndex(float age) const;

    u32 m_updated = 0;
    MathVec3 m_force;
    MathVec3 m_acceleration;
    float m_drag;
    GrCloudRange m_particleLifetime;
    u32 m_rebirthProbability;
    CIGrCloud *m_rebirthCloud;
    u32 m_flags;
    GrCloudFlipbook *m_flipbook = nullptr;
    CArray<GrCloudEmitter> m_emitters{1};
    CArray<GrCloudParticle> m_particleArray{4};
    CArray<GrCloudObstacle> m_obstacles;
    CArray<u32> m_colorRamp;
    CArray<float> m_scaleRamp;
    float m_defaultScale;
    float m_rampRate = 0;
};

// force and acceleration per particle (force divided by its mass); drag
// damps velocity per second. A lifetime whose min is not above 0 (data from a
// model file) is logged and gives a null handle.
HGrCloud GrCloudCreate(u32 transformIndex, float scale, const MathVec3 &force, const MathVec3 &acceleration,
                       float drag, const GrCloudMinMax &particleLifetime, float rebirthProbability,
                       HGrCloud rebirthCloud, u32 flags);
// The new emitter's index. A shape, period, mass or range the simulation
// cannot use is logged and refused with GR_CLOUD_NO_EMITTER.
u32 GrCloudAddEmitter(HGrCloud cloud, u32 shape, float period, const GrCloudMinMax &size,
                      const MathVec3 &baseVelocity, const GrCloudMinMax &inherit, const GrCloudMinMax &outward,
                      const GrCloudMinMax &randomVelocity, const GrCloudMinMax &particleMass);
// The top of the world transform stack becomes the emitter's transform.
void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter);
// Surface points of the model's submodels feed the model shape; a null model
// clears it.
void GrCloudSetEmitterModel(HGrCloud cloud, u32 emitter, HGrModel model, u32 submodelCount, const u32 *submodels);
// planes: 4 floats each.
void GrCloudSetObstacles(HGrCloud cloud, u32 count, const MathPlane *planes, const u32 *types, const float *factors);
// Nonzero while particles remain. wind is accepted and not read.
u32 GrCloudUpdate(HGrCloud cloud, float dt, const MathVec3 *wind, u32 emitterCount, const u32 *emitterEnabled);
// Removes every emitter; the longest remaining lifetime of the live particles.
float GrCloudStopEmitters(HGrCloud cloud);

void GrCloudSetColorRamp(HGrCloud cloud, u32 rampKeyCount, const float *rampTime, const u32 *rampColor);
void GrCloudSetScaleRamp(HGrCloud cloud, u32 rampKeyCount, const float *rampTime, const float *rampScale);
void GrCloudSetFlipbook(HGrCloud cloud, u32 cellsX, u32 cellsY, u32 start, u32 count, float fps);

CIGrCloud *IGrCloudFromHandle(HGrCloud cloud);
