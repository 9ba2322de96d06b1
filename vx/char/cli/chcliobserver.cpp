// The observer focus and the ranking of the teams around it.
#include "vx/char/cli/chcliobserver.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chclicontext.h"

namespace {

// Agent times of 0 mean none.
u32 NonZeroTime(u32 time) {
    return time ? time : 1;
}

// Highest score first; equal scores keep their order (the team tokens').
void SortByScore(CArray<CharObserverTeam> &teams) {
    for (u32 i = 1; i < teams.Count(); ++i) {
        const CharObserverTeam team = teams[i];
        u32 j = i;
        for (; j > 0 && teams[j - 1].score < team.score; --j)
            teams[j] = teams[j - 1];
        teams[j] = team;
    }
}

void SortByToken(CArray<CharObserverTeam> &teams) {
    for (u32 i = 1; i < teams.Count(); ++i) {
        const CharObserverTeam team = teams[i];
        u32 j = i;
        for (; j > 0 && teams[j - 1].teamToken > team.teamToken; --j)
            teams[j] = teams[j - 1];
        teams[j] = team;
    }
}

} // namespace

CObserver::CObserver() : CAgentTimer(0) {}

CObserver::~CObserver() = default;

void CObserver::Reset() {
    ArrayClear(m_teams);
    m_timerBits = 0;
    m_dueTime = 0;
    m_observedAgent = 0;
    m_observedMarker = 0;
    Unlink();
}

void CObserver::FocusAgent(u32 agent) {
    m_observedAgent = agent;
    m_observedMarker = 0;
    AvFocusAgent(agent);
    RankTeams();
}

void CObserver::FocusMarker(u32 marker) {
    // The server names a marker it never sent, or took back: the focus
    // stays where it was, in the views too.
    CharMapMarkerInfo record;
    if (!CharCliGetMapMarker(marker, &record)) {
        LogMsg(2, "CObserver::FocusMarker (marker %u): No such marker", marker);
        return;
    }
    m_observedAgent = 0;
    m_observedMarker = marker;
    AvFocusMarker(marker);
    RankTeams();
}

void CObserver::RemoveAgent(u32 agent) {
    if (agent && agent == m_observedAgent)
        m_observedAgent = 0;
}

bool CObserver::GetObservedPoint(float *x, float *y) const {
    if (m_observedAgent && AgentIsValid(m_observedAgent)) {
        AgentPoint point;
        AgentGetPosition(&point, m_observedAgent);
        *x = point.position.x;
        *y = point.position.y;
        return true;
    }
    if (!m_observedMarker)
        return false;
    CharMapMarkerInfo marker;
    if (!CharCliGetMapMarker(m_observedMarker, &marker)) {
        LogMsg(2, "CObserver::RankTeams (marker %u): No such marker", m_observedMarker);
        return false;
    }
    *x = marker.position.x;
    *y = marker.position.y;
    return true;
}

void CObserver::RankTeams() {
    CharCliContext *context = CharCliGetContext();
    // The teams in play are those of the players' agents.
    ArrayClear(m_teams);
    for (const CharPlayer &player : context->playerArray) {
        if (!player.agent || !AgentIsValid(player.agent))
            continue;
        const u32 token = AgentGetTeamToken(player.agent);
        u32 position;
        if (token && !SortedPairFind(m_teams, token, &position))
            SortedPairInsert(m_teams, token, position);
    }
    float x, y;
    if (!GetObservedPoint(&x, &y))
        return;
    for (CharObserverTeam &team : m_teams)
        team.score = 0.0f;
    // Players, and the monsters that stand for a team.
    const u32 manualTarget = AvSelectGetManualTarget();
    for (const CCharBase *character = context->charList.Head(); character;
         character = context->charList.Next(character)) {
        const bool counts = (character->m_flags & (CCharBase::FLAG_CLASS_10 | CCharBase::FLAG_CLASS_20 |
                                                   CCharBase::FLAG_DISPLAYED)) ||
                            character->IsPlayer();
        if (!counts || !AgentIsValid(character->m_agent))
            continue;
        u32 position;
        CharObserverTeam *team = SortedPairFind(m_teams, AgentGetTeamToken(character->m_agent), &position);
        if (!team)
            continue;
        if (character->m_agent == m_observedAgent || character->m_agent == manualTarget) {
            team->score += OBSERVER_SCORE_FOCUS;
            continue;
        }
        float ax, ay;
        AgentGetPoint(&ax, &ay, character->m_agent);
        const float d2 = (ax - x) * (ax - x) + (ay - y) * (ay - y);
        if (d2 <= OBSERVER_NEAR_SQUARED)
            team->score += OBSERVER_SCORE_NEAR;
        else if (d2 <= OBSERVER_FAR_SQUARED)
            team->score += OBSERVER_SCORE_FAR;
        else
            team->score += OBSERVER_SCORE_BEYOND;
    }
    SortByScore(m_teams);
    CArray<u32> tokens;
    for (const CharObserverTeam &team : m_teams)
        ArrayAdd(tokens, team.teamToken);
    CharUiObserverTeams payload = {tokens.Count(), tokens.m_data};
    FrameBroadcast(UI_MSG_OBSERVER_TEAMS, &payload, nullptr);
    SortByToken(m_teams);
    m_timerBits |= TIMER_RANK;
    m_dueTime = NonZeroTime(AgentGetTime() + OBSERVER_RANK_PERIOD_MS);
    AgentTimerSetTarget(this, m_dueTime);
}

void CObserver::OnTimer() {
    if (!IsLinked())
        AssertFail("IsLinked()", __FILE__, __LINE__);
    // The ranking is the timer's only task, so a firing while it is pending
    // is the ranking's: a reset of the server's clock moves the target away
    // from the due time, and re-arming for that due time would fall behind
    // the new clock.
    if (m_timerBits & TIMER_RANK) {
        m_timerBits &= ~TIMER_RANK;
        RankTeams();
    }
    if (m_timerBits & TIMER_RANK)
        AgentTimerSetTarget(this, m_dueTime);
    else
        Unlink();
    const u32 now = AgentGetTime();
    if (!(!IsLinked() || ((int)(GetTargetMs() - now) >= 0)))
        AssertFail("!IsLinked() || ((int)(GetTargetMs() - currTime) >= 0)", __FILE__, __LINE__);
}

CObserver *CharCliGetObserver() {
    return &CharCliGetContext()->observer;
}

void CharCliObserverRankTeams() {
    CharCliGetObserver()->RankTeams();
}
