// The damage monitor on the game view's heads-up display: hits of one skill
// summed in one row with their count, rows that fade after their time and
// are reused, a full monitor handing the row hit longest ago to a new skill,
// the mouse on an icon keeping its row, a narrow row without the name, and
// what it refuses. Damage comes as the agent views' UI message with the
// record they broadcast; time runs in stepped frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "engine/text/text.h"
#include "vx/agentview/avchareffect.h"
#include "vx/const/const.h"
#include "vx/mission/missionmap.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmdmgmonitor.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/help/helpguide.h"

namespace gmdmgmonitor_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7;
// Skills with names and icons in the asset pack.
constexpr u32 BLOW = 301, BOLT = 302, THIRD = 303;

class DamageMonitor : public ui_screen::ScreenFixture {
protected:
    DamageMonitor() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        HelpGuideCreate();
        MissionStateSetMap(MAP_ID, MISSION_MAP_GAME);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Frame(0);
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        HelpGuideDestroy();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }
    static void Hit(i32 points, u32 skill) {
        AvCharDamagedMsg msg = {points, skill};
        FrameBroadcast(UI_MSG_CHAR_DAMAGED, &msg, nullptr);
    }
    // Frames of 50 ms, each with the drawn frame's animation step.
    void Run(u32 ms) {
        for (u32 t = 0; t < ms; t += 50) {
            float seconds = 0.05f;
            IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
            Frame(50);
        }
    }
    FrameId Monitor() const { return FrameGetChild(m_view, CONTROL_GMVIEW_DAMAGE_MONITOR); }
    FrameId List() const { return FrameGetChild(Monitor(), GM_DMG_MONITOR_CHILD_LIST); }
    std::vector<FrameId> Rows() const {
        std::vector<FrameId> rows;
        FrameId row = 0;
        i32 code = 0;
        for (CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &row, &code); row;
             CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_AFTER, code, &row, &code))
            rows.push_back(row);
        return rows;
    }
    static GmDmgRecord Record(FrameId row) {
        GmDmgRecord r = {};
        EXPECT_EQ(FrameSendMessage(row, GM_DMG_ROW_MSG_GET_RECORD, nullptr, &r), 1);
        return r;
    }
    static bool HitsShown(FrameId row) { return FrameIsShown(FrameGetChild(row, GM_DMG_ROW_CHILD_HITS)); }
    static std::u16string Coded(FrameId label) {
        CArray<char16_t> text;
        FrameSendMessage(label, CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &text);
        return std::u16string(text.m_data ? text.m_data : u"");
    }

    FrameId m_view = 0;
};

// Three hits by one skill within 4.75 s: one row with the count 3 and the
// damage summed, opaque throughout, its time restarting at each hit.
TEST_F(DamageMonitor, HitsOfOneSkillAreSummedInOneRowThatFadesAfterItsLastHit) {
    Hit(12, BLOW);
    Frame(0);
    ASSERT_EQ(Rows().size(), 1u);
    const FrameId row = Rows()[0];
    EXPECT_FALSE(HitsShown(row)) << "one hit shows no count";
    Run(4000);
    Hit(7, BLOW);
    Run(4000);
    Hit(9, BLOW);
    Frame(0);
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Record(row).damage, 28u);
    EXPECT_EQ(Record(row).skill, BLOW);
    EXPECT_TRUE(HitsShown(row));
    EXPECT_EQ(Coded(FrameGetChild(row, GM_DMG_ROW_CHILD_HITS)),
              std::u16string(TextEncodeIdParams(GM_DMG_ROW_TEXT_HITS, TEXT_PARAM_NUM1, 3, 0)));
    Run(4500);
    EXPECT_FLOAT_EQ(FrameGetOpacity(row), 1.0f) << "4.5 s after the last hit";
    Run(600);
    EXPECT_LT(FrameGetOpacity(row), 0.05f);
    EXPECT_EQ(Record(row).skill, 0u) << "faded: free";
    // The free row takes the next skill, one hit, no count, opaque again.
    Hit(5, BOLT);
    Frame(0);
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Record(row).skill, BOLT);
    EXPECT_EQ(Record(row).damage, 5u);
    EXPECT_FALSE(HitsShown(row));
    EXPECT_FLOAT_EQ(FrameGetOpacity(row), 1.0f);
}

