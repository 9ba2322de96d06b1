// The skill inventory through the server's messages and the readers: each
// case compares what the interface heard with a golden list, and each
// message that breaks the server's promises logs and changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/vx/char/cli/skill_fixture.h"

namespace skillinv_test {

using skill_test::AGENT;
using skill_test::Bar;
using skill_test::InvAdded;
using skill_test::InvLoaded;
using skill_test::InvRemoved;
using skill_test::Msg;

using Held = std::vector<std::pair<u32, u32>>;

class SkillInv : public skill_test::SkillFixture {
protected:
    // Every held skill with its copies, by enumeration.
    static Held Enumerated() {
        Held held;
        // Both outputs start at 7, a value the end of the enumeration must overwrite. The cursor
        // has to start at 0 and is then moved on by the calls.
        u32 cursor = 0, skill = 7, copies = 7;
        while (CharSkillInvEnum(&cursor, &skill, &copies))
            held.push_back({skill, copies});
        // The call that reports the end also sets both outputs to 0, even when nothing is held and
        // it is the first call.
        EXPECT_EQ(skill, 0u);
        EXPECT_EQ(copies, 0u);
        return held;
    }
};

TEST_F(SkillInv, EdgeCasesAnnounceWhatTheyChange) {
    // The held column is in rising order of skill, the order in which the enumeration gives them.
    const struct {
        const char *name;
        std::function<void()> steps;
        std::vector<Msg> heard;
        Held held;
    } rows[] = {
        {"a skill held three times is removed copy by copy, the highest first",
         [] {
             // Adding three copies is announced once, with the highest copy number, 2. The removal
             // is announced for each copy, from 2 down to 0.
             CharSkillInvAdd(40, 3);
             CharSkillInvRemove(40);
         },
         {InvAdded(40, 2), InvRemoved(40, 2), InvRemoved(40, 1), InvRemoved(40, 0)},
         {}},
        {"removing a skill not held still announces copy 0",
         [] { CharSkillInvRemove(41); },
         {InvRemoved(41, 0)},
         {}},
        {"replacing copy 1 of two leaves one copy",
         [] {
             CharSkillInvAdd(5, 2);
             // Takes copy 1 of skill 5 and gives one copy of skill 7, so each is held once. A Bar
             // is heard as well, although the row itself makes no bar.
             CharSkillInvReplace(7, 5, 1);
         },
         {InvAdded(5, 1), InvAdded(7, 0), InvRemoved(5, 1), Bar(AGENT)},
         {{5, 1}, {7, 1}}},
        {"replacing the single copy of a skill lets it go",
         [] {
             // A set is silent, so the list begins with the replacement.
             CharSkillInvSet(5, 1);
             CharSkillInvReplace(7, 5, 0);
         },
         {InvAdded(7, 0), InvRemoved(5, 0), Bar(AGENT)},
         {{7, 1}}},
        {"a record of one copy goes when replaced",
         [] {
             // An add of one copy leaves a copy record, unlike the set to 1 in the row before. The
             // replacement has to drop both the record and the held bit.
             CharSkillInvAdd(5, 1);
             CharSkillInvReplace(7, 5, 0);
         },
         {InvAdded(5, 0), InvAdded(7, 0), InvRemoved(5, 0), Bar(AGENT)},
         {{7, 1}}},
        {"enumeration skips the unset bits and ends after the highest skill",
         [] {
             // Bit b of word w stands for skill 32 * w + b: 0x6 in word 0 gives skills 1 and 2,
             // and the top bit of word 2 gives 2 * 32 + 31 = 95. Skills without a copy record
             // count as one copy.
             const u32 bits[] = {0x00000006, 0, 0x80000000, 0};
             CharSkillInvLoad(4, bits);
             CharSkillInvSet(95, 4);
         },
         {InvLoaded()},
         {{1, 1}, {2, 1}, {95, 4}}},
        {"setting one copy drops the record and the skill still has one",
         [] {
             CharSkillInvSet(30, 3);
             CharSkillInvSet(30, 1);
             // One copy is the same as having no record, so the record array must be empty while
             // the held bit stays.
             EXPECT_EQ(CharCliGetContext()->skillInventory.m_inventoryCountSortArray.Count(), 0u);
         },
         {},
         {{30, 1}}},
        {"setting no copies lets the skill go",
         [] {
             CharSkillInvSet(30, 3);
             CharSkillInvSet(30, 0);
         },
         {},
         {}},
        {"a load keeps the copy records; a skill loaded again reads them",
         [] {
             CharSkillInvAdd(33, 2);
             const u32 none[] = {0};
             CharSkillInvLoad(1, none);
             // The held bit decides first: the record of two copies still exists, but reads as 0
             // while the skill is not held.
             EXPECT_EQ(CharSkillInvGetCopies(33), 0u);
             // Bit 1 of word 1 is skill 33 again, and the old record gives its two copies back.
             const u32 bits[] = {0, 0x2};
             CharSkillInvLoad(2, bits);
         },
         {InvAdded(33, 1), InvLoaded(), InvLoaded()},
         {{33, 2}}},
        {"the second set changes no held skill and says nothing",
         [] {
             const u32 bits[] = {0xFF};
             CharSkillInvLoadFirst(1, bits);
             // The eight bits arrive in the second set as one word, while the enumeration of held
             // skills stays empty.
             EXPECT_EQ(CharCliGetContext()->skillInventory.secondSkillSet.Count(), 1u);
         },
         {},
         {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        Heard();
        Logged().clear();
        row.steps();
        EXPECT_EQ(Heard(), row.heard);
        EXPECT_EQ(Enumerated(), row.held);
        // The reader for a single skill must agree with the enumeration on the copies.
        for (const auto &[skill, copies] : row.held)
            EXPECT_EQ(CharSkillInvGetCopies(skill), copies) << skill;
        EXPECT_TRUE(Logged().empty()) << Logged().front();
    }
}

// Loading drops trailing zero words; the set grows no further than the
// highest held skill.
TEST_F(SkillInv, TheHeldSetKeepsNoTrailingZeroWords) {
    // The words not listed are zero. Skill 4 is bit 4 of word 0 and skill 64 is bit 0 of word 2,
    // so three of the 128 words are kept.
    const u32 bits[128] = {0x10, 0, 0x1};
    CharSkillInvLoad(128, bits);
    EXPECT_EQ(CharCliGetContext()->skillInventory.heldSkills.Count(), 3u);
    // Clearing skill 64 leaves words 1 and 2 zero, and both are dropped, not just the last one.
    CharSkillInvRemove(64);
    EXPECT_EQ(CharCliGetContext()->skillInventory.heldSkills.Count(), 1u);
    EXPECT_EQ(CharSkillInvGetCopies(4), 1u);
    EXPECT_EQ(CharSkillInvGetCopies(100000), 0u) << "beyond the set";
}

TEST_F(SkillInv, MessagesThatBreakTheServersPromisesLogAndChangeNothing) {
    // The inventory made in the loop is chosen so that each row breaks one rule. The limit shown
    // by the 1025 row is 1024 copies, and 1128481603 is 0x43434343 in decimal.
    const struct {
        const char *name;
        std::function<void()> message;
        const char *logged;
    } rows[] = {
        {"zero copies added", [] { CharSkillInvAdd(8, 0); }, "CharSkillInvAdd (skill 8, copies 0): No skill or no copies"},
        {"skill 0 added", [] { CharSkillInvAdd(0, 1); }, "CharSkillInvAdd (skill 0, copies 1): No skill or no copies"},
        {"skill 0 set", [] { CharSkillInvSet(0, 2); }, "CharSkillInvSet (copies 2): Skill 0"},
        {"more copies added than the inventory keeps", [] { CharSkillInvAdd(5, CHAR_SKILL_INV_COPIES_MAX + 1); },
         "CharSkillInvAdd (skill 5, copies 1025): Too many copies"},
        {"more copies set than the inventory keeps", [] { CharSkillInvSet(6, 0x43434343); },
         "CharSkillInvSet (skill 6, copies 1128481603): Too many copies"},
        {"a skill replaced by itself", [] { CharSkillInvReplace(5, 5, 0); },
         "CharSkillInvReplace (target 5, source 5, copy 0): Skill replaced by itself"},
        {"a target with a copy record", [] { CharSkillInvReplace(6, 5, 0); },
         "CharSkillInvReplace (target 6, source 5, copy 0): Target has a copy record"},
        {"a copy the source lacks", [] { CharSkillInvReplace(9, 5, 2); },
         "CharSkillInvReplace (target 9, source 5, copy 2): Copy out of range"},
        {"a copy of a skill without a record beyond the first", [] { CharSkillInvReplace(9, 7, 1); },
         "CharSkillInvReplace (target 9, source 7, copy 1): Copy out of range"},
        {"skill 0 as the target", [] { CharSkillInvReplace(0, 5, 0); },
         "CharSkillInvReplace (target 0, source 5, copy 0): Skill 0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Reset();
        MakeBar(AGENT, {5, 5, 7}, {0, 1, 0});
        // Skill 5 has a record of two copies, so copies 0 and 1 can be replaced and copy 2 is out
        // of range.
        CharSkillInvAdd(5, 2);
        // One added copy leaves a record, which is what bars skill 6 as the target of a
        // replacement.
        CharSkillInvAdd(6, 1);
        // A set to one copy leaves no record, so skill 7 has copy 0 alone and copy 1 is refused.
        CharSkillInvSet(7, 1);
        Heard();
        Logged().clear();
        row.message();
        EXPECT_EQ(Logged(), std::vector<std::string>{row.logged});
        EXPECT_TRUE(Heard().empty());
        EXPECT_EQ(Enumerated(), (Held{{5, 2}, {6, 1}, {7, 1}}));
        // The bar is compared too, since a replacement also rewrites the hot keys that hold the
        // source skill.
        EXPECT_EQ(Skills(AGENT), (std::vector<u32>{5, 5, 7, 0, 0, 0, 0, 0}));
        EXPECT_EQ(Copies(AGENT), (std::vector<u32>{0, 1, 0, 0, 0, 0, 0, 0}));
    }
}

// A loaded set that holds skill 0 is kept without it.
TEST_F(SkillInv, ALoadedSkillZeroIsDropped) {
    // Bits 0 and 1 stand for skills 0 and 1. Unlike the messages above, this one is not refused as
    // a whole: it is logged, skill 1 is loaded and the load is announced.
    const u32 bits[] = {0x3};
    CharSkillInvLoad(1, bits);
    EXPECT_EQ(Logged(), std::vector<std::string>{"CharSkillInvLoad: Skill 0 held"});
    EXPECT_EQ(Heard(), std::vector<Msg>{InvLoaded()});
    EXPECT_EQ(Enumerated(), (Held{{1, 1}}));
    EXPECT_EQ(CharSkillInvGetCopies(0), 0u);
}

} // namespace skillinv_test
