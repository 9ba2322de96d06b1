// Model file decompression codecs: the compact codes of the compressed model
// chunks (variable-length deltas of key times and angle words, packed unit
// vectors, quantised texture coordinates, group runs) and the decoders that
// rebuild the loadable submodel, animation and texture animation records
// from them.
//
// Every decoder reads from a cursor that it advances and an end that it
// never passes; a decoder that would need a byte at or beyond the end, or
// finds a count out of its bounds, returns 0 and its caller fails the whole
// chunk. Only the two variable-length codes log.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Sequence id of a sound-effect key that belongs to no sequence.
constexpr u32 MDL_SEQUENCE_NONE = 0xd3bdf2c9;
// Bloated sequence index of such a key.
constexpr u32 MDL_SOUND_KEY_NO_SEQUENCE = 0x10000;
// Index lists of a level of detail must stay below this many indices.
constexpr u32 MDLEXP_GEOSET_MAX_TRIS = 65535;

// Compressed record sizes.
constexpr u32 MDL_COMP_SUBMODEL_HEADER_BYTES = 32;
constexpr u32 MDL_COMP_ANIMATION_BYTES = 22;
constexpr u32 MDL_COMP_TEX_ANIM_BYTES = 24;
constexpr u32 MDL_COMP_SEQUENCE_BYTES = 22;
constexpr u32 MDL_COMP_SOUND_KEY_BYTES = 20;
constexpr u32 MDL_SOUND_KEY_WIDE_BYTES = 21;

// Compressed submodel flags.
enum : u32 {
    MDL_COMP_SUBMODEL_NO_LOD1 = 0x2,
    MDL_COMP_SUBMODEL_NO_LOD2 = 0x4,
    MDL_COMP_SUBMODEL_TANGENTS = 0x8,
    MDL_COMP_SUBMODEL_BITANGENTS = 0x10,
    MDL_COMP_SUBMODEL_FLAG0 = 0x20, // becomes bit 0 of the loadable flags
};

// One value of the signed delta code into *out: `previous` plus or minus the
// coded magnitude, modulo 65536. 1, or 0 after logging the level of the
// byte that is missing or bad.
u32 ExpandSignedDeltaVLEToWord(const u8 **cursor, const u8 *end, u16 *out, u16 previous);

// `count` values of the delta-of-delta code (a non-decreasing sequence such
// as key times), written as u32 at *outCursor, which advances by `count`
// values. 1, or 0 (logged unless the very first byte of a value is missing).
u32 ExpandUnsignedDeltaDeltaVLEToDword(u8 **outCursor, const u8 **cursor, const u8 *end, u32 count);

// `count` key times followed by `count` rotations (three angle words each)
// into u32 times and {x, y, z, w} quaternions at *outCursor, which ends after
// them (20 bytes a key). 1 or 0.
u32 MdlDecompRotationKeys(u8 **outCursor, const u8 **cursor, const u8 *end, u32 count);

// The angle of one angle word: word 0 is -pi, word 65535 is +pi.
float MdlDecompAngle(u16 word);
// The quaternion {x, y, z, w} of three angle words (before the hemisphere
// rule of a key list).
void MdlDecompAnglesToQuat(const u16 words[3], float quat[4]);

// `count` packed unit vectors ({u16, u16} each, unaligned) into three f32
// each.
void MdlDecompPackedVectors(u32 count, const u8 *packed, float *out);

// One compressed submodel record, appended to `dest` in its loadable form.
// `skinned` is the geometry's skinned flag; the error targets build the
// level-of-detail lists (0 for none). 1 or 0.
u32 MdlDecompSubmodel(const u8 **cursor, const u8 *end, CArray<u8> *dest, u32 skinned, float lodError1,
                      float lodError2);

