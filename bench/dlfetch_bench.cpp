// Filling a fresh data archive from a file server over loopback: the file
// client asks the test peer's file role for N files (16 KB each, listed in
// its dependency table), receives, checks and stores them; beside it the
// same bytes through a plain loopback socket, read as they come.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/os/win32/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "platform/control/platform_control.h"
#include "platform/control/socket_control.h"
#include "tools/depwrite/depwrite.h"
#include "tools/vxpeer/peer_file.h"
#include "vx/download/dlclient.h"
#include "vx/download/dlfind.h"

namespace {

constexpr u32 FETCH_FILE_BYTES = 16384;
// Bases run upwards from here and each file's id is twice its base, so the first file is 600000.
// All those ids are even and cannot meet the odd dependency table id.
constexpr u32 FETCH_FIRST_BASE = 300000;
constexpr u32 FETCH_DEP_FILE_ID = 100001;
const char *const ADDRESS = "127.0.0.2";

// The index is the seed, so both benchmarks move identical bytes for the same file number. The
// first 8192 bytes are letters from a to h, the rest random bytes.
std::vector<u8> FileData(u32 index) {
    // Half text-like, half noise: the peer sends it compressed.
    std::mt19937 rng(index);
    std::vector<u8> data(FETCH_FILE_BYTES);
    for (u32 i = 0; i < FETCH_FILE_BYTES; ++i)
        data[i] = i < FETCH_FILE_BYTES / 2 ? (u8)('a' + rng() % 8) : (u8)rng();
    return data;
}

// Builds what the peer serves: count data files, then the dependency table that lists them, itself
// served as a file under the id given in depFileId.
PeerFileScenario Scenario(u32 count) {
    PeerFileScenario scenario;
    scenario.depFileId = FETCH_DEP_FILE_ID;
    std::vector<DepRecord> records;
    for (u32 i = 0; i < count; ++i) {
        const u32 base = FETCH_FIRST_BASE + i;
        scenario.files.push_back({2 * base, base, FileData(i)});
        records.push_back({2 * base, base, {}});
    }
    scenario.files.push_back({FETCH_DEP_FILE_ID, 4097, DepTableWrite(records)});
    scenario.addresses = {{ADDRESS}};
    return scenario;
}

// Name 1 leads to the peer's address; the others do not exist.
void MapNames() {
    in_addr address;
    inet_pton(AF_INET, ADDRESS, &address);
    // Walks all the server names the client can form, so that none of them is left to a real
    // lookup. The narrowing to char below relies on the names being ASCII.
    for (u32 n = 1; n <= FILESRV_NAMES; ++n) {
        char16_t wide[128];
        FileSrvGetHostName(n, 0, wide, 128);
        std::string name(wide, wide + std::char_traits<char16_t>::length(wide));
        // Already in network byte order, as inet_pton stores it.
        u32 value = address.s_addr;
        PlatformLookupMapName(name.c_str(), &value, n == 1 ? 1 : 0);
    }
}

// Returns the new folder's path, or an empty string when it cannot be made. An empty TMPDIR counts
// as unset.
std::string TempFolder() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vxfetchbenchXXXXXX";
    // mkdtemp replaces the trailing X characters in place, so the pattern itself becomes the
    // result.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

void BM_FetchIntoFreshArchive(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    VxFilePeer peer(Scenario(count));
    if (!peer.Start(0)) {
        state.SkipWithError("the peer could not listen");
        return;
    }
    // The peer was started with port 0 and so picks its own port, known only after Start. This
    // mapping and the names must be in place before the client first connects.
    PlatformSocketMapPort(FILESRV_PORT, peer.Port());
    MapNames();
    // The client asks by base, not by file id.
    std::vector<u32> bases(count);
    for (u32 i = 0; i < count; ++i)
        bases[i] = FETCH_FIRST_BASE + i;
    const std::string dir = TempFolder();
    for (auto _ : state) {
        // Widens byte by byte, which is right only for an ASCII folder name.
        std::u16string host = std::u16string(dir.begin(), dir.end()) + u"/Vx.dat";
        char16_t path[PATH_MAX_CHARS];
        PathFromString(path, host.c_str(), PATH_MAX_CHARS);
        u32 error = 0;
        HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        // Leaves the loop rather than the function, so the peer, the mappings and the folder are
        // still cleaned up.
        if (!archive) {
            state.SkipWithError("the archive could not be made");
            break;
        }
        FileCliInitialize(ArchiveGetIo(archive), 0);
        const u32 sequence = FileCliRequestFiles(bases.data(), count, 1);
        // The client advances through FileCliUpdate on this thread. The 200 microsecond sleep
        // keeps the wait from spinning, but also adds a little to the measured time.
        while (FileCliGetTaskState(sequence) != FILECLI_STATE_COMPLETE) {
            FileCliUpdate();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Within the timed part, so that storing the files counts as well as receiving them.
        ArchiveCommitWait(archive);
        // The client was given the archive's I/O, so it goes before the archive is closed.
        FileCliDestroy();
        ArchiveClose(archive);
        // The file can remain open for a while after ArchiveClose. It is removed only once
        // released, untimed, so the next iteration starts from an empty archive.
        state.PauseTiming();
        while (DiskFileIsOpen(path))
            usleep(100);
        std::filesystem::remove(dir + "/Vx.dat");
        state.ResumeTiming();
    }
    peer.Stop();
    PlatformLookupMapClear();
    PlatformSocketMapClear();
    std::filesystem::remove_all(dir);
    // The value is for one iteration, 16.384 for 1000 files. The flag multiplies it by the
    // iterations and divides by the time, giving megabytes per second of file data without the
    // dependency table.
    state.counters["MB"] = benchmark::Counter((double)count * FETCH_FILE_BYTES / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FetchIntoFreshArchive)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same files' bytes written by one thread into a loopback connection
// and read by another as they come.
void BM_FetchRawSocketOfTheSameBytes(benchmark::State &state) {
    const u32 count = (u32)state.range(0);
    std::vector<std::vector<u8>> files;
    for (u32 i = 0; i < count; ++i)
        files.push_back(FileData(i));
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in name = {};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is zero, so the system chooses a free one. getsockname then writes it into name,
    // which the writer connects to.
    bind(listener, (sockaddr *)&name, sizeof(name));
    socklen_t length = sizeof(name);
    getsockname(listener, (sockaddr *)&name, &length);
    listen(listener, 1);
    std::vector<u8> buffer(65536);
    for (auto _ : state) {
        // Captures by reference, which holds because the thread is joined within the same
        // iteration. The listener already listens, so connect can succeed before accept is
        // reached.
        std::thread writer([&] {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(fd, (sockaddr *)&name, sizeof(name)) == 0) {
                for (const std::vector<u8> &file : files) {
                    // send may take only part of the data, so the rest is offered again from where
                    // it stopped.
                    for (size_t sent = 0; sent < file.size();) {
                        ssize_t n = send(fd, file.data() + sent, file.size() - sent, 0);
                        if (n <= 0)
                            break;
                        sent += (size_t)n;
                    }
                }
            }
            // Closing ends the stream: the reader's recv then returns 0 and its loop stops.
            close(fd);
        });
        int reader = accept(listener, nullptr, nullptr);
        size_t total = 0;
        for (ssize_t n; (n = recv(reader, buffer.data(), buffer.size(), 0)) > 0;)
            total += (size_t)n;
        close(reader);
        writer.join();
        // Keeps the byte count, and with it the reading loop's result, from being optimised away.
        benchmark::DoNotOptimize(total);
    }
    close(listener);
    state.counters["MB"] = benchmark::Counter((double)count * FETCH_FILE_BYTES / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FetchRawSocketOfTheSameBytes)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
