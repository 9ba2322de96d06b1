// The attribute state as the attribute window sees it: every raise, lower,
// confirmation and server update is followed by the UI messages the window
// hears (compared with a golden list, one line per message) and, for the
// player's changes, by the records on the game connection. Server messages
// that contradict the client's state are logged and change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/game_channel.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/char/cli/chcliupdate.h"
#include "tests/support/mission_state.h"

namespace attrib_test {

using char_test::CharFrameFixture;
using Lines = std::vector<std::string>;

constexpr u32 PLAYER = 4;
// The controlled character; another agent (a hero) sees every chapter.
constexpr u32 AGENT = 10;
constexpr u32 HERO = 11;
// An agent whose professions the server never describes.
constexpr u32 NOBODY = 12;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// Attributes of the compiled-in table: profession 1 holds 0, 1, 2, 3
// (primary only) and 40; profession 2 holds 4, 5, 6 (primary only), 7 and
// 45; profession 3 holds 8 to 10 and 11 (primary only); profession 7 (of
// chapter 2) holds 24 to 26 and 27 (primary only); 41 has no profession.
constexpr u32 FIRST = 0, PRIMARY_ONLY = 3, SECOND = 4, SECOND_PRIMARY_ONLY = 6, THIRD = 8, NO_PROF = 41;

std::string Line(const char *what, std::initializer_list<long long> values) {
    std::string line = what;
    for (long long v : values)
        line += " " + std::to_string(v);
    return line;
}

class CharAttrib : public CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        m_frame = FrameCreate(0, 0, 2, Listen, nullptr, nullptr);
        for (u32 msgId : {UI_MSG_ATTRIB_REMOVED, UI_MSG_ATTRIB_POINTS_AVAIL, UI_MSG_ATTRIB_POINTS_TOTAL,
                          UI_MSG_ATTRIB_CHANGED})
            FrameSubscribe(m_frame, msgId);
        s_lines.clear();
        m_server.Open(false); // the frame system keeps the context's clock
        MissionStateSetPlayerId(PLAYER);
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        // Primary 1, secondary 2, role-playing.
        CharProfOnSet(AGENT, 1, 2, 0);
        CharProfOnSet(HERO, 1, 2, 0);
    }
    void TearDown() override {
        m_server.Close();
        FrameDestroy(m_frame);
        for (u32 agent : {AGENT, HERO, NOBODY})
            CharProfRemoveAgent(agent);
        CharFrameFixture::TearDown();
    }

    // What the window heard since the last call, one line per message.
    static Lines Heard() {
        Lines out;
        out.swap(s_lines);
        return out;
    }
    // The records sent since the last call.
    std::vector<u8> Sent() { return m_server.Sent(); }
    static std::vector<u8> Raise(u32 agent, u32 sequence, u32 attribute) {
        return GameWire().U16(16).U32(agent).U32(sequence).U32(attribute).bytes;
    }
    static std::vector<u8> Lower(u32 agent, u32 sequence, u32 attribute) {
        return GameWire().U16(14).U32(agent).U32(sequence).U32(attribute).bytes;
    }

    // A state for the agent with `points` to spend and one attribute at
    // `base` (its value the same).
    void Fresh(u32 agent, u32 points, u32 attribute, u32 base) {
        CharAttribRemoveAgent(agent);
        CharAttribOnCreate(agent, points, 0);
        CharAttribOnSet(agent, attribute, base, base);
        Heard();
        Sent();
        Logged().clear();
    }
    // The attribute ids of the shown list, through the interface's cursor.
    static std::vector<u32> List(u32 agent) {
        std::vector<u32> ids;
        u32 cursor = 0;
        while (const AttribEntry *entry = CharCliAttribEnum(agent, &cursor))
            ids.push_back(entry->attribute);
        return ids;
    }
    // Everything the state holds, for comparing before and after.
    static std::string Snapshot(u32 agent) {
        const CArray<AttribState> &states = CharCliGetContext()->attribStateArray;
        for (const AttribState &s : states) {
            if (s.agent != agent)
                continue;
            std::string out = Line("points", {s.attribPointsAvail, s.pointsTotal, s.nextSequence});
            for (const AttribEntry &e : s.attrib)
                out += Line(";", {e.attribute, e.baseValue, e.value, e.refund, e.cost});
            for (const AttribMod &m : s.mods)
                out += Line("; mod", {m.sequence, m.attribute, m.baseDelta, m.pointsDelta});
            for (u32 f : s.freeSequences)
                out += Line("; free", {f});
            for (u32 id : s.list)
                out += Line("; list", {id});
            return out;
        }
        return "none";
    }
    static std::vector<u32> FreeSequences(u32 agent) {
        for (const AttribState &s : CharCliGetContext()->attribStateArray) {
            if (s.agent == agent)
                return std::vector<u32>(s.freeSequences.begin(), s.freeSequences.end());
        }
        return {};
    }

    GameChannelDouble m_server;

