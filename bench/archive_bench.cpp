// Reads from the data archive by file id against one file per id in a
// directory read with pread, and the latency of a commit. The data set (500
// files of 4 to 64 KB, half text-like, half random) is made once in a
// temporary folder and removed at exit. The archive stores the text-like
// files compressed and the random ones as they are (stored).
//
// "Cold" opens the archive afresh for every pass, so the index is loaded and
// no stream is held in memory; the host's page cache stays warm throughout,
// for the archive and the directory alike.
//
// BM_WarmArchiveVsPread times, in turn on the same files, the reads from the
// warm archive, the pread of the separate files and the decompression alone
// of the compressed files' stored bytes, and keeps the fastest pass of each.
// It prints "ratio" (pread's time over the archive's: above 1 is faster) and,
// where files are compressed,
// "outside" (the share of the archive's time not spent decompressing) and
// "vs_decomp" (decompression's time over the archive's: 1 is the bound).
// The argument picks the files: 0 all, 1 the stored ones, 2 the compressed
// ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/compress/cmpapi.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"

namespace {

constexpr u32 BENCH_FILE_COUNT = 500;
constexpr u32 BENCH_FIRST_ID = 1000;

std::u16string Widen(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

std::vector<u8> MakeContents(std::mt19937 &rng, u32 size, bool text) {
    static const char WORDS[][8] = {"stone", "river", "mill", "gate", "tower", "field", "road", "north"};
    std::vector<u8> data(size);
    for (u32 i = 0; i < size;) {
        if (text) {
            const char *word = WORDS[rng() % 8];
            for (u32 j = 0; word[j] && i < size; ++j)
                data[i++] = (u8)word[j];
            if (i < size)
                data[i++] = ' ';
        } else {
            data[i++] = (u8)rng();
        }
    }
    return data;
}

void WaitClosed(const char16_t *path) {
    while (DiskFileIsOpen(path))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// The data set: an archive holding every file by id, and the same files one
// per id in a directory.
class DataSet {
public:
    DataSet() {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vxbenchXXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data()))
            abort();
        m_host = buffer.data();
        std::filesystem::create_directory(m_host + "/files");
        char16_t full[PATH_MAX_CHARS];
        if (!PathFromString(full, Widen(m_host + "/bench.dat").c_str(), PATH_MAX_CHARS))
            abort();
        m_archivePath = full;

        std::mt19937 rng(7);
        HArchive archive = OpenArchive();
        for (u32 i = 0; i < BENCH_FILE_COUNT; ++i) {
            u32 size = 4096 + rng() % (60 * 1024 + 1);
            bool text = i % 2 == 0;
            std::vector<u8> data = MakeContents(rng, size, text);
            m_bytes += size;
            m_sizes.push_back(size);
            if (text) {
                // As the archive stores it: text-like data always compresses.
                std::vector<u8> packed(size);
                u32 packedBytes = 0;
                CmpCompress(packed.data(), &packedBytes, data.data(), size, nullptr, 0, 0);
                if (packedBytes >= size)
                    abort();
                packed.resize(packedBytes);
                m_packed.push_back(std::move(packed));
            } else {
                m_packed.emplace_back();
            }
            u32 error = 0;
            HFile file = FileOpenInArchive(archive, BENCH_FIRST_ID + i, 0, FILE_OPEN_WRITE, &error);
            if (!file || !FileWrite(file, data.data(), size))
                abort();
            FileClose(file);
            int fd = open(FilePath(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || write(fd, data.data(), size) != (ssize_t)size)
                abort();
            close(fd);
        }
        if (ArchiveCommitWait(archive))
            abort();
        CloseArchive(archive);
    }
    ~DataSet() {
        std::error_code ignored;
        std::filesystem::remove_all(m_host, ignored);
    }

    HArchive OpenArchive() const {
        u32 error = 0;
        HArchive archive = ArchiveOpen(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (!archive)
            abort();
        ArchiveSetAutoCommit(archive, false);
        return archive;
    }
    void CloseArchive(HArchive archive) const {
        ArchiveClose(archive);
        WaitClosed(m_archivePath.c_str());
    }
    std::string FilePath(u32 index) const { return m_host + "/files/" + std::to_string(BENCH_FIRST_ID + index); }

    bool IsCompressed(u32 index) const { return !m_packed[index].empty(); }
    // Whether the file belongs to the bench's selection (0 all, 1 stored, 2
    // compressed).
    bool Selected(u32 index, int64_t kind) const {
        return kind == 0 || (kind == 2) == IsCompressed(index);
    }

    u64 m_bytes = 0;
    std::vector<u32> m_sizes;
    std::vector<std::vector<u8>> m_packed; // compressed files' stored bytes, empty for stored files

private:
    std::string m_host;
    std::u16string m_archivePath;
};

const DataSet &Data() {
    static DataSet s_data;
    return s_data;
}

// Reads the selected files of the set by id; the bytes read.
u64 ReadAllFromArchive(HArchive archive, int64_t kind = 0) {
    const DataSet &set = Data();
    u64 total = 0;
    for (u32 i = 0; i < BENCH_FILE_COUNT; ++i) {
        if (!set.Selected(i, kind))
            continue;
        u32 error = 0;
        HFile file = FileOpenInArchive(archive, BENCH_FIRST_ID + i, 0, FILE_OPEN_READ, &error);
        if (!file)
            abort();
        u32 bytes = 0;
        void *data = FileLock(file, &bytes);
        if (bytes)
            benchmark::DoNotOptimize(((const volatile u8 *)data)[bytes - 1]);
        total += bytes;
        FileUnlock(file, data);
        FileClose(file);
    }
    return total;
}

// Reads the selected files of the directory with open, fstat and pread; the
// bytes read.
u64 ReadAllFromDirectory(const std::vector<std::string> &paths, std::vector<u8> &buffer, int64_t kind = 0) {
    const DataSet &set = Data();
    u64 total = 0;
    for (u32 i = 0; i < BENCH_FILE_COUNT; ++i) {
        if (!set.Selected(i, kind))
            continue;
        int fd = open(paths[i].c_str(), O_RDONLY);
        struct stat status;
        if (fd < 0 || fstat(fd, &status) != 0)
            abort();
        buffer.resize((size_t)status.st_size);
        for (off_t done = 0; done < status.st_size;) {
            ssize_t got = pread(fd, buffer.data() + done, (size_t)(status.st_size - done), done);
            if (got <= 0)
                abort();
            done += got;
        }
        benchmark::DoNotOptimize(buffer.data());
        total += (u64)status.st_size;
        close(fd);
    }
    return total;
}

// Decompresses the selected compressed files from memory; the bytes made.
u64 DecompressAll(std::vector<u8> &buffer, int64_t kind) {
    const DataSet &set = Data();
    u64 total = 0;
    for (u32 i = 0; i < BENCH_FILE_COUNT; ++i) {
        if (!set.Selected(i, kind) || !set.IsCompressed(i))
            continue;
        u32 size = set.m_sizes[i];
        buffer.resize(size);
        const std::vector<u8> &packed = set.m_packed[i];
        if (!CmpDecompress(buffer.data(), size, packed.data(), (u32)packed.size(), nullptr, 0))
            abort();
        benchmark::DoNotOptimize(buffer.data());
        total += size;
    }
    return total;
}

std::vector<std::string> DirectoryPaths() {
    std::vector<std::string> paths;
    for (u32 i = 0; i < BENCH_FILE_COUNT; ++i)
        paths.push_back(Data().FilePath(i));
    return paths;
}

void BM_ArchiveReadCold(benchmark::State &state) {
    const DataSet &data = Data();
    for (auto _ : state) {
        HArchive archive = data.OpenArchive();
        if (ReadAllFromArchive(archive) != data.m_bytes)
            abort();
        state.PauseTiming();
        data.CloseArchive(archive);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * data.m_bytes));
    state.SetItemsProcessed(state.iterations() * BENCH_FILE_COUNT);
}

void BM_ArchiveReadWarm(benchmark::State &state) {
    const DataSet &data = Data();
    HArchive archive = data.OpenArchive();
    ReadAllFromArchive(archive);
    for (auto _ : state) {
        if (ReadAllFromArchive(archive) != data.m_bytes)
            abort();
    }
    data.CloseArchive(archive);
    state.SetBytesProcessed((int64_t)(state.iterations() * data.m_bytes));
    state.SetItemsProcessed(state.iterations() * BENCH_FILE_COUNT);
}

// As a loader reads a batch: every file opened first, then each locked and
// closed, so that all 500 are open at once.
void BM_ArchiveReadWarmBatch(benchmark::State &state) {
    const DataSet &data = Data();
    HArchive archive = data.OpenArchive();
    ReadAllFromArchive(archive);
    std::vector<HFile> files(BENCH_FILE_COUNT);
    for (auto _ : state) {
        for (u32 i = 0; i < BENCH_FILE_COUNT; ++i) {
            u32 error = 0;
            files[i] = FileOpenInArchive(archive, BENCH_FIRST_ID + i, 0, FILE_OPEN_READ, &error);
            if (!files[i])
                abort();
        }
        u64 total = 0;
        for (HFile file : files) {
            u32 bytes = 0;
            void *contents = FileLock(file, &bytes);
            if (bytes)
                benchmark::DoNotOptimize(((const volatile u8 *)contents)[bytes - 1]);
            total += bytes;
            FileUnlock(file, contents);
            FileClose(file);
        }
        if (total != data.m_bytes)
            abort();
    }
    data.CloseArchive(archive);
    state.SetBytesProcessed((int64_t)(state.iterations() * data.m_bytes));
    state.SetItemsProcessed(state.iterations() * BENCH_FILE_COUNT);
}

void BM_DirectoryPread(benchmark::State &state) {
    const DataSet &data = Data();
    std::vector<std::string> paths = DirectoryPaths();
    std::vector<u8> buffer;
    for (auto _ : state) {
        if (ReadAllFromDirectory(paths, buffer) != data.m_bytes)
            abort();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * data.m_bytes));
    state.SetItemsProcessed(state.iterations() * BENCH_FILE_COUNT);
}

void BM_WarmArchiveVsPread(benchmark::State &state) {
    const DataSet &data = Data();
    int64_t kind = state.range(0);
    std::vector<std::string> paths = DirectoryPaths();
    std::vector<u8> buffer;
    HArchive archive = data.OpenArchive();
    u64 expected = ReadAllFromArchive(archive, kind);
    // The fastest pass of each, as the machine may be shared.
    using Clock = std::chrono::steady_clock;
    Clock::duration ours = Clock::duration::max(), theirs = ours, decompression = ours;
    for (auto _ : state) {
        auto start = Clock::now();
        if (ReadAllFromArchive(archive, kind) != expected)
            abort();
        auto archiveDone = Clock::now();
        if (ReadAllFromDirectory(paths, buffer, kind) != expected)
            abort();
        auto preadDone = Clock::now();
        DecompressAll(buffer, kind);
        auto end = Clock::now();
        ours = std::min(ours, archiveDone - start);
        theirs = std::min(theirs, preadDone - archiveDone);
        decompression = std::min(decompression, end - preadDone);
    }
    data.CloseArchive(archive);
    double ourTime = (double)ours.count();
    state.counters["ratio"] = (double)theirs.count() / ourTime;
    if (kind != 1) {
        state.counters["outside"] = (ourTime - (double)decompression.count()) / ourTime;
        state.counters["vs_decomp"] = (double)decompression.count() / ourTime;
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * expected));
}

// One stream of 16 KB written, then a commit waited for (its flushes reach
// the disk).
void BM_ArchiveCommitLatency(benchmark::State &state) {
    const DataSet &data = Data();
    HArchive archive = data.OpenArchive();
    std::mt19937 rng(11);
    std::vector<u8> contents = MakeContents(rng, 16 * 1024, true);
    u32 round = 0;
    for (auto _ : state) {
        contents[round % contents.size()] ^= 1; // not the same bytes twice
        u32 error = 0;
        HFile file = FileOpenInArchive(archive, 1 + round++ % 16, 0, FILE_OPEN_WRITE, &error);
        if (!file || !FileWrite(file, contents.data(), (u32)contents.size()))
            abort();
        FileClose(file);
        if (ArchiveCommitWait(archive))
            abort();
    }
    data.CloseArchive(archive);
}

BENCHMARK(BM_ArchiveReadCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveReadWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveReadWarmBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectoryPread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmArchiveVsPread)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveCommitLatency)->Unit(benchmark::kMicrosecond);

} // namespace
