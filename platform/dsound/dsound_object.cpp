// The stand-in module "dsound.dll": the device object, its primary buffer
// with the 3-D listener, and its secondary buffers with their 3-D and
// property-set interfaces, all playing through the platform's mixer.

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/audio/audio.h"
#include "platform/control/audio_control.h"
#include "platform/control/platform_control.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/eax.h"
#include "platform/win32/module.h"

namespace {

// The device holds the head of a list of these buffers, while the buffers' inline methods need the
// complete device type. Methods that need both classes complete are therefore defined after both.
class DsSecondary;

// A byte compare matches a field compare because a GUID has no padding: 4 + 2 + 2 + 8 = 16 bytes.
bool SameGuid(const GUID &a, const GUID &b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

AudioVec Vec(float x, float y, float z) {
    return {x, y, z};
}

// What the device and its buffers share: one lock over the 3-D settings and
// the buffer list, the hardware channels in use, the listener.
class DsDeviceObject final : public IDirectSound8 {
public:
    // Starts the listener at the origin, looking along +z with +y up and a roll-off of 1, and
    // hands it to the mixer so both agree before the first change. The pending copy is left alone:
    // while listenerDeferred is false nothing reads it, and DsPrimary::Change fills it before its
    // first use.
    DsDeviceObject() {
        speakerConfig = AudioControlSpeakerConfig();
        listener.position = Vec(0, 0, 0);
        listener.forward = Vec(0, 0, 1);
        listener.up = Vec(0, 1, 0);
        listener.rolloff = 1.0f;
        AudioListenerSet(listener);
    }

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (!out)
            return E_POINTER;
        // A newer interface derives from the older one, so a single pointer serves all three ids.
        if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IDirectSound) || SameGuid(iid, IID_IDirectSound8)) {
            AddRef();
            *out = static_cast<IDirectSound8 *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The count is copied to a local because the object may be gone by the time it is
        // returned.
        const ULONG left = --refs;
        // Every buffer holds a reference on its device, so zero is reached only after the last
        // buffer has let go. AudioClose then balances the AudioOpen made in DirectSoundCreate8.
        if (left == 0) {
            AudioClose();
            delete this;
        }
        return left;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer, IUnknown *outer) override;
    HRESULT GetCaps(DSCAPS *caps) override {
        // The caller must fill in dwSize beforehand; it is the only field read. The memset below
        // clears it with the rest, so it is written again afterwards.
        if (!caps || caps->dwSize != sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        const DWORD channels = AudioControlHardwareChannels();
        memset(caps, 0, sizeof *caps);
        caps->dwSize = sizeof(DSCAPS);
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
        caps->dwMaxHwMixingAllBuffers = channels;
        caps->dwMaxHw3DAllBuffers = channels;
        // The used counts change under this lock in TakeChannel and GiveChannel. With 16 channels
        // granted and three 3-D hardware buffers alive, the answer is 13 free 3-D channels and 16
        // free plain ones.
        std::lock_guard<std::mutex> hold(lock);
        caps->dwFreeHwMixingAllBuffers = channels - hardware2d;
        caps->dwFreeHw3DAllBuffers = channels - hardware3d;
        return DS_OK;
    }
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer *original, IDirectSoundBuffer **duplicate) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD requested) override {
        // Only the levels 1 (normal) and 2 (priority) are accepted, and a window is required. A
        // refused call leaves the earlier level in place.
        if (!window || requested < DSSCL_NORMAL || requested > DSSCL_PRIORITY)
            return DSERR_INVALIDPARAM;
        // The test controls can cap the level; a request above the cap is answered as if the
        // device were already taken.
        if (requested > AudioControlMaxCooperativeLevel())
            return DSERR_ALLOCATED;
        level = requested;
        return DS_OK;
    }
    HRESULT GetSpeakerConfig(DWORD *config) override {
        if (!config)
            return DSERR_INVALIDPARAM;
        *config = speakerConfig;
        return DS_OK;
    }
    HRESULT SetSpeakerConfig(DWORD config) override {
        // Only the low byte names the speaker layout. The higher bits are not checked but are
        // stored with it, so GetSpeakerConfig returns the whole value as it was set.
        if ((config & 0xFF) < DSSPEAKER_HEADPHONE || (config & 0xFF) > DSSPEAKER_7POINT1)
            return DSERR_INVALIDPARAM;
        speakerConfig = config;
        return DS_OK;
    }

    // For the buffers: a hardware channel of the kind, or false.
    bool TakeChannel(bool is3d) {
        std::lock_guard<std::mutex> hold(lock);
        uint32_t &used = is3d ? hardware3d : hardware2d;
        if (used >= AudioControlHardwareChannels())
            return false;
        ++used;
        return true;
    }
    // Takes the lock itself, and std::mutex is not recursive, so the caller must not hold it.
    void GiveChannel(bool is3d) {
        std::lock_guard<std::mutex> hold(lock);
        --(is3d ? hardware3d : hardware2d);
    }

    // Starts at 1: the creator receives the first reference without calling AddRef. The buffers
    // below count the same way.
    std::atomic<ULONG> refs{1};
    std::mutex lock;
    // 0 means that no cooperative level was set yet; CreateSoundBuffer refuses to work until
    // SetCooperativeLevel has succeeded.
    DWORD level = 0;
    std::atomic<DWORD> speakerConfig;
    uint32_t hardware2d = 0;
    uint32_t hardware3d = 0;
    DsSecondary *buffers = nullptr; // 3-D buffers, for the listener's commit
    // The listener as applied, and as set to apply at the next commit.
    AudioListener listener;
    // Meaningful only while listenerDeferred is true.
    AudioListener pending;
    bool listenerDeferred = false;
    IDirectSoundBuffer *primary = nullptr; // weak: the primary clears it
};

