// The character view: its health bar's geometry and when it is rebuilt, the
// opacity fade, the filter that picking and targeting use, its shown name
// and a long frame at a high animation speed.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gr/grdynaset.h"
#include "engine/text/text.h"
#include "tests/vx/agentview/av_fixture.h"
#include "tests/support/mission_state.h"
#include "vx/agentview/avutil.h"

namespace avcharview_test {

using av_test::AvFixture;

// Exercises a character view by writing straight into its state and reading back what it derives.
// An agent is first announced to the character client, as a player or as monster class 0, and then
// created, which yields the view. From there the tests change the cached stats, the flags or the
// class record, call Update or a getter, and check the vertices, opacity, names or cached data
// that follow. Since the stats are cached outside the view, some checks read them after the view
// has been removed.
constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
constexpr u32 MONSTER = 11;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

class CharView : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
    }
    // A monster of class 0 with the class flags and the class's profession.
    CCharView *Monster(u32 classFlags, u32 profession = 0) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[4] = classFlags;
        look[5] = profession;
        // Kept in a member because tests compare the shown name with it and pass it again when
        // they register the class anew.
        m_monsterName = TextEncodeId(MONSTER_NAME_TEXT);
        CharCliOnMonsterClass(0, look, m_monsterName.c_str());
        if (Create(MONSTER, CHAR_CLASS_MONSTER_BASE, 300, 50) != 1)
            return nullptr;
        return View(MONSTER);
    }
    // The bar's vertices: position y and the first texture set's u of the
    // four corners of each quad.
    struct Vertex {
        // Laid over the dynaset's raw bytes, so it must match the bar's vertex format exactly:
        // seven floats, 28 bytes.
        float x, y, z, u1, v1, u2, v2;
    };
    static const Vertex *BarVertices(const CCharView *view) {
        const CIGrDynaset *set = static_cast<const CIGrDynaset *>(IGrDynasetFromHandle(view->m_healthBar.dynaset));
        // EXPECT, not ASSERT: the fatal form can only be used in functions returning void.
        EXPECT_EQ(set->m_vertexCount, CHAR_BAR_VERTICES);
        return (const Vertex *)set->m_vertices.m_data;
    }
    static constexpr u32 MONSTER_NAME_TEXT = 555;
    std::u16string m_monsterName;
};

TEST_F(CharView, TheHealthBarIsFourQuadsOfTheShownFraction) {
    struct Row {
        float fraction;
        float spans[4][2]; // each quad's start and end along the bar, 0..1
        float columns[4];  // each quad's texture start
    };
    // The bar uses 252 texels of its texture row, so a cap of 1/63 is 4 texels wide.
    const float cap = 1.0f / 63;
    // The quads are start cap, middle, end cap and empty part. At 0.5 the end cap sits at 0.5 -
    // cap but still samples from 1 - cap: it slides along unstretched while the middle is cropped.
    // At 1 the empty part has no length, and at 0.02 the middle has none.
    const Row rows[] = {
        {1.0f, {{0, cap}, {cap, 1 - cap}, {1 - cap, 1}, {1, 1}}, {0, cap, 1 - cap, 1}},
        {0.5f, {{0, cap}, {cap, 0.5f - cap}, {0.5f - cap, 0.5f}, {0.5f, 1}}, {0, cap, 1 - cap, 0.5f}},
        // Below two caps' width each cap is half the fraction.
        {0.02f, {{0, 0.01f}, {0.01f, 0.01f}, {0.01f, 0.02f}, {0.02f, 1}}, {0, 0.01f, 0.99f, 0.02f}},
    };
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    CCharView *view = View(AGENT);
    ASSERT_NE(view, nullptr);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.fraction);
        view->m_data->stats[AV_CHAR_STAT_HEALTH].current = row.fraction;
        view->Update(0.01f);
        EXPECT_FLOAT_EQ(view->m_healthBar.shown, row.fraction);
        // Fetched again after each Update, so no pointer is held across a rebuild.
        const Vertex *v = BarVertices(view);
        for (u32 q = 0; q < 4; ++q) {
            SCOPED_TRACE(q);
            // Start top, start bottom, end top, end bottom.
            EXPECT_NEAR(v[q * 4].y, 27 * row.spans[q][0] - 13.5f, 1e-4f);
            EXPECT_NEAR(v[q * 4 + 2].y, 27 * row.spans[q][1] - 13.5f, 1e-4f);
            EXPECT_EQ(v[q * 4].z, 1.5f);
            EXPECT_EQ(v[q * 4 + 1].z, -1.5f);
            // Two texels are left free at either end of the row: column 0 gives 2/256 and column 1
            // gives 254/256.
            EXPECT_NEAR(v[q * 4].u1, (row.columns[q] * 252 + 2) / 256, 1e-5f);
            EXPECT_NEAR(v[q * 4 + 2].u1 - v[q * 4].u1, (row.spans[q][1] - row.spans[q][0]) * 252 / 256, 1e-5f);
            // Rows are 32 texels high with a 2 texel inset: row 2 starts at 66/128, row 3 at
            // 98/128.
            EXPECT_NEAR(v[q * 4].v1, ((q == 3 ? 3 : 2) * 32 + 2) / 128.0f, 1e-6f) << "the empty part's own row";
            // 28 of 128 texels: a row's 32 less 2 at each edge.
            EXPECT_NEAR(v[q * 4 + 1].v1 - v[q * 4].v1, 0.21875f, 1e-6f);
        }
    }
}

