// The hero pool and the activated heroes: what the server's messages leave
// in the tables and what the interface hears of them, messages that
// contradict what the client holds (logged, nothing changed), the hero's
// custom appearance, the agent's removal and level, and hero names.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/const/const.h"
#include "tests/support/item_records.h"

namespace hero_test {

using char_test::CharFrameFixture;
using char_test::CodedName;

// The first half lands in an entry's appearance and the second half in its dye, so an entry built
// from this prints "look 1,2,3,4,5 dye 6,7,8,9,10". All ten values differ, so a swapped or shifted
// copy shows up.
constexpr u32 WORDS[2 * CHAR_HERO_APPEARANCE_SLOTS] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Good for ASCII only: each UTF-16 unit from 0x80 up becomes one '?', which keeps the expected
// strings plain. The text must be non-null and end in a zero unit.
std::string Utf8(const char16_t *text) {
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? (char)*text : '?';
    return out;
}

// Reads exactly CHAR_HERO_APPEARANCE_SLOTS words, so the pointer must have that many behind it.
// For Describe that is one half of what WORDS holds.
std::string Words(const u32 *words) {
    std::string out;
    for (u32 i = 0; i < CHAR_HERO_APPEARANCE_SLOTS; ++i)
        out += (i ? "," : "") + std::to_string(words[i]);
    return out;
}

// The expected strings below depend on this exact format. %g prints a command point that was never
// set as "inf,inf" and a set one in short form, such as "1.5,-2".
std::string Describe(const CharHeroActive &a) {
    char line[160];
    snprintf(line, sizeof(line), "%u@%u inv %u ai %u point %g,%g,%u,%u target %u", a.hero, a.agent, a.inventoryId,
             a.aiMode, (double)a.commandPoint.x, (double)a.commandPoint.y, a.commandPoint.plane, a.commandPoint.extra,
             a.target);
    return line;
}

// The composite is printed in decimal, so 0x55 reads 85. The custom value uses %#x, which prints 7
// as 0x7 but zero as a bare 0.
std::string Describe(const CharHeroPoolEntry &e) {
    char line[160];
    snprintf(line, sizeof(line), "%u agent %u level %u prof %u/%u model %u/%u value %u flags %u custom %#x", e.hero,
             e.agent, e.level, e.primary, e.secondary, e.skeleton, e.composite, e.value, e.flags, e.custom);
    return std::string(line) + " look " + Words(e.appearance) + " dye " + Words(e.dye) + " name '" + Utf8(e.name) +
           "'";
}

// Both tables through the accessors, activated heroes first.
std::vector<std::string> Tables() {
    std::vector<std::string> out;
    // The enumerators advance the cursor themselves and return null at the end. The cursor must
    // then equal the table's count, so this helper also checks that enumeration and count agree.
    u32 cursor = 0;
    while (const CharHeroActive *a = CharCliEnumHeroes(&cursor))
        out.push_back("active " + Describe(*a));
    EXPECT_EQ(cursor, CharCliGetHeroCount());
    cursor = 0;
    while (const CharHeroPoolEntry *e = CharCliEnumHeroPool(&cursor))
        out.push_back("pool " + Describe(*e));
    EXPECT_EQ(cursor, CharCliGetHeroPoolCount());
    return out;
}

// Message 115: no custom data.
void Add(u32 hero, u32 level = 5, u32 disabled = 0) {
    // Both model numbers derive from the hero id, so hero 6 prints as "model 106/206" and entries
    // can't be confused. Any non-zero disabled value is stored as flag 1.
    HeroDataAdd(hero, level, 1, 2, 100 + hero, 200 + hero, 9, disabled, 0, nullptr, nullptr);
}
// Message 116.
void AddCustom(u32 hero, u32 custom, const char16_t *name) {
    // Always sends WORDS, even with custom 0, so a case can tell which parts of the message are
    // kept without the custom flag.
    HeroDataAdd(hero, 5, 1, 2, 100 + hero, 200 + hero, 9, 0, custom, WORDS, name);
}

// Runs each test with a frame subscribed to the hero messages. Every message heard becomes one
// line of text, so tests compare what was announced, in order, as plain strings.
class CharHero : public CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        // Created after the base fixture is set up and destroyed before it is torn down, so the
        // listener lives wholly inside the base fixture's lifetime.
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : HERO_MSGS)
            FrameSubscribe(m_listener, msgId);
        // The list is static and outlives a test, so lines from the previous test must go.
        s_heroHeard.clear();
    }
    void TearDown() override {
        FrameDestroy(m_listener);
        item_test::Reset();
        CharFrameFixture::TearDown();
    }

    // Static because Listen is a plain callback without access to the fixture object. Cases also
    // clear it midway to drop the announcements of their preparation.
    static inline std::vector<std::string> s_heroHeard;

