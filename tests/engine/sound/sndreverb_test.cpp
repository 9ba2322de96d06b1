// Reverb on the stepped clock: the listener's environment blended from the
// environments that script sounds select, and each 3-D sound's settings
// (reverb send, occlusion behind a stand-in map's walls, the reverb fader).
#include "tests/engine/sound/script_fixture.h"

namespace sound_test {
namespace {

class Reverb : public ScriptSounds {
protected:
    void SetUp() override {
        ScriptSounds::SetUp();
        ASSERT_EQ(SoundLoadEax(WriteFile("reverb.ini", "[hall]\r\n"
                                                       "RoomEffect = -1000\r\n"
                                                       "Reverb = 5000\r\n"
                                                       "DecayTime = 3.9\r\n"
                                                       "[cave]\r\n"
                                                       "RoomEffect = -3000\r\n")
                                  .c_str()),
                  1);
        SoundSetEax(1);
    }
    // A script sound that selects the environment and stays.
    HSound Select(i32 index, float volume) {
        const std::string text = "push " + std::to_string(index) + "\nenvironment\nagain:\npush 1000\nwait\njump again";
        const std::u16string file = ScriptFile(("env" + std::to_string(index) + ".scr").c_str(), text);
        HSound sound = PlayScript(file, 0);
        SoundSetVolume(sound, volume);
        m_held.push_back(sound);
        return sound;
    }
    // Frames over a 3-D commit, which follows the listener's news.
    static void Commit() {
        for (u32 i = 0; i < 3; ++i) {
            SoundSetListener(MathVec3{0, 0, 0}, MathVec3{0, 1, 0});
            Step(100);
        }
    }
};

// Blends by the script sounds' volumes; four sounds at most count; an
// index beyond the list adds nothing; with EAX off the device keeps the dry
// room.
TEST_F(Reverb, EnvironmentsBlendByVolume) {
    HSound hall = Select(0, 1.0f);
    Commit();
    EXPECT_EQ(m_device.m_environment.m_room, -1000);
    EXPECT_EQ(m_device.m_environment.m_reverb, 2000) << "clamped";
    EXPECT_FLOAT_EQ(m_device.m_environment.m_decayTime, 3.9f);
    EXPECT_FLOAT_EQ(m_device.m_environment.m_echoTime, 0.25f) << "the generic room's";

    SoundSetVolume(hall, 0.5f);
    Commit();
    EXPECT_NEAR(m_device.m_environment.m_room, -5500, 2) << "halfway from -10000";
    EXPECT_NEAR(m_device.m_environment.m_decayTime, 2.0f, 0.01f);

    Select(1, 0.25f); // cave: a quarter of 7000 above the floor
    Commit();
    EXPECT_NEAR(m_device.m_environment.m_room, -10000 + 4500 + 1750, 3);

    // Two more, silent, fill the four places; a fifth at full volume waits.
    HSound silent = Select(0, 0.0f);
    Select(0, 0.0f);
    Commit();
    const u32 sent = m_device.m_environments;
    Select(0, 1.0f);
    Commit();
    EXPECT_EQ(m_device.m_environments, sent) << "the mix did not change";
    SoundStop(silent, 0);
    Commit();
    EXPECT_NEAR(m_device.m_environment.m_room, 0, 3) << "the fifth counts now: clamped at 0";

    // An index outside the list is no environment.
    for (HSound sound : m_held)
        SoundStop(sound, 0);
    Select(7, 1.0f);
    Select(-1, 1.0f);
    Select(0, 1.0f);
    Commit();
    EXPECT_EQ(m_device.m_environment.m_room, -1000);
    EXPECT_EQ(m_device.m_environment.m_reverb, 2000);

    SoundSetEax(0);
    EXPECT_EQ(m_device.m_environment.m_room, -10000);
    EXPECT_EQ(m_device.m_environment.m_roomHf, 0);
    EXPECT_EQ(m_device.m_environment.m_decayTime, SND_ENVIRONMENT_GENERIC.m_decayTime);
    const u32 dry = m_device.m_environments;
    Select(1, 1.0f);
    Commit();
    EXPECT_EQ(m_device.m_environments, dry) << "EAX off: nothing reaches the device";
    EXPECT_NE(SoundGetCurrentEnvironment().m_room, -10000);
}

// The stand-in map: a wall on every line while `s_wall` is set, the lines
// asked recorded.
bool s_wall = false;
std::vector<std::pair<MathVec3, MathVec3>> s_lines;
u32 Sight(const MathVec3 &from, const MathVec3 &to, float *fraction) {
    s_lines.push_back({from, to});
    *fraction = 0.5f;
    return s_wall ? 1 : 0;
}

class Occlusion : public Reverb {
protected:
    void SetUp() override {
        Reverb::SetUp();
        SoundLoadCategories(
            WriteFile("categories.ini", "[default]\r\nEffects = -700\r\nMinSounds = 16\r\nMaxSounds = 16\r\n")
                .c_str());
        SoundTestSetSight(Sight);
        SoundSetQuality(3);
        SoundSetListener(MathVec3{0, 0, 0}, MathVec3{0, 1, 0});
        s_wall = true;
        s_lines.clear();
        Tone("far.mp3", 400); // 10.4 s
    }
    // A 3-D one-shot at the point.
    SndDataDevice::Sound *PlayAt(const MathVec3 &at) {
        const std::u16string file = Path("far.mp3");
        m_held.push_back(SoundPlay3d(file.c_str(), 0, at, 0.0f));
        Settle();
        EXPECT_NE(m_device.m_sounds.back()->starts, 0u);
        return m_device.m_sounds.back();
    }
};

// The ear stands 120 below the listener's point; a sound 1000 from it behind
// a wall keeps 0.4 - 0.2 x 1000000 / 35942400 of its gain at once, -808
// millibels; one within 240 is never asked about; the gain comes back at
// half its range a second once the wall has gone.
TEST_F(Occlusion, WallsMuffleFarSounds) {
    SndDataDevice::Sound *far = PlayAt(MathVec3{1000, 0, -120});
    SndDataDevice::Sound *near = PlayAt(MathVec3{200, 0, -120});
    Step(0);
    ASSERT_EQ(s_lines.size(), 1u) << "only the far sound is asked about";
    EXPECT_EQ(s_lines[0].first.z, -120.0f);
    EXPECT_EQ(s_lines[0].second.x, 1000.0f);
    EXPECT_EQ(far->environment.m_occlusion, -808);
    EXPECT_EQ(far->environment.m_room, -700);
    EXPECT_EQ(far->environment.m_roomHf, -700);
    EXPECT_EQ(near->environment.m_occlusion, 0);
    EXPECT_EQ(far->environment.m_occlusionLfRatio, 0.25f) << "the defaults stay";

    s_wall = false;
    Step(1000);
    EXPECT_EQ(s_lines.size(), 1u) << "the next check waits 1.5 to 2 s";
    Step(1000);
    EXPECT_EQ(s_lines.size(), 2u);
    // 0.1 of gain per 200 ms frame, from 0.394 toward 1.
    const i32 first = far->environment.m_occlusion;
    EXPECT_GT(first, -808);
    EXPECT_LT(first, -500);
    for (u32 i = 0; i < 10; ++i)
        Step(200);
    EXPECT_EQ(far->environment.m_occlusion, 0);

    SoundSetEax(0);
    Step(100);
    EXPECT_EQ(far->environment.m_room, -10000);
    EXPECT_EQ(far->environment.m_roomHf, -10000);
}

// First checks never wait; later ones are three a frame; at quality 2 or
// below, or with EAX off, nothing is asked and nothing muffled.
TEST_F(Occlusion, ChecksKeepTheirBudget) {
    std::vector<SndDataDevice::Sound *> sounds;
    for (u32 i = 0; i < 5; ++i)
        sounds.push_back(PlayAt(MathVec3{1000.0f + 10.0f * (float)i, 0, -120}));
    Step(0);
    EXPECT_EQ(s_lines.size(), 5u);
    s_lines.clear();
    Step(2100);
    EXPECT_EQ(s_lines.size(), 3u);
    Step(0);
    EXPECT_EQ(s_lines.size(), 5u);

    for (const auto &row : {std::pair<u32, i32>{2, 1}, std::pair<u32, i32>{3, 0}}) {
        SCOPED_TRACE(row.first);
        SoundSetQuality((i32)row.first);
        SoundSetEax(row.second);
        s_lines.clear();
        for (u32 i = 0; i < 15; ++i)
            Step(200);
        EXPECT_TRUE(s_lines.empty());
        EXPECT_EQ(sounds[0]->environment.m_occlusion, 0);
        SoundSetQuality(3);
        SoundSetEax(1);
        for (u32 i = 0; i < 15; ++i)
            Step(200);
        EXPECT_LT(sounds[0]->environment.m_occlusion, -700);
    }
}

// A script's fade of the reverb fader to 0 takes every sound's occlusion
// down to silence with it.
TEST_F(Occlusion, ReverbFaderBoundsTheOcclusion) {
    s_wall = false;
    SndDataDevice::Sound *far = PlayAt(MathVec3{1000, 0, -120});
    SndDataDevice::Sound *near = PlayAt(MathVec3{10, 0, -120});
    Step(0);
    EXPECT_EQ(far->environment.m_occlusion, 0);
    PlayScript(ScriptFile("quiet.scr", "push 2000\npush 0\nfade_reverb\nend"), SND_FLAG_NO_HANDLE);
    Step(1000);
    EXPECT_EQ(near->environment.m_occlusion, SoundVolumeToAttenuation(0.5f)) << "halfway";
    Step(1000);
    Step(100);
    EXPECT_EQ(far->environment.m_occlusion, -10000);
    EXPECT_EQ(near->environment.m_occlusion, -10000);
}

} // namespace
} // namespace sound_test
