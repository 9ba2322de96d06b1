// The music plug-in bridge against a plug-in module of the test's own: the
// states from "not installed" to "streaming", the failures of loading, a
// library file in the named folder that is never loaded, and the one
// stream whose older ids are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/engine/sound/fake_artistry.h"

namespace {

using fake_artistry::Installation;

TEST(Artistry, LoadStatusTable) {
    struct Row {
        const char *name;
        bool installed, registered, withVolume;
        i32 initialize;
        i32 loaded;   // ArtistryLoadPlugin's result
        i32 status;   // afterwards
        u32 initializeCalls, destroyCalls;
    } rows[] = {
        {"no registry value: nothing is looked for", false, true, true, 1, 0, 0, 0, 0},
        {"named, but no such module", true, false, true, 1, 0, 1, 0, 0},
        {"a module without ArtistryGetVolume", true, true, false, 1, 0, 1, 0, 1},
        {"initialisation refused", true, true, true, 0, 0, 1, 1, 1},
        {"ready", true, true, true, 1, 1, 2, 1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Installation plugin(row.installed, row.registered, row.withVolume);
        fake_artistry::Get().initialize = row.initialize;
        EXPECT_EQ(ArtistryLoadPlugin(), row.loaded);
        EXPECT_EQ(ArtistryGetPluginStatus(), row.status);
        EXPECT_EQ(fake_artistry::Get().initializeCalls, row.initializeCalls);
        EXPECT_EQ(fake_artistry::Get().destroyCalls, row.destroyCalls);
        EXPECT_EQ(plugin.Loads(), row.loaded ? 1u : 0u) << "a refused library is let go";
        // A refused plug-in keeps no entry point.
        EXPECT_EQ(ArtistryOpenStream(nullptr) != 0, row.loaded != 0);
        ArtistryUnloadPlugin();
        // Unloading ends a loaded plug-in and keeps "unusable".
        EXPECT_EQ(ArtistryGetPluginStatus(), row.status == ARTISTRY_UNUSABLE ? 1 : 0);
        EXPECT_EQ(plugin.Loads(), 0u);
        EXPECT_EQ(fake_artistry::Get().destroyCalls, row.destroyCalls + (row.loaded ? 1u : 0u));
    }
}

// The registry names a folder that holds a file called like the library:
// the file is never loaded, whatever it holds; without a module of that
// name the plug-in is installed but unusable.
TEST(Artistry, TheNamedFolderIsNeverLoadedFrom) {
    Installation plugin(true, false);
    std::ofstream(plugin.HostFolder() + "/ds_Kestrane.dll", std::ios::binary) << "MZ not a library to run";
    EXPECT_EQ(ArtistryLoadPlugin(), 0);
    EXPECT_EQ(ArtistryGetPluginStatus(), ARTISTRY_UNUSABLE);
}

TEST(Artistry, OneStreamAtATime) {
    Installation plugin(true);
    ASSERT_EQ(ArtistryLoadPlugin(), 1);
    SndMusicState state = {{1, 2, 3, 4, 5, 6}};
    const i32 first = ArtistryOpenStream(&state);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(fake_artistry::Get().started, &state) << "the plug-in reads the music state";
    EXPECT_EQ(ArtistryGetPluginStatus(), ARTISTRY_STREAMING);
    const i32 second = ArtistryOpenStream(&state);
    EXPECT_EQ(second, 2);

    // The older id is refused by every operation.
    WAVEFORMATEX wfx = {};
    u8 buffer[64];
    EXPECT_EQ(ArtistryGetStreamFormat(first, &wfx), 0);
    EXPECT_EQ(ArtistryReadStream(first, buffer, sizeof buffer), 0u);
    EXPECT_EQ(ArtistryGetStreamVolume(first), 0);
    ArtistryCloseStream(first);
    EXPECT_EQ(fake_artistry::Get().stopCalls, 0u);
    EXPECT_EQ(ArtistryGetPluginStatus(), ARTISTRY_STREAMING);

    fake_artistry::Get().wfx.nSamplesPerSec = 44100;
    EXPECT_EQ(ArtistryGetStreamFormat(second, &wfx), 1);
    EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(ArtistryGetStreamVolume(second), -300);
    // A read gathers deliveries until one is empty.
    fake_artistry::Get().deliveries = {10, 20, 0, 30};
    EXPECT_EQ(ArtistryReadStream(second, buffer, sizeof buffer), 30u);
    EXPECT_EQ(buffer[29], 29);
    // More than asked is taken as what was asked.
    fake_artistry::Get().deliveries = {100};
    fake_artistry::Get().next = 0;
    EXPECT_EQ(ArtistryReadStream(second, buffer, sizeof buffer), 64u);

    ArtistryCloseStream(second);
    EXPECT_EQ(fake_artistry::Get().stopCalls, 1u);
    EXPECT_EQ(ArtistryGetPluginStatus(), ARTISTRY_LOADED);
    EXPECT_EQ(ArtistryReadStream(second, buffer, sizeof buffer), 0u);

    // A plug-in that composes nothing for the state opens no stream.
    fake_artistry::Get().start = 0;
    EXPECT_EQ(ArtistryOpenStream(&state), 0);
    EXPECT_EQ(ArtistryGetPluginStatus(), ARTISTRY_LOADED);
}

} // namespace
