// Decode tasks on the stepped clock, decoding inline on a device that keeps
// its sounds' data: whole-file decodes with the AMP header's trim, which
// files stream, the rings of MP3 and plug-in streams and their refills, a
// long stream that comes out of its ring whole, fades, the reaper and the
// end of the thread.
#include "tests/engine/sound/sound_fixture.h"

#include "engine/sound/mp3/mp3.h"
#include "tests/engine/sound/fake_artistry.h"
#include "tests/engine/sound/snd_data_device.h"

namespace sound_test {
namespace {

using Bytes = std::vector<u8>;

// The whole PCM of MP3 data, decoded frame after frame.
Bytes DecodeAll(const Bytes &mp3) {
    Mp3Startup();
    Mp3State *state = new Mp3State;
    Bytes pcm;
    if (Mp3Open(state, mp3.data(), (u32)mp3.size(), nullptr)) {
        u8 frame[MP3_FRAME_PCM_MAX];
        for (;;) {
            u8 *dst = frame;
            u32 left = sizeof frame;
            if (Mp3Decode(state, &dst, &left) != 1)
                break;
            pcm.insert(pcm.end(), frame, dst);
        }
    }
    delete state;
    return pcm;
}

class SoundDecode : public SoundWorld {
protected:
    void SetUp() override {
        SoundWorld::SetUp();
        StartOn(&m_device);
    }

    struct Result {
        SndDataDevice::Sound *sound = nullptr;
        u32 size = 0;
        WAVEFORMATEX wfx = {};
    };
    // Runs passes until the task is done; its result (the caller's reference
    // to the sound is given back at once: the task still holds one).
    Result Finish(HDecodeTask task, u32 *passes = nullptr) {
        Result result;
        SndDeviceSound *sound = nullptr;
        u32 n = 0;
        for (; n < 10000; ++n) {
            SoundDecodeThreadRun();
            if (SoundDecodeTaskPoll(&task, &sound, &result.size, &result.wfx))
                break;
        }
        if (passes)
            *passes = n + 1;
        if (sound) {
            result.sound = m_device.Of(sound);
            m_device.ReleaseSound(sound);
        }
        if (task)
            HandleRelease(task);
        return result;
    }
    Result DecodeWhole(const Bytes &data, u32 flags = 0) {
        return Finish(SoundDecodeTaskCreate(nullptr, data.data(), (u32)data.size(), flags, nullptr));
    }