private:
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case UI_MSG_ATTRIB_CHANGED: {
            const auto *p = (const CharUiAttribChanged *)msg;
            const AttribEntry &e = *p->entry;
            s_lines.push_back(Line("changed", {p->agent, e.attribute, e.baseValue, e.value, e.refund, e.cost}));
            break;
        }
        case UI_MSG_ATTRIB_REMOVED:
        case UI_MSG_ATTRIB_POINTS_AVAIL:
        case UI_MSG_ATTRIB_POINTS_TOTAL: {
            const auto *p = (const CharUiAttribValue *)msg;
            const char *what = hdr.msgId == UI_MSG_ATTRIB_REMOVED  ? "removed"
                               : hdr.msgId == UI_MSG_ATTRIB_POINTS_AVAIL ? "avail"
                                                                          : "total";
            s_lines.push_back(Line(what, {p->agent, p->value}));
            break;
        }
        default:
            break;
        }
        return 0;
    }

    static inline Lines s_lines;
    FrameId m_frame = 0;
};

// Raising and lowering follow the cost table and the professions: a change
// that can be made takes or gives its points, shows at once and sends its
// record; one that cannot changes nothing and sends nothing.
TEST_F(CharAttrib, RaisingAndLoweringFollowTheCostTableAndTheProfessions) {
    enum Op { RAISE, LOWER };
    const struct {
        const char *what;
        u32 attribute, base, points;
        Op op;
        Lines heard;
        std::vector<u8> sent;
        u32 pointsAfter;
    } rows[] = {
        {"raising from 11 costs 20", FIRST, 11, 25, RAISE,
         {"avail 10 5", "changed 10 0 12 12 20 -1"}, Raise(AGENT, 0, FIRST), 5},
        {"raising from 0 costs 1", FIRST, 0, 1, RAISE,
         {"avail 10 0", "changed 10 0 1 1 1 2"}, Raise(AGENT, 0, FIRST), 0},
        {"rank 12 cannot be raised", FIRST, 12, 50, RAISE, {}, {}, 50},
        {"19 points do not pay 20", FIRST, 11, 19, RAISE, {}, {}, 19},
        {"lowering from 1 refunds 1", FIRST, 1, 0, LOWER,
         {"avail 10 1", "changed 10 0 0 0 0 1"}, Lower(AGENT, 0, FIRST), 1},
        {"lowering from 12 refunds 20", FIRST, 12, 0, LOWER,
         {"avail 10 20", "changed 10 0 11 11 16 20"}, Lower(AGENT, 0, FIRST), 20},
        {"rank 0 cannot be lowered", FIRST, 0, 7, LOWER, {}, {}, 7},
        {"the secondary's attribute", SECOND, 2, 5, RAISE,
         {"avail 10 2", "changed 10 4 3 3 3 4"}, Raise(AGENT, 0, SECOND), 2},
        {"the primary's primary-only attribute", PRIMARY_ONLY, 2, 5, RAISE,
         {"avail 10 2", "changed 10 3 3 3 3 4"}, Raise(AGENT, 0, PRIMARY_ONLY), 2},
        {"the secondary's primary-only attribute", SECOND_PRIMARY_ONLY, 2, 50, RAISE, {}, {}, 50},
        {"a profession the agent lacks", THIRD, 2, 50, RAISE, {}, {}, 50},
        {"an attribute of no profession", NO_PROF, 2, 50, RAISE, {}, {}, 50},
        {"a rank the professions do not allow can still be lowered", THIRD, 2, 0, LOWER,
         {"avail 10 2", "changed 10 8 1 1 1 -1"}, Lower(AGENT, 0, THIRD), 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Fresh(AGENT, row.points, row.attribute, row.base);
        if (row.op == RAISE)
            CharCliAttribIncrease(AGENT, row.attribute);
        else
            CharCliAttribDecrease(AGENT, row.attribute);
        EXPECT_EQ(Heard(), row.heard);
        EXPECT_EQ(Sent(), row.sent);
        EXPECT_EQ(CharCliGetAttribPointsAvail(AGENT), row.pointsAfter);
        if (!row.heard.empty()) {
            const AttribEntry *e = CharCliGetAttribute(AGENT, row.attribute);
            EXPECT_EQ(Line("changed", {AGENT, e->attribute, e->baseValue, e->value, e->refund, e->cost}),
                      row.heard.back())
                << "the accessor reads what the window heard";
        }
    }
}

// Sequence numbers: two quick raises use 0 and 1; confirming them in order
// gives both back, and the next request takes the one given back last.
TEST_F(CharAttrib, ConfirmedSequenceNumbersAreReusedLastFirst) {
    Fresh(AGENT, 10, FIRST, 0);
    CharCliAttribIncrease(AGENT, FIRST);
    CharCliAttribIncrease(AGENT, FIRST);
    std::vector<u8> sent = Raise(AGENT, 0, FIRST);
    const std::vector<u8> second = Raise(AGENT, 1, FIRST);
    sent.insert(sent.end(), second.begin(), second.end());
    EXPECT_EQ(Sent(), sent);
    EXPECT_EQ(Heard(), (Lines{"avail 10 9", "changed 10 0 1 1 1 2", "avail 10 7", "changed 10 0 2 2 2 3"}));

    // The confirmations take the changes back; the server's own updates
    // bring the result.
    CharAttribOnAck(AGENT, 0);
    CharAttribOnAck(AGENT, 1);
    EXPECT_EQ(Heard(), (Lines{"avail 10 8", "avail 10 10"}));
    EXPECT_EQ(FreeSequences(AGENT), (std::vector<u32>{0, 1}));
    const AttribEntry *entry = CharCliGetAttribute(AGENT, FIRST);
    EXPECT_EQ(Line("entry", {entry->baseValue, entry->value, entry->refund, entry->cost}), "entry 0 0 0 1")
        << "refund and cost follow the rank taken back";

    CharCliAttribDecrease(AGENT, FIRST);
    EXPECT_EQ(Sent(), std::vector<u8>{}) << "rank 0 again";
    CharCliAttribIncrease(AGENT, FIRST);
    EXPECT_EQ(Sent(), Raise(AGENT, 1, FIRST));
    CharCliAttribIncrease(AGENT, FIRST);
    EXPECT_EQ(Sent(), Raise(AGENT, 0, FIRST));
    CharCliAttribIncrease(AGENT, FIRST);
    EXPECT_EQ(Sent(), Raise(AGENT, 2, FIRST)) << "no number left to reuse";
    EXPECT_TRUE(Logged().empty());
}

// The server reports the new rank before it confirms the change: until the
// confirmation the pending change shows on top of it (at the top rank one
// rank beyond it, at the top rank's refund and cost), and afterwards the
// entry is the server's with the refund and cost of its rank.
TEST_F(CharAttrib, AConfirmationLeavesTheServersRank) {
    const struct {
        const char *what;
        u32 from, cost;
        Lines afterSet;
        std::string entry;
    } rows[] = {
        {"a middle rank", 5, 6, {"changed 10 0 7 7 7 9"}, "entry 6 6 6 7"},
        {"the top rank", 11, 20, {"changed 10 0 13 13 20 -1"}, "entry 12 12 20 -1"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Fresh(AGENT, 50, FIRST, row.from);
        CharCliAttribIncrease(AGENT, FIRST);
        Heard();
        // The server's count and rank already hold the raise.
        CharAttribOnPointsAvail(AGENT, 50 - row.cost);
        EXPECT_EQ(CharCliGetAttribPointsAvail(AGENT), 50 - 2 * row.cost) << "counted twice until confirmed";
        CharAttribOnSet(AGENT, FIRST, row.from + 1, row.from + 1);
        EXPECT_EQ(Heard(), (Lines{Line("avail", {AGENT, 50 - row.cost}), row.afterSet[0]}));
        CharAttribOnAck(AGENT, 0);
        EXPECT_EQ(Heard(), Lines{Line("avail", {AGENT, 50 - row.cost})});
        const AttribEntry *e = CharCliGetAttribute(AGENT, FIRST);
        EXPECT_EQ(Line("entry", {e->baseValue, e->value, e->refund, e->cost}), row.entry);
        EXPECT_EQ(CharCliGetAttribPointsAvail(AGENT), 50 - row.cost);
        EXPECT_TRUE(Logged().empty());
    }
}

// Message 57 re-applies the pending point changes: the state holds what is
// left to spend, the window hears the server's count. A count too small for
// the pending changes leaves nothing, not less.
TEST_F(CharAttrib, ReceivedPointsCountThePendingChanges) {
    const struct {
        u32 received;
        Lines heard;
        u32 held;
    } rows[] = {
        {5, {"avail 10 5"}, 2},
        {1, {"avail 10 1"}, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.received);
        Fresh(AGENT, 10, FIRST, 2); // raising from 2 costs 3
        CharCliAttribIncrease(AGENT, FIRST);
        Heard();
        CharAttribOnPointsAvail(AGENT, row.received);
        EXPECT_EQ(Heard(), row.heard);
        EXPECT_EQ(CharCliGetAttribPointsAvail(AGENT), row.held);
    }
    CharAttribOnPointsTotal(AGENT, 30);
    EXPECT_EQ(Heard(), Lines{"total 10 30"});
    EXPECT_EQ(CharCliGetAttribPointsTotal(AGENT), 30u);
}

// A full list drops the pending changes (their numbers become free), sets
// every listed entry and then fills the list from the professions.
TEST_F(CharAttrib, AFullListDropsThePendingChanges) {
    CharAttribOnCreate(HERO, 10, 40);
    const u32 none[1] = {};
    CharAttribOnList(HERO, 0, none, none, none);
    EXPECT_EQ(Heard(), (Lines{"changed 11 0 0 0 0 1", "changed 11 1 0 0 0 1", "changed 11 2 0 0 0 1",
                              "changed 11 3 0 0 0 1", "changed 11 40 0 0 0 1", "changed 11 4 0 0 0 1",
                              "changed 11 5 0 0 0 1", "changed 11 7 0 0 0 1", "changed 11 45 0 0 0 1"}))
        << "the primary's attributes, then the secondary's but its primary-only one";
    EXPECT_EQ(List(HERO), (std::vector<u32>{0, 1, 2, 3, 4, 5, 7, 40, 45}));

    CharCliAttribIncrease(HERO, FIRST);
    CharCliAttribIncrease(HERO, SECOND);
    Heard();
    Sent();
    const u32 ids[3] = {THIRD, FIRST, SECOND}, bases[3] = {2, 3, 1}, values[3] = {4, 3, 1};
    CharAttribOnList(HERO, 3, ids, bases, values);
    EXPECT_EQ(Heard(), (Lines{"avail 11 9", "avail 11 10", "changed 11 8 2 4 2 -1", "changed 11 0 3 3 3 4",
                              "changed 11 4 1 1 1 2", "changed 11 1 0 0 0 1", "changed 11 2 0 0 0 1",
                              "changed 11 3 0 0 0 1", "changed 11 40 0 0 0 1", "changed 11 5 0 0 0 1",
                              "changed 11 7 0 0 0 1", "changed 11 45 0 0 0 1"}))
        << "both changes taken back; a ranked attribute of another profession stays";
    EXPECT_EQ(List(HERO), (std::vector<u32>{0, 1, 2, 3, 4, 5, 7, 8, 40, 45}));
    EXPECT_EQ(FreeSequences(HERO), (std::vector<u32>{0, 1}));
    CharCliAttribIncrease(HERO, SECOND);
    EXPECT_EQ(Sent(), Raise(HERO, 1, SECOND));

    // The server confirms the dropped change afterwards: nothing is pending
    // under its number.
    Heard();
    CharAttribOnAck(HERO, 0);
    EXPECT_EQ(Logged(), std::vector<std::string>{"CharAttribOnAck (agent 11, sequence 0): The oldest pending "
                                                 "change is 1"});
    EXPECT_EQ(Heard(), Lines{});
}

// The list follows the professions (message 184 after the professions
// changed): attributes that no longer belong leave it while they hold no
// rank, the new professions' attributes join it. The controlled character
// shows the chapters of its kind of character; others show every chapter.
TEST_F(CharAttrib, TheListFollowsTheProfessionsAndChapters) {
    MissionStateSetChapters(0x1, 0x5); // role-playing: chapter 0; PvP: 0 and 2
    CharAttribOnCreate(AGENT, 0, 0);
    CharAttribOnCreate(HERO, 0, 0);
    CharAttribOnSet(AGENT, SECOND, 2, 2);
    CharAttribOnSet(HERO, SECOND, 2, 2);
    Heard();
    const struct {
        const char *what;
        u32 agent, primary, secondary, flag;
        Lines heard;
        std::vector<u32> list;
    } steps[] = {
        {"the secondary becomes 3: its unranked attributes go, a ranked one stays", AGENT, 1, 3, 0,
         {"removed 10 45", "removed 10 7", "removed 10 5", "changed 10 8 0 0 0 1", "changed 10 9 0 0 0 1",
          "changed 10 10 0 0 0 1"},
         {0, 1, 2, 3, 4, 8, 9, 10, 40}},
        {"a secondary of chapter 2 outside the role-playing chapters", AGENT, 1, 7, 0,
         {"removed 10 10", "removed 10 9", "removed 10 8"},
         {0, 1, 2, 3, 4, 40}},
        {"a PvP character has chapter 2", AGENT, 1, 7, 1,
         {"changed 10 24 0 0 0 1", "changed 10 25 0 0 0 1", "changed 10 26 0 0 0 1"},
         {0, 1, 2, 3, 4, 24, 25, 26, 40}},
        {"a primary of chapter 2 adds nothing; the old primary's primary-only attribute goes", AGENT, 7, 1, 0,
         {"removed 10 26", "removed 10 25", "removed 10 24", "removed 10 3"},
         {0, 1, 2, 4, 40}},
        {"a hero shows every chapter", HERO, 7, 1, 0,
         {"removed 11 45", "removed 11 7", "removed 11 5", "removed 11 3", "changed 11 24 0 0 0 1",
          "changed 11 25 0 0 0 1", "changed 11 26 0 0 0 1", "changed 11 27 0 0 0 1"},
         {0, 1, 2, 4, 24, 25, 26, 27, 40}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        CharProfOnSet(step.agent, step.primary, step.secondary, step.flag);
        CharAttribOnProfessions(step.agent);
        EXPECT_EQ(Heard(), step.heard);
        EXPECT_EQ(List(step.agent), step.list);
    }
    // The ranked attribute of the profession the agent lost stays listed
    // but cannot be raised; it can still be lowered.
    CharAttribOnPointsAvail(AGENT, 50);
    Heard();
    EXPECT_EQ(CharCliGetAttribute(AGENT, SECOND)->cost, -1);
    CharCliAttribIncrease(AGENT, SECOND);
    EXPECT_EQ(Sent(), std::vector<u8>{});
    CharCliAttribDecrease(AGENT, SECOND);
    EXPECT_EQ(Sent(), Lower(AGENT, 0, SECOND));
    EXPECT_TRUE(Logged().empty());
}

// An agent the server describes no professions for reads profession 11,
// which the chapter table does not hold: its unranked attributes leave the
// list and none are added.
TEST_F(CharAttrib, AnAgentWithoutProfessionsAddsNothing) {
    CharAttribOnCreate(NOBODY, 0, 0);
    CharAttribOnSet(NOBODY, FIRST, 0, 0);
    EXPECT_EQ(Heard(), (Lines{"changed 12 0 0 0 0 -1", "removed 12 0"}));
    CharAttribOnSet(NOBODY, SECOND, 3, 3);
    EXPECT_EQ(Heard(), (Lines{"changed 12 4 3 3 3 -1"}));
    CharAttribOnProfessions(NOBODY);
    EXPECT_EQ(Heard(), Lines{});
    EXPECT_EQ(List(NOBODY), std::vector<u32>{SECOND});
    EXPECT_TRUE(Logged().empty());
}

// What the server sends against the client's state is logged and changes
// nothing: the state, the window and the wire stay as they were.
TEST_F(CharAttrib, ContradictingMessagesAreLoggedAndChangeNothing) {
    const u32 ids[2] = {FIRST, SECOND}, tooHigh[2] = {4, 13}, ranks[2] = {4, 1}, noSuch[2] = {FIRST, 60};
    const struct {
        const char *what;
        std::function<void()> message;
        std::string logged;
    } rows[] = {
        {"a confirmation out of order", [] { CharAttribOnAck(AGENT, 1); },
         "CharAttribOnAck (agent 10, sequence 1): The oldest pending change is 0"},
        {"a second create", [] { CharAttribOnCreate(AGENT, 3, 3); },
         "CharAttribOnCreate (agent 10): Attribute state already created"},
        {"a base rank above 12", [] { CharAttribOnSet(AGENT, FIRST, 13, 13); },
         "CharAttribOnSet (agent 10, attribute 0, base 13): Rank above 12"},
        {"a base rank above 12 in a list", [&] { CharAttribOnList(AGENT, 2, ids, tooHigh, ranks); },
         "CharAttribOnList (agent 10, attribute 4, base 13): Rank above 12"},
        {"an attribute no table holds", [] { CharAttribOnSet(AGENT, 51, 1, 1); },
         "CharAttribOnSet (agent 10, attribute 51): No such attribute"},
        {"an attribute no table holds in a list", [&] { CharAttribOnList(AGENT, 2, noSuch, ranks, ranks); },
         "CharAttribOnList (agent 10, attribute 60): No such attribute"},
        {"points for an agent without a state", [] { CharAttribOnPointsAvail(HERO, 3); },
         "CharAttribOnPointsAvail (agent 11): No attribute state"},
        {"a total for an agent without a state", [] { CharAttribOnPointsTotal(HERO, 3); },
         "CharAttribOnPointsTotal (agent 11): No attribute state"},
        {"a rank for an agent without a state", [] { CharAttribOnSet(HERO, FIRST, 1, 1); },
         "CharAttribOnSet (agent 11): No attribute state"},
        {"a list for an agent without a state", [&] { CharAttribOnList(HERO, 2, ids, ranks, ranks); },
         "CharAttribOnList (agent 11): No attribute state"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Fresh(AGENT, 20, FIRST, 3);
        CharCliAttribIncrease(AGENT, FIRST);
        CharCliAttribIncrease(AGENT, FIRST);
        Heard();
        Sent();
        const std::string before = Snapshot(AGENT);
        row.message();
        EXPECT_EQ(Logged(), std::vector<std::string>{row.logged});
        EXPECT_EQ(Heard(), Lines{});
        EXPECT_EQ(Sent(), std::vector<u8>{});
        EXPECT_EQ(Snapshot(AGENT), before);
        EXPECT_EQ(Snapshot(HERO), "none");
    }

    // With nothing pending a confirmation has nothing to match; for an agent
    // without a state it is no news.
    Fresh(AGENT, 20, FIRST, 3);
    CharAttribOnAck(AGENT, 0);
    EXPECT_EQ(Logged(), std::vector<std::string>{"CharAttribOnAck (agent 10, sequence 0): No change pending"});
    Logged().clear();
    CharAttribOnAck(HERO, 0);
    CharAttribOnProfessions(HERO);
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(Heard(), Lines{});
}

// Message 249 forgets the agent's state, and leaving the game every state;
// a state can then be created anew.
TEST_F(CharAttrib, TheAgentsDepartureForgetsItsState) {
    CharAttribOnCreate(AGENT, 4, 8);
    CharAttribOnCreate(HERO, 4, 8);
    CharAttribOnSet(AGENT, FIRST, 0, 0);
    CharCliAttribIncrease(AGENT, FIRST);
    ASSERT_EQ(Sent(), Raise(AGENT, 0, FIRST));
    EXPECT_EQ(m_server.Receive(GameWire().U16(249).U32(AGENT)), 1u);
    EXPECT_EQ(Snapshot(AGENT), "none");
    EXPECT_NE(Snapshot(HERO), "none");
    CharAttribOnAck(AGENT, 0);
    EXPECT_TRUE(Logged().empty()) << "a late confirmation for a departed agent";

    CharAttribOnCreate(AGENT, 6, 9);
    EXPECT_EQ(CharCliGetAttribPointsAvail(AGENT), 6u);
    EXPECT_EQ(CharCliGetAttribPointsTotal(AGENT), 9u);
    CharCliLeaveGame();
    EXPECT_EQ(CharCliGetContext()->attribStateArray.Count(), 0u);
    EXPECT_TRUE(Logged().empty());
}

// The player's assignment goes out as one record of attribute ids and
// ranks.
TEST_F(CharAttrib, TheAssignmentIsSentAsOneRecord) {
    CharAttribOnCreate(AGENT, 0, 0);
    const u32 ids[2] = {FIRST, SECOND}, ranks[2] = {8, 3};
    CharCliAttribRequestSet(AGENT, 2, ids, ranks);
    EXPECT_EQ(Sent(), GameWire().U16(17).U32(AGENT).U16(2).U32(FIRST).U32(SECOND).U16(2).U32(8).U32(3).bytes);
    EXPECT_EQ(Heard(), Lines{});
}

// The interface's calls name agents with a state and attributes the table
// holds.
TEST_F(CharAttrib, TheInterfacesPreconditionsAreAsserted) {
    CharAttribOnCreate(AGENT, 0, 0);
    EXPECT_DEATH(CharCliGetAttribute(AGENT, CHAR_ATTRIBS), "attrib < CHAR_ATTRIBS");
    EXPECT_DEATH(CharCliAttribIncrease(AGENT, CHAR_ATTRIBS), "attrib < arrsize\\(attribState->attrib\\)");
    EXPECT_DEATH(CharCliGetAttribPointsAvail(HERO), "attribState");
}

} // namespace attrib_test
