// The camera's controllers (see gmcamctl.h).
#include "vx/ui/game/gmcamctl.h"

#include <cmath>
#include <cstdio>

#include "base/rtl/array.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agent.h"
#include "engine/map/map.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chclimove.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/comm/commcli.h"
#include "vx/ui/game/gmcam.h"

namespace {

// Rotation per input unit (0.08 degree) and per free-camera key step (0.05 degree).
constexpr float INPUT_ANGLE = 0.0013962634f;
constexpr float KEY_ANGLE = 0.0008726647f;
// A positive notch zooms in by this many units. The usual range of 25 to 900 is 875 units, so a
// little over nine notches cross it.
constexpr float WHEEL_STEP = 93.75f;
constexpr float HEIGHT_SHARE = 0.92f;
constexpr float SMALL_HEIGHT_SHARE = 0.33f;
constexpr u32 CHAR_FLAG_SMALL_VIEW = 1u << 13;
// 75 degrees in radians. The free camera passes this in place of the player's field of view
// setting.
constexpr float FREE_FOV = 1.3089970f;
constexpr u32 DEBUG_TEXT_LITERAL = 8;
constexpr u32 DEBUG_CHANNEL = 10;
constexpr u32 TEAM_PARTNER = 0x6E6F6E63; // the partner's team code

// The free camera's held keys.
enum : u32 {
    FREE_FORWARD = 0x001,
    FREE_BACK = 0x002,
    FREE_LEFT = 0x004,
    FREE_RIGHT = 0x008,
    FREE_UP = 0x010,
    FREE_DOWN = 0x020,
    FREE_DEBUG = 0x040,
    FREE_TURN_LEFT = 0x080,
    FREE_TURN_RIGHT = 0x100,
    FREE_TILT_UP = 0x200,
    FREE_TILT_DOWN = 0x400,
    // Forward, back, left, right, up and down together. FREE_DEBUG (0x40) is in neither mask, so
    // holding it does not speed up the camera.
    FREE_MOVE_KEYS = 0x03F,
    FREE_TURN_KEYS = 0x780,
};

// The keys GmCamFreeKeys hands out. Each one needs a row in FREE_KEY_BITS or its own case in
// GmCamFreeKeyDown and GmCamFreeKeyUp, as 7 and 8 have; a key added in one place only does nothing
// useful.
const u32 FREE_KEYS[] = {0x57, 0x41, 0x53, 0x44, 0x51, 0x45, 0x32, 0x5A, 0x1B, 0x1A, 0, 7, 8};
// Key, bit set on down, opposite bit cleared on down.
constexpr struct {
    u32 key, bit, opposite;
} FREE_KEY_BITS[] = {
    {0x57, FREE_FORWARD, FREE_BACK},      {0x53, FREE_BACK, FREE_FORWARD},
    {0x41, FREE_LEFT, FREE_RIGHT},        {0x44, FREE_RIGHT, FREE_LEFT},
    {0x1B, FREE_UP, FREE_DOWN},           {0x1A, FREE_DOWN, FREE_UP},
    {0, FREE_DEBUG, 0},                   {0x51, FREE_TURN_LEFT, FREE_TURN_RIGHT},
    {0x45, FREE_TURN_RIGHT, FREE_TURN_LEFT}, {0x32, FREE_TILT_UP, FREE_TILT_DOWN},
    {0x5A, FREE_TILT_DOWN, FREE_TILT_UP},
};

// Set by Follow::OnWheel, cleared by FirstPersonExit or GmCamControllersReset. It lives outside
// the controllers, so first person survives a change from one follow kind to another.
u32 s_firstPerson;
// Outward notches collected in first person. The sum decays by 0.5 a second and has to exceed 2 to
// leave, so a stray notch is forgotten after two seconds while three quick ones get out.
float s_zoomOutIntent;
u32 s_freeKeys;
// Scales the free camera's top speed, its slowest speed and its acceleration alike.
float s_freeSpeedFactor = 1.0f;

bool AgentOk(u32 agent) {
    // The order matters: the agent view is asked about an agent only once it is known to be
    // started.
    return agent && AvIsStarted() && AvValidate(agent);
}

MathVec2 Facing(u32 agent) {
    MathVec2 f;
    AvGetFacing(&f, agent);
    return f;
}

MathVec3 Position(u32 agent) {
    MathVec3 p;
    AvGetPosition(&p, agent);
    return p;
}

// The move goal along the camera's target yaw.
void GoalFromYaw(const GmCamRig *rig) {
    CharCliSetMoveGoal({std::cos(rig->m_targetYaw), std::sin(rig->m_targetYaw)});
}

// The follow controllers' shared state and pieces.
struct FollowView {
    u32 large = 0; // effect GMCAM_EFFECT_LARGE_VIEW
    u32 low = 0;   // effect GMCAM_EFFECT_LOW_VIEW

