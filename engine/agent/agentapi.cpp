// The agent module's context in property-context slot 2 and its API: the
// definitions, the world bounds, the per-frame step, the removal of every
// agent, and the queries and commands of the asynchronous world.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentlocal.h"

using namespace IAgent;

namespace {

// Creates and destroys the agent context of a property-context slot and builds the public
// functions on it. An agent is a pair of objects under one id, one in each world's agentArray.
// Commands and most queries go to the asynchronous object, while definitions and the server's time
// are read from the sync world. Each world has its own timer queue and clock: IAgentAdvanceSync
// moves one, AgentAdvanceTime the other. A context must be set on the calling thread before any of
// this is used.
constexpr float MIN_ROTATION_RATE = 0.03141593f;
constexpr float MAX_ROTATION_RATE = 62.831856f;

void *AgentContextCreate() {
    return new AgentContext();
}

void AgentContextDestroy(void *record) {
    AgentContext *context = (AgentContext *)record;
    // Both queues are emptied before the first agent is deleted, so that no timer is left waiting
    // in either while the objects go.
    for (u32 world = 0; world < AGENT_WORLDS; ++world)
        context->world[world].timerQueue.Clear();
    // Agents are gone by now (the client clears them at shut-down); any
    // left are let go without notifications.
    for (u32 world = 0; world < AGENT_WORLDS; ++world) {
        CArray<CAgent *> &agents = context->world[world].agentArray;
        // The test also steps the id down: a count of 3 visits 2, 1 and 0, and an empty array is
        // never indexed.
        for (u32 id = agents.Count(); id-- > 0;) {
            if (CAgent *agent = agents[id]) {
                // Gives the agent the flags of one that has already left its world, as it is
                // deleted without going through RemoveFromWorld.
                agent->m_flags = (agent->m_flags & ~INTERNAL_FLAG_IN_WORLD) | INTERNAL_FLAG_DESTROYING;
                delete agent;
            }
        }
    }
    delete context;
}

// Its constructor hands the create and destroy functions to the slot during static initialisation,
// so contexts made afterwards can have an agent record; the priority on the instance fixes its
// place among the other static constructors.
struct AgentSlotRegistration {
    AgentSlotRegistration() {
        PropRegisterCreate(PROP_SLOT_AGENT, AgentContextCreate);
        PropRegisterDestroy(PROP_SLOT_AGENT, AgentContextDestroy);
    }
};
AgentSlotRegistration s_slotRegistration VX_INIT_PRIORITY(VX_INIT_ENGINE);

// The tests are written as negated comparisons so that a NaN coordinate, for which every
// comparison is false, fails as well. A point exactly on an edge passes.
void CheckInsideWorld(const MathVec2 &pos) {
    const MathRect &worldDims = IAgentGetContext()->worldDims;
    if (!(pos.x >= worldDims.x0))
        AssertFail("pos.x >= worldDims.x0", __FILE__, __LINE__);
    if (!(pos.y >= worldDims.y0))
        AssertFail("pos.y >= worldDims.y0", __FILE__, __LINE__);
    if (!(pos.x <= worldDims.x1))
        AssertFail("pos.x <= worldDims.x1", __FILE__, __LINE__);
    if (!(pos.y <= worldDims.y1))
        AssertFail("pos.y <= worldDims.y1", __FILE__, __LINE__);
}

// Rounds towards minus infinity, so -0.5 of a cell lands in cell -1 rather than 0. The clamp comes
// before the cast because converting a float outside the range of i16 is undefined.
i16 CellFloor(float value) {
    const float cell = std::floor(value / CELL_SIZE);
    return cell < -32767.0f ? (i16)-32767 : cell > 32766.0f ? (i16)32766 : (i16)cell;
}

} // namespace

AgentContext *IAgent::IAgentGetContext() {
    AgentContext *context = (AgentContext *)PropContextGetSlot(PROP_SLOT_AGENT);
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    return context;
}

// Gives null both for an id past the end of the array and for an empty slot. An agent marked as
// being destroyed is still found while it holds its slot, so callers that care must test the flag.
CAgent *IAgent::IAgentFind(u32 world, u32 agent) {
    const CArray<CAgent *> &agents = IAgentGetContext()->world[world].agentArray;
    return agent < agents.Count() ? agents[agent] : nullptr;
}

