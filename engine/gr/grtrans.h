// Transform stacks and projections.
//
// Five process-wide stacks of GrMatrix (projection, view, world, texture and
// a second texture transform), each of MATRIX_COUNT slots and PUSH_COUNT push
// levels, plus a sixth stack that always holds the inverse of the projection's
// top, kept in closed form by every operation on stack 0. Callers build a
// matrix on a stack with the operations below (each new factor applies first
// to a point: top := top x R) and copy stack tops into models, lights and
// effects, or let the renderer snapshot the view and projection as a frustum.
//
// Slots: an operation that changes a top writes the result into the next slot
// and makes that the top, so that a pointer from GrTransformGetMatrix stays
// valid until its slot is reused. Translate and strip change the top in place
// unless it is the slot saved for the current level; identity and load
// restart the level at the slot after the saved one.
//
// Projections put the far plane at the distance they are given (w = z / dist)
// and the near plane at 1/1024 of it. Every change to stack 0 or 1 drops the
// current frustum, so that the next request snapshots the new view.
//
// The stacks belong to the render thread; no operation allocates.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmatrix.h"

enum : u32 {
    GR_TRANSFORM_PROJECTION = 0,
    GR_TRANSFORM_VIEW = 1,
    GR_TRANSFORM_WORLD = 2,
    GR_TRANSFORM_TEXTURE = 3,
    GR_TRANSFORM_TEXTURE2 = 4,
    GR_TRANSFORMS = 5,
};

// Field of view kinds of the perspective builders.
enum EGrPerspectiveType : u32 {
    GR_PERSPECTIVE_DIAGONAL = 0,
    GR_PERSPECTIVE_HORIZONTAL = 1,
    GR_PERSPECTIVE_VERTICAL = 2,
};

constexpr u32 MATRIX_COUNT = 96; // slots of a stack
constexpr u32 PUSH_COUNT = 30;   // push levels of a stack

// Widest aspect the diagonal field of view honours (16:9).
constexpr float GR_PERSPECTIVE_MAX_ASPECT = 1.777778f;

// Tops.
void GrTransformIdentity(u32 transform);
// Loads a matrix with its flags. On stack 0 the inverse becomes its general
// inverse; on stacks 0 and 1 the current frustum is dropped.
void GrTransformLoad(u32 transform, const GrMatrix &matrix);
const GrMatrix *GrTransformGetMatrix(u32 transform);

// Levels.
void GrTransformPush(u32 transform);
void GrTransformPop(u32 transform, u32 popCount);
// Pushes, then unwinds popCount levels back to the matrix saved when the level
// reached was entered (popCount 1: the level stays, its entry matrix returns).
void GrTransformRewind(u32 transform, u32 popCount);

// Factors: top := top x R.
void GrTransformTranslate(u32 transform, const MathVec3 &offset);
// R the rows of a rotation with translation.
void GrTransformMultiplyRigid(u32 transform, const MathVec4 &r0, const MathVec4 &r1, const MathVec4 &r2);
// By angle radians about a unit axis.
void GrTransformRotate(u32 transform, float angle, const MathVec3 &axis);
void GrTransformScale(u32 transform, const MathVec3 &scale);
void GrTransformScaleUniform(u32 transform, float scale);
// Scale first, then offset by `offset`.
void GrTransformScaleTranslate(u32 transform, const MathVec3 &scale, const MathVec3 &offset);
// View from eye towards target: +z of view space looks along the view, +y is
// the unit `up` made perpendicular.
void GrTransformLookAt(u32 transform, const MathVec3 &eye, const MathVec3 &target, const MathVec3 &up);
// Orthographic projection of the rectangle, depth z / depth.
void GrTransformOrtho(u32 transform, const MathRect &rect, float depth);
// Perspective projection of the rectangle seen at distance dist (the far plane).
void GrTransformFrustum(u32 transform, const MathRect &rect, float dist);
void GrTransformPerspective(u32 transform, float fov, float dist, float aspect, EGrPerspectiveType type);
// The same with the aspect of the default device's current mode (1.0 when it
// has no size).
void GrTransformPerspectiveDevice(u32 transform, float fov, float dist, EGrPerspectiveType type);
// Maps rectangle a onto rectangle b, then scales and offsets; with
// `perspective` the offset is applied before the projection's divide.
void GrTransformSubRect(u32 transform, const MathRect &a, const MathRect &b, const MathVec2 &offset,
                        const MathVec2 &scale, bool perspective);
// top := top x (inverse of the view's top).
void GrTransformMultiplyInverseView(u32 transform);
// Pops one level and multiplies the inverse of the popped top from the left
// onto the restored top.
void GrTransformPopInverse(u32 transform);
// GrMatrixStrip on the top (and for stack 0 on the inverse as well).
void GrTransformStrip(u32 transform, u32 stripBits);

// The field of view of one kind as another, for an aspect (width / height).
float GrPerspectiveConvertFov(float fov, float aspect, EGrPerspectiveType from, EGrPerspectiveType to);

// Points and vectors in place through the top, or with `inverse` through its
// inverse (the held inverse for stack 0).
void GrTransformPoints(u32 transform, bool inverse, u32 count, MathVec3 *points);
void GrTransformVectors(u32 transform, bool inverse, u32 count, MathVec3 *vectors);
// Planes in place through the projection's perspective 4x4 form, carried like
// homogeneous points.
void GrTransformPlanes(u32 count, MathPlane *planes);
// The world point under (x, y) in normalised device coordinates (-1..1) on the
// far plane, or with farPlane false on the near plane.
void GrTransformScreenToWorld(MathVec3 *out, float x, float y, bool farPlane);
// The unit world direction of the view ray under (x, y), to the precision of
// the fast reciprocal square root.
void GrTransformScreenToRay(MathVec3 *out, float x, float y);
// For a perspective projection the tangents of the horizontal and vertical
// half angles.
void GrTransformGetViewSlopes(float out[2]);

// The top of the inverse stack: the inverse of the projection's top.
const GrMatrix *IGrTransformGetInverseProjection();
