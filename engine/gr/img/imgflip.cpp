// Image flipping and its registry of flippers.
#include "engine/gr/img/imgflip.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/img/imgblt.h"

namespace {

// The registry; it is set up before any flipper registers and destroyed after
// the last one has unlinked itself.
CHashDecl<CImgFlipper, &CImgFlipper::m_link> s_flippers VX_INIT_PRIORITY(VX_INIT_ENGINE - 1);

// ---------------------------------------------------------------------------
// Per-texel fields of DXT blocks. Texel k = 4 * row + column; a field of
// `bits` bits lies at bit first + bits * k.

u32 Load32(const u8 *p) {
    // Copying through memcpy works for a block pointer of any alignment. The value comes out in
    // host byte order, so the bit positions used below hold on a little-endian host.
    u32 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void Store32(u8 *p, u32 v) {
    memcpy(p, &v, sizeof(v));
}

u64 Load64(const u8 *p) {
    u64 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

void Store64(u8 *p, u64 v) {
    memcpy(p, &v, sizeof(v));
}

// Moves the fields of the top-left w x h texels: texel (x, y) goes to the
// mirrored place inside that area. Everything else keeps its bits.
u64 MirrorFieldsInArea(u64 value, u32 bits, u32 first, u32 w, u32 h, u32 flipX, u32 flipY) {
    // Fields are read from `value` and written to `result`, so swapping two texels needs no
    // temporary. With bits = 2, first = 0 and a 2 x 1 area flipped in x, texel 0 goes to bits 2-3
    // and texel 1 to bits 0-1: 0x4 becomes 0x1.
    u64 mask = ((u64)1 << bits) - 1;
    u64 result = value;
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            u32 tx = flipX ? w - 1 - x : x;
            u32 ty = flipY ? h - 1 - y : y;
            // A row is 4 fields apart whatever `w` is, because a block stores four columns even
            // when the level is narrower.
            u32 from = first + bits * (4 * y + x);
            u32 to = first + bits * (4 * ty + tx);
            // The target field is cleared before the new one is put in; otherwise the old bits
            // would mix with it. Mirroring maps the area onto itself, so no field of it is left
            // stale.
            result = (result & ~(mask << to)) | (((value >> from) & mask) << to);
        }
    }
    return result;
}

// Whole-block mirrors, on all four rows and columns at once.

// Colour indices: one byte a row, 2 bits a texel.
u32 MirrorColorIndices(u32 v, u32 flipX, u32 flipY) {
    // Columns 0 and 3 trade places by shifts of 6, columns 1 and 2 by shifts of 2. A row byte 0xE4
    // (codes 0, 1, 2, 3 from the left) becomes 0x1B (3, 2, 1, 0).
    if (flipX)
        v = ((v & 0x03030303u) << 6) | ((v & 0x0C0C0C0Cu) << 2) | ((v >> 2) & 0x0C0C0C0Cu) |
            ((v >> 6) & 0x03030303u);
    // Row 0 is the lowest byte, so reversing the bytes reverses the rows.
    if (flipY)
        v = __builtin_bswap32(v);
    return v;
}

// Explicit alphas: 16 bits a row, 4 bits a texel.
u64 MirrorExplicitAlpha(u64 v, u32 flipX, u32 flipY) {
    // The same swap with 4-bit fields: outer columns move by 12 bits, inner ones by 4, so a row
    // 0x3210 becomes 0x0123.
    if (flipX)
        v = ((v & 0x000F000F000F000Full) << 12) | ((v & 0x00F000F000F000F0ull) << 4) |
            ((v >> 4) & 0x00F000F000F000F0ull) | ((v >> 12) & 0x000F000F000F000Full);
    // Rows are 16-bit words here; words 0 and 3 change places, as do 1 and 2.
    if (flipY)
        v = (v >> 48) | ((v >> 16) & 0xFFFF0000ull) | ((v << 16) & 0xFFFF00000000ull) | (v << 48);
    return v;
}

// Interpolated alpha block as a u64: the endpoints in bits 0-15 stay; the
// codes above them have 12 bits a row, 3 bits a texel.
u64 MirrorAlphaCodes(u64 v, u32 flipX, u32 flipY) {
    // The endpoints must keep their order as well as their values: whether alpha0 is greater than
    // alpha1 decides what the codes mean.
    u64 codes = v >> 16;
    // In octal a row has one digit a texel: 03210 becomes 00123. The masks repeat every 12 bits,
    // once for each of the four rows.
    if (flipX)
        codes = ((codes & 0x007007007007ull) << 9) | ((codes & 0x038038038038ull) << 3) |
                ((codes >> 3) & 0x038038038038ull) | ((codes >> 9) & 0x007007007007ull);
    // Reverses the four 12-bit rows: row 0 moves up 36 bits to row 3, row 1 up 12 bits to row 2,
    // and the other two move down by the same amounts.
    if (flipY)
        codes = ((codes >> 36) & 0xFFF) | ((codes >> 12) & 0xFFF000) | ((codes << 12) & 0xFFF000000ull) |
                ((codes & 0xFFF) << 36);
    return (v & 0xFFFF) | (codes << 16);
}

// Kinds with both an alpha and a colour block take 16 bytes; DXT1 has just the colour block and
// DXTA just the alpha block.
template <u32 KIND>
constexpr u32 BLOCK_BYTES = (KIND == IMG_FLIP_KIND_DXT1 || KIND == IMG_FLIP_KIND_DXTA) ? 8 : 16;

template <u32 KIND>
void MirrorBlock(u8 *block, u32 flipX, u32 flipY) {
    // Endpoints stay as they are and only per-texel codes move, so the flip is lossless. A colour
    // block keeps its indices 4 bytes in, which is byte 12 of a block whose first 8 bytes are
    // alpha.
    switch (KIND) {
    case IMG_FLIP_KIND_DXT1:
        Store32(block + 4, MirrorColorIndices(Load32(block + 4), flipX, flipY));
        break;
    case IMG_FLIP_KIND_DXT3:
        Store64(block, MirrorExplicitAlpha(Load64(block), flipX, flipY));
        Store32(block + 12, MirrorColorIndices(Load32(block + 12), flipX, flipY));
        break;
    case IMG_FLIP_KIND_DXT5:
        Store64(block, MirrorAlphaCodes(Load64(block), flipX, flipY));
        Store32(block + 12, MirrorColorIndices(Load32(block + 12), flipX, flipY));
        break;
    case IMG_FLIP_KIND_DXTA:
        Store64(block, MirrorAlphaCodes(Load64(block), flipX, flipY));
        break;
    }
}

template <u32 KIND>
void SwapMirrorBlocks(u8 *a, u8 *b, u32 flipX, u32 flipY) {
    // `a` and `b` must be different blocks: one block passed as both would be mirrored twice and
    // end up unflipped. Callers send a block that is its own partner to MirrorBlock instead.
    u8 tmp[BLOCK_BYTES<KIND>];
    memcpy(tmp, a, sizeof(tmp));
    memcpy(a, b, sizeof(tmp));
    memcpy(b, tmp, sizeof(tmp));
    MirrorBlock<KIND>(a, flipX, flipY);
    MirrorBlock<KIND>(b, flipX, flipY);
}

// ---------------------------------------------------------------------------
// Packed flippers: a texel of BYTES bytes moves as one unit.

template <u32 BYTES>
inline void SwapTexels(u8 *a, u8 *b) {
    u8 tmp[BYTES];
    memcpy(tmp, a, BYTES);
    memcpy(a, b, BYTES);
    memcpy(b, tmp, BYTES);
}

template <u32 BYTES>
void ReverseRow(u8 *row, u32 width) {
    // Returning here also keeps `width - 1` from wrapping for an empty row.
    if (width < 2)
        return;
    u8 *left = row;
    u8 *right = row + (unsigned_ptr)(width - 1) * BYTES;
    // The two ends walk towards each other and the middle texel of an odd width stays put: for 5
    // texels the swaps are 0-4 and 1-3.
    for (; left < right; left += BYTES, right -= BYTES)
        SwapTexels<BYTES>(left, right);
}

template <u32 BYTES, u32 FLIP_X, u32 FLIP_Y>
class CImgFlipPacked : public CImgFlipper {
public:
    // The kind of a packed flipper is its bits per texel (8, 16, 24 or 32), the number ImgFlip
    // looks up for uncompressed formats.
    CImgFlipPacked() : CImgFlipper(8 * BYTES, FLIP_X, FLIP_Y) {}

