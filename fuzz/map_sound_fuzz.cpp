// The Sound chunk reader on arbitrary bytes, and the mixing of what it
// loads.
//
// Input: a u16 n, then n chunk bytes (fewer when the input ends), then the
// name list as UTF-16 units (ended here with two 0 units). The sound system
// is stopped, so its handles have no sounds and no file is opened for a
// name. Properties: nothing crashes or asserts (the sound system asserts
// volumes within [0, 1]); at most four sounds play per layer; destroying the
// record releases every sound handle and name.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/map/sound/mapsound.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

void WriteSeeds(const std::string &dir) {
    MapwSound sound;
    sound.names = {u"amb/wind.wav", u"amb/sea.wav", u"AMB/WIND.WAV"};
    sound.defaultMix = 0;
    sound.defaultSingle = 1;
    sound.sources = {{2, 1, 0, 0, 100, 150, 200}, {0, 0xFFFF, 120, -40, 10, 10, 300}, {1, 2, 9, 9, 0, 1, 2}};
    const fuzz::Bytes chunk = MapwSoundChunk(sound);
    fuzz::Bytes seed;
    fuzz::PutNumber(&seed, (uint32_t)chunk.size(), 2);
    fuzz::PutBytes(&seed, chunk);
    for (const std::u16string &name : sound.names) {
        for (char16_t c : name)
            fuzz::PutNumber(&seed, c, 2);
        fuzz::PutNumber(&seed, 0, 2);
    }
    fuzz::WriteSeed(dir, "sources", seed);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const fuzz::Bytes chunk = in.Take(in.Number(2));
    const fuzz::Bytes rest = in.Rest();
    std::vector<char16_t> names(rest.size() / 2 + 2, 0);
    if (rest.size() >= 2)
        memcpy(names.data(), rest.data(), 2 * (rest.size() / 2));
    MapSound *sound = MapSoundLoad(chunk.data(), (u32)chunk.size(), names.data());
    if (!sound)
        return 0;
    const u32 handles = HandleGetAllocCount();
    // The listening point at the origin, then at every source in turn.
    for (u32 i = 0; i <= sound->sources.Count() && i < 8; ++i) {
        const MathVec3 point = i ? MathVec3{sound->sources[i - 1].x, sound->sources[i - 1].y, 0}
                                 : MathVec3{0, 0, 0};
        MapSoundUpdate(sound, point);
        FUZZ_CHECK(sound->mix.entries.Count() <= MAP_SOUND_LAYER_SOUNDS);
        FUZZ_CHECK(sound->single.entries.Count() <= MAP_SOUND_LAYER_SOUNDS);
    }
    MapSoundSetActive(sound, 0, 1);
    MapSoundUpdate(sound, MathVec3{0, 0, 0});
    MapSoundDestroy(sound);
    FUZZ_CHECK(HandleGetAllocCount() == handles);
    return 0;
}
