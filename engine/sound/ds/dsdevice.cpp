// The DirectSound device: every device sound is a secondary buffer of the
// DirectSound library, loaded at Initialize; 3-D sounds follow the primary
// buffer's listener; reverb is written to the EAX property sets of a small
// hardware buffer (the listener's room) and of each hardware 3-D buffer (the
// sound's share of it).
#include "engine/sound/ds/dsdevice.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/sound/sndint.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/eax.h"
#include "platform/win32/module.h"

namespace {

constexpr u32 DS_NAME_CHARS = 48; // 47 characters and the terminator
// The limit is also the length of the two pointer arrays in CountChannels, so a card offering more
// channels than this is reported as having 256 of that kind.
constexpr u32 DS_PROBE_MAX = 256;
// Sixteen bytes hold eight frames of the 16-bit mono format from MonoFormat. Such a buffer is made
// to see whether hardware grants it, or to carry a property set, so its contents never matter.
constexpr u32 DS_PROBE_BYTES = 16;
constexpr u32 DS_INFO_BYTES = 65536;
// World units are inches.
constexpr float DS_DISTANCE_FACTOR = 0.025400052f;
// Reverb is written with the EAX 2 or the EAX 3 structures only. A card detected at level 5 is
// therefore driven at min(5, 3) = 3, while its detected level is still reported as 5.
constexpr u32 DS_EAX_LEVEL_IN_USE_MAX = 3;
constexpr DWORD DS_EAX_LISTENER_FLAGS = 0x20;
constexpr DWORD DS_EAX_BUFFER_FLAGS = 7;
// Supports asks for both bits at once, so a property that can be read but not written does not
// count.
constexpr DWORD DS_SUPPORT_GET_SET = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
constexpr DWORD DS_PROBE_3D_FLAGS = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                                    DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D;
// The same as the 3-D flags but with pan control in place of 3-D control, because DirectSound
// refuses a buffer that asks for both.
constexpr DWORD DS_PROBE_2D_FLAGS = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                                    DSBCAPS_LOCHARDWARE | DSBCAPS_CTRLPAN;

// Indexed by the detected level, so it needs an entry for each value from 0 to 5. DetectEax has no
// test for level 1, so that text is never picked.
const char *const s_eaxLevelTexts[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

// The forms of the library's exports, which are looked up by name at run time; any of them can
// turn out null and has to be tested before the call.
typedef HRESULT (*DsCreateProc)(const GUID *device, IDirectSound8 **out, IUnknown *outer);
typedef HRESULT (*DsEnumerateProc)(LPDSENUMCALLBACKA callback, void *context);
typedef HRESULT (*DsDeviceIdProc)(const GUID *alias, GUID *device);

// A device sound: a buffer, whose references are the sound's.
class CDsSound final : public SndDeviceSound {
public:
    // Takes over the creator's reference without adding one. There is no destructor that releases
    // it, so the object may be deleted only once the buffer's last reference has gone, as
    // ReleaseSound does.
    explicit CDsSound(IDirectSoundBuffer8 *buffer) : m_buffer(buffer) {}
    IDirectSoundBuffer8 *m_buffer;
};

// The one state shared by the helpers and DsDevice. The interface pointers are null before
// Initialize and again after Shutdown, and many methods test them to decide whether they can work.
// The settings (maximum EAX level, scales, rolloff, stereo) outlive Shutdown and apply to the next
// Initialize.
struct DsState {
    HMODULE library = nullptr;
    IDirectSound8 *dsound = nullptr;
    IDirectSoundBuffer *primary = nullptr;
    IDirectSound3DListener *listener = nullptr;
    IDirectSoundBuffer8 *eaxBuffer = nullptr;
    IKsPropertySet *eaxProps = nullptr;
    // The size later buffer descriptions announce. CreatePrimary lowers it when only the older,
    // shorter description is accepted, and Initialize puts it back before trying again.
    DWORD descSize = DSBUFFERDESC_SIZE;
    // Set when the driver is gone or listener commits keep failing, and cleared only by
    // ClearFailure. A later call that succeeds does not reset it.
    std::atomic<i32> failed{0};
    // Changed by the decode thread (copies into hardware) and the client
    // thread (releases) alike.
    std::atomic<u32> hardwareSounds{0};
    // DuplicateSound stops copying into hardware once hardwareSounds reaches this number.
    // CreateSound does not look at it for hardware streams.
    u32 maxHardwareSounds = 256;
    i32 eaxDetected = 0;
    i32 maxEax = 5;
    i32 eaxInUse = 0;
    i32 forceStereo = 0;
    i32 speakerMode = SND_SPEAKERS_TWO;
    i32 hw2d = 0;
    i32 hw3d = 0;
    // Multipliers of a sound's range that give its minimum and maximum distance. With the defaults
    // a range of 600 gives 600 * 0.15 = 90 and 600 * 15 = 9000 world units.
    float minScale = 0.15f;
    float maxScale = 15.0f;
    float defaultRange = 600.0f;
    float rolloff = 1.0f;
    char deviceName[DS_NAME_CHARS] = "Unknown Device";
    char vendorName[DS_NAME_CHARS] = "Unknown Vendor";
    i32 deviceCount = 0;
    // Counts over the life of the process: a successful commit does not reset it, so the two
    // failures that mark the device as failed need not follow each other.
    u32 commitFailures = 0;
    bool infoCollected = false;
};

DsState s_ds;

// An entry point of the loaded library by name, or null.
template <class F>
F Export(const char *name) {
    // The library must be loaded before this is called. A missing export comes back as a null
    // pointer of the wanted type, which the callers test.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(s_ds.library, name)));
}

// The cast is unchecked, so the sound must be one that this device created; a sound of another
// ISndDevice would be read as the wrong class.
IDirectSoundBuffer8 *Buffer(SndDeviceSound *dsb) {
    ASSERT(dsb);
    return static_cast<CDsSound *>(dsb)->m_buffer;
}

DWORD Caps(IDirectSoundBuffer8 *dsb) {
    DSBCAPS caps = {};
    // DirectSound tells the version of the structure by its size and refuses the call if it is not
    // set. On failure the flags read as 0, which callers take as neither 3-D nor hardware.
    caps.dwSize = sizeof caps;
    return SUCCEEDED(dsb->GetCaps(&caps)) ? caps.dwFlags : 0;
}

// The first interface of a new buffer exchanged for its version-8 one.
HRESULT AsBuffer8(IDirectSoundBuffer *first, IDirectSoundBuffer8 **out) {
    *out = nullptr;
    // The query adds a reference of its own, so the first interface is released whether or not it
    // succeeds. On success the caller holds the only reference; on failure the buffer is gone and
    // the caller has nothing to clean up.
    const HRESULT hr = first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void **>(out));
    first->Release();
    return hr;
}

// Makes a buffer in two steps, since CreateSoundBuffer hands out only the older interface. A
// failure of either step leaves *out null and no reference behind.
HRESULT CreateBuffer8(DSBUFFERDESC *desc, IDirectSoundBuffer8 **out) {
    *out = nullptr;
    IDirectSoundBuffer *first = nullptr;
    const HRESULT hr = s_ds.dsound->CreateSoundBuffer(desc, &first, nullptr);
    return FAILED(hr) ? hr : AsBuffer8(first, out);
}

WAVEFORMATEX MonoFormat() {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 44100;
    // The derived fields must agree with the others or DirectSound rejects the format: one channel
    // of 16 bits is 2 bytes a frame, and 44100 * 2 = 88200 bytes a second.
    format.nAvgBytesPerSec = 88200;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    return format;
}

// The primary buffer with these flags: the current description first, the
// older one when that is refused (and then for every later buffer).
bool CreatePrimary(DWORD flags) {
    // Size and format stay zero, as DirectSound demands of a primary buffer. The full description
    // is tried on every call, whatever descSize holds, and descSize changes only if the shorter
    // one is accepted.
    DSBUFFERDESC desc = {};
    desc.dwSize = DSBUFFERDESC_SIZE;
    desc.dwFlags = flags;
    if (SUCCEEDED(s_ds.dsound->CreateSoundBuffer(&desc, &s_ds.primary, nullptr)))
        return true;
    desc.dwSize = DSBUFFERDESC1_SIZE;
    if (FAILED(s_ds.dsound->CreateSoundBuffer(&desc, &s_ds.primary, nullptr)))
        return false;
    s_ds.descSize = DSBUFFERDESC1_SIZE;
    return true;
}

// Hardware channels of the kinds asked for: as many small hardware buffers
// as can be made, up to 256 a kind, taking turns between the kinds.
i32 CountChannels(bool check3D, bool check2D) {
    // With neither kind asked for, the loop would not run and 0 would look like a card without
    // channels.
    ASSERT(check3D || check2D);
    WAVEFORMATEX format = MonoFormat();
    DSBUFFERDESC desc = {};
    desc.dwSize = s_ds.descSize;
    desc.dwBufferBytes = DS_PROBE_BYTES;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer8 *made3d[DS_PROBE_MAX];
    IDirectSoundBuffer8 *made2d[DS_PROBE_MAX];
    u32 count3d = 0, count2d = 0;
    bool probe3d = check3D, probe2d = check2D;
    // Each kind drops out at its first refusal or at 256, and the other goes on alone. No buffer
    // is released inside the loop: a channel counts only while it is held, and releasing early
    // would let the same one be counted again and again.
    while (probe3d || probe2d) {
        if (probe3d) {
            desc.dwFlags = DS_PROBE_3D_FLAGS;
            if (count3d < DS_PROBE_MAX && SUCCEEDED(CreateBuffer8(&desc, &made3d[count3d])))
                ++count3d;
            else
                probe3d = false;
        }
        if (probe2d) {
            desc.dwFlags = DS_PROBE_2D_FLAGS;
            if (count2d < DS_PROBE_MAX && SUCCEEDED(CreateBuffer8(&desc, &made2d[count2d])))
                ++count2d;
            else
                probe2d = false;
        }
    }
    // All probes must go before returning, or the channels just counted would be missing for real
    // sounds and for the next count.
    for (u32 i = 0; i < count3d; ++i)
        made3d[i]->Release();
    for (u32 i = 0; i < count2d; ++i)
        made2d[i]->Release();
    return (i32)(count3d + count2d);
}

// The small hardware 3-D buffer whose property set carries the listener's
// reverb; without a property set there is none.
void CreateEaxBuffer() {
    WAVEFORMATEX format = MonoFormat();
    DSBUFFERDESC desc = {};
    desc.dwSize = DSBUFFERDESC_SIZE;
    desc.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE;
    desc.dwBufferBytes = DS_PROBE_BYTES;
    desc.lpwfxFormat = &format;
    if (FAILED(CreateBuffer8(&desc, &s_ds.eaxBuffer)))
        return;
    // The buffer and its property set exist together or not at all. SetEnvironment relies on this
    // when it tests only eaxProps and then releases both.
    if (FAILED(s_ds.eaxBuffer->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&s_ds.eaxProps)))) {
        s_ds.eaxProps = nullptr;
        s_ds.eaxBuffer->Release();
        s_ds.eaxBuffer = nullptr;
    }
}

