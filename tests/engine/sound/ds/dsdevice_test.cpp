// The DirectSound device heard through the capture (the FMOD device too, in
// the conformance cases): loudness, pan, 3-D
// position and distance, streaming across ring wraps, the ends of looping
// and one-shot sounds, what a start finds out about the hardware and
// speakers, the EAX records written, and a lost output.
#include "tests/engine/sound/ds/ds_fixture.h"

#include <string>

#include "base/os/win32/exe/errdump/edreport.h"
#include "engine/sound/fmod/fmoddevice.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/eax.h"
#include "tests/support/snd_test_device.h"

namespace ds_test {
namespace {

// The conformance suite runs on every device that plays through the mixer.
class DsConformance : public DsWorld, public testing::WithParamInterface<ISndDevice *(*)()> {
protected:
    // The base set-up runs first and the parameter's device is then stored in m_device, so the
    // test body reaches the chosen device through the same member as the other fixtures.
    void SetUp() override {
        DsWorld::SetUp();
        m_device = GetParam()();
    }
};
// The parameters are getter functions, not devices: a device is first asked for in SetUp, after
// the base class has prepared the world, and not while the suites are being registered.
INSTANTIATE_TEST_SUITE_P(Devices, DsConformance, testing::Values(&DsDeviceGet, &FmodDeviceGet),
                         [](const testing::TestParamInfo<ISndDevice *(*)()> &info) {
                             // A getter other than DsDeviceGet is named Fmod here. Adding a third
                             // device needs a name of its own, since gtest refuses two parameters
                             // with the same name.
                             return std::string(info.param == &DsDeviceGet ? "DirectSound" : "Fmod");
                         });

using DsStart = DsWorld;
using DsEax = DsWorld;

// A tone of 10 whole periods, looped.
constexpr double TONE_HZ = 1000.0;
// A sine of this peak has an RMS of 20000 / sqrt(2), about 14142, which is the full level the
// tests below compare with. It stays well under the 16-bit limit of 32767.
constexpr double TONE_PEAK = 20000.0;

// Because the 441 frames hold whole periods, the end of the buffer joins its start without a step.
// A part period would click at each loop and disturb the RMS.
std::vector<int16_t> LoopTone() {
    return Tone(TONE_HZ, 441, TONE_PEAK);
}

TEST_P(DsConformance, VolumeScalesAmplitudeByMillibels) {
    Open();
    // A millibel is a hundredth of a decibel, so the amplitude is 10^(millibels / 2000): -602
    // gives 0.5 and -2000 gives 0.1. At -12000 the factor is a millionth, which leaves the 20000
    // peak far below one 16-bit step.
    const struct {
        i32 millibels;
        double amplitude;
    } rows[] = {{0, 1.0}, {-602, 0.5}, {-2000, 0.1}, {-12000, 0.0}};
    // Set by the 0 millibel row and used as the divisor for the others, so that row has to stay
    // first in the table.
    double full = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.millibels);
        SndDeviceSound *sound = Make(SND_FLAG_LOOPING, LoopTone());
        Start(sound, Info(SND_FLAG_LOOPING, row.millibels));
        const std::vector<int16_t> out = Play(100);
        m_device->ReleaseSound(sound);
        Drain();
        if (row.millibels == 0) {
            full = Rms(out, 0);
            // Pins the absolute level. The ratios below would still pass if every row were wrong
            // by the same gain.
            EXPECT_NEAR(full, TONE_PEAK / std::sqrt(2.0), TONE_PEAK * 0.01);
        }
        EXPECT_NEAR(Rms(out, 0) / full, row.amplitude, 0.01);
        EXPECT_NEAR(Rms(out, 1) / full, row.amplitude, 0.01);
    }
}

TEST_P(DsConformance, PanSilencesTheOtherChannel) {
    Open();
    // Pan lowers the far channel and leaves the near one at full level. The last row's -0.1 takes
    // 1000 millibels off the right channel: 10^(-1000 / 2000) = 0.31623.
    const struct {
        float pan;
        double left, right;
    } rows[] = {{-1.0f, 1.0, 0.0}, {1.0f, 0.0, 1.0}, {0.0f, 1.0, 1.0}, {-0.1f, 1.0, 0.31623}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.pan);
        SndDeviceSound *sound = Make(SND_FLAG_LOOPING | SND_FLAG_HAS_PAN, LoopTone());
        SoundInfo info = Info(SND_FLAG_LOOPING | SND_FLAG_HAS_PAN);
        info.m_pan = row.pan;
        Start(sound, info);
        const std::vector<int16_t> out = Play(100);
        m_device->ReleaseSound(sound);
        Drain();
        // Full level comes from the tone's known peak here, not from a measured row, so the order
        // of the rows does not matter.
        const double full = TONE_PEAK / std::sqrt(2.0);
        EXPECT_NEAR(Rms(out, 0) / full, row.left, 0.01);
        EXPECT_NEAR(Rms(out, 1) / full, row.right, 0.01);
        // The tolerance above would let an RMS of about 141 pass as silence. A channel that is
        // panned away must be exactly 0.
        if (row.left == 0.0) {
            EXPECT_EQ(Rms(out, 0), 0.0);
        }
        if (row.right == 0.0) {
            EXPECT_EQ(Rms(out, 1), 0.0);
        }
    }
}

