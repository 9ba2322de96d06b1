// The game camera (see gmcam.h).
#include "vx/ui/game/gmcam.h"

#include <cmath>
#include <cstring>

#include "base/rtl/array.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/map/map.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclimove.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/game/gmcamctl.h"

namespace {

// Holds the one game camera: a rig with the camera's points and field of view, and a controller
// that moves it. Mode requests are ranked to pick a kind, and a change of kind, agent, marker or
// lock agent replaces the controller while the rig carries on. GmCamUpdate runs the shake clock,
// feeds steady rotation to the controller, lets it move the rig, then reads the view and fades an
// agent that is too near. The requests, field of view and rotation speed are kept outside the
// camera state, so they outlive GmCamClear.
constexpr float DEFAULT_FOV_DEGREES = 75.0f;
// The effect set's bound: effects beyond it are logged and left out.
constexpr u32 EFFECT_LIMIT = 1024;
// Eye distances of the near fade: transparent at 55 and nearer, opaque from 65.
constexpr float FADE_NEAR = 55.0f, FADE_FAR = 65.0f;

// The controller is owned here and is null when nothing drives the camera. Agent and marker
// exclude each other, as setting one clears the other. Jitter and shake share m_shakeTime; a
// nonzero m_shakeOn picks the shake.
struct GmCamState {
    u32 m_agent = 0;
    GmCamRig m_rig;
    GmCamController *m_controller = nullptr;
    MathVec2 m_rotateRate = {0, 0};
    // The agent and opacity last applied by NearFade, kept so that it can restore that agent and
    // skip unchanged steps.
    u32 m_fadeAgent = 0;
    u8 m_fadeOpacity = 255;
    u32 m_lockAgent = 0;
    // The starting pair differs in x and y, so falling back on it before any valid view still
    // gives a usable direction.
    MathVec3 m_lastEye = {1, 1, 1};
    MathVec3 m_lastLookAt = {0, 0, 0};
    u32 m_marker = 0;
    u32 m_lookBehind = 0;
    float m_shakeTime = 0;
    float m_jitterSize = 0;
    float m_shakeOn = 0;
    u32 m_kind = 0;
    float m_shakeSize = 0;
    float m_shakeStep = 0;
    float m_shakePhase = 0;
    MathVec3 m_shakePoints[3] = {};
    CArray<GmCamEffect> m_effects;