CAgent *IAgent::IAgentGet(u32 agent) {
    const CArray<CAgent *> &agents = IAgentGetContext()->world[WORLD_ASYNC].agentArray;
    if (!(agent < agents.Count()))
        AssertFail("index < m_count", __FILE__, __LINE__);
    CAgent *ptr = agents[agent];
    if (!ptr)
        AssertFail("ptr", __FILE__, __LINE__);
    return ptr;
}

// All refusals come before anything is built, so a return of 0 leaves both worlds as they were.
u32 IAgent::IAgentCreateInWorlds(const AgentCreateParams &params) {
    if (!params.agent || params.agent >= AGENT_ID_LIMIT) {
        LogMsg(2, "AgentCreate (agent %u): Agent id out of range", params.agent);
        return 0;
    }
    if (IAgentFind(WORLD_SYNC, params.agent) || IAgentFind(WORLD_ASYNC, params.agent)) {
        LogMsg(2, "AgentCreate (agent %u): Agent exists", params.agent);
        return 0;
    }
    AgentContext *context = IAgentGetContext();
    for (u32 world = 0; world < AGENT_WORLDS; ++world) {
        AgentCreateParams copy = params;
        // Stop and turn ends move with the world's clock, so that the shown
        // copy arrives when the server's does.
        const u32 shift = context->world[world].timerQueue.GetTime() - context->world[WORLD_SYNC].timerQueue.GetTime();
        // Zero stands for no end and must stay zero, and a shifted time must not turn into it.
        // With the sync clock at 5000 and the asynchronous one at 5200 the shift is 200, so a stop
        // time of 6000 becomes 6200 in the shown copy and stays 6000 in the sync one.
        if (copy.stopTime)
            copy.stopTime = AgentTimeNonZero(copy.stopTime + shift);
        if (copy.rotationEndTime)
            copy.rotationEndTime = AgentTimeNonZero(copy.rotationEndTime + shift);
        // A standing agent's state is exact from its own world's now.
        if (!copy.stopTime && !copy.rotationEndTime)
            copy.stateTime = context->world[world].timerQueue.GetTime();
        new CAgent(world, copy);
    }
    return 1;
}

// Looks in each world separately, so an id that exists in one world or in neither is no error.
void IAgent::IAgentRemoveFromWorlds(u32 agent) {
    for (u32 world = 0; world < AGENT_WORLDS; ++world) {
        if (CAgent *ptr = IAgentFind(world, agent))
            ptr->RemoveFromWorld();
    }
}

void IAgent::IAgentAdvanceSync(u32 elapsedMs) {
    IAgentGetContext()->world[WORLD_SYNC].timerQueue.Advance(elapsedMs);
}

// Affects the current context only; registering a definition again replaces its factory.
void AgentRegisterDef(u32 agentDef, AgentClassFactoryFunc factory) {
    if (!agentDef)
        AssertFail("agentDef", __FILE__, __LINE__);
    if (!(agentDef < AGENT_MAX_DEF_COUNT))
        AssertFail("agentDef < AGENT_MAX_DEF_COUNT", __FILE__, __LINE__);
    AgentContext *context = IAgentGetContext();
    context->def[agentDef].classFactoryFunc = factory;
    context->def[agentDef].radius = AGENT_DEF_RADIUS;
}

u32 AgentGetDef(u32 agent, u32 *agentDef, void **classData) {
    ASSERT(agentDef && classData);
    const CAgent *ptr = IAgentFind(WORLD_SYNC, agent);
    if (!ptr) {
        *agentDef = 0;
        *classData = nullptr;
        return 0;
    }
    *agentDef = ptr->m_agentDef;
    *classData = IAgentGetContext()->notifyQueue.Registration(agent).classData;
    return 1;
}

u32 AgentIsValid(u32 agent) {
    const CAgent *ptr = IAgentFind(WORLD_ASYNC, agent);
    return ptr && !(ptr->m_flags & INTERNAL_FLAG_DESTROYING) ? 1 : 0;
}