// A listener at the origin facing +y with the world's up (0, 0, -1): +x is
// its right. Range 100 gives the minimum distance 30 and the maximum 10000.
TEST_P(DsConformance, ThreeDSourcesFollowSideAndDistance) {
    Open();
    // Between the two distances the gain is min / (min + rolloff * (distance - min)). The louder
    // channel is checked against that value, so the sideways rows also show that the near ear
    // loses nothing to panning.
    const struct {
        float x, y;
        float rolloff;
        double near;   // gain of the louder (or either) channel
        int louder;    // 0 left, 1 right, -1 neither
    } rows[] = {
        {30, 0, 1.0f, 1.0, 1},          // at the minimum distance: full
        {60, 0, 1.0f, 0.5, 1},          // 30 / (30 + 30)
        {-120, 0, 1.0f, 0.25, 0},       // 30 / (30 + 90), on the left
        {-60, 0, 2.0f, 1.0 / 3.0, 0},   // 30 / (30 + 2 x 30)
        {0, 60, 1.0f, 0.5, -1},         // straight ahead
        {20000, 0, 1.0f, 0.0, -1},      // beyond the maximum: muted
    };
    const double full = TONE_PEAK / std::sqrt(2.0);
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y << " rolloff " << row.rolloff);
        // Set before the sound is made, since the rolloff changes from row to row. With a range of
        // 100, the factors 0.3 and 100 agree with the distances 30 and 10000 given above.
        m_device->Set3dSettings(row.rolloff, 0.3f, 100.0f, 1080.0f);
        const u32 flags = SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_HAS_RANGE;
        SndDeviceSound *sound = Make(flags, LoopTone());
        SoundInfo info = Info(flags);
        info.m_range = 100.0f;
        info.m_position = {row.x, row.y, 0.0f};
        Start(sound, info);
        // Fixes the facing before anything is measured: left and right in the table hold for a
        // listener looking along +y.
        m_device->UpdateListener({0, 0, 0}, {0, 1, 0});
        const std::vector<int16_t> out = Play(100);
        m_device->ReleaseSound(sound);
        Drain();
        const double left = Rms(out, 0) / full, right = Rms(out, 1) / full;
        // A source ahead, or one that is muted, must give the same level in both ears, so neither
        // channel may differ from the expected gain.
        if (row.louder < 0) {
            EXPECT_NEAR(left, row.near, 0.01);
            EXPECT_NEAR(right, row.near, 0.01);
        } else {
            EXPECT_NEAR(row.louder ? right : left, row.near, 0.01);
            // The far ear's exact level is left open. It just has to be under half of the expected
            // near gain, which is enough to tell the sides apart.
            EXPECT_LT(row.louder ? left : right, 0.5 * row.near);
        }
    }
}

// Turning the listener moves the sound to the other ear; moving the sound
// after the start takes effect at the next listener update.
TEST_P(DsConformance, ListenerTurnAndSourceMoveApplyAtTheCommit) {
    Open();
    const u32 flags = SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_HAS_RANGE;
    SndDeviceSound *sound = Make(flags, LoopTone());
    SoundInfo info = Info(flags);
    info.m_range = 100.0f;
    // Twice the minimum distance, so the sound is still clearly heard, and straight to the side,
    // so that a turn of the listener swaps the ears.
    info.m_position = {60, 0, 0};
    Start(sound, info);
    m_device->UpdateListener({0, 0, 0}, {0, 1, 0});
    std::vector<int16_t> out = Play(50);
    EXPECT_GT(Rms(out, 1), 2 * Rms(out, 0)) << "right of a listener facing +y";
    // Only the facing is reversed. The source stays at +x, so a change of side can come from the
    // listener alone.
    m_device->UpdateListener({0, 0, 0}, {0, -1, 0});
    out = Play(50);
    EXPECT_GT(Rms(out, 0), 2 * Rms(out, 1)) << "left of a listener facing -y";
    // Puts the source beyond the maximum distance of 10000, where it is muted. The next block must
    // still be audible, because no listener update has followed the move.
    m_device->SetSoundPosition(sound, {0, 20000, 0});
    out = Play(50);
    EXPECT_GT(Rms(out, 0), 0.0) << "not before the commit";
    m_device->UpdateListener({0, 0, 0}, {0, -1, 0});
    out = Play(50);
    // An RMS is not negative, so the sum is 0 only when both channels are silent.
    EXPECT_EQ(Rms(out, 0) + Rms(out, 1), 0.0) << "beyond the maximum distance";
    m_device->ReleaseSound(sound);
}

