// CmpCompress and CmpDecompress against zlib (levels 1, 6, 9), libdeflate
// (level 6) and zstd (levels 1, 3, 19) on 1 MB inputs shaped like game files; delta mode against
// zstd with the old version as a prefix. Throughput is over the uncompressed
// bytes; the "ratio" counter is compressed size / original size. The *Vs*
// runs time ours and the reference on the same data in turn and print
// "speed", the reference's fastest run over ours (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/compress/cmpapi.h"

namespace {

// Generates five kinds of 1 MB input from fixed seeds, keeps them for the life of the process, and
// runs them through codecs wrapped in one pair of compress and decompress functions. The first
// benchmark argument is the kind, an index into s_kinds, and the second is the level. The patch
// benchmarks compress an edited copy of a sample with the sample itself as the old data, and need
// that same old data again to decode. Decoding runs do their compression before the timed loop,
// and the comparing ones check the output against the source after it.
constexpr size_t BENCH_BYTES = 1 << 20;

// A xorshift generator. The state must start non-zero, because zero only ever yields zero; a
// non-zero state never becomes zero. Seed 1 gives 270369 first. Fixed seeds keep the data, and so
// the ratios, the same on each run.
struct Rng {
    u32 x;
    u32 Next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
};

std::vector<u8> Texture() { // smooth RGBA with noise in the low bits
    Rng rng{1};
    std::vector<u8> data(BENCH_BYTES);
    for (size_t i = 0; i < data.size(); ++i) {
        // Rows are 512 pixels wide, so the 262144 pixels form a 512 x 512 image.
        size_t pixel = i / 4, x = pixel % 512, y = pixel / 512;
        // Alpha is constant, and the other three channels climb at different rates down the image.
        // At x = 30, y = 30 they are 20, 30 and 40, each plus 0 to 3 of noise. Larger sums wrap at
        // 256 in the cast.
        data[i] = (u8)((i % 4 == 3) ? 255 : (x + y * (i % 4 + 1)) / 3 + rng.Next() % 4);
    }
    return data;
}

std::vector<u8> Chunks() { // fixed-size records: ids, coordinates, flags
    Rng rng{2};
    std::vector<u8> data;
    u32 id = 1000;
    float x = 0, z = 0;
    while (data.size() < BENCH_BYTES) {
        // Ids rise by 1 to 3, so neighbouring records differ mostly in the low bytes.
        id += 1 + rng.Next() % 3;
        x += (float)(rng.Next() % 100) * 0.25f;
        z -= 0.5f;
        float y = (float)(rng.Next() % 8);
        // The flag is 1 in about one record of sixteen and 0 otherwise.
        u16 kind = (u16)(rng.Next() % 4), flags = (u16)(rng.Next() % 16 == 0);
        u32 model = 0x1234 + rng.Next() % 8;
        // These four fields take 16 bytes and the rest 8, so a record is 24 bytes and similar
        // fields recur at that distance. Fields are appended one by one, which keeps struct
        // padding out of the data.
        for (const void *field :
             {(const void *)&id, (const void *)&x, (const void *)&y, (const void *)&z})
            data.insert(data.end(), (const u8 *)field, (const u8 *)field + 4);
        data.insert(data.end(), (const u8 *)&kind, (const u8 *)&kind + 2);
        data.insert(data.end(), (const u8 *)&flags, (const u8 *)&flags + 2);
        data.insert(data.end(), (const u8 *)&model, (const u8 *)&model + 4);
    }
    // The loop stops after a whole record, slightly past the target. 43690 records fill 1048560
    // bytes, so the cut leaves the first 16 bytes of the next one.
    data.resize(BENCH_BYTES);
    return data;
}

std::vector<u8> Utf16Text() { // string file: UTF-16 words with some non-ASCII text
    static const char *const words[] = {"the",   "guild", "hall",  "of",     "Kestrane", "lies",
                                        "north", "gate",  "bring", "twelve", "pelts",    "skill",
                                        "party", "item",  "trade", "reward", "mission",  "energy"};
    Rng rng{3};
    std::vector<u8> data;
    while (data.size() < BENCH_BYTES) {
        std::string word = words[rng.Next() % (sizeof(words) / sizeof(words[0]))];
        // About one word in nine ends a sentence and a line; the others are followed by a space.
        word += rng.Next() % 9 ? " " : ".\n";
        for (char c : word) {
            char16_t unit = (char16_t)c;
            // Roughly one 'a' in seven becomes one of 64 CJK characters, so the high byte is not
            // zero throughout.
            if (c == 'a' && rng.Next() % 7 == 0)
                unit = (char16_t)(0x4E00 + rng.Next() % 64);
            // Writes the low byte first whatever the host's byte order.
            data.push_back((u8)unit);
            data.push_back((u8)(unit >> 8));
        }
    }
    // The last word may overrun the target. Both sizes are even, so the cut never splits a 16-bit
    // unit.
    data.resize(BENCH_BYTES);
    return data;
}

std::vector<u8> Random() {
    Rng rng{4};
    std::vector<u8> data(BENCH_BYTES);
    for (u8 &b : data)
        b = (u8)rng.Next();
    return data;
}

std::vector<u8> Zeros() { return std::vector<u8>(BENCH_BYTES, 0); }

// Pairs the label shown in the results with the function that builds the data.
struct Kind {
    const char *name;
    std::vector<u8> (*make)();
};
// The position here is the kind number used as a benchmark argument. A new entry also needs larger
// arrays in Sample and Revision and a higher bound in KindsAndLevels; reordering changes which
// kinds DeltaKinds picks.
const Kind s_kinds[] = {{"texture", Texture},
                        {"chunks", Chunks},
                        {"utf16", Utf16Text},
                        {"random", Random},
                        {"zeros", Zeros}};

const std::vector<u8> &Sample(int kind) {
    static std::vector<u8> samples[5];
    // An empty vector means not built yet. Once built, a sample is not changed, so the returned
    // reference stays valid and later benchmarks reuse the data. Callers fetch it before their
    // timed loop.
    if (samples[kind].empty())
        samples[kind] = s_kinds[kind].make();
    return samples[kind];
}

// A revision of a sample: scattered edits, an insertion and a deletion.
const std::vector<u8> &Revision(int kind) {
    static std::vector<u8> revisions[5];
    if (revisions[kind].empty()) {
        std::vector<u8> data = Sample(kind);
        Rng rng{5};
        // Flips two bits at each chosen position. Positions may repeat, and a second hit on the
        // same byte restores it.
        for (int i = 0; i < 200; ++i)
            data[rng.Next() % data.size()] ^= 0x11;
        // Copied out first, because a vector must not be given a range of its own elements to
        // insert.
        std::vector<u8> inserted(data.begin() + 1000, data.begin() + 5000);
        data.insert(data.begin() + 300000, inserted.begin(), inserted.end());
        // With 4000 bytes added and 3000 removed, the revision is 1049576 bytes long. Old data
        // from offset 300000 on is found 4000 bytes later, and past the deletion 1000 bytes later,
        // so matches need changing offsets.
        data.erase(data.begin() + 600000, data.begin() + 603000);
        revisions[kind] = data;
    }
    return revisions[kind];
}

// Takes the uncompressed size for both figures. For example, 262144 bytes out of 1048576 give a
// ratio of 0.25.
void Report(benchmark::State &state, int kind, size_t source, size_t compressed) {
    state.SetLabel(s_kinds[kind].name);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)source);
    state.counters["ratio"] = (double)compressed / (double)source;
}