// One missing property rules out the whole level. It needs eaxProps, which DetectEax has tested
// before calling.
bool Supports(const EaxProperty *properties, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        ULONG support = 0;
        if (FAILED(s_ds.eaxProps->QuerySupport(properties[i].set, properties[i].id, &support)) ||
            (support & DS_SUPPORT_GET_SET) != DS_SUPPORT_GET_SET)
            return false;
    }
    return true;
}

// The highest EAX level, within the maximum, whose properties are all
// supported.
i32 DetectEax() {
    if (!s_ds.eaxProps)
        return 0;
    struct Level {
        i32 level;
        const EaxProperty *properties;
        u32 count;
    };
    // Ordered from high to low, so the first match is the highest. With a maximum of 4, level 5 is
    // skipped without a query and the search starts at 4; if no entry passes, the level is 0.
    const Level levels[] = {
        {5, EAX_LEVEL5_PROPERTIES, sizeof EAX_LEVEL5_PROPERTIES / sizeof EAX_LEVEL5_PROPERTIES[0]},
        {4, EAX_LEVEL4_PROPERTIES, sizeof EAX_LEVEL4_PROPERTIES / sizeof EAX_LEVEL4_PROPERTIES[0]},
        {3, EAX_LEVEL3_PROPERTIES, sizeof EAX_LEVEL3_PROPERTIES / sizeof EAX_LEVEL3_PROPERTIES[0]},
        {2, EAX_LEVEL2_PROPERTIES, sizeof EAX_LEVEL2_PROPERTIES / sizeof EAX_LEVEL2_PROPERTIES[0]},
    };
    for (const Level &level : levels)
        if (level.level <= s_ds.maxEax && Supports(level.properties, level.count))
            return level.level;
    return 0;
}

