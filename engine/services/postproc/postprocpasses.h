// The material files of the post-processing passes: each holds one
// technique "high" with one pass of a vs_1_1 vertex program and a ps_1_1
// pixel program, plus a one-layer fixed-function description the renderer
// falls back to when the programs cannot run. The files are built from the
// program tokens compiled into the client, once, on first use.
//
// Every vertex program maps the vertex (x, y) of the unit quad or grid to the
// clip position (2x - 1, 1 - 2y, 0, 1); texture coordinates derive from
// (x, y) and the named constants below.
#pragma once

#include "base/rtl/types.h"

enum EPostProcPassMaterial : u32 {
    POSTPROC_MATERIAL_COMBINE_ADD = 0,    // scene + 2 BloomAmount bloom
    POSTPROC_MATERIAL_COMBINE_SMOOTH,     // 1 - (1 - 2 BloomAmount bloom)(1 - scene)
    POSTPROC_MATERIAL_COMBINE_SATURATION, // desaturated scene plus bloom
    POSTPROC_MATERIAL_COMBINE_TINT,       // desaturated, tinted scene plus bloom
    POSTPROC_MATERIAL_DISTORT,            // the tint combine on the displaced grid
    POSTPROC_MATERIAL_BLUR_H,             // four weighted taps along x
    POSTPROC_MATERIAL_BLUR_V,             // the same along y
    POSTPROC_MATERIAL_COPY,               // the texel under the pixel
    POSTPROC_MATERIAL_BRIGHT_DOWNSAMPLE,  // mean of a 4 x 4 block times its luminance
    POSTPROC_MATERIAL_MOTION_BLUR,        // the previous picture zoomed, blended by opacity
    POSTPROC_MATERIALS
};

// The constants the programs read, each four floats, by name.
extern const char *const g_postProcConstantNames[10];
enum : u32 {
    POSTPROC_CONST_BLOOM_AMOUNT = 0,
    POSTPROC_CONST_BLUR_PARAMS,
    POSTPROC_CONST_DISTORT_AFT,
    POSTPROC_CONST_MOTION_BLUR,
    POSTPROC_CONST_LEVELS,
    POSTPROC_CONST_SATURATION,
    POSTPROC_CONST_SCREEN_DIMS_INV,
    POSTPROC_CONST_TINT_COLOR,
    POSTPROC_CONST_TINT_COLOR_COMP,
    POSTPROC_CONST_TRANSFER_AMOUNT,
};

// The bytes of a pass's material file; the pointer stays the same for the
// life of the program (it is the key of the pass model cache).
const u8 *PostProcPassMaterialData(EPostProcPassMaterial material, u32 *bytes);
// Textures the pass samples (1 or 2).
u32 PostProcPassMaterialTextureCount(EPostProcPassMaterial material);
