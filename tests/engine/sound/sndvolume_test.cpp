// Volumes and fades: the conversion between volumes and millibels, the
// player's type volumes, fades of a type on the stepped clock, the master
// scale, and the attenuation of a sound with the application's activity.
#include "tests/engine/sound/sound_fixture.h"

namespace sound_test {
namespace {

using SoundVolume = SoundWorld;

TEST_F(SoundVolume, VolumeToAttenuationTable) {
    const struct {
        float volume;
        i32 millibels;
    } rows[] = {
        {1.0f, 0}, {0.8f, -193}, {0.5f, -602}, {0.25f, -1204}, {0.1f, -2000}, {0.01f, -4000}, {0.0099f, -10000},
        {0.0f, -10000},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SoundVolumeToAttenuation(row.volume), row.millibels) << row.volume;
    EXPECT_FLOAT_EQ(SoundAttenuationToVolume(0), 1.0f);
    EXPECT_FLOAT_EQ(SoundAttenuationToVolume(-2000), 0.1f);
}

// A type's volume is kept as millibels: what is read back is the volume of
// those (0.8 reads 0.8008, as at program start); values outside 0..1 are
// clamped.
TEST_F(SoundVolume, TypeVolumesTable) {
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        EXPECT_NEAR(SoundGetTypeVolume(type), 0.800756f, 0.00001f);
        EXPECT_EQ(SoundGetTypeAttenuation(type), -193);
    }
    const struct {
        float set;
        float read;
        i32 millibels;
    } rows[] = {{0.5f, 0.50003f, -602}, {1.5f, 1.0f, 0}, {-0.5f, 0.00001f, -10000}, {0.8f, 0.800756f, -193}};
    for (const auto &row : rows) {
        SoundSetTypeVolume(SND_TYPE_UI, row.set);
        EXPECT_NEAR(SoundGetTypeVolume(SND_TYPE_UI), row.read, 0.00001f) << row.set;
        EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_UI), row.millibels) << row.set;
    }
}

// A fade of type 1 to silence over a second, stepped every 40 ms, lowers it
// in 25 steps; a second fade during it starts from the level reached. Other
// types are untouched.
TEST_F(SoundVolume, FadesOnTheSteppedClock) {
    SoundSetTypeVolume(SND_TYPE_EFFECT, 1.0f);
    SoundFadeTypeVolume(SND_TYPE_EFFECT, 0.0f, 1000);
    i32 last = 0;
    u32 steps = 0;
    while (SoundGetTypeAttenuation(SND_TYPE_EFFECT) > -10000 && steps < 100) {
        Step(SoundGetFadeStepMs());
        ++steps;
        EXPECT_LT(SoundGetTypeAttenuation(SND_TYPE_EFFECT), last) << steps;
        last = SoundGetTypeAttenuation(SND_TYPE_EFFECT);
    }
    EXPECT_EQ(steps, 25u);
    EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_BACKGROUND), -193);

    // Half way down a fade back up goes on from where it was.
    SoundFadeTypeVolume(SND_TYPE_EFFECT, 1.0f, 0);
    Step(SoundGetFadeStepMs());
    EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_EFFECT), 0);
    SoundFadeTypeVolume(SND_TYPE_EFFECT, 0.0f, 1000);
    for (u32 i = 0; i < 12; ++i)
        Step(SoundGetFadeStepMs());
    const i32 reached = SoundGetTypeAttenuation(SND_TYPE_EFFECT);
    EXPECT_EQ(reached, SoundVolumeToAttenuation(1.0f - 0.48f));
    SoundFadeTypeVolume(SND_TYPE_EFFECT, 1.0f, 1000);
    Step(SoundGetFadeStepMs());
    const float from = SoundAttenuationToVolume(reached);
    EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_EFFECT), SoundVolumeToAttenuation(from + (1.0f - from) * 0.04f));
    // A fade is stepped no more often than the quality's fade step.
    const i32 held = SoundGetTypeAttenuation(SND_TYPE_EFFECT);
    Step(SoundGetFadeStepMs() - 1);
    EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_EFFECT), held);
}

// The master scale takes effect at the next fade step, over every type.
TEST_F(SoundVolume, MasterScale) {
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        SoundSetTypeVolume(type, 1.0f);
    SoundSetMasterScale(0.5f);
    EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_MUSIC), 0) << "not before the step";
    Step(SoundGetFadeStepMs());
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        EXPECT_EQ(SoundGetTypeAttenuation(type), -602) << type;
    SoundSetMasterScale(1.0f);
    Step(SoundGetFadeStepMs());
    EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_MUSIC), 0);
    SoundSetMasterScale(7.0f);
    Step(SoundGetFadeStepMs());
    EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_MUSIC), 0) << "clamped to 1";
}

// A sound's attenuation: its type's, its own volume and offset and its
// category's volume, clamped; silent while the application is inactive
// unless sounds keep the global focus.
TEST_F(SoundVolume, SoundAttenuationTable) {
    SoundCategoryGet(0x30000001)->m_volume = -500;
    SoundSetTypeVolume(SND_TYPE_MUSIC, 0.5f);
    struct Row {
        const char *name;
        i32 active, globalFocus;
        u32 flags;
        i32 volume, offset;
        u32 category;
        i32 attenuation;
    };
    const Row rows[] = {
        {"type alone", 1, 0, SND_TYPE_MUSIC, 0, 0, 0, -602},
        {"volume and offset", 1, 0, SND_TYPE_MUSIC, -100, -50, 0, -752},
        {"category", 1, 0, SND_TYPE_MUSIC | SND_FLAG_HAS_CATEGORY, -100, 0, 0x30000001, -1202},
        {"category without the flag", 1, 0, SND_TYPE_MUSIC, 0, 0, 0x30000001, -602},
        {"above full", 1, 0, SND_TYPE_MUSIC, 0, 900, 0, 0},
        {"below silent", 1, 0, SND_TYPE_MUSIC, -9800, 0, 0, -10000},
        {"inactive", 0, 0, SND_TYPE_MUSIC, 0, 0, 0, -10000},
        {"inactive, global focus", 0, 1, SND_TYPE_MUSIC, 0, 0, 0, -602},
    };
    for (const Row &row : rows) {
        SoundSetAppActive(row.active);
        SoundSetGlobalFocus(row.globalFocus);
        SoundInfo info = {};
        info.m_flags = row.flags;
        info.m_volume = row.volume;
        info.m_volumeOffset = row.offset;
        info.m_category = row.category;
        EXPECT_EQ(SoundCalcAttenuation(info), row.attenuation) << row.name;
    }
    EXPECT_EQ(SoundGetAppActive(), 0);
}

} // namespace
} // namespace sound_test
