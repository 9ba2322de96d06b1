// The FMOD device's start (drivers, EAX level, mixing buffers, output type),
// its distances and shared sounds heard through the capture, a sound whose
// start failed, a lost output, and the normal start that picks it.
#include "tests/engine/sound/ds/ds_fixture.h"

#include <string>

#include "engine/sound/fmod/fmoddevice.h"
#include "platform/control/fmod_control.h"
#include "platform/fmod/fmod.h"
#include "tests/support/snd_test_device.h"

namespace ds_test {
namespace {

// Both suites below run on this fixture, so tests that start the device by hand and tests that
// play through it work on the same FMOD object.
class FmodWorld : public DsWorld {
protected:
    void SetUp() override {
        DsWorld::SetUp();
        // Assigned after the base set-up, so that whatever device the base chose is replaced and
        // the tests' m_device calls reach the FMOD device.
        m_device = FmodDeviceGet();
    }
};

using FmodStart = FmodWorld;
using FmodSounds = FmodWorld;

// Below the 16-bit limit of 32767, so a tone at gain 1 does not clip. Its RMS is 20000 / sqrt(2),
// about 14142, the level the sound tests measure against.
constexpr double PEAK = 20000.0;

// At 44100 samples a second, 441 samples hold exactly ten periods of 1000 Hz, so the loop joins
// without a jump that would disturb the RMS.
std::vector<int16_t> LoopTone() {
    return Tone(1000.0, 441, PEAK);
}

// A name too long for the record is cut to fit and still terminated; fields not set here stay
// zero.
FmodControlDriver Driver(const char *name, u32 caps, int speakerMode = FM_SPEAKER_STEREO) {
    FmodControlDriver d = {};
    snprintf(d.name, sizeof d.name, "%s", name);
    d.caps = caps;
    d.speakerMode = speakerMode;
    return d;
}

// The expected names follow the capability bits: with the primary entry first, the name comes from
// a later driver with the same bits. "Card" shares FM_CAPS_REVERB_4 with it, "Other card" does
// not. In the last row the plain driver comes before the primary entry, and its zero bits match a
// record not yet filled.
TEST_F(FmodStart, DriversGiveTheNameAndTheEaxLevel) {
    const FmodControlDriver primary = Driver("Primary Sound Driver", FM_CAPS_REVERB_4);
    const FmodControlDriver card = Driver("Card", FM_CAPS_REVERB_4);
    const FmodControlDriver other = Driver("Other card", FM_CAPS_REVERB_2);
    const FmodControlDriver plain = Driver("Plain card", 0);
    const struct {
        const char *name;
        std::vector<FmodControlDriver> drivers; // empty: the stand-in's own
        // The reported level is the smaller of the driver's and this cap: level 4 gives 3 under a
        // cap of 3, and 4 under a cap of 5.
        i32 maxLevel;
        const char *device;
        i32 eax;
    } rows[] = {
        {"the stand-in's drivers", {}, 3, "Sound capture", 0},
        {"only the primary entry", {primary}, 3, "Unknown Device", 0},
        {"a match with level 4, capped at 3", {primary, other, card}, 3, "Card", 3},
        {"a match with level 4, cap raised", {primary, card}, 5, "Card", 4},
        {"no driver matches", {primary, other, plain}, 3, "Unknown Device", 0},
        {"before the primary entry: the initial record", {plain, primary}, 3, "Plain card", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FmodControlSetDrivers(row.drivers.data(), (u32)row.drivers.size());
        m_device->SetMaxEaxLevel(row.maxLevel);
        ASSERT_EQ(m_device->Initialize(), 1);
        EXPECT_STREQ(m_device->GetDeviceName(), row.device);
        EXPECT_STREQ(m_device->GetVendorName(), "Unknown Vendor");
        EXPECT_EQ(m_device->GetEaxLevel(), row.eax);
        // The next row needs a fresh start, because the driver list and the cap are set before
        // Initialize.
        m_device->Shutdown();
    }
    // Puts the cap back to 3 whichever row comes last, so that a raised cap does not outlive the
    // table.
    m_device->SetMaxEaxLevel(3);
}

// Quality alone gives 8, 6 or 4 buffers for 0, 2 or 4. Fast buffers bring quality 0 down from 8 to
// 4, but an emulated driver or wave output gives 10.
TEST_F(FmodStart, MixingBuffersOutputAndSpeakers) {
    const struct {
        const char *name;
        u32 caps0;
        int speakers0;
        i32 quality;
        u32 key; // a switch's sound value, or 0
        // Forcing stereo changes only what the library is told: the 7.1 row expects stereo there
        // while the device still reports 7.1.
        i32 forceStereo;
        int count, output, libSpeakers;
        i32 speakerMode;
    } rows[] = {
        {"quality 2", 0, FM_SPEAKER_STEREO, 2, 0, 0, 6, FM_OUTPUT_DEFAULT, FM_SPEAKER_STEREO, SND_SPEAKERS_TWO},
        {"quality 0", 0, FM_SPEAKER_5_1, 0, 0, 0, 8, FM_OUTPUT_DEFAULT, FM_SPEAKER_5_1, SND_SPEAKERS_5_1},
        {"quality 4", 0, FM_SPEAKER_7_1, 4, 0, 1, 4, FM_OUTPUT_DEFAULT, FM_SPEAKER_STEREO, SND_SPEAKERS_7_1},
        {"fast buffers", 0, FM_SPEAKER_QUAD, 0, SND_KEY_FAST_BUFFERS, 0, 4, FM_OUTPUT_DEFAULT, FM_SPEAKER_QUAD,
         SND_SPEAKERS_TWO},
        {"emulated driver beats fast buffers", FM_CAPS_HARDWARE_EMULATED, FM_SPEAKER_SURROUND, 2,
         SND_KEY_FAST_BUFFERS, 0, 10, FM_OUTPUT_DEFAULT, FM_SPEAKER_SURROUND, SND_SPEAKERS_SURROUND},
        {"wave output", 0, FM_SPEAKER_STEREO, 2, SND_KEY_OUTPUT_WINMM, 0, 10, FM_OUTPUT_WAVE, FM_SPEAKER_STEREO,
         SND_SPEAKERS_TWO},
        {"low-latency output", 0, FM_SPEAKER_STEREO, 2, SND_KEY_OUTPUT_ASIO, 0, 6, FM_OUTPUT_LOW_LATENCY,
         FM_SPEAKER_STEREO, SND_SPEAKERS_TWO},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Rows switch their key on and none switches it off, so each depends on this reset to
        // start without the key of the row before.
        ResetSystem();
        SoundSetQuality(row.quality);
        if (row.key)
            SoundSetValue(row.key, 1);
        const FmodControlDriver driver = Driver("Primary Sound Driver", row.caps0, row.speakers0);
        FmodControlSetDrivers(&driver, 1);
        AudioControlSetHardwareChannels(5);
        m_device->SetForceStereo(row.forceStereo);
        ASSERT_EQ(m_device->Initialize(), 1);
        const FmodControlSettings set = FmodControlGetSettings();
        // The count of 128 is also what SoundWithoutChannelIgnoresChanges fills to leave no
        // channel free.
        EXPECT_EQ(set.channelLimit, 128);
        EXPECT_EQ(set.initChannels, 128);
        EXPECT_EQ(set.mixLength, 1024u);
        EXPECT_EQ(set.mixCount, row.count);
        EXPECT_EQ(set.output, row.output);
        EXPECT_EQ(set.speakerMode, row.libSpeakers);
        EXPECT_EQ(m_device->GetSpeakerMode(), row.speakerMode);
        EXPECT_EQ(m_device->GetHw2dChannels(), 5);
        EXPECT_EQ(m_device->GetHw3dChannels(), 5);
        m_device->Shutdown();
        m_device->SetForceStereo(0);
    }
}

TEST_F(FmodStart, NoOutputOrNoWindowMeansNoDevice) {
    SndLogCapture log;
    SoundSetWindow(nullptr);
    EXPECT_EQ(m_device->Initialize(), 0);
    // With the window back, the second failure can come only from the missing output.
    SoundSetWindow(m_window);
    m_device->Shutdown();
    AudioControlSetSink("none");
    EXPECT_EQ(m_device->Initialize(), 0);
    m_device->Shutdown();
    const std::string lines = log.Take();
    size_t failures = 0;
    // Each search resumes one character past the last match, so both failed starts are counted,
    // and a message logged once or three times fails the test.
    for (size_t at = lines.find("Unable to initialize FMod."); at != std::string::npos;
         at = lines.find("Unable to initialize FMod.", at + 1))
        ++failures;
    EXPECT_EQ(failures, 2u) << lines;
}

// After the sound system's settings a 3-D sound without its own range has
// the minimum distance 1080 x 0.3 = 324 and the maximum 108000.
TEST_F(FmodSounds, DefaultRangeSetsTheDistances) {
    Open();
    const struct {
        float x;
        double gain;
    } rows[] = {{324, 1.0}, {648, 0.5}, {1296, 0.25}, {108000 * 1.01f, 0.0}};
    // Gain falls as 324 / distance: 324 / 648 is 0.5 and 324 / 1296 is 0.25. Beyond the maximum
    // distance silence is expected.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.x);
        const u32 flags = SND_FLAG_LOOPING | SND_FLAG_3D;
        SndDeviceSound *sound = Make(flags, LoopTone());
        SoundInfo info = Info(flags);
        // The row's x goes on the second axis; with the listener at the origin it is the whole
        // distance.
        info.m_position = {0, row.x, 0};
        Start(sound, info);
        m_device->UpdateListener({0, 0, 0}, {0, 1, 0});
        const std::vector<int16_t> out = Play(50);
        EXPECT_NEAR(Rms(out, 0) / (PEAK / std::sqrt(2.0)), row.gain, 0.01);
        // The tone loops, so it must be released and drained before the next row or it would add
        // to that row's RMS.
        m_device->ReleaseSound(sound);
        Drain();
    }
}

TEST_F(FmodSounds, DuplicatesShareTheDataAndScratchSoundsAreSilent) {
    Open();
    SndDeviceSound *first = Make(SND_FLAG_LOOPING, LoopTone());
    // A reference more and one less leave the sound and its data whole.
    m_device->AddRefSound(first);
    m_device->ReleaseSound(first);
    SndDeviceSound *copy = m_device->DuplicateSound(first);
    ASSERT_NE(copy, nullptr);
    // The copy goes first here; below, the original goes first. Together they show that the data
    // lives until its last user is released, in either order.
    m_device->ReleaseSound(copy);
    Start(first, Info(SND_FLAG_LOOPING));
    EXPECT_NEAR(Rms(Play(50), 0), PEAK / std::sqrt(2.0), PEAK * 0.01) << "the data outlives the copy";
    copy = m_device->DuplicateSound(first);
    m_device->ReleaseSound(first);
    // The first sound was still looping when released; draining it leaves only the copy to be
    // heard in the next measurement.
    Drain();
    Start(copy, Info(SND_FLAG_LOOPING));
    m_device->AddRefSound(copy);
    // Undoes only the reference just added, so the copy must go on playing until the second
    // release.
    m_device->ReleaseSound(copy);
    EXPECT_GT(Rms(Play(50), 0), 0.0) << "and the first wrapper";
    m_device->ReleaseSound(copy);
    Drain();

    // Without data a sound is silence, up to the scratch buffer's size.
    SndDeviceSound *blank = m_device->CreateSound(0, Format(2), 1411200, nullptr);
    ASSERT_NE(blank, nullptr);
    Start(blank, Info(0), 2);
    EXPECT_EQ(Rms(Play(50), 0), 0.0);
    // In 16-bit stereo at 44100 Hz, 1411200 bytes last eight seconds, so this sound, though it
    // does not loop, is still far from its end.
    EXPECT_EQ(m_device->IsPlaying(blank), 1);
    m_device->ReleaseSound(blank);
}

// A start that finds no channel leaves the sound without one: it reports
// that it does not play and ignores every change.
TEST_F(FmodSounds, SoundWithoutChannelIgnoresChanges) {
    Open();
    SndDeviceSound *never = Make(0, LoopTone());
    EXPECT_EQ(m_device->IsPlaying(never), 0);
    u32 position = 7;
    EXPECT_EQ(m_device->GetPlayPosition(never, &position), 0);
    // These calls have no result to check; they must simply return, and HasFailed below shows that
    // the device took no harm.
    m_device->SetVolume(never, -100);
    m_device->SetPan(never, 0.5f);
    m_device->SetFrequency(never, 22050);
    m_device->SetSoundPosition(never, {1, 2, 3});
    m_device->StopLooping(never);
    std::vector<SndDeviceSound *> playing;
    for (u32 i = 0; i < 128; ++i) {
        // Looping keeps each channel taken however short the sound is, and zero samples keep the
        // mix silent.
        playing.push_back(Make(SND_FLAG_LOOPING, std::vector<int16_t>(64, 0)));
        Start(playing.back(), Info(SND_FLAG_LOOPING));
    }
    Start(never, Info(0));
    EXPECT_EQ(m_device->IsPlaying(never), 0);
    m_device->SetVolume(never, -100);
    // The start that found no channel must not have taken one from a sound already playing.
    EXPECT_EQ(m_device->IsPlaying(playing.back()), 1);
    EXPECT_EQ(m_device->HasFailed(), 0);
    for (SndDeviceSound *s : playing)
        m_device->ReleaseSound(s);
    m_device->ReleaseSound(never);
}

// A lost output fails the device, and the sound system then turns sound off
// and goes on silently.
TEST_F(FmodStart, LostOutputTurnsSoundOff) {
    // Started through the sound system rather than directly, because it is SoundUpdate that must
    // notice the failed device and replace it.
    SoundInitialize(1);
    ASSERT_EQ(SoundGetDevice(), m_device) << "a normal start picks the FMOD device";
    SndDeviceSound *sound = Make(SND_FLAG_LOOPING, LoopTone());
    Start(sound, Info(SND_FLAG_LOOPING));
    EXPECT_EQ(m_device->IsPlaying(sound), 1);
    EXPECT_EQ(m_device->HasFailed(), 0);
    AudioControlLoseSink();
    EXPECT_EQ(m_device->IsPlaying(sound), 0);
    // Released while the FMOD device is still the system's own, before the update below switches
    // to the null device.
    m_device->ReleaseSound(sound);
    SndLogCapture log;
    PlatformClockAdvance(10);
    SoundUpdate();
    EXPECT_NE(log.Take().find("A serious sound error occurred, turning off sound."), std::string::npos);
    EXPECT_TRUE(SoundIsNullDevice());
}

} // namespace
} // namespace ds_test
