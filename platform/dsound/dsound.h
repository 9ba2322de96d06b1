// DirectSound 8 of the stand-in platform layer: the interfaces, records and
// values a program uses to play sound, served by the platform's software
// mixer (platform/audio/audio.h).
//
// The program reaches it the way it would on Windows: it loads "dsound.dll"
// through the module stand-in (platform/win32/module.h) and resolves
// DirectSoundCreate8, DirectSoundEnumerateA and GetDeviceID from it. The
// device offers a primary buffer whose 3-D listener moves every 3-D buffer's
// picture, secondary buffers (software, or hardware within the channels the
// test controls grant, platform/control/audio_control.h), their 3-D
// interfaces, and property sets that answer as the claimed EAX level says.
// Every object may be called from any thread. A device whose sink was lost
// answers DSERR_NODRIVER.
#pragma once

#include "platform/win32/msctf.h"
#include "platform/win32/mmreg.h"

// --- Results -----------------------------------------------------------------

constexpr HRESULT DS_OK = S_OK;
constexpr HRESULT DSERR_GENERIC = E_FAIL;
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000A);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001E);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096);

// --- Values ------------------------------------------------------------------

// Buffer capabilities.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_LOCHARDWARE = 0x4;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
constexpr DWORD DSBCAPS_CTRL3D = 0x10;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;

constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;
constexpr DWORD DSBSTATUS_LOCHARDWARE = 0x8;
constexpr DWORD DSBSTATUS_LOCSOFTWARE = 0x10;

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;

constexpr DWORD DSSPEAKER_HEADPHONE = 1;
constexpr DWORD DSSPEAKER_MONO = 2;
constexpr DWORD DSSPEAKER_QUAD = 3;
constexpr DWORD DSSPEAKER_STEREO = 4;
constexpr DWORD DSSPEAKER_SURROUND = 5;
constexpr DWORD DSSPEAKER_5POINT1 = 6;
constexpr DWORD DSSPEAKER_7POINT1 = 7;

// When a 3-D setting takes effect: at once, or at the listener's next
// CommitDeferredSettings.
constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

// Support bits of IKsPropertySet::QuerySupport.
constexpr ULONG KSPROPERTY_SUPPORT_GET = 1;
constexpr ULONG KSPROPERTY_SUPPORT_SET = 2;

// --- Identifiers ---------------------------------------------------------------

// Interface, device and algorithm ids of the stand-in.
#define VX_DS_GUID(name, n)                                                                        \
    constexpr GUID name = {0x51D7A100u + (n), 0x6C02, 0x4E8B, {0xA4, 0x1F, 0x3B, 0x90, 0x2D, 0x7E, 0x55, 0xC8}}
VX_DS_GUID(IID_IDirectSound, 0);
VX_DS_GUID(IID_IDirectSound8, 1);
VX_DS_GUID(IID_IDirectSoundBuffer, 2);
VX_DS_GUID(IID_IDirectSoundBuffer8, 3);
VX_DS_GUID(IID_IDirectSound3DListener, 4);
VX_DS_GUID(IID_IDirectSound3DBuffer, 5);
VX_DS_GUID(IID_IKsPropertySet, 6);
// The default playback device, as GetDeviceID resolves it, and the one device.
VX_DS_GUID(DSDEVID_DefaultPlayback, 0x10);
VX_DS_GUID(DSDEVID_DefaultVoicePlayback, 0x11);
VX_DS_GUID(DSDEVID_Output, 0x12);
// 3-D algorithms: plain panning (the mixer's only one) and the head-related
// ones, which the mixer plays as plain panning; GUID_NULL is the default.
VX_DS_GUID(DS3DALG_NO_VIRTUALIZATION, 0x20);
VX_DS_GUID(DS3DALG_HRTF_FULL, 0x21);
VX_DS_GUID(DS3DALG_HRTF_LIGHT, 0x22);
#undef VX_DS_GUID

// --- Records -----------------------------------------------------------------

// A buffer's description. dwSize tells the record's version by its size on
// the interface's own platform: 36 with the 3-D algorithm, 20 without (the
// older record, whose buffers get the default algorithm).
constexpr DWORD DSBUFFERDESC_SIZE = 36;
constexpr DWORD DSBUFFERDESC1_SIZE = 20;
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX *lpwfxFormat; // null for the primary buffer
    GUID guid3DAlgorithm;
};

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};

// The device's capabilities: 96 bytes.
struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96, "the device caps are a 96-byte record");

// --- Interfaces ------------------------------------------------------------------

