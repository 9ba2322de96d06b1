// The asset pack for test fixtures, drawn and encoded once per test program:
// most of a fixture's set-up went into drawing the pack's pictures again for
// every test. The first fixture gathers the files and keeps them; they are
// also saved in the program's runtime folder, so that the copies of the
// program a death test starts (which share that folder) read them rather
// than drawing the pack again. A saved copy that cannot be read whole is
// ignored and the pack gathered anew.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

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

// assetpack::FillArchive with the program's gathered pack.
inline bool FillArchive(CArchiveIo* archive) {
    const std::vector<assetpack::PackFile>& files = Files();
    return !files.empty() && assetpack::StoreFiles(archive, files);
}

} // namespace assetpack_cache