TEST_F(CharView, TheBarIsRebuiltOnlyForAVisibleChange) {
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    CCharView *view = View(AGENT);
    ASSERT_NE(view, nullptr);
    IAgentView::CCharStat &health = view->m_data->stats[AV_CHAR_STAT_HEALTH];
    struct Step {
        float current, limit, shownAfter;
    };
    // The order matters, because each value is compared with the fraction shown by the step
    // before: 0.497 is only 0.003 away from 0.5, so 0.5 stays.
    const Step steps[] = {
        {0.5f, 1.0f, 0.5f},  {0.497f, 1.0f, 0.5f}, // less than 0.005: kept
        {0.9f, 0.3f, 0.3f},                        // the smaller of the two fractions
        {0.0f, 1.0f, 0.0f},  {0.003f, 1.0f, 0.0f}, // exactly empty is shown
        {1.0f, 1.0f, 0.0f}, // a full bar of an unmarked view is not drawn: kept
    };
    for (const Step &step : steps) {
        health.current = step.current;
        health.limit = step.limit;
        view->Update(0.01f);
        EXPECT_FLOAT_EQ(view->m_healthBar.shown, step.shownAfter) << step.current << " of " << step.limit;
    }
    // The stats are still those of the last step, which kept 0, so the selection alone brings the
    // rebuild.
    view->SetSelected(true);
    view->Update(0.01f);
    EXPECT_FLOAT_EQ(view->m_healthBar.shown, 1.0f) << "a selected view shows its full bar";
}

TEST_F(CharView, OpacityJumpsOrFadesToItsTargetWithoutPassingIt) {
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    CCharView *view = View(AGENT);
    ASSERT_NE(view, nullptr);
    // A duration of 0 applies at once, without an Update.
    view->SetAlphaTarget(0.5f, 0);
    EXPECT_EQ(view->m_alpha, 0.5f);
    // 0.5 * 255 is 127.5, cut down to 127.
    EXPECT_EQ(view->m_baseOpacity, 127);
    EXPECT_NE(view->m_flags & AV_FLAG_TRANSLUCENT, 0u);
    view->SetAlphaTarget(1.0f, 0);
    // The duration is in milliseconds while Update takes seconds: 0.6 of a 1000 ms fade from 1
    // leaves 0.4, and the next 0.6 would reach -0.2 but for the stop at 0.
    view->SetAlphaTarget(0.0f, 1000);
    view->Update(0.6f);
    EXPECT_NEAR(view->m_alpha, 0.4f, 1e-6f);
    view->Update(0.6f);
    EXPECT_EQ(view->m_alpha, 0.0f) << "the frame that overshoots stops at the target";
    EXPECT_EQ(view->m_baseOpacity, 0);
    view->Update(0.6f);
    EXPECT_EQ(view->m_alpha, 0.0f);
}

