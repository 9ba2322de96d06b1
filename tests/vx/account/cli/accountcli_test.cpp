// The account client through the game connection: features, promotions on
// the stepped seconds clock, flag and skill bits, PvP unlocks single and as
// a full list, and the server data it refuses.
#include "vx/account/cli/accountcli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/event/event.h"
#include "tests/vx/account/cli/account_fixture.h"
#include "vx/const/const.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/uiaccountunlock.h"

namespace {

using account_test::AccountFixture;
using Lines = std::vector<std::string>;

// Plays the server to the account client. The helpers build single game messages by number and
// pass them through Receive, so a test runs the client's real message handlers instead of calling
// them directly. Afterwards it compares the interface messages from Heard(), which hands out what
// was raised since its last call, the refusals from Failures(), and the client's own state.
// Because Heard() starts afresh after a call, the order of calls and checks inside a test matters.
class AccountCliTest : public AccountFixture {
protected:
    // Total goes ahead of used on the wire. The client reports what is left, so (9, 6, 1) reads
    // back as 5 of 6.
    void Feature(u32 feature, u32 total, u32 used) { Receive(Msg(16).U16(feature).U16(total).U16(used)); }
    void PromotionAdd(u32 id, u32 countdown, u32 offer) { Receive(Msg(21).U8(id).U32(countdown).U32(offer)); }
    void Countdown(u32 id, u32 countdown) { Receive(Msg(22).U8(id).U32(countdown)); }
    void PromotionRemove(u32 id) { Receive(Msg(20).U8(id)); }
    // The number of words goes ahead in one byte, so a list must stay within 255 words.
    static GameWire Words(GameWire wire, const std::vector<u32> &words) {
        wire.U8((u32)words.size());
        for (u32 w : words)
            wire.U32(w);
        return wire;
    }
    // A nonzero `silent` still stores the unlock and its words but raises no interface message.
    // The change is live at once, unlike Pending, whose entries wait for message 28.
    void Unlock(u32 unlock, u32 silent, const std::vector<u32> &words) {
        Receive(Words(Msg(26).U16(unlock).U8(silent), words));
    }
    void Pending(u32 unlock, const std::vector<u32> &words) { Receive(Words(Msg(27).U16(unlock), words)); }