class IDirectSoundBuffer : public IUnknown {
public:
    virtual HRESULT GetCaps(DSBCAPS *caps) = 0;
    // The play cursor (the mixer's read position) and the write cursor,
    // either may be null.
    virtual HRESULT GetCurrentPosition(DWORD *play, DWORD *write) = 0;
    // Copies up to `size` bytes of the format; `written` (may be null) gets
    // what was copied.
    virtual HRESULT GetFormat(WAVEFORMATEX *format, DWORD size, DWORD *written) = 0;
    virtual HRESULT GetVolume(LONG *volume) = 0;
    virtual HRESULT GetPan(LONG *pan) = 0;
    virtual HRESULT GetFrequency(DWORD *frequency) = 0;
    virtual HRESULT GetStatus(DWORD *status) = 0;
    // Maps `bytes` from `offset`; a region that runs past the end wraps into
    // the second part, which must then be asked for.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void **first, DWORD *firstBytes, void **second,
                         DWORD *secondBytes, DWORD flags) = 0;
    // Plays from the current position; reserved and priority must be 0.
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    // The primary buffer's output format (needs the priority level).
    virtual HRESULT SetFormat(const WAVEFORMATEX *format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void *first, DWORD firstBytes, void *second, DWORD secondBytes) = 0;
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

// The version-8 interface of a secondary buffer; effects are not offered.
class IDirectSoundBuffer8 : public IDirectSoundBuffer {
protected:
    ~IDirectSoundBuffer8() = default;
};

class IDirectSound3DListener : public IUnknown {
public:
    virtual HRESULT GetPosition(float *x, float *y, float *z) = 0;
    virtual HRESULT GetRolloffFactor(float *rolloff) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                                   DWORD apply) = 0;
    // Metres per world unit; the distance gain is a ratio and does not read it.
    virtual HRESULT SetDistanceFactor(float factor, DWORD apply) = 0;
    virtual HRESULT SetRolloffFactor(float rolloff, DWORD apply) = 0;
    // Applies every deferred setting of the listener and the 3-D buffers.
    virtual HRESULT CommitDeferredSettings() = 0;

protected:
    ~IDirectSound3DListener() = default;
};

class IDirectSound3DBuffer : public IUnknown {
public:
    virtual HRESULT GetPosition(float *x, float *y, float *z) = 0;
    virtual HRESULT GetMinDistance(float *distance) = 0;
    virtual HRESULT GetMaxDistance(float *distance) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetMinDistance(float distance, DWORD apply) = 0;
    virtual HRESULT SetMaxDistance(float distance, DWORD apply) = 0;

protected:
    ~IDirectSound3DBuffer() = default;
};

class IKsPropertySet : public IUnknown {
public:
    virtual HRESULT Get(REFGUID set, ULONG id, void *instance, ULONG instanceBytes, void *data, ULONG dataBytes,
                        ULONG *returned) = 0;
    virtual HRESULT Set(REFGUID set, ULONG id, void *instance, ULONG instanceBytes, void *data, ULONG dataBytes) = 0;
    // KSPROPERTY_SUPPORT_ bits of the property.
    virtual HRESULT QuerySupport(REFGUID set, ULONG id, ULONG *support) = 0;

protected:
    ~IKsPropertySet() = default;
};

class IDirectSound : public IUnknown {
public:
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC *desc, IDirectSoundBuffer **buffer, IUnknown *outer) = 0;
    virtual HRESULT GetCaps(DSCAPS *caps) = 0;
    // A buffer that shares the original's data and plays on its own.
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer *original, IDirectSoundBuffer **duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT GetSpeakerConfig(DWORD *config) = 0;
    virtual HRESULT SetSpeakerConfig(DWORD config) = 0;

protected:
    ~IDirectSound() = default;
};

class IDirectSound8 : public IDirectSound {
protected:
    ~IDirectSound8() = default;
};

// --- Entry points of "dsound.dll" ------------------------------------------------

// A device object for `device` (null or DSDEVID_DefaultPlayback: the one
// device); DSERR_NODRIVER when no sink opens.
HRESULT DirectSoundCreate8(const GUID *device, IDirectSound8 **out, IUnknown *outer);
// Calls back once per device, the "Primary Sound Driver" (null GUID) first,
// until the callback returns FALSE.
typedef BOOL (*LPDSENUMCALLBACKA)(GUID *guid, LPCSTR description, LPCSTR module, void *context);
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void *context);
// Resolves a default-device alias to the device's own GUID; other GUIDs
// pass unchanged.
HRESULT GetDeviceID(const GUID *alias, GUID *device);
