// The built-in material files of the model materials and the glow pixel
// program: five material files ("QMAT" version 4, a 'GRMT' chunk and a
// 'DX9S' chunk of one pixel-shader 1.1 program in one technique "high"),
// written as the C++ source the model module compiles in. Also the terrain's
// built-in material files ('GRMT' and 'GRSN' fixed-function layers), which
// the terrain module compiles in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Files A to E, in order.
std::vector<std::vector<uint8_t>> MtlGenBuiltinFiles();
// The glow program's token stream.
std::vector<uint8_t> MtlGenGlowProgram();
// The whole text of engine/model/mdlmtlfiles.cpp.
std::string MtlGenSource();

// The built-in terrain material files, in the order of TERRAIN_MTL_FILES
// (engine/map/terrain/trnmtl.h), and the whole text of
// engine/map/terrain/trnmtlfiles.cpp.
std::vector<std::vector<uint8_t>> MtlGenTerrainFiles();
std::string MtlGenTerrainSource();
// A 'DX9S' chunk of one technique "high": one pass over `textures`
// samplers (sampler i on coordinate set coordSets[i], 0 when not given) and
// one pixel-shader 1.1 program; modelAlpha names its c0 "grModelColor" and
// blends by alpha.
std::vector<uint8_t> MtlGenDx9sChunk(const std::vector<uint32_t> &tokens, uint32_t textures, bool modelAlpha,
                                     const std::vector<uint32_t> &coordSets);
// Appends `bytes` as the C++ array `name`.
void MtlGenBytes(std::string *out, const char *name, const std::vector<uint8_t> &bytes);