// The primary buffer: the output, always playing while the device is open,
// and its 3-D listener.
class DsPrimary final : public IDirectSoundBuffer, public IDirectSound3DListener {
public:
    // The reference keeps the device alive for as long as the primary exists, since the lock, the
    // listener and the level used here all live in the device.
    DsPrimary(DsDeviceObject *owner, bool with3d) : device(owner), has3d(with3d) { device->AddRef(); }

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (!out)
            return E_POINTER;
        // Two bases derive from IUnknown, so the object holds two interface pointers. IUnknown is
        // answered with the buffer's pointer whichever interface is asked, because COM callers
        // compare IUnknown pointers to tell whether two interfaces belong to one object.
        if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IDirectSoundBuffer)) {
            AddRef();
            *out = static_cast<IDirectSoundBuffer *>(this);
            return S_OK;
        }
        // The listener can be reached only when the primary was created with DSBCAPS_CTRL3D.
        if (has3d && SameGuid(iid, IID_IDirectSound3DListener)) {
            AddRef();
            *out = static_cast<IDirectSound3DListener *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) {
            {
                // The inner block ends the lock before device->Release below. That call may delete
                // the device, and the mutex with it, so the guard must be gone by then.
                std::lock_guard<std::mutex> hold(device->lock);
                device->primary = nullptr;
            }
            device->Release();
            delete this;
        }
        return left;
    }

    HRESULT GetCaps(DSBCAPS *caps) override {
        if (!caps || caps->dwSize != sizeof(DSBCAPS))
            return DSERR_INVALIDPARAM;
        caps->dwFlags = DSBCAPS_PRIMARYBUFFER | (has3d ? DSBCAPS_CTRL3D : 0);
        // One mixer block in bytes, with 2 bytes for each 16-bit sample.
        caps->dwBufferBytes = AUDIO_BLOCK_FRAMES * AUDIO_CHANNELS * 2;
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD *play, DWORD *write) override {
        if (play)
            *play = 0;
        if (write)
            *write = 0;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX *out, DWORD size, DWORD *written) override {
        // Copies no more than the caller has room for. With a null out nothing is copied and
        // written gets the full size, so a caller can ask for the size first and fetch the format
        // in a second call.
        const DWORD n = size < sizeof format ? size : sizeof format;
        if (out)
            memcpy(out, &format, n);
        if (written)
            *written = out ? n : sizeof format;
        return DS_OK;
    }
    // The volume and pan of the primary are fixed at 0, full level and centre; the setters below
    // refuse any change.
    HRESULT GetVolume(LONG *volume) override { return volume ? (*volume = 0, DS_OK) : DSERR_INVALIDPARAM; }
    HRESULT GetPan(LONG *pan) override { return pan ? (*pan = 0, DS_OK) : DSERR_INVALIDPARAM; }
    HRESULT GetFrequency(DWORD *) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT GetStatus(DWORD *status) override {
        if (!status)
            return DSERR_INVALIDPARAM;
        if (AudioSinkLost())
            return DSERR_NODRIVER;
        *status = playing ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
        return DS_OK;
    }
    // DSSCL_PRIORITY is the highest level SetCooperativeLevel takes, and it does not open the
    // primary's memory, so mapping it is refused at every level.
    HRESULT Lock(DWORD, DWORD, void **, DWORD *, void **, DWORD *, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override {
        // The primary can only be played looping; a call without DSBPLAY_LOOPING is an error.
        if (reserved || priority || !(flags & DSBPLAY_LOOPING))
            return DSERR_INVALIDPARAM;
        if (AudioSinkLost())
            return DSERR_NODRIVER;
        playing = true;
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDPARAM; }
    HRESULT SetFormat(const WAVEFORMATEX *wanted) override {
        // Looser than ValidFormat for secondary buffers, since 8-bit samples pass here. The format
        // is checked before the level, so a bad one gives DSERR_BADFORMAT even without priority.
        if (!wanted || wanted->wFormatTag != WAVE_FORMAT_PCM || wanted->nChannels < 1 || wanted->nChannels > 2 ||
            (wanted->wBitsPerSample != 8 && wanted->wBitsPerSample != 16))
            return DSERR_BADFORMAT;
        if (device->level < DSSCL_PRIORITY)
            return DSERR_PRIOLEVELNEEDED;
        // The format is kept for GetFormat and not passed on to the mixer. cbSize is cleared
        // because only the fixed record is copied, without any extra bytes that might follow it.
        format = *wanted;
        format.cbSize = 0;
        return DS_OK;
    }
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Stop() override {
        playing = false;
        return DS_OK;
    }
    HRESULT Unlock(void *, DWORD, void *, DWORD) override { return DSERR_INVALIDPARAM; }
    HRESULT Restore() override { return DS_OK; }

    // The listener.
    HRESULT GetPosition(float *x, float *y, float *z) override {
        // Reads the applied listener, so a deferred position shows up only after the commit. The
        // three pointers must not be null.
        std::lock_guard<std::mutex> hold(device->lock);
        const AudioVec &p = device->listener.position;
        *x = p.x;
        *y = p.y;
        *z = p.z;
        return DS_OK;
    }
    HRESULT GetRolloffFactor(float *rolloff) override {
        std::lock_guard<std::mutex> hold(device->lock);
        *rolloff = device->listener.rolloff;
        return DS_OK;
    }
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override {
        return Change(apply, [&](AudioListener &l) { l.position = Vec(x, y, z); });
    }
    HRESULT SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, DWORD apply) override {
        return Change(apply, [&](AudioListener &l) {
            l.forward = Vec(fx, fy, fz);
            l.up = Vec(tx, ty, tz);
        });
    }
    HRESULT SetDistanceFactor(float factor, DWORD apply) override {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values. The factor is only checked, because distance gain does not use it.
        if (!(factor > 0.0f) || apply > DS3D_DEFERRED)
            return DSERR_INVALIDPARAM;
        return DS_OK;
    }
    HRESULT SetRolloffFactor(float rolloff, DWORD apply) override {
        // The range is 0 to 10 inclusive; the negated form also refuses NaN.
        if (!(rolloff >= 0.0f && rolloff <= 10.0f))
            return DSERR_INVALIDPARAM;
        return Change(apply, [&](AudioListener &l) { l.rolloff = rolloff; });
    }
    HRESULT CommitDeferredSettings() override;

