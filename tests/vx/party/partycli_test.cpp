// The party client through the in-memory game channel: parties built and
// rebuilt, their rosters, called players, the membership lock, the battle
// list and its tournament filter, invitations, the requests' refusals, and
// server messages about parties or players the client does not hold.
#include "tests/vx/party/party_fixture.h"

#include "engine/text/text.h"

namespace party_test {

class PartyCli : public PartyFixture {};

std::vector<std::string> Roster(u32 party) {
    std::vector<std::string> out;
    for (u32 n = 0;; ++n) {
        const PartyRosterEntry *entry = PartyCliGetRosterEntry(party, n);
        if (!entry)
            return out;
        EXPECT_EQ(entry->position, n);
        out.push_back((entry->kind == PARTY_ROSTER_PLAYER ? "p" : "a") + std::to_string(entry->key));
    }
}

// Players, each followed by the heroes it owns, then henchmen, then team
// agents; a hero whose owner is no player stays out. A later build of the
// same party replaces its members and keeps its team agents; both lookups
// find members by binary search over the rebuilt indexes.
TEST_F(PartyCli, TheRosterFollowsEveryChangeOfTheMembers) {
    Own(7, {30, 10});
    Receive(456, {2, 2, 2, 1, 1}, {7, 10, 501, 1, 2}); // hero of player 10
    Receive(456, {2, 2, 2, 1, 1}, {7, 99, 502, 0, 0}); // owner not in the party
    Receive(456, {2, 2, 2, 1, 1}, {7, 30, 503, 0, 0});
    Receive(Msg(453).U16(7).U16(400).Text(u"Aide").U8(1).U8(2));
    Receive(Msg(453).U16(7).U16(400).Text(u"Aide").U8(1).U8(2)); // already one
    PartyCliAddMinion(0, 350);
    EXPECT_EQ(Roster(0), (std::vector<std::string>{"p30", "a503", "p10", "a501", "a400", "a350"}));
    EXPECT_EQ(PartyCliGetHeroCount(0), 3u);
    ASSERT_NE(PartyCliFindRosterAgent(0, 501), nullptr);
    EXPECT_EQ(PartyCliFindRosterAgent(0, 501)->position, 3u);
    EXPECT_EQ(PartyCliFindRosterAgent(0, 502), nullptr);
    EXPECT_EQ(PartyCliFindRosterPlayer(7, 10)->position, 2u);
    u32 owner = 0;
    EXPECT_TRUE(PartyCliFindHero(0, 502, &owner));
    EXPECT_EQ(owner, 99u);
    EXPECT_EQ(Text(PartyCliGetHenchman(0, 0)->name), u"Aide");

    // Removing members and a rebuild.
    Receive16(454, {7, 400});
    Receive16(457, {7, 5, 503});
    EXPECT_EQ(Roster(0), (std::vector<std::string>{"p30", "p10", "a501", "a350"}));
    Build(7, {12});
    EXPECT_EQ(Roster(0), (std::vector<std::string>{"p12", "a350"}));
    EXPECT_EQ(PartyCliFindRosterPlayer(0, 30), nullptr);
    EXPECT_EQ(PartyCliGetPartyId(), 7u);
}

// Members of a party being built go in silently; the finished build is held
// under its id, and the own party is named only by 440.
TEST_F(PartyCli, ABuildIsSilentAndOnlyAFinishedBuildIsHeld) {
    Receive16(PARTY_MSG_BUILD_START, {9});
    Receive(PARTY_MSG_PLAYER, {2, 2, 1}, {9, 4, 7});
    Receive(Msg(453).U16(9).U16(300).Text(u"H").U8(0).U8(0));
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(PartyCliGetPlayerCount(9), 0u) << "not held before 473";
    Receive16(PARTY_MSG_BUILD_END, {9});
    EXPECT_TRUE(Heard().empty());
    ASSERT_EQ(PartyCliGetPlayerCount(9), 1u);
    EXPECT_EQ(PartyCliGetPlayer(9, 0)->flags, 3u) << "bits 0 and 1 of the value";
    EXPECT_EQ(PartyCliGetPartyId(), 0u);
    Receive(PARTY_MSG_OWN_PARTY, {2, 1}, {9, 1});
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_OWN_SET, {9, 1}), Line(UI_MSG_PARTY_LEADER_CHANGED)}));
    EXPECT_EQ(PartyCliGetPartyId(), 9u);
    EXPECT_TRUE(PartyCliIsLeader());
    // The own party is 0 in the payloads.
    Receive(PARTY_MSG_PLAYER, {2, 2, 1}, {9, 5, 0});
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_PLAYER_ADDED, {0, 5, 0})}));
}