// A stream refilled behind the play cursor, 10 ms at a time, comes out as
// the sweep it was cut from: no frame lost or repeated at the ring's wraps.
TEST_P(DsConformance, StreamedSweepIsContinuousAcrossRingWraps) {
    Open();
    const u32 total = Frames(1000);
    std::vector<int16_t> sweep(total);
    // The phase is summed sample by sample while the frequency climbs from 100 Hz to about 5100
    // Hz. This keeps the wave smooth, and as it does not repeat like a steady tone, a lost or
    // doubled block cannot go unnoticed.
    double phase = 0;
    for (u32 i = 0; i < total; ++i) {
        phase += 2.0 * M_PI * (100.0 + 5000.0 * i / total) / RATE;
        sweep[i] = (int16_t)std::lround(12000.0 * std::sin(phase));
    }
    // A 10 ms step is 441 frames, so the ring holds about 6.8 steps and the play cursor passes its
    // end in the middle of a step.
    const u32 ringFrames = 3000; // wraps at no block boundary
    const u32 ringBytes = ringFrames * 2;
    const u32 flags = SND_FLAG_STREAMING;
    SndDeviceSound *stream =
        m_device->CreateSound(flags, Format(1), ringBytes, sweep.data()); // the first ring's worth
    ASSERT_NE(stream, nullptr);
    // Two positions in different units: written counts frames taken from the sweep, writeAt is a
    // byte offset in the ring. The creation data already filled the ring once, so the sweep goes
    // on at frame 3000 while the oldest data lies at byte 0.
    u32 written = ringFrames;
    u32 writeAt = 0;
    Start(stream, Info(flags));
    std::vector<int16_t> heard;
    for (u32 step = 0; step < 60; ++step) {
        const std::vector<int16_t> out = Play(10);
        heard.insert(heard.end(), out.begin(), out.end());
        u32 play = 0;
        ASSERT_EQ(m_device->GetPlayPosition(stream, &play), 1);
        // The bytes played since the last refill. After seven steps play is 174 and writeAt 5292,
        // so (174 + 6000 - 5292) % 6000 = 882, one step of 441 frames. Adding the ring size first
        // keeps the unsigned subtraction from going below zero.
        const u32 free = (play + ringBytes - writeAt) % ringBytes;
        // Equal offsets could mean an empty or a full ring. A step is much shorter than the ring,
        // so here they mean that nothing was played.
        if (free == 0)
            continue;
        void *first = nullptr, *second = nullptr;
        u32 firstBytes = 0, secondBytes = 0;
        // A range that crosses the ring's end comes back in two parts. For 882 bytes at 5292, the
        // first part has the 708 bytes up to 6000 and the second the 174 bytes from the start.
        // Without a wrap the second pointer is null.
        ASSERT_EQ(m_device->Lock(stream, writeAt, free, &first, &firstBytes, &second, &secondBytes), 1);
        memcpy(first, sweep.data() + written, firstBytes);
        if (second)
            memcpy(second, sweep.data() + written + firstBytes / 2, secondBytes);
        m_device->Unlock(stream, first, firstBytes, second, secondBytes);
        // Bytes become frames by halving, as the stream is 16-bit mono. The 60 steps use 3000 + 60
        // * 441 = 29460 frames at most, well within the sweep's 44100.
        written += free / 2;
        writeAt = play;
    }
    m_device->ReleaseSound(stream);
    // Must hold before the loop below, which indexes 600 ms of stereo frames without checking the
    // size.
    ASSERT_EQ(heard.size(), 2u * Frames(600));
    // Samples are compared exactly, which works because the mono stream plays at its own rate and
    // full volume, the same in both channels. Counting the misses gives one figure instead of
    // thousands of failures.
    u32 wrong = 0;
    for (u32 i = 0; i < Frames(600); ++i)
        wrong += heard[2 * i] != sweep[i] || heard[2 * i + 1] != sweep[i];
    EXPECT_EQ(wrong, 0u) << "frames that differ from the sweep";
}