private:
    // A message must be both listed here and handled in Listen. One that is missing here is never
    // delivered, and one without a case there is silently ignored.
    static constexpr u32 HERO_MSGS[] = {
        UI_MSG_HERO_ACTIVATED, UI_MSG_HERO_ADDED,     UI_MSG_HERO_AI_MODE,   UI_MSG_HERO_DEACTIVATED,
        UI_MSG_HERO_DISABLED,  UI_MSG_HERO_ENABLED,   UI_MSG_HERO_COMPOSITE, UI_MSG_HERO_TARGET,
        UI_MSG_HERO_COMMAND_POINT,
    };
    // The message id decides what msg points to: an activated hero, a pool entry or a command
    // point. The casts up front read nothing; each case may use only the pointer that fits its
    // message.
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        const auto *active = (const CharHeroActive *)msg;
        const auto *entry = (const CharHeroPoolEntry *)msg;
        switch (hdr.msgId) {
        case UI_MSG_HERO_ACTIVATED:
            s_heroHeard.push_back("activated " + Describe(*active));
            break;
        case UI_MSG_HERO_AI_MODE:
            s_heroHeard.push_back("ai mode " + Describe(*active));
            break;
        case UI_MSG_HERO_TARGET:
            s_heroHeard.push_back("target " + Describe(*active));
            break;
        case UI_MSG_HERO_DEACTIVATED: {
            // What the tables hold while the message is heard.
            const CharHeroPoolEntry *pool = CharCliFindHeroById(active->hero);
            // The entry passed along still has its old values, while lookups by agent and by hero
            // already show the new state: "listed 0, pool agent 0". The 99 marks a hero missing
            // from the pool, which a 0 could not tell from an unassigned agent.
            s_heroHeard.push_back("deactivated " + Describe(*active) + " (listed " +
                                  std::to_string(CharCliFindHero(active->agent) != nullptr) + ", pool agent " +
                                  std::to_string(pool ? pool->agent : 99) + ")");
            break;
        }
        case UI_MSG_HERO_ADDED:
            s_heroHeard.push_back("added " + Describe(*entry));
            break;
        case UI_MSG_HERO_DISABLED:
            s_heroHeard.push_back("disabled " + Describe(*entry));
            break;
        case UI_MSG_HERO_ENABLED:
            s_heroHeard.push_back("enabled " + Describe(*entry));
            break;
        case UI_MSG_HERO_COMPOSITE:
            s_heroHeard.push_back("composite " + Describe(*entry));
            break;
        // This payload is not an activated hero: it holds just the agent and the point, so no
        // inventory, AI mode or target can be printed.
        case UI_MSG_HERO_COMMAND_POINT: {
            const auto *p = (const CharUiHeroCommandPoint *)msg;
            char line[96];
            snprintf(line, sizeof(line), "command point %u: %g,%g,%u,%u", p->agent, (double)p->point.x,
                     (double)p->point.y, p->point.plane, p->point.extra);
            s_heroHeard.push_back(line);
            break;
        }
        default:
            break;
        }
        return 0;
    }

    FrameId m_listener = 0;
};

// One scenario and its full outcome. All three lists are compared exactly and in order, so an
// extra announcement or log line fails the case as much as a missing one. In tables, activated
// heroes precede the pool.
struct HeroCase {
    const char *what;
    std::function<void()> steps;
    std::vector<std::string> heard;
    std::vector<std::string> logged;
    std::vector<std::string> tables;
};

