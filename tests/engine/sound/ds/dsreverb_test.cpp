// The reverb that scripts select reaches the DirectSound device's listener
// record at EAX levels 2 and 3, through the sound system's per-frame work.
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "base/os/win32/ospath.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/soundplay.h"
#include "platform/dsound/eax.h"
#include "tests/engine/sound/ds/ds_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tools/sndscript/sndscript_asm.h"

namespace ds_test {
namespace {

class DsReverb : public DsWorld {
protected:
    // A file of the scratch folder, by its name in the program's form.
    std::u16string WriteFile(const char *name, const std::string &bytes) {
        const std::string host = m_dir.Path() + "/" + name;
        std::ofstream(host, std::ios::binary) << bytes;
        char16_t windows[PATH_MAX_CHARS];
        char16_t full[PATH_MAX_CHARS];
        if (!PlatformPathFromHost(host.c_str(), windows, PATH_MAX_CHARS) ||
            !PathFromString(full, windows, PATH_MAX_CHARS))
            return u"";
        return full;
    }

    ScratchDir m_dir{"vx-dsreverb"};
};

// The listener's room value in each level's record: EAX 2 begins with it,
// EAX 3 has the environment, its size and diffusion first.
TEST_F(DsReverb, ScriptEnvironmentReachesTheListenerRecord) {
    const struct {
        u32 level;
        GUID set;
        u32 roomOffset;
    } rows[] = {
        {2, DSPROPSETID_EAX20_ListenerProperties, 0},
        {3, DSPROPSETID_EAX30_ListenerProperties, 12},
    };
    std::string error;
    const std::vector<uint8_t> script =
        SsAssembleFile("push 0\nenvironment\nagain:\npush 1000\nwait\njump again", &error);
    ASSERT_FALSE(script.empty()) << error;
    const std::u16string scriptFile = WriteFile("hall.scr", std::string(script.begin(), script.end()));
    const std::u16string reverbFile = WriteFile("reverb.ini", "[hall]\r\nRoomEffect = -1234\r\n");
    for (const auto &row : rows) {
        SCOPED_TRACE(row.level);
        ResetSystem();
        AudioControlReset();
        AudioControlSetSink("capture");
        AudioControlSetEaxLevel(row.level);
        AudioControlSetHardwareChannels(32);
        SoundDecodeTestSetInline(true);
        SoundSetHardware3d(1);
        SoundSetDevicePref(SND_DEVICE_DSOUND);
        ASSERT_EQ(SoundLoadEax(reverbFile.c_str()), 1);
        SoundInitialize(1);
        ASSERT_EQ(SoundGetDevice(), m_device);
        SoundSetEax(1);
        HSound sound = SoundPlay(scriptFile.c_str(), 0);
        // Frames until the script has run (the file system reads on its own
        // threads), each with news of the listener so that it commits.
        i32 room = 0;
        for (u32 i = 0; i < 5000 && room != -1234; ++i) {
            SoundSetListener(MathVec3{0, 0, 0}, MathVec3{0, 1, 0});
            PlatformClockAdvance(100);
            AudioControlSync();
            SoundUpdate();
            for (u32 w = AudioControlPropertyWriteCount(); w-- > 0;) {
                const AudioPropertyWrite write = AudioControlPropertyWriteGet(w);
                if (!memcmp(&write.set, &row.set, sizeof(GUID))) {
                    memcpy(&room, write.data + row.roomOffset, 4);
                    break;
                }
            }
            if (room != -1234)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(room, -1234);
        HandleRelease(sound);
        SoundTestReset();
    }
}

} // namespace
} // namespace ds_test
