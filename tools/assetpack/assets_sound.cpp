// The asset pack's sound configuration (see assetpack.h): the categories the
// client's sounds fall in and two reverb environments, as the text profiles
// the sound system reads at start; and the client's sound files, tones of
// the MP3 frame writer, and the ambience script of the demo map.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assetpack_archive.h"
#include "tools/mp3write/mp3write.h"
#include "tools/sndscript/sndscript_asm.h"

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

// Frames of 44100 Hz (26.1 ms each) of each sound file; at 128 kbit/s a
// frame is 417 bytes, so the music's 700 frames (18 s) make 291900 bytes,
// above the 262144 from which sounds stream, and the intro's 115 (3 s) far
// below.
constexpr uint32_t INTRO_FRAMES = 115;
constexpr uint32_t MUSIC_FRAMES = 700;
constexpr uint32_t UI_FRAMES = 12;
constexpr uint32_t LOOP_FRAMES = 700;
// The loop drops the encoder's delay at its start and the padding of its
// last frame.
constexpr int32_t LOOP_LEAD = 1105;
constexpr int32_t LOOP_TRAIL = 647;

void AddFile(const Sink &sink, uint32_t fileId, const mp3write::Bytes &bytes) {
    sink.add(sink.ctx, fileId, bytes.data(), (uint32_t)bytes.size());
}

// The ambience: the cave's reverb, the loop at half volume, then for ever a
// wait of 2 to 6 s and one of two interface sounds with a random pan and
// pitch. Its names are archive files: 0 the loop, 1 and 2 the sounds.
const char AMBIENT_SCRIPT[] = "push 1\nenvironment\n"
                              "push 50\nvolume\npush 0\nloop\npush 0\nplay\n"
                              "again:\n"
                              "push 6000\npush 2000\nrandom\nwait\n"
                              "push 80\npush -80\nrandom\npan\n"
                              "push 120\npush 80\nrandom\npitch\n"
                              "push 2\npush 1\nrandom\nplay\n"
                              "jump again\n";

void AddAmbience(const Sink &sink) {
    std::vector<uint8_t> code;
    std::vector<std::u16string> names;
    std::string error;
    if (!SsAssemble(AMBIENT_SCRIPT, &code, &names, &error)) {
        std::fprintf(stderr, "assetpack: ambience script: %s\n", error.c_str());
        return;
    }
    names = {ArchiveName(SOUND_LOOP_FILE_ID), ArchiveName(SOUND_UI_FILE_IDS[0]), ArchiveName(SOUND_UI_FILE_IDS[2])};
    AddFile(sink, SOUND_AMBIENT_FILE_ID, SsWriteFile(code, names));
}

} // namespace

void AddSound(const Sink &sink) {
    sink.add(sink.ctx, SOUND_CATEGORIES_FILE_ID, CATEGORIES, (uint32_t)strlen(CATEGORIES));
    sink.add(sink.ctx, SOUND_REVERB_FILE_ID, REVERB, (uint32_t)strlen(REVERB));
    AddFile(sink, SOUND_INTRO_FILE_ID, mp3write::ToneStream(INTRO_FRAMES, 1));
    AddFile(sink, SOUND_MUSIC_FILE_ID, mp3write::ToneStream(MUSIC_FRAMES, 2, true));
    uint32_t seed = 3;
    for (uint32_t fileId : SOUND_UI_FILE_IDS)
        AddFile(sink, fileId, mp3write::ToneStream(UI_FRAMES, seed++));
    AddFile(sink, SOUND_WHISPER_FILE_ID, mp3write::ToneStream(UI_FRAMES, 10));
    AddFile(sink, SOUND_VIEW_CLOSE_FILE_ID, mp3write::ToneStream(UI_FRAMES, 11));
    AddFile(sink, SOUND_LOOP_FILE_ID, mp3write::AmpWrap(mp3write::ToneStream(LOOP_FRAMES, 9), LOOP_LEAD, LOOP_TRAIL));
    AddAmbience(sink);
}

} // namespace assetpack