    // A record holds only a start and a count into one shared pool, so the words are the slice
    // from start to start + count. An unlock without a record and a record without words both give
    // an empty result; RecordIds tells the two apart.
    static std::vector<u32> UnlockWords(u32 unlock) {
        const AccountPvpUnlockSet &pvp = AccountCliGetContext()->pvp;
        for (const AccountPvpUnlock &r : pvp.records) {
            if (r.unlock == unlock)
                return std::vector<u32>(pvp.pool.m_data + r.start, pvp.pool.m_data + r.start + r.count);
        }
        return {};
    }
    // Ids come out in stored order, unsorted here, so comparing them also checks that the client
    // keeps its records in ascending order.
    static std::vector<u32> RecordIds() {
        std::vector<u32> out;
        for (const AccountPvpUnlock &r : AccountCliGetContext()->pvp.records)
            out.push_back(r.unlock);
        return out;
    }
};

TEST_F(AccountCliTest, FeaturesStaySortedAndCountWhatIsLeft) {
    Feature(9, 4, 1);
    Feature(2, 5, 3);
    Feature(5, 1, 1);   // between the two
    Feature(36, 1, 4);  // used more than given
    Feature(9, 6, 1);   // overwritten
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_FEATURE, {9, 4, 1}), Line(UI_MSG_ACCOUNT_FEATURE, {2, 5, 3}),
                              Line(UI_MSG_ACCOUNT_FEATURE, {5, 1, 1}), Line(UI_MSG_ACCOUNT_FEATURE, {36, 1, 4}),
                              Line(UI_MSG_ACCOUNT_FEATURE, {9, 6, 1})}));
    std::vector<u32> ids;
    for (const AccountFeature &f : AccountCliGetContext()->features)
        ids.push_back(f.feature);
    // Feature 9 arrived twice but is listed once: the second message overwrote the record in
    // place.
    EXPECT_EQ(ids, (std::vector<u32>{2, 5, 9, 36}));
    struct Row {
        u32 feature, count, total;
    };
    // Left over is total minus used, 6 - 1 = 5 for feature 9. Feature 36 has 1 - 4, which must
    // stop at 0 and not wrap around in unsigned arithmetic. Feature 7 was not sent and reads as 0
    // of 0.
    const Row rows[] = {{9, 5, 6}, {2, 2, 5}, {5, 0, 1}, {36, 0, 1}, {7, 0, 0}};
    for (const Row &row : rows) {
        EXPECT_EQ(AccountCliGetFeatureCount(row.feature), row.count) << row.feature;
        EXPECT_EQ(AccountCliGetFeatureTotal(row.feature), row.total) << row.feature;
    }
    // The interface's unlock types read the same counts.
    EXPECT_EQ(UiAccountFeatureIsUnlocked(3), 2u);

    // An id outside the features is refused.
    Feature(ACCOUNT_FEATURES, 1, 0);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Failures(), (Lines{"AccountCliFeature (feature 132): Feature out of range"}));

    // The game connection's end, as the network client posts it, reaches
    // the account client through the mission client once the connection
    // was up.
    PromotionAdd(2, 100, 100);
    // The mission client has to run before the two events are posted, as it is the one that
    // carries the connection's end over to the account client.
    MissionCliStartup();
    const GcGameEnterRecord entered = {};
    ASSERT_EQ(EventPost(m_context, 0, GC_EVENT_GAME_ENTERED, &entered, sizeof(entered)), 1u);
    const u32 reason = GC_GAME_REASON_CLOSED;
    ASSERT_EQ(EventPost(m_context, 0, GC_EVENT_GAME_DISCONNECTED, &reason, sizeof(reason)), 1u);
    Pass(0);
    MissionCliShutdown();
    MissionStateReset();
    // Feature 9 had a total of 6 and promotion 2 was active before the end, so these two checks
    // show that both lists were emptied.
    EXPECT_EQ(AccountCliGetFeatureTotal(9), 0u);
    EXPECT_EQ(AccountCliGetPromotion(), ACCOUNT_PROMOTION_NONE);
}

