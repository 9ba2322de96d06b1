// The track: joins the two agent worlds. It runs the asynchronous clock a
// little slower or faster than real time so that it stays just behind the
// server's, halts it when the server stops stepping and tells the server
// when the client runs far ahead; it records the sync agents' paths and
// steers every shown agent the player does not drive along them, putting
// it back when it strays more than 25 units; and it checks the client's
// own predictions against the server's moves.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agentlocal.h"
#include "engine/agent/agentmsg.h"
#include "engine/map/map.h"

using namespace IAgent;

namespace {

constexpr u32 RATE_DENOM = 32;
// The lead over the last server time step at which the client reports
// itself ahead, and at which its clock halts.
constexpr u32 LEAD_REPORT_MS = 1250;
constexpr u32 LEAD_HALT_MS = 3250;
constexpr i32 LAG_FAST_MS = 250;
constexpr i32 LAG_SLOW_MS = -50;
constexpr i32 TOLERANCE_TIME = 250;
constexpr float STEER_DISTANCE = 25.0f;
constexpr float PREDICTION_TOLERANCE = 100.0f;
constexpr float REACH_LIMIT = 300.0f;
constexpr u32 REFRESH_MS = 3333;
constexpr u32 REPEAT_MS = 2500;
constexpr u32 BLOCK_KEEP_MS = 5000;

const AgentPoint TRACK_NO_POINT = {AGENT_INVALID_POSITION, 0, 0};

AgentTrack &Track() {
    return IAgentGetContext()->track;
}

TrackState *State(u32 agent) {
    AgentTrack &track = Track();
    return agent < track.states.Count() ? &track.states[agent] : nullptr;
}

bool PointValid(const AgentPoint &p) {
    return !AgentPositionIsInvalid(p.position);
}

bool SamePoint(const AgentPoint &a, const AgentPoint &b) {
    return AgentPositionEquals(a.position, b.position) && a.plane == b.plane;
}

float TrackDistSq(const MathVec2 &a, const MathVec2 &b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

bool VelocityZero(const MathVec2 &v) {
    return v.x == 0 && v.y == 0;
}

// The length of the way between two points: along the path map when a map
// is loaded, straight otherwise; at most limit + 1.
float PathLength(const AgentPoint &a, const AgentPoint &b, float limit) {
    if (MapIsCreated())
        return MapFindPathLength({a.position.x, a.position.y, a.plane, 0}, {b.position.x, b.position.y, b.plane, 0},
                                 limit, 0);
    return std::fmin(std::sqrt(TrackDistSq(a.position, b.position)), limit + 1.0f);
}

void FreeBlocks(AgentTrack &track) {
    for (u32 i = 0; i < track.blocks.Count(); ++i)
        delete track.blocks[i];
    ArrayTruncate(track.blocks, 0);
}

// The entry's point carried along its velocity to `time`; `next` at its own
// time.
AgentPoint Carry(const TrackHistory &entry, const AgentPoint &next, u32 nextTime, u32 time) {
    if (!((int)(time - entry.time) >= 0))
        AssertFail("(int)(time - history.time) >= 0", __FILE__, __LINE__);
    if (!(!nextTime || ((int)(nextTime - time) >= 0)))
        AssertFail("!nextTime || ((int)(nextTime - time) >= 0)", __FILE__, __LINE__);
    if (nextTime == time && PointValid(next))
        return next;
    const float dt = 0.001f * (float)(i32)(time - entry.time);
    return {{entry.point.position.x + entry.velocity.x * dt, entry.point.position.y + entry.velocity.y * dt},
            entry.point.plane,
            0};
}

// A new history entry of time `now`, recycling the oldest block when its
// entries are old enough.
TrackHistory *AllocEntry(u32 now) {
    AgentTrack &track = Track();
    TrackBlock *block = track.blocks.Count() ? track.blocks[track.blocks.Count() - 1] : nullptr;
    if (!block || block->alloc >= TRACK_BLOCK_ENTRIES) {
        TrackBlock *oldest = track.blocks.Count() ? track.blocks[0] : nullptr;
        const bool oldestFresh =
            oldest && oldest->alloc && (i32)(now - oldest->history[oldest->alloc - 1].time) <= (i32)BLOCK_KEEP_MS;
        if (!oldest || oldestFresh) {
            block = new TrackBlock;
            block->alloc = 0;
            ArrayAdd(track.blocks, block);
        } else {
            // Nothing may point into the recycled block.
            const TrackHistory *begin = oldest->history, *end = oldest->history + TRACK_BLOCK_ENTRIES;
            auto inside = [&](const TrackHistory *p) { return p >= begin && p < end; };
            for (u32 b = 0; b < track.blocks.Count(); ++b) {
                TrackBlock *other = track.blocks[b];
                for (u32 i = 0; i < other->alloc; ++i) {
                    if (inside(other->history[i].next))
                        other->history[i].next = nullptr;
                }
            }
            for (u32 s = 0; s < track.states.Count(); ++s) {
                if (inside(track.states[s].history))
                    track.states[s].history = nullptr;
            }
            ArrayRemoveOrdered(track.blocks, 0);
            ArrayAdd(track.blocks, oldest);
            oldest->alloc = 0;
            block = oldest;
        }
    }
    TrackHistory *entry = &block->history[block->alloc++];
    *entry = {};
    entry->time = now;
    return entry;
}

// Records the agent's movement as the state's newest entry, unless it only
// repeats the newest one.
void Record(TrackState *state, const CAgent *agent) {
    if (!PointValid(agent->m_point))
        return;
    const u32 now = agent->Now();
    const bool moving = agent->IsMoving();
    const AgentPoint endPoint = moving ? agent->m_segmentPoint : agent->m_point;
    const u32 endTime = moving ? agent->m_timeStopMovement : now;
    const TrackHistory *newest = state->history;
    if (newest && (i32)(now - newest->time) <= (i32)REPEAT_MS && SamePoint(state->endPoint, endPoint) &&
        newest->velocity.x == agent->m_moveVector.x && newest->velocity.y == agent->m_moveVector.y &&
        newest->baseSpeed == agent->m_baseSpeed && newest->moveSpeed == agent->m_moveSpeed &&
        newest->facingMode == agent->m_facingMode) {
        if (!moving && VelocityZero(newest->velocity)) {
            state->endPoint = endPoint;
            state->endTime = endTime;
        }
        return;
    }
    state->endPoint = endPoint;
    state->endTime = endTime;
    TrackHistory *entry = AllocEntry(now);
    entry->next = state->history;
    // The point at the entry's time: a moving agent's stored point is that
    // of its last state change.
    entry->point = moving ? agent->PositionAt(now) : agent->m_point;
    entry->velocity = agent->m_moveVector;
    entry->baseSpeed = agent->m_baseSpeed;
    entry->moveSpeed = agent->m_moveSpeed;
    entry->facingMode = agent->m_facingMode;
    state->history = entry;
}

struct Lookup {
    AgentPoint point;  // where the server's path has the agent now
    AgentPoint target; // where it heads from there, or invalid
    TrackHistory *entry;
};

// Where the recorded path has the agent at `now`, nearest to the shown
// position P when the path offers more than one place; drops the entries
// older than the one used.
Lookup HistoryLookup(TrackState *state, u32 now, const MathVec2 &P, const MathVec2 &V) {
    if (!state->history)
        AssertFail("historyState->history", __FILE__, __LINE__);
    AgentPoint next = state->endPoint;
    u32 nextTime = state->endTime;
    if ((i32)(now - nextTime) > TOLERANCE_TIME)
        return {PointValid(next) ? next : state->history->point, TRACK_NO_POINT, nullptr};
    TrackHistory *r = state->history;
    while ((i32)(r->time - now) > TOLERANCE_TIME) {
        if (!r->next)
            return {r->point, TRACK_NO_POINT, r};
        next = r->point;
        nextTime = r->time;
        r = r->next;
    }
    float best = STEER_DISTANCE * STEER_DISTANCE;
    Lookup found = {TRACK_NO_POINT, TRACK_NO_POINT, nullptr};
    bool nearest = false;
    for (;;) {
        const bool moving = !VelocityZero(r->velocity) && PointValid(next);
        const u32 compareTime = (i32)(r->time - now) > 0                  ? r->time
                                : nextTime && (i32)(now - nextTime) > 0 ? nextTime
                                                                          : now;
        if (best == STEER_DISTANCE * STEER_DISTANCE && (!found.entry || (i32)(compareTime - now) >= 0)) {
            found.entry = r;
            found.point = PointValid(next) ? Carry(*r, next, nextTime, compareTime) : r->point;
            found.target = moving ? next : TRACK_NO_POINT;
        }
        if (moving) {
            const MathVec2 a = r->point.position, b = next.position;
            const MathVec2 ab = {b.x - a.x, b.y - a.y};
            const float length2 = ab.x * ab.x + ab.y * ab.y;
            float s = 0;
            if (length2 >= 1.0f) {
                s = ((P.x - a.x) * ab.x + (P.y - a.y) * ab.y) / length2;
                s = s < 0 ? 0 : s > 1 ? 1 : s;
            }
            u32 at = r->time + (u32)(i32)std::lround((double)s * (double)(i32)(nextTime - r->time));
            if ((i32)(at - now) < -TOLERANCE_TIME)
                at = now - TOLERANCE_TIME;
            if ((i32)(at - now) > TOLERANCE_TIME)
                at = now + TOLERANCE_TIME;
            if ((i32)(at - r->time) >= 0 && (i32)(nextTime - at) >= 0) {
                const AgentPoint q = Carry(*r, next, nextTime, at);
                const float d2 = TrackDistSq(P, q.position);
                if (d2 <= best) {
                    found = {q, next, r};
                    best = d2;
                    nearest = true;
                }
            }
        } else if (VelocityZero(r->velocity)) {
            const float d2 = TrackDistSq(P, r->point.position);
            if (d2 <= best) {
                found = {r->point, TRACK_NO_POINT, r};
                best = d2;
                nearest = true;
            }
        }
        if ((VelocityZero(V) && nearest) || (i32)(now - r->time) > TOLERANCE_TIME || !r->next)
            break;
        next = r->point;
        nextTime = r->time;
        r = r->next;
    }
    if (!found.entry)
        AssertFail("returnedSegment", __FILE__, __LINE__);
    found.entry->next = nullptr;
    return found;
}

// Cuts the history where the clocks have gone so far past an entry (server
// steps of days between two frames) that comparing times wraps round: an
// entry more than a quarter of the clock's range old, or one that seems to
// lie further ahead than the shown clock ever trails the server's. False
// when nothing is left.
bool TrimAged(TrackState *state, u32 now) {
    constexpr i32 AGE_LIMIT = 0x40000000;
    constexpr i32 AHEAD_LIMIT = 0x10000;
    auto aged = [now](u32 time) {
        const i32 age = (i32)(now - time);
        return age > AGE_LIMIT || age < -AHEAD_LIMIT;
    };
    if (aged(state->history->time) || (state->endTime && (i32)(now - state->endTime) > AGE_LIMIT)) {
        state->history = nullptr;
        return false;
    }
    for (TrackHistory *r = state->history; r->next; r = r->next) {
        if (aged(r->next->time)) {
            r->next = nullptr;
            break;
        }
    }
    return true;
}

// Whether point P lies within the prediction tolerance of the segment from
// E to N, straight and along the path.
bool NearSegment(const AgentPoint &P, const AgentPoint &E, const AgentPoint &N) {
    constexpr float TOL2 = PREDICTION_TOLERANCE * PREDICTION_TOLERANCE;
    if (AgentPositionEquals(E.position, N.position))
        return TrackDistSq(P.position, E.position) < TOL2;
    const MathVec2 en = {N.position.x - E.position.x, N.position.y - E.position.y};
    float s = ((P.position.x - E.position.x) * en.x + (P.position.y - E.position.y) * en.y) / (en.x * en.x + en.y * en.y);
    s = s < 0 ? 0 : s > 1 ? 1 : s;
    AgentPoint nearest = {{E.position.x + en.x * s, E.position.y + en.y * s}, E.plane, 0};
    if (s >= 0.99f)
        nearest = N;
    if (!(TrackDistSq(P.position, nearest.position) < TOL2))
        return false;
    return PathLength(P, nearest, PREDICTION_TOLERANCE) <= PREDICTION_TOLERANCE;
}

// Whether the server's move of a controlled agent keeps the client's
// prediction.
bool PredictionCheck(TrackState *state, CAgent *sync) {
    if (!state->clientControlled)
        AssertFail("state->clientControlled", __FILE__, __LINE__);
    if (sync->m_world != WORLD_SYNC)
        AssertFail("source.GetWorld() == WORLD_SYNC", __FILE__, __LINE__);
    if ((sync->IsMoving() && sync->m_facingMode == 9) || !PointValid(sync->m_point))
        return true;
    AgentPoint prev = state->endPoint;
    TrackHistory *passed = nullptr;
    for (TrackHistory *r = state->history; r; r = r->next) {
        if (PointValid(prev) && NearSegment(sync->m_point, r->point, prev))
            passed = r;
        prev = r->point;
    }
    if (passed) {
        passed->next = nullptr;
        return true;
    }
    CAgent *async = IAgentFind(WORLD_ASYNC, sync->Id());
    if (!async)
        AssertFail("asyncPtr", __FILE__, __LINE__);
    const AgentPoint g = sync->PositionAt(sync->Now());
    const AgentPoint q = async->PositionAt(async->Now());
    if (!(PathLength(g, q, REACH_LIMIT) <= REACH_LIMIT))
        return false;
    AgentPoint first = q;
    if (MapIsCreated()) {
        MapPoint points[4];
        u32 count = 0;
        MapFindPathEx({g.position.x, g.position.y, g.plane, 0}, {q.position.x, q.position.y, q.plane, 0}, REACH_LIMIT,
                      4, &count, points);
        if (!count)
            return false;
        first = {{points[0].x, points[0].y}, points[0].plane, 0};
    }
    return sync->PathClearance(g, first) != 0;
}

// Puts the shown agent where its sync agent is at the shown clock, on the
// same movement and, with facing, the same turn.
void Resync(CAgent *async, CAgent *sync, bool withFacing) {
    AgentContext *context = IAgentGetContext();
    const u32 now = context->world[WORLD_ASYNC].timerQueue.GetTime();
    const u32 syncNow = context->world[WORLD_SYNC].timerQueue.GetTime();
    if (async->IsMoving())
        async->StopMove();
    const AgentPoint p = sync->PositionAt(now);
    if (!PointValid(p))
        AssertFail("syncPoint.position != AGENT_INVALID_POSITION", __FILE__, __LINE__);
    async->Teleport(p);
    const bool caughtUp = (i32)(now - syncNow) >= 0;
    if (sync->IsMoving() && caughtUp && (i32)(sync->m_timeStopMovement - now) >= 0 && async->IsInWorld()) {
        async->SetMoveSpeed(sync->m_moveSpeed, sync->m_facingMode);
        async->MoveTo(sync->m_targetPoint, sync->m_targetAgent, -1);
    }
    if (!withFacing)
        return;
    if (async->IsMoving() && async->IsInWorld())
        async->StopRotate();
    const u32 at = sync->IsRotating() && (i32)(now - sync->m_timeRotationEnd) > 0 ? sync->m_timeRotationEnd : now;
    const float angle = sync->AngleAt(at);
    async->UpdateState();
    async->m_facingAngle = angle;
    async->m_facingVector = {std::cos(angle), std::sin(angle)};
    if (sync->IsRotating() && caughtUp && (i32)(sync->m_timeRotationEnd - now) >= 0 && async->IsInWorld())
        async->RotateTo(sync->m_targetAngle, sync->m_rotationRate);
}

void Release(TrackState *state) {
    if (state->clientControlled) {
        state->clientControlled = 0;
        state->history = nullptr;
    }
}

// Every shown agent leaves the client's control and goes where its sync
// agent is, on the same movement; the one the player drove last keeps its
// own facing.
void ResyncEvery() {
    AgentTrack &track = Track();
    const CArray<CAgent *> &asyncAgents = IAgentGetContext()->world[WORLD_ASYNC].agentArray;
    for (u32 id = 0; id < asyncAgents.Count(); ++id) {
        CAgent *async = asyncAgents[id];
        if (!async || (async->m_flags & INTERNAL_FLAG_DESTROYING))
            continue;
        if (TrackState *state = State(id))
            Release(state);
        if (CAgent *sync = IAgentFind(WORLD_SYNC, id))
            Resync(async, sync, id != track.lastControlled);
    }
}

// A segment start, placement or teleport of either copy of an agent.
void OnMoved(CAgent *agent) {
    TrackState *state = State(agent->Id());
    if (!state)
        return;
    const bool sync = agent->m_world == WORLD_SYNC;
    if (!state->clientControlled) {
        if (sync)
            Record(state, agent);
        return;
    }
    if (!sync) {
        Record(state, agent);
        return;
    }
    if (PredictionCheck(state, agent))
        return;
    // The server went elsewhere: every shown agent is put back on the
    // server's paths.
    Release(state);
    Record(state, agent);
    ResyncEvery();
}

} // namespace

AgentTrack::~AgentTrack() {
    FreeBlocks(*this);
}

void IAgent::IAgentTrackOnCreate(CAgent *agent) {
    AgentTrack &track = Track();
    const u32 id = agent->Id();
    if (id >= track.states.Count()) {
        const u32 old = track.states.Count();
        ArraySetCount(track.states, id + 1);
        for (u32 i = old; i <= id; ++i)
            track.states[i] = {0, nullptr, TRACK_NO_POINT, 0};
    }
    ++track.agentCount;
    if (id == track.lastControlled)
        track.lastControlled = 0;
}

void IAgent::IAgentTrackOnSegment(CAgent *agent) {
    OnMoved(agent);
}

void IAgent::IAgentTrackOnPlace(CAgent *agent) {
    OnMoved(agent);
}

void IAgent::IAgentTrackOnRemove(CAgent *agent) {
    AgentTrack &track = Track();
    if (TrackState *state = State(agent->Id()))
        *state = {0, nullptr, TRACK_NO_POINT, 0};
    if (!track.agentCount)
        AssertFail("m_agentCount", __FILE__, __LINE__);
    if (--track.agentCount)
        return;
    track.rateRemainder = 0;
    track.lastControlled = 0;
    track.previousLead = 0;
    FreeBlocks(track);
    ArrayClear(track.states);
}

u32 IAgent::IAgentTrackClockRate(u32 elapsedMs) {
    AgentContext *context = IAgentGetContext();
    AgentTrack &track = context->track;
    context->lead += elapsedMs;
    const u32 lead = context->lead;
    u32 rate;
    if (lead >= LEAD_HALT_MS)
        rate = 0;
    else if (lead >= LEAD_REPORT_MS)
        rate = RATE_DENOM - (lead * RATE_DENOM - 40000) / 2000;
    else if (context->lag > LAG_FAST_MS)
        rate = RATE_DENOM + 1;
    else if (context->lag < LAG_SLOW_MS)
        rate = RATE_DENOM - 1;
    else
        rate = RATE_DENOM;
    if (!(rate <= RATE_DENOM + 1))
        AssertFail("rate <= RATE_DENOM + 1", __FILE__, __LINE__);
    const u64 x = (u64)elapsedMs * rate + track.rateRemainder;
    track.rateRemainder = (u32)(x % RATE_DENOM);
    if (lead >= LEAD_REPORT_MS && track.previousLead < LEAD_REPORT_MS)
        IAgentSendLeadReport(AGENT_MSG_CLI_LEAD_HIGH);
    else if (lead < LEAD_REPORT_MS && track.previousLead >= LEAD_REPORT_MS)
        IAgentSendLeadReport(AGENT_MSG_CLI_LEAD_LOW);
    track.previousLead = lead;
    return (u32)(x / RATE_DENOM);
}

void IAgent::IAgentTrackUpdate() {
    AgentContext *context = IAgentGetContext();
    AgentTrack &track = context->track;
    const u32 now = context->world[WORLD_ASYNC].timerQueue.GetTime();
    for (u32 id = 0; id < track.states.Count(); ++id) {
        TrackState *state = &track.states[id];
        if (!state->history)
            continue;
        if (!state->clientControlled) {
            CAgent *async = IAgentFind(WORLD_ASYNC, id);
            if (!async || (async->m_flags & INTERNAL_FLAG_DESTROYING) || !async->IsInWorld())
                continue;
            if (!TrimAged(state, now)) {
                // The path starts again from where the server has the agent.
                if (CAgent *sync = IAgentFind(WORLD_SYNC, id))
                    Record(state, sync);
                if (!state->history)
                    continue;
            }
            const AgentPoint p = async->PositionAt(now);
            const bool moving = async->IsMoving() && (i32)(now - async->m_timeStopMovement) < 0;
            const MathVec2 v = moving ? async->m_moveVector : MathVec2{0, 0};
            const Lookup h = HistoryLookup(state, now, p.position, v);
            if (!PointValid(h.point))
                AssertFail("historyPoint.position != AGENT_INVALID_POSITION", __FILE__, __LINE__);
            const bool targetValid = PointValid(h.target);
            if (PathLength(h.point, p, STEER_DISTANCE) <= STEER_DISTANCE) {
                if (targetValid && !AgentPositionEquals(h.target.position, p.position) &&
                    !SamePoint(h.target, async->m_targetPoint)) {
                    async->SetMoveSpeed(h.entry->moveSpeed, h.entry->facingMode);
                    async->MoveTo(h.target, 0, -1);
                }
            } else {
                async->Teleport(h.point);
                if (targetValid && !AgentPositionEquals(h.target.position, h.point.position)) {
                    async->SetMoveSpeed(h.entry->moveSpeed, h.entry->facingMode);
                    async->MoveTo(h.target, 0, -1);
                }
            }
        }
        // A path that stays the same for long is recorded again, so that
        // its blocks may be recycled.
        state = &track.states[id];
        if (state->history && (i32)(now - state->history->time) > (i32)REFRESH_MS) {
            CAgent *agent = IAgentFind(state->clientControlled ? WORLD_ASYNC : WORLD_SYNC, id);
            if (agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING))
                Record(state, agent);
        }
    }
}

void IAgent::IAgentTrackSetControlled(u32 agent, u32 controlled) {
    AgentTrack &track = Track();
    TrackState *state = State(agent);
    if (!state)
        return;
    if (!controlled) {
        Release(state);
        return;
    }
    if (state->clientControlled)
        return;
    track.lastControlled = agent;
    state->clientControlled = 1;
    state->history = nullptr;
}

void IAgent::IAgentTrackResyncAll() {
    ResyncEvery();
}

u32 IAgent::IAgentTrackIsControlled(u32 agent) {
    const TrackState *state = State(agent);
    return (state && state->clientControlled) || (agent && agent == Track().lastControlled) ? 1 : 0;
}

bool IAgent::IAgentUpdateQueueIsEmpty() {
    return true;
}

u32 IAgent::IAgentUpdateQueueDispatchOne() {
    return 0;
}
