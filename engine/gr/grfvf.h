// Vertex formats: one 32-bit word of component flags describes every vertex
// array of the renderer. Components lie tightly packed in flag order, so the
// word alone gives the vertex size and each component's offset.
//
// ConvertFvf converts arrays between formats, optionally transforming them by
// one matrix per vertex group. Common format pairs have fast paths that
// register themselves before main; every other pair takes the per-vertex
// path, which gives the same bytes.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmatrix.h"

enum : u32 {
    GR_FVF_POSITION = 0x0001,      // x, y, z floats
    GR_FVF_GROUP = 0x0002,         // u32 group index
    GR_FVF_NORMAL = 0x0004,        // 3 floats
    GR_FVF_DIFFUSE = 0x0008,       // u32 colour
    GR_FVF_TANGENT = 0x0010,       // 3 floats
    GR_FVF_BITANGENT = 0x0020,     // 3 floats
    GR_FVF_TANGENT_FRAME = 0x0040, // normal, tangent, bitangent packed, one u32 each
    GR_FVF_TEXCOORD0 = 0x0100,     // set i at GR_FVF_TEXCOORD0 << i, 2 floats each
    GR_FVF_TEXCOORD_MASK = 0xFF00,
};

constexpr u32 GR_FVF_TEXCOORD_SETS = 8;

// Mask of the first n texture-coordinate sets.
constexpr u32 GR_FVF_TEXCOORDS(u32 n) {
    return ((1u << n) - 1) << 8;
}

// Sets up to the highest one present; 0 when none is.
constexpr u32 GR_FVF_TEXCOORD_COUNT(u32 fvf) {
    return (fvf & GR_FVF_TEXCOORD_MASK) ? 32u - (u32)__builtin_clz(fvf & GR_FVF_TEXCOORD_MASK) - 8u : 0u;
}

u32 GrFvfGetVertexSize(u32 fvf);

// Byte offset of a component (one flag bit) inside a vertex of `fvf`,
// whether or not the format has it.
u32 GrFvfGetOffset(u32 fvf, u32 component);

// Format of a model's combined vertex buffer: position, texture sets,
// normals when asked, and group indices for more than one group.
void GrFvfBuild(bool normals, u32 texCoordSets, u32 groupCount, u32 *fvf, u32 *vertexSize);

// Converts `count` vertices of sourceFvf into destFvf vertices written from
// vertex `destFirst` of dest. With `transform`, or when a grouped source goes
// to an ungrouped destination, positions and vectors go through
// matrices[group]. matrices may be null when nothing is transformed.
void ConvertFvf(void *dest, u32 destFirst, u32 destFvf, const void *source, u32 sourceFvf, u32 count,
                const GrMatrix *matrices, u32 transform);
void IGrConvertFvf(void *dest, u32 destFvf, const void *source, u32 sourceFvf, u32 count,
                   const GrMatrix *matrices);
// The per-vertex conversion that every fast path must equal; `transform` is
// the effective transform (ConvertFvf's step 3 already applied).
void IGrConvertFvfGeneric(void *dest, u32 destFvf, const void *source, u32 sourceFvf, u32 count,
                          const GrMatrix *matrices, u32 transform);

// One signed distance per vertex: to plane `group` for grouped formats, else
// to plane 0. Planes are 4 floats each {a, b, c, d}.
void IGrFvfPlaneDistances(float *distances, const void *vertices, u32 fvf, u32 count, const float *planes);

// Transforms texture set `texCoord` of vertices first .. first + count - 1 in
// place by the 2-D part of `matrix`.
void GrFvfTransformTexCoords(void *vertices, u32 first, u32 fvf, u32 texCoord, u32 count, const GrMatrix &matrix);

// Packs a unit vector into one word: 8 bits per component, x in bits 16..23.
u32 GrFvfPackUnitVector(const float v[3]);

// A registered converter for one (destination, source, transform) key.
class FvfFastPath {
public:
    FvfFastPath(u32 destFvf, u32 sourceFvf, u32 transform);
    virtual ~FvfFastPath() = default;
    FvfFastPath(const FvfFastPath &) = delete;
    FvfFastPath &operator=(const FvfFastPath &) = delete;

    // Writes count vertices from dest up to destEnd.
    virtual void Convert(void *dest, void *destEnd, const void *source, u32 count,
                         const GrMatrix *matrices) const = 0;

    static u32 HashKey(u32 destFvf, u32 sourceFvf, u32 transform) {
        return (destFvf >> 4) ^ (sourceFvf * 2) ^ (transform ? 1u : 0u) ^ destFvf;
    }

    u32 m_destFvf;
    u32 m_sourceFvf;
    u32 m_transform;
    CHashLink m_link;
};

// The registered fast path of a key, or null.
const FvfFastPath *FvfFindFastPath(u32 destFvf, u32 sourceFvf, u32 transform);
// Registered fast paths in registration order: the first, then the next.
const FvfFastPath *FvfFirstFastPath();
const FvfFastPath *FvfNextFastPath(const FvfFastPath *path);

// Builds interleaved position, normal and texture-set vertices from separate
// arrays; the destination format is position | normal | texCoordSets sets.
class FvfStreamInterleaver {
public:
    FvfStreamInterleaver(u32 texCoordSets, u32 negateNormals);
    virtual ~FvfStreamInterleaver() = default;
    FvfStreamInterleaver(const FvfStreamInterleaver &) = delete;
    FvfStreamInterleaver &operator=(const FvfStreamInterleaver &) = delete;

    // texCoords holds texCoordSets pairs of floats per vertex.
    virtual void Interleave(void *dest, const MathVec3 *positions, const MathVec3 *normals, const float *texCoords,
                            u32 count) const = 0;

    u32 m_texCoordSets;
    u32 m_negateNormals;
    CHashLink m_link;
};

const FvfStreamInterleaver *FvfFindStreamInterleaver(u32 texCoordSets, u32 negateNormals);
