// Reading registry store files whose keys have very many siblings: a key with
// 100k values, and a key with 100k subkeys. The time per line should stay
// flat as the count grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win32/registry.h"

namespace {

// A store file as the store seals it: the body, then its checksum line.
std::string Sealed(const std::string &body) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (char c : body) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    char end[40];
    snprintf(end, sizeof(end), "end %016llx\n", static_cast<unsigned long long>(hash));
    return body + end;
}

std::string ManyValues(int64_t count) {
    std::string body = "kestrane-registry 1\nk Settings\n";
    for (int64_t i = 0; i < count; ++i)
        body += "v Value" + std::to_string(i) + " 4 01020304\n";
    return Sealed(body);
}

std::string ManyKeys(int64_t count) {
    std::string body = "kestrane-registry 1\n";
    for (int64_t i = 0; i < count; ++i)
        body += "k Settings Key" + std::to_string(i) + "\nv % 1 61\n";
    return Sealed(body);
}

void Read(benchmark::State &state, const std::string &file) {
    std::string text;
    for (auto _ : state) {
        bool ok = PlatformRegistryStoreReformat(file.data(), file.size(), &text);
        if (!ok)
            state.SkipWithError("the store refused the file");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}

void BM_RegistryReadValues(benchmark::State &state) {
    Read(state, ManyValues(state.range(0)));
}
BENCHMARK(BM_RegistryReadValues)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RegistryReadKeys(benchmark::State &state) {
    Read(state, ManyKeys(state.range(0)));
}
BENCHMARK(BM_RegistryReadKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