    SndDataDevice m_device;
};

// The AMP header drops `lead` samples from the front of the decoded PCM and
// `trail` from its end; counts below 0 drop nothing, counts beyond the PCM
// leave nothing to play.
TEST_F(SoundDecode, AmpHeaderTrimsTheDecodedSoundTable) {
    const Bytes mp3 = mp3write::ToneStream(20, 4);
    const Bytes plain = DecodeAll(mp3);
    ASSERT_EQ(plain.size(), 20u * 2304);
    const struct {
        i32 lead, trail;
        u32 front, back; // bytes removed
    } rows[] = {
        {1105, 0, 2210, 0}, {0, 500, 0, 1000}, {0, 0, 0, 0}, {-5, -7, 0, 0}, {3, 4, 6, 8}, {20000, 3000, 40000, 6000},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.lead << " " << row.trail);
        const Result r = DecodeWhole(mp3write::AmpWrap(mp3, row.lead, row.trail));
        ASSERT_NE(r.sound, nullptr);
        ASSERT_EQ(r.size, plain.size() - row.front - row.back);
        EXPECT_TRUE(std::equal(r.sound->data->begin(), r.sound->data->end(), plain.begin() + row.front));
        EXPECT_EQ(r.wfx.nChannels, 1u);
    }
    // Everything trimmed: no sound at all.
    const Result none = DecodeWhole(mp3write::AmpWrap(mp3, 30000, 30000));
    EXPECT_EQ(none.sound, nullptr);
    EXPECT_EQ(none.size, 0u);
    // Data that is not MP3 decodes to nothing either.
    EXPECT_EQ(DecodeWhole(Bytes(5000, 0x55)).sound, nullptr);
}

// A whole-file decode runs the quality's blocks per pass: at quality 2, 8
// frames a pass.
TEST_F(SoundDecode, WholeFilesDecodeInBlocksPerPass) {
    const Bytes mp3 = mp3write::ToneStream(20, 4);
    u32 passes = 0;
    EXPECT_EQ(SoundDecodeGetFileTaskCount(), 0u);
    HDecodeTask task = SoundDecodeTaskCreate(nullptr, mp3.data(), (u32)mp3.size(), 0, nullptr);
    EXPECT_EQ(SoundDecodeGetFileTaskCount(), 1u);
    EXPECT_EQ(Finish(task, &passes).size, 20u * 2304);
    EXPECT_EQ(passes, 3u) << "8 + 8 + 4 frames and the end";
}

TEST_F(SoundDecode, WhichFilesStreamTable) {
    const u32 KiB = 1024;
    const struct {
        const char *name;
        u32 size;
        bool amp;
        i32 lead, trail;
        u32 flags;
        i32 streams;
    } rows[] = {
        {"200 KiB", 200 * KiB, false, 0, 0, 0, 0},
        {"256 KiB", 256 * KiB, false, 0, 0, 0, 0},
        {"a byte more", 256 * KiB + 1, false, 0, 0, 0, 1},
        {"300 KiB", 300 * KiB, false, 0, 0, 0, 1},
        {"300 KiB, a gapless loop", 300 * KiB, true, 1105, 0, SND_FLAG_LOOPING, 0},
        {"300 KiB, a timed gapless loop", 300 * KiB, true, 0, 1, SND_FLAG_TIMED_LOOP, 0},
        {"300 KiB, a loop that trims nothing", 300 * KiB, true, 0, 0, SND_FLAG_LOOPING, 1},
        {"300 KiB, trimmed but not looping", 300 * KiB, true, 1105, 0, 0, 1},
    };
    for (const auto &row : rows) {
        Bytes data(row.size, 0);
        if (row.amp)
            data = mp3write::AmpWrap(Bytes(row.size - SND_AMP_HEADER_BYTES, 0), row.lead, row.trail);
        EXPECT_EQ(SoundDecodeShouldStream(data.data(), (u32)data.size(), row.flags), row.streams) << row.name;
    }
    i32 lead = 1, trail = 1;
    const Bytes short10 = {'A', 'M', 'P', 1, 0, 0, 0, 2, 0, 0};
    EXPECT_EQ(SoundDecodeReadAmpHeader(short10.data(), 10, &lead, &trail), 0u) << "10 bytes have no header";
    EXPECT_EQ(lead, 0);
    const Bytes header = mp3write::AmpWrap({}, 1105, -3);
    EXPECT_EQ(SoundDecodeReadAmpHeader(header.data(), (u32)header.size(), &lead, &trail), SND_AMP_HEADER_BYTES);
    EXPECT_EQ(lead, 1105);
    EXPECT_EQ(trail, -3);
}

// A 44100 Hz stereo MP3 stream keeps 152 frames of 4608 bytes in its ring
// and refills it in whole frames, 32 bytes behind the play cursor.
TEST_F(SoundDecode, Mp3StreamRingAndRefills) {
    const Bytes mp3 = mp3write::ToneStream(400, 6, true);
    HDecodeTask task = SoundDecodeTaskCreate(nullptr, mp3.data(), (u32)mp3.size(), SND_FLAG_STREAMING, nullptr);
    SndDeviceSound *ring = nullptr;
    u32 size = 0;
    WAVEFORMATEX wfx = {};
    SoundDecodeThreadRun();
    ASSERT_EQ(SoundDecodeTaskPoll(&task, &ring, &size, &wfx), 1);
    ASSERT_NE(task, nullptr) << "a stream runs on while its handle is held";
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(size, 700416u);
    EXPECT_EQ(wfx.nChannels, 2u);
    SndDataDevice::Sound *sound = m_device.Of(ring);
    EXPECT_TRUE(sound->flags & SND_FLAG_STREAMING);
    const Bytes pcm = DecodeAll(mp3);
    EXPECT_TRUE(std::equal(sound->data->begin(), sound->data->end(), pcm.begin())) << "filled whole";
    m_device.StartSound(SoundInfo{}, wfx, ring);
    // 100 ms play 17640 bytes: three frames (13824 bytes) can be written.
    Step(100);
    Step(0);
    ASSERT_EQ(sound->lockBytes.size(), 2u);
    EXPECT_EQ(sound->lockOffsets[1], 0u);
    EXPECT_EQ(sound->lockBytes[1], 3u * 4608);
    EXPECT_TRUE(std::equal(sound->data->begin(), sound->data->begin() + 3 * 4608, pcm.begin() + 700416));
    HandleRelease(task);
    m_device.ReleaseSound(ring);
}

// A looping stream starts its data again at the end; data that decodes to
// nothing fills the ring with silence once rather than starting over for
// ever.
TEST_F(SoundDecode, LoopingStreamsStartOverOrEnd) {
    const Bytes tone = mp3write::SampleStream("tone"); // 8 frames
    const Bytes pcm = DecodeAll(tone);
    ASSERT_EQ(pcm.size(), 8u * 2304);
    const Result looped = Finish(
        SoundDecodeTaskCreate(nullptr, tone.data(), (u32)tone.size(), SND_FLAG_STREAMING | SND_FLAG_LOOPING, nullptr));
    ASSERT_NE(looped.sound, nullptr);
    for (u32 lap = 0; lap < 19; ++lap)
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), looped.sound->data->begin() + lap * pcm.size())) << lap;

    const Bytes nothing = mp3write::SampleStream("free_format");
    const Result silent = Finish(SoundDecodeTaskCreate(nullptr, nothing.data(), (u32)nothing.size(),
                                                       SND_FLAG_STREAMING | SND_FLAG_LOOPING, nullptr));
    ASSERT_NE(silent.sound, nullptr);
    EXPECT_TRUE(std::all_of(silent.sound->data->begin(), silent.sound->data->end(), [](u8 b) { return b == 0; }));
}