    void Added(u32 skill) {
        if (skill == GMCAM_EFFECT_LARGE_VIEW)
            large = 1;
        else if (skill == GMCAM_EFFECT_LOW_VIEW)
            low = 1;
    }
    void Removed(u32 skill) {
        if (skill == GMCAM_EFFECT_LARGE_VIEW)
            large = 0;
        else if (skill == GMCAM_EFFECT_LOW_VIEW)
            low = 0;
    }
    // Gives the point the rig aims from. Smaller z is higher, so heights are subtracted. The large
    // view goes before the low one, and both ignore `share`: large takes a point 150 units ahead
    // of the agent and 180 up, low a fixed 80 up.
    MathVec3 EyeBase(u32 agent, float share) const {
        const MathVec3 p = Position(agent);
        if (large) {
            const MathVec2 f = Facing(agent);
            return {p.x + 150 * f.x, p.y + 150 * f.y, p.z - 180};
        }
        if (low)
            return {p.x, p.y, p.z - 80};
        return {p.x, p.y, p.z - share * AvGetHeight(agent)};
    }
    // First person goes before the large view. The follow controllers call this every frame before
    // GmCamRigUpdate, so an effect or a first-person change takes hold in the same frame.
    void Limits(GmCamRig *rig) const {
        if (s_firstPerson)
            GmCamRigSetLimits(rig, 1, 2);
        else if (large)
            GmCamRigSetLimits(rig, 400, 550);
        else
            GmCamRigSetLimits(rig, 25, 900);
    }
};

// Takes up the yaw and distance kept in the rig, so a change of controller does not lose what the
// player had set.
void FollowStart(GmCamRig *rig) {
    rig->m_flags |= GMCAM_RIG_PERSIST;
    rig->m_targetYaw = rig->m_persistentAngle;
    rig->m_targetDistance = rig->m_persistentDistance;
    GmCamRigUnwrapYaw(rig);
}

// Runs at the start of an update, before the limits are set, so the frame that leaves first person
// already gets the ordinary zoom range.
void FirstPersonExit(GmCamController *self, GmCamRig *rig, float dt) {
    if (!s_firstPerson)
        return;
    if (s_zoomOutIntent > 2.0f) {
        // The flag has to be cleared before the OnWheel call: with it still set, the notch would
        // only add to the intent again and not move the camera out.
        s_firstPerson = 0;
        s_zoomOutIntent = 0;
        self->OnWheel(rig, -1);
    } else if (s_zoomOutIntent > 0) {
        s_zoomOutIntent = MathMax(0, s_zoomOutIntent - 0.5f * dt);
    }
}

bool WalkIsLatest(const GmCamRig *rig) {
    // The fields hold elapsed times, so the smaller one is the more recent event. Walking must be
    // strictly later than both the last input and the last selection; a tie counts as not walking.
    return rig->m_sinceInput > rig->m_sinceWalk && rig->m_sinceSelect > rig->m_sinceWalk;
}

// While walking is the latest action, a turn once begun stays on even when the rig is back on its
// goal. Otherwise the answer is worked out afresh each frame and ends as soon as the rig is on its
// goal.
u32 TurnAfterCharacter(const GmCamRig *rig, u32 turning) {
    if (WalkIsLatest(rig))
        return turning || GmCamRigOffGoal(rig);
    return GmCamRigOffGoal(rig);
}

// Creeps in to 275 units at 5 units a second after a minute without clicks or selections. Any
// wheel or drag zoom sets m_sinceWheel and so turns this off.
void AutoZoomIn(GmCamRig *rig, float dt) {
    if (rig->m_sinceClick > 60 && rig->m_sinceSelect >= 60 && rig->m_sinceWheel == GMCAM_UNSET &&
        rig->m_targetDistance > 275)
        GmCamRigZoom(rig, MathMax(-5 * dt, 275 - rig->m_targetDistance), 0);
}

// Sets the target and the current yaw to the same value, so the rig has no turn left to smooth and
// the picture does not swing.
void FaceView(GmCamRig *rig) {
    rig->m_targetYaw = GmCamRigViewYaw(rig);
    GmCamRigPersistYaw(rig);
    rig->m_yaw = rig->m_targetYaw;
}

// The wheel of the follow controllers while in first person: outward
// notches build up the intent to leave it.
void FirstPersonWheel(i32 notches) {
    if (notches < 0)
        s_zoomOutIntent += (float)-notches;
}

// What the four follow controllers share: the view effects they follow, and
// how they leave: either keeping the zoom limits of the view the effects
// chose, or turning the target to where the view looks.
class FollowBase : public GmCamController {
public:
    void OnEffectAdded(u32 skill) override { m_view.Added(skill); }
    void OnEffectRemoved(u32 skill) override { m_view.Removed(skill); }
    // The next controller builds on the rig as this leaves it. With m_faceViewOnLeave unset the
    // first-person flag is not looked at, so the 1 to 2 range is not handed on; the next follow
    // controller sets it again itself in its first update.
    void Leave(GmCamRig *rig) override {
        if (m_faceViewOnLeave) {
            FaceView(rig);
            m_view.Limits(rig);
        } else if (m_view.large) {
            GmCamRigSetLimits(rig, 400, 550);
        } else {
            GmCamRigSetLimits(rig, 25, 900);
        }
    }

protected:
    explicit FollowBase(bool faceViewOnLeave) : m_faceViewOnLeave(faceViewOnLeave) {}
    // The base rotation and zoom, then the character's walking goal along
    // the camera's yaw unless the player only looks around.
    static void SteerInput(GmCamRig *rig, u32 flags, const MathVec2 &v) {
        // The rotation comes first, so that the walking goal below is taken from the yaw the
        // player has just turned to.
        GmCamBaseInput(rig, flags, v);
        if (!(rig->m_flags & GMCAM_RIG_FREE_LOOK))
            GoalFromYaw(rig);
    }

