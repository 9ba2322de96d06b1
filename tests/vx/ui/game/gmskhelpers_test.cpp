// Skill texts: the description's three numbers (one number or a range,
// coloured when they grow with the attribute), the range of levels a
// description covers, the type lines the concise-description preference
// picks, activation times in quarter glyphs, and skill ids from the server
// beyond the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/text/text.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/coded_dump.h"
#include "vx/const/const.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmskhelpers.h"

namespace gm_skhelpers_test {

// The skill rows of the game data these tests read (vx/const/data/skill.inc).
constexpr u32 TOUCH = 3410;       // type 4, touch; numbers {10, 40}, {5, 5}, {0, 0}; attribute 0
constexpr u32 ELITE_TOUCH = 3411; // type 4, elite and touch
constexpr u32 TITLED = 3412;      // type 3 with title 1; numbers {0, 15}
constexpr u32 NO_TYPE_LINE = 3413;
constexpr u32 CHAPTER_ONE = 13;   // of chapter 1
constexpr u32 TYPE_PLAIN = 948, TYPE_ELITE = 949, TYPE_TOUCH = 64891, TYPE_ELITE_TOUCH = 64889;

const std::string GREEN = "1 + \"<c=#8fff8f>\"";
const std::string GREEN_END = " + 1 + \"</c>\"";

class SkillTexts : public ::testing::Test {
protected:
    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        // Preference changes are stamped with the context's clock.
        TimeSetRealTime(TimeFromSeconds(1), 0);
        PrefSetFlag(GM_SKILL_PREF_CONCISE, 0);
        LogHandlerAdd(Collect);
        Logged().clear();
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        TextBufferReleaseAll();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }
    static std::vector<std::string> &Logged() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static void Collect(int severity, const char16_t *text) {
        if (severity == 2)
            Logged().push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
    }
    static std::string Dump(const char16_t *coded) { return coded_dump::Dump(coded); }
    static std::string Green(const std::string &number) { return GREEN + " + " + number + GREEN_END; }
    static std::string AttributeLine(u32 skill) {
        return "878{c1:" + std::to_string(ConstAttribGetValue(ConstSkillGetData(skill)->attribute)) + "}";
    }

    PropContext *m_context = nullptr;
};

