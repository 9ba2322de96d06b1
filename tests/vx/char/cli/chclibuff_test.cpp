// Buffs on and by agents: what the lists hold after each sequence of the
// server's buff messages, what the interface hears of it, and every
// message that does not fit what the client holds logged and ignored.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/char/cli/chcliupdate.h"

namespace chclibuff_test {

using char_test::CharFrameFixture;

// ANA's id is below BRAM's and Lists() follows the table's agent order, so a row that touches both
// agents expects the "5:" line before the "6:" line whichever message came first.
constexpr u32 ANA = 5;
constexpr u32 BRAM = 6;
// Target() leaves this skill out of its text when the value is 0, so a buff made with any other
// skill, such as 44, stands out in the lists.
constexpr u32 SKILL = 120;

// %g drops trailing zeros, so 2.5f reads "2.5s" and 1.0f reads "1s"; expected strings must be
// written the same way.
std::string Seconds(float seconds) {
    char text[32];
    snprintf(text, sizeof(text), "%gs", seconds);
    return text;
}

// Registers a listener frame for the five buff messages and turns each one into a line of text, so
// that a test can compare what was heard and what is held as plain strings.
class CharBuff : public CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        // The record is static and outlives each test, so lines from the previous test must go
        // before the listener hears anything.
        s_buffsHeard.clear();
        // Start times are printed relative to this moment, taken after the base SetUp; a buff
        // added before any TimeAdvance therefore reads "@0".
        s_start = TimeGetMs();
        m_buffListener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : {UI_MSG_BUFF_TARGET_ADDED, UI_MSG_BUFF_TARGET_EXTENDED, UI_MSG_BUFF_TARGET_REMOVED,
                          UI_MSG_BUFF_SOURCE_ADDED, UI_MSG_BUFF_SOURCE_REMOVED})
            FrameSubscribe(m_buffListener, msgId);
    }
    void TearDown() override {
        // The listener goes before the base fixture is torn down, the reverse of the order in
        // SetUp.
        FrameDestroy(m_buffListener);
        CharFrameFixture::TearDown();
    }

    // Every agent's buffs as the readers enumerate them: "agent: source
    // [...] target [...]", agents in the table's order.
    static std::vector<std::string> Lists() {
        std::vector<std::string> lines;
        // Walks the state table itself, so an agent whose lists are empty still gives a line,
        // while an agent with no state gives none. The expectations rely on that difference.
        for (const BuffState &state : CharCliGetContext()->buffStateArray) {
            std::string line = std::to_string(state.agent) + ": source [";
            u32 cursor = 0;
            while (const BuffSource *b = CharCliBuffEnumSource(state.agent, &cursor))
                line += " " + std::to_string(b->buffId) + ">" + std::to_string(b->targetAgent);
            line += " ] target [";
            // Both enumerators advance the cursor they are given; without the reset the target
            // list would not be read from its start.
            cursor = 0;
            while (const BuffTarget *b = CharCliBuffEnumTarget(state.agent, &cursor))
                line += " " + Target(*b);
            lines.push_back(line + " ]");
        }
        return lines;
    }

    // Static because Listen and Target are static functions with no fixture object to reach.
    static inline std::vector<std::string> s_buffsHeard;
    static inline u32 s_start = 0;

private:
    // A target buff: "id<source" when maintained, "id~duration@ms since
    // the test began" when timed; skill and value when not the usual.
    static std::string Target(const BuffTarget &b) {
        std::string text = std::to_string(b.buffId);
        // A source agent of 0 marks a timed buff; only then are duration and start time printed.
        if (b.sourceAgent)
            text += "<" + std::to_string(b.sourceAgent);
        else
            text += "~" + Seconds(b.duration) + "@" + std::to_string(b.startTime - s_start);
        // Skill 44 with value 0 adds "(44,0)", so a refused message that overwrote an entry would
        // show in the list.
        if (b.skill != SKILL || b.value)
            text += "(" + std::to_string(b.skill) + "," + std::to_string(b.value) + ")";
        return text;
    }
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        std::string line;
        switch (hdr.msgId) {
        case UI_MSG_BUFF_TARGET_ADDED: {
            const auto *p = (const CharUiBuffTargetAdded *)msg;
            line = "target added " + std::to_string(p->agent) + " " + Target(*p->buff);
            break;
        }
        case UI_MSG_BUFF_TARGET_EXTENDED: {
            const auto *p = (const CharUiBuffTargetExtended *)msg;
            line = "target extended " + std::to_string(p->buffId) + " " + std::to_string(p->value) + " " +
                   Seconds(p->duration);
            break;
        }
        case UI_MSG_BUFF_TARGET_REMOVED:
            // The message pointer is itself the buff id, not the address of a payload, so the line
            // cannot name the agent.
            line = "target removed " + std::to_string((u32)(uintptr_t)msg);
            break;
        case UI_MSG_BUFF_SOURCE_ADDED: {
            const auto *p = (const CharUiBuffSourceAdded *)msg;
            line = "source added " + std::to_string(p->agent) + " " + std::to_string(p->buff->buffId) + ">" +
                   std::to_string(p->buff->targetAgent) + " skill " + std::to_string(p->buff->skill) + " value " +
                   std::to_string(p->buff->value);
            break;
        }
        case UI_MSG_BUFF_SOURCE_REMOVED: {
            const auto *p = (const CharUiBuffSourceRemoved *)msg;
            line = "source removed " + std::to_string(p->agent) + " " + std::to_string(p->buffId);
            break;
        }
        default:
            return 0;
        }
        s_buffsHeard.push_back(line);
        return 0;
    }

    FrameId m_buffListener = 0;
};