// ---------------------------------------------------------------------------
// Compressors: args (kind, level)

enum Codec { CODEC_CMP, CODEC_ZLIB, CODEC_ZSTD, CODEC_LIBDEFLATE };

// Returns the length of the compressed stream. `out` keeps its full capacity as its size and is
// not trimmed, so callers must pass the returned length along with it. CODEC_CMP ignores `level`.
size_t CompressWith(Codec codec, int level, const std::vector<u8> &source, std::vector<u8> *out) {
    switch (codec) {
    case CODEC_CMP: {
        out->resize(source.size());
        u32 bytes = 0;
        // A null pointer with size 0 means there is no old data to compress against.
        CmpCompress(out->data(), &bytes, source.data(), (u32)source.size(), nullptr, 0, 0);
        return bytes;
    }
    case CODEC_ZLIB: {
        out->resize(compressBound(source.size()));
        // Holds the capacity on entry and the compressed length on return.
        uLongf bytes = out->size();
        compress2(out->data(), &bytes, source.data(), source.size(), level);
        return bytes;
    }
    case CODEC_ZSTD:
        out->resize(ZSTD_compressBound(source.size()));
        return ZSTD_compress(out->data(), out->size(), source.data(), source.size(), level);
    case CODEC_LIBDEFLATE: {
        // Made and freed on each call. The benchmarks here use this codec only to prepare streams
        // for decoding, so that cost is not timed. The stream is raw deflate, without the header
        // and checksum that zlib's compress2 adds.
        libdeflate_compressor *compressor = libdeflate_alloc_compressor(level);
        out->resize(libdeflate_deflate_compress_bound(compressor, source.size()));
        size_t bytes = libdeflate_deflate_compress(compressor, source.data(), source.size(),
                                                   out->data(), out->size());
        libdeflate_free_compressor(compressor);
        return bytes;
    }
    }
    return 0;
}