    FollowView m_view;

private:
    bool m_faceViewOnLeave;
};

// --- Kind 0: follow ---------------------------------------------------------------------

class Follow : public FollowBase {
public:
    Follow(GmCamRig *rig, u32 lockAgent) : FollowBase(false), m_lockAgent(lockAgent) {
        FollowStart(rig);
        // A camera the player turned, or that was reset, within the last quarter second keeps its
        // yaw. Otherwise it starts out facing where the character is heading.
        if (rig->m_sinceInput >= 0.25f && rig->m_sinceReset >= 0.25f) {
            MathVec2 goal;
            CharCliGetMoveGoal(&goal);
            GmCamRigFace(rig, goal);
        }
    }
    u32 Update(GmCamRig *rig, float dt, u32 agent) override {
        if (!AgentOk(agent))
            return 0;
        FirstPersonExit(this, rig, dt);
        // Characters flagged for the small view are looked at from a third of their height instead
        // of near the top.
        const float share = (AvGetCharFlags(agent) & CHAR_FLAG_SMALL_VIEW) ? SMALL_HEIGHT_SHARE : HEIGHT_SHARE;
        const MathVec3 base = m_view.EyeBase(agent, share);
        const MathVec2 facing = Facing(agent);
        float tension = 6.0f;
        // With a target to face, the rig's yaw belongs to that agent and the tension may be
        // changed through the pointer. The turn after the character below applies only without
        // one.
        if (!GmCamRigFaceAgent(rig, agent, m_lockAgent, &tension)) {
            m_turning = TurnAfterCharacter(rig, m_turning);
            if (WalkIsLatest(rig) && m_turning) {
                // The goal follows the character's real facing, so that walking and camera agree
                // on one direction. The camera itself turns only while the move goal is recent.
                CharCliSetMoveGoal(facing);
                if (CharCliMoveGoalIsRecent())
                    GmCamRigFace(rig, facing);
            }
        }
        m_view.Limits(rig);
        GmCamRigUpdate(rig, dt, tension, base, facing, GmCamGetFovSetting());
        return 1;
    }
    void OnInput(GmCamRig *rig, u32 flags, const MathVec2 &v) override { SteerInput(rig, flags, v); }
    void OnWheel(GmCamRig *rig, i32 notches) override {
        if (s_firstPerson) {
            FirstPersonWheel(notches);
            return;
        }
        GmCamBaseWheel(rig, notches);
        GoalFromYaw(rig);
        // Zooming in to the near limit enters first person. The test is for equality, so it relies
        // on the zoom stopping exactly on the 25 that FollowView::Limits sets.
        if (rig->m_targetDistance == 25.0f)
            s_firstPerson = 1;
    }

private:
    u32 m_lockAgent;
    // Starts set, so the camera turns after the character on the first walk without first having
    // to be off its goal.
    u32 m_turning = 1;
};

// --- Kind 1: cinematic -------------------------------------------------------------------

class Cinematic : public GmCamController {
public:
    u32 Update(GmCamRig *rig, float dt, u32) override {
        // A cinematic that stopped without its end (the game was left) ends
        // the cinematic view; this controller is gone after the call.
        if (!CinematicCliIsRunning()) {
            // Changing the mode can replace this controller, so no member may be touched after the
            // call. The same holds for the mode change at the end of the update, which is why the
            // rig is written before it.
            GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
            return 0;
        }
        MathVec3 eye = {0, 0, 0}, look = {0, 0, 0};
        float fov = 0;
        u32 flags = 0;
        CinematicCliUpdate(dt, &eye, &look, &fov, &flags);
        // A cinematic without a lens keeps the camera's own.
        if (!(fov != 0.0f))
            fov = rig->m_fov;
        // The eye mirrored through the look-at point in the plane, at the same height: eye (0, 0,
        // -100) and look-at (300, 0, 0) give (600, 0, -100). This is the look-behind view of the
        // same shot.
        const MathVec3 behind = {2 * look.x - eye.x, 2 * look.y - eye.y, eye.z};
        // Without flag 2 the shot is a cut: current and target values are set alike, so nothing
        // glides over from the previous view. With it, eye, look-at point and lens are smoothed
        // towards the new values.
        if (!(flags & 2)) {
            rig->m_eye = {eye, eye};
            rig->m_eyeBehind = {behind, behind};
            rig->m_lookAt = {look, look};
            rig->m_fov = rig->m_targetFov = fov;
        } else {
            GmCamSphereSpringUpdate(&rig->m_eye, dt, eye, look);
            GmCamSphereSpringUpdate(&rig->m_eyeBehind, dt, behind, look);
            GmCamSpringUpdate(&rig->m_lookAt, dt, GMCAM_UNSET, 10, look, 1);
            // GmCamFovStep works on a pair of current and target value, while the rig keeps them
            // as two fields, hence the copying in and back.
            float pair[2] = {rig->m_fov, rig->m_targetFov};
            GmCamFovStep(pair, dt, fov);
            rig->m_fov = pair[0];
            rig->m_targetFov = pair[1];
        }
        if (flags & 1)
            GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
        return 1;
    }
    void OnInput(GmCamRig *, u32, const MathVec2 &) override {}
    void OnWheel(GmCamRig *, i32) override {}
};

// --- Kind 2: orbit -----------------------------------------------------------------------

class Orbit : public GmCamController {
public:
    Orbit(GmCamRig *rig, u32 agent) {
        MathVec3 v;
        MathVec3Sub(&v, rig->m_lookAt.current, rig->m_eye.current);
        // Subtracting points that are not set yet can give something that is not a number, which
        // atan2 would pass on to the yaw.
        GmCamVec3FixNan(&v, -GMCAM_UNSET);
        const float vy = std::atan2(v.y, v.x);
        float ay = 0;
        if (AgentOk(agent)) {
            const MathVec2 f = Facing(agent);
            ay = std::atan2(f.y, f.x);
        }
        m_agentYaw = ay;
        // Chooses the shorter way round towards the agent's facing. View yaw 0.5 and agent yaw 1.0
        // give +1. View yaw -3 and agent yaw 3 are 6 radians apart, more than half a turn, so the
        // result is -1 and the camera goes across the wrap at pi.
        m_direction = (vy < ay) != (std::fabs(ay - vy) < GMCAM_PI) ? -1.0f : 1.0f;
        rig->m_minDistance = 150;
        // The orbit does not work on the persistent yaw and distance. FollowStart sets the flag
        // again and restores them.
        rig->m_flags &= ~GMCAM_RIG_PERSIST;
        rig->m_pitchNear = 0.2617994f;
        rig->m_pitchFar = 0.7853982f;
        rig->m_style = 0;
        rig->m_curveNear = 150;
        rig->m_curveFar = 700;
        rig->m_targetHeight = 0;
        rig->m_targetYaw = vy;
        rig->m_targetDistance = 700;
        GmCamRigUnwrapYaw(rig);
    }
    u32 Update(GmCamRig *rig, float dt, u32 agent) override {
        if (!AgentOk(agent))
            return 0;
        // 0.04 radians a second, a full circle in about 157 seconds, until the first input or
        // wheel notch stops it for good.
        if (m_on != 0)
            GmCamRigTurn(rig, dt * 0.04f * m_direction, 0);
        AvCharStatRecord stat = {};
        AvGetCharStat(agent, &stat);
        const float goal = (stat.status & 0x10) ? 0 : -HEIGHT_SHARE * AvGetHeight(agent);
        const float reach = 100 * dt;
        // The aim point moves at no more than 100 units a second. It begins at the agent's
        // position and rises to 0.92 of its height, or sinks back when the status bit is set,
        // without a jump.
        m_height += MathMax(-reach, MathMin(reach, goal - m_height));
        rig->m_targetHeight = m_height;
        GmCamRigUpdate(rig, dt, 0.2f, Position(agent), Facing(agent), GmCamGetFovSetting());
        return 1;
    }
    // Undoes the larger near limit from the constructor; the follow controllers' zoom goes down to
    // 25.
    void Leave(GmCamRig *rig) override { rig->m_minDistance = 25; }
    void OnInput(GmCamRig *rig, u32 flags, const MathVec2 &v) override {
        Stop(rig);
        GmCamBaseInput(rig, flags, v);
    }
    void OnWheel(GmCamRig *rig, i32 notches) override {
        Stop(rig);
        GmCamBaseWheel(rig, notches);
    }

private:
    void Stop(GmCamRig *rig) {
        m_on = 0;
        // Only style 0 is replaced, so a style already chosen by other means stays.
        if (rig->m_style == 0)
            rig->m_style = 1;
    }
    float m_agentYaw;
    float m_direction;
    float m_on = 1.0f;
    float m_height = 0;
};

// --- Kind 3: free camera ---------------------------------------------------------------------

class Free : public GmCamController {
public:
    explicit Free(GmCamRig *rig) {
        // The flight starts from where the eye is now.
        m_point = rig->m_eye.current;
        rig->m_flags |= GMCAM_RIG_PERSIST;
        rig->m_targetHeight = 0;
        rig->m_targetYaw = rig->m_persistentAngle;
        rig->m_targetDistance = rig->m_persistentDistance;
        GmCamRigUnwrapYaw(rig);
        rig->m_flags |= GMCAM_RIG_NO_CLEARANCE | GMCAM_RIG_NO_PROFILE;
        if (MapIsCreated())
            MapSetTerrainBudget(1);
    }
    u32 Update(GmCamRig *rig, float dt, u32 agent) override {
        if (!AgentOk(agent))
            return 0;
        // The speeds reached in the previous frame move the camera in this one; the new speeds are
        // worked out after the movement.
        const float s = s_freeSpeedFactor, v = m_move, w = m_turn;
        // At the slowest speed of 50 this turns 2.5 degrees a second, at the full 5000 it turns
        // 250.
        if (s_freeKeys & FREE_TURN_LEFT)
            GmCamRigTurn(rig, dt * w * KEY_ANGLE, 1);
        if (s_freeKeys & FREE_TURN_RIGHT)
            GmCamRigTurn(rig, -dt * w * KEY_ANGLE, 1);
        if (s_freeKeys & FREE_TILT_UP)
            GmCamRigTilt(rig, w * KEY_ANGLE * dt, 1);
        if (s_freeKeys & FREE_TILT_DOWN)
            GmCamRigTilt(rig, -w * KEY_ANGLE * dt, 1);
        MathVec3 d;
        MathVec3Sub(&d, rig->m_lookAt.current, rig->m_eye.current);
        MathNormalizeInPlace(&d);
        const float step = v * dt;
        // Forward and back fly along the line of sight, so looking up or down changes the height
        // as well.
        if (s_freeKeys & FREE_FORWARD)
            m_point = {m_point.x + d.x * step, m_point.y + d.y * step, m_point.z + d.z * step};
        if (s_freeKeys & FREE_BACK)
            m_point = {m_point.x - d.x * step, m_point.y - d.y * step, m_point.z - d.z * step};
        // Sideways is the line of sight turned by a right angle in the plane, and height stays the
        // same. The planar part is not stretched back to length one, so with direction (0.6, 0,
        // 0.8) the camera moves 0.6 of a step.
        if (s_freeKeys & FREE_LEFT) {
            m_point.x -= d.y * step;
            m_point.y += d.x * step;
        }
        if (s_freeKeys & FREE_RIGHT) {
            m_point.x += d.y * step;
            m_point.y -= d.x * step;
        }
        if (s_freeKeys & FREE_UP)
            m_point.z -= 0.2f * step;
        if (s_freeKeys & FREE_DOWN)
            m_point.z += 0.2f * step;
        // Holding a key takes the speed from 50 to 5000 in about 2.8 seconds at factor 1, and
        // letting go brings it down twice as fast. The limits scale with the factor: after one
        // slower key (0.75) the top speed is 3750, at once even in full flight.
        m_move = (s_freeKeys & FREE_MOVE_KEYS) ? MathMin(v + 1750 * s * dt, 5000 * s) : MathMax(v - 3500 * s * dt, 50 * s);
        m_turn = (s_freeKeys & FREE_TURN_KEYS) ? MathMin(w + 1750 * s * dt, 5000 * s) : MathMax(w - 3500 * s * dt, 50 * s);
        GmCamRigSetLimits(rig, 25, 900);
        // Prints once per press: m_printed blocks further messages until the key is up.
        if ((s_freeKeys & FREE_DEBUG) && !m_printed) {
            GmCamPrintDebug();
            m_printed = 1;
        } else if (!(s_freeKeys & FREE_DEBUG)) {
            m_printed = 0;
        }
        GmCamRigUpdate(rig, dt, 6.0f, m_point, {1, 0}, FREE_FOV);
        return 1;
    }
    void Leave(GmCamRig *rig) override {
        if (MapIsCreated())
            MapSetTerrainBudget(0);
        // Both flags have to go, or the controllers after this one would run without the rig's
        // clearance and profile handling. The persist flag stays for the follow controllers.
        rig->m_flags &= ~(GMCAM_RIG_NO_CLEARANCE | GMCAM_RIG_NO_PROFILE);
    }
    void OnInput(GmCamRig *rig, u32 flags, const MathVec2 &v) override {
        GmCamBaseInput(rig, flags, v);
        if (!(rig->m_flags & GMCAM_RIG_FREE_LOOK))
            GoalFromYaw(rig);
    }
    void OnWheel(GmCamRig *rig, i32 notches) override {
        GmCamBaseWheel(rig, notches);
        GoalFromYaw(rig);
    }

private:
    MathVec3 m_point;
    float m_move = 50, m_turn = 50;
    u32 m_printed = 0;
};

// --- Kind 4: follow with target lock ---------------------------------------------------------

class FollowLock : public FollowBase {
public:
    FollowLock(GmCamRig *rig, u32 lockAgent) : FollowBase(true), m_lockAgent(lockAgent) {
        FollowStart(rig);
        // Taken at the start, so that a rig which already wants the view is not turned again in
        // the first update.
        m_faceView = GmCamRigWantsView(rig);
    }
    u32 Update(GmCamRig *rig, float dt, u32 agent) override {
        if (!AgentOk(agent))
            return 0;
        const MathVec3 base = m_view.EyeBase(agent, HEIGHT_SHARE);
        const MathVec2 facing = Facing(agent);
        float tension = 0.7f;
        if (!GmCamRigFaceAgent(rig, agent, m_lockAgent, &tension)) {
            if (!GmCamRigWantsView(rig)) {
                GmCamRigFace(rig, facing);
            } else {
                // Only the frame in which the rig begins to want the view snaps the yaw to it.
                // Later frames leave the yaw alone, or the player's rotation would be undone each
                // time.
                if (!m_faceView)
                    FaceView(rig);
                tension = 8.0f;
            }
            m_faceView = GmCamRigWantsView(rig);
        }
        m_view.Limits(rig);
        GmCamRigUpdate(rig, dt, tension, base, facing, GmCamGetFovSetting());
        return 1;
    }
    void OnInput(GmCamRig *rig, u32 flags, const MathVec2 &v) override {
        // With a locked agent the mouse does not move the camera. Without one it rotates only:
        // there is no drag zoom, and the walking goal is not changed, unlike in SteerInput.
        if (m_lockAgent || !(flags & GMCAM_INPUT_ROTATE))
            return;
        const float speed = GmCamGetRotateSpeed();
        GmCamRigTurn(rig, -v.x * speed * INPUT_ANGLE, 0);
        GmCamRigTilt(rig, -v.y * speed * INPUT_ANGLE, 0);
    }
    void OnWheel(GmCamRig *, i32) override {}

private:
    u32 m_lockAgent;
    u32 m_faceView = 0;
};

// --- Kind 5: follow the move goal ------------------------------------------------------------

class FollowGoal : public FollowBase {
public:
    explicit FollowGoal(GmCamRig *rig) : FollowBase(false) { FollowStart(rig); }
    u32 Update(GmCamRig *rig, float dt, u32 agent) override {
        if (!AgentOk(agent))
            return 0;
        FirstPersonExit(this, rig, dt);
        const MathVec3 base = m_view.EyeBase(agent, HEIGHT_SHARE);
        MathVec2 goal;
        CharCliGetMoveGoal(&goal);
        // The player's rotation is given a quarter of a second before the camera goes back to the
        // move goal. Free look holds that off entirely.
        if (rig->m_sinceInput > 0.25f && rig->m_sinceReset > 0.25f && !(rig->m_flags & GMCAM_RIG_FREE_LOOK))
            GmCamRigFace(rig, goal);
        m_running += dt;
        AutoZoomIn(rig, dt);
        m_view.Limits(rig);
        GmCamRigUpdate(rig, dt, 8.0f, base, goal, GmCamGetFovSetting());
        return 1;
    }
    void OnInput(GmCamRig *rig, u32 flags, const MathVec2 &v) override { SteerInput(rig, flags, v); }
    void OnWheel(GmCamRig *rig, i32 notches) override {
        // This kind never enters first person, but it can take over while it is on and must then
        // let the player out.
        if (s_firstPerson)
            FirstPersonWheel(notches);
        else
            GmCamBaseWheel(rig, notches);
    }

private:
    float m_running = 0;
};

// --- Kind 6: mouse walk -------------------------------------------------------------------

class MouseWalk : public FollowBase {
public:
    explicit MouseWalk(GmCamRig *rig) : FollowBase(true) { FollowStart(rig); }
    u32 Update(GmCamRig *rig, float dt, u32 agent) override {
        if (!AgentOk(agent))
            return 0;
        const MathVec3 base = m_view.EyeBase(agent, HEIGHT_SHARE);
        const MathVec2 facing = Facing(agent);
        // With mouse input ignored here, the yaw comes from the character's facing alone. The low
        // tension below makes the camera trail behind, and FaceView on leaving keeps the yaw it
        // has actually reached.
        if (rig->m_sinceInput > 0.25f && rig->m_sinceReset > 0.25f)
            GmCamRigFace(rig, facing);
        AutoZoomIn(rig, dt);
        m_view.Limits(rig);
        GmCamRigUpdate(rig, dt, 0.8f, base, facing, GmCamGetFovSetting());
        return 1;
    }
    void OnInput(GmCamRig *, u32, const MathVec2 &) override {}
    void OnWheel(GmCamRig *, i32) override {}
};

// --- Kinds 7 and 8: observers ------------------------------------------------------------------

class Observer : public GmCamController {
public:
    Observer(GmCamRig *rig, u32 agent, u32 marker, bool automatic) : m_agent(agent), m_automatic(automatic) {
        MathVec3 v;
        MathVec3Sub(&v, rig->m_lookAt.current, rig->m_eye.current);
        GmCamVec3FixNan(&v, -GMCAM_UNSET);
        if (automatic)
            GmCamRigSetLimits(rig, 500, 2250);
        else
            GmCamRigSetLimits(rig, 150, 1400);
        const u32 hadPersist = rig->m_flags & GMCAM_RIG_PERSIST;
        rig->m_flags |= GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_CLEARANCE;
        // A rig with the persist flag set has its pitch curve, yaw and distance set up for
        // observing. Without the flag, as Orbit leaves it, the rig keeps those values and only the
        // limits change.
        if (hadPersist) {
            rig->m_pitchNear = automatic ? 0.3926991f : 0.2617994f;
            rig->m_pitchFar = automatic ? 0.7853982f : 0.6283185f;
            rig->m_style = 0;
            rig->m_curveNear = automatic ? 500.0f : 150.0f;
            rig->m_curveFar = automatic ? 2250.0f : 1400.0f;
            rig->m_flags = (rig->m_flags & ~0x2Cu) | 0x0Cu;
            rig->m_targetHeight = 0;
            // Keeps looking the way the last view did, so the change of controller does not turn
            // the picture.
            rig->m_targetYaw = std::atan2(v.y, v.x);
            rig->m_targetDistance = automatic ? 500.0f : 700.0f;
            GmCamRigUnwrapYaw(rig);
        }
        MathVec3 start = {0, 0, 0};
        if (agent && AgentOk(agent)) {
            start = Position(agent);
        } else if (marker) {
            CharMapMarkerInfo info = {};
            // A marker the character client does not hold is looked at on the
            // map's origin.
            if (CharCliGetMapMarker(marker, &info))
                start = {info.position.x, info.position.y, 0};
            start.z = MapIsCreated() ? MapGetAltitude({start.x, start.y, 0, 0}, 0) : 0;
        }
        // Aims 100 units above the ground. With neither agent nor marker the point is (0, 0,
        // -100).
        start.z -= 100;
        m_spring.target = start;
        // Without a view yet (the rig's look-at point unset, as after a
        // reset) the spring starts at the start point: from an unset point
        // it would never arrive anywhere.
        const MathVec3 &look = rig->m_lookAt.current;
        const bool viewed = std::isfinite(look.x) && std::isfinite(look.y) && std::isfinite(look.z);
        m_spring.current = v.x == GMCAM_UNSET || !viewed ? start : look;
    }
    // Unlike the follow kinds this goes on without a valid agent, aiming at the spring's target.
    // The agent itself is fixed for the controller's lifetime: watching another one needs a new
    // controller.
    u32 Update(GmCamRig *rig, float dt, u32 agent) override {
        if (agent != m_agent)
            AssertFail("agent == m_agent", __FILE__, __LINE__);
        if (m_automatic)
            return UpdateAuto(rig, dt, agent);
        MathVec3 point = m_spring.target;
        if (AgentOk(agent)) {
            point = Position(agent);
            point.z -= 100;
        }
        GmCamSpringUpdate(&m_spring, dt, GMCAM_UNSET, 2.5f, point, 0);
        GmCamRigUpdate(rig, dt, 6.0f, m_spring.current, {0, 1}, GmCamGetFovSetting());
        return 1;
    }
    void Leave(GmCamRig *rig) override {
        rig->m_flags &= ~(GMCAM_RIG_GROUND_CLAMP | GMCAM_RIG_NO_CLEARANCE);
        GmCamRigSetLimits(rig, 25, 900);
    }

private:
    // The mean position of the agents (of another team than `team`, any with
    // 0) between `inner` and `outer` units from the point in the plane.
    MathVec3 CrowdCentre(const MathVec3 &point, float inner, float outer, u32 team) {
        // The array is a member only to be reused between calls. Each call has to find it empty
        // and leave it empty, which is why it is cleared before either return.
        if (m_agents.Count())
            AssertFail("!m_reusableAgentArray.Count()", __FILE__, __LINE__);
        if (AvIsStarted())
            AvEnumAgentsInRect({point.x - outer, point.y - outer, point.x + outer, point.y + outer}, 0x88, &m_agents);
        MathVec3 sum = {0, 0, 0};
        u32 counted = 0;
        for (u32 i = 0; i < m_agents.Count(); ++i) {
            const u32 id = m_agents[i];
            if (team && AgentGetTeamToken(id) == team)
                continue;
            const MathVec3 p = Position(id);
            const float d = std::sqrt((p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y));
            // The search takes a square, this keeps the ring: with `outer` 168, an agent 150 units
            // off on both axes is 212 away and is dropped.
            if (d < inner || d > outer)
                continue;
            sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
            ++counted;
        }
        ArraySetCount(m_agents, 0);
        // Returning the point itself avoids a division by zero, and lets UpdateAuto see that
        // nobody was found.
        if (!counted)
            return point;
        return {sum.x / (float)counted, sum.y / (float)counted, sum.z / (float)counted};
    }
    u32 UpdateAuto(GmCamRig *rig, float dt, u32 agent) {
        const MathVec2 e = {rig->m_eye.current.x, rig->m_eye.current.y};
        const bool valid = AgentOk(agent);
        const MathVec3 p = valid ? Position(agent) : m_spring.target;
        MathVec3 c1 = CrowdCentre(p, 0, 168, 0);
        // When the agent is gone and nobody is near, CrowdCentre returns the spring's target,
        // which is already 100 units up. Raising it again would lift it twice.
        if (c1.x != m_spring.target.x || c1.y != m_spring.target.y || c1.z != m_spring.target.z)
            c1.z -= 100;
        const MathVec3 c2 = CrowdCentre(c1, 1000, 2000, valid ? AgentGetTeamToken(agent) : 0);
        MathVec2 aim = {c1.x, c1.y};
        const float dx = c2.x - c1.x, dy = c2.y - c1.y;
        // Agents on opposite sides cancel out in the mean, so a centre nearer than 1000 gives no
        // clear direction and the camera keeps aiming at the near group.
        if (dx * dx + dy * dy > 1000.0f * 1000.0f) {
            const float step = GMCAM_PI / 4;
            // Rounds the direction to the nearest 45 degrees, so small shifts of the far group do
            // not sway the camera. A difference of (1200, 300) is 14 degrees, becomes 0, and the
            // aim point lies 600 units along x.
            const float a = std::round(std::atan2(dy, dx) / step) * step;
            aim = {c1.x + 600 * std::cos(a), c1.y + 600 * std::sin(a)};
        }
        const float yawGoal = std::atan2(aim.y - e.y, aim.x - e.x);
        // A rig that no follow controller has set up yet has no target yaw
        // to turn from: it takes the goal, or the yaw would never be a
        // number.
        if (rig->m_targetYaw == GMCAM_UNSET)
            rig->m_targetYaw = yawGoal;
        MathVec3 off;
        MathVec3Sub(&off, c1, m_spring.current);
        // When the new centre is 2000 units or more from the smoothed one, the camera pulls back
        // for the journey and closes in again once it is nearer.
        const float distanceGoal = MathVec3LengthSq(off) >= 2000.0f * 2000.0f ? 2250.0f : 500.0f;
        const float dYaw = GmCamWrapAngle(yawGoal - rig->m_targetYaw);
        const float dPitch = GmCamCurvePitch(*rig, distanceGoal) - rig->m_targetPitch;
        const float dDist = distanceGoal - rig->m_targetDistance;
        // The rate grows or fades by 1 a second between 0 and 2, so turning starts and stops
        // softly. Within 11.25 degrees of the goal it fades out.
        m_yawRate = std::fabs(dYaw) <= 0.19634955f ? MathMax(0, m_yawRate - dt) : MathMin(2, m_yawRate + dt);
        // The player's input goes first: nothing automatic for two seconds after it, then a share
        // rising to full at seven seconds. After 4.5 seconds it is 0.5.
        const float f = rig->m_sinceInput >= 7 ? 1.0f : MathMax(0, (rig->m_sinceInput - 2) * 0.2f);
        // Capped at 1, so a long frame can close the whole gap but not overshoot it.
        const float k1 = MathMin(1, f * dt), k2 = MathMin(1, m_yawRate * f * dt);
        rig->m_targetYaw = GmCamWrapAngle(rig->m_targetYaw + k2 * dYaw);
        GmCamRigPersistYaw(rig);
        GmCamRigUnwrapYaw(rig);
        GmCamRigTilt(rig, k1 * dPitch, 0);
        GmCamRigZoom(rig, k1 * dDist, 0);
        // 28224 is 168 squared, the radius of the near group: inside it the spring slackens,
        // beyond it the spring tightens.
        m_springRate = MathVec3LengthSq(off) <= 28224.0f ? MathMax(0, m_springRate - dt) : MathMin(2, m_springRate + dt);
        const float scale = rig->m_targetDistance / 500;
        // The third argument grows with the square of the zoom distance: 300 at 500 units, 1200 at
        // 1000, and 1800 from about 1225 on, where the factor reaches its cap of 6.
        GmCamSpringUpdate(&m_spring, dt, 300 * MathMin(6, scale * scale), m_springRate * 0.8f, c1, 0);
        GmCamRigUpdate(rig, dt, 6.0f, m_spring.current, {0, 1}, GmCamGetFovSetting());
        return 1;
    }

