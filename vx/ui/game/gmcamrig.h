// The game camera's rig and its numeric building blocks: the angle and value
// steps that smooth the rig, the curve that ties pitch to distance, the
// spring points that smooth the eye and look-at points, the limit that tilts
// the camera over the terrain's profile and the sphere sweep that keeps the
// eye clear of the ground. World z points down (a smaller z is higher);
// angles are radians.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

constexpr float GMCAM_PI = 3.14159265f;
constexpr float GMCAM_TWO_PI = 6.2831853f;
// A value not set yet.
constexpr float GMCAM_UNSET = __builtin_huge_valf();

// A smoothed point: where it is and where it is going; both infinity until
// first set.
struct GmCamSpring {
    MathVec3 current;
    MathVec3 target;
};

// Rig flags.
enum : u32 {
    GMCAM_RIG_FREE_LOOK = 0x01,      // rotating does not turn the character, the camera does not follow it
    GMCAM_RIG_INVERT_Y = 0x02,       // the vertical rotation input is inverted
    GMCAM_RIG_NO_CLEARANCE = 0x04,   // no line-of-sight test and no terrain clearance
    GMCAM_RIG_GROUND_CLAMP = 0x08,   // eyes kept 100 over the ground, no profile limit
    GMCAM_RIG_NO_PROFILE = 0x10,     // no profile limit and no ground clamp
    GMCAM_RIG_PERSIST = 0x20,        // target yaw, pitch and distance copied into the persistent values
};

// The record shared by all controllers: the camera's angles, distance and
// height with their targets and limits, the smoothed points and the field
// of view.
struct GmCamRig {
    u32 m_style = 1; // 0: the target pitch follows the distance curve; 1: free pitch
    float m_pitchFar = 0.5235988f;
    float m_pitchNear = -0.3926991f;
    float m_curveFar = 900;
    float m_curveNear = 25;
    float m_yaw, m_pitch = 0, m_distance = 400, m_height = 0;
    u32 m_flags = 0;
    float m_persistentAngle, m_persistentPitch = 0.224f, m_persistentDistance = 400;
    float m_tension = 6.0f;
    float m_sinceWalk, m_sinceInput, m_sinceSelect, m_sinceClick, m_sinceReset = 0, m_sinceWheel;
    float m_targetYaw, m_targetPitch = 0.224f, m_targetDistance = 400;
    float m_maxDistance = 900, m_minDistance = 25;
    float m_targetHeight = 0;
    GmCamSpring m_eye, m_eyeBehind, m_lookAt;
    float m_fov, m_targetFov;
    CArray<MathVec3> m_lineList{21};

    GmCamRig();
};

// A vector that is not set yet (every component infinity).
MathVec3 GmCamUnset();

// --- Steps -----------------------------------------------------------------------
// `current` moved towards `target` by clamp(rate dt, 0, 1) of the shorter way
// round (the result is not wrapped again); `step` (optional) receives the
// move.
float GmCamAngleStep(float current, float target, float rate, float dt, float *step = nullptr);
float GmCamValueStep(float current, float target, float rate, float dt);
// The angle in [-pi, pi].
float GmCamWrapAngle(float angle);
// The pitch of the rig's distance curve at `distance`: the near pitch at the
// near distance and closer, the far pitch at the far distance and beyond.
float GmCamCurvePitch(const GmCamRig &rig, float distance);

// --- Springs -----------------------------------------------------------------------
// Moves the spring towards `target` by clamp(rate dt, 0, 1) of the way, at
// most `speedLimit` dt; with `jumpCheck` a target 500 units or more from the
// old one is taken at once.
void GmCamSpringUpdate(GmCamSpring *spring, float dt, float speedLimit, float rate, const MathVec3 &target,
                       u32 jumpCheck);
// The same around `centre` in distance, yaw and pitch (rate 10, no speed
// limit, the jump check on).
void GmCamSphereSpringUpdate(GmCamSpring *spring, float dt, const MathVec3 &target, const MathVec3 &centre);
// pair[0] (the current field of view) moves towards `target` at rate 10;
// pair[1] takes the target.
void GmCamFovStep(float pair[2], float dt, float target);

