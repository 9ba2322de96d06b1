// Morale per agent and the players' follow lists: what the server's values
// leave behind, what the interface reads and hears, and when they are
// forgotten.
#include <gtest/gtest.h>

#include "tests/vx/char/cli/observer_fixture.h"
#include "vx/char/cli/chcliupdate.h"

namespace morale_test {

using observer_test::Msg;
using observer_test::ObserverFixture;

// The tests write through CharMoraleSet on the state inside the client's context, read back
// through CharCliGetMorale and compare the UI messages in s_msgs. Setting and reading thus take
// different routes to the same table.
class CharMorale : public ObserverFixture {};

TEST_F(CharMorale, TheServersMoraleIsKeptPerAgentAndAnnounced) {
    CharMoraleState *morale = &CharCliGetContext()->morale;
    // Agents whose ids share a slot of the table at its largest size.
    const u32 crowded[] = {3, 3 + 1024, 3 + 2048, 3 + 4096, 3 + 8192, 3 + 16384, 3 + 32768};
    struct Row {
        const char *name;
        u32 agent;
        i32 value;
        std::vector<Msg> heard;
    };
    // The rows run in order on one table with no reset between them, so the second overwrites
    // agent 10's 5 with -15. The message carries its words unsigned, hence the cast of the
    // negative value.
    const Row rows[] = {
        {"a first value", 10, 5, {{UI_MSG_MORALE, {10, 5}}}},
        {"a drop below zero", 10, -15, {{UI_MSG_MORALE, {10, (u32)-15}}}},
        {"zero is a value too", 11, 0, {{UI_MSG_MORALE, {11, 0}}}},
        {"agent 0", 0, 7, {{UI_MSG_MORALE, {0, 7}}}},
        {"the last agent id", AGENT_ID_LIMIT - 1, 2, {{UI_MSG_MORALE, {AGENT_ID_LIMIT - 1, 2}}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        s_msgs.clear();
        CharMoraleSet(morale, row.agent, row.value);
        EXPECT_EQ(s_msgs, row.heard);
        EXPECT_EQ(CharCliGetMorale(row.agent), row.value);
    }
    // An agent without an entry reads 0, just as agent 11 with its stored 0 does; the accessor
    // alone cannot tell the two apart.
    EXPECT_EQ(CharCliGetMorale(12), 0) << "an agent without a value";

    // All seven values, 100 to 106, are stored before the first is read back, so an entry that
    // overwrote another in the shared slot would show up.
    for (u32 i = 0; i < std::size(crowded); ++i)
        CharMoraleSet(morale, crowded[i], (i32)(100 + i));
    for (u32 i = 0; i < std::size(crowded); ++i)
        EXPECT_EQ(CharCliGetMorale(crowded[i]), (i32)(100 + i)) << "agent " << crowded[i];
    EXPECT_EQ(CharCliGetMorale(10), -15) << "the earlier values stay";
}

TEST_F(CharMorale, AnAgentIdBeyondTheLimitIsLoggedAndChangesNothing) {
    // The limit itself is the first id refused; the id just below it is accepted in the test
    // above. Reading the refused id gives 0 and adds no second log line.
    CharMoraleSet(&CharCliGetContext()->morale, AGENT_ID_LIMIT, 4);
    EXPECT_TRUE(s_msgs.empty());
    EXPECT_EQ(CharCliGetMorale(AGENT_ID_LIMIT), 0);
    EXPECT_EQ(Logged(), std::vector<std::string>{"CharMoraleSet (agent 65536): Agent id out of range"});
}

TEST_F(CharMorale, AGoneAgentsMoraleIsForgottenAndLeavingTheGameForgetsAll) {
    CharMoraleState *morale = &CharCliGetContext()->morale;
    CharMoraleSet(morale, 10, 5);
    CharMoraleSet(morale, 11, 6);
    // Agent 1034 shares agent 10's slot, so the removal has to match the whole id and not just the
    // slot.
    CharMoraleSet(morale, 10 + 1024, 7);
    CharCliOnCharacterGone(10);
    EXPECT_EQ(CharCliGetMorale(10), 0);
    EXPECT_EQ(CharCliGetMorale(11), 6);
    EXPECT_EQ(CharCliGetMorale(10 + 1024), 7) << "an agent of the same slot stays";
    CharCliOnCharacterGone(10);
    EXPECT_EQ(CharCliGetMorale(11), 6) << "a second removal does nothing";

    s_msgs.clear();
    CharMoraleSet(morale, 10, 8);
    EXPECT_EQ(s_msgs, (std::vector<Msg>{{UI_MSG_MORALE, {10, 8}}})) << "a new value after the removal";

    CharCliLeaveGame();
    EXPECT_EQ(CharCliGetMorale(10), 0);
    EXPECT_EQ(CharCliGetMorale(11), 0);
    // The accessor would also return 0 for an entry left behind with value 0, so the empty table
    // is checked directly.
    EXPECT_EQ(morale->table.Head(), nullptr);
}

class CharFollow : public ObserverFixture {
protected:
    static std::vector<u32> Followers(const CharFollowRecord &record) {
        return std::vector<u32>(record.followers.begin(), record.followers.end());
    }
    // Builds the expected broadcast: one message per follower, carrying the follower's own id and
    // not that of the followed player.
    static std::vector<Msg> Follows(const std::vector<u32> &players) {
        std::vector<Msg> msgs;
        for (u32 player : players)
            msgs.push_back({UI_MSG_PLAYER_FOLLOW, {player}});
        return msgs;
    }
};

TEST_F(CharFollow, RemovingAFollowerMovesTheLastIntoItsPlace) {
    struct Row {
        const char *name;
        std::vector<u32> before;
        u32 removed;
        std::vector<u32> after;
    };
    // The last entry fills the gap: removing 2 from {1, 2, 3, 4} puts 4 in its place, giving {1,
    // 4, 3}. Code that walks the list therefore cannot rely on the order of joining. CharFollowAdd
    // does not filter duplicates, and one removal takes out one entry.
    const Row rows[] = {
        {"from the middle: the order changes", {1, 2, 3, 4}, 2, {1, 4, 3}},
        {"the first", {1, 2, 3}, 1, {3, 2}},
        {"the last", {1, 2, 3}, 3, {1, 2}},
        {"the only one", {5}, 5, {}},
        {"listed twice: the first goes", {6, 7, 6}, 6, {6, 7}},
        {"not listed", {1, 2}, 9, {1, 2}},
        {"an empty list", {}, 1, {}},
    };
    const u32 player = 4;
    const u32 look[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(player, 0, look, u"Ada");
    // The pointer is taken after the player is added, and no further player is added while the
    // loop uses it.
    CharFollowRecord *record = &CharCliGetContext()->playerArray[player].follow;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ArrayClear(record->followers);
        for (u32 follower : row.before)
            CharFollowAdd(record, follower);
        CharFollowRemove(record, row.removed);
        EXPECT_EQ(Followers(*record), row.after);
        // The state change reaches the followers in the list's new order.
        s_msgs.clear();
        // From the second row on the record already holds state 1, yet the followers are still
        // expected to hear: setting an unchanged state broadcasts again. With an empty list the
        // state is stored and nothing is sent.
        CharFollowSetState(record, player, 1);
        EXPECT_EQ(s_msgs, Follows(row.after));
        EXPECT_EQ(record->playerId, player);
        EXPECT_EQ(record->state, 1u);
    }
}

} // namespace morale_test