    // At process exit the controller goes with the camera.
    ~GmCamState() { delete m_controller; }
};

GmCamState s_cam;
// Nonzero means requested. Several can be set at once; GmCamChooseKind ranks them.
u32 s_mode[GMCAM_MODES];
// In radians: 75 degrees * pi / 180.
float s_fov = 1.3089970f;
float s_rotateSpeed = 1.0f;
u32 s_rebuilds;

// The mode request indices in priority order, with the kind each selects.
constexpr struct {
    u32 mode;
    u32 kind;
} PRIORITY[] = {
    {GMCAM_MODE_FREE, GMCAM_KIND_FREE},
    {GMCAM_MODE_OBSERVER_AUTO, GMCAM_KIND_OBSERVER_AUTO},
    {GMCAM_MODE_OBSERVER, GMCAM_KIND_OBSERVER},
    {GMCAM_MODE_CINEMATIC, GMCAM_KIND_CINEMATIC},
    {GMCAM_MODE_ORBIT, GMCAM_KIND_ORBIT},
    {GMCAM_MODE_PAIR, GMCAM_KIND_PAIR},
    {GMCAM_MODE_MOUSE_WALK, GMCAM_KIND_MOUSE_WALK},
    {GMCAM_MODE_FOLLOW_LOCK, GMCAM_KIND_FOLLOW_LOCK},
    {GMCAM_MODE_FOLLOW, GMCAM_KIND_FOLLOW_GOAL},
};

// Skill effects that frame the character and its partner on the maps that
// have them.
bool IsFramingEffect(u32 skill) {
    return (skill >= 2310 && skill <= 2327) || (skill >= 2401 && skill <= 2408) || skill == 2410;
}
bool IsFramingMap() {
    const u32 map = MissionCliGetMapId();
    return map == 686 || map == 687 || map == 688;
}

// Subtracting a half centres a draw between 0 and 1 on zero: with size 10, a draw of 0.8 gives an
// offset of 3.
float RandomOffset(float size) {
    return (RandomGetFloat() - 0.5f) * size;
}

// Slides the three-point window along by one: the oldest point drops out and a fresh random one
// enters at the end, so the curve goes on from points it already used.
void ShiftShakePoint() {
    s_cam.m_shakePoints[0] = s_cam.m_shakePoints[1];
    s_cam.m_shakePoints[1] = s_cam.m_shakePoints[2];
    const float size = s_cam.m_shakeSize;
    s_cam.m_shakePoints[2] = {RandomOffset(size), RandomOffset(size), RandomOffset(size)};
}

// Replaces the controller for the current kind and targets. The old one leaves the rig before it
// is deleted, and the new one takes over the same rig.
void Rebuild() {
    ++s_rebuilds;
    if (s_cam.m_controller) {
        s_cam.m_controller->Leave(&s_cam.m_rig);
        delete s_cam.m_controller;
        s_cam.m_controller = nullptr;
    }
    GmCamRig *rig = &s_cam.m_rig;
    const u32 kind = s_cam.m_kind;
    if (kind == GMCAM_KIND_FREE) {
        s_cam.m_controller = GmCamCreateController(kind, rig, s_cam.m_agent, 0, 0);
        return;
    }
    if (kind == GMCAM_KIND_OBSERVER || kind == GMCAM_KIND_OBSERVER_AUTO) {
        // An observer camera needs something to watch; with neither agent nor marker there is no
        // controller and GmCamUpdate returns 0.
        if (s_cam.m_agent || s_cam.m_marker)
            s_cam.m_controller = GmCamCreateController(kind, rig, s_cam.m_agent, s_cam.m_marker, 0);
        return;
    }
    if (!s_cam.m_agent || !AvValidate(s_cam.m_agent)) {
        // Without a valid agent the other kinds fall back to following. m_kind keeps the chosen
        // kind, so a later GmCamSetAgent builds the right controller.
        s_cam.m_controller = GmCamCreateController(GMCAM_KIND_FOLLOW, rig, s_cam.m_agent, 0, s_cam.m_lockAgent);
        return;
    }
    // Kinds numbered above GMCAM_KIND_PAIR are built as the plain follow kind, so GmCamGetKind can
    // name another kind than the one built.
    const u32 made = kind <= GMCAM_KIND_PAIR ? kind : GMCAM_KIND_FOLLOW;
    s_cam.m_controller = GmCamCreateController(made, rig, s_cam.m_agent, 0, s_cam.m_lockAgent);
    // These three are not told of the effects already held, and may come back as null without
    // failing.
    if (made == GMCAM_KIND_CINEMATIC || made == GMCAM_KIND_ORBIT || made == GMCAM_KIND_PAIR)
        return;
    if (!s_cam.m_controller)
        AssertFail("m_controller", __FILE__, __LINE__);
    // A new controller missed the earlier announcements, so the held effects are replayed in the
    // order they were added.
    for (u32 i = 0; i < s_cam.m_effects.Count(); ++i)
        s_cam.m_controller->OnEffectAdded(s_cam.m_effects[i].skill);
}

void ChooseKind() {
    const u32 kind = GmCamChooseKind(s_mode);
    // Requests that do not change the winner, such as a lower-ranked mode, leave the running
    // controller and its state alone.
    if (kind == s_cam.m_kind)
        return;
    s_cam.m_kind = kind;
    Rebuild();
}

// The agent the camera comes too close to turns transparent.
void NearFade() {
    // While this effect is held the fade is left out altogether.
    if (GmCamHasEffect(GMCAM_EFFECT_LARGE_VIEW))
        return;
    MathVec3 v;
    MathVec3Sub(&v, s_cam.m_rig.m_eye.current, s_cam.m_rig.m_lookAt.current);
    float d2 = MathVec3LengthSq(v);
    // A distance that is not a number counts as infinitely far, which gives full opacity and no
    // candidate.
    if (std::isnan(d2))
        d2 = HUGE_VALF;
    // Squares are compared, here with 65 * 65 = 4225, so the root is needed just inside the fading
    // band.
    const u32 candidate = d2 < FADE_FAR * FADE_FAR && AvIsStarted() ? AvGetFocusAgent() : 0;
    u8 opacity = 255;
    if (!(d2 >= FADE_FAR * FADE_FAR)) {
        if (d2 <= FADE_NEAR * FADE_NEAR) {
            opacity = 0;
        } else {
            float d = d2;
            MathFastSqrt(&d);
            // At distance 57 this is (57 - 55) / 10 * 255 = 51. The clamp keeps an inexact root
            // from pushing the value out of the range of u8 before the cast.
            const float value = std::round((d - FADE_NEAR) / (FADE_FAR - FADE_NEAR) * 255);
            opacity = (u8)(value > 255 ? 255 : (value < 0 ? 0 : value));
        }
    }
    if (candidate == s_cam.m_fadeAgent && opacity == s_cam.m_fadeOpacity)
        return;
    // The previous agent is restored before the new one is set; the other way round, the cleared
    // hidden flag would undo the one just set for the candidate.
    if (s_cam.m_fadeAgent && s_cam.m_fadeAgent != candidate && AvValidate(s_cam.m_fadeAgent)) {
        AvSetBaseOpacity(s_cam.m_fadeAgent, 255);
        CharCliSetHiddenByCamera(0);
    }
    if (candidate && AvValidate(candidate)) {
        AvSetBaseOpacity(candidate, opacity);
        // Hidden means fully transparent; a partly faded agent does not count.
        CharCliSetHiddenByCamera(opacity == 0);
    }
    s_cam.m_fadeAgent = candidate;
    s_cam.m_fadeOpacity = opacity;
}

} // namespace

