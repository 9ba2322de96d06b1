// The MP3 decoder over arbitrary bytes: Mp3Open, then Mp3Decode to the end
// of the data, as the decode thread drives it.
//
// Input: one byte choosing the caller's buffer (a whole frame's room, or
// less, so that -2 comes up), then the stream. Every call must return 1, 0
// or -2; a frame's PCM must fit one frame and the caller's room; -2 must
// leave the caller's pointer and count alone; the stream must end.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/sound/mp3/mp3.h"
#include "fuzz/fuzz_support.h"
#include "tools/mp3write/mp3write.h"

namespace {

void WriteSeeds(const std::string &dir) {
    for (const mp3write::Sample &s : mp3write::SampleStreams()) {
        fuzz::Bytes seed{0};
        // Whole streams up to 6 KiB; a longer one is cut, its end torn.
        seed.insert(seed.end(), s.bytes.begin(), s.bytes.begin() + (s.bytes.size() < 6144 ? s.bytes.size() : 6144));
        fuzz::WriteSeed(dir, s.name.c_str(), seed);
    }
    fuzz::Bytes small{1};
    const fuzz::Bytes tone = mp3write::SampleStream("tone");
    small.insert(small.end(), tone.begin(), tone.end());
    fuzz::WriteSeed(dir, "small_buffer", small);
    fuzz::Bytes garbage{0};
    fuzz::PutBytes(&garbage, fuzz::SeedNoise(600, 3));
    garbage.insert(garbage.end(), tone.begin(), tone.begin() + 1500);
    fuzz::WriteSeed(dir, "noise_then_frames", garbage);
    // Encoder-made streams of the lower rates, with the reservoir in use.
    for (const char *name : {"s8_stereo_24.mp3", "s12_mono_24.mp3", "s22_joint_64.mp3", "s48_joint_32.mp3"}) {
        const std::string path = std::string(VX_MP3_DATA_DIR) + "/" + name;
        FILE *f = fopen(path.c_str(), "rb");
        if (!f)
            continue;
        fuzz::Bytes seed{0};
        u8 buffer[1024];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            seed.insert(seed.end(), buffer, buffer + n);
        fclose(f);
        fuzz::WriteSeed(dir, name, seed);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    Mp3Startup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const uint32_t room = reader.Byte() & 1 ? 4000 : MP3_FRAME_PCM_MAX;
    const fuzz::Bytes data = reader.Rest();

    static Mp3State s_mp;
    WAVEFORMATEX wfx{};
    if (!Mp3Open(&s_mp, data.empty() ? nullptr : data.data(), (u32)data.size(), &wfx))
        return 0;
    FUZZ_CHECK(wfx.nChannels == 1 || wfx.nChannels == 2);
    FUZZ_CHECK(wfx.nBlockAlign == wfx.nChannels * 2);

    static u8 s_pcm[MP3_FRAME_PCM_MAX];
    // Each call moves past at least one frame header, so the stream ends.
    for (size_t calls = 0;; ++calls) {
        FUZZ_CHECK(calls <= data.size());
        u8 *dst = s_pcm;
        u32 left = room;
        const i32 result = Mp3Decode(&s_mp, &dst, &left);
        if (result == 1) {
            const u32 made = (u32)(dst - s_pcm);
            FUZZ_CHECK(made > 0 && made % 1152 == 0 && made <= room);
            FUZZ_CHECK(left == room - made);
        } else if (result == MP3_DECODE_BUFFER_SMALL) {
            FUZZ_CHECK(dst == s_pcm && left == room);
        } else {
            FUZZ_CHECK(result == 0);
            break;
        }
    }
    return 0;
}
