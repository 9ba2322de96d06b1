// The character record: life with its agent, the controlled character's
// walking, turning and automatic facing, and the server's updates.
#include "vx/char/cli/chclibase.h"

#include <cmath>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/chardata.h"
#include "vx/char/charprotosend.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclirelation.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"
#include "vx/ui/ui.h"

namespace {

// Empty path slots carry infinite coordinates, and a key turn uses plus or minus infinity as an
// angle that is never reached.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float CHAR_PI = 3.14159265358979f;
// Path points this close to the walker (path distance) are passed already.
constexpr float PATH_NEAR = 1.0f;
// The search limit of a click walk.
constexpr float CLICK_PATH_LIMIT = 10000.0f;
// A direction counts as changed from this squared difference on.
constexpr float DIRECTION_EPSILON_SQ = 0.0003f;
// Automatic facing skips turns slower than this rate.
constexpr float AUTO_FACE_MIN_RATE = 0.1f;
// Monster class flags copied into the record.
constexpr u32 CLASS_FLAGS_TEAM = 0x30;
constexpr u32 CLASS_FLAG_NO_TURNING = 0x1000;

// Marks a path slot as free. StorePath fills the slots behind the last point with it, and
// OnMoveDone tests the first slot to see whether the path has ended.
const AgentPoint EMPTY_POINT = {{INF, INF}, 0, 0};

MapPoint ToMap(const AgentPoint &p) {
    return {p.position.x, p.position.y, p.plane, p.reserved};
}

// The map cell travels in the agent point's reserved field, so a point from the path search keeps
// it while stored in the record.
AgentPoint FromMap(const MapPoint &p) {
    return {{p.x, p.y}, p.plane, p.cell};
}

// Two equal points give the zero vector instead of a division by zero; callers that take a dot
// product with it get 0.
MathVec2 UnitToward(const MathVec2 &from, const MathVec2 &to) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    return length > 0 ? MathVec2{dx / length, dy / length} : MathVec2{0, 0};
}

float Clamp(float value, float low, float high) {
    return value < low ? low : value > high ? high : value;
}

// The walking speed factor of a facing code; 0 for a code that leaves it.
float SpeedFactorOf(u32 facingCode) {
    if (facingCode >= FACING_CODE_AHEAD && facingCode <= FACING_CODE_AHEAD_POS)
        return 1.0f;
    if (facingCode >= FACING_CODE_BACK && facingCode <= FACING_CODE_BACK_POS)
        return 0.66f;
    if (facingCode == FACING_CODE_SIDE_NEG || facingCode == FACING_CODE_SIDE_POS)
        return 0.75f;
    return 0;
}

// Returns 0 for any class outside the player range, so callers use 0 as "not a player" and a
// player id of 0 counts the same way.
u32 PlayerIdOf(u32 classValue) {
    return (classValue & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE ? classValue - CHAR_CLASS_PLAYER_BASE : 0;
}

// The controlled character carries the local player's team token; a server
// that says otherwise is logged.
void CheckTeamToken(const char *operation, u32 agent) {
    const u32 expected = CharCliGetContext()->playerTeamToken, token = AgentGetTeamToken(agent);
    if (token != expected)
        LogMsg(2, "%s (agent %u): Team token %#x is not the player's %#x", operation, agent, token, expected);
}

} // namespace

// --- Life ------------------------------------------------------------------------------

CCharBase::CCharBase(u32 agentId, u32 classValue) : CAgentTimer(0), m_agent(agentId), m_class(classValue) {
    for (AgentPoint &point : m_path)
        point = EMPTY_POINT;
    // The pool array grows by agent id and may not reach this agent yet; the status then keeps its
    // initial 0.
    CharCliContext *context = CharCliGetContext();
    // Status messages may come before the character does.
    if (agentId < context->agentPoolArray.Count())
        m_status = context->agentPoolArray[agentId].statusFlags;
    context->charList.ListAddTail(this);
}

CCharBase::~CCharBase() {
    m_link.Unlink();
}

// The record handed out through classData comes back as targetClassData in each notification, and
// stays allocated until the destroy notification deletes it.
void CharCliCreateCharacter(u32 agent, u32 classValue, u32, AgentNotifyFunc *notifyFunc, void **classData, float *,
                            u32 *) {
    *notifyFunc = CharCliOnCharacterNotify;
    *classData = new CCharBase(agent, classValue);
}