    void Flip(void *data, const ImgDims *dimsPtr, u32 pitch) const override {
        const ImgDims &dims = *dimsPtr;
        u8 *bits = (u8 *)data;
        if (!FLIP_Y) {
            for (u32 r = 0; r < dims.y; ++r)
                ReverseRow<BYTES>(bits + (unsigned_ptr)r * pitch, dims.x);
            return;
        }
        // Rows are paired from the outside in: 5 rows give 0-4 and 1-3, leaving row 2. Testing
        // `dims.y` first stops `dims.y - 1 - r` from wrapping on an empty image.
        for (u32 r = 0; dims.y && r < dims.y - 1 - r; ++r) {
            u8 *top = bits + (unsigned_ptr)r * pitch;
            u8 *bottom = bits + (unsigned_ptr)(dims.y - 1 - r) * pitch;
            for (u32 i = 0; i < dims.x; ++i) {
                // When both directions are flipped, the partner texel is mirrored in x as well, so
                // one pass does both flips.
                u32 j = FLIP_X ? dims.x - 1 - i : i;
                SwapTexels<BYTES>(top + (unsigned_ptr)i * BYTES, bottom + (unsigned_ptr)j * BYTES);
            }
        }
        // The middle row of an odd height has no partner above or below. It is already right for a
        // vertical flip, but still has to be reversed for a horizontal one.
        if (FLIP_X && (dims.y & 1))
            ReverseRow<BYTES>(bits + (unsigned_ptr)(dims.y / 2) * pitch, dims.x);
    }
};

// ---------------------------------------------------------------------------
// DXT flippers: whole blocks change places and are mirrored.

template <u32 KIND, u32 FLIP_X, u32 FLIP_Y>
class CImgFlipDxt : public CImgFlipper {
public:
    CImgFlipDxt() : CImgFlipper(KIND, FLIP_X, FLIP_Y) {}