// StopLooping lets a looping sound play to its buffer's end; a one-shot
// ends by itself; either then reports that it stopped.
TEST_P(DsConformance, LoopsAndOneShotsEndAtTheBufferEnd) {
    Open();
    const std::vector<int16_t> level(Frames(100), 1000);
    SndDeviceSound *loop = Make(SND_FLAG_LOOPING, level);
    Start(loop, Info(SND_FLAG_LOOPING));
    Play(150); // halfway through the second time round
    EXPECT_EQ(m_device->IsPlaying(loop), 1);
    m_device->StopLooping(loop);
    // 50 ms of the second pass are left when looping stops, so the first half of this block is
    // still the level of 1000 and the rest is silence.
    std::vector<int16_t> out = Play(100);
    EXPECT_EQ(m_device->IsPlaying(loop), 0);
    for (u32 i = 0; i < Frames(100); ++i)
        ASSERT_EQ(out[2 * i], i < Frames(50) ? 1000 : 0) << "frame " << i;
    m_device->ReleaseSound(loop);

    SndDeviceSound *once = Make(0, std::vector<int16_t>(Frames(30), -700));
    Start(once, Info(0));
    out = Play(20);
    EXPECT_EQ(m_device->IsPlaying(once), 1);
    u32 position = 0;
    // The position is in bytes, not frames: 20 ms are 882 frames, or 1764 bytes of 16-bit mono.
    ASSERT_EQ(m_device->GetPlayPosition(once, &position), 1);
    EXPECT_EQ(position, Frames(20) * 2);
    // The one-shot lasts 30 ms and 20 have been played, so this block holds its last 10 ms
    // followed by 10 ms of silence.
    out = Play(20);
    EXPECT_EQ(m_device->IsPlaying(once), 0);
    for (u32 i = 0; i < Frames(20); ++i)
        ASSERT_EQ(out[2 * i + 1], i < Frames(10) ? -700 : 0) << "frame " << i;
    m_device->ReleaseSound(once);
}

// A pitched sound is resampled: twice the rate plays a 441-frame period of
// 100 Hz as 200 Hz, and ends in half the time.
TEST_P(DsConformance, FrequencyResamples) {
    Open();
    const u32 flags = SND_FLAG_HAS_PITCH;
    SndDeviceSound *sound = Make(flags, Tone(100.0, Frames(100), 10000.0));
    SoundInfo info = Info(flags);
    info.m_pitch = 2.0f;
    Start(sound, info);
    // The 100 ms buffer lasts 50 ms at double rate. The extra 10 ms show that the sound has ended
    // and leaves silence behind.
    const std::vector<int16_t> out = Play(60);
    EXPECT_EQ(m_device->IsPlaying(sound), 0);
    // A sine changes sign twice a period, so ten periods give 20 crossings. One more or less is
    // allowed for the block's edges, where a sample may round to either side of 0.
    u32 crossings = 0;
    for (u32 i = 1; i < Frames(50); ++i)
        crossings += (out[2 * (i - 1)] < 0) != (out[2 * i] < 0);
    EXPECT_NEAR(crossings, 20u, 1u) << "ten periods of 200 Hz in 50 ms";
    for (u32 i = Frames(50); i < Frames(60); ++i)
        ASSERT_EQ(out[2 * i], 0);
    m_device->ReleaseSound(sound);
}

