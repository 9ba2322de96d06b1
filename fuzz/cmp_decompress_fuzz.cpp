// CmpDecompress on arbitrary streams, plain and delta, and the round trip
// through CmpCompress; the fast decoding loop against the checked one.
//
// Input: a mode byte (bit 0: delta), the output size (3 bytes, at most 128 KB),
// for delta the old data's size (3 bytes) and the old data, then the stream.
// The stream is decompressed as it is, then compressed (against the same old
// data in delta mode) and decompressed again, which must give it back.
#include <cstdint>
#include <cstring>

#include "base/compress/cmpapi.h"
#include "base/compress/cmpdict.h"
#include "base/compress/cmpio.h"
#include "fuzz/fuzz_support.h"

namespace {

// Four match windows and room for two blocks of the largest size: larger
// outputs reach no other code, and allocating and clearing them for each
// input made the target slow.
constexpr uint32_t MAX_OUTPUT_BYTES = 1u << 17;
constexpr uint32_t MODE_DELTA = 0x1;

const void *DataOrNull(const fuzz::Bytes &bytes) {
    return bytes.empty() ? nullptr : bytes.data();
}

void RoundTrip(const fuzz::Bytes &source, const fuzz::Bytes &old) {
    const uint32_t sourceBytes = (uint32_t)source.size();
    fuzz::Bytes packed(sourceBytes);
    uint32_t packedBytes = 0xFFFFFFFF;
    CmpCompress(packed.empty() ? nullptr : packed.data(), &packedBytes, DataOrNull(source), sourceBytes,
                DataOrNull(old), (uint32_t)old.size(), 0);
    FUZZ_CHECK(packedBytes <= sourceBytes);
    FUZZ_CHECK(packedBytes == sourceBytes || packedBytes + 4 <= sourceBytes);

    fuzz::Bytes unpacked(sourceBytes);
    const bool ok = CmpDecompress(unpacked.empty() ? nullptr : unpacked.data(), sourceBytes,
                                  DataOrNull(packed), packedBytes, DataOrNull(old), (uint32_t)old.size());
    FUZZ_CHECK(ok);
    FUZZ_CHECK(unpacked == source);
}

bool DecodeWith(CmpDecodeLoops loops, const fuzz::Bytes &stream, const fuzz::Bytes &old, fuzz::Bytes *output) {
    CCmpBitReader reader(DataOrNull(stream), (uint32_t)stream.size());
    u8 *out = output->empty() ? nullptr : output->data();
    switch (reader.Method()) {
    case CMP_METHOD_PLAIN:
        return CmpDictDecode(out, (uint32_t)output->size(), &reader, loops);
    case CMP_METHOD_DELTA:
        return CmpDictDecodeDelta(out, (uint32_t)output->size(), &reader, (const u8 *)DataOrNull(old),
                                  (uint32_t)old.size(), loops);
    default:
        return false;
    }
}

// The loops give the same verdict on a compressed stream, and the same
// bytes when it decodes: the fast loop with and without byte shuffles, and
// the checked loop.
void CompareLoops(const fuzz::Bytes &stream, uint32_t outputBytes, const fuzz::Bytes &old) {
    if (stream.size() >= outputBytes)
        return; // stored raw, or rejected by its size
    fuzz::Bytes fast(outputBytes), unshuffled(outputBytes), checked(outputBytes);
    const bool fastOk = DecodeWith(CMP_DECODE_FAST_AND_CHECKED, stream, old, &fast);
    const bool unshuffledOk =
        DecodeWith(CMP_DECODE_FAST_WITHOUT_SHUFFLES, stream, old, &unshuffled);
    const bool checkedOk = DecodeWith(CMP_DECODE_CHECKED_ONLY, stream, old, &checked);
    FUZZ_CHECK(fastOk == checkedOk);
    FUZZ_CHECK(unshuffledOk == checkedOk);
    if (fastOk) {
        FUZZ_CHECK(fast == checked);
        FUZZ_CHECK(unshuffled == checked);
    }
}

struct Input {
    uint32_t mode;
    uint32_t outputBytes;
    fuzz::Bytes old;
    fuzz::Bytes stream;
};

Input Parse(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    Input in;
    in.mode = reader.Byte();
    in.outputBytes = reader.Number(3) % (MAX_OUTPUT_BYTES + 1);
    if (in.mode & MODE_DELTA)
        in.old = reader.Take(reader.Number(3));
    in.stream = reader.Rest();
    return in;
}

fuzz::Bytes Compose(uint32_t mode, uint32_t outputBytes, const fuzz::Bytes &old, const fuzz::Bytes &stream) {
    fuzz::Bytes out;
    fuzz::PutNumber(&out, mode, 1);
    fuzz::PutNumber(&out, outputBytes, 3);
    if (mode & MODE_DELTA) {
        fuzz::PutNumber(&out, (uint32_t)old.size(), 3);
        fuzz::PutBytes(&out, old);
    }
    fuzz::PutBytes(&out, stream);
    return out;
}

fuzz::Bytes Compress(const fuzz::Bytes &source, const fuzz::Bytes &old) {
    fuzz::Bytes packed(source.size());
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, source.data(), (uint32_t)source.size(), DataOrNull(old),
                (uint32_t)old.size(), 0);
    packed.resize(packedBytes);
    return packed;
}