    void Flip(void *data, const ImgDims *dimsPtr, u32 pitch) const override {
        const ImgDims &dims = *dimsPtr;
        constexpr u32 bytes = BLOCK_BYTES<KIND>;
        u8 *bits = (u8 *)data;
        // Rounds down, so the width should be a whole number of blocks; ImgFlip sends no other DXT
        // level here.
        u32 across = dims.x / DXT_BLOCK_CX;
        if (!FLIP_Y) {
            // Any height: every block row, the last one possibly partial.
            u32 down = (dims.y + DXT_BLOCK_CY - 1) / DXT_BLOCK_CY;
            // A partial last block row is fine because texels stay in their own row: a height of 6
            // gives 2 block rows, and the unused rows of the second remain at its bottom.
            for (u32 r = 0; r < down; ++r) {
                u8 *row = bits + (unsigned_ptr)r * pitch;
                MirrorRow(row, across, bytes);
            }
            return;
        }
        // A vertical flip needs whole blocks. Otherwise the unused rows of the last block row
        // would move to the top of the image.
        ASSERT(!(dims.x % DXT_BLOCK_CX));
        ASSERT(!(dims.y % DXT_BLOCK_CY));
        u32 down = dims.y / DXT_BLOCK_CY;
        // Pairs block rows from the outside in. Moving the blocks reverses their order, and
        // mirroring their codes reverses the texels inside them; the flip needs both.
        for (u32 r = 0; down && r < down - 1 - r; ++r) {
            u8 *top = bits + (unsigned_ptr)r * pitch;
            u8 *bottom = bits + (unsigned_ptr)(down - 1 - r) * pitch;
            if (FLIP_X) {
                for (u32 c = 0; c < across; ++c)
                    SwapMirrorBlocks<KIND>(top + (unsigned_ptr)c * bytes,
                                           bottom + (unsigned_ptr)(across - 1 - c) * bytes, 1, 1);
            } else {
                for (u32 c = 0; c < across; ++c)
                    SwapMirrorBlocks<KIND>(top + (unsigned_ptr)c * bytes, bottom + (unsigned_ptr)c * bytes, 0, 1);
            }
        }
        // The middle row of an odd number of block rows stays in place, but its blocks must still
        // be mirrored inside. With FLIP_X, MirrorRow also reverses their order and applies both
        // directions.
        if (down & 1) {
            u8 *middle = bits + (unsigned_ptr)(down / 2) * pitch;
            if (FLIP_X) {
                MirrorRow(middle, across, bytes);
            } else {
                for (u32 c = 0; c < across; ++c)
                    MirrorBlock<KIND>(middle + (unsigned_ptr)c * bytes, 0, 1);
            }
        }
    }

private:
    // Reverses the blocks of one row, mirroring each with this flipper's
    // directions.
    static void MirrorRow(u8 *row, u32 across, u32 bytes) {
        // For 5 blocks: 0 swaps with 4, 1 with 3, block 2 is mirrored alone, and at c = 3 the
        // partner 1 has been handled, so the loop ends. With no blocks the body, and so `across -
        // 1`, is not reached.
        for (u32 c = 0; c < across; ++c) {
            u32 partner = across - 1 - c;
            if (partner < c)
                break;
            if (partner == c)
                MirrorBlock<KIND>(row + (unsigned_ptr)c * bytes, FLIP_X, FLIP_Y);
            else
                SwapMirrorBlocks<KIND>(row + (unsigned_ptr)c * bytes, row + (unsigned_ptr)partner * bytes, FLIP_X,
                                       FLIP_Y);
        }
    }
};

// The 24 flippers, registered in the order: left to right, top to bottom,
// both; each group 8, 16, 24, 32 bits, then block kinds 0 to 3.
class CImgFlip8X : public CImgFlipPacked<1, 1, 0> {};
class CImgFlip16X : public CImgFlipPacked<2, 1, 0> {};
class CImgFlip24X : public CImgFlipPacked<3, 1, 0> {};
class CImgFlip32X : public CImgFlipPacked<4, 1, 0> {};
class CImgFlipDxt1X : public CImgFlipDxt<IMG_FLIP_KIND_DXT1, 1, 0> {};
class CImgFlipDxt3X : public CImgFlipDxt<IMG_FLIP_KIND_DXT3, 1, 0> {};
class CImgFlipDxt5X : public CImgFlipDxt<IMG_FLIP_KIND_DXT5, 1, 0> {};
class CImgFlipDxtaX : public CImgFlipDxt<IMG_FLIP_KIND_DXTA, 1, 0> {};
class CImgFlip8Y : public CImgFlipPacked<1, 0, 1> {};
class CImgFlip16Y : public CImgFlipPacked<2, 0, 1> {};
class CImgFlip24Y : public CImgFlipPacked<3, 0, 1> {};
class CImgFlip32Y : public CImgFlipPacked<4, 0, 1> {};
class CImgFlipDxt1Y : public CImgFlipDxt<IMG_FLIP_KIND_DXT1, 0, 1> {};
class CImgFlipDxt3Y : public CImgFlipDxt<IMG_FLIP_KIND_DXT3, 0, 1> {};
class CImgFlipDxt5Y : public CImgFlipDxt<IMG_FLIP_KIND_DXT5, 0, 1> {};
class CImgFlipDxtaY : public CImgFlipDxt<IMG_FLIP_KIND_DXTA, 0, 1> {};
class CImgFlip8XY : public CImgFlipPacked<1, 1, 1> {};
class CImgFlip16XY : public CImgFlipPacked<2, 1, 1> {};
class CImgFlip24XY : public CImgFlipPacked<3, 1, 1> {};
class CImgFlip32XY : public CImgFlipPacked<4, 1, 1> {};
class CImgFlipDxt1XY : public CImgFlipDxt<IMG_FLIP_KIND_DXT1, 1, 1> {};
class CImgFlipDxt3XY : public CImgFlipDxt<IMG_FLIP_KIND_DXT3, 1, 1> {};
class CImgFlipDxt5XY : public CImgFlipDxt<IMG_FLIP_KIND_DXT5, 1, 1> {};
class CImgFlipDxtaXY : public CImgFlipDxt<IMG_FLIP_KIND_DXTA, 1, 1> {};

// Defining the object is what registers it: the CImgFlipper constructor adds it to `s_flippers`. A
// new kind needs one object for each direction combination, or ImgFlip will not find it.
CImgFlip8X s_flip8X VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip16X s_flip16X VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip24X s_flip24X VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip32X s_flip32X VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxt1X s_flipDxt1X VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxt3X s_flipDxt3X VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxt5X s_flipDxt5X VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxtaX s_flipDxtaX VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip8Y s_flip8Y VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip16Y s_flip16Y VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip24Y s_flip24Y VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip32Y s_flip32Y VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxt1Y s_flipDxt1Y VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxt3Y s_flipDxt3Y VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxt5Y s_flipDxt5Y VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxtaY s_flipDxtaY VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip8XY s_flip8XY VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip16XY s_flip16XY VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip24XY s_flip24XY VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlip32XY s_flip32XY VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxt1XY s_flipDxt1XY VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxt3XY s_flipDxt3XY VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxt5XY s_flipDxt5XY VX_INIT_PRIORITY(VX_INIT_ENGINE);
CImgFlipDxtaXY s_flipDxtaXY VX_INIT_PRIORITY(VX_INIT_ENGINE);

// In-block flip of a level of dims (each 1 to 3) inside its one block.
void CheckInBlockDims(const ImgDims &dims) {
    // MirrorFieldsInArea handles just the top-left dims.x x dims.y texels, so the unused texels of
    // the block are not pulled into the image.
    ASSERT(dims.x);
    ASSERT(dims.y);
    ASSERT(dims.x < DXT_BLOCK_CX);
    ASSERT(dims.y < DXT_BLOCK_CY);
}

void FlipColorIndicesInBlock(u8 *colorBlock, const ImgDims &dims, u32 flipX, u32 flipY) {
    // Skips the two endpoint colours. The last index ends at bit 31, so narrowing the 64-bit
    // result loses nothing.
    u32 indices = Load32(colorBlock + 4);
    Store32(colorBlock + 4, (u32)MirrorFieldsInArea(indices, 2, 0, dims.x, dims.y, flipX, flipY));
}

void FlipAlphaCodesInBlock(u8 *alphaBlock, const ImgDims &dims, u32 flipX, u32 flipY) {
    // The codes start at bit 16, after the two endpoint bytes, which pass through unchanged.
    Store64(alphaBlock, MirrorFieldsInArea(Load64(alphaBlock), 3, 16, dims.x, dims.y, flipX, flipY));
}

inline u32 HalveDim(u32 d) {
    // Stops at 1, so the shorter side of a long level chain stays valid: 8 x 2, 4 x 1, 2 x 1, 1 x
    // 1.
    return d > 1 ? d >> 1 : 1;
}

} // namespace