// Equal values at both ends of a pair show a plain number; a pair whose
// ends differ is coloured, one number when the two levels give the same
// value and a range when they do not.
TEST_F(SkillTexts, ValuePairsEqualAndDifferent) {
    const std::string equal = "4{n1:5}", zero = "4{n1:0}";
    struct Case {
        u32 low, high;
        std::string first;
    } cases[] = {
        {0, 12, Green("859{n1:10 n2:34}")}, // 10 + 30 x 12 / 15
        {6, 6, Green("4{n1:22}")},
        {15, 15, Green("4{n1:40}")},
        {0, 0, Green("4{n1:10}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.low * 100 + c.high);
        const std::string body =
            "91411{c1:(" + c.first + ") c2:" + equal + " c3:" + zero + "}";
        EXPECT_EQ(Dump(GmSkillGetDescription(TOUCH, c.low, c.high, 0)),
                  "876{c1:" + std::to_string(TYPE_PLAIN) + " c2:(" + body + ") c3:" + AttributeLine(TOUCH) + "}");
    }
    // The concise text takes the same numbers.
    EXPECT_NE(Dump(GmSkillGetDescription(TOUCH, 0, 12, 1)).find("91412{c1:"), std::string::npos);
    EXPECT_TRUE(Logged().empty());
}

// Over the preference's range a description runs from level 0 to 12, to
// 15 for a title skill, whose line names the title; at one level both
// ends are that level.
TEST_F(SkillTexts, LevelsZeroToTwelveAndToFifteenForTitleSkills) {
    EXPECT_NE(Dump(GmSkillGetDescriptionPref(TOUCH)).find(Green("859{n1:10 n2:34}")), std::string::npos);
    const std::string titled = Dump(GmSkillGetDescriptionPref(TITLED));
    EXPECT_NE(titled.find(Green("859{n1:0 n2:15}")), std::string::npos) << titled;
    const u32 titleName = ConstTitleGetClientData(1)->nameText;
    EXPECT_NE(titled.find("c3:97702{c1:" + std::to_string(titleName) + "}"), std::string::npos) << titled;
    EXPECT_NE(Dump(GmSkillGetDescriptionAt(TITLED, 7)).find(Green("4{n1:7}")), std::string::npos);
    // The game view's description covers the same ranges.
    EXPECT_EQ(Dump(GmSkillGetDescription(TITLED, 0, 15, 0)), titled);
    // A skill without a type line leaves it out.
    EXPECT_EQ(Dump(GmSkillGetDescription(NO_TYPE_LINE, 0, 12, 0)).rfind("877{", 0), 0u);
}

// Without concise descriptions a touch skill reads as the plain type and
// an elite touch skill as the elite type; with them both show their touch
// lines. The plain name drops every variant.
TEST_F(SkillTexts, PreferenceFiftyOffDropsTheTouchLineOfTouchAndEliteSkills) {
    struct Case {
        u32 concise;
        u32 skill;
        u32 line;
    } cases[] = {
        {0, TOUCH, TYPE_PLAIN},
        {0, ELITE_TOUCH, TYPE_ELITE},
        {1, TOUCH, TYPE_TOUCH},
        {1, ELITE_TOUCH, TYPE_ELITE_TOUCH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.skill * 10 + c.concise);
        PrefSetFlag(GM_SKILL_PREF_CONCISE, c.concise);
        EXPECT_EQ(GmSkillGetTypeTextId(c.skill, 0), c.line);
        EXPECT_EQ(GmSkillGetTypeTextId(c.skill, 1), TYPE_PLAIN);
        EXPECT_EQ(Dump(GmSkillGetTypeName(c.skill)), std::to_string(TYPE_PLAIN));
        // The description follows the preference: its line and its text.
        const std::string description = Dump(GmSkillGetDescriptionPref(c.skill));
        EXPECT_EQ(description.rfind("876{c1:" + std::to_string(c.line) + " ", 0), 0u) << description;
    }
    PrefSetFlag(GM_SKILL_PREF_CONCISE, 1);
    EXPECT_NE(Dump(GmSkillGetDescriptionPref(TOUCH)).find("c2:(91412{"), std::string::npos);
}

// A skill of chapter 0 is usable anywhere; another needs its chapter's bit
// in the role-playing mask, or in the PvP mask in a PvP mission; the test
// maps 721..725 allow every skill, and the sealed-deck maps refuse an elite
// skill of another profession than the character's.
TEST_F(SkillTexts, UsableByChapterMasksAndTestMaps) {
    struct Case {
        const char *what;
        u32 map, pvp, chapters, chaptersPvp, seed;
        u32 skill, usable;
    } cases[] = {
        {"no skill", 1, 0, 0, 0, 0, 0, 1},
        {"chapter 0", 1, 0, 0, 0, 0, TOUCH, 1},
        {"chapter 1 owned", 1, 0, 0x2, 0, 0, CHAPTER_ONE, 1},
        {"chapter 1 not owned", 1, 0, 0x1, 0x2, 0, CHAPTER_ONE, 0},
        {"chapter 1 in a PvP mission, PvP mask", 1, 1, 0x1, 0x2, 0, CHAPTER_ONE, 1},
        {"chapter 1 in a PvP mission, role-playing mask only", 1, 1, 0x2, 0x1, 0, CHAPTER_ONE, 0},
        {"a test map of set B", 721, 0, 0, 0, 0, CHAPTER_ONE, 1},
        {"a sealed-deck map without a seed", 796, 0, 0x1, 0, 0, CHAPTER_ONE, 0},
        {"a sealed-deck map: an elite skill of another profession", 796, 0, 0x3, 0, 7, ELITE_TOUCH, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MissionStateSetMap(c.map, MISSION_MAP_GAME);
        MissionStateSetPvp(c.pvp);
        MissionStateSetChapters(c.chapters, c.chaptersPvp);
        PrefSetValue(PREF_VALUE_SEALED_SEED, c.seed);
        EXPECT_EQ(GmSkillIsUsable(c.skill), c.usable);
    }
}

// Seconds as whole units and a quarter glyph: nothing for 0, the glyph
// alone below 1, at least a quarter for any positive time.
TEST_F(SkillTexts, FractionsInWholeUnitsAndQuarterGlyphs) {
    struct Case {
        float seconds;
        std::string whole; // the coded whole part
        char16_t glyph;    // 0: none
    } cases[] = {
        {0, "1", 0},          {2.75f, "4{n1:2}", 0xBE}, {0.25f, "1", 0xBC}, {0.1f, "1", 0xBC},
        {1.5f, "4{n1:1}", 0xBD}, {0.75f, "1", 0xBE},     {4, "4{n1:4}", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        const char16_t *coded = GmSkillFormatFraction(c.seconds);
        const std::string dump = Dump(coded);
        if (!c.glyph) {
            EXPECT_EQ(dump, c.whole);
            continue;
        }
        EXPECT_EQ(dump, c.whole + " + 8{l1:\"?\"}");
        const std::u16string text(coded);
        EXPECT_NE(text.find(c.glyph), std::u16string::npos) << "the glyph itself";
    }
}

// Skill ids the server sends beyond the table describe nothing and log
// once; nothing reads past the table.
TEST_F(SkillTexts, SkillsBeyondTheTableGiveTheEmptyTextAndOneLine) {
    for (u32 skill : {CONST_SKILLS, CONST_SKILLS + 1000, 0xFFFFFFFFu}) {
        SCOPED_TRACE(skill);
        Logged().clear();
        EXPECT_EQ(Dump(GmSkillGetDescription(skill, 0, 12, 0)), "1");
        EXPECT_EQ(Dump(GmSkillGetDescriptionPref(skill)), "1");
        EXPECT_EQ(Dump(GmSkillGetAttributeName(skill)), "1");
        EXPECT_EQ(GmSkillGetActivation(skill), 0.0f);
        EXPECT_EQ(GmSkillIsUsable(skill), 0u);
        EXPECT_EQ(Logged().size(), 5u) << "one line per asking function";
        GmSkillGetDescription(skill, 0, 12, 0);
        EXPECT_EQ(Logged().size(), 5u) << "not again for the same skill";
    }
}

} // namespace gm_skhelpers_test
