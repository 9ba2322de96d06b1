// The decode thread for real, on the mute device: the client thread plays,
// steps, stops and releases sounds while the thread decodes whole files,
// refills a stream's ring and runs fades, and the reaper frees what the
// thread finished. Under ThreadSanitizer a task, a list or a sound shared
// without its lock is a reported race. The waits below poll for what the
// thread is to do, however long it takes; no count depends on its pace.
#include "tests/engine/sound/sound_fixture.h"

#include <string>

namespace sound_test {
namespace {

class DecodeThread : public SoundWorld {
protected:
    void SetUp() override {
        SoundWorld::SetUp();
        SoundDecodeTestSetInline(false);
        SoundLoadCategories(u""); // every category plays up to 8 sounds
        SoundSetDevicePref(SND_DEVICE_MUTE);
        SoundInitialize(1);
        ASSERT_TRUE(SoundDecodeThreadIsRunning());
    }
    void TearDown() override {
        SoundWorld::TearDown();
        SoundDecodeTestSetInline(true);
    }

    // Frames `ms` apart, the thread given a moment between them, until
    // `done` holds or 20000 frames have passed.
    template <class Done>
    static bool Await(Done done, u32 ms = 0) {
        for (u32 i = 0; i < 20000; ++i) {
            if (done())
                return true;
            Step(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    static u32 Fades() {
        u32 durations[64];
        return SoundDecodeTestGetFades(durations, 64);
    }
};

// Many files decode on the thread at once, each once for all the sounds of
// its file; when the sounds have ended and their handles gone, the reaper
// frees every decode.
TEST_F(DecodeThread, WholeFilesDecodeWhileTheClientPlays) {
    constexpr u32 FILES = 4, SOUNDS = 2, FRAMES = 20; // 8 sounds: the category's limit
    std::vector<std::u16string> files;
    for (u32 f = 0; f < FILES; ++f)
        files.push_back(WriteFile(("tone" + std::to_string(f) + ".mp3").c_str(),
                                  mp3write::ToneStream(FRAMES, f + 1)));
    std::vector<HSound> sounds;
    for (u32 s = 0; s < SOUNDS; ++s)
        for (const std::u16string &file : files)
            sounds.push_back(SoundPlay(file.c_str(), SND_TYPE_MUSIC));
    ASSERT_TRUE(Await([] { return Waiting().empty(); })) << Waiting();
    for (HSound sound : sounds)
        EXPECT_EQ(SoundIsPlaying(sound), 1);
    for (const std::u16string &file : files)
        EXPECT_EQ(SoundTestCountStarts(file.c_str()), SOUNDS);
    EXPECT_EQ(SoundGetStat(3), FILES * FRAMES * 2304) << "each file decoded once";

    for (HSound sound : sounds)
        HandleRelease(sound);
    // 20 frames last 522 ms; the steps end them, then the reaper runs.
    for (u32 i = 0; i < 8; ++i)
        Step(100);
    EXPECT_EQ(SoundGetStat(1), 0u);
    EXPECT_TRUE(Await([] { return SoundDecodeTestCountTasks() == 0 && SoundDecodeGetFileTaskCount() == 0; },
                      SND_DECODE_STREAM_PERIOD_MS));
}

// A looping stream keeps its ring filled by the thread while frames pass;
// stopped with a fade it hands its sound to a fade task, which the thread
// runs down on the stepped clock and the reaper frees with the stream.
TEST_F(DecodeThread, StreamsAndFadesEndAndAreReaped) {
    // 700 frames at the default rate: 292 KiB, above the streaming size.
    const std::u16string music = WriteFile("music.mp3", mp3write::ToneStream(700, 9));
    HSound stream = SoundPlay(music.c_str(), SND_FLAG_LOOPING | SND_TYPE_MUSIC);
    const std::u16string shot = WriteFile("shot.mp3", mp3write::ToneStream(200, 3));
    HSound effect = SoundPlay(shot.c_str(), SND_TYPE_UI);
    ASSERT_TRUE(Await([] { return Waiting().empty(); })) << Waiting();
    EXPECT_EQ(SoundGetStat(0), 1u) << "the one-shot";
    EXPECT_EQ(SoundGetStat(1), 1u) << "the stream";
    // Ten seconds of frames: the stream wraps its ring many times over.
    for (u32 i = 0; i < 100; ++i) {
        Step(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(SoundIsPlaying(stream), 1) << "a loop plays on";
    EXPECT_EQ(SoundIsPlaying(effect), 0) << "5.2 s of sound ended";

    HSound again = SoundPlay(shot.c_str(), SND_TYPE_UI);
    ASSERT_TRUE(Await([] { return Waiting().empty(); })) << Waiting();
    SoundStop(stream, 300);
    SoundStop(again, 0);
    EXPECT_EQ(SoundIsPlaying(stream), 0);
    EXPECT_EQ(SoundGetStat(1), 0u);
    EXPECT_EQ(Fades(), 1u) << "only the faded sound";
    // The fade ends once the clock passed its duration and the thread ran it.
    for (u32 i = 0; i < 4; ++i)
        Step(100);
    EXPECT_TRUE(Await([] { return Fades() == 0 && SoundDecodeTestCountTasks() == 0; }, SND_DECODE_STREAM_PERIOD_MS));
    for (HSound sound : {stream, effect, again})
        HandleRelease(sound);
}

} // namespace
} // namespace sound_test