    u32 m_agent;
    bool m_automatic;
    float m_yawRate = 1.0f;
    float m_springRate = 1.0f;
    CArray<u32> m_agents{64};
    GmCamSpring m_spring;
};

// --- Kind 9: pair framing ---------------------------------------------------------------------

class Pair : public GmCamController {
public:
    explicit Pair(GmCamRig *rig) {
        FollowStart(rig);
        GmCamRigSetLimits(rig, 25, 900);
    }
    u32 Update(GmCamRig *rig, float dt, u32 agent) override {
        if (!AgentOk(agent))
            return 0;
        const u32 partner = FindPartner(agent);
        const float h = AvGetHeight(agent);
        MathVec3 b = Position(agent);
        b.z -= HEIGHT_SHARE * h;
        m_turning = TurnAfterCharacter(rig, m_turning);
        // Alone, the camera behaves much like the plain follow kind, with the ordinary zoom range.
        if (!partner) {
            if (WalkIsLatest(rig) && m_turning)
                CharCliSetMoveGoal(Facing(agent));
            GmCamRigSetLimits(rig, 25, 900);
            GmCamRigUpdate(rig, dt, 6.0f, b, Facing(agent), GmCamGetFovSetting());
            return 1;
        }
        GmCamRigSetLimits(rig, 600, 800);
        MathVec3 q = Position(partner);
        // The agent's own height raises both points, so they differ in z only by the ground they
        // stand on.
        q.z -= HEIGHT_SHARE * h;
        const MathVec3 mid = {b.x + (q.x - b.x) / 2, b.y + (q.y - b.y) / 2, b.z + (q.z - b.z) / 2};
        // About -11.5 degrees, which keeps the view from running straight along the line through
        // both characters. A partner 100 units off along x gives the direction (98, -19.9).
        const float turn = -0.2007129f, c = std::cos(turn), s = std::sin(turn);
        const MathVec2 dir = {(q.x - b.x) * c - (q.y - b.y) * s, (q.x - b.x) * s + (q.y - b.y) * c};
        // The yaw is set from the pair only while the character walks and the player has left the
        // camera alone for a quarter of a second.
        if (WalkIsLatest(rig) && rig->m_sinceInput > 0.25f && rig->m_sinceReset > 0.25f) {
            rig->m_targetYaw = std::atan2(dir.y, dir.x);
            GmCamRigPersistYaw(rig);
            GmCamRigUnwrapYaw(rig);
        }
        GmCamRigUpdate(rig, dt, 6.0f, mid, dir, GmCamGetFovSetting());
        return 1;
    }
    void OnInput(GmCamRig *rig, u32 flags, const MathVec2 &v) override {
        if (rig->m_style == 0)
            rig->m_style = 1;
        GmCamBaseInput(rig, flags, v);
    }
    void OnWheel(GmCamRig *rig, i32 notches) override {
        if (rig->m_style == 0)
            rig->m_style = 1;
        GmCamBaseWheel(rig, notches);
    }

private:
    // Looks first for another agent with the partner's team code, then takes the first other agent
    // from a second enumeration. Returns 0 if there is none.
    u32 FindPartner(u32 agent) {
        CArray<u32> ids;
        AvEnumAgents(0x80, &ids);
        for (u32 i = 0; i < ids.Count(); ++i) {
            if (ids[i] != agent && AgentGetTeamToken(ids[i]) == TEAM_PARTNER)
                return ids[i];
        }
        // Emptied so that the second search does not go over agents the first one collected.
        ArraySetCount(ids, 0);
        AvEnumAgents(8, &ids);
        for (u32 i = 0; i < ids.Count(); ++i) {
            if (ids[i] != agent)
                return ids[i];
        }
        return 0;
    }
    u32 m_turning = 1;
};

} // namespace

