// The sound system's front door: which device starts for which preference,
// what a start, a restart and a failure do to the device, the 3-D mode and
// voice limit, the quality presets, the listener's thresholds and 3-D
// commits, the frame's order of device calls and the load factor, all on
// the stepped clock.
#include "tests/engine/sound/sound_fixture.h"

#include <cmath>

#include "base/os/win32/ossysteminfo.h"
#include "engine/sound/artistry/artistry.h"

namespace sound_test {
namespace {

using SoundStart = SoundWorld;
using SoundOptions = SoundWorld;
using SoundFrame = SoundWorld;

TEST_F(SoundStart, DeviceByPreferenceTable) {
    struct Row {
        const char *name;
        u32 preference;
        i32 hardware3d;
        bool fmod, dsound; // present
        const char *current; // "fmod", "dsound", "mute", "null"
        const char *logged;  // a line, or none
    };
    const Row rows[] = {
        {"automatic, software 3-D", SND_DEVICE_AUTO, 0, true, true, "fmod", "Sound: Started on the FMOD device"},
        {"automatic, hardware 3-D", SND_DEVICE_AUTO, 1, true, true, "dsound",
         "Sound: Started on the DirectSound device"},
        {"FMOD", SND_DEVICE_FMOD, 1, true, true, "fmod", nullptr},
        {"DirectSound", SND_DEVICE_DSOUND, 0, true, true, "dsound", nullptr},
        {"mute", SND_DEVICE_MUTE, 0, true, true, "mute", "Sound: Started on the mute device"},
        {"null", SND_DEVICE_NULL, 0, true, true, "null", nullptr},
        {"automatic without FMOD", SND_DEVICE_AUTO, 0, false, true, "null", "Sound failed to init"},
        {"DirectSound absent", SND_DEVICE_DSOUND, 0, true, false, "null", "Sound failed to init"},
        {"unknown preference", 9, 0, true, true, "null", "Sound failed to init"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SoundTestReset();
        SndTestDevice fmod, dsound;
        SndLogCapture log;
        SoundSetHardware3d(row.hardware3d);
        Start(row.preference, row.fmod ? &fmod : nullptr, row.dsound ? &dsound : nullptr);
        const std::string current = row.current;
        const ISndDevice *expected = current == "fmod"     ? (ISndDevice *)&fmod
                                     : current == "dsound" ? (ISndDevice *)&dsound
                                     : current == "mute"   ? SndMuteDevice()
                                                           : SndNullDevice();
        EXPECT_EQ(SoundGetDevice(), expected);
        EXPECT_EQ(SoundDecodeThreadIsRunning(), current != "null");
        EXPECT_EQ(fmod.Count("Initialize"), current == "fmod" ? 1u : 0u);
        EXPECT_EQ(dsound.Count("Initialize"), current == "dsound" ? 1u : 0u);
        if (row.preference == SND_DEVICE_NULL) {
            EXPECT_EQ(fmod.Calls() + dsound.Calls(), "") << "no device is called";
        }
        const std::string lines = log.Take();
        if (row.logged) {
            EXPECT_NE(lines.find(row.logged), std::string::npos) << lines;
        }
        SoundTestReset();
    }
}

// A device that starts is set up in order and handed to the system
// information; one that fails to start is closed again and the system stays
// on the null device.
TEST_F(SoundStart, StartAndFailureSequences) {
    SndTestDevice &fmod = m_fmod;
    fmod.m_hw2d = 12;
    fmod.m_hw3d = 34;
    fmod.m_eaxLevel = 2;
    fmod.m_name = "A device with a name longer than 23 characters";
    SoundSetOptimizeStereo(1);
    Start(SND_DEVICE_FMOD, &fmod, nullptr);
    EXPECT_EQ(fmod.Calls(), "SetForceStereo Initialize SetEnvironment Set3dSettings GetDeviceName GetVendorName "
                            "GetHw2dChannels GetHw3dChannels GetEaxLevel ");
    EXPECT_EQ(fmod.m_forceStereo, 1);
    EXPECT_EQ(fmod.m_environment.m_room, -10000) << "the dry room: no reverb without the option";
    const float expected[4] = {1.0f, 0.3f, 100.0f, 1080.0f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(fmod.m_settings[i], expected[i]);
    EXPECT_FLOAT_EQ(SoundGetAudibleRangeSq(), 108000.0f * 108000.0f);
    // The record measures the processor against the real clock.
    OsSysInfo info;
    PlatformClockLive();
    OsSysInfoGet(&info);
    PlatformClockManual(200000, 6000000000ll);
    EXPECT_STREQ(info.m_soundName, "A device with a name lo");
    EXPECT_STREQ(info.m_soundVendor, "Test Vendor");
    EXPECT_EQ(info.m_soundCaps, 2u | 12u << 4 | 34u << 16);
    EXPECT_EQ(SoundGetValue(SND_KEY_CONTEXT_A), 0);
    OsSysInfoSetSound("", "", 0, 0, 0);

    struct Failure {
        i32 initialize;
        bool thread;
        const char *logged;
        const char *calls;
    } const failures[] = {
        {0, true, "Sound failed to init\n", "SetForceStereo Initialize ClearFailure Shutdown "},
        {1, false, "Sound decode thread failed to init\n", "SetForceStereo Initialize ClearFailure Shutdown "},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.logged);
        SoundTestReset();
        SndTestDevice dsound;
        dsound.m_initialize = f.initialize;
        SoundDecodeTestFailStart(!f.thread);
        SndLogCapture log;
        Start(SND_DEVICE_DSOUND, nullptr, &dsound);
        EXPECT_EQ(dsound.Calls(), f.calls);
        EXPECT_TRUE(SoundIsNullDevice());
        EXPECT_NE(log.Take().find(f.logged), std::string::npos);
        SoundTestReset();
    }
}

// The 3-D mode follows the hardware option and the device's 2-D channels;
// the voice limit follows the mode, the quality and, in full hardware mode,
// the device's 3-D channels.
TEST_F(SoundStart, ThreeDModeAndVoiceLimitTable) {
    struct Row {
        i32 hardware3d;
        i32 hw2d, hw3d;
        u32 mode;
        u32 limits[SND_NUM_QUALITIES]; // by quality
    };
    const Row rows[] = {
        {0, 64, 64, SND_3D_SOFTWARE, {28, 36, 44, 60, 92}},
        {1, 27, 64, SND_3D_HARDWARE_FEW, {28, 28, 28, 28, 28}},
        {1, 28, 40, SND_3D_HARDWARE, {28, 36, 40, 40, 40}},
        {1, 32, 0, SND_3D_HARDWARE, {0, 0, 0, 0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.hardware3d << " " << row.hw2d << " " << row.hw3d);
        SoundTestReset();
        SndTestDevice dsound;
        dsound.m_hw2d = row.hw2d;
        dsound.m_hw3d = row.hw3d;
        SoundSetHardware3d(row.hardware3d);
        Start(SND_DEVICE_DSOUND, nullptr, &dsound);
        EXPECT_EQ(SoundGet3dMode(), row.mode);
        for (u32 quality = 0; quality < SND_NUM_QUALITIES; ++quality) {
            SoundSetQuality((i32)quality);
            EXPECT_EQ(SoundGetVoiceLimit(), row.limits[quality]) << quality;
        }
        SoundTestReset();
    }
}

// Quality is clamped; each level brings its preset; setting the level the
// system has changes nothing, not even a voice limit the device would now
// give otherwise.
TEST_F(SoundOptions, QualityTable) {
    struct Row {
        i32 set;
        u32 quality;
        u32 fadeStepMs, pendingDecodes, decodeSteps;
        float moveThresholdSq;
    };
    const Row rows[] = {
        {0, 0, 80, 6, 4, 1296.0f},  {1, 1, 60, 8, 6, 900.0f},   {2, 2, 40, 10, 8, 576.0f},
        {3, 3, 30, 12, 10, 324.0f}, {4, 4, 20, 14, 12, 144.0f}, {7, 4, 20, 14, 12, 144.0f},
        {-1, 0, 80, 6, 4, 1296.0f},
    };
    for (const Row &row : rows) {
        SoundSetQuality(row.set);
        EXPECT_EQ(SoundGetQuality(), row.quality) << row.set;
        EXPECT_EQ(SoundGetFadeStepMs(), row.fadeStepMs) << row.set;
        EXPECT_EQ(SoundGetMaxPendingDecodes(), row.pendingDecodes) << row.set;
        EXPECT_EQ(SoundGetDecodeStepsPerRun(), row.decodeSteps) << row.set;
        EXPECT_EQ(SoundGetMoveThresholdSq(), row.moveThresholdSq) << row.set;
    }

    SndTestDevice &dsound = m_dsound;
    dsound.m_hw2d = 32;
    dsound.m_hw3d = 50;
    SoundSetHardware3d(1);
    Start(SND_DEVICE_DSOUND, nullptr, &dsound);
    SoundSetQuality(3);
    EXPECT_EQ(SoundGetVoiceLimit(), 50u);
    dsound.m_hw3d = 10;
    SoundSetQuality(3);
    EXPECT_EQ(SoundGetVoiceLimit(), 50u) << "the same level again";
    SoundSetQuality(4);
    EXPECT_EQ(SoundGetVoiceLimit(), 10u);
}

// The options that need a new device restart a running one, in order, on
// DirectSound when the preference is DirectSound or hardware 3-D is on, else
// on FMOD; on the null device, or without a change, nothing restarts.
TEST_F(SoundOptions, RestartTable) {
    struct Row {
        const char *name;
        u32 preference;
        void (*change)();
        const char *restartedOn; // "fmod", "dsound", or none
    };
    const Row rows[] = {
        {"hardware 3-D on", SND_DEVICE_FMOD, [] { SoundSetHardware3d(1); }, "dsound"},
        {"stereo on, automatic", SND_DEVICE_AUTO, [] { SoundSetOptimizeStereo(1); }, "fmod"},
        {"stereo on, DirectSound", SND_DEVICE_DSOUND, [] { SoundSetOptimizeStereo(1); }, "dsound"},
        {"stereo on, mute", SND_DEVICE_MUTE, [] { SoundSetOptimizeStereo(1); }, "fmod"},
        {"stereo off again", SND_DEVICE_FMOD, [] { SoundSetOptimizeStereo(0); }, nullptr},
        {"stereo on, null device", SND_DEVICE_NULL, [] { SoundSetOptimizeStereo(1); }, nullptr},
        {"reset, nothing was on", SND_DEVICE_FMOD, [] { SoundResetOptions(); }, nullptr},
        {"EAX off", SND_DEVICE_FMOD, [] { SoundSetEax(0); }, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SoundTestReset();
        SndTestDevice fmod, dsound;
        dsound.m_hw2d = 32;
        Start(row.preference, &fmod, &dsound);
        SndTestDevice *running = SoundGetDevice() == &fmod ? &fmod : SoundGetDevice() == &dsound ? &dsound : nullptr;
        if (running)
            running->m_calls.clear();
        row.change();
        if (!row.restartedOn) {
            EXPECT_EQ(fmod.Count("Initialize") + dsound.Count("Initialize"), 0u);
            if (running) {
                EXPECT_EQ(running->Count("Shutdown"), 0u);
            }
            SoundTestReset();
            continue;
        }
        SndTestDevice *next = std::string(row.restartedOn) == "fmod" ? &fmod : &dsound;
        EXPECT_EQ(SoundGetDevice(), next);
        if (running) {
            const std::string calls = running->Calls();
            EXPECT_NE(calls.find("ClearFailure Shutdown "), std::string::npos) << calls;
        }
        EXPECT_EQ(next->Count("Initialize"), 1u);
        EXPECT_NE(next->Calls().find("SetForceStereo Initialize Set3dSettings "), std::string::npos)
            << next->Calls();
        EXPECT_TRUE(SoundDecodeThreadIsRunning());
        EXPECT_EQ(next->Count("Set3dSettings"), 1u);
        SoundTestReset();
    }

    // A restart whose device is absent ends on the null device.
    SndTestDevice &fmod = m_fmod;
    Start(SND_DEVICE_FMOD, &fmod, nullptr);
    SndLogCapture log;
    SoundSetHardware3d(1);
    EXPECT_TRUE(SoundIsNullDevice());
    EXPECT_NE(log.Take().find("Sound failed to re-initialize\n"), std::string::npos);
}

// The reset brings every option to its default, restarts a device that ran
// with hardware 3-D and gives every type the volume 0.8.
TEST_F(SoundOptions, ResetOptions) {
    SndTestDevice &dsound = m_dsound;
    dsound.m_hw2d = 32;
    SoundSetHardware3d(1);
    SoundSetGlobalFocus(1);
    SoundSetQuality(4);
    Start(SND_DEVICE_DSOUND, nullptr, &dsound);
    SoundSetEax(1);
    SoundSetMasterScale(0.5f);
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        SoundSetTypeVolume(type, 0.3f);
    dsound.m_calls.clear();
    SoundResetOptions();
    EXPECT_EQ(SoundGetGlobalFocus(), 0);
    EXPECT_EQ(SoundGetHardware3d(), 0);
    EXPECT_EQ(SoundGetEax(), 0);
    EXPECT_EQ(SoundGetQuality(), 2u);
    EXPECT_EQ(SoundGetOptimizeStereo(), 0);
    EXPECT_EQ(SoundGet3dMode(), SND_3D_SOFTWARE);
    EXPECT_EQ(dsound.Count("Initialize"), 1u) << "restarted once, for hardware 3-D";
    EXPECT_EQ(dsound.m_environment.m_room, -10000);
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        EXPECT_NEAR(SoundGetTypeVolume(type), 0.800756f, 0.000001f) << type;
    // The master scale stays.
    Step(SoundGetFadeStepMs());
    EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_EFFECT), -193 - 602);
}

TEST_F(SoundOptions, DeviceQueriesTable) {
    struct Row {
        i32 hw3d, eax, speakers, plugin;
        i32 hasHardware3d, eaxLevel;
    } const rows[] = {
        {15, 0, 0, 0, 0, 0},
        {16, 1, 3, 2, 1, 1},
        {64, 5, 4, 3, 1, 1},
    };
    for (const Row &row : rows) {
        SoundTestReset();
        SndTestDevice fmod;
        fmod.m_hw3d = row.hw3d;
        fmod.m_eaxLevel = row.eax;
        fmod.m_speakerMode = row.speakers;
        Start(SND_DEVICE_FMOD, &fmod, nullptr);
        ArtistryTestSetPluginStatus(row.plugin);
        EXPECT_EQ(SoundHasHardware3d(), row.hasHardware3d) << row.hw3d;
        EXPECT_EQ(SoundGetDeviceEaxLevel(), row.eaxLevel) << row.eax;
        EXPECT_EQ(SoundGetDeviceSpeakerMode(), row.speakers);
        EXPECT_EQ(SoundGetMusicPluginState(), row.plugin);
        SoundTestReset();
    }
    // The null device offers nothing.
    EXPECT_EQ(SoundHasHardware3d(), 0);
    EXPECT_EQ(SoundGetDeviceEaxLevel(), 0);
    EXPECT_EQ(SoundGetDeviceSpeakerMode(), 0);
}

// A frame tells the device of the listener (when a 3-D commit is due), then
// updates it, then asks it whether it failed; a failure turns sound off.
TEST_F(SoundFrame, DeviceCallsOfAFrameAndAFailure) {
    SndTestDevice &dsound = m_dsound;
    Start(SND_DEVICE_DSOUND, nullptr, &dsound);
    dsound.m_calls.clear();
    Step(16);
    EXPECT_EQ(dsound.Calls(), "UpdateListener Update HasFailed ");
    dsound.m_calls.clear();
    Step(16);
    EXPECT_EQ(dsound.Calls(), "Update HasFailed ") << "nothing moved, nothing to commit";

    dsound.m_failed = 1;
    dsound.m_calls.clear();
    SndLogCapture log;
    Step(16);
    EXPECT_EQ(dsound.Calls(), "Update HasFailed ClearFailure Shutdown ");
    EXPECT_NE(log.Take().find("A serious sound error occurred, turning off sound.\n"), std::string::npos);
    EXPECT_TRUE(SoundIsNullDevice());
    EXPECT_FALSE(SoundDecodeThreadIsRunning());
    // The system goes on without sound.
    Step(16);
    EXPECT_EQ(dsound.Count("Update"), 1u);
}

TEST_F(SoundFrame, ElapsedTimeIsCappedTable) {
    const u32 steps[][2] = {{16, 16}, {200, 200}, {201, 200}, {5000, 200}, {0, 0}};
    for (const auto &step : steps) {
        const u32 clock = Step(step[0]);
        EXPECT_EQ(SoundGetElapsedMs(), step[1]) << step[0];
        EXPECT_EQ(SoundGetTimeMs(), clock);
    }
}

MathVec3 Turned(float degrees) {
    const float r = degrees * 3.14159265f / 180.0f;
    return {std::sin(r), std::cos(r), 0.0f};
}

// At quality 2 the listener must move more than 24 units or turn by more than
// 12 degrees before the device is told; a half turn is no turn. The device
// learns the listener at the next commit: every 100 ms in software mode,
// every frame on FMOD.
TEST_F(SoundFrame, ListenerThresholdsAndCommitsTable) {
    SndTestDevice &dsound = m_dsound;
    Start(SND_DEVICE_DSOUND, nullptr, &dsound);
    Step(100);
    struct Row {
        const char *name;
        MathVec3 position;
        MathVec3 forward;
        bool stored;
    };
    const Row rows[] = {
        {"20 units", {20, 0, 0}, {0, 1, 0}, false},
        {"25 units", {25, 0, 0}, {0, 1, 0}, true},
        {"25 units down", {25, 0, -24}, {0, 1, 0}, false},
        {"11 degrees", {25, 0, 0}, Turned(11), false},
        {"13 degrees", {25, 0, 0}, Turned(13), true},
        {"a half turn", {25, 0, 0}, Turned(193), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const MathVec3 before = SoundGetListenerForward();
        SoundSetListener(row.position, row.forward);
        const MathVec3 &p = SoundGetListenerPos();
        const MathVec3 &f = SoundGetListenerForward();
        if (row.stored) {
            EXPECT_EQ(p.x, row.position.x);
            EXPECT_EQ(f.x, row.forward.x);
        } else {
            EXPECT_EQ(f.x, before.x);
        }
        // Committed at the next 100 ms, not before.
        const size_t commits = dsound.Count("UpdateListener");
        Step(50);
        EXPECT_EQ(dsound.Count("UpdateListener"), commits);
        Step(50);
        EXPECT_EQ(dsound.Count("UpdateListener"), commits + 1);
        EXPECT_EQ(dsound.m_listener.x, p.x);
        EXPECT_EQ(dsound.m_forward.x, f.x);
    }
    // Without a new listener nothing is committed, however long.
    const size_t commits = dsound.Count("UpdateListener");
    Step(150);
    EXPECT_EQ(dsound.Count("UpdateListener"), commits);

    // Below quality 2 a change of the 3-D picture waits for the interval;
    // at 2 it is committed with the next listener.
    for (i32 quality : {1, 2}) {
        SoundSetQuality(quality);
        SoundSetListener(SoundGetListenerPos(), SoundGetListenerForward());
        Step(200);
        SoundSet3dDirty();
        SoundSetListener(SoundGetListenerPos(), SoundGetListenerForward());
        const size_t before = dsound.Count("UpdateListener");
        Step(10);
        EXPECT_EQ(dsound.Count("UpdateListener"), before + (quality == 2)) << quality;
    }

    // FMOD hears of the listener every frame.
    SoundTestReset();
    SndTestDevice &fmod = m_fmod;
    Start(SND_DEVICE_FMOD, &fmod, nullptr);
    Step(10);
    Step(10);
    Step(10);
    EXPECT_EQ(fmod.Count("UpdateListener"), 3u);
}

// The load factor falls toward 0 at up to 0.5 a second when more sounds
// play than the voice limit, climbs back at up to 0.03 a second, and stays
// within 0.1 of its target; streaming sounds do not count. The sounds are
// real ones playing on the mute device, in a category with room for all.
TEST_F(SoundFrame, LoadFactorTable) {
    SoundLoadCategories(WriteFile("all.ini", "[default]\r\nMinSounds = 256\r\nMaxSounds = 256\r\n").c_str());
    SoundSetDevicePref(SND_DEVICE_MUTE);
    SoundInitialize(1);
    SoundSetQuality(0);
    ASSERT_EQ(SoundGetVoiceLimit(), 28u);
    const std::u16string decoded = Tone("short.mp3", 8);
    const std::u16string streamed = Tone("long.mp3", 700);
    struct Row {
        u32 decoded, streaming;
        u32 frames; // of 100 ms
        float factor;
    };
    const Row rows[] = {
        {0, 32, 10, 1.0f},     // all of them stream
        {32, 0, 10, 0.5f},     // full load: 0.5 a second
        {14, 0, 10, 0.5f},     // target 0.5: within the band
        {0, 0, 10, 0.53f},     // idle: 0.03 a second
        {32, 0, 20, 0.09883f}, // the steps shrink with the gap, which ends within 0.1
    };
    for (const Row &row : rows) {
        Hold(&m_held, row.decoded, decoded);
        Hold(&m_streams, row.streaming, streamed);
        EXPECT_EQ(SoundGetStat(0), row.decoded);
        EXPECT_EQ(SoundGetStat(1), row.streaming);
        for (u32 i = 0; i < row.frames; ++i)
            Step(100);
        EXPECT_NEAR(SoundGetLoadFactor(), row.factor, 0.0005f) << row.decoded << " " << row.frames;
    }
}

} // namespace
} // namespace sound_test
