// Alpha unpackers and their registry.
#include "engine/gr/img/imgunpack.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "engine/gr/img/imgdxt.h"

namespace {

// The registry exists before its members (lower priority number) and is
// destroyed after them.
CHash<ImgUnpacker> s_unpackers VX_INIT_PRIORITY(VX_INIT_ENGINE - 1)(&ImgUnpacker::m_link);

// Mask 1: inside mask 1 (bit 7 set) gives 255, else the low 7 bits doubled.
inline u32 UnpackMask1(u32 a) {
    // With bit 7 clear the result is even and at most 254 (127 gives 254), so 255 comes out only
    // for a set bit 7.
    return a >= 128 ? 255 : 2 * a;
}

// Mask 0: the low 7 bits doubled where bit 7 is set, else 0.
inline u32 UnpackMask0(u32 a) {
    // 128 gives 0 and 255 gives 254, so this rule cannot yield 255.
    return a >= 128 ? 2 * (a - 128) : 0;
}

template <u32 (*RULE)(u32)>
class ImgUnpackerArgb8888 : public ImgUnpacker {
public:
    explicit ImgUnpackerArgb8888(u32 flag) : ImgUnpacker(GR_FORMAT_ARGB8888, flag) {}

    void Unpack(void *bits, const ImgDims &dims) const override {
        u32 *texel = (u32 *)bits;
        // Widened before multiplying, so that the product of two large sides does not wrap in 32
        // bits.
        u64 count = (u64)dims.x * dims.y;
        for (u64 i = 0; i < count; ++i)
            texel[i] = (texel[i] & 0x00FFFFFF) | (RULE(texel[i] >> 24) << 24);
    }
};

template <u32 (*RULE)(u32)>
class ImgUnpackerDxt5 : public ImgUnpacker {
public:
    explicit ImgUnpackerDxt5(u32 flag) : ImgUnpacker(GR_FORMAT_DXT5, flag) {}

    void Unpack(void *bits, const ImgDims &dims) const override {
        // Sides are rounded up to whole 4 x 4 blocks: 5 x 2 texels take 2 x 1 blocks.
        u64 blocks = (u64)((dims.x + 3) / 4) * ((dims.y + 3) / 4);
        ImgDxtAlphaBlock *block = (ImgDxtAlphaBlock *)bits;
        for (u64 b = 0; b < blocks; ++b, block += 2) { // 16-byte blocks: alpha half, colour half
            if (!block->alpha0)
                continue;
            u32 texels[DXT_BLOCK_TEXELS] = {};
            ImgDxtDecodeAlphaBlock(texels, block);
            // The rule's result goes back to the top byte, where the decoder left the alpha. Only
            // the alpha half of the block is handed over, so the colour half stays as it was.
            for (u32 i = 0; i < DXT_BLOCK_TEXELS; ++i)
                texels[i] = RULE(texels[i] >> 24) << 24;
            ImgDxtEncodeAlphaBlock(block, texels);
        }
    }
};

// The constructor's flag must agree with the rule in the template argument, since lookups see only
// the flag.
ImgUnpackerArgb8888<UnpackMask1> s_unpackArgb8888Mask1 VX_INIT_PRIORITY(VX_INIT_ENGINE)(1);
ImgUnpackerArgb8888<UnpackMask0> s_unpackArgb8888Mask0 VX_INIT_PRIORITY(VX_INIT_ENGINE)(0);
ImgUnpackerDxt5<UnpackMask1> s_unpackDxt5Mask1 VX_INIT_PRIORITY(VX_INIT_ENGINE)(1);
ImgUnpackerDxt5<UnpackMask0> s_unpackDxt5Mask0 VX_INIT_PRIORITY(VX_INIT_ENGINE)(0);

} // namespace

// Runs for each static unpacker during start-up and links the object itself into s_unpackers, so
// the registry must already be constructed.
ImgUnpacker::ImgUnpacker(u32 format, u32 flag) : m_format(format), m_flag(flag) {
    ASSERT(!((unsigned_ptr)this & 3));
    unsigned_ptr ptr = (unsigned_ptr)this;
    ASSERT(!TermCheck(ptr));
    s_unpackers.HashAdd(this, HashKey(format, flag));
}

bool ImgUnpackIsSupported(u32 format, u32 flag) {
    // Different pairs can share a key: (2, 1) and (4, 0) both hash to 4. The predicate therefore
    // compares both fields.
    return s_unpackers.HashFind(ImgUnpacker::HashKey(format, flag), [&](const ImgUnpacker *node) {
        return node->m_format == format && node->m_flag == flag;
    }) != nullptr;
}

void ImgUnpack(void *const *levelBits, u32 format, const ImgDims &dims, u32 levelCount, u32 flag) {
    const ImgUnpacker *unpack = s_unpackers.HashFind(ImgUnpacker::HashKey(format, flag), [&](const ImgUnpacker *node) {
        return node->m_format == format && node->m_flag == flag;
    });
    // The pointer is used below without another test; callers rule out an unknown pair with
    // ImgUnpackIsSupported.
    ASSERT(unpack);
    ImgDims levelDims = dims;
    for (u32 level = 0; level < levelCount; ++level) {
        unpack->Unpack(levelBits[level], levelDims);
        // Each side halves down to 1 on its own: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
        levelDims.x = levelDims.x > 1 ? levelDims.x >> 1 : 1;
        levelDims.y = levelDims.y > 1 ? levelDims.y >> 1 : 1;
    }
}
