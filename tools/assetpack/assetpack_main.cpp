// vx-assetpack: writes the synthetic asset pack into a data archive.
//
//   vx-assetpack PATH
//
// PATH is the archive (usually a Vx.dat beside the program); it is created
// when it does not exist, and the pack's files replace those of the same ids.
#include <cstdio>

#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "tools/assetpack/assetpack_archive.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vx-assetpack PATH\n");
        return 2;
    }
    char16_t path[1024];
    if (StrFromUtf8(path, argv[1], 1024) <= 0) {
        std::fprintf(stderr, "vx-assetpack: bad path %s\n", argv[1]);
        return 2;
    }
    u32 error = 0;
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) {
        std::fprintf(stderr, "vx-assetpack: cannot open %s (error %u)\n", argv[1], error);
        return 1;
    }
    const bool filled = assetpack::FillArchive(ArchiveGetIo(archive));
    ArchiveClose(archive);
    if (!filled) {
        std::fprintf(stderr, "vx-assetpack: %s is incomplete\n", argv[1]);
        return 1;
    }
    return 0;
}