TEST_F(DsStart, WhatTheStartFindsOut) {
    // The channel count is reported for 2-D and 3-D alike. Forcing stereo does not alter the
    // reported speaker mode, which still says 5.1, and a device held to the normal cooperative
    // level must start and play too.
    const struct {
        const char *name;
        u32 channels, speakers, maxLevel;
        bool forceStereo, noPrimary3d;
        i32 hw, speakerMode;
    } rows[] = {
        {"defaults", 0, DSSPEAKER_STEREO, DSSCL_PRIORITY, false, false, 0, SND_SPEAKERS_TWO},
        {"27 channels", 27, DSSPEAKER_QUAD, DSSCL_PRIORITY, false, false, 27, SND_SPEAKERS_QUAD},
        {"32 channels", 32, DSSPEAKER_7POINT1, DSSCL_PRIORITY, false, false, 32, SND_SPEAKERS_7_1},
        {"5.1 forced to stereo", 0, DSSPEAKER_5POINT1, DSSCL_PRIORITY, true, false, 0, SND_SPEAKERS_5_1},
        {"normal level only", 0, DSSPEAKER_SURROUND, DSSCL_NORMAL, false, false, 0, SND_SPEAKERS_SURROUND},
        {"no 3-D primary", 0, DSSPEAKER_STEREO, DSSCL_PRIORITY, false, true, 0, SND_SPEAKERS_TWO},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        AudioControlSetHardwareChannels(row.channels);
        AudioControlSetSpeakerConfig(row.speakers);
        AudioControlSetMaxCooperativeLevel(row.maxLevel);
        AudioControlSetNoPrimary3d(row.noPrimary3d);
        // These settings come before Open because the start is what reads the hardware and
        // speakers.
        m_device->SetForceStereo(row.forceStereo);
        Open();
        EXPECT_EQ(m_device->GetHw3dChannels(), row.hw);
        EXPECT_EQ(m_device->GetHw2dChannels(), row.hw);
        EXPECT_EQ(m_device->GetSpeakerMode(), row.speakerMode);
        EXPECT_EQ(m_device->GetEaxLevel(), 0);
        EXPECT_STREQ(m_device->GetDeviceName(), "Unknown Device");
        EXPECT_STREQ(m_device->GetVendorName(), "Unknown Vendor");
        // Every start plays; without a 3-D primary a 3-D sound is plain,
        // wherever it is put.
        const u32 flags = SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_HAS_RANGE;
        SndDeviceSound *sound = Make(flags, LoopTone());
        SoundInfo info = Info(flags);
        info.m_range = 100.0f;
        info.m_position = {60, 0, 0};
        Start(sound, info);
        // Moves the source beyond the maximum distance before the commit. A real 3-D sound is then
        // mute, while one treated as plain stays at full level, so a single measurement tells the
        // two apart.
        m_device->SetSoundPosition(sound, {20000, 0, 0});
        m_device->UpdateListener({0, 0, 0}, {0, 1, 0});
        const std::vector<int16_t> out = Play(50);
        const double full = TONE_PEAK / std::sqrt(2.0);
        EXPECT_NEAR(Rms(out, 0) / full, row.noPrimary3d ? 1.0 : 0.0, 0.01);
        m_device->ReleaseSound(sound);
        m_device->Shutdown();
        // This setting is held by the device and not by the AudioControl switches, so it is put
        // back here and does not carry over into later starts.
        m_device->SetForceStereo(0);
    }
}

TEST_F(DsStart, NoOutputOrNoWindowMeansNoDevice) {
    AudioControlSetSink("none");
    EXPECT_EQ(m_device->Initialize(), 0);
    // Shutdown is called after a failed Initialize as well, so the device has to accept it without
    // a completed start.
    m_device->Shutdown();
    // The output is restored so that the missing window is the one reason left for the second
    // failure.
    AudioControlSetSink("capture");
    SoundSetWindow(nullptr);
    EXPECT_EQ(m_device->Initialize(), 0);
    m_device->Shutdown();
}

// The crash report names the device from the enumeration and the start's
// findings; no driver file is read for it.
TEST_F(DsStart, DeviceInfoSection) {
    AudioControlSetHardwareChannels(27);
    AudioControlSetEaxLevel(3);
    Open();
    ErrReport *report = ErrReportAlloc();
    ASSERT_NE(report, nullptr);
    ErrReportAddModuleSections(report);
    // The text is taken by its used length and copied before the report that owns it is freed.
    const std::string text(report->text, report->used);
    ErrReportFree(report);
    // Collected once per process: another test may have started the device
    // first, with its own findings.
    const size_t at = text.find("DirectSound Device Info");
    ASSERT_NE(at, std::string::npos) << text;
    // The search starts at this section's heading, because the check for no Version line must not
    // trip over text from an earlier section.
    const std::string section = text.substr(at);
    EXPECT_NE(section.find("Description  = Sound output\r\nModule       = vxaudio\r\n"), std::string::npos)
        << section;
    EXPECT_NE(section.find("Device count = 2"), std::string::npos) << section;
    EXPECT_EQ(section.find("Version"), std::string::npos) << section;
}

// The sound system on this device: the hardware channels choose the 3-D
// mode and voice limit when hardware 3-D is on.
TEST_F(DsStart, HardwareChannelsChooseTheSystemsMode) {
    // 27 channels give the same mode and voice limit as none at all. The row with 32 is the one
    // that reaches the full hardware mode.
    const struct {
        u32 channels;
        u32 mode, voices;
    } rows[] = {{0, SND_3D_HARDWARE_FEW, 28}, {27, SND_3D_HARDWARE_FEW, 28}, {32, SND_3D_HARDWARE, 32}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.channels);
        ResetSystem();
        AudioControlSetHardwareChannels(row.channels);
        // The capture is in place before SoundInitialize, as the line looked for below is logged
        // during the start.
        SndLogCapture log;
        SoundSetHardware3d(1);
        SoundSetDevicePref(SND_DEVICE_DSOUND);
        SoundInitialize(1);
        EXPECT_EQ(SoundGetDevice(), m_device);
        EXPECT_EQ(SoundGet3dMode(), row.mode);
        EXPECT_EQ(SoundGetVoiceLimit(), row.voices);
        EXPECT_NE(log.Take().find("Sound: Started on the DirectSound device"), std::string::npos);
        SoundTestReset();
    }
}