struct Row {
    const char *name;
    std::function<void()> messages;
    std::vector<std::string> heard;
    std::vector<std::string> lists;
};

// Whole vectors are compared, so an extra, missing or reordered line fails. The checks are not
// fatal, and the remaining rows still run.
void Check(const Row &row, const std::vector<std::string> &heard, const std::vector<std::string> &lists) {
    EXPECT_EQ(heard, row.heard);
    EXPECT_EQ(lists, row.lists);
}

TEST_F(CharBuff, TheListsFollowTheServersMessages) {
    const Row rows[] = {
        {"target buffs keep the order of their ids, not of their arrival",
         [] {
             BuffTargetAdd(ANA, BRAM, SKILL, 0, 7);
             BuffTargetAddTimed(ANA, SKILL, 0, 3, 2.5f);
         },
         {"target added 5 7<6", "target added 5 3~2.5s@0"},
         {"5: source [ ] target [ 3~2.5s@0 7<6 ]"}},
        {"source buffs likewise, with the skill and value as sent",
         [] {
             // The first argument is the agent the buff is on and the second the one maintaining
             // it: the entry lands in BRAM's source list as "9>5".
             BuffSourceAdd(ANA, BRAM, SKILL, 0xFFFFFFFF, 9);
             BuffSourceAdd(BRAM, BRAM, 65535, 4, 2);
         },
         {"source added 6 9>5 skill 120 value 4294967295", "source added 6 2>6 skill 65535 value 4"},
         {"6: source [ 2>6 9>5 ] target [ ]"}},
        {"removing the last buffs leaves empty states that read as empty",
         [] {
             BuffSourceAdd(ANA, BRAM, SKILL, 0, 9);
             BuffTargetAdd(ANA, BRAM, SKILL, 0, 9);
             // Id 9 is in BRAM's source list and in ANA's target list, and each removal names its
             // own agent and list.
             BuffSourceRemove(BRAM, 9);
             BuffTargetRemove(ANA, 9);
         },
         {"source added 6 9>5 skill 120 value 0", "target added 5 9<6", "source removed 6 9", "target removed 9"},
         {"5: source [ ] target [ ]", "6: source [ ] target [ ]"}},
        {"removing one of three keeps the others in order",
         [] {
             for (u32 id : {1u, 2u, 3u})
                 BuffTargetAddTimed(ANA, SKILL, 0, id, 1.0f);
             BuffTargetRemove(ANA, 2);
         },
         {"target added 5 1~1s@0", "target added 5 2~1s@0", "target added 5 3~1s@0", "target removed 2"},
         {"5: source [ ] target [ 1~1s@0 3~1s@0 ]"}},
        {"the same buff id on two agents",
         [] {
             BuffTargetAddTimed(ANA, SKILL, 0, 4, 1.0f);
             BuffTargetAdd(BRAM, ANA, SKILL, 0, 4);
             BuffTargetRemove(BRAM, 4);
         },
         {"target added 5 4~1s@0", "target added 6 4<5", "target removed 4"},
         {"5: source [ ] target [ 4~1s@0 ]", "6: source [ ] target [ ]"}},
        {"states are kept in agent order",
         [] {
             BuffTargetAdd(BRAM, ANA, SKILL, 0, 1);
             BuffTargetAdd(ANA, BRAM, SKILL, 0, 1);
             BuffTargetAdd(2, BRAM, SKILL, 0, 1);
         },
         {"target added 6 1<5", "target added 5 1<6", "target added 2 1<6"},
         {"2: source [ ] target [ 1<6 ]", "5: source [ ] target [ 1<6 ]", "6: source [ ] target [ 1<5 ]"}},
        {"agent 249 forgets: both lists of the agent, the others stay",
         [] {
             // ANA maintains this buff on BRAM, so it sits in ANA's source list and vanishes with
             // ANA, while BRAM's matching target entry "1<5" stays.
             BuffSourceAdd(BRAM, ANA, SKILL, 0, 1);
             BuffTargetAddTimed(ANA, SKILL, 0, 2, 1.0f);
             BuffTargetAdd(BRAM, ANA, SKILL, 0, 1);
             CharCliOnCharacterGone(ANA);
             // The repeat finds nothing left to forget and must neither log nor send a message;
             // the first call sends no removal messages either.
             CharCliOnCharacterGone(ANA);
         },
         {"source added 5 1>6 skill 120 value 0", "target added 5 2~1s@0", "target added 6 1<5"},
         {"6: source [ ] target [ 1<5 ]"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        s_buffsHeard.clear();
        row.messages();
        Check(row, s_buffsHeard, Lists());
        // The streamed front() is evaluated only when the check fails, so it is not called on an
        // empty log.
        EXPECT_TRUE(Logged().empty()) << Logged().front();
        // Rows share one context, so the lists are emptied here; otherwise ids reused by a later
        // row would be refused as duplicates.
        CharCliLeaveGame();
        EXPECT_TRUE(Lists().empty()) << "leaving the game forgets every buff";
    }
}

TEST_F(CharBuff, ExtendingATimedBuffRestartsItsClock) {
    BuffTargetAddTimed(ANA, SKILL, 0, 3, 2.0f);
    TimeAdvance(1500);
    // The new duration replaces the old one and the start moves to now: 2s begun at 0 becomes 4.5s
    // begun at 1500, not a sum of the two.
    BuffTargetExtendTimed(ANA, 77, 3, 4.5f);
    EXPECT_EQ(s_buffsHeard, (std::vector<std::string>{"target added 5 3~2s@0", "target extended 3 77 4.5s"}));
    // No "(120,77)" suffix appears: the 77 reaches the interface, but the stored buff keeps its
    // value of 0.
    EXPECT_EQ(Lists(), std::vector<std::string>{"5: source [ ] target [ 3~4.5s@1500 ]"});
}

// Messages that do not fit the lists: each is logged with the operation,
// its values and the reason, and neither the lists nor the interface hear
// of it.
TEST_F(CharBuff, MessagesThatDoNotFitAreLoggedAndChangeNothing) {
    const std::vector<std::string> before = {"5: source [ 9>6 ] target [ 3~2s@0 7<6 ]"};
    const struct {
        std::function<void()> message;
        std::string logged;
    } rows[] = {
        {[] { BuffSourceAdd(BRAM, ANA, 44, 0, 9); },
         "BuffSourceAdd (agent 5, skill 44): BuffId exists on agent already"},
        {[] { BuffTargetAdd(ANA, 2, 44, 0, 7); },
         "BuffTargetAdd (agent 5, skill 44, buffId 7): BuffId exists on agent already"},
        {[] { BuffTargetAddTimed(ANA, 44, 0, 3, 9.0f); },
         "BuffTargetAdd (agent 5, skill 44, buffId 3): BuffId exists on agent already"},
        {[] { BuffSourceRemove(BRAM, 9); }, "BuffSourceRemove (agent 6, buffId 9): No BuffState exists for agent"},
        {[] { BuffSourceRemove(ANA, 3); }, "BuffSourceRemove (agent 5, buffId 3): BuffId is not on agent"},
        {[] { BuffTargetRemove(BRAM, 7); }, "BuffTargetRemove (agent 6, buffId 7): No BuffState exists for agent"},
        {[] { BuffTargetRemove(ANA, 9); }, "BuffTargetRemove (agent 5, buffId 9): BuffId is not on agent"},
        {[] { BuffTargetExtendTimed(BRAM, 0, 3, 1.0f); },
         "BuffTargetExtendTimed (agent 6, buffId 3): No BuffState exists for agent"},
        {[] { BuffTargetExtendTimed(ANA, 0, 9, 1.0f); },
         "BuffTargetExtendTimed (agent 5, buffId 9): BuffId not found for agent"},
        // A maintained buff has no duration to restart: it stays maintained.
        {[] { BuffTargetExtendTimed(ANA, 0, 7, 1.0f); },
         "BuffTargetExtendTimed (agent 5, buffId 7): Buff is maintained by agent 6"},
    };
    // All three buffs land in ANA's lists. BRAM is only named in them and gets no state, which is
    // why the rows for agent 6 expect "No BuffState exists".
    BuffSourceAdd(BRAM, ANA, SKILL, 0, 9);
    BuffTargetAdd(ANA, BRAM, SKILL, 0, 7);
    BuffTargetAddTimed(ANA, SKILL, 0, 3, 2.0f);
    // Fatal, because the rows below mean nothing unless they start from this state.
    ASSERT_EQ(Lists(), before);
    // With the clock moved on, a refused message that still restarted buff 3 would show as "@250"
    // instead of "@0".
    TimeAdvance(250);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.logged);
        s_buffsHeard.clear();
        Logged().clear();
        row.message();
        // Exact equality also demands a single log line for each refused message.
        EXPECT_EQ(Logged(), std::vector<std::string>{row.logged});
        EXPECT_TRUE(s_buffsHeard.empty());
        EXPECT_EQ(Lists(), before);
    }
}

TEST_F(CharBuff, AnAgentWithoutBuffsEnumeratesNothing) {
    u32 cursor = 0;
    EXPECT_EQ(CharCliBuffEnumSource(ANA, &cursor), nullptr);
    EXPECT_EQ(CharCliBuffEnumTarget(ANA, &cursor), nullptr);
    // The cursor stays at 0 when there is nothing to enumerate, so the same one can serve both
    // calls.
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(CharCliGetContext()->buffStateArray.Count(), 0u) << "reading makes no state";
}

} // namespace chclibuff_test