void GmCamController::OnInput(GmCamRig *rig, u32 flags, const MathVec2 &v) {
    GmCamBaseInput(rig, flags, v);
}

void GmCamController::OnWheel(GmCamRig *rig, i32 notches) {
    GmCamBaseWheel(rig, notches);
}

void GmCamBaseInput(GmCamRig *rig, u32 flags, const MathVec2 &v) {
    const float speed = GmCamGetRotateSpeed();
    // Rotation wins when both flags are set. At speed 1, 100 units to the right turn the yaw by -8
    // degrees.
    if (flags & GMCAM_INPUT_ROTATE) {
        if (v.x != 0)
            GmCamRigTurn(rig, -v.x * speed * INPUT_ANGLE, 1);
        if (v.y != 0)
            GmCamRigTilt(rig, -v.y * speed * INPUT_ANGLE, 1);
    } else if ((flags & GMCAM_INPUT_ZOOM) && v.y != 0) {
        float factor = 1;
        if (v.y > 0)
            factor = MathMax(0.2f, MathMin(1, (rig->m_targetDistance - 25) / 375));
        GmCamRigZoom(rig, -v.y * 750 * factor, 1);
        // Counts as wheel use, which ends AutoZoomIn.
        rig->m_sinceWheel = 0;
    }
}