void CharCliOnCharacterNotify(const AgentNotification *notification) {
    CCharBase *character = (CCharBase *)notification->targetClassData;
    if (!character)
        AssertFail("targetChar", __FILE__, __LINE__);
    // A record only handles notifications about its own agent; creation is exempt from the check.
    if (!(notification->code == NOTIFY_CREATE || notification->targetAgent == character->m_agent))
        AssertFail("(notify.code == notify.NOTIFY_CREATE) || (notify.targetAgent == targetChar->m_agent)", __FILE__,
                   __LINE__);
    switch (notification->code) {
    case NOTIFY_CREATE:
        character->OnCreate();
        break;
    case NOTIFY_DESTROY:
        character->OnDestroy(); // deletes the record
        break;
    case NOTIFY_VALUE:
        character->OnPlayerFlags(notification->cookie);
        break;
    case NOTIFY_TEAM:
        character->OnTeamChanged();
        break;
    // A stop ends the whole path, not just the current leg, so the stored points go too. The
    // facing timer then lets the character turn to its desired facing.
    case NOTIFY_MOVE_STOPPED:
        character->ResetPath();
        character->ArmFacingTimer();
        break;
    case NOTIFY_MOVE_DONE:
        character->OnMoveDone(notification->cookie);
        break;
    default:
        break; // the rotation notifications
    }
}

