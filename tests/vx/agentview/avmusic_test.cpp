// Battle music: the intensity of the hostiles around the camera against the
// levels of the player's side, the switch between the exploration and the
// battle music through the sound system's context, what the music scripts
// learn when a battle ends, the scripts' own question, and the areas' music
// situations.
#include <gtest/gtest.h>

#include <memory>

#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "tests/support/snd_test_device.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avmusic.h"
#include "tests/support/mission_state.h"

namespace avmusic_test {

using av_test::AvModelFixture;

constexpr u32 PLAYER = 4;
constexpr u32 ALLY = 10; // the player's character
constexpr u32 HOSTILE = 11;
constexpr u32 BOSS = 12;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

class BattleMusic : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        StoreCharacter({Seq(0x33e46f23, 'u', 2)});
        StoreMonster({Seq(0x33e46f23, 'u', 2)});
        // The views' callback is registered with the running system.
        m_sound = std::make_unique<SndMuteSession>();
    }
    void TearDown() override {
        AvModelFixture::TearDown();
        m_sound.reset();
    }

    // The player's character (an ally of the level) and a hostile and a
    // boss (levels 0: they weigh nothing until a test gives them levels).
    void Start(u32 mapKind = MISSION_MAP_GAME) {
        MissionStateSetMap(7, mapKind);
        MissionStateSetPlayerId(PLAYER);
        WithWorld();
        CharCliOnPlayer(PLAYER, ALLY, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(ALLY, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[0] = MONSTER_MODEL_FILE;
        m_name = TextEncodeId(555);
        CharCliOnMonsterClass(0, look, m_name.c_str());
        ASSERT_EQ(Create(HOSTILE, CHAR_CLASS_MONSTER_BASE, 120, 500), 1u);
        ASSERT_EQ(Create(BOSS, CHAR_CLASS_MONSTER_BASE, 200, 500), 1u);
        View(ALLY)->m_allegiance = 1;
        View(ALLY)->m_viewFlags |= CHAR_VIEW_PARTY_ALLY;
        for (u32 agent : {HOSTILE, BOSS}) {
            View(agent)->m_allegiance = 3;
            View(agent)->m_dataVisible.level = 0;
        }
        View(BOSS)->m_viewFlags |= CHAR_VIEW_GLOW;
        Levels(20, 0, 0);
    }
    static void Levels(u8 ally, u8 hostile, u8 boss) {
        View(ALLY)->m_dataVisible.level = ally;
        View(HOSTILE)->m_dataVisible.level = hostile;
        View(BOSS)->m_dataVisible.level = boss;
    }
    // The eye `distance` units from the agent, looking at it.
    static void Eye(float distance, u32 agent = HOSTILE) {
        const MathVec3 at = View(agent)->m_position;
        AvSetCamera({at.x, at.y - distance, at.z}, at);
    }
    static float Intensity() { return AvMusicTestGetState().intensity; }

    std::unique_ptr<SndMuteSession> m_sound;
    std::u16string m_name;
};

TEST_F(BattleMusic, HostilesNearTheEyeWeighAgainstTheAlliesLevels) {
    Start();
    struct Row {
        const char *what;
        u8 ally, hostile, boss;
        u32 near; // whose distance is measured
        float distance;
        bool partyAlly;
        float intensity;
    };
    const Row rows[] = {
        {"a third beyond 1200: 10 / 3 = 3 of 20", 20, 10, 0, HOSTILE, 1500, true, 3.0f / 20},
        {"in full within 1200", 20, 10, 0, HOSTILE, 1000, true, 10.0f / 20},
        {"none from 2400 on", 20, 10, 0, HOSTILE, 2400, true, 0},
        {"a boss weighs four times its level", 20, 0, 20, BOSS, 1000, true, 80.0f / 20},
        {"without allies the divisor is 1", 20, 10, 0, HOSTILE, 1000, false, 10},
        {"allies below level 2 count as 1", 1, 10, 0, HOSTILE, 1000, true, 10},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Levels(row.ally, row.hostile, row.boss);
        View(ALLY)->m_viewFlags = row.partyAlly ? View(ALLY)->m_viewFlags | CHAR_VIEW_PARTY_ALLY
                                                : View(ALLY)->m_viewFlags & ~CHAR_VIEW_PARTY_ALLY;
        Eye(row.distance, row.near);
        AvMusicUpdate(0.5f);
        AvMusicUpdate(0.5f);
        EXPECT_FLOAT_EQ(Intensity(), row.intensity);
    }
    // The weights are taken once a second.
    Levels(20, 40, 0);
    Eye(1000);
    AvMusicUpdate(0.4f);
    EXPECT_FLOAT_EQ(Intensity(), 10.0f) << "the last row's";
    AvMusicUpdate(0.6f);
    EXPECT_FLOAT_EQ(Intensity(), 2.0f);
}

TEST_F(BattleMusic, OutpostsHaveNoBattles) {
    Start(MISSION_MAP_OUTPOST);
    Levels(2, 50, 0);
    Eye(100);
    View(ALLY)->SetAlert();
    AvMusicCombatAction();
    for (u32 i = 0; i < 5; ++i)
        AvMusicUpdate(1.0f);
    EXPECT_EQ(Intensity(), 0.0f);
    EXPECT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_NORMAL);
    EXPECT_EQ(SoundGetValue(AV_MUSIC_KEY_BATTLE_ON), 0);
}