void GmCamBaseWheel(GmCamRig *rig, i32 notches) {
    if (!notches)
        return;
    GmCamRigZoom(rig, -(float)notches * WHEEL_STEP, 1);
    rig->m_sinceWheel = 0;
}

// The caller owns the result. Except for Cinematic, the constructors change the rig at once, so
// the old controller's Leave has to run first: Free::Leave clears a flag that the Observer
// constructor sets. A kind without a case gives Follow.
GmCamController *GmCamCreateController(u32 kind, GmCamRig *rig, u32 agent, u32 marker, u32 lockAgent) {
    switch (kind) {
    case GMCAM_KIND_CINEMATIC:
        return new Cinematic();
    case GMCAM_KIND_ORBIT:
        return new Orbit(rig, agent);
    case GMCAM_KIND_FREE:
        return new Free(rig);
    case GMCAM_KIND_FOLLOW_LOCK:
        return new FollowLock(rig, lockAgent);
    case GMCAM_KIND_FOLLOW_GOAL:
        return new FollowGoal(rig);
    case GMCAM_KIND_MOUSE_WALK:
        return new MouseWalk(rig);
    case GMCAM_KIND_OBSERVER:
    case GMCAM_KIND_OBSERVER_AUTO:
        return new Observer(rig, agent, marker, kind == GMCAM_KIND_OBSERVER_AUTO);
    case GMCAM_KIND_PAIR:
        return new Pair(rig);
    default:
        return new Follow(rig, lockAgent);
    }
}