// `out` must already have the size of the original data, since that is the capacity given to each
// decoder. `bytes` is the stream's length, which can be less than compressed.size(). Decoder
// results are not looked at here; callers compare the output instead.
void DecompressWith(Codec codec, const std::vector<u8> &compressed, size_t bytes,
                    std::vector<u8> *out) {
    switch (codec) {
    case CODEC_CMP:
        CmpDecompress(out->data(), (u32)out->size(), compressed.data(), (u32)bytes, nullptr, 0);
        break;
    case CODEC_ZLIB: {
        uLongf size = out->size();
        uncompress(out->data(), &size, compressed.data(), bytes);
        break;
    }
    case CODEC_ZSTD:
        ZSTD_decompress(out->data(), out->size(), compressed.data(), bytes);
        break;
    case CODEC_LIBDEFLATE: {
        // Created on the first call and kept for the life of the process, so later calls pay only
        // for decoding.
        static libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
        // With a null pointer for the actual size, libdeflate accepts only a stream that fills
        // `out` exactly.
        libdeflate_deflate_decompress(decompressor, compressed.data(), bytes, out->data(),
                                      out->size(), nullptr);
        break;
    }
    }
}

template <Codec codec> void BM_Compress(benchmark::State &state) {
    int kind = (int)state.range(0);
    const std::vector<u8> &source = Sample(kind);
    std::vector<u8> out;
    size_t bytes = 0;
    // `out` is reused, so after the first iteration its resize to the same size neither allocates
    // nor clears memory. `bytes` keeps the last length for the ratio.
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = CompressWith(codec, (int)state.range(1), source, &out));
    Report(state, kind, source.size(), bytes);
}

template <Codec codec> void BM_Decompress(benchmark::State &state) {
    int kind = (int)state.range(0);
    const std::vector<u8> &source = Sample(kind);
    std::vector<u8> compressed;
    // Compresses once, outside the timed loop; the level affects only the stream that is being
    // decoded.
    size_t bytes = CompressWith(codec, (int)state.range(1), source, &compressed);
    std::vector<u8> out(source.size());
    for (auto _ : state) {
        DecompressWith(codec, compressed, bytes, &out);
        benchmark::DoNotOptimize(out.data());
    }
    // Checks what the last iteration left in `out`. A mismatch marks the run as failed, so no
    // speed is reported for a wrong result.
    if (out != source)
        state.SkipWithError("round trip failed");
    Report(state, kind, source.size(), bytes);
}

// Registers each kind at each level, in the argument order the benchmarks read: five kinds at
// levels 1, 6 and 9 make 15 runs.
void KindsAndLevels(benchmark::internal::Benchmark *b, std::initializer_list<int> levels) {
    b->ArgNames({"kind", "level"});
    for (int kind = 0; kind < 5; ++kind)
        for (int level : levels)
            b->Args({kind, level});
    b->Unit(benchmark::kMillisecond);
}

// The 0 only fills the level argument, which CODEC_CMP does not use.
BENCHMARK(BM_Compress<CODEC_CMP>)->Apply([](auto *b) { KindsAndLevels(b, {0}); });
BENCHMARK(BM_Decompress<CODEC_CMP>)->Apply([](auto *b) { KindsAndLevels(b, {0}); });
BENCHMARK(BM_Compress<CODEC_ZLIB>)->Apply([](auto *b) { KindsAndLevels(b, {1, 6, 9}); });
BENCHMARK(BM_Decompress<CODEC_ZLIB>)->Apply([](auto *b) { KindsAndLevels(b, {6}); });
BENCHMARK(BM_Compress<CODEC_ZSTD>)->Apply([](auto *b) { KindsAndLevels(b, {1, 3, 19}); });
BENCHMARK(BM_Decompress<CODEC_ZSTD>)->Apply([](auto *b) { KindsAndLevels(b, {3}); });
BENCHMARK(BM_Decompress<CODEC_LIBDEFLATE>)->Apply([](auto *b) { KindsAndLevels(b, {6}); });

