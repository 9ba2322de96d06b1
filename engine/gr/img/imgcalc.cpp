// Level counts and level sizes.
#include "engine/gr/img/imgcalc.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mathutil.h"

namespace {

// Works out how many mip levels a size has and how many bytes a level takes. The size functions
// funnel into ImgCalcLevelSize64, which shrinks the dims to the level, rounds them up to whole
// blocks and saturates; the format variants first look up block dims and bits per pixel.
bool CalcIsPow2(u32 value) {
    return value && !(value & (value - 1));
}

u64 CalcRoundUp(u32 value, u32 multiple) {
    if (!multiple)
        AssertFail("multiple", __FILE__, __LINE__);
    if (!CalcIsPow2(multiple))
        AssertFail("MathIsPow2(multiple)", __FILE__, __LINE__);
    // Adding in 64 bits keeps sizes near 2^32 from wrapping. 5 rounded to 4 gives 8.
    return ((u64)value + multiple - 1) & ~(u64)(multiple - 1);
}

u32 CalcLevelExtent(u32 size, u32 level) {
    u32 extent = level < 32 ? size >> level : 0;
    return extent ? extent : 1;
}

} // namespace

u32 ImgCalcLevelCount(const ImgDims &dims) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    u32 m = dims.x > dims.y ? dims.x : dims.y;
    // 5 gives 3 levels (5, 2, 1), while 6 has the bit below its highest set and gives 4 (6, 3, 1,
    // 1).
    u32 k = MathHighBitPos(m);
    // A size of at least 1.5 * 2^k gets one extra level.
    if ((m & (m - 1)) && k > 0 && (m & (1u << (k - 1))))
        return k + 2;
    return k + 1;
}

u64 ImgCalcLevelSize64(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 level) {
    u64 w = CalcRoundUp(CalcLevelExtent(dims.x, level), blockDims.x);
    u64 h = CalcRoundUp(CalcLevelExtent(dims.y, level), blockDims.y);
    // Up to 32 * 2^32 * 2^32 bits: form the product in 128 bits and saturate.
    unsigned __int128 bytes = (unsigned __int128)bitsPerPixel * w * h / 8;
    return bytes > UINT64_MAX ? UINT64_MAX : (u64)bytes;
}

u64 ImgCalcFormatLevelSize64(u32 format, const ImgDims &dims, u32 level) {
    ImgDims blockDims;
    ImgFmtGetBlockDims(blockDims, format);
    return ImgCalcLevelSize64(ImgFmtGetBitsPerPixel(format), blockDims, dims, level);
}

u32 ImgCalcLevelSize(u32 bitsPerPixel, const ImgDims &blockDims, const ImgDims &dims, u32 level) {
    u64 bytes = ImgCalcLevelSize64(bitsPerPixel, blockDims, dims, level);
    // A saturated size fails here too.
    ASSERT(bytes <= UINT32_MAX);
    return (u32)bytes;
}

u32 ImgCalcFormatLevelSize(u32 format, const ImgDims &dims, u32 level) {
    ImgDims blockDims;
    ImgFmtGetBlockDims(blockDims, format);
    return ImgCalcLevelSize(ImgFmtGetBitsPerPixel(format), blockDims, dims, level);
}