u32 GmCamChooseKind(const u32 modes[GMCAM_MODES]) {
    // The first row with a nonzero request wins: with both GMCAM_MODE_FREE and GMCAM_MODE_FOLLOW
    // set, the free kind is chosen. With no request it is the plain follow kind.
    for (const auto &row : PRIORITY) {
        if (modes[row.mode])
            return row.kind;
    }
    return GMCAM_KIND_FOLLOW;
}

void GmCamConstruct() {
    // Comes first because the controller must leave the old rig before that rig is destroyed.
    GmCamDestroy();
    // The rig is destroyed and built again in the same storage, so pointers from GmCamEditRig keep
    // pointing at the live rig.
    s_cam.m_rig.~GmCamRig();
    new (&s_cam.m_rig) GmCamRig();
    GmCamRigReset(&s_cam.m_rig, s_fov);
    GmCamClear();
}

void GmCamDestroy() {
    if (s_cam.m_controller) {
        s_cam.m_controller->Leave(&s_cam.m_rig);
        delete s_cam.m_controller;
        s_cam.m_controller = nullptr;
    }
    // The arrays go after the controller, whose Leave still receives the rig.
    ArrayClear(s_cam.m_effects);
    ArrayClear(s_cam.m_rig.m_lineList);
}

void GmCamReset() {
    // Dropping the requests is what sets this apart from GmCamClear, which keeps them.
    std::memset(s_mode, 0, sizeof(s_mode));
    GmCamClear();
}

