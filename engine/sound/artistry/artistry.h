// The music plug-in bridge: an outside music library, "ds_Kestrane.dll",
// installed apart from the client, composes music from the game's music
// state and hands it over as 16-bit PCM. The bridge loads it, keeps its
// eight entry points and offers the sound system one music stream at a time.
//
// The installation names a folder under the registry value "MusicPath" of
// "Software\RereviRazo". That value only tells whether the plug-in is
// installed: a value anyone may write must not choose the code that runs,
// so the library is found by its bare name among the program's own modules
// and never loaded from the folder the value names.
//
// Stream operations refuse every id but the current stream's. The bridge's
// calls come from the client thread and the decode thread, one at a time.
#pragma once

#include "base/rtl/types.h"
#include "engine/sound/sound.h"
#include "platform/win32/mmreg.h"

// Plug-in states.
enum : i32 {
    ARTISTRY_NOT_INSTALLED = 0,
    ARTISTRY_UNUSABLE = 1, // installed, but the library is missing or refused
    ARTISTRY_LOADED = 2,
    ARTISTRY_STREAMING = 3,
};

// The library's file name and its entry points, in the bridge's table order.
constexpr char ARTISTRY_LIBRARY[] = "ds_Kestrane.dll";
constexpr const char *ARTISTRY_EXPORTS[8] = {"ArtistryInitialize", "ArtistryDestroy",   "ArtistrySetLogging",
                                             "ArtistryStart",      "ArtistryStop",      "ArtistryGetFormat",
                                             "ArtistryGetData",    "ArtistryGetVolume"};

// The entry points' forms, all with the C calling convention: initialise
// (non-zero: ready), destroy, logging on or off, start a music for the state
// (non-zero: started), stop it, its format (non-zero: known), up to `bytes`
// bytes of its PCM (0: none now), its volume offset in millibels.
typedef i32 (*ArtistryInitializeProc)();
typedef void (*ArtistryDestroyProc)();
typedef void (*ArtistrySetLoggingProc)(i32 on);
typedef i32 (*ArtistryStartProc)(const SndMusicState *state);
typedef void (*ArtistryStopProc)();
typedef i32 (*ArtistryGetFormatProc)(WAVEFORMATEX *wfx);
typedef u32 (*ArtistryGetDataProc)(void *buffer, u32 bytes);
typedef i32 (*ArtistryGetVolumeProc)();

// Finds, loads and initialises the plug-in; 1 when it is ready. Called when
// the decode thread starts.
i32 ArtistryLoadPlugin();
// Lets the plug-in go; an installed but unusable plug-in stays reported so.
void ArtistryUnloadPlugin();
// A new stream for the music state (read by the plug-in), or 0 when the
// plug-in composes nothing for it. A newer stream replaces the older one.
i32 ArtistryOpenStream(const SndMusicState *state);
void ArtistryCloseStream(i32 id);
// The stream's PCM format; 0 when it has none.
i32 ArtistryGetStreamFormat(i32 id, WAVEFORMATEX *wfx);
// Reads until `bytes` bytes came or the plug-in has no more for now; the
// bytes read.
u32 ArtistryReadStream(i32 id, void *buffer, u32 bytes);
// The stream's volume offset in millibels.
i32 ArtistryGetStreamVolume(i32 id);
i32 ArtistryGetPluginStatus();

// --- Tests only ------------------------------------------------------------------

// Makes the state read back as `status` until the next load or unload.
void ArtistryTestSetPluginStatus(i32 status);
