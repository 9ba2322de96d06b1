// The movement control (see gmwalk.h).
#include "vx/ui/game/gmwalk.h"

#include <cmath>

#include "base/rtl/clock.h"
#include "engine/agent/agent.h"
#include "engine/event/event.h"
#include "engine/frame/framekey.h"
#include "engine/frame/frametick.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/mapmission.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclimove.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/ui/game/gmcam.h"

namespace {

// While this is clear, every forward tap is a plain walk and a backward tap opens no window.
constexpr u32 WALK_FLAG_DOUBLE_TAP = 0x1;
// While this is set the update functions send no walks or turn rates. Movement keys, the cursor
// offset and most mouse calls clear it again.
constexpr u32 WALK_FLAG_STOPPED = 0x2;

// Double-tap windows; the forward and the backward key have one each.
constexpr u32 WALK_KEYSTATES = 7;
// The value is both the index into keyStates and the parameter of the timer that closes the
// window.
constexpr u32 WALK_KEYSTATE_FORWARD = 1;
constexpr u32 WALK_KEYSTATE_BACKWARD = 2;
constexpr float WALK_DOUBLE_TAP_SECONDS = 0.2f;

// Length of one walk request. A steady key walk is renewed once less than 256 units are left, so
// after about 512 units.
constexpr float WALK_DISTANCE = 768.0f;
constexpr float WALK_TURN_AROUND_DISTANCE = 2.0f;
constexpr u32 WALK_TURN_AROUND_CAMERA_MS = 500;
// Holding the left button walks towards the cursor only after this delay; from then on the walk is
// aimed again every WALK_MOUSE_REAIM_MS.
constexpr u32 WALK_MOUSE_DELAY_MS = 750;
constexpr u32 WALK_MOUSE_REAIM_MS = 100;
constexpr u32 WALK_CURSOR_SEND_MS = 16;
constexpr float WALK_FULL_TURN_PER_SECOND = 2.0943952f; // 120 degrees
// Kept squared so that the distance to the goal can be compared without a square root.
constexpr float WALK_NEAR_GOAL_SQUARED = 65536.0f;      // 256 units
constexpr u32 WALK_START_POINT_TYPE = 1;
// The goal word of a direction walk.
constexpr u32 WALK_GOAL_DIRECTION = 0xFFFFFFFFu;

// Time fields hold milliseconds, with 0 for "not running", which is why they are filled from
// WalkNowMs. The key fields hold 0 or 1 and are added and subtracted as numbers in WalkUpdateKeys.
struct WalkState {
    u32 playerId;
    u32 flags;
    u32 autoRun, forward, backward, strafeLeft, strafeRight, turnLeft, turnRight;
    u32 keyStates[WALK_KEYSTATES];
    u32 turnAroundPending;
    u32 turnAroundMs;
    // Seconds spent turning while walking, or infinity after a turn on the spot, which skips the
    // ramp if walking then begins.
    float turnHold;
    u32 camKeys, camSteer, camMouse; // camera modes 4, 3 and 6 on
    MathVec2 cursor;
    u32 steering;
    u32 cursorSendMs;
    u32 buttons;
    MathVec2 mouseCursor;
    u32 mouseStartMs;
    u32 mouseWalking;
    // The rate last asked for, before clamping; an equal rate is not sent again.
    float lastRate;
    u32 lastSendMs;
    // The input of the previous WalkUpdateKeys call. Comparing with it is how a press, a release
    // or the end of a turn is noticed.
    i32 lastQ, lastU;
    float lastN;
    u32 keyMoving;
    // The last remembered goal, infinite when there is none. A finite goal never equals it, and
    // the distance to it fails the finite test, so the next walk goes out.
    CharMapPosition goal;
};

WalkState s_walk = {0, 0, 0, 0, 0, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0, {0, 0}, 0, 0, 0, {0, 0}, 0, 0, 0, 0, 0, 0, 0, 0,
               {INFINITY, INFINITY, 0, 0}};

// A clock reading of 0 is turned into 1, because 0 in the time fields means unset.
u32 WalkNowMs() {
    const u32 now = TimeGetMs();
    return now ? now : 1;
}

bool WalkIsStopped() {
    return (s_walk.flags & WALK_FLAG_STOPPED) != 0;
}

// Some key bound to the command is down.
u32 WalkIsHeld(u32 command) {
    u32 enumIndex = 0, osKey = 0;
    // The index carries the enumeration from call to call, so a command bound to several keys
    // counts as held while one of them is down.
    while (FrameEnumOsKey(command, &enumIndex, &osKey))
        if (FrameIsKeyDown(osKey))
            return 1;
    return 0;
}

// Closes the window whose index came with the timer. With double taps off there is nothing to do,
// as GmWalkSetDoubleTap has already cleared the windows.
void WalkOnDoubleTapTimer(const EventHdr *, const void *data) {
    const u32 state = ((const EventTimerData *)data)->parameter;
    if (state < WALK_KEYSTATES && (s_walk.flags & WALK_FLAG_DOUBLE_TAP))
        s_walk.keyStates[state] = 0;
}

// Passes on changes only, so GmWalkUpdate can call it every frame. The flag must belong to the
// mode, or the two drift apart.
void WalkSetCamera(u32 *flag, u32 mode, u32 on) {
    if (*flag == on)
        return;
    *flag = on;
    GmCamSetMode(mode, on);
}

// The camera's view direction on the ground, unit length ((1, 0) when the
// camera looks straight down).
MathVec2 WalkViewDirection() {
    MathVec3 view;
    GmCamGetViewVector(&view, 0);
    MathVec2 flat = {view.x, view.y};
    // The finite tests are needed beside the length test because a NaN length compares false with
    // <= 0.
    if (MathVec2Normalize(&flat) <= 0.0f || !std::isfinite(flat.x) || !std::isfinite(flat.y))
        flat = {1, 0};
    return flat;
}

// The ground under a screen point: 1 with the point and its plane.
u32 WalkPickGround(float x, float y, MathVec3 *hit, u32 *plane) {
    if (!std::isfinite(x) || !std::isfinite(y) || !MapIsCreated())
        return 0;
    MathVec3 nearPoint, farPoint, direction;
    // The same screen point is taken at both ends of the depth range; the ray runs from the near
    // one towards the far one.
    GrTransformScreenToWorld(&nearPoint, x, y, false);
    GrTransformScreenToWorld(&farPoint, x, y, true);
    MathVec3Sub(&direction, farPoint, nearPoint);
    MathVec3Normalize(&direction, direction);
    if (!std::isfinite(direction.x) || !std::isfinite(direction.y) || !std::isfinite(direction.z))
        return 0;
    return MapIntersectRay(nearPoint, direction, hit, plane);
}

// Exact comparison is intended: it drops only identical requests. The reserved word keeps a
// direction walk (all ones) apart from a point walk (0) that ends on the same spot.
bool WalkSameGoal(const CharMapPosition &a, const CharMapPosition &b) {
    return a.x == b.x && a.y == b.y && a.plane == b.plane && a.reserved == b.reserved;
}

// Sends a walk of the given length from the current position. With `remember` 0 the stored goal
// stays as it was, so a steering correction does not move the goal that WalkUpdateKeys measures
// against. A direction without length sends nothing.
void WalkSendDirection(const AgentPoint &position, MathVec2 direction, float distance, i32 q, i32 u, u32 remember) {
    if (MathVec2Normalize(&direction) <= 0.0f || !std::isfinite(direction.x) || !std::isfinite(direction.y))
        return;
    const CharMapPosition goal = {position.position.x + direction.x * distance,
                                  position.position.y + direction.y * distance, position.plane, WALK_GOAL_DIRECTION};
    if (WalkSameGoal(goal, s_walk.goal))
        return;
    if (remember)
        s_walk.goal = goal;
    CharCliRequestMoveInDirection(direction, distance, (float)q, (float)u, remember);
}

void WalkSendPoint(const CharMapPosition &point) {
    if (WalkSameGoal(point, s_walk.goal))
        return;
    s_walk.goal = point;
    CharCliRequestMoveTo(point);
}

// The unclamped rate is stored, so the next comparison is with what the caller asked for and not
// with what was sent.
void WalkSetTurnRate(float rate) {
    if (rate == s_walk.lastRate)
        return;
    s_walk.lastRate = rate;
    CharCliTurn(rate < -1.0f ? -1.0f : rate > 1.0f ? 1.0f : rate);
}

// Forgetting the goal matters as much as the message: otherwise a new walk to the same place would
// be dropped as a repeat.
void WalkSendStop() {
    s_walk.goal = {INFINITY, INFINITY, 0, 0};
    CharCliSendPosition();
}

void WalkEndMouseWalk() {
    s_walk.mouseWalking = 0;
    // Leaves the character facing where the camera looks once the walk towards the cursor is over.
    CharCliSetMoveGoal(WalkViewDirection());
    WalkSetCamera(&s_walk.camMouse, GMCAM_MODE_MOUSE_WALK, 0);
    WalkSendStop();
}

void WalkClearKeyStates() {
    for (u32 &state : s_walk.keyStates)
        state = 0;
}

// Walking towards the cursor while the left button alone is held.
void WalkUpdateMouseWalk(const AgentPoint &position, u32 now) {
    // Unsigned subtraction gives the right span even when the millisecond clock wraps.
    const u32 since = now - s_walk.mouseStartMs;
    // Pressed at 1000 ms, the first walk goes out at 1750. That restarts the time, so the next
    // ones follow from 1850, 1950 and so on, at the first frame past each mark.
    if (since < WALK_MOUSE_DELAY_MS && !(s_walk.mouseWalking && since >= WALK_MOUSE_REAIM_MS))
        return;
    MathVec3 hit;
    u32 plane = 0;
    if (!WalkIsStopped() && WalkPickGround(s_walk.mouseCursor.x, s_walk.mouseCursor.y, &hit, &plane))
        WalkSendDirection(position, {hit.x - position.position.x, hit.y - position.position.y}, WALK_DISTANCE, 1, 0, 1);
    // Done even when the cursor hit no ground or the control is stopped: the mouse walk has begun
    // and the next aim is a full interval away.
    WalkSetCamera(&s_walk.camMouse, GMCAM_MODE_MOUSE_WALK, 1);
    s_walk.mouseWalking = 1;
    s_walk.mouseStartMs = now;
}

void WalkUpdateTurnAround(const AgentPoint &position) {
    // Cleared first because the turn is a single request; the next update goes back to the keys.
    s_walk.turnAroundPending = 0;
    const MathVec2 view = WalkViewDirection();
    const MathVec2 away = {-view.x, -view.y};
    WalkSetTurnRate(0);
    // A very short walk against the view direction is what turns the character: with the view at
    // (0, 1) the goal lies 2 units along (0, -1).
    WalkSendDirection(position, away, WALK_TURN_AROUND_DISTANCE, 1, 0, 1);
    CharCliSetMoveGoal(away);
}

void WalkUpdateCursorSteering(const AgentPoint &position, u32 now) {
    // Limits the requests to one per 16 ms; 0 lets the first one of a new steering through at
    // once.
    const bool allowed = !s_walk.cursorSendMs || now - s_walk.cursorSendMs >= WALK_CURSOR_SEND_MS;
    const bool offset = s_walk.cursor.x != 0 || s_walk.cursor.y != 0;
    if (!WalkIsStopped() && allowed && offset) {
        const MathVec2 view = WalkViewDirection();
        // Subtracting a quarter turn makes "up" on the cursor mean "along the view". With the view
        // at (0, 1), an offset of (1, 0) gives 0 - 90 + 90 = 0 degrees, the direction (1, 0), to
        // the right of the view.
        const float angle =
            std::atan2(s_walk.cursor.y, s_walk.cursor.x) - 1.5707964f + std::atan2(view.y, view.x);
        WalkSendDirection(position, {std::cos(angle), std::sin(angle)}, WALK_DISTANCE, 1, 0, 1);
        s_walk.cursorSendMs = now;
    }
    // Steering starts on the first frame with an offset and ends on a later one without.
    // GmWalkUpdate keeps calling while `steering` is set, so that the ending frame arrives here.
    if (!s_walk.steering) {
        WalkSetCamera(&s_walk.camSteer, GMCAM_MODE_FOLLOW_LOCK, 1);
        s_walk.steering = 1;
    } else if (!offset) {
        CharCliSetMoveGoal(WalkViewDirection());
        WalkSetCamera(&s_walk.camSteer, GMCAM_MODE_FOLLOW_LOCK, 0);
        WalkSendStop();
        s_walk.steering = 0;
        s_walk.cursorSendMs = 0;
    }
}

// Reduces keys and buttons to three numbers: q for forward (1) or backward (-1), u for right (1)
// or left (-1), n for turning left (above 0) or right. It then compares them with the previous
// call to decide between a stop, a remembered walk, a correction or nothing.
void WalkUpdateKeys(u32 agent, const AgentPoint &position, MathVec2 facing, float seconds, u32 now) {
    const bool bothButtons =
        (s_walk.buttons & (GMWALK_BUTTON_LEFT | GMWALK_BUTTON_RIGHT)) == (GMWALK_BUTTON_LEFT | GMWALK_BUTTON_RIGHT);
    // Auto-run, the forward key and both buttons together still count as 1, so backward with both
    // buttons gives 0.
    const i32 q = (s_walk.autoRun || s_walk.forward || bothButtons ? 1 : 0) - (i32)s_walk.backward;
    i32 u = (i32)s_walk.strafeRight - (i32)s_walk.strafeLeft;
    float n;
    const bool stopped = WalkIsStopped();
    // The right button turns the turning keys into strafing ones.
    if ((s_walk.buttons & GMWALK_BUTTON_RIGHT) && !GmCamIsFreeLook()) {
        u += (i32)s_walk.turnRight - (i32)s_walk.turnLeft;
        // Strafe right and turn right together would give 2.
        u = u < -1 ? -1 : u > 1 ? 1 : u;
        n = 0;
    } else {
        n = (float)((i32)s_walk.turnLeft - (i32)s_walk.turnRight);
        // No turning on the spot while the character still moves.
        if (!q && !u && n != 0) {
            float x = 0, y = 0;
            AgentGetMoveVector(&x, &y, agent);
            if (x != 0 || y != 0 || CharCliIsMoving())
                n = 0;
        }
    }
    // Only when the previous call was idle as well. The frame on which the last key is released
    // must go on, or no stop would be sent.
    if (!q && !u && n == 0 && !s_walk.lastQ && !s_walk.lastU && s_walk.lastN == 0) {
        s_walk.keyMoving = 0;
        return;
    }
    if (n == 0 && s_walk.lastN != 0)
        GmCamNoteWalk();
    // camKeys is still off on the first frame of a key walk, as GmWalkUpdate sets it afterwards.
    // So a walk starts along the camera's view and later frames keep the character's own facing.
    if (!stopped && (q || u) && !s_walk.camKeys && !GmCamIsFreeLook()) {
        facing = WalkViewDirection();
        CharCliSetMoveGoal(facing);
    }
    // Turning while walking ramps up to the full rate over a second.
    if (n == 0) {
        s_walk.turnHold = 0;
    } else if (!q && !u) {
        s_walk.turnHold = INFINITY;
    } else {
        const float hold = s_walk.turnHold;
        // The share depends on the time before this frame: 0.425 at the start, 0.565 at 0.6 s,
        // 0.752 at 0.9 s, all of it from 1 s. Each step changes n and so counts as a new rate
        // below.
        n *= hold < 0.5f ? 0.425f : hold < 0.75f ? 0.565f : hold < 1.0f ? 0.752f : 1.0f;
        s_walk.turnHold = hold + seconds;
    }
    if (!stopped && n != 0) {
        // At full rate a frame of 0.05 s turns by 0.05 * 120 = 6 degrees; a positive n raises the
        // angle, which is a turn to the left.
        const float angle = std::atan2(facing.y, facing.x) + n * seconds * WALK_FULL_TURN_PER_SECOND;
        facing = {std::cos(angle), std::sin(angle)};
        CharCliSetMoveGoal(facing);
    }
    const MathVec2 f = {facing.x * (float)q, facing.y * (float)q};
    // The facing turned a quarter to the right: (0, 1) becomes (1, 0).
    const MathVec2 r = {facing.y * (float)u, -facing.x * (float)u};
    MathVec2 direction;
    if (q && u) {
        // Forward weighs double, so a forward diagonal leaves the facing by about 27 degrees and a
        // backward one lies at 45. Facing (0, 1) with q = u = 1 gives (1, 2) before normalizing; q
        // = -1 gives (1, -1).
        direction = q > 0 ? MathVec2{2 * f.x + r.x, 2 * f.y + r.y} : MathVec2{f.x + r.x, f.y + r.y};
        MathVec2Normalize(&direction);
    } else {
        direction = u ? r : f;
    }
    const bool turnChanged = !stopped && n != s_walk.lastRate;
    bool sent = false;
    float difference = 0;
    // The input changed or a turn ended: act at once, whatever the time since the last send.
    if (q != s_walk.lastQ || u != s_walk.lastU || (s_walk.lastN != 0 && n == 0)) {
        if (turnChanged)
            WalkSetTurnRate(n);
        // Not held back by the stopped flag: this is how GmWalkStop reports the end of an
        // auto-run.
        if (!q && !u) {
            WalkSendStop();
        } else if (!stopped) {
            WalkSendDirection(position, direction, WALK_DISTANCE, q, u, 1);
            sent = true;
        }
    } else if (!q && !u) {
        if (turnChanged)
            WalkSetTurnRate(n);
    } else if (turnChanged) {
        // A new rate bends the path, so the direction goes out again with it.
        WalkSetTurnRate(n);
        WalkSendDirection(position, direction, WALK_DISTANCE, q, u, 1);
        sent = true;
    } else if (!stopped) {
        MathVec2 toGoal = {s_walk.goal.x - position.position.x, s_walk.goal.y - position.position.y};
        const float distanceSquared = toGoal.x * toGoal.x + toGoal.y * toGoal.y;
        // Close to the goal, or without one, the walk is extended before the character runs out of
        // distance.
        if (!std::isfinite(distanceSquared) || distanceSquared < WALK_NEAR_GOAL_SQUARED) {
            WalkSendDirection(position, direction, WALK_DISTANCE, q, u, 1);
            sent = true;
        } else {
            MathVec2Normalize(&toGoal);
            const float dx = direction.x - toGoal.x, dy = direction.y - toGoal.y;
            // Squared distance between two unit vectors, 2 - 2 * cos(angle): 0.0003 is about 1
            // degree and 0.268 is 30 degrees.
            difference = dx * dx + dy * dy;
            const u32 since = now - s_walk.lastSendMs;
            // A large deviation is corrected after 250 ms, a small one waits for 500.
            if ((since >= 500 && difference > 0.0003f) || (since >= 250 && since < 500 && difference > 0.268f)) {
                WalkSendDirection(position, direction, WALK_DISTANCE, q, u, 1);
                sent = true;
            }
        }
    }
    // Between the remembered sends the walk is steered without them.
    if (!sent && !stopped && (q || u) && now - s_walk.lastSendMs >= 50 && difference >= 0.0003f)
        WalkSendDirection(position, direction, WALK_DISTANCE, q, u, 0);
    // Corrections without `remember` leave the time alone, so the 250 and 500 ms waits still count
    // from the last remembered send.
    if (sent || turnChanged)
        s_walk.lastSendMs = now;
    s_walk.lastQ = q;
    s_walk.lastU = u;
    s_walk.lastN = n;
    s_walk.keyMoving = q || u || n != 0 ? 1 : 0;
}

} // namespace