CImgFlipper::CImgFlipper(u32 flipKind, u32 flipX, u32 flipY) : m_flipKind(flipKind), m_flipX(flipX), m_flipY(flipY) {
    ASSERT(!((unsigned_ptr)this & 3));
    s_flippers.HashAdd(this, HashKey(flipKind, flipX, flipY));
}

u32 CImgFlipper::HashKey(u32 flipKind, u32 flipX, u32 flipY) {
    // Adding the flags gives x-only and y-only flippers of a kind the same key, so a lookup must
    // also compare the fields. The constructor and ImgFlipFindFlipper both use this function and
    // so agree on the key.
    u32 high = flipKind >= 8 ? MathHighBitPos(flipKind) : 0;
    return (flipX + flipY) ^ (flipKind << 2) ^ high;
}

const CImgFlipper *ImgFlipFindFlipper(u32 flipKind, u32 flipX, u32 flipY) {
    return s_flippers.HashFind(CImgFlipper::HashKey(flipKind, flipX, flipY), [&](const CImgFlipper *f) {
        // The flags are compared as numbers and the flippers hold 0 or 1, so callers must pass
        // exactly 0 or 1, not just any nonzero value.
        return f->m_flipKind == flipKind && f->m_flipX == flipX && f->m_flipY == flipY;
    });
}