// The monitor holds as many rows as its height takes; one more skill takes
// over the row hit longest ago.
TEST_F(DamageMonitor, AFullMonitorGivesANewSkillTheRowHitLongestAgo) {
    const float rowHeight = GmDmgMonitorRowHeight(Monitor());
    MathVec2 pos, size, parent;
    u32 anchors;
    FrameGetRects(Monitor(), &pos, &size, &parent, &anchors);
    ASSERT_EQ((u32)(size.y / rowHeight), 2u) << "the HUD's monitor holds two rows";
    Hit(10, BLOW);
    Run(500);
    Hit(20, BOLT);
    Run(500);
    Hit(3, BLOW); // the blow's row is now the newer
    Run(500);
    Hit(30, THIRD);
    Frame(0);
    const std::vector<FrameId> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Record(rows[0]).skill, BLOW);
    EXPECT_EQ(Record(rows[0]).damage, 13u);
    EXPECT_EQ(Record(rows[1]).skill, THIRD) << "the bolt's row went to the new skill";
    EXPECT_EQ(Record(rows[1]).damage, 30u);
    EXPECT_FALSE(HitsShown(rows[1]));
    // A shorter monitor drops the rows beyond it, the last first.
    FrameSetRectEx(Monitor(), pos, {size.x, rowHeight + 1}, anchors);
    Frame(0);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Record(Rows()[0]).skill, BLOW);
}

// The mouse resting on a row's icon keeps the row from fading.
TEST_F(DamageMonitor, TheMouseOnTheIconKeepsItsRow) {
    Hit(10, BLOW);
    Run(300);
    const FrameId row = Rows()[0];
    MathRect icon;
    FrameGetFrameRect(&icon, FrameGetChild(row, GM_DMG_ROW_CHILD_ICON));
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, (icon.x0 + icon.x1) / 2 / screen.x, (icon.y0 + icon.y1) / 2 / screen.y, 0);
    Run(6000);
    EXPECT_FLOAT_EQ(FrameGetOpacity(row), 1.0f);
    EXPECT_EQ(Record(row).skill, BLOW);
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, 0.98f, 0.98f, 0);
    Run(600);
    EXPECT_EQ(Record(row).skill, 0u) << "the mouse gone, the row fades";
}

// A row too narrow for the name after the icon and the count hides it.
TEST_F(DamageMonitor, ANarrowRowHidesTheName) {
    Hit(10, BLOW);
    Frame(0);
    const FrameId row = Rows()[0];
    EXPECT_TRUE(FrameIsShown(FrameGetChild(row, GM_DMG_ROW_CHILD_NAME)));
    MathVec2 pos, size, parent;
    u32 anchors;
    FrameGetRects(Monitor(), &pos, &size, &parent, &anchors);
    FrameSetRectEx(Monitor(), pos, {150, size.y}, anchors);
    Frame(0);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(row, GM_DMG_ROW_CHILD_NAME)));
}

// Damage without a skill shows nothing; a skill beyond the game's is logged
// and changes nothing; a shown skill joins the help guide's recent skills.
TEST_F(DamageMonitor, DamageWithoutAGameSkillMakesNoRow) {
    Hit(10, 0);
    Hit(10, CONST_SKILLS);
    Hit(-4, BLOW);
    Frame(0);
    EXPECT_TRUE(Rows().empty());
    Hit(10, BOLT);
    u32 recent = 0;
    ASSERT_EQ(HelpGuideGetRecentSkills(&recent, 1), 1u);
    EXPECT_EQ(recent, BOLT);
}

// The monitor in the game view with the wolf's blows and the imp's bolts:
// icons, names and the count.
class DamageMonitorGolden : public DamageMonitor {};

TEST_F(DamageMonitorGolden, ThePictureOfTheMonitorInTheGameView) {
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, 0.98f, 0.98f, 0);
    Hit(12, BLOW);
    Hit(9, BLOW);
    Hit(14, BLOW);
    Hit(21, BOLT);
    SettleUntil([&] { return true; });
    FrameUntilTexturesArrive();
    Run(2500); // the icons' pops are over
    golden::Image picture;
    Frame(0, &picture);
    MathRect r;
    FrameGetFrameRect(&r, Monitor());
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float sx = (float)picture.width / screen.x, sy = (float)picture.height / screen.y;
    const u32 x0 = (u32)(r.x0 * sx), x1 = (u32)((r.x1 + 4) * sx);
    const u32 top = (u32)((screen.y - (r.y1 + 4)) * sy), bottom = (u32)((screen.y - (r.y0 - 4)) * sy);
    golden::Image monitor;
    monitor.width = x1 - x0;
    monitor.height = bottom - top;
    for (u32 y = top; y < bottom; ++y)
        for (u32 x = x0; x < x1; ++x)
            monitor.argb.push_back(picture.argb[y * picture.width + x]);
    EXPECT_TRUE(golden::Match("damage_monitor_hud", monitor));
}

} // namespace gmdmgmonitor_test
