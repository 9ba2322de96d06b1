// The sound system from its program-start state on a manual clock: a test
// steps the clock and runs the per-frame update itself, and may put test
// devices in the places of the absent FMOD and DirectSound devices.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/os/win32/ospath.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sound.h"
#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/snd_test_device.h"

namespace sound_test {

class SoundWorld : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        SoundTestReset();
        // The sound clock starts at the first update.
        SoundUpdate();
    }
    void TearDown() override {
        SoundTestReset();
        PlatformClockLive();
    }

    // One frame `ms` after the last.
    static u32 Step(u32 ms) {
        PlatformClockAdvance(ms);
        return SoundUpdate();
    }
    // Puts the devices in the places of FMOD and DirectSound and starts with
    // the preference.
    static void Start(u32 preference, SndTestDevice *fmod, SndTestDevice *dsound) {
        SoundTestSetDevice(SND_DEVICE_FMOD, fmod);
        SoundTestSetDevice(SND_DEVICE_DSOUND, dsound);
        SoundSetDevicePref(preference);
        SoundInitialize(1);
    }

    // A file of the scratch folder with the text, by its name in the
    // program's form.
    std::u16string WriteFile(const char *name, const std::string &text) {
        const std::string host = m_dir.Path() + "/" + name;
        std::ofstream(host, std::ios::binary) << text;
        return Path(name);
    }
    // The program's form of a file of the scratch folder.
    std::u16string Path(const char *name) const {
        const std::string host = m_dir.Path() + "/" + name;
        char16_t windows[PATH_MAX_CHARS];
        char16_t full[PATH_MAX_CHARS];
        if (!PlatformPathFromHost(host.c_str(), windows, PATH_MAX_CHARS) ||
            !PathFromString(full, windows, PATH_MAX_CHARS))
            return u"";
        return full;
    }

    ScratchDir m_dir{"vx-sound"};
    // Devices that may still run when a test ends: they outlive the reset.
    SndTestDevice m_fmod;
    SndTestDevice m_dsound;
};

} // namespace sound_test