// In the full hardware mode a stream goes to hardware and a duplicate is a
// hardware copy, each counted while it lives; in the software mode neither.
TEST_F(DsStart, HardwareSoundsAreCounted) {
    AudioControlSetHardwareChannels(32);
    SoundSetHardware3d(1);
    SoundSetDevicePref(SND_DEVICE_DSOUND);
    SoundInitialize(1);
    ASSERT_EQ(SoundGet3dMode(), SND_3D_HARDWARE);
    const std::vector<int16_t> data(Frames(10), 5);
    SndDeviceSound *stream = Make(SND_FLAG_STREAMING, data);
    SndDeviceSound *plain = Make(SND_FLAG_3D, data);
    // The stream is the one counted. The plain 3-D sound is in software, and still is when the
    // count returns to 0 below while it is alive.
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 1);
    SndDeviceSound *copy = m_device->DuplicateSound(plain);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 2);
    // The copy holds the old data.
    SoundInfo info = Info(0);
    Drain();
    Start(copy, info);
    const std::vector<int16_t> out = Play(10);
    EXPECT_EQ(out[0], 5);
    // The copy now has two references. The first release leaves the count at 2, the second drops
    // it to 1, and releasing the stream brings it to 0.
    m_device->AddRefSound(copy);
    m_device->ReleaseSound(copy);
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 2) << "a reference is left";
    m_device->ReleaseSound(copy);
    m_device->ReleaseSound(stream);
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 0);
    m_device->ReleaseSound(plain);
}

TEST_F(DsStart, ThreeDSoundsCreateAtEveryQuality) {
    Open();
    for (i32 quality = 0; quality < 5; ++quality) {
        SCOPED_TRACE(quality);
        SoundSetQuality(quality);
        SndDeviceSound *sound = Make(SND_FLAG_3D, std::vector<int16_t>(64, 1));
        // A null sound is accepted: the test asks that creation returns at qualities 0 to 4, not
        // that it succeeds.
        if (sound)
            m_device->ReleaseSound(sound);
    }
}

// A lost output fails the device, and the sound system then turns sound off.
TEST_F(DsStart, LostOutputTurnsSoundOff) {
    SoundSetDevicePref(SND_DEVICE_DSOUND);
    SoundInitialize(1);
    ASSERT_EQ(SoundGetDevice(), m_device);
    SndDeviceSound *sound = Make(SND_FLAG_LOOPING, LoopTone());
    Start(sound, Info(SND_FLAG_LOOPING));
    EXPECT_EQ(m_device->IsPlaying(sound), 1);
    AudioControlLoseSink();
    EXPECT_EQ(m_device->IsPlaying(sound), 0);
    EXPECT_EQ(m_device->HasFailed(), 1);
    m_device->ReleaseSound(sound);
    // Losing the output fails the device at once, but the sound system acts on it in SoundUpdate.
    // The log capture therefore starts just before that call.
    SndLogCapture log;
    PlatformClockAdvance(10);
    SoundUpdate();
    EXPECT_NE(log.Take().find("A serious sound error occurred, turning off sound."), std::string::npos);
    EXPECT_TRUE(SoundIsNullDevice());
}

// The bytes of a property record, written value by value.
class Record {
public:
    // Each call returns the record itself, so a whole record can be written as one chain in the
    // order of its fields.
    Record &I(i32 v) { return Put(&v); }
    Record &F(float v) { return Put(&v); }
    const std::vector<uint8_t> &Bytes() const { return m_bytes; }

private:
    // Copies exactly 4 bytes in the machine's own byte order, so T has to be a 4-byte type. With a
    // smaller one the copy would read past the value.
    template <class T>
    Record &Put(const T *v) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(v);
        m_bytes.insert(m_bytes.end(), p, p + 4);
        return *this;
    }
    std::vector<uint8_t> m_bytes;
};