// The level-of-detail index lists of a submodel, each reduced from the full
// list to its error target with the locked vertices (the first u16 of each
// 12-byte record) kept: *lod1Count and *lod2Count are the full count when a
// reduction saves less than a tenth (or its target is 0); otherwise the
// reduced list is in lod1 or lod2. 1, or 0 when a reduced list is too long
// to store.
u32 MdlDecompSubmodelLods(float lodError1, float lodError2, u32 vertexCount, u32 grFvf, u32 stride,
                          const u8 *vertices, const u16 *indices, u32 indexCount, CArray<u16> *lod1,
                          CArray<u16> *lod2, u32 *lod1Count, u32 *lod2Count, const u8 *locked, u32 lockedCount);

// The animation section ({u32 n; i32 w}, n compressed bone records) appended
// to `dest` in its loadable form (n bone headers, then every bone's track);
// sets the animation count and word of the 88-byte skeleton header. 1 or 0.
u32 MdlDecompAnimations(const u8 **cursor, const u8 *end, CArray<u8> *dest, u8 *skelHeader);

// The texture animation section ({u32 n; u32 x}, n compressed records)
// appended to `dest` in its loadable form; sets the texture animation count
// and word of the skeleton header. 1 or 0.
u32 MdlDecompTextureAnimations(const u8 **cursor, const u8 *end, CArray<u8> *dest, u8 *skelHeader);

// The diagnostic checksum of a chunk that failed to convert (logged with the
// failure).
u32 MdlDecompChecksum(const void *data, u32 bytes);

// --- Cloths ---------------------------------------------------------------------
// A compressed cloth record: 31 bytes of header, then its arrays.
constexpr u32 MDL_COMP_CLOTH_HEADER_BYTES = 31;

// The cloth block's records (`count` of them, the first at *cursor, none
// reaching `end`), each appended to `out` in its loadable form with its
// distance constraints and weights. 0 for a malformed record: a size that
// runs past the end, an index or weight record out of range, a constrained
// edge shorter than 0.001, a vertex no triangle uses. Unless flag 0x02 is
// set or every vertex is locked, a reduced level of detail with half the
// triangles is built; when it fails validation the cloth keeps its full mesh
// only and gains flag 0x02.
u32 MdlDecompCloth(u32 count, const u8 **cursor, const u8 *end, CArray<u8> *out);

// The reduced level of detail of a cloth of `vertexCount` vertices of
// `vertexSize` bytes (format `grFvf`), its first `lockedCount` locked:
// `reduced` gets the reduced index list; the vertices are renumbered (locked
// ones keep their index, then in order of first use by the reduced list,
// then by the full list), `vertices` and `indices` rewritten in that order
// and `remap` given each old vertex's new index; *reducedVertexCount is the
// largest reduced index + 1. Every vertex the reduced mesh drops (from
// *reducedVertexCount on) gets the three corners of its nearest reduced
// triangle and its barycentric weights there. False when some unlocked
// vertex is used by no triangle.
struct MeshReduceAdjacency;
bool MdlClothBuildLod(u32 vertexCount, u32 vertexSize, u32 grFvf, u32 lockedCount,
                      const MeshReduceAdjacency &adjacency, CArray<u8> *vertices, CArray<u16> *indices,
                      CArray<u16> *reduced, CArray<u16> *remap, u32 *reducedVertexCount,
                      CArray<float> *barycentric, CArray<u16> *barycentricIndices);

// The distance constraints of a mesh: every edge (and with `bend`, the edge
// between the far corners of two triangles sharing an edge) with a vertex of
// index `lockedCount` or more, as u16 pairs and rest lengths. False when a
// constrained edge is shorter than 0.001 or not finite.
bool MdlClothBuildConstraints(u32 vertexCount, u32 vertexSize, const u8 *vertices, u32 indexCount,
                              const u16 *indices, u32 lockedCount, const i32 *adjacency, u32 bend,
                              CArray<u16> *pairs, CArray<float> *restLengths);

// 1 when every locked vertex (0..lockedCount-1) is used and every edge of the
// mesh is reached from a locked vertex; else 0, logging the first edge that
// is not.
u32 MdlClothValidate(u32 vertexCount, u32 indexCount, const u16 *indices, u32 lockedCount);
