// Blit engine: direct or two-pass conversion of whole levels and of
// rectangles over a run of mip levels.
#include "engine/gr/img/imgblt.h"

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgpal.h"

namespace {

bool IsPow2(u32 value) {
    // Subtracting one flips the lowest set bit and those below it, so the AND is zero only for a
    // single set bit; zero itself is ruled out first.
    return value && !(value & (value - 1));
}

#define ASSERT_POW2(value)                                                                                 \
    do {                                                                                                   \
        if (!IsPow2(value))                                                                                \
            AssertFail("MathIsPow2(" #value ")", __FILE__, __LINE__);                                      \
    } while (0)

u32 RoundUp(u32 value, u32 multiple) {
    ASSERT(multiple);
    ASSERT_POW2(multiple);
    // Adding multiple - 1 and clearing the low bits works only for powers of two: 13 with 4 gives
    // 16, and 16 stays 16.
    return (value + multiple - 1) & ~(multiple - 1);
}

u32 Half(u32 value) {
    // Mip sides stop at 1, so a long thin image keeps valid dims after its short side has run out.
    return value > 1 ? value >> 1 : 1;
}

// The palettes a blit uses: none for formats that are not paletted; a
// paletted format must bring its own.
void ResolvePalettes(u32 destFormat, const u32 **destPalette, u32 sourceFormat, const u32 **sourcePalette) {
    // Clearing unused palettes also matters to the callers, which compare the two pointers: two
    // formats without palettes then count as having the same one.
    if (ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)
        ASSERT(*destPalette);
    else
        *destPalette = nullptr;
    if (ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)
        ASSERT(*sourcePalette);
    else
        *sourcePalette = nullptr;
}

// The ARGB 8888 buffer of the two-pass route, one per call.
u32 *AllocBuffer(u32 width, u32 height) {
    // Computed in 64 bits so that large dims can't wrap before the limit is checked. An empty area
    // gives null, and the callers free only a non-null buffer.
    u64 bufferBytes = (u64)width * height * 4;
    if (!bufferBytes)
        return nullptr;
    ASSERT(bufferBytes < MAX_ALLOC);
    return (u32 *)MEM_REALLOC(nullptr, (u32)bufferBytes, 0);
}

// Runs one blit of `dims` texels by the passes found.
void RunPasses(const ImgBlitter *passOne, const ImgBlitter *passTwo, u32 *buffer, void *dest, const u32 *destPalette,
               const u8 *destInverse, i32 destPitch, const void *source, const u32 *sourcePalette, i32 sourcePitch,
               const ImgDims &dims) {
    if (!passTwo) {
        passOne->Blt(dest, destPalette, destInverse, destPitch, source, sourcePalette, sourcePitch, dims);
        return;
    }
    // The buffer is packed to the width of this call, so one allocation made for the largest level
    // serves the smaller ones as well.
    i32 bufferPitch = (i32)(dims.x * 4);
    // Each palette belongs to one side: the source's is used up on the way to ARGB 8888, the
    // destination's and its inverse on the way out.
    passOne->Blt(buffer, nullptr, nullptr, bufferPitch, source, sourcePalette, sourcePitch, dims);
    passTwo->Blt(dest, destPalette, destInverse, destPitch, buffer, nullptr, bufferPitch, dims);
}

// A start coordinate in blocks while levels halve: value + rem / den, den a
// power of two.
struct BlockPos {
    // Whole blocks, rounded down.
    u32 value;
    // Fraction in units of 1 / den, kept below den.
    u32 rem;
    u32 den;

    // The start rounded up to a whole block, and by how much it was.
    u32 Ceil() const { return value + (rem != 0); }
    // Counted in units of 1 / den, not in blocks: a start at 1 + 1/4 rounds up to 2 and returns 3.
    u32 RoundUpAmount() const { return rem ? den - rem : 0; }

    void Halve() {
        // Halving an odd value leaves half a block over, which joins the fraction. A start of 5
        // becomes 2 + 1/2, then 1 + 1/4, then 0 + 5/8, with nothing lost; rounding at each level
        // would hide how far the two images have drifted apart.
        if (value & 1) {
            rem += den;
            den <<= 1;
        } else if (rem) {
            den <<= 1;
        }
        value >>= 1;
    }
};

// Whether destination and source starts still meet at the same texel inside
// their blocks after halving (one axis).
bool PhaseAgrees(const BlockPos &dest, u32 destLog, const BlockPos &source, u32 sourceLog) {
    // Fractions are compared by cross-multiplying over this common denominator, so the test is
    // exact.
    u64 modulus = (u64)source.den * dest.den;
    // First the part of a texel: each start is scaled from blocks to texels, and what lies beyond
    // whole texels must be equal.
    if (((u64)dest.rem << destLog) * source.den % modulus != ((u64)source.rem << sourceLog) * dest.den % modulus)
        return false;
    // With one-texel blocks on both sides there is no position inside a block left to compare.
    if (!destLog && !sourceLog)
        return true;
    // Then the position inside a block, both starts expressed in the smaller of the two block
    // sizes. With 4-texel blocks on both sides, starts at 1/2 and 0 give 1 and 0 modulo 2: texel 2
    // of a block against texel 0, so no block-wise blit is possible.
    u64 destSide = (u64)source.den * dest.rem << (sourceLog < destLog ? destLog - sourceLog : 0);
    u64 sourceSide = (u64)source.rem * dest.den << (destLog < sourceLog ? sourceLog - destLog : 0);
    return destSide % modulus == sourceSide % modulus;
}

// Moves the start that was rounded up less so that both starts name the same
// texel when the two formats' blocks differ in size (one axis).
void AlignStarts(i64 *destStart, const BlockPos &dest, u32 destLog, i64 *sourceStart, const BlockPos &source,
                 u32 sourceLog) {
    // Expects both starts already rounded up by Ceil and the phases in agreement, which makes the
    // divisions below exact. With equal block sizes the fractions are equal, both starts rounded
    // up alike, and neither moves.
    i64 destUp = dest.RoundUpAmount(), sourceUp = source.RoundUpAmount();
    i64 denominator = (i64)source.den * dest.den;
    // Example with 4-texel destination blocks and a one-texel source: a destination start of 1/2
    // rounds up to block 1, which skips two texels, so the source start moves on by (1 * 1 << 2) /
    // 2 = 2.
    if (sourceLog < destLog)
        *sourceStart += ((destUp * source.den << (destLog - sourceLog)) - sourceUp * dest.den) / denominator;
    else if (destLog < sourceLog)
        *destStart += ((sourceUp * dest.den << (sourceLog - destLog)) - destUp * source.den) / denominator;
}

} // namespace

bool ImgBltRectTakesFlags(u32 destFormat, u32 flags) {
    const u32 kind = ImgFmtClassify(destFormat);
    // These are the conditions ImgBltRect asserts, so a caller can ask here first.
    if ((flags & GR_BLT_PRESERVE_DEST_RGB) && ((flags & GR_BLT_PRESERVE_DEST_ALPHA) || !(kind & IMG_FMT_COLOR)))
        return false;
    return !(flags & GR_BLT_PRESERVE_DEST_ALPHA) || (kind & IMG_FMT_ALPHA);
}

bool ImgBltIsSupported(u32 destFormat, u32 sourceFormat, u32 flags, bool samePalette) {
    if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS)
        return false;
    // Must choose as ImgBltFindPasses does. Equal formats with different palettes skip the direct
    // blitter, because the same index may then stand for another colour.
    if ((destFormat != sourceFormat || (flags & GR_BLT_BLEND) || samePalette) &&
        ImgBlitterFind({destFormat, sourceFormat, flags}))
        return true;
    return ImgBlitterFind({GR_FORMAT_ARGB8888, sourceFormat, 0}) && ImgBlitterFind({destFormat, GR_FORMAT_ARGB8888, flags});
}

