// The asset pack's composite set alone (tools/assetpack/assets_composite.h)
// for test fixtures: written once per test program and stored into a test's
// archive, with its composite data file, without the rest of the pack.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/assetpack/assetpack.h"
#include "tools/assetpack/assetpack_archive.h"

namespace composite_set {

// The set's files in the order they were written.
inline const std::vector<assetpack::PackFile> &Files() {
    static const std::vector<assetpack::PackFile> s_files = [] {
        std::vector<assetpack::PackFile> files;
        const assetpack::Sink sink = {&files,
                                      [](void *ctx, uint32_t fileId, const void *data, uint32_t size) {
                                          const uint8_t *bytes = (const uint8_t *)data;
                                          ((std::vector<assetpack::PackFile> *)ctx)
                                              ->push_back({fileId, std::vector<uint8_t>(bytes, bytes + size)});
                                      },
                                      [](void *, uint32_t, uint32_t, const char *) {}};
        assetpack::AddComposites(sink);
        return files;
    }();
    return s_files;
}

// Stores the set into the archive and commits; false when the archive
// refused a file.
inline bool FillArchive(CArchiveIo *archive) {
    return assetpack::StoreFiles(archive, Files());
}

} // namespace composite_set