// Returns the camera to having no target, effects, shake or controller. The rig gets the field of
// view setting back, and the next change of mode, agent or marker can build a controller again.
void GmCamClear() {
    if (s_cam.m_controller) {
        s_cam.m_controller->Leave(&s_cam.m_rig);
        delete s_cam.m_controller;
        s_cam.m_controller = nullptr;
    }
    s_cam.m_agent = 0;
    ArraySetCount(s_cam.m_effects, 0);
    GmCamRigReset(&s_cam.m_rig, s_fov);
    s_cam.m_rotateRate = {0, 0};
    s_cam.m_lastEye = {1, 1, 1};
    s_cam.m_lastLookAt = {0, 0, 0};
    s_cam.m_shakeTime = s_cam.m_jitterSize = s_cam.m_shakeOn = 0;
    s_cam.m_shakeSize = s_cam.m_shakeStep = s_cam.m_shakePhase = 0;
    std::memset(s_cam.m_shakePoints, 0, sizeof(s_cam.m_shakePoints));
    s_cam.m_fadeAgent = s_cam.m_lockAgent = s_cam.m_marker = s_cam.m_lookBehind = 0;
    s_cam.m_fadeOpacity = 255;
    s_cam.m_kind = 0;
}

// Any nonzero value counts as a request; GmCamGetModeValue returns it as it was given.
void GmCamSetMode(u32 mode, u32 value) {
    if (!(mode < GMCAM_MODES))
        AssertFail("mode < arrsize(s_mode)", __FILE__, __LINE__);
    s_mode[mode] = value;
    ChooseKind();
}

u32 GmCamGetModeValue(u32 mode) {
    if (!(mode < GMCAM_MODES))
        AssertFail("mode < arrsize(s_mode)", __FILE__, __LINE__);
    return s_mode[mode];
}

// Rebuilds even for the same agent, so calling it again restarts the controller.
void GmCamSetAgent(u32 agent) {
    s_cam.m_agent = agent;
    s_cam.m_marker = 0;
    Rebuild();
}

void GmCamSetMarker(u32 marker) {
    s_cam.m_agent = 0;
    s_cam.m_marker = marker;
    Rebuild();
}

// Agents other than the camera's own are ignored. A cinematic camera keeps its running controller
// and loses just the agent; the other kinds are rebuilt without one.
void GmCamOnAgentGone(u32 agent) {
    if (!agent || agent != s_cam.m_agent)
        return;
    s_cam.m_agent = 0;
    if (s_cam.m_kind != GMCAM_KIND_CINEMATIC)
        Rebuild();
}

// Works as a toggle: with 7 locked, passing 7 again releases the lock, as do 0 and the camera's
// own agent. A different agent replaces it. The lock reaches a controller at its creation, hence
// the rebuilds.
void GmCamSetLockAgent(u32 agent) {
    if (agent && agent != s_cam.m_agent && agent != s_cam.m_lockAgent) {
        s_cam.m_lockAgent = agent;
        Rebuild();
    } else if (s_cam.m_lockAgent) {
        s_cam.m_lockAgent = 0;
        Rebuild();
    }
}

void GmCamSetLookBehind(u32 on) {
    // Refused while the free mode is requested, but switching it off works in any mode.
    if (on && s_mode[GMCAM_MODE_FREE])
        return;
    s_cam.m_lookBehind = on;
}

void GmCamSetFreeLook(u32 on) {
    if (on)
        s_cam.m_rig.m_flags |= GMCAM_RIG_FREE_LOOK;
    else
        s_cam.m_rig.m_flags &= ~GMCAM_RIG_FREE_LOOK;
}

u32 GmCamIsFreeLook() {
    // Returns the flag bit itself, so test it for nonzero rather than for 1.
    return s_cam.m_rig.m_flags & GMCAM_RIG_FREE_LOOK;
}

void GmCamSetInvertY(u32 on) {
    if (on)
        s_cam.m_rig.m_flags |= GMCAM_RIG_INVERT_Y;
    else
        s_cam.m_rig.m_flags &= ~GMCAM_RIG_INVERT_Y;
}

