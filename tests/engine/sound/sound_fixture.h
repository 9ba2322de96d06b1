// The sound system from its program-start state on a manual clock: a test
// steps the clock and runs the per-frame update itself, and may put test
// devices in the places of the absent FMOD and DirectSound devices. The
// decoding runs inline, one pass at the start of each update, so that what
// a frame finds decoded follows from the frames alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/win32/ospath.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundplay.h"
#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/snd_test_device.h"
#include "tools/mp3write/mp3write.h"

namespace sound_test {

class SoundWorld : public testing::Test {
protected:
    void SetUp() override {
        PlatformClockManual(100000, 5000000000ll);
        SoundTestReset();
        SoundDecodeTestSetInline(true);
        // The sound clock starts at the first update.
        SoundUpdate();
    }
    void TearDown() override {
        for (std::vector<HSound> *held : {&m_held, &m_streams}) {
            for (HSound sound : *held)
                HandleRelease(sound);
            held->clear();
        }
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

    // Starts on a device in the place of DirectSound, with the categories of
    // the file (by default those of a missing file: every category plays up
    // to 8 sounds).
    static void StartOn(ISndDevice *device, const char16_t *categories = u"") {
        SoundLoadCategories(categories);
        SoundTestSetDevice(SND_DEVICE_DSOUND, device);
        SoundSetDevicePref(SND_DEVICE_DSOUND);
        SoundInitialize(1);
    }
    // A file of the scratch folder with the text, by its name in the
    // program's form.
    std::u16string WriteFile(const char *name, const std::string &text) {
        const std::string host = m_dir.Path() + "/" + name;
        std::ofstream(host, std::ios::binary) << text;
        return Path(name);
    }
    std::u16string WriteFile(const char *name, const std::vector<u8> &bytes) {
        return WriteFile(name, std::string(bytes.begin(), bytes.end()));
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

    // A tone file of the scratch folder: `frames` frames of 44100 Hz
    // (26.1 ms each; 417 bytes each at the default bit rate).
    std::u16string Tone(const char *name, u32 frames, bool stereo = false, u32 bitRateIndex = 9) {
        return WriteFile(name, mp3write::ToneStream(frames, frames, stereo, bitRateIndex));
    }

    // Keeps `count` looping 2-D sounds of the file in the category, making
    // or releasing sounds, then runs updates without time until every one
    // of them has started.
    void Hold(std::vector<HSound> *held, u32 count, const std::u16string &file,
              u32 category = SND_CATEGORY_DEFAULT) {
        while (held->size() > count) {
            HandleRelease(held->back());
            held->pop_back();
        }
        while (held->size() < count) {
            SoundInfo info = {};
            info.m_flags = SND_FLAG_LOOPING | SND_FLAG_HAS_CATEGORY;
            info.m_category = category;
            held->push_back(SoundCreate(file.c_str(), info));
        }
        Settle();
    }
    // Frames without time until no sound and no music waits for its file
    // any more: the file system reads files on its own threads.
    // The reads are waited for however long a busy machine takes; the bound
    // of minutes only catches a read that never ends.
    static void Settle() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!Waiting().empty() && std::chrono::steady_clock::now() < giveUp) {
            Step(0);
            if (!Waiting().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(Waiting(), "") << "sounds still wait for their files";
    }
    // The files of the sounds that have not started, one a line, and
    // "music" while the music waits for its file.
    static std::string Waiting() {
        static std::vector<SoundTestSound> sounds(4096);
        const u32 n = SoundTestGetSounds(sounds.data(), (u32)sounds.size());
        std::string names;
        for (u32 i = 0; i < n; ++i) {
            if (sounds[i].started)
                continue;
            for (const char16_t *c = sounds[i].fileName; *c; ++c)
                names += (char)*c;
            names += '\n';
        }
        if (MusicTestIsWaitingForFile())
            names += "music\n";
        return names;
    }

    ScratchDir m_dir{"vx-sound"};
    // Sounds a test keeps, released when it ends.
    std::vector<HSound> m_held;
    std::vector<HSound> m_streams;
    // Devices that may still run when a test ends: they outlive the reset.
    SndTestDevice m_fmod;
    SndTestDevice m_dsound;
};

} // namespace sound_test
