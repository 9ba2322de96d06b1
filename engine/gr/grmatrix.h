// Matrices and planes: GrMatrix, the one affine transform of the renderer, its
// classification word, builders, products and inverses, the plane and vector
// helpers that go with it, and the two 4x4 forms handed to the back end.
//
// A GrMatrix is 3 rows by 4 columns of 32-bit floats, row-major: row r maps a
// point p to m[r][0] x + m[r][1] y + m[r][2] z + m[r][3]; column 3 is the
// translation. A x B applies B first. All arithmetic is single precision and
// the results are bit-reproducible (no contraction, no fast math). The output
// of every product, inverse transform, cross product and 4x4 conversion is a
// separate object and may not alias an input.
//
// The 4x4 form is 16 floats, element [i][j] at index 4 i + j, applied to a row
// vector (x, y, z, 1): row 3 carries the translation.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

// Classification bits of GrMatrix::flags; they let later code pick cheap
// inverses and skip work.
enum : u32 {
    GR_MATRIX_ROTATION = 0x1,          // the 3x3 part has terms off the diagonal
    GR_MATRIX_SCALE = 0x2,             // the 3x3 part is not of unit scale
    GR_MATRIX_NON_UNIFORM_SCALE = 0x4, // the scale differs between rows (always with 0x2)
    GR_MATRIX_SHEAR = 0x8,             // not a rotation times a scale (never set by classification)
    GR_MATRIX_ORTHO = 0x10,            // an orthographic projection: selects the affine 4x4 form
};

// What GrMatrixStrip removes.
enum : u32 {
    GR_MATRIX_STRIP_TRANSLATION = 0x1,
    GR_MATRIX_STRIP_ROTATION = 0x2,
    GR_MATRIX_STRIP_SCALE = 0x4,
};

// |det| of the 3x3 part at or below this fraction of the product of its row
// lengths counts as singular for GrMatrixInvert. The fraction is 1 for rows at
// right angles and 0 for dependent rows, whatever the scale; its float
// rounding noise lies near 1e-6.
constexpr float GR_MATRIX_SINGULAR_EPSILON = 1e-5f;

struct GrMatrix {
    float m[3][4];
    u32 flags;
};

// Identity, flags 0.
void GrMatrixSetIdentity(GrMatrix *matrix);

// The rows r0, r1, r2 ({x, y, z, w}, w the translation), classified.
void GrMatrixFromRows(GrMatrix *out, const MathVec4 &r0, const MathVec4 &r1, const MathVec4 &r2);

// 2-D affine transform: row 0 = (a.x, a.y, 0, a.z), row 1 = (b.x, b.y, 0, b.z),
// row 2 = (0, 0, 1, 0), classified in the plane.
void GrMatrixFrom2d(GrMatrix *out, const MathVec3 &a, const MathVec3 &b);

// out = a x b; flags a.flags | b.flags.
void GrMatrixMultiply(GrMatrix *out, const GrMatrix &a, const GrMatrix &b);
// out = R x matrix, R given as rows with their flags; out.flags = flags | matrix.flags.
void GrMatrixMultiplyRows(GrMatrix *out, const MathVec4 &r0, const MathVec4 &r1, const MathVec4 &r2, u32 flags,
                          const GrMatrix &matrix);
// out = matrix x R; out.flags = flags | matrix.flags.
void GrMatrixMultiplyByRows(GrMatrix *out, const GrMatrix &matrix, const MathVec4 &r0, const MathVec4 &r1,
                            const MathVec4 &r2, u32 flags);

// out = matrix with t added to its translation (t applied after it); may be
// the same object as matrix.
void GrMatrixAddTranslation(GrMatrix *out, const MathVec3 &t, const GrMatrix &matrix);
// out = matrix x Translate(t) (t applied first); may be the same object.
void GrMatrixTranslateLocal(GrMatrix *out, const GrMatrix &matrix, const MathVec3 &t);

// General inverse in place; flags stay. A singular matrix (see
// GR_MATRIX_SINGULAR_EPSILON) becomes all zeros. Mirrored matrices invert.
void GrMatrixInvert(GrMatrix *matrix);
// Inverse in place of a rotation times a uniform scale (with translation).
void GrMatrixInvertRigid(GrMatrix *matrix);

// Largest row length (1.0 without GR_MATRIX_SCALE), by MathFastSqrt.
float GrMatrixGetMaxScale(const GrMatrix &matrix);

// Removes translation, rotation or scale in place (GR_MATRIX_STRIP_*).
void GrMatrixStrip(GrMatrix *matrix, u32 stripBits);

// The matrix's inverse applied to p, or to the vector v (no translation), for
// a matrix without non-uniform scale.
void GrMatrixInverseTransformPoint(MathVec3 *out, const GrMatrix &matrix, const MathVec3 &p);
void GrMatrixInverseTransformVector(MathVec3 *out, const GrMatrix &matrix, const MathVec3 &v);

// Frame of the ray origin + t direction: z is the distance along the ray (for
// a unit direction), x and y the offsets from its axis; `reference` is any
// axis not parallel to the direction.
void GrMatrixRayFrame(GrMatrix *out, const MathVec3 &origin, const MathVec3 &direction, const MathVec3 &reference);

// Plane through a, b, c with normal (c - b) x (a - b), scaled to unit length by
// MathFastRecipSqrt (MathPlaneFromPoints is the exact form).
void GrPlaneFromPoints(MathPlane *out, const MathVec3 &a, const MathVec3 &b, const MathVec3 &c);

// out = a x b.
void GrVectorCross(MathVec3 *out, const MathVec3 &a, const MathVec3 &b);

// The affine (and orthographic) 4x4 form.
void IGrMatrixTo4x4(const GrMatrix &matrix, float out[16]);
// The perspective 4x4 form of a projection whose row 2 gives the homogeneous
// w: clip w becomes the view z and depth runs from 0 at 1/1024 of the
// projection's reference distance to 1 at that distance.
void IGrPerspectiveTo4x4(const GrMatrix &matrix, float out[16]);
