// The asset pack for test fixtures, drawn and encoded once per test program:
// most of a fixture's set-up went into drawing the pack's pictures again for
// every test. The first fixture gathers the files and keeps them; they are
// also saved in the program's runtime folder, so that the copies of the
// program a death test starts (which share that folder) read them rather
// than drawing the pack again. A saved copy that cannot be read whole is
// ignored and the pack gathered anew.
//
// Packing the files into an archive (compressing every one) cost as much
// again, so the finished archive is built once per program too and kept, in
// memory and beside the gathered files, as plain bytes. Each fixture gets a
// copy of those bytes as its own archive file before opening it: a test may
// change its archive, so no two fixtures share one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/rtl/file.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tools/assetpack/assetpack_archive.h"

namespace assetpack_cache {

inline std::string SavedPath() {
    const char* dir = std::getenv("VX_TEST_RUNTIME_DIR");
    return dir && *dir ? std::string(dir) + "/assetpack.files" : std::string();
}

// The saved copy: a count, then each file's id, size and bytes (host order).
inline bool Load(const std::string& path, std::vector<assetpack::PackFile>* files) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    bool ok = true;
    uint32_t count = 0;
    ok = std::fread(&count, sizeof count, 1, in) == 1;
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint32_t head[2];
        ok = std::fread(head, sizeof head, 1, in) == 1 && head[1] < (256u << 20);
        if (!ok)
            break;
        assetpack::PackFile file{head[0], std::vector<uint8_t>(head[1])};
        ok = head[1] == 0 || std::fread(file.bytes.data(), head[1], 1, in) == 1;
        files->push_back(std::move(file));
    }
    ok = ok && std::fgetc(in) == EOF;
    std::fclose(in);
    if (!ok)
        files->clear();
    return ok;
}

// Written under a name of its own, then renamed, so that a reader never
// sees half a file.
inline void Save(const std::string& path, const std::vector<assetpack::PackFile>& files) {
    const std::string part = path + "." + std::to_string(getpid());
    FILE* out = std::fopen(part.c_str(), "wb");
    if (!out)
        return;
    const uint32_t count = (uint32_t)files.size();
    bool ok = std::fwrite(&count, sizeof count, 1, out) == 1;
    for (const assetpack::PackFile& file : files) {
        const uint32_t head[2] = {file.fileId, (uint32_t)file.bytes.size()};
        ok = ok && std::fwrite(head, sizeof head, 1, out) == 1;
        ok = ok && (file.bytes.empty() || std::fwrite(file.bytes.data(), file.bytes.size(), 1, out) == 1);
    }
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(part.c_str(), path.c_str()) != 0)
        std::remove(part.c_str());
}

// The pack's files, gathered at most once per program; empty when the
// gathering failed.
inline const std::vector<assetpack::PackFile>& Files() {
    static const std::vector<assetpack::PackFile> s_files = [] {
        std::vector<assetpack::PackFile> files;
        const std::string path = SavedPath();
        if (!path.empty() && Load(path, &files))
            return files;
        files.clear();
        if (!assetpack::GatherFiles(&files))
            return std::vector<assetpack::PackFile>();
        if (!path.empty())
            Save(path, files);
        return files;
    }();
    return s_files;
}

inline std::string SavedArchivePath() {
    const std::string path = SavedPath();
    return path.empty() ? path : path.substr(0, path.size() - 6) + ".archive";
}

// The saved archive: its size, then its bytes; anything short or longer is
// a damaged copy.
inline bool LoadArchive(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    uint64_t size = 0;
    bool ok = std::fread(&size, sizeof size, 1, in) == 1 && size > 0 && size < (1ull << 31);
    if (ok) {
        bytes->resize((size_t)size);
        ok = std::fread(bytes->data(), bytes->size(), 1, in) == 1 && std::fgetc(in) == EOF;
    }
    std::fclose(in);
    if (!ok)
        bytes->clear();
    return ok;
}

inline bool WriteWhole(const std::string& path, const void* head, size_t headSize, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = !headSize || std::fwrite(head, headSize, 1, out) == 1;
    ok = ok && (bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, out) == 1);
    return std::fclose(out) == 0 && ok;
}

inline void SaveArchive(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string part = path + "." + std::to_string(getpid());
    const uint64_t size = bytes.size();
    if (!WriteWhole(part, &size, sizeof size, bytes) || std::rename(part.c_str(), path.c_str()) != 0)
        std::remove(part.c_str());
}

// Packs the gathered files into a new archive in a folder of its own and
// returns the archive file's bytes; empty when packing failed.
inline std::vector<uint8_t> PackArchive() {
    const std::vector<assetpack::PackFile>& files = Files();
    if (files.empty())
        return {};
    file_test::TempDir dir;
    const std::u16string path = dir.Path("pack.dat");
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        return {};
    const bool stored = assetpack::StoreFiles(ArchiveGetIo(archive), files);
    ArchiveClose(archive);
    file_test::WaitClosed(path);
    if (!stored)
        return {};
    return file_test::ReadHost(dir.Host("pack.dat"));
}

// The packed archive's bytes, built at most once per program; empty when
// building it failed.
inline const std::vector<uint8_t>& ArchiveBytes() {
    static const std::vector<uint8_t> s_bytes = [] {
        std::vector<uint8_t> bytes;
        const std::string path = SavedArchivePath();
        if (!path.empty() && LoadArchive(path, &bytes))
            return bytes;
        bytes = PackArchive();
        if (!bytes.empty() && !path.empty())
            SaveArchive(path, bytes);
        return bytes;
    }();
    return s_bytes;
}

// Writes a fresh copy of the packed archive to `hostPath`, for a fixture to
// open as its own archive.
inline bool CopyArchive(const std::string& hostPath) {
    const std::vector<uint8_t>& bytes = ArchiveBytes();
    return !bytes.empty() && WriteWhole(hostPath, nullptr, 0, bytes);
}

// assetpack::FillArchive with the program's gathered pack.
inline bool FillArchive(CArchiveIo* archive) {
    const std::vector<assetpack::PackFile>& files = Files();
    return !files.empty() && assetpack::StoreFiles(archive, files);
}

} // namespace assetpack_cache
