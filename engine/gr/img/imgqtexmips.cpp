// Completing the mip chain of a texture file of the own format: downloaded
// textures arrive with their top level only. The levels are rebuilt in
// ARGB 8888 by halving with the scaling filter, compressed back to the file's
// format and the whole chain is written as a "QTEX" file. The work can be
// spread over calls, one level operation per call.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgqtex.h"
#include "engine/gr/img/imgscale.h"

// Sharpness of the filter that builds each level from the one above.
constexpr float QTEX_MIP_SHARPNESS = 1.0f;

struct ImgQtexBuildState {
    u32 format;
    ImgDims dims;
    u32 levelsProvided;
    u32 levels;   // target: the whole chain down to 1 x 1
    void **bits;  // the texture in its own format
    void **work;  // the same in ARGB 8888
    u32 step;     // next step after the decode
};

namespace {

ImgDims LevelDims(const ImgDims &dims, u32 level) {
    u32 x = level < 32 ? dims.x >> level : 0;
    u32 y = level < 32 ? dims.y >> level : 0;
    return {x ? x : 1, y ? y : 1};
}

void FreeBuild(ImgQtexBuildState *paramRec) {
    if (paramRec->bits)
        MEM_FREE(paramRec->bits);
    if (paramRec->work)
        MEM_FREE(paramRec->work);
    MEM_FREE(paramRec);
}

// Decodes the file and converts its levels to ARGB 8888; null when the file
// is not one to complete.
ImgQtexBuildState *BeginBuild(u32 bytes, const void *data) {
    u32 format;
    ImgDims dims;
    u32 levelsProvided;
    void **bits = ImgQtexLoad(data, bytes, &format, &dims, &levelsProvided, nullptr);
    if (!bits)
        return nullptr;
    if (!(levelsProvided == 1 || format == GR_FORMAT_DXTN)) {
        // Only single-level files are completed; anything else is a bad file.
        LogMsg(1, "Texture file refused for mip completion: holds %u levels", levelsProvided);
        MEM_FREE(bits);
        return nullptr;
    }

    ImgQtexBuildState *paramRec = (ImgQtexBuildState *)MEM_ALLOC(sizeof(ImgQtexBuildState), MEM_FLAG_ZERO);
    paramRec->format = format;
    paramRec->dims = dims;
    paramRec->levelsProvided = levelsProvided;
    // The chain down to 1 x 1 that the file format can hold.
    u32 levels = 0;
    while (levels < 32 && ((dims.x >> levels) | (dims.y >> levels)))
        ++levels;
    paramRec->levels = levels > levelsProvided ? levels : levelsProvided;
    paramRec->bits = bits;
    paramRec->work = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, paramRec->levels, nullptr);
    ImgBltLevels(paramRec->work, nullptr, GR_FORMAT_ARGB8888, nullptr, bits, nullptr, format, nullptr, dims,
                 levelsProvided, 0, nullptr);
    return paramRec;
}

// One step: scale a missing level, convert a generated level back, or (the
// last step) encode. Returns true when the build is finished, with *result
// set to the encoder's result.
bool StepBuild(ImgQtexBuildState *paramRec, CArray<u8> *buffer, u32 *result) {
    u32 missing = paramRec->levels - paramRec->levelsProvided;
    u32 step = paramRec->step++;
    if (step < missing) {
        u32 level = paramRec->levelsProvided + step;
        ImgScaleArgb((u32 *)paramRec->work[level], LevelDims(paramRec->dims, level),
                     (const u32 *)paramRec->work[level - 1], LevelDims(paramRec->dims, level - 1),
                     QTEX_MIP_SHARPNESS);
        return false;
    }
    if (step < 2 * missing) {
        u32 level = paramRec->levelsProvided + step - missing;
        ImgBltLevels(paramRec->bits + level, nullptr, paramRec->format, nullptr, paramRec->work + level, nullptr,
                     GR_FORMAT_ARGB8888, nullptr, LevelDims(paramRec->dims, level), 1, 0, nullptr);
        return false;
    }
    *result = ImgQtexWrite(paramRec->bits, nullptr, paramRec->format, paramRec->dims, paramRec->levels, buffer);
    return true;
}

} // namespace

u32 ImgQtexBuildMips(u32 bytes, const void *data, CArray<u8> *buffer, ImgQtexBuildState **state) {
    if (!state) {
        ImgQtexBuildState *paramRec = BeginBuild(bytes, data);
        if (!paramRec)
            return 0;
        u32 result = 0;
        while (!StepBuild(paramRec, buffer, &result)) {
        }
        FreeBuild(paramRec);
        return result;
    }
    if (!*state) {
        *state = BeginBuild(bytes, data);
        return *state ? 1 : 0;
    }
    u32 result = 0;
    if (!StepBuild(*state, buffer, &result))
        return 1;
    FreeBuild(*state);
    *state = nullptr;
    return result;
}

void ImgQtexBuildAbort(ImgQtexBuildState **state) {
    if (*state) {
        FreeBuild(*state);
        *state = nullptr;
    }
}
