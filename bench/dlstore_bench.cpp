// Storing downloaded files into a fresh data archive through the storing
// stage (CRC check of the decompressed bytes, the archive's compression,
// the links of base and file id, and the commit to disk), beside a plain
// write of the same decompressed bytes to one file with a flush at the end.
// The files are 16 KB each, text-like (they arrive compressed, as the file
// servers send them); the argument is the number of files. "MB" (a rate) counts
// the decompressed bytes stored per second. The over-the-wire part (the
// file client fetching from the test peer over loopback) is not part of
// this benchmark.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "vx/download/dlclient.h"
#include "vx/download/dldeps.h"
#include "vx/download/dlstore.h"

namespace {

constexpr u32 STORE_FILE_BYTES = 16384;
constexpr u32 STORE_FIRST_BASE = 0x10000;

struct Payload {
    std::vector<u8> data;
    std::vector<u8> compressed;
    u32 crc;
};

const std::vector<Payload> &Payloads(u32 count) {
    static std::vector<Payload> payloads;
    static const char WORDS[][8] = {"stone", "river", "mill", "gate", "tower", "field", "road", "north"};
    std::mt19937 rng(5);
    while (payloads.size() < count) {
        Payload p;
        p.data.resize(STORE_FILE_BYTES);
        for (u32 i = 0; i < STORE_FILE_BYTES;) {
            const char *word = WORDS[rng() % 8];
            for (u32 j = 0; word[j] && i < STORE_FILE_BYTES; ++j)
                p.data[i++] = (u8)word[j];
            if (i < STORE_FILE_BYTES)
                p.data[i++] = (u8)(' ' + rng() % 3);
        }
        p.compressed.resize(STORE_FILE_BYTES);
        u32 bytes = 0;
        CmpCompress(p.compressed.data(), &bytes, p.data.data(), STORE_FILE_BYTES, nullptr, 0, 0);
        p.compressed.resize(bytes);
        u32 fileId = STORE_FIRST_BASE * 2 + (u32)payloads.size();
        p.crc = FileStoreCrc(fileId, p.data.data(), STORE_FILE_BYTES);
        payloads.push_back(std::move(p));
    }
    return payloads;
}

std::string TempFolder() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxstorebenchXXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::u16string ProgramPath(const std::string &host) {
    std::u16string wide(host.begin(), host.end());
    char16_t full[PATH_MAX_CHARS];
    PathFromString(full, wide.c_str(), PATH_MAX_CHARS);
    return full;
}

void BM_StoreIntoFreshArchive(benchmark::State &state) {
    u32 count = (u32)state.range(0);
    const std::vector<Payload> &payloads = Payloads(count);
    std::string dir = TempFolder();
    FileStoreSetManual(true);
    FileDepWorkspace *workspace = nullptr;
    for (auto _ : state) {
        std::u16string path = ProgramPath(dir + "/Vx.dat");
        u32 error = 0;
        CArchiveIo *archive = ArchiveIoOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ArchiveIoSetAutoCommit(archive, false);
        FileStoreStart(archive, nullptr);
        for (u32 i = 0; i < count; ++i) {
            u32 fileId = STORE_FIRST_BASE * 2 + i;
            u32 delta = 0;
            u32 pending = 0;
            FileStoreQuery(&workspace, 1, fileId, STORE_FIRST_BASE + i, &delta, &pending);
            const Payload &p = payloads[i];
            void *data = MEM_ALLOC((u32)p.compressed.size(), 0);
            memcpy(data, p.compressed.data(), p.compressed.size());
            FileStoreOnArrival(fileId, 0, p.crc, STORE_FILE_BYTES, (u32)p.compressed.size(), data);
            FileStoreRunBackground();
        }
        ArchiveIoCommitWait(archive);
        FileStoreQuit();
        FileStoreStop();
        ArchiveIoRelease(archive);
        state.PauseTiming();
        while (DiskFileIsOpen(path.c_str()))
            usleep(100);
        std::filesystem::remove(dir + "/Vx.dat");
        state.ResumeTiming();
    }
    FileDepFreeWorkspace(workspace);
    std::filesystem::remove_all(dir);
    state.counters["MB"] = benchmark::Counter((double)count * STORE_FILE_BYTES / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StoreIntoFreshArchive)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RawWriteOfTheSameBytes(benchmark::State &state) {
    u32 count = (u32)state.range(0);
    const std::vector<Payload> &payloads = Payloads(count);
    std::string dir = TempFolder();
    for (auto _ : state) {
        int fd = open((dir + "/raw.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (u32 i = 0; i < count; ++i)
            benchmark::DoNotOptimize(write(fd, payloads[i].data.data(), STORE_FILE_BYTES));
        fdatasync(fd);
        close(fd);
    }
    std::filesystem::remove_all(dir);
    state.counters["MB"] = benchmark::Counter((double)count * STORE_FILE_BYTES / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawWriteOfTheSameBytes)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