TEST_F(CharHero, TheServersMessagesFillTheTablesAndAreAnnounced) {
    const char16_t *name25 = u"ABCDEFGHIJKLMNOPQRSTUVWXY";
    const HeroCase cases[] = {
        {"activating the same agent twice keeps the first activation",
         [] {
             Add(1);
             Add(2);
             HeroActivate(1, 20, 7, 2);
             // Hero, inventory and AI mode all differ from the first activation, so any partial
             // overwrite would show. Hero 2 must also keep agent 0 in the pool.
             HeroActivate(2, 20, 8, 3);
         },
         {"added 1 agent 0 level 5 prof 1/2 model 101/201 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''",
          "added 2 agent 0 level 5 prof 1/2 model 102/202 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''",
          "activated 1@20 inv 7 ai 2 point inf,inf,0,0 target 0"},
         {"HeroActivate (hero 2, agent 20, inventoryId 8, aiMode 3): Hero already activated"},
         {"active 1@20 inv 7 ai 2 point inf,inf,0,0 target 0",
          "pool 1 agent 20 level 5 prof 1/2 model 101/201 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''",
          "pool 2 agent 0 level 5 prof 1/2 model 102/202 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''"}},
        {"deactivating announces the entry as it was, after it left the table",
         [] {
             Add(1);
             HeroActivate(1, 20, 7, 2);
             CommandMoveToPoint(20, 1.5f, -2.0f, 3);
             CharHeroOnAiMode(20, 1);
             // Each announcement shows the state so far: the AI mode line still has target 0, and
             // only from here on is it 30. The deactivation then repeats all the changed values.
             CharHeroOnTarget(20, 30);
             HeroDeactivate(20);
         },
         {"added 1 agent 0 level 5 prof 1/2 model 101/201 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''",
          "activated 1@20 inv 7 ai 2 point inf,inf,0,0 target 0", "command point 20: 1.5,-2,3,0",
          "ai mode 1@20 inv 7 ai 1 point 1.5,-2,3,0 target 0", "target 1@20 inv 7 ai 1 point 1.5,-2,3,0 target 30",
          "deactivated 1@20 inv 7 ai 1 point 1.5,-2,3,0 target 30 (listed 0, pool agent 0)"},
         {},
         {"pool 1 agent 0 level 5 prof 1/2 model 101/201 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''"}},
        {"heroes are kept in order of agent and of hero",
         [] {
             // Added and activated in descending order on purpose; both tables must come out
             // ascending.
             Add(3);
             Add(1);
             HeroActivate(3, 40, 0, 0);
             HeroActivate(1, 20, 0, 0);
             s_heroHeard.clear();
         },
         {},
         {},
         {"active 1@20 inv 0 ai 0 point inf,inf,0,0 target 0", "active 3@40 inv 0 ai 0 point inf,inf,0,0 target 0",
          "pool 1 agent 20 level 5 prof 1/2 model 101/201 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''",
          "pool 3 agent 40 level 5 prof 1/2 model 103/203 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''"}},
        {"message 116 without the custom flag keeps the words but not the name",
         [] { AddCustom(4, 0, u"Named"); },
         {"added 4 agent 0 level 5 prof 1/2 model 104/204 value 9 flags 0 custom 0 look 1,2,3,4,5 dye 6,7,8,9,10 name ''"},
         {},
         {"pool 4 agent 0 level 5 prof 1/2 model 104/204 value 9 flags 0 custom 0 look 1,2,3,4,5 dye 6,7,8,9,10 name ''"}},
        {"a custom name of 25 characters keeps its first 19",
         [name25] { AddCustom(5, 7, name25); },
         {"added 5 agent 0 level 5 prof 1/2 model 105/205 value 9 flags 0 custom 0x7 look 1,2,3,4,5 dye 6,7,8,9,10 name "
          "'ABCDEFGHIJKLMNOPQRS'"},
         {},
         {"pool 5 agent 0 level 5 prof 1/2 model 105/205 value 9 flags 0 custom 0x7 look 1,2,3,4,5 dye 6,7,8,9,10 name "
          "'ABCDEFGHIJKLMNOPQRS'"}},
        {"disabled on arrival, enabled, disabled again, a new model",
         [] {
             // Passes 3 rather than 1 to show that the value is reduced to a single flag: the
             // entry prints "flags 1".
             Add(6, 5, 3);
             HeroEnable(6);
             HeroDisable(6);
             // Replaces only the second model number, 206 by 85; the disabled flag set just before
             // stays.
             CharHeroOnComposite(6, 0x55);
         },
         {"added 6 agent 0 level 5 prof 1/2 model 106/206 value 9 flags 1 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''",
          "enabled 6 agent 0 level 5 prof 1/2 model 106/206 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''",
          "disabled 6 agent 0 level 5 prof 1/2 model 106/206 value 9 flags 1 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''",
          "composite 6 agent 0 level 5 prof 1/2 model 106/85 value 9 flags 1 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name "
          "''"},
         {},
         {"pool 6 agent 0 level 5 prof 1/2 model 106/85 value 9 flags 1 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''"}},
        {"the AI mode and target of an agent without a hero are the pets' business",
         [] {
             // No hero is activated here, so both calls must pass without an announcement and,
             // unlike HeroDeactivate for an unknown agent, without a log line.
             CharHeroOnAiMode(21, 1);
             CharHeroOnTarget(21, 5);
         },
         {},
         {},
         {}},
        {"messages for heroes and agents the client does not hold",
         [] {
             Add(1);
             s_heroHeard.clear();
             // A second add does not update: the level stays 5, not 9.
             Add(1, 9);
             HeroDisable(9);
             HeroEnable(9);
             // This call and the next log the same text as HeroEnable, which is why that line is
             // expected three times.
             CharHeroOnComposite(9, 1);
             CharHeroSetAppearance(9, 1);
             HeroDeactivate(22);
             CommandMoveToPoint(22, 1.0f, 2.5f, 0);
         },
         {},
         {"HeroDataAdd (hero 1, level 9): Hero already added", "HeroDisable (hero 9): Hero not in hero pool",
          "HeroEnable (hero 9): Hero not in hero pool", "HeroEnable (hero 9): Hero not in hero pool",
          "HeroEnable (hero 9): Hero not in hero pool", "HeroDeactivate (agent 22): Hero not activated",
          "CommandMoveToPoint (agent 22, point 1.000000, 2.500000): Hero not activated"},
         {"pool 1 agent 0 level 5 prof 1/2 model 101/201 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''"}},
        // Hero 0 and ids without a row of the hero table would name an
        // activated hero by a row that does not exist.
        {"hero ids without a row of the hero table",
         [] {
             Add(HERO_UNUSED);
             // The count itself is the first id past the table; it logs as hero 38. Valid ids
             // therefore run from 1 to 37.
             Add(CONST_HEROES);
             Add(0xFFFF);
         },
         {},
         {"HeroDataAdd (hero 0, level 5): Hero id out of range", "HeroDataAdd (hero 38, level 5): Hero id out of range",
          "HeroDataAdd (hero 65535, level 5): Hero id out of range"},
         {}},
        {"an activation before the pool entry changes nothing, nor its deactivation and level",
         [] {
             HeroActivate(10, 23, 1, 0);
             // The refused activation left no link from agent 23 to a hero, so the 15 goes
             // nowhere. The entry added afterwards keeps level 5 and agent 0.
             CharCliOnAgentValue(37, 23, 0, 15);
             HeroDeactivate(23);
             // The removal of an agent without a hero is ordinary and logs nothing, whereas
             // HeroDeactivate for the same agent just above does log.
             CharCliOnCharacterGone(23);
             Add(10);
             s_heroHeard.clear();
         },
         {},
         {"HeroActivate (hero 10, agent 23, inventoryId 1, aiMode 0): Hero not in hero pool",
          "HeroDeactivate (agent 23): Hero not activated"},
         {"pool 10 agent 0 level 5 prof 1/2 model 110/210 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name "
          "''"}},
        {"an activated hero's agent reaches a level; the removed agent takes its hero along",
         [] {
             Add(1);
             Add(2);
             HeroActivate(1, 20, 7, 2);
             HeroActivate(2, 21, 8, 2);
             // The level is found through the activation: agent 20 leads to hero 1, whose pool
             // entry goes from 5 to 15. Agent 22 has no hero, so the next call changes nothing.
             CharCliOnAgentValue(37, 20, 0, 15);
             CharCliOnAgentValue(37, 22, 0, 16);
             s_heroHeard.clear();
             // Removing the agent has the same effect as deactivating its hero, announcement
             // included. Hero 2 stays in the pool with agent 0.
             CharCliOnCharacterGone(21);
             CharCliOnCharacterGone(22);
         },
         {"deactivated 2@21 inv 8 ai 2 point inf,inf,0,0 target 0 (listed 0, pool agent 0)"},
         {},
         {"active 1@20 inv 7 ai 2 point inf,inf,0,0 target 0",
          "pool 1 agent 20 level 15 prof 1/2 model 101/201 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''",
          "pool 2 agent 0 level 5 prof 1/2 model 102/202 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name ''"}},
        {"clearing the custom appearance keeps the name and says nothing",
         [] {
             AddCustom(3, 1, u"Keeper");
             s_heroHeard.clear();
             // Zero wipes the appearance and dye words but leaves the name. This differs from
             // message 116 arriving with custom 0, which keeps the words and drops the name.
             CharHeroSetAppearance(3, 0);
         },
         {},
         {},
         {"pool 3 agent 0 level 5 prof 1/2 model 103/203 value 9 flags 0 custom 0 look 0,0,0,0,0 dye 0,0,0,0,0 name "
          "'Keeper'"}},
        {"a custom appearance without an inventory keeps words and name",
         [] {
             AddCustom(3, 1, u"Keeper");
             s_heroHeard.clear();
             // The new value replaces 1 while the words from message 116 stay, since there is no
             // inventory here to take others from.
             CharHeroSetAppearance(3, 0x42);
         },
         {},
         {},
         {"pool 3 agent 0 level 5 prof 1/2 model 103/203 value 9 flags 0 custom 0x42 look 1,2,3,4,5 dye 6,7,8,9,10 "
          "name 'Keeper'"}},
    };
    for (const HeroCase &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so each starts by emptying both tables. The two lists are
        // cleared afterwards, so that nothing heard or logged while leaving counts towards the
        // case.
        CharCliLeaveGame();
        s_heroHeard.clear();
        Logged().clear();
        c.steps();
        EXPECT_EQ(s_heroHeard, c.heard);
        EXPECT_EQ(Logged(), c.logged);
        EXPECT_EQ(Tables(), c.tables);
    }
}

