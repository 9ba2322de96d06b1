// Cloth: capes, banners, skirts and flags that hang from animated models.
// A cloth is a dynaset whose vertices a small mass-spring simulation moves.
// Locked vertices follow the transforms of their vertex groups; the others
// are particles stepped by Verlet integration at a fixed 30 Hz, held at their
// rest distances by distance constraints, pushed out of colliders on the
// model's transforms and optionally blended back towards their animated
// places (soft lock). A cloth has one or two levels of detail; its output
// interpolates between the last two steps so it moves smoothly at any frame
// rate.
//
// Model data feeds the vertex groups, collider transforms, constraints and
// level transitions; indices outside their arrays are logged and skipped, not
// asserted on.
//
// Interactive thread only: the shared output scratch arrays and the global
// switch assume it.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodel.h"

HANDLE_DECLARE(HGrCloth);

// Creation flags.
enum : u32 {
    GR_CLOTH_DOUBLE_SIDED = 0x1,     // a reversed copy of every triangle, drawn with negated normals
    GR_CLOTH_NORMALIZE_NORMALS = 0x2, // unit normals after each step, else area-weighted sums
    GR_CLOTH_SOFT_LOCK = 0x4,         // free vertices blend towards their animated places
};

// Collider shapes.
enum : u32 {
    GR_CLOTH_COLLIDER_CYLINDER = 0, // radius around the axis from the centre towards +axis, open-ended
    GR_CLOTH_COLLIDER_PLANE = 1,    // through the centre, the axis its normal; particles stay on the + side
    GR_CLOTH_COLLIDER_SPHERE = 2,
    GR_CLOTH_COLLIDER_TYPES = 3,
};

// The simulation's fixed step, in seconds, and its square.
constexpr float GR_CLOTH_STEP = 1.0f / 30.0f;
constexpr float GR_CLOTH_STEP_SQ = GR_CLOTH_STEP * GR_CLOTH_STEP;
// A reference move beyond this distance (squared) between steps is a
// teleport: the cloth moves along rigidly and loses its velocity.
constexpr float GR_CLOTH_TELEPORT_DIST_SQ = 1600.0f;

struct GrClothConstraint {
    u32 index[2];
    float restLength; // model units, scaled with the model
};

// Centre, axis and radius are in the space of world transform transformIndex.
struct GrClothCollider {
    u32 type;
    u32 transformIndex;
    MathVec3 centre;
    MathVec3 axis;
    float radius;
};

// A level-0 vertex beyond level 1's count, rebuilt from three level-1 ones.
struct GrClothLodTransition {
    float weight[3];
    u16 vertex[3];
};

// The particle state of one level of detail.
struct CClothPositionSet {
    u32 GetPositionCount() const { return positionCount; }

    CArrayExact<MathVec3> positions;
    CArrayExact<MathVec3> previous;
    u32 positionCount = 0;
    CArray<GrClothConstraint> constraints{21};
    CArray<MathVec3> lockedRest{21};  // locked vertices in the model's space
    CArray<MathVec3> lockedWorld{21}; // the same through their groups at the last step
};

class CIGrCloth : public CIGrDynasetBase {
public:
    CIGrCloth(u32 groupCount, const u32 *groupTransformCount, u32 transformCount, const u32 *transforms)
        : CIGrDynasetBase(groupCount, groupTransformCount, transformCount, transforms) {}
    ~CIGrCloth() override;

    u32 GetTag() const override { return m_tag; }
    u32 GetVertexFvf() const override { return m_fvf; }
    // Positions relative to the submodel's first transform, interpolated
    // between the last two steps; a double-sided cloth writes its vertices
    // twice, the second time with negated normals.
    void OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                        const GrMatrix *matrices, const GrMatrix *view, u32 *outTransformed,
                        u32 materialFlags) override;
    u32 GetIndexCount() const override;
    u32 GetVertexCount() const override;

    CClothPositionSet m_cps[2];
    u32 m_tag = 0;
    u32 m_doubleSided = 0;
    u32 m_resetPending = 0;
    u32 m_flags = 0;
    u32 m_fvf = 0;
    CArray<u16> m_ib[2] = {CArray<u16>(128), CArray<u16>(128)};
    GrMatrix m_xform{};
    GrMatrix m_xformPrev{};
    float m_scale = 0;
    u32 m_lodLevel = 0;
    float m_timeAccum = 0;
    CArray<MathVec3> m_normals{21};
    CArray<MathVec3> m_normalsPrev{21};
    u32 m_numLockedVerts = 0;
    u32 m_numLodLevels = 0;
    CArray<GrClothCollider> m_colliders{7};
    u32 m_vertexSize = 0;
    CArray<float> m_texCoords; // vertexCount x m_texCoordSets pairs
    u32 m_texCoordSets = 0;
    CArray<GrClothLodTransition> m_lodTransitions{12};
    u32 m_lodVertexCount[2] = {0, 0};
    CArray<u32> m_vertGroups;
    CArray<MathVec3> m_restPositions;
    CArray<float> m_softLock;
};

// vertices: vertexCount records of a position and texCoordSets float pairs;
// indices: indexCount u16, a multiple of 3; vertGroups: numLockedVerts group
// indices (vertexCount with GR_CLOTH_SOFT_LOCK), zeros when null. The table
// arguments give the dynaset's groups.
HGrCloth GrClothCreate(u32 texCoordSets, u32 vertexCount, const float *vertices, u32 indexCount,
                       const u16 *indices, u32 numLockedVerts, const u32 *vertGroups, u32 groupCount,
                       const u32 *groupTransformCount, u32 transformCount, const u32 *transforms, u32 flags);
// Replaces the level's constraints: count u16 index pairs and count rest
// lengths (read unaligned).
void GrClothSetConstraints(HGrCloth cloth, u32 level, u32 count, const u16 *pairs, const void *restLengths);
void GrClothAddCollider(HGrCloth cloth, u32 type, u32 transformIndex, const float *centre, const float *axis,
                        float radius);
// One simulation call: at most one 30 Hz step however long dt is. force is
// an acceleration (3 floats); iterations the constraint passes (1 or more).
void GrClothUpdate(HGrCloth cloth, float dt, u32 iterations, HGrModel model, u32 submodel, const float *force,
                   float mass);
// The global switch; a switched-off cloth neither steps nor draws.
void GrClothEnable(u32 on);

// Level 1: the first vertexCount vertices of level 0 with their own indices;
// weights and vertices hold one triple each per further level-0 vertex.
void GrClothSetLowLod(HGrCloth cloth, u32 vertexCount, u32 indexCount, const u16 *indices, const float *weights,
                      const u16 *vertices);
// One blend weight per free vertex of level 0: 1 draws it at its animated
// place, 0 at its simulated one.
void GrClothSetSoftLock(HGrCloth cloth, u32 count, const float *weights);
// Switches the level of detail (clamped to the levels there are).
void GrClothSetLod(HGrCloth cloth, u32 level);

// Internal: the cloth behind a handle.
CIGrCloth *IGrClothFromHandle(HGrCloth cloth);
