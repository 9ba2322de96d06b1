// Matrices and planes.
#include "engine/gr/grmatrix.h"

#include <cmath>

namespace {

// The 32-bit float nearest 1024/1023, exactly 1049601/1048576: stretches
// depth so that 1/1024 of the far distance maps to 0 and the far distance to 1.
constexpr float GR_PERSPECTIVE_DEPTH_SCALE = 1.0009775161743164f;
constexpr float GR_PERSPECTIVE_NEAR_FRACTION = 1.0f / 1024.0f;

// Squared rows of a 3x3 part are "unit" within this.
constexpr float GR_MATRIX_UNIT_TOLERANCE = 0.01f;

// Uses the first three floats of the row; callers add column 3 themselves where they want the
// translation.
inline float Dot3(const float *a, const MathVec3 &b) {
    return a[0] * b.x + a[1] * b.y + a[2] * b.z;
}

inline float RowLengthSq(const float *row) {
    return row[0] * row[0] + row[1] * row[1] + row[2] * row[2];
}

inline void SetRow(float *row, const MathVec4 &r) {
    row[0] = r.x;
    row[1] = r.y;
    row[2] = r.z;
    row[3] = r.w;
}

// Stores the flags as given, without checking them against the rows.
inline void RowsToMatrix(GrMatrix *out, const MathVec4 &r0, const MathVec4 &r1, const MathVec4 &r2, u32 flags) {
    SetRow(out->m[0], r0);
    SetRow(out->m[1], r1);
    SetRow(out->m[2], r2);
    out->flags = flags;
}

// out = a x b. The product is formed in a local, which the compiler may keep
// in registers and vectorise, since it cannot alias the operands.
void Multiply(GrMatrix *out, const GrMatrix &a, const GrMatrix &b, u32 flags) {
    GrMatrix product;
    for (int r = 0; r < 3; ++r) {
        const float *ar = a.m[r];
        for (int c = 0; c < 4; ++c)
            product.m[r][c] = ar[0] * b.m[0][c] + ar[1] * b.m[1][c] + ar[2] * b.m[2][c];
        // The missing fourth row counts as (0, 0, 0, 1), so a's own translation enters column 3
        // alone, on top of a's 3x3 part applied to b's translation.
        product.m[r][3] += ar[3];
    }
    product.flags = flags;
    *out = product;
}

} // namespace

void GrMatrixSetIdentity(GrMatrix *matrix) {
    *matrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
}