// A plug-in stream of 176400 bytes a second keeps four seconds in its ring
// (705600 bytes) and refills in hundredths of it (7056 bytes).
TEST_F(SoundDecode, PluginStreamRingAndRefills) {
    SoundTestReset();
    fake_artistry::Installation plugin(true);
    WAVEFORMATEX &format = fake_artistry::Get().wfx;
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    StartOn(&m_device);
    Step(0);
    ASSERT_EQ(SoundGetMusicPluginState(), ARTISTRY_LOADED);
    SndMusicState state = {};
    const i32 id = ArtistryOpenStream(&state);
    ASSERT_NE(id, 0);
    HDecodeTask task = SoundDecodeTaskCreatePlugin(id);
    SndDeviceSound *ring = nullptr;
    u32 size = 0;
    WAVEFORMATEX wfx = {};
    SoundDecodeThreadRun();
    ASSERT_EQ(SoundDecodeTaskPoll(&task, &ring, &size, &wfx), 1);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(size, 705600u);
    SndDataDevice::Sound *sound = m_device.Of(ring);
    EXPECT_EQ(sound->data->at(705599), (u8)705599) << "filled from the plug-in";
    m_device.StartSound(SoundInfo{}, wfx, ring);
    Step(100);
    Step(0);
    ASSERT_EQ(sound->lockBytes.size(), 2u);
    EXPECT_EQ(sound->lockBytes[1], 2u * 7056) << "17640 bytes played: two hundredths";
    // The plug-in's stream closes with the task.
    HandleRelease(task);
    m_device.ReleaseSound(ring);
    Step(200);
    EXPECT_EQ(fake_artistry::Get().stopCalls, 1u);
    EXPECT_EQ(ArtistryGetPluginStatus(), ARTISTRY_LOADED);
    SoundTestReset();
}

// A fade of 1000 ms from -600 millibels reaches -1202 at half time and
// -10600 at its end, then its task is freed with its reference to the
// sound; a fade of no time silences at once.
TEST_F(SoundDecode, FadesOnTheSteppedClockTable) {
    WAVEFORMATEX format = {};
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.nAvgBytesPerSec = 16000;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    SndDeviceSound *sound = m_device.CreateSound(0, format, 1600, nullptr);
    SndDataDevice::Sound *record = m_device.Of(sound);

    SoundDecodeTaskFade(sound, 1000, -600);
    EXPECT_EQ(record->m_refCount.load(), 2) << "the fade holds the sound";
    const struct {
        u32 ms;
        i32 volume;
        size_t fades; // tasks not yet freed
    } steps[] = {{250, -600 + SoundVolumeToAttenuation(0.75f), 1},
                 {250, -1202, 1},
                 {250, -600 - 1204, 1},
                 {250, -10600, 0}}; // ended, and freed by the reaper that follows
    for (const auto &step : steps) {
        Step(step.ms);
        EXPECT_EQ(record->volume, step.volume) << step.ms;
        EXPECT_EQ(SndFades().size(), step.fades);
    }
    EXPECT_EQ(record->m_refCount.load(), 1);

    record->volumes.clear();
    SoundDecodeTaskFade(sound, 0, -300);
    Step(0);
    EXPECT_EQ(record->volumes, std::vector<i32>{-10300}) << "silenced at its first run";
    Step(200);
    EXPECT_TRUE(SndFades().empty());
    m_device.ReleaseSound(sound);
}

