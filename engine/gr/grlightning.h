// Lightning: short-lived jagged bolts between sources and targets (spell arcs,
// electric discharges), a member of the dynaset family. Each source emits
// bolts at its own period towards a random enabled target; a bolt is a
// camera-facing ribbon of 2 x numSegments + 2 vertices along a random
// midpoint-displacement shape, which the effect regenerates for all bolts at a
// fixed frequency. Models create the effect, move its sources and targets as
// they animate and advance it every frame.
//
// Random choices come from the thread's Rand() sequence. Interactive thread
// only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grdynaset.h"

HANDLE_DECLARE(HGrLightning);

enum : u32 {
    GR_LIGHTNING_RANDOM_OFFSET = 0x1, // each bolt adds its own random value to its texture coordinate
};

// Shapes of the end points.
enum : u32 {
    GR_LIGHTNING_SHAPE_DISC = 0,       // a point of a disc in the x-y plane
    GR_LIGHTNING_SHAPE_HEMISPHERE = 1, // a point of the half ball facing the other end
    GR_LIGHTNING_SHAPE_SPHERE = 2,     // a point of the ball
    GR_LIGHTNING_SHAPES = 3,
};

constexpr u32 GR_LIGHTNING_MAX_TARGETS = 32;
constexpr u32 GR_LIGHTNING_MAX_RAMP = 16; // colour samples at most
constexpr float GR_LIGHTNING_MIN_PERIOD = 0.01f;
// Segments of one bolt at most: each bolt's points are allocated from it.
constexpr u32 GR_LIGHTNING_MAX_SEGMENTS = 4096;

// A randomised quantity: min + a random share of extent.
struct GrLightningRange {
    float min;
    float extent; // max - min
};

struct GrLightningParams {
    GrLightningRange lifetime; // of a bolt, seconds
    u32 flags;                 // GR_LIGHTNING_*
    float frequency;           // shape regenerations per second; 0 never
    u32 numSegments;           // interior points per bolt, at least 1
    float scrollSpeed;         // texture cycles per second; 0 none
    float textureLength;       // bolt length per texture repetition
    float width;               // half width of the ribbon
    float amplitude;           // displacement scale
};

struct GrLightningSource {
    MathVec3 position;
    u32 shape;
    GrLightningRange size;
    float timer;
    float period;
    u32 targetMask; // bit i allows target i
};

struct GrLightningTarget {
    MathVec3 position;
    u32 shape;
    GrLightningRange size;
};

struct GrLightningBolt {
    MathVec3 start;
    MathVec3 end;
    float age;
    float lifetime;
    MathVec2 *points; // numSegments + 2 offsets; the first and last are (0, 0)
    float random;     // in [0, 1]
    u32 source;
    u32 target;
};

struct GrLightningVertex {
    static constexpr u32 Fvf = 0x109; // position, diffuse, one texture set
    MathVec3 position;
    u32 color;
    float u, v;
};

class CIGrLightning : public CIGrDynasetBase {
public:
    CIGrLightning(u32 transformIndex, const GrLightningParams &params);
    ~CIGrLightning() override;

    u32 GetVertexFvf() const override { return GrLightningVertex::Fvf; }
    void OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                        const GrMatrix *matrices, const GrMatrix *view, u32 *outTransformed,
                        u32 materialFlags) override;
    u32 GetIndexCount() const override { return 6 * m_params.numSegments * m_bolts.Count(); }
    u32 GetVertexCount() const override { return 2 * (m_params.numSegments + 1) * m_bolts.Count(); }

    // A new random shape for the bolt.
    void NewShape(GrLightningBolt *bolt);
    void Spawn(u32 sourceIndex, u32 enabledTargets);
    u32 RampColor(float age) const;

    CArray<GrLightningBolt> m_bolts{5};
    CArray<u32> m_colorRamp;
    float m_regenTimer = 0;
    CArray<MathVec2 *> m_freePoints{64};
    GrLightningParams m_params;
    float m_rampRate = 0;
    CArray<GrLightningSource> m_sources{7};
    CArray<GrLightningTarget> m_targets{10};
    float m_phase = 0;
};

// lifetime: a {min, max} pair. A segment count of 0 (the index layout needs
// one interior point) or a lifetime whose min exceeds its max is refused with
// a log line: the result is null.
HGrLightning GrLightningCreate(u32 transformIndex, const float *lifetime, float frequency, u32 numSegments,
                               float scrollSpeed, float textureLength, float width, float amplitude, u32 flags);
// size: a {min, max} pair. Shapes outside GR_LIGHTNING_SHAPE_* and sizes
// whose min exceeds the max come from model data: they are logged and taken
// as a disc and as {min, min}. Returns the source index.
u32 GrLightningAddSource(HGrLightning lightning, u32 shape, float period, const float *size,
                         const MathVec3 &position, u32 targetMask);
void GrLightningAddTarget(HGrLightning lightning, u32 shape, const float *size, const MathVec3 &position);
// Live bolts of the source (target) follow its movement.
void GrLightningSetSource(HGrLightning lightning, u32 index, u32 shape, float period, const float *size,
                          const MathVec3 &position, u32 targetMask);
void GrLightningSetTarget(HGrLightning lightning, u32 index, u32 shape, const float *size,
                          const MathVec3 &position);
// Bolt colour by age: count keys of ascending times (seconds) and ARGB colours.
void GrLightningSetColorRamp(HGrLightning lightning, u32 count, const float *times, const u32 *colors);
// Advances by dt seconds (at most 1); bit i of the masks enables source
// (target) i. Nonzero while bolts exist.
u32 GrLightningUpdate(HGrLightning lightning, float dt, u32 sourceMask, u32 targetMask);

// Internal: the object behind the handle.
CIGrLightning *IGrLightningFromHandle(HGrLightning lightning);