// What a consistent server never sends changes nothing and is logged once
// per id: a build ended that was never started or with another id, members
// of parties or players not held, the own party not held.
TEST_F(PartyCli, MessagesAboutWhatIsNotHeldAreIgnored) {
    Own(7, {10});
    Receive16(PARTY_MSG_BUILD_END, {7});
    Receive16(PARTY_MSG_BUILD_START, {8});
    Receive16(PARTY_MSG_BUILD_END, {9});
    Receive(PARTY_MSG_OWN_PARTY, {2, 1}, {300, 0});
    Receive(PARTY_MSG_PLAYER, {2, 2, 1}, {300, 4, 0});
    Receive16(466, {7, 11});
    Receive16(470, {300, 10});
    Receive(471, {2, 2, 1}, {7, 11, 1});
    Receive16(455, {65535});
    Receive(480, {2, 1}, {301, 4});
    Receive16(458, {302});
    Receive16(461, {7}); // held, but in no invitation list
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(PartyCliGetPartyId(), 7u);
    EXPECT_TRUE(PartyCliIsLeader());
    EXPECT_EQ(PartyCliGetPlayerCount(0), 1u);
    EXPECT_EQ(PartyCliGetPlayerCount(8), 0u);
    for (u32 id : {473u, 440u, 465u, 466u, 470u, 471u, 455u, 480u, 458u, 461u})
        EXPECT_EQ(GcGameDropGetCount(id), id == 473 ? 2u : 1u) << id;
    // The build of 8 is still open and finishes.
    Receive16(PARTY_MSG_BUILD_END, {8});
    Receive(480, {2, 1}, {8, 4});
    EXPECT_EQ(PartyCliGetPartyValue(8), 4u);
}

// Player flags from 466-469 and 471; removing a player keeps the order.
TEST_F(PartyCli, PlayerFlagsAndRemoval) {
    Own(7, {10, 11, 12});
    const struct {
        u32 id, on, flags, uiMsg;
    } rows[] = {
        {467, 0, 0x4, UI_MSG_PARTY_PLAYER_FLAG4_SET},  {468, 0, 0x5, UI_MSG_PARTY_PLAYER_FLAG1_SET},
        {471, 1, 0x7, UI_MSG_PARTY_PLAYER_FLAG2_CHANGED}, {466, 0, 0x3, UI_MSG_PARTY_PLAYER_FLAG4_CLEARED},
        {469, 0, 0x2, UI_MSG_PARTY_PLAYER_FLAG1_CLEARED}, {471, 0, 0x0, UI_MSG_PARTY_PLAYER_FLAG2_CHANGED},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        if (row.id == 471)
            Receive(471, {2, 2, 1}, {7, 11, row.on});
        else
            Receive16(row.id, {7, 11});
        EXPECT_EQ(PartyCliGetPlayer(0, 1)->flags, row.flags);
        EXPECT_EQ(PartyCliGetPlayerFlag2(0, 11), (row.flags & 2) != 0);
        EXPECT_EQ(Heard(), Lines({Line(row.uiMsg, {0, 11, row.flags})}));
    }
    Receive16(470, {7, 11});
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_PLAYER_REMOVED, {0, 11})}));
    EXPECT_EQ(PartyCliGetPlayer(0, 1)->playerId, 12u);
}