// Clears what is held and pending but keeps the flags, the goal and the last input. If a key walk
// was under way, the next WalkUpdateKeys therefore sees it end and sends the stop.
void GmWalkReset() {
    s_walk.autoRun = s_walk.forward = s_walk.backward = 0;
    s_walk.strafeLeft = s_walk.strafeRight = s_walk.turnLeft = s_walk.turnRight = 0;
    WalkClearKeyStates();
    s_walk.turnAroundPending = 0;
    s_walk.turnAroundMs = 0;
    s_walk.keyMoving = 0;
    WalkSetCamera(&s_walk.camKeys, GMCAM_MODE_FOLLOW, 0);
    WalkSetCamera(&s_walk.camMouse, GMCAM_MODE_MOUSE_WALK, 0);
    WalkSetCamera(&s_walk.camSteer, GMCAM_MODE_FOLLOW_LOCK, 0);
    s_walk.buttons = 0;
    s_walk.cursor = {0, 0};
    s_walk.mouseCursor = {0, 0};
    s_walk.mouseStartMs = 0;
    s_walk.mouseWalking = 0;
    s_walk.steering = 0;
    s_walk.cursorSendMs = 0;
}

void GmWalkSetAgent(u32 playerId) {
    GmWalkReset();
    s_walk.playerId = playerId;
}

