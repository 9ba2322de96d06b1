// The rules of playing sounds on the stepped clock, decoding inline on a
// device that keeps its sounds' data: what a handle's release, a detach and
// a stop do to a sound, the cap on active sounds and the ranks by which a
// new sound takes a place, 3-D one-shots out of hearing, and the managed
// 3-D loops of which the nearest of a category play.
#include "tests/engine/sound/sound_fixture.h"

#include "engine/sound/sndcategory.h"
#include "tests/engine/sound/snd_data_device.h"

namespace sound_test {
namespace {

class SoundPlaying : public SoundWorld {
protected:
    void SetUp() override {
        SoundWorld::SetUp();
        const std::u16string categories = WriteFile("categories.ini", "[default]\r\n[crowd]\r\nMinSounds = 256\r\nMaxSounds = 256\r\n"
                                                                      "[loops]\r\nMinSounds = 2\r\nMaxSounds = 2\r\n");
        StartOn(&m_device, categories.c_str());
    }
    static u32 Live() {
        static std::vector<SoundTestSound> sounds(4096);
        return SoundTestGetSounds(sounds.data(), (u32)sounds.size());
    }
    static HSound PlayIn(const std::u16string &file, u32 flags, const char *category,
                         const MathVec3 &position = {}) {
        SoundInfo info = {};
        info.m_flags = flags | SND_FLAG_HAS_CATEGORY;
        info.m_category = SoundCategoryMakeId(category);
        info.m_position = position;
        return SoundCreate(file.c_str(), info);
    }

    SndDataDevice m_device;
};

// A one-shot plays on without its handle until its end; a loop ends with
// its handle unless it was detached; a stop ends either at once.
TEST_F(SoundPlaying, HandleReleaseDetachAndStopTable) {
    const std::u16string file = Tone("tone.mp3", 10); // 261 ms
    const struct {
        const char *name;
        u32 flags;
        bool detach, stop;
        u32 liveAfter;     // sounds right after the handle's release
        u32 liveAfterEnd;  // and once a second has passed
    } rows[] = {
        {"a one-shot", 0, false, false, 1, 0},
        {"a loop", SND_FLAG_LOOPING, false, false, 0, 0},
        {"a detached loop", SND_FLAG_LOOPING, true, false, 1, 1},
        {"a stopped one-shot", 0, false, true, 0, 0},
        {"a stopped loop", SND_FLAG_LOOPING, false, true, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        HSound sound = SoundPlay(file.c_str(), row.flags);
        Settle();
        ASSERT_EQ(SoundIsPlaying(sound), 1);
        if (row.detach)
            SoundDetach(sound);
        if (row.stop) {
            SoundStop(sound, 0);
            EXPECT_EQ(SoundIsPlaying(sound), 0) << "the handle outlives its sound";
        }
        HandleRelease(sound);
        EXPECT_EQ(Live(), row.liveAfter);
        for (u32 i = 0; i < 10; ++i)
            Step(100);
        EXPECT_EQ(Live(), row.liveAfterEnd);
        SoundStopAll(0);
        Step(0);
    }
}

// At most 256 sounds are active, a new one among them while it waits for
// its start: it takes the place of the lowest ranked only when it outranks
// it.
TEST_F(SoundPlaying, CapGivesWayByRank) {
    const std::u16string file = Tone("long.mp3", 80); // 2 s
    std::vector<HSound> effects;
    for (u32 i = 0; i < SND_MAX_ACTIVE_SOUNDS; ++i)
        effects.push_back(PlayIn(file, SND_TYPE_EFFECT, "crowd"));
    Settle();
    ASSERT_EQ(SoundGetStat(0), SND_MAX_ACTIVE_SOUNDS - 1) << "one found no place";
    const auto refused = std::find_if(effects.begin(), effects.end(), [](HSound e) { return !SoundIsPlaying(e); });
    ASSERT_NE(refused, effects.end());
    HandleRelease(*refused);
    effects.erase(refused);
    const struct {
        const char *name;
        u32 flags;
        i32 plays;
    } rows[] = {
        {"another effect", SND_TYPE_EFFECT, 0},
        {"an untyped sound", 0, 0},
        {"an interface sound", SND_TYPE_UI, 1},
        {"a priority sound", SND_FLAG_PRIORITY, 1},
        {"a voice", SND_TYPE_DIALOG, 1},
    };
    u32 given = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        HSound sound = PlayIn(file, row.flags, "crowd");
        Step(0);
        EXPECT_EQ(SoundIsPlaying(sound), row.plays);
        EXPECT_EQ(SoundGetStat(0), SND_MAX_ACTIVE_SOUNDS - 1);
        given += (u32)row.plays;
        u32 ended = 0;
        for (HSound effect : effects)
            ended += SoundIsPlaying(effect) ? 0 : 1;
        EXPECT_EQ(ended, given) << "effects that gave their place";
        HandleRelease(sound);
    }
    for (HSound effect : effects)
        HandleRelease(effect);
}

// A 3-D one-shot beyond its range never starts; a 3-D loop there waits
// silently. Of the loops in hearing the nearest two of their category play
// and the others wait; when the listener moves, the nearest play again.
TEST_F(SoundPlaying, ThreeDimensionalLoopsAreManaged) {
    const std::u16string file = Tone("tone.mp3", 10);
    SoundSet3dSettings(1.0f, 1.0f, 1.0f, 1000.0f); // heard within 1000
    const float far = 1e6f;
    HSound unheard = SoundPlay3d(file.c_str(), 0, {far, 0, 0}, 0.0f);
    Settle();
    EXPECT_EQ(SoundIsPlaying(unheard), 0);
    HandleRelease(unheard);

    const float xs[] = {30, 60, 90, far};
    std::vector<HSound> loops;
    for (float x : xs)
        loops.push_back(PlayIn(file, SND_FLAG_LOOPING | SND_FLAG_3D, "loops", {x, 0, 0}));
    Settle();
    const auto playing = [&] {
        std::vector<i32> states;
        std::vector<SoundTestSound> sounds(16);
        const u32 n = SoundTestGetSounds(sounds.data(), 16);
        for (u32 i = 0; i < n; ++i)
            states.push_back(sounds[i].isVirtual ? 0 : 1);
        return states;
    };
    SoundSetListener({0, 0, 0}, {0, 0, 1});
    Step(100);
    EXPECT_EQ(playing(), (std::vector<i32>{1, 1, 0, 0}));
    for (HSound loop : loops)
        EXPECT_EQ(SoundIsPlaying(loop), 1) << "a waiting loop still has its sound";
    SoundSetListener({120, 0, 0}, {0, 0, 1});
    Step(100);
    EXPECT_EQ(playing(), (std::vector<i32>{0, 1, 1, 0}));
    for (HSound loop : loops)
        HandleRelease(loop);
    Step(0);
    EXPECT_EQ(Live(), 0u) << "loops end with their handles";
}

} // namespace
} // namespace sound_test