// --- Terrain -----------------------------------------------------------------------
// The pitch lowered so that the ray from the look-at point `lookAt` back
// along -`direction` passes above the terrain's profile within `distance`
// (unchanged with a zero direction or rig flag GMCAM_RIG_NO_PROFILE).
float GmCamProfilePitch(GmCamRig *rig, const MathVec2 &direction, float pitch, float distance,
                        const MathVec3 &lookAt);
// The same for a slope (vertical offset per unit of horizontal distance;
// smaller is higher). A map without terrain, or a segment off it, leaves
// the slope as it is.
float GmCamProfileSlope(GmCamRig *rig, const MathVec2 &direction, float slope, float distance,
                        const MathVec3 &lookAt);
// The point lifted so that a sphere of `radius` around it rests on the
// terrain, when it would cut into it; the point itself off the map and on a
// map without terrain.
void GmCamTerrainClear(MathVec3 *out, const MathVec3 &point, float radius);
// The distance along the unit `direction` at which the sphere (centre,
// radius) first touches the triangle, when below `length`.
bool GmCamSweepTriangle(const MathVec3 &centre, float radius, const MathVec3 &direction, float length,
                        const MathVec3 &u0, const MathVec3 &u1, const MathVec3 &u2, float *distance);

// --- Small helpers -------------------------------------------------------------------
// Every component that is not a number becomes `value`.
void GmCamVec3FixNan(MathVec3 *v, float value);
// Barycentric coordinates (u along b - a, v along c - a) of p in the plane of
// the triangle.
void GmCamBarycentric(const MathVec3 &p, const MathVec3 &a, const MathVec3 &b, const MathVec3 &c, float *u,
                      float *v);
// The point of the triangle's edges nearest to p.
void GmCamTriangleEdgePoint(MathVec3 *out, const MathVec3 &p, const MathVec3 &u0, const MathVec3 &u1,
                            const MathVec3 &u2);

// --- Rig operations ---------------------------------------------------------------------
// Forgets the yaw and the springs (keeps the persistent pitch and distance):
// free look off, tension 6, target height 0, field of view `fov`.
void GmCamRigReset(GmCamRig *rig, float fov);
// One frame of the rig towards the look-at base `target`: angles, distance
// and height smoothed with `tension` (exactly 6.0 eases towards 6 from the
// last tension), the eyes placed, lifted and kept out of the ground, the
// three points sprung and the field of view moved towards `fov`.
// `facing` seeds an unset yaw.
void GmCamRigUpdate(GmCamRig *rig, float dt, float tension, const MathVec3 &target, const MathVec2 &facing,
                    float fov);
void GmCamRigTurn(GmCamRig *rig, float angle, u32 immediate);
void GmCamRigTilt(GmCamRig *rig, float angle, u32 immediate);
void GmCamRigFace(GmCamRig *rig, const MathVec2 &direction);
void GmCamRigZoom(GmCamRig *rig, float delta, u32 immediate);
void GmCamRigUnwrapYaw(GmCamRig *rig);
// With rig flag GMCAM_RIG_PERSIST the target yaw becomes the persistent one.
void GmCamRigPersistYaw(GmCamRig *rig);
// The target yaw from the agent towards the lock agent (tension 3): 1 when
// both are set.
u32 GmCamRigFaceAgent(GmCamRig *rig, u32 agent, u32 lockAgent, float *tension);
// 1 when the target yaw is a degree or more off the character's move goal.
u32 GmCamRigOffGoal(const GmCamRig *rig);
// 1 while the player steers the view (a preference, or input or a reset in
// the last second).
u32 GmCamRigWantsView(const GmCamRig *rig);
// The yaw of the current view (look-at spring minus eye spring).
float GmCamRigViewYaw(const GmCamRig *rig);
// Zoom limits.
void GmCamRigSetLimits(GmCamRig *rig, float minDistance, float maxDistance);