u32 GmCamFreeKeyDown(u32 key) {
    if (key == 7) {
        // Each press multiplies again, with no limit: two presses give 0.5625, and key 8 undoes
        // one of them.
        s_freeSpeedFactor *= 0.75f;
        return 1;
    }
    if (key == 8) {
        s_freeSpeedFactor /= 0.75f;
        return 1;
    }
    for (const auto &row : FREE_KEY_BITS) {
        if (row.key == key) {
            // The last key pressed wins over its opposite. Releasing it does not bring the first
            // one back: forward, then back, then back released leaves the camera still until
            // forward is pressed again.
            s_freeKeys = (s_freeKeys | row.bit) & ~row.opposite;
            // The debug key 0 sets its bit but is reported as not handled.
            return key != 0;
        }
    }
    return 0;
}

u32 GmCamFreeKeyUp(u32 key) {
    if (key == 7 || key == 8)
        return 1;
    for (const auto &row : FREE_KEY_BITS) {
        if (row.key == key) {
            s_freeKeys &= ~row.bit;
            return key != 0;
        }
    }
    return 0;
}

const u32 *GmCamFreeKeys(u32 *count) {
    *count = sizeof(FREE_KEYS) / sizeof(FREE_KEYS[0]);
    return FREE_KEYS;
}