// The crash report's text of the devices, built during the enumeration.
struct DsInfoText {
    char text[DS_INFO_BYTES];
    u32 used;
    GUID defaultDevice;
    bool haveDefault;
};

void InfoAppend(DsInfoText *info, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // Each text starts on the terminator of the one before, since `used` moves on by the
    // characters reported. An empty or failed print leaves it where it was, and the next text
    // takes that place.
    const int n = StrVPrintf(info->text + info->used, DS_INFO_BYTES - info->used, format, args);
    va_end(args);
    info->used += n > 0 ? (u32)n : 0;
}

// Called by DirectSound for each playback device. The default driver is also listed once with a
// null GUID; that entry raises the count but gives no description, so the text comes from the
// entry whose GUID equals the resolved default. Returning TRUE keeps the enumeration going.
BOOL InfoDevice(GUID *guid, LPCSTR description, LPCSTR module, void *context) {
    DsInfoText *info = static_cast<DsInfoText *>(context);
    ++s_ds.deviceCount;
    // The driver's own file would tell its maker and version; what is read
    // of the device stays with what the enumeration says, and no file is
    // opened on its behalf.
    if (guid && info->haveDefault && memcmp(guid, &info->defaultDevice, sizeof *guid) == 0)
        InfoAppend(info, "Description  = %s\r\nModule       = %s\r\n", description ? description : "",
                   module ? module : "");
    return TRUE;
}

// Once per process: the device texts and the crash report's section.
void CollectDeviceInfo() {
    if (s_ds.infoCollected)
        return;
    // Set before the work, so a later Initialize neither enumerates again nor adds a second
    // section to the crash report.
    s_ds.infoCollected = true;
    StrCopy(s_ds.deviceName, SND_UNKNOWN_DEVICE, DS_NAME_CHARS);
    StrCopy(s_ds.vendorName, SND_UNKNOWN_VENDOR, DS_NAME_CHARS);
    // Static because a 64 KB text is too much to put on the stack.
    static DsInfoText info;
    info.used = 0;
    info.text[0] = 0;
    const DsEnumerateProc enumerate = Export<DsEnumerateProc>("DirectSoundEnumerateA");
    const DsDeviceIdProc deviceId = Export<DsDeviceIdProc>("GetDeviceID");
    // DSDEVID_DefaultPlayback is only an alias, while the enumeration passes real device GUIDs, so
    // it has to be resolved before InfoDevice can compare. Without the export haveDefault stays
    // false and only the summary below is written.
    info.haveDefault = deviceId && SUCCEEDED(deviceId(&DSDEVID_DefaultPlayback, &info.defaultDevice));
    if (enumerate)
        enumerate(InfoDevice, &info);
    InfoAppend(&info, "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
               s_ds.hw3d, s_ds.hw2d, s_eaxLevelTexts[s_ds.eaxDetected], s_ds.deviceCount);
    ErrReportAddSection("DirectSound Device Info", info.text);
}

i32 SpeakerMode(DWORD config) {
    // Only the low byte names the layout; the higher bits can carry the speaker angle. A value of
    // 0x000A0003 is masked to 3, quad, and would match no case unmasked. A layout not listed
    // counts as two speakers.
    switch (config & 0xFF) {
    case DSSPEAKER_QUAD:
        return SND_SPEAKERS_QUAD;
    case DSSPEAKER_SURROUND:
        return SND_SPEAKERS_SURROUND;
    case DSSPEAKER_5POINT1:
        return SND_SPEAKERS_5_1;
    case DSSPEAKER_7POINT1:
        return SND_SPEAKERS_7_1;
    default:
        return SND_SPEAKERS_TWO;
    }
}