void GmWalkShutdown() {
    GmWalkReset();
    // The double-tap setting goes with the flags and has to be set again afterwards.
    s_walk.flags = 0;
    s_walk.playerId = 0;
}

void GmWalkSetDoubleTap(u32 on) {
    if (on) {
        s_walk.flags |= WALK_FLAG_DOUBLE_TAP;
    } else {
        s_walk.flags &= ~WALK_FLAG_DOUBLE_TAP;
        // A half-finished double tap must not complete after the setting is turned on again.
        WalkClearKeyStates();
    }
}

void GmWalkRegisterKeys(FrameId view) {
    static const u32 KEYS[] = {GMWALK_KEY_STRAFE_LEFT, GMWALK_KEY_STRAFE_RIGHT, GMWALK_KEY_TURN_LEFT,
                               GMWALK_KEY_TURN_RIGHT,  GMWALK_KEY_BACKWARD,     GMWALK_KEY_FORWARD,
                               GMWALK_KEY_TURN_AROUND, GMWALK_KEY_AUTO_RUN};
    for (u32 key : KEYS)
        FrameRegisterKey(view, key, FRAME_KEY_ANY_MODS);
}

// Only notes the request; GmWalkUpdate carries it out. While a mouse button is held nothing is
// noted.
void GmWalkTurnAround() {
    if (s_walk.keyStates[WALK_KEYSTATE_BACKWARD]) {
        s_walk.keyStates[WALK_KEYSTATE_BACKWARD] = 0;
        // Left running, the timer would close a window opened by a later tap too early.
        EventTimerRemove(WalkOnDoubleTapTimer, WALK_KEYSTATE_BACKWARD);
    }
    if (!s_walk.buttons) {
        s_walk.turnAroundPending = 1;
        s_walk.turnAroundMs = WalkNowMs();
    }
}

