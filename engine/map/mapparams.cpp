// The map parameters (see mapparams.h).
#include "engine/map/mapparams.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/model/modelswitch.h"

namespace {

// Whether one side of the rect spans a whole number of terrain chunks, at
// least one and at most MAP_PARAMS_MAX_CHUNKS.
bool SideValid(float from, float to) {
    // An empty or reversed side fails here too, so the quotient below is finite and above 0.
    if (!std::isfinite(from) || !std::isfinite(to) || !(to > from))
        return false;
    // From -3072 to 6144 is 9216 / 3072 = 3 chunks; from 0 to 4608 is 1.5 and is refused by the
    // floor test.
    const double chunks = ((double)to - (double)from) / MAP_CHUNK_DIMS;
    return chunks >= 1.0 && chunks <= MAP_PARAMS_MAX_CHUNKS && chunks == std::floor(chunks);
}

} // namespace

void MapParamsCreate(MapParams *params, const MathVec2 &dims) {
    ASSERT(params);
    const u32 cx = (u32)std::lround(dims.x / MAP_CHUNK_DIMS);
    const u32 cy = (u32)std::lround(dims.y / MAP_CHUNK_DIMS);
    const float CHUNK_DIMS = MAP_CHUNK_DIMS;
    struct {
        u32 x, y;
    } chunkDims = {cx, cy};
    // Catches dims that the rounding changed: 4608 rounds to 2 chunks, and 2 * 3072 is not 4608.
    ASSERT(chunkDims.x * CHUNK_DIMS == dims.x);
    ASSERT(chunkDims.y * CHUNK_DIMS == dims.y);
    // The halving truncates, so 5 chunks run from -2 * 3072 = -6144 to 3 * 3072 = 9216.
    params->rect.x0 = -(float)(cx / 2) * MAP_CHUNK_DIMS;
    params->rect.y0 = -(float)(cy / 2) * MAP_CHUNK_DIMS;
    params->rect.x1 = (float)(cx - cx / 2) * MAP_CHUNK_DIMS;
    params->rect.y1 = (float)(cy - cy / 2) * MAP_CHUNK_DIMS;
    params->flags = (3u << MAP_PARAMS_LEVEL_SHIFT) | MAP_PARAMS_FLAG_LEVEL3;
    memset(params->words, 0, sizeof(params->words));
}

u32 MapParamsRead(MapParams *params, const char16_t *fileName, u32 bytes, const void *data) {
    ASSERT(params);
    ASSERT(fileName);
    const u8 *at = (const u8 *)data;
    if (bytes == 16 || bytes < MAP_PARAMS_MIN_BYTES || !at)
        return 0;
    u32 signature;
    memcpy(&signature, at, 4);
    if (signature != MAP_PARAMS_SIGNATURE || at[4] != MAP_PARAMS_VERSION)
        return 0;
    // Filled on the side and copied out at the end, so a refused chunk leaves *params as it was.
    MapParams read;
    // The fields follow the 5 header bytes without padding, hence the copies from unaligned
    // offsets; the last one ends at byte 41.
    memcpy(&read.rect, at + 5, 16);
    memcpy(&read.flags, at + 21, 4);
    memcpy(read.words, at + 25, 16);
    if (!SideValid(read.rect.x0, read.rect.x1) || !SideValid(read.rect.y0, read.rect.y1))
        return 0;
    // A stored level of 0 becomes 1.
    if (!MapParamsGetLevel(read))
        read.flags |= 1u << MAP_PARAMS_LEVEL_SHIFT;
    if (MapParamsGetLevel(read) >= 3)
        read.flags |= MAP_PARAMS_FLAG_LEVEL3;
    // An empty name would put fileName + 1 below past its terminating 0.
    ASSERT(fileName[0]);
    const u32 hash = (StrHashI(fileName + 1) * 2) ^ StrHashI(fileName);
    for (u32 &word : read.words)
        word ^= hash;
    *params = read;
    return 1;
}

void MapParamsApplyEffectsLevel(const MapParams &params) {
    ModelSetEffectsLevel(MapParamsGetLevel(params) >= 3 ? 1 : 0);
}

void MapParamsResetEffectsLevel() {
    ModelSetEffectsLevel(0);
}
