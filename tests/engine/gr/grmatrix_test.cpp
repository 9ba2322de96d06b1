/*
 * Checks the 3x4 matrix routines against results worked by hand, against a second way to compute
 * them, or bit for bit. A matrix here is twelve floats plus a flags word that describes them, and
 * the routines choose shortcuts by those flags, so the tests check values and flags separately or
 * compare the whole struct with memcmp. Rows builds the inputs and Apply serves as the independent
 * reference for what a matrix does to a point. The last test runs broken calls in child processes
 * and matches the text of the failed condition.
 */
#include "engine/gr/grmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace grmatrix_test {

namespace {

// The flags are stored as given and not derived from the rows, so a test can pair a matrix with a
// chosen or even untrue classification. Column 3, the w of each row, is the translation.
GrMatrix Rows(const MathVec4 &r0, const MathVec4 &r1, const MathVec4 &r2, u32 flags) {
    return {{{r0.x, r0.y, r0.z, r0.w}, {r1.x, r1.y, r1.z, r1.w}, {r2.x, r2.y, r2.z, r2.w}}, flags};
}

// Treats the point as a column (x, y, z, 1), so the translation is added after the linear part.
// The flags are ignored, which keeps this reference free of the shortcuts under test.
MathVec3 Apply(const GrMatrix &m, const MathVec3 &p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

// Compares the twelve floats and not the flags, which need their own check. A tolerance of 0 asks
// for equal values but still lets -0 match +0, unlike memcmp.
void ExpectNear(const GrMatrix &a, const GrMatrix &b, float tolerance) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "[" << r << "][" << c << "]";
}

void ExpectNear(const MathVec3 &a, const MathVec3 &b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The routine works in place, so the by-value parameter is its buffer. Expected values go through
// the same approximation as the code under test, because an exact 1/3 for an input of 9 need not
// match its bits.
float FastRecipSqrt(float x) {
    MathFastRecipSqrt(&x);
    return x;
}

GrMatrix Identity() {
    GrMatrix m;
    GrMatrixSetIdentity(&m);
    return m;
}

TEST(GrMatrix, ClassificationOfRowsAnd2d) {
    // Lengths are judged with a tolerance, off-diagonal elements are not: a row of length 1.004
    // still counts as unscaled, while 1e-30 off the diagonal already makes a rotation.
    struct Case {
        MathVec4 r0, r1, r2;
        u32 flags;
    } const cases[] = {
        {{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, 0},
        {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, GR_MATRIX_SCALE},
        {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.004f, 0}, 0}, // 1.008 is within 0.01 of 1
        {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, GR_MATRIX_ROTATION},
        {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1e-9f, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {{1, 0, 0, 0}, {0, 1, 0, 0}, {1e-30f, 0, 1, 0}, GR_MATRIX_ROTATION},
    };
    for (const Case &c : cases) {
        GrMatrix m;
        GrMatrixFromRows(&m, c.r0, c.r1, c.r2);
        EXPECT_EQ(m.flags, c.flags) << c.r0.x << " " << c.r1.y << " " << c.r2.z;
        // Classification must not clean up the input: the shift and even the 1e-30 element are
        // stored unchanged.
        EXPECT_EQ(m.m[0][3], c.r0.w);
        EXPECT_EQ(m.m[2][0], c.r2.x);
    }

    // Two rows of a 2D transform: x and y are the linear part and z is the shift, which ends up in
    // column 3.
    struct Case2d {
        MathVec3 a, b;
        u32 flags;
    } const cases2d[] = {
        {{1, 0, 5}, {0, 1, 7}, 0},
        {{0, 1, 0}, {-1, 0, 0}, GR_MATRIX_ROTATION},
        {{2, 0, 0}, {0, 2, 0}, GR_MATRIX_SCALE},
        {{2, 0, 0}, {0, 3, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
    };
    for (const Case2d &c : cases2d) {
        GrMatrix m;
        GrMatrixFrom2d(&m, c.a, c.b);
        EXPECT_EQ(m.flags, c.flags);
        // The third row is filled in as (0, 0, 1, 0) but takes no part in the classification. A 2D
        // scale of 2 by 2 is therefore uniform, while the same twelve floats given as full rows
        // are non-uniform in the table above.
        GrMatrix expect = Rows({c.a.x, c.a.y, 0, c.a.z}, {c.b.x, c.b.y, 0, c.b.z}, {0, 0, 1, 0}, c.flags);
        EXPECT_EQ(memcmp(&m, &expect, sizeof(m)), 0);
    }
}

TEST(GrMatrix, ProductsApplyTheRightOperandFirst) {
    // A: rotation by 90 degrees about z then a shift; B: scale 2 and a shift.
    const GrMatrix a = Rows({0, -1, 0, 10}, {1, 0, 0, 20}, {0, 0, 1, 30}, GR_MATRIX_ROTATION);
    const GrMatrix b = Rows({2, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 2, 3}, GR_MATRIX_SCALE);
    // Traced for this point: b gives (3, 6, 9) and a turns that into (4, 23, 39). The opposite
    // order would give (17, 44, 69), so a swapped product cannot pass.
    const MathVec3 p = {1, 2, 3};

    GrMatrix ab;
    GrMatrixMultiply(&ab, a, b);
    // The product's flags are the union of both operands' flags.
    EXPECT_EQ(ab.flags, GR_MATRIX_ROTATION | GR_MATRIX_SCALE);
    ExpectNear(Apply(ab, p), Apply(a, Apply(b, p)), 0);

    // These rows repeat b, so the two row forms must give the same bytes, flags included, as the
    // full products a * b and b * a.
    const MathVec4 r0 = {2, 0, 0, 1}, r1 = {0, 2, 0, 2}, r2 = {0, 0, 2, 3};
    GrMatrix byRows, rowsBy, ba;
    GrMatrixMultiplyByRows(&byRows, a, r0, r1, r2, GR_MATRIX_SCALE);
    EXPECT_EQ(memcmp(&byRows, &ab, sizeof(ab)), 0);
    GrMatrixMultiplyRows(&rowsBy, r0, r1, r2, GR_MATRIX_SCALE, a);
    GrMatrixMultiply(&ba, b, a);
    EXPECT_EQ(memcmp(&rowsBy, &ba, sizeof(ba)), 0);

    // Translation after (added to column 3) and before (through the matrix).
    const MathVec3 t = {5, 6, 7};
    GrMatrix after, before;
    GrMatrixAddTranslation(&after, t, a);
    // The inputs are small integers, which floats hold exactly, hence the tolerance of 0.
    ExpectNear(Apply(after, p), {Apply(a, p).x + 5, Apply(a, p).y + 6, Apply(a, p).z + 7}, 0);
    GrMatrixTranslateLocal(&before, a, t);
    // The local shift acts before the matrix: p + t = (1 + 5, 2 + 6, 3 + 7) = (6, 8, 10) then goes
    // through a.
    ExpectNear(Apply(before, p), Apply(a, {6, 8, 10}), 0);
    EXPECT_EQ(before.flags, a.flags);
    // Both translation routines must allow the output to be their own input. GrMatrixMultiply does
    // not: it asserts that out is not its left operand.
    GrMatrix inPlace = a;
    GrMatrixTranslateLocal(&inPlace, inPlace, t);
    EXPECT_EQ(memcmp(&inPlace, &before, sizeof(a)), 0);
    inPlace = a;
    GrMatrixAddTranslation(&inPlace, t, inPlace);
    EXPECT_EQ(memcmp(&inPlace, &after, sizeof(a)), 0);

    MathVec3 cross;
    GrVectorCross(&cross, {1, 0, 0}, {0, 1, 0});
    ExpectNear(cross, {0, 0, 1}, 0);
}

TEST(GrMatrix, InvertRegularAndMirroredMatrices) {
    const float s = std::sqrt(0.5f);
    struct Case {
        const char *name;
        GrMatrix m;
        float tolerance;
    } const cases[] = {
        {"rigid", Rows({s, -s, 0, 3}, {s, s, 0, -4}, {0, 0, 1, 5}, GR_MATRIX_ROTATION), 1e-6f},
        {"scaled and sheared", Rows({2, 1, 0, 1}, {0, 3, 0.5f, 2}, {0.25f, 0, 4, 3}, 0xF), 1e-6f},
        // Every mirror has a negative determinant.
        {"mirror", Rows({-1, 0, 0, 7}, {0, 1, 0, 0}, {0, 0, 1, 0}, 0), 0},
        {"mirrored rotation", Rows({s, s, 0, 1}, {s, -s, 0, 2}, {0, 0, 1, 3}, GR_MATRIX_ROTATION), 1e-6f},
        // Small but regular scales: determinants far below 1e-8.
        {"small uniform scale", Rows({1e-3f, 0, 0, 1}, {0, 1e-3f, 0, 0}, {0, 0, 1e-3f, 0}, GR_MATRIX_SCALE), 1e-5f},
        {"small mirrored scale", Rows({0, 1e-4f, 0, 0}, {1e-4f, 0, 0, 0}, {0, 0, 1e-4f, 2}, 0x3), 1e-4f},
        // One flattened axis: the rows stay at right angles, so it is regular.
        {"flattened axis", Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1e-7f, 0}, 0x6), 1e-6f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The inverse is computed in place, so c.m stays as the untouched original for the
        // products below.
        GrMatrix inverse = c.m;
        GrMatrixInvert(&inverse);
        EXPECT_EQ(inverse.flags, c.m.flags);
        GrMatrix product;
        // The product is taken on both sides. Scale and shift errors that cancel in one order show
        // up in the other.
        GrMatrixMultiply(&product, c.m, inverse);
        ExpectNear(product, Identity(), c.tolerance);
        GrMatrixMultiply(&product, inverse, c.m);
        ExpectNear(product, Identity(), c.tolerance);
    }

    // Singular matrices invert to all zeros and keep their flags.
    const GrMatrix singular[] = {
        Rows({1, 2, 3, 4}, {2, 4, 6, 5}, {0, 0, 1, 6}, 0x2),
        Rows({0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}, 0),
        Rows({NAN, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 0),
        Rows({1, 1, 0, 0}, {1, 1.000001f, 0, 0}, {0, 0, 1, 0}, 0x7), // rows 1e-6 apart in angle
        Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 5}, 0x6),
    };
    // The size of the determinant alone cannot tell these from the regular cases: the nearly
    // parallel rows have one of about 1e-6 and count as singular, while the small mirrored scale
    // has one of -1e-12 and must invert.
    for (const GrMatrix &m : singular) {
        GrMatrix inverse = m;
        GrMatrixInvert(&inverse);
        EXPECT_EQ(inverse.flags, m.flags);
        // The translation column must be zero too, and the NaN input must not leak into the
        // result.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(inverse.m[r][c], 0.0f) << m.m[0][1] << " [" << r << "][" << c << "]";
    }
}

TEST(GrMatrix, InverseGoldenValues) {
    // Bit-exact single-precision results of the general and the rigid inverse.
    GrMatrix m = Rows({2, 1, 0, 1}, {0, 3, 0.5f, 2}, {0.25f, 0, 4, 3}, 0xF);
    GrMatrixInvert(&m);
    // Hex floats fix the exact bits. As a plain check, the determinant is 2 * 12 + 0.125 = 24.125
    // and the first element is 12 / 24.125, about 0.4974.
    const float general[3][4] = {
        {0x1.fd58dep-2f, -0x1.539094p-3f, 0x1.539094p-6f, -0x1.d2e6ccp-3f},
        {0x1.539094p-8f, 0x1.539094p-2f, -0x1.539094p-5f, -0x1.168c9ap-1f},
        {-0x1.fd58dep-6f, 0x1.539094p-7f, 0x1.fd58dep-3f, -0x1.78b464p-1f},
    };
    EXPECT_EQ(memcmp(m.m, general, sizeof(general)), 0);

    const float c = std::cos(0.3f), s = std::sin(0.3f);
    GrMatrix r = Rows({2 * c, -2 * s, 0, 5}, {2 * s, 2 * c, 0, -1}, {0, 0, 2, 0.5f}, 0x3);
    // In spite of its name this inverse accepts a uniform scale: it is the transpose divided by
    // the squared scale, so 2 * cos(0.3) becomes 2 * cos(0.3) / 4, about 0.4777.
    GrMatrixInvertRigid(&r);
    EXPECT_EQ(r.flags, 0x3u);
    const float rigid[3][4] = {
        {0x1.e921dap-2f, 0x1.2e9cd8p-3f, 0, -0x1.1ecb5ap+1f},
        {-0x1.2e9cd8p-3f, 0x1.e921dap-2f, 0, 0x1.376a7ep+0f},
        {0, 0, 0x1.fffffcp-2f, -0x1.fffffcp-3f},
    };
    // The last diagonal element is a little under 0.5, so a more exact reciprocal would fail here.
    // The zeros must be +0, as memcmp tells them from -0.
    EXPECT_EQ(memcmp(r.m, rigid, sizeof(rigid)), 0);
}

TEST(GrMatrix, ScaleStripAndInverseTransforms) {
    const GrMatrix uniform = Rows({0, 3, 0, 1}, {-3, 0, 0, 2}, {0, 0, 3, 3}, 0x3);
    EXPECT_EQ(GrMatrixGetMaxScale(Identity()), 1.0f);
    // A uniform scale reads row 0 only; a non-uniform one the largest row.
    GrMatrix rowZeroOnly = uniform;
    // Row 2 now has length 100 but the flags still claim a uniform scale, so the result shows
    // which rows were read.
    rowZeroOnly.m[2][2] = 100;
    float three = 9.0f;
    MathFastSqrt(&three);
    EXPECT_EQ(GrMatrixGetMaxScale(rowZeroOnly), three);
    // Setting the flag alone, with the same floats, must switch to the largest row.
    rowZeroOnly.flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    float hundred = 10000.0f;
    MathFastSqrt(&hundred);
    EXPECT_EQ(GrMatrixGetMaxScale(rowZeroOnly), hundred);

    // The matrix has row length 3 and shift (1, 2, 3). Stripping the rotation puts the row lengths
    // on the diagonal, stripping the scale multiplies the rows by the reciprocal length and leaves
    // the shift alone. Stripping the translation clears no flag, since none stands for it.
    struct Case {
        u32 bits;
        GrMatrix expect;
    } const cases[] = {
        {GR_MATRIX_STRIP_TRANSLATION | GR_MATRIX_STRIP_ROTATION | GR_MATRIX_STRIP_SCALE,
         Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 0x18)},
        {GR_MATRIX_STRIP_TRANSLATION, Rows({0, 3, 0, 0}, {-3, 0, 0, 0}, {0, 0, 3, 0}, 0x1B)},
        {GR_MATRIX_STRIP_ROTATION, Rows({three, 0, 0, 1}, {0, three, 0, 2}, {0, 0, three, 3}, 0x1A)},
        {GR_MATRIX_STRIP_SCALE,
         Rows({0, 3 * FastRecipSqrt(9.0f), 0, 1}, {-3 * FastRecipSqrt(9.0f), 0, 0, 2}, {0, 0, 3 * FastRecipSqrt(9.0f), 3}, 0x19)},
    };
    for (const Case &c : cases) {
        GrMatrix m = uniform;
        m.flags |= GR_MATRIX_SHEAR | GR_MATRIX_ORTHO; // 0x8 and 0x10 always stay
        GrMatrixStrip(&m, c.bits);
        EXPECT_EQ(memcmp(&m, &c.expect, sizeof(m)), 0) << c.bits;
    }

    // The inverse transforms undo the matrix (translation only for points).
    const MathVec3 p = {4, -5, 6};
    MathVec3 back;
    // Traced: p maps to (-14, -10, 21). Taking off the shift leaves (-15, -12, 18), and the
    // transposed rows divided by 3 * 3 = 9 give back (4, -5, 6).
    GrMatrixInverseTransformPoint(&back, uniform, Apply(uniform, p));
    ExpectNear(back, p, 1e-5f);
    GrMatrix noShift = uniform;
    // The vector is transformed without the shift, yet the inverse gets the matrix that has one
    // and must ignore it.
    noShift.m[0][3] = noShift.m[1][3] = noShift.m[2][3] = 0;
    GrMatrixInverseTransformVector(&back, uniform, Apply(noShift, p));
    ExpectNear(back, p, 1e-5f);
}

TEST(GrMatrix, RayFrameAndPlanes) {
    const MathVec3 origin = {10, 20, 30}, direction = {0, 1, 0};
    GrMatrix frame;
    GrMatrixRayFrame(&frame, origin, direction, {0, 0, 1});
    EXPECT_EQ(frame.flags, GR_MATRIX_ROTATION);
    ExpectNear(Apply(frame, origin), {0, 0, 0}, 0);
    ExpectNear(Apply(frame, {10, 27, 30}), {0, 0, 7}, 0);
    // The offset from the origin is (3, 7, 4): 7 along the ray and 3 and 4 across it. Checking 9 +
    // 16 = 25 leaves open how the frame's x and y axes are turned about the ray.
    MathVec3 off = Apply(frame, {13, 27, 34});
    EXPECT_EQ(off.z, 7.0f);
    EXPECT_EQ(off.x * off.x + off.y * off.y, 25.0f);

    MathPlane plane;
    GrPlaneFromPoints(&plane, {0, 0, 5}, {1, 0, 5}, {0, 1, 5});
    // Normal (c - b) x (a - b) = (-1, 1, 0) x (-1, 0, 0) = (0, 0, 1), unit
    // to the table's precision.
    EXPECT_EQ(plane.a, 0.0f);
    EXPECT_EQ(plane.b, 0.0f);
    // The normal is only nearly unit, but d is built from that same normal, so the plane still
    // passes through z = 5.
    EXPECT_NEAR(plane.c, 1.0f, 0.004f);
    EXPECT_EQ(plane.d, -5 * plane.c);
    MathPlane exact;
    MathPlaneFromPoints(&exact, {0, 0, 5}, {1, 0, 5}, {0, 1, 5});
    EXPECT_EQ(exact.c, 1.0f);
}

TEST(GrMatrix, FourByFourForms) {
    const GrMatrix m = Rows({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, 0);
    float affine[16];
    IGrMatrixTo4x4(m, affine);
    // Element [r][c] lands at index 4 * c + r: the shift 4, 8, 12 sits at 12 to 14, and the added
    // last row is 0, 0, 0, 1.
    const float expectAffine[16] = {1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1};
    EXPECT_EQ(memcmp(affine, expectAffine, sizeof(affine)), 0);

    // A perspective projection with w = z / far: clip w is the view z, depth
    // 0 at far / 1024 and 1 at far.
    const float far = 48000;
    const GrMatrix projection = Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1 / far, 0}, 0x6);
    float p4[16];
    IGrPerspectiveTo4x4(projection, p4);
    // The third row becomes clip w, multiplied by far so that 1 / far turns into 1. The x and y
    // rows get the same factor to keep the ratios x / w and y / w.
    EXPECT_EQ(p4[4 * 2 + 3], 1.0f);
    EXPECT_EQ(p4[4 * 3 + 3], 0.0f);
    EXPECT_EQ(p4[4 * 0 + 3], 0.0f);
    EXPECT_EQ(p4[4 * 0 + 0], far);
    EXPECT_EQ(p4[4 * 1 + 1], far);
    EXPECT_EQ(p4[4 * 2 + 2], 0x1.00401p+0f); // 1049601 / 1048576
    EXPECT_EQ(p4[4 * 3 + 2], -0x1.775dd8p+5f);
    // With near = 48000 / 1024 = 46.875, the z factor is 1024 / 1023 and the offset is -46.875
    // times that, about -46.92. The depth is then 0 at near and 1 at far.
    auto depth = [&](float z) { return (p4[4 * 2 + 2] * z + p4[4 * 3 + 2]) / z; };
    EXPECT_EQ(depth(far / 1024), 0.0f);
    EXPECT_NEAR(depth(far), 1.0f, 1e-6f);
}

TEST(GrMatrixDeathTest, Preconditions) {
    GrMatrix m = Rows({1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, 0x6);
    // The expected text is a regular expression matched against the child's error output, so the
    // parentheses, bars and brackets of the condition are escaped. The parent's m is not changed
    // by the child.
    EXPECT_EXIT(GrMatrixInvertRigid(&m), testing::ExitedWithCode(1),
                "!\\(flags & \\(GR_MATRIX_NON_UNIFORM_SCALE \\| GR_MATRIX_SHEAR\\)\\)");
    MathVec3 out;
    EXPECT_EXIT(GrMatrixInverseTransformPoint(&out, m, {1, 2, 3}), testing::ExitedWithCode(1),
                "!\\(flags & GR_MATRIX_NON_UNIFORM_SCALE\\)");
    float p4[16];
    // The asserted indices follow the 4x4 layout, column first: the third row's z, x and shift are
    // checked as m[2][3], m[0][3] and m[3][3].
    const GrMatrix noW = Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, 0);
    EXPECT_EXIT(IGrPerspectiveTo4x4(noW, p4), testing::ExitedWithCode(1), "m\\[2\\]\\[3\\]");
    const GrMatrix wFromX = Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 0, 1, 0}, 0);
    EXPECT_EXIT(IGrPerspectiveTo4x4(wFromX, p4), testing::ExitedWithCode(1), "m\\[0\\]\\[3\\] == 0");
    const GrMatrix wShifted = Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 2}, 0);
    EXPECT_EXIT(IGrPerspectiveTo4x4(wShifted, p4), testing::ExitedWithCode(1), "m\\[3\\]\\[3\\] == 0");
    EXPECT_EXIT(GrMatrixMultiply(&m, m, Identity()), testing::ExitedWithCode(1), "out != &a");
}

} // namespace

} // namespace grmatrix_test