// The latest key of an opposite pair wins, so a press clears its counterpart. A command that is
// taken also wakes a stopped control.
u32 GmWalkOnKeyDown(u32 key) {
    const bool doubleTap = (s_walk.flags & WALK_FLAG_DOUBLE_TAP) != 0;
    switch (key) {
    case GMWALK_KEY_STRAFE_LEFT:
        s_walk.strafeLeft = 1;
        s_walk.strafeRight = 0;
        break;
    case GMWALK_KEY_STRAFE_RIGHT:
        s_walk.strafeRight = 1;
        s_walk.strafeLeft = 0;
        break;
    case GMWALK_KEY_TURN_LEFT:
        s_walk.turnLeft = 1;
        s_walk.turnRight = 0;
        break;
    case GMWALK_KEY_TURN_RIGHT:
        s_walk.turnRight = 1;
        s_walk.turnLeft = 0;
        break;
    case GMWALK_KEY_BACKWARD:
        if (doubleTap && s_walk.keyStates[WALK_KEYSTATE_BACKWARD]) {
            GmWalkTurnAround();
        } else if (doubleTap) {
            s_walk.keyStates[WALK_KEYSTATE_BACKWARD] = 1;
            EventTimerAdd(WALK_DOUBLE_TAP_SECONDS, WalkOnDoubleTapTimer, WALK_KEYSTATE_BACKWARD);
        }
        // Set on the second tap too: the turn takes one update, after which the held key walks
        // backward.
        s_walk.backward = 1;
        s_walk.autoRun = 0;
        s_walk.forward = 0;
        break;
    case GMWALK_KEY_FORWARD:
        if (doubleTap) {
            if (s_walk.keyStates[WALK_KEYSTATE_FORWARD]) {
                EventTimerRemove(WalkOnDoubleTapTimer, WALK_KEYSTATE_FORWARD);
                s_walk.autoRun = 1;
                // With `forward` clear, releasing the key does not end the auto-run.
                s_walk.forward = 0;
            } else {
                EventTimerAdd(WALK_DOUBLE_TAP_SECONDS, WalkOnDoubleTapTimer, WALK_KEYSTATE_FORWARD);
                s_walk.forward = 1;
                s_walk.autoRun = 0;
            }
            // 0 to 1 opens the window, 1 to 0 closes it, so a third tap counts as a first one and
            // goes back to plain walking.
            s_walk.keyStates[WALK_KEYSTATE_FORWARD] ^= 1;
        } else {
            s_walk.forward = 1;
            s_walk.autoRun = 0;
        }
        s_walk.backward = 0;
        break;
    case GMWALK_KEY_TURN_AROUND:
        GmWalkTurnAround();
        break;
    case GMWALK_KEY_AUTO_RUN:
        s_walk.autoRun ^= 1;
        s_walk.forward = 0;
        s_walk.backward = 0;
        break;
    default:
        return 0;
    }
    s_walk.flags &= ~WALK_FLAG_STOPPED;
    return 1;
}