void AgentGetPosition(AgentPoint *point, u32 agent) {
    ASSERT(point);
    const CAgent *ptr = IAgentGet(agent);
    *point = ptr->PositionAt(ptr->Now());
    CheckInsideWorld(point->position);
}

void AgentGetPoint(float *x, float *y, u32 agent) {
    ASSERT(x && y);
    AgentPoint point;
    AgentGetPosition(&point, agent);
    *x = point.position.x;
    *y = point.position.y;
}

void AgentGetFacing(MathVec2 *facing, u32 agent) {
    ASSERT(facing);
    const CAgent *ptr = IAgentGet(agent);
    *facing = ptr->FacingAt(ptr->Now());
}

void AgentGetMoveVector(float *x, float *y, u32 agent) {
    ASSERT(x && y);
    const CAgent *ptr = IAgentGet(agent);
    // The signed difference keeps the order right when the clock wraps: now 10 against a stop time
    // of 0xFFFFFFF0 gives 26, so the stop has passed. At the stop time itself the vector already
    // reads zero.
    const bool moving = ptr->IsMoving() && (i32)(ptr->Now() - ptr->m_timeStopMovement) < 0;
    *x = moving ? ptr->m_moveVector.x : 0.0f;
    *y = moving ? ptr->m_moveVector.y : 0.0f;
}

u32 AgentGetTeamToken(u32 agent) {
    return IAgentGet(agent)->m_teamToken;
}

u32 AgentGetTime() {
    return IAgentGetContext()->world[WORLD_SYNC].timerQueue.GetTime();
}

void AgentMoveToPoint(u32 agent, const AgentPoint &targetPoint, float moveSpeed, u32 facing, u32 movementCookie) {
    CAgent *ptr = IAgentGet(agent);
    if (AgentPositionIsInvalid(targetPoint.position))
        AssertFail("targetPoint.position != AGENT_INVALID_POSITION", __FILE__, __LINE__);
    if (!(moveSpeed >= AGENT_MIN_MOVE_SPEED))
        AssertFail("moveSpeed >= AGENT_MIN_MOVE_SPEED", __FILE__, __LINE__);
    if (!(moveSpeed <= AGENT_MAX_MOVE_SPEED))
        AssertFail("moveSpeed <= AGENT_MAX_MOVE_SPEED", __FILE__, __LINE__);
    CheckInsideWorld(targetPoint.position);
    IAgentTrackSetControlled(agent, 1);
    // Higher bits are dropped here without complaint, whereas AgentSetFacing asserts on them.
    const u32 mode = facing & AGENT_FACING_MASK;
    // Speed and mode must be in place before MoveTo plans the movement; repeating the same values
    // skips the change.
    if (ptr->m_moveSpeed != moveSpeed || ptr->m_facingMode != mode)
        ptr->SetMoveSpeed(moveSpeed, mode);
    ptr->m_movementCookie = movementCookie;
    ptr->MoveTo(targetPoint, 0, -1);
}

void AgentStopMove(u32 agent, u32 movementCookie) {
    CAgent *ptr = IAgentGet(agent);
    // Stored before the stop, because the notification it raises carries this cookie.
    ptr->m_movementCookie = movementCookie;
    ptr->StopMove();
}

void AgentRotateTo(u32 agent, float targetAngle, float rotationRate, u32 rotationCookie) {
    CAgent *ptr = IAgentGet(agent);
    // Either infinity skips the range checks below. A NaN is not infinite and fails them.
    const bool infinity = std::isinf(targetAngle);
    if (!(infinity || (targetAngle >= -AGENT_PI)))
        AssertFail("infinity || (targetAngle >= -PI)", __FILE__, __LINE__);
    if (!(infinity || (targetAngle <= AGENT_PI)))
        AssertFail("infinity || (targetAngle <= PI)", __FILE__, __LINE__);
    if (!(rotationRate > 0))
        AssertFail("rotationRate > 0", __FILE__, __LINE__);
    // A rate of 0.01 is raised to the minimum and one of 100 lowered to the maximum; zero and
    // negative rates have been asserted against above.
    const float rate = rotationRate < MIN_ROTATION_RATE   ? MIN_ROTATION_RATE
                       : rotationRate > MAX_ROTATION_RATE ? MAX_ROTATION_RATE
                                                          : rotationRate;
    ptr->m_rotationCookie = rotationCookie;
    ptr->RotateTo(targetAngle, rate);
}