void WriteSeeds(const std::string &dir) {
    const fuzz::Bytes none;
    const fuzz::Bytes text = fuzz::SeedText(2500, 1);
    fuzz::WriteSeed(dir, "plain_text", Compose(0, (uint32_t)text.size(), none, Compress(text, none)));

    // Smooth pixels with noisy low bits: short matches at row distances,
    // most of them decoded with one lookup by the fast loop.
    fuzz::Bytes pixels(6000);
    const fuzz::Bytes noise4 = fuzz::SeedNoise(pixels.size(), 6);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (uint8_t)(i % 4 == 3 ? 255 : (i / 4 % 64 + i / 256) / 2 + noise4[i] % 4);
    fuzz::WriteSeed(dir, "plain_pixels", Compose(0, (uint32_t)pixels.size(), none, Compress(pixels, none)));

    // Bytes of very uneven frequencies (value k about once in 2^(k+1)), and
    // one in 128 any value: those rare literals get codes longer than one
    // lookup of the fast loop.
    const fuzz::Bytes noise16 = fuzz::SeedNoise(20000, 9);
    fuzz::Bytes skewed(10000);
    for (size_t i = 0; i < skewed.size(); ++i)
        skewed[i] = noise16[2 * i + 1] < 2
                        ? noise16[2 * i]
                        : (uint8_t)__builtin_ctz(noise16[2 * i] | noise16[2 * i + 1] << 8 | 1 << 16);
    fuzz::WriteSeed(dir, "plain_skewed", Compose(0, (uint32_t)skewed.size(), none, Compress(skewed, none)));

    const fuzz::Bytes zeros(3000, 0);
    fuzz::WriteSeed(dir, "plain_zeros", Compose(0, (uint32_t)zeros.size(), none, Compress(zeros, none)));

    fuzz::Bytes older = fuzz::SeedText(1800, 2);
    fuzz::Bytes newer = older;
    memcpy(newer.data() + 600, "changed in this version", 23);
    newer.insert(newer.begin() + 1200, older.begin(), older.begin() + 300);
    fuzz::WriteSeed(dir, "delta_text", Compose(MODE_DELTA, (uint32_t)newer.size(), older, Compress(newer, older)));

    // A few changed bytes in unchanged data: runs of the same delta match,
    // then new bytes as literals.
    fuzz::Bytes base = fuzz::SeedNoise(6000, 7);
    fuzz::Bytes edited = base;
    for (size_t at : {1500, 1501, 4200})
        edited[at] ^= 0x11;
    const fuzz::Bytes tail = fuzz::SeedNoise(300, 8);
    edited.insert(edited.end(), tail.begin(), tail.end());
    fuzz::WriteSeed(dir, "delta_runs", Compose(MODE_DELTA, (uint32_t)edited.size(), base, Compress(edited, base)));
    // The same stream cut short: the decoders read zeros past its end.
    fuzz::Bytes cut = Compress(edited, base);
    cut.resize(cut.size() - 12);
    fuzz::WriteSeed(dir, "delta_runs_cut", Compose(MODE_DELTA, (uint32_t)edited.size(), base, cut));

    const fuzz::Bytes noise = fuzz::SeedNoise(300, 3);
    fuzz::WriteSeed(dir, "raw_noise", Compose(0, (uint32_t)noise.size(), none, noise));

    // Not a valid stream, but compressible: exercises the compressor in the round trip.
    fuzz::WriteSeed(dir, "text_as_stream", Compose(MODE_DELTA, 100, fuzz::SeedText(700, 4), fuzz::SeedText(1500, 5)));

    fuzz::WriteSeed(dir, "empty", Compose(0, 0, none, none));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Input in = Parse(data, size);

    fuzz::Bytes output(in.outputBytes);
    const bool ok = CmpDecompress(output.empty() ? nullptr : output.data(), in.outputBytes, DataOrNull(in.stream),
                                  (uint32_t)in.stream.size(), DataOrNull(in.old), (uint32_t)in.old.size());
    // Equal sizes mean a stream stored raw: always accepted, copied as it is.
    if (in.stream.size() == in.outputBytes)
        FUZZ_CHECK(ok && output == in.stream);
    if (in.stream.size() > in.outputBytes)
        FUZZ_CHECK(!ok);

    CompareLoops(in.stream, in.outputBytes, in.old);
    RoundTrip(in.stream, in.old);
    return 0;
}