void CCharBase::OnCreate() {
    CharCliContext *context = CharCliGetContext();
    AgentGetFacing(&m_desiredFacing, m_agent);
    const u32 playerId = PlayerIdOf(m_class);
    // This covers the case where the controlled player id was known before the agent appeared.
    // When the id comes later, OnPlayerFlags makes the same link.
    if (playerId && playerId == context->controlledPlayerId) {
        m_flags |= FLAG_CONTROLLED;
        context->playerControlledChar = this;
        CheckTeamToken("CharCliOnCharacterNotify", m_agent);
    }
    if ((m_class & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
        const u32 index = m_class - CHAR_CLASS_MONSTER_BASE;
        if (index >= context->monsterClassArray.Count())
            LogMsg(2, "CharCliOnCharacterNotify (agent %u, class %#x): Monster class not described", m_agent, m_class);
        AvCreateCharView(m_agent, m_class);
        const u32 classFlags = CharCliGetClassData(m_class)[4];
        // The shift maps the class flags onto the record flags: 0x10 becomes FLAG_CLASS_10 (0x8)
        // and 0x20 becomes FLAG_CLASS_20 (0x10). Changing either set of values breaks this line.
        m_flags |= (classFlags & CLASS_FLAGS_TEAM) >> 1;
        if (classFlags & CLASS_FLAG_NO_TURNING)
            m_flags |= FLAG_NO_TURNING;
        if (MissionCliGetMap() == MISSION_MAP_GAME && CharCliDisplayFind(m_agent))
            m_flags |= FLAG_DISPLAYED;
        return;
    }
    if (!playerId)
        LogMsg(2, "CharCliOnCharacterNotify (agent %u, class %#x): Not a character class", m_agent, m_class);
    AvCreatePlayerView(m_agent, m_class, playerId);
}

void CCharBase::OnDestroy() {
    CharCliContext *context = CharCliGetContext();
    // The context holds a plain pointer to the record, so it must be cleared before the delete
    // below.
    if (context->playerControlledChar == this) {
        CharCliResetLastSentPosition();
        context->playerControlledChar = nullptr;
    }
    const bool player = (m_class & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
    // The per-agent extras are kept for players, for agents with a team display, and for
    // FLAG_CLASS_10 monsters in an outpost. For the rest the name override is freed and the entry
    // zeroed, so that the next agent with this id starts with an empty one.
    if (m_agent < context->perAgentArray.Count() && !player &&
        !((m_flags & FLAG_CLASS_10) && MissionCliGetMap() == MISSION_MAP_OUTPOST) && !CharCliDisplayFind(m_agent)) {
        CharPerAgent &extra = context->perAgentArray[m_agent];
        if (extra.nameOverride)
            MEM_FREE(extra.nameOverride);
        MemZero(&extra, sizeof(extra));
    }
    if (player && AgentGetTeamToken(m_agent) != context->playerTeamToken)
        AvResetCharData(m_agent);
    AvRemoveCharView(m_agent);
    // The record is gone after this line; neither this method nor the notification handler may
    // touch it again.
    delete this;
}

// Bit 0x2 resets the sent position and the text's player sex, and bit 0x1 makes this the
// controlled character. The broadcasts wait until the context is updated, so listeners already
// find the new controlled character there; with both bits set, the reset goes out before the
// change.
void CCharBase::OnPlayerFlags(u32 flags) {
    CharCliContext *context = CharCliGetContext();
    const u32 playerId = PlayerIdOf(m_class);
    if (flags & 0x2) {
        CharCliResetLastSentPosition();
        const u32 *appearance = CharCliPlayerGetRecord(playerId);
        TextSetPlayerSex(CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_SEX, appearance ? appearance[3] : 0));
    }
    bool controlled = false;
    if (flags & 0x1) {
        if (!IsPlayer()) {
            LogMsg(2, "CharCliOnCharacterNotify (agent %u, class %#x): Only a player is controlled", m_agent, m_class);
        } else {
            m_flags |= FLAG_CONTROLLED;
            context->playerControlledChar = this;
            context->controlledPlayerId = playerId;
            CheckTeamToken("CharCliOnCharacterNotify", m_agent);
            controlled = true;
        }
    }
    if (flags & 0x2)
        FrameBroadcast(UI_MSG_CONTROLLED_RESET, nullptr, nullptr);
    if (controlled)
        FrameBroadcast(UI_MSG_CONTROLLED_CHANGED, (void *)(uintptr_t)playerId, nullptr);
    AvFocusAgent(m_agent);
}

void CCharBase::OnTeamChanged() {
    AvCharEffect8(m_agent, CharCliAgentGetRelation(m_agent));
}

// Walks a path leg by leg: each finished leg orders the move to the first stored point and shifts
// the others down. A cookie other than the current one, or an empty first slot, ends the path and
// arms the facing timer.
void CCharBase::OnMoveDone(u32 cookie) {
    if (cookie != m_moveCookie || AgentPositionIsInvalid(m_path[0].position)) {
        ResetPath();
        ArmFacingTimer();
        return;
    }
    float speed = m_speedFactor;
    // Only a walk by direction slows down on legs that lead away from the requested direction; a
    // click walk has set it to zero and keeps its full factor. With direction (1, 0) and a leg 60
    // degrees off, the dot product is 0.5 and the speed halves; a leg at right angles or backwards
    // gets 0.33.
    if (m_requestedDirection.x || m_requestedDirection.y) {
        MathVec2 here;
        AgentGetPoint(&here.x, &here.y, m_agent);
        const MathVec2 toward = UnitToward(here, m_path[0].position);
        speed = m_speedFactor *
                Clamp(toward.x * m_requestedDirection.x + toward.y * m_requestedDirection.y, 0.33f, 1.0f);
    }
    // The new cookie must be set before the order, since the completion of this leg is matched
    // against it.
    ++m_moveCookie;
    AgentMoveToPoint(m_agent, m_path[0], speed, m_pathFacing, m_moveCookie);
    for (u32 i = 0; i + 1 < CHAR_PATH_POINTS; ++i)
        m_path[i] = m_path[i + 1];
    m_path[CHAR_PATH_POINTS - 1] = EMPTY_POINT;
}

// --- Walking ---------------------------------------------------------------------------

u32 CCharBase::DropNearPoints(const AgentPoint &from, u32 count, AgentPoint *points) {
    u32 first = 0;
    while (first < count && points[first].plane == from.plane &&
           MapFindPathLength(ToMap(from), ToMap(points[first]), PATH_NEAR, 0) <= PATH_NEAR)
        ++first;
    for (u32 i = first; i < count; ++i)
        points[i - first] = points[i];
    return count - first;
}

void CCharBase::StorePath(u32 count, const AgentPoint *points) {
    for (u32 i = 0; i < CHAR_PATH_POINTS; ++i) {
        if (i < count)
            m_path[i] = points[i];
        else
            m_path[i] = EMPTY_POINT;
    }
    if (!(count <= CHAR_PATH_POINTS))
        AssertFail("index < arrsize(m_path)", __FILE__, __LINE__);
}

// Asks the map for a path along the displacement, orders the move to its first remaining point and
// stores the rest for OnMoveDone. When nothing remains it returns 0 before the cookie, the facing
// or the stored path has changed. A blocked, dead or held character releases control and still
// returns 1.
u32 CCharBase::MoveInDirection(const AgentPoint &position, const MathVec2 &direction, const MathVec2 &displacement,
                               u32 facingCode) {
    CharCliContext *context = CharCliGetContext();
    if ((m_status & (CHAR_STATUS_BLOCKED | CHAR_STATUS_DEAD)) || (m_flags & FLAG_HELD)) {
        AgentReleaseControl(m_agent);
    } else {
        MapPoint found[CHAR_PATH_POINTS + 1];
        u32 count = 0;
        MapFindPath(ToMap(position), displacement, 0, CHAR_PATH_POINTS + 1, &count, found);
        // One point more than m_path holds is allowed, because the first goes straight into the
        // move order: of 9 points, 8 are stored.
        if (count > CHAR_PATH_POINTS)
            count = CHAR_PATH_POINTS + 1;
        AgentPoint path[CHAR_PATH_POINTS + 1];
        for (u32 i = 0; i < count; ++i)
            path[i] = FromMap(found[i]);
        count = DropNearPoints(position, count, path);
        if (!count)
            return 0;
        const float dx = direction.x - m_requestedDirection.x, dy = direction.y - m_requestedDirection.y;
        // For unit vectors the threshold is a difference of about 0.017, roughly one degree.
        // Smaller changes are not sent, and the stored direction stays the old one, so slow drift
        // adds up until it crosses the threshold.
        if (dx * dx + dy * dy >= DIRECTION_EPSILON_SQ || facingCode != m_requestedFacingCode) {
            m_requestedDirection = direction;
            m_requestedFacingCode = facingCode;
            AgentSetFacing(m_agent, direction, facingCode);
        }
        // A code without a factor of its own gives 0 and leaves the previous speed factor in
        // place.
        if (const float factor = SpeedFactorOf(facingCode))
            m_speedFactor = factor;
        // The added 0.01 gives full speed to a leg whose dot product is 0.99 or more, so slight
        // deviations from the requested direction cost nothing.
        const MathVec2 toward = UnitToward(position.position, path[0].position);
        const float d = Clamp(toward.x * m_requestedDirection.x + toward.y * m_requestedDirection.y + 0.01f, 0.33f,
                              1.0f);
        ++m_moveCookie;
        // With 0 here the move-vector timer does not take the walking direction as the desired
        // facing, and OnMoveDone passes the same value on for the later legs.
        m_pathFacing = 0;
        AgentMoveToPoint(m_agent, path[0], m_speedFactor * d, 0, m_moveCookie);
        StorePath(count - 1, path + 1);
    }
    if (this != context->playerControlledChar)
        AssertFail("this == context->playerControlledChar", __FILE__, __LINE__);
    CharCliResetLastSentPosition();
    return 1;
}

u32 CCharBase::MoveToPoint(const AgentPoint &destination) {
    CharCliContext *context = CharCliGetContext();
    AgentPoint position;
    AgentGetPosition(&position, m_agent);
    // Equal points have no direction, and a zero vector would switch automatic facing off.
    // Otherwise the facing is set even if no walk follows, so a click close by still turns the
    // character.
    if (!AgentPositionEquals(destination.position, position.position)) {
        m_desiredFacing = UnitToward(position.position, destination.position);
        ArmFacingTimer();
    }
    NoteMovement();
    if ((m_status & CHAR_STATUS_BLOCKED) || (m_flags & FLAG_HELD)) {
        // A destination within a path distance of 1.0 falls through both branches: no order is
        // given, a walk in progress goes on, and the result is still 1.
        AgentReleaseControl(m_agent);
    } else if (MapFindPathLength(ToMap(destination), ToMap(position), PATH_NEAR, 0) > PATH_NEAR) {
        MapPoint found[CHAR_PATH_POINTS + 1];
        u32 count = 0;
        MapFindPathEx(ToMap(position), ToMap(destination), CLICK_PATH_LIMIT, CHAR_PATH_POINTS + 1, &count, found);
        if (count > CHAR_PATH_POINTS + 1)
            count = CHAR_PATH_POINTS + 1;
        AgentPoint path[CHAR_PATH_POINTS + 1];
        for (u32 i = 0; i < count; ++i)
            path[i] = FromMap(found[i]);
        count = DropNearPoints(position, count, path);
        if (!count)
            return 0;
        ++m_moveCookie;
        // The zero direction makes OnMoveDone skip its slowdown, and the path facing of 1 lets the
        // move-vector timer turn the desired facing along the walk.
        m_requestedDirection = {0, 0};
        m_speedFactor = 1.0f;
        m_requestedFacingCode = FACING_CODE_AHEAD;
        m_pathFacing = 1;
        AgentMoveToPoint(m_agent, path[0], 1.0f, 1, m_moveCookie);
        StorePath(count - 1, path + 1);
    }
    if (this != context->playerControlledChar)
        AssertFail("this == context->playerControlledChar", __FILE__, __LINE__);
    CharCliResetLastSentPosition();
    return 1;
}

// With the cookie back at 0 and the first slot empty, a late completion of an earlier leg finds
// nothing to continue.
void CCharBase::ResetPath() {
    for (AgentPoint &point : m_path)
        point = EMPTY_POINT;
    m_moveCookie = 0;
}

void CCharBase::StopMoving() {
    AgentReleaseControl(m_agent);
    ResetPath();
    NoteMovement();
    if (this == CharCliGetContext()->playerControlledChar)
        FrameBroadcast(UI_MSG_CONTROLLED_STOPPED, nullptr, nullptr);
}

void CCharBase::StopAgent() {
    AgentStopMove(m_agent, 0);
}

// --- Turning and facing ------------------------------------------------------------------

void CCharBase::SendFacing(float angle, float rate) {
    CharProtoSendMsg71(angle, rate);
    m_sentFacing[0] = angle;
    m_sentFacing[1] = rate;
}

// A nonzero rate turns without end towards an infinite angle until a call with 0 stops it; the
// sign gives the direction and the size the share of CHAR_TURN_RATE. So -0.5 turns towards minus
// infinity at about 1.05 radians a second. A dead, held or uncontrolled character only has its
// input cleared, since a leftover input would keep AutoFace waiting.
void CCharBase::Turn(float rate) {
    if ((m_status & CHAR_STATUS_DEAD) || (m_flags & FLAG_HELD) || !(m_flags & FLAG_CONTROLLED)) {
        m_turnInput = 0;
        return;
    }
    if (m_flags & FLAG_NO_TURNING)
        return;
    m_turnInput = rate;
    float target, requestRate;
    if (rate != 0) {
        target = rate > 0 ? INF : -INF;
        requestRate = std::fabs(rate);
        AgentRotateTo(m_agent, target, requestRate * CHAR_TURN_RATE, 0);
    } else {
        MathVec2 facing;
        AgentGetFacing(&facing, m_agent);
        // On a stop the angle reached becomes the target, so the server gets a finite facing in
        // place of the infinite one.
        target = std::atan2(facing.y, facing.x);
        requestRate = 1.0f;
        AgentStopRotate(m_agent, 0);
    }
    float mx, my;
    AgentGetMoveVector(&mx, &my, m_agent);
    // Facing is sent only while the character stands, and only if angle or rate differ from the
    // last request.
    if (!mx && !my && (target != m_sentFacing[0] || requestRate != m_sentFacing[1]))
        SendFacing(target, requestRate);
}

void CCharBase::SetFacingDirection(const MathVec2 &direction) {
    m_desiredFacing = direction;
    ArmFacingTimer();
}

void CCharBase::SetAutoFace(u32 on) {
    if (!on) {
        // A running facing timer is left alone; AutoFace checks the flag when it fires and does
        // nothing.
        m_flags &= ~FLAG_AUTO_FACE;
        return;
    }
    m_flags |= FLAG_AUTO_FACE;
    if (!AvIsCinematic())
        ArmFacingTimer();
}

void CCharBase::AutoFace() {
    if (!(m_flags & FLAG_CONTROLLED))
        AssertFail("m_flags & FLAG_CONTROLLED", __FILE__, __LINE__);
    if ((m_flags & FLAG_NO_TURNING) || (!m_desiredFacing.x && !m_desiredFacing.y) || !(m_flags & FLAG_AUTO_FACE))
        return;
    float mx, my;
    AgentGetMoveVector(&mx, &my, m_agent);
    // Turning waits until the character stands and no turn key is held, by trying again after each
    // facing delay. While dead or held ArmFacingTimer refuses, so the retries end; SetStateFlags
    // and OnAgentValue arm the timer again on revival or release.
    if ((m_status & CHAR_STATUS_DEAD) || (m_flags & FLAG_HELD) || m_turnInput != 0 || mx || my) {
        ArmFacingTimer();
        return;
    }
    const float target = std::atan2(m_desiredFacing.y, m_desiredFacing.x);
    MathVec2 facing;
    AgentGetFacing(&facing, m_agent);
    float diff = target - std::atan2(facing.y, facing.x);
    // Takes the shorter way round: from 170 to -170 degrees the raw difference is -340, which
    // becomes +20.
    if (diff > CHAR_PI)
        diff -= 2 * CHAR_PI;
    else if (diff < -CHAR_PI)
        diff += 2 * CHAR_PI;
    // r is the time in seconds the turn needs at full rate; under half a second the rate shrinks
    // in proportion. 90 degrees give r = 0.75 and the full rate, 30 degrees give r = 0.25 and rate
    // 0.5. Below rate 0.1, about 6 degrees, the character stays as it is.
    const float r = std::fabs(diff) / CHAR_TURN_RATE;
    const float rate = r < 0.5f ? 2 * r : 1.0f;
    if (rate < AUTO_FACE_MIN_RATE)
        return;
    AgentRotateTo(m_agent, target, rate * CHAR_TURN_RATE, 0);
    SendFacing(target, rate);
}

// --- Timers ------------------------------------------------------------------------------

void CCharBase::RearmTimer() {
    if (!m_timerBits) {
        Unlink();
        return;
    }
    bool have = false;
    u32 target = 0;
    for (u32 i = 0; i < 2; ++i) {
        if (!(m_timerBits & (1u << i)))
            continue;
        // The signed difference keeps the order right when the millisecond clock wraps: 0x10
        // counts as 32 ms later than 0xFFFFFFF0.
        if (!have || (i32)(m_timerDue[i] - target) < 0)
            target = m_timerDue[i];
        have = true;
    }
    AgentTimerSetTarget(this, target);
}

// A timer already running keeps its due time, so repeated requests cannot postpone it; AutoFace
// then uses the latest desired facing.
void CCharBase::ArmFacingTimer() {
    if ((m_status & CHAR_STATUS_DEAD) || (m_flags & FLAG_HELD) || !(m_flags & FLAG_CONTROLLED) ||
        (m_timerBits & TIMER_FACING))
        return;
    m_timerBits |= TIMER_FACING;
    m_timerDue[0] = AgentGetTime() + CHAR_FACING_DELAY_MS;
    RearmTimer();
}

void CCharBase::ArmMoveVectorTimer() {
    if ((m_status & CHAR_STATUS_DEAD) || !(m_flags & FLAG_CONTROLLED) || (m_timerBits & TIMER_MOVE_VECTOR))
        return;
    m_timerBits |= TIMER_MOVE_VECTOR;
    m_timerDue[1] = AgentGetTime() + CHAR_MOVE_VECTOR_DELAY_MS;
    RearmTimer();
}

// Starts or extends the 2000 ms during which OnTimer keeps sampling the move vector.
void CCharBase::NoteMovement() {
    m_movementTime = AgentGetTime();
    ArmMoveVectorTimer();
}

void CCharBase::OnTimer() {
    if (!IsLinked())
        AssertFail("IsLinked()", __FILE__, __LINE__);
    const u32 now = AgentGetTime();
    // The facing timer runs only if it was the one the agent timer was set to. With the move
    // vector due at 1100 and facing at 1250, the first call handles the move vector and RearmTimer
    // then sets 1250.
    if ((m_timerBits & TIMER_FACING) && m_timerDue[0] == GetTargetMs()) {
        // The bit must be cleared before the handler runs, or ArmFacingTimer would take the timer
        // as still running and AutoFace could not retry.
        m_timerBits &= ~TIMER_FACING;
        AutoFace();
    }
    if ((m_timerBits & TIMER_MOVE_VECTOR) && (i32)(m_timerDue[1] - now) <= 0) {
        m_timerBits &= ~TIMER_MOVE_VECTOR;
        if (!(m_flags & FLAG_CONTROLLED))
            AssertFail("m_flags & FLAG_CONTROLLED", __FILE__, __LINE__);
        float mx, my;
        AgentGetMoveVector(&mx, &my, m_agent);
        // Only a click walk that is actually moving updates the desired facing. The test for a
        // nonzero vector also guards the division by its length.
        if (!(m_status & CHAR_STATUS_DEAD) && m_pathFacing == 1 && (mx || my)) {
            const float length = std::sqrt(mx * mx + my * my);
            m_desiredFacing = {mx / length, my / length};
            ArmFacingTimer();
            // Each sample taken in motion renews the span, so sampling goes on through a long
            // click walk and ends about two seconds after it.
            m_movementTime = now;
        }
        if (now - m_movementTime < CHAR_MOVE_VECTOR_SPAN_MS)
            ArmMoveVectorTimer();
    }
    RearmTimer();
    if (!(!IsLinked() || ((int)(GetTargetMs() - now) >= 0)))
        AssertFail("!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)", __FILE__, __LINE__);
}

// --- Server updates ----------------------------------------------------------------------

void CCharBase::OnAgentValue(u32 type, u32 sourceAgent, u32 value) {
    switch (type) {
    case 4:
    case 50:
        if (sourceAgent && AgentIsValid(sourceAgent)) {
            AgentGetPosition(&m_sourcePosition, sourceAgent);
            // A clock reading of 0 is stored as 1, which keeps 0, the field's initial value,
            // distinct from a recorded time.
            m_sourceTime = AgentGetTime() ? AgentGetTime() : 1;
        }
        m_value5 = 0;
        break;
    case 60:
        m_value5 = 0;
        break;
    case 8:
        if (value) {
            m_flags |= FLAG_HELD;
            Turn(0);
        } else {
            // The flag must be cleared first, because ArmFacingTimer refuses while the character
            // is held.
            m_flags &= ~FLAG_HELD;
            ArmFacingTimer();
        }
        break;
    case 13:
        m_compositeMask = value;
        break;
    default:
        break;
    }
}

void CCharBase::OnAgentFloat(u32 type, float value) {
    if (type == 5 || type == 51 || type == 61)
        m_value5 = value;
}

void CCharBase::SetStateFlags(u32 flags) {
    const u32 changed = flags ^ m_status;
    if (changed & CHAR_STATUS_DEAD) {
        if (flags & CHAR_STATUS_DEAD) {
            AgentStopMove(m_agent, 0);
            // m_status still holds the old flags here, and that matters: with the dead bit already
            // stored, Turn would return early and leave the rotation running.
            Turn(0);
        } else {
            m_status = flags; // the timer reads the new status
            ArmFacingTimer();
        }
    }
    if ((changed & CHAR_STATUS_BLOCKED) && (flags & CHAR_STATUS_BLOCKED))
        AgentStopMove(m_agent, 0);
    m_status = flags;
}

void CCharBase::SetEquippedItem(u32 slot, u32 itemId) {
    if (slot >= CHAR_EQUIP_SLOTS) {
        LogMsg(2, "CCharBase::SetEquippedItem (agent %u, slot %u): Slot out of range", m_agent, slot);
        return;
    }
    // Any slot just records its item; only slot 0 goes on to set the weapon type. An unknown item
    // stays recorded there, but the type becomes CHAR_WEAPON_TYPE_NONE and its data is not read.
    m_equipped[slot] = itemId;
    if (slot)
        return;
    if (itemId && !ItemCliValidate(itemId)) {
        LogMsg(2, "CCharBase::SetEquippedItem (agent %u, item %u): Item not known", m_agent, itemId);
        m_weaponItemType = CHAR_WEAPON_TYPE_NONE;
        return;
    }
    m_weaponItemType = itemId ? ItemCliGetData(itemId)->type : CHAR_WEAPON_TYPE_NONE;
}
