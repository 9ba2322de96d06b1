// Script sounds on the stepped clock: the sound system on a data device,
// script files assembled from text into the scratch folder.
#pragma once

#include "tests/engine/sound/snd_data_device.h"
#include "tests/engine/sound/sound_fixture.h"
#include "tools/sndscript/sndscript_asm.h"

namespace sound_test {

// Script files and script sounds on whatever device the test starts.
class ScriptWorld : public SoundWorld {
protected:
    // One frame `ms` after the last, once no sound or music waits for its
    // file.
    static u32 Tick(u32 ms) {
        Settle();
        return Step(ms);
    }
    // Plays the script and lets its first run start its children.
    static HSound PlayScript(const std::u16string &file, u32 flags) {
        HSound sound = SoundPlay(file.c_str(), flags);
        Settle();
        Step(0);
        Settle();
        return sound;
    }
    // A script file of the scratch folder playing files of the same folder.
    std::u16string ScriptFile(const char *name, const std::string &text) {
        std::string error;
        const std::vector<uint8_t> file = SsAssembleFile(text, &error);
        EXPECT_FALSE(file.empty()) << error;
        return WriteFile(name, file);
    }
    static std::vector<SoundTestSound> Live() {
        std::vector<SoundTestSound> sounds(256);
        sounds.resize(SoundTestGetSounds(sounds.data(), (u32)sounds.size()));
        return sounds;
    }
};

// Script sounds on the data device.
class ScriptSounds : public ScriptWorld {
protected:
    void SetUp() override {
        ScriptWorld::SetUp();
        StartOn(&m_device);
    }

    SndDataDevice m_device;
};

} // namespace sound_test
