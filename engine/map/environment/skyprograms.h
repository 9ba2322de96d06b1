// The sky's vertex and pixel programs and the material files that carry them.
//
// Ramp dome: the vertex program puts the dome on the far plane, passes the
// ramp coordinates and the overlay coordinates turned by "skyCloudScroll1",
// and fogs by the vertex grey (the height) through "skyHazeScale". The pixel
// program lays the overlay over the ramp, or with two records mixes both by
// the first record's weight ("skyBlendWeights0".w). Upper dome: the upper
// layer, turned by "skyCloudScroll2", hazed toward the fog colour by height.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grprogram.h"

// The eight constants the programs read, in register order.
constexpr u32 ENV_SKY_PROGRAM_CONSTANTS = 8;
extern const char *const ENV_SKY_CONSTANT_NAMES[ENV_SKY_PROGRAM_CONSTANTS];

// Creates the four pixel programs and the two vertex programs (slot order
// of sky.h).
void EnvSkyCreatePrograms(HGrMaterialProgram *pixelPrograms, HGrMaterialProgram *vertexPrograms);
// The material file of a pixel-program slot: its bytes and size.
const void *EnvSkyGetMaterialFile(u32 slot, u32 *bytes);