// The newest caller is current; clearing it makes the one before current,
// clearing another names only the cleared player. A removed player leaves
// the callers and the later ones keep theirs.
TEST_F(PartyCli, CalledPlayersNewestFirst) {
    Own(7, {10, 11, 12});
    PartyCliSetCallValue(10, 100);
    PartyCliSetCallValue(11, 110);
    PartyCliSetCallValue(12, 120);
    PartyCliSetCallValue(99, 1); // not a member
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_CALL_CHANGED, {10, 100, 0}),
                              Line(UI_MSG_PARTY_CALL_CHANGED, {11, 110, 0}),
                              Line(UI_MSG_PARTY_CALL_CHANGED, {12, 120, 0})}));
    PartyCliSetCallValue(12, 0);
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_CALL_CHANGED, {11, 110, 12})}));
    PartyCliSetCallValue(10, 0);
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_CALL_CHANGED, {0, 0, 10})}));
    PartyCliSetPlayerAgent(12, 121); // the character module's message
    Receive16(470, {7, 10});
    EXPECT_EQ(PartyCliGetCalledPlayer(0)->playerId, 12u);
    EXPECT_EQ(PartyCliGetCalledPlayer(1)->playerId, 11u);
    EXPECT_EQ(PartyCliGetCalledPlayer(2), nullptr);
    Heard();
    PartyCliSetCallValue(12, 0);
    PartyCliSetCallValue(11, 0);
    EXPECT_EQ(Heard(),
              Lines({Line(UI_MSG_PARTY_CALL_CHANGED, {11, 110, 12}), Line(UI_MSG_PARTY_CALL_CHANGED, {0, 0, 11})}));
}

// Taken by 447 and by 479 leaving state 0, released by 448 and by 479
// returning to 0; only 0 to 1 and 1 to 0 are told; a release without a
// take keeps the count at 0 (logged), and the reset tells nothing.
TEST_F(PartyCli, TheMembershipLockCountsAndNeverGoesBelowZero) {
    Own(7, {10});
    Receive(Msg(447));
    Receive(Msg(447));
    EXPECT_EQ(PartyCliGetMembershipLockCount(), 2u);
    EXPECT_TRUE(PartyCliIsServerLocked());
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_MEMBERSHIP_LOCK, {1}), Line(UI_MSG_PARTY_LOCK_CHANGED, {1}),
                              Line(UI_MSG_PARTY_LOCK_CHANGED, {1})}));
    Receive(Msg(448));
    EXPECT_TRUE(PartyCliIsMembershipLocked());
    Receive(Msg(448));
    EXPECT_FALSE(PartyCliIsMembershipLocked());
    EXPECT_EQ(GcGameDropGetCount(448), 0u);
    Heard();
    Receive(Msg(448));
    EXPECT_EQ(PartyCliGetMembershipLockCount(), 0u);
    EXPECT_EQ(GcGameDropGetCount(448), 1u);
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_BATTLES_CHANGED), Line(UI_MSG_PARTY_LOCK_CHANGED, {0})}));

    // The battle state: 0 to 2 with a notice, 2 to 2, 2 to 0.
    Receive(Msg(479).U8(2).U8(5).Text(u"Go"));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_MEMBERSHIP_LOCK, {1}), Line(UI_MSG_OPEN_PARTY_BATTLE, {1}),
                              Line(UI_MSG_PARTY_NOTICE, {5, 0})}));
    EXPECT_EQ(LastText(), u"Go");
    EXPECT_TRUE(PartyCliGetFlags() & PARTY_FLAG_NOTICE);
    Receive(Msg(479).U8(2).U8(0).Text(u""));
    EXPECT_TRUE(Heard().empty());
    EXPECT_FALSE(PartyCliGetFlags() & PARTY_FLAG_NOTICE);
    Receive(Msg(479).U8(0).U8(0).Text(u""));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_OPEN_PARTY_BATTLE, {0}), Line(UI_MSG_PARTY_MEMBERSHIP_LOCK, {0})}));
    Receive(Msg(479).U8(0).U8(0).Text(u""));
    Receive(Msg(479).U8(3).U8(0).Text(u""));
    EXPECT_TRUE(PartyCliIsPartyFormed());
    Heard();
    PartyCliReset();
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(PartyCliGetMembershipLockCount(), 0u);
    EXPECT_EQ(PartyCliGetPartyId(), 0u);
}