// Releasing a key hands over to the opposite one if it is still down: hold left, press right,
// release right, and the character strafes left again.
u32 GmWalkOnKeyUp(u32 key) {
    switch (key) {
    case GMWALK_KEY_STRAFE_LEFT:
        s_walk.strafeLeft = 0;
        s_walk.strafeRight = WalkIsHeld(GMWALK_KEY_STRAFE_RIGHT);
        break;
    case GMWALK_KEY_STRAFE_RIGHT:
        s_walk.strafeRight = 0;
        s_walk.strafeLeft = WalkIsHeld(GMWALK_KEY_STRAFE_LEFT);
        break;
    case GMWALK_KEY_TURN_LEFT:
        s_walk.turnLeft = 0;
        s_walk.turnRight = WalkIsHeld(GMWALK_KEY_TURN_RIGHT);
        break;
    case GMWALK_KEY_TURN_RIGHT:
        s_walk.turnRight = 0;
        s_walk.turnLeft = WalkIsHeld(GMWALK_KEY_TURN_LEFT);
        break;
    case GMWALK_KEY_BACKWARD:
        s_walk.backward = 0;
        s_walk.forward = WalkIsHeld(GMWALK_KEY_FORWARD);
        break;
    case GMWALK_KEY_FORWARD:
        // Auto-run is left alone, as it has to outlast the key that started it.
        s_walk.forward = 0;
        s_walk.backward = WalkIsHeld(GMWALK_KEY_BACKWARD);
        break;
    default:
        return 0;
    }
    s_walk.flags &= ~WALK_FLAG_STOPPED;
    return 1;
}