// The fastest of the timed runs of each, so that other work on a shared
// machine shows as little as possible in the ratio.
class CRaceTimer {
  public:
    // Calls the two back to back, with the middle time stamp ending one and starting the other, so
    // both see nearly the same machine conditions.
    template <typename Ours, typename Theirs> void Run(Ours ours, Theirs theirs) {
        auto start = std::chrono::steady_clock::now();
        ours();
        auto middle = std::chrono::steady_clock::now();
        theirs();
        auto end = std::chrono::steady_clock::now();
        // The minima are kept separately, so the two fastest runs may come from different
        // iterations.
        m_ours = std::min(m_ours, middle - start);
        m_theirs = std::min(m_theirs, end - middle);
    }
    void Report(benchmark::State &state) const {
        // If theirs took 3 ms at best and ours 2 ms, the speed is 1.5. Needs at least one Run
        // before it to mean anything.
        state.counters["speed"] = (double)m_theirs.count() / (double)m_ours.count();
    }

  private:
    std::chrono::steady_clock::duration m_ours = std::chrono::steady_clock::duration::max();
    std::chrono::steady_clock::duration m_theirs = std::chrono::steady_clock::duration::max();
};

// Our decoder against a peer's on the same data (the peer's stream at the
// given level).
template <Codec peer> void BM_DecompressVs(benchmark::State &state) {
    int kind = (int)state.range(0);
    const std::vector<u8> &source = Sample(kind);
    std::vector<u8> ours, theirs;
    // Each decoder reads the stream its own compressor made from the same source, so the streams
    // differ in size and format while the output must be identical.
    size_t oursBytes = CompressWith(CODEC_CMP, 0, source, &ours);
    size_t theirsBytes = CompressWith(peer, (int)state.range(1), source, &theirs);
    std::vector<u8> out(source.size()), zout(source.size());
    CRaceTimer timer;
    for (auto _ : state) {
        timer.Run([&] { DecompressWith(CODEC_CMP, ours, oursBytes, &out); },
                  [&] { DecompressWith(peer, theirs, theirsBytes, &zout); });
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(zout.data());
    }
    if (out != source || zout != source)
        state.SkipWithError("round trip failed");
    // The ratio describes our stream. The framework's time and byte rate span both decoders, so
    // "speed" is the figure that compares them.
    Report(state, kind, source.size(), oursBytes);
    timer.Report(state);
}
void BM_DecompressVsZlib(benchmark::State &state) { BM_DecompressVs<CODEC_ZLIB>(state); }
void BM_DecompressVsLibdeflate(benchmark::State &state) {
    BM_DecompressVs<CODEC_LIBDEFLATE>(state);
}
BENCHMARK(BM_DecompressVsZlib)->Apply([](auto *b) { KindsAndLevels(b, {6}); });
BENCHMARK(BM_DecompressVsLibdeflate)->Apply([](auto *b) { KindsAndLevels(b, {6}); });

// ---------------------------------------------------------------------------
// Patches: the revision against the sample

size_t ZstdPatch(int level, const std::vector<u8> &old, const std::vector<u8> &source,
                 std::vector<u8> *out) {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
    // The window must span the old data and the new: 1048576 + 1049576 = 2098152 bytes. That is
    // 1000 more than 2^21, so 22 is the smallest value that covers both.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 22); // reaches back over the whole prefix
    // Refers to the old data without copying it, and applies to the next frame only. `old` must
    // stay alive until the compression below returns.
    ZSTD_CCtx_refPrefix(cctx, old.data(), old.size());
    out->resize(ZSTD_compressBound(source.size()));
    size_t bytes = ZSTD_compress2(cctx, out->data(), out->size(), source.data(), source.size());
    ZSTD_freeCCtx(cctx);
    return bytes;
}

void BM_CmpCompressDelta(benchmark::State &state) {
    int kind = (int)state.range(0);
    const std::vector<u8> &old = Sample(kind), &source = Revision(kind);
    std::vector<u8> out(source.size());
    u32 bytes = 0;
    // The old data is passed on each call, so any work on it is part of the measured time.
    for (auto _ : state)
        CmpCompress(out.data(), &bytes, source.data(), (u32)source.size(), old.data(),
                    (u32)old.size(), 0);
    Report(state, kind, source.size(), bytes);
}