private:
    // Common path of the listener setters: the change is made in the pending copy, and an
    // immediate call then applies that whole copy. Settings deferred earlier therefore take effect
    // with the next immediate one. For example, a deferred position followed by an immediate
    // roll-off applies both.
    template <class F>
    HRESULT Change(DWORD apply, F change) {
        if (apply > DS3D_DEFERRED)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> hold(device->lock);
        // The first change since the last commit starts from the applied listener. Later ones must
        // not copy it again, or they would wipe out the settings already waiting.
        if (!device->listenerDeferred)
            device->pending = device->listener;
        change(device->pending);
        device->listenerDeferred = true;
        if (apply == DS3D_IMMEDIATE) {
            device->listener = device->pending;
            device->listenerDeferred = false;
            AudioListenerSet(device->listener);
        }
        return DS_OK;
    }

    std::atomic<ULONG> refs{1};
    DsDeviceObject *device;
    bool has3d;
    std::atomic<bool> playing{false};
    // The 22050 Hz stereo 16-bit default: 2 channels of 2 bytes give 4 bytes a frame, and 22050 *
    // 4 = 88200 bytes a second.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
};

// A secondary buffer: one mixer voice over a clip that duplicates share.
class DsSecondary final : public IDirectSoundBuffer8, public IDirectSound3DBuffer, public IKsPropertySet {
public:
    // Takes its own references on the device and the clip, which Destroy gives back. A hardware
    // channel is not taken here: the caller must have taken it already, as Destroy returns one
    // whenever DSBCAPS_LOCHARDWARE is set.
    DsSecondary(DsDeviceObject *owner, AudioClip *data, const WAVEFORMATEX &wave, DWORD capsFlags)
        : device(owner), clip(data), format(wave), flags(capsFlags) {
        device->AddRef();
        AudioClipAddRef(clip);
        format.cbSize = 0;
        frequency = format.nSamplesPerSec;
        voice = AudioVoiceCreate(clip, frequency);
        if (flags & DSBCAPS_CTRL3D) {
            // Starts at the origin with a minimum distance of 1 and a maximum so large that it
            // hardly ever matters. Both copies start equal, which Change relies on.
            settings = {{0, 0, 0}, 1.0f, 1e9f, (flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0};
            pendingSettings = settings;
            AudioVoiceSet3d(voice, &settings);
            // Only 3-D buffers join the list, at its head; the commit has nothing to apply to the
            // others. The lock guards the links as well as the settings.
            std::lock_guard<std::mutex> hold(device->lock);
            next = device->buffers;
            if (next)
                next->prev = this;
            device->buffers = this;
        }
    }

    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (!out)
            return E_POINTER;
        // The casts matter: each base has its own place in the object, so the pointer must be
        // converted to the right interface before it becomes a void pointer.
        void *found = nullptr;
        if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IDirectSoundBuffer) ||
            SameGuid(iid, IID_IDirectSoundBuffer8))
            found = static_cast<IDirectSoundBuffer8 *>(this);
        else if ((flags & DSBCAPS_CTRL3D) && SameGuid(iid, IID_IDirectSound3DBuffer))
            found = static_cast<IDirectSound3DBuffer *>(this);
        else if ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_LOCHARDWARE) && SameGuid(iid, IID_IKsPropertySet))
            found = static_cast<IKsPropertySet *>(this);
        *out = found;
        if (!found)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0)
            Destroy();
        return left;
    }

    HRESULT GetCaps(DSBCAPS *caps) override {
        if (!caps || caps->dwSize != sizeof(DSBCAPS))
            return DSERR_INVALIDPARAM;
        caps->dwFlags = flags;
        caps->dwBufferBytes = AudioClipBytes(clip);
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD *play, DWORD *write) override {
        // The position is read once, so both cursors come from the same moment.
        const DWORD position = AudioVoiceGetPosition(voice);
        if (play)
            *play = position;
        if (write) {
            // The mixer reads one block ahead of the play cursor at most.
            const DWORD ahead = static_cast<DWORD>(AUDIO_BLOCK_FRAMES) * format.nBlockAlign;
            *write = (position + ahead) % AudioClipBytes(clip);
        }
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX *out, DWORD size, DWORD *written) override {
        const DWORD n = size < sizeof format ? size : sizeof format;
        if (out)
            memcpy(out, &format, n);
        if (written)
            *written = out ? n : sizeof format;
        return DS_OK;
    }
    HRESULT GetVolume(LONG *out) override {
        if (!out)
            return DSERR_INVALIDPARAM;
        if (!(flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        *out = volume.load();
        return DS_OK;
    }
    HRESULT GetPan(LONG *out) override {
        if (!out)
            return DSERR_INVALIDPARAM;
        if (!(flags & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        *out = pan.load();
        return DS_OK;
    }
    HRESULT GetFrequency(DWORD *out) override {
        if (!out)
            return DSERR_INVALIDPARAM;
        if (!(flags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        *out = frequency.load();
        return DS_OK;
    }
    HRESULT GetStatus(DWORD *status) override {
        if (!status)
            return DSERR_INVALIDPARAM;
        if (AudioSinkLost())
            return DSERR_NODRIVER;
        // The location bit is reported whether or not the buffer plays. The looping bit is added
        // only while it plays, since the looping flag keeps its value after a stop.
        DWORD s = (flags & DSBCAPS_LOCHARDWARE) ? DSBSTATUS_LOCHARDWARE : DSBSTATUS_LOCSOFTWARE;
        if (AudioVoicePlaying(voice))
            s |= DSBSTATUS_PLAYING | (looping.load() ? DSBSTATUS_LOOPING : 0);
        *status = s;
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void **first, DWORD *firstBytes, void **second, DWORD *secondBytes,
                 DWORD) override {
        const DWORD size = AudioClipBytes(clip);
        // A region must start inside the buffer and be no longer than it; an empty one is refused.
        // These checks also keep the subtraction below from going under zero.
        if (!first || !firstBytes || bytes == 0 || bytes > size || offset >= size)
            return DSERR_INVALIDPARAM;
        // The part up to the buffer's end; what remains continues at its start. Locking 300 bytes
        // at offset 900 of a 1000-byte buffer gives a first part of 100 bytes and a second of 200
        // at the start of the data.
        const DWORD head = size - offset < bytes ? size - offset : bytes;
        // A region that wraps is refused unless the caller can receive both parts. One that does
        // not wrap needs no second pair, and if one is passed it gets null and 0.
        if (head < bytes && (!second || !secondBytes))
            return DSERR_INVALIDPARAM;
        // The caller receives pointers straight into the clip, not a copy, so duplicates sharing
        // the clip see what is written.
        uint8_t *data = AudioClipData(clip);
        *first = data + offset;
        *firstBytes = head;
        if (second)
            *second = head < bytes ? data : nullptr;
        if (secondBytes)
            *secondBytes = bytes - head;
        return DS_OK;
    }
    HRESULT Play(DWORD reserved, DWORD priority, DWORD playFlags) override {
        if (reserved || priority || (playFlags & ~DSBPLAY_LOOPING))
            return DSERR_INVALIDPARAM;
        if (AudioSinkLost())
            return DSERR_NODRIVER;
        // Remembered for GetStatus, which reports it next to the voice's playing state.
        looping = (playFlags & DSBPLAY_LOOPING) != 0;
        AudioVoicePlay(voice, looping.load());
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override {
        // Positions are byte offsets from 0 to size - 1; the size itself is refused rather than
        // wrapped.
        if (position >= AudioClipBytes(clip))
            return DSERR_INVALIDPARAM;
        AudioVoiceSetPosition(voice, position);
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX *) override { return DSERR_INVALIDPARAM; }
    HRESULT SetVolume(LONG value) override {
        // The control flag given at creation is checked before the range, so a buffer made without
        // volume control answers DSERR_CONTROLUNAVAIL for every value.
        if (!(flags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        if (value < DSBVOLUME_MIN || value > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        // The caller's own value is kept next to the gain derived from it, so GetVolume returns
        // exactly what was set.
        volume = value;
        AudioVoiceSetGain(voice, AudioGainFromMillibels(value));
        return DS_OK;
    }
    // A pan of 600 asks for the gain of -600 on the left and leaves the right at 1; -600 does the
    // reverse, and 0 leaves both at 1.
    HRESULT SetPan(LONG value) override {
        if (!(flags & DSBCAPS_CTRLPAN))
            return DSERR_CONTROLUNAVAIL;
        if (value < DSBPAN_LEFT || value > DSBPAN_RIGHT)
            return DSERR_INVALIDPARAM;
        pan = value;
        // The side the sound leans to keeps its level; the other is
        // attenuated by the pan's millibels.
        const float left = value > 0 ? AudioGainFromMillibels(-value) : 1.0f;
        const float right = value < 0 ? AudioGainFromMillibels(value) : 1.0f;
        AudioVoiceSetChannelGains(voice, left, right);
        return DS_OK;
    }
    HRESULT SetFrequency(DWORD value) override {
        if (!(flags & DSBCAPS_CTRLFREQUENCY))
            return DSERR_CONTROLUNAVAIL;
        // 0 returns to the rate of the format. It is replaced before the range check, which would
        // otherwise refuse it.
        if (value == 0)
            value = format.nSamplesPerSec;
        if (value < DSBFREQUENCY_MIN || value > DSBFREQUENCY_MAX)
            return DSERR_INVALIDPARAM;
        frequency = value;
        AudioVoiceSetRate(voice, value);
        return DS_OK;
    }
    HRESULT Stop() override {
        AudioVoiceStop(voice);
        return DS_OK;
    }
    HRESULT Unlock(void *first, DWORD, void *, DWORD) override {
        if (!first)
            return DSERR_INVALIDPARAM;
        // Lock hands out the clip's memory directly, so nothing is copied back here; the call
        // tells the audio layer that the clip's data was written.
        AudioClipWritten(clip);
        return DS_OK;
    }
    HRESULT Restore() override { return DS_OK; }

    // The 3-D buffer.
    HRESULT GetPosition(float *x, float *y, float *z) override {
        // Returns the applied settings, not those waiting for a commit. The pointers must not be
        // null.
        std::lock_guard<std::mutex> hold(device->lock);
        *x = settings.position.x;
        *y = settings.position.y;
        *z = settings.position.z;
        return DS_OK;
    }
    HRESULT GetMinDistance(float *distance) override {
        std::lock_guard<std::mutex> hold(device->lock);
        *distance = settings.minDistance;
        return DS_OK;
    }
    HRESULT GetMaxDistance(float *distance) override {
        std::lock_guard<std::mutex> hold(device->lock);
        *distance = settings.maxDistance;
        return DS_OK;
    }
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override {
        return Change(apply, [&](AudioVoice3d &s) { s.position = Vec(x, y, z); });
    }
    HRESULT SetMinDistance(float distance, DWORD apply) override {
        // The negated comparison refuses NaN as well as zero and negative distances.
        if (!(distance > 0.0f))
            return DSERR_INVALIDPARAM;
        return Change(apply, [&](AudioVoice3d &s) { s.minDistance = distance; });
    }
    HRESULT SetMaxDistance(float distance, DWORD apply) override {
        if (!(distance > 0.0f))
            return DSERR_INVALIDPARAM;
        return Change(apply, [&](AudioVoice3d &s) { s.maxDistance = distance; });
    }

    // The property set: the EAX sets of the claimed level and below.
    HRESULT Get(REFGUID, uint32_t, void *, uint32_t, void *, uint32_t, uint32_t *returned) override {
        if (returned)
            *returned = 0;
        return DSERR_UNSUPPORTED;
    }
    HRESULT Set(REFGUID set, uint32_t id, void *, uint32_t, void *data, uint32_t bytes) override {
        // An unsupported property is refused before the data is looked at, so it gives
        // DSERR_UNSUPPORTED even with null data.
        if (!Supported(set, id))
            return DSERR_UNSUPPORTED;
        if (!data || PlatformFaultHit("IKsPropertySet::Set"))
            return DSERR_GENERIC;
        // The write is handed to the test controls; the voice and its 3-D settings are not changed
        // by it.
        AudioControlPropertyWriteNote(set, id, data, bytes);
        return DS_OK;
    }
    HRESULT QuerySupport(REFGUID set, uint32_t id, uint32_t *support) override {
        if (!support)
            return DSERR_INVALIDPARAM;
        *support = Supported(set, id) ? KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET : 0;
        return *support ? DS_OK : DSERR_UNSUPPORTED;
    }

    // Applies the deferred 3-D settings, with the device's lock held.
    void CommitLocked() {
        if (!deferred)
            return;
        settings = pendingSettings;
        deferred = false;
        AudioVoiceSet3d(voice, &settings);
    }

    // Links of the device's list of 3-D buffers, guarded by the device's lock. They stay null in a
    // buffer without 3-D control.
    DsSecondary *prev = nullptr;
    DsSecondary *next = nullptr;
    DsDeviceObject *device;
    AudioClip *clip;
    WAVEFORMATEX format;
    DWORD flags;

private:
    // The level is read on every call, so a change in the test controls also affects buffers that
    // already exist.
    static bool Supported(const GUID &set, uint32_t id) {
        const uint32_t level = AudioControlEaxLevel();
        auto in = [&](const EaxProperty *properties, size_t count) {
            for (size_t i = 0; i < count; ++i)
                if (SameGuid(properties[i].set, set) && properties[i].id == id)
                    return true;
            return false;
        };
        // Each level adds its table to those below it: level 4 searches 2 + 2 + 6 entries, and
        // levels under 2 support nothing. The counts are written out by hand, so they must not
        // exceed the lengths of the tables.
        return (level >= 2 && in(EAX_LEVEL2_PROPERTIES, 2)) || (level >= 3 && in(EAX_LEVEL3_PROPERTIES, 2)) ||
               (level >= 4 && in(EAX_LEVEL4_PROPERTIES, 6)) || (level >= 5 && in(EAX_LEVEL5_PROPERTIES, 6));
    }

    // Unlike the listener's version, no copy is needed before the change: the two settings are
    // equal whenever deferred is false, since the constructor and CommitLocked both leave them so.
    // An immediate change also applies this buffer's waiting settings, but not those of the
    // listener or of other buffers.
    template <class F>
    HRESULT Change(DWORD apply, F change) {
        if (apply > DS3D_DEFERRED)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> hold(device->lock);
        change(pendingSettings);
        deferred = true;
        if (apply == DS3D_IMMEDIATE)
            CommitLocked();
        return DS_OK;
    }

    void Destroy() {
        AudioVoiceDestroy(voice);
        AudioClipRelease(clip);
        if (flags & DSBCAPS_CTRL3D) {
            std::lock_guard<std::mutex> hold(device->lock);
            // A buffer without a predecessor is the head of the list, so the device's own pointer
            // must move on to the next one.
            if (prev)
                prev->next = next;
            else
                device->buffers = next;
            if (next)
                next->prev = prev;
        }
        // Runs after the block above has dropped the lock, because GiveChannel takes it again.
        if (flags & DSBCAPS_LOCHARDWARE)
            device->GiveChannel((flags & DSBCAPS_CTRL3D) != 0);
        // The device pointer is saved because delete destroys the member that holds it. The
        // reference is dropped last, since it may be what keeps the device alive.
        DsDeviceObject *owner = device;
        delete this;
        owner->Release();
    }

    std::atomic<ULONG> refs{1};
    AudioVoice *voice;
    // Volume, pan and frequency hold the values as set through the interface. They are atomic
    // because the getters and setters use them without the device's lock.
    std::atomic<LONG> volume{0};
    std::atomic<LONG> pan{0};
    std::atomic<DWORD> frequency;
    std::atomic<bool> looping{false};
    // Under the device's lock: the 3-D settings applied, and those set for
    // the next commit.
    AudioVoice3d settings = {};
    AudioVoice3d pendingSettings = {};
    bool deferred = false;
};

// Holds the lock over the listener and all 3-D buffers, so no setter can slip in between and the
// batch is applied as one. The listener goes first, then each buffer with waiting settings.
HRESULT DsPrimary::CommitDeferredSettings() {
    std::lock_guard<std::mutex> hold(device->lock);
    if (device->listenerDeferred) {
        device->listener = device->pending;
        device->listenerDeferred = false;
        AudioListenerSet(device->listener);
    }
    for (DsSecondary *buffer = device->buffers; buffer; buffer = buffer->next)
        buffer->CommitLocked();
    return DS_OK;
}

// Accepts 16-bit PCM only, mono or stereo. The block size must fit: 2 bytes for mono, 4 for
// stereo. A null format fails too, so callers may use the pointer and divide by nBlockAlign once
// this has passed.
bool ValidFormat(const WAVEFORMATEX *f) {
    return f && f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
           f->wBitsPerSample == 16 && f->nBlockAlign == f->nChannels * 2 && f->nSamplesPerSec >= DSBFREQUENCY_MIN &&
           f->nSamplesPerSec <= DSBFREQUENCY_MAX;
}

// The algorithm is only checked against the known ids and not stored.
bool KnownAlgorithm(const GUID &algorithm) {
    return SameGuid(algorithm, GUID_NULL) || SameGuid(algorithm, DS3DALG_NO_VIRTUALIZATION) ||
           SameGuid(algorithm, DS3DALG_HRTF_FULL) || SameGuid(algorithm, DS3DALG_HRTF_LIGHT);
}

HRESULT DsDeviceObject::CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer, IUnknown *outer) {
    if (!buffer)
        return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    // The two sizes are constants rather than sizeof because the record holds a pointer: 36 is 5
    // fields of 4 bytes plus a 16-byte GUID, and sizeof grows where pointers are wider.
    // Aggregation through outer is not offered.
    if (!desc || outer || (desc->dwSize != DSBUFFERDESC_SIZE && desc->dwSize != DSBUFFERDESC1_SIZE))
        return DSERR_INVALIDPARAM;
    if (AudioSinkLost())
        return DSERR_NODRIVER;
    if (level == 0)
        return DSERR_PRIOLEVELNEEDED; // no cooperative level yet
    const DWORD flags = desc->dwFlags;
    if (flags & DSBCAPS_PRIMARYBUFFER) {
        // The primary's size and format are not chosen here, so a request that names either is
        // refused, as is one that asks for a location.
        if (desc->dwBufferBytes || desc->lpwfxFormat || (flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE)))
            return DSERR_INVALIDPARAM;
        const bool with3d = (flags & DSBCAPS_CTRL3D) != 0;
        if (with3d && AudioControlNoPrimary3d())
            return DSERR_CONTROLUNAVAIL;
        // A device has one primary. The lock covers both the test and the creation, so two threads
        // asking at once get the same object. Building it under the lock is possible because the
        // DsPrimary constructor only does an AddRef on the device and takes no lock.
        std::lock_guard<std::mutex> hold(lock);
        if (primary) {
            primary->AddRef();
            *buffer = primary;
            return DS_OK;
        }
        // Stored without a reference: the primary already holds one on the device, and a second in
        // the other direction would keep both alive for good.
        primary = new DsPrimary(this, with3d);
        *buffer = primary;
        return DS_OK;
    }
    if (!ValidFormat(desc->lpwfxFormat))
        return DSERR_BADFORMAT;
    // The buffer must hold whole frames. For 16-bit stereo, 4410 bytes are refused because 4410 %
    // 4 is 2, while 4408 are accepted.
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
        desc->dwBufferBytes % desc->lpwfxFormat->nBlockAlign)
        return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE))
        return DSERR_INVALIDPARAM;
    // The short record ends before the algorithm's GUID, so the field is read only for the long
    // one.
    if (desc->dwSize == DSBUFFERDESC_SIZE && !KnownAlgorithm(desc->guid3DAlgorithm))
        return DSERR_INVALIDPARAM;
    DWORD capsFlags = flags;
    if (flags & DSBCAPS_LOCHARDWARE) {
        // Taken after every check of the description, so that only the clip's creation can still
        // fail and have to give the channel back.
        if (!TakeChannel((flags & DSBCAPS_CTRL3D) != 0))
            return DSERR_ALLOCATED;
    } else {
        // A request that names no location gets a software buffer, and the bit is added so that
        // GetCaps reports where it ended up.
        capsFlags |= DSBCAPS_LOCSOFTWARE;
    }
    AudioClip *clip = AudioClipCreate(desc->lpwfxFormat->nChannels, desc->dwBufferBytes);
    // No buffer exists yet whose Destroy would return the channel, so it is given back by hand.
    if (!clip) {
        if (flags & DSBCAPS_LOCHARDWARE)
            GiveChannel((flags & DSBCAPS_CTRL3D) != 0);
        return DSERR_OUTOFMEMORY;
    }
    DsSecondary *made = new DsSecondary(this, clip, *desc->lpwfxFormat, capsFlags);
    AudioClipRelease(clip); // the buffer holds its own reference
    *buffer = static_cast<IDirectSoundBuffer8 *>(made);
    return DS_OK;
}

HRESULT DsDeviceObject::DuplicateSoundBuffer(IDirectSoundBuffer *original, IDirectSoundBuffer **duplicate) {
    if (!original || !duplicate)
        return DSERR_INVALIDPARAM;
    *duplicate = nullptr;
    if (AudioSinkLost())
        return DSERR_NODRIVER;
    IDirectSoundBuffer8 *as8 = nullptr;
    // Tells secondary buffers from the primary, which does not answer this id. Success adds a
    // reference that keeps the source alive while it is copied; the Release at the end returns it
    // on every path.
    if (FAILED(original->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void **>(&as8))))
        return DSERR_INVALIDPARAM; // the primary buffer
    // Valid only for buffers made by this module, where DsSecondary is the one class that answers
    // IID_IDirectSoundBuffer8.
    DsSecondary *source = static_cast<DsSecondary *>(as8);
    HRESULT result = DS_OK;
    // A buffer of another device is refused, since its hardware channel and its place in the 3-D
    // list belong to that device.
    if (source->device != this) {
        result = DSERR_INVALIDPARAM;
    } else if ((source->flags & DSBCAPS_LOCHARDWARE) && !TakeChannel((source->flags & DSBCAPS_CTRL3D) != 0)) {
        result = DSERR_ALLOCATED;
    } else {
        // The duplicate takes its own reference on the source's clip, so the sound data lives
        // until the last buffer using it is gone. Nothing is released here, unlike in
        // CreateSoundBuffer, where the creating reference has to be dropped.
        DsSecondary *made = new DsSecondary(this, source->clip, source->format, source->flags);
        *duplicate = static_cast<IDirectSoundBuffer8 *>(made);
    }
    as8->Release();
    return result;
}

} // namespace

HRESULT DirectSoundCreate8(const GUID *deviceId, IDirectSound8 **out, IUnknown *outer) {
    if (!out)
        return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer)
        return DSERR_INVALIDPARAM;
    // The voice alias is not accepted here; GetDeviceID turns it into DSDEVID_Output, which is.
    if (deviceId && !SameGuid(*deviceId, DSDEVID_DefaultPlayback) && !SameGuid(*deviceId, DSDEVID_Output))
        return DSERR_NODRIVER;
    // The fault test comes first, so a simulated failure returns before the audio is opened and
    // leaves nothing to close.
    if (PlatformFaultHit("DirectSoundCreate8") || !AudioOpen(nullptr))
        return DSERR_NODRIVER;
    *out = new DsDeviceObject();
    return DS_OK;
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void *context) {
    if (!callback)
        return DSERR_INVALIDPARAM;
    // A callback that returns FALSE ends the listing, which still counts as success.
    if (!callback(nullptr, "Primary Sound Driver", "", context))
        return DS_OK;
    // A local copy, because the callback takes a pointer to a GUID it may write to. The pointer is
    // valid only during the call, so a callback that wants the id must copy it.
    GUID device = DSDEVID_Output;
    // The last entry, so the callback's answer makes no difference.
    callback(&device, "Sound output", "vxaudio", context);
    return DS_OK;
}

HRESULT GetDeviceID(const GUID *alias, GUID *device) {
    if (!alias || !device)
        return DSERR_INVALIDPARAM;
    *device = SameGuid(*alias, DSDEVID_DefaultPlayback) || SameGuid(*alias, DSDEVID_DefaultVoicePlayback)
                  ? DSDEVID_Output
                  : *alias;
    return DS_OK;
}

namespace {

// The names must match exactly what a program asks for when it resolves the functions from the
// module.
const PlatformExport s_exports[] = {
    {"DirectSoundCreate8", 0, PlatformExportAddress(&DirectSoundCreate8)},
    {"DirectSoundEnumerateA", 0, PlatformExportAddress(&DirectSoundEnumerateA)},
    {"GetDeviceID", 0, PlatformExportAddress(&GetDeviceID)},
};

PlatformModule s_dsoundModule = {"dsound.dll", s_exports, sizeof s_exports / sizeof s_exports[0], nullptr, 0};
// Constructed during static initialisation, so no explicit call is needed to register the module.
// It must stay below the table and the module record, as objects in one source file are
// initialised in the order they are defined.
PlatformModuleRegistrar s_registrar(&s_dsoundModule);

} // namespace