// One mode acts per frame, in this order: mouse walk, turning round, cursor steering, keys. The
// camera's follow mode is settled last because it depends on the keyMoving that the key mode
// leaves.
void GmWalkUpdate(float seconds) {
    if (!s_walk.playerId)
        return;
    const u32 agent = CharCliPlayerGetAgent(s_walk.playerId);
    if (!agent || !AvValidate(agent))
        return;
    const u32 now = WalkNowMs();
    AgentPoint position;
    AgentGetPosition(&position, agent);
    MathVec2 facing;
    CharCliGetMoveGoal(&facing);
    // Tested for equality: with a second button held this is no mouse walk, and left with right is
    // handled as forward by the key mode.
    if (s_walk.buttons == GMWALK_BUTTON_LEFT && s_walk.mouseStartMs)
        WalkUpdateMouseWalk(position, now);
    else if (s_walk.turnAroundPending)
        WalkUpdateTurnAround(position);
    else if (s_walk.steering || s_walk.cursor.x != 0 || s_walk.cursor.y != 0)
        WalkUpdateCursorSteering(position, now);
    else
        WalkUpdateKeys(agent, position, facing, seconds, now);
    // The camera follows the character's back while keys move it and for a
    // moment after it turned round.
    bool moving = s_walk.keyMoving != 0;
    if (s_walk.turnAroundMs) {
        if (now - s_walk.turnAroundMs < WALK_TURN_AROUND_CAMERA_MS)
            moving = true;
        else
            s_walk.turnAroundMs = 0;
    }
    WalkSetCamera(&s_walk.camKeys, GMCAM_MODE_FOLLOW, moving ? 1 : 0);
}