// The battle list: empty slots and filtered tournament battles are
// skipped; a type-6 entry tells the window nothing.
TEST_F(PartyCli, TheBattleFilterFollowsTheTournaments) {
    Tournament(50, 0);
    Tournament(51, 1);
    auto battle = [&](u32 id, u32 index, u32 type, u32 tournament) {
        Receive(Msg(id).U8(index).U8(type).Text(u"B").U32(0).U8(0).U32(tournament));
    };
    battle(441, 1, 2, 0);  // passes
    battle(441, 2, 6, 50); // open tournament, flag clear: passes
    battle(441, 3, 6, 51); // flag set: skipped
    battle(441, 4, 7, 51); // passes
    battle(441, 5, 8, 50); // flag clear: skipped
    battle(443, 7, 3, 52); // unknown tournament: skipped
    battle(443, 9, 7, 0);  // no tournament: skipped
    battle(443, 10, 1, 0); // passes
    EXPECT_EQ(Heard().size(), 3u) << "441 but for type 6; 443 never";
    std::vector<u32> passed;
    u32 cursor = 0;
    while (const PartyBattle *b = PartyCliNextBattle(&cursor))
        passed.push_back(b->index);
    EXPECT_EQ(passed, (std::vector<u32>{1, 2, 4, 10}));
    Receive(Msg(445).U8(4));
    Receive(Msg(445).U8(200)); // beyond the list
    EXPECT_EQ(PartyCliGetBattle(4), nullptr);
    Receive(Msg(442));
    cursor = 0;
    EXPECT_EQ(PartyCliNextBattle(&cursor), nullptr);
}

// Invitations: linked by 458 and 459, unlinked with their reasons; the
// requests about them only for the leader and for a party in the list.
TEST_F(PartyCli, InvitationsAndTheirRequests) {
    Own(7, {10});
    Build(20, {20});
    Build(21, {21});
    Receive16(459, {20});
    Receive16(458, {21});
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_INVITE_IN_ADDED, {20}), Line(UI_MSG_PARTY_INVITE_OUT_ADDED, {21})}));
    CArray<u32> in, out;
    PartyCliGetInvitesIn(&in);
    PartyCliGetInvitesOut(&out);
    ASSERT_EQ(in.Count(), 1u);
    EXPECT_EQ(in[0], 20u);
    EXPECT_EQ(out[0], 21u);
    EXPECT_TRUE(PartyCliIsInvitedPlayer(21));
    EXPECT_FALSE(PartyCliIsInvitedPlayer(20));

    EXPECT_FALSE(PartyCliAcceptInvite(21)) << "not an incoming one";
    EXPECT_FALSE(PartyCliCancelInvite(20)) << "not an outgoing one";
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(PartyCliAcceptInvite(20));
    EXPECT_TRUE(PartyCliCancelInvite(21));
    EXPECT_TRUE(PartyCliDeclineInvite(20));
    EXPECT_EQ(Sent(), Bytes(Msg(164).U16(20).U16(165).U16(21).U16(166).U16(20)));
    Receive(PARTY_MSG_OWN_PARTY, {2, 1}, {7, 0});
    EXPECT_FALSE(PartyCliAcceptInvite(20)) << "only the leader";
    EXPECT_FALSE(PartyCliInvitePlayer(5));
    EXPECT_FALSE(PartyCliKickPlayer(5));
    EXPECT_TRUE(Sent().empty());
    Heard();

    Receive16(463, {21});
    Receive16(462, {20});
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_INVITE_REMOVED, {21, 3}), Line(UI_MSG_PARTY_INVITE_REMOVED, {20, 2})}));
    Receive16(460, {21}); // already unlinked
    EXPECT_TRUE(Heard().empty());
}