void GrMatrixFromRows(GrMatrix *out, const MathVec4 &r0, const MathVec4 &r1, const MathVec4 &r2) {
    // The rows go in first because the lengths below are measured from out->m; the real flags
    // replace the 0 at the end.
    RowsToMatrix(out, r0, r1, r2, 0);
    u32 flags = 0;
    // An exact test: the smallest term off the diagonal sets the flag.
    if (r0.y != 0 || r0.z != 0 || r1.x != 0 || r1.z != 0 || r2.x != 0 || r2.y != 0)
        flags |= GR_MATRIX_ROTATION;
    // Squared lengths are compared, which saves the roots. The tolerance of 0.01 on the square
    // lets the length itself vary by about 0.005 from 1.
    float s0 = RowLengthSq(out->m[0]);
    float s1 = RowLengthSq(out->m[1]);
    float s2 = RowLengthSq(out->m[2]);
    if (std::fabs(s0 - 1) > GR_MATRIX_UNIT_TOLERANCE || std::fabs(s1 - 1) > GR_MATRIX_UNIT_TOLERANCE ||
        std::fabs(s2 - 1) > GR_MATRIX_UNIT_TOLERANCE) {
        // Row lengths 2, 2, 2 give squares of 4 and the scale flag alone; with 2, 2, 3 the squares
        // 4 and 9 differ, and the non-uniform flag is added.
        flags |= GR_MATRIX_SCALE;
        // Row 1 is not compared with row 2.
        if (std::fabs(s0 - s1) > GR_MATRIX_UNIT_TOLERANCE || std::fabs(s0 - s2) > GR_MATRIX_UNIT_TOLERANCE)
            flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
    out->flags = flags;
}

void GrMatrixFrom2d(GrMatrix *out, const MathVec3 &a, const MathVec3 &b) {
    *out = {{{a.x, a.y, 0, a.z}, {b.x, b.y, 0, b.z}, {0, 0, 1, 0}}, 0};
    u32 flags = 0;
    if (a.y != 0 || b.x != 0)
        flags |= GR_MATRIX_ROTATION;
    // The third row is fixed at unit length and takes no part: a scale of 2 along both plane axes
    // counts as uniform.
    float s0 = a.x * a.x + a.y * a.y;
    float s1 = b.x * b.x + b.y * b.y;
    if (std::fabs(s0 - 1) > GR_MATRIX_UNIT_TOLERANCE || std::fabs(s1 - 1) > GR_MATRIX_UNIT_TOLERANCE) {
        flags |= GR_MATRIX_SCALE;
        if (std::fabs(s0 - s1) > GR_MATRIX_UNIT_TOLERANCE)
            flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
    out->flags = flags;
}

void GrMatrixMultiply(GrMatrix *out, const GrMatrix &a, const GrMatrix &b) {
    ASSERT(out != &a && out != &b);
    // The united flags are an upper bound, not a new classification: a rotation times its inverse
    // still carries GR_MATRIX_ROTATION.
    Multiply(out, a, b, a.flags | b.flags);
}

void GrMatrixMultiplyRows(GrMatrix *out, const MathVec4 &r0, const MathVec4 &r1, const MathVec4 &r2, u32 flags,
                          const GrMatrix &matrix) {
    ASSERT(out != &matrix);
    GrMatrix rows;
    RowsToMatrix(&rows, r0, r1, r2, flags);
    Multiply(out, rows, matrix, flags | matrix.flags);
}

void GrMatrixMultiplyByRows(GrMatrix *out, const GrMatrix &matrix, const MathVec4 &r0, const MathVec4 &r1,
                            const MathVec4 &r2, u32 flags) {
    ASSERT(out != &matrix);
    GrMatrix rows;
    RowsToMatrix(&rows, r0, r1, r2, flags);
    Multiply(out, matrix, rows, flags | matrix.flags);
}

void GrMatrixAddTranslation(GrMatrix *out, const MathVec3 &t, const GrMatrix &matrix) {
    // The 3x3 part and flags do not change, since t is applied after the matrix.
    if (out != &matrix)
        *out = matrix;
    out->m[0][3] += t.x;
    out->m[1][3] += t.y;
    out->m[2][3] += t.z;
}

void GrMatrixTranslateLocal(GrMatrix *out, const GrMatrix &matrix, const MathVec3 &t) {
    // t passes through the 3x3 part before it joins the translation: with a scale of 2, a
    // translation of 5 and t.x = 3, x becomes 11.
    float x = Dot3(matrix.m[0], t) + matrix.m[0][3];
    float y = Dot3(matrix.m[1], t) + matrix.m[1][3];
    float z = Dot3(matrix.m[2], t) + matrix.m[2][3];
    if (out != &matrix)
        *out = matrix;
    out->m[0][3] = x;
    out->m[1][3] = y;
    out->m[2][3] = z;
}

// Divides the transposed cofactors by the determinant, then derives the new translation from the
// result.
void GrMatrixInvert(GrMatrix *matrix) {
    float(*m)[4] = matrix->m;
    // c0 to c2 are the cofactors of row 0 and become column 0 of the inverse.
    float c0 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    float c1 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    float c2 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    float det = m[2][2] * (m[0][0] * m[1][1] - m[0][1] * m[1][0]) -
                m[1][2] * (m[0][0] * m[2][1] - m[0][1] * m[2][0]) +
                m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);

    // Singular relative to the scale of the rows, so that small uniform
    // scales and mirrors (negative determinants) invert; NaNs count as
    // singular.
    float bound = std::sqrt(RowLengthSq(m[0])) * std::sqrt(RowLengthSq(m[1])) * std::sqrt(RowLengthSq(m[2]));
    // The comparison is negated so that a NaN takes this branch. A uniform scale of 0.001 has a
    // determinant and bound near 1e-9, a ratio of 1, and inverts; a zero matrix fails as 0 > 0.
    if (!(std::fabs(det) > GR_MATRIX_SINGULAR_EPSILON * bound)) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = 0;
        return;
    }

    float inv = 1.0f / det;
    float a[3][3] = {
        {c0 * inv, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv},
        {c1 * inv, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv},
        {c2 * inv, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv},
    };
    // Saved before column 3 is overwritten. The inverse translation is minus the inverse 3x3 part
    // times t: scale 2 with translation 6 gives 0.5 and -3.
    float t[3] = {m[0][3], m[1][3], m[2][3]};
    for (int r = 0; r < 3; ++r) {
        m[r][0] = a[r][0];
        m[r][1] = a[r][1];
        m[r][2] = a[r][2];
        m[r][3] = -(a[r][0] * t[0] + a[r][1] * t[1] + a[r][2] * t[2]);
    }
}

