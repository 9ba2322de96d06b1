// The game camera: every frame it decides where the player's eye is, what it
// looks at and with which field of view. One module-level camera: the game
// view drives it once a frame and reads the view back; the walking code, the
// observer window and the game view's commands switch its modes and feed it
// input.
//
// Eleven mode requests (GmCamSetMode) choose, by a fixed priority, one of
// ten controller kinds (gmcamctl.h); the controller aims the shared rig
// (gmcamrig.h), which places the eye, keeps it out of the ground and smooths
// the points. Effects on the controlled agent (skills) can alter the view.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "vx/ui/game/gmcamrig.h"

constexpr u32 GMCAM_MODES = 11;

// Mode request indices.
enum : u32 {
    GMCAM_MODE_CINEMATIC = 0,
    GMCAM_MODE_ORBIT = 1,
    GMCAM_MODE_FREE = 2,
    GMCAM_MODE_FOLLOW_LOCK = 3,
    GMCAM_MODE_FOLLOW = 4,
    GMCAM_MODE_MOUSE_HELD = 5,
    GMCAM_MODE_MOUSE_WALK = 6,
    GMCAM_MODE_OBSERVER = 7,
    GMCAM_MODE_OBSERVER_AUTO = 8,
    GMCAM_MODE_OUTPOST = 9,
    GMCAM_MODE_PAIR = 10,
};

// Controller kinds.
enum : u32 {
    GMCAM_KIND_FOLLOW = 0,
    GMCAM_KIND_CINEMATIC = 1,
    GMCAM_KIND_ORBIT = 2,
    GMCAM_KIND_FREE = 3,
    GMCAM_KIND_FOLLOW_LOCK = 4,
    GMCAM_KIND_FOLLOW_GOAL = 5,
    GMCAM_KIND_MOUSE_WALK = 6,
    GMCAM_KIND_OBSERVER = 7,
    GMCAM_KIND_OBSERVER_AUTO = 8,
    GMCAM_KIND_PAIR = 9,
};

// Skill effects the camera knows.
constexpr u32 GMCAM_EFFECT_LARGE_VIEW = 2504; // no near fade, the follow controllers' large view
constexpr u32 GMCAM_EFFECT_LOW_VIEW = 3401;   // the follow controllers look lower
constexpr u32 GMCAM_EFFECT_NONE = 3422;

// An effect on the controlled agent: {skill id, word, key}.
struct GmCamEffect {
    u32 skill;
    u32 word;
    u32 key;
};

void GmCamConstruct();
// At process exit: the controller and the effect set freed.
void GmCamDestroy();
void GmCamReset();
void GmCamClear();
void GmCamSetMode(u32 mode, u32 value);
u32 GmCamGetModeValue(u32 mode);
void GmCamSetAgent(u32 agent);
void GmCamSetMarker(u32 marker);
void GmCamOnAgentGone(u32 agent);
void GmCamSetLockAgent(u32 agent);
void GmCamSetLookBehind(u32 on);
void GmCamSetFreeLook(u32 on);
u32 GmCamIsFreeLook();
void GmCamSetInvertY(u32 on);
void GmCamSetRotateRate(float x, float y);
void GmCamInput(u32 flags, const MathVec2 &v);
void GmCamWheel(i32 notches);
void GmCamNoteWalk();
void GmCamNoteSelect();
void GmCamNoteClick();
void GmCamEffectAdd(const GmCamEffect &effect);
void GmCamEffectRemove(u32 key);
// The field of view in degrees; outside 1..179 it is clamped, and 0 (no
// setting) gives 75.
void GmCamSetFov(float degrees);
void GmCamSetRotateSpeed(float factor);
void GmCamSetJitter(float size, float seconds);
void GmCamShake(float size, float step, float seconds);
// One frame: 1 with the view written, 0 (nothing written) without a
// controller or when its agent is gone.
u32 GmCamUpdate(float dt, MathVec3 *eye, MathVec3 *lookAt, float *fov);
void GmCamGetView(u32 allowBehind, MathVec3 *eye, MathVec3 *lookAt, float *fov);
void GmCamGetPosition(MathVec3 *eye, MathVec3 *lookAt, float *fov);
void GmCamGetViewVector(MathVec3 *out, u32 allowBehind);
// The view of the pre-game scene at a map point: no camera state changes.
void GmCamPlaceAtMapPoint(const MathVec2 &point, float yaw, MathVec3 *eye, MathVec3 *lookAt);
void GmCamPrintDebug();

// --- For the controllers ------------------------------------------------------------
float GmCamGetFovSetting();
float GmCamGetRotateSpeed();
u32 GmCamHasEffect(u32 skill);

// --- Tests only ----------------------------------------------------------------
const GmCamRig &GmCamGetRig();
GmCamRig *GmCamEditRig();
u32 GmCamGetKind();
u32 GmCamHasController();
// Rebuilds since start-up.
u32 GmCamGetRebuildCount();
u32 GmCamGetFadeAgent();
u32 GmCamGetFadeOpacity();
// The kind the mode values choose.
u32 GmCamChooseKind(const u32 modes[GMCAM_MODES]);
