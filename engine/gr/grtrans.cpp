// Transform stacks and projections.
#include "engine/gr/grtrans.h"

#include <math.h>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grdev.h"

namespace {

// The projection's near plane lies at this fraction of its far distance.
constexpr float GR_NEAR_FRACTION = 1.0f / 1024.0f;

// A fixed-size matrix stack with nested levels. Factors inside a level add or edit slots above the
// slot saved at entry, so leaving the level only has to move the indices back. Slot 0 is written
// only by MakeStack; later writes go to slot 1 or above, so the bottom level can be rewound to the
// identity.
struct GrTransformStack {
    // The slot saved for level k is also the top of level k - 1, so nothing may write to it while
    // level k is open.
    u32 m_pushStack[PUSH_COUNT]; // entry k: the top when level k was entered
    u32 m_pushIndex;
    GrMatrix m_matrices[MATRIX_COUNT];
    u32 m_matrixIndex;

    GrMatrix &Top() { return m_matrices[m_matrixIndex]; }

    // The next slot as the new top, for a result computed from the old top.
    GrMatrix *NextSlot() {
        // Only the index moves. The old top stays intact in the slot below, so a reference to it
        // taken before the call can still be read while the new slot is filled.
        m_matrixIndex += 1;
        ASSERT(m_matrixIndex != MATRIX_COUNT);
        return &m_matrices[m_matrixIndex];
    }

    // A new top that starts the current level again.
    GrMatrix *RestartSlot() {
        // This drops the level's earlier results but leaves its saved slot alone. If the level was
        // entered at slot 3 and the top is now 6, the new top is 4, so repeated loads in one level
        // don't use up slots.
        m_matrixIndex = m_pushStack[m_pushIndex] + 1;
        ASSERT(m_matrixIndex != MATRIX_COUNT);
        return &m_matrices[m_matrixIndex];
    }

    // The top to change in place; the slot saved for the level is copied first.
    GrMatrix *EditSlot() {
        // A top above the saved slot belongs to this level alone and can be changed directly. A
        // run of edits therefore takes at most one new slot.
        if (m_matrixIndex != m_pushStack[m_pushIndex])
            return &m_matrices[m_matrixIndex];
        // The top is still the saved slot here, right after a push for example. Changing it in
        // place would also change the matrix that Pop brings back for the level below.
        const GrMatrix &old = m_matrices[m_matrixIndex];
        GrMatrix *slot = NextSlot();
        *slot = old;
        return slot;
    }

    void Push() {
        m_pushIndex += 1;
        ASSERT(m_pushIndex != PUSH_COUNT);
        // No matrix is copied: the new level starts on the same slot, and the first factor or edit
        // moves to a new one.
        m_pushStack[m_pushIndex] = m_matrixIndex;
    }

    void Pop(u32 popCount) {
        ASSERT(popCount);
        ASSERT(m_pushIndex >= popCount);
        m_pushIndex -= popCount;
        // The entry just above the new level holds the top that level had when it was left. With
        // level 1 entered at slot 2 and level 2 at slot 5, Pop(2) returns to level 0 with slot 2
        // as the top.
        m_matrixIndex = m_pushStack[m_pushIndex + 1];
    }

    void Rewind(u32 popCount) {
        // The extra push makes the count include a level for the current state, so the level falls
        // by popCount - 1. Rewind(1) stays in the level and undoes its changes, even at level 0.
        // Rewind(2) goes one level down, to the state in which that level was entered. The push
        // needs a free entry even though it is dropped at once.
        Push();
        ASSERT(m_pushIndex >= popCount);
        m_pushIndex -= popCount;
        // Unlike Pop, this reads the entry of the level it lands on, so the top becomes the matrix
        // that level started with and not the last one it reached.
        m_matrixIndex = m_pushStack[m_pushIndex];
    }