TEST_F(CharView, MatchFlagsTestsAllegianceLifeAndClass) {
    struct Row {
        const char *what;
        u8 allegiance;
        bool dead;
        u32 classFlags;
        u32 mask;
        u32 match;
        float score;
    };
    // 0xdb contains both 0x8 and 0x80 but not 0x20. So the "never" row is refused because of its
    // class flag, not for want of its allegiance bit, and the henchman is asked for by a bit
    // outside that set.
    const Row rows[] = {
        {"foe by its bit", 3, false, 0, 0x8, 1, 0},
        {"not by another allegiance's bit", 3, false, 0, 0x1, 0, 0},
        {"living foes excluded", 3, false, 0, 0x8 | 0x100000, 0, 0},
        {"dead without the class's leave", 3, true, 0, 0x8, 0, 0},
        {"dead with it", 3, true, 0x8, 0x8, 1, 0},
        {"dead foes excluded", 3, true, 0x8, 0x8 | 0x2000, 0, 0},
        {"dead ones scored back", 3, true, 0x8, 0x8 | 0x4000000, 1, 1},
        {"henchmen explicitly", 5, false, 0x10, 0x20, 1, 0},
        {"never", 3, false, 0x10000, 0xdb, 0, 0},
        {"allegiance 6 scored back", 6, false, 0, 0x80 | 0x8000000, 1, 1},
        {"no allegiance never", 0, false, 0, 0xdb, 0, 0},
    };
    CCharView *view = Monster(0);
    ASSERT_NE(view, nullptr);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[4] = row.classFlags;
        // Registers class 0 again under the living view. The two "dead" rows with mask 0x8 differ
        // only in this flag, so MatchFlags has to see the class as it is now.
        CharCliOnMonsterClass(0, look, m_monsterName.c_str());
        view->m_allegiance = row.allegiance;
        // One view serves all rows, so a living row must clear the flag a dead one left.
        view->m_viewFlags = row.dead ? view->m_viewFlags | CHAR_VIEW_DEAD : view->m_viewFlags & ~CHAR_VIEW_DEAD;
        // No row expects -1, so a match passes only if MatchFlags wrote the score.
        float score = -1;
        EXPECT_EQ(view->MatchFlags(row.mask, &score), row.match);
        if (row.match) {
            EXPECT_EQ(score, row.score);
        }
    }
}

TEST_F(CharView, ADeadMonsterIsNamedAsDeadAndAPlayerKeepsItsName) {
    CCharView *monster = Monster(0);
    ASSERT_NE(monster, nullptr);
    EXPECT_EQ(std::u16string(monster->GetDisplayName()), m_monsterName);
    monster->m_viewFlags |= CHAR_VIEW_DEAD;
    EXPECT_EQ(std::u16string(monster->GetDisplayName()),
              std::u16string(TextEncodeIdParams(2027, TEXT_PARAM_CODED1, m_monsterName.c_str(), 0)));
    EXPECT_EQ(monster->GetNameColour(0), 0xffa0a0a0u) << "the dead's grey";

    MissionStateSetMap(7, MISSION_MAP_OUTPOST);
    AvMapInit();
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    CCharView *player = View(AGENT);
    // A copy, so that the second call cannot alter what it is compared with.
    const std::u16string name = player->GetDisplayName();
    player->m_viewFlags |= CHAR_VIEW_DEAD;
    EXPECT_EQ(std::u16string(player->GetDisplayName()), name);
    EXPECT_EQ(player->GetNameColour(0), 0xff6060ffu) << "another player on an outpost";
}

