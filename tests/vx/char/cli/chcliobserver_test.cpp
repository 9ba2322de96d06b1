// The observer's ranking of the teams: scores by how close each team's
// characters stand to the observed agent or marker, who counts for a team,
// the refresh every five seconds of agent time and its end when nothing is
// observed.
#include <gtest/gtest.h>

#include "tests/vx/char/cli/observer_fixture.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chcliupdate.h"
#include "tests/support/mission_state.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "tests/support/mission_state.h"

namespace observer_test {

// The numeric order matters: the observer keeps its teams by token, so expected scores are listed
// as GOLD 3, GREEN 5, RED 7, BLUE 9, whatever order the teams' characters appeared in.
constexpr u32 RED = 7, BLUE = 9, GREEN = 5, GOLD = 3, WILD = 4;

class CharObserver : public ObserverFixture {
protected:
    static CObserver *Observer() { return CharCliGetObserver(); }
    // The teams as the observer keeps them: {token, score} by token.
    static std::vector<std::pair<u32, float>> Scores() {
        // Copies the teams in the order they are stored, so a comparison checks the sorting by
        // token as well as the scores.
        std::vector<std::pair<u32, float>> scores;
        for (const CharObserverTeam &team : Observer()->m_teams)
            scores.push_back({team.teamToken, team.score});
        return scores;
    }
    // A marker of message 141 at (x, y).
    static void Marker(u32 id, float x, float y) {
        const CharMapPosition point = {x, y, 0, 0};
        CharCliOnMapMarker(id, &point, 0, 0, 0, u"");
    }
};

// One character of a scene.
struct Who {
    enum Kind { PLAYER, MONSTER, DISPLAY } kind;
    u32 agent;
    u32 team;
    float x, y;
    u32 classFlags; // monsters
};

TEST_F(CharObserver, TeamsScoreByHowCloseTheirCharactersStandToTheObservedAgent) {
    // The observed agent is always agent 11 of the red team at (0, 0).
    struct Row {
        const char *name;
        std::vector<Who> others;
        std::vector<u32> ranking;
        std::vector<std::pair<u32, float>> scores;
    };
    // Scores are sums over a team's characters. In the second row BLUE stands at 2001, 3000 and
    // about 7071 units, so 3 x 0.25 = 0.75. In the monster row its player gives 0.25 and agents
    // 21, 22 and 25 give 1 each, 3.25 in all, while 23 and 24 add nothing. WILD has only a
    // monster, and a monster does not put its team on the list.
    const std::vector<Row> rows = {
        {"the observed agent alone gives its team 100",
         {{Who::PLAYER, 12, BLUE, 10, 0, 0}, {Who::PLAYER, 13, BLUE, 20, 0, 0}},
         {RED, BLUE},
         {{RED, 100.0f}, {BLUE, 2.0f}}},
        {"within 1250 units 1, within 2000 a half, beyond a quarter (bounds included)",
         {{Who::PLAYER, 12, GREEN, 1250, 0, 0},
          {Who::PLAYER, 13, GOLD, 0, 2000, 0},
          {Who::PLAYER, 14, BLUE, 2001, 0, 0},
          {Who::PLAYER, 15, BLUE, 0, -3000, 0},
          {Who::PLAYER, 16, BLUE, -5000, 5000, 0}},
         {RED, GREEN, BLUE, GOLD},
         {{GOLD, 0.5f}, {GREEN, 1.0f}, {RED, 100.0f}, {BLUE, 0.75f}}},
        {"a team all beyond 2000 units outranks a nearer team of fewer characters",
         {{Who::PLAYER, 12, BLUE, 3000, 0, 0},
          {Who::PLAYER, 13, BLUE, 3000, 10, 0},
          {Who::PLAYER, 14, BLUE, 3000, 20, 0},
          {Who::PLAYER, 15, GREEN, 1500, 0, 0}},
         {RED, BLUE, GREEN},
         {{GREEN, 0.5f}, {RED, 100.0f}, {BLUE, 0.75f}}},
        {"monsters count for a listed team with class flag 0x10 or 0x20 or as a display",
         {{Who::PLAYER, 12, BLUE, 5000, 0, 0},
          {Who::MONSTER, 21, BLUE, 10, 0, 0x10},
          {Who::MONSTER, 22, BLUE, 20, 0, 0x20},
          {Who::MONSTER, 23, BLUE, 30, 0, 0},
          {Who::MONSTER, 24, BLUE, 40, 0, 0x1000},
          {Who::DISPLAY, 25, BLUE, 50, 0, 0},
          {Who::MONSTER, 26, WILD, 0, 10, 0x10}},
         {RED, BLUE},
         {{RED, 100.0f}, {BLUE, 3.25f}}},
        {"a player on no team lists no team",
         {{Who::PLAYER, 12, 0, 10, 0, 0}, {Who::PLAYER, 13, GREEN, 0, 10, 0}},
         {RED, GREEN},
         {{GREEN, 1.0f}, {RED, 100.0f}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MissionStateSetMap(1, MISSION_MAP_GAME);
        // The observed agent takes player id 1, the others count on from 2, and each monster gets
        // a class index of its own, so no character of a scene replaces another's record or class
        // flags.
        u32 playerId = 1, classIndex = 1;
        Player(playerId++, 11, RED, 0, 0);
        for (const Who &who : row.others) {
            switch (who.kind) {
            case Who::PLAYER:
                Player(playerId++, who.agent, who.team, who.x, who.y);
                break;
            case Who::MONSTER:
                Monster(who.agent, classIndex++, who.classFlags, who.team, who.x, who.y);
                break;
            case Who::DISPLAY:
                // The display is announced with its team and the monster gets class flags 0, so it
                // can count only for being a display, not through 0x10 or 0x20.
                CharCliOnDisplay(who.agent, who.team, 0);
                Monster(who.agent, classIndex++, 0, who.team, who.x, who.y);
                break;
            }
        }
        // Messages from building the scene are dropped here; the one left afterwards comes from
        // FocusAgent, which ranks at once instead of waiting for the timer.
        s_msgs.clear();
        Observer()->FocusAgent(11);
        // The message starts with the number of teams, followed by their tokens from the highest
        // score down, for example {2, RED, BLUE}.
        std::vector<u32> words = {(u32)row.ranking.size()};
        words.insert(words.end(), row.ranking.begin(), row.ranking.end());
        EXPECT_EQ(s_msgs, (std::vector<Msg>{{UI_MSG_OBSERVER_TEAMS, words}}));
        // Exact float comparison works because 0.25, 0.5, 1 and 100 and their sums here have exact
        // binary forms.
        EXPECT_EQ(Scores(), row.scores) << "kept by team token";
        EXPECT_TRUE(Logged().empty());

        // Each row needs an empty world, since characters left from the row before would add to
        // its scores.
        AgentClearAll(1);
        CharCliLeaveGame();
        EXPECT_TRUE(Observer()->m_teams.Count() == 0 && !Observer()->IsLinked()) << "leaving the game resets";
    }
}

TEST_F(CharObserver, AFocusOnAMarkerRanksAroundTheMarkersPoint) {
    Player(1, 11, RED, 0, 0);
    Player(2, 12, BLUE, 3000, 100);
    Player(3, 13, BLUE, 4700, 0);
    Marker(5, 3000, 0);
    Observer()->FocusMarker(5);
    EXPECT_EQ(s_msgs, (std::vector<Msg>{{UI_MSG_OBSERVER_TEAMS, {2, BLUE, RED}}}));
    // With a marker in focus no agent earns the 100. RED stands 3000 from the point and gets 0.25;
    // BLUE's characters stand 100 and 1700 away and get 1 + 0.5.
    EXPECT_EQ(Scores(), (std::vector<std::pair<u32, float>>{{RED, 0.25f}, {BLUE, 1.5f}}));
    EXPECT_EQ(Observer()->m_observedAgent, 0u);
    EXPECT_EQ(Observer()->m_observedMarker, 5u);

    // Observing an agent again forgets the marker.
    s_msgs.clear();
    Observer()->FocusAgent(11);
    EXPECT_EQ(s_msgs, (std::vector<Msg>{{UI_MSG_OBSERVER_TEAMS, {2, RED, BLUE}}}));
    EXPECT_EQ(Observer()->m_observedMarker, 0u);
}

TEST_F(CharObserver, AMarkerTheClientDoesNotHoldIsLoggedAndChangesNothing) {
    Player(1, 11, RED, 0, 0);
    Marker(5, 3000, 0);
    CharCliOnMapMarkerRemoved(5);
    // An agent is observed first so that there is a focus and a running timer which a refused
    // marker could disturb.
    Observer()->FocusAgent(11);
    // The cases are id 0, a marker that was removed, one that was never added, and an id above the
    // limit.
    const u32 missing[] = {0, 5, 6, CHAR_MARKER_LIMIT + 1};
    for (u32 marker : missing) {
        SCOPED_TRACE(marker);
        s_msgs.clear();
        Logged().clear();
        Observer()->FocusMarker(marker);
        EXPECT_TRUE(s_msgs.empty());
        EXPECT_EQ(Observer()->m_observedAgent, 11u) << "the focus stays";
        EXPECT_EQ(Observer()->m_observedMarker, 0u);
        EXPECT_EQ(Logged(), std::vector<std::string>{"CObserver::FocusMarker (marker " + std::to_string(marker) +
                                                     "): No such marker"});
    }
    // The messages were cleared before the last refused call, so the single ranking comes from the
    // timer that FocusAgent started.
    Step(OBSERVER_RANK_PERIOD_MS);
    EXPECT_EQ(Rankings(), (std::vector<std::vector<u32>>{{RED}})) << "the ranking goes on";
}

TEST_F(CharObserver, AnObservedMarkerThatGoesEndsTheRanking) {
    Player(1, 11, RED, 0, 0);
    Marker(5, 3000, 0);
    Observer()->FocusMarker(5);
    CharCliOnMapMarkerRemoved(5);
    s_msgs.clear();
    Step(3 * OBSERVER_RANK_PERIOD_MS);
    EXPECT_TRUE(s_msgs.empty()) << "no ranking around the emptied slot";
    EXPECT_FALSE(Observer()->IsLinked());
    // Three periods pass but only one line is logged: the ranking that finds the marker gone does
    // not queue another.
    EXPECT_EQ(Logged(), std::vector<std::string>{"CObserver::RankTeams (marker 5): No such marker"});
}

TEST_F(CharObserver, TheRankingRunsEveryFiveSecondsAndStopsWhenNothingIsObserved) {
    Player(1, 11, RED, 0, 0);
    Player(2, 12, BLUE, 100, 0);
    const std::vector<u32> once = {RED, BLUE};
    Observer()->FocusAgent(11);
    EXPECT_EQ(Rankings().size(), 1u);
    EXPECT_EQ(Observer()->GetTargetMs(), AgentGetTime() + OBSERVER_RANK_PERIOD_MS);
    Step(OBSERVER_RANK_PERIOD_MS - 1);
    EXPECT_EQ(Rankings().size(), 1u) << "not yet due";
    Step(1);
    EXPECT_EQ(Rankings().size(), 2u);
    // One step across two periods yields two rankings, so each due time is served even when the
    // clock moves in a large step.
    Step(2 * OBSERVER_RANK_PERIOD_MS);
    EXPECT_EQ(Rankings(), std::vector<std::vector<u32>>(4, once));

    // The observer window asks at once: the next ranking is five seconds
    // from then.
    Step(1000);
    // The request replaces the pending due time. Had the old one stayed, it would have fired 4000
    // ms later, within the next step, and the count would be 6 too early.
    CharCliObserverRankTeams();
    EXPECT_EQ(Rankings().size(), 5u);
    Step(OBSERVER_RANK_PERIOD_MS - 1);
    EXPECT_EQ(Rankings().size(), 5u);
    Step(1);
    EXPECT_EQ(Rankings().size(), 6u);

    // A focus on agent 0 with no marker ends the periodic ranking.
    s_msgs.clear();
    Observer()->FocusAgent(0);
    Step(4 * OBSERVER_RANK_PERIOD_MS);
    EXPECT_TRUE(s_msgs.empty());
    EXPECT_FALSE(Observer()->IsLinked()) << "the timer stays idle";
    EXPECT_TRUE(Logged().empty());

    // Until the next focus.
    Observer()->FocusAgent(12);
    Step(OBSERVER_RANK_PERIOD_MS);
    // The messages were cleared before the focus was dropped, so these two are the immediate
    // ranking and the first periodic one.
    EXPECT_EQ(Rankings(), std::vector<std::vector<u32>>(2, std::vector<u32>{BLUE, RED}));
}

TEST_F(CharObserver, TheRankingStopsWhenTheObservedAgentGoes) {
    Player(1, 11, RED, 0, 0);
    Player(2, 12, BLUE, 100, 0);
    struct Row {
        const char *name;
        bool serverForgets; // message 249 before the agent goes
    };
    for (const Row &row : {Row{"the agent removed", false}, Row{"message 249 first", true}}) {
        SCOPED_TRACE(row.name);
        // The first pass removes agent 13 from the world, so the second has to add it again before
        // focusing on it.
        Player(3, 13, BLUE, 200, 0);
        Observer()->FocusAgent(13);
        s_msgs.clear();
        if (row.serverForgets) {
            // Message 249 clears the observed agent at once, before the agent leaves the world;
            // the timer must then find nothing to rank.
            CharCliOnCharacterGone(13);
            EXPECT_EQ(Observer()->m_observedAgent, 0u);
        }
        IAgent::IAgentRemoveFromWorlds(13);
        Dispatch();
        Step(2 * OBSERVER_RANK_PERIOD_MS);
        EXPECT_TRUE(s_msgs.empty());
        EXPECT_FALSE(Observer()->IsLinked());
    }
    // Message 249 of another agent leaves the focus alone.
    Observer()->FocusAgent(11);
    CharCliOnCharacterGone(12);
    EXPECT_EQ(Observer()->m_observedAgent, 11u);
}

TEST_F(CharObserver, TheRankingKeepsItsPeriodAcrossAResetOfTheServersClock) {
    Player(1, 11, RED, 0, 0);
    for (const i32 jump : {60000, -60000}) {
        SCOPED_TRACE(jump);
        s_msgs.clear();
        Observer()->FocusAgent(11);
        // One second of the period is used up before the clock jumps, leaving 4000 ms. The steps
        // of 3999 and 1 below show that the remainder survives the jump in either direction.
        Step(1000);
        // The clock reset moves every queued timer with the clocks.
        const u32 time = AgentGetTime() + (u32)jump;
        IAgent::IAgentGetContext()->world[WORLD_ASYNC].timerQueue.ResetClock(time);
        IAgent::IAgentGetContext()->world[WORLD_SYNC].timerQueue.ResetClock(time);
        Step(OBSERVER_RANK_PERIOD_MS - 1001);
        EXPECT_EQ(Rankings().size(), 1u);
        Step(1);
        EXPECT_EQ(Rankings().size(), 2u);
        EXPECT_EQ(Observer()->GetTargetMs(), AgentGetTime() + OBSERVER_RANK_PERIOD_MS);
        Step(OBSERVER_RANK_PERIOD_MS);
        EXPECT_EQ(Rankings().size(), 3u);
    }
}

// With the agent views running, the views' manual target counts as the
// observed agent does.
class CharObserverViews : public CharObserver {
protected:
    void SetUp() override {
        // The views read the preferences: the defaults, without a stored
        // profile.
        ParamReset();
        // The argument has to be parsed before PrefInitialize runs, and the preferences have to be
        // ready before AvInit starts the views. TearDown stops the views first, while what they
        // read still exists.
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        CharObserver::SetUp();
        AvInit();
    }
    void TearDown() override {
        AvShutdown();
        CharObserver::TearDown();
        PrefTestReset();
        ParamReset();
    }
};

TEST_F(CharObserverViews, TheManualTargetCountsAsMuchAsTheObservedAgent) {
    Player(1, 11, RED, 0, 0);
    Player(2, 12, BLUE, 5000, 0);
    Player(3, 13, GREEN, 10, 0);
    Player(4, 14, GREEN, 20, 0);
    // The server's focus message with its flag makes the agent the target.
    CharCliOnMsg173(12, 1);
    ASSERT_EQ(AvSelectGetManualTarget(), 12u);
    EXPECT_EQ(Rankings(), (std::vector<std::vector<u32>>{{BLUE, GREEN, RED}}));
    // From BLUE's agent at 5000, GREEN's two characters are 4990 and 4980 away, 0.25 each, and
    // RED's is 5000 away.
    EXPECT_EQ(Scores(), (std::vector<std::pair<u32, float>>{{GREEN, 0.5f}, {RED, 0.25f}, {BLUE, 100.0f}}))
        << "the target is set after the focus's own ranking";
    s_msgs.clear();
    Observer()->FocusAgent(11);
    // RED, through the observed agent, and BLUE, through the manual target, both have 100; in this
    // tie the lower token, RED 7, comes first. GREEN's two characters are now within 1250 and give
    // 2.
    EXPECT_EQ(Rankings(), (std::vector<std::vector<u32>>{{RED, BLUE, GREEN}}));
    EXPECT_EQ(Scores(), (std::vector<std::pair<u32, float>>{{GREEN, 2.0f}, {RED, 100.0f}, {BLUE, 100.0f}}));
}

TEST_F(CharObserverViews, TheServersFocusMessagesMoveTheViewsThenRank) {
    Player(1, 11, RED, 0, 0);
    Player(2, 12, BLUE, 3000, 0);
    Marker(5, 3000, 0);
    CharCliOnMsg173(11, 0);
    CharCliOnMsg174(5, 0);
    // Agent 0 clears the focus: the views hear of the change, but no ranking follows it, nor does
    // one come in the two periods stepped afterwards.
    CharCliOnMsg173(0, 0);
    Step(2 * OBSERVER_RANK_PERIOD_MS);
    const std::vector<Msg> golden = {
        {UI_MSG_FOCUS_AGENT_CHANGED, {11}},
        {UI_MSG_OBSERVER_TEAMS, {2, RED, BLUE}},
        {UI_MSG_FOCUS_MARKER_SET, {5, Bits(3000.0f), Bits(0.0f), 0, 0}},
        {UI_MSG_OBSERVER_TEAMS, {2, BLUE, RED}},
        {UI_MSG_FOCUS_AGENT_CHANGED, {0}},
    };
    EXPECT_EQ(s_msgs, golden);
}

} // namespace observer_test