TEST_F(AccountCliTest, PromotionWarningsFollowTheSecondsClock) {
    EXPECT_EQ(AccountCliGetPromotion(), ACCOUNT_PROMOTION_NONE);
    const u32 start = Seconds();
    // The countdown and the offer are sent as seconds from now. The active message carries both,
    // and the offer's end on the seconds clock as its last value.
    PromotionAdd(3, 3000, 7200);
    EXPECT_EQ(AccountCliGetPromotion(), 3u);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_ACTIVE, {3, 3000, 7200, start + 7200})}));

    // 3000 - 301 leaves 2699. Taken at its word, the next message would move the end 301 seconds
    // later, but a countdown can only be shortened.
    StepSeconds(301);
    Countdown(3, 3000); // later than the countdown's end: kept, 2699 left
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_WARNING, {3, 2699, 0})}));
    // 2699 - 900 = 1799 seconds are left, and the 5000 of the next message is again later than the
    // stored end.
    StepSeconds(900);
    Countdown(3, 5000);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_WARNING, {3, 1799, 0})}));
    Countdown(3, 400); // shortened
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_WARNING, {3, 400, 0})}));
    // Counted from the shortened end: 400 - 120 = 280.
    StepSeconds(120);
    Countdown(3, 1000);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_WARNING, {3, 280, 0})}));
    Countdown(3, 20); // the last two thresholds in one message
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_WARNING, {3, 20, 0}),
                              Line(UI_MSG_ACCOUNT_PROMOTION_WARNING, {3, 20, 0})}));
    Countdown(3, 10); // each warning once
    Countdown(8, 10); // unknown: ignored
    EXPECT_TRUE(Heard().empty());

    // A waiting promotion below 30 seconds raises all six at once.
    PromotionAdd(4, 10000, 20000);
    // Promotion 3 is still active, so 4 is stored without an active message and waits its turn.
    EXPECT_TRUE(Heard().empty());
    Countdown(4, 25);
    EXPECT_EQ(Heard(), Lines(6, Line(UI_MSG_ACCOUNT_PROMOTION_WARNING, {4, 25, 0})));

    // Removing the active one starts the next one's countdown now.
    StepSeconds(5);
    // The offer of promotion 4 has been running since it was added five seconds ago, so 19995
    // seconds of it are left. Its countdown did not run while it waited: the active message still
    // says 25.
    const u32 now = Seconds();
    const u32 offerEnd = now - 5 + 20000;
    PromotionRemove(3);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_REMOVED, {3}),
                              Line(UI_MSG_ACCOUNT_PROMOTION_ACTIVE, {4, 25, offerEnd - now, offerEnd})}));
    // The removed record has left the list, so the waiting one is now first. Its countdown became
    // an end on the clock only at this moment.
    EXPECT_EQ(AccountCliGetContext()->promotions[0].countdownEnd, TimeGetSeconds() + 25);
    EXPECT_EQ(AccountCliGetPromotion(), 4u);

    // Renewing clears the warnings and marks the passed ones silently.
    PromotionAdd(4, 100, 100);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_ACTIVE, {4, 100, 100, now + 100})}));
    // One bit stands for one of the six warnings. With 100 seconds left four of them are already
    // passed, which sets the low four bits, 0xF. Going down to 50 then raises just the fifth.
    EXPECT_EQ(AccountCliGetContext()->promotions[0].warnings, 0xFu);
    Countdown(4, 50);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_WARNING, {4, 50, 0})}));

    PromotionRemove(9); // unknown: ignored
    PromotionRemove(4);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PROMOTION_REMOVED, {4})}));
    EXPECT_EQ(AccountCliGetPromotion(), ACCOUNT_PROMOTION_NONE);

    // The id equals the number of promotions, 10, and is the first one out of range. The 9 above
    // was within the range but not in the list, which is ignored without a failure.
    PromotionAdd(ACCOUNT_PROMOTIONS, 10, 10);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(Failures(), (Lines{"AccountCliPromotionAdd (promotion 10): Promotion out of range"}));
    EXPECT_EQ(AccountCliGetPromotion(), ACCOUNT_PROMOTION_NONE);
}