// Fields not set here stay 0. The expected records in the test below repeat these numbers by hand,
// so a change here must be made there too. The pan parts run from 1 to 6 to make a swapped axis or
// vector show.
SndEnvironment Environment() {
    SndEnvironment e = {};
    e.m_room = -1000;
    e.m_roomHf = -100;
    e.m_roomLf = -10;
    e.m_roomRolloffFactor = 0.25f;
    e.m_decayTime = 1.49f;
    e.m_decayHfRatio = 0.83f;
    e.m_decayLfRatio = 1.5f;
    e.m_reflections = -2602;
    e.m_reflectionsDelay = 0.007f;
    e.m_reflectionsPan[0] = 1;
    e.m_reflectionsPan[1] = 2;
    e.m_reflectionsPan[2] = 3;
    e.m_echoTime = 0.25f;
    e.m_echoDepth = 0.1f;
    e.m_modulationTime = 0.3f;
    e.m_modulationDepth = 0.2f;
    e.m_reverb = 200;
    e.m_reverbDelay = 0.011f;
    e.m_reverbPan[0] = 4;
    e.m_reverbPan[1] = 5;
    e.m_reverbPan[2] = 6;
    e.m_environmentDiffusion = 0.9f;
    e.m_airAbsorptionHf = -5.0f;
    return e;
}

// The values follow the order in which the struct declares its fields. The 99 appears in neither
// expected buffer record, so it would stand out if it were written.
SndSoundEnvironment SoundEnvironment() {
    return {-100, -200, -300, -400, 0.5f, -500, 99.0f, 0.25f, -600, 0.75f, -700, 0.125f};
}

// A write may report more bytes than the capture keeps, so the copy stops at the end of the array.
// The reported size is checked on its own in the test.
std::vector<uint8_t> Written(const AudioPropertyWrite &w) {
    return std::vector<uint8_t>(w.data, w.data + (w.bytes < sizeof w.data ? w.bytes : sizeof w.data));
}

// The listener's and a hardware sound's EAX records, level by level, as the
// hardware receives them.
TEST_F(DsEax, RecordsOfLevelsTwoAndThree) {
    const SndEnvironment e = Environment();
    const SndSoundEnvironment s = SoundEnvironment();
    // 14 values of 4 bytes make the 56 bytes in the table below. Level 2 has no place for the
    // low-frequency room and decay values, the pans, the echo or the modulation.
    const Record listener2 = Record()
                                 .I(-1000).I(-100).F(0.25f).F(1.49f).F(0.83f).I(-2602).F(0.007f).I(200).F(0.011f)
                                 .I(0).F(7.5f).F(0.9f).F(-5.0f).I(0x20);
    // 13 values, 52 bytes. The sound's last two values, -700 and 0.125, have no field at this
    // level.
    const Record buffer2 = Record()
                               .I(-100).I(-200).I(-300).I(-400).F(0.5f).I(-500).F(0.25f).I(-600).F(0.75f)
                               .F(0.5f).I(0).F(0.0f).I(7);
    // 28 values, 112 bytes. The order differs from level 2: the room values follow three others,
    // and the rolloff factor moves from third place to just before the flags. The earlier 0.25 is
    // the echo time.
    const Record listener3 = Record()
                                 .I(0).F(7.5f).F(0.9f).I(-1000).I(-100).I(-10).F(1.49f).F(0.83f).F(1.5f)
                                 .I(-2602).F(0.007f).F(1).F(2).F(3).I(200).F(0.011f).F(4).F(5).F(6)
                                 .F(0.25f).F(0.1f).F(0.3f).F(0.2f).F(-5.0f).F(5000.0f).F(250.0f).F(0.25f)
                                 .I(0x20);
    // 18 values, 72 bytes. The sound's 0.5, which follows the -400 at level 2, is left out here,
    // while -700 and 0.125 are now written.
    const Record buffer3 = Record()
                               .I(-100).I(-200).I(-300).I(-400).I(-500).F(0.25f).I(-600).F(0.75f).F(1.5f)
                               .F(1.0f).I(-700).F(0.125f).I(0).F(0.0f).F(0.0f).F(0.0f).F(1.0f).I(7);
    const struct {
        u32 level;
        GUID listenerSet, bufferSet;
        const Record *listener, *buffer;
        u32 listenerBytes, bufferBytes;
    } rows[] = {
        {2, DSPROPSETID_EAX20_ListenerProperties, DSPROPSETID_EAX20_BufferProperties, &listener2, &buffer2, 56, 52},
        {3, DSPROPSETID_EAX30_ListenerProperties, DSPROPSETID_EAX30_BufferProperties, &listener3, &buffer3, 112,
         72},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.level);
        ResetSystem();
        AudioControlReset();
        // The AudioControl reset just before may change the output, so the capture is chosen again
        // before the start.
        AudioControlSetSink("capture");
        AudioControlSetEaxLevel(row.level);
        AudioControlSetHardwareChannels(32);
        SoundSetHardware3d(1);
        SoundSetDevicePref(SND_DEVICE_DSOUND);
        SoundInitialize(1);
        ASSERT_EQ(SoundGetDevice(), m_device);
        EXPECT_EQ(m_device->GetEaxLevel(), (i32)row.level);
        // Counting from here leaves out whatever was written during the start, and gives the index
        // of the first write the test looks at.
        const u32 before = AudioControlPropertyWriteCount();
        m_device->SetEnvironment(e);
        SndDeviceSound *plain = Make(SND_FLAG_3D, std::vector<int16_t>(64, 1));
        SndDeviceSound *hardware = m_device->DuplicateSound(plain);
        ASSERT_NE(hardware, nullptr);
        m_device->SetSoundEnvironment(plain, s); // software: nothing written
        m_device->SetSoundEnvironment(hardware, s);
        // Three calls but two writes: the listener's first, then the hardware sound's. The order
        // matters, as the records are fetched by index below.
        ASSERT_EQ(AudioControlPropertyWriteCount(), before + 2);
        const AudioPropertyWrite l = AudioControlPropertyWriteGet(before);
        const AudioPropertyWrite b = AudioControlPropertyWriteGet(before + 1);
        EXPECT_EQ(memcmp(&l.set, &row.listenerSet, sizeof(GUID)), 0);
        EXPECT_EQ(memcmp(&b.set, &row.bufferSet, sizeof(GUID)), 0);
        EXPECT_EQ(l.id, 1u);
        EXPECT_EQ(b.id, 1u);
        EXPECT_EQ(l.bytes, row.listenerBytes);
        EXPECT_EQ(b.bytes, row.bufferBytes);
        EXPECT_EQ(Written(l), row.listener->Bytes());
        EXPECT_EQ(Written(b), row.buffer->Bytes());
        m_device->ReleaseSound(hardware);
        m_device->ReleaseSound(plain);
        SoundTestReset();
    }
}

