// Model vertex formats: the vertex format word of model files and its
// conversion to the renderer's vertex format, shared by the model loader,
// the model file conversion and the model combination.
//
// A model word keeps position, group index, normal and diffuse colour in
// bits 0..3 as the renderer does, texture coordinate sets 0..7 in bits 4..11
// and tangent and bitangent in bits 12 and 13.
#pragma once

#include "base/rtl/types.h"

enum : u32 {
    MDL_FVF_POSITION = 0x0001,
    MDL_FVF_GROUP = 0x0002,
    MDL_FVF_NORMAL = 0x0004,
    MDL_FVF_DIFFUSE = 0x0008,
    MDL_FVF_TEXCOORD0 = 0x0010, // set i at MDL_FVF_TEXCOORD0 << i
    MDL_FVF_TANGENT = 0x1000,
    MDL_FVF_BITANGENT = 0x2000,
};

// The renderer's vertex format of a model word (low 16 bits used).
u16 MdlFvfToGrFvf(u32 modelFvf);

// The model word of a mesh with the given streams into *modelFvf; the
// vertex size of its renderer format into *vertexSize and as the result.
// Position is always present; the group index when `hasGroups` or more than
// one group.
u32 MdlFvfFromStreams(u32 hasNormals, u32 hasTangents, u32 hasBitangents, u32 hasGroups, u32 texCoordCount,
                      u32 groupCount, u32 *modelFvf, u32 *vertexSize);

// Interleaves separate streams into `vertexCount` renderer vertices of
// `stride` bytes: every component of `grFvf` but the diffuse colour, each
// source read sequentially; the group index of vertex v is the group g whose
// run (groupVertexCounts[g] vertices, groups in order) covers v.
void MdlFvfInterleave(u8 *dest, u32 grFvf, u32 stride, u32 vertexCount, const float *positions,
                      const float *normals, const float *tangents, const float *bitangents,
                      const float *const *texCoordSets, u32 groupCount, const u32 *groupVertexCounts);

// 1 when every texture coordinate of the two vertices differs by at most
// 1/256, else 0. The format must have a texture coordinate set.
u32 MdlFvfTexCoordsEqual(u32 grFvf, u32 stride, const u8 *a, const u8 *b);