void GmCamSetRotateRate(float x, float y) {
    // The inversion is applied when the rate is stored, so a later change of GMCAM_RIG_INVERT_Y
    // does not affect a rate already set.
    s_cam.m_rotateRate = {x, (s_cam.m_rig.m_flags & GMCAM_RIG_INVERT_Y) ? -y : y};
}

void GmCamInput(u32 flags, const MathVec2 &v) {
    const MathVec2 input = {v.x, (s_cam.m_rig.m_flags & GMCAM_RIG_INVERT_Y) ? -v.y : v.y};
    if (s_cam.m_controller)
        s_cam.m_controller->OnInput(&s_cam.m_rig, flags, input);
    // Counts as input even when no controller is there to receive it.
    s_cam.m_rig.m_sinceInput = 0;
}

void GmCamWheel(i32 notches) {
    if (s_cam.m_controller)
        s_cam.m_controller->OnWheel(&s_cam.m_rig, notches);
    s_cam.m_rig.m_sinceInput = 0;
}

void GmCamNoteWalk() {
    s_cam.m_rig.m_sinceWalk = 0;
}
void GmCamNoteSelect() {
    s_cam.m_rig.m_sinceSelect = 0;
}
void GmCamNoteClick() {
    s_cam.m_rig.m_sinceClick = 0;
}

void GmCamEffectAdd(const GmCamEffect &effect) {
    // Comes before the limit test, so the framing happens even when the list is full. If this
    // switches the controller, the new one is the one told of the effect below.
    if (IsFramingEffect(effect.skill) && IsFramingMap())
        GmCamSetMode(GMCAM_MODE_PAIR, 1);
    if (s_cam.m_effects.Count() >= EFFECT_LIMIT) {
        LogMsgOnce(2, __FILE__, __LINE__, "GmCamEffectAdd: %u effects held, skill %u key %u left out", EFFECT_LIMIT,
                   effect.skill, effect.key);
        return;
    }
    ArrayAdd(s_cam.m_effects, effect);
    if (s_cam.m_controller)
        s_cam.m_controller->OnEffectAdded(effect.skill);
}

void GmCamEffectRemove(u32 key) {
    // Stays at this value when the key is not held.
    u32 skill = GMCAM_EFFECT_NONE;
    for (u32 i = 0; i < s_cam.m_effects.Count(); ++i) {
        if (s_cam.m_effects[i].key != key)
            continue;
        skill = s_cam.m_effects[i].skill;
        // The controller hears of the removal while the effect is still in the list, so a look-up
        // from there would still find it.
        if (s_cam.m_controller)
            s_cam.m_controller->OnEffectRemoved(skill);
        // Keeps the order, which Rebuild replays. One entry goes per call, even if another has the
        // same key.
        ArrayRemoveOrdered(s_cam.m_effects, i);
        break;
    }
    if (IsFramingEffect(skill) && IsFramingMap())
        GmCamSetMode(GMCAM_MODE_PAIR, 0);
}

u32 GmCamHasEffect(u32 skill) {
    for (u32 i = 0; i < s_cam.m_effects.Count(); ++i) {
        if (s_cam.m_effects[i].skill == skill)
            return 1;
    }
    return 0;
}

void GmCamSetFov(float degrees) {
    // A damaged preference file may hold 0 or a value no lens has.
    if (!(degrees != 0) || std::isnan(degrees))
        degrees = DEFAULT_FOV_DEGREES;
    // Values outside 1 to 179 are pulled to the nearer end: 200 becomes 179 and -5 becomes 1.
    degrees = degrees < 1 ? 1 : (degrees > 179 ? 179 : degrees);
    // Stores the setting in radians, so 90 becomes about 1.571; the rig itself receives it at its
    // next reset here.
    s_fov = degrees * GMCAM_PI / 180;
}

float GmCamGetFovSetting() {
    return s_fov;
}

void GmCamSetRotateSpeed(float factor) {
    // The floor keeps the factor above zero, so a setting of 0 or less neither stops nor reverses
    // the rotation.
    s_rotateSpeed = factor < 0.001f ? 0.001f : factor;
}

