// The skill tooltip and its statistics: which statistics a skill's row
// gives (recharge 20, activation of three quarters, adrenaline 130 shown as
// 6 strikes, none for a skill that never recharges), the width of a tooltip
// without statistics, the description rewritten when the description
// preference changes while it is shown, and the key hint naming the key
// bound to command 208 or the command itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/os/win32/osinput.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/frametip.h"
#include "tests/vx/ui/coded_dump.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/const/const.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/controls/gmctlskstat.h"
#include "vx/ui/game/gmskhelpers.h"
#include "vx/ui/game/gmtipskill.h"
#include "vx/ui/uitip.h"

namespace gm_tip_skill_test {

using ui_skin::UiSkinFixture;

// The skill rows of the game data (vx/const/data/skill.inc).
constexpr u32 TOUCH = 3410;        // energy code 5, activation 0.75, recharge 20
constexpr u32 TITLED = 3412;       // adrenaline 130, never recharges
constexpr u32 NO_TYPE_LINE = 3413; // no statistics
constexpr u32 HINT_KEY = 208;

class GmTipSkill : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        PrefSetFlag(GM_SKILL_PREF_CONCISE, 0);
    }
    void TearDown() override {
        for (FrameId tip : m_tips)
            FrameDestroy(tip);
        PrefTestReset();
        ParamReset();
        UiSkinFixture::TearDown();
    }
    FrameId Tip(u32 skill, u32 power, u32 flags = 0, u32 level = 0) {
        const TipSkillMsgCreate create = {skill, flags, power, 0, level};
        const FrameId tip = FrameCreate(0, 0, 1, GmTipSkillProc, (void *)&create, nullptr);
        EXPECT_NE(tip, 0u);
        m_tips.push_back(tip);
        return tip;
    }
    static std::string Description(FrameId tip) {
        CArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), &coded);
        std::u16string text(coded.m_data, coded.Count());
        return coded_dump::Dump(text.substr(0, text.find(u'\0')).c_str());
    }
    // The statistics present, in control-code order.
    static std::vector<u32> Stats(FrameId tip) {
        std::vector<u32> present;
        for (u32 type = 0; type < CHILD_STAT_TERM; ++type) {
            if (const FrameId stat = FrameGetChild(tip, (i32)type)) {
                EXPECT_TRUE(FrameHasClass(stat, GmCtlSkStatProc));
                present.push_back(type);
            }
        }
        return present;
    }
    // A statistic's icon and value as it shows them.
    static std::pair<u32, std::string> Stat(FrameId tip, u32 type) {
        const FrameId stat = FrameGetChild(tip, (i32)type);
        u32 icon = CTLIMAGELIST_NO_INDEX;
        CtlImageListGetImage(FrameGetChild(stat, GM_CTL_SKSTAT_CHILD_ICON), nullptr, &icon);
        CArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(stat, GM_CTL_SKSTAT_CHILD_VALUE), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        return {icon, coded.Count() ? coded_dump::Dump(coded.m_data) : ""};
    }
    static void Show(FrameId line, const char16_t *text) {
        CtlTextMlSetCodedText(line, TextEncodeId(3));
        Arrive(line, 0, text);
    }
    static MathVec2 Measure(FrameId f, float width, float height = 2000) {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, f, {width, height});
        return size;
    }
    static float ClientWidth(FrameId tip) {
        const MathRect insets = Insets(tip);
        return Measure(tip, 1000).x - insets.x0 - insets.x1;
    }

    std::vector<FrameId> m_tips;
};