TEST_F(CharView, ALongFrameAtAHighAnimationSpeedIsLoggedAndShortened) {
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    CCharView *view = View(AGENT);
    ASSERT_NE(view, nullptr);
    view->m_animScale = 50;
    CArray<HGrModel> models;
    EXPECT_TRUE(view->AnimateAndCollect(false, 300.0f, &models));
    // The log gives the elapsed time as passed in, not the shortened one.
    EXPECT_TRUE(LoggedLine("scale=50 elapsed=300"));
}

TEST_F(CharView, APartyAllysDataOutlivesItsViewAndOthersAreForgotten) {
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    ASSERT_NE(View(AGENT)->m_viewFlags & CHAR_VIEW_PARTY_ALLY, 0u) << "a player outside a game map";
    CCharView *monster = Monster(0);
    ASSERT_NE(monster, nullptr);
    EXPECT_EQ(monster->m_viewFlags & CHAR_VIEW_PARTY_ALLY, 0u);
    // Both get the same value, so what differs after removal comes from the party flag alone.
    View(AGENT)->m_data->stats[AV_CHAR_STAT_HEALTH].current = 0.25f;
    monster->m_data->stats[AV_CHAR_STAT_HEALTH].current = 0.25f;
    // Taken before Remove, since the views cannot be asked for them afterwards.
    IAgentView::CCharData *ally = View(AGENT)->m_data, *other = monster->m_data;
    Remove(AGENT);
    Remove(MONSTER);
    EXPECT_EQ(ally->stats[AV_CHAR_STAT_HEALTH].current, 0.25f);
    // Forgotten means back to defaults: full health and level 255.
    EXPECT_EQ(other->stats[AV_CHAR_STAT_HEALTH].current, 1.0f);
    EXPECT_EQ(other->level, 255u);
}

TEST_F(CharView, DirectSettersChangeTheCacheAndTheShownCopyAtOnce) {
    CCharView *monster = Monster(0);
    ASSERT_NE(monster, nullptr);
    monster->SetLevel(9);
    monster->SetProfessions(2, 6);
    monster->SetStatCurrent(AV_CHAR_STAT_ENERGY, 0.4f);
    monster->SetPose(3);
    // No Update runs between the setters and these checks, so the setters themselves must write
    // both places.
    const IAgentView::CCharData &shown = monster->m_dataVisible, &cached = *monster->m_data;
    EXPECT_EQ(shown.level, 9u);
    EXPECT_EQ(cached.level, 9u);
    // Both professions in one number: 2 and 6 give 26, swapped they would give 62.
    EXPECT_EQ(shown.primary * 10 + shown.secondary, 26);
    EXPECT_EQ(cached.primary * 10 + cached.secondary, 26);
    EXPECT_EQ(shown.stats[AV_CHAR_STAT_ENERGY].current, 0.4f);
    EXPECT_EQ(cached.stats[AV_CHAR_STAT_ENERGY].current, 0.4f);
    EXPECT_EQ(shown.pose, 3u);
    EXPECT_EQ(cached.pose, 3u);
    EXPECT_EQ(monster->GetShownProfession(1), 6u);
}

TEST_F(CharView, AClassWithItsOwnProfessionShowsItWithoutAPrimary) {
    struct Row {
        u32 classFlags, primary, shown;
    };
    const Row rows[] = {
        {0x10, 0, 4}, {0x2000, 0, 4}, {0x20, 2, 2}, // a known primary wins
        {0x1, 0, 0},                                // a class without the flags
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.classFlags);
        // The class's own profession is 4 in each row, so a shown 4 can only come from the class.
        CCharView *monster = Monster(row.classFlags, 4);
        ASSERT_NE(monster, nullptr);
        monster->SetProfessions((u8)row.primary, 0);
        EXPECT_EQ(monster->GetShownProfession(0), row.shown);
        // The next row creates the same agent id again.
        Remove(MONSTER);
    }
}

} // namespace avcharview_test