TEST_F(AccountCliTest, FlagAndSkillBits) {
    // Held by reference, so the checks below read the live bits after the messages and not a copy
    // from the start.
    const CBitArray &flags = AccountCliGetContext()->flags;
    Receive(Msg(24).U8(40).U8(1).U32(2).U32(3).U8(0));
    // The last byte is the silent mark. Bit 3 is set all the same, but no hero message for it
    // appears in the list below.
    Receive(Msg(24).U8(3).U8(0).U32(0).U32(0).U8(1)); // silent
    EXPECT_TRUE(flags.BitTest(40) && flags.BitTest(3));
    Receive(Msg(17).U8(40));
    EXPECT_FALSE(flags.BitTest(40));
    // Count() is in words, not set bits. Flag 40 was bit 8 of the second word; clearing it left
    // that word zero, and only the word with bit 3 remains.
    EXPECT_EQ(flags.Count(), 1u); // the emptied word went
    // Two words replace the whole array. 0x10 in the first is flag 4 and 0x1 in the second is flag
    // 32; flag 3 is not among them and goes.
    Receive(Msg(25).U16(2).U32(0x10).U32(0x1));
    EXPECT_TRUE(flags.BitTest(4) && flags.BitTest(32) && !flags.BitTest(3));
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_HERO_UNLOCKED, {40, 1, 2, 3}), Line(UI_MSG_ACCOUNT_FLAG_CLEARED, {40}),
                              Line(UI_MSG_ACCOUNT_FLAGS_REPLACED, {})}));

    const CBitArray &skills = AccountCliGetUnlockedSkills();
    Receive(Msg(29).U16(100).U8(0));
    Receive(Msg(29).U16(101).U8(1));
    Receive(Msg(19).U16(100));
    EXPECT_TRUE(!skills.BitTest(100) && skills.BitTest(101));
    // Three words: the 1 is skill 0, and the 2 in the third word is skill 2 * 32 + 1 = 65. Skill
    // 101 would sit in a fourth word, so the replacement drops it.
    Receive(Msg(30).U16(3).U32(1).U32(0).U32(2));
    EXPECT_TRUE(skills.BitTest(0) && skills.BitTest(65) && !skills.BitTest(101));
    Receive(Msg(23).Text(u"Welcome back"));
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_SKILL_UNLOCKED, {100}), Line(UI_MSG_ACCOUNT_SKILL_LOCKED, {100}),
                              Line(UI_MSG_ACCOUNT_SKILLS_REPLACED, {}), Line(UI_MSG_ACCOUNT_NOTICE, {}) + " Welcome back"}));

    // Past the skills the bits can hold: refused.
    Receive(Msg(29).U16(ACCOUNT_SKILL_WORDS * 32).U8(0));
    EXPECT_TRUE(Heard().empty());
    // The refused id must not have grown the array either: it still has the three words of the
    // last replacement.
    EXPECT_EQ(skills.Count(), 3u);
    EXPECT_EQ(Failures(), (Lines{"AccountCliSkillUnlock (skill 4096): Skill out of range"}));
}

TEST_F(AccountCliTest, SingleUnlocksKeepTheirWords) {
    // The unlock message also carries the model file of the item's table row, so the expected
    // value is read from that table.
    const u32 row5 = ConstItemPvpGetUnlock(5)->modelFileId;
    Unlock(5, 0, {1, 2});
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PVP_ITEM_UNLOCKED, {5, 0, row5})}));
    EXPECT_TRUE(AccountCliGetPvpUnlocks().BitTest(5));
    Unlock(5, 1, {3, 4}); // same count: in place
    EXPECT_EQ(UnlockWords(5), (std::vector<u32>{3, 4}));
    // The pool is checked along with the words: still 2 means the new words took the old ones'
    // place.
    EXPECT_EQ(AccountCliGetContext()->pvp.pool.Count(), 2u);
    Unlock(5, 1, {7, 8, 9}); // another count: appended, the old words unused
    EXPECT_EQ(UnlockWords(5), (std::vector<u32>{7, 8, 9}));
    // The 2 old words stay behind as a gap and the 3 new ones follow, which makes 5.
    EXPECT_EQ(AccountCliGetContext()->pvp.pool.Count(), 5u);
    // An unlock without words still gets a record, and it is sorted in ahead of 5 although it came
    // later.
    Unlock(1, 1, {});
    EXPECT_EQ(RecordIds(), (std::vector<u32>{1, 5}));
    EXPECT_TRUE(Heard().empty());

    Receive(Msg(18).U16(9)); // not owned: nothing
    EXPECT_TRUE(Heard().empty());
    Receive(Msg(18).U16(5));
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED, {5})}));
    // The owned bit and the record are stored apart, so a removal has to take away both.
    EXPECT_FALSE(AccountCliGetPvpUnlocks().BitTest(5));
    EXPECT_EQ(RecordIds(), (std::vector<u32>{1}));

    // An unlock past the table is logged and changes nothing.
    Unlock(ITEM_PVP_UNLOCK_COUNT, 0, {1});
    Pending(ITEM_PVP_UNLOCK_COUNT, {1});
    EXPECT_TRUE(Heard().empty());
    EXPECT_FALSE(AccountCliGetPvpUnlocks().BitTest(ITEM_PVP_UNLOCK_COUNT));
    EXPECT_EQ(Failures(), (Lines{"AccountCliPvpUnlock (unlock 390): Unlock out of range",
                                 "AccountCliPvpUnlockPending (unlock 390): Unlock out of range"}));
}