// For a rotation times a scale s, the inverse of the 3x3 part is its transpose divided by s
// squared. The scale is taken from row 0 alone, which must not be zero.
void GrMatrixInvertRigid(GrMatrix *matrix) {
    u32 flags = matrix->flags;
    ASSERT(!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)));
    float(*m)[4] = matrix->m;
    float inv = 1.0f / RowLengthSq(m[0]);
    // The transpose needs its own storage: writing in place would destroy terms still to be read.
    float a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = m[c][r] * inv;
    float t[3] = {m[0][3], m[1][3], m[2][3]};
    for (int r = 0; r < 3; ++r) {
        m[r][0] = a[r][0];
        m[r][1] = a[r][1];
        m[r][2] = a[r][2];
        m[r][3] = -(a[r][0] * t[0] + a[r][1] * t[1] + a[r][2] * t[2]);
    }
}

float GrMatrixGetMaxScale(const GrMatrix &matrix) {
    // Trusts the flags and does not look at the rows, so a matrix with a stale flags word gets a
    // wrong scale.
    if (!(matrix.flags & GR_MATRIX_SCALE))
        return 1.0f;
    float scale = RowLengthSq(matrix.m[0]);
    // With a uniform scale row 0 stands for the others. The maximum is taken over squares, so one
    // root is enough.
    if (matrix.flags & GR_MATRIX_NON_UNIFORM_SCALE) {
        scale = MathMax(scale, RowLengthSq(matrix.m[1]));
        scale = MathMax(scale, RowLengthSq(matrix.m[2]));
    }
    MathFastSqrt(&scale);
    return scale;
}

void GrMatrixStrip(GrMatrix *matrix, u32 stripBits) {
    float(*m)[4] = matrix->m;
    // Without rotation the 3x3 part becomes diagonal: the row lengths if the scale stays, ones if
    // it goes too.
    if (stripBits & GR_MATRIX_STRIP_ROTATION) {
        float diag[3] = {1, 1, 1};
        if (!(stripBits & GR_MATRIX_STRIP_SCALE)) {
            for (int r = 0; r < 3; ++r) {
                diag[r] = RowLengthSq(m[r]);
                MathFastSqrt(&diag[r]);
            }
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = r == c ? diag[r] : 0.0f;
    } else if (stripBits & GR_MATRIX_STRIP_SCALE) {
        // Removing the scale alone brings each row to unit length and keeps its direction.
        for (int r = 0; r < 3; ++r) {
            float scale = RowLengthSq(m[r]);
            MathFastRecipSqrt(&scale);
            m[r][0] *= scale;
            m[r][1] *= scale;
            m[r][2] *= scale;
        }
    }
    if (stripBits & GR_MATRIX_STRIP_TRANSLATION)
        m[0][3] = m[1][3] = m[2][3] = 0;
    // The flags must follow the matrix, since GrMatrixGetMaxScale and the inverse transforms
    // choose their work by them.
    if (stripBits & GR_MATRIX_STRIP_SCALE)
        matrix->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (stripBits & GR_MATRIX_STRIP_ROTATION)
        matrix->flags &= ~GR_MATRIX_ROTATION;
}

void GrMatrixInverseTransformVector(MathVec3 *out, const GrMatrix &matrix, const MathVec3 &v) {
    u32 flags = matrix.flags;
    ASSERT(!(flags & GR_MATRIX_NON_UNIFORM_SCALE));
    const float(*m)[4] = matrix.m;
    // Multiplies by the transpose, which inverts a pure rotation. With a scale s the result is s
    // squared times too long, which the division below corrects; column 0 serves because the scale
    // is uniform.
    MathVec3 result = {
        m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
        m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
        m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z,
    };
    if (flags & GR_MATRIX_SCALE) {
        float inv = 1.0f / (m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0]);
        result = {result.x * inv, result.y * inv, result.z * inv};
    }
    *out = result;
}

