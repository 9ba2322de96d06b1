// A sound file's bytes as the decode thread reads them: the AMP header, the
// choice between decoding whole and streaming, then Mp3Open and Mp3Decode
// to the end of the data behind the header.
//
// Input: one byte choosing the caller's buffer (bit 0: a whole frame's room,
// or less, so that -2 comes up) and whether the sound loops (bit 1), then
// the file. The header is 11 bytes or none, and none leaves both counts 0;
// a file of 256 KiB or less never streams. Every decode call must return 1,
// 0 or -2; a frame's PCM must fit one frame and the caller's room; -2 must
// leave the caller's pointer and count alone; the stream must end.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/sound/mp3/mp3.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/sound.h"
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
    // Gapless loops behind the AMP header, and a header without a stream.
    for (const u8 mode : {0, 2}) {
        fuzz::Bytes amp{mode};
        const fuzz::Bytes wrapped = mp3write::AmpWrap(tone, 1105, 576);
        amp.insert(amp.end(), wrapped.begin(), wrapped.end());
        fuzz::WriteSeed(dir, mode ? "amp_loop" : "amp_once", amp);
    }
    fuzz::Bytes bare{2};
    const fuzz::Bytes header = mp3write::AmpWrap({}, -1, 0x7FFFFFFF);
    bare.insert(bare.end(), header.begin(), header.end());
    fuzz::WriteSeed(dir, "amp_header_only", bare);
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
    const uint8_t mode = reader.Byte();
    const uint32_t room = mode & 1 ? 4000 : MP3_FRAME_PCM_MAX;
    const u32 flags = mode & 2 ? SND_FLAG_LOOPING : 0;
    const fuzz::Bytes file = reader.Rest();
    const u8 *bytes = file.empty() ? nullptr : file.data();

    const i32 streams = SoundDecodeShouldStream(bytes, (u32)file.size(), flags);
    FUZZ_CHECK(streams == 0 || streams == 1);
    FUZZ_CHECK(!streams || file.size() > SND_DECODE_STREAM_ABOVE);
    i32 lead = -1, trail = -1;
    const u32 header = SoundDecodeReadAmpHeader(bytes, (u32)file.size(), &lead, &trail);
    FUZZ_CHECK(header == 0 || header == SND_AMP_HEADER_BYTES);
    FUZZ_CHECK(header || (lead == 0 && trail == 0));
    FUZZ_CHECK(header <= file.size());
    const fuzz::Bytes data(file.begin() + header, file.end());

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
