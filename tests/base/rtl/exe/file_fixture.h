// Test support for the file layer: a temporary folder, paths in the program's
// form, host-side access to the bytes of a file, and generated contents.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h"

namespace file_test {

using Bytes = std::vector<u8>;

inline std::u16string Widen(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

// A folder of its own for every test, removed afterwards.
class TempDir {
public:
    TempDir() {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vxfileXXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        host = mkdtemp(buffer.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(host, ignored);
    }
    std::string Host(const std::string &name) const { return host + "/" + name; }
    // The full path the file layer takes.
    std::u16string Path(const std::string &name) const {
        char16_t full[PATH_MAX_CHARS];
        std::u16string wide = Widen(Host(name));
        EXPECT_TRUE(PathFromString(full, wide.c_str(), PATH_MAX_CHARS));
        return full;
    }

    std::string host;
};

inline Bytes ReadHost(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteHost(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

inline void FlipHostByte(const std::string &path, u64 offset) {
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekg((std::streamoff)offset);
    char c = 0;
    io.read(&c, 1);
    c ^= 0x5A;
    io.seekp((std::streamoff)offset);
    io.write(&c, 1);
}

// Contents: `compressible` gives text-like runs, otherwise random bytes.
inline Bytes MakeData(std::mt19937 &rng, u32 size, bool compressible) {
    Bytes data(size);
    if (compressible) {
        static const char WORDS[] = "kestrane archive stream data file ";
        for (u32 i = 0; i < size; ++i)
            data[i] = (u8)WORDS[(i + rng() % 3) % (sizeof(WORDS) - 1)];
    } else {
        for (auto &b : data)
            b = (u8)rng();
    }
    return data;
}

// Whether nothing holds the disk file open: an exclusive open succeeds.
inline bool HandleReleased(const std::u16string &path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return true;
}

// Waits until a closed archive's disk file has left the table: an archive
// lives on until its pending flushes and markers are done, and an open of the
// same path meanwhile shares it. The file's handle goes in the same step, so
// any open of it succeeds from then on. The path may be in the host's form:
// the table is asked by the full path, the only form it holds. What still
// holds the file is told after a while, and the wait gives up once that has
// not changed for minutes, or after ten, which a hang alone takes.
inline void WaitClosed(const std::u16string &path) {
    char16_t full[PATH_MAX_CHARS];
    ASSERT_TRUE(PathFromString(full, path.c_str(), PATH_MAX_CHARS));
    const auto describe = [&] {
        CArray<char> text;
        DiskFileDescribe(full, &text);
        return text.Count() ? std::string(text.m_data) : std::string();
    };
    auto now = std::chrono::steady_clock::now();
    const auto tell = now + std::chrono::seconds(20);
    const auto giveUp = now + std::chrono::minutes(10);
    auto changed = now;
    bool told = false;
    std::string holders = describe();
    while (!holders.empty() && now - changed < std::chrono::minutes(3) && now < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = std::chrono::steady_clock::now();
        std::string next = describe();
        if (next != holders) {
            holders = next;
            changed = now;
        }
        if (!told && now > tell && !holders.empty()) {
            fprintf(stderr, "still open after 20 s:\n%s", holders.c_str());
            told = true;
        }
    }
    ASSERT_TRUE(holders.empty()) << "the file is held open:\n" << holders;
    ASSERT_FALSE(DiskFileIsOpen(full));
    ASSERT_TRUE(HandleReleased(path));
}

// The stream's whole contents, or nothing with `corrupt` set.
inline Bytes ReadStream(HFile file, bool *corrupt = nullptr) {
    u32 bytes = 0;
    bool bad = false;
    void *data = FileLock(file, &bytes, &bad);
    Bytes result((u8 *)data, (u8 *)data + bytes);
    FileUnlock(file, data);
    if (corrupt)
        *corrupt = bad;
    return result;
}

inline Bytes ReadById(HArchive archive, u32 fileId, u8 stream, bool *corrupt = nullptr, u32 *error = nullptr) {
    u32 openError = 0;
    HFile file = FileOpenInArchive(archive, fileId, stream, FILE_OPEN_READ, &openError);
    if (error)
        *error = openError;
    if (!file)
        return {};
    Bytes result = ReadStream(file, corrupt);
    FileClose(file);
    return result;
}

inline void WriteById(HArchive archive, u32 fileId, u8 stream, const Bytes &data) {
    u32 error = 0;
    HFile file = FileOpenInArchive(archive, fileId, stream, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(FileWrite(file, data.data(), (u32)data.size()));
    FileClose(file);
}

} // namespace file_test
