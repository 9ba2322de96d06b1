// Stand-in of the mission client's language settings until the mission
// client is built: it keeps the last text and audio language it was told
// (-1 before any) for tests to read.
#pragma once

#include "base/rtl/types.h"

// The languages the mission client uses for its texts and voices (at most
// 10; others are ignored).
void MissionCliSetTextLanguage(u32 language);
void MissionCliSetAudioLanguage(u32 language);

// --- Tests only ----------------------------------------------------------------
u32 MissionCliStandinGetTextLanguage();
u32 MissionCliStandinGetAudioLanguage();
void MissionCliStandinResetLanguages();
