// A music plug-in for tests: a stand-in module "ds_Kestrane.dll" with the
// eight exports (or without its volume export) that answers as the test
// tells it and counts its calls, and the registry value that says it is
// installed, in a registry of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/win32/osreg.h"
#include "engine/sound/artistry/artistry.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "tests/support/scratch_dir.h"

namespace fake_artistry {

struct State {
    i32 initialize = 1;
    i32 start = 1;
    i32 format = 1;
    WAVEFORMATEX wfx = {};
    // Bytes each GetData call delivers in turn (0 ends a read); a byte
    // counter gives the PCM's values.
    std::vector<u32> deliveries;
    u32 delivered = 0;
    u32 next = 0;
    i32 volume = -300;
    u32 initializeCalls = 0, destroyCalls = 0, startCalls = 0, stopCalls = 0;
    const SndMusicState *started = nullptr;
};

inline State &Get() {
    static State s_state;
    return s_state;
}

inline i32 Initialize() {
    ++Get().initializeCalls;
    return Get().initialize;
}
inline void Destroy() {
    ++Get().destroyCalls;
}
inline void SetLogging(i32) {}
inline i32 Start(const SndMusicState *state) {
    ++Get().startCalls;
    Get().started = state;
    return Get().start;
}
inline void Stop() {
    ++Get().stopCalls;
}
inline i32 GetFormat(WAVEFORMATEX *wfx) {
    *wfx = Get().wfx;
    return Get().format;
}
// The deliveries in turn (a delivery larger than asked claims more than it
// writes); without any, as much as asked.
inline u32 GetData(void *buffer, u32 bytes) {
    State &s = Get();
    u32 n = bytes;
    if (!s.deliveries.empty())
        n = s.next < s.deliveries.size() ? s.deliveries[s.next++] : 0;
    const u32 written = n < bytes ? n : bytes;
    for (u32 i = 0; i < written; ++i)
        ((u8 *)buffer)[i] = (u8)(s.delivered + i);
    s.delivered += written;
    return n;
}
inline i32 GetVolume() {
    return Get().volume;
}

inline const PlatformExport *Exports() {
    static const PlatformExport s_exports[8] = {
        {"ArtistryInitialize", 0, PlatformExportAddress(&Initialize)},
        {"ArtistryDestroy", 0, PlatformExportAddress(&Destroy)},
        {"ArtistrySetLogging", 0, PlatformExportAddress(&SetLogging)},
        {"ArtistryStart", 0, PlatformExportAddress(&Start)},
        {"ArtistryStop", 0, PlatformExportAddress(&Stop)},
        {"ArtistryGetFormat", 0, PlatformExportAddress(&GetFormat)},
        {"ArtistryGetData", 0, PlatformExportAddress(&GetData)},
        {"ArtistryGetVolume", 0, PlatformExportAddress(&GetVolume)},
    };
    return s_exports;
}

// The plug-in, installed (the registry names a folder) or not, registered as
// a module (with all its exports or without the last) or not, for a scope.
class Installation {
public:
    explicit Installation(bool installed, bool registered = true, bool withVolume = true) {
        Get() = State{};
        PlatformRegistryFolderSet(m_registry.Path().c_str());
        if (installed) {
            HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\RereviRazo", KEY_ALL_ACCESS);
            EXPECT_NE(key, nullptr);
            OsRegSetString(key, u"MusicPath", Folder().c_str());
            OsRegCloseKey(key);
        }
        m_module = PlatformModule{ARTISTRY_LIBRARY, Exports(), withVolume ? 8u : 7u, nullptr, 0};
        if (registered)
            PlatformModuleRegister(&m_module);
        m_registered = registered;
    }
    ~Installation() {
        ArtistryUnloadPlugin();
        ArtistryTestSetPluginStatus(ARTISTRY_NOT_INSTALLED);
        if (m_registered)
            PlatformModuleUnregister(&m_module);
        PlatformRegistryFolderSet(nullptr);
    }
    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;

    // The folder the registry names, in the program's form of a host path.
    std::u16string Folder() const {
        const std::string &host = m_folder.Path();
        return std::u16string(host.begin(), host.end());
    }
    const std::string &HostFolder() const { return m_folder.Path(); }
    // LoadLibrary calls not matched by FreeLibrary.
    u32 Loads() const { return m_module.loads; }

private:
    ScratchDir m_registry{"vx-registry"};
    ScratchDir m_folder{"vx-music"};
    PlatformModule m_module = {};
    bool m_registered = false;
};

} // namespace fake_artistry