void GmWalkStop() {
    s_walk.flags |= WALK_FLAG_STOPPED;
    s_walk.autoRun = 0;
    // Runs an update at once so that a stop goes out before the caller's own request. Zero seconds
    // add no turning.
    GmWalkUpdate(0);
}

void GmWalkCancelAutoRun() {
    s_walk.autoRun = 0;
}

void GmWalkSetCursor(const MathVec2 &offset) {
    s_walk.cursor = offset;
    s_walk.flags &= ~WALK_FLAG_STOPPED;
}

void GmWalkBeginMouseMove(float x, float y) {
    if (!s_walk.playerId)
        return;
    // Ends the auto-run and reports it before the new walk is requested; the flag it sets is then
    // lifted so that holding the button can take over.
    GmWalkStop();
    s_walk.flags &= ~WALK_FLAG_STOPPED;
    s_walk.buttons |= GMWALK_BUTTON_LEFT;
    s_walk.mouseCursor = {x, y};
    s_walk.mouseStartMs = WalkNowMs();
    s_walk.autoRun = 0;
    s_walk.turnAroundPending = 0;
    MathVec3 hit;
    u32 plane = 0;
    // Without ground there is no walk yet, but the button stays armed and holding it still leads
    // to a mouse walk.
    if (!WalkPickGround(x, y, &hit, &plane))
        return;
    AvPlaceTargetCursor({hit.x, hit.y}, plane);
    WalkSendPoint({hit.x, hit.y, plane, 0});
}