void ImgBltFindPasses(u32 destFormat, u32 sourceFormat, u32 flags, bool samePalette, const ImgBlitter **passOne,
                      const ImgBlitter **passTwo) {
    *passTwo = nullptr;
    // On the two-pass route the flags go to the second blitter alone, as only that one touches the
    // destination; the first is a plain unpack to ARGB 8888.
    if (destFormat != sourceFormat || (flags & GR_BLT_BLEND) || samePalette) {
        *passOne = ImgBlitterFind({destFormat, sourceFormat, flags});
        if (*passOne)
            return;
    }
    *passOne = ImgBlitterFind({GR_FORMAT_ARGB8888, sourceFormat, 0});
    *passTwo = ImgBlitterFind({destFormat, GR_FORMAT_ARGB8888, flags});
    ASSERT(*passOne);
    ASSERT(*passTwo);
}

void ImgBltCalcPitches(u32 format, u32 width, u32 levels, i32 *pitches) {
    ImgDims block;
    ImgFmtGetBlockDims(block, format);
    u32 bitsPerPixel = ImgFmtGetBitsPerPixel(format);
    for (u32 level = 0; level < levels; ++level, width = Half(width)) {
        // Bytes of one row of blocks. A 4-bit format with 4x4 blocks at width 10 gives 12 * 4 * 4
        // / 8 = 24, three blocks of 8 bytes; a level narrower than a block still takes a whole
        // one.
        u64 pitch = (u64)RoundUp(width, block.x) * block.y * bitsPerPixel / 8;
        ASSERT(pitch < MAX_ALLOC);
        pitches[level] = (i32)pitch;
    }
}