float GmCamGetRotateSpeed() {
    return s_rotateSpeed;
}

// While m_shakeOn is 0, each GmCamGetView draws a new offset of this size until the time runs out.
void GmCamSetJitter(float size, float seconds) {
    s_cam.m_jitterSize = size;
    s_cam.m_shakeTime = seconds;
}

void GmCamShake(float size, float step, float seconds) {
    s_cam.m_shakePhase = 0;
    s_cam.m_shakeSize = size;
    s_cam.m_shakeStep = step;
    std::memset(s_cam.m_shakePoints, 0, sizeof(s_cam.m_shakePoints));
    // Three shifts fill the whole window with random points, replacing the zeros.
    for (int i = 0; i < 3; ++i)
        ShiftShakePoint();
    s_cam.m_jitterSize = 0;
    s_cam.m_shakeTime = seconds;
    // The step doubles as the switch. With a step of 0 the jitter branch runs instead, and its
    // size of 0 moves nothing.
    s_cam.m_shakeOn = step;
}

u32 GmCamUpdate(float dt, MathVec3 *eye, MathVec3 *lookAt, float *fov) {
    CallTraceNote("GmCamUpdate");
    // The time ran out in an earlier update, so the rest of the shake state is cleared now.
    if (s_cam.m_shakeTime == 0 && s_cam.m_shakeOn != 0) {
        s_cam.m_shakeOn = s_cam.m_shakeSize = s_cam.m_shakeStep = s_cam.m_shakePhase = 0;
        std::memset(s_cam.m_shakePoints, 0, sizeof(s_cam.m_shakePoints));
    } else if (s_cam.m_shakeTime != 0) {
        // Stopping at exactly 0 matters, because the shake is tested with == 0 and != 0.
        s_cam.m_shakeTime = MathMax(0, s_cam.m_shakeTime - dt);
        if (s_cam.m_shakeOn != 0 && s_cam.m_shakeStep > 0) {
            // The phase counts steps: with a step of 0.02 and dt 0.05 it grows by 2.5, so from 0
            // the window shifts twice and 0.5 remains.
            s_cam.m_shakePhase += dt / s_cam.m_shakeStep;
            while (s_cam.m_shakePhase >= 1) {
                ShiftShakePoint();
                s_cam.m_shakePhase -= 1;
            }
        }
    }
    // A return of 0 leaves the output values untouched; the shake clock above has run all the
    // same.
    if (!s_cam.m_controller)
        return 0;
    GmCamRig *rig = &s_cam.m_rig;
    if (s_cam.m_rotateRate.x != 0 || s_cam.m_rotateRate.y != 0) {
        // Scaling by dt makes the turn independent of the frame rate: a rate of 0.5 over 0.02
        // seconds gives 16. It bypasses GmCamInput, which would invert y a second time.
        s_cam.m_controller->OnInput(rig, GMCAM_INPUT_ROTATE,
                                    {s_cam.m_rotateRate.x * dt * 1600, s_cam.m_rotateRate.y * dt * 1600});
        rig->m_sinceInput = 0;
    }
    if (!s_cam.m_controller->Update(rig, dt, s_cam.m_agent))
        return 0;
    GmCamGetView(1, eye, lookAt, fov);
    // Runs after the controller has moved the rig and measures the rig's own points, so a shake
    // does not make the fade flicker.
    NearFade();
    return 1;
}