// Levels 4 and 5 are reported; reverb goes through the level-3 records,
// within the cap on the level.
TEST_F(DsEax, HigherLevelsUseTheLevelThreeRecords) {
    const struct {
        u32 claimed;
        i32 maxLevel, reported;
        GUID set;
    } rows[] = {
        {5, 5, 5, DSPROPSETID_EAX30_ListenerProperties},
        {4, 5, 4, DSPROPSETID_EAX30_ListenerProperties},
        {5, 2, 2, DSPROPSETID_EAX20_ListenerProperties},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.claimed);
        AudioControlSetEaxLevel(row.claimed);
        AudioControlSetHardwareChannels(32);
        // The cap is set before Open, since the level is settled at the start. With 5 claimed and
        // a cap of 2, the device reports 2 and writes the level 2 listener set.
        m_device->SetMaxEaxLevel(row.maxLevel);
        Open();
        EXPECT_EQ(m_device->GetEaxLevel(), row.reported);
        const u32 before = AudioControlPropertyWriteCount();
        m_device->SetEnvironment(Environment());
        ASSERT_EQ(AudioControlPropertyWriteCount(), before + 1);
        const AudioPropertyWrite w = AudioControlPropertyWriteGet(before);
        EXPECT_EQ(memcmp(&w.set, &row.set, sizeof(GUID)), 0);
        m_device->Shutdown();
        // The cap is kept by the device across Shutdown, so it is raised again for the starts that
        // follow.
        m_device->SetMaxEaxLevel(5);
    }
}

// A listener record the hardware refuses turns EAX off until the next start.
TEST_F(DsEax, RefusedListenerRecordTurnsEaxOff) {
    AudioControlSetEaxLevel(3);
    AudioControlSetHardwareChannels(32);
    Open();
    PlatformFaultSet("IKsPropertySet::Set", 1);
    m_device->SetEnvironment(Environment());
    // Read after the refused call, so the test does not depend on whether a refused write is
    // counted.
    const u32 after = AudioControlPropertyWriteCount();
    m_device->SetEnvironment(Environment());
    EXPECT_EQ(AudioControlPropertyWriteCount(), after) << "nothing more is written";
    // The fault is cleared before the restart. Otherwise the new start's record could be refused
    // as well, and EAX would stay off.
    PlatformFaultReset();
    m_device->Shutdown();
    Open();
    m_device->SetEnvironment(Environment());
    EXPECT_EQ(AudioControlPropertyWriteCount(), after + 1) << "a new start brings EAX back";
}

} // namespace
} // namespace ds_test