// Each refusal code of the requests that tell the window, and the bits a
// sent request sets until its answer.
TEST_F(PartyCli, RequestsAreRefusedWithTheirCodes) {
    Own(7, {10, 11});
    // Start: the leader, unlocked, nothing outstanding.
    EXPECT_TRUE(PartyCliRequestStart());
    EXPECT_EQ(Sent(), Bytes(Msg(160)));
    EXPECT_FALSE(PartyCliRequestStart());
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_REQUEST_REFUSED, {2})}));
    ASSERT_EQ(m_chat.Count(), 1u);
    EXPECT_EQ(m_chat.Last().channel, PARTY_CHAT_CHANNEL);
    EXPECT_EQ(LastText(), Text(TextEncodeId(2599))) << "code 2 has no text of its own";
    Receive(Msg(446).U8(3));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_START_REFUSED, {3})}));
    EXPECT_EQ(m_chat.Count(), 2u) << "446 posts to the chat too";
    EXPECT_FALSE(PartyCliRequestCancelStart()) << "not locked";
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_REQUEST_REFUSED, {42})}));
    Receive(Msg(447));
    Heard();
    EXPECT_FALSE(PartyCliRequestStart()) << "locked";
    EXPECT_TRUE(PartyCliRequestCancelStart());
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_REQUEST_REFUSED, {42})}));
    EXPECT_EQ(Sent(), Bytes(Msg(161)));
    Receive(Msg(446).U8(3)); // the cancel's answer
    Heard();

    // Leaving a battle: one at a time until its answer.
    EXPECT_TRUE(PartyCliLeaveBattle());
    EXPECT_FALSE(PartyCliLeaveBattle());
    EXPECT_EQ(Sent(), Bytes(Msg(171)));
    Receive(Msg(476).U8(0));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_REQUEST_REFUSED, {42}), Line(UI_MSG_PARTY_LEAVE_BATTLE_ANSWER, {0})}));
    const size_t posted = m_chat.Count();

    // Battle requests: locked, state 0, the leader, a held battle.
    Receive(Msg(441).U8(3).U8(1).Text(u"B").U32(0).U8(0).U32(0));
    Heard();
    EXPECT_FALSE(PartyCliRequestBattle(0, u"x"));
    EXPECT_FALSE(PartyCliRequestBattle(4, u"x"));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_BATTLE_ANSWER, {42, 8}), Line(UI_MSG_PARTY_BATTLE_ANSWER, {42, 8})}));
    EXPECT_EQ(m_chat.Count(), posted) << "battle refusals stay out of the chat";
    EXPECT_TRUE(PartyCliRequestBattle(3, u"x"));
    EXPECT_EQ(Sent(), Bytes(Msg(172).U8(3).Text(u"x")));
    EXPECT_FALSE(PartyCliJoinBattle(PARTY_JOIN_NO_MAP, 1, 0));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_BATTLE_ANSWER, {2, 8})}));
    Receive(Msg(489).U8(12));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_BATTLE_ANSWER, {12, 8})}));
    EXPECT_TRUE(PartyCliJoinBattle(30, 5, 1));
    EXPECT_EQ(Sent(), Bytes(Msg(174).U16(30).U32(5).U8(1)));
    Receive(Msg(491).U8(3));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_BATTLE_ANSWER, {80, 3})}));
    EXPECT_EQ(LastText(), Text(TextEncodeId(2622)));
    Receive(PARTY_MSG_OWN_PARTY, {2, 1}, {7, 0});
    Heard();
    EXPECT_FALSE(PartyCliRequestBattle(3, u"x"));
    EXPECT_FALSE(PartyCliJoinBattle(PARTY_JOIN_NO_MAP, 1, 0));
    EXPECT_FALSE(PartyCliRequestStart());
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_BATTLE_ANSWER, {55, 8}), Line(UI_MSG_PARTY_BATTLE_ANSWER, {55, 8}),
                              Line(UI_MSG_PARTY_REQUEST_REFUSED, {42})}));
    Receive(Msg(448));
    Heard();
    EXPECT_FALSE(PartyCliRequestStart());
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_REQUEST_REFUSED, {55})}));
    EXPECT_TRUE(Sent().empty());
}

// 175 only for the leader with flag 0x20, nothing outstanding, state 0; a
// tournament request names the first battle of that tournament.
TEST_F(PartyCli, StartingABattleAndATournament) {
    Own(7, {10});
    EXPECT_FALSE(PartyCliStartBattle()) << "not startable";
    Receive(Msg(478));
    EXPECT_TRUE(PartyCliStartBattle());
    EXPECT_FALSE(PartyCliStartBattle()) << "outstanding";
    Receive(Msg(490).Text(u"Done"));
    EXPECT_EQ(LastText(), u"Done");
    Receive(Msg(479).U8(1).U8(0).Text(u""));
    EXPECT_FALSE(PartyCliStartBattle()) << "a battle state";
    Heard();
    EXPECT_FALSE(PartyCliJoinBattle(30, 1, 0));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_BATTLE_ANSWER, {42, 8})}));
    Receive(Msg(479).U8(0).U8(0).Text(u""));
    EXPECT_TRUE(PartyCliStartBattle());
    EXPECT_EQ(Sent(), Bytes(Msg(175).U16(175)));

    Tournament(60, 1);
    Receive(Msg(447));
    Receive(Msg(490).Text(u""));
    Receive(Msg(441).U8(6).U8(7).Text(u"T").U32(0).U8(0).U32(60));
    Receive(Msg(441).U8(8).U8(7).Text(u"T").U32(0).U8(0).U32(60));
    EXPECT_TRUE(PartyCliRequestTournament(60));
    EXPECT_EQ(Sent(), Bytes(Msg(172).U8(6).Text(u"")));
}