TEST_F(AccountCliTest, AFullListReplacesEverySingleUnlock) {
    Unlock(5, 1, {1});
    Unlock(6, 1, {2});
    // The two single unlocks do not count as a received list; the mark goes up only with the
    // list's end message.
    EXPECT_EQ(AccountCliPvpUnlocksReceived(), 0u);
    // Out of order as the server may send them.
    Pending(9, {11, 12});
    Pending(2, {});
    Pending(6, {13});
    EXPECT_TRUE(AccountCliGetPvpUnlocks().BitTest(5)); // not before the end
    // The end message puts the pending list in place of the live one: 5 is not in it and goes,
    // while 6 changes its word from 2 to 13. The ids sent as 9, 2, 6 end up in ascending order.
    Receive(Msg(28));
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PVP_UNLOCKS_RECEIVED, {})}));
    EXPECT_EQ(AccountCliPvpUnlocksReceived(), 1u);
    EXPECT_FALSE(AccountCliGetPvpUnlocks().BitTest(5));
    EXPECT_EQ(RecordIds(), (std::vector<u32>{2, 6, 9}));
    EXPECT_EQ(UnlockWords(9), (std::vector<u32>{11, 12}));
    EXPECT_EQ(UnlockWords(6), (std::vector<u32>{13}));
    // Every unlock of the list can be removed again.
    Receive(Msg(18).U16(9));
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_ACCOUNT_PVP_UNLOCK_REMOVED, {9})}));

    // A list the connection's end cut short is dropped; the live one stays.
    Pending(100, {1});
    AccountCliDisconnect();
    EXPECT_EQ(RecordIds(), (std::vector<u32>{2, 6}));
    EXPECT_EQ(AccountCliGetContext()->pending.records.Count(), 0u);
    EXPECT_EQ(AccountCliPvpUnlocksReceived(), 1u);
}

TEST_F(AccountCliTest, ThePoolStaysBoundedWhateverTheUpdates) {
    // This unlock is not touched again. Its word must survive whatever the client does to make
    // room in the pool, so it shows that other records' slices are kept right.
    Unlock(1, 1, {41});
    std::vector<u32> last;
    for (u32 i = 0; i < 500; ++i) {
        // The length alternates between the maximum and one less, so no update has the count of
        // the one before and none can be written in place. Each would leave a gap behind, and the
        // pool stays within its limit only if the gaps are reclaimed. The fill value i tells the
        // updates apart.
        last.assign(ACCOUNT_PVP_UNLOCK_WORDS - (i % 2), i);
        Unlock(7, 1, last);
        ASSERT_LE(AccountCliGetContext()->pvp.pool.Count(), ACCOUNT_PVP_POOL_WORDS) << i;
    }
    EXPECT_EQ(UnlockWords(7), last);
    EXPECT_EQ(UnlockWords(1), (std::vector<u32>{41}));
    // The pending list has a pool of its own under the same limit. An id repeated within the list
    // replaces its earlier entry, so 500 messages leave one record.
    for (u32 i = 0; i < 500; ++i)
        Pending(3, std::vector<u32>(ACCOUNT_PVP_UNLOCK_WORDS - (i % 2), i));
    EXPECT_LE(AccountCliGetContext()->pending.pool.Count(), ACCOUNT_PVP_POOL_WORDS);
    EXPECT_EQ(AccountCliGetContext()->pending.records.Count(), 1u);
}

} // namespace