void GrMatrixInverseTransformPoint(MathVec3 *out, const GrMatrix &matrix, const MathVec3 &p) {
    // The translation was applied last, so it is undone first.
    MathVec3 q = {p.x - matrix.m[0][3], p.y - matrix.m[1][3], p.z - matrix.m[2][3]};
    GrMatrixInverseTransformVector(out, matrix, q);
}

void GrMatrixRayFrame(GrMatrix *out, const MathVec3 &origin, const MathVec3 &direction, const MathVec3 &reference) {
    // x is perpendicular to reference and direction, y to direction and x. Column 3 holds minus
    // each axis dotted with the origin, so the origin maps to (0, 0, 0).
    MathVec3 cross, x, y;
    GrVectorCross(&cross, reference, direction);
    MathNormalize(&x, cross);
    GrVectorCross(&cross, direction, x);
    MathNormalize(&y, cross);
    const MathVec3 &d = direction;
    *out = {{{x.x, x.y, x.z, -(x.x * origin.x + x.y * origin.y + x.z * origin.z)},
             {y.x, y.y, y.z, -(y.x * origin.x + y.y * origin.y + y.z * origin.z)},
             {d.x, d.y, d.z, -(d.x * origin.x + d.y * origin.y + d.z * origin.z)}},
            GR_MATRIX_ROTATION};
}

void GrPlaneFromPoints(MathPlane *out, const MathVec3 &a, const MathVec3 &b, const MathVec3 &c) {
    MathVec3 cb, ab, n;
    MathVec3Sub(&cb, c, b);
    MathVec3Sub(&ab, a, b);
    // The order of the points decides the side: a = (1, 0, 0), b = (0, 0, 0), c = (0, 1, 0) gives
    // a normal towards -z. d is chosen so that a lies on the plane.
    GrVectorCross(&n, cb, ab);
    float scale = MathVec3LengthSq(n);
    MathFastRecipSqrt(&scale);
    out->a = n.x * scale;
    out->b = n.y * scale;
    out->c = n.z * scale;
    out->d = -(out->a * a.x + out->b * a.y + out->c * a.z);
}

void GrVectorCross(MathVec3 *out, const MathVec3 &a, const MathVec3 &b) {
    ASSERT(out != &a && out != &b);
    *out = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void IGrMatrixTo4x4(const GrMatrix &matrix, float out[16]) {
    // Transposes the matrix, because the 4x4 form multiplies row vectors; the translation lands in
    // out[12] to out[14].
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j)
            out[4 * i + j] = matrix.m[j][i];
        out[4 * i + 3] = 0;
    }
    out[15] = 1;
}

void IGrPerspectiveTo4x4(const GrMatrix &matrix, float out[16]) {
    float m[4][4];
    // Row 2 feeds two columns: unchanged as w, and scaled, with the near offset taken off below,
    // as depth.
    for (int i = 0; i < 4; ++i) {
        m[i][0] = matrix.m[0][i];
        m[i][1] = matrix.m[1][i];
        m[i][3] = matrix.m[2][i];
    }
    for (int i = 0; i < 3; ++i)
        m[i][2] = GR_PERSPECTIVE_DEPTH_SCALE * matrix.m[2][i];
    // With row 2 = (0, 0, 0.01, 0) the reference distance is 100. After the division by w's z
    // factor, depth is scale * (z - 100 / 1024) / z: 0 at z = 100 / 1024 and 1 at z = 100.
    m[3][2] = GR_PERSPECTIVE_DEPTH_SCALE * (matrix.m[2][3] - GR_PERSPECTIVE_NEAR_FRACTION);
    // Scaling the whole matrix leaves the projected point unchanged, as x, y and depth are divided
    // by w later. It makes w equal to the view z; a zero factor could not be normalised.
    if (m[2][3] != 1) {
        ASSERT(m[2][3]);
        float w = m[2][3];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] /= w;
        m[2][3] = 1;
    }
    // w must depend on the view z alone.
    ASSERT(m[0][3] == 0);
    ASSERT(m[1][3] == 0);
    ASSERT(m[2][3] == 1);
    ASSERT(m[3][3] == 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] = m[i][j];
}