void ImgBltLevels(void *const *destBits, const u32 *destPalette, u32 destFormat, const i32 *destPitches,
                  const void *const *sourceBits, const u32 *sourcePalette, u32 sourceFormat,
                  const i32 *sourcePitches, const ImgDims &dims, u32 levels, u32 flags, u32 *passCount) {
    ResolvePalettes(destFormat, &destPalette, sourceFormat, &sourcePalette);
    // Strict, so at most MAX_LEVEL_COUNT - 1 levels fit the pitch arrays below.
    ASSERT(levels < MAX_LEVEL_COUNT);

    i32 destPitchBuffer[MAX_LEVEL_COUNT], sourcePitchBuffer[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltCalcPitches(destFormat, dims.x, levels, destPitchBuffer);
        destPitches = destPitchBuffer;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, dims.x, levels, sourcePitchBuffer);
        sourcePitches = sourcePitchBuffer;
    }

    const ImgBlitter *passOne, *passTwo;
    // Palettes are compared by address: two separate tables with equal contents still take the
    // two-pass route. One choice holds for all levels.
    ImgBltFindPasses(destFormat, sourceFormat, flags, destPalette == sourcePalette, &passOne, &passTwo);
    // Sized for level 0, the largest, and reused for each level after it.
    u32 *buffer = passTwo ? AllocBuffer(dims.x, dims.y) : nullptr;
    u8 *destInverse = destPalette ? ImgPalBuildInverse(destPalette) : nullptr;

    ImgDims d = dims;
    for (u32 level = 0; level < levels; ++level) {
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        RunPasses(passOne, passTwo, buffer, destBits[level], destPalette, destInverse, destPitches[level],
                  sourceBits[level], sourcePalette, sourcePitches[level], d);
        d.x = Half(d.x);
        d.y = Half(d.y);
    }

    if (destInverse)
        ImgPalFreeInverse(destInverse);
    if (passCount)
        *passCount = passTwo ? 2 : 1;
    if (buffer)
        MEM_FREE(buffer);
}

void ImgBltRebuildRect(void *const *destBits, u32 destFormat, const ImgDims &destDims, const i32 *destPitches,
                       const ImgDims &blockDims, u32 bytesPerBlock, const ImgRect &rect, u32 level) {
    ASSERT_POW2(destDims.x);
    ASSERT_POW2(destDims.y);
    ASSERT(rect.x1 > rect.x0);
    ASSERT(rect.y1 > rect.y0);
    // Level 0 has nothing above it to rebuild from. The level above must already hold its final
    // texels in this area, so callers work from large to small.
    ASSERT(level);

    // The same area at twice the coordinates in the level above.
    u32 aboveWidth = destDims.x >> (level - 1), aboveHeight = destDims.y >> (level - 1);
    // The short side of an oblong image shifts down to 0 before the long side does.
    aboveWidth = aboveWidth ? aboveWidth : 1;
    aboveHeight = aboveHeight ? aboveHeight : 1;
    ImgDims region = {2 * (rect.x1 - rect.x0) * blockDims.x, 2 * (rect.y1 - rect.y0) * blockDims.y};
    // A block can reach past a small level: one 4-texel block asks for 8 texels above, but if that
    // level is 4 wide the region is cut to 4.
    if (region.x > aboveWidth)
        region.x = aboveWidth;
    if (region.y > aboveHeight)
        region.y = aboveHeight;

    i64 abovePitch = destPitches[level - 1], pitch = destPitches[level];
    // Twice the block row and twice the block column in the level above, the same block position
    // in the level itself.
    void *chain[2] = {
        (u8 *)destBits[level - 1] + (abovePitch * rect.y0 + (i64)rect.x0 * bytesPerBlock) * 2,
        (u8 *)destBits[level] + pitch * rect.y0 + (i64)rect.x0 * bytesPerBlock,
    };
    u32 pitches[2] = {(u32)destPitches[level - 1], (u32)destPitches[level]};
    ImgMipGenerate(chain, destFormat, region, pitches, 1, 2);
}