void GmCamPrintDebug() {
    const GmCamRig &rig = GmCamGetRig();
    const MathVec3 t = rig.m_lookAt.current, c = rig.m_eye.current;
    MathVec3 v;
    MathVec3Sub(&v, t, c);
    float d = MathVec3LengthSq(v);
    MathFastSqrt(&d);
    constexpr float DEGREES = 57.2957763671875f;
    // The direction from the look-at point back to the eye, brought into 0 to 360: a view along 90
    // degrees prints as 270.
    float yaw = (std::atan2(v.y, v.x) - GMCAM_PI) * DEGREES;
    if (yaw < 0)
        yaw += 360;
    const float pitch = std::asin(v.z / d) * DEGREES;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                  "ViewDistance: (%.0f)    Fov: (%.0f)",
                  t.x, t.y, t.z, c.x, c.y, c.z, yaw, pitch, d, rig.m_fov * DEGREES);
    char16_t wide[256];
    u32 i = 0;
    // Stops at 255 characters to leave room for the terminator. The cast through u8 keeps a
    // negative char from turning into a large code.
    for (; text[i] && i + 1 < 256; ++i)
        wide[i] = (char16_t)(u8)text[i];
    wide[i] = 0;
    CommCliPostMessage(DEBUG_CHANNEL, TextEncodeIdParams(DEBUG_TEXT_LITERAL, TEXT_PARAM_STR1, wide, 0));
}

u32 GmCamIsFirstPerson() {
    return s_firstPerson;
}

// This state belongs to no controller, so deleting or rebuilding one does not clear it. Without
// this call, held keys and first person would carry over.
void GmCamControllersReset() {
    s_firstPerson = 0;
    s_zoomOutIntent = 0;
    s_freeKeys = 0;
    s_freeSpeedFactor = 1.0f;
}

u32 GmCamGetFreeKeyBits() {
    return s_freeKeys;
}

float GmCamGetFreeSpeedFactor() {
    return s_freeSpeedFactor;
}