// A skill's row gives its statistics: recharge 20 with the recharge icon,
// an activation of 0.75 as the three-quarters glyph alone, the energy of its
// code; adrenaline 130 shows as 6 strikes and a skill that never recharges
// has no recharge statistic. The name shows the skill's name text.
TEST_F(GmTipSkill, StatisticsFromTheSkillRow) {
    const FrameId touch = Tip(TOUCH, GM_TIP_SKILL_POWER_PREF);
    EXPECT_EQ(Stats(touch), (std::vector<u32>{GM_CTL_SKILL_STAT_ENERGY, GM_CTL_SKILL_STAT_ACTIVATION,
                                              GM_CTL_SKILL_STAT_RECHARGE}));
    EXPECT_EQ(Stat(touch, GM_CTL_SKILL_STAT_RECHARGE), (std::pair<u32, std::string>{3, "4{n1:20}"}));
    EXPECT_EQ(Stat(touch, GM_CTL_SKILL_STAT_ACTIVATION), (std::pair<u32, std::string>{2, "1 + 8{l1:\"?\"}"}));
    EXPECT_EQ(Stat(touch, GM_CTL_SKILL_STAT_ENERGY),
              (std::pair<u32, std::string>{1, "4{n1:" + std::to_string(*ConstSkillGetEnergy(5)) + "}"}));
    CArray<char16_t> activation;
    FrameSendMessage(FrameGetChild(FrameGetChild(touch, GM_CTL_SKILL_STAT_ACTIVATION), GM_CTL_SKSTAT_CHILD_VALUE),
                     CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &activation);
    EXPECT_NE(std::u16string(activation.m_data).find(u'\u00BE'), std::u16string::npos) << "three quarters";

    const FrameId titled = Tip(TITLED, GM_TIP_SKILL_POWER_PREF);
    EXPECT_EQ(Stats(titled), std::vector<u32>{GM_CTL_SKILL_STAT_ADRENALINE}) << "no recharge that never ends";
    EXPECT_EQ(Stat(titled, GM_CTL_SKILL_STAT_ADRENALINE), (std::pair<u32, std::string>{4, "4{n1:6}"}));

    CArray<char16_t> name;
    CtlTextMlGetCodedText(FrameGetChild(touch, GM_TIP_SKILL_CHILD_NAME), &name);
    EXPECT_EQ(coded_dump::Dump(name.m_data), std::to_string(ConstSkillGetData(TOUCH)->nameText));

    // A statistic's own tooltip names it with its value.
    struct TipCase {
        FrameId tip;
        u32 type;
        std::string text;
    } tips[] = {
        {touch, GM_CTL_SKILL_STAT_RECHARGE, "908{c1:4{n1:20}}"},
        {titled, GM_CTL_SKILL_STAT_ADRENALINE, "905{c1:4{n1:6}}"},
    };
    for (const TipCase &c : tips) {
        IFrameSetActiveTip(&IFrameFromId(FrameGetChild(c.tip, (i32)c.type))->tip);
        const FrameId shown = FrameGetChild(0, FRAME_CODE_TOOLTIP);
        ASSERT_TRUE(shown);
        CArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(shown, UI_TIP_CHILD_TEXT), CTLTEXT_ML_MSG_GET_CODED_TEXT, nullptr, &coded);
        EXPECT_EQ(coded_dump::Dump(coded.m_data), c.text);
        IFrameSetActiveTip(nullptr);
    }
}

// Without statistics the tooltip is as wide as its name and 2, but at
// least as wide as its description laid out at 200.
TEST_F(GmTipSkill, WithoutStatisticsAsWideAsTheNameOrTheDescriptionAt200) {
    struct Case {
        const char16_t *name;
        const char16_t *description;
    } cases[] = {
        {u"Glint", u"A short line."},
        {u"Glint", u"A description long enough to be laid out on several lines at two hundred units."},
        {u"A skill whose name is longer than two hundred units wide", u"Short."},
    };
    for (const Case &c : cases) {
        const FrameId tip = Tip(NO_TYPE_LINE, GM_TIP_SKILL_POWER_PREF);
        EXPECT_TRUE(Stats(tip).empty());
        const FrameId name = FrameGetChild(tip, GM_TIP_SKILL_CHILD_NAME);
        const FrameId description = FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION);
        Show(name, c.name);
        Show(description, c.description);
        const float nameWidth = Measure(name, 1000).x;
        const float descriptionWidth = Measure(description, GM_TIP_SKILL_DESC_MIN_WIDTH).x;
        ASSERT_GT(nameWidth, 0);
        const float expected = nameWidth + GM_TIP_SKILL_NAME_GAP < GM_TIP_SKILL_DESC_MIN_WIDTH
                                   ? std::max(nameWidth + GM_TIP_SKILL_NAME_GAP, descriptionWidth)
                                   : nameWidth + GM_TIP_SKILL_NAME_GAP;
        EXPECT_FLOAT_EQ(ClientWidth(tip), expected);
    }
}

