// The observer focus: what the observing player looks at (an agent or a map
// marker), and a ranking of the teams in play by how close their characters
// are to that point, which the observer windows use to order the teams. The
// ranking is refreshed every OBSERVER_RANK_PERIOD_MS of agent time on the
// observer's agent timer while something is observed, and stops once
// nothing is.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/agent/agent.h"

// UI message: the teams in play, most interesting first
// (CharUiObserverTeams).
constexpr u32 UI_MSG_OBSERVER_TEAMS = 0x1000010c;
// How often the ranking is refreshed, ms of agent time.
constexpr u32 OBSERVER_RANK_PERIOD_MS = 5000;
// What a character adds to its team's score: the observed agent or the
// manual target; within the near and the far radius (squared, world units);
// beyond.
constexpr float OBSERVER_SCORE_FOCUS = 100.0f;
constexpr float OBSERVER_NEAR_SQUARED = 1562500.0f; // 1250 units
constexpr float OBSERVER_FAR_SQUARED = 4000000.0f;  // 2000 units
constexpr float OBSERVER_SCORE_NEAR = 1.0f;
constexpr float OBSERVER_SCORE_FAR = 0.5f;
constexpr float OBSERVER_SCORE_BEYOND = 0.25f;

struct CharUiObserverTeams {
    u32 count;
    const u32 *teamTokens;
};

// One team of the ranking: its score and its team token.
struct CharObserverTeam {
    float score;
    u32 teamToken;
};

class CObserver : public CAgentTimer {
public:
    // Timer bits.
    enum : u32 {
        TIMER_RANK = 0x1,
    };

    CObserver();
    ~CObserver() override;
    void OnTimer() override;

    // Observes an agent (0: nothing) and makes it the views' focus.
    void FocusAgent(u32 agent);
    // Observes a map marker and makes it the views' focus; a marker the
    // character client does not hold is logged and changes nothing.
    void FocusMarker(u32 marker);
    // Ranks the teams around the observed point, tells the interface and
    // arms the next ranking; with nothing observed (or an observed marker
    // that has gone, which is logged), nothing happens after the list of
    // teams is rebuilt.
    void RankTeams();
    // Empties the teams and forgets the focus and the pending ranking.
    void Reset();
    // The agent is gone: an observer that watched it observes nothing.
    void RemoveAgent(u32 agent);

    // Sorted by team token between rankings.
    CArray<CharObserverTeam> m_teams{32};
    u32 m_timerBits = 0;
    u32 m_dueTime = 0;
    u32 m_observedAgent = 0;
    u32 m_observedMarker = 0;

private:
    bool GetObservedPoint(float *x, float *y) const;
};

// The character client's observer focus.
CObserver *CharCliGetObserver();
// The character client's accessor for the observer windows: ranks at once.
void CharCliObserverRankTeams();
