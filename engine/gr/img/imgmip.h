// Mip-map generation: fills the smaller levels of a mip chain from a larger
// level that holds data, each level from the one above at half its width and
// height (a side that has reached 1 stays 1), in the image's own format.
// Packed formats are filtered on their stored channel fields; DXT formats are
// decoded block by block, filtered as ARGB 8888 texels and encoded again.
//
// One filter per format registers itself before main in a registry keyed by
// the format. R 32F, P 8, VU 88 and DXTN have none.
#pragma once

#include "base/rtl/hash.h"
#include "engine/gr/img/imgfmt.h"

// Registered mip filter. Each operation writes the level of nextDims at dest
// from the level above it at source. A pitch is the distance in bytes between
// rows (rows of blocks for DXT formats); 0 means packed.
class CImgMipFilter {
public:
    explicit CImgMipFilter(u32 format);
    virtual ~CImgMipFilter() = default;
    CImgMipFilter(const CImgMipFilter &) = delete;
    CImgMipFilter &operator=(const CImgMipFilter &) = delete;

    // Halves both sides.
    virtual void ShrinkXY(void *dest, u32 destPitch, const ImgDims *nextDims, const void *source,
                          u32 sourcePitch) const = 0;
    // Halves the width only (the height is 1).
    virtual void ShrinkX(void *dest, u32 destPitch, const ImgDims *nextDims, const void *source,
                         u32 sourcePitch) const = 0;
    // Halves the height only (the width is 1).
    virtual void ShrinkY(void *dest, u32 destPitch, const ImgDims *nextDims, const void *source,
                         u32 sourcePitch) const = 0;

    u32 m_format;
    CHashLink m_link;
};

// The registered filter of a format, or null.
const CImgMipFilter *ImgMipFindFilter(u32 format);

// Writes levels levelsProvided .. levelsRequested - 1, each from the level
// before it. levels[0] is the largest level, of `dims`; pitches (or null for
// packed levels) are indexed like levels.
void ImgMipGenerate(void *const *levels, u32 format, const ImgDims &dims, const u32 *pitches, u32 levelsProvided,
                    u32 levelsRequested);

// Alpha-weighted means of ARGB 8888 texels: with equal alphas the rounded
// mean of every channel; otherwise each colour channel weighted by alpha and
// the alpha floor(sum / n).
u32 ImgMipAverage4(u32 t0, u32 t1, u32 t2, u32 t3);
u32 ImgMipAverage2(u32 t0, u32 t1);

// Undoes premultiplied alpha: each colour channel c becomes
// min(255, c * 255 / a); a texel of alpha 0 keeps its colour.
u32 ImgMipUnpremultiply(u32 texel);