void ImgFlipBlockDxt1(void *block, const ImgDims &dims, u32 flipX, u32 flipY) {
    CheckInBlockDims(dims);
    FlipColorIndicesInBlock((u8 *)block, dims, flipX, flipY);
}

void ImgFlipBlockDxt3(void *block, const ImgDims &dims, u32 flipX, u32 flipY) {
    CheckInBlockDims(dims);
    u8 *bits = (u8 *)block;
    // Explicit alphas have no endpoints; their 4-bit fields start at bit 0 and fill all 8 bytes.
    Store64(bits, MirrorFieldsInArea(Load64(bits), 4, 0, dims.x, dims.y, flipX, flipY));
    FlipColorIndicesInBlock(bits + 8, dims, flipX, flipY);
}

void ImgFlipBlockDxt5(void *block, const ImgDims &dims, u32 flipX, u32 flipY) {
    CheckInBlockDims(dims);
    u8 *bits = (u8 *)block;
    FlipAlphaCodesInBlock(bits, dims, flipX, flipY);
    FlipColorIndicesInBlock(bits + 8, dims, flipX, flipY);
}

void ImgFlipBlockDxta(void *block, const ImgDims &dims, u32 flipX, u32 flipY) {
    CheckInBlockDims(dims);
    FlipAlphaCodesInBlock((u8 *)block, dims, flipX, flipY);
}

