// The image interface's loader on arbitrary file bytes: every reader is
// probed in order, and a paletted image whose palette is not taken comes
// back converted. A recognised image must report sane values, load with the
// same values, hold every reported level in full, and be freed cleanly.
//
// Seeds: the per-reader seeds of img_load_fuzz without their selector byte.
#include <cstdint>
#include <dirent.h>
#include <string>

#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgpcx.h"
#include "fuzz/fuzz_support.h"

namespace {

// Images whose top level is larger than this are probed only: decoding them
// would go beyond the fuzzer's memory limit without reaching other code.
constexpr uint64_t MAX_LEVEL_BYTES = 4u << 20;

void WriteSeeds(const std::string &dir) {
    const std::string source = dir + "/../img_load_fuzz";
    DIR *folder = opendir(source.c_str());
    if (!folder) {
        fprintf(stderr, "cannot read %s\n", source.c_str());
        exit(1);
    }
    while (dirent *entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string path = source + "/" + entry->d_name;
        FILE *file = fopen(path.c_str(), "rb");
        if (!file)
            continue;
        fuzz::Bytes bytes;
        for (int c; (c = fgetc(file)) != EOF;)
            bytes.push_back((uint8_t)c);
        fclose(file);
        if (bytes.size() > 1)
            fuzz::WriteSeed(dir, entry->d_name, fuzz::Bytes(bytes.begin() + 1, bytes.end()));
    }
    closedir(folder);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::SeedModeRun(WriteSeeds);
    fuzz::Reader in(data, size);
    fuzz::Bytes file = in.Rest();

    u32 format = GR_FORMATS, levels = 0;
    ImgDims dims = {0, 0};
    if (!GrImageLoadFromMemory((u32)file.size(), file.data(), nullptr, nullptr, &format, &dims, &levels))
        return 0;
    FUZZ_CHECK(format < GR_FORMATS);
    FUZZ_CHECK(dims.x && dims.y && dims.x <= IMG_FILE_MAX_DIM && dims.y <= IMG_FILE_MAX_DIM);
    FUZZ_CHECK(levels >= 1 && levels <= ImgCalcLevelCount(dims));
    if ((uint64_t)dims.x * dims.y * 4 > MAX_LEVEL_BYTES)
        return 0;

    void **bits = nullptr;
    u32 loadedFormat = GR_FORMATS, loadedLevels = 0;
    ImgDims loadedDims = {0, 0};
    if (!GrImageLoadFromMemory((u32)file.size(), file.data(), &bits, nullptr, &loadedFormat, &loadedDims,
                               &loadedLevels))
        return 0; // a conversion too large to allocate is refused, not fatal
    FUZZ_CHECK(bits);
    FUZZ_CHECK(loadedFormat < GR_FORMATS);
    FUZZ_CHECK(!(ImgFmtClassify(loadedFormat) & IMG_FMT_PALETTED));
    FUZZ_CHECK(loadedDims.x == dims.x && loadedDims.y == dims.y);
    FUZZ_CHECK(loadedLevels == levels);
    // Every reported level is there in full (the sanitizer checks the reads).
    uint32_t sum = 0;
    for (u32 n = 0; n < loadedLevels; ++n) {
        FUZZ_CHECK(bits[n]);
        const uint8_t *level = (const uint8_t *)bits[n];
        u32 bytes = ImgCalcFormatLevelSize(loadedFormat, loadedDims, n);
        for (u32 i = 0; i < bytes; i += 61)
            sum += level[i];
        sum += level[bytes - 1];
    }
    GrImageFree(bits);
    return (int)(sum & 0);
}
