// The renderer's affine transform: 3 rows by 4 columns, row-major, column 3
// the translation, and a classification word.
#pragma once

#include "base/rtl/types.h"

enum : u32 {
    GR_MATRIX_ROTATION = 0x1,
    GR_MATRIX_SCALE = 0x2,
    GR_MATRIX_NON_UNIFORM_SCALE = 0x4,
    GR_MATRIX_SHEAR = 0x8,
    GR_MATRIX_ORTHO = 0x10,
};

struct GrMatrix {
    float m[3][4];
    u32 flags;
};