void ImgFlip(void *const *levels, u32 format, u32 width, u32 height, u32 levelCount, u32 flipX, u32 flipY) {
    // There is no flipper for "neither direction", so this case has to leave before the lookup.
    if (!flipX && !flipY)
        return;

    ImgDims block;
    ImgFmtGetBlockDims(block, format);
    u32 bitsPerPixel = ImgFmtGetBitsPerPixel(format);
    bool compressed = (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) != 0;

    u32 flipKind = bitsPerPixel;
    if (compressed) {
        // Formats with the same block layout share a kind. Premultiplied or not makes no
        // difference, as codes are moved without being interpreted.
        switch (format) {
        case GR_FORMAT_DXT1:
            flipKind = IMG_FLIP_KIND_DXT1;
            break;
        case GR_FORMAT_DXT2:
        case GR_FORMAT_DXT3:
            flipKind = IMG_FLIP_KIND_DXT3;
            break;
        case GR_FORMAT_DXT4:
        case GR_FORMAT_DXT5:
        case GR_FORMAT_DXTL:
            flipKind = IMG_FLIP_KIND_DXT5;
            break;
        case GR_FORMAT_DXTA:
            flipKind = IMG_FLIP_KIND_DXTA;
            break;
        default:
            ASSERT_NO_VALID_CASE(format);
        }
    }

    const CImgFlipper *fullFlip = ImgFlipFindFlipper(flipKind, flipX, flipY);
    ASSERT(fullFlip);

    // Block-wise: every packed level, and DXT levels of whole blocks in the
    // directions flipped.
    ImgDims dims = {width, height};
    u32 level = 0;
    for (; level < levelCount; ++level) {
        // Width must be in whole blocks for either direction, height only when flipping
        // vertically. A 16 x 16 DXT1 chain does 16, 8 and 4 here and leaves 2 x 2 and 1 x 1 to the
        // in-block loop.
        if (compressed && ((dims.x % DXT_BLOCK_CX) || (flipY && (dims.y % DXT_BLOCK_CY))))
            break;
        // Bytes from one row of blocks to the next, with the width rounded up to whole blocks:
        // DXT1 at width 64 and 4 bits a pixel gives 64 * 4 * 4 / 8 = 128, or 16 blocks of 8 bytes.
        u64 pitch = ((u64)dims.x + block.x - 1) / block.x * block.x * bitsPerPixel * block.y / 8;
        fullFlip->Flip(levels[level], &dims, (u32)pitch);
        dims.x = HalveDim(dims.x);
        dims.y = HalveDim(dims.y);
    }

    // In-block: levels smaller than one block in both directions.
    if (compressed) {
        // Goes on from the level where the first loop stopped. Sides do not grow, so once one
        // level fits, the rest do too. A level such as 8 x 2 is still too wide and falls through
        // to the buffer.
        for (; level < levelCount && dims.x < DXT_BLOCK_CX && dims.y < DXT_BLOCK_CY; ++level) {
            switch (flipKind) {
            case IMG_FLIP_KIND_DXT1:
                ImgFlipBlockDxt1(levels[level], dims, flipX, flipY);
                break;
            case IMG_FLIP_KIND_DXT3:
                ImgFlipBlockDxt3(levels[level], dims, flipX, flipY);
                break;
            case IMG_FLIP_KIND_DXT5:
                ImgFlipBlockDxt5(levels[level], dims, flipX, flipY);
                break;
            case IMG_FLIP_KIND_DXTA:
                ImgFlipBlockDxta(levels[level], dims, flipX, flipY);
                break;
            default:
                ASSERT_NO_VALID_CASE(flipKind);
            }
            dims.x = HalveDim(dims.x);
            dims.y = HalveDim(dims.y);
        }
    }

    // Packed formats end here at the latest, since nothing breaks their loop; only DXT levels go
    // on. Flipping 16 x 4 vertically, for example, leaves 8 x 2 and all smaller levels.
    if (level >= levelCount)
        return;

    // Buffered: through ARGB 8888, encoding the level again. The buffer is
    // sized for the first (largest) of these levels.
    u64 bufferBytes = (u64)dims.x * dims.y * 4;
    // The size is computed in 64 bits so that this check sees the true value before it is narrowed
    // for the allocation.
    ASSERT(bufferBytes < MAX_ALLOC);
    u32 *buffer = (u32 *)MEM_ALLOC((u32)bufferBytes, 0);
    const CImgFlipper *bufferedFlip = ImgFlipFindFlipper(32, flipX, flipY);
    ASSERT(bufferedFlip);
    for (; level < levelCount; ++level) {
        void *bufferLevel[1] = {buffer};
        void *imageLevel[1] = {levels[level]};
        // Decodes the level, so that the flip can work on single texels and ignore block borders.
        ImgBltLevels(bufferLevel, nullptr, GR_FORMAT_ARGB8888, nullptr, imageLevel, nullptr, format, nullptr, dims, 1,
                     0, nullptr);
        // Rows in the buffer are packed tightly for the current level, so the pitch shrinks along
        // with `dims`.
        bufferedFlip->Flip(buffer, &dims, dims.x * 4);
        // Encoding again can change colours slightly, unlike the two loops above, which just move
        // codes; that is why they take the levels they can first.
        ImgBltLevels(imageLevel, nullptr, format, nullptr, bufferLevel, nullptr, GR_FORMAT_ARGB8888, nullptr, dims, 1,
                     0, nullptr);
        dims.x = HalveDim(dims.x);
        dims.y = HalveDim(dims.y);
    }
    MEM_FREE(buffer);
}
