// Cluster models: very simple models (one submodel, one material, one
// texture) that the ground-cover code draws in many copies itself. Cluster
// info loads a list of model files and hands back one geoset, one texture
// index and two flags per file, with each distinct texture created once so
// that the caller can batch the copies that share a texture.
#pragma once

#include "engine/gr/grgeo.h"
#include "engine/gr/grtex.h"

// Cluster flags of one file.
enum : u32 {
    MODEL_CLUSTER_FLAG_GEOMETRY_20 = 0x1, // the geometry's flag 0x20
    MODEL_CLUSTER_FLAG_TEXCOORDS = 0x2,   // the vertices carry texture coordinates
};

// Fills, per file i: geosets[i] (a duplicate of the submodel's level-0
// geoset; null for a file that is missing, left as the caller set it for a
// file that is no cluster model), textureIndices[i] (0 for those), and
// clusterFlags[i]. textures[0 .. *textureCount - 1] are the distinct
// textures, the rest up to fileNameCount null. The caller owns the returned
// geoset and texture handles.
void ModelGetClusterInfo(u32 fileNameCount, const char16_t *const *fileNames, HGrGeoset *geosets,
                         u32 *textureCount, u32 *textureIndices, HGrTexture *textures, u32 *clusterFlags);
