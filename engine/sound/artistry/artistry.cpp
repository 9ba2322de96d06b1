// The music plug-in bridge: the library's entry points and its one stream.
#include "engine/sound/artistry/artistry.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/osreg.h"
#include "base/rtl/initorder.h"
#include "platform/win32/module.h"

namespace {

constexpr u32 ARTISTRY_PATH_CHARS = 512;
constexpr char16_t ARTISTRY_PROGRAM[] = u"RereviRazo";
constexpr char16_t ARTISTRY_PATH_VALUE[] = u"MusicPath";

struct ArtistryInstance {
    ArtistryInitializeProc initialize;
    ArtistryDestroyProc destroy;
    ArtistrySetLoggingProc setLogging;
    ArtistryStartProc start;
    ArtistryStopProc stop;
    ArtistryGetFormatProc getFormat;
    ArtistryGetDataProc getData;
    ArtistryGetVolumeProc getVolume;
};

// Guards everything below: the client thread opens streams while the decode
// thread reads and closes them.
CCritSect s_lock VX_INIT_PRIORITY(VX_INIT_ENGINE);
ArtistryInstance s_instance;
HMODULE s_module;
i32 s_streamId;
i32 s_status = ARTISTRY_NOT_INSTALLED;

class ArtistryLock {
public:
    ArtistryLock() { s_lock.Enter(); }
    ~ArtistryLock() { s_lock.Leave(); }
    ArtistryLock(const ArtistryLock &) = delete;
    ArtistryLock &operator=(const ArtistryLock &) = delete;
};

// Lets everything of the library go; an unusable plug-in stays so. Under
// the lock.
void Unload() {
    if (s_instance.destroy)
        s_instance.destroy();
    s_instance = ArtistryInstance{};
    s_streamId = 0;
    if (s_module) {
        FreeLibrary(s_module);
        s_module = nullptr;
    }
    if (s_status != ARTISTRY_UNUSABLE)
        s_status = ARTISTRY_NOT_INSTALLED;
}

// The library's export of the table's `index` into `entry`; false when it
// has none. Under the lock.
template <class F>
bool Resolve(F *entry, u32 index) {
    const FARPROC address = GetProcAddress(s_module, ARTISTRY_EXPORTS[index]);
    *entry = reinterpret_cast<F>(reinterpret_cast<void (*)()>(address));
    return address != nullptr;
}

} // namespace

i32 ArtistryLoadPlugin() {
    ArtistryLock lock;
    s_status = ARTISTRY_NOT_INSTALLED;
    char16_t folder[ARTISTRY_PATH_CHARS];
    OsRegGetProgramString(ARTISTRY_PROGRAM, ARTISTRY_PATH_VALUE, folder, ARTISTRY_PATH_CHARS);
    if (!folder[0]) {
        Unload();
        return 0;
    }
    s_status = ARTISTRY_UNUSABLE;
    // The folder is not consulted: the library is one of the program's own
    // modules or it is not there.
    s_module = LoadLibraryA(ARTISTRY_LIBRARY);
    if (!s_module) {
        Unload();
        return 0;
    }
    ArtistryInstance &in = s_instance;
    if (!Resolve(&in.initialize, 0) || !Resolve(&in.destroy, 1) || !Resolve(&in.setLogging, 2) ||
        !Resolve(&in.start, 3) || !Resolve(&in.stop, 4) || !Resolve(&in.getFormat, 5) ||
        !Resolve(&in.getData, 6) || !Resolve(&in.getVolume, 7)) {
        Unload();
        return 0;
    }
    if (!s_instance.initialize()) {
        Unload();
        return 0;
    }
    s_status = ARTISTRY_LOADED;
    return 1;
}

void ArtistryUnloadPlugin() {
    ArtistryLock lock;
    Unload();
}

i32 ArtistryOpenStream(const SndMusicState *state) {
    ArtistryLock lock;
    if (!s_instance.start || !s_instance.start(state))
        return 0;
    s_streamId = s_streamId + 1;
    s_status = ARTISTRY_STREAMING;
    return s_streamId;
}

void ArtistryCloseStream(i32 id) {
    ArtistryLock lock;
    if (!id || id != s_streamId)
        return;
    ASSERT(s_instance.stop);
    s_instance.stop();
    s_streamId = 0;
    s_status = ARTISTRY_LOADED;
}

i32 ArtistryGetStreamFormat(i32 id, WAVEFORMATEX *wfx) {
    ArtistryLock lock;
    if (!id || id != s_streamId)
        return 0;
    ASSERT(s_instance.getFormat);
    return s_instance.getFormat(wfx) ? 1 : 0;
}

u32 ArtistryReadStream(i32 id, void *buffer, u32 bytes) {
    ArtistryLock lock;
    if (!id || id != s_streamId)
        return 0;
    ASSERT(s_instance.getData);
    u32 read = 0;
    while (read < bytes) {
        const u32 got = s_instance.getData((u8 *)buffer + read, bytes - read);
        if (!got)
            break;
        // A library that claims more than it was asked for gets no further.
        read += got < bytes - read ? got : bytes - read;
    }
    return read;
}

i32 ArtistryGetStreamVolume(i32 id) {
    ArtistryLock lock;
    if (!id || id != s_streamId)
        return 0;
    ASSERT(s_instance.getVolume);
    return s_instance.getVolume();
}

i32 ArtistryGetPluginStatus() {
    ArtistryLock lock;
    return s_status;
}

void ArtistryTestSetPluginStatus(i32 status) {
    ArtistryLock lock;
    s_status = status;
}
