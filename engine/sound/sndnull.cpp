// The null device: no output, no sounds, no state.
#include "engine/sound/snddevice.h"

namespace {

// Answers the sound device interface with empty bodies and fixed results, so the rest of the sound
// system can call a device without testing for one. One static instance serves all callers, and
// since no call stores anything, calls may come in any order and SndNullDevice always returns the
// same pointer. CreateSound and DuplicateSound return null, so a caller must be ready to go on
// without a device sound.
class NullDevice final : public ISndDevice {
public:
    void AddRefSound(SndDeviceSound *) override {}
    SndDeviceSound *CreateSound(u32, const WAVEFORMATEX &, u32, const void *) override { return nullptr; }
    void Shutdown() override {}
    SndDeviceSound *DuplicateSound(SndDeviceSound *) override { return nullptr; }
    i32 HasFailed() override { return 0; }
    i32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return SND_UNKNOWN_DEVICE; }
    i32 GetEaxLevel() override { return 0; }
    i32 GetHw2dChannels() override { return 0; }
    i32 GetHw3dChannels() override { return 0; }
    // The position is left unwritten, so the 0 result must be checked before reading it.
    i32 GetPlayPosition(SndDeviceSound *, u32 *) override { return 0; }
    i32 GetSpeakerMode() override { return 0; }
    const char *GetVendorName() override { return SND_UNKNOWN_VENDOR; }
    // The sound system makes this device current without initialising it.
    i32 Initialize() override { return 0; }
    // Returns 0 and writes none of the pointers or sizes, so a caller must not copy samples after
    // this result.
    i32 Lock(SndDeviceSound *, u32, u32, void **, u32 *, void **, u32 *) override { return 0; }
    void StartSound(const SoundInfo &, const WAVEFORMATEX &, SndDeviceSound *) override {}
    i32 IsPlaying(SndDeviceSound *) override { return 0; }
    void ReleaseSound(SndDeviceSound *) override {}
    void SetMaxEaxLevel(i32) override {}
    void SetMaxHardwareSounds(i32) override {}
    void SetForceStereo(i32) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearFailure() override {}
    void StopLooping(SndDeviceSound *) override {}
    void Update() override {}
    void SetFrequency(SndDeviceSound *, u32) override {}
    void UpdateListener(const MathVec3 &, const MathVec3 &) override {}
    void SetEnvironment(const SndEnvironment &) override {}
    void SetPan(SndDeviceSound *, float) override {}
    void SetSoundPosition(SndDeviceSound *, const MathVec3 &) override {}
    void SetSoundEnvironment(SndDeviceSound *, const SndSoundEnvironment &) override {}
    void SetVolume(SndDeviceSound *, i32) override {}
    void Unlock(SndDeviceSound *, void *, u32, void *, u32) override {}
};

NullDevice s_nullDevice;

} // namespace

ISndDevice *SndNullDevice() {
    return &s_nullDevice;
}