TEST_F(CharHero, TheAccessorsFindHeroesByAgentAndById) {
    Add(1);
    Add(2, 5, 1);
    HeroActivate(2, 20, 7, 2);
    // An ASSERT, because the next line dereferences the result.
    ASSERT_NE(CharCliFindHero(20), nullptr);
    EXPECT_EQ(CharCliFindHero(20)->hero, 2u);
    EXPECT_EQ(CharCliFindHero(21), nullptr);
    // Hero 1 sits in the pool with agent 0, yet agent 0 must not find it: this lookup covers
    // activated heroes only.
    EXPECT_EQ(CharCliFindHero(0), nullptr);
    ASSERT_NE(CharCliFindHeroById(1), nullptr);
    EXPECT_EQ(CharCliFindHeroById(1)->composite, 201u);
    EXPECT_EQ(CharCliFindHeroById(3), nullptr);
    EXPECT_EQ(CharCliIsHeroDisabled(1), 0u);
    EXPECT_EQ(CharCliIsHeroDisabled(2), 1u);
    EXPECT_EQ(CharCliIsHeroDisabled(3), 0u) << "a hero not in the pool";
    EXPECT_EQ(CharCliGetHeroCount(), 1u);
    EXPECT_EQ(CharCliGetHeroPoolCount(), 2u);
    // Starts at the pool's count, one past the last entry. A further call must return null without
    // moving the cursor, so repeated calls at the end are harmless.
    u32 cursor = 2;
    EXPECT_EQ(CharCliEnumHeroPool(&cursor), nullptr);
    EXPECT_EQ(cursor, 2u) << "the cursor stays at the end";

    CharCliLeaveGame();
    EXPECT_EQ(CharCliGetHeroCount(), 0u);
    EXPECT_EQ(CharCliGetHeroPoolCount(), 0u);
}

TEST_F(CharHero, AnActivatedHeroIsNamedByItsRowOfTheHeroTable) {
    Add(1);
    HeroActivate(1, 20, 7, 2);
    // The pool entry's own name is empty here, so the expected name can come only from row 1 of
    // the hero table. Copying into a string makes the checks compare text, not pointers.
    const std::u16string heroName = TextEncodeId(ConstHeroGetClientData(1)->nameText);
    EXPECT_EQ(std::u16string(CharCliGetName(20)), heroName);
    // A name override of the server's comes first.
    const std::u16string keeper = CodedName(u"Keeper");
    CharCliOnAgentName(20, keeper.c_str());
    EXPECT_EQ(std::u16string(CharCliGetName(20)), keeper);
    // Gone, the agent is no hero and no agent at all.
    CharCliLeaveGame();
    // Leaving drops the activation and the name override together; if either survived, one of the
    // two earlier names would come back.
    EXPECT_EQ(std::u16string(CharCliGetName(20)), std::u16string(TextEncodeId(CHAR_TEXT_UNKNOWN_AGENT)));
}

} // namespace hero_test