// The description follows the preference while the tooltip is shown.
TEST_F(GmTipSkill, PreferenceSwitchedWhileShownRewritesTheDescription) {
    const FrameId tip = Tip(TOUCH, GM_TIP_SKILL_POWER_PREF);
    EXPECT_EQ(Description(tip), coded_dump::Dump(GmSkillGetDescription(TOUCH, 0, GM_SKILL_LEVEL_MAX, 0)));
    PrefSetFlag(GM_SKILL_PREF_CONCISE, 1);
    const std::string concise = Description(tip);
    EXPECT_EQ(concise, coded_dump::Dump(GmSkillGetDescription(TOUCH, 0, GM_SKILL_LEVEL_MAX, 1)));
    EXPECT_NE(concise.find("91412{"), std::string::npos) << concise;
    EXPECT_EQ(concise.rfind("876{c1:64891 ", 0), 0u) << "the touch line with concise descriptions";
}

// The hints name the key bound to command 208; with none bound, the
// command's own code.
TEST_F(GmTipSkill, KeyHintNamesTheBoundKeyOrCode208) {
    // The table as the player has it, with no key bound to 208.
    u32 kept[KEYS], table[KEYS];
    FrameGetKeyRemapTable(KEYS, kept);
    std::copy(kept, kept + KEYS, table);
    std::replace(table, table + KEYS, HINT_KEY, 0u);
    FrameSetKeyRemapTable(KEYS, table);
    const std::string atFive = coded_dump::Dump(GmSkillGetDescriptionAt(TOUCH, 5));
    const FrameId unbound = Tip(TOUCH, GM_TIP_SKILL_POWER_LEVEL, TipSkillMsgCreate::FLAG_SHOW_HINT, 5);
    EXPECT_EQ(Description(unbound),
              atFive + " + 7 + 54515{c1:" + coded_dump::Dump(ConstKeyGetName(HINT_KEY)) + "}");

    const u32 bound = 40;
    table[bound] = HINT_KEY;
    FrameSetKeyRemapTable(KEYS, table);
    const FrameId ai = Tip(TOUCH, GM_TIP_SKILL_POWER_LEVEL, TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT, 5);
    EXPECT_EQ(Description(ai), atFive + " + 7 + 56680{c1:" + coded_dump::Dump(ConstKeyGetName(bound)) + "}");
    FrameSetKeyRemapTable(KEYS, kept);
}

// The name and the statistics share the top line: laid out narrower than
// it asked for (a small screen) the name wraps in what the statistics leave
// it, the statistics keep to its right, and the description starts below
// both; measured in such room the tooltip is taller by the name's lines.
TEST_F(GmTipSkill, NarrowTheNameWrapsBesideTheStatistics) {
    const FrameId tip = Tip(TOUCH, GM_TIP_SKILL_POWER_PREF);
    const FrameId name = FrameGetChild(tip, GM_TIP_SKILL_CHILD_NAME);
    const FrameId description = FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION);
    Show(name, u"Touch of the Long Winter Night");
    Show(description, u"A short line.");
    ASSERT_EQ(Stats(tip).size(), 3u);
    const MathVec2 wide = Measure(tip, 1000);
    for (float width : {wide.x, wide.x - 30, wide.x - 80}) {
        SCOPED_TRACE(width);
        FrameSetRectEx(tip, {20, 100}, {width, 140}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame();
        MathRect n, d;
        FrameGetFrameRect(&n, name);
        FrameGetFrameRect(&d, description);
        EXPECT_LE(d.y1, n.y0) << "the description below the name";
        for (u32 type : Stats(tip)) {
            MathRect r;
            FrameGetFrameRect(&r, FrameGetChild(tip, (i32)type));
            EXPECT_LE(n.x1, r.x0) << type;
            EXPECT_LE(d.y1, r.y0 + GM_TIP_SKILL_STAT_OVERLAP) << type;
            EXPECT_LE(r.x1, n.x0 + width) << type;
        }
        const MathVec2 measured = Measure(tip, width);
        EXPECT_FLOAT_EQ(measured.x, width);
        if (width < wide.x)
            EXPECT_GT(measured.y, wide.y) << "the name's second line";
    }
}

} // namespace gm_tip_skill_test