void AgentStopRotate(u32 agent, u32 rotationCookie) {
    CAgent *ptr = IAgentGet(agent);
    ptr->m_rotationCookie = rotationCookie;
    ptr->StopRotate();
}

void AgentSetFacing(u32 agent, const MathVec2 &direction, u32 facing) {
    CAgent *ptr = IAgentGet(agent);
    if (facing & ~AGENT_FACING_MASK)
        AssertFail("!(facing & ~AGENT_FACING_MASK)", __FILE__, __LINE__);
    IAgentTrackSetControlled(agent, 1);
    ptr->UpdateState();
    ptr->SetFacing(direction, facing);
}

void AgentReleaseControl(u32 agent) {
    IAgentTrackSetControlled(agent, 0);
}

void AgentResyncAll() {
    CallTraceNote("AgentResyncAll");
    IAgentTrackResyncAll();
}

void AgentClearAll(u32 flush) {
    CallTraceNote("AgentClearAll");
    AgentContext *context = IAgentGetContext();
    // A step of zero deals with what is already due without moving the clock. Without flush
    // nothing is dispatched here, so the update queue has to be empty already.
    if (flush)
        AgentAdvanceTime(0);
    else if (!IAgentUpdateQueueIsEmpty())
        AssertFail("context->updateQueue.IsEmpty()", __FILE__, __LINE__);
    // A count rather than a flag, so that nested calls work. It stays raised through the final
    // step, while the removals are being dispatched.
    ++context->apiClearing;
    for (u32 world = 0; world < AGENT_WORLDS; ++world) {
        const CArray<CAgent *> &agents = context->world[world].agentArray;
        for (u32 id = agents.Count(); id-- > 0;) {
            CAgent *ptr = agents[id];
            // Agents already on their way out are passed over, so none is removed twice.
            if (ptr && !(ptr->m_flags & INTERNAL_FLAG_DESTROYING))
                ptr->RemoveFromWorld();
        }
    }
    if (flush)
        AgentAdvanceTime(0);
    // Checked before the decrement, which would take a count of zero below its range.
    if (!context->apiClearing)
        AssertFail("context->apiClearing", __FILE__, __LINE__);
    --context->apiClearing;
}

void AgentAdvanceTime(i32 elapsedMs) {
    // A negative step would turn into a huge one in the cast to u32 below.
    if (!((int)elapsedMs >= 0))
        AssertFail("(int)elapsedMs >= 0", __FILE__, __LINE__);
    const u32 scaled = IAgentTrackClockRate((u32)elapsedMs);
    // The track is updated before the clock moves, so it runs ahead of the timers that this step
    // fires.
    IAgentTrackUpdate();
    IAgentGetContext()->world[WORLD_ASYNC].timerQueue.Advance(scaled);
}

void AgentSetWorldBounds(const MathRect &rect) {
    CallTraceNote("AgentSetWorldBounds");
    AgentContext *context = IAgentGetContext();
    // A map from 0 to 3072 gets bounds of -1024 to 4096; CheckInsideWorld holds positions to
    // these, not to the map's own rectangle.
    context->worldDims = {rect.x0 - 1024.0f, rect.y0 - 1024.0f, rect.x1 + 1024.0f, rect.y1 + 1024.0f};
    const MathRect &dims = context->worldDims;
    // The far sides are one past the cell that holds the edge. CellFloor stops at 32766 so that
    // adding one still fits an i16.
    const CellRect cells = {CellFloor(dims.x0), CellFloor(dims.y0), (i16)(CellFloor(dims.x1) + 1),
                            (i16)(CellFloor(dims.y1) + 1)};
    for (u32 world = 0; world < AGENT_WORLDS; ++world)
        context->world[world].cells.SetDims(cells);
}

void AgentSetPathingLost() {
    IAgentGetContext()->pathingLost = 1;
}
