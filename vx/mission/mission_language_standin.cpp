// Stand-in of the mission client's language settings (see
// mission_language_standin.h).
#include "vx/mission/mission_language_standin.h"

namespace {

// Keeps the last accepted text and audio language in two independent statics, both -1 until set.
constexpr u32 LANGUAGE_MAX = 10;
u32 s_text = (u32)-1;
u32 s_audio = (u32)-1;

} // namespace

// The unsigned test also refuses (u32)-1, so only the reset brings back the unset state; 17 leaves
// the earlier language standing.
void MissionCliSetTextLanguage(u32 language) {
    if (language <= LANGUAGE_MAX)
        s_text = language;
}

void MissionCliSetAudioLanguage(u32 language) {
    if (language <= LANGUAGE_MAX)
        s_audio = language;
}

u32 MissionCliStandinGetTextLanguage() {
    return s_text;
}

u32 MissionCliStandinGetAudioLanguage() {
    return s_audio;
}

void MissionCliStandinResetLanguages() {
    s_text = (u32)-1;
    s_audio = (u32)-1;
}
