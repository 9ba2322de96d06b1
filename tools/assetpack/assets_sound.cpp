// The asset pack's sound configuration (see assetpack.h): the categories the
// client's sounds fall in and two reverb environments, as the text profiles
// the sound system reads at start.
#include <cstring>

#include "tools/assetpack/assetpack.h"

namespace assetpack {
namespace {

// Every sound without a category falls in "default"; music streams in
// "music"; the interface's sounds in "ui". "debug" is muted: it plays
// nothing whatever names it.
const char CATEGORIES[] = "; Sound categories: one section per category, names of at most seven letters.\r\n"
                          "[default]\r\n"
                          "MinSounds = 8\r\n"
                          "MaxSounds = 24\r\n"
                          "Effects = -1000\r\n"
                          "\r\n"
                          "[music]\r\n"
                          "MinSounds = 1\r\n"
                          "MaxSounds = 2\r\n"
                          "SoundType = 3\r\n"
                          "\r\n"
                          "[ui]\r\n"
                          "Volume = -300\r\n"
                          "MinSounds = 4\r\n"
                          "MaxSounds = 8\r\n"
                          "SoundType = 2\r\n"
                          "\r\n"
                          "[debug]\r\n"
                          "Mute = 1\r\n";

// Reverb environments, by index: 0 a small stone room, 1 a cave. A value a
// section does not give is the generic room's.
const char REVERB[] = "; Reverb environments in index order.\r\n"
                      "[room]\r\n"
                      "RoomEffect = -1000\r\n"
                      "RoomEffectHF = -454\r\n"
                      "DecayTime = 0.4\r\n"
                      "DecayHFRatio = 0.83\r\n"
                      "Reflections = -1646\r\n"
                      "ReflectionsDelay = 0.002\r\n"
                      "Reverb = 53\r\n"
                      "ReverbDelay = 0.003\r\n"
                      "\r\n"
                      "[cave]\r\n"
                      "RoomEffect = -1000\r\n"
                      "RoomEffectHF = 0\r\n"
                      "DecayTime = 2.91\r\n"
                      "DecayHFRatio = 1.3\r\n"
                      "Reflections = -602\r\n"
                      "ReflectionsDelay = 0.015\r\n"
                      "ReflectionsPan = 0.0, 0.0, 0.5\r\n"
                      "Reverb = -302\r\n"
                      "ReverbDelay = 0.022\r\n"
                      "EnvironmentDiffusion = 1.0\r\n";

} // namespace

void AddSound(const Sink &sink) {
    sink.add(sink.ctx, SOUND_CATEGORIES_FILE_ID, CATEGORIES, (uint32_t)strlen(CATEGORIES));
    sink.add(sink.ctx, SOUND_REVERB_FILE_ID, REVERB, (uint32_t)strlen(REVERB));
}

} // namespace assetpack
