// Reads from the data archive by file id against one file per id in a
// directory read with pread, and the latency of a commit. The data set (500
// files of 4 to 64 KB, half text-like, half random) is made once in a
// temporary folder and removed at exit.
//
// "Cold" opens the archive afresh for every pass, so the index is loaded and
// no stream is held in memory; the host's page cache stays warm throughout,
// for the archive and the directory alike.
#include <benchmark/benchmark.h>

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
            std::vector<u8> data = MakeContents(rng, size, i % 2 == 0);
            m_bytes += size;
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

    u64 m_bytes = 0;

private:
    std::string m_host;
    std::u16string m_archivePath;
};

const DataSet &Data() {
    static DataSet s_data;
    return s_data;
}

// Reads every file of the set by id; the bytes read.
u64 ReadAllFromArchive(HArchive archive) {
    u64 total = 0;
    for (u32 i = 0; i < BENCH_FILE_COUNT; ++i) {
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

void BM_DirectoryPread(benchmark::State &state) {
    const DataSet &data = Data();
    std::vector<std::string> paths;
    for (u32 i = 0; i < BENCH_FILE_COUNT; ++i)
        paths.push_back(data.FilePath(i));
    std::vector<u8> buffer;
    for (auto _ : state) {
        u64 total = 0;
        for (const std::string &path : paths) {
            int fd = open(path.c_str(), O_RDONLY);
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
        if (total != data.m_bytes)
            abort();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * data.m_bytes));
    state.SetItemsProcessed(state.iterations() * BENCH_FILE_COUNT);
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
BENCHMARK(BM_DirectoryPread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveCommitLatency)->Unit(benchmark::kMicrosecond);

} // namespace