void BM_CmpDecompressDelta(benchmark::State &state) {
    int kind = (int)state.range(0);
    const std::vector<u8> &old = Sample(kind), &source = Revision(kind);
    std::vector<u8> compressed(source.size()), out(source.size());
    u32 bytes = 0;
    // The patch is made once before timing. Decoding must be given the same old data as this call.
    CmpCompress(compressed.data(), &bytes, source.data(), (u32)source.size(), old.data(),
                (u32)old.size(), 0);
    for (auto _ : state)
        CmpDecompress(out.data(), (u32)out.size(), compressed.data(), bytes, old.data(),
                      (u32)old.size());
    if (out != source)
        state.SkipWithError("round trip failed");
    Report(state, kind, source.size(), bytes);
}

void BM_ZstdPatch(benchmark::State &state) {
    int kind = (int)state.range(0);
    const std::vector<u8> &old = Sample(kind), &source = Revision(kind);
    std::vector<u8> out;
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = ZstdPatch((int)state.range(1), old, source, &out));
    Report(state, kind, source.size(), bytes);
}

void BM_ZstdApplyPatch(benchmark::State &state) {
    int kind = (int)state.range(0);
    const std::vector<u8> &old = Sample(kind), &source = Revision(kind);
    std::vector<u8> compressed, out(source.size());
    size_t bytes = ZstdPatch((int)state.range(1), old, source, &compressed);
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    for (auto _ : state) {
        // A prefix serves a single frame, so it has to be set again before each decompression;
        // without this the second iteration would decode with no old data.
        ZSTD_DCtx_refPrefix(dctx, old.data(), old.size());
        ZSTD_decompressDCtx(dctx, out.data(), out.size(), compressed.data(), bytes);
    }
    ZSTD_freeDCtx(dctx);
    if (out != source)
        state.SkipWithError("round trip failed");
    Report(state, kind, source.size(), bytes);
}

void DeltaKinds(benchmark::internal::Benchmark *b, std::initializer_list<int> levels) {
    b->ArgNames({"kind", "level"});
    // Covers texture, chunks and utf16 only; the random and zero-filled kinds are left out of the
    // patch runs.
    for (int kind : {0, 1, 2})
        for (int level : levels)
            b->Args({kind, level});
    b->Unit(benchmark::kMillisecond);
}

void BM_DeltaDecodeVsZstd(benchmark::State &state) {
    int kind = (int)state.range(0);
    const std::vector<u8> &old = Sample(kind), &source = Revision(kind);
    std::vector<u8> ours(source.size()), theirs, out(source.size()), zout(source.size());
    u32 oursBytes = 0;
    CmpCompress(ours.data(), &oursBytes, source.data(), (u32)source.size(), old.data(),
                (u32)old.size(), 0);
    size_t theirsBytes = ZstdPatch((int)state.range(1), old, source, &theirs);
    // One context serves all iterations, which keeps its creation out of the times compared.
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    CRaceTimer timer;
    for (auto _ : state) {
        timer.Run(
            [&] {
                CmpDecompress(out.data(), (u32)out.size(), ours.data(), oursBytes, old.data(),
                              (u32)old.size());
            },
            [&] {
                // Setting the prefix again is part of zstd's timed share, as passing the old data
                // is part of ours.
                ZSTD_DCtx_refPrefix(dctx, old.data(), old.size());
                ZSTD_decompressDCtx(dctx, zout.data(), zout.size(), theirs.data(), theirsBytes);
            });
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(zout.data());
    }
    ZSTD_freeDCtx(dctx);
    // Both outputs are checked, so a wrong result from either decoder fails the run.
    if (out != source || zout != source)
        state.SkipWithError("round trip failed");
    Report(state, kind, source.size(), oursBytes);
    timer.Report(state);
}

BENCHMARK(BM_CmpCompressDelta)->Apply([](auto *b) { DeltaKinds(b, {0}); });
BENCHMARK(BM_CmpDecompressDelta)->Apply([](auto *b) { DeltaKinds(b, {0}); });
BENCHMARK(BM_ZstdPatch)->Apply([](auto *b) { DeltaKinds(b, {3, 19}); });
// Decoding is measured on level 19 patches only, while making them is timed at levels 3 and 19.
BENCHMARK(BM_ZstdApplyPatch)->Apply([](auto *b) { DeltaKinds(b, {19}); });
BENCHMARK(BM_DeltaDecodeVsZstd)->Apply([](auto *b) { DeltaKinds(b, {19}); });

} // namespace