// Finished tasks are freed only every 166 ms, and a task whose owner still
// holds it waits for its owner.
TEST_F(SoundDecode, ReaperRunsEvery166Ms) {
    const Bytes mp3 = mp3write::ToneStream(4, 2);
    HDecodeTask held = SoundDecodeTaskCreate(nullptr, mp3.data(), (u32)mp3.size(), 0, nullptr);
    SoundDecodeTaskFade(m_device.CreateSound(0, WAVEFORMATEX{}, 0, nullptr), 0, 0);
    Step(166); // the fade ends, the decode ends: both wait in the done list
    EXPECT_EQ(SoundDecodeTestCountTasks(), 1u);
    EXPECT_EQ(SndFades().size(), 1u);
    Step(100);
    EXPECT_EQ(SndFades().size(), 1u) << "100 ms after the last reaping";
    Step(66);
    EXPECT_TRUE(SndFades().empty());
    EXPECT_EQ(SoundDecodeTestCountTasks(), 1u) << "its owner has not polled it";
    SndDeviceSound *sound = nullptr;
    u32 size = 0;
    WAVEFORMATEX wfx = {};
    ASSERT_EQ(SoundDecodeTaskPoll(&held, &sound, &size, &wfx), 1);
    EXPECT_EQ(held, nullptr) << "a whole-file task's handle goes with its result";
    m_device.ReleaseSound(sound);
    Step(166);
    EXPECT_EQ(SoundDecodeTestCountTasks(), 0u);
    EXPECT_EQ(SoundDecodeGetFileTaskCount(), 0u);
}

// An end callback ends a stream at its next run and is called when the task
// is freed; a stream freed because the thread stops is freed without it.
TEST_F(SoundDecode, EndCallbacksTable) {
    const Bytes mp3 = mp3write::ToneStream(200, 3);
    for (bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst);
        u32 calls = 0;
        HDecodeTask task = SoundDecodeTaskCreate(nullptr, mp3.data(), (u32)mp3.size(), SND_FLAG_STREAMING, nullptr);
        const Result ring = Finish(HDecodeTask(HandleDuplicate(task)));
        ASSERT_NE(ring.sound, nullptr);
        SoundDecodeTaskSetEndCallback(task, [](void *data) { ++*(u32 *)data; }, &calls);
        if (stopFirst) {
            SoundDecodeThreadStop();
            EXPECT_EQ(calls, 0u);
        } else {
            Step(200);
            EXPECT_EQ(calls, 1u);
        }
        HandleRelease(task);
        // A handle without its task calls at once.
        HDecodeTask none = SoundDecodeTaskCreate(nullptr, mp3.data(), (u32)mp3.size(), SND_FLAG_STREAMING, nullptr);
        SoundDecodeThreadStop();
        u32 now = 0;
        SoundDecodeTaskSetEndCallback(none, [](void *data) { ++*(u32 *)data; }, &now);
        EXPECT_EQ(now, 1u);
        HandleRelease(none);
        SoundTestReset();
        StartOn(&m_device);
    }
}

// Streamed files come out of their ring whole: every byte of the decoded
// file in order, no gap and no repeat, then silence to the end of the ring,
// where the stream stops. With 100 ms frames, the data of the 30 seconds of
// 1149 frames ends in a refill within the ring, that of 912 frames at the
// ring's end, and that of 457 frames (at 320 kbit/s, so that it streams) in
// the part of a refill that wraps to the ring's start, which plays only on
// the cursor's next lap.
TEST_F(SoundDecode, StreamedFilesComeOutWholeTable) {
    const struct {
        u32 frames, bitRateIndex;
    } rows[] = {{1149, 9}, {912, 9}, {457, 14}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.frames);
        const Bytes mp3 = mp3write::ToneStream(row.frames, row.frames, false, row.bitRateIndex);
        ASSERT_GT(mp3.size(), SND_DECODE_STREAM_ABOVE);
        const Bytes pcm = DecodeAll(mp3);
        const std::u16string file = WriteFile("long.mp3", mp3);
        const size_t before = m_device.m_sounds.size();
        HSound sound = SoundPlay(file.c_str(), 0);
        Settle();
        u32 steps = 0;
        while (SoundIsPlaying(sound) && steps++ < 600)
            Step(100);
        ASSERT_FALSE(SoundIsPlaying(sound)) << "the stream ended";
        HandleRelease(sound);
        SndDataDevice::Sound *ring = nullptr;
        for (size_t i = before; i < m_device.m_sounds.size(); ++i)
            if (m_device.m_sounds[i]->flags & SND_FLAG_STREAMING)
                ring = m_device.m_sounds[i];
        ASSERT_NE(ring, nullptr);
        const Bytes &played = ring->played;
        ASSERT_GE(played.size(), pcm.size());
        EXPECT_LE(played.size() - pcm.size(), ring->data->size()) << "less than a ring of silence after";
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin()));
        EXPECT_TRUE(std::all_of(played.begin() + pcm.size(), played.end(), [](u8 b) { return b == 0; }));
        SoundTestReset();
        StartOn(&m_device);
    }
}

} // namespace
} // namespace sound_test
