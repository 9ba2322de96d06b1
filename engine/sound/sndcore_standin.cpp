// Stand-ins of the sound modules not built yet: reverb and music. They keep
// what the sound system asks of them and do nothing else, except where the
// rule is the whole of it: the dry reverb room, the per-sound environment
// defaults and the list of environment sounds are already what their module
// will keep. Environment blocks keep their defaults; a type-3 volume change
// reaches no music.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndsound.h"

namespace {

struct Standins {
    SndEnvironment currentEnvironment = {};
};
Standins s_standins;
// Script sounds that selected an environment, the latest at the tail.
CListDecl<CSoundImp, &CSoundImp::m_environmentLink> s_environmentSounds VX_INIT_PRIORITY(VX_INIT_ENGINE);

} // namespace

void SoundResetEax() {
    SndEnvironment &env = s_standins.currentEnvironment;
    env = SND_ENVIRONMENT_GENERIC;
    env.m_room = -10000;
    env.m_roomHf = 0;
    env.m_roomLf = 0;
    SoundGetDevice()->SetEnvironment(env);
}

const SndEnvironment &SoundGetCurrentEnvironment() {
    return s_standins.currentEnvironment;
}

void SoundMixEnvironment() {}

void SoundUpdateSoundEnvironments() {}

void SoundResetSoundEnvironment(SndSoundEnvironment *block) {
    *block = SndSoundEnvironment{0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};
}

void SoundSendSoundEnvironment(CSoundImp *sound) {
    if (sound->m_buffer)
        SoundGetDevice()->SetSoundEnvironment(sound->m_buffer, sound->m_environment);
}

void MusicUpdateAll() {}

void MusicApplyTypeVolume(u32 type) {}

void MusicStopAll() {}

void MusicDestroyAll() {}

void SoundAddEnvironmentSound(CSoundImp *sound) {
    sound->m_environmentLink.Unlink();
    s_environmentSounds.ListAddTail(sound);
}

void SoundRemoveEnvironmentSound(CSoundImp *sound) {
    if (sound->m_environmentLink.IsLinked())
        sound->m_environmentLink.Unlink();
}

void SoundStandinReset() {
    SoundFreeValues();
    SoundSeedRandom(1);
    s_standins.currentEnvironment = {};
}