    // Pops one level and makes the slot after the restored top the new top;
    // returns the restored top's slot.
    u32 PopToNextSlot() {
        const u32 popCount = 1;
        ASSERT(m_pushIndex >= popCount);
        m_pushIndex -= popCount;
        // The slot after the restored top may be the one that held the popped top, as happens when
        // the level added a single matrix. A caller that still needs the popped top must copy it
        // before this call.
        u32 slot = m_pushStack[m_pushIndex + 1];
        m_matrixIndex = slot + 1;
        ASSERT(m_matrixIndex != MATRIX_COUNT);
        return slot;
    }
};

// The five stacks and the inverse of stack 0's top.
struct GrTransformState {
    GrTransformStack stacks[GR_TRANSFORMS];
    // Each operation that moves the projection stack makes the same move here, so both stacks have
    // the same indices and a pop or rewind brings back a matching pair. A new operation on the
    // projection must update both.
    GrTransformStack inverse;
};

constexpr GrTransformStack MakeStack() {
    GrTransformStack stack{};
    // Identity rows with no flags set. The zeroed indices make slot 0 both the top and the saved
    // slot of level 0.
    stack.m_matrices[0] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    return stack;
}

constexpr GrTransformState MakeState() {
    GrTransformState state{};
    for (GrTransformStack &stack : state.stacks)
        stack = MakeStack();
    state.inverse = MakeStack();
    return state;
}

// Built at compile time, so the stacks can be used before any dynamic initialiser has run.
constinit GrTransformState s_state = MakeState();

GrTransformStack &Stack(u32 transform) {
    ASSERT(transform < GR_TRANSFORMS);
    return s_state.stacks[transform];
}

// A change to the projection or the view invalidates the current frustum.
void Release(u32 transform) {
    if (transform == GR_TRANSFORM_PROJECTION || transform == GR_TRANSFORM_VIEW)
        IGrFrustumReleaseCurrent();
}

// top := top x R; for the projection also inverse := R^-1 x inverse.
void ApplyFactor(u32 transform, const MathVec4 (&r)[3], u32 flags, const MathVec4 (&inv)[3], u32 invFlags) {
    GrTransformStack &stack = Stack(transform);
    // This reference must be taken before NextSlot moves the index, otherwise it would name the
    // slot about to be written.
    const GrMatrix &top = stack.Top();
    GrMatrixMultiplyByRows(stack.NextSlot(), top, r[0], r[1], r[2], flags);
    Release(transform);
    if (transform == GR_TRANSFORM_PROJECTION) {
        GrTransformStack &inverse = s_state.inverse;
        const GrMatrix &inverseTop = inverse.Top();
        // The inverse of a product reverses the order: (top x R)^-1 = R^-1 x top^-1. That is why
        // the factor goes on the right of the top but its inverse goes on the left here.
        GrMatrixMultiplyRows(inverse.NextSlot(), inv[0], inv[1], inv[2], invFlags, inverseTop);
    }
}

// Points are column vectors, with the translation in column 3. There is no divide: after a frustum
// projection the returned z is the homogeneous w, and dividing by it is left to the caller.
MathVec3 ApplyPoint(const GrMatrix &m, const MathVec3 &p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

// Column 3 is left out, so directions and differences of points are not moved by the translation.
MathVec3 ApplyVector(const GrMatrix &m, const MathVec3 &v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
            m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

float Dot(const MathVec3 &a, const MathVec3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Unit vector by the exact square root.
MathVec3 Unit(const MathVec3 &v) {
    MathVec3 out;
    MathNormalize(&out, v);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Tops and levels

void GrTransformIdentity(u32 transform) {
    GrMatrixSetIdentity(Stack(transform).RestartSlot());
    Release(transform);
    if (transform == GR_TRANSFORM_PROJECTION)
        GrMatrixSetIdentity(s_state.inverse.RestartSlot());
}

void GrTransformLoad(u32 transform, const GrMatrix &matrix) {
    GrMatrix *top = Stack(transform).RestartSlot();
    *top = matrix;
    // The frustum and the projection's inverse follow a loaded matrix too, so
    // that culling and screen picking see what was loaded.
    Release(transform);
    if (transform == GR_TRANSFORM_PROJECTION) {
        GrMatrix *inverse = s_state.inverse.RestartSlot();
        *inverse = matrix;
        GrMatrixInvert(inverse);
    }
}

const GrMatrix *GrTransformGetMatrix(u32 transform) {
    // The pointer leads into the stack itself. A push leaves the matrix as it is, but later edits,
    // loads, or factors after a pop can overwrite the slot, so copy the matrix if it has to last.
    return &Stack(transform).Top();
}

const GrMatrix *IGrTransformGetInverseProjection() {
    return &s_state.inverse.Top();
}

void GrTransformPush(u32 transform) {
    Stack(transform).Push();
    Release(transform);
    if (transform == GR_TRANSFORM_PROJECTION)
        s_state.inverse.Push();
}

void GrTransformPop(u32 transform, u32 popCount) {
    Stack(transform).Pop(popCount);
    Release(transform);
    if (transform == GR_TRANSFORM_PROJECTION)
        s_state.inverse.Pop(popCount);
}

void GrTransformRewind(u32 transform, u32 popCount) {
    Stack(transform).Rewind(popCount);
    Release(transform);
    if (transform == GR_TRANSFORM_PROJECTION)
        s_state.inverse.Rewind(popCount);
}

// ---------------------------------------------------------------------------
// Factors

void GrTransformTranslate(u32 transform, const MathVec3 &offset) {
    // The top is edited in place, so a series of translations in one level shares a slot, where
    // the other factors take a new one each time.
    GrMatrix *top = Stack(transform).EditSlot();
    GrMatrixTranslateLocal(top, *top, offset);
    Release(transform);
    if (transform == GR_TRANSFORM_PROJECTION) {
        GrMatrix *inverse = s_state.inverse.EditSlot();
        // The inverse of top x T is T^-1 x top^-1, and multiplying by a translation on the left
        // just adds the negated offset to the translation column.
        GrMatrixAddTranslation(inverse, {-offset.x, -offset.y, -offset.z}, *inverse);
    }
}

// The rows must form a pure rotation plus translation, because the inverse is built by
// transposing. For r0 = (0, -1, 0, 5), r1 = (1, 0, 0, 0), r2 = (0, 0, 1, 0), the origin goes to
// (5, 0, 0); the inverse's second row is (-1, 0, 0, 5), which takes that back to 0.
void GrTransformMultiplyRigid(u32 transform, const MathVec4 &r0, const MathVec4 &r1, const MathVec4 &r2) {
    const MathVec4 r[3] = {r0, r1, r2};
    // The transpose, with the translation carried back through it.
    const MathVec4 inv[3] = {
        {r0.x, r1.x, r2.x, -(r0.x * r0.w + r1.x * r1.w + r2.x * r2.w)},
        {r0.y, r1.y, r2.y, -(r0.y * r0.w + r1.y * r1.w + r2.y * r2.w)},
        {r0.z, r1.z, r2.z, -(r0.z * r0.w + r1.z * r1.w + r2.z * r2.w)},
    };
    ApplyFactor(transform, r, GR_MATRIX_ROTATION, inv, GR_MATRIX_ROTATION);
}

void GrTransformRotate(u32 transform, float angle, const MathVec3 &axis) {
    float magSq = MathVec3LengthSq(axis);
    // The axis is used as given and not normalised, so any error in its length goes straight into
    // the matrix and makes the transpose below a less exact inverse.
    ASSERT(fabs(magSq - 1.0f) < 0.02f);
    float c = cosf(angle);
    float s = sinf(angle);
    float C = 1 - c;
    float x = axis.x, y = axis.y, z = axis.z;
    // The signs of the s terms set the direction of turn. For the z axis and a quarter turn, c = 0
    // and s = 1, so row 0 is (0, 1, 0) and row 1 is (-1, 0, 0): +y goes to +x, and +x to -y.
    const MathVec4 r[3] = {
        {c + C * x * x, C * x * y + s * z, C * x * z - s * y, 0},
        {C * x * y - s * z, c + C * y * y, C * y * z + s * x, 0},
        {C * x * z + s * y, C * y * z - s * x, c + C * z * z, 0},
    };
    const MathVec4 inv[3] = {
        {r[0].x, r[1].x, r[2].x, 0},
        {r[0].y, r[1].y, r[2].y, 0},
        {r[0].z, r[1].z, r[2].z, 0},
    };
    ApplyFactor(transform, r, GR_MATRIX_ROTATION, inv, GR_MATRIX_ROTATION);
}

namespace {

u32 ScaleFlags(const MathVec3 &scale) {
    float dxy = scale.x - scale.y;
    float dyz = scale.y - scale.z;
    // Nearly equal factors count as uniform. (1, 1, 1.005) gives 0.000025 and passes, while (1, 1,
    // 1.02) gives 0.0004 and is marked non-uniform. The flag matters later, when
    // GrTransformPopInverse chooses how to invert.
    if (dxy * dxy + dyz * dyz < 0.0001f)
        return GR_MATRIX_SCALE;
    return GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}

// The checks of GrTransformScale and GrTransformScaleTranslate; texture stacks
// may mirror or flatten.
void CheckScale(u32 transform, const MathVec3 &scale, bool positive) {
    // The view must stay free of scale because GrTransformMultiplyInverseView inverts it as a
    // rigid matrix.
    ASSERT(transform != GR_TRANSFORM_VIEW);
    if (positive) {
        ASSERT(scale.x > 0);
        ASSERT(scale.y > 0);
        ASSERT(scale.z > 0);
    }
    if (transform == GR_TRANSFORM_PROJECTION) {
        // The projection's inverse needs the reciprocal of each factor, so none may be zero.
        ASSERT(scale.x);
        ASSERT(scale.y);
        ASSERT(scale.z);
    }
}

} // namespace

void GrTransformScale(u32 transform, const MathVec3 &scale) {
    CheckScale(transform, scale, transform != GR_TRANSFORM_TEXTURE && transform != GR_TRANSFORM_TEXTURE2);
    u32 flags = ScaleFlags(scale);
    const MathVec4 r[3] = {{scale.x, 0, 0, 0}, {0, scale.y, 0, 0}, {0, 0, scale.z, 0}};
    if (transform != GR_TRANSFORM_PROJECTION) {
        // ApplyFactor reads the inverse rows for the projection only, so r merely fills the
        // argument. Returning here also avoids dividing by a zero scale, which a texture stack may
        // have.
        ApplyFactor(transform, r, flags, r, flags);
        return;
    }
    const MathVec4 inv[3] = {{1 / scale.x, 0, 0, 0}, {0, 1 / scale.y, 0, 0}, {0, 0, 1 / scale.z, 0}};
    ApplyFactor(transform, r, flags, inv, flags);
}

void GrTransformScaleUniform(u32 transform, float scale) {
    ASSERT(transform != GR_TRANSFORM_VIEW);
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERT(scale > 0);
        ASSERT(scale < 10000.0f);
    }
    const MathVec4 r[3] = {{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}};
    if (transform != GR_TRANSFORM_PROJECTION) {
        ApplyFactor(transform, r, GR_MATRIX_SCALE, r, GR_MATRIX_SCALE);
        return;
    }
    ASSERT(scale);
    float inv = 1 / scale;
    const MathVec4 rInv[3] = {{inv, 0, 0, 0}, {0, inv, 0, 0}, {0, 0, inv, 0}};
    ApplyFactor(transform, r, GR_MATRIX_SCALE, rInv, GR_MATRIX_SCALE);
}

void GrTransformScaleTranslate(u32 transform, const MathVec3 &scale, const MathVec3 &offset) {
    CheckScale(transform, scale, transform != GR_TRANSFORM_TEXTURE);
    u32 flags = ScaleFlags(scale);
    const MathVec4 r[3] = {{scale.x, 0, 0, offset.x}, {0, scale.y, 0, offset.y}, {0, 0, scale.z, offset.z}};
    if (transform != GR_TRANSFORM_PROJECTION) {
        ApplyFactor(transform, r, flags, r, flags);
        return;
    }
    // Undoes p * scale + offset as p / scale - offset / scale. With scale 2 and offset 6, 5
    // becomes 16, and 16 / 2 - 3 gives 5 again.
    const MathVec4 inv[3] = {
        {1 / scale.x, 0, 0, -offset.x / scale.x},
        {0, 1 / scale.y, 0, -offset.y / scale.y},
        {0, 0, 1 / scale.z, -offset.z / scale.z},
    };
    ApplyFactor(transform, r, flags, inv, flags);
}

// Builds a view that puts eye at the origin and looks along +z. With eye (0, 0, -10), target at
// the origin and up = +y, the world origin lands at z = 10. The eye and target must differ and up
// must not be parallel to the line between them, or a vector to be normalised is zero. Up need not
// be perpendicular to that line.
void GrTransformLookAt(u32 transform, const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up) {
    float upMag = sqrtf(MathVec3LengthSq(up));
    ASSERT(fabs(upMag - 1.0f) < 0.01f);
    MathVec3 view;
    MathVec3Sub(&view, target, eye);
    MathVec3 f = Unit(view);
    MathVec3 cross;
    GrVectorCross(&cross, up, f);
    MathVec3 s = Unit(cross);
    // Recomputed from f and s, so the three axes are perpendicular even when up leans towards the
    // view direction.
    GrVectorCross(&cross, f, s);
    MathVec3 u = Unit(cross);
    const MathVec4 r[3] = {
        {s.x, s.y, s.z, -Dot(s, eye)},
        {u.x, u.y, u.z, -Dot(u, eye)},
        {f.x, f.y, f.z, -Dot(f, eye)},
    };
    // The axes become columns and the translation is the eye itself, since the view takes the eye
    // to the origin.
    const MathVec4 inv[3] = {
        {s.x, u.x, f.x, eye.x},
        {s.y, u.y, f.y, eye.y},
        {s.z, u.z, f.z, eye.z},
    };
    ApplyFactor(transform, r, GR_MATRIX_ROTATION, inv, GR_MATRIX_ROTATION);
}

// Maps the rectangle to -1 .. 1 in x and y, and z from 0 .. depth to 0 .. 1. For x from 0 to 800,
// the row gives 2x / 800 - 1, so 800 becomes 1, and the inverse returns 400 + 400 = 800. The
// width, height and depth must not be zero.
void GrTransformOrtho(u32 transform, const MathRect &rect, float depth) {
    float w = rect.x1 - rect.x0;
    float h = rect.y1 - rect.y0;
    const u32 flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_ORTHO;
    const MathVec4 r[3] = {
        {2 / w, 0, 0, -(rect.x1 + rect.x0) / w},
        {0, 2 / h, 0, -(rect.y1 + rect.y0) / h},
        {0, 0, 1 / depth, 0},
    };
    const MathVec4 inv[3] = {
        {w / 2, 0, 0, (rect.x1 + rect.x0) / 2},
        {0, h / 2, 0, (rect.y1 + rect.y0) / 2},
        {0, 0, depth, 0},
    };
    ApplyFactor(transform, r, flags, inv, flags);
}

// The rectangle is the view's cross-section at distance dist, and its edges land on -1 and 1 after
// the divide by w. For x from 0 to 4 and dist 10, a is -0.1. The point x = 4, z = 10 gives 2 - 1 =
// 1 over w = 1, and x = 2, z = 5 gives 0.5 over w = 0.5, again 1.
void GrTransformFrustum(u32 transform, const MathRect &rect, float dist) {
    ASSERT(transform != GR_TRANSFORM_VIEW);
    float w = rect.x1 - rect.x0;
    float h = rect.y1 - rect.y0;
    float a = -(rect.x1 + rect.x0) / (w * dist);
    float b = -(rect.y1 + rect.y0) / (h * dist);
    u32 flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    // Only an off-centre rectangle has terms in the z column, so a symmetric view is not marked as
    // sheared.
    if (a != 0 || b != 0)
        flags |= GR_MATRIX_SHEAR;
    // Row 2 is the homogeneous w = z / dist.
    const MathVec4 r[3] = {{2 / w, 0, a, 0}, {0, 2 / h, b, 0}, {0, 0, 1 / dist, 0}};
    // The third input is w = z / dist, so the shear is undone with a * dist in place of a, and the
    // last row turns w back into z.
    const MathVec4 inv[3] = {
        {w / 2, 0, -a * dist * w / 2, 0},
        {0, h / 2, -b * dist * h / 2, 0},
        {0, 0, dist, 0},
    };
    ApplyFactor(transform, r, flags, inv, flags);
}

void GrTransformPerspective(u32 transform, float fov, float dist, float aspect, EGrPerspectiveType type) {
    float w, h;
    switch (type) {
    case GR_PERSPECTIVE_DIAGONAL: {
        // Here w and h are half sizes and fov spans the diagonal. Within the limit, an aspect of
        // 4/3 gives a root of 5/3, so h and w are 0.6 and 0.8 of dist * tan(fov / 2). Past the
        // limit h stops shrinking while w still follows the real aspect, so the actual diagonal
        // angle becomes wider than fov.
        float limited = MathMin(aspect, GR_PERSPECTIVE_MAX_ASPECT);
        h = dist * tanf(fov / 2) / sqrtf(limited * limited + 1);
        w = h * aspect;
        break;
    }
    case GR_PERSPECTIVE_HORIZONTAL:
        w = dist * tanf(fov / 2);
        h = w / aspect;
        break;
    case GR_PERSPECTIVE_VERTICAL:
        h = dist * tanf(fov / 2);
        w = aspect * h;
        break;
    default:
        ASSERT_NO_VALID_CASE(EGrPerspectiveType);
    }
    GrTransformFrustum(transform, {-w, -h, w, h}, dist);
}

void GrTransformPerspectiveDevice(u32 transform, float fov, float dist, EGrPerspectiveType type) {
    // A square aspect is the fallback when there is no device or either of its sizes is zero,
    // which also avoids a division by zero.
    float aspect = 1.0f;
    if (GrDeviceIsCreated()) {
        u32 width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
        u32 height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
        if (width && height)
            aspect = (float)width / (float)height;
    }
    GrTransformPerspective(transform, fov, dist, aspect, type);
}

// Takes a screen of half height 1, half width aspect and half diagonal r, and scales the known
// half angle's tangent by the ratio of two of these lengths. A vertical 90 degrees at aspect 4/3
// has t = 1 and becomes 2 * atan(4/3), about 106 degrees horizontally. The aspect is used as
// given, without GR_PERSPECTIVE_MAX_ASPECT.
float GrPerspectiveConvertFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to) {
    if (from > GR_PERSPECTIVE_VERTICAL || to > GR_PERSPECTIVE_VERTICAL)
        ASSERT_NO_VALID_CASE(EGrPerspectiveType);
    if (from == to)
        return fov;
    float r = sqrtf(aspect * aspect + 1);
    float t = tanf(fov / 2);
    // The half angle whose tangent is c over b / t, doubled.
    auto g = [t](float b, float c) { return 2 * atan2f(c, b / t); };
    // Encodes the pair as one number, so the cases depend on the enum order: 0 diagonal, 1
    // horizontal, 2 vertical. The equal pairs 0, 4 and 8 have already returned above.
    switch (from * 3 + to) {
    case 1:
        return g(r, aspect);
    case 2:
        return g(r, 1);
    case 3:
        return g(aspect, r);
    case 5:
        return g(aspect, 1);
    case 6:
        return g(1, r);
    case 7:
        return g(1, aspect);
    default:
        ASSERT_NO_VALID_CASE(EGrPerspectiveType);
    }
}

// Scales by the ratio of the sizes of b and a, then shifts by the difference of their centres.
// With a from -1 to 1 and b from 0 to 1, sx and ox are both 0.5, so -1 goes to 0 and 1 stays at 1.
// Rectangle a must not be empty, and the resulting scales must not be zero for the inverses.
void GrTransformSubRect(u32 transform, const MathRect &a, const MathRect &b, const MathVec2 &offset,
                        const MathVec2 &scale, bool perspective) {
    ASSERT(transform != GR_TRANSFORM_VIEW);
    float sx = (b.x1 - b.x0) / (a.x1 - a.x0) * scale.x;
    float sy = (b.y1 - b.y0) / (a.y1 - a.y0) * scale.y;
    float ox = ((b.x1 + b.x0) - (a.x1 + a.x0)) * 0.5f + offset.x;
    float oy = ((b.y1 + b.y0) - (a.y1 + a.y0)) * 0.5f + offset.y;
    u32 flags = 0;
    if (sx != 1 || sy != 1)
        flags = sx == sy ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    if (perspective && (ox != 0 || oy != 0))
        flags |= GR_MATRIX_SHEAR;
    if (perspective) {
        // The offset scaled by w, so that it survives the divide.
        const MathVec4 r[3] = {{sx, 0, ox, 0}, {0, sy, oy, 0}, {0, 0, 1, 0}};
        const MathVec4 inv[3] = {{1 / sx, 0, -ox / sx, 0}, {0, 1 / sy, -oy / sy, 0}, {0, 0, 1, 0}};
        ApplyFactor(transform, r, flags, inv, flags);
    } else {
        const MathVec4 r[3] = {{sx, 0, 0, ox}, {0, sy, 0, oy}, {0, 0, 1, 0}};
        const MathVec4 inv[3] = {{1 / sx, 0, 0, -ox / sx}, {0, 1 / sy, 0, -oy / sy}, {0, 0, 1, 0}};
        ApplyFactor(transform, r, flags, inv, flags);
    }
}

void GrTransformMultiplyInverseView(u32 transform) {
    GrTransformStack &stack = Stack(transform);
    const GrMatrix view = Stack(GR_TRANSFORM_VIEW).Top();
    GrMatrix viewInverse = view;
    GrMatrixInvertRigid(&viewInverse);
    const GrMatrix &top = stack.Top();
    GrMatrixMultiply(stack.NextSlot(), top, viewInverse);
    Release(transform);
    if (transform == GR_TRANSFORM_PROJECTION) {
        GrTransformStack &inverse = s_state.inverse;
        const GrMatrix &inverseTop = inverse.Top();
        // The factor is the view's inverse, so its own inverse is the view, placed on the left as
        // in ApplyFactor.
        GrMatrixMultiply(inverse.NextSlot(), view, inverseTop);
    }
}

// Leaves a level by multiplying the inverse of its top T with the matrix M restored from the level
// below, so the new top is T^-1 x M. The result goes in the slot above M, which keeps M intact. At
// least one level must have been pushed.
void GrTransformPopInverse(u32 transform) {
    GrTransformStack &stack = Stack(transform);
    Release(transform);
    // This must be a copy: the product written at the end may land in the very slot that holds the
    // popped top.
    const GrMatrix top = stack.Top();
    GrMatrix topInverse;
    if (transform == GR_TRANSFORM_PROJECTION) {
        // Read before the inverse stack is popped below, while its top still belongs to the matrix
        // being popped.
        topInverse = s_state.inverse.Top();
    } else {
        topInverse = top;
        if (top.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
            GrMatrixInvert(&topInverse);
        else
            GrMatrixInvertRigid(&topInverse);
    }
    if (transform == GR_TRANSFORM_PROJECTION) {
        // The restored inverse times the popped top stays the inverse of the
        // new projection top.
        GrTransformStack &inverse = s_state.inverse;
        u32 slot = inverse.PopToNextSlot();
        GrMatrixMultiply(&inverse.m_matrices[slot + 1], inverse.m_matrices[slot], top);
    }
    u32 slot = stack.PopToNextSlot();
    GrMatrixMultiply(&stack.m_matrices[slot + 1], topInverse, stack.m_matrices[slot]);
}

void GrTransformStrip(u32 transform, u32 stripBits) {
    // EditSlot keeps the stripping within the current level, so a pop brings back the unstripped
    // matrix.
    GrMatrixStrip(Stack(transform).EditSlot(), stripBits);
    Release(transform);
    if (transform == GR_TRANSFORM_PROJECTION)
        GrMatrixStrip(s_state.inverse.EditSlot(), stripBits);
}

// ---------------------------------------------------------------------------
// Points, planes and the screen

void GrTransformPoints(u32 transform, bool inverse, u32 count, MathVec3 *points) {
    const GrMatrix &top = Stack(transform).Top();
    if (!inverse) {
        for (u32 i = 0; i < count; ++i)
            points[i] = ApplyPoint(top, points[i]);
    } else if (transform == GR_TRANSFORM_PROJECTION) {
        const GrMatrix &inverseTop = s_state.inverse.Top();
        for (u32 i = 0; i < count; ++i)
            points[i] = ApplyPoint(inverseTop, points[i]);
    } else {
        for (u32 i = 0; i < count; ++i)
            GrMatrixInverseTransformPoint(&points[i], top, points[i]);
    }
}

void GrTransformVectors(u32 transform, bool inverse, u32 count, MathVec3 *vectors) {
    const GrMatrix &top = Stack(transform).Top();
    if (!inverse) {
        for (u32 i = 0; i < count; ++i)
            vectors[i] = ApplyVector(top, vectors[i]);
    } else if (transform == GR_TRANSFORM_PROJECTION) {
        const GrMatrix &inverseTop = s_state.inverse.Top();
        for (u32 i = 0; i < count; ++i)
            vectors[i] = ApplyVector(inverseTop, vectors[i]);
    } else {
        for (u32 i = 0; i < count; ++i)
            GrMatrixInverseTransformVector(&vectors[i], top, vectors[i]);
    }
}

void GrTransformPlanes(u32 count, MathPlane *planes) {
    float p[16];
    IGrPerspectiveTo4x4(Stack(GR_TRANSFORM_PROJECTION).Top(), p);
    for (u32 i = 0; i < count; ++i) {
        // All four results need the old coefficients, so the plane is copied before it is
        // overwritten. It is multiplied as a row vector from the left, and the result is not
        // normalised.
        const MathPlane q = planes[i];
        planes[i] = {
            q.a * p[0] + q.b * p[4] + q.c * p[8] + q.d * p[12],
            q.a * p[1] + q.b * p[5] + q.c * p[9] + q.d * p[13],
            q.a * p[2] + q.b * p[6] + q.c * p[10] + q.d * p[14],
            q.a * p[3] + q.b * p[7] + q.c * p[11] + q.d * p[15],
        };
    }
}

// Here x and y run from -1 to 1 across the screen. For a frustum the inverse projection turns w
// into the depth dist * w, so a dist of 1000 gives a point 1000 deep on the far plane or about
// 0.98 deep on the near one.
void GrTransformScreenToWorld(MathVec3 *out, float x, float y, bool farPlane) {
    float w = farPlane ? 1.0f : GR_NEAR_FRACTION;
    MathVec3 view = ApplyPoint(s_state.inverse.Top(), {x * w, y * w, w});
    GrMatrixInverseTransformPoint(out, Stack(GR_TRANSFORM_VIEW).Top(), view);
}

void GrTransformScreenToRay(MathVec3 *out, float x, float y) {
    // With w = 1 this is the far-plane point relative to the eye, which serves as the ray's
    // direction. Using the vector form here and for the view below leaves out the eye's position.
    MathVec3 view = ApplyVector(s_state.inverse.Top(), {x, y, 1});
    MathVec3 world;
    GrMatrixInverseTransformVector(&world, Stack(GR_TRANSFORM_VIEW).Top(), view);
    float scale = MathVec3LengthSq(world);
    MathFastRecipSqrt(&scale);
    *out = {world.x * scale, world.y * scale, world.z * scale};
}

// Gives half the view's width and height per unit of depth. For a frustum the quotient is (1 /
// dist) / (2 / w) = w / (2 * dist), so a vertical fov of 90 degrees at aspect 4/3 yields 4/3 and
// 1. An off-centre shift is not included.
void GrTransformGetViewSlopes(float out[2]) {
    const GrMatrix &projection = Stack(GR_TRANSFORM_PROJECTION).Top();
    out[0] = projection.m[2][2] / projection.m[0][0];
    out[1] = projection.m[2][2] / projection.m[1][1];
}
