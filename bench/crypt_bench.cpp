// SHA-1, SHA-256 and SHA-512 against OpenSSL (the *VsOpenSsl runs time both
// in turn and print "ratio", OpenSSL's time over ours: above 1 is faster), RC4 against nettle's arcfour, at 64 B,
// 1 KB and 1 MB.
#include <benchmark/benchmark.h>

#include <nettle/arcfour.h>
#include <openssl/evp.h>

#include <chrono>
#include <vector>

#include "base/crypt/cptapi.h"
#include "base/crypt/cptsha.h"
#include "base/crypt/cptsha512.h"

namespace {

// Times one-shot digests and RC4 over a repeatable pseudo-random buffer. Thin wrappers pick the
// algorithm for shared bodies that time one library each, while BM_DigestRatio takes our hash as a
// function pointer and times both sides within one loop. Hash runs start a fresh message every
// iteration; the RC4 runs set the key once and carry the cipher state from call to call. The
// portable runs change a setting that the other SHA runs depend on, and put it back afterwards.
std::vector<u8> Data(size_t bytes) {
    std::vector<u8> data(bytes);
    u32 x = 0x12345678;
    for (u8 &b : data) {
        x = x * 1664525 + 1013904223;
        b = (u8)(x >> 24);
    }
    return data;
}

void BM_CryptHash(benchmark::State &state, u32 algorithm) {
    std::vector<u8> data = Data((size_t)state.range(0));
    // Room for the larger of the two digests passed through here: SHA-1 writes 20 bytes, SHA-256
    // all 32. SHA-512 needs 64 and has its own function.
    u8 digest[32];
    for (auto _ : state) {
        CryptHashBuffer(algorithm, digest, (u32)data.size(), data.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenSslDigest(benchmark::State &state, const EVP_MD *md) {
    std::vector<u8> data = Data((size_t)state.range(0));
    // Allocated once outside the loop, so that the timing covers hashing and not the context's
    // allocation.
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    u8 digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    for (auto _ : state) {
        // Needed every iteration: EVP_DigestFinal_ex ends the message, and the context takes no
        // more data until it is initialised again.
        EVP_DigestInit_ex(context, md, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &size);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Sha1(benchmark::State &state) {
    BM_CryptHash(state, CRYPT_ALG_SHA1);
}
void BM_OpenSslSha1(benchmark::State &state) {
    BM_OpenSslDigest(state, EVP_sha1());
}
void BM_Sha256(benchmark::State &state) {
    BM_CryptHash(state, CRYPT_ALG_SHA256);
}
void BM_OpenSslSha256(benchmark::State &state) {
    BM_OpenSslDigest(state, EVP_sha256());
}
// The portable code, as on processors without SHA instructions.
void BM_Sha1Portable(benchmark::State &state) {
    bool used = ShaUseProcessorInstructions(false);
    BM_CryptHash(state, CRYPT_ALG_SHA1);
    // Hands back what the first call returned, so that benchmarks run later in this process do not
    // stay on the portable code.
    ShaUseProcessorInstructions(used);
}
void BM_Sha256Portable(benchmark::State &state) {
    bool used = ShaUseProcessorInstructions(false);
    BM_CryptHash(state, CRYPT_ALG_SHA256);
    ShaUseProcessorInstructions(used);
}
void BM_Sha512(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    u8 digest[SHA512_DIGEST_BYTES];
    for (auto _ : state) {
        Sha512(digest, data.data(), (u32)data.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
void BM_OpenSslSha512(benchmark::State &state) {
    BM_OpenSslDigest(state, EVP_sha512());
}

// Times our digest and OpenSSL's on the same data in turn.
void BM_DigestRatio(benchmark::State &state, void (*hash)(u8 *digest, const u8 *data, u32 bytes),
                    const EVP_MD *md) {
    std::vector<u8> data = Data((size_t)state.range(0));
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Both sides write here in turn, so it must hold the longest digest, SHA-512's 64 bytes. The
    // two results are not compared.
    u8 digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    std::chrono::steady_clock::duration ours{}, theirs{};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        hash(digest, data.data(), (u32)data.size());
        benchmark::DoNotOptimize(digest);
        // One clock reading both ends our interval and starts OpenSSL's, so nothing falls between
        // the two.
        auto middle = std::chrono::steady_clock::now();
        EVP_DigestInit_ex(context, md, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &size);
        benchmark::DoNotOptimize(digest);
        auto end = std::chrono::steady_clock::now();
        ours += middle - start;
        theirs += end - middle;
    }
    EVP_MD_CTX_free(context);
    // Uses summed times, not the fastest run: 200 ms for ours and 300 ms for OpenSSL give 1.5.
    // Reports 0 if no time was measured for ours.
    state.counters["ratio"] = ours.count() ? (double)theirs.count() / (double)ours.count() : 0.0;
}
// Adapts the argument order: CryptHashBuffer takes the length before the data, the function
// pointer after it.
void Sha1Buffer(u8 *digest, const u8 *data, u32 bytes) {
    CryptHashBuffer(CRYPT_ALG_SHA1, digest, bytes, data);
}
void Sha256Buffer(u8 *digest, const u8 *data, u32 bytes) {
    CryptHashBuffer(CRYPT_ALG_SHA256, digest, bytes, data);
}
void Sha512Buffer(u8 *digest, const u8 *data, u32 bytes) {
    Sha512(digest, data, bytes);
}
void BM_Sha1VsOpenSsl(benchmark::State &state) {
    BM_DigestRatio(state, Sha1Buffer, EVP_sha1());
}
void BM_Sha256VsOpenSsl(benchmark::State &state) {
    BM_DigestRatio(state, Sha256Buffer, EVP_sha256());
}
void BM_Sha512VsOpenSsl(benchmark::State &state) {
    BM_DigestRatio(state, Sha512Buffer, EVP_sha512());
}

// One keystream over the whole run, as a connection uses it.
void BM_Rc4(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    // The 20 key bytes come from a temporary vector that is destroyed at the end of this
    // statement.
    HCryptKey key = CryptKeyCreate(CRYPT_ALG_RC4, 20, Data(20).data());
    CArray<u8> output;
    for (auto _ : state) {
        CryptProcess(key, &output, (u32)data.size(), data.data());
        benchmark::DoNotOptimize(output.m_data);
    }
    HandleRelease(key);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_NettleArcfour(benchmark::State &state) {
    std::vector<u8> data = Data((size_t)state.range(0));
    std::vector<u8> output(data.size());
    arcfour_ctx context;
    // The same 20-byte key as in BM_Rc4; Data restarts from its fixed seed on each call.
    arcfour_set_key(&context, 20, Data(20).data());
    for (auto _ : state) {
        arcfour_crypt(&context, data.size(), output.data(), data.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Padding adds at least 9 bytes, so with 64-byte blocks the 64-byte message takes two blocks and 1
// KB takes 17.
BENCHMARK(BM_Sha1)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_OpenSslSha1)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Sha256)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_OpenSslSha256)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Sha1Portable)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Sha256Portable)->Arg(64)->Arg(1024)->Arg(1 << 20);
// SHA-512 has 128-byte blocks and at least 17 bytes of padding: 64 bytes fit in one block, 1 KB
// takes nine.
BENCHMARK(BM_Sha512)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_OpenSslSha512)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Sha1VsOpenSsl)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Sha256VsOpenSsl)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Sha512VsOpenSsl)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_Rc4)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_NettleArcfour)->Arg(64)->Arg(1024)->Arg(1 << 20);

} // namespace