LONG PanValue(float pan) {
    // Scales -1..1 to DirectSound's pan range of -10000..10000 hundredths of a decibel: -0.5 gives
    // -0.5 * 20000 * 0.5 = -5000. Nothing is clamped here, so callers must keep to that range.
    return (LONG)(pan * 20000.0 * 0.5);
}

// Only a missing driver marks the device as failed. Other errors concern a single buffer and are
// left to the caller.
void NoteResult(HRESULT hr) {
    if (hr == DSERR_NODRIVER)
        s_ds.failed.store(1);
}

// A copy of the old buffer in a hardware buffer, or null.
IDirectSoundBuffer8 *CopyToHardware(IDirectSoundBuffer8 *old, DWORD oldCaps) {
    WAVEFORMATEX format = {};
    old->GetFormat(&format, sizeof format, nullptr);
    DSBCAPS caps = {};
    caps.dwSize = sizeof caps;
    old->GetCaps(&caps);
    DSBUFFERDESC desc = {};
    desc.dwSize = s_ds.descSize;
    // The copy keeps the old buffer's controls, so pan, pitch and 3-D calls work on it as before.
    // The software bit has to go, since a buffer cannot ask for both locations.
    desc.dwFlags = (oldCaps & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
    desc.dwBufferBytes = caps.dwBufferBytes;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer8 *made = nullptr;
    if (FAILED(CreateBuffer8(&desc, &made)))
        return nullptr;
    void *to = nullptr, *from = nullptr;
    DWORD toBytes = 0, fromBytes = 0;
    // A lock from offset 0 over the whole length cannot wrap, so one region is enough and the
    // second is passed as null.
    HRESULT hr = made->Lock(0, caps.dwBufferBytes, &to, &toBytes, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) {
        hr = old->Lock(0, caps.dwBufferBytes, &from, &fromBytes, nullptr, nullptr, 0);
        // The new buffer is already locked here and has to be unlocked before it is released
        // below.
        if (FAILED(hr))
            made->Unlock(to, toBytes, nullptr, 0);
    }
    if (FAILED(hr)) {
        LogMsg(0, "DsDev::DsLock() failed %#x", (u32)hr);
        made->Release();
        return nullptr;
    }
    memcpy(to, from, toBytes);
    hr = old->Unlock(from, fromBytes, nullptr, 0);
    // The data has been copied by now, so a failed unlock is only logged and the copy is still
    // returned.
    if (FAILED(hr))
        LogMsg(0, "DsUnlock failed %#x", (u32)hr);
    hr = made->Unlock(to, toBytes, nullptr, 0);
    if (FAILED(hr))
        LogMsg(0, "DsUnlock failed %#x", (u32)hr);
    return made;
}

// Keeps no data of its own; everything lives in s_ds. Initialize has to succeed before sounds can
// be made: without a DirectSound object CreateSound returns null, and without a listener the 3-D
// methods return at once.
class DsDevice final : public ISndDevice {
public:
    void AddRefSound(SndDeviceSound *sound) override { Buffer(sound)->AddRef(); }

    // Chooses the buffer's controls and place from the flags and the 3-D mode, then creates and
    // fills it. Only streams can start out in hardware, in mode SND_3D_HARDWARE; other sounds are
    // made in software, and DuplicateSound may later copy them into hardware. Returns null on
    // failure; otherwise the caller holds one reference.
    SndDeviceSound *CreateSound(u32 flags, const WAVEFORMATEX &format, u32 bytes, const void *data) override {
        if (!s_ds.dsound)
            return nullptr;
        const u32 mode = SoundGet3dMode();
        DWORD dsFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE;
        GUID algorithm = GUID_NULL;
        bool hardware = false;
        if (flags & SND_FLAG_STREAMING) {
            dsFlags |= DSBCAPS_GETCURRENTPOSITION2;
            if (mode == SND_3D_HARDWARE) {
                dsFlags = (dsFlags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
                algorithm = DS3DALG_NO_VIRTUALIZATION;
                hardware = true;
            }
        }
        if (flags & SND_FLAG_HAS_PITCH)
            dsFlags |= DSBCAPS_CTRLFREQUENCY;
        // Without a listener a 3-D sound is made as a plain one, and can then still have pan
        // control. The two are exclusive because DirectSound refuses them together.
        if ((flags & SND_FLAG_3D) && s_ds.listener) {
            dsFlags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
            // Plain panning at every quality: the better qualities once asked
            // for an algorithm by an identifier that names none.
            if (!hardware)
                algorithm = DS3DALG_NO_VIRTUALIZATION;
        } else if (flags & SND_FLAG_HAS_PAN) {
            dsFlags |= DSBCAPS_CTRLPAN;
        }
        // The description takes a pointer to a format it may change, so it gets a local copy of
        // the caller's constant one.
        WAVEFORMATEX wave = format;
        DSBUFFERDESC desc = {};
        desc.dwSize = s_ds.descSize;
        desc.dwFlags = dsFlags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &wave;
        desc.guid3DAlgorithm = algorithm;
        IDirectSoundBuffer8 *dsb = nullptr;
        HRESULT hr = CreateBuffer8(&desc, &dsb);
        if (FAILED(hr)) {
            NoteResult(hr);
            LogMsg(2, "DsDevice::CreateSound() failed %#x", (u32)hr);
            return nullptr;
        }
        // With null data the buffer is left unfilled, for the caller to write through Lock and
        // Unlock.
        if (data) {
            void *region = nullptr;
            DWORD regionBytes = 0;
            hr = dsb->Lock(0, bytes, &region, &regionBytes, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                LogMsg(2, "DsDev::CreateSound() lock failed %#x", (u32)hr);
                dsb->Release();
                return nullptr;
            }
            memcpy(region, data, regionBytes);
            hr = dsb->Unlock(region, regionBytes, nullptr, 0);
            if (FAILED(hr))
                LogMsg(0, "DsDev::CreateSound() unlock failed %#x", (u32)hr);
        }
        // Counted only after every step that can fail, so the early returns above have nothing to
        // take back.
        if (hardware)
            s_ds.hardwareSounds.fetch_add(1);
        return new CDsSound(dsb);
    }

    void Shutdown() override {
        // The buffers and the listener go before the DirectSound object, and the library goes last
        // because the code of every Release is inside it. For the same reason sounds must be
        // released before Shutdown. The pointers are nulled afterwards, so a second call does
        // nothing and CreateSound returns null.
        if (s_ds.eaxBuffer)
            s_ds.eaxBuffer->Release();
        if (s_ds.eaxProps)
            s_ds.eaxProps->Release();
        if (s_ds.listener)
            s_ds.listener->Release();
        if (s_ds.primary)
            s_ds.primary->Release();
        if (s_ds.dsound)
            s_ds.dsound->Release();
        if (s_ds.library)
            FreeLibrary(s_ds.library);
        s_ds.eaxBuffer = nullptr;
        s_ds.eaxProps = nullptr;
        s_ds.listener = nullptr;
        s_ds.primary = nullptr;
        s_ds.dsound = nullptr;
        s_ds.library = nullptr;
        s_ds.eaxInUse = 0;
    }

    // A copy in hardware while the 3-D mode and the hardware channels allow,
    // else a duplicate sharing the data; the old sound stays the caller's.
    SndDeviceSound *DuplicateSound(SndDeviceSound *sound) override {
        if (!sound)
            AssertFail("old_dsb", __FILE__, __LINE__);
        IDirectSoundBuffer8 *old = Buffer(sound);
        const DWORD caps = Caps(old);
        const u32 mode = SoundGet3dMode();
        // Three cases rule hardware out: software mode, the "few" mode for a buffer without 3-D
        // control, and a full quota. With 256 allowed and 256 counted, the next sound is not
        // copied.
        const bool software = mode == SND_3D_SOFTWARE || (mode == SND_3D_HARDWARE_FEW && !(caps & DSBCAPS_CTRL3D)) ||
                              s_ds.hardwareSounds.load() >= s_ds.maxHardwareSounds;
        if (!software) {
            if (IDirectSoundBuffer8 *made = CopyToHardware(old, caps)) {
                s_ds.hardwareSounds.fetch_add(1);
                return new CDsSound(made);
            }
        }
        // In full hardware mode there is no fallback: if the copy failed or the quota is full, the
        // caller gets null. The other modes go on to a duplicate.
        if (mode == SND_3D_HARDWARE || !s_ds.dsound)
            return nullptr;
        IDirectSoundBuffer *first = nullptr;
        HRESULT hr = s_ds.dsound->DuplicateSoundBuffer(old, &first);
        IDirectSoundBuffer8 *dsb = nullptr;
        // AsBuffer8 releases `first` on both outcomes, so the failure path below has nothing left
        // to release.
        if (SUCCEEDED(hr))
            hr = AsBuffer8(first, &dsb);
        if (FAILED(hr)) {
            NoteResult(hr);
            return nullptr;
        }
        return new CDsSound(dsb);
    }

    i32 HasFailed() override { return s_ds.failed.load(); }
    i32 GetHardwareSoundCount() override { return (i32)s_ds.hardwareSounds.load(); }
    const char *GetDeviceName() override { return s_ds.deviceName; }
    i32 GetEaxLevel() override { return s_ds.eaxDetected; }
    i32 GetHw2dChannels() override { return s_ds.hw2d; }
    i32 GetHw3dChannels() override { return s_ds.hw3d; }

    i32 GetPlayPosition(SndDeviceSound *sound, u32 *position) override {
        IDirectSoundBuffer8 *dsb = Buffer(sound);
        return SUCCEEDED(dsb->GetCurrentPosition(position, nullptr)) ? 1 : 0;
    }

    i32 GetSpeakerMode() override { return s_ds.speakerMode; }
    const char *GetVendorName() override { return s_ds.vendorName; }

    // Builds the device step by step; each step needs the ones before it. Returns 0 when the
    // window, the library, the DirectSound object or a primary buffer is missing. A missing
    // listener, hardware channels or EAX only narrows what the sounds can do.
    i32 Initialize() override {
        s_ds.deviceCount = 0;
        s_ds.hardwareSounds.store(0);
        const HWND window = SoundGetWindow();
        if (!window)
            return 0;
        s_ds.library = LoadLibraryA("dsound.dll");
        if (!s_ds.library)
            return 0;
        const DsCreateProc create = Export<DsCreateProc>("DirectSoundCreate8");
        if (!create || FAILED(create(nullptr, &s_ds.dsound, nullptr))) {
            s_ds.dsound = nullptr;
            return 0;
        }
        // An earlier Initialize may have fallen back to the shorter description, so this one
        // starts again with the full size.
        s_ds.descSize = DSBUFFERDESC_SIZE;
        DSCAPS caps = {};
        caps.dwSize = sizeof caps;
        s_ds.dsound->GetCaps(&caps);

        DWORD config = 0;
        // Read before stereo is forced, so the mode reported is the one configured in the system
        // and not the override below.
        s_ds.speakerMode = SUCCEEDED(s_ds.dsound->GetSpeakerConfig(&config)) ? SpeakerMode(config) : SND_SPEAKERS_TWO;
        if (s_ds.forceStereo)
            s_ds.dsound->SetSpeakerConfig(DSSPEAKER_STEREO);

        // Priority level is what allows the primary buffer's format to be set further down. If it
        // is refused the device still works at normal level, with the format left alone.
        const bool priority = SUCCEEDED(s_ds.dsound->SetCooperativeLevel(window, DSSCL_PRIORITY));
        if (!priority)
            s_ds.dsound->SetCooperativeLevel(window, DSSCL_NORMAL);

        // The listener can only be had from a primary buffer with 3-D control. If that is refused,
        // a plain primary buffer still serves for 2-D sound, and the listener stays null.
        if (CreatePrimary(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D)) {
            if (FAILED(s_ds.primary->QueryInterface(IID_IDirectSound3DListener,
                                                    reinterpret_cast<void **>(&s_ds.listener))))
                s_ds.listener = nullptr;
            if (s_ds.listener) {
                // Both values are deferred and take effect with the first commit in
                // UpdateListener.
                s_ds.listener->SetDistanceFactor(DS_DISTANCE_FACTOR, DS3D_DEFERRED);
                s_ds.listener->SetRolloffFactor(s_ds.rolloff, DS3D_DEFERRED);
            }
        } else if (!CreatePrimary(DSBCAPS_PRIMARYBUFFER)) {
            return 0;
        }
        if (priority) {
            WAVEFORMATEX format = {};
            format.wFormatTag = WAVE_FORMAT_PCM;
            format.nChannels = 2;
            format.nSamplesPerSec = 44100;
            // Two channels of 16 bits are 4 bytes a frame, and 44100 * 4 = 176400 bytes a second.
            format.nAvgBytesPerSec = 176400;
            format.nBlockAlign = 4;
            format.wBitsPerSample = 16;
            s_ds.primary->SetFormat(&format);
        }
        // Keeps the mixer running even when no sound plays, so it is not stopped and started again
        // between short sounds.
        s_ds.primary->Play(0, 0, DSBPLAY_LOOPING);

        // The kinds are counted in separate calls, and the first releases its probes before the
        // second starts. A channel that can serve both kinds is therefore counted in both numbers.
        s_ds.hw3d = CountChannels(true, false);
        s_ds.hw2d = CountChannels(false, true);
        // The order matters: detection asks the property set made here, and the report prints the
        // channel counts and the detected level.
        CreateEaxBuffer();
        s_ds.eaxDetected = DetectEax();
        CollectDeviceInfo();
        // A card detected at 5 with a maximum of 5 is used at 3, one detected at 2 is used at 2,
        // and at 0 the reverb methods return at once. SetMaxEaxLevel changes nothing here until
        // the next Initialize.
        i32 inUse = s_ds.eaxDetected < s_ds.maxEax ? s_ds.eaxDetected : s_ds.maxEax;
        s_ds.eaxInUse = inUse < (i32)DS_EAX_LEVEL_IN_USE_MAX ? inUse : (i32)DS_EAX_LEVEL_IN_USE_MAX;
        return 1;
    }

    i32 Lock(SndDeviceSound *sound, u32 offset, u32 bytes, void **first, u32 *firstBytes, void **second,
             u32 *secondBytes) override {
        // A range that runs past the end of the buffer comes back in two parts: in a buffer of
        // 16000 bytes, 8000 bytes from offset 12000 give 4000 at the end and 4000 at the start.
        // Both parts must be handed back to Unlock.
        IDirectSoundBuffer8 *dsb = Buffer(sound);
        HRESULT hr = dsb->Lock(offset, bytes, first, firstBytes, second, secondBytes, 0);
        // A lost buffer has to be restored before it can be locked. This is tried once; a second
        // failure is returned as 0. Restoring brings back the memory but not the old samples.
        if (hr == DSERR_BUFFERLOST) {
            dsb->Restore();
            hr = dsb->Lock(offset, bytes, first, firstBytes, second, secondBytes, 0);
        }
        return SUCCEEDED(hr) ? 1 : 0;
    }

    void StartSound(const SoundInfo &info, const WAVEFORMATEX &format, SndDeviceSound *sound) override {
        IDirectSoundBuffer8 *dsb = Buffer(sound);
        // Volume, pan, pitch and distances are set before Play, so the sound does not begin with
        // the values of an earlier use. Pan and frequency are touched only under the flags for
        // which CreateSound grants those controls.
        SetVolume(sound, info.m_attenuation);
        if (info.m_flags & SND_FLAG_HAS_PAN)
            dsb->SetPan(PanValue(info.m_pan));
        // Pitch is a factor on the recorded rate: 22050 Hz at 1.5 plays at 33075 Hz.
        if (info.m_flags & SND_FLAG_HAS_PITCH)
            dsb->SetFrequency((DWORD)(format.nSamplesPerSec * info.m_pitch));
        IDirectSound3DBuffer *in3d = nullptr;
        if (!s_ds.failed.load() && (info.m_flags & SND_FLAG_3D) && s_ds.listener &&
            SUCCEEDED(dsb->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void **>(&in3d)))) {
            // The range is scaled to the two distances. They and the position are deferred and
            // wait for the next commit in UpdateListener.
            const float range = (info.m_flags & SND_FLAG_HAS_RANGE) ? info.m_range : s_ds.defaultRange;
            in3d->SetMinDistance(range * s_ds.minScale, DS3D_DEFERRED);
            in3d->SetMaxDistance(range * s_ds.maxScale, DS3D_DEFERRED);
            in3d->SetPosition(info.m_position.x, info.m_position.y, info.m_position.z, DS3D_DEFERRED);
        } else {
            in3d = nullptr;
        }
        NoteResult(dsb->Play(0, 0, (info.m_flags & SND_FLAGS_LOOPING) ? DSBPLAY_LOOPING : 0));
        if (in3d)
            in3d->Release();
    }

    i32 IsPlaying(SndDeviceSound *sound) override {
        DWORD status = 0;
        // If the call fails for another reason the status stays 0, and the sound counts as not
        // playing.
        const HRESULT hr = Buffer(sound)->GetStatus(&status);
        if (hr == DSERR_NODRIVER) {
            s_ds.failed.store(1);
            return 0;
        }
        return (status & DSBSTATUS_PLAYING) ? 1 : 0;
    }

    void ReleaseSound(SndDeviceSound *sound) override {
        IDirectSoundBuffer8 *dsb = Buffer(sound);
        // The flags are read while the buffer surely exists, because after the last Release it can
        // no longer be asked. As long as other references remain, the wrapper and the hardware
        // count are left alone.
        const DWORD caps = Caps(dsb);
        if (dsb->Release() != 0)
            return;
        delete static_cast<CDsSound *>(sound);
        if (caps & DSBCAPS_LOCHARDWARE)
            s_ds.hardwareSounds.fetch_sub(1);
    }

    void SetMaxEaxLevel(i32 level) override { s_ds.maxEax = level; }
    // A negative count becomes 0, which keeps DuplicateSound from ever copying into hardware; in
    // mode SND_3D_HARDWARE it then returns null every time.
    void SetMaxHardwareSounds(i32 count) override { s_ds.maxHardwareSounds = count < 0 ? 0 : (u32)count; }
    void SetForceStereo(i32 flag) override { s_ds.forceStereo = flag; }

    // The scales and the default range are read when a sound starts, so sounds already playing
    // keep their distances. The rolloff belongs to the listener and changes at once for all;
    // without a listener it is kept for the next Initialize.
    void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultRange) override {
        s_ds.rolloff = rolloff;
        s_ds.minScale = minScale;
        s_ds.maxScale = maxScale;
        s_ds.defaultRange = defaultRange;
        if (s_ds.listener)
            s_ds.listener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
    }

    void ClearFailure() override { s_ds.failed.store(0); }
    // Playing again without the loop flag lets the current pass run to its end and then stop. The
    // sound must still be playing, since Play would start a stopped one.
    void StopLooping(SndDeviceSound *sound) override { Buffer(sound)->Play(0, 0, 0); }
    void Update() override {}
    void SetFrequency(SndDeviceSound *sound, u32 hz) override { Buffer(sound)->SetFrequency(hz); }

    // A commit that fails once is forgiven; from the second failure on the
    // device counts as failed.
    void UpdateListener(const MathVec3 &position, const MathVec3 &forward) override {
        if (!s_ds.listener)
            return;
        // Position and orientation are deferred so that they change together. The commit also
        // applies the deferred values left by StartSound and SetSoundPosition, so sounds and
        // listener move in the same step.
        s_ds.listener->SetPosition(position.x, position.y, position.z, DS3D_DEFERRED);
        s_ds.listener->SetOrientation(forward.x, forward.y, forward.z, 0.0f, 0.0f, -1.0f, DS3D_DEFERRED);
        if (SUCCEEDED(s_ds.listener->CommitDeferredSettings()))
            return;
        LogMsg(2, "DirectSound initialization exception caught");
        if (++s_ds.commitFailures >= 2) {
            s_ds.failed.store(1);
            LogMsg(2, "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
        }
    }

    void SetEnvironment(const SndEnvironment &e) override {
        if (!s_ds.listener || !s_ds.eaxProps || !s_ds.eaxInUse)
            return;
        HRESULT hr;
        // The structures are filled by position, so the order of the values must follow their
        // fields. The EAX 2 form has no place for the low-frequency, pan, echo and modulation
        // values; those are sent only at level 3.
        if (s_ds.eaxInUse == 2) {
            EAX20LISTENERPROPERTIES p = {e.m_room,
                                         e.m_roomHf,
                                         e.m_roomRolloffFactor,
                                         e.m_decayTime,
                                         e.m_decayHfRatio,
                                         e.m_reflections,
                                         e.m_reflectionsDelay,
                                         e.m_reverb,
                                         e.m_reverbDelay,
                                         0,
                                         7.5f,
                                         e.m_environmentDiffusion,
                                         e.m_airAbsorptionHf,
                                         DS_EAX_LISTENER_FLAGS};
            hr = s_ds.eaxProps->Set(DSPROPSETID_EAX20_ListenerProperties, EAX_PROPERTY_ALL, nullptr, 0, &p, sizeof p);
        } else {
            EAX30LISTENERPROPERTIES p = {0,
                                         7.5f,
                                         e.m_environmentDiffusion,
                                         e.m_room,
                                         e.m_roomHf,
                                         e.m_roomLf,
                                         e.m_decayTime,
                                         e.m_decayHfRatio,
                                         e.m_decayLfRatio,
                                         e.m_reflections,
                                         e.m_reflectionsDelay,
                                         {e.m_reflectionsPan[0], e.m_reflectionsPan[1], e.m_reflectionsPan[2]},
                                         e.m_reverb,
                                         e.m_reverbDelay,
                                         {e.m_reverbPan[0], e.m_reverbPan[1], e.m_reverbPan[2]},
                                         e.m_echoTime,
                                         e.m_echoDepth,
                                         e.m_modulationTime,
                                         e.m_modulationDepth,
                                         e.m_airAbsorptionHf,
                                         5000.0f,
                                         250.0f,
                                         e.m_roomRolloffFactor,
                                         DS_EAX_LISTENER_FLAGS};
            hr = s_ds.eaxProps->Set(DSPROPSETID_EAX30_ListenerProperties, EAX_PROPERTY_ALL, nullptr, 0, &p, sizeof p);
        }
        if (SUCCEEDED(hr))
            return;
        // EAX stays off until the next Initialize.
        s_ds.eaxProps->Release();
        s_ds.eaxProps = nullptr;
        s_ds.eaxBuffer->Release();
        s_ds.eaxBuffer = nullptr;
        s_ds.eaxInUse = 0;
    }

    void SetPan(SndDeviceSound *sound, float pan) override { Buffer(sound)->SetPan(PanValue(pan)); }

    void SetSoundPosition(SndDeviceSound *sound, const MathVec3 &position) override {
        IDirectSoundBuffer8 *dsb = Buffer(sound);
        IDirectSound3DBuffer *in3d = nullptr;
        // The query also fails for a buffer made without 3-D control, so calling this for a 2-D
        // sound does nothing.
        if (!s_ds.listener || FAILED(dsb->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void **>(&in3d))))
            return;
        in3d->SetPosition(position.x, position.y, position.z, DS3D_DEFERRED);
        in3d->Release();
    }

    void SetSoundEnvironment(SndDeviceSound *sound, const SndSoundEnvironment &s) override {
        if (!sound || !s_ds.eaxInUse)
            return;
        IDirectSoundBuffer8 *dsb = Buffer(sound);
        const DWORD caps = Caps(dsb);
        // Only a hardware 3-D buffer carries the EAX buffer properties; software sounds and 2-D
        // sounds are passed over.
        if (!(caps & DSBCAPS_CTRL3D) || !(caps & DSBCAPS_LOCHARDWARE))
            return;
        IKsPropertySet *props = nullptr;
        if (FAILED(dsb->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void **>(&props))))
            return;
        // The level chosen at Initialize picks the form here as it does in SetEnvironment, so the
        // sound's share matches the room. The exclusion values exist only in the EAX 3 form. The
        // result is not looked at: a refusal leaves EAX on for the other sounds.
        if (s_ds.eaxInUse == 2) {
            EAX20BUFFERPROPERTIES p = {s.m_direct,
                                       s.m_directHf,
                                       s.m_room,
                                       s.m_roomHf,
                                       s.m_roomRolloffFactor,
                                       s.m_obstruction,
                                       s.m_obstructionLfRatio,
                                       s.m_occlusion,
                                       s.m_occlusionLfRatio,
                                       0.5f,
                                       0,
                                       0.0f,
                                       DS_EAX_BUFFER_FLAGS};
            props->Set(DSPROPSETID_EAX20_BufferProperties, EAX_PROPERTY_ALL, nullptr, 0, &p, sizeof p);
        } else {
            EAX30BUFFERPROPERTIES p = {s.m_direct,
                                       s.m_directHf,
                                       s.m_room,
                                       s.m_roomHf,
                                       s.m_obstruction,
                                       s.m_obstructionLfRatio,
                                       s.m_occlusion,
                                       s.m_occlusionLfRatio,
                                       1.5f,
                                       1.0f,
                                       s.m_exclusion,
                                       s.m_exclusionLfRatio,
                                       0,
                                       0.0f,
                                       0.0f,
                                       0.0f,
                                       1.0f,
                                       DS_EAX_BUFFER_FLAGS};
            props->Set(DSPROPSETID_EAX30_BufferProperties, EAX_PROPERTY_ALL, nullptr, 0, &p, sizeof p);
        }
        props->Release();
    }

    void SetVolume(SndDeviceSound *sound, i32 volume) override {
        // The volume is an attenuation in hundredths of a decibel, so 0 is the loudest and
        // anything above it is a caller's mistake. Values below the minimum are raised to it:
        // -12000 becomes -10000, which is silence.
        ASSERT(volume <= DSBVOLUME_MAX);
        Buffer(sound)->SetVolume(volume < DSBVOLUME_MIN ? DSBVOLUME_MIN : volume);
    }

    void Unlock(SndDeviceSound *sound, void *first, u32 firstBytes, void *second, u32 secondBytes) override {
        Buffer(sound)->Unlock(first, firstBytes, second, secondBytes);
    }
};

DsDevice s_dsDevice;

} // namespace

// The device is a static object that lives as long as the program, so callers must not delete it.
// Getting it starts nothing; that is left to Initialize.
ISndDevice *DsDeviceGet() {
    return &s_dsDevice;
}