// 170 needs a second member, counting players, henchmen and heroes; the
// travels go out whatever the party.
TEST_F(PartyCli, LeavingAndTravelling) {
    EXPECT_FALSE(PartyCliLeave()) << "no own party";
    Own(7, {10});
    EXPECT_FALSE(PartyCliLeave());
    Receive(456, {2, 2, 2, 1, 1}, {7, 10, 501, 0, 0});
    EXPECT_TRUE(PartyCliLeave());
    const u8 key[16] = {1, 2, 3};
    EXPECT_TRUE(PartyCliTravelToKey(key, 1));
    EXPECT_TRUE(PartyCliTravelToMap(549, (u32)-3, 0, (u32)-1, 1));
    EXPECT_TRUE(PartyCliTravelOther(2));
    GameWire sent = Msg(170).U16(184);
    for (u8 b : key)
        sent.U8(b);
    sent.U8(1).U16(185).U16(549).U8(253).U16(0).U8(255).U8(1).U16(186).U8(2);
    EXPECT_EQ(Sent(), Bytes(sent));
}

// Reason texts: codes without their own text and codes from 80 on read
// text 2599; a notice index from 8 on has no text.
TEST_F(PartyCli, ReasonAndNoticeTexts) {
    const struct {
        u32 code, textId;
    } rows[] = {{0, 59896}, {2, 2599}, {33, 2599}, {42, 2599}, {55, 2610}, {79, 89156}, {80, 2599}, {255, 2599}};
    for (const auto &row : rows)
        EXPECT_EQ(Text(PartyCliGetReasonText(row.code)), Text(TextEncodeId(row.textId))) << row.code;
    EXPECT_EQ(Text(PartyCliGetNoticeText(7)), Text(TextEncodeId(51804)));
    EXPECT_EQ(PartyCliGetNoticeText(8), nullptr);
    Receive(Msg(492).U8(9));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_NOTICE_TEXT, {9})}));
    EXPECT_EQ(LastText(), u"");
}

// Team agents: a party id not held gets a record; removal refreshes even
// when the agent was not there.
TEST_F(PartyCli, TeamAgentsMakeTheirParty) {
    PartyCliAddMinion(40, 700);
    PartyCliAddMinion(40, 700);
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_MINION_ADDED, {40, 700})}));
    EXPECT_EQ(PartyCliGetMinionCount(40), 1u);
    EXPECT_EQ(PartyCliFindRosterAgent(40, 700)->kind, (u32)PARTY_ROSTER_AGENT);
    PartyCliRemoveMinion(40, 701);
    PartyCliRemoveMinion(40, 700);
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_MINION_REMOVED, {40, 700})}));
    EXPECT_EQ(PartyCliGetMinionCount(40), 0u);
}

// The selection lists: kept and handed to the window again instead of being
// asked for twice.
TEST_F(PartyCli, SelectionListsAreAskedForOnce) {
    EXPECT_TRUE(PartyCliRequestSelectionLists());
    EXPECT_EQ(Sent(), Bytes(Msg(162)));
    Receive(Msg(477).U16(2).U16(5).U16(0xFFFF).U8(1).U32(1).U32(2).U32(3));
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_SELECTION_LISTS)}));
    const PartySelectionLists lists = PartyCliGetSelectionLists();
    ASSERT_EQ(lists.values->Count(), 2u);
    EXPECT_EQ((*lists.values)[1], 0xFFFFu);
    ASSERT_EQ(lists.triples->Count(), 1u);
    EXPECT_EQ((*lists.triples)[0].c, 3u);
    EXPECT_FALSE(PartyCliRequestSelectionLists());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Heard(), Lines({Line(UI_MSG_PARTY_SELECTION_LISTS)}));
}

} // namespace party_test