void GmWalkMouseButtonDown() {
    s_walk.buttons |= GMWALK_BUTTON_LEFT;
    s_walk.mouseCursor = {0, 0};
    // With no start time GmWalkUpdate does not begin a mouse walk; the first real movement in
    // GmWalkMouseMove sets it.
    s_walk.mouseStartMs = 0;
    s_walk.turnAroundPending = 0;
    s_walk.autoRun = 0;
}

void GmWalkMouseMove(float x, float y) {
    const float dx = x - s_walk.mouseCursor.x, dy = y - s_walk.mouseCursor.y;
    // Written as a negated >= so that a NaN position is dropped too.
    if (!(dx * dx + dy * dy >= 0.001f))
        return;
    s_walk.mouseCursor = {x, y};
    if (!(s_walk.buttons & GMWALK_BUTTON_LEFT))
        return;
    if (!s_walk.mouseStartMs)
        s_walk.mouseStartMs = WalkNowMs();
    s_walk.flags &= ~WALK_FLAG_STOPPED;
    s_walk.autoRun = 0;
}

void GmWalkMouseButtons(u32 buttons, u32 force) {
    const u32 others = GMWALK_BUTTON_MIDDLE | GMWALK_BUTTON_RIGHT;
    // The left button's bit belongs to the press and release calls, so the caller's value for it
    // is ignored.
    s_walk.buttons = (s_walk.buttons & GMWALK_BUTTON_LEFT) | (buttons & others);
    if (force)
        s_walk.flags &= ~WALK_FLAG_STOPPED;
    else if (WalkIsStopped())
        return;
    if ((s_walk.buttons & others) && s_walk.mouseWalking)
        WalkEndMouseWalk();
}

void GmWalkMouseButtonUp() {
    s_walk.buttons &= ~GMWALK_BUTTON_LEFT;
    s_walk.mouseCursor = {0, 0};
    s_walk.mouseStartMs = 0;
    // Without a mouse walk nothing is stopped: after a short click the character goes on to the
    // clicked point.
    if (!WalkIsStopped() && s_walk.mouseWalking)
        WalkEndMouseWalk();
}

void GmWalkClickToMove(float x, float y) {
    MathVec3 hit;
    u32 plane = 0;
    if (WalkPickGround(x, y, &hit, &plane))
        CharCliRequestMoveToPoint({hit.x, hit.y, plane, 0});
}

void GmWalkMoveToMapPoint(u32 index) {
    if (!MapIsCreated())
        return;
    if (const MapMissionStart *start = MapGetMissionStart(WALK_START_POINT_TYPE, index))
        CharCliRequestMoveToPoint({start->x, start->y, 0, 0});
}

void GmWalkMoveToPoint(const CharMapPosition &point) {
    if (!s_walk.playerId)
        return;
    // Has to come before the request: a stop sent afterwards would clear the goal just stored.
    GmWalkStop();
    WalkSendPoint(point);
}

void GmWalkTestGetState(GmWalkTestState *out) {
    *out = {s_walk.playerId,   s_walk.autoRun,    s_walk.forward,  s_walk.backward, s_walk.strafeLeft,
            s_walk.strafeRight, s_walk.turnLeft, s_walk.turnRight, WalkIsStopped() ? 1u : 0u,
            s_walk.buttons,     s_walk.mouseWalking, s_walk.lastRate};
}