// The battle begins when the side is alert, fought within 30 s and the
// hostiles weigh half its levels; it ends when they are gone for 5 s. The
// scripts learn whether a boss was near in the frame it ended, which only a
// frame that weighed the hostiles knows.
TEST_F(BattleMusic, TheMusicTurnsToBattleAndBack) {
    struct Row {
        float frame;   // seconds a frame once the hostile is gone
        i32 bossNear;  // reported at the end
    };
    for (const Row row : {Row{1.0f, 1}, Row{0.4f, 0}}) {
        SCOPED_TRACE(row.frame);
        Start();
        // Near the hostile both weigh in full: (99 + 20) / 200.
        Levels(200, 99, 5);
        AvSetCamera({View(HOSTILE)->m_position.x, View(HOSTILE)->m_position.y - 100, 0}, View(HOSTILE)->m_position);
        AvMusicUpdate(1.0f);
        EXPECT_EQ(SoundGetValue(AV_MUSIC_KEY_BATTLE_ON), 0) << "nobody fought yet";
        View(ALLY)->SetAlert();
        AvMusicCombatAction();
        AvMusicUpdate(1.0f);
        ASSERT_EQ(SoundGetValue(AV_MUSIC_KEY_BATTLE_ON), 1);
        EXPECT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_BATTLE);
        EXPECT_EQ(SoundGetValue(AV_MUSIC_KEY_BOSS_NEAR), 0);
        EXPECT_EQ(SoundGetValue(AV_MUSIC_KEY_HIGH_INTENSITY), 0);

        // The hostile goes; the boss stays near enough to count, far
        // enough to weigh little: 20 / 3 = 6 of 200.
        View(HOSTILE)->m_dataVisible.level = 0;
        Eye(1500, BOSS);
        AvMusicCombatAction();
        float t = 0;
        while (SoundGetValue(AV_MUSIC_KEY_BATTLE_ON) && t < 10) {
            AvMusicUpdate(row.frame);
            t += row.frame;
        }
        EXPECT_GE(t, 5.0f - 1e-3f) << "the side fought just now";
        EXPECT_LT(t, 5.0f + row.frame);
        EXPECT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_NORMAL);
        EXPECT_EQ(SoundGetValue(AV_MUSIC_KEY_BOSS_NEAR), row.bossNear);
        EXPECT_EQ(SoundGetValue(AV_MUSIC_KEY_HIGH_INTENSITY), 0);
        TearDown();
        SetUp();
    }
}

TEST_F(BattleMusic, ABattleEndsAfterThirtyQuietSecondsOrWhenAScriptAsksAtLowIntensity) {
    Start();
    Levels(2, 20, 0);
    Eye(500);
    View(ALLY)->SetAlert();
    AvMusicCombatAction();
    AvMusicUpdate(1.0f);
    ASSERT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_BATTLE);
    // A script asks while the hostiles weigh 10: the battle goes on.
    SoundCallCallback(AV_MUSIC_KEY_SCRIPT);
    EXPECT_EQ(AvMusicTestGetState().battleOn, 1u);
    // No longer alert and 30 s without a blow: over, with the intensity
    // reported high.
    View(ALLY)->ClearAlert(false);
    for (u32 i = 0; i < 28; ++i)
        AvMusicUpdate(1.0f);
    EXPECT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_BATTLE);
    AvMusicUpdate(1.0f);
    EXPECT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_NORMAL);
    EXPECT_EQ(SoundGetValue(AV_MUSIC_KEY_HIGH_INTENSITY), 1);

    // Again, and the hostile weighs 0.2 of the side: a script ends it.
    View(ALLY)->SetAlert();
    AvMusicCombatAction();
    AvMusicUpdate(1.0f);
    ASSERT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_BATTLE);
    Levels(100, 20, 0);
    AvMusicUpdate(1.0f);
    EXPECT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_BATTLE);
    SoundCallCallback(AV_MUSIC_KEY_SCRIPT);
    EXPECT_EQ(AvMusicTestGetState().battleOn, 0u);
    EXPECT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_NORMAL);
}

TEST_F(BattleMusic, AreasSetTheirMusicSituation) {
    Start();
    AvMusicSetSituation(3);
    EXPECT_EQ(SoundGetContextValue(), 4);
    AvMusicSetSituation(22);
    EXPECT_EQ(SoundGetContextValue(), 0);
    AvMusicSetSituation(21);
    AvMusicSetSituation(23);
    EXPECT_EQ(SoundGetContextValue(), 4) << "situations past the table are ignored";
    // The callback goes with the views.
    AvShutdown();
    SoundSetContextValues(AV_MUSIC_CONTEXT_BATTLE, 0);
    SoundCallCallback(AV_MUSIC_KEY_SCRIPT);
    EXPECT_EQ(SoundGetContextValue(), AV_MUSIC_CONTEXT_BATTLE);
}

} // namespace avmusic_test
