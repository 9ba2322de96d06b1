// The programmed water materials of techniques 3 and 4: material files of
// one technique "high" with one pass of a vs_1_1 vertex program and a ps_1_1
// pixel program, plus a one-layer fixed-function description (the pattern)
// for a device that cannot run them. Built from the program tokens compiled
// into the client, once, on first use.
//
// Vertex program: the camera-space position goes through the model's
// texture transforms 0 to 3 (texture sets 0 pattern, 1 reflection
// (projected), 2 waves, 3 sun highlight (projected)); technique 3 puts the
// Fresnel ramp coordinate |cos| of the view angle into coordinate set 3.
//
// Textures, in order: technique 3 pattern, reflection, perturbation,
// Fresnel; technique 4 pattern, reflection, perturbation, specular.
//
// Pixel program: absorption colour a = waterAbsorption, reflection r,
// Fresnel weight f (technique 3: the ramp's alpha times waterFresnel.a;
// technique 4: waterFresnel.a), pattern p = pattern texel times waterPattern:
//   colour = f r + (1 - f) a + p + perturbation / 8
//            (+ technique 4: highlight texel times waterSpecularColor)
//   alpha  = a.alpha
#pragma once

#include "base/rtl/types.h"

constexpr u32 MAP_WATER_PROGRAM_TEXTURES = 4;

// The bytes of the material file of technique 3 or 4; the pointer stays the
// same for the life of the program.
const u8 *MapWaterProgramMaterialData(u32 technique, u32 *bytes);
// The tokens of program `index`: 0 vertex and 1 pixel program of technique
// 3, 2 and 3 those of technique 4; the names of the constants it reads.
const u32 *MapWaterProgramTokens(u32 index, u32 *count, u32 *constantCount, const char *const **constantNames);