void GmCamGetView(u32 allowBehind, MathVec3 *eye, MathVec3 *lookAt, float *fov) {
    const GmCamRig &rig = s_cam.m_rig;
    *eye = allowBehind && s_cam.m_lookBehind ? rig.m_eyeBehind.current : rig.m_eye.current;
    *lookAt = rig.m_lookAt.current;
    *fov = rig.m_fov;
    // The rig must have received a field of view, as GmCamRigReset is given one, before a view is
    // asked for.
    if (!(*fov != 0.0f))
        AssertFail("*fov != 0.0f", __FILE__, __LINE__);
    // The same offset goes to the eye and the look-at point, so the camera shifts without turning.
    // Jitter is drawn anew per call, so two calls in a row differ.
    if (s_cam.m_shakeTime != 0) {
        MathVec3 offset;
        if (s_cam.m_shakeOn == 0) {
            const float size = s_cam.m_jitterSize;
            offset = {RandomOffset(size), RandomOffset(size), RandomOffset(size)};
        } else {
            MathVec3CurvePoint(s_cam.m_shakePhase, s_cam.m_shakePoints[0], s_cam.m_shakePoints[1],
                               s_cam.m_shakePoints[2], &offset);
        }
        *eye = {eye->x + offset.x, eye->y + offset.y, eye->z + offset.z};
        *lookAt = {lookAt->x + offset.x, lookAt->y + offset.y, lookAt->z + offset.z};
    }
    // A vertical view (or none yet) keeps the last valid one; so does a view
    // whose points are not numbers.
    if ((eye->x == lookAt->x && eye->y == lookAt->y) || std::isnan(eye->x + eye->y + eye->z) ||
        std::isnan(lookAt->x + lookAt->y + lookAt->z)) {
        *eye = s_cam.m_lastEye;
        *lookAt = s_cam.m_lastLookAt;
        return;
    }
    // Remembered with any shake offset included, for the fallback above.
    s_cam.m_lastEye = *eye;
    s_cam.m_lastLookAt = *lookAt;
}

void GmCamGetPosition(MathVec3 *eye, MathVec3 *lookAt, float *fov) {
    if (!eye)
        AssertFail("position", __FILE__, __LINE__);
    if (!lookAt)
        AssertFail("target", __FILE__, __LINE__);
    if (!fov)
        AssertFail("fov", __FILE__, __LINE__);
    *eye = *lookAt = {0, 0, 0};
    *fov = 0;
    GmCamGetView(1, eye, lookAt, fov);
}

void GmCamGetViewVector(MathVec3 *out, u32 allowBehind) {
    MathVec3 eye, lookAt;
    float fov;
    GmCamGetView(allowBehind, &eye, &lookAt, &fov);
    // Points from the eye to the look-at point and is not normalised: its length is their
    // distance.
    MathVec3Sub(out, lookAt, eye);
}

void GmCamPlaceAtMapPoint(const MathVec2 &point, float yaw, MathVec3 *eye, MathVec3 *lookAt) {
    // With yaw 0 over ground at altitude 0, the look-at z is -80 and the eye sits about 390 back
    // along x at z -168.9; z grows downwards, so that is higher up. The camera's own state is not
    // touched.
    constexpr float PITCH = 0.224f, DISTANCE = 400.0f;
    *lookAt = {point.x, point.y, MapQueryTerrainAltitude(point, 0) - 80};
    *eye = {lookAt->x - DISTANCE * std::cos(PITCH) * std::cos(yaw),
            lookAt->y - DISTANCE * std::cos(PITCH) * std::sin(yaw), lookAt->z - DISTANCE * std::sin(PITCH)};
}

const GmCamRig &GmCamGetRig() {
    return s_cam.m_rig;
}
GmCamRig *GmCamEditRig() {
    // Direct access to the live rig; a controller may overwrite what is set here at the next
    // update.
    return &s_cam.m_rig;
}
u32 GmCamGetKind() {
    return s_cam.m_kind;
}
u32 GmCamHasController() {
    return s_cam.m_controller != nullptr;
}
u32 GmCamGetRebuildCount() {
    // Counts calls of Rebuild, including those that end without a controller, and is not reset by
    // GmCamClear.
    return s_rebuilds;
}
u32 GmCamGetFadeAgent() {
    return s_cam.m_fadeAgent;
}
u32 GmCamGetFadeOpacity() {
    return s_cam.m_fadeOpacity;
}