void ImgBltRect(void *const *destBits, const u32 *destPalette, u32 destFormat, const ImgDims &destPos,
                const ImgDims &destDims, const i32 *destPitches, const void *const *sourceBits,
                const u32 *sourcePalette, u32 sourceFormat, const ImgRect &sourceRect, const ImgDims &sourceDims,
                const i32 *sourcePitches, u32 levels, u32 bltFlags, u32 *passCount) {
    ImgDims destBlock, sourceBlock;
    ImgFmtGetBlockDims(destBlock, destFormat);
    ImgFmtGetBlockDims(sourceBlock, sourceFormat);
    // Block sides are powers of two, so their logarithms turn the conversions between texels and
    // blocks into shifts.
    u32 ldx = MathHighBitPos(destBlock.x), ldy = MathHighBitPos(destBlock.y);
    u32 lsx = MathHighBitPos(sourceBlock.x), lsy = MathHighBitPos(sourceBlock.y);
    // Bits per texel times texels per block, in bytes: 4 bits with 4x4 blocks is 4 << 4 >> 3 = 8.
    u32 bytesPerDestBlock = ImgFmtGetBitsPerPixel(destFormat) << (ldx + ldy) >> 3;
    u32 bytesPerSourceBlock = ImgFmtGetBitsPerPixel(sourceFormat) << (lsx + lsy) >> 3;
    u32 destBlockMaskX = destBlock.x - 1, destBlockMaskY = destBlock.y - 1;
    u32 sourceBlockMaskX = sourceBlock.x - 1, sourceBlockMaskY = sourceBlock.y - 1;

    ResolvePalettes(destFormat, &destPalette, sourceFormat, &sourcePalette);
    ASSERT_POW2(destDims.x);
    ASSERT_POW2(destDims.y);
    ASSERT_POW2(sourceDims.x);
    ASSERT_POW2(sourceDims.y);
    ASSERT(destPos.x <= destDims.x);
    ASSERT(destPos.y <= destDims.y);
    ASSERT(sourceRect.x0 <= sourceDims.x);
    ASSERT(sourceRect.y0 <= sourceDims.y);
    ASSERT(sourceRect.x1 >= sourceRect.x0);
    ASSERT(sourceRect.y1 >= sourceRect.y0);
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));
    ASSERT(!(destDims.x & destBlockMaskX));
    ASSERT(!(destDims.y & destBlockMaskY));
    ASSERT(!(sourceDims.x & sourceBlockMaskX));
    ASSERT(!(sourceDims.y & sourceBlockMaskY));

    // Clip to the room left in the destination. The clipped area must lie
    // inside the source too: nothing outside either image is touched.
    u32 w = sourceRect.x1 - sourceRect.x0, h = sourceRect.y1 - sourceRect.y0;
    // The subtraction can't wrap, since destPos was asserted to lie within destDims.
    if (w > destDims.x - destPos.x)
        w = destDims.x - destPos.x;
    if (h > destDims.y - destPos.y)
        h = destDims.y - destPos.y;
    ASSERT(w <= sourceDims.x - sourceRect.x0);
    ASSERT(h <= sourceDims.y - sourceRect.y0);
    ImgRect destRect = {destPos.x, destPos.y, destPos.x + w, destPos.y + h};
    ASSERT(levels);
    ASSERT(!(destRect.x0 & destBlockMaskX));
    ASSERT(!(destRect.y0 & destBlockMaskY));
    ASSERT(!(destRect.x1 & destBlockMaskX));
    ASSERT(!(destRect.y1 & destBlockMaskY));
    ASSERT(!(sourceRect.x0 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y0 & sourceBlockMaskY));
    ASSERT(!(sourceRect.x1 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y1 & sourceBlockMaskY));

    const ImgBlitter *passOne, *passTwo;
    ImgBltFindPasses(destFormat, sourceFormat, bltFlags, destPalette == sourcePalette, &passOne, &passTwo);
    // The clipped area is enough, because the blits at lower levels are never larger.
    u32 *buffer = passTwo ? AllocBuffer(w, h) : nullptr;
    ASSERT(levels < MAX_LEVEL_COUNT);
    i32 destPitchBuffer[MAX_LEVEL_COUNT], sourcePitchBuffer[MAX_LEVEL_COUNT];
    if (!destPitches) {
        ImgBltCalcPitches(destFormat, destDims.x, levels, destPitchBuffer);
        destPitches = destPitchBuffer;
    }
    if (!sourcePitches) {
        ImgBltCalcPitches(sourceFormat, sourceDims.x, levels, sourcePitchBuffer);
        sourcePitches = sourcePitchBuffer;
    }
    u8 *destInverse = destPalette ? ImgPalBuildInverse(destPalette) : nullptr;

    // Everything below counts in blocks of the current level.
    BlockPos x0 = {destRect.x0 >> ldx, 0, 1}, y0 = {destRect.y0 >> ldy, 0, 1};
    BlockPos sx0 = {sourceRect.x0 >> lsx, 0, 1}, sy0 = {sourceRect.y0 >> lsy, 0, 1};
    // The end is tracked twice: x1f and y1f round down and bound the blocks the rectangle fully
    // covers, x1c and y1c round up and bound those it touches.
    u32 x1f = destRect.x1 >> ldx, y1f = destRect.y1 >> ldy;
    u32 x1c = x1f, y1c = y1f;
    auto rebuild = [&](u32 rx0, u32 ry0, u32 rx1, u32 ry1, u32 level) {
        ImgBltRebuildRect(destBits, destFormat, destDims, destPitches, destBlock, bytesPerDestBlock,
                          {rx0, ry0, rx1, ry1}, level);
    };

    u32 level = 0;
    for (;;) {
        // Signed 64-bit, because the starts are multiplied by pitches that may be negative.
        i64 dx = x0.Ceil(), dy = y0.Ceil(), sx = sx0.Ceil(), sy = sy0.Ceil();
        AlignStarts(&dx, x0, ldx, &sx, sx0, lsx);
        AlignStarts(&dy, y0, ldy, &sy, sy0, lsy);
        // No whole block is covered, so the rebuild loop takes over from this level. At level 0 it
        // would mean an empty rectangle, which the assertion rejects.
        if ((i64)x1f <= dx || (i64)y1f <= dy) {
            ASSERT(level);
            break;
        }

        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        // The size comes from the destination alone; the source needs no end of its own, as both
        // areas span the same texels.
        ImgDims d = {(x1f - (u32)dx) * destBlock.x, (y1f - (u32)dy) * destBlock.y};
        u8 *dest = (u8 *)destBits[level] + dy * destPitches[level] + dx * bytesPerDestBlock;
        const u8 *source = (const u8 *)sourceBits[level] + sy * sourcePitches[level] + sx * bytesPerSourceBlock;
        RunPasses(passOne, passTwo, buffer, dest, destPalette, destInverse, destPitches[level], source,
                  sourcePalette, sourcePitches[level], d);

        // The parts of the affected area the blit did not cover come from
        // the level above.
        if (y0.value < dy)
            rebuild(x0.value, y0.value, x1c, (u32)dy, level);
        if (y1f < y1c)
            rebuild(x0.value, y1f, x1c, y1c, level);
        if (x0.value < dx && dy < y1f)
            rebuild(x0.value, (u32)dy, (u32)dx, y1f, level);
        if (x1f < x1c && dy < y1f)
            rebuild(x1f, (u32)dy, x1c, y1f, level);

        if (++level == levels)
            break;
        // Source and destination starts halve together, which keeps them comparable in PhaseAgrees
        // and AlignStarts.
        x0.Halve();
        y0.Halve();
        sx0.Halve();
        sy0.Halve();
        // Texels 3 to 9 (end exclusive) with one-texel blocks become start 1 + 1/2, x1f 4 and x1c
        // 5: texels 2 and 3 are blitted, 1 and 4 rebuilt.
        x1f >>= 1;
        y1f >>= 1;
        x1c = (x1c + 1) >> 1;
        y1c = (y1c + 1) >> 1;
        // Out of phase, a source level holds texels averaged from other groups than the
        // destination needs, so copying would shift the picture. The positions already belong to
        // the new level, where the loop below starts.
        if (x1f <= x0.value || y1f <= y0.value || !PhaseAgrees(x0, ldx, sx0, lsx) || !PhaseAgrees(y0, ldy, sy0, lsy))
            break;
    }

    // Levels the source no longer reaches in phase are rebuilt whole.
    for (u32 rx0 = x0.value, ry0 = y0.value; level < levels; ++level) {
        rebuild(rx0, ry0, x1c, y1c, level);
        // Starts round down and ends round up, so each touched block is included and the rectangle
        // never becomes empty, as ImgBltRebuildRect requires.
        rx0 >>= 1;
        ry0 >>= 1;
        x1c = (x1c + 1) >> 1;
        y1c = (y1c + 1) >> 1;
    }

    if (destInverse)
        ImgPalFreeInverse(destInverse);
    if (passCount)
        *passCount = passTwo ? 2 : 1;
    if (buffer)
        MEM_FREE(buffer);
}
